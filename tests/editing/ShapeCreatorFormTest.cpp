// The shape creator's coordinate form on the context page of a project map
// window: decimals by zoom, the values shown after a cursor move read back
// in every way of giving a line, left and right angles and the Y mirror,
// the centre check of arcs, the closing arc, the grid and the form's
// preference keys.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "ContourTesting.h"
#include "ShapeCreatorTestRig.h"
#include "base/Prefs.h"
#include "baseui/GraphicComponents.h"
#include "editing/XDrawGrids.h"
#include "editing/ZeEditors.h"
#include "model/ProjectViews.h"
#include "platform/SysUtils.h"

namespace korvo::editing_test {
namespace {

class ShapeCreatorFormTest : public ShapeCreatorFixture {
protected:
    // A line part from (80, 80) to (100, 80); the cursor at (110, 95).
    TShapeCreator& StartLines() {
        TShapeCreator& creator = Start(CreationStyle("Линии", Options(1, 0)));
        ClickAt({80, 80});
        ClickAt({100, 80});
        MoveTo({110, 95});
        Pump();
        return creator;
    }
    // The smaller side of the window's visible world rectangle.
    double VisibleExtent() const {
        const TDRect r = window_->DeviceInfo().DeviceRectToWorldRect(TRect{0, 0, window_->width(), window_->height()});
        return std::min(std::abs(r.X2 - r.X1), std::abs(r.Y2 - r.Y1));
    }
    static TDPoint Read(TShapeCreatorForm& form) {
        cc::TContourCommand command;
        EXPECT_TRUE(form.AcceptCommand(command, true));
        return command.Point;
    }
};

TEST_F(ShapeCreatorFormTest, DecimalsFollowTheVisibleExtent) {
    TShapeCreator& creator = Start(CreationStyle("Линии", Options(1, 0)));
    TShapeCreatorForm& form = creator.Form();
    EXPECT_EQ(form.Precision(), 4);
    const double extent = VisibleExtent();
    for (const auto& [target, precision] : {std::pair{0.05, 6}, std::pair{0.005, 7}, std::pair{1.5, 4}}) {
        Navigate(kScale * extent / target);
        EXPECT_EQ(form.Precision(), precision) << target;
        EXPECT_EQ(form.LineCoordX->Precision(), precision) << target;
        EXPECT_EQ(form.ArcConvexityConvexityEdit->Precision(), precision) << target;
    }
}

TEST_F(ShapeCreatorFormTest, UnchangedValuesAfterACursorMoveGiveTheNextPoint) {
    TShapeCreator& creator = StartLines();
    TShapeCreatorForm& form = creator.Form();
    EXPECT_FALSE(creator.FormEditing());
    EXPECT_EQ(form.CommandType(), 1);
    const TDPoint next = creator.NextPoint();
    for (int way = 0; way < 3; ++way) {
        form.LineCbx->setCurrentIndex(way);
        form.UpdateValues();
        const TDPoint read = Read(form);
        EXPECT_NEAR(read.X, next.X, 1e-3) << way;
        EXPECT_NEAR(read.Y, next.Y, 1e-3) << way;
    }
    // A move by angle and distance reads back what it shows too.
    form.SetCommandType(0);
    form.UpdateValues();
    const TDPoint move = Read(form);
    EXPECT_NEAR(move.X, next.X, 1e-3);
    EXPECT_NEAR(move.Y, next.Y, 1e-3);
    // Applying adds the line.
    form.SetCommandType(1);
    form.LineCbx->setCurrentIndex(1);
    form.UpdateValues();
    form.ApplyBtn->click();
    Pump();
    ASSERT_EQ(creator.Contour().GetCommandCount(), 3);
    EXPECT_NEAR(creator.Contour().GetCommandPoint(2).X, next.X, 1e-3);
    EXPECT_NEAR(creator.Contour().GetCommandPoint(2).Y, next.Y, 1e-3);
    // Enter in a last field applies, Esc in a field undoes.
    form.LineCbx->setCurrentIndex(0);
    form.LineCoordX->setText("150");
    form.LineCoordY->setText("160");
    QTest::keyClick(form.LineCoordY, Qt::Key_Return);
    Pump();
    ASSERT_EQ(creator.Contour().GetCommandCount(), 4);
    EXPECT_EQ(creator.Contour().GetCommandPoint(3), (TDPoint{150, 160}));
    QTest::keyClick(form.LineCoordX, Qt::Key_Escape);
    Pump();
    EXPECT_EQ(creator.Contour().GetCommandCount(), 3);
    // The grid lists the commands and an empty row.
    EXPECT_EQ(form.Grid->RowCount(), 5);
    EXPECT_EQ(form.CellText(4, 0).toStdString(), "Кривизна");
    EXPECT_EQ(form.CellText(2, 1).toStdString(),
              QString::number(creator.Contour().GetCommandPoint(0).X, 'f', form.Precision())
                  .replace('.', QChar(UserFormatSettings().DecimalSeparator))
                  .toStdString());
}

// Coordinates are typed with a decimal comma or a point, and the list of
// points shows them as the fields do: with the user's decimal separator.
TEST_F(ShapeCreatorFormTest, CoordinatesAreTypedWithACommaOrAPointAndListedAsTheFieldsShowThem) {
    contour_test::DecimalSeparatorScope comma(',');
    TShapeCreator& creator = StartLines();
    TShapeCreatorForm& form = creator.Form();
    form.LineCbx->setCurrentIndex(0);
    ASSERT_EQ(form.Precision(), 4);
    struct TCase {
        const char *X, *Y;
        TDPoint Point;
        const char *ListedX, *ListedY;
    };
    const TCase cases[] = {
        {"150,5", "160.25", {150.5, 160.25}, "150,5000", "160,2500"},
        {" 151.75 ", " 161,5 ", {151.75, 161.5}, "151,7500", "161,5000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.X);
        const int count = creator.Contour().GetCommandCount();
        form.LineCoordX->setText(c.X);
        form.LineCoordY->setText(c.Y);
        QTest::keyClick(form.LineCoordY, Qt::Key_Return);
        Pump();
        ASSERT_EQ(creator.Contour().GetCommandCount(), count + 1);
        EXPECT_EQ(creator.Contour().GetCommandPoint(count), c.Point);
        EXPECT_EQ(form.CellText(2, count + 1).toStdString(), c.ListedX);
        EXPECT_EQ(form.CellText(3, count + 1).toStdString(), c.ListedY);
    }
}

TEST_F(ShapeCreatorFormTest, LeftAndRightAnglesGiveMirrorPointsSwappedOnAMirroredView) {
    TShapeCreator& creator = StartLines();
    TShapeCreatorForm& form = creator.Form();
    const TDPoint last = creator.Contour().GetCommandPoint(1);
    form.LineCbx->setCurrentIndex(2);
    // Typing switches the creator to the form.
    form.LineAngleAngleEdit->setText("30");
    form.LineAngleDistEdit->setText("10");
    EXPECT_TRUE(creator.FormEditing());
    form.LineAngleLeft->setChecked(true);
    const TDPoint left = Read(form);
    form.LineAngleRight->setChecked(true);
    const TDPoint right = Read(form);
    EXPECT_NEAR(left.DistanceTo(last), 10, 1e-9);
    EXPECT_NEAR(right.X, left.X, 1e-9);
    EXPECT_NEAR(right.Y - last.Y, last.Y - left.Y, 1e-9);
    EXPECT_GT(std::abs(left.Y - last.Y), 1);
    window_->MapNavigator().SetYMirror(true);
    ASSERT_TRUE(form.IsYMirrored());
    form.LineAngleLeft->setChecked(true);
    const TDPoint mirrored = Read(form);
    EXPECT_NEAR(mirrored.X, right.X, 1e-9);
    EXPECT_NEAR(mirrored.Y, right.Y, 1e-9);
    // A press on the map leaves the form and adds no point.
    Click({110, 95});
    Pump();
    EXPECT_FALSE(creator.FormEditing());
    EXPECT_EQ(creator.Contour().GetCommandCount(), 2);
}

TEST_F(ShapeCreatorFormTest, ACentreOffTheCircleIsCorrectedAfterTheWarning) {
    TShapeCreator& creator = StartLines();
    TShapeCreatorForm& form = creator.Form();
    const TDPoint last = creator.Contour().GetCommandPoint(1);
    form.SetCommandType(2);
    form.ArcCbx->setCurrentIndex(1);
    form.ArcX->SetValue(last.X + 20);
    form.ArcY->SetValue(last.Y);
    // On the chord's bisector: accepted as typed.
    form.ArcCenterX->SetValue(last.X + 10);
    form.ArcCenterY->SetValue(last.Y + 3);
    cc::TContourCommand command;
    ASSERT_TRUE(form.AcceptCommand(command, false));
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{});
    EXPECT_EQ(command.Kind, cc::cmdArc);
    EXPECT_NE(command.Convexity, 0);
    // Off it: the warning, then the centre of the circle through the ends and the arc's middle.
    form.ArcCenterX->SetValue(last.X + 7);
    ASSERT_TRUE(form.AcceptCommand(command, false));
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{kShapeCreatorCenterWarning});
    EXPECT_NEAR(form.ArcCenterX->Value(), last.X + 10, 1e-3);
}

TEST_F(ShapeCreatorFormTest, ClosingByArcShowsThePartStartInDisabledEndFields) {
    TShapeCreator& creator = StartLines();
    TShapeCreatorForm& form = creator.Form();
    const TDPoint start = creator.SegmentStart();
    form.SetCommandType(4);
    EXPECT_FALSE(form.ArcX->isEnabled());
    EXPECT_FALSE(form.ArcY->isEnabled());
    EXPECT_NEAR(form.ArcX->Value(), start.X, 1e-3);
    EXPECT_NEAR(form.ArcY->Value(), start.Y, 1e-3);
    EXPECT_NEAR(form.ArcConvexityConvexityEdit->Value(), 0.2, 1e-9);
    form.SetCommandType(2);
    EXPECT_TRUE(form.ArcX->isEnabled());
    // The closing arc through the form closes the part.
    form.SetCommandType(4);
    form.ArcCbx->setCurrentIndex(2);
    form.ApplyBtn->click();
    Pump();
    EXPECT_EQ(Kinds(creator.Contour()), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(creator.NextEdge().Kind, 0);
    // Only a move may start a part.
    form.SetCommandType(1);
    form.ApplyBtn->click();
    Pump();
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Ожидается команда перехода"});
    EXPECT_EQ(creator.Contour().GetCommandCount(), 3);
}

TEST_F(ShapeCreatorFormTest, TheWaysAreKeptInThePreferences) {
    TShapeCreator& creator = Start(CreationStyle("Линии", Options(1, 0)));
    TShapeCreatorForm& form = creator.Form();
    form.LineCbx->setCurrentIndex(2);
    form.ArcCbx->setCurrentIndex(1);
    form.SetLineAngleType(1);
    editor_.StopHandler();
    Pump();
    TPrefs& prefs = view_.Prefs();
    EXPECT_EQ(prefs.ReadInteger(psUserAndProject, "", kShapeCreatorLineTypeKey, -1), 2);
    EXPECT_EQ(prefs.ReadInteger(psUserAndProject, "", kShapeCreatorArcTypeKey, -1), 1);
    EXPECT_EQ(prefs.ReadInteger(psUserAndProject, "", kShapeCreatorLineAngleTypeKey, -1), 1);
    // Read back on attaching, clamped to the items.
    prefs.WriteInteger(psUserAndProject, "", kShapeCreatorArcTypeKey, 9);
    TShapeCreatorForm& again = Start(CreationStyle("Ещё", Options(1, 0))).Form();
    EXPECT_EQ(again.LineCbx->currentIndex(), 2);
    EXPECT_EQ(again.ArcCbx->currentIndex(), 2);
    EXPECT_EQ(again.LineAngleType(), 1);
    EXPECT_EQ(again.CommandType(), 0);
}

} // namespace
} // namespace korvo::editing_test

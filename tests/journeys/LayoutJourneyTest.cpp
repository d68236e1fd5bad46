// The journey of a print layout: the layout designer opened from the main
// window's menu on a project with drawn objects, a map figure drawn with the
// designer's tool, saved, opened again, printed to a PDF file, and Korvo
// closed with the designer still open.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "journeys/LayoutJourneys.h"
#include "editing/ZeEditors.h"
#include "editing/ProjectMapWindows.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PrinterTestRig.h"
#include "render/DeviceInfos.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

class LayoutJourneyTest : public LayoutJourneyBase {
protected:
    static QPoint PixelOfLayout(TFormDesignerForm& designer, const TDPoint& layout) {
        const TPoint p = designer.EditWindow().DeviceInfo().WorldToDevice(layout);
        return {p.X, p.Y};
    }

    // The toolbar button of a creation action, clicked.
    static void ClickCreationButton(TFormDesignerForm& designer, const std::string& caption) {
        for (TCreationAction* action : designer.CreationActions()) {
            if (action->text().toStdString() != caption) continue;
            for (QToolButton* button : designer.InsertToolbar()->findChildren<QToolButton*>())
                if (button->defaultAction() == action) {
                    ASSERT_TRUE(button->isVisible()) << "the button of \"" << caption << "\" is hidden";
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
        }
        FAIL() << "no creation button \"" << caption << "\"";
    }

    static TMapFigure* OnlyMapFigure(TFormDesignerForm& designer) {
        TVectImage& picture = designer.Picture();
        return picture.Count() == 1 ? dynamic_cast<TMapFigure*>(picture.GetFigure(0)) : nullptr;
    }
};

// J7: the layout designer from "Файл ▸ Макет печати"; a map figure drawn with
// the designer's tool shows the project's objects the way the map window
// does; saved to an .afr file, opened again and printed to a PDF file that
// holds the objects.
TEST_F(LayoutJourneyTest, MapFigureDrawnSavedReopenedAndPrinted) {
    TPdfPrinterRig printers;
    printers.Add({"PDF"});
    TempDir files;
    const std::string layout = (files.Path() / "Генплан.afr").string();
    const std::string pdf = (files.Path() / "Генплан.pdf").string();
    DrawOneObjectOfEachStyle();

    SCOPED_TRACE("step: the designer opens from \"Файл ▸ Макет печати\"");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    QPointer<TFormDesignerForm> designer = Designer();
    ASSERT_NE(designer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(designer.data()));

    // The page fills the image pane below its header line.
    EXPECT_GT(designer->EditWindow().height(), designer->ImagePane()->height() * 3 / 4);
    SCOPED_TRACE("step: design mode, the page emptied");
    ChooseMenu(designer->FileMenu(), {"Конструктор"});
    ASSERT_TRUE(designer->DesignMode());
    ChooseMenu(designer->EditMenu(), {"Выделить все"});
    ChooseMenu(designer->EditMenu(), {"Удалить"});
    EXPECT_FALSE(designer->Action("ActionsInsertNormalMode")->icon().isNull()) << "the normal-mode button is glyph-only";
    ASSERT_EQ(designer->Picture().Count(), 0);

    // The page fits the narrower edit window beside the inspector.
    const TLayoutPrintParams& page = designer->PrintParams();
    const QPoint corner = PixelOfLayout(*designer, {page.PageSizeX, page.PageSizeY});
    EXPECT_LE(corner.x(), designer->EditWindow().width());
    EXPECT_GE(corner.y(), 0);

    SCOPED_TRACE("step: a map figure drawn with \"Участок карты\"");
    ClickCreationButton(*designer, "Участок карты");
    const double side = std::min(page.PageSizeX, page.PageSizeY) - 0.04;
    Drag(&designer->EditWindow(), PixelOfLayout(*designer, {0.02, 0.02}),
         PixelOfLayout(*designer, {0.02 + side, 0.02 + side}));
    TMapFigure* figure = nullptr;
    WaitFor("the map figure is made", [&] { return (figure = OnlyMapFigure(*designer)) != nullptr; });
    ASSERT_NE(figure, nullptr);
    EXPECT_NEAR(figure->Rect().Width(), side, 0.006);

    SCOPED_TRACE("step: the figure shows the objects as the map window does");
    const TDPoint polygon{250, 250}, line{750, 250}, point{700, 700}, centre = figure->WorldCenter();
    const auto designerPixel = [&](const TDPoint& world) {
        return PixelOfLayout(*designer, figure->MakePaintProjection()->Forward(world));
    };
    QImage shown;
    WaitFor("the figure shows the polygon", [&] {
        shown = designer->EditWindow().grab().toImage();
        return shown.pixelColor(designerPixel(polygon)) == ScreenColor(kJourneyPolygonColor);
    });
    EXPECT_EQ(shown.pixelColor(designerPixel(point)), ScreenColor(kJourneyPointColor));
    EXPECT_EQ(shown.pixelColor(designerPixel(line)), ScreenColor(kJourneyLineColor));
    // Each object lies in the same direction from the centre on both screens.
    for (const TDPoint& world : {polygon, line, point}) {
        const QPoint onMap = PixelOf(world) - PixelOf(centre);
        const QPoint onPage = designerPixel(world) - designerPixel(centre);
        EXPECT_EQ(onMap.x() > 0, onPage.x() > 0) << "object at " << world.X << " " << world.Y;
        EXPECT_EQ(onMap.y() > 0, onPage.y() > 0) << "object at " << world.X << " " << world.Y;
    }

    SCOPED_TRACE("step: saved to an .afr file and the designer closed");
    const TDRect drawn = figure->Rect();
    const double scale = figure->ZoomScale(), angle = figure->XAngle();
    const bool mirrored = figure->YMirror();
    errors_->FileAnswers = {layout};
    ChooseMenu(designer->FileMenu(), {"Сохранить"});
    ASSERT_TRUE(std::filesystem::exists(layout));
    EXPECT_FALSE(designer->Modified());
    ChooseMenu(designer->FileMenu(), {"Закрыть"});
    WaitFor("the designer closes", [&] { return designer.isNull(); });

    SCOPED_TRACE("step: the layout opened again");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    designer = Designer();
    ASSERT_NE(designer, nullptr);
    errors_->FileAnswers = {layout};
    ChooseMenu(designer->FileMenu(), {"Открыть..."});
    EXPECT_EQ(designer->FileName(), layout);
    figure = OnlyMapFigure(*designer);
    ASSERT_NE(figure, nullptr) << "the file holds one map figure";
    EXPECT_TRUE(figure->Rect().IsEqual(drawn));
    EXPECT_EQ(figure->ZoomScale(), scale);
    EXPECT_EQ(figure->WorldCenter().X, centre.X);
    EXPECT_EQ(figure->WorldCenter().Y, centre.Y);
    EXPECT_EQ(figure->XAngle(), angle);
    EXPECT_EQ(figure->YMirror(), mirrored);

    SCOPED_TRACE("step: printed to a PDF file");
    WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) {
        if (!dialog.PrintToFile->isChecked()) dialog.PrintToFile->click();
        dialog.Print->click();
    });
    errors_->FileAnswers = {pdf};
    ChooseMenu(designer->FileMenu(), {"Печать"});
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string contents = PdfContents(FileText(pdf));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPolygonColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyLineColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPointColor));

    SCOPED_TRACE("step: Korvo closes with the layout designer open");
    CloseKorvo();
    EXPECT_TRUE(designer.isNull());
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test

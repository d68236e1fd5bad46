// The measuring tool in a shown edit window whose host lends the context
// page "Измерения": the values of the two columns, the chain's hints, the
// double click, Esc, the stop through the posted command, the copy buttons
// and the context menu item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <string>
#include <vector>

#include "EditingTestRig.h"
#include "baseui/MenuUtils.h"
#include "editing/MeasureEditors.h"
#include "editing/PaintHints.h"
#include "geometry/GeometTexts.h"
#include "platform/SysUtils.h"
#include "render/Projections.h"
#include "support/CutTexts.h"

namespace korvo::editing_test {
namespace {

using Geomet::TDPoint;

// Pixels per world unit of the rig's projection.
constexpr double kMeasurePixels = 20;

// A rig whose world (0, 0) is the device point (100, 300) and whose world
// unit is 20 pixels, so that clicks land on whole world points; the host
// lends one page and records what comes back.
struct MeasureRig : EditWindowRig {
    // The tool's panel sits on this page while the tool is in the window, so the page has to stay
    // alive until the tool has left.
    TContextPage page;
    std::vector<std::string> requested;
    std::vector<TContextPage*> released;
    std::vector<std::string> statuses;
    // Initialised before the constructor body sets another format, so the destructor can put back
    // what the user settings held before the test.
    TFormatSettings savedFormat = UserFormatSettings();
    ComPtr<TMeasureEditor> editor;

    MeasureRig() : EditWindowRig(false) {
        TFormatSettings format = savedFormat;
        // Expected texts such as "4,000" depend on the decimal comma, so it is set here and not
        // taken from the machine's locale.
        format.DecimalSeparator = ',';
        SetUserFormatSettings(format);
        TDeviceInfo& info = Info();
        // Dividing by the device scale cancels it, so a world unit is 20 pixels whatever the
        // device. The minus makes world Y grow upward: (3, 4) lands on device (100 + 60, 300 - 80)
        // = (160, 220).
        const double fx = kMeasurePixels / info.ScaleX(), fy = kMeasurePixels / -info.ScaleY();
        ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        projection->Scale(fx, fy);
        const TRect device = info.DeviceRect();
        projection->Translate(100 / info.ScaleX(), (device.Bottom - 300) / -info.ScaleY());
        info.SetProjection(projection.Get());
        info.SetOrigin({0, 0});
        // Both callbacks must be in place before AddEditor: the Esc test finds the page already
        // requested when the constructor is done. The same page is returned for any name, and the
        // name is only recorded.
        window.SetOnRequestContextPage([this](const std::string& name) {
            requested.push_back(name);
            return &page;
        });
        window.SetOnReleaseContextPage([this](TContextPage* p) { released.push_back(p); });
        editor = ComPtr<TMeasureEditor>(new TMeasureEditor(
            nullptr, nullptr, [this](TObject*, const std::string& text) { statuses.push_back(text); }, &queue));
        window.AddEditor(editor.Get());
    }
    // The tool leaves before the page and the host's records go.
    ~MeasureRig() {
        // This also runs after tests in which the posted stop has already taken the tool out of
        // the window.
        DetachEditor(editor.Get());
        SetUserFormatSettings(savedFormat);
    }

    QPoint At(const TDPoint& world) {
        const TPoint p = Info().WorldToDevice(world);
        return {p.X, p.Y};
    }
    void Click(const TDPoint& world) {
        Press(At(world));
        Release(At(world));
    }
    void MoveTo(const TDPoint& world) { Move(At(world)); }
    // A whole click comes before the double-click event, so the tool has already handled a click
    // at this point when the double click arrives.
    void DoubleClick(const TDPoint& world) {
        Click(world);
        Press(At(world));
        Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, At(world));
        Release(At(world));
    }

    // The ten edits: the last-point column, then the cursor column, each in
    // the order length, angle, direction, total, area.
    std::vector<std::string> Texts() {
        // Entries i and i + 5 hold the same quantity, first for the clicked points alone and then
        // with the cursor as a further point.
        const TMeasuresForm& f = editor->Form();
        std::vector<std::string> texts;
        for (QLineEdit* edit : {f.LastEdgeLen, f.LastEdgeAngle, f.LastEdgeDirAngle, f.TotalLen, f.TotalSquare,
                                f.LastEdgeLenToMouse, f.LastEdgeAngleToMouse, f.LastEdgeDirAngleToMouse,
                                f.TotalLenToMouse, f.TotalSquareToMouse})
            texts.push_back(edit->text().toStdString());
        return texts;
    }
    // The directed angle of a segment as the tool writes it in this window.
    std::string Direction(const TDPoint& a, const TDPoint& b) {
        return Geomet::AngleToDMSStr(false, Geomet::afDegree360,
                                     Geomet::PolarAngleDirected(a, b, Info().IsProjectionMirrored()));
    }
    // The angle at the vertex `at`, turning from the ray towards `from` to the ray towards `to`.
    // The difference may be negative, as in 180 - 270, and goes to AngleToDMSStr as it is.
    std::string Angle(const TDPoint& at, const TDPoint& to, const TDPoint& from) {
        const bool mirrored = Info().IsProjectionMirrored();
        return Geomet::AngleToDMSStr(
            false, Geomet::afDegree360,
            Geomet::PolarAngleDirected(at, to, mirrored) - Geomet::PolarAngleDirected(at, from, mirrored));
    }
};

TEST(MeasureEditorTest, ThreePointsGiveLengthsAreaAndTheAngleAtTheMiddleOne) {
    MeasureRig rig;
    rig.Click({0, 0});
    rig.Click({3, 0});
    // The clicks make a right triangle with legs 3 and 4: the last edge is 4, the path 3 + 4 = 7
    // without the closing side, and the area 3 * 4 / 2 = 6.
    rig.Click({3, 4});
    ASSERT_EQ(rig.editor->Points().GetCount(), 3);
    const std::vector<std::string> texts = rig.Texts();
    EXPECT_EQ(texts[0], "4,000");
    EXPECT_EQ(texts[1], rig.Angle({3, 0}, {3, 4}, {0, 0}));
    EXPECT_EQ(texts[2], rig.Direction({3, 0}, {3, 4}));
    EXPECT_EQ(texts[3], "7,000");
    EXPECT_EQ(texts[4], "6,000");
    // The cursor stands on the last point: the cursor column adds no segment.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(texts[5 + i], texts[i]) << i;
    // Not mirrored, the plane turns clockwise: 270 - 180 degrees at (3, 0).
    ASSERT_FALSE(rig.Info().IsProjectionMirrored());
    // Direction and Angle are built from the same geometry functions the texts are checked
    // against, so these literals pin the real values.
    EXPECT_EQ(texts[1], "90°");
    EXPECT_EQ(texts[2], "270°");
}

TEST(MeasureEditorTest, OneClickAndAMoveFillOnlyTheCursorColumn) {
    MeasureRig rig;
    rig.Click({1, 1});
    // From (1, 1) to (4, 5) is 3 across and 4 up, a length of 5. With one clicked point the cursor
    // acts as the second, which is enough for a length and a direction but not for an angle or an
    // area.
    rig.MoveTo({4, 5});
    const std::vector<std::string> texts = rig.Texts();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(texts[i], "") << i;
    EXPECT_EQ(texts[5], "5,000");
    EXPECT_EQ(texts[6], "") << "no angle below three points";
    EXPECT_EQ(texts[7], rig.Direction({1, 1}, {4, 5}));
    EXPECT_EQ(texts[8], "5,000");
    EXPECT_EQ(texts[9], "");
    EXPECT_EQ(rig.statuses.back(), MeasureStartStatus);
    EXPECT_EQ(rig.window.GetCursor(), crCross);
    // The rubber band runs from the point to the cursor; nothing else shows yet.
    EXPECT_TRUE(rig.editor->ChainHint().Contour().IsEmpty());
    EXPECT_FALSE(rig.editor->BandHint().Contour().IsEmpty());
    EXPECT_TRUE(rig.editor->ClosingHint().Contour().IsEmpty());
    rig.Click({4, 5});
    // The clicked segment of 5 plus 3 up to the cursor gives the total of 8. Two clicked points
    // and the cursor now make three, so the closing line has something to close.
    rig.MoveTo({4, 8});
    EXPECT_EQ(rig.statuses.back(), MeasurePointsStatus);
    EXPECT_FALSE(rig.editor->ChainHint().Contour().IsEmpty());
    EXPECT_FALSE(rig.editor->ClosingHint().Contour().IsEmpty());
    EXPECT_EQ(rig.Texts()[8], "8,000");
}

TEST(MeasureEditorTest, ACursorOnTheLastPointAddsNoSegment) {
    MeasureRig rig;
    rig.Click({0, 0});
    rig.Click({3, 0});
    rig.MoveTo({6, 0});
    EXPECT_EQ(rig.Texts()[8], "6,000");
    // Back on the last point the cursor would add a segment of length 0. The cursor column falls
    // back to the clicked points instead, so its total drops from 3 + 3 = 6 to 3.
    rig.MoveTo({3, 0});
    const std::vector<std::string> texts = rig.Texts();
    EXPECT_EQ(texts[5], "3,000") << "the last segment, not a zero one";
    EXPECT_EQ(texts[6], "");
    EXPECT_EQ(texts[8], "3,000");
}

TEST(MeasureEditorTest, ADoubleClickClearsThePoints) {
    MeasureRig rig;
    rig.Click({0, 0});
    rig.Click({3, 0});
    rig.DoubleClick({3, 4});
    EXPECT_EQ(rig.editor->Points().GetCount(), 0);
    // All ten edits must be blank, so the cursor column is cleared too, although the cursor still
    // stands where the double click was made.
    for (const std::string& text : rig.Texts())
        EXPECT_EQ(text, "");
    EXPECT_TRUE(rig.editor->ChainHint().Contour().IsEmpty());
}

TEST(MeasureEditorTest, EscClearsThePointsThenEndsTheToolAndThePageGoesBack) {
    MeasureRig rig;
    EXPECT_EQ(rig.requested, std::vector<std::string>{"Измерения"});
    EXPECT_EQ(rig.editor->ContextPage(), &rig.page);
    EXPECT_EQ(rig.editor->Form().Panel->parentWidget(), rig.page.Content()) << "the controls are on the page";
    rig.Click({0, 0});
    rig.Click({3, 0});
    rig.KeyClick(Qt::Key_Escape);
    EXPECT_EQ(rig.editor->Points().GetCount(), 0);
    EXPECT_EQ(rig.editor->Window(), &rig.window);
    // Running the queue shows that the first Esc posted no stop. Only an Esc with no points left
    // ends the tool.
    rig.queue.ProcessMessages();
    EXPECT_EQ(rig.editor->Window(), &rig.window) << "points cleared, the tool stays";
    rig.KeyClick(Qt::Key_Escape);
    // The second Esc only posts the stop. The tool is still attached until the queue runs, so it
    // is not removed while its key handler is on the stack.
    EXPECT_EQ(rig.editor->Window(), &rig.window) << "never out inside its own handler";
    rig.queue.ProcessMessages();
    EXPECT_EQ(rig.editor->Window(), nullptr);
    // Comparing the whole list also checks that the page went back exactly once.
    EXPECT_EQ(rig.released, std::vector<TContextPage*>{&rig.page});
    EXPECT_EQ(rig.editor->Form().Panel->parentWidget(), &rig.editor->Form()) << "the controls came back";
    EXPECT_EQ(rig.window.Editors().IndexOf(&rig.editor->ChainHint()), -1) << "the hints left too";
}

TEST(MeasureEditorTest, TheStopButtonAndTheMenuItemPostTheStop) {
    // The stop takes the tool out of the window, so each way of stopping gets a rig of its own.
    for (const bool byMenu : {false, true}) {
        MeasureRig rig;
        if (byMenu) {
            TContextMenu menu;
            rig.editor->FillContextMenu(menu);
            TContextItem* item = menu.FindByCaption("Завершить измерения");
            ASSERT_NE(item, nullptr);
            // The item before the last one must be a separator, which sets the last item apart
            // from those above it.
            EXPECT_EQ(menu.GetItem(menu.Count() - 2)->Caption(), "-");
            item->Execute();
        } else {
            rig.editor->Form().StopMeasures->click();
        }
        EXPECT_EQ(rig.editor->Window(), &rig.window) << byMenu;
        rig.queue.ProcessMessages();
        EXPECT_EQ(rig.editor->Window(), nullptr) << byMenu;
        EXPECT_EQ(rig.released.size(), 1u) << byMenu;
    }
}

TEST(MeasureEditorTest, CopyButtonsPutTheLastPointValuesOnTheClipboard) {
    MeasureRig rig;
    rig.Click({0, 0});
    rig.Click({3, 0});
    rig.Click({3, 4});
    // The cursor is moved off the last point to make the columns differ: its total is 7 + 3 = 10
    // and its area 12. A button that copied the cursor column would be caught.
    rig.MoveTo({0, 4});
    const TMeasuresForm& f = rig.editor->Form();
    const std::pair<QAction*, QLineEdit*> rows[] = {{f.CopyLastEdgeLenAction, f.LastEdgeLen},
                                                    {f.CopyLastEdgeAngleAction, f.LastEdgeAngle},
                                                    {f.CopyLastEdgeDirAngleAction, f.LastEdgeDirAngle},
                                                    {f.CopyTotalLenAction, f.TotalLen},
                                                    {f.CopyTotalSquareAction, f.TotalSquare}};
    for (const auto& [action, edit] : rows) {
        EXPECT_EQ(action->text(), "Копировать");
        action->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), edit->text());
        EXPECT_FALSE(edit->text().isEmpty());
    }
    // The last row copied is the area of the clicked triangle, not the 12 that the cursor would
    // make of it.
    EXPECT_EQ(QApplication::clipboard()->text(), "6,000");
}

// On a page narrower than the panel every caption, edit and copy button
// shows whole: the page scrolls to them instead of cutting them off.
TEST(MeasureEditorTest, ANarrowPageScrollsToWholeControls) {
    MeasureRig rig;
    rig.page.resize(160, 300);
    rig.page.show();
    // Pending events are handled first, so the sizes and the scroll range are those of the shown,
    // narrow page.
    QApplication::processEvents();
    EXPECT_EQ(test::CutTexts(rig.page), std::vector<std::string>{});
    EXPECT_GT(rig.page.horizontalScrollBar()->maximum(), 0);
}

TEST(MeasureEditorTest, MeasureTextTable) {
    Geomet::TDPointList square;
    for (const TDPoint p : {TDPoint{0, 0}, TDPoint{2, 0}, TDPoint{2, 2}, TDPoint{0, 2}})
        square.Add(p);
    Geomet::TDPointList one;
    // A single point has no segment, and the expected text for it is empty rather than "0.000".
    one.Add({1, 1});
    const TFormatSettings saved = UserFormatSettings();
    // The invariant format gives a decimal point, so this table reads "2.000" where the rig's
    // tests read a comma.
    SetUserFormatSettings(InvariantFormatSettings());
    struct TCase {
        TMeasureKind kind;
        const Geomet::TDPointList* points;
        bool mirrored;
        const char* text;
    };
    // The square is open for the length, 2 + 2 + 2 = 6, but closed for the area, 4. The last angle
    // is at (2, 2), between the directions to (2, 0) and (0, 2): unmirrored 180 - 90 = 90,
    // mirrored 180 - 270 = -90, written as 270.
    const TCase cases[] = {
        {mkLastEdgeLen, &square, false, "2.000"},  {mkTotalLen, &square, false, "6.000"},
        {mkTotalSquare, &square, false, "4.000"},  {mkLastEdgeDirAngle, &square, true, "180°"},
        {mkLastEdgeDirAngle, &square, false, "180°"}, {mkLastEdgeAngle, &square, true, "270°"},
        {mkLastEdgeAngle, &square, false, "90°"}, {mkLastEdgeLen, &one, false, ""},
        {mkTotalSquare, &one, false, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MeasureText(c.kind, *c.points, c.mirrored), c.text) << int(c.kind) << " " << c.mirrored;
    // The checks above are EXPECTs, so a failing case does not leave the function before the
    // format is put back.
    SetUserFormatSettings(saved);
}

} // namespace
} // namespace korvo::editing_test

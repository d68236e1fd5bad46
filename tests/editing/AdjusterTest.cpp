// The adjuster in an edit window with a matrix navigator, driven by mouse and
// key events: tracking and the adjust key, the glue and aperture marks (by
// contour and by pixels), the context items, auxiliary lines and guides, and
// the ambiguity warning with its zoom and back.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "editing/Adjusters.h"
#include "editing/EditingTestRig.h"
#include "editing/KorvoOptions.h"
#include "remote/DbInfo.h"
#include "render/Projections.h"
#include "render/RasterFileProviders.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {

using ContoursAndComplex::TContour;
using Geomet::TDArc;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Serves glues from a table: every glue within the aperture square of the
// cursor is found, the best by CompareGlues becomes current. Auxiliary lines
// come from the edges of the current glue.
class TTableAdjuster : public TAdjuster {
public:
    // The table keeps a reference to each glue, so the raw pointers handed on by FindGlue stay
    // good while the entry stays here. Tests also reach in through glues[0] and glues[1] to
    // compare pointers or to move a glue's Point between searches.
    std::vector<ComPtr<TGlue>> glues;
    // Counts the runs of FindGlue, so that a test can prove that an event caused no search, not
    // merely that nothing was found.
    int searches = 0;

    // Works in two coordinate systems: the aperture test runs on paper, because Aperture is a
    // paper length that must not change with the zoom, while CompareGlues gets the cursor in world
    // coordinates. With nothing in reach, best stays null and SetGlue drops the current glue.
    void FindGlue(TShiftState, const TPoint& devicePoint) override {
        ++searches;
        const TDeviceInfo& info = GetDeviceInfo();
        const TDPoint cursor = info.DeviceToPaper(devicePoint);
        const TDPoint world = info.DeviceToWorld(devicePoint);
        // The hits of the last search have to go first, or glues the cursor has left behind would
        // still count as found.
        FoundGlues().Clear();
        TGlue* best = nullptr;
        for (const ComPtr<TGlue>& glue : glues) {
            const TDPoint p = info.Projection().Forward(glue->Point);
            // Each axis is tested by itself, so the area is a square: a glue 1.4 mm off in both X
            // and Y is found, though it lies almost 2 mm away. A difference of exactly Aperture
            // still counts as inside.
            if (std::abs(p.X - cursor.X) > Aperture || std::abs(p.Y - cursor.Y) > Aperture) continue;
            FoundGlues().Add(glue.Get());
            // The strict comparison lets the earlier table entry win a tie, which keeps the result
            // independent of anything but the order of adding.
            if (!best || CompareGlues(world, glue.Get(), best) < 0) best = glue.Get();
        }
        // CheckAmbiguity takes no arguments, so the found list must be filled and the current glue
        // set before it is called.
        SetGlue(best);
        CheckAmbiguity();
    }

    // Makes one auxiliary edge per edge of the current glue and ignores the point it is given. A
    // TEdgeGlue thus yields one line. The new object goes straight to the list and no other
    // reference to it is kept here.
    void CollectAuxiliaryEdges(const TDPoint&, TAuxiliaryEdgeList& list) override {
        TGlueEdgeEnum e;
        for (InitGlueEdgeEnum(e, Glue(), 0); !GlueEdgeEnumDone(e); GlueEdgeEnumNext(e))
            list.Add(new TAuxiliaryEdge(GlueEdgeEnumCurrent(e)->Edge));
    }
};

// Puts the navigator, the recorder and the adjuster into one window. A key that the adjuster
// handles does not show up in the recorder's log, and that is how the tests tell handled keys from
// those passed on.
struct AdjusterRig : EditWindowRig {
    ComPtr<TMatrixProjectionNavigator> navigator{new TMatrixProjectionNavigator()};
    ComPtr<TRecordingEditor> recorder;
    ComPtr<TTableAdjuster> adjuster{new TTableAdjuster()};
    // Filled by the recorder through the address given to it in the constructor, so a rig has to
    // stay where it was built.
    std::vector<std::string> log;
    // Each text the window shows in its status line, in order; the tests look at the last one. An
    // empty text is recorded too and means that the line was cleared.
    std::vector<std::string> status;

    explicit AdjusterRig(double scale) {
        recorder = new TRecordingEditor("recorder", &log, eoNormalPass);
        // The lambda captures this, one more reason not to copy or move a rig.
        window.SetOnShowStatus([this](TEditWindow&, const std::string& text) { status.push_back(text); });
        window.AddEditor(navigator.Get());
        window.AddEditor(recorder.Get());
        // The scale is set before the adjuster joins, so it enters a window whose view is already
        // the one the test asked for.
        navigator->Navigate({0, 0}, false, scale);
        window.AddEditor(adjuster.Get());
        window.Update();
    }

    // Device pixels per paper millimetre.
    double PixelsPerMm() { return Info().ScaleX() / 1000; }
    // Tests place their glues through this conversion. A glue made from a pixel therefore has the
    // very coordinates that the cursor gets at that pixel, and the tests can compare points for
    // equality.
    TDPoint WorldAt(const TPoint& p) { return Info().DeviceToWorld(p); }
    double Scale() { return navigator->GetZoomScale(); }
    // Needed before shortcuts are sent and before the ambiguity warning can name its key, as both
    // depend on the window being active and focused. A failed ASSERT here leaves this helper, not
    // the calling test.
    void Activate() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.setFocus();
    }
    // A key through the window's shortcuts (context items), then their posted clicks.
    void ShortcutKey(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&window, Qt::Key(key), modifiers);
        // Without this the caller would look at the adjuster before the click of the context item
        // has run.
        Application().ProcessMessages();
    }
    // Takes a freshly made glue; the ComPtr built in place becomes its holder.
    void AddGlue(TGlue* glue) { adjuster->glues.emplace_back(glue); }
    // A point glue at the window's centre, snapped by the adjust key from cursor; returns its point.
    TDPoint SnapCentre(const std::string& hint, const TPoint& cursor) {
        const TDPoint target = WorldAt({250, 200});
        AddGlue(new TPointGlue(target, hint));
        // The cursor has to lie within the aperture of the centre, or the key finds nothing. From
        // {251, 201} at scale 0.1 it is one pixel off each way, roughly a quarter of a millimetre.
        Move({cursor.X, cursor.Y});
        KeyClick(Qt::Key_T);
        return target;
    }
};

// The key presses the recorder saw (releases are left out).
std::vector<std::string> KeyPresses(const std::vector<std::string>& log) {
    // Entries are filtered by the text ":keyup" alone, so anything else that the recorder logs
    // would be kept as well, in its original order.
    std::vector<std::string> presses;
    for (const std::string& entry : log)
        if (entry.find(":keyup") == std::string::npos) presses.push_back(entry);
    return presses;
}

// The tolerance holds for each axis separately, not for the distance. EXPECT_NEAR accepts a
// difference equal to the tolerance, so passing 0 asks for exact equality.
void ExpectNear(const TDPoint& a, const TDPoint& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.X, b.X, tolerance);
    EXPECT_NEAR(a.Y, b.Y, tolerance);
}

// Uses EXPECT and not ASSERT because the function returns a value, and googletest's ASSERT macros
// need a void function. For a contour without bounds the test fails but goes on with a default
// rectangle.
TDRect Bounds(const TContour& contour) {
    TDRect r;
    EXPECT_TRUE(contour.GetBounds(r));
    return r;
}

} // namespace

TEST(AdjusterTest, TheMarksJoinTheWindowWithTheirStylesAndLeaveWithIt) {
    AdjusterRig rig(0.1);
    TAdjuster& a = *rig.adjuster;
    const TRefObjectList& editors = rig.window.Editors();
    // Three editors were added by the rig, and the adjuster brought its four marks along: 3 + 4 =
    // 7. This is an ASSERT because the loop below reads the indices 0 to 6.
    ASSERT_EQ(editors.Count(), 7);
    const TObject* const order[] = {rig.navigator.Get(), rig.recorder.Get(), &a,          &a.GlueMark(),
                                    &a.ApertureMark(),   &a.AuxiliaryMark(), &a.GuideMark()};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(editors.Get(i), order[i]) << i;
    // Read from the options and not written as a constant, since it is also the value that the
    // loop further down puts back.
    const TColor auxiliary = KorvoOptions().AuxiliaryColor;
    // One brush for both the glue mark and the aperture mark; the two differ in their pens, solid
    // for the glue and clear for the aperture.
    const TBrushInfo tinted = MakeBrushInfo(kBrushStyleSolid, 0x3C14DC, 0, 3);
    const struct {
        // A reference to the adjuster's own mark, not a copy, so the checks below see the live pen
        // and brush.
        const TPaintHint& hint;
        TPenInfo pen;
        TBrushInfo brush;
    } styles[] = {
        {a.GlueMark(), MakePenInfo(kPenStyleSolid, 0x3C14DC, kPenModeCopy, 0, 0), tinted},
        {a.ApertureMark(), MakePenInfo(kPenStyleClear, 0x3C14DC, kPenModeCopy, 0, 0), tinted},
        {a.AuxiliaryMark(), MakePenInfo(kPenStyleSolid, auxiliary, kPenModeCopy, 0, 0), ClearBrushInfo()},
        {a.GuideMark(), MakePenInfo(2, auxiliary, kPenModeCopy, 0, 0), ClearBrushInfo()},
    };
    for (const auto& style : styles) {
        EXPECT_FALSE(style.hint.Overlay());
        // The contours of the marks are in paper coordinates. This is what keeps a mark at the
        // same size on paper whatever the zoom.
        EXPECT_FALSE(style.hint.WorldCoordinates());
        EXPECT_TRUE(SamePenInfo(style.hint.Pen(), style.pen));
        EXPECT_TRUE(SameBrushInfo(style.hint.Brush(), style.brush));
    }
    // Both sizes are paper lengths in metres: a mark 5 mm wide, and an aperture reaching 1.5 mm to
    // each side of the cursor.
    EXPECT_EQ(a.GlueMarkSize, 0.005);
    EXPECT_EQ(a.Aperture, 0.0015);
    EXPECT_FALSE(a.AutoAdjust());
    EXPECT_FALSE(a.AmbiguityCheck);

    // A new auxiliary colour reaches both line marks. The program-wide state
    // that every change of the options sets is put back for the other suites.
    const TRasterProgramOptions raster = RasterProgramOptions();
    const double zoomMultiplier = EditZoomMultiplier();
    const bool wheelZooms = MouseWheelAsZoomScale();
    const TPortRange ports = ClientPortRange();
    TKorvoOptions& options = KorvoOptions();
    // The original colour must come last: the first pass shows that a change arrives, the second
    // that a further change does too, and it leaves the options as they were.
    for (const TColor color : {TColor(0x123456), auxiliary}) {
        options.BeginUpdate(nullptr);
        options.AuxiliaryColor = color;
        options.EndUpdate();
        EXPECT_EQ(a.AuxiliaryMark().Pen().Color, color);
        EXPECT_EQ(a.GuideMark().Pen().Color, color);
    }
    // The saved state goes back only after the loop, because each EndUpdate inside it would set
    // that state again.
    SetRasterProgramOptions(raster);
    SetEditZoomMultiplier(zoomMultiplier);
    SetMouseWheelAsZoomScale(wheelZooms);
    SetClientPortRange(ports);

    // Removing the adjuster takes its four marks away with it, which leaves the navigator and the
    // recorder.
    rig.window.RemoveEditor(&a);
    EXPECT_EQ(editors.Count(), 2);
    EXPECT_EQ(a.GlueMark().Window(), nullptr);
    EXPECT_EQ(a.GuideMark().Window(), nullptr);
}

TEST(AdjusterTest, WithoutAutoAdjustTheCursorIsTheAdjustedPoint) {
    AdjusterRig rig(0.1);
    // The glue sits exactly under the first cursor position and one pixel from the third, so a
    // search at either place would find it. Only because of that does a null Glue mean that no
    // search was made.
    rig.AddGlue(new TPointGlue(rig.WorldAt({250, 200}), "вершина"));
    for (const TPoint p : {TPoint{250, 200}, TPoint{100, 50}, TPoint{251, 199}}) {
        rig.Move({p.X, p.Y});
        EXPECT_EQ(rig.adjuster->CursorPos(), p);
        EXPECT_EQ(rig.adjuster->AdjustedPoint(), rig.WorldAt(p));
        EXPECT_EQ(rig.adjuster->Glue(), nullptr);
    }
    EXPECT_EQ(rig.adjuster->searches, 0);
    EXPECT_TRUE(rig.adjuster->ApertureMark().Contour().IsEmpty());
}

TEST(AdjusterTest, TheAdjustKeySnapsAndTheGlueStaysWithinTheAperture) {
    AdjusterRig rig(0.1);
    // The cursor stands one pixel off the glue in both directions, so an adjusted point equal to
    // the target cannot be the plain cursor position.
    const TDPoint target = rig.SnapCentre("вершина", {251, 201});
    ASSERT_NE(rig.adjuster->Glue(), nullptr);
    EXPECT_EQ(rig.adjuster->AdjustedPoint(), target);
    EXPECT_EQ(rig.status.back(), "Привязка: вершина");
    EXPECT_TRUE(KeyPresses(rig.log).empty()); // handled by the adjuster
    // The adjust key with a glue current is left to the other editors.
    rig.KeyClick(Qt::Key_T);
    // 84 is the value of Qt::Key_T. The first press is missing from the log, the second is in it.
    EXPECT_EQ(KeyPresses(rig.log), (std::vector<std::string>{"recorder:key84:normal"}));
    // The second press did not start another search; the count is still that of the first.
    EXPECT_EQ(rig.adjuster->searches, 1);

    // 1 mm keeps the glue, 1.6 mm in X (over the 1.5 mm aperture) drops it.
    const int oneMm = int(std::lround(rig.PixelsPerMm()));
    // Rounded up, so that the whole pixel lies beyond the limit. With about 3.8 pixels to the
    // millimetre, 1.55 mm is 5.9 pixels, which becomes 6 pixels or about 1.58 mm.
    const int overAperture = int(std::ceil(rig.PixelsPerMm() * 1.55));
    // Whole pixels are coarse against the aperture. If another display resolution pushed the
    // offset out of this range, the moves below would no longer test the limit, so the test stops
    // here.
    ASSERT_GT(overAperture / rig.PixelsPerMm(), 1.5);
    ASSERT_LT(overAperture / rig.PixelsPerMm(), 1.7);
    // About 1 mm along each axis at once. The glue holds, and the adjusted point remains that of
    // the glue although the cursor has moved.
    rig.Move({250 + oneMm, 200 - oneMm});
    EXPECT_NE(rig.adjuster->Glue(), nullptr);
    EXPECT_EQ(rig.adjuster->AdjustedPoint(), target);
    rig.Move({250 + overAperture, 200});
    EXPECT_EQ(rig.adjuster->Glue(), nullptr);
    // Once the glue is dropped, the adjusted point is the cursor's own world point again.
    EXPECT_EQ(rig.adjuster->AdjustedPoint(), rig.WorldAt({250 + overAperture, 200}));
    EXPECT_EQ(rig.status.back(), "");
    EXPECT_TRUE(rig.adjuster->GlueMark().Contour().IsEmpty());
}

TEST(AdjusterTest, GlueMarksAreASquareAnHourglassAndAnXOfFiveMillimetres) {
    // The two scales are 20 times apart, and the expected sizes below are the same for both: the
    // marks are measured on paper.
    for (const double scale : {0.1, 2.0}) {
        SCOPED_TRACE(scale);
        AdjusterRig rig(scale);
        const TDPoint at = rig.WorldAt({250, 200});
        // Edge a runs level and edge b upright, and both start at the glue's point. A convexity of
        // 0 makes them straight.
        const ComPtr<TEdgeGlue> a(new TEdgeGlue(at, "a", Geomet::DArc(at, {at.X + 1, at.Y}, 0)));
        const ComPtr<TEdgeGlue> b(new TEdgeGlue(at, "b", Geomet::DArc(at, {at.X, at.Y + 1}, 0)));
        // Plain pointers for the cross glue; a and b above hold the objects.
        TEdgeGlue* const edges[] = {a.Get(), b.Get()};
        const ComPtr<TGlue> glues[] = {ComPtr<TGlue>(new TPointGlue(at, "p")), a,
                                       ComPtr<TGlue>(new TCrossGlue(at, "", edges))};
        // The rows go with glues[] by index. The square ends in a closing command, the hourglass
        // returns to its first corner with an ordinary one, and the X is two separate strokes of
        // two commands each. The status of the cross names both of its edges.
        const struct {
            int commands;
            bool closed;
            const char* status;
        } expected[] = {{5, true, "Привязка: p"}, {5, false, "Привязка: a"}, {4, false, "Привязка: a X b"}};
        const TDPoint paper = rig.Info().Projection().Forward(at);
        for (int i = 0; i < 3; ++i) {
            // The glue is set directly, without cursor or search, so just the drawing of the mark
            // and the status text are tested.
            rig.adjuster->SetGlue(glues[i].Get());
            const TContour& mark = rig.adjuster->GlueMark().Contour();
            EXPECT_EQ(mark.GetCommandCount(), expected[i].commands) << i;
            EXPECT_EQ(ContoursAndComplex::IsClosingCommand(mark.GetCommandKind(mark.GetCommandCount() - 1)),
                      expected[i].closed)
                << i;
            const TDRect r = Bounds(mark);
            EXPECT_NEAR(r.X2 - r.X1, 0.005, 1e-12);
            EXPECT_NEAR(r.Y2 - r.Y1, 0.005, 1e-12);
            ExpectNear({(r.X1 + r.X2) / 2, (r.Y1 + r.Y2) / 2}, paper, 1e-12);
            EXPECT_EQ(rig.status.back(), expected[i].status);
            // The aperture mark is hidden while a glue is current and shown again after
            // SetGlue(nullptr) below.
            EXPECT_FALSE(rig.adjuster->ApertureMark().Visible());
        }
        // The hourglass runs top-left, top-right, bottom-left, bottom-right, top-left.
        rig.adjuster->SetGlue(a.Get());
        const TContour& hourglass = rig.adjuster->GlueMark().Contour();
        // Half the mark size of 0.005. The top corners add it to Y, so Y grows upwards on paper.
        const double h = 0.0025;
        const TDPoint corners[] = {{paper.X - h, paper.Y + h},
                                   {paper.X + h, paper.Y + h},
                                   {paper.X - h, paper.Y - h},
                                   {paper.X + h, paper.Y - h},
                                   {paper.X - h, paper.Y + h}};
        for (int i = 0; i < 5; ++i)
            ExpectNear(hourglass.GetCommandPoint(i), corners[i], 1e-12);
        rig.adjuster->SetGlue(nullptr);
        EXPECT_TRUE(rig.adjuster->GlueMark().Contour().IsEmpty());
        EXPECT_TRUE(rig.adjuster->ApertureMark().Visible());
    }
}

TEST(AdjusterTest, MarksArePaintedInTheWindow) {
    AdjusterRig rig(0.1);
    rig.SnapCentre("p", {250, 200});
    rig.window.Update();
    QImage picture = rig.Picture();
    // The reference picture without marks. The comparison after the glue is dropped relies on this
    // as well.
    const QImage cells = rig.Expected();
    // The square is 5 mm (about 19 pixels) wide: its middle is tinted, 15 pixels away nothing is.
    EXPECT_NE(picture.pixel(250, 200), cells.pixel(250, 200));
    // This point is 7 pixels off along both axes, 9.9 pixels from the centre. A disc with the
    // square's half width of 9.5 pixels would not reach it, so the check also tells the square
    // from a disc.
    EXPECT_NE(picture.pixel(257, 193), cells.pixel(257, 193));
    EXPECT_EQ(picture.pixel(265, 200), cells.pixel(265, 200));
    EXPECT_EQ(picture.pixel(250, 215), cells.pixel(250, 215));
    // Dropping the glue gives the cells back.
    rig.Move({100, 100});
    rig.window.Update();
    // The whole picture is compared, so no remnant of the mark may stay anywhere in the window.
    EXPECT_EQ(rig.Picture(), cells);
    // The aperture disc follows the cursor while snapping is automatic.
    rig.adjuster->SetAutoAdjust(true);
    // Far from the glue at the centre, so nothing is snapped and the aperture mark stays visible.
    rig.Move({100, 300});
    rig.window.Update();
    picture = rig.Picture();
    EXPECT_NE(picture.pixel(100, 300), cells.pixel(100, 300));
    // 2 mm below the cursor is beyond the aperture of 1.5 mm, even after the conversion to int
    // cuts 7.6 pixels to 7, about 1.85 mm.
    EXPECT_EQ(picture.pixel(100, 300 + int(rig.PixelsPerMm() * 2)), cells.pixel(100, 300 + int(rig.PixelsPerMm() * 2)));
    const TDRect disc = Bounds(rig.adjuster->ApertureMark().Contour());
    // The disc is twice Aperture wide: 2 x 0.0015.
    EXPECT_NEAR(disc.X2 - disc.X1, 0.003, 1e-12);
}

TEST(AdjusterTest, AutoAdjustSearchesOnEveryMoveAndF3TogglesIt) {
    AdjusterRig rig(0.1);
    // F3 arrives through the window's shortcuts, and Qt delivers these to an active window.
    rig.Activate();
    const TDPoint at = rig.WorldAt({250, 200});
    rig.AddGlue(new TPointGlue(at, "p"));
    TContextItem* item = rig.window.ContextMenu().FindByCaption("Автоматическое подравнивание");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ShortCut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(item->Tag(), 1);
    EXPECT_EQ(item->Flags(), 0);
    rig.ShortcutKey(Qt::Key_F3);
    EXPECT_TRUE(rig.adjuster->AutoAdjust());
    // The item is looked up again, so the check does not depend on the old pointer outliving the
    // toggle.
    item = rig.window.ContextMenu().FindByCaption("Автоматическое подравнивание");
    EXPECT_EQ(item->Flags(), CI_CHECKED);
    // Two pixels to the side, about half a millimetre. The move alone must find the glue; no
    // adjust key is pressed in this test.
    rig.Move({252, 201});
    EXPECT_EQ(rig.adjuster->Glue(), rig.adjuster->glues[0].Get());
    rig.Move({100, 100});
    EXPECT_EQ(rig.adjuster->Glue(), nullptr);
    // While snapping is automatic, the aperture mark has a contour even where there is no glue.
    // The second F3 empties it.
    EXPECT_FALSE(rig.adjuster->ApertureMark().Contour().IsEmpty());
    rig.ShortcutKey(Qt::Key_F3);
    EXPECT_FALSE(rig.adjuster->AutoAdjust());
    EXPECT_TRUE(rig.adjuster->ApertureMark().Contour().IsEmpty());
    TContextItem* lines = rig.window.ContextMenu().FindByCaption("Вспомогательные линии");
    ASSERT_NE(lines, nullptr);
    // An ASSERT, since the lines below read both items by index.
    ASSERT_EQ(lines->Items().Count(), 2);
    EXPECT_EQ(lines->Items().GetItem(0)->Caption(), "Создать");
    EXPECT_EQ(lines->Items().GetItem(0)->ShortCut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(lines->Items().GetItem(0)->Tag(), 2);
    EXPECT_EQ(lines->Items().GetItem(1)->Caption(), "Удалить все");
    EXPECT_EQ(lines->Items().GetItem(1)->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    EXPECT_EQ(lines->Items().GetItem(1)->Tag(), 3);
}

TEST(AdjusterTest, F2MakesAndRemovesAuxiliaryLinesAndCtrlF2ClearsThem) {
    // At scale 0.001 one world unit is 1 mm on paper, so shapes some tens of units across fit into
    // the window.
    AdjusterRig rig(0.001);
    rig.Activate();
    // An edge glue under the cursor: F2 makes its line, a second F2 there removes it.
    const TDPoint at = rig.WorldAt({250, 200});
    // The glue point is the middle of this edge, so the line made from the edge passes under the
    // cursor. The second F2 depends on that to remove it.
    const TDArc edge = Geomet::DArc({at.X - 3, at.Y - 1}, {at.X + 3, at.Y + 1}, 0);
    rig.AddGlue(new TEdgeGlue(at, "ребро", edge));
    rig.Move({250, 200});
    rig.KeyClick(Qt::Key_T);
    ASSERT_NE(rig.adjuster->Glue(), nullptr);
    rig.ShortcutKey(Qt::Key_F2);
    ASSERT_EQ(rig.adjuster->AuxiliaryEdges().Count(), 1);
    // The list keeps the ends of the glue's edge as they are. Stretching the line across the
    // window happens in the mark only, as checked next.
    EXPECT_EQ(rig.adjuster->AuxiliaryEdges().GetItem(0)->Edge.P1, edge.P1);
    EXPECT_EQ(rig.adjuster->AuxiliaryEdges().GetItem(0)->Edge.P2, edge.P2);
    // The line spans the visible area: its mark ends on the paper bounds.
    const TContour& mark = rig.adjuster->AuxiliaryMark().Contour();
    ASSERT_EQ(mark.GetCommandCount(), 2);
    const TDRect visible = rig.Info().PaperBounds();
    const TDRect r = Bounds(mark);
    // Only X is compared. The line rises by 1 for every 3 units across and passes through the
    // centre, so it leaves a 500 by 400 window by its left and right sides, well short of the top
    // and bottom.
    EXPECT_LE(r.X1, visible.X1 + 1e-12);
    EXPECT_GE(r.X2, visible.X2 - 1e-12);
    rig.ShortcutKey(Qt::Key_F2);
    EXPECT_EQ(rig.adjuster->AuxiliaryEdges().Count(), 0);
    EXPECT_TRUE(rig.adjuster->AuxiliaryMark().Contour().IsEmpty());

    // Elsewhere, with a line and a circle: the perpendicular and the tangents.
    rig.adjuster->glues.clear();
    // Emptying the table does not drop the current glue while snapping is not automatic; the
    // cursor has to leave its aperture.
    rig.Move({100, 100});
    rig.AddGlue(new TPointGlue({10, 0}, "точка"));
    const TPoint device = rig.Info().WorldToDevice({10, 0});
    rig.Move({device.X, device.Y});
    rig.KeyClick(Qt::Key_T);
    ASSERT_NE(rig.adjuster->Glue(), nullptr);
    // The move went to a whole pixel, which need not hit {10, 0} exactly. The snap supplies the
    // exact point that the tangents below are computed from.
    EXPECT_EQ(rig.adjuster->AdjustedPoint(), (TDPoint{10, 0}));
    TAuxiliaryEdgeList& lines = rig.adjuster->AuxiliaryEdges();
    const TDArc line = Geomet::DArc({-20, 20}, {20, 20}, 0);
    // Half an arc with radius 5 about the origin. The lines are made for the whole circle that it
    // lies on.
    const TDArc circle = Geomet::DArc({5, 0}, {-5, 0}, 1);
    AddAuxiliaryEdge(lines, line);
    AddAuxiliaryEdge(lines, circle);
    rig.ShortcutKey(Qt::Key_F2);
    // The two edges given, one perpendicular to the line and two tangents to the circle.
    ASSERT_EQ(lines.Count(), 5);
    // From a point at distance 10, the tangent points of a circle with radius 5 lie at X = 25 / 10
    // = 2.5, and so at Y = sqrt(25 - 6.25), about 4.33, above and below the axis.
    const double y = std::sqrt(25 - 6.25);
    const TDArc made[] = {Geomet::DArc({10, 0}, {10, 40}, 0), Geomet::DArc({10, 0}, {2.5, y}, 0),
                          Geomet::DArc({10, 0}, {2.5, -y}, 0)};
    for (const TDArc& m : made) {
        // The lookup compares whole lines and not end points, so {10, 40} is just some point on
        // the perpendicular. The distance check then shows that the made edge really ends on the
        // expected line.
        TAuxiliaryEdge* const found = FindAuxiliaryEdge(lines, m);
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(AuxiliaryEdgeDistance(m, found->Edge.P2), 0, 1e-12);
    }
    // The tangent points lie on the circle.
    for (int i = 3; i < 5; ++i) {
        // Items 0 and 1 are the given edges and item 2 is the perpendicular, which leaves 3 and 4
        // for the tangents. The absolute value of Y leaves open which tangent comes first.
        const TDPoint p = lines.GetItem(i)->Edge.P2;
        EXPECT_NEAR(p.X, 2.5, 1e-12);
        EXPECT_NEAR(std::abs(p.Y), 4.3301, 1e-4);
    }
    // A line equal to one of the list is never added twice.
    EXPECT_EQ(AddAuxiliaryEdge(lines, Geomet::DArc({10, 5}, {10, -7}, 0)), lines.GetItem(2));
    EXPECT_EQ(lines.Count(), 5);

    // Guides are drawn by their own mark; Ctrl+F2 clears both lists.
    rig.adjuster->GuideEdges().Add(lines.GetItem(0));
    // The guide was added to the list directly, so the marks have to be rebuilt by hand. It is the
    // same object as the first auxiliary line, now in both lists.
    rig.adjuster->UpdateAuxiliaryMarks();
    EXPECT_EQ(rig.adjuster->GuideMark().Contour().GetCommandCount(), 2);
    // Three lines of two commands, the circle (a move and two half arcs) and its centre cross.
    EXPECT_EQ(rig.adjuster->AuxiliaryMark().Contour().GetCommandCount(), 3 * 2 + 3 + 4);
    rig.ShortcutKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(rig.adjuster->GuideEdges().Count(), 0);
    EXPECT_TRUE(rig.adjuster->AuxiliaryMark().Contour().IsEmpty());
    EXPECT_TRUE(rig.adjuster->GuideMark().Contour().IsEmpty());
}

TEST(AdjusterTest, AuxiliaryLineRulesAndBadInput) {
    TAuxiliaryEdgeList list;
    // Degenerate edges never become lines.
    EXPECT_EQ(AddAuxiliaryEdge(list, Geomet::DArc({1, 1}, {1, 1}, 0)), nullptr);
    EXPECT_EQ(FindAuxiliaryEdge(list, Geomet::DArc({1, 1}, {1, 1}, 0)), nullptr);
    TAuxiliaryEdge* const straight = AddAuxiliaryEdge(list, Geomet::DArc({0, 0}, {2, 2}, 0));
    TAuxiliaryEdge* const round = AddAuxiliaryEdge(list, Geomet::DArc({1, 0}, {-1, 0}, 1));
    // Edges match when they lie on the same endless line or the same full circle. Direction, end
    // points and the sign of the convexity do not matter: y = x is found from {-5, -5} to {7, 7},
    // while a circle with radius 2 about the same centre is not the one with radius 1.
    const struct {
        const char* name;
        TDArc edge;
        TAuxiliaryEdge* found;
    } cases[] = {
        {"same line reversed", Geomet::DArc({2, 2}, {0, 0}, 0), straight},
        {"same line other points", Geomet::DArc({-5, -5}, {7, 7}, 0), straight},
        {"parallel line", Geomet::DArc({0, 1}, {2, 3}, 0), nullptr},
        {"same circle, other arc", Geomet::DArc({0, 1}, {0, -1}, -1), round},
        {"concentric circle", Geomet::DArc({2, 0}, {-2, 0}, 1), nullptr},
        {"line through the circle's ends", Geomet::DArc({1, 0}, {-1, 0}, 0), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAuxiliaryEdge(list, c.edge), c.found) << c.name;
    // Measured to the endless line, not to the segment: the nearest point of the segment, {1, 0},
    // is 5 away from {5, 3}, yet the result is 3.
    EXPECT_NEAR(AuxiliaryEdgeDistance(Geomet::DArc({0, 0}, {1, 0}, 0), {5, 3}), 3, 1e-15);
    // For a circle the distance is to its rim: 3 - 1 = 2 from outside and, in the next line, 1 -
    // 0.25 = 0.75 from inside. It is positive on both sides.
    EXPECT_NEAR(AuxiliaryEdgeDistance(Geomet::DArc({1, 0}, {-1, 0}, 1), {0, 3}), 2, 1e-15);
    EXPECT_NEAR(AuxiliaryEdgeDistance(Geomet::DArc({1, 0}, {-1, 0}, 1), {0, 0.25}), 0.75, 1e-15);

    TAuxiliaryEdgeList copy;
    AssignAuxiliaryEdges(copy, &list);
    EXPECT_EQ(copy.Count(), 2);
    // The same object and not a clone: copying shares the edges between the two lists.
    EXPECT_EQ(copy.GetItem(1), round);
    // A null source is refused with an assertion. The rfind from position 0 is a test for the
    // beginning of the message, so the rest of it may change freely.
    EXPECT_EQ(test::MessageOf<EAssertionFailed>([&] { AssignAuxiliaryEdges(copy, nullptr); })
                  .rfind("Assertion failure (Adjusters.cpp", 0),
              0u);

    // Outside a window the scale is 0: only lines through the adjusted point (0, 0) go.
    const ComPtr<TTableAdjuster> adjuster(new TTableAdjuster());
    AddAuxiliaryEdge(adjuster->AuxiliaryEdges(), Geomet::DArc({0, 1e-9}, {1, 1e-9}, 0));
    AddAuxiliaryEdge(adjuster->AuxiliaryEdges(), Geomet::DArc({-1, -1}, {1, 1}, 0));
    adjuster->CreateAuxiliaryLines();
    // The diagonal passes through (0, 0) and is removed. The other line misses the point by 1e-9
    // and stays, because at scale 0 there is no tolerance on top of the exact hit.
    ASSERT_EQ(adjuster->AuxiliaryEdges().Count(), 1);
    EXPECT_EQ(adjuster->AuxiliaryEdges().GetItem(0)->Edge.P1.Y, 1e-9);
    // From inside a circle there is no tangent.
    adjuster->ClearAuxiliaryLines();
    AddAuxiliaryEdge(adjuster->AuxiliaryEdges(), Geomet::DArc({5, 0}, {-5, 0}, 1));
    adjuster->CreateAuxiliaryLines();
    // The one edge is the circle itself: it is neither joined by a tangent nor removed, as its rim
    // is 5 away from the adjusted point.
    EXPECT_EQ(adjuster->AuxiliaryEdges().Count(), 1);
}

TEST(AdjusterTest, HintEndingEvents) {
    // The events are bare QEvent objects that carry nothing but a type, so IsHintEndingEvent has
    // to decide by the type and must not cast them to a derived event class.
    const struct {
        QEvent::Type type;
        bool ends;
    } cases[] = {
        {QEvent::KeyPress, true},
        {QEvent::KeyRelease, true},
        {QEvent::MouseButtonPress, true},
        {QEvent::MouseButtonRelease, true},
        {QEvent::MouseButtonDblClick, true},
        {QEvent::Wheel, true},
        {QEvent::NonClientAreaMouseMove, true},
        {QEvent::ApplicationActivate, true},
        {QEvent::ApplicationDeactivate, true},
        {QEvent::Shortcut, true},
        {QEvent::MouseMove, false},
        {QEvent::Paint, false},
        {QEvent::Enter, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHintEndingEvent(QEvent(c.type)), c.ends) << int(c.type);
}

TEST(AdjusterTest, AmbiguousGluesWarnAndTheNavigateKeyZoomsAndReturns) {
    AdjusterRig rig(0.1);
    rig.Activate();
    // Off by default, as the first test shows; without it no warning would appear here.
    rig.adjuster->AmbiguityCheck = true;
    const TDPoint at = rig.WorldAt({250, 200});
    const double pixel = rig.Info().DeviceToWorldLength(1, rig.Scale());
    // The second half of the test puts the glues one pixel apart and needs that distance to count
    // as two places.
    ASSERT_GT(pixel, KorvoOptions().AmbiguousGlueDistanceEpsilon);
    // Below the epsilon the two glues are one place.
    rig.AddGlue(new TPointGlue(at, "p"));
    rig.AddGlue(new TPointGlue({at.X + 0.0005, at.Y}, "q"));
    rig.Move({250, 200});
    rig.KeyClick(Qt::Key_T);
    ASSERT_NE(rig.adjuster->Glue(), nullptr);
    // Both glues were found, so the missing warning comes from their closeness and not from a
    // failed search.
    EXPECT_EQ(rig.adjuster->FoundGlues().Count(), 2);
    EXPECT_EQ(rig.adjuster->AmbiguityScale(), 0);
    EXPECT_FALSE(rig.adjuster->AmbiguityHint().isVisible());

    // One pixel apart: the warning, naming the key while the window has the focus.
    rig.adjuster->glues[1]->Point = {at.X + pixel, at.Y};
    // The adjust key does not search while a glue is current. Moving out of the aperture drops the
    // glue, so the next press searches with the new position of the second one.
    rig.Move({100, 100});
    rig.Move({250, 200});
    rig.KeyClick(Qt::Key_T);
    ASSERT_EQ(rig.adjuster->Glue(), rig.adjuster->glues[0].Get());
    // The scale at which the world distance of the glues becomes 5 mm on paper. One pixel is about
    // 0.26 mm, or 0.0026 world units at scale 0.1, and 0.005 / 0.0026 gives roughly 1.9.
    EXPECT_NEAR(rig.adjuster->AmbiguityScale(), 0.005 / pixel, 1e-9);
    ExpectNear(rig.adjuster->AmbiguousPoint(), at, 0);
    const THintWindow2& hint = rig.adjuster->AmbiguityHint();
    EXPECT_TRUE(hint.isVisible());
    // The key's name as Qt's Russian translation writes it.
    EXPECT_EQ(QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText).toStdString(), "Пробел");
    EXPECT_EQ(hint.Text(), "ВНИМАНИЕ!!!\r\nНеоднозначная привязка\r\nПробел - подобрать масштаб");
    // The hint must not take clicks, activation or focus from the edit window; the navigate key
    // pressed below has to reach that window.
    EXPECT_TRUE(hint.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(hint.isActiveWindow());
    // The same warning again does not show the window again.
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) ++shows;
            // Returning false lets each event go on to the hint, so counting does not change its
            // behaviour.
            return false;
        }
    } counter;
    rig.adjuster->AmbiguityHint().installEventFilter(&counter);
    // Runs the check once more on the glues of the last search, without a new FindGlue.
    rig.adjuster->CheckAmbiguity();
    EXPECT_EQ(counter.shows, 0);
    EXPECT_TRUE(hint.isVisible());
    rig.adjuster->AmbiguityHint().removeEventFilter(&counter);
    const QRect wanted = hint.CalcHintRect(rig.window.frameGeometry().width() / 2, hint.Text());
    EXPECT_EQ(hint.width(), wanted.width());
    // The hint is 4 pixels higher than the rectangle computed for its text, which is wrapped to
    // half the width of the window's frame.
    EXPECT_EQ(hint.height(), wanted.height() + 4);

    // The navigate key zooms so that the two glues lie 5 mm apart, the glue staying put.
    const TPoint glueDevice = rig.Info().WorldToDevice(at);
    // Kept for the second press, which has to return to this centre and not merely to the old
    // scale.
    const TDPoint centre = rig.navigator->GetCenter();
    rig.KeyClick(Qt::Key_Space);
    EXPECT_NEAR(rig.Scale(), 0.005 / pixel, 1e-9);
    // The warning is settled, and a view is saved. In this state the next press of the same key
    // goes back and does not zoom further.
    EXPECT_EQ(rig.adjuster->AmbiguityScale(), 0);
    EXPECT_TRUE(rig.adjuster->SavedView().Saved);
    const TDPoint a = rig.Info().Projection().Forward(rig.adjuster->glues[0]->Point);
    const TDPoint b = rig.Info().Projection().Forward(rig.adjuster->glues[1]->Point);
    EXPECT_NEAR(a.DistanceTo(b), 0.005, 1e-9);
    // The zoom keeps the glue on its device pixel, so the cursor still points at it.
    EXPECT_EQ(rig.Info().WorldToDevice(at), glueDevice);
    // Again: back to the saved centre and scale.
    rig.KeyClick(Qt::Key_Space);
    EXPECT_NEAR(rig.Scale(), 0.1, 1e-12);
    ExpectNear(rig.navigator->GetCenter(), centre, 1e-9);
    EXPECT_FALSE(rig.adjuster->SavedView().Saved);
    // Neither the adjust key nor the navigate key reached the recorder: the adjuster handled all
    // presses up to here.
    EXPECT_TRUE(KeyPresses(rig.log).empty());

    // Without the focus the key is not named.
    rig.window.clearFocus();
    // Back at scale 0.1 the glues are one pixel apart again, so checking anew brings the warning
    // back without a move or a key.
    rig.adjuster->CheckAmbiguity();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.Text(), "ВНИМАНИЕ!!!\r\nНеоднозначная привязка");
    // Leaving the aperture drops the glue and hides the warning.
    rig.Move({250 + int(std::ceil(rig.PixelsPerMm() * 1.6)), 200});
    EXPECT_EQ(rig.adjuster->Glue(), nullptr);
    EXPECT_FALSE(hint.isVisible());
    EXPECT_EQ(rig.adjuster->AmbiguityScale(), 0);
}

} // namespace korvo::editing_test

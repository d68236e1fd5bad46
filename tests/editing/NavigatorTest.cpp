// The navigators: edge zones, the view history, scale limits, zooming and
// fitting, the zoom rectangle, the mouse (edges, right drag, hand), keys, the
// hidden previous-scale item and the matrix navigator's projection rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "editing/EditingTestRig.h"
#include "render/Projections.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The rig's window with a matrix navigator at scale 1000 about the world origin.
struct NavigatorRig : EditWindowRig {
    ComPtr<TMatrixProjectionNavigator> navigator{new TMatrixProjectionNavigator()};

    NavigatorRig() {
        window.AddEditor(navigator.Get());
        // With false as its second argument Navigate records no earlier view, so each test starts
        // with an empty history.
        navigator->Navigate({0, 0}, false, 1000);
        // Taken after the first navigation, so that Shift() in the tests counts from this view and
        // not from the one before it.
        origin0 = Info().GetOrigin();
        // Pending painting is done here, so a picture taken at the start of a test already shows
        // this view.
        window.Update();
    }

    double Scale() { return navigator->GetZoomScale(); }
    TDPoint WorldAt(const TPoint& p) { return Info().DeviceToWorld(p); }
    // The paper area of the window taken back through the projection; it shrinks as the scale
    // grows.
    TPoint DeviceOf(const TDPoint& world) { return Info().WorldToDevice(world); }
    // The visible world rectangle.
    TDRect Visible() { return Info().Projection().InverseRect(Info().PaperBounds()); }
};

TDRect WorldRect(double x1, double y1, double x2, double y2) {
    TDRect r;
    r.Init(x1, y1, x2, y2);
    return r;
}

void ExpectNearPoint(const TDPoint& actual, const TDPoint& expected, double tolerance) {
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
}

} // namespace

TEST(NavigatorTest, RectZonesTakeCornersFirstAndPointsOutsideByTheirEdge) {
    const TRect rect{0, 0, 500, 400};
    const TRect margins{20, 20, 20, 20};
    // Zones 0 to 3 are left, right, top and bottom, 4 to 7 the corners left-top, left-bottom,
    // right-top and right-bottom, and 8 is the middle. The inner border of a margin belongs to the
    // middle: x = 19 is zone 0 and x = 20 is zone 8, while on the right 480 is zone 8 and 481 is
    // zone 1.
    const struct {
        TPoint point;
        uint8_t zone;
    } cases[] = {
        {{5, 5}, 4},     {{5, 395}, 5},   {{495, 5}, 6},   {{495, 395}, 7}, {{5, 200}, 0},   {{495, 200}, 1},
        {{250, 5}, 2},   {{250, 395}, 3}, {{250, 200}, 8}, {{20, 200}, 8},  {{19, 200}, 0},  {{480, 200}, 8},
        {{481, 200}, 1}, {{250, 20}, 8},  {{250, 380}, 8}, {{250, 381}, 3}, {{-10, 200}, 0}, {{250, -5}, 2},
        {{600, 500}, 7}, {{-1, -1}, 4},   {{-50, 390}, 5}, {{510, 200}, 1}, {{19, 19}, 4},   {{19, 20}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRectZone(c.point, rect, margins), c.zone) << c.point.X << ", " << c.point.Y;
    // With no margins just the points outside the rectangle have an edge zone, and the corner (0,
    // 0) itself counts as the middle.
    EXPECT_EQ(GetRectZone({0, 0}, rect, TRect{}), 8);
    EXPECT_EQ(GetRectZone({-1, 10}, rect, TRect{}), 0);
    // Indexed by the zone number. Y grows downward, so the top zone 2 gives (0, -1), and the
    // middle zone 8 gives no movement.
    const TPoint directions[] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1}, {-1, -1},
                                 {-1, 1}, {1, -1}, {1, 1},  {0, 0}};
    for (uint8_t zone = 0; zone <= 8; ++zone)
        EXPECT_EQ(RectZoneDirection(zone), directions[zone]) << int(zone);
}

TEST(NavigatorTest, ViewsWithinATolerancesAreOneHistoryEntry) {
    NavigatorRig rig;
    TEditWindowNavigator& nav = *rig.navigator;
    EXPECT_FALSE(nav.CanZoomPrev());
    nav.ZoomPrev(); // empty: nothing
    EXPECT_DOUBLE_EQ(rig.Scale(), 1000);
    EXPECT_TRUE(nav.PushView());
    // The view has not changed since the last push, so no second entry is made and the call
    // returns false.
    EXPECT_FALSE(nav.PushView());
    const TDPoint center = nav.GetCenter();
    // A centre 1e-11 away counts as the same view. The 1e-3 used further down is well outside the
    // tolerance.
    nav.Navigate({center.X + 1e-11, center.Y - 1e-11}, false, 1000);
    EXPECT_FALSE(nav.PushView());
    // Near 1000 neighbouring doubles lie about 1.1e-13 apart, so this is the next number after
    // 1000. Even that step in scale makes a new entry, unlike the tiny step in the centre above.
    nav.Navigate(center, false, 1000 + 1e-13);
    EXPECT_TRUE(nav.PushView());
    nav.Navigate({center.X + 1e-3, center.Y}, false, 1000);
    EXPECT_TRUE(nav.PushView());
    EXPECT_EQ(nav.History().Count(), 3);
    // Two entries are left: the start view at 1000 and the one at 1000 + 1e-13. The window itself
    // still shows the shifted centre.
    nav.DropLastView();
    // With true the view being left is recorded before the move, which brings the count back to 3.
    // The next ZoomPrev therefore returns to the shifted centre at scale 1000.
    nav.Navigate({5, 6}, true, 250);
    EXPECT_EQ(nav.History().Count(), 3);
    nav.ZoomPrev();
    EXPECT_EQ(nav.History().Count(), 2);
    EXPECT_DOUBLE_EQ(rig.Scale(), 1000);
    ExpectNearPoint(nav.GetCenter(), {center.X + 1e-3, center.Y}, 1e-9);
    // Each step back uses up one entry. This one reaches the entry with the slightly larger scale
    // and leaves only the first.
    nav.ZoomPrev();
    EXPECT_EQ(nav.History().Count(), 1);
    EXPECT_NEAR(rig.Scale(), 1000 + 1e-13, 1e-12);
    ExpectNearPoint(nav.GetCenter(), center, 1e-9);
    nav.ClearHistory();
    EXPECT_FALSE(nav.CanZoomPrev());
}

TEST(NavigatorTest, TheMatrixNavigatorHoldsTheScaleWithinItsLimits) {
    NavigatorRig rig;
    // The upper limit is hit exactly, but the lower one ends up a little above 1e-9, even when
    // 1e-9 itself is asked for. A scale inside the limits, such as 2e-9, is kept as it is.
    const struct {
        double asked;
        double shown;
    } cases[] = {
        {2e7, 1e7}, // the deepest zoom, not scale 1
        {1e7, 1e7}, {1e-10, 1e-9 + 1e-15}, {1e-9, 1e-9 + 1e-15}, {2e-9, 2e-9}, {5, 5},
    };
    for (const auto& c : cases) {
        rig.navigator->Navigate({1, 2}, false, c.asked);
        EXPECT_EQ(rig.Scale(), c.shown) << c.asked;
        // A far zoomed-out view cannot hold its centre as closely in world units, so the tolerance
        // grows as the scale falls: at 2e-9 it is 1e-6 / 2e-9 = 500 units.
        ExpectNearPoint(rig.navigator->GetCenter(), {1, 2}, 1e-6 / std::min(1.0, c.shown));
    }
    // ZoomAtPoint clamps before it navigates.
    ComPtr<TEditWindowNavigator> plain(new TEditWindowNavigator());
    std::vector<double> asked;
    // The handler receives the scale that the base navigator passes on, so the clamping done by
    // ZoomAtPoint can be seen apart from the matrix navigator's own limits.
    plain->SetOnNavigate(
        [&asked](TEditWindowNavigator&, const TDPoint&, double scale) { asked.push_back(scale); });
    rig.window.AddEditor(plain.Get());
    plain->ZoomAtPoint({0.01, 0.01}, 2e7);
    plain->ZoomAtPoint({0.01, 0.01}, 1e-10);
    EXPECT_EQ(asked, (std::vector<double>{1e7, 1e-9}));
    rig.window.RemoveEditor(plain.Get());
    // Both steps together: ZoomAtPoint raises 1e-10 to 1e-9, and the matrix navigator then turns
    // that into 1e-9 + 1e-15.
    rig.navigator->ZoomAtPoint({0.01, 0.01}, 1e-10);
    EXPECT_EQ(rig.Scale(), 1e-9 + 1e-15);
}

TEST(NavigatorTest, ZoomingAtAPointKeepsItInPlace) {
    NavigatorRig rig;
    const TPoint at{130, 310};
    const TDPoint world = rig.WorldAt(at);
    // One wheel notch is 120 and stands for the default zoom factor of 1.5, so 1000 becomes 1500
    // and the notch back divides by the same factor.
    rig.Wheel(QPoint(at.X, at.Y), 120);
    EXPECT_NEAR(rig.Scale(), 1500, 1e-9);
    EXPECT_EQ(rig.DeviceOf(world), at);
    rig.Wheel(QPoint(at.X, at.Y), -120);
    EXPECT_NEAR(rig.Scale(), 1000, 1e-9);
    // Zooming back in the other direction is also a change of view: it adds a second entry instead
    // of taking the first one away.
    EXPECT_EQ(rig.navigator->History().Count(), 2);
    rig.navigator->ZoomByFactor(2);
    EXPECT_NEAR(rig.Scale(), 2000, 1e-9);
    rig.navigator->UnzoomByFactor(4);
    EXPECT_NEAR(rig.Scale(), 500, 1e-9);
    // A factor of 1 would make zooming in and out do nothing, and the setter rejects it with an
    // assertion.
    EXPECT_EQ(test::AssertionOf([&] { rig.navigator->SetZoomFactor(1); }), "Assertion failure");
    rig.navigator->SetZoomFactor(3);
    // ZoomIn uses the factor just set: 500 * 3 = 1500.
    rig.navigator->ZoomIn();
    EXPECT_NEAR(rig.Scale(), 1500, 1e-9);
}

TEST(NavigatorTest, FitWorldBoundsCentresOrZoomsByItsMode) {
    // Rectangles sized in parts of the visible world rectangle, away from its centre.
    const struct {
        const char* name;
        double width, height;
        int mode;
        bool zooms;
    } cases[] = {
        {"mode 0 centres a small rectangle", 0.25, 0.2, 0, false},
        {"mode 0 centres even a large one", 3, 2, 0, false},
        {"mode 1 centres a rectangle that fits", 0.25, 0.2, 1, false},
        {"mode 1 zooms out to a wider one", 3, 1, 1, true},
        {"mode 1 zooms out to a higher one", 0.5, 1.5, 1, true},
        {"mode 2 always zooms", 0.25, 0.2, 2, true},
        {"a point is centred", 0, 0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorRig rig;
        const TDRect visible = rig.Visible();
        // Shifted by 0.7 of the visible width, the middle lies outside the window, so the centre
        // check cannot pass unless the view really moves.
        const TDPoint middle{visible.Center().X + 0.7 * visible.Width(),
                             visible.Center().Y - 0.4 * visible.Height()};
        const double w = c.width * visible.Width(), h = c.height * visible.Height();
        const TDRect rect = WorldRect(middle.X - w / 2, middle.Y - h / 2, middle.X + w / 2, middle.Y + h / 2);
        rig.navigator->FitWorldBounds(rect, c.mode);
        ExpectNearPoint(rig.navigator->GetCenter(), middle, visible.Width() * 1e-9);
        // A zoomed rectangle gets a quarter of extra room, and the tighter side decides. For 3 by
        // 1 windows that is 1000 / (3 * 1.25), about 267; for 0.25 by 0.2 it is 1000 / (0.25 *
        // 1.25) = 3200. The division is skipped for the point, which has no size.
        const double expected =
            c.zooms ? 1000 * std::min(visible.Width() / (w * 1.25), visible.Height() / (h * 1.25)) : 1000;
        EXPECT_NEAR(rig.Scale(), expected, expected * 1e-9);
        // The view left behind is recorded once, whether the call only centred or also zoomed.
        EXPECT_EQ(rig.navigator->History().Count(), 1);
    }
}

TEST(NavigatorTest, TheZoomRectangleKeepsTheWindowsProportions) {
    // The rectangle grows from the pressed corner to the 5:4 shape of the 500 by 400 window.
    // Dragging 50 by 100 needs a width of 100 * 5 / 4 = 125 and zooms by 400 / 100 = 4. Dragging
    // 60 left and 20 up needs a height of 48, so the top is 100 - 48 = 52.
    const struct {
        const char* name;
        TPoint to;
        TRect rect;
        double factor;
    } cases[] = {
        {"the height leads", {150, 200}, {100, 100, 225, 200}, 4},
        {"the width leads", {300, 130}, {100, 100, 300, 260}, 2.5},
        {"up and left", {40, 80}, {40, 52, 100, 100}, 500.0 / 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorRig rig;
        int changes = 0;
        rig.navigator->SetOnModeChange([&changes](TEditWindowNavigator&) { ++changes; });
        rig.navigator->StartZoomByRect();
        EXPECT_EQ(rig.navigator->Mode(), nmZoomRect);
        rig.Press({100, 100});
        // The selector exists only from the press to the release, and during that time it is the
        // window's active editor.
        ASSERT_NE(rig.navigator->WatchedEditor(), nullptr);
        TPageRectSelector& selector = *rig.navigator->WatchedEditor();
        EXPECT_EQ(rig.window.ActiveEditor(), &selector);
        EXPECT_EQ(selector.Cursor(), EditorCursor(ecZoomIn));
        const QImage before = rig.Picture();
        rig.Move(QPoint(c.to.X, c.to.Y));
        EXPECT_EQ(rig.Info().PaperRectToDeviceRect(selector.Rect()), c.rect);
        EXPECT_NE(rig.Picture(), before); // the dotted XOR frame
        // The world point at the middle of the rectangle comes to the middle of the window.
        const TDPoint origin = rig.Info().GetOrigin();
        // Device to paper by hand: X counts from the left edge, Y from the bottom edge at 400.
        // This has to be worked out before the release, which changes both the origin and the
        // projection.
        const TDPoint paperMiddle{origin.X + (c.rect.Left + c.rect.Right) / 2.0 / rig.Info().ScaleX(),
                                  origin.Y +
                                      ((c.rect.Top + c.rect.Bottom) / 2.0 - 400) / rig.Info().ScaleY()};
        const TDPoint targetWorld = rig.Info().Projection().Inverse(paperMiddle);
        rig.Release(QPoint(c.to.X, c.to.Y));
        EXPECT_NEAR(rig.Scale(), 1000 * c.factor, 1e-6);
        ExpectNearPoint(rig.navigator->GetCenter(), targetWorld, 1e-9);
        EXPECT_EQ(rig.navigator->Mode(), nmNone);
        EXPECT_EQ(rig.navigator->WatchedEditor(), nullptr);
        // Just the navigator is left, so the selector has been taken out of the window.
        EXPECT_EQ(rig.window.Editors().Count(), 1);
        // One change into the rectangle mode and one back to nmNone; the press and the drag report
        // none.
        EXPECT_EQ(changes, 2);
        rig.window.Update();
        EXPECT_EQ(rig.Picture(), rig.Expected()); // no frame left behind
    }
}

TEST(NavigatorTest, AClickWithoutDragZoomsInOnceAtThePoint) {
    NavigatorRig rig;
    rig.navigator->StartZoomByRect();
    const TDPoint world = rig.WorldAt({300, 250});
    rig.Press({300, 250});
    rig.Release({300, 250});
    EXPECT_NEAR(rig.Scale(), 1500, 1e-9);
    // The clicked point stays under the mouse and is not brought to the middle, unlike the middle
    // of a dragged rectangle.
    EXPECT_EQ(rig.DeviceOf(world), (TPoint{300, 250}));
    EXPECT_EQ(rig.navigator->Mode(), nmNone);
}

TEST(NavigatorTest, TheShadedZoomRectangleVeilsWhatLiesOutside) {
    NavigatorRig rig;
    rig.navigator->SetZoomRectLook(true);
    rig.navigator->StartZoomByRect();
    rig.Press({100, 100});
    // The drag is 200 by 160, already 5:4, so the hole is exactly what was dragged: 100 to 300
    // across and 100 to 260 down.
    rig.Move({300, 260});
    rig.window.Update();
    const QImage veiled = rig.Picture();
    const QImage plain = rig.Expected();
    EXPECT_EQ(veiled.pixel(200, 180), plain.pixel(200, 180)); // inside the hole
    EXPECT_NE(veiled.pixel(450, 350), plain.pixel(450, 350));
    EXPECT_NE(veiled.pixel(10, 10), plain.pixel(10, 10));
    rig.Release({300, 260});
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected());
}

TEST(NavigatorTest, RightButtonPressesAndDrags) {
    // The shift is that of the view, so it runs against the mouse: dragging 40 right and 30 down
    // gives (-40, -30). In the second case the mouse moves 4 pixels each way, which still counts
    // as a click and opens the menu.
    const struct {
        const char* name;
        bool zoomMode;
        TPoint to;
        int menus;
        TPoint shift;
        double scale;
    } cases[] = {
        {"a right click in zoom mode zooms out and opens no menu", true, {300, 250}, 0, {0, 0}, 1000 / 1.5},
        {"a right drag within the drag distance is a right click", false, {304, 246}, 1, {0, 0}, 1000},
        {"a longer right drag moves the view and opens no menu", false, {340, 280}, 0, {-40, -30}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorRig rig;
        // Created before the press, because its counter has to include any menu the click opens.
        PopupCloser closer(rig.window.PopupMenu());
        if (c.zoomMode) rig.navigator->StartZoomByRect();
        const TDPoint world = rig.WorldAt({300, 250});
        rig.Press({300, 250}, Qt::RightButton);
        rig.Move(QPoint(c.to.X, c.to.Y));
        rig.Release(QPoint(c.to.X, c.to.Y), Qt::RightButton);
        EXPECT_EQ(closer.shown, c.menus);
        EXPECT_NEAR(rig.Scale(), c.scale, 1e-9);
        // Zooming changes the scale, so there the check is that the clicked point stayed in place.
        // The other cases keep the scale, and a shift in pixels describes them fully.
        if (c.zoomMode)
            EXPECT_EQ(rig.DeviceOf(world), (TPoint{300, 250}));
        else
            EXPECT_EQ(rig.Shift(), c.shift);
        // A right click zooms out but does not end the rectangle mode, whereas a left click or
        // drag leaves it.
        EXPECT_EQ(rig.navigator->Mode(), c.zoomMode ? nmZoomRect : nmNone);
        EXPECT_EQ(rig.navigator->RightDragState(), 0);
        EXPECT_EQ(rig.window.ActiveEditor(), nullptr);
        rig.window.Update();
        EXPECT_EQ(rig.Picture(), rig.Expected());
    }
}

TEST(NavigatorTest, APressNearAnEdgeScrollsAtOnceAndOnEveryTick) {
    // A plain press scrolls 24 pixels at once and 24 more on each tick, 72 after two. With Ctrl
    // there is a single larger step and no repeat, so both columns are equal. That step is near
    // half the window, 250 or 200 pixels, and differs by direction: 240 to the right, 256 to the
    // left.
    const struct {
        const char* name;
        TPoint at;
        Qt::KeyboardModifiers modifiers;
        TPoint atOnce;
        TPoint afterTwoTicks;
    } cases[] = {
        {"left edge", {5, 200}, {}, {-24, 0}, {-72, 0}},
        {"right-bottom corner", {495, 390}, {}, {24, 24}, {72, 72}},
        {"top edge with Ctrl: half a page once", {250, 10}, Qt::ControlModifier, {0, -208}, {0, -208}},
        {"right edge with Ctrl", {490, 200}, Qt::ControlModifier, {240, 0}, {240, 0}},
        {"left edge with Ctrl", {3, 200}, Qt::ControlModifier, {-256, 0}, {-256, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorRig rig;
        std::vector<std::string> log;
        auto tool = ComPtr<TRecordingEditor>(new TRecordingEditor("tool", &log, eoNormalPass));
        rig.window.AddEditor(tool.Get());
        // Only what the tool logs from the press onward matters here.
        log.clear();
        rig.Press(QPoint(c.at.X, c.at.Y), Qt::LeftButton, c.modifiers);
        EXPECT_EQ(rig.Shift(), c.atOnce);
        for (int tick = 0; tick < 2; ++tick) {
            // The timer runs on the rig's clock, so advancing it by 100 ms and running the queue
            // makes one tick without any waiting.
            rig.clock.Advance(std::chrono::milliseconds(100));
            rig.queue.ProcessMessages();
        }
        EXPECT_EQ(rig.Shift(), c.afterTwoTicks);
        rig.Release(QPoint(c.at.X, c.at.Y));
        // Half a second would be enough for several more ticks, so an unchanged shift shows that
        // the release stopped the timer.
        rig.clock.Advance(std::chrono::milliseconds(500));
        rig.queue.ProcessMessages();
        EXPECT_EQ(rig.Shift(), c.afterTwoTicks);
        EXPECT_EQ(rig.navigator->Mode(), nmNone);
        EXPECT_EQ(rig.window.Timers().Count(), 0);
        // The press at the edge belongs to the navigator.
        EXPECT_EQ(std::count(log.begin(), log.end(), "tool:down:normal"), 0);
        rig.window.Update();
        EXPECT_EQ(rig.Picture(), rig.Expected());
    }
}

TEST(NavigatorTest, AnotherEditorsDragNearTheEdgeScrollsTheWindow) {
    for (const bool allows : {true, false}) {
        SCOPED_TRACE(allows ? "with eoAutoScroll" : "without eoAutoScroll");
        NavigatorRig rig;
        auto tool = ComPtr<TRecordingEditor>(
            new TRecordingEditor("tool", nullptr, allows ? eoNormalPass | eoAutoScroll : eoNormalPass));
        rig.window.AddEditor(tool.Get());
        // The press is in the middle, where the navigator does not claim it. The tool is then made
        // active by hand to stand for a drag in progress.
        rig.Press({250, 200});
        tool->SetActive(true);
        rig.Move({496, 200});
        EXPECT_EQ(rig.navigator->Mode(), allows ? nmAutoScroll : nmNone);
        EXPECT_EQ(rig.Shift(), (TPoint{allows ? 24 : 0, 0}));
        rig.clock.Advance(std::chrono::milliseconds(100));
        rig.queue.ProcessMessages();
        EXPECT_EQ(rig.Shift(), (TPoint{allows ? 48 : 0, 0}));
        // Leaving the edge zone ends the scrolling while the tool is still active and the button
        // still down. The tick that follows must change nothing.
        rig.Move({250, 200});
        rig.clock.Advance(std::chrono::milliseconds(100));
        rig.queue.ProcessMessages();
        EXPECT_EQ(rig.Shift(), (TPoint{allows ? 48 : 0, 0}));
        EXPECT_EQ(rig.navigator->Mode(), nmNone);
        EXPECT_EQ(rig.window.FindTimerByEditor(rig.navigator.Get()), nullptr);
        tool->SetActive(false);
        rig.Release({250, 200});
    }
}

TEST(NavigatorTest, KeysScrollAndZoom) {
    // The page keys, Home, End and Ctrl with an arrow make the same large steps as a Ctrl press at
    // an edge; a plain arrow moves 24 pixels. The grey + and - are told from the main keys by
    // KeypadModifier and zoom by the default factor 1.5.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        TPoint shift;
        double scale;
    } cases[] = {
        {"PgUp", Qt::Key_PageUp, {}, {0, -208}, 1000},
        {"PgDn", Qt::Key_PageDown, {}, {0, 192}, 1000},
        {"End", Qt::Key_End, {}, {240, 0}, 1000},
        {"Home", Qt::Key_Home, {}, {-256, 0}, 1000},
        {"Left", Qt::Key_Left, {}, {-24, 0}, 1000},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, {-256, 0}, 1000},
        {"Up", Qt::Key_Up, {}, {0, -24}, 1000},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, {0, 192}, 1000},
        {"Right", Qt::Key_Right, {}, {24, 0}, 1000},
        {"grey +", Qt::Key_Plus, Qt::KeypadModifier, {0, 0}, 1500},
        {"grey -", Qt::Key_Minus, Qt::KeypadModifier, {0, 0}, 1000 / 1.5},
        {"the main keyboard's + is not grey", Qt::Key_Plus, {}, {0, 0}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorRig rig;
        std::vector<std::string> log;
        auto earlier = ComPtr<TRecordingEditor>(new TRecordingEditor("earlier", &log, eoNormalPass));
        // The navigator is taken out and added again after the recording editor. Keys reach the
        // later editor first, so the log shows whether the navigator let a key through.
        rig.window.RemoveEditor(rig.navigator.Get());
        rig.window.AddEditor(earlier.Get());
        rig.window.AddEditor(rig.navigator.Get());
        rig.Key(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(rig.Shift(), c.shift);
        EXPECT_NEAR(rig.Scale(), c.scale, 1e-9);
        // A key the navigator takes is handled there.
        const bool taken = !(c.shift == TPoint{}) || c.scale != 1000;
        EXPECT_EQ(log.empty(), taken);
        rig.window.Update();
        EXPECT_EQ(rig.Picture(), rig.Expected());
    }
}

TEST(NavigatorTest, BackspaceGoesToThePreviousScaleThroughAHiddenMenuItem) {
    NavigatorRig rig;
    TContextItem* const item = rig.window.ContextMenu().FindByCaption("Предыдущий масштаб");
    ASSERT_NE(item, nullptr);
    // Hidden from the menu, the item still serves to carry the Backspace shortcut.
    EXPECT_EQ(item->Flags(), CI_HIDDEN);
    EXPECT_EQ(item->ShortCut(), QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(item->Tag(), 1);
    rig.window.activateWindow();
    // Qt delivers shortcuts only to the active window, so the test cannot go on before the window
    // is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.navigator->ZoomIn();
    rig.navigator->ZoomIn();
    // 1000 * 1.5 * 1.5 = 2250, with two entries recorded. Each Backspace takes one of them back:
    // first 1500, then 1000.
    EXPECT_NEAR(rig.Scale(), 2250, 1e-9);
    QTest::keyClick(&rig.window, Qt::Key_Backspace);
    // The messages are run before the scale is read, so that anything the shortcut posted has been
    // carried out.
    Application().ProcessMessages();
    EXPECT_NEAR(rig.Scale(), 1500, 1e-9);
    QTest::keyClick(&rig.window, Qt::Key_Backspace);
    Application().ProcessMessages();
    EXPECT_NEAR(rig.Scale(), 1000, 1e-9);
    EXPECT_FALSE(rig.navigator->CanZoomPrev());
    QTest::keyClick(&rig.window, Qt::Key_Backspace); // nothing left: nothing happens
    Application().ProcessMessages();
    EXPECT_NEAR(rig.Scale(), 1000, 1e-9);
}

TEST(NavigatorTest, ScrollingByHandWithASnapshotAndLive) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "snapshot");
        NavigatorRig rig;
        rig.navigator->StartScrollByHand(live);
        EXPECT_EQ(rig.navigator->Mode(), nmHandScroll);
        // A sticky hand outlasts the release of the button, so the mode is still on after the drag
        // and ends only with Esc.
        EXPECT_TRUE(rig.navigator->StickyHand());
        const QImage before = rig.Picture();
        rig.Press({200, 200});
        EXPECT_EQ(rig.window.GetCursor(), EditorCursor(live ? ecHandOpened : ecHandClosed));
        // Only the snapshot way keeps a picture of the view, from the press to the release. Live
        // scrolling moves the view itself and keeps the open hand as its cursor.
        EXPECT_EQ(rig.navigator->DragSnapshot() != nullptr, !live);
        rig.Move({230, 220});
        if (live) {
            EXPECT_EQ(rig.Shift(), (TPoint{-30, -20}));
        } else {
            EXPECT_EQ(rig.Shift(), (TPoint{0, 0})); // the view moves at the release
            const QImage dragged = rig.Picture();
            // The mouse went 30 right and 20 down, so the old picture appears moved by that much.
            // The part that is still visible is 500 - 30 = 470 by 400 - 20 = 380.
            EXPECT_EQ(dragged.copy(30, 20, 470, 380), before.copy(0, 0, 470, 380));
            const COLORREF window = ColorToRGB(rig.window.Color());
            // This pixel lies in the 30 pixel strip that the moved picture uncovers on the left,
            // which is filled with the window colour. COLORREF and QImage order their channels
            // differently, hence the conversion, and the mask drops the alpha.
            EXPECT_EQ(dragged.pixel(10, 300) & 0xFFFFFF,
                      qRgb(GetRValue(window), GetGValue(window), GetBValue(window)) & 0xFFFFFF);
        }
        rig.Release({230, 220});
        EXPECT_EQ(rig.Shift(), (TPoint{-30, -20}));
        EXPECT_EQ(rig.navigator->DragSnapshot(), nullptr);
        EXPECT_EQ(rig.window.GetCursor(), EditorCursor(ecHandOpened));
        EXPECT_EQ(rig.navigator->Mode(), nmHandScroll);
        rig.window.Update();
        EXPECT_EQ(rig.Picture(), rig.Expected());
        rig.KeyClick(Qt::Key_Escape);
        EXPECT_EQ(rig.navigator->Mode(), nmNone);
        EXPECT_FALSE(rig.navigator->StickyHand());
    }
}

TEST(NavigatorTest, ModifiersAndEdgesChooseTheModeAndTheCursor) {
    NavigatorRig rig;
    int changes = 0;
    rig.navigator->SetOnModeChange([&changes](TEditWindowNavigator&) { ++changes; });
    rig.Move({250, 200}, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(rig.navigator->Mode(), nmZoomRectKeys);
    EXPECT_EQ(rig.window.GetCursor(), EditorCursor(ecZoomIn));
    // Exactly Shift and Ctrl select the rectangle mode; with Alt added the combination no longer
    // counts.
    rig.Move({250, 200}, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(rig.navigator->Mode(), nmNone);
    EXPECT_EQ(rig.window.GetCursor(), crDefault);
    rig.Move({250, 200}, Qt::ShiftModifier | Qt::ControlModifier);
    rig.Move({252, 200});
    EXPECT_EQ(rig.navigator->Mode(), nmNone);
    // On, off with Alt, on again and off without keys make four changes.
    EXPECT_EQ(changes, 4);
    const uint8_t zones[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const TPoint points[] = {{5, 200}, {495, 200}, {250, 5}, {250, 395},
                             {5, 5},   {5, 395},   {495, 5}, {495, 395}};
    for (const uint8_t zone : zones) {
        rig.Move(QPoint(points[zone].X, points[zone].Y));
        EXPECT_EQ(rig.navigator->ScrollZone(), zone);
        // The edge cursors follow each other in zone order, so the zone number is the offset from
        // the base cursor.
        EXPECT_EQ(rig.window.GetCursor(), EditorCursorBase() + zone);
    }
    rig.Move({250, 200});
    EXPECT_EQ(rig.window.GetCursor(), crDefault);
    // Shift + Ctrl in the hand mode zooms by rectangle; their release goes back to the hand.
    rig.navigator->StartScrollByHand(true);
    EXPECT_EQ(rig.window.GetCursor(), EditorCursor(ecHandOpened));
    rig.Move({250, 200}, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(rig.navigator->Mode(), nmZoomRectKeys);
    rig.Move({250, 200});
    EXPECT_EQ(rig.navigator->Mode(), nmHandScroll);
    rig.navigator->StopScrollByHand();
    EXPECT_EQ(rig.navigator->Mode(), nmNone);
    rig.navigator->StartZoomByRect();
    // Cancelling works before any press, when there is no selector yet.
    rig.navigator->CancelMode();
    EXPECT_EQ(rig.navigator->Mode(), nmNone);
}

TEST(NavigatorTest, AFailedProjectionRebuildPutsBackProjectionOriginAndHistory) {
    NavigatorRig rig;
    rig.navigator->PushView();
    // A step of 1e-3 makes the current view differ from the recorded one. Without it the failing
    // Navigate would have no new entry to add, and the history check below would prove nothing.
    rig.navigator->Navigate({0.001, 0}, false, 1000);
    auto& projection = static_cast<TMatrixProjection&>(rig.Info().Projection());
    const TDPoint probe{0.3, -0.7};
    const TDPoint mapped = projection.Forward(probe);
    const TDPoint origin = rig.Info().GetOrigin();
    int calls = 0;
    projection.SetOnChange([&calls](TObject*) {
        // Only the first call throws. Putting the old matrix back may report a change as well, and
        // that call has to get through.
        if (++calls == 1) throw EInvalidOperation("rebuild failed");
    });
    EXPECT_EQ(test::MessageOf<EInvalidOperation>([&] {
                  rig.navigator->Navigate({5, 5}, true, 42);
              }),
              "rebuild failed");
    // The handler refers to the local counter, so it is taken off before the projection is used
    // further.
    projection.SetOnChange({});
    // The comparison is exact: the old mapping must be restored as it was, not worked out again
    // with rounding.
    EXPECT_EQ(projection.Forward(probe), mapped);
    EXPECT_EQ(rig.Info().GetOrigin(), origin);
    EXPECT_EQ(rig.navigator->History().Count(), 1);
    // The update lock must be released on the way out of the exception too, or the count would
    // stay above 0.
    EXPECT_EQ(rig.Info().UpdateCount(), 0);
    EXPECT_DOUBLE_EQ(rig.Scale(), 1000);
}

TEST(NavigatorTest, OnlyAMatrixProjectionIsNavigated) {
    NavigatorRig rig;
    ComPtr<TGroupProjection> group(new TGroupProjection());
    ComPtr<TMatrixProjection> member(new TMatrixProjection());
    group->Members().Add(member.Get());
    rig.Info().SetProjection(group.Get());
    const TDPoint origin = rig.Info().GetOrigin();
    // Although true asks for a history entry, nothing is recorded, because the group is not a
    // matrix projection even if its member is one. The scale then reads as 1.
    rig.navigator->Navigate({7, 7}, true, 99);
    EXPECT_EQ(rig.Info().GetOrigin(), origin);
    EXPECT_EQ(rig.navigator->History().Count(), 0);
    EXPECT_DOUBLE_EQ(rig.Scale(), 1);
}

TEST(NavigatorTest, AngleAndMirrorKeepTheViewWithoutAHistoryEntry) {
    NavigatorRig rig;
    // The centre is away from the world origin, so turning or mirroring about the origin instead
    // of the centre would show up as a moved view.
    rig.navigator->Navigate({3, 4}, false, 800);
    rig.navigator->SetYMirror(true);
    EXPECT_TRUE(rig.Info().Projection().IsYMirrored());
    rig.navigator->SetXAngle(std::numbers::pi / 2);
    EXPECT_NEAR(rig.Scale(), 800, 1e-9);
    ExpectNearPoint(rig.navigator->GetCenter(), {3, 4}, 1e-9);
    EXPECT_EQ(rig.navigator->History().Count(), 0);
    // A world point to the right of the centre shows below it (pi/2, mirrored).
    const TPoint centre = rig.DeviceOf({3, 4});
    const TPoint right = rig.DeviceOf({3.01, 4});
    EXPECT_EQ(right.X, centre.X);
    EXPECT_NE(right.Y, centre.Y);
}

} // namespace korvo::editing_test

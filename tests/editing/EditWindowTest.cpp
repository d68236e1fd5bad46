// The edit window: dispatch passes and the handled rule, the editor list,
// modifier keys, the wheel, XOR overlays around painting and scrolling,
// buffered painting, resizing, timers, the context menu, context pages and
// the cursor registry.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <map>
#include <memory>
#include <set>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "editing/EditingTestRig.h"
#include "editing/RasterMapEditors.h"
#include "editing/ShapeEditors.h"
#include "platform/RegisteredMessages.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {

namespace {

// The log may be null when a test does not look at events. Otherwise the editor writes through the
// pointer, so the vector has to outlive the calls. The returned ComPtr is the test's own
// reference, apart from the one a window holds.
ComPtr<TRecordingEditor> Recorder(const std::string& name, std::vector<std::string>* log,
                                  TEditorOptions options = eoNormalPass) {
    return ComPtr<TRecordingEditor>(new TRecordingEditor(name, log, options));
}

} // namespace

TEST(EditWindowTest, CursorNumbersWhenNothingRegistersFirst) {
    // Cursor numbers are handed out in the order the units start, so the exact numbers below
    // depend on this order of calls.
    InitCursorsUnit();
    InitZeEditorsUnit();
    // A second start-up changes nothing.
    InitCursorsUnit();
    InitZeEditorsUnit();
    EXPECT_EQ(CR_CROSS_PLUS, 500);
    EXPECT_EQ(CR_HAND, 502);
    EXPECT_EQ(FIND_OBJECT, 522);
    // The editor cursors begin right after FIND_OBJECT, at 522 + 1. The last one checked is 544,
    // which leaves 545 as the next free number.
    EXPECT_EQ(EditorCursorBase(), 523);
    EXPECT_EQ(EditorCursor(ecMove), 534);
    EXPECT_EQ(EditorCursor(ecAnchorCross), 544);
    // The shape editor's and the raster map editor's units start later: their
    // ten and eight cursors follow, in the order they ran.
    const int raster = RasterCursorBase() == 0 ? 0 : 8;
    // A base of 0 means that the unit has not started in this program, and it then adds nothing to
    // the counter.
    const int shape = SE_SELECT_VERTEX == 0 ? 0 : 10;
    EXPECT_EQ(CursorCounter(), 545 + raster + shape);
    if (raster != 0) {
        // If the shape editor's unit ran first it took 545 to 554, and the raster cursors start at
        // 555.
        EXPECT_EQ(RasterCursorBase(), shape != 0 && SE_SELECT_VERTEX < RasterCursorBase() ? 555 : 545);
    }
    if (shape != 0) {
        // The other way round, the raster cursors took 545 to 552 and the shape editor's start at
        // 553.
        EXPECT_EQ(SE_SELECT_VERTEX, raster != 0 && RasterCursorBase() < SE_SELECT_VERTEX ? 553 : 545);
        EXPECT_EQ(SE_MOVE_LINEPATH_VERTEX, SE_SELECT_VERTEX + 9);
    }
    EXPECT_EQ(ScreenCursor(CR_HAND).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(ScreenCursor(crHandPoint).shape(), Qt::PointingHandCursor);
    // The cross is drawn from a bitmap, unlike the hand and the forbidden sign, which map to Qt's
    // own shapes.
    EXPECT_EQ(ScreenCursor(crCross).shape(), Qt::BitmapCursor);
    EXPECT_EQ(ScreenCursor(EditorCursor(ecZoomIn)).shape(), Qt::BitmapCursor);
    EXPECT_EQ(ScreenCursor(EditorCursor(ecZoomIn)).hotSpot(), QPoint(12, 12));
    EXPECT_EQ(ScreenCursor(crNo).shape(), Qt::ForbiddenCursor);
    // A number nobody registered falls back to the arrow.
    EXPECT_EQ(ScreenCursor(4000).shape(), Qt::ArrowCursor);
    // Registering the same message name again gives the same number, so the two can be compared.
    EXPECT_EQ(WM_UPDATECONTEXT(), RegisterWindowMessage("wm_updatecontext"));
    QCursor missing;
    // A missing resource is reported by the return value, not by an exception.
    EXPECT_FALSE(LoadCursorResource("NO_SUCH_CURSOR", missing));
}

// ---- Dispatch

struct DispatchCase {
    const char* name;
    struct Editor {
        const char* name;
        // The passes the editor takes part in, combined as flags. 0 means none, and such an editor
        // hears events only while it is active.
        TEditorOptions options;
        TEditorDispatchState handlesIn; // edsIdle: never
        bool active;
    };
    std::vector<Editor> editors; // in the order they are added
    // The expected calls in order, each as name:event:pass.
    std::vector<std::string> log;
    // Whether the window's own mouse-down handler runs after the editors, which it does only if
    // none of them handled the event.
    bool windowEvent;
};

TEST(EditWindowTest, EventsRunThroughThePassesAndStopWhereHandled) {
    // Within a pass the editor added last is called first, so b comes before a. A handled event
    // ends the normal pass at once, but the pre-pass always runs to its end. An active editor
    // replaces the passes after the pre-pass, and hears the event even if the pre-pass handled it.
    const DispatchCase cases[] = {
        {"unhandled: every pass, then the window",
         {{"a", eoPrePass, edsIdle, false},
          {"b", eoFirstPass, edsIdle, false},
          {"c", eoNormalPass, edsIdle, false},
          {"d", eoLastPass, edsIdle, false}},
         {"a:down:pre", "b:down:first", "c:down:normal", "d:down:last"},
         true},
        {"pre-pass handled: the other pre-pass editors, nothing later",
         {{"a", eoPrePass, edsPrePass, false},
          {"b", eoPrePass, edsIdle, false},
          {"c", eoNormalPass, edsIdle, false}},
         {"b:down:pre", "a:down:pre"},
         false},
        {"normal pass handled: earlier editors and the last pass miss it",
         {{"a", eoNormalPass, edsIdle, false},
          {"b", eoNormalPass, edsNormalPass, false},
          {"c", eoLastPass, edsIdle, false}},
         {"b:down:normal"},
         false},
        {"an editor in two passes hears both",
         {{"a", eoFirstPass | eoLastPass, edsIdle, false}, {"b", eoNormalPass, edsIdle, false}},
         {"a:down:first", "b:down:normal", "a:down:last"},
         true},
        {"the active editor alone after the pre-pass",
         {{"a", eoPrePass, edsIdle, false},
          {"b", eoLastPass, edsIdle, true},
          {"c", eoNormalPass, edsIdle, false}},
         {"a:down:pre", "b:down:active"},
         true},
        {"the active editor even after a handled pre-pass",
         {{"a", eoPrePass, edsPrePass, false}, {"b", 0, edsIdle, true}},
         {"a:down:pre", "b:down:active"},
         false},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditWindowRig rig(false);
        std::vector<std::string> log;
        for (const auto& entry : c.editors) {
            auto editor = Recorder(entry.name, &log, entry.options);
            // The editor lives on in the window after this turn of the loop, so the reaction
            // captures a copy and not a reference to the entry.
            const TEditorDispatchState handlesIn = entry.handlesIn;
            editor->react = [handlesIn](TRecordingEditor& self, const std::string&) {
                // The state is not edsIdle while an event is dispatched, so an entry with edsIdle
                // never handles anything.
                if (self.Window()->DispatchState() == handlesIn) self.SetHandled();
            };
            rig.window.AddEditor(editor.Get());
            // The active editor is the window's choice, so the editor is made active only once it
            // is in the window.
            if (entry.active) editor->SetActive(true);
        }
        int windowEvents = 0;
        rig.window.SetOnMouseDown(
            [&](TEditWindow&, TMouseButton, TShiftState, const TPoint&) { ++windowEvents; });
        // Only the press is compared, not what adding and activating the editors may have logged.
        log.clear();
        rig.Press({100, 100});
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(windowEvents, c.windowEvent ? 1 : 0);
        // Both must be back at rest after the event, or the next one would start as already
        // handled.
        EXPECT_EQ(rig.window.DispatchState(), edsIdle);
        EXPECT_FALSE(rig.window.Handled());
        rig.window.SetActiveEditor(nullptr);
        // The release follows the checks, so its own log entries do not disturb them.
        rig.Release({100, 100});
    }
}

TEST(EditWindowTest, KeysReachTheEditorsButNeverTheWindow) {
    EditWindowRig rig(false);
    std::vector<std::string> log;
    // Two passes, so each unhandled key is logged twice.
    auto a = Recorder("a", &log, eoFirstPass | eoNormalPass);
    rig.window.AddEditor(a.Get());
    int windowEvents = 0;
    rig.window.SetOnMouseUp([&](TEditWindow&, TMouseButton, TShiftState, const TPoint&) { ++windowEvents; });
    rig.Key(QEvent::KeyPress, Qt::Key_A);
    rig.Key(QEvent::KeyRelease, Qt::Key_A);
    // Plus on the keypad has its own virtual key code, 107, and does not arrive as the character.
    rig.Key(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"a:key65:first", "a:key65:normal", "a:keyup65:first",
                                             "a:keyup65:normal", "a:key107:first", "a:key107:normal"}));
    EXPECT_EQ(windowEvents, 0);
}

TEST(EditWindowTest, EscapeCancelsInTheNormalPassAndForTheActiveEditor) {
    struct TCancelling : TRecordingEditor {
        using TRecordingEditor::TRecordingEditor;
        int cancels = 0;
        // Counts the call and returns true each time, which tells the dispatcher that something
        // was cancelled and the key is handled.
        bool Cancel() override { return ++cancels > 0; }
    };
    EditWindowRig rig(false);
    std::vector<std::string> log;
    ComPtr<TCancelling> first(new TCancelling("a", &log, eoNormalPass));
    ComPtr<TCancelling> second(new TCancelling("b", &log, eoFirstPass | eoNormalPass));
    rig.window.AddEditor(first.Get());
    rig.window.AddEditor(second.Get());
    // A click is a press and a release. Cancelling handles only the press, so the release still
    // reaches both editors.
    rig.KeyClick(Qt::Key_Escape);
    // b's first pass does not cancel; its normal pass does and is handled, so a never hears it.
    EXPECT_EQ(log, (std::vector<std::string>{"b:key27:first", "b:key27:normal", "b:keyup27:first",
                                             "b:keyup27:normal", "a:keyup27:normal"}));
    EXPECT_EQ(second->cancels, 1);
    EXPECT_EQ(first->cancels, 0);
    // The active editor gets Escape outside the normal pass, and it must cancel there too.
    first->SetActive(true);
    rig.KeyClick(Qt::Key_Escape);
    EXPECT_EQ(first->cancels, 1);
}

TEST(EditWindowTest, AnEditorRemovedDuringTheWalkIsSkipped) {
    EditWindowRig rig(false);
    std::vector<std::string> log;
    auto a = Recorder("a", &log), b = Recorder("b", &log), c = Recorder("c", &log);
    rig.window.AddEditor(a.Get());
    rig.window.AddEditor(b.Get());
    rig.window.AddEditor(c.Get());
    // c was added last and hears the press first. It takes b out while the walk is still going, so
    // b must be passed over and a must still be reached.
    c->react = [&](TRecordingEditor&, const std::string& event) {
        if (event == "down") DetachEditor(b.Get());
    };
    log.clear();
    rig.Press({100, 100});
    EXPECT_EQ(log, (std::vector<std::string>{"c:down:normal", "a:down:normal"}));
    // Detaching also clears the editor's link to its window.
    EXPECT_EQ(b->Window(), nullptr);
    EXPECT_EQ(rig.window.Editors().Count(), 2);
    rig.Release({100, 100});
}

TEST(EditWindowTest, AddingTwiceChangesNothingAndAnotherWindowsEditorMoves) {
    EditWindowRig rig(false);
    // The second window shares the rig's queue.
    TEditWindow other(nullptr, &rig.queue);
    std::vector<std::string> heard;
    const auto listener = [&heard](const char* who) {
        return std::make_unique<TEditWindowNotifyClient>(
            false, [&heard, who](TEditWindow&, TEditWindowEvent event, TEditor*) {
                // The event is logged as its number: 0 for added, 1 for removing, 2 for removed.
                heard.push_back(std::string(who) + std::to_string(int(event)));
            });
    };
    const auto here = listener("here"), there = listener("there");
    AddEditWindowNotifyClient(rig.window.NotifyList(), here.get());
    AddEditWindowNotifyClient(other.NotifyList(), there.get());
    auto a = Recorder("a", nullptr);
    EXPECT_EQ(rig.window.AddEditor(a.Get()), a.Get());
    // The second call returns the same editor, adds no entry to the list and sends no
    // notification.
    EXPECT_EQ(rig.window.AddEditor(a.Get()), a.Get());
    EXPECT_EQ(rig.window.Editors().Count(), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"here0"}));
    // Adding to another window first takes the editor out of its old one. The old window's
    // removing and removed come before the new window's added, so the editor is never in two
    // lists.
    other.AddEditor(a.Get());
    EXPECT_EQ(a->Window(), &other);
    EXPECT_EQ(rig.window.Editors().Count(), 0);
    EXPECT_EQ(other.Editors().Count(), 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"here0", "here1", "here2", "there0"}));
    EXPECT_EQ(a->notifications, (std::vector<TEditWindowEvent>{ewnAdded, ewnRemoving, ewnRemoved, ewnAdded}));
    // The windows held one reference each in turn; the test holds the other.
    other.RemoveEditor(a.Get());
    EXPECT_EQ(a->Window(), nullptr);
    rig.window.RemoveEditor(a.Get()); // not in the list: ignored
    rig.window.RemoveEditor(nullptr);
}

TEST(EditWindowTest, RemovingEditorsOfAClassTakesExactlyThatClass) {
    // Adds nothing but a type of its own. An exact class match leaves it in the window although it
    // derives from the class being removed.
    struct TOther : TRecordingEditor {
        using TRecordingEditor::TRecordingEditor;
    };
    EditWindowRig rig(false);
    auto a = Recorder("a", nullptr), b = Recorder("b", nullptr);
    ComPtr<TOther> c(new TOther("c", nullptr, eoNormalPass));
    rig.window.AddEditor(a.Get());
    rig.window.AddEditor(c.Get());
    // The editor that stays sits between two that go, so the removal has to cope with a list that
    // shrinks as it is walked.
    rig.window.AddEditor(b.Get());
    rig.window.RemoveEditorsOfClass<TRecordingEditor>();
    ASSERT_EQ(rig.window.Editors().Count(), 1);
    EXPECT_EQ(rig.window.Editors().First(), c.Get());
}

TEST(EditWindowTest, ModifierKeysAloneGiveOneSimulatedMovePerChange) {
    EditWindowRig rig(false);
    std::vector<std::string> log;
    auto a = Recorder("a", &log, eoFirstPass);
    rig.window.AddEditor(a.Get());
    rig.Move({120, 130});
    // The move above only sets the cursor point. Its entry is dropped so that just the simulated
    // moves are compared.
    a->moveShifts.clear();
    rig.Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    rig.Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier); // auto-repeat
    rig.Key(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    rig.Key(QEvent::KeyRelease, Qt::Key_Control, Qt::ShiftModifier);
    rig.Key(QEvent::KeyRelease, Qt::Key_Shift, {});
    rig.Key(QEvent::KeyRelease, Qt::Key_Shift, {}); // nothing changed
    // Six key events give four moves: the repeated press and the second release leave the modifier
    // state as it was and send nothing.
    EXPECT_EQ(a->moveShifts, (std::vector<TShiftState>{ssShift, ssShift | ssCtrl, ssShift, 0}));
    // log.front() is evaluated only if the check fails, and then the log is not empty.
    EXPECT_TRUE(log.empty()) << log.front(); // no key events for the modifiers
    // A simulated move repeats the last cursor point and does not change it.
    EXPECT_EQ(rig.window.GetCursorPoint(), (TPoint{120, 130}));
}

TEST(EditWindowTest, DispatchStateAndHandledComeBackWhenAHandlerRaises) {
    EditWindowRig rig(false);
    std::vector<std::string> log;
    auto thrower = Recorder("t", &log, eoLastPass);
    auto outer = Recorder("o", &log, eoNormalPass);
    // The thrower sits in the last pass, so the nested move has gone through the earlier passes
    // before the exception leaves it.
    rig.window.AddEditor(thrower.Get());
    rig.window.AddEditor(outer.Get());
    thrower->react = [](TRecordingEditor&, const std::string& event) {
        if (event == "move") throw EInvalidOperation("boom");
    };
    thrower->logMoves = true;
    std::string caught;
    outer->react = [&](TRecordingEditor& self, const std::string& event) {
        // The nested move can reach this editor as well. Without this return it would start
        // another move from within the move.
        if (event != "down") return;
        // Handled is set before the nested event, so the check below can tell a restored value
        // from the false of a new event.
        self.SetHandled();
        try {
            self.Window()->SimulateMouseMove();
        } catch (const Exception& e) {
            caught = e.Message();
        }
        // The exception has left the nested dispatch halfway. The outer event must find its own
        // pass and handled flag again, or its walk would go on from the wrong state.
        EXPECT_EQ(self.Window()->DispatchState(), edsNormalPass);
        EXPECT_TRUE(self.Window()->Handled());
    };
    log.clear();
    rig.Press({100, 100});
    EXPECT_EQ(caught, "boom");
    // The outer event ends normally too, as the exception was caught inside the handler.
    EXPECT_EQ(rig.window.DispatchState(), edsIdle);
    rig.Release({100, 100});
}

// ---- Wheel

TEST(EditWindowTest, WheelDeltasBecomeNotchesThatZoomOrScroll) {
    struct WheelCase {
        const char* name;
        // The user option: true lets the plain wheel zoom and Ctrl scroll, false swaps the two.
        bool wheelZooms;
        std::vector<int> deltas;
        Qt::KeyboardModifiers modifiers;
        int height;
        int zooms;
        // How far the picture is expected to move, in device pixels.
        TPoint scroll;
        // The part of the deltas that did not fill a notch and waits for the next event.
        int remainder;
    };
    // A notch is 120. Deltas add up until they reach it, and a change of direction drops what was
    // collected: 40 + 40, then -40 - 40 leaves -80. A delta of -150 is one notch with -30 left
    // over. The scroll steps fit a quarter of the side rounded up to a multiple of 16: for 500 px,
    // -125 becomes -112 and 125 becomes 128; for 400 px, -100 becomes -96.
    const WheelCase cases[] = {
        {"three small deltas make one notch on the third", true, {40, 40, 40}, {}, 400, 1, {0, 0}, 0},
        {"two small deltas make none yet", true, {40, 40}, {}, 400, 0, {0, 0}, 80},
        {"a reversed delta restarts the count", true, {40, 40, -40, -40}, {}, 400, 0, {0, 0}, -80},
        {"several notches zoom once", true, {360}, {}, 400, 1, {0, 0}, 0},
        {"Ctrl: a forward notch on 500 px", true, {120}, Qt::ControlModifier, 500, 0, {0, -112}, 0},
        {"Ctrl: a backward notch on 500 px", true, {-120}, Qt::ControlModifier, 500, 0, {0, 128}, 0},
        {"Ctrl: a forward notch on 400 px", true, {120}, Qt::ControlModifier, 400, 0, {0, -96}, 0},
        {"Shift + Ctrl: sideways on 500 px",
         true,
         {120},
         Qt::ControlModifier | Qt::ShiftModifier,
         400,
         0,
         {-112, 0},
         0},
        {"Shift + Ctrl backward", true, {-120}, Qt::ControlModifier | Qt::ShiftModifier, 400, 0, {128, 0}, 0},
        {"option off: the plain wheel scrolls", false, {120}, {}, 400, 0, {0, -96}, 0},
        {"option off: Ctrl zooms", false, {-150}, Qt::ControlModifier, 400, 1, {0, 0}, -30},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditWindowRig rig(false);
        rig.window.resize(500, c.height);
        // The resize has to be delivered before the origin is read.
        QCoreApplication::processEvents();
        // The starting point is taken again after the resize, so that Shift shows the wheel's
        // effect alone.
        rig.origin0 = rig.Info().GetOrigin();
        ComPtr<TEditWindowNavigator> navigator(new TEditWindowNavigator());
        int zooms = 0;
        // Called once for each zoom, however many notches the event held: 360 is three notches and
        // one call.
        navigator->SetOnNavigate(
            [&zooms](TEditWindowNavigator&, const Geomet::TDPoint&, double) { ++zooms; });
        rig.window.AddEditor(navigator.Get());
        SetMouseWheelAsZoomScale(c.wheelZooms);
        for (const int delta : c.deltas)
            rig.Wheel({250, 150}, delta, c.modifiers);
        // The option is not tied to a window and would stay set for the tests that follow, so it
        // is put back right after the wheel events.
        SetMouseWheelAsZoomScale(true);
        EXPECT_EQ(zooms, c.zooms);
        EXPECT_EQ(rig.Shift(), c.scroll);
        EXPECT_EQ(rig.window.WheelRemainder(), c.remainder);
    }
}

// ---- Overlays and painting

TEST(EditWindowTest, AnOverlayHiddenAndShownRestoresTheImageBitForBit) {
    EditWindowRig rig;
    auto a = Recorder("a", nullptr);
    a->overlay = {100, 80, 300, 260};
    rig.window.AddEditor(a.Get());
    // The picture without any overlay, to which hiding must return exactly.
    const QImage plain = rig.Picture();
    EXPECT_EQ(plain, rig.Expected());
    // Draws the overlay at once, with no paint message in between.
    a->PaintNow();
    const QImage drawn = rig.Picture();
    EXPECT_NE(drawn, plain);
    EXPECT_EQ(drawn, rig.Expected({a.Get()}));

    // The overlay is drawn with XOR, so drawing it a second time erases it and leaves the pixels
    // beneath as they were.
    rig.window.HideOverlays();
    EXPECT_EQ(rig.Picture(), plain);
    EXPECT_FALSE(rig.window.OverlaysVisible());
    a->PaintNow(); // hidden: draws nothing
    EXPECT_EQ(rig.Picture(), plain);
    // Hiding counts. This is the second level, so the first ShowOverlays only brings the count
    // from 2 to 1 and draws nothing.
    rig.window.HideOverlays();
    rig.window.ShowOverlays();
    EXPECT_EQ(rig.Picture(), plain); // nested: still hidden
    rig.window.ShowOverlays();
    EXPECT_EQ(rig.Picture(), drawn);
    // A show without a matching hide is an error of the caller. It asserts, and the count must
    // stay at 0 and not go below.
    EXPECT_EQ(test::AssertionOf([&] { rig.window.ShowOverlays(); }), "Assertion failure");
    EXPECT_EQ(rig.window.OverlayHideCount(), 0);
    EXPECT_EQ(test::AssertionOf([&] { rig.window.EndUpdate(); }), "Assertion failure");
}

TEST(EditWindowTest, OverlaysAreErasedAndDrawnAgainAroundPaintingAndScrolling) {
    EditWindowRig rig;
    auto a = Recorder("a", nullptr);
    a->overlay = {100, 80, 300, 260};
    rig.window.AddEditor(a.Get());
    a->PaintNow();
    // A repaint of a part under the overlay.
    rig.window.InvalidateDeviceRect({90, 70, 200, 150});
    // The overlay has to be erased before the part is painted and drawn again afterwards. If it
    // stayed, the fresh part would lack it, and the next XOR would leave its traces there.
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected({a.Get()}));
    // The picture moves, the overlay stays where it is.
    int views = 0;
    rig.window.SetOnViewChange([&views](TEditWindow&) { ++views; });
    // Scrolling copies pixels that are already on the image. With the overlay still drawn, its
    // lines would be carried along with the picture.
    rig.window.ScrollBy(37, -21);
    EXPECT_EQ(rig.Shift(), (TPoint{37, -21}));
    EXPECT_EQ(views, 1);
    EXPECT_EQ(a->notifications, (std::vector<TEditWindowEvent>{ewnAdded, ewnViewChanged}));
    // Paints the strips that the scroll uncovered.
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected({a.Get()}));
    // The window is 500 px wide, so nothing of the old picture can be kept and all of it has to be
    // painted.
    rig.window.ScrollBy(-600, 0); // further than the window is wide
    rig.window.Update();
    EXPECT_EQ(rig.Picture(), rig.Expected({a.Get()}));
    // Painting and scrolling must leave no update open.
    EXPECT_EQ(rig.window.UpdateCount(), 0);
}

TEST(EditWindowTest, InvalidPartsArePaintedFromTheQueueAndTheScreenOnlyCopiesTheImage) {
    EditWindowRig rig;
    {
        // The braces end the canvas's life before the image is looked at.
        TWindowCanvas canvas = rig.window.GetWindowDC();
        // Black shows which pixels are painted again later: whatever stays black was not touched.
        canvas->Brush() = {TBrushStyle::bsSolid, clBlack};
        canvas->FillRect({50, 50, 450, 200});
    }
    // The window's own canvas draws on the same image (made when it was 1 x 1).
    rig.window.Canvas().Brush() = {TBrushStyle::bsSolid, clBlack};
    rig.window.Canvas().FillRect({50, 200, 450, 350});
    const QImage smeared = rig.Picture();
    rig.window.repaint(); // a Qt paint event paints nothing into the image
    EXPECT_EQ(rig.Picture(), smeared);
    // A paper rectangle is repainted grown by a pixel on each side.
    const TDeviceInfo& info = rig.Info();
    Geomet::TDRect paper = info.DeviceRectToPaperRect({100, 100, 200, 150});
    // This only marks the part and posts a message, so the image stays the same until the queue
    // runs.
    rig.window.InvalidatePaperRect(paper);
    EXPECT_EQ(rig.Picture(), smeared);
    EXPECT_EQ(rig.queue.ProcessMessages(), 1);
    const QImage painted = rig.Picture();
    const QImage expected = rig.Expected();
    // 100 to 200 by 100 to 150, grown by one on each side, starts at 99 and measures 102 by 52.
    EXPECT_EQ(painted.copy(99, 99, 102, 52), expected.copy(99, 99, 102, 52));
    // Points just past the grown rectangle on its four sides, and one in the lower black area.
    // They must still be black, so no more was painted than was asked for.
    for (const QPoint outside :
         {QPoint(97, 120), QPoint(150, 97), QPoint(202, 120), QPoint(150, 152), QPoint(120, 300)})
        EXPECT_EQ(painted.pixel(outside) & 0xFFFFFF, 0u) << outside.x() << ", " << outside.y();
    // Asking twice before the paint posts once.
    rig.window.InvalidateDeviceRect({0, 0, 10, 10});
    rig.window.InvalidateDeviceRect({600, 600, 700, 700}); // outside: nothing
    rig.window.Invalidate();
    // Three requests, one message. Invalidate covers the whole window, so the black areas are gone
    // as well.
    EXPECT_EQ(rig.queue.ProcessMessages(), 1);
    EXPECT_EQ(rig.Picture(), rig.Expected());
}

TEST(EditWindowTest, BufferedPaintKeepsItsBufferUntilTurnedOff) {
    EditWindowRig rig;
    // The buffer is made by the first paint that needs it, not by turning the option on.
    EXPECT_EQ(rig.window.PaintBuffer(), nullptr);
    rig.window.SetBufferedPaint(true);
    rig.window.Invalidate();
    rig.window.Update();
    ASSERT_NE(rig.window.PaintBuffer(), nullptr);
    EXPECT_EQ(rig.window.PaintBuffer()->Width(), 500);
    EXPECT_EQ(rig.Picture(), rig.Expected());
    // Kept to see that a smaller paint uses the same buffer again. The pointer is good only until
    // buffering is turned off.
    TBitmap* const buffer = rig.window.PaintBuffer();
    rig.window.InvalidateDeviceRect({0, 0, 50, 50});
    rig.window.Update();
    EXPECT_EQ(rig.window.PaintBuffer(), buffer);
    // Turning the option off frees the buffer at once, without waiting for a paint.
    rig.window.SetBufferedPaint(false);
    EXPECT_EQ(rig.window.PaintBuffer(), nullptr);
    rig.window.SetBufferedPaint(true);
    EXPECT_EQ(rig.window.PaintBuffer(), nullptr);
    // The scroll uncovers a strip, and painting it makes the buffer anew.
    rig.window.ScrollBy(5, 5);
    rig.window.Update();
    EXPECT_NE(rig.window.PaintBuffer(), nullptr);
    EXPECT_EQ(rig.Picture(), rig.Expected());
}

TEST(EditWindowTest, APaintBufferThatCannotBeMadeLeavesPaintingToTheWindow) {
    class TNoBufferWindow : public TEditWindow {
    public:
        using TEditWindow::TEditWindow;
        int attempts = 0;

    protected:
        // Stands in for a bitmap that does not fit into memory, and counts how often the window
        // tries.
        TCountedBitmap CreatePaintBuffer(int, int) override {
            ++attempts;
            throw EOutOfMemory("Out of memory for a bitmap");
        }
    };
    TManualClock clock;
    TMessageQueue queue(clock.AsClock());
    TNoBufferWindow window(nullptr, &queue);
    window.resize(60, 40);
    window.SetBufferedPaint(true);
    window.SetOnPaint([](TDeviceInfo&, TCanvas& canvas) {
        canvas.Brush() = {TBrushStyle::bsSolid, RGB(10, 20, 30)};
        // Only the left half is filled, so the right half shows what the window itself puts there.
        canvas.FillRect({0, 0, 30, 40});
    });
    window.Invalidate();
    window.Update();
    // One attempt for the paint. The error does not leave Update, and the painting goes straight
    // to the window's image.
    EXPECT_EQ(window.attempts, 1);
    EXPECT_EQ(window.PaintBuffer(), nullptr);
    const QImage picture = window.BackingImage();
    EXPECT_EQ(picture.pixel(10, 10) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);
    // A COLORREF keeps red in its lowest byte and Qt's colour in its third, so the parts are taken
    // out one by one. The mask drops the alpha byte.
    const COLORREF background = ColorToRGB(clWindow);
    EXPECT_EQ(picture.pixel(50, 10) & 0xFFFFFF,
              qRgb(GetRValue(background), GetGValue(background), GetBValue(background)) & 0xFFFFFF);
}

TEST(EditWindowTest, AResizeKeepsThePaperOriginAndRepaintsEverything) {
    EditWindowRig rig;
    // Moves away from the starting origin, so a resize that reset the view would be noticed.
    rig.window.ScrollBy(30, 40);
    rig.window.Update();
    const Geomet::TDPoint origin = rig.Info().GetOrigin();
    // The left-bottom pixel of the 400 px high picture. After the resize to 200 px the same paper
    // must be found at row 199.
    const QRgb corner = rig.Picture().pixel(0, 399);
    int views = 0;
    rig.window.SetOnViewChange([&views](TEditWindow&) { ++views; });
    rig.window.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.Info().GetOrigin(), origin);
    EXPECT_EQ(rig.Info().DeviceRect(), (TRect{0, 0, 300, 200}));
    // A resize may report the change more than once; it must not report none.
    EXPECT_GE(views, 1);
    rig.window.Update();
    EXPECT_EQ(rig.window.BackingImage().size(), QSize(300, 200));
    // Everything was painted again, the paper at the left-bottom corner where it was.
    EXPECT_EQ(rig.Picture(), rig.Expected());
    EXPECT_EQ(rig.Picture().pixel(0, 199), corner);
}

// ---- Timers

TEST(EditWindowTest, EditorTimersTickOnTheWindowsQueue) {
    EditWindowRig rig(false);
    auto a = Recorder("a", nullptr), b = Recorder("b", nullptr);
    rig.window.AddEditor(a.Get());
    rig.window.AddEditor(b.Get());
    // Intervals are milliseconds on the rig's manual clock, so nothing ticks until the test moves
    // the clock and runs the queue.
    a->SetTimerInterval(100);
    b->SetTimerInterval(250);
    ASSERT_EQ(rig.window.Timers().Count(), 2);
    EXPECT_EQ(rig.window.FindTimerByEditor(a.Get())->Interval(), 100);
    // The timer's own number has to lead back to the editor it belongs to.
    const uintptr_t timerOfB = rig.window.FindTimerByEditor(b.Get())->Timer();
    EXPECT_EQ(rig.window.FindTimerByTimer(timerOfB)->Editor(), b.Get());
    rig.clock.Advance(std::chrono::milliseconds(100));
    rig.queue.ProcessMessages();
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 0);
    // The clock stands at 250: a was due a second time at 200, and b for the first time now.
    rig.clock.Advance(std::chrono::milliseconds(150));
    rig.queue.ProcessMessages();
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 1);
    // An interval of 0 stops the timer and removes its entry.
    a->SetTimerInterval(0);
    EXPECT_EQ(rig.window.FindTimerByEditor(a.Get()), nullptr);
    // Removing an editor stops its timer; in a window again it can start anew.
    rig.window.RemoveEditor(b.Get());
    EXPECT_EQ(rig.window.Timers().Count(), 0);
    // The interval is cleared with the timer, so an editor that is added again has to set it
    // again.
    EXPECT_EQ(b->TimerInterval(), 0);
    rig.clock.Advance(std::chrono::milliseconds(1000));
    rig.queue.ProcessMessages();
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 1);
    rig.window.AddEditor(b.Get());
    b->SetTimerInterval(250);
    rig.clock.Advance(std::chrono::milliseconds(250));
    rig.queue.ProcessMessages();
    EXPECT_EQ(b->ticks, 2);
}

// ---- Context menu and status

TEST(EditWindowTest, TheContextMenuIsRebuiltOnAddAndOnceAfterRemovals) {
    EditWindowRig rig(false);
    auto keeper = Recorder("keeper", nullptr);
    rig.window.AddEditor(keeper.Get());
    // Adding an editor fills the menu at once, the new editor's own part included.
    EXPECT_EQ(keeper->fills, 1);
    std::vector<ComPtr<TRecordingEditor>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(Recorder("x", nullptr));
        rig.window.AddEditor(others.back().Get());
    }
    // One fill for its own adding and one for each of the five others.
    EXPECT_EQ(keeper->fills, 6);
    // Removals only mark the menu and post a message. Five of them wait for the same rebuild, so
    // the count goes from 6 to 7 and not to 11.
    for (const auto& other : others)
        rig.window.RemoveEditor(other.Get());
    EXPECT_TRUE(rig.window.ContextUpdatePending());
    EXPECT_EQ(keeper->fills, 6);
    EXPECT_EQ(rig.queue.ProcessMessages(), 1);
    EXPECT_EQ(keeper->fills, 7);
    EXPECT_FALSE(rig.window.ContextUpdatePending());
    // An explicit request is carried out at once and does not go through the queue.
    keeper->UpdateContextMenu();
    EXPECT_EQ(keeper->fills, 8);
}

TEST(EditWindowTest, ARightDragUsedByAToolOpensNoMenuAndTheNextRightClickDoes) {
    EditWindowRig rig(false);
    auto tool = Recorder("tool", nullptr);
    // The tool claims the right button on the press, before the release that would open the menu.
    tool->react = [](TRecordingEditor& self, const std::string& event) {
        if (event == "down") self.Window()->SuppressContextMenu();
    };
    rig.window.AddEditor(tool.Get());
    // The menu gets an item so that there is something to open, and Rebuild brings it into the
    // popup.
    rig.window.ContextMenu().AddItem("Пункт", QKeySequence(), {});
    rig.window.ContextMenu().Rebuild();
    PopupCloser closer(rig.window.PopupMenu());
    rig.Press({200, 200}, Qt::RightButton);
    rig.Move({260, 240});
    rig.Release({260, 240}, Qt::RightButton);
    EXPECT_EQ(closer.shown, 0);
    // The suppression held for one press and release. With the reaction gone, the next click opens
    // the menu again without any reset.
    tool->react = nullptr;
    rig.Press({210, 190}, Qt::RightButton);
    rig.Release({210, 190}, Qt::RightButton);
    EXPECT_EQ(closer.shown, 1);
    EXPECT_EQ(rig.window.ContextPoint(), (TPoint{210, 190}));
}

TEST(EditWindowTest, AKeyboardMenuRequestOpensTheMenuAtTheCursor) {
    EditWindowRig rig(false);
    auto tool = Recorder("tool", nullptr);
    rig.window.AddEditor(tool.Get());
    rig.window.ContextMenu().AddItem("Пункт", QKeySequence(), {});
    rig.window.ContextMenu().Rebuild();
    PopupCloser closer(rig.window.PopupMenu());
    // The menu key brings no position with it, so the last place of the cursor is used.
    rig.Move({77, 66});
    rig.KeyClick(Qt::Key_Menu);
    EXPECT_EQ(closer.shown, 1);
    EXPECT_EQ(rig.window.ContextPoint(), (TPoint{77, 66}));
}

TEST(EditWindowTest, StatusTextsComeFromTheEditorsAndLeaveWithThem) {
    EditWindowRig rig(false);
    std::vector<std::string> shown;
    auto a = Recorder("a", nullptr);
    a->ShowStatus("nowhere"); // outside a window: nothing
    rig.window.AddEditor(a.Get());
    a->ShowStatus("without a handler");
    // With no handler the text is not shown anywhere, so the editor is not remembered as its
    // source.
    EXPECT_EQ(rig.window.StatusEditor(), nullptr);
    rig.window.SetOnShowStatus([&shown](TEditWindow&, const std::string& text) { shown.push_back(text); });
    a->ShowStatus("Готово");
    EXPECT_EQ(rig.window.StatusEditor(), a.Get());
    // The editor whose text is showing takes it along: the handler gets an empty text, and the
    // window forgets the editor.
    rig.window.RemoveEditor(a.Get());
    EXPECT_EQ(shown, (std::vector<std::string>{"Готово", ""}));
    EXPECT_EQ(rig.window.StatusEditor(), nullptr);
}

TEST(EditWindowTest, AnEditorOutsideAWindowRefusesWhatNeedsOne) {
    auto a = Recorder("a", nullptr);
    // The three getters below report the same text as GetValidOwner, so the caller learns that the
    // window is missing.
    const std::string expected = "Внутренняя ошибка: Не задано окно редактирования (TEditor.GetValidOwner)";
    EXPECT_EQ(test::MessageOf<EInternal>([&] { a->GetValidOwner(); }), expected);
    EXPECT_EQ(test::MessageOf<EInternal>([&] { a->GetCanvas(); }), expected);
    EXPECT_EQ(test::MessageOf<EInternal>([&] { a->GetDeviceInfo(); }), expected);
    EXPECT_EQ(test::MessageOf<EInternal>([&] { a->GetWindowDC(); }), expected);
    // Outside a window an editor counts as handled. The calls that follow do nothing there and
    // raise nothing.
    EXPECT_TRUE(a->IsHandled());
    a->SetHandled();
    a->UpdateContextMenu();
    a->PaintNow();
    a->SetTimerInterval(50);
    EXPECT_FALSE(a->IsActive());
    DetachEditor(a.Get());
    // Null is accepted, so callers need not check first.
    DetachEditor(nullptr);
}

// ---- Context pages

TEST(EditWindowTest, ContextPagesComeFromTheHost) {
    EditWindowRig rig(false);
    // Without a handler there is no host to ask, and the answer is null.
    EXPECT_EQ(rig.window.RequestContextPage("Координаты"), nullptr);
    TContextPage page;
    std::vector<std::string> asked;
    TContextPage* released = nullptr;
    rig.window.SetOnRequestContextPage([&](const std::string& name) {
        asked.push_back(name);
        // The page belongs to the test. The window only passes the pointer on, and releasing hands
        // the same one back.
        return &page;
    });
    rig.window.SetOnReleaseContextPage([&](TContextPage* p) { released = p; });
    EXPECT_EQ(rig.window.RequestContextPage("Измерения"), &page);
    rig.window.ReleaseContextPage(&page);
    EXPECT_EQ(asked, (std::vector<std::string>{"Измерения"}));
    EXPECT_EQ(released, &page);
}

TEST(EditWindowTest, AContextPageHearsKeysAndTheControlsMadeInIt) {
    TContextPage page;
    int created = 0;
    std::vector<uint16_t> keys;
    page.SetOnChildCreated([&created](TContextPage&) { ++created; });
    page.SetOnPageKey([&keys](TContextPage&, uint16_t& key, TShiftState) {
        keys.push_back(key);
        // The key comes by reference, and setting it to 0 keeps it from the control.
        if (key == VK_RETURN) key = 0;
    });
    auto* edit = new QLineEdit(page.Content());
    EXPECT_EQ(created, 0); // posted, not called at once
    Application().ProcessMessages();
    EXPECT_EQ(created, 1);
    QTest::keyClick(edit, Qt::Key_X);
    QTest::keyClick(edit, Qt::Key_Return);
    // The page hears each key as a virtual key code, so the letter is 'X' here though the line
    // edit gets "x".
    EXPECT_EQ(keys, (std::vector<uint16_t>{'X', VK_RETURN}));
    EXPECT_EQ(edit->text(), "x");
    // Moving a control onto the page counts as making one there.
    QWidget holder;
    auto* moved = new QLineEdit(&holder);
    // The new parent also takes over ownership, so holder no longer deletes the control.
    moved->setParent(page.Content());
    Application().ProcessMessages();
    EXPECT_EQ(created, 2);
}

TEST(EditWindowTest, SelectNextControlStepsThroughTheTabOrderAndWraps) {
    QWidget form;
    auto* first = new QLineEdit(&form);
    auto* skipped = new QLineEdit(&form);
    auto* last = new QLineEdit(&form);
    // A control that takes focus by click only is no tab stop, yet it can still be focused.
    skipped->setFocusPolicy(Qt::ClickFocus);
    form.show();
    form.activateWindow();
    // Focus is given only in an active window, so the checks would fail before it is one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    first->setFocus();
    // The third argument is the direction, forward when true. The fourth limits the search to tab
    // stops, which is why skipped is passed over.
    SelectNextControl(&form, first, true, true);
    EXPECT_TRUE(last->hasFocus());
    SelectNextControl(&form, last, true, true);
    EXPECT_TRUE(first->hasFocus());
    // Backwards from the first control wraps to the last.
    SelectNextControl(&form, first, false, true);
    EXPECT_TRUE(last->hasFocus());
    // With the limit off, the control between the two is next in line.
    SelectNextControl(&form, first, true, false);
    EXPECT_TRUE(skipped->hasFocus());
}

} // namespace korvo::editing_test

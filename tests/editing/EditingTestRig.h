// The edit-window tests' rig: a shown 500 x 400 edit window on a message queue
// with a manual clock, a picture anchored to the view (16-pixel cells that
// follow every scroll, so an image after scrolling can be compared with one
// computed from scratch), recording editors, and mouse, wheel and key events
// sent to the window as Qt would deliver them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "editing/ZeEditors.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"

namespace korvo::editing_test {

inline const char* StateName(TEditorDispatchState state) {
    static const char* const names[] = {"idle", "pre", "active", "first", "normal", "last"};
    return names[state];
}

// Logs "<name>:<event>:<dispatch state>" for every event it gets (moves only
// when asked), then runs its reaction.
class TRecordingEditor : public TEditor {
public:
    using TReaction = std::function<void(TRecordingEditor& self, const std::string& event)>;

    TRecordingEditor(std::string name, std::vector<std::string>* log, TEditorOptions options)
        : name(std::move(name)), log(log) {
        SetOptions(options);
    }

    std::string name;
    std::vector<std::string>* log;
    TReaction react;
    bool logMoves = false;
    std::vector<TShiftState> moveShifts;
    int fills = 0;
    int ticks = 0;
    std::vector<TEditWindowEvent> notifications;
    // A white XOR frame over this device rectangle when set.
    TRect overlay{};

    void MouseDown(TMouseButton, TShiftState, const TPoint&) override { Note("down"); }
    void MouseMove(TShiftState shift, const TPoint&) override {
        moveShifts.push_back(shift);
        if (logMoves) Note("move");
    }
    void MouseUp(TMouseButton, TShiftState, const TPoint&) override { Note("up"); }
    void KeyDown(uint16_t key, TShiftState shift) override {
        Note("key" + std::to_string(key));
        TEditor::KeyDown(key, shift);
    }
    void KeyUp(uint16_t key, TShiftState) override { Note("keyup" + std::to_string(key)); }
    void TimerTick() override { ++ticks; }
    void FillContextMenu(TContextMenu&) override { ++fills; }
    void WindowNotify(TEditWindowEvent event) override { notifications.push_back(event); }
    void DrawOverlay(TCanvas& canvas) override {
        if (overlay == TRect{}) return;
        canvas.Pen() = {TPenStyle::psSolid, clWhite, 1, TPenMode::pmXor};
        canvas.Brush().Style = TBrushStyle::bsClear;
        canvas.Rectangle(overlay);
    }

private:
    void Note(const std::string& event) {
        if (log) log->push_back(name + ":" + event + ":" + StateName(Window()->DispatchState()));
        if (react) react(*this, event);
    }
};

inline int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline TColor CellColor(int cx, int cy) {
    static const TColor colors[] = {RGB(250, 250, 210), RGB(200, 220, 240), RGB(120, 60, 30),
                                    RGB(30, 140, 90)};
    return colors[((cx & 1) + 2 * (cy & 1)) & 3];
}

// A shown 500 x 400 window on its own queue and clock.
struct EditWindowRig {
    TManualClock clock;
    TMessageQueue queue{clock.AsClock()};
    TEditWindow window{nullptr, &queue};
    Geomet::TDPoint origin0;
    Qt::MouseButtons held;

    explicit EditWindowRig(bool paintCells = true) {
        InitCursorsUnit();
        InitZeEditorsUnit();
        window.resize(500, 400);
        // No modifier key is held when the test starts.
        Key(QEvent::KeyRelease, Qt::Key_Shift);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        NoteCursorPos(window.mapToGlobal(QPoint(250, 200)));
        origin0 = window.DeviceInfo().GetOrigin();
        if (paintCells)
            window.SetOnPaint([this](TDeviceInfo& info, TCanvas& canvas) { PaintCells(info, canvas); });
        window.Invalidate();
        window.Update();
        queue.ProcessMessages();
    }

    TDeviceInfo& Info() { return window.DeviceInfo(); }

    // The view's offset in pixels since the rig was made (positive: moved
    // right and down); the paper origin stays at the left-bottom corner.
    TPoint Shift() {
        const Geomet::TDPoint origin = Info().GetOrigin();
        return {int(std::lround((origin.X - origin0.X) * Info().ScaleX())),
                int(std::lround((origin.Y - origin0.Y) * Info().ScaleY()))};
    }

    // The cell's corner in device pixels: cells are anchored to the paper.
    TPoint CellCorner(int cx, int cy) {
        const TPoint s = Shift();
        return {cx * 16 - s.X, cy * 16 - s.Y + Info().DeviceRect().Bottom};
    }

    void PaintCells(TDeviceInfo& info, TCanvas& canvas) {
        const TPoint zero = CellCorner(0, 0);
        const TRect clip = info.ClipRect();
        for (int cy = FloorDiv(clip.Top - zero.Y, 16); cy * 16 + zero.Y < clip.Bottom; ++cy)
            for (int cx = FloorDiv(clip.Left - zero.X, 16); cx * 16 + zero.X < clip.Right; ++cx) {
                canvas.Brush() = {TBrushStyle::bsSolid, CellColor(cx, cy)};
                const TPoint corner = CellCorner(cx, cy);
                canvas.FillRect({corner.X, corner.Y, corner.X + 16, corner.Y + 16});
            }
    }

    // The cells as the current view shows them, with the editors' overlays.
    QImage Expected(const std::vector<TEditor*>& overlays = {}) {
        const TPoint zero = CellCorner(0, 0);
        QImage image(window.width(), window.height(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const TColor c = CellColor(FloorDiv(x - zero.X, 16), FloorDiv(y - zero.Y, 16));
                image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        const HDC dc = CreateImageDC(image);
        {
            TCanvas canvas(dc);
            for (TEditor* editor : overlays)
                editor->DrawOverlay(canvas);
        }
        DeleteDC(dc);
        return image;
    }

    QImage Picture() { return window.BackingImage().convertToFormat(QImage::Format_RGB32); }

    // ---- Input as Qt delivers it to the window
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint p, Qt::KeyboardModifiers modifiers = {}) {
        if (type == QEvent::MouseButtonPress) held |= button;
        if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(button);
        QMouseEvent event(type, p, window.mapToGlobal(p), button, held, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    }
    void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
        Mouse(QEvent::MouseButtonPress, button, p, modifiers);
    }
    void Move(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
        Mouse(QEvent::MouseMove, Qt::NoButton, p, modifiers);
    }
    void Release(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
        Mouse(QEvent::MouseButtonRelease, button, p, modifiers);
    }
    void Wheel(QPoint p, int delta, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent event(p, window.mapToGlobal(p), QPoint(), QPoint(0, delta), held, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &event);
    }
    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    }
    void KeyClick(int key, Qt::KeyboardModifiers modifiers = {}) {
        Key(QEvent::KeyPress, key, modifiers);
        Key(QEvent::KeyRelease, key, modifiers);
    }
};

// Counts the popups of a menu, closing each as soon as it shows.
class PopupCloser final : public QObject {
public:
    explicit PopupCloser(QMenu* menu) : menu_(menu) { menu_->installEventFilter(this); }
    ~PopupCloser() override { menu_->removeEventFilter(this); }
    int shown = 0;
    QPoint at;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shown;
            at = menu_->pos();
            QTimer::singleShot(0, menu_, [menu = menu_] { menu->close(); });
        }
        return false;
    }

private:
    QMenu* menu_;
};

} // namespace korvo::editing_test

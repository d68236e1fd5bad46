// The edit window: the editor chain and its dispatch, the backing image with
// painting, overlays and scrolling, the wheel, timers, the context menu and
// the device information that follows the window's size.
#include "editing/ZeEditors.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <cstdlib>
#include <exception>
#include <utility>

#include "base/LogFiles.h"
#include "baseui/MenuUtils.h"
#include "platform/AppExceptions.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// The modifier keys as the last shift-state change reported them.
TShiftState lastShiftState = 0;

// The hidden window's message that paints what became invalid.
constexpr uint32_t kPaintMessage = 0x000F;

// Runs an input or paint handler at the Qt boundary: an exception goes to the
// application's handler (Qt cannot carry it), or to the error log.
template <class F> void RunGuarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        if (!CallAppExceptionHook(error)) LogError(error.what());
    }
}

// The windowless platforms have no pointer to capture.
bool PlatformHasPointer() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// QRect counts its last column and row as inside, TRect does not: {0, 0, 10, 5} becomes the points
// (0, 0) to (9, 4), still 10 by 5.
QRect ToQRect(const TRect& r) {
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

TRect ToTRect(const QRect& r) {
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// A device-context region made of the region's rectangles; the caller deletes it.
HRGN RegionToGdi(const QRegion& region) {
    // Starts from an empty region for CombineRgn to add to; an empty QRegion therefore gives a
    // region that clips everything away.
    const HRGN result = CreateRectRgn(0, 0, 0, 0);
    for (const QRect& r : region) {
        const HRGN part = CreateRectRgnIndirect(ToTRect(r));
        CombineRgn(result, result, part, RGN_OR);
        DeleteObject(part);
    }
    return result;
}

// A device context on an image, deleted with the object.
class TImageDC {
public:
    explicit TImageDC(QImage& image) : dc_(CreateImageDC(image)) {}
    ~TImageDC() { DeleteDC(dc_); }
    // Copying is barred because two objects would delete the same device context.
    TImageDC(const TImageDC&) = delete;
    TImageDC& operator=(const TImageDC&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

void FillCanvas(TCanvas& canvas, TColor color, const TRect& rect) {
    canvas.Brush() = {TBrushStyle::bsSolid, color};
    canvas.FillRect(rect);
}

} // namespace

// What the window keeps apart from its plain state: the message target of
// its timers and deferred update, the device information, the editor,
// timer and client lists, the menus, and the picture with its invalid region.
struct TEditWindow::TSurface {
    // Members are initialised in the order they are declared, so image must stay before dc, and dc
    // before canvas. Destruction runs the other way, which removes the device context before the
    // picture it draws on.
    TSurface(TMessageQueue& queue, TMessageHandler handler, TDeviceInfoChangeEvent onDeviceChange)
        : hidden(queue, std::move(handler)), deviceClient(std::move(onDeviceChange)),
          image(1, 1, QImage::Format_RGB32), dc(image), canvas(dc.Handle()) {}

    TMessageWindow hidden;
    TEditWindowNotifyList notifyList;
    QMenu* popupMenu = nullptr;
    std::unique_ptr<TContextMenu> contextMenu;
    TRefObjectList editors{false};
    TDeviceInfo deviceInfo;
    TDeviceInfoNotifyClient deviceClient;
    TRefObjectList timers{true};
    // The window's picture; its address never changes, so device contexts
    // made on it stay valid when it is reallocated.
    QImage image;
    TImageDC dc;
    TCanvas canvas;
    // Device pixels that Update still has to paint. Invalidations add to it, ScrollBy moves it
    // along with the picture, and Update takes it over whole.
    QRegion invalid;
    // Made by the first buffered paint and kept for later ones; a resize or
    // SetBufferedPaint(false) drops it.
    TCountedBitmap paintBuffer;
};

struct TEditWindow::TEditorEvent {
    TEditorEventKind Kind;
    // The number of the bit in an editor's Options that lets it take part in this pass, not the
    // bit's value.
    uint8_t Pass = 0;
    TMouseButton Button = mbLeft;
    TShiftState Shift = 0;
    TPoint Point;
    uint16_t Key = 0;
};

TEditWindow::TEditWindow(QWidget* parent, TMessageQueue* queue) : QWidget(parent) {
    TMessageQueue* const target = queue ? queue : TMessageQueue::Current();
    // Painting and timers, as well as deferred context updates, all arrive as messages, so a
    // window without a queue would never show anything.
    if (!target) throw EInvalidOperation("An edit window needs a message queue on its thread");
    surface_ = std::make_unique<TSurface>(
        *target,
        [this](uint32_t msg, WPARAM wParam, LPARAM lParam) { return HiddenWindowProc(msg, wParam, lParam); },
        [this](TDeviceInfo&, uint8_t) { DeviceChanged(); });
    surface_->popupMenu = new QMenu(this);
    surface_->contextMenu = std::make_unique<TContextMenu>();
    surface_->contextMenu->SetRootItem(surface_->popupMenu);
    // A one-pixel device stands in until ProcessResize supplies the real size. The client is added
    // only afterwards, so this call does not reach DeviceChanged.
    surface_->deviceInfo.SetDevice(TPoint{96, 96}, TRect{0, 0, 1, 1});
    surface_->deviceInfo.NotifyList().AddClient(&surface_->deviceClient);
    // The popup menu's shortcuts work while the window has the focus.
    addAction(surface_->popupMenu->menuAction());
    // paintEvent covers the exposed area with the backing image, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a pressed button must arrive too, since editors set the cursor from them.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Right-button events come here; the window opens its menu itself.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

TEditWindow::~TEditWindow() {
    // Set first, because RemoveEditor checks it and then neither clears the status text nor posts
    // a context update for a window that is going away.
    destroying_ = true;
    RunGuarded([this] {
        // Takes the first editor anew each round, since notification handlers may remove others
        // meanwhile. This runs while surface_ is still whole, as RemoveEditor uses its lists and
        // timers.
        while (surface_->editors.Count() > 0)
            RemoveEditor(static_cast<TEditor*>(surface_->editors.First()));
    });
    surface_->timers.Clear();
    surface_->paintBuffer.reset();
    surface_->deviceClient.DetachAll();
    // The context menu goes before the QMenu that it was given as its root item.
    surface_->contextMenu.reset();
    removeAction(surface_->popupMenu->menuAction());
    // Deleting a child widget takes it off its parent's list, so QWidget's destructor does not
    // delete it again.
    delete surface_->popupMenu;
    surface_.reset();
}

TDeviceInfo& TEditWindow::DeviceInfo() const {
    return surface_->deviceInfo;
}

const TRefObjectList& TEditWindow::Editors() const {
    return surface_->editors;
}

const TRefObjectList& TEditWindow::Timers() const {
    return surface_->timers;
}

TEditWindowNotifyList& TEditWindow::NotifyList() const {
    return surface_->notifyList;
}

TContextMenu& TEditWindow::ContextMenu() const {
    return *surface_->contextMenu;
}

QMenu* TEditWindow::PopupMenu() const {
    return surface_->popupMenu;
}

TBitmap* TEditWindow::PaintBuffer() const {
    return surface_->paintBuffer.get();
}

const QImage& TEditWindow::BackingImage() const {
    return surface_->image;
}

TCanvas& TEditWindow::Canvas() const {
    return surface_->canvas;
}

void TEditWindow::SetColor(TColor color) {
    color_ = color;
    Invalidate();
}

void TEditWindow::SetBufferedPaint(bool value) {
    bufferedPaint_ = value;
    // Unbuffered painting has no use for the bitmap; GetPaintCanvas makes a new one if buffering
    // is turned on again.
    if (!value) FreeCountedBitmap(surface_->paintBuffer);
}

// ---- Editors

TEditor* TEditWindow::AddEditor(TEditor* editor) {
    if (!editor) return nullptr;
    // Leaving the previous window may drop the last other reference to the editor, so it is held
    // until this window's list has it.
    const ComPtr<TEditor> pinned(editor);
    // Adding an editor twice to the same window changes nothing and sends no notifications.
    if (editor->window_ == this) return editor;
    // An editor belongs to at most one window at a time, and window_ records which one.
    if (editor->window_) editor->window_->RemoveEditor(editor);
    editor->window_ = this;
    surface_->editors.Add(editor);
    surface_->notifyList.Notify(*this, ewnAdded, editor);
    editor->WindowNotify(ewnAdded);
    // Done at once, so the context menu has the new editor's items and the simulated move lets it
    // set the cursor without waiting for the mouse.
    UpdateContext(false);
    // The navigator added last receives the wheel's zoom steps. Removing it leaves navigator_
    // null; an earlier navigator still in the list does not take over.
    if (auto* navigator = dynamic_cast<TEditWindowNavigator*>(editor)) navigator_ = navigator;
    if (isVisible()) setFocus(Qt::OtherFocusReason);
    return editor;
}

void TEditWindow::RemoveEditor(TEditor* editor) {
    // An editor that is not in this window's list is ignored, so a second removal does nothing.
    if (!editor || surface_->editors.IndexOf(editor) < 0) return;
    // The list may hold the last reference, and the editor is still used after it has left the
    // list.
    const ComPtr<TEditor> pinned(editor);
    // Also gives back the mouse if this window had grabbed it for the editor.
    if (activeEditor_ == editor) SetActiveEditor(nullptr);
    if (navigator_ == editor) navigator_ = nullptr;
    // Listeners hear ewnRemoving while the editor is still in the list with its window set, and
    // ewnRemoved after both are gone. Clients of notifyList are told before the editor itself.
    surface_->notifyList.Notify(*this, ewnRemoving, editor);
    editor->WindowNotify(ewnRemoving);
    if (statusEditor_ == editor) {
        if (!destroying_) ShowStatus(nullptr, std::string());
        // ShowStatus leaves statusEditor_ alone when no status handler is set, so it is cleared
        // here in any case.
        statusEditor_ = nullptr;
    }
    // The editor's interval goes back to 0, so a later window starts its timer again.
    SetEditorTimer(editor, 0);
    editor->timerInterval_ = 0;
    surface_->editors.Remove(editor);
    editor->window_ = nullptr;
    surface_->notifyList.Notify(*this, ewnRemoved, editor);
    editor->WindowNotify(ewnRemoved);
    // Deferred, so removing several editors in a row rebuilds the menu once, when the posted
    // message arrives.
    if (!destroying_) UpdateContext(true);
}

void TEditWindow::RemoveEditorsOfClass(const std::type_info& type) {
    for (int i = surface_->editors.Count() - 1; i >= 0; --i) {
        // One removal can take further editors with it through the handlers. If the list shrinks
        // from 5 to 2 at index 4, indices 3 and 2 are skipped and the walk goes on at 1.
        if (i >= surface_->editors.Count()) continue;
        auto* editor = static_cast<TEditor*>(surface_->editors.Get(i));
        // Compares the exact class, so editors of a derived class stay.
        if (typeid(*editor) == type) RemoveEditor(editor);
    }
}

// The routine may add or remove editors while the walk runs. Those added meanwhile are not
// visited, and setting the second argument to false ends the walk early.
void TEditWindow::ForEachEditor(const TEditorRoutine& routine, bool backwards) {
    // The snapshot holds a reference on each editor for the walk.
    TRefObjectList snapshot(false);
    for (int i = 0; i < surface_->editors.Count(); ++i)
        snapshot.Add(surface_->editors.Get(i));
    const int count = snapshot.Count();
    for (int n = 0; n < count; ++n) {
        // Backwards starts with the editor added last: with three editors, n = 0 gives index 2.
        auto* editor = static_cast<TEditor*>(snapshot.Get(backwards ? count - 1 - n : n));
        // An editor that a previous call removed is still in the snapshot but must not be called
        // for this window any more.
        if (editor->Window() != this) continue;
        bool continueWalk = true;
        routine(editor, continueWalk);
        if (!continueWalk) break;
    }
}

void TEditWindow::SetActiveEditor(TEditor* editor) {
    if (editor == activeEditor_) return;
    if (editor) {
        // The grab keeps moves and the release coming here when a drag leaves the window.
        if (isVisible() && PlatformHasPointer()) grabMouse();
    } else if (QWidget::mouseGrabber() == this) {
        // Released only if this window is the grabber, so another widget's grab is left alone.
        releaseMouse();
    }
    activeEditor_ = editor;
}

// ---- Dispatch

void TEditWindow::Dispatch(TEditorEvent& event) {
    // Restored also when a handler raises, so a dispatch started from inside
    // a handler leaves the outer one intact.
    struct TRestore {
        TEditWindow& window;
        TEditorDispatchState state;
        bool handled;
        ~TRestore() { window.dispatchState_ = state, window.handled_ = handled; }
    } const restore{*this, dispatchState_, handled_};
    // Each dispatch starts unhandled, even one begun inside a handler; the outer value is put back
    // by restore.
    handled_ = false;
    DispatchEditorEvent(event, edsPrePass, 0);
    if (activeEditor_) {
        // The active editor gets the event even if the pre-pass has marked it handled, and it
        // replaces the first, normal and last passes for all the others.
        dispatchState_ = edsActiveEditor;
        // The handler may take the editor out of the window, as TPageRectSelector::MouseUp does,
        // so a reference is held during the call.
        const ComPtr<TEditor> active(activeEditor_);
        Deliver(*active, event);
    } else {
        // The last argument is a bit number: passes 1, 2 and 4 go to editors whose Options contain
        // 2, 4 and 16.
        DispatchEditorEvent(event, edsFirstPass, 1);
        DispatchEditorEvent(event, edsNormalPass, 2);
        DispatchEditorEvent(event, edsLastPass, 4);
    }
    // The window's own mouse events fire only when no editor has handled the input. Keys have no
    // such event, so fire stays null for them.
    if (handled_) return;
    const TEditWindowMouseEvent* const fire = event.Kind == ekMouseDown   ? &onMouseDown_
                                              : event.Kind == ekMouseUp   ? &onMouseUp_
                                              : event.Kind == ekMouseMove ? &onMouseMove_
                                                                          : nullptr;
    if (fire && *fire) (*fire)(*this, event.Button, event.Shift, event.Point);
}

void TEditWindow::Deliver(TEditor& editor, const TEditorEvent& event) {
    switch (event.Kind) {
    case ekMouseDown:
        editor.MouseDown(event.Button, event.Shift, event.Point);
        break;
    case ekMouseUp:
        editor.MouseUp(event.Button, event.Shift, event.Point);
        break;
    case ekMouseMove:
        editor.MouseMove(event.Shift, event.Point);
        break;
    case ekKeyDown:
        editor.KeyDown(event.Key, event.Shift);
        break;
    case ekKeyUp:
        editor.KeyUp(event.Key, event.Shift);
        break;
    }
}

void TEditWindow::DispatchEditorEvent(TEditorEvent& event, TEditorDispatchState state, uint8_t pass) {
    // Set before the test below, so dispatchState_ moves on to this pass even when an earlier one
    // has handled the event and no editor is called.
    dispatchState_ = state;
    event.Pass = pass;
    if (handled_) return;
    ForEachEditor(
        [&](TEditor* editor, bool& continueWalk) {
            if (editor->Options() & (1u << pass)) Deliver(*editor, event);
            // The pre-pass reaches its editors whether or not one of them handles the event; the
            // later passes stop at the first that does. The walk runs backwards, so the editor
            // painted last is asked first.
            continueWalk = state == edsPrePass || !handled_;
        },
        true);
}

void TEditWindow::DispatchMouseEvent(uint8_t kind, TMouseButton button, TShiftState shift, int x, int y) {
    TEditorEvent event{TEditorEventKind(kind)};
    event.Button = button;
    event.Shift = shift;
    event.Point = {x, y};
    Dispatch(event);
}

void TEditWindow::DispatchKeyEvent(uint8_t kind, uint16_t key, TShiftState shift) {
    TEditorEvent event{TEditorEventKind(kind)};
    event.Key = key;
    event.Shift = shift;
    Dispatch(event);
}

void TEditWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The focus moves before the dispatch, so handlers already find the window focused.
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    DispatchMouseEvent(ekMouseDown, button, shift, x, y);
}

void TEditWindow::MouseMove(TShiftState shift, int x, int y) {
    // An editor's MouseMove takes no button; mbLeft merely fills the field, which is passed on to
    // onMouseMove_.
    DispatchMouseEvent(ekMouseMove, mbLeft, shift, x, y);
}

void TEditWindow::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    DispatchMouseEvent(ekMouseUp, button, shift, x, y);
}

void TEditWindow::KeyDown(uint16_t key, TShiftState shift) {
    DispatchKeyEvent(ekKeyDown, key, shift);
}

void TEditWindow::KeyUp(uint16_t key, TShiftState shift) {
    DispatchKeyEvent(ekKeyUp, key, shift);
}

void TEditWindow::ShiftStateChanged() {
    const TShiftState shift = GetAsyncShiftState();
    // A held modifier repeats its key event, and repeats with the same state end here. The
    // remembered state is shared by all edit windows.
    if (shift == lastShiftState) return;
    lastShiftState = shift;
    const TPoint point = GetCursorPoint();
    // A changed modifier is presented as a mouse move at the same spot, so editors can adapt their
    // cursor or drag at once.
    MouseMove(shift, point.X, point.Y);
}

void TEditWindow::SimulateMouseMove() {
    if (!isVisible()) return;
    const TPoint point = GetCursorPoint();
    MouseMove(GetAsyncShiftState(), point.X, point.Y);
}

// ---- Qt input

void TEditWindow::mousePressEvent(QMouseEvent* event) {
    const TMouseInput input = ReadMouseEvent(*event);
    if (input.KnownButton)
        RunGuarded([&] { MouseDown(input.Button, input.Shift, input.Point.X, input.Point.Y); });
}

void TEditWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    const TMouseInput input = ReadMouseEvent(*event);
    // Qt sends a double click in place of the second press, so it is passed on as a press with
    // ssDouble added.
    const TShiftState shift = input.Shift | ssDouble;
    if (input.KnownButton) RunGuarded([&] { MouseDown(input.Button, shift, input.Point.X, input.Point.Y); });
}

void TEditWindow::mouseMoveEvent(QMouseEvent* event) {
    const TMouseInput input = ReadMouseEvent(*event);
    RunGuarded([&] { MouseMove(input.Shift, input.Point.X, input.Point.Y); });
}

void TEditWindow::mouseReleaseEvent(QMouseEvent* event) {
    const TMouseInput input = ReadMouseEvent(*event);
    if (!input.KnownButton) return;
    RunGuarded([&] { MouseUp(input.Button, input.Shift, input.Point.X, input.Point.Y); });
    // The default handling of a right-button release asks for the context menu.
    if (input.Button == mbRight) {
        const QPoint screen = event->globalPosition().toPoint();
        // The menu comes after MouseUp, so skipContextMenu_ set while the release is handled still
        // suppresses it.
        RunGuarded([&] { ContextMenuRequest({screen.x(), screen.y()}); });
    }
}

void TEditWindow::wheelEvent(QWheelEvent* event) {
    // Modifiers and position are noted first, because ZoomByWheel later asks GetCursorPoint where
    // to zoom.
    NoteInputModifiers(*event);
    NoteCursorPos(event->globalPosition().toPoint());
    event->accept();
    const QPoint angle = event->angleDelta();
    // A wheel event with no vertical part is treated as if its horizontal part were vertical; only
    // Shift makes the window scroll sideways.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0) return;
    // Small deltas of fine wheels add up as long as the direction stays the same; turning back
    // drops what was collected.
    if (wheelRemainder_ != 0 && (wheelRemainder_ > 0) == (delta > 0))
        wheelRemainder_ += delta;
    else
        wheelRemainder_ = delta;
    if (std::abs(wheelRemainder_) < 120) return;
    // Truncating division keeps the remainder's sign.
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ %= 120;
    const TShiftState shift = ModifiersToShiftState(event->modifiers());
    const bool withCtrl = (shift & ssCtrl) != 0;
    RunGuarded([&] {
        // Ctrl swaps the two actions: with the setting on, the plain wheel zooms and Ctrl scrolls;
        // with it off, the reverse.
        if (MouseWheelAsZoomScale() != withCtrl)
            ZoomByWheel(notches);
        else
            ScrollByWheel(notches, shift);
    });
}

void TEditWindow::ZoomByWheel(int notches) {
    if (!navigator_) return;
    // Zooming can run handlers that remove the navigator, so it is kept alive for the call.
    const ComPtr<TEditor> pinned(navigator_);
    const Geomet::TDPoint point = DeviceInfo().DeviceToPaper(GetCursorPoint());
    // Only the sign counts here: an event of several notches still makes a single zoom step.
    if (notches > 0)
        navigator_->ZoomInAt(point);
    else
        navigator_->ZoomOutAt(point);
}

// Scrolls a quarter of the window per notch in multiples of 16 pixels. At height 500, one notch up
// gives 125, cut to 112, so dy = -112; one notch down gives -125, which becomes -128, so dy = 128.
void TEditWindow::ScrollByWheel(int notches, TShiftState shift) {
    // The low four bits are cleared before the sign is turned.
    if (shift & ssShift)
        ScrollBy(-(((notches * width()) / 4) & ~15), 0);
    else
        ScrollBy(0, -(((notches * height()) / 4) & ~15));
}

void TEditWindow::keyPressEvent(QKeyEvent* event) {
    NoteInputModifiers(*event);
    // Accepted whatever the editors do with it, so Qt does not offer the key to the parent widget.
    event->accept();
    const uint16_t key = KeyEventToVirtualKey(*event);
    const TShiftState shift = GetAsyncShiftState();
    RunGuarded([&] {
        // Modifier keys reach editors as a mouse move with a new shift state, never as KeyDown.
        if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) {
            ShiftStateChanged();
            return;
        }
        // A key without a virtual code gives 0 and is not passed to editors.
        if (key != 0) KeyDown(key, shift);
        // The keyboard's own context-menu requests.
        if (key == VK_APPS || (key == VK_F10 && (shift & kModifierKeys) == ssShift))
            ContextMenuRequest({-1, -1});
    });
}

void TEditWindow::keyReleaseEvent(QKeyEvent* event) {
    NoteInputModifiers(*event);
    event->accept();
    const uint16_t key = KeyEventToVirtualKey(*event);
    const TShiftState shift = GetAsyncShiftState();
    RunGuarded([&] {
        if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU)
            ShiftStateChanged();
        else if (key != 0)
            KeyUp(key, shift);
    });
}

TPoint TEditWindow::GetCursorPoint() const {
    return ToTPoint(mapFromGlobal(LastCursorPos()));
}

void TEditWindow::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    setCursor(ScreenCursor(cursor));
}

// ---- Timers and the hidden window

void TEditWindow::SetEditorTimer(TEditor* editor, int32_t milliseconds) {
    // An editor has at most one timer: a non-zero interval changes it or creates it, and 0 removes
    // it. New timers get a fresh number from lastTimer_, so a tick still queued for a removed
    // timer does not match a later one.
    TTimerInfo* const info = FindTimerByEditor(editor);
    if (milliseconds != 0) {
        if (info)
            info->SetInterval(milliseconds);
        else
            surface_->timers.Add(new TTimerInfo(editor, surface_->hidden, ++lastTimer_, milliseconds));
    } else if (info) {
        surface_->timers.Remove(info);
    }
}

TTimerInfo* TEditWindow::FindTimerByEditor(const TEditor* editor) const {
    for (int i = 0; i < surface_->timers.Count(); ++i)
        if (auto* info = static_cast<TTimerInfo*>(surface_->timers.Get(i)); info->Editor() == editor)
            return info;
    return nullptr;
}

TTimerInfo* TEditWindow::FindTimerByTimer(uintptr_t timer) const {
    for (int i = 0; i < surface_->timers.Count(); ++i)
        if (auto* info = static_cast<TTimerInfo*>(surface_->timers.Get(i)); info->Timer() == timer)
            return info;
    return nullptr;
}

void TEditWindow::TimerTick(uintptr_t timer) {
    const TTimerInfo* const info = FindTimerByTimer(timer);
    // A tick may still arrive after its timer was removed; it then finds no entry and is dropped.
    if (!info) return;
    // The tick handler may remove its own editor, which would otherwise be destroyed during its
    // call.
    const ComPtr<TEditor> editor(info->Editor());
    editor->TimerTick();
}

LRESULT TEditWindow::HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM) {
    if (msg == WM_TIMER) {
        TimerTick(wParam);
    } else if (msg == kPaintMessage) {
        // Cleared before painting, so anything that becomes invalid during Update posts a new
        // message instead of being forgotten.
        paintPending_ = false;
        Update();
    } else if (msg == WM_UPDATECONTEXT()) {
        // Cleared first for the same reason: a deferred request made during the rebuild must be
        // able to post again.
        contextUpdatePending_ = false;
        UpdateContext(false);
    }
    return 0;
}

// ---- Context

void TEditWindow::ShowStatus(const TObject* sender, const std::string& text) {
    if (!onShowStatus_) return;
    onShowStatus_(*this, text);
    // Remembered so that RemoveEditor can clear the text when the editor that showed it leaves.
    // Without a handler nothing is shown and nothing is remembered.
    statusEditor_ = sender;
}

TContextPage* TEditWindow::RequestContextPage(const std::string& pageName) {
    // Null when the host has set no handler, so the calling tool must be ready to work without a
    // page.
    return onRequestContextPage_ ? onRequestContextPage_(pageName) : nullptr;
}

void TEditWindow::ReleaseContextPage(TContextPage* page) {
    if (onReleaseContextPage_) onReleaseContextPage_(page);
}

// The immediate form rebuilds the menu and then replays the mouse position. The deferred form
// posts at most one message, however often it is asked before that message arrives.
void TEditWindow::UpdateContext(bool deferred) {
    if (!deferred) {
        RebuildContextMenu();
        SimulateMouseMove();
    } else if (!contextUpdatePending_) {
        contextUpdatePending_ = true;
        surface_->hidden.Post(WM_UPDATECONTEXT());
    }
}

void TEditWindow::RebuildContextMenu() {
    TContextMenu& menu = *surface_->contextMenu;
    menu.Clear();
    // Runs backwards like the event dispatch, so the editor added last puts its items in first.
    ForEachEditor([&menu](TEditor* editor, bool&) { editor->FillContextMenu(menu); }, true);
    menu.Rebuild();
}

void TEditWindow::ContextMenuRequest(const TPoint& screenPoint) {
    // The flag suppresses a single request and resets itself.
    if (skipContextMenu_) {
        skipContextMenu_ = false;
        return;
    }
    QPoint screen(screenPoint.X, screenPoint.Y);
    // The point (-1, -1) marks a request from the keyboard, and the last cursor position stands in
    // for it.
    if (screenPoint.X == -1 && screenPoint.Y == -1) screen = LastCursorPos();
    // Stored in window coordinates before the menu opens, so menu commands can tell where it was
    // called up.
    contextPoint_ = ToTPoint(mapFromGlobal(screen));
    surface_->contextMenu->Popup(screen.x(), screen.y());
}

// The host's handler runs first, then the notification clients, then the editors in the order they
// were added.
void TEditWindow::ViewChanged() {
    if (onViewChange_) onViewChange_(*this);
    surface_->notifyList.Notify(*this, ewnViewChanged, nullptr);
    ForEachEditor([](TEditor* editor, bool&) { editor->WindowNotify(ewnViewChanged); }, false);
}

void TEditWindow::DeviceChanged() {
    // While the window is updating, the caller has already marked what needs painting. ScrollBy
    // relies on this; otherwise each scroll would repaint the whole window.
    if (!IsUpdating()) Invalidate();
    ViewChanged();
}

// ---- Overlays, updates, scrolling

void TEditWindow::HideOverlays() {
    HideEditWindowOverlays(*this);
}

void TEditWindow::ShowOverlays() {
    ShowEditWindowOverlays(*this);
}

void TEditWindow::DrawOverlays(bool resetTools) {
    TWindowCanvas canvas = GetWindowDC();
    TDeviceInfo& info = DeviceInfo();
    // Overlays may lie anywhere, so the narrower clip rectangle of an earlier paint is replaced by
    // the whole device.
    info.SetClipRect(info.DeviceRect());
    if (resetTools) ResetCanvasTools(*canvas);
    ForEachEditor([&canvas](TEditor* editor, bool&) { editor->DrawOverlay(*canvas); }, true);
}

void TEditWindow::EndUpdate() {
    KORVO_ASSERT(updateCount_ > 0);
    --updateCount_;
}

void TEditWindow::ScrollBy(int dx, int dy) {
    struct TScrollBracket {
        TEditWindow& window;
        explicit TScrollBracket(TEditWindow& w) : window(w) {
            window.BeginUpdate();
            try {
                window.HideOverlays();
            } catch (...) {
                // If the constructor throws, the destructor does not run, so the update count has
                // to be taken back here.
                window.EndUpdate();
                throw;
            }
        }
        ~TScrollBracket() {
            // Guarded because an exception must not leave a destructor; EndUpdate then still runs
            // and the count stays balanced.
            RunGuarded([this] { window.ShowOverlays(); });
            window.EndUpdate();
        }
    } const bracket(*this);

    // The picture moves by (-dx, -dy); what it uncovers, and what was still
    // to be painted, is painted at its new place.
    QImage& image = surface_->image;
    const QRect all = rect();
    // The part whose new content is already in the picture. With a width of 800 and dx = 100,
    // columns 0 to 699 are kept and filled from 100 to 799, while 700 to 799 need painting. A
    // scroll larger than the window keeps nothing.
    const QRect kept = all & all.translated(-dx, -dy);
    if (!kept.isEmpty()) {
        // Source and target overlap in the same image, so the pixels are read from a copy.
        const QImage before = image.copy();
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(kept.topLeft(), before, kept.translated(dx, dy));
    }
    // Areas still waiting for paint have moved with the picture, so their region moves too before
    // the uncovered strip is added.
    surface_->invalid.translate(-dx, -dy);
    surface_->invalid = (surface_->invalid | (QRegion(all) - QRegion(kept))) & all;
    RequestPaint();

    TDeviceInfo& info = DeviceInfo();
    // The origin changes while bracket is still in force, so DeviceChanged reports the new view
    // but does not invalidate the whole window.
    info.BeginUpdate();
    try {
        const Geomet::TDPoint origin = info.GetOrigin();
        // Dividing by the scale turns pixels into paper units: at 200 pixels per unit, dx = 100
        // moves the origin by 0.5.
        info.SetOrigin({origin.X + dx / info.ScaleX(), origin.Y + dy / info.ScaleY()});
    } catch (...) {
        info.EndUpdate();
        throw;
    }
    info.EndUpdate();
}

void TEditWindow::InvalidatePaperRect(const Geomet::TDRect& rect) {
    TRect r = DeviceInfo().PaperRectToDeviceRect(rect);
    // One pixel more on each side covers rounding in the conversion from paper units.
    r = {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
    InvalidateDeviceRect(r);
}

void TEditWindow::InvalidateDeviceRect(const TRect& rect) {
    const QRect r = ToQRect(rect) & this->rect();
    // A rectangle wholly outside the window adds nothing and requests no paint.
    if (r.isEmpty()) return;
    surface_->invalid |= r;
    RequestPaint();
}

void TEditWindow::Invalidate() {
    surface_->invalid = QRegion(rect());
    RequestPaint();
}

void TEditWindow::RequestPaint() {
    // Any number of invalidations before the next paint share one posted message.
    if (paintPending_) return;
    paintPending_ = true;
    surface_->hidden.Post(kPaintMessage);
}

TWindowCanvas TEditWindow::GetWindowDC() {
    // The new canvas has its own device context on the backing image and is handed to the returned
    // TWindowCanvas, whose release object cleans up.
    auto* canvas = new TCanvas(CreateImageDC(surface_->image));
    return TWindowCanvas(canvas, TWindowCanvasRelease{this});
}

// ---- Painting and resizing

void TEditWindow::Update() {
    // A paint message can come before Qt's resize event, so the image is brought to the window's
    // size first. At least 1 by 1 is used, since Qt treats an empty image as null.
    if (surface_->image.size() != size().expandedTo(QSize(1, 1))) ProcessResize();
    if (surface_->invalid.isEmpty()) return;
    HideOverlays();
    struct TShowAgain {
        TEditWindow& window;
        ~TShowAgain() {
            RunGuarded([this] { window.ShowOverlays(); });
        }
    } const showAgain{*this};
    // Taken out before handlers run, so what they invalidate is collected for the next paint
    // instead of being lost with this one.
    const QRegion region = std::exchange(surface_->invalid, QRegion());
    // Only schedules paintEvent, which runs later from the event loop and copies the finished
    // picture.
    update(region);

    // The paint device context, clipped to what was invalid.
    TImageDC paintDC(surface_->image);
    const HRGN clip = RegionToGdi(region);
    SelectClipRgn(paintDC.Handle(), clip);
    // SelectClipRgn works with a copy, so the region can be deleted at once.
    DeleteObject(clip);
    TCanvas windowCanvas(paintDC.Handle());

    // The background: erased unless a buffer covers it.
    HideOverlays();
    // The clip limits the fill to the invalid region, though the whole client rectangle is given.
    if (!bufferedPaint_) FillCanvas(windowCanvas, color_, {0, 0, width(), height()});
    ShowOverlays();

    TCanvas& canvas = bufferedPaint_ ? GetPaintCanvas(windowCanvas) : windowCanvas;
    TRect clipBox;
    // Taken from the canvas that is really painted on, so the device information matches either
    // the window's clip or the buffer.
    GetClipBox(canvas.Handle(), clipBox);
    DeviceInfo().SetClipRect(clipBox);
    PaintWindow(canvas);
    // The copy goes through the clip of paintDC, so only invalid pixels change. When
    // GetPaintCanvas fell back to windowCanvas the addresses are equal and nothing is copied.
    if (&canvas != &windowCanvas)
        BitBlt(paintDC.Handle(), 0, 0, width(), height(), canvas.Handle(), 0, 0, SRCCOPY);
}

TCanvas& TEditWindow::GetPaintCanvas(TCanvas& windowCanvas) {
    const TRect client{0, 0, width(), height()};
    // The bitmap is reused between paints; its size still fits because ProcessResize drops it.
    if (!surface_->paintBuffer) {
        try {
            surface_->paintBuffer = CreatePaintBuffer(width(), height());
        } catch (const std::exception&) {
            // Painting goes to the window, which was not erased.
            FreeCountedBitmap(surface_->paintBuffer);
            FillCanvas(windowCanvas, color_, client);
            return windowCanvas;
        }
    }
    TCanvas& canvas = surface_->paintBuffer->Canvas();
    // The buffer still holds the previous paint, so it is filled with the background each time.
    FillCanvas(canvas, color_, client);
    return canvas;
}

// Painting goes from bottom to top: the host's onPaint_, the editors in the order they were added,
// then onAfterPaint_. Later editors cover earlier ones, the reverse of the order in which events
// are offered.
void TEditWindow::PaintWindow(TCanvas& canvas) {
    TDeviceInfo& info = DeviceInfo();
    if (onPaint_) onPaint_(info, canvas);
    ForEachEditor([&canvas](TEditor* editor, bool&) { editor->Paint(canvas); }, false);
    if (onAfterPaint_) onAfterPaint_(info, canvas);
}

TCountedBitmap TEditWindow::CreatePaintBuffer(int width, int height) {
    return CreateCountedBitmap(width, height);
}

void TEditWindow::paintEvent(QPaintEvent* event) {
    // The image is always whole: the screen only gets a copy of it.
    QPainter painter(this);
    painter.drawImage(event->rect(), surface_->image, event->rect());
}

void TEditWindow::resizeEvent(QResizeEvent*) {
    RunGuarded([this] { ProcessResize(); });
}

TRect TEditWindow::ViewArea() const {
    return {0, 0, width(), height()};
}

void TEditWindow::ViewAreaChanged() {
    // Before the window's first resize the device waits for it (Update).
    if (surface_->image.size() == size().expandedTo(QSize(1, 1))) RunGuarded([this] { ProcessResize(); });
}

void TEditWindow::ProcessResize() {
    // The buffer has the old size; the next buffered paint makes one that fits.
    FreeCountedBitmap(surface_->paintBuffer);
    QImage& image = surface_->image;
    image = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const COLORREF background = ColorToRGB(color_);
    // A new QImage has undefined pixels, and paintEvent may copy it to the screen before Update
    // has painted.
    image.fill(QColor::fromRgb(GetRValue(background), GetGValue(background), GetBValue(background)));
    Invalidate();
    // The paper point at the left-bottom corner stays where it was.
    TDeviceInfo& info = DeviceInfo();
    info.BeginUpdate();
    try {
        const Geomet::TDPoint origin = info.GetOrigin();
        const TRect client = ViewArea();
        // Before a valid scale exists only the rectangle is set; afterwards the resolution is set
        // with it. While the window is being destroyed the device is left as it is.
        if (!info.HasValidScale())
            info.SetDeviceRect(client);
        else if (!destroying_)
            info.SetDevice(GetDCPhysicalResolution(0), client);
        // Setting the device can move the origin, so the value read before is put back within the
        // same update.
        info.SetOrigin(origin);
    } catch (...) {
        info.EndUpdate();
        throw;
    }
    info.EndUpdate();
}

} // namespace korvo

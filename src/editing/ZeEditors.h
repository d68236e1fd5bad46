// The edit window and its chain of editors (mouse tools), the navigators that
// move its view, and the panel a tool borrows from the window's host.
//
// A TEditWindow shares the mouse, the keyboard, painting, XOR overlays, timers
// and the context menu among its editors. It knows nothing of maps: its
// TDeviceInfo converts pixels to paper and, through the projection, to world
// coordinates. Every input event runs through fixed passes: the pre-pass
// reaches every pre-pass editor; then either the active editor (the one with
// the mouse captured) alone, or the first, normal and last passes, each
// walking the editors last to first and stopping at the first that marks the
// event handled. Mouse events nobody handled reach OnMouseDown/Move/Up.
//
// The window is a QWidget over a persistent RGB32 backing image that is both
// its window device context and its picture: tools draw XOR overlays straight
// into it (GetWindowDC), invalidated parts are painted into it from a message
// posted to the window's queue (or at once by Update), and the Qt paint event
// only copies it to the screen. Overlays are erased before every paint and scroll and drawn
// again after, so the image never holds a half-drawn overlay. Timers and the
// deferred context-menu update are messages of a TMessageQueue of the
// window's thread.
//
// A TEditWindowNavigator zooms about the centre or a point, fits rectangles,
// keeps a history of views, scrolls by keys, window edges and a dragging
// "hand", and draws a zoom rectangle with a TPageRectSelector. A plain
// navigator asks its owner to move the view (OnNavigate); the matrix
// navigator rebuilds the window's TMatrixProjection itself.
//
// InitZeEditorsUnit is the unit's start-up: the edit window's cursors and the
// "WM_UPDATECONTEXT" message. Main thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "editing/Cursors.h"
#include "editing/EditorInput.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"
#include "platform/MessageQueue.h"
#include "render/GraphicUtils.h"

class QMenu;

namespace korvo {

class TContextMenu;
class TContextPage;
class TDeviceInfo;
class TEditWindow;
class TEditWindowNavigator;
class TPageRectSelector;

// ---- Editors ---------------------------------------------------------------------

// Bits 0, 1, 2 and 4 select the passes an editor receives events in (the bit
// of pass N is 1 << N); eoAutoScroll lets the navigator scroll the window
// while this editor is active.
using TEditorOptions = uint8_t;
constexpr TEditorOptions eoPrePass = 0x01, eoFirstPass = 0x02, eoNormalPass = 0x04, eoAutoScroll = 0x08,
                         eoLastPass = 0x10;

enum TEditorDispatchState : uint8_t {
    edsIdle,
    edsPrePass,
    edsActiveEditor,
    edsFirstPass,
    edsNormalPass,
    edsLastPass
};
enum TEditWindowEvent : uint8_t { ewnAdded, ewnRemoving, ewnRemoved, ewnViewChanged };

// A canvas on a device context of the window's image; dropping it releases
// the context and shows what was drawn.
struct TWindowCanvasRelease {
    QPointer<QWidget> Window;
    void operator()(TCanvas* canvas) const;
};
using TWindowCanvas = std::unique_ptr<TCanvas, TWindowCanvasRelease>;

// Invariant: Window is the edit window whose editor list holds this editor,
// or nil; the list holds the reference, Window is a plain back pointer.
class TEditor : public TRefObject {
public:
    // {eoNormalPass, eoAutoScroll}, no window.
    TEditor() = default;

    TEditorOptions Options() const noexcept { return options_; }
    void SetOptions(TEditorOptions options) noexcept { options_ = options; }
    TEditWindow* Window() const noexcept { return window_; }
    int32_t TimerInterval() const noexcept { return timerInterval_; }

    // The window removes the editor.
    void ReleaseLinks() override;

    // Follow the pointer (rubber bands, snapping).
    virtual void TrackPoint(const TPoint&) {}
    // The overlay in XOR mode: drawing it twice removes it.
    virtual void DrawOverlay(TCanvas&) {}
    virtual void MouseDown(TMouseButton, TShiftState, const TPoint&) {}
    virtual void MouseMove(TShiftState, const TPoint&) {}
    virtual void MouseUp(TMouseButton, TShiftState, const TPoint&) {}
    // Esc in the active-editor or normal pass: Cancel, handled when it answers true.
    virtual void KeyDown(uint16_t key, TShiftState shift);
    virtual void KeyUp(uint16_t, TShiftState) {}
    virtual void TimerTick() {}
    virtual void WindowNotify(TEditWindowEvent) {}
    // The permanent picture under the overlays, at every window paint.
    virtual void Paint(TCanvas&) {}
    virtual void PaintTo(TCanvas& canvas) { Paint(canvas); }
    virtual void FillContextMenu(TContextMenu&) {}
    // Cancels the current operation; false when there was none.
    virtual bool Cancel() { return false; }

    // The window; EInternal "Не задано окно редактирования" (place
    // "TEditor.GetValidOwner") outside one. The canvas and device info likewise.
    TEditWindow& GetValidOwner() const;
    TCanvas& GetCanvas() const;
    TDeviceInfo& GetDeviceInfo() const;
    bool IsActive() const;
    // True: this editor becomes the active one; false: none is.
    void SetActive(bool value);
    // Nothing outside a window.
    void SetHandled();
    // True outside a window or when the event being dispatched is handled.
    bool IsHandled() const;
    // Asks the window only when the value changes; 0 stops the timer.
    void SetTimerInterval(int32_t milliseconds);
    void ShowStatus(const std::string& text);
    void UpdateContextMenu();
    TWindowCanvas GetWindowDC();
    void ReleaseWindowDC(TWindowCanvas& canvas) { canvas.reset(); }
    // The overlay drawn at once (in a window whose overlays are not hidden).
    void PaintNow();

protected:
    ~TEditor() override = default;

private:
    friend class TEditWindow;

    TEditorOptions options_ = eoNormalPass | eoAutoScroll;
    TEditWindow* window_ = nullptr;
    int32_t timerInterval_ = 0;
};

// Removes the editor from its window; nil and editors in none are allowed.
void DetachEditor(TEditor* editor);

// ---- Notifications ------------------------------------------------------------

using TEditWindowNotifyEvent =
    std::function<void(TEditWindow& window, TEditWindowEvent event, TEditor* editor)>;

class TEditWindowNotifyClient : public TNotifyClient {
public:
    TEditWindowNotifyClient(bool notifyLast, TEditWindowNotifyEvent onNotify)
        : TNotifyClient(notifyLast), onNotify_(std::move(onNotify)) {}
    // Calls OnNotify when it is assigned.
    virtual void Notify(TEditWindow& window, TEditWindowEvent event, TEditor* editor);
    const TEditWindowNotifyEvent& OnNotify() const noexcept { return onNotify_; }

private:
    TEditWindowNotifyEvent onNotify_;
};

class TEditWindowNotifyList : public TNotifyList {
public:
    void AddClient(TEditWindowNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(TEditWindow& window, TEditWindowEvent event, TEditor* editor);
};

void AddEditWindowNotifyClient(TEditWindowNotifyList& list, TEditWindowNotifyClient* client);
void RemoveEditWindowNotifyClient(TEditWindowNotifyList& list, TEditWindowNotifyClient* client);
void NotifyEditWindowClients(TEditWindowNotifyList& list, TEditWindow& window, TEditWindowEvent event,
                             TEditor* editor);

// ---- Timers ------------------------------------------------------------------------

// One editor's timer: a repeating timer of the window's hidden message
// window, killed when the entry goes. Holds a reference on the editor.
class TTimerInfo : public TRefObject {
public:
    TTimerInfo(TEditor* editor, TMessageWindow& target, uintptr_t timer, int32_t interval);

    TEditor* Editor() const noexcept { return editor_.Get(); }
    uintptr_t Timer() const noexcept { return timer_; }
    int32_t Interval() const noexcept { return interval_; }
    void SetInterval(int32_t interval);

protected:
    ~TTimerInfo() override;

private:
    ComPtr<TEditor> editor_;
    TMessageWindow& target_;
    uintptr_t timer_;
    int32_t interval_;
};

// ---- Context pages ------------------------------------------------------------------

using TContextPageKeyEvent = std::function<void(TContextPage& sender, uint16_t& key, TShiftState shift)>;
using TContextPageNotifyEvent = std::function<void(TContextPage& sender)>;

// The panel a tool puts its controls on, lent by the window's host. Keys
// typed in its controls go to OnPageKey first: a key it sets to 0 is
// consumed unless the page itself has the focus. Each control created in it
// posts a message to the page, on whose arrival OnChildCreated runs.
class TContextPage : public QScrollArea {
    Q_OBJECT
public:
    explicit TContextPage(QWidget* parent = nullptr);
    ~TContextPage() override;

    // Where the tools put their controls.
    QWidget* Content() const { return widget(); }
    void SetOnPageKey(TContextPageKeyEvent handler) { onPageKey_ = std::move(handler); }
    void SetOnChildCreated(TContextPageNotifyEvent handler) { onChildCreated_ = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QObject* object);

    TContextPageKeyEvent onPageKey_;
    TContextPageNotifyEvent onChildCreated_;
    std::unique_ptr<TMessageWindow> messages_;
};

// Moves the focus from current to the next (or previous) control of parent in
// tab order, wrapping around; checkTabStop takes only controls that take the
// focus by Tab. A nil current starts at the first.
void SelectNextControl(QWidget* parent, QWidget* current, bool goForward, bool checkTabStop);

// ---- Edit window ---------------------------------------------------------------

using TOnPaint = std::function<void(TDeviceInfo& device, TCanvas& canvas)>;
using TOnRequestContextPage = std::function<TContextPage*(const std::string& pageName)>;
using TOnReleaseContextPage = std::function<void(TContextPage* page)>;
using TEditWindowShowStatus = std::function<void(TEditWindow& sender, const std::string& statusMessage)>;
using TEditWindowNotify = std::function<void(TEditWindow& sender)>;
// Mouse events no editor handled; moves pass mbLeft as the button.
using TEditWindowMouseEvent =
    std::function<void(TEditWindow& sender, TMouseButton button, TShiftState shift, const TPoint& point)>;
// Continue comes in true; false stops the walk.
using TEditorRoutine = std::function<void(TEditor* editor, bool& continueWalk)>;

// The program-wide wheel mode ("Misc\MouseWheelAsZoomScale", on by default):
// on, the wheel zooms and Ctrl + wheel scrolls; off, the other way round.
bool MouseWheelAsZoomScale();
void SetMouseWheelAsZoomScale(bool value);
// The program-wide zoom factor ("View\ZoomMultiplier") that new navigators start with.
double EditZoomMultiplier();
// EAssertionFailed for a factor not above 1.
void SetEditZoomMultiplier(double factor);

class TEditWindow : public QWidget {
    Q_OBJECT
public:
    // Timers and the deferred context update use queue, by default the
    // thread's current one (which must exist).
    explicit TEditWindow(QWidget* parent = nullptr, TMessageQueue* queue = nullptr);
    // Removes every editor (they hear ewnRemoving and ewnRemoved).
    ~TEditWindow() override;

    TDeviceInfo& DeviceInfo() const;
    const TRefObjectList& Editors() const;
    TEditor* ActiveEditor() const noexcept { return activeEditor_; }
    const TRefObjectList& Timers() const;
    TEditWindowNotifyList& NotifyList() const;
    TEditorDispatchState DispatchState() const noexcept { return dispatchState_; }
    bool Handled() const noexcept { return handled_; }
    void SetHandled(bool value) noexcept { handled_ = value; }
    // The client point where the context menu was last opened.
    TPoint ContextPoint() const noexcept { return contextPoint_; }
    int32_t OverlayHideCount() const noexcept { return overlayHideCount_; }
    bool ContextUpdatePending() const noexcept { return contextUpdatePending_; }
    int32_t UpdateCount() const noexcept { return updateCount_; }
    int32_t WheelRemainder() const noexcept { return wheelRemainder_; }
    TEditWindowNavigator* Navigator() const noexcept { return navigator_; }
    const TObject* StatusEditor() const noexcept { return statusEditor_; }
    TContextMenu& ContextMenu() const;
    QMenu* PopupMenu() const;
    bool BufferedPaint() const noexcept { return bufferedPaint_; }
    void SetBufferedPaint(bool value);
    // Nil until a buffered paint made one.
    TBitmap* PaintBuffer() const;
    // The window colour (clWindow by default).
    TColor Color() const noexcept { return color_; }
    void SetColor(TColor color);

    // The window's picture; the canvas on it (tools draw outside painting).
    const QImage& BackingImage() const;
    TCanvas& Canvas() const;

    void SetOnPaint(TOnPaint handler) { onPaint_ = std::move(handler); }
    void SetOnAfterPaint(TOnPaint handler) { onAfterPaint_ = std::move(handler); }
    void SetOnViewChange(TEditWindowNotify handler) { onViewChange_ = std::move(handler); }
    void SetOnShowStatus(TEditWindowShowStatus handler) { onShowStatus_ = std::move(handler); }
    void SetOnRequestContextPage(TOnRequestContextPage handler) {
        onRequestContextPage_ = std::move(handler);
    }
    void SetOnReleaseContextPage(TOnReleaseContextPage handler) {
        onReleaseContextPage_ = std::move(handler);
    }
    void SetOnMouseDown(TEditWindowMouseEvent handler) { onMouseDown_ = std::move(handler); }
    void SetOnMouseMove(TEditWindowMouseEvent handler) { onMouseMove_ = std::move(handler); }
    void SetOnMouseUp(TEditWindowMouseEvent handler) { onMouseUp_ = std::move(handler); }

    // ---- Editors ----
    // An editor of another window moves here; one already here stays as it is.
    TEditor* AddEditor(TEditor* editor);
    // Nil and editors not in the list are ignored.
    void RemoveEditor(TEditor* editor);
    // Last to first, every editor whose class is exactly type.
    void RemoveEditorsOfClass(const std::type_info& type);
    template <class T> void RemoveEditorsOfClass() { RemoveEditorsOfClass(typeid(T)); }
    // Over a snapshot of the list; editors that left this window meanwhile are skipped.
    void ForEachEditor(const TEditorRoutine& routine, bool backwards);
    // The mouse is captured while an editor is active.
    void SetActiveEditor(TEditor* editor);

    // ---- Timers ----
    void SetEditorTimer(TEditor* editor, int32_t milliseconds);
    TTimerInfo* FindTimerByEditor(const TEditor* editor) const;
    TTimerInfo* FindTimerByTimer(uintptr_t timer) const;

    // ---- Overlays, updates, painting ----
    void HideOverlays();
    // EAssertionFailed without a matching HideOverlays.
    void ShowOverlays();
    bool OverlaysVisible() const noexcept { return overlayHideCount_ == 0; }
    void BeginUpdate() { ++updateCount_; }
    // EAssertionFailed without a matching BeginUpdate.
    void EndUpdate();
    bool IsUpdating() const noexcept { return updateCount_ > 0; }
    // Moves the view by dx, dy pixels (positive dy moves it down): the picture
    // moves and only the uncovered strip is repainted.
    void ScrollBy(int dx, int dy);
    void InvalidatePaperRect(const Geomet::TDRect& rect);
    // Invalid parts are painted from a message posted to the window's queue,
    // or at once by Update.
    void InvalidateDeviceRect(const TRect& rect);
    void Invalidate();
    void Update();

    TCursor GetCursor() const noexcept { return cursor_; }
    void SetCursor(TCursor cursor);
    // The pointer in client coordinates.
    TPoint GetCursorPoint() const;
    // A canvas on the window's image without clipping.
    TWindowCanvas GetWindowDC();
    void ReleaseWindowDC(TWindowCanvas& canvas) { canvas.reset(); }

    // ---- Status, context pages, context menu ----
    // Fires OnShowStatus when assigned and remembers sender.
    void ShowStatus(const TObject* sender, const std::string& text);
    // Nil without OnRequestContextPage.
    TContextPage* RequestContextPage(const std::string& pageName);
    virtual void ReleaseContextPage(TContextPage* page);
    // Rebuilds the context menu and simulates a mouse move, at once or from
    // one posted message however often it is asked meanwhile.
    void UpdateContext(bool deferred);
    // The next context-menu request is dropped.
    void SuppressContextMenu() noexcept { skipContextMenu_ = true; }
    bool ContextMenuSuppressed() const noexcept { return skipContextMenu_; }
    virtual void RebuildContextMenu();
    // A mouse move with the new shift state when the modifier keys changed.
    void ShiftStateChanged();
    // A mouse move at the cursor point when the window is showing.
    void SimulateMouseMove();
    // OnViewChange, the clients and the editors (first to last) hear of a new view.
    virtual void ViewChanged();

protected:
    // After the first hide and the last show of the overlays.
    virtual void OverlaysChanged() {}
    // The dispatch of each input event (client coordinates).
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void KeyDown(uint16_t key, TShiftState shift);
    virtual void KeyUp(uint16_t key, TShiftState shift);
    // The context-menu request at a screen point; (-1, -1) asks at the cursor.
    virtual void ContextMenuRequest(const TPoint& screenPoint);
    // OnPaint, the editors' Paint and OnAfterPaint on the paint canvas.
    virtual void PaintWindow(TCanvas& canvas);
    // The off-screen buffer of buffered painting.
    virtual TCountedBitmap CreatePaintBuffer(int width, int height);
    // The part of the window the view shows (the device rectangle), in
    // window pixels from its top left: the whole window, as here, or less
    // what child controls such as scroll bars cover.
    virtual TRect ViewArea() const;
    // The device rectangle follows ViewArea again after it changed without a
    // resize (before the window's first resize, the resize does it).
    void ViewAreaChanged();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    struct TSurface;
    enum TEditorEventKind : uint8_t { ekMouseDown, ekMouseUp, ekMouseMove, ekKeyDown, ekKeyUp };
    struct TEditorEvent;

    friend void HideEditWindowOverlays(TEditWindow& window);
    friend void ShowEditWindowOverlays(TEditWindow& window);

    void Dispatch(TEditorEvent& event);
    static void Deliver(TEditor& editor, const TEditorEvent& event);
    void DispatchEditorEvent(TEditorEvent& event, TEditorDispatchState state, uint8_t pass);
    void DispatchMouseEvent(uint8_t kind, TMouseButton button, TShiftState shift, int x, int y);
    void DispatchKeyEvent(uint8_t kind, uint16_t key, TShiftState shift);
    void DrawOverlays(bool resetTools);
    void DeviceChanged();
    void ProcessResize();
    void RequestPaint();
    // The buffer (filled with Color) or, when none can be made, the window canvas.
    TCanvas& GetPaintCanvas(TCanvas& windowCanvas);
    void TimerTick(uintptr_t timer);
    void ZoomByWheel(int notches);
    void ScrollByWheel(int notches, TShiftState shift);
    LRESULT HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<TSurface> surface_;
    TEditor* activeEditor_ = nullptr;
    TEditWindowNavigator* navigator_ = nullptr;
    const TObject* statusEditor_ = nullptr;
    TEditorDispatchState dispatchState_ = edsIdle;
    bool handled_ = false;
    bool skipContextMenu_ = false;
    bool bufferedPaint_ = false;
    bool contextUpdatePending_ = false;
    bool paintPending_ = false;
    bool destroying_ = false;
    int32_t wheelRemainder_ = 0;
    int32_t overlayHideCount_ = 0;
    int32_t updateCount_ = 0;
    uintptr_t lastTimer_ = 0;
    TPoint contextPoint_;
    TCursor cursor_ = crDefault;
    TColor color_ = clWindow;
    TOnPaint onPaint_;
    TOnPaint onAfterPaint_;
    TEditWindowNotify onViewChange_;
    TEditWindowShowStatus onShowStatus_;
    TOnRequestContextPage onRequestContextPage_;
    TOnReleaseContextPage onReleaseContextPage_;
    TEditWindowMouseEvent onMouseDown_;
    TEditWindowMouseEvent onMouseMove_;
    TEditWindowMouseEvent onMouseUp_;
};

// The overlays are erased on the first hide and drawn again on the last show.
void HideEditWindowOverlays(TEditWindow& window);
void ShowEditWindowOverlays(TEditWindow& window);

// ---- Cursors and messages of the unit ----------------------------------------------

// The edit window's cursors by their offset from EditorCursorBase; offsets 0
// to 7 follow the edge zones of GetRectZone.
enum TEditorCursorOffset : uint8_t {
    ecScrollLeft,
    ecScrollRight,
    ecScrollUp,
    ecScrollDown,
    ecScrollLeftTop,
    ecScrollLeftBottom,
    ecScrollRightTop,
    ecScrollRightBottom,
    ecScrollHand,
    ecZoomIn,
    ecSelectRect,
    ecMove,
    ecBasePoint,
    ecRotate,
    ecAnchor,
    ecAnchorLine,
    ecAim,
    ecAddPoint,
    ecDelPoint,
    ecHandClosed,
    ecHandOpened,
    ecAnchorCross
};
// The number of the first edit-window cursor (0 before the start-up).
TCursor EditorCursorBase();
TCursor EditorCursor(TEditorCursorOffset offset);
// The registered message "WM_UPDATECONTEXT".
uint32_t WM_UPDATECONTEXT();
void InitZeEditorsUnit();

// ---- Navigators --------------------------------------------------------------------

enum TNavigatorMode : uint8_t { nmNone, nmAutoScroll, nmZoomRect, nmZoomRectKeys, nmHandScroll };

// Edge zones: 0 left, 1 right, 2 top, 3 bottom, 4 left-top, 5 left-bottom,
// 6 right-top, 7 right-bottom, 8 none. A point nearer to an edge than its
// margin (strictly), or beyond it, is in that edge's zone; corners first.
constexpr uint8_t kNoScrollZone = 8;
uint8_t GetRectZone(const TPoint& point, const TRect& rect, const TRect& margins);
// The zone of the edges a point is near, corners first.
uint8_t EdgeFlagsZone(bool left, bool right, bool top, bool bottom);
// The zone's direction as (dx, dy) steps of -1, 0 or 1; (0, 0) for none.
TPoint RectZoneDirection(uint8_t zone);
// Scrolls by half a page in the direction: ((Width x dx) div 2) with the low
// four bits cleared, and likewise for the height.
void ScrollEditWindowByKey(TEditWindow& window, int dx, int dy);

// One view of the history: the world point at the centre and the projection's scale.
class TNavigateInfo : public TRefObject {
public:
    TNavigateInfo(const Geomet::TDPoint& center, double scale) : Center(center), Scale(scale) {}
    Geomet::TDPoint Center;
    double Scale;

protected:
    ~TNavigateInfo() override = default;
};

using TNavigateEvent =
    std::function<void(TEditWindowNavigator& sender, const Geomet::TDPoint& center, double scale)>;
using TNavigatorNotify = std::function<void(TEditWindowNavigator& sender)>;

class TEditWindowNavigator : public TEditor {
public:
    // Every pass but no auto-scroll; the program's zoom factor (1.5 until the options set it).
    TEditWindowNavigator();

    TNavigatorMode Mode() const noexcept { return mode_; }
    uint8_t ScrollZone() const noexcept { return scrollZone_; }
    double ZoomMultiplier() const noexcept { return zoomMultiplier_; }
    // EAssertionFailed for a factor not above 1.
    void SetZoomFactor(double factor);
    const TRefObjectList& History() const noexcept { return history_; }
    TPageRectSelector* WatchedEditor() const noexcept { return watchedEditor_.Get(); }
    TBitmap* DragSnapshot() const noexcept { return dragSnapshot_.get(); }
    uint8_t RightDragState() const noexcept { return rightDragState_; }
    bool StickyHand() const noexcept { return stickyHand_; }
    bool LiveHandScroll() const noexcept { return liveHandScroll_; }
    void SetLiveHandScroll(bool value) noexcept { liveHandScroll_ = value; }
    // The zoom rectangle in the shaded look.
    bool ZoomRectLook() const noexcept { return zoomRectLook_; }
    void SetZoomRectLook(bool value) noexcept { zoomRectLook_ = value; }
    void SetOnNavigate(TNavigateEvent handler) { onNavigate_ = std::move(handler); }
    void SetOnModeChange(TNavigatorNotify handler) { onModeChange_ = std::move(handler); }

    // The edge zone of a client point with margins of 20 pixels; kept in ScrollZone.
    uint8_t GetScrollZone(const TPoint& point);

    // ---- View history ----
    // Appends the current view unless the last entry is the same view
    // (centres within 1e-10, scales within 1e-14); true when appended.
    bool PushView();
    bool CanZoomPrev() const { return history_.Count() > 0; }
    void DropLastView();
    // Goes back to the last entry, which leaves the history.
    void ZoomPrev();
    void ClearHistory() { history_.Clear(); }

    // ---- Zooming (paper points and rectangles unless named world) ----
    void ZoomIn() { ZoomByFactor(zoomMultiplier_); }
    void ZoomOut() { UnzoomByFactor(zoomMultiplier_); }
    void ZoomByFactor(double factor);
    void UnzoomByFactor(double factor);
    void ZoomInAt(const Geomet::TDPoint& point);
    void ZoomOutAt(const Geomet::TDPoint& point);
    // Keeps point where it is; scale held within 1e-9 .. 1e7.
    void ZoomAtPoint(const Geomet::TDPoint& point, double scale);
    void ZoomToFitPaperRect(const Geomet::TDRect& rect);
    void ZoomToFitWorldRect(const Geomet::TDRect& rect);
    // A rectangle below 1e-9 both ways (a click) zooms in at its centre.
    void ZoomToBounds(const Geomet::TDRect& rect);
    // fitMode 0 centres, 2 zooms with an eighth of margin, 1 centres when the
    // rectangle fits the view and zooms otherwise; a point is centred.
    void FitWorldBounds(const Geomet::TDRect& rect, int fitMode);
    // PushView when asked, then OnNavigate; the owner moves the view.
    virtual void Navigate(const Geomet::TDPoint& center, bool pushHistory, double scale);
    Geomet::TDPoint GetCenter() const;
    double GetZoomScale() const;

    // ---- Modes ----
    void StartZoomByRect() { SetMode(nmZoomRect); }
    void StartScrollByHand(bool live);
    void StopScrollByHand();
    // Ends a zoom rectangle and any mode.
    void CancelMode();
    // nmNone becomes nmHandScroll while the hand is sticky.
    void SetMode(TNavigatorMode mode);
    void UpdateCursor();

    void ReleaseLinks() override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void TimerTick() override;
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TEditWindowNavigator() override;

private:
    void EditorNotify(TEditWindow& window, TEditWindowEvent event, TEditor* editor);
    void StartAutoScroll();
    void StartZoomRectangle(TMouseButton button, TShiftState shift, const TPoint& point);
    void BeginHandDrag(const TPoint& point);
    void DragTo(const TPoint& point);
    void EndHandDrag(const TPoint& point);
    void ContextZoomPrev(int32_t tag);

    TNavigatorMode mode_ = nmNone;
    uint8_t scrollZone_ = kNoScrollZone;
    double zoomMultiplier_ = EditZoomMultiplier();
    TRefObjectList history_{true};
    TNavigateEvent onNavigate_;
    ComPtr<TPageRectSelector> watchedEditor_;
    TEditWindowNotifyClient notifyClient_;
    TPoint dragStart_;
    TCountedBitmap dragSnapshot_;
    uint8_t rightDragState_ = 0;
    TPoint rightPressPoint_;
    TNavigatorNotify onModeChange_;
    bool stickyHand_ = false;
    bool liveHandScroll_ = false;
    bool zoomRectLook_ = false;
};

// Rebuilds the window's TMatrixProjection: scale, Y mirror and rotation.
class TMatrixProjectionNavigator : public TEditWindowNavigator {
public:
    TMatrixProjectionNavigator() = default;

    double XAngle() const noexcept { return xAngle_; }
    bool YMirror() const noexcept { return yMirror_; }
    // A change moves to the same centre and scale without a history entry.
    void SetXAngle(double angle);
    void SetYMirror(bool value);

    // Nothing unless the projection is a TMatrixProjection. The scale is
    // held within 1e-9 + 1e-15 .. 1e7; a failure puts back projection,
    // origin and history and goes on.
    void Navigate(const Geomet::TDPoint& center, bool pushHistory, double scale) override;

protected:
    ~TMatrixProjectionNavigator() override = default;

private:
    double xAngle_ = 0;
    bool yMirror_ = false;
};

using TPaperRectEvent = std::function<void(const Geomet::TDRect& rect)>;

// Picks a paper rectangle with the left button: a dotted XOR frame, or the
// shaded look that greys everything outside it.
class TPageRectSelector : public TEditor {
public:
    TPageRectSelector(TCursor cursor, TPaperRectEvent onChange, TPaperRectEvent onDone, bool shadedLook);

    const TPenInfo& Pen() const noexcept { return pen_; }
    const TBrushInfo& OutsideBrush() const noexcept { return outsideBrush_; }
    TCursor Cursor() const noexcept { return cursor_; }
    void SetOnDone(TPaperRectEvent handler) { onDone_ = std::move(handler); }
    const Geomet::TDPoint& StartPoint() const noexcept { return startPoint_; }
    const Geomet::TDPoint& CurrentPoint() const noexcept { return currentPoint_; }
    // Normalised.
    const Geomet::TDRect& Rect() const noexcept { return rect_; }
    bool Started() const noexcept { return started_; }
    // 0 free, 1 the window's width/height ratio (the default), 2 AspectRatio.
    uint8_t AspectMode() const noexcept { return aspectMode_; }
    void SetAspectMode(uint8_t mode) noexcept { aspectMode_ = mode; }
    double AspectRatio() const noexcept { return aspectRatio_; }
    void SetAspectRatio(double ratio) noexcept { aspectRatio_ = ratio; }
    // World bounds outside which the pointer shows crNo.
    void SetBounds(const Geomet::TDRect& bounds) noexcept { bounds_ = bounds, hasBounds_ = true; }
    bool IsOutsideBounds(const TPoint& point) const;

    void TrackPoint(const TPoint& point) override;
    void DrawOverlay(TCanvas& canvas) override;
    void Paint(TCanvas& canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;

protected:
    ~TPageRectSelector() override = default;

private:
    bool IsXorLook() const;
    void Refresh();

    TPenInfo pen_;
    TBrushInfo outsideBrush_;
    TPaperRectEvent onChange_;
    TPaperRectEvent onDone_;
    TCursor cursor_;
    Geomet::TDPoint startPoint_;
    Geomet::TDPoint currentPoint_;
    Geomet::TDRect rect_;
    bool started_ = false;
    uint8_t aspectMode_ = 1;
    double aspectRatio_ = 1;
    bool hasBounds_ = false;
    Geomet::TDRect bounds_;
};

} // namespace korvo

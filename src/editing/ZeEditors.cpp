// The editor base, the edit window's notifications and timer entries, the
// overlay routines, and the unit's cursors, message and start-up.
#include "editing/ZeEditors.h"

#include <array>
#include <string_view>

#include "base/ZeSysUtils.h"
#include "platform/MessageQueue.h"
#include "platform/RegisteredMessages.h"
#include "render/DeviceInfos.h"

namespace korvo {

// ---- TEditor

void TEditor::ReleaseLinks() {
    if (window_) window_->RemoveEditor(this);
}

void TEditor::KeyDown(uint16_t key, TShiftState) {
    if (key != VK_ESCAPE || !window_) return;
    const TEditorDispatchState state = window_->DispatchState();
    // The state is tested first, so Cancel does not run in the pre-pass, first or last pass, and
    // an editor that sits in several passes is not cancelled early. When Cancel answers false the
    // event stays unhandled and the walk goes on to the next editor.
    if ((state == edsActiveEditor || state == edsNormalPass) && Cancel()) SetHandled();
}

TEditWindow& TEditor::GetValidOwner() const {
    CheckInternal(window_ != nullptr, "TEditor.GetValidOwner", "Не задано окно редактирования");
    return *window_;
}

TCanvas& TEditor::GetCanvas() const {
    return GetValidOwner().Canvas();
}

TDeviceInfo& TEditor::GetDeviceInfo() const {
    return GetValidOwner().DeviceInfo();
}

bool TEditor::IsActive() const {
    return window_ && window_->ActiveEditor() == this;
}

void TEditor::SetActive(bool value) {
    // False clears the window's active editor even when that is another editor; test IsActive
    // first where this matters.
    GetValidOwner().SetActiveEditor(value ? this : nullptr);
}

void TEditor::SetHandled() {
    if (window_) window_->SetHandled(true);
}

bool TEditor::IsHandled() const {
    return !window_ || window_->Handled();
}

void TEditor::SetTimerInterval(int32_t milliseconds) {
    if (milliseconds == timerInterval_) return;
    // Stored even without a window, where no timer is started here.
    timerInterval_ = milliseconds;
    if (window_) window_->SetEditorTimer(this, milliseconds);
}

void TEditor::ShowStatus(const std::string& text) {
    if (window_) window_->ShowStatus(this, text);
}

void TEditor::UpdateContextMenu() {
    if (window_) window_->RebuildContextMenu();
}

TWindowCanvas TEditor::GetWindowDC() {
    return GetValidOwner().GetWindowDC();
}

void TEditor::PaintNow() {
    // Overlays are XOR drawings: one painted while they are hidden would be erased, not shown, by
    // the draw of the last show. For the same reason a second call with unchanged state removes
    // the overlay.
    if (!window_ || !window_->OverlaysVisible()) return;
    TWindowCanvas canvas = window_->GetWindowDC();
    TDeviceInfo& info = window_->DeviceInfo();
    info.SetClipRect(info.DeviceRect());
    ResetCanvasTools(*canvas);
    DrawOverlay(*canvas);
}

void DetachEditor(TEditor* editor) {
    // The window's list holds a reference that may be the last one, so a caller that uses the
    // editor afterwards needs its own.
    if (editor && editor->Window()) editor->Window()->RemoveEditor(editor);
}

void TWindowCanvasRelease::operator()(TCanvas* canvas) const {
    // The handle is read while the canvas still exists, and the context is deleted only after the
    // canvas that draws on it.
    const HDC dc = canvas->Handle();
    delete canvas;
    DeleteDC(dc);
    // Window is null once the widget is destroyed; the context is freed all the same.
    if (Window) Window->update();
}

// ---- Notifications

void TEditWindowNotifyClient::Notify(TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
    if (onNotify_) onNotify_(window, event, editor);
}

void TEditWindowNotifyList::Notify(TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
    NotifyEach<TEditWindowNotifyClient>(
        [&](TEditWindowNotifyClient& client) { client.Notify(window, event, editor); });
}

void AddEditWindowNotifyClient(TEditWindowNotifyList& list, TEditWindowNotifyClient* client) {
    list.AddClient(client);
}

void RemoveEditWindowNotifyClient(TEditWindowNotifyList& list, TEditWindowNotifyClient* client) {
    list.RemoveClient(client);
}

void NotifyEditWindowClients(TEditWindowNotifyList& list, TEditWindow& window, TEditWindowEvent event,
                             TEditor* editor) {
    list.Notify(window, event, editor);
}

// ---- TTimerInfo

TTimerInfo::TTimerInfo(TEditor* editor, TMessageWindow& target, uintptr_t timer, int32_t interval)
    : editor_(editor), target_(target), timer_(timer), interval_(interval) {
    target_.SetTimer(timer_, std::chrono::milliseconds(interval_));
}

TTimerInfo::~TTimerInfo() {
    // target_ is a plain reference, so the message window must outlive its timer entries.
    target_.KillTimer(timer_);
}

void TTimerInfo::SetInterval(int32_t interval) {
    interval_ = interval;
    // The timer number is kept, so a lookup by Timer still finds this entry.
    target_.SetTimer(timer_, std::chrono::milliseconds(interval_));
}

// ---- Overlays

void HideEditWindowOverlays(TEditWindow& window) {
    // Hides nest: hide, hide, show, show takes the count 0, 1, 2, 1, 0, erasing at the first and
    // drawing at the last. An editor must hide before it changes what its overlay is drawn from,
    // or the XOR erase misses the old lines.
    if (window.overlayHideCount_ == 0) {
        window.DrawOverlays(false);
        window.OverlaysChanged();
    }
    // Raised only after the erase, so OverlaysVisible is still true while DrawOverlays and
    // OverlaysChanged run, as it is in the matching show.
    ++window.overlayHideCount_;
}

void ShowEditWindowOverlays(TEditWindow& window) {
    KORVO_ASSERT(window.overlayHideCount_ >= 1);
    if (--window.overlayHideCount_ == 0) {
        window.DrawOverlays(true);
        window.OverlaysChanged();
    }
}

// ---- Cursors, message and start-up of the unit

namespace {

TCursor editorCursorBase = 0;
int zeEditorsUnitStarted = 0;
bool mouseWheelAsZoomScale = true;
double editZoomMultiplier = 1.5;

} // namespace

bool MouseWheelAsZoomScale() {
    return mouseWheelAsZoomScale;
}

void SetMouseWheelAsZoomScale(bool value) {
    mouseWheelAsZoomScale = value;
}

double EditZoomMultiplier() {
    return editZoomMultiplier;
}

void SetEditZoomMultiplier(double factor) {
    KORVO_ASSERT(factor > 1);
    editZoomMultiplier = factor;
}

TCursor EditorCursorBase() {
    return editorCursorBase;
}

TCursor EditorCursor(TEditorCursorOffset offset) {
    // Before InitZeEditorsUnit the base is 0 and this gives the bare offset.
    return TCursor(editorCursorBase + offset);
}

uint32_t WM_UPDATECONTEXT() {
    static const uint32_t message = RegisterWindowMessage("WM_UPDATECONTEXT");
    return message;
}

void InitZeEditorsUnit() {
    // Later calls only raise the counter, so the cursors are registered once.
    if (zeEditorsUnitStarted++ != 0) return;
    // The names must stay in the order of TEditorCursorOffset, since EditorCursor adds the offset
    // to the base: ZOOM_IN is at index 9, as ecZoomIn is.
    editorCursorBase = RegisterCursors(
        {"SCROLL_LEFT",       "SCROLL_RIGHT",    "SCROLL_UP",          "SCROLL_DOWN", "SCROLL_LEFTTOP",
         "SCROLL_LEFTBOTTOM", "SCROLL_RIGHTTOP", "SCROLL_RIGHTBOTTOM", "SCROLL_HAND", "ZOOM_IN",
         "SELECTRECT",        "CR_MOVE",         "BASEPOINT",          "CR_ROTATE",   "CR_ANCHOR",
         "CR_ANCHORLINE",     "CR_AIM",          "CR_ADDPOINT",        "CR_DELPOINT", "HAND_CLOSED",
         "HAND_OPENED",       "CR_ANCHORCROSS"});
    WM_UPDATECONTEXT();
}

} // namespace korvo

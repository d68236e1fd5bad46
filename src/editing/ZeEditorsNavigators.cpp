// The navigators: edge zones, the view history, zooming and fitting, the
// modes with their cursors, scrolling by edges, keys and the hand, and the
// matrix navigator's projection rebuild.
#include "editing/ZeEditors.h"

#include <QKeySequence>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "baseui/MenuUtils.h"
#include "platform/Exceptions.h"
#include "platform/SystemMetrics.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"
#include "render/ViewNavigation.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

constexpr int kScrollZoneMargin = 20;
constexpr int kAutoScrollStep = 24;
constexpr int32_t kAutoScrollInterval = 100;
constexpr double kMaxZoomScale = 1e7;
constexpr double kMinZoomScale = 1e-9;

// Indexed by the numbers that EdgeFlagsZone returns, so the two orders must stay in step: zone 4
// is left and top, hence {-1, -1}, and zone 5 is left and bottom, hence {-1, 1}. Negative values
// mean left or up.
constexpr TPoint kZoneDirections[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

// The part of the client rectangle that a picture shifted by offset no longer covers.
std::vector<TRect> UncoveredRects(const TRect& client, const TPoint& offset) {
    // Gives at most one vertical and one horizontal strip. On a 200 by 100 client at (0, 0),
    // offset (10, -5) yields {0, 0, 10, 100} and {0, 95, 200, 100}. The two overlap in the corner,
    // and a zero offset yields no strips.
    std::vector<TRect> strips;
    if (offset.X > 0) strips.push_back({client.Left, client.Top, client.Left + offset.X, client.Bottom});
    if (offset.X < 0) strips.push_back({client.Right + offset.X, client.Top, client.Right, client.Bottom});
    if (offset.Y > 0) strips.push_back({client.Left, client.Top, client.Right, client.Top + offset.Y});
    if (offset.Y < 0) strips.push_back({client.Left, client.Bottom + offset.Y, client.Right, client.Bottom});
    return strips;
}

} // namespace

// A point outside the rectangle still counts as near the edge it has crossed, because its distance
// there is negative. The comparisons are strict: with a margin of 20 and a width of 100, X from 0
// to 19 is left and X from 81 is right.
uint8_t GetRectZone(const TPoint& point, const TRect& rect, const TRect& margins) {
    const bool left = point.X - rect.Left < margins.Left;
    const bool top = point.Y - rect.Top < margins.Top;
    const bool right = rect.Right - point.X < margins.Right;
    const bool bottom = rect.Bottom - point.Y < margins.Bottom;
    return EdgeFlagsZone(left, right, top, bottom);
}

// Corners are tested before single edges, otherwise a point near two edges would scroll along one
// axis only. In a rectangle so narrow that left and right both hold, left wins, and top wins over
// bottom. The result also serves as an offset from EditorCursorBase(), so renumbering the zones
// changes the cursors too.
uint8_t EdgeFlagsZone(bool left, bool right, bool top, bool bottom) {
    if (left && top) return 4;
    if (left && bottom) return 5;
    if (right && top) return 6;
    if (right && bottom) return 7;
    if (left) return 0;
    if (right) return 1;
    if (top) return 2;
    if (bottom) return 3;
    return kNoScrollZone;
}

TPoint RectZoneDirection(uint8_t zone) {
    return zone < kNoScrollZone ? kZoneDirections[zone] : TPoint{0, 0};
}

void ScrollEditWindowByKey(TEditWindow& window, int dx, int dy) {
    // Division truncates toward zero, then the low four bits are cleared.
    window.ScrollBy(((window.width() * dx) / 2) & ~15, ((window.height() * dy) / 2) & ~15);
}

// ---- TEditWindowNavigator

TEditWindowNavigator::TEditWindowNavigator()
    : notifyClient_(false, [this](TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
          EditorNotify(window, event, editor);
      }) {
    // The mouse and key handlers branch on the window's dispatch state, so the passes requested
    // here must cover the ones they test for.
    SetOptions(eoPrePass | eoFirstPass | eoNormalPass | eoLastPass);
}

TEditWindowNavigator::~TEditWindowNavigator() {
    // A zoom rectangle still in a window must not call back into a gone navigator.
    if (watchedEditor_) watchedEditor_->SetOnDone({});
}

void TEditWindowNavigator::ReleaseLinks() {
    // The selector's callback holds a bare pointer to this navigator, so it is cleared before the
    // reference is dropped; the selector may live on in the window.
    if (watchedEditor_) watchedEditor_->SetOnDone({});
    watchedEditor_.Reset();
    TEditor::ReleaseLinks();
}

void TEditWindowNavigator::SetZoomFactor(double factor) {
    // ZoomInAt multiplies by this value and ZoomOutAt divides by it. A factor of 1 would make both
    // do nothing, and a smaller one would swap their directions.
    KORVO_ASSERT(factor > 1);
    zoomMultiplier_ = factor;
}

uint8_t TEditWindowNavigator::GetScrollZone(const TPoint& point) {
    const TEditWindow& window = GetValidOwner();
    const TRect client{0, 0, window.width(), window.height()};
    const TRect margins{kScrollZoneMargin, kScrollZoneMargin, kScrollZoneMargin, kScrollZoneMargin};
    // The zone is also remembered, because UpdateCursor reads scrollZone_ instead of working it
    // out again. MouseMove calls this method in places just for that effect and ignores the
    // result.
    scrollZone_ = GetRectZone(point, client, margins);
    return scrollZone_;
}

// ---- View history

bool TEditWindowNavigator::PushView() {
    const TDeviceInfo& info = GetDeviceInfo();
    const TDPoint center = ViewCenter(info);
    const double scale = info.Projection().GetScale();
    if (history_.Count() > 0) {
        const auto* last = static_cast<const TNavigateInfo*>(history_.Last());
        // A view that matches the last entry within these tolerances is not stored twice, so going
        // back does not stop on a step that changes nothing. The false result also tells the
        // caller that there is no new entry to take back.
        if (last->Center.IsNear(center, 1e-10) && std::abs(last->Scale - scale) <= 1e-14) return false;
    }
    history_.Add(new TNavigateInfo(center, scale));
    return true;
}

void TEditWindowNavigator::DropLastView() {
    if (history_.Count() > 0) history_.Delete(history_.Count() - 1);
}

void TEditWindowNavigator::ZoomPrev() {
    if (history_.Count() == 0) return;
    // The reference is taken before the entry is deleted from the history, since its centre and
    // scale are still needed for the call below.
    const ComPtr<TNavigateInfo> last(static_cast<TNavigateInfo*>(history_.Last()));
    DropLastView();
    // History is not pushed here. Otherwise the view being left would become the newest entry, and
    // repeated calls would switch between two views instead of walking back.
    Navigate(last->Center, false, last->Scale);
}

// ---- Zooming

TDPoint TEditWindowNavigator::GetCenter() const {
    return ViewCenter(GetDeviceInfo());
}

double TEditWindowNavigator::GetZoomScale() const {
    return GetDeviceInfo().Projection().GetScale();
}

void TEditWindowNavigator::Navigate(const TDPoint& center, bool pushHistory, double scale) {
    if (pushHistory) PushView();
    // This base version changes no projection itself: it hands the centre and scale to the
    // callback, if one is set. TMatrixProjectionNavigator overrides it and does the work directly.
    if (onNavigate_) onNavigate_(*this, center, scale);
}

void TEditWindowNavigator::ZoomByFactor(double factor) {
    Navigate(GetCenter(), true, GetZoomScale() * factor);
}

void TEditWindowNavigator::UnzoomByFactor(double factor) {
    Navigate(GetCenter(), true, GetZoomScale() / factor);
}

void TEditWindowNavigator::ZoomInAt(const TDPoint& point) {
    ZoomAtPoint(point, GetZoomScale() * zoomMultiplier_);
}

void TEditWindowNavigator::ZoomOutAt(const TDPoint& point) {
    ZoomAtPoint(point, GetZoomScale() / zoomMultiplier_);
}

void TEditWindowNavigator::ZoomAtPoint(const TDPoint& point, double scale) {
    // Keeps the world point under the given paper point at the same place in the window. Its
    // distance from the origin is noted first, the scale is changed, and the origin is then moved
    // to restore that distance. With origin (0, 0) and point (10, 5), if the world point lands on
    // (20, 10) after the zoom, the origin becomes (10, 5).
    scale = std::clamp(scale, kMinZoomScale, kMaxZoomScale);
    TDeviceInfo& info = GetDeviceInfo();
    const TDPoint origin = info.GetOrigin();
    const TDPoint offset{point.X - origin.X, point.Y - origin.Y};
    // Must be taken before Navigate, while the projection still matches the paper point that was
    // passed in.
    const TDPoint world = info.Projection().Inverse(point);
    info.BeginUpdate();
    try {
        // Navigate centres the view and records the old one in the history; the origin it sets is
        // replaced just below.
        Navigate(GetCenter(), true, scale);
        const TDPoint moved = info.Projection().Forward(world);
        info.SetOrigin({moved.X - offset.X, moved.Y - offset.Y});
    } catch (...) {
        info.EndUpdate();
        throw;
    }
    info.EndUpdate();
}

void TEditWindowNavigator::ZoomToFitPaperRect(const TDRect& rect) {
    const TDeviceInfo& info = GetDeviceInfo();
    // Navigate expects a world centre, so the paper centre is converted with the current
    // projection before that projection is rebuilt.
    const TDPoint center = info.Projection().Inverse(rect.Center());
    Navigate(center, true, ScaleToFitPaperRect(info.PaperBounds(), rect, info.Projection().GetScale()));
}

void TEditWindowNavigator::ZoomToFitWorldRect(const TDRect& rect) {
    ZoomToFitPaperRect(GetDeviceInfo().Projection().ForwardRect(rect));
}

void TEditWindowNavigator::ZoomToBounds(const TDRect& rect) {
    // Receives the result of the zoom rectangle. A plain click leaves a rectangle with practically
    // no size, which cannot be fitted, so it zooms in by the set factor at that point. Both sides
    // must be tiny; a thin but long rectangle is still fitted.
    if (rect.Width() < 1e-9 && rect.Height() < 1e-9)
        ZoomInAt(rect.Center());
    else
        ZoomToFitPaperRect(rect);
}

void TEditWindowNavigator::FitWorldBounds(const TDRect& rect, int fitMode) {
    // The fit below asks for a push as well, but the view has not changed by then, so PushView
    // finds it equal to the last entry and adds nothing.
    PushView();
    const TDeviceInfo& info = GetDeviceInfo();
    ZoomToFitWorldRect(
        FitWorldBoundsTarget(rect, info.Projection().InverseRect(info.PaperBounds()), fitMode));
}

// ---- Modes and cursors

void TEditWindowNavigator::SetMode(TNavigatorMode mode) {
    // While the hand is sticky, a request for no mode falls back to the hand. Temporary modes can
    // therefore end with SetMode(nmNone) and need not know what was on before them.
    if (mode == nmNone && stickyHand_) mode = nmHandScroll;
    if (mode != mode_) {
        // The snapshot belongs to the hand mode and is freed on leaving it. Code that still needs
        // the snapshot, such as EndHandDrag, must run before the mode changes.
        if (mode_ == nmHandScroll) FreeCountedBitmap(dragSnapshot_);
        mode_ = mode;
        if (onModeChange_) onModeChange_(*this);
    }
    UpdateCursor();
}

void TEditWindowNavigator::UpdateCursor() {
    TEditWindow* const window = Window();
    if (!window) return;
    // An edge zone takes priority over the mode's own cursor, as it does for presses in MouseDown.
    // With no zone and no mode that has a cursor, the method returns without marking the event
    // handled.
    if (scrollZone_ != kNoScrollZone)
        window->SetCursor(TCursor(EditorCursorBase() + scrollZone_));
    else if (mode_ == nmZoomRect || mode_ == nmZoomRectKeys)
        window->SetCursor(EditorCursor(ecZoomIn));
    else if (mode_ == nmHandScroll)
        window->SetCursor(EditorCursor(IsActive() ? ecHandClosed : ecHandOpened));
    else
        return;
    SetHandled();
}

void TEditWindowNavigator::StartScrollByHand(bool live) {
    liveHandScroll_ = live;
    stickyHand_ = true;
    SetMode(nmHandScroll);
}

void TEditWindowNavigator::StopScrollByHand() {
    // Must be cleared before SetMode, which would otherwise turn nmNone back into nmHandScroll.
    stickyHand_ = false;
    SetMode(nmNone);
}

void TEditWindowNavigator::CancelMode() {
    if (watchedEditor_) DetachEditor(watchedEditor_.Get());
    SetMode(nmNone);
}

void TEditWindowNavigator::EditorNotify(TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
    // Reacts only to the removal of the selector being watched. When StartZoomRectangle has
    // already put a newer one in its place, the removal of the old one is ignored.
    if (event != ewnRemoved || !watchedEditor_ || editor != watchedEditor_.Get()) return;
    watchedEditor_.Reset();
    RemoveEditWindowNotifyClient(window.NotifyList(), &notifyClient_);
    SetMode(nmNone);
}

// ---- Mouse

void TEditWindowNavigator::StartAutoScroll() {
    // The mode is set first because TimerTick returns at once in any other mode. The direct call
    // makes the first step without waiting for the timer, and it also ends the mode straight away
    // if the cursor is outside the zones.
    SetMode(nmAutoScroll);
    SetTimerInterval(kAutoScrollInterval);
    TimerTick();
}

void TEditWindowNavigator::StartZoomRectangle(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    const ComPtr<TPageRectSelector> selector(new TPageRectSelector(
        EditorCursor(ecZoomIn), {}, [this](const TDRect& rect) { ZoomToBounds(rect); }, zoomRectLook_));
    selector->SetAspectMode(1);
    // An earlier selector loses its callback before it is replaced, so it can no longer zoom this
    // navigator when it finishes.
    if (watchedEditor_) watchedEditor_->SetOnDone({});
    watchedEditor_ = selector;
    // Removing before adding keeps a single registration when a previous rectangle is still being
    // watched.
    RemoveEditWindowNotifyClient(window.NotifyList(), &notifyClient_);
    AddEditWindowNotifyClient(window.NotifyList(), &notifyClient_);
    window.AddEditor(selector.Get());
    // The press that started the rectangle has already been delivered to the navigator, so it is
    // passed on by hand to give the selector its starting corner.
    selector->MouseDown(button, shift, point);
}

void TEditWindowNavigator::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    const TEditorDispatchState state = window.DispatchState();
    if (state == edsPrePass) {
        // The right press is only noted here and not marked handled, since it may turn out to be a
        // simple click. In rightDragState_, 0 is no press, 1 is pressed and 2 is dragging;
        // MouseMove makes the step from 1 to 2.
        if (mode_ != nmZoomRectKeys && mode_ != nmHandScroll && button == mbRight) {
            rightDragState_ = 1;
            rightPressPoint_ = point;
        }
        return;
    }
    if (state != edsFirstPass) return;
    const uint8_t zone = GetScrollZone(point);
    if (zone != kNoScrollZone) {
        if (shift & ssCtrl) {
            const TPoint direction = RectZoneDirection(zone);
            ScrollEditWindowByKey(window, direction.X, direction.Y);
            SetMode(nmNone);
        } else {
            // Comes before the scroll starts, because TimerTick ends the mode when the window has
            // no active editor.
            SetActive(true);
            StartAutoScroll();
        }
    } else if (mode_ == nmZoomRect || mode_ == nmZoomRectKeys) {
        if (button == mbRight) {
            ZoomOutAt(GetDeviceInfo().DeviceToPaper(point));
            window.SuppressContextMenu();
        } else {
            StartZoomRectangle(button, shift, point);
        }
    } else if (mode_ == nmHandScroll) {
        BeginHandDrag(point);
        window.SuppressContextMenu();
    } else {
        return;
    }
    SetHandled();
}

void TEditWindowNavigator::MouseMove(TShiftState shift, const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    switch (window.DispatchState()) {
    case edsPrePass:
        if (rightDragState_ == 1 && (std::abs(point.X - rightPressPoint_.X) > GetSystemMetrics(SM_CXDRAG) ||
                                     std::abs(point.Y - rightPressPoint_.Y) > GetSystemMetrics(SM_CYDRAG))) {
            // The drag starts from the press point, not the current one, so the distance used up
            // by the threshold is not lost. Activation inside BeginHandDrag comes before SetMode,
            // which lets UpdateCursor choose the closed hand.
            BeginHandDrag(rightPressPoint_);
            SetMode(nmHandScroll);
            rightDragState_ = 2;
            SetHandled();
        } else if (rightDragState_ == 2) {
            SetHandled();
        } else {
            GetScrollZone(point);
            TEditor* const active = window.ActiveEditor();
            // Scrolls for another editor that is active and allows it, for example while something
            // is dragged to the edge. The mode test stops every further move from restarting the
            // scroll, which would add an extra step each time.
            if (mode_ != nmAutoScroll && scrollZone_ != kNoScrollZone && active && active != this &&
                (active->Options() & eoAutoScroll))
                StartAutoScroll();
        }
        break;
    case edsActiveEditor:
        if (mode_ == nmHandScroll) {
            DragTo(point);
        } else {
            const uint8_t zone = GetScrollZone(point);
            window.SetCursor(zone == kNoScrollZone ? crDefault : TCursor(EditorCursorBase() + zone));
        }
        SetHandled();
        break;
    case edsFirstPass:
        GetScrollZone(point);
        // Holding Shift and Ctrl turns on the zoom rectangle, but only from no mode or from the
        // hand, so an explicitly chosen nmZoomRect is left alone. The keys are checked on mouse
        // moves, so releasing them takes effect at the next move.
        if ((shift & kModifierKeys) == (ssShift | ssCtrl)) {
            if (mode_ == nmNone || mode_ == nmHandScroll) SetMode(nmZoomRectKeys);
        } else if (mode_ == nmZoomRectKeys) {
            SetMode(nmNone);
        }
        UpdateCursor();
        break;
    case edsLastPass:
        window.SetCursor(crDefault);
        break;
    default:
        break;
    }
}

void TEditWindowNavigator::MouseUp(TMouseButton, TShiftState, const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    if (IsActive()) {
        SetActive(false);
        // The hand drag is finished before the right-button branch below resets the mode, as that
        // would free the snapshot EndHandDrag needs to know that the view still has to be moved.
        if (mode_ == nmHandScroll) {
            EndHandDrag(point);
        } else {
            SetTimerInterval(0);
            SetMode(nmNone);
        }
        SetHandled();
    }
    if (rightDragState_ == 2) {
        SetMode(nmNone);
        // A right-button drag must not end by opening the context menu.
        window.SuppressContextMenu();
    }
    rightDragState_ = 0;
}

void TEditWindowNavigator::TimerTick() {
    if (mode_ != nmAutoScroll) return;
    TEditWindow& window = GetValidOwner();
    // The cursor position is read anew on each tick, so scrolling goes on while the mouse rests
    // and follows it from one zone to another. In zone 4 a tick scrolls by (-24, -24).
    const uint8_t zone = GetScrollZone(window.GetCursorPoint());
    if (zone != kNoScrollZone && window.ActiveEditor()) {
        const TPoint direction = RectZoneDirection(zone);
        window.ScrollBy(direction.X * kAutoScrollStep, direction.Y * kAutoScrollStep);
    } else {
        SetMode(nmNone);
        SetTimerInterval(0);
    }
}

// ---- Hand drag

void TEditWindowNavigator::BeginHandDrag(const TPoint& point) {
    SetActive(true);
    dragStart_ = point;
    // Live scrolling takes no snapshot, and DragTo and EndHandDrag tell the two ways of dragging
    // apart by whether one exists.
    if (liveHandScroll_) return;
    TEditWindow& window = GetValidOwner();
    window.SetCursor(EditorCursor(ecHandClosed));
    // The window's picture as it is now; nothing covers the image it is taken from.
    dragSnapshot_ = CreateCountedBitmap(window.width(), window.height());
    TWindowCanvas source = window.GetWindowDC();
    BitBlt(dragSnapshot_->Canvas().Handle(), 0, 0, window.width(), window.height(), source->Handle(), 0, 0,
           SRCCOPY);
}

void TEditWindowNavigator::DragTo(const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    window.SetCursor(EditorCursor(ecHandClosed));
    if (dragSnapshot_) {
        // With a snapshot, the offset is measured from the press point and the original picture is
        // drawn again each time, so dragStart_ must stay fixed during the drag.
        const TPoint offset{point.X - dragStart_.X, point.Y - dragStart_.Y};
        TWindowCanvas canvas = window.GetWindowDC();
        BitBlt(canvas->Handle(), offset.X, offset.Y, window.width(), window.height(),
               dragSnapshot_->Canvas().Handle(), 0, 0, SRCCOPY);
        // The copy does not reach the strips that the picture has moved away from, so they are
        // filled with the window colour to wipe out what was drawn there before.
        canvas->Brush() = {TBrushStyle::bsSolid, window.Color()};
        for (const TRect& strip : UncoveredRects({0, 0, window.width(), window.height()}, offset))
            canvas->FillRect(strip);
    } else if (!(point == dragStart_)) {
        // The view scrolls against the mouse so that the drawing follows it: from X 100 to 110 the
        // call is ScrollBy(-10, ...). The start point then advances, since each move scrolls only
        // by the new part.
        window.ScrollBy(dragStart_.X - point.X, dragStart_.Y - point.Y);
        dragStart_ = point;
    }
}

void TEditWindowNavigator::EndHandDrag(const TPoint& point) {
    TEditWindow& window = GetValidOwner();
    window.SetCursor(EditorCursor(ecHandOpened));
    // A live drag has already moved the view step by step, so there is nothing left to apply.
    if (!dragSnapshot_) return;
    FreeCountedBitmap(dragSnapshot_);
    const TPoint offset{point.X - dragStart_.X, point.Y - dragStart_.Y};
    TDeviceInfo& info = window.DeviceInfo();
    // The picture is already in place: only the uncovered strip is painted again.
    window.BeginUpdate();
    try {
        info.BeginUpdate();
        const TDPoint origin = info.GetOrigin();
        // The offset is in device pixels and the origin in paper units, hence the division.
        // Dragging 30 pixels to the right at a ScaleX of 3 lowers the origin by 10, which moves
        // the drawing right.
        info.SetOrigin({origin.X - offset.X / info.ScaleX(), origin.Y - offset.Y / info.ScaleY()});
        info.EndUpdate();
    } catch (...) {
        window.EndUpdate();
        throw;
    }
    window.EndUpdate();
    for (const TRect& strip : UncoveredRects({0, 0, window.width(), window.height()}, offset))
        window.InvalidateDeviceRect(strip);
}

// ---- Keys and the context menu

void TEditWindowNavigator::KeyDown(uint16_t key, TShiftState shift) {
    TEditWindow& window = GetValidOwner();
    const TEditorDispatchState state = window.DispatchState();
    // Escape is taken in the first pass, and only while the hand is sticky; otherwise it goes on
    // to the base class.
    if (state == edsFirstPass && key == VK_ESCAPE && stickyHand_) {
        StopScrollByHand();
        SetHandled();
        return;
    }
    if (state == edsNormalPass) {
        const bool ctrl = (shift & ssCtrl) != 0;
        // Arrows: half a page with Ctrl, a step without.
        const auto arrow = [&](int dx, int dy) {
            if (ctrl)
                ScrollEditWindowByKey(window, dx, dy);
            else
                window.ScrollBy(dx * kAutoScrollStep, dy * kAutoScrollStep);
        };
        switch (key) {
        case VK_PRIOR:
            ScrollEditWindowByKey(window, 0, -1);
            break;
        case VK_NEXT:
            ScrollEditWindowByKey(window, 0, 1);
            break;
        case VK_END:
            ScrollEditWindowByKey(window, 1, 0);
            break;
        case VK_HOME:
            ScrollEditWindowByKey(window, -1, 0);
            break;
        case VK_LEFT:
            arrow(-1, 0);
            break;
        case VK_RIGHT:
            arrow(1, 0);
            break;
        case VK_UP:
            arrow(0, -1);
            break;
        case VK_DOWN:
            arrow(0, 1);
            break;
        case VK_ADD:
            ZoomIn();
            break;
        case VK_SUBTRACT:
            ZoomOut();
            break;
        default:
            TEditor::KeyDown(key, shift);
            return;
        }
        SetHandled();
        return;
    }
    TEditor::KeyDown(key, shift);
}

void TEditWindowNavigator::ContextZoomPrev(int32_t tag) {
    // The menu item can run after the navigator has left its window, and then there is no view to
    // restore.
    if (tag == 1 && Window()) ZoomPrev();
}

void TEditWindowNavigator::FillContextMenu(TContextMenu& menu) {
    // The click runs after the menu closed; the item keeps the navigator alive till then.
    const ComPtr<TEditWindowNavigator> self(this);
    menu.AddItem(
        "Предыдущий масштаб", QKeySequence(Qt::Key_Backspace),
        [self](int32_t tag) { self->ContextZoomPrev(tag); }, CI_HIDDEN, 0, 1);
}

// ---- TMatrixProjectionNavigator

void TMatrixProjectionNavigator::SetXAngle(double angle) {
    if (angle == xAngle_) return;
    xAngle_ = angle;
    // The new angle is stored first because Navigate reads it while rebuilding the projection.
    // Centre and scale stay the same, and no history is pushed, since an entry holds only those
    // two values and could not bring the angle back.
    Navigate(GetCenter(), false, GetZoomScale());
}

void TMatrixProjectionNavigator::SetYMirror(bool value) {
    if (value == yMirror_) return;
    yMirror_ = value;
    Navigate(GetCenter(), false, GetZoomScale());
}

void TMatrixProjectionNavigator::Navigate(const TDPoint& center, bool pushHistory, double scale) {
    TEditWindow& window = GetValidOwner();
    TDeviceInfo& info = window.DeviceInfo();
    auto* const projection = dynamic_cast<TMatrixProjection*>(&info.Projection());
    // With another kind of projection the call does nothing, and no history entry is made.
    if (!projection) return;
    info.BeginUpdate();
    try {
        // The copy is needed because the projection is rebuilt in place; a failure halfway is
        // undone from it.
        const ComPtr<TProjection> saved = projection->Clone();
        // Recorded before the rebuild so that the entry holds the view being left. The flag stays
        // false if PushView found a duplicate, so a rollback does not delete an older entry.
        const bool pushed = pushHistory && PushView();
        // Deeper than the deepest zoom is the deepest zoom (not scale 1).
        if (scale > kMaxZoomScale)
            scale = kMaxZoomScale;
        else if (scale <= kMinZoomScale)
            scale = kMinZoomScale + 1e-15;
        const TDPoint origin = info.GetOrigin();
        try {
            BuildNavigatorProjection(*projection, scale, xAngle_, yMirror_);
            CenterDeviceOn(info, projection->Forward(center));
        } catch (...) {
            // Projection, origin and history are put back together, so that after a failure the
            // view and the list of previous views still agree. The exception then travels on to
            // the caller.
            projection->Assign(static_cast<const TMatrixProjection&>(*saved));
            info.SetOrigin(origin);
            if (pushed) DropLastView();
            throw;
        }
        window.Invalidate();
        info.Changed();
    } catch (...) {
        info.EndUpdate();
        throw;
    }
    info.EndUpdate();
}

} // namespace korvo

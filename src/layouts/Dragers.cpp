// The drag tool and the paper-bound rectangle transform.
#include "layouts/Dragers.h"

#include "render/DeviceInfos.h"

namespace korvo {

// Turns mouse moves into one drag, drawn by a supplied painter and finished by a supplied end
// action, and maps points through a device projection for outlines. The first move fixes the start
// point; a later one whose filtered point differs begins the drag. Releasing the button runs the
// end action if a drag took place, while Cancel skips it; both then detach the tool.
TDrager::TDrager(int32_t handleCode, TDragPainter painter, TDragEnd onEnd, TPointFilter filter)
    : handleCode_(handleCode), painter_(std::move(painter)), onEnd_(std::move(onEnd)), filter_(std::move(filter)) {}

Geomet::TDPoint TDrager::FilteredPoint(const TPoint& point) const {
    const Geomet::TDPoint p = GetDeviceInfo().DeviceToWorld(point);
    return filter_ ? filter_(p) : p;
}

void TDrager::MouseMove(TShiftState shift, const TPoint& point) {
    shift_ = shift;
    const Geomet::TDPoint p = FilteredPoint(point);
    if (!started_) {
        started_ = true;
        startPoint_ = currentPoint_ = p;
    }
    // Points are compared after filtering, so moves that a filter maps to one point neither start
    // a drag nor repaint.
    if (!(p == currentPoint_)) {
        if (dragging_) PaintNow();
        currentPoint_ = p;
        if (!dragging_) {
            SetActive(true);
            dragging_ = true;
        }
        PaintNow();
    }
    SetHandled();
}

void TDrager::TrackPoint(const TPoint& point) {
    if (dragging_) currentPoint_ = FilteredPoint(point);
}

void TDrager::DrawOverlay(TCanvas& canvas) {
    if (dragging_ && painter_) painter_(*this, canvas);
}

void TDrager::MouseUp(TMouseButton, TShiftState shift, const TPoint&) {
    // Holds a reference so that detaching cannot destroy the object while this method still runs.
    const ComPtr<TDrager> keep(this);
    SetHandled();
    if (dragging_) {
        SetActive(false);
        shift_ = shift;
        // Painted while dragging_ is still true, since DrawOverlay draws nothing without it.
        PaintNow();
        dragging_ = false;
        if (onEnd_) {
            // The drager leaves the window even when the end action fails.
            struct TLeave {
                TDrager* self;
                ~TLeave() { DetachEditor(self); }
            } leave{this};
            onEnd_(*this);
            return;
        }
    }
    DetachEditor(this);
}

bool TDrager::Cancel() {
    const ComPtr<TDrager> keep(this);
    if (dragging_) {
        PaintNow();
        dragging_ = false;
        if (IsActive()) SetActive(false);
    }
    DetachEditor(this);
    return true;
}

// The bounds transform is applied first and the device projection second. info_ is a reference, so
// the device info must outlive this object.
Geomet::TDPoint TRectToRect::TransformPoint(const Geomet::TDPoint& p) const {
    return info_.Projection().Forward(TTransformBounds::TransformPoint(p));
}

Geomet::TDPoint TRectToRect::TransformCorner(const Geomet::TDPoint& p, uint8_t flags) const {
    return info_.Projection().Forward(TTransformBounds::TransformCorner(p, flags));
}

} // namespace korvo

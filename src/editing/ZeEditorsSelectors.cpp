// The page rectangle selector: a rectangle dragged with the left button,
// optionally in the window's proportions, drawn as an XOR frame or as a grey
// veil with a rounded hole.
#include "editing/ZeEditors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/DeviceInfos.h"

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

constexpr TColor kSelectorGrey = 0x808080;
constexpr uint8_t kPenStyleDot = 2;
constexpr uint8_t kPenModeXor = 14;
// The veil reaches past the window and rounds the hole's corners by these (paper units).
constexpr double kVeilMargin = 0.01;
constexpr double kHoleCornerRadius = 0.005;

// A closed rectangle with corners rounded by quarter arcs of radius (limited
// to half the smaller side), counter-clockwise from the bottom edge.
void AddRoundRectContour(TContour& contour, const TDRect& r, double radius) {
    // A rectangle 0.006 wide and 0.02 high with radius 0.005 gets 0.003, so opposite arcs meet
    // without crossing.
    radius = std::min(radius, std::min(r.Width(), r.Height()) / 2);
    // A rectangle without width or height leaves no room for arcs and goes in as a plain
    // rectangle.
    if (radius <= 0) {
        contour.AddRect(r, true);
        return;
    }
    // tan of a quarter of a quarter turn: the convexity of a counter-clockwise quarter arc.
    const double quarter = std::tan(std::numbers::pi / 8);
    contour.MoveTo({r.X1 + radius, r.Y1});
    contour.LineTo({r.X2 - radius, r.Y1});
    contour.ArcTo({r.X2, r.Y1 + radius}, quarter);
    contour.LineTo({r.X2, r.Y2 - radius});
    contour.ArcTo({r.X2 - radius, r.Y2}, quarter);
    contour.LineTo({r.X1 + radius, r.Y2});
    contour.ArcTo({r.X1, r.Y2 - radius}, quarter);
    contour.LineTo({r.X1, r.Y1 + radius});
    contour.ArcTo({r.X1 + radius, r.Y1}, quarter);
    contour.CloseLine();
}

} // namespace

TPageRectSelector::TPageRectSelector(TCursor cursor, TPaperRectEvent onChange, TPaperRectEvent onDone,
                                     bool shadedLook)
    : onChange_(std::move(onChange)), onDone_(std::move(onDone)), cursor_(cursor) {
    // The look is stored only as pen and brush; IsXorLook reads it back from the pen's mode, so
    // changing that mode also switches between DrawOverlay and Paint.
    if (shadedLook) {
        pen_ = MakePenInfo(kPenStyleSolid, kSelectorGrey, kPenModeCopy, 0, 1);
        outsideBrush_ = MakeBrushInfo(kBrushStyleSolid, kSelectorGrey, kSelectorGrey, 9);
    } else {
        pen_ = MakePenInfo(kPenStyleDot, kSelectorGrey, kPenModeXor, 0, 1);
        outsideBrush_ = MakeBrushInfo(kBrushStyleClear, kSelectorGrey, 0, 0);
    }
}

bool TPageRectSelector::IsXorLook() const {
    return pen_.Mode == kPenModeXor;
}

// Without bounds no point counts as outside. The test is made in world coordinates, not in the
// paper units of rect_.
bool TPageRectSelector::IsOutsideBounds(const TPoint& point) const {
    return hasBounds_ && !bounds_.ContainsPoint(GetDeviceInfo().DeviceToWorld(point));
}

// Sets the free corner from the pointer and rebuilds rect_. With an aspect mode the corner is
// computed in device pixels and only then turned into paper units.
void TPageRectSelector::TrackPoint(const TPoint& point) {
    const TDeviceInfo& info = GetDeviceInfo();
    if (aspectMode_ == 0) {
        currentPoint_ = info.DeviceToPaper(point);
    } else {
        if (aspectMode_ == 1) {
            // Mode 1 takes the ratio from the window at each call, so it follows a resize; other
            // non-zero modes use the stored aspectRatio_.
            const TEditWindow& window = GetValidOwner();
            aspectRatio_ = double(window.width()) / window.height();
        }
        const TPoint start = info.PaperToDevice(startPoint_);
        double w = point.X - start.X;
        double h = w / aspectRatio_;
        // The rectangle grows to reach the pointer on its farther side. With ratio 2, start (0, 0)
        // and pointer (100, 80), h is first 50; as 80 is more, h becomes 80 and w 160.
        if (w != 0 && h != 0 && std::abs(point.Y - start.Y) > std::abs(h)) {
            h = point.Y - start.Y;
            w = h * aspectRatio_;
        }
        // The direction comes from the pointer, since w may have been derived from h and carry its
        // sign. Pointer (-30, 80) with ratio 2 gives w = 160, and sx = -1 puts the corner at
        // (-160, 80).
        const int sx = point.X >= start.X ? 1 : -1;
        const int sy = point.Y >= start.Y ? 1 : -1;
        const TPoint corner{int32_t(std::nearbyint(start.X + std::abs(w) * sx)),
                            int32_t(std::nearbyint(start.Y + std::abs(h) * sy))};
        currentPoint_ = info.DeviceToPaper(corner);
    }
    rect_.InitByPoints(startPoint_, currentPoint_);
}

// The XOR look is drawn at once, while the veil covers the whole window and so needs a full
// repaint through Paint.
void TPageRectSelector::Refresh() {
    if (IsXorLook())
        PaintNow();
    else if (Window())
        Window()->Invalidate();
}

void TPageRectSelector::DrawOverlay(TCanvas& canvas) {
    if (!IsXorLook() || !started_) return;
    // DrawFocusRect works by XOR, so a second call with the same rectangle removes the first.
    DrawFocusRect(canvas.Handle(), GetDeviceInfo().PaperRectToDeviceRect(rect_));
}

void TPageRectSelector::Paint(TCanvas& canvas) {
    if (IsXorLook() || !started_) return;
    TDeviceInfo& info = GetDeviceInfo();
    TDRect veil = info.PaperBounds();
    veil.Inflate(kVeilMargin, kVeilMargin);
    TContour contour;
    contour.AddRect(veil, true);
    AddRoundRectContour(contour, rect_, kHoleCornerRadius);
    info.DrawPaperContour(canvas, contour, pen_, outsideBrush_, 1);
}

void TPageRectSelector::MouseDown(TMouseButton button, TShiftState, const TPoint& point) {
    SetHandled();
    if (button != mbLeft) return;
    started_ = true;
    // startPoint_ must be set before TrackPoint, which measures from it, and started_ before
    // Refresh, since nothing is drawn without it.
    startPoint_ = GetDeviceInfo().DeviceToPaper(point);
    TrackPoint(point);
    Refresh();
    SetActive(true);
}

void TPageRectSelector::MouseMove(TShiftState, const TPoint& point) {
    SetHandled();
    // The cursor follows the pointer before a drag as well, so the user sees where bounds_ ends.
    GetValidOwner().SetCursor(IsOutsideBounds(point) ? crNo : cursor_);
    if (!IsActive()) return;
    // In the XOR look this takes the old frame away, so it must run before TrackPoint changes
    // rect_; the second Refresh draws the new frame.
    Refresh();
    TrackPoint(point);
    Refresh();
    if (onChange_) onChange_(rect_);
}

void TPageRectSelector::MouseUp(TMouseButton, TShiftState, const TPoint& point) {
    SetHandled();
    // The button is not looked at: releasing any button ends a drag in progress.
    if (!IsActive()) return;
    SetActive(false);
    // Removes the frame last drawn. No Refresh follows TrackPoint, which here only settles rect_
    // for onDone_.
    Refresh();
    TrackPoint(point);
    // The selector leaves its window whatever OnDone does.
    const ComPtr<TPageRectSelector> self(this);
    try {
        if (onDone_) onDone_(rect_);
    } catch (...) {
        // The reference in self keeps this object alive here even if onDone_ already took the
        // selector out of its window.
        DetachEditor(this);
        throw;
    }
    DetachEditor(this);
}

} // namespace korvo

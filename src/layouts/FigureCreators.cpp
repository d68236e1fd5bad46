// The figure creators (see FigureCreators.h).
#include "layouts/FigureCreators.h"

#include <QApplication>

#include <cstdlib>

#include "figures/ObjProps.h"
#include "render/DeviceInfos.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// A click this near to the last point (pixels, both axes) is refused.
constexpr int32_t kCreatorPointGap = 5;

TDRect CreatorRect(const TDPoint& a, const TDPoint& b) {
    TDRect r;
    r.InitByPoints(a, b);
    return r;
}

// Points stay in picture coordinates and are turned into device points only here, at drawing time.
// Fewer than two points make no line, so nothing is drawn.
void CreatorPolyline(TCanvas& canvas, const TDeviceInfo& info, const std::vector<TDPoint>& points) {
    if (points.size() < 2) return;
    std::vector<TPoint> device;
    device.reserve(points.size());
    for (const TDPoint& p : points) device.push_back(info.WorldToDevice(p));
    canvas.Polyline(device);
}

} // namespace

// With A (0, 0), B (4, 0) and P (6, 3): dx is -4, len2 is 16 and t is -0.5, so the result is (4,
// 3). It lies straight across from B, and the side from it to P runs parallel to A-B.
TDPoint CreatorCornerPoint(const TDPoint& a, const TDPoint& b, const TDPoint& p) {
    // The part of P - B along A - B is dropped.
    const double dx = a.X - b.X, dy = a.Y - b.Y;
    const double len2 = dx * dx + dy * dy;
    // A and B coincide, so there is no direction to be square to; this also avoids the division by
    // zero below.
    if (len2 == 0) return p;
    const double t = ((p.X - b.X) * dx + (p.Y - b.Y) * dy) / len2;
    return {p.X - t * dx, p.Y - t * dy};
}

// With A (0, 0), B (4, 0) and P (6, 3), t is 24 / 16 = 1.5 and the foot is (6, 0). t is not
// clamped, so the foot may lie beyond B or before A.
TDPoint CreatorFootPoint(const TDPoint& a, const TDPoint& b, const TDPoint& p) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0) return a;
    const double t = ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2;
    return {a.X + t * dx, a.Y + t * dy};
}

// The filter works on picture coordinates, so the conversion comes first. Without a filter the
// converted point is used as it is.
TDPoint TCreator::FilteredPoint(const TPoint& point) const {
    const TDPoint p = GetDeviceInfo().DeviceToWorld(point);
    return Filter ? Filter(p) : p;
}

// ---- Rectangles and ellipses ------------------------------------------------------------

void TRectCreator::MouseDown(TMouseButton button, TShiftState, const TPoint& point) {
    if (button != mbLeft || creating_) return;
    // Set before painting, because DrawOverlay draws nothing while creating_ is false.
    creating_ = true;
    startPoint_ = currentPoint_ = FilteredPoint(point);
    PaintNow();
    SetHandled();
}

void TRectCreator::MouseMove(TShiftState, const TPoint& point) {
    GetValidOwner().SetCursor(crCross);
    if (creating_) {
        const TDPoint p = FilteredPoint(point);
        // Compares the rectangles, not the points: a move that leaves the rectangle unchanged
        // needs no repaint. The first PaintNow removes the old shape, since a second XOR drawing
        // cancels the first, so currentPoint_ may change only between the two calls.
        if (!(CreatorRect(startPoint_, p) == CreatorRect(startPoint_, currentPoint_))) {
            PaintNow();
            currentPoint_ = p;
            PaintNow();
        }
    }
    SetHandled();
}

void TRectCreator::TrackPoint(const TPoint& point) {
    if (creating_) currentPoint_ = FilteredPoint(point);
}

void TRectCreator::DrawOverlay(TCanvas& canvas) {
    if (!creating_) return;
    SetXorPen(canvas);
    DrawShape(canvas, GetDeviceInfo().WorldRectToDeviceRect(CreatorRect(startPoint_, currentPoint_)));
}

void TRectCreator::DrawShape(TCanvas& canvas, const TRect& r) {
    // A device rectangle ending at 20 is passed as ending at 21, so one of zero width still spans
    // a pixel.
    canvas.Rectangle({r.Left, r.Top, r.Right + 1, r.Bottom + 1});
}

void TRectCreator::MouseUp(TMouseButton, TShiftState, const TPoint& point) {
    if (!creating_) return;
    const TDPoint end = FilteredPoint(point);
    // Removes the rubber band while creating_ is still true; after the next line DrawOverlay would
    // draw nothing and the band would stay on the screen.
    PaintNow();
    creating_ = false;
    SetHandled();
    if (!OnCreate) return;
    TDRect r = CreatorRect(startPoint_, end);
    // Only an exact zero is widened: a click without a drag gives a shape of 0.01 by 0.01, while
    // an extent of 0.001 is kept.
    if (r.Width() == 0) r.X2 = r.X1 + kCreatorMinExtent;
    if (r.Height() == 0) r.Y2 = r.Y1 + kCreatorMinExtent;
    OnCreate(r);
}

void TEllipseCreator::DrawShape(TCanvas& canvas, const TRect& r) {
    canvas.Ellipse(r);
}

// ---- Lines ------------------------------------------------------------------------------

void TLineCreator::MouseDown(TMouseButton button, TShiftState, const TPoint& point) {
    if (button != mbLeft || creating_) return;
    creating_ = true;
    startPoint_ = currentPoint_ = FilteredPoint(point);
    PaintNow();
    SetHandled();
}

void TLineCreator::MouseMove(TShiftState, const TPoint& point) {
    GetValidOwner().SetCursor(crCross);
    if (creating_) {
        const TDPoint p = FilteredPoint(point);
        if (!(p == currentPoint_)) {
            PaintNow();
            currentPoint_ = p;
            PaintNow();
        }
    }
    SetHandled();
}

void TLineCreator::TrackPoint(const TPoint& point) {
    if (creating_) currentPoint_ = FilteredPoint(point);
}

void TLineCreator::DrawOverlay(TCanvas& canvas) {
    if (!creating_) return;
    SetXorPen(canvas);
    CreatorPolyline(canvas, GetDeviceInfo(), {startPoint_, currentPoint_});
}

void TLineCreator::MouseUp(TMouseButton, TShiftState, const TPoint& point) {
    if (!creating_) return;
    TDPoint end = FilteredPoint(point);
    PaintNow();
    creating_ = false;
    SetHandled();
    if (!OnCreate) return;
    // A line needs a direction, so a plain click at (0.1, 0.2) yields a line to (0.11, 0.2).
    if (end == startPoint_) end.X += kCreatorMinExtent;
    OnCreate(startPoint_, end);
}

// ---- Polygons ---------------------------------------------------------------------------

TPolygonCreator::TPolygonCreator(uint8_t kind, bool defaultRightAngles, TPointsCreateEvent onCreate)
    : OnCreate(std::move(onCreate)), kind_(kind), defaultRightAngles_(defaultRightAngles),
      rightAngles_(defaultRightAngles) {
    points_.SetClosed(kind == 1 || kind == 2);
}

void TPolygonCreator::PaintFixedNow() {
    TWindowCanvas canvas = GetWindowDC();
    if (canvas) Paint(*canvas);
}

void TPolygonCreator::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    if (button != mbLeft) return;
    const int32_t count = points_.GetCount();
    if (shift & ssDouble) {
        const bool closed = points_.Closed();
        // The closing side must also meet the first side squarely, so one more corner is added.
        // Points (0, 0), (4, 0), (4, 3) get (0, 3) and become a rectangle.
        if (rightAngles_ && closed && count > 2) {
            const TDPoint corner =
                CreatorCornerPoint(points_.GetPoint(1), points_.GetPoint(0), points_.GetPoint(count - 1));
            points_.Add(Filter ? Filter(corner) : corner);
        }
        PaintNow();
        PaintFixedNow();
        if ((closed && points_.GetCount() > 2) || (!closed && points_.GetCount() > 1)) {
            // The handler gets a copy and points_ is cleared first, so this tool is already empty
            // and ready for a new polygon when OnCreate runs.
            Geomet::TDPointList copy;
            copy.Assign(points_);
            points_.Clear();
            if (OnCreate) OnCreate(copy);
        } else {
            points_.Clear();
        }
        SetHandled();
        return;
    }
    // Overlay and fixed outline are both XOR drawings of points_, so both are removed before the
    // point is added and drawn again after it.
    PaintNow();
    PaintFixedNow();
    currentPoint_ = FilteredPoint(point);
    AddPoint(currentPoint_);
    PaintFixedNow();
    PaintNow();
    SetHandled();
}

void TPolygonCreator::AddPoint(const TDPoint& p) {
    const int32_t count = points_.GetCount();
    if (count > 0) {
        const TDeviceInfo& info = GetDeviceInfo();
        const TPoint last = info.WorldToDevice(points_.GetPoint(count - 1));
        const TPoint here = info.WorldToDevice(p);
        // The distance is measured in device pixels, so it does not depend on the zoom. A point 4
        // and 3 pixels away is refused, one 4 and 5 away is taken.
        if (std::abs(here.X - last.X) < kCreatorPointGap && std::abs(here.Y - last.Y) < kCreatorPointGap) {
            QApplication::beep();
            return;
        }
    }
    // With (0, 0) and (4, 0) fixed, a click at (6, 3) moves the second point to (6, 0) and then
    // adds the click. A further click at (2, 5) first inserts the corner (2, 3), so from then on
    // each click adds two points.
    if (rightAngles_ && count > 1) {
        if (count == 2)
            points_.SetPoint(1, CreatorFootPoint(points_.GetPoint(0), points_.GetPoint(1), p));
        else
            points_.Add(CreatorCornerPoint(points_.GetPoint(count - 2), points_.GetPoint(count - 1), p));
    }
    points_.Add(p);
}

void TPolygonCreator::MouseMove(TShiftState shift, const TPoint& point) {
    GetValidOwner().SetCursor(crCross);
    SetHandled();
    if (points_.GetCount() == 0) return;
    const bool mode = (shift & ssShift) ? !defaultRightAngles_ : defaultRightAngles_;
    const TDPoint p = FilteredPoint(point);
    // A change of the Shift key alone must also repaint, because the overlay's shape depends on
    // rightAngles_. Both values are changed between the removing and the drawing PaintNow.
    if (p == currentPoint_ && mode == rightAngles_) return;
    PaintNow();
    rightAngles_ = mode;
    currentPoint_ = p;
    PaintNow();
}

void TPolygonCreator::TrackPoint(const TPoint& point) {
    currentPoint_ = FilteredPoint(point);
}

void TPolygonCreator::DrawOverlay(TCanvas& canvas) {
    const int32_t count = points_.GetCount();
    if (count == 0) return;
    SetXorPen(canvas);
    const bool closed = points_.Closed();
    const TDPoint first = points_.GetPoint(0);
    const TDPoint last = points_.GetPoint(count - 1);
    std::vector<TDPoint> path;
    // Uses the same helpers and point order as AddPoint, so the preview shows the corners a click
    // would fix.
    if (rightAngles_ && count > 1) {
        if (count == 2) {
            path = {first, CreatorFootPoint(first, last, currentPoint_), currentPoint_};
        } else {
            path = {last, CreatorCornerPoint(points_.GetPoint(count - 2), last, currentPoint_), currentPoint_};
            if (closed) {
                path.push_back(CreatorCornerPoint(points_.GetPoint(1), first, currentPoint_));
                path.push_back(first);
            }
        }
    } else {
        // Paint draws the fixed outline only from three points on, so with two the overlay itself
        // has to show the side between them.
        if (count == 2) path.push_back(first);
        path.push_back(last);
        path.push_back(currentPoint_);
        if (closed && count >= 2) path.push_back(first);
    }
    CreatorPolyline(canvas, GetDeviceInfo(), path);
}

void TPolygonCreator::Paint(TCanvas& canvas) {
    const int32_t count = points_.GetCount();
    if (count < 3) return;
    SetXorPen(canvas);
    std::vector<TDPoint> path;
    for (int32_t i = 0; i < count; ++i) path.push_back(points_.GetPoint(i));
    CreatorPolyline(canvas, GetDeviceInfo(), path);
}

void TPolygonCreator::WindowNotify(TEditWindowEvent event) {
    // The overlay is removed before the base class handles the removal.
    if (event == ewnRemoving) PaintNow();
    TCreator::WindowNotify(event);
}

} // namespace korvo

// Contours on the device: arcs broken into chords, the three converters from
// paper contours to device point lists (skipping what lies outside the clip,
// clipping what reaches far beyond the paper), drawing with pen and brush
// records or the canvas's own tools, and the hit test of point lists.
#include "render/DeviceInfos.h"

#include <cmath>

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Appends the device points of one edge; map turns a paper point into the
// list's point type.
template <class List, class Map>
void AddDeviceArcPoints(const TDeviceInfo& info, const TDArcInfo& edge, List& points, int32_t tolerance, Map map) {
    if (points.Count() == 0) points.AddPoint(map(edge.P1), tolerance);
    if (Geomet::ArcIsCurved(edge)) {
        const double start = Geomet::PolarAngle(edge.Center, edge.P1);
        const int32_t n = info.ArcSegmentCount(edge.Radius, edge.Sweep);
        for (int32_t i = 1; i < n; ++i) {
            const double a = start + i * edge.Sweep / n;
            points.AddPoint(map(TDPoint{edge.Center.X + edge.Radius * std::cos(a),
                                        edge.Center.Y + edge.Radius * std::sin(a)}),
                            tolerance);
        }
    }
    points.AddPoint(map(edge.P2), tolerance);
}

// The rectangles that steer one conversion: what is converted at all
// (visible), what is used unclipped (containment) and what the rest is cut to.
struct TDeviceContourRects {
    TDRect Visible;
    TDRect Containment;
    TDRect Clip;
};

// The shared steps of the converters. The working contour holds the clipped
// copy only for the time of the walk.
template <class P, class AddEdge>
void DeviceContourToPoints(const TContour& contour, TDevPointsOf<P>& points, const TDeviceContourRects& rects,
                           int32_t tolerance, TDPoint& corner, AddEdge addEdge) {
    points.Clear();
    TDRect bounds;
    if (!contour.GetBounds(bounds)) {
        corner = TDPoint{0, 0};
        points.Finish();
        return;
    }
    corner = bounds.MinXMinY();
    if (!bounds.Intersects(rects.Visible)) {
        points.Finish();
        return;
    }
    const TContour* source = &contour;
    if (!rects.Containment.ContainsRect(bounds)) {
        TContour& work = ContoursAndComplex::WorkContour();
        work.Assign(&contour);
        ContoursAndComplex::ClipWorkContourByRect(rects.Clip, bounds);
        source = &work;
    }
    ContoursAndComplex::TContourPartEnum part;
    for (bool morePart = part.First(*source, 0); morePart; morePart = part.Next()) {
        points.FlushPart();
        ContoursAndComplex::TContourEdgeEnum e;
        for (bool more = e.First(*source, part.FirstIndex, true); more && e.EdgeIndex <= part.LastIndex;
             more = e.Next())
            addEdge(e.Edge, points.Current(), tolerance);
        points.Current().SetClosed(part.Closed);
    }
    points.Finish();
}

TDRect DeviceInflated(TDRect r, double by) {
    r.Inflate(by, by);
    return r;
}

} // namespace

int32_t TDeviceInfo::ArcSegmentCount(double radius, double sweep) const {
    // An arc of radius below half a pixel never leaves its chord by more.
    const double halfPixel = DeviceToPaperLength(1) * 0.5;
    if (!(radius > 0) || radius < halfPixel) return 1;
    const double c = 1 - halfPixel / radius;
    if (!(c >= -1 && c < 1)) return 1;
    const double n = std::trunc(std::abs(sweep / std::acos(c))) + 1;
    return n < kMaxArcSegments ? int32_t(n) : kMaxArcSegments;
}

void TDeviceInfo::AddArcToDevicePoints(const TDArcInfo& edge, TPointList& points, int32_t tolerance) const {
    AddDeviceArcPoints(*this, edge, points, tolerance, [this](const TDPoint& p) { return PaperToDevice(p); });
}

void TDeviceInfo::AddArcToDevicePointsD(const TDArcInfo& edge, TDoublePointList& points, int32_t tolerance) const {
    AddDeviceArcPoints(*this, edge, points, tolerance, [this](const TDPoint& p) { return PaperToDeviceD(p); });
}

void TDeviceInfo::PaperContourToDevicePoints(const TContour& contour, TDevPoints& points, double width,
                                             TDPoint& corner) const {
    const TDeviceContourRects rects{DeviceInflated(clipBounds_, width), DeviceInflated(paperBounds_, 0.1),
                                    DeviceInflated(paperBounds_, width + 0.001)};
    DeviceContourToPoints(contour, points, rects, 1, corner,
                          [this](const TDArcInfo& edge, TPointList& part, int32_t tolerance) {
                              AddArcToDevicePoints(edge, part, tolerance);
                          });
}

void TDeviceInfo::PaperContourToDevicePointsD(const TContour& contour, TDoubleDevPoints& points, double width,
                                              TDPoint& corner) const {
    const TDeviceContourRects rects{DeviceInflated(clipBounds_, width), extendedBounds_,
                                    DeviceInflated(clipBounds_, width)};
    DeviceContourToPoints(contour, points, rects, 1, corner,
                          [this](const TDArcInfo& edge, TDoublePointList& part, int32_t tolerance) {
                              AddArcToDevicePointsD(edge, part, tolerance);
                          });
}

void DrawPaperContourWithCanvasTools(TDeviceInfo& info, TCanvas& canvas, const TContour& contour, double width,
                                     bool useExtendedBounds, int32_t tolerance) {
    const TDRect visible = DeviceInflated(info.ClipBounds(), width);
    TDRect containment = info.ExtendedBounds();
    if (!useExtendedBounds) {
        containment = visible;
        containment.Inflate(visible.Width() / 2, visible.Height() / 2);
    }
    const TAcquiredDevPoints points = AcquireDevPoints();
    TDPoint corner;
    DeviceContourToPoints(contour, *points, TDeviceContourRects{visible, containment, visible}, tolerance, corner,
                          [&info](const TDArcInfo& edge, TPointList& part, int32_t tol) {
                              info.AddArcToDevicePoints(edge, part, tol);
                          });
    points->PaintShapes(canvas);
}

void TDeviceInfo::DrawPaperContour(TCanvas& canvas, const TContour& contour, const TPenInfo& pen,
                                   const TBrushInfo& brush, double scale) {
    if (pen.Style == kPenStyleClear && brush.Style == kBrushStyleClear) return;
    const double width = PenWidthToPaper(pen, scale);
    // Held for the call: an engine may be replaced while it paints.
    const ComPtr<IRenderEngine> engine = renderEngine_;
    const bool enginePaints = engine && engine->PaintsPolygons();
    TDPoint corner;
    if (enginePaints) {
        TDoubleDevPoints pointsD;
        PaperContourToDevicePointsD(contour, pointsD, width, corner);
        engine->PaintDoublePoints(pointsD, pen, brush, scale, scaleX_);
    }
    // Given back by its releaser on every path.
    const TAcquiredDevPoints points = AcquireDevPoints();
    PaperContourToDevicePoints(contour, *points, width, corner);
    if (enginePaints)
        engine->PaintPoints(*points, pen, brush, scale, scaleX_);
    else
        points->Paint(canvas, deviceRect_, pen, brush, scale, scaleX_);
}

bool TDeviceInfo::DrawWorldPolylines(TCanvas& canvas, const TContour& contour, const TPenInfo& pen,
                                     const TBrushInfo& brush, double scale) {
    using ContoursAndComplex::cmdLine;
    using ContoursAndComplex::cmdMove;
    // A group without members projects no point (the contour is kept as it is).
    if (const auto* group = dynamic_cast<const TGroupProjection*>(projection_.Get());
        group && group->Members().Count() == 0)
        return false;
    if (renderEngine_ && renderEngine_->PaintsPolygons()) return false;
    const auto recs = contour.GetCommandData();
    if (recs.empty() || recs.front().Kind != cmdMove) return false;
    paperPoints_.resize(recs.size());
    TDRect bounds;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].Kind != cmdMove && recs[i].Kind != cmdLine) return false;
        const TDPoint p = projection_->Forward(recs[i].Point);
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
        if (i == 0) bounds.Init(p.X, p.Y, p.X, p.Y);
        bounds.IncludePoint(p);
        paperPoints_[i] = p;
    }
    if (pen.Style == kPenStyleClear && brush.Style == kBrushStyleClear) return true;
    const double width = PenWidthToPaper(pen, scale);
    const bool visible = bounds.Intersects(DeviceInflated(clipBounds_, width));
    // Beyond the paper the general conversion clips the contour first.
    if (visible && !DeviceInflated(paperBounds_, 0.1).ContainsRect(bounds)) return false;
    const TAcquiredDevPoints points = AcquireDevPoints();
    points->Clear();
    // Each part as the edge walk gives it: an edge to a point equal to its
    // start is left out, and the points equal to an edge's end after it too.
    const size_t count = visible ? recs.size() : 0;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && recs[end].Kind == cmdLine) ++end;
        points->FlushPart();
        TPointList& part = points->Current();
        for (size_t i = start + 1; i < end; ++i) {
            const TDPoint& from = paperPoints_[i - 1];
            const TDPoint& to = paperPoints_[i];
            while (i + 1 < end && paperPoints_[i + 1].IsEqual(to)) ++i;
            if (from.IsEqual(to)) continue;
            if (part.Count() == 0) part.AddPoint(PaperToDevice(from), 1);
            part.AddPoint(PaperToDevice(to), 1);
        }
        part.SetClosed(false);
        start = end;
    }
    points->Finish();
    points->Paint(canvas, deviceRect_, pen, brush, scale, scaleX_);
    return true;
}

void TDeviceInfo::DrawWorldContour(TCanvas& canvas, const TContour& contour, const TPenInfo& pen,
                                   const TBrushInfo& brush, double scale) {
    struct TBorrowedWorldCopy {
        ContoursAndComplex::TContourCache& Cache = ContoursAndComplex::ContourCache();
        TContour* Contour;
        explicit TBorrowedWorldCopy(const TContour& source) : Contour(Cache.AcquireCopy(&source)) {}
        ~TBorrowedWorldCopy() { Cache.Release(Contour); }
    };
    // A packed contour is read through a copy, which keeps it packed.
    if (!contour.IsPacked()) {
        if (DrawWorldPolylines(canvas, contour, pen, brush, scale)) return;
        const TBorrowedWorldCopy copy(contour);
        projection_->ForwardContour(*copy.Contour);
        DrawPaperContour(canvas, *copy.Contour, pen, brush, scale);
        return;
    }
    const TBorrowedWorldCopy copy(contour);
    if (DrawWorldPolylines(canvas, *copy.Contour, pen, brush, scale)) return;
    projection_->ForwardContour(*copy.Contour);
    DrawPaperContour(canvas, *copy.Contour, pen, brush, scale);
}

uint8_t TDeviceInfo::HitTestPoints(const Geomet::TDPointList& list, uint8_t flags, bool allowInside,
                                   const TPoint& point, int32_t* indexOut, double scale) const {
    const TDPoint w = DeviceToWorld(point);
    const double tolerance = DeviceToWorldLength(5, scale);
    if (flags & kHitPointsVertices) {
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            if (!list.GetPoint(i).IsNear(w, tolerance)) continue;
            if (indexOut) *indexOut = i;
            return kHitPointsOnVertex;
        }
    }
    if (flags & kHitPointsSegments) {
        if (const int32_t i = list.FindSegmentAt(w, tolerance); i != -1) {
            if (indexOut) *indexOut = i;
            return kHitPointsOnSegment;
        }
    }
    if ((flags & kHitPointsInside) && allowInside && list.Closed() && list.IsPointInside(w)) {
        if (indexOut) *indexOut = -1;
        return kHitPointsInsideFound;
    }
    return kHitPointsNothing;
}

} // namespace korvo

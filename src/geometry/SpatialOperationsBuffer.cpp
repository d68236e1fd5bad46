// The buffer zone of a contour: a band piece (one clockwise ring) around every
// edge and a circle around every lone point, united in small batches whose
// partial results are united at the end; the band is then added to the
// source's area, or taken from it for a negative distance. Arcs keep every
// piece exact: a straight edge gives a stadium (straight sides, semicircular
// caps), an arc an annular piece with the same caps.
#include "geometry/SpatialOperations.h"

#include <cmath>
#include <initializer_list>

#include "geometry/Geometry.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;
using Contours::TContourPart;
using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geometry::TDVertex;

namespace {

constexpr const char* kBufferZone = "Построение буферной зоны";
// A batch takes pieces while the net has at most this many edges.
constexpr int32_t kBatchEdges = 49;

// One closed ring, appended to pieces as a contour of its own.
void AddPiece(TContourList& pieces, std::initializer_list<TDVertex> ring) {
    TContourPart& part = *pieces.AddNew()->NewPart();
    for (const TDVertex& v : ring)
        part.AddVertex({v.X, v.Y}, v.Convexity);
    part.SetClosed(true);
}

TDVertex At(const TDPoint& p, double convexity) {
    return Geometry::DVertex(p, convexity);
}

// The point at the given radius on the ray from center through p (at radius r).
TDPoint OnRay(const TDPoint& center, const TDPoint& p, double r, double radius) {
    const double f = radius / r;
    return {center.X + (p.X - center.X) * f, center.Y + (p.Y - center.Y) * f};
}

// Where the circles of radius d around a and b meet, on the side of negative
// y in the frame at a with x towards b. Circles that do not meet (ends more
// than 2d apart, which the callers allow only within the tolerance) give the
// chord's middle.
TDPoint MeetingPoint(const TDPoint& a, const TDPoint& b, double d) {
    const double half = Geometry::Distance(a, b) / 2;
    const double h2 = d * d - half * half;
    Geometry::TCoordSys frame;
    frame.Init(a, b);
    return frame.LocalToGlobal({half, h2 > 0 ? -std::sqrt(h2) : 0});
}

// The band of half-width d around one edge; nothing for an edge whose ends
// lie within the tolerance t.
void AddBandPiece(TContourList& pieces, const TDArcInfo& edge, double d, double t) {
    if (Geometry::Distance(edge.P1, edge.P2) <= t) return;
    if (Geometry::ArcIsFlat(edge, t)) {
        Geometry::TCoordSys frame;
        frame.Init(edge.P1, edge.P2);
        const double l = Geometry::Distance(edge.P1, edge.P2);
        const auto at = [&](double x, double y, double convexity) {
            return At(frame.LocalToGlobal({x, y}), convexity);
        };
        AddPiece(pieces, {at(0, d, -1), at(l, d, 0), at(l, -d, -1), at(0, -d, 0)});
        return;
    }
    // Seen so that the arc runs counter-clockwise from b to a.
    const bool counterClockwise = edge.Convexity >= 0;
    const TDPoint& a = counterClockwise ? edge.P2 : edge.P1;
    const TDPoint& b = counterClockwise ? edge.P1 : edge.P2;
    const double k = std::fabs(edge.Convexity);
    const double r = std::fabs(edge.Radius);
    const TDPoint& c = edge.Center;
    const TDPoint outerA = OnRay(c, a, r, r + d);
    const TDPoint outerB = OnRay(c, b, r, r + d);
    if (r - t > d) {
        AddPiece(pieces, {At(outerA, -1), At(outerB, -k), At(OnRay(c, b, r, r - d), -1), At(OnRay(c, a, r, r - d), k)});
        return;
    }
    // The inner circle has shrunk to nothing: the two caps meet.
    const TDPoint q = MeetingPoint(a, b, d);
    AddPiece(pieces, {At(outerA, Geometry::ConvexityFromCenter(q, a, outerA, true)), At(outerB, -k),
                      At(q, Geometry::ConvexityFromCenter(outerB, b, q, true))});
}

void AddCircle(TContourList& pieces, const TDPoint& p, double d) {
    AddPiece(pieces, {Geometry::DVertexXY(p.X - d, p.Y, -1), Geometry::DVertexXY(p.X + d, p.Y, -1)});
}

// Band pieces for the open parts; arcs beyond a half circle are cut in two.
void AddLinePieces(TContourList& pieces, const TContour& source, double d, double t) {
    Contours::TPartEdgeEnum e;
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        if (part.Closed()) continue;
        for (bool more = e.First(part, t); more; more = e.Next()) {
            const TDArcInfo edge = Geometry::ArcToEdge(e.Edge);
            if (std::fabs(edge.Convexity) > 1) {
                const TDPoint m = Geometry::ArcMidPoint(edge, t);
                AddBandPiece(pieces, Geometry::SubArcEdge(edge.P1, m, edge), d, t);
                AddBandPiece(pieces, Geometry::SubArcEdge(m, edge.P2, edge), d, t);
            } else {
                AddBandPiece(pieces, edge, d, t);
            }
        }
    }
}

} // namespace

void TAreaOperations::BufferZone(const TContour& source, TContour& result, double distance) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    if (&source == &result) { // the result is written before the source's lines are read
        const auto copy = ComPtr<TContour>(new TContour);
        copy->Assign(&source);
        BufferZone(*copy, result, distance);
        return;
    }
    const TOperationActivity activity(task, kBufferZone);
    const double d = std::fabs(distance);
    const double t = Tolerance();
    Simplify(source, result);
    if (d <= t) return;
    task.Tick();
    if (task.IsTerminated()) return;

    // Pieces: around the edges of the cleaned areas, the lone points and
    // the edges of the lines.
    TContourList pieces(true);
    Contours::TContourEdgeWalker walker;
    for (bool more = walker.First(result, 0, t); more; more = walker.Next())
        AddBandPiece(pieces, Geometry::ArcToEdge(walker.Edge), d, t);
    Geometry::TDPointArray points;
    Contours::AddStartPointsOfSmallParts(source, points, t);
    for (int32_t i = 0; i < points.Count; ++i)
        AddCircle(pieces, points.GetItem(i), d);
    AddLinePieces(pieces, source, d, t);

    // Small nets keep every union cheap; the partial results meet at the end.
    TContourList partials(true);
    int32_t next = 0;
    while (next < pieces.Count() && !task.IsTerminated()) {
        Reset();
        TopoNets::TTopoNet& net = Net();
        AddInOneBatch(net, [&] {
            while (next < pieces.Count() && net.GetEdgeCount() <= kBatchEdges)
                net.AddContour(*pieces.GetItem(next++));
        });
        Classify(GetNullTaskExecution(),
                 MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(net),
                                       std::make_unique<TUnionClassificator>(net)));
        Builder().Build(result);
        task.Tick();
        partials.AddNew()->Assign(&result);
    }
    task.Tick();
    if (partials.Count() > 1)
        UnionList(partials, result);
    else if (partials.Count() == 1)
        result.Assign(partials.GetItem(0));

    if (distance > 0) {
        const TContour* const both[] = {&result, &source};
        Union(both, result);
    } else {
        const TContour* const from[] = {&source};
        const TContour* const band[] = {&result};
        Difference(from, band, result);
    }
}

} // namespace korvo

// The buffer zone of a contour: the offset curves of the boundary at the
// distance, kept where their winding number says.
//
// Each boundary ring and each line (walked there and back) gets one closed
// curve at the distance on its right: every edge moved out by the distance
// (an arc keeps its centre; one that would shrink to nothing closes on it),
// joined round a vertex by an arc where the way turns left and through the
// vertex where it turns right. A lone point gets a circle. The curve is the
// boundary of the ring's area with the band pieces on its right added: the
// strips between the edges and their offsets and the circle sectors at the
// left turns, which together hold every point within the distance of the
// boundary whose nearest boundary point is on that side. So the winding
// number of all curves counts the source's area and the pieces over each
// point: outward (rings walked with their area on the left) the zone is
// where it is positive; inward (rings walked with their area on the right,
// lines and points adding pieces all the same) the area less the band is
// where it is negative. Arcs stay exact.
#include "geometry/SpatialOperations.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/Geometry.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourPart;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geometry::TDVertex;

namespace {

constexpr const char* kBufferZone = "Построение буферной зоны";

TDPoint Plus(const TDPoint& p, const TDPoint& v, double f) {
    return {p.X + v.X * f, p.Y + v.Y * f};
}

TDArcInfo Reversed(const TDArcInfo& e) {
    TDArcInfo r = e;
    r.P1 = e.P2;
    r.P2 = e.P1;
    r.Convexity = -e.Convexity;
    r.Sweep = -e.Sweep;
    return r;
}

// One edge of a ring as its offset curve takes it: the unit directions of
// travel and the unit normals to the right at both ends, and the ends moved
// along those normals by the distance. A flat arc counts as straight.
struct TOffsetEdge {
    TDArcInfo Edge;
    bool Straight = true;
    TDPoint StartDirection, EndDirection;
    TDPoint StartNormal, EndNormal;
    TDPoint Start, End;
    // An arc turning right (its centre to the right) whose radius is within
    // the distance: its piece is the sector from the centre.
    bool Collapsed = false;
};

TOffsetEdge MakeOffsetEdge(const TDArcInfo& e, double d, double t) {
    TOffsetEdge o;
    o.Edge = e;
    o.Straight = Geometry::ArcIsFlat(e, t);
    if (o.Straight) {
        const double l = Geometry::Distance(e.P1, e.P2);
        o.StartDirection = o.EndDirection = {(e.P2.X - e.P1.X) / l, (e.P2.Y - e.P1.Y) / l};
    } else {
        // Counter-clockwise the direction is the radius turned left.
        const double turn = e.Sweep > 0 ? 1 : -1;
        const auto along = [&](const TDPoint& p) {
            return TDPoint{-turn * (p.Y - e.Center.Y) / e.Radius, turn * (p.X - e.Center.X) / e.Radius};
        };
        o.StartDirection = along(e.P1);
        o.EndDirection = along(e.P2);
        o.Collapsed = e.Sweep < 0 && e.Radius - d <= t;
    }
    o.StartNormal = {o.StartDirection.Y, -o.StartDirection.X};
    o.EndNormal = {o.EndDirection.Y, -o.EndDirection.X};
    o.Start = Plus(e.P1, o.StartNormal, d);
    o.End = Plus(e.P2, o.EndNormal, d);
    return o;
}

// Builds one closed part point by point. A straight step straight back
// along the step before cancels it; a step to within the tolerance of the
// last point is left out.
class TCurveWriter {
public:
    explicit TCurveWriter(double tolerance) : tolerance_(tolerance) {}

    void Start(const TDPoint& p) {
        points_.clear();
        points_.push_back({p.X, p.Y, 0});
    }
    void LineTo(const TDPoint& p) {
        const size_t n = points_.size();
        if (n >= 2 && points_[n - 1].Convexity == 0 && points_[n - 2].X == p.X && points_[n - 2].Y == p.Y) {
            points_.pop_back();
            return;
        }
        StepTo(p, 0);
    }
    void StepTo(const TDPoint& p, double convexity) {
        const TDVertex& last = points_.back();
        if (Geometry::PointsNear({last.X, last.Y}, p, tolerance_)) return;
        points_.push_back({p.X, p.Y, convexity});
    }
    // The part, once the way is back at its start; nothing for a way that
    // cancelled itself.
    void Finish(TContour& curves) {
        // The last step returns to the first point: its convexity closes the part.
        if (points_.size() >= 2) {
            const TDVertex& last = points_.back();
            if (Geometry::PointsNear({last.X, last.Y}, {points_[0].X, points_[0].Y}, tolerance_)) {
                points_[0].Convexity = last.Convexity;
                points_.pop_back();
            }
        }
        // A straight step into the first point and straight back out of it
        // cancel too: the part then starts two points later.
        size_t first = 0;
        while (points_.size() - first >= 3 && points_[first].Convexity == 0 && points_[first + 1].Convexity == 0 &&
               points_[first + 1].X == points_.back().X && points_[first + 1].Y == points_.back().Y)
            first += 2;
        if (points_.size() - first < 2) return;
        TContourPart& part = *curves.NewPart();
        part.Clear(int32_t(points_.size() - first));
        for (size_t i = first; i < points_.size(); ++i)
            part.AddVertex({points_[i].X, points_[i].Y}, points_[i].Convexity);
        part.SetClosed(true);
    }

private:
    double tolerance_;
    std::vector<TDVertex> points_;
};

// The offset curve of a closed way of edges at the distance d on its right,
// written as the band pieces' boundaries taken together (the steps out of
// a vertex and back into it cancel where two pieces meet).
void AddOffsetCurve(TCurveWriter& writer, TContour& curves, const std::vector<TDArcInfo>& way, double d, double t) {
    if (way.empty()) return;
    std::vector<TOffsetEdge> edges;
    edges.reserve(way.size());
    for (const TDArcInfo& e : way)
        edges.push_back(MakeOffsetEdge(e, d, t));
    writer.Start(edges[0].Edge.P1);
    for (size_t i = 0; i < edges.size(); ++i) {
        const TOffsetEdge& a = edges[i];
        const TOffsetEdge& b = edges[(i + 1) % edges.size()];
        // The piece of a, from its first vertex round to its second.
        if (a.Collapsed) {
            writer.LineTo(a.Edge.Center);
        } else {
            writer.LineTo(a.Start);
            writer.StepTo(a.End, a.Straight ? 0 : a.Edge.Convexity);
        }
        writer.LineTo(a.Edge.P2);
        // The sector at the vertex where the way turns left; a turn back
        // (within rounding of half a circle either way) takes the half circle.
        const double cross = a.EndDirection.X * b.StartDirection.Y - a.EndDirection.Y * b.StartDirection.X;
        const double dot = a.EndDirection.X * b.StartDirection.X + a.EndDirection.Y * b.StartDirection.Y;
        double turn = std::atan2(cross, dot);
        if (turn < -std::numbers::pi + 1e-6) turn += 2 * std::numbers::pi;
        if (turn > 0) {
            const TDPoint& v = a.Edge.P2;
            writer.LineTo(a.End);
            writer.StepTo(Plus(v, b.StartNormal, d), std::tan(turn / 4));
            writer.LineTo(v);
        }
        if (!Geometry::PointsEqual(a.Edge.P2, b.Edge.P1)) writer.LineTo(b.Edge.P1);
    }
    writer.Finish(curves);
}

// The edges of a part the net takes at the tolerance.
void PartEdges(const TContourPart& part, double t, std::vector<TDArcInfo>& edges) {
    edges.clear();
    Contours::TPartEdgeEnum e;
    for (bool more = e.First(part, t); more; more = e.Next())
        edges.push_back(Geometry::ArcToEdge(e.Edge));
}

// The curves of every ring of the cleaned area (area on the left when
// outward), of every line of the source there and back, and a circle
// (counter-clockwise) round every lone point.
void AddOffsetCurves(const TContour& area, const TContour& source, bool outward, double d, double t,
                     TContour& curves) {
    TCurveWriter writer(t);
    std::vector<TDArcInfo> edges;
    std::vector<TDArcInfo> way;
    // Rings run clockwise round areas, counter-clockwise round holes: their area on the right.
    for (int32_t i = 0; i < area.GetPartCount(); ++i) {
        PartEdges(*area.GetPart(i), t, edges);
        way.clear();
        if (outward)
            for (auto e = edges.rbegin(); e != edges.rend(); ++e)
                way.push_back(Reversed(*e));
        else
            way = edges;
        AddOffsetCurve(writer, curves, way, d, t);
    }
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        if (part.Closed()) continue;
        PartEdges(part, t, edges);
        way = edges;
        for (auto e = edges.rbegin(); e != edges.rend(); ++e)
            way.push_back(Reversed(*e));
        AddOffsetCurve(writer, curves, way, d, t);
    }
    Geometry::TDPointArray points;
    Contours::AddStartPointsOfSmallParts(source, points, t);
    for (int32_t i = 0; i < points.Count; ++i) {
        const TDPoint& p = points.GetItem(i);
        TContourPart& circle = *curves.NewPart();
        circle.AddVertex({p.X - d, p.Y}, 1);
        circle.AddVertex({p.X + d, p.Y}, 1);
        circle.SetClosed(true);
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

    const auto curves = ComPtr<TContour>(new TContour);
    AddOffsetCurves(result, source, distance > 0, d, t, *curves);
    task.Tick();
    RunOperation(
        kBufferZone, [&] { Net().AddContour(*curves); },
        MakeClassificatorList(std::make_unique<TWindingClassificator>(Net(), distance > 0 ? 1 : -1)), result);
}

} // namespace korvo

// The operations objects on one net: the area operations (union,
// intersection, differences, simplification, splitting) and the line
// operations, in the frame every operation shares (SpatialOperations.cpp).
// The buffer zone is in SpatialOperationsBuffer.cpp, the mixed operations in
// SpatialOperationsMixed.cpp.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ArrayUtils.h"
#include "geometry/AreaRingTracing.h"
#include "geometry/Geometry.h"
#include "platform/ComBase.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;
using Contours::TContourPart;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;
using TopoNets::TTopoNet;

namespace {

constexpr uint8_t kAreaNet = TopoNets::TopoNetClosedParts;
constexpr uint8_t kLineNet = TopoNets::TopoNetPoints | TopoNets::TopoNetOpenParts;
constexpr uint8_t kSeparateNet = kAreaNet | kLineNet;

constexpr const char* kAreaUnion = "Объединение площадных контуров";
constexpr const char* kAreaIntersection = "Пересечение площадных контуров";
constexpr const char* kAreaDifference = "Разность площадных контуров";
constexpr const char* kAreaXDifference = "Симметрическая разность площадных контуров";
constexpr const char* kSimplify = "Упрощение контура";
constexpr const char* kSplit = "Разделение контура";
constexpr const char* kLineUnion = "Объединение линейных контуров";
constexpr const char* kLineIntersection = "Пересечение линейных контуров";
constexpr const char* kLineDifference = "Разность линейных контуров";
constexpr const char* kLineXDifference = "Симметрическая разность линейных контуров";

void FireChange(TTopoNet& net) {
    if (net.OnChange()) net.OnChange()(&net);
}

ComPtr<TContour> NewContour() {
    return ComPtr<TContour>(new TContour);
}

TDRect BoundsOf(const TContour& contour) {
    TDRect r;
    if (!contour.GetBounds(r)) Geometry::SetRectEmpty(r);
    return r;
}

TDPoint Ahead(const TDPoint& p, double angle, double length) {
    return {p.X + length * std::cos(angle), p.Y + length * std::sin(angle)};
}

// Room for more parts in one step: a part list grows from one by doubling.
void ReserveParts(TContour& contour, size_t more) {
    const size_t needed = size_t(contour.GetPartCount()) + more;
    if (needed > size_t(contour.Parts().Capacity())) contour.Parts().SetCapacity(int32_t(needed));
}

// The ring of a cutting line: the line's part extended at both ends far
// beyond box and closed by an arc turning clockwise about the box's centre,
// so that the ring holds what lies to the right of the line. False when the
// part has no edge.
bool MakeCuttingRing(const TContourPart& line, const TDRect& box, double tolerance, TContour& ring) {
    Contours::TPartEdgeEnum e;
    if (!e.First(line, tolerance)) return false;
    const TDArcInfo first = Geometry::ArcToEdge(e.Edge);
    TDArcInfo last = first;
    while (e.Next())
        last = Geometry::ArcToEdge(e.Edge);

    const double reach = 2 * std::max(Geometry::RectWidth(box), Geometry::RectHeight(box));
    const double back = Geometry::ArcIsFlat(first, tolerance) ? Geometry::PolarAngle(first.P2, first.P1)
                                                               : Geometry::StartTangentAngle(first) + std::numbers::pi;
    const double ahead = Geometry::ArcIsFlat(last, tolerance) ? Geometry::PolarAngle(last.P1, last.P2)
                                                               : Geometry::EndTangentAngle(last);
    const int32_t count = line.GetVertexCount();
    const Geometry::TDVertex& v0 = line.GetVertex(0);
    const Geometry::TDVertex& vn = line.GetVertex(count - 1);
    const TDPoint start = Ahead({v0.X, v0.Y}, back, reach);
    const TDPoint end = Ahead({vn.X, vn.Y}, ahead, reach);

    TContourPart& part = *ring.NewPart();
    part.AddVertex(start, 0);
    for (int32_t i = 0; i < count; ++i) {
        const Geometry::TDVertex& v = line.GetVertex(i);
        part.AddVertex({v.X, v.Y}, i == 0 ? 0 : v.Convexity);
    }
    part.AddVertex(end, 0);
    part.SetConvexity(0, Geometry::ConvexityFromCenter(end, Geometry::RectCenter(box), start, true));
    part.SetClosed(true);
    return true;
}

// No two points lie within the clearance of each other along both axes;
// sorts them by X.
bool PointsApart(std::vector<TDPoint>& points, double clearance) {
    std::sort(points.begin(), points.end(), [](const TDPoint& a, const TDPoint& b) { return a.X < b.X; });
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size() && points[j].X - points[i].X <= clearance; ++j)
            if (std::fabs(points[j].Y - points[i].Y) <= clearance) return false;
    return true;
}

// How far, in tolerances, a lone point must keep from the cutter's boundary
// and from every other point or cutter vertex it does not equal, to be
// split without a net.
constexpr double kLonePointClearance = 4;

// How far, in tolerances, the frame of a split must keep (its width and
// height) to stay out of every test of the net but the rays' count.
constexpr double kSplitFrameClearance = 1e4;

// Places the frameless separating net of SplitOutsideRingsInFrame leaves free
// in its tree nodes: the frame's four edges and vertices.
constexpr int32_t kFrameItems = 4;

// One split at a time on a separating net the operations keep (made on
// first use): Start gives the net as a new one would be, End (or the end of
// the scope) empties it again, so that it holds nothing between splits.
class TSplitNetUse {
public:
    TSplitNetUse() = default;
    ~TSplitNetUse() { End(); }
    TSplitNetUse(const TSplitNetUse&) = delete;
    TSplitNetUse& operator=(const TSplitNetUse&) = delete;

    TTopoNet& Start(std::optional<TTopoNet>& kept, TTaskExecution& task, double tolerance, int32_t room) {
        End();
        net_ = kept ? &*kept : &kept.emplace(task, tolerance, kSeparateNet, room);
        net_->ResetAsNew(tolerance);
        return *net_;
    }
    void End() {
        if (net_) net_->ResetAsNew(net_->Tolerance());
        net_ = nullptr;
    }

private:
    TTopoNet* net_ = nullptr;
};

// A point or a cutter vertex (Point -1) of SplitLonePointsByRings.
struct TLonePointItem {
    double X, Y;
    int32_t Point;
};

// More cutter edges than this send lone points through the net (the
// overlap test is quadratic).
constexpr size_t kLonePointCutterEdges = 64;

// The cutter's edges as the net takes them (those TPartEdgeEnum gives at the
// net's least edge length); false when there are too many.
bool LonePointCutterEdges(const TContour& cutter, std::vector<Geomet::TDArc>& edges) {
    edges.reserve(16); // a few rings without regrowing
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i) {
        const TContourPart& part = *cutter.GetPart(i);
        for (int32_t k = 0; k < part.GetEdgeCount(); ++k) {
            const Geomet::TDArc edge = part.GetEdge(k);
            if (Geometry::ArcIsTiny(edge, TopoNets::TopoNetMinEdgeLength)) continue;
            if (edges.size() == kLonePointCutterEdges) return false;
            edges.push_back(edge);
        }
    }
    return true;
}

// Whether a and b share an end at which the place c lies.
bool LonePointAtCommonEnd(const Geomet::TDArc& a, const Geomet::TDArc& b, const TDPoint& c,
                          double tolerance) {
    for (const TDPoint& end : {a.P1, a.P2})
        if ((end.X == b.P1.X && end.Y == b.P1.Y) || (end.X == b.P2.X && end.Y == b.P2.Y))
            if (std::fabs(end.X - c.X) <= tolerance && std::fabs(end.Y - c.Y) <= tolerance) return true;
    return false;
}

// A straight edge's box as Geometry::StraightEdgesApart takes it at a gap
// (the upper sides with the gap added), taken once for the tests of many pairs.
struct TApartBox {
    double X1, X2Gap, Y1, Y2Gap;
    bool Straight;
};

TApartBox ApartBox(const Geomet::TDArc& e, double gap) {
    return {Geometry::MinNumber(e.P1.X, e.P2.X), Geometry::MaxNumber(e.P1.X, e.P2.X) + gap,
            Geometry::MinNumber(e.P1.Y, e.P2.Y), Geometry::MaxNumber(e.P1.Y, e.P2.Y) + gap,
            Geometry::ArcIsStraight(e)};
}

// Geometry::StraightEdgesApart of the two edges at the boxes' gap.
bool BoxesApart(const TApartBox& p, const TApartBox& q) {
    return p.Straight && q.Straight && (p.X1 > q.X2Gap || q.X1 > p.X2Gap || p.Y1 > q.Y2Gap || q.Y1 > p.Y2Gap);
}

// The boxes of edges at a gap.
void ApartBoxes(const std::vector<Geomet::TDArc>& edges, double gap, std::vector<TApartBox>& boxes) {
    boxes.reserve(edges.size());
    for (const Geomet::TDArc& e : edges)
        boxes.push_back(ApartBox(e, gap));
}

// Two straight edges with an end in common whose other ends each lie well
// off the other's line (Geometry::PointOffStraightEdgeLine): IntersectEdges
// at that tolerance gives that end (a place near a common end snaps to it)
// or nothing, as for TTopoNet::MeetOnlyAtSharedVertex.
bool StraightEdgesOnlyShareEnd(const Geomet::TDArc& a, const Geomet::TDArc& b, double tolerance) {
    const bool a1 = Geometry::PointsEqual(a.P1, b.P1) || Geometry::PointsEqual(a.P1, b.P2);
    if (!a1 && !Geometry::PointsEqual(a.P2, b.P1) && !Geometry::PointsEqual(a.P2, b.P2)) return false;
    const TDPoint& shared = a1 ? a.P1 : a.P2;
    const TDPoint& farA = a1 ? a.P2 : a.P1;
    const TDPoint& farB = Geometry::PointsEqual(b.P1, shared) ? b.P2 : b.P1;
    return Geometry::PointOffStraightEdgeLine(b, farA, tolerance) &&
           Geometry::PointOffStraightEdgeLine(a, farB, tolerance);
}

// Two straight edges of a path, b starting exactly where a ends, whose far
// ends lie well off each other's line (as in StraightEdgesOnlyShareEnd), a
// long enough for Geometry::TCoordSys to take it unscaled and coordinates
// whose rounding stays far below the tolerance: IntersectEdges at that
// tolerance finds that end as a point (the frame along a puts the end
// exactly on its axis, so the place found is the end up to that rounding,
// and it snaps to it).
bool PathNeighboursMeetAtTheirVertex(const Geomet::TDArc& a, const Geomet::TDArc& b, double tolerance) {
    if (!Geometry::PointsEqual(a.P2, b.P1) || Geometry::Distance(a.P1, a.P2) < 0.01) return false;
    const double size = std::max({std::fabs(a.P1.X), std::fabs(a.P1.Y), std::fabs(a.P2.X), std::fabs(a.P2.Y),
                                  std::fabs(b.P2.X), std::fabs(b.P2.Y)});
    return tolerance > 1e-12 * (1 + size) && Geometry::PointOffStraightEdgeLine(b, a.P1, tolerance) &&
           Geometry::PointOffStraightEdgeLine(a, b.P2, tolerance);
}

// Two cutter edges meet other than at a common end (they cross, touch or
// run along each other): the net would cut or join them. Without that the
// net's cutter is the cutter itself.
bool LonePointCutterEdgesMeet(const std::vector<Geomet::TDArc>& edges, double tolerance) {
    // Each edge's box as StraightEdgesApart takes it (the upper sides with
    // the gap added) and the largest magnitude of its ends, taken once.
    struct TEdgeBox {
        TApartBox Box;
        double Size;
    };
    std::array<TEdgeBox, kLonePointCutterEdges> boxes;
    if (edges.size() > boxes.size()) return true; // the net decides
    const double gap = 4 * tolerance;
    for (size_t i = 0; i < edges.size(); ++i) {
        const Geomet::TDArc& e = edges[i];
        boxes[i] = {ApartBox(e, gap),
                    std::max({std::fabs(e.P1.X), std::fabs(e.P1.Y), std::fabs(e.P2.X), std::fabs(e.P2.Y)})};
    }
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, tolerance);
    // Geometry::StraightRightAngleAtCommonEnd with the sizes above: the
    // largest of the eight magnitudes is the larger size (a coordinate that
    // is no number fails a level or upright test or gives a length that is
    // none, so the result is false either way).
    const auto rightAngle = [&](const Geomet::TDArc& a, const Geomet::TDArc& b, const TEdgeBox& p,
                                const TEdgeBox& q) {
        if (!p.Box.Straight || !q.Box.Straight) return false;
        const bool aLevel = a.P1.Y == a.P2.Y && b.P1.X == b.P2.X;
        if (!aLevel && !(a.P1.X == a.P2.X && b.P1.Y == b.P2.Y)) return false;
        if (!Geometry::PointsEqual(a.P1, b.P1) && !Geometry::PointsEqual(a.P1, b.P2) &&
            !Geometry::PointsEqual(a.P2, b.P1) && !Geometry::PointsEqual(a.P2, b.P2))
            return false;
        const double margin = 4 * context.Tolerance + 1e-9 * (1 + std::max(p.Size, q.Size));
        const double aLength = aLevel ? a.P2.X - a.P1.X : a.P2.Y - a.P1.Y;
        const double bLength = aLevel ? b.P2.Y - b.P1.Y : b.P2.X - b.P1.X;
        return std::fabs(aLength) > margin && std::fabs(bLength) > margin;
    };
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const Geomet::TDArc& a = edges[i];
            const Geomet::TDArc& b = edges[j];
            const TEdgeBox& p = boxes[i];
            const TEdgeBox& q = boxes[j];
            if (BoxesApart(p.Box, q.Box)) continue;
            if (rightAngle(a, b, p, q) || StraightEdgesOnlyShareEnd(a, b, context.Tolerance) ||
                Geometry::StraightEdgesSeparated(a, b, context.Tolerance))
                continue;
            switch (Geometry::IntersectEdges(context, a, b)) {
            case Geometry::ikNone:
                break;
            case Geometry::ikPoint:
            case Geometry::ikTouch:
                if (!LonePointAtCommonEnd(a, b, context.Point1, tolerance)) return true;
                break;
            case Geometry::ikTwoPoints:
                if (!LonePointAtCommonEnd(a, b, context.Point1, tolerance) ||
                    !LonePointAtCommonEnd(a, b, context.Point2, tolerance))
                    return true;
                break;
            default:
                return true;
            }
        }
    return false;
}

// Geometry::PointOnEdge at the context's tolerance, without the test where
// p lies outside a straight edge's box grown by twice the tolerance and an
// allowance for rounding, or well off its line: the test finds such a point
// on neither the edge nor its ends.
bool LonePointOnEdge(const Geometry::TEdgeIntersector& context, const Geomet::TDArc& edge, const TDPoint& p) {
    if (Geometry::ArcIsStraight(edge)) {
        const double size = std::max({std::fabs(p.X), std::fabs(p.Y), std::fabs(edge.P1.X),
                                      std::fabs(edge.P1.Y), std::fabs(edge.P2.X), std::fabs(edge.P2.Y)});
        const double margin = 2 * context.Tolerance + 1e-9 * (1 + size);
        if (p.X < std::min(edge.P1.X, edge.P2.X) - margin || p.X > std::max(edge.P1.X, edge.P2.X) + margin ||
            p.Y < std::min(edge.P1.Y, edge.P2.Y) - margin || p.Y > std::max(edge.P1.Y, edge.P2.Y) + margin ||
            Geometry::PointOffStraightEdgeLine(edge, p, context.Tolerance))
            return false;
    }
    return Geometry::PointOnEdge(context, edge, p);
}

// p lies within the clearance of a cutter edge, by the net's own test.
bool LonePointNearCutter(const std::vector<Geomet::TDArc>& edges, const TDPoint& p, double clearance) {
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, clearance);
    for (const Geomet::TDArc& edge : edges)
        if (LonePointOnEdge(context, edge, p)) return true;
    return false;
}

// Every cutter edge straight (a convexity of 0) between finite ends.
bool LonePointEdgesPlain(const std::vector<Geomet::TDArc>& edges) {
    for (const Geomet::TDArc& edge : edges)
        if (edge.Convexity != 0 || !std::isfinite(edge.P1.X) || !std::isfinite(edge.P1.Y) ||
            !std::isfinite(edge.P2.X) || !std::isfinite(edge.P2.Y))
            return false;
    return true;
}

// A plain cutter edge's box and the largest magnitude of its ends, taken
// once for the points' LonePointOnEdge box test.
struct TLonePointEdgeBox {
    double X1, X2, Y1, Y2, Size;
};

void LonePointEdgeBoxes(const std::vector<Geomet::TDArc>& edges, std::vector<TLonePointEdgeBox>& boxes) {
    boxes.reserve(edges.size());
    for (const Geomet::TDArc& e : edges)
        boxes.push_back({std::min(e.P1.X, e.P2.X), std::max(e.P1.X, e.P2.X), std::min(e.P1.Y, e.P2.Y),
                         std::max(e.P1.Y, e.P2.Y),
                         std::max({std::fabs(e.P1.X), std::fabs(e.P1.Y), std::fabs(e.P2.X), std::fabs(e.P2.Y)})});
}

// A finite p outside a plain edge's box grown by LonePointOnEdge's margin at
// the context's tolerance: LonePointOnEdge is false for it.
bool LonePointOffEdgeBox(const TLonePointEdgeBox& box, const TDPoint& p, double tolerance) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
    const double margin = 2 * tolerance + 1e-9 * (1 + std::max({std::fabs(p.X), std::fabs(p.Y), box.Size}));
    return p.X < box.X1 - margin || p.X > box.X2 + margin || p.Y < box.Y1 - margin || p.Y > box.Y2 + margin;
}

// Where a finite point stands against plain edges (LonePointEdgesPlain)
// with their boxes: Near when it lies within the clearance of an edge
// (LonePointNearCutter; nothing else is then told); else Grazes when its
// ray passes a vertex as LonePointRayGrazes tells it, and Place 1 inside,
// 0 outside, by the parity of the edges that the ray from p towards +X
// crosses (an end at p's height counts as below the ray), or -1 where a
// crossing lies too near p to be told from the rounding. For a point clear
// of the boundary whose ray grazes nothing that is the place
// LonePointLocation finds.
struct TLonePointPlace {
    bool Near = false;
    bool Grazes = false;
    int32_t Place = -1;
};

TLonePointPlace LonePointCrossings(const std::vector<Geomet::TDArc>& edges,
                                   const std::vector<TLonePointEdgeBox>& boxes, const TDPoint& p,
                                   double clearance) {
    // The context's tolerance; the context itself is made only for the
    // rare point within an edge's box.
    const double tolerance = Geometry::ClampTolerance(clearance);
    TLonePointPlace where;
    const double size = std::max(std::fabs(p.X), std::fabs(p.Y));
    const double reach = 2 * clearance;
    const auto grazes = [&](const TDPoint& v) {
        return v.X >= p.X - reach && std::fabs(v.Y - p.Y) <= reach && v.Y != p.Y;
    };
    bool sure = true;
    bool odd = false;
    for (size_t i = 0; i < edges.size(); ++i) {
        const Geomet::TDArc& edge = edges[i];
        const TLonePointEdgeBox& box = boxes[i];
        // LonePointOnEdge with the box taken once. Beyond the margin from
        // the box's height (wider than the grazing reach) p is not near, its
        // ray passes both ends farther than the reach and crosses nothing.
        const double margin = 2 * tolerance + 1e-9 * (1 + std::max(size, box.Size));
        if (p.Y < box.Y1 - margin || p.Y > box.Y2 + margin) continue;
        if (p.X >= box.X1 - margin && p.X <= box.X2 + margin) {
            Geometry::TEdgeIntersector context;
            Geometry::SetIntersectTolerance(context, clearance);
            if (Geometry::PointOnEdge(context, edge, p)) {
                where.Near = true;
                return where;
            }
        }
        const TDPoint& a = edge.P1;
        const TDPoint& b = edge.P2;
        if (grazes(a) || grazes(b)) where.Grazes = true;
        if ((a.Y > p.Y) == (b.Y > p.Y)) continue;
        // The crossing lies at X - p.X = side / (b.Y - a.Y).
        const double across = (b.X - a.X) * (p.Y - a.Y);
        const double along = (b.Y - a.Y) * (p.X - a.X);
        const double side = across - along;
        if (!(std::fabs(side) > 1e-12 * (std::fabs(across) + std::fabs(along))))
            sure = false;
        else if ((side > 0) == (b.Y > a.Y))
            odd = !odd;
    }
    where.Place = sure ? (odd ? 1 : 0) : -1;
    return where;
}

// p lies on a straight cutter edge with no rounding to speak of: the net
// cuts it into that edge.
bool LonePointExactlyOnCutter(const std::vector<Geomet::TDArc>& edges, const TDPoint& p) {
    for (const Geomet::TDArc& edge : edges) {
        if (Geometry::ArcIsCurved(edge)) continue;
        const TDPoint& a = edge.P1;
        const TDPoint& b = edge.P2;
        if (p.X < std::min(a.X, b.X) || p.X > std::max(a.X, b.X) || p.Y < std::min(a.Y, b.Y) ||
            p.Y > std::max(a.Y, b.Y))
            continue;
        if ((b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X) == 0) return true;
    }
    return false;
}

// The ray from p towards +X passes within twice the clearance of a cutter
// vertex or of a cut (a point the net cuts into a straight edge), other than
// exactly at p's height, or of the top or bottom of a curved edge: where it
// grazes the boundary the net's count and the rings' may settle the crossing
// differently (the rings', asked at the clearance, miscount a vertex right
// at that distance).
bool LonePointRayGrazes(const std::vector<Geomet::TDArc>& edges, const std::vector<TDPoint>& cuts,
                        const TDPoint& p, double clearance) {
    const double reach = 2 * clearance;
    const auto near = [&](double x, double y) { return x >= p.X - reach && std::fabs(y - p.Y) <= reach; };
    for (const Geomet::TDArc& edge : edges) {
        if ((near(edge.P1.X, edge.P1.Y) && edge.P1.Y != p.Y) ||
            (near(edge.P2.X, edge.P2.Y) && edge.P2.Y != p.Y))
            return true;
        if (!Geometry::ArcIsCurved(edge)) continue;
        const TDRect box = Geometry::EdgeBounds(Geometry::ArcToEdge(edge));
        if (near(box.X2, box.Y1) || near(box.X2, box.Y2)) return true;
    }
    for (const TDPoint& cut : cuts)
        if (near(cut.X, cut.Y) && cut.Y != p.Y) return true;
    return false;
}

// TContour::LocatePoint for a point that keeps the clearance from the
// boundary, asking only the rings whose boxes its ray meets (a ring the
// ray misses holds nothing there).
int32_t LonePointLocation(const TContour& cutter, const std::vector<TDRect>& ringBounds, const TDPoint& p,
                          double clearance) {
    int32_t inside = 0;
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i) {
        const TDRect& b = ringBounds[size_t(i)];
        if (p.X > b.X2 + clearance || p.Y < b.Y1 - clearance || p.Y > b.Y2 + clearance) continue;
        const int32_t where = cutter.GetPart(i)->LocatePoint(p, clearance);
        if (where == 2) return 2;
        if (where == 1) ++inside;
    }
    return inside % 2 != 0 ? 1 : 0;
}

// TContourPart::GetBounds of a ring with vertices, but for straight edges
// between finite vertices the box of the vertices (every vertex ends an edge
// that is no point or equals a vertex that does; a zero's sign may differ,
// which no bound test here tells apart).
void LonePointRingBounds(const TContourPart& part, TDRect& r) {
    const Geometry::TDVertex& first = part.GetVertex(0);
    r = {first.X, first.Y, first.X, first.Y};
    for (int32_t k = 0; k < part.GetVertexCount(); ++k) {
        const Geometry::TDVertex& v = part.GetVertex(k);
        if (!(std::fabs(v.Convexity) <= Geometry::kStraightConvexity) || !std::isfinite(v.X) ||
            !std::isfinite(v.Y)) {
            part.GetBounds(r);
            return;
        }
        r.X1 = std::min(r.X1, v.X);
        r.Y1 = std::min(r.Y1, v.Y);
        r.X2 = std::max(r.X2, v.X);
        r.Y2 = std::max(r.Y2, v.Y);
    }
}

// The bounds of the cutter's rings when its parts are closed and not tiny
// (Contours::PartFitsTolerance).
bool RingCutterBounds(const TContour& cutter, double tolerance, std::vector<TDRect>& ringBounds) {
    ringBounds.reserve(size_t(cutter.GetPartCount()));
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i) {
        const TContourPart& part = *cutter.GetPart(i);
        if (!part.Closed() || part.GetEdgeCount() <= 0) return false;
        TDRect& r = ringBounds.emplace_back();
        LonePointRingBounds(part, r);
        if (std::fabs(r.X2 - r.X1) <= tolerance && std::fabs(r.Y2 - r.Y1) <= tolerance) return false;
    }
    return true;
}

// The cutter's edges and the bounds of its rings when the net keeps the
// cutter as it is: RingCutterBounds, at most kLonePointCutterEdges edges,
// none meeting another other than at a common end.
bool RingCutterStaysWhole(const TContour& cutter, double tolerance, std::vector<Geomet::TDArc>& edges,
                          std::vector<TDRect>& ringBounds) {
    return RingCutterBounds(cutter, tolerance, ringBounds) && LonePointCutterEdges(cutter, edges) &&
           !LonePointCutterEdgesMeet(edges, tolerance);
}

// The cutter's vertices as items (Point -1).
void AddRingCutterVertices(const TContour& cutter, std::vector<TLonePointItem>& items) {
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i) {
        const TContourPart& part = *cutter.GetPart(i);
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            items.push_back({part.GetVertex(k).X, part.GetVertex(k).Y, -1});
    }
}

// More edges than this send lines through the net (the tests below grow
// faster than the net does).
constexpr size_t kPlainLineEdges = 64;

// Vertices PlainLinesComeBack keeps room for between calls.
constexpr size_t kPlainLineListKept = 4096;

// One straight edge of PlainLinesComeBack: Part and Index tell which edges
// follow each other in a path.
struct TPlainLineEdge {
    Geomet::TDArc Arc;
    int32_t Part, Index;
};

// Whether the line net gives lines back as they are: open parts only, the
// paths (two or more vertices, straight, starting with a convexity of +0)
// before the lone points, every vertex farther than the clearance from every
// other vertex and from every edge it does not end, and edges that meet only
// where one ends and the next begins. Then the net finds every vertex new,
// cuts and joins nothing, holds the vertices in the order of the parts, and
// its builder traces each path from its first vertex to its last, the lone
// points after the paths.
bool PlainLinesComeBack(const TContour& lines, double tolerance) {
    const double clearance = kLonePointClearance * tolerance;
    // This thread's lists, kept between calls so that small lines allocate
    // nothing; edges stop at kPlainLineEdges, a list of more vertices is let go.
    thread_local std::vector<TDPoint> vertices;
    thread_local std::vector<TPlainLineEdge> edges;
    if (vertices.capacity() > kPlainLineListKept) vertices = {};
    vertices.clear();
    edges.clear();
    size_t vertexCount = 0;
    for (int32_t i = 0; i < lines.GetPartCount(); ++i)
        vertexCount += size_t(std::max(lines.GetPart(i)->GetVertexCount(), 0));
    vertices.reserve(std::min<size_t>(vertexCount, 256)); // long lines fail early
    bool pointsBegun = false;
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        const int32_t count = part.GetVertexCount();
        if (part.Closed() || count == 0 || (pointsBegun && count > 1)) return false;
        pointsBegun = count == 1;
        for (int32_t k = 0; k < count; ++k) {
            const Geometry::TDVertex& v = part.GetVertex(k);
            // The builder starts a path with a convexity of +0.
            if (v.Convexity != 0 || (k == 0 && std::signbit(v.Convexity)) || !std::isfinite(v.X) ||
                !std::isfinite(v.Y))
                return false;
            vertices.push_back({v.X, v.Y});
            if (k == 0) continue;
            if (edges.size() == kPlainLineEdges) return false;
            const Geometry::TDVertex& u = part.GetVertex(k - 1);
            edges.push_back({{{u.X, u.Y}, {v.X, v.Y}, 0}, i, k - 1});
        }
    }
    // Vertices apart (equal ones too: the net would join them).
    if (!PointsApart(vertices, clearance)) return false;
    // Edges meet only at the vertex two neighbours in a path share.
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, clearance);
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const Geomet::TDArc& a = edges[i].Arc;
            const Geomet::TDArc& b = edges[j].Arc;
            if (Geometry::StraightEdgesApart(a, b, clearance)) continue;
            const bool neighbours = edges[i].Part == edges[j].Part && edges[j].Index == edges[i].Index + 1;
            if (neighbours && PathNeighboursMeetAtTheirVertex(a, b, context.Tolerance)) continue;
            if (!neighbours && Geometry::StraightEdgesSeparated(a, b, context.Tolerance)) continue;
            const int32_t kind = Geometry::IntersectEdges(context, a, b);
            if (kind == Geometry::ikNone && !neighbours) continue;
            if (!neighbours || (kind != Geometry::ikPoint && kind != Geometry::ikTouch) ||
                !LonePointAtCommonEnd(a, b, context.Point1, tolerance))
                return false;
        }
    // No vertex near an edge it does not end; lone points near no edge.
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        for (int32_t k = 0; k < part.GetVertexCount(); ++k) {
            const TDPoint p{part.GetVertex(k).X, part.GetVertex(k).Y};
            for (const TPlainLineEdge& edge : edges) {
                if (edge.Part == i && (edge.Index == k || edge.Index + 1 == k)) continue;
                if (LonePointOnEdge(context, edge.Arc, p)) return false;
            }
        }
    }
    return true;
}

// A point of SplitLonePointsByRings away from the boundary: Told when
// LonePointCrossings placed it (Place -1 there or not Told: the rings
// locate it; not Told: whether its ray grazes a vertex is asked later).
struct TLonePointAway {
    TDPoint P;
    TLonePointPlace Where;
    bool Told;
};

// The leftmost edge of a ring of TAreaOperations::UniteCleanRings (the first
// of equals) and its left end.
struct TCleanRingStart {
    double X;
    size_t Edge;
    int32_t Part, Vertex;
};

// The working lists of SplitLonePointsByRings, SplitPlainLinesByRings and
// TAreaOperations::UniteCleanRings. Each thread keeps one set between calls,
// so that small splits allocate nothing; a set grown for more than
// kLonePointListsKept items is let go on the next call (cutter edges and
// boxes stay within kLonePointCutterEdges and a reserve, the lists of rings
// within what that many edges make).
struct TWithoutNetLists {
    std::vector<TLonePointItem> Items;
    std::vector<Geomet::TDArc> Edges;
    std::vector<TDRect> RingBounds;
    std::vector<uint8_t> Own;
    std::vector<TLonePointAway> Away;
    std::vector<TDPoint> OnBoundary;
    std::vector<TLonePointEdgeBox> Boxes;
    // SplitPlainLinesByRings' line edges.
    std::vector<Geomet::TDArc> LineEdges;
    // The boxes of the line edges and of the cutter edges for their apart
    // test, and of plain line edges for the cutter vertices' test.
    std::vector<TApartBox> LineBoxes;
    std::vector<TApartBox> CutterBoxes;
    std::vector<TLonePointEdgeBox> LineOnBoxes;
    // UniteCleanRings' vertices (SplitPlainLinesByRings' cutter vertices),
    // ring areas, ring starts and the bounds of the rings taken.
    std::vector<TDPoint> Points;
    std::vector<double> Areas;
    std::vector<TCleanRingStart> Starts;
    std::vector<TDRect> UnitedBounds;

    auto All() {
        return std::tie(Items, Edges, RingBounds, Own, Away, OnBoundary, Boxes, LineEdges, LineBoxes,
                        CutterBoxes, LineOnBoxes, Points, Areas, Starts, UnitedBounds);
    }
    // The lists whose length follows the input; the others stay bounded.
    auto FollowingTheInput() {
        return std::tie(Items, RingBounds, Own, Away, OnBoundary, LineEdges, LineBoxes, LineOnBoxes, Points);
    }
};

constexpr size_t kLonePointListsKept = 4096;

// Ring starts UniteCleanRings sorts by insertion at most.
constexpr size_t kCleanRingStartsByInsertion = 16;

// This thread's lists, emptied (their users call nothing that could come
// back to it).
TWithoutNetLists& WithoutNetListsOfThisThread() {
    thread_local TWithoutNetLists lists;
    const auto grown = [](const auto&... list) { return ((list.capacity() > kLonePointListsKept) || ...); };
    if (std::apply(grown, lists.FollowingTheInput())) lists = TWithoutNetLists();
    std::apply([](auto&... list) { (list.clear(), ...); }, lists.All());
    return lists;
}

// Lone points against cutter rings without a net, with what the separating
// net would give: a point equal to an earlier one is that point; a point on
// a cutter vertex or cut into a cutter edge becomes a vertex of the cutter
// and is no piece; every other point is a vertex of its own, in the points'
// order, located by its ray. That holds as long as no two of the points and
// cutter vertices are near without being equal (nothing moves when the net
// joins them), no two cutter edges overlap, and each point either lies
// exactly on a straight cutter edge or keeps the clearance from the
// boundary with a ray that grazes no vertex. The points kept are those whose
// place is kept (1 inside the rings, 0 outside them). False, with inside
// untouched, when that is not so or the cutter has an open or tiny part or
// too many edges: the net decides then. With apart, also false unless the
// points come back from their own union as they are (PlainLinesComeBack:
// finite, a convexity of +0, no two equal; no two near is tested here anyway).
bool SplitLonePointsByRings(const TContour& points, const TContour& cutter, double tolerance, int32_t kept,
                            TContour& inside, bool apart = false) {
    const double clearance = kLonePointClearance * tolerance;
    TWithoutNetLists& lists = WithoutNetListsOfThisThread();
    std::vector<TLonePointItem>& items = lists.Items;
    const int32_t count = points.GetPartCount();
    items.reserve(size_t(count) + 16); // with a few rings' vertices
    for (int32_t i = 0; i < count; ++i) {
        const TContourPart& part = *points.GetPart(i);
        if (part.Closed() || part.GetVertexCount() != 1) return false;
        const Geometry::TDVertex& v = part.GetFirstVertex();
        if (apart && (v.Convexity != 0 || std::signbit(v.Convexity) || !std::isfinite(v.X) || !std::isfinite(v.Y)))
            return false;
        items.push_back({v.X, v.Y, i});
    }
    std::vector<Geomet::TDArc>& edges = lists.Edges;
    std::vector<TDRect>& ringBounds = lists.RingBounds;
    if (!RingCutterStaysWhole(cutter, tolerance, edges, ringBounds)) return false;
    AddRingCutterVertices(cutter, items);
    // Whether a point is a piece of its own: not equal to an earlier point nor on a cutter vertex.
    std::vector<uint8_t>& own = lists.Own;
    own.assign(size_t(count), 1);
    std::sort(items.begin(), items.end(), [](const TLonePointItem& a, const TLonePointItem& b) { return a.X < b.X; });
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size() && items[j].X - items[i].X <= clearance; ++j) {
            const TLonePointItem& a = items[i];
            const TLonePointItem& b = items[j];
            if (std::fabs(a.Y - b.Y) > clearance) continue;
            if (a.X != b.X || a.Y != b.Y || (apart && a.Point >= 0 && b.Point >= 0)) return false;
            // Of two equal points the later one; a point on a cutter vertex.
            const int32_t joined = std::max(a.Point, b.Point);
            if (joined >= 0) own[size_t(joined)] = 0;
        }
    }
    // Points near the boundary must lie exactly on it; the net cuts the
    // cutter there, so the other points' rays must keep clear of them too.
    // The points away from it get their place where the crossings tell it.
    std::vector<TLonePointAway>& away = lists.Away;
    away.reserve(size_t(count));
    std::vector<TDPoint>& onBoundary = lists.OnBoundary;
    std::vector<TLonePointEdgeBox>& boxes = lists.Boxes;
    if (LonePointEdgesPlain(edges)) LonePointEdgeBoxes(edges, boxes);
    for (int32_t i = 0; i < count; ++i) {
        if (!own[size_t(i)]) continue;
        const TDPoint p{points.GetPart(i)->GetFirstVertex().X, points.GetPart(i)->GetFirstVertex().Y};
        const bool told = !boxes.empty() && std::isfinite(p.X) && std::isfinite(p.Y);
        TLonePointPlace where;
        if (told)
            where = LonePointCrossings(edges, boxes, p, clearance);
        else
            where.Near = LonePointNearCutter(edges, p, clearance);
        if (!where.Near)
            away.push_back({p, where, told});
        else if (LonePointExactlyOnCutter(edges, p))
            onBoundary.push_back(p);
        else
            return false;
    }
    for (TLonePointAway& point : away) {
        if (point.Where.Grazes ||
            LonePointRayGrazes(point.Told ? std::vector<Geomet::TDArc>{} : edges, onBoundary, point.P, clearance))
            return false;
        int32_t& place = point.Where.Place;
        if (place < 0) place = LonePointLocation(cutter, ringBounds, point.P, clearance);
        if (place == 2) return false;
    }
    ReserveParts(inside, size_t(std::count_if(away.begin(), away.end(),
                                              [&](const TLonePointAway& point) { return point.Where.Place == kept; })));
    for (const TLonePointAway& point : away)
        if (point.Where.Place == kept) inside.NewPart()->AddVertex(point.P, 0);
    return true;
}

// The same coordinates, zero signs included.
bool SamePoint(const TDPoint& a, const TDPoint& b) {
    return a.X == b.X && a.Y == b.Y && std::signbit(a.X) == std::signbit(b.X) &&
           std::signbit(a.Y) == std::signbit(b.Y);
}

// Two straight edges whose ends lie on either side of the other's line:
// they cross, and lines with such an edge are split by the net. Only a quick
// way to decline (declining is always sound); the full test below finds
// every meeting.
bool StraightEdgesCross(const Geomet::TDArc& a, const Geomet::TDArc& b) {
    if (!Geometry::ArcIsStraight(a) || !Geometry::ArcIsStraight(b)) return false;
    const auto side = [](const TDPoint& p, const TDPoint& q, const TDPoint& r) {
        return (q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X);
    };
    const double a1 = side(b.P1, b.P2, a.P1);
    const double a2 = side(b.P1, b.P2, a.P2);
    const double b1 = side(a.P1, a.P2, b.P1);
    const double b2 = side(a.P1, a.P2, b.P2);
    return ((a1 > 0 && a2 < 0) || (a1 < 0 && a2 > 0)) && ((b1 > 0 && b2 < 0) || (b1 < 0 && b2 > 0));
}

// Lines that come back from the net as they are (PlainLinesComeBack),
// split by cutter rings without a net, with what the separating net would
// give: when no line vertex, edge or edge middle comes within the clearance
// of the cutter's boundary (nor a cutter vertex within it of a line edge)
// and no ray from an edge middle or lone point grazes a cutter vertex, the
// net cuts nothing, tells every edge of a path alike (it spreads the place of
// one edge's middle along the path; all middles are asked here) and traces
// the paths inside from their first vertex, then the lone points inside
// (kept as in SplitLonePointsByRings). False, with inside untouched,
// otherwise (and for the cutters SplitLonePointsByRings refuses).
bool SplitPlainLinesByRings(const TContour& lines, const TContour& cutter, double tolerance, int32_t kept,
                            TContour& inside, bool linesComeBack) {
    // Lone points alone are SplitLonePointsByRings' (plain paths come first).
    if (lines.GetPartCount() == 0 || lines.GetPart(0)->GetVertexCount() < 2) return false;
    // Lines that touch or cross the boundary, most of those declined, are
    // told first.
    TWithoutNetLists& lists = WithoutNetListsOfThisThread();
    std::vector<Geomet::TDArc>& edges = lists.Edges;
    if (!LonePointCutterEdges(cutter, edges)) return false;
    const double clearance = kLonePointClearance * tolerance;
    std::vector<Geomet::TDArc>& lineEdges = lists.LineEdges;
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        for (int32_t k = 1; k < part.GetVertexCount(); ++k)
            lineEdges.push_back(part.GetEdge(k - 1));
    }
    // Geometry::StraightEdgesApart at the clearance, with each edge's box taken once.
    std::vector<TApartBox>& lineBoxes = lists.LineBoxes;
    std::vector<TApartBox>& cutterBoxes = lists.CutterBoxes;
    ApartBoxes(lineEdges, 4 * clearance, lineBoxes);
    ApartBoxes(edges, 4 * clearance, cutterBoxes);
    // A crossing anywhere declines: looked for first, before the dearer tests.
    for (size_t i = 0; i < lineEdges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j)
            if (!BoxesApart(lineBoxes[i], cutterBoxes[j]) && StraightEdgesCross(lineEdges[i], edges[j])) return false;
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, clearance);
    for (size_t i = 0; i < lineEdges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j)
            if (!BoxesApart(lineBoxes[i], cutterBoxes[j]) &&
                !Geometry::StraightEdgesSeparated(lineEdges[i], edges[j], context.Tolerance) &&
                Geometry::IntersectEdges(context, lineEdges[i], edges[j]) != Geometry::ikNone)
                return false;
    // The cutter's vertices, each once: an edge's end that the next edge
    // starts from is asked with that edge.
    std::vector<TDPoint>& cutterVertices = lists.Points;
    for (size_t i = 0; i < edges.size(); ++i) {
        cutterVertices.push_back(edges[i].P1);
        if (i + 1 == edges.size() || !SamePoint(edges[i].P2, edges[i + 1].P1)) cutterVertices.push_back(edges[i].P2);
    }
    // Plain line edges are asked with their boxes taken once.
    std::vector<TLonePointEdgeBox>& lineOnBoxes = lists.LineOnBoxes;
    const bool boxed = LonePointEdgesPlain(lineEdges);
    if (boxed) LonePointEdgeBoxes(lineEdges, lineOnBoxes);
    for (size_t i = 0; i < lineEdges.size(); ++i)
        for (const TDPoint& p : cutterVertices) {
            if (boxed && LonePointOffEdgeBox(lineOnBoxes[i], p, context.Tolerance)) continue;
            if (LonePointOnEdge(context, lineEdges[i], p)) return false;
        }
    if (!linesComeBack && !PlainLinesComeBack(lines, tolerance)) return false;
    // RingCutterStaysWhole with the edges taken above.
    std::vector<TDRect>& ringBounds = lists.RingBounds;
    if (!RingCutterBounds(cutter, tolerance, ringBounds) || LonePointCutterEdgesMeet(edges, tolerance)) return false;
    // Line vertices apart from the cutter's; cutter vertices equal or apart.
    std::vector<TLonePointItem>& items = lists.Items;
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            items.push_back({part.GetVertex(k).X, part.GetVertex(k).Y, i});
    }
    AddRingCutterVertices(cutter, items);
    std::sort(items.begin(), items.end(),
              [](const TLonePointItem& a, const TLonePointItem& b) { return a.X < b.X; });
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size() && items[j].X - items[i].X <= clearance; ++j) {
            const TLonePointItem& a = items[i];
            const TLonePointItem& b = items[j];
            if (std::fabs(a.Y - b.Y) > clearance) continue;
            if (a.Point >= 0 || b.Point >= 0 || a.X != b.X || a.Y != b.Y) return false;
        }
    for (const TLonePointItem& item : items)
        if (item.Point >= 0 && LonePointNearCutter(edges, {item.X, item.Y}, clearance)) return false;

    // The place of a point the net asks about: 0 or 1, or -1 when the net
    // might settle it otherwise.
    const auto locate = [&](const TDPoint& p) {
        if (LonePointNearCutter(edges, p, clearance) || LonePointRayGrazes(edges, {}, p, clearance))
            return -1;
        const int32_t location = LonePointLocation(cutter, ringBounds, p, clearance);
        return location == 2 ? -1 : location;
    };
    std::vector<const TContourPart*> in;
    for (int32_t i = 0; i < lines.GetPartCount(); ++i) {
        const TContourPart& part = *lines.GetPart(i);
        int32_t location = -1;
        if (part.GetVertexCount() == 1) {
            location = locate({part.GetFirstVertex().X, part.GetFirstVertex().Y});
            if (location < 0) return false;
        }
        for (int32_t k = 0; k + 1 < part.GetVertexCount(); ++k) {
            const int32_t middle =
                locate(Geometry::ArcMidPoint(Geometry::ArcToEdge(part.GetEdge(k)), tolerance));
            if (middle < 0 || (location >= 0 && middle != location)) return false;
            location = middle;
        }
        if (location == kept) in.push_back(&part);
    }
    ReserveParts(inside, in.size());
    for (const TContourPart* part : in)
        inside.NewPart()->Assign(*part);
    return true;
}

// SplitByContour's line pieces without a net, when one of the two ways above
// can tell them (linesComeBack: PlainLinesComeBack is known to hold).
bool SplitLinesByRingsWithoutNet(const TContour& lines, const TContour& cutter, double tolerance,
                                 int32_t kept, TContour& inside, bool linesComeBack = false) {
    return SplitLonePointsByRings(lines, cutter, tolerance, kept, inside) ||
           SplitPlainLinesByRings(lines, cutter, tolerance, kept, inside, linesComeBack);
}

} // namespace

// ---- Shared helpers --------------------------------------------------------------------

void ContourArrayToList(TContourArray contours, TContourList& list) {
    list.Clear();
    if (contours.size() > 1 && contours.size() <= size_t(MaxListSize)) list.SetCapacity(int(contours.size()));
    // The list only counts references; the contours stay as they are.
    for (const TContour* const contour : contours)
        list.Add(const_cast<TContour*>(contour));
}

void AddRectPart(TContour& contour, const TDRect& rect) {
    TContourPart& part = *contour.NewPart();
    part.AddVertex({rect.X1, rect.Y1}, 0);
    part.AddVertex({rect.X1, rect.Y2}, 0);
    part.AddVertex({rect.X2, rect.Y2}, 0);
    part.AddVertex({rect.X2, rect.Y1}, 0);
    part.SetClosed(true);
}

TDRect GrownBounds(const TContour& a, const TContour& b) {
    TDRect r = BoundsOf(a);
    Geometry::RectUnion(r, BoundsOf(b));
    Geometry::InflateRect(r, Geometry::RectWidth(r) / 2, Geometry::RectHeight(r) / 2);
    return r;
}

// ---- TAreaOperations -------------------------------------------------------------------

TAreaOperations::TAreaOperations(TTaskExecution& taskExecution, double tolerance)
    : TOperations(taskExecution, tolerance, kAreaNet), repair_(Net()) {
    SetBuilder(std::make_unique<TAreaContourBuilderByData>(Net()));
}

void TAreaOperations::Reset() {
    TOperations::Reset();
    repair_.Reset();
}

void TAreaOperations::Classify(TTaskExecution& taskExecution, TClassificatorList classificators) {
    if (taskExecution.IsTerminated()) return;
    for (const auto& classificator : Adopt(std::move(classificators))) {
        Execute(*classificator, taskExecution);
        if (TaskExecution().IsTerminated()) return;
    }
    repair_.Run();
    FireChange(Net());
}

void TAreaOperations::UnionList(const TContourList& list, TContour& result) {
    if (RunOnCleanRings(kAreaUnion, TRingOverlayOp::Union, list, nullptr, result)) return;
    RunOnList(kAreaUnion, list,
              MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                                    std::make_unique<TUnionClassificator>(Net())),
              result);
}

void TAreaOperations::Union(TContourArray contours, TContour& result) {
    UnionList(TContourArrayList(contours), result);
}

void TAreaOperations::IntersectionList(const TContourList& list, TContour& result) {
    if (RunOnCleanRings(kAreaIntersection, TRingOverlayOp::Intersection, list, nullptr, result)) return;
    RunOnList(kAreaIntersection, list,
              MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                                    std::make_unique<TIntersectionClassificator>(Net())),
              result);
}

void TAreaOperations::Intersection(TContourArray contours, TContour& result) {
    IntersectionList(TContourArrayList(contours), result);
}

void TAreaOperations::DifferenceList(const TContourList& first, const TContourList& second, TContour& result) {
    if (RunOnCleanRings(kAreaDifference, TRingOverlayOp::Difference, first, &second, result)) return;
    RunOperation(
        kAreaDifference, [&] { AddOperandPair(first, second); },
        MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                              std::make_unique<TDifferenceClassificator>(Net(), first)),
        result);
}

void TAreaOperations::Difference(TContourArray first, TContourArray second, TContour& result) {
    DifferenceList(TContourArrayList(first), TContourArrayList(second), result);
}

void TAreaOperations::XDifferenceList(const TContourList& list, TContour& result) {
    if (RunOnCleanRings(kAreaXDifference, TRingOverlayOp::XDifference, list, nullptr, result)) return;
    RunOnList(kAreaXDifference, list, MakeClassificatorList(std::make_unique<TXDifferenceClassificator>(Net())),
              result);
}

void TAreaOperations::Simplify(const TContour& source, TContour& result) {
    RunOperation(
        kSimplify, [&] { Net().AddContour(source); },
        MakeClassificatorList(std::make_unique<TNotIgnoreClassificator>(Net())), result);
}

void TAreaOperations::SplitByContour(const TContour* lines, const TContour* area, const TContour& cutter,
                                     TContour& result, bool includeBoundary) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kSplit);
    const ComPtr<TContour> areaPiece = NewContour();
    Reset();

    if (area) {
        const TContour* const operands[] = {area, &cutter};
        Intersection(operands, *areaPiece);
    }
    if (lines && lines->GetPartCount() > 0) {
        task.Tick();
        Reset();
        // Without an area the pieces are the result: written there directly
        // unless result is also an operand.
        ComPtr<TContour> ownPieces;
        if (area || &result == lines || &result == &cutter)
            ownPieces = NewContour();
        else
            result.Clear();
        TContour& linePieces = ownPieces ? *ownPieces : result;
        // Plain lone points and lines away from the cutter need no net; a
        // stopped task gets no pieces.
        const bool plain =
            !task.IsTerminated() && SplitLinesByRingsWithoutNet(*lines, cutter, Tolerance(), 1, linePieces);
        // Lines (contour 0) against the cutter (contour 1).
        TSplitNetUse use;
        TTopoNet* separate = nullptr;
        if (!plain) {
            separate = &use.Start(splitNet_, task, Tolerance(), 0);
            AddInOneBatch(*separate, [&] {
                separate->AddContour(*lines);
                separate->AddContour(cutter);
            });
            if (!task.IsTerminated()) {
                TSeparateByContourClassificator classificator(*separate, includeBoundary);
                Execute(classificator, task);
            }
        }
        task.Tick();
        if (separate) TLinearContourBuilderByData(*separate).Build(linePieces);
        if (!ownPieces) return;
        result.Assign(areaPiece.Get());
        result.AppendParts(linePieces);
    } else {
        result.Assign(areaPiece.Get());
    }
}

bool TAreaOperations::SplitWithoutNet(const TContour& lines, const TContour& cutter, bool outside,
                                      TContour& pieces, bool linesComeBack) const {
    return SplitLinesByRingsWithoutNet(lines, cutter, Tolerance(), outside ? 0 : 1, pieces, linesComeBack);
}

// The union of one contour's rings where the net keeps them as they are
// (RingCutterStaysWhole, straight edges of convexity +0, none too short to
// enter, no vertex twice): every edge then bounds the area, the builder
// takes the rings in the order of their leftmost edges (ties in the order of
// the edges), tells a hole by that edge's middle against the rings taken
// before and runs each ring from that edge's left end, an outer ring with a
// positive area, a hole with a negative one; an edge run against its own
// direction gets a convexity of -0.
bool TAreaOperations::UniteCleanRings(const TContour& rings, TContour& result) const {
    const double tolerance = Tolerance();
    TWithoutNetLists& lists = WithoutNetListsOfThisThread();
    std::vector<TDPoint>& points = lists.Points;
    for (int32_t i = 0; i < rings.GetPartCount(); ++i) {
        const TContourPart& part = *rings.GetPart(i);
        if (part.GetVertexCount() < 3) return false;
        for (int32_t k = 0; k < part.GetVertexCount(); ++k) {
            const Geometry::TDVertex& v = part.GetVertex(k);
            if (v.Convexity != 0 || std::signbit(v.Convexity) || !std::isfinite(v.X) || !std::isfinite(v.Y))
                return false;
            points.push_back({v.X, v.Y});
        }
    }
    std::vector<Geomet::TDArc>& edges = lists.Edges;
    std::vector<TDRect>& ringBounds = lists.RingBounds;
    if (points.empty() || !RingCutterStaysWhole(rings, tolerance, edges, ringBounds) ||
        edges.size() != points.size())
        return false;
    // Vertices apart, and apart from the edges they do not end.
    const double clearance = kLonePointClearance * tolerance;
    if (!PointsApart(points, clearance)) return false;
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, clearance);
    // LonePointOnEdge finds no point outside an edge's box grown by its
    // margin, which the largest magnitude of all the points bounds: only the
    // points (now sorted by X) within that reach of the box are asked.
    double size = 0;
    for (const TDPoint& p : points)
        size = std::max({size, std::fabs(p.X), std::fabs(p.Y)});
    const double reach = 2 * context.Tolerance + 1e-9 * (1 + size);
    for (const Geomet::TDArc& edge : edges) {
        const double x2 = std::max(edge.P1.X, edge.P2.X) + reach;
        const double y1 = std::min(edge.P1.Y, edge.P2.Y) - reach;
        const double y2 = std::max(edge.P1.Y, edge.P2.Y) + reach;
        auto p = std::lower_bound(points.begin(), points.end(), std::min(edge.P1.X, edge.P2.X) - reach,
                                  [](const TDPoint& point, double x) { return point.X < x; });
        for (; p != points.end() && p->X <= x2; ++p)
            if (p->Y >= y1 && p->Y <= y2 && !(p->X == edge.P1.X && p->Y == edge.P1.Y) &&
                !(p->X == edge.P2.X && p->Y == edge.P2.Y) && LonePointOnEdge(context, edge, *p))
                return false;
    }
    // Each ring's area well away from 0, so that its sign holds whichever
    // vertex a sum starts from.
    std::vector<double>& areas = lists.Areas;
    areas.reserve(size_t(rings.GetPartCount()));
    for (int32_t i = 0; i < rings.GetPartCount(); ++i) {
        const TDRect& box = ringBounds[size_t(i)];
        const double area = areas.emplace_back(rings.GetPart(i)->GetSignedArea());
        if (!(std::fabs(area) > 1e-9 * Geometry::RectWidth(box) * Geometry::RectHeight(box))) return false;
    }

    // Each ring's leftmost edge (the first of equals) and its left end.
    std::vector<TCleanRingStart>& starts = lists.Starts;
    size_t first = 0;
    for (int32_t i = 0; i < rings.GetPartCount(); ++i) {
        const int32_t n = rings.GetPart(i)->GetVertexCount();
        TCleanRingStart start{0, 0, i, 0};
        for (int32_t k = 0; k < n; ++k) {
            const Geomet::TDArc& edge = edges[first + size_t(k)];
            const double x = std::min(edge.P1.X, edge.P2.X);
            if (k > 0 && !(x < start.X)) continue;
            start = {x, first + size_t(k), i, edge.P1.X < edge.P2.X ? k : (k + 1) % n};
        }
        starts.push_back(start);
        first += size_t(n);
    }
    // Finite keys: a strict order.
    StableSortSmall(starts, kCleanRingStartsByInsertion,
                    [](const TCleanRingStart& a, const TCleanRingStart& b) { return a.X < b.X; });

    // Written into result directly unless it is rings.
    ComPtr<TContour> own;
    if (&result == &rings)
        own = NewContour();
    else
        result.Clear();
    TContour& united = own ? *own : result;
    std::vector<TDRect>& unitedBounds = lists.UnitedBounds;
    ReserveParts(united, starts.size());
    for (const TCleanRingStart& start : starts) {
        const TContourPart& ring = *rings.GetPart(start.Part);
        const double area = areas[size_t(start.Part)];
        const bool hole = AreaRingTracing::InsideOddRings(
            united, unitedBounds, Geometry::ArcMidPoint(Geometry::ArcToEdge(edges[start.Edge]), tolerance),
            tolerance);
        const bool along = hole ? area < 0 : area > 0;
        const int32_t n = ring.GetVertexCount();
        TContourPart& part = *united.NewPart();
        part.Clear(n + 1); // n adds without growing
        for (int32_t j = 0; j < n; ++j) {
            const Geometry::TDVertex& v = ring.GetVertex(along ? (start.Vertex + j) % n : (start.Vertex - j + n) % n);
            part.AddVertex({v.X, v.Y}, along ? 0.0 : -0.0);
        }
        part.SetClosed(true);
        unitedBounds.push_back(ringBounds[size_t(start.Part)]);
    }
    if (own) result.Assign(own.Get());
    return true;
}

int64_t EdgeCount(const TContour& contour) {
    int64_t count = 0;
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const TContourPart& part = *contour.GetPart(i);
        count += std::max(part.GetVertexCount() - (part.Closed() ? 0 : 1), 0);
    }
    return count;
}

namespace {

// The rings' bounds inside the frame more than four tolerances and an
// allowance for rounding off each of its sides: no frame vertex or side then
// comes near a ring vertex or edge, nor meets one.
bool FrameKeepsClear(const TDRect& frame, const TContour& rings, double tolerance) {
    const TDRect r = BoundsOf(rings);
    const double size = std::max({std::fabs(frame.X1), std::fabs(frame.Y1), std::fabs(frame.X2), std::fabs(frame.Y2)});
    const double gap = TopoNets::CleanRingClearance(tolerance, size);
    return r.X1 - gap > frame.X1 && r.Y1 - gap > frame.Y1 && r.X2 + gap < frame.X2 && r.Y2 + gap < frame.Y2;
}

} // namespace

// The frame only adds a crossing to every ray the net casts, when it keeps
// far from everything, and four edges and vertices to the trees; it takes
// part in no cut. Where every tree of a net without it, kept that much
// smaller, held all its items in one node at a time (each split moved them
// all to one child), the net with it splits no more often and keeps all but
// the frame together in the same nodes: both meet the other items in the
// order they were added, find the same cuts in the same order and tell
// every piece alike, the frame's side turned into the rings' outside.
void TAreaOperations::SplitOutsideRingsInFrame(const TContour& lines, const TContour& rings, const TDRect& frame,
                                               TContour& result, bool cleanRings) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kSplit);
    if (lines.GetPartCount() == 0) {
        result.Clear();
        return;
    }
    task.Tick();
    const double reach = kSplitFrameClearance * Tolerance();
    TSplitNetUse use;
    TTopoNet* separate = nullptr;
    bool framed = false;
    // Cutting adds pieces beside the edges cut: more than three quarters of
    // a node's edges mostly spread the frameless net's items over its nodes,
    // and it is built again with the frame; such splits go there at once.
    if (Geometry::RectWidth(frame) > reach && Geometry::RectHeight(frame) > reach &&
        EdgeCount(lines) + EdgeCount(rings) <= TopoNets::TopoNetEdgeTreeCapacity * 3 / 4) {
        separate = &use.Start(splitNetWithRoom_, task, Tolerance(), kFrameItems);
        AddInOneBatch(*separate, [&] {
            separate->AddContour(lines);
            if (cleanRings)
                separate->AddContourApart(rings);
            else
                separate->AddContour(rings);
        });
        if (separate->EdgeTree().ItemsSpread() || separate->VertexTree().ItemsSpread()) {
            use.End();
            separate = nullptr;
        }
    }
    if (!separate) {
        const ComPtr<TContour> cutter = NewContour();
        AddRectPart(*cutter, frame);
        cutter->AppendParts(rings);
        framed = true;
        // The frame well away from clean rings keeps them clean.
        const bool clean = cleanRings && FrameKeepsClear(frame, rings, Tolerance());
        separate = &use.Start(splitNet_, task, Tolerance(), 0);
        AddInOneBatch(*separate, [&] {
            separate->AddContour(lines);
            if (clean)
                separate->AddContourApart(*cutter);
            else
                separate->AddContour(*cutter);
        });
    }
    if (!task.IsTerminated()) {
        TSeparateByContourClassificator classificator(*separate, true, !framed);
        Execute(classificator, task);
    }
    task.Tick();
    TLinearContourBuilderByData(*separate).Build(result);
}

bool TAreaOperations::SplitApartLonePointsWithoutNet(const TContour& points, const TContour& cutter, bool outside,
                                                     TContour& pieces) const {
    return SplitLonePointsByRings(points, cutter, Tolerance(), outside ? 0 : 1, pieces, true);
}

void TAreaOperations::Split(const TContour& source, const TContour& cutter, TContour& inside,
                            TContour& outside) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kSplit);
    const ComPtr<TContour> openParts = NewContour();
    const ComPtr<TContour> closedParts = NewContour();
    Contours::SplitContourPartsByClosed(source, *openParts, *closedParts);
    const TDRect box = GrownBounds(source, cutter);

    const ComPtr<TContour> innerCut = NewContour();
    const ComPtr<TContour> outerCut = NewContour();
    AddRectPart(*outerCut, box);
    const TContourPart* const first = cutter.GetPartCount() > 0 ? cutter.GetPart(0) : nullptr;
    if (first && first->Closed()) {
        // The cutter's rings become holes of the box.
        innerCut->Assign(&cutter);
        Simplify(*innerCut, *innerCut);
        outerCut->AppendParts(*innerCut);
    } else if (first && MakeCuttingRing(*first, box, Tolerance(), *innerCut)) {
        const TContour* const both[] = {innerCut.Get(), outerCut.Get()};
        Intersection(both, *innerCut);
        const TContour* const box1[] = {outerCut.Get()};
        const TContour* const inner1[] = {innerCut.Get()};
        Difference(box1, inner1, *outerCut);
    }
    // A cutter without an edge leaves innerCut empty: everything is outside.

    SplitByContour(openParts.Get(), closedParts.Get(), *innerCut, inside, true);
    task.Tick();
    SplitByContour(openParts.Get(), closedParts.Get(), *outerCut, outside, false);
}

// ---- TLinearOperations -----------------------------------------------------------------

TLinearOperations::TLinearOperations(TTaskExecution& taskExecution, double tolerance)
    : TOperations(taskExecution, tolerance, kLineNet) {
    SetBuilder(std::make_unique<TLinearContourBuilderByData>(Net()));
}

void TLinearOperations::Classify(TTaskExecution& taskExecution, TClassificatorList classificators) {
    if (taskExecution.IsTerminated()) return;
    for (const auto& classificator : Adopt(std::move(classificators)))
        Execute(*classificator, taskExecution);
    FireChange(Net());
}

namespace {

// One lone point of one operand contour; Order counts the points in the
// order the net would take them.
struct TLonePointOccurrence {
    double X, Y;
    int32_t Order;
    int32_t Contour;
};

// The lone points of the contours, numbered on from the occurrences
// already listed; false when a part is something else.
bool CollectLonePoints(const TContourList& list, int32_t firstContour,
                       std::vector<TLonePointOccurrence>& occurrences) {
    for (int32_t c = 0; c < list.Count(); ++c) {
        const TContour& contour = *list.GetItem(c);
        for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
            const TContourPart& part = *contour.GetPart(i);
            if (part.Closed() || part.GetVertexCount() != 1) return false;
            const Geometry::TDVertex& v = part.GetFirstVertex();
            occurrences.push_back({v.X, v.Y, int32_t(occurrences.size()), firstContour + c});
        }
    }
    return true;
}

bool LonePointInUnion(int32_t, int32_t, int32_t) {
    return true;
}

bool LonePointInIntersection(int32_t inFirst, int32_t inSecond, int32_t count) {
    return inFirst + inSecond == count;
}

bool LonePointInDifference(int32_t inFirst, int32_t inSecond, int32_t) {
    return inFirst > 0 && inSecond == 0;
}

bool LonePointInXDifference(int32_t inFirst, int32_t inSecond, int32_t) {
    return (inFirst + inSecond) % 2 == 1;
}

} // namespace

bool TLinearOperations::RunOnLonePoints(std::string_view caption, const TContourList& first,
                                        const TContourList* second, TLonePointTest test, TContour& result) {
    const int32_t firstCount = first.Count();
    const int32_t count = firstCount + (second ? second->Count() : 0);
    std::vector<TLonePointOccurrence> points;
    if (!CollectLonePoints(first, 0, points) || (second && !CollectLonePoints(*second, firstCount, points)))
        return false;
    // Equal points side by side, each run in the order of occurrence.
    std::sort(points.begin(), points.end(), [](const TLonePointOccurrence& a, const TLonePointOccurrence& b) {
        return a.X != b.X ? a.X < b.X : a.Y != b.Y ? a.Y < b.Y : a.Order < b.Order;
    });
    const double clearance = kLonePointClearance * Tolerance();
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size() && points[j].X - points[i].X <= clearance; ++j)
            if (std::fabs(points[j].Y - points[i].Y) <= clearance &&
                (points[j].X != points[i].X || points[j].Y != points[i].Y))
                return false;

    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return true;
    const TOperationActivity activity(task, caption);
    Reset();
    task.Tick();
    // The points kept, by the order of their first occurrence.
    std::vector<std::pair<int32_t, TDPoint>> kept;
    if (!task.IsTerminated()) {
        for (size_t i = 0; i < points.size();) {
            size_t end = i;
            int32_t inFirst = 0, inSecond = 0, lastContour = -1;
            for (; end < points.size() && points[end].X == points[i].X && points[end].Y == points[i].Y;
                 ++end) {
                // Within a run the contours ascend with the order.
                if (points[end].Contour == lastContour) continue;
                lastContour = points[end].Contour;
                ++(lastContour < firstCount ? inFirst : inSecond);
            }
            if (test(inFirst, inSecond, count))
                kept.emplace_back(points[i].Order, TDPoint{points[i].X, points[i].Y});
            i = end;
        }
    }
    task.Tick();
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.Clear();
    ReserveParts(result, kept.size());
    for (const auto& [order, p] : kept)
        result.NewPart()->AddVertex(p, 0);
    return true;
}

namespace {

// The one operand with parts, or nil when none has any; false when more than
// one has parts.
bool PlainLinesOperand(const TContourList& list, const TContour*& operand) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TContour* const contour = list.GetItem(i);
        if (contour->GetPartCount() == 0) continue;
        if (operand) return false;
        operand = contour;
    }
    return true;
}

} // namespace

bool TLinearOperations::RunOnPlainLines(std::string_view caption, const TContourList& first,
                                        const TContourList* second, TContour& result) {
    const TContour* operand = nullptr;
    if (!PlainLinesOperand(first, operand)) return false;
    if (second) {
        const TContour* other = nullptr;
        if (!PlainLinesOperand(*second, other) || other) return false;
    }
    if (operand && !PlainLinesComeBack(*operand, Tolerance())) return false;

    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return true;
    const TOperationActivity activity(task, caption);
    Reset();
    task.Tick();
    const bool keep = operand && !task.IsTerminated();
    task.Tick();
    if (keep)
        result.Assign(operand);
    else
        result.Clear();
    return true;
}

// Lone points apart (RunOnLonePoints) or lines the net leaves alone
// (RunOnPlainLines) both pass PlainLinesComeBack.
bool TLinearOperations::LinesComeBack(const TContour& lines) const {
    return PlainLinesComeBack(lines, Tolerance());
}

void TLinearOperations::UnionList(const TContourList& list, TContour& result) {
    if (RunOnLonePoints(kLineUnion, list, nullptr, LonePointInUnion, result)) return;
    if (RunOnPlainLines(kLineUnion, list, nullptr, result)) return;
    RunOnList(kLineUnion, list, MakeClassificatorList(std::make_unique<TLinearUnionClassificator>(Net())), result);
}

void TLinearOperations::UnionOfChangingLines(const TContourList& list, TContour& result) {
    if (RunOnLonePoints(kLineUnion, list, nullptr, LonePointInUnion, result)) return;
    RunOnList(kLineUnion, list, MakeClassificatorList(std::make_unique<TLinearUnionClassificator>(Net())), result);
}

void TLinearOperations::IntersectionList(const TContourList& list, TContour& result) {
    if (RunOnLonePoints(kLineIntersection, list, nullptr, LonePointInIntersection, result)) return;
    RunOnList(kLineIntersection, list,
              MakeClassificatorList(std::make_unique<TLinearIntersectionClassificator>(Net())), result);
}

void TLinearOperations::DifferenceList(const TContourList& first, const TContourList& second,
                                       TContour& result) {
    if (RunOnLonePoints(kLineDifference, first, &second, LonePointInDifference, result)) return;
    if (RunOnPlainLines(kLineDifference, first, &second, result)) return;
    RunOperation(
        kLineDifference, [&] { AddOperandPair(first, second); },
        MakeClassificatorList(std::make_unique<TLinearDifferenceClassificator>(Net(), first)), result);
}

void TLinearOperations::Difference(TContourArray first, TContourArray second, TContour& result) {
    DifferenceList(TContourArrayList(first), TContourArrayList(second), result);
}

void TLinearOperations::XDifferenceList(const TContourList& list, TContour& result) {
    if (RunOnLonePoints(kLineXDifference, list, nullptr, LonePointInXDifference, result)) return;
    if (RunOnPlainLines(kLineXDifference, list, nullptr, result)) return;
    RunOnList(kLineXDifference, list,
              MakeClassificatorList(std::make_unique<TLinearXDifferenceClassificator>(Net())), result);
}

} // namespace korvo

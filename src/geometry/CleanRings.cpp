// The clean-ring sweep shared by the relation matrix and the overlay of two
// rings: distances and sides of straight edges, and the pair tests.
#include "geometry/CleanRings.h"

#include <algorithm>

#include "geometry/Geometry.h"

namespace korvo::CleanRings {

double DistanceSq(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.X - (a.X + t * dx);
    const double ey = p.Y - (a.Y + t * dy);
    return ex * ex + ey * ey;
}

namespace {

double CleanRingSide(const TDPoint& o, const TDPoint& a, const TDPoint& b) {
    return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

} // namespace

// Segments that do not cross are nearest at an end of one of them.
TPairKind ClassifyPair(const TEdge& e, const TEdge& f, double clearance) {
    if (!PointClear(e.P1, f.P1, f.P2, clearance) || !PointClear(e.P2, f.P1, f.P2, clearance) ||
        !PointClear(f.P1, e.P1, e.P2, clearance) || !PointClear(f.P2, e.P1, e.P2, clearance))
        return TPairKind::Near;
    const bool eSplitsF = (CleanRingSide(e.P1, e.P2, f.P1) > 0) != (CleanRingSide(e.P1, e.P2, f.P2) > 0);
    const bool fSplitsE = (CleanRingSide(f.P1, f.P2, e.P1) > 0) != (CleanRingSide(f.P1, f.P2, e.P2) > 0);
    return eSplitsF && fSplitsE ? TPairKind::Crossing : TPairKind::Apart;
}

bool RingPairClean(const TEdge& e, const TEdge& f, int32_t n, double clearance) {
    if (f.Index == (e.Index + 1) % n)
        return PointClear(f.P2, e.P1, e.P2, clearance) && PointClear(e.P1, f.P1, f.P2, clearance);
    if (e.Index == (f.Index + 1) % n)
        return PointClear(e.P2, f.P1, f.P2, clearance) && PointClear(f.P1, e.P1, e.P2, clearance);
    return ClassifyPair(e, f, clearance) == TPairKind::Apart;
}

void SortEdgesByLeft(std::vector<TEdge>& edges) {
    std::sort(edges.begin(), edges.end(), [](const TEdge& x, const TEdge& y) { return x.Box.X1 < y.Box.X1; });
}

bool EdgeLongerThan(const TEdge& e, double clearance) {
    return Geometry::Distance(e.P1, e.P2) > clearance;
}

bool RingIsClean(std::vector<TEdge>& edges, double clearance) {
    const int32_t n = int32_t(edges.size());
    return SweepEdgePairs(edges, clearance,
                          [n, clearance](const TEdge& e, const TEdge& f) { return RingPairClean(e, f, n, clearance); });
}

} // namespace korvo::CleanRings

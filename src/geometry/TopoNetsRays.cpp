// The ray crossing count over the edges of a topological net.
#include "geometry/TopoNetsRays.h"

#include <algorithm>
#include <cmath>

#include "geometry/Contours.h"

namespace korvo::TopoNets {

using Geomet::TDArc;
using Geomet::TDPoint;

TRayCrossingCounter::TRayCrossingCounter(const TDPoint& point, double tolerance)
    : point_(point), tolerance_(tolerance) {
    Geometry::SetIntersectTolerance(context_, tolerance_);
}

namespace {

// A straight arc both of whose ends lie more than four tolerances and a
// rounding allowance below, above or to the left of p: the ray from p
// towards +X meets nothing of it within the tolerance, and
// ClassifyRayCrossing finds none (its line misses the arc's box grown by the
// tolerance, or meets it only left of p). A NaN coordinate never passes.
bool RayMissesStraightArc(const TDArc& arc, const TDPoint& p, double tol) {
    if (!Geometry::ArcIsStraight(arc)) return false;
    const TDPoint& a = arc.P1;
    const TDPoint& b = arc.P2;
    const double size = std::max({std::fabs(a.X), std::fabs(a.Y), std::fabs(b.X), std::fabs(b.Y),
                                  std::fabs(p.X), std::fabs(p.Y)});
    const double m = 4 * tol + 1e-12 * (1 + size);
    return (p.Y - a.Y > m && p.Y - b.Y > m) || (a.Y - p.Y > m && b.Y - p.Y > m) ||
           (p.X - a.X > m && p.X - b.X > m);
}

} // namespace

void TRayCrossingCounter::Restart(const TDPoint& point, double tolerance) {
    context_ = {};
    point_ = point;
    tolerance_ = tolerance;
    Geometry::SetIntersectTolerance(context_, tolerance_);
    candidates_.clear();
    index_.clear();
    indexed_ = true;
}

Geometry::TExtIntersectTypes TRayCrossingCounter::Add(TTopoEdge* edge, const TDArc& arc) {
    if (RayMissesStraightArc(arc, point_, context_.Tolerance)) return {Geometry::rtNone};
    const Geometry::TExtIntersectTypes f = Geometry::ClassifyRayCrossing(context_, arc, point_);
    if (!f.Contains(Geometry::rtNone)) {
        const bool starts = f.Contains(Geometry::rtContainsPoint);
        const bool plain = Geometry::ArcIsStraight(arc) && (starts || !Geometry::PointOnEdge(context_, arc, point_));
        const bool crosses = plain && (starts || Geometry::RayCrossesSegment(arc.P1, arc.P2, point_));
        candidates_.push_back({edge, arc, f, Geometry::IsHorizontalEdge(arc, tolerance_), true, plain, crosses});
        indexed_ = false;
    }
    return f;
}

// Off every open edge but the one the ray may start on, the open edges'
// crossings with the ray are counted exactly (Geometry::RayCrossesSegment):
// the vertex rules of the walk could take a vertex within the tolerance of
// the ray for a crossing it is not. -1 where the count must take those rules
// (arcs, the point near an edge, or on more than one).
int32_t TRayCrossingCounter::PlainCount() const {
    int32_t count = 0;
    int32_t containing = 0;
    for (const TCandidate& c : candidates_) {
        if (!c.Open) continue;
        if (!c.Plain) return -1;
        if (c.Crossing.Contains(Geometry::rtContainsPoint) && ++containing > 1) return -1;
        if (c.Crosses) ++count;
    }
    return count;
}

int32_t TRayCrossingCounter::CountOpen() {
    if (const int32_t plain = PlainCount(); plain >= 0) return plain;
    if (!indexed_ && candidates_.size() > kLinearCandidates) {
        index_.clear();
        for (size_t i = 0; i < candidates_.size(); ++i)
            index_.emplace_back(candidates_[i].Edge, i);
        std::sort(index_.begin(), index_.end());
        indexed_ = true;
    }
    int32_t count = 0;
    for (TCandidate& c : candidates_) {
        if (!c.Open) continue;
        if (!c.AlongRay) c.Open = false;
        const Geometry::TExtIntersectTypes f = c.Crossing;
        if (f.Contains(Geometry::rtSegment)) continue;
        if (f.Contains(Geometry::rtContainsPoint)) ++count;
        if (f.Contains(Geometry::rtPoint)) ++count;
        if (f.Contains(Geometry::rtBeginPoint)) count += Walk(c, c.Edge->V1(), false);
        if (f.Contains(Geometry::rtEndPoint)) count += Walk(c, c.Edge->V2(), true);
    }
    return count;
}

TRayCrossingCounter::TCandidate* TRayCrossingCounter::FindOpen(const TTopoEdge* edge) {
    // The first candidate of the edge, as the index finds it.
    if (candidates_.size() <= kLinearCandidates) {
        for (TCandidate& c : candidates_)
            if (c.Edge == edge) return c.Open ? &c : nullptr;
        return nullptr;
    }
    const auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(edge, size_t(0)));
    if (it == index_.end() || it->first != edge) return nullptr;
    TCandidate& c = candidates_[it->second];
    return c.Open ? &c : nullptr;
}

// From the vertex h where e meets the ray, over the open edges that run along
// the ray, to the first open edge that leaves it: a crossing when e and that
// edge leave on opposite sides of the ray.
int32_t TRayCrossingCounter::Walk(const TCandidate& e, TTopoVertex* h, bool fromEnd) {
    const TTopoEdge* x = e.Edge;
    TCandidate* next = nullptr;
    for (;;) {
        next = nullptr;
        for (int32_t k = 0; k < h->EdgeCount() && !next; ++k) {
            const TTopoEdge* const j = h->GetEdge(k);
            if (j != x) next = FindOpen(j);
        }
        if (!next) return 0;
        next->Open = false;
        h = next->Edge->V1() == h ? next->Edge->V2() : next->Edge->V1();
        x = next->Edge;
        if (!next->AlongRay) break;
    }
    // Oriented from its far end h to the chain, or for a walk from e's second
    // end from the chain to h.
    TDArc arc = next->Arc;
    if ((next->Edge->V1() == h) == fromEnd) arc = {arc.P2, arc.P1, -arc.Convexity};
    int32_t count = 0;
    if (fromEnd ? Contours::EdgesLeaveOnOppositeSides(e.Arc, arc, tolerance_)
                : Contours::EdgesLeaveOnOppositeSides(arc, e.Arc, tolerance_))
        ++count;
    const Geometry::TExtIntersectTypes f = Geometry::ClassifyRayCrossing(context_, arc, point_);
    const bool begin = f.Contains(Geometry::rtBeginPoint);
    const bool end = f.Contains(Geometry::rtEndPoint);
    if (f.Contains(Geometry::rtPoint) && (begin || end)) ++count;
    if (f.Contains(Geometry::rtTwoPoint)) ++count;
    if (begin && end) next->Open = true;
    return count;
}

} // namespace korvo::TopoNets

// Clean straight rings: the sweep that proves a net would leave one or two
// straight rings as they stand (no vertex snapped, no edge merged or cut)
// except for the cuts where edges of different rings cross. The relation
// matrix asks it of one ring, the overlay of two.
//
// Clean means: every edge longer than the clearance; two joined edges of a
// ring meet only at their joint (each far end clear of the other edge); any
// other two edges of a ring apart by more than the clearance; two edges of
// different rings either apart by more than the clearance or crossing
// properly, each of the four ends clear of the other edge. The sweep runs
// along X over the edges' boxes sorted by their left side, band by band of
// height, and meets every pair whose boxes, grown by the clearance,
// overlap; all other pairs are apart by more than the clearance already.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/Geomet.h"

namespace korvo::CleanRings {

using Geomet::TDPoint;
using Geomet::TDRect;

// The clearance clean rings keep, in tolerances of the net: well beyond
// the tolerance the net snaps within.
constexpr double ClearanceInTolerances = 16;

// One straight edge: its ends, its ring (0 or 1) and its index in that ring
// (edge k runs from vertex k to vertex k + 1, the last closes). Its box
// (as Geometry::RectFromPoints gives it) is taken from the ends when asked:
// the edges of large rings stay small.
struct TEdge {
    TDPoint P1;
    TDPoint P2;
    int32_t Ring;
    int32_t Index;

    double Left() const { return std::min(P1.X, P2.X); }
    double Right() const { return std::max(P1.X, P2.X); }
    double Bottom() const { return std::min(P1.Y, P2.Y); }
    double Top() const { return std::max(P1.Y, P2.Y); }
};

// The squared distance from p to segment ab, without the frame
// Geometry::DistanceToSegment builds: the sweep asks it for every near pair.
inline double DistanceSq(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = p.X - (a.X + t * dx);
    const double ey = p.Y - (a.Y + t * dy);
    return ex * ex + ey * ey;
}

// Twice the signed area of the triangle o, a, b: positive where b lies to
// the left of the way from o to a.
inline double Side(const TDPoint& o, const TDPoint& a, const TDPoint& b) {
    return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// p lies farther than clearance from segment ab.
inline bool PointClear(const TDPoint& p, const TDPoint& a, const TDPoint& b, double clearance) {
    return DistanceSq(p, a, b) > clearance * clearance;
}

// Two edges that do not join, seen from the clearance.
enum class TPairKind {
    Apart,    // farther apart than the clearance
    Crossing, // crossing properly, each end clear of the other edge
    Near,     // anything else: an end within the clearance of the other edge
};
TPairKind ClassifyPair(const TEdge& e, const TEdge& f, double clearance);

// pair(e, f) is asked of every two edges whose boxes, grown by clearance,
// overlap (in no particular order), and the sweep stops with false at the
// first false answer. False also when an edge is not longer than the
// clearance. box as for BandEdges.
template <class TPairTest>
bool SweepEdgePairs(const std::vector<TEdge>& edges, double clearance, TPairTest pair, const TDRect* box = nullptr);

// edges hold the n edges of one ring (Ring 0, Index 0 .. n - 1): whether
// the ring is clean.
bool RingIsClean(const std::vector<TEdge>& edges, double clearance);

// Coordinates within this many clearances of the origin round by at most
// 2^-6 of the clearance.
constexpr double NearOriginInClearances = 70368744177664.0; // 2^46

// Joined edges meet only at their joint: each far end lies farther than the
// clearance from the other edge (f starts where e ends). Where both edges
// are longer than twice the clearance and f turns from e by at most a right
// angle, the joint is the point of either edge nearest to the other's far
// end, so both far ends lie twice the clearance away; nearOrigin (all
// coordinates within NearOriginInClearances) keeps the rounding of the
// distances as computed well inside that margin, and the answer is the same.
inline bool JoinedPairClean(const TEdge& e, const TEdge& f, double clearance, bool nearOrigin) {
    if (nearOrigin) {
        const double ux = e.P2.X - e.P1.X;
        const double uy = e.P2.Y - e.P1.Y;
        const double wx = f.P2.X - f.P1.X;
        const double wy = f.P2.Y - f.P1.Y;
        const double twiceSq = 4 * clearance * clearance;
        if ((ux * wx + uy * wy >= 0) & (ux * ux + uy * uy > twiceSq) & (wx * wx + wy * wy > twiceSq)) return true;
    }
    return PointClear(f.P2, e.P1, e.P2, clearance) && PointClear(e.P1, f.P1, f.P2, clearance);
}

// Two edges of one ring of n edges are clean together: joined edges meet
// only at their joint, others lie apart. Indices lie in 0 .. n - 1, so the
// next one wraps without a division. nearOrigin as for JoinedPairClean.
inline bool RingPairClean(const TEdge& e, const TEdge& f, int32_t n, double clearance, bool nearOrigin = false) {
    const auto next = [n](int32_t index) { return index + 1 == n ? 0 : index + 1; };
    if (f.Index == next(e.Index)) return JoinedPairClean(e, f, clearance, nearOrigin);
    if (e.Index == next(f.Index)) return JoinedPairClean(f, e, clearance, nearOrigin);
    return ClassifyPair(e, f, clearance) == TPairKind::Apart;
}

// An item sorted by its key.
struct TKeyed {
    double Key;
    int32_t Index;
};

// Sorts by key, equal keys in the order given: in about linear time where
// the keys spread over their range as ring coordinates do (buckets of the
// range, each sorted on its own). Keys must be finite.
void SortKeyed(std::vector<TKeyed>& items);

// ---- Template ---------------------------------------------------------------------

// The edges in horizontal bands, each band's edges sorted by the left side
// of their boxes: an edge stands in every band its box, grown by half the
// clearance, reaches, so that two edges whose grown boxes overlap share a
// band, and the first band they share (FirstBand of the higher) asks them.
// Bands keep the sweep along X from meeting the many edges of a ring's far
// side at the same X. Items index the edges: the first sweep of a large
// ring touches fewer fresh pages than with copies. An item whose band is
// its edge's FirstBand carries kFirstBand, so the sweep need not compute it
// again; edge indices stay below that bit.
struct TEdgeBands {
    static constexpr uint32_t kFirstBand = 0x80000000u;

    std::vector<uint32_t> Items; // band by band
    std::vector<double> Lefts;   // each item's edge's left side
    std::vector<uint32_t> Start; // band b: Items[Start[b] .. Start[b + 1])
    double Bottom = 0;
    double Scale = 0; // bands per unit of height
    double Half = 0;  // half the clearance

    int32_t FirstBand(const TEdge& e) const {
        const double b = (e.Bottom() - Half - Bottom) * Scale;
        return b <= 0 ? 0 : std::min(int32_t(Start.size()) - 2, int32_t(b));
    }
};

// The bands of edges (one per thread, reused); false when an edge is not
// longer than the clearance. box, where the caller has it, holds every end
// of the edges and its Y1 and Y2 are the lowest and highest (the bands
// depend on them); otherwise it is taken from the edges.
bool BandEdges(const std::vector<TEdge>& edges, double clearance, const TEdgeBands*& bands,
               const TDRect* box = nullptr);

// Two edges of one band meet only where at least one stands in its first
// band (else an earlier band has met them); the X test comes first, as it
// ends the row.
template <class TPairTest>
bool SweepEdgePairs(const std::vector<TEdge>& edges, double clearance, TPairTest pair, const TDRect* box) {
    const TEdgeBands* prepared = nullptr;
    if (!BandEdges(edges, clearance, prepared, box)) return false;
    const uint32_t* const items = prepared->Items.data();
    const double* const lefts = prepared->Lefts.data();
    const std::vector<uint32_t>& start = prepared->Start;
    const TEdge* const edge = edges.data();
    constexpr uint32_t kFirst = TEdgeBands::kFirstBand;
    for (size_t b = 0; b + 1 < start.size(); ++b) {
        const size_t end = start[b + 1];
        for (size_t s = start[b]; s < end; ++s) {
            const uint32_t item = items[s];
            const TEdge& e = edge[item & ~kFirst];
            const uint32_t eFirst = item & kFirst;
            const double right = e.Right() + clearance;
            const double top = e.Top() + clearance;
            const double bottom = e.Bottom();
            for (size_t t = s + 1; t < end; ++t) {
                if (lefts[t] > right) break;
                const uint32_t other = items[t];
                const TEdge& f = edge[other & ~kFirst];
                if (((eFirst | other) & kFirst) == 0) continue;
                const bool above = f.Bottom() > top;
                const bool below = bottom > f.Top() + clearance;
                if (above | below) continue;
                if (!pair(e, f)) return false;
            }
        }
    }
    return true;
}

} // namespace korvo::CleanRings

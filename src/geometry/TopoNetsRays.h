// Counting the crossings of a ray with the boundary of a contour of a
// topological net. The point location of TTopoNet and the orientation pass of
// the overlay both run it: the caller adds the edges the ray meets and says
// which of them belong to the boundary being counted.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"
#include "geometry/TopoNets.h"

namespace korvo::TopoNets {

// The ray runs from Point towards +X in its own frame; the arcs given to Add
// are in that frame (a caller whose ray runs another way mirrors them). A run
// of edges along the ray is walked over to the edge that leaves it, and counts
// as a crossing when the ray's edges leave on opposite sides.
class TRayCrossingCounter {
public:
    TRayCrossingCounter(const Geomet::TDPoint& point, double tolerance);
    TRayCrossingCounter(const TRayCrossingCounter&) = delete;
    TRayCrossingCounter& operator=(const TRayCrossingCounter&) = delete;

    // As a new counter for point, keeping the room of the lists: a holder
    // that counts for many points spares their allocations.
    void Restart(const Geomet::TDPoint& point, double tolerance);

    // Classifies how the ray meets arc, edge's arc in the ray's frame, and
    // keeps the edge when they meet.
    Geometry::TExtIntersectTypes Add(TTopoEdge* edge, const Geomet::TDArc& arc);

    // The crossings of the boundary made of the kept edges for which
    // counted(edge) holds. Each call starts afresh.
    template <class TCounted>
    int32_t Count(const TCounted& counted) {
        for (TCandidate& c : candidates_)
            c.Open = counted(static_cast<const TTopoEdge&>(*c.Edge));
        return CountOpen();
    }

private:
    // Open: on the counted boundary and not yet passed by the walk.
    struct TCandidate {
        TTopoEdge* Edge;
        Geomet::TDArc Arc;
        Geometry::TExtIntersectTypes Crossing;
        bool AlongRay;
        bool Open;
        // Straight, and the point on it only where the ray starts on it: the
        // plain count can take it. Crosses: the ray crosses it there.
        bool Plain;
        bool Crosses;
    };

    int32_t CountOpen();
    int32_t PlainCount() const;
    TCandidate* FindOpen(const TTopoEdge* edge);
    int32_t Walk(const TCandidate& e, TTopoVertex* h, bool fromEnd);

    Geometry::TEdgeIntersector context_;
    Geomet::TDPoint point_;
    double tolerance_;
    std::vector<TCandidate> candidates_;
    // (edge, index into candidates_), sorted; rebuilt after an Add. Up to
    // kLinearCandidates candidates are searched in place, without it.
    static constexpr size_t kLinearCandidates = 16;
    std::vector<std::pair<const TTopoEdge*, size_t>> index_;
    bool indexed_ = true;
};

} // namespace korvo::TopoNets

// How two part-list contours meet.
//
// The relation lists: sets of points and of edges searched by position many
// times. They scan linearly while small; the addition that brings a list to
// its threshold fills a quadtree (16 items per node) with everything present,
// and from then on every addition goes into the tree and every search goes
// through it (removals never switch back). An edge list also tells where an
// edge of another contour meets its edges (Intersect): crossing and touching
// points and the ends of common stretches, as tagged points; splitting the
// edge at them gives the tagged middle points of the free pieces between.
//
// Every test here is made within 1e-8, as a box test on points.
// Single-threaded.
#pragma once

#include <cstdint>

#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "geometry/QTrees.h"

namespace korvo {

constexpr double RelationTolerance = 1e-8;
// Where the lists of the relation matrix switch to their quadtree.
constexpr int32_t RelationIndexThreshold = 100;

// End modes: which end points of an edge are boundary points of its line.
constexpr uint8_t EndModeStart = 0;
constexpr uint8_t EndModeNeither = 1; // every edge of an area ring, inner edges of lines
constexpr uint8_t EndModeEnd = 2;
constexpr uint8_t EndModeBoth = 3;

inline bool StartIsBoundary(uint8_t endMode) {
    return endMode == EndModeStart || endMode == EndModeBoth;
}
inline bool EndIsBoundary(uint8_t endMode) {
    return endMode == EndModeEnd || endMode == EndModeBoth;
}

// Tags of the points Intersect produces; a positive k tags both ends of the
// k-th common stretch.
constexpr int32_t RelationTagEdgeEnd = 0; // the split edge's own end points
constexpr int32_t RelationTagCrossing = -1;
constexpr int32_t RelationTagTouching = -2;
// Tags of the middle points of the pieces a split produces.
constexpr int32_t MiddleTagFree = -1;           // no touching point at either end
constexpr int32_t MiddleTagFromTouch = -3;      // starts at a touching point
constexpr int32_t MiddleTagToTouch = -4;        // ends at a touching point
constexpr int32_t MiddleTagBetweenTouches = -5; // starts and ends at touching points

// Contact kinds, as bits.
constexpr uint8_t RelationPointContact = 4;
constexpr uint8_t RelationOverlapContact = 8;

class TRelationVertexList {
public:
    explicit TRelationVertexList(int32_t threshold);
    TRelationVertexList(const TRelationVertexList&) = delete;
    TRelationVertexList& operator=(const TRelationVertexList&) = delete;

    int32_t Threshold() const { return threshold_; }
    bool Indexed() const { return indexed_; }
    int32_t Count() const { return points_.Count(); }
    Geometry::TPointClass* GetItem(int32_t index) const { return points_.GetItem(index); }

    Geometry::TPointClass* Add(const Geomet::TDPoint& p);
    // The first point within the tolerance of p, or nil.
    Geometry::TPointClass* Find(const Geomet::TDPoint& p);
    // Frees point.
    void Remove(Geometry::TPointClass* point);
    // For the first and then the last vertex of the part: removed when
    // present, else added. Shared line ends thus cancel in pairs.
    void ToggleEnds(const Contours::TContourPart& part);
    void Clear();

private:
    int32_t threshold_;
    bool indexed_ = false;
    // The tree holds the points without owning them: it goes first.
    Geometry::TPointList points_;
    TQTree tree_;
    TQTreeNodeList nodes_;
};

class TEdgeEx : public Geometry::TEdge {
public:
    TEdgeEx(const Geomet::TDArcInfo& info, uint8_t endMode) : TEdge(info), EndMode(endMode) {}
    uint8_t EndMode;
};

// What was found about one edge tested against one edge list.
struct TRelationEdgeStatus {
    Geomet::TDArcInfo Edge;
    // RelationPointContact and RelationOverlapContact bits.
    uint8_t ContactKind = 0;
    bool PointAtStart = false;
    bool OverlapAtStart = false;
    bool PointAtEnd = false;
    bool OverlapAtEnd = false;
    bool PointInside = false;
    bool OverlapInside = false;
    // An intersection point lies strictly inside the edge.
    bool Crossing = false;
    // Of the first and of the last free piece; the edge's ends until a split
    // finds pieces.
    Geomet::TDPoint FirstMiddle;
    Geomet::TDPoint LastMiddle;

    // Everything cleared, the edge copied in.
    void Reset(const Geomet::TDArcInfo& edge);
};

class TRelationEdgeList {
public:
    explicit TRelationEdgeList(int32_t threshold);
    TRelationEdgeList(const TRelationEdgeList&) = delete;
    TRelationEdgeList& operator=(const TRelationEdgeList&) = delete;

    int32_t Threshold() const { return threshold_; }
    bool Indexed() const { return indexed_; }
    int32_t Count() const { return edges_.Count(); }
    TEdgeEx* GetItem(int32_t index) const { return edges_.GetItem(index); }

    TEdgeEx* Add(const Geomet::TDArc& arc, uint8_t endMode);
    // Some edge holds p, and p is not a boundary end of that edge.
    bool ContainsPoint(const Geomet::TDPoint& p);
    // Resets status to edge and empties points, then appends what the list's
    // edges meet edge at: crossing points (-1), touching points (-2), and
    // both ends of each common stretch tagged with overlapCounter, which
    // counts on. A crossing or touching point records a point contact in
    // status unless it is a boundary end of the list's edge; a stretch always
    // records an overlap.
    void Intersect(const Geomet::TDArcInfo& edge, int32_t& overlapCounter, TRelationEdgeStatus& status,
                   Geometry::TDPointWithDataArray& points);
    // Intersect with a fresh counter, then SplitRelationEdge.
    void SplitAgainst(const Geomet::TDArcInfo& edge, Geometry::TDPointWithDataArray& middles,
                      TRelationEdgeStatus& status);
    void Clear();

private:
    // Edges whose bounds meet r, into candidates_.
    void CollectCandidates(const Geomet::TDRect& r);

    int32_t threshold_;
    bool indexed_ = false;
    Geometry::TOwnedObjectList<TEdgeEx> edges_;
    TQTree tree_;
    TQTreeNodeList nodes_;
    // Working sets kept to spare allocations.
    std::vector<TEdgeEx*> candidates_;
    Geometry::TEdgeIntersector context_;
    Geometry::TDPointWithDataArray splitPoints_;
};

// Cuts status.Edge at the tagged points of Intersect into free pieces and
// fills middles with their tagged middle points, in order along the edge;
// no points, no pieces. Common stretches are passed over, and so are pieces
// whose ends lie within the tolerance. Sets status.Crossing when more than
// one piece ends at a crossing or touching point, and stores the first and
// last middle point not near the edge's ends.
void SplitRelationEdge(TRelationEdgeStatus& status, const Geometry::TDPointWithDataArray& points,
                       Geometry::TDPointWithDataArray& middles);

} // namespace korvo

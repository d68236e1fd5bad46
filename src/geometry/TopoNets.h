// The planar topology net: part-list contours become one planar graph in
// which every point where edges meet, cross or overlap is one shared vertex,
// every edge is cut at those vertices, and two edges with the same ends and
// the same middle point are one edge. Each edge remembers, per added contour
// (indexes from 0 in the order of addition), whether it belongs to it, came
// from its closed or open parts, and whether the contour's closed parts pass
// it an even number of times. The overlay classification and operations and
// the relation matrix work on these flags; PointInContour locates points.
//
// Additions come in batches (BeginAddContours / EndAddContours, nested): while
// a batch is open, each new edge finds the edges near it in the edge tree and
// records the cuts on both sides; the outermost EndAddContours cuts every edge
// once at its sorted, de-duplicated cut vertices and merges equal pieces.
//
// One tolerance decides whether two points are the same (a box test: both
// coordinate differences within it) and whether a point lies on an edge; it
// is at least 1e-8. Thresholds and edge routines are unit Geometry's.
//
// Invariants: a vertex stands in the vertex tree, an edge in the edge tree,
// while it is in the net; an edge stands in the Edges of each of its two
// vertices (twice in a vertex that is both its ends); no vertex lies within
// the tolerance of another's point, as each joins the net where FindVertex
// found none (so a vertex is the one found at its own point). Moving a vertex
// moves its edges but does not update the trees. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/RefObjects.h"
#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "geometry/QTrees.h"
#include "platform/Streams.h"

namespace korvo::TopoNets {

using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;

class TTopoEdge;
class TTopoVertex;
class TTopoNet;
class TRayCrossingCounter;

// Options bits: which parts of an added contour give edges, and whether lone
// points become vertices (and lone vertices cut edges). In use: 7, 4, 3, 2.
constexpr uint8_t TopoNetPoints = 0x01;
constexpr uint8_t TopoNetOpenParts = 0x02;
constexpr uint8_t TopoNetClosedParts = 0x04;

// The edges a node of the edge tree holds before it splits (less the room
// a net is made with).
constexpr int32_t TopoNetEdgeTreeCapacity = 32;

// Edges shorter than this are never added, whatever the tolerance.
constexpr double TopoNetMinEdgeLength = 1e-8;

// Counted lists of the net's objects. Their items are known to be counted
// objects, so references are taken and released without asking for the type.
class TTopoEdgeList : public TRefObjectList {
public:
    explicit TTopoEdgeList(bool ownsObjects) : TRefObjectList(ownsObjects) {}
    ~TTopoEdgeList() override { Clear(); }
    // With what Notify does for it, without calling it.
    TTopoEdge* Add(TTopoEdge* edge);
    TTopoEdge* GetItem(int32_t index) const;
    // SetCount(0) without calling Notify where no OnChange listens: each
    // edge leaves, from the end, and is freed or released.
    void Drop();

protected:
    // TRefObjectList's, with the hooks below called directly.
    void Notify(void* ptr, TListNotification action) final;
    void ItemAdded(TObject* item) final;
    void ItemRemoved(TObject* item) final;
};

class TTopoVertexList : public TRefObjectList {
public:
    explicit TTopoVertexList(bool ownsObjects) : TRefObjectList(ownsObjects) {}
    ~TTopoVertexList() override { Clear(); }
    // With what Notify does for it, without calling it.
    TTopoVertex* Add(TTopoVertex* vertex);
    // A new vertex at point, appended.
    TTopoVertex* AddNew(const TDPoint& point);
    TTopoVertex* GetItem(int32_t index) const;
    // While spares is set, an owning list hands a vertex that leaves it
    // without edges and without another holder to spares, with the list's
    // reference, instead of freeing it (as long as spares has room).
    void SetSpares(std::vector<TTopoVertex*>* spares) { spares_ = spares; }

protected:
    // TRefObjectList's, with the hooks below called directly.
    void Notify(void* ptr, TListNotification action) final;
    void ItemAdded(TObject* item) final;
    void ItemRemoved(TObject* item) final;

private:
    bool KeepSpare(TTopoVertex* vertex);

    std::vector<TTopoVertex*>* spares_ = nullptr; // not owned
};

class TTopoVertex : public TRefObject {
public:
    // Room for the four edges a vertex where edges cross gets (and, while
    // the edges are cut, an end that holds the whole edge and its pieces),
    // in one allocation.
    explicit TTopoVertex(const TDPoint& point) : point_(point) { edges_.SetCapacity(4); }
    // Blocks are taken from and given back to this thread's store of freed
    // vertex blocks (small nets are built and dropped over and over).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    // A net is used by one thread: its objects count without locked
    // instructions (final: the net's lists call them directly).
    uint32_t AddRef() final { return AddRefUnshared(); }
    uint32_t Release() final { return ReleaseUnshared(); }

    const TDPoint& Point() const { return point_; }
    // The edges' boxes follow.
    void SetPoint(const TDPoint& point);
    // The edges that end here; not owning.
    const TTopoEdgeList& Edges() const { return edges_; }
    TTopoEdgeList& Edges() { return edges_; }
    TTopoEdge* GetEdge(int32_t index) const { return edges_.GetItem(index); }
    int32_t EdgeCount() const { return edges_.Count(); }
    // Free for the algorithms; 0 at creation.
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }
    // Bit c: the vertex belongs to contour c.
    const TBitArray& Contours() const { return contours_; }
    TBitArray& Contours() { return contours_; }
    bool HasContour(int32_t contour) const { return contours_.GetBit(contour); }
    void SetContour(int32_t contour, bool value) { contours_.SetBit(contour, value); }

    // Clears Edges.
    void ReleaseLinks() override;
    // A vertex without edges made as new at point (a tag of 0, no contours),
    // keeping the room of its Edges.
    void Renew(const TDPoint& point);

protected:
    ~TTopoVertex() override;

private:
    TDPoint point_;
    TTopoEdgeList edges_{false};
    int32_t tag_ = 0;
    TBitArray contours_;
};

class TTopoEdge : public TRefObject {
public:
    // Holds a reference on both vertices and appends itself to the Edges of
    // v1, then of v2; the geometry (centre, convexity, radius, sweep) comes
    // from record, the end points are the vertices' points.
    TTopoEdge(TTopoVertex* v1, const TDArcInfo& record, TTopoVertex* v2);
    // As the vertices' blocks, from a store of freed edge blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    // Counted as the vertices are.
    uint32_t AddRef() final { return AddRefUnshared(); }
    uint32_t Release() final { return ReleaseUnshared(); }

    TTopoVertex* V1() const { return v1_; }
    TTopoVertex* V2() const { return v2_; }
    const TDPoint& Center() const { return center_; }
    // An arc when |Convexity| > 1e-10, else straight.
    double Convexity() const { return convexity_; }
    double Radius() const { return radius_; }
    double Sweep() const { return sweep_; }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }

    // Per contour index: the edge belongs to the contour; its closed parts
    // pass it an even number of times (no boundary of its area); a side mark
    // (equal marks of two contours: their bodies lie on one side; written by
    // the overlay's orientation pass); it came from a closed / an open part.
    TBitArray& Member() { return member_; }
    const TBitArray& Member() const { return member_; }
    TBitArray& EvenPass() { return evenPass_; }
    const TBitArray& EvenPass() const { return evenPass_; }
    TBitArray& BodySide() { return bodySide_; }
    const TBitArray& BodySide() const { return bodySide_; }
    TBitArray& FromClosedPart() { return fromClosedPart_; }
    const TBitArray& FromClosedPart() const { return fromClosedPart_; }
    TBitArray& FromOpenPart() { return fromOpenPart_; }
    const TBitArray& FromOpenPart() const { return fromOpenPart_; }
    // Over all contours: the passes of closed parts along the edge from V1
    // to V2 less those from V2 to V1 (cuts and merges keep the count).
    int32_t Passes() const { return passes_; }
    void AddPasses(int32_t passes) { passes_ += passes; }

    // P1, P2 the points of V1, V2; every geometric test goes through it.
    TDArcInfo GetEdgeRecord() const;
    TDArc GetArc() const { return {v1_->Point(), v2_->Point(), convexity_}; }
    // Geometry::EdgeBounds of GetEdgeRecord, kept: the trees and the search
    // for cuts read it without visiting the vertices.
    const TDRect& Bounds() const { return bounds_; }
    // A box that holds the edge, kept with the bounds: a straight edge's
    // bounds, an arc's ends grown by its height over the chord. Two edges
    // whose such boxes lie more than four tolerances apart have no place
    // within the tolerance of both.
    const TDRect& HullBox() const { return hullBox_; }
    // After a vertex moved.
    void UpdateBounds();
    // Geometry::EdgeEndsSize of the ends, and whether no coordinate of them
    // is a NaN (then a straight edge's Bounds are the box
    // Geometry::StraightEdgesApart takes of it); kept with the bounds.
    double EndsSize() const { return endsSize_; }
    bool EndsAreNumbers() const { return endsAreNumbers_; }

    // One pass of a part of contour c over the edge (nothing for -1): the
    // vertices join the contour; the first pass makes the edge a member with
    // an odd count, each further pass of a closed part flips the parity.
    void MarkContour(int32_t contour, bool closed);
    // Every Member bit goes with an EvenPass bit: the edge bounds no area.
    bool AllContoursEven() const { return member_.AllSetIn(evenPass_); }
    // The end with the smaller X (V2 on a tie), or the circle's leftmost
    // point when the arc passes it.
    TDPoint LeftmostPoint() const;
    // All five sets.
    void CopyContourFlags(const TTopoEdge& other);
    // Joins the flags of contour c of source into this edge's.
    void MergeContourFlags(int32_t contour, const TTopoEdge& source);

    // Removes the edge from the Edges of both vertices (tolerates a second call).
    void ReleaseLinks() final;

protected:
    // Releases both vertices.
    ~TTopoEdge() override;

private:
    TTopoVertex* v1_ = nullptr; // counted
    TTopoVertex* v2_ = nullptr; // counted
    double convexity_ = 0;
    TDRect bounds_;
    TDRect hullBox_;
    double endsSize_ = 0;
    bool endsAreNumbers_ = true;
    TDPoint center_;
    double radius_ = 0;
    double sweep_ = 0;
    int32_t tag_ = 0;
    int32_t passes_ = 0;
    TBitArray member_;
    TBitArray evenPass_;
    TBitArray bodySide_;
    TBitArray fromClosedPart_;
    TBitArray fromOpenPart_;
};

inline TTopoEdge* TTopoEdgeList::GetItem(int32_t index) const {
    return static_cast<TTopoEdge*>(static_cast<TObject*>(TList::Get(index)));
}

inline TTopoVertex* TTopoVertexList::GetItem(int32_t index) const {
    return static_cast<TTopoVertex*>(static_cast<TObject*>(TList::Get(index)));
}

// List comparators of the overlay (for TList::Sort): ascending X of
// LeftmostPoint; longest edge first.
int CompareEdgesByLeftmostX(void* item1, void* item2);
int CompareEdgesByLengthDesc(void* item1, void* item2);
// The same orders for a whole list, each edge's key worked out once.
void SortEdgesByLeftmostX(TList& edges);
void SortEdgesByLengthDesc(TList& edges);

// The net's edges with their keys in the orders the two sorts give a copy of
// its Edges, as plain pointers for passes that read the order while the net
// keeps its edges (no counted copy). The vector is refilled; a caller that
// keeps it spares the allocations.
using TKeyedEdges = std::vector<std::pair<double, TTopoEdge*>>;
void KeyEdgesByLeftmostX(const TTopoNet& net, TKeyedEdges& edges);
void KeyEdgesByLengthDesc(const TTopoNet& net, TKeyedEdges& edges);

// The vertices at which one edge is to be cut; holds a reference on the edge.
class TEdgeSplitPoints : public TTopoVertexList {
public:
    explicit TEdgeSplitPoints(TTopoEdge* edge);
    ~TEdgeSplitPoints() override;
    TTopoEdge* Edge() const { return edge_; }
    // Lets go of the vertices (from the end) and then of the edge, keeping
    // the list's room; SetEdge gives the entry a new edge.
    void Release();
    void SetEdge(TTopoEdge* edge);

private:
    TTopoEdge* edge_ = nullptr; // counted
};

// At most one entry per edge, in the order the edges were first cut; the
// entry of an edge is found by a search of the few entries, or through an
// index once there are more. Cleared entries are kept for the next cuts.
class TEdgeSplitPointList {
public:
    // The edge's entry, appended when it has none.
    TEdgeSplitPoints& ForEdge(TTopoEdge* edge);
    int32_t Count() const { return count_; }
    // Checked with CheckRange.
    TEdgeSplitPoints& GetItem(int32_t index) const;
    // Releases the entries in order.
    void Clear();

private:
    static constexpr int32_t kLinearEntries = 16;
    // The first count_ are in use.
    std::vector<std::unique_ptr<TEdgeSplitPoints>> items_;
    int32_t count_ = 0;
    // Every entry in use once there are more than kLinearEntries.
    std::unordered_map<const TTopoEdge*, TEdgeSplitPoints*> index_;
};

// How far a clean ring's edge or a frame keeps from what it must not meet
// for the net to take the rings apart (AddContourApart): four tolerances and
// an allowance for rounding at coordinates of magnitude size.
inline double CleanRingClearance(double tolerance, double size) {
    return 4 * tolerance + 1e-9 * (1 + size);
}

class TTopoNet : public TObject {
public:
    // taskExecution receives the activity, ticks and stopping; it must
    // outlive the net. tolerance is raised to at least 1e-8. treeRoom
    // leaves that many places free in every tree node: the trees split as a
    // net with treeRoom more items would.
    TTopoNet(TTaskExecution& taskExecution, double tolerance, uint8_t options, int32_t treeRoom = 0);
    ~TTopoNet() override;
    TTopoNet(const TTopoNet&) = delete;
    TTopoNet& operator=(const TTopoNet&) = delete;

    TTaskExecution& TaskExecution() const { return *taskExecution_; }
    const TTopoEdgeList& Edges() const { return edges_; }
    const TTopoVertexList& Vertices() const { return vertices_; }
    int32_t ContourCount() const { return contourCount_; }
    double Tolerance() const { return tolerance_; }
    uint8_t Options() const { return options_; }
    TQTree& VertexTree() { return vertexTree_; }
    TQTree& EdgeTree() { return edgeTree_; }
    int32_t BatchDepth() const { return batchDepth_; }
    // By contour index; empty (NaN) for a contour without vertices.
    const std::vector<TDRect>& ContourBounds() const { return contourBounds_; }
    const TEdgeSplitPointList& SplitPoints() const { return splitPoints_; }
    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    // Batches nest; the outermost End cuts the edges and ends the activity.
    // End without a Begin fails an assertion.
    void BeginAddContours();
    void EndAddContours();
    // The contour becomes the next contour index, inside its own batch. A
    // stopped task raises from the tick; the batch is still closed.
    void AddContour(const Contours::TContour& contour);
    // The same with only the edges keep takes (the part enumeration's arcs);
    // the others are left out, as if the part had gaps there, and the
    // contour's bounds are those of the edges kept.
    void AddContour(const Contours::TContour& contour, const std::function<bool(const TDArc&)>& keep);
    // AddContour for rings that meet nothing of their own but at the ends
    // their edges share, added after straight edges: those that
    // TAreaOperations::UniteCleanRings gives (as RingCutterStaysWhole keeps
    // them: straight, vertices apart, none near an edge it does not end, no
    // two edges meeting elsewhere). An edge that keeps well away from every
    // edge and vertex the net held before joins it without the searches for
    // its vertices and cuts, which would find nothing; the net is the one
    // AddContour makes.
    void AddContourApart(const Contours::TContour& rings);
    // Every contour in list order inside one batch; stops quietly when the
    // task is stopped.
    void AddContours(const Contours::TContourList& contours);
    // Reset with the current tolerance.
    void Clear();
    // Drops every vertex and edge; contour indexes start again from 0.
    void Reset(double tolerance);
    // Reset, and the trees forget the bounds of what they held (Reset keeps
    // them for the next root): the net then grows, cuts and orders as a new
    // net with the same options and room would.
    void ResetAsNew(double tolerance);

    // The vertex whose point coincides with point, or nil.
    TTopoVertex* FindVertex(const TDPoint& point);
    // No OnChange.
    TTopoVertex* FindOrAddVertex(const TDPoint& point);
    // Takes the new vertex into Vertices and the vertex tree; fires OnChange.
    // Its point must be one where FindVertex finds none.
    void AddVertex(TTopoVertex* vertex);
    // An edge between the vertices at the record's ends whose middle point
    // coincides with the record's, or nil.
    TTopoEdge* FindEdge(const TDArcInfo& record);
    // A new edge; with a contour index (not -1) it is marked and OnChange
    // fires, with -1 it carries no flags.
    TTopoEdge* AddEdge(int32_t contour, bool closed, const TDArcInfo& record);
    // FindEdge, marked; else AddEdge.
    TTopoEdge* AddOrMergeEdge(int32_t contour, bool closed, const TDArcInfo& record);
    // Out of the edge tree and Edges (which frees it); fires OnChange.
    void RemoveEdge(TTopoEdge* edge);

    // 0 outside, 1 inside, 2 on the boundary, against the closed parts of one
    // added contour; an index outside the added contours raises the range error.
    // A point beyond the contour's bounds is outside without a ray; with
    // leftByRay only where its ray cannot come near the contour (beyond its
    // right side, or well above or below it): to the left the ray is counted,
    // as it would be for a frame round the contour (a ray grazing a vertex may
    // then count otherwise than the bounds tell).
    int32_t PointInContour(int32_t contour, const TDPoint& point, bool leftByRay = false);

    TTopoEdge* GetEdge(int32_t index) const { return edges_.GetItem(index); }
    int32_t GetEdgeCount() const { return edges_.Count(); }
    TTopoVertex* GetVertex(int32_t index) const { return vertices_.GetItem(index); }
    int32_t GetVertexCount() const { return vertices_.Count(); }
    // Replace the list's content with the net's vertices / edges.
    void CopyVertices(TTopoVertexList& list) const;
    void CopyEdges(TTopoEdgeList& list) const;

    // The Tag of every vertex, then of every edge, in list order, as 4-byte
    // integers; SaveTags empties the stream first, LoadTags reads from
    // position 0 and changes nothing when the stream is too short.
    void SaveTags(TStream& stream) const;
    void LoadTags(TStream& stream);

protected:
    // The cuts between E and the edges near it, and the lone vertices on it.
    void FindIntersections(TTopoEdge* edge);
    // Every edge under a new lone vertex is cut there.
    void SplitEdgeAtVertex(TTopoVertex* vertex);
    // The three steps that end a batch.
    void RemoveDuplicateSplitPoints();
    void SortSplitPoints();
    void SplitEdges();
    void DoChange();

private:
    using TVertexRefs = std::vector<TTopoVertex*>;

    TTopoEdge* FindEdgeBetween(TTopoVertex* v1, TTopoVertex* v2, const TDArcInfo& record);
    // FindVertex, where one of the known vertices (nil allowed) standing
    // exactly at point is taken without a search: a net vertex is the only
    // one within the tolerance of its own point, as each joined the net where
    // the search found none.
    // Without search only the known vertices are asked.
    TTopoVertex* FindVertexKnown(const TDPoint& point, std::initializer_list<TTopoVertex*> known,
                                 bool search = true);
    // AddOrMergeEdge with known vertices for the ends; ends returns the
    // vertices at P1 and P2. Without search an end that is no known vertex
    // is a new one.
    TTopoEdge* AddOrMergeEdgeKnown(int32_t contour, bool closed, const TDArcInfo& record,
                                   std::initializer_list<TTopoVertex*> known, TTopoVertex* (&ends)[2],
                                   bool search = true);
    // A new vertex at point in Vertices and the vertex tree; no OnChange.
    TTopoVertex* NewTreeVertex(const TDPoint& point);
    TTopoEdge* AddEdgeBetween(TTopoVertex* v1, TTopoVertex* v2, int32_t contour, bool closed,
                              const TDArcInfo& record);
    void RegisterSplitPoints(TTopoEdge* edge, const TVertexRefs& vertices);
    void AddSubEdge(TTopoEdge* edge, TTopoVertex* a, TTopoVertex* b);
    void DetachEdge(TTopoEdge* edge);
    // Split points, edges and vertices, in that order; the trees are left.
    // With keepSpares the vertices that nothing else holds are kept for the
    // next ones (NewTreeVertex).
    void DropEdgesAndVertices(bool keepSpares);
    // A kept vertex made as new at point, appended to Vertices.
    TTopoVertex* RenewSpareVertex(const TDPoint& point);
    // Reset, or with asNew ResetAsNew.
    void Empty(double tolerance, bool asNew);
    void ReserveLists();
    bool PartTaken(bool closed) const;
    // AddContour with keep, or every edge without it; apart: AddContourApart.
    void AddContourEdges(const Contours::TContour& contour, const std::function<bool(const TDArc&)>* keep,
                         bool apart);
    // What the net holds, for AddContourApart.
    struct THeldBoxes {
        // Every edge's box and the point of every vertex without edges, or
        // the bounds of them all where there are more than kHeldBoxesTold.
        std::vector<TDRect> Boxes;
        TDRect Bounds;
    };
    static constexpr size_t kHeldBoxesTold = 32;
    // False when an edge is not straight or a coordinate is a NaN.
    bool GatherHeld(THeldBoxes& held) const;
    // AddContourApart's test of one of the rings' edges.
    bool EdgeKeptApart(const TDArcInfo& record, const THeldBoxes& held) const;
    // The lone vertices on an edge (FindIntersections' last step) as its cuts.
    void FindLoneVerticesOn(TTopoEdge* edge);
    // Appends the vertices without edges that lie on arc, searched in box.
    void AddLoneVerticesOn(const TDArc& arc, const TDRect& box, TVertexRefs& found);
    void CollectVertexNodes(TQTreeNode& start, const TDRect& r, bool isRoot);
    void GatherVertexNodes(const TDRect& r);
    // No vertex but v lies within reach of v's point (both coordinates).
    bool VertexStandsAlone(const TTopoVertex* v, double reach);
    // A level and an upright straight edge of the net meeting at a shared
    // vertex that stands alone within twice the tolerance: cutting them
    // against each other would find only that vertex, an end of both.
    bool MeetOnlyAtSharedVertex(const TTopoEdge& a, const TTopoEdge& b, const TDArc& arcA, const TDArc& arcB);
    // Whether a vertex without edges may lie on arc at the tolerance tol:
    // false only where Geometry::PointOnEdge finds none there, so that
    // FindIntersections' search for lone vertices need not run.
    bool EdgelessVertexMayLieOn(const TDArc& arc, double tol);

    TTaskExecution* taskExecution_; // not owned
    TTopoEdgeList edges_{true};
    TTopoVertexList vertices_{true};
    int32_t contourCount_ = 0;
    double tolerance_;
    uint8_t options_;
    TQTree vertexTree_;
    TQTree edgeTree_;
    int32_t batchDepth_ = 0;
    std::vector<TDRect> contourBounds_;
    TNotifyEvent onChange_;
    TEdgeSplitPointList splitPoints_;
    // FindVertex's node list, kept to spare allocations.
    std::vector<TQTreeNode*> vertexNodes_;
    // The edge tree's nodes near the edge being cut (FindIntersections,
    // SplitEdgeAtVertex), kept likewise; the edge tree does not change while
    // they are read.
    std::vector<TQTreeNode*> edgeNodes_;
    // PointInContour's nodes along its ray, apart from edgeNodes_ so that an
    // OnChange handler may locate points while edges are cut.
    std::vector<TQTreeNode*> rayNodes_;
    // PointInContour's counter, restarted for every point.
    std::unique_ptr<TRayCrossingCounter> rayCounter_;
    // FindIntersections' vertices: all cuts of the new edge, and those of the
    // one edge it is tested against; its lone-vertex search nodes.
    TVertexRefs foundVertices_;
    TVertexRefs pairVertices_;
    // Its set of the cuts past a few, and its intersection context, kept to
    // spare their making on each search.
    std::unordered_set<const TTopoVertex*> foundSet_;
    Geometry::TEdgeIntersector cutContext_;
    std::vector<TQTreeNode*> loneVertexNodes_;
    // Every vertex that may have no edge: each one made since the net was
    // emptied, and the ends of each edge taken out (the only ways a vertex
    // is left without edges); those found with edges leave when it is read.
    TVertexRefs edgelessVertices_;
    // Its length at which it is pruned next once it is long.
    size_t edgelessPruneAt_ = 0;
    // AddContourApart's boxes, kept to spare allocations.
    THeldBoxes heldBoxes_;
    // SplitEdges' cut edges, sorted before they are purged from Edges.
    std::vector<const TObject*> detached_;
    // Vertices of dropped contours, each with one reference, for the next
    // ones: a small net is filled and emptied over and over, and a vertex's
    // Edges would be allocated anew each time.
    std::vector<TTopoVertex*> spareVertices_;
    // The edge blocks this net keeps the thread's store from freeing: as
    // many as it has dropped edges at once, up to a bound.
    int32_t edgeBlockRoom_ = 0;
};

// ---- Enumerators -------------------------------------------------------------------
// First, then while not Eof use the current item and call Next. They yield
// every item of every tree node that meets the rectangle; the caller tests
// the items themselves.

class TAbstractTopoNetEnumerator {
public:
    explicit TAbstractTopoNetEnumerator(TTopoNet& net) : net_(net) {}
    virtual ~TAbstractTopoNetEnumerator() = default;
    TAbstractTopoNetEnumerator(const TAbstractTopoNetEnumerator&) = delete;
    TAbstractTopoNetEnumerator& operator=(const TAbstractTopoNetEnumerator&) = delete;

    TTopoNet& Net() const { return net_; }
    // nil: the tree root's rectangle. Returns not Eof.
    virtual bool First(const TDRect* rect) = 0;
    virtual bool Next() = 0;
    virtual bool Eof() const = 0;

private:
    TTopoNet& net_;
};

class TQTreeTopoNetEnumerator : public TAbstractTopoNetEnumerator {
public:
    TQTreeTopoNetEnumerator(TTopoNet& net, TQTree& tree) : TAbstractTopoNetEnumerator(net), tree_(tree) {}

    bool First(const TDRect* rect) override;
    bool Next() override;
    bool Eof() const override { return nodeIndex_ >= nodes_.Count(); }
    // nil at the end.
    void* Current() const;

private:
    TQTree& tree_;
    TQTreeNodeList nodes_;
    int32_t nodeIndex_ = 0;
    int32_t itemIndex_ = -1;
};

class TQTreeTopoNetVertexEnumerator : public TQTreeTopoNetEnumerator {
public:
    explicit TQTreeTopoNetVertexEnumerator(TTopoNet& net) : TQTreeTopoNetEnumerator(net, net.VertexTree()) {}
    TTopoVertex* CurrentVertex() const { return static_cast<TTopoVertex*>(Current()); }
};

class TQTreeTopoNetEdgeEnumerator : public TQTreeTopoNetEnumerator {
public:
    explicit TQTreeTopoNetEdgeEnumerator(TTopoNet& net) : TQTreeTopoNetEnumerator(net, net.EdgeTree()) {}
    TTopoEdge* CurrentEdge() const { return static_cast<TTopoEdge*>(Current()); }
};

} // namespace korvo::TopoNets

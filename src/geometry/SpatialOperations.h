// Contour overlay on a planar topology net. Operands are added to a net as
// contours 0, 1, ...; a classificator then decides for every edge (for line
// operations also every vertex) whether it belongs to the result of the
// operation, the repair closes the gaps that ambiguous edges leave in an area
// result, and a builder traces the result contour out of the chosen edges:
//     net -> Execute (classificators) -> TDeleteAlternate::Run (areas) -> Build.
//
// Decisions are kept in the Tag of edges and vertices (OverlayTag* below). The
// area classificators of union, intersection and difference compare the
// BodySide marks that the orientation pass (TCalculateContourBodyOrientation)
// writes, so that pass runs first on the same net.
//
// Results: area rings with outer rings clockwise and holes counter-clockwise,
// each ring's closing bulge on its vertex 0; line paths that start at path
// ends, followed by lone points. Classificators, builders and the repair hold
// their net without owning it; they need a net whose batch of additions has
// ended.
//
// The operations objects (TAreaOperations, TLinearOperations and the mixed
// TSpatialOperations) are the front callers use: each owns a net and a
// builder, runs the whole sequence per call and writes the result into a
// contour the caller passes; the operands are never changed. Progress,
// captions and stopping go through the task execution given at creation: a
// task already stopped leaves the result untouched, and a stopped task raises
// from the ticks of a running operation (when its options ask for it); the
// activity an operation begins is always ended. Single-threaded: one
// operations object runs one operation at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/Graphs.h"
#include "geometry/RingOverlay.h"
#include "geometry/TopoNets.h"
#include "geometry/TopoNetsRays.h"
#include "platform/Objects.h"

namespace korvo {

// ---- Tags -----------------------------------------------------------------------------

constexpr int32_t OverlayTagNone = 0;        // not classified yet
constexpr int32_t OverlayTagIn = 1;          // in the result (a vertex: a lone point of it)
constexpr int32_t OverlayTagOut = -1;        // not in the result
constexpr int32_t OverlayTagAmbiguous = 2;   // runs along another contour's boundary: the repair decides
constexpr int32_t OverlayTagTraced = -2;     // already traced by a builder
constexpr int32_t OverlayTagNoBoundary = -3; // bounds no contour (inside the repair only)

// ---- Shared routines ----------------------------------------------------------------

// The edge bounds contour c's area or belongs to its line: c is not -1, the
// edge is a member of c and c's closed parts do not pass it an even number
// of times.
// Inline: every pass over the net asks it per edge and contour.
inline bool IsContourEdge(const TopoNets::TTopoEdge& edge, int32_t contour) {
    return contour != -1 && edge.Member().GetBit(contour) && !edge.EvenPass().GetBit(contour);
}
// The edges at the vertex that bound some contour (not AllContoursEven).
int32_t BoundaryEdgeCount(const TopoNets::TTopoVertex& vertex);
// The far end of edge seen from vertex; convexity is the bulge of the edge
// walked away from vertex (negated when vertex is V2).
TopoNets::TTopoVertex* OtherEnd(const TopoNets::TTopoVertex& vertex, const TopoNets::TTopoEdge& edge,
                                double& convexity);
// The direction in [0, 2pi) in which one leaves vertex along edge: the
// tangent of an arc that is not flat, else the chord towards the other end.
double DirectionAt(const TopoNets::TTopoVertex& vertex, const TopoNets::TTopoEdge& edge);

using TPickEdgeTest = bool (*)(const TopoNets::TTopoEdge& edge, int32_t value);
using TPickEdgeCost = double (*)(const TopoNets::TTopoVertex& vertex, const TopoNets::TTopoEdge& edge,
                                 double angle);
// Among the vertex's edges, in list order, that pass test, the one of least
// cost: the search starts from a cost of 15 and only a strictly smaller cost
// replaces the best, so ties keep the first. edge is nil when none was
// chosen; the result tells whether any edge passed the test.
bool PickEdgeAt(const TopoNets::TTopoVertex& vertex, TPickEdgeTest test, int32_t value,
                TopoNets::TTopoEdge*& edge, TPickEdgeCost cost, double angle);
// Sets the edge's tag to value and carries it along the chain through
// vertices with exactly two boundary edges, onto edges still tagged 0 that
// bound some contour. A value of 0 tags the edge alone.
void SpreadTag(TopoNets::TTopoEdge& edge, int32_t value);

// ---- Classificators -------------------------------------------------------------------

class TAbstractTopoNetClassificator : public TObject {
public:
    explicit TAbstractTopoNetClassificator(TopoNets::TTopoNet& net) : net_(net) {}
    TAbstractTopoNetClassificator(const TAbstractTopoNetClassificator&) = delete;
    TAbstractTopoNetClassificator& operator=(const TAbstractTopoNetClassificator&) = delete;

    TopoNets::TTopoNet& Net() const { return net_; }
    virtual void Classify(TTaskExecution& taskExecution) = 0;

private:
    TopoNets::TTopoNet& net_;
};

// Classify, then the net's change event.
void Execute(TAbstractTopoNetClassificator& classificator, TTaskExecution& taskExecution);

// The edges of the contour's parts, at most: a closed part's vertex count,
// an open part's one less.
int64_t EdgeCount(const Contours::TContour& contour);

// Writes BodySide: for every edge that bounds two or more contours, bit c is
// set when a ray from the edge's middle (towards +X, towards +Y for a
// horizontal edge) crosses contour c's boundary an even number of times, the
// edge itself included; the marks are copied along chains of two-edge
// vertices, inverted where an edge runs the other way. Two contours that share
// an edge have equal bits exactly when their bodies lie on the same side.
// Edge tags end as 0, or 2 on the edges that received copied marks.
class TCalculateContourBodyOrientation : public TAbstractTopoNetClassificator {
public:
    using TAbstractTopoNetClassificator::TAbstractTopoNetClassificator;
    void Classify(TTaskExecution& taskExecution) override;

private:
    void OrientEdge(TopoNets::TTopoEdge& edge, const std::vector<int32_t>& contours);
    void Propagate(TopoNets::TTopoEdge& edge, const std::vector<int32_t>& contours);

    // The rays' counter and tree nodes, kept from edge to edge.
    TopoNets::TRayCrossingCounter rayCounter_{Geomet::TDPoint{0, 0}, 0};
    std::vector<TQTreeNode*> rayNodes_;
};

// Every edge is in the result unless no contour's area has it as boundary:
// the cleaned boundary of one contour.
class TNotIgnoreClassificator : public TAbstractTopoNetClassificator {
public:
    using TAbstractTopoNetClassificator::TAbstractTopoNetClassificator;
    void Classify(TTaskExecution& taskExecution) override;
};

// Contour 0 cut by contour 1: the edges of 0 inside 1 (and those along 1's
// boundary when includeBoundary), and the vertices without edges that lie
// inside 1 (or on its boundary when includeBoundary); with keepOutside,
// those outside 1 instead of inside, located as a frame round 1 would have
// them located (TTopoNet::PointInContour's leftByRay). Does nothing unless
// the net holds exactly two contours.
class TSeparateByContourClassificator : public TAbstractTopoNetClassificator {
public:
    TSeparateByContourClassificator(TopoNets::TTopoNet& net, bool includeBoundary, bool keepOutside = false)
        : TAbstractTopoNetClassificator(net), includeBoundary_(includeBoundary), keepOutside_(keepOutside) {}
    bool IncludeBoundary() const { return includeBoundary_; }
    void Classify(TTaskExecution& taskExecution) override;

private:
    bool includeBoundary_;
    bool keepOutside_;
};

// Areas: edges that bound no contour are out; the others are tested longest
// first, and each decision is spread along its chain. An ambiguous edge is
// tagged 2 for the repair.
class TAreaOperationClassificator : public TAbstractTopoNetClassificator {
public:
    using TAbstractTopoNetClassificator::TAbstractTopoNetClassificator;
    void Classify(TTaskExecution& taskExecution) override;
    virtual bool TestEdge(TopoNets::TTopoEdge& edge, bool& ambiguous) = 0;
};

class TUnionClassificator : public TAreaOperationClassificator {
public:
    using TAreaOperationClassificator::TAreaOperationClassificator;
    bool TestEdge(TopoNets::TTopoEdge& edge, bool& ambiguous) override;
};

class TIntersectionClassificator : public TAreaOperationClassificator {
public:
    using TAreaOperationClassificator::TAreaOperationClassificator;
    bool TestEdge(TopoNets::TTopoEdge& edge, bool& ambiguous) override;
};

// The first FirstCount contours (the count of firstList) minus the others.
class TDifferenceClassificator : public TAreaOperationClassificator {
public:
    TDifferenceClassificator(TopoNets::TTopoNet& net, const Contours::TContourList& firstList)
        : TAreaOperationClassificator(net), firstCount_(firstList.Count()) {}
    int32_t FirstCount() const { return firstCount_; }
    bool TestEdge(TopoNets::TTopoEdge& edge, bool& ambiguous) override;

private:
    int32_t firstCount_;
};

// Symmetric difference: an edge bounding an odd number of contours.
class TXDifferenceClassificator : public TAreaOperationClassificator {
public:
    using TAreaOperationClassificator::TAreaOperationClassificator;
    bool TestEdge(TopoNets::TTopoEdge& edge, bool& ambiguous) override;
};

// Pieces of closed curves left out of a net whose edges a
// TWindingClassificator tags: each passed once along its way, and all of
// them where every edge is out (where the winding number keeps one side of
// zero) and farther than a few tolerances from every point not there.
class TWindingPiecesLeftOut {
public:
    virtual ~TWindingPiecesLeftOut() = default;
    // The point lies where every edge is out; a point not there lies
    // farther than a few tolerances from every piece.
    virtual bool Inner(const Geomet::TDPoint& point) const = 0;
    // Some piece may come within a few tolerances of the arc (with its bounds).
    virtual bool Meets(const Geomet::TDArc& arc, const Geomet::TDRect& bounds) const = 0;
    // Appends the pieces whose bounds may meet the band of a ray along an
    // axis (infinite along it), each once.
    virtual void Find(const Geomet::TDRect& band, std::vector<const Geomet::TDArcInfo*>& pieces) const = 0;
};

// Areas bounded by the closed parts' passes (TTopoEdge::Passes) as a
// winding number: an edge is in where the winding number taken with sign
// (1 or -1) is positive on exactly one of its sides. The sides of one edge
// are told by a ray from its middle; from there the numbers are carried
// round the vertices, face by face, to every edge connected to it.
class TWindingClassificator : public TAbstractTopoNetClassificator {
public:
    TWindingClassificator(TopoNets::TTopoNet& net, int32_t sign) : TAbstractTopoNetClassificator(net), sign_(sign) {}
    // The curves' pieces that leftOut keeps were left out of the net: the
    // rays count them too, and the numbers are carried only where they
    // cannot change on the way.
    TWindingClassificator(TopoNets::TTopoNet& net, int32_t sign, std::unique_ptr<const TWindingPiecesLeftOut> leftOut)
        : TAbstractTopoNetClassificator(net), sign_(sign), leftOut_(std::move(leftOut)) {}
    void Classify(TTaskExecution& taskExecution) override;
    // With pieces left out: a ray passed within a few tolerances of a
    // piece's end, where the net's vertex may stand apart from it, so the
    // tags may be wrong.
    bool Unsure() const { return unsure_; }

private:
    // The winding numbers left and right of an edge (seen from V1 to V2).
    struct TSides {
        int32_t Left = 0;
        int32_t Right = 0;
        bool Known = false;
    };
    // An edge leaving a vertex: its direction and how far that may be off.
    struct TLeaving {
        double Angle;
        double Blur;
        TopoNets::TTopoEdge* Edge;
    };

    void SideWindings(const TopoNets::TTopoEdge& edge, int32_t& left, int32_t& right);
    // The sides of the vertex's edges from one whose sides are known; the
    // far ends of the edges newly told go to open.
    void TurnRound(TopoNets::TTopoVertex& vertex, std::vector<TopoNets::TTopoVertex*>& open);

    int32_t sign_;
    std::unique_ptr<const TWindingPiecesLeftOut> leftOut_;
    bool unsure_ = false;
    // By edge index: no piece left out meets the edge (all of them without
    // pieces); its middle lies where every edge is out.
    std::vector<bool> whole_;
    std::vector<bool> inner_;
    std::vector<const Geomet::TDArcInfo*> found_;
    std::vector<TQTreeNode*> rayNodes_;
    std::vector<TSides> sides_;
    std::vector<TLeaving> around_;
};

// Lines: every edge tagged 1 or -1 by TestEdge, then every vertex by
// TestVertex (1: a point of the result).
class TLinearOperationClassificator : public TAbstractTopoNetClassificator {
public:
    using TAbstractTopoNetClassificator::TAbstractTopoNetClassificator;
    void Classify(TTaskExecution& taskExecution) override;
    virtual bool TestEdge(const TopoNets::TTopoEdge& edge) = 0;
    // 1 or -1.
    virtual int32_t TestVertex(const TopoNets::TTopoVertex& vertex) = 0;
};

class TLinearUnionClassificator : public TLinearOperationClassificator {
public:
    using TLinearOperationClassificator::TLinearOperationClassificator;
    bool TestEdge(const TopoNets::TTopoEdge& edge) override;
    int32_t TestVertex(const TopoNets::TTopoVertex& vertex) override;
};

class TLinearIntersectionClassificator : public TLinearOperationClassificator {
public:
    using TLinearOperationClassificator::TLinearOperationClassificator;
    bool TestEdge(const TopoNets::TTopoEdge& edge) override;
    int32_t TestVertex(const TopoNets::TTopoVertex& vertex) override;
};

class TLinearDifferenceClassificator : public TLinearOperationClassificator {
public:
    TLinearDifferenceClassificator(TopoNets::TTopoNet& net, const Contours::TContourList& firstList)
        : TLinearOperationClassificator(net), firstCount_(firstList.Count()) {}
    int32_t FirstCount() const { return firstCount_; }
    bool TestEdge(const TopoNets::TTopoEdge& edge) override;
    int32_t TestVertex(const TopoNets::TTopoVertex& vertex) override;

private:
    int32_t firstCount_;
};

class TLinearXDifferenceClassificator : public TLinearOperationClassificator {
public:
    using TLinearOperationClassificator::TLinearOperationClassificator;
    bool TestEdge(const TopoNets::TTopoEdge& edge) override;
    int32_t TestVertex(const TopoNets::TTopoVertex& vertex) override;
};

// ---- Builders -------------------------------------------------------------------------
// Build clears the contour and fills it from the edges tagged Value, which
// it retags -2 as it traces them.

class TAbstractContourBuilder : public TObject {
public:
    explicit TAbstractContourBuilder(TopoNets::TTopoNet& net) : net_(net) {}
    TAbstractContourBuilder(const TAbstractContourBuilder&) = delete;
    TAbstractContourBuilder& operator=(const TAbstractContourBuilder&) = delete;

    TopoNets::TTopoNet& Net() const { return net_; }
    // The tag of the edges to collect; 1 unless the owner says otherwise.
    int32_t Value() const { return value_; }
    void SetValue(int32_t value) { value_ = value; }
    virtual void Build(Contours::TContour& contour) = 0;

private:
    TopoNets::TTopoNet& net_;
    int32_t value_ = OverlayTagIn;
};

// Closed rings, started in order of the edges' leftmost X so that a ring is
// traced before the holes inside it; a ring is a hole when its first edge's
// middle lies inside an odd number of the rings already built. Each ring
// takes the least turn at every vertex, which keeps it on one face where it
// touches itself.
class TAreaContourBuilderByData : public TAbstractContourBuilder {
public:
    using TAbstractContourBuilder::TAbstractContourBuilder;
    void Build(Contours::TContour& contour) override;
};

// Open paths, started at vertices with an odd number of result edges first;
// at a vertex a path keeps to the input contour it started on when it can.
// Lone points (vertices tagged Value without result edges) follow as
// one-vertex parts.
class TLinearContourBuilderByData : public TAbstractContourBuilder {
public:
    using TAbstractContourBuilder::TAbstractContourBuilder;
    void Build(Contours::TContour& contour) override;
};

// ---- Alternate-edge repair ------------------------------------------------------------

// After an area classification every vertex should have an even number of
// result edges. Each vertex with an odd number is joined to another such
// vertex along the shortest chain of rejected or ambiguous edges, which then
// join the result. The search graph has a node per odd vertex and per vertex
// with no result edge but a rejected or ambiguous one, and a rib per
// candidate edge between two nodes.
//
// Tags: without odd vertices the vertices keep the 1 / -1 of the first step
// (1: no result edge but a candidate); otherwise every tag is restored and the
// chosen edges become 1. An odd number of odd vertices means a broken net and
// raises "Некорректная топосеть: нарушение топологии(<count>)".
class TDeleteAlternate : public TObject {
public:
    explicit TDeleteAlternate(TopoNets::TTopoNet& net) : net_(net) {}
    TDeleteAlternate(const TDeleteAlternate&) = delete;
    TDeleteAlternate& operator=(const TDeleteAlternate&) = delete;

    TopoNets::TTopoNet& Net() const { return net_; }
    const TopoNets::TTopoVertexList& OddVertices() const { return oddVertices_; }
    // By node index: the nodes the last search settled.
    const TBitArray& Reached() const { return reached_; }
    const TGraph& Graph() const { return graph_; }

    void Reset();
    void Run();

private:
    TopoNets::TTopoNet& net_;
    TopoNets::TTopoVertexList oddVertices_{false};
    TBitArray reached_;
    TGraph graph_;
    // Run's result edges per vertex and the tags it puts back, kept from
    // run to run.
    std::vector<int32_t> resultCounts_;
    std::vector<int32_t> keptTags_;
};

// ---- Operations -----------------------------------------------------------------------

// The operands of the array forms.
using TContourArray = std::span<const Contours::TContour* const>;
using TClassificatorList = std::vector<std::unique_ptr<TAbstractTopoNetClassificator>>;

// The list (not owning) holds the contours of the array, in order; it only
// takes references on them.
void ContourArrayToList(TContourArray contours, Contours::TContourList& list);

// The temporary list through which an array form runs its list form.
class TContourArrayList : public Contours::TContourList {
public:
    explicit TContourArrayList(TContourArray contours) : TContourList(false) { ContourArrayToList(contours, *this); }
};

template <class... T> TClassificatorList MakeClassificatorList(std::unique_ptr<T>... classificators) {
    TClassificatorList list;
    (list.push_back(std::move(classificators)), ...);
    return list;
}

// A closed part with the corners (X1, Y1), (X1, Y2), (X2, Y2), (X2, Y1).
void AddRectPart(Contours::TContour& contour, const Geomet::TDRect& rect);
// The bounds of a and b together, grown by half their width on the left and
// right and by half their height at the bottom and top.
Geomet::TDRect GrownBounds(const Contours::TContour& a, const Contours::TContour& b);

// A net, its builder (Value 1) and the classificators of the current run,
// which live until the next Reset.
class TOperations : public TObject {
public:
    // tolerance is raised to at least 1e-8; options are the net's.
    TOperations(TTaskExecution& taskExecution, double tolerance, uint8_t options);
    ~TOperations() override;
    TOperations(const TOperations&) = delete;
    TOperations& operator=(const TOperations&) = delete;

    TTaskExecution& TaskExecution() const { return taskExecution_; }
    TopoNets::TTopoNet& Net() { return net_; }
    TAbstractContourBuilder& Builder() const { return *builder_; }
    const TClassificatorList& Classificators() const { return classificators_; }
    double Tolerance() const { return tolerance_; }

    // Empties the net and frees the classificators of the last run.
    virtual void Reset();
    // Nothing when taskExecution is stopped; otherwise the classificators
    // join those of the run and are executed in order.
    virtual void Classify(TTaskExecution& taskExecution, TClassificatorList classificators) = 0;

protected:
    void SetBuilder(std::unique_ptr<TAbstractContourBuilder> builder);
    // Appends to the classificators of the run; returns the new ones.
    std::span<const std::unique_ptr<TAbstractTopoNetClassificator>> Adopt(TClassificatorList classificators);
    // The frame of an operation on the net: nothing when the task is
    // stopped; otherwise, inside one activity, Reset, addOperands, Tick,
    // Classify, Tick, and the result built.
    void RunOperation(std::string_view caption, const std::function<void()>& addOperands,
                      TClassificatorList classificators, Contours::TContour& result);
    // RunOperation with the contours of list as the operands.
    void RunOnList(std::string_view caption, const Contours::TContourList& list,
                   TClassificatorList classificators, Contours::TContour& result);
    // addOperands inside one batch of net's additions, so that the edges
    // are cut once; the batch is closed also when addOperands raises.
    static void AddInOneBatch(TopoNets::TTopoNet& net, const std::function<void()>& addOperands);
    // The two operands of a difference: first, then second, in one batch,
    // with a tick after each.
    void AddOperandPair(const Contours::TContourList& first, const Contours::TContourList& second);

private:
    TTaskExecution& taskExecution_;
    double tolerance_;
    TopoNets::TTopoNet net_; // outlives the builder and classificators holding it
    std::unique_ptr<TAbstractContourBuilder> builder_;
    TClassificatorList classificators_;
};

// Closed parts only (net options 4); every classification ends with the
// alternate-edge repair. Outer rings of results run clockwise.
class TAreaOperations : public TOperations {
public:
    TAreaOperations(TTaskExecution& taskExecution, double tolerance);

    TDeleteAlternate& Repair() { return repair_; }
    void Reset() override;
    // Stops without the repair when the object's own task is stopped after
    // a classificator.
    void Classify(TTaskExecution& taskExecution, TClassificatorList classificators) override;

    void UnionList(const Contours::TContourList& list, Contours::TContour& result);
    void Union(TContourArray contours, Contours::TContour& result);
    void IntersectionList(const Contours::TContourList& list, Contours::TContour& result);
    void Intersection(TContourArray contours, Contours::TContour& result);
    // first minus second.
    void DifferenceList(const Contours::TContourList& first, const Contours::TContourList& second,
                        Contours::TContour& result);
    void Difference(TContourArray first, TContourArray second, Contours::TContour& result);
    void XDifferenceList(const Contours::TContourList& list, Contours::TContour& result);
    // The cleaned closed parts of source: edges passed an even number of
    // times go, crossings become vertices. result may be source.
    void Simplify(const Contours::TContour& source, Contours::TContour& result);
    // area (nil: none) intersected with cutter, followed by the pieces of
    // lines (nil: none) inside cutter, with those along its boundary when
    // includeBoundary.
    void SplitByContour(const Contours::TContour* lines, const Contours::TContour* area,
                        const Contours::TContour& cutter, Contours::TContour& result, bool includeBoundary);
    // SplitByContour's pieces of lines inside cutter, or those outside it when
    // outside, when they can be told without a net (lone points; lines the
    // net would neither cut nor join, away from the cutter's boundary): then
    // true, pieces holds them, appended, and the boundary is never part of
    // them; false, with nothing done, otherwise. linesComeBack: the caller
    // found that lines come back from their own union as they are
    // (TLinearOperations::LinesComeBack), which is not asked again.
    bool SplitWithoutNet(const Contours::TContour& lines, const Contours::TContour& cutter, bool outside,
                         Contours::TContour& pieces, bool linesComeBack = false) const;
    // The union of rings, one contour's closed parts, as UnionList gives it,
    // where that needs no net (straight rings that neither meet nor share a
    // vertex): then true; false, with nothing done, otherwise.
    bool UniteCleanRings(const Contours::TContour& rings, Contours::TContour& result) const;
    // What SplitByContour(&lines, nil, cutter, result, true) gives for the
    // cutter frame with rings as holes, without its no-net attempt (the
    // caller made it). The frame must keep far from rings and lines.
    // cleanRings: rings are what UniteCleanRings gave (the net then takes
    // them with TTopoNet::AddContourApart).
    void SplitOutsideRingsInFrame(const Contours::TContour& lines, const Contours::TContour& rings,
                                  const Geomet::TDRect& frame, Contours::TContour& result, bool cleanRings = false);
    // SplitWithoutNet for lone points alone that also come back from their
    // own union as they are (TLinearOperations::LinesComeBack): the pieces
    // are then the points themselves, a part of them in their order.
    bool SplitApartLonePointsWithoutNet(const Contours::TContour& points, const Contours::TContour& cutter,
                                        bool outside, Contours::TContour& pieces) const;
    // source into what lies inside and outside cutter. A closed cutter cuts
    // along its simplified rings; a cutting line is extended beyond the
    // source and closed with an arc, and its inside lies to the right of its
    // direction. Line pieces on the cut go to inside only; a cutter without
    // an edge puts everything outside.
    void Split(const Contours::TContour& source, const Contours::TContour& cutter, Contours::TContour& inside,
               Contours::TContour& outside);
    // The area within |distance| of source: for a positive distance source
    // with the band around it, for a negative one source without the band
    // along its boundary; the simplified source when |distance| is within the
    // tolerance. The band is the union of a ring around every edge (round
    // caps at the ends) and a circle around every lone point.
    void BufferZone(const Contours::TContour& source, Contours::TContour& result, double distance);
    // Whether union, intersection and the differences of two clean straight
    // rings are built without the net (TRingOverlay); on unless a test
    // compares them with the net.
    bool RingsWithoutNet() const { return ringsWithoutNet_; }
    void SetRingsWithoutNet(bool on) { ringsWithoutNet_ = on; }

private:
    // The operation on two clean rings without the net, in the frame of
    // the net's run: the same activities, ticks and questions, with empty
    // operands on the net; false, with nothing done, where the net must run.
    bool RunOnCleanRings(std::string_view caption, TRingOverlayOp op, const Contours::TContourList& first,
                         const Contours::TContourList* second, Contours::TContour& result);

    TDeleteAlternate repair_;
    bool ringsWithoutNet_ = true;
    TRingOverlay ringOverlay_;
    // The frame's empty operands: two contours, and lists of one each.
    Contours::TContourList ringFrame_{true};
    Contours::TContourList ringFrameFirst_{false};
    Contours::TContourList ringFrameSecond_{false};
    // The separating nets of line splits (room 0, and room for a frame's
    // edges), made on first use and kept for the next splits.
    std::optional<TopoNets::TTopoNet> splitNet_;
    std::optional<TopoNets::TTopoNet> splitNetWithRoom_;
};

// Open parts and lone points (net options 3).
class TLinearOperations : public TOperations {
public:
    TLinearOperations(TTaskExecution& taskExecution, double tolerance);

    void Classify(TTaskExecution& taskExecution, TClassificatorList classificators) override;

    void UnionList(const Contours::TContourList& list, Contours::TContour& result);
    void IntersectionList(const Contours::TContourList& list, Contours::TContour& result);
    void DifferenceList(const Contours::TContourList& first, const Contours::TContourList& second,
                        Contours::TContour& result);
    void Difference(TContourArray first, TContourArray second, Contours::TContour& result);
    void XDifferenceList(const Contours::TContourList& list, Contours::TContour& result);
    // Whether the union of lines alone, or their difference with nothing,
    // gives them back as they are (same parts, vertices and order): then a
    // caller may take the lines for that result without running it.
    bool LinesComeBack(const Contours::TContour& lines) const;
    // UnionList of lines whose one contour with parts does not come back
    // (LinesComeBack false): that test is not made again.
    void UnionOfChangingLines(const Contours::TContourList& list, Contours::TContour& result);

private:
    // Whether a point is kept, from the number of contours of the first and
    // of the second operand that hold it and the number of all contours.
    using TLonePointTest = bool (*)(int32_t inFirst, int32_t inSecond, int32_t count);

    // The operation in RunOperation's frame without a net, when every part
    // of every operand is a lone point and points that are not equal lie
    // well apart (the net would join the equal ones and nothing else); the
    // points kept come in the order they first appear. False, with nothing
    // done, for other operands.
    bool RunOnLonePoints(std::string_view caption, const Contours::TContourList& first,
                         const Contours::TContourList* second, TLonePointTest test,
                         Contours::TContour& result);
    // The operation in RunOperation's frame without a net, when at most one
    // contour of first has parts, none of second (nil: no second operand)
    // has any, and the net would give those parts back as they are: then
    // they are the result. False, with nothing done, for other operands.
    bool RunOnPlainLines(std::string_view caption, const Contours::TContourList& first,
                         const Contours::TContourList* second, Contours::TContour& result);
};

// Contours of both kinds: the closed parts go through the area operations,
// the open parts and lone points through the line operations, and the
// results are joined (areas first). With no part in any operand the result
// is left as it was.
class TSpatialOperations : public TObject {
public:
    TSpatialOperations(TTaskExecution& taskExecution, double tolerance);
    TSpatialOperations(const TSpatialOperations&) = delete;
    TSpatialOperations& operator=(const TSpatialOperations&) = delete;

    TTaskExecution& TaskExecution() const { return taskExecution_; }
    TLinearOperations& LinearOps() { return linearOps_; }
    TAreaOperations& AreaOps() { return areaOps_; }
    double Tolerance() const { return tolerance_; }

    void UnionList(const Contours::TContourList& list, Contours::TContour& result);
    void Union(TContourArray contours, Contours::TContour& result);
    // The common area, the common lines, and each contour's share of the
    // other contours' lines inside its area.
    void IntersectionList(const Contours::TContourList& list, Contours::TContour& result);
    void Intersection(TContourArray contours, Contours::TContour& result);
    // Areas minus areas; lines minus the areas (pieces on their boundary
    // stay) and minus the lines.
    void DifferenceList(const Contours::TContourList& first, const Contours::TContourList& second,
                        Contours::TContour& result);
    void Difference(TContourArray first, TContourArray second, Contours::TContour& result);
    void XDifferenceList(const Contours::TContourList& list, Contours::TContour& result);
    void XDifference(TContourArray contours, Contours::TContour& result);

    // Empties both lists, then appends to each one contour per contour of
    // list: its open parts to openList, its closed parts to closedList.
    static void SplitByClosed(const Contours::TContourList& list, Contours::TContourList& openList,
                              Contours::TContourList& closedList);
    // Some contour of the list has a part.
    static bool AnyNonEmpty(const Contours::TContourList& list);

private:
    // IntersectionList and DifferenceList past the lone points against one
    // contour's rings that they tell first.
    void IntersectionOfKinds(const Contours::TContourList& list, Contours::TContour& result);
    void DifferenceOfKinds(const Contours::TContourList& first, const Contours::TContourList& second,
                           Contours::TContour& result);
    // The lines outside the areas (their boundary taken as inside), when the
    // areas are one contour's rings and the lines can be told without a net
    // (SplitWithoutNet); false, with nothing done, otherwise.
    // tried tells whether the no-net way was asked; linesComeBack as for
    // SplitWithoutNet.
    bool LinesOutsideRings(const Contours::TContourList& areas, const Contours::TContour& lines,
                           Contours::TContour& outside, bool& tried, bool linesComeBack);

    TTaskExecution& taskExecution_;
    double tolerance_;
    TLinearOperations linearOps_;
    TAreaOperations areaOps_;
};

} // namespace korvo

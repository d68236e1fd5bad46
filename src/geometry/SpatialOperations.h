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
// ended. Single-threaded.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/Graphs.h"
#include "geometry/TopoNets.h"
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
bool IsContourEdge(const TopoNets::TTopoEdge& edge, int32_t contour);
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
// inside 1 (or on its boundary when includeBoundary). Does nothing unless
// the net holds exactly two contours.
class TSeparateByContourClassificator : public TAbstractTopoNetClassificator {
public:
    TSeparateByContourClassificator(TopoNets::TTopoNet& net, bool includeBoundary)
        : TAbstractTopoNetClassificator(net), includeBoundary_(includeBoundary) {}
    bool IncludeBoundary() const { return includeBoundary_; }
    void Classify(TTaskExecution& taskExecution) override;

private:
    bool includeBoundary_;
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
};

} // namespace korvo

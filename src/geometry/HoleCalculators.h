// Which closed parts of a part-list contour are holes: a part is a hole when
// it lies inside an odd number of the contour's other closed parts. Decided
// with vertical scan lines through each part, cast in the widest gaps between
// the X values of vertices and bounds corners; a line intersects only the
// edges near it. Straight-edged contours with finite coordinates cast every
// part's first line in one pass over the edges and find the edges of later
// lines in equal-width buckets along X; contours with arcs or other
// coordinates keep their edges in a quadtree.
//
// Open parts, and closed parts whose edges are all within the tolerance, are
// never holes. A line decides a part at its lowest own crossing that no other
// part shares; a part that no line decides takes the answer of the first line
// that met it only where another part touches it (no such line: not a hole).
//
// A calculator serves several contours in turn and keeps its working arrays
// between them; the flags stay valid until the next Calculate, and the
// contour must not change in between.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/ArrayUtils.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "geometry/QTrees.h"

namespace korvo {

// A closed part that has edges: its index in the contour, its bounds along X
// and its vertices.
struct TContourPartInfo {
    int32_t PartIndex = 0;
    double X1 = 0;
    double X2 = 0;
    const Geometry::TDVertex* Vertices = nullptr; // the part's, not owned
    int32_t VertexCount = 0;
};

// The edges of one part between tiny ones: edges First to First + Count - 1
// of the contour's, from vertices Vertex to Vertex + Count - 1 of the part
// (an edge runs to the next vertex, from the last one to the first).
struct TContourEdgeRun {
    int32_t Info = 0;
    int32_t Vertex = 0;
    int32_t First = 0;
    int32_t Count = 0;
};

class THoleCalculator {
public:
    // tolerance is raised to at least 1e-8.
    explicit THoleCalculator(double tolerance);
    THoleCalculator(const THoleCalculator&) = delete;
    THoleCalculator& operator=(const THoleCalculator&) = delete;

    double Tolerance() const { return tolerance_; }

    // One flag per part, true for a hole.
    void Calculate(const Contours::TContour& contour, TBooleanArray& result);
    void Calculate(const Contours::TContour& contour);
    // After Calculate; a bad index raises the range error.
    bool IsHole(int32_t index) const;
    // Drops the edges, the part infos and the candidate X values.
    void Clear();

private:
    // The outcome of one scan line.
    enum class TLineAnswer { Undecided, Hole, NotHole };
    // A part's decision so far: the answer, the gap of its first line, and
    // the fallback answer DecideAlongLine keeps.
    struct TPartState {
        TLineAnswer Answer = TLineAnswer::Undecided;
        int32_t Gap = -1;
        bool HasFallback = false;
        bool FallbackHole = false;
    };
    // A part's candidate X values from First: Gaps gaps, the first of them
    // gap G0 of all.
    struct TGapRange {
        const double* First;
        int32_t G0;
        int32_t Gaps;
    };
    // A part's first line and the strip in which it meets edges.
    struct TFirstLine {
        double X;
        double Lo;
        double Hi;
        int32_t Info;
    };

    void Collect();
    void SpanEdges();
    void IndexEdges();
    void SortCandidates();
    bool SpreadCandidates();
    // Never decreasing in x: an edge whose X range meets [lo, hi] sits in a
    // bucket from BucketOf(lo) to BucketOf(hi).
    int32_t BucketOf(double x) const {
        const double t = (x - bucketX0_) * bucketScale_;
        if (!(t > 0)) return 0;
        if (t >= bucketCount_) return bucketCount_ - 1;
        return int32_t(t);
    }
    void DecideAll();
    void DecideFirstLines();
    // f(edge, info, a, b) for every edge in order, a and b its vertices.
    template <class F> void ForEachEdge(F&& f) const;
    void AddLineCrossings(int32_t edgeInfo, const Geomet::TDArc& edge, int32_t j, double x2);
    TGapRange GapsOf(int32_t info) const;
    int32_t WidestGap(const TGapRange& range, double& width) const;
    void MarkTried(const TGapRange& range, int32_t gap);
    bool IsHoleOf(int32_t info, TPartState state);
    void CollectCrossings(int32_t info, double x);
    // The edge's part among the infos, and the edge as GetEdge gives it.
    std::pair<int32_t, Geomet::TDArc> EdgeOf(size_t edge) const;
    void AddCrossings(int32_t edgeInfo, const Geomet::TDArc& edge, int32_t info, double x,
                      Geometry::TDPointWithDataArray& crossings);
    TLineAnswer DecideAlongLine(const Geometry::TDPointWithDataArray& crossings, bool& hasFallback,
                                bool& fallbackHole) const;

    const Contours::TContour* contour_ = nullptr; // not counted
    double tolerance_;
    std::vector<bool> holes_;
    std::vector<TContourEdgeRun> runs_; // by First
    int32_t edgeCount_ = 0;
    // Each edge's X range, made for the buckets.
    std::vector<std::pair<double, double>> edgeRanges_;
    std::vector<TContourPartInfo> infos_;
    // Vertices and bounds corners along X, sorted.
    std::vector<double> xs_;
    // An edge has an arc or a coordinate that is not finite: the edges sit in
    // tree_, searched with strips over the contour's full height (bounds_).
    // Its items are the edges' bounds (Geometry::EdgeBounds), one per edge.
    bool useTree_ = false;
    Geomet::TDRect bounds_;
    std::vector<Geomet::TDRect> edgeBounds_;
    TQTree tree_;
    TQTreeNodeList nodes_;
    // Otherwise bucket b holds the edges whose X ranges meet
    // [bucketX0_ + b / bucketScale_, bucketX0_ + (b + 1) / bucketScale_):
    // bucketEdges_[bucketStarts_[b] .. bucketStarts_[b + 1]), in edge order.
    // With a single bucket the edges are read in place.
    int32_t bucketCount_ = 1;
    double bucketX0_ = 0;
    double bucketScale_ = 0;
    std::vector<int32_t> bucketStarts_;
    std::vector<int32_t> bucketEdges_;
    // Each edge's first and last bucket.
    std::vector<std::pair<int32_t, int32_t>> edgeBuckets_;
    // Straight finite edges beyond those read in place, and their parts'
    // extent along X. Their parts' first lines are all cast in one pass over
    // the edges, the buckets built only for the parts left.
    bool edgesSpanned_ = false;
    double edgesX0_ = 0;
    double edgesX1_ = 0;
    std::vector<TPartState> states_; // per info
    std::vector<TFirstLine> lines_; // by X
    std::vector<Geometry::TDPointWithDataArray> lineCrossings_; // per line
    // Per cell along X: the lines whose lower bounds lie in earlier cells, then
    // those whose upper bounds do.
    std::vector<int32_t> lineCells_;
    // The candidate X values' buckets while they are sorted, and whether the
    // values are all finite.
    std::vector<int32_t> spreadEnds_;
    bool finiteXs_ = true;
    // Working sets of one part's decision, kept to spare allocations.
    Geometry::TEdgeIntersector context_;
    // Where the line meets the edges, data 1 for the part's own edges; by Y.
    Geometry::TDPointWithDataArray crossings_;
    std::vector<uint8_t> tried_; // per candidate gap
    // The widest gap of each block of gaps between the X values (64 a block),
    // the first on a tie; none unless the values are many and finite.
    struct TGapBlock {
        double Width;
        int32_t Gap;
    };
    std::vector<TGapBlock> gapBlocks_;
    std::vector<uint8_t> triedBlocks_; // per block, with tried_
};

} // namespace korvo

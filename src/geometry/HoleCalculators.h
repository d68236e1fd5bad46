// Which closed parts of a part-list contour are holes: a part is a hole when
// it lies inside an odd number of the contour's other closed parts. Decided
// with vertical scan lines through each part, cast in the widest gaps between
// the X values of vertices and bounds corners; the contour's edges sit in a
// quadtree so that a line intersects only the edges near it.
//
// Open parts, and closed parts whose edges are all within the tolerance, are
// never holes. A line decides a part at its lowest own crossing that no other
// part shares; a part that no line decides takes the answer of the first line
// that met it only where another part touches it (no such line: not a hole).
//
// A calculator serves several contours in turn; the flags stay valid until the
// next Calculate, and the contour must not change in between.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ArrayUtils.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "geometry/QTrees.h"

namespace korvo {

// A closed part that has edges: its index in the contour and its bounds.
struct TContourPartInfo {
    int32_t PartIndex = 0;
    Geomet::TDRect Bounds;
};

// One edge and the part it belongs to (not owned).
struct TContourEdge {
    Geomet::TDArcInfo Edge;
    const TContourPartInfo* PartInfo = nullptr;
};

class TContourEdgeList : public Geometry::TOwnedObjectList<TContourEdge> {};
class TContourInfo : public Geometry::TOwnedObjectList<TContourPartInfo> {};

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

    void Collect();
    void DecideAll();
    bool IsHoleOf(const TContourPartInfo& info);
    void CollectCrossings(const TContourPartInfo& info, double x);
    TLineAnswer DecideAlongLine(bool& hasFallback, bool& fallbackHole) const;

    const Contours::TContour* contour_ = nullptr; // not counted
    Geomet::TDRect bounds_;
    double tolerance_;
    std::vector<bool> holes_;
    TContourEdgeList edges_;
    TQTree tree_;
    TContourInfo infos_;
    // Vertices and bounds corners, sorted by X.
    Geometry::TDPointWithDataArray xs_;
    // Working sets of one part's decision, kept to spare allocations.
    Geometry::TEdgeIntersector context_;
    TQTreeNodeList nodes_;
    // Where the line meets the edges, data 1 for the part's own edges; by Y.
    Geometry::TDPointWithDataArray crossings_;
    std::vector<uint8_t> tried_; // per candidate gap
};

} // namespace korvo

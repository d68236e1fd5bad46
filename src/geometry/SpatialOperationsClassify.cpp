// The classificators of the overlay: the orientation pass that marks on which
// side of a shared edge each contour's body lies, the area classificators
// (union, intersection, difference, symmetric difference), the cleaning and
// separating classificators, and the line classificators.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <vector>

#include "geometry/Geometry.h"
#include "geometry/QTrees.h"
#include "geometry/TopoNetsRays.h"

namespace korvo {

using Geomet::TDArc;
using Geomet::TDPoint;
using Geomet::TDRect;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

namespace {

TDPoint MiddleOf(const TTopoEdge& edge, double tolerance) {
    return Geometry::ArcMidPoint(edge.GetEdgeRecord(), tolerance);
}

// ---- Orientation ray -------------------------------------------------------------------

// The plane as it is (the ray runs towards +X), or mirrored at the diagonal
// so that a ray towards +Y runs towards +X: X and Y exchanged, bulges negated.
struct TRayFrame {
    bool Mirrored = false;

    TDPoint Point(const TDPoint& p) const { return Mirrored ? TDPoint{p.Y, p.X} : p; }
    TDArc Arc(const TTopoEdge& edge) const {
        const TDArc arc = edge.GetArc();
        return Mirrored ? TDArc{Point(arc.P1), Point(arc.P2), -arc.Convexity} : arc;
    }
};

// The edges the ray from an edge's middle meets, and the count of crossings
// of one contour's boundary along it. The counter and the node list are the
// caller's, restarted here, so that one pair serves every edge of a pass.
class TOrientationRay {
public:
    TOrientationRay(TTopoNet& net, const TTopoEdge& edge, TopoNets::TRayCrossingCounter& counter,
                    std::vector<TQTreeNode*>& nodes)
        : frame_{Geometry::IsHorizontalEdge(edge.GetArc(), net.Tolerance())}, counter_(counter) {
        const double t = net.Tolerance();
        const TDPoint m = MiddleOf(edge, t);
        counter_.Restart(frame_.Point(m), t);
        const TDRect root = net.EdgeTree().GetRoot()->Rect();
        const TDRect band = frame_.Mirrored ? TDRect{m.X - 2 * t, m.Y, m.X + 2 * t, std::max(root.Y2, m.Y)}
                                            : TDRect{m.X, m.Y - 2 * t, std::max(root.X2, m.X), m.Y + 2 * t};
        net.EdgeTree().FindNodes(band, nodes);
        for (const TQTreeNode* const nodePtr : nodes) {
            const TQTreeNode& node = *nodePtr;
            for (int32_t i = 0; i < node.GetItemCount(); ++i) {
                TTopoEdge* const candidate = static_cast<TTopoEdge*>(node.GetItem(i));
                counter_.Add(candidate, frame_.Arc(*candidate));
            }
        }
    }

    // The crossings of contour c's boundary, the edge itself counted once.
    int32_t Count(int32_t contour) {
        return counter_.Count([contour](const TTopoEdge& e) { return IsContourEdge(e, contour); });
    }

private:
    TRayFrame frame_;
    TopoNets::TRayCrossingCounter& counter_;
};

// The contours whose area the edge bounds, ascending, into contours.
void EdgeContours(const TTopoEdge& edge, int32_t contourCount, std::vector<int32_t>& contours) {
    contours.clear();
    for (int32_t c = 0; c < contourCount; ++c)
        if (IsContourEdge(edge, c)) contours.push_back(c);
}

// How many contours have their area bounded by the edge.
int32_t EdgeContourCount(const TTopoEdge& edge, int32_t contourCount) {
    int32_t count = 0;
    for (int32_t c = 0; c < contourCount; ++c)
        if (IsContourEdge(edge, c)) ++count;
    return count;
}

// ---- Area tests ------------------------------------------------------------------------

// What one operand (contours first .. last - 1) says of an edge.
struct TRangeTest {
    bool Union = false; // the edge is a boundary of the operand's united area
    bool Own = false;   // some contour of the operand has the edge as boundary
    bool Amb = false;   // the middle lies on the boundary of another of its contours
    bool Side = false;  // BodySide of the operand's first owner
};

// The owners must agree on the side of their bodies; then every other
// contour of the range is asked where the edge's middle lies: inside one
// (location 1) ends with no union, on a boundary (2) is ambiguous.
TRangeTest TestRange(TTopoNet& net, const TTopoEdge& edge, const TDPoint& middle, int32_t first,
                     int32_t last) {
    TRangeTest r;
    int32_t owner = -1;
    for (int32_t c = first; c < last; ++c) {
        if (!IsContourEdge(edge, c)) continue;
        if (owner < 0) {
            owner = c;
            r.Own = true;
            r.Side = edge.BodySide().GetBit(c);
        } else if (edge.BodySide().GetBit(c) != r.Side) {
            return r;
        }
    }
    if (!r.Own) return r;
    for (int32_t c = first; c < last; ++c) {
        if (IsContourEdge(edge, c)) continue;
        const int32_t location = net.PointInContour(c, middle);
        if (location == 2) {
            r.Amb = true;
        } else if (location == 1) {
            r.Amb = false;
            return r;
        }
    }
    r.Union = true;
    return r;
}

// Union and intersection: one owner side, then the other contours in turn;
// a location equal to stopAt (1 inside for the union, 0 outside for the
// intersection) rejects the edge.
bool TestOwnedEdge(TTopoNet& net, const TTopoEdge& edge, bool& ambiguous, int32_t stopAt) {
    ambiguous = false;
    // Every owner marks the same side, that of the first.
    bool owned = false;
    bool side = false;
    for (int32_t c = 0; c < net.ContourCount(); ++c) {
        if (!IsContourEdge(edge, c)) continue;
        if (!owned) {
            owned = true;
            side = edge.BodySide().GetBit(c);
        } else if (edge.BodySide().GetBit(c) != side) {
            return false;
        }
    }
    if (!owned) return false;
    const TDPoint middle = MiddleOf(edge, net.Tolerance());
    for (int32_t c = 0; c < net.ContourCount(); ++c) {
        if (IsContourEdge(edge, c)) continue;
        const int32_t location = net.PointInContour(c, middle);
        if (location == 2) {
            ambiguous = true;
        } else if (location == stopAt) {
            ambiguous = false;
            return false;
        }
    }
    return true;
}

// Some contour of the range holds the point inside.
bool AnyInside(TTopoNet& net, const TDPoint& p, int32_t first, int32_t last) {
    for (int32_t c = first; c < last; ++c)
        if (net.PointInContour(c, p) == 1) return true;
    return false;
}

// Every contour of the range has the point outside.
bool AllOutside(TTopoNet& net, const TDPoint& p, int32_t first, int32_t last) {
    for (int32_t c = first; c < last; ++c)
        if (net.PointInContour(c, p) != 0) return false;
    return true;
}

} // namespace

// ---- Orientation pass ------------------------------------------------------------------

void TCalculateContourBodyOrientation::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i)
        net.GetEdge(i)->SetTag(OverlayTagNone);
    std::vector<int32_t> contours;
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        if (edge.Tag() == OverlayTagAmbiguous) continue;
        EdgeContours(edge, net.ContourCount(), contours);
        if (contours.size() < 2) continue;
        OrientEdge(edge, contours);
        Propagate(edge, contours);
    }
}

void TCalculateContourBodyOrientation::OrientEdge(TTopoEdge& edge, const std::vector<int32_t>& contours) {
    TOrientationRay ray(Net(), edge, rayCounter_, rayNodes_);
    for (const int32_t c : contours)
        edge.BodySide().SetBit(c, ray.Count(c) % 2 == 0);
}

// Marks of the two-edge chains on both sides, copied relative to the
// direction of travel from the edge; tag 2 keeps them from being oriented
// again.
void TCalculateContourBodyOrientation::Propagate(TTopoEdge& edge, const std::vector<int32_t>& contours) {
    for (const bool fromV2 : {false, true}) {
        TTopoVertex* w = fromV2 ? edge.V2() : edge.V1();
        const TTopoEdge* x = &edge;
        while (w->EdgeCount() == 2) {
            TTopoEdge* n = w->GetEdge(0) == x ? w->GetEdge(1) : w->GetEdge(0);
            if (n == x || n->Tag() != OverlayTagNone) break;
            n->SetTag(OverlayTagAmbiguous);
            // The same direction as the edge: n runs into w on the V1 side,
            // out of w on the V2 side.
            const bool sameWay = fromV2 ? n->V1() == w : n->V2() == w;
            for (const int32_t c : contours)
                n->BodySide().SetBit(c, sameWay == edge.BodySide().GetBit(c));
            double convexity = 0;
            w = OtherEnd(*w, *n, convexity);
            x = n;
        }
    }
}

// ---- Area classificators ---------------------------------------------------------------

void TAreaOperationClassificator::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    TopoNets::TKeyedEdges edges;
    TopoNets::KeyEdgesByLengthDesc(net, edges);
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        edge.SetTag(edge.AllContoursEven() ? OverlayTagOut : OverlayTagNone);
    }
    for (const auto& [length, edgePtr] : edges) {
        TTopoEdge& edge = *edgePtr;
        if (edge.Tag() != OverlayTagNone) continue;
        bool ambiguous = false;
        const bool taken = TestEdge(edge, ambiguous);
        if (ambiguous)
            edge.SetTag(OverlayTagAmbiguous);
        else
            SpreadTag(edge, taken ? OverlayTagIn : OverlayTagOut);
    }
}

bool TUnionClassificator::TestEdge(TTopoEdge& edge, bool& ambiguous) {
    return TestOwnedEdge(Net(), edge, ambiguous, 1);
}

bool TIntersectionClassificator::TestEdge(TTopoEdge& edge, bool& ambiguous) {
    return TestOwnedEdge(Net(), edge, ambiguous, 0);
}

bool TXDifferenceClassificator::TestEdge(TTopoEdge& edge, bool& ambiguous) {
    ambiguous = false;
    return EdgeContourCount(edge, Net().ContourCount()) % 2 == 1;
}

bool TDifferenceClassificator::TestEdge(TTopoEdge& edge, bool& ambiguous) {
    TTopoNet& net = Net();
    const int32_t count = net.ContourCount();
    const int32_t split = std::clamp(firstCount_, 0, count);
    const TDPoint m = MiddleOf(edge, net.Tolerance());
    const TRangeTest a = TestRange(net, edge, m, 0, split);
    const TRangeTest b = TestRange(net, edge, m, split, count);
    ambiguous = false;

    if (a.Amb && b.Amb) {
        ambiguous = true;
        return false;
    }
    if (a.Amb) {
        if (b.Own) return false;
        // Taken and still ambiguous unless a contour of the second operand
        // holds the middle inside.
        ambiguous = true;
        for (int32_t c = split; c < count; ++c) {
            if (net.PointInContour(c, m) == 1) {
                ambiguous = false;
                return false;
            }
        }
        return true;
    }
    if (b.Amb) return a.Own || AnyInside(net, m, 0, split);
    if (a.Union && b.Union) return a.Side != b.Side;
    if (!a.Union && !b.Union) return false;
    if (b.Union) return a.Own || AnyInside(net, m, 0, split);
    return !b.Own && AllOutside(net, m, split, count);
}

// ---- Cleaning and separating ---------------------------------------------------------

void TNotIgnoreClassificator::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        edge.SetTag(edge.AllContoursEven() ? OverlayTagOut : OverlayTagIn);
    }
}

void TSeparateByContourClassificator::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    if (net.ContourCount() != 2) return;
    constexpr int32_t kSource = 0;
    constexpr int32_t kCutter = 1;
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        if (edge.Tag() != OverlayTagNone) continue;
        // Only pieces of the source are kept: a cutter edge passed twice
        // lies inside the cutter but belongs to no source line.
        if (!edge.Member().GetBit(kSource)) {
            edge.SetTag(OverlayTagOut);
            continue;
        }
        if (IsContourEdge(edge, kCutter)) {
            edge.SetTag(includeBoundary_ && IsContourEdge(edge, kSource) ? OverlayTagIn : OverlayTagOut);
            continue;
        }
        // Outside is told as a frame round the cutter would tell it.
        switch (net.PointInContour(kCutter, MiddleOf(edge, net.Tolerance()), keepOutside_)) {
        case 0:
            SpreadTag(edge, keepOutside_ ? OverlayTagIn : OverlayTagOut);
            break;
        case 1:
            SpreadTag(edge, keepOutside_ ? OverlayTagOut : OverlayTagIn);
            break;
        default:
            edge.SetTag(OverlayTagOut);
            break;
        }
    }
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex& vertex = *net.GetVertex(i);
        if (vertex.EdgeCount() != 0) continue;
        const int32_t location = net.PointInContour(kCutter, vertex.Point(), keepOutside_);
        const bool inside = location == (keepOutside_ ? 0 : 1) || (location == 2 && includeBoundary_);
        vertex.SetTag(inside ? OverlayTagIn : OverlayTagOut);
    }
}

// ---- Line classificators -------------------------------------------------------------

void TLinearOperationClassificator::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        edge.SetTag(TestEdge(edge) ? OverlayTagIn : OverlayTagOut);
    }
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex& vertex = *net.GetVertex(i);
        vertex.SetTag(TestVertex(vertex));
    }
}

namespace {

// How many contours of [first, last) have their bit set.
int32_t CountBits(const TBitArray& bits, int32_t first, int32_t last) {
    int32_t count = 0;
    for (int32_t c = first; c < last; ++c)
        if (bits.GetBit(c)) ++count;
    return count;
}

bool AllBits(const TBitArray& bits, int32_t count) {
    return CountBits(bits, 0, count) == count;
}

// Some contour of the first operand and none of the second.
bool FirstOnly(const TBitArray& bits, int32_t firstCount, int32_t count) {
    const int32_t split = std::clamp(firstCount, 0, count);
    return CountBits(bits, 0, split) > 0 && CountBits(bits, split, count) == 0;
}

int32_t TagOf(bool in) {
    return in ? OverlayTagIn : OverlayTagOut;
}

} // namespace

bool TLinearUnionClassificator::TestEdge(const TTopoEdge&) {
    return true;
}

int32_t TLinearUnionClassificator::TestVertex(const TTopoVertex&) {
    return OverlayTagIn;
}

bool TLinearIntersectionClassificator::TestEdge(const TTopoEdge& edge) {
    return AllBits(edge.Member(), Net().ContourCount());
}

int32_t TLinearIntersectionClassificator::TestVertex(const TTopoVertex& vertex) {
    return TagOf(AllBits(vertex.Contours(), Net().ContourCount()));
}

bool TLinearDifferenceClassificator::TestEdge(const TTopoEdge& edge) {
    return FirstOnly(edge.Member(), firstCount_, Net().ContourCount());
}

int32_t TLinearDifferenceClassificator::TestVertex(const TTopoVertex& vertex) {
    return TagOf(FirstOnly(vertex.Contours(), firstCount_, Net().ContourCount()));
}

bool TLinearXDifferenceClassificator::TestEdge(const TTopoEdge& edge) {
    return CountBits(edge.Member(), 0, Net().ContourCount()) % 2 == 1;
}

int32_t TLinearXDifferenceClassificator::TestVertex(const TTopoVertex& vertex) {
    return TagOf(CountBits(vertex.Contours(), 0, Net().ContourCount()) % 2 == 1);
}

} // namespace korvo

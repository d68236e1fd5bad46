// The classificators of the overlay: the orientation pass that marks on which
// side of a shared edge each contour's body lies, the area classificators
// (union, intersection, difference, symmetric difference), the cleaning and
// separating classificators, and the line classificators.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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

// ---- Winding ---------------------------------------------------------------------------

namespace {

// The frame of a ray along an axis: the plane turned by quarter turns
// (clockwise, 0 to 3) so that the ray, towards +X, +Y, -X or -Y, runs
// towards +X. Turning keeps every winding number.
struct TQuarterTurn {
    int32_t Quarters = 0;

    TDPoint Point(const TDPoint& p) const {
        switch (Quarters) {
        case 1:
            return {p.Y, -p.X};
        case 2:
            return {-p.X, -p.Y};
        case 3:
            return {-p.Y, p.X};
        default:
            return p;
        }
    }
    TDRect Box(const TDRect& r) const {
        const TDPoint a = Point({r.X1, r.Y1});
        const TDPoint b = Point({r.X2, r.Y2});
        return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
    }
    Geomet::TDArcInfo Edge(const Geomet::TDArcInfo& e) const {
        Geomet::TDArcInfo turned = e;
        turned.P1 = Point(e.P1);
        turned.P2 = Point(e.P2);
        turned.Center = Point(e.Center);
        return turned;
    }
};

// The axis directions +X, +Y, -X, -Y.
constexpr TDPoint kAxes[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The piece of an edge from a to b that rises or falls all along: +1 when
// it crosses the ray from p towards +X upwards, -1 downwards, 0 when it
// does not (an end at p's height counts as below the ray, so that pieces
// meeting there count once between them). x(y) is the piece's X at height y.
template <class X> int32_t PieceCrossing(const TDPoint& a, const TDPoint& b, const TDPoint& p, X x) {
    if ((a.Y > p.Y) == (b.Y > p.Y)) return 0;
    if (!(x(p.Y) > p.X)) return 0;
    return b.Y > a.Y ? 1 : -1;
}

// The ray from p towards +X against one edge: upward crossings less
// downward ones. An arc is cut at its circle's top and bottom into pieces
// that rise or fall; one whose height over its chord is within the
// tolerance counts as its chord.
int32_t SignedRayCrossings(const Geomet::TDArcInfo& e, const TDPoint& p, double tolerance) {
    const double chord = Geometry::Distance(e.P1, e.P2);
    if (Geometry::ArcIsStraight(e) || std::fabs(e.Convexity) * chord / 2 <= tolerance)
        return Geometry::RayCrossesSegment(e.P1, e.P2, p) ? (e.P2.Y > e.P1.Y ? 1 : -1) : 0;
    const TDPoint& c = e.Center;
    const double r = e.Radius;
    const double start = Geometry::PolarAngle(c, e.P1);
    // The circle's top and bottom, half a turn apart, where the sweep passes
    // them (at most twice), as angles along the sweep.
    constexpr double kPi = std::numbers::pi;
    const double sweep = std::fabs(e.Sweep);
    double first = std::fmod(e.Sweep > 0 ? kPi / 2 - start : start - kPi / 2, kPi);
    if (first < 0) first += kPi;
    double cuts[2];
    int32_t count = 0;
    for (double along = first; along < sweep && count < 2; along += kPi)
        if (along > 0) cuts[count++] = along;
    int32_t total = 0;
    TDPoint a = e.P1;
    double from = 0;
    for (int32_t i = 0; i <= count; ++i) {
        const double to = i < count ? cuts[i] : sweep;
        const double angle = e.Sweep > 0 ? start + to : start - to;
        const TDPoint b = i < count ? TDPoint{c.X, c.Y + r * std::sin(angle) > c.Y ? c.Y + r : c.Y - r} : e.P2;
        // Right or left of the centre by the piece's middle.
        const double middle = e.Sweep > 0 ? start + (from + to) / 2 : start - (from + to) / 2;
        const double side = std::cos(middle) >= 0 ? 1 : -1;
        total += PieceCrossing(a, b, p, [&](double y) {
            const double dy = y - c.Y;
            return c.X + side * std::sqrt(std::max(0.0, r * r - dy * dy));
        });
        a = b;
        from = to;
    }
    return total;
}

// The direction of travel at the edge's middle m, V1 to V2.
TDPoint TangentAt(const Geomet::TDArcInfo& e, const TDPoint& m, double tolerance) {
    if (Geometry::ArcIsFlat(e, tolerance)) return {e.P2.X - e.P1.X, e.P2.Y - e.P1.Y};
    const TDPoint r{m.X - e.Center.X, m.Y - e.Center.Y};
    return e.Sweep > 0 ? TDPoint{-r.Y, r.X} : TDPoint{r.Y, -r.X};
}

// The direction in which one leaves vertex along edge, in [-pi, pi]: the
// chord of a straight edge, else the tangent of the arc.
double LeavingAngle(const TTopoVertex& vertex, const TTopoEdge& edge) {
    const bool fromV1 = edge.V1() == &vertex;
    const TDPoint& at = vertex.Point();
    if (std::fabs(edge.Convexity()) <= Geometry::kStraightConvexity) {
        const TDPoint& far = (fromV1 ? edge.V2() : edge.V1())->Point();
        return std::atan2(far.Y - at.Y, far.X - at.X);
    }
    // Along the sweep from V1 (the radius turned left when counter-clockwise), against it from V2.
    const TDPoint& c = edge.Center();
    const double turn = (edge.Sweep() > 0) == fromV1 ? 1 : -1;
    return std::atan2(turn * (at.X - c.X), -turn * (at.Y - c.Y));
}

} // namespace

// With pieces left out the net's faces are the curves' faces only away
// from them: the sides are carried only round vertices that lie clear of the
// pieces and along edges no piece meets; every other edge gets its own ray.
void TWindingClassificator::Classify(TTaskExecution&) {
    TTopoNet& net = Net();
    const double t = net.Tolerance();
    const int32_t count = net.GetEdgeCount();
    unsure_ = false;
    // While the pass runs an edge's tag is its index; a vertex near the
    // pieces counts as turned round already.
    sides_.assign(size_t(count), {});
    whole_.assign(size_t(count), true);
    inner_.assign(size_t(count), false);
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        TTopoVertex& vertex = *net.GetVertex(i);
        vertex.SetTag(leftOut_ && leftOut_->Inner(vertex.Point()) ? 1 : 0);
    }
    for (int32_t i = 0; i < count; ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        edge.SetTag(i);
        if (!leftOut_ || edge.Passes() == 0) continue;
        inner_[size_t(i)] = leftOut_->Inner(MiddleOf(edge, t));
        whole_[size_t(i)] = !inner_[size_t(i)] && !leftOut_->Meets(edge.GetArc(), edge.Bounds());
    }
    const auto side = [&](int32_t i) {
        TSides& sides = sides_[size_t(i)];
        SideWindings(*net.GetEdge(i), sides.Left, sides.Right);
        sides.Known = true;
    };
    std::vector<TTopoVertex*> open;
    for (int32_t i = 0; i < count; ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        if (edge.Passes() == 0 || !whole_[size_t(i)] || sides_[size_t(i)].Known) continue;
        side(i);
        open.assign({edge.V1(), edge.V2()});
        while (!open.empty()) {
            TTopoVertex* const vertex = open.back();
            open.pop_back();
            if (vertex->Tag() != 0) continue;
            vertex->SetTag(1);
            TurnRound(*vertex, open);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        TTopoEdge& edge = *net.GetEdge(i);
        const bool candidate = edge.Passes() != 0 && !inner_[size_t(i)];
        if (candidate && !sides_[size_t(i)].Known) side(i);
        const TSides& sides = sides_[size_t(i)];
        const bool in = candidate && (sign_ * sides.Left > 0) != (sign_ * sides.Right > 0);
        edge.SetTag(in ? OverlayTagIn : OverlayTagOut);
    }
}

// Round the vertex counter-clockwise from an edge whose sides are known:
// the face after each edge lies left of it and right of the next, as one
// leaves the vertex. A vertex where two edges leave in directions too near
// to be told apart (within a few tolerances at the far end), or where an
// edge returns, passes nothing on: its other edges are found otherwise.
void TWindingClassificator::TurnRound(TTopoVertex& vertex, std::vector<TTopoVertex*>& open) {
    const double t = Net().Tolerance();
    around_.clear();
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i) {
        TTopoEdge* const edge = vertex.GetEdge(i);
        if (edge->Passes() == 0) continue;
        if (edge->V1() == edge->V2()) return;
        around_.push_back({0, 0, edge});
    }
    const size_t n = around_.size();
    if (n < 2) return;
    // Two edges pass the faces on in either order: with pieces left out,
    // where only the numbers count, they need no directions.
    if (!leftOut_ || n > 2) {
        for (TLeaving& leaving : around_) {
            const TTopoEdge& edge = *leaving.Edge;
            const double length = Geometry::Distance(edge.V1()->Point(), edge.V2()->Point());
            leaving.Angle = LeavingAngle(vertex, edge);
            if (!std::isfinite(leaving.Angle)) return;
            leaving.Blur = std::max(1e-9, 8 * t / length);
        }
        std::sort(around_.begin(), around_.end(),
                  [](const TLeaving& a, const TLeaving& b) { return a.Angle < b.Angle; });
        for (size_t k = 0; k < n; ++k) {
            const TLeaving& a = around_[k];
            const TLeaving& b = around_[(k + 1) % n];
            const double gap = k + 1 < n ? b.Angle - a.Angle : b.Angle + 2 * std::numbers::pi - a.Angle;
            if (!(gap > a.Blur + b.Blur)) return;
        }
    }
    size_t known = 0;
    while (known < n && !sides_[size_t(around_[known].Edge->Tag())].Known)
        ++known;
    if (known == n) return;
    // Left and right as one leaves the vertex along the edge.
    const auto leaving = [&](const TTopoEdge& edge) { return edge.V1() == &vertex; };
    const TSides& first = sides_[size_t(around_[known].Edge->Tag())];
    int32_t face = leaving(*around_[known].Edge) ? first.Left : first.Right;
    for (size_t j = 1; j < n; ++j) {
        TTopoEdge& edge = *around_[(known + j) % n].Edge;
        TSides& sides = sides_[size_t(edge.Tag())];
        const bool fromV1 = leaving(edge);
        if (!sides.Known) {
            // Right of the edge as one leaves is the face; left of it the face and its passes.
            const int32_t passes = fromV1 ? edge.Passes() : -edge.Passes();
            TSides here;
            (fromV1 ? here.Right : here.Left) = face;
            (fromV1 ? here.Left : here.Right) = face + passes;
            face = fromV1 ? here.Left : here.Right;
            // A piece left out that meets the edge changes its sides further on.
            if (!whole_[size_t(edge.Tag())]) continue;
            sides = here;
            sides.Known = true;
            open.push_back(fromV1 ? edge.V2() : edge.V1());
            continue;
        }
        face = fromV1 ? sides.Left : sides.Right;
    }
}

void TWindingClassificator::SideWindings(const TTopoEdge& edge, int32_t& left, int32_t& right) {
    TTopoNet& net = Net();
    const double t = net.Tolerance();
    const Geomet::TDArcInfo record = edge.GetEdgeRecord();
    const TDPoint m = MiddleOf(edge, t);
    const TDPoint tangent = TangentAt(record, m, t);
    // The ray along the axis that leaves an arc farthest outward (it never
    // meets the arc's circle again), or that crosses a straight edge most
    // steeply.
    const bool curved = !Geometry::ArcIsFlat(record, t);
    const TDPoint outward{m.X - record.Center.X, m.Y - record.Center.Y};
    int32_t best = 0;
    double bestScore = -1;
    for (int32_t k = 0; k < 4; ++k) {
        const TDPoint& a = kAxes[k];
        const double score = curved ? a.X * outward.X + a.Y * outward.Y : std::fabs(tangent.X * a.Y - tangent.Y * a.X);
        if (score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    const TQuarterTurn turn{best};
    const TDPoint p = turn.Point(m);
    const TDRect root = net.EdgeTree().GetRoot()->Rect();
    const TDPoint& axis = kAxes[best];
    TDRect band{m.X - 2 * t, m.Y - 2 * t, m.X + 2 * t, m.Y + 2 * t};
    if (axis.X > 0) band.X2 = std::max(root.X2, m.X);
    if (axis.X < 0) band.X1 = std::min(root.X1, m.X);
    if (axis.Y > 0) band.Y2 = std::max(root.Y2, m.Y);
    if (axis.Y < 0) band.Y1 = std::min(root.Y1, m.Y);
    int32_t beyond = 0;
    // An edge wholly at one side of the ray's line, or behind its start, is not crossed.
    const auto count = [&](const TTopoEdge& other) {
        if (&other == &edge || other.Passes() == 0) return;
        const TDRect box = turn.Box(other.Bounds());
        if (box.Y2 <= p.Y || box.Y1 > p.Y || box.X2 <= p.X) return;
        beyond += other.Passes() * SignedRayCrossings(turn.Edge(other.GetEdgeRecord()), p, t);
    };
    net.EdgeTree().FindNodes(band, rayNodes_);
    for (const TQTreeNode* const node : rayNodes_)
        for (int32_t i = 0; i < node->GetItemCount(); ++i)
            count(*static_cast<const TTopoEdge*>(node->GetItem(i)));
    if (leftOut_) {
        // Each piece passes once; one that ends near the ray's line ahead
        // may meet the net's edges elsewhere than the net's vertex.
        TDRect ray = band;
        constexpr double kFar = std::numeric_limits<double>::infinity();
        if (axis.X > 0) ray.X2 = kFar;
        if (axis.X < 0) ray.X1 = -kFar;
        if (axis.Y > 0) ray.Y2 = kFar;
        if (axis.Y < 0) ray.Y1 = -kFar;
        found_.clear();
        leftOut_->Find(ray, found_);
        const double near = 4 * t;
        for (const Geomet::TDArcInfo* const piece : found_) {
            const Geomet::TDArcInfo turned = turn.Edge(*piece);
            for (const TDPoint& end : {turned.P1, turned.P2})
                if (std::fabs(end.Y - p.Y) <= near && end.X > p.X - near) unsure_ = true;
            const TDRect box = turn.Box(Geometry::EdgeBounds(*piece));
            if (box.Y2 <= p.Y || box.Y1 > p.Y || box.X2 <= p.X) continue;
            beyond += SignedRayCrossings(turned, p, t);
        }
    }
    // The ray leaves into the side of the edge its direction points to.
    if (tangent.X * axis.Y - tangent.Y * axis.X > 0) {
        left = beyond;
        right = beyond - edge.Passes();
    } else {
        right = beyond;
        left = beyond + edge.Passes();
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

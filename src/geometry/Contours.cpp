// Parts and contours of the part-list form: edges, bounds, length, area, the
// ray-crossing point location with its vertex rules, the edge enumerators and
// the helpers for small parts and for splitting by kind.
#include "geometry/Contours.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "geometry/HoleCalculators.h"
#include "platform/Exceptions.h"

namespace korvo::Contours {
namespace {

constexpr double kPi = std::numbers::pi;

using Geometry::TExtIntersectTypes;

TDPoint PointOf(const TDVertex& v) {
    return {v.X, v.Y};
}

Geomet::TDArcInfo EdgeInfo(const TDArc& edge) {
    return Geometry::ArcToEdge(edge);
}

// visit(a, b) for every edge of the part in order, a and b its ends (b with
// the edge's convexity): GetEdge(i), read without the index checks. Stops
// at the first edge visit returns false for, and returns false then.
template <class TVisit> bool VisitEdges(const TContourPart& part, TVisit visit) {
    const auto& vertices = part.Vertices();
    const std::vector<TDVertex>& items = vertices.Items;
    const int32_t edges = part.GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i)
        if (!visit(items[size_t(i)], items[i + 1 == vertices.Count ? 0 : size_t(i) + 1])) return false;
    return true;
}

// Whether an edge leaves the horizontal line it meets upward (towards +Y):
// the first edge at its end P2 (looking back along it), the second at its
// start P1.
bool LeavesUpward(const TDArc& edge, bool atEnd, double tolerance) {
    TDPoint center;
    double radius = 0;
    double sweep = 0;
    if (Geometry::ArcIsCurved(edge) && Geometry::CalcArcCenter(edge, center, radius, sweep)) {
        const double b = atEnd ? Geometry::TangentAngle(center, edge.P2, sweep > 0)
                               : Geometry::TangentAngle(center, edge.P1, sweep < 0);
        const double c = tolerance / radius;
        if (c < b && b < kPi - c) return true;
        // Leaving along the line: up when the arc turns towards +Y from there.
        if (b <= c || b >= 2 * kPi - c) return atEnd ? !(sweep > 0) : !(sweep < 0);
        if (kPi - c <= b && b <= kPi + c) return atEnd ? sweep > 0 : sweep < 0;
        return false;
    }
    const double angle =
        atEnd ? Geometry::PolarAngle(edge.P2, edge.P1) : Geometry::PolarAngle(edge.P1, edge.P2);
    return 0 < angle && angle < kPi;
}

} // namespace

// ---- TContourPart ---------------------------------------------------------------

void TContourPart::Clear(int32_t capacity) {
    vertices_.Init(capacity);
    closed_ = false;
}

void TContourPart::Assign(const TContourPart& source) {
    vertices_.Assign(source.vertices_);
    closed_ = source.closed_;
}

int32_t TContourPart::InsertVertex(int32_t index, const TDPoint& p, double convexity) {
    vertices_.Insert(index, p, convexity);
    return index == -1 ? vertices_.Count - 1 : index;
}

bool TContourPart::GetBounds(TDRect& rect) const {
    if (vertices_.Count == 0) return false;
    const TDPoint first = PointOf(vertices_.GetVertex(0));
    TDRect r{first.X, first.Y, first.X, first.Y};
    VisitEdges(*this, [&r](const TDVertex& a, const TDVertex& b) {
        // An edge back to its own start has no circle; its point is a vertex.
        if (a.X == b.X && a.Y == b.Y) return true;
        if (std::fabs(b.Convexity) <= Geometry::kStraightConvexity) {
            // A straight edge's bounds are the box of its ends, as EdgeBounds
            // gives them (Geometry::RectFromPoints, without the call).
            Geometry::RectUnion(r, TDRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
                                          std::max(a.Y, b.Y)});
            return true;
        }
        Geometry::RectUnion(r, Geometry::EdgeBounds(EdgeInfo(EdgeBetween(a, b))));
        return true;
    });
    rect = r;
    return true;
}

double TContourPart::GetLength() const {
    double length = 0;
    VisitEdges(*this, [&length](const TDVertex& a, const TDVertex& b) {
        // A straight edge's length as EdgeLength gives it, without the arc's record.
        length += std::fabs(b.Convexity) <= Geometry::kStraightConvexity
                      ? Geometry::Distance(PointOf(a), PointOf(b))
                      : Geometry::EdgeLength(EdgeInfo(EdgeBetween(a, b)));
        return true;
    });
    return length;
}

double TContourPart::GetSignedArea() const {
    if (!closed_) return 0;
    double area = 0;
    VisitEdges(*this, [&area](const TDVertex& a, const TDVertex& b) {
        const TDArc edge = EdgeBetween(a, b);
        // A straight edge's term as EdgeAreaTerm gives it, without the arc's record.
        area += Geometry::ArcIsStraight(edge) ? (edge.P2.X - edge.P1.X) * (edge.P2.Y + edge.P1.Y) / 2
                                              : Geometry::EdgeAreaTerm(EdgeInfo(edge));
        return true;
    });
    return area;
}

// A ring tells the sign from its chords alone where they leave a margin:
// an arc of convexity c (at most 1, at most a half turn) adds a segment of at
// most c / 2 times its chord squared, and the margin holds besides what the
// rounding of the arcs' centres and sweeps and of both sums may make of it,
// many times over. Otherwise the area itself tells.
int32_t TContourPart::GetAreaSign() const {
    const auto sign = [](double area) { return area > 0 ? 1 : area < 0 ? -1 : 0; };
    if (!closed_) return 0;
    double chords = 0;
    double size = 0;
    double margin = 0;
    const bool bounded = VisitEdges(*this, [&](const TDVertex& a, const TDVertex& b) {
        // GetSignedArea's term of a straight edge, the chord's of an arc.
        const double term = (b.X - a.X) * (b.Y + a.Y) / 2;
        chords += term;
        size += std::fabs(term);
        const double c = std::fabs(b.Convexity);
        if (c <= Geometry::kStraightConvexity) return true;
        if (!(c <= 1)) return false;
        const double squared = (b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y);
        const double chord = std::sqrt(squared);
        const double bulge = (1 + c * c) / c; // twice the radius over the chord
        margin += squared * (c + 1e-6 * bulge * bulge) + 1e-12 * (std::fabs(a.X) + std::fabs(a.Y) + chord) * chord;
        size += squared * c;
        return true;
    });
    if (!bounded) return sign(GetSignedArea());
    margin += 4 * (GetEdgeCount() + 1) * std::numeric_limits<double>::epsilon() * size;
    if (!std::isfinite(chords) || !std::isfinite(margin)) return sign(GetSignedArea());
    if (chords > margin) return 1;
    if (chords < -margin) return -1;
    return sign(GetSignedArea());
}

double TContourPart::GetArea() const {
    return std::fabs(GetSignedArea());
}

// The ray runs from p towards +X; a point within the tolerance of an edge is
// on the boundary. A crossing at a vertex counts once when the
// ring passes through the line there and not at all when it turns back;
// horizontal edges on the ray are decided by the edges on either side.
int32_t TContourPart::LocatePoint(const TDPoint& p, double tolerance) const {
    using enum Geometry::TExtIntersectType;
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, tolerance);
    if (GetEdgeCount() <= 0)
        return vertices_.Count > 0 && Geometry::PointsNear(p, PointOf(vertices_.GetVertex(0)), tolerance) ? 2
                                                                                                          : 0;

    TPartEdgeEnum e;
    for (bool more = e.First(*this, tolerance); more; more = e.Next()) {
        const TDArc& edge = e.Edge;
        if (!Geometry::IsHorizontalEdge(edge, e.Tolerance)) continue;
        // The ray from the right end of the edge meets it only at that end:
        // the end lies on the edge all the same.
        if ((Geometry::ClassifyRayCrossing(context, edge, p).Contains(rtSegment) &&
             std::min(edge.P1.X, edge.P2.X) - e.Tolerance <= p.X &&
             p.X <= std::max(edge.P1.X, edge.P2.X) + e.Tolerance) ||
            Geometry::PointOnEdge(context, edge, p))
            return 2;
    }

    if (!e.FirstNonHorizontal(*this, tolerance)) return 0;
    if (!closed_) {
        do {
            if (Geometry::PointOnEdge(context, e.Edge, p)) return 2;
        } while (e.NextNonHorizontal());
        return 0;
    }

    // The ray may meet an edge far from p although p lies within the
    // tolerance of it (an arc whose circle the ray grazes or meets past the
    // arc's end): such points are on the edge all the same.
    const auto onEdge = [&](const TDArc& edge, const TExtIntersectTypes f) {
        return f.Contains(rtContainsPoint) || Geometry::PointOnEdge(context, edge, p);
    };
    if (std::all_of(vertices_.Items.begin(), vertices_.Items.begin() + vertices_.Count,
                    [](const TDVertex& v) { return std::fabs(v.Convexity) <= Geometry::kStraightConvexity; })) {
        do {
            if (onEdge(e.Edge, Geometry::ClassifyRayCrossing(context, e.Edge, p))) return 2;
        } while (e.NextNonHorizontal());
        return StraightRingCrossings(p) % 2;
    }

    int32_t count = 0;
    TDArc next;
    // Whether the ray, passing the end of edge, crosses into the next edge's side.
    const auto crossAtEnd = [&](const TDArc& edge, const TExtIntersectTypes f) {
        if (!f.Contains(rtEndPoint) || !e.PeekNextNonHorizontal(next)) return false;
        const bool cross = EdgesLeaveOnOppositeSides(edge, next, tolerance);
        if (cross) ++count;
        return cross;
    };
    const TDArc first = e.Edge;
    const TExtIntersectTypes firstF = Geometry::ClassifyRayCrossing(context, first, p);
    if (onEdge(first, firstF)) return 2;
    if (firstF.Contains(rtPoint)) ++count;
    TDArc prev = first;
    TExtIntersectTypes prevF = firstF;
    bool prevCross = crossAtEnd(first, firstF);
    while (e.NextNonHorizontal()) {
        const TDArc edge = e.Edge;
        const TExtIntersectTypes f = Geometry::ClassifyRayCrossing(context, edge, p);
        if (onEdge(edge, f)) return 2;
        if (f.Contains(rtBeginPoint) && !prevF.Contains(rtEndPoint) &&
            EdgesLeaveOnOppositeSides(prev, edge, tolerance))
            ++count;
        if (f.Contains(rtPoint)) {
            if (!prevF.Contains(rtEndPoint) || f.Contains(rtBeginPoint))
                ++count;
            else if (prevCross)
                --count;
        }
        if (f.Contains(rtTwoPoint) && prevF.Contains(rtEndPoint) && prevCross) ++count;
        const bool cross = crossAtEnd(edge, f);
        prev = edge;
        prevF = f;
        prevCross = cross;
    }
    if (firstF.Contains(rtBeginPoint) && !prevF.Contains(rtEndPoint) &&
        EdgesLeaveOnOppositeSides(prev, first, tolerance))
        ++count;
    return count % 2 != 0 ? 1 : 0;
}

// Exact for a point off the ring, where the vertex rules could take a vertex
// within the tolerance of the ray for a crossing it is not.
int32_t TContourPart::StraightRingCrossings(const TDPoint& p) const {
    const TDVertex* const v = vertices_.Items.data();
    const int32_t n = vertices_.Count;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TDVertex& a = v[i];
        const TDVertex& b = v[i + 1 < n ? i + 1 : 0];
        if (Geometry::RayCrossesSegment({a.X, a.Y}, {b.X, b.Y}, p)) ++count;
    }
    return count;
}

// ---- Lists -----------------------------------------------------------------------

TContourPart* TContourPartList::Add(TContourPart* part) {
    TRefObjectList::Add(part);
    return part;
}

TContourPart* TContourPartList::Insert(int32_t index, TContourPart* part) {
    if (index == -1)
        TRefObjectList::Add(part);
    else
        TRefObjectList::Insert(index, part);
    return part;
}

TContour* TContourList::Add(TContour* contour) {
    TRefObjectList::Add(contour);
    return contour;
}

TContour* TContourList::Insert(int32_t index, TContour* contour) {
    if (index == -1)
        TRefObjectList::Add(contour);
    else
        TRefObjectList::Insert(index, contour);
    return contour;
}

// ---- TContour -----------------------------------------------------------------------

void TContour::Assign(const TContour* source) {
    if (source == this) return;
    Clear();
    if (source) AppendParts(*source);
}

void TContour::AppendParts(const TContour& source) {
    const int32_t count = source.GetPartCount();
    for (int32_t i = 0; i < count; ++i)
        NewPart()->Assign(*source.GetPart(i));
}

bool TContour::GetBounds(TDRect& rect) const {
    bool found = false;
    TDRect r;
    for (int32_t i = 0; i < GetPartCount(); ++i) {
        TDRect partBounds;
        if (!GetPart(i)->GetBounds(partBounds)) continue;
        if (found)
            Geometry::RectUnion(r, partBounds);
        else
            r = partBounds;
        found = true;
    }
    if (found) rect = r;
    return found;
}

int32_t TContour::LocatePoint(const TDPoint& p, double tolerance) const {
    int32_t inside = 0;
    for (int32_t i = 0; i < GetPartCount(); ++i) {
        const int32_t where = GetPart(i)->LocatePoint(p, tolerance);
        if (where == 2) return 2;
        if (where == 1) ++inside;
    }
    return inside % 2 != 0 ? 1 : 0;
}

double TContour::GetLength() const {
    double length = 0;
    for (int32_t i = 0; i < GetPartCount(); ++i)
        length += GetPart(i)->GetLength();
    return length;
}

double TContour::GetArea() const {
    const int32_t count = GetPartCount();
    if (count == 0) return 0;
    if (count == 1) return GetPart(0)->GetArea(); // a single part is never a hole
    THoleCalculator holes(1e-8);
    holes.Calculate(*this);
    double area = 0;
    for (int32_t i = 0; i < count; ++i)
        area += holes.IsHole(i) ? -GetPart(i)->GetArea() : GetPart(i)->GetArea();
    return area;
}

// ---- TPartEdgeEnum -------------------------------------------------------------------

bool TPartEdgeEnum::Skipped(const TDArc& edge, bool skipHorizontal) const {
    return Geometry::ArcIsTiny(edge, Tolerance) ||
           (skipHorizontal && Geometry::IsHorizontalEdge(edge, Tolerance));
}

bool TPartEdgeEnum::Advance(bool skipHorizontal) {
    if (Eof()) return false;
    do {
        ++Index;
        if (Eof()) break;
        Edge = Part->GetEdge(Index);
    } while (Skipped(Edge, skipHorizontal));
    return !Eof();
}

bool TPartEdgeEnum::First(const TContourPart& part, double tolerance) {
    Part = &part;
    Index = -1;
    Tolerance = tolerance > 0 ? tolerance : 0;
    return Next();
}

bool TPartEdgeEnum::Next() {
    return Advance(false);
}

bool TPartEdgeEnum::FirstNonHorizontal(const TContourPart& part, double tolerance) {
    Part = &part;
    Index = -1;
    Tolerance = tolerance > 0 ? tolerance : 0;
    return NextNonHorizontal();
}

bool TPartEdgeEnum::NextNonHorizontal() {
    return Advance(true);
}

bool TPartEdgeEnum::PeekNextNonHorizontal(TDArc& edge) const {
    if (Eof()) return false;
    const int32_t count = Part->GetEdgeCount();
    int32_t i = IsClosingEdge() ? -1 : Index;
    for (;;) {
        if (++i == count) i = 0;
        if (i == Index) return false;
        const TDArc candidate = Part->GetEdge(i);
        if (!Skipped(candidate, true)) {
            edge = candidate;
            return true;
        }
    }
}

// ---- TContourEdgeWalker ----------------------------------------------------------------

bool TContourEdgeWalker::First(const TContour& contour, int32_t partIndex, double tolerance) {
    KORVO_ASSERT_MSG(partIndex >= 0, "TContourEdgeWalker.First: negative part index");
    Contour = &contour;
    PartIndex = partIndex;
    EdgeIndex = -1;
    Tolerance = tolerance > 0 ? tolerance : 0;
    return Next();
}

bool TContourEdgeWalker::Next() {
    if (Eof()) return false;
    do {
        ++EdgeIndex;
        if (EdgeIndex >= Contour->GetPart(PartIndex)->GetEdgeCount()) {
            do
                ++PartIndex;
            while (PartIndex < Contour->GetPartCount() && Contour->GetPart(PartIndex)->GetEdgeCount() <= 0);
            EdgeIndex = 0;
        }
        if (Eof()) break;
        Edge = Contour->GetPart(PartIndex)->GetEdge(EdgeIndex);
    } while (Geometry::ArcIsTiny(Edge, Tolerance));
    return !Eof();
}

// ---- Free routines ------------------------------------------------------------------------

bool EdgesLeaveOnOppositeSides(const TDArc& a, const TDArc& b, double tolerance) {
    return LeavesUpward(a, true, tolerance) != LeavesUpward(b, false, tolerance);
}

bool PartFitsTolerance(const TContourPart& part, double tolerance) {
    // A first edge that is straight between finite ends farther apart than
    // the tolerance along an axis: its box, within the bounds, is too wide.
    if (part.GetEdgeCount() > 0) {
        const TDArc first = part.GetEdge(0);
        if (Geometry::ArcIsStraight(first) && std::isfinite(first.P1.X) && std::isfinite(first.P1.Y) &&
            std::isfinite(first.P2.X) && std::isfinite(first.P2.Y) &&
            (std::fabs(first.P2.X - first.P1.X) > tolerance || std::fabs(first.P2.Y - first.P1.Y) > tolerance))
            return false;
    }
    TDRect r;
    if (!part.GetBounds(r)) return false;
    return std::fabs(r.X2 - r.X1) <= tolerance && std::fabs(r.Y2 - r.Y1) <= tolerance;
}

void AddStartPointsOfSmallParts(const TContour& contour, Geometry::TDPointArray& points, double tolerance) {
    points.Init(contour.GetPartCount());
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const TContourPart& part = *contour.GetPart(i);
        if (part.GetVertexCount() > 0 && (part.GetEdgeCount() <= 0 || PartFitsTolerance(part, tolerance)))
            points.Add(PointOf(part.GetFirstVertex()));
    }
}

void SplitContourPartsByClosed(const TContour& source, TContour& openParts, TContour& closedParts) {
    openParts.Clear();
    closedParts.Clear();
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        const TContourPart& part = *source.GetPart(i);
        (part.Closed() ? closedParts : openParts).NewPart()->Assign(part);
    }
}

} // namespace korvo::Contours

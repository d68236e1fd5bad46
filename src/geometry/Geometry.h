// What every contour algorithm shares, edge by edge: an edge is a straight
// segment or a circular arc between two points (convexity c = tan(sweep / 4)),
// and every comparison is made within a tolerance.
//   - edge records with precomputed centre, sweep and radius; arc centres,
//     middle points, bounds, lengths, area terms and order along an edge;
//   - distances, rectangles (empty when a coordinate is NaN), a local frame;
//   - growable point, point-with-data and vertex arrays, two owning lists;
//   - the intersection context TEdgeIntersector with the point-on-edge and
//     ray-crossing tests and the intersection of two edges, of an edge with a
//     horizontal or vertical line, a rectangle, and of two circles.
//
// Thresholds are this unit's own: an edge is straight when |c| <= 1e-10, and
// tolerances pass through ClampTolerance (at least 1e-8). Two points are near
// when both coordinate differences lie within the tolerance (a box test).
// Unit Geomet has namesakes with other thresholds; the two are not mixed.
// The records TDPoint, TDRect, TDSegment, TDArc and TDArcInfo are Geomet's, so
// argument-dependent lookup also finds Geomet's namesakes: call ArcIsStraight,
// ArcIsCurved and ConvexityFromCenter qualified (Geometry::).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo::Geometry {

using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;
using Geomet::TDSegment;

// Identical in both units.
using Geomet::AngleInSweep; // angle (or angle +- 2pi) in the closed range from start over sweep
using Geomet::DArc;
using Geomet::DPoint;
using Geomet::DSegment;
using Geomet::PolarAngle; // atan2 of b - a in [0, 2pi)

constexpr double kMinTolerance = 1e-8;
constexpr double kStraightConvexity = 1e-10;

// A contour vertex and the convexity of the edge that ends at it.
struct TDVertex {
    double X = 0;
    double Y = 0;
    double Convexity = 0;
};

struct TDCircle {
    TDPoint Center;
    double Radius = 0;
};

inline double ClampTolerance(double tol) {
    return tol < kMinTolerance ? kMinTolerance : tol;
}

// ---- Construction -------------------------------------------------------------

inline void InitPoint(TDPoint& p, double x, double y) {
    p = {x, y};
}
inline void OffsetPoint(TDPoint& p, double dX, double dY) {
    p.X += dX, p.Y += dY;
}
inline TDPoint MidPoint(const TDPoint& a, const TDPoint& b) {
    return {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
}
inline TDVertex DVertex(const TDPoint& p, double convexity) {
    return {p.X, p.Y, convexity};
}
inline TDVertex DVertexXY(double x, double y, double convexity) {
    return {x, y, convexity};
}
inline TDSegment ArcChord(const TDArc& arc) {
    return {arc.P1, arc.P2};
}
// Straight: Center, Sweep and Radius are 0.
TDArcInfo SegmentArcInfo(const TDPoint& p1, const TDPoint& p2);
// Sets only P1, P2 and Convexity.
void SetArcInfoArc(TDArcInfo& info, const TDPoint& p1, const TDPoint& p2, double convexity);
void InitArcInfo(TDArcInfo& info, const TDArc& arc, const TDPoint& center, double sweep, double radius);
// The arc fields, and for a curved edge Center, Radius and Sweep; for a
// straight edge those three are left as they were and must not be read.
void MakeArcInfo(TDArcInfo& info, const TDArc& arc);
TDArcInfo ArcToEdge(const TDArc& arc);
inline TDArc EdgeToArc(const TDArcInfo& info) {
    return {info.P1, info.P2, info.Convexity};
}
inline TDCircle ArcInfoCircle(const TDArcInfo& info) {
    return {info.Center, info.Radius};
}

// ---- Point tests and distances ---------------------------------------------------

inline bool PointsEqual(const TDPoint& a, const TDPoint& b) {
    return a.X == b.X && a.Y == b.Y;
}
inline bool PointsNear(const TDPoint& a, const TDPoint& b, double tol) {
    return std::fabs(a.X - b.X) <= tol && std::fabs(a.Y - b.Y) <= tol;
}
// The ray from p towards +X crosses the segment a-b: its ends lie on either
// side of p's height (an end at that height counts as below) and it passes
// right of p. Exact for a point off the segment, whatever the tolerance.
inline bool RayCrossesSegment(const TDPoint& a, const TDPoint& b, const TDPoint& p) {
    if ((a.Y > p.Y) == (b.Y > p.Y)) return false;
    // Positive when p lies left of the segment taken upward.
    const double side = (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
    return b.Y > a.Y ? side > 0 : side < 0;
}
inline double Distance(const TDPoint& a, const TDPoint& b) {
    return std::hypot(b.X - a.X, b.Y - a.Y);
}
double DistanceToSegment(const TDPoint& p, const TDPoint& a, const TDPoint& b);
double DistanceToCircle(const TDPoint& p, const TDPoint& center, double radius);
// Outside an arc's sweep: the distance to the nearer end point.
double DistanceToEdge(const TDPoint& p, const TDPoint& p1, const TDPoint& p2, double convexity);

// ---- Arcs ---------------------------------------------------------------------

inline bool ArcIsStraight(const TDArc& arc) {
    return std::fabs(arc.Convexity) <= kStraightConvexity;
}
inline bool ArcIsCurved(const TDArc& arc) {
    return !Geometry::ArcIsStraight(arc);
}
inline bool ArcIsPoint(const TDArc& arc) {
    return PointsEqual(arc.P1, arc.P2);
}
inline bool SegmentIsPoint(const TDSegment& s) {
    return PointsEqual(s.P1, s.P2);
}
// A negligible edge: a point, ends near each other (at most half a circle),
// or a larger arc whose height is within tol too.
// The bulge test of ArcIsTiny, for an arc of more than a half circle whose ends are near.
bool BulgeIsTiny(const TDArc& arc, double tol);
inline bool ArcIsTiny(const TDArc& arc, double tol) {
    if (ArcIsPoint(arc)) return true;
    if (!PointsNear(arc.P1, arc.P2, tol)) return false;
    return std::fabs(arc.Convexity) <= 1 || BulgeIsTiny(arc, tol);
}
bool IsHorizontalEdge(const TDArc& arc, double tol);
bool IsVerticalEdge(const TDArc& arc, double tol);
bool SegmentIsShort(const TDSegment& s, double tol);
// False, outputs untouched, for a straight arc or when P1 equals P2.
bool CalcArcCenter(const TDArc& arc, TDPoint& center, double& radius, double& sweep);
// The circle of a curved arc; a zero circle when CalcArcCenter computes nothing.
TDCircle ArcCircle(const TDArc& arc);
// The direction of a motion through p about center, in [0, 2pi).
double TangentAngle(const TDPoint& center, const TDPoint& p, bool clockwise);
// The direction of travel at P1 / P2 (not normalised for an arc).
double StartTangentAngle(const TDArcInfo& info);
double EndTangentAngle(const TDArcInfo& info);
// The convexity of the arc from p1 to p2 about center, counter-clockwise
// unless clockwise; 0 when p1 equals p2.
double ConvexityFromCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise);
// The arc from p1 through p2 to p3; false when the three are collinear.
bool ArcThrough3Points(const TDPoint& p1, const TDPoint& p2, const TDPoint& p3, TDPoint& center,
                       double& sweep);
// True and 0 when two points are equal; false and 0 when collinear.
bool ConvexityFrom3Points(const TDPoint& p1, const TDPoint& p2, const TDPoint& p3, double& convexity);
TDPoint PointOnCircle(const TDCircle& circle, double angle);
TDArc ArcOfCircle(const TDCircle& circle, double startAngle, double endAngle, bool clockwise);
inline bool CircleIsSmall(const TDCircle& circle, double tol) {
    return 2 * circle.Radius <= tol;
}
bool CirclesCoincide(const TDCircle& a, const TDCircle& b, double tol);
// Straight, or an arc whose height is within tol or 1e-5 of its chord.
bool ArcIsFlat(const TDArcInfo& info, double tol);
// The middle of the arc, or of the chord for a flat edge.
TDPoint ArcMidPoint(const TDArcInfo& info, double tol);
// The part of the edge between two of its points a and b, from a to b.
TDArcInfo SubArcEdge(const TDPoint& a, const TDPoint& b, const TDArcInfo& info);
// Ends, plus the extreme circle points the sweep passes.
TDRect EdgeBounds(const TDArcInfo& info);
double EdgeLength(const TDArcInfo& info);
// Summed over a closed ring: its signed area, negative counter-clockwise.
double EdgeAreaTerm(const TDArcInfo& info);
// -1, 0, 1 as a comes before, with or after b along the edge from P1.
int32_t CompareAlongEdge(const TDPoint& a, const TDPoint& b, const TDArcInfo& info);

// ---- Rectangles ---------------------------------------------------------------
// Normalised (X1 <= X2, Y1 <= Y2) unless empty; empty when any coordinate is NaN.

TDRect DRect(double x1, double y1, double x2, double y2);
inline void InitRect(TDRect& r, double x1, double y1, double x2, double y2) {
    r = DRect(x1, y1, x2, y2);
}
inline TDRect RectFromPoints(const TDPoint& a, const TDPoint& b) {
    return DRect(a.X, a.Y, b.X, b.Y);
}
inline TDRect SegmentBounds(const TDPoint& a, const TDPoint& b) {
    return RectFromPoints(a, b);
}
// Points 0 .. high; a high outside the span raises the range error.
TDRect PointsBounds(std::span<const TDPoint> points, int32_t high);
void SetRectEmpty(TDRect& r);
inline bool RectIsEmpty(const TDRect& r) {
    return std::isnan(r.X1) || std::isnan(r.Y1) || std::isnan(r.X2) || std::isnan(r.Y2);
}
void NormalizeRect(TDRect& r);
void RectAddPoint(TDRect& r, const TDPoint& p);
// An empty r becomes s; an empty s changes nothing.
// Inline: the trees unite item boxes in their inner loops.
inline void RectUnion(TDRect& r, const TDRect& s) {
    if (RectIsEmpty(r)) {
        r = s;
        return;
    }
    if (RectIsEmpty(s)) return;
    r.X1 = std::min(r.X1, s.X1);
    r.Y1 = std::min(r.Y1, s.Y1);
    r.X2 = std::max(r.X2, s.X2);
    r.Y2 = std::max(r.Y2, s.Y2);
}
// An empty r first becomes (0, 0, 0, 0).
void InflateRect(TDRect& r, double dX, double dY);
double RectWidth(const TDRect& r);
double RectHeight(const TDRect& r);
TDPoint RectCenter(const TDRect& r);
inline bool RectEqual(const TDRect& a, const TDRect& b) {
    return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
}
// Closed: touching rectangles intersect. Inline: the trees test them per node.
inline bool RectsIntersect(const TDRect& a, const TDRect& b) {
    return a.X1 <= b.X2 && b.X1 <= a.X2 && a.Y1 <= b.Y2 && b.Y1 <= a.Y2;
}
inline bool RectContainsRect(const TDRect& outer, const TDRect& inner) {
    return outer.X1 <= inner.X1 && inner.X2 <= outer.X2 && outer.Y1 <= inner.Y1 && inner.Y2 <= outer.Y2;
}
inline bool RectContainsX(const TDRect& r, double x) {
    return r.X1 <= x && x <= r.X2;
}
inline bool RectContainsY(const TDRect& r, double y) {
    return r.Y1 <= y && y <= r.Y2;
}

// ---- Local frame ---------------------------------------------------------------

// Origin O, +X towards P. Axes shorter than 0.01 are kept scaled by 1e8 for
// precision; the scale cancels in every formula.
struct TCoordSys {
    TDPoint O;
    TDPoint P;
    long double DX = 0;
    long double DY = 0;
    long double L = 0;

    // Raises "Invalid params (TCoordSys.Init)" when o equals p.
    void Init(const TDPoint& o, const TDPoint& p);
    TDPoint GlobalToLocal(const TDPoint& p) const;
    double LocalX(const TDPoint& p) const;
    TDPoint LocalToGlobal(const TDPoint& local) const;
    void LocalToGlobalVar(TDPoint& p) const { p = LocalToGlobal(p); }
};

// ---- Arrays -------------------------------------------------------------------
// The vector's size is the capacity; Count entries are in use. The capacity
// doubles when full and is kept when entries are deleted.

struct TDPointArray {
    std::vector<TDPoint> Items;
    int32_t Count = 0;

    // Capacity max(capacity, 0), Count 0.
    void Init(int32_t capacity);
    int32_t Add(const TDPoint& p);
    // Checked with CheckIndexInRange.
    const TDPoint& GetItem(int32_t index) const;
};

// Points with one integer of data each; the two move together.
struct TDPointWithDataArray {
    std::vector<TDPoint> Points;
    std::vector<int32_t> Data;
    int32_t Count = 0;

    void Init(int32_t capacity);
    void Assign(const TDPointWithDataArray& source);
    // The new entry's data is 0 until SetData.
    int32_t Add(const TDPoint& p);
    void Append(const TDPointWithDataArray& source);
    void Delete(int32_t index);
    const TDPoint& GetItem(int32_t index) const;
    int32_t GetData(int32_t index) const;
    void SetData(int32_t index, int32_t value);
    // Quicksort by X (Y), not stable.
    void SortByX();
    void SortByY();

private:
    int32_t Grow();
    template <class Less> void QuickSort(int32_t l, int32_t r, const Less& less);
};

struct TDVertexArray {
    std::vector<TDVertex> Items;
    int32_t Count = 0;

    void Init(int32_t capacity);
    // Makes room for needed entries: the capacity becomes twice the larger of
    // capacity and needed once needed is not below it.
    void Grow(int32_t needed);
    // Grows as Grow(Count + 1) would; a free slot beyond the new entry is
    // filled without a call.
    int32_t Add(const TDPoint& p, double convexity) {
        if (Count < int32_t(Items.size()) - 1) {
            Items[size_t(Count)] = DVertex(p, convexity);
            return Count++;
        }
        return AddGrowing(p, convexity);
    }
    // -1 or Count appends.
    void Insert(int32_t index, const TDPoint& p, double convexity);
    void Assign(const TDVertexArray& source);
    void Delete(int32_t index);
    // An index outside 0 .. Count - 1 raises the index errors of the array.
    const TDVertex& GetVertex(int32_t index) const {
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(Count)) RaiseIndexError(index);
        return Items[size_t(index)];
    }
    void SetVertex(int32_t index, const TDVertex& v);
    void GetPoint(int32_t index, TDPoint& p, double& convexity) const;
    double GetConvexity(int32_t index) const { return GetVertex(index).Convexity; }
    void SetConvexity(int32_t index, double convexity);

private:
    int32_t AddGrowing(const TDPoint& p, double convexity);
    void RaiseIndexError(int32_t index) const;
};

// ---- Object lists ----------------------------------------------------------------

class TPointClass : public TObject {
public:
    explicit TPointClass(const TDPoint& p) : P(p) {}
    TDPoint P;
};

class TEdge : public TObject {
public:
    explicit TEdge(const TDArcInfo& info) : Info(info) {}
    TDArcInfo Info;
};

// Owns its objects; index errors raise EListError.
template <class T> class TOwnedObjectList {
public:
    T* Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    T* GetItem(int32_t index) const {
        CheckIndex(index);
        return items_[size_t(index)].get();
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear() { items_.clear(); }
    // Frees item; false when the list does not hold it.
    bool Remove(const T* item) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == item) {
                items_.erase(it);
                return true;
            }
        return false;
    }

private:
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }
    std::vector<std::unique_ptr<T>> items_;
};

class TPointList : public TOwnedObjectList<TPointClass> {
public:
    using TOwnedObjectList::Add;
    TPointClass* Add(const TDPoint& p) { return Add(std::make_unique<TPointClass>(p)); }
};

class TEdgeList : public TOwnedObjectList<TEdge> {};

// ---- Intersection context ---------------------------------------------------------

// Classes of a ray crossing; as a set, bits 1 << value (1 .. 128).
enum TExtIntersectType : uint8_t {
    rtNone,          // no crossing right of the point
    rtContainsPoint, // the point lies on the edge
    rtPoint,         // a crossing
    rtTouchPoint,    // a touch
    rtTwoPoint,      // two crossings
    rtBeginPoint,    // the ray passes the edge's first end
    rtEndPoint,      // the ray passes the edge's second end
    rtSegment,       // the edge lies along the ray
};

class TExtIntersectTypes {
public:
    constexpr TExtIntersectTypes() = default;
    constexpr TExtIntersectTypes(std::initializer_list<TExtIntersectType> types) {
        for (const TExtIntersectType t : types)
            bits_ = uint8_t(bits_ | Bit(t));
    }
    constexpr bool Contains(TExtIntersectType t) const { return (bits_ & Bit(t)) != 0; }
    constexpr void Include(TExtIntersectType t) { bits_ = uint8_t(bits_ | Bit(t)); }
    constexpr uint8_t Bits() const { return bits_; }
    friend constexpr bool operator==(TExtIntersectTypes, TExtIntersectTypes) = default;

private:
    static constexpr uint8_t Bit(TExtIntersectType t) { return uint8_t(1u << t); }
    uint8_t bits_ = 0;
};

// Result kinds of the intersection routines and the context fields they set.
constexpr int32_t ikNone = 0;          // -
constexpr int32_t ikPoint = 1;         // Point1
constexpr int32_t ikTwoPoints = 2;     // Point1, Point2
constexpr int32_t ikArc = 3;           // Piece1: one common arc of one circle
constexpr int32_t ikSameCircle = 4;    // Circle (circle routines only)
constexpr int32_t ikSameLine = 5;      // Line (never from IntersectEdges)
constexpr int32_t ikTouch = 6;         // Point1: a touching point
constexpr int32_t ikStretch = 7;       // Point1, Point2 and Piece1 (a line intersection: Piece1 only)
constexpr int32_t ikTwoArcs = 8;       // Piece1, Piece2
constexpr int32_t ikArcsAndPoints = 9; // Piece1 (and Piece2), Point1 (and Point2)

// Owned by the caller and reused across calls; SetIntersectTolerance first.
// Each routine overwrites only the fields its kind names.
struct TEdgeIntersector {
    // The carriers of the two edges cross or touch (before the points are
    // restricted to the edges).
    bool Found = false;
    double Tolerance = kMinTolerance;
    TDPoint Point1;
    TDPoint Point2;
    TDArc Piece1;
    TDArc Piece2;
    TDSegment Line;
    TDCircle Circle;
};

void SetIntersectTolerance(TEdgeIntersector& context, double tol);

// Point tests at the context's tolerance.
bool PointInRectTol(const TEdgeIntersector& context, const TDRect& r, const TDPoint& p);
// Measured along the segment's shorter axis; the end boxes count too.
bool PointOnSegment(const TEdgeIntersector& context, const TDSegment& s, const TDPoint& p);
// 0 left, 1 right, 2 on the line.
int32_t SideOfLine(const TEdgeIntersector& context, const TDSegment& s, const TDPoint& p);
// 0 inside, 1 outside, 2 on.
int32_t CircleSide(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& p);
bool OnCircle(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& p);
// The angle of p within the sweep from start, widened by the tolerance;
// raises "arc: delta = 0" for a zero sweep.
bool AngleWithinArcSweep(const TEdgeIntersector& context, const TDCircle& c, const TDPoint& start,
                         const TDPoint& p, double sweep);
// In the sweep or near an end; the distance to the circle is not tested.
bool PointInArcSweep(const TEdgeIntersector& context, const TDArcInfo& info, const TDPoint& p);
bool PointOnEdge(const TEdgeIntersector& context, const TDArc& arc, const TDPoint& p);
bool PointOnEdgeInfo(const TEdgeIntersector& context, const TDArcInfo& info, const TDPoint& p);

// [aStart, aEnd] against [bMin, bMax]: 0 apart, 1 one point (start), 7 an
// overlap (start, end).
int32_t OverlapIntervals(double aStart, double aEnd, double bMin, double bMax, double tol, double& start,
                         double& end);

// Intersections; the result is a kind (ik...), the places are context fields.
int32_t IntersectEdges(TEdgeIntersector& context, const TDArc& a, const TDArc& b);
// std::fmin and std::fmax (a NaN gives the other value) without the library
// call, as the net tests every pair of nearby edges with them.
inline double MinNumber(double a, double b) {
    return b < a || std::isnan(a) ? b : a;
}
inline double MaxNumber(double a, double b) {
    return a < b || std::isnan(a) ? b : a;
}
// Two straight edges whose boxes lie more than four tolerances apart along X
// or Y: every place IntersectEdges reports lies within the tolerance of both
// edges, so it would find none. A quick test before it.
inline bool StraightEdgesApart(const TDArc& a, const TDArc& b, double tol) {
    if (!Geometry::ArcIsStraight(a) || !Geometry::ArcIsStraight(b)) return false;
    const double gap = 4 * tol;
    return MinNumber(a.P1.X, a.P2.X) > MaxNumber(b.P1.X, b.P2.X) + gap ||
           MinNumber(b.P1.X, b.P2.X) > MaxNumber(a.P1.X, a.P2.X) + gap ||
           MinNumber(a.P1.Y, a.P2.Y) > MaxNumber(b.P1.Y, b.P2.Y) + gap ||
           MinNumber(b.P1.Y, b.P2.Y) > MaxNumber(a.P1.Y, a.P2.Y) + gap;
}
// Whether p lies farther than margin from the line through straight edge a
// on the given side (the sign of the cross product), rounding of the products
// allowed for: a NaN or an overflow tells nothing.
inline bool PointBeyondLine(const TDArc& a, const TDPoint& p, double margin, bool left) {
    const double dx = a.P2.X - a.P1.X;
    const double dy = a.P2.Y - a.P1.Y;
    const double cross = dx * (p.Y - a.P1.Y) - dy * (p.X - a.P1.X);
    return (left ? cross > 0 : cross < 0) && cross * cross > margin * margin * (dx * dx + dy * dy);
}
// Whether every point of straight edge b lies on one side of the line
// through straight edge a, farther from it than margin.
inline bool StraightEdgeBeyondLine(const TDArc& a, const TDArc& b, double margin) {
    const bool left = PointBeyondLine(a, b.P1, margin, true);
    return (left || PointBeyondLine(a, b.P1, margin, false)) && PointBeyondLine(a, b.P2, margin, left);
}
// Two straight edges of which one keeps to one side of the other's line,
// farther from it than four tolerances (with an allowance for rounding):
// every place IntersectEdges reports, or snaps to, lies within the tolerance
// of both edges, so it would find none. A quick test before it.
// The largest magnitude of the ends' coordinates (a NaN left out, as
// MaxNumber leaves it), the size StraightEdgesSeparated takes of an edge.
inline double EdgeEndsSize(const TDArc& a) {
    return MaxNumber(MaxNumber(std::fabs(a.P1.X), std::fabs(a.P1.Y)), MaxNumber(std::fabs(a.P2.X), std::fabs(a.P2.Y)));
}
// StraightEdgesSeparated with EdgeEndsSize of both edges given.
inline bool StraightEdgesSeparatedSized(const TDArc& a, const TDArc& b, double tol, double sizeA, double sizeB) {
    if (!Geometry::ArcIsStraight(a) || !Geometry::ArcIsStraight(b)) return false;
    const double margin = 4 * tol + 1e-9 * (1 + MaxNumber(sizeA, sizeB));
    return StraightEdgeBeyondLine(a, b, margin) || StraightEdgeBeyondLine(b, a, margin);
}
inline bool StraightEdgesSeparated(const TDArc& a, const TDArc& b, double tol) {
    return StraightEdgesSeparatedSized(a, b, tol, EdgeEndsSize(a), EdgeEndsSize(b));
}
// Whether p lies farther than four tolerances (with an allowance for
// rounding) from the line through straight edge a: PointOnEdge at that
// tolerance does not find it on a.
inline bool PointOffStraightEdgeLine(const TDArc& a, const TDPoint& p, double tol) {
    if (!Geometry::ArcIsStraight(a)) return false;
    const double size = MaxNumber(MaxNumber(MaxNumber(std::fabs(a.P1.X), std::fabs(a.P1.Y)),
                                            MaxNumber(std::fabs(a.P2.X), std::fabs(a.P2.Y))),
                                  MaxNumber(std::fabs(p.X), std::fabs(p.Y)));
    const double margin = 4 * tol + 1e-9 * (1 + size);
    return PointBeyondLine(a, p, margin, true) || PointBeyondLine(a, p, margin, false);
}
// A level and an upright straight edge that share an end and are both
// longer than four tolerances (with an allowance for rounding) meet only at
// that end: IntersectEdges at that tolerance finds a place within it of the
// end, or nothing.
bool StraightRightAngleAtCommonEnd(const TDArc& a, const TDArc& b, double tol);
// A straight and a curved edge with exactly one pair of near ends (one end
// of each), whose other ends are near neither end of their own edge: true
// when IntersectEdges finds nothing, or a point or touch at that end of a
// (the sweep test is spared then); false when it may find more.
bool StraightAndArcMeetOnlyAtJoint(TEdgeIntersector& context, const TDArc& a, const TDArc& b);
int32_t IntersectSegments(TEdgeIntersector& context, const TDSegment& s, const TDSegment& t);
int32_t IntersectSegmentsWithShort(TEdgeIntersector& context, const TDSegment& s, const TDSegment& t);
// The line through s and the circle; a line farther than the tolerance gives 0.
int32_t IntersectLineCircle(TEdgeIntersector& context, const TDSegment& s, const TDCircle& c);
int32_t IntersectSegmentCircle(TEdgeIntersector& context, const TDSegment& s, const TDCircle& c);
int32_t IntersectSegmentArc(TEdgeIntersector& context, const TDSegment& s, const TDArc& a);
int32_t IntersectArcs(TEdgeIntersector& context, const TDArc& a, const TDArc& b);
// Two arcs of one circle; allocates a segment topology net.
int32_t CommonArcs(TEdgeIntersector& context, const TDArcInfo& ia, const TDArcInfo& ib,
                   const TDCircle& circle, double sweepB, double sweepA);
int32_t IntersectCircles(TEdgeIntersector& context, const TDCircle& a, const TDCircle& b);
// Either circle may be a point (2 * radius <= tol / 2).
int32_t IntersectEdgesWithDegenerate(TEdgeIntersector& context, const TDCircle& a, const TDCircle& b);
int32_t IntersectHorizontalLine(TEdgeIntersector& context, const TDArc& a, double y);
int32_t IntersectVerticalLine(TEdgeIntersector& context, const TDArc& a, double x);
// How the ray from p towards +X (+Y) crosses the edge. A straight edge whose
// end lies within the tolerance of the ray's line meets it at that end.
TExtIntersectTypes ClassifyRayCrossing(TEdgeIntersector& context, const TDArc& a, const TDPoint& p);
TExtIntersectTypes ClassifyUpwardRayCrossing(TEdgeIntersector& context, const TDArc& a, const TDPoint& p);
bool EdgeMeetsRect(TEdgeIntersector& context, const TDArc& a, const TDRect& r);

} // namespace korvo::Geometry

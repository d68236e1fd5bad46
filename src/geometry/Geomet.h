// The bottom layer of the geometry: points, rectangles and segments in map
// coordinates (doubles), a local Cartesian frame kept in long double, a
// growable point array, a streamable point list with a closed flag, the small
// segment and rectangle tests, and the arc routines: an edge is two end points
// and a convexity c = tan(sweep / 4) (0 straight, +-1 a half circle, positive
// counter-clockwise).
//
// Thresholds here are this unit's own: an edge is straight when |c| <= 1e-15.
// The unit Geometry has namesakes with other thresholds, hence the namespace.
// Angles are radians; polar angles lie in [0, 2pi) counter-clockwise from +X;
// sweeps are signed. Nothing here keeps state except StreamVersion.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/XLists.h"
#include "platform/Objects.h"
#include "platform/RunTimeErrors.h"
#include "platform/Types.h"

namespace korvo {
class TStream;
}

namespace korvo::Geomet {

// ---- Stream version ---------------------------------------------------------

// The format version of the stream being read, process-wide. Readers of
// versioned streams set it for the time they read (TStreamVersionSaver);
// readers in this unit only compare against it.
constexpr uint16_t kCurrentStreamVersion = 284;
extern uint16_t StreamVersion;

// Sets StreamVersion for its lifetime and restores the previous value.
class TStreamVersionSaver {
public:
    explicit TStreamVersionSaver(uint16_t version) : saved_(StreamVersion) { StreamVersion = version; }
    ~TStreamVersionSaver() { StreamVersion = saved_; }
    TStreamVersionSaver(const TStreamVersionSaver&) = delete;
    TStreamVersionSaver& operator=(const TStreamVersionSaver&) = delete;

private:
    uint16_t saved_;
};

// ---- Points, segments, rectangles -------------------------------------------

// Written in every stream as two little-endian doubles, X first (16 bytes).
struct TDPoint {
    double X = 0;
    double Y = 0;

    void Init(double x, double y) { X = x, Y = y; }
    void Offset(double dX, double dY) { X += dX, Y += dY; }
    TDPoint OffsetPoint(double dX, double dY) const { return {X + dX, Y + dY}; }
    bool IsEqual(const TDPoint& q) const { return X == q.X && Y == q.Y; }
    double DistanceTo(const TDPoint& q) const;
    // A box test, borders included.
    bool IsNear(const TDPoint& q, double tol) const;
    // Distance to the closed segment a-b.
    double DistanceFromSegment(const TDPoint& a, const TDPoint& b) const;
    // Distance to the line through a and b; raises "Singular line ..." when a equals b.
    double DistanceFromLine(const TDPoint& a, const TDPoint& b) const;

    friend bool operator==(const TDPoint&, const TDPoint&) = default;
};
static_assert(sizeof(TDPoint) == 16);

struct TDSegment {
    TDPoint P1;
    TDPoint P2;
};

// Normalised when X1 <= X2 and Y1 <= Y2. Only InitByPoints, Normalize and
// RectPointRelation normalise; the other operations assume it.
struct TDRect {
    double X1 = 0;
    double Y1 = 0;
    double X2 = 0;
    double Y2 = 0;

    void Init(double x1, double y1, double x2, double y2) { X1 = x1, Y1 = y1, X2 = x2, Y2 = y2; }
    void InitByPoints(const TDPoint& a, const TDPoint& b);
    // Raises a range error for an empty span.
    void InitByPointArray(std::span<const TDPoint> points);
    double Width() const { return X2 - X1; }
    double Height() const { return Y2 - Y1; }
    bool IsEqual(const TDRect& r) const { return X1 == r.X1 && Y1 == r.Y1 && X2 == r.X2 && Y2 == r.Y2; }
    // The result may be inverted; nothing tests for emptiness.
    void Intersect(const TDRect& r);
    void Union(const TDRect& r);
    void Include(const TDRect& r) { Union(r); }
    void AddRect(const TDRect& r);
    // Touching counts.
    bool Intersects(const TDRect& r) const;
    bool ContainsRect(const TDRect& r) const;
    bool ContainsPoint(const TDPoint& p) const;
    TDPoint Center() const { return {(X1 + X2) / 2, (Y1 + Y2) / 2}; }
    void Offset(double dX, double dY);
    void Inflate(double dX, double dY);
    TDPoint MinXMinY() const { return {X1, Y1}; }
    TDPoint MinXMaxY() const { return {X1, Y2}; }
    TDPoint MaxXMinY() const { return {X2, Y1}; }
    TDPoint MaxXMaxY() const { return {X2, Y2}; }
    bool HasArea() const { return X1 < X2 && Y1 < Y2; }
    bool IsZero() const;
    void IncludePoint(const TDPoint& p);
    void Clear() { *this = TDRect(); }
    void Normalize();

    friend bool operator==(const TDRect&, const TDRect&) = default;
};

inline TDPoint DPoint(double x, double y) {
    return {x, y};
}
inline TDSegment DSegment(const TDPoint& p1, const TDPoint& p2) {
    return {p1, p2};
}
inline TDRect DRect(double x1, double y1, double x2, double y2) {
    return {x1, y1, x2, y2};
}
// The square of half-side d about p (a tolerance box for point searches).
inline TDRect PointBox(const TDPoint& p, double d) {
    return {p.X - d, p.Y - d, p.X + d, p.Y + d};
}
inline TDPoint PointToDPoint(const TPoint& p) {
    return {double(p.X), double(p.Y)};
}
// Rounds each coordinate to nearest, halves to even; a range error outside int32.
TPoint DPointToPoint(const TDPoint& p);
inline TDPoint DPointAdd(const TDPoint& a, const TDPoint& b) {
    return {a.X + b.X, a.Y + b.Y};
}
inline TDPoint DPointSub(const TDPoint& a, const TDPoint& b) {
    return {a.X - b.X, a.Y - b.Y};
}
inline TDPoint DPointScale(const TDPoint& v, double f) {
    return {v.X * f, v.Y * f};
}
inline double DPointDot(const TDPoint& a, const TDPoint& b) {
    return a.X * b.X + a.Y * b.Y;
}
double DPointLength(const TDPoint& v);
// No test for length 0.
TDPoint DPointNormalize(const TDPoint& v);

// ---- Local frame ------------------------------------------------------------

// A frame with its origin at Origin and +X toward Second (Mode 1) or at Angle
// (Mode 0); local +Y is +X turned counter-clockwise. Arithmetic is done in
// long double and rounded to double when a point is produced.
struct TCoordSys {
    uint8_t Mode = 0;
    long double DX = 0;
    long double DY = 0;
    long double Length = 0;
    TDPoint Origin;
    TDPoint Second;
    long double Angle = 0;
    uint8_t AngleValid = 0;
    long double SinA = 0;
    long double CosA = 0;

    // Raises "Invalid params (TCoordSys.InitPoints)" when p equals origin.
    void InitPoints(const TDPoint& origin, const TDPoint& p);
    void InitAngle(const TDPoint& origin, double angle);
    TDPoint GlobalToLocal(const TDPoint& p) const;
    void GlobalToLocalVar(TDPoint& p) const { p = GlobalToLocal(p); }
    double LocalX(const TDPoint& p) const;
    double LocalY(const TDPoint& p) const;
    TDPoint LocalToGlobal(const TDPoint& l) const { return LocalXYToGlobal(l.X, l.Y); }
    void LocalToGlobalVar(TDPoint& p) const { p = LocalToGlobal(p); }
    TDPoint LocalXYToGlobal(double x, double y) const;
    // Computed once from DX, DY (-pi..pi) when not valid, then cached.
    long double GetAngle();

private:
    long double Cos() const { return Mode == 1 ? DX / Length : CosA; }
    long double Sin() const { return Mode == 1 ? DY / Length : SinA; }
};

// ---- Point array and point list ---------------------------------------------

// The growth of the counted arrays (items.size() is the capacity, count are in
// use): appends value, doubling the capacity when full (to firstCapacity from
// none), and returns its index. value may be an entry of items.
template <class T>
int32_t AppendGrowing(std::vector<T>& items, int32_t& count, const T& value, int32_t firstCapacity = 1) {
    const T copy = value;
    const auto capacity = static_cast<int32_t>(items.size());
    if (count == capacity)
        items.resize(size_t(capacity == 0 ? firstCapacity : CheckedAdd(capacity, capacity)));
    items[size_t(count)] = copy;
    return count++;
}

// Items.size() is the capacity; Count points are in use. Indexes are checked
// against Count (an assertion "Index "<i>" out of bounds [0, <Count>)").
struct TDPointArray {
    std::vector<TDPoint> Items;
    int32_t Count = 0;

    // Capacity max(n, 0), Count 0.
    void SetCapacity(int32_t n);
    // Doubles the capacity when full (from 1); returns the index.
    int32_t Add(const TDPoint& p);
    // The capacity becomes exactly the new count.
    void AddArray(const TDPointArray& a);
    void Assign(const TDPointArray& a);
    TDPoint GetItem(int32_t i) const;
    void Exchange(int32_t i, int32_t j);
    // The first exactly equal point, else -1.
    int32_t IndexOf(const TDPoint& p) const;
    int32_t GetCount() const { return Count; }
};

// Points with a closed flag; closed, the last point is followed by the first.
// Streamed as the record list of its points (int16 count, raw points) and
// one byte Closed, read only from streams of version 257 and later.
class TDPointList : public TObject {
public:
    TDPointList() : points_(sizeof(TDPoint)) {}
    TDPointList(const TDPointList&) = delete;
    TDPointList& operator=(const TDPointList&) = delete;

    TRecList& Points() { return points_; }
    const TRecList& Points() const { return points_; }
    bool Closed() const { return closed_; }
    void SetClosed(bool closed) { closed_ = closed; }

    TDPoint GetPoint(int32_t i) const;
    void SetPoint(int32_t i, const TDPoint& p);
    int32_t GetCount() const { return points_.Count(); }
    int32_t Add(const TDPoint& p) { return points_.Add(&p); }
    void Insert(int32_t i, const TDPoint& p) { points_.Insert(i, &p); }
    void Delete(int32_t i) { points_.Delete(i); }
    void Clear() { points_.Clear(); }
    void Assign(const TDPointList& list);
    // False and r untouched when empty.
    bool GetBounds(TDRect& r) const;
    int32_t PrevIndex(int32_t i) const;
    int32_t NextIndex(int32_t i) const;
    // Closed, more than 2 points and an odd count of ray crossings.
    bool IsPointInside(const TDPoint& p) const;
    // Edges, the closing one always included, that the ray from p toward -X
    // crosses (at p itself too). An edge counts only when minY <= p.Y < maxY,
    // so a ray through a vertex counts once.
    int32_t CountRayCrossings(const TDPoint& p) const;
    // The index of the first point of the first edge within tol of p, or -1.
    int32_t FindSegmentAt(const TDPoint& p, double tol) const;
    void RemoveRepeatedPoints();
    void SaveToStream(TStream& s) const;
    void LoadFromStream(TStream& s);

private:
    TRecList points_;
    bool closed_ = false;
};

// ---- Segment and rectangle tests --------------------------------------------

// p within tol of the closed segment a-b: strictly across, inclusively along.
bool PointOnSegmentTol(const TDPoint& p, const TDPoint& a, const TDPoint& b, double tol);
// x where the edge a-b crosses the horizontal line through p, both ends
// included; false for a horizontal edge or when p equals b.
bool SegmentCrossingXAtY(const TDPoint& a, const TDPoint& b, const TDPoint& p, double& x);
// Points of seg on the line y = Y (both ends when it lies on it); true when any.
bool IntersectSegmentWithHorizontal(const TDSegment& seg, double y, TDPointArray& points);
bool IntersectSegmentWithVertical(const TDSegment& seg, double x, TDPointArray& points);
// 0 outside, 1 inside, 2 on a side (within 1e-15).
int32_t RectPointRelation(const TDRect& r, const TDPoint& p);
// 1 both ends on the border, 2 both strictly inside, 0 one inside and one on
// the border, 5 P1 in and P2 out, 4 P1 out and P2 in, 3 both out with at least
// two points on the sides, else 0. Points: where seg meets the sides (the
// overlap's ends where it lies on one), no duplicates, the nearer to P1 first.
int32_t SegmentRectRelation(const TDRect& r, const TDSegment& seg, TDPointArray& points);
// dest := newValue; changed := true when it differs from current. Safe when
// dest is current.
void SetPointTrackChange(const TDPoint& current, const TDPoint& newValue, bool& changed, TDPoint& dest);

// ---- Arcs -------------------------------------------------------------------

struct TDArc {
    TDPoint P1;
    TDPoint P2;
    double Convexity = 0;
};

// Center, Sweep and Radius are valid only for a curved edge.
struct TDArcInfo : TDArc {
    TDPoint Center;
    double Sweep = 0;
    double Radius = 0;
};

// An edge whose |convexity| is at most this is straight.
constexpr double kStraightConvexity = 1e-15;

inline TDArc DArc(const TDPoint& p1, const TDPoint& p2, double convexity) {
    return {p1, p2, convexity};
}
inline bool ArcIsDegenerate(const TDArc& arc) {
    return arc.P1.IsEqual(arc.P2);
}
inline bool ArcIsStraight(const TDArc& arc) {
    return std::abs(arc.Convexity) <= kStraightConvexity;
}
inline bool ArcIsCurved(const TDArc& arc) {
    return !ArcIsStraight(arc);
}

// Polar angle of b seen from a, in [0, 2pi).
double PolarAngle(const TDPoint& a, const TDPoint& b);
// PolarAngle, or 2pi minus it when clockwise.
double PolarAngleDirected(const TDPoint& a, const TDPoint& b, bool counterClockwise);
// Into [0, 2pi]; 2pi itself stays.
double NormalizeAngle(double a);
// Into [0, 2pi): 2pi, and whatever rounds to it, becomes 0.
double NormalizeAngleHalfOpen(double a);
// Angle (or angle +- 2pi) in the closed range from start over sweep.
bool AngleInSweep(double sweep, double start, double angle);

// False, outputs untouched, when |c| <= 1e-15, p1 equals p2, the centre
// overflows (not finite) or the ends lie at one angle from it (no sweep):
// each is a straight edge.
bool CalcArcCenter(const TDPoint& p1, const TDPoint& p2, double convexity, TDPoint& center, double& sweep);
// Circle through a, b, c and the sweep from a through b to c; false when
// collinear, when a and b are too near to tell a direction between them or
// when the centre overflows. a must differ from b.
bool ArcCenterBy3Points(const TDPoint& a, const TDPoint& b, const TDPoint& c, TDPoint& center, double& sweep);
double ConvexityFromCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise);
// The same from the centre's place in the chord's frame (origin P1, +X toward
// P2); both units' ConvexityFromCenter end here.
double ConvexityFromLocalCenter(const TDPoint& localCenter, bool clockwise);
// The signed sweep of the arc that starts at polar angle start, passes middle
// and ends at end (all seen from its centre).
double SweepThroughAngles(double start, double middle, double end);
// True and 0 when two of the points are equal; false when collinear.
bool ConvexityBy3Points(const TDPoint& a, const TDPoint& b, const TDPoint& c, double& convexity);
bool ArcMidPoint(const TDPoint& p1, const TDPoint& p2, double convexity, TDPoint& m);
TDPoint ArcMidPointByCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise);
// The middle of the arc leaving p1 at angle direction and ending at p2.
TDPoint TangentArcMidPoint(const TDPoint& p1, const TDPoint& p2, double direction);
// The same arc, in either direction.
bool ArcsEqual(const TDArc& a, const TDArc& b);

// The convexity is ignored; tol is measured along the shorter axis.
bool PointOnSegment(const TDArc& arc, const TDPoint& p, double tol);
// Asserts that the arc has a centre.
bool PointOnArc(const TDArc& arc, const TDPoint& p, double tol);
// Raises "arc: delta = 0" for a zero sweep. Both ends included, no tolerance.
bool PointInArcSweep(const TDPoint& center, const TDPoint& start, const TDPoint& p, double sweep);
bool PointOnArcSegment(const TDArc& arc, const TDPoint& p, double tol);
// A degenerate edge answers its point.
TDPoint NearestPointOnArc(const TDArc& arc, const TDPoint& p);

// Intersections fill first, then second, and return how many (0..2); -1 when
// two arcs lie on one circle. Unused slots are left as they were.
int32_t IntersectStraightSegments(const TDArc& s1, const TDArc& s2, TDPoint& first, TDPoint& second,
                                  bool& touch);
int32_t IntersectSegmentArc(const TDArc& segment, const TDArc& arc, TDPoint& first, TDPoint& second);
int32_t IntersectArcs(const TDArc& arc1, const TDArc& arc2, TDPoint& first, TDPoint& second);
// Touch is set only for two straight edges.
int32_t IntersectArcSegments(const TDArc& e1, const TDArc& e2, TDPoint& first, TDPoint& second, bool& touch);
// Only the points that are not end points of either edge; 0 for an overlap.
int32_t IntersectArcSegmentsInner(const TDArc& e1, const TDArc& e2, TDPoint& first, TDPoint& second);
int32_t CircleIntersection(const TDPoint& c1, const TDPoint& c2, double r1, double r2, TDPoint& first,
                           TDPoint& second);

// (sum of |dX| + |dY| of both edges' end points) / 1e8.
double EndPointSnapTolerance(const TDArc& e1, const TDArc& e2);
// When the edges share an end point exactly, a result near it becomes it, or
// it is added (replacing the nearer result when both slots are full).
void SnapToSharedEndPoint(const TDArc& e1, const TDArc& e2, int32_t& count, TDPoint& first, TDPoint& second);
// Two exactly equal results become one.
void CheckResultPoints(int32_t& count, const TDPoint& first, const TDPoint& second);

} // namespace korvo::Geomet

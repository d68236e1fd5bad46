// Points, rectangles, the local frame, the point array and list, and the
// segment and rectangle tests. The arc routines are in GeometArcs.cpp.
#include "geometry/Geomet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/ArrayUtils.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo::Geomet {

// Points are streamed as their raw bytes.
static_assert(std::endian::native == std::endian::little);

// Starts at the current version, so a read made without a TStreamVersionSaver expects the newest
// layout.
uint16_t StreamVersion = kCurrentStreamVersion;

namespace {

int32_t RoundToInt32(double v) {
    // Under the default rounding mode nearbyint rounds halves to even.
    const double r = std::nearbyint(v);
    // The rounded value is tested, so 2147483647.4 passes and 2147483647.5, which rounds up,
    // raises. The negated form also catches NaN; casting either would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaiseRangeError();
    return static_cast<int32_t>(r);
}

// Mirrors a point in the line y = x. Applying it twice restores the point, so one function maps
// both into and out of the swapped coordinates.
TDPoint Swapped(const TDPoint& p) {
    return {p.Y, p.X};
}

} // namespace

// ---- TDPoint ------------------------------------------------------------------

double TDPoint::DistanceTo(const TDPoint& q) const {
    return DPointLength(DPointSub(q, *this));
}

bool TDPoint::IsNear(const TDPoint& q, double tol) const {
    return std::abs(q.X - X) <= tol && std::abs(q.Y - Y) <= tol;
}

double TDPoint::DistanceFromSegment(const TDPoint& a, const TDPoint& b) const {
    // Equal ends must be handled first, because InitPoints raises for them.
    if (a.IsEqual(b)) return DistanceTo(a);
    TCoordSys frame;
    frame.InitPoints(a, b);
    const TDPoint local = frame.GlobalToLocal(*this);
    // Local X is the position along the segment. For a = (0,0) and b = (10,0), the point (13,4)
    // has X 13, past the end, and answers its distance to b, 5; the point (4,3) falls between the
    // ends and answers 3.
    if (local.X < 0) return DistanceTo(a);
    if (local.X > frame.Length) return DistanceTo(b);
    return std::abs(local.Y);
}

double TDPoint::DistanceFromLine(const TDPoint& a, const TDPoint& b) const {
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    if (dx == 0 && dy == 0)
        throw Exception(Format("Singular line (%f, %f) (TDPoint.DistanceFromLine)", {a.X, a.Y}));
    // The cross product of the direction and the offset from a, divided by the direction's length,
    // is the height above the line. With a = (0,0), b = (4,0) and the point (1,3) it is 12 / 4 =
    // 3.
    return std::abs((Y - a.Y) * dx - (X - a.X) * dy) / std::sqrt(dx * dx + dy * dy);
}

TPoint DPointToPoint(const TDPoint& p) {
    return {RoundToInt32(p.X), RoundToInt32(p.Y)};
}

double DPointLength(const TDPoint& v) {
    return std::sqrt(DPointDot(v, v));
}

// The caller must pass a vector of non-zero length, as 0 / 0 gives NaN coordinates.
TDPoint DPointNormalize(const TDPoint& v) {
    const double length = DPointLength(v);
    return {v.X / length, v.Y / length};
}

// ---- TDRect -------------------------------------------------------------------

void TDRect::InitByPoints(const TDPoint& a, const TDPoint& b) {
    Init(a.X, a.Y, b.X, b.Y);
    Normalize();
}

void TDRect::InitByPointArray(std::span<const TDPoint> points) {
    if (points.empty()) RaiseRangeError();
    // Seeded from the first point and not from zeros, which would pull the origin into the bounds.
    Init(points[0].X, points[0].Y, points[0].X, points[0].Y);
    for (const TDPoint& p : points.subspan(1))
        IncludePoint(p);
}

// Disjoint ranges come out inverted: X ranges 0..2 and 5..7 give X1 = 5 and X2 = 2, for which
// HasArea is false.
void TDRect::Intersect(const TDRect& r) {
    X1 = std::max(X1, r.X1);
    Y1 = std::max(Y1, r.Y1);
    X2 = std::min(X2, r.X2);
    Y2 = std::min(Y2, r.Y2);
}

void TDRect::Union(const TDRect& r) {
    X1 = std::min(X1, r.X1);
    Y1 = std::min(Y1, r.Y1);
    X2 = std::max(X2, r.X2);
    Y2 = std::max(Y2, r.Y2);
}

// Adds coordinate by coordinate and is no union: (1,1,2,2) plus (1,0,3,0) gives (2,1,5,2).
void TDRect::AddRect(const TDRect& r) {
    X1 += r.X1;
    Y1 += r.Y1;
    X2 += r.X2;
    Y2 += r.Y2;
}

bool TDRect::Intersects(const TDRect& r) const {
    return X1 <= r.X2 && Y1 <= r.Y2 && X2 >= r.X1 && Y2 >= r.Y1;
}

bool TDRect::ContainsRect(const TDRect& r) const {
    return X1 <= r.X1 && Y1 <= r.Y1 && r.X2 <= X2 && r.Y2 <= Y2;
}

bool TDRect::ContainsPoint(const TDPoint& p) const {
    return X1 <= p.X && p.X <= X2 && Y1 <= p.Y && p.Y <= Y2;
}

void TDRect::Offset(double dX, double dY) {
    Init(X1 + dX, Y1 + dY, X2 + dX, Y2 + dY);
}

void TDRect::Inflate(double dX, double dY) {
    Init(X1 - dX, Y1 - dY, X2 + dX, Y2 + dY);
}

// Asks whether all four coordinates are practically 0, as after Clear. An empty rectangle
// elsewhere, such as (5,5,5,5), is not zero.
bool TDRect::IsZero() const {
    constexpr double kZero = 1e-15;
    return std::abs(X1) < kZero && std::abs(Y1) < kZero && std::abs(X2) < kZero && std::abs(Y2) < kZero;
}

// Assumes a normalised rectangle. A NaN coordinate fails both of its comparisons and changes
// nothing.
void TDRect::IncludePoint(const TDPoint& p) {
    if (p.X < X1) X1 = p.X;
    if (p.X > X2) X2 = p.X;
    if (p.Y < Y1) Y1 = p.Y;
    if (p.Y > Y2) Y2 = p.Y;
}

void TDRect::Normalize() {
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
}

// ---- TCoordSys ----------------------------------------------------------------

void TCoordSys::InitPoints(const TDPoint& originPoint, const TDPoint& secondPoint) {
    const TDPoint origin = originPoint; // the arguments may live in this frame
    const TDPoint p = secondPoint;
    // One operand is widened before the subtraction, so the difference itself is formed in long
    // double.
    const long double dx = static_cast<long double>(p.X) - origin.X;
    const long double dy = static_cast<long double>(p.Y) - origin.Y;
    // Written as a negation so that NaN coordinates raise too, not only coinciding points.
    if (!(dx * dx + dy * dy > 0)) throw Exception("Invalid params (TCoordSys.InitPoints)");
    *this = TCoordSys();
    // The reset above also cleared AngleValid, so GetAngle derives the angle from the new DX and
    // DY instead of returning one cached for an earlier frame.
    Mode = 1;
    DX = dx;
    DY = dy;
    Length = std::sqrt(dx * dx + dy * dy);
    Origin = origin;
    Second = p;
    SinA = DY / Length;
    CosA = DX / Length;
}

void TCoordSys::InitAngle(const TDPoint& originPoint, double angle) {
    const TDPoint origin = originPoint;
    *this = TCoordSys();
    // In this mode DX, DY and Length stay 0. The conversions must therefore branch on Mode and use
    // SinA and CosA, and the angle has to be marked valid because GetAngle could not derive it.
    Mode = 0;
    Origin = origin;
    Angle = angle;
    AngleValid = 1;
    SinA = std::sin(static_cast<long double>(angle));
    CosA = std::cos(static_cast<long double>(angle));
}

TDPoint TCoordSys::GlobalToLocal(const TDPoint& p) const {
    return {LocalX(p), LocalY(p)};
}

// Projects the offset from Origin onto the axis. With DX = 3, DY = 4 and Length 5, the offset
// (3,4) gives (9 + 16) / 5 = 5. Mode 1 divides by Length once at the end rather than multiplying
// by the already rounded sine and cosine.
double TCoordSys::LocalX(const TDPoint& p) const {
    const long double dx = static_cast<long double>(p.X) - Origin.X;
    const long double dy = static_cast<long double>(p.Y) - Origin.Y;
    if (Mode == 1) return static_cast<double>((dx * DX + dy * DY) / Length);
    return static_cast<double>(dx * CosA + dy * SinA);
}

// The cross product with the axis, positive to the left of it: for an axis along +X, the offset
// (0,2) gives 2.
double TCoordSys::LocalY(const TDPoint& p) const {
    const long double dx = static_cast<long double>(p.X) - Origin.X;
    const long double dy = static_cast<long double>(p.Y) - Origin.Y;
    if (Mode == 1) return static_cast<double>((dy * DX - dx * DY) / Length);
    return static_cast<double>(dy * CosA - dx * SinA);
}

// The inverse rotation followed by the shift to Origin. With Origin (1,1), DX = 0, DY = 2 and
// Length 2, the local point (2,0) becomes (1,3).
TDPoint TCoordSys::LocalXYToGlobal(double x, double y) const {
    const long double lx = x;
    const long double ly = y;
    if (Mode == 1)
        return {static_cast<double>(Origin.X + (lx * DX - ly * DY) / Length),
                static_cast<double>(Origin.Y + (lx * DY + ly * DX) / Length)};
    return {static_cast<double>(Origin.X + (lx * CosA - ly * SinA)),
            static_cast<double>(Origin.Y + (lx * SinA + ly * CosA))};
}

// Not const, because the first call after InitPoints stores the angle in the frame.
long double TCoordSys::GetAngle() {
    if (!AngleValid) {
        Angle = std::atan2(DY, DX);
        AngleValid = 1;
    }
    return Angle;
}

// ---- TDPointArray -------------------------------------------------------------

void TDPointArray::SetCapacity(int32_t n) {
    // A fresh vector replaces the old one, so points held before are dropped, not carried over.
    Items = std::vector<TDPoint>(size_t(std::max(n, 0)));
    Count = 0;
}

int32_t TDPointArray::Add(const TDPoint& p) {
    return AppendGrowing(Items, Count, p);
}

void TDPointArray::AddArray(const TDPointArray& a) {
    const std::vector<TDPoint> added(a.Items.begin(), a.Items.begin() + a.Count); // a may be this array
    const int32_t count = CheckedAdd(Count, a.Count);
    Items.resize(size_t(count));
    Items.shrink_to_fit();
    // Count still holds the old count here and marks where the new points go. Appending [A, B] to
    // itself gives [A, B, A, B].
    std::copy(added.begin(), added.end(), Items.begin() + Count);
    Count = count;
}

void TDPointArray::Assign(const TDPointArray& a) {
    // Without this test, assigning an array to itself would empty the source before it is copied.
    if (&a == this) return;
    Items.clear();
    Count = 0;
    AddArray(a);
}

TDPoint TDPointArray::GetItem(int32_t i) const {
    CheckIndexInRange(i, Count);
    return Items[size_t(i)];
}

void TDPointArray::Exchange(int32_t i, int32_t j) {
    // Both indexes are checked before the swap, so a bad one leaves the array unchanged.
    CheckIndexInRange(i, Count);
    CheckIndexInRange(j, Count);
    std::swap(Items[size_t(i)], Items[size_t(j)]);
}

int32_t TDPointArray::IndexOf(const TDPoint& p) const {
    for (int32_t i = 0; i < Count; ++i)
        if (Items[size_t(i)].IsEqual(p)) return i;
    return -1;
}

// ---- TDPointList --------------------------------------------------------------

TDPoint TDPointList::GetPoint(int32_t i) const {
    TDPoint p;
    // The list hands out raw record bytes, so the point is copied out of them instead of being
    // read through a cast pointer.
    std::memcpy(&p, points_.GetPtr(i), sizeof(p));
    return p;
}

void TDPointList::SetPoint(int32_t i, const TDPoint& p) {
    std::memcpy(points_.GetPtr(i), &p, sizeof(p));
}

void TDPointList::Assign(const TDPointList& list) {
    if (&list == this) return;
    points_.Assign(&list.points_);
    closed_ = list.closed_;
}

bool TDPointList::GetBounds(TDRect& r) const {
    const int32_t n = GetCount();
    if (n == 0) return false;
    const TDPoint first = GetPoint(0);
    r.Init(first.X, first.Y, first.X, first.Y);
    for (int32_t i = 1; i < n; ++i)
        r.IncludePoint(GetPoint(i));
    return true;
}

// -1 means no neighbour and passes straight through, so calls can be chained. In a list of 4
// points, index 0 leads to 3 when closed and to -1 when open.
int32_t TDPointList::PrevIndex(int32_t i) const {
    if (i == -1) return -1;
    if (i > 0) return i - 1;
    return closed_ ? GetCount() - 1 : -1;
}

int32_t TDPointList::NextIndex(int32_t i) const {
    if (i == -1) return -1;
    if (i < GetCount() - 1) return i + 1;
    return closed_ ? 0 : -1;
}

// In the square (0,0)-(4,4), a ray from (2,2) toward -X crosses one side, so the point is inside;
// from (6,2) it crosses two, so it is outside.
bool TDPointList::IsPointInside(const TDPoint& p) const {
    return closed_ && GetCount() > 2 && CountRayCrossings(p) % 2 == 1;
}

int32_t TDPointList::CountRayCrossings(const TDPoint& p) const {
    const int32_t n = GetCount();
    if (n == 0) return 0;
    int32_t crossings = 0;
    // The half-open rule also keeps the parity right at tips: a ray through a lowest vertex counts
    // both of its edges, and one through a highest vertex counts neither.
    const auto edge = [&](const TDPoint& a, const TDPoint& b) {
        // Half-open in Y: a vertex on the ray belongs to one of its two edges.
        if (!(std::min(a.Y, b.Y) <= p.Y && p.Y < std::max(a.Y, b.Y))) return;
        double x = 0;
        if (SegmentCrossingXAtY(a, b, p, x) && x <= p.X) ++crossings;
    };
    for (int32_t i = 1; i < n; ++i)
        edge(GetPoint(i - 1), GetPoint(i));
    // For a single point this edge has no height and counts nothing.
    edge(GetPoint(n - 1), GetPoint(0));
    return crossings;
}

int32_t TDPointList::FindSegmentAt(const TDPoint& p, double tol) const {
    const int32_t n = GetCount();
    if (n < 2) return -1;
    for (int32_t i = 1; i < n; ++i)
        if (PointOnSegmentTol(p, GetPoint(i - 1), GetPoint(i), tol)) return i - 1;
    // The closing edge is tried last, so near a shared vertex the lower index wins.
    if (closed_ && PointOnSegmentTol(p, GetPoint(n - 1), GetPoint(0), tol)) return n - 1;
    return -1;
}

void TDPointList::RemoveRepeatedPoints() {
    // From the end toward the start, so the successor compared is the one kept.
    // A closed ring compares its last point with point 0 and keeps point 0.
    const int32_t n = GetCount();
    if (n < 2) return;
    const int32_t last = closed_ ? 1 : 0;
    // Going downward, a deletion moves only points already visited. In the open list A, B, B, C,
    // index 1 equals index 2 and is deleted, leaving A, B, C.
    for (int32_t i = closed_ ? n - 1 : n - 2; i >= last; --i) {
        // GetCount is read again on each pass because deletions shrink the list, and the wrap to
        // point 0 must follow the current last point.
        const int32_t next = i == GetCount() - 1 ? 0 : i + 1;
        if (GetPoint(i).IsEqual(GetPoint(next))) Delete(i);
    }
    // The walk never compares point 0 with point 1; a repeat of point 0 goes.
    if (closed_ && GetCount() > 1 && GetPoint(1).IsEqual(GetPoint(0))) Delete(1);
}

void TDPointList::SaveToStream(TStream& s) const {
    points_.WriteItems(s);
    const uint8_t closed = closed_ ? 1 : 0;
    s.WriteBuffer(&closed, 1);
}

void TDPointList::LoadFromStream(TStream& s) {
    points_.ReadItems(s);
    uint8_t closed = 0;
    // Older streams hold no flag, and reading one would swallow a byte of whatever follows. Their
    // lists load as open.
    if (StreamVersion >= 257) s.ReadBuffer(&closed, 1);
    closed_ = closed != 0;
}

// ---- Segment and rectangle tests --------------------------------------------

bool PointOnSegmentTol(const TDPoint& p, const TDPoint& a, const TDPoint& b, double tol) {
    // The comparison is strict, so a tol of 0 matches nothing, not even the point itself.
    if (a.IsEqual(b)) return p.DistanceTo(a) < tol;
    TCoordSys frame;
    frame.InitPoints(a, b);
    const TDPoint local = frame.GlobalToLocal(p);
    // The accepted area is a rectangle without rounded ends. With length 10 and tol 1, local (11,
    // 0.9) passes although it is about 1.35 from the end.
    return std::abs(local.Y) < tol && -tol <= local.X && local.X <= frame.Length + tol;
}

bool SegmentCrossingXAtY(const TDPoint& a, const TDPoint& b, const TDPoint& p, double& x) {
    // Rejecting level edges here keeps the divisor below from being 0.
    if (p.IsEqual(b) || a.Y == b.Y) return false;
    // Ordering the ends by Y keeps the fraction within 0..1 whichever way the edge runs. From
    // (0,0) to (4,8) at Y = 2, x is 2 / 8 * 4 = 1.
    const TDPoint& lo = a.Y <= b.Y ? a : b;
    const TDPoint& hi = a.Y <= b.Y ? b : a;
    if (!(lo.Y <= p.Y && p.Y <= hi.Y)) return false;
    x = lo.X + (p.Y - lo.Y) / (hi.Y - lo.Y) * (hi.X - lo.X);
    return true;
}

bool IntersectSegmentWithHorizontal(const TDSegment& seg, double y, TDPointArray& points) {
    constexpr double kFlat = 1e-15;
    // Earlier contents are dropped even when nothing is found, so a caller that gathers several
    // results needs an array of its own.
    points = TDPointArray();
    const TDPoint& a = seg.P1;
    const TDPoint& b = seg.P2;
    // Nearly level segments are treated as level, which avoids dividing by a tiny height. Both
    // ends are returned, even when they are the same point.
    if (std::abs(a.Y - b.Y) < kFlat) {
        if (std::abs(a.Y - y) < kFlat) {
            points.Add(a);
            points.Add(b);
        }
    } else {
        const TDPoint& lo = a.Y <= b.Y ? a : b;
        const TDPoint& hi = a.Y <= b.Y ? b : a;
        if (lo.Y <= y && y <= hi.Y) points.Add({lo.X + (y - lo.Y) / (hi.Y - lo.Y) * (hi.X - lo.X), y});
    }
    return points.Count > 0;
}

bool IntersectSegmentWithVertical(const TDSegment& seg, double x, TDPointArray& points) {
    // Solved as the horizontal case with X and Y exchanged. For (2,0)-(6,4) at x = 3 the swapped
    // segment is (0,2)-(4,6), which meets y = 3 at (1,3), and swapping back gives (3,1).
    const bool found = IntersectSegmentWithHorizontal({Swapped(seg.P1), Swapped(seg.P2)}, x, points);
    for (int32_t i = 0; i < points.Count; ++i)
        points.Items[size_t(i)] = Swapped(points.Items[size_t(i)]);
    return found;
}

int32_t RectPointRelation(const TDRect& r, const TDPoint& p) {
    constexpr double kOnSide = 1e-15;
    TDRect n = r;
    n.Normalize();
    // Containment is tested first, so the side tolerance works inward only: a point just outside
    // is still 0.
    if (!n.ContainsPoint(p)) return 0;
    const bool onSide = std::abs(p.X - n.X1) < kOnSide || std::abs(p.X - n.X2) < kOnSide ||
                        std::abs(p.Y - n.Y1) < kOnSide || std::abs(p.Y - n.Y2) < kOnSide;
    return onSide ? 2 : 1;
}

namespace {

// The points of seg on the horizontal side y from xa to xb, added to out. With
// swap the roles of X and Y are exchanged (a vertical side x = y from y = xa
// to y = xb) and the points come back in map coordinates.
void CollectSidePoints(TDSegment seg, double y, double xa, double xb, bool swap, TDPointArray& out) {
    const auto map = [swap](const TDPoint& p) { return swap ? Swapped(p) : p; };
    seg = {map(seg.P1), map(seg.P2)};
    const double lo = std::min(xa, xb);
    const double hi = std::max(xa, xb);
    // A separate array is needed because the intersection call replaces its output, while out
    // gathers the points of all four sides.
    TDPointArray found;
    IntersectSegmentWithHorizontal(seg, y, found);
    if (found.Count == 1) {
        const TDPoint p = found.GetItem(0);
        if (lo <= p.X && p.X <= hi) out.Add(map(p));
    } else if (found.Count == 2) {
        // The segment lies on the side's line: keep the overlap of the X ranges.
        const TDPoint a = found.GetItem(0);
        const TDPoint b = found.GetItem(1);
        // A segment over X 2..9 on a side 0..5 keeps 2..5. When the ranges only touch, from equals
        // to and the same point is added twice; the caller drops the repeat.
        const double from = std::max(std::min(a.X, b.X), lo);
        const double to = std::min(std::max(a.X, b.X), hi);
        if (from <= to) {
            out.Add(map({from, y}));
            out.Add(map({to, y}));
        }
    }
}

} // namespace

int32_t SegmentRectRelation(const TDRect& r, const TDSegment& seg, TDPointArray& points) {
    TDPointArray collected;
    CollectSidePoints(seg, r.Y1, r.X1, r.X2, false, collected);
    CollectSidePoints(seg, r.Y2, r.X1, r.X2, false, collected);
    CollectSidePoints(seg, r.X1, r.Y1, r.Y2, true, collected);
    CollectSidePoints(seg, r.X2, r.Y1, r.Y2, true, collected);

    points = TDPointArray();
    // A segment through a corner is found on two sides, so exact repeats are dropped here, before
    // the points are counted below.
    for (int32_t i = 0; i < collected.Count; ++i) {
        const TDPoint p = collected.GetItem(i);
        if (points.IndexOf(p) < 0) points.Add(p);
    }
    // Sides are visited in a fixed order that ignores the segment's direction, hence the swap to
    // put the point nearer to P1 first.
    if (points.Count >= 2 && points.GetItem(1).DistanceTo(seg.P1) < points.GetItem(0).DistanceTo(seg.P1))
        points.Exchange(0, 1);

    const int32_t r1 = RectPointRelation(r, seg.P1);
    const int32_t r2 = RectPointRelation(r, seg.P2);
    if (r1 == 2 && r2 == 2) return 1;
    if (r1 == 1 && r2 == 1) return 2;
    // With the two equal cases gone, this leaves one end inside and one on the border. Below it at
    // least one end is outside, and an end on the border counts as in.
    if (r1 != 0 && r2 != 0) return 0;
    if (r1 != 0) return 5;
    if (r2 != 0) return 4;
    // Both ends are outside. For the square (0,0)-(4,4), the segment (-1,2)-(5,2) gives two points
    // and answers 3, while one that only touches a corner gives one point and answers 0.
    return points.Count >= 2 ? 3 : 0;
}

void SetPointTrackChange(const TDPoint& current, const TDPoint& newValue, bool& changed, TDPoint& dest) {
    // Compared before dest is written, since dest may be the same object as current.
    const bool differs = newValue.X != current.X || newValue.Y != current.Y;
    dest = newValue;
    // The flag is raised but not cleared here, so one flag can gather the changes of several
    // calls; the caller sets it to false beforehand.
    if (differs) changed = true;
}

} // namespace korvo::Geomet

// Edge records, arc helpers, distances, rectangles and the local frame of
// unit Geometry. The comparisons and thresholds here are the ones the contour
// algorithms, the topology net and the overlay are built on.
#include "geometry/Geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/RunTimeErrors.h"

namespace korvo::Geometry {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double k2Pi = 2 * std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int32_t Sign(double v) {
    // A NaN fails both comparisons and gives 0.
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Centre and radius of a curved arc with distinct ends, in the frame of its chord.
bool ArcCenterAndRadius(const TDArc& arc, TDPoint& center, double& radius) {
    // Equal ends must be turned away before the frame is set up, because TCoordSys::Init raises
    // for them. A straight arc would divide by a convexity at or near 0.
    if (Geometry::ArcIsStraight(arc) || ArcIsPoint(arc)) return false;
    TCoordSys chord;
    // In this frame P1 is the origin and P2 lies at (2d, 0), so the centre always has local X = d
    // and only its height over the chord has to be found.
    chord.Init(arc.P1, arc.P2);
    const double d = Distance(arc.P1, arc.P2) / 2;
    const double b = arc.Convexity;
    if (std::fabs(b) <= 0.01) {
        // Nearly straight: from the half angle, which keeps the precision.
        double phi = 2 * std::atan(-b);
        // phi starts as minus half the sweep. The quarter turn makes it the angle at P1 between
        // the chord and the radius, so tan gives the centre's height and cos the radius.
        phi = phi > 0 ? phi - kPi / 2 : phi + kPi / 2;
        center = chord.LocalToGlobal({d, d * std::tan(phi)});
        radius = d / std::fabs(std::cos(phi));
    } else {
        // With a chord of 2 and b = 0.5, d is 1, the centre lies at local (1, 0.75) and the radius
        // is 1.25. A positive b below 1 puts the centre left of the chord, b = 1 puts it on the
        // chord, and a larger one puts it on the right.
        center = chord.LocalToGlobal({d, d * (1 - b * b) / (2 * b)});
        radius = d * (b * b + 1) / (2 * std::fabs(b));
    }
    return true;
}

} // namespace

// ---- Construction -------------------------------------------------------------

TDArcInfo SegmentArcInfo(const TDPoint& p1, const TDPoint& p2) {
    TDArcInfo info;
    info.P1 = p1;
    info.P2 = p2;
    return info;
}

void SetArcInfoArc(TDArcInfo& info, const TDPoint& p1, const TDPoint& p2, double convexity) {
    info.P1 = p1;
    info.P2 = p2;
    info.Convexity = convexity;
}

void InitArcInfo(TDArcInfo& info, const TDArc& arc, const TDPoint& center, double sweep, double radius) {
    SetArcInfoArc(info, arc.P1, arc.P2, arc.Convexity);
    info.Center = center;
    info.Sweep = sweep;
    info.Radius = radius;
}

void MakeArcInfo(TDArcInfo& info, const TDArc& arc) {
    const TDArc a = arc; // arc may be info itself
    SetArcInfoArc(info, a.P1, a.P2, a.Convexity);
    // A curved arc with equal ends leaves centre, radius and sweep untouched as well, since
    // CalcArcCenter then writes nothing.
    if (Geometry::ArcIsCurved(a)) CalcArcCenter(a, info.Center, info.Radius, info.Sweep);
}

TDArcInfo ArcToEdge(const TDArc& arc) {
    // A fresh record, so the fields that MakeArcInfo skips for a straight edge hold their defaults
    // and not values of an earlier edge.
    TDArcInfo info;
    MakeArcInfo(info, arc);
    return info;
}

// ---- Point tests and distances ---------------------------------------------------

double DistanceToSegment(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    // No frame can be built on equal ends: Init would raise.
    if (PointsEqual(a, b)) return Distance(p, a);
    TCoordSys frame;
    frame.Init(a, b);
    const TDPoint local = frame.GlobalToLocal(p);
    // Local X is the position of p's foot along the segment. For a = (0, 0), b = (10, 0) and p =
    // (13, 4) it is 13, past the end, so the result is the distance to b, 5.
    if (local.X < 0) return Distance(p, a);
    if (local.X > Distance(a, b)) return Distance(p, b);
    return std::fabs(local.Y);
}

double DistanceToCircle(const TDPoint& p, const TDPoint& center, double radius) {
    return std::fabs(Distance(p, center) - radius);
}

double DistanceToEdge(const TDPoint& p, const TDPoint& p1, const TDPoint& p2, double convexity) {
    if (PointsEqual(p1, p2)) return Distance(p, p1);
    TDCircle circle;
    double sweep = 0;
    // A convexity of exactly 1e-10 has no centre either: measured as a segment.
    if (std::fabs(convexity) < kStraightConvexity ||
        !CalcArcCenter(DArc(p1, p2, convexity), circle.Center, circle.Radius, sweep))
        return DistanceToSegment(p, p1, p2);
    // The context serves only to hand the smallest tolerance to the sweep test; no intersection is
    // computed here.
    TEdgeIntersector context;
    SetIntersectTolerance(context, kMinTolerance);
    if (AngleWithinArcSweep(context, circle, p1, p, sweep))
        return DistanceToCircle(p, circle.Center, circle.Radius);
    return std::min(Distance(p, p1), Distance(p, p2));
}

// ---- Arcs ---------------------------------------------------------------------

bool BulgeIsTiny(const TDArc& arc, double tol) {
    const TDCircle circle = ArcCircle(arc);
    const double chord = Distance(arc.P1, arc.P2);
    // The squared distance from the centre to the chord. Radius 5 and chord 6 give 16, so an arc
    // of more than a half circle is 4 + 5 = 9 high. Near a half circle rounding can make this
    // negative, and the diameter is then used as the height.
    const double h2 = circle.Radius * circle.Radius - chord * chord / 4;
    return h2 >= 0 ? std::sqrt(h2) + circle.Radius <= tol : 2 * circle.Radius <= tol;
}

bool IsHorizontalEdge(const TDArc& arc, double tol) {
    return Geometry::ArcIsStraight(arc) && std::fabs(arc.P1.Y - arc.P2.Y) <= tol;
}

bool IsVerticalEdge(const TDArc& arc, double tol) {
    return Geometry::ArcIsStraight(arc) && std::fabs(arc.P1.X - arc.P2.X) <= tol;
}

bool SegmentIsShort(const TDSegment& s, double tol) {
    return PointsNear(s.P1, s.P2, tol);
}

namespace {

// The curved arcs whose centre was worked out on this thread, with what
// came out, each in the place its bits hash to (a new one takes the place
// of the one there): the intersection routines ask for the same arcs'
// centres over and over (one edge against each of its neighbours, each
// routine anew), and a traced ring's arcs are asked again for its
// orientation, area and length. An arc is its ends and bulge bit for bit,
// so a kept answer is the one a new working would give. Straight arcs and
// points have no centre and take no place.
class TArcCentres {
public:
    // One kept arc with its results. Center and Radius mean something only when Curved is set, and
    // Sweep only when HasSweep is set too.
    struct TEntry {
        TDArc Arc;
        bool Curved = false;
        bool HasSweep = false;
        TDPoint Center;
        double Radius = 0;
        double Sweep = 0;

        // Sweep, worked out as CalcArcCenter defines it.
        void AddSweep();
    };

    // The reference stays good only until the next call on the same thread, which may give the
    // place to another arc, so callers copy what they need at once. withSweep is false where only
    // the circle is wanted, which spares the arctangent.
    static const TEntry& Of(const TDArc& arc, bool withSweep) {
        static const TEntry kNotCurved{};
        if (Geometry::ArcIsStraight(arc) || ArcIsPoint(arc)) return kNotCurved;
        TEntry* place = nullptr;
        if (gone_) {
            // The thread's places are gone (at its exit): the arc is worked
            // out anew in a place of its own.
            thread_local TEntry alone;
            alone = TEntry{};
            place = &alone;
        } else {
            place = &Kept().entries_[Place(arc)];
        }
        // An empty place holds the straight arc of zero bits, never asked here.
        TEntry& entry = *place;
        // Compares bits and not values, in line with Place, which hashes bits. 0.0 and -0.0
        // therefore count as different arcs, which costs a new working but never gives a wrong
        // answer.
        if (std::memcmp(&entry.Arc, &arc, sizeof(TDArc)) != 0) {
            entry.Arc = arc;
            // The sweep in this place belongs to the arc being replaced, so it has to be marked as
            // missing before the new arc can be asked for its own.
            entry.HasSweep = false;
            entry.Curved = ArcCenterAndRadius(arc, entry.Center, entry.Radius);
        }
        // An entry first made without a sweep gets it here, on the first request that needs it,
        // and keeps it for later ones.
        if (withSweep && !entry.HasSweep) entry.AddSweep();
        return entry;
    }

    // Runs when the thread's places are destroyed. From then on Of must not touch Kept() and uses
    // its single spare entry.
    ~TArcCentres() { gone_ = true; }

private:
    static constexpr int kPlaceBits = 11;
    static size_t Place(const TDArc& arc) {
        // The multiplication carries changes in low bits upward, so the place is taken from the
        // top bits: 11 of them give 0 to 2047, which matches the size of entries_.
        uint64_t h = 0;
        for (const double v : {arc.P1.X, arc.P1.Y, arc.P2.X, arc.P2.Y, arc.Convexity})
            h = (h ^ std::bit_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15u;
        return size_t(h >> (64 - kPlaceBits));
    }
    // Built on a thread's first request. Each thread has its own places, so no locking is needed.
    static TArcCentres& Kept() {
        thread_local TArcCentres kept;
        return kept;
    }
    // Plain, so that it outlives the places.
    static inline thread_local bool gone_ = false;
    std::vector<TEntry> entries_ = std::vector<TEntry>(size_t(1) << kPlaceBits);
};

void TArcCentres::TEntry::AddSweep() {
    HasSweep = true;
    if (!Curved) return;
    TCoordSys radial;
    // With the X axis running from the centre through P1, the polar angle of P2 is the
    // counter-clockwise turn from P1 to P2.
    radial.Init(Center, Arc.P1);
    const TDPoint end = radial.GlobalToLocal(Arc.P2);
    double q0 = std::atan2(end.Y, end.X);
    if (q0 < 0) q0 += k2Pi;
    const double b = Arc.Convexity;
    // A positive convexity keeps the counter-clockwise turn, a negative one goes the other way
    // round. With P2 a quarter turn ahead of P1, the sweep is pi/2 for the first and -3 pi/2 for
    // the second.
    double q = b > 0 ? q0 : q0 == 0 ? q0 + k2Pi : q0 - k2Pi;
    // Rounding can put the end on the wrong side of a half circle: reflect the
    // sweep about +-pi, keeping its sign.
    if ((std::fabs(q) > kPi && std::fabs(b) < 0.5) || (std::fabs(q) < kPi && std::fabs(b) > 1))
        q = (q > 0 ? k2Pi : -k2Pi) - q;
    Sweep = q;
}

} // namespace

TDCircle ArcCircle(const TDArc& arc) {
    const TArcCentres::TEntry& entry = TArcCentres::Of(arc, false);
    return entry.Curved ? TDCircle{entry.Center, entry.Radius} : TDCircle{};
}

bool CalcArcCenter(const TDArc& arc, TDPoint& center, double& radius, double& sweep) {
    // The outputs are written only after the Curved test, so a caller's values survive a false
    // result.
    const TArcCentres::TEntry& entry = TArcCentres::Of(arc, true);
    if (!entry.Curved) return false;
    center = entry.Center;
    radius = entry.Radius;
    sweep = entry.Sweep;
    return true;
}

double TangentAngle(const TDPoint& center, const TDPoint& p, bool clockwise) {
    // The tangent stands a quarter turn from the radius: with p due east of the centre, the motion
    // heads north (pi/2), or south (3 pi/2) when clockwise.
    return Geomet::NormalizeAngleHalfOpen(PolarAngle(center, p) + (clockwise ? -kPi / 2 : kPi / 2));
}

double StartTangentAngle(const TDArcInfo& info) {
    if (Geometry::ArcIsStraight(info)) return PolarAngle(info.P1, info.P2);
    // Needs the Center and Sweep that MakeArcInfo fills in. The result can lie anywhere from -pi/2
    // up to 5 pi/2, so normalise it before comparing directions.
    return PolarAngle(info.Center, info.P1) + (info.Sweep > 0 ? kPi / 2 : -kPi / 2);
}

double EndTangentAngle(const TDArcInfo& info) {
    if (Geometry::ArcIsStraight(info)) return PolarAngle(info.P1, info.P2);
    return PolarAngle(info.Center, info.P2) + (info.Sweep > 0 ? kPi / 2 : -kPi / 2);
}

double ConvexityFromCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise) {
    // Also protects the frame below, whose Init raises for equal points.
    if (PointsEqual(p1, p2)) return 0;
    TCoordSys chord;
    chord.Init(p1, p2);
    return Geomet::ConvexityFromLocalCenter(chord.GlobalToLocal(center), clockwise);
}

bool ArcThrough3Points(const TDPoint& p1, const TDPoint& p2, const TDPoint& p3, TDPoint& center,
                       double& sweep) {
    TCoordSys frame;
    // With the origin in the middle of p1-p2, these two lie at (-h, 0) and (h, 0), and the centre
    // has local X = 0. p1 and p2 must differ or Init raises; ConvexityFrom3Points checks this
    // before calling.
    frame.Init(MidPoint(p1, p2), p2);
    const double h = frame.LocalX(p2);
    const TDPoint third = frame.GlobalToLocal(p3);
    const double c = third.X;
    const double b = third.Y;
    if (b == 0) return false;
    // The height y at which the centre is equally far from p2 and p3, solved from h² + y² = c² +
    // (b - y)². With h = 3 and the third point at (0, 9), y is 72 / 18 = 4 and the radius is 5. b
    // = 0 was excluded above because it would divide by zero.
    const TDPoint local{0, (c * c + b * b - h * h) / (2 * b)};
    sweep = Geomet::SweepThroughAngles(PolarAngle(local, {-h, 0}), PolarAngle(local, {h, 0}),
                                       PolarAngle(local, third));
    center = frame.LocalToGlobal(local);
    return true;
}

bool ConvexityFrom3Points(const TDPoint& p1, const TDPoint& p2, const TDPoint& p3, double& convexity) {
    convexity = 0;
    if (PointsEqual(p1, p2) || PointsEqual(p2, p3) || PointsEqual(p1, p3)) return true;
    TDPoint center;
    double sweep = 0;
    if (!ArcThrough3Points(p1, p2, p3, center, sweep)) return false;
    // The sweep only supplies the direction here; the convexity is that of the whole arc from p1
    // to p3.
    convexity = Geometry::ConvexityFromCenter(p1, center, p3, sweep < 0);
    return true;
}

TDPoint PointOnCircle(const TDCircle& circle, double angle) {
    return {circle.Center.X + circle.Radius * std::cos(angle),
            circle.Center.Y + circle.Radius * std::sin(angle)};
}

TDArc ArcOfCircle(const TDCircle& circle, double startAngle, double endAngle, bool clockwise) {
    const TDPoint p1 = PointOnCircle(circle, startAngle);
    const TDPoint p2 = PointOnCircle(circle, endAngle);
    return DArc(p1, p2, Geometry::ConvexityFromCenter(p1, circle.Center, p2, clockwise));
}

bool CirclesCoincide(const TDCircle& a, const TDCircle& b, double tol) {
    // The sum bounds how far a point of one circle can lie from the other circle, so a single
    // comparison covers both a shifted centre and a different radius.
    return Distance(a.Center, b.Center) + std::fabs(a.Radius - b.Radius) <= tol;
}

bool ArcIsFlat(const TDArcInfo& info, double tol) {
    if (Geometry::ArcIsStraight(info)) return true;
    const double chord = Distance(info.P1, info.P2);
    const double toChord = Distance(info.Center, MidPoint(info.P1, info.P2));
    // The height of the arc over its chord: past a half circle the centre
    // lies between chord and arc.
    const double height =
        std::fabs(info.Sweep) > kPi ? info.Radius + toChord : std::fabs(info.Radius - toChord);
    // The second test does not depend on tol: over a chord of 1000, a height of 0.01 still counts
    // as flat.
    return height <= tol || height <= 1e-5 * chord;
}

TDPoint ArcMidPoint(const TDArcInfo& info, double tol) {
    if (ArcIsFlat(info, tol)) return MidPoint(info.P1, info.P2);
    // Going half the signed sweep from P1 lands on the arc's own side, also for an arc of more
    // than a half circle, where a point taken from the chord's middle could fall on the wrong
    // side.
    return PointOnCircle(ArcInfoCircle(info), PolarAngle(info.Center, info.P1) + info.Sweep / 2);
}

TDArcInfo SubArcEdge(const TDPoint& a, const TDPoint& b, const TDArcInfo& info) {
    if (Geometry::ArcIsStraight(info)) return SegmentArcInfo(a, b);
    double angleA = PolarAngle(info.Center, a);
    double angleB = PolarAngle(info.Center, b);
    // Two angles more than half a turn apart are brought together by raising the smaller one: 350
    // and 10 degrees become 350 and 370, so g is 10 degrees. From a, a step of g in the direction
    // of the sweep then gives 360, which lies between them.
    if (std::fabs(angleB - angleA) > kPi) (angleA < angleB ? angleA : angleB) += k2Pi;
    const double g = std::fabs(angleB - angleA) / 2;
    // A point strictly between a and b on the arc.
    const TDPoint m = PointOnCircle(ArcInfoCircle(info), info.Sweep >= 0 ? angleA + g : angleA - g);
    double convexity = 0;
    // When a equals b, or the three points come out collinear, the convexity is 0 and the result
    // is a straight edge.
    ConvexityFrom3Points(a, m, b, convexity);
    return ArcToEdge(DArc(a, b, convexity));
}

TDRect EdgeBounds(const TDArcInfo& info) {
    TDRect r = RectFromPoints(info.P1, info.P2);
    if (Geometry::ArcIsCurved(info)) {
        // Exact values for the four axis directions. std::cos(kPi / 2) is not exactly 0 and would
        // shift the extreme points slightly.
        static constexpr double kCos[4] = {1, 0, -1, 0};
        static constexpr double kSin[4] = {0, 1, 0, -1};
        // An extreme point widens the box only if the sweep passes it: an arc from 45 to 135
        // degrees gains the top of the circle and none of the other three.
        const double start = PolarAngle(info.Center, info.P1);
        for (int k = 0; k < 4; ++k)
            if (AngleInSweep(info.Sweep, start, k * kPi / 2))
                RectAddPoint(r,
                             {info.Center.X + info.Radius * kCos[k], info.Center.Y + info.Radius * kSin[k]});
    }
    return r;
}

double EdgeLength(const TDArcInfo& info) {
    return Geometry::ArcIsCurved(info) ? std::fabs(info.Sweep) * info.Radius : Distance(info.P1, info.P2);
}

double EdgeAreaTerm(const TDArcInfo& info) {
    // The signed area between the chord and the X axis, positive when the edge runs towards +X.
    // The parts below a closed ring cancel in the sum.
    const double t = (info.P2.X - info.P1.X) * (info.P2.Y + info.P1.Y) / 2;
    if (Geometry::ArcIsStraight(info)) return t;
    const double a = info.Sweep / 2;
    // Takes off the area between chord and arc, which has the sign of the sweep. A
    // counter-clockwise half circle of radius 1 from (1, 0) to (-1, 0) has t = 0 and gives -pi/2;
    // the other half gives the same, in all -pi for the full circle.
    return t - info.Radius * info.Radius * (a - std::sin(a) * std::cos(a));
}

int32_t CompareAlongEdge(const TDPoint& a, const TDPoint& b, const TDArcInfo& info) {
    if (Geometry::ArcIsCurved(info)) {
        const double start = PolarAngle(info.Center, info.P1);
        const auto offset = [&](const TDPoint& p) {
            double o =
                info.Sweep >= 0 ? PolarAngle(info.Center, p) - start : start - PolarAngle(info.Center, p);
            // Brings the turn from P1 into one positive turn, so that an arc crossing the zero
            // direction still orders its points: from a start at 350 degrees, a point at 10
            // degrees has offset 20 and not -340.
            if (o < 0) o += k2Pi;
            return o;
        };
        return Sign(offset(a) - offset(b));
    }
    // Compares along the axis on which the edge extends farther, where rounding of the points
    // matters least and the ends of a nonzero edge differ.
    const bool alongX = std::fabs(info.P2.X - info.P1.X) > std::fabs(info.P2.Y - info.P1.Y);
    const auto along = [alongX](const TDPoint& p) { return alongX ? p.X : p.Y; };
    const int32_t s = Sign(along(a) - along(b));
    // An edge running towards lower coordinates turns the order round: from X = 10 to X = 0, a
    // point at 8 comes before one at 3.
    return along(info.P1) > along(info.P2) ? -s : s;
}

// ---- Rectangles ---------------------------------------------------------------

TDRect DRect(double x1, double y1, double x2, double y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

TDRect PointsBounds(std::span<const TDPoint> points, int32_t high) {
    // Must come before points[0] is read, which an empty span does not have.
    CheckRange(high, int64_t(points.size()));
    TDRect r = RectFromPoints(points[0], points[0]);
    for (int32_t i = 1; i <= high; ++i)
        RectAddPoint(r, points[size_t(i)]);
    return r;
}

void SetRectEmpty(TDRect& r) {
    // A single NaN would already make the rectangle empty; this is the state from which
    // RectAddPoint and RectUnion start to collect.
    r = {kNaN, kNaN, kNaN, kNaN};
}

void NormalizeRect(TDRect& r) {
    if (RectIsEmpty(r)) return;
    if (r.X1 > r.X2) std::swap(r.X1, r.X2);
    if (r.Y1 > r.Y2) std::swap(r.Y1, r.Y2);
}

void RectAddPoint(TDRect& r, const TDPoint& p) {
    // Without this case an empty rectangle would stay empty: std::min and std::max return their
    // first argument when it is NaN.
    if (RectIsEmpty(r)) {
        r = {p.X, p.Y, p.X, p.Y};
        return;
    }
    r.X1 = std::min(r.X1, p.X);
    r.Y1 = std::min(r.Y1, p.Y);
    r.X2 = std::max(r.X2, p.X);
    r.Y2 = std::max(r.Y2, p.Y);
}

void InflateRect(TDRect& r, double dX, double dY) {
    // NaN plus or minus any amount stays NaN, so an empty rectangle has to become the point at the
    // origin before it can grow.
    if (RectIsEmpty(r)) r = {0, 0, 0, 0};
    r = {r.X1 - dX, r.Y1 - dY, r.X2 + dX, r.Y2 + dY};
}

double RectWidth(const TDRect& r) {
    return RectIsEmpty(r) ? 0 : r.X2 - r.X1;
}

double RectHeight(const TDRect& r) {
    return RectIsEmpty(r) ? 0 : r.Y2 - r.Y1;
}

TDPoint RectCenter(const TDRect& r) {
    // There is no centre to give, so the answer is NaN, whereas RectWidth and RectHeight report 0
    // for the same rectangle.
    if (RectIsEmpty(r)) return {kNaN, kNaN};
    return {(r.X1 + r.X2) / 2, (r.Y1 + r.Y2) / 2};
}

// ---- Local frame ---------------------------------------------------------------

void TCoordSys::Init(const TDPoint& o, const TDPoint& p) {
    const TDPoint origin = o; // the arguments may live in this frame
    const TDPoint second = p;
    long double dx;
    long double dy;
    // DX, DY and L all take the same factor: an axis of (0.003, 0.004) is kept as about 3e5, 4e5
    // and 5e5. The ratios DX / L and DY / L, the only way the conversions use them, stay the same.
    if (Distance(origin, second) < 0.01) {
        constexpr long double kScale = 1e-8L;
        dx = second.X / kScale - origin.X / kScale;
        dy = second.Y / kScale - origin.Y / kScale;
    } else {
        dx = static_cast<long double>(second.X) - origin.X;
        dy = static_cast<long double>(second.Y) - origin.Y;
    }
    const long double l2 = dx * dx + dy * dy;
    // The negated test also catches NaN coordinates. It comes before the fields are written, so a
    // failed call leaves the frame as it was.
    if (!(l2 > 0)) throw Exception("Invalid params (TCoordSys.Init)");
    O = origin;
    P = second;
    DX = dx;
    DY = dy;
    L = std::sqrt(l2);
}

TDPoint TCoordSys::GlobalToLocal(const TDPoint& p) const {
    const long double ex = static_cast<long double>(p.X) - O.X;
    const long double ey = static_cast<long double>(p.Y) - O.Y;
    // X is the dot product with the axis and Y the cross product, both over the axis length, so Y
    // is positive to the left of the axis. With O = (0, 0) and P = (0, 2), the point (-3, 1)
    // becomes (1, 3).
    return {double((DX * ex + DY * ey) / L), double((DX * ey - DY * ex) / L)};
}

double TCoordSys::LocalX(const TDPoint& p) const {
    const long double ex = static_cast<long double>(p.X) - O.X;
    const long double ey = static_cast<long double>(p.Y) - O.Y;
    // The first half of GlobalToLocal, for callers that need only the position along the axis.
    return double((DX * ex + DY * ey) / L);
}

TDPoint TCoordSys::LocalToGlobal(const TDPoint& local) const {
    // The reverse rotation of GlobalToLocal. (DX, DY) / L is a unit vector, so lengths are kept
    // whatever scale the axis is stored in.
    const long double u = local.X;
    const long double v = local.Y;
    return {double(O.X + (DX * u - DY * v) / L), double(O.Y + (DY * u + DX * v) / L)};
}

} // namespace korvo::Geometry

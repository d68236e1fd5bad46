// Arcs given by two end points and a convexity: centre and sweep, three-point
// arcs, middle points, angular ranges, point-on-edge tests, the nearest point
// and the intersection of two edges with snapping to a shared end point.
// The thresholds and comparison orders are those the contour, net and overlay
// code is built on; keep them as they are.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo::Geomet {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double k2Pi = 2 * std::numbers::pi;
constexpr double kTiny = 1e-15;      // convexity and radius differences below this are none
constexpr double kOnEdge = 1e-9;     // tolerance of the intersection tests
constexpr double kNearStart = 1e-10; // segment parameters this near 0 or 1 are ends
// Counterpart of kNearStart at the far end, 1 - 1e-10.
constexpr double kNearEnd = 0.9999999999;
// Divides the summed extents of two edges to give their snap tolerance, which therefore grows with
// the size of the edges.
constexpr double kSnapDivisor = 1e8;

const TDPoint kZero{0, 0};

TDPoint Mid(const TDPoint& a, const TDPoint& b) {
    return {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
}

int32_t Sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Appends p to the result slots (count < 2).
void PutResult(int32_t& count, TDPoint& first, TDPoint& second, const TDPoint& p) {
    (count == 0 ? first : second) = p;
    ++count;
}

bool IsEdgeEndPoint(const TDArc& e1, const TDArc& e2, const TDPoint& p) {
    return p.IsEqual(e1.P1) || p.IsEqual(e1.P2) || p.IsEqual(e2.P1) || p.IsEqual(e2.P2);
}

// The parameter of q along s, on the X axis unless s is (nearly) vertical.
double ParamAlong(const TDArc& s, const TDPoint& q) {
    const TDPoint d = DPointSub(s.P2, s.P1);
    return std::abs(d.X) < kOnEdge ? (q.Y - s.P1.Y) / d.Y : (q.X - s.P1.X) / d.X;
}

bool InUnitRange(double t) {
    return 0 <= t && t <= 1;
}

// End points of collinear segments that lie on the other one, in the order
// s1.P1, s1.P2, s2.P1, s2.P2, at most two.
int32_t CollinearOverlap(const TDArc& s1, const TDArc& s2, TDPoint& first, TDPoint& second) {
    // With s1 from 0 to 10 and s2 from 5 to 15 on one line, s1.P2 and s2.P1 qualify. Segments that
    // meet just end to end yield the shared point twice, once from each segment.
    const struct {
        const TDPoint& point;
        const TDArc& other;
    } candidates[] = {{s1.P1, s2}, {s1.P2, s2}, {s2.P1, s1}, {s2.P2, s1}};
    int32_t count = 0;
    for (const auto& c : candidates) {
        if (count == 2) break;
        if (InUnitRange(ParamAlong(c.other, c.point))) PutResult(count, first, second, c.point);
    }
    return count;
}

} // namespace

// ---- Angles -------------------------------------------------------------------

double PolarAngle(const TDPoint& a, const TDPoint& b) {
    // atan2 answers in -pi to pi, and the added turn moves the lower half plane up, so the result
    // lies in [0, 2pi). A point straight below a gives 3pi/2; coincident points give 0.
    double angle = std::atan2(b.Y - a.Y, b.X - a.X);
    if (angle < 0) angle += k2Pi; // a tiny negative angle rounds up to 2pi
    return angle < k2Pi ? angle : 0;
}

double PolarAngleDirected(const TDPoint& a, const TDPoint& b, bool counterClockwise) {
    const double angle = PolarAngle(a, b);
    // The clockwise result lies in (0, 2pi]: a direction along the X axis gives 2pi there, not 0.
    return counterClockwise ? angle : k2Pi - angle;
}

// The result lies in the closed range 0 to 2pi, as exactly 2pi is left alone;
// NormalizeAngleHalfOpen folds that value to 0. Infinity and NaN come back unchanged.
double NormalizeAngle(double a) {
    if (!std::isfinite(a)) return a;
    // Far out, single steps of 2pi no longer change the value.
    if (std::abs(a) > 1e6) a = std::fmod(a, k2Pi);
    while (a > k2Pi)
        a -= k2Pi;
    // fmod keeps the sign of its argument, so a large negative angle still needs this step.
    while (a < 0)
        a += k2Pi;
    return a;
}

double NormalizeAngleHalfOpen(double a) {
    a = std::fmod(a, k2Pi);
    if (a < 0) a += k2Pi;
    // A tiny negative angle plus 2pi rounds to 2pi itself, which would fall outside the half-open
    // range.
    return a >= k2Pi ? 0 : a;
}

// Both ends belong to the sweep. The angle is also tried one turn up and down because start +
// sweep may leave the range 0 to 2pi: in degrees, start 350 and sweep 20 cover 350 to 370, and
// angle 5 is found as 365. One turn is enough while start and angle are normalized and the sweep
// is at most a full turn.
bool AngleInSweep(double sweep, double start, double angle) {
    const double end = start + sweep;
    const double lo = sweep > 0 ? start : end;
    const double hi = sweep > 0 ? end : start;
    for (const double a : {angle, angle + k2Pi, angle - k2Pi})
        if (lo <= a && a <= hi) return true;
    return false;
}

// ---- Centres, convexities and middle points -------------------------------

bool CalcArcCenter(const TDPoint& p1, const TDPoint& p2, double convexity, TDPoint& center, double& sweep) {
    const double c = convexity;
    if (std::abs(c) <= kStraightConvexity || p1.IsEqual(p2)) return false;
    TCoordSys chord;
    chord.InitPoints(p1, p2);
    const double h = static_cast<double>(chord.Length / 2);
    double y;
    if (std::abs(c) <= 0.01) {
        // Nearly straight arcs take the offset from the half angle.
        const double phi = 2 * std::atan(-c);
        // This is the same offset as in the other branch: tan(phi -+ pi/2) is -cot(phi), which for
        // phi = -2 * atan(c) equals (1 - c * c) / (2 * c). The sign of phi picks the shift that
        // keeps the argument within a quarter turn of 0.
        y = phi > 0 ? h * std::tan(phi - kPi / 2) : h * std::tan(phi + kPi / 2);
    } else {
        y = h * (1 - c * c) / (2 * c);
    }
    const TDPoint centre = chord.LocalXYToGlobal(h, y);
    // A convexity so large that the centre overflows is a straight edge too,
    // as are ends so near that, seen from the centre, they lie at one angle.
    if (!std::isfinite(centre.X) || !std::isfinite(centre.Y) || (centre.X == p1.X && centre.Y == p1.Y))
        return false;
    TCoordSys radial;
    radial.InitPoints(centre, p1);
    // In a frame whose X axis points from the centre to p1, the polar angle of p2 is the
    // counter-clockwise sweep itself.
    const double s = PolarAngle(kZero, radial.GlobalToLocal(p2));
    if (!(s > 0)) return false;
    center = centre;
    // A clockwise arc covers the rest of the circle in the negative direction, so the sweep
    // carries the sign of the convexity.
    sweep = c > 0 ? s : s - k2Pi;
    return true;
}

// The arc runs from a through b to c, so b, not c, is the point in between. The results are
// written just before the successful return.
bool ArcCenterBy3Points(const TDPoint& a, const TDPoint& b, const TDPoint& c, TDPoint& center,
                        double& sweep) {
    // Points too near to tell a direction between them, or a centre that
    // overflows, make no circle.
    const TDPoint middle = Mid(a, b);
    if (middle.X == b.X && middle.Y == b.Y) return false;
    TCoordSys frame;
    frame.InitPoints(middle, b);
    const double h = frame.LocalX(b);
    const TDPoint lc = frame.GlobalToLocal(c);
    // c lies on the line through a and b, so no finite circle passes through all three.
    if (lc.Y == 0) return false;
    // The centre lies on the perpendicular bisector of a and b, the local Y axis. Equal distances
    // to b and c give its height: with h = 1 and c at local (0, 2) it is (4 - 1) / 4 = 0.75.
    const TDPoint centre = frame.LocalXYToGlobal(0, (lc.X * lc.X + lc.Y * lc.Y - h * h) / (2 * lc.Y));
    if (!std::isfinite(centre.X) || !std::isfinite(centre.Y)) return false;
    center = centre;
    sweep = SweepThroughAngles(PolarAngle(centre, a), PolarAngle(centre, b), PolarAngle(centre, c));
    return true;
}

// Expects angles in [0, 2pi). The end is first lifted above the start, then the middle is looked
// for in between, also one turn higher. In degrees, 350, 0, 10 gives +20, while 10, 0, 350 finds
// no middle on the way up and gives -20.
double SweepThroughAngles(double start, double middle, double end) {
    if (start > end) end += k2Pi;
    const auto between = [&](double angle) { return start < angle && angle < end; };
    const bool counterClockwise = between(middle) || between(middle + k2Pi);
    return counterClockwise ? end - start : end - k2Pi - start;
}

double ConvexityFromCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise) {
    TCoordSys chord;
    chord.InitPoints(p1, p2);
    return ConvexityFromLocalCenter(chord.GlobalToLocal(center), clockwise);
}

double ConvexityFromLocalCenter(const TDPoint& localCenter, bool clockwise) {
    const TDPoint& lc = localCenter;
    double t;
    if (lc.Y != 0) {
        // For a centre above the middle of the chord, local X is half the chord and local Y the
        // height, so the arc tangent is half the sweep of the smaller arc.
        t = std::atan(lc.X / lc.Y);
        // A centre left of the chord belongs to a counter-clockwise arc below a half circle or a
        // clockwise one above it, and the other way round on the right. In the larger case the
        // half sweep moves by pi to the opposite sign. Local centre (1, 0.75) gives 0.5
        // counter-clockwise and -2 clockwise.
        if (clockwise == (lc.Y > 0)) t = t > 0 ? t - kPi : t + kPi;
    } else {
        // The centre lies on the chord itself, so the arc is a half circle and the convexity comes
        // out as 1 or -1.
        t = clockwise ? -kPi / 2 : kPi / 2;
    }
    if (std::cos(t / 2) == 0) return 0;
    return std::tan(t / 2);
}

// The arc runs from a through b to c. Coinciding points count as a straight edge and succeed with
// 0, whereas three distinct collinear points fail and leave convexity alone.
bool ConvexityBy3Points(const TDPoint& a, const TDPoint& b, const TDPoint& c, double& convexity) {
    if (a.IsEqual(b) || b.IsEqual(c) || a.IsEqual(c)) {
        convexity = 0;
        return true;
    }
    TDPoint centre;
    double sweep = 0;
    if (!ArcCenterBy3Points(a, b, c, centre, sweep)) return false;
    convexity = ConvexityFromCenter(a, centre, c, sweep < 0);
    return true;
}

// Fails just when a curved convexity has no centre, for instance when both end points coincide; m
// is then untouched.
bool ArcMidPoint(const TDPoint& p1, const TDPoint& p2, double convexity, TDPoint& m) {
    if (std::abs(convexity) <= kStraightConvexity) {
        m = Mid(p1, p2);
        return true;
    }
    TDPoint centre;
    double sweep = 0;
    if (!CalcArcCenter(p1, p2, convexity, centre, sweep)) return false;
    m = ArcMidPointByCenter(p1, centre, p2, sweep < 0);
    return true;
}

TDPoint ArcMidPointByCenter(const TDPoint& p1, const TDPoint& center, const TDPoint& p2, bool clockwise) {
    TCoordSys radial;
    radial.InitPoints(center, p1);
    const double alpha = PolarAngle(kZero, radial.GlobalToLocal(p2));
    // Alpha is measured counter-clockwise, so half of it is the middle of that arc, and the
    // clockwise arc has its middle diametrically opposite. For a quarter turn these are 45 and 225
    // degrees.
    const double direction = clockwise ? alpha / 2 + kPi : alpha / 2;
    // Averaging the two distances spreads a small mismatch of the centre over both ends.
    const double r = (p1.DistanceTo(center) + p2.DistanceTo(center)) / 2;
    return radial.LocalXYToGlobal(r * std::cos(direction), r * std::sin(direction));
}

// Finds the middle of the arc that leaves p1 in the given direction and ends at p2. In a frame
// with X along that direction the centre lies on the Y axis. For p2 at local (1, 1), k = 1 and g =
// pi/2, so the middle is at about (0.707, 0.293).
TDPoint TangentArcMidPoint(const TDPoint& p1, const TDPoint& p2, double direction) {
    TCoordSys frame;
    frame.InitAngle(p1, direction);
    const TDPoint l = frame.GlobalToLocal(p2);
    // p2 lies on the tangent itself, where the radius would grow without bound, so the chord
    // stands in for the arc.
    if (std::abs(l.Y) < 1e-12) return Mid(p1, p2);
    const double k = (l.X * l.X + l.Y * l.Y) / (2 * l.Y); // signed local Y of the centre
    const double a = PolarAngle({0, k}, l);
    // Seen from the centre, p1 lies at -pi/2 for a left turn and at pi/2 for a right turn; g is
    // the angle swept from there to p2 in the direction of the turn.
    double g = k > 0 ? a + kPi / 2 : kPi / 2 - a;
    if (g < 0)
        g += k2Pi;
    else if (g >= k2Pi)
        g -= k2Pi;
    return frame.LocalXYToGlobal(std::abs(k) * std::sin(g / 2), k * (1 - std::cos(g / 2)));
}

// An edge equals its reverse: swapped end points match when the convexity has the opposite sign.
// The negated comparison also makes a NaN convexity unequal to everything.
bool ArcsEqual(const TDArc& a, const TDArc& b) {
    if (!(std::abs(std::abs(a.Convexity) - std::abs(b.Convexity)) < kTiny)) return false;
    const int32_t sa = Sign(a.Convexity);
    const int32_t sb = Sign(b.Convexity);
    if (a.P1.IsEqual(b.P1)) return sa == sb && a.P2.IsEqual(b.P2);
    return a.P1.IsEqual(b.P2) && sa == -sb && a.P2.IsEqual(b.P1);
}

// ---- Points on edges ----------------------------------------------------------

bool PointOnSegment(const TDArc& arc, const TDPoint& p, double tol) {
    const TDPoint d = DPointSub(arc.P1, arc.P2);
    if (d.X == 0 && d.Y == 0) return false; // no parameter along a single point
    // The parameter runs from P2 (0) to P1 (1) along the longer axis, which keeps the divisor as
    // large as possible. The tolerance applies along the other axis, not at right angles to the
    // segment, and does not extend the ends.
    if (std::abs(d.X) > std::abs(d.Y)) {
        const double t = (p.X - arc.P2.X) / d.X;
        return 0 <= t && t <= 1 && std::abs(t * d.Y - (p.Y - arc.P2.Y)) <= tol;
    }
    const double t = (p.Y - arc.P2.Y) / d.Y;
    return 0 <= t && t <= 1 && std::abs(t * d.X - (p.X - arc.P2.X)) <= tol;
}

// The arc must have a centre, so degenerate and straight edges have to be sorted out first, as
// PointOnArcSegment does. The tolerance applies to the distance from the circle; the ends of the
// sweep get none.
bool PointOnArc(const TDArc& arc, const TDPoint& p, double tol) {
    TDPoint centre;
    double sweep = 0;
    if (!CalcArcCenter(arc.P1, arc.P2, arc.Convexity, centre, sweep))
        AssertFailed(Format("Invalid params, can't calculate arccenter. Convexity: %f", {arc.Convexity}),
                     __FILE__, __LINE__);
    return PointInArcSweep(centre, arc.P1, p, sweep) &&
           std::abs(p.DistanceTo(centre) - arc.P1.DistanceTo(centre)) <= tol;
}

bool PointInArcSweep(const TDPoint& center, const TDPoint& start, const TDPoint& p, double sweep) {
    if (sweep == 0) throw Exception("arc: delta = 0");
    const double s = PolarAngle(center, start);
    const double d = PolarAngle(center, p);
    double lo = std::min(s, s + sweep);
    double hi = std::max(s, s + sweep);
    // One turn is enough to make lo non-negative, since the start angle is at least 0 and a sweep
    // is at most one turn.
    if (lo < 0) {
        lo += k2Pi;
        hi += k2Pi;
    }
    if (hi < k2Pi) return lo <= d && d <= hi;
    // The range passes the zero direction, so it is tested in two pieces. In degrees, start 10
    // with sweep -20 becomes 350 to 370: 355 passes the first test and 5 passes the second as 365.
    return d >= lo || d + k2Pi <= hi;
}

// A degenerate edge is compared by IsEqual and ignores tol.
bool PointOnArcSegment(const TDArc& arc, const TDPoint& p, double tol) {
    if (ArcIsDegenerate(arc)) return p.IsEqual(arc.P1);
    if (ArcIsStraight(arc)) return PointOnSegment(arc, p, tol);
    return PointOnArc(arc, p, tol);
}

TDPoint NearestPointOnArc(const TDArc& arc, const TDPoint& p) {
    if (ArcIsDegenerate(arc)) return arc.P1;
    if (ArcIsCurved(arc)) {
        TDPoint centre;
        double sweep = 0;
        CalcArcCenter(arc.P1, arc.P2, arc.Convexity, centre, sweep);
        const double r = arc.P1.DistanceTo(centre);
        const double angle = PolarAngle(centre, p);
        // Within the sweep, the nearest point lies on the ray from the centre through p. Outside
        // it one of the ends is nearest, and a tie goes to P1.
        if (AngleInSweep(sweep, PolarAngle(centre, arc.P1), angle))
            return {centre.X + r * std::cos(angle), centre.Y + r * std::sin(angle)};
        return arc.P2.DistanceTo(p) < arc.P1.DistanceTo(p) ? arc.P2 : arc.P1;
    }
    TCoordSys chord;
    chord.InitPoints(arc.P1, arc.P2);
    // The projection on the chord is clipped to its ends, so a point beyond either end yields that
    // end exactly.
    const double x = chord.LocalX(p);
    if (x < 0) return arc.P1;
    if (x > chord.Length) return arc.P2;
    return chord.LocalXYToGlobal(x, 0);
}

// ---- Intersections ------------------------------------------------------------

int32_t IntersectStraightSegments(const TDArc& s1, const TDArc& s2, TDPoint& first, TDPoint& second,
                                  bool& touch) {
    touch = false;
    const bool degenerate1 = ArcIsDegenerate(s1);
    const bool degenerate2 = ArcIsDegenerate(s2);
    if (degenerate1 && degenerate2) {
        if (!s1.P1.IsEqual(s2.P1)) return 0;
        first = s1.P1;
        touch = true;
        return 1;
    }
    if (degenerate1 || degenerate2) {
        const TDPoint& point = degenerate1 ? s1.P1 : s2.P1;
        if (!PointOnSegment(degenerate1 ? s2 : s1, point, kOnEdge)) return 0;
        first = point;
        touch = true;
        return 1;
    }

    const TDPoint d1 = DPointSub(s1.P2, s1.P1);
    const TDPoint d2 = DPointSub(s2.P2, s2.P1);
    const bool vertical1 = std::abs(d1.X) < kOnEdge;
    bool collinear = false;
    double t2 = 0;
    // Two vertical segments would make both formulas below divide by nearly 0, so they are
    // compared by X alone.
    if (vertical1 && std::abs(d2.X) < kOnEdge) {
        if (!(std::abs(s1.P1.X - s2.P1.X) < kOnEdge)) return 0;
        collinear = true;
    } else if (vertical1) {
        t2 = (s1.P1.X - s2.P1.X) / d2.X;
    } else {
        const double den = d2.Y - d1.Y * d2.X / d1.X;
        // The height of the line of s1 above s2.P1; den is how fast s2 closes that gap. For s1
        // from (0, 0) to (10, 0) and s2 from (5, -5) to (5, 5), num = 5 and den = 10 give t2 =
        // 0.5.
        const double num = (s1.P1.Y - s2.P1.Y) + d1.Y * (s2.P1.X - s1.P1.X) / d1.X;
        if (std::abs(den) < kOnEdge) {
            // Parallel lines with a gap between them do not meet; without a gap they are one line
            // and the overlap decides.
            if (!(std::abs(num) < kOnEdge)) return 0;
            collinear = true;
        } else {
            t2 = num / den;
        }
    }
    if (collinear) {
        touch = true;
        return CollinearOverlap(s1, s2, first, second);
    }

    // Dividing by the component of d1 that is known not to be small gives t1 from the matching
    // coordinate.
    const double t1 =
        vertical1 ? ((s2.P1.Y - s1.P1.Y) + t2 * d2.Y) / d1.Y : ((s2.P1.X - s1.P1.X) + t2 * d2.X) / d1.X;
    if (!InUnitRange(t1) || !InUnitRange(t2)) return 0;
    touch = true;
    // A hit this near an end is replaced by the stored end point, so that later equality tests
    // against it hold. The ends of s2 take precedence over those of s1.
    if (std::abs(t2) < kNearStart)
        first = s2.P1;
    else if (t2 > kNearEnd)
        first = s2.P2;
    else if (std::abs(t1) < kNearStart)
        first = s1.P1;
    else if (t1 > kNearEnd)
        first = s1.P2;
    else {
        first = DPointAdd(s1.P1, DPointScale(d1, t1));
        touch = false;
    }
    return 1;
}

// Works in a frame with its origin at segment.P1 and X toward segment.P2, where the segment lies
// on the X axis and the centre's distance from the line is |lc.Y|. Hits come out in order along
// the segment, before any snapping.
int32_t IntersectSegmentArc(const TDArc& segment, const TDArc& arc, TDPoint& first, TDPoint& second) {
    const bool segmentDegenerate = ArcIsDegenerate(segment);
    const bool arcDegenerate = ArcIsDegenerate(arc);
    if (segmentDegenerate || arcDegenerate) {
        bool hit;
        if (segmentDegenerate && arcDegenerate)
            hit = segment.P1.IsEqual(arc.P1);
        else if (segmentDegenerate)
            hit = PointOnArc(arc, segment.P1, kOnEdge);
        else
            hit = PointOnSegment(segment, arc.P1, kOnEdge);
        if (!hit) return 0;
        first = segmentDegenerate ? segment.P1 : arc.P1;
        return 1;
    }

    TDPoint centre;
    double sweep = 0;
    if (!CalcArcCenter(arc.P1, arc.P2, arc.Convexity, centre, sweep)) return 0;
    const double r = arc.P1.DistanceTo(centre);
    TCoordSys line;
    line.InitPoints(segment.P1, segment.P2);
    const double length = line.LocalX(segment.P2);
    const TDPoint lc = line.GlobalToLocal(centre);
    const TDPoint start = line.GlobalToLocal(arc.P1);
    const double e = std::abs(lc.Y);

    double candidates[2];
    int32_t candidateCount = 0;
    // Near tangency is taken as a single hit, which avoids two almost equal points and a root of a
    // slightly negative number.
    if (std::abs(r - e) < kOnEdge) {
        candidates[candidateCount++] = lc.X; // the line touches the circle
    } else if (r >= e) {
        // Half the chord that the line cuts from the circle: r = 5 and e = 3 give 4 on either side
        // of lc.X.
        const double w = std::sqrt(r * r - e * e);
        candidates[candidateCount++] = lc.X - w;
        candidates[candidateCount++] = lc.X + w;
    }

    int32_t count = 0;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const TDPoint local{candidates[i], 0};
        // The segment is widened by the tolerance at both ends, while the sweep is tested exactly.
        // The frame turns but does not mirror, so the sweep keeps its sign in local coordinates.
        if (-kOnEdge <= local.X && local.X <= length + kOnEdge && PointInArcSweep(lc, start, local, sweep))
            PutResult(count, first, second, line.LocalToGlobal(local));
    }
    // Runs even when no candidate passed, because a shared end point that rounding pushed outside
    // the sweep still has to be reported.
    SnapToSharedEndPoint(segment, arc, count, first, second);
    CheckResultPoints(count, first, second);
    return count;
}

int32_t IntersectArcs(const TDArc& arc1, const TDArc& arc2, TDPoint& first, TDPoint& second) {
    const bool degenerate1 = ArcIsDegenerate(arc1);
    const bool degenerate2 = ArcIsDegenerate(arc2);
    if (degenerate1 || degenerate2) {
        bool hit;
        if (degenerate1 && degenerate2)
            hit = arc1.P1.IsEqual(arc2.P1);
        else if (degenerate1)
            hit = PointOnArc(arc2, arc1.P1, 0);
        else
            hit = PointOnArc(arc1, arc2.P1, 0);
        if (!hit) return 0;
        first = degenerate1 ? arc1.P1 : arc2.P1;
        return 1;
    }

    TDPoint c1, c2;
    double sweep1 = 0, sweep2 = 0;
    if (!CalcArcCenter(arc1.P1, arc1.P2, arc1.Convexity, c1, sweep1) ||
        !CalcArcCenter(arc2.P1, arc2.P2, arc2.Convexity, c2, sweep2))
        return 0;
    const double r1 = arc1.P1.DistanceTo(c1);
    const double r2 = arc2.P1.DistanceTo(c2);
    const double d = c1.DistanceTo(c2);
    // Concentric circles must be settled before the division by d below. The answer -1 says that
    // both arcs lie on one circle, whether or not their sweeps overlap.
    if (c1.IsEqual(c2)) return std::abs(r1 - r2) < kTiny ? -1 : 0;

    TDPoint candidates[2];
    int32_t candidateCount = 0;
    // The first test is contact from outside, the other two are one circle touching the other from
    // within.
    if (std::abs(d - (r1 + r2)) < kOnEdge || std::abs(r1 - (d + r2)) < kOnEdge ||
        std::abs(r2 - (d + r1)) < kOnEdge) {
        // Touching circles: the point on the larger one toward the other centre.
        const bool larger1 = r1 >= r2;
        const TDPoint& cb = larger1 ? c1 : c2;
        const TDPoint& co = larger1 ? c2 : c1;
        const double rb = larger1 ? r1 : r2;
        candidates[candidateCount++] = DPointAdd(cb, DPointScale(DPointNormalize(DPointSub(co, cb)), rb));
    } else if (d <= r1 + r2 && r1 <= d + r2 && r2 <= d + r1) {
        TCoordSys axis;
        axis.InitPoints(c1, c2);
        // Distance from c1 along the line of centres to the common chord. Radii of 5 at distance 6
        // give x = 3 and y = 4.
        const double x = (d * d + r1 * r1 - r2 * r2) / (2 * d);
        // Close to tangency, rounding can turn the difference slightly negative; abs keeps the
        // root real.
        const double y = std::sqrt(std::abs(r1 * r1 - x * x));
        candidates[candidateCount++] = axis.LocalXYToGlobal(x, y);
        candidates[candidateCount++] = axis.LocalXYToGlobal(x, -y);
    }

    int32_t count = 0;
    // The candidates lie on both full circles, so each must also fall within both sweeps.
    for (int32_t i = 0; i < candidateCount; ++i)
        if (PointInArcSweep(c1, arc1.P1, candidates[i], sweep1) &&
            PointInArcSweep(c2, arc2.P1, candidates[i], sweep2))
            PutResult(count, first, second, candidates[i]);
    SnapToSharedEndPoint(arc1, arc2, count, first, second);
    CheckResultPoints(count, first, second);
    return count;
}

int32_t IntersectArcSegments(const TDArc& e1, const TDArc& e2, TDPoint& first, TDPoint& second, bool& touch) {
    const bool straight1 = ArcIsStraight(e1);
    const bool straight2 = ArcIsStraight(e2);
    if (straight1 && straight2) return IntersectStraightSegments(e1, e2, first, second, touch);
    // Only the straight pair reports touch; with a curved edge involved it stays false, even for a
    // hit at an end point.
    touch = false;
    if (!straight1 && !straight2) return IntersectArcs(e1, e2, first, second);
    // The straight edge has to come first, so the arguments are swapped when it is e2, and the
    // order of the hits follows the straight edge either way.
    return straight1 ? IntersectSegmentArc(e1, e2, first, second)
                     : IntersectSegmentArc(e2, e1, first, second);
}

// Leaves the hits that are not end points of either edge. The -1 for arcs on one circle passes
// through unchanged.
int32_t IntersectArcSegmentsInner(const TDArc& e1, const TDArc& e2, TDPoint& first, TDPoint& second) {
    bool touch = false;
    int32_t count = IntersectArcSegments(e1, e2, first, second, touch);
    // Two straight edges that report two points are collinear, so there is no inner crossing.
    if (touch && count == 2) return 0;
    // The second point is tested before the first, so when the first is dropped afterwards, a
    // surviving second can move into its place.
    if (count > 1 && IsEdgeEndPoint(e1, e2, second)) --count;
    if (count > 0 && IsEdgeEndPoint(e1, e2, first)) {
        first = second;
        --count;
    }
    return count;
}

// Intersects full circles: 0 when they are apart or one lies inside the other, -1 when they
// coincide. For c1 to c2 = 5, r1 = 3 and r2 = 4, x = 1.8 and r = 2.4. A single touching point
// fills first and leaves second untouched.
int32_t CircleIntersection(const TDPoint& c1, const TDPoint& c2, double r1, double r2, TDPoint& first,
                           TDPoint& second) {
    constexpr double kPoint = 5e-16;
    const double d = c1.DistanceTo(c2);
    if (r1 + r2 >= d && d >= std::abs(r2 - r1) && d > 0) {
        TCoordSys axis;
        axis.InitPoints(c1, c2);
        const double x = (d * d + r1 * r1 - r2 * r2) / (2 * d);
        // Rounding can make r1^2 - x^2 slightly negative for touching circles.
        const double r = std::sqrt(std::max(r1 * r1 - x * x, 0.0));
        if (r < kTiny) {
            first = axis.LocalXYToGlobal(x, 0);
            return 1;
        }
        first = axis.LocalXYToGlobal(x, r);
        second = axis.LocalXYToGlobal(x, -r);
        return 2;
    }
    if (d < kPoint) return std::abs(r1 - r2) < kPoint ? -1 : 0;
    return 0;
}

// ---- Shared end points --------------------------------------------------------

double EndPointSnapTolerance(const TDArc& e1, const TDArc& e2) {
    // The extents come from the end points alone, so the bulge of an arc does not count. Extents
    // of 60 and 40 give a tolerance of 1e-6.
    const auto extent = [](const TDArc& e) { return std::abs(e.P2.X - e.P1.X) + std::abs(e.P2.Y - e.P1.Y); };
    return (extent(e1) + extent(e2)) / kSnapDivisor;
}

// Makes sure an end point common to both edges appears exactly among the results, despite
// rounding. A hit within the tolerance is replaced by it; otherwise it is added while a slot is
// free, or it replaces the nearer of two hits.
void SnapToSharedEndPoint(const TDArc& e1, const TDArc& e2, int32_t& count, TDPoint& first, TDPoint& second) {
    if (count < 0) return;
    const auto shared = [&](const TDPoint& p) { return p.IsEqual(e2.P1) || p.IsEqual(e2.P2); };
    TDPoint end;
    // When both ends are shared, as with two arcs closing a circle, e1.P1 is the one handled.
    if (shared(e1.P1))
        end = e1.P1;
    else if (shared(e1.P2))
        end = e1.P2;
    else
        return;
    const double tol = EndPointSnapTolerance(e1, e2);
    if (count >= 1 && first.IsNear(end, tol))
        first = end;
    else if (count >= 2 && second.IsNear(end, tol))
        second = end;
    else if (count < 2)
        PutResult(count, first, second, end);
    else if (first.DistanceTo(end) < second.DistanceTo(end))
        first = end;
    else
        second = end;
}

// Snapping may place the shared end point beside an equal hit; such a pair is reported as one.
void CheckResultPoints(int32_t& count, const TDPoint& first, const TDPoint& second) {
    if (count == 2 && first.IsEqual(second)) count = 1;
}

} // namespace korvo::Geomet

/*
 * Checks the arc side of the geometry library: angle normalising, arc centres and convexities,
 * point-on-edge tests, and the intersection routines with their end point snapping. An edge is a
 * TDArc of two points and a convexity, which is the tangent of a quarter of the sweep: 0 is a
 * straight edge, positive runs counter-clockwise and negative clockwise. Most tests loop over a
 * table of inputs and expected results; the round trip test instead feeds the output of one
 * function into the next. Results go to reference parameters, so tests often preset these with odd
 * values to see whether a call wrote them. Near stands in where rounding is allowed, while
 * EXPECT_EQ demands the exact value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "support/MessageOf.h"
#include "geometry/Geomet.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::Geomet {
namespace {

using test::MessageOf;
using test::Near;
using testing::HasSubstr;

constexpr double kPi = std::numbers::pi;
// Height of the unit circle at x = 0.5, where two unit circles with centres 1 apart cross.
const double kRoot3Half = std::sqrt(3.0) / 2;
// Half the chord that the line y = 0.5 cuts from the unit circle: sqrt(1 - 0.25).
const double kRoot075 = std::sqrt(0.75);

// The upper half of the unit circle, counter-clockwise from (1, 0).
const TDArc kUpper = DArc({1, 0}, {-1, 0}, 1);

// Keeps the sign, so a negative argument stays a clockwise sweep in the AngleInSweep table.
double Degrees(double d) {
    return d * kPi / 180;
}

// ---- Angles -------------------------------------------------------------------

TEST(GeometArcs, Angles) {
    EXPECT_EQ(PolarAngle({1, 1}, {5, 1}), 0);
    // Straight down is 3pi/2 and not -pi/2: polar angles start at 0 and are never negative here.
    EXPECT_EQ(PolarAngle({1, 1}, {1, -3}), 3 * kPi / 2);
    EXPECT_EQ(PolarAngle({0, 0}, {-1, 0}), kPi);
    // The flag picks the turning direction: true measures counter-clockwise, false clockwise, so
    // the same upward direction gives pi/2 or 2pi - pi/2 = 3pi/2.
    EXPECT_EQ(PolarAngleDirected({0, 0}, {0, 1}, true), kPi / 2);
    EXPECT_EQ(PolarAngleDirected({0, 0}, {0, 1}, false), 3 * kPi / 2);

    // This form has a closed range: 2pi stays 2pi, while the half-open form below folds it to 0.
    EXPECT_EQ(NormalizeAngle(2 * kPi), 2 * kPi);
    EXPECT_DOUBLE_EQ(NormalizeAngle(-kPi / 2), 3 * kPi / 2);
    EXPECT_NEAR(NormalizeAngle(5 * kPi), kPi, 1e-14);
    // At this size neighbouring doubles lie far more than 2pi apart, so the reduced angle carries
    // no meaning; just its range is checked.
    const double far = NormalizeAngle(1e300);
    EXPECT_TRUE(far >= 0 && far <= 2 * kPi) << far;
    // Infinity has no remainder and must come back as it is.
    EXPECT_EQ(NormalizeAngle(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());

    // The half-open form never gives 2pi, not even for a hair below 0.
    EXPECT_EQ(NormalizeAngleHalfOpen(2 * kPi), 0);
    // -1e-17 + 2pi rounds to 2pi itself, because doubles near 6.28 are about 9e-16 apart. Adding a
    // turn is therefore not enough, and the result has to be folded once more.
    EXPECT_EQ(NormalizeAngleHalfOpen(-1e-17), 0);
    EXPECT_EQ(NormalizeAngleHalfOpen(-2 * kPi), 0);
    EXPECT_DOUBLE_EQ(NormalizeAngleHalfOpen(-kPi / 2), 3 * kPi / 2);
    EXPECT_NEAR(NormalizeAngleHalfOpen(5 * kPi), kPi, 1e-14);
    EXPECT_EQ(NormalizeAngleHalfOpen(kPi), kPi);
    // A direction a hair below the x axis is 0, not 2pi.
    EXPECT_EQ(PolarAngle({0, 0}, {1, -1e-17}), 0);
    const double farHalfOpen = NormalizeAngleHalfOpen(-1e300);
    EXPECT_TRUE(farHalfOpen >= 0 && farHalfOpen < 2 * kPi) << farHalfOpen;

    // The sweep is signed and may pass 0. From 350 degrees a sweep of 20 ends at 370, so 5 (as
    // 365) is inside and 20 (as 380) is not. From 10 degrees a sweep of -20 ends at -10, so 355 is
    // inside and 15 is not.
    const struct {
        double sweep, start, angle;
        bool in;
    } cases[] = {
        {Degrees(20), Degrees(350), Degrees(5), true}, // across 0
        {Degrees(20), Degrees(350), Degrees(20), false},
        {Degrees(-20), Degrees(10), Degrees(355), true},
        {Degrees(-20), Degrees(10), Degrees(15), false},
        {Degrees(90), Degrees(0), Degrees(0), true}, // both ends included
        {Degrees(90), Degrees(0), Degrees(90), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AngleInSweep(c.sweep, c.start, c.angle), c.in)
            << c.sweep << " " << c.start << " " << c.angle;
}

// ---- Centres, convexities, middle points ----------------------------------

TEST(GeometArcs, CalcArcCenter) {
    TDPoint centre{7, 7};
    double sweep = 7;
    // Convexity 1 gives a sweep of 4 * atan(1) = pi, a half circle, so the centre is the middle of
    // the chord. Both results are compared exactly.
    ASSERT_TRUE(CalcArcCenter({0, 0}, {2, 0}, 1, centre, sweep));
    EXPECT_EQ(centre, DPoint(1, 0));
    EXPECT_EQ(sweep, kPi);
    // The opposite sign keeps the centre of a half circle and turns the sweep negative.
    ASSERT_TRUE(CalcArcCenter({0, 0}, {2, 0}, -1, centre, sweep));
    EXPECT_EQ(centre, DPoint(1, 0));
    EXPECT_EQ(sweep, -kPi);

    // Nearly straight: far to the left of the chord.
    ASSERT_TRUE(CalcArcCenter({0, 0}, {2, 0}, 0.005, centre, sweep));
    // With a half chord of 1 the centre lies (1 - c^2) / (2c) from the chord, here 0.999975 / 0.01
    // = 99.9975. A negative convexity puts it on the other side.
    EXPECT_TRUE(Near(centre, {1, (1 - 0.005 * 0.005) / 0.01}, 1e-9));
    EXPECT_NEAR(sweep, 4 * std::atan(0.005), 1e-14);
    ASSERT_TRUE(CalcArcCenter({0, 0}, {2, 0}, -0.005, centre, sweep));
    EXPECT_TRUE(Near(centre, {1, -(1 - 0.005 * 0.005) / 0.01}, 1e-9));
    EXPECT_NEAR(sweep, -4 * std::atan(0.005), 1e-14);

    // Both outputs are reset to known values, because a failing call must leave them untouched.
    centre = {7, 7};
    sweep = 7;
    // A convexity of 1e-15 would put the centre about 5e14 away, so the edge counts as straight
    // and has no centre. Neither has an edge whose two ends coincide, whatever its convexity.
    EXPECT_FALSE(CalcArcCenter({0, 0}, {2, 0}, 1e-15, centre, sweep));
    EXPECT_FALSE(CalcArcCenter({0, 0}, {0, 0}, 1, centre, sweep));
    EXPECT_EQ(centre, DPoint(7, 7));
    EXPECT_EQ(sweep, 7);
}

// Centre, middle point and three-point arc agree with each other for arcs of
// every kind.
TEST(GeometArcs, ArcRoundTrips) {
    // The chord is 5 long (3 across, 4 up), and slanted so that a mix-up of X and Y would show.
    const TDPoint p1{1, 2}, p2{4, 6};
    // Covers both directions, arcs shorter than a half circle (below 1 in size), exact half
    // circles and longer ones, plus values close to straight.
    for (const double c : {-5.0, -1.0, -0.3, -0.01, -0.005, 1e-6, 0.005, 0.0101, 0.5, 1.0, 2.0, 5.0}) {
        SCOPED_TRACE(c);
        TDPoint centre;
        double sweep = 0;
        ASSERT_TRUE(CalcArcCenter(p1, p2, c, centre, sweep));
        EXPECT_NEAR(sweep, 4 * std::atan(c), 1e-12);
        const double r = p1.DistanceTo(centre);
        // The tolerance scales with the radius, L * (1 + c^2) / (4|c|). For a chord of 5 that is
        // 2.5 at c = 1 but 1.25 million at c = 1e-6, where a fixed 1e-9 would be too strict.
        EXPECT_NEAR(p2.DistanceTo(centre), r, 1e-9 * r);
        // The centre alone fits two arcs, so the direction is passed as well: a negative sweep
        // means clockwise. The tolerance grows with the convexity once that exceeds 1.
        EXPECT_NEAR(ConvexityFromCenter(p1, centre, p2, sweep < 0), c, 1e-9 * std::max(1.0, std::abs(c)));

        TDPoint m;
        // The middle point serves twice: it must lie on the circle just found, and it is the
        // second of the three points from which centre and convexity are rebuilt below.
        ASSERT_TRUE(ArcMidPoint(p1, p2, c, m));
        EXPECT_NEAR(m.DistanceTo(centre), r, 1e-9 * r);
        // The middle point lies |c| times the half chord off the chord: at c = 1e-6 just 2.5e-6.
        // The jump comes after the checks on centre and middle point, so these still cover the
        // flat arc.
        if (std::abs(c) < 1e-3) continue; // three points too close to a line
        TDPoint centre3;
        double sweep3 = 0;
        ASSERT_TRUE(ArcCenterBy3Points(p1, m, p2, centre3, sweep3));
        // Also relative to the radius. The signed sweep must match too, which shows that the
        // middle point restores the direction.
        EXPECT_TRUE(Near(centre3, centre, 1e-9 * r));
        EXPECT_NEAR(sweep3, sweep, 1e-9);
        double c3 = 0;
        ASSERT_TRUE(ConvexityBy3Points(p1, m, p2, c3));
        EXPECT_NEAR(c3, c, 1e-9 * std::max(1.0, std::abs(c)));
    }
}

TEST(GeometArcs, ThreePointsAndMiddles) {
    double c = 7;
    // Coinciding points are no failure: the result is true with convexity 0, whether the first two
    // points are equal or, below, the two ends.
    EXPECT_TRUE(ConvexityBy3Points({0, 0}, {0, 0}, {1, 1}, c));
    EXPECT_EQ(c, 0);
    c = 7;
    EXPECT_TRUE(ConvexityBy3Points({0, 0}, {1, 1}, {0, 0}, c));
    EXPECT_EQ(c, 0);
    c = 7;
    // Three different points on one line do fail, and c keeps its old value. A caller has to check
    // the result before using c.
    EXPECT_FALSE(ConvexityBy3Points({0, 0}, {1, 1}, {2, 2}, c));
    EXPECT_EQ(c, 7);

    // Through (1, 0), (0, 1), (-1, 0): the upper half, counter-clockwise.
    TDPoint centre;
    double sweep = 0;
    ASSERT_TRUE(ArcCenterBy3Points({1, 0}, {0, 1}, {-1, 0}, centre, sweep));
    EXPECT_TRUE(Near(centre, {0, 0}));
    EXPECT_NEAR(sweep, kPi, 1e-12);
    // Same ends and same circle; the middle point alone turns the sweep negative.
    ASSERT_TRUE(ArcCenterBy3Points({1, 0}, {0, -1}, {-1, 0}, centre, sweep));
    EXPECT_NEAR(sweep, -kPi, 1e-12);
    // Three quarters from (1, 0) through (0, -1) to (0, 1) counter-clockwise.
    ASSERT_TRUE(ArcCenterBy3Points({1, 0}, {0, -1}, {0, 1}, centre, sweep));
    // The negative sign says clockwise: from angle 0 down through 3pi/2, where the middle point
    // lies, and on past pi to pi/2, which makes 270 degrees.
    EXPECT_NEAR(sweep, -3 * kPi / 2, 1e-12);

    TDPoint m;
    // Convexity 0 has no centre, yet the call succeeds and gives the middle of the chord.
    ASSERT_TRUE(ArcMidPoint({0, 0}, {2, 2}, 0, m));
    EXPECT_EQ(m, DPoint(1, 1));
    EXPECT_TRUE(Near(ArcMidPointByCenter({1, 0}, {0, 0}, {-1, 0}, false), {0, 1}));
    EXPECT_TRUE(Near(ArcMidPointByCenter({1, 0}, {0, 0}, {-1, 0}, true), {0, -1}));
    // The last argument true means clockwise. From (1, 0) to (0, 1) that way is 270 degrees, half
    // of it ends at -135 degrees, and so the middle is (-sqrt(0.5), -sqrt(0.5)).
    EXPECT_TRUE(Near(ArcMidPointByCenter({1, 0}, {0, 0}, {0, 1}, true), {-std::sqrt(0.5), -std::sqrt(0.5)}));

    // TangentArcMidPoint takes start, end and the direction in which the arc leaves the start.
    // From (0, 0) along +X to (2, 2) the centre is (0, 2) with radius 2; the middle of that
    // quarter lies at -45 degrees from it, at (s, 2 - s).
    const double s = std::sqrt(2.0);
    EXPECT_TRUE(Near(TangentArcMidPoint({0, 0}, {2, 2}, 0), {s, 2 - s}));
    EXPECT_TRUE(Near(TangentArcMidPoint({0, 0}, {2, -2}, 0), {s, s - 2}));
    EXPECT_TRUE(Near(TangentArcMidPoint({1, 1}, {-1, 3}, kPi / 2), {1 - (2 - s), 1 + s}));
    EXPECT_TRUE(Near(TangentArcMidPoint({0, 0}, {-2, 0}, kPi / 2), {-1, 1})); // a half circle
    // With the end on the tangent line no circle fits, so the middle of the chord is returned,
    // even though the end lies behind the start.
    EXPECT_EQ(TangentArcMidPoint({0, 0}, {-2, 0}, 0), DPoint(-1, 0));         // on the tangent
    // An end within 1e-13 of the tangent is handled the same way instead of through a huge radius.
    EXPECT_EQ(TangentArcMidPoint({0, 0}, {4, 1e-13}, 0), DPoint(2, 5e-14));
}

// The middle angle decides the direction, as start and end alone allow two sweeps. From 0 to 3pi/2
// counter-clockwise is 270 degrees and clockwise is 90. The middle 7pi/4 lies on the short way,
// hence -pi/2.
TEST(GeometArcs, SweepThroughAnglesAndLocalCentre) {
    const struct {
        double start, middle, end, sweep;
    } sweeps[] = {
        {0, kPi / 2, kPi, kPi},                  // counter-clockwise
        {0, 3 * kPi / 2, kPi, -kPi},             // clockwise
        {3 * kPi / 2, 0, kPi / 2, kPi},          // through 0 counter-clockwise
        {0, 7 * kPi / 4, 3 * kPi / 2, -kPi / 2}, // a quarter clockwise
        {kPi / 2, kPi, 0, 3 * kPi / 2},          // three quarters counter-clockwise
    };
    for (const auto& s : sweeps)
        EXPECT_NEAR(SweepThroughAngles(s.start, s.middle, s.end), s.sweep, 1e-12)
            << s.start << " " << s.middle;

    // Chord (0, 0) - (2, 0): a centre on it is a half circle, one above it a
    // quarter below the chord counter-clockwise or three quarters clockwise.
    EXPECT_EQ(ConvexityFromLocalCenter({1, 0}, false), std::tan(kPi / 4));
    EXPECT_EQ(ConvexityFromLocalCenter({1, 0}, true), -std::tan(kPi / 4));
    // The centre (1, 1) sees the chord under 90 degrees, which gives tan(90 / 4) = 0.414. The
    // clockwise arc takes the other 270 degrees and gives tan(-67.5) = -2.414.
    EXPECT_NEAR(ConvexityFromLocalCenter({1, 1}, false), std::tan(kPi / 8), 1e-12);
    EXPECT_NEAR(ConvexityFromLocalCenter({1, 1}, true), std::tan(-3 * kPi / 8), 1e-12);
    // The same chord and centre in global coordinates must give the same convexity as the local
    // form.
    EXPECT_NEAR(ConvexityFromCenter({0, 0}, {1, 1}, {2, 0}, false), std::tan(kPi / 8), 1e-12);
}

// An arc equals its reverse when the ends are swapped and the convexity changes sign. Swapping
// without the sign change gives the mirror arc, which is a different one. There is no tolerance:
// 1e-14 is enough to differ.
TEST(GeometArcs, ArcsEqual) {
    const TDPoint a{0, 0}, b{2, 0};
    const struct {
        TDArc other;
        bool equal;
    } cases[] = {
        {DArc(a, b, 0.5), true},   {DArc(b, a, -0.5), true},         {DArc(b, a, 0.5), false},
        {DArc(a, b, -0.5), false}, {DArc(a, b, 0.5 + 1e-14), false}, {DArc(a, {2, 1}, 0.5), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArcsEqual(DArc(a, b, 0.5), c.other), c.equal) << c.other.Convexity;
    // Straight edges are equal in both directions, since the negated convexity is still 0.
    EXPECT_TRUE(ArcsEqual(DArc(a, b, 0), DArc(b, a, 0)));
    EXPECT_TRUE(ArcsEqual(DArc(a, b, 0), DArc(a, b, 0)));
}

// ---- Points on edges ----------------------------------------------------------

TEST(GeometArcs, PointOnEdges) {
    // Measured along the shorter axis.
    const TDArc flat = DArc({0, 0}, {10, 1}, 0);
    const TDArc steep = DArc({0, 0}, {1, 10}, 0);
    // At x = 5 the line has y = 0.5, so the point is 0.05 off: inside 0.06 and outside 0.04.
    EXPECT_TRUE(PointOnSegment(flat, {5, 0.55}, 0.06));
    EXPECT_FALSE(PointOnSegment(flat, {5, 0.55}, 0.04));
    // (11, 1.1) lies on the extended line, but even a tolerance of 1 does not lengthen the segment
    // past its end.
    EXPECT_FALSE(PointOnSegment(flat, {11, 1.1}, 1));
    EXPECT_TRUE(PointOnSegment(steep, {0.55, 5}, 0.06));
    // The tolerance is inclusive: an exact hit passes with 0.
    EXPECT_TRUE(PointOnSegment(flat, {0, 0}, 0));
    // A segment of no length contains nothing here, not even its own point. PointOnArcSegment
    // below treats that case differently.
    EXPECT_FALSE(PointOnSegment(DArc({1, 1}, {1, 1}, 0), {1, 1}, 1));

    EXPECT_TRUE(PointOnArc(kUpper, {0, 1}, 0.01));
    EXPECT_TRUE(PointOnArc(kUpper, {0, 1.05}, 0.1));
    EXPECT_FALSE(PointOnArc(kUpper, {0, 1.05}, 0.01));
    // This point is at distance 1 from the centre, so it is the sweep that rejects it.
    EXPECT_FALSE(PointOnArc(kUpper, {0, -1}, 0.01));
    // PointOnArc needs a real arc. A straight edge has no centre and raises an assertion instead
    // of returning false, so mixed edges belong in PointOnArcSegment.
    EXPECT_THAT(MessageOf<EAssertionFailed>([] {
                    PointOnArc(DArc({0, 0}, {1, 0}, 0), {0, 0}, 1);
                }),
                HasSubstr("Invalid params, can't calculate arccenter. Convexity: 0.00"));

    // When both ends coincide, the point must match exactly and the tolerance is ignored: 0.001
    // away fails although 0.01 is allowed.
    const TDArc dot = DArc({1, 1}, {1, 1}, 0.5);
    EXPECT_TRUE(PointOnArcSegment(dot, {1, 1}, 0));
    EXPECT_FALSE(PointOnArcSegment(dot, {1, 1.001}, 0.01));
    // PointOnArcSegment accepts both kinds of edge: first a straight one, then an arc.
    EXPECT_TRUE(PointOnArcSegment(flat, {5, 0.5}, 0));
    EXPECT_TRUE(PointOnArcSegment(kUpper, {0, 1}, 1e-12));
}

// Just the direction from the centre counts, not the distance: (1, 1) is inside the first quarter
// although it is off the unit circle. A sweep of 3pi/2 from (0, 1) runs from 90 to 360 degrees, so
// (1, -1) at 315 is inside and (1, 0.5) at about 27 is not.
TEST(GeometArcs, PointInArcSweep) {
    const TDPoint o{0, 0};
    const struct {
        TDPoint start;
        double sweep;
        TDPoint p;
        bool in;
    } cases[] = {
        {{1, 0}, kPi / 2, {0, 1}, true},        {{1, 0}, kPi / 2, {1, 1}, true},
        {{1, 0}, kPi / 2, {0, -1}, false},      {{1, 0}, -kPi / 2, {1, 0}, true},
        {{1, 0}, -kPi / 2, {0, -1}, true},      {{1, 0}, -kPi / 2, {0, 1}, false},
        {{0, 1}, 3 * kPi / 2, {1, 0}, true},    {{0, 1}, 3 * kPi / 2, {1, -1}, true},
        {{0, 1}, 3 * kPi / 2, {1, 0.5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointInArcSweep(o, c.start, c.p, c.sweep), c.in) << c.sweep << " " << c.p.X << " " << c.p.Y;
    // A zero sweep has no direction, so it throws even for the start point itself.
    EXPECT_EQ(MessageOf<Exception>([&] { PointInArcSweep(o, {1, 0}, {1, 0}, 0); }), "arc: delta = 0");
}

// The point is projected from the centre onto the circle: (1, 1) moves out to (sqrt 2, sqrt 2) on
// radius 2. If the projection misses the sweep, as for (3, -1), the nearer end is the result.
// Straight edges clamp to their ends in the same way, and an edge of no length gives its own
// point.
TEST(GeometArcs, NearestPointOnArc) {
    const TDArc upper = DArc({2, 0}, {-2, 0}, 1);
    const TDArc line = DArc({0, 0}, {4, 0}, 0);
    const struct {
        TDArc arc;
        TDPoint p, nearest;
    } cases[] = {
        {upper, {0, 5}, {0, 2}},
        {upper, {1, 1}, {std::sqrt(2.0), std::sqrt(2.0)}},
        {upper, {3, -1}, {2, 0}},
        {upper, {-3, -1}, {-2, 0}},
        {line, {2, 3}, {2, 0}},
        {line, {-1, 1}, {0, 0}},
        {line, {5, 5}, {4, 0}},
        {DArc({1, 1}, {1, 1}, 0), {3, 3}, {1, 1}},
        {DArc({1, 1}, {1, 1}, 0.5), {3, 3}, {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Near(NearestPointOnArc(c.arc, c.p), c.nearest)) << c.p.X << " " << c.p.Y;
}

// ---- Intersections ------------------------------------------------------------

TEST(GeometArcs, IntersectStraightSegments) {
    // Stands for an output that must not be written, since a count below 2 leaves the remaining
    // points as they were.
    const TDPoint none{99, 99};
    // Touch is true when the contact is at an end or both segments lie on one line. That includes
    // segments on one line that do not meet, so it must not be read as a hit without the count.
    // Segments on one line that meet in one point give count 2 with that point twice.
    const struct {
        TDArc s1, s2;
        int32_t count;
        TDPoint first, second;
        bool touch;
    } cases[] = {
        {DArc({0, 0}, {2, 2}, 0), DArc({0, 2}, {2, 0}, 0), 1, {1, 1}, none, false},
        {DArc({1, -1}, {1, 1}, 0), DArc({0, 0}, {2, 0}, 0), 1, {1, 0}, none, false}, // s1 vertical
        {DArc({0, 0}, {1, 1}, 0), DArc({1, 1}, {2, 0}, 0), 1, {1, 1}, none, true},   // shared end
        {DArc({0, 0}, {2, 0}, 0), DArc({1, 0}, {1, 3}, 0), 1, {1, 0}, none, true},   // T-junction
        {DArc({0, 0}, {2, 0}, 0), DArc({1, 0}, {3, 0}, 0), 2, {2, 0}, {1, 0}, true}, // overlap
        {DArc({0, 0}, {3, 0}, 0), DArc({1, 0}, {2, 0}, 0), 2, {1, 0}, {2, 0}, true}, // containment
        {DArc({0, 0}, {1, 0}, 0), DArc({1, 0}, {2, 0}, 0), 2, {1, 0}, {1, 0}, true}, // end to end
        {DArc({0, 0}, {0, 2}, 0), DArc({0, 1}, {0, 5}, 0), 2, {0, 2}, {0, 1}, true}, // vertical overlap
        {DArc({0, 0}, {1, 0}, 0), DArc({2, 0}, {3, 0}, 0), 0, none, none, true},     // collinear apart
        {DArc({0, 0}, {2, 0}, 0), DArc({0, 1}, {2, 1}, 0), 0, none, none, false},    // parallel
        {DArc({0, 0}, {0, 2}, 0), DArc({1, 0}, {1, 2}, 0), 0, none, none, false},
        {DArc({0, 0}, {1, 1}, 0), DArc({2, 0}, {3, -1}, 0), 0, none, none, false},
        {DArc({1, 0}, {1, 0}, 0), DArc({0, 0}, {2, 0}, 0), 1, {1, 0}, none, true}, // degenerate on it
        {DArc({0, 0}, {2, 0}, 0), DArc({1, 1}, {1, 1}, 0), 0, none, none, false},
        {DArc({1, 1}, {1, 1}, 0), DArc({1, 1}, {1, 1}, 0), 1, {1, 1}, none, true},
    };
    for (const auto& c : cases) {
        TDPoint first = none, second = none;
        // Starts as the opposite of the expected value, so a call that forgets to write it fails.
        bool touch = !c.touch;
        EXPECT_EQ(IntersectStraightSegments(c.s1, c.s2, first, second, touch), c.count)
            << c.s1.P1.X << "," << c.s1.P1.Y << " " << c.s2.P1.X << "," << c.s2.P1.Y;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(touch, c.touch);
    }
}

// The points come in order along the segment, so reversing the segment swaps them. A tangent gives
// one point, also when the line misses the circle by 5e-10. For the line from (-1, 0) to (1, 1), y
// = (x + 1) / 2 put into the circle gives 5x^2 + 2x - 3 = 0, so x is -1 or 0.6.
TEST(GeometArcs, IntersectSegmentArc) {
    const TDPoint none{99, 99};
    const struct {
        TDArc segment;
        int32_t count;
        TDPoint first, second;
    } cases[] = {
        {DArc({-2, 1}, {2, 1}, 0), 1, {0, 1}, none},                         // tangent
        {DArc({-2, 1 + 5e-10}, {2, 1 + 5e-10}, 0), 1, {0, 1 + 5e-10}, none}, // tangent within 1e-9
        {DArc({-2, 0.5}, {2, 0.5}, 0), 2, {-kRoot075, 0.5}, {kRoot075, 0.5}},
        {DArc({2, 0.5}, {-2, 0.5}, 0), 2, {kRoot075, 0.5}, {-kRoot075, 0.5}},
        {DArc({0, 0.5}, {2, 0.5}, 0), 1, {kRoot075, 0.5}, none},
        {DArc({-2, -0.5}, {2, -0.5}, 0), 0, none, none}, // the circle's other half
        {DArc({-2, 2}, {2, 2}, 0), 0, none, none},
        {DArc({1, 0}, {1, -1}, 0), 1, {1, 0}, none},        // tangent at the shared end
        {DArc({-1, 0}, {1, 1}, 0), 2, {-1, 0}, {0.6, 0.8}}, // through the shared end
        {DArc({0, 1}, {0, 1}, 0), 1, {0, 1}, none},         // degenerate segment on the arc
        {DArc({0, 2}, {0, 2}, 0), 0, none, none},
    };
    for (const auto& c : cases) {
        TDPoint first = none, second = none;
        EXPECT_EQ(IntersectSegmentArc(c.segment, kUpper, first, second), c.count)
            << c.segment.P1.X << "," << c.segment.P1.Y;
        EXPECT_TRUE(Near(first, c.first)) << c.segment.P1.X << "," << c.segment.P1.Y;
        EXPECT_TRUE(Near(second, c.second)) << c.segment.P1.X << "," << c.segment.P1.Y;
    }

    // Snapped to the shared end point exactly.
    TDPoint first, second;
    ASSERT_EQ(IntersectSegmentArc(DArc({-1, 0}, {1, 1}, 0), kUpper, first, second), 2);
    // Compared exactly, where the table above allows rounding: callers can recognise a shared end
    // with ==.
    EXPECT_EQ(first, DPoint(-1, 0));
    // A degenerate arc on the segment.
    ASSERT_EQ(IntersectSegmentArc(DArc({0, 0}, {10, 10}, 0), DArc({5, 5}, {5, 5}, 1), first, second), 1);
    EXPECT_EQ(first, DPoint(5, 5));

    // The dispatcher takes the straight edge first, whatever the order; Touch is false.
    bool touch = true;
    ASSERT_EQ(IntersectArcSegments(kUpper, DArc({-2, 0.5}, {2, 0.5}, 0), first, second, touch), 2);
    EXPECT_FALSE(touch);
    EXPECT_TRUE(Near(first, {-kRoot075, 0.5}));
}

TEST(GeometArcs, IntersectArcs) {
    TDPoint first{99, 99}, second{99, 99};
    // Arcs of one circle.
    EXPECT_EQ(IntersectArcs(kUpper, DArc({-1, 0}, {1, 0}, 1), first, second), -1);
    EXPECT_EQ(first, DPoint(99, 99));
    EXPECT_EQ(IntersectArcs(kUpper, DArc({2, 0}, {-2, 0}, 1), first, second), 0); // same centre

    // Crossing circles: of the two points only the upper one is on both arcs.
    ASSERT_EQ(IntersectArcs(kUpper, DArc({2, 0}, {0, 0}, 1), first, second), 1);
    EXPECT_TRUE(Near(first, {0.5, kRoot3Half}));
    // Touching circles.
    ASSERT_EQ(IntersectArcs(DArc({0, -1}, {0, 1}, 1), DArc({2, 1}, {2, -1}, 1), first, second), 1);
    EXPECT_TRUE(Near(first, {1, 0}));
    // Apart, and one inside the other.
    EXPECT_EQ(IntersectArcs(kUpper, DArc({5, 0}, {3, 0}, 1), first, second), 0);
    EXPECT_EQ(IntersectArcs(kUpper, DArc({0.6, 0}, {-0.4, 0}, 1), first, second), 0);
    // Two arcs of crossing circles in both points.
    ASSERT_EQ(IntersectArcs(DArc({0, -1}, {0, 1}, 1), DArc({1, 1}, {1, -1}, 1), first, second), 2);
    EXPECT_TRUE(Near(first, {0.5, kRoot3Half}));
    EXPECT_TRUE(Near(second, {0.5, -kRoot3Half}));

    // A shared end point comes back exactly.
    const TDArc a = DArc({0.1, 0.7}, {-0.3, 0.2}, 0.4);
    const TDArc b = DArc({0.1, 0.7}, {0.9, -0.2}, -0.7);
    const int32_t count = IntersectArcs(a, b, first, second);
    ASSERT_GE(count, 1);
    // The order of the points is left open, and second is read only when the count says it was
    // written.
    EXPECT_TRUE(first == a.P1 || (count == 2 && second == a.P1));

    // A degenerate edge on the other arc, with no tolerance.
    EXPECT_EQ(IntersectArcs(DArc({0, 1}, {0, 1}, 1), kUpper, first, second), 1);
    EXPECT_EQ(first, DPoint(0, 1));
    // One ten-millionth off the arc already misses; two such edges at the same point still meet
    // once, even with opposite convexities.
    EXPECT_EQ(IntersectArcs(kUpper, DArc({0, 1.0000001}, {0, 1.0000001}, 1), first, second), 0);
    EXPECT_EQ(IntersectArcs(DArc({3, 3}, {3, 3}, 1), DArc({3, 3}, {3, 3}, -1), first, second), 1);
}

// Counts just the crossings inside both edges. Overlaps, shared ends and T-junctions, which the
// plain functions report, give 0 here. When one of two points is dropped, the other must stand in
// first, as (0.6, 0.8) does.
TEST(GeometArcs, IntersectArcSegmentsInner) {
    const struct {
        TDArc e1, e2;
        int32_t count;
        TDPoint first;
    } cases[] = {
        {DArc({0, 0}, {2, 2}, 0), DArc({0, 2}, {2, 0}, 0), 1, {1, 1}},
        {DArc({0, 0}, {2, 0}, 0), DArc({1, 0}, {3, 0}, 0), 0, {}}, // overlap
        {DArc({0, 0}, {1, 1}, 0), DArc({1, 1}, {2, 0}, 0), 0, {}}, // shared end
        {DArc({0, 0}, {2, 0}, 0), DArc({1, 0}, {1, 3}, 0), 0, {}}, // T-junction
        {DArc({-1, 0}, {1, 1}, 0), kUpper, 1, {0.6, 0.8}},         // the shared end is dropped
        {kUpper, DArc({2, 0}, {0, 0}, 1), 1, {0.5, kRoot3Half}},
    };
    for (const auto& c : cases) {
        TDPoint first, second;
        ASSERT_EQ(IntersectArcSegmentsInner(c.e1, c.e2, first, second), c.count)
            << c.e1.P1.X << "," << c.e1.P1.Y;
        if (c.count > 0) {
            EXPECT_TRUE(Near(first, c.first));
        }
    }
}

TEST(GeometArcs, CircleIntersection) {
    TDPoint first{99, 99}, second{99, 99};
    // The crossings lie x = (d^2 + r1^2 - r2^2) / (2d) along the line of centres: (1 + 1 - 1) / 2
    // = 0.5, and sqrt(1 - 0.25) to either side, the left one first.
    ASSERT_EQ(CircleIntersection({0, 0}, {1, 0}, 1, 1, first, second), 2);
    EXPECT_TRUE(Near(first, {0.5, kRoot3Half}));
    EXPECT_TRUE(Near(second, {0.5, -kRoot3Half}));
    ASSERT_EQ(CircleIntersection({0, 0}, {3, 0}, 1, 2, first, second), 1);
    EXPECT_TRUE(Near(first, {1, 0}));
    // Touching, where rounding takes r1^2 - x^2 just below 0.
    ASSERT_EQ(CircleIntersection({0, 0}, {0.5, 0}, 0.2, 0.3, first, second), 1);
    EXPECT_TRUE(Near(first, {0.2, 0}));
    // The same centre is handled apart, as the formula would divide by 0: equal radii mean one
    // circle (-1), different radii never meet (0).
    EXPECT_EQ(CircleIntersection({1, 1}, {1, 1}, 2, 2, first, second), -1);
    EXPECT_EQ(CircleIntersection({1, 1}, {1, 1}, 2, 3, first, second), 0);
    EXPECT_EQ(CircleIntersection({0, 0}, {5, 0}, 1, 1, first, second), 0);
    EXPECT_EQ(CircleIntersection({0, 0}, {0.5, 0}, 3, 1, first, second), 0);
}

TEST(GeometArcs, SnapToSharedEndPoint) {
    // Shared end (0, 0); tolerance (1e8 + 1e8) / 1e8 = 2.
    const TDArc e1 = DArc({0, 0}, {1e8, 0}, 0);
    const TDArc e2 = DArc({0, 1e8}, {0, 0}, 0);
    EXPECT_EQ(EndPointSnapTolerance(e1, e2), 2);
    const TDPoint e{0, 0};
    // Near means within 2 in X and in Y separately: (1.5, -1.5) is replaced although it is 2.12
    // away. With one result that is not near, the shared end is added as the second. With two,
    // none near, the closer one gives way, so 9 loses against 12. A count of -1 passes through
    // unchanged.
    const struct {
        int32_t count;
        TDPoint first, second;
        int32_t countAfter;
        TDPoint firstAfter, secondAfter;
    } cases[] = {
        {0, {9, 9}, {9, 9}, 1, e, {9, 9}},         {1, {1.5, -1.5}, {9, 9}, 1, e, {9, 9}},
        {1, {1.5, 2.5}, {9, 9}, 2, {1.5, 2.5}, e}, {2, {5, 5}, {2, -2}, 2, {5, 5}, e},
        {2, {9, 0}, {0, 12}, 2, e, {0, 12}}, // the nearer is replaced
        {2, {5, 0}, {0, 5}, 2, {5, 0}, e},   // the second on a tie
        {-1, {9, 9}, {9, 9}, -1, {9, 9}, {9, 9}},
    };
    for (const auto& c : cases) {
        // The function edits count and points in place, so each row works on copies.
        int32_t count = c.count;
        TDPoint first = c.first, second = c.second;
        SnapToSharedEndPoint(e1, e2, count, first, second);
        EXPECT_EQ(count, c.countAfter) << c.count << " " << c.first.X;
        EXPECT_EQ(first, c.firstAfter) << c.count << " " << c.first.X;
        EXPECT_EQ(second, c.secondAfter) << c.count << " " << c.first.X;
    }

    // E1's second end shared; edges without a shared end are left alone.
    int32_t count = 0;
    TDPoint first{9, 9}, second{9, 9};
    // The second end of one edge meets the first end of the other; with a count of 0 the shared
    // end becomes the one result.
    SnapToSharedEndPoint(DArc({5, 5}, {1, 1}, 0), DArc({1, 1}, {2, 0}, 0), count, first, second);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, DPoint(1, 1));
    // The count is still 1 from the call before, and (1, 1) and (1, 2) are no shared end, so
    // nothing is added.
    SnapToSharedEndPoint(DArc({5, 5}, {1, 1}, 0), DArc({1, 2}, {2, 0}, 0), count, first, second);
    EXPECT_EQ(count, 1);

    // Two equal results become one.
    count = 2;
    CheckResultPoints(count, {1, 1}, {1, 1});
    EXPECT_EQ(count, 1);
    count = 2;
    // The comparison is exact: points 1e-7 apart remain two results.
    CheckResultPoints(count, {1, 1}, {1, 1.0000001});
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace korvo::Geomet

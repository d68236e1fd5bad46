/*
 * Checks where segments, arcs, circles, rays and rectangles meet, by the kind code returned and by
 * the points and pieces left in a shared context. The fixture sets that context's tolerance before
 * each test, and results must be read before the next call overwrites them. The first tests
 * compare against tables worked out by hand. The last three instead use IntersectEdges as the
 * reference for predicates that promise a pair does not meet, or meets just at a common end; there
 * a false answer promises nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/GeometTestSupport.h"
#include "geometry/Geometry.h"
#include "platform/Exceptions.h"

namespace korvo::Geometry {
namespace {

using test::Near;
constexpr double kPi = std::numbers::pi;

// The arc of the circle (center, r) from the start angle over the sweep.
TDArc ArcAt(const TDPoint& center, double r, double start, double sweep) {
    const TDCircle c{center, r};
    // The third argument is the convexity, the tangent of a quarter of the sweep: a half circle
    // gives tan(pi/4) = 1, and a negative sweep, running clockwise, gives a negative value. The
    // end points carry no direction, so the sign alone tells the two ways round apart.
    return DArc(PointOnCircle(c, start), PointOnCircle(c, start + sweep), std::tan(sweep / 4));
}

// Convexity 0 means a straight edge, so segments and arcs go through the same calls.
TDArc Seg(const TDPoint& a, const TDPoint& b) {
    return DArc(a, b, 0);
}

// GoogleTest builds a new fixture object for each test, so points and pieces from one test cannot
// leak into another.
class Intersect : public testing::Test {
protected:
    // Many inputs are placed just inside or outside this 1e-6, such as 1.0000005 and 1.00001;
    // changing it changes the expected kinds.
    void SetUp() override { SetIntersectTolerance(context, 1e-6); }
    TEdgeIntersector context;
};

// Where an end point lies on the other edge, the result must be that end itself, not a computed
// crossing. In the row within the tolerance, the end (1.5, 0.5000004) is about 3.8e-7 off the line
// and still comes back unchanged. Overlaps run in the direction of the first edge: (0,0)-(4,2)
// with the reversed (6,3)-(2,1) gives (2,1) to (4,2).
TEST_F(Intersect, TwoSegments) {
    const struct {
        const char* name;
        TDArc a, b;
        int32_t kind;
        TDPoint point1, point2; // exact where the result is an actual end point
        bool exact;
    } cases[] = {
        {"X cross", Seg({0, 0}, {2, 2}), Seg({0, 2}, {2, 0}), ikPoint, {1, 1}, {}, false},
        {"shared end",
         Seg({0.1, 0.3}, {2.7, 1.9}),
         Seg({2.7, 1.9}, {3.3, 5.1}),
         ikPoint,
         {2.7, 1.9},
         {},
         true},
        {"T-junction", Seg({0, 0}, {3, 1}), Seg({1.5, 0.5}, {1.1, 4.3}), ikPoint, {1.5, 0.5}, {}, true},
        {"T-junction within the tolerance",
         Seg({0, 0}, {3, 1}),
         Seg({1.5, 0.5000004}, {1.1, 4.3}),
         ikPoint,
         {1.5, 0.5000004},
         {},
         true},
        {"collinear overlap", Seg({0, 0}, {4, 2}), Seg({6, 3}, {2, 1}), ikStretch, {2, 1}, {4, 2}, true},
        {"collinear inside",
         Seg({0, 0}, {4, 2}),
         Seg({1, 0.5}, {3, 1.5}),
         ikStretch,
         {1, 0.5},
         {3, 1.5},
         true},
        {"collinear end to end", Seg({0, 0}, {4, 2}), Seg({4, 2}, {6, 3}), ikPoint, {4, 2}, {}, true},
        {"collinear apart", Seg({0, 0}, {4, 2}), Seg({5, 2.5}, {6, 3}), ikNone, {}, {}, false},
        {"parallel", Seg({0, 0}, {4, 0}), Seg({0, 1}, {4, 1}), ikNone, {}, {}, false},
        {"lines cross outside", Seg({0, 0}, {1, 0}), Seg({2, -1}, {2, 1}), ikNone, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fatal on purpose: with a different kind, the points compared below would not be the ones
        // the row describes.
        ASSERT_EQ(IntersectEdges(context, c.a, c.b), c.kind);
        if (c.kind == ikNone) continue;
        // Strict equality proves the end was copied; a computed crossing gets the 1e-12 of Near.
        if (c.exact)
            EXPECT_EQ(context.Point1, c.point1);
        else
            EXPECT_TRUE(Near(context.Point1, c.point1));
        if (c.kind == ikStretch) {
            EXPECT_EQ(context.Point2, c.point2);
            EXPECT_EQ(context.Piece1.P1, c.point1);
            EXPECT_EQ(context.Piece1.P2, c.point2);
            EXPECT_EQ(context.Piece1.Convexity, 0);
        }
    }
}

// An edge shorter than the tolerance is handled as a point; dot is 1e-7 long.
TEST_F(Intersect, NegligibleEdgesMeetAsPoints) {
    const TDArc dot = Seg({1, 1}, {1, 1.0000001});
    // The result is ikNone even though both tiny edges begin at (1, 1), so a shared first point is
    // not enough between two negligible edges.
    EXPECT_EQ(IntersectEdges(context, dot, Seg({1, 1}, {1.0000001, 1})), ikNone); // near, not equal
    EXPECT_EQ(IntersectEdges(context, dot, Seg({2, 2}, {1, 1})), ikPoint);
    EXPECT_EQ(context.Point1, dot.P1);
    EXPECT_EQ(IntersectEdges(context, dot, Seg({0, 1}, {2, 1})), ikPoint); // lies on the other edge
    // A zero-length edge is accepted as input; this one lies 0.5 above the other edge.
    EXPECT_EQ(IntersectEdges(context, Seg({0, 1}, {2, 1}), Seg({1, 1.5}, {1, 1.5})), ikNone);
}

// Angles are in radians. The first two rows overlap from 0.3 to 0.5. In the full cover row the
// first arc spans 0.2 to 4.0 and the second 3.5 to 0.5 past a full turn, so they share two
// separate stretches, 0.2 to 0.5 and 3.5 to 4.0. The end-to-end row writes 0.1 + 0.4 as a sum
// because ArcAt forms the same sum for the first arc's end, making the two points identical.
TEST_F(Intersect, ArcsOfOneCircle) {
    const TDPoint o{10, 20};
    const double r = 5;
    const struct {
        const char* name;
        TDArc a, b;
        int32_t kind;
    } cases[] = {
        {"overlap", ArcAt(o, r, 0.1, 0.4), ArcAt(o, r, 0.3, 0.5), ikArc},
        {"overlap, one clockwise", ArcAt(o, r, 0.1, 0.4), ArcAt(o, r, 0.8, -0.5), ikArc},
        {"end to end", ArcAt(o, r, 0.1, 0.4), ArcAt(o, r, 0.1 + 0.4, 0.3), ikPoint},
        {"full cover, overlapping at both ends", ArcAt(o, r, 0.2, 3.8), ArcAt(o, r, 3.5, 2 * kPi - 3.0),
         ikTwoArcs},
        {"apart", ArcAt(o, r, 0.1, 0.4), ArcAt(o, r, 1.0, 0.5), ikNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(IntersectEdges(context, c.a, c.b), c.kind);
    }

    // Intersected again because the loop has since overwritten the context with later rows.
    ASSERT_EQ(IntersectEdges(context, cases[1].a, cases[1].b), ikArc);
    EXPECT_TRUE(Near(context.Piece1.P1, PointOnCircle({o, r}, 0.3), 1e-9));
    EXPECT_TRUE(Near(context.Piece1.P2, PointOnCircle({o, r}, 0.5), 1e-9));
    // The shared sweep is 0.5 - 0.3 = 0.2, and its convexity is positive although the second arc
    // runs clockwise.
    EXPECT_NEAR(context.Piece1.Convexity, std::tan(0.2 / 4), 1e-9); // counter-clockwise

    ASSERT_EQ(IntersectEdges(context, cases[2].a, cases[2].b), ikPoint);
    EXPECT_EQ(context.Point1, cases[2].a.P2); // snapped to the common end

    ASSERT_EQ(IntersectEdges(context, cases[3].a, cases[3].b), ikTwoArcs);
    EXPECT_TRUE(Near(context.Piece1.P1, PointOnCircle({o, r}, 0.2), 1e-9));
    // This angle is 0.5 plus a full turn, the same place as 0.5.
    EXPECT_TRUE(Near(context.Piece1.P2, PointOnCircle({o, r}, 3.5 + 2 * kPi - 3.0), 1e-9));
    EXPECT_TRUE(Near(context.Piece2.P1, PointOnCircle({o, r}, 3.5), 1e-9));
    EXPECT_TRUE(Near(context.Piece2.P2, PointOnCircle({o, r}, 4.0), 1e-9));
}

// The arc runs from 0.5 to 2.5 radians, so a crossing of its circle counts if its angle falls in
// that span.
TEST_F(Intersect, SegmentsAndArcs) {
    const TDArc upper = ArcAt({0, 0}, 1, 0.5, 2); // passes the top (0, 1)
    EXPECT_EQ(IntersectEdges(context, Seg({-2, 1}, {2, 1}), upper), ikTouch);
    EXPECT_TRUE(Near(context.Point1, {0, 1}, 1e-9));
    EXPECT_EQ(IntersectEdges(context, Seg({-2, 1.00001}, {2, 1.00001}), upper), ikNone); // farther than 1e-6
    EXPECT_EQ(IntersectEdges(context, Seg({-2, 0.9}, {2, 0.9}), upper), ikTwoPoints);
    // The right-hand crossing comes first although the segment runs from left to right; this
    // matches the counter-clockwise order along the arc.
    EXPECT_TRUE(Near(context.Point1, {std::sqrt(1 - 0.81), 0.9}, 1e-9));
    EXPECT_TRUE(Near(context.Point2, {-std::sqrt(1 - 0.81), 0.9}, 1e-9));
    // Through the middle of a short arc: one point; of an arc round both sides: two.
    EXPECT_EQ(IntersectEdges(context, Seg({0, 0}, {0, 3}), upper), ikPoint);
    // Angles -2 to 2 include 0 but not pi, so just the right-hand crossing is on the arc; the next
    // arc, -1 to 4, includes both.
    EXPECT_EQ(IntersectEdges(context, Seg({-3, 0}, {3, 0}), ArcAt({0, 0}, 1, -2, 4)), ikPoint);
    EXPECT_EQ(IntersectEdges(context, Seg({-3, 0}, {3, 0}), ArcAt({0, 0}, 1, -1, 5)), ikTwoPoints);
    // Arc ends on the segment: snapped to the end.
    const TDArc quarter = ArcAt({0, 0}, 1, 0, kPi / 2);
    // The arc's end at the top also has a level tangent, so this is a touch, yet the point must
    // equal the stored end exactly.
    EXPECT_EQ(IntersectEdges(context, quarter, Seg({-1, 1}, {1, 1})), ikTouch);
    EXPECT_EQ(context.Point1, quarter.P2);
}

TEST_F(Intersect, LinesAndCircles) {
    const TDCircle unit{{0, 0}, 1};
    const struct {
        TDSegment s;
        int32_t kind;
    } lines[] = {
        {{{-2, 3}, {2, 3}}, ikNone}, // farther than the tolerance
        {{{-2, 1.0000005}, {2, 1.0000005}}, ikTouch},
        {{{-2, 0.5}, {2, 0.5}}, ikTwoPoints},
        {{{5, 5}, {5, 5}}, ikNone}, // a point off the circle
        {{{0, 1}, {0, 1}}, ikPoint},
    };
    for (const auto& l : lines)
        EXPECT_EQ(IntersectLineCircle(context, l.s, unit), l.kind) << l.s.P1.Y;

    // The kind follows from the centre distance against the sum and difference of the radii.
    // Centre (0.5, 0) with radius 0.5 touches from inside since 0.5 = 1 - 0.5, while (0.2, 0) with
    // the same radius stays clear since 0.2 + 0.5 < 1.
    const struct {
        TDCircle b;
        int32_t kind;
    } circles[] = {
        {{{0, 0}, 1}, ikSameCircle}, {{{3, 0}, 1}, ikNone},      // apart
        {{{0.2, 0}, 0.5}, ikNone},                               // inside
        {{{2, 0}, 1}, ikTouch},      {{{0.5, 0}, 0.5}, ikTouch}, // touching from inside
        {{{1, 0}, 1}, ikTwoPoints},  {{{0, 0}, 3}, ikNone},      // concentric
    };
    for (const auto& c : circles)
        EXPECT_EQ(IntersectCircles(context, unit, c.b), c.kind) << c.b.Center.X << " " << c.b.Radius;
    // The order of the two points is part of the expectation: the upper one comes first.
    ASSERT_EQ(IntersectCircles(context, unit, {{1, 0}, 1}), ikTwoPoints);
    EXPECT_TRUE(Near(context.Point1, {0.5, std::sqrt(0.75)}));
    EXPECT_TRUE(Near(context.Point2, {0.5, -std::sqrt(0.75)}));

    // A circle of radius 0 stands for a point. Two such points 2e-7 apart meet at their midpoint,
    // 1.0000001; a gap of about 1e-6 already gives ikNone.
    EXPECT_EQ(IntersectEdgesWithDegenerate(context, {{1, 0}, 0}, unit), ikPoint);
    EXPECT_EQ(IntersectEdgesWithDegenerate(context, {{1, 0}, 0}, {{1.0000002, 0}, 0}), ikPoint);
    EXPECT_TRUE(Near(context.Point1, {1.0000001, 0}));
    EXPECT_EQ(IntersectEdgesWithDegenerate(context, {{1, 0}, 0}, {{1.000001, 0}, 0}), ikNone);
}

// Both sweeps contain the direction towards the other centre, so angles alone would accept the
// nearest points (1, 0) and (9, 0). The gap of 8 between them has to rule out the touch.
TEST_F(Intersect, FarArcsGiveNoTouchingPoint) {
    // Circles apart; the arcs face each other along the line of centres.
    EXPECT_EQ(IntersectEdges(context, ArcAt({0, 0}, 1, -0.5, 1), ArcAt({10, 0}, 1, kPi - 0.5, 1)), ikNone);
}

// Distances are measured square to the line: 9e-7 above its middle is inside the tolerance, 2e-6
// is not.
TEST_F(Intersect, PointTests) {
    const TDSegment s{{0, 0}, {10, 1}};
    EXPECT_TRUE(PointOnSegment(context, s, {5, 0.5000009}));
    EXPECT_FALSE(PointOnSegment(context, s, {5, 0.500002}));
    // The point is 9e-7 past the end in both X and Y, about 1.27e-6 away in a straight line. It
    // passes because each coordinate is compared on its own.
    EXPECT_TRUE(PointOnSegment(context, s, {10.0000009, 1.0000009})); // in the end box
    EXPECT_FALSE(PointOnSegment(context, s, {10.00001, 1.000001}));
    // 0 is left of the direction P1 to P2, 1 is right and 2 is on the line. The line has no ends
    // here: (20, 2) lies beyond the segment and still gives 2.
    EXPECT_EQ(SideOfLine(context, s, {5, 2}), 0);
    EXPECT_EQ(SideOfLine(context, s, {5, -2}), 1);
    EXPECT_EQ(SideOfLine(context, s, {20, 2}), 2);
    // 0 is inside, 1 outside and 2 on the circle within the tolerance, as for the point 5e-7 below
    // it.
    EXPECT_EQ(CircleSide(context, {{0, 0}, 1}, {0.5, 0}), 0);
    EXPECT_EQ(CircleSide(context, {{0, 0}, 1}, {1.5, 0}), 1);
    EXPECT_EQ(CircleSide(context, {{0, 0}, 1}, {0, -1.0000005}), 2);

    const TDArcInfo upper = ArcToEdge(ArcAt({0, 0}, 1, 0, kPi));
    EXPECT_TRUE(PointOnEdgeInfo(context, upper, {0, 1}));
    EXPECT_FALSE(PointOnEdgeInfo(context, upper, {0, -1}));
    EXPECT_TRUE(PointOnEdge(context, upper, {-1, -0.0000005})); // the sweep widened by the tolerance
    EXPECT_TRUE(PointInArcSweep(context, upper, {0, 5}));       // no distance test
    // A sweep of zero has no direction to measure along and must throw; catching by hand allows
    // the message text to be compared as well.
    try {
        AngleWithinArcSweep(context, {{0, 0}, 1}, {1, 0}, {0, 1}, 0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "arc: delta = 0");
    }

    // Intervals that share one value, or of which one has no length, give ikPoint with that value
    // in start. For 0 to 10 and 4 to 12 the overlap is 4 to 10.
    double start = 0, end = 0;
    EXPECT_EQ(OverlapIntervals(0, 10, 4, 12, 1e-6, start, end), ikStretch);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 10);
    EXPECT_EQ(OverlapIntervals(0, 10, -5, 0, 1e-6, start, end), ikPoint);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(OverlapIntervals(0, 10, 10, 12, 1e-6, start, end), ikPoint);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(OverlapIntervals(0, 10, 11, 12, 1e-6, start, end), ikNone);
    EXPECT_EQ(OverlapIntervals(0, 10, 3, 3, 1e-6, start, end), ikPoint);
    EXPECT_EQ(start, 3);
}

// The ray starts at P and runs towards growing X, and the answer is a set, since an edge can both
// contain P and lie along the ray. An edge end on the ray is reported as a beginning or an end,
// according to the edge's direction. The arc crossed twice runs from -100 to 200 degrees and so
// passes both (6, 0) and (4, 0).
TEST_F(Intersect, RayCrossings) {
    using S = TExtIntersectTypes;
    const TDPoint p{0, 0};
    const struct {
        const char* name;
        TDArc a;
        S expected;
    } cases[] = {
        {"horizontal right of P", Seg({1, 0}, {3, 0}), S{rtSegment}},
        {"horizontal containing P", Seg({-1, 0}, {2, 0}), S{rtContainsPoint, rtSegment}},
        {"horizontal from P", Seg({0, 0}, {2, 0}), S{rtContainsPoint, rtSegment}},
        {"horizontal left of P", Seg({-3, 0}, {-1, 0}), S{rtNone}},
        {"slanted, ending on the ray", Seg({1, -1}, {2, 0}), S{rtEndPoint}},
        {"slanted, beginning on the ray", Seg({2, 0}, {1, -1}), S{rtBeginPoint}},
        {"crossing", Seg({1, -1}, {1.5, 1}), S{rtPoint}},
        {"crossing left of P", Seg({-1, -1}, {-1.5, 1}), S{rtNone}},
        {"through P", Seg({-1, -1}, {1, 1}), S{rtContainsPoint}},
        {"arc crossed twice", ArcAt({5, 0}, 1, -kPi * 5 / 9, kPi * 5 / 3), S{rtTwoPoint}},
        {"arc touching", ArcAt({5, 1}, 1, -kPi, kPi), S{rtTouchPoint}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyRayCrossing(context, c.a, p).Bits(), c.expected.Bits());
    }
    // The part of the edge left of P is cut off, so the piece begins at P itself and not at (-1,
    // 0).
    ClassifyRayCrossing(context, Seg({-1, 0}, {2, 0}), p);
    EXPECT_EQ(context.Piece1.P1, p);
    EXPECT_EQ(context.Piece1.P2, (TDPoint{2, 0}));
    // rtNone is a member with its own bit, so a result of no crossing is not an empty set. These
    // values fix the bit positions, 0 for rtNone and 7 for rtSegment.
    EXPECT_EQ(S{rtNone}.Bits(), 1);
    EXPECT_EQ(S{rtSegment}.Bits(), 128);

    // Upward: the same questions with X and Y exchanged, answers in place.
    EXPECT_EQ(ClassifyUpwardRayCrossing(context, Seg({0, 1}, {0, 3}), p), S{rtSegment});
    EXPECT_EQ(ClassifyUpwardRayCrossing(context, Seg({0, -1}, {0, 2}), p), (S{rtContainsPoint, rtSegment}));
    EXPECT_EQ(context.Piece1.P1, p);
    EXPECT_EQ(context.Piece1.P2, (TDPoint{0, 2}));
    // The edge falls from 2 to 1 while X goes from -1 to 1, so it meets X = 0 halfway, at 1.5. The
    // point comes back in ordinary coordinates, not exchanged ones.
    EXPECT_EQ(ClassifyUpwardRayCrossing(context, Seg({-1, 2}, {1, 1}), p), S{rtPoint});
    EXPECT_TRUE(Near(context.Point1, {0, 1.5}));
    EXPECT_EQ(ClassifyUpwardRayCrossing(context, ArcAt({0, 5}, 1, kPi * 0.1, kPi * 5 / 3), p), S{rtTwoPoint});
    // The arc runs from 18 to 318 degrees and reaches the top at 90 before the bottom at 270; the
    // points come in that order.
    EXPECT_TRUE(Near(context.Point1, {0, 6}, 1e-9));
    EXPECT_TRUE(Near(context.Point2, {0, 4}, 1e-9));
}

TEST_F(Intersect, LinesAndRectangles) {
    EXPECT_EQ(IntersectVerticalLine(context, Seg({0, 0}, {4, 2}), 2), ikPoint);
    EXPECT_TRUE(Near(context.Point1, {2, 1}));
    // An edge lying along the line returns whole and keeps its own direction, here downwards.
    EXPECT_EQ(IntersectVerticalLine(context, Seg({2, 5}, {2, 1}), 2), ikStretch);
    EXPECT_EQ(context.Piece1.P1, (TDPoint{2, 5}));
    EXPECT_EQ(context.Piece1.P2, (TDPoint{2, 1}));
    EXPECT_EQ(IntersectVerticalLine(context, ArcAt({0, 0}, 1, -kPi / 2, kPi), 0.5), ikTwoPoints);
    EXPECT_TRUE(Near(context.Point1, {0.5, std::sqrt(0.75)}, 1e-9));
    // The arc spans 0.1 to 1.1 radians, entirely above the X axis, so the line at -0.5 misses it
    // although it cuts the full circle.
    EXPECT_EQ(IntersectHorizontalLine(context, ArcAt({0, 0}, 1, 0.1, 1), -0.5), ikNone);

    // An edge meets the rectangle when it lies inside without crossing a side, or runs along a
    // side. The corners are sqrt(2), about 1.414, from (1, 1): the arc of radius 2 passes outside
    // them, while the one of radius 1.2 cuts the corner region at about (1.85, 1.85).
    const TDRect r = DRect(0, 0, 2, 2);
    const struct {
        TDArc a;
        bool meets;
    } cases[] = {
        {Seg({-1, 1}, {3, 1}), true},                                      // across
        {Seg({0.5, 0.5}, {1, 1}), true},                                   // inside
        {Seg({3, 0}, {3, 2}), false},     {Seg({2, -1}, {2, 0.5}), true},  // along a side
        {Seg({-1, 3}, {3, 2.5}), false},  {ArcAt({1, 1}, 2, 0, 1), false}, // round the rectangle
        {ArcAt({1, 1}, 1.2, 0, 1), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdgeMeetsRect(context, c.a, r), c.meets) << c.a.P1.X << " " << c.a.P1.Y;
}

// Where the right-angle test holds, IntersectEdges finds nothing or places
// within the tolerance of the common end; it declines short, tilted, arced
// and apart pairs.
TEST_F(Intersect, RightAnglesAtACommonEndMeetOnlyThere) {
    const double tol = context.Tolerance;
    struct Case {
        TDArc a, b;
        bool holds;
    };
    // Large bases bring in rounding: near 2e9 neighbouring doubles are about 2.4e-7 apart, a
    // quarter of the tolerance.
    for (const double base : {0.0, 3.5, 1e6, -2e9}) {
        const TDPoint o{base, base / 3};
        const auto at = [&](double dx, double dy) { return TDPoint{o.X + dx, o.Y + dy}; };
        // Lengths grow with the base so that the long edges stay usable everywhere: l is 1 at the
        // origin and 21 at -2e9.
        const double l = 1 + 1e-8 * std::fabs(base); // well past the rounding allowance
        // The row of six tolerances holds for bases 0 and 3.5 and is declined for the two large
        // ones. Ends half a tolerance apart do not count as common, although they are within the
        // tolerance.
        const Case cases[] = {
            {Seg(o, at(l, 0)), Seg(o, at(0, l)), true},
            {Seg(at(l, 0), o), Seg(at(0, -2 * l), o), true},
            {Seg(o, at(0, -l)), Seg(at(-5 * l, 0), o), true},
            // Six tolerances: long enough near the origin, within the allowance far from it.
            {Seg(o, at(6 * tol, 0)), Seg(o, at(0, l)), std::fabs(base) < 10},
            {Seg(o, at(3 * tol, 0)), Seg(o, at(0, l)), false},             // too short
            {Seg(o, at(l, l * 1e-6)), Seg(o, at(0, l)), false},            // not level
            {Seg(o, at(l, 0)), Seg(at(tol / 2, 0), at(tol / 2, l)), false}, // no common end
            {DArc(o, at(l, 0), 0.2), Seg(o, at(0, l)), false},             // an arc
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(base);
            // The answer must not depend on which edge comes first, so both orders are asked.
            EXPECT_EQ(StraightRightAngleAtCommonEnd(c.a, c.b, tol), c.holds);
            EXPECT_EQ(StraightRightAngleAtCommonEnd(c.b, c.a, tol), c.holds);
            if (!c.holds) continue;
            const int32_t kind = IntersectEdges(context, c.a, c.b);
            // A stretch or two points would contradict the predicate. ikNone is accepted too, so a
            // caller may not assume that the joint is reported.
            ASSERT_TRUE(kind == ikNone || kind == ikPoint || kind == ikTouch) << kind;
            if (kind != ikNone) {
                EXPECT_TRUE(PointsNear(context.Point1, o, tol));
            }
        }
    }
}

// Where one straight edge keeps to one side of the other's line beyond the
// margin, IntersectEdges finds nothing; a point well off a straight edge's
// line is on neither the edge nor its ends. Touching, crossing, collinear,
// near and arced pairs are declined.
TEST_F(Intersect, EdgesToOneSideOfALineDoNotMeet) {
    // The margin is wider than the tolerance: the row at 3 * tol is declined although its end is
    // already more than one tolerance off the line.
    const double tol = context.Tolerance;
    struct Case {
        TDArc a, b;
        bool holds;
    };
    for (const double base : {0.0, 3.5, 1e6, -2e9}) {
        const TDPoint o{base, base / 3};
        const auto at = [&](double dx, double dy) { return TDPoint{o.X + dx, o.Y + dy}; };
        const double l = 1 + 1e-8 * std::fabs(base); // well past the rounding allowance
        // Either line may do the separating. In the third row b crosses the line of a at X = 5.5 *
        // l, past a's end at 4 * l, so a's line does not part them, but a lies wholly on one side
        // of b's line.
        const Case cases[] = {
            {Seg(o, at(4 * l, 0)), Seg(at(l, l), at(3 * l, 2 * l)), true},         // above
            {Seg(o, at(4 * l, 4 * l)), Seg(at(3 * l, 0), at(8 * l, l)), true},     // below a tilted line
            {Seg(o, at(4 * l, 0)), Seg(at(6 * l, l), at(5 * l, -l)), true},        // b's line misses a
            {Seg(o, at(4 * l, 0)), Seg(at(l, l), at(3 * l, -l)), false},           // crossing
            {Seg(o, at(4 * l, 0)), Seg(at(l, 0), at(3 * l, l)), false},            // touching
            {Seg(o, at(4 * l, 0)), Seg(at(5 * l, 0), at(6 * l, 0)), false},        // collinear
            {Seg(o, at(4 * l, 0)), Seg(at(l, 3 * tol), at(3 * l, l)), false},      // too near
            {DArc(o, at(4 * l, 0), 0.2), Seg(at(l, l), at(3 * l, 2 * l)), false}, // an arc
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(base);
            EXPECT_EQ(StraightEdgesSeparated(c.a, c.b, tol), c.holds);
            EXPECT_EQ(StraightEdgesSeparated(c.b, c.a, tol), c.holds);
            if (!c.holds) continue;
            EXPECT_EQ(IntersectEdges(context, c.a, c.b), ikNone);
            EXPECT_EQ(IntersectEdges(context, c.b, c.a), ikNone);
            // Links the two predicates: a point reported as off the line of a must also be refused
            // by PointOnEdge, which allows for the tolerance.
            for (const TDPoint& p : {c.b.P1, c.b.P2})
                if (PointOffStraightEdgeLine(c.a, p, tol)) {
                    EXPECT_FALSE(PointOnEdge(context, c.a, p));
                }
        }
        // Distance is taken to the endless line, not to the segment. The point at 2 * l is well
        // past the end, yet at 3 * tol above the line it is declined; an arc is declined wherever
        // the point is.
        EXPECT_TRUE(PointOffStraightEdgeLine(Seg(o, at(l, 0)), at(2 * l, l), tol));
        EXPECT_FALSE(PointOffStraightEdgeLine(Seg(o, at(l, 0)), at(2 * l, 3 * tol), tol));
        EXPECT_FALSE(PointOffStraightEdgeLine(DArc(o, at(l, 0), 0.2), at(2 * l, l), tol));
    }
}

// A straight edge and an arc joined at an end: where the quick test holds,
// IntersectEdges finds nothing or a point exactly at the joint, in either
// order. Segments tangent at the joint, tilted from the tangent by a few
// tolerances over the radius (their second point near the joint), radial,
// chords of the arc and lines across it; both answers must come up.
TEST_F(Intersect, AStraightEdgeAndAnArcJoinedMeetOnlyThere) {
    const double tol = context.Tolerance;
    // These two counters prove that the loops reach both answers; without them a predicate that
    // returned false each time would pass.
    int held = 0;
    int declinedTwoPoints = 0;
    for (const double base : {0.0, 3.5, 1e6}) {
        for (const double r : {0.01, 20.0, 1000.0}) {
            for (const double start : {0.0, 0.3, 2.0, -1.9}) {
                const TDPoint centre{base + 0.25, base / 3 - 0.5};
                const TDCircle circle{centre, r};
                const double sweep = 0.7;
                const TDArc arc = ArcAt(centre, r, start, sweep);
                const TDPoint j = arc.P1;
                // The unit tangent along the arc at its start, and the way out of the circle.
                const TDPoint along{-std::sin(start), std::cos(start)};
                const TDPoint out{std::cos(start), std::sin(start)};
                // Returns the far end of a segment that arrives at the joint against the tangent,
                // turned by tilt. With start 0 the tangent is (0, 1), so tilt 0 gives a point
                // straight below the joint. A positive tilt moves it out of the circle, a negative
                // one into it.
                const auto from = [&](double tilt, double length) {
                    const double c = std::cos(tilt), s = std::sin(tilt);
                    return TDPoint{j.X - length * (c * along.X - s * out.X),
                                   j.Y - length * (c * along.Y - s * out.Y)};
                };
                std::vector<TDArc> segments;
                // A line tilted by t from the tangent cuts the circle again at a chord of 2 * r *
                // sin(t). With t = tilt * tol / r that is about 2 * tilt * tol whatever the
                // radius, so 0.3 puts the second point 0.6 tolerances from the joint and 2.0 puts
                // it 4 away. The length 3 * r exceeds the diameter, so the segment reaches past
                // that second point.
                for (const double tilt :
                     {0.0, 0.3, -0.3, 0.6, -0.6, 1.0, -1.0, 2.0, -2.0, 4.0, -4.0, 1e3, -1e3})
                    segments.push_back(Seg(from(tilt * tol / r, 3 * r), j));
                segments.push_back(Seg(j, centre));                                   // radial
                // Meets the arc at the joint and again at its middle, a true case of two points
                // that the predicate must decline.
                segments.push_back(Seg(j, PointOnCircle(circle, start + sweep / 2))); // chord
                segments.push_back(Seg(from(0.2, 3 * r), j));                         // across the circle
                segments.push_back(Seg(j, PointOnCircle(circle, start + sweep)));     // both ends near
                for (const TDArc& segment : segments) {
                    for (const bool segmentFirst : {true, false}) {
                        SCOPED_TRACE(testing::Message()
                                     << base << " " << r << " " << start << " " << segmentFirst);
                        const TDArc& a = segmentFirst ? segment : arc;
                        const TDArc& b = segmentFirst ? arc : segment;
                        // The predicate gets its own context with the same tolerance, so the
                        // reference call below cannot depend on anything it leaves behind.
                        TEdgeIntersector quick;
                        SetIntersectTolerance(quick, tol);
                        const bool holds = StraightAndArcMeetOnlyAtJoint(quick, a, b);
                        const int32_t kind = IntersectEdges(context, a, b);
                        if (holds) {
                            ++held;
                            ASSERT_TRUE(kind == ikNone || kind == ikPoint || kind == ikTouch) << kind;
                            if (kind != ikNone) {
                                // Stricter than the right-angle test: the point must equal the
                                // joint, not merely lie within the tolerance of it.
                                EXPECT_TRUE(PointsEqual(context.Point1, j));
                            }
                        } else if (kind == ikTwoPoints) {
                            ++declinedTwoPoints;
                        }
                    }
                }
            }
        }
    }
    // Fails if no pair was accepted, in which case the checks inside the loops would have verified
    // nothing.
    EXPECT_GT(held, 0);
    EXPECT_GT(declinedTwoPoints, 0);
    // Two straight edges, two arcs, and ends not paired once are declined.
    const TDArc arc = ArcAt({0, 0}, 1, 0, 1);
    // Exactly one of the edges must be an arc: this pair shares (1, 0) but is straight, and the
    // next shares it with two arcs.
    EXPECT_FALSE(StraightAndArcMeetOnlyAtJoint(context, Seg({1, -1}, {1, 0}), Seg({1, 0}, {2, 0})));
    EXPECT_FALSE(StraightAndArcMeetOnlyAtJoint(context, ArcAt({0, 0}, 1, -1, 1), arc));
    // The segment starts at (2, 0), which is no end of the arc, while the chord in the next line
    // shares both ends.
    EXPECT_FALSE(StraightAndArcMeetOnlyAtJoint(context, Seg({2, 0}, {3, 0}), arc));
    EXPECT_FALSE(StraightAndArcMeetOnlyAtJoint(context, Seg(arc.P2, arc.P1), arc));
}

} // namespace
} // namespace korvo::Geometry

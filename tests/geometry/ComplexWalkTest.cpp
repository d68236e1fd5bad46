/*
 * Checks how contours are read: equality of commands, geometry of single edges, the enumerators
 * that walk a contour, ray crossings, and the queries for bounds, hits, area and length. Contours
 * come from Build, AddRect or AddCircle, and many tests run a table of cases against them, naming
 * the failing row in the message. An enumerator is positioned with First and moved with Next; both
 * tell whether there is a current item, and Eof reports the end of the walk. Positions are command
 * indexes, so the expected numbers depend on the order in which a contour's commands were added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "geometry/Complex.h"
#include "geometry/ComplexTestSupport.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::ContoursAndComplex {
namespace {

using test::A;
using test::Build;
using test::L;
using test::M;
using test::Near;

constexpr double kPi = std::numbers::pi;

// The square (0, 0) - (10, 10), closed.
void Square(TContour& c) {
    c.Clear();
    c.AddRect({0, 0, 10, 10}, true);
}

// ---- Commands and edge records ---------------------------------------------------------

TEST(ComplexCommands, EqualityFollowsTheKind) {
    // The next double above 1. Points are compared exactly, so even this smallest step makes two
    // commands differ.
    const double beside = std::nextafter(1.0, 2.0);
    const struct {
        TContourCommand a, b;
        bool equal;
    } cases[] = {
        {CloseLineCommand(), {cmdCloseLine, {1, 2}, 0}, true}, // a closing point means nothing
        {MoveToCommand({1, 0}), MoveToCommand({beside, 0}), false},
        {LineToCommand({1, 0}), LineToCommand({1, 0}), true},
        {ArcToCommand({1, 0}, 0.5), ArcToCommand({1, 0}, 0.25), false},
        {CloseArcCommand(0.5), {cmdCloseArc, {3, 3}, 0.5}, true},
        {CloseArcCommand(0.5), CloseArcCommand(-0.5), false},
        {MoveToCommand({1, 0}), LineToCommand({1, 0}), false},
        {{9, {}, 0}, {9, {}, 0}, false}, // no such kind
    };
    // The row with kind 9 compares two identical commands and still expects false: an unknown kind
    // equals nothing, not even itself.
    for (const auto& c : cases)
        EXPECT_EQ(ContourCommandsEqual(c.a, c.b), c.equal) << testing::PrintToString(c.a);
}

TEST(ComplexEdges, MakeArcInfoAndTheEdgeHelpers) {
    TDArcInfo half; // counter-clockwise from (0, 0) to (2, 0): below the chord
    // Convexity 1 makes a half circle: the chord is 2 long, so the centre is its middle (1, 0),
    // the radius 1 and the sweep pi.
    MakeArcInfo({0, 0}, {2, 0}, half, 1);
    EXPECT_TRUE(Near(half.Center, {1, 0}));
    EXPECT_NEAR(half.Sweep, kPi, 1e-12);
    EXPECT_NEAR(half.Radius, 1, 1e-12);
    EXPECT_NEAR(EdgeLength(half), kPi, 1e-12);
    EXPECT_NEAR(EdgeStartDirection(half), 3 * kPi / 2, 1e-12); // heading down
    EXPECT_NEAR(EdgeEndDirection(half), kPi / 2, 1e-12);       // coming up
    TDPoint m;
    ASSERT_TRUE(EdgeMidPoint(half, m));
    EXPECT_TRUE(Near(m, {1, -1}));
    TDRect r;
    // Both ends have Y = 0, so a box of the end points alone would be flat; the lowest point of
    // the arc, (1, -1), has to widen it.
    EdgeBounds(half, r);
    EXPECT_TRUE(Near(r.MinXMinY(), {0, -1}) && Near(r.MaxXMaxY(), {2, 0})) << testing::PrintToString(r);

    // Beyond the arc's ends the nearest point is an end.
    EXPECT_NEAR(DistanceToEdge(half, {-1, 1}), std::sqrt(2.0), 1e-12);
    // Seen from the centre (1, 0), this point lies above the chord, outside the lower half that
    // the arc sweeps, so the answer is the nearer end (2, 0).
    EXPECT_TRUE(Near(NearestPointOnEdge(half, {2.5, 1}), {2, 0}));
    // Straight below the centre the sweep does cover the direction: the point is 3 from the
    // centre, less the radius 1, which leaves 2.
    EXPECT_NEAR(DistanceToEdge(half, {1, -3}), 2, 1e-12);
    EXPECT_TRUE(Near(NearestPointOnEdge(half, {1, -3}), {1, -1}));

    // With both ends in one place no circle is defined, so the requested convexity 1 is replaced
    // by 0 and the edge counts as straight.
    TDArcInfo none;
    MakeArcInfo({1, 1}, {1, 1}, none, 1); // no centre: straight
    EXPECT_EQ(none.Convexity, 0);
    TDArcInfo line;
    MakeArcInfo({0, 0}, {4, 0}, line, 0);
    // The projection of (5, 1) falls at X = 5, past the end of the line, and is held to (4, 0);
    // that of (1, 1) falls within it.
    EXPECT_TRUE(Near(NearestPointOnEdge(line, {5, 1}), {4, 0}));
    EXPECT_TRUE(Near(NearestPointOnEdge(line, {1, 1}), {1, 0}));
    EXPECT_EQ(EdgeLength(line), 4);
    EXPECT_EQ(EdgeStartDirection(line), 0);
}

TEST(ComplexEdges, DistanceToArcInfo) {
    TDArcInfo e;
    MakeArcInfo({0, 0}, {2, 0}, e, 1);
    // The arc record carries no end points, which is why they are passed beside it.
    const TContourArcRec arc{e.Convexity, e.Center, e.Sweep, e.Radius};
    EXPECT_NEAR(DistanceToArcInfo({1, -3}, e.P1, e.P2, &arc), 2, 1e-12);              // within the sweep
    EXPECT_NEAR(DistanceToArcInfo({-1, 1}, e.P1, e.P2, &arc), std::sqrt(2.0), 1e-12); // nearer end
    EXPECT_NEAR(DistanceToArcInfo({1, 1}, e.P1, e.P2, nullptr), 1, 1e-12);            // straight
    // A convexity this close to 0 is taken as straight although centre, sweep and radius are still
    // filled in. The distance tells the two apart: 1 to the chord, but sqrt(2) to the arc, whose
    // nearest points to (1, 1) are its ends.
    const TContourArcRec flat{1e-16, e.Center, e.Sweep, e.Radius};
    EXPECT_NEAR(DistanceToArcInfo({1, 1}, e.P1, e.P2, &flat), 1, 1e-12);
}

// ---- Enumerators ------------------------------------------------------------------------

TEST(ComplexEnumerators, EdgesSkippingDegenerateOnes) {
    // Command indexes of the two end points. For a closing edge, last is the part's first command,
    // not the closing command, as in {2, 0} for the ring.
    struct TEdge {
        int32_t first, last;
        bool firstOfPart, lastOfPart, closing;
    };
    // A skipped edge shifts the indexes of its neighbour. In "A B B C" the edge from 1 to 2 has no
    // length, so the first edge runs from 0 to 2 and the next starts at 2. In "A A B" the part has
    // nothing before the skipped edge, so its first edge starts at 1 and still counts as first of
    // the part.
    const struct {
        const char* name;
        std::initializer_list<TContourCommand> commands;
        std::vector<TEdge> edges;
    } cases[] = {
        {"A B B C",
         {M(0, 0), L(1, 0), L(1, 0), L(2, 0)},
         {{0, 2, true, false, false}, {2, 3, false, true, false}}},
        {"A A B", {M(0, 0), L(0, 0), L(1, 0)}, {{1, 2, true, true, false}}},
        {"ring",
         {M(0, 0), L(1, 0), L(1, 1), CloseLineCommand()},
         {{0, 1, true, false, false}, {1, 2, false, false, false}, {2, 0, false, true, true}}},
        // The closing edge has no length: the edge before it ends the part.
        {"ring back to its start, then a second part",
         {M(0, 0), L(1, 0), L(0, 0), CloseLineCommand(), M(5, 5), L(6, 5)},
         {{0, 1, true, false, false}, {1, 2, false, true, false}, {4, 5, true, true, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContour contour;
        Build(contour, c.commands);
        std::vector<TEdge> edges;
        TContourEdgeEnum e;
        // The last argument of First turns on the skipping of edges without length.
        for (bool more = e.First(contour, 0, true); more; more = e.Next())
            edges.push_back({e.FirstIndex, e.LastIndex, e.IsFirstOfPart(), e.IsLastOfPart(), e.IsClosing()});
        EXPECT_TRUE(e.Eof());
        // Has to be an ASSERT: the loop below indexes both lists by the size of the first.
        ASSERT_EQ(edges.size(), c.edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(edges[i].first, c.edges[i].first);
            EXPECT_EQ(edges[i].last, c.edges[i].last);
            EXPECT_EQ(edges[i].firstOfPart, c.edges[i].firstOfPart);
            EXPECT_EQ(edges[i].lastOfPart, c.edges[i].lastOfPart);
            EXPECT_EQ(edges[i].closing, c.edges[i].closing);
        }
    }
}

TEST(ComplexEnumerators, EdgesFromTheMiddleOfAPartAndTheirArcData) {
    TContour c;
    // The circle is a move to (-1, 0), an arc to (1, 0) and a closing arc, commands 0 to 2.
    c.AddCircle({0, 0}, true, 1);
    TContourEdgeEnum e;
    ASSERT_TRUE(e.First(c, 2, false)); // the closing arc, back to the part start
    EXPECT_EQ(e.FirstIndex, 1);
    EXPECT_EQ(e.LastIndex, 0);
    // EdgeIndex is the command that draws the edge, here the closing arc 2, while LastIndex names
    // the command holding its end point, 0.
    EXPECT_EQ(e.EdgeIndex, 2);
    EXPECT_TRUE(Near(e.Edge.P1, {1, 0}) && Near(e.Edge.P2, {-1, 0}));
    EXPECT_EQ(e.Edge.Convexity, 1);
    EXPECT_NEAR(e.Edge.Radius, 1, 1e-12);
    EXPECT_TRUE(e.IsClosing());
    EXPECT_FALSE(e.Next());
    // Indexes just past the last command and below 0 are refused.
    EXPECT_FALSE(e.First(c, 3, false));
    EXPECT_FALSE(e.First(c, -1, false));
}

TEST(ComplexEnumerators, VerticesAndParts) {
    TContour c;
    Build(c, {M(0, 0), L(1, 0), CloseLineCommand(), M(5, 5), L(6, 5), L(7, 5)});
    std::vector<int32_t> vertices;
    TContourVertexEnum v;
    // Command 2 closes the first part and has no vertex of its own, so the walk moves on to 3.
    for (bool more = v.First(c, 2); more; more = v.Next())
        vertices.push_back(v.Index);
    EXPECT_EQ(vertices, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_TRUE(v.Eof());

    // Starting from any of the listed commands finds the whole part around it, so 0, 1 and 2 give
    // the same range. Index 6 is past the end: First fails and leaves the empty range 0 to -1, not
    // closed.
    const struct {
        int32_t index;
        int32_t first, last;
        bool closed;
    } parts[] = {{0, 0, 2, true}, {1, 0, 2, true}, {2, 0, 2, true}, {4, 3, 5, false}, {6, 0, -1, false}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.index);
        TContourPartEnum part;
        EXPECT_EQ(part.First(c, p.index), p.last >= p.first);
        EXPECT_EQ(part.FirstIndex, p.first);
        EXPECT_EQ(part.LastIndex, p.last);
        EXPECT_EQ(part.Closed, p.closed);
    }
    // A fresh enumerator, placed on the first part, has exactly one more part to go to.
    TContourPartEnum part;
    part.First(c, 0);
    EXPECT_TRUE(part.Next());
    EXPECT_EQ(part.FirstIndex, 3);
    EXPECT_FALSE(part.Next());
    EXPECT_TRUE(part.Eof());
}

TEST(ComplexEnumerators, SegmentsPassOverWhatAddsNoLength) {
    TContour c;
    // Two commands add no length: the line to (0, 0) right after the move, and the closing
    // command, since the line before it is already back at the start.
    Build(c, {M(0, 0), L(0, 0), L(2, 0), A(2, 2, 0.5), L(0, 0), CloseLineCommand(), M(5, 5), L(6, 5)});
    struct TSegment {
        TDPoint p1, p2;
        bool arc, start, end, closing;
    };
    // The first segment still counts as the part's start although a command was passed over before
    // it. The third carries the closing flag of the empty closing command, unlike the edge walk
    // above, where the edge before such a command is not closing.
    const std::vector<TSegment> expected = {
        {{0, 0}, {2, 0}, false, true, false, false},
        {{2, 0}, {2, 2}, true, false, false, false},
        {{2, 2}, {0, 0}, false, false, true, true}, // the closing command of no length
        {{5, 5}, {6, 5}, false, true, true, false},
    };
    std::vector<TSegment> segments;
    TContourSegmentEnum s;
    for (bool more = s.First(c); more; more = s.Next())
        segments.push_back({s.Segment.P1, s.Segment.P2, s.Segment.Convexity != 0, s.AtPartStart(),
                            s.AtPartEnd(), s.IsClosing()});
    // After the walk the enumerator stands at a part end and no longer at a part start.
    EXPECT_TRUE(s.Eof() && s.AtPartEnd() && !s.AtPartStart());
    ASSERT_EQ(segments.size(), expected.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(segments[i].p1.IsEqual(expected[i].p1) && segments[i].p2.IsEqual(expected[i].p2));
        EXPECT_EQ(segments[i].arc, expected[i].arc);
        EXPECT_EQ(segments[i].start, expected[i].start);
        EXPECT_EQ(segments[i].end, expected[i].end);
        EXPECT_EQ(segments[i].closing, expected[i].closing);
    }
}

// Walks must not see their contour change; if one does, it ends instead of
// reading records that are gone.
TEST(ComplexEnumerators, AContourEmptiedDuringAWalkEndsIt) {
    TContour c;
    c.AddRect({0, 0, 1, 1}, true);
    TContourEdgeEnum e;
    TContourVertexEnum v;
    TContourSegmentEnum s;
    // All three walks have to be under way before the contour is cleared, or the calls to Next
    // below would prove nothing.
    ASSERT_TRUE(e.First(c, 0, true) && v.First(c, 0) && s.First(c));
    c.Clear();
    EXPECT_FALSE(e.Next());
    EXPECT_FALSE(v.Next());
    EXPECT_FALSE(s.Next());
    EXPECT_TRUE(e.Eof() && v.Eof() && s.Eof());
    // The flags, too, have to be answered without the contour's records.
    EXPECT_FALSE(e.IsLastOfPart());
}

// ---- Ray crossings and point location --------------------------------------------------------

TEST(ComplexRays, CountEdgeRayCrossings) {
    const std::initializer_list<TContourCommand> square = {M(0, 0), L(10, 0), L(10, 10), L(0, 10),
                                                           CloseLineCommand()};
    // Each side vertex joins two edges, yet a ray through it has to count one crossing; at the top
    // and bottom vertices the ring only touches the ray's line, which counts none.
    const std::initializer_list<TContourCommand> diamond = {M(5, 0), L(10, 5), L(5, 10), L(0, 5),
                                                            CloseLineCommand()};
    // A flat run at Y = 5 between (10, 5) and (20, 5): the ring passes
    // through the line there (step) or turns back (notch).
    const std::initializer_list<TContourCommand> step = {M(0, 0),   L(10, 0), L(10, 5),          L(20, 5),
                                                         L(20, 10), L(0, 10), CloseLineCommand()};
    // The run is entered from (10, 0) and left towards (20, 0), both below it, so it adds no
    // crossing, and from (5, 5) only the edge at X = 30 counts. In the step the run is entered
    // from below and left upwards, which makes one crossing.
    const std::initializer_list<TContourCommand> notch = {
        M(0, 0), L(10, 0), L(10, 5), L(20, 5), L(20, 0), L(30, 0), L(30, 10), L(0, 10), CloseLineCommand()};
    // The ray runs towards larger X: from the left of the square it meets both sides, from the
    // right none. The open polyline has an edge at X = 10 in its way, but a part that isn't closed
    // counts no crossings.
    const struct {
        const char* name;
        std::initializer_list<TContourCommand> commands;
        TDPoint p;
        int32_t crossings;
    } cases[] = {
        {"square, inside", square, {5, 5}, 1},
        {"square, left of it", square, {-5, 5}, 2},
        {"square, right of it", square, {15, 5}, 0},
        {"square, level with its base", square, {-5, 0}, 0},
        {"diamond, level with the bottom vertex", diamond, {-5, 0}, 0},
        {"diamond, level with the top vertex", diamond, {-5, 10}, 0},
        {"diamond, through two side vertices", diamond, {-5, 5}, 2},
        {"diamond, inside level with a vertex", diamond, {2, 5}, 1},
        {"step, inside on the run's line", step, {5, 5}, 1},
        {"step, left of it", step, {-5, 5}, 2},
        {"notch, inside on the run's line", notch, {5, 5}, 1},
        {"open polyline", {M(0, 0), L(10, 0), L(10, 10)}, {5, 5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContour contour;
        Build(contour, c.commands);
        TContourPartEnum part;
        ASSERT_TRUE(part.First(contour, 0));
        EXPECT_EQ(CountEdgeRayCrossings(part, c.p, 1e-9), c.crossings);
    }
}

TEST(ComplexRays, LocatePoint) {
    // Both rectangles run the same way round, so the hole comes from parity, not direction: from
    // (4, 4) the ray crosses the sides at X = 6 and X = 10, and two crossings mean outside.
    TContour ringWithHole;
    ringWithHole.AddRect({0, 0, 10, 10}, true);
    ringWithHole.AddRect({3, 3, 6, 6}, true);
    TContour circle;
    circle.AddCircle({0, 0}, true, 1);
    TContour open;
    open.AddRect({0, 0, 10, 10}, false);
    // The result is 0 for outside, 1 for inside and 2 for on an edge within tol. The point (6.05,
    // 4) is 0.05 from the hole's side, so it is on the edge with tol 0.1 and inside the ring with
    // 0.01. Open parts take no part, neither with their edges nor their interior. The point (0.9,
    // 0.9) is in the circle's box but about 1.27 from its centre.
    const struct {
        const char* name;
        const TContour& contour;
        TDPoint p;
        double tol;
        int32_t expected;
    } cases[] = {
        {"in the ring", ringWithHole, {1, 1}, 1e-9, 1},
        {"in the hole", ringWithHole, {4, 4}, 1e-9, 0},
        {"outside", ringWithHole, {11, 4}, 1e-9, 0},
        {"on the hole's edge within tol", ringWithHole, {6.05, 4}, 0.1, 2},
        {"near the edge, beyond tol", ringWithHole, {6.05, 4}, 0.01, 1},
        {"open part's edge", open, {5, 0}, 0.1, 0},
        {"open part's inside", open, {5, 5}, 0.1, 0},
        {"circle's centre", circle, {0, 0}, 1e-9, 1},
        {"circle, level with both joints", circle, {-5, 0}, 1e-9, 0},
        {"circle, touching its top", circle, {-5, 1}, 1e-9, 0},
        {"circle, on its top", circle, {0, 1}, 1e-9, 2},
        {"circle, near a corner of its box", circle, {0.9, 0.9}, 1e-9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.contour.LocatePoint(c.p, c.tol), c.expected) << c.name;
}

// ---- Queries ------------------------------------------------------------------------------------

TEST(ComplexQueries, Bounds) {
    TDRect r;
    TContour c;
    EXPECT_FALSE(c.GetBounds(r));
    c.AddCircle({0, 0}, true, 1); // the bulges at 90 and 270 degrees count
    ASSERT_TRUE(c.GetBounds(r));
    EXPECT_TRUE(Near(r.MinXMinY(), {-1, -1}) && Near(r.MaxXMaxY(), {1, 1})) << testing::PrintToString(r);

    Build(c, {M(-1, 0), A(1, 0, 1)}); // the lower half
    ASSERT_TRUE(c.GetBounds(r));
    EXPECT_TRUE(Near(r.MinXMinY(), {-1, -1}) && Near(r.MaxXMaxY(), {1, 0})) << testing::PrintToString(r);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A point with a NaN coordinate is left out as a whole: its Y of 0 would otherwise lower the
    // box's minimum Y, which stays 1.
    Build(c, {M(nan, 0), L(1, 1), L(2, 3)});
    ASSERT_TRUE(c.GetBounds(r));
    EXPECT_EQ(r, (TDRect{1, 1, 2, 3}));
}

TEST(ComplexQueries, HitTestPrefersVerticesThenEdgesThenInside) {
    TContour c;
    Square(c);
    // Flags select what may be hit: 7 allows everything, 6 leaves out vertices and 3 leaves out
    // the inside. At (0.05, 0.05) the corner is about 0.071 away and the edges only 0.05, yet the
    // vertex wins when allowed. An edge's index is that of the command drawing it; inside and no
    // hit give -1.
    const struct {
        TDPoint p;
        int32_t flags;
        int32_t kind, index;
        TDPoint point;
    } cases[] = {
        {{0.05, 0.05}, 7, kHitVertex, 0, {0, 0}}, {{0.05, 0.05}, 6, kHitEdge, 1, {0.05, 0}},
        {{5, 9.95}, 7, kHitEdge, 3, {5, 10}},     {{0.05, 5}, 7, kHitEdge, 4, {0, 5}}, // the closing edge
        {{5, 5}, 7, kHitInside, -1, {}},          {{5, 5}, 3, kHitNothing, -1, {}},
        {{20, 5}, 7, kHitNothing, -1, {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::PrintToString(t.p) + " flags " + std::to_string(t.flags));
        // The odd starting kind makes a result that was not written show up as a failure.
        TContourHit hit{-7, -1, {}};
        c.HitTest(t.p, t.flags, hit, 0.1);
        EXPECT_EQ(hit.Kind, t.kind);
        EXPECT_EQ(hit.Index, t.index);
        EXPECT_TRUE(Near(hit.Point, t.point));
    }
}

TEST(ComplexQueries, PickDistance) {
    TContour ring;
    Square(ring);
    TContour open;
    open.AddRect({0, 0, 10, 10}, false);
    // With withInside, the inside of a closed part wins over a nearby vertex or edge; without it,
    // vertices come before edges. On a miss, dist is not the smallest distance: from (5, -3) the
    // base is 3 away, but the value is that of the closing edge, whose nearest point is (0, 0).
    const struct {
        const char* name;
        const TContour& contour;
        TDPoint p;
        bool withInside;
        int32_t result;
        double dist;
    } cases[] = {
        {"inside near a vertex", ring, {0.05, 0.05}, true, kHitInside, 100},
        {"vertex", ring, {0.05, 0.05}, false, kHitVertex, std::hypot(0.05, 0.05)},
        {"edge", ring, {5, 0.05}, false, kHitEdge, 0.05},
        {"closing edge", ring, {-0.05, 5}, false, kHitEdge, 0.05},
        {"outside, nothing near", ring, {5, -3}, true, kHitNothing, std::hypot(5, 3)}, // the last edge's
        {"open part near an edge", open, {5, 0.05}, true, kHitEdge, 0.05},
        {"open part, not inside", open, {5, 5}, true, kHitNothing, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so a distance left unset fails the check below.
        double dist = -1;
        EXPECT_EQ(c.contour.PickDistance(c.p, c.withInside, dist, 0.1), c.result);
        EXPECT_NEAR(dist, c.dist, 1e-12);
    }
}

TEST(ComplexQueries, AreaIsCachedUntilTheNextChangeAndLength) {
    TContour c;
    Square(c);
    // -1 marks an area not yet computed. This has to be checked before GetArea, which fills the
    // cache.
    EXPECT_EQ(c.CachedArea(), -1);
    EXPECT_NEAR(c.GetArea(), 100, 1e-12);
    EXPECT_NEAR(c.CachedArea(), 100, 1e-12);
    // Moving the corner (10, 10) to (10, 20) gives cross products of 200 and 100, half of which is
    // 150. The change has to drop the cached 100, or GetArea would return it again.
    c.SetCommandPoint(2, {10, 20}); // the square becomes a quadrilateral of 150
    EXPECT_EQ(c.CachedArea(), -1);
    EXPECT_NEAR(c.GetArea(), 150, 1e-12);
    // The final 10 is the closing edge, which belongs to the length.
    EXPECT_NEAR(c.GetLength(), 10 + 20 + std::hypot(10, 10) + 10, 1e-12);

    TContour circle;
    circle.AddCircle({3, 3}, true, 2);
    // The chords of the two half circles enclose nothing, so the whole area comes from the arcs.
    // With radius 2 the area and the length happen to be the same number, 4 pi.
    EXPECT_NEAR(circle.GetArea(), 4 * kPi, 1e-9);
    EXPECT_NEAR(circle.GetLength(), 4 * kPi, 1e-12);
}

} // namespace
} // namespace korvo::ContoursAndComplex

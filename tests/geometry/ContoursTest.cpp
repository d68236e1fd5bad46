/*
 * Tests contours made of parts, where a part is a run of vertices joined by lines and arcs, open
 * or closed. The tests build parts with AddRing and AddSquare, then check edges, bounds, lengths,
 * areas, point location, edge enumeration and copying. Clockwise rings have positive signed area
 * and counter-clockwise ones negative. LocatePoint answers 0 for outside, 1 for inside and 2 for
 * on the boundary within the tolerance.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "support/MessageOf.h"
#include "geometry/Contours.h"
#include "geometry/ContoursTestSupport.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::Contours {
namespace {

using Geometry::TDVertex;
using test::AddRing;
using test::AddSquare;
using test::MessageOf;
using test::NewContour;
using testing::HasSubstr;

constexpr double kPi = std::numbers::pi;

// Edge i runs from vertex i to vertex i + 1 and takes its convexity from the end vertex. An open
// part has one edge fewer than vertices, hence -1 when empty; closing it adds the edge from the
// last vertex back to vertex 0.
TEST(Contours, EdgesOfClosedAndOpenPartsAndVertexIndexChecks) {
    ComPtr<TContourPart> part(new TContourPart);
    EXPECT_EQ(part->GetEdgeCount(), -1);
    part->AddVertex({0, 0}, 0.5); // the closing edge's convexity
    part->AddVertex({1, 0}, 0);
    part->AddVertex({1, 1}, 0.25);
    EXPECT_EQ(part->GetEdgeCount(), 2);
    const TDArc e1 = part->GetEdge(1);
    EXPECT_EQ(e1.P1, (TDPoint{1, 0}));
    EXPECT_EQ(e1.P2, (TDPoint{1, 1}));
    EXPECT_EQ(e1.Convexity, 0.25);
    part->SetClosed(true);
    EXPECT_EQ(part->GetEdgeCount(), 3);
    const TDArc closing = part->GetEdge(2);
    EXPECT_EQ(closing.P1, (TDPoint{1, 1}));
    EXPECT_EQ(closing.P2, (TDPoint{0, 0}));
    EXPECT_EQ(closing.Convexity, 0.5);

    // Index -1 appends, and inserting at 1 pushes the later vertices up, so the part holds 5
    // vertices when the bounds are probed below.
    EXPECT_EQ(part->InsertVertex(-1, {0, 1}, 0), 3);
    EXPECT_EQ(part->InsertVertex(1, {0.5, -1}, 0), 1);
    EXPECT_EQ(part->GetVertex(1).Y, -1);
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { part->GetVertex(5); }),
                HasSubstr("Index \"5\" out of bounds [0, 5)"));
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] {
                    part->InsertVertex(6, {9, 9}, 0);
                }),
                HasSubstr("Index \"6\" out of bounds [0, 5)"));
    EXPECT_THROW(part->SetConvexity(-1, 0), ERangeError);
    EXPECT_EQ(part->GetVertexCount(), 5);
    part->Clear(8);
    EXPECT_EQ(part->GetVertexCount(), 0);
    EXPECT_FALSE(part->Closed());
}

TEST(Contours, BoundsLengthAndAreaOfArcsAndOpenParts) {
    auto c = NewContour();
    // The upper half of the unit disk, counter-clockwise: a straight bottom
    // and the closing arc back over the top.
    TContourPart* half = AddRing(*c, {{-1, 0, 1}, {1, 0, 0}});
    TDRect r;
    ASSERT_TRUE(half->GetBounds(r));
    // No vertex lies above Y = 0, so the 1 comes from the arc's own extent. Convexity is the
    // tangent of a quarter of the arc's angle: a half circle gives tan(45 degrees) = 1.
    EXPECT_NEAR(r.Y2, 1, 1e-12);
    EXPECT_NEAR(r.X1, -1, 1e-12);
    EXPECT_EQ(r.Y1, 0);
    EXPECT_NEAR(half->GetLength(), 2 + kPi, 1e-12);
    EXPECT_NEAR(half->GetSignedArea(), -kPi / 2, 1e-12);
    EXPECT_NEAR(half->GetArea(), kPi / 2, 1e-12);

    // A clockwise triangle with an arc bulging out of its hypotenuse: the
    // trapezoid sum minus the counter-clockwise circular segment.
    TContourPart* tri = AddRing(*c, {{0, 0, 0}, {0, 2, 0}, {2, 0, std::tan(-kPi / 8)}});
    // The quarter disk has area pi * 2 * 2 / 4 = pi and the triangle 2. The arc turns clockwise
    // like the ring, so its segment adds to the triangle's positive area and the total is pi.
    const double segment = kPi - 2; // quarter disk of radius 2 about the origin minus its triangle
    EXPECT_NEAR(tri->GetSignedArea(), 2 + segment, 1e-12);

    TContourPart* open = AddRing(*c, {{0, 0, 0}, {3, 4, 0}}, false);
    EXPECT_EQ(open->GetSignedArea(), 0);
    EXPECT_EQ(open->GetLength(), 5);
    TContourPart* lone = AddRing(*c, {{7, 8, 0}}, false);
    EXPECT_EQ(lone->GetEdgeCount(), 0);
    EXPECT_EQ(lone->GetLength(), 0);
    ASSERT_TRUE(lone->GetBounds(r));
    EXPECT_EQ(r, (TDRect{7, 8, 7, 8}));
    EXPECT_FALSE(c->NewPart()->GetBounds(r));

    ASSERT_TRUE(c->GetBounds(r));
    EXPECT_NEAR(r.X1, -1, 1e-12);
    EXPECT_EQ(r.X2, 7);
    EXPECT_EQ(r.Y2, 8);
    EXPECT_NEAR(c->GetLength(), 2 + kPi + tri->GetLength() + 5, 1e-12);
}

// One LocatePoint query: the closed ring to build, the point and the expected answer, with a text
// that names the case in a failure.
struct TLocateCase {
    const char* what;
    std::vector<TDVertex> ring;
    TDPoint p;
    int32_t expected;
};

// GetAreaSign against the sign of GetSignedArea: rings whose chords tell it,
// rings whose arcs turn the chords' sign, rings of no area (there and back)
// and of nearly none, major and nearly flat arcs, far from the origin.
TEST(Contours, AreaSignIsTheSignOfTheSignedArea) {
    // Compares with exact zero, so GetAreaSign has to agree even where the area is nothing but
    // rounding error.
    const auto sign = [](double area) { return area > 0 ? 1 : area < 0 ? -1 : 0; };
    const double flat = 2e-10;
    const std::vector<std::vector<TDVertex>> rings = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {1, 0, 1}},
        {{0, 0, 0}, {0, 2, 0}, {2, 0, std::tan(-kPi / 8)}},
        // A thin clockwise triangle whose arc bulges across it the other way.
        {{0, 0, 0}, {5, 0.01, 0}, {10, 0, 0.9}},
        {{0, 0, 0}, {5, 0.01, 0}, {10, 0, -0.9}},
        // A lens and a major arc closed by its chord.
        {{0, 0, 0.5}, {4, 0, 0.5}},
        {{0, 0, 0.5}, {4, 0, -0.5}},
        {{0, 0, 0}, {4, 0, 2.5}},
        {{0, 0, 0}, {4, 0, -2.5}},
        // There and back, arcs and all: no area but the rounding's.
        {{0, 0, 0}, {3, 1, 0.3}, {7, -2, -0.2}, {3, 1, 0.2}},
        {{0, 0, 0}, {3, 1, 0}, {7, -2, 0}, {3, 1, 0}},
        // Nearly flat arcs.
        {{0, 0, 0}, {10, 0, flat}, {10, 10, 0}, {0, 10, -flat}},
        {{0, 0, 0}, {10, 0, flat}, {20, 1e-9, flat}, {10, 2e-9, flat}},
    };
    // At a shift of -3e9 the Y values lie near 1.5e9, where doubles are about 2.4e-7 apart, so the
    // last ring's offsets of 1e-9 and 2e-9 round away. Both methods see the same rounded vertices.
    for (const double shift : {0.0, 1e7, -3e9}) {
        for (size_t i = 0; i < rings.size(); ++i) {
            auto c = NewContour();
            std::vector<TDVertex> ring = rings[i];
            for (TDVertex& v : ring) {
                v.X += shift;
                v.Y -= shift / 2;
            }
            const TContourPart* const part = AddRing(*c, ring);
            EXPECT_EQ(part->GetAreaSign(), sign(part->GetSignedArea())) << "ring " << i << " shift " << shift;
        }
    }
    // The loop above compares two methods with each other and would pass if both had the sign
    // reversed. These three fix it: 0 for open, 1 for clockwise, -1 for counter-clockwise.
    auto c = NewContour();
    EXPECT_EQ(AddRing(*c, {{0, 0, 0}, {3, 4, 0}, {5, 0, 0}}, false)->GetAreaSign(), 0);
    EXPECT_EQ(AddRing(*c, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}})->GetAreaSign(), 1);
    EXPECT_EQ(AddRing(*c, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->GetAreaSign(), -1);

    // Wavy rings with random bulges, and the same ways walked there and back.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // The top 53 bits of the state divided by 2^53 give a double from 0 up to but not including 1.
    // The seed is fixed, so the ring number in a failure names the same ring on every run.
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(state >> 11) / double(uint64_t(1) << 53);
    };
    for (int32_t k = 0; k < 400; ++k) {
        const int32_t n = 3 + int32_t(next() * 40);
        // The scale repeats every 3 rings and the offset every 4, so 12 successive rings meet each
        // pairing, such as a radius near 1e-3 at 1e6.
        const double scale = k % 3 == 0 ? 1e-3 : k % 3 == 1 ? 1 : 1e4;
        const double offset = k % 4 == 0 ? 1e6 : 0;
        std::vector<TDVertex> ring;
        for (int32_t j = 0; j < n; ++j) {
            const double angle = 2 * kPi * j / n;
            const double radius = scale * (1 + 0.5 * next());
            // About half the edges are straight. The others get a bulge within 0.3 of zero for
            // even k and within 1.5 for odd k, where a size above 1 means more than half a circle.
            const double bulge = next() < 0.5 ? 0 : (next() - 0.5) * (k % 2 == 0 ? 0.6 : 3);
            ring.push_back({offset + radius * std::cos(angle), offset + radius * std::sin(angle), bulge});
        }
        // A bulge is stored at its edge's end, so the way back from vertex j to j - 1 takes the
        // bulge of vertex j with its sign turned. The last vertex added repeats vertex 0, which
        // leaves a closing edge of no length.
        if (k % 5 == 4) {
            // Back along the same edges, each arc turned.
            for (int32_t j = n - 1; j > 0; --j)
                ring.push_back({ring[size_t(j - 1)].X, ring[size_t(j - 1)].Y, -ring[size_t(j)].Convexity});
            ring[0].Convexity = 0;
        }
        const TContourPart* const part = AddRing(*c, ring);
        EXPECT_EQ(part->GetAreaSign(), sign(part->GetSignedArea())) << "ring " << k;
    }
}

TEST(Contours, PartLocatesPointsAtVerticesAndHorizontalStretches) {
    const std::vector<TDVertex> diamond{{0, 5, 0}, {5, 0, 0}, {10, 5, 0}, {5, 10, 0}};
    // Level 5 touches this ring at the peak (6, 5) and crosses it at X = 12. Toward +X from (2, 5)
    // that is one crossing, so inside; counting the peak as one more would say outside.
    const std::vector<TDVertex> turning{{0, 0, 0},  {4, 0, 0},   {6, 5, 0}, {8, 0, 0},
                                        {12, 0, 0}, {12, 10, 0}, {0, 10, 0}};
    // The stretch from (7, 5) to (4, 5) has both neighbours going up, so passing it does not
    // change sides; from (1, 5) just the edge at X = 10 counts.
    const std::vector<TDVertex> notch{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {8, 10, 0},
                                      {7, 5, 0}, {4, 5, 0},  {3, 10, 0},  {0, 10, 0}};
    // Here one neighbour of the stretch comes from below and the other goes on up, so the stretch
    // is one crossing: 1 from (1, 5), and 2 with the left edge from (-1, 5).
    const std::vector<TDVertex> stairs{{0, 0, 0}, {3, 0, 0}, {3, 5, 0}, {6, 5, 0}, {6, 10, 0}, {0, 10, 0}};
    const std::vector<TDVertex> halfDisk{{-1, 0, 1}, {1, 0, 0}};
    const TLocateCase cases[] = {
        {"passing vertex", diamond, {2, 5}, 1},
        {"two passing vertices, one of them vertex 0", diamond, {-5, 5}, 0},
        {"on a vertex", diamond, {10, 5}, 2},
        {"turning vertex", turning, {2, 5}, 1},
        {"above the turning vertex", turning, {6, 6}, 1},
        {"stretch between edges going up", notch, {1, 5}, 1},
        {"on the stretch", notch, {5, 5}, 2},
        {"in the notch", notch, {5, 7}, 0},
        {"stretch passed through", stairs, {1, 5}, 1},
        {"edge and stretch passed through", stairs, {-1, 5}, 0},
        {"under the arc", halfDisk, {0, 0.5}, 1},
        {"on the arc", halfDisk, {0, 1}, 2},
        {"above the arc", halfDisk, {0, 1.5}, 0},
        {"ray through the arc twice", halfDisk, {-2, 0.5}, 0},
    };
    for (const TLocateCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto contour = NewContour();
        EXPECT_EQ(AddRing(*contour, c.ring)->LocatePoint(c.p, 1e-6), c.expected);
    }
}

// Both ends of a horizontal edge lie on it: the ray from the right end meets
// the edge only there.
TEST(Contours, PointsAtTheEndsOfHorizontalEdges) {
    auto contour = NewContour();
    TContourPart* line = AddRing(*contour, {{0, 0, 0}, {2, 0, 0}}, false);
    TContourPart* square = AddSquare(*contour, 0, 0, 2);
    for (const TDPoint& p : {TDPoint{0, 0}, TDPoint{1, 0}, TDPoint{2, 0}, TDPoint{2, 2}, TDPoint{0, 2}}) {
        EXPECT_EQ(square->LocatePoint(p, 1e-8), 2) << p.X << " " << p.Y;
        if (p.Y == 0) {
            EXPECT_EQ(line->LocatePoint(p, 1e-8), 2) << p.X;
        }
    }
    EXPECT_EQ(line->LocatePoint({2.5, 0}, 1e-8), 0);
    EXPECT_EQ(line->LocatePoint({-0.5, 0}, 1e-8), 0);
}

// A point within the tolerance of an arc lies on it, also where the ray from
// the point meets the arc's circle only past the arc's end.
TEST(Contours, PointsWithinTheToleranceOfAnArcNearItsEnd) {
    const double c = -std::tan(std::numbers::pi / 8); // a quarter turn clockwise
    auto contour = NewContour();
    TContourPart* quarter = AddRing(*contour, {{0, 0, 0}, {0, 1, 0}, {1, 0, c}});
    TContourPart* arc = AddRing(*contour, {{0, 1, 0}, {1, 0, c}}, false);
    // At X = 0.0005 the arc runs about 1.25e-7 below Y = 1. The points 0.5e-6 above and below that
    // level are thus about 0.63e-6 and 0.38e-6 from it, within the tolerance of 1e-6, and the one
    // 5e-6 above is not.
    const std::pair<TDPoint, int32_t> cases[] = {
        {{0.0005, 1 + 0.5e-6}, 2}, {{0.0005, 1 - 0.5e-6}, 2}, {{-0.5e-6, 1 + 0.5e-6}, 2},
        {{0.0005, 1 + 5e-6}, 0},   {{0.5, 0.5}, 1}};
    for (const auto& [p, expected] : cases) {
        EXPECT_EQ(quarter->LocatePoint(p, 1e-6), expected) << p.X << " " << p.Y;
        EXPECT_EQ(arc->LocatePoint(p, 1e-6), expected == 1 ? 0 : expected) << p.X << " " << p.Y;
    }
}

// A closed part with one vertex has one edge of no length and reports 0 even at its own vertex,
// while an open one acts as a point.
TEST(Contours, OneVertexParts) {
    auto contour = NewContour();
    TContourPart* closed = AddRing(*contour, {{5, 5, 0}});
    TContourPart* open = AddRing(*contour, {{5, 5, 0}}, false);
    EXPECT_EQ(closed->GetEdgeCount(), 1);
    // The tolerance applies to X and Y separately: an offset of 0.9e-6 in both is about 1.27e-6 in
    // a straight line and still counts as on the point.
    const std::pair<TDPoint, int32_t> openCases[] = {
        {{5, 5}, 2}, {{5 + 0.9e-6, 5 - 0.9e-6}, 2}, {{5 + 2e-6, 5}, 0}, {{6, 6}, 0}};
    for (const auto& [p, expected] : openCases) {
        EXPECT_EQ(closed->LocatePoint(p, 1e-6), 0);
        EXPECT_EQ(open->LocatePoint(p, 1e-6), expected);
    }
}

// AddSquare makes its squares counter-clockwise, so a hole comes from nesting, not from direction.
TEST(Contours, ContourLocatesByOddEvenRuleAndSubtractsHoles) {
    auto holed = NewContour();
    AddSquare(*holed, 0, 0, 10);
    AddSquare(*holed, 3, 3, 4);
    const std::pair<TDPoint, int32_t> cases[] = {
        {{5, 5}, 0}, {{3, 5}, 2}, {{7, 4}, 2}, {{1, 1}, 1}, {{11, 1}, 0}};
    for (const auto& [p, expected] : cases)
        EXPECT_EQ(holed->LocatePoint(p, 1e-8), expected) << p.X << " " << p.Y;
    EXPECT_DOUBLE_EQ(holed->GetArea(), 100 - 16);

    // The parts are not in order of size. Depth decides: the outer square gives 100, the next
    // takes away 36 and the innermost adds back 4, so 68.
    auto nested = NewContour();
    AddSquare(*nested, 4, 4, 2);
    AddSquare(*nested, 0, 0, 10);
    AddSquare(*nested, 2, 2, 6);
    EXPECT_DOUBLE_EQ(nested->GetArea(), 100 - 36 + 4);

    auto separate = NewContour();
    AddSquare(*separate, 0, 0, 1);
    AddSquare(*separate, 2, 0, 1);
    AddRing(*separate, {{0, 0, 0}, {5, 5, 0}}, false); // no area
    EXPECT_DOUBLE_EQ(separate->GetArea(), 2);

    auto single = NewContour();
    EXPECT_EQ(single->GetArea(), 0);
    AddRing(*single, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}); // clockwise
    EXPECT_DOUBLE_EQ(single->GetPart(0)->GetSignedArea(), 1);
    EXPECT_DOUBLE_EQ(single->GetArea(), 1);
}

TEST(Contours, EnumeratorsPassOverTinyAndHorizontalEdges) {
    auto c = NewContour();
    c->NewPart(); // empty and open: no edge
    // Edge 0 has no length, edge 1 is horizontal, edge 2 goes up and edge 3 closes the ring from
    // (1, 1) to (0, 0).
    TContourPart* ring = AddRing(*c, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    AddRing(*c, {{9, 9, 0}}, false);
    AddRing(*c, {{0, 0, 0}, {0, 2, 0}}, false);

    TPartEdgeEnum e;
    std::vector<int32_t> seen;
    for (bool more = e.First(*ring, 1e-6); more; more = e.Next())
        seen.push_back(e.Index);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(e.Eof());

    ASSERT_TRUE(e.FirstNonHorizontal(*ring, 1e-6));
    EXPECT_EQ(e.Index, 2);
    TDArc next;
    ASSERT_TRUE(e.PeekNextNonHorizontal(next));
    EXPECT_EQ(next.P1, (TDPoint{1, 1})); // edge 3
    ASSERT_TRUE(e.NextNonHorizontal());
    EXPECT_TRUE(e.IsClosingEdge());
    // Peeking wraps round a closed part and leaves the enumerator where it is; NextNonHorizontal
    // does not wrap and ends after edge 3.
    ASSERT_TRUE(e.PeekNextNonHorizontal(next)); // wraps past edges 0 and 1
    EXPECT_EQ(next.P1, (TDPoint{1, 0}));
    EXPECT_EQ(e.Index, 3);
    EXPECT_FALSE(e.NextNonHorizontal());

    TContourEdgeWalker w;
    std::vector<std::pair<int32_t, int32_t>> walked;
    for (bool more = w.First(*c, 0, 1e-6); more; more = w.Next())
        walked.emplace_back(w.PartIndex, w.EdgeIndex);
    EXPECT_EQ(walked, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {1, 3}, {3, 0}}));
    // Part 2 has no edge, so the walker moves on to part 3. A start equal to the part count finds
    // nothing, while a negative one is an error.
    ASSERT_TRUE(w.First(*c, 2, 0));
    EXPECT_EQ(w.PartIndex, 3);
    EXPECT_FALSE(w.First(*c, 4, 0));
    EXPECT_THROW(w.First(*c, -1, 0), EAssertionFailed);
}

// The sides are above and below the horizontal through the shared point. Where an edge arrives or
// leaves along that horizontal, its direction there gives no side, so the way it curves decides.
TEST(Contours, EdgesLeaveOnOppositeSides) {
    const double q = std::tan(kPi / 8); // a quarter circle
    const TDArc fromBelow{{-1, -1}, {0, 0}, 0};
    const TDArc fromAbove{{-1, 1}, {0, 0}, 0};
    const TDArc arcFromAbove{{-1, 1}, {0, 0}, q}; // arrives along +X, curving down into the point
    const struct {
        TDArc a, b;
        bool expected;
    } cases[] = {
        {fromBelow, {{0, 0}, {1, 1}, 0}, true},
        {fromAbove, {{0, 0}, {1, 1}, 0}, false},
        {fromBelow, {{0, 0}, {1, -1}, 0}, false},
        {fromBelow, {{0, 0}, {1, 1}, q}, true},    // leaves along +X, turning up
        {fromBelow, {{0, 0}, {1, -1}, -q}, false}, // leaves along +X, turning down
        {arcFromAbove, {{0, 0}, {1, 1}, 0}, false},
        {arcFromAbove, {{0, 0}, {1, -1}, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdgesLeaveOnOppositeSides(c.a, c.b, 1e-8), c.expected)
            << c.a.P1.X << "," << c.a.P1.Y << " " << c.a.Convexity << " / " << c.b.P2.X << "," << c.b.P2.Y
            << " " << c.b.Convexity;
}

TEST(Contours, SmallPartsSplittingAndCopies) {
    auto c = NewContour();
    AddRing(*c, {{1, 1, 0}}, false);                      // no edge
    AddRing(*c, {{2, 2, 0}, {2.5, 2.5, 0}, {2, 2.5, 0}}); // fits 0.5
    AddSquare(*c, 5, 5, 1);                               // too large
    c->NewPart();                                         // no vertex
    Geometry::TDPointArray points;
    // The triangle measures exactly 0.5 both ways, so a size equal to the limit still counts as
    // small.
    AddStartPointsOfSmallParts(*c, points, 0.5);
    ASSERT_EQ(points.Count, 2);
    EXPECT_EQ(points.GetItem(0), (TDPoint{1, 1}));
    EXPECT_EQ(points.GetItem(1), (TDPoint{2, 2}));

    auto open = NewContour();
    auto closed = NewContour();
    AddSquare(*open, 0, 0, 1); // cleared first
    SplitContourPartsByClosed(*c, *open, *closed);
    EXPECT_EQ(open->GetPartCount(), 2);
    EXPECT_EQ(closed->GetPartCount(), 2);
    EXPECT_NE(closed->GetPart(0), c->GetPart(1)); // copies
    EXPECT_EQ(closed->GetPart(1)->GetVertex(2).X, 6);

    // Source and target are the same contour: its 4 parts are doubled once, and parts added on the
    // way are not copied again.
    c->AppendParts(*c);
    EXPECT_EQ(c->GetPartCount(), 8);
    auto copy = NewContour();
    copy->Assign(c.Get());
    EXPECT_EQ(copy->GetPartCount(), 8);
    copy->Assign(copy.Get());
    EXPECT_EQ(copy->GetPartCount(), 8);
    EXPECT_EQ(copy->RemovePart(copy->GetPart(7)), 7);
    EXPECT_EQ(copy->RemovePart(c->GetPart(0)), -1);
    copy->Assign(nullptr);
    EXPECT_EQ(copy->GetPartCount(), 0);
}

} // namespace
} // namespace korvo::Contours

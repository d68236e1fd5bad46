#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/HoleCalculators.h"

namespace korvo {
namespace {

using test::AddRing;
using test::AddSquare;
using test::NewContour;

std::vector<bool> Holes(const Contours::TContour& contour, double tolerance = 1e-8) {
    THoleCalculator calculator(tolerance);
    TBooleanArray result;
    calculator.Calculate(contour, result);
    std::vector<bool> flags;
    for (int32_t i = 0; i < result.GetCount(); ++i) {
        flags.push_back(result.GetItem(i));
        EXPECT_EQ(calculator.IsHole(i), flags.back());
    }
    return flags;
}

// The ring with tiny edges, which no line meets: its second vertex followed
// by one within the tolerance, its middle vertex doubled and its first vertex
// repeated at its end.
std::vector<Geometry::TDVertex> WithTinyEdges(std::vector<Geometry::TDVertex> ring) {
    const Geometry::TDVertex first = ring[0];
    const size_t middle = ring.size() / 2;
    ring.insert(ring.begin() + std::ptrdiff_t(middle) + 1, {ring[middle].X, ring[middle].Y, 0});
    ring.insert(ring.begin() + 2, {ring[1].X, ring[1].Y + 5e-9, 0});
    ring.push_back({first.X, first.Y, 0});
    return ring;
}

TEST(HoleCalculators, NestingDecidesWhichRingsAreHoles) {
    auto empty = NewContour();
    EXPECT_EQ(Holes(*empty), std::vector<bool>{});

    auto single = NewContour();
    AddSquare(*single, 0, 0, 1);
    EXPECT_EQ(Holes(*single), std::vector<bool>{false});

    auto holed = NewContour();
    AddSquare(*holed, 3, 3, 4);
    AddSquare(*holed, 0, 0, 10);
    EXPECT_EQ(Holes(*holed), (std::vector<bool>{true, false}));

    auto nested = NewContour();
    AddSquare(*nested, 0, 0, 10);
    AddSquare(*nested, 4, 4, 2);
    AddSquare(*nested, 2, 2, 6);
    EXPECT_EQ(Holes(*nested), (std::vector<bool>{false, false, true}));

    auto separate = NewContour();
    AddSquare(*separate, 0, 0, 1);
    AddSquare(*separate, 2, 0, 1);
    EXPECT_EQ(Holes(*separate), (std::vector<bool>{false, false}));

    // Open parts and parts within the tolerance are never holes.
    auto odd = NewContour();
    AddSquare(*odd, 0, 0, 10);
    AddRing(*odd, {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}}, false);
    AddRing(*odd, {{5, 5, 0}, {5, 5 + 1e-9, 0}});
    AddSquare(*odd, 1, 1, 1);
    EXPECT_EQ(Holes(*odd), (std::vector<bool>{false, false, false, true}));
}

TEST(HoleCalculators, ArcEdgesCrossTheScanLines) {
    // A half disk bulging below its straight top, around a small square.
    auto c = NewContour();
    AddRing(*c, {{0, 0, 0}, {10, 0, 1}});
    AddSquare(*c, 4, -3, 2);
    EXPECT_EQ(Holes(*c), (std::vector<bool>{false, true}));
    EXPECT_NEAR(c->GetArea(), std::numbers::pi * 25 / 2 - 4, 1e-9);
}

TEST(HoleCalculators, LinesThroughTouchingPointsFallBackToTheFirstAnswer) {
    // The inner rectangle lies on the outer one's bottom: every scan line
    // through it meets it first where the outer ring runs too.
    auto c = NewContour();
    AddSquare(*c, 0, 0, 10);
    AddRing(*c, {{2, 0, 0}, {8, 0, 0}, {8, 4, 0}, {2, 4, 0}});
    EXPECT_EQ(Holes(*c), (std::vector<bool>{false, true}));

    THoleCalculator calculator(0);
    EXPECT_EQ(calculator.Tolerance(), 1e-8);
    calculator.Calculate(*c);
    EXPECT_THROW(calculator.IsHole(2), ERangeError);
    EXPECT_THROW(calculator.IsHole(-1), ERangeError);
}

// A row of thin rings, more than the edges read in place, so that the lines
// find their edges in buckets along X (the frame's long sides enter every
// bucket); a barely curved vertex sends the same contour through the edge
// tree. Both give the flags expected, with tiny edges in the rings or not.
TEST(HoleCalculators, ThinRingsInARowAreDecidedAlikeThroughBucketsAndTree) {
    struct TRowCase {
        const char* name;
        double pitch; // from one ring's left side to the next one's
        double width;
        bool frame;
        bool open; // an open part in every fourth ring's place
    };
    const TRowCase cases[] = {
        {"apart in a frame", 2, 1, true, false},
        {"sharing sides in a frame", 1, 1, true, false},
        {"within the tolerance in a frame", 1 + 5e-9, 1, true, false},
        {"thinner than a bucket", 0.01, 0.004, true, false},
        {"apart without a frame", 2, 1, false, false},
        {"open parts between", 2, 1, true, true},
    };
    constexpr int kRings = 40;
    for (const TRowCase& row : cases) {
        for (const double convexity : {0.0, 1e-9}) {
            for (const bool tiny : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (convexity != 0 ? ", tree" : ", buckets") +
                             (tiny ? ", tiny edges" : ""));
                auto c = NewContour();
                const auto ring = [&](const std::vector<Geometry::TDVertex>& vertices, bool closed = true) {
                    AddRing(*c, tiny ? WithTinyEdges(vertices) : vertices, closed);
                };
                std::vector<bool> expected;
                if (row.frame) {
                    // The curved vertex ends the top side; its bulge stays far above the rings.
                    ring({{-1, -1, 0}, {kRings * row.pitch + 1, -1, 0}, {kRings * row.pitch + 1, 10, 0},
                          {-1, 10, convexity}});
                    expected.push_back(false);
                }
                for (int k = 0; k < kRings; ++k) {
                    const double x = k * row.pitch;
                    const bool open = row.open && k % 4 == 0;
                    ring({{x, 0, 0}, {x + row.width, 0, 0}, {x + row.width, 9, 0}, {x, 9, 0}}, !open);
                    expected.push_back(row.frame && !open);
                    if (k == 7) {
                        // Inside a ring inside the frame: not a hole; without the frame a hole.
                        ring({{x + 0.3 * row.width, 4, 0}, {x + 0.7 * row.width, 4, 0}, {x + 0.7 * row.width, 5, 0},
                              {x + 0.3 * row.width, 5, convexity}});
                        expected.push_back(!row.frame);
                    }
                }
                EXPECT_EQ(Holes(*c), expected);
            }
        }
    }
}

// Long rings with hundreds of vertices along X, so that the widest gap
// between them is found through blocks of gaps. The inner ring lies on the
// frame's bottom, and so does a third ring inside it between x = 140 and 240:
// no line decides the inner ring, which takes the answer of its first line, a
// hole left of the third ring and not a hole over it (three parts meet there).
// The first line is cast through the widest gap of the frame's bottom, the
// first on a tie, whichever block of gaps it lies in; all other gaps are then
// tried in turn. A barely curved vertex sends the contour through the edge
// tree; tiny edges in the rings change nothing.
TEST(HoleCalculators, LongRingsAreDecidedThroughTheirWidestGaps) {
    struct TLongCase {
        const char* name;
        double leftGap;  // left in the frame's bottom from x = 80
        double rightGap; // and from x = 200
        bool hole;       // the inner ring
    };
    const TLongCase cases[] = {
        {"a tie: the first one", 3, 3, true},
        {"the widest in a later block", 2, 3, false},
        {"the widest in an earlier block", 3, 2, true},
        {"all alike", 1, 1, true},
    };
    constexpr int kLength = 300;
    for (const TLongCase& row : cases) {
        for (const double convexity : {0.0, 1e-9}) {
            for (const bool tiny : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (convexity != 0 ? ", tree" : ", buckets") +
                             (tiny ? ", tiny edges" : ""));
                auto c = NewContour();
                const auto ring = [&](const std::vector<Geometry::TDVertex>& vertices) {
                    AddRing(*c, tiny ? WithTinyEdges(vertices) : vertices);
                };
                std::vector<Geometry::TDVertex> frame;
                for (int x = 0; x <= kLength; ++x)
                    if ((x <= 80 || x >= 80 + row.leftGap) && (x <= 200 || x >= 200 + row.rightGap))
                        frame.push_back({double(x), 0, 0});
                frame.push_back({kLength, 10, 0});
                frame.push_back({0, 10, convexity});
                ring(frame);
                ring({{20, 0, 0}, {280, 0, 0}, {280, 5, 0}, {20, 5, 0}});
                ring({{140, 0, 0}, {240, 0, 0}, {240, 2, 0}, {140, 2, 0}});
                EXPECT_EQ(Holes(*c), (std::vector<bool>{false, row.hole, false}));
            }
        }
    }
}

} // namespace
} // namespace korvo

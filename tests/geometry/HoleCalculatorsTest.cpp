#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

} // namespace
} // namespace korvo

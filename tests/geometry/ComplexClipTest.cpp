#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/Complex.h"
#include "geometry/ComplexTestSupport.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::ContoursAndComplex {
namespace {

using test::A;
using test::Build;
using test::CommandsNear;
using test::L;
using test::M;

const TContourCommand kClose = CloseLineCommand();

// Clips the commands to r through the unit's working contour, with their bounds.
const TContour& Clipped(std::initializer_list<TContourCommand> commands, const TDRect& r) {
    Build(WorkContour(), commands);
    TDRect bounds;
    EXPECT_TRUE(WorkContour().GetBounds(bounds));
    ClipWorkContourByRect(r, bounds);
    return WorkContour();
}

// Every arc's record is that of its own ends and convexity: the pieces are
// written with the centre of the arc they were cut from.
testing::AssertionResult ArcRecordsFitTheirEnds(const TContour& c) {
    TContourEdgeEnum e;
    for (bool more = e.First(c, 0, false); more; more = e.Next()) {
        if (e.Edge.Convexity == 0) continue;
        TDArcInfo fresh;
        MakeArcInfo(e.Edge.P1, e.Edge.P2, fresh, e.Edge.Convexity);
        if (!fresh.Center.IsNear(e.Edge.Center, 1e-9) || std::abs(fresh.Sweep - e.Edge.Sweep) > 1e-9 ||
            std::abs(fresh.Radius - e.Edge.Radius) > 1e-9)
            return testing::AssertionFailure() << "the arc ending at command " << e.EdgeIndex;
    }
    return testing::AssertionSuccess();
}

TEST(ComplexClip, AContourWithinTheRectangleIsNotTouched) {
    TContour original;
    original.AddCircle({0, 0}, true, 1);
    WorkContour().Assign(&original);
    ScratchContour().Clear();
    ClipWorkContourByRect({-1, -1, 1, 1}, {-1, -1, 1, 1});
    EXPECT_TRUE(WorkContour().IsEqual(&original));
    EXPECT_TRUE(ScratchContour().IsEmpty()); // no side was cut
}

TEST(ComplexClip, StraightEdges) {
    const TDRect left5{-100, -100, 5, 100}; // only X <= 5 cuts the 10 x 10 square
    const struct {
        const char* name;
        std::initializer_list<TContourCommand> input;
        TDRect clip;
        std::vector<TContourCommand> expected;
    } cases[] = {
        {"a larger square becomes the clip rectangle",
         {M(-10, -10), L(10, -10), L(10, 10), L(-10, 10), kClose},
         {-5, -5, 5, 5},
         {M(-5, 5), L(-5, -5), L(5, -5), L(5, 5), kClose}},
        {"a ring crossing one side is closed along it",
         {M(0, 0), L(10, 0), L(10, 10), L(0, 10), kClose},
         left5,
         {M(0, 0), L(5, 0), L(5, 10), L(0, 10), kClose}},
        {"a ring starting outside closes along the side",
         {M(10, 0), L(10, 10), L(0, 10), L(0, 0), kClose},
         left5,
         {M(5, 10), L(0, 10), L(0, 0), L(5, 0), kClose}},
        {"a ring leaving twice is joined along the side",
         {M(0, 0), L(10, 0), L(10, 2), L(0, 2), L(0, 4), L(10, 4), L(10, 6), L(0, 6), kClose},
         left5,
         {M(0, 0), L(5, 0), L(5, 2), L(0, 2), L(0, 4), L(5, 4), L(5, 6), L(0, 6), kClose}},
        {"an open part that comes back starts a new part",
         {M(0, 0), L(10, 0), L(10, 10), L(0, 10)},
         left5,
         {M(0, 0), L(5, 0), M(5, 10), L(0, 10)}},
        {"a part wholly outside goes",
         {M(0, 0), L(1, 0), M(20, 0), L(30, 0), L(30, 5), kClose},
         left5,
         {M(0, 0), L(1, 0)}},
        // Points on the clip line are inside: an edge along it stays, and an
        // edge from it to the outside leaves right there.
        {"vertices on the side",
         {M(0, 0), L(5, 0), L(10, 5), L(5, 10), L(0, 10), kClose},
         {-100, -100, 5, 100},
         {M(0, 0), L(5, 0), L(5, 10), L(0, 10), kClose}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CommandsNear(Clipped(c.input, c.clip), c.expected));
    }
}

// Open, so that no closing along the line can stand in for the edge.
TEST(ComplexClip, AnEdgeOnTheClipLineIsKept) {
    Build(ScratchContour(), {M(0, 0), L(5, 0), L(5, 5), L(0, 5)});
    ClipWorkContourBySide(true, false, 5); // keep X <= 5
    EXPECT_TRUE(CommandsNear(WorkContour(), {M(0, 0), L(5, 0), L(5, 5), L(0, 5)}));
}

// Arcs stay arcs: the pieces lie on the same circle and turn the same way.
TEST(ComplexClip, Arcs) {
    const double x = std::sqrt(0.75);                   // where the unit circle meets Y = 0.5
    const double c30 = std::tan(std::numbers::pi / 24); // an arc of 30 degrees
    const double c120 = std::tan(std::numbers::pi / 6); // of 120 degrees
    const TDRect below{-5, -5, 5, 0.5};
    const struct {
        const char* name;
        std::initializer_list<TContourCommand> input;
        TDRect clip;
        std::vector<TContourCommand> expected;
    } cases[] = {
        {"a ring's arc whose bulge crosses a side: arc, line along the side, arc",
         {M(-1, 0), A(1, 0, 1), CloseArcCommand(1)},
         below,
         {M(-1, 0), A(1, 0, 1), A(x, 0.5, c30), L(-x, 0.5), CloseArcCommand(c30)}},
        {"an arc entering and leaving through a side",
         {M(-1, 1), A(1, 1, 1), L(1, -5), L(-1, -5), kClose}, // a half circle down from Y = 1
         below,
         {M(-x, 0.5), A(x, 0.5, c120), L(1, 0.5), L(1, -5), L(-1, -5), L(-1, 0.5), kClose}},
        {"an open arc whose bulge crosses a side is cut in two",
         {M(-1, 0), A(1, 0, -1)},
         below,
         {M(-1, 0), A(-x, 0.5, -c30), M(x, 0.5), A(1, 0, -c30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TContour& out = Clipped(c.input, c.clip);
        EXPECT_TRUE(CommandsNear(out, c.expected, 1e-9));
        EXPECT_TRUE(ArcRecordsFitTheirEnds(out));
        TDRect r;
        ASSERT_TRUE(out.GetBounds(r));
        EXPECT_LE(r.Y2, 0.5 + 1e-12);
    }
}

} // namespace
} // namespace korvo::ContoursAndComplex

// The crook transform: points along a path, paths without items, and
// picture lines bent over a right-angle turn, cut at the path's ends and
// linearised from arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/Exceptions.h"
#include "render/CrookTransforms.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

struct TCrookFixture {
    // Must stay declared before Crook: members are initialised in declaration order, and Crook's
    // initialiser sets the device on Info before passing it on.
    TDeviceInfo Info;
    TCrookTransform Crook;

    explicit TCrookFixture(std::vector<TDPoint> path, TRect device = TRect{0, 0, 1000, 800})
        : Crook((Info.SetDevice(TPoint{1, 1}, device), Info), 1, 0, 0, 1) {
        // With scale 1, no shift and factor 1, picture coordinates are lengths along the path and
        // distances across it, so expected points can be worked out by hand.
        Geomet::TDPointList points;
        for (const TDPoint& p : path)
            points.Add(p);
        Crook.SetPath(points);
    }
};

// The point commands of a contour, closing commands as (NaN, NaN).
std::vector<TDPoint> CrookVertices(const TContour& contour) {
    std::vector<TDPoint> result;
    for (int32_t i = 0; i < contour.GetCommandCount(); ++i)
        result.push_back(ContoursAndComplex::IsPointCommand(contour.GetCommandKind(i))
                             ? contour.GetCommandPoint(i)
                             : TDPoint{NAN, NAN});
    return result;
}

void ExpectCrookPoints(const std::vector<TDPoint>& actual, const std::vector<TDPoint>& expected) {
    // The size check leaves the helper before expected is indexed out of range. A closing command
    // arrives as NaN, which is near nothing, so it fails the comparison.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].X, expected[i].X, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-9) << "point " << i;
    }
}

// The contour is bent in place. Commands after the first must be lines, so the pieces stay one
// connected part; if everything is cut away, the result is an empty list.
std::vector<TDPoint> BendLine(TCrookFixture& f, const TDPoint& a, const TDPoint& b) {
    TContour contour;
    contour.MoveTo(a);
    contour.LineTo(b);
    f.Crook.TransformContour(contour);
    for (int32_t i = 1; i < contour.GetCommandCount(); ++i)
        EXPECT_EQ(contour.GetCommandKind(i), ContoursAndComplex::cmdLine);
    return CrookVertices(contour);
}

TEST(CrookTransformsTest, PointsFollowThePath) {
    // In.X is the length along the path and In.Y the distance to its left. For {13, 1} on the bent
    // path, the first item uses up 10, leaving 3 up the second; 1 to the left of x = 10 gives {9,
    // 3}.
    struct TCase {
        std::vector<TDPoint> Path;
        TDPoint In, Out;
    };
    const std::vector<TCase> cases = {
        {{{0, 0}, {10, 0}}, {3, 2}, {3, 2}},
        {{{0, 0}, {0, 10}}, {3, 2}, {-2, 3}},
        // Beyond the end the last item goes on, before the start the first.
        {{{0, 0}, {10, 0}, {10, 10}}, {25, 0}, {10, 15}},
        {{{0, 0}, {10, 0}, {10, 10}}, {-2, 1}, {-2, 1}},
        {{{0, 0}, {10, 0}, {10, 10}}, {13, 1}, {9, 3}},
    };
    for (const TCase& c : cases) {
        TCrookFixture f(c.Path);
        const TDPoint out = f.Crook.TransformPoint(c.In);
        EXPECT_NEAR(out.X, c.Out.X, 1e-12);
        EXPECT_NEAR(out.Y, c.Out.Y, 1e-12);
    }
}

TEST(CrookTransformsTest, PathOfIdenticalPointsHasNoItemsAndRaisesTheIndexError) {
    // Steps of zero length make no items, so the path is empty though it was given three points.
    TCrookFixture f({{1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(f.Crook.Path.Count(), 0);
    EXPECT_TRUE(f.Crook.Path.Zones().empty());
    try {
        // With no items the lookup still asks for item 0, hence the index in the message.
        f.Crook.TransformPoint(TDPoint{1, 1});
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
}

TEST(CrookTransformsTest, ItemsLengthsAndZones) {
    // The repeated {10, 0} adds no item. The lengths are 10, 10 and 6, so the last item runs from
    // 20 to 26.
    TCrookFixture f({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {4, 10}});
    ASSERT_EQ(f.Crook.Path.Count(), 3);
    EXPECT_EQ(f.Crook.Path.Item(2).StartLength, 20);
    EXPECT_EQ(f.Crook.Path.Item(2).EndLength, 26);
    // One margins zone, then an expand zone and a shrink zone per joint.
    ASSERT_EQ(f.Crook.Path.Zones().size(), 5u);
    const auto* expand = dynamic_cast<const TExpandZone*>(f.Crook.Path.Zones()[1].get());
    ASSERT_NE(expand, nullptr);
    // The turn is 90 degrees, and cosine and sine of its half, 45 degrees, are both the root of
    // 0.5.
    EXPECT_NEAR(expand->HalfCos, std::sqrt(0.5), 1e-12); // a left turn: inner side up
    EXPECT_NEAR(expand->HalfSin, std::sqrt(0.5), 1e-12);
    EXPECT_NE(dynamic_cast<const TShrinkZone*>(f.Crook.Path.Zones()[4].get()), nullptr);
    // A length exactly on a joint belongs to the item that ends there; lengths outside the path go
    // to the first or last item.
    EXPECT_EQ(f.Crook.Path.FindItem(10), 0);
    EXPECT_EQ(f.Crook.Path.FindItem(15), 1);
    EXPECT_EQ(f.Crook.Path.FindItem(-3), 0);
    EXPECT_EQ(f.Crook.Path.FindItem(30), 2);

    TCrookFixture right({{0, 0}, {10, 0}, {10, -10}});
    // The sign of HalfCos tells the side of the turn: positive for left, negative for right.
    EXPECT_NEAR(dynamic_cast<const TJointZone&>(*right.Crook.Path.Zones()[1]).HalfCos, -std::sqrt(0.5), 1e-12);
}

TEST(CrookTransformsTest, OuterSideOfATurnIsBridged) {
    // y = -1 lies right of the path, outside this left turn. The first item ends at {10, -1} and
    // the second starts at {11, 0}; the bridge joins them. x = 12 is 2 past the corner, so the
    // line ends at {11, 2}. Joints appear twice, as each piece states both its ends.
    TCrookFixture f({{0, 0}, {10, 0}, {10, 10}});
    // Three pieces: along the first item, the bridge round the corner, along the second.
    ExpectCrookPoints(BendLine(f, {8, -1}, {12, -1}), {{8, -1}, {10, -1}, {10, -1}, {11, 0}, {11, 0}, {11, 2}});
}

TEST(CrookTransformsTest, InnerSideOfATurnLosesTheWedge) {
    // At y = 1 the wedge takes lengths 9 to 11, since both map to {9, 1}. The line from 8 to 12
    // keeps its two outer pieces, while 9.8 to 10.2 lies inside the gap.
    TCrookFixture f({{0, 0}, {10, 0}, {10, 10}});
    ExpectCrookPoints(BendLine(f, {8, 1}, {12, 1}), {{8, 1}, {9, 1}, {9, 1}, {9, 2}});
    // Wholly inside the wedge: nothing is left.
    EXPECT_TRUE(BendLine(f, {9.8, 1}, {10.2, 1}).empty());
}

TEST(CrookTransformsTest, LinesAreCutAtThePathsEnds) {
    // The path covers lengths 0 to 10. A line from {8, 0} to {14, 3} is cut a third of the way, at
    // {10, 1}; one from {-2, 2} to {2, 0} is cut halfway, at {0, 1}.
    TCrookFixture f({{0, 0}, {10, 0}});
    EXPECT_TRUE(BendLine(f, {-5, 1}, {-1, 1}).empty());
    EXPECT_TRUE(BendLine(f, {11, 1}, {15, 1}).empty());
    ExpectCrookPoints(BendLine(f, {8, 0}, {14, 3}), {{8, 0}, {10, 1}});
    ExpectCrookPoints(BendLine(f, {-2, 2}, {2, 0}), {{0, 1}, {2, 0}});
}

TEST(CrookTransformsTest, ArcsBecomePolylinesAndClosedPartsStayClosed) {
    // A straight path leaves shapes as they are, so what changes in the arc comes from turning it
    // into lines.
    TCrookFixture f({{0, 0}, {100, 0}});
    TContour arc;
    arc.MoveTo(TDPoint{0, 0});
    arc.ArcTo(TDPoint{10, 0}, 1);
    f.Crook.TransformContour(arc);
    const std::vector<TDPoint> points = CrookVertices(arc);
    ASSERT_GT(points.size(), 4u);
    EXPECT_FALSE(arc.HasArcs());
    for (const TDPoint& p : points)
        EXPECT_NEAR(p.DistanceTo(TDPoint{5, 0}), 5, 1e-9);
    // The arc's end must be hit more exactly than the points between, or the next command would
    // start with a gap.
    EXPECT_NEAR(points.back().X, 10, 1e-12);
    EXPECT_NEAR(points.back().Y, 0, 1e-12);

    TContour square;
    square.AddRect(TDRect{1, 1, 2, 2}, true);
    f.Crook.TransformContour(square);
    // The outline must still end in a closing command, not in a plain line back to the start.
    EXPECT_EQ(square.GetCommandKind(square.GetCommandCount() - 1), ContoursAndComplex::cmdCloseLine);
    TDRect bounds;
    ASSERT_TRUE(square.GetBounds(bounds));
    EXPECT_EQ(bounds, (TDRect{1, 1, 2, 2}));
}

TEST(CrookTransformsTest, StraightSpaceShiftFactorAndFlip) {
    TDeviceInfo info;
    // Top is greater than bottom, which is what sets FlipY.
    info.SetDevice(TPoint{1, 1}, TRect{0, 800, 1000, 0}); // upside down
    TCrookTransform crook(info, 0.5, -1, 3, 2);
    EXPECT_TRUE(crook.FlipY);
    EXPECT_EQ(crook.Scale, 0.5);
    // Here x goes to 2x + 1 and y to -2y, so {1, 2} becomes {3, -4}. Lengths take the factor 2 but
    // not the sign of the flip.
    const TDPoint s = crook.ToStraightSpace(TDPoint{1, 2});
    EXPECT_EQ(s, (TDPoint{3, -4}));
    EXPECT_EQ(crook.TransformLength(1.5), 3);
    Geomet::TDPointList path;
    path.Add(TDPoint{0, 0});
    path.Add(TDPoint{0, 100});
    // unused
    crook.SetPath(path);
    // x in [1, 2] goes to [3, 5] along the path, y in [0, 1] to [-2, 0] across it.
    const TDRect bounds = crook.TransformBounds(TDRect{1, 0, 2, 1});
    EXPECT_NEAR(bounds.X1, 0, 1e-12);
    EXPECT_NEAR(bounds.X2, 2, 1e-12);
    EXPECT_NEAR(bounds.Y1, 3, 1e-12);
    EXPECT_NEAR(bounds.Y2, 5, 1e-12);
}

} // namespace
} // namespace korvo

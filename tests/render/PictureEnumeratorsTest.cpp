// Picture placement enumerators: vertices, arrows, the stretched picture,
// the four vertex in/out variants and pictures along the outline, with and
// without clip bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "figures/PictureEnumerators.h"
#include "figures/StdFigures.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

// One placement as the painter sees it.
struct TSeenPlacement {
    TDPoint Origin;    // the picture's (0, 0)
    // The length of this vector is the scale along the picture and its direction is the turn. A
    // value of (1.5, 2) stands for a scale of 2.5 along a segment that rises 4 for every 3 across.
    TDPoint UnitX;     // the picture's (1, 0) minus Origin
    TDRect Bounds;
    bool Last = false;
    bool Bent = false; // through the crook transform
};

// A device of 1 dpi with an identity projection: Factor 1.
struct TPlacementFixture {
    // Params goes on reading this object after InitPaintParams: a test changes Info later and
    // expects an enumerator built from the same Params to come out mirrored. Info therefore has to
    // live, in place, as long as Params is used.
    TDeviceInfo Info;
    TPaintParams Params;
    TVectImage Picture;

    // An all-zero figure makes the rectangle fill the frame. The figure gets its bounds and has
    // them updated before the picture takes ownership of it, since the pointer is gone after the
    // move.
    explicit TPlacementFixture(const TDRect& frame, const TDRect& figure = TDRect{0, 0, 0, 0}) {
        Info.SetDevice(TPoint{1, 1}, TRect{0, 0, 1000, 800});
        InitPaintParams(nullptr, Info, TPaintOptions{}, Params);
        Picture.SetMargins(frame);
        auto rect = std::make_unique<TNoAttrsRectFigure>();
        rect->SetBounds(figure.IsZero() ? frame : figure);
        rect->UpdateBounds();
        Picture.Add(std::move(rect));
    }

    // Drains the enumerator and copies the points, bounds and flags of the current placement at
    // each step, so that nothing in the result depends on a transform that the next call of Next
    // may change. The enumerator is used up afterwards, so a second walk needs a new one.
    static std::vector<TSeenPlacement> Walk(TPicturePlacementEnumerator& e) {
        std::vector<TSeenPlacement> seen;
        while (e.Next()) {
            const TTransform* t = e.GetTransform();
            const TDPoint origin = t->TransformPoint(TDPoint{0, 0});
            seen.push_back({origin, Geomet::DPointSub(t->TransformPoint(TDPoint{1, 0}), origin),
                            e.GetPlacementBounds(), e.IsLastPlacement(),
                            dynamic_cast<const TCrookTransform*>(t) != nullptr});
            // A bound for an enumerator that never ends: the walk stops at 100001 placements and
            // the caller's check of the count fails instead of the test hanging.
            if (seen.size() > 100000) break;
        }
        return seen;
    }
};

// The tolerance of 1e-9 absorbs the rounding of turns and divisions. The text in what tells the
// cases of a loop apart when one of them fails.
void ExpectPlacementPoint(const TDPoint& actual, const TDPoint& expected, const std::string& what) {
    EXPECT_NEAR(actual.X, expected.X, 1e-9) << what;
    EXPECT_NEAR(actual.Y, expected.Y, 1e-9) << what;
}

void ExpectPlacementRect(const TDRect& actual, const TDRect& expected) {
    EXPECT_NEAR(actual.X1, expected.X1, 1e-9);
    EXPECT_NEAR(actual.Y1, expected.Y1, 1e-9);
    EXPECT_NEAR(actual.X2, expected.X2, 1e-9);
    EXPECT_NEAR(actual.Y2, expected.Y2, 1e-9);
}

// Two parts: (0, 0) -> (10, 0) -> (10, 10), and (20, 0) -> (30, 0).
void AddTwoParts(TContour& contour) {
    // The second MoveTo starts a new part without closing the first. That makes 3 + 2 = 5
    // vertices, 2 + 1 = 3 edges and a length of 20 + 10 = 30, the numbers the counts in the tests
    // below are built on.
    contour.MoveTo(TDPoint{0, 0});
    contour.LineTo(TDPoint{10, 0});
    contour.LineTo(TDPoint{10, 10});
    contour.MoveTo(TDPoint{20, 0});
    contour.LineTo(TDPoint{30, 0});
}

TEST(PictureEnumeratorsTest, ClosedSquareGivesFourVertexPlacements) {
    // The frame is centred on the picture's (0, 0), so the bounds of a placement reach 0.5 to all
    // sides of its vertex.
    TPlacementFixture f(TDRect{-0.5, -0.5, 0.5, 0.5});
    TContour square;
    square.AddRect(TDRect{0, 0, 10, 10}, true);
    // The all-zero rectangle stands for no clipping, not for an empty window, so all four corners
    // are expected. The closed square must not give its starting corner twice.
    TVertexPicturePlacementEnumerator all(f.Params, f.Picture, 0, TDRect{}, square);
    const auto seen = TPlacementFixture::Walk(all);
    ASSERT_EQ(seen.size(), 4u);
    const TDPoint corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (size_t i = 0; i < 4; ++i) {
        ExpectPlacementPoint(seen[i].Origin, corners[i], "vertex");
        ExpectPlacementRect(seen[i].Bounds, Geomet::PointBox(corners[i], 0.5));
        // Vertex placements are not marked as last, not even the fourth one here.
        EXPECT_FALSE(seen[i].Last);
    }
    // Only the placement that meets the clip bounds is given.
    TVertexPicturePlacementEnumerator clipped(f.Params, f.Picture, 0, TDRect{9, 9, 12, 12}, square);
    // The picture at (10, 10) covers 9.5 to 10.5 both ways and meets the window that starts at 9.
    // The one at (10, 0) reaches up to y = 0.5 and the one at (0, 10) to x = 0.5, so both miss it.
    const auto inClip = TPlacementFixture::Walk(clipped);
    ASSERT_EQ(inClip.size(), 1u);
    ExpectPlacementPoint(inClip[0].Origin, TDPoint{10, 10}, "clipped vertex");
}

TEST(PictureEnumeratorsTest, FactorFollowsTheReferenceScale) {
    TPlacementFixture f(TDRect{0, 0, 1, 1});
    TContour point;
    point.MoveTo(TDPoint{5, 5});
    // A reference scale of 0.25 on paper of scale 1 enlarges the picture by 1 / 0.25 = 4, so the
    // unit frame at (5, 5) ends at (9, 9). A reference scale of 0, as in the other tests, leaves
    // the factor at 1 on this device.
    TVertexPicturePlacementEnumerator e(f.Params, f.Picture, 0.25, TDRect{}, point);
    EXPECT_EQ(e.Factor(), 4);
    ASSERT_TRUE(e.Next());
    ExpectPlacementRect(e.GetPlacementBounds(), TDRect{5, 5, 9, 9});

    // An upside-down device mirrors every placement.
    f.Info.SetDevice(TPoint{1, 1}, TRect{0, 800, 1000, 0});
    TVertexPicturePlacementEnumerator mirrored(f.Params, f.Picture, 0, TDRect{}, point);
    EXPECT_TRUE(mirrored.Mirror());
    ASSERT_TRUE(mirrored.Next());
    // Mirroring turns the frame's y range 0 to 1 into -1 to 0 around the vertex, which gives 4 to
    // 5. The x range keeps its direction.
    ExpectPlacementRect(mirrored.GetPlacementBounds(), TDRect{5, 4, 6, 5});
}

TEST(PictureEnumeratorsTest, ArrowOnAnArcSpansTheChord) {
    TPlacementFixture f(TDRect{0, 0, 2, 1});
    TContour arc;
    arc.MoveTo(TDPoint{0, 0});
    // The convexity of 0.5 lifts the middle of the arc 2.5 off its chord. The arrow ignores that
    // and is laid along the straight line between the ends.
    arc.ArcTo(TDPoint{10, 0}, 0.5);
    TArrowPicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{}, arc);
    const auto seen = TPlacementFixture::Walk(e);
    ASSERT_EQ(seen.size(), 1u);
    ExpectPlacementPoint(seen[0].Origin, TDPoint{0, 0}, "arrow start");
    // The chord of 10 divided by the frame width of 2 gives a scale of 5. It applies to the height
    // as well, so the frame of height 1 reaches y = 5 in the bounds below.
    ExpectPlacementPoint(seen[0].UnitX, TDPoint{5, 0}, "arrow scale");
    ExpectPlacementRect(seen[0].Bounds, TDRect{0, 0, 10, 5});
    EXPECT_TRUE(seen[0].Last);
}

TEST(PictureEnumeratorsTest, StretchedPictureFillsTheRectangle) {
    TPlacementFixture f(TDRect{0, 0, 2, 1});
    TContour rect;
    // The target is 4 x 2 and the frame 2 x 1, so both directions are scaled by 2.
    rect.AddRect(TDRect{10, 10, 14, 12}, true);
    TRectPicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{}, rect);
    const auto seen = TPlacementFixture::Walk(e);
    ASSERT_EQ(seen.size(), 1u);
    ExpectPlacementRect(seen[0].Bounds, TDRect{10, 10, 14, 12});

    // Along a slanted first segment the picture turns with it.
    TContour slanted;
    slanted.MoveTo(TDPoint{0, 0});
    slanted.LineTo(TDPoint{3, 4});
    // This second segment, (-8, 6), is perpendicular to the first, (3, 4), so the three vertices
    // span a turned rectangle of 5 x 10.
    slanted.LineTo(TDPoint{-5, 10});
    TRectPicturePlacementEnumerator turned(f.Params, f.Picture, 0, TDRect{}, slanted);
    const auto turnedSeen = TPlacementFixture::Walk(turned);
    ASSERT_EQ(turnedSeen.size(), 1u);
    ExpectPlacementPoint(turnedSeen[0].Origin, TDPoint{0, 0}, "stretched origin");
    // The first segment is 5 long and the frame 2 wide, which gives a scale of 2.5. Along the
    // direction (0.6, 0.8) that makes (1.5, 2).
    ExpectPlacementPoint(turnedSeen[0].UnitX, TDPoint{1.5, 2}, "stretched along");

    TContour line;
    line.MoveTo(TDPoint{0, 0});
    line.LineTo(TDPoint{10, 5});
    // Two vertices give a direction but no second side to stretch to, so the enumerator ends at
    // once instead of giving a flat picture.
    TRectPicturePlacementEnumerator none(f.Params, f.Picture, 0, TDRect{}, line);
    EXPECT_FALSE(none.Next());
}

TEST(PictureEnumeratorsTest, VertexInOutVariants) {
    TPlacementFixture f(TDRect{0, 0, 1, 1});
    TContour contour;
    AddTwoParts(contour);
    constexpr double pi = std::numbers::pi;
    struct TExpected {
        TDPoint Anchor;
        double Angle;
        // Tells whether the edge is the last of its part, not whether the walk is over. With
        // filter 0 the first part gives a single placement, yet its flag stays false because
        // another edge follows in that part.
        bool Last;
    };
    struct TCase {
        // Filter 0 takes the first edge of a part, 1 the last and 2 takes them all. Anchor 0 puts
        // the picture at the edge's end, pointing back along it, and anchor 1 at its start,
        // pointing forward. The edge from (10, 0) to (10, 10) thus gives (10, 10) with -pi / 2 or
        // (10, 0) with pi / 2.
        uint8_t Filter, Anchor;
        std::vector<TExpected> Expected;
    };
    const std::vector<TCase> cases = {
        {2, 0, {{{10, 0}, -pi, false}, {{10, 10}, -pi / 2, true}, {{30, 0}, -pi, true}}},
        {2, 1, {{{0, 0}, 0, false}, {{10, 0}, pi / 2, true}, {{20, 0}, 0, true}}},
        {0, 1, {{{0, 0}, 0, false}, {{20, 0}, 0, true}}},
        {1, 0, {{{10, 10}, -pi / 2, true}, {{30, 0}, -pi, true}}},
    };
    for (const TCase& c : cases) {
        TVertexInOutPicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{}, contour, c.Anchor, c.Filter);
        const auto seen = TPlacementFixture::Walk(e);
        const std::string what = "filter " + std::to_string(c.Filter) + " anchor " + std::to_string(c.Anchor);
        ASSERT_EQ(seen.size(), c.Expected.size()) << what;
        for (size_t i = 0; i < seen.size(); ++i) {
            ExpectPlacementPoint(seen[i].Origin, c.Expected[i].Anchor, what);
            // Comparing the direction as a vector keeps the check free of angle wrapping: pi and
            // -pi count as the same turn.
            ExpectPlacementPoint(seen[i].UnitX, TDPoint{std::cos(c.Expected[i].Angle), std::sin(c.Expected[i].Angle)},
                                 what);
            EXPECT_EQ(seen[i].Last, c.Expected[i].Last) << what;
        }
    }
}

TEST(PictureEnumeratorsTest, VertexInOutRejectsAnUnknownFilter) {
    TPlacementFixture f(TDRect{0, 0, 1, 1});
    TContour contour;
    AddTwoParts(contour);
    // The constructor accepts filter 3. It stands outside the try block because the error is
    // expected from the first Next, when an edge is checked against the filter.
    TVertexInOutPicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{}, contour, 0, 3);
    try {
        e.Next();
        FAIL() << "no error";
    } catch (const EInvalidArgument& error) {
        // The whole text is compared, so renaming the class or the method in the message breaks
        // this test.
        EXPECT_STREQ(error.what(), "Invalid argument (TVertexInOutPicturePlacementEnumerator.CanEnumerateEdge)");
    }
}

TEST(PictureEnumeratorsTest, AllZeroClipBoundsGiveEveryPlacement) {
    TPlacementFixture f(TDRect{0, 0, 1, 1});
    TContour contour;
    AddTwoParts(contour);
    TVertexPicturePlacementEnumerator vertices(f.Params, f.Picture, 0, TDRect{}, contour);
    EXPECT_EQ(TPlacementFixture::Walk(vertices).size(), 5u);
    TArrowPicturePlacementEnumerator arrows(f.Params, f.Picture, 0, TDRect{}, contour);
    const auto seenArrows = TPlacementFixture::Walk(arrows);
    ASSERT_EQ(seenArrows.size(), 3u);
    EXPECT_FALSE(seenArrows[0].Last);
    // The second edge closes the first part and is flagged, although the arrow of the second part
    // is still to come.
    EXPECT_TRUE(seenArrows[1].Last);
    TRectPicturePlacementEnumerator stretched(f.Params, f.Picture, 0, TDRect{}, contour);
    EXPECT_EQ(TPlacementFixture::Walk(stretched).size(), 1u);
    TOutlinePicturePlacementEnumerator outline(f.Params, f.Picture, 0, TDRect{}, contour);
    // Pictures of length 1 on 20 + 10 units, every one of them.
    EXPECT_EQ(TPlacementFixture::Walk(outline).size(), 30u);
}

TEST(PictureEnumeratorsTest, DegenerateInputGivesNoPlacement) {
    TPlacementFixture f(TDRect{0, 0, 3, 1});
    TContour empty;
    TVertexPicturePlacementEnumerator vertices(f.Params, f.Picture, 0, TDRect{}, empty);
    EXPECT_FALSE(vertices.Next());
    TArrowPicturePlacementEnumerator arrows(f.Params, f.Picture, 0, TDRect{}, empty);
    EXPECT_FALSE(arrows.Next());
    TRectPicturePlacementEnumerator stretched(f.Params, f.Picture, 0, TDRect{}, empty);
    EXPECT_FALSE(stretched.Next());
    TOutlinePicturePlacementEnumerator outline(f.Params, f.Picture, 0, TDRect{}, empty);
    EXPECT_FALSE(outline.Next());

    // A frame from x = 1 to x = 1 has no width. Steps of length 0 would never reach the end of the
    // line, so the enumerator must give nothing rather than loop.
    TPlacementFixture flat(TDRect{1, 0, 1, 1});
    TContour line;
    line.MoveTo(TDPoint{0, 0});
    line.LineTo(TDPoint{10, 0});
    TOutlinePicturePlacementEnumerator zeroLength(flat.Params, flat.Picture, 0, TDRect{}, line);
    EXPECT_EQ(zeroLength.PictureLength(), 0);
    EXPECT_FALSE(zeroLength.Next());
}

TEST(PictureEnumeratorsTest, OutlineRunThenBentLastPicture) {
    TPlacementFixture f(TDRect{0, 0, 3, 1});
    TContour line;
    line.MoveTo(TDPoint{0, 0});
    line.LineTo(TDPoint{10, 0});
    // The window leaves a margin of 1 around the line and its pictures, so clipping is active but
    // removes nothing.
    TOutlinePicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{-1, -1, 11, 2}, line);
    EXPECT_EQ(e.PictureLength(), 3);
    const auto seen = TPlacementFixture::Walk(e);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        ExpectPlacementPoint(seen[i].Origin, TDPoint{3.0 * double(i), 0}, "run");
        ExpectPlacementRect(seen[i].Bounds, TDRect{3.0 * double(i), 0, 3.0 * double(i) + 3, 1});
        EXPECT_FALSE(seen[i].Last);
        EXPECT_FALSE(seen[i].Bent);
    }
    // Three whole pictures cover 0 to 9 and leave 1 unit for a picture of length 3. The remainder
    // goes through the crook transform, and its bounds end with the line at 10, not at 9 + 3 = 12.
    EXPECT_TRUE(seen[3].Bent);
    EXPECT_TRUE(seen[3].Last);
    ExpectPlacementPoint(seen[3].Origin, TDPoint{9, 0}, "bent");
    ExpectPlacementRect(seen[3].Bounds, TDRect{9, 0, 10, 1});
}

TEST(PictureEnumeratorsTest, OutlineBendsOverACorner) {
    TPlacementFixture f(TDRect{0, 0, 3, 1});
    TContour corner;
    corner.MoveTo(TDPoint{0, 0});
    corner.LineTo(TDPoint{10, 0});
    corner.LineTo(TDPoint{10, 10});
    TOutlinePicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{-20, -20, 20, 20}, corner);
    const auto seen = TPlacementFixture::Walk(e);
    ASSERT_EQ(seen.size(), 7u);
    // The picture at 9 has 1 unit left before the corner and spends the other 2 on the second
    // edge, so the straight run resumes at (10, 2). Pictures at 2 and 5 fit, and the one at 8 has
    // only 2 of its 3 units left and is bent again.
    const TDPoint origins[] = {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {10, 2}, {10, 5}, {10, 8}};
    const bool bent[] = {false, false, false, true, false, false, true};
    for (size_t i = 0; i < 7; ++i) {
        ExpectPlacementPoint(seen[i].Origin, origins[i], "origin " + std::to_string(i));
        EXPECT_EQ(seen[i].Bent, bent[i]) << i;
        EXPECT_EQ(seen[i].Last, i == 6) << i;
    }
    ExpectPlacementPoint(seen[4].UnitX, TDPoint{0, 1}, "turned run");
    ExpectPlacementRect(seen[3].Bounds, TDRect{9, 0, 10, 2});
}

TEST(PictureEnumeratorsTest, OutlineGivesOnlyThePicturesNearASmallClipWindow) {
    TPlacementFixture f(TDRect{0, 0, 3, 1});
    TContour line;
    line.MoveTo(TDPoint{0, 0});
    line.LineTo(TDPoint{10000, 0});
    // Origins stay multiples of 3 counted from the start of the line, however many pictures are
    // skipped. The one at 4998 ends at 5001 inside the window, the one at 4995 ends before it, and
    // the one at 5010 touches the far border and still counts.
    TOutlinePicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{5000, -1, 5010, 1}, line);
    const auto seen = TPlacementFixture::Walk(e);
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i)
        ExpectPlacementPoint(seen[i].Origin, TDPoint{4998 + 3.0 * double(i), 0}, "near the window");

    // A window above the line that only the pictures' height reaches.
    TOutlinePicturePlacementEnumerator above(f.Params, f.Picture, 0, TDRect{5000, 0.5, 5002, 3}, line);
    // The line at y = 0 lies below the window, but pictures of height 1 reach past y = 0.5. A clip
    // test on the line alone would lose both of them.
    const auto seenAbove = TPlacementFixture::Walk(above);
    ASSERT_EQ(seenAbove.size(), 2u);
    ExpectPlacementPoint(seenAbove[0].Origin, TDPoint{4998, 0}, "reaching up");
    ExpectPlacementPoint(seenAbove[1].Origin, TDPoint{5001, 0}, "reaching up");
}

TEST(PictureEnumeratorsTest, OutlineRunsTouchingTheClipBorderKeepEveryVisiblePicture) {
    // Pictures of length 3; the clip bounds (3, -1, 15, 1) see the origins 0 to
    // 15, and the run's ends lie on the border of the rectangle its pictures'
    // origins are related to (x from 0 to 18).
    struct TCase {
        const char* Name;
        double From, To;
        // The pictures at 0 and 15 merely touch the window, at x = 3 and x = 15, and must still be
        // given. In the last case the line starts at 3, so origin 0 does not exist.
        std::vector<double> Origins;
    };
    const std::vector<TCase> cases = {
        {"leaving from the border", 0, 30, {0, 3, 6, 9, 12, 15}},
        {"from border to border", 0, 18, {0, 3, 6, 9, 12, 15}},
        {"from inside to the border", 3, 18, {3, 6, 9, 12, 15}},
    };
    for (const TCase& c : cases) {
        TPlacementFixture f(TDRect{0, 0, 3, 1});
        TContour line;
        line.MoveTo(TDPoint{c.From, 0});
        line.LineTo(TDPoint{c.To, 0});
        TOutlinePicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{3, -1, 15, 1}, line);
        const auto seen = TPlacementFixture::Walk(e);
        ASSERT_EQ(seen.size(), c.Origins.size()) << c.Name;
        for (size_t i = 0; i < seen.size(); ++i)
            ExpectPlacementPoint(seen[i].Origin, TDPoint{c.Origins[i], 0}, c.Name);
    }
}

TEST(PictureEnumeratorsTest, OutlineWalksArcsChordByChord) {
    TPlacementFixture f(TDRect{0, 0, 1, 0.1});
    TContour circle;
    circle.AddCircle(TDPoint{0, 0}, true, 10);
    TOutlinePicturePlacementEnumerator e(f.Params, f.Picture, 0, TDRect{}, circle);
    const auto seen = TPlacementFixture::Walk(e);
    // About the circumference in pictures of length 1, each starting on a
    // chord that keeps within a few thousandths of the circle.
    EXPECT_GE(seen.size(), 62u);
    // The circumference is 2 * pi * 10, about 62.8, so 62 whole pictures and a partial one are
    // expected. The range leaves room for the chords being slightly shorter than the arcs.
    EXPECT_LE(seen.size(), 64u);
    for (const TSeenPlacement& p : seen)
        EXPECT_NEAR(std::hypot(p.Origin.X, p.Origin.Y), 10, 0.01);
    EXPECT_TRUE(seen.back().Last);
}

} // namespace
} // namespace korvo

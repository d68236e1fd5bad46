#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "geometry/GeometTestSupport.h"
#include "geometry/Geometry.h"
#include "platform/Exceptions.h"

namespace korvo::Geometry {
namespace {

using test::Near;
constexpr double kHalfTurn = std::numbers::pi;

TEST(Geometry, ArcCenterOfHalfCirclesAndSmallConvexities) {
    const struct {
        double convexity;
        TDPoint center;
        double radius, sweep;
    } cases[] = {
        {1, {1, 0}, 1, kHalfTurn},
        {-1, {1, 0}, 1, -kHalfTurn},
        {std::tan(0.5 / 4), {1, 1 / std::tan(0.25)}, 1 / std::sin(0.25), 0.5},
        {-std::tan(0.004 / 4), {1, -1 / std::tan(0.002)}, 1 / std::sin(0.002), -0.004}, // |c| <= 0.01
        {std::tan(5.0 / 4), {1, 1 / std::tan(2.5)}, 1 / std::sin(2.5), 5.0},            // past a half circle
        {-std::tan(5.0 / 4), {1, -1 / std::tan(2.5)}, 1 / std::sin(2.5), -5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.convexity);
        TDPoint center;
        double radius = 0, sweep = 0;
        ASSERT_TRUE(CalcArcCenter(DArc({0, 0}, {2, 0}, c.convexity), center, radius, sweep));
        EXPECT_TRUE(Near(center, c.center, 1e-9 * std::max(1.0, radius)));
        EXPECT_NEAR(radius, c.radius, 1e-9 * radius);
        EXPECT_NEAR(sweep, c.sweep, 1e-12);
        const TDArcInfo info = ArcToEdge(DArc({0, 0}, {2, 0}, c.convexity));
        EXPECT_EQ(info.Sweep, sweep);
        EXPECT_EQ(info.Radius, radius);
    }
    TDPoint untouched{7, 7};
    double r = 3, s = 4;
    EXPECT_FALSE(CalcArcCenter(DArc({0, 0}, {2, 0}, 1e-10), untouched, r, s)); // straight in this unit
    EXPECT_FALSE(CalcArcCenter(DArc({1, 1}, {1, 1}, 1), untouched, r, s));
    EXPECT_EQ(untouched, (TDPoint{7, 7}));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(s, 4);
    EXPECT_TRUE(Geometry::ArcIsStraight(DArc({0, 0}, {1, 0}, 1e-10)));
    EXPECT_TRUE(Geometry::ArcIsCurved(DArc({0, 0}, {1, 0}, 2e-10)));
}

// The centres are kept per thread by the arcs' bits: an arc asked again, after
// more arcs than are kept and in another order, on another thread, or right
// after its reverse, its twin one bit apart or a straight edge, gets the
// centre its own ends and bulge give, bit for bit the first answer.
TEST(Geometry, ArcCentresStayTheArcsOwnWhateverWasAskedBetween) {
    std::mt19937 random(244);
    std::uniform_real_distribution<double> coordinate(-1000, 1000);
    std::uniform_real_distribution<double> bulge(0.005, 3);
    std::vector<TDArc> arcs;
    // Many more arcs than places, in groups from one start to a few ends with
    // a few bulges each: arcs of one place often share an end or both.
    for (int group = 0; group < 200; ++group) {
        const TDPoint start{coordinate(random), coordinate(random)};
        for (int end = 0; end < 10; ++end) {
            const TDPoint p2{coordinate(random), coordinate(random)};
            const double b = (end % 2 ? 1 : -1) * bulge(random);
            for (const double c : {b, std::nextafter(b, 0.0), b / 2, b / 3, -b}) {
                arcs.push_back(DArc(start, p2, c));
                arcs.push_back(DArc(p2, start, -c));
            }
        }
    }
    arcs.push_back(DArc({0.0, 1}, {2, 1}, 0.5));
    arcs.push_back(DArc({-0.0, 1}, {2, 1}, 0.5));
    struct TCentre {
        TDPoint Center;
        double Radius = 0, Sweep = 0;
        bool operator==(const TCentre&) const = default;
    };
    const auto centreOf = [](const TDArc& arc) {
        TCentre c;
        EXPECT_TRUE(CalcArcCenter(arc, c.Center, c.Radius, c.Sweep));
        return c;
    };
    std::vector<TCentre> first;
    for (const TDArc& arc : arcs) {
        const TDCircle circle = ArcCircle(arc); // without the sweep first
        first.push_back(centreOf(arc));
        EXPECT_EQ(circle.Center, first.back().Center);
        EXPECT_EQ(circle.Radius, first.back().Radius);
    }
    for (size_t i = 0; i < arcs.size(); ++i) {
        const TDArc& arc = arcs[i];
        const TCentre& c = first[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(Distance(c.Center, arc.P1), c.Radius, 1e-9 * c.Radius);
        EXPECT_NEAR(Distance(c.Center, arc.P2), c.Radius, 1e-9 * c.Radius);
        EXPECT_NEAR(c.Sweep, 4 * std::atan(arc.Convexity), 1e-9);
    }
    TDPoint untouched;
    double r = 0, s = 0;
    for (size_t i = arcs.size(); i-- > 0;) {
        ArcCircle(arcs[(i * 7919) % arcs.size()]);
        EXPECT_FALSE(CalcArcCenter(DArc(arcs[i].P1, arcs[i].P2, 0), untouched, r, s));
        EXPECT_EQ(centreOf(arcs[i]), first[i]) << i;
    }
    // Another thread, whose last arc is asked at its exit after the kept
    // centres are gone (thread objects go in the reverse order of their making).
    std::vector<TCentre> other;
    TCentre atExit;
    struct TAtExit {
        const TDArc* Arc = nullptr;
        TCentre* Centre = nullptr;
        ~TAtExit() {
            if (Arc) {
                EXPECT_TRUE(CalcArcCenter(*Arc, Centre->Center, Centre->Radius, Centre->Sweep));
            }
        }
    };
    std::thread([&] {
        thread_local TAtExit last;
        last = {&arcs[0], &atExit};
        for (size_t i = arcs.size(); i-- > 0;)
            other.push_back(centreOf(arcs[i]));
    }).join();
    std::reverse(other.begin(), other.end());
    EXPECT_TRUE(other == first);
    EXPECT_EQ(atExit, first[0]);
}

TEST(Geometry, ConvexityFromCentreAndThreePoints) {
    EXPECT_NEAR(Geometry::ConvexityFromCenter({1, 0}, {0, 0}, {-1, 0}, false), 1, 1e-15);
    EXPECT_NEAR(Geometry::ConvexityFromCenter({1, 0}, {0, 0}, {-1, 0}, true), -1, 1e-15);
    EXPECT_NEAR(Geometry::ConvexityFromCenter({1, 0}, {0, 0}, {0, 1}, false), std::tan(kHalfTurn / 8), 1e-15);
    EXPECT_NEAR(Geometry::ConvexityFromCenter({1, 0}, {0, 0}, {0, 1}, true), -std::tan(3 * kHalfTurn / 8), 1e-14);
    EXPECT_EQ(Geometry::ConvexityFromCenter({1, 0}, {0, 0}, {1, 0}, true), 0);

    double c = 9;
    EXPECT_TRUE(ConvexityFrom3Points({1, 0}, {0, 1}, {-1, 0}, c));
    EXPECT_NEAR(c, 1, 1e-15);
    EXPECT_TRUE(ConvexityFrom3Points({-1, 0}, {0, 1}, {1, 0}, c));
    EXPECT_NEAR(c, -1, 1e-15);
    EXPECT_TRUE(ConvexityFrom3Points({1, 0}, {0, -1}, {0, 1}, c)); // three quarters clockwise
    EXPECT_NEAR(c, -std::tan(3 * kHalfTurn / 8), 1e-14);
    EXPECT_FALSE(ConvexityFrom3Points({0, 0}, {1, 1}, {2, 2}, c));
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(ConvexityFrom3Points({0, 0}, {0, 0}, {2, 2}, c));
    EXPECT_EQ(c, 0);

    TDPoint center;
    double sweep = 0;
    ASSERT_TRUE(ArcThrough3Points({1, 0}, {0, -1}, {0, 1}, center, sweep));
    EXPECT_TRUE(Near(center, {0, 0}));
    EXPECT_NEAR(sweep, -1.5 * kHalfTurn, 1e-14);
}

TEST(Geometry, DistancesToEdges) {
    const TDArc half = DArc({1, 0}, {-1, 0}, 1); // upper half of the unit circle
    const struct {
        TDPoint p;
        double convexity;
        double distance;
    } cases[] = {
        {{0, 2}, 1, 1}, // within the sweep: to the circle
        {{0, 0.5}, 1, 0.5},
        {{0, -2}, 1, std::hypot(1, 2)}, // outside the sweep: the nearer end
        {{3, -1}, 1, std::hypot(2, 1)},
        {{0, 1}, 0, 1}, // straight
        {{3, 4}, 0, std::hypot(2, 4)},
        {{-1.5, 0}, 0, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DistanceToEdge(c.p, half.P1, half.P2, c.convexity), c.distance, 1e-12)
            << c.p.X << " " << c.p.Y << " " << c.convexity;
    EXPECT_EQ(DistanceToEdge({3, 4}, {0, 0}, {0, 0}, 1), 5);
    EXPECT_EQ(DistanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
}

TEST(Geometry, NegligibleEdges) {
    const double tol = 0.01;
    const struct {
        TDArc arc;
        bool tiny;
    } cases[] = {
        {DArc({0, 0}, {0, 0}, 5), true},
        {DArc({0, 0}, {0.01, 0.01}, 1), true}, // ends near, at most half a circle
        {DArc({0, 0}, {0.02, 0}, 0), false},
        {DArc({0, 0}, {0.005, 0}, 3), true},     // larger arc of a tiny circle
        {DArc({0, 0}, {0.005, 0}, 1000), false}, // almost a full circle of radius 1.25
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArcIsTiny(c.arc, tol), c.tiny) << c.arc.P2.X << " " << c.arc.Convexity;
}

TEST(Geometry, EdgeBoundsLengthAndOrder) {
    const TDArcInfo upper = ArcToEdge(DArc({1, 0}, {-1, 0}, 1));
    const TDRect bounds = EdgeBounds(upper);
    EXPECT_NEAR(bounds.X1, -1, 1e-15);
    EXPECT_NEAR(bounds.Y1, 0, 1e-15);
    EXPECT_NEAR(bounds.X2, 1, 1e-15);
    EXPECT_NEAR(bounds.Y2, 1, 1e-15);
    EXPECT_NEAR(EdgeLength(upper), kHalfTurn, 1e-14);
    EXPECT_EQ(EdgeLength(SegmentArcInfo({0, 0}, {3, 4})), 5);

    // Three quarters clockwise from east to north: passes south and west.
    const TDArcInfo big = ArcToEdge(DArc({1, 0}, {0, 1}, -std::tan(3 * kHalfTurn / 8)));
    const TDRect bigBounds = EdgeBounds(big);
    EXPECT_NEAR(bigBounds.X1, -1, 1e-12);
    EXPECT_NEAR(bigBounds.Y1, -1, 1e-12);
    EXPECT_NEAR(bigBounds.X2, 1, 1e-12);
    EXPECT_NEAR(bigBounds.Y2, 1, 1e-12);

    const TDPoint south{0, -1}, west{-1, 0};
    EXPECT_EQ(CompareAlongEdge(south, west, big), -1);
    EXPECT_EQ(CompareAlongEdge(west, south, big), 1);
    EXPECT_EQ(CompareAlongEdge(west, west, big), 0);
    const TDArcInfo falling = SegmentArcInfo({4, 10}, {0, 9}); // longer along X, P1 beyond P2
    EXPECT_EQ(CompareAlongEdge({3, 0}, {1, 0}, falling), -1);
    const TDArcInfo rising = SegmentArcInfo({0, 0}, {1, 10}); // longer along Y
    EXPECT_EQ(CompareAlongEdge({5, 2}, {0, 3}, rising), -1);

    // The part between south and west keeps the circle.
    const TDArcInfo sub = SubArcEdge(south, west, big);
    EXPECT_TRUE(Near(sub.Center, {0, 0}, 1e-12));
    EXPECT_NEAR(sub.Radius, 1, 1e-12);
    EXPECT_NEAR(sub.Sweep, -kHalfTurn / 2, 1e-12);
    EXPECT_TRUE(Near(ArcMidPoint(upper, 1e-8), {0, 1}));
    EXPECT_TRUE(Near(ArcMidPoint(big, 1e-8), {-std::sqrt(0.5), -std::sqrt(0.5)}));
    EXPECT_NEAR(StartTangentAngle(upper), kHalfTurn / 2, 1e-15);
    EXPECT_NEAR(EndTangentAngle(upper), 3 * kHalfTurn / 2, 1e-14);
    EXPECT_NEAR(TangentAngle({0, 0}, {1, 0}, true), 3 * kHalfTurn / 2, 1e-15);
}

// Just past +Y the clockwise tangent is a hair below 0; adding 2pi to that
// rounds to 2pi itself, which must come back as 0.
TEST(Geometry, TangentAngleStaysBelowTwoPi) {
    const TDPoint centre{0, 0}, pastY{2e-16, 1};
    ASSERT_LT(PolarAngle(centre, pastY), kHalfTurn / 2);
    const double a = TangentAngle(centre, pastY, true);
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2 * kHalfTurn);
    EXPECT_NEAR(std::min(a, 2 * kHalfTurn - a), 0, 1e-15);
}

TEST(Geometry, ArcIsFlatByItsHeight) {
    const TDArcInfo shallow = ArcToEdge(DArc({0, 0}, {2, 0}, 1e-4)); // height 1e-4
    EXPECT_TRUE(ArcIsFlat(shallow, 1e-3));
    EXPECT_FALSE(ArcIsFlat(shallow, 1e-8));
    EXPECT_TRUE(ArcIsFlat(ArcToEdge(DArc({0, 0}, {2, 0}, 1e-6)), 1e-8)); // within 1e-5 of the chord
    // Almost a full circle over a short chord is not flat: its middle lies far off.
    const TDArcInfo loop = ArcToEdge(DArc({0, 0}, {1e-4, 0}, 1e8));
    EXPECT_FALSE(ArcIsFlat(loop, 1e-3));
    EXPECT_NEAR(ArcMidPoint(loop, 1e-3).Y, -5000, 1e-3);
}

TEST(Geometry, AreaTermsSumToTheSignedArea) {
    const double r = 1.5;
    const TDPoint west{0.5, 3}, east{3.5, 3};
    const double circle =
        EdgeAreaTerm(ArcToEdge(DArc(west, east, 1))) + EdgeAreaTerm(ArcToEdge(DArc(east, west, 1)));
    EXPECT_NEAR(circle, -kHalfTurn * r * r, 1e-12); // counter-clockwise
    const double clockwise =
        EdgeAreaTerm(ArcToEdge(DArc(west, east, -1))) + EdgeAreaTerm(ArcToEdge(DArc(east, west, -1)));
    EXPECT_NEAR(clockwise, kHalfTurn * r * r, 1e-12);
    const TDPoint square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += EdgeAreaTerm(SegmentArcInfo(square[i], square[(i + 1) % 4]));
    EXPECT_EQ(sum, -1); // the same sign for the same turning
}

TEST(Geometry, RectanglesWithEmptyAsNaN) {
    TDRect r;
    SetRectEmpty(r);
    EXPECT_TRUE(RectIsEmpty(r));
    EXPECT_EQ(RectWidth(r), 0);
    EXPECT_EQ(RectHeight(r), 0);
    EXPECT_TRUE(std::isnan(RectCenter(r).X));
    const TDRect s = DRect(3, 4, 1, 2);
    EXPECT_EQ(s, (TDRect{1, 2, 3, 4}));
    RectUnion(r, s);
    EXPECT_EQ(r, s);
    TDRect empty;
    SetRectEmpty(empty);
    RectUnion(r, empty);
    EXPECT_EQ(r, s);
    TDRect grown;
    SetRectEmpty(grown);
    InflateRect(grown, 1, 2);
    EXPECT_EQ(grown, (TDRect{-1, -2, 1, 2}));
    SetRectEmpty(grown);
    RectAddPoint(grown, {5, 6});
    RectAddPoint(grown, {4, 8});
    EXPECT_EQ(grown, (TDRect{4, 6, 5, 8}));
    EXPECT_TRUE(RectsIntersect(DRect(0, 0, 1, 1), DRect(1, 1, 2, 2))); // touching
    EXPECT_FALSE(RectsIntersect(DRect(0, 0, 1, 1), empty));
    EXPECT_TRUE(RectContainsRect(DRect(0, 0, 2, 2), DRect(0, 1, 2, 2)));
    const TDPoint points[] = {{1, 5}, {-2, 3}, {4, 4}};
    EXPECT_EQ(PointsBounds(points, 1), (TDRect{-2, 3, 1, 5}));
    EXPECT_THROW(PointsBounds(points, -1), ERangeError);
}

TEST(Geometry, LocalFrameKeepsShortAxesPrecise) {
    TCoordSys frame;
    frame.Init({1e6, 2e6}, {1e6 + 0.003, 2e6 + 0.004}); // shorter than 0.01: scaled
    const TDPoint local = frame.GlobalToLocal({1e6 + 0.003, 2e6 + 0.004});
    EXPECT_NEAR(local.X, 0.005, 1e-9);
    EXPECT_NEAR(local.Y, 0, 1e-9);
    EXPECT_NEAR(frame.LocalX({1e6 - 0.004, 2e6 + 0.003}), 0, 1e-9);
    EXPECT_TRUE(Near(frame.LocalToGlobal({0, 0.005}), {1e6 - 0.004, 2e6 + 0.003}, 1e-9));

    frame.Init({1, 1}, {4, 5});
    EXPECT_TRUE(Near(frame.GlobalToLocal({4, 5}), {5, 0}));
    EXPECT_TRUE(Near(frame.LocalToGlobal({0, 5}), {-3, 4}));
    try {
        frame.Init({1, 1}, {1, 1});
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid params (TCoordSys.Init)");
    }
}

TEST(Geometry, ArraysGrowAndKeepDataWithPoints) {
    TDPointArray points;
    points.Init(-3);
    EXPECT_EQ(points.Items.size(), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points.Add({double(i), 0}), i);
    EXPECT_EQ(points.Items.size(), 4u);
    EXPECT_EQ(points.GetItem(2).X, 2);
    EXPECT_THROW(points.GetItem(3), EAssertionFailed);

    TDPointWithDataArray data;
    data.Init(0);
    const double xs[] = {5, 1, 4, 1.5, 3, 2, 0};
    for (const double x : xs)
        data.SetData(data.Add({x, -x}), int32_t(x * 10));
    data.SortByX();
    for (int32_t i = 0; i < data.Count; ++i) {
        if (i > 0) {
            EXPECT_LE(data.GetItem(i - 1).X, data.GetItem(i).X);
        }
        EXPECT_EQ(data.GetData(i), int32_t(data.GetItem(i).X * 10));
    }
    data.SortByY();
    EXPECT_EQ(data.GetItem(0).X, 5);
    EXPECT_EQ(data.GetData(0), 50);
    data.Delete(0);
    data.Append(data);
    EXPECT_EQ(data.Count, 12);
    EXPECT_EQ(data.GetData(6), data.GetData(0));

    TDVertexArray vertices;
    vertices.Init(0);
    vertices.Add({1, 1}, 0.5);
    vertices.Insert(0, {0, 0}, 0.25);
    vertices.Insert(-1, {2, 2}, 0);
    EXPECT_EQ(vertices.Count, 3);
    EXPECT_EQ(vertices.Items.size(), 4u); // 2 after the first add, then twice the needed 2
    TDPoint p;
    double c = 0;
    vertices.GetPoint(1, p, c);
    EXPECT_EQ(p, (TDPoint{1, 1}));
    EXPECT_EQ(c, 0.5);
    vertices.Delete(0);
    EXPECT_EQ(vertices.GetConvexity(0), 0.5);
    EXPECT_THROW(vertices.GetVertex(2), EAssertionFailed);
    EXPECT_THROW(vertices.GetVertex(-1), ERangeError);

    TEdgeList edges;
    TEdge* edge = edges.Add(std::make_unique<TEdge>(SegmentArcInfo({0, 0}, {1, 0})));
    EXPECT_EQ(edges.GetItem(0), edge);
    EXPECT_THROW(edges.GetItem(1), EListError);
    TPointList list;
    EXPECT_EQ(list.Add({3, 4})->P, (TDPoint{3, 4}));
}

// An entry of the array itself may be added while the array is full: it is
// read before the storage grows.
TEST(Geometry, ArraysAddTheirOwnEntryWhenFull) {
    TDPointArray points;
    points.Init(1);
    points.Add({7, 8});
    EXPECT_EQ(points.Add(points.GetItem(0)), 1);
    EXPECT_EQ(points.GetItem(1), (TDPoint{7, 8}));

    TDPointWithDataArray data;
    data.Init(1);
    data.Add({3, 4});
    EXPECT_EQ(data.Add(data.GetItem(0)), 1);
    EXPECT_EQ(data.GetItem(1), (TDPoint{3, 4}));
}

} // namespace
} // namespace korvo::Geometry

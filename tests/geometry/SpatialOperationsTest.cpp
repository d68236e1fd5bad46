// Overlay on a planar topology net, driven step by step: contours into a net,
// classification, the alternate-edge repair, and the result built as rings or
// paths. Results are compared by area, ring orientation and vertex sets.
#include "geometry/SpatialOperations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geometry::TDVertex;
using test::AddRing;
using test::AddSquare;
using test::NewContour;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

using Ring = std::vector<TDVertex>;
using XY = std::pair<double, double>;
using XYSet = std::set<XY>;

constexpr uint8_t kAreaNet = TopoNets::TopoNetClosedParts;
constexpr uint8_t kLineNet = TopoNets::TopoNetPoints | TopoNets::TopoNetOpenParts;
constexpr uint8_t kSeparateNet = kAreaNet | kLineNet;

Ring Rect(double x1, double y1, double x2, double y2) {
    return {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
}

Ring SquareRing(double x, double y, double size) {
    return Rect(x, y, x + size, y + size);
}

// Operands, each one contour of closed rings; the first firstCount are the
// first operand of a difference.
struct TOperands {
    Contours::TContourList All{true};
    Contours::TContourList First{false};

    TOperands(const std::vector<std::vector<Ring>>& contours, int32_t firstCount = 0) {
        for (const auto& rings : contours) {
            Contours::TContour* c = All.AddNew();
            for (const Ring& ring : rings)
                AddRing(*c, ring);
            if (First.Count() < firstCount) First.Add(c);
        }
    }
};

std::unique_ptr<TTopoNet> NetOf(const Contours::TContourList& contours, uint8_t options) {
    auto net = std::make_unique<TTopoNet>(GetNullTaskExecution(), 1e-6, options);
    net->AddContours(contours);
    return net;
}

enum class AreaOp { Union, Intersection, Difference, XDifference, Simplify };

void ClassifyArea(TTopoNet& net, AreaOp op, const Contours::TContourList& first) {
    std::vector<std::unique_ptr<TAbstractTopoNetClassificator>> steps;
    if (op == AreaOp::Union || op == AreaOp::Intersection || op == AreaOp::Difference)
        steps.push_back(std::make_unique<TCalculateContourBodyOrientation>(net));
    switch (op) {
    case AreaOp::Union:
        steps.push_back(std::make_unique<TUnionClassificator>(net));
        break;
    case AreaOp::Intersection:
        steps.push_back(std::make_unique<TIntersectionClassificator>(net));
        break;
    case AreaOp::Difference:
        steps.push_back(std::make_unique<TDifferenceClassificator>(net, first));
        break;
    case AreaOp::XDifference:
        steps.push_back(std::make_unique<TXDifferenceClassificator>(net));
        break;
    case AreaOp::Simplify:
        steps.push_back(std::make_unique<TNotIgnoreClassificator>(net));
        break;
    }
    for (const auto& step : steps)
        Execute(*step, GetNullTaskExecution());
}

ComPtr<Contours::TContour> RepairAndBuild(TTopoNet& net) {
    TDeleteAlternate(net).Run();
    auto result = NewContour();
    TAreaContourBuilderByData(net).Build(*result);
    return result;
}

ComPtr<Contours::TContour> Overlay(const TOperands& operands, AreaOp op) {
    auto net = NetOf(operands.All, kAreaNet);
    ClassifyArea(*net, op, operands.First);
    return RepairAndBuild(*net);
}

// Clockwise rings count positive, so outer rings minus holes.
double SignedArea(const Contours::TContour& c) {
    double area = 0;
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        area += c.GetPart(i)->GetSignedArea();
    return area;
}

XY Rounded(double x, double y) {
    return {std::round(x * 1e6) / 1e6, std::round(y * 1e6) / 1e6};
}

XYSet VerticesOf(const Contours::TContourPart& part) {
    XYSet points;
    for (int32_t i = 0; i < part.GetVertexCount(); ++i)
        points.insert(Rounded(part.GetVertex(i).X, part.GetVertex(i).Y));
    return points;
}

XYSet VerticesOf(const Contours::TContour& c) {
    XYSet points;
    for (int32_t i = 0; i < c.GetPartCount(); ++i)
        points.merge(VerticesOf(*c.GetPart(i)));
    return points;
}

std::vector<XY> PartPath(const Contours::TContourPart& part) {
    std::vector<XY> path;
    for (int32_t i = 0; i < part.GetVertexCount(); ++i)
        path.push_back(Rounded(part.GetVertex(i).X, part.GetVertex(i).Y));
    return path;
}

TTopoEdge* EdgeBetween(TTopoNet& net, TDPoint a, TDPoint b) {
    TTopoEdge* edge = net.FindEdge(Geometry::SegmentArcInfo(a, b));
    EXPECT_NE(edge, nullptr) << a.X << " " << a.Y << " - " << b.X << " " << b.Y;
    return edge;
}

// ---- Area operations ---------------------------------------------------------------------

TEST(SpatialOperations, AreaOperationsOfSquares) {
    const struct {
        const char* name;
        std::vector<std::vector<Ring>> operands;
        AreaOp op;
        int32_t firstCount;
        double area;
        int32_t rings;
        XYSet vertices; // empty: not compared
    } cases[] = {
        {"union, a shared side is not taken",
         {{SquareRing(0, 0, 1)}, {SquareRing(1, 0, 1)}},
         AreaOp::Union,
         0,
         2,
         1,
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {"union of overlapping squares is the outline",
         {{SquareRing(0, 0, 2)}, {SquareRing(1, 1, 2)}},
         AreaOp::Union,
         0,
         7,
         1,
         {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {0, 2}}},
        {"intersection of overlapping squares",
         {{SquareRing(0, 0, 2)}, {SquareRing(1, 1, 2)}},
         AreaOp::Intersection,
         0,
         1,
         1,
         {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
        {"difference of overlapping squares",
         {{SquareRing(0, 0, 2)}, {SquareRing(1, 1, 2)}},
         AreaOp::Difference,
         1,
         3,
         1,
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
        {"difference of neighbours keeps the shared side",
         {{SquareRing(0, 0, 1)}, {SquareRing(1, 0, 1)}},
         AreaOp::Difference,
         1,
         1,
         1,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"difference drops sides shared on the same side",
         {{SquareRing(0, 0, 2)}, {SquareRing(0, 0, 1)}},
         AreaOp::Difference,
         1,
         3,
         1,
         {{0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"difference, the second operand covers the first",
         {{SquareRing(1, 1, 1)}, {SquareRing(0, 0, 3)}},
         AreaOp::Difference,
         1,
         0,
         0,
         {}},
        {"difference of an operand of two contours",
         {{SquareRing(0, 0, 2)}, {SquareRing(3, 0, 2)}, {Rect(1, 1, 4, 3)}},
         AreaOp::Difference,
         2,
         6,
         2,
         {}},
        {"symmetric difference of overlapping squares",
         {{SquareRing(0, 0, 2)}, {SquareRing(1, 1, 2)}},
         AreaOp::XDifference,
         0,
         6,
         2,
         {}},
        // The inner square shares two sides with the outer one, bodies on
        // the same side: union and intersection take those sides.
        {"union with sides shared on the same side",
         {{SquareRing(0, 0, 2)}, {SquareRing(0, 0, 1)}},
         AreaOp::Union,
         0,
         4,
         1,
         {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}},
        {"intersection with sides shared on the same side",
         {{SquareRing(0, 0, 2)}, {SquareRing(0, 0, 1)}},
         AreaOp::Intersection,
         0,
         1,
         1,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        // A part running along a bridge and back: the bridge is dropped.
        {"simplify drops an edge passed twice",
         {{{{0, 0, 0},
            {4, 0, 0},
            {4, 4, 0},
            {0, 4, 0},
            {0, 2, 0},
            {1, 2, 0},
            {1, 3, 0},
            {3, 3, 0},
            {3, 1, 0},
            {1, 1, 0},
            {1, 2, 0},
            {0, 2, 0}}}},
         AreaOp::Simplify,
         0,
         12,
         2,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}}},
        // At the shared corner each hole takes the least turn and stays whole.
        {"simplify keeps holes that touch at a corner apart",
         {{SquareRing(0, 0, 4), SquareRing(1, 1, 1), SquareRing(2, 2, 1)}},
         AreaOp::Simplify,
         0,
         14,
         3,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TOperands operands(c.operands, c.firstCount);
        auto result = Overlay(operands, c.op);
        EXPECT_EQ(result->GetPartCount(), c.rings);
        EXPECT_NEAR(SignedArea(*result), c.area, 1e-9);
        for (int32_t i = 0; i < result->GetPartCount(); ++i)
            EXPECT_TRUE(result->GetPart(i)->Closed());
        if (!c.vertices.empty()) {
            EXPECT_EQ(VerticesOf(*result), c.vertices);
        }
    }
}

TEST(SpatialOperations, BodySideTellsOnWhichSideTheBodiesLie) {
    const struct {
        const char* name;
        Ring second;
        TDPoint from, to; // the shared side
        bool sameSide;
    } cases[] = {
        {"neighbours", SquareRing(2, 0, 2), {2, 0}, {2, 2}, false},
        {"inner square, vertical side", SquareRing(0, 0, 1), {0, 0}, {0, 1}, true},
        {"inner square, horizontal side", SquareRing(0, 0, 1), {0, 0}, {1, 0}, true},
        {"neighbour below, horizontal side", SquareRing(0, -2, 2), {0, 0}, {2, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TOperands operands({{SquareRing(0, 0, 2)}, {c.second}});
        auto net = NetOf(operands.All, kAreaNet);
        TCalculateContourBodyOrientation orientation(*net);
        Execute(orientation, GetNullTaskExecution());
        TTopoEdge* shared = EdgeBetween(*net, c.from, c.to);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->BodySide().GetBit(0) == shared->BodySide().GetBit(1), c.sameSide);
    }
}

// The shared side runs through (2, 1), where only its two pieces meet: the
// upper piece takes the marks of the lower one, which runs the same way.
TEST(SpatialOperations, BodySideIsCopiedAlongAChain) {
    const TOperands operands({{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {0, 2, 0}}},
                              {{{2, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}, {2, 1, 0}}}});
    auto net = NetOf(operands.All, kAreaNet);
    TCalculateContourBodyOrientation orientation(*net);
    Execute(orientation, GetNullTaskExecution());
    TTopoEdge* lower = EdgeBetween(*net, {2, 0}, {2, 1});
    TTopoEdge* upper = EdgeBetween(*net, {2, 1}, {2, 2});
    ASSERT_TRUE(lower && upper);
    ASSERT_EQ(lower->V2(), upper->V1());
    // Seen from the side's middle, the first body lies left of it (one
    // crossing), the second right of it (two).
    EXPECT_FALSE(lower->BodySide().GetBit(0));
    EXPECT_TRUE(lower->BodySide().GetBit(1));
    EXPECT_EQ(lower->Tag(), OverlayTagNone);
    EXPECT_FALSE(upper->BodySide().GetBit(0));
    EXPECT_TRUE(upper->BodySide().GetBit(1));
    EXPECT_EQ(upper->Tag(), OverlayTagAmbiguous);
}

TEST(SpatialOperations, SymmetricDifferenceTakesAnEdgeOfThreeContours) {
    const TOperands operands({{SquareRing(0, 0, 1)}, {SquareRing(1, 0, 1)}, {Rect(1, -1, 2, 2)}});
    auto net = NetOf(operands.All, kAreaNet);
    ClassifyArea(*net, AreaOp::XDifference, operands.First);
    TTopoEdge* shared = EdgeBetween(*net, {1, 0}, {1, 1});
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Tag(), OverlayTagIn);
    EXPECT_EQ(EdgeBetween(*net, {1, 1}, {2, 1})->Tag(), OverlayTagIn);
    EXPECT_EQ(EdgeBetween(*net, {2, 0}, {2, 1})->Tag(), OverlayTagOut);
    auto result = RepairAndBuild(*net);
    EXPECT_NEAR(SignedArea(*result), 3, 1e-9);
}

// Edges closer than the tolerance that the net did not merge: each lies on
// the other contour's boundary, so both are ambiguous, and the repair takes
// one of them to close the ring.
TEST(SpatialOperations, AnEdgeOnAnotherBoundaryIsSettledByTheRepair) {
    const TOperands operands({{SquareRing(0, 0, 2)}, {Rect(0, 0, 2, 1)}});
    auto net = NetOf(operands.All, kAreaNet);
    TTopoEdge* bottom = EdgeBetween(*net, {0, 0}, {2, 0});
    ASSERT_NE(bottom, nullptr);
    bottom->Member().SetBit(1, false);
    bottom->FromClosedPart().SetBit(1, false);
    TTopoEdge* twin = net->AddEdge(1, true, bottom->GetEdgeRecord());

    ClassifyArea(*net, AreaOp::Union, operands.First);
    EXPECT_EQ(bottom->Tag(), OverlayTagAmbiguous);
    EXPECT_EQ(twin->Tag(), OverlayTagAmbiguous);
    EXPECT_EQ(EdgeBetween(*net, {0, 1}, {2, 1})->Tag(), OverlayTagOut);

    TDeleteAlternate repair(*net);
    repair.Run();
    EXPECT_EQ(repair.OddVertices().Count(), 2);
    EXPECT_EQ((bottom->Tag() == OverlayTagIn) + (twin->Tag() == OverlayTagIn), 1);
    EXPECT_EQ(EdgeBetween(*net, {0, 1}, {2, 1})->Tag(), OverlayTagOut); // the kept tags are back

    auto result = NewContour();
    TAreaContourBuilderByData(*net).Build(*result);
    ASSERT_EQ(result->GetPartCount(), 1);
    EXPECT_NEAR(SignedArea(*result), 4, 1e-9);
    EXPECT_EQ(VerticesOf(*result), (XYSet{{0, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}}));
}

// The square's bottom (two pieces) and a detour below it are rejected: the
// repair closes the square along the shorter way, through (1, 0).
TEST(SpatialOperations, TheRepairTakesTheShortestChain) {
    // The detour first, so that its ribs come first at (2, 0).
    const TOperands operands(
        {{{{0, 0, 0}, {2, 0, 0}, {1, -3, 0}}}, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}}});
    auto net = NetOf(operands.All, kAreaNet);
    ClassifyArea(*net, AreaOp::Simplify, operands.First);
    const TDPoint rejected[][2] = {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{2, 0}, {1, -3}}, {{1, -3}, {0, 0}}};
    for (const auto& e : rejected)
        EdgeBetween(*net, e[0], e[1])->SetTag(OverlayTagOut);

    net->FindVertex({2, 2})->SetTag(7);
    net->FindVertex({1, -3})->SetTag(-7);
    TDeleteAlternate repair(*net);
    repair.Run();
    EXPECT_EQ(repair.OddVertices().Count(), 2);
    EXPECT_EQ(repair.Graph().NodeCount(), 4); // (1, 0), (1, -3), then the odd (0, 0) and (2, 0)
    // The vertices' tags from before the search are back too.
    EXPECT_EQ(net->FindVertex({2, 2})->Tag(), 7);
    EXPECT_EQ(net->FindVertex({1, -3})->Tag(), -7);
    std::vector<int32_t> tags;
    for (const auto& e : rejected)
        tags.push_back(EdgeBetween(*net, e[0], e[1])->Tag());
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 1, -1, -1}));

    auto result = NewContour();
    TAreaContourBuilderByData(*net).Build(*result);
    ASSERT_EQ(result->GetPartCount(), 1);
    EXPECT_NEAR(SignedArea(*result), 4, 1e-9);
}

// A result vertex with two result edges and an ambiguous one is even: the
// repair has nothing to pair.
TEST(SpatialOperations, RepairWithoutOddVerticesKeepsTheEdgeTags) {
    const TOperands operands({{SquareRing(0, 0, 1)}, {SquareRing(1, 0, 1)}});
    auto net = NetOf(operands.All, kAreaNet);
    ClassifyArea(*net, AreaOp::Union, operands.First);
    TTopoEdge* shared = EdgeBetween(*net, {1, 0}, {1, 1});
    ASSERT_NE(shared, nullptr);
    shared->SetTag(OverlayTagAmbiguous);
    TDeleteAlternate repair(*net);
    repair.Run();
    EXPECT_EQ(repair.OddVertices().Count(), 0);
    EXPECT_EQ(repair.Graph().NodeCount(), 0);
    EXPECT_EQ(shared->Tag(), OverlayTagAmbiguous);
    EXPECT_EQ(net->FindVertex({1, 0})->Tag(), OverlayTagOut); // two result edges
}

TEST(SpatialOperations, AnOddNumberOfOddVerticesIsABrokenNet) {
    auto c = NewContour();
    AddSquare(*c, 0, 0, 1);
    auto net = std::make_unique<TTopoNet>(GetNullTaskExecution(), 1e-6, kAreaNet);
    net->AddContour(*c);
    ClassifyArea(*net, AreaOp::Simplify, Contours::TContourList(false));
    // A vertex whose edge list names an edge that does not end there.
    TTopoVertex* stray = net->FindOrAddVertex({5, 5});
    TTopoEdge* edge = net->GetEdge(0);
    stray->Edges().Add(edge);
    TDeleteAlternate repair(*net);
    EXPECT_THAT([&] { repair.Run(); }, testing::ThrowsMessage<Exception>(
                                           testing::StrEq("Некорректная топосеть: нарушение топологии(1)")));
    stray->Edges().Remove(edge);
}

// ---- Area builder --------------------------------------------------------------------------

// Two U shapes close a hole between them.
TEST(SpatialOperations, OuterRingFirstClockwiseThenTheHoleCounterClockwise) {
    const Ring cup{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};
    const TOperands operands({{cup}, {Rect(0, 2, 3, 3)}});
    auto result = Overlay(operands, AreaOp::Union);
    ASSERT_EQ(result->GetPartCount(), 2);
    EXPECT_NEAR(result->GetPart(0)->GetSignedArea(), 9, 1e-9);
    EXPECT_NEAR(result->GetPart(1)->GetSignedArea(), -1, 1e-9);
    EXPECT_EQ(VerticesOf(*result->GetPart(1)), (XYSet{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));
    EXPECT_NEAR(result->GetArea(), 8, 1e-9);
}

// The closing edge is an arc: its bulge goes on vertex 0.
TEST(SpatialOperations, TheClosingBulgeGoesOnVertexZero) {
    const TOperands operands({{{{0, 0, -1}, {10, 0, 0}}}});
    auto result = Overlay(operands, AreaOp::Simplify);
    ASSERT_EQ(result->GetPartCount(), 1);
    const Contours::TContourPart& part = *result->GetPart(0);
    ASSERT_EQ(part.GetVertexCount(), 2);
    EXPECT_EQ(PartPath(part), (std::vector<XY>{{0, 0}, {10, 0}}));
    EXPECT_DOUBLE_EQ(part.GetConvexity(0), -1);
    EXPECT_DOUBLE_EQ(part.GetConvexity(1), 0);
    EXPECT_NEAR(part.GetSignedArea(), std::numbers::pi * 25 / 2, 1e-9);
}

// A ring that touches itself at (2, 2): the least turn keeps each ring on
// one face, so the two squares come out as two clockwise rings.
TEST(SpatialOperations, ARingTouchingItselfStaysOnOneFace) {
    const TOperands operands(
        {{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}, {2, 2, 0}, {0, 2, 0}}}});
    auto result = Overlay(operands, AreaOp::Simplify);
    ASSERT_EQ(result->GetPartCount(), 2);
    EXPECT_EQ(VerticesOf(*result->GetPart(0)), (XYSet{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_EQ(VerticesOf(*result->GetPart(1)), (XYSet{{2, 2}, {4, 2}, {4, 4}, {2, 4}}));
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_NEAR(result->GetPart(i)->GetSignedArea(), 4, 1e-9);
}

// ---- Lines -----------------------------------------------------------------------------------

// A loop (as an open part) crossed by a line that ends inside it, and a lone
// point: the path from the line's end keeps to the line at the crossing, the
// loop follows, and the lone point comes last.
TEST(SpatialOperations, LinePathsStartAtPathEndsAndKeepToTheirLine) {
    Contours::TContourList contours(true);
    AddRing(*contours.AddNew(), {{0, 0, 0}, {2, 2, 0}, {3, 0, 0}, {0, 0, 0}}, false);
    AddRing(*contours.AddNew(), {{0, 2, 0}, {1.5, 0.5, 0}}, false);
    AddRing(*contours.AddNew(), {{5, 5, 0}}, false);
    auto net = NetOf(contours, kLineNet);
    TLinearUnionClassificator union_(*net);
    Execute(union_, GetNullTaskExecution());
    auto result = NewContour();
    AddSquare(*result, 0, 0, 1); // replaced
    TLinearContourBuilderByData(*net).Build(*result);

    ASSERT_EQ(result->GetPartCount(), 3);
    EXPECT_EQ(PartPath(*result->GetPart(0)), (std::vector<XY>{{0, 2}, {1, 1}, {1.5, 0.5}}));
    const std::vector<XY> loop = PartPath(*result->GetPart(1));
    ASSERT_EQ(loop.size(), 5u);
    EXPECT_EQ(loop.front(), loop.back());
    EXPECT_EQ(VerticesOf(*result->GetPart(1)), (XYSet{{0, 0}, {2, 2}, {3, 0}, {1, 1}}));
    EXPECT_EQ(PartPath(*result->GetPart(2)), (std::vector<XY>{{5, 5}}));
    for (int32_t i = 0; i < result->GetPartCount(); ++i)
        EXPECT_FALSE(result->GetPart(i)->Closed());
}

TEST(SpatialOperations, LineClassificators) {
    // Two overlapping lines: L = (0,0)-(1,0) of the first, M = (1,0)-(2,0) of
    // both, R = (2,0)-(3,0) of the second.
    Contours::TContourList contours(true);
    AddRing(*contours.AddNew(), {{0, 0, 0}, {2, 0, 0}}, false);
    AddRing(*contours.AddNew(), {{1, 0, 0}, {3, 0, 0}}, false);
    Contours::TContourList first(false);
    first.Add(contours.GetItem(0));
    const TDPoint at[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const struct {
        const char* name;
        int kind;
        std::vector<int32_t> edges;    // L, M, R
        std::vector<int32_t> vertices; // at 0, 1, 2, 3
    } cases[] = {
        {"union", 0, {1, 1, 1}, {1, 1, 1, 1}},
        {"intersection", 1, {-1, 1, -1}, {-1, 1, 1, -1}},
        {"difference", 2, {1, -1, -1}, {1, -1, -1, -1}},
        {"symmetric difference", 3, {1, -1, 1}, {1, -1, -1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = NetOf(contours, kLineNet);
        std::unique_ptr<TLinearOperationClassificator> classificator;
        switch (c.kind) {
        case 0:
            classificator = std::make_unique<TLinearUnionClassificator>(*net);
            break;
        case 1:
            classificator = std::make_unique<TLinearIntersectionClassificator>(*net);
            break;
        case 2:
            classificator = std::make_unique<TLinearDifferenceClassificator>(*net, first);
            break;
        default:
            classificator = std::make_unique<TLinearXDifferenceClassificator>(*net);
            break;
        }
        Execute(*classificator, GetNullTaskExecution());
        std::vector<int32_t> edges, vertices;
        for (int32_t i = 0; i < 3; ++i)
            edges.push_back(EdgeBetween(*net, at[i], at[i + 1])->Tag());
        for (const TDPoint& p : at)
            vertices.push_back(net->FindVertex(p)->Tag());
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(vertices, c.vertices);
    }
}

// A line through the square (0,0)-(2,2) and along its bottom, and two lone
// points, separated by the square.
TEST(SpatialOperations, SeparateByContour) {
    const TDPoint line[] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}};
    for (const bool includeBoundary : {true, false}) {
        SCOPED_TRACE(includeBoundary);
        Contours::TContourList contours(true);
        Contours::TContour* source = contours.AddNew();
        AddRing(*source, {{-1, 1, 0}, {1, 1, 0}, {1, 0, 0}, {3, 0, 0}}, false);
        AddRing(*source, {{1, 1.5, 0}}, false);
        AddRing(*source, {{5, 5, 0}}, false);
        AddSquare(*contours.AddNew(), 0, 0, 2);
        auto net = NetOf(contours, kSeparateNet);
        TSeparateByContourClassificator separate(*net, includeBoundary);
        Execute(separate, GetNullTaskExecution());
        std::vector<int32_t> tags;
        for (size_t i = 0; i + 1 < std::size(line); ++i)
            tags.push_back(EdgeBetween(*net, line[i], line[i + 1])->Tag());
        EXPECT_EQ(tags, (std::vector<int32_t>{-1, 1, 1, includeBoundary ? 1 : -1, -1}));
        EXPECT_EQ(EdgeBetween(*net, {0, 0}, {1, 0})->Tag(), OverlayTagOut); // the cutter's own
        EXPECT_EQ(net->FindVertex({1, 1.5})->Tag(), OverlayTagIn);
        EXPECT_EQ(net->FindVertex({5, 5})->Tag(), OverlayTagOut);
    }

    // Only a net of exactly two contours is separated.
    Contours::TContourList three(true);
    for (int32_t i = 0; i < 3; ++i)
        AddSquare(*three.AddNew(), i, 0, 2);
    auto net = NetOf(three, kSeparateNet);
    TSeparateByContourClassificator separate(*net, true);
    Execute(separate, GetNullTaskExecution());
    for (int32_t i = 0; i < net->GetEdgeCount(); ++i)
        EXPECT_EQ(net->GetEdge(i)->Tag(), OverlayTagNone);
}

// ---- Shared routines and empty nets ------------------------------------------------------

TEST(SpatialOperations, ChoosingTheEdgeToLeaveAVertexBy) {
    // From the origin: east, north, and a half circle west through (-1, 1).
    auto c = NewContour();
    AddRing(*c, {{0, 0, 0}, {2, 0, 0}}, false);
    AddRing(*c, {{0, 0, 0}, {0, 2, 0}}, false);
    AddRing(*c, {{0, 0, 0}, {-2, 0, 1}}, false);
    auto net = std::make_unique<TTopoNet>(GetNullTaskExecution(), 1e-6, kLineNet);
    net->AddContour(*c);
    TTopoVertex* origin = net->FindVertex({0, 0});
    ASSERT_NE(origin, nullptr);
    ASSERT_EQ(origin->EdgeCount(), 3);
    TTopoEdge* arc = origin->GetEdge(2);
    EXPECT_NEAR(DirectionAt(*origin, *origin->GetEdge(0)), 0, 1e-12);
    EXPECT_NEAR(DirectionAt(*origin, *origin->GetEdge(1)), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(DirectionAt(*origin, *arc), std::numbers::pi / 2, 1e-12);
    double convexity = 0;
    TTopoVertex* far = OtherEnd(*origin, *arc, convexity);
    EXPECT_EQ(convexity, 1);
    EXPECT_EQ(OtherEnd(*far, *arc, convexity), origin);
    EXPECT_EQ(convexity, -1);
    EXPECT_NEAR(DirectionAt(*far, *arc), std::numbers::pi / 2, 1e-12);

    const auto any = [](const TTopoEdge&, int32_t) { return true; };
    const auto none = [](const TTopoEdge&, int32_t) { return false; };
    const auto toGuide = [](const TTopoVertex& v, const TTopoEdge& e, double angle) {
        return std::fabs(DirectionAt(v, e) - angle);
    };
    const auto equal = [](const TTopoVertex&, const TTopoEdge&, double) { return 1.0; };
    const auto high = [](const TTopoVertex&, const TTopoEdge&, double) { return 15.0; };
    TTopoEdge* picked = nullptr;
    EXPECT_TRUE(PickEdgeAt(*origin, any, 0, picked, toGuide, 0));
    EXPECT_EQ(picked, origin->GetEdge(0));
    EXPECT_TRUE(PickEdgeAt(*origin, any, 0, picked, equal, 0));
    EXPECT_EQ(picked, origin->GetEdge(0)); // ties keep the first
    EXPECT_TRUE(PickEdgeAt(*origin, any, 0, picked, high, 0));
    EXPECT_EQ(picked, nullptr);
    EXPECT_FALSE(PickEdgeAt(*origin, none, 0, picked, toGuide, 0));
    EXPECT_EQ(picked, nullptr);
}

// Two squares sharing a side: from the first square's left side the tag
// runs round to the corners where three edges meet.
TEST(SpatialOperations, SpreadTagStopsAtBranchPoints) {
    const TOperands operands({{SquareRing(0, 0, 1)}, {SquareRing(1, 0, 1)}});
    auto net = NetOf(operands.All, kAreaNet);
    SpreadTag(*EdgeBetween(*net, {0, 0}, {0, 1}), OverlayTagIn);
    const struct {
        TDPoint a, b;
        int32_t tag;
    } edges[] = {
        {{0, 0}, {0, 1}, 1}, {{0, 0}, {1, 0}, 1}, {{0, 1}, {1, 1}, 1}, {{1, 0}, {1, 1}, 0},
        {{1, 0}, {2, 0}, 0}, {{2, 0}, {2, 1}, 0}, {{1, 1}, {2, 1}, 0},
    };
    for (const auto& e : edges)
        EXPECT_EQ(EdgeBetween(*net, e.a, e.b)->Tag(), e.tag)
            << e.a.X << " " << e.a.Y << " - " << e.b.X << " " << e.b.Y;
    EXPECT_EQ(BoundaryEdgeCount(*net->FindVertex({1, 0})), 3);
}

TEST(SpatialOperations, AnEmptyNetClassifiesNothingAndBuildsNothing) {
    auto net = std::make_unique<TTopoNet>(GetNullTaskExecution(), 1e-6, kSeparateNet);
    int32_t changes = 0;
    net->SetOnChange([&](TObject*) { ++changes; });
    const Contours::TContourList first(false);
    std::vector<std::unique_ptr<TAbstractTopoNetClassificator>> all;
    all.push_back(std::make_unique<TCalculateContourBodyOrientation>(*net));
    all.push_back(std::make_unique<TUnionClassificator>(*net));
    all.push_back(std::make_unique<TIntersectionClassificator>(*net));
    all.push_back(std::make_unique<TDifferenceClassificator>(*net, first));
    all.push_back(std::make_unique<TXDifferenceClassificator>(*net));
    all.push_back(std::make_unique<TNotIgnoreClassificator>(*net));
    all.push_back(std::make_unique<TSeparateByContourClassificator>(*net, true));
    all.push_back(std::make_unique<TLinearUnionClassificator>(*net));
    all.push_back(std::make_unique<TLinearIntersectionClassificator>(*net));
    all.push_back(std::make_unique<TLinearDifferenceClassificator>(*net, first));
    all.push_back(std::make_unique<TLinearXDifferenceClassificator>(*net));
    for (const auto& classificator : all)
        Execute(*classificator, GetNullTaskExecution());
    EXPECT_EQ(changes, int32_t(all.size()));
    TDeleteAlternate(*net).Run();

    auto result = NewContour();
    AddSquare(*result, 0, 0, 1);
    TAreaContourBuilderByData(*net).Build(*result);
    EXPECT_EQ(result->GetPartCount(), 0);
    AddSquare(*result, 0, 0, 1);
    TLinearContourBuilderByData(*net).Build(*result);
    EXPECT_EQ(result->GetPartCount(), 0);
}

} // namespace
} // namespace korvo

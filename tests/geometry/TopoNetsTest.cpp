// The planar topology net: shared and cut edges with their contour flags,
// lone points, point location through vertices and horizontal stretches,
// vertex search, batches with a stopped task, tags, vertices an emptied net
// reuses, and the edge helpers.
#include "geometry/TopoNets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/TopoNetsRays.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geometry::TDVertex;
using test::AddRing;
using test::AddSquare;
using test::NewContour;
using testing::HasSubstr;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

using Ring = std::vector<TDVertex>;

std::unique_ptr<TTopoNet> NewNet(uint8_t options = 4, double tolerance = 1e-6) {
    return std::make_unique<TTopoNet>(GetNullTaskExecution(), tolerance, options);
}

TTopoEdge* NetEdgeBetween(TTopoNet& net, TDPoint a, TDPoint b) {
    return net.FindEdge(Geometry::SegmentArcInfo(a, b));
}

std::vector<int32_t> Bits(const TBitArray& bits) {
    std::vector<int32_t> set;
    for (int32_t i = 0; i < bits.Size(); ++i)
        if (bits.GetBit(i)) set.push_back(i);
    return set;
}

using Indexes = std::vector<int32_t>;

TEST(TopoNets, SharedSidesBecomeOneEdgeWithBothContours) {
    const struct {
        const char* name;
        double y;         // the second square's lower side
        int32_t vertices; // after the batch
        int32_t edges;
        TDPoint from, to; // the shared stretch
    } cases[] = {
        {"whole side", 0, 6, 7, {10, 0}, {10, 10}},
        {"part of a side", 5, 8, 9, {10, 5}, {10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = NewNet();
        auto a = NewContour();
        AddSquare(*a, 0, 0, 10);
        auto b = NewContour();
        AddSquare(*b, 10, c.y, 10);
        net->AddContour(*a);
        net->AddContour(*b);
        EXPECT_EQ(net->GetVertexCount(), c.vertices);
        EXPECT_EQ(net->GetEdgeCount(), c.edges);
        TTopoEdge* shared = NetEdgeBetween(*net, c.from, c.to);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(Bits(shared->Member()), (Indexes{0, 1}));
        EXPECT_EQ(Bits(shared->FromClosedPart()), (Indexes{0, 1}));
        EXPECT_EQ(Bits(shared->EvenPass()), Indexes{});
        EXPECT_EQ(Bits(shared->FromOpenPart()), Indexes{});
        for (TTopoVertex* v : {shared->V1(), shared->V2()}) {
            EXPECT_EQ(Bits(v->Contours()), (Indexes{0, 1}));
            EXPECT_EQ(v, net->FindVertex(v->Point()));
        }
        // Every edge is one piece between two net vertices, none repeated.
        for (int32_t i = 0; i < net->GetEdgeCount(); ++i) {
            TTopoEdge* e = net->GetEdge(i);
            EXPECT_EQ(net->FindEdge(e->GetEdgeRecord()), e);
        }
    }
}

TEST(TopoNets, EqualArcsMergeAndAChordStaysApart) {
    auto net = NewNet();
    const Ring upper{{0, 0, 1}, {10, 0, 0}}; // a half disc above the chord
    const Ring lower{{0, 0, -1}, {10, 0, 0}};
    for (const Ring* ring : {&upper, &upper, &lower}) {
        auto c = NewContour();
        AddRing(*c, *ring);
        net->AddContour(*c);
    }
    EXPECT_EQ(net->GetVertexCount(), 2);
    ASSERT_EQ(net->GetEdgeCount(), 3);
    EXPECT_EQ(Bits(net->GetEdge(0)->Member()), (Indexes{0, 1, 2})); // the chord
    EXPECT_EQ(Bits(net->GetEdge(1)->Member()), (Indexes{0, 1}));
    EXPECT_EQ(Bits(net->GetEdge(2)->Member()), Indexes{2});
    EXPECT_EQ(net->PointInContour(0, {5, 3}), 1);
    EXPECT_EQ(net->PointInContour(2, {5, 3}), 0);
    EXPECT_EQ(net->PointInContour(2, {5, -3}), 1);
    EXPECT_EQ(net->PointInContour(0, {5, 5}), 2);
}

TEST(TopoNets, CrossingContoursAreCutAndLocated) {
    auto net = NewNet();
    auto a = NewContour();
    AddSquare(*a, 0, 0, 10);
    auto b = NewContour();
    AddSquare(*b, 5, 5, 10);
    Contours::TContourList list(false);
    list.Add(a.Get());
    list.Add(b.Get());
    net->AddContours(list);
    EXPECT_EQ(net->GetVertexCount(), 10);
    EXPECT_EQ(net->GetEdgeCount(), 12);
    for (TDPoint p : {TDPoint{10, 5}, TDPoint{5, 10}}) {
        TTopoVertex* v = net->FindVertex(p);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->EdgeCount(), 4);
        EXPECT_EQ(Bits(v->Contours()), (Indexes{0, 1}));
    }
    const struct {
        TDPoint p;
        int32_t inA, inB;
    } points[] = {
        {{7, 7}, 1, 1},  {{2, 2}, 1, 0},  {{12, 12}, 0, 1}, {{10, 7}, 2, 1},
        {{10, 5}, 2, 2}, {{-1, 5}, 0, 0}, {{3, 5}, 1, 0},   {{20, 5}, 0, 0},
    };
    for (const auto& t : points) {
        SCOPED_TRACE(testing::Message() << t.p.X << " " << t.p.Y);
        EXPECT_EQ(net->PointInContour(0, t.p), t.inA);
        EXPECT_EQ(net->PointInContour(1, t.p), t.inB);
    }
    EXPECT_THROW(net->PointInContour(2, {0, 0}), ERangeError);
}

// A part that runs to a hole and back along the same bridge.
TEST(TopoNets, ABridgeToAHoleIsAnEvenPass) {
    auto net = NewNet();
    auto c = NewContour();
    AddRing(*c, {{0, 0, 0},
                 {10, 0, 0},
                 {10, 10, 0},
                 {0, 10, 0},
                 {0, 5, 0},
                 {3, 5, 0},
                 {3, 7, 0},
                 {7, 7, 0},
                 {7, 3, 0},
                 {3, 3, 0},
                 {3, 5, 0},
                 {0, 5, 0}});
    net->AddContour(*c);
    TTopoEdge* bridge = NetEdgeBetween(*net, {0, 5}, {3, 5});
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(Bits(bridge->EvenPass()), Indexes{0});
    EXPECT_TRUE(bridge->AllContoursEven());
    int32_t odd = 0;
    for (int32_t i = 0; i < net->GetEdgeCount(); ++i)
        odd += net->GetEdge(i)->AllContoursEven() ? 0 : 1;
    EXPECT_EQ(odd, net->GetEdgeCount() - 1);
    EXPECT_EQ(net->PointInContour(0, {1, 5}), 1); // on the bridge: inside, not on the boundary
    EXPECT_EQ(net->PointInContour(0, {5, 5}), 0); // in the hole
    EXPECT_EQ(net->PointInContour(0, {3, 6}), 2);
}

TEST(TopoNets, OnlyClosedPartsBoundTheArea) {
    auto net = NewNet(7);
    auto closed = NewContour();
    AddSquare(*closed, 0, 0, 10);
    auto mixed = NewContour();
    AddSquare(*mixed, -5, -5, 30);
    AddRing(*mixed, {{0, 0, 0}, {10, 0, 0}}, false);
    auto open = NewContour();
    AddRing(*open, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
    net->AddContour(*closed);
    net->AddContour(*mixed);
    net->AddContour(*open);
    TTopoEdge* bottom = NetEdgeBetween(*net, {0, 0}, {10, 0});
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(Bits(bottom->Member()), (Indexes{0, 1, 2}));
    EXPECT_EQ(Bits(bottom->FromClosedPart()), Indexes{0});
    EXPECT_EQ(Bits(bottom->FromOpenPart()), (Indexes{1, 2}));
    EXPECT_EQ(net->PointInContour(0, {5, 0}), 2);
    EXPECT_EQ(net->PointInContour(1, {5, 0}), 1);
    EXPECT_EQ(net->PointInContour(2, {5, 0}), 0);
}

// Each ring in both directions, so that walks start from either end.
TEST(TopoNets, RaysThroughVerticesAndAlongHorizontalStretches) {
    const struct {
        const char* name;
        Ring ring;
        TDPoint p;
        int32_t expected;
    } cases[] = {
        {"touching vertex", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 5, 0}, {0, 10, 0}}, {2, 5}, 1},
        {"touching vertex, outside", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 5, 0}, {0, 10, 0}}, {5, 8}, 0},
        {"passing vertex", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}, {2, 5}, 1},
        {"passing vertex, diagonal",
         {{0, 0, 0}, {10, 0, 0}, {12, 5, 0}, {10, 10, 0}, {0, 10, 0}},
         {11, 5},
         1},
        {"stretch crossing",
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {15, 5, 0}, {15, 10, 0}, {0, 10, 0}},
         {2, 5},
         1},
        {"stretch touching",
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {15, 5, 0}, {15, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}},
         {2, 5},
         1},
        {"stretch touching, in the notch",
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {15, 5, 0}, {15, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}},
         {12, 2},
         0},
        {"two stretches",
         {{0, 0, 0},
          {4, 0, 0},
          {4, 5, 0},
          {6, 5, 0},
          {6, 0, 0},
          {10, 0, 0},
          {10, 5, 0},
          {12, 5, 0},
          {12, 10, 0},
          {0, 10, 0}},
         {1, 5},
         1},
        {"ray grazing the bottom stretch", {{3, 5, 0}, {7, 5, 0}, {7, 6, 0}, {3, 6, 0}}, {2, 5 - 1e-9}, 0},
        {"ray grazing the bottom stretch, other start", {{7, 6, 0}, {3, 6, 0}, {3, 5, 0}, {7, 5, 0}}, {2, 5 - 1e-9}, 0},
        {"ray grazing the top stretch", {{3, 5, 0}, {7, 5, 0}, {7, 6, 0}, {3, 6, 0}}, {2, 6 + 1e-9}, 0},
        {"ray grazing the bottom stretch from inside", {{0, 0, 0}, {3, 0, 0}, {3, 5, 0}, {7, 5, 0}, {7, 0, 0}, {10, 0, 0}, {10, 9, 0}, {0, 9, 0}}, {1, 5 - 1e-9}, 1},
        // The ray passes within the tolerance of vertex (10, 5), but meets the
        // shallow edge into it farther than the tolerance from the vertex.
        {"ray grazing a passing vertex", {{0, 4, 0}, {10, 5, 0}, {12, 10, 0}, {-2, 10, 0}}, {2, 5 - 5e-7}, 1},
        {"ray grazing a turning vertex", {{0, 4, 0}, {10, 5, 0}, {12, 0, 0}, {-2, 0, 0}}, {2, 5 - 5e-7}, 0},
        // A level edge from a vertex beyond the tolerance of the ray to one
        // within it, and the other way round.
        {"ray grazing the near end of a level edge",
         {{3, 9, 0}, {2, 5 - 1.1e-6, 0}, {6, 5 - 6e-7, 0}, {7, 1, 0}, {12, 1, 0}, {12, 9, 0}},
         {0, 5},
         0},
        {"ray grazing the first end of a level edge",
         {{3, 1, 0}, {4, 5 + 2e-7, 0}, {8, 5 + 1.1e-6, 0}, {9, 9, 0}, {14, 9, 0}, {14, 1, 0}},
         {0, 5},
         0},
    };
    for (const auto& c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", reversed" : ""));
            Ring ring = c.ring;
            if (reversed) std::reverse(ring.begin(), ring.end());
            auto net = NewNet();
            auto contour = NewContour();
            AddRing(*contour, ring);
            net->AddContour(*contour);
            EXPECT_EQ(net->PointInContour(0, c.p), c.expected);
            EXPECT_EQ(net->PointInContour(0, c.p), contour->LocatePoint(c.p, 1e-6));
        }
    }
}

TEST(TopoNets, LonePointsBecomeVerticesAndCutTheFirstEdge) {
    const struct {
        const char* name;
        uint8_t options;
        bool pointFirst;
        bool oneBatch;
        int32_t edges;
    } cases[] = {
        {"point after the line", 7, false, false, 3},
        {"point before the line", 7, true, false, 3},
        {"point before the line, one batch", 7, true, true, 3},
        {"point after the line, one batch", 7, false, true, 3},
        {"points not taken", 6, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = NewNet(c.options);
        auto line = NewContour();
        AddRing(*line, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
        auto point = NewContour();
        AddRing(*point, {{4, 0, 0}}, false);
        auto lonely = NewContour();
        AddRing(*lonely, {{50, 50, 0}, {50 + 5e-9, 50, 0}, {50, 50 + 5e-9, 0}}); // no edge long enough
        const int32_t lineIndex = c.pointFirst ? 1 : 0;
        const int32_t pointIndex = 1 - lineIndex;
        if (c.oneBatch) net->BeginAddContours();
        net->AddContour(c.pointFirst ? *point : *line);
        net->AddContour(c.pointFirst ? *line : *point);
        net->AddContour(*lonely);
        if (c.oneBatch) net->EndAddContours();
        EXPECT_EQ(net->GetEdgeCount(), c.edges);
        TTopoVertex* v = net->FindVertex({4, 0});
        if (c.options & TopoNets::TopoNetPoints) {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->EdgeCount(), 2);
            EXPECT_TRUE(v->HasContour(pointIndex));
            EXPECT_TRUE(v->HasContour(lineIndex));
            ASSERT_NE(net->FindVertex({50, 50}), nullptr);
            EXPECT_EQ(net->FindVertex({50, 50})->EdgeCount(), 0);
            EXPECT_EQ(net->GetVertexCount(), 5);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(net->GetVertexCount(), 3);
        }
    }
}

// However a vertex came to have no edge (a lone point, among few or many,
// or the end of an edge taken out), a later edge through it is cut there.
TEST(TopoNets, AVertexWithoutEdgesCutsALaterEdgeThroughIt) {
    const struct {
        const char* name;
        int32_t otherPoints;
        bool fromRemovedEdge;
        double offset;
        int32_t edges;
    } cases[] = {
        {"a lone point on the line", 0, false, 0, 2},
        {"a lone point within the tolerance", 0, false, 0.9e-6, 2},
        {"a lone point beyond it", 0, false, 3e-6, 1},
        {"a lone point among many", 40, false, 0, 2},
        {"the end of a removed edge", 0, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = NewNet(7);
        if (c.fromRemovedEdge) {
            auto upright = NewContour();
            AddRing(*upright, {{4, 0, 0}, {4, 5, 0}}, false);
            net->AddContour(*upright);
            net->RemoveEdge(NetEdgeBetween(*net, {4, 0}, {4, 5}));
        } else {
            auto points = NewContour();
            for (int32_t i = 0; i < c.otherPoints; ++i)
                AddRing(*points, {{double(i), 5, 0}}, false);
            AddRing(*points, {{4, c.offset, 0}}, false);
            net->AddContour(*points);
        }
        auto line = NewContour();
        AddRing(*line, {{0, 0, 0}, {10, 0, 0}}, false);
        net->AddContour(*line);
        EXPECT_EQ(net->GetEdgeCount(), c.edges);
        const TTopoVertex* const vertex = net->FindVertex({4, c.offset});
        ASSERT_NE(vertex, nullptr);
        EXPECT_EQ(vertex->EdgeCount(), c.edges == 2 ? 2 : 0);
    }
}

TEST(TopoNets, OptionsChooseTheParts) {
    const struct {
        uint8_t options;
        int32_t edges;
    } cases[] = {{7, 6}, {4, 4}, {3, 2}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.options));
        auto net = NewNet(c.options);
        auto contour = NewContour();
        AddSquare(*contour, 0, 0, 10);
        AddRing(*contour, {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}}, false);
        AddRing(*contour, {{40, 0, 0}, {40, 0 + 5e-9, 0}}, false); // never an edge
        net->AddContour(*contour);
        EXPECT_EQ(net->GetEdgeCount(), c.edges);
        EXPECT_EQ(net->ContourCount(), 1);
    }
}

// One edge cut by many: the pieces run in order along it.
TEST(TopoNets, AHeavilyCutEdgeIsSplitInOrder) {
    constexpr int kTeeth = 300;
    auto net = NewNet(2);
    auto comb = NewContour();
    for (int i = kTeeth; i >= 1; --i) // registered out of order
        AddRing(*comb, {{double(i), -1, 0}, {double(i), 1, 0}}, false);
    auto line = NewContour();
    AddRing(*line, {{0, 0, 0}, {kTeeth + 1.0, 0, 0}}, false);
    net->BeginAddContours();
    net->AddContour(*comb);
    net->AddContour(*line);
    net->AddContour(*line); // every cut registered twice
    net->EndAddContours();
    EXPECT_EQ(net->GetEdgeCount(), kTeeth + 1 + 2 * kTeeth);
    for (int i = 0; i <= kTeeth; ++i) {
        TTopoEdge* piece = NetEdgeBetween(*net, {double(i), 0}, {double(i + 1), 0});
        ASSERT_NE(piece, nullptr) << i;
        EXPECT_EQ(Bits(piece->Member()), (Indexes{1, 2}));
    }
}

// Pairs of cuts a tolerance apart across the edge tie along it: the pieces
// follow the order the cuts were found in, whatever addresses the vertices got
// (the pairs alternate which one is found first, so no heap order matches all).
TEST(TopoNets, CutsThatTieAlongAnEdgeKeepTheOrderTheyWereFound) {
    constexpr double kTolerance = 1e-6;
    constexpr int32_t kPairs = 8;
    for (const int32_t linesAfter : {0, 2}) { // each later line finds every cut again
        SCOPED_TRACE(linesAfter);
        auto net = NewNet(7, kTolerance);
        auto line = NewContour();
        AddRing(*line, {{0, 0, 0}, {kPairs + 1.0, 0, 0}}, false);
        std::vector<TDPoint> path{{0, 0}};
        net->BeginAddContours();
        net->AddContour(*line);
        for (int32_t i = 1; i <= kPairs; ++i) {
            const double side = i % 2 == 0 ? 0.8 * kTolerance : -0.8 * kTolerance;
            for (const double y : {side, -side}) {
                auto point = NewContour();
                AddRing(*point, {{double(i), y, 0}}, false);
                net->AddContour(*point);
                path.push_back({double(i), y});
            }
        }
        for (int32_t r = 0; r < linesAfter; ++r)
            net->AddContour(*line);
        net->EndAddContours();
        path.push_back({kPairs + 1.0, 0});
        ASSERT_EQ(net->GetVertexCount(), 2 + 2 * kPairs);
        EXPECT_EQ(net->GetEdgeCount(), 1 + 2 * kPairs);
        for (size_t i = 0; i + 1 < path.size(); ++i)
            EXPECT_NE(NetEdgeBetween(*net, path[i], path[i + 1]), nullptr) << i;
    }
}

TEST(TopoNets, BatchesDeferTheCutsAndReportOneActivity) {
    std::vector<std::string> calls;
    class TRecorder : public TTaskActivity {
    public:
        explicit TRecorder(std::vector<std::string>& calls) : calls_(calls) {}
        void BeginActivity(std::string_view caption, int32_t max) override {
            calls_.push_back(std::string(caption) + " " + std::to_string(max));
        }
        void SetCaption(std::string_view) override {}
        void SetText(std::string_view) override {}
        void Step() override {}
        void EndActivity() override { calls_.push_back("end"); }
        bool Terminated() override { return false; }

    private:
        std::vector<std::string>& calls_;
    };
    TTaskExecution execution(nullptr, {new TRecorder(calls)}, {});
    TTopoNet net(execution, 1e-6, 4);
    auto a = NewContour();
    AddSquare(*a, 0, 0, 10);
    auto b = NewContour();
    AddSquare(*b, 5, 5, 10);
    net.BeginAddContours();
    net.AddContour(*a);
    net.AddContour(*b);
    EXPECT_EQ(net.GetEdgeCount(), 8);
    EXPECT_EQ(net.SplitPoints().Count(), 4);
    EXPECT_EQ(net.BatchDepth(), 1);
    net.EndAddContours();
    EXPECT_EQ(net.GetEdgeCount(), 12);
    EXPECT_EQ(net.SplitPoints().Count(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"Добавление контура в топосеть -1", "end"}));

    try {
        net.EndAddContours();
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Assertion failure (TopoNets.cpp, line "));
    }
    EXPECT_EQ(net.BatchDepth(), 0);
}

// The activity reports stopping from its n-th question on.
class TStopAt : public TTaskActivity {
public:
    TStopAt(int stopAt, int& ended) : stopAt_(stopAt), ended_(ended) {}
    void BeginActivity(std::string_view, int32_t) override {}
    void SetCaption(std::string_view) override {}
    void SetText(std::string_view) override {}
    void Step() override {}
    void EndActivity() override { ++ended_; }
    bool Terminated() override { return ++asked_ >= stopAt_; }

private:
    int stopAt_;
    int& ended_;
    int asked_ = 0;
};

TEST(TopoNets, AStoppedTaskStillClosesTheBatch) {
    // Questions: the batch's begin, then before and in each contour.
    const struct {
        const char* name;
        int stopAt;
        bool raises;
        int32_t contours;
        int32_t edges;
    } cases[] = {
        {"tick of the first contour", 3, true, 0, 0},
        {"before the second contour", 4, false, 1, 12},
        {"tick of the second contour", 5, true, 1, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ended = 0;
        TTaskExecution execution(nullptr, {new TStopAt(c.stopAt, ended)}, {});
        execution.SetOptions(TaskRaiseWhenTerminated);
        TTopoNet net(execution, 1e-6, 4);
        auto crossing = NewContour(); // two rings of one contour cut each other
        AddSquare(*crossing, 0, 0, 10);
        AddSquare(*crossing, 5, 5, 10);
        Contours::TContourList list(false);
        list.Add(crossing.Get());
        list.Add(NewContour().Get());
        list.GetItem(1)->AppendParts(*crossing);
        if (c.raises)
            EXPECT_THROW(net.AddContours(list), EExecutionTerminated);
        else
            net.AddContours(list);
        EXPECT_EQ(net.BatchDepth(), 0);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(net.ContourCount(), c.contours);
        EXPECT_EQ(net.GetEdgeCount(), c.edges);
        EXPECT_EQ(net.SplitPoints().Count(), 0);
    }
}

// Many vertices, so that the tree splits: each is found from anywhere within
// the tolerance, also on the tree's middle lines and beyond its root.
TEST(TopoNets, FindVertexSearchesEveryNodeThatMayHoldIt) {
    const double tol = 0.01;
    auto net = NewNet(4, tol);
    std::vector<TDPoint> points;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            points.push_back({-10000 + i * 2750.0 + j * 0.37, -10000 + j * 2750.0 + i * 0.11});
    for (double x : {45000.0, 17500.0, 100000.0, 250000.0, -10000.005})
        points.push_back({x, 45000 - 0.003});
    for (const TDPoint& p : points)
        net->FindOrAddVertex(p);
    ASSERT_EQ(net->GetVertexCount(), int32_t(points.size()));
    EXPECT_EQ(net->VertexTree().Capacity(), 64);
    EXPECT_EQ(net->EdgeTree().Capacity(), 32);
    ASSERT_TRUE(net->VertexTree().GetRoot()->HasChildren());
    for (size_t i = 0; i < points.size(); ++i) {
        const TDPoint& p = points[i];
        for (TDPoint d : {TDPoint{0, 0}, TDPoint{0.9 * tol, -0.9 * tol}, TDPoint{-0.9 * tol, 0.9 * tol}}) {
            EXPECT_EQ(net->FindVertex({p.X + d.X, p.Y + d.Y}), net->GetVertex(int32_t(i))) << i;
        }
        EXPECT_EQ(net->FindVertex({p.X + 1.5 * tol, p.Y}), nullptr) << i;
    }
    // The enumerator without a rectangle yields every vertex.
    TopoNets::TQTreeTopoNetVertexEnumerator all(*net);
    int32_t count = 0;
    for (all.First(nullptr); !all.Eof(); all.Next())
        count += all.CurrentVertex() != nullptr;
    EXPECT_EQ(count, net->GetVertexCount());
    EXPECT_EQ(all.CurrentVertex(), nullptr);
}

std::vector<double> NetTreeRootCorners(const Geomet::TDRect& r) {
    return {r.X1, r.Y1, r.X2, r.Y2};
}

// Reset keeps what the trees held as the next root; ResetAsNew does not, so
// the net's trees split as a new net's do.
TEST(TopoNets, ResetAsNewGrowsTheTreesAsANewNet) {
    const auto fill = [](TTopoNet& net, int side) {
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                net.FindOrAddVertex({50000 + i * 10.0, 70000 + j * 10.0});
    };
    auto fresh = NewNet();
    fill(*fresh, 12);
    ASSERT_TRUE(fresh->VertexTree().GetRoot()->HasChildren());
    EXPECT_EQ(NetTreeRootCorners(fresh->VertexTree().GetRoot()->Rect()), NetTreeRootCorners(QTreeDefaultBounds()));

    // Eight by eight vertices stay in the root, whose bounds Reset keeps.
    auto reused = NewNet();
    fill(*reused, 8);
    reused->Reset(1e-6);
    fill(*reused, 12);
    EXPECT_NE(NetTreeRootCorners(reused->VertexTree().GetRoot()->Rect()), NetTreeRootCorners(QTreeDefaultBounds()));
    reused->Reset(1e-6);
    fill(*reused, 8);
    reused->ResetAsNew(1e-6);
    EXPECT_EQ(reused->GetVertexCount(), 0);
    fill(*reused, 12);
    EXPECT_EQ(NetTreeRootCorners(reused->VertexTree().GetRoot()->Rect()), NetTreeRootCorners(QTreeDefaultBounds()));
    ASSERT_EQ(reused->GetVertexCount(), fresh->GetVertexCount());
    for (int32_t i = 0; i < fresh->GetVertexCount(); ++i)
        EXPECT_EQ(reused->FindVertex(fresh->GetVertex(i)->Point()), reused->GetVertex(i)) << i;
}

// An emptied net keeps the vertices nothing else holds for its next
// contours: they come back as new ones (no tag, no contours, only the edges
// of the new contours), while a vertex held elsewhere leaves the net intact.
TEST(TopoNets, VerticesKeptByAnEmptiedNetComeBackAsNew) {
    const auto crossing = [](double shift) {
        auto a = NewContour();
        AddSquare(*a, 0, 0, 10);
        auto b = NewContour();
        AddSquare(*b, shift, shift, 10);
        return std::pair{a, b};
    };
    const auto add = [](TTopoNet& net, const std::pair<ComPtr<Contours::TContour>, ComPtr<Contours::TContour>>& two) {
        Contours::TContourList list(false);
        list.Add(two.first.Get());
        list.Add(two.second.Get());
        net.AddContours(list);
    };
    const auto second = crossing(3);
    auto fresh = NewNet();
    add(*fresh, second);

    for (const bool asNew : {false, true}) {
        SCOPED_TRACE(asNew);
        auto reused = NewNet();
        add(*reused, crossing(5));
        for (int32_t i = 0; i < reused->GetVertexCount(); ++i)
            reused->GetVertex(i)->SetTag(7);
        const ComPtr<TTopoVertex> held(reused->FindVertex({10, 5}));
        ASSERT_NE(held.Get(), nullptr);
        asNew ? reused->ResetAsNew(1e-6) : reused->Reset(1e-6);
        EXPECT_EQ(held->EdgeCount(), 0);
        EXPECT_EQ(held->Point().X, 10);
        EXPECT_EQ(held->Point().Y, 5);

        add(*reused, second);
        ASSERT_EQ(reused->GetVertexCount(), fresh->GetVertexCount());
        ASSERT_EQ(reused->GetEdgeCount(), fresh->GetEdgeCount());
        for (int32_t i = 0; i < fresh->GetVertexCount(); ++i) {
            const TTopoVertex& expected = *fresh->GetVertex(i);
            const TTopoVertex& got = *reused->GetVertex(i);
            SCOPED_TRACE(i);
            EXPECT_NE(&got, held.Get());
            EXPECT_EQ(got.Point().X, expected.Point().X);
            EXPECT_EQ(got.Point().Y, expected.Point().Y);
            EXPECT_EQ(got.Tag(), 0);
            EXPECT_EQ(Bits(got.Contours()), Bits(expected.Contours()));
            EXPECT_EQ(got.EdgeCount(), expected.EdgeCount());
            EXPECT_EQ(got.RefCount(), expected.RefCount());
        }
    }
}

// Vertex and edge blocks are kept per thread: a net made on one thread may be
// dropped on another, and a thread that ends lets its kept blocks go.
TEST(TopoNets, NetsMadeAndDroppedOnOtherThreads) {
    auto mine = NewNet(7);
    const ComPtr<Contours::TContour> square = NewContour();
    AddSquare(*square, 0, 0, 4);
    mine->AddContour(*square);
    std::thread other([&] {
        mine.reset();
        for (int round = 0; round < 3; ++round) {
            auto net = NewNet(7);
            for (int k = 0; k < 200; ++k)
                net->AddEdge(-1, false, Geometry::SegmentArcInfo({double(k), 0}, {double(k), 1}));
            EXPECT_EQ(net->GetEdgeCount(), 200);
        }
    });
    other.join();
    EXPECT_EQ(mine, nullptr);
    auto again = NewNet(7);
    again->AddContour(*square);
    EXPECT_EQ(again->GetEdgeCount(), 4);
}

// A net of thousands of edges keeps its vertices and the room for its edge
// blocks when emptied: filled again it is the net a new one makes, round
// after round, and it may be dropped on another thread.
TEST(TopoNets, ALargeNetEmptiedAndFilledAgainIsAsNew) {
    const auto grid = [](double shift) {
        auto lines = NewContour();
        for (int32_t k = 0; k < 40; ++k) {
            AddRing(*lines, {{shift + k, shift - 1, 0}, {shift + k, shift + 40, 0}}, false);
            AddRing(*lines, {{shift - 1, shift + k, 0}, {shift + 40, shift + k, 0}}, false);
        }
        return lines;
    };
    const auto same = [](const TTopoNet& got, const TTopoNet& expected) {
        ASSERT_EQ(got.GetVertexCount(), expected.GetVertexCount());
        ASSERT_EQ(got.GetEdgeCount(), expected.GetEdgeCount());
        for (int32_t i = 0; i < expected.GetVertexCount(); ++i) {
            const TTopoVertex& a = *got.GetVertex(i);
            const TTopoVertex& b = *expected.GetVertex(i);
            ASSERT_EQ(a.Point().X, b.Point().X) << i;
            ASSERT_EQ(a.Point().Y, b.Point().Y) << i;
            ASSERT_EQ(a.Tag(), 0) << i;
            ASSERT_EQ(a.EdgeCount(), b.EdgeCount()) << i;
        }
        for (int32_t i = 0; i < expected.GetEdgeCount(); ++i) {
            const TTopoEdge& a = *got.GetEdge(i);
            const TTopoEdge& b = *expected.GetEdge(i);
            ASSERT_EQ(a.V1()->Point().X, b.V1()->Point().X) << i;
            ASSERT_EQ(a.V2()->Point().Y, b.V2()->Point().Y) << i;
            ASSERT_EQ(Bits(a.Member()), Bits(b.Member())) << i;
        }
    };
    const auto lines = grid(0.5);
    auto reused = NewNet(7);
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        reused->AddContour(*grid(double(round)));
        ASSERT_GT(reused->GetEdgeCount(), 3000);
        for (int32_t i = 0; i < reused->GetVertexCount(); ++i)
            reused->GetVertex(i)->SetTag(7);
        round == 1 ? reused->ResetAsNew(1e-6) : reused->Reset(1e-6);
        reused->AddContour(*lines);
        auto fresh = NewNet(7);
        fresh->AddContour(*lines);
        same(*reused, *fresh);
        reused->Reset(1e-6);
    }
    std::thread other([&] { reused.reset(); });
    other.join();
    auto again = NewNet(7);
    again->AddContour(*lines);
    auto fresh = NewNet(7);
    fresh->AddContour(*lines);
    same(*again, *fresh);
}

TEST(TopoNets, TagsRoundTripAsIntegers) {
    auto net = NewNet();
    TTopoEdge* e = net->AddEdge(-1, false, Geometry::SegmentArcInfo({0, 0}, {1, 0}));
    net->GetVertex(0)->SetTag(1);
    net->GetVertex(1)->SetTag(-2);
    e->SetTag(0x01020304);
    TMemoryStream stream;
    stream.WriteBuffer(test::HexString("AA BB CC DD EE FF 00 11 22 33 44 55 66"));
    net->SaveTags(stream);
    EXPECT_EQ(test::ToHex(stream.Memory(), size_t(stream.Size())), "01 00 00 00 FE FF FF FF 04 03 02 01");

    net->GetVertex(0)->SetTag(7);
    e->SetTag(7);
    net->LoadTags(stream);
    EXPECT_EQ(net->GetVertex(0)->Tag(), 1);
    EXPECT_EQ(net->GetVertex(1)->Tag(), -2);
    EXPECT_EQ(e->Tag(), 0x01020304);

    TMemoryStream tooShort;
    tooShort.WriteBuffer(test::HexString("05 00 00 00 06 00 00 00"));
    EXPECT_THROW(net->LoadTags(tooShort), EReadError);
    EXPECT_EQ(net->GetVertex(0)->Tag(), 1);
}

TEST(TopoNets, EdgesAddMergeRemoveAndNotify) {
    auto net = NewNet(4, 0);
    EXPECT_EQ(net->Tolerance(), 1e-8);
    int changes = 0;
    net->SetOnChange([&](TObject* sender) {
        EXPECT_EQ(sender, net.get());
        ++changes;
    });
    const auto record = Geometry::SegmentArcInfo({0, 0}, {3, 4});
    TTopoEdge* plain = net->AddEdge(-1, false, record);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(plain->Member().Bytes().empty() || Bits(plain->Member()).empty());
    EXPECT_EQ(net->AddOrMergeEdge(3, true, Geometry::SegmentArcInfo({3, 4}, {0, 0})), plain);
    EXPECT_EQ(Bits(plain->Member()), Indexes{3});
    EXPECT_TRUE(plain->V1()->HasContour(3));
    net->AddOrMergeEdge(3, false, record); // an open pass keeps the parity
    EXPECT_EQ(Bits(plain->EvenPass()), Indexes{});
    net->AddOrMergeEdge(3, true, record);
    EXPECT_EQ(Bits(plain->EvenPass()), Indexes{3});
    EXPECT_EQ(Bits(plain->FromOpenPart()), Indexes{3});
    TTopoEdge* marked = net->AddEdge(1, false, Geometry::SegmentArcInfo({3, 4}, {6, 0}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(net->GetVertexCount(), 3);
    EXPECT_EQ(net->FindVertex({3, 4})->EdgeCount(), 2);

    TopoNets::TTopoEdgeList copy(false);
    net->CopyEdges(copy);
    EXPECT_EQ(copy.Count(), 2);
    net->RemoveEdge(marked);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(net->GetEdgeCount(), 1);
    EXPECT_EQ(net->FindVertex({3, 4})->EdgeCount(), 1);
    EXPECT_EQ(net->FindEdge(Geometry::SegmentArcInfo({3, 4}, {6, 0})), nullptr);
    EXPECT_EQ(copy.GetItem(1)->V1()->Point().X, 3); // the copy keeps it alive

    net->Reset(0.5);
    EXPECT_EQ(net->GetEdgeCount(), 0);
    EXPECT_EQ(net->GetVertexCount(), 0);
    EXPECT_EQ(net->Tolerance(), 0.5);
    auto square = NewContour();
    AddSquare(*square, 0, 0, 1);
    net->AddContour(*square);
    EXPECT_EQ(net->ContourCount(), 1);
    EXPECT_EQ(Bits(net->GetEdge(0)->Member()), Indexes{0});
}

// Adding to and dropping from a list that does not own its edges takes and
// releases a reference each time, and tells a listener of every edge.
TEST(TopoNets, EdgeListsTakeAndReleaseTheirEdges) {
    auto net = NewNet();
    TTopoEdge* edge = net->AddEdge(-1, false, Geometry::SegmentArcInfo({0, 0}, {1, 0}));
    const int32_t held = edge->RefCount(); // the net's and its vertices'
    TopoNets::TTopoEdgeList list(false);
    int changes = 0;
    const TNotifyEvent listener = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changes;
    };
    for (const bool listening : {false, true}) {
        changes = 0;
        list.SetOnChange(listening ? listener : TNotifyEvent());
        EXPECT_EQ(list.Add(edge), edge);
        list.Add(nullptr);
        list.Add(edge);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(edge->RefCount(), held + 2);
        EXPECT_EQ(changes, listening ? 2 : 0);
        list.Drop();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(edge->RefCount(), held);
        EXPECT_EQ(changes, listening ? 4 : 0);
    }
    EXPECT_EQ(net->GetVertex(0)->EdgeCount(), 1);
    // An owning list frees what it drops: the edge leaves its vertices too.
    TopoNets::TTopoEdgeList owning(true);
    owning.Add(edge);
    list.SetOnChange({});
    list.Add(edge); // keeps it alive
    owning.Drop();
    EXPECT_EQ(owning.Count(), 0);
    EXPECT_EQ(edge->RefCount(), held - 1); // the net's and the list's
    EXPECT_EQ(net->GetVertex(0)->EdgeCount(), 0);
    net->RemoveEdge(edge);
    EXPECT_EQ(edge->RefCount(), 1);
    list.Drop();
    net->Clear();
    EXPECT_EQ(net->GetEdgeCount(), 0);
}

// The net in full: each vertex's point with its contours, then each edge's
// vertex indexes with its flags and passes, in list order.
std::string NetText(const TTopoNet& net) {
    std::string text;
    std::vector<const TTopoVertex*> vertices;
    char line[160];
    for (int32_t i = 0; i < net.GetVertexCount(); ++i) {
        const TTopoVertex* const v = net.GetVertex(i);
        vertices.push_back(v);
        std::snprintf(line, sizeof line, "v %.17g %.17g %d\n", v->Point().X, v->Point().Y,
                      int(Bits(v->Contours()).size()));
        text += line;
    }
    const auto index = [&](const TTopoVertex* v) {
        return int(std::find(vertices.begin(), vertices.end(), v) - vertices.begin());
    };
    for (int32_t i = 0; i < net.GetEdgeCount(); ++i) {
        const TTopoEdge* const e = net.GetEdge(i);
        std::snprintf(line, sizeof line, "e %d %d %.17g m%zu o%zu c%zu p%d\n", index(e->V1()), index(e->V2()),
                      e->Convexity(), Bits(e->Member()).size(), Bits(e->FromOpenPart()).size(),
                      Bits(e->FromClosedPart()).size(), e->Passes());
        text += line;
    }
    return text;
}

// Rings that meet nothing of their own (as TAreaOperations::UniteCleanRings
// gives them) added apart after lines make the net adding them as any
// contour makes, whether the lines cross them, touch them, pass just over
// four tolerances away or keep far off, have lone points on or near them,
// bend (the net then takes every edge as ever), go round a corner of them,
// have many edges or are not there.
TEST(TopoNets, CleanRingsAddedApartMakeTheSameNet) {
    constexpr double kTol = 1e-6;
    const Ring outer = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
    const Ring hole = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
    const Ring beside = {{12, 1, 0}, {13, 4, 0}, {15, 2, 0}};
    const double near = 10 + 4 * kTol + 1e-7; // just beyond the four tolerances (and the allowance)
    Ring zigzag; // more edges than the net's test tells one by one, left of the rings
    for (int k = 0; k <= 40; ++k)
        zigzag.push_back({-3.0 - (k % 2), -5 + 0.5 * k, 0});
    struct TApartCase {
        const char* Name;
        std::vector<Ring> Lines;
        std::vector<TDPoint> Points;
    };
    const std::vector<TApartCase> cases = {
        {"no lines", {}, {}},
        {"crossing", {{{-2, 5, 0}, {20, 5, 0}}}, {}},
        {"touching a vertex", {{{10, 10, 0}, {11, 12, 0}}}, {}},
        {"along an edge", {{{2, 0, 0}, {8, 0, 0}, {8, -3, 0}}}, {}},
        {"just apart", {{{near, 6, 0}, {near, 9, 0}}}, {}},
        {"within the reach", {{{10 + 3 * kTol, 6, 0}, {11, 9, 0}}}, {}},
        {"far off", {{{30, 30, 0}, {40, 35, 0}}, {{-20, -20, 0}, {-21, -30, 0}}}, {}},
        {"lone points", {{{30, 30, 0}, {40, 35, 0}}}, {{5, 10}, {13, 4}, {10 + 0.5 * kTol, 3}, {50, 50}}},
        {"bending", {{{30, 30, 0}, {40, 35, 0.5}}}, {}},
        {"round a corner", {{{-3, 12, 0}, {-3, -3, 0}, {12, -3, 0}}}, {}},
        {"many edges", {zigzag}, {{5, 10}}},
    };
    for (const TApartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto lines = NewContour();
        for (const Ring& path : c.Lines)
            AddRing(*lines, path, false);
        for (const TDPoint& p : c.Points)
            lines->NewPart()->AddVertex(p, 0);
        auto rings = NewContour();
        for (const Ring& ring : {outer, hole, beside})
            AddRing(*rings, ring);
        std::string texts[2];
        for (const bool apart : {false, true}) {
            auto net = NewNet(7, kTol);
            net->BeginAddContours();
            net->AddContour(*lines);
            if (apart)
                net->AddContourApart(*rings);
            else
                net->AddContour(*rings);
            net->EndAddContours();
            texts[apart] = NetText(*net);
            for (const TDPoint& probe : {TDPoint{5, 5}, TDPoint{2, 2}, TDPoint{13, 2.5}, TDPoint{20, 20}})
                texts[apart] += std::to_string(net->PointInContour(1, probe));
        }
        EXPECT_EQ(texts[1], texts[0]);
    }
}

// The box an edge keeps is its record's, also after a vertex moved: the edge
// tree reads it when the edge leaves.
TEST(TopoNets, EdgeBoundsFollowAMovedVertex) {
    auto net = NewNet();
    TTopoEdge* line = net->AddEdge(-1, false, Geometry::SegmentArcInfo({0, 0}, {3, 4}));
    TTopoEdge* arc = net->AddEdge(-1, false, Geometry::ArcToEdge({{3, 4}, {6, 0}, 0.5}));
    for (TTopoEdge* edge : {line, arc})
        EXPECT_TRUE(Geometry::RectEqual(edge->Bounds(), Geometry::EdgeBounds(edge->GetEdgeRecord())));
    line->V2()->SetPoint({-2, 7});
    EXPECT_EQ(line->V2(), arc->V1());
    for (TTopoEdge* edge : {line, arc})
        EXPECT_TRUE(Geometry::RectEqual(edge->Bounds(), Geometry::EdgeBounds(edge->GetEdgeRecord())));
    EXPECT_EQ(line->Bounds().X1, -2);
    EXPECT_EQ(line->Bounds().Y2, 7);
    net->RemoveEdge(line);
    EXPECT_EQ(net->GetEdgeCount(), 1);
}

// Passes count the closed parts' ways along an edge, V1 to V2 less V2 to
// V1, over all contours; cut and merged pieces keep them.
TEST(TopoNets, PassesCountTheWaysAlongEachEdge) {
    const struct {
        const char* name;
        std::vector<Ring> rings; // one contour each
        TDPoint from, to;        // an edge of the net
        int32_t passes;          // along it from `from` to `to`
    } cases[] = {
        {"one ring", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}}, {0, 0}, {10, 0}, 1},
        {"against the ring", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}}, {10, 0}, {0, 0}, -1},
        {"two rings the same way",
         {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, 0, 0}, {10, 0, 0}, {10, -10, 0}, {0, -10, 0}}},
         {0, 0},
         {10, 0},
         2},
        {"two rings on either side",
         {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, 0, 0}, {0, -10, 0}, {10, -10, 0}, {10, 0, 0}}},
         {0, 0},
         {10, 0},
         0},
        // The second ring's side is cut by the first one's corners, the
        // shared middle piece merged.
        {"a shared piece of a longer side",
         {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{20, 0, 0}, {-10, 0, 0}, {-10, -5, 0}, {20, -5, 0}}},
         {0, 0},
         {10, 0},
         0},
        {"a cut piece kept apart", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{20, 0, 0}, {-10, 0, 0}, {-10, -5, 0}, {20, -5, 0}}},
         {20, 0},
         {10, 0},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = NewNet();
        net->BeginAddContours();
        for (const Ring& ring : c.rings) {
            auto contour = NewContour();
            AddRing(*contour, ring);
            net->AddContour(*contour);
        }
        net->EndAddContours();
        TTopoEdge* const edge = NetEdgeBetween(*net, c.from, c.to);
        ASSERT_NE(edge, nullptr);
        const bool along = edge->V1()->Point().X == c.from.X && edge->V1()->Point().Y == c.from.Y;
        EXPECT_EQ(along ? edge->Passes() : -edge->Passes(), c.passes);
    }
}

TEST(TopoNets, MergeContourFlagsJoinsOnePass) {
    // Flags as bits from the lowest: member, even, closed, open, side.
    const struct {
        int own, source, expected;
    } cases[] = {
        {0b00000, 0b10110, 0b10111}, // a new member: everything copied
        {0b10111, 0b01101, 0b11101}, // closed over closed: the parity flips, the side stays
        {0b10101, 0b00111, 0b10101}, // an even closed source over odd: the parity stays
        {0b11001, 0b00111, 0b11111}, // closed over open: the source's parity
        {0b00111, 0b11001, 0b01111}, // an open source: only the part kinds
    };
    auto net = NewNet();
    TTopoEdge* s = net->AddEdge(-1, false, Geometry::SegmentArcInfo({0, 0}, {1, 0}));
    TTopoEdge* source = net->AddEdge(-1, false, Geometry::SegmentArcInfo({0, 0}, {0, 1}));
    const auto set = [](TTopoEdge* e, int flags) {
        TBitArray* sets[] = {&e->Member(), &e->EvenPass(), &e->FromClosedPart(), &e->FromOpenPart(),
                             &e->BodySide()};
        for (int k = 0; k < 5; ++k)
            sets[k]->SetBit(2, (flags >> k & 1) != 0);
    };
    const auto get = [](TTopoEdge* e) {
        const TBitArray* sets[] = {&e->Member(), &e->EvenPass(), &e->FromClosedPart(), &e->FromOpenPart(),
                                   &e->BodySide()};
        int flags = 0;
        for (int k = 0; k < 5; ++k)
            flags |= int(sets[k]->GetBit(2)) << k;
        return flags;
    };
    for (const auto& c : cases) {
        set(s, c.own);
        set(source, c.source);
        s->MergeContourFlags(2, *source);
        EXPECT_EQ(get(s), c.expected) << c.own << " " << c.source;
    }
    set(source, 0b11111);
    s->CopyContourFlags(*source);
    EXPECT_EQ(get(s), 0b11111);
}

TEST(TopoNets, LeftmostPointsAndComparators) {
    auto net = NewNet();
    const auto edge = [&](TDPoint a, TDPoint b, double convexity) {
        return net->AddEdge(-1, false, Geometry::ArcToEdge({a, b, convexity}));
    };
    TTopoEdge* tie = edge({0, 0}, {0, 5}, 0);
    TTopoEdge* leftward = edge({10, 0}, {4, 0}, 0);
    TTopoEdge* around = edge({20, 1}, {20, -1}, 1); // a half circle through (19, 0)
    TTopoEdge* away = edge({20, -1}, {20, 1}, 1);   // through (21, 0)
    EXPECT_EQ(tie->LeftmostPoint().Y, 5);
    EXPECT_EQ(leftward->LeftmostPoint().X, 4);
    EXPECT_NEAR(around->LeftmostPoint().X, 19, 1e-12);
    EXPECT_NEAR(around->LeftmostPoint().Y, 0, 1e-12);
    EXPECT_EQ(away->LeftmostPoint().X, 20);

    TopoNets::TTopoEdgeList list(false);
    for (TTopoEdge* e : {away, around, leftward, tie})
        list.Add(e);
    list.Sort(TopoNets::CompareEdgesByLeftmostX);
    EXPECT_EQ(list.GetItem(0), tie);
    EXPECT_EQ(list.GetItem(1), leftward);
    EXPECT_EQ(list.GetItem(2), around);
    list.Sort(TopoNets::CompareEdgesByLengthDesc);
    EXPECT_EQ(list.GetItem(0), leftward); // 6, 5, then the half circles (pi)
    EXPECT_EQ(list.GetItem(1), tie);

    // The keyed sorts give the comparators' orders, ties kept in list order.
    for (const bool byX : {true, false}) {
        TopoNets::TTopoEdgeList compared(false), keyed(false);
        for (TTopoEdge* e : {away, around, leftward, tie, away}) {
            compared.Add(e);
            keyed.Add(e);
        }
        compared.Sort(byX ? TopoNets::CompareEdgesByLeftmostX : TopoNets::CompareEdgesByLengthDesc);
        byX ? TopoNets::SortEdgesByLeftmostX(keyed) : TopoNets::SortEdgesByLengthDesc(keyed);
        for (int32_t i = 0; i < compared.Count(); ++i)
            EXPECT_EQ(keyed.GetItem(i), compared.GetItem(i)) << i;
    }
}

// The keyed vectors list the net's edges in the orders of the list sorts,
// ties in net order: a few edges sorted in place, many by std::stable_sort.
TEST(TopoNets, KeyedEdgeOrdersFollowTheListSorts) {
    for (const int count : {5, 40}) {
        auto net = NewNet();
        for (int i = 0; i < count; ++i) {
            const double x = (i * 7) % 5;           // leftmost X repeats
            const double length = 1 + (i * 3) % 4;  // so do the lengths
            net->AddEdge(-1, false, Geometry::SegmentArcInfo({x + length, 2.0 * i}, {x, 2.0 * i + 0.5}));
        }
        for (const bool byX : {true, false}) {
            TopoNets::TTopoEdgeList sorted(false);
            net->CopyEdges(sorted);
            byX ? TopoNets::SortEdgesByLeftmostX(sorted) : TopoNets::SortEdgesByLengthDesc(sorted);
            TopoNets::TKeyedEdges keyed;
            byX ? TopoNets::KeyEdgesByLeftmostX(*net, keyed) : TopoNets::KeyEdgesByLengthDesc(*net, keyed);
            ASSERT_EQ(int32_t(keyed.size()), sorted.Count());
            for (int32_t i = 0; i < sorted.Count(); ++i)
                EXPECT_EQ(keyed[size_t(i)].second, sorted.GetItem(i)) << count << " " << byX << " " << i;
        }
    }
}

// Straight edges wholly below, above or left of the ray by more than four
// tolerances are told without the ray classification; nearer than that and
// across the ray the counter answers as the classification does.
TEST(TopoNets, RayCounterAnswersAsTheRayClassification) {
    const double tol = 1e-6;
    for (const TDPoint p : {TDPoint{0, 0}, TDPoint{1e6, -1e6}}) {
        TopoNets::TRayCrossingCounter counter(p, tol);
        Geometry::TEdgeIntersector context;
        Geometry::SetIntersectTolerance(context, tol);
        int misses = 0;
        for (const double k : {0.0, 0.5, 1.0, 3.9, 4.0, 4.1, 6.0, 100.0}) {
            const double d = k * tol;
            const Geomet::TDArc arcs[] = {
                {{p.X - 1, p.Y - d}, {p.X + 1, p.Y - d}, 0},     // level, below
                {{p.X - 1, p.Y + d}, {p.X + 1, p.Y + d}, 0},     // level, above
                {{p.X - d, p.Y - 1}, {p.X - d, p.Y + 1}, 0},     // upright, left
                {{p.X + d, p.Y - 1}, {p.X + d, p.Y + 1}, 0},     // upright, right: crossed
                {{p.X - 2, p.Y - d}, {p.X + 3, p.Y - 2 * d}, 0}, // slanted, below
                {{p.X - d, p.Y + 1}, {p.X - 3, p.Y - 1}, 0},     // slanted, left
                {{p.X - 1, p.Y - d}, {p.X + 1, p.Y - d}, 0.3},   // an arc: always classified
            };
            for (const Geomet::TDArc& arc : arcs) {
                const Geometry::TExtIntersectTypes expected = Geometry::ClassifyRayCrossing(context, arc, p);
                EXPECT_EQ(counter.Add(nullptr, arc), expected) << p.X << " " << k;
                misses += expected == Geometry::TExtIntersectTypes{Geometry::rtNone} ? 1 : 0;
            }
        }
        EXPECT_GT(misses, 12);
    }
}

// Level and upright edges meeting at a corner are not cut against each
// other there; a vertex within twice the tolerance of the corner sends them
// through the full search, which cuts an edge where that vertex lies on it.
TEST(TopoNets, RightAngledCornersAndAVertexNearThem) {
    const double tol = 1e-3;
    struct Case {
        double dx, dy;       // the second ring's corner from (0, 0)
        int vertices, edges; // of the net
    };
    // The counts are those of the full search for every pair.
    const Case cases[] = {
        {0, 0, 7, 8},                  // a shared corner
        {0.5 * tol, 0, 7, 8},          // a corner within the tolerance: the same vertex
        {1.5 * tol, 1.5 * tol, 8, 8},  // near the corner, inside the first ring
        {1.5 * tol, -1, 8, 9},         // a corner on the first ring's bottom, near its corner
        {-1.5 * tol, 0, 9, 11},        // the sides overlap along the bottom
        {3 * tol, -5, 8, 8},           // apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        auto a = NewContour();
        AddRing(*a, {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}});
        auto b = NewContour();
        AddRing(*b, {{c.dx, c.dy, 0}, {c.dx, c.dy + 1, 0}, {c.dx + 1, c.dy + 1, 0}, {c.dx + 1, c.dy, 0}});
        TTopoNet net(GetNullTaskExecution(), tol, TopoNets::TopoNetClosedParts);
        Contours::TContourList list(false);
        list.Add(a.Get());
        list.Add(b.Get());
        net.AddContours(list);
        EXPECT_EQ(net.GetVertexCount(), c.vertices);
        EXPECT_EQ(net.GetEdgeCount(), c.edges);
    }
}

} // namespace
} // namespace korvo

// The parallel offset of adjacent edges on nets kept in memory: a run of
// three rectangle edges, a run at an open end, the cursor beside and beyond
// the edges, edges that do not touch, and arcs that keep their vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TopoTesting.h"
#include "editing/OffsetEdges.h"
#include "support/MessageOf.h"

namespace korvo::topo_test {
namespace {

// A net over one object "R" kept in memory.
class OffsetEdgesTest : public ::testing::Test {
protected:
    static TTopoObject& Load(TopoRig& rig, const TCommands& contour) {
        rig.Put("R", {contour});
        return *rig.net->AddObject("R", 0);
    }
    static TTopoEdge* Edge(TopoRig& rig, const TDPoint& a, const TDPoint& b, double convexity = 0) {
        bool reversed = false;
        TTopoEdge* edge = rig.net->FindEdge(rig.net->FindVertex(a), rig.net->FindVertex(b), convexity, reversed);
        EXPECT_NE(edge, nullptr);
        return edge;
    }
    static TCommands Applied(TOffsetEdges& offset, TTopoObject& object) {
        offset.Mover().Apply(nullptr);
        return WrittenContour(object);
    }
};

TEST_F(OffsetEdgesTest, OffsetTable) {
    const TCommands square = Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct TCase {
        const char* name;
        TCommands contour;
        std::vector<std::pair<TDPoint, TDPoint>> selection;
        double offset;
        TCommands expected;
    };
    const TCase cases[] = {
        // Inner vertices at the crossings, the outer ones slide along the bottom edge.
        {"three edges of a square, in any order",
         square,
         {{{0, 10}, {0, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}},
         1,
         Ring({{1, 0}, {9, 0}, {9, 9}, {1, 9}})},
        {"outwards", square, {{{10, 0}, {10, 10}}}, -2, Ring({{0, 0}, {12, 0}, {12, 10}, {0, 10}})},
        {"a run at an open end", Chain({{0, 0}, {10, 0}, {10, 10}}), {{{10, 0}, {10, 10}}}, 2,
         Chain({{0, 0}, {8, 0}, {8, 10}})},
        {"a whole open chain", Chain({{0, 0}, {10, 0}, {10, 10}}), {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}}, 1,
         Chain({{0, 1}, {9, 1}, {9, 10}})},
    };
    for (const TCase& c : cases) {
        TopoRig rig;
        TTopoObject& object = Load(rig, c.contour);
        std::vector<TTopoEdge*> selection;
        for (const auto& [a, b] : c.selection) selection.push_back(Edge(rig, a, b));
        TOffsetEdges offset(*object.Contours().Get(0));
        offset.Prepare(selection);
        EXPECT_EQ(offset.Links().size(), c.selection.size() + 2) << c.name;
        offset.SetOffset(c.offset);
        EXPECT_TRUE(SameCommands(Applied(offset, object), c.expected)) << c.name;
    }
}

TEST_F(OffsetEdgesTest, TrackPointBesideAndBeyondTheEdges) {
    TopoRig rig;
    TTopoObject& object = Load(rig, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    TOffsetEdges offset(*object.Contours().Get(0));
    offset.Prepare({Edge(rig, {10, 0}, {10, 10}), Edge(rig, {10, 10}, {0, 10})});
    // Beside the upward edge only: right of it is negative.
    offset.TrackPoint({12, 9});
    EXPECT_DOUBLE_EQ(offset.GetLink(1)->Offset, -2);
    EXPECT_DOUBLE_EQ(offset.GetLink(2)->Offset, -2);
    // Beside both: the nearer edge wins.
    offset.TrackPoint({9, 9.5});
    EXPECT_DOUBLE_EQ(offset.GetLink(1)->Offset, 0.5);
    // Beyond the ends of both edges.
    offset.TrackPoint({20, 20});
    EXPECT_EQ(offset.GetLink(1)->Offset, 0);
    EXPECT_TRUE(SameCommands(CommandsOf(offset.ModifierList().Contour()),
                             {cc::MoveToCommand({0, 0}), cc::LineToCommand({10, 0}), cc::MoveToCommand({10, 0}),
                              cc::LineToCommand({10, 10}), cc::MoveToCommand({10, 10}), cc::LineToCommand({0, 10}),
                              cc::MoveToCommand({0, 10}), cc::LineToCommand({0, 0})}));
}

TEST_F(OffsetEdgesTest, EdgesThatDoNotTouchAreRefused) {
    TopoRig rig;
    TTopoObject& object = Load(rig, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    TOffsetEdges offset(*object.Contours().Get(0));
    const std::vector<TTopoEdge*> apart = {Edge(rig, {0, 0}, {10, 0}), Edge(rig, {10, 10}, {0, 10})};
    EXPECT_EQ(test::MessageOf<Exception>([&] { offset.Prepare(apart); }),
              kOffsetNotAdjacentText);
}

TEST_F(OffsetEdgesTest, ArcsKeepTheirVertices) {
    const TCommands chain = {cc::MoveToCommand({0, 0}), cc::ArcToCommand({10, 0}, 0.5), cc::LineToCommand({20, 0})};
    TopoRig rig;
    TTopoObject& object = Load(rig, chain);
    TTopoEdge* arc = Edge(rig, {0, 0}, {10, 0}, 0.5);
    TOffsetEdges offset(*object.Contours().Get(0));
    offset.Prepare({arc});
    EXPECT_DOUBLE_EQ(offset.GetLink(1)->Convexity, 0.5);
    offset.SetOffset(3);
    EXPECT_TRUE(SameCommands(Applied(offset, object), chain));
}

} // namespace
} // namespace korvo::topo_test

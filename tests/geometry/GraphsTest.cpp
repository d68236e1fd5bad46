// The node-and-rib graph: foreign and nil nodes, rib order, and clearing.
#include "geometry/Graphs.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Graphs, RibsJoinNodesOfTheGraphOnly) {
    TGraph graph;
    TGraph other;
    TGraphNode* a = graph.AddNode();
    TGraphNode* b = graph.AddNode();
    TGraphNode* foreign = other.AddNode();

    TGraphRib* ab = graph.AddRib(a, b);
    EXPECT_EQ(ab->Node1(), a);
    EXPECT_EQ(ab->Node2(), b);
    // A foreign or nil end is replaced by a new node of this graph: the two ribs add nodes 2 and
    // 3, making four, and the foreign node gains no rib.
    TGraphRib* toForeign = graph.AddRib(a, foreign);
    TGraphRib* toNil = graph.AddRib(nullptr, b);
    EXPECT_EQ(graph.NodeCount(), 4);
    EXPECT_NE(toForeign->Node2(), foreign);
    EXPECT_EQ(toForeign->Node2(), graph.GetNode(2));
    EXPECT_EQ(toNil->Node1(), graph.GetNode(3));
    EXPECT_EQ(foreign->RibCount(), 0);
    EXPECT_EQ(graph.NodeOf(a), a);

    TGraphRib* again = graph.AddRib(b, a);
    // A loop enters its node's list once per end, so the ribs of a are ab, toForeign, again, loop,
    // loop.
    TGraphRib* loop = graph.AddRib(a, a);
    ASSERT_EQ(a->RibCount(), 5);
    EXPECT_EQ(a->GetRib(0), ab);
    EXPECT_EQ(a->GetRib(3), loop);
    EXPECT_EQ(a->GetRib(4), loop);
    EXPECT_EQ(graph.FindRib(a, b), ab); // the oldest of two
    EXPECT_EQ(graph.FindRib(b, a), ab);
    EXPECT_NE(again, ab);
    // The loop is in a's list, yet a search with equal ends finds nothing.
    EXPECT_EQ(graph.FindRib(a, a), nullptr);
    EXPECT_EQ(graph.FindRib(a, nullptr), nullptr);
    EXPECT_EQ(graph.FindRib(nullptr, b), nullptr);
    EXPECT_EQ(graph.FindRib(graph.GetNode(2), b), nullptr);

    graph.Clear();
    EXPECT_EQ(graph.NodeCount(), 0);
    EXPECT_EQ(graph.Ribs().Count(), 0);
    // Two nil ends get a node each, not a shared one, so the cleared graph has two nodes with one
    // rib apiece.
    TGraphRib* fresh = graph.AddRib(nullptr, nullptr);
    EXPECT_EQ(graph.NodeCount(), 2);
    EXPECT_EQ(fresh->Node1()->RibCount(), 1);
}

} // namespace
} // namespace korvo

// The shape editor's selections, point modifiers, circle guard and vertex
// chains, on nets kept in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "TopoTesting.h"
#include "editing/ShapeEditorSelections.h"

namespace korvo::topo_test {
namespace {

// The tests call the selection lists, point modifiers, vertex chains and arc guard directly, with
// no window or server. The selection tests use three bare vertices, while the chain tests put
// contours into a TopoRig and read their edges back in chain order, so that an index names a known
// edge. Those edges enter a TEdgeSelection in a chosen order, Build groups them into chains, and
// SquareCorners then works on the built chains. The vertices are held by ComPtr and declared
// before the selection, which is handed raw pointers, so they outlive it.
struct ShapeSelItems {
    ComPtr<TTopoVertex> A{new TTopoVertex({0, 0})};
    ComPtr<TTopoVertex> B{new TTopoVertex({1, 0})};
    ComPtr<TTopoVertex> C{new TTopoVertex({2, 0})};
};

TEST(ShapeEditorSelectionsTest, SetSelectedKeepsOrderAndClearsOnNil) {
    ShapeSelItems items;
    TVertexSelection selection;
    selection.SetSelected(items.B.Get(), true);
    selection.SetSelected(items.A.Get(), true);
    // Selecting an item again neither adds a second entry nor moves it: the list stays B, A.
    selection.SetSelected(items.A.Get(), true);
    ASSERT_EQ(selection.Count(), 2);
    EXPECT_EQ(selection.Vertices(0), items.B.Get());
    EXPECT_EQ(selection.Vertices(1), items.A.Get());
    // Null with true changes nothing, while null with false, further down, empties the whole list.
    selection.SetSelected(nullptr, true);
    EXPECT_EQ(selection.Count(), 2);
    selection.SetSelected(items.B.Get(), false);
    EXPECT_FALSE(selection.Contains(items.B.Get()));
    selection.SetSelected(nullptr, false);
    EXPECT_TRUE(selection.Empty());
}

TEST(ShapeEditorSelectionsTest, ChangesListNewThenDroppedAndSkipNoChange) {
    ShapeSelItems items;
    TVertexSelection selection;
    selection.SetSelected(items.A.Get(), true);
    selection.SetSelected(items.B.Get(), true);
    selection.TakeSnapshot();
    selection.SetSelected(items.A.Get(), false);
    selection.SetSelected(items.C.Get(), true);
    selection.SetSelected(items.C.Get(), false); // selected and dropped in one update
    selection.SetSelected(items.C.Get(), true);
    selection.SetSelected(items.B.Get(), true); // already selected
    // The list goes in already holding C, and C must come out once, ahead of the dropped A. B was
    // selected at the snapshot and still is, so it must be absent.
    std::vector<TTopoNetObject*> changes{items.C.Get()};
    selection.GetChanges(changes);
    EXPECT_EQ(changes, (std::vector<TTopoNetObject*>{items.C.Get(), items.A.Get()}));

    selection.TakeSnapshot();
    // A was not selected at this second snapshot, so selecting and dropping it leaves no
    // difference to report.
    selection.SetSelected(items.A.Get(), true);
    selection.SetSelected(items.A.Get(), false);
    std::vector<TTopoNetObject*> none;
    selection.GetChanges(none);
    EXPECT_TRUE(none.empty());
    selection.Forget(items.B.Get());
    EXPECT_FALSE(selection.Contains(items.B.Get()));
}

TEST(ShapeEditorSelectionsTest, PointModifiers) {
    TOffsetPoint offset;
    offset.Offset = {2, -3};
    EXPECT_EQ(offset.Transform({1, 1}), (TDPoint{3, -2}));
    const TSetPoint set({7, 8});
    EXPECT_EQ(set.Transform({1, 1}), (TDPoint{7, 8}));
}

// The edges of a net contour, in chain order.
std::vector<TTopoEdge*> ShapeSelEdges(TTopoObject& object) {
    std::vector<TTopoEdge*> edges;
    // Returning true lets the walk go on to the next edge.
    ForEachTopoObjectEdge(object, [&edges](TSegmentEdge* edge) {
        edges.push_back(edge->Edge());
        return true;
    });
    return edges;
}

TEST(ShapeEditorSelectionsTest, ChainsGroupRunsAndSingleEdgesMakeNone) {
    TopoRig rig;
    // Open chain p0..p6: edges e0..e5.
    rig.Put("O1", {Chain({{0, 0}, {10, 0}, {10, 10}, {20, 10}, {30, 10}, {30, 20}, {40, 20}})});
    TTopoObject* object = rig.net->AddObject("O1", 0);
    const std::vector<TTopoEdge*> e = ShapeSelEdges(*object);
    ASSERT_EQ(e.size(), 6u);
    // Only edges that share a vertex join, whatever the order of selection: {5, 0, 4, 1} gives the
    // runs 0-1 and 4-5. In {0, 2, 1} the last edge bridges the first two into one chain.
    const struct {
        std::vector<int> Selected;
        int Chains;
    } cases[] = {{{0, 1}, 1}, {{1, 0}, 1}, {{0, 2}, 0}, {{0}, 0}, {{0, 1, 4, 5}, 2}, {{5, 0, 4, 1}, 2}, {{0, 2, 1}, 1}};
    for (const auto& c : cases) {
        TEdgeSelection selection;
        for (int i : c.Selected) selection.SetSelected(e[size_t(i)], true);
        TVertexChainList chains;
        chains.Build(selection);
        EXPECT_EQ(chains.Count(), c.Chains) << c.Selected.size();
    }
    // Edge e2 brings p2 and p3, then e1 adds p1 before them. The middle of the three is p2, (10,
    // 10), whichever end is counted from.
    TEdgeSelection reversed;
    reversed.SetSelected(e[2], true);
    reversed.SetSelected(e[1], true);
    TVertexChainList list;
    list.Build(reversed);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Chain(0).Count(), 3);
    EXPECT_EQ(list.Chain(0).FrontCount, 1);
    EXPECT_EQ(list.Chain(0).Get(1)->Point(), (TDPoint{10, 10}));
}

TEST(ShapeEditorSelectionsTest, SquareCornersMakesRightAnglesAndLeavesCollinear) {
    TopoRig rig;
    rig.Put("O1", {Chain({{0, 0}, {10, 0}, {12, 10}, {22, 10}})});
    rig.Put("O2", {Chain({{0, 50}, {10, 50}, {20, 50}})});
    TTopoObject* bent = rig.net->AddObject("O1", 0);
    TTopoObject* straight = rig.net->AddObject("O2", 0);
    {
        const std::vector<TTopoEdge*> e = ShapeSelEdges(*bent);
        TEdgeSelection selection;
        for (TTopoEdge* edge : e) selection.SetSelected(edge, true);
        TVertexChainList chains;
        chains.Build(selection);
        chains.SquareCorners();
        ASSERT_EQ(chains.MovedVertices().size(), 2u);
        // The corner (12, 10) goes to (10, 10), square to the first edge; the last vertex stays at
        // (22, 10), since the last edge is then square too.
        const TDPoint c = chains.PositionOf(e[1]->Dst());
        EXPECT_NEAR(c.X, 10, 1e-9);
        EXPECT_NEAR(c.Y, 10, 1e-9);
        const TDPoint d = chains.PositionOf(e[2]->Dst());
        EXPECT_NEAR(d.X, 22, 1e-9);
        EXPECT_NEAR(d.Y, 10, 1e-9);
    }
    const std::vector<TTopoEdge*> e = ShapeSelEdges(*straight);
    TEdgeSelection selection;
    for (TTopoEdge* edge : e) selection.SetSelected(edge, true);
    TVertexChainList chains;
    chains.Build(selection);
    chains.SquareCorners();
    EXPECT_TRUE(chains.MovedVertices().empty());
}

TEST(ShapeEditorSelectionsTest, CirclePreserveKeepsStoredConvexityWhenBothOrNeitherMoved) {
    ComPtr<TCirclePreserveModifier> guard(new TCirclePreserveModifier);
    EXPECT_EQ(guard->EdgeIndex, -1);
    cc::TContour contour;
    contour.MoveTo({0, 0});
    contour.ArcTo({10, 0}, 0.5);
    guard->Setup(contour, 1, {{0, 0}, {10, 0}, 0.5});
    ASSERT_EQ(guard->EdgeIndex, 1);
    EXPECT_DOUBLE_EQ(guard->ConvexityFor({0, 0}, {10, 0}), 0.5);
    // Both ends differ from the stored ones, so 0.5 comes back although the chord is now 8 long,
    // not 10.
    EXPECT_DOUBLE_EQ(guard->ConvexityFor({1, 1}, {9, 1}), 0.5);
    // One end moves along the circle: the arc keeps its circle and direction.
    const double radius = std::abs(guard->Radius);
    // Turning the end (10, 0) by 0.01 radians about the centre gives a new end that still lies on
    // the circle.
    const double angle = std::atan2(0 - guard->Center.Y, 10 - guard->Center.X) + 0.01;
    const TDPoint moved{guard->Center.X + radius * std::cos(angle), guard->Center.Y + radius * std::sin(angle)};
    const double near = guard->ConvexityFor({0, 0}, moved);
    // A positive product means the arc still bulges to the same side.
    EXPECT_GT(near * 0.5, 0);
    EXPECT_NEAR(near, 0.5, 0.05);
    // The contour must have its new end before Modify, which writes the convexity that fits it.
    contour.SetCommandPoint(1, moved);
    guard->Modify(contour);
    EXPECT_DOUBLE_EQ(contour.GetCommand(1).Convexity, near);
    // Reset puts the stored convexity back and lets go of the edge, so the guard can be set up
    // again.
    guard->Reset(contour);
    EXPECT_DOUBLE_EQ(contour.GetCommand(1).Convexity, 0.5);
    EXPECT_EQ(guard->EdgeIndex, -1);
    // Convexity 0 is a straight edge with no circle to keep, so Setup takes no edge.
    guard->Setup(contour, 1, {{0, 0}, {10, 0}, 0});
    EXPECT_EQ(guard->EdgeIndex, -1);
}

} // namespace
} // namespace korvo::topo_test

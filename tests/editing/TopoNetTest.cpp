// The editing topology's net over objects in memory: element equality,
// reading and writing contours, loading with linked objects, destroy events,
// the walks and the edge geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TopoTesting.h"
#include "model/Areas.h"

namespace korvo::topo_test {
namespace {

// Builds small maps in a TopoRig, loads them into a net with AddObject and looks at the sharing
// that results: what the vertex and edge sets hold, who uses whom and what goes away when. A Get
// call makes a missing element and hands back a ComPtr that keeps it in the net, while a Find call
// makes nothing and gives a plain pointer, null on a miss. An element leaves the net with its last
// user, so the order in which pointers and edges are dropped matters.
TEST(TopoNetTest, VerticesAreEqualOnlyBitForBit) {
    TopoRig rig;
    const ComPtr<TTopoVertex> a = rig.net->GetVertex({1.5, 2.5});
    EXPECT_EQ(rig.net->GetVertex({1.5, 2.5}).Get(), a.Get());
    EXPECT_EQ(rig.net->FindVertex({1.5, 2.5}), a.Get());
    // The very next double above 1.5, some 2.2e-16 away. A lookup with a tolerance of that size or
    // more would merge the two points.
    const double nextX = std::nextafter(1.5, 2.0);
    EXPECT_EQ(rig.net->FindVertex({nextX, 2.5}), nullptr);
    const ComPtr<TTopoVertex> b = rig.net->GetVertex({nextX, 2.5});
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(rig.net->VertexSet().Count(), 2);
}

// Enough vertices for the sets to grow several times, then every other one
// goes: the rest must still be found, the gone ones not.
TEST(TopoNetTest, VertexSetKeepsFindingAfterGrowthAndRemovals) {
    TopoRig rig;
    constexpr int kCount = 5000;
    std::vector<ComPtr<TTopoVertex>> kept;
    // Column and row of a grid 71 wide, so no two i give the same point: 70 is (70, 0), 71 is (0,
    // 1), 72 is (1, 1).
    for (int i = 0; i < kCount; ++i) kept.push_back(rig.net->GetVertex({double(i % 71), double(i / 71)}));
    EXPECT_EQ(rig.net->VertexSet().Count(), kCount);
    // kept has the sole reference to these vertices, so dropping it takes them out of the net with
    // no remove call.
    for (int i = 0; i < kCount; i += 2) kept[size_t(i)] = nullptr;
    EXPECT_EQ(rig.net->VertexSet().Count(), kCount / 2);
    for (int i = 0; i < kCount; ++i) {
        TTopoVertex* const found = rig.net->FindVertex({double(i % 71), double(i / 71)});
        if (i % 2 == 0)
            EXPECT_EQ(found, nullptr) << i;
        else
            EXPECT_EQ(found, kept[size_t(i)].Get()) << i;
    }
}

// A vertex and a segment edge held from outside outlive the net that made them.
TEST(TopoNetTest, ElementsHeldFromOutsideOutliveTheirNet) {
    ComPtr<TTopoVertex> vertex;
    ComPtr<TSegmentEdge> step;
    {
        TopoRig rig;
        rig.Put("A", {Chain({{0, 0}, {1, 0}, {2, 3}})});
        TTopoObject* const a = rig.net->AddObject("A", 0);
        step = ComPtr<TSegmentEdge>(a->Contours().Get(0)->Segments().Get(0)->Edges()->Get(1));
        vertex = rig.net->GetVertex({7, 8});
    }
    EXPECT_EQ(vertex->Net(), nullptr);
    EXPECT_EQ(vertex->Point().Y, 8);
    // The segment died with the net and the step was cut loose from it. Its edge and vertices live
    // on, so the length still comes out: 1 across and 3 up give sqrt(10).
    EXPECT_EQ(step->Segment(), nullptr);
    EXPECT_EQ(step->EndVertex()->Point().Y, 3);
    EXPECT_DOUBLE_EQ(step->Length(), std::sqrt(10.0));
}

TEST(TopoNetTest, EdgesAreEqualByEndsAndQuantisedConvexity) {
    struct TCase {
        double First;
        double Second;
        bool Same;
    };
    // Near zero the steps are coarse: 5e-5 and -9e-5 both count as straight, 2e-4 does not.
    // Further out they are finer: 0.5 and 0.5001 differ although they are just 1e-4 apart. The
    // last pair bulges to opposite sides of the chord, which makes two edges.
    const TCase cases[] = {
        {0.5, 0.5 + 1e-12, true}, {0.5, 0.5001, false}, {0, 5e-5, true}, {-9e-5, 0, true},
        {0, 2e-4, false},         {-0.5, 0.5, false},
    };
    for (const TCase& c : cases) {
        TopoRig rig;
        const ComPtr<TTopoVertex> a = rig.net->GetVertex({0, 0});
        const ComPtr<TTopoVertex> b = rig.net->GetVertex({1, 0});
        // Starts out true, so that the false below proves the call wrote it.
        bool reversed = true;
        const ComPtr<TTopoEdge> first = rig.net->GetEdge(a.Get(), b.Get(), c.First, reversed);
        EXPECT_FALSE(reversed);
        const ComPtr<TTopoEdge> second = rig.net->GetEdge(a.Get(), b.Get(), c.Second, reversed);
        EXPECT_EQ(first.Get() == second.Get(), c.Same) << c.First << " " << c.Second;
    }
    // B-A of the opposite convexity is the same edge, reversed.
    TopoRig rig;
    const ComPtr<TTopoVertex> a = rig.net->GetVertex({0, 0});
    const ComPtr<TTopoVertex> b = rig.net->GetVertex({1, 0});
    bool reversed = true;
    const ComPtr<TTopoEdge> ab = rig.net->GetEdge(a.Get(), b.Get(), 0.5, reversed);
    // Running an edge backwards swaps its ends and negates its convexity, so B-A at -0.5 is the
    // curve A-B at 0.5.
    EXPECT_EQ(rig.net->FindEdge(b.Get(), a.Get(), -0.5, reversed), ab.Get());
    EXPECT_TRUE(reversed);
    // B-A at +0.5 bulges to the other side of the chord. The miss also sets reversed back to
    // false.
    EXPECT_EQ(rig.net->FindEdge(b.Get(), a.Get(), 0.5, reversed), nullptr);
    EXPECT_FALSE(reversed);
    const ComPtr<TTopoEdge> straight = rig.net->GetEdge(a.Get(), b.Get(), 0, reversed);
    EXPECT_EQ(rig.net->FindEdge(b.Get(), a.Get(), 0, reversed), straight.Get());
    EXPECT_TRUE(reversed);
    EXPECT_EQ(QuantiseConvexity(0.5), 1073741824);
}

TEST(TopoNetTest, EdgesChangingTheirKeyStayFindable) {
    TopoRig rig;
    rig.Put("A", {Chain({{0, 0}, {1, 0}})});
    rig.net->AddObject("A", 0);
    bool reversed = false;
    TTopoVertex* a = rig.net->FindVertex({0, 0});
    TTopoVertex* b = rig.net->FindVertex({1, 0});
    TTopoEdge* edge = rig.net->FindEdge(a, b, 0, reversed);
    ASSERT_NE(edge, nullptr);
    // Ends and convexity are the key the edge is filed under. The setter must refile it, or the
    // old key would go on finding it and the new one would miss.
    edge->SetConvexity(0.25);
    EXPECT_EQ(rig.net->FindEdge(a, b, 0, reversed), nullptr);
    EXPECT_EQ(rig.net->FindEdge(a, b, 0.25, reversed), edge);
    // Held in a ComPtr because no edge uses (2, 0) yet; without it the vertex would be gone before
    // SetDst.
    const ComPtr<TTopoVertex> c = rig.net->GetVertex({2, 0});
    edge->SetDst(c.Get());
    EXPECT_EQ(rig.net->FindEdge(a, c.Get(), 0.25, reversed), edge);
    // (1, 0) lost its only user and left the net.
    EXPECT_EQ(rig.net->FindVertex({1, 0}), nullptr);
    EXPECT_EQ(c->Referrers().size(), 1u);
    // The temporary ComPtr lasts to the end of the statement, long enough for the edge to take its
    // own hold on (-1, 0). The edge lets go of (0, 0), so the pointer a must not be used after
    // this.
    edge->SetSrc(rig.net->GetVertex({-1, 0}).Get());
    EXPECT_EQ(rig.net->FindVertex({0, 0}), nullptr);
    EXPECT_EQ(rig.net->EdgeSet().Count(), 1);
    const Geomet::TDArc arc = edge->ToArc();
    EXPECT_EQ(arc.P1.X, -1);
    EXPECT_EQ(arc.P2.X, 2);
    EXPECT_EQ(arc.Convexity, 0.25);
}

TEST(TopoNetTest, ContoursComeBackAsWritten) {
    const double c = 0.4;
    struct TCase {
        const char* Name;
        TCommands Input;
        TCommands Output;
    };
    TCommands closingArc = Chain({{0, 0}, {4, 0}, {4, 4}});
    closingArc.push_back(cc::CloseArcCommand(c));
    // Ends on its start point without a closing command and must come back that way: reaching the
    // start does not close a part.
    TCommands arcs{cc::MoveToCommand({0, 0}), cc::ArcToCommand({2, 0}, c), cc::LineToCommand({2, 2}),
                   cc::ArcToCommand({0, 0}, -c)};
    TCommands parts = Ring({{0, 0}, {1, 0}, {1, 1}});
    for (const auto& command : Chain({{5, 5}, {6, 6}})) parts.push_back(command);
    parts.push_back(cc::MoveToCommand({9, 9}));
    // A closing command with no point before it has nothing to close and is dropped. Of the two at
    // the end, the first closes the ring and the second again stands at the start of a part, so
    // one close comes back.
    TCommands leadingCloses{cc::CloseLineCommand(), cc::CloseArcCommand(c)};
    for (const auto& command : Chain({{0, 0}, {1, 1}})) leadingCloses.push_back(command);
    leadingCloses.push_back(cc::CloseLineCommand());
    leadingCloses.push_back(cc::CloseLineCommand());
    TCommands twoPointRing = Ring({{0, 0}, {3, 0}});
    const TCase cases[] = {
        {"one point", {cc::MoveToCommand({7, 8})}, {cc::MoveToCommand({7, 8})}},
        {"two-point ring", twoPointRing, twoPointRing},
        {"closing arc", closingArc, closingArc},
        {"arcs both ways", arcs, arcs},
        {"several parts", parts, parts},
        {"closing kinds at a part's start", leadingCloses, Ring({{0, 0}, {1, 1}})},
    };
    for (const TCase& test : cases) {
        TopoRig rig;
        rig.Put("A", {test.Input});
        TTopoObject* object = rig.net->AddObject("A", 0);
        EXPECT_TRUE(SameCommands(WrittenContour(*object), test.Output)) << test.Name;
    }
}

TEST(TopoNetTest, TwoPointRingIsOneEdgeRunBothWays) {
    TopoRig rig;
    rig.Put("A", {Ring({{0, 0}, {3, 0}}), {cc::MoveToCommand({5, 5})}});
    TTopoObject* object = rig.net->AddObject("A", 0);
    const TTopoSegment* ring = object->Contours().Get(0)->Segments().Get(0);
    // From (0, 0) to (3, 0) and back. Both steps are straight between the same vertices, so they
    // share one edge and differ in Reversed.
    ASSERT_EQ(ring->EdgeCount(), 2);
    EXPECT_TRUE(ring->Closed());
    EXPECT_EQ(ring->Edges()->Get(0)->Edge(), ring->Edges()->Get(1)->Edge());
    EXPECT_FALSE(ring->Edges()->Get(0)->Reversed());
    EXPECT_TRUE(ring->Edges()->Get(1)->Reversed());
    EXPECT_EQ(rig.net->EdgeSet().Count(), 1);
    const TTopoSegment* point = object->Contours().Get(1)->Segments().Get(0);
    // A segment of one point has no edge list, so code that walks edges must allow for null and
    // look at SingleVertex.
    EXPECT_EQ(point->Edges(), nullptr);
    ASSERT_NE(point->SingleVertex(), nullptr);
    EXPECT_EQ(point->SingleVertex()->Point().X, 5);
}

TEST(TopoNetTest, NeighboursShareVerticesAndEdges) {
    TopoRig rig;
    rig.Put("A", {Ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}})});
    rig.Put("B", {Ring({{1, 0}, {2, 0}, {2, 1}, {1, 1}})});
    rig.net->AddObject("A", 0);
    rig.net->AddObject("B", 0);
    // Two squares with 2 corners in common make 4 + 4 - 2 = 6 vertices, and with 1 side in common
    // 4 + 4 - 1 = 7 edges.
    EXPECT_EQ(rig.net->VertexSet().Count(), 6);
    EXPECT_EQ(rig.net->EdgeSet().Count(), 7);
    bool reversed = false;
    TTopoEdge* shared =
        rig.net->FindEdge(rig.net->FindVertex({1, 0}), rig.net->FindVertex({1, 1}), 0, reversed);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(TopoObjectsUsing(shared).size(), 2u);
    std::vector<TTopoNetObject*> segmentEdges;
    CollectLinkedTopoItems(rig.net->FindVertex({1, 1}), TTopoClass::SegmentEdge, segmentEdges);
    // Each ring enters and leaves (1, 1), which gives two steps of A and two of B. The common side
    // counts twice, once as a step of each ring.
    EXPECT_EQ(segmentEdges.size(), 4u);
    EXPECT_TRUE(HasLinkedItem(shared, TTopoClass::Object, rig.net->FindObject("B")));
    EXPECT_FALSE(HasLinkedItem(rig.net->FindVertex({0, 0}), TTopoClass::Object, rig.net->FindObject("B")));
}

TEST(TopoNetTest, ModeOneLoadsLinkedObjectsOneLevelDeep) {
    TopoRig rig;
    rig.Put("A", {Chain({{0, 0}, {1, 0}})});
    rig.Put("B", {Chain({{1, 0}, {2, 0}})});
    rig.Put("C", {Chain({{2, 0}, {3, 0}})});
    rig.Link("A", "B");
    rig.Link("B", "C");
    rig.source->Links["A"].push_back("GHOST"); // no layer: dropped
    TTopoObject* a = rig.net->AddObject("A", 1);
    EXPECT_EQ(a->LayerID, "L1");
    EXPECT_NE(rig.net->FindObject("B"), nullptr);
    // C is linked to B, not to A: mode 1 follows the links of the object asked for and stops
    // there.
    EXPECT_EQ(rig.net->FindObject("C"), nullptr);
    EXPECT_EQ(rig.net->Objects().size(), 2u);
    ASSERT_EQ(a->GetLinkedObjects().Count(), 1);
    EXPECT_EQ(a->GetLinkedObjects().Get(0), "B");
    // Found again whatever the mode.
    EXPECT_EQ(rig.net->AddObject("A", 1), a);
    EXPECT_EQ(rig.net->Objects().size(), 2u);
    EXPECT_EQ(a->RelationTo(*rig.net->FindObject("B")), RelationKindNone);
}

TEST(TopoNetTest, UnknownObjectIsNotLoadedAndLeavesNothing) {
    TopoRig rig;
    rig.Put("A", {Chain({{0, 0}, {1, 0}})});
    rig.Link("A", "B"); // B is nowhere
    // An unknown id asked for directly throws, and no half-made object may stay in the net.
    EXPECT_ANY_THROW(rig.net->AddObject("NOPE", 0));
    EXPECT_TRUE(rig.net->Objects().empty());
    // An unknown id met through a link is skipped instead, and A loads without it.
    rig.net->AddObject("A", 1);
    EXPECT_EQ(rig.net->Objects().size(), 1u);
}

TEST(TopoNetTest, DestroyEventsFireOnLastUseAndNoneAfterClear) {
    TopoRig rig;
    std::vector<TDPoint> vertices;
    int edges = 0;
    // The handlers write into locals that die before the rig does. Clear at the end empties the
    // net first, so nothing is left whose destruction could call them.
    rig.net->OnVertexDestroy = [&](TTopoVertex* v) { vertices.push_back(v->Point()); };
    rig.net->OnEdgeDestroy = [&](TTopoEdge*) { ++edges; };
    rig.Put("A", {Chain({{0, 0}, {1, 0}, {2, 0}})});
    rig.Put("B", {Chain({{1, 0}, {1, 5}})});
    TTopoObject* a = rig.net->AddObject("A", 0);
    rig.net->AddObject("B", 0);
    {
        const ComPtr<TTopoVertex> loose = rig.net->GetVertex({9, 9});
        EXPECT_TRUE(vertices.empty());
    }
    ASSERT_EQ(vertices.size(), 1u);
    EXPECT_EQ(vertices[0].X, 9);
    EXPECT_EQ(rig.net->FindVertex({9, 9}), nullptr);
    // The last edge of A goes: (2, 0) is used by nothing else, (1, 0) still by B.
    a->Contours().Get(0)->Segments().Get(0)->Edges()->Delete(1);
    // Deleting the step (1, 0)-(2, 0) drops its edge, and the edge in turn lets go of its two
    // vertices.
    EXPECT_EQ(edges, 1);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[1].X, 2);
    EXPECT_NE(rig.net->FindVertex({1, 0}), nullptr);
    vertices.clear();
    edges = 0;
    // Clear destroys the elements without calling the handlers, unlike the removals above.
    rig.net->Clear();
    EXPECT_TRUE(vertices.empty());
    EXPECT_EQ(edges, 0);
    EXPECT_TRUE(rig.net->Objects().empty());
    EXPECT_EQ(rig.net->VertexSet().Count(), 0);
}

TEST(TopoNetTest, EdgeDistanceAndNearestPoint) {
    TopoRig rig;
    const ComPtr<TTopoVertex> a = rig.net->GetVertex({1, 0});
    const ComPtr<TTopoVertex> b = rig.net->GetVertex({-1, 0});
    bool reversed = false;
    // The upper half of the unit circle, counter-clockwise from (1, 0) to (-1, 0).
    const ComPtr<TTopoEdge> arc = rig.net->GetEdge(a.Get(), b.Get(), 1, reversed);
    EXPECT_NEAR(arc->DistanceTo({0, 3}), 2, 1e-12);
    EXPECT_NEAR(arc->DistanceTo({0, 0.5}), 0.5, 1e-12);
    // Beyond the arc's end: the distance to that end.
    EXPECT_NEAR(arc->DistanceTo({-3, -1}), std::hypot(2.0, 1.0), 1e-12);
    // The nearest point of the full circle would lie on its lower half, off the arc, so the end
    // (1, 0) counts: 0.5 across and 2 down.
    EXPECT_NEAR(arc->DistanceTo({1.5, -2}), std::hypot(0.5, 2.0), 1e-12);
    const TDPoint top = arc->NearestPoint({0, 5});
    EXPECT_NEAR(top.X, 0, 1e-12);
    EXPECT_NEAR(top.Y, 1, 1e-12);
    const TDPoint end = arc->NearestPoint({-3, -1});
    EXPECT_EQ(end.X, -1);
    EXPECT_EQ(end.Y, 0);

    const ComPtr<TTopoEdge> line = rig.net->GetEdge(a.Get(), b.Get(), 0, reversed);
    EXPECT_NEAR(line->DistanceTo({0, 2}), 2, 1e-12);
    EXPECT_NEAR(line->DistanceTo({3, 0}), 2, 1e-12);
    // The foot of the perpendicular, kept within the edge: x = 0.25 lies on it, 5 is cut to 1 and
    // -5 to -1.
    EXPECT_EQ(line->NearestPoint({0.25, 7}).X, 0.25);
    EXPECT_EQ(line->NearestPoint({5, 7}).X, 1);
    EXPECT_EQ(line->NearestPoint({-5, 7}).X, -1);
}

TEST(TopoNetTest, VertexWalksFollowTheChains) {
    TopoRig rig;
    rig.Put("A", {Ring({{0, 0}, {1, 0}, {1, 1}}), Chain({{5, 0}, {6, 0}})});
    TTopoObject* a = rig.net->AddObject("A", 0);
    std::vector<double> xs;
    EXPECT_TRUE(ForEachTopoObjectVertex(*a, [&](TTopoVertex* v) {
        xs.push_back(v->Point().X);
        return true;
    }));
    // The ring's first vertex is not visited again when the ring closes, and the second contour
    // follows on: 3 + 2 vertices.
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 1, 5, 6}));
    EXPECT_EQ(a->Contours().Get(0)->VertexCount(), 3);
    int visits = 0;
    // False from the callback ends the walk at once and becomes its result. The first visit gives
    // 1 < 2, true; the second gives 2 < 2, false.
    EXPECT_FALSE(ForEachTopoObjectVertex(*a, [&](TTopoVertex*) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
    TSegmentEdge* first = a->Contours().Get(0)->Segments().Get(0)->FirstEdge();
    EXPECT_TRUE(first->IsFirst());
    // In a closed segment the steps go round, so the last comes before the first. The open segment
    // below has null on both sides.
    EXPECT_EQ(first->Prev(), a->Contours().Get(0)->Segments().Get(0)->LastEdge());
    EXPECT_EQ(first->Next()->IndexInSegment(), 1);
    EXPECT_DOUBLE_EQ(first->Length(), 1);
    TSegmentEdge* open = a->Contours().Get(1)->Segments().Get(0)->FirstEdge();
    EXPECT_EQ(open->Prev(), nullptr);
    EXPECT_EQ(open->Next(), nullptr);
}

TEST(TopoNetTest, SegmentsGrowAndCloseByVertex) {
    TopoRig rig;
    const ComPtr<TTopoSegment> segment(new TTopoSegment(rig.net.get()));
    segment->AppendVertex({0, 0});
    EXPECT_NE(segment->SingleVertex(), nullptr);
    segment->AppendVertex({1, 0});
    EXPECT_EQ(segment->EdgeCount(), 1);
    segment->SetClosed(true);
    EXPECT_EQ(segment->EdgeCount(), 2);
    // In a closed segment the new vertex goes between the last one and the start: the closing step
    // gives way to (1, 0)-(1, 1) and (1, 1)-(0, 0).
    segment->AppendVertex({1, 1});
    cc::TContour contour;
    segment->WriteTo(contour);
    EXPECT_TRUE(SameCommands(CommandsOf(contour), Ring({{0, 0}, {1, 0}, {1, 1}})));
    segment->AppendVertex({0, 1});
    segment->SetClosed(false);
    cc::TContour open;
    segment->WriteTo(open);
    EXPECT_TRUE(SameCommands(CommandsOf(open), Chain({{0, 0}, {1, 0}, {1, 1}, {0, 1}})));
    TSegmentEdgeList& edges = *segment->Edges();
    // Turns round both the order of the steps and the direction of each, so the run now starts at
    // its former end (0, 1).
    edges.Reverse();
    EXPECT_EQ(edges.First()->StartVertex()->Point().Y, 1);
    EXPECT_EQ(edges.First()->StartVertex()->Point().X, 0);
}

TEST(TopoNetTest, MemberNamesAndSlots) {
    InitTopoChangesUnit();
    EXPECT_EQ(RegisterClassMemberName("TTopoVertex", "MoveInfo"), MoveInfoSlot());
    EXPECT_EQ(RegisterClassMemberName("TTopoEdge", "Processed"), ProcessedSlot());
    EXPECT_NE(MoveInfoSlot(), ProcessedSlot());
    const int32_t extra = RegisterClassMemberName("TTopoVertex", "Extra");
    EXPECT_EQ(RegisterClassMemberName("TTopoVertex", "Extra"), extra);
    TopoRig rig;
    const ComPtr<TTopoVertex> v = rig.net->GetVertex({0, 0});
    EXPECT_EQ(v->GetSlot(extra), nullptr);
    int mark = 1;
    // A slot takes a plain address, here that of a local, so the vertex must not free it.
    v->SetSlot(extra, &mark);
    EXPECT_EQ(v->GetSlot(extra), &mark);
    // An index past the slots in use reads as null, just like an unset slot.
    EXPECT_EQ(v->GetSlot(extra + 100), nullptr);
}

TEST(TopoNetTest, BrokenLinksAreRemovedAndToldOnce) {
    TopoPrompterScope prompter;
    TopoRig rig;
    rig.Put("A", {Chain({{0, 0}, {1, 0}})});
    rig.Put("B", {Chain({{1, 0}, {2, 0}})});
    rig.Put("C", {Chain({{5, 0}, {6, 0}})});
    rig.Put("D", {Chain({{7, 0}, {8, 0}})});
    // A and B meet at (1, 0). C touches neither A nor D, so both links to it are broken.
    rig.Link("A", "B");
    rig.Link("A", "C");
    rig.Link("D", "C");
    TTopoObject* a = rig.net->AddObject("A", 1);
    TTopoObject* d = rig.net->AddObject("D", 1);
    EXPECT_TRUE(rig.net->RemoveBrokenTopoLinks({a, d}));
    EXPECT_EQ(rig.source->Links["A"], (std::vector<std::string>{"B"}));
    EXPECT_TRUE(rig.source->Links["D"].empty());
    // One write for each object that lost a link, but a single message for the two together.
    EXPECT_EQ(rig.source->SetLinksCalls, 2);
    ASSERT_EQ(prompter.Shown().size(), 1u);
    EXPECT_EQ(prompter.Shown()[0], kTopoLinksRemovedMessage);
    // Nothing broken: nothing written, nothing shown.
    EXPECT_FALSE(rig.net->RemoveBrokenTopoLinks({a}));
    EXPECT_EQ(rig.source->SetLinksCalls, 2);
    EXPECT_EQ(prompter.Shown().size(), 1u);
}

} // namespace
} // namespace korvo::topo_test

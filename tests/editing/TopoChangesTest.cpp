// The change lists of the editing topology over objects in memory: what each
// entry operation refuses before the net changes, what applying it leaves in
// the edited object and in linked objects sharing the element, and what is
// stored into a transaction.
#include <gtest/gtest.h>

#include <cmath>

#include "TopoTesting.h"
#include "model/GisDatabases.h"

namespace korvo::topo_test {
namespace {

// Keeps the updates it is given.
class TopoRecordingTransaction final : public TInterfacedObject, public IDataTransaction {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    int32_t GetUniqueValue() override { return 1; }
    std::string GetCaption() override { return "test"; }
    bool GetUndoable() override { return false; }
    TDataTransaction* GetTransaction() override { return nullptr; }
    void CreateObject(TStoredObject*, const std::string&, const TShapeList*, const TSemDataChangeRequestList*,
                      const TStringList*, std::string&) override {}
    // The one callback that does anything. It fails the test if the list passes semantic changes
    // or links, because these edits concern geometry only, and it reads just shape 0, which is
    // enough while the objects in these tests have one contour.
    void UpdateObject(const std::string& id, const TShapeList* shapes, const TSemDataChangeRequestList* semChanges,
                      const TStringList* links, uint8_t) override {
        EXPECT_EQ(semChanges, nullptr);
        EXPECT_EQ(links, nullptr);
        Updated.push_back(id);
        Contours.push_back(CommandsOf(shapes->GetShape(0)->Contour()));
    }
    void AddObjectLinks(const std::string&, const TStringList*) override {}
    void TouchObject(const std::string&) override {}
    void DeleteObject(const std::string&) override {}
    void UpdateObjectLabels(const std::string&) override {}
    void Commit() override {}
    void Rollback() override {}

    // Filled together, so the same index in both vectors belongs to the same update: Contours[1]
    // is what was stored for Updated[1].
    std::vector<std::string> Updated;
    std::vector<TCommands> Contours;
};

// Looks the edge up with convexity 0, so it finds straight edges only. The result is null when no
// such edge joins the two points, and the direction flag is dropped. Arcs need a direct FindEdge
// call with their own convexity.
TTopoEdge* EdgeAt(TTopoNet& net, TDPoint a, TDPoint b) {
    bool reversed = false;
    return net.FindEdge(net.FindVertex(a), net.FindVertex(b), 0, reversed);
}

const std::vector<TDPoint> kSquareA{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// B reaches the shared edge as its closing edge, from (1, 1) down to (1, 0), while A runs it
// upwards. Expected contours for B therefore show changes to that edge at the end of the ring, and
// a bend with the opposite sign.
const std::vector<TDPoint> kSquareB{{1, 0}, {2, 0}, {2, 1}, {1, 1}};

// Squares A and B sharing the edge (1, 0)-(1, 1), linked; A is loaded with B.
TTopoObject* LoadLinkedSquares(TopoRig& rig, bool topologyMode) {
    // Returns the edited object A. B comes into the net through the link, so tests fetch it with
    // FindObject.
    rig.Put("A", {Ring(kSquareA)});
    rig.Put("B", {Ring(kSquareB)});
    rig.Link("A", "B");
    rig.net->TopologyMode = topologyMode;
    return rig.net->AddObject("A", 1);
}

TEST(TopoChangesTest, SharedVertexDeletedFollowsTheTopologyMode) {
    for (const bool mode : {false, true}) {
        TopoPrompterScope prompter;
        TopoRig rig;
        TTopoObject* a = LoadLinkedSquares(rig, mode);
        TTopoObject* b = rig.net->FindObject("B");
        TDeleteVertexChanges changes(*a);
        changes.DeleteVertices({rig.net->FindVertex({1, 1})});
        // The touched objects are known as soon as the deletion is prepared, before Apply. With
        // the mode on, B counts too because it uses the deleted vertex.
        EXPECT_EQ(changes.Touched().size(), mode ? 2u : 1u);
        const auto transaction = ComPtr<TopoRecordingTransaction>(new TopoRecordingTransaction());
        changes.Apply(transaction.Get());
        EXPECT_TRUE(SameCommands(WrittenContour(*a), Ring({{0, 0}, {1, 0}, {0, 1}})));
        EXPECT_TRUE(SameCommands(WrittenContour(*b), mode ? Ring({{1, 0}, {2, 0}, {2, 1}}) : Ring(kSquareB)));
        // The order is checked as well: the edited object is stored first, then its neighbour.
        EXPECT_EQ(transaction->Updated, mode ? (std::vector<std::string>{"A", "B"}) : (std::vector<std::string>{"A"}));
        EXPECT_TRUE(prompter.Shown().empty()); // (1, 0) is still shared
    }
}

TEST(TopoChangesTest, DeletingVerticesTable) {
    const double c = 0.3;
    // The arc's own convexity c appears nowhere in the expected result. Deleting (1, 0) replaces
    // both the straight edge and this arc with a single arc fitted through the three old points.
    TCommands squareWithArc{cc::MoveToCommand({0, 0}), cc::LineToCommand({1, 0}), cc::ArcToCommand({1, 1}, c),
                            cc::LineToCommand({0, 1}), cc::CloseLineCommand()};
    double joined = 0;
    // The angle at (1, 0) is a right angle, so the chord from (0, 0) to (1, 1) is a diameter and
    // the fitted arc is a half circle. Convexity is the tangent of a quarter of the sweep, which
    // makes joined equal to 1.
    ASSERT_TRUE(Geomet::ConvexityBy3Points({0, 0}, {1, 0}, {1, 1}, joined));
    TCommands arcRing{cc::MoveToCommand({0, 0}), cc::ArcToCommand({1, 1}, joined), cc::CloseLineCommand()};
    struct TCase {
        const char* Name;
        TCommands Input;
        std::vector<TDPoint> Deleted;
        TCommands Output;
        uint16_t MinPoints = 0;
    };
    // In the first case, the ring is left with (0, 0) and (1, 1), whose two straight edges would
    // lie on top of each other, so an open chain with one edge is expected. In the second case the
    // arc and the straight closing edge differ, so the ring stays closed. The last cases go down
    // to a lone point and to an empty contour.
    const TCase cases[] = {
        {"square of straight edges loses two", Ring(kSquareA), {{1, 0}, {0, 1}}, Chain({{0, 0}, {1, 1}}), 2},
        {"square with an arc loses two", squareWithArc, {{1, 0}, {0, 1}}, arcRing, 2},
        // The closing edge takes over the start: the ring now starts at its end.
        {"ring loses its start", Ring(kSquareA), {{0, 0}}, Ring({{0, 1}, {1, 0}, {1, 1}})},
        {"open chain loses its start", Chain({{0, 0}, {1, 0}, {2, 0}}), {{0, 0}}, Chain({{1, 0}, {2, 0}})},
        {"open chain loses its end", Chain({{0, 0}, {1, 0}, {2, 0}}), {{2, 0}}, Chain({{0, 0}, {1, 0}})},
        {"open chain loses an inner vertex", Chain({{0, 0}, {1, 0}, {2, 0}}), {{1, 0}}, Chain({{0, 0}, {2, 0}})},
        {"one edge loses both ends", Chain({{0, 0}, {1, 0}}), {{0, 0}, {1, 0}}, {}},
        {"one edge loses one end", Chain({{0, 0}, {1, 0}}), {{1, 0}}, {cc::MoveToCommand({0, 0})}},
        {"a point", {cc::MoveToCommand({3, 3})}, {{3, 3}}, {}},
    };
    for (const TCase& test : cases) {
        TopoRig rig;
        // The limit is set before the deletion is prepared, because DeleteVertices is where it is
        // checked. The two cases with a limit of 2 end with exactly two vertices, which is still
        // allowed.
        rig.style->ShapeOptions.MinPoints = test.MinPoints;
        rig.Put("A", {test.Input});
        TTopoObject* a = rig.net->AddObject("A", 0);
        std::vector<TTopoVertex*> vertices;
        // All vertices go into a single DeleteVertices call, so a case with two of them tests
        // their combined effect, not two separate edits.
        for (const TDPoint& p : test.Deleted) vertices.push_back(rig.net->FindVertex(p));
        TDeleteVertexChanges changes(*a);
        changes.DeleteVertices(vertices);
        changes.Apply(nullptr);
        EXPECT_TRUE(SameCommands(WrittenContour(*a), test.Output)) << test.Name;
    }
}

TEST(TopoChangesTest, VertexLimitsRefuseBeforeAnythingChanges) {
    TopoRig rig;
    // The same style serves both objects with a minimum of 3 and a maximum of 4. The triangle T is
    // already at the minimum and the square S at the maximum, so one step in the wrong direction
    // is refused for each.
    const ComPtr<TStyle> three = MakeTopoStyle("Треугольник", 3, 4);
    rig.Put("T", {Ring({{0, 0}, {1, 0}, {0, 1}})}, three.Get());
    rig.Put("S", {Ring(kSquareA)}, three.Get());
    TTopoObject* t = rig.net->AddObject("T", 0);
    TTopoObject* s = rig.net->AddObject("S", 0);
    // Counted after both objects are loaded. The same count after the refused insertion shows that
    // no vertex was left behind at (0.5, 0).
    const int32_t vertices = rig.net->VertexSet().Count();

    TDeleteVertexChanges deletion(*t);
    try {
        deletion.DeleteVertices({rig.net->FindVertex({1, 0})});
        // This records a failure without leaving the test, so the checks on the unchanged state
        // below still run.
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка удаления вершин(ы):\r\nКоличество вершин после удаления (2) станет меньше "
                               "допустимого предела (3).\r\nСтиль: Треугольник");
    }
    // A refused operation must leave the list empty, with no half-prepared change that a later
    // Apply could carry out.
    EXPECT_EQ(deletion.Count(), 0);
    EXPECT_TRUE(SameCommands(WrittenContour(*t), Ring({{0, 0}, {1, 0}, {0, 1}})));

    TInsertVertexChanges insertion(*s);
    try {
        insertion.InsertVertex(EdgeAt(*rig.net, {0, 0}, {1, 0}), {0.5, 0}, false, false);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка добавления вершин(ы):\r\nКоличество вершин после добавления (5) станет "
                               "больше допустимого предела (4).\r\nСтиль: Треугольник");
    }
    EXPECT_EQ(insertion.Count(), 0);
    EXPECT_EQ(rig.net->VertexSet().Count(), vertices);
    EXPECT_TRUE(SameCommands(WrittenContour(*s), Ring(kSquareA)));
    // One vertex below the maximum is accepted.
    TInsertVertexChanges fourth(*t);
    fourth.InsertVertex(EdgeAt(*rig.net, {0, 0}, {1, 0}), {0.5, 0}, false, false);
    fourth.Apply(nullptr);
    EXPECT_TRUE(SameCommands(WrittenContour(*t), Ring({{0, 0}, {0.5, 0}, {1, 0}, {0, 1}})));
}

TEST(TopoChangesTest, InsertingIntoAnArcGivesTwoArcsOnTheOldCircle) {
    TopoRig rig;
    rig.Put("A", {{cc::MoveToCommand({1, 0}), cc::ArcToCommand({-1, 0}, 1)}});
    TTopoObject* a = rig.net->AddObject("A", 0);
    bool reversed = false;
    // The lookup needs convexity 1, that of the half circle around the origin. EdgeAt would ask
    // for a straight edge between the same points and miss it.
    TTopoEdge* arc = rig.net->FindEdge(rig.net->FindVertex({1, 0}), rig.net->FindVertex({-1, 0}), 1, reversed);
    ASSERT_NE(arc, nullptr);
    TInsertVertexChanges changes(*a);
    changes.InsertVertex(arc, {0, 3}, true, false); // snapped onto the arc at (0, 1)
    changes.Apply(nullptr);
    const TCommands written = WrittenContour(*a);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_NEAR(written[1].Point.X, 0, 1e-12);
    EXPECT_NEAR(written[1].Point.Y, 1, 1e-12);
    // Arc i runs from starts[i] to written[i + 1], since a command holds only its end point and
    // the start comes from the command before it.
    const TDPoint starts[] = {{1, 0}, written[1].Point};
    for (int i = 0; i < 2; ++i) {
        TDPoint centre;
        double sweep = 0;
        // The circle is worked out again from the written points and convexity. Both halves must
        // give the old centre and a sweep of a quarter turn, so together they cover the original
        // half turn.
        ASSERT_TRUE(Geomet::CalcArcCenter(starts[i], written[size_t(i) + 1].Point, written[size_t(i) + 1].Convexity,
                                          centre, sweep));
        EXPECT_NEAR(centre.X, 0, 1e-9);
        EXPECT_NEAR(centre.Y, 0, 1e-9);
        EXPECT_NEAR(sweep, M_PI / 2, 1e-9);
    }
    ASSERT_NE(changes.NewEdge1.Get(), nullptr);
    // A quarter turn gives the tangent of an eighth of pi, about 0.414, in place of the original
    // 1.
    EXPECT_NEAR(changes.NewEdge1->Convexity(), std::tan(M_PI / 8), 1e-9);
}

TEST(TopoChangesTest, InsertingIntoASharedEdgeSplitsItForBoth) {
    for (const bool mode : {false, true}) {
        TopoRig rig;
        TTopoObject* a = LoadLinkedSquares(rig, mode);
        TTopoObject* b = rig.net->FindObject("B");
        TInsertVertexChanges changes(*a);
        changes.InsertVertex(EdgeAt(*rig.net, {1, 0}, {1, 1}), {1, 0.5}, false, true);
        // The list holds one change for each object whose contour is split: A alone, or A and B
        // when the mode is on.
        ASSERT_EQ(changes.Count(), mode ? 2 : 1);
        changes.Apply(nullptr);
        EXPECT_TRUE(SameCommands(WrittenContour(*a), Ring({{0, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}})));
        // B's closing edge ran from (1, 1) to (1, 0), so the new point becomes its last vertex and
        // the ring closes from there.
        EXPECT_TRUE(
            SameCommands(WrittenContour(*b), mode ? Ring({{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0.5}}) : Ring(kSquareB)));
    }
}

TEST(TopoChangesTest, InsertingAtAnEndWithSkipAtEndsDoesNothing) {
    TopoRig rig;
    rig.Put("A", {Ring(kSquareA)});
    TTopoObject* a = rig.net->AddObject("A", 0);
    TInsertVertexChanges changes(*a);
    // The point equals the edge's end and the last argument asks to skip ends. The request is then
    // dropped without an exception, and applying the empty list must be harmless.
    changes.InsertVertex(EdgeAt(*rig.net, {0, 0}, {1, 0}), {1, 0}, false, true);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_TRUE(changes.Touched().empty());
    changes.Apply(nullptr);
    EXPECT_TRUE(SameCommands(WrittenContour(*a), Ring(kSquareA)));
}

TEST(TopoChangesTest, RemovingEdgesTable) {
    struct TCase {
        const char* Name;
        TCommands Input;
        TDPoint From;
        TDPoint To;
        TCommands Output;
    };
    // Removing an edge keeps its two vertices. A chain breaks into two parts within the same
    // contour, and a part left with one vertex is written as a lone move command, as in
    // pointAndRest and twoPoints.
    TCommands twoParts = Chain({{0, 0}, {1, 0}});
    for (const auto& command : Chain({{2, 0}, {3, 0}})) twoParts.push_back(command);
    TCommands pointAndRest{cc::MoveToCommand({0, 0})};
    for (const auto& command : Chain({{1, 0}, {2, 0}})) pointAndRest.push_back(command);
    TCommands twoPoints{cc::MoveToCommand({0, 0}), cc::MoveToCommand({1, 0})};
    // A ring loses no part but opens: the chain starts at the end of the removed edge and goes
    // round to its start. Without (1, 0)-(1, 1) it runs (1, 1), (0, 1), (0, 0), (1, 0). Without
    // the closing edge the old order already fits.
    const TCase cases[] = {
        {"middle edge", Chain({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), {1, 0}, {2, 0}, twoParts},
        {"ring edge", Ring(kSquareA), {1, 0}, {1, 1}, Chain({{1, 1}, {0, 1}, {0, 0}, {1, 0}})},
        {"closing ring edge", Ring(kSquareA), {0, 1}, {0, 0}, Chain(kSquareA)},
        {"first edge", Chain({{0, 0}, {1, 0}, {2, 0}}), {0, 0}, {1, 0}, pointAndRest},
        {"only edge", Chain({{0, 0}, {1, 0}}), {0, 0}, {1, 0}, twoPoints},
    };
    for (const TCase& test : cases) {
        TopoRig rig;
        rig.Put("A", {test.Input});
        TTopoObject* a = rig.net->AddObject("A", 0);
        bool reversed = false;
        TTopoEdge* edge = rig.net->FindEdge(rig.net->FindVertex(test.From), rig.net->FindVertex(test.To), 0, reversed);
        ASSERT_NE(edge, nullptr) << test.Name;
        TRemoveEdgeChanges changes(*a);
        changes.RemoveEdge(edge);
        changes.Apply(nullptr);
        EXPECT_TRUE(SameCommands(WrittenContour(*a), test.Output)) << test.Name;
    }
}

TEST(TopoChangesTest, RemovingAnEdgeRefusesPointsAndForeignEdges) {
    TopoRig rig;
    rig.Put("A", {{cc::MoveToCommand({0, 0}), cc::MoveToCommand({5, 5}), cc::LineToCommand({6, 5})}});
    rig.Put("B", {Chain({{7, 7}, {8, 8}})});
    TTopoObject* a = rig.net->AddObject("A", 0);
    TTopoObject* b = rig.net->AddObject("B", 0);
    TTopoSegment* point = a->Contours().Get(0)->Segments().Get(0);
    TTopoSegment* line = a->Contours().Get(0)->Segments().Get(1);
    // This edge belongs to B and so to neither segment of A. Both constructor calls receive it,
    // and the first message shows that the point segment is refused before the edge is searched
    // for.
    TSegmentEdge* foreign = b->Contours().Get(0)->Segments().Get(0)->FirstEdge();
    try {
        TRemoveEdgeChange change(point, foreign);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Попытка удалить ребро из точечного сегмента (TRemoveEdgeChange.Create)");
    }
    try {
        TRemoveEdgeChange change(line, foreign);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Не найдено ребро в сегменте (TRemoveEdgeChange.Create)");
    }
}

TEST(TopoChangesTest, JoiningTwoPartsTable) {
    struct TCase {
        const char* Name;
        TDPoint A;
        TDPoint B;
        TCommands Output;
    };
    // Parts are turned round where needed so that the chosen vertices meet. Start to start
    // reverses the first part, end to end reverses the second. An empty Output marks the point
    // case, whose expected contour is built in the loop.
    const TCase cases[] = {
        {"end to start", {1, 0}, {2, 0}, Chain({{0, 0}, {1, 0}, {2, 0}, {3, 0}})},
        {"start to start", {0, 0}, {2, 0}, Chain({{1, 0}, {0, 0}, {2, 0}, {3, 0}})},
        {"end to end", {1, 0}, {3, 0}, Chain({{0, 0}, {1, 0}, {3, 0}, {2, 0}})},
        {"point to start", {9, 9}, {2, 0}, {}},
    };
    for (const TCase& test : cases) {
        TopoRig rig;
        TCommands parts = Chain({{0, 0}, {1, 0}});
        for (const auto& command : Chain({{2, 0}, {3, 0}})) parts.push_back(command);
        parts.push_back(cc::MoveToCommand({9, 9}));
        rig.Put("A", {parts});
        TTopoObject* a = rig.net->AddObject("A", 0);
        TInsertEdgeChanges changes(*a);
        changes.InsertEdge(rig.net->FindVertex(test.A), rig.net->FindVertex(test.B));
        ASSERT_EQ(changes.Count(), 1) << test.Name;
        changes.Apply(nullptr);
        const TCommands written = WrittenContour(*a);
        if (test.Output.empty()) {
            // The point became the start of the joined part; the first part stays.
            TCommands expected = Chain({{0, 0}, {1, 0}});
            for (const auto& command : Chain({{9, 9}, {2, 0}, {3, 0}})) expected.push_back(command);
            EXPECT_TRUE(SameCommands(written, expected)) << test.Name;
            continue;
        }
        TCommands expected = test.Output;
        // The lone point takes no part in these joins and must still be written last.
        expected.push_back(cc::MoveToCommand({9, 9}));
        EXPECT_TRUE(SameCommands(written, expected)) << test.Name;
    }
}

TEST(TopoChangesTest, BendingASharedEdgeBendsItForTheNeighbour) {
    TopoRig rig;
    TTopoObject* a = LoadLinkedSquares(rig, true);
    TTopoObject* b = rig.net->FindObject("B");
    const auto transaction = ComPtr<TopoRecordingTransaction>(new TopoRecordingTransaction());
    {
        // The inner block destroys the list before the lookup that expects the straight edge to be
        // gone, so keep that lookup outside it.
        TConvexityChanges bend(*a);
        bend.ChangeConvexity(EdgeAt(*rig.net, {1, 0}, {1, 1}), 0.5);
        ASSERT_EQ(bend.Count(), 2);
        bend.Apply(transaction.Get());
    }
    const TCommands bentA{cc::MoveToCommand({0, 0}), cc::LineToCommand({1, 0}), cc::ArcToCommand({1, 1}, 0.5),
                          cc::LineToCommand({0, 1}), cc::CloseLineCommand()};
    TCommands bentB = Chain(kSquareB);
    // Chain leaves the contour open, so the closing arc is added by hand. Its convexity is -0.5
    // because B runs the edge against A's direction, where the same bend is 0.5.
    bentB.push_back(cc::CloseArcCommand(-0.5));
    EXPECT_TRUE(SameCommands(WrittenContour(*a), bentA));
    EXPECT_TRUE(SameCommands(WrittenContour(*b), bentB));
    EXPECT_EQ(transaction->Updated, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(SameCommands(transaction->Contours[1], bentB));
    // The straight edge is gone from the net once the list went: nothing uses it any more.
    EXPECT_EQ(EdgeAt(*rig.net, {1, 0}, {1, 1}), nullptr);

    TConvexityChanges straighten(*a);
    bool reversed = false;
    // The edge is now an arc, so it has to be looked up with 0.5. Setting convexity 0 must bring
    // back plain line commands in both contours.
    straighten.ChangeConvexity(
        rig.net->FindEdge(rig.net->FindVertex({1, 0}), rig.net->FindVertex({1, 1}), 0.5, reversed), 0);
    straighten.Apply(nullptr);
    EXPECT_TRUE(SameCommands(WrittenContour(*a), Ring(kSquareA)));
    EXPECT_TRUE(SameCommands(WrittenContour(*b), Ring(kSquareB)));
}

TEST(TopoChangesTest, LinkCleaningWaitsForTheCallerWhenATransactionIsGiven) {
    TopoPrompterScope prompter;
    TopoRig rig;
    // A and B share only (1, 0).
    rig.Put("A", {Chain({{0, 0}, {1, 0}})});
    rig.Put("B", {Chain({{1, 0}, {2, 0}})});
    rig.Link("A", "B");
    rig.net->TopologyMode = false;
    TTopoObject* a = rig.net->AddObject("A", 1);
    // Deleting (1, 0) leaves A with the single vertex (0, 0), which a minimum of 1 permits. That
    // vertex is not shared with B, so the link becomes broken.
    rig.style->ShapeOptions.MinPoints = 1;
    TDeleteVertexChanges changes(*a);
    changes.DeleteVertices({rig.net->FindVertex({1, 0})});
    const auto transaction = ComPtr<TopoRecordingTransaction>(new TopoRecordingTransaction());
    changes.Apply(transaction.Get());
    EXPECT_EQ(rig.source->Links["A"], (std::vector<std::string>{"B"}));
    EXPECT_TRUE(prompter.Shown().empty());
    // The caller makes this call once its transaction is finished. It returns true when a link was
    // removed, and the user sees one message.
    EXPECT_TRUE(changes.RemoveBrokenTopoLinks());
    EXPECT_TRUE(rig.source->Links["A"].empty());
    EXPECT_EQ(prompter.Shown().size(), 1u);

    // Without a transaction the cleaning runs at once.
    TopoRig direct;
    direct.Put("A", {Chain({{0, 0}, {1, 0}})});
    direct.Put("B", {Chain({{1, 0}, {2, 0}})});
    direct.Link("A", "B");
    direct.net->TopologyMode = false;
    TDeleteVertexChanges now(*direct.net->AddObject("A", 1));
    now.DeleteVertices({direct.net->FindVertex({1, 0})});
    now.Apply(nullptr);
    EXPECT_TRUE(direct.source->Links["A"].empty());
    // The prompter outlives both rigs, so its count goes on from the first half: one message there
    // and one here.
    EXPECT_EQ(prompter.Shown().size(), 2u);
}

} // namespace
} // namespace korvo::topo_test

// The vertex mover and the shape topology editor over a database on the
// built KorvoServer whose layers are related to the base layer with kinds 0
// (refuse), 1 (follow) and 2 (rigid): moves assigned along the links, the
// topology mode off, merging vertices, the refused duplicate edge, the
// preview of a middle vertex, and a vertex inserted into a neighbour's edge
// under locks; shapes, links and locks read by a second session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TopoTesting.h"
#include "editing/ShapeTopoEditors.h"
#include "editing/VertexMovers.h"
#include "explorer/BrowsedRelations.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/TopoLinks.h"
#include "platform/MessageQueue.h"
#include "remote/DbClients.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::topo_test {
namespace {

// (X + DX, Y + DY).
class TShiftModifier final : public TPointModifier {
public:
    TShiftModifier(double dx, double dy) : dx_(dx), dy_(dy) {}
    TDPoint Transform(const TDPoint& p) const override { return {p.X + dx_, p.Y + dy_}; }

private:
    double dx_, dy_;
};

// Always the same point.
class TToPointModifier final : public TPointModifier {
public:
    explicit TToPointModifier(const TDPoint& to) : to_(to) {}
    TDPoint Transform(const TDPoint&) const override { return to_; }

private:
    TDPoint to_;
};

class VertexMoverServerTest : public ::testing::Test {
protected:
    VertexMoverServerTest() {
        info_ = test::FixtureDbInfo(server_);
        Open(db_, test::kTestAdministratorName);
        TArea* area = db_.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        map_ = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        base_ = MakeLayer("Основа");
        for (uint8_t kind = 0; kind < 3; ++kind) {
            related_[kind] = MakeLayer("Слой " + std::to_string(kind));
            // The related layer reacts with kind, the base layer follows.
            TRelationInfoList infos;
            infos.push_back(std::make_unique<TRelationInfo>(TRelationInfo{base_->ID(), kind, zetrMoveVertices}));
            ApplyLayerRelations(db_.GetProvider(sokRelations), db_.DbClient(), related_[kind]->ID(), infos);
        }
    }

    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    TGisDatabase& Second() {
        if (!second_.Active()) {
            test::MakeTestUser(db_.DbClient(), "Петров");
            Open(second_, "Петров");
        }
        second_.MapObjects().DropCache();
        return second_;
    }
    TLayer* MakeLayer(const std::string& name) {
        TLayer* layer = db_.CreateLayer(map_->ID(), name, 0, 1e9);
        styles_.push_back(db_.CreateStyle(layer->ID(), "Граница " + name, zestDefineGeometry, {}));
        return layer;
    }
    TStyle* StyleOf(const TLayer* layer) {
        for (TStyle* style : styles_)
            if (style->LayerID == layer->ID()) return style;
        return nullptr;
    }
    std::string Create(TLayer* layer, const TCommands& contour) {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        std::string id;
        t->CreateObject(layer, "", MakeShapes({contour}, StyleOf(layer), &db_.GetProvider(sokStyles)).get(), nullptr,
                        nullptr, id);
        t->Commit();
        return id;
    }
    void Link(const std::string& a, const std::string& b) {
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            TStringList links;
            db_.TopoLinks().GetLinks(from, links);
            links.Add(to);
            db_.TopoLinks().SetLinks(from, &links);
        }
    }
    int LinkCount(const std::string& id) {
        TStringList links;
        Second().TopoLinks().GetLinks(id, links);
        return links.Count();
    }
    // The object's first contour as the second session reads it.
    TCommands Stored(const std::string& id) {
        return CommandsOf(Second().MapObjects().GetObject(id)->Shapes().GetShape(0)->Contour());
    }
    void Store(TVertexMover& mover, const std::string& caption = "Перемещение вершин") {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, caption, false);
        mover.Apply(t.Get());
        t->Commit();
    }

    TMessageQueue queue_;
    test::TProgConfigFolder config_;
    test::TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TGisDatabase second_;
    TVectMap* map_ = nullptr;
    TLayer* base_ = nullptr;
    TLayer* related_[3] = {};
    std::vector<TStyle*> styles_;
};

// A square of the base layer and a square of the related layer of each kind
// sharing the edge x = 10 (shifted by 100 per kind); the shared corner
// (10, 10) moves by (1, 1).
TEST_F(VertexMoverServerTest, RelationKindsRefuseFollowOrMoveRigidly) {
    const TShiftModifier shift(1, 1);
    for (uint8_t kind : {uint8_t(1), uint8_t(2), uint8_t(0)}) {
        const double x = 100.0 * kind;
        const std::string a = Create(base_, Ring({{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}}));
        const std::string b = Create(related_[kind], Ring({{x + 10, 0}, {x + 20, 0}, {x + 20, 10}, {x + 10, 10}}));
        Link(a, b);
        TTopoNet net(db_);
        TVertexMover mover(net);
        TTopoObject* object = net.AddObject(a, 1);
        const auto move = [&] { mover.AddObjectMove(*object, &shift, {net.FindVertex({x + 10, 10})}); };
        if (kind == 0) {
            EXPECT_EQ(test::MessageOf<Exception>(move), kTopologyConflictText);
            EXPECT_TRUE(SameCommands(WrittenContour(*net.FindObject(b)),
                                     Ring({{x + 10, 0}, {x + 20, 0}, {x + 20, 10}, {x + 10, 10}})));
            continue;
        }
        move();
        EXPECT_EQ(mover.Objects().size(), 2u) << int(kind);
        Store(mover);
        if (kind == 1) {
            EXPECT_TRUE(SameCommands(Stored(a), Ring({{x, 0}, {x + 10, 0}, {x + 11, 11}, {x, 10}})));
            EXPECT_TRUE(SameCommands(Stored(b), Ring({{x + 10, 0}, {x + 20, 0}, {x + 20, 10}, {x + 11, 11}})));
        } else {
            // B moves whole, and its other shared corner takes A's along.
            EXPECT_TRUE(SameCommands(Stored(a), Ring({{x, 0}, {x + 11, 1}, {x + 11, 11}, {x, 10}})));
            EXPECT_TRUE(SameCommands(Stored(b), Ring({{x + 11, 1}, {x + 21, 1}, {x + 21, 11}, {x + 11, 11}})));
        }
    }
}

// A square with a rigid triangle on its right edge and one on its top edge,
// the triangles sharing the corner (10, 10): the first move makes both
// rigid, so every shared vertex has the first modifier.
TEST_F(VertexMoverServerTest, TwoRigidObjectsAndAThirdModifierConflict) {
    const std::string a = Create(base_, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    const std::string right = Create(related_[2], Ring({{10, 0}, {15, 5}, {10, 10}}));
    const std::string top = Create(related_[2], Ring({{10, 10}, {5, 15}, {0, 10}}));
    Link(a, right);
    Link(a, top);
    Link(right, top);
    TTopoNet net(db_);
    TVertexMover mover(net);
    TTopoObject* object = net.AddObject(a, 1);
    const TShiftModifier first(1, 0);
    const TShiftModifier second(0, 1);
    mover.AddObjectMove(*object, &first, {net.FindVertex({10, 0})});
    EXPECT_EQ(mover.FindMoveInfo(net.FindVertex({5, 15}))->Modifier, &first);
    EXPECT_EQ(test::MessageOf<EVertexMover>(
                  [&] { mover.AddObjectMove(*object, &second, {net.FindVertex({0, 10})}); }),
              kRigidObjectConflictText);
    // The corner of A alone takes another modifier.
    mover.AddObjectMove(*object, &second, {net.FindVertex({0, 0})});
}

// With the topology mode off only the dragged contour changes: the triangle
// that shared only the dragged corner keeps it and loses its link after
// the commit; a corner dropped on another object's vertex merges with it.
TEST_F(VertexMoverServerTest, TopologyOffMovesTheDraggedContourAndMerges) {
    TopoPrompterScope prompter;
    const std::string a = Create(base_, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    const std::string b = Create(related_[1], Ring({{10, 10}, {20, 10}, {15, 20}}));
    Link(a, b);
    {
        TTopoNet net(db_);
        net.TopologyMode = false;
        TVertexMover mover(net);
        const TToPointModifier onto({20, 10});
        TTopoObject* object = net.AddObject(a, 1);
        mover.AddObjectMove(*object, &onto, {net.FindVertex({10, 10})});
        EXPECT_EQ(mover.Objects().size(), 1u);
        Store(mover);
        // One vertex at (20, 10) for both, and the old corner only B's.
        EXPECT_EQ(TopoObjectsUsing(net.FindVertex({20, 10})).size(), 2u);
        EXPECT_EQ(TopoObjectsUsing(net.FindVertex({10, 10})).size(), 1u);
        EXPECT_FALSE(mover.RemoveBrokenTopoLinks());
    }
    EXPECT_TRUE(SameCommands(Stored(a), Ring({{0, 0}, {10, 0}, {20, 10}, {0, 10}})));
    EXPECT_TRUE(SameCommands(Stored(b), Ring({{10, 10}, {20, 10}, {15, 20}})));

    TTopoNet net(db_);
    net.TopologyMode = false;
    TVertexMover mover(net);
    const TShiftModifier shift(-5, 5);
    TTopoObject* object = net.AddObject(a, 1);
    mover.AddObjectMove(*object, &shift, {net.FindVertex({20, 10})});
    Store(mover);
    EXPECT_EQ(LinkCount(a), 1);
    EXPECT_TRUE(prompter.Shown().empty());
    EXPECT_TRUE(mover.RemoveBrokenTopoLinks());
    EXPECT_EQ(prompter.Shown(), std::vector<std::string>{kTopoLinksRemovedMessage});
    EXPECT_EQ(LinkCount(a), 0);
    EXPECT_TRUE(SameCommands(Stored(a), Ring({{0, 0}, {10, 0}, {15, 15}, {0, 10}})));
    EXPECT_TRUE(SameCommands(Stored(b), Ring({{10, 10}, {20, 10}, {15, 20}})));
}

// Without the topology mode the neighbour keeps the edge it shared; without
// a transaction the links are checked at once (one corner is still shared).
TEST_F(VertexMoverServerTest, TopologyOffLeavesTheSharedEdgeToTheNeighbour) {
    TopoPrompterScope prompter;
    TopoRig rig;
    rig.Put("A", {Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}})});
    rig.Put("B", {Ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}})});
    rig.Link("A", "B");
    rig.net->TopologyMode = false;
    TTopoObject* a = rig.net->AddObject("A", 1);
    TVertexMover mover(*rig.net);
    const TShiftModifier shift(1, 1);
    mover.AddObjectMove(*a, &shift, {rig.net->FindVertex({10, 10})});
    mover.Apply(nullptr);
    EXPECT_TRUE(SameCommands(WrittenContour(*a), Ring({{0, 0}, {10, 0}, {11, 11}, {0, 10}})));
    EXPECT_TRUE(SameCommands(WrittenContour(*rig.net->FindObject("B")),
                             Ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}})));
    EXPECT_EQ(rig.source->SetLinksCalls, 0);
    EXPECT_TRUE(prompter.Shown().empty());
}

// A chain's middle vertex dropped so that its edge from the start would equal
// another object's edge: refused before the net changes.
TEST_F(VertexMoverServerTest, PlannedDuplicateEdgeIsRefusedWithTheNetUnchanged) {
    TopoRig rig;
    rig.Put("C", {Chain({{0, 0}, {5, 5}, {10, 0}})});
    rig.Put("D", {Chain({{0, 0}, {5, 0}})});
    TTopoObject* c = rig.net->AddObject("C", 0);
    rig.net->AddObject("D", 0);
    {
        TVertexMover mover(*rig.net);
        const TToPointModifier down({5, 0});
        mover.AddObjectMove(*c, &down, {rig.net->FindVertex({5, 5})});
        const int32_t edges = rig.net->EdgeSet().Count();
        EXPECT_EQ(test::MessageOf<Exception>([&] { mover.Apply(nullptr); }), kTopoDuplicateKeyMessage);
        EXPECT_EQ(rig.net->EdgeSet().Count(), edges);
        EXPECT_TRUE(SameCommands(WrittenContour(*c), Chain({{0, 0}, {5, 5}, {10, 0}})));
        rig.net->ForEachEdge([&](TTopoEdge* edge, bool&) { EXPECT_EQ(edge->Net(), rig.net.get()); });
    }
    // Beside D's edge the move goes through.
    TVertexMover up(*rig.net);
    const TToPointModifier to({5, 1});
    up.AddObjectMove(*c, &to, {rig.net->FindVertex({5, 5})});
    up.Apply(nullptr);
    EXPECT_TRUE(SameCommands(WrittenContour(*c), Chain({{0, 0}, {5, 1}, {10, 0}})));
}

// The preview of one middle vertex of an open chain: two parts, each with
// one moved end, and the edge list parallel to the commands.
TEST_F(VertexMoverServerTest, PreviewOfAMiddleVertexHasTwoParts) {
    TopoRig rig;
    rig.Put("C", {Chain({{0, 0}, {5, 5}, {10, 0}, {20, 0}})});
    TTopoObject* c = rig.net->AddObject("C", 0);
    for (const bool topology : {true, false}) {
        rig.net->TopologyMode = topology;
        TVertexMover mover(*rig.net);
        const TShiftModifier shift(0, 2);
        mover.AddObjectMove(*c, &shift, {rig.net->FindVertex({5, 5})});
        TContourModifierList list;
        std::vector<ComPtr<TTopoEdge>> edges;
        mover.BuildModifiers(list, &edges);
        list.Apply();
        EXPECT_TRUE(SameCommands(CommandsOf(list.Contour()),
                                 {cc::MoveToCommand({0, 0}), cc::LineToCommand({5, 7}), cc::MoveToCommand({5, 7}),
                                  cc::LineToCommand({10, 0})}))
            << topology;
        EXPECT_EQ(list.Count(), 2);
        ASSERT_EQ(edges.size(), 4u);
        EXPECT_EQ(edges[0], nullptr);
        EXPECT_EQ(edges[1]->Dst(), rig.net->FindVertex({5, 5}));
        EXPECT_EQ(edges[3]->Src(), rig.net->FindVertex({5, 5}));
    }
}

// A vertex inserted into the edge B shares with A: both objects locked while
// the editor holds them, both written by Store, every lock free afterwards.
TEST_F(VertexMoverServerTest, ShapeTopoEditorInsertsIntoTheNeighbourUnderLocks) {
    const std::string a = Create(base_, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    const std::string b = Create(related_[1], Ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}}));
    Link(a, b);
    {
        TObjectShapeTopoEditor editor(db_);
        editor.LoadShape(b, 0);
        ASSERT_NE(editor.Contour(), nullptr);
        TTopoNet& net = editor.Net();
        bool reversed = false;
        TTopoEdge* edge = net.FindEdge(net.FindVertex({10, 10}), net.FindVertex({10, 0}), 0, reversed);
        ASSERT_NE(edge, nullptr);
        const TInsertedVertexEdges halves = editor.InsertVertex(edge, {10, 4}, false);
        ASSERT_TRUE(halves.Edge1 && halves.Edge2);
        EXPECT_EQ(editor.Touched().size(), 2u);
        EXPECT_EQ(editor.LockedIDs().Count(), 2);
        EXPECT_EQ(Second().MapObjects().GetObjectLockInfo(a), 2);
        EXPECT_EQ(Second().MapObjects().GetObjectLockInfo(b), 2);
        editor.Store(nullptr, "Вставка вершины на ребро", true);
        EXPECT_EQ(editor.LockedIDs().Count(), 0);
        EXPECT_TRUE(editor.Touched().empty());
        EXPECT_EQ(Second().MapObjects().GetObjectLockInfo(a), 0);
        // Locked again and left to destruction.
        editor.LoadShape(a, 0);
        editor.InsertVertex(net.FindEdge(net.FindVertex({0, 0}), net.FindVertex({10, 0}), 0, reversed), {5, 0},
                            false);
        EXPECT_EQ(Second().MapObjects().GetObjectLockInfo(a), 2);
    }
    EXPECT_EQ(Second().MapObjects().GetObjectLockInfo(a), 0);
    EXPECT_EQ(Stored(a).size(), 6u);
    EXPECT_TRUE(SameCommands(Stored(b), Ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 4}})));
}

} // namespace
} // namespace korvo::topo_test

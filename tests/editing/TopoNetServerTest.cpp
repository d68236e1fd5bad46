// The editing topology over a database on the built KorvoServer: squares A,
// B and C in a row, A linked to B and B to C; nets loaded through the open
// database, changes stored into a data transaction and committed, then read
// by a second session, and the links cleaned only after a good commit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TopoTesting.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Sectors.h"
#include "model/TopoLinks.h"
#include "platform/MessageQueue.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "remote/DbClients.h"

namespace korvo::topo_test {
namespace {

class TopoNetServerTest : public ::testing::Test {
protected:
    // Identifiers come back from CreateObject, so the links can be set only after the objects
    // exist. Each link is stored from both sides, which lets a net be loaded from either end.
    TopoNetServerTest() {
        info_ = FixtureDbInfo(server_);
        Open(db_, test::kTestAdministratorName);
        MakeLayer();
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        a_ = Create(*t, Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
        b_ = Create(*t, Ring({{10, 0}, {20, 0}, {20, 10}, {10, 10}}));
        c_ = Create(*t, Ring({{20, 0}, {30, 0}, {30, 10}, {20, 10}}));
        // E touches A at the corner (10, 10) only.
        e_ = Create(*t, Ring({{10, 10}, {15, 10}, {15, 15}}));
        t->Commit();
        SetLinks(a_, {b_, e_});
        SetLinks(b_, {a_, c_});
        SetLinks(c_, {b_});
        SetLinks(e_, {a_});
    }
    // Clears a replaced clock even when a test ends early, so it cannot affect the next test.
    ~TopoNetServerTest() override { SetTransactionClock({}); }

    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // The new user is created through the first session, so db_ must be open already. Reading
    // through this second session shows what reached the server, not what db_ holds in memory.
    void OpenSecond() {
        test::MakeTestUser(db_.DbClient(), "Петров");
        Open(second_, "Петров");
    }
    void MakeLayer() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
    }
    std::string Create(IDataTransaction& t, const TCommands& contour) {
        // The shape list is a temporary that lives only until the call returns. CreateObject fills
        // in the identifier.
        std::string id;
        t.CreateObject(layer_, "", MakeShapes({contour}, style_, &db_.GetProvider(sokStyles)).get(), nullptr, nullptr,
                       id);
        return id;
    }
    // Replaces the whole list of the object, so callers must name the links they want to keep too.
    void SetLinks(const std::string& id, const std::vector<std::string>& ids) {
        TStringList list;
        for (const std::string& linked : ids) list.Add(linked);
        db_.TopoLinks().SetLinks(id, &list);
    }
    static std::vector<std::string> LinksOf(TGisDatabase& db, const std::string& id) {
        TStringList list;
        db.TopoLinks().GetLinks(id, list);
        std::vector<std::string> ids;
        for (int i = 0; i < list.Count(); ++i) ids.push_back(list.Get(i));
        return ids;
    }
    static int32_t VerticesOf(TGisDatabase& db, const std::string& id) {
        return db.MapObjects().GetObject(id)->Shapes().GetShape(0)->Contour().GetVertexCount();
    }

    // Members are destroyed in reverse order, so both databases go before the server, the
    // configuration folder and the queue. Keep them declared after these.
    TMessageQueue queue_;
    test::TProgConfigFolder config_;
    test::TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TGisDatabase second_;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    std::string a_, b_, c_, e_;
};

TEST_F(TopoNetServerTest, ModeOneLoadsTheLinkedObjectsOnly) {
    // An identifier the server no longer knows.
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    const std::string ghost = Create(*t, Ring({{50, 50}, {60, 50}, {60, 60}}));
    t->Commit();
    const ComPtr<IDataTransaction> d = db_.StartTransaction(nullptr, "Удаление", false);
    d->DeleteObject(ghost);
    d->Commit();
    // The deleted object's identifier stays in A's stored list, as the count of three confirms, so
    // loading has to cope with it.
    SetLinks(a_, {b_, e_, ghost});
    ASSERT_EQ(LinksOf(db_, a_).size(), 3u);
    TTopoNet net(db_);
    TTopoObject* a = net.AddObject(a_, 1);
    EXPECT_EQ(a->LayerID, layer_->ID());
    EXPECT_NE(net.FindObject(b_), nullptr);
    EXPECT_NE(net.FindObject(e_), nullptr);
    // C is linked to B but not to A, so mode 1 stops short of it. The net holds A, B and E.
    EXPECT_EQ(net.FindObject(c_), nullptr);
    EXPECT_EQ(net.FindObject(ghost), nullptr);
    EXPECT_EQ(net.Objects().size(), 3u);
    // The unknown identifier is also gone from the links A holds in the net, not just from the
    // loaded objects.
    EXPECT_EQ(a->GetLinkedObjects().IndexOf(ghost), -1);
    EXPECT_EQ(a->RelationTo(*net.FindObject(b_)), RelationKindNone);
    // The shared corner is one vertex of A, B and E.
    EXPECT_EQ(TopoObjectsUsing(net.FindVertex({10, 10})).size(), 3u);
}

TEST_F(TopoNetServerTest, SharedVertexDeletedWithTopologyOffChangesTheEditedObjectOnly) {
    TopoPrompterScope prompter;
    TTopoNet net(db_);
    net.TopologyMode = false;
    TDeleteVertexChanges changes(*net.AddObject(a_, 1));
    // A loses one of the two corners it shares with B. Since (10, 10) remains, neither the link to
    // B nor the one to E is broken.
    changes.DeleteVertices({net.FindVertex({10, 0})});
    EXPECT_EQ(changes.Touched().size(), 1u);
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление вершин", false);
    changes.Apply(t.Get());
    t->Commit();
    EXPECT_FALSE(changes.RemoveBrokenTopoLinks()); // A still shares (10, 10) with B and E
    EXPECT_TRUE(prompter.Shown().empty());
    OpenSecond();
    EXPECT_EQ(VerticesOf(second_, a_), 3);
    EXPECT_EQ(VerticesOf(second_, b_), 4);
    EXPECT_EQ(LinksOf(second_, a_).size(), 2u);
}

TEST_F(TopoNetServerTest, TopologyModeCarriesTheDeletionToTheNeighbour) {
    TTopoNet net(db_);
    // TopologyMode is left at its initial value here, and the expected change to C relies on that
    // value being on.
    TDeleteVertexChanges changes(*net.AddObject(b_, 1));
    changes.DeleteVertices({net.FindVertex({20, 10})});
    EXPECT_EQ(changes.Touched().size(), 2u); // B and C; A does not use the vertex
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление вершин", false);
    changes.Apply(t.Get());
    t->Commit();
    OpenSecond();
    EXPECT_EQ(VerticesOf(second_, a_), 4);
    EXPECT_EQ(VerticesOf(second_, b_), 3);
    EXPECT_EQ(VerticesOf(second_, c_), 3);
}

TEST_F(TopoNetServerTest, BrokenLinkIsRemovedOnlyAfterAGoodCommit) {
    TopoPrompterScope prompter;
    TTopoNet net(db_);
    net.TopologyMode = false;
    TDeleteVertexChanges changes(*net.AddObject(a_, 1));
    // This corner is all that A shares with E, while (10, 0) still joins it to B. Only the link to
    // E breaks.
    changes.DeleteVertices({net.FindVertex({10, 10})});

    // A commit that fails: the sector is locked elsewhere.
    OpenSecond();
    const std::string rootID = layer_->RootSectorID();
    second_.DbClient().GetStorageClient(sokSectors).Lock(rootID);
    int64_t now = 0;
    // Each reading moves the clock on by 100000, so the commit gives up on the locked sector
    // without a real wait. The function refers to the local variable now and must be cleared
    // before that goes out of scope.
    SetTransactionClock([&] { return now += 100000; });
    {
        const ComPtr<IDataTransaction> failing = db_.StartTransaction(nullptr, "Удаление вершин", false);
        // Apply changes the net at once, and the failed commit does not undo that. The retry below
        // therefore stores the touched objects again and does not apply the list a second time.
        changes.Apply(failing.Get());
        EXPECT_ANY_THROW(failing->Commit());
    }
    SetTransactionClock({});
    // The lock is released by the session that took it, and this must happen before the second
    // commit.
    second_.DbClient().GetStorageClient(sokSectors).UnLock(rootID);
    // The failed commit leaves both stored links in place and shows no message, because cleaning
    // has not been requested yet.
    EXPECT_EQ(LinksOf(second_, a_).size(), 2u);
    EXPECT_TRUE(prompter.Shown().empty());

    // Stored again into a transaction that commits; then the links are cleaned.
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление вершин", false);
    net.StoreObjects(changes.Touched(), *t);
    t->Commit();
    EXPECT_TRUE(changes.RemoveBrokenTopoLinks());
    EXPECT_EQ(LinksOf(second_, a_), (std::vector<std::string>{b_}));
    ASSERT_EQ(prompter.Shown().size(), 1u);
    EXPECT_EQ(prompter.Shown()[0], kTopoLinksRemovedMessage);
    EXPECT_EQ(VerticesOf(second_, a_), 3);
}

} // namespace
} // namespace korvo::topo_test

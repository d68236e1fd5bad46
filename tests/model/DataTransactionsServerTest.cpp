// Data transactions against the built KorvoServer, a second session
// watching: what a commit announces and stores, how the sector tree is kept
// in shape (splits, grown roots), what a failing commit leaves, the undo
// file, and the topological links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/ZeSysUtils.h"
#include "db/StrMarshals.h"
#include "baseui/ScriptedPrompter.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/MapObjectsClients.h"
#include "model/OtherSessions.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "model/UndoManagers.h"
#include "model/UndoMapObjects.h"
#include "platform/Streams.h"
#include "model/SemAccess.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemTables.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "support/ForwardingServerDb.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

using TNote = std::tuple<int32_t, std::string, uint8_t>;

// Base of the tests below: one server of its own for each test and db_ as the session that does
// the work. A test opens db_, calls MakeLayer, and then creates or changes objects in
// transactions; MakeAttributeTables is added where rows matter. A second session, where needed, is
// a separate TGisDatabase on the same server.
class TransactionServerBase : public ::testing::Test {
protected:
    TransactionServerBase() {
        info_ = FixtureDbInfo(server_);
    }
    // The clock is shared by the whole process. Tests that speed it up capture a local variable in
    // it, so it is reset here even when an assertion ended the test before its own clean-up.
    ~TransactionServerBase() override { SetTransactionClock({}); }

    // Activation comes last because it opens the connection with the description and user name set
    // before it.
    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // db_ must be open already, since the second user is created through its connection.
    void OpenSecond(TGisDatabase& second) {
        MakeTestUser(db_.DbClient(), "Петров");
        Open(second, "Петров");
    }
    // A listener of the session's map-object notifications, added to its list.
    static std::unique_ptr<TMapObjectsNotifyClient> Listen(TGisDatabase& db, std::vector<TNote>& notes) {
        // Keeps kind, identifier and phase of each notification and drops the other arguments. The
        // notes vector is captured by reference, so it has to outlive the returned listener.
        auto client = std::make_unique<TMapObjectsNotifyClient>(
            [&notes](int32_t kind, const std::string& id, bool, uint8_t phase, int32_t, const std::string&) {
                notes.emplace_back(kind, id, phase);
            });
        // The list receives a bare pointer; ownership stays with the caller, who must hold the
        // result for as long as notes are wanted.
        db.DbClient().MapObjectsNotifyList.AddClient(client.get());
        return client;
    }
    // A layer of an area with these bounds, with one geometry style.
    void MakeLayer(const Geomet::TDRect& areaBounds) {
        // Builds the chain area, map, layer, style, each needing the identifier of the one before.
        // The pointers stored in layer_ and style_ are what Rect and Create rely on, so this must
        // run before either of them.
        TArea* area = db_.CreateArea("Участок", areaBounds, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        // Saved after the painter was added; the second session reads its styles from the server
        // and would otherwise not learn of the painter.
        style_->Save();
    }
    // One rectangle shape of the layer's style.
    std::unique_ptr<TShapeList> Rect(const Geomet::TDRect& r) {
        // The shapes are tied to db_'s style provider and to style_, so the result fits
        // transactions of db_. A change made by another session needs shapes built from that
        // session's own objects.
        auto shapes = std::make_unique<TShapeList>(&db_.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
        shape->Contour().AddRect(r, true);
        shape->SetStyle(style_);
        shapes->Add(std::move(shape));
        return shapes;
    }
    // The empty second argument leaves the choice of identifier to the transaction. The identifier
    // is returned at once, before the commit, so later requests of the same transaction can
    // already refer to the object.
    std::string Create(IDataTransaction& t, const Geomet::TDRect& r, const TStringList* links = nullptr) {
        std::string id;
        t.CreateObject(layer_, "", Rect(r).get(), nullptr, links, id);
        return id;
    }
    // The layer's attribute tables: "Свойства" over SVOISTVA (one row per
    // object: KOD, NAME) and "Заметки" over ZAMETKI (several rows: VES).
    void MakeAttributeTables() {
        // Two steps are needed: the tables are first made in the attribute database, then attached
        // to the layer under their display names. layer_ must exist. The assertion at the end
        // leaves this helper alone, not the test that called it.
        TSemDataClient& client = db_.SemDataClient();
        MakeSemTablesTable(client, "SVOISTVA",
                           {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAME", "String", 60}});
        MakeSemTablesTable(client, "ZAMETKI",
                           {{"ID", "String", 12}, {"SIMID", "String", 12}, {"VES", "Float"}},
                           SemLinkOneToMany);
        props_ = db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        notes_ = db_.CreateSemTable(layer_->ID(), "Заметки", "ZAMETKI", SemLinkOneToMany);
        ASSERT_EQ(layer_->SemTables().Count(), 2);
    }
    // The layer with its attribute tables and one object at (1, 1, 2, 2).
    std::string OpenWithAttributesAndOneObject() {
        // The object is created without an undo step. It also receives its empty row in SVOISTVA,
        // which the callers then update or expect to find unchanged.
        Open(db_);
        MakeLayer({0, 0, 100, 100});
        MakeAttributeTables();
        const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
        const std::string id = Create(*setup, {1, 1, 2, 2});
        setup->Commit();
        return id;
    }
    std::string CreateWith(IDataTransaction& t, const Geomet::TDRect& r,
                           const TSemDataChangeRequestList* rows) {
        std::string id;
        t.CreateObject(layer_, "", Rect(r).get(), rows, nullptr, id);
        return id;
    }
    // The rows of the table, ordered by their first field.
    TVariantTable Rows(const std::string& table, const TStringDynArray& fields) {
        // The query asks for no order, so the rows are sorted here. Callers that compare by
        // position therefore name the field that orders them first, mostly ID.
        TVariantTable rows = db_.SemDataClient().SelectAllRows(table, fields, false);
        std::sort(rows.begin(), rows.end(), [](const TVariantDynArray& a, const TVariantDynArray& b) {
            return a[0].AsString() < b[0].AsString();
        });
        return rows;
    }
    static const TSemFieldType* Type(std::string_view name) { return TSemFieldType::FindByName(name); }
    TSectorProvider& Sectors(TGisDatabase& db) { return static_cast<TSectorProvider&>(db.GetProvider(sokSectors)); }
    // The root's identifier is taken from the layer at each call, and the sector is acquired anew,
    // so a call after a commit shows the state after it.
    ComPtr<TSector> Root() { return Sectors(db_).AcquireSector(layer_->RootSectorID()); }
    // Lets the given session handle what the server sent it while waiting for the condition. A
    // session for which neither this nor ProcessServerMessages runs does not hear of other users'
    // changes, which some tests below depend on.
    bool Until(TGisDatabase& db, const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            db.DbClient().ProcessServerMessages();
            return done();
        });
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Declared before info_ and db_, so the server is running when the session is described and is
    // stopped after the session has been destroyed.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // This pointer and the three below it are borrowed from db_. They are null until MakeLayer or
    // MakeAttributeTables sets them, and become invalid when the object they point to is deleted.
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TSemTable* props_ = nullptr;
    TSemTable* notes_ = nullptr;
};

// The three fixtures add nothing to the base; they sort the tests by subject under names of their
// own.
class DataTransactionsServerTest : public TransactionServerBase {};
class SectorChangesTest : public TransactionServerBase {};
class UndoServerTest : public TransactionServerBase {};

TEST_F(DataTransactionsServerTest, CommitIsAnnouncedStoredAndSeenBySecondSession) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    TGisDatabase second;
    OpenSecond(second);

    std::vector<TNote> local;
    const auto listener = Listen(db_, local);
    std::vector<TNote> remote;
    const auto watcher = Listen(second, remote);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    t->Commit(); // empty: nothing sent
    EXPECT_TRUE(local.empty());
    // A commit with no requests returns without marking the transaction as committed, and the same
    // transaction is then used for real work.
    EXPECT_FALSE(t->GetTransaction()->Committed());

    const std::string a = Create(*t, {10, 10, 20, 20});
    const std::string b = Create(*t, {30, 30, 40, 40});
    t->Commit();
    EXPECT_TRUE(t->GetTransaction()->Committed());
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
    // The order is part of the check: a 3 opens the set and a 4 closes it. Between them both
    // objects are first announced with phase 1 and then both again with phase 0, each time in the
    // order of creation.
    const std::vector<TNote> expected{{3, "", 0}, {0, a, 1}, {0, b, 1}, {0, a, 0}, {0, b, 0}, {4, "", 0}};
    EXPECT_EQ(local, expected);

    // Waits for the closing 4. Stopping at the first note about an object could read it while the
    // rest of the set is still on its way.
    EXPECT_TRUE(Until(second, [&] { return !remote.empty() && std::get<0>(remote.back()) == 4; }));
    const ComPtr<TMapObject> seen = second.MapObjects().GetObject(b);
    EXPECT_TRUE(seen->Bounds.IsEqual({30, 30, 40, 40}));
    // Two objects are far too few for a split, so the object sits directly in the layer's root
    // sector.
    EXPECT_EQ(second.MapObjects().GetObjectSectorID(b), layer_->RootSectorID());
}

TEST_F(DataTransactionsServerTest, OneRequestPerObjectAndNestedCommitsGoThroughTheParent) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
    const std::string a = Create(*setup, {10, 10, 20, 20});
    setup->Commit();

    const ComPtr<IDataTransaction> parent = db_.StartTransaction(nullptr, "Правка", false);
    const ComPtr<IDataTransaction> child = db_.StartTransaction(parent.Get(), "Вложенная", false);
    // The nested transaction's requests go out under its parent's value.
    EXPECT_EQ(child->GetUniqueValue(), parent->GetUniqueValue());
    EXPECT_NE(parent->GetUniqueValue(), setup->GetUniqueValue());
    child->UpdateObject(a, Rect({11, 11, 21, 21}).get(), nullptr, nullptr, 0);
    // The second update of the same object does not add a request: the first one takes over the
    // newer shapes, and the bounds at the end are those of 12 to 22.
    child->UpdateObject(a, Rect({12, 12, 22, 22}).get(), nullptr, nullptr, 0);
    ASSERT_EQ(child->GetTransaction()->Requests().size(), 1u);
    // The lock is taken by the update itself, well before the commit, so another user cannot
    // change the object while the transaction is being filled.
    EXPECT_EQ(db_.MapObjects().GetObjectLockInfo(a) != 0, true);
    // Committing a nested transaction sends nothing. Its request moves to the parent, which leaves
    // the child empty and uncommitted; the server sees the change when the parent commits.
    child->Commit();
    EXPECT_FALSE(child->GetTransaction()->Committed());
    ASSERT_EQ(parent->GetTransaction()->Requests().size(), 1u);
    EXPECT_TRUE(child->GetTransaction()->Requests().empty());
    parent->Commit();
    EXPECT_TRUE(db_.MapObjects().GetObject(a)->Bounds.IsEqual({12, 12, 22, 22}));

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    t->UpdateObject(a, Rect({1, 1, 2, 2}).get(), nullptr, nullptr, 0);
    t->DeleteObject(a);
    ASSERT_EQ(t->GetTransaction()->Requests().size(), 1u);
    // A deletion replaces the pending update of the same object, so a single request of kind
    // Delete goes out and the new shapes are never stored.
    EXPECT_EQ(t->GetTransaction()->Requests()[0]->Kind, TRequestKind::Delete);
    t->Commit();
    EXPECT_FALSE(db_.MapObjects().ObjectExists(a));
}

TEST_F(DataTransactionsServerTest, CreationWithoutShapesIsRefused) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    std::string id;
    TShapeList none(&db_.GetProvider(sokStyles));
    // No list at all and a list with nothing in it must be refused alike, with the same message
    // and no request left behind.
    for (const TShapeList* shapes : {static_cast<const TShapeList*>(nullptr), static_cast<const TShapeList*>(&none)}) {
        try {
            t->CreateObject(layer_, "", shapes, nullptr, nullptr, id);
            FAIL() << "created";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "Ошибка создания объекта: объект не содержит ни одного контура.");
        }
    }
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
}

TEST(InvalidateInfosTest, TenRectanglesOfALayerUniteNineStay) {
    TInvalidateInfoList infos;
    // The nine rectangles lie side by side, from x 0 to 9, under \"a\" and \"A\" in turn, which
    // count as one layer. Nine entries are handed out as they are.
    for (int i = 0; i < 9; ++i) infos.Add(i % 2 ? "a" : "A", {double(i), 0, double(i) + 1, 1});
    EXPECT_EQ(infos.United().size(), 9u);
    // The tenth entry belongs to another layer and still triggers the uniting, so the length of
    // the whole list decides. The nine become one rectangle from 0 to 9, and B keeps its own. The
    // stored items stay ten: United works out a separate result.
    infos.Add("B", {50, 50, 60, 60});
    EXPECT_EQ(infos.Items().size(), 10u);
    const std::vector<TInvalidateInfo> united = infos.United();
    ASSERT_EQ(united.size(), 2u);
    EXPECT_TRUE(united[0].Rect.IsEqual({0, 0, 9, 1}));
    EXPECT_TRUE(united[1].Rect.IsEqual({50, 50, 60, 60}));
}

TEST_F(SectorChangesTest, FullSectorsSplitAboveTheThreshold) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    // The two counts are the two sides of the threshold: 256 objects stay in the root, 257 split
    // it.
    for (const int count : {256, 257}) {
        SCOPED_TRACE(count);
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Много", false);
        std::vector<std::string> ids;
        for (int i = 0; i < count - 1; ++i) {
            // Spreads the small squares over the four quarters of the area: i = 0 starts at (1,
            // 1), 1 at (52, 2), 2 at (3, 53), 3 at (54, 54). Inside a quarter the offset is at
            // most 39, so a square ends by 41 or 91 and does not cross the middle at 50.
            const double x = (i % 2) * 50 + 1 + (i % 40);
            const double y = ((i / 2) % 2) * 50 + 1 + (i % 30);
            ids.push_back(Create(*t, {x, y, x + 1, y + 1}));
        }
        // Reaches over the middle in both directions, so it fits in none of the four children and
        // has to stay in the root after the split. With it the loop's count - 1 objects become
        // exactly count.
        const std::string centre = Create(*t, {45, 45, 55, 55});
        t->Commit();
        const ComPtr<TSector> root = Root();
        if (count == 256) {
            EXPECT_TRUE(root->ChildIDs[0].empty());
            EXPECT_EQ(root->GetObjects()->GetCount(), 256);
            // Clear the layer for the next round.
            const ComPtr<IDataTransaction> clear = db_.StartTransaction(nullptr, "Удаление", false);
            // The second round needs an empty root again, otherwise its 257 objects would come on
            // top of the 256 and the threshold would not be tested exactly.
            for (const std::string& id : ids) clear->DeleteObject(id);
            clear->DeleteObject(centre);
            clear->Commit();
            EXPECT_EQ(Root()->GetObjects()->GetCount(), 0);
            continue;
        }
        ASSERT_FALSE(root->ChildIDs[0].empty());
        EXPECT_EQ(db_.MapObjects().GetObjectSectorID(centre), root->ID());
        EXPECT_EQ(root->GetObjects()->GetCount(), 1);
        // The objects are counted over all four children: 257 less the one in the middle must give
        // 256, so none was lost or stored twice by the split.
        int inChildren = 0;
        for (size_t i = 0; i < 4; ++i) {
            TSector* child = root->GetChild(i);
            ASSERT_NE(child, nullptr);
            inChildren += child->GetObjects()->GetCount();
        }
        EXPECT_EQ(inChildren, 256);
        EXPECT_NE(db_.MapObjects().GetObjectSectorID(ids[0]), root->ID());
    }
}

TEST_F(SectorChangesTest, IdenticalBoundsAreNotSplit) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Много", false);
    // 300 is above the split threshold, but objects with the same bounds would all move into the
    // same child and be as crowded there. The root therefore keeps them and gets no children.
    for (int i = 0; i < 300; ++i) Create(*t, {1, 1, 2, 2});
    t->Commit();
    EXPECT_TRUE(Root()->ChildIDs[0].empty());
    EXPECT_EQ(Root()->GetObjects()->GetCount(), 300);
}

TEST_F(SectorChangesTest, RootGrowsToTakeAnObjectOutsideAndIsAnnounced) {
    Open(db_);
    MakeLayer({0, 0, 10, 10});
    TGisDatabase second;
    OpenSecond(second);
    std::vector<std::string> replaced;
    // The channel itself, and what the second workstation's storage clients pass on.
    TNotificationHandler watcher([&](bool, const Variant& data) {
        // The code and the identifier that lead the notification are joined into one text, so that
        // \"0\" and the root's identifier can be searched for as a whole. Data of another form is
        // passed over.
        if (data.IsArray() && data.ElementCount() >= 2)
            replaced.push_back(data.GetElementAt(0).AsString() + data.GetElementAt(1).AsString());
    });
    second.DbClient().RegisterHandler(second.DbClient().GetStorageClient(sokSectors).GetNotifySubject(), watcher);
    std::vector<std::string> told;
    TStorageNotifyClient sectorsTold([&](bool remote, int32_t code, const std::string& id) {
        // Changes the second session makes itself are left out; what counts is what reached it
        // from the server.
        if (remote) told.push_back("sector " + std::to_string(code) + id);
    });
    TStorageNotifyClient layersTold([&](bool remote, int32_t code, const std::string& id) {
        if (remote) told.push_back("layer " + std::to_string(code) + id);
    });
    second.DbClient().GetStorageClient(sokSectors).NotifyList.AddClient(&sectorsTold);
    second.DbClient().GetStorageClient(sokLayers).NotifyList.AddClient(&layersTold);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Далеко", false);
    // The area ends at 10 and the object lies at x 25 to 26, so the existing root cannot take it
    // and has to grow before the object can be stored.
    const std::string far = Create(*t, {25, 5, 26, 6});
    t->Commit();
    const ComPtr<TSector> root = Root();
    EXPECT_TRUE(root->Bounds.IsEqual({-40, -40, 40, 40})) << root->Bounds.X1 << " " << root->Bounds.X2;
    // One object is nowhere near enough for a split. The children come from the growth, which puts
    // sectors below the larger root.
    EXPECT_FALSE(root->ChildIDs[0].empty());
    const std::string rootID = layer_->RootSectorID();
    EXPECT_TRUE(Until(second, [&] {
        return std::find(replaced.begin(), replaced.end(), "0" + rootID) != replaced.end();
    }));
    EXPECT_NE(std::find(replaced.begin(), replaced.end(), "2" + rootID), replaced.end());
    // The other workstation learns that the root and the layer were replaced, deleted then added.
    const std::string layerID = layer_->ID();
    EXPECT_TRUE(Until(second, [&] { return std::find(told.begin(), told.end(), "layer 0" + layerID) != told.end(); }));
    // Gives the position of the first such note, or the length of the list when there is none.
    const auto at = [&](const std::string& note) { return std::find(told.begin(), told.end(), note) - told.begin(); };
    EXPECT_LT(at("sector 2" + rootID), at("sector 0" + rootID));
    EXPECT_LT(at("layer 2" + layerID), at("layer 0" + layerID));
    // Completes the comparison of the sector notes: if \"sector 0\" were missing, its position
    // would be the list's length and the earlier check would still pass.
    EXPECT_LT(at("sector 0" + rootID), std::ssize(told));
    // The handler is a local variable, so it must be taken off the channel before it is destroyed.
    second.DbClient().UnregisterHandler(watcher);
    if (std::getenv("KORVO_TEST_KEEP_DB")) std::printf("root %s of layer %s\n", rootID.c_str(), layer_->ID().c_str());
}

// The announcement that a root grew replaces nothing on the other
// workstation: its layer keeps its styles and tables, its root sector object
// knows the grown bounds, and a real deletion still removes the layer.
TEST_F(SectorChangesTest, AGrownRootLeavesTheOtherWorkstationsLayerWhole) {
    Open(db_);
    MakeLayer({0, 0, 10, 10});
    // Made before the second session opens, so that its layer starts out with both tables and a
    // loss would show in the counts.
    MakeAttributeTables();
    TGisDatabase second;
    OpenSecond(second);
    auto& theirLayers = static_cast<TLayerProvider&>(second.GetProvider(sokLayers));
    // Holding a reference keeps the layer object alive. The later comparison of pointers then
    // means what it says, since a replacement could not be placed at the same address. The root
    // sector is held for the same reason.
    const ComPtr<TLayer> theirs(theirLayers.FindLayer(layer_->ID()));
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(theirs->Styles().Count(), 1);
    ASSERT_EQ(theirs->SemTables().Count(), 2);
    const ComPtr<TSector> theirRoot(theirs->GetRootSector());
    std::vector<std::string> told;
    TStorageNotifyClient layersTold([&](bool remote, int32_t code, const std::string& id) {
        if (remote) told.push_back(std::to_string(code) + id);
    });
    second.DbClient().GetStorageClient(sokLayers).NotifyList.AddClient(&layersTold);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Далеко", false);
    const std::string far = Create(*t, {25, 5, 26, 6});
    t->Commit();
    // The announcement of the grown root sends 2 and then 0 for the layer. After the 0 a
    // replacement, had there been one, would have taken place.
    ASSERT_TRUE(Until(second, [&] { return std::ranges::find(told, "0" + layer_->ID()) != told.end(); }));
    TLayer* const now = theirLayers.FindLayer(layer_->ID());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, theirs.Get()) << "the layer was replaced";
    EXPECT_EQ(now->Styles().Count(), 1);
    EXPECT_EQ(now->SemTables().Count(), 2);
    // The layer's own link and the provider's lookup must lead to one sector object; two copies
    // would soon disagree about bounds and contents.
    EXPECT_EQ(now->GetRootSector(), Sectors(second).FindObject(layer_->RootSectorID()));
    EXPECT_EQ(now->GetRootSector(), theirRoot.Get());
    EXPECT_TRUE(now->GetRootSector()->Bounds.IsEqual({-40, -40, 40, 40}));
    const ComPtr<TMapObject> seen = second.MapObjects().GetObject(far);
    ASSERT_EQ(seen->Shapes().GetCount(), 1);
    ASSERT_GT(now->Styles().Count(), 0);
    // Compares addresses, not identifiers: an object that arrives after the growth has to use the
    // style object the layer already holds.
    EXPECT_EQ(seen->Shapes().GetShape(0)->Style(), now->Styles().GetStyle(0));

    // Deleted on the server: gone from the other workstation too.
    layer_->Delete();
    EXPECT_TRUE(Until(second, [&] { return theirLayers.FindLayer(theirs->ID()) == nullptr; }));
}

TEST_F(SectorChangesTest, SectorLockHeldElsewhereTimesOutWithNothingWritten) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    TGisDatabase second;
    OpenSecond(second);
    const std::string rootID = layer_->RootSectorID();
    // The lock belongs to the second session, so the commit of db_ can do no more than wait for
    // it.
    second.DbClient().GetStorageClient(sokSectors).Lock(rootID);

    int64_t now = 0;
    // Each reading moves the clock 100000 further, so the waiting time runs out after a few
    // readings and the test does not really wait.
    SetTransactionClock([&] { return now += 100000; });
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    const std::string id = Create(*t, {1, 1, 2, 2});
    try {
        t->Commit();
        FAIL() << "committed";
    } catch (const EInternal& error) {
        EXPECT_NE(std::string(error.what()).find("Истекло время блокировки сектора"), std::string::npos);
    }
    // A failed commit empties the transaction. To try again, the caller has to enter the changes
    // anew.
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
    EXPECT_FALSE(db_.MapObjects().ObjectExists(id));
    second.DbClient().GetStorageClient(sokSectors).UnLock(rootID);
}

TEST_F(SectorChangesTest, UndecodableSectorBlockAbortsTheCommit) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
    const std::string a = Create(*setup, {1, 1, 2, 2});
    setup->Commit();
    const std::vector<uint8_t> broken{0xF3, 0xFF, 0x1C, 0x01, 0x02, 0x00, 0x41};
    // Written straight to the server, past the transactions, so that the next commit has to read a
    // block it cannot decode.
    db_.DbClient().MapObjects.UpdateSectorData(layer_->RootSectorID(), broken);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", false);
    t->UpdateObject(a, Rect({3, 3, 4, 4}).get(), nullptr, nullptr, 0);
    EXPECT_ANY_THROW(t->Commit());
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
    // The stored block is byte for byte what it was: the commit stopped before writing and did not
    // replace the unreadable data with a sector holding the one new object.
    EXPECT_EQ(db_.DbClient().MapObjects.GetSectorData(layer_->RootSectorID()), broken);
    // The locks are gone: another commit may lock the object again.
    t->TouchObject(a);
    t->Rollback();
}

// ---- undo ---------------------------------------------------------------------

class TCaption final : public TUndoAction {
public:
    // Begins with the bare word. The undo manager puts the description of the latest block behind
    // it, \"Отменить A\", and returns to the bare word when the list is empty.
    std::string Text = "Отменить";
    std::string Caption() const override { return Text; }
    void SetCaption(const std::string& caption) override { Text = caption; }
};

TEST_F(UndoServerTest, CaptionsFollowTheBlocks) {
    Open(db_);
    TUndoManager& undo = db_.UndoManager();
    TCaption action;
    undo.SetUndoAction(&action);
    // Groups without items are enough here: undoing one changes no object and just removes the
    // block, which is what moves the caption.
    undo.AddUndo("A", std::make_unique<TUndoMapObjectGroup>(db_.NameSpace()));
    EXPECT_EQ(action.Text, "Отменить A");
    undo.AddUndo("B", std::make_unique<TUndoMapObjectGroup>(db_.NameSpace()));
    EXPECT_EQ(action.Text, "Отменить B");
    EXPECT_EQ(undo.GetCount(), 2);
    undo.Undo();
    EXPECT_EQ(action.Text, "Отменить A");
    undo.Undo();
    EXPECT_EQ(action.Text, "Отменить");
    EXPECT_EQ(undo.GetCount(), 0);
    // The manager holds a pointer to the local action and lives longer than it, so the action is
    // detached before the test ends.
    undo.SetUndoAction(nullptr);
}

TEST_F(UndoServerTest, BlockBytesAsStored) {
    Open(db_);
    TUndoManager& undo = db_.UndoManager();
    ASSERT_TRUE(undo.UndoFileOpen());
    EXPECT_NE(undo.FileName().find("/KVU"), std::string::npos);
    auto group = std::make_unique<TUndoMapObjectGroup>(db_.NameSpace());
    // Kind 0 with neither shapes nor rows, which keeps the item short enough to be written out by
    // hand below.
    group->Add(std::make_unique<TUndoMapObject>(db_.NameSpace(), 0, "000100000001", "000100000002", nullptr,
                                                nullptr));
    undo.AddUndo("", std::move(group));
    undo.AddUndo("Ы", std::make_unique<TUndoMapObjectGroup>(db_.NameSpace()));

    // By hand: the group class name, count 1, the item's class name and data.
    std::vector<uint8_t> item;
    // A string is one byte of length followed by its characters.
    const auto str = [&](std::string_view s) {
        item.push_back(uint8_t(s.size()));
        item.insert(item.end(), s.begin(), s.end());
    };
    // An identifier is stored as such a string but always fills twelve characters, padded with
    // zeros. Those used here are twelve long, so each takes 13 bytes and no padding.
    const auto id = [&](std::string_view s) {
        str(s);
        item.insert(item.end(), 12 - s.size(), 0);
    };
    str("TUndoMapObjectGroup");
    for (const uint8_t b : {1, 0, 0, 0}) item.push_back(b);
    str("TUndoMapObject");
    item.push_back(0);
    id("000100000001");
    id("000100000002");
    item.push_back(0);
    // The sum is 20 for the group's name, 4 for the count, 15 for the item's name, 1 for the kind,
    // 13 for each of the two identifiers and 1 for the closing zero: 67. The block's size field is
    // then 71.
    const auto d = uint32_t(item.size());
    std::vector<uint8_t> expected;
    // Numbers are stored in four bytes, the lowest first.
    const auto i32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) expected.push_back(uint8_t(v >> (8 * i)));
    };
    i32(4 + d); // S = 4 + D: an empty description
    i32(0);
    expected.insert(expected.end(), item.begin(), item.end());
    // The size is repeated behind the block, so the last block can be found from the end of the
    // file by reading backwards.
    i32(4 + d);
    // The second block: "Ы" is one windows-1251 byte.
    const uint32_t d2 = 1 + 19 + 4;
    i32(4 + 1 + d2);
    i32(1);
    expected.push_back(0xDB);
    expected.push_back(19);
    const std::string_view groupName = "TUndoMapObjectGroup";
    expected.insert(expected.end(), groupName.begin(), groupName.end());
    i32(0);
    i32(4 + 1 + d2);

    // The manager still has the file open, so it must be opened here without denying others
    // access.
    TFileStream file(undo.FileName(), fmOpenRead | fmShareDenyNone);
    std::vector<uint8_t> stored(static_cast<size_t>(file.Size()));
    file.ReadBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(undo.GetLastCaption(), "Ы");
}

// Its class name is not registered. The block can be written, but the object cannot be built again
// when it is read back, so the empty Undo is not what the test reaches.
class TUnknownUndo final : public TUndoObject {
public:
    using TUndoObject::TUndoObject;
    std::string UndoClassName() const override { return "TNoSuchUndo"; }
    void Undo(TNameSpace&) override {}
};

TEST_F(UndoServerTest, UnknownClassKeepsItsBlock) {
    Open(db_);
    TUndoManager& undo = db_.UndoManager();
    undo.AddUndo("X", std::make_unique<TUnknownUndo>(db_.NameSpace()));
    try {
        undo.Undo();
        FAIL() << "undone";
    } catch (const EInternal& error) {
        EXPECT_NE(std::string(error.what()).find("Не зарегестрирован тип TNoSuchUndo"), std::string::npos);
    }
    // The failed undo leaves the list as it was, and recording is switched on again: later actions
    // still get their undo steps.
    EXPECT_EQ(undo.GetCount(), 1);
    EXPECT_EQ(undo.GetLastCaption(), "X");
    EXPECT_TRUE(undo.Recording());
}

TEST_F(UndoServerTest, CreationAndUpdateRestoredByOneCommit) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
    const std::string a = Create(*setup, {10, 10, 20, 20});
    setup->Commit();
    // The false given to StartTransaction keeps the setup out of the undo list, so the one block
    // counted below belongs to the edit.
    EXPECT_EQ(db_.UndoManager().GetCount(), 0);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", true);
    const std::string b = Create(*t, {30, 30, 40, 40});
    t->UpdateObject(a, Rect({50, 50, 60, 60}).get(), nullptr, nullptr, 0);
    t->Commit();
    ASSERT_EQ(db_.UndoManager().GetCount(), 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Правка");

    std::vector<TNote> local;
    auto listener = Listen(db_, local);
    db_.UndoManager().Undo();
    listener.reset();
    EXPECT_EQ(db_.UndoManager().GetCount(), 0);
    // The step holds a creation and an update, but a single opening note is heard: both are taken
    // back in one commit, so other sessions do not see a state between the two.
    EXPECT_EQ(std::count(local.begin(), local.end(), TNote{3, "", 0}), 1);
    EXPECT_FALSE(db_.MapObjects().ObjectExists(b));
    EXPECT_TRUE(db_.MapObjects().GetObject(a)->Bounds.IsEqual({10, 10, 20, 20}));
}

TEST_F(UndoServerTest, DeletionOfAnObjectWhoseLayerIsGoneDoesNothing) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    auto group = std::make_unique<TUndoMapObjectGroup>(db_.NameSpace());
    // Neither the layer nor the object of this block exists. The undo has nowhere to put the
    // object, so it creates nothing, raises nothing and still removes the block.
    group->Add(std::make_unique<TUndoMapObject>(db_.NameSpace(), 2, "0001FFFFFFFF", "0001FFFFFFFE",
                                                Rect({1, 1, 2, 2}).get(), nullptr));
    db_.UndoManager().AddUndo("Удаление", std::move(group));
    db_.UndoManager().Undo();
    EXPECT_EQ(db_.UndoManager().GetCount(), 0);
    EXPECT_FALSE(db_.MapObjects().ObjectExists("0001FFFFFFFE"));
}

// ---- undo over another user's later change ----------------------------------------

class UndoOverOthersTest : public TransactionServerBase {
protected:
    // The layer with its attribute tables; the other user's session open,
    // he an administrator as this user, so that he may change the layer.
    void SetUp() override {
        // The order matters: the layer and its tables have to exist before the other session opens
        // and reads them, and each user is created through db_ before a session uses the name.
        Open(db_);
        MakeLayer({0, 0, 100, 100});
        MakeAttributeTables();
        MakeTestUser(db_.DbClient(), "Петров", {kAdministratorsGroup});
        Open(other_, "Петров");
        MakeTestUser(db_.DbClient(), kReader, {kAdministratorsGroup});
    }
    // The user of the sessions that read what the server stores.
    static constexpr const char* kReader = "Сидоров";
    static constexpr const char* kAdministratorsGroup = "000000000004";
    // A committed object without undo.
    std::string NewObject(const Geomet::TDRect& r = {1, 1, 2, 2}) {
        // Uses a transaction of its own, so it can be called while a step's transaction is open.
        // The new object is then not part of that step, and the undo list does not grow.
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        const std::string id = Create(*t, r);
        t->Commit();
        return id;
    }
    // One rectangle of the layer's style in the other user's session.
    std::unique_ptr<TShapeList> OtherRect(const Geomet::TDRect& r) {
        TStoredObjectProvider& styles = other_.GetProvider(sokStyles);
        auto shapes = std::make_unique<TShapeList>(&styles);
        auto shape = std::make_unique<TShape>(&styles);
        shape->Contour().AddRect(r, true);
        // The style is looked up in the other session by identifier. style_ itself is an object of
        // db_ and must not get into another session's shapes.
        shape->SetStyle(static_cast<TStyle*>(styles.GetObject(style_->ID())));
        shapes->Add(std::move(shape));
        return shapes;
    }
    // KOD of the one-row table set to value, in the session's own tables.
    std::unique_ptr<TSemDataChangeRequestList> Kod(TGisDatabase& db, int value) {
        // A change request points to a table object, so the table is found through the layer of
        // the session that will commit it. One function thus serves both users.
        auto& own = static_cast<TLayer&>(*db.GetProvider(sokLayers).GetObject(layer_->ID()));
        auto kod = std::make_unique<TSemDataChangeRequestList>();
        kod->AddUpdate(own.SemTables().FindByID(props_->ID()), "", {"KOD"}, {Variant(value)}, {Type("Integer")});
        return kod;
    }
    // The other user's change, committed without undo.
    void OtherChanges(const std::function<void(IDataTransaction&)>& change) {
        const ComPtr<IDataTransaction> t = other_.StartTransaction(nullptr, "Чужая правка", false);
        change(*t);
        t->Commit();
    }
    // The object as the server stores it, read by a new session that has
    // nothing cached: whether it exists, its shapes, rows and links.
    std::tuple<bool, uint64_t, uint64_t, uint64_t> Stored(const std::string& id) {
        // A new session at each call, under a third user's name: the caches of the two sessions
        // being tested could hide what is really stored.
        TGisDatabase db;
        Open(db, kReader);
        // Asked first, since the parts of a missing object cannot be read. Absence gives zeros, so
        // two results for a deleted object compare as equal.
        if (!db.DbClient().MapObjects.IsObjectInfoExists(id)) return {false, 0, 0, 0};
        TObjectSemData rows;
        db.SemDataClient().LoadStoredObjectSemData(id, rows);
        TStringList links;
        db.TopoLinks().GetLinks(id, links);
        // Shapes, rows and links are reduced to one number each, which lets the whole state be
        // compared as a tuple before and after an undo.
        return {true, ShapesFingerprint(db.MapObjects().GetObject(id)->Shapes()), RowsFingerprint(rows),
                LinksFingerprint(links)};
    }
    Geomet::TDRect StoredBounds(const std::string& id) {
        TGisDatabase db;
        Open(db, kReader);
        return db.MapObjects().GetObject(id)->Bounds;
    }
    Variant StoredKod(const std::string& id) {
        TObjectSemData rows;
        other_.SemDataClient().LoadStoredObjectSemData(id, rows);
        // TableName holds the table's identifier in this data, not \"SVOISTVA\", so it is compared
        // with ID(). The first value of the first record is taken as KOD.
        for (const TObjectSemTableData& table : rows.Tables)
            if (table.TableName == props_->ID()) return table.Records.at(0).Values.at(0);
        ADD_FAILURE() << "no rows of the table";
        return {};
    }

    TGisDatabase other_;
};

// This user's step "Шаг", another user's change after it (on his own
// session, unheard of here: no notification is processed), and the undo of
// the step: refused with the object and the reason, the other's change kept
// and the step dropped; or, where the undo overwrites nothing of his, done.
TEST_F(UndoOverOthersTest, AnUndoNeverOverwritesALaterChangeOfAnotherUser) {
    using TStep = std::function<std::string(IDataTransaction&)>;
    using TChange = std::function<void(const std::string&)>;
    // One round of the test: Step fills a transaction and returns the object concerned, Other is
    // what the second user does to it after the commit, and then the undo is either refused with
    // Refusal or followed by After.
    struct TCase {
        const char* Name;
        TStep Step;
        TChange Other;
        const char* Refusal; // nil: the undo goes through
        TChange After;       // checks after an undo that went through
    };
    // The object is made and committed separately, so undoing the step takes back the move and not
    // the creation.
    const TStep moved = [&](IDataTransaction& t) {
        const std::string a = NewObject();
        t.UpdateObject(a, Rect({20, 20, 30, 30}).get(), nullptr, nullptr, 0);
        return a;
    };
    // Here the creation itself is the step, so its undo would delete the object, together with
    // whatever another user has since put into it.
    const TStep created = [&](IDataTransaction& t) { return Create(t, {5, 5, 6, 6}); };
    const TStep rowsSet = [&](IDataTransaction& t) {
        const std::string a = NewObject();
        t.UpdateObject(a, nullptr, Kod(db_, 7).get(), nullptr, 0);
        return a;
    };
    const TStep linked = [&](IDataTransaction& t) {
        const std::string a = NewObject(), b = NewObject({3, 3, 4, 4});
        TStringList toB;
        toB.Add(b);
        t.UpdateObject(a, nullptr, nullptr, &toB, 0);
        return a;
    };
    const TStep deleted = [&](IDataTransaction& t) {
        const std::string a = NewObject();
        t.DeleteObject(a);
        return a;
    };
    const TChange otherMoves = [&](const std::string& a) {
        OtherChanges([&](IDataTransaction& t) { t.UpdateObject(a, OtherRect({40, 40, 50, 50}).get(), nullptr, nullptr, 0); });
    };
    const TChange otherSetsRows = [&](const std::string& a) {
        const auto kod = Kod(other_, 9);
        OtherChanges([&](IDataTransaction& t) { t.UpdateObject(a, nullptr, kod.get(), nullptr, 0); });
    };
    const TChange otherDeletes = [&](const std::string& a) {
        OtherChanges([&](IDataTransaction& t) { t.DeleteObject(a); });
    };
    const TChange otherLinks = [&](const std::string& a) { other_.TopoLinks().AddLink(a, NewObject({7, 7, 8, 8})); };
    const TChange nobody = [](const std::string&) {};
    // The undo is refused when the other user touched the part it would write back: shapes against
    // shapes, rows against rows, links against links. A creation is refused for shapes and rows
    // alike, because its undo removes the whole object. Shapes against rows do not meet, so that
    // undo goes through.
    const std::vector<TCase> cases = {
        {"shapes, then the other's shapes", moved, otherMoves, "изменён другим пользователем", {}},
        {"shapes, then the other's deletion", moved, otherDeletes, "удалён другим пользователем", {}},
        {"a creation, then the other's shapes", created, otherMoves, "изменён другим пользователем", {}},
        {"a creation, then the other's rows", created, otherSetsRows, "изменён другим пользователем", {}},
        {"rows, then the other's rows", rowsSet, otherSetsRows, "изменён другим пользователем", {}},
        {"links, then the other's links", linked, otherLinks, "изменён другим пользователем", {}},
        {"shapes, then the other's rows", moved, otherSetsRows, nullptr,
         [&](const std::string& a) {
             // Both halves count: the shapes are back at 1 to 2, and the other user's KOD of 9 is
             // still there, so the undo wrote nothing but the shapes.
             EXPECT_TRUE(StoredBounds(a).IsEqual({1, 1, 2, 2}));
             EXPECT_EQ(StoredKod(a), Variant(9));
         }},
        {"shapes alone", moved, nobody, nullptr,
         [&](const std::string& a) { EXPECT_TRUE(StoredBounds(a).IsEqual({1, 1, 2, 2})); }},
        {"rows alone", rowsSet, nobody, nullptr, [&](const std::string& a) { EXPECT_TRUE(StoredKod(a).IsNull()); }},
        {"a creation alone", created, nobody, nullptr,
         [&](const std::string& a) { EXPECT_FALSE(std::get<0>(Stored(a))); }},
        {"a deletion alone", deleted, nobody, nullptr,
         [&](const std::string& a) { EXPECT_TRUE(StoredBounds(a).IsEqual({1, 1, 2, 2})); }},
    };
    TUndoManager& undo = db_.UndoManager();
    // An older step stays reachable behind every refusal.
    const std::string older = NewObject({60, 60, 70, 70});
    {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Раньше", true);
        t->UpdateObject(older, Rect({61, 61, 71, 71}).get(), nullptr, nullptr, 0);
        t->Commit();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Шаг", true);
        const std::string a = c.Step(*t);
        t->Commit();
        // The older step and the one just committed. The count also shows that the objects made by
        // NewObject left no steps.
        ASSERT_EQ(undo.GetCount(), 2);
        c.Other(a);
        // Taken after the other user's change, so the later comparison proves that this change
        // survived and not merely that the object still exists.
        const auto before = Stored(a);
        if (c.Refusal) {
            try {
                undo.Undo();
                ADD_FAILURE() << "the undo went through";
            } catch (const EUndoConflict& refusal) {
                const std::string text = refusal.what();
                EXPECT_NE(text.find("Откатка «Шаг» не выполнена: объект " + a + " слоя «Слой» " + c.Refusal),
                          std::string::npos)
                    << text;
            }
            EXPECT_EQ(Stored(a), before) << "the other's change was touched";
            // Asked in the other user's session: a lock left behind by the refused undo would keep
            // him from editing the object.
            EXPECT_EQ(other_.MapObjects().GetObjectLockInfo(a), 0) << "the refused undo left its lock";
        } else {
            undo.Undo();
            c.After(a);
        }
        // True for both outcomes. A refused step is dropped as well, for otherwise it would block
        // the way to the older steps behind it.
        EXPECT_EQ(undo.GetCount(), 1);
        EXPECT_EQ(undo.GetLastCaption(), "Раньше");
    }
    // The oldest step still works after all the refusals and undoes the move from 60 to 61.
    undo.Undo();
    EXPECT_TRUE(StoredBounds(older).IsEqual({60, 60, 70, 70}));
}

// The other user's change heard here: the refusal names him as the server
// names his session. What this session keeps of such changes is bounded.
TEST_F(UndoOverOthersTest, ARefusalNamesTheUserWhoseChangeWasHeard) {
    const std::string a = NewObject();
    {
        const ComPtr<IDataTransaction> step = db_.StartTransaction(nullptr, "Шаг", true);
        step->UpdateObject(a, Rect({20, 20, 30, 30}).get(), nullptr, nullptr, 0);
        step->Commit();
    }
    OtherChanges([&](IDataTransaction& t) { t.UpdateObject(a, OtherRect({40, 40, 50, 50}).get(), nullptr, nullptr, 0); });
    // The notification has to be handled by db_ before the undo. Without it the undo would still
    // be refused, but the message could speak just of another user.
    ASSERT_TRUE(Until(db_, [&] { return db_.OtherSessions().LastChangerOf(a) == "Петров"; }));
    EXPECT_EQ(MessageOf<EUndoConflict>([&] { db_.UndoManager().Undo(); }),
              "Откатка «Шаг» не выполнена: объект " + a + " слоя «Слой» изменён пользователем «Петров» после "
              "этого действия. Изменения другого пользователя сохранены, это действие из списка откатки убрано.");

    // Notifications as the server stamps them with the other session's number:
    // the oldest beyond the bound are forgotten.
    const auto changedByOther = [&](const std::string& id) {
        // Builds the message by hand: the sender's connection number, the channel, then an array
        // of kind, object, layer and a zero. Passing it to ReceiveMessage spares thousands of real
        // commits.
        TStrMarshal packet(MarshalAnsiStrings);
        packet.WriteInteger(other_.DbClient().ConnectionID);
        packet.WriteInteger(db_.DbClient().MapObjectsSubject);
        packet.WriteVariant(Variant::CreateVariantArray(
            std::vector<Variant>{Variant(int32_t{1}), Variant(id), Variant(layer_->ID()), Variant(int32_t{0})}));
        db_.DbClient().ReceiveMessage(1, packet.GetBytes());
    };
    std::vector<std::string> ids;
    // The loop includes the bound, so it makes one identifier more than is kept. Each is twelve
    // characters long: X and eleven digits, such as X00000000000.
    for (size_t i = 0; i <= kOtherChangesKept; ++i) ids.push_back(Format("X%011d", {static_cast<int32_t>(i)}));
    for (const std::string& id : ids) changedByOther(id);
    // With one change too many the first of the series falls out, while the second becomes the
    // oldest that is still known.
    EXPECT_EQ(db_.OtherSessions().LastChangerOf(ids.front()), "");
    EXPECT_EQ(db_.OtherSessions().LastChangerOf(ids[1]), "Петров");
    EXPECT_EQ(db_.OtherSessions().LastChangerOf(ids.back()), "Петров");
    // Heard again, an object is the most recent once more.
    changedByOther(ids[1]);
    changedByOther("Y00000000000");
    // ids[1] was the oldest until it was heard again. When the Y entry then needed room, ids[2]
    // had become the oldest and was dropped in its place.
    EXPECT_EQ(db_.OtherSessions().LastChangerOf(ids[1]), "Петров");
    EXPECT_EQ(db_.OtherSessions().LastChangerOf(ids[2]), "");
    // A session that holds no name lock is nobody the server names.
    EXPECT_EQ(db_.OtherSessions().UserOf(other_.DbClient().ConnectionID + 1000), "");
}

// ---- links ----------------------------------------------------------------------

TEST_F(DataTransactionsServerTest, LinksFollowTheCommits) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    const std::string a = Create(*t, {1, 1, 2, 2});
    TStringList toA;
    toA.Add(a);
    // The link points to an object of the same transaction that is not stored yet; one commit
    // brings both objects and the link.
    const std::string b = Create(*t, {3, 3, 4, 4}, &toA);
    const std::string c = Create(*t, {5, 5, 6, 6});
    t->Commit();
    TTopoLinks& links = db_.TopoLinks();
    TStringList found;
    links.GetLinks(b, found);
    ASSERT_EQ(found.Count(), 1);
    EXPECT_EQ(found.Get(0), a);

    links.RemoveLink(b, c); // not linked: nothing changes
    // Cleared before each reading, so that the count below speaks of this reading alone.
    found.Clear();
    links.GetLinks(b, found);
    EXPECT_EQ(found.Count(), 1);

    // A null list means no links at all: what the object had is removed.
    links.SetLinks(b, nullptr);
    found.Clear();
    links.GetLinks(b, found);
    EXPECT_EQ(found.Count(), 0);

    // Deleting drops the object's links and those added to it in the same commit.
    links.AddLink(a, c);
    const ComPtr<IDataTransaction> d = db_.StartTransaction(nullptr, "Удаление", false);
    TStringList toC;
    toC.Add(c);
    // The link from b to c is requested before c is deleted in the same transaction. After the
    // commit it must not exist, just as the older link from a to c must be gone.
    d->AddObjectLinks(b, &toC);
    d->DeleteObject(c);
    d->Commit();
    found.Clear();
    links.GetLinks(a, found);
    EXPECT_EQ(found.Count(), 0);
    found.Clear();
    links.GetLinks(b, found);
    EXPECT_EQ(found.Count(), 0);
}

} // namespace
} // namespace korvo::test

namespace korvo::test {
namespace {

TEST_F(DataTransactionsServerTest, FailureUnderTheServerTransactionRollsBack) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    std::string id;
    // Not an identifier: the object information fails after the sector was written.
    t->CreateObject(layer_, "not-an-id", Rect({1, 1, 2, 2}).get(), nullptr, nullptr, id);
    EXPECT_ANY_THROW(t->Commit());
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
    // Nothing of it stays in memory: the written sector is read again when next needed.
    EXPECT_EQ(Sectors(db_).Cache().Find("not-an-id"), nullptr);
    EXPECT_FALSE(Root()->IsLoaded());
    // "SpatialTransaction" was released.
    EXPECT_TRUE(db_.DbClient().TryLock(kSpatialTransactionLock));
    // The successful TryLock took the lock for this session, so it is given back.
    db_.DbClient().Unlock(kSpatialTransactionLock);
}

} // namespace
} // namespace korvo::test

// ---- attribute rows -----------------------------------------------------------

namespace korvo::test {
namespace {

// The rows of a layer's one-row table, counted by the database itself.
int32_t CountRows(TGisDatabase& db, const std::string& table) {
    // Asks the database to count, which leaves out what the session holds in memory.
    return db.SemDataClient().ExecSql({"SELECT count(*) FROM " + table, {}, {}}).Rows.at(0).at(0).AsInteger();
}

// A delete whose "SpatialTransaction" lock times out writes neither the
// geometry nor the attribute rows: the objects keep their rows.
TEST_F(DataTransactionsServerTest, ALockTimeOutLeavesObjectsAndRowsTogether) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    MakeAttributeTables();
    std::vector<std::string> ids;
    {
        const ComPtr<IDataTransaction> setup = db_.StartTransaction(nullptr, "Создание", false);
        for (int i = 0; i < 50; ++i) ids.push_back(Create(*setup, {double(i), 1, i + 0.5, 2}));
        setup->Commit();
    }
    // No rows were given at the creation: each new object receives one row in a table with one row
    // per object, so 50 objects make 50 rows.
    ASSERT_EQ(CountRows(db_, "SVOISTVA"), 50);
    TGisDatabase second;
    OpenSecond(second);
    // Taken after the setup, which needs the same lock for its own commit, and held until the
    // delete has failed.
    ASSERT_TRUE(second.DbClient().TryLock(kSpatialTransactionLock));

    int64_t now = 0;
    SetTransactionClock([&] { return now += 100000; });
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    for (const std::string& id : ids) t->DeleteObject(id);
    try {
        t->Commit();
        FAIL() << "committed";
    } catch (const EInternal& error) {
        EXPECT_NE(std::string(error.what()).find("SpatialTransaction"), std::string::npos);
    }
    // Normal time again before the checks, which talk to the server as well.
    SetTransactionClock({});
    second.DbClient().Unlock(kSpatialTransactionLock);
    // Both counts are needed. Rows deleted without their objects, or objects without their rows,
    // would change one of the two.
    EXPECT_EQ(db_.DbClient().MapObjects.GetLayerObjectIDs(layer_->ID()).size(), 50u);
    EXPECT_EQ(CountRows(db_, "SVOISTVA"), 50);
}

// The server killed while a commit of objects with rows goes: after the
// restart the objects and their rows agree.
TEST_F(DataTransactionsServerTest, AServerKilledInTheCommitLeavesObjectsAndRowsTogether) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    MakeAttributeTables();
    const std::string layerID = layer_->ID();
    // The lost server raises in the commit (the desktop program's mode).
    LogServerErrorsOnly = false;
    const ComPtr<IKorvoServerDb> real = db_.DbClient().Db;
    const ComPtr<TForwardingServerDb> killing(new TForwardingServerDb(real));
    // The forwarding object passes calls on to the real connection and runs this hook at the
    // commit, so the server dies at the moment when the geometry and rows have been sent but must
    // not be half stored.
    killing->OnCommit = [&] { server_.Kill(); };
    db_.DbClient().Db = ComPtr<IKorvoServerDb>(killing.Get());
    {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Импорт", false);
        for (int i = 0; i < 20; ++i) {
            TSemDataChangeRequestList rows;
            rows.AddInsert(props_, "", {"KOD"}, {Variant(i)}, {Type("Integer")});
            CreateWith(*t, {double(i), 1, i + 0.5, 2}, &rows);
        }
        EXPECT_ANY_THROW(t->Commit());
    }
    // The real connection is put back and the process-wide error mode restored, so that the end of
    // db_ and the tests after this one run as usual.
    db_.DbClient().Db = real;
    LogServerErrorsOnly = true;

    server_.Start();
    // A new session is needed: db_ lost its server and its memory still reflects the broken
    // commit.
    TGisDatabase again;
    Open(again);
    EXPECT_EQ(again.DbClient().MapObjects.GetLayerObjectIDs(layerID).size(), size_t(CountRows(again, "SVOISTVA")));
    // Equal counts alone would also hold if everything had been stored. Zero shows that the
    // interrupted commit left nothing.
    EXPECT_EQ(CountRows(again, "SVOISTVA"), 0);
}

TEST_F(DataTransactionsServerTest, NewObjectGetsAnEmptyRowInEachOneToOneTableOnly) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    MakeAttributeTables();
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    const std::string a = Create(*t, {1, 1, 2, 2});
    TSemDataChangeRequestList own;
    own.AddInsert(props_, "", {"KOD", "NAME"}, {Variant(5), Variant("Пять")},
                  {Type("Integer"), Type("String")});
    const std::string b = CreateWith(*t, {3, 3, 4, 4}, &own);
    TSemDataChangeRequestList note;
    note.AddInsert(notes_, "", {"VES"}, {Variant(1.5)}, {Type("Float")});
    const std::string c = CreateWith(*t, {5, 5, 6, 6}, &note);
    t->Commit();

    const TVariantTable props = Rows("SVOISTVA", {"ID", "KOD", "NAME"});
    // Three objects, three rows: a gets an empty one, b keeps the row it brought without a second,
    // and c gets an empty one although it brought a row for the other table.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0][0].AsString(), a);
    EXPECT_TRUE(props[0][1].IsNull());
    EXPECT_EQ(props[1][0].AsString(), b);
    EXPECT_EQ(props[1][1].AsInteger(), 5);
    EXPECT_EQ(props[1][2].AsString(), "Пять");
    EXPECT_EQ(props[2][0].AsString(), c);
    const TVariantTable notes = Rows("ZAMETKI", {"ID", "SIMID", "VES"});
    // The table of several rows gets no automatic row, so the one found is the note given with c.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][0].AsString(), c);
    // A new row of a table of several rows gets its identifier from the server.
    EXPECT_EQ(notes[0][1].AsString().size(), 12u);
    EXPECT_DOUBLE_EQ(notes[0][2].AsDouble(), 1.5);
}

TEST_F(DataTransactionsServerTest, RowsChangeWithUpdatesAndGoWithTheObject) {
    const std::string a = OpenWithAttributesAndOneObject();

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", false);
    TSemDataChangeRequestList kod;
    // The row identifier is empty because this table has one row per object, which the object's
    // identifier finds. Rows of the notes table are named by their own, such as \"n1\".
    kod.AddUpdate(props_, "", {"KOD"}, {Variant(7)}, {Type("Integer")});
    t->UpdateObject(a, nullptr, &kod, nullptr, 0);
    TSemDataChangeRequestList note;
    // A foreign value is given for ID on purpose. The stored row belongs to a all the same, as the
    // check after the commit shows: the owner comes from the object being updated.
    note.AddInsert(notes_, "n1", {"VES", "ID"}, {Variant(2.5), Variant("чужой")},
                   {Type("Float"), Type("String")});
    t->UpdateObject(a, nullptr, &note, nullptr, 0);
    // Updating twice gives one request whose attribute changes accumulate.
    ASSERT_EQ(t->GetTransaction()->Requests().size(), 1u);
    ASSERT_EQ(t->GetTransaction()->Requests()[0]->SemChanges->Count(), 2);
    t->Commit();
    EXPECT_EQ(Rows("SVOISTVA", {"ID", "KOD"}), (TVariantTable{{Variant(a), Variant(7)}}));
    EXPECT_EQ(Rows("ZAMETKI", {"ID", "SIMID", "VES"}),
              (TVariantTable{{Variant(a), Variant("n1"), Variant(2.5)}}));

    TSemDataChangeRequestList removal;
    removal.AddDelete(notes_, "n1");
    // The same transaction is filled again after its commit, which emptied it.
    t->UpdateObject(a, nullptr, &removal, nullptr, 0);
    t->Commit();
    EXPECT_TRUE(Rows("ZAMETKI", {"ID"}).empty());

    const ComPtr<IDataTransaction> more = db_.StartTransaction(nullptr, "Правка", false);
    // The list still holds the insertion of n1, so this update inserts n1 and n2. Since n1 was
    // deleted before, two rows result.
    note.AddInsert(notes_, "n2", {"VES"}, {Variant(3.0)}, {Type("Float")});
    more->UpdateObject(a, nullptr, &note, nullptr, 0);
    more->Commit();
    EXPECT_EQ(Rows("ZAMETKI", {"ID"}).size(), 2u);
    // Deleting the object removes its rows in every table of the layer.
    more->DeleteObject(a);
    more->Commit();
    EXPECT_TRUE(Rows("SVOISTVA", {"ID"}).empty());
    EXPECT_TRUE(Rows("ZAMETKI", {"ID"}).empty());
}

TEST_F(DataTransactionsServerTest, RowsOfTheSameShapeShareOneTableChange) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    MakeAttributeTables();
    TSemDataChangeRequestList r;
    r.AddInsert(props_, "", {"KOD"}, {Variant(1)}, {Type("Integer")});
    // Written in lower case on purpose: field names are compared without regard to case, so this
    // row joins the one before it. The next row has another field and starts a table change of its
    // own.
    r.AddInsert(props_, "", {"kod"}, {Variant(2)}, {Type("Integer")});
    r.AddInsert(props_, "", {"NAME"}, {Variant("x")}, {Type("String")});
    // SIMID and Id from the caller are dropped. The object's identifier \"o\" and the generated
    // \"g1\" are put in front, and VES alone is taken over.
    r.AddInsert(notes_, "", {"SIMID", "VES", "Id"}, {Variant("s"), Variant(1.5), Variant("i")},
                {Type("String"), Type("Float"), Type("String")});
    r.AddUpdate(props_, "", {"KOD"}, {Variant(3)}, {Type("Integer")});
    r.AddDelete(notes_, "n2");
    TDbTableChangeArray changes;
    // The generator is passed in, so the test needs no server-made identifier and can expect a
    // fixed one.
    AddSemDataTableChanges(changes, "o", r, [] { return std::string("g1"); });

    const auto change = [](uint8_t kind, const TSemTable* table, TStringDynArray names, int32_t keys,
                           TVariantTable rows) {
        TDbTableChange c;
        c.Kind = kind;
        c.SemTableID = table->ID();
        c.TableName = table->TableName;
        c.FieldNames = std::move(names);
        // Says how many leading fields find the row: none for an insertion, ID alone for the
        // one-row table, ID and SIMID for a row of the notes.
        c.KeyCount = keys;
        c.Rows = std::move(rows);
        return c;
    };
    const Variant o("o");
    // Six requests become five changes, because the first two insertions share one. The order is
    // that of the requests.
    const TDbTableChangeArray expected{
        change(DbTableChangeInsert, props_, {"ID", "KOD"}, 0, {{o, Variant(1)}, {o, Variant(2)}}),
        change(DbTableChangeInsert, props_, {"ID", "NAME"}, 0, {{o, Variant("x")}}),
        change(DbTableChangeInsert, notes_, {"ID", "SIMID", "VES"}, 0, {{o, Variant("g1"), Variant(1.5)}}),
        change(DbTableChangeUpdate, props_, {"ID", "KOD"}, 1, {{o, Variant(3)}}),
        change(DbTableChangeDelete, notes_, {"ID", "SIMID"}, 2, {{o, Variant("n2")}}),
    };
    EXPECT_EQ(changes, expected);

    // Copies share nothing with their source list.
    const TSemDataChangeRequestList copy(r);
    ASSERT_EQ(copy.Count(), r.Count());
    // Different addresses with equal contents: the items were copied too, so changing the source
    // afterwards does not reach a list already handed to a transaction.
    EXPECT_NE(copy.GetItem(0), r.GetItem(0));
    EXPECT_EQ(copy.GetItem(3)->FieldNames, r.GetItem(3)->FieldNames);
    // One field name without a value is refused when it is added, before it could reach a commit.
    EXPECT_THROW(r.AddUpdate(props_, "", {"KOD"}, {}, {Type("Integer")}), EInvalidArgument);
}

// What the commit publishes to repaint.
struct TRepaints {
    std::vector<std::pair<std::string, Geomet::TDRect>> Items;
    // The callback keeps this, so the struct must stay where it is while the client is registered
    // and be taken off the list before it goes.
    TMapImageNotifyClient Client{[this](int32_t, int32_t, const Geomet::TDRect& rect,
                                        const std::string& layer) { Items.emplace_back(layer, rect); }};
};

// A label as wide as the bytes of its text for the object (no fonts needed).
class TMeasuredLabel final : public TTextPainter {
public:
    bool GetBounds(const ContoursAndComplex::TContour& contour, TSemAccess* semAccess,
                   Geomet::TDRect& rect) override {
        // With attribute access the placeholder is replaced by the row's value; without it the raw
        // text is measured. The name used below has 21 Cyrillic letters and two spaces, 44 bytes
        // in UTF-8, so a label starting at x 10 ends at 54.
        const std::string shown = semAccess ? semAccess->FormatText(Text) : Text;
        const Geomet::TDPoint start = contour.GetCommandPoint(0);
        rect = {start.X, start.Y, start.X + static_cast<double>(shown.size()), start.Y + 1};
        return true;
    }
};

TEST_F(DataTransactionsServerTest, LabelsOverAttributesRepaintAndMeasureWithTheRows) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    MakeAttributeTables();
    // Kept in memory only: a stored painter is read back as a plain label.
    TStyle* label = db_.CreateStyle(layer_->ID(), "Подпись", 0, {});
    const ComPtr<TTextPainter> text(new TMeasuredLabel);
    text->Text = "{Свойства.NAME}";
    label->Painters().Add(text.Get());
    // Makes a new list at each call, with the same line from (10, 10) to (20, 10). Any difference
    // between the two measurements therefore comes from the text.
    const auto labelShapes = [&] {
        auto shapes = std::make_unique<TShapeList>(&db_.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
        shape->Contour().MoveTo({10, 10});
        shape->Contour().LineTo({20, 10});
        shape->SetStyle(label);
        shapes->Add(std::move(shape));
        return shapes;
    };
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    TSemDataChangeRequestList name;
    name.AddInsert(props_, "", {"NAME"}, {Variant("Длинная подпись объекта")}, {Type("String")});
    std::string a;
    t->CreateObject(layer_, "", labelShapes().get(), &name, nullptr, a);
    const std::string plain = Create(*t, {50, 50, 60, 60});
    t->Commit();
    // A new object is measured without attribute rows: its label has no text yet.
    const Geomet::TDRect created = db_.MapObjects().GetObject(a)->Bounds;

    // The same shapes again: measured with the object's rows, the label is wider.
    t->UpdateObject(a, labelShapes().get(), nullptr, nullptr, 0);
    t->Commit();
    const Geomet::TDRect measured = db_.MapObjects().GetObject(a)->Bounds;
    EXPECT_GT(measured.X2 - measured.X1, created.X2 - created.X1);

    // Attribute changes repaint the objects whose painters show attribute data.
    TRepaints repaints;
    db_.DbClient().MapImageNotifyList.AddClient(&repaints.Client);
    TSemDataChangeRequestList kod;
    kod.AddUpdate(props_, "", {"KOD"}, {Variant(1)}, {Type("Integer")});
    t->UpdateObject(a, nullptr, &kod, nullptr, 0);
    // The same attribute change goes to an object with a plain outline, whose look does not depend
    // on rows. One repaint in total proves that it was left out.
    t->UpdateObject(plain, nullptr, &kod, nullptr, 0);
    t->Commit();
    db_.DbClient().MapImageNotifyList.RemoveClient(&repaints.Client);
    ASSERT_EQ(repaints.Items.size(), 1u);
    EXPECT_EQ(repaints.Items[0].first, layer_->ID());
    // The area to repaint is the one measured with the row's text. The smaller one from the
    // creation would leave part of the label undrawn.
    EXPECT_TRUE(repaints.Items[0].second.IsEqual(measured));
}

// Counts the hourglass calls.
class TWaitCursorServices final : public TUIServices {
public:
    // Depth is the number of calls still open and must return to 0; Shown counts the beginnings
    // and tells one long wait from several short ones.
    int Depth = 0;
    int Shown = 0;
    void BeginWaitCursor() override {
        ++Depth;
        ++Shown;
    }
    void EndWaitCursor() override { --Depth; }
};

TEST_F(DataTransactionsServerTest, FailedAttributeChangesStopTheCommitBeforeTheGeometry) {
    const std::string a = OpenWithAttributesAndOneObject();

    const auto services = std::make_shared<TWaitCursorServices>();
    // The services are shared by the whole process. The former ones are kept and put back before
    // the checks, so that a failing check cannot leave the counting ones in place.
    const auto previous = SetUIServices(services);
    std::vector<int> depthSeen;
    // Notes the depth at each notification of the commit, which shows from inside whether the
    // hourglass was up at that moment.
    TMapObjectsNotifyClient watcher([&](int32_t, const std::string&, bool, uint8_t, int32_t,
                                        const std::string&) { depthSeen.push_back(services->Depth); });
    db_.DbClient().MapObjectsNotifyList.AddClient(&watcher);

    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Правка", false);
    TSemDataChangeRequestList bad;
    // The table has no such field, so the database refuses the row. The new shapes are in the same
    // request and must not be stored either.
    bad.AddUpdate(props_, "", {"NET_TAKOGO_POLYA"}, {Variant(1)}, {Type("Integer")});
    t->UpdateObject(a, Rect({5, 5, 6, 6}).get(), &bad, nullptr, 0);
    EXPECT_ANY_THROW(t->Commit());
    db_.DbClient().MapObjectsNotifyList.RemoveClient(&watcher);
    SetUIServices(previous);

    // The hourglass showed for the whole commit and went with the failure.
    EXPECT_EQ(services->Shown, 1);
    EXPECT_EQ(services->Depth, 0);
    ASSERT_FALSE(depthSeen.empty());
    // Each notification must have found exactly one open hourglass: 0 would be a gap, 2 a nested
    // one.
    EXPECT_EQ(std::count(depthSeen.begin(), depthSeen.end(), 1), static_cast<long>(depthSeen.size()));
    // Nothing of the geometry was written, and the transaction is empty and unlocked.
    EXPECT_TRUE(t->GetTransaction()->Requests().empty());
    EXPECT_TRUE(t->GetTransaction()->LockedIDs().empty());
    EXPECT_TRUE(db_.MapObjects().GetObject(a)->Bounds.IsEqual({1, 1, 2, 2}));
    const TVariantTable rows = Rows("SVOISTVA", {"ID", "KOD"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][1].IsNull());
}

// ---- deleting a style ---------------------------------------------------------------

TEST_F(DataTransactionsServerTest, DeletingAStyleAsksThenTakesItsShapesAndObjects) {
    Open(db_);
    MakeLayer({0, 0, 100, 100});
    TStyle* river = db_.CreateStyle(layer_->ID(), "Река", zestDefineGeometry, {});
    // Puts one square for each named style side by side, at x 1, 3 and so on, so an object can
    // hold several shapes, also of the same style.
    const auto shapesOf = [&](std::initializer_list<TStyle*> styles) {
        auto shapes = std::make_unique<TShapeList>(&db_.GetProvider(sokStyles));
        double x = 1;
        for (TStyle* style : styles) {
            auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
            shape->Contour().AddRect({x, 1, x + 1, 2}, true);
            shape->SetStyle(style);
            shapes->Add(std::move(shape));
            x += 2;
        }
        return shapes;
    };
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
    std::string whole, mixed, other;
    // Three cases for the deletion of style_: an object made wholly of it, one that shares it with
    // the river style, and one that does not use it.
    t->CreateObject(layer_, "", shapesOf({style_, style_}).get(), nullptr, nullptr, whole);
    t->CreateObject(layer_, "", shapesOf({style_, river}).get(), nullptr, nullptr, mixed);
    t->CreateObject(layer_, "", shapesOf({river}).get(), nullptr, nullptr, other);
    t->Commit();
    auto& styles = static_cast<TStyleProvider&>(db_.GetProvider(sokStyles));
    // Copied now, because style_ points to a deleted object once the deletion has gone through.
    const std::string styleID = style_->ID();

    ScopedPrompter scripted;
    // One answer for each question, in order: the first call is refused and the second confirmed.
    scripted.prompter->answers = {IDNO, IDYES};
    DeleteStyleWithObjects(*style_);
    ASSERT_EQ(scripted.prompter->asked.size(), 1u);
    // One shape, that of the mixed object, and one object, the one drawn wholly in this style. The
    // two shapes of that object are not counted as shapes, since they go with it.
    EXPECT_EQ(
        scripted.prompter->asked[0].text,
        "ВНИМАНИЕ! В результате удаления стиля будет удалено 1 форм и 1 объектов. Продолжить удаление ?");
    // No: nothing is deleted, not even the style.
    EXPECT_NE(styles.FindStyle(styleID), nullptr);
    EXPECT_TRUE(db_.MapObjects().ObjectExists(whole));
    EXPECT_EQ(db_.MapObjects().GetObject(mixed)->Shapes().GetCount(), 2);

    DeleteStyleWithObjects(*style_);
    EXPECT_EQ(scripted.prompter->asked.size(), 2u);
    EXPECT_EQ(styles.FindStyle(styleID), nullptr);
    EXPECT_FALSE(db_.MapObjects().ObjectExists(whole));
    const ComPtr<TMapObject> kept = db_.MapObjects().GetObject(mixed);
    // The mixed object survives with its river shape, so the deletion works shape by shape and
    // removes an object when nothing of it would remain.
    ASSERT_EQ(kept->Shapes().GetCount(), 1);
    EXPECT_EQ(kept->Shapes().GetShape(0)->Style(), river);
    EXPECT_EQ(db_.MapObjects().GetObject(other)->Shapes().GetCount(), 1);

    // A style nothing uses goes without a question.
    TStyle* unused = db_.CreateStyle(layer_->ID(), "Пустой", 0, {});
    const std::string unusedID = unused->ID();
    DeleteStyleWithObjects(*unused);
    // Still two questions. Both scripted answers are used up, so a third question would have none.
    EXPECT_EQ(scripted.prompter->asked.size(), 2u);
    EXPECT_EQ(styles.FindStyle(unusedID), nullptr);
}

} // namespace
} // namespace korvo::test

// The automation objects of areas, projects, maps and layers, called late
// bound by dispatch identifier against the built KorvoServer: the three
// states and their messages, rights, snapshots, identifiers and names cut
// on storing, live project contents and kept sub-collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/StdPainters.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"

namespace korvo::test {
namespace {

// IKorvoDb.
constexpr DISPID kDbAreas = 1, kDbAreaFromID = 4, kDbMapFromID = 8;
// IKorvoAreas and the other collections.
constexpr DISPID kListCount = 1, kListItem = 0, kListAdd = 2, kListAddWithID = 3;
// IKorvoArea.
constexpr DISPID kAreaID = 1, kAreaName = 2, kAreaX1 = 3, kAreaUpdate = 7, kAreaDropChanges = 12,
                 kAreaModified = 13, kAreaDelete = 14, kAreaProjects = 15, kAreaMaps = 16;
// IKorvoProject.
constexpr DISPID kProjectName = 2, kProjectContents = 3, kProjectUpdate = 4, kProjectDelete = 5, kProjectArea = 8;
// IKorvoProjectContents.
constexpr DISPID kContentsAdd = 2, kContentsContains = 4;
// IKorvoMaps and IKorvoMap.
constexpr DISPID kMapsAddRaster = 2, kMapsAddVector = 3, kMapID = 1, kMapName = 2, kMapType = 5, kMapUpdate = 7,
                 kRasterOffsetX = 100, kRasterColor = 110, kVectorLayers = 100;

// Objects are made by Add on a collection, filled through property puts and written by Update, all
// by dispatch identifier. The tests compare that view with the objects of db_'s providers, which
// shows whether a value is only in the automation object's cache or has been stored. How long a
// Variant is held matters: a collection that is still referenced is handed out again with its old
// contents, so some tests release their references before they ask anew.
class KorvoStoredObjectsServerTest : public KorvoDbServerTest<> {
protected:
    // This hides the base class's static function of the same name, so the test framework calls
    // only this one and the base's set-up has to be called here by hand.
    static void SetUpTestSuite() {
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoStoredObjectTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    // The pointer is returned by value, so Db().Get() is good only until the end of the full
    // expression that uses it.
    ComPtr<IDispatch> Db() { return DbDispatch(db_); }
    // A stored area named name.
    Variant StoredArea(const std::string& name) {
        const Variant areas = GetId(Db().Get(), kDbAreas);
        const Variant area = CallId(Disp(areas), kListAdd);
        PutId(Disp(area), kAreaName, Variant(name));
        // Add alone stores nothing; the area gets its ID and its place in the database with
        // Update.
        CallId(Disp(area), kAreaUpdate);
        return area;
    }
};

TEST_F(KorvoStoredObjectsServerTest, StatesAndTheirMessagesForAFeminineAndAMasculineKind) {
    const Variant areas = GetId(Db().Get(), kDbAreas);
    // New: no ID, modified, read and written freely; Delete refuses.
    const Variant area = CallId(Disp(areas), kListAdd);
    EXPECT_EQ(GetId(Disp(area), kAreaID).AsString(), "");
    EXPECT_TRUE(GetId(Disp(area), kAreaModified).AsBoolean());
    PutId(Disp(area), kAreaName, Variant("Участок"));
    PutId(Disp(area), kAreaX1, Variant(5.5));
    EXPECT_EQ(FailureOf(Disp(area), kAreaDelete, DISPATCH_METHOD),
              "Ошибка удаления территории: территория не добавлена в базу данных.");
    EXPECT_EQ(FailureOf(Disp(area), kAreaProjects, DISPATCH_PROPERTYGET),
              "Ошибка получения списка проектов: территория не добавлена в базу данных.");
    // Stored: an ID; a change is only in the cache until Update, DropChanges reads back.
    CallId(Disp(area), kAreaUpdate);
    const std::string id = GetId(Disp(area), kAreaID).AsString();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_FALSE(GetId(Disp(area), kAreaModified).AsBoolean());
    // The provider's own object stands for the stored state: it is compared with what the
    // automation object says before and after Update.
    auto* stored = static_cast<TArea*>(db_.GetProvider(sokAreas).FindObject(id));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Name, "Участок");
    EXPECT_EQ(stored->Bounds.X1, 5.5);
    PutId(Disp(area), kAreaName, Variant("Другое"));
    EXPECT_TRUE(GetId(Disp(area), kAreaModified).AsBoolean());
    // The put reached only the cache. The stored name stays, which is why DropChanges can bring it
    // back.
    EXPECT_EQ(stored->Name, "Участок");
    CallId(Disp(area), kAreaDropChanges);
    EXPECT_EQ(GetId(Disp(area), kAreaName).AsString(), "Участок");
    EXPECT_FALSE(GetId(Disp(area), kAreaModified).AsBoolean());
    // Deleted.
    CallId(Disp(area), kAreaDelete);
    // A deleted object reads back an empty ID and counts as unmodified, so the check in the
    // provider needs the ID copied earlier.
    EXPECT_EQ(GetId(Disp(area), kAreaID).AsString(), "");
    EXPECT_FALSE(GetId(Disp(area), kAreaModified).AsBoolean());
    EXPECT_FALSE(db_.GetProvider(sokAreas).ObjectExists(id));
    EXPECT_EQ(FailureOf(Disp(area), kAreaUpdate, DISPATCH_METHOD),
              "Ошибка обновления территории: территория была удалена.");
    // Delete is refused in two states with different texts: a new area was never added, a deleted
    // one is already gone.
    EXPECT_EQ(FailureOf(Disp(area), kAreaDelete, DISPATCH_METHOD),
              "Ошибка удаления территории: территория уже удалена.");

    // A project: the masculine texts; its area is the one it was added to.
    const Variant owner = StoredArea("Владелец");
    const Variant projects = GetId(Disp(owner), kAreaProjects);
    const Variant project = CallId(Disp(projects), kListAdd);
    EXPECT_EQ(FailureOf(Disp(project), kProjectContents, DISPATCH_PROPERTYGET),
              "Ошибка получения содержимого проекта: проект не добавлен в базу данных.");
    EXPECT_EQ(FailureOf(Disp(project), kProjectDelete, DISPATCH_METHOD),
              "Ошибка удаления проекта: проект не добавлен в базу данных.");
    // Compares interface pointers: the project must return the very object it was reached through,
    // not another one for the same area.
    EXPECT_EQ(Disp(GetId(Disp(project), kProjectArea)), Disp(owner));
    PutId(Disp(project), kProjectName, Variant("План"));
    CallId(Disp(project), kProjectUpdate);
    CallId(Disp(project), kProjectDelete);
    // The ending follows the kind's gender: "был удален" for a project, "была удалена" for an
    // area.
    EXPECT_EQ(FailureOf(Disp(project), kProjectUpdate, DISPATCH_METHOD),
              "Ошибка обновления проекта: проект был удален.");
}

TEST_F(KorvoStoredObjectsServerTest, StoredObjectsNeedRightsAndAreasNeedTheCreationRight) {
    const Variant area = StoredArea("Закрытый");
    const std::string id = GetId(Disp(area), kAreaID).AsString();
    MakeTestUser(db_.DbClient(), "Гость");
    TGisDatabase guest;
    Open(guest, "Гость");
    // Getting the object by ID succeeds without rights; the refusal comes when a member is read or
    // put.
    const Variant theirs = CallId(DbDispatch(guest).Get(), kDbAreaFromID, {Variant(id)});
    // rfind with position 0 tests only that the message starts with this text; what follows is not
    // compared.
    EXPECT_EQ(FailureOf(Disp(theirs), kAreaName, DISPATCH_PROPERTYGET).rfind("Ограничение прав доступа.\r\n", 0), 0u);
    EXPECT_EQ(InvokeById(Disp(theirs), kAreaName, DISPATCH_PROPERTYPUT, {Variant("x")}).Result, DISP_E_EXCEPTION);
    const Variant areas = GetId(DbDispatch(guest).Get(), kDbAreas);
    // The guest may read the collection of areas, but adding to it is refused at once, before any
    // Update.
    EXPECT_EQ(FailureOf(Disp(areas), kListAdd, DISPATCH_METHOD), kAreaCreationRefused);
    // Looked up through the first connection: the guest's failed put left the stored name alone.
    EXPECT_EQ(static_cast<TArea*>(db_.GetProvider(sokAreas).FindObject(id))->Name, "Закрытый");
}

TEST_F(KorvoStoredObjectsServerTest, SnapshotsAndOneObjectPerStoredObject) {
    // Makes sure that at least one area exists, since Item(0) is read further down.
    StoredArea("Первый");
    Variant before = GetId(Db().Get(), kDbAreas);
    const int32_t count = GetId(Disp(before), kListCount).AsInteger();
    Variant added = CallId(Disp(before), kListAdd);
    CallId(Disp(added), kAreaUpdate);
    // The collection is a snapshot: storing a new area does not raise the count of one already
    // handed out.
    EXPECT_EQ(GetId(Disp(before), kListCount).AsInteger(), count);
    // Held, the collection is the database object's; released (the new area
    // holds its collection too), a new one counts the area.
    EXPECT_EQ(Disp(GetId(Db().Get(), kDbAreas)), Disp(before));
    added = Variant();
    before = Variant();
    const Variant after = GetId(Db().Get(), kDbAreas);
    EXPECT_EQ(GetId(Disp(after), kListCount).AsInteger(), count + 1);

    // AreaFromID and Item give one object with one cache.
    const std::string id = GetId(Disp(GetId(Disp(after), kListItem, {Variant(0)})), kAreaID).AsString();
    const Variant fromID = CallId(Db().Get(), kDbAreaFromID, {Variant(id)});
    const Variant item = GetId(Disp(after), kListItem, {Variant(0)});
    // The same pointer, not just the same ID: an edit made through one reference must be seen
    // through the other.
    EXPECT_EQ(Disp(fromID), Disp(item));
    PutId(Disp(item), kAreaName, Variant("Не сохранено"));
    // No Update came in between, so the name can only come from the shared cache.
    EXPECT_EQ(GetId(Disp(fromID), kAreaName).AsString(), "Не сохранено");
    // The new snapshot holds count + 1 areas, so its last index is count and count + 1 is the
    // first one outside.
    EXPECT_EQ(InvokeById(Disp(after), kListItem, DISPATCH_PROPERTYGET, {Variant(count + 1)}).Result,
              DISP_E_EXCEPTION);
}

TEST_F(KorvoStoredObjectsServerTest, IdentifiersAndNamesAreCutWhenStored) {
    const Variant areas = GetId(Db().Get(), kDbAreas);
    // 15 characters go in; Update keeps the first 12, the length of an ID.
    const Variant area = CallId(Disp(areas), kListAddWithID, {Variant("000100ABCDEF999")});
    CallId(Disp(area), kAreaUpdate);
    EXPECT_EQ(GetId(Disp(area), kAreaID).AsString(), "000100ABCDEF");

    const Variant maps = GetId(Disp(area), kAreaMaps);
    const Variant raster = CallId(Disp(maps), kMapsAddRaster);
    const std::string longName(70, 'N');
    PutId(Disp(raster), kMapName, Variant(longName));
    PutId(Disp(raster), kRasterOffsetX, Variant(12.5));
    PutId(Disp(raster), kRasterColor, Variant(int32_t(0x00FF00)));
    // Before Update the full 70 characters are read back; storing cuts them to 64 and the
    // automation object then shows the cut name.
    EXPECT_EQ(GetId(Disp(raster), kMapName).AsString(), longName);
    CallId(Disp(raster), kMapUpdate);
    EXPECT_EQ(GetId(Disp(raster), kMapName).AsString(), longName.substr(0, 64));
    EXPECT_EQ(GetId(Disp(raster), kMapType).AsInteger(), zemtRaster);
    const std::string mapID = GetId(Disp(raster), kMapID).AsString();
    // This map is never updated, so its layers are refused, while its type can be read in the new
    // state too.
    const Variant vector = CallId(Disp(maps), kMapsAddVector);
    EXPECT_EQ(FailureOf(Disp(vector), kVectorLayers, DISPATCH_PROPERTYGET),
              "Ошибка получения списка слоев: векторная карта не добавлена в базу данных.");
    EXPECT_EQ(GetId(Disp(vector), kMapType).AsInteger(), zemtVector);

    // Read back from storage, the two hidden bytes included.
    auto* map = dynamic_cast<TRasterMap*>(db_.GetProvider(sokMaps).FindObject(mapID));
    ASSERT_NE(map, nullptr);
    // Spoils the object in memory first. Otherwise the checks after LoadObject would pass on
    // values that had never left the cache.
    map->OffsetX = 0;
    map->XDir = map->YDir = 0;
    db_.GetProvider(sokMaps).LoadObject(*map);
    EXPECT_EQ(map->OffsetX, 12.5);
    EXPECT_EQ(map->Color, 0x00FF00);
    EXPECT_EQ(map->CellDivX, 0);
    // The test never sets XDir and YDir: 2 and 1 are what a raster added through automation is
    // stored with.
    EXPECT_EQ(map->XDir, 2);
    EXPECT_EQ(map->YDir, 1);
    EXPECT_EQ(GetId(Disp(CallId(Db().Get(), kDbMapFromID, {Variant(mapID)})), kMapType).AsInteger(), zemtRaster);
}

TEST_F(KorvoStoredObjectsServerTest, ContentsChangeAtOnceAndSubCollectionsAreKeptWhileHeld) {
    const Variant area = StoredArea("Участок");
    TVectMap* map = db_.CreateVectMap(GetId(Disp(area), kAreaID).AsString(), "Карта", 0, 1e9);
    Variant projects = GetId(Disp(area), kAreaProjects);
    // While the first reference is held, the area returns the same collection object again.
    EXPECT_EQ(Disp(GetId(Disp(area), kAreaProjects)), Disp(projects));
    Variant added = CallId(Disp(projects), kListAdd);
    CallId(Disp(added), kProjectUpdate);
    // The project is stored, but this collection was read before that and stays at 0.
    EXPECT_EQ(GetId(Disp(projects), kListCount).AsInteger(), 0);
    added = Variant();
    // Must be emptied in a statement of its own. In a direct assignment the right side would run
    // while the old collection is still held, and would return that one again with its count of 0.
    projects = Variant();
    projects = GetId(Disp(area), kAreaProjects);
    EXPECT_EQ(GetId(Disp(projects), kListCount).AsInteger(), 1);
    const Variant project = GetId(Disp(projects), kListItem, {Variant(0)});

    const Variant contents = GetId(Disp(project), kProjectContents);
    CallId(Disp(contents), kContentsAdd, {Variant(map->ID())});
    EXPECT_TRUE(CallId(Disp(contents), kContentsContains, {Variant(map->ID())}).AsBoolean());
    EXPECT_EQ(GetId(Disp(contents), kListCount).AsInteger(), 1);
    EXPECT_EQ(GetId(Disp(contents), kListItem, {Variant(0)}).AsString(), map->ID());
    // A map can be in the contents once: the second Add fails with a message and leaves the count
    // at 1.
    EXPECT_FALSE(FailureOf(Disp(contents), kContentsAdd, DISPATCH_METHOD, {Variant(map->ID())}).empty());
    EXPECT_EQ(GetId(Disp(contents), kListCount).AsInteger(), 1);

    // The entry is in storage without an Update of the project.
    auto* stored = static_cast<TProject*>(db_.GetProvider(sokProjects).FindObject(
        GetId(Disp(project), kAreaID).AsString()));
    ASSERT_NE(stored, nullptr);
    TProjectContent* content = stored->FindMapContent(map->ID());
    ASSERT_NE(content, nullptr);
    // Cleared so that LoadObject has to fetch the map's ID from storage for the next check to
    // pass.
    content->MapID.clear();
    db_.GetProvider(sokProjectContents).LoadObject(*content);
    EXPECT_EQ(content->MapID, map->ID());
}

} // namespace
} // namespace korvo::test

// Maps, layers and styles against the built KorvoServer: one database makes
// an area with a vector map, its layer and three styles (standard, text and
// symbol painters) and a raster map with its grid and transform steps; a
// second session reads them back equal, and they stay in the database. Also:
// a new layer's root sector and its empty geometry block, the two refusals of
// a layer, the profile keys of a shrunk transform, a style saved in another
// session clearing the extent cache, deleting and clearing a layer, and the
// attribute rows of an object registered in a layer; a new map kept from a
// user denied every right on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "figures/StdFigures.h"
#include "figures/TextFigures.h"
#include "model/Areas.h"
#include "model/GisDatabaseRecorders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/AppExceptions.h"
#include "remote/AccessProvider.h"
#include "render/DeviceInfos.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestStoredObjects.h"

namespace korvo::test {
namespace {

// Each test gets its own fixture object, and so its own server, TDbInfo and journal. Sessions are
// TGisDatabase locals of the test body; two of them in one test have no shared objects beyond
// info_, so what one sees of the other's work has passed through the server.
class MapsLayersStylesServerTest : public ::testing::Test {
protected:
    MapsLayersStylesServerTest() {
        RegisterStdPainterTypes();
        // A global switch, not a member: the destructor sets it to true again, so the value chosen
        // here does not reach the tests that run afterwards.
        LogServerErrorsOnly = false;
        // The recorder writes into journal_. The services that were in place are kept, because the
        // setting is global and has to be given back before journal_ is destroyed.
        previousServices_ = SetUIServices(std::make_shared<TRecordingLongOperations>(journal_));
        const ComPtr<IKorvoClient> client = server_.Connect();
        // The first field of the first entry in the server's database list is taken as the
        // database ID, so the fixture needs a server that offers at least one database.
        const std::string dbId =
            client->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
        info_ = ComPtr<TDbInfo>(new TDbInfo(dbId));
        info_->Server = "127.0.0.1:" + std::to_string(server_.Port());
    }
    // The body runs before the members are destroyed, so the recording services are out of use
    // while journal_ still exists.
    ~MapsLayersStylesServerTest() override {
        SetUIServices(previousServices_);
        LogServerErrorsOnly = true;
    }

    // The database and the user name have to be in place before SetActive(true), which opens the
    // session with them. All sessions of a test take the same info_ and differ by the user name.
    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // Serves db's notifications until done holds.
    bool Until(TGisDatabase& db, const std::function<bool()>& done) {
        // Arrived notifications are handled first and done is asked afterwards, so a change that
        // is already waiting counts in the same round. The result passes through, and callers
        // expect it to be true.
        return PumpMessagesUntil(queue_, [&] {
            db.DbClient().ProcessServerMessages();
            return done();
        });
    }
    // Compares whole journal entries, the leading word "text " included, so a caller has to give
    // the full entry; a part of one is not found.
    bool Has(const std::string& text) const {
        return std::find(journal_.begin(), journal_.end(), text) != journal_.end();
    }

    // Members are destroyed from the last to the first: info_ goes before the server, and the
    // queue goes last. The sessions, being locals of the test body, are gone before any of them.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    std::vector<std::string> journal_;
    std::shared_ptr<TUIServices> previousServices_;
};

// The style is created without a painter, so Save has to come after Add for the stored record to
// hold it. The returned pointer is not the caller's to release.
TStyle* MakeStyle(TGisDatabase& db, TLayer& layer, const std::string& name, ComPtr<TPainter> painter) {
    TStyle* style = db.CreateStyle(layer.ID(), name, zestDefineGeometry, TShapeOptions{});
    style->Painters().Add(painter.Get());
    style->Save();
    return style;
}

// Everything is created before the second session opens, so that session gets it by loading from
// the database and not by notifications. It also logs on as an ordinary user, not as the
// administrator.
TEST_F(MapsLayersStylesServerTest, MapsLayersAndStylesReachASecondSession) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    MakeTestUser(first.DbClient(), "Петров");

    TArea* area = first.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TVectMap* map = first.CreateVectMap(area->ID(), "Карта 1", 0, 0);
    TLayer* layer = first.CreateLayer(map->ID(), "Дороги", 0.01, 0);
    ASSERT_FALSE(layer->RootSectorID().empty());
    TSector* root = layer->GetRootSector();
    EXPECT_EQ(root->LayerID, layer->ID());
    // The rectangle given to CreateArea comes back here: a new root sector takes its bounds from
    // the area above the layer's map.
    EXPECT_TRUE(root->Bounds.IsEqual(Geomet::TDRect{10, 20, 1010, 2020}));
    // Creating a layer also stores an object block for the root sector. These six bytes are the
    // ones EmptySectorBlock() is expected to return in MapsLayersStylesTest.cpp.
    EXPECT_EQ(ToHex(first.DbClient().MapObjects.GetSectorData(root->ID())), "F3 FF 1C 01 00 00");

    MakeStyle(first, *layer, "Линии", ComPtr<TPainter>(CreateDefaultStdPainter().Get()));
    ComPtr<TTextPainter> text = CreateDefaultTextPainter();
    text->Text = "{Свойства.Название}";
    MakeStyle(first, *layer, "Подписи", ComPtr<TPainter>(text.Get()));
    ComPtr<TSymbolPainter> symbol = CreateDefaultSymbolPainter();
    // Three figure classes in a fixed order, so that the second session can tell by the class at
    // index 1 that the order was kept and not just the count.
    symbol->Picture().Add(std::make_unique<TRectFigure>());
    symbol->Picture().Add(std::make_unique<TLineFigure>());
    symbol->Picture().Add(std::make_unique<TTextFigure>());
    symbol->FixedSize = true;
    MakeStyle(first, *layer, "Знак", ComPtr<TPainter>(symbol.Get()));

    // X and Y differ in the offset (100 and 200), the cell size (1000 and 500) and the numbering
    // step (1 and -1), so swapped fields would show when the values are read back.
    TRasterMap* rasters = first.CreateRasterMap(area->ID(), "Растры", 0, 0, {100, 200}, {1000, 500}, {2, 2},
                                                {1, -1}, {1, 1}, 1, 0, 0x00FF00);
    TStringList steps;
    steps.Add("T(5 6)");
    steps.Add("S(2 2)");
    rasters->TransformData().LoadFromStrings(steps);
    rasters->OriginalRasterSystem = false;
    // The transform and the flag were changed after CreateRasterMap had stored the map, so they
    // need this Save to reach the second session.
    rasters->Save();
    // The lists of the first session are checked too: creating a map, layer or style enters it in
    // its parent's list without a reload.
    ASSERT_EQ(area->Maps().Count(), 2);
    EXPECT_EQ(area->Maps().GetItem(0), map); // vector maps first
    ASSERT_EQ(map->Layers().Count(), 1);
    ASSERT_EQ(layer->Styles().Count(), 3);

    TGisDatabase second;
    Open(second, "Петров");
    auto& maps = static_cast<TMapProvider&>(second.GetProvider(sokMaps));
    // The dynamic casts are part of the test: the class of a loaded map is chosen from its stored
    // map type.
    auto* seenMap = dynamic_cast<TVectMap*>(maps.FindMap(map->ID()));
    auto* seenRasters = dynamic_cast<TRasterMap*>(maps.FindMap(rasters->ID()));
    ASSERT_NE(seenMap, nullptr);
    ASSERT_NE(seenRasters, nullptr);
    EXPECT_EQ(seenMap->Name, "Карта 1");
    EXPECT_EQ(seenMap->MapType, MapTypeVector);
    EXPECT_EQ(seenRasters->MapType, MapTypeRaster);
    EXPECT_EQ(seenRasters->OffsetX, 100);
    EXPECT_EQ(seenRasters->OffsetY, 200);
    EXPECT_EQ(seenRasters->CellSizeX, 1000);
    EXPECT_EQ(seenRasters->CellSizeY, 500);
    EXPECT_EQ(seenRasters->CellDivX, 2);
    EXPECT_EQ(seenRasters->CellNumStepY, -1);
    EXPECT_EQ(seenRasters->CellNumStartX, 1);
    EXPECT_EQ(seenRasters->XDir, 1);
    EXPECT_EQ(seenRasters->Color, 0x00FF00);
    // An untouched map stores "1" for this setting, as ShrunkTransformLeavesOnlyItsKeys shows, so
    // false here means that the changed value was saved and read.
    EXPECT_FALSE(seenRasters->OriginalRasterSystem);
    TStringList seenSteps;
    seenRasters->TransformData().SaveToStrings(seenSteps);
    EXPECT_EQ(seenSteps.Text(), steps.Text());
    // Steps apply in list order: T(5 6) takes 1 to 6 and S(2 2) doubles it to 12. In the reverse
    // order the result would be 1 * 2 + 5 = 7.
    EXPECT_EQ(seenRasters->Projection().Forward({1, 1}).X, 12);
    // With a division of 2, cell (0, 0) lies in block (0, 0), which gets the start numbers 1 and
    // 1; the letter tells the cell within the block.
    EXPECT_EQ(seenRasters->GetTabletName({0, 0}), "+1,+1(c)");
    auto* seenArea = static_cast<TArea*>(second.GetProvider(sokAreas).GetObject(area->ID()));
    EXPECT_EQ(seenArea->Maps().Count(), 2);

    ASSERT_EQ(seenMap->Layers().Count(), 1);
    TLayer* seenLayer = seenMap->GetLayer(0);
    EXPECT_EQ(seenLayer->Name, "Дороги");
    EXPECT_EQ(seenLayer->VisibleMin, 0.01);
    EXPECT_EQ(seenLayer->RootSectorID(), layer->RootSectorID());
    EXPECT_EQ(seenLayer->GetRootSector()->Bounds.X2, 1010);
    ASSERT_EQ(seenLayer->Styles().Count(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < seenLayer->Styles().Count(); ++i) {
        TStyle* style = seenLayer->Styles().GetStyle(i);
        names.push_back(style->Name);
        EXPECT_FALSE(style->ReadIncomplete());
        EXPECT_EQ(style->Flags, zestDefineGeometry);
        // An ASSERT, because the checks after the loop call GetPainter(0) on these styles.
        ASSERT_EQ(style->Painters().Count(), 1);
    }
    // The order is by name and not by creation, which was "Линии", "Подписи", "Знак". The style
    // indexes 0, 1 and 2 used below depend on this.
    EXPECT_EQ(names, (std::vector<std::string>{"Знак", "Линии", "Подписи"}));
    auto* seenSymbol = dynamic_cast<TSymbolPainter*>(seenLayer->Styles().GetStyle(0)->Painters().GetPainter(0));
    ASSERT_NE(seenSymbol, nullptr);
    EXPECT_EQ(seenSymbol->Picture().Count(), 3);
    EXPECT_NE(dynamic_cast<TLineFigure*>(seenSymbol->Picture().GetFigure(1)), nullptr);
    EXPECT_TRUE(seenSymbol->FixedSize);
    EXPECT_NE(dynamic_cast<TStdPainter*>(seenLayer->Styles().GetStyle(1)->Painters().GetPainter(0)), nullptr);
    auto* seenText = dynamic_cast<TTextPainter*>(seenLayer->Styles().GetStyle(2)->Painters().GetPainter(0));
    ASSERT_NE(seenText, nullptr);
    EXPECT_EQ(seenText->Text, "{Свойства.Название}");

    std::string accessClass;
    TStringList chain;
    second.GetObjectAccessInfo(seenLayer->Styles().GetStyle(0)->ID(), accessClass, chain);
    EXPECT_EQ(accessClass, "STYLE");
    // The chain starts at the direct parent and goes outwards: layer, map, area, then "NOID" as
    // its end. The style itself is not in it.
    EXPECT_EQ(chain.CommaText(), seenLayer->ID() + "," + map->ID() + "," + area->ID() + ",NOID");
}

// A layer comes with a root sector, so a refusal given too late would leave a sector without an
// owner. That is why the sectors are counted as well as the layers, here and in a new session.
TEST_F(MapsLayersStylesServerTest, LayersAreRefusedBeforeAnythingIsWritten) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TRasterMap* rasters = db.CreateRasterMap(area->ID(), "Растры", 0, 0, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0,
                                             0, 0);
    // The map itself is accepted with an area ID that was never created in this test. The refusal
    // comes when a layer is wanted, since its root sector needs the area's bounds.
    TVectMap* orphan = db.CreateVectMap("0001000F0F0F", "Без территории", 0, 0);
    auto& layers = db.GetProvider(sokLayers);
    auto& sectors = db.GetProvider(sokSectors);
    EXPECT_EQ(MessageOf<ELayerProvider>([&] { db.CreateLayer(rasters->ID(), "Слой", 0, 0); }), LayerInRasterMapText);
    EXPECT_EQ(MessageOf<ELayerProvider>([&] { db.CreateLayer(orphan->ID(), "Слой", 0, 0); }), LayerNoAreaText);
    EXPECT_EQ(layers.GetCount(), 0);
    EXPECT_EQ(sectors.GetCount(), 0);

    // A new session finds nothing either.
    TGisDatabase again;
    MakeTestUser(db.DbClient(), "Петров");
    Open(again, "Петров");
    EXPECT_EQ(again.GetProvider(sokLayers).GetCount(), 0);
    EXPECT_EQ(again.GetProvider(sokSectors).GetCount(), 0);
}

// The steps are stored under numbered keys, TransformItem0 upwards. When the list gets shorter,
// Save has to remove the keys past its end, or old steps would stay in the profile.
TEST_F(MapsLayersStylesServerTest, ShrunkTransformLeavesOnlyItsKeys) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TRasterMap* rasters = db.CreateRasterMap(area->ID(), "Растры", 0, 0, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0,
                                             0, 0);
    TStringList steps;
    steps.Add("T(1 2)");
    steps.Add("S(3 4)");
    steps.Add("R(0.5)");
    rasters->TransformData().LoadFromStrings(steps);
    rasters->Save();
    TUserManagerHelper& profile = db.DbClient().UserManager;
    EXPECT_TRUE(profile.ProfileKeyExists(0, rasters->ID(), "TransformItem2"));
    // Deleted from the end: after Delete(1) the last step would move down to index 1, and index 2
    // would no longer exist.
    rasters->TransformData().Delete(2);
    rasters->TransformData().Delete(1);
    rasters->Save();
    EXPECT_TRUE(profile.ProfileKeyExists(0, rasters->ID(), "TransformItem0"));
    EXPECT_FALSE(profile.ProfileKeyExists(0, rasters->ID(), "TransformItem1"));
    EXPECT_FALSE(profile.ProfileKeyExists(0, rasters->ID(), "TransformItem2"));
    // The last argument is the answer for a missing key, so "1" rather than an empty string shows
    // that the key was written.
    EXPECT_EQ(profile.DoReadProfile(0, rasters->ID(), "OriginalRasterSystem", ""), "1");

    // Deleting the map removes its raster record.
    const std::string id = rasters->ID();
    // The ID was copied above so that nothing has to be read from rasters once it is deleted.
    rasters->Delete();
    // The raster map's own record is stored apart from its map record, hence the separate request.
    // A part of the message is looked for, so text placed around it does not matter.
    EXPECT_NE(MessageOf<Exception>([&] { db.DbClient().GetStorageClient(sokRasterMaps).GetData(id); })
                  .find("не найден идентификатор RasterMaps[" + id + "]"),
              std::string::npos);
}

TEST_F(MapsLayersStylesServerTest, StyleSavedElsewhereClearsTheExtentCache) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    MakeTestUser(first.DbClient(), "Петров");
    TArea* area = first.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TLayer* layer = first.CreateLayer(first.CreateVectMap(area->ID(), "Карта 1", 0, 0)->ID(), "Дороги", 0, 0);
    TStyle* style = MakeStyle(first, *layer, "Линии", ComPtr<TPainter>(CreateDefaultStdPainter().Get()));

    TGisDatabase second;
    Open(second, "Петров");
    TLayer* seen = static_cast<TLayerProvider&>(second.GetProvider(sokLayers)).FindLayer(layer->ID());
    ASSERT_NE(seen, nullptr);
    TPaintParams params;
    Geomet::TDRect extent;
    // Two different scales in three calls: 0.0005000001 gets an entry of its own although it is
    // nearly equal, and the third call finds the first entry again.
    for (const double scale : {0.0005, 0.0005000001, 0.0005}) {
        params.Scale = scale;
        seen->GetPaintExtent(params, extent);
    }
    // The cache has to be filled at this point, or the wait for 0 below would succeed without any
    // notification.
    EXPECT_EQ(seen->ExtentCacheCount(), 2u);
    style->Name = "Линии 2";
    style->Save();
    // Just the name was changed, so saving a style clears the cache even when no painter, and thus
    // no extent, is different.
    EXPECT_TRUE(Until(second, [&] { return seen->ExtentCacheCount() == 0; }));
}

TEST_F(MapsLayersStylesServerTest, DeletingAndClearingLayers) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта 1", 0, 0);
    TLayer* layer = db.CreateLayer(map->ID(), "Дороги", 0, 0);
    MakeStyle(db, *layer, "Линии", ComPtr<TPainter>(CreateDefaultStdPainter().Get()));
    TMapObjectsHelper& objects = db.DbClient().MapObjects;
    // The objects are registered without any data of their own; the rows in the layer are enough
    // to be counted and cleared.
    for (const char* id : {"0001000000A1", "0001000000A2", "0001000000A3"})
        objects.UpdateObjectInfo(id, layer->ID(), layer->RootSectorID());
    // The child sector is stored before the root names it, so the saved root does not point to a
    // sector that is still absent.
    const ComPtr<TSector> child(new TSector(&db.GetProvider(sokSectors), db.DbClient().GenerateID()));
    child->LayerID = layer->ID();
    child->Append();
    layer->GetRootSector()->ChildIDs[0] = child->ID();
    layer->GetRootSector()->Save();

    // Emptied so that the checks below see the texts of this operation alone.
    journal_.clear();
    ClearLayerObjects(*layer);
    // The numbers are the first object of the chunk and the total. Three objects fit in one chunk,
    // so counting starts at 1 and there is one request.
    EXPECT_TRUE(Has("text Удаляются топологические связи (1 из 3)..."));
    EXPECT_TRUE(objects.GetLayerObjectIDs(layer->ID()).empty());
    // The child is gone and the root remains. The root's reference to it has to be cleared along
    // with it, which the next check covers.
    EXPECT_EQ(db.GetProvider(sokSectors).GetCount(), 1);
    EXPECT_EQ(layer->GetRootSector()->ChildIDs[0], "");
    EXPECT_EQ(layer->Styles().Count(), 1);

    // An empty layer sends no topological request; deleting the map takes the layer and its parts.
    journal_.clear();
    const std::string layerID = layer->ID();
    map->Delete();
    EXPECT_FALSE(Has("text Удаляются топологические связи (1 из 0)..."));
    EXPECT_TRUE(Has("text Удаляются стили..."));
    EXPECT_EQ(db.GetProvider(sokLayers).GetCount(), 0);
    EXPECT_EQ(db.GetProvider(sokSectors).GetCount(), 0);
    EXPECT_EQ(db.GetProvider(sokStyles).GetCount(), 0);
    // The area's own list has to drop the map as well, or it would keep listing a deleted object.
    EXPECT_EQ(area->Maps().Count(), 0);
}

TEST_F(MapsLayersStylesServerTest, ObjectRowsOfEveryTableOfItsLayer) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TLayer* layer = db.CreateLayer(db.CreateVectMap(area->ID(), "Карта 1", 0, 0)->ID(), "Дороги", 0, 0);
    // LoadObjectSemData is given an object ID and nothing else. This row leads from the object to
    // its layer, and the layer leads to the tables.
    db.DbClient().MapObjects.UpdateObjectInfo("0001000000A1", layer->ID(), layer->RootSectorID());

    TSemDataClient& client = db.SemDataClient();
    MakeSemTablesTable(client, "DOROGI", {{"ID", "String", 12}, {"NAME", "String", 40}, {"KOD", "Integer"}});
    // The second row belongs to another object and must not appear among the records loaded for
    // 0001000000A1.
    InsertSemTablesRows(client, "DOROGI", {"ID", "NAME", "KOD"},
                        {{Variant("0001000000A1"), Variant("Шоссе"), Variant(5)},
                         {Variant("0001000000A2"), Variant("Тропа"), Variant(6)}});
    MakeSemTablesTable(client, "REMONT", {{"ID", "String", 12}, {"SIMID", "Integer"}, {"GOD", "Integer"}},
                       SemLinkOneToMany);
    InsertSemTablesRows(client, "REMONT", {"ID", "SIMID", "GOD"},
                        {{Variant("0001000000A1"), Variant(10), Variant(2001)},
                         {Variant("0001000000A1"), Variant(9), Variant(1999)},
                         {Variant("0001000000A1"), Variant(1), Variant(1990)}});
    TSemTable* roads = db.CreateSemTable(layer->ID(), "Дороги", "DOROGI", SemLinkOneToOne);
    TSemTable* repairs = db.CreateSemTable(layer->ID(), "Ремонт", "REMONT", SemLinkOneToMany);
    ASSERT_EQ(layer->SemTables().Count(), 2);

    TObjectSemData data;
    client.LoadObjectSemData("0001000000A1", data);
    EXPECT_EQ(data.ObjectID, "0001000000A1");
    ASSERT_EQ(data.Tables.size(), 2u);
    // Looked up by table ID, so the order of data.Tables does not matter. The pointers lead into
    // data and must not be used after the next load has refilled it.
    const TObjectSemTableData* one = data.FindTable(roads->ID());
    const TObjectSemTableData* many = data.FindTable(repairs->ID());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    // The key columns are left out of the field names: ID here, and both ID and SIMID for the
    // one-to-many table below.
    EXPECT_EQ(one->FieldNames, (TStringDynArray{"NAME", "KOD"}));
    ASSERT_EQ(one->Records.size(), 1u);
    // A one-to-one table has no SIMID column, so its record carries an empty SimID.
    EXPECT_EQ(one->Records[0].SimID, "");
    EXPECT_EQ(one->Records[0].Values[0].AsString(), "Шоссе");
    EXPECT_EQ(many->FieldNames, (TStringDynArray{"GOD"}));
    std::vector<std::string> rows;
    for (const TObjectSemRecord& record : many->Records) rows.push_back(record.SimID);
    // Records are ordered by SimID as text, so "10" comes before "9". They were inserted as 10, 9,
    // 1, and order by number would be 1, 9, 10.
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "10", "9"}));
    // Record 0 is SimID 1, inserted last with the year 1990, so the values have moved together
    // with their key.
    EXPECT_EQ(many->Records[0].Values[0].AsInteger(), 1990);

    // An object of an unknown layer: no tables; an empty ID keeps the tables.
    db.DbClient().MapObjects.UpdateObjectInfo("0001000000B9", "0001000FFFFF", "0001000FFFFE");
    client.LoadObjectSemData("0001000000B9", data);
    EXPECT_TRUE(data.Tables.empty());
    // The load before has emptied the list, so one blank entry is put in as a mark that shows
    // whether the call with an empty ID touches it.
    data.Tables.resize(1);
    client.LoadObjectSemData("", data);
    EXPECT_EQ(data.Tables.size(), 1u);
}

// A map another session adds that this user may not learn of (every right on
// the area's vector maps denied him) is not shown to him and raises nothing
// at him (the server refuses him its record); another user gets it.
TEST_F(MapsLayersStylesServerTest, ANewMapReachesOnlyThoseWhoMayLearnOfIt) {
    TGisDatabase admin;
    Open(admin, kTestAdministratorName);
    const std::string deniedId = MakeTestUser(admin.DbClient(), "Петров");
    MakeTestUser(admin.DbClient(), "Сидоров");
    TArea* area = admin.CreateArea("Территория 1", {10, 20, 1010, 2020}, 0, 0.0);
    TAccessRightsList denied;
    denied.Add(new TAccessRights(kAccountKindUser, deniedId, 0, 0x0FFFFFFF));
    // The denial is set on the area for the class "VECTMAP" before such a map exists, so the new
    // map comes under it through its area.
    admin.AccessProvider().SetAccessRights(area->ID(), "VECTMAP", denied);
    // Both sessions are open before the map is created, so it can reach them through a
    // notification and not through their first load.
    TGisDatabase petrov, sidorov;
    Open(petrov, "Петров");
    Open(sidorov, "Сидоров");
    std::vector<std::string> raised;
    // Errors given to the application hook would not leave the call that caused them, so they are
    // collected here. The hook refers to raised, and the previous one has to be put back before
    // raised goes out of scope.
    const TAppExceptionHook previous =
        SetAppExceptionHook([&](const std::exception& error) { raised.emplace_back(error.what()); });

    const std::string mapId = admin.CreateVectMap(area->ID(), "Карта 1", 0, 0)->ID();
    // Asks the session's own provider, that is, what the session already holds.
    const auto knows = [&](TGisDatabase& db) {
        return static_cast<TMapProvider&>(db.GetProvider(sokMaps)).FindMap(mapId) != nullptr;
    };
    // Waiting for the permitted user first proves that the new map was announced; after that, its
    // absence from the other session means something.
    EXPECT_TRUE(Until(sidorov, [&] { return knows(sidorov); }));
    // An answer on his connection comes after the notifications sent before it.
    petrov.DbClient().GetServerFileVersion();
    // Handles what had arrived by the time of that answer, so that an unknown map below is one
    // withheld from the user and not one still on its way.
    petrov.DbClient().ProcessServerMessages();
    SetAppExceptionHook(previous);
    EXPECT_FALSE(knows(petrov));
    EXPECT_EQ(raised, std::vector<std::string>{});
}

} // namespace
} // namespace korvo::test

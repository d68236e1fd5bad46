// Sectors against the built KorvoServer: one session puts two objects into a
// layer's root sector and saves its geometry block; a second session loads
// that sector and finds both shapes, with their styles, through the sector,
// the map-object access and the label templates. Default styles, and the
// freeing rounds of a load that runs out of memory (the session's map-object
// interface failing on purpose). The blocks stay in the server's database.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/CacheManagers.h"
#include "base/LogFiles.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/MapObjectsClients.h"
#include "model/Sectors.h"
#include "model/SemAccess.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "base/BinIds.h"
#include "platform/MemoryStatus.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

constexpr char kSectorsObjectA[] = "0001000000A1";
constexpr char kSectorsObjectB[] = "0001000000B2";

// The session's map-object interface, whose sector reads run out of memory
// while Failures is above 0 (each failure counts it down; -1: always).
class TSectorsOutOfMemoryMapObjects final : public TInterfacedObject, public IKorvoServerMapObjects {
public:
    // The wrapper shares ownership of the real interface, so the session's own one stays alive
    // while it is replaced.
    explicit TSectorsOutOfMemoryMapObjects(ComPtr<IKorvoServerMapObjects> real) : real_(std::move(real)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int Failures = 0;
    // Counts failed reads too, so a test can tell a load that was tried again from one that was
    // given up.
    int SectorReads = 0;

    std::vector<uint8_t> GetSectorData(std::string_view sectorId) override {
        ++SectorReads;
        // With Failures at 1 the first read throws and leaves 0, and the second reaches the
        // server. -1 is never counted down, so each read throws until the test changes it.
        if (Failures != 0) {
            if (Failures > 0) --Failures;
            throw std::bad_alloc();
        }
        return real_->GetSectorData(sectorId);
    }
    // This and the calls below go straight to the real interface, so a failure seen by a test
    // comes from a sector read.
    void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) override {
        real_->UpdateSectorData(sectorId, data);
    }
    bool IsObjectInfoExists(std::string_view id) override { return real_->IsObjectInfoExists(id); }
    void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) override {
        real_->GetObjectInfo(objectId, layerId, sectorId);
    }
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId, std::string_view sectorId) override {
        real_->UpdateObjectInfo(objectId, layerId, sectorId);
    }
    void DeleteObjectInfo(std::string_view id) override { real_->DeleteObjectInfo(id); }
    void DeleteObjectInfoForLayer(std::string_view layerId) override { real_->DeleteObjectInfoForLayer(layerId); }
    ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view layerId) override {
        return real_->GetObjectSectorsForLayer(layerId);
    }
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId) override {
        return real_->GetObjectInfoForLayer(layerId);
    }
    Variant GetTopoLinks(std::string_view id) override { return real_->GetTopoLinks(id); }
    void SetTopoLinks(std::string_view id, const Variant& links) override { real_->SetTopoLinks(id, links); }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The cast to the interface matters: this class has two bases, and a void* made from the
        // whole object could point at the wrong one. Other identifiers are left to
        // TInterfacedObject.
        if (iid == InterfaceId<IKorvoServerMapObjects>::value) {
            *object = static_cast<IKorvoServerMapObjects*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    ComPtr<IKorvoServerMapObjects> real_;
};

class SectorsServerTest : public ::testing::Test {
protected:
    // Each test gets a server of its own. The database's identifier is the first field of the
    // first entry in the server's list, and the address needs the port that the fixture's server
    // listens on.
    SectorsServerTest() {
        const ComPtr<IKorvoClient> client = server_.Connect();
        const std::string dbId =
            client->CreateKorvoServer()->GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
        info_ = ComPtr<TDbInfo>(new TDbInfo(dbId));
        info_->Server = "127.0.0.1:" + std::to_string(server_.Port());
    }

    void Open(TGisDatabase& db, const std::string& userName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        // Activation comes last because it starts the session with the database info and the name
        // set above.
        db.SetActive(true);
    }
    // The administrator's session with one area, map and layer; the layer.
    TLayer* OpenWithLayer(TGisDatabase& db) {
        Open(db, kTestAdministratorName);
        TArea* area = db.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        return db.CreateLayer(map->ID(), "Слой", 0, 1e9);
    }
    static TSectorProvider& Sectors(TGisDatabase& db) {
        // The cast is unchecked; it relies on the provider registered for sokSectors being a
        // TSectorProvider.
        return static_cast<TSectorProvider&>(db.GetProvider(sokSectors));
    }
    // One object of id with bounds saved in the sector's block, and its place on the server.
    static void SaveObject(TGisDatabase& db, TSector& sector, const std::string& id,
                           const Geomet::TDRect& bounds = {1, 1, 2, 2}) {
        // GetObjects loads what the sector already holds, so the new object joins that list and
        // SaveObjects writes the block with both.
        const ComPtr<TMapObjectList> objects = sector.GetObjects();
        const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
        object->ID = id;
        object->Bounds = bounds;
        objects->Add(object.Get());
        sector.SaveObjects();
        // The block alone does not let the server answer for an identifier. This record of layer
        // and sector is what lookups by object identifier, such as GetObjectSectorID, go by.
        db.DbClient().MapObjects.UpdateObjectInfo(id, sector.LayerID, sector.ID());
    }
    static std::vector<std::string> LoadedSectors(TGisDatabase& db, const std::vector<std::string>& ids) {
        std::vector<std::string> loaded;
        for (const std::string& id : ids)
            if (Sectors(db).AcquireSector(id)->IsLoaded()) loaded.push_back(id);
        return loaded;
    }

    TMessageQueue queue_; // the sessions' notifications need one on this thread
    TProgConfigFolder config_;
    // Members are destroyed in reverse order, so the server goes before the configuration folder
    // and the message queue declared above it.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
};

TEST_F(SectorsServerTest, ObjectsSavedInOneSessionLoadInAnother) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    TArea* area = first.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* map = first.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    TLayer* layer = first.CreateLayer(map->ID(), "Слой", 0, 1e9);
    TStyle* label = first.CreateStyle(layer->ID(), "Подпись", 0, {});
    // The two styles differ in zestDefineGeometry. That flag decides whether a shape counts
    // towards its object's area and perimeter, which is checked on both objects below.
    TStyle* border = first.CreateStyle(layer->ID(), "Граница", zestDefineGeometry, {});
    const std::string layerID = layer->ID();
    const std::string rootID = layer->RootSectorID();
    const std::string labelID = label->ID();
    const std::string borderID = border->ID();
    ASSERT_FALSE(rootID.empty());
    int64_t savedSize = 0;

    {
        const ComPtr<TSector> root = Sectors(first).AcquireSector(rootID);
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        EXPECT_EQ(objects->GetCount(), 0);

        const ComPtr<TMapObject> a(new TMapObject(objects->StyleProvider()));
        // The contour is a 2 x 1 rectangle in the geometry style, hence the area 2 and the
        // perimeter 2 * (2 + 1) = 6 expected below.
        a->ID = kSectorsObjectA;
        a->Bounds = {0, 0, 2, 1};
        auto rect = std::make_unique<TShape>(objects->StyleProvider());
        rect->Contour().AddRect({0, 0, 2, 1}, true);
        rect->SetStyleID(borderID);
        a->Shapes().Add(std::move(rect));

        const ComPtr<TMapObject> b(new TMapObject(objects->StyleProvider()));
        b->ID = kSectorsObjectB;
        b->Bounds = {5, 5, 15, 10};
        auto arc = std::make_unique<TShape>(objects->StyleProvider());
        arc->Contour().MoveTo({5, 10});
        arc->Contour().ArcTo({15, 10}, 1.0);
        arc->Contour().CloseArc(1.0);
        arc->SetStyleID(labelID);
        b->Shapes().Add(std::move(arc));

        // B is added before A, yet the second session finds A at index 0, so the order of adding
        // is not the order in which a loaded sector lists its objects.
        objects->Add(b.Get());
        objects->Add(a.Get());
        root->SaveObjects();
        // The same list written to memory gives the number of bytes that LoadedSize must report
        // when the other session has read the block.
        TMemoryStream saved;
        objects->SaveToStream(saved);
        savedSize = saved.Size();
        // Where the objects live, as a data transaction records it.
        first.DbClient().MapObjects.UpdateObjectInfo(kSectorsObjectA, layerID, rootID);
        first.DbClient().MapObjects.UpdateObjectInfo(kSectorsObjectB, layerID, rootID);
        EXPECT_EQ(first.MapObjects().GetObjectSectorID(kSectorsObjectA), rootID);
        EXPECT_DOUBLE_EQ(MapObjectArea(*a), 2);
        EXPECT_DOUBLE_EQ(MapObjectPerimeter(*a), 6);
        EXPECT_DOUBLE_EQ(MapObjectArea(*b), 0); // its style defines no geometry
    }

    MakeTestUser(first.DbClient(), "Петров");
    // Another session has its own providers and cache, so what it finds must have come from the
    // server and not from objects still in memory.
    TGisDatabase second;
    Open(second, "Петров");
    const ComPtr<TSector> root = Sectors(second).AcquireSector(rootID);
    // AcquireSector gives the sector without its objects; the GetObjects call below is what
    // fetches the block.
    EXPECT_FALSE(root->IsLoaded());
    const ComPtr<TMapObjectList> objects = root->GetObjects();
    EXPECT_FALSE(root->LoadIncomplete());
    ASSERT_EQ(objects->GetCount(), 2);
    // These references point into the loaded list. They hold nothing themselves and are good while
    // the objects stay alive, which is why the object needed after the cache is dropped is taken
    // into a ComPtr.
    const TMapObject& a = *objects->GetItem(0);
    const TMapObject& b = *objects->GetItem(1);
    EXPECT_EQ(a.ID, kSectorsObjectA);
    EXPECT_EQ(b.ID, kSectorsObjectB);
    EXPECT_EQ(a.LayerID(), layerID);
    EXPECT_EQ(a.SectorID(), rootID);
    EXPECT_TRUE(a.Bounds.IsEqual({0, 0, 2, 1}));
    ASSERT_EQ(a.Shapes().GetCount(), 1);
    ASSERT_EQ(b.Shapes().GetCount(), 1);

    ContoursAndComplex::TContour rect;
    rect.AddRect({0, 0, 2, 1}, true);
    EXPECT_TRUE(a.Shapes().GetShape(0)->Contour().IsEqual(&rect));
    // Style objects belong to a session, so the shape's style is compared with the one that this
    // session's provider finds for the identifier, not with the first session's pointer.
    EXPECT_EQ(a.Shapes().GetShape(0)->Style(), static_cast<TStyleProvider&>(second.GetProvider(sokStyles)).FindStyle(borderID));
    ContoursAndComplex::TContour arc;
    arc.MoveTo({5, 10});
    arc.ArcTo({15, 10}, 1.0);
    arc.CloseArc(1.0);
    EXPECT_TRUE(b.Shapes().GetShape(0)->Contour().IsEqual(&arc));
    EXPECT_EQ(b.Shapes().GetShape(0)->GetStyleID(), labelID);
    EXPECT_EQ(root->LoadedSize, savedSize);

    // Through the map-object access: from the cache, no new load.
    const ComPtr<TMapObject> found = second.MapObjects().GetObject(kSectorsObjectB);
    // The same address, not just an equal object: the access found B in the sector that was
    // already loaded.
    EXPECT_EQ(found.Get(), &b);
    EXPECT_EQ(second.MapObjects().GetObjectLayerID(kSectorsObjectB), layerID);

    // The measures of the label templates, in the current decimal separator.
    TSemTableAccess labels(static_cast<TLayer*>(second.GetProvider(sokLayers).GetObject(layerID))->SemTables(),
                           &second.MapObjects());
    labels.SetObjectID(kSectorsObjectA);
    // The separator is a setting of the whole program, so it is saved here and put back after the
    // loop. A failed EXPECT does not leave the test, so the loop still gets to that point.
    const TFormatSettings savedSettings = UserFormatSettings();
    for (const char separator : {'.', ','}) {
        TFormatSettings settings = savedSettings;
        settings.DecimalSeparator = separator;
        SetUserFormatSettings(settings);
        // Without a format the measure is written with 18 decimals; the part after the two colons
        // sets their number, here 2.
        EXPECT_EQ(labels.FormatText("{.Square}"), std::string("2") + separator + "000000000000000000");
        EXPECT_EQ(labels.FormatText("{.Perimeter::2}"), std::string("6") + separator + "00");
    }
    SetUserFormatSettings(savedSettings);

    // Dropped, the sector loads again on the next GetObject; a held object
    // stays, outside its sector.
    const ComPtr<TMapObject> heldA(objects->GetItem(0));
    second.MapObjects().DropCache();
    EXPECT_FALSE(root->IsLoaded());
    EXPECT_TRUE(heldA->LayerID().empty());
    // The sector is found through the place recorded on the server, and is loaded again to give
    // the object. The shapes are compared through the sector's new list, since the old one was
    // dropped.
    const ComPtr<TMapObject> again = second.MapObjects().GetObject(kSectorsObjectA);
    EXPECT_TRUE(root->IsLoaded());
    EXPECT_TRUE(again->Shapes().IsEqual(root->Objects()->GetItem(0)->Shapes()));
}

TEST_F(SectorsServerTest, AShapeOfADeletedStyleTakesTheLayersFirstGeometryStyle) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    TArea* area = first.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* map = first.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    TLayer* layer = first.CreateLayer(map->ID(), "Слой", 0, 1e9);
    // This style comes first both by name and by creation but defines no geometry. The replacement
    // must pass over it and take the second one.
    first.CreateStyle(layer->ID(), "А подпись", 0, {});
    const std::string borderID = first.CreateStyle(layer->ID(), "Б граница", zestDefineGeometry, {})->ID();
    TStyle* doomed = first.CreateStyle(layer->ID(), "В удаляемый", zestDefineGeometry, {});
    const std::string rootID = layer->RootSectorID();
    {
        const ComPtr<TSector> root = Sectors(first).AcquireSector(rootID);
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        const ComPtr<TMapObject> a(new TMapObject(objects->StyleProvider()));
        a->ID = kSectorsObjectA;
        auto rect = std::make_unique<TShape>(objects->StyleProvider());
        rect->Contour().AddRect({0, 0, 2, 1}, true);
        rect->SetStyle(doomed);
        a->Shapes().Add(std::move(rect));
        objects->Add(a.Get());
        root->SaveObjects();
    }
    // The style goes after the block was saved, so the stored shape still names an identifier that
    // the next session cannot find.
    doomed->Delete();

    MakeTestUser(first.DbClient(), "Петров");
    TGisDatabase second;
    Open(second, "Петров");
    const ComPtr<TSector> root = Sectors(second).AcquireSector(rootID);
    const ComPtr<TMapObjectList> objects = root->GetObjects();
    ASSERT_EQ(objects->GetCount(), 1);
    EXPECT_EQ(objects->GetItem(0)->Shapes().GetShape(0)->GetStyleID(), borderID);
    // Replacing a style is a normal part of reading a block and does not mark the sector as
    // incomplete.
    EXPECT_FALSE(root->LoadIncomplete());
}

TEST_F(SectorsServerTest, AShapeInALayerWithoutStylesStaysWithoutStyle) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    TLayer* layer = db.CreateLayer(map->ID(), "Слой", 0, 1e9);
    TStyle* only = db.CreateStyle(layer->ID(), "Граница", zestDefineGeometry, {});
    const ComPtr<TSector> root = Sectors(db).AcquireSector(layer->RootSectorID());
    {
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        const ComPtr<TMapObject> a(new TMapObject(objects->StyleProvider()));
        a->ID = kSectorsObjectA;
        auto rect = std::make_unique<TShape>(objects->StyleProvider());
        rect->Contour().AddRect({0, 0, 2, 1}, true);
        rect->SetStyle(only);
        a->Shapes().Add(std::move(rect));
        objects->Add(a.Get());
        root->SaveObjects();
    }
    only->Delete();
    ASSERT_EQ(layer->Styles().Count(), 0);

    // Without this GetObjects would return the list still in memory, and the stored style
    // identifier would not be looked up in the layer that is now empty of styles.
    root->Unload();
    const ComPtr<TMapObjectList> objects = root->GetObjects();
    ASSERT_EQ(objects->GetCount(), 1);
    ASSERT_EQ(objects->GetItem(0)->Shapes().GetCount(), 1);
    EXPECT_EQ(objects->GetItem(0)->Shapes().GetShape(0)->Style(), nullptr);
    EXPECT_FALSE(root->LoadIncomplete());
}

TEST_F(SectorsServerTest, ALoadShortOfMemoryFreesOtherSectorsFirst) {
    TGisDatabase db;
    Open(db, kTestAdministratorName);
    TArea* area = db.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    // Two layers are made so that there are two root sectors: one to load, and one that can be
    // given up for it.
    const ComPtr<TSector> wanted =
        Sectors(db).AcquireSector(db.CreateLayer(map->ID(), "Нужный", 0, 1e9)->RootSectorID());
    const ComPtr<TSector> other =
        Sectors(db).AcquireSector(db.CreateLayer(map->ID(), "Другой", 0, 1e9)->RootSectorID());
    TMapObjectsHelper& helper = db.DbClient().MapObjects;
    const ComPtr<IKorvoServerMapObjects> real = helper.MapObjects;
    const ComPtr<TSectorsOutOfMemoryMapObjects> failing(new TSectorsOutOfMemoryMapObjects(real));
    // The wrapper takes the place of the interface that sector reads go through. The test keeps
    // its own pointer to it, to set Failures and read the count while the session uses it.
    helper.MapObjects = ComPtr<IKorvoServerMapObjects>(failing.Get());

    // New root sectors hold the empty lists they were saved with.
    wanted->Unload();
    other->Unload();

    // Above the memory limit, the sectors nobody holds go before the load.
    other->GetObjects();
    const TAllocatedBytesReading saved =
        SetAllocatedBytesReading([] { return uint64_t(MemoryLimit()) + 1; });
    wanted->GetObjects();
    // Put back before the checks, so that later loads in the test see the real figure and go short
    // of memory just where Failures makes them.
    SetAllocatedBytesReading(saved);
    EXPECT_TRUE(wanted->IsLoaded());
    EXPECT_FALSE(other->IsLoaded());

    // Out of memory: one freeing round unloads the other sector, and the load runs again.
    wanted->Unload();
    other->GetObjects();
    // The loads above went through the wrapper too, so the count starts again from 0.
    failing->SectorReads = 0;
    failing->Failures = 1;
    wanted->GetObjects();
    // The first read fails, the freeing round unloads the other sector, and the second read
    // succeeds.
    EXPECT_EQ(failing->SectorReads, 2);
    EXPECT_TRUE(wanted->IsLoaded());
    EXPECT_FALSE(wanted->LoadIncomplete());
    EXPECT_FALSE(other->IsLoaded());

    // Nothing left to free: the failure passes out.
    wanted->Unload();
    failing->SectorReads = 0;
    // The other sector was unloaded by the step before and nothing else is loaded, so a freeing
    // round gains nothing. The load is not tried again, hence the single read.
    failing->Failures = -1;
    EXPECT_THROW(wanted->GetObjects(), std::bad_alloc);
    EXPECT_EQ(failing->SectorReads, 1);
    // The error leaves a mark on the sector, so its empty contents are not mistaken for a sector
    // without objects.
    EXPECT_TRUE(wanted->LoadIncomplete());
    helper.MapObjects = real;
}

TEST_F(SectorsServerTest, SectorsLoadedTogetherMatchThoseLoadedOneByOne) {
    TGisDatabase first;
    Open(first, kTestAdministratorName);
    TArea* area = first.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    TVectMap* map = first.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    std::vector<std::string> rootIDs;
    for (int k = 0; k < 3; ++k) {
        TLayer* layer = first.CreateLayer(map->ID(), "Слой " + std::to_string(k), 0, 1e9);
        TStyle* border = first.CreateStyle(layer->ID(), "Граница", zestDefineGeometry, {});
        rootIDs.push_back(layer->RootSectorID());
        const ComPtr<TSector> root = Sectors(first).AcquireSector(rootIDs.back());
        const ComPtr<TMapObjectList> objects = root->GetObjects();
        // Layer k gets k + 1 objects, so the three blocks differ in size and count, and contents
        // put into the wrong sector would show.
        for (int i = 0; i <= k; ++i) {
            const ComPtr<TMapObject> object(new TMapObject(objects->StyleProvider()));
            // The sum has four digits, which makes up the 12 of an identifier: k = 2 and i = 1
            // give 1021, so 000100001021.
            object->ID = "00010000" + std::to_string(1000 + 10 * k + i);
            object->Bounds = {double(i), double(k), double(i + 1), double(k + 2)};
            auto rect = std::make_unique<TShape>(objects->StyleProvider());
            rect->Contour().AddRect(object->Bounds, true);
            rect->SetStyleID(border->ID());
            object->Shapes().Add(std::move(rect));
            objects->Add(object.Get());
        }
        root->SaveObjects();
    }
    MakeTestUser(first.DbClient(), "Петров");
    MakeTestUser(first.DbClient(), "Сидоров");

    // Together, a sector named twice and a missing one among them.
    TGisDatabase together;
    Open(together, "Петров");
    std::vector<ComPtr<TSector>> sectors;
    for (const std::string& id : rootIDs) sectors.push_back(Sectors(together).AcquireSector(id));
    // The repeated entry is the same sector as the first, and the null one has to be passed over.
    sectors.push_back(sectors.front());
    sectors.push_back(ComPtr<TSector>());
    Sectors(together).LoadSectors(sectors);

    TGisDatabase alone;
    Open(alone, "Сидоров");
    // Runs over the three root sectors, so the repeated and the null entry at the end of the list
    // are not dereferenced.
    for (size_t k = 0; k < rootIDs.size(); ++k) {
        const TSector& loaded = *sectors[k];
        const ComPtr<TSector> single = Sectors(alone).AcquireSector(rootIDs[k]);
        // The other session loads the same block through GetObjects, the way with a single sector,
        // and serves as the measure for the joint load.
        const ComPtr<TMapObjectList> expected = single->GetObjects();
        ASSERT_TRUE(loaded.IsLoaded()) << k;
        EXPECT_FALSE(loaded.LoadIncomplete()) << k;
        EXPECT_EQ(loaded.LoadedSize, single->LoadedSize) << k;
        const TMapObjectList& objects = *loaded.Objects();
        ASSERT_EQ(objects.GetCount(), int32_t(k + 1)) << k;
        for (int32_t i = 0; i < objects.GetCount(); ++i) {
            EXPECT_EQ(objects.GetItem(i)->ID, expected->GetItem(i)->ID);
            EXPECT_EQ(objects.GetItem(i)->SectorID(), rootIDs[k]);
            ASSERT_EQ(objects.GetItem(i)->Shapes().GetCount(), 1);
            EXPECT_TRUE(objects.GetItem(i)->Shapes().GetShape(0)->Contour().IsEqual(
                &expected->GetItem(i)->Shapes().GetShape(0)->Contour()));
            EXPECT_NE(objects.GetItem(i)->Shapes().GetShape(0)->Style(), nullptr);
        }
    }

    // A failed fetch leaves its sector loaded and incomplete, as GetObjects does.
    TMapObjectsHelper& helper = together.DbClient().MapObjects;
    const ComPtr<IKorvoServerMapObjects> real = helper.MapObjects;
    const ComPtr<TSectorsOutOfMemoryMapObjects> failing(new TSectorsOutOfMemoryMapObjects(real));
    helper.MapObjects = ComPtr<IKorvoServerMapObjects>(failing.Get());
    // A sector that is still loaded would not be fetched again, and the failure could not happen.
    for (const ComPtr<TSector>& sector : sectors)
        if (sector) sector->Unload();
    failing->Failures = -1;
    EXPECT_THROW(Sectors(together).LoadSectors(sectors), std::bad_alloc);
    // The error passes out at the first sector, which is left marked as incomplete. The second is
    // still unloaded, so a later load can fetch it as usual.
    EXPECT_TRUE(sectors[0]->IsLoaded());
    EXPECT_TRUE(sectors[0]->LoadIncomplete());
    EXPECT_FALSE(sectors[1]->IsLoaded());
    helper.MapObjects = real;
}

// A layer walk that fetches a sector's children together: a root sector of
// 100 x 100 with its four quarters as children, each sector holding one
// object ("0001000001" and 10 + the child's index; 19 for the root). The
// error log goes to a file of the test.
class SectorWalkServerTest : public SectorsServerTest {
protected:
    SectorWalkServerTest() {
        TLayer* layer = OpenWithLayer(first_);
        rootID_ = layer->RootSectorID();
        const ComPtr<TSector> root = Sectors(first_).AcquireSector(rootID_);
        for (size_t i = 0; i < SectorChildCount; ++i) {
            const ComPtr<TSector> child(
                static_cast<TSector*>(Sectors(first_).CreateObject(first_.DbClient().GenerateID(), 0)));
            // i % 2 gives the column and i / 2 the row: child 2 starts at (0, 50) and covers {0,
            // 50, 50, 100}.
            const double x = 50.0 * double(i % 2), y = 50.0 * double(i / 2);
            child->LayerID = layer->ID();
            child->Bounds = {x, y, x + 50, y + 50};
            child->Append();
            // The link is set in memory here; root->Save() after the loop writes the four links
            // together, when each child has already been appended.
            root->SetChildID(i, child->ID());
            // The object lies one unit inside the lower corner of its quarter, so a walk's
            // rectangle that covers this corner takes in the object with its sector.
            SaveObject(first_, *child, ObjectOf(i), {x + 1, y + 1, x + 2, y + 2});
            childIDs_.push_back(child->ID());
        }
        root->Save();
        SaveObject(first_, *root, ObjectOf(9));
        MakeTestUser(first_.DbClient(), "Петров");
        // The error log is shared by the whole program, so its old name is kept for the destructor
        // to put back.
        oldLogName_ = ErrorLog().FileName();
        ErrorLog().SetFileName(logDir_ / "errors.log");
    }
    // The body runs before the members are destroyed, so the log has left the folder by the time
    // logDir_ goes.
    ~SectorWalkServerTest() override { ErrorLog().SetFileName(oldLogName_); }

    // Adding 10 keeps two digits for the indices 0 to 9, so the identifier has its 12: child 2
    // holds 000100000112 and the root, as 9, holds 000100000119.
    static std::string ObjectOf(size_t sector) { return "0001000001" + std::to_string(10 + sector); }
    std::string LogText() const {
        const std::string log = logDir_ / "errors.log";
        // The file need not exist while no error has been logged, which counts as an empty log.
        return std::filesystem::exists(log) ? ReadFileBytes(log) : std::string();
    }
    static size_t CountOf(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // A new session's walk in rect: the objects it met, and the children
    // loaded and the error log when it reached the object of child 0.
    struct TWalk {
        std::vector<std::string> Seen;
        std::vector<std::string> LoadedAtChild0;
        std::string LogAtChild0;
    };
    // The caller owns the database, so the session and its loaded sectors can still be examined
    // after the walk.
    TWalk Walk(TGisDatabase& db, bool together, const Geomet::TDRect& rect) {
        Open(db, "Петров");
        TWalk walk;
        TIntersectedObjectEnum objects(db.MapObjects(), nullptr);
        objects.SetFetchChildrenTogether(together);
        objects.StartInRect(Sectors(db).AcquireSector(rootID_).Get(), rect, 0);
        for (; TMapObject* object = objects.Current(); objects.Next()) {
            // The state is taken in the middle of the walk, at the first child's object. By the
            // end the other children have had their turns, and a joint fetch could no longer be
            // told from single ones.
            if (object->ID == ObjectOf(0)) {
                walk.LoadedAtChild0 = LoadedSectors(db, childIDs_);
                walk.LogAtChild0 = LogText();
            }
            walk.Seen.push_back(object->ID);
        }
        return walk;
    }
    std::vector<std::string> Children(const std::vector<size_t>& indices) const {
        std::vector<std::string> ids;
        for (const size_t i : indices) ids.push_back(childIDs_.at(i));
        return ids;
    }
    static std::vector<std::string> Objects(const std::vector<size_t>& sectors) {
        std::vector<std::string> ids;
        for (const size_t i : sectors) ids.push_back(ObjectOf(i));
        return ids;
    }

    TGisDatabase first_;
    std::string rootID_;
    std::vector<std::string> childIDs_;
    TempDir logDir_;
    std::string oldLogName_;
};

TEST_F(SectorWalkServerTest, ChildrenFetchedTogetherAreTheAcceptedOnesLoadedAsTheWalkReachesTheFirst) {
    // The rectangle {0, 0, 100, 40} reaches the lower two quarters, children 0 and 1; {0, 0, 40,
    // 100} reaches 0 and 2. Walked singly, just child 0 is loaded when its object is met; fetched
    // together, each child that the rectangle accepts is. The objects seen are the same either
    // way, with the root's (9) first.
    const struct {
        bool Together;
        Geomet::TDRect Rect;
        std::vector<size_t> LoadedAtChild0, Seen;
    } cases[] = {
        {false, {0, 0, 100, 40}, {0}, {9, 0, 1}},
        {true, {0, 0, 100, 40}, {0, 1}, {9, 0, 1}},
        {true, {0, 0, 40, 100}, {0, 2}, {9, 0, 2}},
        {true, {0, 0, 100, 100}, {0, 1, 2, 3}, {9, 0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        // A new session for each case starts with no sector loaded, so the loaded children are the
        // work of this walk.
        TGisDatabase second;
        const TWalk walk = Walk(second, c.Together, c.Rect);
        EXPECT_EQ(walk.LoadedAtChild0, Children(c.LoadedAtChild0)) << c.Together << " " << c.Rect.X2;
        EXPECT_EQ(walk.Seen, Objects(c.Seen)) << c.Together << " " << c.Rect.X2;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(SectorWalkServerTest, AChildWhoseFetchFailedMeetsItsFailureAtItsOwnTurn) {
    std::vector<uint8_t> unknownVersion = EmptySectorBlock();
    // Turns the version at the head of an otherwise empty block into one that the reader does not
    // know. Writing it over child 1's block also takes away the object saved there.
    unknownVersion[2] = unknownVersion[3] = 0x7F;
    first_.DbClient().MapObjects.UpdateSectorData(childIDs_[1], unknownVersion);
    const std::string logged = "(TMapObjectList.LoadFromStream)";
    for (const bool together : {false, true}) {
        // The log keeps growing over both passes, so each is measured from its own starting count:
        // 0 in the first and 1 in the second.
        const size_t before = CountOf(LogText(), logged);
        TGisDatabase second;
        const TWalk walk = Walk(second, together, {0, 0, 100, 100});
        // Fetched together, children 0, 2 and 3 are ready but child 1 is not counted as loaded,
        // because its failure is put off until the walk gets there.
        EXPECT_EQ(walk.LoadedAtChild0, Children(together ? std::vector<size_t>{0, 2, 3} : std::vector<size_t>{0}))
            << together;
        // At child 0 nothing new may be in the log, even though the joint fetch has already met
        // the bad block.
        EXPECT_EQ(CountOf(walk.LogAtChild0, logged), before) << together;
        // The walk goes past the bad sector: its object is missing and those of children 2 and 3
        // still come.
        EXPECT_EQ(walk.Seen, Objects({9, 0, 2, 3})) << together;
        // Its own load read it as before: once, logged, incomplete.
        EXPECT_EQ(CountOf(LogText(), logged), before + 1) << together;
        EXPECT_TRUE(Sectors(second).AcquireSector(childIDs_[1])->LoadIncomplete()) << together;
    }
}

// The layer walk and the object locks of the map-object access: a layer whose
// root sector has one child, each holding one saved object.
class MapObjectEnumServerTest : public SectorsServerTest {
protected:
    MapObjectEnumServerTest() {
        TLayer* layer = OpenWithLayer(first_);
        layerID_ = layer->ID();
        rootID_ = layer->RootSectorID();
        const ComPtr<TSector> root = Sectors(first_).AcquireSector(rootID_);
        // The identifier is made first because three places need it: the child itself, the root's
        // link to it and the tests.
        childID_ = first_.DbClient().GenerateID();
        const ComPtr<TSector> child(static_cast<TSector*>(Sectors(first_).CreateObject(childID_, 0)));
        child->LayerID = layerID_;
        child->Bounds = {0, 0, 50, 50};
        child->Append();
        root->SetChildID(0, childID_);
        root->Save();
        SaveObject(first_, *root, kSectorsObjectA);
        SaveObject(first_, *child, kSectorsObjectB);
        MakeTestUser(first_.DbClient(), "Петров");
    }

    TGisDatabase first_;
    std::string layerID_, rootID_, childID_;
};

TEST_F(MapObjectEnumServerTest, ALayerWalkLeavesLoadedWhatWasLoaded) {
    TGisDatabase second;
    Open(second, "Петров");
    TMapObjects& objects = second.MapObjects();
    std::vector<std::string> seen;
    // The walk returns true when it got to the end without being stopped.
    EXPECT_TRUE(objects.ForEachObjectOfLayer(layerID_, [&](TMapObject& object, bool&) { seen.push_back(object.ID); }));
    EXPECT_EQ(seen.size(), 2u);
    // The walk had to load both sectors to show their objects, and unloaded them again since
    // neither was loaded before.
    EXPECT_TRUE(LoadedSectors(second, {rootID_, childID_}).empty());

    // Now the child is loaded before the walk starts, so it has to stay loaded after each of the
    // walks below, while the root must not.
    Sectors(second).AcquireSector(childID_)->GetObjects();
    seen.clear();
    EXPECT_FALSE(objects.ForEachObjectOfLayer(layerID_, [&](TMapObject& object, bool& stop) {
        seen.push_back(object.ID);
        // Setting stop ends the walk after the current object and makes it return false; the
        // cleanup is the same as after a full walk.
        stop = true;
    }));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(LoadedSectors(second, {rootID_, childID_}), (std::vector<std::string>{childID_}));

    // An error from the callback passes out to the caller, and the sectors that the walk loaded
    // are unloaded on that path too.
    EXPECT_THROW(objects.ForEachObjectOfLayer(layerID_, [](TMapObject&, bool&) { throw Exception("stop"); }),
                 Exception);
    EXPECT_EQ(LoadedSectors(second, {rootID_, childID_}), (std::vector<std::string>{childID_}));
    EXPECT_TRUE(objects.ObjectExists(kSectorsObjectA)); // known to the server, not loaded
    EXPECT_FALSE(objects.ObjectExists("0001000000FF"));
}

TEST_F(MapObjectEnumServerTest, ObjectLocksBelongToTheSessionThatTookThem) {
    TGisDatabase second;
    Open(second, "Петров");
    first_.MapObjects().LockObject(kSectorsObjectA);
    first_.MapObjects().LockObject(kSectorsObjectB);
    EXPECT_NE(second.MapObjects().GetObjectLockInfo(kSectorsObjectA), 0);
    // The lock is refused with an error even though the second session could read who holds it
    // just before.
    EXPECT_THROW(second.MapObjects().LockObject(kSectorsObjectA), Exception);
    // Both locks go in one call, which takes binary identifiers instead of texts. The second
    // session's two locks below succeed just if both were really released.
    first_.MapObjects().UnlockObjects({StrToBinId(kSectorsObjectA), StrToBinId(kSectorsObjectB)});
    second.MapObjects().LockObject(kSectorsObjectA);
    second.MapObjects().LockObject(kSectorsObjectB);
    second.MapObjects().UnlockObject(kSectorsObjectA);
    // Shows that UnlockObject gave A back. An error here would fail the test, so the call needs no
    // EXPECT; B stays with the second session.
    first_.MapObjects().LockObject(kSectorsObjectA);
}

} // namespace
} // namespace korvo::test

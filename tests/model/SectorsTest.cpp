// Sectors without a server: sector records built by hand, objects put in by
// ResetObjects, the LRU order and what FreeOne and FreeMemory may unload,
// unloading, children and the search for a rectangle's sector, and the
// refusal to save a sector whose last load was incomplete.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "model/Sectors.h"
#include "model/Styles.h"
#include "model/SectorTesting.h"
#include "platform/CodePages.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Goes into the three hand-built records and is expected back as the LayerID() of an object put
// into one of their sectors.
constexpr char kSectorsLayer[] = "000100000010";

// The sectors form a small tree: S0 covers 100 by 100, S1 and S2 split its half with y from 0 to
// 50, and no child covers the other half. The records bring no objects, so a test that needs some
// puts them in through Loaded.
class SectorsTest : public ::testing::Test {
protected:
    SectorsTest() {
        new TStyleProvider(&providers_);
        sectors_ = new TSectorProvider(&providers_);
        // The position in the list of child IDs is the child index: S1 is child 0 of S0, S2 is
        // child 1, and the two empty IDs leave indices 2 and 3 without a child.
        sectors_->LoadBlock(SectorRecords(kSectorsLayer, {{"S0", {0, 0, 100, 100}, {"S1", "S2", "", ""}},
                                           {"S1", {0, 0, 50, 50}, {}},
                                           {"S2", {50, 0, 100, 50}, {}}}));
    }

    TSector* Sector(const std::string& id) { return static_cast<TSector*>(sectors_->GetObject(id)); }
    // Loaded with one object of the given ID.
    TSector* Loaded(const std::string& sectorID, const std::string& objectID) {
        TSector* sector = Sector(sectorID);
        sector->ResetObjects();
        // This reference ends with the function. One kept longer would stop FreeOne and FreeMemory
        // from unloading the sector, as the held object AS0 shows further down.
        const ComPtr<TMapObject> object(new TMapObject(nullptr));
        object->ID = objectID;
        sector->Objects()->Add(object.Get());
        return sector;
    }
    // Walks from the head, the most recently used sector, to the tail. Each ID is followed by a
    // space, hence the trailing space in the expected strings.
    std::string LRUOrder() {
        std::string order;
        for (TLastRecentUsedNode* node = sectors_->LRUList().Head(); node; node = node->Next)
            order += static_cast<TSector*>(node->Obj)->ID() + " ";
        return order;
    }

    // Declared before providers_, which takes its address, so it is built first and destroyed
    // last.
    TDbClient db_;
    TStoredObjectProviderList providers_{nullptr, &db_, nullptr, nullptr};
    TSectorProvider* sectors_;
};

TEST_F(SectorsTest, AnEmptyBlockIsLoggedInRussianAndLeavesTheSectorLoadedAndEmpty) {
    TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    Sector("S1")->LoadBlock(TSharedBytes{});
    // The log is shared beyond this test, so its old name is put back before the file is read.
    ErrorLog().SetFileName(oldName);
    const std::string log = ReadFileBytes(dir.Path() / "errors.log");
    EXPECT_NE(log.find("TSector.LoadObjects"), std::string::npos) << log;
    // The log holds Russian text in code page 1251, so it is converted before the search. The
    // method name above is plain ASCII and can be found in the raw bytes.
    EXPECT_NE(Cp1251ToUtf8(log).find(SectorNoDataText), std::string::npos) << log;
    EXPECT_EQ(log.find("Stream read error"), std::string::npos) << log;
    EXPECT_TRUE(Sector("S1")->IsLoaded());
    EXPECT_EQ(Sector("S1")->Objects()->GetCount(), 0);
    // With true as the second argument the same empty block raises EReadError, carrying the text
    // that is otherwise logged.
    EXPECT_EQ(MessageOf<EReadError>([&] { Sector("S2")->LoadBlock(TSharedBytes{}, true); }), SectorNoDataText);
}

TEST_F(SectorsTest, GetObjectsMovesTheSectorToTheHeadAndFreeOneTakesTheTail) {
    // GetObjects is what moves a sector to the head. The list it returns is dropped at once, so no
    // sector stays held.
    for (const char* id : {"S0", "S1", "S2"}) Loaded(id, std::string("A") + id)->GetObjects();
    EXPECT_EQ(LRUOrder(), "S2 S1 S0 ");
    Sector("S0")->GetObjects();
    EXPECT_EQ(LRUOrder(), "S0 S2 S1 ");

    // S1 is at the tail and goes first. Its object leaves the cache and its node leaves the LRU
    // list.
    EXPECT_TRUE(sectors_->Cacher().FreeOne());
    EXPECT_FALSE(Sector("S1")->IsLoaded());
    EXPECT_EQ(sectors_->Cache().Find("AS1"), nullptr);
    EXPECT_EQ(LRUOrder(), "S0 S2 ");

    // A held list and a held object keep their sectors.
    const ComPtr<TMapObjectList> held = Sector("S2")->GetObjects();
    // S2 is kept by its list and S0 by this one object, so FreeOne finds no sector to unload and
    // returns false.
    const ComPtr<TMapObject> object(sectors_->Cache().Find("AS0"));
    EXPECT_FALSE(sectors_->Cacher().FreeOne());
    EXPECT_TRUE(Sector("S0")->IsLoaded());
    EXPECT_TRUE(Sector("S2")->IsLoaded());
    sectors_->FreeMemory();
    EXPECT_TRUE(Sector("S0")->IsLoaded());

    // Unloaded, the held object leaves the cache and loses its layer and sector.
    Sector("S0")->Unload();
    // Unlike FreeOne, a direct Unload goes ahead although the object is held. The reference keeps
    // the object alive, so its cleared fields can still be read.
    EXPECT_EQ(object->LayerID(), "");
    EXPECT_EQ(object->SectorID(), "");
    EXPECT_EQ(sectors_->Cache().Find("AS0"), nullptr);
    EXPECT_EQ(Sector("S0")->LoadedSize, 0);
}

TEST_F(SectorsTest, FreeMemoryUnloadsEverySectorNobodyHolds) {
    for (const char* id : {"S0", "S1", "S2"}) Loaded(id, std::string("A") + id)->GetObjects();
    const ComPtr<TMapObjectList> held = Sector("S1")->GetObjects();
    sectors_->FreeMemory();
    EXPECT_FALSE(Sector("S0")->IsLoaded());
    EXPECT_TRUE(Sector("S1")->IsLoaded());
    EXPECT_FALSE(Sector("S2")->IsLoaded());
    // The one object left is AS1, in the held sector S1.
    EXPECT_EQ(sectors_->Cache().GetCount(), 1);
}

TEST_F(SectorsTest, ObjectsKnowTheirSectorWhileLoaded) {
    TSector* sector = Loaded("S1", "0001000000FF");
    TMapObject* object = sectors_->Cache().Find("0001000000FF");
    ASSERT_NE(object, nullptr);
    // Loaded sets just the ID. The layer, the sector and the cache entry come from adding the
    // object to the sector's list.
    EXPECT_EQ(object->LayerID(), kSectorsLayer);
    EXPECT_EQ(object->SectorID(), "S1");
    EXPECT_EQ(sector->Objects()->Owner(), sector);
}

TEST_F(SectorsTest, ChildrenAndTheSectorOfARectangle) {
    TSector* root = Sector("S0");
    EXPECT_EQ(root->GetChild(0), Sector("S1"));
    EXPECT_EQ(root->GetChild(2), nullptr);
    EXPECT_EQ(sectors_->FindSectorForRect(root, {10, 10, 20, 20}).Get(), Sector("S1"));
    EXPECT_EQ(sectors_->FindSectorForRect(root, {60, 10, 70, 20}).Get(), Sector("S2"));
    // The rectangle runs from x 40 to 60 across the border at 50, so neither child contains it
    // whole and the root is the answer.
    EXPECT_EQ(sectors_->FindSectorForRect(root, {40, 10, 60, 20}).Get(), root);
    EXPECT_EQ(sectors_->FindSectorForRect(root, {-10, 0, 5, 5}).Get(), root); // nowhere: the root

    TSector* cached = root->GetChild(1);
    // Setting the ID the child already has keeps the resolved sector, while an empty ID drops it.
    root->SetChildID(1, "S2");
    EXPECT_EQ(root->GetChild(1), cached);
    root->SetChildID(1, "");
    EXPECT_EQ(root->GetChild(1), nullptr);
    root->SetChildID(0, "S9"); // unknown: looked up again each time
    EXPECT_EQ(root->GetChild(0), nullptr);
}

TEST_F(SectorsTest, AnIncompleteLoadIsMarkedAndSaveObjectsRefusesIt) {
    TSector* sector = Sector("S1");
    // The client has no database: the block cannot be fetched.
    EXPECT_ANY_THROW(sector->GetObjects());
    // The failed load leaves the sector loaded but marked incomplete. SaveObjects checks that
    // mark, since writing a partly read sector would replace the stored block with less than it
    // held.
    EXPECT_TRUE(sector->IsLoaded());
    EXPECT_TRUE(sector->LoadIncomplete());
    EXPECT_EQ(MessageOf<EStoredObject>([&] { sector->SaveObjects(); }),
              "Блок геометрии сектора [S1] прочитан не полностью: запись блока геометрии отменена");
    // A sector emptied for a transaction may be saved again.
    sector->ResetObjects();
    EXPECT_FALSE(sector->LoadIncomplete());
}

} // namespace
} // namespace korvo::test

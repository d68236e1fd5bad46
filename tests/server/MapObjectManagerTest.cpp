// The map-object manager on a real SQLite GIS database: loading both tables,
// object information updates and what SQL they run, the layer streams, the
// link operations, and the binary requests against bytes built by hand.
#include "server/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TracingZeDb.h"
#include "base/SimpleParams.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbTestSupport.h"
#include "server/MapObjectsRig.h"
#include "support/CountedObject.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::AssertionOf;
using test::HexString;
using test::KorvoDbFile;
using test::MessageOf;
using test::ToHex;
using test::TTracingZeDb;

using Texts = std::vector<std::string>;

// Keeps every chunk; reports a cancel once CancelAfter chunks were written.
class TMapObjectsChunkRecorder final : public test::TCounted<IResponseWriter> {
public:
    std::vector<std::string> Chunks;
    size_t CancelAfter = SIZE_MAX;

    bool IsCancelled() override { return Chunks.size() >= CancelAfter; }
    void Write(std::span<const uint8_t> data) override { Chunks.emplace_back(data.begin(), data.end()); }

    std::vector<size_t> Sizes() const {
        std::vector<size_t> sizes;
        for (const std::string& chunk : Chunks)
            sizes.push_back(chunk.size());
        return sizes;
    }
};

// The 6 bytes of an identifier: space and number, little-endian.
std::string MapIdWire(uint16_t space, uint32_t number) {
    const uint8_t bytes[6] = {uint8_t(space),        uint8_t(space >> 8),          uint8_t(number),
                              uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
    return std::string(reinterpret_cast<const char*>(bytes), 6);
}

std::string MapCountWire(uint32_t count) {
    const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

struct MapObjectManagerTest : ::testing::Test {
    KorvoDbFile file;
    ComPtr<TTracingZeDb> traced;
    test::TMapObjectsRig rig;
    TSectorsData& sectors = rig.sectors;
    TNotifyManager& notify = rig.notify;
    TLockManager& locks = rig.locks;
    ComPtr<TMapObjectManager>& manager = rig.manager;
    ComPtr<TMapObjectsChunkRecorder> writer{new TMapObjectsChunkRecorder};

    MapObjectManagerTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        traced = ComPtr<TTracingZeDb>(new TTracingZeDb(file.Db()));
    }

    void Open(bool readOnly = false) {
        const ComPtr<ISimpleParams> params = file.Db().GetConnectionParams();
        if (readOnly) params->SetAsString(Variant("READONLY"), "1");
        sectors.Open(ComPtr<IZeDb>(traced.Get()));
        manager->Open(ComPtr<IZeDb>(traced.Get()), *params);
        traced->Trace.clear();
    }
    void AddInfo(const std::string& id, const std::string& layer, const std::string& sector) const {
        file.Exec({"INSERT INTO KORVO_OBJINFO (ID, LAYERID, SECTORID) VALUES ('" + id + "', '" + layer + "', '" +
                   sector + "')"});
    }
    void AddLink(const std::string& a, const std::string& b) const {
        file.Exec({"INSERT INTO KORVO_LINKS (OBJECT1ID, OBJECT2ID) VALUES ('" + a + "', '" + b + "')"});
    }
    // "object:layer:sector" per entry in list order.
    Texts Entries() const {
        Texts entries;
        for (const TObjectInfo& info : manager->ObjectInfos())
            entries.push_back(BinIdToStr(ObjectIdOf(info)) + ":" + BinIdToStr(LayerIdOf(info)) + ":" +
                              BinIdToStr(SectorIdOf(info)));
        return entries;
    }
    // "a-b" per pair in list order.
    Texts Pairs() const {
        Texts pairs;
        for (int32_t i = 0; i < manager->Links().GetCount(); ++i) {
            const TBinIdPair pair = manager->Links().Get(i);
            pairs.push_back(BinIdToStr(pair.A) + "-" + BinIdToStr(pair.B));
        }
        return pairs;
    }
    std::string InfoRows() const { return file.Rows("SELECT ID, LAYERID, SECTORID FROM KORVO_OBJINFO ORDER BY ID"); }
    std::string LinkRows() const {
        return file.Rows("SELECT OBJECT1ID, OBJECT2ID FROM KORVO_LINKS ORDER BY OBJECT1ID, OBJECT2ID");
    }
    void Request(const std::string& bytes) {
        manager->HandleBinaryRequest(test::Bytes(bytes), *writer);
    }
};

constexpr const char* kLayer = "000100000010";
constexpr const char* kSector = "000100000020";

TEST_F(MapObjectManagerTest, LoadSkipsBadRowsAndSortsByNumberThenSpace) {
    AddInfo("000200000005", kLayer, kSector);
    AddInfo("000100000006", kLayer, kSector);
    AddInfo("000100000005", kLayer, "000100000021");
    AddInfo("NOID", kLayer, kSector);
    AddInfo("000100000007", "", kSector);
    AddInfo(" 00010000000a ", kLayer, kSector); // blanks and lower case parse
    AddLink("000100000005", "000100000006");
    AddLink("000100000005", "NOID");
    Open();
    EXPECT_EQ(Entries(), (Texts{"000100000005:000100000010:000100000021", "000200000005:000100000010:000100000020",
                                "000100000006:000100000010:000100000020", "00010000000A:000100000010:000100000020"}));
    EXPECT_EQ(Pairs(), Texts{"000100000005-000100000006"});
    EXPECT_EQ(manager->NotifySubject(), notify.RegisterSubject("SysMapObjects"));
}

TEST_F(MapObjectManagerTest, LookupsAndTheirFailures) {
    AddInfo("000100000005", kLayer, kSector);
    Open();
    EXPECT_TRUE(manager->IsObjectInfoExists("000100000005"));
    EXPECT_FALSE(manager->IsObjectInfoExists("000100000006"));
    std::string layer, sector;
    manager->GetObjectInfo("000100000005", layer, sector);
    EXPECT_EQ(layer + "/" + sector, "000100000010/000100000020");
    EXPECT_EQ(MessageOf<Exception>([&] { manager->GetObjectInfo("000100000006", layer, sector); }),
              "Ошибка получения информации об объекте: не найден идентификатор [000100000006]");
    EXPECT_EQ(MessageOf<Exception>([&] { manager->IsObjectInfoExists("xyz"); }), "Invalid identifier: [xyz]");
    EXPECT_TRUE(traced->Trace.empty());

    manager->Close();
    EXPECT_EQ(MessageOf<Exception>([&] { manager->IsObjectInfoExists("000100000005"); }), DbClosedText);
}

TEST_F(MapObjectManagerTest, UpdateWithTheStoredLayerAndSectorRunsNoSql) {
    AddInfo("000100000005", kLayer, kSector);
    Open();
    manager->UpdateObjectInfo("000100000005", kLayer, kSector);
    EXPECT_TRUE(traced->Trace.empty());

    manager->UpdateObjectInfo("000100000005", kLayer, "000100000021");
    EXPECT_EQ(traced->Trace, Texts{"UPDATE KORVO_OBJINFO:1"});
    EXPECT_EQ(InfoRows(), "000100000005|000100000010|000100000021");
    EXPECT_EQ(Entries(), Texts{"000100000005:000100000010:000100000021"});
}

TEST_F(MapObjectManagerTest, NewEntriesLandAtTheirSortedPlacesInOneTransaction) {
    AddInfo("000100000002", kLayer, kSector);
    AddInfo("000100000004", kLayer, kSector);
    AddInfo("000100000006", kLayer, kSector);
    Open();
    TObjectInfoUpdates updates;
    const TBinId layer = StrToBinId(kLayer), sector = StrToBinId(kSector), other = StrToBinId("000100000022");
    updates.Updates = {{StrToBinId("000100000007"), layer, sector},
                       {StrToBinId("000100000003"), layer, sector},
                       {StrToBinId("000100000004"), layer, other},
                       {StrToBinId("000100000006"), layer, other}};
    updates.Deletes = {StrToBinId("000100000006"), StrToBinId("000100000002")};
    manager->ApplyObjectInfoUpdates(updates);
    // A deleted object that comes again among the updates is new.
    EXPECT_EQ(traced->Trace, (Texts{"BEGIN", "DELETE KORVO_OBJINFO:2", "INSERT KORVO_OBJINFO:3",
                                    "UPDATE KORVO_OBJINFO:1", "COMMIT"}));
    EXPECT_EQ(Entries(), (Texts{"000100000003:000100000010:000100000020", "000100000004:000100000010:000100000022",
                                "000100000006:000100000010:000100000022", "000100000007:000100000010:000100000020"}));
    EXPECT_EQ(InfoRows(), "000100000003|000100000010|000100000020\n000100000004|000100000010|000100000022\n"
                          "000100000006|000100000010|000100000022\n000100000007|000100000010|000100000020");
}

TEST_F(MapObjectManagerTest, AnUnknownDeleteFailsBeforeAnythingChanges) {
    AddInfo("000100000002", kLayer, kSector);
    Open();
    TObjectInfoUpdates updates;
    updates.Updates = {{StrToBinId("000100000009"), StrToBinId(kLayer), StrToBinId(kSector)}};
    updates.Deletes = {StrToBinId("000100000002"), StrToBinId("000100000003")};
    EXPECT_EQ(MessageOf<Exception>([&] { manager->ApplyObjectInfoUpdates(updates); }),
              "Ошибка удаления информации об объекте: не найден идентификатор [000100000003]");
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_EQ(Entries(), Texts{"000100000002:000100000010:000100000020"});
}

TEST_F(MapObjectManagerTest, AFailedStatementRollsBackAndMemoryStays) {
    AddInfo("000100000002", kLayer, kSector);
    Open();
    TObjectInfoUpdates updates;
    updates.Updates = {{StrToBinId("000100000009"), StrToBinId(kLayer), StrToBinId(kSector)}};
    updates.Deletes = {StrToBinId("000100000002")};
    traced->FailOn = "INSERT";
    EXPECT_FALSE(MessageOf<Exception>([&] { manager->ApplyObjectInfoUpdates(updates); }).empty());
    EXPECT_EQ(traced->Trace.back(), "ROLLBACK");
    EXPECT_EQ(InfoRows(), "000100000002|000100000010|000100000020");
    EXPECT_EQ(Entries(), Texts{"000100000002:000100000010:000100000020"});
}

TEST_F(MapObjectManagerTest, WritesRefuseAReadOnlyDatabase) {
    AddInfo("000100000002", kLayer, kSector);
    Open(true);
    EXPECT_EQ(MessageOf<Exception>([&] { manager->DeleteObjectInfo("000100000002"); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { manager->SetTopoLinks("000100000002", Variant()); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { manager->UpdateSectorData("000100000020", {}); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { manager->AddTopoLinks({"000100000002;000100000003"}); }), DbReadOnlyText);
    EXPECT_EQ(MessageOf<Exception>([&] { manager->RemoveTopoLinksFor({"000100000002"}); }), DbReadOnlyText);
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_TRUE(manager->IsObjectInfoExists("000100000002"));
}

TEST_F(MapObjectManagerTest, DeleteForLayerAndLayerObjectIds) {
    AddInfo("000100000002", kLayer, kSector);
    AddInfo("000100000003", "000100000011", kSector);
    AddInfo("000100000004", kLayer, kSector);
    Open();
    EXPECT_EQ(manager->GetLayerObjectIDs(kLayer), (Texts{"000100000002", "000100000004"}));
    manager->DeleteObjectInfo("000100000003");
    manager->DeleteObjectInfoForLayer(kLayer);
    EXPECT_TRUE(manager->ObjectInfos().empty());
    EXPECT_EQ(InfoRows(), "");
}

TEST_F(MapObjectManagerTest, LayerStreamsGoInChunksOf240000Bytes) {
    file.Exec({"WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 25000) "
               "INSERT INTO KORVO_OBJINFO (ID, LAYERID, SECTORID) SELECT printf('0001%08X', v), '" +
               std::string(kLayer) + "', '" + kSector + "' FROM n"});
    AddInfo("000100000000", "000100000011", kSector);
    Open();
    manager->GetObjectInfoForLayer(kLayer, *writer);
    EXPECT_EQ(writer->Sizes(), (std::vector<size_t>{240000, 60000}));
    EXPECT_EQ(writer->Chunks[0].substr(0, 24), "000100000001000100000002");

    writer->Chunks.clear();
    manager->GetObjectSectorsForLayer(kLayer, *writer);
    EXPECT_EQ(writer->Sizes(), (std::vector<size_t>{240000, 240000, 120000}));
    EXPECT_EQ(writer->Chunks[2].substr(119976), "0001000061A8000100000020");

    // A cancelled call stops between chunks.
    writer->Chunks.clear();
    writer->CancelAfter = 1;
    manager->GetObjectSectorsForLayer(kLayer, *writer);
    EXPECT_EQ(writer->Sizes(), std::vector<size_t>{240000});

    // An empty layer sends nothing.
    writer->Chunks.clear();
    writer->CancelAfter = SIZE_MAX;
    manager->GetObjectInfoForLayer("000100000012", *writer);
    EXPECT_TRUE(writer->Chunks.empty());
}

TEST_F(MapObjectManagerTest, TopoLinksOfAnObject) {
    AddLink("000100000001", "000100000002");
    AddLink("000100000003", "000100000001");
    AddLink("000100000004", "000100000005");
    AddLink("000100000002", "000100000001");
    Open();
    const Variant links = manager->GetTopoLinks("000100000001");
    EXPECT_EQ(links.LowBound(1), 0);
    ASSERT_EQ(links.HighBound(1), 1);
    EXPECT_EQ(links.GetElementAt(0).AsString() + "," + links.GetElementAt(1).AsString(),
              "000100000002,000100000003");
    EXPECT_EQ(manager->GetTopoLinks("bad").HighBound(1), -1);
}

TEST_F(MapObjectManagerTest, SetTopoLinksMakesTheLinksExactlyTheGivenSet) {
    AddLink("000100000001", "000100000002");
    AddLink("000100000003", "000100000001");
    AddLink("000100000004", "000100000005");
    Open();
    const Variant wanted[] = {Variant("000100000003"), Variant("000100000006")};
    manager->SetTopoLinks("000100000001", Variant::CreateVariantArray(wanted));
    // The removed pair's place is taken by the last one.
    EXPECT_EQ(Pairs(), (Texts{"000100000004-000100000005", "000100000003-000100000001",
                              "000100000001-000100000006"}));
    EXPECT_EQ(LinkRows(), "000100000001|000100000006\n000100000003|000100000001\n000100000004|000100000005");

    // An empty array removes every link of the object.
    manager->SetTopoLinks("000100000001", Variant::CreateVariantArray({}));
    EXPECT_EQ(Pairs(), Texts{"000100000004-000100000005"});
    EXPECT_EQ(LinkRows(), "000100000004|000100000005");
}

TEST_F(MapObjectManagerTest, SetTopoLinksWritesTheTextFormOfTheObject) {
    Open();
    const Variant wanted[] = {Variant("000100000002"), Variant("000100000002")};
    manager->SetTopoLinks(" 000100000a01", Variant::CreateVariantArray(wanted));
    EXPECT_EQ(LinkRows(), "000100000A01|000100000002");
    // So the row goes again when the links are emptied.
    manager->SetTopoLinks("000100000A01", Variant());
    EXPECT_EQ(LinkRows(), "");
    EXPECT_TRUE(Pairs().empty());
}

TEST_F(MapObjectManagerTest, SetTopoLinksReloadsTheLinksWhenTheDeleteFails) {
    AddLink("000100000001", "000100000002");
    AddLink("000100000001", "000100000003");
    Open();
    traced->FailOn = "DELETE";
    EXPECT_FALSE(MessageOf<Exception>([&] { manager->SetTopoLinks("000100000001", Variant()); }).empty());
    EXPECT_EQ(Pairs(), (Texts{"000100000001-000100000002", "000100000001-000100000003"}));
    EXPECT_EQ(LinkRows(), "000100000001|000100000002\n000100000001|000100000003");
}

TEST_F(MapObjectManagerTest, AddTopoLinksSkipsPairsThatExistInEitherOrder) {
    AddLink("000100000001", "000100000002");
    Open();
    manager->AddTopoLinks({"000100000002;000100000001"});
    EXPECT_TRUE(traced->Trace.empty());
    manager->AddTopoLinks({});
    EXPECT_TRUE(traced->Trace.empty());

    manager->AddTopoLinks({"000100000003;000100000004", "000100000004;000100000003", "000100000001;000100000002"});
    EXPECT_EQ(traced->Trace, Texts{"INSERT KORVO_LINKS:1"});
    EXPECT_EQ(Pairs(), (Texts{"000100000001-000100000002", "000100000003-000100000004"}));
    EXPECT_EQ(LinkRows(), "000100000001|000100000002\n000100000003|000100000004");

    EXPECT_EQ(AssertionOf([&] { manager->AddTopoLinks({"000100000005;000100000006", "000100000007"}); }),
              "Invalid params");
    EXPECT_EQ(Pairs().size(), 2u);
}

TEST_F(MapObjectManagerTest, RemoveTopoLinksForDeletesInBatches) {
    file.Exec({"WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 250) "
               "INSERT INTO KORVO_LINKS (OBJECT1ID, OBJECT2ID) SELECT printf('0001%08X', v), '000200000001' FROM n"});
    AddLink("000300000001", "000300000002");
    AddLink("000300000003", "000300000004");
    Open();
    TStringDynArray ids;
    for (int v = 1; v <= 250; ++v)
        ids.push_back(BinIdToStr(TBinId{1, uint32_t(v)}));
    ids.push_back("000300000004");
    manager->RemoveTopoLinksFor(ids);
    Texts deletes;
    for (const std::string& sql : traced->Trace)
        if (sql.rfind("DELETE", 0) == 0) deletes.push_back(sql.substr(0, sql.find(" IN (")));
    EXPECT_EQ(deletes, (Texts{"DELETE FROM KORVO_LINKS WHERE OBJECT1ID", "DELETE FROM KORVO_LINKS WHERE OBJECT1ID",
                              "DELETE FROM KORVO_LINKS WHERE OBJECT1ID", "DELETE FROM KORVO_LINKS WHERE OBJECT2ID"}));
    ASSERT_EQ(traced->Trace.size(), 6u); // with BEGIN and COMMIT
    EXPECT_EQ(traced->Trace[3].size(), std::string("DELETE FROM KORVO_LINKS WHERE OBJECT1ID IN ()").size() + 50 * 15 - 1);
    EXPECT_EQ(traced->Trace[4], "DELETE FROM KORVO_LINKS WHERE OBJECT2ID IN ('000300000004')");
    EXPECT_EQ(Pairs(), Texts{"000300000001-000300000002"});
    EXPECT_EQ(LinkRows(), "000300000001|000300000002");

    traced->Trace.clear();
    manager->RemoveTopoLinksFor({});
    EXPECT_TRUE(traced->Trace.empty());
    EXPECT_EQ(MessageOf<Exception>([&] { manager->RemoveTopoLinksFor({"x') OR 1=1 --"}); }),
              "Invalid identifier: [x') OR 1=1 --]");
}

TEST_F(MapObjectManagerTest, BinaryRequestZeroAppliesUpdatesAndDeletes) {
    AddInfo("000100000002", kLayer, kSector);
    Open();
    Request(std::string(1, '\0') + MapCountWire(1) + MapIdWire(1, 3) + MapIdWire(1, 0x10) + MapIdWire(1, 0x20) +
            MapCountWire(1) + MapIdWire(1, 2));
    EXPECT_EQ(InfoRows(), "000100000003|000100000010|000100000020");
    EXPECT_TRUE(writer->Chunks.empty());
}

TEST_F(MapObjectManagerTest, BinaryRequestOneAnswersLayerAndSectorOrZeros) {
    AddInfo("000100000002", kLayer, kSector);
    Open();
    Request(std::string(1, '\1') + MapCountWire(2) + MapIdWire(1, 2) + MapIdWire(1, 9));
    ASSERT_EQ(writer->Chunks.size(), 1u);
    EXPECT_EQ(ToHex(writer->Chunks[0]), ToHex(MapIdWire(1, 0x10) + MapIdWire(1, 0x20) + std::string(12, '\0')));
}

TEST_F(MapObjectManagerTest, BinaryRequestTwoUnlocksWhatItTookWhenALockFails) {
    Open();
    locks.Lock(7, "MapObjects\\000100000003");
    EXPECT_EQ(MessageOf<Exception>([&] {
                  Request(std::string(1, '\2') + MapCountWire(3) + MapIdWire(1, 1) + MapIdWire(1, 2) +
                          MapIdWire(1, 3));
              }),
              LockedByOtherText);
    EXPECT_EQ(locks.Count(), 1u);

    Request(std::string(1, '\2') + MapCountWire(2) + MapIdWire(1, 1) + MapIdWire(1, 2));
    EXPECT_EQ(locks.Query(0, "MapObjects\\000100000002").State, TLockState::Mine);
    Request(std::string(1, '\3') + MapCountWire(2) + MapIdWire(1, 1) + MapIdWire(1, 2));
    EXPECT_EQ(locks.Count(), 1u);
}

TEST_F(MapObjectManagerTest, BinaryRequestFourAnswersPairsInPairListOrder) {
    AddLink("000100000005", "000100000001");
    AddLink("000100000003", "000100000004");
    AddLink("000100000001", "000100000002");
    AddLink("000100000006", "000100000005");
    Open();
    Request(std::string(1, '\4') + MapCountWire(2) + MapIdWire(1, 5) + MapIdWire(1, 2));
    ASSERT_EQ(writer->Chunks.size(), 1u);
    EXPECT_EQ(ToHex(writer->Chunks[0]), ToHex(MapIdWire(1, 5) + MapIdWire(1, 1) + MapIdWire(1, 1) +
                                              MapIdWire(1, 2) + MapIdWire(1, 6) + MapIdWire(1, 5)));
}

TEST_F(MapObjectManagerTest, BadBinaryRequests) {
    Open();
    EXPECT_EQ(MessageOf<Exception>([&] { Request(std::string(1, '\7')); }),
              "Неизвестный код функции [7] (TMapObjectManager.HandleBinaryRequest)");
    // Counts are checked against the bytes left before anything is allocated.
    EXPECT_EQ(MessageOf<Exception>([&] { Request(std::string(1, '\1') + MapCountWire(0x7FFFFFFF)); }),
              test::EndOfData);
    EXPECT_EQ(MessageOf<Exception>([&] { Request(std::string(1, '\0') + MapCountWire(1) + MapIdWire(1, 1)); }),
              test::EndOfData);
    EXPECT_EQ(MessageOf<Exception>([&] { Request(""); }), test::EndOfData);
    EXPECT_TRUE(writer->Chunks.empty());
}

TEST_F(MapObjectManagerTest, SectorGeometryPassesThroughTheCache) {
    file.Exec({"INSERT INTO KORVO_SECTORS (ID, OBJECTS) VALUES ('000100000020', X'0A0B')"});
    Open();
    EXPECT_EQ(manager->GetSectorData("000100000020"), (std::vector<uint8_t>{0x0A, 0x0B}));
    manager->UpdateSectorData("000100000020", std::vector<uint8_t>{0x0C});
    EXPECT_EQ(file.Scalar("SELECT hex(OBJECTS) FROM KORVO_SECTORS"), "0C");
    EXPECT_TRUE(sectors.IsCached("000100000020"));
}

} // namespace
} // namespace korvo

// The sector geometry cache on a real SQLite GIS database: reads served from
// memory, eviction by recency and total size, writes through to
// KORVO_SECTORS, and the failures that leave a sector uncached.
#include "server/SectorData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TracingZeDb.h"
#include "server/DbUpgrades.h"
#include "server/IDManagers.h"
#include "server/KorvoDbTestSupport.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;
using test::TTracingZeDb;

using Ids = std::vector<std::string>;

struct SectorDataTest : ::testing::Test {
    KorvoDbFile file;
    ComPtr<TTracingZeDb> traced;
    TSectorsData sectors;

    SectorDataTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        traced = ComPtr<TTracingZeDb>(new TTracingZeDb(file.Db()));
        sectors.Open(ComPtr<IZeDb>(traced.Get()));
    }

    // A sector row whose block is size zero bytes.
    void AddSector(const std::string& id, int64_t size) const {
        file.Exec({"INSERT INTO KORVO_SECTORS (ID, OBJECTS) VALUES ('" + id + "', zeroblob(" +
                   std::to_string(size) + "))"});
    }
    size_t Selects() const {
        return size_t(std::count_if(traced->Trace.begin(), traced->Trace.end(),
                                    [](const std::string& sql) { return sql.rfind("SELECT", 0) == 0; }));
    }
};

TEST_F(SectorDataTest, ReadingASectorTwiceQueriesTheDatabaseOnce) {
    file.Exec({"INSERT INTO KORVO_SECTORS (ID, OBJECTS) VALUES ('0001000003E8', X'0102FF00')"});
    const std::vector<uint8_t> block{0x01, 0x02, 0xFF, 0x00};
    EXPECT_EQ(sectors.Get("0001000003E8"), block);
    EXPECT_EQ(sectors.Get("0001000003E8"), block);
    EXPECT_EQ(Selects(), 1u);
    EXPECT_EQ(sectors.TotalSize(), 4);
    // Identifiers compare exactly: another spelling is another sector.
    EXPECT_EQ(MessageOf<Exception>([&] { sectors.Get("0001000003e8"); }),
              "Не найден блок геометрии объектов, сектор: \"0001000003e8\"");
    EXPECT_FALSE(sectors.IsCached("0001000003e8"));
}

TEST_F(SectorDataTest, BlocksAreEvictedLeastRecentlyUsedFirstAboveTheLimit) {
    AddSector("A", 20'000'000);
    AddSector("B", 15'000'000);
    AddSector("C", 40'000'000);
    sectors.Get("A");
    sectors.Get("B");
    EXPECT_EQ(sectors.RecencyOrder(), Ids{"B"});
    EXPECT_EQ(sectors.TotalSize(), 15'000'000);
    // A block above the limit is not evicted by its own addition: it stays alone.
    EXPECT_EQ(sectors.Get("C").size(), 40'000'000u);
    EXPECT_EQ(sectors.RecencyOrder(), Ids{"C"});
    EXPECT_EQ(sectors.TotalSize(), 40'000'000);
}

TEST_F(SectorDataTest, AReadMakesItsBlockTheMostRecentlyUsed) {
    for (const char* id : {"A", "B", "C", "D"})
        AddSector(id, 10'000'000);
    sectors.Get("A");
    sectors.Get("B");
    sectors.Get("C");
    sectors.Get("A");
    EXPECT_EQ(sectors.RecencyOrder(), (Ids{"B", "C", "A"}));
    sectors.Get("D"); // 40 000 000 bytes: the least recently used goes
    EXPECT_EQ(sectors.RecencyOrder(), (Ids{"C", "A", "D"}));
    EXPECT_EQ(sectors.TotalSize(), 30'000'000);
    EXPECT_EQ(Selects(), 4u);
}

TEST_F(SectorDataTest, UpdateWritesThroughAndCaches) {
    AddSector("S", 3);
    sectors.Get("S");
    const std::vector<uint8_t> block{0xAB, 0xCD};
    sectors.Update("S", block);
    EXPECT_EQ(file.Scalar("SELECT hex(OBJECTS) FROM KORVO_SECTORS WHERE ID = 'S'"), "ABCD");
    EXPECT_EQ(sectors.TotalSize(), 2);
    const size_t selects = Selects();
    EXPECT_EQ(sectors.Get("S"), block);
    EXPECT_EQ(Selects(), selects);
}

TEST_F(SectorDataTest, WritingASectorWithoutRowFailsAndLeavesTheTableUnchanged) {
    AddSector("S", 3);
    const std::string before = file.Rows("SELECT ID, hex(OBJECTS) FROM KORVO_SECTORS");
    EXPECT_EQ(MessageOf<Exception>([&] { sectors.Update("X", std::vector<uint8_t>{1, 2}); }),
              "Ошибка обновления данных: не найден блок геометрии объектов, сектор: \"X\"");
    EXPECT_EQ(file.Rows("SELECT ID, hex(OBJECTS) FROM KORVO_SECTORS"), before);
    EXPECT_FALSE(sectors.IsCached("X"));
    EXPECT_EQ(sectors.TotalSize(), 0);
}

TEST_F(SectorDataTest, AFailedWriteLeavesTheSectorUncached) {
    AddSector("S", 3);
    sectors.Get("S");
    traced->FailOn = "UPDATE";
    EXPECT_FALSE(MessageOf<Exception>([&] { sectors.Update("S", std::vector<uint8_t>{9}); }).empty());
    EXPECT_FALSE(sectors.IsCached("S"));
    EXPECT_EQ(sectors.TotalSize(), 0);
    EXPECT_EQ(sectors.Get("S"), std::vector<uint8_t>(3, 0));
}

TEST_F(SectorDataTest, DropResetAndClose) {
    AddSector("A", 5);
    AddSector("B", 7);
    sectors.Get("A");
    sectors.Get("B");
    sectors.Drop("A");
    sectors.Drop("none");
    EXPECT_EQ(sectors.RecencyOrder(), Ids{"B"});
    EXPECT_EQ(sectors.TotalSize(), 7);
    sectors.Reset();
    EXPECT_EQ(sectors.Count(), 0u);
    EXPECT_EQ(sectors.TotalSize(), 0);

    sectors.Get("A");
    sectors.Close();
    EXPECT_EQ(sectors.Count(), 0u);
    EXPECT_EQ(MessageOf<Exception>([&] { sectors.Get("A"); }), DbClosedText);
    EXPECT_EQ(MessageOf<Exception>([&] { sectors.Update("A", {}); }), DbClosedText);
}

} // namespace
} // namespace korvo

// The table data cache: copies loaded once and kept current by the server's
// changes, dropped when their table changes shape, and freed least recently
// used first when the cache coordinator finds memory short.
#include "db/SemDataServers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "platform/MemoryStatus.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

// Memory reads as short (above the limit) or not while the object lives.
class TTableCacheMemoryShort {
public:
    explicit TTableCacheMemoryShort(bool isShort) : isShort_(isShort) {
        previous_ = SetAllocatedBytesReading(
            [this] { return isShort_ ? uint64_t(MemoryLimit()) + 1 : uint64_t(0); });
    }
    ~TTableCacheMemoryShort() { SetAllocatedBytesReading(previous_); }
    TTableCacheMemoryShort(const TTableCacheMemoryShort&) = delete;
    TTableCacheMemoryShort& operator=(const TTableCacheMemoryShort&) = delete;

private:
    bool isShort_;
    TAllocatedBytesReading previous_;
};

// A cache whose loader makes tables of two fields (ID, NAME) from rows kept
// here, counting the loads of each table.
struct TableCacheTest : ::testing::Test {
    TCacheCoordinator coordinator;
    std::map<std::string, std::vector<std::pair<int32_t, std::string>>> database{
        {"A", {{1, "one"}, {2, "two"}, {2, "again"}, {3, "three"}}},
        {"B", {{1, "b"}}},
        {"C", {{1, "c"}}},
        {"D", {{1, "d"}}},
    };
    std::map<std::string, int> loads;
    ComPtr<TTableDataCache> cache{new TTableDataCache(&coordinator, [this](const std::string& name) {
        ++loads[name];
        const ComPtr<IMemTable> table = CreateMemTable();
        table->SetName(name);
        table->AddField("ID", TSemFieldType::FindByName("Integer"));
        table->AddField("NAME", TSemFieldType::FindByName("String"));
        for (const auto& [id, text] : database.at(name)) table->AppendRow({0, 1}, {Variant(id), Variant(text)});
        return table;
    })};

    // The NAME column of the cached copy of A, row by row.
    std::vector<std::string> NamesOfA() {
        const ComPtr<IMemTable> table = cache->Find("A");
        std::vector<std::string> names;
        for (int32_t row = 0; row < table->GetRowCount(); ++row) names.push_back(VarToStrSafe(table->GetValue(1, row)));
        return names;
    }
};

TDbTableChange Change(uint8_t kind, TStringDynArray names, int32_t keyCount, TVariantTable rows) {
    TDbTableChange change;
    change.Init(kind);
    change.TableName = "A";
    change.FieldNames = std::move(names);
    change.KeyCount = keyCount;
    change.Rows = std::move(rows);
    return change;
}

TEST_F(TableCacheTest, ATableIsLoadedOnceAndFindNeverLoads) {
    EXPECT_FALSE(cache->Find("A"));
    EXPECT_EQ(loads["A"], 0);
    const ComPtr<IMemTable> a = cache->GetTable("A");
    EXPECT_EQ(a->GetRowCount(), 4);
    EXPECT_EQ(cache->GetTable("a").Get(), a.Get()); // names without case
    EXPECT_EQ(cache->Find("A").Get(), a.Get());
    EXPECT_EQ(loads["A"], 1);
    cache->Clear();
    EXPECT_FALSE(cache->Find("A"));
    cache->GetTable("A");
    EXPECT_EQ(loads["A"], 2);
}

TEST_F(TableCacheTest, ChangesOfShapeDropTheCopyAndTheNextReadLoadsAgain) {
    for (const int32_t code : {SemTableChangeDefinition, SemTableChangeRows, SemTableChangeDropped}) {
        SCOPED_TRACE(code);
        cache->GetTable("A");
        cache->TableChanged(code, "A", {}); // code 5 without changes: any row may have changed
        EXPECT_FALSE(cache->Find("A"));
    }
    EXPECT_EQ(loads["A"], 3);
    cache->GetTable("A");
    EXPECT_EQ(loads["A"], 4);
    // Other codes leave the copy alone.
    cache->TableChanged(7, "A", {});
    EXPECT_TRUE(cache->Find("A"));
}

TEST_F(TableCacheTest, AChangeToAnUncachedTableDoesNotLoadIt) {
    cache->TableChanged(SemTableChangeRows, "A",
                        {Change(DbTableChangeInsert, {"ID", "NAME"}, 0, {{Variant(9), Variant("nine")}})});
    cache->TableChanged(SemTableChangeDefinition, "A", {});
    EXPECT_FALSE(cache->Find("A"));
    EXPECT_EQ(loads["A"], 0);
}

TEST_F(TableCacheTest, RowChangesAreAppliedInPlaceInOrder) {
    cache->GetTable("A");
    // The update's key matches two rows: both change.
    cache->TableChanged(SemTableChangeRows, "A",
                        {Change(DbTableChangeUpdate, {"ID", "NAME"}, 1, {{Variant(2), Variant("TWO")}})});
    EXPECT_EQ(NamesOfA(), (std::vector<std::string>{"one", "TWO", "TWO", "three"}));

    cache->TableChanged(SemTableChangeRows, "A",
                        {Change(DbTableChangeInsert, {"NAME", "ID"}, 0, {{Variant("four"), Variant(4)}}),
                         // Names beyond the keys: the rows' key values select.
                         Change(DbTableChangeDelete, {"ID", "NAME"}, 1, {{Variant(1), Variant("ignored")}}),
                         // Names all keys: the rows are the keys.
                         Change(DbTableChangeDelete, {"NAME"}, 1, {{Variant("three")}})});
    EXPECT_EQ(NamesOfA(), (std::vector<std::string>{"TWO", "TWO", "four"}));
    // The indexes follow: the inserted row is found by its key.
    EXPECT_EQ(cache->Find("A")->GetIndex({"ID"})->GetRows({Variant(4)}), TIntegerDynArray{2});
    EXPECT_EQ(loads["A"], 1);
}

TEST_F(TableCacheTest, AChangeNamingAMissingFieldDropsTheCopyAndFails) {
    cache->GetTable("A");
    const TDbTableChangeArray changes{
        Change(DbTableChangeInsert, {"ID", "NAME"}, 0, {{Variant(5), Variant("five")}}),
        Change(DbTableChangeUpdate, {"ID", "COLOUR"}, 1, {{Variant(1), Variant("red")}}),
    };
    EXPECT_EQ(MessageOf<Exception>([&] { cache->TableChanged(SemTableChangeRows, "A", changes); }),
              "Не найдено поле \"COLOUR\" в таблице \"A\".");
    // Half applied, the copy would show a row the next load may not: it is gone.
    EXPECT_FALSE(cache->Find("A"));
}

TEST_F(TableCacheTest, TheCacherIsRegisteredForTheCachesLife) {
    EXPECT_EQ(coordinator.Cachers(), std::vector<TCacher*>{const_cast<TTableDataCacher*>(&cache->Cacher())});
    cache = nullptr;
    EXPECT_TRUE(coordinator.Cachers().empty());
}

TEST_F(TableCacheTest, FreeStepsDropTheLeastRecentlyUsedTableFirst) {
    cache->GetTable("A");
    cache->GetTable("B");
    cache->GetTable("C");
    cache->Find("A"); // A becomes the most recently used: B, C, A
    // Only tables already dropped are looked for: a found one would move.
    ASSERT_TRUE(coordinator.FreeOne());
    EXPECT_FALSE(cache->Find("B"));
    ASSERT_TRUE(coordinator.FreeOne());
    EXPECT_FALSE(cache->Find("C"));
    ASSERT_TRUE(coordinator.FreeOne());
    EXPECT_FALSE(cache->Find("A"));
    EXPECT_FALSE(coordinator.FreeOne());
}

TEST_F(TableCacheTest, LoadingAsksForMemoryOnlyWhenItIsShort) {
    for (const char* name : {"A", "B", "C"}) cache->GetTable(name);
    {
        const TTableCacheMemoryShort plenty(false);
        cache->GetTable("D");
        for (const char* name : {"A", "B", "C", "D"}) EXPECT_TRUE(cache->Find(name)) << name;
    }
    cache->TableChanged(SemTableChangeDropped, "D", {});
    const TTableCacheMemoryShort memoryShort(true);
    cache->GetTable("A"); // cached: nothing is freed
    EXPECT_TRUE(cache->Find("B"));
    // The coordinator's free steps empty the cache before D loads.
    const ComPtr<IMemTable> d = cache->GetTable("D");
    EXPECT_EQ(d->GetName(), "D");
    for (const char* name : {"A", "B", "C"}) EXPECT_FALSE(cache->Find(name)) << name;
    EXPECT_EQ(cache->Find("D").Get(), d.Get());
}

TEST(TableCacheLife, ACoordinatorGoneFirstLeavesACacheThatLoadsWithoutAsking) {
    auto coordinator = std::make_unique<TCacheCoordinator>();
    const ComPtr<TTableDataCache> cache(new TTableDataCache(coordinator.get(), [](const std::string& name) {
        const ComPtr<IMemTable> table = CreateMemTable();
        table->SetName(name);
        return table;
    }));
    coordinator.reset();
    EXPECT_EQ(cache->Cacher().Coordinator(), nullptr);
    EXPECT_EQ(cache->GetTable("T")->GetName(), "T");
}

} // namespace
} // namespace korvo

// The layer storage over 100 000 rows of KORVO_LAYERS on a SQLite GIS database.
//
// StorageLoadAll reads the whole table into the storage's cache (every row
// encoded as its 171-byte record); StorageFetchData sends the cached records
// in chunks to a writer that only counts them; RawSqliteSelect reads the same
// columns of the same rows through the SQLite binding alone (one statement,
// texts copied out, doubles read), the floor of any load. Each reports rows
// per second and record bytes per second (171 per row for the load and the
// raw select, the chunk bytes for the fetch).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchGisDatabase.h"
#include "db/sqlite/SQLiteHeader.h"
#include "server/StoragesRig.h"
#include "support/CountedObject.h"

namespace {

using namespace korvo;

constexpr int kLayerRows = 100000;
constexpr int64_t kLayerRecordBytes = 171;

// The rows in a new GIS database, and the storages open on it.
struct TBenchStorageDatabase {
    bench::TBenchGisDatabase database{"korvo-storage-bench"};
    std::unique_ptr<test::TStoragesRig> rig;

    TBenchStorageDatabase() {
        database.db->ExecSQL("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
                                 std::to_string(kLayerRows) +
                                 ") INSERT INTO KORVO_LAYERS (ID, PLANEID, LAYERNAME, VISIBLEMIN, VISIBLEMAX, "
                                 "ROOTSECTORID) SELECT printf('0001%08X', v), printf('0002%08X', v % 50), "
                                 "'Слой дорог ' || v, 0, v * 10.0, printf('0003%08X', v) FROM n",
                             false);
        rig = std::make_unique<test::TStoragesRig>();
        rig->Open(database.db);
    }
    // The storages let the connection go before the database closes.
    ~TBenchStorageDatabase() { rig.reset(); }
    std::string FileName() const { return database.FileName(); }
    TStorageObject& Layers() const { return rig->Storage("Layers"); }
};

TBenchStorageDatabase& StorageDatabase() {
    static const std::unique_ptr<TBenchStorageDatabase> database = std::make_unique<TBenchStorageDatabase>();
    return *database;
}

void ReportLayerRows(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayerRows);
    state.SetBytesProcessed(int64_t(state.iterations()) * kLayerRows * kLayerRecordBytes);
}

void BM_StorageLoadAll(benchmark::State& state) {
    TStorageObject& layers = StorageDatabase().Layers();
    for (auto _ : state) layers.LoadAll();
    ReportLayerRows(state);
    state.counters["cached"] = double(layers.Cache().size());
}
BENCHMARK(BM_StorageLoadAll)->Unit(benchmark::kMillisecond);

// Counts what is written.
class TStorageBenchWriter final : public test::TCounted<IResponseWriter> {
public:
    int64_t Chunks = 0;
    int64_t Bytes = 0;

    bool IsCancelled() override { return false; }
    void Write(std::span<const uint8_t> data) override {
        ++Chunks;
        Bytes += int64_t(data.size());
    }
};

void BM_StorageFetchData(benchmark::State& state) {
    TStorageObject& layers = StorageDatabase().Layers();
    const ComPtr<TStorageBenchWriter> writer(new TStorageBenchWriter);
    for (auto _ : state) layers.FetchData(*writer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayerRows);
    state.SetBytesProcessed(writer->Bytes);
    state.counters["chunks"] = double(writer->Chunks) / double(state.iterations());
}
BENCHMARK(BM_StorageFetchData)->Unit(benchmark::kMillisecond);

void BM_RawSqliteSelect(benchmark::State& state) {
    const std::string file = StorageDatabase().FileName();
    sqlite3* handle = nullptr;
    if (sqlite3_open(file.c_str(), &handle) != SQLITE_OK) {
        state.SkipWithError("cannot open the database");
        return;
    }
    const std::string sql =
        "SELECT ID, PLANEID, LAYERNAME, VISIBLEMIN, VISIBLEMAX, ROOTSECTORID FROM KORVO_LAYERS";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string texts[4];
            const int textColumns[]{0, 1, 2, 5};
            for (int i = 0; i < 4; ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, textColumns[i]));
                if (text) texts[i].assign(text, size_t(sqlite3_column_bytes(stmt, textColumns[i])));
            }
            const double bounds = sqlite3_column_double(stmt, 3) + sqlite3_column_double(stmt, 4);
            benchmark::DoNotOptimize(texts);
            benchmark::DoNotOptimize(bounds);
            ++rows;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    ReportLayerRows(state);
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_RawSqliteSelect)->Unit(benchmark::kMillisecond);

} // namespace

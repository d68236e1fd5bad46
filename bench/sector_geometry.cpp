// Sector geometry and map-object information on a SQLite GIS database.
//
// Over the same 200 sectors of 256 KiB in KORVO_SECTORS: SectorCold reads them
// in turn through TSectorsData (200 blocks do not fit the 32 000 000-byte
// cache, so in a cycle every read misses) beside the same rows read through
// the SQLite binding alone (the floor: one prepared "SELECT OBJECTS FROM
// KORVO_SECTORS WHERE ID=?", its blob copied out), with ratio_to_floor;
// SectorWarm reads 100 of them again and again (all cached), and
// RawSqliteBlob the floor on its own. Each reports bytes per second.
//
// ObjectInfoLoad opens the map-object manager over 1,000,000 KORVO_OBJINFO
// rows; ObjectInfoLookups asks it for 1,000,000 identifiers (every tenth
// absent). Both report their rate, the memory of the entries and the peak
// resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchGisDatabase.h"
#include "BenchSupport.h"
#include "base/BinIds.h"
#include "base/SimpleParams.h"
#include "base/ZeSysUtils.h"
#include "db/sqlite/SQLiteHeader.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "server/DbUpgrades.h"
#include "server/MapObjectManager.h"
#include "server/MapObjectsRig.h"
#include "server/SectorData.h"

namespace {

using namespace korvo;

constexpr int kSectors = 200;
constexpr int kWarmSectors = 100;
constexpr int kBlockBytes = 256 * 1024;
constexpr int32_t kObjects = 1000000;

std::string SectorIdOfBench(int i) {
    return BinIdToStr(TBinId{1, uint32_t(i + 1)});
}

// The 200 sectors, made once for the three sector benchmarks.
bench::TBenchGisDatabase& SectorDatabase() {
    static const std::unique_ptr<bench::TBenchGisDatabase> database = [] {
        auto made = std::make_unique<bench::TBenchGisDatabase>("korvo-sector-bench");
        made->db->ExecSQL("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
                              std::to_string(kSectors) +
                              ") INSERT INTO KORVO_SECTORS (ID, OBJECTS) SELECT printf('0001%08X', v), "
                              "randomblob(" + std::to_string(kBlockBytes) + ") FROM n",
                          false);
        return made;
    }();
    return *database;
}

void ReportBlockBytes(benchmark::State& state, int readsPerIteration) {
    state.SetBytesProcessed(int64_t(state.iterations()) * readsPerIteration * kBlockBytes);
}

// The floor: the blocks read through the SQLite binding alone, one prepared
// "SELECT OBJECTS FROM KORVO_SECTORS WHERE ID=?", each blob copied out into a
// block of its own, as a reader of the blocks would keep it.
class TRawSectorBlobs {
public:
    explicit TRawSectorBlobs(const std::string& file) {
        if (sqlite3_open(file.c_str(), &handle_) != SQLITE_OK) throw std::runtime_error("cannot open the database");
        const std::string sql = "SELECT OBJECTS FROM KORVO_SECTORS WHERE ID=?";
        sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &stmt_, nullptr);
    }
    ~TRawSectorBlobs() {
        sqlite3_finalize(stmt_);
        sqlite3_close(handle_);
    }
    TRawSectorBlobs(const TRawSectorBlobs&) = delete;
    TRawSectorBlobs& operator=(const TRawSectorBlobs&) = delete;

    std::vector<uint8_t> Read(const std::string& id) {
        sqlite3_bind_text(stmt_, 1, id.c_str(), int(id.size()), SqliteTransient());
        std::vector<uint8_t> block;
        if (sqlite3_step(stmt_) == SQLITE_ROW) {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, 0));
            block.assign(data, data + sqlite3_column_bytes(stmt_, 0));
        }
        sqlite3_reset(stmt_);
        return block;
    }

private:
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Each iteration reads the 200 blocks raw (the floor), then through the
// cache, all of them misses; the time is the cache's. ratio_to_floor: its
// time over the floor's.
void BM_SectorCold(benchmark::State& state) {
    TSectorsData sectors;
    sectors.Open(SectorDatabase().db);
    TRawSectorBlobs raw(SectorDatabase().FileName());
    using Clock = std::chrono::steady_clock;
    double coldSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point rawStart = Clock::now();
        for (int i = 0; i < kSectors; ++i)
            benchmark::DoNotOptimize(raw.Read(SectorIdOfBench(i)));
        const Clock::time_point coldStart = Clock::now();
        for (int i = 0; i < kSectors; ++i)
            benchmark::DoNotOptimize(sectors.Get(SectorIdOfBench(i)));
        const Clock::time_point coldEnd = Clock::now();
        rawSeconds += std::chrono::duration<double>(coldStart - rawStart).count();
        const double cold = std::chrono::duration<double>(coldEnd - coldStart).count();
        coldSeconds += cold;
        state.SetIterationTime(cold);
    }
    ReportBlockBytes(state, kSectors);
    state.counters["cached"] = double(sectors.Count());
    state.counters["raw_bytes_per_second"] = benchmark::Counter(
        double(state.iterations()) * kSectors * kBlockBytes / rawSeconds);
    state.counters["ratio_to_floor"] = coldSeconds / rawSeconds;
}
// Run long enough for the steady state: the first cycle also grows the heap
// to the cache's size, which a running server has done once.
BENCHMARK(BM_SectorCold)->UseManualTime()->MinTime(5)->Unit(benchmark::kMillisecond);

void BM_SectorWarm(benchmark::State& state) {
    TSectorsData sectors;
    sectors.Open(SectorDatabase().db);
    for (int i = 0; i < kWarmSectors; ++i)
        sectors.Get(SectorIdOfBench(i));
    for (auto _ : state)
        for (int i = 0; i < kWarmSectors; ++i)
            benchmark::DoNotOptimize(sectors.Get(SectorIdOfBench(i)));
    ReportBlockBytes(state, kWarmSectors);
    state.counters["cached"] = double(sectors.Count());
}
BENCHMARK(BM_SectorWarm)->Unit(benchmark::kMillisecond);

void BM_RawSqliteBlob(benchmark::State& state) {
    TRawSectorBlobs raw(SectorDatabase().FileName());
    for (auto _ : state)
        for (int i = 0; i < kSectors; ++i)
            benchmark::DoNotOptimize(raw.Read(SectorIdOfBench(i)));
    ReportBlockBytes(state, kSectors);
}
BENCHMARK(BM_RawSqliteBlob)->Unit(benchmark::kMillisecond);

// ---- object information

// The managers and the million rows.
struct TBenchMapObjects {
    bench::TBenchGisDatabase database{"korvo-sector-bench"};
    test::TMapObjectsRig rig;
    ComPtr<TMapObjectManager>& manager = rig.manager;

    TBenchMapObjects() {
        // Rows in an order the load has to sort: numbers scattered over the million.
        database.db->ExecSQL("WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n WHERE v < " +
                                 std::to_string(kObjects - 1) +
                                 ") INSERT INTO KORVO_OBJINFO (ID, LAYERID, SECTORID) SELECT "
                                 "printf('0001%08X', (v * 7919) % " + std::to_string(kObjects) +
                                 "), '000100000010', printf('0002%08X', v % 5000) FROM n",
                             false);
    }

    void Open() { manager->Open(database.db, *database.db->GetConnectionParams()); }
};

TBenchMapObjects& MapObjects() {
    static const std::unique_ptr<TBenchMapObjects> objects = std::make_unique<TBenchMapObjects>();
    return *objects;
}

void ReportObjectInfoMemory(benchmark::State& state) {
    const auto& infos = MapObjects().manager->ObjectInfos();
    state.counters["entries"] = double(infos.size());
    state.counters["entries_MB"] = double(infos.capacity() * sizeof(TObjectInfo)) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::PeakResidentMB();
}

void BM_ObjectInfoLoad(benchmark::State& state) {
    TBenchMapObjects& objects = MapObjects();
    for (auto _ : state) {
        objects.manager->Close();
        objects.Open();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    ReportObjectInfoMemory(state);
}
BENCHMARK(BM_ObjectInfoLoad)->Unit(benchmark::kMillisecond);

void BM_ObjectInfoLookups(benchmark::State& state) {
    TBenchMapObjects& objects = MapObjects();
    if (!objects.manager->Opened()) objects.Open();
    std::vector<std::string> ids;
    ids.reserve(kObjects);
    for (int32_t i = 0; i < kObjects; ++i)
        ids.push_back(BinIdToStr(TBinId{1, uint32_t(i % 10 == 9 ? kObjects + i : (i * 104729) % kObjects)}));
    int64_t found = 0;
    for (auto _ : state)
        for (const std::string& id : ids)
            found += objects.manager->IsObjectInfoExists(id) ? 1 : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.counters["found"] = double(found) / double(state.iterations());
    ReportObjectInfoMemory(state);
}
BENCHMARK(BM_ObjectInfoLookups)->Unit(benchmark::kMillisecond);

} // namespace

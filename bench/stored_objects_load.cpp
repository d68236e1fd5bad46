// The client's LoadAll of 100 000 stored objects from a data server of the
// real server objects over loopback, against the raw FetchData of the same
// blocks in the same run.
//
// The rows are 100 000 sectors (records of 97 bytes: the layer ID, four
// bounds, four child IDs) written into a new SQLite GIS database before the
// server opens it. The load: a provider of the test kind over the sector
// storage (a 13-byte caption field and an 84-byte raw tail) reads every
// block, makes and indexes the objects and sorts them by caption. The floor:
// FetchData of the same storage with every chunk read and nothing decoded.
// Each iteration fetches raw first, then empties the provider (not timed) and
// loads; reported are records per second of both and the ratio of their times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchKorvoServer.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "server/DbUpgrades.h"
#include "support/TestStoredObjects.h"

namespace korvo {
namespace {

constexpr int kStoredSectorRows = 100000;

// A GIS database with the sector rows at path.
void MakeStoredSectorsDatabase(const std::filesystem::path& path) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + path.string() + "</param></driver>");
    int32_t version = 0;
    OpenOrCreateKorvoDb(*db, version, true, "Bench");
    db->ExecSQL("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
                    std::to_string(kStoredSectorRows) +
                    ") INSERT INTO KORVO_SECTORS (ID, LAYERID, BOUNDSL, BOUNDSR, BOUNDST, BOUNDSB, S0, S1, S2, S3) "
                    "SELECT printf('0001%08X', v), printf('0002%08X', v % 50), v, v + 1.5, v + 2.5, v - 1.0, "
                    "printf('0003%08X', v), '', '', printf('0004%08X', v) FROM n",
                false);
    db->Close();
}

void BM_StoredObjectsLoadAllAgainstRawFetch(benchmark::State& state) {
    bench::TBenchKorvoServer server(MakeStoredSectorsDatabase);
    bench::TBenchKorvoClient client(server.Port(), bench::BenchFirstUserName, "");
    TDbClient db;
    db.Connect(client.Client, client.Db);
    TStoredObjectProviderList list(nullptr, &db, nullptr, nullptr);
    auto* provider = new test::TTestStoredObjectProvider(&list, sokSectors, {13, 84, false});

    using Clock = std::chrono::steady_clock;
    double loadSeconds = 0, fetchSeconds = 0;
    int64_t fetchedBytes = 0;
    for (auto _ : state) {
        const Clock::time_point fetchStart = Clock::now();
        const ComPtr<IResponseReader> reader = db.GetStorageClient(sokSectors).FetchData();
        std::vector<uint8_t> chunk;
        while (reader->ReadResponse(chunk))
            fetchedBytes += int64_t(chunk.size());
        const Clock::time_point fetchEnd = Clock::now();
        provider->Clear();
        const Clock::time_point loadStart = Clock::now();
        provider->LoadAll();
        const Clock::time_point loadEnd = Clock::now();
        if (provider->GetCount() != kStoredSectorRows) state.SkipWithError("not every record was loaded");
        fetchSeconds += std::chrono::duration<double>(fetchEnd - fetchStart).count();
        const double seconds = std::chrono::duration<double>(loadEnd - loadStart).count();
        loadSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double records = double(state.iterations()) * kStoredSectorRows;
    state.SetItemsProcessed(int64_t(records));
    state.counters["load_records_per_s"] = records / loadSeconds;
    state.counters["raw_fetch_records_per_s"] = records / fetchSeconds;
    state.counters["ratio_to_floor"] = loadSeconds / fetchSeconds;
    state.counters["block_bytes"] = double(fetchedBytes) / double(state.iterations());
}
BENCHMARK(BM_StoredObjectsLoadAllAgainstRawFetch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

// The Paradox table engine: 100,000 inserts into a keyed table with one
// secondary index (on a text field), in key order and in random order, and
// into an unkeyed table; a full scan in key order and 10,000 key seeks. The
// floor is writing and then reading the same number of record bytes to a
// file sequentially in block-sized pieces; the insert benchmarks time it in
// each iteration beside the inserts and report ratio_to_floor. One more
// benchmark takes the same rows (random order, same secondary index) into
// SQLite through its driver, in one transaction, as its floor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/paradox/ParadoxTableFile.h"
#include "BenchSupport.h"

namespace {

using namespace korvo::paradox;

constexpr int32_t kRows = 100000;
constexpr int32_t kSeeks = 10000;

// A scratch folder, removed at the end.
struct PdoxBenchFolder {
    std::string path;
    PdoxBenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-bench-pdox-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~PdoxBenchFolder() { std::filesystem::remove_all(path); }
};

const std::vector<TPxFieldDef> kPdoxBenchFields = {
    {"Id", TPxFieldType::Long, 0}, {"Name", TPxFieldType::Alpha, 40}, {"Value", TPxFieldType::Number, 0}};
constexpr size_t kPdoxBenchRecord = 4 + 40 + 8;

std::vector<int32_t> PdoxBenchKeys(bool shuffled) {
    std::vector<int32_t> keys(kRows);
    for (int32_t i = 0; i < kRows; ++i)
        keys[size_t(i)] = i;
    if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    return keys;
}

void FillPdoxTable(const std::string& folder, const std::vector<int32_t>& keys, bool keyed = true) {
    if (keyed) TParadoxTableFile::Create(folder, "Bench", kPdoxBenchFields, 1, {{"Name", {"Name"}}});
    else TParadoxTableFile::Create(folder, "Bench", kPdoxBenchFields, 0);
    const auto table = TParadoxTableFile::Open(folder, "Bench", true);
    for (int32_t key : keys)
        table->Insert({key, "Запись номер " + std::to_string(key), double(key) / 7});
}

// The floor: the record bytes of kRows records written and read back
// sequentially in block-sized pieces; false when a call fails.
bool PdoxFloorPass(const std::string& path) {
    std::vector<char> block(4096, 'p');
    const size_t total = size_t(kRows) * kPdoxBenchRecord;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; done < total; done += block.size())
        ok = ok && ::write(fd, block.data(), block.size()) == ssize_t(block.size());
    ::lseek(fd, 0, SEEK_SET);
    for (size_t done = 0; done < total; done += block.size())
        ok = ok && ::read(fd, block.data(), block.size()) == ssize_t(block.size());
    ::close(fd);
    return ok;
}

// Each iteration runs the floor once and fills a fresh table; the time of the
// inserts is the iteration time.
void RunPdoxInserts(benchmark::State& state, bool shuffled, bool keyed = true) {
    const auto keys = PdoxBenchKeys(shuffled);
    const auto times = korvo::bench::TimeAgainstFloor<PdoxBenchFolder>(
        state,
        [&](const PdoxBenchFolder& folder) {
            if (!PdoxFloorPass(folder.path + "/floor.bin")) state.SkipWithError("floor failed");
        },
        [&](const PdoxBenchFolder& folder) { FillPdoxTable(folder.path, keys, keyed); });
    state.counters["rows/s"] = double(state.iterations()) * kRows / times.Work;
}

// The same rows into a SQLite table with the same key and index, in one
// transaction, with a page cache that holds them all (a smaller one spills
// to the file mid-transaction and syncs the journal first: the Paradox
// engine syncs nothing).
void FillSqliteTable(const std::string& folder, const std::vector<int32_t>& keys) {
    using namespace korvo;
    ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + folder + "/bench.db</param></driver>");
    db->ExecSQL("PRAGMA cache_size = -65536", false);
    db->ExecSQL("CREATE TABLE Bench (Id INTEGER PRIMARY KEY, Name VARCHAR(40), Value REAL)", false);
    db->ExecSQL("CREATE INDEX BenchName ON Bench (Name)", false);
    db->BeginTransaction();
    const ComPtr<IZeDbSQLCommand> insert =
        db->CreateCommandA("INSERT INTO Bench (Id, Name, Value) VALUES (?,?,?)", {zdtInteger, zdtString, zdtFloat}, true);
    for (int32_t key : keys)
        insert->ExecuteA({Variant(key), Variant("Запись номер " + std::to_string(key)), Variant(double(key) / 7)});
    db->Commit();
    db->Close();
}

// Each iteration: the SQLite rows, then the Paradox ones, each into a fresh
// folder; the Paradox time is the iteration time.
void BM_PdoxInsertAgainstSqlite(benchmark::State& state) {
    struct TFolders {
        PdoxBenchFolder Sqlite, Pdox;
    };
    const auto keys = PdoxBenchKeys(true);
    const auto times = korvo::bench::TimeAgainstFloor<TFolders>(
        state, [&](const TFolders& folders) { FillSqliteTable(folders.Sqlite.path, keys); },
        [&](const TFolders& folders) { FillPdoxTable(folders.Pdox.path, keys); });
    const double rows = double(state.iterations()) * kRows;
    state.counters["rows/s"] = rows / times.Work;
    state.counters["sqlite_rows/s"] = rows / times.Floor;
}

void BM_PdoxInsertKeyOrder(benchmark::State& state) { RunPdoxInserts(state, false); }
void BM_PdoxInsertRandomOrder(benchmark::State& state) { RunPdoxInserts(state, true); }
void BM_PdoxInsertUnkeyed(benchmark::State& state) { RunPdoxInserts(state, false, false); }

void BM_PdoxScan(benchmark::State& state) {
    const PdoxBenchFolder folder;
    FillPdoxTable(folder.path, PdoxBenchKeys(false));
    const auto table = TParadoxTableFile::Open(folder.path, "Bench", false);
    for (auto _ : state) {
        int32_t rows = 0;
        for (TPxRecordRef ref = table->First(); ref.Valid(); ref = table->Next(ref), ++rows)
            benchmark::DoNotOptimize(table->Read(ref));
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PdoxSeek(benchmark::State& state) {
    const PdoxBenchFolder folder;
    FillPdoxTable(folder.path, PdoxBenchKeys(false));
    const auto table = TParadoxTableFile::Open(folder.path, "Bench", false);
    auto keys = PdoxBenchKeys(true);
    keys.resize(kSeeks);
    for (auto _ : state) {
        for (int32_t key : keys)
            if (!table->FindKey({key}).Valid()) state.SkipWithError("key not found");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kSeeks), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor alone.
void BM_PdoxFloorSequentialBytes(benchmark::State& state) {
    const PdoxBenchFolder folder;
    for (auto _ : state)
        if (!PdoxFloorPass(folder.path + "/floor.bin")) state.SkipWithError("floor failed");
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_PdoxInsertKeyOrder)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxInsertRandomOrder)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxInsertUnkeyed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxInsertAgainstSqlite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxSeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxFloorSequentialBytes)->Unit(benchmark::kMillisecond);

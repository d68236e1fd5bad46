// The Paradox table engine: 100,000 inserts into a keyed table with one
// secondary index (on a text field), in key order and in random order; a full
// scan in key order and 10,000 key seeks. The floor is writing and then
// reading the same number of record bytes to a file sequentially in
// block-sized pieces, measured in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/paradox/ParadoxTableFile.h"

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

void FillPdoxTable(const std::string& folder, const std::vector<int32_t>& keys) {
    TParadoxTableFile::Create(folder, "Bench", kPdoxBenchFields, 1, {{"Name", {"Name"}}});
    const auto table = TParadoxTableFile::Open(folder, "Bench", true);
    for (int32_t key : keys)
        table->Insert({key, "Запись номер " + std::to_string(key), double(key) / 7});
}

void RunPdoxInserts(benchmark::State& state, bool shuffled) {
    const auto keys = PdoxBenchKeys(shuffled);
    for (auto _ : state) {
        const PdoxBenchFolder folder;
        FillPdoxTable(folder.path, keys);
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PdoxInsertKeyOrder(benchmark::State& state) { RunPdoxInserts(state, false); }
void BM_PdoxInsertRandomOrder(benchmark::State& state) { RunPdoxInserts(state, true); }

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

// The floor: the same record bytes written and read back sequentially.
void BM_PdoxFloorSequentialBytes(benchmark::State& state) {
    const PdoxBenchFolder folder;
    const std::string path = folder.path + "/floor.bin";
    std::vector<char> block(4096, 'p');
    const size_t total = size_t(kRows) * kPdoxBenchRecord;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        for (size_t done = 0; done < total; done += block.size())
            if (::write(fd, block.data(), block.size()) < 0) state.SkipWithError("write failed");
        ::lseek(fd, 0, SEEK_SET);
        for (size_t done = 0; done < total; done += block.size())
            if (::read(fd, block.data(), block.size()) < 0) state.SkipWithError("read failed");
        ::close(fd);
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_PdoxInsertKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxInsertRandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxSeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdoxFloorSequentialBytes)->Unit(benchmark::kMillisecond);

// Memory table: a million rows of ten mixed columns filled through AppendRow,
// the index over a text key built, and 100,000 keyed lookups; beside it the
// floor of the same work on plain structures (a vector of row structs and an
// unordered map from key text to rows). Reports rows and lookups per second
// and the peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "db/MemTables.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRows = 1000000;
constexpr int32_t kLookups = 100000;

std::string KeyOf(int32_t n) {
    std::string key("K");
    key.append(std::to_string(n));
    return key;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The lookup keys: spread over the table, every tenth one absent.
std::vector<int32_t> LookupNumbers() {
    std::vector<int32_t> numbers(kLookups);
    for (int32_t i = 0; i < kLookups; ++i) numbers[size_t(i)] = i % 10 == 9 ? kRows + i : (i * 7919) % kRows;
    return numbers;
}

// Rows and lookups per second of the three phases, the keys found and the peak memory.
void ReportCounters(benchmark::State& state, double fillSeconds, double indexSeconds, double lookupSeconds,
                    int64_t found) {
    const double runs = double(state.iterations());
    state.counters["fill_rows_per_s"] = kRows * runs / fillSeconds;
    state.counters["index_rows_per_s"] = kRows * runs / indexSeconds;
    state.counters["lookups_per_s"] = kLookups * runs / lookupSeconds;
    state.counters["found"] = double(found) / runs;
    state.counters["peak_MB"] = bench::PeakResidentMB();
}

void BM_MemoryTable(benchmark::State& state) {
    double fillSeconds = 0, indexSeconds = 0, lookupSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const ComPtr<IMemTable> table = CreateMemTable();
        const char* types[] = {"Integer", "String", "Integer",  "Currency", "Float",
                               "DateTime", "Boolean", "Int64", "String",   "Memo"};
        TIntegerDynArray fields;
        for (int i = 0; i < 10; ++i) fields.push_back(table->AddField(KeyOf(i), TSemFieldType::FindByName(types[i])));

        auto start = Clock::now();
        TVariantDynArray values(10);
        for (int32_t n = 0; n < kRows; ++n) {
            values[0] = Variant(n);
            values[1] = Variant(KeyOf(n));
            values[2] = Variant(n % 1000);
            values[3] = Variant(Currency::FromRaw(int64_t(n) * 125));
            values[4] = Variant(n * 0.5);
            values[5] = Variant::FromDate(40000.0 + n / 1440.0);
            values[6] = Variant(n % 3 == 0);
            values[7] = Variant(int64_t(n) << 20);
            values[8] = Variant("Участок");
            values[9] = n % 4 == 0 ? Variant::Null() : Variant("примечание к строке");
            table->AppendRow(fields, values);
        }
        fillSeconds += SecondsSince(start);

        start = Clock::now();
        const ComPtr<IMemIndex> index = table->GetIndex({KeyOf(1)});
        indexSeconds += SecondsSince(start);

        const std::vector<int32_t> numbers = LookupNumbers();
        start = Clock::now();
        for (const int32_t n : numbers) found += int64_t(index->GetRows({Variant(KeyOf(n))}).size());
        lookupSeconds += SecondsSince(start);
    }
    ReportCounters(state, fillSeconds, indexSeconds, lookupSeconds, found);
}
BENCHMARK(BM_MemoryTable)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the same rows as plain structs, the same key map.
struct PlainRow {
    int32_t Id, Group;
    std::string Code;
    int64_t Amount, Big;
    double Value, When;
    bool Flag;
    std::string Name, Note;
};

void BM_PlainFloor(benchmark::State& state) {
    double fillSeconds = 0, indexSeconds = 0, lookupSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        std::vector<PlainRow> rows;
        auto start = Clock::now();
        for (int32_t n = 0; n < kRows; ++n)
            rows.push_back({n, n % 1000, KeyOf(n), int64_t(n) * 125, int64_t(n) << 20, n * 0.5, 40000.0 + n / 1440.0,
                            n % 3 == 0, "Участок", n % 4 == 0 ? "" : "примечание к строке"});
        fillSeconds += SecondsSince(start);

        start = Clock::now();
        std::unordered_map<std::string, std::vector<int32_t>> index;
        for (int32_t n = 0; n < kRows; ++n) index[rows[size_t(n)].Code].push_back(n);
        indexSeconds += SecondsSince(start);

        const std::vector<int32_t> numbers = LookupNumbers();
        start = Clock::now();
        for (const int32_t n : numbers) {
            const auto at = index.find(KeyOf(n));
            if (at != index.end()) found += int64_t(at->second.size());
        }
        lookupSeconds += SecondsSince(start);
    }
    ReportCounters(state, fillSeconds, indexSeconds, lookupSeconds, found);
}
BENCHMARK(BM_PlainFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Memory-table stream form: saving and loading a table of a million rows of
// ten mixed columns (pooled texts among them) to and from a memory stream;
// beside it the floor, copying the same number of bytes into a memory stream
// in one block. Reports bytes per second of each; the ratio to the floor is
// the price of the format.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "db/MemTables.h"

namespace {

using namespace korvo;

constexpr int32_t kStreamRows = 1000000;

// prefix + n (appended: GCC 12 -O3 raises a false -Wrestrict on operator+).
std::string StreamNumbered(const char* prefix, int32_t n) {
    std::string text(prefix);
    text.append(std::to_string(n));
    return text;
}

// The table, built once.
IMemTable& StreamTable() {
    static const ComPtr<IMemTable> table = [] {
        ComPtr<IMemTable> t = CreateMemTable();
        t->SetName("Объекты");
        const char* types[] = {"Integer", "String", "Integer",  "Currency", "Float",
                               "DateTime", "Boolean", "Int64", "String",   "Memo"};
        for (int i = 0; i < 10; ++i) t->AddField(StreamNumbered("F", i), TSemFieldType::FindByName(types[i]));
        t->SetRowCount(kStreamRows);
        for (int32_t n = 0; n < kStreamRows; ++n) {
            t->SetInteger(0, n, n);
            t->SetString(1, n, StreamNumbered("K", n));
            t->SetInteger(2, n, n % 1000);
            t->SetValue(3, n, Variant(Currency::FromRaw(int64_t(n) * 125)));
            t->SetValue(4, n, Variant(n * 0.5));
            t->SetValue(5, n, Variant::FromDate(40000.0 + n / 1440.0));
            t->SetValue(6, n, Variant(n % 3 == 0));
            t->SetValue(7, n, Variant(int64_t(n) << 20));
            t->SetString(8, n, "Участок");
            if (n % 4 != 0) t->SetString(9, n, "примечание к строке");
        }
        return t;
    }();
    return *table;
}

const std::string& SavedStreamTable() {
    static const std::string bytes = [] {
        TMemoryStream stream;
        StreamTable().SaveToStream(AnsiStringEncoding(), stream);
        return std::string(stream.View());
    }();
    return bytes;
}

void ReportStreamBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SavedStreamTable().size()));
    state.counters["stream_MB"] = double(SavedStreamTable().size()) / 1e6;
    state.counters["peak_MB"] = bench::PeakResidentMB();
}

void BM_MemTableStreamSave(benchmark::State& state) {
    IMemTable& table = StreamTable();
    const int64_t size = int64_t(SavedStreamTable().size());
    for (auto _ : state) {
        TMemoryStream stream;
        stream.SetSize(size); // the same room as the floor's
        stream.SetPosition(0);
        table.SaveToStream(AnsiStringEncoding(), stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
    ReportStreamBytes(state);
}
BENCHMARK(BM_MemTableStreamSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MemTableStreamLoad(benchmark::State& state) {
    TMemoryStream stream;
    stream.WriteBuffer(SavedStreamTable());
    for (auto _ : state) {
        stream.SetPosition(0);
        const ComPtr<IMemTable> table = CreateMemTable();
        table->LoadFromStream(AnsiStringEncoding(), stream);
        benchmark::DoNotOptimize(table.Get());
    }
    ReportStreamBytes(state);
}
BENCHMARK(BM_MemTableStreamLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same number of bytes copied into a memory stream in one block.
void BM_MemTableStreamFloor(benchmark::State& state) {
    const std::string& bytes = SavedStreamTable();
    for (auto _ : state) {
        TMemoryStream stream;
        stream.SetSize(int64_t(bytes.size()));
        stream.SetPosition(0);
        stream.WriteBuffer(bytes);
        benchmark::DoNotOptimize(stream.Memory());
    }
    ReportStreamBytes(state);
}
BENCHMARK(BM_MemTableStreamFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

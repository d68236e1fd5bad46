// Rows of an attribute-database table read by scripts: IKorvoSemDbTable
// .SelectData of 100,000 rows of three columns, then a walk over the data set
// reading every value late bound by dispatch identifier (MoveNext, EOF and
// Value), on a database opened through a data server over loopback.
//
// The floor is TSemDataClient::SelectRows of the same rows with every value
// read directly. Counters: fetch_ratio (SelectData against SelectRows alone),
// walk_ratio (SelectData and the walk against SelectRows and the direct reads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "automation/KorvoSemDbImpl.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/SemDataClients.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSemDbBenchRows = 100000;
constexpr const char* kSemDbBenchTable = "BENCH_ROWS";
// IKorvoDb, IKorvoSemDbTables, IKorvoSemDbTable, the data set and its values.
constexpr DISPID kSemDbBenchDbTables = 2, kSemDbBenchTablesAdd = 2, kSemDbBenchFields = 1,
                 kSemDbBenchIndexes = 2, kSemDbBenchListAdd = 2, kSemDbBenchUpdate = 11,
                 kSemDbBenchSelect = 13, kSemDbBenchSetFields = 0, kSemDbBenchMoveNext = 4,
                 kSemDbBenchEOF = 7, kSemDbBenchItem = 0, kSemDbBenchValue = 0;

double SemDbBenchSeconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Variant SemDbBenchCall(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args = {}) {
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    Variant result;
    EXCEPINFO error;
    if (disp->Invoke(id, GUID_NULL, 0, flags, &params, &result, &error, nullptr) != S_OK)
        throw Exception("call " + std::to_string(id) + ": " + error.bstrDescription);
    return result;
}

// The database with one table of ID (key), A (text) and B (float), filled.
struct TSemDbBenchFixture {
    TSemDbBenchFixture() : open("korvo-semdb-select") {
        RegisterKorvoDbTypes();
        RegisterKorvoSemDbTypes();
        const ComPtr<TKorvoDb> dbIntf = open.Db().DbIntfs().GetDbIntf();
        db = ComPtr<IDispatch>(static_cast<IKorvoDb*>(dbIntf.Get()));
        const Variant tables = SemDbBenchCall(db.Get(), kSemDbBenchDbTables, DISPATCH_PROPERTYGET);
        const Variant made = SemDbBenchCall(tables.AsDispatch().Get(), kSemDbBenchTablesAdd, DISPATCH_METHOD,
                                            {Variant(kSemDbBenchTable)});
        table = made.AsDispatch();
        const Variant fields = SemDbBenchCall(table.Get(), kSemDbBenchFields, DISPATCH_PROPERTYGET);
        const std::pair<const char*, int32_t> columns[] = {{"ID", TKorvoFieldDataType::zeftInteger},
                                                           {"A", TKorvoFieldDataType::zeftString},
                                                           {"B", TKorvoFieldDataType::zeftFloat}};
        for (const auto& column : columns)
            SemDbBenchCall(fields.AsDispatch().Get(), kSemDbBenchListAdd, DISPATCH_METHOD,
                           {Variant(column.first), Variant(column.second), Variant(int32_t(20))});
        const Variant indexes = SemDbBenchCall(table.Get(), kSemDbBenchIndexes, DISPATCH_PROPERTYGET);
        SemDbBenchCall(indexes.AsDispatch().Get(), kSemDbBenchListAdd, DISPATCH_METHOD,
                       {Variant(""), Variant("ID"), Variant(zeixPrimary | zeixUnique)});
        SemDbBenchCall(table.Get(), kSemDbBenchUpdate, DISPATCH_METHOD);
        TDbTableChange change;
        change.InitInsert({}, kSemDbBenchTable, 0, names);
        for (int32_t row = 0; row < kSemDbBenchRows; ++row)
            change.Rows.push_back(
                {Variant(row), Variant("Строка " + std::to_string(row)), Variant(row * 0.5)});
        open.Db().SemDataClient().ApplyDataChange(change, 0);
    }
    bench::TBenchOpenDatabase open;
    ComPtr<IDispatch> db;
    ComPtr<IDispatch> table;
    const TStringDynArray names{"ID", "A", "B"};
};

TSemDbBenchFixture& SemDbBenchFixture() {
    static TSemDbBenchFixture fixture;
    return fixture;
}

size_t SemDbBenchWeigh(const Variant& value) {
    return value.IsString() ? value.StringRef().size() : size_t(value.Type());
}

void BM_SemDbSelectData(benchmark::State& state) {
    TSemDbBenchFixture& fixture = SemDbBenchFixture();
    TSemDataClient& client = fixture.open.Db().SemDataClient();
    double floorFetch = 0, floorAll = 0, fetch = 0, all = 0;
    for (auto _ : state) {
        // The floor: the rows and every value read directly.
        Clock::time_point start = Clock::now();
        const TVariantTable rows = client.SelectRows(kSemDbBenchTable, fixture.names, "", {}, false);
        floorFetch += SemDbBenchSeconds(start);
        size_t weight = 0;
        for (const TVariantDynArray& row : rows)
            for (const Variant& value : row)
                weight += SemDbBenchWeigh(value);
        benchmark::DoNotOptimize(weight);
        floorAll += SemDbBenchSeconds(start);
        if (rows.size() != size_t(kSemDbBenchRows)) state.SkipWithError("the floor read a wrong row count");

        // SelectData and the walk, late bound.
        start = Clock::now();
        const Variant dataSet =
            SemDbBenchCall(fixture.table.Get(), kSemDbBenchSelect, DISPATCH_METHOD, {Variant("ID, A, B")});
        fetch += SemDbBenchSeconds(start);
        IDispatch* set = dataSet.AsDispatch().Get();
        const Variant values = SemDbBenchCall(set, kSemDbBenchSetFields, DISPATCH_PROPERTYGET);
        std::vector<ComPtr<IDispatch>> columns;
        for (int32_t column = 0; column < 3; ++column)
            columns.push_back(SemDbBenchCall(values.AsDispatch().Get(), kSemDbBenchItem, DISPATCH_PROPERTYGET,
                                             {Variant(column)})
                                  .AsDispatch());
        int32_t walked = 0;
        weight = 0;
        for (; !SemDbBenchCall(set, kSemDbBenchEOF, DISPATCH_PROPERTYGET).AsBoolean();
             SemDbBenchCall(set, kSemDbBenchMoveNext, DISPATCH_METHOD), ++walked)
            for (const ComPtr<IDispatch>& column : columns)
                weight +=
                    SemDbBenchWeigh(SemDbBenchCall(column.Get(), kSemDbBenchValue, DISPATCH_PROPERTYGET));
        benchmark::DoNotOptimize(weight);
        const double seconds = SemDbBenchSeconds(start);
        all += seconds;
        state.SetIterationTime(seconds);
        if (walked != kSemDbBenchRows) state.SkipWithError("the walk read a wrong row count");
    }
    state.counters["fetch_ratio"] = fetch / floorFetch;
    state.counters["walk_ratio"] = all / floorAll;
    state.counters["floor_fetch_ms"] = floorFetch * 1000 / double(state.iterations());
    state.counters["fetch_ms"] = fetch * 1000 / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSemDbBenchRows);
}
BENCHMARK(BM_SemDbSelectData)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

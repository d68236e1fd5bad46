// Attribute-data server cache: a 100,000-row attribute table loaded into the
// table data cache, and 1,000 keyed selections answered from it; beside them,
// in the same run, the floor of the same reads through the SQLite driver
// alone (every row read by one SELECT, and 1,000 keyed SELECTs of one
// prepared statement). Reports rows and selections per second, and the time
// of the first selection from a fresh copy, which builds its key index.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "db/SemDataServers.h"
#include "db/sqlite/SQLiteZeDbs.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr int32_t kAttributeRows = 100000;
constexpr int32_t kKeyedSelections = 1000;

double AttributeSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string AttributeKey(int32_t n) {
    return "OBJ" + std::to_string(n);
}

// A SQLite file of one attribute table in a folder of its own, removed at exit.
struct TAttributeBenchDb {
    std::filesystem::path Folder;
    std::string ConnectionText;

    TAttributeBenchDb() {
        char pattern[] = "/tmp/korvo-attrbench-XXXXXX";
        Folder = mkdtemp(pattern);
        ConnectionText = R"(<driver name="SQLite"><param name="file">)" +
                         (Folder / "attributes.db").string() + "</param></driver>";
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(ConnectionText);
        db->ExecSQL("CREATE TABLE HOUSES (ID VARCHAR(12), NAME VARCHAR(40), FLOORS INTEGER, AREA FLOAT, "
                    "BUILT TIMESTAMP, NOTE TEXT, PRIMARY KEY (ID))",
                    false);
        const ComPtr<IZeDbSQLCommand> insert =
            db->CreateCommandA("INSERT INTO HOUSES VALUES (?, ?, ?, ?, ?, ?)",
                               {zdtString, zdtString, zdtInteger, zdtFloat, zdtDateTime, zdtMemo}, true);
        db->BeginTransaction();
        for (int32_t i = 0; i < kAttributeRows; ++i)
            insert->ExecuteA({Variant(AttributeKey(i)), Variant("House " + std::to_string(i % 977)),
                              Variant(i % 12), Variant(i * 0.25), Variant::FromDate(40000 + i % 3000),
                              i % 5 == 0 ? Variant::Null() : Variant("a longer note of the house")});
        db->Commit();
    }
    ~TAttributeBenchDb() {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};

TAttributeBenchDb& AttributeBenchDb() {
    static TAttributeBenchDb db;
    return db;
}

TDbTableSelect AttributeKeySelect(int32_t n) {
    TDbTableSelect select;
    select.Init("HOUSES", {"NAME", "FLOORS", "AREA"}, DbTableSelectCached, {"ID"},
                {Variant(AttributeKey((n * 7919) % kAttributeRows))});
    return select;
}

void BM_AttributeCache(benchmark::State& state) {
    TCacheCoordinator coordinator;
    const ComPtr<TSemDataServer> server(new TSemDataServer(&coordinator, nullptr, nullptr, nullptr));
    server->SetConnectionText(AttributeBenchDb().ConnectionText);
    double loadSeconds = 0, indexSeconds = 0, selectSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        server->Cache().Clear();
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(server->Cache().GetTable("HOUSES"));
        loadSeconds += AttributeSecondsSince(start);
        // The first selection builds the copy's index over the key.
        start = Clock::now();
        found += int64_t(server->SelectByKeys(AttributeKeySelect(0)).size());
        indexSeconds += AttributeSecondsSince(start);
        start = Clock::now();
        for (int32_t i = 1; i < kKeyedSelections; ++i)
            found += int64_t(server->SelectByKeys(AttributeKeySelect(i)).size());
        selectSeconds += AttributeSecondsSince(start);
    }
    const double runs = double(state.iterations());
    state.counters["load_rows_per_s"] = kAttributeRows * runs / loadSeconds;
    state.counters["index_ms"] = 1000 * indexSeconds / runs;
    state.counters["selections_per_s"] = (kKeyedSelections - 1) * runs / selectSeconds;
    state.counters["found"] = double(found) / runs;
    state.counters["peak_MB"] = bench::PeakResidentMB();
}
BENCHMARK(BM_AttributeCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same rows read straight from the driver's cursor, and the
// same keyed reads through one prepared statement.
void BM_AttributeRawSqlite(benchmark::State& state) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(AttributeBenchDb().ConnectionText);
    double loadSeconds = 0, selectSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        int64_t cells = 0;
        const ComPtr<IZeDbCursor> rows =
            db->ExecSQL("SELECT ID, NAME, FLOORS, AREA, BUILT, NOTE FROM HOUSES", false);
        for (; !rows->Eof(); rows->Next())
            for (int32_t column = 0; column < 6; ++column)
                cells += rows->GetAsVariant(Variant(column)).IsNull() ? 0 : 1;
        benchmark::DoNotOptimize(cells);
        loadSeconds += AttributeSecondsSince(start);
        start = Clock::now();
        const ComPtr<IZeDbSQLCommand> select =
            db->CreateCommandA("SELECT NAME, FLOORS, AREA FROM HOUSES WHERE ID = ?", {zdtString}, true);
        for (int32_t i = 0; i < kKeyedSelections; ++i) {
            const ComPtr<IZeDbCursor> cursor =
                select->ExecuteA({Variant(AttributeKey((i * 7919) % kAttributeRows))});
            for (; cursor && !cursor->Eof(); cursor->Next()) {
                benchmark::DoNotOptimize(cursor->GetAsVariant(Variant(0)));
                ++found;
            }
        }
        selectSeconds += AttributeSecondsSince(start);
    }
    const double runs = double(state.iterations());
    state.counters["load_rows_per_s"] = kAttributeRows * runs / loadSeconds;
    state.counters["selections_per_s"] = kKeyedSelections * runs / selectSeconds;
    state.counters["found"] = double(found) / runs;
}
BENCHMARK(BM_AttributeRawSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// SQLite driver: 100 000 inserts through one prepared command in one
// transaction, then the whole table read back through a cursor. Each
// benchmark reports its rows per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/ZeSysUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "BenchSupport.h"

namespace {

using namespace korvo;

constexpr int32_t kRows = 100000;

// A database file in a fresh temporary folder, removed with the folder.
class TBenchDatabase {
public:
    TBenchDatabase() {
        folder_ = GetTempFileInTempFolder("korvo-sqlite-bench");
        std::filesystem::remove(folder_);
        std::filesystem::create_directory(folder_);
        db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + folder_ + "/bench.db</param></driver>");
        db->ExecSQL("CREATE TABLE T (ID INTEGER, X REAL, NAME VARCHAR(20))", false);
    }
    ~TBenchDatabase() {
        db->Close();
        db = nullptr;
        std::filesystem::remove_all(folder_);
    }

    void Insert() {
        db->BeginTransaction();
        const ComPtr<IZeDbSQLCommand> insert =
            db->CreateCommandA("INSERT INTO T VALUES (?,?,?)", {zdtInteger, zdtFloat, zdtString}, true);
        const Variant name("объект");
        for (int32_t i = 0; i < kRows; ++i)
            insert->ExecuteA({Variant(i), Variant(i * 0.5), name});
        db->Commit();
    }

    ComPtr<IZeDb> db;

private:
    std::string folder_;
};

void ReportRows(benchmark::State& state) { bench::ReportRate(state, "rows/s", kRows); }

void BM_SqlitePreparedInserts(benchmark::State& state) {
    bench::TimeOnFreshFixture<TBenchDatabase>(state, [](TBenchDatabase& database) { database.Insert(); });
    ReportRows(state);
}
BENCHMARK(BM_SqlitePreparedInserts)->Unit(benchmark::kMillisecond);

void BM_SqliteReadBack(benchmark::State& state) {
    TBenchDatabase database;
    database.Insert();
    for (auto _ : state) {
        int64_t sum = 0;
        size_t chars = 0;
        for (const ComPtr<IZeDbCursor> rows = database.db->ExecSQL("SELECT ID, X, NAME FROM T", false);
             !rows->Eof(); rows->Next()) {
            sum += rows->GetAsInteger(0, 0);
            sum += static_cast<int64_t>(rows->GetAsFloat(1, 0));
            chars += rows->GetAsString(2, "").size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    ReportRows(state);
}
BENCHMARK(BM_SqliteReadBack)->Unit(benchmark::kMillisecond);

} // namespace

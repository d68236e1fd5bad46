// SQLite driver: 100 000 inserts through one prepared command in one
// transaction, then the whole table read back through a cursor, each
// reporting its rows per second; and a client's pattern searches of an
// indexed column of 200 000 rows (a prefix GLOB, which keeps SQLite's own
// function and its index, and an infix one, which the bounded function
// matches row by row), each against the same statement run straight on the
// connection's SQLite handle with SQLite's own functions (the floor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/ZeSysUtils.h"
#include "db/sqlite/SQLiteAuthorizers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "db/sqlite/SqliteGuardApi.h"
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

// The table N of 200 000 names "n000000".."n199999", indexed.
struct TNamesDatabase : TBenchDatabase {
    static constexpr int32_t kNames = 200000;
    TNamesDatabase() {
        db->ExecSQL("CREATE TABLE N (NAME VARCHAR(20))", false);
        db->ExecSQL("CREATE INDEX N_NAME ON N (NAME)", false);
        db->ExecSQL("INSERT INTO N WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                        std::to_string(kNames - 1) + ") SELECT printf('n%06d', i) FROM c",
                    false);
    }
    // The count of the statement, run as a client's (its rules and budget) through the driver.
    int64_t ClientCount(const std::string& sql) {
        TSqliteStatementRules rules;
        rules.ClientText = true;
        TSqliteAuthorizerScope scope(*db, std::move(rules));
        const TSqliteBudgetScope budget(&scope, {std::chrono::milliseconds(5000), 256 << 20, 16 << 20});
        return db->ExecSQL(sql, false)->GetAsInteger(0, 0);
    }
    // The count of the statement straight on the SQLite handle.
    int64_t OwnCount(const std::string& sql) {
        sqlite3* const handle = dynamic_cast<TZeDb&>(*db).SqliteStatementHandle();
        sqlite3_stmt* stmt = nullptr;
        int64_t count = -1;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return count;
    }
};

// queries runs of the search as a client's against the floor; the times of one run.
void PatternSearch(benchmark::State& state, const std::string& sql, int queries) {
    int64_t rows = 0;
    const bench::TFloorTimes times = bench::TimeAgainstFloor<TNamesDatabase>(
        state,
        [&](TNamesDatabase& f) {
            for (int i = 0; i < queries; ++i)
                benchmark::DoNotOptimize(f.OwnCount(sql));
        },
        [&](TNamesDatabase& f) {
            for (int i = 0; i < queries; ++i)
                rows = f.ClientCount(sql);
        });
    const double runs = double(state.iterations()) * queries;
    state.counters["client_ms"] = times.Work * 1000 / runs;
    state.counters["floor_ms"] = times.Floor * 1000 / runs;
    state.counters["rows"] = double(rows);
}

void BM_SqlitePrefixGlob(benchmark::State& state) {
    PatternSearch(state, "SELECT count(*) FROM N WHERE NAME GLOB 'n00012*'", 1000);
}
BENCHMARK(BM_SqlitePrefixGlob)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SqliteInfixGlob(benchmark::State& state) {
    PatternSearch(state, "SELECT count(*) FROM N WHERE NAME GLOB '*00012*'", 5);
}
BENCHMARK(BM_SqliteInfixGlob)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Paradox queries against the SQLite driver: 10 000 parameterised inserts
// and 10 000 key lookups through one prepared TQuery on a Paradox folder,
// beside the same statements through the SQLite driver on a file database
// (inserts in one transaction). Each benchmark reports statements per second;
// the inserts are also timed against the SQLite ones in one benchmark, whose
// ratio_to_floor is the Paradox time over the SQLite time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/ZeSysUtils.h"
#include "db/bde/DbTables.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "BenchSupport.h"

namespace {

using namespace korvo;

// Two fixtures build the same three-column table, one through a Paradox session and the other
// through the SQLite driver, and the Insert of each writes kBdeRows rows of equal values. The
// insert benchmarks pass a fixture to a lambda that runs Insert; the lookup ones build and fill
// one fixture before the loop, so only the reads are timed. Rates are worked out from kBdeRows
// statements an iteration, so each statement loop has to run exactly that many.
constexpr int32_t kBdeRows = 10000;

// A fresh temporary folder, removed with the object.
class TBdeBenchFolder {
public:
    TBdeBenchFolder() {
        path = GetTempFileInTempFolder("korvo-bde-bench");
        // A file may already stand under this name, and create_directory cannot make a folder
        // where a file is. Removing a path that does not exist is no error.
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    }
    ~TBdeBenchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// A Paradox database with table T (ID key, X, NAME).
class TBdeBenchDatabase {
public:
    TBdeBenchDatabase() : session("BdeBenchSession") {
        // The database, the table and the queries are tied together only by these session and
        // database names, so the strings have to be the same in the constructor and in Query.
        db.SetSessionName("BdeBenchSession");
        db.SetDatabaseName("BdeBenchDb");
        db.SetDriverName("STANDARD");
        db.Params().Add("PATH=" + folder.path);
        db.SetConnected(true);
        bde::TTable table;
        table.SetSessionName("BdeBenchSession");
        table.SetDatabaseName("BdeBenchDb");
        table.SetTableName("T");
        table.FieldDefs().Add("ID", bde::ftInteger, 0, true);
        table.FieldDefs().Add("X", bde::ftFloat);
        table.FieldDefs().Add("NAME", bde::ftString, 20);
        // Makes ID the key that the lookup benchmark selects by. As it is unique, the IDs that
        // Insert writes can go into a table only once.
        table.IndexDefs().Add("", "ID", bde::ixPrimary | bde::ixUnique);
        table.CreateTable();
    }

    // The caller owns the query, which comes back prepared but with no parameter types or values
    // set. It names this object's session and database, so it should be destroyed before them; the
    // callers keep it in a local declared after the database.
    std::unique_ptr<bde::TQuery> Query(const std::string& sql) {
        auto query = std::make_unique<bde::TQuery>();
        query->SetSessionName("BdeBenchSession");
        query->SetDatabaseName("BdeBenchDb");
        query->SetSQL(sql);
        query->Prepare();
        return query;
    }

    void Insert() {
        const auto insert = Query("INSERT INTO \"T\" (ID, X, NAME) VALUES (:PARAM0, :PARAM1, :PARAM2)");
        // The types are set once for the whole run; inside the loop only the values change, so the
        // one prepared statement serves all the rows.
        insert->Params().Items(0).SetDataType(bde::ftInteger);
        insert->Params().Items(1).SetDataType(bde::ftFloat);
        insert->Params().Items(2).SetDataType(bde::ftString);
        for (int32_t i = 0; i < kBdeRows; ++i) {
            insert->Params().Items(0).SetValue(i);
            insert->Params().Items(1).SetValue(i * 0.5);
            // Six letters, 12 bytes in UTF-8, so the text fits the 20 of the NAME field counted
            // either way.
            insert->Params().Items(2).SetValue("объект");
            insert->ExecSQL();
        }
    }

    // Members are destroyed in reverse order: the database, then its session, and the folder last,
    // when nothing here still holds the table's files. The folder also has to come first because
    // the constructor puts its path into the parameters.
    TBdeBenchFolder folder;
    bde::TSession session;
    bde::TDatabase db;
};

class TSqliteBenchDatabase {
public:
    TSqliteBenchDatabase() {
        db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + folder.path + "/bench.db</param></driver>");
        // In SQLite an INTEGER PRIMARY KEY is the rowid itself, so a lookup by ID searches the
        // table's own tree and needs no separate index.
        db->ExecSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY, X REAL, NAME VARCHAR(20))", false);
    }
    ~TSqliteBenchDatabase() {
        // Closed and released here because the folder's destructor, which deletes bench.db, runs
        // after this body.
        db->Close();
        db = nullptr;
    }

    void Insert() {
        // Outside a transaction SQLite commits each statement by itself, and the run would mostly
        // measure 10,000 commits.
        db->BeginTransaction();
        const ComPtr<IZeDbSQLCommand> insert =
            db->CreateCommandA("INSERT INTO T (ID, X, NAME) VALUES (?,?,?)", {zdtInteger, zdtFloat, zdtString}, true);
        const Variant name("объект");
        for (int32_t i = 0; i < kBdeRows; ++i)
            insert->ExecuteA({Variant(i), Variant(i * 0.5), name});
        db->Commit();
    }

    TBdeBenchFolder folder;
    ComPtr<IZeDb> db;
};

void ReportStatements(benchmark::State& state) { bench::ReportRate(state, "statements/s", kBdeRows); }

void BM_BdeQueryInserts(benchmark::State& state) {
    // Insert writes IDs 0 to 9,999 each time, so a second run on the same table would meet
    // duplicate keys; hence a fresh fixture.
    bench::TimeOnFreshFixture<TBdeBenchDatabase>(state, [](TBdeBenchDatabase& database) { database.Insert(); });
    ReportStatements(state);
}
BENCHMARK(BM_BdeQueryInserts)->Unit(benchmark::kMillisecond);

void BM_SqliteDriverInserts(benchmark::State& state) {
    bench::TimeOnFreshFixture<TSqliteBenchDatabase>(state, [](TSqliteBenchDatabase& database) { database.Insert(); });
    ReportStatements(state);
}
BENCHMARK(BM_SqliteDriverInserts)->Unit(benchmark::kMillisecond);

// Each iteration: the SQLite inserts, then the Paradox ones, each on a fresh
// database made outside the timed parts; the Paradox time is the iteration time.
void BM_BdeQueryInsertsAgainstSqlite(benchmark::State& state) {
    // One fixture holds both databases, so a single object serves the floor and the measured work.
    struct TDatabases {
        TSqliteBenchDatabase Sqlite;
        TBdeBenchDatabase Bde;
    };
    const auto times = bench::TimeAgainstFloor<TDatabases>(
        state, [](TDatabases& databases) { databases.Sqlite.Insert(); },
        [](TDatabases& databases) { databases.Bde.Insert(); });
    // Both times are divided into the statements of all iterations: 3 iterations make 30,000, and
    // 1.5 s of work would give 20,000 a second.
    const double statements = double(state.iterations()) * kBdeRows;
    state.counters["statements/s"] = statements / times.Work;
    state.counters["sqlite_statements/s"] = statements / times.Floor;
}
BENCHMARK(BM_BdeQueryInsertsAgainstSqlite)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BdeQueryKeyLookups(benchmark::State& state) {
    TBdeBenchDatabase database;
    database.Insert();
    const auto lookup = database.Query("SELECT NAME, X FROM \"T\" WHERE ID = :PARAM0");
    lookup->Params().Items(0).SetDataType(bde::ftInteger);
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kBdeRows; ++i) {
            // 7919 is a prime that does not divide 10,000, so the products modulo kBdeRows visit
            // each ID once in scattered order: 0, 7919, 5838, 3757 and so on. The largest product,
            // 9999 * 7919, is about 79 million and fits in 32 bits.
            lookup->Params().Items(0).SetValue(int32_t((i * 7919) % kBdeRows));
            lookup->Open();
            // Field 1 is X, the second column of the SELECT. Each key was inserted, so there is a
            // row to read.
            sum += lookup->Fields(1).AsFloat();
            lookup->Close();
        }
        benchmark::DoNotOptimize(sum);
    }
    ReportStatements(state);
}
BENCHMARK(BM_BdeQueryKeyLookups)->Unit(benchmark::kMillisecond);

void BM_SqliteDriverKeyLookups(benchmark::State& state) {
    TSqliteBenchDatabase database;
    database.Insert();
    const ComPtr<IZeDbSQLCommand> lookup =
        database.db->CreateCommandA("SELECT NAME, X FROM T WHERE ID = ?", {zdtInteger}, true);
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kBdeRows; ++i) {
            // The same key order as in the Paradox lookups, so the two rates compare like with
            // like. The cursor is released at the end of each pass, before the command runs again.
            const ComPtr<IZeDbCursor> rows = lookup->ExecuteA({Variant(int32_t((i * 7919) % kBdeRows))});
            sum += rows->GetAsFloat(1, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    ReportStatements(state);
}
BENCHMARK(BM_SqliteDriverKeyLookups)->Unit(benchmark::kMillisecond);

} // namespace

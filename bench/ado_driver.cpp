// ADO driver base on the SQLite ODBC driver: 10 000 inserts through one
// prepared command in one transaction, and the table read back through a
// cursor, each beside the same statements made through bare ODBC calls (the
// floor). Each benchmark reports its rows per second; the read-back also
// runs the floor in each iteration and reports ratio_to_floor.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/ZeSysUtils.h"
#include "db/AdoZeDbs.h"
#include "platform/CodePages.h"
#include "BenchSupport.h"

namespace {

using namespace korvo;

constexpr int32_t kAdoBenchRows = 10000;
const char* const kAdoBenchDriver = "KorvoBenchSQLite";

// A temporary folder for the program: the ODBC configuration that registers
// the SQLite ODBC driver (unixODBC reads it once per process) and the files.
class TAdoBenchFolder {
public:
    TAdoBenchFolder() {
        folder_ = GetTempFileInTempFolder("korvo-ado-bench");
        std::filesystem::remove(folder_);
        std::filesystem::create_directory(folder_);
        std::ofstream(folder_ + "/odbcinst.ini")
            << "[" << kAdoBenchDriver << "]\nDriver=" KORVO_SQLITE_ODBC_DRIVER "\n";
        std::ofstream(folder_ + "/odbc.ini") << "";
        setenv("ODBCSYSINI", folder_.c_str(), 1);
        setenv("ODBCINI", (folder_ + "/odbc.ini").c_str(), 1);
    }
    ~TAdoBenchFolder() { std::filesystem::remove_all(folder_); }

    // A new database file name.
    std::string NewFile() { return folder_ + "/bench" + std::to_string(++files_) + ".db"; }

private:
    std::string folder_;
    int files_ = 0;
};

TAdoBenchFolder& AdoBenchFolder() {
    static TAdoBenchFolder folder;
    return folder;
}

// The smallest driver on the base: SQLite type names, the common mapping.
class TBenchAdoDb : public TAdoDb {
public:
    explicit TBenchAdoDb(std::string file) : file_(std::move(file)) {}

    std::string GetTypeName(TZeDbDataType type) override {
        return type == zdtInteger ? "integer" : type == zdtFloat ? "double" : "varchar";
    }
    TZeDbDataType MapProviderType(const std::string&, int32_t adoType, bool isLong, int32_t precision,
                                  int32_t scale) override {
        return MapAdoType(adoType, isLong, precision, scale);
    }

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override { throw EZeDbException("no table definitions here"); }
    void DoDropTable(const std::string&) override {}
    void DoOpen() override {
        TAdoDb::DoOpen();
        AdoConnection()->SetProvider("MSDASQL");
        AdoConnection()->SetProperty("Driver", Variant(kAdoBenchDriver));
        AdoConnection()->SetProperty("Database", Variant(file_));
        AdoConnection()->Open();
    }

private:
    std::string file_;
};

ComPtr<TBenchAdoDb> OpenAdoBenchDb(const std::string& file) {
    ComPtr<TBenchAdoDb> db(new TBenchAdoDb(file));
    db->Open(R"(<driver name="ADO.BENCH"/>)");
    db->ExecSQL("CREATE TABLE T (ID integer, X double, NAME varchar(20))", false);
    return db;
}

void InsertThroughAdoDb(IZeDb& db) {
    db.BeginTransaction();
    const ComPtr<IZeDbSQLCommand> insert =
        db.CreateCommandA("INSERT INTO T VALUES (?,?,?)", {zdtInteger, zdtFloat, zdtString}, true);
    const Variant name("объект");
    for (int32_t i = 0; i < kAdoBenchRows; ++i)
        insert->ExecuteA({Variant(i), Variant(i * 0.5), name});
    db.Commit();
}

// ---- the floor: bare ODBC calls

void CheckBenchOdbc(SQLRETURN rc, const char* what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error(std::string("ODBC: ") + what);
}

class TBareOdbc {
public:
    explicit TBareOdbc(const std::string& file) {
        CheckBenchOdbc(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), "environment");
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        CheckBenchOdbc(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), "connection");
        std::string text = std::string("DRIVER=") + kAdoBenchDriver + ";Database=" + file + ";";
        CheckBenchOdbc(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                       "connect");
        Direct("CREATE TABLE T (ID integer, X double, NAME varchar(20))");
    }
    ~TBareOdbc() {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    void Insert() {
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        CheckBenchOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), "statement");
        SQLCHAR sql[] = "INSERT INTO T VALUES (?,?,?)";
        CheckBenchOdbc(SQLPrepare(stmt, sql, SQL_NTS), "prepare");
        SQLBIGINT id = 0;
        double x = 0;
        const std::u16string name = Utf8ToUtf16("объект");
        SQLLEN idSize = sizeof id, xSize = sizeof x, nameSize = SQLLEN(name.size() * 2);
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, &id, 0, &idSize);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &x, 0, &xSize);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, name.size(), 0,
                         const_cast<char16_t*>(name.data()), nameSize, &nameSize);
        for (int32_t i = 0; i < kAdoBenchRows; ++i) {
            id = i;
            x = i * 0.5;
            CheckBenchOdbc(SQLExecute(stmt), "execute");
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        CheckBenchOdbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit");
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }

    // The sum of the identifiers and the number of characters read.
    std::pair<int64_t, size_t> ReadBack() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        CheckBenchOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), "statement");
        SQLCHAR sql[] = "SELECT ID, X, NAME FROM T";
        CheckBenchOdbc(SQLExecDirect(stmt, sql, SQL_NTS), "select");
        int64_t sum = 0;
        size_t chars = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            SQLBIGINT id = 0;
            double x = 0;
            char16_t name[64];
            SQLLEN indicator = 0;
            SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, sizeof id, &indicator);
            SQLGetData(stmt, 2, SQL_C_DOUBLE, &x, sizeof x, &indicator);
            SQLGetData(stmt, 3, SQL_C_WCHAR, name, sizeof name, &indicator);
            sum += id;
            chars +=
                Utf16ToUtf8(std::u16string_view(name, size_t(std::max<SQLLEN>(indicator, 0)) / 2)).size();
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return {sum, chars};
    }

private:
    void Direct(const char* text) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        CheckBenchOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), "statement");
        CheckBenchOdbc(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS),
                       text);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

void ReportAdoBenchRows(benchmark::State& state) { bench::ReportRate(state, "rows/s", kAdoBenchRows); }

void BM_AdoDbPreparedInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<TBenchAdoDb> db = OpenAdoBenchDb(AdoBenchFolder().NewFile());
        state.ResumeTiming();
        InsertThroughAdoDb(*db);
        state.PauseTiming();
        db->Close();
        db = nullptr;
        state.ResumeTiming();
    }
    ReportAdoBenchRows(state);
}
BENCHMARK(BM_AdoDbPreparedInserts)->Unit(benchmark::kMillisecond);

void BM_BareOdbcPreparedInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<TBareOdbc> odbc;
        odbc.emplace(AdoBenchFolder().NewFile());
        state.ResumeTiming();
        odbc->Insert();
        state.PauseTiming();
        odbc.reset();
        state.ResumeTiming();
    }
    ReportAdoBenchRows(state);
}
BENCHMARK(BM_BareOdbcPreparedInserts)->Unit(benchmark::kMillisecond);

// The table read through the ADO driver's cursor; sum and characters of names.
std::pair<int64_t, size_t> ReadBackThroughAdoDb(TBenchAdoDb& db) {
    int64_t sum = 0;
    size_t chars = 0;
    for (const ComPtr<IZeDbCursor> rows = db.ExecSQL("SELECT ID, X, NAME FROM T", false); !rows->Eof();
         rows->Next()) {
        sum += rows->GetAsInteger(Variant(0), 0);
        benchmark::DoNotOptimize(rows->GetAsFloat(Variant(1), 0));
        chars += rows->GetAsString(Variant(2), "").size();
    }
    return {sum, chars};
}

// Each iteration reads the table back through bare ODBC (the floor), then
// through the driver (timed); ratio_to_floor: the driver's time over the floor's.
void BM_AdoDbReadBack(benchmark::State& state) {
    ComPtr<TBenchAdoDb> db = OpenAdoBenchDb(AdoBenchFolder().NewFile());
    InsertThroughAdoDb(*db);
    TBareOdbc odbc(AdoBenchFolder().NewFile());
    odbc.Insert();
    using Clock = std::chrono::steady_clock;
    double driverSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        const auto floor = odbc.ReadBack();
        const Clock::time_point driverStart = Clock::now();
        const auto driver = ReadBackThroughAdoDb(*db);
        const Clock::time_point driverEnd = Clock::now();
        if (floor != driver) state.SkipWithError("the two reads differ");
        floorSeconds += std::chrono::duration<double>(driverStart - floorStart).count();
        const double seconds = std::chrono::duration<double>(driverEnd - driverStart).count();
        driverSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    ReportAdoBenchRows(state);
    state.counters["floor_rows/s"] = double(state.iterations()) * kAdoBenchRows / floorSeconds;
    state.counters["ratio_to_floor"] = driverSeconds / floorSeconds;
}
BENCHMARK(BM_AdoDbReadBack)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareOdbcReadBack(benchmark::State& state) {
    TBareOdbc odbc(AdoBenchFolder().NewFile());
    odbc.Insert();
    for (auto _ : state)
        benchmark::DoNotOptimize(odbc.ReadBack());
    ReportAdoBenchRows(state);
}
BENCHMARK(BM_BareOdbcReadBack)->Unit(benchmark::kMillisecond);

} // namespace

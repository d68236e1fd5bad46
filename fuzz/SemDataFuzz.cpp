// The attribute-data server's requests: the input is one request as a client
// sends it, dispatched by a plain user's server over a SQLite database copied
// afresh for every input (its tables, statistics and an AUTOINCREMENT counter).
// A request may be refused, but never by an internal assertion; a refused
// request leaves every table as it was; and no free SQL changes a row of
// SQLite's statistics or AUTOINCREMENT counters of a table that is still there.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/CacheManagers.h"
#include "db/SemDataServers.h"
#include "db/StrMarshals.h"
#include "db/sqlite/SQLiteZeDbs.h"

using namespace korvo;

namespace {

// The request codes a client may send: 0 to 13, and the checked write.
bool SemFuzzRequestCode(uint8_t code) {
    return code <= sdrGetTableData || code == sdrApplyCheckedTableChanges;
}

struct TSemFuzzDatabase {
    fuzz::TScratchFolder folder{"semdata"};
    std::filesystem::path templateFile = folder.Path() / "template.db";
    std::filesystem::path file = folder.Path() / "attributes.db";
    std::string connectionText =
        R"(<driver name="SQLite"><param name="file">)" + file.string() + "</param></driver>";
    TCacheCoordinator coordinator;
    ComPtr<TSemDataServer> server;

    TSemFuzzDatabase() {
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + templateFile.string() + "</param></driver>");
        for (const char* sql : {"CREATE TABLE PARCELS (ID VARCHAR(12), NAME VARCHAR(40), AREA INTEGER)",
                                "CREATE INDEX PARCELS_0 ON PARCELS (ID)",
                                "INSERT INTO PARCELS VALUES ('a', 'North', 10)",
                                "INSERT INTO PARCELS VALUES ('b', 'South', 20)",
                                "CREATE TABLE COUNTERS (N INTEGER PRIMARY KEY AUTOINCREMENT, V INTEGER)",
                                "INSERT INTO COUNTERS (V) VALUES (1)", "ANALYZE"})
            db->ExecSQL(sql, false);
        db->Close();
        server = new TSemDataServer(&coordinator, {}, [] { return std::string("SIM000000001"); },
                                    [](const std::string&) { return TStringDynArray{"a", "b"}; });
        TSemDataAccess access;
        access.StatementBudget = std::chrono::milliseconds(2000);
        access.AnswerLimit = 1 << 20;
        access.ClientTextLimit = 1 << 16;
        access.ClientValueLimit = 1 << 20;
        access.StatementHeapLimit = 16 << 20;
        server->SetAccess(access);
    }

    // The working file as the template holds it, and the server's next
    // request on a connection to it.
    void Reset() {
        server->SetConnectionText({});
        std::filesystem::copy_file(templateFile, file, std::filesystem::copy_options::overwrite_existing);
        for (const char* tail : {"-wal", "-shm"})
            std::filesystem::remove(file.string() + tail);
        server->SetConnectionText(connectionText);
    }
};

TSemFuzzDatabase& SemFuzzDatabase() {
    static TSemFuzzDatabase database;
    return database;
}

// What the file holds: its tables and indexes, and the rows of SQLite's own
// tables with the table (and index) each belongs to.
struct TSemFuzzState {
    std::vector<std::string> Objects;
    std::vector<std::vector<std::string>> OwnRows; // {owner table, owner index, row}

    static TSemFuzzState Read(const std::filesystem::path& file) {
        const ComPtr<IZeDb> db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + file.string() + "</param></driver>");
        TSemFuzzState state;
        for (ComPtr<IZeDbCursor> rows = db->ExecSQL(
                 "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY 1", false);
             rows && !rows->Eof(); rows->Next())
            state.Objects.push_back(rows->GetAsString(0, ""));
        for (ComPtr<IZeDbCursor> rows = db->ExecSQL(
                 "SELECT tbl, coalesce(idx, ''), stat FROM sqlite_stat1 UNION ALL "
                 "SELECT name, '', seq FROM sqlite_sequence ORDER BY 1, 2",
                 false);
             rows && !rows->Eof(); rows->Next())
            state.OwnRows.push_back({rows->GetAsString(0, ""), rows->GetAsString(1, ""), rows->GetAsString(2, "")});
        db->Close();
        return state;
    }

    bool Holds(std::string_view kind, const std::string& name) const {
        if (name.empty()) return true;
        const std::string object = std::string(kind) + " " + name;
        for (const std::string& held : Objects)
            if (held.size() == object.size() && std::equal(held.begin(), held.end(), object.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
        return false;
    }
};

std::string RequestBytes(const TStrMarshal& m) {
    return std::string(m.GetBytes().begin(), m.GetBytes().end());
}

std::string FreeSql(const std::string& sql) {
    TStrMarshal m(MarshalAnsiStrings);
    m.WriteByte(sdrExecSql);
    WriteExecSql(m, {sql, {}, {}});
    return RequestBytes(m);
}

std::string TableDefinition(const std::string& indexFields) {
    TSemTableDefUpdate update;
    update.Init("", "HOUSES", "", "S1", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", TSemFieldType::FindByZeDbType(zdtString), true, 0, 12);
    AddFieldUpdate(update, "FLOORS", TSemFieldType::FindByZeDbType(zdtInteger), false, 0, 0);
    AddIndexUpdate(update, indexFields, false, false);
    TStrMarshal m(MarshalAnsiStrings);
    m.WriteByte(sdrUpdateTableDef);
    WriteSemTableDefUpdate(m, update);
    m.WriteInt64(1);
    return RequestBytes(m);
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    std::vector<std::string> seeds = {
        FreeSql("SELECT NAME FROM PARCELS WHERE AREA > 5"),
        FreeSql("DELETE FROM sqlite_stat1"),
        FreeSql("UPDATE sqlite_sequence SET seq = 0"),
        FreeSql("DROP TABLE COUNTERS"),
        TableDefinition("ID"),
        TableDefinition(""),
        TableDefinition(" ; "),
    };
    TStrMarshal rows(MarshalAnsiStrings);
    rows.WriteByte(sdrSelectTableRows);
    rows.WriteString("PARCELS");
    rows.WriteStringArray(TStringDynArray{"ID", "NAME"});
    rows.WriteString("AREA = ?");
    WriteVariantDynArray(rows, {Variant(10)});
    rows.WriteInteger(0);
    seeds.push_back(RequestBytes(rows));
    TStrMarshal data(MarshalAnsiStrings);
    data.WriteByte(sdrGetTableData);
    data.WriteString("PARCELS");
    seeds.push_back(RequestBytes(data));
    TDbTableSelect select;
    select.Init("PARCELS", {"NAME"}, DbTableSelectBlobs, {"ID"}, {Variant("a")});
    TStrMarshal keys(MarshalAnsiStrings);
    keys.WriteByte(sdrSelectByKeys);
    WriteDbTableSelects(keys, {select});
    seeds.push_back(RequestBytes(keys));
    TDbTableChange change;
    change.InitUpdate("", "PARCELS", 0, {"NAME"}, {"ID"});
    change.AddRow({Variant("a"), Variant("West")});
    change.SetRowSeenValues(0, {Variant("North")});
    TStrMarshal checked(MarshalAnsiStrings);
    checked.WriteByte(sdrApplyCheckedTableChanges);
    WriteDbTableChanges(checked, {change});
    WriteVariantTables(checked, DbTableChangesSeenValues({change}));
    checked.WriteInt64(1);
    seeds.push_back(RequestBytes(checked));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16 || !SemFuzzRequestCode(data[0])) return 0;
    TSemFuzzDatabase& database = SemFuzzDatabase();
    database.Reset();
    const TSemFuzzState before = TSemFuzzState::Read(database.templateFile);
    bool refused = false;
    try {
        database.server->DispatchRequest({data, size}, ComPtr<IResponseWriter>(new TLocalResponse));
    } catch (const EAssertionFailed&) {
        fuzz::Require(false, "a request is refused by its own words, never by an internal assertion");
    } catch (const Exception&) {
        refused = true;
    }
    // The server lets the file go before it is read.
    database.server->SetConnectionText({});
    const TSemFuzzState after = TSemFuzzState::Read(database.file);
    if (refused) fuzz::Require(after.Objects == before.Objects, "a refused request leaves every table as it was");
    // (A table definition may rebuild a table under its old name, its statistics gone.)
    if (data[0] != sdrExecSql) return 0;
    for (const std::vector<std::string>& row : before.OwnRows) {
        if (!after.Holds("table", row[0]) || !after.Holds("index", row[1])) continue;
        bool kept = false;
        for (const std::vector<std::string>& now : after.OwnRows)
            kept = kept || now == row;
        fuzz::Require(kept, "SQLite's statistics and counters of a table are written by SQLite only");
    }
    return 0;
}

// The authorizer of client statements on SQLite connections.
#include "db/sqlite/SQLiteAuthorizers.h"

#include <utility>

#include "base/LogFiles.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// SQLite's action codes.
enum TSqliteAuthAction : int {
    saCreateIndex = 1,
    saCreateTable = 2,
    saCreateTempIndex = 3,
    saCreateTempTable = 4,
    saCreateTempTrigger = 5,
    saCreateTempView = 6,
    saCreateTrigger = 7,
    saCreateView = 8,
    saDelete = 9,
    saDropIndex = 10,
    saDropTable = 11,
    saDropTempIndex = 12,
    saDropTempTable = 13,
    saDropTempTrigger = 14,
    saDropTempView = 15,
    saDropTrigger = 16,
    saDropView = 17,
    saInsert = 18,
    saPragma = 19,
    saRead = 20,
    saUpdate = 23,
    saAttach = 24,
    saDetach = 25,
    saAlterTable = 26,
    saReindex = 27,
    saAnalyze = 28,
    saCreateVTable = 29,
    saDropVTable = 30,
};

// How an action touches its table, and which of its two names is the table.
enum class TSqliteAuthKind { Other, RowWrite, Ddl };

struct TSqliteAuthEntry {
    int Action;
    TSqliteAuthKind Kind;
    int TableName; // 1 or 2
};

constexpr TSqliteAuthEntry kSqliteAuthEntries[] = {
    {saCreateIndex, TSqliteAuthKind::Ddl, 2},       {saCreateTable, TSqliteAuthKind::Ddl, 1},
    {saCreateTempIndex, TSqliteAuthKind::Ddl, 2},   {saCreateTempTable, TSqliteAuthKind::Ddl, 1},
    {saCreateTempTrigger, TSqliteAuthKind::Ddl, 2}, {saCreateTempView, TSqliteAuthKind::Ddl, 1},
    {saCreateTrigger, TSqliteAuthKind::Ddl, 2},     {saCreateView, TSqliteAuthKind::Ddl, 1},
    {saDelete, TSqliteAuthKind::RowWrite, 1},       {saDropIndex, TSqliteAuthKind::Ddl, 2},
    {saDropTable, TSqliteAuthKind::Ddl, 1},         {saDropTempIndex, TSqliteAuthKind::Ddl, 2},
    {saDropTempTable, TSqliteAuthKind::Ddl, 1},     {saDropTempTrigger, TSqliteAuthKind::Ddl, 2},
    {saDropTempView, TSqliteAuthKind::Ddl, 1},      {saDropTrigger, TSqliteAuthKind::Ddl, 2},
    {saDropView, TSqliteAuthKind::Ddl, 1},          {saInsert, TSqliteAuthKind::RowWrite, 1},
    {saUpdate, TSqliteAuthKind::RowWrite, 1},       {saAlterTable, TSqliteAuthKind::Ddl, 2},
    {saReindex, TSqliteAuthKind::Ddl, 1},           {saAnalyze, TSqliteAuthKind::Ddl, 1},
    {saCreateVTable, TSqliteAuthKind::Ddl, 1},      {saDropVTable, TSqliteAuthKind::Ddl, 1},
};

std::string_view SqliteAuthName(const char* name) {
    return name ? std::string_view(name) : std::string_view();
}

bool IsSqliteOwnTable(std::string_view table) {
    return table.size() >= 7 && AnsiSameText(table.substr(0, 7), "sqlite_");
}

int SqliteAuthorizerCallback(void* data, int action, const char* name1, const char* name2, const char*,
                             const char*) {
    try {
        return SqliteAuthorizeAction(*static_cast<const TSqliteStatementRules*>(data), action, name1, name2);
    } catch (const std::exception& e) {
        // Nothing may cross SQLite's C frames: a rule that fails denies.
        LogException(e, "SQLite authorizer");
        return SQLITE_DENY;
    }
}

} // namespace

int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2) {
    if (action == saAttach || action == saDetach) return SQLITE_DENY;
    // With a writable catalogue a statement could rewrite any table's definition.
    if (action == saPragma)
        return AnsiSameText(SqliteAuthName(name1), "writable_schema") ? SQLITE_DENY : SQLITE_OK;
    if (action == saRead) {
        const bool secret = !rules.SecretTable.empty() &&
                            AnsiSameText(SqliteAuthName(name1), rules.SecretTable) &&
                            AnsiSameText(SqliteAuthName(name2), rules.SecretColumn);
        return secret ? SQLITE_DENY : SQLITE_OK;
    }
    for (const TSqliteAuthEntry& entry : kSqliteAuthEntries) {
        if (entry.Action != action) continue;
        if (rules.ReadOnly) return SQLITE_DENY;
        const std::string_view table = SqliteAuthName(entry.TableName == 1 ? name1 : name2);
        // SQLite writes its catalogue rows itself for every DDL statement.
        if (entry.Kind == TSqliteAuthKind::RowWrite && IsSqliteOwnTable(table)) return SQLITE_OK;
        if (rules.IsProtectedTable && !table.empty() && rules.IsProtectedTable(table)) return SQLITE_DENY;
        return SQLITE_OK;
    }
    return SQLITE_OK;
}

TSqliteAuthorizerScope::TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules)
    : rules_(std::move(rules)) {
    auto* const sqlite = dynamic_cast<TSQLiteZeDB*>(&connection);
    if (!sqlite || !sqlite->Handle()) return;
    CheckSqliteResult(sqlite3_set_authorizer(sqlite->Handle(), SqliteAuthorizerCallback, &rules_));
    handle_ = sqlite->Handle();
}

TSqliteAuthorizerScope::~TSqliteAuthorizerScope() {
    if (!handle_) return;
    try {
        sqlite3_set_authorizer(handle_, nullptr, nullptr);
    } catch (const std::exception& e) {
        LogException(e, "sqlite3_set_authorizer");
    }
}

} // namespace korvo

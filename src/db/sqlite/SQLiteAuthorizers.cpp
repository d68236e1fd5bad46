// The authorizer of client statements on SQLite connections.
#include "db/sqlite/SQLiteAuthorizers.h"

#include <utility>

#include "base/LogFiles.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// SQLite's action codes.
enum TSqliteAuthAction : int {
    sqliteAuthCreateIndex = 1,
    sqliteAuthCreateTable = 2,
    sqliteAuthCreateTempIndex = 3,
    sqliteAuthCreateTempTable = 4,
    sqliteAuthCreateTempTrigger = 5,
    sqliteAuthCreateTempView = 6,
    sqliteAuthCreateTrigger = 7,
    sqliteAuthCreateView = 8,
    sqliteAuthDelete = 9,
    sqliteAuthDropIndex = 10,
    sqliteAuthDropTable = 11,
    sqliteAuthDropTempIndex = 12,
    sqliteAuthDropTempTable = 13,
    sqliteAuthDropTempTrigger = 14,
    sqliteAuthDropTempView = 15,
    sqliteAuthDropTrigger = 16,
    sqliteAuthDropView = 17,
    sqliteAuthInsert = 18,
    sqliteAuthPragma = 19,
    sqliteAuthRead = 20,
    sqliteAuthUpdate = 23,
    sqliteAuthAttach = 24,
    sqliteAuthDetach = 25,
    sqliteAuthAlterTable = 26,
    sqliteAuthReindex = 27,
    sqliteAuthAnalyze = 28,
    sqliteAuthCreateVTable = 29,
    sqliteAuthDropVTable = 30,
};

// How an action touches its table, and which of its two names is the table.
enum class TSqliteAuthKind { Other, RowWrite, Ddl };

struct TSqliteAuthEntry {
    int Action;
    TSqliteAuthKind Kind;
    int TableName; // 1 or 2
};

constexpr TSqliteAuthEntry kSqliteAuthEntries[] = {
    {sqliteAuthCreateIndex, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthCreateTable, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthCreateTempIndex, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthCreateTempTable, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthCreateTempTrigger, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthCreateTempView, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthCreateTrigger, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthCreateView, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthDelete, TSqliteAuthKind::RowWrite, 1},
    {sqliteAuthDropIndex, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthDropTable, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthDropTempIndex, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthDropTempTable, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthDropTempTrigger, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthDropTempView, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthDropTrigger, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthDropView, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthInsert, TSqliteAuthKind::RowWrite, 1},
    {sqliteAuthUpdate, TSqliteAuthKind::RowWrite, 1},
    {sqliteAuthAlterTable, TSqliteAuthKind::Ddl, 2},
    {sqliteAuthReindex, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthAnalyze, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthCreateVTable, TSqliteAuthKind::Ddl, 1},
    {sqliteAuthDropVTable, TSqliteAuthKind::Ddl, 1},
};

std::string_view SqliteAuthName(const char* name) {
    return name ? std::string_view(name) : std::string_view();
}

bool IsSqliteOwnTable(std::string_view table) {
    return table.size() >= 7 && AnsiSameText(table.substr(0, 7), "sqlite_");
}

// The module of the Paradox SQL layer's virtual tables.
constexpr std::string_view kSqliteParadoxModule = "paradox";

} // namespace

TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2) {
    if (action == sqliteAuthAttach || action == sqliteAuthDetach) return TSqliteDenial::SystemChange;
    // With a writable catalogue a statement could rewrite any table's definition.
    if (action == sqliteAuthPragma)
        return AnsiSameText(SqliteAuthName(name1), "writable_schema") ? TSqliteDenial::SystemChange
                                                                       : TSqliteDenial::None;
    if (action == sqliteAuthRead) {
        const bool secret = !rules.SecretTable.empty() &&
                            AnsiSameText(SqliteAuthName(name1), rules.SecretTable) &&
                            AnsiSameText(SqliteAuthName(name2), rules.SecretColumn);
        return secret ? TSqliteDenial::SecretRead : TSqliteDenial::None;
    }
    // A declaration of a Paradox table names its file and changes nothing.
    if ((action == sqliteAuthCreateVTable || action == sqliteAuthDropVTable) &&
        SqliteAuthName(name2) == kSqliteParadoxModule)
        return TSqliteDenial::None;
    for (const TSqliteAuthEntry& entry : kSqliteAuthEntries) {
        if (entry.Action != action) continue;
        if (rules.ReadOnly) return TSqliteDenial::ReadOnly;
        const std::string_view table = SqliteAuthName(entry.TableName == 1 ? name1 : name2);
        // SQLite writes its catalogue rows itself for every DDL statement.
        if (entry.Kind == TSqliteAuthKind::RowWrite && IsSqliteOwnTable(table)) return TSqliteDenial::None;
        if (rules.IsProtectedTable && !table.empty() && rules.IsProtectedTable(table))
            return TSqliteDenial::SystemChange;
        return TSqliteDenial::None;
    }
    return TSqliteDenial::None;
}

int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2) {
    return SqliteDenialOf(rules, action, name1, name2) == TSqliteDenial::None ? SQLITE_OK : SQLITE_DENY;
}

int TSqliteAuthorizerScope::Callback(void* data, int action, const char* name1, const char* name2, const char*,
                                     const char*) {
    auto& scope = *static_cast<TSqliteAuthorizerScope*>(data);
    try {
        const TSqliteDenial denial = SqliteDenialOf(scope.rules_, action, name1, name2);
        if (denial == TSqliteDenial::None) return SQLITE_OK;
        scope.lastDenial_ = denial;
        return SQLITE_DENY;
    } catch (const std::exception& e) {
        // Nothing may cross SQLite's C frames: a rule that fails denies.
        LogException(e, "SQLite authorizer");
        return SQLITE_DENY;
    }
}

TSqliteAuthorizerScope::TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules)
    : rules_(std::move(rules)) {
    auto* const driver = dynamic_cast<TZeDb*>(&connection);
    sqlite3* const handle = driver ? driver->SqliteStatementHandle() : nullptr;
    if (!handle) return;
    CheckSqliteResult(sqlite3_set_authorizer(handle, Callback, this));
    handle_ = handle;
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

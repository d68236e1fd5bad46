// The authorizer of client statements on SQLite connections.
#include "db/sqlite/SQLiteAuthorizers.h"

#include <algorithm>
#include <utility>

#include "base/LogFiles.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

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
// The function a table rename runs on the catalogue.
constexpr std::string_view kSqliteRenameTableFunction = "sqlite_rename_table";
constexpr int kSqliteAuthFunction = 31;

constexpr int kSqliteTempActions[] = {sqliteAuthCreateTempIndex,  sqliteAuthCreateTempTable,
                                      sqliteAuthCreateTempTrigger, sqliteAuthCreateTempView,
                                      sqliteAuthDropTempIndex,    sqliteAuthDropTempTable,
                                      sqliteAuthDropTempTrigger,  sqliteAuthDropTempView};

// Pragmas that read; the first ones take the name of a table or index.
constexpr std::string_view kSqliteNamedReadingPragmas[] = {
    "table_info",      "table_xinfo",       "index_list",      "index_info",  "index_xinfo",
    "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"};
constexpr std::string_view kSqliteReadingPragmas[] = {
    "collation_list", "database_list", "function_list", "module_list", "pragma_list",   "compile_options",
    "data_version",   "page_count",    "freelist_count", "encoding",   "user_version", "schema_version",
    "application_id", "page_size",     "journal_mode",  "foreign_keys", "auto_vacuum", "synchronous"};

// The decision on one action, with what it refused.
struct TSqliteDecision {
    TSqliteDenial Denial = TSqliteDenial::None;
    std::string_view Name;
    std::string Refusal;
};

TSqliteDecision SqliteDecide(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source) {
    using D = TSqliteDenial;
    if (action == sqliteAuthAttach || action == sqliteAuthDetach) return {D::SystemChange, {}, {}};
    if (action == sqliteAuthPragma) {
        const std::string_view pragma = SqliteAuthName(name1);
        // With a writable catalogue a statement could rewrite any table's definition.
        if (AnsiSameText(pragma, "writable_schema")) return {D::SystemChange, pragma, {}};
        return {IsReadingSqlitePragma(pragma, name2) ? D::None : D::Pragma, pragma, {}};
    }
    if (action == sqliteAuthRead) {
        const bool secret = !rules.SecretTable.empty() &&
                            AnsiSameText(SqliteAuthName(name1), rules.SecretTable) &&
                            AnsiSameText(SqliteAuthName(name2), rules.SecretColumn);
        const bool readable = rules.SecretReadableAtTop && source == nullptr;
        return {secret && !readable ? D::SecretRead : D::None, SqliteAuthName(name1), {}};
    }
    if (action == kSqliteAuthFunction)
        return {!rules.AllowTableRenames && SqliteAuthName(name2) == kSqliteRenameTableFunction ? D::TableRename
                                                                                                  : D::None,
                {}, {}};
    // A declaration of a Paradox table names its file and changes nothing.
    if ((action == sqliteAuthCreateVTable || action == sqliteAuthDropVTable) &&
        SqliteAuthName(name2) == kSqliteParadoxModule)
        return {};
    for (const TSqliteAuthEntry& entry : kSqliteAuthEntries) {
        if (entry.Action != action) continue;
        const std::string_view table = SqliteAuthName(entry.TableName == 1 ? name1 : name2);
        if (rules.ReadOnly) return {D::ReadOnly, table, {}};
        // SQLite writes its catalogue rows itself for every DDL statement.
        if (entry.Kind == TSqliteAuthKind::RowWrite && IsSqliteOwnTable(table)) return {};
        if (rules.IsProtectedTable && !table.empty() && rules.IsProtectedTable(table))
            return {D::SystemChange, table, {}};
        if (std::find(std::begin(kSqliteTempActions), std::end(kSqliteTempActions), action) !=
            std::end(kSqliteTempActions))
            return {D::TempObject, table, {}};
        if (rules.TableRefusal && !table.empty())
            if (std::string refusal = rules.TableRefusal(table, entry.Kind == TSqliteAuthKind::Ddl); !refusal.empty())
                return {D::NoRights, table, std::move(refusal)};
        return {};
    }
    return {};
}

} // namespace

bool IsReadingSqlitePragma(std::string_view name, const char* argument) {
    const auto listed = [&](const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
                           [&](std::string_view item) { return AnsiSameText(item, name); });
    };
    return listed(kSqliteNamedReadingPragmas) || (argument == nullptr && listed(kSqliteReadingPragmas));
}

TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source) {
    return SqliteDecide(rules, action, name1, name2, source).Denial;
}

int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2, const char* source) {
    return SqliteDenialOf(rules, action, name1, name2, source) == TSqliteDenial::None ? SQLITE_OK : SQLITE_DENY;
}

int TSqliteAuthorizerScope::Callback(void* data, int action, const char* name1, const char* name2, const char*,
                                     const char* source) {
    auto& scope = *static_cast<TSqliteAuthorizerScope*>(data);
    try {
        TSqliteDecision decision = SqliteDecide(scope.rules_, action, name1, name2, source);
        if (decision.Denial == TSqliteDenial::None) return SQLITE_OK;
        scope.lastDenial_ = decision.Denial;
        scope.lastDeniedName_ = decision.Name;
        scope.lastRefusal_ = std::move(decision.Refusal);
        return SQLITE_DENY;
    } catch (const std::exception& e) {
        // Nothing may cross SQLite's C frames: a rule that fails denies.
        LogException(e, "SQLite authorizer");
        return SQLITE_DENY;
    }
}

void CheckSqliteSystemTables(IZeDb& connection, const std::function<bool(std::string_view table)>& isSystem) {
    auto* const driver = dynamic_cast<TZeDb*>(&connection);
    if (!driver || !driver->SqliteStatementHandle()) return;
    const ComPtr<IZeDbCursor> rows =
        connection.ExecSQL("SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('trigger', 'view')", false);
    for (; rows && !rows->Eof(); rows->Next()) {
        const std::string type = rows->GetAsString(0, "");
        const std::string name = rows->GetAsString(1, "");
        const std::string table = type == "view" ? name : rows->GetAsString(2, "");
        if (!isSystem(table)) continue;
        throw EZeDbException(
            Format(SqliteForeignSystemObjectFormat, {table, type == "view" ? "представление" : "триггер", name}));
    }
}

TSqliteAuthorizerScope::TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules)
    : rules_(std::move(rules)) {
    auto* const driver = dynamic_cast<TZeDb*>(&connection);
    sqlite3* const handle = driver ? driver->SqliteStatementHandle() : nullptr;
    if (!handle) return;
    CheckSqliteResult(sqlite3_set_authorizer(handle, Callback, this));
    handle_ = handle;
    driver_ = driver;
    driver_->BeginCheckedStatements();
}

TSqliteAuthorizerScope::~TSqliteAuthorizerScope() {
    if (!handle_) return;
    driver_->EndCheckedStatements();
    try {
        sqlite3_set_authorizer(handle_, nullptr, nullptr);
    } catch (const std::exception& e) {
        LogException(e, "sqlite3_set_authorizer");
    }
}

} // namespace korvo

// The authorizer of client statements on SQLite connections.
#include "db/sqlite/SQLiteAuthorizers.h"

#include <algorithm>
#include <string>
#include <iterator>
#include <utility>

#include "base/LogFiles.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SqliteBoundedFunctions.h"
#include "db/sqlite/SqliteGuardApi.h"
#include "db/sqlite/SqliteUtils.h"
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
    sqliteAuthSelect = 21,
    sqliteAuthTransaction = 22,
    sqliteAuthUpdate = 23,
    sqliteAuthAttach = 24,
    sqliteAuthDetach = 25,
    sqliteAuthAlterTable = 26,
    sqliteAuthReindex = 27,
    sqliteAuthAnalyze = 28,
    sqliteAuthCreateVTable = 29,
    sqliteAuthDropVTable = 30,
    sqliteAuthFunction = 31,
    sqliteAuthSavepoint = 32,
    sqliteAuthRecursive = 33,
};

// How an action touches its table, and which of its two names is the table.
enum class TSqliteAuthKind { Other, RowWrite, Ddl };

// A statement kind that changes a table: its action, how it changes the
// table, which of its two names is the table, whether it is TEMP, and the
// statement's words when a client may not run it at all.
struct TSqliteAuthEntry {
    int Action;
    TSqliteAuthKind Kind;
    int TableName; // 1 or 2
    bool Temp;
    const char* Unlisted;
};

constexpr TSqliteAuthEntry kSqliteAuthEntries[] = {
    {sqliteAuthCreateIndex, TSqliteAuthKind::Ddl, 2, false, nullptr},
    {sqliteAuthCreateTable, TSqliteAuthKind::Ddl, 1, false, nullptr},
    {sqliteAuthCreateTempIndex, TSqliteAuthKind::Ddl, 2, true, nullptr},
    {sqliteAuthCreateTempTable, TSqliteAuthKind::Ddl, 1, true, nullptr},
    {sqliteAuthCreateTempTrigger, TSqliteAuthKind::Ddl, 2, true, nullptr},
    {sqliteAuthCreateTempView, TSqliteAuthKind::Ddl, 1, true, nullptr},
    {sqliteAuthCreateTrigger, TSqliteAuthKind::Ddl, 2, false, "CREATE TRIGGER"},
    {sqliteAuthCreateView, TSqliteAuthKind::Ddl, 1, false, "CREATE VIEW"},
    {sqliteAuthDelete, TSqliteAuthKind::RowWrite, 1, false, nullptr},
    {sqliteAuthDropIndex, TSqliteAuthKind::Ddl, 2, false, nullptr},
    {sqliteAuthDropTable, TSqliteAuthKind::Ddl, 1, false, nullptr},
    {sqliteAuthDropTempIndex, TSqliteAuthKind::Ddl, 2, true, nullptr},
    {sqliteAuthDropTempTable, TSqliteAuthKind::Ddl, 1, true, nullptr},
    {sqliteAuthDropTempTrigger, TSqliteAuthKind::Ddl, 2, true, nullptr},
    {sqliteAuthDropTempView, TSqliteAuthKind::Ddl, 1, true, nullptr},
    // SQLite asks for it while it drops a table with triggers.
    {sqliteAuthDropTrigger, TSqliteAuthKind::Ddl, 2, false, nullptr},
    {sqliteAuthDropView, TSqliteAuthKind::Ddl, 1, false, "DROP VIEW"},
    {sqliteAuthInsert, TSqliteAuthKind::RowWrite, 1, false, nullptr},
    {sqliteAuthUpdate, TSqliteAuthKind::RowWrite, 1, false, nullptr},
    {sqliteAuthAlterTable, TSqliteAuthKind::Ddl, 2, false, nullptr},
    // SQLite asks for it while CREATE INDEX fills the new index.
    {sqliteAuthReindex, TSqliteAuthKind::Ddl, 1, false, nullptr},
    {sqliteAuthAnalyze, TSqliteAuthKind::Ddl, 1, false, "ANALYZE"},
    // Listed by module (kSqliteClientModules).
    {sqliteAuthCreateVTable, TSqliteAuthKind::Ddl, 1, false, nullptr},
    {sqliteAuthDropVTable, TSqliteAuthKind::Ddl, 1, false, nullptr},
};

// Actions that pass without a rule of their own.
constexpr int kSqlitePlainActions[] = {sqliteAuthSelect, sqliteAuthRecursive};

std::string_view SqliteAuthName(const char* name) {
    return name ? std::string_view(name) : std::string_view();
}

bool IsSqliteOwnTable(std::string_view table) {
    return table.size() >= 7 && AnsiSameText(table.substr(0, 7), "sqlite_");
}

// SQLite's catalogue, which SQLite writes for every DDL statement and keeps
// any statement from writing itself.
constexpr std::string_view kSqliteCatalogueTables[] = {"sqlite_master", "sqlite_schema", "sqlite_temp_master",
                                                       "sqlite_temp_schema"};

template <class List> bool SqliteListed(const List& list, std::string_view name) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view item) { return AnsiSameText(item, name); });
}

// The module of the Paradox SQL layer's virtual tables.
constexpr std::string_view kSqliteParadoxModule = "paradox";
// The function a table rename runs on the catalogue.
constexpr std::string_view kSqliteRenameTableFunction = "sqlite_rename_table";

// Modules whose tables a client statement may declare or drop.
constexpr std::string_view kSqliteClientModules[] = {kSqliteParadoxModule};
// Eponymous tables a client statement may read: table-valued functions
// over their arguments. The pragma tables ("pragma_...") run their pragma
// through the pragma rule.
constexpr std::string_view kSqliteClientEponymousTables[] = {"json_each", "json_tree"};
constexpr std::string_view kSqlitePragmaTablePrefix = "pragma_";
// Modules of SQLite's own introspection, counted as modules of every
// connection even where the connection does not list its modules.
constexpr std::string_view kSqliteIntrospectionModules[] = {"sqlite_stmt", "dbstat", "sqlite_dbpage",
                                                            "sqlite_dbdata", "sqlite_dbptr"};

// The functions of SQL itself: core scalar, aggregate and window functions,
// dates and times, mathematics and JSON. The last ones are what SQLite's own
// ALTER TABLE runs on the catalogue (no statement can call them itself).
constexpr std::string_view kSqliteClientFunctions[] = {
    "abs", "char", "coalesce", "concat", "concat_ws", "format", "glob", "hex", "ifnull", "iif", "instr",
    "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif", "octet_length",
    "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign", "soundex", "substr",
    "substring", "trim", "typeof", "unhex", "unicode", "unlikely", "upper", "zeroblob", "changes",
    "last_insert_rowid", "total_changes",
    // aggregate and window functions
    "avg", "count", "group_concat", "string_agg", "sum", "total", "row_number", "rank", "dense_rank",
    "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value", "nth_value",
    // dates and times
    "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "current_date",
    "current_time", "current_timestamp",
    // mathematics
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh", "degrees",
    "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians", "sin", "sinh",
    "sqrt", "tan", "tanh", "trunc",
    // JSON
    // (Not json_patch: one call takes time the product of its arguments'
    // sizes, inside one step, where no budget looks.)
    "json", "json_array", "json_array_length", "json_extract", "->", "->>", "json_insert", "json_object",
    "json_remove", "json_replace", "json_set", "json_type", "json_valid", "json_quote", "json_group_array",
    "json_group_object",
    // SQLite's ALTER TABLE
    "sqlite_rename_table", "sqlite_rename_column", "sqlite_rename_test", "sqlite_rename_quotefix",
    "sqlite_drop_column",
    // The bounded LIKE and GLOB (SqliteBoundedFunctions.h), which only the
    // driver's rewriting of a client's text calls.
    SqliteBoundedLikeName, SqliteBoundedGlobName};

// Pragmas that read; the first ones take the name of a table or index.
constexpr std::string_view kSqliteNamedReadingPragmas[] = {
    "table_info", "table_xinfo", "index_list", "index_info", "index_xinfo", "foreign_key_list", "foreign_key_check"};
constexpr std::string_view kSqliteReadingPragmas[] = {
    "collation_list", "function_list", "module_list", "pragma_list",   "compile_options", "data_version",
    "page_count",     "freelist_count", "encoding",   "user_version", "schema_version",  "application_id",
    "page_size",      "journal_mode",  "foreign_keys", "auto_vacuum", "synchronous"};
// Pragmas that read but are no client's business: the server's file names,
// and checks of the whole database that run as one step no budget stops.
constexpr std::string_view kSqliteConcealedPragmas[] = {"database_list", "integrity_check", "quick_check"};

// The decision on one action, with what it refused, whether it writes and
// whether it is DDL.
struct TSqliteDecision {
    TSqliteDenial Denial = TSqliteDenial::None;
    std::string Name;
    std::string Refusal;
    bool Writes = false;
    bool Ddl = false;
};

// The words of a transaction or savepoint statement.
std::string SqliteTransactionWords(int action, std::string_view operation, std::string_view savepoint) {
    if (action == sqliteAuthTransaction) return std::string(operation);
    if (AnsiSameText(operation, "BEGIN")) return "SAVEPOINT " + std::string(savepoint);
    if (AnsiSameText(operation, "ROLLBACK")) return "ROLLBACK TO " + std::string(savepoint);
    return std::string(operation) + " " + std::string(savepoint);
}

TSqliteDecision SqliteDecideRead(const TSqliteStatementRules& rules, std::string_view table,
                                 std::string_view column, const char* source) {
    using D = TSqliteDenial;
    const bool secret = !rules.SecretTable.empty() && AnsiSameText(table, rules.SecretTable) &&
                        AnsiSameText(column, rules.SecretColumn);
    const bool readable = rules.SecretReadableAtTop && source == nullptr;
    if (secret && !readable) return {D::SecretRead, std::string(table), {}};
    // A name of a module reads the module's eponymous table.
    const bool pragmaTable =
        table.size() > kSqlitePragmaTablePrefix.size() &&
        AnsiSameText(table.substr(0, kSqlitePragmaTablePrefix.size()), kSqlitePragmaTablePrefix);
    const bool module =
        SqliteListed(rules.Modules, table) || SqliteListed(kSqliteIntrospectionModules, table);
    if (module && !pragmaTable && !SqliteListed(kSqliteClientEponymousTables, table))
        return {D::Module, std::string(table), {}};
    if (rules.ReadRefusal && !table.empty())
        if (std::string refusal = rules.ReadRefusal(table); !refusal.empty())
            return {D::NoRights, std::string(table), std::move(refusal)};
    return {};
}

TSqliteDecision SqliteDecideTableChange(const TSqliteStatementRules& rules, const TSqliteAuthEntry& entry,
                                        const char* name1, const char* name2, const char* source,
                                        bool ddlUnderWay) {
    using D = TSqliteDenial;
    const std::string_view table = SqliteAuthName(entry.TableName == 1 ? name1 : name2);
    const std::string name(table);
    if (rules.ReadOnly) return {D::ReadOnly, name, {}, true};
    // SQLite writes its catalogue rows itself for every DDL statement, and
    // its other tables' rows of what a DDL statement drops or renames.
    if (entry.Kind == TSqliteAuthKind::RowWrite && IsSqliteOwnTable(table)) {
        if (ddlUnderWay || SqliteListed(kSqliteCatalogueTables, table)) return {};
        return {D::SystemChange, name, {}, true};
    }
    if (rules.IsProtectedTable && !table.empty() && rules.IsProtectedTable(table))
        return {D::SystemChange, name, {}, true};
    if (entry.Temp) return {D::TempObject, name, {}, true};
    if (entry.Unlisted) return {D::Statement, entry.Unlisted, {}, true};
    const bool virtualTable = entry.Action == sqliteAuthCreateVTable || entry.Action == sqliteAuthDropVTable;
    if (virtualTable && !SqliteListed(kSqliteClientModules, SqliteAuthName(name2)))
        return {D::Module, std::string(SqliteAuthName(name2)), {}, true};
    if (rules.TableRefusal && !table.empty())
        if (std::string refusal = rules.TableRefusal(table, entry.Kind == TSqliteAuthKind::Ddl);
            !refusal.empty())
            return {D::NoRights, name, std::move(refusal), true};
    // Nobody knows who wrote a trigger: it changes nothing for whoever fires it.
    if (source != nullptr) return {D::TriggerWrite, std::string(source), {}, true};
    return {D::None, {}, {}, true, entry.Kind == TSqliteAuthKind::Ddl};
}

TSqliteDecision SqliteDecide(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source, bool ddlUnderWay) {
    using D = TSqliteDenial;
    if (action == sqliteAuthAttach || action == sqliteAuthDetach) return {D::SystemChange, {}, {}};
    if (action == sqliteAuthPragma) {
        const std::string_view pragma = SqliteAuthName(name1);
        // With a writable catalogue a statement could rewrite any table's definition.
        if (AnsiSameText(pragma, "writable_schema")) return {D::SystemChange, std::string(pragma), {}};
        if (SqliteListed(kSqliteConcealedPragmas, pragma)) return {D::Statement, "PRAGMA " + std::string(pragma), {}};
        return {IsReadingSqlitePragma(pragma, name2) ? D::None : D::Pragma, std::string(pragma), {}};
    }
    if (action == sqliteAuthRead)
        return SqliteDecideRead(rules, SqliteAuthName(name1), SqliteAuthName(name2), source);
    if (action == sqliteAuthFunction) {
        const std::string_view function = SqliteAuthName(name2);
        if (!rules.AllowTableRenames && function == kSqliteRenameTableFunction)
            return {D::TableRename, {}, {}};
        return {SqliteClientFunctionListed(function) ? D::None : D::Function, std::string(function), {}};
    }
    if (action == sqliteAuthTransaction || action == sqliteAuthSavepoint) {
        if (!rules.ClientText) return {};
        return {
            D::Statement, SqliteTransactionWords(action, SqliteAuthName(name1), SqliteAuthName(name2)), {}};
    }
    if (std::find(std::begin(kSqlitePlainActions), std::end(kSqlitePlainActions), action) !=
        std::end(kSqlitePlainActions))
        return {};
    // A declaration of a Paradox table names its file and changes nothing.
    if ((action == sqliteAuthCreateVTable || action == sqliteAuthDropVTable) &&
        SqliteAuthName(name2) == kSqliteParadoxModule)
        return {};
    for (const TSqliteAuthEntry& entry : kSqliteAuthEntries)
        if (entry.Action == action) return SqliteDecideTableChange(rules, entry, name1, name2, source, ddlUnderWay);
    // An action this list does not know.
    return {D::Statement, "#" + IntToStr(action), {}};
}

// The modules the connection lists; none where it lists none.
std::vector<std::string> SqliteModuleNames(sqlite3* handle) {
    std::vector<std::string> names;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA module_list", -1, &stmt, nullptr) == SQLITE_OK)
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            if (const unsigned char* name = sqlite3_column_text(stmt, 0))
                names.emplace_back(reinterpret_cast<const char*>(name));
    if (stmt) sqlite3_finalize(stmt);
    return names;
}

// The number a pragma answers (0 when it answers none).
int64_t SqlitePragmaNumber(sqlite3* handle, const std::string& pragma) {
    sqlite3_stmt* stmt = nullptr;
    int64_t value = 0;
    if (sqlite3_prepare_v2(handle, pragma.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    if (stmt) sqlite3_finalize(stmt);
    return value;
}

// VM steps between two looks at the budget's meter.
constexpr int kSqliteBudgetSteps = 1000;

} // namespace

bool IsReadingSqlitePragma(std::string_view name, const char* argument) {
    return SqliteListed(kSqliteNamedReadingPragmas, name) ||
           (argument == nullptr && SqliteListed(kSqliteReadingPragmas, name));
}

bool SqliteClientFunctionListed(std::string_view name) {
    return SqliteListed(kSqliteClientFunctions, name);
}

TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source, bool ddlUnderWay) {
    return SqliteDecide(rules, action, name1, name2, source, ddlUnderWay).Denial;
}

int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2, const char* source, bool ddlUnderWay) {
    return SqliteDenialOf(rules, action, name1, name2, source, ddlUnderWay) == TSqliteDenial::None ? SQLITE_OK
                                                                                                   : SQLITE_DENY;
}

int TSqliteAuthorizerScope::Callback(void* data, int action, const char* name1, const char* name2, const char*,
                                     const char* source) {
    auto& scope = *static_cast<TSqliteAuthorizerScope*>(data);
    if (scope.ownStatement_) return SQLITE_OK;
    try {
        const uint64_t prepare = SqlitePrepareCount();
        TSqliteDecision decision =
            SqliteDecide(scope.rules_, action, name1, name2, source, scope.ddlPrepare_ == prepare);
        // Interrupting a write inside a transaction would roll the whole
        // transaction back, whoever's writes it holds.
        if (decision.Denial == TSqliteDenial::None && decision.Writes && scope.budgetRunning_ &&
            sqlite3_get_autocommit(scope.handle_) == 0)
            decision.Denial = TSqliteDenial::WriteInTransaction;
        if (decision.Denial == TSqliteDenial::None) {
            if (decision.Ddl) scope.ddlPrepare_ = prepare;
            return SQLITE_OK;
        }
        scope.lastDenial_ = decision.Denial;
        scope.lastDeniedName_ = std::move(decision.Name);
        scope.lastRefusal_ = std::move(decision.Refusal);
        return SQLITE_DENY;
    } catch (const std::exception& e) {
        // Nothing may cross SQLite's C frames: a rule that fails denies.
        LogException(e, "SQLite authorizer");
        return SQLITE_DENY;
    }
}

int TSqliteAuthorizerScope::Progress(void* data) {
    auto& scope = *static_cast<TSqliteAuthorizerScope*>(data);
    return scope.meter_ && scope.meter_->Expired() ? 1 : 0;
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
    if (rules_.ReadRefusal)
        rules_.ReadRefusal = [this, refusal = std::move(rules_.ReadRefusal)](std::string_view table) {
            std::string key = AnsiUpperCase(table);
            if (const auto known = readRefusals_.find(key); known != readRefusals_.end()) return known->second;
            // Kept only once answered: a check that fails is asked again.
            return readRefusals_.emplace(std::move(key), refusal(table)).first->second;
        };
    // (Read before the rules are in place; it also leaves the connection
    // without an earlier failure's code.)
    std::vector<std::string> modules = SqliteModuleNames(handle);
    rules_.Modules.insert(rules_.Modules.end(), std::make_move_iterator(modules.begin()),
                          std::make_move_iterator(modules.end()));
    if (rules_.ValueLimit > 0) {
        previousValueLimit_ = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, rules_.ValueLimit);
        valueLimit_ = rules_.ValueLimit;
    }
    CheckSqliteResult(sqlite3_set_authorizer(handle, Callback, this));
    handle_ = handle;
    driver_ = driver;
    driver_->BeginCheckedStatements();
}

TSqliteAuthorizerScope::~TSqliteAuthorizerScope() {
    if (!handle_) return;
    StopBudget();
    driver_->EndCheckedStatements();
    try {
        sqlite3_set_authorizer(handle_, nullptr, nullptr);
        if (previousValueLimit_ >= 0) sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, previousValueLimit_);
    } catch (const std::exception& e) {
        LogException(e, "TSqliteAuthorizerScope");
    }
}

void TSqliteAuthorizerScope::StartBudget(const TSqliteBudget& budget) {
    StopBudget();
    budgetSpent_ = false;
    heapSpent_ = false;
    growthSpent_ = false;
    budgetErrorCode_ = -1;
    if (!handle_ || !budget.Bounds()) return;
    if (budget.GrowthLimit >= 0) {
        const TFlagScope own(ownStatement_);
        pageSize_ = std::max<int64_t>(SqlitePragmaNumber(handle_, "PRAGMA page_size"), 1);
        startPages_ = SqlitePragmaNumber(handle_, "PRAGMA page_count");
        previousMaxPages_ = SqlitePragmaNumber(handle_, "PRAGMA max_page_count");
        const int64_t pages = std::min(startPages_ + budget.GrowthLimit / pageSize_, previousMaxPages_);
        SqlitePragmaNumber(handle_, "PRAGMA max_page_count = " + std::to_string(pages));
    }
    using TClock = TSqliteStatementMeter::TClock;
    const TClock::time_point deadline =
        budget.Time > std::chrono::milliseconds::zero() ? TClock::now() + budget.Time : TClock::time_point::max();
    meter_ = std::make_unique<TSqliteStatementMeter>(handle_, deadline, budget.HeapLimit);
    budgetRunning_ = true;
    if (budget.ValueLimit > 0) {
        budgetValueLimitFrom_ = sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, budget.ValueLimit);
        valueLimit_ = budget.ValueLimit;
    }
    sqlite3_progress_handler(handle_, kSqliteBudgetSteps, Progress, this);
}

void TSqliteAuthorizerScope::StopBudget() noexcept {
    if (!budgetRunning_) return;
    budgetRunning_ = false;
    budgetSpent_ = meter_->TimeSpent();
    heapSpent_ = meter_->HeapSpent();
    // The meter puts back the limit it lowered first.
    meter_.reset();
    try {
        sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
        if (budgetValueLimitFrom_ >= 0) sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, budgetValueLimitFrom_);
        if (startPages_ >= 0) {
            // (The scope's own statements below reset the connection's code.)
            budgetErrorCode_ = sqlite3_errcode(handle_);
            growthSpent_ = budgetErrorCode_ == SQLITE_FULL;
            const TFlagScope own(ownStatement_);
            grownBytes_ += std::max<int64_t>(SqlitePragmaNumber(handle_, "PRAGMA page_count") - startPages_, 0) *
                           pageSize_;
            SqlitePragmaNumber(handle_, "PRAGMA max_page_count = " + std::to_string(previousMaxPages_));
        }
    } catch (const std::exception& e) {
        LogException(e, "TSqliteAuthorizerScope.StopBudget");
    }
    budgetValueLimitFrom_ = -1;
    startPages_ = -1;
}

int32_t TSqliteAuthorizerScope::ValueLimit() const noexcept {
    return valueLimit_;
}

bool TSqliteAuthorizerScope::ValueTooLong() const {
    return handle_ && valueLimit_ > 0 &&
           (budgetErrorCode_ >= 0 ? budgetErrorCode_ : sqlite3_errcode(handle_)) == SQLITE_TOOBIG;
}

} // namespace korvo

// Rules for statements a client hands to a SQLite connection: while a
// TSqliteAuthorizerScope lives, every statement the connection prepares (and
// every trigger or view it expands) is checked action by action by SQLite's
// authorizer, and a denied action fails the prepare with SQLite's
// authorization error.
//
// What passes is listed, never the other way round:
// - statements: reads, row writes, the table DDL the attribute tables need
//   (CREATE and DROP of tables and indexes, ALTER TABLE, the REINDEX that
//   SQLite asks for while it fills a new index, the DROP TRIGGER it asks for
//   while it drops a table with triggers) and reading pragmas;
//   transaction and savepoint statements only where the statements are not a
//   client's own text (the requests' own table rebuilds use them); never
//   CREATE TRIGGER (a trigger runs with the rights of whoever fires it),
//   view DDL, TEMP objects (they would shadow the tables of every user of
//   the shared connection), ANALYZE, ATTACH or DETACH, and never the pragmas
//   that show the server's files (database_list) or read a whole database in
//   one step no budget stops (integrity_check, quick_check);
// - functions: the core SQL functions (SqliteClientFunctionListed), never
//   fts3_tokenizer, load_extension, SQLite's introspection or json_patch
//   (whose one call takes time the product of its arguments' sizes);
// - virtual-table modules: "paradox" (the Paradox SQL layer declares and drops
//   its tables, which only name the folder's table files) and, as eponymous
//   tables, json_each, json_tree and the pragma tables (whose pragma the
//   pragma rule checks); never sqlite_stmt (other users' statements) or dbstat.
// Beside the lists: no DDL on protected tables and no row writes to them,
// nor to SQLite's own "sqlite_" tables but its catalogue (which SQLite itself
// keeps from being written) and the rows SQLite writes itself while it
// prepares a DDL statement (a dropped table's statistics and AUTOINCREMENT
// counter); no reading of one secret column (never from inside a trigger or
// view, whose author may not be the reader), optionally no table renames
// (the authorizer is not told a rename's new name), no changes of the tables
// a callback refuses, no reading of the tables another callback refuses, no
// row or table change made by a trigger, and on a read-only database no
// writes at all.
//
// The scope also bounds what the statements may cost: the length of any
// string or blob they make (SQLite's length limit), and, while a budget is
// started, their running time, the heap they hold and the length of what
// they make (SQLite's progress handler between steps, the statement meter
// of SqliteStatementMeters.h inside one, the bounded functions of
// SqliteBoundedFunctions.h inside a call); a write that the budget could
// only stop by rolling back a transaction open on the connection is refused
// before it runs.
//
// The connections checked are the SQLite driver's file and the private SQLite
// connection over a Paradox folder (TZeDb::SqliteStatementHandle); the scope
// tells which rule refused the last denied action, so that the caller can
// answer with its own text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/ZeDbs.h"
#include "db/sqlite/SQLiteHeader.h"
#include "db/sqlite/SqliteStatementMeters.h"

namespace korvo {

class TZeDb;

struct TSqliteStatementRules {
    // Tables that take no DDL and no row writes.
    std::function<bool(std::string_view table)> IsProtectedTable;
    // A column that may not be read (both names compared without case); an
    // empty table name hides nothing.
    std::string SecretTable;
    std::string SecretColumn;
    // The secret column may be read by top-level statements (an
    // administrator's), never from inside a trigger or view.
    bool SecretReadableAtTop = false;
    // No writes and no DDL on any table.
    bool ReadOnly = false;
    // ALTER TABLE ... RENAME TO passes (the caller checked the new name).
    bool AllowTableRenames = true;
    // The refusal text for a change of the rows (ddl false) or the definition
    // (ddl true) of a table that is not protected; "" lets it pass.
    std::function<std::string(std::string_view table, bool ddl)> TableRefusal;
    // The refusal text for reading the rows of a table; "" lets it pass.
    std::function<std::string(std::string_view table)> ReadRefusal;
    // The statements are a client's own text (free SQL): no transaction or
    // savepoint statements.
    bool ClientText = false;
    // The connection's virtual-table modules (the scope reads them): a read of
    // a table of such a name reads the module's eponymous table.
    std::vector<std::string> Modules;
    // The longest string or blob a statement may make, in bytes; 0 leaves
    // the connection's limit.
    int32_t ValueLimit = 0;
};

// Why an action was refused.
enum class TSqliteDenial : uint8_t {
    None,
    SystemChange,       // DDL or a row write on a protected table, ATTACH, DETACH, a writable catalogue
    SecretRead,         // the secret column
    ReadOnly,           // any write on a read-only database
    TempObject,         // a TEMP table, index, trigger or view
    Pragma,             // a pragma that sets something
    TableRename,        // a rename of a table where renames are not allowed
    NoRights,           // a change TableRefusal or a read ReadRefusal refused
    Statement,          // a statement kind the list does not hold
    Function,           // a function the list does not hold
    Module,             // a virtual-table module the list does not hold
    TriggerWrite,       // a row or table change made by a trigger
    WriteInTransaction, // a budgeted write while a transaction is open
};

// The rule that refuses one action (SQLite's action codes and names; source:
// the trigger or view the action comes from, nullptr at the top level;
// ddlUnderWay: the statement being prepared passed a DDL action before this
// one), None when it passes.
TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source = nullptr, bool ddlUnderWay = false);
// The answer of the authorizer for one action: SQLITE_OK or SQLITE_DENY.
int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2, const char* source = nullptr, bool ddlUnderWay = false);
// The pragmas a client statement may run: those that only read, with a
// table or index name where they take one.
bool IsReadingSqlitePragma(std::string_view name, const char* argument);
// The functions a client statement may call (names without case).
bool SqliteClientFunctionListed(std::string_view name);

inline constexpr const char* SqliteForeignSystemObjectFormat =
    "Ошибка открытия базы: системная таблица \"%s\" изменена не сервером данных (%s \"%s\")";

// Refuses a database whose catalogue holds what the server never makes: a
// trigger on a system table (isSystem), or a view under a system table's
// name. Raises SqliteForeignSystemObjectFormat; a connection of another driver
// passes.
void CheckSqliteSystemTables(IZeDb& connection, const std::function<bool(std::string_view table)>& isSystem);

// What the statements of a budget may cost; a zero bounds nothing.
struct TSqliteBudget {
    std::chrono::milliseconds Time{0};
    // The most bytes of SQLite's heap the statements may hold at once.
    int64_t HeapLimit = 0;
    // The longest string or blob they may make or read, in bytes (0: the
    // scope's value limit).
    int32_t ValueLimit = 0;
    // The most bytes the database may grow by while they run (negative: no
    // bound); a statement that would grow it further fails with SQLite's
    // "database or disk is full", which undoes that statement only.
    int64_t GrowthLimit = -1;

    bool Bounds() const noexcept {
        return Time > std::chrono::milliseconds::zero() || HeapLimit > 0 || ValueLimit > 0 || GrowthLimit >= 0;
    }
};

// Installs the rules on a connection of the SQLite driver for the scope's
// life (the connection then prepares every statement anew, so that each is
// checked), with the value limit of the rules; on a connection of any other
// driver it does nothing. What ReadRefusal answers for a table is asked once
// in the scope's life.
class TSqliteAuthorizerScope {
public:
    TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules);
    ~TSqliteAuthorizerScope();
    TSqliteAuthorizerScope(const TSqliteAuthorizerScope&) = delete;
    TSqliteAuthorizerScope& operator=(const TSqliteAuthorizerScope&) = delete;

    bool Active() const noexcept { return handle_ != nullptr; }
    // The rule of the last action refused while the scope lived.
    TSqliteDenial LastDenial() const noexcept { return lastDenial_; }
    // What that rule refused: the pragma's, table's, function's, module's or
    // trigger's name, or the statement's words.
    const std::string& LastDeniedName() const noexcept { return lastDeniedName_; }
    // The refusal text of TableRefusal for a NoRights denial.
    const std::string& LastRefusal() const noexcept { return lastRefusal_; }

    // From now on the statements of the connection run under budget (one
    // that bounds nothing changes nothing); a write is then refused while a
    // transaction is open on the connection, as interrupting it would roll
    // that transaction back. Budgets do not nest.
    void StartBudget(const TSqliteBudget& budget);
    void StopBudget() noexcept;
    bool BudgetRunning() const noexcept { return budgetRunning_; }
    // The budget's time ran out, or its heap bound was passed, since it
    // started; a statement that ended all the same counts too.
    bool BudgetSpent() const noexcept { return budgetSpent_ || (meter_ && meter_->TimeSpent()); }
    bool HeapSpent() const noexcept { return heapSpent_ || (meter_ && meter_->HeapSpent()); }
    // The connection's last failure was a string or blob over the value limit.
    bool ValueTooLong() const;
    // That limit: the last budget's, else the rules' (0: none).
    int32_t ValueLimit() const noexcept;
    // The bytes the database grew by under the scope's budgets, and whether a
    // statement failed for want of growth room since the last budget started.
    int64_t GrownBytes() const noexcept { return grownBytes_; }
    bool GrowthSpent() const noexcept { return growthSpent_; }

private:
    static int Callback(void* scope, int action, const char* name1, const char* name2, const char*,
                        const char* source);
    static int Progress(void* scope);

    TSqliteStatementRules rules_;
    sqlite3* handle_ = nullptr;
    TZeDb* driver_ = nullptr;
    TSqliteDenial lastDenial_ = TSqliteDenial::None;
    std::string lastDeniedName_;
    std::string lastRefusal_;
    // ReadRefusal's answers by table name (upper case).
    std::map<std::string, std::string> readRefusals_;
    // The prepare (SqlitePrepareCount) that passed a DDL action last; 0: none.
    uint64_t ddlPrepare_ = 0;
    // The connection's length limit before the scope, to put back (-1: none changed).
    int previousValueLimit_ = -1;
    // ... and before the budget (-1: the budget left it).
    int budgetValueLimitFrom_ = -1;
    int32_t valueLimit_ = 0;
    bool budgetRunning_ = false;
    bool budgetSpent_ = false;
    bool heapSpent_ = false;
    std::unique_ptr<TSqliteStatementMeter> meter_;
    // The growth bound of the running budget: the page count and size when it
    // started (-1: none bound), and the connection's page limit before it.
    int64_t startPages_ = -1;
    int64_t pageSize_ = 0;
    int64_t previousMaxPages_ = 0;
    int64_t grownBytes_ = 0;
    bool growthSpent_ = false;
    // The connection's result code when the last growth-bound budget stopped (-1: none).
    int budgetErrorCode_ = -1;
    // The scope's own statements pass the rules.
    bool ownStatement_ = false;
};

// Runs the statements of its life under the scope's budget (scope may be nil).
class TSqliteBudgetScope {
public:
    TSqliteBudgetScope(TSqliteAuthorizerScope* scope, const TSqliteBudget& budget) : scope_(scope) {
        if (scope_) scope_->StartBudget(budget);
    }
    ~TSqliteBudgetScope() {
        if (scope_) scope_->StopBudget();
    }
    TSqliteBudgetScope(const TSqliteBudgetScope&) = delete;
    TSqliteBudgetScope& operator=(const TSqliteBudgetScope&) = delete;

private:
    TSqliteAuthorizerScope* scope_;
};

} // namespace korvo

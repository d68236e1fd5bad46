// Rules for statements a client hands to a SQLite connection: while a
// TSqliteAuthorizerScope lives, every statement the connection prepares (and
// every trigger or view it expands) is checked action by action by SQLite's
// authorizer, and a denied action fails the prepare with SQLite's
// authorization error. The rules: no DDL on protected tables and no row
// writes to protected tables (SQLite's own "sqlite_" tables excepted, which
// SQLite writes itself for every DDL statement), no reading of one secret
// column (never from inside a trigger or view, whose author may not be the
// reader), no TEMP objects (they would shadow the tables of every user of the
// shared connection), no ATTACH or DETACH, only the pragmas that read (a
// setting pragma changes the connection every user shares), optionally no
// table renames (the authorizer is not told a rename's new name) and no
// changes of the tables a callback refuses, and on a read-only database no
// writes at all. Declaring and dropping the virtual tables of the Paradox SQL
// layer (module "paradox") passes: they only name the folder's table files,
// which neither statement touches.
//
// The connections checked are the SQLite driver's file and the private SQLite
// connection over a Paradox folder (TZeDb::SqliteStatementHandle); the scope
// tells which rule refused the last denied action, so that the caller can
// answer with its own text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/ZeDbs.h"
#include "db/sqlite/SQLiteHeader.h"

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
};

// Why an action was refused.
enum class TSqliteDenial : uint8_t {
    None,
    SystemChange, // DDL or a row write on a protected table, ATTACH, DETACH, a writable catalogue
    SecretRead,   // the secret column
    ReadOnly,     // any write on a read-only database
    TempObject,   // a TEMP table, index, trigger or view
    Pragma,       // a pragma that sets something
    TableRename,  // a rename of a table where renames are not allowed
    NoRights,     // a change TableRefusal refused
};

// The rule that refuses one action (SQLite's action codes and names; source:
// the trigger or view the action comes from, nullptr at the top level), None
// when it passes.
TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2,
                             const char* source = nullptr);
// The answer of the authorizer for one action: SQLITE_OK or SQLITE_DENY.
int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2, const char* source = nullptr);
// The pragmas a client statement may run: those that only read, with a
// table or index name where they take one.
bool IsReadingSqlitePragma(std::string_view name, const char* argument);

inline constexpr const char* SqliteForeignSystemObjectFormat =
    "Ошибка открытия базы: системная таблица \"%s\" изменена не сервером данных (%s \"%s\")";

// Refuses a database whose catalogue holds what the server never makes: a
// trigger on a system table (isSystem), or a view under a system table's
// name. Raises SqliteForeignSystemObjectFormat; a connection of another driver
// passes.
void CheckSqliteSystemTables(IZeDb& connection, const std::function<bool(std::string_view table)>& isSystem);

// Installs the rules on a connection of the SQLite driver for the scope's
// life (the connection then prepares every statement anew, so that each is
// checked); on a connection of any other driver it does nothing.
class TSqliteAuthorizerScope {
public:
    TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules);
    ~TSqliteAuthorizerScope();
    TSqliteAuthorizerScope(const TSqliteAuthorizerScope&) = delete;
    TSqliteAuthorizerScope& operator=(const TSqliteAuthorizerScope&) = delete;

    bool Active() const noexcept { return handle_ != nullptr; }
    // The rule of the last action refused while the scope lived.
    TSqliteDenial LastDenial() const noexcept { return lastDenial_; }
    // What that rule refused: the pragma's or the table's name.
    const std::string& LastDeniedName() const noexcept { return lastDeniedName_; }
    // The refusal text of TableRefusal for a NoRights denial.
    const std::string& LastRefusal() const noexcept { return lastRefusal_; }

private:
    static int Callback(void* scope, int action, const char* name1, const char* name2, const char*,
                        const char* source);

    TSqliteStatementRules rules_;
    sqlite3* handle_ = nullptr;
    TZeDb* driver_ = nullptr;
    TSqliteDenial lastDenial_ = TSqliteDenial::None;
    std::string lastDeniedName_;
    std::string lastRefusal_;
};

} // namespace korvo

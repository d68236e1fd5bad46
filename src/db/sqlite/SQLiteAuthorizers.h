// Rules for statements a client hands to a SQLite connection: while a
// TSqliteAuthorizerScope lives, every statement the connection prepares (and
// every trigger or view it expands) is checked action by action by SQLite's
// authorizer, and a denied action fails the prepare with SQLite's
// authorization error. The rules: no DDL on protected tables and no row
// writes to protected tables (SQLite's own "sqlite_" tables excepted, which
// SQLite writes itself for every DDL statement), no reading of one secret
// column, no ATTACH or DETACH, no writable catalogue ("writable_schema"), and
// on a read-only database no writes at all. Other pragmas are not checked.
// Declaring and dropping the virtual tables of the Paradox SQL layer (module
// "paradox") passes: they only name the folder's table files, which neither
// statement touches.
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

struct TSqliteStatementRules {
    // Tables that take no DDL and no row writes.
    std::function<bool(std::string_view table)> IsProtectedTable;
    // A column that may not be read (both names compared without case); an
    // empty table name hides nothing.
    std::string SecretTable;
    std::string SecretColumn;
    // No writes and no DDL on any table.
    bool ReadOnly = false;
};

// Why an action was refused.
enum class TSqliteDenial : uint8_t {
    None,
    SystemChange, // DDL or a row write on a protected table, ATTACH, DETACH, a writable catalogue
    SecretRead,   // the secret column
    ReadOnly,     // any write on a read-only database
};

// The rule that refuses one action (SQLite's action codes and names), None
// when it passes.
TSqliteDenial SqliteDenialOf(const TSqliteStatementRules& rules, int action, const char* name1, const char* name2);
// The answer of the authorizer for one action: SQLITE_OK or SQLITE_DENY.
int SqliteAuthorizeAction(const TSqliteStatementRules& rules, int action, const char* name1,
                          const char* name2);

// Installs the rules on a connection of the SQLite driver for the scope's
// life; on a connection of any other driver it does nothing.
class TSqliteAuthorizerScope {
public:
    TSqliteAuthorizerScope(IZeDb& connection, TSqliteStatementRules rules);
    ~TSqliteAuthorizerScope();
    TSqliteAuthorizerScope(const TSqliteAuthorizerScope&) = delete;
    TSqliteAuthorizerScope& operator=(const TSqliteAuthorizerScope&) = delete;

    bool Active() const noexcept { return handle_ != nullptr; }
    // The rule of the last action refused while the scope lived.
    TSqliteDenial LastDenial() const noexcept { return lastDenial_; }

private:
    static int Callback(void* scope, int action, const char* name1, const char* name2, const char*, const char*);

    TSqliteStatementRules rules_;
    sqlite3* handle_ = nullptr;
    TSqliteDenial lastDenial_ = TSqliteDenial::None;
};

} // namespace korvo

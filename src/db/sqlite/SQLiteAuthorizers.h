// Rules for statements a client hands to a SQLite connection: while a
// TSqliteAuthorizerScope lives, every statement the connection prepares (and
// every trigger or view it expands) is checked action by action by SQLite's
// authorizer, and a denied action fails the prepare with SQLite's
// authorization error. The rules: no DDL on protected tables and no row
// writes to protected tables (SQLite's own "sqlite_" tables excepted, which
// SQLite writes itself for every DDL statement), no reading of one secret
// column, no ATTACH or DETACH, no writable catalogue ("writable_schema"), and
// on a read-only database no writes at all. Other pragmas are not checked.
#pragma once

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

// The answer of the authorizer for one action (SQLite's action codes and
// names); SQLITE_OK or SQLITE_DENY.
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

private:
    TSqliteStatementRules rules_;
    sqlite3* handle_ = nullptr;
};

} // namespace korvo

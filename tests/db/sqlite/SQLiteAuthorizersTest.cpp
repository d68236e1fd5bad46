// The rules of client statements, action by action (SQLite's action codes).
#include "db/sqlite/SQLiteAuthorizers.h"

#include <gtest/gtest.h>

#include <span>

#include "platform/CodePages.h"

namespace korvo {
namespace {

using D = TSqliteDenial;

// One action as SQLite names it (source: the trigger or view it comes from)
// and the rule that refuses it.
struct TActionCase {
    int Action;
    const char* Name1;
    const char* Name2;
    const char* Source;
    D Expected;
    // The statement being prepared passed a DDL action before.
    bool DdlUnderWay = false;
};

void ExpectDenials(const TSqliteStatementRules& rules, std::span<const TActionCase> cases) {
    for (const TActionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Action << " " << (c.Name1 ? c.Name1 : "") << " "
                                        << (c.Name2 ? c.Name2 : "") << " " << (c.Source ? c.Source : "") << " "
                                        << c.DdlUnderWay);
        EXPECT_EQ(SqliteDenialOf(rules, c.Action, c.Name1, c.Name2, c.Source, c.DdlUnderWay), c.Expected);
    }
}

// Each refusal names its rule, so that the caller answers with its text; the
// Paradox layer's table declarations name files and change none.
TEST(SqliteAuthorizer, ActionsOnProtectedTablesAndSecretsAreDenied) {
    TSqliteStatementRules rules;
    rules.IsProtectedTable = [](std::string_view table) {
        return AnsiSameText(table, "KORVO_USERS") || AnsiSameText(table.substr(0, 7), "sqlite_");
    };
    rules.SecretTable = "KORVO_USERS";
    rules.SecretColumn = "USERPASSWORD";
    struct Case {
        int Action;
        const char* Name1;
        const char* Name2;
        D Writable;
        D ReadOnly;
    };
    const Case cases[] = {
        {18, "KORVO_USERS", nullptr, D::SystemChange, D::ReadOnly},    // insert
        {23, "korvo_users", "USERNAME", D::SystemChange, D::ReadOnly}, // update
        {9, "PARCELS", nullptr, D::None, D::ReadOnly},                 // delete
        {18, "sqlite_master", nullptr, D::None, D::ReadOnly},          // SQLite's own catalogue rows
        {11, "sqlite_stat1", nullptr, D::SystemChange, D::ReadOnly},   // drop table
        {2, "PARCELS", nullptr, D::None, D::ReadOnly},                 // create table
        {1, "IDX", "KORVO_USERS", D::SystemChange, D::ReadOnly},       // create index on it
        {26, "main", "KORVO_USERS", D::SystemChange, D::ReadOnly},     // alter table
        {20, "KORVO_USERS", "USERPASSWORD", D::SecretRead, D::SecretRead},
        {20, "KORVO_USERS", "USERNAME", D::None, D::None},
        {21, nullptr, nullptr, D::None, D::None},                // select
        {24, "x.db", nullptr, D::SystemChange, D::SystemChange}, // attach
        {25, "main", nullptr, D::SystemChange, D::SystemChange}, // detach
        {19, "WRITABLE_SCHEMA", "1", D::SystemChange, D::SystemChange},
        {19, "table_info", "PARCELS", D::None, D::None},
        {22, "BEGIN", nullptr, D::None, D::None},         // transaction
        {29, "KORVO_USERS", "paradox", D::None, D::None}, // create virtual table
        {30, "KORVO_USERS", "paradox", D::None, D::None}, // drop virtual table
        {29, "KORVO_USERS", "fts5", D::SystemChange, D::ReadOnly},
        {30, "KORVO_USERS", "Paradox", D::SystemChange, D::ReadOnly},
        {29, "PARCELS", "fts5", D::Module, D::ReadOnly}, // a module off the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Action << " " << (c.Name1 ? c.Name1 : "") << " " << (c.Name2 ? c.Name2 : ""));
        for (const bool readOnly : {false, true}) {
            rules.ReadOnly = readOnly;
            const D expected = readOnly ? c.ReadOnly : c.Writable;
            EXPECT_EQ(SqliteDenialOf(rules, c.Action, c.Name1, c.Name2), expected);
            EXPECT_EQ(SqliteAuthorizeAction(rules, c.Action, c.Name1, c.Name2),
                      expected == D::None ? SQLITE_OK : SQLITE_DENY);
        }
    }
    rules.SecretTable.clear();
    EXPECT_EQ(SqliteAuthorizeAction(rules, 20, "KORVO_USERS", "USERPASSWORD"), SQLITE_OK);
}

// What one user's statement may not do to the connection every user shares:
// TEMP objects (they would shadow the tables of all), setting pragmas, table
// renames where the caller did not check the new name; the digests stay out
// of triggers and views even for an administrator, and a callback refuses
// changes of the tables the caller may not change.
TEST(SqliteAuthorizer, TheSharedConnectionAndOthersTablesAreGuarded) {
    TSqliteStatementRules rules;
    rules.IsProtectedTable = [](std::string_view table) { return AnsiSameText(table, "KORVO_USERS"); };
    rules.SecretTable = "KORVO_USERS";
    rules.SecretColumn = "USERPASSWORD";
    rules.SecretReadableAtTop = true;
    rules.AllowTableRenames = false;
    rules.TableRefusal = [](std::string_view table, bool ddl) {
        return AnsiSameText(table, "PRICES") ? std::string(ddl ? "structure" : "rows") : std::string();
    };
    const TActionCase cases[] = {
        {4, "X", nullptr, nullptr, D::TempObject},                  // create temp table
        {3, "I", "PARCELS", nullptr, D::TempObject},                // create temp index
        {5, "T", "PARCELS", nullptr, D::TempObject},                // create temp trigger on a main table
        {6, "V", nullptr, nullptr, D::TempObject},                  // create temp view
        {5, "T", "KORVO_USERS", nullptr, D::SystemChange},          // on a system table: that rule
        {19, "query_only", "1", nullptr, D::Pragma},
        {19, "synchronous", "OFF", nullptr, D::Pragma},
        {19, "journal_mode", "DELETE", nullptr, D::Pragma},
        {19, "synchronous", nullptr, nullptr, D::None},             // reading it
        {19, "user_version", nullptr, nullptr, D::None},
        {19, "user_version", "7", nullptr, D::Pragma},
        {19, "TABLE_INFO", "PARCELS", nullptr, D::None},
        {31, nullptr, "sqlite_rename_table", nullptr, D::TableRename},
        {31, nullptr, "sqlite_rename_column", nullptr, D::None},
        {31, nullptr, "upper", nullptr, D::None},
        {20, "KORVO_USERS", "USERPASSWORD", nullptr, D::None},      // the administrator's own statement
        {20, "KORVO_USERS", "USERPASSWORD", "STEAL", D::SecretRead}, // inside a trigger or view
        {20, "KORVO_USERS", "USERNAME", "STEAL", D::None},
        {23, "PRICES", "VALUE", nullptr, D::NoRights},
        {18, "PRICES", nullptr, "T", D::NoRights},
        {26, "main", "PRICES", nullptr, D::NoRights},
        {23, "PARCELS", "AREA", nullptr, D::None},
    };
    ExpectDenials(rules, cases);
    rules.AllowTableRenames = true;
    EXPECT_EQ(SqliteDenialOf(rules, 31, nullptr, "sqlite_rename_table"), D::None);
    rules.SecretReadableAtTop = false;
    EXPECT_EQ(SqliteDenialOf(rules, 20, "KORVO_USERS", "USERPASSWORD"), D::SecretRead);
}

// What a client's own text may run is listed: statement kinds, functions,
// virtual-table modules (declared, or read as eponymous tables); a trigger
// changes nothing, whoever fires it.
TEST(SqliteAuthorizer, ClientTextHoldsToTheLists) {
    TSqliteStatementRules rules;
    rules.IsProtectedTable = [](std::string_view table) { return AnsiSameText(table, "KORVO_USERS"); };
    rules.ClientText = true;
    rules.Modules = {"json_each", "fts3", "rtree", "sqlite_stmt"};
    const TActionCase cases[] = {
        {21, nullptr, nullptr, nullptr, D::None},      // select
        {33, nullptr, nullptr, nullptr, D::None},      // recursive common table
        {2, "MINE", nullptr, nullptr, D::None},        // create table
        {1, "MINE_0", "MINE", nullptr, D::None},       // create index
        {27, "MINE_0", nullptr, nullptr, D::None},     // the reindex of a new index
        {10, "MINE_0", "MINE", nullptr, D::None},      // drop index
        {26, "main", "MINE", nullptr, D::None},        // alter table
        {11, "MINE", nullptr, nullptr, D::None},       // drop table
        {22, "BEGIN", nullptr, nullptr, D::Statement}, // transactions
        {22, "COMMIT", nullptr, nullptr, D::Statement},
        {22, "ROLLBACK", nullptr, nullptr, D::Statement},
        {32, "BEGIN", "S", nullptr, D::Statement}, // savepoints
        {32, "RELEASE", "S", nullptr, D::Statement},
        {32, "ROLLBACK", "S", nullptr, D::Statement},
        {7, "T", "MINE", nullptr, D::Statement}, // create trigger
        {16, "T", "MINE", nullptr, D::None},     // drop trigger (a dropped table drops its own)
        {16, "T", "KORVO_USERS", nullptr, D::SystemChange},
        {8, "V", nullptr, nullptr, D::Statement},     // create view
        {17, "V", nullptr, nullptr, D::Statement},    // drop view
        {28, "MINE", nullptr, nullptr, D::Statement}, // analyze
        {0, nullptr, nullptr, nullptr, D::Statement}, // an action the lists do not know
        {99, nullptr, nullptr, nullptr, D::Statement},
        {31, nullptr, "upper", nullptr, D::None},
        {31, nullptr, "JSON_EXTRACT", nullptr, D::None},
        {31, nullptr, "->>", nullptr, D::None},
        {31, nullptr, "group_concat", nullptr, D::None},
        {31, nullptr, "fts3_tokenizer", nullptr, D::Function},
        {31, nullptr, "load_extension", nullptr, D::Function},
        {31, nullptr, "sqlite_version", nullptr, D::Function},
        {31, nullptr, "fts3_tokenizer", "V", D::Function}, // inside a view
        {29, "T", "fts3", nullptr, D::Module},             // create virtual table
        {29, "T", "dbstat", nullptr, D::Module},
        {29, "T", "Paradox", nullptr, D::None},
        {30, "T", "rtree", nullptr, D::Module},         // drop virtual table
        {20, "sqlite_stmt", "sql", nullptr, D::Module}, // eponymous tables
        {20, "DBSTAT", "", nullptr, D::Module},         // listed or not, never read
        {20, "sqlite_dbpage", "data", nullptr, D::Module},
        {20, "json_each", "value", nullptr, D::None},
        {20, "pragma_table_info", "name", nullptr, D::None}, // its pragma is checked on its own
        {20, "sqlite_master", "sql", nullptr, D::None},
        {20, "MINE", "A", "V", D::None},             // a view reads
        {18, "MINE", nullptr, "T", D::TriggerWrite}, // a trigger writes
        {23, "MINE", "A", "T", D::TriggerWrite},
        {9, "MINE", nullptr, "T", D::TriggerWrite},
        {2, "MINE2", nullptr, "T", D::TriggerWrite},
    };
    ExpectDenials(rules, cases);
    // The requests' own statements (a table rebuild) open and end their transactions.
    rules.ClientText = false;
    EXPECT_EQ(SqliteDenialOf(rules, 22, "BEGIN", nullptr), D::None);
    EXPECT_EQ(SqliteDenialOf(rules, 32, "BEGIN", "S"), D::None);
}

// SQLite's own tables take no row a statement writes, but those SQLite
// writes itself while it prepares a DDL statement (the catalogue, a dropped
// table's statistics and AUTOINCREMENT counter); pragmas that show the
// server's files or read the whole database in one step are refused; a
// callback refuses reading the rows of a table.
TEST(SqliteAuthorizer, SqlitesOwnRowsFilesAndUnreadableTablesAreKept) {
    TSqliteStatementRules rules;
    rules.IsProtectedTable = [](std::string_view table) { return AnsiSameText(table, "KORVO_USERS"); };
    rules.ReadRefusal = [](std::string_view table) {
        return AnsiSameText(table, "PRICES") ? std::string("no view") : std::string();
    };
    const TActionCase cases[] = {
        {9, "sqlite_stat1", nullptr, nullptr, D::SystemChange}, // DELETE FROM sqlite_stat1
        {23, "sqlite_sequence", "seq", nullptr, D::SystemChange},
        {18, "SQLITE_STAT4", nullptr, nullptr, D::SystemChange},
        {9, "sqlite_stat1", nullptr, nullptr, D::None, true}, // DROP TABLE clears its statistics
        {23, "sqlite_sequence", "name", nullptr, D::None, true},
        {18, "sqlite_master", nullptr, nullptr, D::None}, // the catalogue: SQLite refuses statements itself
        {23, "sqlite_schema", "sql", nullptr, D::None},
        {9, "sqlite_temp_master", nullptr, nullptr, D::None},
        {19, "database_list", nullptr, nullptr, D::Statement},
        {19, "DATABASE_LIST", nullptr, nullptr, D::Statement},
        {19, "integrity_check", nullptr, nullptr, D::Statement},
        {19, "quick_check", "PARCELS", nullptr, D::Statement},
        {19, "table_info", "PRICES", nullptr, D::None},
        {20, "PRICES", "V", nullptr, D::NoRights},
        {20, "prices", "", nullptr, D::NoRights}, // count(*) reads no column
        {20, "PARCELS", "V", nullptr, D::None},
        {20, "PRICES", "V", "VIEWS", D::NoRights, true},
    };
    ExpectDenials(rules, cases);
}

} // namespace
} // namespace korvo

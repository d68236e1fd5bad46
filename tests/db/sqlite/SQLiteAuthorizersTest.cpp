// The rules of client statements, action by action (SQLite's action codes).
#include "db/sqlite/SQLiteAuthorizers.h"

#include <gtest/gtest.h>

#include "platform/CodePages.h"

namespace korvo {
namespace {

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
        int Writable;
        int ReadOnly;
    };
    const Case cases[] = {
        {18, "KORVO_USERS", nullptr, SQLITE_DENY, SQLITE_DENY},    // insert
        {23, "korvo_users", "USERNAME", SQLITE_DENY, SQLITE_DENY}, // update
        {9, "PARCELS", nullptr, SQLITE_OK, SQLITE_DENY},           // delete
        {18, "sqlite_master", nullptr, SQLITE_OK, SQLITE_DENY},    // SQLite's own catalogue rows
        {11, "sqlite_stat1", nullptr, SQLITE_DENY, SQLITE_DENY},   // drop table
        {2, "PARCELS", nullptr, SQLITE_OK, SQLITE_DENY},           // create table
        {1, "IDX", "KORVO_USERS", SQLITE_DENY, SQLITE_DENY},       // create index on it
        {26, "main", "KORVO_USERS", SQLITE_DENY, SQLITE_DENY},     // alter table
        {20, "KORVO_USERS", "USERPASSWORD", SQLITE_DENY, SQLITE_DENY},
        {20, "KORVO_USERS", "USERNAME", SQLITE_OK, SQLITE_OK},
        {21, nullptr, nullptr, SQLITE_OK, SQLITE_OK},    // select
        {24, "x.db", nullptr, SQLITE_DENY, SQLITE_DENY}, // attach
        {25, "main", nullptr, SQLITE_DENY, SQLITE_DENY}, // detach
        {19, "WRITABLE_SCHEMA", "1", SQLITE_DENY, SQLITE_DENY},
        {19, "table_info", "PARCELS", SQLITE_OK, SQLITE_OK},
        {22, "BEGIN", nullptr, SQLITE_OK, SQLITE_OK}, // transaction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Action << " " << (c.Name1 ? c.Name1 : "") << " " << (c.Name2 ? c.Name2 : ""));
        rules.ReadOnly = false;
        EXPECT_EQ(SqliteAuthorizeAction(rules, c.Action, c.Name1, c.Name2), c.Writable);
        rules.ReadOnly = true;
        EXPECT_EQ(SqliteAuthorizeAction(rules, c.Action, c.Name1, c.Name2), c.ReadOnly);
    }
    rules.SecretTable.clear();
    EXPECT_EQ(SqliteAuthorizeAction(rules, 20, "KORVO_USERS", "USERPASSWORD"), SQLITE_OK);
}

} // namespace
} // namespace korvo

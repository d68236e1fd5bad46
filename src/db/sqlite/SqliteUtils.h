// Plain routines of the SQLite driver: the declared-type names and their
// driver data types, which statements give rows, the rewrite of INSERT and
// UPDATE texts into SQLite's bracketed names, the text forms of dates and
// times inside SQLite files, the step of a statement with a time budget,
// whether a statement changes the file, and
// the fixed lists and CREATE TABLE text of the schema side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/ZeDbDefs.h"
#include "db/ZeDbs.h"
#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

// ---- type names

struct TSqliteTypeAccordance {
    std::string_view Name;
    TZeDbDataType DataType;
};

inline constexpr std::array<TSqliteTypeAccordance, 11> SqliteTypeAccordances{{
    {"BOOLEAN", zdtBoolean},
    {"INTEGER", zdtInteger},
    {"REAL", zdtFloat},
    {"FLOAT", zdtFloat},
    {"CURRENCY", zdtCurrency},
    {"TIMESTAMP", zdtDateTime},
    {"DATE", zdtDate},
    {"TIME", zdtTime},
    {"VARCHAR", zdtString},
    {"TEXT", zdtMemo},
    {"BLOB", zdtBinary},
}};

// The type of a declared column type: the first name equal to the whole
// text (letter case ignored); String for anything else ("VARCHAR(40)",
// "NUMERIC", "").
TZeDbDataType SqliteDeclTypeToDataType(std::string_view declType);
// The name of a type's category (Date and Time: "TIMESTAMP", Picture and
// OleDocument: "BLOB"); "VARCHAR" for a category with no name (Int64).
std::string_view SqliteDataTypeName(TZeDbDataType type);

// Sets a flag for its lifetime.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

// ---- statements

// First words of statements that give no rows (letter case ignored).
inline constexpr std::array<std::string_view, 15> SqliteNoRowsKeywords{
    "ALTER",  "ATTACH",    "CREATE",  "DELETE", "DETACH",  "END",  "BEGIN",  "EXPLAIN",
    "VACUUM", "SAVEPOINT", "REINDEX", "UPDATE", "REPLACE", "DROP", "INSERT",
};

// True unless the first word of the trimmed text (up to the first blank,
// tab or line break) is one of SqliteNoRowsKeywords.
bool SqliteReturnsRows(std::string_view sql);

// Rewrites a statement whose trimmed text begins with "INSERT" or "UPDATE"
// (these capitals exactly) so that names reach SQLite in brackets: a name in
// double quotes or brackets is written in brackets, and a name followed by a
// point is dropped with the point (a column qualified by its table becomes
// the bare column). Text between apostrophes is copied untouched. Any other
// statement comes back unchanged.
class TSqliteSQLConverter {
public:
    std::string Convert(std::string_view sql);

private:
    enum class TState { Normal, StringLiteral, BracketIdentifier, QuotedIdentifier, AfterIdentifier };

    void Feed(char c);

    std::string out_;
    std::string identifier_;
    TState state_ = TState::Normal;
};

// ---- dates and times

// The text a date-time value is stored as: "yyyy-mm-dd hh:mm:ss" for
// DateTime, "yyyy-mm-dd" for Date, "hh:mm:ss" for Time.
std::string SqliteDateTimeText(TDateTime value, TZeDbDataType type);

// Reads a stored date-time text. The ISO form ("yyyy-mm-dd hh:mm:ss", either
// half alone) is taken when the text looks like a date ("????-??-??*", for
// Date and DateTime) or holds a time ("*??:??:??*", for Time); otherwise the
// compact form: digits only, a four-digit year when the text has 8 or 14
// characters, else a two-digit year used as it is, then two digits each of
// month, day, hours, minutes and seconds as far as the text goes. A field
// that is no number counts 0; an impossible date gives 0 and an impossible
// time adds nothing. Date gives the whole days, Time the fraction, any other
// type both.
TDateTime ParseSqliteDateTime(std::string_view text, TZeDbDataType type);

// ---- steps and errors

// The time budget of every step, in milliseconds.
constexpr int32_t SqliteStepBudget = 200;

// Calls step until it gives SQLITE_OK, SQLITE_ROW or SQLITE_DONE (returned),
// taking 10 ms from the budget per attempt. Busy raises "Database Locked"; an
// error of the result table raises its text; another result waits 10 ms and
// tries again; a spent budget raises "sqlite timeout [<budget>] ms".
int SqliteStepWithBudget(const std::function<int()>& step, int32_t budgetMs);
// SqliteStepWithBudget over sqlite3_step. A failing step leaves the
// statement reset, ready for its next execution.
int SqliteStep(sqlite3_stmt* stmt, int32_t budgetMs = SqliteStepBudget);

// Whether the prepared statement leaves the database file as it is (SQLite's
// own answer: a SELECT or a reading PRAGMA does, an INSERT or a CREATE does not).
bool SqliteStatementReadOnly(sqlite3_stmt* stmt);

// Nothing for SQLITE_OK; otherwise raises EZeDbException with the
// connection's error message, followed by CR LF and context when context is
// not empty.
void CheckSqliteError(sqlite3* db, int code, std::string_view context);

// ---- schema

// Tables that metadata lists as system tables (names compared without case).
inline constexpr std::array<std::string_view, 3> SqliteSystemTables{"SQLITEADMIN_QUERIES", "sqlite_master",
                                                                    "sqlite_stat1"};

// The reserved words metadata lists, in this order (the 54th keeps its comma).
inline constexpr std::array<std::string_view, 100> SqliteReservedWords{
    "ALL",       "AND",       "AS",         "BETWEEN",   "BY",          "CASE",       "CHECK",
    "COLLATE",   "COMMIT",    "CONSTRAINT", "CREATE",    "DEFAULT",     "DEFERRABLE", "DELETE",
    "DISTINCT",  "DROP",      "ELSE",       "EXCEPT",    "FOREIGN",     "FROM",       "GLOB",
    "GROUP",     "HAVING",    "IN",         "INDEX",     "INSERT",      "INTERSECT",  "INTO",
    "IS",        "ISNULL",    "JOIN",       "LIKE",      "LIMIT",       "NOT",        "NOTNULL",
    "NULL",      "ON",        "OR",         "ORDER",     "PRIMARY",     "REFERENCES", "ROLLBACK",
    "SELECT",    "SET",       "TABLE",      "THEN",      "TRANSACTION", "UNION",      "UNIQUE",
    "UPDATE",    "USING",     "VALUES",     "WHEN",      "WHERE,",      "ABORT",      "AFTER",
    "ASC",       "ATTACH",    "BEFORE",     "BEGIN",     "DEFERRED",    "CASCADE",    "CLUSTER",
    "CONFLICT",  "COPY",      "CROSS",      "DATABASE",  "DELIMITERS",  "DESC",       "DETACH",
    "EACH",      "END",       "EXPLAIN",    "FAIL",      "FOR",         "FULL",       "IGNORE",
    "IMMEDIATE", "INITIALLY", "INNER",      "INSTEAD",   "KEY",         "LEFT",       "MATCH",
    "NATURAL",   "OF",        "OFFSET",     "OUTER",     "PRAGMA",      "RAISE",      "REPLACE",
    "RESTRICT",  "RIGHT",     "ROW",        "STATEMENT", "TEMP",        "TEMPORARY",  "TRIGGER",
    "VACUUM",    "VIEW",
};
static_assert(SqliteReservedWords[53] == "WHERE," && SqliteReservedWords[99] == "VIEW");

// A table is rebuilt under its new name, this suffix and a number from 1.
inline constexpr std::string_view SqliteTempTableSuffix = "_TEMP";
// The column suffix of a field and the kind word of an index, by flag.
inline constexpr std::array<std::string_view, 2> SqliteRequiredSuffix{"", " NOT NULL"};
inline constexpr std::array<std::string_view, 2> SqliteUniqueWord{"", " UNIQUE"};

// CheckSqlName for the table name, every field name and every field name of
// every index: the names a definition puts into SQL text.
void CheckTableDefNames(std::string_view table, const TTableDef& def);

// "CREATE <kind> INDEX \"<name>\" ON \"<table>\" ([<a>],[<b>]) ", the kind
// " UNIQUE" or empty (so "CREATE  UNIQUE INDEX" or "CREATE  INDEX"). The
// names must have been checked.
std::string SqliteCreateIndexSql(std::string_view name, std::string_view table, const TIndexDef& index);

// Builds the SQL texts of a connection's schema.
class TSqliteUtils {
public:
    explicit TSqliteUtils(sqlite3* handle) noexcept : handle_(handle) {}

    sqlite3* Handle() const noexcept { return handle_; }

    // "CREATE TABLE [<table>] (", each field as " [<name>] <type>" with
    // "(<size>)" after the type of a String field and " NOT NULL" for a
    // required one, joined by ","; then ", PRIMARY KEY ([<a>],[<b>])" for the
    // first primary index, if any; then ");". Names are checked first
    // (CheckTableDefNames).
    std::string BuildCreateTableSql(const std::string& table, const TTableDef& def) const;

private:
    sqlite3* handle_;
};

} // namespace korvo

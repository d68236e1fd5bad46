// The "SQLite" driver: a database kept in one SQLite file, reached through
// the run-time binding of SQLiteHeader.h. TSQLiteZeDB is the connection,
// TSQLiteCommand a statement prepared once and reset and rebound for each
// execution, TSQLiteCursor the rows of one execution read straight from the
// statement, TSQLiteTableDef a table's definition read from SQLite's
// catalogue and changed by a rename or a rebuild (SQLiteZeDbsSchema.cpp).
//
// Text crosses SQLite as UTF-8 (as it is kept in memory). Dates are stored as
// texts (SqliteUtils.h). INSERT and UPDATE texts are rewritten so that names
// reach SQLite in brackets. Every step has a budget of 200 ms; a busy
// database fails at once with "Database Locked".
//
// Ownership: a cursor holds a reference to its command; the command knows
// only its latest cursor (no reference) and detaches it when it runs again,
// so a command never points at a cursor that is gone. A detached cursor
// fails every operation with "Операции над курсором невозможны. Курсор
// закрыт.". The connection knows its commands (no references): closing it
// finalizes their statements first, so that SQLite can let the file go.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteHeader.h"

namespace korvo {

class TSQLiteCommand;
class TSQLiteCursor;

class TSQLiteZeDB : public TZeDb {
public:
    TSQLiteZeDB() = default;

    // The file of the open database (the connection parameter "file").
    const std::string& FileName() const noexcept { return fileName_; }
    // Nil while closed.
    sqlite3* Handle() const noexcept { return handle_; }
    sqlite3* SqliteStatementHandle() override { return handle_; }

    // The bare column in double quotes.
    std::string QuoteUpdateName(const std::string& table, const std::string& column) override;

    // A transaction's end closes every cursor of the connection; cursors
    // already detached from their commands then count as at their end.
    void Commit() override;
    void Rollback() override;
    bool EndingTransaction() const noexcept { return endingTransaction_; }
    // SQLite's schema changes roll back with their transaction.
    bool TransactionalDdl() const noexcept override { return true; }

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    // Opens the file, switches off the registration of fts3 tokenizers
    // (DisableSqliteTokenizerRegistration), then "PRAGMA SYNCHRONOUS = NORMAL"
    // (OFF can corrupt a file on a power loss), "PRAGMA temp_store = MEMORY",
    // and switches the process to SQLite's shared cache.
    void DoOpen() override;
    void DoClose() override;
    bool DoGetConnected() override { return handle_ != nullptr; }
    bool DoGetInTransaction() override { return transactionDepth_ > 0; }
    // One "BEGIN TRANSACTION" for the outermost level, one "COMMIT
    // TRANSACTION" (or "ROLLBACK TRANSACTION") when it is left. The begin
    // and the commit are prepared once per open handle.
    void DoBeginTransaction() override;
    void DoCommit() override;
    void DoRollback() override;
    // Kinds 0 to 3 as in-memory cursors: the tables and views of
    // sqlite_master (SqliteSystemTables as system tables), three literal rows
    // of 255 characters, SqliteReservedWords, the ten types SQLite columns
    // are declared with.
    ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) override;
    // Statements are cheap to keep and SQLite prepares them again itself
    // when the schema changes.
    bool KeepsRowStatements() const noexcept override { return true; }
    // Whether sqlite_master holds any object of the table (the name is bound).
    bool DoTableExists(const std::string& name) override;
    // "DROP TABLE [<name>]" after CheckSqlName.
    void DoDropTable(const std::string& name) override;

private:
    friend class TSQLiteCommand;

    void AddCommand(TSQLiteCommand* command);
    void RemoveCommand(TSQLiteCommand* command) noexcept;
    // Runs sql on its statement, prepared on first use; fails as ExecSQL(sql).
    // While statements are checked, ExecSQL(sql) itself.
    void RunKept(sqlite3_stmt*& kept, const char* sql);

    std::string fileName_;
    sqlite3* handle_ = nullptr;
    int32_t transactionDepth_ = 0;
    // The commands holding statements of the open handle.
    std::vector<TSQLiteCommand*> commands_;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    bool endingTransaction_ = false;
};

class TSQLiteCommand : public TZeDbSQLCommand {
public:
    explicit TSQLiteCommand(TSQLiteZeDB* connection);

    sqlite3_stmt* Statement() const noexcept { return stmt_; }
    // SQLite's own answer for the prepared statement; a text without a
    // statement changes nothing.
    bool ChangesDatabase() const override;

protected:
    ~TSQLiteCommand() override;

    // Rewrites the text (TSqliteSQLConverter) and prepares it; needs an open
    // handle (assertion "Error: not connection to Sqlite").
    void DoPrepare() override;
    // Resets and rebinds the statement (after the first execution), detaches
    // the previous cursor, binds the values by their declared types, steps.
    // A statement that gives rows gives a cursor, on its first row or at its
    // end; any other sets the rows changed.
    ComPtr<IZeDbCursor> DoExecute(std::span<const Variant> values, int32_t& rowsAffected) override;

private:
    friend class TSQLiteZeDB;
    friend class TSQLiteCursor;

    sqlite3* Handle() const;
    void Bind(int position, TZeDbDataType type, const Variant& value);
    // The latest cursor loses this command.
    void DetachCursor() noexcept;
    // The statement goes (its connection closes); the command stays detached.
    void FinalizeStatement() noexcept;

    // The connection while its handle is open; nil after it closed.
    TSQLiteZeDB* owner_;
    sqlite3_stmt* stmt_ = nullptr;
    bool returnsRows_ = false;
    bool executed_ = false;
    TSQLiteCursor* cursor_ = nullptr;
};

class TSQLiteCursor : public TZeDbCursor {
public:
    TSQLiteCursor(TSQLiteZeDB* connection, TSQLiteCommand* command, bool atEnd);

    // The value of a TEXT column is its bytes; other columns as the base
    // gives them.
    Variant GetAsVariant(const Variant& field) override;
    // The bytes of the current value as SQLite holds it (0 for Null), read
    // without turning a blob into text or filling a zero blob.
    int64_t ValueBytes(int32_t column);

    // Detaches from the command, then leaves the connection.
    void ReleaseLinks() override;

protected:
    ~TSQLiteCursor() override;

    bool DoIsNull(int32_t column) override;
    bool DoGetBoolean(int32_t column) override;
    int32_t DoGetInteger(int32_t column) override;
    int64_t DoGetInt64(int32_t column) override;
    double DoGetFloat(int32_t column) override;
    // The column's double rounded to four decimals.
    Currency DoGetCurrency(int32_t column) override;
    // The stored text read by the column's type (ParseSqliteDateTime).
    TDateTime DoGetDateTime(int32_t column) override;
    std::string DoGetString(int32_t column) override;
    // Null for a Null value, else the bytes (bounds 0 to length - 1).
    Variant DoGetBytes(int32_t column) override;
    // Null for a Null value, else by the column's type; Memo and Binary give
    // DoGetBytes.
    Variant DoGetVariant(int32_t column) override;
    int32_t DoGetFieldCount() override;
    // Names compare without case; the names are read once.
    int32_t DoIndexOfField(const std::string& name) override;
    std::string DoGetFieldName(int32_t column) override;
    // The declared type's driver type (String when none is declared).
    TZeDbDataType DoGetFieldType(int32_t column) override;
    // String: characters; Memo and Binary: bytes; others 0.
    int32_t DoGetDataSize(int32_t column) override;
    bool DoGetEof() override;
    void DoNext() override;
    // At its end; the statement lets its rows go.
    void DoClose() override;

private:
    friend class TSQLiteCommand;

    // The statement; a detached cursor raises.
    sqlite3_stmt* Statement() const;
    void Detach() noexcept;

    ComPtr<TSQLiteCommand> command_;
    sqlite3_stmt* stmt_ = nullptr;
    bool atEnd_;
    std::vector<std::string> names_;
    bool namesRead_ = false;
};

// A table's definition on SQLite. Reading fills the fields from "PRAGMA
// table_info", the indexes from "PRAGMA index_list" and "PRAGMA index_info";
// an index SQLite made for a key constraint (no "sql" in sqlite_master) is
// primary. A table that does not exist reads as an empty definition.
// Inconsistent catalogue rows fail as assertions; a declared size that is no
// integer ("NUMERIC(10,2)") fails the integer conversion.
//
// Creating writes TSqliteUtils::BuildCreateTableSql (primary key included)
// and, with keys, one CREATE INDEX per other index, named "<table>_<n>" with
// the first n from 0 that no index of the database has. A change of the name
// alone is one ALTER TABLE ... RENAME; any other change rebuilds the table in
// one transaction: a copy under "<new name>_TEMP<n>" (the first free n from
// 1) with the new indexes, the rows of the fields both definitions share
// copied, the old table dropped and the copy renamed. A failed rebuild rolls
// back and leaves the old table as it was. Every name is checked
// (CheckSqlName) before any statement of the operation runs.
class TSQLiteTableDef : public TZeDbTableDef {
public:
    explicit TSQLiteTableDef(TSQLiteZeDB* connection) : TZeDbTableDef(connection) {}

protected:
    void DoCreateTable(const std::string& name, const TTableDef& def, bool withKeys) override;
    void DoReadTableDef(const std::string& name, TTableDef& def) override;
    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override;

private:
    TSQLiteZeDB& Db() const;
};

// A new, closed connection of the "SQLite" driver.
ComPtr<IZeDb> CreateSQLiteZeDB();

} // namespace korvo

// The "BDE.Paradox" driver: a database is a folder of Paradox tables reached
// through the database objects of db/bde. TPdoxZeDb owns one session and one
// database per connection, named from one process-wide counter;
// TPdoxTableDef reads, creates and changes tables through TTable;
// TPdoxSQLCommand runs SQL through a TQuery after turning "?" into named
// parameters; TPdoxSQLCursor reads the rows of an open query.
//
// Transactions are only counted: nothing reaches the tables, so a rollback
// does not undo rows already written.
//
// Ownership: a command's query lives in a TRefDataSet; a cursor holds a
// reference to the holder of the command that opened it, so the query stays
// open while the cursor reads. A command whose holder is shared with a
// cursor takes a new holder and query before it is prepared or run again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/ZeDbUtils.h"
#include "db/bde/DbTables.h"

namespace korvo {

// "?" outside quoted spans becomes ":PARAM<n>" (n from 0), after brackets
// outside quoted spans became double quotes.
std::string PdoxConvertPlaceholders(std::string_view sql);

// The ZeDb type of a field type (0 for none) and the field type a ZeDb type
// is created and bound with.
TZeDbDataType PdoxZeDbTypeOf(bde::TFieldType type) noexcept;
bde::TFieldType PdoxFieldTypeOf(TZeDbDataType type) noexcept;

class TPdoxZeDb : public TZeDb {
public:
    TPdoxZeDb();

    bde::TSession& Session() noexcept { return *session_; }
    bde::TDatabase& Database() noexcept { return *database_; }
    // A table of this database, not opened (the caller owns it).
    virtual std::unique_ptr<bde::TTable> NewTable(const std::string& name);
    // A query of this database with no text.
    virtual std::unique_ptr<bde::TQuery> NewQuery();
    // The private SQLite connection over the folder's tables.
    sqlite3* SqliteStatementHandle() override;

protected:
    ~TPdoxZeDb() override;

    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    // Connects to the folder of the parameter "folder"; a "password" is
    // kept by the session as a table password (and never logged).
    void DoOpen() override;
    void DoClose() override;
    bool DoGetConnected() override { return database_->Connected(); }
    bool DoGetInTransaction() override { return transactionDepth_ > 0; }
    void DoBeginTransaction() override { ++transactionDepth_; }
    void DoCommit() override { --transactionDepth_; }
    void DoRollback() override { --transactionDepth_; }
    ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) override;
    bool DoTableExists(const std::string& name) override;
    void DoDropTable(const std::string& name) override;
    // Column names of at most 25 characters; dates 0001-01-01 to 9999-01-01.
    TZeDbLimits DoGetLimits() override;

private:
    std::unique_ptr<bde::TSession> session_;
    std::unique_ptr<bde::TDatabase> database_;
    int32_t transactionDepth_ = 0;
};

// Field and index names compare without case.
class TPdoxTableDef : public TZeDbTableDef {
public:
    explicit TPdoxTableDef(TPdoxZeDb* connection) : TZeDbTableDef(connection) {}

protected:
    void DoCreateTable(const std::string& name, const TTableDef& def, bool withKeys) override;
    // Unnamed indexes read as "<table>_PK" (primary) and "<table>_I<k>".
    void DoReadTableDef(const std::string& name, TTableDef& def) override;
    // A change of the name alone renames the file set; any other change
    // rebuilds the table through a "_TMP" copy of the old one, copying the
    // rows of the mapped fields. A failed rebuild drops the new table and
    // puts the old one back under its name.
    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override;

private:
    TPdoxZeDb& Db() const;
};

// A reference-counted holder of one query.
class TRefDataSet : public TRefObject {
public:
    explicit TRefDataSet(std::unique_ptr<bde::TQuery> query);
    bde::TQuery& Query() const noexcept { return *query_; }

protected:
    ~TRefDataSet() override = default;

private:
    std::unique_ptr<bde::TQuery> query_;
};

class TPdoxSQLCommand : public TZeDbSQLCommand {
public:
    TPdoxSQLCommand(TPdoxZeDb* connection, ComPtr<TRefDataSet> holder);

    TRefDataSet& Holder() const noexcept { return *holder_; }

protected:
    void DoPrepare() override;
    // Non-Null Boolean, Integer and Int64 values are written into the text
    // (an Int64 outside 32 bits raises ERangeError); the others are bound.
    ComPtr<IZeDbCursor> DoExecute(std::span<const Variant> values, int32_t& rowsAffected) override;

private:
    // A new holder and query when a cursor still shares the current one.
    bool Unshare();

    ComPtr<TRefDataSet> holder_;
    bool isSelect_ = false;
};

class TPdoxSQLCursor : public TZeDbCursor {
public:
    TPdoxSQLCursor(TPdoxZeDb* connection, ComPtr<TRefDataSet> holder);

protected:
    ~TPdoxSQLCursor() override;

    bool DoIsNull(int32_t column) override;
    bool DoGetBoolean(int32_t column) override;
    int32_t DoGetInteger(int32_t column) override;
    int64_t DoGetInt64(int32_t column) override;
    double DoGetFloat(int32_t column) override;
    Currency DoGetCurrency(int32_t column) override;
    TDateTime DoGetDateTime(int32_t column) override;
    std::string DoGetString(int32_t column) override;
    Variant DoGetBytes(int32_t column) override;
    Variant DoGetVariant(int32_t column) override;
    int32_t DoGetFieldCount() override;
    int32_t DoIndexOfField(const std::string& name) override;
    std::string DoGetFieldName(int32_t column) override;
    TZeDbDataType DoGetFieldType(int32_t column) override;
    int32_t DoGetDataSize(int32_t column) override;
    bool DoGetEof() override;
    void DoNext() override;
    void DoClose() override;

private:
    bde::TField& Field(int32_t column) const;

    ComPtr<TRefDataSet> holder_;
};

// A new, closed connection of the "BDE.Paradox" driver.
ComPtr<IZeDb> CreatePdoxZeDb();

} // namespace korvo

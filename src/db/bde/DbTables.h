// The database objects that the Paradox driver works with, as a small
// stand-in for the platform's dataset classes over our own Paradox table
// engine, and over ADO for databases on SQL servers:
//
//   TSession    a named session: table passwords, the table list of one of
//               its databases, closing its databases, and the driver
//               catalogue (BdeDrivers.cpp: this platform keeps no driver
//               configuration, so the drivers, their default parameters and
//               the language drivers are data of the program).
//   TDatabase   a named database bound to a session by name; driver
//               "STANDARD" with the folder in the parameter "PATH=". It owns
//               the private SQL connection of its queries (PxSqlTables.h)
//               and its transactions.
//               The SQL-server drivers ("SQL Server", "MSSQL", "SQL Native
//               Client", "SQL Server Native Client 10.0", "ORACLE") connect
//               an ADO connection from the database's parameters instead.
//   TTable      one table of a database: existence, creation from field and
//               index definitions, deletion, renaming, reading the
//               definitions back, walking and appending records. A table on
//               an SQL server only reads its definitions (DbTablesServer.cpp).
//   TQuery      an SQL statement with named parameters (":PARAM0"), run on
//               the database's SQL connection, or handed to the server with
//               the parameters bound as "?" markers; its result is read
//               forward.
//
// Datasets find their database by session and database name when they are
// opened. Closing a database closes its datasets first. Every object belongs
// to the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/ZeDbs.h"
#include "db/bde/BdeTypes.h"
#include "db/sqlite/SQLiteHeader.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/Variant.h"
#include "platform/paradox/ParadoxTableFile.h"

namespace korvo::ado {
class TAdoCommand;
class TAdoConnection;
class TAdoRecordset;
} // namespace korvo::ado

namespace korvo::bde {

// The dataset classes' own errors (closed dataset, unknown field ...).
KORVO_DECLARE_EXCEPTION(EDatabaseError, EZeDbException);

class TPxSqlConnection;
class TDatabase;
class TDataSet;

// ---- sessions

// A language driver of the catalogue: its name and its description.
struct TBdeLanguageDriver {
    std::string Name;
    std::string Description;
};

class TSession {
public:
    explicit TSession(std::string name = {});
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    const std::string& SessionName() const noexcept { return name_; }
    // Renaming is refused while databases are bound.
    void SetSessionName(const std::string& name);
    // A table password; kept in memory only, never written anywhere.
    void AddPassword(const std::string& password);
    bool HasPasswords() const noexcept { return !passwords_.empty(); }
    // The tables of the named database, without extension unless asked
    // (".DB"), sorted. Paradox folders hold no system tables, so the flag
    // changes nothing.
    void GetTableNames(const std::string& databaseName, const std::string& pattern, bool extensions,
                       bool systemTables, TStringList& list);
    // Closes every database of the session.
    void Close();
    // The catalogue's driver names, in its order.
    void GetDriverNames(TStringList& list) const;
    // The driver's default parameters as NAME=VALUE lines in the catalogue's
    // order (driver name without regard to case); EDatabaseError "Unknown
    // driver: <name>" for a driver the catalogue lacks.
    void GetDriverParams(const std::string& driverName, TStringList& list) const;
    // The installed language drivers, in the catalogue's order.
    static std::vector<TBdeLanguageDriver> GetLanguageDrivers();
    bool Active() const;

    // The session of that name, or nullptr.
    static TSession* FindSession(const std::string& name);
    TDatabase* FindDatabase(const std::string& name) const;

private:
    friend class TDatabase;
    std::string name_;
    std::vector<std::string> passwords_;
    std::vector<TDatabase*> databases_;
};

// ---- databases

// What a database's driver name reaches: a folder of Paradox tables, an MS
// SQL Server (four driver names), an Oracle server; Unknown for any other.
enum class TBdeDriverKind : uint8_t { Standard, SqlServer, Oracle, Unknown };
TBdeDriverKind BdeDriverKindOf(const std::string& driverName);

class TDatabase {
public:
    TDatabase();
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const std::string& DatabaseName() const noexcept { return name_; }
    void SetDatabaseName(const std::string& name);
    const std::string& SessionName() const noexcept { return sessionName_; }
    void SetSessionName(const std::string& name);
    bool LoginPrompt() const noexcept { return loginPrompt_; }
    void SetLoginPrompt(bool value) noexcept { loginPrompt_ = value; }
    const std::string& DriverName() const noexcept { return driverName_; }
    void SetDriverName(const std::string& name);
    TStringList& Params() noexcept { return params_; }
    TTransIsolation TransIsolation() const noexcept { return transIsolation_; }
    void SetTransIsolation(TTransIsolation value) noexcept { transIsolation_ = value; }

    bool Connected() const noexcept { return sql_ != nullptr || server_ != nullptr; }
    // Connecting needs the session and a known driver. "STANDARD" needs an
    // existing folder in "PATH" and opens the SQL connection; the MS SQL
    // drivers open the ADO connection of the ODBC utilities from the
    // parameters, "ORACLE" the Oracle provider's with "SERVER NAME", "USER
    // NAME" and "PASSWORD".
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    // Closes the datasets of the database, then the SQL connection.
    void Close();

    // Transactions. On a folder database every table written between
    // StartTransaction and Commit keeps what it overwrote, and Rollback (or
    // closing the database) puts each of them back as it was; each table's
    // changes are all or nothing, but a crash in the middle of Commit may
    // leave some tables committed and others rolled back. A table written in
    // a transaction cannot be created, renamed or deleted before its end. On
    // a server database they are the ADO connection's.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // The folder of the tables (a connected folder database only).
    const std::string& Directory() const;
    // Whether the database is connected to an SQL server.
    bool IsServer() const noexcept { return server_ != nullptr; }
    // The ADO connection of a connected server database.
    const std::shared_ptr<ado::TAdoConnection>& ServerConnection() const;
    TSession* Session() const noexcept { return session_; }
    // The SQL connection (connected only).
    TPxSqlConnection& Sql();
    // A table is about to be created, renamed, deleted or changed.
    void TableChanging(const std::string& name);

private:
    friend class TDataSet;
    friend class TSession;
    void Detach() noexcept;

    std::string name_, sessionName_, driverName_, folder_;
    bool loginPrompt_ = true;
    bool serverTransaction_ = false;
    TStringList params_;
    TTransIsolation transIsolation_ = tiReadCommitted;
    TSession* session_ = nullptr;
    std::unique_ptr<TPxSqlConnection> sql_;
    std::shared_ptr<ado::TAdoConnection> server_;
    std::vector<TDataSet*> datasets_;
};

// ---- definitions

struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    int Precision = 0;
    TFieldAttributes Attributes = 0;
};

struct TIndexDef {
    std::string Name;
    std::string Fields; // field names joined by ";"
    TIndexOptions Options = 0;
};

class TTable;

class TFieldDefs {
public:
    explicit TFieldDefs(TTable& owner) : owner_(owner) {}
    void Clear() { items_.clear(); }
    TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
    int Count() const noexcept { return int(items_.size()); }
    const TFieldDef& Items(int i) const { return items_.at(size_t(i)); }
    // The definition of that name (letter case ignored), or nullptr.
    const TFieldDef* Find(const std::string& name) const;
    // Reads the definitions (TTable::InitFieldDefs).
    void Update();

private:
    TTable& owner_;
    std::vector<TFieldDef> items_;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TTable& owner) : owner_(owner) {}
    void Clear() { items_.clear(); }
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    int Count() const noexcept { return int(items_.size()); }
    const TIndexDef& Items(int i) const { return items_.at(size_t(i)); }
    TIndexDef& Items(int i) { return items_.at(size_t(i)); }
    // Reads the indexes (TTable::UpdateIndexDefs).
    void Update();

private:
    TTable& owner_;
    std::vector<TIndexDef> items_;
};

// ---- fields

class TField {
public:
    TField(TDataSet& dataSet, int index, std::string name, TFieldType type, int size, bool required);

    const std::string& FieldName() const noexcept { return name_; }
    TFieldType DataType() const noexcept { return type_; }
    int Size() const noexcept { return size_; }
    bool Required() const noexcept { return required_; }
    int Index() const noexcept { return index_; }

    bool IsNull() const;
    // The value of the current record (Null when empty).
    Variant Value() const;
    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // The bytes of a blob (text as its bytes); empty for Null.
    std::vector<uint8_t> AsBytes() const;
    // For a blob field the length of its data; otherwise Size.
    int DataSize() const;

    // Writers: the dataset must be appending or editing.
    void SetValue(const Variant& value);
    void SetAsString(const std::string& value) { SetValue(Variant(value)); }
    void SetAsInteger(int32_t value) { SetValue(Variant(value)); }
    void SetAsLargeInt(int64_t value) { SetValue(Variant(value)); }
    void SetAsFloat(double value) { SetValue(Variant(value)); }
    void SetAsCurrency(double value) { SetValue(Variant(Currency::FromDouble(value))); }
    void SetAsBoolean(bool value) { SetValue(Variant(value)); }
    void SetAsDateTime(TDateTime value) { SetValue(Variant::FromDate(value)); }
    void Clear() { SetValue(Variant::Null()); }

private:
    friend class TQuery;
    const Variant& Current() const;

    TDataSet& dataSet_;
    int index_;
    std::string name_;
    TFieldType type_;
    int size_;
    bool required_;
};

// ---- datasets

enum class TDataSetState : uint8_t { dsInactive, dsBrowse, dsInsert };

class TDataSet {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const std::string& SessionName() const noexcept { return sessionName_; }
    void SetSessionName(const std::string& name);
    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    bool CacheBlobs() const noexcept { return cacheBlobs_; }
    void SetCacheBlobs(bool value) noexcept { cacheBlobs_ = value; }

    bool Active() const noexcept { return state_ != TDataSetState::dsInactive; }
    TDataSetState State() const noexcept { return state_; }
    void Open();
    void Close();
    bool Eof() const noexcept { return eof_; }
    void Next();

    int FieldCount() const noexcept { return int(fields_.size()); }
    TField& Fields(int i) const { return *fields_.at(size_t(i)); }
    TField* FindField(const std::string& name) const;
    // Raises "Field '<name>' not found" when there is none.
    TField& FieldByName(const std::string& name) const;
    // The whole blob of a field of the current record, as a stream.
    std::unique_ptr<TMemoryStream> CreateBlobStream(const TField& field) const;

protected:
    friend class TField;
    friend class TDatabase;
    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    virtual void DoNext() = 0;
    // The database is closing: close, and let go of anything made on it.
    virtual void DatabaseClosing();
    // The database named by the dataset, which must be connected.
    TDatabase& ConnectedDatabase();
    void CheckInactive(const char* operation) const;
    void AddField(const std::string& name, TFieldType type, int size, bool required);
    void ClearFields() noexcept;
    void Unbind() noexcept;

    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<Variant> buffer_; // the current record, one value per field
    TDataSetState state_ = TDataSetState::dsInactive;
    bool eof_ = true;
    TDatabase* database_ = nullptr; // while open

private:
    std::string sessionName_, databaseName_;
    bool cacheBlobs_ = true;
};

class TTable : public TDataSet {
public:
    TTable();
    ~TTable() override;

    const std::string& TableName() const noexcept { return tableName_; }
    void SetTableName(const std::string& name);
    TTableType TableType() const noexcept { return tableType_; }
    void SetTableType(TTableType type) noexcept { tableType_ = type; }
    TFieldDefs& FieldDefs() noexcept { return fieldDefs_; }
    TIndexDefs& IndexDefs() noexcept { return indexDefs_; }

    // Reads FieldDefs: from the table file, or for a table on an SQL server
    // from the server's catalogue ("SQL Server": the columns schema first).
    void InitFieldDefs();
    // Reads FieldDefs, then IndexDefs: from the table files, or for a table
    // on an SQL server from the server ("MSSQL": sp_indexes_rowset; the
    // other MS SQL drivers: the indexes schema; each falling back to the
    // catalogue of the database's connection, which "ORACLE" completes with
    // the key constraints).
    void UpdateIndexDefs();

    bool Exists();
    // Creates the table from FieldDefs and IndexDefs. The fields of the
    // primary index must lead the table, in order. A failure leaves no file.
    void CreateTable();
    void DeleteTable();
    void RenameTable(const std::string& newName);

    // Starts a new record (every field Null) and writes it with Post.
    void Append();
    void Post();
    void Cancel();

private:
    friend class TFieldDefs;
    friend class TIndexDefs;
    void DoOpen() override;
    void DoClose() override;
    void DoNext() override;
    // The engine table, opened for the definitions when the dataset is closed.
    std::shared_ptr<paradox::TParadoxTableFile> EngineTable(bool writable);
    void ReadRecord();
    // The server paths; the Try ones answer false on any failure.
    bool TrySchemaFieldDefs(TDatabase& database);
    void ReadCatalogueFieldDefs(TDatabase& database);
    bool TryProcedureIndexDefs();
    bool TrySchemaIndexDefs(TDatabase& database);
    void ReadCatalogueIndexDefs(TDatabase& database);
    void CompleteOracleIndexDefs(TDatabase& database) noexcept;

    std::string tableName_;
    TTableType tableType_ = ttDefault;
    TFieldDefs fieldDefs_;
    TIndexDefs indexDefs_;
    std::shared_ptr<paradox::TParadoxTableFile> table_;
    paradox::TPxRecordRef ref_;
    std::vector<Variant> saved_; // the current record while appending
};

// ---- queries

class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const noexcept { return name_; }
    TFieldType DataType() const noexcept { return dataType_; }
    void SetDataType(TFieldType type) noexcept { dataType_ = type; }
    TParamType ParamType() const noexcept { return paramType_; }
    void SetParamType(TParamType type) noexcept { paramType_ = type; }

    const Variant& Value() const noexcept { return value_; }
    void SetValue(const Variant& value) { value_ = value; }
    // Null with the data type kept.
    void Clear() { value_ = Variant::Null(); }
    bool IsNull() const noexcept { return value_.IsEmptyOrNull(); }
    // Bytes handed over as a blob.
    void SetBlobData(const void* data, size_t size);
    // Whether a value (Null included) was given.
    bool Bound() const noexcept { return !value_.IsEmpty(); }

private:
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    TParamType paramType_ = ptUnknown;
    Variant value_;
};

class TParams {
public:
    int Count() const noexcept { return int(items_.size()); }
    TParam& Items(int i) { return *items_.at(size_t(i)); }
    TParam* FindParam(const std::string& name);
    // Raises "Parameter '<name>' not found".
    TParam& ParamByName(const std::string& name);
    TParam& Add(const std::string& name);
    void Clear() {
        items_.clear();
        ++revision_;
    }
    // Raised by every Add and Clear.
    uint64_t Revision() const noexcept { return revision_; }

private:
    std::vector<std::unique_ptr<TParam>> items_;
    uint64_t revision_ = 0;
};

// The parameter names of an SQL text in their order: ":name" outside quoted
// spans (apostrophes, double quotes), each name once.
std::vector<std::string> ParseSqlParamNames(std::string_view sql);
// The text with each such ":name" turned into a "?" marker; names gets the
// name of every marker in order (a name used twice, twice).
std::string SqlTextWithMarkers(std::string_view sql, std::vector<std::string>& names);

class TQuery : public TDataSet {
public:
    TQuery();
    ~TQuery() override;

    const std::string& SQL() const noexcept { return sql_; }
    // Sets the text (closing and un-preparing the query); with ParamCheck
    // the parameters are made again from the text.
    void SetSQL(const std::string& text);
    TParams& Params() noexcept { return params_; }
    bool RequestLive() const noexcept { return requestLive_; }
    void SetRequestLive(bool value) noexcept { requestLive_ = value; }
    bool UniDirectional() const noexcept { return uniDirectional_; }
    void SetUniDirectional(bool value) noexcept { uniDirectional_ = value; }
    bool ParamCheck() const noexcept { return paramCheck_; }
    void SetParamCheck(bool value) noexcept { paramCheck_ = value; }

    bool Prepared() const noexcept { return stmt_ != nullptr || command_ != nullptr; }
    // Prepares the statement on the database's SQL connection. SQLite's
    // message and the statement are the error of a bad text; a parameter
    // count that differs from Params raises. On a server database the text
    // goes to the server as it is, the parameters as "?" markers.
    void Prepare();
    void UnPrepare();
    // Runs a statement that gives no rows.
    void ExecSQL();
    int RowsAffected() const noexcept { return rowsAffected_; }

private:
    void DoOpen() override;
    void DoClose() override;
    void DoNext() override;
    void DatabaseClosing() override;
    // runsAtOnce: the statement runs to its end before a parameter can
    // change, so texts are bound where the parameters keep them.
    void BindParams(bool runsAtOnce);
    // The parameter of each marker of the statement, found again when the
    // parameters changed since.
    void FindMarkerParams();
    // Steps; true for a row. Errors carry the statement.
    bool Step();
    void ReadRow();
    void Finalize() noexcept;
    [[noreturn]] void RaiseSqlError(int code);
    // On a server database.
    void PrepareServer(TDatabase& database);
    void BindServerParams();
    void OpenServer();
    void ReadServerRow();

    std::string sql_;
    TParams params_;
    bool requestLive_ = false, uniDirectional_ = false, paramCheck_ = true;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* handle_ = nullptr; // the connection stmt_ belongs to
    bool stmtReset_ = false;    // stmt_ was reset and has not run since
    std::vector<TParam*> markerParams_;
    bool markerParamsFound_ = false;
    uint64_t markerParamsRevision_ = 0; // of params_ when they were found
    bool preparedByOpen_ = false;
    int rowsAffected_ = -1;
    // On a server database: the command, the parameter name of each of its
    // markers, and the open result.
    std::unique_ptr<ado::TAdoCommand> command_;
    std::vector<std::string> markerNames_;
    std::shared_ptr<ado::TAdoRecordset> rows_;
};

// ---- tables on SQL servers

// A table name as owner and name: split at its last full stop outside double
// quotes; without a full stop after the first character, or when that last
// full stop is the first character, the owner is empty and the name is the
// whole text. An owner in double quotes keeps them.
struct TBdeTableOwnerName {
    std::string Owner;
    std::string Name;
};
TBdeTableOwnerName SplitBdeTableOwner(std::string_view tableName);

// The field type of a server column by its ADO data type and OLE DB column
// flags; attributes gets faFixed for a fixed-length text or binary column.
TFieldType FieldTypeOfAdoColumn(int32_t adoType, int32_t columnFlags, TFieldAttributes& attributes) noexcept;

} // namespace korvo::bde

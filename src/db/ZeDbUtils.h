// The driver base: the four interfaces of ZeDbs.h implemented once over a
// small set of protected operations (Do...) that each driver supplies.
//
//   TZeDb            the connection: thread binding, open and close,
//                    counted transactions, the table-definition cache, the
//                    generic row insert, update and delete;
//   TZeDbObject      the base of everything a connection makes;
//   TZeDbTableDef    a table's stored and working definition;
//   TZeDbSQLCommand  a prepared statement with its parameter checks;
//   TZeDbCursor      a forward-only row set with field lookup.
//
// A connection and its objects belong to the thread that made them: a call
// from another thread raises Exception "Попытка вызова методов IZeDb из
// другого потока"; a call that needs an open connection on a closed one (or
// on an object detached from its connection) raises EZeDbException "Ошибка:
// Операция не может быть выполнена, база данных закрыта".
//
// Invariants: every object a connection made is in the connection's object
// list and holds a reference on it until it is destroyed or the connection
// closes (Close detaches each: it drops its reference and leaves the list);
// the transaction level is 0 exactly when the back end has no transaction
// open; a rollback on a connection with transactional DDL empties the cache,
// whose definitions may describe undone changes; the cache maps the upper-cased table part of a name to the definition
// read for it. Cached definitions hold their connection, so a connection
// with cached definitions lives until Close (or FreeRef, which empties the
// cache).
//
// Writing a driver: derive the connection from TZeDb and the objects from
// TZeDbTableDef, TZeDbSQLCommand and TZeDbCursor (or use TInMemoryCursor,
// ZeDbStdImpl.h); override the pure operations. The operations run after the
// base's checks, on the connection's thread, and raise on failure. Names the
// driver puts into SQL text go through CheckSqlName first.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/AXmlDom.h"
#include "base/RefObjects.h"
#include "base/SimpleHash.h"
#include "db/ZeDbDefs.h"
#include "db/ZeDbs.h"

namespace korvo {

// Failure texts the base shares with drivers.
inline constexpr std::string_view ZeDbOtherThreadText = "Попытка вызова методов IZeDb из другого потока";
inline constexpr std::string_view ZeDbClosedText =
    "Ошибка: Операция не может быть выполнена, база данных закрыта";
inline constexpr std::string_view ZeDbCursorClosedText = "Ошибка доступа к данным: курсор закрыт";
inline constexpr std::string_view ZeDbParamCountText =
    "Число параметров в SQL запросе не соответствует числу переданных параметров";
// Format with the field as text.
inline constexpr std::string_view ZeDbFieldNotFoundFormat = "Не найдено поле \"%s\"";

struct sqlite3;
class TZeDbObject;
class TZeDbTableDef;
class TZeDbSQLCommand;
class TZeDbCursor;

// Whether a statement's text is a SELECT (after blanks and opening
// parentheses; letter case ignored), or holds no statement at all.
bool SqlTextOnlySelects(std::string_view sql);

// ---- the connection

class TZeDb : public TRefObject, public IZeDb {
public:
    TZeDb();

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return TRefObject::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return TRefObject::AddRef(); }
    // The last release disconnects (DoClose) before the object goes, while
    // the driver's overrides can still be reached.
    uint32_t Release() override;

    // IZeDb
    void Open(const std::string& connectionParams) override;
    void Close() override;
    bool GetConnected() override;
    bool GetInTransaction() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    ComPtr<IZeDbSQLCommand> CreateCommand(const std::string& sql, const TZeDbDataType* paramTypes,
                                          int32_t count, bool prepared) override;
    ComPtr<IZeDbSQLCommand> CreateCommandA(const std::string& sql, const TZeDbDataTypeDynArray& paramTypes,
                                           bool prepared) override;
    ComPtr<IZeDbCursor> ExecSQL(const std::string& sql, bool prepared) override;
    void InsertRows(const std::string& table, const TStringDynArray& fieldNames,
                    const TVariantTable& rows) override;
    void UpdateRows(const std::string& table, const TStringDynArray& fieldNames, int32_t keyCount,
                    const TVariantTable& rows) override;
    void DeleteRows(const std::string& table, const TStringDynArray& keyFieldNames,
                    const TVariantTable& keyRows) override;
    ComPtr<IZeDbCursor> GetMetadata(TZeDbMetadataKind kind) override;
    ComPtr<IZeDbTableDef> GetTableDef(const std::string& tableName) override;
    bool TableExists(const std::string& tableName) override;
    void DropTable(const std::string& tableName) override;
    void ResetTableDef(const std::string& tableName) override;
    void SplitTableName(const std::string& tableName, std::string& schema, std::string& table) override;
    ComPtr<ISimpleParams> GetConnectionParams() override;
    TZeDbLimits GetDataTypeInfo() override;

    // Raises unless called on the thread that created the connection.
    void CheckThread() const;
    // CheckThread, then raises unless connected.
    void CheckOpen();

    // The parameter element of the last Open ("ConnectionParams", empty, before it).
    TXmlDElement* ConnectionParamsNode() const noexcept { return params_.Get(); }
    // When the last Open succeeded; 0 before.
    TDateTime OpenTime() const noexcept { return openTime_; }
    int32_t TransactionLevel() const noexcept { return transactionLevel_; }
    std::thread::id ThreadId() const noexcept { return threadId_; }

    // A column as written in the SET clause of the generic update: table and
    // column, each in double quotes, joined by a point.
    virtual std::string QuoteUpdateName(const std::string& table, const std::string& column);
    // A column as written in the column list of the generic insert; the same
    // text by default.
    virtual std::string QuoteInsertName(const std::string& table, const std::string& column);

    // Whether the back end's schema changes belong to the transaction they
    // run in, so that its rollback undoes them. Only such a connection
    // applies table definitions inside a transaction.
    virtual bool TransactionalDdl() const noexcept { return false; }

    // The SQLite connection the driver prepares statements on while
    // connected, for the checks of client statements (SQLiteAuthorizers.h);
    // nil for back ends that are not SQLite underneath.
    virtual sqlite3* SqliteStatementHandle() { return nullptr; }

    // Empties the table-definition cache (whose entries hold this connection).
    void ReleaseLinks() override;

    // While the statements prepared are checked as they are prepared (an
    // authorizer's scope), none prepared before is used again: every
    // statement is prepared anew, as with a driver that keeps none.
    // Runs action once the open transaction ends (committed: whether its
    // writes stand), or at once as committed when none is open.
    void AfterTransaction(std::function<void(bool committed)> action);
    void BeginCheckedStatements() noexcept { ++checkedStatements_; }
    void EndCheckedStatements() noexcept { --checkedStatements_; }
    bool StatementsChecked() const noexcept { return checkedStatements_ > 0; }

    // Called before anything that may change the database: a statement that
    // changes data or schema, a table definition applied, a table dropped, a
    // transaction begun (also one more level of an open one). It may raise to
    // keep the change from happening. None by default.
    void SetWriteGuard(std::function<void()> guard) { writeGuard_ = std::move(guard); }
    void GuardWrite() const {
        if (writeGuard_) writeGuard_();
    }

protected:
    ~TZeDb() override;
    bool GetInterface(const IID& iid, void** object) override;

    // ---- operations of a driver

    // A new definition / command of this connection (constructed with this).
    virtual ComPtr<TZeDbTableDef> CreateTableDef() = 0;
    virtual ComPtr<TZeDbSQLCommand> CreateSQLCommand() = 0;
    // Connects with the parameters of ConnectionParamsNode().
    virtual void DoOpen() = 0;
    // Disconnects. Also runs when the last reference goes, connected or not.
    virtual void DoClose() = 0;
    virtual bool DoGetConnected() = 0;
    virtual bool DoGetInTransaction() = 0;
    virtual void DoBeginTransaction() = 0;
    virtual void DoCommit() = 0;
    virtual void DoRollback() = 0;
    // The base gives an empty schema and the whole name as table.
    virtual void DoSplitTableName(const std::string& name, std::string& schema, std::string& table);
    // Nil when the kind is not offered.
    virtual ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) = 0;
    virtual bool DoTableExists(const std::string& name) = 0;
    virtual void DoDropTable(const std::string& name) = 0;
    // The generic statements (ZeDbUtilsSql.cpp); drivers with a better way
    // override them. Called after CheckOpen (and, for updates, the checks of
    // UpdateRows).
    virtual void DoInsertRows(const std::string& table, const TStringDynArray& fieldNames,
                              const TVariantTable& rows);
    virtual void DoUpdateRows(const std::string& table, const TStringDynArray& fieldNames, int32_t keyCount,
                              const TVariantTable& rows);
    virtual void DoDeleteRows(const std::string& table, const TStringDynArray& keyFieldNames,
                              const TVariantTable& keyRows);
    // All zeros: no limits, no date range.
    virtual TZeDbLimits DoGetLimits();
    // Whether the generic row writes keep their prepared statements for the
    // next write of the same table and columns. They are kept while the
    // table definitions are (they were built from them).
    virtual bool KeepsRowStatements() const noexcept { return false; }

private:
    friend class TZeDbObject;
    friend class TZeDbTableDef;

    // A generic row write's statement and the column types it was built with.
    struct TRowStatement {
        ComPtr<IZeDbSQLCommand> Command;
        TZeDbDataTypeDynArray Types;
    };
    // Runs the rows through run(statement, row) from the first: with the kept
    // statement of key, or one built now (and kept, if the driver keeps
    // them and the statements are not being checked). A kept statement that
    // fails is dropped and the failed row runs once more on a new one, so a
    // changed table fails as it would have.
    template <class Build, class Run>
    void RunRowStatement(const std::string& key, size_t rows, Build&& build, Run&& run);

    void Register(TZeDbObject* object);
    void Unregister(TZeDbObject* object) noexcept;
    // Every registered object loses its connection; the list empties.
    void DetachObjects() noexcept;
    // Releases the rows of every registered cursor (a transaction ended).
    void CloseCursors();
    // The cache key of a name: its table part, upper-cased.
    std::string CacheKey(const std::string& tableName);
    // Forgets the cached definition of that one name.
    void RemoveCachedTableDef(const std::string& tableName);
    void ClearTableDefs() noexcept;
    void CheckTransactionMode(bool inTransaction) const;
    // Runs (and forgets) what waits for the end of the transaction.
    void TransactionEnded(bool committed) noexcept;

    std::vector<TZeDbObject*> objects_; // not referenced: each holds this connection
    ComPtr<TXmlDElement> params_;
    TDateTime openTime_ = 0;
    int32_t transactionLevel_ = 0;
    std::thread::id threadId_;
    ComPtr<TIUnknownDictionary> tableDefs_;
    std::unordered_map<std::string, TRowStatement> rowStatements_;
    int32_t checkedStatements_ = 0;
    bool releasing_ = false;
    std::function<void()> writeGuard_;
    std::vector<std::function<void(bool committed)>> afterTransaction_;
};

// ---- objects of a connection

class TZeDbObject : public TRefObject {
public:
    // connection must be given (assertion "Object not initialized"); the
    // object registers with it and holds a reference on it.
    explicit TZeDbObject(TZeDb* connection);

    // Nil once detached.
    TZeDb* Connection() const noexcept;
    std::thread::id ThreadId() const noexcept { return threadId_; }
    // Raises unless called on the creating thread of this object and its
    // connection is open (a detached object counts as closed).
    void Check() const;

    // Leaves the connection's list and drops the reference on it.
    void ReleaseLinks() override;

protected:
    ~TZeDbObject() override;

private:
    friend class TZeDb;

    ComPtr<TZeDb> connection_;
    std::thread::id threadId_;
};

// A definition: the stored copy as read from the database and the working
// copy that the editing methods change. Editing methods first drop the
// connection's cached definitions of both names; they do no checks.
class TZeDbTableDef : public TZeDbObject, public IZeDbTableDef {
public:
    explicit TZeDbTableDef(TZeDb* connection) : TZeDbObject(connection) {}

    KORVO_FORWARD_IUNKNOWN(TZeDbObject)

    TZeDbFieldDef GetField(int32_t index) override;
    // With renameInIndexes, a changed name (compared with case) replaces the
    // old one in every index's fields (items compared without case).
    void SetField(int32_t index, const TZeDbFieldDef& field, bool renameInIndexes) override;
    void AddField(const TZeDbFieldDef& field) override;
    // With removeFromIndexes, the name leaves every index's fields (without
    // case) and an index left without fields is deleted.
    void DeleteField(int32_t index, bool removeFromIndexes) override;
    int32_t IndexOfField(const std::string& name) override;
    void MoveField(int32_t curIndex, int32_t newIndex) override;
    int32_t GetFieldCount() override;
    TZeDbIndexDef GetIndex(int32_t index) override;
    void SetIndex(int32_t index, const TZeDbIndexDef& indexDef) override;
    int32_t AddIndex(const TZeDbIndexDef& indexDef) override;
    void DeleteIndex(int32_t index) override;
    int32_t FindIndex(const std::string& fieldNames) override;
    int32_t GetIndexCount() override;
    std::string GetTableName() override;
    void SetTableName(const std::string& name) override;
    bool IsModified() override;
    // Refused with "DDL transactions not supported" inside a transaction,
    // unless the connection's DDL is transactional.
    void ApplyChanges() override;
    void Refresh() override;

    // Check, then both copies become the definition of tableName read from
    // the database (empty for a blank name).
    void ReadTableDef(const std::string& tableName);

    const TTableDef& Stored() const noexcept { return stored_; }
    const TTableDef& Working() const noexcept { return working_; }

protected:
    bool GetInterface(const IID& iid, void** object) override;

    // Makes the table; with keys also its primary key and indexes.
    virtual void DoCreateTable(const std::string& name, const TTableDef& def, bool withKeys) = 0;
    // Fills def (empty on entry) from the database.
    virtual void DoReadTableDef(const std::string& name, TTableDef& def) = 0;
    // Changes the table from stored to working.
    virtual void DoAlterTable(const TTableDef& stored, const TTableDef& working) = 0;

private:
    void DropCached();

    TTableDef working_;
    TTableDef stored_;
};

// A statement with one "?" per parameter type. The connection fills in the
// text, types and flag and then calls DoPrepare.
class TZeDbSQLCommand : public TZeDbObject, public IZeDbSQLCommand {
public:
    explicit TZeDbSQLCommand(TZeDb* connection) : TZeDbObject(connection) {}

    KORVO_FORWARD_IUNKNOWN(TZeDbObject)

    // Check; the count must equal the number of types ("Число параметров в
    // SQL запросе не соответствует числу переданных параметров"), no value
    // may be Empty ("Не задан N параметр"), a BLOB value must be Null or a
    // one-dimensional byte array. A failure of DoExecute becomes the
    // execution error text (FormatExecutionError).
    ComPtr<IZeDbCursor> Execute(const Variant* values, int32_t count) override;
    ComPtr<IZeDbCursor> ExecuteA(const TVariantDynArray& values) override;
    int32_t GetRowsAffected() override { return rowsAffected_; }

    const std::string& SQL() const noexcept { return sql_; }
    const TZeDbDataTypeDynArray& ParamTypes() const noexcept { return paramTypes_; }
    // The back end should keep the statement for repeated execution.
    bool Prepared() const noexcept { return prepared_; }
    // Whether running the statement may change the database (the write guard
    // is asked first). By the text: anything but a SELECT may.
    virtual bool ChangesDatabase() const;

protected:
    bool GetInterface(const IID& iid, void** object) override;

    virtual void DoPrepare() = 0;
    // Runs the statement with one checked value per parameter type; a row
    // set comes back as a cursor, otherwise nil and the rows changed.
    virtual ComPtr<IZeDbCursor> DoExecute(std::span<const Variant> values, int32_t& rowsAffected) = 0;

private:
    friend class TZeDb;

    std::string sql_;
    TZeDbDataTypeDynArray paramTypes_;
    bool prepared_ = false;
    int32_t rowsAffected_ = 0;
};

// A forward-only row set. Every method checks the thread and the
// connection; the value readers and GetDataSize also need a current row
// ("Ошибка доступа к данным: курсор закрыт"). A field is an ordinal position
// or a column name; Null or Empty raises "Не верный параметр", a position
// outside the columns or an unknown name "Не найдено поле \"<field>\"". The
// operations take a valid 0-based column position.
class TZeDbCursor : public TZeDbObject, public IZeDbCursor {
public:
    explicit TZeDbCursor(TZeDb* connection) : TZeDbObject(connection) {}

    KORVO_FORWARD_IUNKNOWN(TZeDbObject)

    bool IsNull(const Variant& field) override;
    bool GetAsBoolean(const Variant& field, bool defaultValue) override;
    int32_t GetAsInteger(const Variant& field, int32_t defaultValue) override;
    int64_t GetAsInt64(const Variant& field, int64_t defaultValue) override;
    double GetAsFloat(const Variant& field, double defaultValue) override;
    Currency GetAsCurrency(const Variant& field, Currency defaultValue) override;
    TDateTime GetAsDateTime(const Variant& field, TDateTime defaultValue) override;
    std::string GetAsString(const Variant& field, const std::string& defaultValue) override;
    // Anything but Null or a one-dimensional byte array fails the assertion
    // "Blob field must return array of byte".
    Variant GetAsBytes(const Variant& field) override;
    Variant GetAsVariant(const Variant& field) override;
    std::string GetFieldName(int32_t index) override;
    TZeDbDataType GetFieldType(const Variant& field) override;
    int32_t GetDataSize(const Variant& field) override;
    int32_t IndexOfField(const std::string& name) override;
    // Asked of the driver once.
    int32_t GetFieldCount() override;
    bool Eof() override;
    void Next() override;
    // Releases the rows unless already at the end.
    void Close() override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

    virtual bool DoIsNull(int32_t column) = 0;
    virtual bool DoGetBoolean(int32_t column) = 0;
    virtual int32_t DoGetInteger(int32_t column) = 0;
    virtual int64_t DoGetInt64(int32_t column) = 0;
    virtual double DoGetFloat(int32_t column) = 0;
    virtual Currency DoGetCurrency(int32_t column) = 0;
    virtual TDateTime DoGetDateTime(int32_t column) = 0;
    virtual std::string DoGetString(int32_t column) = 0;
    virtual Variant DoGetBytes(int32_t column) = 0;
    virtual Variant DoGetVariant(int32_t column) = 0;
    virtual int32_t DoGetFieldCount() = 0;
    // -1 when no column has the name.
    virtual int32_t DoIndexOfField(const std::string& name) = 0;
    virtual std::string DoGetFieldName(int32_t column) = 0;
    virtual TZeDbDataType DoGetFieldType(int32_t column) = 0;
    virtual int32_t DoGetDataSize(int32_t column) = 0;
    virtual bool DoGetEof() = 0;
    virtual void DoNext() = 0;
    virtual void DoClose() = 0;

private:
    friend class TZeDb;

    // DoClose unless at the end.
    void CloseRows();
    // The column position a field names.
    int32_t ColumnOf(const Variant& field);
    // Check and a current row; the column of field.
    int32_t ReadableColumn(const Variant& field);
    // The value of field read by get; defaultValue when it is Null.
    template <class T> T ValueOr(const Variant& field, T defaultValue, T (TZeDbCursor::*get)(int32_t));
    // The number of columns, asked once.
    int32_t FieldCount();

    int32_t fieldCount_ = -1;
};

// ---- helpers of drivers

// Parses XML text (UTF-8); the loader's errors pass on (a text without an
// element is one).
ComPtr<TXmlDDocument> ParseXmlText(std::string_view text);

// TransactionalDdl of a connection built on this base; false for any other.
bool HasTransactionalDdl(IZeDb& connection);

// Raises EZeDbException "Недопустимое имя в запросе SQL: \"<name>\"" for an
// empty name or one holding a control character, a quote (' " `) or a
// square bracket.
void CheckSqlName(std::string_view name);

// The DataType of each named column of the table, through GetTableDef; a
// column the table lacks raises "Не найдено поле \"<name>\"".
TZeDbDataTypeDynArray GetFieldTypes(IZeDb& connection, const std::string& table,
                                    const TStringDynArray& fieldNames);

// Appends one value to SQL text: Null as NULL; type 0 is taken from the
// value's variant type; an integer category as its decimal text (a text that
// is no integer raises Exception "Невозможно преобразовать \"<text>\" к
// целому числу"); a string (0x0600) of fewer than 20 characters with no
// control character and no quote between single quotes; anything else as
// "?", the value and its type appended to the parameters.
void FormatSqlValue(const Variant& value, TZeDbDataType type, std::string& sql,
                    TZeDbDataTypeDynArray& paramTypes, TVariantDynArray& paramValues);

// sql with each occurrence of placeholders[i] outside quoted parts ('...' or
// "...") replaced by replacements[i]. The placeholders are ASCII characters;
// both lists must be of one length (assertion "Invalid parametrs").
std::string FormatSqlPlaceholders(std::string_view sql, std::string_view placeholders,
                                  const TStringDynArray& replacements);

// The text of a failed execution: "Ошибка выполнения запроса:", CR LF,
// " Запрос:" and the SQL; with parameters " Параметры:", CR LF and one line
// per parameter (type caption, a blank, the value); then CR LF, " Ошибка:"
// and message.
std::string FormatExecutionError(std::string_view sql, std::span<const TZeDbDataType> paramTypes,
                                 std::span<const Variant> values, std::string_view message);

} // namespace korvo

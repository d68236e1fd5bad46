// The attribute-data server: the single place that reads and writes the
// attribute tables of a database. TSemDataServer answers the fourteen binary
// requests (codes 0 to 13, marshalled with ANSI strings; DispatchRequest),
// builds their SQL with TSql, answers most reads from whole tables cached in
// memory (TTableDataCache) and announces every change through its callback,
// then to the cache so that the cached copy follows.
//
// Names: every table and field name a request puts into SQL passes
// CheckSqlName first, so the double-quoted (and bracketed) forms cannot be
// left; values are literals of FormatSqlValue's rule or bound parameters.
// Requests that change tables (7 to 11) refuse the system tables
// (IsProtectedSemTableName). An optional access check, given by the data
// server's database object, is asked before every request and before every
// change of a table; on SQLite (a file, or the SQL layer over a Paradox
// folder) every request runs under an authorizer (SQLiteAuthorizers.h) that
// holds its statements to the allow-lists of statement kinds, functions and
// virtual-table modules, keeps free SQL off the system tables and the
// password digests, off transaction and savepoint statements, TEMP objects
// and setting pragmas (the connection is shared by every user) and off table
// renames (request 7 renames, and checks the new name), refuses every change
// a trigger makes, and asks the access check before free SQL changes a
// table: each refusal fails the request with its own text
// (SemDataSystemChangeDeniedText and the others below). The requests that
// read rows (4, 5, 6, 12, 13) ask the access's read check first for the
// table they name, and their statements for every table they read.
//
// What a request may cost: the client's own SQL (free SQL, the condition of
// request 5) is refused when its text is longer than the access's text limit,
// and runs under the access's time budget, heap limit and value limit; the
// statements the reading requests make themselves, and the loading of a
// table into the cache for them, run under the same time budget and heap
// limit. A string or blob any statement makes stays within the access's
// answer limit, and so do a whole answer and a table loaded into the cache:
// the request fails before any byte of its answer is sent, and before a
// value that would pass the bound is copied. A statement that passed a bound
// fails its request even when it ended. Other back ends leave such statements
// to the rights of their login. The password digests are not served from
// the cache to a caller who may not read them either.
//
// The table data cache: one memory table per cached table, named after it,
// kept in a memory database whose recently-used order decides which copy goes
// first when the cache coordinator reports memory pressure. A copy is loaded
// on first use, follows the server's own row changes in place, and is dropped
// when its table is redefined, renamed, dropped or has all rows changed.
//
// The cache owns its cacher, which is registered with the coordinator for the
// cache's whole life (a coordinator that goes first detaches it, and the
// cache then loads without asking for memory). One thread: the server's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/CacheManagers.h"
#include "base/RefObjects.h"
#include "db/MemTables.h"
#include "db/ResponseStreams.h"
#include "db/SemDataTypes.h"
#include "db/SemValueWriters.h"
#include "db/ZeDbs.h"

namespace korvo {

// Change codes of the attribute-data server's notifications.
constexpr int32_t SemTableChangeDefinition = 4; // definition or name changed
constexpr int32_t SemTableChangeRows = 5;       // rows changed (none given: any row may have)
constexpr int32_t SemTableChangeDropped = 6;

class TTableDataCache;
class TSqliteAuthorizerScope;

// Frees memory by dropping the least recently used cached table.
class TTableDataCacher final : public TCacher {
public:
    explicit TTableDataCacher(TTableDataCache& cache) : cache_(cache) {}
    bool FreeOne() override;

private:
    TTableDataCache& cache_;
};

class TTableDataCache : public TRefObject {
public:
    // Loads the whole table of that name into a new memory table named after it.
    using TLoader = std::function<ComPtr<IMemTable>(const std::string& tableName)>;

    // Registers the cacher with coordinator (which must be given).
    TTableDataCache(TCacheCoordinator* coordinator, TLoader loader);

    // Drops every copy.
    void Clear();
    // The cached copy or nil; never loads.
    ComPtr<IMemTable> Find(std::string_view tableName);
    // The cached copy; when there is none, asks the coordinator to free
    // memory if it is short, loads the table and adds it as the most
    // recently used.
    ComPtr<IMemTable> GetTable(const std::string& tableName);
    // Brings a cached copy in line with a change the server made (codes
    // above). Row changes are applied in order; one that fails (a field the
    // copy lacks) drops the copy, so that it is loaded afresh, and raises.
    void TableChanged(int32_t code, std::string_view tableName, const TDbTableChangeArray& changes);

    // The coordinator's free step: false when no table is cached.
    bool DropLeastRecentlyUsed() { return tables_->DropLeastRecentlyUsed(); }
    const TTableDataCacher& Cacher() const { return *cacher_; }

protected:
    // Frees the cacher, which unregisters itself.
    ~TTableDataCache() override = default;

private:
    ComPtr<IMemDb> tables_;
    TLoader loader_;
    std::unique_ptr<TTableDataCacher> cacher_;
};

// Applies one row change to a memory table: updates (each row of the key,
// every match changed), deletions by key, insertions.
void ApplyTableChange(IMemTable& table, const TDbTableChange& change);

// ---- the server

// Request codes.
enum TSemDataRequest : uint8_t {
    sdrGetDataTypeInfo = 0,
    sdrTableExists = 1,
    sdrGetTableNames = 2,
    sdrGetTableDef = 3,
    sdrSelectByKeys = 4,
    sdrSelectTableRows = 5,
    sdrSelectDistinct = 6,
    sdrRenameTable = 7,
    sdrClearTable = 8,
    sdrDropTable = 9,
    sdrUpdateTableDef = 10,
    sdrApplyTableChanges = 11,
    sdrExecSql = 12,
    sdrGetTableData = 13,
    // Row changes whose updates carry what the writer saw (TDbTableChange::
    // SeenValues): array of TDbTableChange, one TVariantTable of seen values
    // per change, 64-bit sender. Nothing is written unless every seen value
    // is still stored; the answer is the array of TSemWriteConflict (none:
    // written). Outside the codes 0 to 13, which keep their meaning.
    sdrApplyCheckedTableChanges = 32,
};

inline constexpr const char* SemDataUnknownRequestFormat =
    "Неизвестный код функции [%d] (TSemDataServer.DispatchClientCall)";
// Seen values that do not fit the changes they come with.
inline constexpr const char* SemSeenValuesInvalidText =
    "Ошибка в запросе записи с проверкой: просмотренные значения не соответствуют изменениям";
inline constexpr const char* SemDataSystemTableFormat =
    "Ошибка: изменение системной таблицы \"%s\" запрещено";
// A table definition with an index whose field list names no field.
inline constexpr const char* SemIndexWithoutFieldsText =
    "Ошибка в определении таблицы: в индексе не указано ни одного поля";
// A condition with a "?" (outside quotes) beyond its parameters.
inline constexpr const char* SemConditionParamsText =
    "Ошибка в условии отбора: параметров меньше, чем знаков \"?\"";
// A client statement that writes a system table or attaches another file.
inline constexpr const char* SemDataSystemChangeDeniedText =
    "Ошибка доступа к данным: нет прав на изменение системных таблиц";
// The password digests to a caller who is no administrator.
inline constexpr const char* SemDataSecretDeniedText =
    "Операция запрещена: пароли пользователей читают только администраторы";
inline constexpr const char* SemDataTempObjectDeniedText =
    "Операция запрещена: временные объекты (TEMP) на общем соединении сервера не создаются";
inline constexpr const char* SemDataPragmaDeniedFormat =
    "Операция запрещена: PRAGMA %s меняет общее соединение сервера";
inline constexpr const char* SemDataRenameDeniedText =
    "Операция запрещена: таблица переименовывается только запросом переименования таблицы";
// What the allow-lists of client statements do not hold (SQLiteAuthorizers.h).
inline constexpr const char* SemDataStatementDeniedFormat =
    "Операция запрещена: оператор %s в запросах клиентов не выполняется";
inline constexpr const char* SemDataFunctionDeniedFormat =
    "Операция запрещена: функция %s в запросах клиентов не вызывается";
inline constexpr const char* SemDataModuleDeniedFormat =
    "Операция запрещена: виртуальная таблица %s в запросах клиентов недоступна";
// A trigger's write: nobody knows whose rights its author had.
inline constexpr const char* SemDataTriggerWriteDeniedFormat =
    "Операция запрещена: триггер %s изменяет данные с правами того, кто его вызвал";
// A client's write that the budget could stop only by rolling back an open transaction.
inline constexpr const char* SemDataWriteInTransactionDeniedText =
    "Операция запрещена: SQL-запрос, изменяющий данные, не выполняется, пока на соединении открыта "
    "транзакция";
// A client's statement that ran out of its time (milliseconds).
// A client's own SQL that would grow the database past what its user may
// still add (%s: the user's bound in bytes).
inline constexpr const char* SemDataGrowthDeniedFormat =
    "Операция запрещена: SQL-запросы пользователя могут добавить в базу данных не более %s байт";
inline constexpr const char* SemDataBudgetSpentFormat =
    "Операция прервана: SQL-запрос выполнялся дольше допустимого (%d мс)";
// A string or blob, or a whole answer, beyond the bound (bytes).
inline constexpr const char* SemDataValueTooLongFormat =
    "Операция запрещена: значение в запросе длиннее допустимого (%d байт)";
inline constexpr const char* SemDataAnswerTooLargeFormat =
    "Операция запрещена: ответ на запрос больше допустимого (%d байт)";
// A client's SQL text beyond the bound (bytes).
inline constexpr const char* SemDataTextTooLongFormat =
    "Операция запрещена: текст SQL-запроса длиннее допустимого (%d байт)";
// A statement that took more of the server's memory than the bound (bytes).
inline constexpr const char* SemDataHeapSpentFormat =
    "Операция прервана: SQL-запрос занял больше памяти сервера, чем допустимо (%d байт)";
// A table the cache would hold for a request that passes the answer bound (table, bytes).
inline constexpr const char* SemDataTableTooLargeFormat =
    "Операция прервана: таблица \"%s\" больше, чем сервер читает за один запрос (%d байт)";

// The system tables of a GIS database (IsSystemTableName), the log and
// coordinate-system tables, and SQLite's own ("sqlite_..."): tables no
// attribute-data request may change.
bool IsProtectedSemTableName(std::string_view name);
// The name without one pair of quotes round the whole of it ([], "" or ``).
std::string UnquotedTableName(std::string_view name);

// What a request changes in a table, for the access check.
enum class TSemTableWriteKind : uint8_t {
    RowValues,   // values of existing rows (updates)
    RowsAdded,   // rows inserted or deleted (with the objects they belong to)
    Clear,       // every row deleted
    Structure,   // fields, indexes or the name changed
    Create,      // a new table, of the layer LayerID when it is not empty
    Drop,
};

struct TSemTableWrite {
    TSemTableWriteKind Kind;
    std::string Table;
    std::string LayerID;
    // The attribute-table object a new table is made for, when the request names one.
    std::string SemTableID;
};

// What the data server's database object lets a request do; client programs
// give none (every request runs, as a non-administrator on a writable database).
struct TSemDataAccess {
    // Raises to refuse; table is "" for requests that name none (0, 2, 12).
    std::function<void(const std::string& table, bool writes)> CheckTable;
    // Raises to refuse a change of a table the caller may not make.
    std::function<void(const TSemTableWrite& write)> CheckWrite;
    // For free SQL: the refusal text of a change of a table's rows (ddl false)
    // or definition (ddl true), "" when the caller may make it.
    std::function<std::string(std::string_view table, bool ddl)> TableRefusal;
    // The refusal text of reading a table's rows, "" when the caller may read them.
    std::function<std::string(std::string_view table)> ReadRefusal;
    // May read the password digests of KORVO_USERS.
    std::function<bool()> IsAdministrator;
    // The logon name of the user whose request runs, named to others whose
    // checked writes his values refuse; none (or empty): not known.
    std::function<std::string()> CallerName;
    // The database was opened "READONLY": free SQL writes nothing.
    bool ReadOnly = false;
    // The time a client's own SQL (free SQL, a selection's condition), and
    // what a reading request reads, may take; zero bounds nothing.
    std::chrono::milliseconds StatementBudget{0};
    // The most bytes one answer, and one string or blob a request's statement
    // makes, may take; 0 bounds nothing.
    int32_t AnswerLimit = 0;
    // The longest SQL text of a client, in bytes; 0 bounds nothing.
    int32_t ClientTextLimit = 0;
    // The longest string or blob a client's own SQL may make or read, in
    // bytes; 0: the answer limit.
    int32_t ClientValueLimit = 0;
    // The most bytes of the server's heap the statements of one budget may
    // hold; 0 bounds nothing.
    int32_t StatementHeapLimit = 0;
    // The most bytes the caller's own SQL may add to the database, what it
    // may still add (negative: no bound), and what one of its requests added.
    int64_t GrowthLimit = 0;
    std::function<int64_t()> GrowthRoom;
    std::function<void(int64_t bytes)> Grown;
};

// One SQL statement under construction, then its execution and its rows.
class TSql {
public:
    // The text so far; one parameter per "?" in it.
    std::string Text;
    TVariantDynArray ParamValues;
    TZeDbDataTypeDynArray ParamTypes;
    // Handed to CreateCommandA; set by AppendNullParam.
    bool Prepared = false;
    // Memo and Binary values are read (else the not-loaded marker stands for them).
    bool LoadLarge = false;

    explicit TSql(ComPtr<IZeDb> db);

    IZeDb& Db() const { return *db_; }

    TSql& Add(std::string_view text);
    // The table part of the name (SplitTableName), checked, in double quotes.
    TSql& AppendTable(const std::string& table);
    // The name in double quotes: bare, as T."name", or after the quoted table and a point.
    TSql& AppendField(const std::string& name);
    TSql& AppendAliasField(const std::string& name);
    TSql& AppendTableField(const std::string& table, const std::string& name);
    // Lists joined by ",".
    TSql& AppendAliasFields(const TStringDynArray& names);
    TSql& AppendTableFields(const std::string& table, const TStringDynArray& names);
    // Null as NULL, integers as digits, short plain strings between
    // apostrophes (FormatSqlValue); anything else "?" and a parameter, a
    // variant array of strings giving its first element as Memo.
    TSql& AppendValue(const Variant& value);
    // The table-qualified field, then " IS NULL" for Null, else "=" and the value.
    TSql& AppendCondition(const std::string& table, const std::string& field, const Variant& value);
    // "?", a Null parameter of that type, and Prepared set.
    TSql& AppendNullParam(TZeDbDataType type);
    // The text and parameters of another statement of the same connection.
    TSql& Append(const TSql& other);
    // Rewrites condition: outside quoted parts ('...' or "...") each "?" is
    // the next parameter through AppendValue; a "?" left without a parameter
    // stays as it is.
    TSql& AppendConditionText(std::string_view condition, const TVariantDynArray& params);

    // Executes (no rows kept); the rows affected.
    int32_t Execute();
    // Executes and keeps the cursor (none for a statement without rows).
    void Open(bool loadLarge);
    // The statement executed last writes (as its back end tells).
    bool ChangesDatabase() const;
    bool Eof() const;
    void Next();
    int32_t FieldCount() const;
    IZeDbCursor* Cursor() const { return cursor_.Get(); }
    // The cell of the current row (see LoadLarge).
    Variant GetValue(int32_t column) const;
    // About the bytes GetValue would copy for the cell (characters of a
    // text), read without copying them.
    size_t ValueBytes(int32_t column) const;
    // The rest of the rows, every column; before a row is copied its
    // ValueBytes are shown to reserve, and each row is shown to counted
    // (each when given) before it is kept.
    TVariantTable ReadRows(const std::function<void(const TVariantDynArray& row)>& counted = {},
                           const std::function<void(size_t bytes)>& reserve = {});

private:
    ComPtr<IZeDb> db_;
    ComPtr<IZeDbSQLCommand> command_;
    ComPtr<IZeDbCursor> cursor_;
};

class TSemDataServer : public TRefObject {
public:
    // (change code, attribute-table id, row changes, sender, table)
    using TTableChangedProc =
        std::function<void(int32_t code, const std::string& semTableID, const TDbTableChangeArray& changes,
                           uint32_t sender, const std::string& table)>;
    // A new object identifier.
    using TGenerateIDProc = std::function<std::string()>;
    // The map objects of a layer.
    using TGetLayerObjectIDsProc = std::function<TStringDynArray(const std::string& layerID)>;

    // coordinator: the memory coordinator of the cache (must be given).
    TSemDataServer(TCacheCoordinator* coordinator, TTableChangedProc onTableChanged,
                   TGenerateIDProc generateID, TGetLayerObjectIDsProc getLayerObjectIDs);

    const std::string& ConnectionText() const noexcept { return connectionText_; }
    // Drops the connection; the next request opens one to text.
    void SetConnectionText(const std::string& text);
    // Drops the connection and uses the caller's instead (the GIS database's
    // own, when the attribute data lie in it), so that the caller's
    // transactions hold the attribute writes too.
    void SetSharedConnection(const std::string& text, ComPtr<IZeDb> connection);
    bool SharesConnection() const noexcept { return shared_; }
    // The attribute writes of the caller's transaction: on a connection of its
    // own the server opens, commits or rolls back a transaction of its own
    // (a connection opened meanwhile begins one). A rollback also tells the
    // listeners that every table written since the begin changed (code 5
    // without rows, 4 after a change of its definition), so that no copy
    // keeps what the database no longer holds.
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const noexcept { return inTransaction_; }
    // The connection, opened through the driver manager on first use.
    ComPtr<IZeDb> GetDb();
    // Forgets the connection's definition of the table (when connected).
    void ResetTableDef(const std::string& table);
    void SetAccess(TSemDataAccess access) { access_ = std::move(access); }
    // The write guard of the connections the server opens itself
    // (TZeDb::SetWriteGuard); a shared connection keeps its owner's.
    void SetWriteGuard(std::function<void()> guard) { writeGuard_ = std::move(guard); }
    TTableDataCache& Cache() const { return *cache_; }

    // Reads the code byte and answers the request through answer.
    void DispatchRequest(std::span<const uint8_t> request, const ComPtr<IResponseWriter>& answer);

    // The requests' operations.
    TSemTableDef GetTableDef(const std::string& table);
    // The cache's loader: the whole table, Memo and Binary as the marker.
    ComPtr<IMemTable> LoadTableData(const std::string& table);
    TVariantTable SelectTableRows(const std::string& table, const TStringDynArray& fieldNames,
                                  const std::string& condition, const TVariantDynArray& params, int32_t mode);
    TVariantTable SelectByKeys(const TDbTableSelect& select);
    // The SQL of a key selection: one statement without keys, else batches
    // whose texts stay under 3000 characters.
    std::vector<TSql> KeySelectStatements(const TDbTableSelect& select);
    TVariantDynArray SelectDistinct(const std::string& table, const std::string& field, int32_t mode);
    void RenameTable(const std::string& oldName, const std::string& newName);
    void UpdateTableDef(const TSemTableDefUpdate& update, uint32_t sender);
    void ApplyTableChanges(const TDbTableChangeArray& changes, uint32_t sender);
    // The checked write: in one transaction (the caller's when one is open)
    // the rows' stored values are compared with what the writer saw, and
    // the changes are applied only when none differs (nor any row is gone);
    // the conflicts found, none when written.
    TSemWriteConflictArray ApplyCheckedTableChanges(const TDbTableChangeArray& changes, uint32_t sender);
    // Who wrote the values this server stored (as far as it knows).
    const TSemValueWriters& ValueWriters() const noexcept { return writers_->Committed; }
    TExecSqlResult ExecSql(const TExecSql& sql);
    // The callback first, then the cache.
    void NotifyChange(int32_t code, const std::string& semTableID, const TDbTableChangeArray& changes,
                      uint32_t sender, const std::string& table);

protected:
    ~TSemDataServer() override;

private:
    void DropConnection() noexcept;
    // Raises the refusal for a system table.
    void CheckChangeable(const std::string& table);
    void CheckAccess(const std::string& table, bool writes);
    void CheckWrite(TSemTableWriteKind kind, const std::string& table, const std::string& layerID = {},
                    const std::string& semTableID = {});
    // The checks of a request's row changes: changeable, accessible, allowed.
    void CheckRowChanges(const TDbTableChangeArray& changes);
    TSemWriteConflictArray FindWriteConflicts(const TDbTableChangeArray& changes);
    // Remembers the caller as the writer of an applied change's values or
    // removed rows, once the transaction they are written in commits.
    void RememberWriters(const TDbTableChange& change);
    // Where the writes of the open transaction are remembered until it ends;
    // the committed writers when none is open; nil when its end cannot be known.
    TSemValueWriters* TransactionWriters();
    bool CallerIsAdministrator() const { return access_.IsAdministrator && access_.IsAdministrator(); }
    // Refuses a cached read that would give the password digests (fields
    // empty: every field) to a caller who may not read them.
    void CheckSecretFields(const std::string& table, const TStringDynArray* fields);
    void Answer(TSemDataRequest code, TStrUnmarshal& request, const ComPtr<IResponseWriter>& answer);
    // Counts a row into the answer under way; raises when the answer would
    // pass its bound.
    void CountAnswer(const TVariantDynArray& row);
    // Raises when the answer under way and bytes more would pass its bound.
    void ReserveAnswer(size_t bytes) const;
    // Raises unless the caller may read the rows of the table.
    void CheckRead(const std::string& table);
    // Raises the refusal of the budget under way when a statement passed one
    // of its bounds (also one that ended).
    void CheckBudget() const;
    // Sends the marshalled answer as one block, refused when it passes the bound.
    void SendAnswer(const TStrMarshal& m, const ComPtr<IResponseWriter>& answer);
    void RebuildTable(const TSemTableDefUpdate& update, uint32_t sender);
    void CreateTable(const TSemTableDefUpdate& update, const std::string& name);
    void AlterTable(const TSemTableDefUpdate& update);

    std::string connectionText_;
    ComPtr<IZeDb> db_;
    ComPtr<TTableDataCache> cache_;
    TTableChangedProc onTableChanged_;
    TGenerateIDProc generateID_;
    TGetLayerObjectIDsProc getLayerObjectIDs_;
    TSemDataAccess access_;
    // The authorizer of the request under way (nil between requests), and
    // the bytes its answer holds so far.
    TSqliteAuthorizerScope* authorizer_ = nullptr;
    size_t answerBytes_ = 0;
    std::function<void()> writeGuard_;
    bool shared_ = false;
    bool inTransaction_ = false;
    // The tables written since the transaction began, with the change code
    // to announce for each should it roll back.
    std::vector<std::pair<std::string, int32_t>> written_;
    // The writers of committed writes, and those of the open transaction's
    // (shared with the hook that takes them over when it ends).
    struct TWriterMemory {
        TSemValueWriters Committed;
        std::unique_ptr<TSemValueWriters> Pending;
    };
    std::shared_ptr<TWriterMemory> writers_ = std::make_shared<TWriterMemory>();
};

} // namespace korvo

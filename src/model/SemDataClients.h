// The attribute-data client: one per open database, the only way the desktop
// program reads and writes attribute tables. Every operation becomes one of
// the fourteen binary requests of the attribute-data server (codes 0 to 13,
// the records in their wire forms of db/SemDataTypes.h) and goes either
//   - through the data server (access mode 2): "<SemDataServerBinaryRequest/><!--",
//     the code, the fields and "-->" as the database's DbXmlRequest, or
//   - to an attribute-data server inside the program (access mode 1): the code
//     and the fields to TSemDataServer::DispatchRequest with an answer kept in
//     memory, the server connected to the attribute database itself.
// The mode is decided by the first request after creation or after the
// database connection changed: mode 2 when the data server answers attribute
// requests, else mode 1.
//
// Two caches: table definitions (by upper-cased name, handed out as copies,
// emptied by every structure change) and whole tables (TTableDataCache over
// the database's cache coordinator, loaded with request 13). Table
// notifications of the database keep both valid; database notifications 0
// and 1 drop the whole tables and the mode.
//
// The client asks its database only what ISemDataDatabase gives. Everything
// runs on the main thread, the notification handlers included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/CacheManagers.h"
#include "db/MemTables.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "db/XMLWrappers.h"
#include "db/ZeDbs.h"
#include "platform/Exceptions.h"
#include "remote/DbClients.h"

namespace korvo {

class TStoredObject;
class TXmlDElement;

// Who makes a change: an opaque token that comes back in the table
// notification the change causes, so that its maker knows its own change.
// The data server keeps 32 bits of it, so a token is the sign extension of
// a 32-bit value (a random per-process base plus a per-object number, never
// 0): the notification's 32-bit sender converted to 64 bits equals it. 0 is
// no sender.
using TSemSender = int64_t;
// A new token; each call gives another one. Any thread.
TSemSender NewSemSender();

// The open database as its attribute-data client sees it. The database
// creates the client after its connection and cache coordinator and frees it
// before them.
class ISemDataDatabase {
public:
    // The session is open (requests are refused otherwise).
    virtual bool IsSemDataActive() const = 0;
    // The database's connection to the data server; it outlives the client.
    virtual TDbClient& GetSemDataDbClient() = 0;
    // The memory coordinator of the database's caches; it outlives the client.
    virtual TCacheCoordinator& GetSemDataCacheCoordinator() = 0;
    // The layer (a TLayer) of a map object; nil when none. The base knows no layers.
    virtual TStoredObject* GetSemDataObjectLayer(const std::string& objectID);
    // What users call a field of the attribute table (or reference book)
    // semTableID; the base answers the field's name.
    virtual std::string GetSemDataFieldCaption(const std::string& semTableID, const std::string& fieldName);

protected:
    ~ISemDataDatabase() = default;
};

// Access modes.
constexpr uint8_t SemAccessUndecided = 0;
constexpr uint8_t SemAccessLocal = 1;
constexpr uint8_t SemAccessServer = 2;

inline constexpr const char* SemDataClosedText =
    "Ошибка доступа к семантическим данным: база данных закрыта.";
inline constexpr const char* SemDataNoFieldsText = "Список выбираемых полей не может быть пустым.";
// Above this many keys a grouped view is built from the whole table.
constexpr size_t SemViewKeyLimit = 10000;

// A checked write refused, one text per value not stored: the field, who
// changed it (and when) or that the row is gone, what is stored now and
// what the user typed, so that he can type it again.
inline constexpr const char* SemWriteChangedFormat =
    "Значение поля «%s» не сохранено: после того как Вы его увидели, его изменил %s. Сейчас в базе: %s. "
    "Вы ввели: %s — если оно должно заменить сохранённое, введите его снова.";
inline constexpr const char* SemWriteRowGoneFormat =
    "Значение поля «%s» не сохранено: записи, в которую оно вводилось, в таблице больше нет%s. Вы ввели: %s.";
// Who: a known user and the time of his write, or nobody known; who removed the row, when known.
inline constexpr const char* SemWriterKnownFormat = "пользователь «%s» в %s";
inline constexpr const char* SemWriterUnknownText = "другой пользователь (кто именно, сервер не знает)";
inline constexpr const char* SemRowRemoverFormat = " — её удалил пользователь «%s» в %s";
// A refusal whose values could not be told apart.
inline constexpr const char* SemWriteRefusedText =
    "Изменение не сохранено: данные изменены другим пользователем после того, как Вы их увидели.";
// A value in those texts: quoted, or the words for no value.
inline constexpr const char* SemValueQuotedFormat = "«%s»";
inline constexpr const char* SemNoValueText = "пустое значение";

// One value a checked write did not store.
struct TSemWriteRefusal {
    std::string SemTableID;
    std::string TableName;
    TStringDynArray KeyFieldNames;
    TVariantDynArray KeyValues;
    std::string FieldName;
    bool RowGone = false;
    Variant Stored = Variant::Null(); // what the field holds now (Null when the row is gone)
    Variant Typed;                    // what the writer meant to store
    std::string UserName;             // who stored it or removed the row; empty when not known
    TDateTime Time = 0;
};

// A checked write refused: nothing of it was stored. The text names every
// value not stored (SemWriteChangedFormat, SemWriteRowGoneFormat), one a line.
class ESemWriteConflict : public Exception {
public:
    ESemWriteConflict(const std::string& message, std::vector<TSemWriteRefusal> refusals)
        : Exception(message), refusals_(std::move(refusals)) {}
    const std::vector<TSemWriteRefusal>& Refusals() const noexcept { return refusals_; }

private:
    std::vector<TSemWriteRefusal> refusals_;
};

// A value as attribute grids show it: numbers in the user's form, nothing
// for Null, Empty and arrays.
std::string SemValueText(const Variant& value);
// A value in the refusal texts: SemValueQuotedFormat, or SemNoValueText.
std::string SemRefusalValueText(const Variant& value);

// The caption trimmed; double quotes, "[", "]", "'" and control characters
// become "_" (the server refuses them in names).
std::string MakeSemTableName(std::string_view caption);

// Looks up an ODBC data source of the data server's machine by name.
using TSemDsnLookup = std::function<ComPtr<IXMLParams>(const std::string& name)>;
// The attribute database's driver description in the answer of
// "GetExtraDbInformation": the "driver" element under "KorvoDb" (its
// "SemDbConnectionParams", else "VectorDbConnectionParams"), or the older
// "sem-location" converted (ConvertSemLocationParams). A nil root counts as
// one without either.
std::string GetSemDbConnectionXml(const TXmlDElement* root, const TSemDsnLookup& lookupDsn);
// The "driver" element that the root's "sem-location" child stands for; the
// MS SQL Server names that go through an ODBC data source ask lookupDsn.
std::string ConvertSemLocationParams(const TXmlDElement* root, const TSemDsnLookup& lookupDsn);

class TSemDataClient {
public:
    // The caller's test of a candidate table name (MakeUniqueTableName).
    using TIsNameTaken = std::function<bool(const std::string& name)>;

    // Subscribes to the database and table notifications of the database's
    // connection and creates the whole-table cache over its coordinator.
    explicit TSemDataClient(ISemDataDatabase& database);
    // Frees the caches, leaves the notification lists, drops the local server.
    virtual ~TSemDataClient();
    TSemDataClient(const TSemDataClient&) = delete;
    TSemDataClient& operator=(const TSemDataClient&) = delete;

    // The attribute-data client of the stored object's database; nil when
    // the object belongs to none.
    static TSemDataClient* ForStoredObject(const TStoredObject& object);

    ISemDataDatabase& Database() const noexcept { return database_; }
    TDbClient& DbClient() const noexcept { return dbClient_; }
    uint8_t AccessMode() const noexcept { return accessMode_; }
    // Present in mode 1 only.
    TSemDataServer* LocalServer() const noexcept { return localServer_.Get(); }
    TTableDataCache& TableDataCache() const noexcept { return *tableDataCache_; }
    // Whether a definition of the table (any case) is cached.
    bool HasCachedTableDef(std::string_view tableName) const;

    // GetCachedTableData only looks tables up, never loads them.
    bool CacheLookupOnly = false;
    // For tests: decide mode 1 even when the data server answers attribute requests.
    bool ForceLocalServer = false;
    // Runs in UpdateTableDef after the definition cache was emptied and
    // before the request is sent: the corrections of reference-book fields.
    std::function<void(const TSemTableDefUpdate&)> BeforeTableDefUpdate;

    // Decides the mode when undecided (see the file comment) and answers it.
    uint8_t GetAccessMode();

    // The requests.
    TZeDbLimits GetDbInfo();
    bool TableExists(const std::string& tableName);
    // Without all, the system tables of a GIS database are left out.
    TStringDynArray GetTableNames(bool all);
    // From the definition cache, else asked and cached.
    TSemTableDef GetTableDef(const std::string& tableName);
    std::vector<TVariantTable> SelectTables(const TDbTableSelectArray& selects);
    TVariantTable SelectRows(const std::string& tableName, const TStringDynArray& fieldNames,
                             const std::string& condition, const TVariantDynArray& params, bool loadBlobs);
    TVariantTable SelectAllRows(const std::string& tableName, const TStringDynArray& fieldNames,
                                bool loadBlobs);
    // keyValues is flat: cut into rows of as many values as there are key names.
    TVariantTable SelectRowsByKeys(const std::string& tableName, const TStringDynArray& fieldNames,
                                   bool loadBlobs, const TVariantDynArray& keyValues,
                                   const TStringDynArray& keyFieldNames);
    TVariantDynArray GetDistinctValues(const std::string& tableName, const std::string& fieldName,
                                       bool loadBlobs);
    void RenameTable(const std::string& oldName, const std::string& newName, TSemSender sender);
    void ClearTable(const std::string& tableName, TSemSender sender);
    void DropTable(const std::string& tableName, TSemSender sender);
    // Empties the definition cache, runs BeforeTableDefUpdate, then sends the update.
    void UpdateTableDef(const TSemTableDefUpdate& update, TSemSender sender);
    // Changes with seen values (TDbTableChange::SeenValues) go as a checked
    // write: refused whole with ESemWriteConflict when a row no longer holds
    // what was seen. Others are written as they are.
    void ApplyDataChanges(const TDbTableChangeArray& changes, TSemSender sender);
    void ApplyDataChange(const TDbTableChange& change, TSemSender sender);
    // The attribute writes of a data transaction. Through the data server its
    // own transaction holds them and these do nothing; over a direct
    // connection (mode 1) they run in a transaction of the local server,
    // committed or rolled back right after the data server's.
    void BeginTransaction();
    void Commit();
    void Rollback();
    TExecSqlResult ExecSql(const TExecSql& sql);
    // The whole table (BLOB values as the not-loaded marker).
    ComPtr<IMemTable> LoadTableData(const std::string& tableName);

    // The whole table from the cache, loaded when missing (never with
    // CacheLookupOnly: nil then).
    ComPtr<IMemTable> GetCachedTableData(const std::string& tableName);
    // A new memory table of the rows whose keyFieldName value is one of keyValues.
    ComPtr<IMemTable> QueryTableData(const std::string& tableName, const std::string& keyFieldName,
                                     bool loadBlobs, const TVariantDynArray& keyValues);
    // The rows whose keyFieldName value is one of keyValues, grouped by key.
    ComPtr<IMemTableGroupedView> SelectRowsView(const std::string& tableName, const std::string& keyFieldName,
                                                bool loadBlobs, const TStringDynArray& fieldNames,
                                                const TVariantDynArray& keyValues);
    // The first value of the first row with those keys (BLOBs loaded); Null for no row.
    Variant SelectValue(const std::string& tableName, const std::string& fieldName,
                        const TVariantDynArray& keyValues, const TStringDynArray& keyFieldNames);
    // The value in the map object's row ("ID"), or in its row rowText ("ID", "SIMID").
    Variant GetObjectFieldValue(const std::string& tableName, const std::string& fieldName,
                                const std::string& rowText, const std::string& objectID);
    // The field's value in each row of the map object; in a table with
    // several rows per object (oneToMany) the rows are ordered by the text of
    // "SIMID" without regard to case. BLOB values not loaded are asked one by one.
    TVariantDynArray GetObjectFieldValues(const std::string& objectID, const std::string& tableName,
                                          bool oneToMany, const std::string& fieldName);
    // The object's rows in every attribute table of its layer, in the layer's
    // order: the table's ID, its columns without "ID" and "SIMID", one record
    // per row (BLOB values not loaded). An empty ID only sets the ObjectID.
    void LoadObjectSemData(const std::string& objectID, TObjectSemData& data);
    // The same read from the server whatever the cache holds.
    void LoadStoredObjectSemData(const std::string& objectID, TObjectSemData& data);
    // MakeSemTableName(caption), cut to maxLength with the first suffix ("",
    // "1", "2", ...) whose name neither exists nor is taken by isTaken.
    std::string MakeUniqueTableName(std::string_view caption, int32_t maxLength,
                                    const TIsNameTaken& isTaken = {});

protected:
    // Hands a framed request to the data server (mode 2) or the local server
    // (mode 1) and answers the reader of its answer.
    virtual ComPtr<IResponseReader> SendRequest(uint8_t mode, std::span<const uint8_t> request);

private:
    struct TRequest;

    // The mode's head and the code.
    TRequest BeginRequest(TSemDataRequest code);
    // Sends, reads the first chunk and answers it for reading.
    TStrUnmarshal Call(TRequest& request);
    // Sends and reads the first (empty) chunk.
    void CallWithoutAnswer(TRequest& request);
    // The refusal of a checked write's conflicts, raised.
    [[noreturn]] void RaiseWriteConflicts(const TDbTableChangeArray& changes,
                                          const TSemWriteConflictArray& conflicts);
    ComPtr<IResponseReader> Send(TRequest& request);
    // Sets up the local server and answers the attribute database's description.
    void StartLocalServer();
    std::string GetSemDbConnectionText();
    void DropLocalServer() noexcept;
    // The whole-table cache's loader.
    ComPtr<IMemTable> LoadCacheTable(const std::string& tableName);

    // The rows of the object, in the order GetObjectFieldValues gives.
    TIntegerDynArray FindObjectRows(IMemTable& data, const std::string& objectID, bool oneToMany);
    // From the cache unless stored, then from the server.
    ComPtr<IMemTable> ObjectRowsTable(const std::string& tableName, const std::string& objectID,
                                      bool stored = false);
    void LoadObjectRows(const std::string& objectID, TObjectSemData& data, bool stored);

    void OnDbNotify(int32_t code);
    void OnTableNotify(bool remote, int32_t kind, const TDbTableChangeArray& changes,
                       const std::string& tableName);

    ISemDataDatabase& database_;
    TDbClient& dbClient_;
    uint8_t accessMode_ = SemAccessUndecided;
    ComPtr<TSemDataServer> localServer_;
    std::map<std::string, TSemTableDef> tableDefCache_; // upper-cased names
    ComPtr<TTableDataCache> tableDataCache_;
    TDbNotifyClient dbNotifyClient_;
    TDbTableNotifyClient tableNotifyClient_;
};

} // namespace korvo

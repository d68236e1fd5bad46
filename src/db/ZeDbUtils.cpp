// The driver base, connection side: open and close, thread and state checks,
// counted transactions, commands and the table-definition cache.
#include "db/ZeDbUtils.h"

#include <algorithm>
#include <utility>

#include "base/AClassesStreams.h"
#include "base/LogFiles.h"
#include "base/XMLSimpleParams.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Capacity and load factor of the table-definition cache.
constexpr int32_t kTableDefCacheCapacity = 1024;
constexpr int32_t kTableDefCacheLoadFactor = 75;

constexpr const char* kNotInTransaction = "Datatabase not in transaction mode";
// CreateCommand fills in the SQL text first, then the reason.
constexpr const char* kPrepareFailed = "Запрос \"%s\". %s";
constexpr const char* kSeveralUpdateSets =
    "Задано несколько наборов значений для обновления всех записей таблицы. (IZeDb.UpdateRecords)";
constexpr const char* kCapabilityNotSupported = "Capability not supported";

} // namespace

// The size is checked because the stream takes it as int32_t, where a larger one would not fit. A
// returned document may still lack a document element, so callers test for that themselves.
ComPtr<TXmlDDocument> ParseXmlText(std::string_view text) {
    KORVO_ASSERT(text.size() <= size_t(INT32_MAX));
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    TReadMemoryStream stream(text.data(), static_cast<int32_t>(text.size()));
    doc->LoadFromStream(stream, CP_UTF8);
    return doc;
}

// The constructing thread becomes the only one CheckThread accepts. The empty element gives
// GetConnectionParams something to wrap before the first Open.
TZeDb::TZeDb()
    : params_(new TXmlDElement("ConnectionParams")), threadId_(std::this_thread::get_id()),
      tableDefs_(new TIUnknownDictionary(kTableDefCacheCapacity, kTableDefCacheLoadFactor)) {}

TZeDb::~TZeDb() {
    // Objects hold this connection, so none is left here but detached ones.
    DetachObjects();
}

// The last release closes the connection here and not in the destructor, where a virtual DoClose
// would no longer reach the driver's class. The extra reference lets objects drop theirs during
// the cleanup without destroying the connection: the count goes from 1 to 2, back to 1 and, with
// the final Release, to 0. The flag releasing_ stops the cleanup from starting a second time.
uint32_t TZeDb::Release() {
    if (RefCount() == 1 && !releasing_) {
        releasing_ = true;
        TRefObject::AddRef();
        try {
            DoClose();
        } catch (...) {
            // A connection going away has nobody left to tell.
        }
        ClearTableDefs();
        DetachObjects();
        TRefObject::Release();
    }
    return TRefObject::Release();
}

bool TZeDb::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IZeDb) {
        *object = static_cast<IZeDb*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

// The connection holds the cached definitions and they hold the connection, a cycle that counting
// alone never ends; emptying the cache breaks it.
void TZeDb::ReleaseLinks() {
    ClearTableDefs();
    TRefObject::ReleaseLinks();
}

// ---- checks

void TZeDb::CheckThread() const {
    // The methods here take no lock; those that call this check rely on staying on one thread
    // instead.
    if (std::this_thread::get_id() != threadId_) throw Exception(std::string(ZeDbOtherThreadText));
}

void TZeDb::CheckOpen() {
    // The thread comes first, so the driver is not even asked for its state from another thread.
    CheckThread();
    if (!DoGetConnected()) throw EZeDbException(std::string(ZeDbClosedText));
}

void TZeDb::CheckTransactionMode(bool inTransaction) const {
    // The level counted here and the back end's own state must agree. A transaction started behind
    // this class (true with level 0) fails, and so does one the back end ended by itself (false
    // with level 2).
    KORVO_ASSERT_MSG((inTransaction && transactionLevel_ > 0) || (!inTransaction && transactionLevel_ == 0),
                     "Invalid transaction mode");
}

// ---- objects

void TZeDb::Register(TZeDbObject* object) {
    // The list holds plain pointers without a reference, so an object must be unregistered before
    // it is destroyed.
    objects_.push_back(object);
}

void TZeDb::Unregister(TZeDbObject* object) noexcept {
    const auto found = std::find(objects_.begin(), objects_.end(), object);
    // An object not in the list is no error: DetachObjects empties the list while its objects may
    // live on and unregister later.
    if (found != objects_.end()) objects_.erase(found);
}

void TZeDb::DetachObjects() noexcept {
    // Each object drops its reference on this connection; the caller holds one.
    const std::vector<TZeDbObject*> objects = std::exchange(objects_, {});
    // The members were moved out before this loop, so changes to objects_ during it cannot disturb
    // the iteration.
    for (TZeDbObject* object : objects)
        object->connection_.Reset();
}

void TZeDb::CloseCursors() {
    // Closing may release other objects of the connection: work on a held copy.
    std::vector<ComPtr<TZeDbCursor>> cursors;
    for (TZeDbObject* object : objects_) {
        // Commands and other objects are left alone.
        if (auto* cursor = dynamic_cast<TZeDbCursor*>(object)) cursors.emplace_back(cursor);
    }
    for (const ComPtr<TZeDbCursor>& cursor : cursors)
        cursor->CloseRows();
}

// ---- open and close

void TZeDb::Open(const std::string& connectionParams) {
    CheckThread();
    // Parsing comes before Close, so text that is not well formed leaves the present connection
    // open. A document without an element is noticed only after it was closed.
    const ComPtr<TXmlDDocument> doc = ParseXmlText(connectionParams);
    Close();
    try {
        TXmlDElement* const element = doc->GetDocumentElement();
        KORVO_ASSERT_MSG(element != nullptr, "Error empty XML document");
        params_ = element;
        DoOpen();
        openTime_ = Now();
    } catch (...) {
        // This cleans up when DoOpen connected and something failed afterwards; without a
        // connection it does nothing. The parameters of the failed attempt stay in params_.
        Close();
        throw;
    }
}

void TZeDb::Close() {
    // Closing a closed connection is allowed and does nothing, which Open relies on.
    if (!DoGetConnected()) return;
    DoClose();
    // The back end's transaction ended with the connection.
    transactionLevel_ = 0;
    // The waiting actions run with the level already 0 and learn that nothing was committed. The
    // definitions go too, as the next Open may lead to another database.
    TransactionEnded(false);
    ClearTableDefs();
    DetachObjects();
}

bool TZeDb::GetConnected() {
    return DoGetConnected();
}

// ---- transactions

bool TZeDb::GetInTransaction() {
    CheckOpen();
    return DoGetInTransaction();
}

// Only the outermost call reaches the back end. Two calls give level 1 with DoBeginTransaction and
// level 2 without; the first Commit goes back to 1 and returns, the second reaches 0 and commits.
// The level is raised last, so a failed start leaves it at 0.
void TZeDb::BeginTransaction() {
    CheckOpen();
    GuardWrite();
    const bool inTransaction = DoGetInTransaction();
    CheckTransactionMode(inTransaction);
    if (!inTransaction) DoBeginTransaction();
    ++transactionLevel_;
}

void TZeDb::Commit() {
    CheckOpen();
    const bool inTransaction = DoGetInTransaction();
    CheckTransactionMode(inTransaction);
    if (!inTransaction) throw EZeDbException(kNotInTransaction);
    if (--transactionLevel_ > 0) return;
    try {
        DoCommit();
    } catch (...) {
        // Undone, or left to the back end: its writes are not known to stand.
        TransactionEnded(false);
        throw;
    }
    // Cursors are closed before the actions run, so an action finds none of the transaction's
    // cursors still reading.
    CloseCursors();
    TransactionEnded(true);
}

// One call undoes all levels: from level 3 it goes straight to 0, and a Commit still due from an
// outer caller then raises an error. Without a transaction it returns quietly, unlike Commit.
void TZeDb::Rollback() {
    CheckOpen();
    if (!DoGetInTransaction()) return;
    transactionLevel_ = 0;
    DoRollback();
    CloseCursors();
    // Where table changes belong to the transaction, the rollback may have undone some, and cached
    // definitions would describe tables that no longer look so.
    if (TransactionalDdl()) ClearTableDefs();
    TransactionEnded(false);
}

// Outside a transaction the action runs at once and its exceptions reach the caller; a queued one
// has its exceptions logged by TransactionEnded.
void TZeDb::AfterTransaction(std::function<void(bool committed)> action) {
    if (!DoGetInTransaction()) {
        action(true);
        return;
    }
    afterTransaction_.push_back(std::move(action));
}

void TZeDb::TransactionEnded(bool committed) noexcept {
    // The list is taken out first, so an action that queues another adds to a fresh list and not
    // to the one being walked.
    for (const auto& action : std::exchange(afterTransaction_, {})) {
        try {
            action(committed);
        } catch (const std::exception& e) {
            LogException(e, "TZeDb.AfterTransaction");
        }
    }
}

// ---- commands

ComPtr<IZeDbSQLCommand> TZeDb::CreateCommand(const std::string& sql, const TZeDbDataType* paramTypes,
                                             int32_t count, bool prepared) {
    CheckOpen();
    KORVO_ASSERT(count >= 0 && (count == 0 || paramTypes != nullptr));
    const ComPtr<TZeDbSQLCommand> command = CreateSQLCommand();
    // The fields must be set before DoPrepare, which takes no arguments and has only the command
    // to read from.
    command->sql_ = sql;
    command->paramTypes_.assign(paramTypes, paramTypes + count);
    command->prepared_ = prepared;
    try {
        command->DoPrepare();
    } catch (const std::exception& e) {
        throw EZeDbException(Format(kPrepareFailed, {sql, e.what()}));
    }
    return command;
}

ComPtr<IZeDbSQLCommand> TZeDb::CreateCommandA(const std::string& sql, const TZeDbDataTypeDynArray& paramTypes,
                                              bool prepared) {
    // For an empty array data() may be null, which CreateCommand accepts with a count of 0.
    return CreateCommand(sql, paramTypes.data(), static_cast<int32_t>(paramTypes.size()), prepared);
}

ComPtr<IZeDbCursor> TZeDb::ExecSQL(const std::string& sql, bool prepared) {
    return CreateCommand(sql, nullptr, 0, prepared)->Execute(nullptr, 0);
}

// ---- rows

void TZeDb::InsertRows(const std::string& table, const TStringDynArray& fieldNames,
                       const TVariantTable& rows) {
    CheckOpen();
    DoInsertRows(table, fieldNames, rows);
}

void TZeDb::UpdateRows(const std::string& table, const TStringDynArray& fieldNames, int32_t keyCount,
                       const TVariantTable& rows) {
    CheckOpen();
    KORVO_ASSERT(keyCount >= 0);
    if (rows.empty()) return;
    // With no key columns the values apply to every record, so a second set would only overwrite
    // the first. An empty rows has already returned without reaching the driver.
    if (keyCount == 0 && rows.size() > 1) throw EZeDbException(kSeveralUpdateSets);
    DoUpdateRows(table, fieldNames, keyCount, rows);
}

void TZeDb::DeleteRows(const std::string& table, const TStringDynArray& keyFieldNames,
                       const TVariantTable& keyRows) {
    CheckOpen();
    DoDeleteRows(table, keyFieldNames, keyRows);
}

// ---- metadata and tables

ComPtr<IZeDbCursor> TZeDb::GetMetadata(TZeDbMetadataKind kind) {
    CheckOpen();
    ComPtr<IZeDbCursor> cursor = DoGetMetadata(kind);
    // A driver answers nil for a kind of metadata it does not offer; callers get an exception and
    // never a nil cursor.
    if (!cursor) throw EZeDbException(kCapabilityNotSupported);
    return cursor;
}

// Upper case makes spellings meet: unless a driver splits names its own way, "Orders" and "ORDERS"
// share the key "ORDERS".
std::string TZeDb::CacheKey(const std::string& tableName) {
    std::string schema;
    std::string table;
    SplitTableName(tableName, schema, table);
    return AnsiUpperCase(table);
}

ComPtr<IZeDbTableDef> TZeDb::GetTableDef(const std::string& tableName) {
    CheckOpen();
    const std::string key = CacheKey(tableName);
    if (ComPtr<IUnknown> cached = tableDefs_->Find(key)) return QueryInterfaceAs<IZeDbTableDef>(cached);
    const ComPtr<TZeDbTableDef> def = CreateTableDef();
    def->ReadTableDef(tableName);
    // The definition is stored only after it was read, so a read that raises leaves no half-filled
    // entry. Definitions without a table name are not shared; each call makes a new one.
    if (!Trim(tableName).empty()) tableDefs_->Add(key, static_cast<IZeDbTableDef*>(def.Get()));
    return def;
}

// A blank name means every table.
void TZeDb::ResetTableDef(const std::string& tableName) {
    if (Trim(tableName).empty())
        ClearTableDefs();
    else
        RemoveCachedTableDef(tableName);
}

void TZeDb::RemoveCachedTableDef(const std::string& tableName) {
    const std::string key = CacheKey(tableName);
    tableDefs_->TryRemove(&key);
    // All row statements go, not just those of this table; they are built again from the
    // definitions when needed.
    rowStatements_.clear();
}

void TZeDb::ClearTableDefs() noexcept {
    // Each definition drops its reference on this connection when it goes;
    // the caller holds one, so this object survives. The row statements
    // were built from the definitions: they go with them.
    tableDefs_->Clear();
    rowStatements_.clear();
}

bool TZeDb::TableExists(const std::string& tableName) {
    CheckOpen();
    // The driver is asked each time; a cached definition does not count as proof that the table
    // exists.
    return DoTableExists(tableName);
}

void TZeDb::DropTable(const std::string& tableName) {
    CheckOpen();
    GuardWrite();
    DoDropTable(tableName);
}

void TZeDb::SplitTableName(const std::string& tableName, std::string& schema, std::string& table) {
    DoSplitTableName(tableName, schema, table);
}

// The default knows no schemas: "dbo.Orders" gives an empty schema and the table "dbo.Orders".
// Drivers with schemas override it, and CacheKey follows their split.
void TZeDb::DoSplitTableName(const std::string& name, std::string& schema, std::string& table) {
    schema.clear();
    table = name;
}

// No open connection is needed: this wraps the element of the latest Open, or the empty one from
// the constructor.
ComPtr<ISimpleParams> TZeDb::GetConnectionParams() {
    return CreateXmlSimpleParams(params_.Get());
}

TZeDbLimits TZeDb::GetDataTypeInfo() {
    return DoGetLimits();
}

TZeDbLimits TZeDb::DoGetLimits() {
    return TZeDbLimits{};
}

bool HasTransactionalDdl(IZeDb& connection) {
    // A connection not built on TZeDb cannot be asked, so it counts as having no transactional
    // table changes.
    const auto* const base = dynamic_cast<const TZeDb*>(&connection);
    return base != nullptr && base->TransactionalDdl();
}

} // namespace korvo

// The attribute-data server: its connection, the request dispatcher with the
// wire forms of the answers, and the reading requests (definitions, cached
// and SQL selections, distinct values, free SQL).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/LogFiles.h"
#include "db/AdoZeDbs.h"
#include "db/SemDataServers.h"
#include "db/ZeDbManagers.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteAuthorizers.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Key selections by SQL go out in statements shorter than this.
constexpr size_t kSemKeyBatchLimit = 3000;

// This table and column are guarded twice: CheckSecretFields tests the names a request sends, and
// the rules built in DispatchRequest test what the SQL itself reads. Both take the names from here
// so that they agree.
constexpr std::string_view kSemUsersTable = "KORVO_USERS";
constexpr std::string_view kSemPasswordColumn = "USERPASSWORD";

// Tables beside IsSystemTableName that no request may change.
constexpr std::string_view kSemServerTables[] = {"KORVO_LOGS", "KORVO_COORDSYSTEMS",
                                                 "KORVO_COORDSYSTEM_TRANSFORMS"};

// Tests one name without its schema. The comparison ignores case, outer blanks and one trailing
// ".DB", so " korvo_logs.db" is reduced to KORVO_LOGS and found in the list.
bool IsProtectedSemTablePart(std::string_view name) {
    if (IsSystemTableName(name)) return true;
    std::string upper = AnsiUpperCase(Trim(name));
    if (upper.ends_with(".DB")) upper.resize(upper.size() - 3);
    if (upper.starts_with("SQLITE_")) return true;
    return std::find(std::begin(kSemServerTables), std::end(kSemServerTables), upper) !=
           std::end(kSemServerTables);
}

// What a row adds to a marshalled answer beside its values, and what a value
// of a fixed size (or the not-loaded marker) takes at most.
constexpr size_t kSemAnswerRowBytes = 8;
constexpr size_t kSemFixedValueBytes = 16;

// The requests whose statements read rows for their caller.
constexpr TSemDataRequest kSemReadingRequests[] = {sdrSelectByKeys, sdrSelectTableRows, sdrSelectDistinct,
                                                   sdrExecSql, sdrGetTableData};

// What a client's own SQL may cost.
TSqliteBudget SemClientBudget(const TSemDataAccess& access) {
    // A client value limit of zero or less means none was set, and the answer limit then bounds
    // single values.
    return {access.StatementBudget, access.StatementHeapLimit,
            access.ClientValueLimit > 0 ? access.ClientValueLimit : access.AnswerLimit};
}

// What the statements a reading request makes itself may cost (values: the answer limit).
TSqliteBudget SemReadBudget(const TSemDataAccess& access) {
    return {access.StatementBudget, access.StatementHeapLimit, 0};
}

// The budget of a request's statements: on SQLite the authorizer's, over
// ADO the command time-out of the statements made meanwhile (whole seconds,
// at least one, never longer than the connection's own).
class TSemBudgetScope {
public:
    // The authorizer may be null, as LoadTableData passes it when a budget is already running; the
    // ADO part below works independently of it.
    TSemBudgetScope(TSqliteAuthorizerScope* authorizer, IZeDb& db, const TSqliteBudget& budget)
        : sqlite_(authorizer, budget) {
        auto* const ado = dynamic_cast<TAdoDb*>(&db);
        // Returning here leaves connection_ empty, which tells the destructor that there is no
        // time-out to restore.
        if (!ado || budget.Time <= std::chrono::milliseconds::zero()) return;
        connection_ = ado->AdoConnection();
        previousTimeout_ = connection_->CommandTimeout();
        // Rounded up because ADO counts whole seconds and takes 0 as no limit: 1500 ms becomes 2
        // and 200 ms becomes 1, where cutting off would turn 200 ms into an endless wait.
        const auto seconds = int32_t(std::chrono::ceil<std::chrono::seconds>(budget.Time).count());
        // The time-out is only ever shortened. With 30 seconds on the connection, a budget of 45
        // seconds changes nothing and one of 10 seconds sets 10; a previous value of 0 waits
        // forever, so there the budget applies.
        if (previousTimeout_ <= 0 || seconds < previousTimeout_) connection_->SetCommandTimeout(seconds);
    }
    ~TSemBudgetScope() {
        if (connection_) connection_->SetCommandTimeout(previousTimeout_);
    }
    // A copy would restore the time-out a second time, possibly in the middle of another scope.
    TSemBudgetScope(const TSemBudgetScope&) = delete;
    TSemBudgetScope& operator=(const TSemBudgetScope&) = delete;

private:
    TSqliteBudgetScope sqlite_;
    // Held as a shared pointer so that the connection is still there when the destructor puts the
    // old time-out back.
    std::shared_ptr<ado::TAdoConnection> connection_;
    int32_t previousTimeout_ = 0;
};

// Refuses SQL text longer than the client limit, counted in bytes; a limit of zero or less refuses
// nothing. It runs before the text is handed to a statement.
void CheckClientText(const TSemDataAccess& access, std::string_view text) {
    if (access.ClientTextLimit > 0 && text.size() > size_t(access.ClientTextLimit))
        throw EZeDbException(Format(SemDataTextTooLongFormat, {access.ClientTextLimit}));
}

// The sender travels as 64 bits; its low 32 bits are kept.
uint32_t ReadSemSender(TStrUnmarshal& u) {
    return static_cast<uint32_t>(u.ReadInt64());
}

// The values of the fields, row by row, for the given rows of a memory
// table; each row is shown to counted before the next is copied.
TVariantTable SemCachedRows(IMemTable& table, const TIntegerDynArray& fields, const TIntegerDynArray& rows,
                            const std::function<void(const TVariantDynArray& row)>& counted) {
    // The callback may throw once the answer grows too large, which ends the copying at that row
    // instead of after the whole table.
    TVariantTable result;
    result.reserve(rows.size());
    for (const int32_t row : rows) {
        result.push_back(table.GetRowValues(fields, row));
        counted(result.back());
    }
    return result;
}

// Gives the row numbers 0 to count - 1, so that a whole table can go through the same copying
// function as rows found by key.
TIntegerDynArray AllSemCachedRows(IMemTable& table) {
    TIntegerDynArray rows(size_t(table.GetRowCount()));
    for (size_t row = 0; row < rows.size(); ++row)
        rows[row] = int32_t(row);
    return rows;
}

// Moves the rows over instead of copying their values; the source table is left with emptied rows
// and is not to be read afterwards.
void AppendSemRows(TVariantTable& rows, TVariantTable&& more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

// Strips one pair of matching quotes: [A], "A" and `A` all give A, while a mixed pair such as [A"
// stays as it is. The length test keeps a single quote character from counting as both ends of a
// pair.
std::string UnquotedTableName(std::string_view name) {
    if (name.size() >= 2 && ((name.front() == '[' && name.back() == ']') ||
                             (name.front() == '"' && name.back() == '"') || (name.front() == '`' && name.back() == '`')))
        name = name.substr(1, name.size() - 2);
    return std::string(name);
}

// The full name is tested first and then the part behind the last point. MAIN.KORVO_LOGS is caught
// by the second test, KORVO_LOGS.DB by the first, since its last part is merely DB.
bool IsProtectedSemTableName(std::string_view name) {
    if (IsProtectedSemTablePart(name)) return true;
    const size_t point = name.rfind('.');
    return point != std::string_view::npos && IsProtectedSemTablePart(name.substr(point + 1));
}

// ---- connection

TSemDataServer::TSemDataServer(TCacheCoordinator* coordinator, TTableChangedProc onTableChanged,
                               TGenerateIDProc generateID, TGetLayerObjectIDsProc getLayerObjectIDs)
    : cache_(new TTableDataCache(coordinator,
                                 [this](const std::string& table) { return LoadTableData(table); })),
      onTableChanged_(std::move(onTableChanged)), generateID_(std::move(generateID)),
      getLayerObjectIDs_(std::move(getLayerObjectIDs)) {}

TSemDataServer::~TSemDataServer() {
    DropConnection();
}

// Does nothing without a connection. The transaction flag and the cached table data are left
// alone, so a transaction that was begun carries over to the next connection GetDb opens.
void TSemDataServer::DropConnection() noexcept {
    if (!db_) return;
    // Cached definitions hold their connection: forgotten first, the
    // connection goes with the last reference.
    try {
        db_->ResetTableDef({});
    } catch (const std::exception& e) {
        LogException(e, "TSemDataServer.DropConnection");
    }
    db_ = nullptr;
}

// Opens nothing: GetDb connects with the new text when a connection is first needed. The cached
// tables came from the previous database and have to go with it.
void TSemDataServer::SetConnectionText(const std::string& text) {
    DropConnection();
    cache_->Clear();
    connectionText_ = text;
    shared_ = false;
}

void TSemDataServer::SetSharedConnection(const std::string& text, ComPtr<IZeDb> connection) {
    KORVO_ASSERT(connection);
    // Must come before the assignments below, because it drops the present connection and resets
    // shared_ to false.
    SetConnectionText(text);
    CheckSqliteSystemTables(*connection, IsProtectedSemTableName);
    db_ = std::move(connection);
    // From here on BeginTransaction, Commit and Rollback only keep this server's own flag and
    // list; the transactions of a shared connection are not begun or ended here.
    shared_ = true;
}

// Opens the connection on first use. db_ is set last, so if the check or the start of the
// transaction throws, no half-prepared connection is kept and the next call starts over.
ComPtr<IZeDb> TSemDataServer::GetDb() {
    if (db_) return db_;
    const ComPtr<IZeDb> db = GetZeDbManager()->OpenDatabase(connectionText_, true);
    CheckSqliteSystemTables(*db, IsProtectedSemTableName);
    if (auto* guarded = dynamic_cast<TZeDb*>(db.Get()); guarded && writeGuard_)
        guarded->SetWriteGuard(writeGuard_);
    // BeginTransaction may have been called while no connection was open; the database's
    // transaction is then started here, before any statement runs.
    if (inTransaction_) db->BeginTransaction();
    db_ = db;
    return db_;
}

// ---- transactions

void TSemDataServer::BeginTransaction() {
    // Transactions do not nest: a second call is ignored, and the first Commit or Rollback ends
    // the one that runs.
    if (inTransaction_) return;
    if (!shared_ && db_) db_->BeginTransaction();
    // Set only after the database has begun, so a failure to begin leaves the server outside a
    // transaction.
    inTransaction_ = true;
    written_.clear();
}

void TSemDataServer::Commit() {
    if (!inTransaction_) return;
    inTransaction_ = false;
    // The list serves Rollback alone. The changes were already announced when they were made, so a
    // commit has nothing to add.
    written_.clear();
    if (!shared_ && db_ && db_->GetInTransaction()) db_->Commit();
}

void TSemDataServer::Rollback() {
    if (!inTransaction_) return;
    // Cleared before the announcements below; otherwise NotifyChange would enter the tables in
    // written_ again as if they were new changes.
    inTransaction_ = false;
    const auto written = std::exchange(written_, {});
    if (!shared_ && db_ && db_->GetInTransaction()) {
        try {
            db_->Rollback();
        } catch (const std::exception& e) {
            LogException(e, "TSemDataServer.Rollback");
        }
    }
    // Definitions read during the transaction may describe tables or fields that no longer exist,
    // so all of them are forgotten before listeners are told.
    if (db_ && !written.empty()) ResetTableDef({});
    // Each touched table is announced once more, without single rows and with sender 0. The empty
    // change list marks the table as changed wholesale, since the rows announced earlier have been
    // taken back.
    for (const auto& [table, code] : written) NotifyChange(code, {}, {}, 0, table);
}

// An empty name resets all definitions. Without a connection there is nothing to reset, and none
// is opened for it.
void TSemDataServer::ResetTableDef(const std::string& table) {
    if (db_) db_->ResetTableDef(table);
}

// Refuses system tables. Both the name as given and the table part the database itself splits off
// are tested, so a schema or a quoting that only the database understands does not hide the name.
void TSemDataServer::CheckChangeable(const std::string& table) {
    std::string schema;
    std::string tablePart;
    GetDb()->SplitTableName(table, schema, tablePart);
    if (IsProtectedSemTableName(table) || IsProtectedSemTableName(tablePart))
        throw EZeDbException(Format(SemDataSystemTableFormat, {table}));
}

void TSemDataServer::CheckAccess(const std::string& table, bool writes) {
    // Without a hook every table passes. An empty table name stands for requests that are not
    // about one table, such as the list of names or free SQL.
    if (access_.CheckTable) access_.CheckTable(table, writes);
}

// Tells everyone of a change, in a fixed order: the list kept for Rollback, the record of writers,
// the listener and last the cache. Call it after the database has been changed.
void TSemDataServer::NotifyChange(int32_t code, const std::string& semTableID,
                                  const TDbTableChangeArray& changes, uint32_t sender,
                                  const std::string& table) {
    if (inTransaction_) {
        // A table is listed once, whatever the case of its name, so Rollback announces it once
        // however often it was written.
        const auto known = std::find_if(written_.begin(), written_.end(),
                                        [&](const auto& item) { return AnsiSameText(item.first, table); });
        // A drop or any other change beyond rows is noted as a change of definition. That note
        // wins: rows followed by a redefinition gives definition, and later row changes do not
        // weaken it.
        const int32_t announce = code == SemTableChangeRows ? SemTableChangeRows : SemTableChangeDefinition;
        if (known == written_.end())
            written_.emplace_back(table, announce);
        else if (announce == SemTableChangeDefinition)
            known->second = announce;
    }
    // Rows changed wholesale, or a table renamed or redefined: its writers are unknown.
    if (code != SemTableChangeRows || changes.empty()) {
        writers_->Committed.TableChanged(table);
        // The pending record may be absent, while the committed one is updated in either case.
        if (writers_->Pending) writers_->Pending->TableChanged(table);
    }
    if (onTableChanged_) onTableChanged_(code, semTableID, changes, sender, table);
    try {
        // The cache gets the single changes and can follow them row by row; a failure here is
        // logged and does not reach the caller.
        cache_->TableChanged(code, table, changes);
    } catch (const std::exception& e) {
        // The copy that could not follow is gone and loads afresh; the
        // database holds the change, so the request has not failed.
        LogException(e, "TSemDataServer.NotifyChange");
    }
}

// ---- requests

void TSemDataServer::CheckWrite(TSemTableWriteKind kind, const std::string& table, const std::string& layerID,
                                const std::string& semTableID) {
    if (access_.CheckWrite) access_.CheckWrite({kind, table, layerID, semTableID});
}

// The callers run this over the whole list before applying any of it, so a refusal for the last
// change leaves the first ones unwritten as well. What is not an update is checked as added rows.
void TSemDataServer::CheckRowChanges(const TDbTableChangeArray& changes) {
    for (const TDbTableChange& change : changes) {
        CheckChangeable(change.TableName);
        CheckAccess(change.TableName, true);
        CheckWrite(change.Kind == DbTableChangeUpdate ? TSemTableWriteKind::RowValues
                                                      : TSemTableWriteKind::RowsAdded,
                   change.TableName);
    }
}

// Refuses the password column to callers who are not administrators. A null field list means the
// whole table and counts as including that column; an empty list names no field and passes.
void TSemDataServer::CheckSecretFields(const std::string& table, const TStringDynArray* fields) {
    if (CallerIsAdministrator()) return;
    std::string schema;
    std::string tablePart;
    GetDb()->SplitTableName(table, schema, tablePart);
    // Compared both as the database splits the name and as it was sent; other tables need no look
    // at their fields.
    if (!AnsiSameText(tablePart, kSemUsersTable) && !AnsiSameText(table, kSemUsersTable)) return;
    const bool secret = !fields || std::any_of(fields->begin(), fields->end(), [](const std::string& field) {
        return AnsiSameText(Trim(field), kSemPasswordColumn);
    });
    if (secret) throw EZeDbException(SemDataSecretDeniedText);
}

namespace {

// Called while a request's failure is handled: raises it in the words of the
// authorizer's rule that caused it, or again as it is when no rule did.
[[noreturn]] void RaiseSemDenial(const TSqliteAuthorizerScope& authorizer, const TSemDataAccess& access) {
    // Spent resources are reported first, then a denied name or action, and last an overlong
    // value, so when several apply the earliest in this order gives the message.
    if (authorizer.BudgetSpent())
        throw EZeDbException(Format(SemDataBudgetSpentFormat, {int32_t(access.StatementBudget.count())}));
    if (authorizer.HeapSpent()) throw EZeDbException(Format(SemDataHeapSpentFormat, {access.StatementHeapLimit}));
    if (authorizer.GrowthSpent())
        throw EZeDbException(Format(SemDataGrowthDeniedFormat, {std::to_string(access.GrowthLimit)}));
    const std::string& name = authorizer.LastDeniedName();
    switch (authorizer.LastDenial()) {
    case TSqliteDenial::SystemChange:
        throw EZeDbException(SemDataSystemChangeDeniedText);
    case TSqliteDenial::SecretRead:
        throw EZeDbException(SemDataSecretDeniedText);
    case TSqliteDenial::TempObject:
        throw EZeDbException(SemDataTempObjectDeniedText);
    case TSqliteDenial::Pragma:
        throw EZeDbException(Format(SemDataPragmaDeniedFormat, {name}));
    case TSqliteDenial::TableRename:
        throw EZeDbException(SemDataRenameDeniedText);
    case TSqliteDenial::NoRights:
        throw EZeDbException(authorizer.LastRefusal());
    case TSqliteDenial::Statement:
        throw EZeDbException(Format(SemDataStatementDeniedFormat, {name}));
    case TSqliteDenial::Function:
        throw EZeDbException(Format(SemDataFunctionDeniedFormat, {name}));
    case TSqliteDenial::Module:
        throw EZeDbException(Format(SemDataModuleDeniedFormat, {name}));
    case TSqliteDenial::TriggerWrite:
        throw EZeDbException(Format(SemDataTriggerWriteDeniedFormat, {name}));
    case TSqliteDenial::WriteInTransaction:
        throw EZeDbException(SemDataWriteInTransactionDeniedText);
    default:
        break;
    }
    // Reached only when no rule above has thrown.
    if (authorizer.ValueTooLong())
        throw EZeDbException(Format(SemDataValueTooLongFormat, {authorizer.ValueLimit()}));
    // Passes on the exception being handled with its type intact. This needs an active exception,
    // so the function may only be called from within a catch block.
    throw;
}

} // namespace

// Runs one request: reads its code, builds the rules for its SQL, installs the authorizer and
// leaves the rest to Answer. Failures inside Answer come out as the rule that caused them, where
// there is one.
void TSemDataServer::DispatchRequest(std::span<const uint8_t> request,
                                     const ComPtr<IResponseWriter>& answer) {
    TStrUnmarshal u = TStrUnmarshal::ForRequest(request);
    const uint8_t code = u.ReadByte();
    // Valid codes run up to sdrGetTableData, with sdrApplyCheckedTableChanges admitted separately.
    // The test must precede the cast to the enum below.
    if (code > sdrGetTableData && code != sdrApplyCheckedTableChanges)
        throw Exception(Format(SemDataUnknownRequestFormat, {int32_t(code)}));
    const ComPtr<IZeDb> db = GetDb();
    TSqliteStatementRules rules;
    rules.IsProtectedTable = IsProtectedSemTableName;
    rules.SecretTable = kSemUsersTable;
    rules.SecretColumn = kSemPasswordColumn;
    // Lets an administrator's statement read the secret column, matching the exemption in
    // CheckSecretFields.
    rules.SecretReadableAtTop = CallerIsAdministrator();
    rules.ReadOnly = access_.ReadOnly;
    rules.ValueLimit = access_.AnswerLimit;
    // Free SQL: the other requests check the names they change themselves.
    if (code == sdrExecSql) {
        rules.AllowTableRenames = false;
        rules.TableRefusal = access_.TableRefusal;
        rules.ClientText = true;
    }
    // What a reading request reads, also through a subquery of a condition;
    // the writing requests read what they change for the writes' sake.
    if (std::find(std::begin(kSemReadingRequests), std::end(kSemReadingRequests), code) !=
        std::end(kSemReadingRequests))
        rules.ReadRefusal = access_.ReadRefusal;
    TSqliteAuthorizerScope authorizer(*db, std::move(rules));
    // The methods below reach the authorizer through this member, which points at a local object.
    // The previous value is put back on success and on failure, so the pointer does not outlive
    // the object and a request inside another one works.
    TSqliteAuthorizerScope* const outer = std::exchange(authorizer_, &authorizer);
    // The size is counted per request; without the reset, earlier answers would use up this one's
    // limit.
    answerBytes_ = 0;
    // What the request added to the database is its user's, whatever its end.
    const auto charge = [&] {
        if (authorizer.GrownBytes() > 0 && access_.Grown) access_.Grown(authorizer.GrownBytes());
    };
    try {
        Answer(TSemDataRequest(code), u, answer);
    } catch (const std::exception&) {
        // Restored before the charge and before the new exception leaves; the local authorizer
        // itself is still alive and can be asked for the reason.
        authorizer_ = outer;
        charge();
        RaiseSemDenial(authorizer, access_);
    }
    authorizer_ = outer;
    charge();
}

// Adds a row to the running size of the answer and refuses it past the limit. The sum runs across
// all tables of a request, so several selections share one limit; a total exactly at the limit
// passes.
void TSemDataServer::CountAnswer(const TVariantDynArray& row) {
    if (access_.AnswerLimit <= 0) return;
    answerBytes_ += kSemAnswerRowBytes;
    for (const Variant& value : row)
        answerBytes_ += MarshalledVariantBound(value);
    if (answerBytes_ > size_t(access_.AnswerLimit))
        throw EZeDbException(Format(SemDataAnswerTooLargeFormat, {access_.AnswerLimit}));
}

// Looks ahead without counting: asks whether a value of this size would still fit before it is
// copied. With a limit of 1000 and 900 used, a value of 100 bytes is refused, as 900 + 8 + 100 is
// 1008. CountAnswer does the adding once the row exists.
void TSemDataServer::ReserveAnswer(size_t bytes) const {
    if (access_.AnswerLimit > 0 && answerBytes_ + kSemAnswerRowBytes + bytes > size_t(access_.AnswerLimit))
        throw EZeDbException(Format(SemDataAnswerTooLargeFormat, {access_.AnswerLimit}));
}

// Asks the read rule about the table before any row is fetched, which also covers rows served from
// the cache, where no SQL runs for the authorizer to see.
void TSemDataServer::CheckRead(const std::string& table) {
    if (!access_.ReadRefusal) return;
    // The table part is what the statements read (TSql::AppendTable).
    std::string schema;
    std::string tablePart;
    GetDb()->SplitTableName(table, schema, tablePart);
    // A non-empty text is a refusal and becomes the message of the exception.
    for (const std::string& name : {tablePart, UnquotedTableName(table)})
        if (std::string refusal = access_.ReadRefusal(name); !refusal.empty()) throw EZeDbException(refusal);
}

// Raises a spent budget that no exception has reported so far. The readers call it after their
// last row, before the rows are used as a result. Outside a request there is no authorizer and
// nothing to check.
void TSemDataServer::CheckBudget() const {
    if (!authorizer_) return;
    if (authorizer_->BudgetSpent())
        throw EZeDbException(Format(SemDataBudgetSpentFormat, {int32_t(access_.StatementBudget.count())}));
    if (authorizer_->HeapSpent())
        throw EZeDbException(Format(SemDataHeapSpentFormat, {access_.StatementHeapLimit}));
}

void TSemDataServer::SendAnswer(const TStrMarshal& m, const ComPtr<IResponseWriter>& answer) {
    // The earlier counting works with upper bounds for values; here the finished bytes are
    // measured exactly, including the parts CountAnswer does not see, such as table definitions.
    const std::vector<uint8_t>& bytes = m.GetBytes();
    if (access_.AnswerLimit > 0 && bytes.size() > size_t(access_.AnswerLimit))
        throw EZeDbException(Format(SemDataAnswerTooLargeFormat, {access_.AnswerLimit}));
    answer->Write({bytes.data(), bytes.size()});
}

// Each case reads its arguments in wire order, checks rights, does the work and marshals the
// result into m. As m is sent only at the end, a request that fails before that has written
// nothing of it to the answer.
void TSemDataServer::Answer(TSemDataRequest code, TStrUnmarshal& u, const ComPtr<IResponseWriter>& answer) {
    TStrMarshal m(MarshalAnsiStrings);
    switch (code) {
    case sdrGetDataTypeInfo:
        CheckAccess({}, false);
        WriteLimits(m, GetDb()->GetDataTypeInfo());
        break;
    case sdrTableExists: {
        const std::string table = u.ReadString();
        CheckAccess(table, false);
        // A name stored in quotes names the table inside them.
        m.WriteByte(GetDb()->TableExists(UnquotedTableName(table)) ? 1 : 0);
        break;
    }
    case sdrGetTableNames: {
        CheckAccess({}, false);
        TStringDynArray names;
        const ComPtr<IZeDbCursor> cursor = GetDb()->GetMetadata(zmkRelations);
        // A missing cursor is treated like an empty one and gives an empty list.
        for (; cursor && !cursor->Eof(); cursor->Next())
            names.push_back(cursor->GetAsString(Variant(0), {}));
        m.WriteStringArray(names);
        break;
    }
    case sdrGetTableDef: {
        const std::string table = u.ReadString();
        CheckAccess(table, false);
        WriteSemTableDef(m, GetTableDef(table));
        break;
    }
    case sdrSelectByKeys: {
        const TDbTableSelectArray selects = ReadDbTableSelects(u);
        // All selections are checked before the first one runs, so one forbidden table refuses the
        // whole request.
        for (const TDbTableSelect& select : selects) {
            CheckAccess(select.TableName, false);
            CheckRead(select.TableName);
            // The keys too: the rows found by a value tell that value.
            TStringDynArray used = select.FieldNames;
            used.insert(used.end(), select.KeyFieldNames.begin(), select.KeyFieldNames.end());
            CheckSecretFields(select.TableName, &used);
        }
        std::vector<TVariantTable> tables;
        tables.reserve(selects.size());
        for (const TDbTableSelect& select : selects)
            tables.push_back(SelectByKeys(select));
        WriteVariantTables(m, tables);
        break;
    }
    case sdrSelectTableRows: {
        const std::string table = u.ReadString();
        const TStringDynArray fields = u.ReadStringArray();
        const std::string condition = u.ReadString();
        const TVariantDynArray params = ReadVariantDynArray(u);
        const int32_t mode = u.ReadInteger();
        CheckAccess(table, false);
        CheckRead(table);
        CheckSecretFields(table, &fields);
        CheckClientText(access_, condition);
        // The condition is the client's own SQL.
        const TSemBudgetScope budget(authorizer_, *GetDb(),
                                     condition.empty() ? SemReadBudget(access_) : SemClientBudget(access_));
        const TVariantTable rows = SelectTableRows(table, fields, condition, params, mode);
        CheckBudget();
        WriteVariantTable(m, rows);
        break;
    }
    case sdrSelectDistinct: {
        const std::string table = u.ReadString();
        const std::string field = u.ReadString();
        const int32_t mode = u.ReadInteger();
        CheckAccess(table, false);
        CheckRead(table);
        const TStringDynArray fields{field};
        CheckSecretFields(table, &fields);
        const TSemBudgetScope budget(authorizer_, *GetDb(), SemReadBudget(access_));
        const TVariantDynArray values = SelectDistinct(table, field, mode);
        CheckBudget();
        WriteVariantDynArray(m, values);
        break;
    }
    case sdrRenameTable: {
        const std::string oldName = u.ReadString();
        const std::string newName = u.ReadString();
        const uint32_t sender = ReadSemSender(u);
        // Both names are checked: a system table may neither be renamed nor have its name taken by
        // another table.
        CheckChangeable(oldName);
        CheckChangeable(newName);
        CheckAccess(oldName, true);
        CheckAccess(newName, true);
        CheckWrite(TSemTableWriteKind::Structure, oldName);
        RenameTable(oldName, newName);
        // Announced under the old name, because that is the name under which copies and writers
        // are known so far.
        NotifyChange(SemTableChangeDefinition, {}, {}, sender, oldName);
        break;
    }
    case sdrClearTable:
    case sdrDropTable: {
        const std::string table = u.ReadString();
        const uint32_t sender = ReadSemSender(u);
        CheckChangeable(table);
        CheckAccess(table, true);
        // The name is joined into the SQL text below, since a table name cannot be a bound
        // parameter; it therefore has to be checked before the text is built.
        CheckSqlName(table);
        const bool drop = code == sdrDropTable;
        CheckWrite(drop ? TSemTableWriteKind::Drop : TSemTableWriteKind::Clear, table);
        GetDb()->ExecSQL((drop ? "DROP TABLE [" : "DELETE FROM [") + table + "]", true);
        // Clearing keeps the fields and indexes, so only a drop makes the definition stale.
        if (drop) ResetTableDef(table);
        NotifyChange(drop ? SemTableChangeDropped : SemTableChangeRows, {}, {}, sender, table);
        break;
    }
    case sdrUpdateTableDef: {
        const TSemTableDefUpdate update = ReadSemTableDefUpdate(u);
        const uint32_t sender = ReadSemSender(u);
        for (const std::string* name : {&update.OldName, &update.NewName}) {
            // An empty name means that side of the update is absent, as when a table is created or
            // keeps its name.
            if (name->empty()) continue;
            CheckChangeable(*name);
            CheckAccess(*name, true);
        }
        // Decides by what exists: an old name found in the database is a change of structure. An
        // old name that is empty or not found makes the update a creation, checked under the new
        // name together with its layer.
        if (!update.OldName.empty() && GetDb()->TableExists(update.OldName))
            CheckWrite(TSemTableWriteKind::Structure, update.OldName);
        else
            CheckWrite(TSemTableWriteKind::Create, update.NewName, update.LayerID, update.SemTableID);
        UpdateTableDef(update, sender);
        break;
    }
    case sdrApplyTableChanges: {
        const TDbTableChangeArray changes = ReadDbTableChanges(u);
        const uint32_t sender = ReadSemSender(u);
        CheckRowChanges(changes);
        ApplyTableChanges(changes, sender);
        break;
    }
    case sdrApplyCheckedTableChanges: {
        TDbTableChangeArray changes = ReadDbTableChanges(u);
        std::vector<TVariantTable> seen = ReadVariantTables(u);
        const uint32_t sender = ReadSemSender(u);
        // Values and changes are paired by position, so the counts must agree before seen[i] is
        // used.
        if (seen.size() != changes.size()) throw EZeDbException(SemSeenValuesInvalidText);
        for (size_t i = 0; i < changes.size(); ++i)
            changes[i].SeenValues = std::move(seen[i]);
        CheckRowChanges(changes);
        // A refusal answers the stored values: compared only where the writer may read them.
        for (const TDbTableChange& change : changes) {
            // A change without seen values has nothing to compare, so no right to read is asked
            // for.
            if (change.SeenValues.empty()) continue;
            CheckRead(change.TableName);
            const TStringDynArray compared = change.GetValueFieldNames();
            CheckSecretFields(change.TableName, &compared);
        }
        WriteSemWriteConflicts(m, ApplyCheckedTableChanges(changes, sender));
        break;
    }
    case sdrExecSql: {
        const TExecSql sql = ReadExecSql(u);
        // No table is known yet. Which tables the text may touch is decided while it runs, by the
        // refusals DispatchRequest puts into the rules.
        CheckAccess({}, false);
        CheckClientText(access_, sql.SQL);
        WriteExecSqlResult(m, ExecSql(sql));
        break;
    }
    case sdrGetTableData: {
        const std::string table = u.ReadString();
        CheckAccess(table, false);
        CheckRead(table);
        // The whole table is sent, so no field list is given; for the users table this refuses
        // anyone who is not an administrator.
        CheckSecretFields(table, nullptr);
        const ComPtr<IMemTable> data = cache_->GetTable(table);
        // The size has to be tested beforehand, because the data goes straight to the writer and
        // could not be taken back midway.
        if (access_.AnswerLimit > 0 &&
            data->GetObject()->StreamSize(AnsiStringEncoding(), access_.AnswerLimit) > access_.AnswerLimit)
            throw EZeDbException(Format(SemDataAnswerTooLargeFormat, {access_.AnswerLimit}));
        data->SaveToResponse(AnsiStringEncoding(), answer);
        // The answer is already written; going on to SendAnswer would write m as well.
        return;
    }
    }
    SendAnswer(m, answer);
}

// ---- reading

TSemTableDef TSemDataServer::GetTableDef(const std::string& table) {
    const ComPtr<IZeDbTableDef> def = GetDb()->GetTableDef(table);
    TSemTableDef result;
    // Taken from the database's definition and not from the argument, so the result may spell the
    // name differently from the request.
    result.Name = def->GetTableName();
    for (int32_t i = 0; i < def->GetFieldCount(); ++i) {
        const TZeDbFieldDef field = def->GetField(i);
        result.Fields.push_back(
            {field.Name, TSemFieldType::FindByZeDbType(field.DataType), field.Size, 0, field.Required});
    }
    for (int32_t i = 0; i < def->GetIndexCount(); ++i) {
        const TZeDbIndexDef index = def->GetIndex(i);
        result.Indexes.push_back({index.Name, index.Fields, index.Primary, index.Unique});
    }
    return result;
}

// Loads a whole table for the cache, which calls this through the function given to it in the
// constructor. That can happen inside a request or outside one; the size limit and the request's
// budget apply only inside.
ComPtr<IMemTable> TSemDataServer::LoadTableData(const std::string& table) {
    const TSemTableDef def = GetTableDef(table);
    const ComPtr<IMemTable> data = CreateMemTable();
    data->SetName(table);
    for (const TSemFieldDef& field : def.Fields)
        data->AddField(field.Name, field.FieldType);
    TSql sql(GetDb());
    sql.Add("SELECT ").AppendAliasFields(def.GetFieldNames()).Add(" FROM ").AppendTable(table).Add(" T");
    // Loaded for a request: under its budget, and no larger than one answer.
    TSqliteAuthorizerScope* const budgeted = authorizer_ && !authorizer_->BudgetRunning() ? authorizer_ : nullptr;
    // If the request already runs a budget, the loading counts against that one and no second is
    // started on the authorizer.
    const TSemBudgetScope budget(budgeted, *GetDb(), authorizer_ ? SemReadBudget(access_) : TSqliteBudget{});
    const bool bounded = authorizer_ && access_.AnswerLimit > 0;
    size_t bytes = 0;
    sql.Open(false);
    // The memory field of each cursor column (-1: none); the texts among them,
    // whose bytes are counted before they are copied, and what a row of the
    // others takes.
    TIntegerDynArray fields;
    TIntegerDynArray texts;
    size_t rowBytes = kSemAnswerRowBytes;
    for (int32_t column = 0; column < sql.FieldCount(); ++column) {
        // Columns are matched by name, not by position, so the order in which the cursor delivers
        // them does not matter.
        fields.push_back(data->IndexOfField(sql.Cursor()->GetFieldName(column)));
        if (fields.back() < 0) continue;
        if (DataTypeCategory(sql.Cursor()->GetFieldType(Variant(column))) == zdtString)
            texts.push_back(column);
        else
            rowBytes += kSemFixedValueBytes;
    }
    // Null when the cursor is not SQLite's; the sizes of texts are then asked from the statement
    // instead.
    auto* const sqlite = dynamic_cast<TSQLiteCursor*>(sql.Cursor());
    for (int32_t row = 0; !sql.Eof(); sql.Next(), ++row) {
        if (bounded) {
            // The fixed part of a row: with three columns that are not text it is 8 + 3 * 16 = 56
            // bytes, and the actual text sizes are added to it.
            bytes += rowBytes;
            for (const int32_t column : texts)
                bytes += sqlite ? size_t(sqlite->ValueBytes(column)) : sql.ValueBytes(column);
            // Tested before the row is created in memory, so the copy stays within the limit and
            // an oversized table is abandoned early.
            if (bytes > size_t(access_.AnswerLimit))
                throw EZeDbException(Format(SemDataTableTooLargeFormat, {table, access_.AnswerLimit}));
        }
        data->SetRowCount(row + 1);
        for (size_t column = 0; column < fields.size(); ++column) {
            if (fields[column] < 0) continue;
            const Variant value = sql.GetValue(int32_t(column));
            if (value.IsNull())
                data->SetNull(fields[column], row);
            else
                data->SetValue(fields[column], row, value);
        }
    }
    // Without this a table whose loading ran out of budget could enter the cache as if it were
    // complete.
    CheckBudget();
    return data;
}

TVariantTable TSemDataServer::SelectTableRows(const std::string& table, const TStringDynArray& fieldNames,
                                              const std::string& condition, const TVariantDynArray& params,
                                              int32_t mode) {
    // Only a plain read of the whole table in mode 0 can be served from the cache; a condition is
    // SQL and has to be evaluated by the database.
    if (condition.empty() && mode == 0) {
        const ComPtr<IMemTable> data = cache_->GetTable(table);
        return SemCachedRows(*data, data->GetFieldIndexes(fieldNames), AllSemCachedRows(*data),
                             [this](const TVariantDynArray& row) { CountAnswer(row); });
    }
    TSql sql(GetDb());
    sql.Add("SELECT ").AppendAliasFields(fieldNames).Add(" FROM ").AppendTable(table).Add(" T");
    if (!condition.empty()) sql.Add(" WHERE ").AppendConditionText(condition, params);
    sql.Open(mode != 0);
    // The second callback is asked with a size before a value is taken, the first gets the
    // finished row; together they keep the rows within the answer limit.
    return sql.ReadRows([this](const TVariantDynArray& row) { CountAnswer(row); },
                        [this](size_t bytes) { ReserveAnswer(bytes); });
}

// Asks the database even when the table is cached. NULL is left out, so a field holding only NULLs
// gives an empty list.
TVariantDynArray TSemDataServer::SelectDistinct(const std::string& table, const std::string& field,
                                                int32_t mode) {
    TSql sql(GetDb());
    sql.Add("SELECT DISTINCT ").AppendTableField(table, field).Add(" FROM ").AppendTable(table);
    sql.Add(" WHERE ").AppendTableField(table, field).Add(" IS NOT NULL");
    sql.Open(mode != 0);
    TVariantDynArray values;
    for (; !sql.Eof(); sql.Next()) {
        // The size is tested while the value is still in the cursor, so an oversized one is
        // refused before it is copied.
        ReserveAnswer(sql.ValueBytes(0));
        values.push_back(sql.GetValue(0));
        CountAnswer({values.back()});
    }
    return values;
}

TVariantTable TSemDataServer::SelectByKeys(const TDbTableSelect& select) {
    const std::string& table = select.TableName;
    const TStringDynArray& keys = select.KeyFieldNames;
    // Key fields without key values select nothing, whereas no key fields at all select the whole
    // table; this line keeps the two apart.
    if (!keys.empty() && select.KeyValues.empty()) return {};

    // From the cache unless real BLOB values are wanted from a BLOB field.
    const ComPtr<IMemTable> data = cache_->GetTable(table);
    // The cached table also supplies the field types for the BLOB test below, so it is fetched
    // even if the rows then come from SQL.
    const TIntegerDynArray fields = data->GetFieldIndexes(select.FieldNames);
    const bool wantsBlobs =
        select.Mode == DbTableSelectBlobs && std::any_of(fields.begin(), fields.end(), [&](int32_t field) {
            const TSemFieldType* type = data->GetFieldType(field);
            return type && type->IsBlob();
        });
    const auto counted = [this](const TVariantDynArray& row) { CountAnswer(row); };
    if (!wantsBlobs) {
        if (keys.empty()) return SemCachedRows(*data, fields, AllSemCachedRows(*data), counted);
        return SemCachedRows(*data, fields, data->FindRows(data->GetFieldIndexes(keys), select.KeyValues),
                             counted);
    }

    TVariantTable rows;
    const TSemBudgetScope budget(authorizer_, *GetDb(), SemReadBudget(access_));
    // A long key list is spread over several statements, whose rows are joined in order; all of
    // them share one budget.
    for (TSql& sql : KeySelectStatements(select)) {
        sql.Open(select.Mode != 0);
        AppendSemRows(rows, sql.ReadRows(counted, [this](size_t bytes) { ReserveAnswer(bytes); }));
    }
    CheckBudget();
    return rows;
}

// Builds the statements for a key selection, split so that their text stays below the batch limit.
// Without key fields the result is one statement for the whole table.
std::vector<TSql> TSemDataServer::KeySelectStatements(const TDbTableSelect& select) {
    const std::string& table = select.TableName;
    const TStringDynArray& keys = select.KeyFieldNames;
    TSql head(GetDb());
    head.Add("SELECT ").AppendTableFields(table, select.FieldNames).Add(" FROM ").AppendTable(table);
    if (keys.empty()) return {head};
    head.Add(" WHERE ");
    std::vector<TSql> statements;
    // Shared by all batches: a key that no longer fits is not passed over but opens the next
    // statement.
    size_t next = 0;
    if (keys.size() == 1) {
        TSql key(GetDb());
        key.AppendTableField(table, keys[0]);
        // What closing a batch may add: ")", " OR " and the IS NULL test.
        const size_t closing = 5 + key.Text.size() + 8;
        while (next < select.KeyValues.size()) {
            TSql sql(head);
            bool hasValue = false;
            bool hasNull = false;
            for (; next < select.KeyValues.size(); ++next) {
                const TVariantDynArray& keyRow = select.KeyValues[next];
                // A key row without values counts as NULL.
                const Variant value = keyRow.empty() ? Variant::Null() : keyRow[0].Deref();
                // NULL never matches inside IN, so it is only remembered here and tested
                // separately. The keys 1, NULL and 2 give an IN list of 1 and 2, joined by OR with
                // an IS NULL test.
                if (value.IsNull()) {
                    hasNull = true;
                    continue;
                }
                TSql item(GetDb());
                item.Add(hasValue ? "," : key.Text + " IN(").AppendValue(value);
                // With 2900 characters so far and a key name of 10, closing is 23: an item of 60
                // still fits at 2983, one of 80 would make 3003 and has to wait. The first value
                // is taken at any length, or the outer loop would not advance.
                if (hasValue && sql.Text.size() + item.Text.size() + closing >= kSemKeyBatchLimit) break;
                sql.Append(item);
                hasValue = true;
            }
            if (hasValue) sql.Add(")");
            if (hasValue && hasNull) sql.Add(" OR ");
            if (hasNull) sql.Add(key.Text).Add(" IS NULL");
            statements.push_back(std::move(sql));
        }
        return statements;
    }
    while (next < select.KeyValues.size()) {
        TSql sql(head);
        for (bool first = true; next < select.KeyValues.size(); ++next, first = false) {
            const TVariantDynArray& keyRow = select.KeyValues[next];
            TSql item(GetDb());
            if (!first) item.Add(" OR ");
            for (size_t i = 0; i < keys.size(); ++i) {
                if (i > 0) item.Add(" AND ");
                // A key row shorter than the list of key fields is filled up with NULL. The
                // comparisons need no brackets, as AND binds more tightly than OR.
                item.AppendCondition(table, keys[i], i < keyRow.size() ? keyRow[i] : Variant::Null());
            }
            // As above, the first key row goes in whatever its length, so that each statement
            // takes at least one and the loop ends.
            if (!first && sql.Text.size() + item.Text.size() >= kSemKeyBatchLimit) break;
            sql.Append(item);
        }
        statements.push_back(std::move(sql));
    }
    return statements;
}

// Runs the client's own statement and returns its rows; a statement that yields no cursor gives an
// empty result.
TExecSqlResult TSemDataServer::ExecSql(const TExecSql& request) {
    TSql sql(GetDb());
    sql.Text = request.SQL;
    sql.ParamValues = request.ParamValues;
    // A parameter without a type still gets an entry, so that types and values stay paired by
    // position.
    for (const TSemFieldType* type : request.ParamTypes)
        sql.ParamTypes.push_back(type ? type->ZeDbType : zdtNone);
    TSqliteBudget bounds = SemClientBudget(access_);
    // Asked anew for each statement, so the room reflects what is left at this moment. Other
    // requests set no growth limit in their budgets.
    if (access_.GrowthRoom) bounds.GrowthLimit = access_.GrowthRoom();
    // Declared before the statement is opened and kept to the end of the method, so that reading
    // the rows counts as well.
    const TSemBudgetScope budget(authorizer_, sql.Db(), bounds);
    sql.Open(true);
    TExecSqlResult result;
    // (A statement that wrote and ended has done its work: it stands.)
    if (!sql.Cursor()) return result;
    for (int32_t column = 0; column < sql.FieldCount(); ++column) {
        result.FieldNames.push_back(sql.Cursor()->GetFieldName(column));
        result.FieldTypes.push_back(
            TSemFieldType::FindByZeDbType(sql.Cursor()->GetFieldType(Variant(column))));
    }
    result.Rows = sql.ReadRows([this](const TVariantDynArray& row) { CountAnswer(row); },
                               [this](size_t bytes) { ReserveAnswer(bytes); });
    // For a statement that changes the database a spent budget is not raised here, since the error
    // would report as failed a change that was made.
    if (!sql.ChangesDatabase()) CheckBudget();
    return result;
}

} // namespace korvo

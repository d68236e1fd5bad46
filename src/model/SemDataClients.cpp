// The attribute-data client: the access mode, the request frame of each mode,
// the fourteen requests and the senders' tokens.
#include "model/SemDataClients.h"

#include <atomic>
#include <random>
#include <utility>

#include "base/AutoUtils.h"
#include "base/UserNumbers.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

namespace {

// In server mode the request goes out through DbXmlRequest, so its bytes are enclosed in an XML
// comment behind an empty element. A local server gets the same bytes without this frame.
constexpr std::string_view kSemRequestHead = "<SemDataServerBinaryRequest/><!--";
constexpr std::string_view kSemRequestTail = "-->";

// Drawn once per process, on first use, so the tokens of two running programs are unlikely to
// start from the same number.
uint32_t SemSenderBase() {
    static const uint32_t base = [] {
        std::random_device source;
        return static_cast<uint32_t>(source());
    }();
    return base;
}

} // namespace

// Yields an empty string for an empty or Null value, for an array, and for anything that cannot be
// converted; callers that must tell "no value" from "empty text" have to test the variant first,
// as SemRefusalValueText does.
std::string SemValueText(const Variant& value) {
    if (value.IsEmptyOrNull() || value.IsArray()) return {};
    // Deref looks through a variant that refers to another, so the test below sees the type of the
    // value itself. Fractional types take the user's number format; the rest use the general
    // conversion.
    const TVarType type = value.Deref().Type();
    if (type == varSingle || type == varDouble || type == varCurrency) return VarToUserText(value);
    std::string text;
    return VarTryToStr(value, text) ? text : std::string();
}

// The atomic counter gives concurrent callers different numbers, and the unsigned sum may wrap
// without harm. Zero is skipped: with a base of 4294967295 the first step gives 0, so the loop
// goes on and returns 1. Tokens may be negative.
TSemSender NewSemSender() {
    static std::atomic<uint32_t> number{0};
    for (;;) {
        const auto value = static_cast<int32_t>(SemSenderBase() + ++number);
        if (value != 0) return value;
    }
}

// One request under construction in the mode decided for it.
struct TSemDataClient::TRequest {
    // Stored when the request is begun, so that Send closes the same kind of frame that
    // BeginRequest opened.
    uint8_t Mode;
    TStrMarshal Bytes{MarshalAnsiStrings};
};

// ---- life

TSemDataClient::TSemDataClient(ISemDataDatabase& database)
    : database_(database), dbClient_(database.GetSemDataDbClient()),
      tableDataCache_(
          new TTableDataCache(&database.GetSemDataCacheCoordinator(),
                              [this](const std::string& table) { return LoadCacheTable(table); })),
      dbNotifyClient_([this](TDbClient&, int32_t code) { OnDbNotify(code); }),
      tableNotifyClient_([this](bool remote, int32_t kind, const TDbTableChangeArray& changes, int32_t,
                                const std::string& table,
                                const std::string&) { OnTableNotify(remote, kind, changes, table); }) {
    // Registration comes after all members are built, because the callbacks work on them. They
    // capture this, so the client must stay at one address while registered.
    dbClient_.DbNotifyList.AddClient(&dbNotifyClient_);
    dbClient_.DbTableNotifyList.AddClient(&tableNotifyClient_);
}

TSemDataClient::~TSemDataClient() {
    // No notification reaches the caches once they go.
    tableNotifyClient_.DetachAll();
    dbNotifyClient_.DetachAll();
    tableDefCache_.clear();
    // The loader given to this cache calls LoadCacheTable on the client, so the cache is let go
    // while the client's other members still exist.
    tableDataCache_ = nullptr;
    DropLocalServer();
}

// Uses the same upper-case key as GetTableDef and sends no request, so false means only that the
// definition has not been fetched or was cleared since.
bool TSemDataClient::HasCachedTableDef(std::string_view tableName) const {
    return tableDefCache_.contains(AnsiUpperCase(tableName));
}

// ---- access mode

uint8_t TSemDataClient::GetAccessMode() {
    // The decision is made once and kept, so changing ForceLocalServer afterwards has no effect
    // until the mode is undecided again.
    if (accessMode_ != SemAccessUndecided) return accessMode_;
    // Raised before anything is stored, so a later call, once the data is active, can still
    // decide.
    if (!database_.IsSemDataActive()) throw Exception(SemDataClosedText);
    if (dbClient_.CanServeSemData() && !ForceLocalServer) {
        accessMode_ = SemAccessServer;
        return accessMode_;
    }
    // The mode is set only after the server has started. If fetching the connection text throws,
    // the mode stays undecided and the next request tries again.
    StartLocalServer();
    accessMode_ = SemAccessLocal;
    return accessMode_;
}

void TSemDataClient::StartLocalServer() {
    // The local server reaches the main database through these three callbacks: to publish
    // changes, to get new identifiers and to list a layer's objects. They capture this, so the
    // server must not outlive the client; the destructor drops it.
    const ComPtr<TSemDataServer> server(new TSemDataServer(
        &database_.GetSemDataCacheCoordinator(),
        [this](int32_t code, const std::string& semTableID, const TDbTableChangeArray& changes,
               uint32_t sender, const std::string& table) {
            dbClient_.PublishDbTableChange(code, semTableID, changes, static_cast<int32_t>(sender), table);
        },
        [this] { return dbClient_.GenerateID(); },
        [this](const std::string& layerID) { return dbClient_.MapObjects.GetLayerObjectIDs(layerID); }));
    // The description may hold a password: it stays in the server's memory.
    server->SetConnectionText(GetSemDbConnectionText());
    // Stored only once the connection text is set, so a failure above leaves no half-prepared
    // server behind.
    localServer_ = server;
}

std::string TSemDataClient::GetSemDbConnectionText() {
    // Checked first, because the lines below use the client's connection directly.
    dbClient_.CheckOpen("доступа к семантическим данным");
    TServerXMLRequest request;
    request.Init(dbClient_.Client->CreateKorvoServer().Get());
    const ComPtr<TXmlDDocument> answer = request.GetExtraDbInformation(dbClient_.GetDbID());
    // The callback refers to the local request, so it may be used only during this call.
    return GetSemDbConnectionXml(answer->GetDocumentElement(),
                                 [&](const std::string& name) { return request.GetODBCDSNParams(name); });
}

// Leaves accessMode_ alone: code that drops the server of a living client must also reset the
// mode, or the next request fails the assertion in SendRequest.
void TSemDataClient::DropLocalServer() noexcept {
    localServer_ = nullptr;
}

// ---- the frame

TSemDataClient::TRequest TSemDataClient::BeginRequest(TSemDataRequest code) {
    // Deciding the mode may throw or start the local server, and it happens before any byte is
    // written. The request is then the code byte and its arguments, with the head in front in
    // server mode only.
    TRequest request{GetAccessMode()};
    if (request.Mode == SemAccessServer)
        request.Bytes.WriteBuffer(kSemRequestHead.data(), kSemRequestHead.size());
    request.Bytes.WriteByte(code);
    return request;
}

ComPtr<IResponseReader> TSemDataClient::Send(TRequest& request) {
    // The tail is added to the request itself, so each request can be sent only once.
    if (request.Mode == SemAccessServer)
        request.Bytes.WriteBuffer(kSemRequestTail.data(), kSemRequestTail.size());
    return SendRequest(request.Mode, request.Bytes.GetBytes());
}

ComPtr<IResponseReader> TSemDataClient::SendRequest(uint8_t mode, std::span<const uint8_t> request) {
    if (mode == SemAccessServer) {
        dbClient_.CheckOpen("доступа к семантическим данным");
        return dbClient_.Db->DbXmlRequest(request);
    }
    // The server of a decided mode 1 is gone only after a reconnect, which
    // also resets the mode.
    KORVO_ASSERT(localServer_);
    // One object plays both parts: the server writes the answer into it, and the caller reads from
    // the same object.
    const ComPtr<TLocalResponse> answer(new TLocalResponse);
    localServer_->DispatchRequest(request, ComPtr<IResponseWriter>(answer.Get()));
    return ComPtr<IResponseReader>(answer.Get());
}

// Reads the answer with a single ReadResponse and moves the bytes into the unmarshaller, so the
// result does not depend on the reader. Strings are decoded in the same ANSI mode in which
// TRequest encodes them.
TStrUnmarshal TSemDataClient::Call(TRequest& request) {
    const ComPtr<IResponseReader> answer = Send(request);
    std::vector<uint8_t> chunk;
    answer->ReadResponse(chunk);
    return TStrUnmarshal(std::move(chunk), MarshalAnsiStrings);
}

void TSemDataClient::CallWithoutAnswer(TRequest& request) {
    const ComPtr<IResponseReader> answer = Send(request);
    std::vector<uint8_t> chunk;
    // The content is dropped, so the caller learns of a failure only through an exception.
    answer->ReadResponse(chunk);
}

// ---- the requests

TZeDbLimits TSemDataClient::GetDbInfo() {
    TRequest request = BeginRequest(sdrGetDataTypeInfo);
    TStrUnmarshal answer = Call(request);
    return ReadLimits(answer);
}

bool TSemDataClient::TableExists(const std::string& tableName) {
    TRequest request = BeginRequest(sdrTableExists);
    request.Bytes.WriteString(tableName);
    return Call(request).ReadByte() != 0;
}

TStringDynArray TSemDataClient::GetTableNames(bool all) {
    TRequest request = BeginRequest(sdrGetTableNames);
    TStringDynArray names = Call(request).ReadStringArray();
    // The request has no argument for this; system tables are filtered out here, after the full
    // list has arrived.
    if (!all) std::erase_if(names, [](const std::string& name) { return IsSystemTableName(name); });
    return names;
}

TSemTableDef TSemDataClient::GetTableDef(const std::string& tableName) {
    // Upper-casing makes "Roads" and "ROADS" share one entry, while the request below sends the
    // name as the caller wrote it.
    std::string key = AnsiUpperCase(tableName);
    if (const auto found = tableDefCache_.find(key); found != tableDefCache_.end())
        return CopySemTableDef(found->second);
    TRequest request = BeginRequest(sdrGetTableDef);
    request.Bytes.WriteString(tableName);
    TStrUnmarshal answer = Call(request);
    TSemTableDef def = ReadSemTableDef(answer);
    // The cache keeps its own copy, as the hit above also returns one, so a caller may change its
    // definition without touching the cached one. If reading the answer throws, nothing is stored.
    tableDefCache_.emplace(std::move(key), CopySemTableDef(def));
    return def;
}

// Carries several selects in one request; SelectRowsByKeys is the case of a single one.
std::vector<TVariantTable> TSemDataClient::SelectTables(const TDbTableSelectArray& selects) {
    TRequest request = BeginRequest(sdrSelectByKeys);
    WriteDbTableSelects(request.Bytes, selects);
    TStrUnmarshal answer = Call(request);
    return ReadVariantTables(answer);
}

TVariantTable TSemDataClient::SelectRows(const std::string& tableName, const TStringDynArray& fieldNames,
                                         const std::string& condition, const TVariantDynArray& params,
                                         bool loadBlobs) {
    // The arguments travel without names, so the order and type of these writes must match what
    // the receiver reads. A change here needs the same change there.
    TRequest request = BeginRequest(sdrSelectTableRows);
    request.Bytes.WriteString(tableName);
    request.Bytes.WriteStringArray(fieldNames);
    request.Bytes.WriteString(condition);
    WriteVariantDynArray(request.Bytes, params);
    request.Bytes.WriteInteger(loadBlobs ? 1 : 0);
    TStrUnmarshal answer = Call(request);
    return ReadVariantTable(answer);
}

TVariantTable TSemDataClient::SelectAllRows(const std::string& tableName, const TStringDynArray& fieldNames,
                                            bool loadBlobs) {
    return SelectRows(tableName, fieldNames, {}, {}, loadBlobs);
}

TVariantTable TSemDataClient::SelectRowsByKeys(const std::string& tableName,
                                               const TStringDynArray& fieldNames, bool loadBlobs,
                                               const TVariantDynArray& keyValues,
                                               const TStringDynArray& keyFieldNames) {
    TDbTableSelect select;
    // A select without blobs is marked as cached, one with blobs is not; there is no third choice
    // for the caller.
    select.Init(tableName, fieldNames, loadBlobs ? DbTableSelectBlobs : DbTableSelectCached, keyFieldNames,
                keyValues);
    std::vector<TVariantTable> tables = SelectTables({select});
    // An answer without tables becomes an empty table, so the caller need not treat it apart.
    return tables.empty() ? TVariantTable{} : std::move(tables.front());
}

TVariantDynArray TSemDataClient::GetDistinctValues(const std::string& tableName, const std::string& fieldName,
                                                   bool loadBlobs) {
    TRequest request = BeginRequest(sdrSelectDistinct);
    request.Bytes.WriteString(tableName);
    request.Bytes.WriteString(fieldName);
    request.Bytes.WriteInteger(loadBlobs ? 1 : 0);
    TStrUnmarshal answer = Call(request);
    return ReadVariantDynArray(answer);
}

void TSemDataClient::RenameTable(const std::string& oldName, const std::string& newName, TSemSender sender) {
    TRequest request = BeginRequest(sdrRenameTable);
    request.Bytes.WriteString(oldName);
    request.Bytes.WriteString(newName);
    // The token follows the other arguments, here and in the other requests that take a sender. In
    // local mode the server hands a sender back through the publishing callback set in
    // StartLocalServer.
    request.Bytes.WriteInt64(sender);
    CallWithoutAnswer(request);
}

void TSemDataClient::ClearTable(const std::string& tableName, TSemSender sender) {
    TRequest request = BeginRequest(sdrClearTable);
    request.Bytes.WriteString(tableName);
    request.Bytes.WriteInt64(sender);
    CallWithoutAnswer(request);
}

void TSemDataClient::DropTable(const std::string& tableName, TSemSender sender) {
    TRequest request = BeginRequest(sdrDropTable);
    request.Bytes.WriteString(tableName);
    request.Bytes.WriteInt64(sender);
    CallWithoutAnswer(request);
}

void TSemDataClient::UpdateTableDef(const TSemTableDefUpdate& update, TSemSender sender) {
    // Drops the definitions of all tables, not just the updated one, and does so before sending,
    // so they are fetched anew even if the update fails.
    tableDefCache_.clear();
    // Runs before anything is sent, so an exception from the hook stops the update.
    if (BeforeTableDefUpdate) BeforeTableDefUpdate(update);
    TRequest request = BeginRequest(sdrUpdateTableDef);
    WriteSemTableDefUpdate(request.Bytes, update);
    request.Bytes.WriteInt64(sender);
    CallWithoutAnswer(request);
}

void TSemDataClient::ApplyDataChanges(const TDbTableChangeArray& changes, TSemSender sender) {
    // Changes without a check go out under the plain code, and no answer is interpreted. As soon
    // as a check is needed, the whole set takes the other path, which also sends the seen values
    // and reads back the conflicts.
    if (!DbTableChangesChecked(changes)) {
        TRequest request = BeginRequest(sdrApplyTableChanges);
        WriteDbTableChanges(request.Bytes, changes);
        request.Bytes.WriteInt64(sender);
        CallWithoutAnswer(request);
        return;
    }
    TRequest request = BeginRequest(sdrApplyCheckedTableChanges);
    WriteDbTableChanges(request.Bytes, changes);
    WriteVariantTables(request.Bytes, DbTableChangesSeenValues(changes));
    request.Bytes.WriteInt64(sender);
    TStrUnmarshal answer = Call(request);
    const TSemWriteConflictArray conflicts = ReadSemWriteConflicts(answer);
    // Conflicts arrive as ordinary data and not as an error, so without this line a refused write
    // would look like a success.
    if (!conflicts.empty()) RaiseWriteConflicts(changes, conflicts);
}

// Keeps a missing value apart from an empty text: the first gives a fixed phrase, the second a
// pair of quotes with nothing between them.
std::string SemRefusalValueText(const Variant& value) {
    if (value.IsEmptyOrNull()) return SemNoValueText;
    return Format(SemValueQuotedFormat, {SemValueText(value)});
}

namespace {

std::string SemRefusalText(const TSemWriteRefusal& refusal, const std::string& caption) {
    const std::string typed = SemRefusalValueText(refusal.Typed);
    // An empty user name means that the writer is unknown; the time is then left out as well.
    const bool known = !refusal.UserName.empty();
    const std::string when = known ? DateTimeToStr(refusal.Time) : std::string();
    // A vanished row has no stored value to show, so this message names the remover, if known, and
    // what was typed.
    if (refusal.RowGone)
        return Format(
            SemWriteRowGoneFormat,
            {caption, known ? Format(SemRowRemoverFormat, {refusal.UserName, when}) : std::string(), typed});
    return Format(SemWriteChangedFormat,
                  {caption,
                   known ? Format(SemWriterKnownFormat, {refusal.UserName, when}) : SemWriterUnknownText,
                   SemRefusalValueText(refusal.Stored), typed});
}

} // namespace

void TSemDataClient::RaiseWriteConflicts(const TDbTableChangeArray& changes,
                                         const TSemWriteConflictArray& conflicts) {
    std::vector<TSemWriteRefusal> refusals;
    std::string message;
    for (const TSemWriteConflict& conflict : conflicts) {
        // The indexes come from the answer, so each is checked before use; a conflict that points
        // outside the changes or their rows is passed over.
        if (conflict.Change < 0 || size_t(conflict.Change) >= changes.size()) continue;
        const TDbTableChange& change = changes[size_t(conflict.Change)];
        if (conflict.Row < 0 || size_t(conflict.Row) >= change.Rows.size()) continue;
        const TStringDynArray valueNames = change.GetValueFieldNames();
        const TVariantDynArray typed = change.GetRowDataValues(conflict.Row);
        // SeenValues may hold fewer rows than the change, in which case nothing counts as seen.
        const TVariantDynArray seen = size_t(conflict.Row) < change.SeenValues.size()
                                          ? change.SeenValues[size_t(conflict.Row)]
                                          : TVariantDynArray{};
        // A gone row refuses every value checked in it; a changed value itself.
        for (size_t i = 0; i < valueNames.size() && i < typed.size(); ++i) {
            // An empty FieldName means that the row is gone. If two of its three values were
            // compared, it yields two refusals; a conflict that names a field yields one.
            const bool refused = conflict.FieldName.empty() ? i < seen.size() && IsComparedSeenValue(seen[i])
                                                            : AnsiSameText(valueNames[i], conflict.FieldName);
            if (!refused) continue;
            TSemWriteRefusal refusal;
            refusal.SemTableID = change.SemTableID;
            refusal.TableName = change.TableName;
            refusal.KeyFieldNames = change.GetKeyFieldNames();
            refusal.KeyValues = change.GetRowKeyValues(conflict.Row);
            refusal.FieldName = valueNames[i];
            refusal.RowGone = conflict.FieldName.empty();
            refusal.Stored = conflict.Stored;
            refusal.Typed = typed[i];
            refusal.UserName = conflict.UserName;
            refusal.Time = conflict.Time;
            if (!message.empty()) message += '\n';
            message += SemRefusalText(refusal,
                                      database_.GetSemDataFieldCaption(change.SemTableID, refusal.FieldName));
            refusals.push_back(std::move(refusal));
            // A named field is found once, so the search ends; for a gone row it goes on to the
            // remaining values.
            if (!conflict.FieldName.empty()) break;
        }
    }
    // Reached even when every conflict was passed over: the exception then has the general text
    // and no refusals, so a refused write is still reported.
    throw ESemWriteConflict(message.empty() ? std::string(SemWriteRefusedText) : message,
                            std::move(refusals));
}

void TSemDataClient::ApplyDataChange(const TDbTableChange& change, TSemSender sender) {
    ApplyDataChanges({change}, sender);
}

void TSemDataClient::BeginTransaction() {
    // Asking through GetAccessMode decides the mode if need be, so the local server exists before
    // its transaction begins. In server mode nothing is done here.
    if (GetAccessMode() == SemAccessLocal) localServer_->BeginTransaction();
}

void TSemDataClient::Commit() {
    // Reads the stored mode instead of deciding it, so ending a transaction does not start a
    // server. If the local server has been dropped since, the call does nothing; Rollback works
    // the same way.
    if (accessMode_ == SemAccessLocal && localServer_) localServer_->Commit();
}

void TSemDataClient::Rollback() {
    if (accessMode_ == SemAccessLocal && localServer_) localServer_->Rollback();
}

TExecSqlResult TSemDataClient::ExecSql(const TExecSql& sql) {
    TRequest request = BeginRequest(sdrExecSql);
    WriteExecSql(request.Bytes, sql);
    TStrUnmarshal answer = Call(request);
    return ReadExecSqlResult(answer);
}

ComPtr<IMemTable> TSemDataClient::LoadCacheTable(const std::string& tableName) {
    // Notifications of changes made before the load would be applied to the
    // fresh copy a second time: those already received go first.
    dbClient_.ProcessServerMessages();
    return LoadTableData(tableName);
}

// Fetches the table anew without handling waiting notifications; LoadCacheTable adds that step for
// the cache.
ComPtr<IMemTable> TSemDataClient::LoadTableData(const std::string& tableName) {
    TRequest request = BeginRequest(sdrGetTableData);
    request.Bytes.WriteString(tableName);
    const ComPtr<IMemTable> table = CreateMemTable();
    // The reader goes straight to the table, which takes the answer from it, so Call with its
    // single read is not used here.
    table->LoadFromResponse(AnsiStringEncoding(), Send(request));
    table->SetName(tableName);
    return table;
}

} // namespace korvo

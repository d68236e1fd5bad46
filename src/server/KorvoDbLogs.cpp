// The database journal: its subjects, the message of each notify log and
// the storage that follows the database's opening and closing.
#include "server/KorvoDbLogs.h"

#include <algorithm>
#include <cstring>

#include "base/AXmlDom.h"
#include "base/BinIds.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "base/SimpleParams.h"
#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// The values index both kDbJournals and the manager's journals_, so their order must follow the
// table below.
enum TDbJournalIndex : size_t { djObjects = 0, djMapObjects = 1, djAudit = 2 };

struct TDbJournalDef {
    std::string_view Name;
    std::string_view Caption;
    std::string_view Description;
};

// Name is what the "log" elements of the configuration are matched with, ignoring case. A renamed
// journal would no longer be found there and would stay disabled.
constexpr TDbJournalDef kDbJournals[]{
    {"SysObjectLog", "Журнал изменений метаданных",
     "Отслеживается создание, изменение, удаление метаобъектов (Территории, Карты, Слои, ...)."},
    {"MapObjectsLog", "Журнал изменений объектов",
     "Отслеживается создание, изменение, удаление пространственных объектов."},
    {"KorvoAuditLog", "Журнал аудита", "Отслеживается подключение к базе, печать, создание растров."},
};

enum class TDbNotifyLogKind { Connection, Audit, Storage, Addon, Module, User, MapObjects };

// StorageCode is used for the Storage kind only; the other kinds name their storage in
// MakeMessage, so their rows carry 0.
struct TDbLogSubjectDef {
    std::string_view Subject;
    TDbNotifyLogKind Kind;
    size_t Journal;
    uint8_t StorageCode;
};

// The manager's constructor registers one notify log per row. Two subjects differing only in case
// would make Register throw and the manager could not be built.
constexpr TDbLogSubjectDef kDbLogSubjects[]{
    {"Db", TDbNotifyLogKind::Connection, djAudit, 0},
    {"Audit", TDbNotifyLogKind::Audit, djAudit, 0},
    {"SysStorageProjects", TDbNotifyLogKind::Storage, djObjects, lsProjects},
    {"SysStorageAreas", TDbNotifyLogKind::Storage, djObjects, lsAreas},
    {"SysStorageMaps", TDbNotifyLogKind::Storage, djObjects, lsMaps},
    {"SysStorageRasterMaps", TDbNotifyLogKind::Storage, djObjects, lsRasterMaps},
    {"SysStorageRasters", TDbNotifyLogKind::Storage, djObjects, lsRasters},
    {"SysStorageLayers", TDbNotifyLogKind::Storage, djObjects, lsLayers},
    {"SysStorageStyles", TDbNotifyLogKind::Storage, djObjects, lsStyles},
    {"SysStorageSemTables", TDbNotifyLogKind::Storage, djObjects, lsSemTables},
    {"SysStorageRelations", TDbNotifyLogKind::Storage, djObjects, lsRelations},
    {"SysStorageRefBooks", TDbNotifyLogKind::Storage, djObjects, lsRefBooks},
    {"SysAddonData", TDbNotifyLogKind::Addon, djObjects, 0},
    {"SysModules", TDbNotifyLogKind::Module, djObjects, 0},
    {"SysUserManager", TDbNotifyLogKind::User, djObjects, 0},
    {"SysMapObjects", TDbNotifyLogKind::MapObjects, djMapObjects, 0},
};

ComPtr<TKorvoDbNotifyLog> MakeDbNotifyLog(const TDbLogSubjectDef& def, TKorvoDbLogManager* manager,
                                          TKorvoDbLog* journal) {
    switch (def.Kind) {
    case TDbNotifyLogKind::Connection:
        return ComPtr<TKorvoDbNotifyLog>(new TConnectionNotifyLog(manager, journal));
    case TDbNotifyLogKind::Audit:
        return ComPtr<TKorvoDbNotifyLog>(new TAuditNotifyLog(manager, journal));
    case TDbNotifyLogKind::Storage:
        return ComPtr<TKorvoDbNotifyLog>(new TStorageDbNotifyLog(manager, journal, def.StorageCode));
    case TDbNotifyLogKind::Addon:
        return ComPtr<TKorvoDbNotifyLog>(new TAddonDbNotifyLog(manager, journal));
    case TDbNotifyLogKind::Module:
        return ComPtr<TKorvoDbNotifyLog>(new TModuleDbNotifyLog(manager, journal));
    case TDbNotifyLogKind::User:
        return ComPtr<TKorvoDbNotifyLog>(new TUserDbNotifyLog(manager, journal));
    case TDbNotifyLogKind::MapObjects:
        return ComPtr<TKorvoDbNotifyLog>(new TMapObjectsDbNotifyLog(manager, journal));
    }
    // Each enumerator returns above; this is reached only by a value outside the enumeration.
    return {};
}

// Element i of a payload: a payload that is no array is its own element 0;
// a missing element is Empty.
Variant DbLogPayloadItem(const Variant& payload, int32_t i) {
    const Variant& value = payload.Deref();
    if (!value.IsArray()) return i == 0 ? value : Variant();
    // Elements are addressed by a single index, so an array of more dimensions is treated as
    // having no items.
    if (value.DimCount() != 1) return Variant();
    // Item numbers count from the array's own lower bound: with bounds 1 to 3, item 0 is index 1
    // and item 3 is missing. The sum is 64-bit so that a high lower bound cannot overflow it.
    const int64_t index = int64_t(value.LowBound(1)) + i;
    if (index > value.HighBound(1)) return Variant();
    const int32_t at = static_cast<int32_t>(index);
    return value.GetElement(std::span(&at, 1)).Deref();
}

// Null and Empty give "".
std::string DbLogItemText(const Variant& item) {
    return item.IsEmptyOrNull() ? std::string() : item.AsString();
}

// A change code; Null gives -1 (no known code).
int32_t DbLogItemCode(const Variant& item) {
    return item.IsNull() ? -1 : item.AsInteger();
}

// 0 appended, 1 updated, 2 deleted; other codes have no operation.
uint8_t DbLogChangeOperation(int32_t code) {
    // The sum relies on the added, updated and deleted operations having consecutive values: code
    // 2 gives loAdded + 2.
    return code >= 0 && code <= 2 ? static_cast<uint8_t>(loAdded + code) : uint8_t(loUnknown);
}

// A record is one code byte, the object ID and the layer ID, without padding; the batch loop of
// TMapObjectsDbNotifyLog steps by this size.
constexpr size_t kMapObjectRecordSize = 13;
// Item 0 of a payload that carries many packed records instead of one change.
constexpr int32_t kMapObjectBatchCode = 5;

bool IsAuditDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns pos itself when no digit stands there; callers compare the two to learn whether anything
// was read.
size_t SkipAuditDigits(std::string_view text, size_t pos) {
    while (pos < text.size() && IsAuditDigit(text[pos]))
        ++pos;
    return pos;
}

// A number at pos after blanks: sign, digits, "." with digits, exponent.
bool ReadAuditNumber(std::string_view text, size_t& pos, double& value) {
    size_t p = pos;
    // The unsigned cast keeps bytes above 127 from becoming negative and passing for blanks.
    while (p < text.size() && static_cast<uint8_t>(text[p]) <= ' ')
        ++p;
    const size_t start = p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    size_t end = SkipAuditDigits(text, p);
    bool digits = end > p;
    if (end < text.size() && text[end] == '.') {
        const size_t fraction = SkipAuditDigits(text, end + 1);
        // A point counts only with digits after it: ".5" is read whole, while "5." gives 5 and
        // leaves the point unread.
        if (fraction > end + 1) {
            end = fraction;
            digits = true;
        }
    }
    if (!digits) return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        const size_t exponent = SkipAuditDigits(text, e);
        // An exponent without digits is not taken: "3e" gives 3 and pos stays at the "e".
        if (exponent > e) end = exponent;
    }
    double number = 0;
    if (!TryStrToFloat(text.substr(start, end - start), number)) return false;
    value = number;
    pos = end;
    return true;
}

std::string AuditNumberText(double value) {
    return FloatVarToXStr(Variant(value));
}

} // namespace

// ---- the output text of an audit event

bool ParseAuditOutputText(std::string_view text, TAuditOutputFrame& frame) {
    const size_t open = text.find('(');
    size_t pos = open == std::string_view::npos ? text.size() : open + 1;
    for (double* target : {&frame.X, &frame.Y, &frame.Scale, &frame.Width}) {
        const size_t colon = text.find(':', pos);
        // Without a further colon pos moves to the end of the text, and the remaining values keep
        // what the frame held.
        pos = colon == std::string_view::npos ? text.size() : colon + 1;
        if (pos < text.size()) ReadAuditNumber(text, pos, *target);
    }
    // ReadNextWord counts positions from 1 and this function from 0, hence the +1 here and the -1
    // after the call.
    int wordPos = static_cast<int>(pos) + 1;
    std::string word;
    if (!ReadNextWord(text, wordPos, word)) return false;
    pos = std::min(text.size(), static_cast<size_t>(wordPos - 1));
    return ReadAuditNumber(text, pos, frame.Height);
}

// Null and Empty elements keep their place as empty text: "A", Null, "B" gives "A,,B". A value
// that is no array gives its own text.
std::string AuditParamsText(const Variant& params) {
    const Variant& value = params.Deref();
    if (!value.IsArray()) return DbLogItemText(value);
    std::string text;
    for (int64_t i = 0; i < value.ElementCount(); ++i) {
        if (i > 0) text += ",";
        text += DbLogItemText(value.GetElementAt(i).Deref());
    }
    return text;
}

// ---- the notify logs

void TKorvoDbNotifyLog::ReleaseLinks() {
    manager_ = nullptr;
    journal_ = nullptr;
    TRefObject::ReleaseLinks();
}

// The base class passes on each payload; derived logs that must drop some codes override this and
// call WritePayload for the rest.
void TKorvoDbNotifyLog::Notify(const TDbConnection* connection, const Variant& payload) {
    WritePayload(connection, payload);
}

void TKorvoDbNotifyLog::LogNotifyFailure(const std::exception& error) noexcept {
    // The change that was published stands; only its journal line is lost.
    LogException(error, "TKorvoDbNotifyLog.Notify");
}

void TKorvoDbNotifyLog::WritePayload(const TDbConnection* connection, const Variant& payload) noexcept {
    // Tested before a message is built, so a disabled journal costs little. The journal's own flag
    // comes first; IsActive adds the read-only state of the database.
    if (!journal_ || !journal_->Enabled || !manager_ || !manager_->IsActive() || !manager_->HasStorage())
        return;
    // Building and writing the message both run inside Guarded, because an exception leaving this
    // noexcept method would end the process.
    Guarded([&] {
        // A null message means there is nothing to write for this payload.
        const ComPtr<TKorvoDbLogMessage> message = MakeMessage(connection, payload);
        if (message) manager_->Write(message);
    });
}

ComPtr<TKorvoDbLogMessage> TKorvoDbNotifyLog::NewMessage(const TDbConnection* connection, std::string details,
                                                         std::string_view objectId, uint8_t operation,
                                                         uint8_t storage) const {
    // The database ID comes from the manager and is empty once the links are released; the user
    // data is taken from the connection that made the change.
    return ComPtr<TKorvoDbLogMessage>(new TKorvoDbLogMessage(manager_ ? manager_->DbID() : std::string(),
                                                             std::move(details), objectId, operation, storage,
                                                             LogUserInfoOf(connection)));
}

void TStorageDbNotifyLog::Notify(const TDbConnection* connection, const Variant& payload) {
    Guarded([&] {
        // Codes 0 to 2 are changes of an object, higher ones are not journaled. A Null code reads
        // as -1, passes this test and is written with an unknown operation.
        if (DbLogItemCode(DbLogPayloadItem(payload, 0)) < 3) WritePayload(connection, payload);
    });
}

// Payload items: 0 is the change code, 1 the object's ID. The storage code was fixed when the log
// was made, so one class serves all storage subjects.
ComPtr<TKorvoDbLogMessage> TStorageDbNotifyLog::MakeMessage(const TDbConnection* connection,
                                                            const Variant& payload) {
    return NewMessage(connection, std::string(), DbLogItemText(DbLogPayloadItem(payload, 1)),
                      DbLogChangeOperation(DbLogItemCode(DbLogPayloadItem(payload, 0))), storageCode_);
}

// A batch is split into single payloads of code, object, layer and transaction, the form
// MakeMessage reads. A batch payload has the transaction in item 3, the record count in item 4 and
// the packed records in item 5.
void TMapObjectsDbNotifyLog::Notify(const TDbConnection* connection, const Variant& payload) {
    Guarded([&] {
        if (DbLogItemCode(DbLogPayloadItem(payload, 0)) != kMapObjectBatchCode) {
            NotifySingle(connection, payload);
            return;
        }
        const Variant transaction = DbLogPayloadItem(payload, 3);
        const int32_t count = DbLogItemCode(DbLogPayloadItem(payload, 4));
        const Variant records = DbLogPayloadItem(payload, 5);
        // The span points into the bytes of records, which therefore has to stay alive until the
        // loop ends.
        const std::span<const uint8_t> bytes = records.Bytes();
        // A count beyond the byte array is taken only as far as its bytes go.
        const size_t available = bytes.size() / kMapObjectRecordSize;
        // The sign is tested before the cast, as a negative count would become a huge one. A count
        // of 3 with 26 bytes gives 26 / 13 = 2 records.
        const size_t taken = count > 0 ? std::min(static_cast<size_t>(count), available) : 0;
        for (size_t i = 0; i < taken; ++i) {
            const uint8_t* record = bytes.data() + i * kMapObjectRecordSize;
            TBinId objectId{};
            TBinId layerId{};
            // The IDs start at odd offsets within the record, so they are copied bytewise rather
            // than read through a cast pointer.
            std::memcpy(&objectId, record + 1, sizeof objectId);
            std::memcpy(&layerId, record + 1 + sizeof objectId, sizeof layerId);
            // The code byte is signed: 0xFF becomes -1 and ends as an unknown operation.
            const Variant single[]{Variant(static_cast<int8_t>(record[0])), Variant(BinIdToStr(objectId)),
                                   Variant(BinIdToStr(layerId)), transaction};
            // NotifySingle and not Notify: the filter for codes 3 and 4 applies to each record,
            // and a record carrying code 5 is not taken for another batch.
            NotifySingle(connection, Variant::CreateVariantArray(single));
        }
    });
}

// Codes 3 and 4 are dropped; any other code is written, with an unknown operation unless it is 0,
// 1 or 2.
void TMapObjectsDbNotifyLog::NotifySingle(const TDbConnection* connection, const Variant& payload) {
    const int32_t code = DbLogItemCode(DbLogPayloadItem(payload, 0));
    if (code != 3 && code != 4) WritePayload(connection, payload);
}

ComPtr<TKorvoDbLogMessage> TMapObjectsDbNotifyLog::MakeMessage(const TDbConnection* connection,
                                                               const Variant& payload) {
    const Variant transaction = DbLogPayloadItem(payload, 3);
    // Layer "000200001000" in transaction 7 gives "LayerID=000200001000;Transaction ID=7"; a Null
    // transaction is written as 0.
    const std::string details = "LayerID=" + DbLogItemText(DbLogPayloadItem(payload, 2)) +
                                ";Transaction ID=" + IntToStr(transaction.IsNull() ? 0 : transaction.AsInteger());
    return NewMessage(connection, details, DbLogItemText(DbLogPayloadItem(payload, 1)),
                      DbLogChangeOperation(DbLogItemCode(DbLogPayloadItem(payload, 0))), lsMapObjects);
}

// Item 1 goes into the details, and the object ID of the message stays empty.
ComPtr<TKorvoDbLogMessage> TAddonDbNotifyLog::MakeMessage(const TDbConnection* connection,
                                                          const Variant& payload) {
    return NewMessage(connection, DbLogItemText(DbLogPayloadItem(payload, 1)), "",
                      DbLogChangeOperation(DbLogItemCode(DbLogPayloadItem(payload, 0))), lsAddonData);
}

void TModuleDbNotifyLog::Notify(const TDbConnection* connection, const Variant& payload) {
    Guarded([&] {
        // Item 2 is also the object ID of the message, so module changes under exactly "LAYOUT"
        // leave no line. The comparison is case-sensitive.
        if (DbLogItemCode(DbLogPayloadItem(payload, 0)) < 3 && DbLogItemText(DbLogPayloadItem(payload, 2)) != "LAYOUT")
            WritePayload(connection, payload);
    });
}

ComPtr<TKorvoDbLogMessage> TModuleDbNotifyLog::MakeMessage(const TDbConnection* connection,
                                                           const Variant& payload) {
    return NewMessage(connection, std::string(), DbLogItemText(DbLogPayloadItem(payload, 2)),
                      DbLogChangeOperation(DbLogItemCode(DbLogPayloadItem(payload, 0))), lsModules);
}

// One code range covers three storages: 0 to 2 are users, 3 to 5 groups with the same three
// operations, 6 an access-list update. Code 4 gives loAdded + 1 on groups. Other codes are still
// written, with operation and storage unknown.
ComPtr<TKorvoDbLogMessage> TUserDbNotifyLog::MakeMessage(const TDbConnection* connection,
                                                         const Variant& payload) {
    const int32_t code = DbLogItemCode(DbLogPayloadItem(payload, 0));
    uint8_t operation = loUnknown;
    uint8_t storage = lsUnknown;
    if (code >= 0 && code <= 2) {
        operation = static_cast<uint8_t>(loAdded + code);
        storage = lsUsers;
    } else if (code >= 3 && code <= 5) {
        operation = static_cast<uint8_t>(loAdded + code - 3);
        storage = lsGroups;
    } else if (code == 6) {
        operation = loUpdated;
        storage = lsAccessLists;
    }
    // A user or group ID, or the access-list key object\subclass\user.
    std::vector<std::string> parts = SplitAtChar(DbLogItemText(DbLogPayloadItem(payload, 1)), '\\');
    // A plain ID has one part; padding to three lets the lines below index without further tests.
    // "U1" gives object "U1" and details ";".
    parts.resize(std::max<size_t>(parts.size(), 3));
    // "NOID" stands for an absent object or subclass and is written as empty text; the user part
    // is left as it came.
    for (size_t i = 0; i < 2; ++i)
        if (parts[i] == "NOID") parts[i].clear();
    // The key "A\B\C" gives object "A" and details "C;B".
    return NewMessage(connection, parts[2] + ";" + parts[1], parts[0], operation, storage);
}

ComPtr<TKorvoDbLogMessage> TConnectionNotifyLog::MakeMessage(const TDbConnection* connection,
                                                             const Variant& payload) {
    const int32_t code = DbLogItemCode(DbLogPayloadItem(payload, 0));
    // Only codes 0 and 1 have a meaning here; -1 from a Null code falls to unknown with the rest.
    const uint8_t operation = code == 0 ? uint8_t(loConnected) : code == 1 ? uint8_t(loDisconnected) : uint8_t(loUnknown);
    return NewMessage(connection, std::string(), "", operation, lsConnection);
}

// Items are the event type, its text and its parameters. Known output events are broken down into
// frame values; everything else is written raw.
ComPtr<TKorvoDbLogMessage> TAuditNotifyLog::MakeMessage(const TDbConnection* connection,
                                                        const Variant& payload) {
    const std::string type = DbLogItemText(DbLogPayloadItem(payload, 0));
    const std::string text = DbLogItemText(DbLogPayloadItem(payload, 1));
    const std::string params = AuditParamsText(DbLogPayloadItem(payload, 2));
    uint8_t operation = loUnknown;
    if (AnsiSameText(type, "rasterize") || AnsiSameText(type, "copy")) operation = loRasterize;
    if (AnsiSameText(type, "print")) operation = loPrint;
    TAuditOutputFrame frame;
    // A known type whose text has no readable height also takes the raw form below, and its
    // operation is then written as unknown.
    if (operation != loUnknown && ParseAuditOutputText(text, frame)) {
        const std::string details =
            Format("X=%s; Y=%s; Scale=%s; Width=%s; Heigth=%s; Device=%s",
                   {AuditNumberText(frame.X), AuditNumberText(frame.Y), AuditNumberText(frame.Scale),
                    AuditNumberText(frame.Width), AuditNumberText(frame.Height), params});
        return NewMessage(connection, details, "", operation, lsAudit);
    }
    return NewMessage(connection, Format("Type=%s;Text=%s;Params=%s", {type, text, params}), "", loUnknown,
                      lsAudit);
}

// ---- the manager

TKorvoDbLogManager::TKorvoDbLogManager(TKorvoServerLogManager& serverLogs, std::string dbId)
    : serverLogs_(serverLogs), dbId_(std::move(dbId)) {
    // All journals start disabled; ApplyJournalSettings turns on those the configuration names.
    for (size_t i = 0; i < journals_.size(); ++i)
        journals_[i] = {std::string(kDbJournals[i].Name), false, std::string(kDbJournals[i].Caption),
                        std::string(kDbJournals[i].Description)};
    // Each log keeps a pointer to its journal's entry, so the entries must be filled first and
    // stay in place for the manager's life. Changing Enabled there takes effect in the logs at
    // once.
    for (const TDbLogSubjectDef& def : kDbLogSubjects)
        Register(std::string(def.Subject), MakeDbNotifyLog(def, this, &journals_[def.Journal]));
}

TKorvoDbLogManager::~TKorvoDbLogManager() {
    // The notify manager may keep the logs a little longer than this manager lives.
    for (const TSubjectLog& entry : logs_)
        entry.Log->ReleaseLinks();
    // Still set when the manager is destroyed without Close. The failure is logged because an
    // exception must not leave a destructor.
    if (!registered_) return;
    try {
        serverLogs_.UnregisterDatabase(dbId_);
    } catch (const std::exception& error) {
        LogException(error, "TKorvoDbLogManager");
    }
}

TKorvoDbLog* TKorvoDbLogManager::FindJournal(std::string_view name) {
    for (TKorvoDbLog& journal : journals_)
        if (AnsiSameText(journal.Name, name)) return &journal;
    return nullptr;
}

// Subjects are compared without case, as GetNotifyLog looks them up; a second log for the same
// subject could not be reached there.
void TKorvoDbLogManager::Register(const std::string& subject, ComPtr<TKorvoDbNotifyLog> log) {
    const bool known = std::any_of(logs_.begin(), logs_.end(),
                                   [&](const TSubjectLog& entry) { return AnsiSameText(entry.Subject, subject); });
    if (known) throw Exception(Format(DbLogSubjectRegisteredText, {subject}));
    logs_.push_back({subject, std::move(log)});
}

// An unknown subject gets a fresh null log, so the result is not null even for a subject that has
// no journal.
ComPtr<IDbNotifyLog> TKorvoDbLogManager::GetNotifyLog(const std::string& subject) {
    for (const TSubjectLog& entry : logs_)
        if (AnsiSameText(entry.Subject, subject)) return ComPtr<IDbNotifyLog>(entry.Log.Get());
    return ComPtr<IDbNotifyLog>(new TNullKorvoDbNotifyLog);
}

void TKorvoDbLogManager::LoadConfig() {
    TProgConfig* config = GlobalProgConfig();
    if (!config) return;
    TConfigElement* root = config->BeginUpdate();
    // The destructor pairs EndUpdate with BeginUpdate on each way out, including an exception from
    // ApplyConfig.
    struct TEndDbLogConfigUpdate {
        TProgConfig* Config;
        ~TEndDbLogConfigUpdate() { Config->EndUpdate(); }
    } endUpdate{config};
    TConfigElement* startup = root->FindChild("startup", {MakeConfigAttrValue("id", dbId_)}, false);
    // Without a startup element for this database the journals keep their present flags.
    if (startup) ApplyConfig(*startup);
}

// The settings replace the whole state: a journal they don't name is disabled, and of several
// entries for one name the last wins. A single entry "korvoauditlog" = true enables the audit
// journal and turns off the other two.
void TKorvoDbLogManager::ApplyJournalSettings(const TJournalSettings& settings) {
    for (TKorvoDbLog& journal : journals_) {
        bool enabled = false;
        for (const auto& [name, value] : settings)
            if (AnsiSameText(name, journal.Name)) enabled = value;
        journal.Enabled = enabled;
    }
}

// Both overloads only collect name and flag pairs; a "log" element without "enabled" counts as
// disabled.
void TKorvoDbLogManager::ApplyConfig(const TConfigElement& element) {
    TJournalSettings settings;
    for (int i = 0; i < element.ChildCount(); ++i) {
        const TConfigElement* child = element.GetChild(i);
        if (child->Name() == "log") settings.emplace_back(child->GetStr("name", ""), child->GetBool("enabled", false));
    }
    ApplyJournalSettings(settings);
}

void TKorvoDbLogManager::ApplyConfig(const TXmlDElement& element) {
    TJournalSettings settings;
    for (const TXmlDNode* child = element.GetFirstChild(); child; child = child->NextSibling()) {
        // The node type is tested first because the cast below is valid only for elements; text
        // and comments are skipped.
        if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "log") continue;
        const auto& log = static_cast<const TXmlDElement&>(*child);
        settings.emplace_back(log.GetAttributeDef("name", ""),
                              XStrToBoolDef(log.GetAttributeDef("enabled", ""), false));
    }
    ApplyJournalSettings(settings);
}

// The journal flags are read once here, to decide on registration, so the configuration has to be
// applied before. Enabling a journal afterwards does not register the database by itself.
void TKorvoDbLogManager::Open(const ComPtr<IZeDb>& db, const ComPtr<ISimpleParams>& params) {
    // Set first, so that Write has a storage to call when nothing is registered or when
    // RegisterDatabase throws.
    storage_ = ComPtr<TKorvoLogStorage>(new TNullKorvoServerLog(dbId_));
    db_ = db;
    params_ = params;
    // Must precede IsActive, which answers false for a read-only database; such a database gets no
    // storage.
    readOnly_ = params && params->GetAsString(Variant("READONLY"), "") == "1";
    if (!IsActive()) return;
    storage_ = serverLogs_.RegisterDatabase(dbId_, db, params);
    registered_ = true;
}

void TKorvoDbLogManager::Close() {
    if (registered_) {
        // Cleared before the call, so that a throwing UnregisterDatabase is not repeated by the
        // destructor.
        registered_ = false;
        serverLogs_.UnregisterDatabase(dbId_);
    }
    storage_ = ComPtr<TKorvoLogStorage>(new TNullKorvoServerLog(dbId_));
    db_.Reset();
    params_.Reset();
}

void TKorvoDbLogManager::Write(const ComPtr<TKorvoDbLogMessage>& message) {
    // Without a hold callback, or when it answers false, the message goes straight to the storage;
    // otherwise it waits for WriteHeld.
    if (!hold_ || !hold_()) {
        storage_->Write(*message);
        return;
    }
    // The limit bounds memory during a long hold. Messages beyond it are only counted, so the
    // oldest are the ones kept.
    if (held_.size() < MaxHeldLogMessages)
        held_.push_back(message);
    else
        ++heldLost_;
}

void TKorvoDbLogManager::WriteHeld() noexcept {
    std::vector<ComPtr<TKorvoDbLogMessage>> held;
    // Taking the list out first leaves held_ empty and ready for messages that arrive while these
    // are written.
    held.swap(held_);
    for (const ComPtr<TKorvoDbLogMessage>& message : held) {
        // Caught per message, so that one failed write does not cost the messages after it.
        try {
            storage_->Write(*message);
        } catch (const std::exception& error) {
            LogException(error, "TKorvoDbLogManager.WriteHeld");
        }
    }
    // The exchange resets the counter, so each lost message is reported once.
    if (heldLost_ > 0) LogErrorFmt(HeldLogMessagesLostText, {dbId_, int64_t(std::exchange(heldLost_, 0))});
}

// One enabled journal is enough, since all of them share the one storage.
bool TKorvoDbLogManager::IsActive() const {
    return !readOnly_ && std::any_of(journals_.begin(), journals_.end(),
                                     [](const TKorvoDbLog& journal) { return journal.Enabled; });
}

} // namespace korvo

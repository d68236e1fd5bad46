// The database object's methods for its clients: logs, identifiers, locks,
// notifications and the request dispatch (binary requests of the
// attribute-data server and the map-object manager, database XML requests).
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string_view>

#include "base/AXmlDom.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "server/AddonDataManager.h"
#include "server/DbObjects.h"
#include "server/DebugProfiler.h"
#include "server/IDManagers.h"
#include "server/KorvoDbLogs.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/LockManagers.h"
#include "server/MapObjectManager.h"
#include "server/ModulesManager.h"
#include "server/NotifyManagers.h"
#include "server/RequestRights.h"
#include "server/ServerPasswords.h"
#include "server/UserManagers.h"

namespace korvo {

namespace {

// Binary requests travel inside an XML comment after an empty element, and the head includes the
// opening of that comment. DbRequest uses the head to choose the handler.
constexpr std::string_view SemBinaryRequestHead = "<SemDataServerBinaryRequest/><!--";
constexpr std::string_view MapObjectsBinaryRequestHead = "<MapObjectsBinaryRequest/><!--";
constexpr std::string_view BinaryRequestTail = "-->";

// Publish refuses these channels to its callers. The names are matched exactly, including case.
constexpr std::array<std::string_view, 5> DbServerOnlySubjects = {
    "SysUserManager", "SysPrefs", "SysAddonData", "SysModules", "SysBroadcastMessage"};

// The bytes between head and the closing "-->"; nothing when request is not
// of that form. The trailer may overlap the head's last dashes: such a
// request is empty.
std::optional<std::span<const uint8_t>> DbBinaryRequestBody(std::span<const uint8_t> request, std::string_view head) {
    // This check must come first: the comparisons below read head.size() bytes from the start and
    // three from the end, and a shorter request would be read outside its bounds.
    if (request.size() < head.size()) return std::nullopt;
    const auto starts = std::equal(head.begin(), head.end(), request.begin());
    const auto ends = std::equal(BinaryRequestTail.begin(), BinaryRequestTail.end(),
                                 request.end() - static_cast<std::ptrdiff_t>(BinaryRequestTail.size()));
    if (!starts || !ends) return std::nullopt;
    // The 33-byte attribute-data head followed by ">" makes 34 bytes that both start and end
    // correctly. Subtracting 33 and 3 from 34 would wrap around in unsigned arithmetic, so this
    // case returns an empty body first.
    if (request.size() < head.size() + BinaryRequestTail.size()) return request.subspan(0, 0);
    // The result is a view into request, not a copy, and is valid only as long as the request's
    // bytes. A 40-byte attribute-data request gives a body of 40 - 33 - 3 = 4 bytes.
    return request.subspan(head.size(), request.size() - head.size() - BinaryRequestTail.size());
}

// The texts of the element children of parent named name (or their attribute when given).
TStringDynArray DbRequestChildTexts(const TXmlDElement& parent, std::string_view name, std::string_view attribute) {
    TStringDynArray texts;
    for (const TXmlDNode* node : *parent.ChildNodes()) {
        if (node->NodeType() != TXmlDNodeType::dnElement) continue;
        const auto& element = static_cast<const TXmlDElement&>(*node);
        if (element.TagName() != name) continue;
        // An element without the attribute still adds "", so the result has one entry per matching
        // child, in document order.
        texts.push_back(attribute.empty() ? element.GetText() : element.GetAttributeDef(attribute, ""));
    }
    return texts;
}

void WriteDbRequestAnswer(IResponseWriter& answer, const std::string& text) {
    answer.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace

// The event is logged for the given record, not for the calling connection as in WriteLog. The
// code is wrapped in an array of one element.
void TDbObject::WriteConnectionEvent(const TDbConnection& record, uint8_t event) {
    const Variant item(event);
    dbLogs_->GetNotifyLog("Db")->Notify(&record, Variant::CreateVariantArray(std::span(&item, 1)));
}

// The entry is attributed to the calling connection and carries kind, text and params in that
// order.
void TDbObject::WriteLog(std::string_view kind, std::string_view text, const Variant& params) {
    const TDbConnection& caller = CallerConnection();
    const std::array<Variant, 3> items{Variant(std::string(kind)), Variant(std::string(text)), params};
    dbLogs_->GetNotifyLog("Audit")->Notify(&caller, Variant::CreateVariantArray(items));
}

// The first argument is accepted but ignored; the entry is the same as from the shorter overload.
void TDbObject::WriteLog(std::string_view, std::string_view kind, std::string_view text, const Variant& params) {
    WriteLog(kind, text, params);
}

std::string TDbObject::GenerateID() {
    EnsureState(StateOpen);
    std::string id = ids_->GenerateID();
    // Reached only once an identifier has been produced; an exception from the state check or from
    // ids_ skips the binding.
    BindToServer();
    return id;
}

int32_t TDbObject::GetSessionUniqueValue() {
    return ids_->NextSessionValue();
}

std::string TDbObject::GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) {
    EnsureState(StateOpen);
    return ids_->GlobalIDToLocalID(std::string(globalGroupId), number);
}

void TDbObject::LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) {
    EnsureState(StateOpen);
    // The result is fetched whole before the output arguments are set, so they keep their old
    // values if the conversion throws.
    TGlobalID global = ids_->LocalIDToGlobalID(std::string(id));
    globalGroupId = std::move(global.GlobalID);
    number = global.Number;
}

Variant TDbObject::GetIDGroups() {
    return ids_->GetIDGroups();
}

int32_t TDbObject::AddIDGroup(std::string_view globalGroupId) {
    return ids_->AddIDGroup(std::string(globalGroupId));
}

void TDbObject::EnsureIDGroupsForLocalIDs(const Variant& ids) {
    ids_->EnsureIDGroups(ids);
}

// ---- the managers' interfaces

ComPtr<IKorvoServerUserManager> TDbObject::GetUserManager() {
    return ComPtr<IKorvoServerUserManager>(users_.Get());
}

ComPtr<IKorvoServerMapObjects> TDbObject::GetMapObjects() {
    return ComPtr<IKorvoServerMapObjects>(mapObjects_.Get());
}

ComPtr<IKorvoServerModules> TDbObject::GetModules() {
    return ComPtr<IKorvoServerModules>(modules_.Get());
}

ComPtr<IKorvoServerAddonData> TDbObject::GetAddonData() {
    return ComPtr<IKorvoServerAddonData>(addonData_.Get());
}

ComPtr<IKorvoServerRemoteComputer> TDbObject::GetRemoteComputer() {
    return ComPtr<IKorvoServerRemoteComputer>(remoteComputer_.Get());
}

// The adminRights_ callback decides when it is set. Without one, only connection 0 counts as an
// administrator.
bool TDbObject::CallerHasAdminRights() const {
    const int32_t caller = server_.CurrentConnectionID();
    return adminRights_ ? adminRights_(caller) : caller == 0;
}

// Callers without administrator rights get the parameters with the passwords left out.
std::string TDbObject::GetConnParams() {
    return CallerHasAdminRights() ? ConnParamsText() : ConnParamsTextWithoutPasswords(*params_);
}

void TDbObject::Lock(std::string_view resource) {
    // Lock names compare without case; a session lock names its holder's user.
    const std::string_view prefix = resource.substr(0, SessionLockPrefix.size());
    // A name that starts with the session prefix is accepted only if it is the caller's own
    // session lock name; other names skip the second test. A resource shorter than the prefix
    // gives a shorter substring, which does not match, so it is treated as an ordinary lock.
    if (AnsiSameText(prefix, SessionLockPrefix) &&
        !AnsiSameText(resource, SessionLockName(server_.CurrentConnectionID())))
        throw Exception(Format(SessionLockRefusedText, {std::string(resource)}));
    locks_->Lock(resource);
}

void TDbObject::Unlock(std::string_view resource) {
    locks_->Unlock(resource);
}

void TDbObject::GetLockInfo(std::string_view resource, int32_t& state, int32_t& count, std::string& userName) {
    const TLockQuery query = locks_->Query(resource);
    state = static_cast<int32_t>(query.State);
    count = query.Count;
    // The name is cleared first, so it stays empty for a free resource and also when no owner name
    // is found.
    userName.clear();
    if (query.State != TLockState::Free) userName = locks_->OwnerName({query.Owner, query.Count}).value_or("");
}

int32_t TDbObject::RegisterSubject(std::string_view name) {
    return notify_->RegisterSubjectFor(server_.CurrentConnectionID(), std::string(name));
}

void TDbObject::Subscribe(int32_t subject) {
    notify_->Subscribe(CallerConnection(), subject);
}

bool TDbObject::IsServerOnlySubject(int32_t subject, const Variant& data) const {
    // The range check protects the SubjectName lookup. Numbers outside it, 0 included, are
    // reported as not server-only, and Publish then passes them on to notify_.
    if (subject <= 0 || subject >= notify_->SubjectCount()) return false;
    const std::string& name = notify_->SubjectName(subject);
    if (std::find(DbServerOnlySubjects.begin(), DbServerOnlySubjects.end(), name) != DbServerOnlySubjects.end())
        return true;
    for (size_t i = 0; i < storages_.Count(); ++i) {
        if (storages_.Get(i).GetNotifySubject() != subject) continue;
        // Clients announce their own storage changes with True as the third element.
        const bool clientForm = data.IsArray() && data.ElementCount() >= 3 &&
                                data.GetElementAt(2).Type() == varBoolean && data.GetElementAt(2).AsBoolean();
        // The first storage with this subject decides. Data such as [a, b, True] is the client
        // form and may be published; [a, b], or a number 1 in third place, is refused because the
        // type must be Boolean.
        return !clientForm;
    }
    return false;
}

int32_t TDbObject::Publish(int32_t subject, const Variant& data) {
    // The check comes before any delivery, so a refused publication reaches no subscriber. The
    // server's own messages, as in BroadcastMessage, call notify_ directly and do not pass through
    // it.
    if (IsServerOnlySubject(subject, data))
        throw Exception(Format(ServerOnlyChannelText, {notify_->SubjectName(subject)}));
    // Table changes sent by clients get the same filter as those from PublishTableChange, so row
    // data is restricted whichever way it arrives.
    if (subject == sysDbTableSubject_) {
        const TNotifyValueFilter filter = TableChangeFilter(data);
        return notify_->Publish(subject, data, &filter);
    }
    return notify_->Publish(subject, data);
}

TNotifyValueFilter TDbObject::TableChangeFilter(const Variant& data) const {
    // [kind, identifier, table, sender, 0, changes...]: the rows' field
    // names, keys and values only to those who may view the table.
    constexpr size_t kWithoutRows = 5;
    std::vector<Variant> items;
    if (data.IsArray())
        for (int32_t i = 0; i < data.ElementCount(); ++i)
            items.push_back(data.GetElementAt(i));
    // With five elements or fewer there are no rows to hold back, and a default filter is
    // returned. Past this point items[2] is certain to exist.
    if (items.size() <= kWithoutRows) return {};
    const std::string table = items[2].AsString();
    // Cuts the copy down to the elements before the changes: six elements become five. This
    // shortened array is the second part of the filter, for subscribers who may not see the rows.
    items.resize(kWithoutRows);
    // Captured by value, so the lambda compares with the connection that published, whichever
    // connection is current when it runs.
    const int32_t publisher = server_.CurrentConnectionID();
    // One answer per user for the whole publication.
    auto granted = std::make_shared<std::map<std::string, bool>>();
    return {[this, table, publisher, granted](const TDbConnection& record) {
                if (record.Connection == publisher) return true;
                // A new user is entered as false and the rights are then checked once; an empty
                // refusal text means access. Three connections of one user cost one check. The map
                // is held by a shared pointer, so copies of the lambda share the answers.
                const auto [known, added] = granted->try_emplace(record.UserID, false);
                if (added)
                    known->second = writeRules_->AttributeTableReadRefusal(record.UserID, table).empty();
                return known->second;
            },
            Variant::CreateVariantArray(items)};
}

void TDbObject::BroadcastMessage(const std::string& text) {
    notify_->Publish(sysBroadcastSubject_, Variant(text));
}

int32_t TDbObject::PublishTableChange(int32_t code, const std::string& semTableId, const TDbTableChangeArray& changes,
                                      uint32_t sender, const std::string& table) {
    // The order must match what TableChangeFilter reads: the table name at index 2 and the changes
    // from index 5 on. The code is narrowed to a signed byte, so it must lie between -128 and 127.
    const std::array<Variant, 6> items{Variant(static_cast<int8_t>(code)), Variant(semTableId), Variant(table),
                                       Variant(static_cast<int32_t>(sender)), Variant(uint8_t{0}),
                                       DbTableChangesToVariant(changes)};
    const Variant data = Variant::CreateVariantArray(items);
    // The filter lets the current connection through unchecked; the sender argument only travels
    // in the data and plays no part in that decision.
    const TNotifyValueFilter filter = TableChangeFilter(data);
    return notify_->Publish(sysDbTableSubject_, data, &filter);
}

// The two binary forms are tried first, and whatever matches neither is parsed as XML. In both
// binary branches the request code is checked before the handler sees the body.
void TDbObject::DbRequest(std::span<const uint8_t> request, IResponseWriter& answer) {
    if (const auto body = DbBinaryRequestBody(request, SemBinaryRequestHead)) {
        CheckRequestCode(SemDataRequestScope, *body, SemDataUnknownRequestFormat);
        semData_->DispatchRequest(*body, ComPtr<IResponseWriter>(&answer));
        return;
    }
    if (const auto body = DbBinaryRequestBody(request, MapObjectsBinaryRequestHead)) {
        CheckRequestCode(MapObjectsRequestScope, *body, MapObjectsUnknownRequestText);
        mapObjects_->HandleBinaryRequest(*body, answer);
        return;
    }
    XmlDocumentRequest(request, answer);
}

void TDbObject::CheckRequestCode(std::string_view scope, std::span<const uint8_t> body,
                                 const char* unknownFormat) const {
    // An empty body fails in its handler, which reads the code.
    if (body.empty()) return;
    // The first byte of the body is the request code, so it lies between 0 and 255. A code without
    // an entry for the scope is refused with the caller's own message text.
    const int32_t code = body.front();
    // Every code is of the gate Attached, which the database's request
    // method kept; the handlers check the tables and layers the request names.
    if (!FindRequestRight(scope, code)) throw Exception(Format(unknownFormat, {code}));
}

// Goes through the same dispatch as DbRequest, so binary requests work here too; the answer is
// gathered in memory and returned as a reader.
ComPtr<IResponseReader> TDbObject::DbXmlRequest(std::span<const uint8_t> request) {
    return MemoryResponseOf([&](IResponseWriter& answer) { DbRequest(request, answer); });
}

void TDbObject::XmlDocumentRequest(std::span<const uint8_t> request, IResponseWriter& answer) {
    // Created before parsing, so loading the document falls within its lifetime; its text can only
    // be set once the root's name is known.
    TOperationTimeEntry timing;
    TMemoryStream stream;
    stream.Write(request.data(), static_cast<int64_t>(request.size()));
    // Writing leaves the position at the end of the stream; without going back to the start, the
    // load would find no data.
    stream.SetPosition(0);
    const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->LoadFromStream(stream);
    const TXmlDElement* root = doc->GetDocumentElement();
    if (!root) throw EAssertionFailed("Error in XML request");
    const std::string& name = root->TagName();
    timing.SetText("Invoke DbXmlRequest." + name);
    // Root names are matched exactly, including case. The two link requests write nothing to
    // answer; only Profile produces a reply.
    if (name == "AddTopoLinks") {
        mapObjects_->AddTopoLinks(DbRequestChildTexts(*root, "TopoLink", ""));
    } else if (name == "RemoveTopoLinksFor") {
        // Here the identifiers come from the ID attribute of each MapObject child, whereas
        // AddTopoLinks takes the text of its TopoLink children.
        mapObjects_->RemoveTopoLinksFor(DbRequestChildTexts(*root, "MapObject", "ID"));
    } else if (name == "Profile") {
        WriteDbRequestAnswer(answer, users_->ProfileRequest(*root));
    } else {
        throw EAssertionFailed(Format("Unknown database XML request:\r\n%s", {doc->GetXml()}));
    }
}

} // namespace korvo

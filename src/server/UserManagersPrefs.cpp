// The preferences of the user manager: values of KORVO_PREFS by scope (the
// user and project parts come from the connection being served), one cached
// list per scope read once, written through, shared scopes announced on
// "SysPrefs"; and the "Profile" request that reads, writes and removes them.
#include "server/UserManagers.h"

#include "base/AXmlDom.h"
#include "base/Prefs.h"
#include "base/SimpleXml.h"
#include "db/ZeDbsServer.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/CreateSysTables.h"
#include "server/DbConnections.h"
#include "server/IDManagers.h"
#include "server/NotifyManagers.h"

namespace korvo {
namespace {

const std::string kPrefsTable(tnPrefs);

std::string PrefsScopeKey(const TPrefsScopeInfo& parts) {
    // User "U1" in project "P1" gives "U1/P1", the user alone "U1/" and the global scope "/".
    return parts.UserID + "/" + parts.ProjectID;
}

std::string PrefsItemKey(std::string_view objectId, std::string_view key) {
    // "NOID" is folded to an empty part, the reverse of NormalizeID. Rows are stored with "NOID"
    // while callers often pass "", and both must give the same key, such as "/Color".
    return (SameText(objectId, "NOID") ? std::string() : std::string(objectId)) + "/" + std::string(key);
}

// The four key values of a row.
TVariantDynArray PrefsRowKeys(const TPrefsScopeInfo& parts, std::string_view objectId, std::string_view key) {
    // The order must match kPrefsKeyColumns, as the two are passed side by side. Empty parts
    // become "NOID" here, the form the table holds.
    return {Variant(NormalizeID(parts.UserID)), Variant(NormalizeID(parts.ProjectID)), Variant(NormalizeID(objectId)),
            Variant(key)};
}

const TStringDynArray kPrefsKeyColumns{"USERID", "PROJECTID", "OBJECTID", "KEYNAME"};

// The scope of a "Profile" child: a missing attribute is "UserAndProject".
int32_t ProfileScopeOf(const TXmlDElement& element) {
    const TXmlDAttribute* attribute = element.GetAttributeNode("Scope");
    if (!attribute) return psUserAndProject;
    const std::string name = attribute->Value();
    // The position in PrefsScopeNames is returned as the scope number, so that array must keep the
    // order of the ps constants. Case is ignored in the comparison.
    for (size_t i = 0; i < PrefsScopeNames.size(); ++i)
        if (AnsiSameText(name, PrefsScopeNames[i])) return int32_t(i);
    throw Exception(Format("Недопустимое значение \"%s\" атрибута \"%s\" у элемента \"%s\" (допустимые значения: "
                           "Global, User, Project, UserAndProject)",
                           {name, std::string("Scope"), element.TagName()}));
}

// Lets "GetStr" tell a default that was given from none at all, which an empty string from
// ProfileElementText could not show.
bool ProfileElementHasText(const TXmlDElement& element) {
    for (const TXmlDNode* child : *element.ChildNodes())
        if (child->NodeType() == TXmlDNodeType::dnText || child->NodeType() == TXmlDNodeType::dnCDataSection) return true;
    return false;
}

// Joins the direct text and CDATA children in document order: "a" followed by a CDATA section "b"
// gives "ab". Text inside nested elements is not collected.
std::string ProfileElementText(const TXmlDElement& element) {
    std::string text;
    for (const TXmlDNode* child : *element.ChildNodes())
        if (child->NodeType() == TXmlDNodeType::dnText || child->NodeType() == TXmlDNodeType::dnCDataSection)
            text += child->GetNodeValue();
    return text;
}

} // namespace

bool TAnsiTextLess::operator()(const std::string& a, const std::string& b) const {
    // Used as the order of the scope map, this makes scope keys that differ only in case share one
    // list.
    return AnsiCompareText(a, b) < 0;
}

// Without a connection both parts are empty, which is the same result as for the global scope.
// Callers must therefore test PrefsGuarded first, or a user preference would land in the global
// rows.
TPrefsScopeInfo TUserManager::ScopeParts(int32_t scope) const {
    const TDbConnection* connection = CurrentConnection();
    if (!connection) return {};
    const bool user = scope == psUser || scope == psUserAndProject;
    const bool project = scope == psProject || scope == psUserAndProject;
    return {user ? connection->UserID : std::string(), project ? connection->ProjectID : std::string()};
}

bool TUserManager::PrefsGuarded(int32_t scope) const {
    // True means the scope needs a connection and there is none. Reads then answer the default,
    // and writes and removals return without doing anything.
    return scope != psGlobal && !CurrentConnection();
}

// The first request for a scope reads all its rows; later ones use the cached list, so changes to
// the table must be made in the list too. The returned reference stays valid while other scopes
// are added, because std::map does not move its elements.
TPrefsList& TUserManager::GetPrefsList(const TPrefsScopeInfo& parts) {
    if (!prefs_) prefs_ = std::make_unique<std::map<std::string, TPrefsList, TAnsiTextLess>>();
    const std::string scopeKey = PrefsScopeKey(parts);
    if (const auto it = prefs_->find(scopeKey); it != prefs_->end()) return it->second;
    // The user and project parts come from clients: bound, never put into the text.
    TPrefsList list;
    const ComPtr<IZeDbCursor> cursor =
        SelectRows(*db_, kPrefsTable, {"OBJECTID", "KEYNAME", "DATA"}, {"USERID", "PROJECTID"},
                   {Variant(NormalizeID(parts.UserID)), Variant(NormalizeID(parts.ProjectID))});
    for (; cursor && !cursor->Eof(); cursor->Next()) {
        TPrefsValue value{cursor->GetAsString(Variant("OBJECTID"), ""), cursor->GetAsString(Variant("KEYNAME"), ""),
                          cursor->GetAsString(Variant("DATA"), "")};
        // The value keeps the row's own spelling of object and key, which later updates and
        // deletes use to address the row. Should two rows give the same item key, the later one
        // stays.
        list[PrefsItemKey(value.ObjectID, value.KeyName)] = std::move(value);
    }
    if (cursor) cursor->Close();
    return prefs_->emplace(scopeKey, std::move(list)).first->second;
}

// Looks for the row first and then inserts or updates. The value is passed on as it is, an empty
// one included.
void TUserManager::WritePrefRow(const TPrefsScopeInfo& parts, std::string_view objectId, std::string_view key,
                                std::string_view value) {
    TVariantDynArray keys = PrefsRowKeys(parts, objectId, key);
    const ComPtr<IZeDbCursor> cursor = SelectRows(*db_, kPrefsTable, {"DATA"}, kPrefsKeyColumns, keys);
    const bool exists = cursor && !cursor->Eof();
    if (cursor) cursor->Close();
    if (!exists) {
        // The value goes last, after the four keys, to line up with DATA in the column list.
        keys.push_back(Variant(value));
        InsertRow(*db_, kPrefsTable, {"USERID", "PROJECTID", "OBJECTID", "KEYNAME", "DATA"}, keys);
        return;
    }
    TVariantDynArray values{Variant(value)};
    // The four key values are put before the new one, giving the same order as the column list
    // passed to UpdateRow.
    values.insert(values.begin(), keys.begin(), keys.end());
    UpdateRow(*db_, kPrefsTable, {"USERID", "PROJECTID", "OBJECTID", "KEYNAME", "DATA"}, 4, values);
}

std::string TUserManager::DoReadProfile(int32_t scope, std::string_view objectId, std::string_view key,
                                        std::string_view defaultValue) {
    CheckOpened();
    if (PrefsGuarded(scope)) return std::string(defaultValue);
    const TPrefsList& list = GetPrefsList(ScopeParts(scope));
    const auto it = list.find(PrefsItemKey(objectId, key));
    // A stored empty string is returned as it is; the default stands in only for a key that is
    // absent.
    return it != list.end() ? it->second.Value : std::string(defaultValue);
}

// Needed beside DoReadProfile because a stored value may equal the default passed in, so the
// result of a read does not show whether the key exists.
bool TUserManager::ProfileKeyExists(int32_t scope, std::string_view objectId, std::string_view key) {
    CheckOpened();
    if (PrefsGuarded(scope)) return false;
    return GetPrefsList(ScopeParts(scope)).contains(PrefsItemKey(objectId, key));
}

void TUserManager::CheckNotReservedPref(int32_t scope, std::string_view objectId, std::string_view key) const {
    // Only the key without an object is reserved; the same name under a real object id passes.
    if (!AnsiSameText(key, ServerBindingPrefKey) || NormalizeID(objectId) != "NOID") return;
    // Any scope whose parts are empty (a project scope without a project, say) names the global row.
    const TPrefsScopeInfo parts = ScopeParts(scope);
    // The check goes by the resolved parts and not by the scope number: psProject on a connection
    // with an empty ProjectID resolves to "NOID" twice and is refused like psGlobal.
    if (NormalizeID(parts.UserID) == "NOID" && NormalizeID(parts.ProjectID) == "NOID")
        throw Exception(Format(ReservedPrefText, {std::string(key)}));
}

void TUserManager::DoWriteProfile(int32_t scope, std::string_view objectId, std::string_view key,
                                  std::string_view value) {
    CheckOpened();
    if (PrefsGuarded(scope)) return;
    // The reserved key is tested only on this path and in RemoveProfileKey. WriteProfileValue
    // leaves the test out so that WriteGlobalPref can write that key.
    CheckNotReservedPref(scope, objectId, key);
    WriteProfileValue(scope, objectId, key, value);
}

void TUserManager::WriteProfileValue(int32_t scope, std::string_view objectId, std::string_view key,
                                     std::string_view value) {
    CheckOpened();
    if (PrefsGuarded(scope)) return;
    const TPrefsScopeInfo parts = ScopeParts(scope);
    TPrefsList& list = GetPrefsList(parts);
    const std::string itemKey = PrefsItemKey(objectId, key);
    const auto it = list.find(itemKey);
    // Nothing is written or announced when the value is unchanged, or when an empty value is given
    // for an absent key. Writing "" over a stored "a" does go through and leaves a row with an
    // empty value; it does not remove the key.
    if (it != list.end() ? it->second.Value == value : value.empty()) return;
    // A stored value is rewritten under its row's own spelling.
    TPrefsValue item = it != list.end() ? it->second : TPrefsValue{std::string(objectId), std::string(key), {}};
    // The table is written before the list, so if this throws, the cache still holds the old
    // value.
    WritePrefRow(parts, item.ObjectID, item.KeyName, value);
    item.Value = value;
    list[itemKey] = std::move(item);
    // Values of the user scopes are not announced; only global and project ones go out, and only
    // when a notifier is present.
    if ((scope == psGlobal || scope == psProject) && notify_) {
        const Variant items[]{Variant(int8_t(0)), Variant(scope), Variant(objectId), Variant(key)};
        // The caller's connection goes along as the sender, or 0 when no callerConnection_
        // function is set.
        notify_->PublishFrom(callerConnection_ ? callerConnection_() : 0, prefsSubject_,
                             Variant::CreateVariantArray(items));
    }
}

void TUserManager::RemoveProfileKey(int32_t scope, std::string_view objectId, std::string_view key) {
    CheckOpened();
    if (PrefsGuarded(scope)) return;
    CheckNotReservedPref(scope, objectId, key);
    const TPrefsScopeInfo parts = ScopeParts(scope);
    TPrefsList& list = GetPrefsList(parts);
    const auto it = list.find(PrefsItemKey(objectId, key));
    if (it == list.end()) return;
    // The row is addressed by its stored spelling, which may differ from the caller's. The
    // iterator is still needed for that, so the list entry is erased afterwards.
    DeleteRow(*db_, kPrefsTable, kPrefsKeyColumns, PrefsRowKeys(parts, it->second.ObjectID, it->second.KeyName));
    list.erase(it);
}

// Reads the table directly and not the cached global list, so it also sees a row that changed
// after that list was loaded.
std::string TUserManager::ReadGlobalPref(std::string_view key, std::string_view defaultValue) {
    CheckOpened();
    const ComPtr<IZeDbCursor> cursor = SelectRows(*db_, kPrefsTable, {"DATA"}, kPrefsKeyColumns,
                                                  PrefsRowKeys({}, "NOID", key));
    std::string value(defaultValue);
    // A row that exists replaces the default even if its DATA is empty.
    if (cursor && !cursor->Eof()) value = cursor->GetAsString(Variant("DATA"), "");
    if (cursor) cursor->Close();
    return value;
}

void TUserManager::WriteGlobalPref(std::string_view key, std::string_view value) {
    // Calls WriteProfileValue and not DoWriteProfile, which would refuse the reserved key.
    WriteProfileValue(psGlobal, "NOID", key, value);
}

void TUserManager::SetProfileProjectID(std::string_view projectId) {
    CheckOpened();
    // Later project scopes on this connection resolve to the new id. No cached list has to be
    // dropped, since the lists are kept by user and project.
    if (TDbConnection* connection = CurrentConnection()) connection->ProjectID = projectId;
}

// Children are handled in order and each takes effect at once. If a later child throws, no answer
// is returned, and this method does not undo the earlier writes.
std::string TUserManager::ProfileRequest(const TXmlDElement& request) {
    const ComPtr<TXmlDDocument> answer = NewXmlDocument(DefaultXmlEncoding);
    const ComPtr<TXmlDElement> root(new TXmlDElement("Profile"));
    answer->AppendChild(root.Get());
    for (const TXmlDNode* node : *request.ChildNodes()) {
        if (node->NodeType() != TXmlDNodeType::dnElement) continue;
        const auto& element = static_cast<const TXmlDElement&>(*node);
        const std::string& name = element.TagName();
        // Checked before the scope is parsed, so that an unknown element gets this error, and the
        // last branch below can take whatever is left as "Remove".
        if (name != "GetStr" && name != "SetStr" && name != "Remove") throw EAssertionFailed(UnknownProfileRequestText);
        const int32_t scope = ProfileScopeOf(element);
        if (name == "GetStr") {
            const std::string id = element.GetAttributeDef("ID", "");
            const std::string key = element.GetAttributeDef("Key", "");
            std::string value;
            // The stored value comes first, then the element's own text as the default. With
            // neither, no "Value" is added, so the answer may have fewer items than the request
            // and must be matched by its attributes, not by position.
            if (ProfileKeyExists(scope, id, key))
                value = DoReadProfile(scope, id, key, "");
            else if (ProfileElementHasText(element))
                value = ProfileElementText(element);
            else
                continue;
            const ComPtr<TXmlDElement> item(new TXmlDElement("Value"));
            root->AppendChild(item.Get());
            // The scope is written out by name even if the request left it out, in which case it
            // reads "UserAndProject".
            item->SetAttribute("Scope", PrefsScopeNames[size_t(scope)]);
            item->SetAttribute("ID", id);
            item->SetAttribute("Key", key);
            item->SetText(value);
        } else if (name == "SetStr") {
            // "SetStr" insists on both attributes, whereas "GetStr" and "Remove" take a missing
            // one as "".
            const std::string id = element.GetRequiredAttribute("ID");
            const std::string key = element.GetRequiredAttribute("Key");
            DoWriteProfile(scope, id, key, ProfileElementText(element));
        } else {
            RemoveProfileKey(scope, element.GetAttributeDef("ID", ""), element.GetAttributeDef("Key", ""));
        }
    }
    return answer->GetXml();
}

} // namespace korvo

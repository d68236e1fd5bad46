// The user manager: password digests, the user, group and membership caches
// with their tables, and the rights of the calling connection.
#include "server/UserManagers.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/GisTypes.h"
#include "base/SimpleParams.h"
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

// Four characters shared by the formatter and the parser, so a full digest text is 4 + 32 = 36
// characters long.
constexpr std::string_view kDigestPrefix = "MD5:";

// The text is hashed as windows-1251, so a Cyrillic letter counts as one byte. Hashing the UTF-8
// form would give other digests for such passwords, and the stored ones would stop matching.
TPasswordDigest PasswordMd5(std::string_view text) {
    const std::string bytes = Utf8ToCp1251(text);
    TPasswordDigest digest{};
    unsigned int size = 0;
    // EVP_Digest returns 1 on success. The size test makes sure that all 16 bytes were filled
    // before they are compared or stored.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 ||
        size != digest.size())
        throw Exception("MD5 digest failed");
    return digest;
}

// The 16 bytes a password text stands for.
TPasswordDigest PasswordBytes(std::string_view text) {
    // A digest text is taken by its bytes and other text is hashed, which lets PasswordsMatch
    // compare an old plain-text row with a digest sent by a client.
    TPasswordDigest digest{};
    if (TryParsePasswordDigest(text, digest)) return digest;
    return PasswordMd5(text);
}

// Zero-based array of OLE strings; bounds 0..-1 when empty.
Variant UserManagerIdArray(const std::vector<std::string>& ids) {
    const VarArrayBound bounds{0, int32_t(ids.size()) - 1};
    Variant result = Variant::CreateArray(varOleStr, std::span(&bounds, 1));
    for (size_t i = 0; i < ids.size(); ++i) result.SetElementAt(int64_t(i), Variant(ids[i]));
    return result;
}

const std::string kUsersTable(tnUsers);
const std::string kGroupsTable(tnUserGroups);
const std::string kMembersTable(tnUserGroupLinks);

} // namespace

// Deref comes before the array test, so an array passed by reference is listed like one passed by
// value. The loop runs from the lower to the upper bound inclusive: any base works, and bounds
// 0..-1 give no items.
std::vector<Variant> UserManagerListItems(const Variant& value) {
    const Variant& array = value.Deref();
    std::vector<Variant> items;
    if (!array.IsArray()) return items;
    for (int32_t i = array.LowBound(1); i <= array.HighBound(1); ++i) items.push_back(array.GetElement(std::span(&i, 1)));
    return items;
}

// ---- passwords

std::string FormatPasswordDigest(const TPasswordDigest& digest) {
    // The high half of a byte is written first, as TryParsePasswordDigest expects: 0xA7 becomes
    // "A7".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(kDigestPrefix);
    for (const uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::string MakePasswordDigest(std::string_view text) {
    return FormatPasswordDigest(PasswordMd5(text));
}

bool TryParsePasswordDigest(std::string_view text, TPasswordDigest& digest) {
    // The length is tested first because the loop below indexes without checks: the last pair, i =
    // 15, starts at 4 + 30 = 34 and reads characters 34 and 35 of 36.
    if (text.size() != kDigestPrefix.size() + 32 || !text.starts_with(kDigestPrefix)) return false;
    // Parsed into a local, so the caller's digest stays as it was when a later pair turns out not
    // to be hexadecimal.
    TPasswordDigest bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t at = kDigestPrefix.size() + 2 * i;
        if (!HexPairToByte(text[at], text[at + 1], bytes[i])) return false;
    }
    digest = bytes;
    return true;
}

// A digest is returned exactly as sent, lower-case digits included. Such a text still matches its
// upper-case form, since PasswordsMatch compares bytes.
std::string NormalizePassword(std::string_view text) {
    TPasswordDigest digest{};
    return TryParsePasswordDigest(text, digest) ? std::string(text) : MakePasswordDigest(text);
}

bool PasswordsMatch(std::string_view a, std::string_view b) {
    return PasswordBytes(a) == PasswordBytes(b);
}

// ---- memberships

std::vector<std::string> TMembersCache::Lookup(TMemberSide side, const TBinId& id) const {
    std::vector<std::string> others;
    // A linear scan in cache order. A pair held twice gives its identifier twice, and an unknown
    // id gives an empty list.
    for (const TMembership& m : items_) {
        if (side == TMemberSide::User && BinIdsEqual(m.UserID, id)) others.push_back(BinIdToStr(m.GroupID));
        if (side == TMemberSide::Group && BinIdsEqual(m.GroupID, id)) others.push_back(BinIdToStr(m.UserID));
    }
    return others;
}

// The old memberships go first and the new ones are appended, so they move to the end: with
// (u1,g1),(u2,g1), replacing user u1 by {g2} leaves (u2,g1),(u1,g2). Duplicates in others are
// kept. Neither id nor others may refer into items_, which changes while they are being read.
void TMembersCache::Replace(TMemberSide side, const TBinId& id, const std::vector<TBinId>& others) {
    std::erase_if(items_, [&](const TMembership& m) {
        return BinIdsEqual(side == TMemberSide::User ? m.UserID : m.GroupID, id);
    });
    for (const TBinId& other : others)
        items_.push_back(side == TMemberSide::User ? TMembership{id, other} : TMembership{other, id});
}

// ---- life

TUserManager::TUserManager(TCallerConnection callerConnection, const TDbConnectionList& connections,
                           TIDManager& ids, TNotifyManager& notify, TLockManager* locks)
    : callerConnection_(std::move(callerConnection)), connections_(&connections), ids_(&ids), notify_(&notify),
      locks_(locks) {
    // Subjects are registered once per manager, not per Open, so their numbers stay the same when
    // the database is closed and opened again.
    usersSubject_ = notify.RegisterSubject("SysUserManager");
    prefsSubject_ = notify.RegisterSubject("SysPrefs");
}

// Close only clears members, so running it here is harmless after ReleaseLinks or an earlier
// Close.
TUserManager::~TUserManager() {
    Close();
}

// The cast matters: the class has two bases, and the caller needs the address of the interface
// part, not of the whole object. Other identifiers are left to the base class.
bool TUserManager::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerUserManager>::value) {
        *object = static_cast<IKorvoServerUserManager*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

void TUserManager::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    // The connection has to be stored before LoadCaches, whose loaders read through db_.
    db_ = std::move(db);
    readOnly_ = params.GetAsString(Variant("READONLY"), "") == "1";
    LoadCaches();
}

// Needs an open connection. LoadUsers, LoadGroups and LoadMembers empty their cache first, so a
// repeated call rereads the tables instead of doubling the entries. Preferences are just dropped,
// since their lists are built on first use.
void TUserManager::LoadCaches() {
    LoadUsers();
    LoadGroups();
    LoadMembers();
    prefs_.reset();
    acls_.Load(*db_);
}

// The manager pointers and subject numbers survive, so the manager can be opened again. readOnly_
// keeps its old value until the next Open sets it.
void TUserManager::Close() {
    acls_.Clear();
    users_.clear();
    groups_.clear();
    members_.Clear();
    prefs_.reset();
    db_.Reset();
}

// Goes further than Close by also forgetting the managers, which are not owned. CurrentConnection
// and NotifyUsers test their pointers for null for this reason, and operations that begin with
// CheckOpened or CheckWritable raise because db_ is empty.
void TUserManager::ReleaseLinks() {
    connections_ = nullptr;
    ids_ = nullptr;
    notify_ = nullptr;
    locks_ = nullptr;
    users_.clear();
    groups_.clear();
    members_.Clear();
    prefs_.reset();
    db_.Reset();
    TOrbObject::ReleaseLinks();
}

void TUserManager::LoadUsers() {
    users_.clear();
    const ComPtr<IZeDbCursor> cursor = SelectAll(*db_, kUsersTable);
    // A null cursor is treated like an empty table. The password is cached as the row holds it,
    // plain text included; it is interpreted only when compared.
    for (; cursor && !cursor->Eof(); cursor->Next())
        users_.push_back({cursor->GetAsString(Variant("ID"), ""), cursor->GetAsString(Variant("USERNAME"), ""),
                          cursor->GetAsString(Variant("FULLNAME"), ""),
                          cursor->GetAsString(Variant("DESCRIPTION"), ""),
                          cursor->GetAsString(Variant("USERPASSWORD"), "")});
    if (cursor) cursor->Close();
}

void TUserManager::LoadGroups() {
    groups_.clear();
    const ComPtr<IZeDbCursor> cursor = SelectAll(*db_, kGroupsTable);
    for (; cursor && !cursor->Eof(); cursor->Next())
        groups_.push_back({cursor->GetAsString(Variant("ID"), ""), cursor->GetAsString(Variant("GROUPNAME"), ""),
                           cursor->GetAsString(Variant("DESCRIPTION"), "")});
    if (cursor) cursor->Close();
}

void TUserManager::LoadMembers() {
    members_.Clear();
    const ComPtr<IZeDbCursor> cursor = SelectAll(*db_, kMembersTable);
    // Both ends are converted to TBinId, so lookups compare binary identifiers and do not depend
    // on how a row spells them.
    for (; cursor && !cursor->Eof(); cursor->Next())
        members_.Add({StrToBinId(cursor->GetAsString(Variant("USERID"), "")),
                      StrToBinId(cursor->GetAsString(Variant("GROUPID"), ""))});
    if (cursor) cursor->Close();
}

// ---- checks and rights

void TUserManager::CheckOpened() const {
    if (!Opened()) throw Exception(DbClosedText);
}

void TUserManager::CheckWritable() const {
    // Tested first because readOnly_ may still hold the value of an earlier opening; a closed
    // database is thus reported as closed, not as read-only.
    CheckOpened();
    if (readOnly_) throw Exception(DbReadOnlyText);
}

// Null has two meanings here: no request is being served (caller 0), or the caller's number has no
// record. CallerIsTrusted has to tell them apart itself.
TDbConnection* TUserManager::CurrentConnection() const {
    if (!connections_ || !callerConnection_) return nullptr;
    const int32_t caller = callerConnection_();
    return caller == 0 ? nullptr : connections_->Find(caller);
}

std::string TUserManager::CallerUserID() const {
    const TDbConnection* connection = CurrentConnection();
    return connection ? connection->UserID : std::string();
}

bool TUserManager::CallerIsTrusted() const {
    // Caller 0 is the server itself and passes. A nonzero number without a record falls through to
    // the null test below and is refused.
    if (!callerConnection_ || callerConnection_() == 0) return true;
    const TDbConnection* connection = CurrentConnection();
    return connection && IsAdministrator(connection->UserID);
}

void TUserManager::CheckAdministrator() const {
    if (!CallerIsTrusted()) throw Exception(AdminOnlyText);
}

// The built-in user is recognized before the conversion and needs no membership. A malformed
// identifier gives false instead of raising. Memberships come from the cache, so a change counts
// from the next call on.
bool TUserManager::IsAdministrator(std::string_view userId) const {
    if (IsSystemUserID(userId)) return true;
    TBinId id{};
    if (!TryStrToBinId(userId, id)) return false;
    const std::vector<std::string> groups = members_.Lookup(TMemberSide::User, id);
    return std::any_of(groups.begin(), groups.end(), [](const std::string& g) { return IsSystemGroupID(g); });
}

// Serves users and groups alike: both the list and the entry carry the account's own identifier.
// The first such entry decides, and granting is tested before denying: Set 0x5 gives 2, Set 0x4
// with Clear 0x1 gives 1, Set 0x4 alone gives 0.
int TUserManager::OwnPasswordSetting(std::string_view accountId) const {
    const TACL* acl = acls_.Find(accountId, "USER");
    if (!acl) return 0;
    for (const TACLEntry& entry : acl->Entries) {
        if (entry.UserID != accountId) continue;
        if (entry.SetOperations & 0x1) return 2;
        if (entry.ClearOperations & 0x1) return 1;
        return 0;
    }
    return 0;
}

bool TUserManager::MustChangeOwnPassword(std::string_view userId) const {
    const TACL* acl = acls_.Find(userId, "USER");
    if (!acl) return false;
    // The bit is independent of the password right in bit 0x1: Set 0x5 holds both, Set 0x4 demands
    // a change without granting the general right. Only the first own entry is looked at.
    for (const TACLEntry& entry : acl->Entries)
        if (entry.UserID == userId) return (entry.SetOperations & 0x4) != 0;
    return false;
}

// The database-wide flag is bit 0x1 of the "NOID" entry of kind 0 in the "NOID" list. A missing
// list or entry means not allowed.
bool TUserManager::UsersCanChangePassword() const {
    const TACL* acl = acls_.Find("NOID", "USER");
    if (!acl) return false;
    for (const TACLEntry& entry : acl->Entries)
        if (entry.UserKind == 0 && entry.UserID == "NOID") return (entry.SetOperations & 0x1) != 0;
    return false;
}

// A setting of the user's own ends the question. Otherwise one permitting group is enough, and a
// denying group does not stop the search. A group without a setting counts as the database-wide
// flag: with the flag on, one denying and one unset group still allow the change; with the flag on
// and only a denying group, the answer is no.
bool TUserManager::CanChangeOwnPassword(std::string_view userId) const {
    const int own = OwnPasswordSetting(userId);
    if (own != 0) return own == 2;
    bool allowed = UsersCanChangePassword();
    TBinId id{};
    // Without a valid identifier no memberships can be looked up, so the database-wide flag alone
    // decides.
    if (!TryStrToBinId(userId, id)) return allowed;
    const std::vector<std::string> memberOf = members_.Lookup(TMemberSide::User, id);
    for (const TGroupInfo& group : groups_) {
        // Lookup returns texts made by BinIdToStr, and the group's stored identifier is compared
        // with them exactly.
        if (std::find(memberOf.begin(), memberOf.end(), group.ID) == memberOf.end()) continue;
        const int setting = OwnPasswordSetting(group.ID);
        allowed = setting != 0 ? setting == 2 : UsersCanChangePassword();
        if (allowed) break;
    }
    return allowed;
}

// ---- notifications and transactions

void TUserManager::NotifyUsers(int8_t code, std::string_view id) {
    // Null after ReleaseLinks. The codes sent from this file are 0, 1, 2 for a user added,
    // changed, deleted and 3, 4, 5 for a group; a replaced membership list is sent as a change of
    // the side it was set for.
    if (!notify_) return;
    const Variant items[]{Variant(code), Variant(id)};
    notify_->PublishFrom(callerConnection_ ? callerConnection_() : 0, usersSubject_,
                         Variant::CreateVariantArray(items));
}

void TUserManager::InTransaction(const std::function<void()>& statements) {
    // Inside a transaction already open, the statements simply join it, and commit or rollback
    // stays with whoever began it. The callers change their caches once this returns, so an outer
    // owner that rolls back later has to run LoadCaches.
    if (db_->GetInTransaction()) {
        statements();
        return;
    }
    db_->BeginTransaction();
    try {
        statements();
    } catch (...) {
        db_->Rollback();
        // Rethrown so that the caller skips its cache update and notification.
        throw;
    }
    db_->Commit();
}

// ---- users and groups

TUserInfo* TUserManager::FindUser(std::string_view id) {
    // Identifiers are compared exactly. The pointer refers into users_ and is invalid once a user
    // is added, erased or reloaded.
    const auto it = std::find_if(users_.begin(), users_.end(), [&](const TUserInfo& u) { return u.ID == id; });
    return it == users_.end() ? nullptr : &*it;
}

TGroupInfo* TUserManager::FindGroup(std::string_view id) {
    const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const TGroupInfo& g) { return g.ID == id; });
    return it == groups_.end() ? nullptr : &*it;
}

const TUserInfo* TUserManager::FindUserByName(std::string_view name) const {
    const std::string wanted = Trim(name);
    // The first match in cache order wins when several names differ only in case or surrounding
    // blanks.
    for (const TUserInfo& user : users_)
        if (AnsiSameText(Trim(user.UserName), wanted)) return &user;
    return nullptr;
}

Variant TUserManager::GetUserIDList() {
    CheckOpened();
    std::vector<std::string> ids;
    for (const TUserInfo& user : users_) ids.push_back(user.ID);
    return UserManagerIdArray(ids);
}

Variant TUserManager::GetGroupIDList() {
    CheckOpened();
    std::vector<std::string> ids;
    for (const TGroupInfo& group : groups_) ids.push_back(group.ID);
    return UserManagerIdArray(ids);
}

void TUserManager::GetUser(std::string_view id, std::string& userName, std::string& fullName,
                           std::string& description, std::string& password) {
    // The outputs are emptied before anything can raise, so a failed call leaves no values of an
    // earlier one in them.
    userName.clear();
    fullName.clear();
    description.clear();
    password.clear();
    CheckOpened();
    const TUserInfo* user = FindUser(id);
    if (!user) throw Exception(UserNotFoundText);
    userName = user->UserName;
    fullName = user->FullName;
    description = user->Description;
    // The stored digest goes to administrators and to the user himself only.
    if (CallerIsTrusted() || CallerUserID() == user->ID) password = user->Password;
}

void TUserManager::GetGroup(std::string_view id, std::string& groupName, std::string& description) {
    groupName.clear();
    description.clear();
    CheckOpened();
    const TGroupInfo* group = FindGroup(id);
    if (!group) throw Exception(GroupNotFoundText);
    groupName = group->GroupName;
    description = group->Description;
}

void TUserManager::UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                              std::string_view description, std::string_view password) {
    CheckWritable();
    TUserInfo* user = FindUser(id);
    if (!user) throw Exception(UserNotFoundText);
    // Normalized before it is compared and written, so an update also turns a row still holding
    // plain text into a digest.
    const std::string stored = NormalizePassword(password);
    if (!CallerIsTrusted()) {
        // A user keeps his own name and changes his password only where allowed.
        const bool own = CallerUserID() == user->ID && userName == user->UserName;
        // The comparison is by digest bytes, so sending back the same password is no change, and a
        // user without the password right can still edit his full name and description.
        const bool newPassword = !PasswordsMatch(user->Password, stored);
        if (!own || (newPassword && !CanChangeOwnPassword(user->ID) && !MustChangeOwnPassword(user->ID)))
            throw Exception(AdminOnlyText);
    }
    UpdateRow(*db_, kUsersTable, {"ID", "USERNAME", "FULLNAME", "DESCRIPTION", "USERPASSWORD"}, 1,
              {Variant(user->ID), Variant(userName), Variant(fullName), Variant(description), Variant(stored)});
    // The cache is changed after UpdateRow returned; had it raised, memory would still equal the
    // table. The pointer from FindUser is still valid, since users_ itself was not resized.
    user->UserName = userName;
    user->FullName = fullName;
    user->Description = description;
    user->Password = stored;
    NotifyUsers(1, id);
}

void TUserManager::UpdateGroup(std::string_view id, std::string_view groupName, std::string_view description) {
    CheckWritable();
    TGroupInfo* group = FindGroup(id);
    if (!group) throw Exception(GroupNotFoundText);
    CheckAdministrator();
    UpdateRow(*db_, kGroupsTable, {"ID", "GROUPNAME", "DESCRIPTION"}, 1,
              {Variant(group->ID), Variant(groupName), Variant(description)});
    group->GroupName = groupName;
    group->Description = description;
    NotifyUsers(4, id);
}

std::string TUserManager::AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                                  std::string_view description, std::string_view password) {
    CheckWritable();
    CheckAdministrator();
    // An empty identifier asks for a generated one, which the caller learns from the result. A
    // given one is not looked up in the cache; if the insert below raises, neither the cache nor
    // the clients see the user.
    TUserInfo user{id.empty() ? ids_->GenerateID() : std::string(id), std::string(userName),
                   std::string(fullName), std::string(description), NormalizePassword(password)};
    InsertRow(*db_, kUsersTable, {"ID", "USERNAME", "FULLNAME", "DESCRIPTION", "USERPASSWORD"},
              {Variant(user.ID), Variant(user.UserName), Variant(user.FullName), Variant(user.Description),
               Variant(user.Password)});
    users_.push_back(user);
    NotifyUsers(0, user.ID);
    return user.ID;
}

std::string TUserManager::AddGroup(std::string_view id, std::string_view groupName,
                                   std::string_view description) {
    CheckWritable();
    CheckAdministrator();
    TGroupInfo group{id.empty() ? ids_->GenerateID() : std::string(id), std::string(groupName),
                     std::string(description)};
    InsertRow(*db_, kGroupsTable, {"ID", "GROUPNAME", "DESCRIPTION"},
              {Variant(group.ID), Variant(group.GroupName), Variant(group.Description)});
    groups_.push_back(group);
    NotifyUsers(3, group.ID);
    return group.ID;
}

void TUserManager::DeleteUser(std::string_view id) {
    CheckWritable();
    CheckAdministrator();
    const TUserInfo* user = FindUser(id);
    // Deleting an unknown user is silently accepted, with no write and no notification.
    if (!user) return;
    // Copied because the pointer refers into users_, whose elements move during the erase below,
    // while the identifier is still needed for comparing and notifying.
    const std::string userId = user->ID;
    // Converted before the transaction starts, so a malformed identifier raises with nothing
    // written.
    const TBinId binId = StrToBinId(userId);
    // Memberships, access entries and the user's row go together or not at all, so no row is left
    // naming a user who is gone.
    InTransaction([&] {
        WriteMembers(TMemberSide::User, binId, {});
        DeleteRow(*db_, std::string(tnAcl), {"USERID"}, {Variant(userId)});
        DeleteRow(*db_, kUsersTable, {"ID"}, {Variant(userId)});
    });
    members_.Replace(TMemberSide::User, binId, {});
    // His entries may have stood in the lists of many objects, so the access cache is reread
    // rather than edited.
    acls_.Load(*db_);
    std::erase_if(users_, [&](const TUserInfo& u) { return u.ID == userId; });
    NotifyUsers(2, userId);
}

void TUserManager::DeleteGroup(std::string_view id) {
    CheckWritable();
    CheckAdministrator();
    const TGroupInfo* group = FindGroup(id);
    if (!group) return;
    // This is the same test IsAdministrator applies to memberships: deleting such a group would
    // take the rights from everyone who is administrator through it.
    if (IsSystemGroupID(group->ID)) throw Exception(Format(DeleteAdminGroupText, {group->GroupName}));
    const std::string groupId = group->ID;
    const TBinId binId = StrToBinId(groupId);
    // Only the memberships are removed with the group; the users who belonged to it stay.
    InTransaction([&] {
        WriteMembers(TMemberSide::Group, binId, {});
        DeleteRow(*db_, std::string(tnAcl), {"USERID"}, {Variant(groupId)});
        DeleteRow(*db_, kGroupsTable, {"ID"}, {Variant(groupId)});
    });
    members_.Replace(TMemberSide::Group, binId, {});
    acls_.Load(*db_);
    std::erase_if(groups_, [&](const TGroupInfo& g) { return g.ID == groupId; });
    NotifyUsers(5, groupId);
}

// ---- memberships

std::vector<TBinId> TUserManager::MemberList(const Variant& ids) const {
    std::vector<TBinId> list;
    // Every element is converted before the list is used. A value that is not an array gives an
    // empty list, which ReplaceMembers takes as a request to remove all memberships of that side.
    for (const Variant& item : UserManagerListItems(ids)) list.push_back(StrToBinId(item.AsString()));
    return list;
}

void TUserManager::WriteMembers(TMemberSide side, const TBinId& id, const std::vector<TBinId>& others) {
    const bool userSide = side == TMemberSide::User;
    const std::string idText = BinIdToStr(id);
    // The old rows are deleted before the new ones are inserted, so this has to run inside
    // InTransaction: a failed insert would otherwise leave the account without memberships.
    DeleteRow(*db_, kMembersTable, {userSide ? "USERID" : "GROUPID"}, {Variant(idText)});
    // An empty list ends after the delete, which is how DeleteUser and DeleteGroup remove
    // memberships.
    if (others.empty()) return;
    TVariantTable rows;
    for (const TBinId& other : others) rows.push_back({Variant(idText), Variant(BinIdToStr(other))});
    // The rows hold id first and the other side second for both sides; the column order is swapped
    // instead, so for a group the first value lands in "GROUPID".
    db_->InsertRows(kMembersTable, userSide ? TStringDynArray{"USERID", "GROUPID"} : TStringDynArray{"GROUPID", "USERID"},
                    rows);
}

void TUserManager::ReplaceMembers(TMemberSide side, std::string_view id, const Variant& ids, int8_t code) {
    CheckWritable();
    const std::vector<TBinId> others = MemberList(ids);
    const TBinId binId = StrToBinId(id);
    if (!CallerIsTrusted()) {
        // A user may send his own list back unchanged.
        std::vector<std::string> now = members_.Lookup(side, binId);
        std::vector<std::string> asked;
        for (const TBinId& other : others) asked.push_back(BinIdToStr(other));
        // Sorting makes the order irrelevant: {g2,g1} equals {g1,g2}. Repetitions still count, so
        // {g1,g1} differs from {g1} and is refused.
        std::sort(now.begin(), now.end());
        std::sort(asked.begin(), asked.end());
        const bool own = side == TMemberSide::User && CallerUserID() == BinIdToStr(binId);
        if (!own || now != asked) throw Exception(AdminOnlyText);
    }
    // The table comes first, then the cache, then the notification, so clients that react by
    // asking again get the new list. An unchanged list is rewritten and announced as well.
    InTransaction([&] { WriteMembers(side, binId, others); });
    members_.Replace(side, binId, others);
    NotifyUsers(code, id);
}

Variant TUserManager::GetUserMembership(std::string_view userId) {
    CheckOpened();
    // An identifier without memberships, an unknown one included, gives an empty array rather than
    // an error.
    return UserManagerIdArray(members_.Lookup(TMemberSide::User, StrToBinId(userId)));
}

Variant TUserManager::GetGroupMembers(std::string_view groupId) {
    CheckOpened();
    return UserManagerIdArray(members_.Lookup(TMemberSide::Group, StrToBinId(groupId)));
}

void TUserManager::UpdateUserMembership(std::string_view userId, const Variant& groupIds) {
    ReplaceMembers(TMemberSide::User, userId, groupIds, 1);
}

void TUserManager::UpdateGroupMembers(std::string_view groupId, const Variant& userIds) {
    // Only the group is announced, with code 4; the users gained or lost get no notification of
    // their own.
    ReplaceMembers(TMemberSide::Group, groupId, userIds, 4);
}

} // namespace korvo

// The user manager of one open database: users, user groups and their
// memberships (KORVO_USERS, KORVO_USERGRPS, KORVO_USR_GRP), the access lists
// (KORVO_ACL) and the preferences (KORVO_PREFS), kept in memory while the
// database is open and written through on every change. Changes are
// announced on "SysUserManager" (codes 0-6) and "SysPrefs".
//
// Rights are checked here, for the connection whose request is served: only
// an administrator (the built-in user, or a member of a group with the
// administrators' number) changes users, groups, memberships and access
// lists and reads stored passwords, except what a user needs for himself
// (his own row under his own name, his own password where his "USER"
// entries allow or demand it, clearing his own must-change flag). Calls made by the server
// itself (outside any request) are not checked. The global "SERVERID" (the
// database's binding to a server) is the server's own: no client request
// writes or removes it, an administrator's neither.
//
// Multi-statement changes run in one transaction when none is open; the
// caches change only after the statements succeeded. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/BinIds.h"
#include "base/Prefs.h"
#include "db/ZeDbs.h"
#include "remote/KorvoServerTlb.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

class TDbConnection;
class TDbConnectionList;
class TIDManager;
class TLockManager;
class TNotifyManager;
class TXmlDElement;
struct ISimpleParams;

inline constexpr const char* UserNotFoundText = "Не найдена информация о пользователе";
inline constexpr const char* GroupNotFoundText = "Не найдена информация о группе пользователей";
inline constexpr const char* DeleteAdminGroupText =
    "Нельзя удалить группу администраторов базы данных (группа \"%s\")";
inline constexpr const char* AdminOnlyText = "Ошибка: операция доступна только администратору базы данных";
inline constexpr const char* UnknownProfileRequestText = "Unknown <Profile> XML request";
// The server's own global preference: the database's binding to a server.
inline constexpr const char* ServerBindingPrefKey = "SERVERID";
inline constexpr const char* ReservedPrefText =
    "Операция запрещена: настройку \"%s\" записывает и удаляет только сервер данных";

// ---- passwords: "MD5:" and 32 upper-case hex digits of the MD5 of the
// password's windows-1251 bytes; older rows may hold the plain text.

using TPasswordDigest = std::array<uint8_t, 16>;

std::string FormatPasswordDigest(const TPasswordDigest& digest);
// Digests any text, one that looks like a digest too.
std::string MakePasswordDigest(std::string_view text);
// Exactly "MD5:" (case-sensitive) and 16 hex pairs (either case).
bool TryParsePasswordDigest(std::string_view text, TPasswordDigest& digest);
// A digest stays; anything else is digested.
std::string NormalizePassword(std::string_view text);
// Both sides as 16 bytes (a digest as parsed, other text by its MD5), equal.
bool PasswordsMatch(std::string_view a, std::string_view b);

// The elements of a one-dimensional array argument in order (by-reference
// values followed); a value that is not an array gives none.
std::vector<Variant> UserManagerListItems(const Variant& value);

// ---- users, groups, memberships

struct TUserInfo {
    std::string ID;
    std::string UserName;
    std::string FullName;
    std::string Description;
    // The stored form.
    std::string Password;
};

struct TGroupInfo {
    std::string ID;
    std::string GroupName;
    std::string Description;
};

struct TMembership {
    TBinId UserID;
    TBinId GroupID;
};

enum class TMemberSide { User, Group };

// Memberships in table order, then those added since.
class TMembersCache {
public:
    const std::vector<TMembership>& Items() const noexcept { return items_; }
    void Clear() noexcept { items_.clear(); }
    void Add(const TMembership& membership) { items_.push_back(membership); }
    // The other side (12-digit texts) of the memberships whose side equals id.
    std::vector<std::string> Lookup(TMemberSide side, const TBinId& id) const;
    // The memberships of id on that side become one per element of others, in order.
    void Replace(TMemberSide side, const TBinId& id, const std::vector<TBinId>& others);

private:
    std::vector<TMembership> items_;
};

// ---- access lists

struct TACLEntry {
    std::string UserID;
    int32_t UserKind = 0;
    int32_t SetOperations = 0;
    int32_t ClearOperations = 0;

    friend bool operator==(const TACLEntry&, const TACLEntry&) = default;
};
using TACLEntryArray = std::vector<TACLEntry>;

struct TACL {
    std::string ObjectID;
    std::string SubclassID;
    TACLEntryArray Entries;
};

// At most one list per (ObjectID, SubclassID), compared exactly; no list without entries.
class TACLCache {
public:
    // Every row of KORVO_ACL, lists in order of first appearance.
    void Load(IZeDb& db);
    void Clear() noexcept { items_.clear(); }
    const std::vector<TACL>& Items() const noexcept { return items_; }
    std::vector<TACL>& Items() noexcept { return items_; }
    const TACL* Find(std::string_view objectId, std::string_view subclassId) const;
    // The list of the pair, appended empty when absent.
    TACL& FindOrAdd(std::string_view objectId, std::string_view subclassId);
    void RemoveEmpty();

private:
    std::vector<TACL> items_;
};

// "" and "NOID" in any case give "NOID"; other texts stay.
std::string NormalizeID(std::string_view id);
// Normalized object, subclass and user joined by "\".
std::string ACLChangeKey(std::string_view objectId, std::string_view subclassId, std::string_view userId);

// ---- preferences

struct TPrefsScopeInfo {
    std::string UserID;
    std::string ProjectID;
};

// Texts compared without case by the windows-1251 tables.
struct TAnsiTextLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
// A cached value with the object and key name as its row spells them (the
// cache compares without case, the table may not).
struct TPrefsValue {
    std::string ObjectID;
    std::string KeyName;
    std::string Value;
};
// Item key (object or "", "/", key name) -> value.
using TPrefsList = std::map<std::string, TPrefsValue, TAnsiTextLess>;

// ---- the manager

class TUserManager : public TOrbObject, public IKorvoServerUserManager {
public:
    // Registers "SysUserManager" and "SysPrefs". None of the references is owned.
    TUserManager(TCallerConnection callerConnection, const TDbConnectionList& connections, TIDManager& ids,
                 TNotifyManager& notify, TLockManager* locks);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)

    // Keeps the connection, reads "READONLY" ("1": read-only), loads the caches.
    void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    void LoadCaches();
    void Close();
    void ReleaseLinks() override;
    bool Opened() const noexcept { return db_.Get() != nullptr; }
    bool ReadOnly() const noexcept { return readOnly_; }
    int32_t UsersSubject() const noexcept { return usersSubject_; }
    int32_t PrefsSubject() const noexcept { return prefsSubject_; }
    // Kept for the owner; no operation here takes a lock.
    TLockManager* LockManager() const noexcept { return locks_; }

    const std::vector<TUserInfo>& Users() const noexcept { return users_; }
    const std::vector<TGroupInfo>& Groups() const noexcept { return groups_; }
    const TMembersCache& Members() const noexcept { return members_; }
    const TACLCache& ACLs() const noexcept { return acls_; }

    // Names trimmed of codes <= 32, compared without case (windows-1251).
    const TUserInfo* FindUserByName(std::string_view name) const;
    // The built-in user, or a member of a group with the administrators' number.
    bool IsAdministrator(std::string_view userId) const;
    // The user's "USER" entries decide, else his groups', else the database-wide flag.
    bool CanChangeOwnPassword(std::string_view userId) const;
    // Bit 0x4 granted by the user's own "USER" entry: he must change his password
    // (and may, whatever CanChangeOwnPassword says).
    bool MustChangeOwnPassword(std::string_view userId) const;

    // Access lists on the server side.
    void DeleteUserACLs(std::string_view id);
    void DeleteObjectACL(std::string_view objectId);
    bool CheckRights(std::string_view userId, std::string_view objectId, std::string_view subclassId,
                     int32_t operations) const;

    // Preferences on the server side.
    bool ProfileKeyExists(int32_t scope, std::string_view objectId, std::string_view key);
    void RemoveProfileKey(int32_t scope, std::string_view objectId, std::string_view key);
    std::string ReadGlobalPref(std::string_view key, std::string_view defaultValue);
    // The server's own write: also of a reserved key, which clients may not touch.
    void WriteGlobalPref(std::string_view key, std::string_view value);
    // The "Profile" request: its children in order; the answer document's XML.
    std::string ProfileRequest(const TXmlDElement& request);

    // IKorvoServerUserManager
    int32_t GetNotifySubject() override { return usersSubject_; }
    Variant GetUserIDList() override;
    Variant GetGroupIDList() override;
    void GetUser(std::string_view id, std::string& userName, std::string& fullName, std::string& description,
                 std::string& password) override;
    void GetGroup(std::string_view id, std::string& groupName, std::string& description) override;
    void DeleteUser(std::string_view id) override;
    void DeleteGroup(std::string_view id) override;
    Variant GetUserMembership(std::string_view userId) override;
    void UpdateUserMembership(std::string_view userId, const Variant& groupIds) override;
    Variant GetGroupMembers(std::string_view groupId) override;
    void UpdateGroupMembers(std::string_view groupId, const Variant& userIds) override;
    void UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                    std::string_view description, std::string_view password) override;
    void UpdateGroup(std::string_view id, std::string_view groupName, std::string_view description) override;
    std::string AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                        std::string_view description, std::string_view password) override;
    std::string AddGroup(std::string_view id, std::string_view groupName, std::string_view description) override;
    void SetProfileProjectID(std::string_view projectId) override;
    std::string DoReadProfile(int32_t scope, std::string_view objectId, std::string_view key,
                              std::string_view defaultValue) override;
    void DoWriteProfile(int32_t scope, std::string_view objectId, std::string_view key,
                        std::string_view value) override;
    Variant ReadACL(std::string_view objectId, std::string_view subclassId) override;
    void WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) override;
    Variant GetUserACLs(std::string_view id) override;

protected:
    ~TUserManager() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckOpened() const;
    void CheckWritable() const;
    // The record of the connection being served; nullptr outside requests or without one.
    TDbConnection* CurrentConnection() const;
    // Raises AdminOnlyText unless the server itself calls or the caller is an administrator.
    void CheckAdministrator() const;
    // The caller is the server itself (outside requests), or an administrator.
    bool CallerIsTrusted() const;
    // The caller's user id; "" outside requests or without a record.
    std::string CallerUserID() const;

    void NotifyUsers(int8_t code, std::string_view id);
    // Runs the statements in one transaction unless one is open.
    void InTransaction(const std::function<void()>& statements);

    TUserInfo* FindUser(std::string_view id);
    TGroupInfo* FindGroup(std::string_view id);
    void LoadUsers();
    void LoadGroups();
    void LoadMembers();
    // Converts the list and the identifier (malformed ones raise before anything is written).
    std::vector<TBinId> MemberList(const Variant& ids) const;
    // The membership rows of id on that side become one per other.
    void WriteMembers(TMemberSide side, const TBinId& id, const std::vector<TBinId>& others);
    void ReplaceMembers(TMemberSide side, std::string_view id, const Variant& ids, int8_t code);

    // WriteACL without the rights check.
    void DoWriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows);
    // His own ("USER") list, changing only the must-change bit of his own entry,
    // and only clearing it (a user who could set it could pass his password right).
    bool IsOwnMustChangeEdit(std::string_view objectId, std::string_view subclassId, const Variant& rows) const;
    // 2 granted, 1 denied, 0 not set: bit 0x1 of the account's own "USER" entry.
    int OwnPasswordSetting(std::string_view accountId) const;
    bool UsersCanChangePassword() const;

    TPrefsScopeInfo ScopeParts(int32_t scope) const;
    // No current connection and a scope other than 0.
    bool PrefsGuarded(int32_t scope) const;
    TPrefsList& GetPrefsList(const TPrefsScopeInfo& parts);
    // Raises ReservedPrefText when the value of the scope, object and key is
    // one the server keeps for itself (a client's write or removal).
    void CheckNotReservedPref(int32_t scope, std::string_view objectId, std::string_view key) const;
    // DoWriteProfile without the reserved-key check.
    void WriteProfileValue(int32_t scope, std::string_view objectId, std::string_view key, std::string_view value);
    void WritePrefRow(const TPrefsScopeInfo& parts, std::string_view objectId, std::string_view key,
                      std::string_view value);

    const TCallerConnection callerConnection_;
    const TDbConnectionList* connections_;
    TIDManager* ids_;
    TNotifyManager* notify_;
    TLockManager* locks_;
    int32_t usersSubject_ = 0;
    int32_t prefsSubject_ = 0;
    std::vector<TUserInfo> users_;
    std::vector<TGroupInfo> groups_;
    TMembersCache members_;
    // Scope key (user "/" project) -> its list; absent until first used.
    std::unique_ptr<std::map<std::string, TPrefsList, TAnsiTextLess>> prefs_;
    TACLCache acls_;
    ComPtr<IZeDb> db_;
    bool readOnly_ = false;
};

} // namespace korvo

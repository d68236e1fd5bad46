// The client-side model of a database's accounts and access rights: users and
// groups with their memberships, the classes of stored objects with the
// operations a right can allow, the access entries of an object, and the
// abstract provider that loads and stores them and computes the effective
// rights of an account on an object. A descendant supplies the storage (the
// desktop program keeps it on the data server through TUserManagerHelper).
//
// Ownership: the provider owns its two account lists; a list owns its
// accounts (Items) and each account holds a reference to its list. The cycle
// is cut by ReleaseLinks: the provider frees its lists, which empty Items.
// A new account (State 2) is held by whoever made it and joins its list only
// when saved.
//
// Memberships are kept on both sides: a user's Members are the IDs of its
// groups, a group's Members the IDs of its users. Save, Delete, Refresh and
// Remove keep the other side in step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "platform/ComBase.h"
#include "platform/Lists.h"

namespace korvo {

class TAccessProvider;
class TAccountList;
// The window layer's image list; only passed through here.
class TImageList;

// Account states.
constexpr uint8_t kAccountUnchanged = 0;
constexpr uint8_t kAccountModified = 1;
constexpr uint8_t kAccountNew = 2;
constexpr uint8_t kAccountDeleted = 3;

// Account kinds of an access entry.
constexpr uint8_t kAccountKindUser = 0;
constexpr uint8_t kAccountKindGroup = 1;

// Account IDs and the account IDs of access entries are cut to this many characters.
constexpr size_t kAccountIDLength = 12;

// The class ID that stands for "the object's own class".
inline constexpr std::string_view kNoClassID = "NOID";

// What a user may do with an object of the class where no access entry says
// otherwise: show and print raster and vector maps (0x80) and print layers
// (0x100); nothing with the other classes but USER (0x2). The desktop
// program and the data server both start from these.
uint32_t AccessClassDefaultRights(std::string_view classID);

// ---- classes and operations

struct TAccessOperationDef {
    uint32_t Mask = 0;
    std::string Name;
};

struct TAccessClassDef {
    std::string ClassID;
    std::string Caption;
    std::string PluralCaption;
    uint32_t DefaultRights = 0;
    int32_t ImageIndex = 0;
};

class TAccessOperation : public TObject {
public:
    TAccessOperation(uint32_t mask, std::string name) : Mask(mask), Name(std::move(name)) {}
    uint32_t Mask;
    std::string Name;
};

// Owns its operations, kept in the order added.
class TAccessOperationList {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TAccessOperation* GetItem(int index) const;
    TAccessOperation* Add(uint32_t mask, std::string name);

private:
    std::vector<std::unique_ptr<TAccessOperation>> items_;
};

class TAccessClassInfo;

// Does not own its classes.
class TAccessClassInfoList {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TAccessClassInfo* GetItem(int index) const;
    void Add(TAccessClassInfo* info) { items_.push_back(info); }

private:
    std::vector<TAccessClassInfo*> items_;
};

class TAccessClassInfo : public TObject {
public:
    // subClasses: nil entries are skipped; operations are kept in order.
    TAccessClassInfo(const TAccessClassDef& def, const std::vector<TAccessClassInfo*>& subClasses,
                     const std::vector<TAccessOperationDef>& operations);

    std::string ClassID;
    std::string Caption;
    std::string PluralCaption;
    uint32_t DefaultRights;
    int32_t ImageIndex;
    TAccessOperationList Operations;
    // The classes of objects found below objects of this class.
    TAccessClassInfoList SubClasses;
};

// ---- access entries

// One access entry: what it grants and denies to one account.
class TAccessRights : public TRefObject {
public:
    // accountID is cut to kAccountIDLength characters.
    TAccessRights(uint8_t accountKind, std::string_view accountID, uint32_t granted, uint32_t denied);

    uint8_t AccountKind;
    std::string AccountID;
    uint32_t Granted;
    uint32_t Denied;

    // allow: mask granted and no longer denied; otherwise the reverse.
    void SetOperation(uint32_t mask, bool allow);
    // mask neither granted nor denied.
    void ResetOperation(uint32_t mask);
    // (rights AND NOT Denied) OR Granted.
    uint32_t Apply(uint32_t rights) const noexcept { return (rights & ~Denied) | Granted; }

    void GetDebugInfo(uint8_t kind, TStringList& lines) override;
};

class TAccount;

// The entries of one object; owns them.
class TAccessRightsList : public TRefObjectList {
public:
    TAccessRightsList() : TRefObjectList(true) {}

    TAccessRights* GetItem(int index) const { return static_cast<TAccessRights*>(Get(index)); }
    // The entry of that account; nullptr when none.
    TAccessRights* Find(uint8_t accountKind, std::string_view accountID) const;
    TAccessRights* FindForAccount(const TAccount& account) const;
    // Adds entry and returns it.
    TAccessRights* Add(TAccessRights* entry);
    // rights with every entry of that account applied, in list order.
    uint32_t ApplyAccount(uint32_t rights, uint8_t accountKind, std::string_view accountID) const;
};

// ---- accounts

// The base of users and groups. Every setter does nothing for an unchanged
// value and otherwise stores it and turns State 0 into 1; so does any change
// of Members.
class TAccount : public TRefObject {
public:
    // Drops the reference to the list.
    void ReleaseLinks() override;
    void GetDebugInfo(uint8_t kind, TStringList& lines) override;
    virtual std::string GetDisplayName() const;
    virtual bool IsRole() const = 0;

    TAccountList* List() const noexcept { return list_.Get(); }
    // The list's provider; nullptr without a list or provider.
    TAccessProvider* Provider() const noexcept;
    const std::string& ID() const noexcept { return id_; }
    // For storage: a new account gets its ID when saved. Cut to kAccountIDLength characters.
    void SetID(std::string_view id);
    const std::string& Name() const noexcept { return name_; }
    void SetName(const std::string& value);
    const std::string& Description() const noexcept { return description_; }
    void SetDescription(const std::string& value);
    // The IDs of the linked accounts of the other kind.
    TStringList& Members() noexcept { return members_; }
    const TStringList& Members() const noexcept { return members_; }
    uint8_t State() const noexcept { return state_; }
    // For storage and the lists: sets the state as it is.
    void SetState(uint8_t state) noexcept { state_ = state; }

    // The account kind of its access entries (kAccountKindUser or kAccountKindGroup).
    uint8_t AccountKind() const { return IsRole() ? kAccountKindGroup : kAccountKindUser; }
    // State 0 or 1.
    bool IsStored() const noexcept { return state_ == kAccountUnchanged || state_ == kAccountModified; }
    bool HasMember(std::string_view id) const { return members_.IndexOf(id) >= 0; }

    // States 1 and 2 with a provider: stores the account, a new one joins its
    // list, the other kind's Members follow this account's; State 0.
    void Save();
    // States 0 and 1 with a provider: deletes it in storage, takes its ID out
    // of the other kind's Members and the account out of its list; State 3,
    // links released.
    void Delete();
    // States 0 and 1 with a provider: reads it again from storage; State 0.
    void Reload();

protected:
    TAccount(TAccountList* list, std::string_view id, uint8_t state);
    ~TAccount() override;
    // 0 -> 1.
    void Modified() noexcept;
    template <class T> void SetField(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Modified();
    }

private:
    ComPtr<TAccountList> list_;
    std::string id_;
    std::string name_;
    std::string description_;
    TStringList members_;
    uint8_t state_;
};

class TRole : public TAccount {
public:
    TRole(TAccountList* list, std::string_view id, uint8_t state) : TAccount(list, id, state) {}

    bool IsRole() const override { return true; }
    void GetDebugInfo(uint8_t kind, TStringList& lines) override;

    // 0 default, 1 no, 2 yes.
    uint8_t UsersCanChangePassword() const noexcept { return usersCanChangePassword_; }
    void SetUsersCanChangePassword(uint8_t value) { SetField(usersCanChangePassword_, value); }

private:
    uint8_t usersCanChangePassword_ = 0;
};

class TUser : public TAccount {
public:
    TUser(TAccountList* list, std::string_view id, uint8_t state) : TAccount(list, id, state) {}

    bool IsRole() const override { return false; }
    // Name, with FullName in parentheses when there is one.
    std::string GetDisplayName() const override;
    void GetDebugInfo(uint8_t kind, TStringList& lines) override;

    const std::string& FullName() const noexcept { return fullName_; }
    void SetFullName(const std::string& value) { SetField(fullName_, value); }
    // The stored text as the server gives it.
    const std::string& Password() const noexcept { return password_; }
    // Also clears NeedPasswordChange.
    void SetPassword(const std::string& value);
    bool NeedPasswordChange() const noexcept { return needPasswordChange_; }
    void SetNeedPasswordChange(bool value) { SetField(needPasswordChange_, value); }
    // 0 default, 1 no, 2 yes.
    uint8_t CanChangePassword() const noexcept { return canChangePassword_; }
    void SetCanChangePassword(uint8_t value) { SetField(canChangePassword_, value); }

    // Raises Exception(kWeakPasswordMessage) when password is weak (IsStrongPassword with
    // this user's name) or equals the current password.
    void CheckNewPassword(const std::string& password) const;

private:
    std::string fullName_;
    std::string password_;
    bool needPasswordChange_ = false;
    uint8_t canChangePassword_ = 0;
};

// ---- account lists

class TAccountList : public TRefObject {
public:
    // Empties Items and drops the provider.
    void ReleaseLinks() override;
    void GetDebugInfo(uint8_t kind, TStringList& lines) override;
    virtual bool IsRoleList() const = 0;
    // A new account of this list's kind (not added to Items).
    virtual ComPtr<TAccount> CreateAccount(std::string_view id, uint8_t state) = 0;

    TAccessProvider* Provider() const noexcept { return provider_; }
    TRefObjectList& Items() noexcept { return items_; }

    int GetCount() const { return items_.Count(); }
    TAccount* GetItem(int index) const { return static_cast<TAccount*>(items_.Get(index)); }
    // nullptr when no account has that ID.
    TAccount* FindByID(std::string_view id) const;
    // With a provider: every account of this kind read from storage, in the
    // order of ListAccountIDs.
    void Load();
    // Reads that account again and mirrors its Members into the other list;
    // nothing when it is not in the list.
    void Refresh(std::string_view id);
    // Takes that account out of the list and its ID out of the other kind's Members.
    void Remove(std::string_view id);

    // The list of the other kind in the same provider; nullptr without one.
    TAccountList* OtherList() const;
    // Makes account's ID a member of exactly the accounts of this list that
    // account lists in its Members (IDs not found are skipped).
    void MirrorMembership(const TAccount& account);
    // Takes id out of every account's Members.
    void RemoveMember(std::string_view id);

protected:
    explicit TAccountList(TAccessProvider* provider) : provider_(provider), items_(true) {}
    ~TAccountList() override;

private:
    TAccessProvider* provider_;
    TRefObjectList items_;
};

class TRoleList : public TAccountList {
public:
    explicit TRoleList(TAccessProvider* provider) : TAccountList(provider) {}
    bool IsRoleList() const override { return true; }
    ComPtr<TAccount> CreateAccount(std::string_view id, uint8_t state) override;
    // A new group (State 2) that joins the list when saved.
    ComPtr<TRole> AddRole(std::string_view id);
    TRole* GetRole(int index) const { return static_cast<TRole*>(GetItem(index)); }
};

class TUserList : public TAccountList {
public:
    explicit TUserList(TAccessProvider* provider) : TAccountList(provider) {}
    bool IsRoleList() const override { return false; }
    ComPtr<TAccount> CreateAccount(std::string_view id, uint8_t state) override;
    // A new user (State 2) that joins the list when saved.
    ComPtr<TUser> AddUser(std::string_view id);
    TUser* GetUser(int index) const { return static_cast<TUser*>(GetItem(index)); }
};

// ---- the provider

class TAccessProvider : public TObject {
public:
    TAccessProvider();
    virtual ~TAccessProvider();
    TAccessProvider(const TAccessProvider&) = delete;
    TAccessProvider& operator=(const TAccessProvider&) = delete;

    TRoleList& Roles() const noexcept { return *roles_; }
    TUserList& Users() const noexcept { return *users_; }

    // The storage, supplied by a descendant.
    // The IDs of all groups (isRoles) or users.
    virtual void ListAccountIDs(bool isRoles, TStringList& list) = 0;
    // Reads the account's fields, members and flags; State becomes 0.
    virtual void LoadAccount(TAccount& account) = 0;
    // Writes a new (State 2) or changed account; a new one gets its ID.
    virtual void SaveAccount(TAccount& account) = 0;
    // Deletes it in storage; may refuse by raising.
    virtual void DeleteAccount(TAccount& account) = 0;
    // False for the built-in administrator user and administrators group.
    virtual bool CanDelete(const TAccount& account) = 0;
    // The class of that ID (owned by the provider).
    virtual TAccessClassInfo* GetClassInfo(std::string_view classID) = 0;
    virtual void GetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) = 0;
    virtual void SetAccessRights(std::string_view objectID, std::string_view classID, TAccessRightsList& list) = 0;
    // The object's class and the IDs of the object and its containers, the object first.
    virtual void GetObjectChain(std::string_view objectID, std::string& classID, TStringList& list) = 0;
    // Loads the class pictures into imageList.
    virtual void LoadClassImages(TImageList& imageList) = 0;

    // The effective rights of account on the object for classID ("NOID": the object's class).
    virtual uint32_t GetRights(const TAccount& account, std::string_view objectID, std::string_view classID);

    // The group (kind 1) or user (kind 0) with that ID; nullptr when none.
    TAccount* FindAccount(uint8_t kind, std::string_view id) const;

    // The database-wide default of the users' right to change their own
    // password; none here.
    virtual bool UsersCanChangePassword() { return false; }
    // The account's own setting when set (2 yes, 1 no), else its default.
    bool CanChangeOwnPassword(const TAccount& account);
    // What that setting is when left at its default: for a group the
    // database-wide flag; for a user the flag when it is in no group, else
    // whether one of its groups (in the role list's order) lets its users.
    bool DefaultCanChangeOwnPassword(const TAccount& account);

private:
    ComPtr<TRoleList> roles_;
    ComPtr<TUserList> users_;
};

// ---- passwords

// At least 6 characters without the blanks at both ends, a digit or special
// character, a character that upper-casing and one that lower-casing leaves
// unchanged (windows-1251 case tables), and not the user name in any case.
bool IsStrongPassword(std::string_view userName, std::string_view password);

// The text of a rejected new password.
extern const char* const kWeakPasswordMessage;

} // namespace korvo

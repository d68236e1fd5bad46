// The automation objects of the open database's accounts: the user and role
// lists (IKorvoUsers, IKorvoRoles) that the database object hands out as
// "Users" and "Roles", and one wrapper per account (IKorvoUser, IKorvoRole).
//
// The wrappers are thin: every read goes to the access provider's account
// object and every change is made on it; nothing reaches the server before
// Update (TAccount::Save). A list wrapper hands out at most one wrapper per
// account object: it keeps an uncounted list of the wrappers it made, and a
// wrapper that goes tells it (IChildOwner). A wrapper keeps its account
// alive, so a deleted account can still be read through it.
//
// RegisterKorvoAccountTypes is the unit's start-up: the interfaces in the
// "Korvo" library and the database object's "Users" and "Roles". Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/DbIntfs.h"

namespace korvo {

class TAccount;
class TAccountList;

// {AB0E6D0C-656F-4F73-9927-2532CA0B3E85}
constexpr IID IID_IKorvoUser{0xAB0E6D0C, 0x656F, 0x4F73, {0x99, 0x27, 0x25, 0x32, 0xCA, 0x0B, 0x3E, 0x85}};
// {05793D6B-AFBD-4345-8AFD-2F74B5DAFFE0}
constexpr IID IID_IKorvoRole{0x05793D6B, 0xAFBD, 0x4345, {0x8A, 0xFD, 0x2F, 0x74, 0xB5, 0xDA, 0xFF, 0xE0}};
// {71DFF8AA-FE91-428A-8A29-CE12F010A60C}
constexpr IID IID_IKorvoUsers{0x71DFF8AA, 0xFE91, 0x428A, {0x8A, 0x29, 0xCE, 0x12, 0xF0, 0x10, 0xA6, 0x0C}};
// {5453550B-187D-4EE0-B61E-DCA07005E3C1}
constexpr IID IID_IKorvoRoles{0x5453550B, 0x187D, 0x4EE0, {0xB6, 0x1E, 0xDC, 0xA0, 0x70, 0x05, 0xE3, 0xC1}};

// clang-format off
struct IKorvoUser : IDispatch { protected: ~IKorvoUser() = default; };
struct IKorvoRole : IDispatch { protected: ~IKorvoRole() = default; };
struct IKorvoUsers : IDispatch { protected: ~IKorvoUsers() = default; };
struct IKorvoRoles : IDispatch { protected: ~IKorvoRoles() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoUser, IID_IKorvoUser);
KORVO_INTERFACE_ID(IKorvoRole, IID_IKorvoRole);
KORVO_INTERFACE_ID(IKorvoUsers, IID_IKorvoUsers);
KORVO_INTERFACE_ID(IKorvoRoles, IID_IKorvoRoles);

inline constexpr const char* kAccountIDNotFound = "Ошибка получения учетной записи: не найден идентификатор [%s]";

// The wrapper of one account.
class TAccountIntf : public TKorvoIntf {
public:
    TAccountIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> owner, TAccount& account);

    TAccount& Account() const noexcept { return *account_; }
    // The account's list of the other kind's IDs as a 0-based variant array.
    Variant MemberIDs() const;
    // Adds the array's IDs the list lacks, then deletes, last to first, the
    // entries the array lacks (both without case). Not a one-dimensional
    // array: the variant-array error, nothing changed.
    void SetMemberIDs(const Variant& ids);
    // Modified or new.
    bool Modified() const;

protected:
    ~TAccountIntf() override = default;

private:
    ComPtr<TAccount> account_;
};

class TUserIntf : public TAccountIntf, public IKorvoUser {
public:
    TUserIntf(TDbIntfs& registry, ComPtr<IUnknown> owner, TAccount& account);
    KORVO_FORWARD_IDISPATCH(TAccountIntf)

protected:
    ~TUserIntf() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TRoleIntf : public TAccountIntf, public IKorvoRole {
public:
    TRoleIntf(TDbIntfs& registry, ComPtr<IUnknown> owner, TAccount& account);
    KORVO_FORWARD_IDISPATCH(TAccountIntf)

protected:
    ~TRoleIntf() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The wrapper of one account list.
class TAccountListIntf : public TKorvoIntf, public IChildOwner {
public:
    TAccountListIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
                     TAccountList& list);

    int32_t Count() const;
    // Index errors are the list's.
    ComPtr<IDispatch> Item(int32_t index);
    ComPtr<IUnknown> NewEnum();
    // A new account (state new, not in the list) with the first 12
    // characters of id; it joins the list when Update stores it.
    ComPtr<IDispatch> Add(const std::string& id);
    // The wrapper of the account with that ID; raises kAccountIDNotFound.
    ComPtr<IDispatch> ItemFromID(const std::string& id);
    // The wrapper this list made for account, else a new one.
    ComPtr<IDispatch> GetItemIntf(TAccount& account);

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TAccountListIntf() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    virtual ComPtr<TAccountIntf> CreateItemIntf(TAccount& account) = 0;
    // The IUnknown the item wrappers name as their owner.
    virtual IUnknown* OwnerUnknown() = 0;

private:
    ComPtr<TAccountList> list_;
    std::vector<TAccountIntf*> items_; // uncounted; each tells when it goes
};

class TUsersIntf : public TAccountListIntf, public IKorvoUsers {
public:
    TUsersIntf(TDbIntfs& registry, ComPtr<IUnknown> parent);
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

protected:
    ~TUsersIntf() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    ComPtr<TAccountIntf> CreateItemIntf(TAccount& account) override;
    IUnknown* OwnerUnknown() override { return static_cast<IKorvoUsers*>(this); }
};

class TRolesIntf : public TAccountListIntf, public IKorvoRoles {
public:
    TRolesIntf(TDbIntfs& registry, ComPtr<IUnknown> parent);
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

protected:
    ~TRolesIntf() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    ComPtr<TAccountIntf> CreateItemIntf(TAccount& account) override;
    IUnknown* OwnerUnknown() override { return static_cast<IKorvoRoles*>(this); }
};

// Start-up: the unit's types in the "Korvo" library and the database
// object's "Users" and "Roles".
void RegisterKorvoAccountTypes();

} // namespace korvo

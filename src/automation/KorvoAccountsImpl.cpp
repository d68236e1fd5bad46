// The automation objects of users and roles; see the header.
#include "automation/KorvoAccountsImpl.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "remote/AccessProvider.h"

namespace korvo {

namespace {

// Identifier arguments are cut to this many characters before the lookup.
constexpr size_t kAccountIDArgWidth = 255;

} // namespace

// ---- one account

TAccountIntf::TAccountIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> owner,
                           TAccount& account)
    : TKorvoIntf(info, registry, std::move(owner)), account_(&account) {}

// The array is built afresh from the account's list on each call, in list order. Putting an array
// back through SetMemberIDs is what changes the account.
Variant TAccountIntf::MemberIDs() const {
    const TStringList& members = account_->Members();
    std::vector<Variant> ids;
    ids.reserve(size_t(members.Count()));
    for (int i = 0; i < members.Count(); ++i) ids.emplace_back(members.Get(i));
    return Variant::CreateVariantArray(ids);
}

// Applies the difference instead of clearing and refilling, so IDs present on both sides keep
// their entries. With members A, B, C and an array of B, D, the first loop adds D, the second
// deletes C and then A, and B was never touched.
void TAccountIntf::SetMemberIDs(const Variant& ids) {
    const Variant& array = ids.Deref();
    // Both this test and the reading loop come before the first change, so an argument of the
    // wrong shape or an element that does not convert to a string leaves the account as it was.
    if (!array.IsArray() || array.DimCount() != 1) throw EVariantError("Variant is not an array");
    TStringList wanted;
    // The bounds come from the array itself and both are inclusive: bounds 1 to 3 read three
    // elements. An empty array, whose high bound lies below its low one, skips the loop, leaves
    // wanted empty and so removes all members below.
    for (int32_t i = array.LowBound(1), high = array.HighBound(1); i <= high; ++i) {
        const std::array<int32_t, 1> index{i};
        wanted.Add(array.GetElement(index).AsString());
    }
    // The account's list compares without case, as the temporary one does.
    TStringList& members = account_->Members();
    // Each ID is looked up in the growing list, so one that occurs twice in the array is found the
    // second time and added once.
    for (int i = 0; i < wanted.Count(); ++i)
        if (members.IndexOf(wanted.Get(i)) < 0) members.Add(wanted.Get(i));
    // Going down, Delete(i) moves only entries already examined. Going up, deleting entry 1 would
    // move entry 2 into its place and the loop would step over it.
    for (int i = members.Count() - 1; i >= 0; --i)
        if (wanted.IndexOf(members.Get(i)) < 0) members.Delete(i);
}

// A new account counts as modified even before a property is set, because it still has to be
// stored by Update. Any other state answers false.
bool TAccountIntf::Modified() const {
    return account_->State() == kAccountModified || account_->State() == kAccountNew;
}

// The interface ID selects the member table for this wrapper's dispatch calls; the shared base
// takes it as an argument and so needs no knowledge of the account kind.
TUserIntf::TUserIntf(TDbIntfs& registry, ComPtr<IUnknown> owner, TAccount& account)
    : TAccountIntf(ApplicationDispatchInfo<IID_IKorvoUser>(), registry, std::move(owner), account) {}

// The base is asked only when the wrapper's own interface does not match, so each level of the
// class chain answers just for what it adds.
bool TUserIntf::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoUser>(this, iid, object) || TAccountIntf::GetInterface(iid, object);
}

TRoleIntf::TRoleIntf(TDbIntfs& registry, ComPtr<IUnknown> owner, TAccount& account)
    : TAccountIntf(ApplicationDispatchInfo<IID_IKorvoRole>(), registry, std::move(owner), account) {}

bool TRoleIntf::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRole>(this, iid, object) || TAccountIntf::GetInterface(iid, object);
}

// ---- account lists

TAccountListIntf::TAccountListIntf(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry, ComPtr<IUnknown> parent,
                                   TAccountList& list)
    : TKorvoIntf(info, registry, std::move(parent)), list_(&list) {}

// Item wrappers are given the list as a plain IUnknown, so IChildOwner has to be answered here for
// their reports to reach ChildGoingAway.
bool TAccountListIntf::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IChildOwner>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

int32_t TAccountListIntf::Count() const {
    return list_->GetCount();
}

ComPtr<IDispatch> TAccountListIntf::Item(int32_t index) {
    return GetItemIntf(*list_->GetItem(index));
}

// The lambdas capture this without a count, which is why the enumerator is also given the owner
// reference: the list must outlive it. Count and Item run when the enumerator calls them, so a
// loop sees the live list and not a snapshot.
ComPtr<IUnknown> TAccountListIntf::NewEnum() {
    const ComPtr<IUnknown> owner(OwnerUnknown());
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(Item(index)); })));
}

// The cut leaves a shorter ID as it is. IsRoleList decides which cast is valid. The account is not
// in the list yet, so the local reference has to hold it until GetItemIntf has made a wrapper with
// a reference of its own.
ComPtr<IDispatch> TAccountListIntf::Add(const std::string& id) {
    const std::string_view cut = std::string_view(id).substr(0, kAccountIDLength);
    ComPtr<TAccount> account;
    if (list_->IsRoleList())
        account = ComPtr<TAccount>(static_cast<TRoleList&>(*list_).AddRole(cut).Get());
    else
        account = ComPtr<TAccount>(static_cast<TUserList&>(*list_).AddUser(cut).Get());
    return GetItemIntf(*account);
}

// There are two cuts: the first bounds the text quoted in the error, the second gives the key. An
// ID of 300 characters is searched by its first 12 and, if not found, reported with its first 255.
ComPtr<IDispatch> TAccountListIntf::ItemFromID(const std::string& id) {
    const std::string text = id.substr(0, std::min(id.size(), kAccountIDArgWidth));
    TAccount* account = list_->FindByID(std::string_view(text).substr(0, kAccountIDLength));
    if (!account) throw Exception(Format(kAccountIDNotFound, {text}));
    return GetItemIntf(*account);
}

// Wrappers are matched by the address of the account object, not by ID, so asking twice for one
// account gives the same wrapper while it lives.
ComPtr<IDispatch> TAccountListIntf::GetItemIntf(TAccount& account) {
    for (TAccountIntf* item : items_)
        if (&item->Account() == &account) return OwnDispatch(item);
    // The local reference is needed because items_ does not count: without it the new wrapper
    // would be gone before OwnDispatch could hand it out.
    const ComPtr<TAccountIntf> made = CreateItemIntf(account);
    items_.push_back(made.Get());
    return OwnDispatch(made.Get());
}

// Compares pointers only, since the child is on its way out. If the entry stayed, GetItemIntf
// would later read a destroyed wrapper.
void TAccountListIntf::ChildGoingAway(TChildIntf* child) {
    items_.erase(std::remove(items_.begin(), items_.end(), child), items_.end());
}

// The list is fetched from the access provider once, here, and held by the base with a counted
// reference.
TUsersIntf::TUsersIntf(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TAccountListIntf(ApplicationDispatchInfo<IID_IKorvoUsers>(), registry, std::move(parent),
                       registry.Database().AccessProvider().Users()) {}

bool TUsersIntf::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoUsers>(this, iid, object) || TAccountListIntf::GetInterface(iid, object);
}

// The wrapper receives a counted reference to this list, while the list records the wrapper
// uncounted, so the two do not keep each other alive.
ComPtr<TAccountIntf> TUsersIntf::CreateItemIntf(TAccount& account) {
    return ComPtr<TAccountIntf>(new TUserIntf(Registry(), ComPtr<IUnknown>(OwnerUnknown()), account));
}

TRolesIntf::TRolesIntf(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TAccountListIntf(ApplicationDispatchInfo<IID_IKorvoRoles>(), registry, std::move(parent),
                       registry.Database().AccessProvider().Roles()) {}

bool TRolesIntf::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRoles>(this, iid, object) || TAccountListIntf::GetInterface(iid, object);
}

ComPtr<TAccountIntf> TRolesIntf::CreateItemIntf(TAccount& account) {
    return ComPtr<TAccountIntf>(new TRoleIntf(Registry(), ComPtr<IUnknown>(OwnerUnknown()), account));
}

// ---- the type library

namespace {

// The members both account kinds have, at their kind's dispatch ids.
struct TAccountDispIds {
    // The tables fill this struct by position, so the field order matters: {2, 4, 6, 7, 8, 9, 10}
    // gives Modified 9 and Delete 10.
    DISPID Name, Description, MemberIDs, Update, DropChanges, Modified, Delete;
    const char* MemberIDsName;
};

// Serves both kinds because it uses only what TAccountIntf offers. A Get and a Put with the same
// name and id form one property; ID and Modified have no Put and are read-only.
template <class Self, class Intf>
void AddAccountMembers(TInterfaceTable<Self, Intf>& table, const TAccountDispIds& ids) {
    table.Get("ID", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Account().ID(); })
        .Get("Name", ids.Name, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Account().Name(); })
        .Put("Name", ids.Name, varOleStr,
             [](Self& self, TDispatchCall& call) { self.Account().SetName(call.Arg(0).AsString()); })
        .Get("Description", ids.Description, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Account().Description(); })
        .Put("Description", ids.Description, varOleStr,
             [](Self& self, TDispatchCall& call) { self.Account().SetDescription(call.Arg(0).AsString()); })
        .Get(ids.MemberIDsName, ids.MemberIDs, varVariant,
             [](Self& self, TDispatchCall& call) { call.Result = self.MemberIDs(); })
        .Put(ids.MemberIDsName, ids.MemberIDs, varVariant,
             [](Self& self, TDispatchCall& call) { self.SetMemberIDs(call.Arg(0)); })
        .Method("Update", ids.Update, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Account().Save(); })
        .Method("DropChanges", ids.DropChanges, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Account().Reload(); })
        .Get("Modified", ids.Modified, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Modified(); })
        .Method("Delete", ids.Delete, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Account().Delete(); });
}

std::shared_ptr<const TInterfaceDesc> KorvoUserTable() {
    using Self = TUserIntf;
    TInterfaceTable<Self, IKorvoUser> table("IKorvoUser", IID_IKorvoUser);
    // Ids 3 and 5 are left free here for FullName and Password below.
    AddAccountMembers(table, {2, 4, 6, 7, 8, 9, 10, "RoleIDs"});
    // The cast relies on TUsersIntf making these wrappers for accounts of the user list.
    const auto user = [](Self& self) -> TUser& { return static_cast<TUser&>(self.Account()); };
    table.Get("FullName", 3, varOleStr, [user](Self& self, TDispatchCall& call) { call.Result = user(self).FullName(); })
        .Put("FullName", 3, varOleStr,
             [user](Self& self, TDispatchCall& call) { user(self).SetFullName(call.Arg(0).AsString()); })
        // The password is never read back.
        .Get("Password", 5, varOleStr, [](Self&, TDispatchCall& call) { call.Result = std::string(); })
        .Put("Password", 5, varOleStr,
             [user](Self& self, TDispatchCall& call) { user(self).SetPassword(call.Arg(0).AsString()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoRoleTable() {
    TInterfaceTable<TRoleIntf, IKorvoRole> table("IKorvoRole", IID_IKorvoRole);
    // By position, Modified is 8 and Delete is 7 here, the reverse order of the user table.
    AddAccountMembers(table, {2, 3, 4, 5, 6, 8, 7, "UserIDs"});
    return table.Desc();
}

template <class Self, class Intf>
std::shared_ptr<const TInterfaceDesc> AccountListTable(const char* name, const IID& iid, const char* fromIDName,
                                                       const char* idArgName) {
    // Item has id 0, the default member in COM, so a script can index the list directly; _NewEnum
    // is what For Each asks for.
    TInterfaceTable<Self, Intf> table(name, iid);
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Item(call.Arg(0).AsInteger())); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Add", 2, {}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Add(std::string())); })
        .Method(fromIDName, 3, {InParam(idArgName, varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.ItemFromID(call.Arg(0).AsString())); })
        .Method("AddWithID", 4, {InParam("anID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Add(call.Arg(0).AsString())); });
    return table.Desc();
}

TApplicationTypes KorvoAccountTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoUserTable(), KorvoRoleTable(),
                        AccountListTable<TUsersIntf, IKorvoUsers>("IKorvoUsers", IID_IKorvoUsers, "UserFromID",
                                                                  "anUserID"),
                        AccountListTable<TRolesIntf, IKorvoRoles>("IKorvoRoles", IID_IKorvoRoles, "RoleFromID",
                                                                  "aRoleID")};
    return types;
}

template <class List> ComPtr<IDispatch> NewAccountListIntf(TKorvoDb& db) {
    // The cast to IKorvoDb names one path to IUnknown. The local reference holds the new list
    // until the returned pointer does.
    const ComPtr<List> list(new List(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
    return OwnDispatch(list.Get());
}

} // namespace

// Belongs in start-up, before a script asks the database object for its account lists, whose
// makers are set here.
void RegisterKorvoAccountTypes() {
    AddApplicationTypes(&KorvoAccountTypes);
    SetKorvoDbChildMaker(TKorvoDbChild::Users, &NewAccountListIntf<TUsersIntf>);
    SetKorvoDbChildMaker(TKorvoDbChild::Roles, &NewAccountListIntf<TRolesIntf>);
}

} // namespace korvo

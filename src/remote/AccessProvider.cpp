// The access model: accounts and their lists, access entries, class tables,
// the provider's rights computation and the password strength rule.
#include "remote/AccessProvider.h"

#include <string_view>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

// Keeps accounts and access entries in memory and works out what an account may do with an object.
// Roles and users sit in two lists that name each other's members, so a change made through
// saving, deleting, refreshing or removing an account is carried into the opposite list. Accounts
// reach the storage only through their list's provider; once those links are cut, saving and
// reloading quietly do nothing. Rights begin with the class default and are then altered by the
// entries along the object's chain, groups before the account itself. Password strength is judged
// separately, on text alone.
const char* const kWeakPasswordMessage =
    "Ошибка ввода пароля: пароль слишком простой.\r\n"
    "Пароль должен:\r\n"
    "  состоять не менее чем из 6 символов,\r\n"
    "  содержать цифры или специальные символы,\r\n"
    "  состоять из символов разных регистров,\r\n"
    "  не совпадать с именем пользователя,\r\n"
    "  не совпадать с предыдущим паролем";

namespace {

// The first count characters of UTF-8 text.
std::string AccessIDPrefix(std::string_view text, size_t count) {
    // NextCodePoint moves pos past one whole character, so the cut never splits a multi-byte one:
    // with count 3, "Админ" gives the six bytes of "Адм". Text shorter than count comes back
    // whole.
    size_t pos = 0;
    for (size_t n = 0; n < count && pos < text.size(); ++n)
        NextCodePoint(text, pos);
    return std::string(text.substr(0, pos));
}

// The characters that count as special in a strong password.
constexpr std::u32string_view kPasswordSpecialChars = U"~@#$%^&*()_+{}\":;|./,?`\\<>-";

// Only ASCII digits and the listed signs pass; a space, "!" and "=" are not in the set.
bool IsPasswordDigitOrSpecial(char32_t ch) {
    return (ch >= U'0' && ch <= U'9') || kPasswordSpecialChars.find(ch) != std::u32string_view::npos;
}

void AddDebugBool(TStringList& lines, bool value) {
    lines.Add(value ? "True" : "False");
}

} // namespace

// The comparison is exact and case-sensitive; a class missing from the table starts with no rights
// at all.
uint32_t AccessClassDefaultRights(std::string_view classID) {
    struct TDefault {
        std::string_view ClassID;
        uint32_t Rights;
    };
    static constexpr TDefault kDefaults[] = {{"USER", 0x2}, {"RASTMAP", 0x80}, {"VECTMAP", 0x80}, {"LAYER", 0x100}};
    for (const TDefault& item : kDefaults)
        if (item.ClassID == classID) return item.Rights;
    return 0;
}

// ---- classes and operations

TAccessOperation* TAccessOperationList::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

// The list owns the operation and the returned pointer is borrowed. Each operation has its own
// allocation, so the pointer stays good while the list grows.
TAccessOperation* TAccessOperationList::Add(uint32_t mask, std::string name) {
    items_.push_back(std::make_unique<TAccessOperation>(mask, std::move(name)));
    return items_.back().get();
}

TAccessClassInfo* TAccessClassInfoList::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)];
}

TAccessClassInfo::TAccessClassInfo(const TAccessClassDef& def, const std::vector<TAccessClassInfo*>& subClasses,
                                   const std::vector<TAccessOperationDef>& operations)
    : ClassID(def.ClassID), Caption(def.Caption), PluralCaption(def.PluralCaption),
      DefaultRights(def.DefaultRights), ImageIndex(def.ImageIndex) {
    // Null entries are skipped, so callers may pass subclasses they failed to resolve.
    for (TAccessClassInfo* sub : subClasses)
        if (sub) SubClasses.Add(sub);
    for (const TAccessOperationDef& op : operations)
        Operations.Add(op.Mask, op.Name);
}

// ---- access entries

TAccessRights::TAccessRights(uint8_t accountKind, std::string_view accountID, uint32_t granted, uint32_t denied)
    : AccountKind(accountKind), AccountID(AccessIDPrefix(accountID, kAccountIDLength)), Granted(granted),
      Denied(denied) {}

// Moves the bits to one side and takes them off the other, so a bit set here is never both granted
// and denied. With Granted 0 and Denied 0x82, allowing 0x80 leaves Granted 0x80 and Denied 0x02.
void TAccessRights::SetOperation(uint32_t mask, bool allow) {
    if (allow) {
        Granted |= mask;
        Denied &= ~mask;
    } else {
        Denied |= mask;
        Granted &= ~mask;
    }
}

// Clears the bits on both sides, a third state in which the entry neither grants nor denies them.
void TAccessRights::ResetOperation(uint32_t mask) {
    Granted &= ~mask;
    Denied &= ~mask;
}

// Kind 0 lists the captions and kind 1 the values. Readers pair them by position, so both branches
// must keep the same order.
void TAccessRights::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TRefObject::GetDebugInfo(kind, lines);
    if (kind == 0) {
        for (const char* name : {"AccountKind", "AccountID", "Granted", "Denied"})
            lines.Add(name);
    } else if (kind == 1) {
        lines.Add(IntToStr(AccountKind));
        lines.Add(AccountID);
        lines.Add(IntToHex(Granted, 8));
        lines.Add(IntToHex(Denied, 8));
    }
}

// Kind and ID must both match, since a group and a user may share an ID. The entry's constructor
// shortens its ID to kAccountIDLength characters, so a longer accountID will not find such an
// entry.
TAccessRights* TAccessRightsList::Find(uint8_t accountKind, std::string_view accountID) const {
    for (int i = 0; i < Count(); ++i) {
        TAccessRights* entry = GetItem(i);
        if (entry->AccountKind == accountKind && entry->AccountID == accountID) return entry;
    }
    return nullptr;
}

TAccessRights* TAccessRightsList::FindForAccount(const TAccount& account) const {
    return Find(account.AccountKind(), account.ID());
}

TAccessRights* TAccessRightsList::Add(TAccessRights* entry) {
    TRefObjectList::Add(entry);
    return entry;
}

// Unlike Find, this does not stop at the first match: every matching entry is applied in list
// order, each to the result of the one before. Without a match the rights come back unchanged.
uint32_t TAccessRightsList::ApplyAccount(uint32_t rights, uint8_t accountKind, std::string_view accountID) const {
    for (int i = 0; i < Count(); ++i) {
        const TAccessRights* entry = GetItem(i);
        if (entry->AccountKind == accountKind && entry->AccountID == accountID) rights = entry->Apply(rights);
    }
    return rights;
}

// ---- accounts

TAccount::TAccount(TAccountList* list, std::string_view id, uint8_t state)
    : list_(list), id_(AccessIDPrefix(id, kAccountIDLength)), state_(state) {
    // Editing the member list directly counts as a change to the account, including edits made by
    // MirrorMembership and RemoveMember on behalf of another account.
    members_.SetOnChange([this](TObject*) { Modified(); });
}

TAccount::~TAccount() = default;

void TAccount::ReleaseLinks() {
    // From here on Provider() returns null, which makes Save, Delete and Reload return early.
    list_.Reset();
}

void TAccount::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TRefObject::GetDebugInfo(kind, lines);
    if (kind == 0) {
        for (const char* name : {"ID", "Name", "Description", "Members", "State"})
            lines.Add(name);
    } else if (kind == 1) {
        lines.Add(id_);
        lines.Add(name_);
        lines.Add(description_);
        lines.Add(members_.CommaText());
        lines.Add(IntToStr(state_));
    }
}

std::string TAccount::GetDisplayName() const {
    return name_;
}

TAccessProvider* TAccount::Provider() const noexcept {
    return list_ ? list_->Provider() : nullptr;
}

// Applies the same length limit as the constructor and leaves the state as it is.
void TAccount::SetID(std::string_view id) {
    id_ = AccessIDPrefix(id, kAccountIDLength);
}

void TAccount::SetName(const std::string& value) {
    SetField(name_, value);
}

void TAccount::SetDescription(const std::string& value) {
    SetField(description_, value);
}

// Only an unchanged account becomes modified. A new one must stay new, because Save uses that
// state to decide whether to add it to the list, and a deleted one stays deleted.
void TAccount::Modified() noexcept {
    if (state_ == kAccountUnchanged) state_ = kAccountModified;
}

void TAccount::Save() {
    if (state_ != kAccountModified && state_ != kAccountNew) return;
    TAccessProvider* provider = Provider();
    if (!provider) return;
    // Held while the lists change: joining or mirroring must not free it.
    const ComPtr<TAccount> self(this);
    const ComPtr<TAccountList> list = list_;
    const bool isNew = state_ == kAccountNew;
    // Storage comes first: if this throws, the account keeps its state and has not joined the
    // list, so Save can be called again.
    provider->SaveAccount(*this);
    if (isNew) list->Items().Add(this);
    if (TAccountList* other = list->OtherList()) other->MirrorMembership(*this);
    state_ = kAccountUnchanged;
}

void TAccount::Delete() {
    if (!IsStored()) return;
    TAccessProvider* provider = Provider();
    if (!provider) return;
    // Removing the account from the list may drop its last outside reference, yet state_ and the
    // links are still written after that.
    const ComPtr<TAccount> self(this);
    const ComPtr<TAccountList> list = list_;
    provider->DeleteAccount(*this);
    if (TAccountList* other = list->OtherList()) other->RemoveMember(id_);
    list->Items().Remove(this);
    state_ = kAccountDeleted;
    ReleaseLinks();
}

void TAccount::Reload() {
    if (!IsStored()) return;
    TAccessProvider* provider = Provider();
    if (!provider) return;
    provider->LoadAccount(*this);
    // Loading may fill the account through calls that mark it modified, so the state is set
    // afterwards.
    state_ = kAccountUnchanged;
}

void TRole::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TAccount::GetDebugInfo(kind, lines);
    if (kind == 0) lines.Add("UsersCanChangePassword");
    if (kind == 1) lines.Add(IntToStr(usersCanChangePassword_));
}

// A user named "guest" with the full name "Front Desk" shows as "guest (Front Desk)"; without a
// full name only the name is shown.
std::string TUser::GetDisplayName() const {
    if (fullName_.empty()) return Name();
    return Name() + " (" + fullName_ + ")";
}

// The password itself is never listed.
void TUser::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TAccount::GetDebugInfo(kind, lines);
    if (kind == 0) {
        for (const char* name : {"FullName", "NeedPasswordChange", "CanChangePassword"})
            lines.Add(name);
    } else if (kind == 1) {
        lines.Add(fullName_);
        AddDebugBool(lines, needPasswordChange_);
        lines.Add(IntToStr(canChangePassword_));
    }
}

void TUser::SetPassword(const std::string& value) {
    // Setting the same password again changes nothing, so a pending demand to change it stays in
    // force.
    if (password_ == value) return;
    password_ = value;
    needPasswordChange_ = false;
    Modified();
}

// Call this before SetPassword: it compares with the password currently held, so a value already
// set would be refused as a repeat.
void TUser::CheckNewPassword(const std::string& password) const {
    if (!IsStrongPassword(Name(), password) || password == password_) throw Exception(kWeakPasswordMessage);
}

// ---- account lists

TAccountList::~TAccountList() = default;

void TAccountList::ReleaseLinks() {
    // Accounts refer to their list and the list holds its accounts; emptying it breaks that
    // circle.
    items_.Clear();
    provider_ = nullptr;
}

void TAccountList::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TRefObject::GetDebugInfo(kind, lines);
    if (kind == 0) lines.Add("Count");
    if (kind == 1) lines.Add(IntToStr(GetCount()));
}

TAccount* TAccountList::FindByID(std::string_view id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->ID() == id) return GetItem(i);
    return nullptr;
}

void TAccountList::Load() {
    if (!provider_) return;
    items_.Clear();
    TStringList ids;
    provider_->ListAccountIDs(IsRoleList(), ids);
    for (int i = 0; i < ids.Count(); ++i) {
        const ComPtr<TAccount> account = CreateAccount(ids.Strings(i), kAccountUnchanged);
        provider_->LoadAccount(*account);
        // Filling the account may have marked it modified through its member list; a freshly
        // loaded account must count as unchanged.
        account->SetState(kAccountUnchanged);
        items_.Add(account.Get());
    }
}

// Rereads one account and then brings the opposite list in line with its membership. An unknown ID
// is ignored.
void TAccountList::Refresh(std::string_view id) {
    const ComPtr<TAccount> account(FindByID(id));
    if (!account) return;
    account->Reload();
    if (TAccountList* other = OtherList()) other->MirrorMembership(*account);
}

// Drops the account from memory only; unlike TAccount::Delete it does not ask the provider to
// delete anything.
void TAccountList::Remove(std::string_view id) {
    TAccount* account = FindByID(id);
    if (!account) return;
    // Copied because items_.Remove may free the account, and id itself may be a view into that
    // account's own ID.
    const std::string removedID = account->ID();
    items_.Remove(account);
    if (TAccountList* other = OtherList()) other->RemoveMember(removedID);
}

// Roles lead to users and users to roles; null once the provider link is cut.
TAccountList* TAccountList::OtherList() const {
    if (!provider_) return nullptr;
    if (IsRoleList()) return &provider_->Users();
    return &provider_->Roles();
}

// Called on the list opposite to the account's own. If user u1 belongs to g1 and g2, while g1 and
// g3 list u1, then g1 is left alone, g2 gains u1 and g3 loses it. Accounts already in agreement
// are not touched, so they are not marked modified.
void TAccountList::MirrorMembership(const TAccount& account) {
    for (int i = 0; i < GetCount(); ++i) {
        TAccount* linked = GetItem(i);
        const bool wanted = account.HasMember(linked->ID());
        const bool present = linked->HasMember(account.ID());
        if (wanted && !present) {
            linked->Members().Add(account.ID());
        } else if (!wanted && present) {
            // The index is looked up again after each deletion, which also clears out duplicates.
            for (int k = linked->Members().IndexOf(account.ID()); k >= 0; k = linked->Members().IndexOf(account.ID()))
                linked->Members().Delete(k);
        }
    }
}

void TAccountList::RemoveMember(std::string_view id) {
    for (int i = 0; i < GetCount(); ++i) {
        TStringList& members = GetItem(i)->Members();
        for (int k = members.IndexOf(id); k >= 0; k = members.IndexOf(id))
            members.Delete(k);
    }
}

ComPtr<TAccount> TRoleList::CreateAccount(std::string_view id, uint8_t state) {
    return ComPtr<TAccount>(new TRole(this, id, state));
}

ComPtr<TRole> TRoleList::AddRole(std::string_view id) {
    // The new role is not in the list yet; it joins on its first successful Save, and until then
    // the caller's reference keeps it alive.
    return ComPtr<TRole>(new TRole(this, id, kAccountNew));
}

ComPtr<TAccount> TUserList::CreateAccount(std::string_view id, uint8_t state) {
    return ComPtr<TAccount>(new TUser(this, id, state));
}

ComPtr<TUser> TUserList::AddUser(std::string_view id) {
    return ComPtr<TUser>(new TUser(this, id, kAccountNew));
}

// ---- the provider

TAccessProvider::TAccessProvider()
    : roles_(ComPtr<TRoleList>(new TRoleList(this))), users_(ComPtr<TUserList>(new TUserList(this))) {}

// Each list is freed as its owner frees it: its accounts go and its links are cut.
TAccessProvider::~TAccessProvider() {
    // Detach gives up the reference without releasing it, so the member's own destructor does not
    // release the list a second time.
    TUserList* users = users_.Detach();
    FreeRef(users);
    TRoleList* roles = roles_.Detach();
    FreeRef(roles);
}

// Any kind other than group is looked up among the users.
TAccount* TAccessProvider::FindAccount(uint8_t kind, std::string_view id) const {
    if (kind == kAccountKindGroup) return roles_->FindByID(id);
    return users_->FindByID(id);
}

// The chain is walked from its last item to its first, so item 0 has the final say. For a user and
// the chain {A, B} the order is: B's group entries, B's own entries, A's group entries, A's own
// entries. An entry for a group on A therefore still acts after the user's own entry on B.
uint32_t TAccessProvider::GetRights(const TAccount& account, std::string_view objectID, std::string_view classID) {
    std::string objectClass;
    TStringList chain;
    GetObjectChain(objectID, objectClass, chain);
    // kNoClassID asks for the object's own class, as reported by GetObjectChain; any other value
    // selects the rights of that class instead.
    const std::string rightsClass(classID == kNoClassID ? std::string_view(objectClass) : classID);
    uint32_t rights = 0;
    if (rightsClass != kNoClassID)
        if (const TAccessClassInfo* info = GetClassInfo(rightsClass)) rights = info->DefaultRights;
    for (int i = chain.Count() - 1; i >= 0; --i) {
        TAccessRightsList entries;
        GetAccessRights(chain.Strings(i), rightsClass, entries);
        if (!account.IsRole()) {
            const TStringList& groups = account.Members();
            // Memberships naming a group that is not in the role list have no effect. The rest
            // apply in the order of the member list.
            for (int g = 0; g < groups.Count(); ++g)
                if (roles_->FindByID(groups.Strings(g)))
                    rights = entries.ApplyAccount(rights, kAccountKindGroup, groups.Strings(g));
        }
        rights = entries.ApplyAccount(rights, account.AccountKind(), account.ID());
    }
    return rights;
}

// A setting of 2 allows and 1 forbids; any other value defers to the default. The casts rely on
// IsRole() telling the two account types apart.
bool TAccessProvider::CanChangeOwnPassword(const TAccount& account) {
    const uint8_t own = account.IsRole() ? static_cast<const TRole&>(account).UsersCanChangePassword()
                                         : static_cast<const TUser&>(account).CanChangePassword();
    if (own == 2) return true;
    if (own == 1) return false;
    return DefaultCanChangeOwnPassword(account);
}

bool TAccessProvider::DefaultCanChangeOwnPassword(const TAccount& account) {
    bool value = UsersCanChangePassword();
    // Ends the recursion: a role without its own setting takes the provider-wide value.
    if (account.IsRole()) return value;
    for (int i = 0; i < roles_->GetCount(); ++i) {
        const TRole& role = *roles_->GetRole(i);
        if (!account.HasMember(role.ID())) continue;
        // The first group that allows it wins. With groups set to 1 and 2 the user may change the
        // password; with a single group set to 1 the user may not, even if the provider-wide value
        // is true.
        value = CanChangeOwnPassword(role);
        if (value) break;
    }
    return value;
}

// ---- passwords

bool IsStrongPassword(std::string_view userName, std::string_view password) {
    // Characters are counted, not bytes, and blanks at either end do not help to reach six.
    if (Utf8Length(Trim(password)) < 6) return false;
    bool digitOrSpecial = false;
    bool keptByUpper = false;
    bool keptByLower = false;
    for (size_t pos = 0; pos < password.size();) {
        const char32_t ch = NextCodePoint(password, pos);
        digitOrSpecial = digitOrSpecial || IsPasswordDigitOrSpecial(ch);
        keptByUpper = keptByUpper || UpperChar(ch) == ch;
        keptByLower = keptByLower || LowerChar(ch) == ch;
    }
    // The user name is compared without regard to case, so "Admin1" is refused for the user
    // "admin1". Comparison with the previous password is left to TUser::CheckNewPassword.
    return digitOrSpecial && keptByUpper && keptByLower && !AnsiSameText(password, userName);
}

} // namespace korvo

// The desktop access provider over the data server's user manager, and the
// access controls that walk their chains over the current user's entries.
#include "model/GisAccessProviders.h"

#include <algorithm>
#include <utility>

#include "base/GisTypes.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/ProxyHelpers.h"

namespace korvo {

namespace {

// Works out which operations the current user may perform on protected objects, and edits the
// stored access entries and accounts through the client's user manager. A TAccessControl stands
// for one object and class; it walks its parent chain and asks the provider for the matching
// entries. The provider loads the user's entries on first need and raises changeCount_ when it
// drops them, which outdates the rights cached in the controls. SetUser decides whose entries
// count, so it has to run before rights are asked for. Client notifications drop the entries or
// bring the account lists up to date, and replaceable hooks supply the windows and pictures.
constexpr std::string_view kUserClassID = "USER";
// Stands in the object ID for the database as a whole, and in the account ID for the entry that
// holds the database-wide user flags.
constexpr std::string_view kDbObjectID = "NOID";

// IDs are compared exactly, so both sides must be cut to the same length: the controls' object
// IDs, the loaded entries and the user ID pass through here. A shorter ID stays as it is.
std::string CutAccessID(std::string_view id) {
    return std::string(id.substr(0, kAccountIDLength));
}

// The elements of a one-dimensional variant array; none for an empty variant.
std::vector<Variant> GisAccessElementsOf(const Variant& value) {
    // An empty or null variant means no entries, whereas a value that is not an array raises, so a
    // malformed reply is not mistaken for an empty list.
    std::vector<Variant> items;
    if (value.IsEmptyOrNull()) return items;
    if (!value.IsArray()) throw Exception("Неверный формат списка прав доступа");
    const int64_t count = value.ElementCount();
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) items.push_back(value.GetElementAt(i).Deref());
    return items;
}

// An entry row of exactly four elements.
std::vector<Variant> GisAccessRowOf(const Variant& value) {
    // The callers index the row without checks of their own. An account's entries arrive as
    // object, class, granted, denied; an object's entries as account, kind, granted, denied.
    std::vector<Variant> row = GisAccessElementsOf(value);
    if (row.size() != 4) throw Exception("Неверный формат списка прав доступа");
    return row;
}

std::vector<std::string> GisAccessIDsOf(const Variant& value) {
    std::vector<std::string> ids;
    for (const Variant& item : GisAccessElementsOf(value)) ids.push_back(item.AsString());
    return ids;
}

Variant GisAccessIDArray(const TStringList& ids) {
    std::vector<Variant> items;
    for (int i = 0; i < ids.Count(); ++i) items.emplace_back(ids.Get(i));
    return Variant::CreateVariantArray(items);
}

// ---- the classes of protected objects

struct TGisClassRow {
    TAccessClassDef Def;
    // IDs and not pointers, because the table states a parent before its children have been made.
    std::vector<std::string_view> Children;
    std::vector<TAccessOperationDef> Operations;
};

// The first four operations of most classes.
std::vector<TAccessOperationDef> WithCommonOperations(std::vector<TAccessOperationDef> further) {
    // These take the bits 0x1 to 0x8, so the further operations of a class start at 0x10.
    std::vector<TAccessOperationDef> ops = {{0x1, "Просмотр параметров"},
                                            {0x2, "Изменение параметров"},
                                            {0x4, "Удаление"},
                                            {0x8, "Администрирование"}};
    ops.insert(ops.end(), further.begin(), further.end());
    return ops;
}

// The classes in the provider's order; children are named by class ID.
std::vector<TGisClassRow> GisClassTable() {
    // A bit has a meaning only together with its class: 0x10 is data export for DB but creation of
    // raster maps for AREA. Each child named must be a row of this table and no class may contain
    // itself through its children, or the provider's constructor could not finish building them.
    return {
        {{"DB", "База данных", "базы данных", AccessClassDefaultRights("DB"), 12},
         {"REFBOOK", "AREA", "PROJECT", "RASTMAP", "VECTMAP", "LAYER", "STYLE", "SEMTABLE", "MODULE"},
         {{0x1, "Использование проводника"},
          {0x2, "Администрирование"},
          {0x4, "Создание территорий"},
          {0x8, "Создание справочников"},
          {0x10, "Экспорт данных"},
          {0x20, "Печать карт"},
          {0x80, "Создание растров"},
          {0x40, "Многократный вход в систему"}}},
        {{"USER", "Пользователь", "пользователи", AccessClassDefaultRights("USER"), 12},
         {},
         {{0x1, "Разрешать пользователям менять свой пароль"}, {0x2, "Использовать политики паролей"}}},
        {{"AREA", "Территория", "территории", AccessClassDefaultRights("AREA"), 0},
         {"PROJECT", "RASTMAP", "VECTMAP", "LAYER", "STYLE", "SEMTABLE"},
         WithCommonOperations({{0x10, "Создание растровых карт"},
                               {0x20, "Создание векторных карт"},
                               {0x40, "Создание проектов"}})},
        {{"PROJECT", "Проект", "проекты", AccessClassDefaultRights("PROJECT"), 1},
         {"MODULE"},
         WithCommonOperations({{0x10, "Включение карт"}, {0x20, "Исключение карт"}})},
        {{"RASTMAP", "Растровая карта", "растровые карты", AccessClassDefaultRights("RASTMAP"), 2},
         {},
         WithCommonOperations({{0x10, "Отображение карты"},
                               {0x20, "Привязка растров"},
                               {0x40, "Подравнивание растров"},
                               {0x80, "Печать/создание растра"}})},
        {{"VECTMAP", "Векторная карта", "векторные карты", AccessClassDefaultRights("VECTMAP"), 3},
         {"LAYER", "STYLE", "SEMTABLE"},
         WithCommonOperations(
             {{0x10, "Отображение карты"}, {0x20, "Создание слоёв"}, {0x80, "Печать/создание растра"}})},
        {{"LAYER", "Слой", "cлои", AccessClassDefaultRights("LAYER"), 4},
         {"STYLE", "SEMTABLE"},
         WithCommonOperations({{0x10, "Видимость объектов слоя"},
                               {0x20, "Настройка списка отношений"},
                               {0x40, "Создание стилей"},
                               {0x80, "Создание таблиц"},
                               {0x100, "Печать/создание растра"}})},
        {{"STYLE", "Стиль", "стили", AccessClassDefaultRights("STYLE"), 6},
         {},
         WithCommonOperations({{0x10, "Создание форм"},
                               {0x20, "Удаление форм"},
                               {0x40, "Изменение геометрии"},
                               {0x80, "Замена стиля"},
                               {0x100, "Видимость форм стиля"}})},
        {{"SEMTABLE", "Таблица", "таблицы", AccessClassDefaultRights("SEMTABLE"), 5},
         {},
         WithCommonOperations({{0x10, "Изменение структуры"},
                               {0x20, "Изменение данных"},
                               {0x80, "Просмотр содержимого таблицы"}})},
        {{"REFBOOK", "Справочник", "справочники", AccessClassDefaultRights("REFBOOK"), 10},
         {},
         WithCommonOperations({{0x10, "Изменение структуры"}, {0x20, "Изменение содержимого"}})},
        {{"MODULE", "Модуль", "модули", AccessClassDefaultRights("MODULE"), 13},
         {},
         {{0x1, "Просмотр"},
          {0x2, "Редактирование"},
          {0x4, "Запуск/Останов"},
          {0x8, "Администрирование"},
          {0x10, "Автозапуск"}}},
    };
}

// The class ids of the class-level controls, in TClassControl order.
constexpr std::array<std::string_view, kClassControlCount> kClassControlIDs = {
    "NOID", "REFBOOK", "AREA", "PROJECT", "RASTMAP", "VECTMAP", "LAYER", "STYLE", "SEMTABLE", "MODULE"};

} // namespace

// ---- TAccessControl

TAccessControl::TAccessControl(TGisAccessProvider* provider, std::string_view classID, std::string_view objectID)
    : objectID_(CutAccessID(objectID)), classID_(classID), provider_(provider) {}

void TAccessControl::SetParentControl(TAccessControl* parent, bool attach) {
    // Attaching the present parent changes nothing, and detaching works only when the given
    // control is the present parent, so a late detach from a former parent cannot cut a newer
    // link.
    if (attach ? parent == parent_ : parent != parent_) return;
    parent_ = attach ? parent : nullptr;
    // The cached rights were computed along the former chain.
    cachedChangeCount_ = 0;
}

// Collects matching entries from this control up to the outermost parent, then applies them in
// reverse, so the entry nearest to this control has the last word. With a classID each level is
// searched for its own object under that class; without one, under the level's own class.
uint32_t TAccessControl::ApplyChain(std::optional<std::string_view> classID, uint32_t start) const {
    std::vector<const TRestriction*> entries;
    for (const TAccessControl* control = this; control; control = control->parent_)
        provider_->CollectRestrictions(control->objectID_, classID ? *classID : control->classID_, entries);
    // Outer levels first and, on one level, groups before the user's own entry.
    uint32_t value = start;
    // The loaded list has the user's own entries before the groups', so going backwards applies
    // the groups first and lets the own entry override them. Within one entry a grant beats a
    // denial. Starting at 0x3, an outer entry that denies 0x2 leaves 0x1, and an inner one that
    // grants 0x2 brings back 0x3.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        value = (value & ~(*it)->Denied) | (*it)->Granted;
    return value;
}

// The result is kept together with the provider's change count and reused until the count moves.
// The administrator shortcut returns before the cache is touched, so what is cached is the value
// computed from entries.
uint32_t TAccessControl::GetRights(bool exactRights) {
    if (!provider_) return 0;
    if (provider_->IsAdministrator() && !exactRights) return kAdministratorRights;
    if (cachedChangeCount_ == provider_->ChangeCount()) return cachedRights_;
    const TAccessClassInfo* info = FindClassRights();
    // Without a known class on the chain the start value is 0, and only entries can give rights.
    const uint32_t value = ApplyChain(std::nullopt, info ? info->DefaultRights : 0);
    cachedRights_ = value;
    cachedChangeCount_ = provider_->ChangeCount();
    return value;
}

bool TAccessControl::HasRights(uint32_t mask, bool exactRights) {
    // All bits of the mask are required: rights 0x5 pass 0x4 but not 0x6, and a mask of 0 passes
    // in any case.
    return (GetRights(exactRights) & mask) == mask;
}

// Answers for another class along the same chain, for instance one whose objects lie below this
// one. It is computed anew on each call, because the cache holds the rights for the control's own
// class.
uint32_t TAccessControl::GetRightsForClass(std::string_view classID, bool exactRights) const {
    if (!provider_) return 0;
    if (provider_->IsAdministrator() && !exactRights) return kAdministratorRights;
    const TAccessClassInfo* info = FindClassInfo(classID);
    return ApplyChain(classID, info ? info->DefaultRights : 0);
}

bool TAccessControl::HasRightsForClass(std::string_view classID, uint32_t mask, bool exactRights) const {
    return (GetRightsForClass(classID, exactRights) & mask) == mask;
}

// A control without a class of its own takes the defaults of the nearest parent that has one.
TAccessClassInfo* TAccessControl::FindClassRights() const {
    for (const TAccessControl* control = this; control; control = control->parent_)
        if (control->classID_ != kNoClassID) return FindClassInfo(control->classID_);
    return nullptr;
}

TAccessClassInfo* TAccessControl::FindClassInfo(std::string_view classID) const {
    if (!provider_ || classID == kNoClassID) return nullptr;
    try {
        return provider_->GetClassInfo(classID);
    } catch (const Exception&) {
        // GetClassInfo raises for an unknown ID; here that becomes nil, and the callers then use
        // default rights of 0.
        return nullptr;
    }
}

// Looks for the entry given to the user directly on this object and class, leaving out groups and
// parents. The pointer leads into the provider's loaded list and is valid until ClearCache drops
// that list.
const TRestriction* TAccessControl::FindOwnEntry() const {
    if (!provider_) return nullptr;
    for (const TRestriction& entry : provider_->Restrictions())
        if (entry.Source == kRestrictionOwn && entry.ObjectID == objectID_ && entry.ClassID == classID_)
            return &entry;
    return nullptr;
}

// Applies the class defaults and the user's direct entry here, without what parents or groups add;
// GetRights gives the combined result. Without a provider the value stays 0, so only an empty mask
// passes.
bool TAccessControl::HasOwnRights(uint32_t mask, bool exactRights) const {
    uint32_t value = 0;
    if (provider_) {
        if (provider_->IsAdministrator() && !exactRights) {
            value = kAdministratorRights;
        } else {
            const TAccessClassInfo* info = FindClassRights();
            value = info ? info->DefaultRights : 0;
            if (const TRestriction* own = FindOwnEntry()) value = (value & ~own->Denied) | own->Granted;
        }
    }
    return (value & mask) == mask;
}

bool TAccessControl::IsNotRestricted(uint32_t mask) const {
    const TRestriction* own = FindOwnEntry();
    // True when the user's direct entry neither grants nor denies a bit of the mask, that is, when
    // these bits come from elsewhere.
    return !own || ((own->Granted | own->Denied) & mask) == 0;
}

void TAccessControl::GrantRights(uint32_t mask) {
    ChangeOwnEntry(mask, 1);
}

void TAccessControl::DenyRights(uint32_t mask) {
    ChangeOwnEntry(mask, -1);
}

void TAccessControl::ResetRights(uint32_t mask) {
    ChangeOwnEntry(mask, 0);
}

// change: 1 grant, -1 deny, 0 reset.
void TAccessControl::ChangeOwnEntry(uint32_t mask, int change) {
    if (!provider_) return;
    TAccessRightsList list;
    // WriteACL takes the object's list as a whole, so the entries of the other accounts are read
    // first and go back together with the changed one.
    provider_->GetAccessRights(objectID_, classID_, list);
    TAccessRights* entry = list.Find(kAccountKindUser, provider_->UserID());
    if (!entry) {
        // Without an entry there is nothing to reset, and the write is spared.
        if (change == 0) return;
        entry = list.Add(new TAccessRights(kAccountKindUser, provider_->UserID(), 0, 0));
    }
    if (change == 0)
        entry->ResetOperation(mask);
    else
        entry->SetOperation(mask, change > 0);
    // This also drops the loaded entries, so the next GetRights sees the change.
    provider_->SetAccessRights(objectID_, classID_, list);
}

// ---- TGisAccessProvider

TGisAccessProvider::TGisAccessProvider(TDbClient& client, TObjectLookup lookup)
    : client_(client),
      users_(client.UserManager),
      lookup_(std::move(lookup)),
      dbNotify_([this](TDbClient&, int32_t code) { OnDatabaseNotify(code); }),
      usersNotify_([this](int32_t code, const std::string& id, bool flag) { OnUsersNotify(code, id, flag); }) {
    // Children before their parents, then back into the table's order.
    const std::vector<TGisClassRow> table = GisClassTable();
    // Slots follow the table's order while the objects are made in whatever order their children
    // allow; an empty slot marks a class still to be made.
    std::vector<std::unique_ptr<TAccessClassInfo>> made(table.size());
    // Gives nil both for a class not made yet and for an ID the table lacks; the loop below takes
    // either as a reason to wait.
    const auto find = [&](std::string_view id) -> TAccessClassInfo* {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].Def.ClassID == id) return made[i].get();
        return nullptr;
    };
    // Repeats passes until all classes are made. The first pass makes those without children, such
    // as STYLE and MODULE; the second PROJECT and LAYER; the third VECTMAP; the fourth AREA and
    // the fifth DB.
    for (size_t done = 0; done < table.size();) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (made[i]) continue;
            std::vector<TAccessClassInfo*> children;
            for (std::string_view child : table[i].Children) children.push_back(find(child));
            if (std::find(children.begin(), children.end(), nullptr) != children.end()) continue;
            made[i] = std::make_unique<TAccessClassInfo>(table[i].Def, children, table[i].Operations);
            ++done;
        }
    }
    // Moves the owning pointers and not the objects, so the child pointers handed to the parents
    // stay valid.
    classes_ = std::move(made);
    // One control per class on the database-wide object. The index must match TClassControl, which
    // gives kClassControlIDs its order.
    for (size_t i = 0; i < kClassControlCount; ++i)
        controls_[i] = std::make_unique<TAccessControl>(this, kClassControlIDs[i], kDbObjectID);
    // Subscribed last, when the classes and controls that a notification could lead to are in
    // place.
    client_.DbNotifyList.AddClient(&dbNotify_);
    client_.UsersNotifyList.AddClient(&usersNotify_);
}

TGisAccessProvider::~TGisAccessProvider() {
    // Both handlers capture this provider, so they must leave the client's lists before its
    // members go.
    dbNotify_.DetachAll();
    usersNotify_.DetachAll();
}

void TGisAccessProvider::OnDatabaseNotify(int32_t code) {
    if (code != 0 && code != 1) return;
    // Entries loaded from the former database state must not serve the new one.
    ClearCache();
    // Code 0 empties both account lists and code 1 loads them again; other codes were turned away
    // above.
    if (code == 0) {
        Roles().Items().Clear();
        Users().Items().Clear();
    } else {
        Roles().Load();
        Users().Load();
    }
}

// Codes 0-2 a user added, changed, deleted; 3-5 the same for groups; 6 rights changed.
void TGisAccessProvider::OnUsersNotify(int32_t code, const std::string& accountID, bool flag) {
    if (!flag || code < 0 || code > 6) return;
    // A change of rights leaves the accounts as they are, so dropping the loaded entries is
    // enough.
    if (code == 6) {
        ClearCache();
        return;
    }
    TAccountList& list = code < 3 ? static_cast<TAccountList&>(Users()) : static_cast<TAccountList&>(Roles());
    // The remainder gives the kind of change within either group of three: code 5 picks the roles
    // and, as 5 % 3 is 2, removes; code 4 leaves 1 and refreshes.
    if (code % 3 == 2)
        list.Remove(accountID);
    else
        RefreshAccount(list, accountID);
}

void TGisAccessProvider::RefreshAccount(TAccountList& list, const std::string& accountID) {
    // A known account is refreshed in place, so one object goes on standing for this ID; what
    // follows is for an account the list does not have yet.
    if (list.FindByID(accountID)) {
        list.Refresh(accountID);
        return;
    }
    const ComPtr<TAccount> account = list.CreateAccount(accountID, kAccountUnchanged);
    LoadAccount(*account);
    account->SetState(kAccountUnchanged);
    list.Items().Add(account.Get());
    // The other list's accounts hold the same relation from their side and have to learn of the
    // newcomer.
    if (TAccountList* other = list.OtherList()) other->MirrorMembership(*account);
}

void TGisAccessProvider::ClearCache() {
    // Rights computed from entries have loaded the list first, so while none is loaded there is no
    // newer result to outdate and the count can stay.
    if (!restrictions_) return;
    restrictions_.reset();
    ++changeCount_;
}

void TGisAccessProvider::SetUser(std::string_view userID) {
    ClearCache();
    // Raised even when ClearCache found nothing loaded, because the user and the administrator
    // state change as well. With a loaded list the count goes up by two, which does no harm: the
    // controls compare it for equality.
    ++changeCount_;
    userID_ = CutAccessID(userID);
    // Set before the membership is asked for, so if that call raises, the former user's
    // administrator state is not carried over to the new one.
    administrator_ = IsSystemUserID(userID_);
    if (!administrator_) {
        // A user is also an administrator through membership in a system group; for a system user
        // this question is not sent.
        const std::vector<std::string> groups = GisAccessIDsOf(users_.GetUserMembership(userID_));
        administrator_ = std::any_of(groups.begin(), groups.end(),
                                     [](const std::string& id) { return IsSystemGroupID(id); });
    }
}

void TGisAccessProvider::LoadRestrictions() {
    if (restrictions_) return;
    // Built aside and stored at the end, so a failure halfway leaves nothing loaded and the next
    // call starts afresh.
    auto list = std::make_unique<TRestrictionList>();
    const auto append = [&](std::string_view accountID, uint8_t source) {
        for (const Variant& item : GisAccessElementsOf(users_.GetUserACLs(accountID))) {
            const std::vector<Variant> row = GisAccessRowOf(item);
            list->push_back({CutAccessID(row[0].AsString()), row[1].AsString(), row[2].AsLongWord(),
                             row[3].AsLongWord(), source});
        }
    };
    // The own entries must come first: ApplyChain goes through the list backwards and relies on
    // this to apply them after the groups'. Among groups, the one listed first is therefore
    // applied last.
    append(userID_, kRestrictionOwn);
    for (const std::string& group : GisAccessIDsOf(users_.GetUserMembership(userID_)))
        append(group, kRestrictionGroup);
    restrictions_ = std::move(list);
}

// The reference is valid until ClearCache, which any write through SetAccessRights and several
// notifications run.
const TRestrictionList& TGisAccessProvider::Restrictions() {
    LoadRestrictions();
    return *restrictions_;
}

void TGisAccessProvider::CollectRestrictions(std::string_view objectID, std::string_view classID,
                                             std::vector<const TRestriction*>& list) {
    // Appends without clearing, so ApplyChain can gather several levels into one list, and keeps
    // the loaded order, own entries before the groups'.
    for (const TRestriction& entry : Restrictions())
        if (entry.ObjectID == objectID && entry.ClassID == classID) list.push_back(&entry);
}

TAccessClassInfo* TGisAccessProvider::GetClassInfo(std::string_view classID) {
    for (const auto& info : classes_)
        if (info->ClassID == classID) return info.get();
    throw Exception(Format("Ошибка получения информации о классе: Неизвестный ИД класса \"%s\" "
                           "(TGisAccessProvider.GetClassInfo)",
                           {classID}));
}

void TGisAccessProvider::GetAccessRights(std::string_view objectID, std::string_view classID,
                                         TAccessRightsList& list) {
    for (const Variant& item : GisAccessElementsOf(users_.ReadACL(CutAccessID(objectID), classID))) {
        const std::vector<Variant> row = GisAccessRowOf(item);
        const std::string accountID = row[0].AsString();
        const auto kind = static_cast<uint8_t>(row[1].AsInteger());
        // Entries of accounts that neither list knows are left out. NOID is no account but carries
        // the database-wide flags, so it is let through for HasDbUserFlag and SetDbUserFlag.
        if (accountID != kDbObjectID && !FindAccount(kind, accountID)) continue;
        list.Add(new TAccessRights(kind, accountID, row[2].AsLongWord(), row[3].AsLongWord()));
    }
}

void TGisAccessProvider::SetAccessRights(std::string_view objectID, std::string_view classID,
                                         TAccessRightsList& list) {
    std::vector<Variant> rows;
    for (int i = 0; i < list.Count(); ++i) {
        const TAccessRights& entry = *list.GetItem(i);
        // The same four places that GetAccessRights reads. The masks travel as signed numbers with
        // their bits unchanged, so a mask with the top bit set goes out negative.
        const std::vector<Variant> row = {Variant(entry.AccountID), Variant(entry.AccountKind),
                                          Variant(static_cast<int32_t>(entry.Granted)),
                                          Variant(static_cast<int32_t>(entry.Denied))};
        rows.push_back(Variant::CreateVariantArray(row));
    }
    users_.WriteACL(objectID, classID, Variant::CreateVariantArray(rows));
    // The list may concern the current user or one of the user's groups, so the loaded entries are
    // dropped without looking whose they were.
    ClearCache();
}

bool TGisAccessProvider::HasDbUserFlag(uint32_t bit) {
    TAccessRightsList list;
    GetAccessRights(kDbObjectID, kUserClassID, list);
    // The flags sit in one entry whose object and account are both NOID, under class USER. No
    // entry means that no flag is set.
    const TAccessRights* entry = list.Find(kAccountKindUser, kDbObjectID);
    return entry && (entry->Granted & bit) != 0;
}

void TGisAccessProvider::SetDbUserFlag(uint32_t bit, bool value) {
    TAccessRightsList list;
    GetAccessRights(kDbObjectID, kUserClassID, list);
    TAccessRights* entry = list.Find(kAccountKindUser, kDbObjectID);
    if (!entry) {
        // A missing entry already reads as false, so switching a flag off writes nothing.
        if (!value) return;
        entry = list.Add(new TAccessRights(kAccountKindUser, kDbObjectID, 0, 0));
    } else if (value && (entry->Granted & bit) != 0) {
        return;
    }
    // Switching off an existing entry's flag records a denial; HasDbUserFlag looks at the granted
    // bits and then gives false.
    entry->SetOperation(bit, value);
    SetAccessRights(kDbObjectID, kUserClassID, list);
}

namespace {
TObjectRightsEditor& ObjectRightsEditorSlot() {
    // Made on first use, so an editor can be set during program start whatever the order in which
    // other static objects are initialized.
    static TObjectRightsEditor editor;
    return editor;
}
} // namespace

namespace {
TUsersFormShower& UsersFormShowerSlot() {
    static TUsersFormShower shower;
    return shower;
}
} // namespace

TUsersFormShower SetUsersFormShower(TUsersFormShower shower) {
    // Hands back the former hook, which lets a caller put it back later.
    return std::exchange(UsersFormShowerSlot(), std::move(shower));
}

void ShowUsersForm(TGisAccessProvider& provider) {
    // Without a hook the call does nothing, so this code needs no window of its own.
    if (const TUsersFormShower& shower = UsersFormShowerSlot()) shower(provider);
}

TObjectRightsEditor SetObjectRightsEditor(TObjectRightsEditor editor) {
    return std::exchange(ObjectRightsEditorSlot(), std::move(editor));
}

void TGisAccessProvider::EditObjectRights(const std::string& objectID, const std::string& accessClass) {
    if (const TObjectRightsEditor& editor = ObjectRightsEditorSlot()) editor(*this, objectID, accessClass);
}

void TGisAccessProvider::ListAccountIDs(bool isRoles, TStringList& list) {
    // Adds to what the list already holds; a caller that wants only these IDs passes an empty
    // list.
    for (const std::string& id : GisAccessIDsOf(isRoles ? users_.GetGroupIDList() : users_.GetUserIDList()))
        list.Add(id);
}

// Fills an account from three sources: its record, its membership and its own entry under class
// USER. Members holds group IDs for a user and user IDs for a role.
void TGisAccessProvider::LoadAccount(TAccount& account) {
    const std::string id = account.ID();
    if (auto* user = dynamic_cast<TUser*>(&account)) {
        std::string name, fullName, description, password;
        users_.GetUser(id, name, fullName, description, password);
        user->SetName(name);
        user->SetFullName(fullName);
        user->SetDescription(description);
        user->SetPassword(password);
        account.Members().Clear();
        for (const std::string& group : GisAccessIDsOf(users_.GetUserMembership(id))) account.Members().Add(group);
    } else {
        std::string name, description;
        users_.GetGroup(id, name, description);
        account.SetName(name);
        account.SetDescription(description);
        account.Members().Clear();
        for (const std::string& member : GisAccessIDsOf(users_.GetGroupMembers(id))) account.Members().Add(member);
    }
    // The account's own USER entry: bit 0x1 the password setting, 0x4 must-change.
    uint32_t granted = 0, denied = 0;
    for (const Variant& item : GisAccessElementsOf(users_.GetUserACLs(id))) {
        const std::vector<Variant> row = GisAccessRowOf(item);
        // Among the entries given to this account, looks for the one whose object is the account
        // itself; the password settings are kept there.
        if (CutAccessID(row[0].AsString()) != id || row[1].AsString() != kUserClassID) continue;
        granted = row[2].AsLongWord();
        denied = row[3].AsLongWord();
        break;
    }
    // 2 for granted, 1 for denied, 0 for not set, with a grant winning over a denial. Granted 0x5
    // gives setting 2 and, through bit 0x4, a required password change.
    const uint8_t setting = (granted & 0x1) ? 2 : (denied & 0x1) ? 1 : 0;
    if (auto* user = dynamic_cast<TUser*>(&account)) {
        user->SetNeedPasswordChange((granted & 0x4) != 0);
        user->SetCanChangePassword(setting);
    } else {
        static_cast<TRole&>(account).SetUsersCanChangePassword(setting);
    }
    // Set after the setters above, so the freshly read account counts as unchanged whatever they
    // did to its state.
    account.SetState(kAccountUnchanged);
}

void TGisAccessProvider::SaveAccount(TAccount& account) {
    auto* user = dynamic_cast<TUser*>(&account);
    // Read before anything is stored, since it chooses between adding and updating.
    const bool isNew = account.State() == kAccountNew;
    if (user) {
        // For a new account the ID returned by the user manager replaces the provisional one
        // before the membership and the entry are written, because both are stored under
        // account.ID().
        if (isNew)
            account.SetID(users_.AddUser(account.ID(), user->Name(), user->FullName(), user->Description(),
                                         user->Password()));
        else
            users_.UpdateUser(account.ID(), user->Name(), user->FullName(), user->Description(), user->Password());
        users_.UpdateUserMembership(account.ID(), GisAccessIDArray(account.Members()));
    } else {
        if (isNew)
            account.SetID(users_.AddGroup(account.ID(), account.Name(), account.Description()));
        else
            users_.UpdateGroup(account.ID(), account.Name(), account.Description());
    }
    // The account's own USER entry.
    TAccessRightsList list;
    // Reads the present list first, so other accounts' entries on this object survive the write
    // below.
    GetAccessRights(account.ID(), kUserClassID, list);
    TAccessRights* entry = list.Find(account.AccountKind(), account.ID());
    // A new account has no entry yet, and GetAccessRights also leaves out one whose account is not
    // in the lists.
    if (!entry) entry = list.Add(new TAccessRights(account.AccountKind(), account.ID(), 0, 0));
    const uint8_t setting =
        user ? user->CanChangePassword() : static_cast<TRole&>(account).UsersCanChangePassword();
    // The reverse of LoadAccount: 0 clears both bits so that groups or defaults decide, 1 denies
    // and 2 grants.
    if (setting == 0)
        entry->ResetOperation(0x1);
    else
        entry->SetOperation(0x1, setting == 2);
    // Bit 0x4 exists for users alone. False is stored as a denial, which LoadAccount reads back as
    // false because it tests the granted bits.
    if (user) entry->SetOperation(0x4, user->NeedPasswordChange());
    SetAccessRights(account.ID(), kUserClassID, list);
    if (!user) users_.UpdateGroupMembers(account.ID(), GisAccessIDArray(account.Members()));
    if (user && account.ID() == userID_) ClearCache();
}

void TGisAccessProvider::DeleteAccount(TAccount& account) {
    // An account outside a list, in a list without a provider or not yet stored has nothing to
    // delete in the database, and both branches below raise for it.
    const bool stored = account.List() && account.List()->Provider() && account.IsStored();
    if (!account.IsRole()) {
        if (!stored) throw Exception("Удаление пользователя запрещено");
        users_.DeleteUser(account.ID());
        return;
    }
    if (!stored) throw Exception("Удаление группы запрещено");
    // The current user's rights include the entries of this group, so the loaded ones no longer
    // hold.
    if (account.HasMember(userID_)) ClearCache();
    users_.DeleteGroup(account.ID());
}

bool TGisAccessProvider::CanDelete(const TAccount& account) {
    // Built-in system users and groups are refused, since SetUser derives the administrator state
    // from them.
    return account.IsRole() ? !IsSystemGroupID(account.ID()) : !IsSystemUserID(account.ID());
}

void TGisAccessProvider::GetObjectChain(std::string_view objectID, std::string& classID, TStringList& list) {
    // Emptied first, so without a lookup the caller gets an empty class and a list left as it was.
    classID.clear();
    if (lookup_) lookup_(objectID, classID, list);
}

TGisAccessProvider::TObjectLookup TGisAccessProvider::SetObjectLookup(TObjectLookup lookup) {
    // After the swap the parameter holds the former lookup, which goes back to the caller.
    std::swap(lookup, lookup_);
    return lookup;
}

namespace {
TClassImagesHook& ClassImagesHook() {
    static TClassImagesHook hook;
    return hook;
}
} // namespace

void SetClassImagesHook(TClassImagesHook hook) { ClassImagesHook() = std::move(hook); }

// The class pictures come with the explorer's icons.
void TGisAccessProvider::LoadClassImages(TImageList& imageList) {
    // Without a hook the image list stays as it is.
    if (const TClassImagesHook& load = ClassImagesHook()) load(imageList);
}

} // namespace korvo

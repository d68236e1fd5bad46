// Menus of script modules and their item descriptions.
#include "scripting/ScriptingModuleMenus.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/VirtualKeys.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// Holds trees of menu item descriptions, edits and stores them, and builds Qt menu actions from
// them. Each item points to the list it is in and each list to its owner item, so code can climb
// from any item to the top level. Field edits go through Changed, which tells the module and then
// the menu's listeners; additions and moves go through Place, which tells them in the opposite
// order. Commands are bound by name and looked up again at each use, so renaming a command can
// break or restore a binding. Loading reads a complete subtree before it replaces the old one.
constexpr char kNoFreeMenuItemName[] = "Невозможно сгенерировать имя нового элемента меню";
constexpr char kSeparatorCaption[] = "-";

// The smallest stored item: three empty strings, two flags, the group index
// and the sub-item count.
constexpr int64_t kMinMenuInfoBytes = 3 + 2 + 4 + 4;
// Sub-items nest in streams; deeper nesting is taken for a damaged stream
// rather than followed down the machine stack.
constexpr int kMaxMenuDepth = 64;
// Counts the ReadMenuInfos calls now active on this thread. That function and the item's
// LoadFromStream call each other, so the depth is kept here rather than passed along.
thread_local int menuReadDepth = 0;

// Separate from the counter of command entries, so a menu item and a command can carry the same
// number.
uint32_t NextMenuInfoSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

const TScriptingModuleItemClass kMenuClass{
    smkMenu,
    {"Menu", "Создать меню", "Удалить меню"},
    [](TScriptingModule& module) -> TScriptingModuleItem* { return new TScriptingModuleMenu(module); }};

// Whether info is item or lies below it.
bool MenuInfoInside(const TScriptingMenuInfo* info, const TScriptingMenuInfo* item) {
    // Climbs from item to owner item. A top-level list has no owner, which ends the loop, and a
    // null info gives false at once.
    for (const TScriptingMenuInfo* at = info; at; at = at->ParentList() ? at->ParentList()->Owner() : nullptr)
        if (at == item) return true;
    return false;
}

// Reads count item records into a new list of menu's items.
std::vector<ComPtr<TScriptingMenuInfo>> ReadMenuInfos(TStream& stream, TScriptingModuleMenu& menu) {
    // Tested before the increment, so a throw here leaves the counter balanced. Each item reads a
    // sub-item list, even an empty one: in a menu record, items may nest 63 levels deep, and the
    // list below a level 64 item is refused.
    if (menuReadDepth >= kMaxMenuDepth) throw EReadError("Menu items nested too deep in stream");
    ++menuReadDepth;
    // Restores the depth on exceptions too; otherwise one damaged record would reduce the nesting
    // allowed to later loads.
    const struct DepthGuard {
        ~DepthGuard() { --menuReadDepth; }
    } depthGuard;
    const int32_t count = StreamReadInteger(stream);
    // Must precede the reserve, which would turn a negative count into a huge size. An item takes
    // at least 13 bytes.
    CheckStreamCount(stream, count, kMinMenuInfoBytes, "menu item count");
    std::vector<ComPtr<TScriptingMenuInfo>> loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<TScriptingMenuInfo> info(new TScriptingMenuInfo(menu));
        info->LoadFromStream(stream);
        loaded.push_back(std::move(info));
    }
    return loaded;
}

// Recurses through the item's SaveToStream; an item without sub-items writes a count of 0, which
// the reader expects.
void WriteMenuInfos(TStream& stream, const TScriptingMenuInfoList& list) {
    StreamWriteInteger(stream, list.Count());
    for (int i = 0; i < list.Count(); ++i) list.GetItem(i)->SaveToStream(stream);
}

// Sends no change notifications itself. The caller's vector keeps its own references while the
// items are added.
void ReplaceMenuInfos(TScriptingMenuInfoList& list, const std::vector<ComPtr<TScriptingMenuInfo>>& loaded) {
    list.Clear();
    for (const ComPtr<TScriptingMenuInfo>& info : loaded) list.Add(info.Get());
}

} // namespace

// ---- TScriptingMenuInfoList

TScriptingMenuInfo* TScriptingMenuInfoList::GetItem(int index) const {
    return static_cast<TScriptingMenuInfo*>(Get(index));
}

// Visits A, B, C, D for a tree where A holds B and C and is followed by D. Each level is copied
// only when the walk reaches it, so changes the routine makes to an item's sub-items are still
// seen. The first item is visited even if found is already true.
void TScriptingMenuInfoList::ForEach(const TScriptingMenuInfoRoutine& routine, bool& found) const {
    // A copy: the routine may change the list.
    std::vector<ComPtr<TScriptingMenuInfo>> items;
    for (int i = 0; i < Count(); ++i) items.emplace_back(GetItem(i));
    for (const ComPtr<TScriptingMenuInfo>& item : items) {
        routine(*item, found);
        if (found) return;
        item->Items().ForEach(routine, found);
        if (found) return;
    }
}

// Sets the back link here so that code which inserts items, such as InsertMenuItem, need not do
// it.
void TScriptingMenuInfoList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    static_cast<TScriptingMenuInfo*>(item)->parentList_ = this;
}

void TScriptingMenuInfoList::Notify(void* ptr, TListNotification action) {
    // An item that leaves forgets the list first, when it still points here.
    if (action != TListNotification::lnAdded) {
        auto* const item = static_cast<TScriptingMenuInfo*>(static_cast<TObject*>(ptr));
        // The comparison protects a link that already points to another list.
        if (item->parentList_ == this) item->parentList_ = nullptr;
    }
    TRefObjectList::Notify(ptr, action);
}

// ---- TScriptingMenuInfo

TScriptingMenuInfo::TScriptingMenuInfo(TScriptingModuleMenu& menu)
    : menu_(&menu), serial_(NextMenuInfoSerial()), items_(this) {}

TScriptingMenuInfo::~TScriptingMenuInfo() = default;

// Fills the fields without reporting a change. Insert the item before naming another, because
// NewItemName sees only items already placed in a menu.
void TScriptingMenuInfo::InitNewMenuItem() {
    name_ = menu_->NewItemName();
    caption_ = name_;
}

// The new value is in place before Changed runs, so listeners can read it from the item.
template <class T> void TScriptingMenuInfo::Assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
}

void TScriptingMenuInfo::SetName(const std::string& value) { Assign(name_, value); }
void TScriptingMenuInfo::SetCommandName(const std::string& value) { Assign(commandName_, value); }
void TScriptingMenuInfo::SetCaption(const std::string& value) { Assign(caption_, value); }
void TScriptingMenuInfo::SetVisible(bool value) { Assign(visible_, value); }
void TScriptingMenuInfo::SetRadioItem(bool value) { Assign(radioItem_, value); }
void TScriptingMenuInfo::SetGroupIndex(int32_t value) { Assign(groupIndex_, value); }

// Also called when the item's sub-items change, not only its fields. The hold keeps the item alive
// if a listener removes it.
void TScriptingMenuInfo::Changed() {
    const ComPtr<TScriptingMenuInfo> hold(this);
    menu_->MenuChanged();
    menu_->ContentNotify().Notify(scaInfoChanged, this, nullptr, 0);
}

// Walks the whole module on each call, and the first match in walk order wins when several sets
// share a command name. The result carries no reference, so hold it before doing anything that may
// delete the command.
TScriptingActionInfo* TScriptingMenuInfo::FindCommand(const std::string& name) const {
    TScriptingActionInfo* found = nullptr;
    bool stop = false;
    menu_->Module().Root().ForEach(
        [&](TScriptingModuleItem& item, bool& halt) {
            const auto* const set = dynamic_cast<const TScriptingModuleActions*>(&item);
            if (!set) return;
            for (const ComPtr<TScriptingActionInfo>& info : set->Infos()) {
                if (AnsiSameText(info->ActionName(), name)) {
                    found = info.Get();
                    halt = true;
                    return;
                }
            }
        },
        stop);
    return found;
}

// The command name decides first: caption "-" makes a separator only when that name is empty. An
// item with neither a command name nor sub-items still counts as smiSubmenu.
int TScriptingMenuInfo::GetKind() const {
    if (commandName_.empty()) return caption_ == kSeparatorCaption ? smiSeparator : smiSubmenu;
    return GetCommand() ? smiCommand : smiMissingCommand;
}

// The serial is not stored, so an item gets a different key each time it is loaded.
std::string TScriptingMenuInfo::GetKey() const {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(serial_));
    return text;
}

// Looks the command up once and copies its values, so later edits of the command do not reach the
// returned action. The unique_ptr deletes the action if a later step throws, which also detaches
// it from its parent.
QAction* TScriptingMenuInfo::CreateMenuItem(QObject* parent) const {
    auto item = std::make_unique<QAction>(parent);
    if (const TScriptingActionInfo* const command = GetCommand()) {
        item->setText(QString::fromStdString(command->Caption()));
        item->setStatusTip(QString::fromStdString(command->Hint()));
        item->setShortcut(ShortCutToKeySequence(command->ShortCut()));
        item->setVisible(command->VisibleAtStart());
        item->setEnabled(command->EnabledAtStart());
        item->setCheckable(command->CheckedAtStart());
        // Follows setCheckable because the checked state only has effect on a checkable action.
        item->setChecked(command->CheckedAtStart());
    } else {
        // Reached without a command name and also when the named command does not exist; the
        // latter shows the item's own caption and is never a separator.
        item->setText(QString::fromStdString(caption_));
        item->setVisible(visible_);
        item->setSeparator(commandName_.empty() && caption_ == kSeparatorCaption);
    }
    SetMenuItemRadio(*item, radioItem_);
    SetMenuItemGroupIndex(*item, groupIndex_);
    if (items_.Count() > 0) {
        // The cast gives null when parent is not a widget. That can happen only for the outermost
        // call, since sub-items get the submenu itself as parent.
        auto submenu = std::make_unique<QMenu>(item->text(), qobject_cast<QWidget*>(parent));
        for (int i = 0; i < items_.Count(); ++i)
            submenu->addAction(items_.GetItem(i)->CreateMenuItem(submenu.get()));
        // QAction does not take ownership of its menu, so the unique_ptr keeps it until the
        // release below; then the parent widget or the destroyed handler is responsible for it.
        item->setMenu(submenu.get());
        QMenu* const owned = submenu.release();
        // Without a parent widget the submenu goes with its item.
        if (!owned->parent()) QObject::connect(item.get(), &QObject::destroyed, owned, [owned] { delete owned; });
    }
    return item.release();
}

// Everything is read into locals first, including the sub-items, so a throwing read leaves this
// item unchanged. The order must match SaveToStream.
void TScriptingMenuInfo::LoadFromStream(TStream& stream) {
    std::string name = StreamReadStr(stream);
    std::string commandName = StreamReadStr(stream);
    std::string caption = StreamReadStr(stream);
    const bool visible = StreamReadByte(stream) != 0;
    const bool radio = StreamReadByte(stream) != 0;
    const int32_t groupIndex = StreamReadInteger(stream);
    const std::vector<ComPtr<TScriptingMenuInfo>> loaded = ReadMenuInfos(stream, *menu_);
    name_ = std::move(name);
    commandName_ = std::move(commandName);
    caption_ = std::move(caption);
    visible_ = visible;
    radioItem_ = radio;
    groupIndex_ = groupIndex;
    ReplaceMenuInfos(items_, loaded);
}

void TScriptingMenuInfo::SaveToStream(TStream& stream) const {
    for (const std::string* text : {&name_, &commandName_, &caption_}) StreamWriteStr(stream, *text);
    StreamWriteByte(stream, visible_ ? 1 : 0);
    StreamWriteByte(stream, radioItem_ ? 1 : 0);
    StreamWriteInteger(stream, groupIndex_);
    WriteMenuInfos(stream, items_);
}

// Drops the sub-items while this object is still complete; an item that is referenced elsewhere
// survives without a parent list.
void TScriptingMenuInfo::ReleaseLinks() {
    items_.Clear();
    TRefObject::ReleaseLinks();
}

// ---- TScriptingModuleMenu

const TScriptingModuleItemClass& TScriptingModuleMenu::ClassInfo() {
    return kMenuClass;
}

// Unlike command names, which are unique within one set, these are compared across all menus of
// the module. With MenuItem1 in one menu and "menuitem2" in another, the result is MenuItem3.
std::string TScriptingModuleMenu::NewItemName() const {
    // Every menu item name of the module, any menu.
    std::vector<std::string> taken;
    bool stop = false;
    Module().Root().ForEach(
        [&](TScriptingModuleItem& item, bool&) {
            const auto* const menu = dynamic_cast<const TScriptingModuleMenu*>(&item);
            if (!menu) return;
            bool found = false;
            menu->Items().ForEach([&](TScriptingMenuInfo& info, bool&) { taken.push_back(info.Name()); }, found);
        },
        stop);
    // This menu too while it is not in the module's tree.
    if (!Folder()) {
        bool found = false;
        items_.ForEach([&](TScriptingMenuInfo& info, bool&) { taken.push_back(info.Name()); }, found);
    }
    return LowestFreeNumberedName(
        "MenuItem",
        [&taken](const std::string& name) {
            return std::any_of(taken.begin(), taken.end(),
                               [&name](const std::string& other) { return AnsiSameText(other, name); });
        },
        kNoFreeMenuItemName);
}

// The destination is found and checked before the item leaves its old list, so a refused call
// changes nothing. Moves at the top level reach no Changed call here; Place reports them.
bool TScriptingModuleMenu::InsertMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode) {
    if (!item) return false;
    TScriptingMenuInfoList* destination = nullptr;
    if (mode == simInto)
        destination = target ? &target->Items() : &items_;
    else if ((mode == simBefore || mode == simAfter) && target)
        destination = target->ParentList();
    // An item never goes below itself; beside itself it stays where it is.
    if (!destination || MenuInfoInside(destination->Owner(), item) ||
        (target == item && mode != simInto))
        return false;
    // Removal from the old list may drop the last other reference, and the item is still needed
    // for the insertion.
    const ComPtr<TScriptingMenuInfo> hold(item);
    if (TScriptingMenuInfoList* const from = item->ParentList()) {
        // Held because listeners called by Changed could release the old owner. They see the tree
        // at a moment when the item is in no list.
        const ComPtr<TScriptingMenuInfo> oldOwner(from->Owner());
        from->Remove(item);
        if (oldOwner) oldOwner->Changed();
    }
    // The position is taken after the removal, which may have shifted it. Moving A after C in A,
    // B, C finds C at 1 in B, C and inserts at 2; the old position would have given 3, past the
    // end.
    int index = destination->Count();
    if (mode != simInto) {
        index = destination->IndexOf(target);
        // Covers a target that left the list while the old owner's listeners ran; the item then
        // goes to the end.
        if (index < 0) index = destination->Count();
        else if (mode == simAfter) ++index;
    }
    destination->Insert(index, item);
    if (TScriptingMenuInfo* const owner = destination->Owner()) owner->Changed();
    return true;
}

// A refused placement, including a null item, reports nothing. The module can hear of one call
// several times: moving an item from one submenu to another reports the old owner, the new owner
// and finally the menu.
void TScriptingModuleMenu::Place(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode,
                                 uint8_t action) {
    const ComPtr<TScriptingMenuInfo> hold(item);
    if (!InsertMenuItem(item, target, mode)) return;
    contentNotify_.Notify(action, item, target, static_cast<uint8_t>(mode));
    MenuChanged();
}

void TScriptingModuleMenu::AddMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode) {
    Place(item, target, mode, scaItemAdded);
}

// Places exactly as AddMenuItem does and differs only in the reported action, so the caller must
// choose the one that fits.
void TScriptingModuleMenu::MoveMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode) {
    Place(item, target, mode, scaItemMoved);
}

void TScriptingModuleMenu::RemoveMenuItem(TScriptingMenuInfo* item) {
    if (!item) return;
    const ComPtr<TScriptingMenuInfo> hold(item);
    // The list is taken from the item, not searched for in this menu, so call this on the menu the
    // item belongs to; otherwise the wrong listeners are told.
    TScriptingMenuInfoList* const from = item->ParentList();
    if (!from) return;
    const ComPtr<TScriptingMenuInfo> oldOwner(from->Owner());
    from->Remove(item);
    contentNotify_.Notify(scaItemDeleted, item, nullptr, 0);
    // Changed already marks the menu in its module, so each branch does that once.
    if (oldOwner)
        oldOwner->Changed();
    else
        MenuChanged();
}

// Appends without clearing, so a second call adds the items again. The menu is a widget and thus
// owns both the actions and their submenus.
void TScriptingModuleMenu::BuildMenu(QMenu& menu) const {
    for (int i = 0; i < items_.Count(); ++i) menu.addAction(items_.GetItem(i)->CreateMenuItem(&menu));
}

// The stop flag is tested between the walks because the item walk would otherwise visit its first
// item even after a stop.
void TScriptingModuleMenu::ForEachItem(const TScriptingObjectRoutine& routine, bool& stop) {
    TScriptingModuleItem::ForEach([&](TScriptingModuleItem& item, bool& halt) { routine(item, halt); }, stop);
    if (stop) return;
    items_.ForEach([&](TScriptingMenuInfo& info, bool& halt) { routine(info, halt); }, stop);
}

// Tells only the module; callers notify the menu's own listeners separately.
void TScriptingModuleMenu::MenuChanged() {
    Module().ItemChanged(*this);
}

void TScriptingModuleMenu::LoadFromStream(TStream& stream) {
    StreamReadStr(stream); // the base's copy of the name; the second one wins
    std::string name = StreamReadStr(stream);
    const std::vector<ComPtr<TScriptingMenuInfo>> loaded = ReadMenuInfos(stream, *this);
    // The menu changes only from here on, after the complete tree has been read.
    AssignName(std::move(name));
    ReplaceMenuInfos(items_, loaded);
}

void TScriptingModuleMenu::SaveToStream(TStream& stream) const {
    TScriptingModuleItem::SaveToStream(stream);
    StreamWriteStr(stream, Name());
    WriteMenuInfos(stream, items_);
}

// Releases the top-level items before the base part; each dropped item forgets this list.
void TScriptingModuleMenu::ReleaseLinks() {
    items_.Clear();
    TScriptingModuleItem::ReleaseLinks();
}

// Registers the same descriptor that ClassInfo returns.
void RegisterScriptingModuleMenus() {
    RegisterScriptingModuleItemClass(kMenuClass);
}

} // namespace korvo

// Menus of script modules: module items (kind 4) that describe a menu tree
// which scripts load into a window's menu at run time (the scope object's
// LoadMenu) and the scripting IDE shows as a test popup.
//
// A menu (TScriptingModuleMenu) holds its top-level list of item
// descriptions (TScriptingMenuInfo); each item holds the list of its
// sub-items. An item is a separator (no command name, caption "-"), a
// submenu or plain item (no command name, any other caption) or a command
// item bound by name to a command of one of the module's command sets.
// Every change of an item marks the menu changed in its module
// (notifications 8 and 9) and goes out on the menu's ContentNotify as
// content action 3; additions, moves and removals go out as actions 0, 1
// and 2 (item, target, mode), so the object browser can follow the menu.
//
// Record after the item's name (strings as ZeSysUtilsStreams.h, integers
// little-endian): the name again (this copy wins on reading), an int32 item
// count and per item its name, command name, caption, the bytes visible and
// radio item, an int32 group index, an int32 sub-item count and the
// sub-items' records. A damaged record raises EReadError and leaves the menu
// as it was. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>

#include <cstdint>
#include <functional>
#include <string>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "platform/Streams.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

class TScriptingModuleMenu;
class TScriptingMenuInfo;

// Kinds of a menu item (derived, not stored).
constexpr int smiSeparator = 0;
constexpr int smiMissingCommand = 1;
constexpr int smiCommand = 2;
constexpr int smiSubmenu = 3;

// Called for each item of a walk; setting found ends it.
using TScriptingMenuInfoRoutine = std::function<void(TScriptingMenuInfo& info, bool& found)>;

// The items of one menu level in display order; holds a reference on each.
// Invariant: every item in the list has ParentList = this list.
class TScriptingMenuInfoList : public TRefObjectList {
public:
    // owner: the item whose sub-items these are; nil for a menu's top level.
    explicit TScriptingMenuInfoList(TScriptingMenuInfo* owner) : TRefObjectList(false), owner_(owner) {}
    ~TScriptingMenuInfoList() override { Clear(); }

    TScriptingMenuInfo* Owner() const noexcept { return owner_; }
    TScriptingMenuInfo* GetItem(int index) const;
    // Each item in order and, while not found, its sub-items before the next item.
    void ForEach(const TScriptingMenuInfoRoutine& routine, bool& found) const;

protected:
    void Notify(void* ptr, TListNotification action) override;
    void ItemAdded(TObject* item) override;

private:
    TScriptingMenuInfo* owner_;
};

class TScriptingMenuInfo : public TRefObject {
public:
    explicit TScriptingMenuInfo(TScriptingModuleMenu& menu);

    TScriptingModuleMenu& Menu() const noexcept { return *menu_; }
    TScriptingMenuInfoList* ParentList() const noexcept { return parentList_; }
    TScriptingMenuInfoList& Items() noexcept { return items_; }
    const TScriptingMenuInfoList& Items() const noexcept { return items_; }

    // The menu's next free item name, the same text as caption.
    void InitNewMenuItem();

    const std::string& Name() const noexcept { return name_; }
    const std::string& CommandName() const noexcept { return commandName_; }
    const std::string& Caption() const noexcept { return caption_; }
    bool Visible() const noexcept { return visible_; }
    bool RadioItem() const noexcept { return radioItem_; }
    int32_t GroupIndex() const noexcept { return groupIndex_; }

    // Each: nothing when equal; else store and report the change (Changed).
    void SetName(const std::string& value);
    void SetCommandName(const std::string& value);
    void SetCaption(const std::string& value);
    void SetVisible(bool value);
    void SetRadioItem(bool value);
    void SetGroupIndex(int32_t value);
    // The module hears of the menu (8 and 9); ContentNotify gets action 3.
    void Changed();

    // The command of that name among the module's command sets (any letter
    // case); nil when none.
    TScriptingActionInfo* FindCommand(const std::string& name) const;
    TScriptingActionInfo* GetCommand() const { return FindCommand(commandName_); }
    // smiSeparator .. smiSubmenu.
    int GetKind() const;
    // The item's identity in the browser: 8 hexadecimal digits.
    std::string GetKey() const;

    // A new window-menu item (parent owns it) with the sub-items' items below
    // it in a submenu (owned by parent when it is a widget, else by the
    // item): the command's caption, hint, shortcut and states when the
    // command exists, else the item's own caption and visible flag. Not bound
    // to the command. A failure frees the partly built item.
    QAction* CreateMenuItem(QObject* parent) const;

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    void ReleaseLinks() override;

protected:
    ~TScriptingMenuInfo() override;

private:
    friend class TScriptingMenuInfoList;
    template <class T> void Assign(T& field, const T& value);

    TScriptingModuleMenu* menu_; // not counted: the menu outlives its items in use
    TScriptingMenuInfoList* parentList_ = nullptr;
    uint32_t serial_;
    std::string name_;
    std::string commandName_;
    std::string caption_;
    bool visible_ = false;
    bool radioItem_ = false;
    int32_t groupIndex_ = 0;
    TScriptingMenuInfoList items_;
};

// Content actions of a menu's ContentNotify: scaItemAdded, scaItemMoved,
// scaItemDeleted (ScriptingModules.h) and scaInfoChanged (an item's fields).
class TScriptingModuleMenu : public TScriptingModuleItem {
public:
    explicit TScriptingModuleMenu(TScriptingModule& module) : TScriptingModuleItem(module), items_(nullptr) {}

    static const TScriptingModuleItemClass& ClassInfo();
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }

    TScriptingMenuInfoList& Items() noexcept { return items_; }
    const TScriptingMenuInfoList& Items() const noexcept { return items_; }
    TContentNotifyList& ContentNotify() noexcept { return contentNotify_; }

    // "MenuItem" and the lowest n from 1 that no menu item of the whole
    // module has as its name (any letter case); raises
    // "Невозможно сгенерировать имя нового элемента меню".
    std::string NewItemName() const;
    // Places item: mode simInto at the end of target's sub-items (of the top
    // level for a nil target), simBefore before target, simAfter after it.
    // Any other mode, or simBefore / simAfter without target, does nothing;
    // so does a target inside item itself (false). The item's old owner item
    // and its new one are Changed.
    bool InsertMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode);
    // InsertMenuItem, then content action 0 (added) or 1 (moved) with the
    // item, the target and the mode, then the module hears of the menu.
    void AddMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode);
    void MoveMenuItem(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode);
    // The item leaves its list, content action 2, then its former owner item
    // is Changed (for a top-level item the module hears of the menu).
    void RemoveMenuItem(TScriptingMenuInfo* item);
    // Appends one new window-menu item per top-level item to menu.
    void BuildMenu(QMenu& menu) const;
    // The module item's own walk, then every menu item (as the object
    // routine of command sets), until stop.
    void ForEachItem(const TScriptingObjectRoutine& routine, bool& stop);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    void ReleaseLinks() override;

    // The module hears that this menu changed.
    void MenuChanged();

protected:
    ~TScriptingModuleMenu() override = default;

private:
    void Place(TScriptingMenuInfo* item, TScriptingMenuInfo* target, int32_t mode, uint8_t action);

    TScriptingMenuInfoList items_;
    TContentNotifyList contentNotify_;
};

// The unit's start-up: registers the menu class (kind 4).
void RegisterScriptingModuleMenus();

} // namespace korvo

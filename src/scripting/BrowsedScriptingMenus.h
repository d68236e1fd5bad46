// The scripting browser's nodes for menus, their items and module items of
// an unknown kind, with their pages and context-menu commands.
//
// A menu node and every menu item node listen to the menu's content
// notifications, so the tree follows the menu: the menu node adds a node for
// an item placed at the end of the top level, an item node adds one for an
// item placed into, before or after its own item, and removes its own node
// when its item moves or leaves; a change of its item refreshes it. The menu
// item page edits one item: its kind (command, submenu, separator), command
// name, caption, visibility and radio group. Main thread only. The menu item
// node is in BrowsedScriptingMenuInfos.h, below the menu node.
#pragma once

#include <QMenu>

#include <memory>
#include <string>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/BrowsedScriptingMenuInfos.h"
#include "scripting/ScriptingModuleMenus.h"

namespace korvo {

class TBrowsedScriptingMenu : public TBrowsedScriptingModuleItem {
public:
    TBrowsedScriptingMenu(TObjectBrowser* browser, TScriptingModuleMenu& menu);

    TScriptingModuleMenu& Menu() const;

    int GetImageIndex() override { return 7; }
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetPropertiesClass() override;

    // Applies the current page, adds an item (or a separator) at the end of
    // the top level and selects its node.
    void AddItem(bool separator);
    // The temporary popup of the menu's items.
    std::unique_ptr<QMenu> BuildTestMenu();
    // Shows BuildTestMenu at the mouse cursor until it closes.
    void TestMenu();

    void ReleaseLinks() override;

protected:
    ~TBrowsedScriptingMenu() override;

private:
    TContentNotifyClient menuListener_;
};

// A module item of a kind this program does not know: image 4, an empty page.
class TBrowsedScriptUnknown : public TBrowsedScriptingModuleItem {
public:
    using TBrowsedScriptingModuleItem::TBrowsedScriptingModuleItem;

    const TBrowsedPropertiesClass* GetPropertiesClass() override;

protected:
    ~TBrowsedScriptUnknown() override = default;
};

// The unit's start-up: the node classes of menus and of unknown items.
void RegisterBrowsedScriptingMenus();

} // namespace korvo

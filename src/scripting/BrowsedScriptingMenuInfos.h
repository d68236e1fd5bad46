// The scripting browser's node of one menu item and its page: the item's
// kind (command, submenu, separator), command name, caption, visibility and
// radio group. The node listens to the menu's content notifications: it adds
// a node for an item placed into, before or after its own item, and removes
// its own node when its item moves or leaves; a change of its item refreshes
// it. Main thread only.
#pragma once

#include <string>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/ScriptingModuleMenus.h"

namespace korvo {

// Adds a new visible item (a separator with caption "-") at the end of
// target's sub-items (of the menu's top level for a nil target) and selects
// its node in browser (may be nil).
void AddNewScriptingMenuItem(TObjectBrowser* browser, TScriptingModuleMenu& menu, TScriptingMenuInfo* target,
                             bool separator);

class TBrowsedScriptingMenuInfo : public TBrowsedObject {
public:
    TBrowsedScriptingMenuInfo(TObjectBrowser* browser, TScriptingMenuInfo& info);

    TScriptingMenuInfo& BrowsedInfo() const noexcept { return *info_; }

    bool CanDrag() override { return true; }
    // Refused unless source is another menu item node of the same menu.
    void DragOver(TBrowsedObject* source, TBrowsedObject*& target, int& mode) override;
    void DragDrop(TBrowsedObject* source, int mode) override;
    bool CanRename() override { return true; }
    bool CanDelete() override { return true; }
    std::string GetCaption() override;
    void Rename(const std::string& newCaption) override;
    // 10 separator, 9 submenu, 8 command item.
    int GetImageIndex() override;
    int GetSelectedIndex() override { return GetImageIndex(); }
    const TBrowsedPropertiesClass* GetPropertiesClass() override;
    std::string GetID() override;
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    void Delete() override;
    void FillContextMenu(TContextMenu& menu) override;

    // Marks the current page modified, adds an item (or a separator) at the
    // end of this item's sub-items and selects its node.
    void AddItem(bool separator);

    void ReleaseLinks() override;

protected:
    ~TBrowsedScriptingMenuInfo() override;

private:
    void MenuContentChanged(uint8_t action, TScriptingMenuInfo* item, TScriptingMenuInfo* target, int mode);

    ComPtr<TScriptingModuleMenu> menu_;
    ComPtr<TScriptingMenuInfo> info_;
    TContentNotifyClient listener_;
};

} // namespace korvo

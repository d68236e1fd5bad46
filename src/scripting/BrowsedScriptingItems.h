// The scripting browser's nodes for the items of a script module: the base
// module item node, folders, command sets and their command entries, with
// their pages and context-menu commands.
//
// Each module item node holds its item (and the module) and listens to the
// module's content notifications, so the tree follows the module: the node
// whose item is the target of an added or moved item inserts the new node
// relative to itself, the node of a moved or deleted item removes itself.
// Command-set nodes and entry nodes follow the set's InfoNotify the same way;
// an entry's change refreshes its node. Nodes for item classes are made by
// a small registry, so later item kinds bring their own nodes; items of other
// classes get the base node. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "scripting/BrowsedObjects.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

class TScript;

// An item's identity in the browser: 8 hexadecimal digits.
std::string ScriptingItemIdText(const TScriptingModuleItem& item);

class TBrowsedScriptingModuleItem : public TBrowsedObject {
public:
    TBrowsedScriptingModuleItem(TObjectBrowser* browser, TScriptingModuleItem& item);

    TScriptingModuleItem& BrowsedItem() const noexcept { return *item_; }

    bool CanDrag() override { return true; }
    bool CanRename() override { return true; }
    bool CanDelete() override { return true; }
    std::string GetCaption() override;
    void Rename(const std::string& newCaption) override;
    std::string GetID() override;
    int GetImageIndex() override { return 4; }
    int GetSelectedIndex() override { return GetImageIndex(); }
    void Delete() override;
    // Refused unless source is a module item node; onto this node only when
    // its item is a folder.
    void DragOver(TBrowsedObject* source, TBrowsedObject*& target, int& mode) override;
    void DragDrop(TBrowsedObject* source, int mode) override;

    void ReleaseLinks() override;

protected:
    ~TBrowsedScriptingModuleItem() override;
    // A content action of the module (item, target, mode).
    virtual void ModuleContentChanged(uint8_t action, TScriptingModuleItem* item, TScriptingModuleItem* target,
                                      int mode);

private:
    ComPtr<TScriptingModule> module_;
    ComPtr<TScriptingModuleItem> item_;
    TContentNotifyClient listener_;
};

// A new node for item: the registered node class of the item's class, else
// the base node.
TBrowsedScriptingModuleItem* CreateBrowsedScriptingItem(TObjectBrowser* browser, TScriptingModuleItem& item);
using TBrowsedScriptingItemFactory =
    std::function<TBrowsedScriptingModuleItem*(TObjectBrowser* browser, TScriptingModuleItem& item)>;
void RegisterBrowsedScriptingItemClass(const TScriptingModuleItemClass& itemClass,
                                       TBrowsedScriptingItemFactory factory);

class TBrowsedScriptingFolder : public TBrowsedScriptingModuleItem {
public:
    TBrowsedScriptingFolder(TObjectBrowser* browser, TScriptingModuleFolder& folder)
        : TBrowsedScriptingModuleItem(browser, folder) {}

    TScriptingModuleFolder& Folder() const;

    int GetImageIndex() override { return 2; }
    int GetSelectedIndex() override { return 3; }
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetPropertiesClass() override;

    // Applies the current page, makes an item of kind (default name) at the
    // end of the folder, selects its node and begins editing its name.
    void CreateItem(uint8_t kind);

protected:
    ~TBrowsedScriptingFolder() override = default;
};

class TBrowsedScriptingActions : public TBrowsedScriptingModuleItem {
public:
    TBrowsedScriptingActions(TObjectBrowser* browser, TScriptingModuleActions& set);

    TScriptingModuleActions& Actions() const;

    int GetImageIndex() override { return 5; }
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetPropertiesClass() override;

    // Applies the current page, adds a new entry at the end of the set and
    // selects its node.
    void AddCommand();

protected:
    ~TBrowsedScriptingActions() override;

private:
    TContentNotifyClient infoListener_;
};

class TBrowsedScriptingActionInfo : public TBrowsedObject {
public:
    TBrowsedScriptingActionInfo(TObjectBrowser* browser, TScriptingActionInfo& info);

    TScriptingActionInfo& BrowsedInfo() const noexcept { return *info_; }

    bool CanRename() override { return true; }
    bool CanDelete() override { return true; }
    std::string GetCaption() override;
    void Rename(const std::string& newCaption) override;
    std::string GetID() override;
    int GetImageIndex() override { return 6; }
    int GetSelectedIndex() override { return 6; }
    void Delete() override;
    void DragOver(TBrowsedObject* source, TBrowsedObject*& target, int& mode) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetPropertiesClass() override;

    // Applies the current page; with a program and a procedure named, offers
    // to add the missing procedure (or program with it) and selects the
    // program's node.
    void GoToHandler();

    void ReleaseLinks() override;

protected:
    ~TBrowsedScriptingActionInfo() override;

private:
    ComPtr<TScriptingModuleActions> set_;
    ComPtr<TScriptingActionInfo> info_;
    TContentNotifyClient listener_;
};

// The unit's start-up: the node classes of programs, folders and command sets.
void RegisterBrowsedScriptingItems();

} // namespace korvo

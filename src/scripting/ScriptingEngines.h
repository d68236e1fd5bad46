// Scripting engines: the store of one owner's script modules. An engine
// holds every module of the owner (TScriptingEngineModule, each wrapping a
// TACScriptingModule that checks run rights), the folder tree in which the
// user arranges them, the names and event sources every module's scripts
// see, the access control that guards it, and a storage that decides where
// the modules live and which of them start automatically.
//
// Store stream of the simple storage (integers little-endian, strings as
// ZeSysUtilsStreams.h): int32 module count and the module records; the root
// folder record; the autostart identifiers as one string, each line ended by
// CR LF. Module record: name, closed byte, identifier, int32 length and the
// content (the script module's own stream, or its scrambled block when the
// module is closed). Folder record: name, int32 count, per element a tag
// byte, 1 and the identifier of a module, or 2 and a nested folder record.
// Every count and length is checked against the bytes left before anything
// is allocated.
//
// Invariants: an item is in at most one folder (the item list's hooks keep
// its parent); every module of the tree is in the module list; identifiers
// are unique within an engine. Main thread only.
#pragma once

#include <QTreeWidgetItem>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "platform/Lists.h"
#include "platform/Variant.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

class TAccessControl;
class TScriptingEngine;
class TScriptingEngineFolder;

// Rights of the access class "MODULE".
constexpr uint32_t kModuleRightView = 1;
constexpr uint32_t kModuleRightEdit = 2;
constexpr uint32_t kModuleRightRun = 4;
constexpr uint32_t kModuleRightAdmin = 8;
constexpr uint32_t kModuleRightAutostart = 16;

// Item data role of column 0 holding the store item (TScriptingEngineItem*)
// and the role holding the overlay number (absent: no overlay).
constexpr int EngineItemRole = Qt::UserRole + 0x7A0;
constexpr int EngineOverlayRole = Qt::UserRole + 0x7A1;

// The store item a node stands for; nil for a node of no item.
class TScriptingEngineItem;
TScriptingEngineItem* EngineNodeItem(const QTreeWidgetItem* node);

// Folder or module of an engine. Engine is not counted (the engine outlives
// its items); Parent is set and cleared by the parent folder's item list.
class TScriptingEngineItem : public TRefObject {
public:
    TScriptingEngineItem(TScriptingEngine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

    TScriptingEngine& Engine() const noexcept { return *engine_; }
    TScriptingEngineFolder* Parent() const noexcept { return parent_; }
    const std::string& Name() const noexcept { return name_; }
    // Nothing when equal; else renames and tells the storage LayoutChanged.
    virtual void SetName(const std::string& name);

    // The base reads and writes the name.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    // Calls SetupNode.
    virtual void FillNode(QTreeWidgetItem* node);
    // Text: the name; data: the item.
    virtual void SetupNode(QTreeWidgetItem* node);

protected:
    ~TScriptingEngineItem() override = default;
    void AssignName(std::string name) { name_ = std::move(name); }
    virtual void NameChanged() {}

private:
    friend class TScriptingEngineItemList;
    TScriptingEngine* engine_;
    TScriptingEngineFolder* parent_ = nullptr;
    std::string name_;
};

// The items of one folder in display order; holds a reference on each.
class TScriptingEngineItemList : public TRefObjectList {
public:
    explicit TScriptingEngineItemList(TScriptingEngineFolder& folder) : TRefObjectList(false), folder_(folder) {}
    ~TScriptingEngineItemList() override { Clear(); }

    TScriptingEngineFolder& Folder() const noexcept { return folder_; }
    TScriptingEngineItem* Item(int index) const { return static_cast<TScriptingEngineItem*>(Get(index)); }

protected:
    void Notify(void* ptr, TListNotification action) override;
    void ItemAdded(TObject* item) override;

private:
    TScriptingEngineFolder& folder_;
};

class TScriptingEngineFolder : public TScriptingEngineItem {
public:
    TScriptingEngineFolder(TScriptingEngine& engine, std::string name)
        : TScriptingEngineItem(engine, std::move(name)), items_(*this) {}

    TScriptingEngineItemList& Items() noexcept { return items_; }
    const TScriptingEngineItemList& Items() const noexcept { return items_; }
    void Clear() { items_.Clear(); }

    // Image 6; FillNode adds a child per item, fills it and expands the node.
    void FillNode(QTreeWidgetItem* node) override;
    void SetupNode(QTreeWidgetItem* node) override;
    // Reading empties the item list first; tag 1 appends the engine's
    // module of that identifier (nothing when none), tag 2 a nested folder.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void ReleaseLinks() override { items_.Clear(); }

protected:
    ~TScriptingEngineFolder() override = default;

private:
    TScriptingEngineItemList items_;
};

// A script module that checks the run right (4) of its access control
// (not counted: owned by the store item) before starting, executing and
// stopping; UncheckedStart and UncheckedStop skip the check.
class TACScriptingModule : public TScriptingModule {
public:
    using TScriptingModule::TScriptingModule;

    TAccessControl* AccessControl() const noexcept { return accessControl_; }
    void SetAccessControl(TAccessControl* control) noexcept { accessControl_ = control; }

    // Nothing when started; else CheckRunRights and start.
    void Start() override;
    void ExecuteFunction(const std::string& programName, const std::string& procedureName) override;
    // Nothing when stopped; else CheckRunRights and stop.
    void Stop() override;
    void UncheckedStart() { TScriptingModule::Start(); }
    void UncheckedStop() { TScriptingModule::Stop(); }
    // Without the run right: "У Вас нет прав на остановку модуля" while
    // running, "У Вас нет прав на запуск модуля" while stopped.
    void CheckRunRights() const;

protected:
    ~TACScriptingModule() override = default;

private:
    TAccessControl* accessControl_ = nullptr;
};

// One stored module of an engine.
class TScriptingEngineModule : public TScriptingEngineItem {
public:
    // Opens the editor of a module (set by the IDE's unit); nil: none.
    using TEditorOpener = std::function<void(TScriptingEngineModule& module)>;
    static void SetEditorOpener(TEditorOpener opener);
    // Shows a script error's position in the opened editor (line 1-based:
    // programs are parsed from line 1); nil: none.
    using TErrorPositioner =
        std::function<void(TScriptingEngineModule& module, TScript& script, int32_t line, int32_t column)>;
    static void SetErrorPositioner(TErrorPositioner positioner);

    TScriptingEngineModule(TScriptingEngine& engine, const std::string& id, const std::string& name);

    const std::string& ID() const noexcept { return id_; }
    // Nothing when equal; else a module with an access control gets a new
    // one for the new identifier.
    void SetID(const std::string& id);
    // Assigns without rebinding the access control (loading).
    void AssignID(std::string id) { id_ = std::move(id); }
    TACScriptingModule& ScriptingModule() const noexcept { return *module_; }
    bool Closed() const noexcept { return closed_; }
    void SetClosed(bool closed) noexcept { closed_ = closed; }
    TAccessControl* AccessControl() const noexcept { return accessControl_.get(); }
    // Still reporting to its engine (ReleaseLinks not run).
    bool InStore() const noexcept { return notifyClient_ != nullptr; }
    // True without an access control, else whether it grants every bit of mask.
    bool HasRights(uint32_t mask) const;
    // Replaces the access control by one over the identifier under the
    // engine's control (none when the engine has none).
    void RebindAccessControl();

    // Empty when the source may be edited, else why not (the texts below).
    std::string SourceEditRefusal() const;
    // A closed module: "Доступ к исходному тексту данного модуля закрыт";
    // without the edit right "У Вас нет прав на редактирование исходного
    // текста модуля"; otherwise the editor opener.
    void EditSource();
    // A script error in developer mode: an open module opens its editor and
    // shows the message; a closed one ignores it.
    void ShowScriptError(TScript& script, int32_t line, int32_t column, const std::string& message);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Images 0..5, overlays and bold text by state (see the .cpp).
    void SetupNode(QTreeWidgetItem* node) override;
    void ReleaseLinks() override;

protected:
    ~TScriptingEngineModule() override;
    void NameChanged() override;

private:
    std::string id_;
    ComPtr<TACScriptingModule> module_;
    std::unique_ptr<TScriptingModuleNotifyClient> notifyClient_;
    bool closed_ = false;
    std::unique_ptr<TAccessControl> accessControl_;
};

// Every module of an engine in load or insertion order.
class TScriptingEngineModuleList : public TRefObjectList {
public:
    explicit TScriptingEngineModuleList(TScriptingEngine& engine) : TRefObjectList(false), engine_(engine) {}
    ~TScriptingEngineModuleList() override { Clear(); }

    // "Модуль c таким же идентификатором уже существует \"%s\"(ID: %s)" on a duplicate.
    void AddModule(TScriptingEngineModule* module);
    // Exact comparison; nil when absent.
    TScriptingEngineModule* FindByID(const std::string& id) const;
    TScriptingEngineModule* GetModule(int index) const { return static_cast<TScriptingEngineModule*>(Get(index)); }

    // Stops the engine's modules (a failing stop ends the load with nothing
    // changed), empties the list and reads the records; a failing record is
    // shown in a box titled "Ошибка" and dropped; a duplicate identifier gets
    // the storage's NewModuleID.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    TScriptingEngine& engine_;
};

// Where an engine's modules are kept and which start automatically. The
// engine is not counted: it owns the storage.
class TScriptingEngineStorage : public TRefObject {
public:
    explicit TScriptingEngineStorage(TScriptingEngine& engine) : engine_(&engine) {}

    TScriptingEngine* Engine() const noexcept { return engine_; }

    virtual bool SupportsDefaultAutostart() { return false; }
    virtual bool HasOwnAutostart(TScriptingEngineModule&) { return true; }
    virtual bool IsAutostart(TScriptingEngineModule& module) = 0;
    virtual bool IsAutostartInherited(TScriptingEngineModule&) { return false; }
    virtual void ModuleAdded(TScriptingEngineModule&) {}
    virtual void ModuleChanged(TScriptingEngineModule&) {}
    virtual void ModuleDeleted(TScriptingEngineModule&) {}
    // value: true, false, or Null for following the default.
    virtual void SetAutostart(TScriptingEngineModule& module, const Variant& value) = 0;
    virtual void LayoutChanged() {}
    // "0", "1", ...: the first decimal that no module of the engine uses.
    virtual std::string NewModuleID();

    void ReleaseLinks() override { engine_ = nullptr; }

protected:
    ~TScriptingEngineStorage() override = default;

private:
    TScriptingEngine* engine_;
};

// The storage of the application engine, layout engines and temporary
// engines: the store stream and a sorted, case-blind autostart list.
class TSimpleEngineStorage : public TScriptingEngineStorage {
public:
    explicit TSimpleEngineStorage(TScriptingEngine& engine);

    const TStringList& AutostartList() const noexcept { return autostart_; }
    const TNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    bool IsAutostart(TScriptingEngineModule& module) override;
    void ModuleAdded(TScriptingEngineModule& module) override;
    void ModuleChanged(TScriptingEngineModule& module) override;
    void ModuleDeleted(TScriptingEngineModule& module) override;
    // Null fails with "Capability not supported".
    void SetAutostart(TScriptingEngineModule& module, const Variant& value) override;
    void LayoutChanged() override;

    // Module list, root folder, autostart list.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

protected:
    ~TSimpleEngineStorage() override = default;

private:
    void Changed();
    TStringList autostart_;
    TNotifyEvent onChange_;
};

class TScriptingEngine : public TRefObject {
public:
    // The access control is not owned and must outlive the engine (or be
    // replaced first).
    TScriptingEngine(IScriptingModuleSite* site, TAccessControl* accessControl);

    // The storage, made by CreateStorage on first use; nil after ReleaseLinks.
    TScriptingEngineStorage* Storage();
    // Storage() as the simple storage; EInvalidCast for another one.
    TSimpleEngineStorage& SimpleStorage();
    TScriptingEngineModuleList& Modules() noexcept { return modules_; }
    const TScriptingEngineModuleList& Modules() const noexcept { return modules_; }
    TScriptingEngineFolder& Root() const noexcept { return *root_; }
    IScriptingModuleSite* Site() const noexcept { return site_.Get(); }
    TScriptingNameSpace& NameSpace() noexcept { return nameSpace_; }
    const std::vector<TZeEventSource*>& EventSources() const noexcept { return eventSources_; }
    TAccessControl* AccessControl() const noexcept { return accessControl_; }

    void AddScriptingEngineNames(const TScriptingNameSpace& nameSpace) { nameSpace_.AddFrom(nameSpace); }
    // Takes a reference on the source; modules made afterwards receive it.
    void AddEventSource(TZeEventSource* source);
    void SetScriptingEngineAccessControl(TAccessControl* control) noexcept { accessControl_ = control; }
    // True without an access control.
    bool HasRights(uint32_t mask) const;

    // The storage's answers and notices; base defaults without a storage.
    bool SupportsDefaultAutostart();
    bool HasOwnAutostart(TScriptingEngineModule& module);
    bool IsAutostart(TScriptingEngineModule& module);
    bool IsAutostartInherited(TScriptingEngineModule& module);
    void ModuleAdded(TScriptingEngineModule& module);
    void ModuleChanged(TScriptingEngineModule& module);
    void ModuleDeleted(TScriptingEngineModule& module);
    void SetAutostart(TScriptingEngineModule& module, const Variant& value);
    void LayoutChanged();

    // "Папка"/"Модуль" and the lowest number from 1 no folder/module of
    // the tree has, compared without case.
    std::string NewFolderName() const;
    std::string NewModuleName() const;

    // Each needs the edit right (2) on the engine. AddItem appends (folder
    // nil: the root) and lists a module; DeleteItem stops and removes the
    // item and everything below it; MoveItem inserts at the index of target
    // in folder, plus one when after is set or target is absent. A folder
    // that would reach MaxModuleFolderDepth (remote/ModuleLayouts.h), where
    // the readers stop, is refused with a message.
    void AddItem(TScriptingEngineItem* item, TScriptingEngineFolder* folder);
    void DeleteItem(TScriptingEngineItem* item);
    void MoveItem(TScriptingEngineItem* item, TScriptingEngineFolder* folder, bool after,
                  TScriptingEngineItem* target);

    // Starts, depth-first in display order, every module the storage
    // marks; a failure is shown in its own box and the next one starts.
    void RunAutostartModules();
    // Stops every module in list order; the first error ends it.
    void StopScriptingEngineModules();

    void ReleaseLinks() override;

protected:
    ~TScriptingEngine() override;
    virtual ComPtr<TScriptingEngineStorage> CreateStorage();

private:
    void CheckEditRights() const;
    void DeleteTree(TScriptingEngineItem* item);

    ComPtr<TScriptingEngineStorage> storage_;
    bool released_ = false;
    TScriptingEngineModuleList modules_;
    ComPtr<TScriptingEngineFolder> root_;
    ComPtr<IScriptingModuleSite> site_;
    std::vector<TZeEventSource*> eventSources_;
    std::vector<ComPtr<TZeEventSource>> eventSourceRefs_;
    TScriptingNameSpace nameSpace_;
    TAccessControl* accessControl_;
};

// Depth-first over folder's items: the first of exactly that class (module
// or folder) whose name equals name without case; nil when none.
enum class TEngineItemKind { Folder, Module };
TScriptingEngineItem* FindScriptingEngineItem(const TScriptingEngineFolder& folder, TEngineItemKind kind,
                                              const std::string& name);

} // namespace korvo

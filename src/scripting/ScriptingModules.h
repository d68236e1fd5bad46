// Script modules: the unit in which scripts are stored, started and stopped.
//
// A module (TScriptingModule) holds a tree of items under one root folder
// (programs, folders, command sets, menus), a name space of objects and type
// libraries that its programs see (TScriptingNameSpace), the event sources
// its programs' procedures are bound to (its own TModuleEventSource first),
// its scope object (named "Module" in scripts) and the programs that run.
//
// Items are kept by kind in a class registry: a stream names each item by its
// kind tag, and an item of a tag no registered class has is kept as
// TScriptingModuleUnknownItem and written back byte for byte.
//
// Stream form (integers little-endian, strings as ZeSysUtilsStreams.h): a
// folder record is its name, an int32 item count and per item its tag byte,
// an int32 record size and that many bytes of the item's record. Every count
// and size is checked against the bytes left before anything is allocated; a
// damaged stream raises EReadError and leaves the tree as it was.
//
// Starting a module opens every program (TScript, ScriptPrograms.h) in its
// script engine, gives the engines their named items, runs each program's
// global code and fires "Module_StartComplete"; stopping fires
// "Module_WillStop" and closes them.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "platform/Lists.h"
#include "platform/MessageQueue.h"
#include "platform/Streams.h"
#include "scripting/ZeEvents.h"

class QWidget;

namespace korvo {

class TScript;
class TScriptingModule;
class TScriptingModuleFolder;
class TScriptingModuleItem;
class TZeScriptScope;

// ---- The host's services ------------------------------------------------------------

// {3E7C1B52-8D94-4A0F-B6E1-5C2A9F7D0B34}
constexpr IID IID_IScriptingModuleSite{
    0x3E7C1B52, 0x8D94, 0x4A0F, {0xB6, 0xE1, 0x5C, 0x2A, 0x9F, 0x7D, 0x0B, 0x34}};

// Names of program components with the components, for the layout designer.
using TNamedComponentList = std::vector<std::pair<std::string, QWidget*>>;

struct IScriptingModuleSite : IUnknown {
    // The program's context cards; nil when the host has none.
    virtual TContextCards* GetContextCards() = 0;
    // The parent window of script dialogs.
    virtual HWND GetWindowHandle() = 0;
    // Adds the program's named components ("Application.MainWindow", ...);
    // a host without any adds nothing.
    virtual void AddNamedComponents(TNamedComponentList& list) { (void)list; }

protected:
    ~IScriptingModuleSite() = default;
};
KORVO_INTERFACE_ID(IScriptingModuleSite, IID_IScriptingModuleSite);

// ---- Item classes -------------------------------------------------------------------

// Kind tags of the item classes.
constexpr uint8_t smkUnknown = 0;
constexpr uint8_t smkProgram = 1;
constexpr uint8_t smkFolder = 2;
constexpr uint8_t smkActions = 3;
constexpr uint8_t smkMenu = 4;

// Which text of KindTexts.
constexpr int smtKindName = 0;
constexpr int smtCreateCaption = 1;
constexpr int smtDeleteQuestion = 2;

// A class of module items: its kind tag, its three texts (kind name, caption
// of the create command, delete question) and its constructor.
struct TScriptingModuleItemClass {
    uint8_t Kind = 0;
    std::array<const char*, 3> KindTexts{};
    TScriptingModuleItem* (*Create)(TScriptingModule& module) = nullptr;
};

// Adds a class to the registry; a class registered again changes nothing.
void RegisterScriptingModuleItemClass(const TScriptingModuleItemClass& itemClass);
// The first registered class of kind; nil when none has it.
const TScriptingModuleItemClass* FindScriptingModuleItemClass(uint8_t kind);

// base followed by the lowest number from 1 that taken does not claim;
// raises failure once the numbers pass the 32-bit range.
std::string LowestFreeNumberedName(const std::string& base, const std::function<bool(const std::string&)>& taken,
                                   const char* failure);

// Called for every item of a walk; setting stop ends the walk.
using TScriptingModuleItemRoutine = std::function<void(TScriptingModuleItem& item, bool& stop)>;

// One item of a module's tree. Module is the owning module (not counted: the
// module outlives its tree); Folder is the folder whose list holds the item,
// set and cleared by that list.
class TScriptingModuleItem : public TRefObject {
public:
    explicit TScriptingModuleItem(TScriptingModule& module) : module_(&module) {}

    TScriptingModule& Module() const noexcept { return *module_; }
    TScriptingModuleFolder* Folder() const noexcept { return folder_; }
    const std::string& Name() const noexcept { return name_; }

    // Nothing when newName equals Name exactly; otherwise every item of the
    // module may refuse it (CheckNewName), then the name changes, the items
    // hear it (ItemRenamed) and the module reports the change.
    virtual void SetName(const std::string& newName);
    // Default name: the kind name followed by the lowest free number.
    virtual void InitNew();
    virtual const TScriptingModuleItemClass& ItemClass() const = 0;
    // The tag the item is stored under.
    virtual uint8_t ItemKind() const { return ItemClass().Kind; }
    std::string KindText(int which) const { return ItemClass().KindTexts.at(static_cast<size_t>(which)); }

    virtual void Open() {}
    virtual void AddNamedItems() {}
    virtual void Close() {}
    // The record: the base reads and writes Name.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    // Calls routine for the item.
    virtual void ForEach(const TScriptingModuleItemRoutine& routine, bool& stop);
    virtual void CheckNewName(TScriptingModuleItem& item, const std::string& newName);
    virtual void ItemRenamed(TScriptingModuleItem& item, const std::string& oldName);

protected:
    ~TScriptingModuleItem() override = default;
    // Stores the name without checks or notifications.
    void AssignName(std::string name) { name_ = std::move(name); }

private:
    friend class TScriptingModuleItemList;
    TScriptingModule* module_;
    TScriptingModuleFolder* folder_ = nullptr;
    std::string name_;
};

// The items of a folder; holds a reference on each and frees the items that
// leave. Invariant: every item in the list has Folder = OwnerFolder.
class TScriptingModuleItemList : public TRefObjectList {
public:
    explicit TScriptingModuleItemList(TScriptingModuleFolder& ownerFolder)
        : TRefObjectList(true), ownerFolder_(ownerFolder) {}
    ~TScriptingModuleItemList() override { Clear(); }

    TScriptingModuleFolder& OwnerFolder() const noexcept { return ownerFolder_; }
    TScriptingModuleItem* Item(int index) const { return static_cast<TScriptingModuleItem*>(Get(index)); }

protected:
    void Notify(void* ptr, TListNotification action) override;
    void ItemAdded(TObject* item) override;

private:
    TScriptingModuleFolder& ownerFolder_;
};

class TScriptingModuleFolder : public TScriptingModuleItem {
public:
    explicit TScriptingModuleFolder(TScriptingModule& module) : TScriptingModuleItem(module), items_(*this) {}

    static const TScriptingModuleItemClass& ClassInfo();
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }

    TScriptingModuleItemList& Items() noexcept { return items_; }
    const TScriptingModuleItemList& Items() const noexcept { return items_; }

    // Passed to every item in list order.
    void Open() override;
    void AddNamedItems() override;
    void Close() override;
    void CheckNewName(TScriptingModuleItem& item, const std::string& newName) override;
    void ItemRenamed(TScriptingModuleItem& item, const std::string& oldName) override;
    // The folder itself, then each item's ForEach, until stop.
    void ForEach(const TScriptingModuleItemRoutine& routine, bool& stop) override;
    // Name and item list. Reading builds the new items apart and replaces
    // the old ones only once the whole record was read.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    void ReleaseLinks() override;

protected:
    ~TScriptingModuleFolder() override = default;

private:
    TScriptingModuleItemList items_;
};

// An item of a kind this program does not know: its record after the name is
// kept as it was read.
class TScriptingModuleUnknownItem : public TScriptingModuleItem {
public:
    TScriptingModuleUnknownItem(TScriptingModule& module, uint8_t tag)
        : TScriptingModuleItem(module), tag_(tag) {}

    static const TScriptingModuleItemClass& ClassInfo();
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }
    uint8_t ItemKind() const override { return tag_; }

    uint8_t Tag() const noexcept { return tag_; }
    const std::string& Data() const noexcept { return data_; }

    // The name, then every remaining byte of the record as Data.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

protected:
    ~TScriptingModuleUnknownItem() override = default;

private:
    uint8_t tag_;
    std::string data_;
};

// ---- Name space ---------------------------------------------------------------------

// Flags of a named item.
constexpr uint8_t snfVisible = 0;       // reached by name only
constexpr uint8_t snfGlobalMembers = 1; // its members are globals of the scripts

class TNamedItem : public TRefObject {
public:
    TNamedItem(std::string name, ComPtr<IUnknown> object, uint8_t flags)
        : name_(std::move(name)), object_(std::move(object)), flags_(flags) {}

    const std::string& ItemName() const noexcept { return name_; }
    const ComPtr<IUnknown>& ItemObject() const noexcept { return object_; }
    uint8_t ItemFlags() const noexcept { return flags_; }

    void ReleaseLinks() override { object_.Reset(); }

protected:
    ~TNamedItem() override = default;

private:
    std::string name_;
    ComPtr<IUnknown> object_;
    uint8_t flags_;
};

// Named objects and type libraries handed to the script engines. Invariant:
// ByName holds each item of NamedItems once, under its upper-cased name.
class TScriptingNameSpace {
public:
    TScriptingNameSpace();
    TScriptingNameSpace(const TScriptingNameSpace&) = delete;
    TScriptingNameSpace& operator=(const TScriptingNameSpace&) = delete;

    // Stores the library's text form once.
    void AddTypeLib(const TGUID& libId);
    // A name already present raises the string list's duplicate error.
    void AddItem(const std::string& name, ComPtr<IUnknown> object, uint8_t flags);
    // Every named item of other (the same item objects) and every library of
    // other not yet present.
    void AddFrom(const TScriptingNameSpace& other);
    // Looks the upper-cased name up; false when absent.
    bool Find(const std::string& name, ComPtr<IUnknown>& object) const;
    void Clear();

    // In order of addition.
    const std::vector<ComPtr<TNamedItem>>& NamedItems() const noexcept { return items_; }
    // Library identifiers as GUID texts, sorted.
    const TStringList& TypeLibs() const noexcept { return typeLibs_; }

private:
    std::vector<ComPtr<TNamedItem>> items_;
    TStringList byName_;
    TStringList typeLibs_;
};

inline void ClearScriptingNameSpace(TScriptingNameSpace& nameSpace) {
    nameSpace.Clear();
}

// ---- The module's own events --------------------------------------------------------

// {8F2D6A41-37C5-4E9B-A0D8-1B64E3C7F925}
constexpr IID IID_IZeModuleSink{0x8F2D6A41, 0x37C5, 0x4E9B, {0xA0, 0xD8, 0x1B, 0x64, 0xE3, 0xC7, 0xF9, 0x25}};

// The events of a module: 1 StartComplete, 2 WillStop.
struct IZeModuleSink : IDispatch {
    virtual HRESULT StartComplete() = 0;
    virtual HRESULT WillStop() = 0;

protected:
    ~IZeModuleSink() = default;
};
KORVO_INTERFACE_ID(IZeModuleSink, IID_IZeModuleSink);

// The module's own event source: one point for IZeModuleSink with the
// built-in sink of the procedures "Module_StartComplete" and
// "Module_WillStop", and the catalogue group "Модуль".
class TModuleEventSource final : public TZeEventSource {
public:
    // controller: the module's scope object.
    TModuleEventSource(IUnknown* controller, TContextCards* cards);

    // Each event goes to every subscriber in order; the first failure stops
    // the delivery and raises with its message.
    void FireStartComplete();
    void FireWillStop();

protected:
    ~TModuleEventSource() override = default;

private:
    void Fire(HRESULT (IZeModuleSink::*event)());
};

// ---- Notifications ------------------------------------------------------------------

// Module notification codes.
enum TScriptingModuleNotifyCode : int32_t {
    smnBeforeStart = 0,
    smnStarted = 1,
    smnBeforeStop = 2,
    smnStopped = 3,
    smnProgramClosing = 4,
    smnProgramClosed = 5,
    smnProgramOpening = 6,
    smnProgramOpened = 7,
    smnItemChanged = 8,
    smnTreeChanged = 9,
};

// Content actions (ContentNotify: action, item, data = target, flag = mode).
constexpr uint8_t scaItemAdded = 0;
constexpr uint8_t scaItemMoved = 1;
constexpr uint8_t scaItemDeleted = 2;

// Placing modes of AddItem and MoveItem.
constexpr int32_t simInto = 1;
constexpr int32_t simBefore = 2;
constexpr int32_t simAfter = 3;

using TScriptingModuleNotifyEvent =
    std::function<void(int32_t code, TScriptingModule& module, TScriptingModuleItem* item)>;

class TScriptingModuleNotifyClient : public TNotifyClient {
public:
    explicit TScriptingModuleNotifyClient(TScriptingModuleNotifyEvent onNotify)
        : TNotifyClient(false), onNotify_(std::move(onNotify)) {}
    virtual void Notify(int32_t code, TScriptingModule& module, TScriptingModuleItem* item);

private:
    TScriptingModuleNotifyEvent onNotify_;
};

class TScriptingModuleNotifyList : public TNotifyList {
public:
    void AddClient(TScriptingModuleNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(int32_t code, TScriptingModule& module, TScriptingModuleItem* item);
};

// A script error in developer mode: the program, the line, the text, the column.
using TProgramErrorEvent =
    std::function<void(TScript& program, int32_t line, const std::string& text, int32_t column)>;

// ---- The module ---------------------------------------------------------------------

class TScriptingModule : public TRefObject {
public:
    // engineNameSpace (may be nil) is copied after the module's own "Module"
    // item and "ZeScripting" library; engineEventSources follow the module's
    // own source.
    TScriptingModule(IScriptingModuleSite* site, std::string moduleName, const TScriptingNameSpace* engineNameSpace,
                     std::span<TZeEventSource* const> engineEventSources);

    const std::string& ModuleName() const noexcept { return moduleName_; }
    void SetModuleName(std::string name) { moduleName_ = std::move(name); }
    TScriptingModuleNotifyList& ModuleNotify() noexcept { return moduleNotify_; }
    TContentNotifyList& ContentNotify() noexcept { return contentNotify_; }
    TScriptingModuleFolder& Root() const noexcept { return *root_; }
    IScriptingModuleSite* Site() const noexcept { return site_.Get(); }
    // The site's cards; nil without a site.
    TContextCards* ContextCards() const;
    TScriptingNameSpace& NameSpace() noexcept { return nameSpace_; }
    const std::vector<ComPtr<TZeEventSource>>& EventSources() const noexcept { return eventSources_; }
    TModuleEventSource& ModuleEvents() const noexcept { return *moduleEvents_; }
    TZeScriptScope& Scope() const noexcept { return *scope_; }
    // Names of the open programs (sorted, without regard to case), each with its TScript.
    const TStringList& RunningPrograms() const noexcept { return runningPrograms_; }
    bool Started() const noexcept { return started_; }
    const std::string& LastStartError() const noexcept { return lastStartError_; }
    const TProgramErrorEvent& OnProgramError() const noexcept { return onProgramError_; }
    void SetOnProgramError(TProgramErrorEvent handler) { onProgramError_ = std::move(handler); }

    // Opens every program and fires StartComplete. Any failure leaves the
    // module stopped with every program closed.
    virtual void Start();
    // Fires WillStop (a failure leaves the module started) and closes every program.
    virtual void Stop();
    void SetStarted(bool started);

    // Calls a procedure of a program found anywhere in the tree.
    virtual void ExecuteFunction(const std::string& programName, const std::string& procedureName);
    // The script dispatch of the running program of that name; nil when none runs.
    ComPtr<IDispatch> GetProgramDisp(const std::string& name) const;
    // Depth-first over folder's items: the first of exactly itemClass whose
    // name equals name without regard to case; nil when none.
    static TScriptingModuleItem* FindItem(const TScriptingModuleFolder& folder,
                                          const TScriptingModuleItemClass& itemClass, const std::string& name);
    // base followed by the lowest number from 1 that no item of itemClass has.
    std::string GenerateName(const TScriptingModuleItemClass& itemClass, const std::string& base) const;

    // Places item (mode simInto, simBefore or simAfter against target; a nil
    // target with simInto is the end of Root). A combination that names no
    // place, one inside the item itself, or one that would nest folders
    // MaxModuleFolderDepth levels deep (where the reader stops) changes nothing.
    void AddItem(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode);
    void MoveItem(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode);
    // Takes the item out of its folder (and so frees it).
    void DeleteItem(TScriptingModuleItem* item);

    // Stops, then reads the root folder's record.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // The programs' hooks.
    void ProgramOpening(TScript& program);
    void ProgramOpened(TScript& program);
    void ProgramClosing(TScript& program);
    void ProgramClosed(TScript& program);
    // Notification 8 with the item, then 9.
    void ItemChanged(TScriptingModuleItem& item);
    // Passes a script error to OnProgramError when one is set.
    void ReportProgramError(TScript& program, int32_t line, const std::string& text, int32_t column);

    void ReleaseLinks() override;

protected:
    // Stops the module (closing the programs whatever WillStop does) and
    // releases what it holds.
    ~TScriptingModule() override;

private:
    // Stop without holding the module (the destructor's).
    void StopRun();
    void Notify(int32_t code, TScriptingModuleItem* item = nullptr);
    void Place(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode, uint8_t action);
    // Closes every program and empties the running list.
    void CloseAll() noexcept;

    std::string moduleName_;
    TScriptingModuleNotifyList moduleNotify_;
    TContentNotifyList contentNotify_;
    ComPtr<TScriptingModuleFolder> root_;
    ComPtr<IScriptingModuleSite> site_;
    TScriptingNameSpace nameSpace_;
    ComPtr<TZeScriptScope> scope_;
    ComPtr<TModuleEventSource> moduleEvents_;
    std::vector<ComPtr<TZeEventSource>> eventSources_;
    TStringList runningPrograms_;
    bool started_ = false;
    TProgramErrorEvent onProgramError_;
    std::string lastStartError_;
};

// The unit's start-up: the folder class and this unit's share of the
// "ZeScripting" library (IZeModuleSink, IZeScriptScope).
void RegisterScriptingModules();

} // namespace korvo

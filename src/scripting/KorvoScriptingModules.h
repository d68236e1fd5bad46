// The desktop program's scripting hosts: the site every script module
// receives (main form, context cards, named components), the engine of the
// workstation's modules with its local file "Korvo.kvm" beside the program,
// and the engine of database and project modules whose storage keeps them on
// the data server.
//
// Server records of an owner ("DB", a project's identifier) are keyed by
// (owner, module identifier) and hold the module's record of the store stream
// (ScriptingEngines.h); a loaded module takes the key as its identifier,
// whatever the record's bytes say. The key "LAYOUT" holds the stream of the
// engine's folder tree (remote/ModuleLayouts.h). The storage records the modules added, changed and deleted
// since the last load or save and sends only those.
//
// "Korvo.kvm": uint16 LE format version (written 284, never checked on
// reading), then the store stream of the application engine's simple storage.
//
// Invariants: a module is in at most one of the added and changed lists; the
// owner identifier changes only through SetScriptingEngineOwner. Main thread
// only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Prefs.h"
#include "base/RefObjects.h"
#include "scripting/ScriptingEngines.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

class TAccessControl;
class TGisDatabase;

// The format version written at the head of "Korvo.kvm".
constexpr uint16_t kLocalModulesVersion = 284;
// The owner identifier of the database's own modules (the server key of the
// folder tree: ModulesLayoutKey).
inline constexpr char kDbModulesOwner[] = "DB";
// The user's own autostart preference of a module.
inline constexpr char kModuleStartPref[] = "Запуск";

// The host services of every script module of the program.
class TKorvoScriptingSite final : public TInterfacedObject, public IScriptingModuleSite {
public:
    // mainForm may be nil (no window yet) and may go before the site.
    TKorvoScriptingSite(QWidget* mainForm, TContextCards* cards);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    TContextCards* GetContextCards() override { return cards_.Get(); }
    // The main form's native window, created on demand; 0 without a form.
    HWND GetWindowHandle() override;
    // "Application.MainWindow" with the main form.
    void AddNamedComponents(TNamedComponentList& list) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<QWidget> mainForm_;
    ComPtr<TContextCards> cards_;
};

// The workstation's engine: the simple storage, kept in "Korvo.kvm".
class TApplicationScriptingEngine : public TScriptingEngine {
public:
    using TScriptingEngine::TScriptingEngine;

protected:
    ~TApplicationScriptingEngine() override = default;
};

// The modules of one owner on the data server. Database and prefs are not
// owned and outlive the storage.
class TKorvoScriptingStorage : public TScriptingEngineStorage {
public:
    TKorvoScriptingStorage(TScriptingEngine& engine, TPrefs& prefs, TGisDatabase& database);

    TGisDatabase& Database() const noexcept { return database_; }
    TPrefs& ProfilePrefs() const noexcept { return prefs_; }
    const std::string& OwnerID() const noexcept { return ownerID_; }
    // Cut to 12 characters.
    void SetOwnerID(const std::string& ownerID);
    const std::vector<ComPtr<TScriptingEngineModule>>& AddedModules() const noexcept { return added_; }
    const std::vector<ComPtr<TScriptingEngineModule>>& ChangedModules() const noexcept { return changed_; }
    const std::vector<ComPtr<TScriptingEngineModule>>& DeletedModules() const noexcept { return deleted_; }
    bool IsLayoutChanged() const noexcept { return layoutChanged_; }

    // True when the engine has an access control.
    bool SupportsDefaultAutostart() override;
    // A "Запуск" preference with the run right, or an own entry on bit 16.
    bool HasOwnAutostart(TScriptingEngineModule& module) override;
    // Right 16 without the administrator's blanket rights; with the run
    // right the user's "Запуск" preference overrides it.
    bool IsAutostart(TScriptingEngineModule& module) override;
    // Right 16 held only through the parent control.
    bool IsAutostartInherited(TScriptingEngineModule& module) override;
    // The three need the edit right (2) on the module.
    void ModuleAdded(TScriptingEngineModule& module) override;
    void ModuleChanged(TScriptingEngineModule& module) override;
    void ModuleDeleted(TScriptingEngineModule& module) override;
    // Needs right 4 or 8. Null resets bit 16 of the user's own entry and
    // removes the preference; true grants and false denies bit 16.
    void SetAutostart(TScriptingEngineModule& module, const Variant& value) override;
    void LayoutChanged() override { layoutChanged_ = true; }
    // A new object identifier from the data server; "" when not connected.
    std::string NewModuleID() override;

    // Stops every module, empties the engine and forgets the changes.
    void Clear();
    // Clear, then every record of the owner: the modules and the folder tree.
    void Load();
    // Deletes, updates, appends, then the folder tree when it changed. A
    // failure stops there; the lists keep what was not sent. Nothing changed:
    // nothing is sent and nothing fails.
    void Save();
    // Something is not on the server yet: a module, a deletion or the tree.
    bool HasUnsavedChanges() const noexcept;
    // The module's own text is not on the server yet (added or changed).
    bool IsModuleUnsaved(const TScriptingEngineModule& module) const;
    // Forgets the changes not sent: the server keeps what it has.
    void DiscardChanges() { ClearChanges(); }
    // The added and changed modules as a module file (the import format) in
    // folder; its name, or "" when no module text is unsaved.
    std::string KeepUnsavedModules(const std::string& folder) const;

protected:
    ~TKorvoScriptingStorage() override = default;

private:
    TPrefsScope StartPrefScope() const;
    void ClearChanges();

    TPrefs& prefs_;
    TGisDatabase& database_;
    std::vector<ComPtr<TScriptingEngineModule>> added_;
    std::vector<ComPtr<TScriptingEngineModule>> changed_;
    std::vector<ComPtr<TScriptingEngineModule>> deleted_;
    bool layoutChanged_ = false;
    std::string ownerID_;
};

// The engine of the database's or a project's modules.
class TDbScriptingEngine : public TScriptingEngine {
public:
    // Guarded by the database's control of the module class.
    TDbScriptingEngine(IScriptingModuleSite* site, TPrefs& prefs, TGisDatabase& database);

    TGisDatabase& Database() const noexcept { return database_; }
    TPrefs& ProfilePrefs() const noexcept { return prefs_; }

protected:
    ~TDbScriptingEngine() override = default;
    ComPtr<TScriptingEngineStorage> CreateStorage() override;

private:
    TPrefs& prefs_;
    TGisDatabase& database_;
};

// Engines whose storage is not a TKorvoScriptingStorage raise EInvalidCast.
// The owner's control is not owned (nil: none); the engine's modules are
// bound to it.
void SetScriptingEngineOwner(TScriptingEngine& engine, const std::string& ownerID,
                             TAccessControl* accessControl);
TKorvoScriptingStorage& ClearScriptingEngine(TScriptingEngine& engine);
void LoadScriptingEngine(TScriptingEngine& engine);
void SaveScriptingEngine(TScriptingEngine& engine);
// Save, then empty the engine. When the save fails, the module texts not sent
// are first kept in a module file of the configuration folder, and the error
// names that file.
void SaveAndClearScriptingEngine(TScriptingEngine& engine);
// The engine keeps changes not on the server yet (false for other storages).
bool ScriptingEngineUnsaved(TScriptingEngine& engine);
// The module's text is not on the server yet (false for other storages).
bool ScriptingModuleUnsaved(TScriptingEngineModule& module);
// The module's engine keeps it on the data server. Asked of a module still
// in its engine.
bool ScriptingModuleKeptOnServer(TScriptingEngineModule& module);
// A module of the data server whose engine let it go (its database or
// project closed): its text in a new module file of the configuration
// folder, as the engines keep theirs when a save fails. The message that
// names the file.
std::string KeepLeftScriptingModule(const TScriptingEngineModule& module);

// "Korvo.kvm" in the program's folder.
std::string LocalScriptModulesFileName();
// When the file exists: its modules into the engine's simple storage, then
// the automatic starts. A class-library error goes to the application's
// exception handler and ends the loading; others reach the caller.
void LoadLocalScriptModules(TScriptingEngine& engine);
void LoadLocalScriptModules(TScriptingEngine& engine, const std::string& fileName);
// Writes the file anew beside the old one and renames it over it.
void SaveLocalScriptModules(TScriptingEngine& engine);
void SaveLocalScriptModules(TScriptingEngine& engine, const std::string& fileName);

} // namespace korvo

// The scripting site, the server-backed module storage with its change
// lists, the engines of the desktop program and the local module file.
#include "scripting/KorvoScriptingModules.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include <QDateTime>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "db/StrMarshals.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "platform/AppExceptions.h"
#include "platform/DynamicLibraries.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "remote/DbClients.h"
#include "remote/ModuleLayouts.h"
#include "scripting/ImportExportScriptingModules.h"

namespace korvo {

namespace {

// Keeps script modules on the data server and in a local file, and makes sure that unsaved work
// survives a failed save. An engine reports each added, changed or deleted module to its storage,
// which checks rights and notes the module in one of three lists; Save sends the lists and empties
// them one module at a time. Load and Clear replace the whole content and forget the lists. The
// free functions at the end find the storage behind an engine by a cast and drive it, and on a
// failed save copy the pending modules to a file before clearing.
constexpr char kHostNoRights[] = "У Вас нет прав на выполнение данной операции";
constexpr char kHostNoModuleID[] = "Модуль \"%s\" не может быть сохранён: у него нет идентификатора";
constexpr char kHostDisconnected[] = "Модули не сохранены: нет соединения с сервером данных";
// Takes two arguments in this order: the reason of the failure, then the name of the file written.
constexpr char kHostModulesKept[] =
    "%s.\nНесохранённые программные модули записаны в файл «%s». Чтобы вернуть их, выберите "
    "«Импорт...» в окне «Программные модули».";
constexpr char kHostKeptFilePrefix[] = "Несохранённые модули ";
constexpr char kHostModuleDetached[] =
    "Программный модуль «%s» закрыт вместе с базой данных или проектом и не может быть сохранён на сервере данных";
constexpr char kHostMainWindowName[] = "Application.MainWindow";
constexpr char kHostLocalFileName[] = "Korvo.kvm";
// SetOwnerID cuts longer identifiers to this many bytes: one of 15 loses its last 3.
constexpr size_t kHostOwnerIDLength = 12;

using TModuleRefs = std::vector<ComPtr<TScriptingEngineModule>>;

// Compares addresses, not identifiers: two module objects with equal IDs count as different.
bool HostListHolds(const TModuleRefs& list, const TScriptingEngineModule& module) {
    return std::any_of(list.begin(), list.end(), [&](const auto& held) { return held.Get() == &module; });
}

// Does nothing when the module is not in the list, and keeps the order of the others, which is the
// order Save sends them in.
void HostListRemove(TModuleRefs& list, const TScriptingEngineModule& module) {
    std::erase_if(list, [&](const auto& held) { return held.Get() == &module; });
}

// For callers that cannot work without an access control. HasOwnAutostart and IsAutostartInherited
// read the pointer themselves, because for them a module without one is a valid case.
TAccessControl& HostModuleControl(TScriptingEngineModule& module) {
    TAccessControl* const control = module.AccessControl();
    KORVO_ASSERT_MSG(control, "Scripting module without access control");
    return *control;
}

void HostCheckRights(bool granted) {
    if (!granted) throw Exception(kHostNoRights);
}

// The span borrows the stream's memory: the stream must outlive it and must not be written to
// meanwhile.
std::span<const uint8_t> HostStreamBytes(const TMemoryStream& stream) {
    return {stream.Memory(), static_cast<size_t>(stream.View().size())};
}

TKorvoScriptingStorage& HostStorageOf(TScriptingEngine& engine) {
    // A cast of a null pointer gives null, so an engine without storage raises the same error as
    // one with storage of another kind.
    auto* const storage = dynamic_cast<TKorvoScriptingStorage*>(engine.Storage());
    if (!storage) throw EInvalidCast("Invalid class typecast");
    return *storage;
}

// A module over one record's data. Its identifier is the record's key, the
// one the server checked the writer's rights on: an identifier the bytes
// claim (another module's, with its rights and autostart) is not taken.
void HostLoadModuleRecord(TScriptingEngine& engine, const std::string& key,
                          const std::vector<uint8_t>& data) {
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing leaves the position at the end, so without this step the module would be read from
    // no data.
    stream.SetPosition(0);
    const ComPtr<TScriptingEngineModule> module(new TScriptingEngineModule(engine, {}, {}));
    module->LoadFromStream(stream);
    // Has to follow LoadFromStream, which could set another identifier, and to precede AddModule,
    // so that the engine gets the module under its final one.
    module->SetID(key);
    engine.Modules().AddModule(module.Get());
}

// A name in folder no file has yet: the prefix, the time and, when taken, a number.
std::string HostKeptFileName(const std::string& folder) {
    // The time is written with hyphens because Windows file names cannot contain colons.
    const std::string stem =
        kHostKeptFilePrefix + QDateTime::currentDateTime().toString("yyyy-MM-dd HH-mm-ss").toStdString();
    std::error_code error;
    for (int number = 1;; ++number) {
        // The first try has no number. If that name is taken, the next ones end in " (2)", " (3)"
        // and so on.
        const std::string name = stem + (number == 1 ? std::string() : " (" + std::to_string(number) + ")") + ".kvm";
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // With an error code, exists answers false on failure instead of throwing, so the loop
        // ends there and a bad folder shows up when the file is written.
        if (!std::filesystem::exists(path, error)) return path.string();
    }
}

// The configuration folder, else the temporary one.
std::string HostKeptFilesFolder() {
    const TProgConfig* const config = GlobalProgConfig();
    std::string folder = config ? config->GetFolder() : std::string();
    std::error_code error;
    // A configured folder counts only if it is an existing directory. A failed test also answers
    // false and leads to the temporary folder.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) folder = GetTempFolder();
    return folder;
}

// Copies of modules (at the root, new identifiers) in a new module file of
// folder; its name.
std::string HostKeepModules(IScriptingModuleSite* site, const std::vector<const TScriptingEngineModule*>& modules,
                            const std::string& folder) {
    // A temporary engine with no access control, used only to write the file. The modules passed
    // in stay where they are, as only copies are added to it.
    const ComPtr<TScriptingEngine> kept(new TScriptingEngine(site, nullptr));
    for (const TScriptingEngineModule* module : modules)
        kept->AddItem(CopyScriptingEngineModule(*module, *kept).Get(), nullptr);
    const std::string fileName = HostKeptFileName(folder);
    SaveScriptingModuleFile(*kept, fileName);
    return fileName;
}

} // namespace

// ---- TKorvoScriptingSite

TKorvoScriptingSite::TKorvoScriptingSite(QWidget* mainForm, TContextCards* cards)
    : mainForm_(mainForm), cards_(cards) {}

bool TKorvoScriptingSite::GetInterface(const IID& iid, void** object) {
    // The site's own interface is tried first and the base class answers for the rest.
    return AnswerInterfaces<IScriptingModuleSite>(this, iid, object) ||
           TInterfacedObject::GetInterface(iid, object);
}

HWND TKorvoScriptingSite::GetWindowHandle() {
    // With no form the handle is null. In Qt, winId creates the native window if the widget has
    // none yet, so the call can have that effect.
    return mainForm_ ? static_cast<HWND>(mainForm_->winId()) : HWND{};
}

void TKorvoScriptingSite::AddNamedComponents(TNamedComponentList& list) {
    // The entry is added even when there is no form, and then holds a null pointer.
    list.emplace_back(kHostMainWindowName, mainForm_.data());
}

// ---- TKorvoScriptingStorage

TKorvoScriptingStorage::TKorvoScriptingStorage(TScriptingEngine& engine, TPrefs& prefs,
                                               TGisDatabase& database)
    : TScriptingEngineStorage(engine), prefs_(prefs), database_(database) {}

void TKorvoScriptingStorage::SetOwnerID(const std::string& ownerID) {
    ownerID_ = ownerID.substr(0, kHostOwnerIDLength);
}

TPrefsScope TKorvoScriptingStorage::StartPrefScope() const {
    // Start preferences of modules owned by kDbModulesOwner are kept per user, those of other
    // owners per user and project. The comparison sees the identifier already cut by SetOwnerID.
    return ownerID_ == kDbModulesOwner ? psUser : psUserAndProject;
}

bool TKorvoScriptingStorage::SupportsDefaultAutostart() {
    return Engine() && Engine()->AccessControl();
}

bool TKorvoScriptingStorage::HasOwnAutostart(TScriptingEngineModule& module) {
    // A stored preference counts only for a user who may run the module, the same condition under
    // which IsAutostart reads it.
    if (module.HasRights(kModuleRightRun) &&
        prefs_.DoKeyExists(StartPrefScope(), module.ID(), kModuleStartPref))
        return true;
    const TAccessControl* const control = module.AccessControl();
    // Without such a preference, the module has its own setting when its control restricts the
    // autostart right. A module without a control has none.
    return control && !control->IsNotRestricted(kModuleRightAutostart);
}

bool TKorvoScriptingStorage::IsAutostart(TScriptingEngineModule& module) {
    // The right gives the default and the user's preference overrides it. With the right granted
    // and a stored preference of false, a user who may run the module gets false, while one who
    // may not gets true.
    const bool byRights = HostModuleControl(module).HasRights(kModuleRightAutostart, true);
    if (!module.HasRights(kModuleRightRun)) return byRights;
    return prefs_.ReadBool(StartPrefScope(), module.ID(), kModuleStartPref, byRights);
}

bool TKorvoScriptingStorage::IsAutostartInherited(TScriptingEngineModule& module) {
    TAccessControl* const control = module.AccessControl();
    // Inherited means that the right holds for the module but does not come from its own entries.
    return control && control->HasRights(kModuleRightAutostart, true) &&
           !control->HasOwnRights(kModuleRightAutostart, true);
}

void TKorvoScriptingStorage::ModuleAdded(TScriptingEngineModule& module) {
    // The check comes first in all three notifications, so a refused change throws before any list
    // is touched.
    HostCheckRights(HostModuleControl(module).HasRights(kModuleRightEdit));
    added_.emplace_back(&module);
}

void TKorvoScriptingStorage::ModuleChanged(TScriptingEngineModule& module) {
    HostCheckRights(HostModuleControl(module).HasRights(kModuleRightEdit));
    // An added module is sent whole by Save, so a later change needs no second entry. Repeated
    // changes also leave just one.
    if (!HostListHolds(changed_, module) && !HostListHolds(added_, module)) changed_.emplace_back(&module);
}

void TKorvoScriptingStorage::ModuleDeleted(TScriptingEngineModule& module) {
    HostCheckRights(HostModuleControl(module).HasRights(kModuleRightEdit));
    // Keeps the module alive while its references are taken out of the other lists, as one of them
    // could be the last.
    const ComPtr<TScriptingEngineModule> hold(&module);
    // A module is in deleted_ or in the other two lists, not in both: after an add and a delete it
    // is left only here.
    if (!HostListHolds(deleted_, module)) deleted_.push_back(hold);
    HostListRemove(added_, module);
    HostListRemove(changed_, module);
}

void TKorvoScriptingStorage::SetAutostart(TScriptingEngineModule& module, const Variant& value) {
    TAccessControl& control = HostModuleControl(module);
    HostCheckRights(control.HasRights(kModuleRightRun) || control.HasRights(kModuleRightAdmin));
    // Null means back to the default: the module's own right is reset and the user's stored
    // preference removed.
    if (value.IsNull()) {
        control.ResetRights(kModuleRightAutostart);
        prefs_.DoRemoveKey(StartPrefScope(), module.ID(), kModuleStartPref);
    } else if (value.AsBoolean()) {
        control.GrantRights(kModuleRightAutostart);
    } else {
        control.DenyRights(kModuleRightAutostart);
    }
}

std::string TKorvoScriptingStorage::NewModuleID() {
    // Without an active database there is no server to ask, and the empty result marks a module
    // that Save will refuse.
    if (!database_.Active()) return {};
    return database_.DbClient().GenerateID();
}

void TKorvoScriptingStorage::ClearChanges() {
    added_.clear();
    changed_.clear();
    deleted_.clear();
    layoutChanged_ = false;
}

void TKorvoScriptingStorage::Clear() {
    if (TScriptingEngine* const engine = Engine()) {
        // Scripts are stopped before the tree and the modules they run from are taken away.
        engine->StopScriptingEngineModules();
        engine->Root().Clear();
        // A module kept elsewhere (an editor) no longer reports to the engine.
        TScriptingEngineModuleList& modules = engine->Modules();
        // Links are released while the list still gives access to the modules; after the Clear
        // below they could no longer be reached from here.
        for (int i = 0; i < modules.Count(); ++i)
            modules.GetModule(i)->ReleaseLinks();
        modules.Clear();
    }
    // Comes last, so that anything noted while the engine was being emptied is forgotten too. It
    // also runs when there is no engine.
    ClearChanges();
}

void TKorvoScriptingStorage::Load() {
    // Unsaved changes are dropped here without a question, so a caller that wants them must save
    // first.
    Clear();
    TScriptingEngine& engine = *Engine();
    const ComPtr<IResponseReader> reader = database_.DbClient().Modules.FetchModules(ownerID_);
    std::vector<uint8_t> layout;
    std::vector<uint8_t> chunk;
    // With no reader the loop is skipped and the engine stays empty.
    while (reader && reader->ReadResponse(chunk)) {
        // Each chunk is parsed on its own, so a record, made of a key and its data, must lie
        // wholly within one chunk.
        TStrUnmarshal records(std::span<const uint8_t>(chunk), MarshalAnsiStrings);
        while (records.Remaining() > 0) {
            const std::string key = records.ReadString();
            std::vector<uint8_t> data = records.ReadBytes();
            // The layout travels among the modules under a reserved key and can arrive before some
            // of them. It is set aside until all are loaded. Module records with no data are
            // skipped.
            if (key == ModulesLayoutKey)
                layout = std::move(data);
            else if (!data.empty())
                HostLoadModuleRecord(engine, key, data);
        }
    }
    // The tree is emptied even when no layout came, so whatever loading the modules put there does
    // not mix with the stored layout.
    engine.Root().Clear();
    if (!layout.empty()) {
        TMemoryStream stream;
        stream.WriteBuffer(layout.data(), static_cast<int64_t>(layout.size()));
        stream.SetPosition(0);
        engine.Root().LoadFromStream(stream);
    }
    // Loading is not an edit: without this, modules noted on the way would be sent back by the
    // next Save.
    ClearChanges();
}

void TKorvoScriptingStorage::Save() {
    // Nothing changed: nothing to send, even over a lost connection.
    if (deleted_.empty() && changed_.empty() && added_.empty() && !layoutChanged_) return;
    // The server takes an empty module identifier for all of the owner's modules.
    for (const TModuleRefs* list : {&deleted_, &changed_, &added_})
        for (const ComPtr<TScriptingEngineModule>& module : *list)
            if (module->ID().empty()) throw Exception(Format(kHostNoModuleID, {module->Name()}));

    TModulesHelper& server = database_.DbClient().Modules;
    // A helper of a lost connection sends nothing and answers empty results.
    const auto checkConnected = [&server] {
        if (server.IsDisconnected()) throw Exception(kHostDisconnected);
    };
    // Checked before the first request and again after each one, always before the entry leaves
    // its list. A lost connection raises no error by itself, so an unchecked request would pass
    // for a saved module.
    checkConnected();
    // The caller supplies the stream because the returned span points into it and has to stay
    // valid during the request.
    const auto moduleBytes = [](const TScriptingEngineModule& module, TMemoryStream& stream) {
        module.SaveToStream(stream);
        return HostStreamBytes(stream);
    };
    // Each module leaves its list once the server has it.
    while (!deleted_.empty()) {
        // If a request fails, the entries not yet confirmed remain. Of three deletions with the
        // second failing, the second and third are still listed, and the next Save resumes there.
        server.Delete(ownerID_, deleted_.front()->ID());
        checkConnected();
        deleted_.erase(deleted_.begin());
    }
    while (!changed_.empty()) {
        TMemoryStream stream;
        server.Update(ownerID_, changed_.front()->ID(), moduleBytes(*changed_.front(), stream));
        checkConnected();
        changed_.erase(changed_.begin());
    }
    while (!added_.empty()) {
        TMemoryStream stream;
        server.Append(ownerID_, added_.front()->ID(), moduleBytes(*added_.front(), stream));
        checkConnected();
        added_.erase(added_.begin());
    }
    if (layoutChanged_) {
        TMemoryStream stream;
        Engine()->Root().SaveToStream(stream);
        // On a lost connection IsExists answers false and the code goes on to Append, which sends
        // nothing. The check after it then throws, and the layout stays marked as changed.
        if (server.IsExists(ownerID_, ModulesLayoutKey))
            server.Update(ownerID_, ModulesLayoutKey, HostStreamBytes(stream));
        else
            server.Append(ownerID_, ModulesLayoutKey, HostStreamBytes(stream));
        checkConnected();
        layoutChanged_ = false;
    }
}

bool TKorvoScriptingStorage::HasUnsavedChanges() const noexcept {
    return !added_.empty() || !changed_.empty() || !deleted_.empty() || layoutChanged_;
}

bool TKorvoScriptingStorage::IsModuleUnsaved(const TScriptingEngineModule& module) const {
    // A deleted module and a changed layout do not count here, although HasUnsavedChanges reports
    // both.
    return HostListHolds(added_, module) || HostListHolds(changed_, module);
}

std::string TKorvoScriptingStorage::KeepUnsavedModules(const std::string& folder) const {
    // Only module contents can be kept. With nothing but deletions or a changed layout pending, no
    // file is written and the name is empty.
    if (added_.empty() && changed_.empty()) return {};
    std::vector<const TScriptingEngineModule*> modules;
    for (const TModuleRefs* list : {&changed_, &added_})
        for (const ComPtr<TScriptingEngineModule>& module : *list) modules.push_back(module.Get());
    // The lists hold their own references, so the modules can be copied even if the engine is
    // gone; the copy then has no site.
    TScriptingEngine* const engine = Engine();
    return HostKeepModules(engine ? engine->Site() : nullptr, modules, folder);
}

// ---- TDbScriptingEngine

TDbScriptingEngine::TDbScriptingEngine(IScriptingModuleSite* site, TPrefs& prefs, TGisDatabase& database)
    : TScriptingEngine(site, &database.AccessProvider().ClassControl(TClassControl::Module)), prefs_(prefs),
      database_(database) {}

ComPtr<TScriptingEngineStorage> TDbScriptingEngine::CreateStorage() {
    // Because of this storage type, HostStorageOf and the functions built on it accept engines of
    // this class.
    return ComPtr<TScriptingEngineStorage>(new TKorvoScriptingStorage(*this, prefs_, database_));
}

// ---- Engine operations

void SetScriptingEngineOwner(TScriptingEngine& engine, const std::string& ownerID,
                             TAccessControl* accessControl) {
    TKorvoScriptingStorage& storage = HostStorageOf(engine);
    storage.SetOwnerID(ownerID);
    // The new control has to be in place before the loop, since the modules rebind to the engine's
    // current one. Modules already loaded stay, and nothing is fetched for the new owner here.
    engine.SetScriptingEngineAccessControl(accessControl);
    // No module keeps the old control as its parent.
    for (int i = 0; i < engine.Modules().Count(); ++i)
        engine.Modules().GetModule(i)->RebindAccessControl();
}

TKorvoScriptingStorage& ClearScriptingEngine(TScriptingEngine& engine) {
    TKorvoScriptingStorage& storage = HostStorageOf(engine);
    storage.Clear();
    return storage;
}

void LoadScriptingEngine(TScriptingEngine& engine) {
    HostStorageOf(engine).Load();
}

void SaveScriptingEngine(TScriptingEngine& engine) {
    HostStorageOf(engine).Save();
}

void SaveAndClearScriptingEngine(TScriptingEngine& engine) {
    TKorvoScriptingStorage& storage = HostStorageOf(engine);
    std::string failure;
    // The error is remembered instead of passed on, because the engine has to be cleared whether
    // or not the save succeeded.
    try {
        storage.Save();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    std::string kept;
    if (!failure.empty()) {
        try {
            // Must run before Clear, which empties the lists the copies are made from. Modules the
            // server has already confirmed are off the lists and do not get into the file.
            kept = storage.KeepUnsavedModules(HostKeptFilesFolder());
        } catch (const std::exception& error) {
            // If the copy fails as well, both reasons go into one message and kept stays empty.
            failure += std::string(".\n") + error.what();
        }
    }
    storage.Clear();
    // Thrown last, with the engine already empty. The file is named only if one was written.
    if (!failure.empty()) throw Exception(kept.empty() ? failure : Format(kHostModulesKept, {failure, kept}));
}

bool ScriptingEngineUnsaved(TScriptingEngine& engine) {
    const auto* const storage = dynamic_cast<const TKorvoScriptingStorage*>(engine.Storage());
    // An engine with another kind of storage, or none, answers false here, where HostStorageOf
    // would throw.
    return storage && storage->HasUnsavedChanges();
}

bool ScriptingModuleUnsaved(TScriptingEngineModule& module) {
    const auto* const storage = dynamic_cast<const TKorvoScriptingStorage*>(module.Engine().Storage());
    return storage && storage->IsModuleUnsaved(module);
}

bool ScriptingModuleKeptOnServer(TScriptingEngineModule& module) {
    return dynamic_cast<const TKorvoScriptingStorage*>(module.Engine().Storage()) != nullptr;
}

std::string KeepLeftScriptingModule(const TScriptingEngineModule& module) {
    // No site is passed, so this works for a module whose engine has been closed. The result is a
    // message for the user with the file name in it, not the name alone.
    const std::string kept = HostKeepModules(nullptr, {&module}, HostKeptFilesFolder());
    return Format(kHostModulesKept, {Format(kHostModuleDetached, {module.Name()}), kept});
}

// ---- The local module file

std::string LocalScriptModulesFileName() {
    return (std::filesystem::path(ProgramFolder()) / kHostLocalFileName).string();
}

void LoadLocalScriptModules(TScriptingEngine& engine) {
    LoadLocalScriptModules(engine, LocalScriptModulesFileName());
}

void LoadLocalScriptModules(TScriptingEngine& engine, const std::string& fileName) {
    std::error_code error;
    // No file is a normal state, not an error: nothing is loaded and no module is started.
    if (!std::filesystem::exists(fileName, error)) return;
    try {
        // Other programs may read the file meanwhile but not write to it.
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        // The version word is not checked.
        StreamReadSmallInt(file);
        engine.SimpleStorage().LoadFromStream(file);
    } catch (const Exception& e) {
        // The error goes to the application's hook, or to the log if the hook does not take it.
        // Only Exception and its descendants are caught; others reach the caller.
        if (!CallAppExceptionHook(e)) LogError(e.what());
        return;
    }
    // Reached only after a complete load, so a file that failed halfway starts no modules.
    engine.RunAutostartModules();
}

void SaveLocalScriptModules(TScriptingEngine& engine) {
    SaveLocalScriptModules(engine, LocalScriptModulesFileName());
}

void SaveLocalScriptModules(TScriptingEngine& engine, const std::string& fileName) {
    TMemoryStream stream;
    // The version word comes first because loading reads a 16-bit word before it hands the rest to
    // the storage.
    StreamWriteSmallInt(stream, static_cast<int16_t>(kLocalModulesVersion));
    engine.SimpleStorage().SaveToStream(stream);
    // The content is complete in memory before the file is touched, so an error while the modules
    // are being written out leaves the old file as it was.
    ReplaceFileContents(fileName, stream.View());
}

} // namespace korvo

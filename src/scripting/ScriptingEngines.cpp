// The module store: items, folders, the checking script module, the module
// list, the storages and the engine.
#include "scripting/ScriptingEngines.h"

#include <algorithm>
#include <limits>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/Prompter.h"
#include "baseui/xTreeView.h"
#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/ModuleLayouts.h"
#include "scripting/ScriptingEnginesRes.h"

namespace korvo {

namespace {

constexpr char kEngineReadUnknown[] = "Ошибка чтения программных модулей: неизвестный тип элемента [%d]";
constexpr char kEngineWriteUnknown[] = "Ошибка записи программных модулей: неизвестный тип элемента [%s]";
constexpr char kEngineDuplicateID[] = "Модуль c таким же идентификатором уже существует \"%s\"(ID: %s)";
constexpr char kEngineNoRights[] = "У Вас нет прав для выполнение данной операции";
constexpr char kEngineNoStartRights[] = "У Вас нет прав на запуск модуля";
constexpr char kEngineNoStopRights[] = "У Вас нет прав на остановку модуля";
constexpr char kEngineNoEditRights[] = "У Вас нет прав на редактирование исходного текста модуля";
constexpr char kEngineSourceClosed[] = "Доступ к исходному тексту данного модуля закрыт";
constexpr char kEngineNoFolderName[] = "Невозможно сгенерировать название новой папки";
constexpr char kEngineNoModuleName[] = "Невозможно сгенерировать название нового модуля";
constexpr char kEngineMoveIntoItself[] = "Невозможно переместить папку внутрь неё самой";
constexpr char kEngineFoldersTooDeep[] = "Папки программных модулей не могут быть вложены глубже %d уровней";
constexpr char kEngineErrorCaption[] = "Ошибка";
constexpr char kEngineAutostartCaption[] = "Автозапуск модуля";
constexpr char kEngineNoCapability[] = "Capability not supported";
constexpr char kModuleNoClassID[] = "NOID";

// The block unit of a closed module's content.
constexpr int kClosedBlockUnit = 32;
// Smallest module record (name, closed, identifier, length).
constexpr int64_t kEngineModuleRecordBytes = 7;
// Counts the folder reads in progress on this thread. TScriptingEngineFolder::LoadFromStream calls
// itself for nested folders and its virtual signature has no room for a level, so the level is
// kept here. It is back at 0 once the outermost folder read has returned or thrown.
thread_local int engineFolderReadDepth = 0;

// A two-way split: whatever is not a folder counts as a module, so a further item class would be
// searched and numbered as a module until it gets a kind of its own.
TEngineItemKind EngineItemKindOf(const TScriptingEngineItem& item) {
    return dynamic_cast<const TScriptingEngineFolder*>(&item) ? TEngineItemKind::Folder : TEngineItemKind::Module;
}

// Appends the marked modules in display order, going into a folder at the place where it stands.
// With A, then a folder holding B, then C in the root, all marked, the result is A, B, C. The
// references keep the modules alive after the walk, whatever happens to the tree.
void CollectAutostartModules(TScriptingEngine& engine, const TScriptingEngineFolder& folder,
                             std::vector<ComPtr<TScriptingEngineModule>>& modules) {
    for (int i = 0; i < folder.Items().Count(); ++i) {
        TScriptingEngineItem* const item = folder.Items().Item(i);
        if (auto* const sub = dynamic_cast<TScriptingEngineFolder*>(item))
            CollectAutostartModules(engine, *sub, modules);
        else if (auto* const module = dynamic_cast<TScriptingEngineModule*>(item); module && engine.IsAutostart(*module))
            modules.emplace_back(module);
    }
}

// Folder levels item brings: none for a module, its own and the deepest
// below it for a folder.
int EngineFolderHeight(const TScriptingEngineItem& item) {
    // An empty folder has height 1, a folder holding one empty folder has height 2, and modules
    // add nothing. CheckEngineFolderDepth adds this to the level of the target folder.
    const auto* const folder = dynamic_cast<const TScriptingEngineFolder*>(&item);
    if (!folder) return 0;
    int below = 0;
    for (int i = 0; i < folder->Items().Count(); ++i)
        below = std::max(below, EngineFolderHeight(*folder->Items().Item(i)));
    return below + 1;
}

// The folder tree's readers take folders read at levels below
// MaxModuleFolderDepth, the root at level 0: item placed in folder must keep
// its deepest folder there.
void CheckEngineFolderDepth(const TScriptingEngineFolder& folder, const TScriptingEngineItem& item) {
    // The root has no parent and so gets level 0. If the limit were 4, a folder at level 2 could
    // take a folder of height 1 (deepest level 3) but not one of height 2 (level 4). The message
    // names the limit less one, here 3, because the root is not counted as a nesting level.
    int level = 0;
    for (const TScriptingEngineFolder* at = folder.Parent(); at; at = at->Parent()) ++level;
    if (level + EngineFolderHeight(item) >= MaxModuleFolderDepth)
        throw Exception(Format(kEngineFoldersTooDeep, {MaxModuleFolderDepth - 1}));
}

// Walks from folder up to the root, so it is true for item itself and for a folder at any depth
// below it. MoveItem relies on this: hanging a folder below itself would make a ring that is cut
// off from the root.
bool EngineFolderInside(const TScriptingEngineFolder* folder, const TScriptingEngineItem* item) {
    for (const TScriptingEngineItem* at = folder; at; at = at->Parent())
        if (at == item) return true;
    return false;
}

// Searches the whole tree again for each number, so a name is free only if no folder at any level
// has it. With "Папка1" and "папка3" present the result is "Папка2"; the comparison ignores case.
// The kinds are numbered apart, so a module's name does not block a folder's.
std::string FirstFreeEngineName(const TScriptingEngine& engine, TEngineItemKind kind, const std::string& base,
                                const char* failure) {
    // The counter is wider than the limit it runs to, so the step past the last number ends the
    // loop instead of overflowing.
    for (int64_t n = 1; n <= std::numeric_limits<int32_t>::max(); ++n) {
        std::string name = base + std::to_string(n);
        if (!FindScriptingEngineItem(engine.Root(), kind, name)) return name;
    }
    throw Exception(failure);
}

// A static inside a function is built on the first call, so a unit may register its opener during
// static initialisation without depending on the order of the units. Until then the function is
// empty, which EditSource tests before calling.
TScriptingEngineModule::TEditorOpener& EditorOpener() {
    static TScriptingEngineModule::TEditorOpener opener;
    return opener;
}

} // namespace

// Reads back what SetupNode stored. The cast is valid because the pointer was stored as a
// TScriptingEngineItem*; storing a pointer to another base or derived type under this role would
// break it. A node without the data gives nil. The node holds no reference, so it must not be
// asked once its item has been freed.
TScriptingEngineItem* EngineNodeItem(const QTreeWidgetItem* node) {
    if (!node) return nullptr;
    return static_cast<TScriptingEngineItem*>(node->data(0, EngineItemRole).value<void*>());
}

TScriptingEngineItem* FindScriptingEngineItem(const TScriptingEngineFolder& folder, TEngineItemKind kind,
                                              const std::string& name) {
    const TScriptingEngineItemList& items = folder.Items();
    for (int i = 0; i < items.Count(); ++i) {
        TScriptingEngineItem* const item = items.Item(i);
        // An item is tested before the items below it, and the starting folder itself is not
        // tested, so the root's own name does not count as taken.
        if (EngineItemKindOf(*item) == kind && AnsiSameText(item->Name(), name)) return item;
        if (const auto* const sub = dynamic_cast<const TScriptingEngineFolder*>(item))
            if (TScriptingEngineItem* const found = FindScriptingEngineItem(*sub, kind, name)) return found;
    }
    return nullptr;
}

// ---- TScriptingEngineItem

void TScriptingEngineItem::SetName(const std::string& name) {
    // An equal name returns early and so causes no change notice. Otherwise the order matters:
    // NameChanged passes the new name on to the wrapped script module before the storage hears of
    // the change and may save.
    if (name == name_) return;
    name_ = name;
    NameChanged();
    engine_->LayoutChanged();
}

// Sets the name directly, without NameChanged or LayoutChanged, so that loading does not report
// itself as a user's edit. A derived class that mirrors the name must pass it on itself, as the
// module's LoadFromStream does.
void TScriptingEngineItem::LoadFromStream(TStream& stream) {
    name_ = StreamReadStr(stream);
}

void TScriptingEngineItem::SaveToStream(TStream& stream) const {
    StreamWriteStr(stream, name_);
}

void TScriptingEngineItem::FillNode(QTreeWidgetItem* node) {
    SetupNode(node);
}

void TScriptingEngineItem::SetupNode(QTreeWidgetItem* node) {
    node->setText(0, QString::fromStdString(name_));
    // The cast to void* is made here, where this is a TScriptingEngineItem*, to match the cast in
    // EngineNodeItem.
    node->setData(0, EngineItemRole, QVariant::fromValue(static_cast<void*>(this)));
}

// ---- TScriptingEngineItemList

void TScriptingEngineItemList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    static_cast<TScriptingEngineItem*>(item)->parent_ = &folder_;
}

void TScriptingEngineItemList::Notify(void* ptr, TListNotification action) {
    if (action != TListNotification::lnAdded) {
        auto* const item = static_cast<TScriptingEngineItem*>(static_cast<TObject*>(ptr));
        // The parent is cleared only if it still is this folder: an item already added to another
        // list has that list's folder as parent, and leaving this list must not wipe it. This
        // comes before the base call, which may drop the last reference and free the item.
        if (item->parent_ == &folder_) item->parent_ = nullptr;
    }
    TRefObjectList::Notify(ptr, action);
}

// ---- TScriptingEngineFolder

void TScriptingEngineFolder::SetupNode(QTreeWidgetItem* node) {
    TScriptingEngineItem::SetupNode(node);
    SetNodeImage(node, seiFolder);
}

void TScriptingEngineFolder::FillNode(QTreeWidgetItem* node) {
    SetupNode(node);
    for (int i = 0; i < items_.Count(); ++i) {
        auto* const child = new TXTreeNode();
        // The child is attached before it is filled, so nested folders already belong to the tree
        // when they are expanded; Qt ignores setExpanded on an item that is in no tree widget. The
        // parent node owns the child from here on.
        node->addChild(child);
        items_.Item(i)->FillNode(child);
    }
    node->setExpanded(true);
}

void TScriptingEngineFolder::LoadFromStream(TStream& stream) {
    // Tested before the counter is raised, so a refusal leaves the counter as it was. The limit
    // also bounds the recursion, which a stream could otherwise drive as deep as its length
    // allows.
    if (engineFolderReadDepth >= MaxModuleFolderDepth) throw EReadError("Module folders nested too deep in stream");
    ++engineFolderReadDepth;
    // Lowers the counter on every way out, exceptions included. Without it one failed read would
    // leave later reads on this thread starting at a deeper level.
    const struct DepthGuard {
        ~DepthGuard() { --engineFolderReadDepth; }
    } depthGuard;

    // Emptying the list also clears the parent of each item that was in it. The test for a parent
    // below depends on that when the same modules are read into the tree again.
    items_.Clear();
    TScriptingEngineItem::LoadFromStream(stream);
    const int32_t count = StreamReadInteger(stream);
    CheckStreamCount(stream, count, ModuleFolderElementBytes, "module folder element count");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t tag = StreamReadByte(stream);
        if (tag == ModuleFolderTagModule) {
            // Modules are looked up, not created, so the engine's module list must have been read
            // before the folders.
            TScriptingEngineModule* const module = Engine().Modules().FindByID(StreamReadStr(stream));
            // A module stands in one folder only; a second reference is dropped.
            if (module && !module->Parent()) items_.Add(module);
        } else if (tag == ModuleFolderTagFolder) {
            const ComPtr<TScriptingEngineFolder> folder(new TScriptingEngineFolder(Engine(), {}));
            // The nested folder is read in full before it joins this one. If its read throws, the
            // reference held here frees it, and its item list clears the parent of the modules it
            // had already taken.
            folder->LoadFromStream(stream);
            items_.Add(folder.Get());
        } else {
            throw EReadError(Format(kEngineReadUnknown, {static_cast<int>(tag)}));
        }
    }
}

void TScriptingEngineFolder::SaveToStream(TStream& stream) const {
    TScriptingEngineItem::SaveToStream(stream);
    StreamWriteInteger(stream, items_.Count());
    for (int i = 0; i < items_.Count(); ++i) {
        const TScriptingEngineItem* const item = items_.Item(i);
        // A module is written as its identifier alone, since its record belongs to the module
        // list. An item that is neither module nor folder has no tag, and is refused rather than
        // skipped because the count is already written.
        if (const auto* const module = dynamic_cast<const TScriptingEngineModule*>(item)) {
            StreamWriteByte(stream, ModuleFolderTagModule);
            StreamWriteStr(stream, module->ID());
        } else if (const auto* const folder = dynamic_cast<const TScriptingEngineFolder*>(item)) {
            StreamWriteByte(stream, ModuleFolderTagFolder);
            folder->SaveToStream(stream);
        } else {
            throw EWriteError(Format(kEngineWriteUnknown, {SafeClassName(item)}));
        }
    }
}

// ---- TACScriptingModule

void TACScriptingModule::CheckRunRights() const {
    if (accessControl_ && !accessControl_->HasRights(kModuleRightRun))
        throw Exception(Started() ? kEngineNoStopRights : kEngineNoStartRights);
}

void TACScriptingModule::Start() {
    if (Started()) return;
    CheckRunRights();
    TScriptingModule::Start();
}

void TACScriptingModule::ExecuteFunction(const std::string& programName, const std::string& procedureName) {
    CheckRunRights();
    TScriptingModule::ExecuteFunction(programName, procedureName);
}

void TACScriptingModule::Stop() {
    if (!Started()) return;
    CheckRunRights();
    TScriptingModule::Stop();
}

// ---- TScriptingEngineModule

void TScriptingEngineModule::SetEditorOpener(TEditorOpener opener) {
    EditorOpener() = std::move(opener);
}

namespace {
TScriptingEngineModule::TErrorPositioner& ErrorPositioner() {
    static TScriptingEngineModule::TErrorPositioner positioner;
    return positioner;
}
} // namespace

void TScriptingEngineModule::SetErrorPositioner(TErrorPositioner positioner) {
    ErrorPositioner() = std::move(positioner);
}

// The script module is built from the engine's names and event sources, so these should be set up
// before modules are made or loaded. The callbacks capture this, and the script module may be held
// elsewhere for longer than this item lives; ReleaseLinks therefore has to take them off.
TScriptingEngineModule::TScriptingEngineModule(TScriptingEngine& engine, const std::string& id,
                                               const std::string& name)
    : TScriptingEngineItem(engine, name), id_(id) {
    module_ = ComPtr<TACScriptingModule>(
        new TACScriptingModule(engine.Site(), name, &engine.NameSpace(), engine.EventSources()));
    module_->SetOnProgramError([this](TScript& script, int32_t line, const std::string& text, int32_t column) {
        ShowScriptError(script, line, column, text);
    });
    notifyClient_ = std::make_unique<TScriptingModuleNotifyClient>(
        [this](int32_t code, TScriptingModule&, TScriptingModuleItem*) {
            // Only a change of the module's tree reaches the storage this way. The rename notice
            // sent by NameChanged is ignored here, as SetName already reports it through
            // LayoutChanged.
            if (code == smnTreeChanged) Engine().ModuleChanged(*this);
        });
    module_->ModuleNotify().AddClient(notifyClient_.get());
    RebindAccessControl();
}

TScriptingEngineModule::~TScriptingEngineModule() {
    TScriptingEngineModule::ReleaseLinks();
}

// Runs from the engine's ReleaseLinks and again from the destructor, so each step must work a
// second time. The notify client goes first, so that nothing below can still report to the engine.
// The script module loses its pointer to the access control before the control is destroyed,
// because it does not own it.
void TScriptingEngineModule::ReleaseLinks() {
    notifyClient_.reset();
    if (module_) {
        module_->SetOnProgramError({});
        module_->SetAccessControl(nullptr);
    }
    accessControl_.reset();
    TScriptingEngineItem::ReleaseLinks();
}

void TScriptingEngineModule::RebindAccessControl() {
    std::unique_ptr<TAccessControl> control;
    if (TAccessControl* const parent = Engine().AccessControl()) {
        control = std::make_unique<TAccessControl>(parent->Provider(), kModuleNoClassID, id_);
        control->SetParentControl(parent, true);
    }
    // The script module is switched to the new control while the old one still exists; the
    // assignment below then destroys the old one. In the reverse order it would hold a dangling
    // pointer for a moment.
    module_->SetAccessControl(control.get());
    accessControl_ = std::move(control);
}

void TScriptingEngineModule::SetID(const std::string& id) {
    if (id == id_) return;
    id_ = id;
    // Without a control there is nothing to rebind: either the engine has none, or ReleaseLinks
    // has run and the module must not be tied to the engine again.
    if (accessControl_) RebindAccessControl();
}

bool TScriptingEngineModule::HasRights(uint32_t mask) const {
    return !accessControl_ || accessControl_->HasRights(mask);
}

void TScriptingEngineModule::NameChanged() {
    module_->SetModuleName(Name());
    // Without an item: the module itself was renamed (editor captions follow).
    module_->ModuleNotify().Notify(smnItemChanged, *module_, nullptr);
}

std::string TScriptingEngineModule::SourceEditRefusal() const {
    // Closed is tested before the right, so even a user with the edit right is refused a closed
    // module's source.
    if (closed_) return kEngineSourceClosed;
    if (!HasRights(kModuleRightEdit)) return kEngineNoEditRights;
    return {};
}

void TScriptingEngineModule::EditSource() {
    if (const std::string refusal = SourceEditRefusal(); !refusal.empty()) {
        ShowMessageBox(refusal, {}, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (const TEditorOpener& opener = EditorOpener()) opener(*this);
}

void TScriptingEngineModule::ShowScriptError(TScript& script, int32_t line, int32_t column,
                                             const std::string& message) {
    if (closed_) return;
    // The editor is opened first so that the positioner has something to mark, and the message
    // comes last, when the place of the error is already set.
    EditSource();
    if (const TErrorPositioner& positioner = ErrorPositioner()) positioner(*this, script, line, column);
    if (!message.empty()) ShowMessageBox(message, {}, MB_OK | MB_ICONERROR);
}

// The fields must be read in the order SaveToStream writes them; the closed byte comes before the
// content because it decides whether the content has to be unscrambled.
void TScriptingEngineModule::LoadFromStream(TStream& stream) {
    TScriptingEngineItem::LoadFromStream(stream);
    closed_ = StreamReadByte(stream) != 0;
    AssignID(StreamReadStr(stream));
    // The module's control follows the identifier read.
    if (accessControl_) RebindAccessControl();
    const int32_t length = StreamReadInteger(stream);
    // The length is tested against the bytes left in the stream before the buffer grows, so a
    // false length fails here instead of causing a huge allocation.
    CheckStreamCount(stream, length, 1, "module content length");
    std::string bytes;
    StreamAppendBytes(stream, bytes, length);
    if (closed_) bytes = UnscrambleModuleContent(bytes);
    // The content is read from a stream of its own, so the script module's reader cannot run past
    // its record into the next one.
    TMemoryStream content;
    content.WriteBuffer(bytes);
    content.SetPosition(0);
    module_->Stop();
    // Empty content is an empty module.
    if (!bytes.empty()) module_->LoadFromStream(content);
    // The base read set the name without telling the script module. Passing it on after the
    // content is loaded makes the store's name the one that stands.
    module_->SetModuleName(Name());
}

void TScriptingEngineModule::SaveToStream(TStream& stream) const {
    TScriptingEngineItem::SaveToStream(stream);
    StreamWriteByte(stream, closed_ ? 1 : 0);
    StreamWriteStr(stream, id_);
    TMemoryStream content;
    module_->SaveToStream(content);
    std::string bytes(reinterpret_cast<const char*>(content.Memory()), static_cast<size_t>(content.Size()));
    if (closed_) bytes = ScrambleModuleContent(bytes, kClosedBlockUnit);
    // The size is tested after scrambling, since that is the block actually stored. The length
    // field is an int32, so a block above 2147483647 bytes would get a wrong length and the reader
    // would lose its place in the stream.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Module content too large to store in a stream");
    StreamWriteInteger(stream, static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) stream.WriteBuffer(bytes);
}

void TScriptingEngineModule::SetupNode(QTreeWidgetItem* node) {
    TScriptingEngineItem::SetupNode(node);
    // Each of the two base images is followed by its variants: plus 1 while the module runs, plus
    // 2 when it is stopped and its last start failed. Running is tested first, so an old start
    // error does not show on a running module.
    int image = closed_ ? seiClosedModule : seiModule;
    if (module_->Started())
        image += 1;
    else if (!module_->LastStartError().empty())
        image += 2;
    SetNodeImage(node, image);
    TScriptingEngine& engine = Engine();
    // Stays invalid when no case applies; storing it then removes an overlay left from an earlier
    // state of the node.
    QVariant overlay;
    if (engine.IsAutostart(*this))
        overlay = engine.HasOwnAutostart(*this) ? seoOwnAutostart : seoDefaultAutostart;
    else if (engine.IsAutostartInherited(*this))
        overlay = seoInherited;
    node->setData(0, EngineOverlayRole, overlay);
    SetNodeBold(node, module_->Started());
}

// ---- TScriptingEngineModuleList

void TScriptingEngineModuleList::AddModule(TScriptingEngineModule* module) {
    if (!module) throw EInvalidPointer("Nil module added to a scripting engine");
    // Tested before the list changes, so a refused module leaves the list as it was. This adds to
    // the list alone: folder placement and the storage's notice are left to
    // TScriptingEngine::AddItem.
    if (FindByID(module->ID())) throw Exception(Format(kEngineDuplicateID, {module->Name(), module->ID()}));
    Add(module);
}

TScriptingEngineModule* TScriptingEngineModuleList::FindByID(const std::string& id) const {
    for (int i = 0; i < Count(); ++i)
        if (GetModule(i)->ID() == id) return GetModule(i);
    return nullptr;
}

void TScriptingEngineModuleList::LoadFromStream(TStream& stream) {
    // A module held elsewhere would go on running outside the engine.
    engine_.StopScriptingEngineModules();
    Clear();
    const int32_t count = StreamReadInteger(stream);
    CheckStreamCount(stream, count, kEngineModuleRecordBytes, "module count");
    for (int32_t i = 0; i < count; ++i) {
        try {
            const ComPtr<TScriptingEngineModule> module(new TScriptingEngineModule(engine_, {}, {}));
            module->LoadFromStream(stream);
            // The first module read keeps the identifier, so folder entries and autostart lines
            // naming it mean that one. With "0" and "5" listed, a second "5" becomes "1" under the
            // simple storage. The access control was bound to the identifier read and has to be
            // made again for the new one.
            if (FindByID(module->ID())) {
                TScriptingEngineStorage* const storage = engine_.Storage();
                module->AssignID(storage ? storage->NewModuleID() : std::to_string(Count()));
                if (module->AccessControl()) module->RebindAccessControl();
            }
            AddModule(module.Get());
        } catch (const std::exception& e) {
            ShowMessageBox(e.what(), kEngineErrorCaption, MB_OK | MB_ICONERROR);
        }
    }
}

void TScriptingEngineModuleList::SaveToStream(TStream& stream) const {
    StreamWriteInteger(stream, Count());
    for (int i = 0; i < Count(); ++i) GetModule(i)->SaveToStream(stream);
}

// ---- Storages

std::string TScriptingEngineStorage::NewModuleID() {
    // Gaps are filled: with "0" and "2" in use the result is "1". The loop ends because the module
    // list is finite. An identifier can thus come back after its module was deleted. Without an
    // engine the answer is "0".
    for (int64_t n = 0;; ++n) {
        std::string id = std::to_string(n);
        if (!engine_ || !engine_->Modules().FindByID(id)) return id;
    }
}

TSimpleEngineStorage::TSimpleEngineStorage(TScriptingEngine& engine) : TScriptingEngineStorage(engine) {
    // Find searches by halves and needs the sorted order, and duplicates are ignored only in a
    // sorted list. Both settings must be in place before the first identifier is added.
    autostart_.SetCaseSensitive(false);
    autostart_.SetDuplicates(TDuplicates::dupIgnore);
    autostart_.SetSorted(true);
}

void TSimpleEngineStorage::Changed() {
    if (onChange_) onChange_(this);
}

bool TSimpleEngineStorage::IsAutostart(TScriptingEngineModule& module) {
    int index = 0;
    return autostart_.Find(module.ID(), index);
}

void TSimpleEngineStorage::ModuleAdded(TScriptingEngineModule&) {
    Changed();
}

void TSimpleEngineStorage::ModuleChanged(TScriptingEngineModule&) {
    Changed();
}

void TSimpleEngineStorage::ModuleDeleted(TScriptingEngineModule& module) {
    int index = 0;
    // The mark must go with the module. NewModuleID hands out the lowest free number, so a new
    // module could otherwise take over this identifier and start automatically.
    if (autostart_.Find(module.ID(), index)) autostart_.Delete(index);
    Changed();
}

void TSimpleEngineStorage::SetAutostart(TScriptingEngineModule& module, const Variant& value) {
    // This storage keeps a plain yes or no per module and has no default to follow, so Null is
    // refused before the list is touched.
    if (value.IsNull()) throw Exception(kEngineNoCapability);
    int index = 0;
    if (autostart_.Find(module.ID(), index)) autostart_.Delete(index);
    if (value.AsBoolean()) autostart_.Add(module.ID());
    Changed();
}

void TSimpleEngineStorage::LayoutChanged() {
    Changed();
}

// The order is that of SaveToStream and is also needed for the result: the folder records name
// modules by identifier, and those must already be in the module list to be found.
void TSimpleEngineStorage::LoadFromStream(TStream& stream) {
    TScriptingEngine& engine = *Engine();
    engine.Modules().LoadFromStream(stream);
    engine.Root().LoadFromStream(stream);
    autostart_.SetText(StreamReadStr(stream));
}

void TSimpleEngineStorage::SaveToStream(TStream& stream) const {
    const TScriptingEngine& engine = *Engine();
    engine.Modules().SaveToStream(stream);
    engine.Root().SaveToStream(stream);
    StreamWriteStr(stream, autostart_.Text());
}

// ---- TScriptingEngine

TScriptingEngine::TScriptingEngine(IScriptingModuleSite* site, TAccessControl* accessControl)
    : modules_(*this), root_(new TScriptingEngineFolder(*this, {})), site_(site), accessControl_(accessControl) {}

TScriptingEngine::~TScriptingEngine() {
    TScriptingEngine::ReleaseLinks();
}

ComPtr<TScriptingEngineStorage> TScriptingEngine::CreateStorage() {
    return ComPtr<TScriptingEngineStorage>(new TSimpleEngineStorage(*this));
}

TScriptingEngineStorage* TScriptingEngine::Storage() {
    // Made on first use, not in the constructor, because CreateStorage is virtual and a derived
    // engine's version could not be reached from there. The flag keeps a late call after
    // ReleaseLinks from building a new storage for an engine that is shutting down.
    if (!storage_ && !released_) storage_ = CreateStorage();
    return storage_.Get();
}

TSimpleEngineStorage& TScriptingEngine::SimpleStorage() {
    auto* const storage = dynamic_cast<TSimpleEngineStorage*>(Storage());
    // Also reached after ReleaseLinks, when Storage() is nil.
    if (!storage) throw EInvalidCast("Invalid class typecast");
    return *storage;
}

void TScriptingEngine::AddEventSource(TZeEventSource* source) {
    if (!source) return;
    // Two lists for one source: this one holds the reference, the other hands out plain pointers
    // to new modules. They are filled and cleared together.
    eventSourceRefs_.emplace_back(source);
    eventSources_.push_back(source);
}

bool TScriptingEngine::HasRights(uint32_t mask) const {
    return !accessControl_ || accessControl_->HasRights(mask);
}

bool TScriptingEngine::SupportsDefaultAutostart() {
    TScriptingEngineStorage* const storage = Storage();
    return storage && storage->SupportsDefaultAutostart();
}

bool TScriptingEngine::HasOwnAutostart(TScriptingEngineModule& module) {
    TScriptingEngineStorage* const storage = Storage();
    return !storage || storage->HasOwnAutostart(module);
}

// Asking is enough to have the storage created. After ReleaseLinks the answer is false, so no
// module counts as marked.
bool TScriptingEngine::IsAutostart(TScriptingEngineModule& module) {
    TScriptingEngineStorage* const storage = Storage();
    return storage && storage->IsAutostart(module);
}

bool TScriptingEngine::IsAutostartInherited(TScriptingEngineModule& module) {
    TScriptingEngineStorage* const storage = Storage();
    return storage && storage->IsAutostartInherited(module);
}

void TScriptingEngine::ModuleAdded(TScriptingEngineModule& module) {
    if (TScriptingEngineStorage* const storage = Storage()) storage->ModuleAdded(module);
}

void TScriptingEngine::ModuleChanged(TScriptingEngineModule& module) {
    if (TScriptingEngineStorage* const storage = Storage()) storage->ModuleChanged(module);
}

void TScriptingEngine::ModuleDeleted(TScriptingEngineModule& module) {
    if (TScriptingEngineStorage* const storage = Storage()) storage->ModuleDeleted(module);
}

void TScriptingEngine::SetAutostart(TScriptingEngineModule& module, const Variant& value) {
    if (TScriptingEngineStorage* const storage = Storage()) storage->SetAutostart(module, value);
}

void TScriptingEngine::LayoutChanged() {
    if (TScriptingEngineStorage* const storage = Storage()) storage->LayoutChanged();
}

std::string TScriptingEngine::NewFolderName() const {
    return FirstFreeEngineName(*this, TEngineItemKind::Folder, "Папка", kEngineNoFolderName);
}

std::string TScriptingEngine::NewModuleName() const {
    return FirstFreeEngineName(*this, TEngineItemKind::Module, "Модуль", kEngineNoModuleName);
}

void TScriptingEngine::CheckEditRights() const {
    if (!HasRights(kModuleRightEdit)) throw Exception(kEngineNoRights);
}

void TScriptingEngine::AddItem(TScriptingEngineItem* item, TScriptingEngineFolder* folder) {
    CheckEditRights();
    if (!item) throw EInvalidPointer("Nil item added to a scripting engine");
    if (!folder) folder = root_.Get();
    // The rights, nil and depth checks come before any change, so a refusal leaves both the list
    // and the tree untouched.
    CheckEngineFolderDepth(*folder, *item);
    const ComPtr<TScriptingEngineItem> hold(item);
    auto* const module = dynamic_cast<TScriptingEngineModule*>(item);
    // The module list refuses a duplicate before the tree changes.
    if (module) modules_.AddModule(module);
    // The tree is complete before the storage is told, so a handler that saves at once finds the
    // module in its folder. Under the simple storage a new module gives two change notices and a
    // new folder one.
    folder->Items().Add(item);
    if (module) ModuleAdded(*module);
    LayoutChanged();
}

void TScriptingEngine::DeleteTree(TScriptingEngineItem* item) {
    // The lists may hold the last references, and item is still used after it has left them.
    const ComPtr<TScriptingEngineItem> hold(item);
    if (auto* const folder = dynamic_cast<TScriptingEngineFolder*>(item)) {
        // Runs backwards because each call takes the item out of this very list; the indexes still
        // to come are not shifted. The folder itself goes last, when it is empty. The root has no
        // parent, so it is emptied but stays.
        for (int i = folder->Items().Count() - 1; i >= 0; --i) DeleteTree(folder->Items().Item(i));
        if (TScriptingEngineFolder* const parent = folder->Parent()) parent->Items().Remove(folder);
        return;
    }
    auto* const module = static_cast<TScriptingEngineModule*>(item);
    TScriptingEngineFolder* const parent = module->Parent();
    if (!parent) throw EInvalidOperation("Scripting engine module outside every folder");
    // This is the checked stop: for a running module it needs the run right besides the edit
    // right. It comes before the removals, so a refusal or a failing stop leaves this module in
    // the list and in its folder.
    module->ScriptingModule().Stop();
    modules_.Remove(module);
    parent->Items().Remove(module);
    ModuleDeleted(*module);
}

void TScriptingEngine::DeleteItem(TScriptingEngineItem* item) {
    CheckEditRights();
    if (!item) return;
    const ComPtr<TScriptingEngineItem> hold(item);
    DeleteTree(item);
    // Sent once for the whole deletion, while ModuleDeleted goes out per module. A folder with
    // three modules gives the simple storage four change notices.
    LayoutChanged();
}

void TScriptingEngine::MoveItem(TScriptingEngineItem* item, TScriptingEngineFolder* folder, bool after,
                                TScriptingEngineItem* target) {
    CheckEditRights();
    if (!item) return;
    if (!folder) folder = root_.Get();
    if (EngineFolderInside(folder, item)) throw Exception(kEngineMoveIntoItself);
    CheckEngineFolderDepth(*folder, *item);
    // Between leaving the old folder and entering the new one, a folder may have no other
    // reference; this one keeps it from being freed.
    const ComPtr<TScriptingEngineItem> hold(item);
    if (TScriptingEngineFolder* const parent = item->Parent()) parent->Items().Remove(item);
    // Looked up after the removal, because a move within one folder shifts the items behind. With
    // A, B, C, moving A after C finds C at 1 and inserts at 2, giving B, C, A; the index taken
    // earlier would lie past the end. A target that is not in the folder gives -1 and so position
    // 0.
    int index = folder->Items().IndexOf(target);
    if (after || index < 0) ++index;
    folder->Items().Insert(index, item);
    LayoutChanged();
}

void TScriptingEngine::RunAutostartModules() {
    // The whole list is gathered before the first start, so a starting script that changes the
    // tree does not disturb the loop. The start is the unchecked one: autostart does not ask for
    // the user's run right.
    std::vector<ComPtr<TScriptingEngineModule>> modules;
    CollectAutostartModules(*this, *root_, modules);
    for (const ComPtr<TScriptingEngineModule>& module : modules) {
        try {
            module->ScriptingModule().UncheckedStart();
        } catch (const std::exception& e) {
            ShowMessageBox(e.what(), kEngineAutostartCaption, MB_OK | MB_ICONERROR);
        }
    }
}

void TScriptingEngine::StopScriptingEngineModules() {
    for (int i = 0; i < modules_.Count(); ++i) {
        // The reference keeps the module alive while its stop runs, even if that takes it out of
        // the list. The count is read again on each pass for the same reason. The run right is not
        // checked, so a user without it cannot block a reload of the store.
        const ComPtr<TScriptingEngineModule> module(modules_.GetModule(i));
        module->ScriptingModule().UncheckedStop();
    }
}

// Also run by the destructor, so a second pass over the emptied lists must do no harm. The tree is
// emptied while the module list still holds its modules, so each gets its own ReleaseLinks before
// it may be freed. The storage goes after them and loses its engine pointer first, in case someone
// else still holds it. The root folder object stays, so Root() remains usable.
void TScriptingEngine::ReleaseLinks() {
    site_.Reset();
    eventSources_.clear();
    eventSourceRefs_.clear();
    nameSpace_.Clear();
    if (root_) root_->Clear();
    // A module kept elsewhere no longer reports to this engine.
    for (int i = 0; i < modules_.Count(); ++i) modules_.GetModule(i)->ReleaseLinks();
    modules_.Clear();
    if (storage_) storage_->ReleaseLinks();
    storage_.Reset();
    released_ = true;
    TRefObject::ReleaseLinks();
}

} // namespace korvo

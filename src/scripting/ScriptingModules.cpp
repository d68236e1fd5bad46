// Script modules: item classes, folders, the name space, the module's own
// events and the module.
#include "scripting/ScriptingModules.h"

#include <algorithm>
#include <limits>

#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/ModuleLayouts.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeScriptScopes.h"

namespace korvo {

namespace {

// Keeps a tree of script items per module, runs its programs and stores the tree in streams.
// Folders pass opening, naming, closing, renaming and walks down to their items, so the module
// drives everything through its root folder. Start opens the programs, gives them their names,
// runs global code and then fires the start event; a program that reports itself opened enters the
// running list and is connected to the event sources. Stop fires the stop event first and closes
// afterwards. Items are told apart by the address of their class record, while streams use its
// kind tag.
constexpr char kModulePrefix[] = "Модуль: ";
constexpr char kModuleSeparator[] = "\n\r";
constexpr char kProgramNotFound[] = "Ошибка выполнения функции: Не найдена программа \"%s\"";
constexpr char kNoFreeName[] = "Невозможно сгенерировать имя нового элемента.";

// Folders nest in streams; deeper nesting (MaxModuleFolderDepth levels,
// the root's at 0) is taken for a damaged stream rather than followed down
// the machine stack, and the tree is never made so deep.
thread_local int folderReadDepth = 0;

// The smallest stored item: its tag and its record size.
constexpr int64_t kItemHeaderBytes = 5;

// The list is created on the first call, so registering from another unit's start-up does not
// depend on the order of static initialisation. It keeps bare pointers: a registered class record
// has to outlive it.
std::vector<const TScriptingModuleItemClass*>& ItemClassRegistry() {
    static std::vector<const TScriptingModuleItemClass*> classes;
    return classes;
}

// The message of a failed start or stop, with the module's name in front.
std::string ModuleFailureText(const std::string& moduleName, const std::string& message) {
    return kModulePrefix + moduleName + kModuleSeparator + message;
}

// Raises the current exception again with text as its message, keeping its class.
[[noreturn]] void RethrowWithMessage(const std::string& text) {
    // Must run inside a catch block, since a bare throw without a current exception ends the
    // process. Catching by reference changes the very object in flight, so the second throw passes
    // on its full dynamic type. A std::exception that is no Exception has no settable message and
    // is replaced by an Exception.
    try {
        throw;
    } catch (Exception& e) {
        e.SetMessage(text);
        throw;
    } catch (const std::exception&) {
        throw Exception(text);
    }
}

std::string CurrentExceptionText() {
    // Needs a current exception as well; throwing it again is how its text is reached from a catch
    // (...) block that has no name for it.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The walk begins at folder itself, so a folder counts as inside itself, and goes up the Folder
// links until the root, whose link is null.
bool IsInside(const TScriptingModuleFolder* folder, const TScriptingModuleItem* item) {
    for (const TScriptingModuleItem* at = folder; at; at = at->Folder())
        if (at == item) return true;
    return false;
}

// Folder levels item brings: none for another item, its own and the deepest
// below it for a folder.
int FolderHeight(const TScriptingModuleItem& item) {
    // An empty folder gives 1, a folder holding an empty folder gives 2, a program gives 0.
    const auto* const folder = dynamic_cast<const TScriptingModuleFolder*>(&item);
    if (!folder) return 0;
    int below = 0;
    for (int i = 0; i < folder->Items().Count(); ++i) below = std::max(below, FolderHeight(*folder->Items().Item(i)));
    return below + 1;
}

// Item in folder keeps its deepest folder at a level the stream's reader takes.
bool FitsFolderDepth(const TScriptingModuleFolder& folder, const TScriptingModuleItem& item) {
    // Counts the steps up to the root. A folder right under the root is at level 1; putting a
    // folder of height 2 into it makes the deepest level 1 + 2 = 3, which must stay below
    // MaxModuleFolderDepth, the same bound the reader applies to folderReadDepth.
    int level = 0;
    for (const TScriptingModuleFolder* at = folder.Folder(); at; at = at->Folder()) ++level;
    return level + FolderHeight(item) < MaxModuleFolderDepth;
}

// ---- The library's share

const TZeEventInfo kModuleEvents[] = {
    {"Module_StartComplete", "", "Запуск", "Вызывается сразу после запуска программного модуля"},
    {"Module_WillStop", "", "Остановка", "Вызывается перед остановкой программного модуля"},
};

const TAutoIntfRefObjectInfo& ModuleSinkInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeModuleSink);
}

// The built-in subscriber: each event calls the procedures of its name.
class TModuleSinkDisp final : public TZeSinkDisp, public IZeModuleSink {
public:
    // The base is built before the members, so AddEventLinks can already be called here. The
    // indexes tie each member to its row in kModuleEvents: reordering that table would call the
    // stop procedures at start.
    TModuleSinkDisp()
        : TZeSinkDisp(ModuleSinkInfo().TypeInfo, IID_IZeModuleSink),
          startComplete_(AddEventLinks(kModuleEvents[0].HandlerName)),
          willStop_(AddEventLinks(kModuleEvents[1].HandlerName)) {}

    KORVO_FORWARD_IDISPATCH(TZeSinkDisp)

    HRESULT StartComplete() override { return startComplete_.Invoke(); }
    HRESULT WillStop() override { return willStop_.Invoke(); }

protected:
    ~TModuleSinkDisp() override = default;
    // The sink's own interface is tried first; other identifiers go on to the base class.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IZeModuleSink>(this, iid, object) || TZeSinkDisp::GetInterface(iid, object);
    }

private:
    // References to what AddEventLinks returned, not copies: those link objects must stay in place
    // as long as the sink lives.
    TZeEventLinks& startComplete_;
    TZeEventLinks& willStop_;
};

TApplicationTypes ScriptingModuleTypes() {
    // The numbers 1 and 2 are those the interface declares for its events and must stay in step
    // with it. OleCheck turns a failed HRESULT into an exception for the dispatch caller.
    TInterfaceTable<TModuleSinkDisp, IZeModuleSink> sink("IZeModuleSink", IID_IZeModuleSink);
    sink.Method("StartComplete", 1, {}, varEmpty,
                [](TModuleSinkDisp& self, TDispatchCall&) { OleCheck(self.StartComplete()); })
        .Method("WillStop", 2, {}, varEmpty,
                [](TModuleSinkDisp& self, TDispatchCall&) { OleCheck(self.WillStop()); });
    return {{sink.Desc(), ScriptScopeTable()}, {}};
}

// The address of this record is the identity of the class, for the registry and for FindItem, so
// there must be one instance and no copies. The texts stand in the order of the smt constants.
const TScriptingModuleItemClass kFolderClass{
    smkFolder,
    {"Папка", "Создать папку", "Удалить папку. Вы уверены?"},
    [](TScriptingModule& module) -> TScriptingModuleItem* { return new TScriptingModuleFolder(module); }};

// An item made through this record gets the tag smkUnknown. The folder reader builds unknown items
// directly instead, because only then can they keep the tag found in the stream.
const TScriptingModuleItemClass kUnknownItemClass{
    smkUnknown,
    {"НеизвестныйЭлемент", "Создать неизвестный элемент", "Удалить неизвестный элемент"},
    [](TScriptingModule& module) -> TScriptingModuleItem* {
        return new TScriptingModuleUnknownItem(module, smkUnknown);
    }};

} // namespace

// ---- Registry

void RegisterScriptingModuleItemClass(const TScriptingModuleItemClass& itemClass) {
    auto& classes = ItemClassRegistry();
    // Duplicates are recognised by address, not by Kind. A second record with a Kind already
    // present is added too, but lookups by tag stop at the earlier one.
    if (std::find(classes.begin(), classes.end(), &itemClass) == classes.end()) classes.push_back(&itemClass);
}

const TScriptingModuleItemClass* FindScriptingModuleItemClass(uint8_t kind) {
    for (const TScriptingModuleItemClass* itemClass : ItemClassRegistry())
        if (itemClass->Kind == kind) return itemClass;
    return nullptr;
}

std::string LowestFreeNumberedName(const std::string& base, const std::function<bool(const std::string&)>& taken,
                                   const char* failure) {
    // The 64-bit counter lets the loop include the largest 32-bit number and still end; a 32-bit
    // one would overflow on the last increment. Gaps are filled: with 1 and 3 taken, the result
    // ends in 2.
    for (int64_t n = 1; n <= std::numeric_limits<int32_t>::max(); ++n) {
        std::string name = base + std::to_string(n);
        if (!taken(name)) return name;
    }
    throw Exception(failure);
}

// ---- TScriptingModuleItem

void TScriptingModuleItem::SetName(const std::string& newName) {
    // The comparison is exact, so a change of case alone still runs the whole sequence below.
    if (newName == name_) return;
    TScriptingModule& module = Module();
    // Comes before the change: CheckNewName returns nothing, so an item refuses by raising, and
    // the old name then stays in force.
    module.Root().CheckNewName(*this, newName);
    // The items are told after the change, so Name already gives the new name and the old one has
    // to be passed along.
    std::string oldName = std::exchange(name_, newName);
    module.Root().ItemRenamed(*this, oldName);
    module.ItemChanged(*this);
}

void TScriptingModuleItem::InitNew() {
    // Stored without CheckNewName or notifications. The number is free only among items of the
    // same class, so items of different classes may end up with equal names.
    name_ = Module().GenerateName(ItemClass(), KindText(smtKindName));
}

void TScriptingModuleItem::LoadFromStream(TStream& stream) {
    name_ = StreamReadStr(stream);
}

void TScriptingModuleItem::SaveToStream(TStream& stream) const {
    StreamWriteStr(stream, name_);
}

void TScriptingModuleItem::ForEach(const TScriptingModuleItemRoutine& routine, bool& stop) {
    routine(*this, stop);
}

// By default an item accepts any new name of another; a class with a conflict to prevent overrides
// this and raises.
void TScriptingModuleItem::CheckNewName(TScriptingModuleItem&, const std::string&) {}

void TScriptingModuleItem::ItemRenamed(TScriptingModuleItem&, const std::string&) {}

// ---- TScriptingModuleItemList

void TScriptingModuleItemList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    // Relies on the list holding nothing but module items, since the cast is unchecked.
    static_cast<TScriptingModuleItem*>(item)->folder_ = &ownerFolder_;
}

void TScriptingModuleItemList::Notify(void* ptr, TListNotification action) {
    // An item that leaves (deleted or extracted) forgets the folder first.
    if (action != TListNotification::lnAdded) {
        // The pointer was stored as a TObject, so it has to go back through TObject; casting
        // straight from void* would skip any base offset adjustment.
        auto* const item = static_cast<TScriptingModuleItem*>(static_cast<TObject*>(ptr));
        // An item that meanwhile belongs to another folder keeps that link.
        if (item->folder_ == &ownerFolder_) item->folder_ = nullptr;
    }
    TRefObjectList::Notify(ptr, action);
}

// ---- TScriptingModuleFolder

const TScriptingModuleItemClass& TScriptingModuleFolder::ClassInfo() {
    return kFolderClass;
}

void TScriptingModuleFolder::Open() {
    // An exception from one item ends the pass with the earlier items open; Start answers it by
    // closing the whole tree.
    for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->Open();
}

void TScriptingModuleFolder::AddNamedItems() {
    for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->AddNamedItems();
}

void TScriptingModuleFolder::Close() {
    for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->Close();
}

void TScriptingModuleFolder::CheckNewName(TScriptingModuleItem& item, const std::string& newName) {
    // An item being renamed is asked too when it lies in this folder, so an override has to tell
    // itself apart from the others.
    for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->CheckNewName(item, newName);
}

void TScriptingModuleFolder::ItemRenamed(TScriptingModuleItem& item, const std::string& oldName) {
    for (int i = 0; i < items_.Count(); ++i) items_.Item(i)->ItemRenamed(item, oldName);
}

void TScriptingModuleFolder::ForEach(const TScriptingModuleItemRoutine& routine, bool& stop) {
    // The folder comes before its contents. Count is read again on each round, and stop set at any
    // depth ends the loops of the folders above as well.
    routine(*this, stop);
    for (int i = 0; i < items_.Count() && !stop; ++i) items_.Item(i)->ForEach(routine, stop);
}

void TScriptingModuleFolder::LoadFromStream(TStream& stream) {
    // Tested before the increment, so a refused folder leaves the counter untouched. The outermost
    // folder enters with 0, and the deepest accepted one with MaxModuleFolderDepth - 1.
    if (folderReadDepth >= MaxModuleFolderDepth) throw EReadError("Script folders nested too deep in stream");
    ++folderReadDepth;
    // Takes the level back on every way out, exceptions included; otherwise one damaged stream
    // would shorten the depth left for later reads on this thread.
    const struct DepthGuard {
        ~DepthGuard() { --folderReadDepth; }
    } depthGuard;

    std::string name = StreamReadStr(stream);
    const int32_t count = StreamReadInteger(stream);
    // With 12 bytes left a count of 3 is refused, because three items need at least 3 * 5 = 15
    // bytes.
    CheckStreamCount(stream, count, kItemHeaderBytes, "script item count");
    std::vector<ComPtr<TScriptingModuleItem>> loaded;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t tag = StreamReadByte(stream);
        const int32_t size = StreamReadInteger(stream);
        CheckStreamCount(stream, size, 1, "script item size");
        // Each item reads from its own copy of the record. It cannot run into its neighbour, and
        // the outer stream moves on by exactly size bytes however much of the record the item
        // uses.
        TMemoryStream record;
        record.SetSize(size);
        stream.ReadBuffer(record.Memory(), size);
        const TScriptingModuleItemClass* const itemClass = FindScriptingModuleItemClass(tag);
        ComPtr<TScriptingModuleItem> item(itemClass ? itemClass->Create(Module())
                                                    : new TScriptingModuleUnknownItem(Module(), tag));
        try {
            item->LoadFromStream(record);
        } catch (...) {
            item->Discard();
            throw;
        }
        loaded.push_back(std::move(item));
    }
    // From here on the record is known to be complete. The name is assigned directly, so loading
    // triggers neither name checks nor change notifications, and Add links each new item to this
    // folder.
    items_.Clear();
    AssignName(std::move(name));
    for (const ComPtr<TScriptingModuleItem>& item : loaded) items_.Add(item.Get());
}

void TScriptingModuleFolder::SaveToStream(TStream& stream) const {
    TScriptingModuleItem::SaveToStream(stream);
    StreamWriteInteger(stream, items_.Count());
    for (int i = 0; i < items_.Count(); ++i) {
        const TScriptingModuleItem* const item = items_.Item(i);
        // The size stands before the record but is known only after the item has been written, so
        // the record is built in memory first. A record of 10 bytes takes 15 in the stream.
        TMemoryStream record;
        item->SaveToStream(record);
        if (record.Size() > std::numeric_limits<int32_t>::max())
            throw EWriteError("Script item too large to store in a stream");
        // ItemKind and not ItemClass().Kind: for an unknown item only the former gives the tag it
        // was read with.
        StreamWriteByte(stream, item->ItemKind());
        StreamWriteInteger(stream, static_cast<int32_t>(record.Size()));
        stream.WriteBuffer(record.View());
    }
}

void TScriptingModuleFolder::ReleaseLinks() {
    // Dropping the children first also cuts their links back to this folder, through the list's
    // Notify.
    items_.Clear();
    TScriptingModuleItem::ReleaseLinks();
}

// ---- TScriptingModuleUnknownItem

const TScriptingModuleItemClass& TScriptingModuleUnknownItem::ClassInfo() {
    return kUnknownItemClass;
}

void TScriptingModuleUnknownItem::LoadFromStream(TStream& stream) {
    TScriptingModuleItem::LoadFromStream(stream);
    std::string data;
    // Takes everything up to the end of the stream, which is right only because the folder hands
    // over a stream with this one record. Reading into a local first leaves data_ unchanged if the
    // read fails.
    StreamAppendBytes(stream, data, StreamBytesLeft(stream));
    data_ = std::move(data);
}

void TScriptingModuleUnknownItem::SaveToStream(TStream& stream) const {
    TScriptingModuleItem::SaveToStream(stream);
    // No length is written; the record size stored by the enclosing folder marks the end.
    stream.WriteBuffer(data_);
}

// ---- TScriptingNameSpace

TScriptingNameSpace::TScriptingNameSpace() {
    // Names are upper-cased before they get here, so a case-sensitive list still treats "App" and
    // "APP" as one name. A repeated name is an error, whereas a repeated library is simply dropped
    // below.
    byName_.SetSorted(true);
    byName_.SetCaseSensitive(true);
    byName_.SetDuplicates(TDuplicates::dupError);
    typeLibs_.SetSorted(true);
    typeLibs_.SetDuplicates(TDuplicates::dupIgnore);
}

void TScriptingNameSpace::AddTypeLib(const TGUID& libId) {
    typeLibs_.Add(GUIDToString(libId));
}

void TScriptingNameSpace::AddItem(const std::string& name, ComPtr<IUnknown> object, uint8_t flags) {
    ComPtr<TNamedItem> item(new TNamedItem(name, std::move(object), flags));
    // The index comes first: a duplicate raises here, before items_ has changed, and the two stay
    // in step. The index gets a plain pointer; the reference that keeps the item alive is the one
    // in items_.
    byName_.AddObject(AnsiUpperCase(name), item.Get());
    items_.push_back(std::move(item));
}

void TScriptingNameSpace::AddFrom(const TScriptingNameSpace& other) {
    for (const ComPtr<TNamedItem>& item : other.items_) {
        // Both name spaces then share the item object. A clash raises at that item, with those
        // before it already added.
        byName_.AddObject(AnsiUpperCase(item->ItemName()), item.Get());
        items_.push_back(item);
    }
    for (int i = 0; i < other.typeLibs_.Count(); ++i) typeLibs_.Add(other.typeLibs_.Strings(i));
}

bool TScriptingNameSpace::Find(const std::string& name, ComPtr<IUnknown>& object) const {
    int index = 0;
    // On a miss, object keeps its former value.
    if (!byName_.Find(AnsiUpperCase(name), index)) return false;
    object = static_cast<TNamedItem*>(byName_.Objects(index))->ItemObject();
    return true;
}

void TScriptingNameSpace::Clear() {
    // The index goes before items_, whose references keep its pointers valid.
    byName_.Clear();
    typeLibs_.Clear();
    items_.clear();
}

// ---- TModuleEventSource

TModuleEventSource::TModuleEventSource(IUnknown* controller, TContextCards* cards)
    : TZeEventSource(controller, cards) {
    Points().CreateConnectionPoint(IID_IZeModuleSink);
    AddSink(new TModuleSinkDisp());
    const ComPtr<TZeEventInfoList> group(new TZeEventInfoList("Модуль", kModuleEvents));
    TZeEventInfoList* const children[] = {group.Get()};
    Catalogue().AddChildren(children);
    // Comes last, when both the connection point and the sink exist.
    ConnectSinks();
}

void TModuleEventSource::Fire(HRESULT (IZeModuleSink::*event)()) {
    // Taking the event as a member pointer gives both events one delivery path. A failed HRESULT
    // becomes an exception, which is what ends the round.
    Raise<IZeModuleSink>([event](IZeModuleSink& sink) { OleCheck((sink.*event)()); });
}

void TModuleEventSource::FireStartComplete() {
    Fire(&IZeModuleSink::StartComplete);
}

void TModuleEventSource::FireWillStop() {
    Fire(&IZeModuleSink::WillStop);
}

// ---- Notifications

void TScriptingModuleNotifyClient::Notify(int32_t code, TScriptingModule& module, TScriptingModuleItem* item) {
    if (onNotify_) onNotify_(code, module, item);
}

void TScriptingModuleNotifyList::Notify(int32_t code, TScriptingModule& module, TScriptingModuleItem* item) {
    // The typed walk holds because AddClient in this class takes nothing but
    // TScriptingModuleNotifyClient.
    NotifyEach<TScriptingModuleNotifyClient>(
        [&](TScriptingModuleNotifyClient& client) { client.Notify(code, module, item); });
}

// ---- TScriptingModule

TScriptingModule::TScriptingModule(IScriptingModuleSite* site, std::string moduleName,
                                   const TScriptingNameSpace* engineNameSpace,
                                   std::span<TZeEventSource* const> engineEventSources)
    : moduleName_(std::move(moduleName)), root_(new TScriptingModuleFolder(*this)), site_(site),
      scope_(new TZeScriptScope(this)) {
    // Built in the body, as it needs the finished scope_ and, through ContextCards, site_.
    moduleEvents_ = ComPtr<TModuleEventSource>(
        new TModuleEventSource(static_cast<IZeScriptScope*>(scope_.Get()), ContextCards()));
    // This order is kept when ProgramOpened connects a program, so the module's own events come
    // first.
    eventSources_.emplace_back(moduleEvents_.Get());
    for (TZeEventSource* const source : engineEventSources)
        if (source) eventSources_.emplace_back(source);
    nameSpace_.AddItem("Module", ComPtr<IUnknown>(static_cast<IZeScriptScope*>(scope_.Get())), snfVisible);
    nameSpace_.AddTypeLib(LIBID_ZeScripting);
    // The "Module" item is already present, so an engine item of that name in any case makes the
    // constructor raise.
    if (engineNameSpace) nameSpace_.AddFrom(*engineNameSpace);
    runningPrograms_.SetSorted(true);
    runningPrograms_.SetCaseSensitive(false);
    // Two programs whose names differ only in case cannot run together: the second raises in
    // ProgramOpened.
    runningPrograms_.SetDuplicates(TDuplicates::dupError);
}

TScriptingModule::~TScriptingModule() {
    try {
        // StopRun and not Stop: taking and dropping a counted reference on an object already being
        // destroyed could start its destruction again.
        StopRun();
    } catch (const std::exception&) {
        // WillStop failed: the programs close all the same.
    }
    ReleaseLinks();
}

void TScriptingModule::ReleaseLinks() {
    // Programs close first, while the scope, the event sources and the name space are still there
    // for them.
    CloseAll();
    started_ = false;
    if (scope_) scope_->ClearModule();
    if (root_) root_->ReleaseLinks();
    eventSources_.clear();
    nameSpace_.Clear();
    TRefObject::ReleaseLinks();
}

TContextCards* TScriptingModule::ContextCards() const {
    return site_ ? site_->GetContextCards() : nullptr;
}

void TScriptingModule::Notify(int32_t code, TScriptingModuleItem* item) {
    moduleNotify_.Notify(code, *this, item);
}

void TScriptingModule::CloseAll() noexcept {
    if (root_) {
        try {
            root_->Close();
        } catch (const std::exception&) {
            // A program that cannot close cleanly is closed by dropping its run.
        }
    }
    // Runs whether or not Close raised, so no pointer to a program remains in the list.
    runningPrograms_.Clear();
}

void TScriptingModule::Start() {
    lastStartError_.clear();
    if (started_) return;
    // Listeners and scripts run below may drop the last outside reference to the module; this one
    // keeps it alive until the method returns.
    const ComPtr<TScriptingModule> hold(this);
    Notify(smnBeforeStart);
    try {
        // Each pass covers the whole tree before the next begins, so no program receives names
        // while another is still unopened.
        root_->Open();
        root_->AddNamedItems();
        // Global code runs once every program has every name.
        bool stop = false;
        root_->ForEach(
            [](TScriptingModuleItem& item, bool&) {
                if (auto* const program = dynamic_cast<TScript*>(&item)) program->RunGlobalCode();
            },
            stop);
    } catch (...) {
        // The programs opened before the failure close again.
        CloseAll();
        throw;
    }
    // Set before the event, so its handlers see a started module and a nested Start returns at
    // once instead of opening everything again.
    started_ = true;
    try {
        moduleEvents_->FireStartComplete();
    } catch (...) {
        // The text is kept without the module's name, which only the raised message carries. It is
        // taken before CloseAll, and the exception is still current afterwards for
        // RethrowWithMessage.
        lastStartError_ = CurrentExceptionText();
        started_ = false;
        CloseAll();
        RethrowWithMessage(ModuleFailureText(moduleName_, lastStartError_));
    }
    Notify(smnStarted);
}

void TScriptingModule::Stop() {
    const ComPtr<TScriptingModule> hold(this);
    StopRun();
}

void TScriptingModule::StopRun() {
    lastStartError_.clear();
    if (!started_) return;
    Notify(smnBeforeStop);
    try {
        // Raising here skips everything below: started_ stays true, the programs keep running and
        // Stop can be tried again.
        moduleEvents_->FireWillStop();
    } catch (...) {
        RethrowWithMessage(ModuleFailureText(moduleName_, CurrentExceptionText()));
    }
    // Cleared before the closing, so a Stop called while programs close finds nothing to do.
    started_ = false;
    root_->Close();
    runningPrograms_.Clear();
    Notify(smnStopped);
}

void TScriptingModule::SetStarted(bool started) {
    if (started)
        Start();
    else
        Stop();
}

void TScriptingModule::ExecuteFunction(const std::string& programName, const std::string& procedureName) {
    // The unchecked cast rests on FindItem, which returns only items whose class record is exactly
    // TScript's.
    auto* const program = static_cast<TScript*>(FindItem(*root_, TScript::ClassInfo(), programName));
    if (!program) throw Exception(Format(kProgramNotFound, {programName}));
    // The procedure may delete its own program from the tree; the reference keeps the object until
    // the call is over.
    const ComPtr<TScript> hold(program);
    program->CallProcedure(procedureName);
}

ComPtr<IDispatch> TScriptingModule::GetProgramDisp(const std::string& name) const {
    int index = 0;
    if (!runningPrograms_.Find(name, index)) return {};
    const ComPtr<TScript> program(static_cast<TScript*>(runningPrograms_.Objects(index)));
    return program->GetDisp();
}

TScriptingModuleItem* TScriptingModule::FindItem(const TScriptingModuleFolder& folder,
                                                 const TScriptingModuleItemClass& itemClass,
                                                 const std::string& name) {
    const TScriptingModuleItemList& items = folder.Items();
    for (int i = 0; i < items.Count(); ++i) {
        TScriptingModuleItem* const item = items.Item(i);
        // A folder is tested itself, then searched before its next sibling. With a root of [F [A],
        // A] the A inside F is found.
        if (&item->ItemClass() == &itemClass && AnsiSameText(item->Name(), name)) return item;
        if (const auto* const sub = dynamic_cast<const TScriptingModuleFolder*>(item))
            if (TScriptingModuleItem* const found = FindItem(*sub, itemClass, name)) return found;
    }
    return nullptr;
}

std::string TScriptingModule::GenerateName(const TScriptingModuleItemClass& itemClass,
                                           const std::string& base) const {
    // The whole tree is searched for each candidate, without regard to case, so an item "папка1"
    // also blocks "Папка1".
    return LowestFreeNumberedName(
        base, [&](const std::string& name) { return FindItem(*root_, itemClass, name) != nullptr; }, kNoFreeName);
}

void TScriptingModule::Place(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode,
                             uint8_t action) {
    if (!item) return;
    TScriptingModuleFolder* destination = nullptr;
    TScriptingModuleItem* before = nullptr;
    // The place is reduced to a folder and the item to go before, null meaning the end. Before or
    // after without a target, into something that is no folder, and beside the root all leave
    // destination null and change nothing.
    if (!target) {
        if (mode == simInto) destination = root_.Get();
    } else if (mode == simInto) {
        destination = dynamic_cast<TScriptingModuleFolder*>(target);
    } else if (mode == simBefore || mode == simAfter) {
        destination = target->Folder();
        if (destination) {
            // In [A, B, C], after B means before index 2, that is C; after C gives index 3, which
            // equals Count, so the item is appended.
            const int at = destination->Items().IndexOf(target) + (mode == simAfter ? 1 : 0);
            if (at < destination->Items().Count()) before = destination->Items().Item(at);
        }
    }
    // A folder never goes into itself or below itself, nor deeper than the
    // stream's reader takes.
    if (!destination || IsInside(destination, item) || !FitsFolderDepth(*destination, *item)) return;
    const ComPtr<TScriptingModuleItem> hold(item);
    if (before == item) {
        // The item stays where it is: it goes before the item after it.
        const int at = destination->Items().IndexOf(item) + 1;
        // Moving B after A in [A, B, C] first gives B itself as the item to go before. C takes its
        // part, and B returns to index 1.
        before = at < destination->Items().Count() ? destination->Items().Item(at) : nullptr;
    }
    if (TScriptingModuleFolder* const from = item->Folder()) {
        // Extract hands the list's reference over; hold keeps the item alive.
        from->Items().Extract(item);
        ReleaseObject(item);
    }
    TScriptingModuleItemList& list = destination->Items();
    // Looked up only after the item has left, because positions may have shifted. Moving A before
    // C in [A, B, C]: C is now at 1, and inserting there gives [B, A, C].
    const int index = before ? list.IndexOf(before) : -1;
    if (index < 0)
        list.Add(item);
    else
        list.Insert(index, item);
    // Listeners are called once the tree is in its final shape, so they may read it.
    contentNotify_.Notify(action, item, target, static_cast<uint8_t>(mode));
    Notify(smnTreeChanged);
}

void TScriptingModule::AddItem(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode) {
    Place(item, target, mode, scaItemAdded);
}

void TScriptingModule::MoveItem(TScriptingModuleItem* item, TScriptingModuleItem* target, int32_t mode) {
    Place(item, target, mode, scaItemMoved);
}

void TScriptingModule::DeleteItem(TScriptingModuleItem* item) {
    if (!item) return;
    // Removing the item drops the list's reference; this one keeps it valid for the listeners
    // called below.
    const ComPtr<TScriptingModuleItem> hold(item);
    if (TScriptingModuleFolder* const from = item->Folder()) from->Items().Remove(item);
    contentNotify_.Notify(scaItemDeleted, item, nullptr, 0);
    Notify(smnTreeChanged);
}

void TScriptingModule::LoadFromStream(TStream& stream) {
    // Replacing the tree drops its items, so the programs have to be closed by then. If WillStop
    // fails, the exception leaves here and the tree is not touched.
    Stop();
    root_->LoadFromStream(stream);
}

void TScriptingModule::SaveToStream(TStream& stream) const {
    root_->SaveToStream(stream);
}

void TScriptingModule::ProgramOpening(TScript& program) {
    Notify(smnProgramOpening, &program);
}

void TScriptingModule::ProgramOpened(TScript& program) {
    const ComPtr<IDispatch> dispatch = program.GetDisp();
    const int32_t card = program.RunCardNumber();
    // The entry is made before any source is connected, so a duplicate name raises with no events
    // bound to the program. Listeners hear of it last, when it is listed and connected.
    runningPrograms_.AddObject(program.Name(), &program);
    for (const ComPtr<TZeEventSource>& source : eventSources_) source->ConnectScript(card, dispatch.Get());
    Notify(smnProgramOpened, &program);
}

void TScriptingModule::ProgramClosing(TScript& program) {
    // Matches the pointer, so the entry is found even if its key no longer equals the program's
    // name. Going backwards keeps the indexes still to visit valid after a Delete.
    for (int i = runningPrograms_.Count() - 1; i >= 0; --i)
        if (runningPrograms_.Objects(i) == &program) runningPrograms_.Delete(i);
    Notify(smnProgramClosing, &program);
}

void TScriptingModule::ProgramClosed(TScript& program) {
    Notify(smnProgramClosed, &program);
}

void TScriptingModule::ItemChanged(TScriptingModuleItem& item) {
    Notify(smnItemChanged, &item);
    Notify(smnTreeChanged);
}

void TScriptingModule::ReportProgramError(TScript& program, int32_t line, const std::string& text,
                                          int32_t column) {
    if (onProgramError_) onProgramError_(program, line, text, column);
}

// ---- Start-up

void RegisterScriptingModules() {
    // Has to happen before a module with folders is read: without this entry the reader would find
    // no class for the folder tag and keep folders as unknown items, their contents out of reach.
    RegisterScriptingModuleItemClass(kFolderClass);
    AddScriptingTypes(ScriptingModuleTypes);
}

} // namespace korvo

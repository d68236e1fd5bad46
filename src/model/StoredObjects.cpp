// Stored objects, their providers, the provider list and the filtered lists.
#include "model/StoredObjects.h"

#include <utility>

#include "base/AClasses.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The bytes of a record's identifier in a FetchData block.
constexpr int32_t kStoredObjectIDFieldSize = 13;

// The list's untyped pointers are read as TObject first and only then cast down, so that the
// compiler can adjust the address if the base part does not lie at the start.
TStoredObject* AsStoredObject(void* item) {
    return static_cast<TStoredObject*>(static_cast<TObject*>(item));
}

// The windows-1251 code of a caption character, Latin a-z folded to A-Z.
uint8_t StoredCaptionSortCode(std::string_view text, size_t& pos) {
    // Decodes one character and moves pos past it, one byte for ASCII and as many as NextCodePoint
    // takes otherwise. For example 'b', 98, gives 66, the code of 'B'. Letters outside a-z are not
    // folded here.
    const auto first = static_cast<uint8_t>(text[pos]);
    const uint8_t code = first < 0x80 ? (++pos, first) : CodePointToCp1251(NextCodePoint(text, pos));
    return code >= 'a' && code <= 'z' ? static_cast<uint8_t>(code - ('a' - 'A')) : code;
}

// Pins counted objects for the duration of an operation.
using TStoredObjectPin = ComPtr<TStoredObject>;

// The copy holds a reference to each object, so a callback may remove objects from the list, or
// add some, without upsetting the walk or freeing an object still to be visited.
std::vector<TStoredObjectPin> SnapshotOfStoredObjects(const TRefObjectList& list) {
    std::vector<TStoredObjectPin> snapshot;
    snapshot.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        snapshot.emplace_back(static_cast<TStoredObject*>(list.Get(i)));
    return snapshot;
}

} // namespace

// ---- kinds, identifiers, captions

std::string_view StoredObjectStorageName(TStoredObjectKind kind) {
    // A kind outside the table gives an empty name, not an error. StorageInfos must stay in the
    // order of the kinds, which index it directly.
    return kind >= 0 && kind < StoredObjectKindCount ? StorageInfos[static_cast<size_t>(kind)].Name
                                                     : std::string_view{};
}

std::string_view StoredObjectKindCaption(TStoredObjectKind kind) {
    return kind >= 0 && kind < StoredObjectKindCount ? StorageInfos[static_cast<size_t>(kind)].Caption
                                                     : std::string_view{};
}

// Limits the identifier to StoredObjectIDLength characters, not bytes, so the cut falls between
// characters and a two-byte letter counts once. The result is a view into id and lives no longer
// than it.
std::string_view StoredObjectIDPrefix(std::string_view id) {
    // No more bytes than characters allowed: nothing to cut.
    if (id.size() <= StoredObjectIDLength) return id;
    size_t pos = 0;
    for (size_t count = 0; pos < id.size() && count < StoredObjectIDLength; ++count)
        NextCodePoint(id, pos);
    return id.substr(0, pos);
}

std::string CutStoredObjectID(std::string_view id) {
    return std::string(StoredObjectIDPrefix(id));
}

// Orders captions by windows-1251 code without regard to Latin case. When one text is the
// beginning of the other the shorter comes first: "ab" against "ABC" gives -1, while "abc" and
// "ABC" give 0.
int CompareStoredObjectCaptions(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const uint8_t ca = StoredCaptionSortCode(a, i);
        const uint8_t cb = StoredCaptionSortCode(b, j);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// ---- TStoredObject

TStoredObject::TStoredObject(TStoredObjectProvider* provider, std::string_view id)
    : provider_(provider), id_(CutStoredObjectID(id)) {}

TStoredObject::~TStoredObject() = default;

void TStoredObject::GetDebugInfo(uint8_t kind, TStringList& lines) {
    TRefObject::GetDebugInfo(kind, lines);
    // Kind 0 asks for the column's heading and other kinds for its value. The base class adds its
    // lines first in both cases, which keeps headings and values in step.
    lines.Add(kind == 0 ? std::string("ID") : id_);
}

void TStoredObject::ReadData(TStrUnmarshal&) {}

void TStoredObject::WriteData(TStrMarshal&) {}

std::string TStoredObject::GetCaption() const {
    return {};
}

// An object can outlive its provider, whose destructor sets provider_ to null. Operations that
// need one come through here and then fail with EStoredObject naming the operation.
TStoredObjectProvider& TStoredObject::CheckedProvider(std::string_view operation) const {
    if (!provider_) throw EStoredObject("Не задан провайдер (TStoredObject." + std::string(operation) + ")");
    return *provider_;
}

TNameSpace* TStoredObject::GetNameSpace() const {
    return CheckedProvider("GetNameSpace").GetNameSpace();
}

TDbClient* TStoredObject::GetDbClient() const {
    return CheckedProvider("GetDbClient").GetDbClient();
}

TGisAccessProvider* TStoredObject::GetAccessProvider() const {
    return CheckedProvider("GetAccessProvider").GetAccessProvider();
}

TKorvoRasterFileProvider* TStoredObject::GetRasterFileProvider() const {
    return CheckedProvider("GetRasterFileProvider").GetRasterFileProvider();
}

TStoredObjectProvider& TStoredObject::GetProvider(TStoredObjectKind kind) const {
    return CheckedProvider("GetProvider").GetProvider(kind);
}

TStorageClient& TStoredObject::GetStorageClient() const {
    return CheckedProvider("GetStorageClient").GetStorageClient();
}

// Created on first use and kept, so it goes on using the access provider found at that moment.
// Without a provider or a provider list it is built with a null one.
TAccessControl& TStoredObject::GetAccessControl() {
    if (!accessControl_) {
        TStoredObjectProviderList* list = provider_ ? provider_->ProviderList() : nullptr;
        accessControl_ = std::make_unique<TAccessControl>(list ? list->AccessProvider() : nullptr, "NOID", id_);
    }
    return *accessControl_;
}

// This and the next three methods hand the object to its provider, which runs the hooks, talks to
// the storage and keeps its index and listeners up to date.
void TStoredObject::Load() {
    CheckedProvider("Load").LoadObject(*this);
}

void TStoredObject::Save() {
    CheckedProvider("Save").SaveObject(*this);
}

void TStoredObject::Delete() {
    CheckedProvider("Delete").DeleteObject(*this);
}

void TStoredObject::Append() {
    CheckedProvider("Append").AppendObject(*this);
}

// Locking goes straight to the storage by identifier and runs no provider hooks.
void TStoredObject::Lock() {
    CheckedProvider("Lock").GetStorageClient().Lock(id_);
}

void TStoredObject::Unlock() {
    CheckedProvider("Unlock").GetStorageClient().UnLock(id_);
}

int32_t TStoredObject::GetLockType() {
    TStorageClient& storage = CheckedProvider("GetLockType").GetStorageClient();
    // GetLockInfo fills these through references; only the state is passed on, the holder and
    // number are dropped.
    int32_t state = StoredObjectNotLocked, number = 0;
    std::string holder;
    storage.GetLockInfo(id_, state, holder, number);
    return state;
}

// ---- TStoredObjectProvider

std::string TStoredObjectProvider::IndexKey(std::string_view id) {
    // Makes identifier lookup independent of case. Every access to idIndex_ by identifier must go
    // through this key, or an entry would be missed.
    return AnsiUpperCase(id);
}

// Listens to its storage and enters itself in the list, whose destructor later deletes it. Without
// a list or a database client storage_ stays null and GetStorageClient throws.
TStoredObjectProvider::TStoredObjectProvider(TStoredObjectProviderList* list, TStoredObjectKind kind)
    : kind_(kind), list_(list), storageNotify_([this](bool fromOtherSession, int32_t code, const std::string& id) {
          StorageChanged(fromOtherSession, code, id);
      }) {
    // Checked before the kind is used to pick a storage client.
    CheckRange(kind, StoredObjectKindCount);
    if (list_ && list_->DbClient()) {
        storage_ = &list_->DbClient()->GetStorageClient(kind);
        storage_->NotifyList.AddClient(&storageNotify_);
    }
    if (list_) list_->providers_.push_back(this);
}

// Leaves the list first, so that nobody finds a provider that is going away. The links are dropped
// while objects_ still holds the objects; after Clear they could no longer be reached.
TStoredObjectProvider::~TStoredObjectProvider() {
    if (list_) std::erase(list_->providers_, this);
    DropProviderLinks();
    idIndex_.clear();
    objects_.Clear();
}

// Objects that others still hold stay alive after the provider. With a null link their operations
// throw instead of using a deleted provider.
void TStoredObjectProvider::DropProviderLinks() {
    for (int i = 0; i < objects_.Count(); ++i)
        Item(i)->provider_ = nullptr;
}

TStoredObjectProviderList& TStoredObjectProvider::CheckedList(std::string_view operation) const {
    if (!list_)
        throw EStoredObjectProvider("Не задан список провайдеров (TStoredObjectProvider." + std::string(operation));
    return *list_;
}

TNameSpace* TStoredObjectProvider::GetNameSpace() const {
    return CheckedList("GetNameSpace").NameSpace();
}

TDbClient* TStoredObjectProvider::GetDbClient() const {
    return CheckedList("GetDbClient").DbClient();
}

TGisAccessProvider* TStoredObjectProvider::GetAccessProvider() const {
    return CheckedList("GetAccessProvider").AccessProvider();
}

TKorvoRasterFileProvider* TStoredObjectProvider::GetRasterFileProvider() const {
    if (!list_) throw EStoredObjectProvider("Не задан провайдер (TStoredObjectProvider.GetRasterFileProvider)");
    return list_->RasterFileProvider();
}

TStoredObjectProvider& TStoredObjectProvider::GetProvider(TStoredObjectKind kind) const {
    return CheckedList("GetProvider)").GetProvider(kind);
}

TStorageClient& TStoredObjectProvider::GetStorageClient() const {
    // Called only for its exception: a missing provider list is reported as such, and the next
    // line then reports a list without an open database.
    if (!storage_) CheckedList("GetDbClient");
    if (!storage_) throw EProxyHelper("Ошибка " + std::string(StoredObjectStorageName(kind_)) +
                                      ": не открыта база данных");
    return *storage_;
}

bool TStoredObjectProvider::ObjectExists(std::string_view id) const {
    return idIndex_.contains(IndexKey(id));
}

// Returns null for an unknown identifier, where GetObject throws. The pointer is not counted, so a
// caller that may cause the object's removal should use AcquireObject.
TStoredObject* TStoredObjectProvider::FindObject(std::string_view id) const {
    const auto found = idIndex_.find(IndexKey(id));
    return found == idIndex_.end() ? nullptr : found->second;
}

TStoredObject* TStoredObjectProvider::GetObject(std::string_view id) const {
    TStoredObject* object = FindObject(id);
    if (!object)
        throw EStoredObjectProvider(
            Format("На найден объект [%s] (%s)", {std::string(id), std::string(StoredObjectKindCaption(kind_))}));
    return object;
}

ComPtr<TStoredObject> TStoredObjectProvider::AcquireObject(std::string_view id) const {
    return ComPtr<TStoredObject>(GetObject(id));
}

// An empty answer from the storage leaves the object as it was: no hook runs and nothing is read.
void TStoredObjectProvider::LoadObject(TStoredObject& object) {
    const TStoredObjectPin pin(&object);
    std::vector<uint8_t> bytes = GetStorageClient().GetData(object.ID());
    if (bytes.empty()) return;
    TStrUnmarshal data(std::move(bytes), MarshalAnsiStrings);
    ReadObject(object, data);
}

// The provider's listeners hear every change. The object's own listeners are told of all but the
// final append notice.
void TStoredObjectProvider::NotifyChange(TStoredObject* object, int32_t code, bool local) {
    notifyList_.Notify(object, code, local);
    if (code != socAppended) object->NotifyList().Notify(object, code, local);
}

// Walks a pinned snapshot, so the routine may delete or append objects; those appended meanwhile
// are not visited.
void TStoredObjectProvider::ForEach(const std::function<void(TStoredObject*)>& routine) {
    for (const TStoredObjectPin& object : SnapshotOfStoredObjects(objects_))
        routine(object.Get());
}

// Walks the live list by index without pins, so the predicate must not add or remove objects.
// Returns false at the first refusal and true for an empty list.
bool TStoredObjectProvider::ForEachWhile(const std::function<bool(TStoredObject*)>& predicate) {
    for (int i = 0; i < objects_.Count(); ++i)
        if (!predicate(Item(i))) return false;
    return true;
}

// For each object of the other kind, takes the identifier it refers to and looks it up here;
// references that match nothing are skipped. Both objects are pinned while the action runs, so it
// may delete either.
void TStoredObjectProvider::ForEachLinkedObject(TStoredObjectKind otherKind,
                                                const std::function<std::string(TStoredObject*)>& getReferencedID,
                                                const std::function<void(TStoredObject*, TStoredObject*)>& action) {
    for (const TStoredObjectPin& other : SnapshotOfStoredObjects(GetProvider(otherKind).Objects())) {
        if (TStoredObject* own = FindObject(getReferencedID(other.Get()))) {
            const TStoredObjectPin pin(own);
            action(own, other.Get());
        }
    }
}

// In all four hooks stage 0 comes before the work and stage 1 after it. If the work throws, stage
// 1 is not reached.
void TStoredObjectProvider::LoadHook(TStoredObject&, int) {}

void TStoredObjectProvider::SaveHook(TStoredObject&, int) {}

void TStoredObjectProvider::DeleteHook(TStoredObject&, int) {}

void TStoredObjectProvider::AppendHook(TStoredObject&, int) {}

void TStoredObjectProvider::ReadClassKey(TStrUnmarshal&, int32_t&) {}

void TStoredObjectProvider::ReadObject(TStoredObject& object, TStrUnmarshal& data) {
    const TStoredObjectPin pin(&object);
    // Reset before reading so that a mark left by an earlier partial read does not make SaveObject
    // refuse a record that is now complete.
    object.SetReadIncomplete(false);
    LoadHook(object, 0);
    object.ReadData(data);
    LoadHook(object, 1);
}

// Announces, runs the hook, writes and announces again. The check for a partial read stands before
// the first notice, so a refused save leaves listeners and hooks untouched. If the storage throws,
// socSaved is not sent.
void TStoredObjectProvider::SaveObject(TStoredObject& object) {
    const TStoredObjectPin pin(&object);
    // A partly read record must never overwrite the stored one.
    if (object.ReadIncomplete())
        throw EStoredObjectProvider(
            Format("Ошибка сохранения объекта [%s]: данные объекта прочитаны не полностью", {object.ID()}));
    NotifyChange(&object, socSaving, true);
    SaveHook(object, 0);
    TStrMarshal data(MarshalAnsiStrings);
    object.WriteData(data);
    GetStorageClient().UpdateData(object.ID(), data.GetBytes());
    SaveHook(object, 1);
    NotifyChange(&object, socSaved, true);
}

// The record is deleted from the storage before the object leaves the lists, so a failure there
// keeps the object in place.
void TStoredObjectProvider::DeleteObject(TStoredObject& object) {
    // RemoveObject may give up the last other reference, yet the object is still needed for the
    // final notice.
    const TStoredObjectPin pin(&object);
    NotifyChange(&object, socDeleting, true);
    DeleteHook(object, 0);
    GetStorageClient().Delete(object.ID());
    DeleteHook(object, 1);
    RemoveObject(&object);
    NotifyChange(&object, socDeleted, true);
}

// The record is written first and the object enters the index only afterwards, so a failed write
// leaves the provider's lists unchanged. Listeners told of socAppended can already find the object
// by its identifier.
void TStoredObjectProvider::AppendObject(TStoredObject& object) {
    const TStoredObjectPin pin(&object);
    NotifyChange(&object, socAppending, true);
    AppendHook(object, 0);
    TStrMarshal data(MarshalAnsiStrings);
    object.WriteData(data);
    GetStorageClient().AppendData(object.ID(), data.GetBytes());
    AppendHook(object, 1);
    AddObject(&object);
    NotifyChange(&object, socAppended, true);
}

void TStoredObjectProvider::AfterLoadAll() {}

void TStoredObjectProvider::LoadAll() {
    const ComPtr<IResponseReader> reader = GetStorageClient().FetchData();
    if (reader) LoadBlocks(*reader);
}

// Sorts once after the last chunk, since AddObject appends without keeping an order.
void TStoredObjectProvider::LoadBlocks(IResponseReader& reader) {
    std::vector<uint8_t> chunk;
    while (reader.ReadResponse(chunk))
        LoadBlock(chunk);
    SortObjects();
}

// A record is its fixed-size identifier followed directly by the object's data. Nothing marks
// where a record ends, so ReadData must consume exactly its own bytes for the next identifier to
// be read from the right place.
void TStoredObjectProvider::LoadBlock(std::span<const uint8_t> block) {
    TStrUnmarshal data(block, MarshalAnsiStrings);
    // Every record takes at least its identifier's bytes.
    const size_t count = data.ReadCount(kStoredObjectIDFieldSize);
    for (size_t i = 0; i < count; ++i) {
        const std::string id = ReadFixedText(data, kStoredObjectIDFieldSize);
        const int32_t key = classKeyName_.empty() ? 0 : ClassKeyOf(data);
        // The pin owns the new object until the list takes it, so an error while reading releases
        // it.
        const TStoredObjectPin object(CreateObject(id, key));
        ReadObject(*object, data);
        AddObject(object.Get());
    }
}

void TStoredObjectProvider::SortObjects() {
    ListQuickSort(
        &objects_, [this](void* a, void* b, void*) { return CompareObjects(AsStoredObject(a), AsStoredObject(b)); },
        nullptr);
}

// The index goes first because it holds bare pointers that the list's references keep valid.
// Objects held elsewhere keep their provider link here, unlike in the destructor.
void TStoredObjectProvider::Clear() {
    idIndex_.clear();
    objects_.Clear();
}

int TStoredObjectProvider::CompareObjects(TStoredObject* a, TStoredObject* b) const {
    return CompareStoredObjectCaptions(a->GetCaption(), b->GetCaption());
}

// Looks ahead for the key that CreateObject needs and then goes back, so that ReadData still sees
// the record from its beginning.
int32_t TStoredObjectProvider::ClassKeyOf(TStrUnmarshal& data) {
    const size_t position = data.GetPosition();
    int32_t key = 0;
    ReadClassKey(data, key);
    data.SetPosition(position);
    return key;
}

// The index entry is made first, which catches duplicates before the list changes; "ab1" and "AB1"
// count as the same identifier. If the list then fails, the entry is taken back so that both stay
// in step.
void TStoredObjectProvider::AddObject(TStoredObject* object) {
    const std::string key = IndexKey(object->ID());
    if (!idIndex_.try_emplace(key, object).second) throw EStringListError("String list does not allow duplicates");
    try {
        objects_.Add(object);
    } catch (...) {
        idIndex_.erase(key);
        throw;
    }
}

// The entry is erased only if it refers to this very object, so another object under the same
// identifier stays indexed. The list comes last, as it may release the object whose identifier is
// needed above.
void TStoredObjectProvider::RemoveObject(TStoredObject* object) {
    const auto found = idIndex_.find(IndexKey(object->ID()));
    if (found != idIndex_.end() && found->second == object) idIndex_.erase(found);
    objects_.Remove(object);
}

// Reads the object again in place, so pointers to it and its listeners stay valid. On a failed
// read only the log is written and no notice goes out.
void TStoredObjectProvider::ReloadReplaced(TStoredObject& object) {
    try {
        LoadObject(object);
    } catch (const std::exception& error) {
        // Gone after all: the server's own deletion notice follows.
        LogException(error, "TStoredObjectProvider.StorageChanged");
        return;
    }
    NotifyChange(&object, socSaved, false);
}

// Brings the provider in line with changes made by other sessions: 0 is an appended record, 1 a
// changed one, 2 a deleted one, 3 a lock and 4 its release. Changes by this session are already
// handled in SaveObject, DeleteObject and AppendObject and only cause the sort at the end.
void TStoredObjectProvider::StorageChanged(bool fromOtherSession, int32_t storageCode, const std::string& id) {
    if (fromOtherSession) {
        TStoredObject* known = FindObject(id);
        // Keeps a known object alive through case 2, where it is announced as deleted after
        // leaving the lists.
        const TStoredObjectPin pin(known);
        // An append notice for an object already present falls through to the switch, where code 0
        // does nothing.
        if (storageCode == 0 && !known) {
            TStoredObjectPin object;
            try {
                // The class key must be known before the object can be created, so the record is
                // fetched once for the key and again by LoadObject. A record without data leaves
                // the key at 0.
                int32_t key = 0;
                if (!classKeyName_.empty()) {
                    std::vector<uint8_t> bytes = GetStorageClient().GetData(id);
                    TStrUnmarshal data(std::move(bytes), MarshalAnsiStrings);
                    if (data.Remaining() > 0) key = ClassKeyOf(data);
                }
                object = TStoredObjectPin(CreateObject(id, key));
                // Loaded before it is added, so a failure here leaves the index and the list as
                // they were.
                LoadObject(*object);
            } catch (const std::exception& error) {
                // A record this user may not read (the server refuses a map
                // whose image he may not view) is not his to show.
                LogException(error, "TStoredObjectProvider.StorageChanged");
                return;
            }
            AddObject(object.Get());
            NotifyChange(object.Get(), socAppended, false);
        } else if (known) {
            switch (storageCode) {
            case 1:
                LoadObject(*known);
                NotifyChange(known, socSaved, false);
                break;
            case 2:
                if (storage_ && storage_->Announced()) {
                    // Replaced by another workstation (a layer whose root sector
                    // grew) and still stored: read again in place, so that what
                    // hangs on the object stays (a layer's styles, tables, views).
                    ReloadReplaced(*known);
                    break;
                }
                RemoveObject(known);
                NotifyChange(known, socDeleted, false);
                break;
            case 3:
                NotifyChange(known, socLockedByOther, false);
                break;
            case 4:
                NotifyChange(known, socUnlockedByOther, false);
                break;
            default:
                break;
            }
        }
    }
    // New or changed captions can alter the order, so the list is sorted for this session's own
    // changes as well. A failed load of a new object returned earlier and skips this.
    if (storageCode == 0 || storageCode == 1) SortObjects();
}

// ---- TStoredObjectProviderList

TStoredObjectProviderList::TStoredObjectProviderList(TNameSpace* nameSpace, TDbClient* dbClient,
                                                     TGisAccessProvider* accessProvider,
                                                     TKorvoRasterFileProvider* rasterFileProvider)
    : nameSpace_(nameSpace), dbClient_(dbClient), accessProvider_(accessProvider),
      rasterFileProvider_(rasterFileProvider) {}

TStoredObjectProviderList::~TStoredObjectProviderList() {
    // Each provider's destructor erases itself from providers_. Moving the pointers into a local
    // vector first keeps that from disturbing the loop.
    const std::vector<TStoredObjectProvider*> providers = std::exchange(providers_, {});
    for (TStoredObjectProvider* provider : providers)
        delete provider;
}

TStoredObjectProvider* TStoredObjectProviderList::GetItem(int index) const {
    CheckRange(index, GetCount());
    return providers_[static_cast<size_t>(index)];
}

// Returns the first provider registered for the kind and throws when there is none, so callers
// need no null test.
TStoredObjectProvider& TStoredObjectProviderList::GetProvider(TStoredObjectKind kind) const {
    for (TStoredObjectProvider* provider : providers_)
        if (provider->Kind() == kind) return *provider;
    throw EStoredObjectProviderList(Format("Не найден провайдер \"%s\" (TStoredObjectProviderList.GetProvider)",
                                           {std::string(StoredObjectKindCaption(kind))}));
}

// Two passes: AfterLoadAll starts only when every provider has its objects, so it can follow
// references to other kinds whatever the order of the providers.
void TStoredObjectProviderList::LoadAll() {
    for (TStoredObjectProvider* provider : providers_)
        provider->LoadAll();
    for (TStoredObjectProvider* provider : providers_)
        provider->AfterLoadAll();
}

void TStoredObjectProviderList::ClearAll() {
    for (TStoredObjectProvider* provider : providers_)
        provider->Clear();
}

// ---- TStoredObjectList

TStoredObjectList::TStoredObjectList(TStoredObjectProvider* provider, TItemEvent itemEvent)
    : TRefObjectList(false), provider_(provider), itemEvent_(std::move(itemEvent)),
      providerNotify_([this](TStoredObject* object, int32_t code, bool) { ProviderChanged(object, code); }, false) {
    // Only subscribes; objects the provider already holds are not added here. Membership then
    // follows later changes through ProviderChanged.
    if (provider_) provider_->NotifyList().AddClient(&providerNotify_);
}

TStoredObjectList::~TStoredObjectList() {
    // Emptied here while the event and the notify list still exist. Once the base destructor runs,
    // virtual calls no longer reach this class's ItemRemoved.
    Clear();
}

// Compares identifiers exactly as spelled, while the provider's FindObject ignores case.
TStoredObject* TStoredObjectList::FindByID(std::string_view id) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->ID() == id) return GetItem(i);
    return nullptr;
}

void TStoredObjectList::ForEach(const std::function<void(TStoredObject*)>& routine) {
    for (const TStoredObjectPin& object : SnapshotOfStoredObjects(*this))
        routine(object.Get());
}

// Uses the provider's comparison, so the filtered list has the same order as the provider's own;
// without a provider the order is left alone.
void TStoredObjectList::SortItems() {
    if (!provider_) return;
    ListQuickSort(
        this,
        [this](void* a, void* b, void*) { return provider_->CompareObjects(AsStoredObject(a), AsStoredObject(b)); },
        nullptr);
}

// The two receivers use different codes: the item event gets 1 for an addition and 2 for a
// removal, the listeners 0 and 1. Code 0 of the item event is the question asked by Accepts.
void TStoredObjectList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    TStoredObject* object = static_cast<TStoredObject*>(item);
    const TStoredObjectPin pin(object);
    if (itemEvent_) itemEvent_(1, object);
    notifyList_.Notify(0, object);
}

void TStoredObjectList::ItemRemoved(TObject* item) {
    TStoredObject* object = static_cast<TStoredObject*>(item);
    // Pinned before the base class handles the removal, so the object is still alive for the event
    // and the listeners even if the list held the last reference.
    const TStoredObjectPin pin(object);
    TRefObjectList::ItemRemoved(item);
    if (itemEvent_) itemEvent_(2, object);
    notifyList_.Notify(1, object);
}

// Without an item event nothing is accepted, so provider changes add no objects.
bool TStoredObjectList::Accepts(TStoredObject* object) const {
    return itemEvent_ && itemEvent_(0, object);
}

// Asks the filter again after each append or save: an object that now passes is added and the list
// sorted, and one that no longer passes after a save is removed. An object that stays in is not
// moved, even if its caption changed.
void TStoredObjectList::ProviderChanged(TStoredObject* object, int32_t code) {
    const bool present = IndexOf(object) >= 0;
    if (code == socAppended || code == socSaved) {
        const bool accepted = Accepts(object);
        if (!present && accepted) {
            Add(object);
            SortItems();
        } else if (present && !accepted && code == socSaved) {
            Remove(object);
        }
    } else if (code == socDeleted && present) {
        Remove(object);
    }
}

// ---- dependent objects

void ForEachDependentObject(TStoredObject& owner, TStoredObjectKind kind,
                            const std::function<bool(TStoredObject*, TStoredObject*)>& predicate,
                            const std::function<void(TStoredObject*)>& action) {
    // Works in two steps, since ForEachWhile walks the provider's live list: matches are collected
    // first and the action runs afterwards, when it may delete them. The callback returns true
    // each time so that the walk covers the whole list.
    const TStoredObjectPin pin(&owner);
    TRefObjectList collected(false);
    owner.GetProvider(kind).ForEachWhile([&](TStoredObject* object) {
        if (predicate(&owner, object)) collected.Add(object);
        return true;
    });
    for (int i = 0; i < collected.Count(); ++i)
        action(static_cast<TStoredObject*>(collected.Get(i)));
}

void DeleteDependentObjects(TStoredObject& owner, TStoredObjectKind kind,
                            const std::function<bool(TStoredObject*, TStoredObject*)>& predicate) {
    // Each object goes through its own Delete, so hooks and notices run for it just as for a
    // single deletion.
    ForEachDependentObject(owner, kind, predicate, [](TStoredObject* object) { object->Delete(); });
}

} // namespace korvo

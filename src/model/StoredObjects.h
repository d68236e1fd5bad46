// Stored objects and their providers: the workstation's copy of what the data
// server keeps in its system storages. A stored object is a counted object
// with a 12-character identifier and the binary record of its kind; one
// provider per kind holds every object of that kind, loads them from the
// kind's storage when the database opens, writes each change back (append,
// save, delete), takes server locks on single objects, and follows the
// changes that other sessions announce on the storage's channel. The
// provider list of an open database gathers its providers and hands out the
// shared services. Clients subscribe to a provider, to one object, or to a
// filtered TStoredObjectList, and hear every change by a change code.
//
// The owning database makes the provider list from its name space, database
// client, access provider and raster file provider, creates the providers in
// a fixed order, runs LoadAll when it opens and ClearAll when it closes.
//
// Invariants of a provider: Objects and the ID index hold the same objects;
// each object in Objects holds one reference of the provider. A failed
// server call leaves both as they were. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/RefObjects.h"
#include "db/StrMarshals.h"
#include "platform/Exceptions.h"
#include "remote/DbClients.h"

namespace korvo {

class TAccessControl;
class TGisAccessProvider;
class TKorvoRasterFileProvider;
class TNameSpace;
class TStoredObject;
class TStoredObjectProvider;
class TStoredObjectProviderList;

KORVO_DECLARE_EXCEPTION(EStoredObject, Exception);
KORVO_DECLARE_EXCEPTION(EStoredObjectProvider, Exception);
KORVO_DECLARE_EXCEPTION(EStoredObjectProviderList, Exception);

// ---- kinds: the kind number is the index of the server storage.

using TStoredObjectKind = int;
constexpr TStoredObjectKind sokProjects = 0;
constexpr TStoredObjectKind sokProjectContents = 1;
constexpr TStoredObjectKind sokAreas = 2;
constexpr TStoredObjectKind sokMaps = 3;
constexpr TStoredObjectKind sokRasterMaps = 4; // a storage, but no provider
constexpr TStoredObjectKind sokRasters = 5;
constexpr TStoredObjectKind sokLayers = 6;
constexpr TStoredObjectKind sokStyles = 7;
constexpr TStoredObjectKind sokSemTables = 8;
constexpr TStoredObjectKind sokRelations = 9;
constexpr TStoredObjectKind sokSectors = 10;
constexpr TStoredObjectKind sokRefBooks = 11;
constexpr int StoredObjectKindCount = StorageKindCount;

// The storage name and the caption of a kind; empty outside 0..11.
std::string_view StoredObjectStorageName(TStoredObjectKind kind);
std::string_view StoredObjectKindCaption(TStoredObjectKind kind);

// Identifiers: at most 12 characters; the empty one names no object.
constexpr size_t StoredObjectIDLength = 12;
// A text cut to its first 12 characters.
std::string CutStoredObjectID(std::string_view id);
// The same cut, in place.
std::string_view StoredObjectIDPrefix(std::string_view id);

// ---- change codes of stored-object notifications

constexpr int32_t socAppending = 0;
constexpr int32_t socAppended = 1;
constexpr int32_t socSaving = 2;
constexpr int32_t socSaved = 3;
constexpr int32_t socDeleting = 4;
constexpr int32_t socDeleted = 5;
constexpr int32_t socLockedByOther = 6;
constexpr int32_t socUnlockedByOther = 7;

// Lock states of GetLockType.
constexpr int32_t StoredObjectNotLocked = 0;
constexpr int32_t StoredObjectLockedHere = 1;
constexpr int32_t StoredObjectLockedByOther = 2;

// Object, change code, Local (this workstation made the change).
using TStoredObjectNotifyList = TArgsNotifyList<TStoredObject*, int32_t, bool>;
using TStoredObjectNotifyClient = TStoredObjectNotifyList::Client;
// Code (0 added, 1 removed), item.
using TStoredObjectListNotifyList = TArgsNotifyList<int32_t, TStoredObject*>;
using TStoredObjectListNotifyClient = TStoredObjectListNotifyList::Client;

// Captions in the order of Objects: only the Latin letters A-Z are folded to
// one case; every other character compares by its windows-1251 code.
int CompareStoredObjectCaptions(std::string_view a, std::string_view b);

class TStoredObject : public TRefObject {
public:
    // The ID is cut to 12 characters; provider may be nil.
    TStoredObject(TStoredObjectProvider* provider, std::string_view id);

    const std::string& ID() const noexcept { return id_; }
    TStoredObjectProvider* Provider() const noexcept { return provider_; }
    TStoredObjectNotifyList& NotifyList() noexcept { return notifyList_; }

    // Names pass "ID", values pass the ID.
    void GetDebugInfo(uint8_t kind, TStringList& lines) override;
    // The kind's record; the base has none.
    virtual void ReadData(TStrUnmarshal& data);
    virtual void WriteData(TStrMarshal& data);
    virtual std::string GetAccessClass() const = 0;
    // The owning object in the access chain, or nil.
    virtual TStoredObject* GetParent() const = 0;
    virtual std::string GetCaption() const;

    // A kind that could not read its record completely marks the object;
    // Save refuses a marked object. Reading the record again clears the mark.
    bool ReadIncomplete() const noexcept { return readIncomplete_; }
    void SetReadIncomplete(bool value) noexcept { readIncomplete_ = value; }

    // The shared services, through the provider and its list.
    TNameSpace* GetNameSpace() const;
    TDbClient* GetDbClient() const;
    TGisAccessProvider* GetAccessProvider() const;
    TKorvoRasterFileProvider* GetRasterFileProvider() const;
    TStoredObjectProvider& GetProvider(TStoredObjectKind kind) const;
    TStorageClient& GetStorageClient() const;
    // Made on first use: class "NOID", this ID, the database's access provider.
    TAccessControl& GetAccessControl();

    // Re-reads the record from the server; no notification.
    void Load();
    void Save();
    void Delete();
    void Append();
    // The server lock "<storage name>\<ID>"; every Lock needs its Unlock.
    void Lock();
    void Unlock();
    // StoredObjectNotLocked, ...LockedHere or ...LockedByOther.
    int32_t GetLockType();

protected:
    ~TStoredObject() override;

private:
    friend class TStoredObjectProvider;

    TStoredObjectProvider& CheckedProvider(std::string_view operation) const;

    TStoredObjectProvider* provider_;
    TStoredObjectNotifyList notifyList_;
    std::unique_ptr<TAccessControl> accessControl_;
    std::string id_;
    bool readIncomplete_ = false;
};

// Every object of one kind, in memory.
class TStoredObjectProvider : public TObject {
public:
    // kind 0..11; list may be nil. Adds itself to the list and follows the
    // kind's storage channel of the list's database client.
    TStoredObjectProvider(TStoredObjectProviderList* list, TStoredObjectKind kind);
    ~TStoredObjectProvider() override;
    TStoredObjectProvider(const TStoredObjectProvider&) = delete;
    TStoredObjectProvider& operator=(const TStoredObjectProvider&) = delete;

    TStoredObjectKind Kind() const noexcept { return kind_; }
    TStoredObjectProviderList* ProviderList() const noexcept { return list_; }
    // nil without a database client.
    TStorageClient* StorageClient() const noexcept { return storage_; }
    // The storage client; raises without a database client.
    TStorageClient& GetStorageClient() const;
    TStoredObjectNotifyList& NotifyList() noexcept { return notifyList_; }
    // In caption order (after loads and re-sorts); not owning.
    const TRefObjectList& Objects() const noexcept { return objects_; }
    TStoredObject* Item(int index) const { return static_cast<TStoredObject*>(objects_.Get(index)); }
    int GetCount() const noexcept { return objects_.Count(); }
    // Kinds whose records start with a class key set a name.
    const std::string& ClassKeyName() const noexcept { return classKeyName_; }

    TNameSpace* GetNameSpace() const;
    TDbClient* GetDbClient() const;
    TGisAccessProvider* GetAccessProvider() const;
    TKorvoRasterFileProvider* GetRasterFileProvider() const;
    TStoredObjectProvider& GetProvider(TStoredObjectKind kind) const;

    // The ID index ignores case.
    bool ObjectExists(std::string_view id) const;
    // No reference is taken.
    TStoredObject* FindObject(std::string_view id) const;
    // Raises "На найден объект [%s] (%s)" for an unknown ID.
    TStoredObject* GetObject(std::string_view id) const;
    // GetObject with one reference for the caller.
    ComPtr<TStoredObject> AcquireObject(std::string_view id) const;

    // GetData of the ID and ReadObject over it; nothing is read when the
    // server gives no bytes (a lost connection).
    void LoadObject(TStoredObject& object);
    // The provider's clients, then (for every code but 1) the object's own.
    void NotifyChange(TStoredObject* object, int32_t code, bool local);

    // Over a snapshot of Objects: the routine may append or delete.
    void ForEach(const std::function<void(TStoredObject*)>& routine);
    // On the live list until the predicate answers false (then false); must not delete.
    bool ForEachWhile(const std::function<bool(TStoredObject*)>& predicate);
    // For every X of the provider of otherKind: Y, the object of this
    // provider with X's referenced ID, gets action(Y, X). Both are pinned.
    void ForEachLinkedObject(TStoredObjectKind otherKind,
                             const std::function<std::string(TStoredObject*)>& getReferencedID,
                             const std::function<void(TStoredObject*, TStoredObject*)>& action);

    // Hooks around the steps; stage 0 before, 1 after.
    virtual void LoadHook(TStoredObject& object, int stage);
    virtual void SaveHook(TStoredObject& object, int stage);
    virtual void DeleteHook(TStoredObject& object, int stage);
    virtual void AppendHook(TStoredObject& object, int stage);
    // Reads the class key at the head of a record; the base leaves key as it is.
    virtual void ReadClassKey(TStrUnmarshal& data, int32_t& key);
    // LoadHook 0, ReadData, LoadHook 1; clears the object's mark first.
    virtual void ReadObject(TStoredObject& object, TStrUnmarshal& data);
    // Codes 2, 3 (save), 4, 5 (delete), 0, 1 (append) with Local true.
    virtual void SaveObject(TStoredObject& object);
    virtual void DeleteObject(TStoredObject& object);
    virtual void AppendObject(TStoredObject& object);
    virtual void AfterLoadAll();
    // Every FetchData block of the storage, then the sort.
    virtual void LoadAll();
    // Empties the ID index and Objects (releasing every object).
    virtual void Clear();
    virtual TStoredObject* CreateObject(const std::string& id, int32_t key) = 0;
    virtual int CompareObjects(TStoredObject* a, TStoredObject* b) const;

    // Reads the blocks of an answer, one chunk each (a marshalled Int32 N,
    // then N times a 13-byte ID and its record), then sorts Objects. A
    // count that the remaining bytes cannot hold is refused before anything
    // is allocated; the records read before an error stay loaded.
    void LoadBlocks(IResponseReader& reader);
    void LoadBlock(std::span<const uint8_t> block);
    void SortObjects();

    // The handler of the storage channel (storage codes 0 appended,
    // 1 updated, 2 deleted, 3 locked, 4 unlocked). A deletion that another
    // workstation announces for an object it replaced (deleted, then added)
    // reads the object again in place (code socSaved) instead of dropping it.
    void StorageChanged(bool fromOtherSession, int32_t storageCode, const std::string& id);

protected:
    void SetClassKeyName(std::string name) { classKeyName_ = std::move(name); }

private:
    friend class TStoredObjectProviderList;

    // The index key of an ID: its letters in upper case, so that IDs equal
    // but for case share a key.
    static std::string IndexKey(std::string_view id);

    TStoredObjectProviderList& CheckedList(std::string_view operation) const;
    // The class key of a record, its reading position set back.
    int32_t ClassKeyOf(TStrUnmarshal& data);
    // Into the ID index (a duplicate raises the index's error), then at the end of Objects.
    void AddObject(TStoredObject* object);
    void RemoveObject(TStoredObject* object);
    void DropProviderLinks();
    // LoadObject and socSaved; a failed read is logged and changes nothing.
    void ReloadReplaced(TStoredObject& object);

    TStoredObjectKind kind_;
    TStoredObjectProviderList* list_;
    TStorageClient* storage_ = nullptr;
    TStoredObjectNotifyList notifyList_;
    TRefObjectList objects_{false};
    std::unordered_map<std::string, TStoredObject*> idIndex_; // by IndexKey
    std::string classKeyName_;
    // Last: leaves the storage's list first.
    TStorageNotifyClient storageNotify_;
};

// The providers of one open database, in order of creation, and the
// services they share (none owned but the providers).
class TStoredObjectProviderList : public TObject {
public:
    TStoredObjectProviderList(TNameSpace* nameSpace, TDbClient* dbClient, TGisAccessProvider* accessProvider,
                              TKorvoRasterFileProvider* rasterFileProvider);
    // Frees the providers.
    ~TStoredObjectProviderList() override;
    TStoredObjectProviderList(const TStoredObjectProviderList&) = delete;
    TStoredObjectProviderList& operator=(const TStoredObjectProviderList&) = delete;

    TNameSpace* NameSpace() const noexcept { return nameSpace_; }
    TDbClient* DbClient() const noexcept { return dbClient_; }
    TGisAccessProvider* AccessProvider() const noexcept { return accessProvider_; }
    TKorvoRasterFileProvider* RasterFileProvider() const noexcept { return rasterFileProvider_; }

    int GetCount() const noexcept { return static_cast<int>(providers_.size()); }
    TStoredObjectProvider* GetItem(int index) const;
    // The first provider of the kind; raises "Не найден провайдер ..." without one.
    TStoredObjectProvider& GetProvider(TStoredObjectKind kind) const;
    // LoadAll of every provider, then AfterLoadAll of every provider.
    void LoadAll();
    void ClearAll();

private:
    friend class TStoredObjectProvider;

    TNameSpace* nameSpace_;
    TDbClient* dbClient_;
    TGisAccessProvider* accessProvider_;
    TKorvoRasterFileProvider* rasterFileProvider_;
    std::vector<TStoredObjectProvider*> providers_; // owned
};

// A filtered list of the objects of one provider that follows it by itself
// once its owner filled it: an appended or saved object that the item event
// accepts (code 0) joins, a saved one that it rejects and a deleted one leave.
// Every add calls the item event with 1 and notifies code 0, every removal
// the event with 2 and code 1; the list holds one reference per item.
class TStoredObjectList : public TRefObjectList {
public:
    // Code 0 asks whether the item belongs (the answer counts only there),
    // 1 tells it was added, 2 that it was removed.
    using TItemEvent = std::function<bool(int32_t code, TStoredObject* item)>;

    TStoredObjectList(TStoredObjectProvider* provider, TItemEvent itemEvent);
    // Empties the list (with its events) and leaves the provider.
    ~TStoredObjectList() override;

    TStoredObjectProvider* Provider() const noexcept { return provider_; }
    TStoredObjectListNotifyList& NotifyList() noexcept { return notifyList_; }
    TStoredObject* GetItem(int index) const { return static_cast<TStoredObject*>(Get(index)); }
    // Byte-for-byte comparison of the IDs; nil when absent.
    TStoredObject* FindByID(std::string_view id) const;
    // Over a snapshot.
    void ForEach(const std::function<void(TStoredObject*)>& routine);
    // In the provider's CompareObjects order.
    void SortItems();

protected:
    void ItemAdded(TObject* item) override;
    void ItemRemoved(TObject* item) override;

private:
    void ProviderChanged(TStoredObject* object, int32_t code);
    bool Accepts(TStoredObject* object) const;

    TStoredObjectProvider* provider_;
    TItemEvent itemEvent_;
    TStoredObjectListNotifyList notifyList_;
    TStoredObjectNotifyClient providerNotify_;
};

// Owner pinned; collects, with ForEachWhile over the provider of kind, every
// object for which predicate(owner, object) holds, then calls action on each
// collected object in that order (they stay pinned meanwhile).
void ForEachDependentObject(TStoredObject& owner, TStoredObjectKind kind,
                            const std::function<bool(TStoredObject*, TStoredObject*)>& predicate,
                            const std::function<void(TStoredObject*)>& action);
// ForEachDependentObject with Delete as the action.
void DeleteDependentObjects(TStoredObject& owner, TStoredObjectKind kind,
                            const std::function<bool(TStoredObject*, TStoredObject*)>& predicate);

} // namespace korvo

// Sectors: the quadtree of a vector layer's map objects. A sector is a stored
// object (kind 10) that names its layer, has a bounding rectangle and up to
// four child sectors, and owns one geometry block on the data server that
// holds the map objects of the sector.
//
// A sector loads its objects on demand (GetObjects) into a TMapObjectList
// bound to it, keeps them while memory allows and is unloaded, least
// recently used first, when the cache coordinator asks its provider's cacher
// for memory; sectors whose list or objects are held by anyone else stay.
// A sector whose last load was incomplete refuses SaveObjects, so that a
// partly read block is never written over the stored one.
//
// Record (97 bytes): LayerID (13) @0, Bounds X1 Y1 X2 Y2 @13, ChildIDs[0..3]
// (13 each) @45.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/CacheManagers.h"
#include "geometry/Geomet.h"
#include "model/MapObjects.h"
#include "model/StoredObjects.h"
#include "remote/SimpleNet.h"

namespace korvo {

constexpr size_t SectorRecordSize = 97;
constexpr size_t SectorChildCount = 4;

// The geometry block of a sector without objects: signature, the current
// stream version and the count 0.
std::vector<uint8_t> EmptySectorBlock();

class TSectorProvider;

// The error-log text of a sector whose block came back empty.
inline constexpr const char* SectorNoDataText =
    "Объекты сектора не получены: сервер данных не передал данных (возможно, соединение с ним закрыто).";

class TSector : public TStoredObject, public TMapObjectListOwner {
public:
    TSector(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {}

    std::string LayerID;
    Geomet::TDRect Bounds{};
    // Set through SetChildID once the sector is in use, so that the cached child follows.
    std::array<std::string, SectorChildCount> ChildIDs;
    // The size of the block last decoded; 0 while not loaded.
    int64_t LoadedSize = 0;
    // The sector's node of its provider's LRU list.
    TLastRecentUsedNode LRUNode;

    const std::string& GetChildID(size_t index) const { return ChildIDs.at(index); }
    void SetChildID(size_t index, std::string_view id);
    // Looked up on first use and cached; nil for none or an unknown sector.
    TSector* GetChild(size_t index);
    // Drops the cached children (the record was read again).
    void ReleaseChildren();

    bool IsLoaded() const noexcept { return objects_.Get() != nullptr; }
    // The list bound to this sector, made when missing.
    TMapObjectList& EnsureObjectList();
    void Unload();
    // Unloaded, then an empty list: a sector made in a transaction.
    void ResetObjects();
    // The object list with one reference for the caller, loaded first when
    // needed (with the coordinator's freeing rounds); the sector becomes the
    // most recently used.
    ComPtr<TMapObjectList> GetObjects();
    // Reads the block. Decode errors are logged, or raised when strict;
    // either way the sector is marked incomplete. Transport errors pass.
    void LoadObjects(bool strict = false);
    // LoadObjects with a block already fetched: decoded in place from it,
    // which the objects' contours keep a share of instead of copies.
    void LoadBlock(const TSharedBytes& block, bool strict = false);
    // The last load did not read the whole block.
    bool LoadIncomplete() const noexcept { return loadIncomplete_; }
    // The object list (an empty block when there is none); refused for a
    // sector whose last load was incomplete.
    void SaveObjects();
    TMapObjectList* Objects() const noexcept { return objects_.Get(); }

    // As the object list sees its sector.
    const std::string& OwnerLayerID() const override { return LayerID; }
    const std::string& OwnerSectorID() const override { return ID(); }
    TMapObjectCache& OwnerCache() const override;
    void FreeMemoryForLoad() override;

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "SECTOR"; }
    // The layer of LayerID, when the database has a layer provider that holds it.
    TStoredObject* GetParent() const override;

protected:
    ~TSector() override;

private:
    friend class TSectorProvider;
    TSectorProvider* SectorProvider() const;
    // Runs load after the coordinator made room, once more after each
    // out-of-memory failure for which it could free something.
    template <class Work> void LoadWithRoom(Work load);
    // An empty list, marked incomplete: a load under way, or one that failed.
    void StartLoad();
    // The object list for the caller, the sector the most recently used.
    ComPtr<TMapObjectList> TouchedObjects();

    ComPtr<TMapObjectList> objects_;
    std::array<ComPtr<TSector>, SectorChildCount> children_;
    bool loadIncomplete_ = false;
};

// The provider's LRU list of loaded sectors.
class TLastRecentUsedSectorObjects : public TLastRecentUsedList {
public:
    TLastRecentUsedNode* GetNode(TObject* obj) override { return &static_cast<TSector*>(obj)->LRUNode; }
};

// Frees memory for the cache coordinator, one sector at a time.
class TSectorObjectsCacher : public TCacher {
public:
    // Registers with the coordinator of the database's name space, when there is one.
    explicit TSectorObjectsCacher(TSectorProvider& provider);
    // Unloads the least recently used sector that may be unloaded.
    bool FreeOne() override;

private:
    TSectorProvider& provider_;
};

class TSectorProvider : public TStoredObjectProvider {
public:
    explicit TSectorProvider(TStoredObjectProviderList* list);
    ~TSectorProvider() override;

    ComPtr<TSector> AcquireSector(std::string_view id) const;
    TLastRecentUsedSectorObjects& LRUList() noexcept { return lruList_; }
    TMapObjectCache& Cache() noexcept { return cache_; }
    TSectorObjectsCacher& Cacher() noexcept { return *cacher_; }
    // The style provider of the database (kind 7), nil without one.
    TStoredObjectProvider* StyleProvider() const;

    void AddToCache(TMapObject* object) { cache_.Add(object); }
    void RemoveFromCache(TMapObject* object) { cache_.Remove(object); }
    // The deepest sector under root whose bounds contain rect (children 0 to
    // 3 first), else root.
    ComPtr<TSector> FindSectorForRect(TSector* root, const Geomet::TDRect& rect);
    // Not loaded, or neither the list nor any object held by anyone else.
    bool CanUnloadSectorObjects(const TSector& sector) const;
    // Unloads every sector that may be unloaded.
    void FreeMemory();
    // Loads the sectors that are not loaded, as GetObjects would one by one,
    // but with the requests for the next blocks on their way while one is
    // decoded (a map's load); each loaded sector becomes the most recently used.
    void LoadSectors(std::span<const ComPtr<TSector>> sectors);
    // Loads ahead of their turn the sectors that are not loaded, with their
    // requests on their way together (a walk's next sectors), where the
    // session reads blocks over the wire. Quietly: a sector whose block does
    // not come or does not decode whole stays unloaded, as do those after a
    // failed fetch, so that each meets its failure at its own GetObjects.
    void PrefetchSectors(std::span<const ComPtr<TSector>> sectors);

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    // After the append, the sector writes its geometry block.
    void AppendHook(TStoredObject& object, int stage) override;
    // A record read again unloads the sector and drops its cached children.
    void LoadHook(TStoredObject& object, int stage) override;
    // Unloads every sector before the sectors go.
    void Clear() override;

private:
    TLastRecentUsedSectorObjects lruList_;
    TMapObjectCache cache_;
    std::unique_ptr<TSectorObjectsCacher> cacher_;
};

} // namespace korvo

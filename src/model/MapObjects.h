// Map objects of a sector and the sector geometry block: the byte stream the
// data server keeps per sector and hands out unchanged.
//
//   F3 FF, UInt16 version (284 written), Int16 object count, then per object
//   in ascending ordinal ID order: ID (13 bytes), bounds X1 Y1 X2 Y2
//   (doubles), [16 obsolete bytes below version 261], the shape stream
//   (Shapes.h). A block without the signature is read from byte 0 as 256.
//
// A list that belongs to a sector (its owner) stamps the owner's layer and
// sector (one place shared by its objects) on every object it takes and
// enters the object in the map-object cache, which finds loaded objects by
// ID; objects leaving the list lose both and leave the cache. Cache
// inconsistencies are reported to the program's error manager, never raised.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"
#include "model/Shapes.h"

namespace korvo {

class TMapObjectCache;
class TSharedMemoryStream;
class TStream;

inline constexpr uint16_t kSectorBlockSignature = 0xFFF3;
inline constexpr uint16_t kSectorBlockVersion = 284;
// Versions a signed block may carry.
inline constexpr uint16_t kSectorBlockOldestVersion = 256;

// The layer and sector of the objects of one sector list, shared by them.
class TMapObjectPlace : public TRefObject {
public:
    TMapObjectPlace(std::string layerID, std::string sectorID)
        : LayerID(std::move(layerID)), SectorID(std::move(sectorID)) {}

    const std::string LayerID;
    const std::string SectorID;
};

class TMapObject : public TRefObject {
public:
    explicit TMapObject(TStoredObjectProvider* styleProvider) : shapes_(styleProvider) {}

    // The place's; empty while the object has none.
    const std::string& LayerID() const noexcept { return place_ ? place_->LayerID : NoPlaceID(); }
    const std::string& SectorID() const noexcept { return place_ ? place_->SectorID : NoPlaceID(); }
    const ComPtr<TMapObjectPlace>& Place() const noexcept { return place_; }
    // Nil takes the object out of any place.
    void SetPlace(ComPtr<TMapObjectPlace> place) noexcept { place_ = std::move(place); }
    // A place of the object's own.
    void SetPlace(std::string layerID, std::string sectorID);

    std::string ID;
    Geomet::TDRect Bounds;

    TShapeList& Shapes() noexcept { return shapes_; }
    const TShapeList& Shapes() const noexcept { return shapes_; }

    // One object record of the block at the current StreamVersion.
    void LoadFromStream(TStream& stream, TShapeStyleMemo* memo = nullptr);
    // The same from a block in memory: the contours stay shares of it.
    void LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo = nullptr);
    void SaveToStream(TStream& stream) const;

private:
    template <class Stream> void Load(Stream& stream, TShapeStyleMemo* memo);
    static const std::string& NoPlaceID() noexcept;

    ComPtr<TMapObjectPlace> place_;
    TShapeList shapes_;
};

// The sector a list belongs to, as the list sees it.
class TMapObjectListOwner {
public:
    virtual const std::string& OwnerLayerID() const = 0;
    virtual const std::string& OwnerSectorID() const = 0;
    virtual TMapObjectCache& OwnerCache() const = 0;
    // Frees what memory the sectors can give before a load is retried.
    virtual void FreeMemoryForLoad() = 0;

protected:
    ~TMapObjectListOwner() = default;
};

// The objects of one sector, sorted by ID in ordinal order; one reference on each.
class TMapObjectList : public TRefObject {
public:
    TMapObjectList(TStoredObjectProvider* styleProvider, TMapObjectListOwner* owner);
    ~TMapObjectList() override;

    TStoredObjectProvider* StyleProvider() const noexcept { return styleProvider_; }
    TMapObjectListOwner* Owner() const noexcept { return owner_; }
    // Detaching leaves the objects where they are.
    void SetOwner(TMapObjectListOwner* owner) noexcept { owner_ = owner; }

    int32_t GetCount() const noexcept { return items_.Count(); }
    TMapObject* GetItem(int32_t index) const { return static_cast<TMapObject*>(items_.Get(index)); }
    // Index is the first position whose ID is not less than id.
    bool Find(std::string_view id, int32_t& index) const;
    TMapObject* FindObject(std::string_view id) const;
    // Before an object with the same ID.
    void Add(TMapObject* object);
    void Remove(TMapObject* object);
    void Delete(int32_t index);
    void Clear();

    // Decodes a block. A decode error is logged once with the context
    // "TMapObjectList.LoadFromStream" and swallowed unless strict; the
    // objects read before it stay. False when the block was not read
    // completely. StreamVersion is restored on every path. Errors of the
    // header pass to the caller.
    bool LoadFromStream(TStream& stream, bool strict = false);
    // More than 32767 objects raise before anything is written.
    void SaveToStream(TStream& stream) const;
    // Every shape without style gets the layer's first geometry style, else
    // its first style; a layer without styles leaves them. An unknown layer
    // raises the layer provider's "not found" error.
    void AssignDefaultStyles(std::string_view layerID);

private:
    // Reads the objects after the header; the out-of-memory retry goes through here.
    void ReadObjects(TStream& stream);
    template <class Stream> void ReadObjectsFrom(Stream& stream);
    // Adds the objects just read, in their order.
    void AddRead(const std::vector<ComPtr<TMapObject>>& objects);
    // Add, the object's ID hashed for the cache already.
    void Add(TMapObject* object, size_t hash);
    void Leaving(TMapObject* object);
    // The owner's layer and sector as they are now, made anew when they changed.
    const ComPtr<TMapObjectPlace>& OwnerPlace();

    TStoredObjectProvider* styleProvider_;
    TMapObjectListOwner* owner_; // not counted
    ComPtr<TMapObjectPlace> place_;
    TRefObjectList items_{false};
};

// A list of the loaded objects that share one ID, in the order they came.
class TMapObjectCacheItem : public TRefObject {
public:
    TRefObjectList Objects{false};
};

// Loaded map objects by ID. An entry is one object or, while several loaded
// objects share the ID, a TMapObjectCacheItem; the cache holds one reference
// on what it stores. The entries sit in an open-addressed table (linear
// probing, at most half full, no tombstones: a removal shifts the entries
// after it back), filed under the ID of the object or of the item's first
// object, which must not change while the object is in the cache.
class TMapObjectCache {
public:
    TMapObjectCache();
    ~TMapObjectCache();
    TMapObjectCache(const TMapObjectCache&) = delete;
    TMapObjectCache& operator=(const TMapObjectCache&) = delete;

    // The very same object twice is reported, then listed again.
    void Add(TMapObject* object);
    // An object not in the cache is reported.
    void Remove(TMapObject* object);
    // The first object with the ID, or nil.
    TMapObject* Find(std::string_view id) const;
    // Starts bringing the slot of id into the processor's cache ahead of an Add.
    void Prefetch(std::string_view id) const { Prefetch(Hash(id)); }
    // The same with the ID's hash (Hash), which Add may be given too.
    void Prefetch(size_t hash) const;
    void Add(TMapObject* object, size_t hash);
    static size_t Hash(std::string_view id);
    // The number of IDs held.
    int32_t GetCount() const noexcept { return count_; }
    void Clear();

private:
    // A slot is free while Entry is nil; Hash is that of the entry's ID.
    struct TSlot {
        size_t Hash = 0;
        ComPtr<TRefObject> Entry;
    };
    // The slot that holds id, else the free slot where it would go.
    size_t FindSlot(std::string_view id, size_t hash) const;
    // Doubles the table; slot indexes change.
    void Grow();
    // Frees the slot and shifts back the entries that probed past it.
    void EraseSlot(size_t index);

    std::vector<TSlot> slots_; // a power of two in size
    int32_t count_ = 0;
};

} // namespace korvo

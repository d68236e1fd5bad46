// The map-object manager of an open database: for every map object its layer
// and the sector whose geometry block holds it (KORVO_OBJINFO), and the
// topological links between pairs of objects (KORVO_LINKS), both held in
// memory as 6-byte identifiers from Open to Close. It serves the methods of
// the remote map-object interface, the map-object requests in binary form,
// the link requests of the database's XML requests, and passes sector
// geometry through to the sector cache.
//
// Invariants: ObjectInfos is sorted by object identifier (CompareBinIds:
// number, then space), so lookups bisect; Links keeps the order of
// TBinIdPairList (insertion order, a removed pair's place taken by the last).
// Memory changes only after the statements that write the change succeeded;
// changes of several statements run in one transaction when none is open.
//
// Streamed answers go out in chunks of at most 240 000 bytes and stop between
// chunks once the caller cancelled; the answer then closes normally. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/BinIds.h"
#include "db/ZeDbs.h"
#include "remote/KorvoServerTlb.h"
#include "remote/SimpleNet.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

struct ISimpleParams;
class TLockManager;
class TNotifyManager;
class TSectorsData;

inline constexpr const char* ObjectInfoNotFoundText =
    "Ошибка получения информации об объекте: не найден идентификатор [%s]";
inline constexpr const char* ObjectInfoDeleteNotFoundText =
    "Ошибка удаления информации об объекте: не найден идентификатор [%s]";
inline constexpr const char* MapObjectsUnknownRequestText =
    "Неизвестный код функции [%d] (TMapObjectManager.HandleBinaryRequest)";
// The notification subject of map-object changes (published by clients).
inline constexpr const char* MapObjectsSubject = "SysMapObjects";
// The batch size of link deletions by object when the server sets none.
constexpr int32_t DefaultMapObjectsBatchCount = 100;
// Entries per chunk of the layer streams (240 000 bytes each).
constexpr size_t ObjectSectorPairsPerChunk = 10'000;
constexpr size_t ObjectIDsPerChunk = 20'000;

// The layer and sector of an object, as binary request 1 answers them.
struct TReducedObjectInfo {
    TBinId LayerID;
    TBinId SectorID;
};
static_assert(sizeof(TReducedObjectInfo) == 12);

// The fields of a TObjectInfo.
inline TBinId ObjectIdOf(const TObjectInfo& info) {
    return info[0];
}
inline TBinId LayerIdOf(const TObjectInfo& info) {
    return info[1];
}
inline TBinId SectorIdOf(const TObjectInfo& info) {
    return info[2];
}

// What the calling connection may write and read: the refusal text for the
// objects of a layer (their geometry, entries and links) or for a sector's
// geometry block, "" when it passes. Missing checks let everything pass.
struct TMapObjectWriteChecks {
    std::function<std::string(const TBinId& layerId)> LayerRefusal;
    std::function<std::string(std::string_view sectorId)> SectorRefusal;
    std::function<std::string(const TBinId& layerId)> LayerReadRefusal;
    std::function<std::string(std::string_view sectorId)> SectorReadRefusal;
};

class TMapObjectManager : public TOrbObject, public IKorvoServerMapObjects {
public:
    // Registers the notification subject. None of the three is owned; the
    // sector cache may be nullptr (no geometry until one is given).
    TMapObjectManager(TSectorsData* sectors, TLockManager& locks, TNotifyManager& notify);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)

    // Keeps the connection, reads "READONLY" ("1": read-only) and loads both tables.
    void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    // Drops the connection and the object entries.
    void Close();
    // Drops the connection, the sector cache, the entries and the links.
    void Detach();
    bool Opened() const noexcept { return db_ != nullptr; }
    bool ReadOnly() const noexcept { return readOnly_; }
    int32_t NotifySubject() const noexcept { return notifySubject_; }
    // The size of the batches of RemoveTopoLinksFor (the server's
    // "batch-count"); 0 or less puts every identifier into one statement.
    void SetBatchCount(int32_t count) noexcept { batchCount_ = count; }
    int32_t BatchCount() const noexcept { return batchCount_; }
    void SetWriteChecks(TMapObjectWriteChecks checks) { checks_ = std::move(checks); }
    // Reads the object entries and the links again (after a rollback).
    void Reload();

    const std::vector<TObjectInfo>& ObjectInfos() const noexcept { return objectInfos_; }
    const TBinIdPairList& Links() const noexcept { return links_; }

    // ---- the remote methods (identifier texts parse as StrToBinId does)
    std::vector<uint8_t> GetSectorData(std::string_view sectorId) override;
    void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) override;
    bool IsObjectInfoExists(std::string_view id) override;
    // A missing object raises ObjectInfoNotFoundText.
    void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) override;
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId, std::string_view sectorId) override;
    void DeleteObjectInfo(std::string_view id) override;
    // The rows of the layer, then its entries.
    void DeleteObjectInfoForLayer(std::string_view layerId) override;
    // Per entry of the layer, in list order: 12 characters of the object
    // identifier and 12 of the sector's; nothing for an empty layer.
    void GetObjectSectorsForLayer(std::string_view layerId, IResponseWriter& writer);
    // Per entry of the layer, in list order: 12 characters of the object identifier.
    void GetObjectInfoForLayer(std::string_view layerId, IResponseWriter& writer);
    // The same two answers kept in memory, for a caller on the server.
    ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view layerId) override;
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId) override;
    // The identifiers linked to the object, once each in pair-list order, as
    // a variant array from 0 (empty for a text that does not parse).
    Variant GetTopoLinks(std::string_view id) override;
    // Makes the object's links exactly the identifiers of the variant array
    // (anything else: none).
    void SetTopoLinks(std::string_view id, const Variant& links) override;

    // ---- for the database object and its requests
    // The object identifiers of the layer's entries in list order.
    TStringDynArray GetLayerObjectIDs(std::string_view layerId);
    // Each text is two identifiers joined by ";"; pairs that exist in either
    // order (or came earlier in the list) are skipped. A text without ";"
    // raises the assertion "Invalid params".
    void AddTopoLinks(const TStringDynArray& pairs);
    // Removes every link of the objects, by DELETE statements of at most
    // BatchCount identifiers each.
    void RemoveTopoLinksFor(const TStringDynArray& ids);
    // Deletes (each must have an entry, checked before anything changes),
    // then inserts and changes; entries that are already so are left alone.
    void ApplyObjectInfoUpdates(const TObjectInfoUpdates& updates);
    // request: the marshalled request after "<MapObjectsBinaryRequest/><!--"
    // and before "-->", its first byte the request code (0 to 4).
    void HandleBinaryRequest(std::span<const uint8_t> request, IResponseWriter& writer);

protected:
    ~TMapObjectManager() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    class TBinaryRequest;

    void CheckOpened() const;
    void CheckWritable() const;
    // Raises the refusal of the first of the layers the caller may not write.
    void CheckLayerWrites(const std::vector<TBinId>& layers) const;
    // Raises the refusal of the first layer of the objects (those with an
    // entry) whose objects the caller may not read.
    void CheckObjectReads(std::span<const TBinId> objects) const;
    void CheckLayerRead(const TBinId& layer) const;
    // The layer of an object that has an entry.
    std::optional<TBinId> LayerOf(const TBinId& object) const;
    void LoadObjectInfos();
    void LoadLinks();
    // The entry of the object; nullptr when none.
    const TObjectInfo* FindObjectInfo(const TBinId& id) const;
    size_t LowerBound(const TBinId& id) const;
    // Streams the object identifiers of the layer (withSector: each followed by
    // its sector's) as text, perChunk entries to a chunk.
    void StreamLayer(std::string_view layerId, size_t perChunk, bool withSector, IResponseWriter& writer);
    void DeleteLinksBatched(const char* column, std::vector<TBinId> ids);
    // Runs the statements of a link change (in one transaction of its own when
    // asked and none is open); on failure the links are read again from the
    // database before the failure passes on.
    void WriteLinkStatements(bool ownTransaction, const std::function<void()>& statements);

    void RequestUpdates(TBinaryRequest& request);
    void RequestObjectInfos(TBinaryRequest& request);
    void RequestLock(TBinaryRequest& request);
    void RequestUnlock(TBinaryRequest& request);
    void RequestLinks(TBinaryRequest& request);

    TSectorsData* sectors_;
    TLockManager& locks_;
    int32_t notifySubject_ = 0;
    ComPtr<IZeDb> db_;
    bool readOnly_ = false;
    int32_t batchCount_ = DefaultMapObjectsBatchCount;
    std::vector<TObjectInfo> objectInfos_;
    TBinIdPairList links_;
    TMapObjectWriteChecks checks_;
};

} // namespace korvo

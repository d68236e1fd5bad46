// Map-object manager: the object entries and links in memory, their writes
// through the server SQL helpers, the layer streams and the binary requests.
#include "server/MapObjectManager.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "base/SimpleParams.h"
#include "db/ResponseStreams.h"
#include "db/StrMarshals.h"
#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/CreateSysTables.h"
#include "server/IDManagers.h"
#include "server/LockManagers.h"
#include "server/NotifyManagers.h"
#include "server/SectorData.h"

namespace korvo {

namespace {

const std::string kObjInfoTable(tnObjInfo);
const std::string kLinksTable(tnLinks);
// The order is a contract: LoadObjectInfos puts column i into element i of a TObjectInfo, and
// ApplyObjectInfoUpdates builds its rows in the same order. Reordering the names would mix up
// objects, layers and sectors without an error.
const TStringDynArray kObjInfoColumns{"ID", "LAYERID", "SECTORID"};
// Index 0 matches member A of a pair and index 1 matches member B; RemoveTopoLinksFor picks the
// column for its deletes by these indexes.
const TStringDynArray kLinkColumns{"OBJECT1ID", "OBJECT2ID"};
// Used just to size the buffers in StreamLayer, so a text of another length would cost a
// reallocation and not damage the output.
constexpr size_t kMapIdTextLength = 12;

bool MapIdLess(const TBinId& a, const TBinId& b) {
    return CompareBinIds(a, b) < 0;
}

bool ObjectInfoLess(const TObjectInfo& a, const TObjectInfo& b) {
    return MapIdLess(ObjectIdOf(a), ObjectIdOf(b));
}

// An identifier as a single number, for sets and maps.
uint64_t MapIdKey(const TBinId& id) {
    // The cast comes before the shift so that the shift runs in 64 bits. Space 1 with Number 5
    // gives 0x100000005.
    return uint64_t(id.Space) << 32 | id.Number;
}

// A stored identifier text: rows with a blank text or one that does not
// parse ("NOID") are not map objects.
bool TryStoredMapId(const std::string& text, TBinId& id) {
    return !Trim(text).empty() && TryStrToBinId(text, id);
}

void AppendMapIdText(std::vector<uint8_t>& chunk, const TBinId& id) {
    const std::string text = BinIdToStr(id);
    chunk.insert(chunk.end(), text.begin(), text.end());
}

// Copies the value as it lies in memory, so the layout of T is the layout of the answer; T must
// hold plain data without pointers.
template <class T> void AppendMapIdBytes(std::vector<uint8_t>& answer, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    answer.insert(answer.end(), bytes, bytes + sizeof(T));
}

// The other member of a pair that holds object; false for a pair without it.
bool TryLinkedMember(const TBinIdPair& pair, const TBinId& object, TBinId& other) {
    if (BinIdsEqual(pair.A, object)) {
        other = pair.B;
        return true;
    }
    if (BinIdsEqual(pair.B, object)) {
        other = pair.A;
        return true;
    }
    return false;
}

// The resource name of a map object's logical lock.
std::string MapObjectLockName(const TBinId& id) {
    std::string name = "MapObjects\\";
    name += BinIdToStr(id);
    return name;
}

} // namespace

// The request bytes after the code, with the readers of its parts.
class TMapObjectManager::TBinaryRequest {
public:
    // The readers share one position in the bytes, so handlers must call them in the order in
    // which the parts were sent.
    TBinaryRequest(std::span<const uint8_t> bytes, IResponseWriter& writer)
        : reader(bytes, MarshalAnsiStrings), writer(writer) {}

    // An Int32 count and that many 6-byte identifiers.
    TBinIdDynArray ReadIds() {
        TBinIdDynArray ids(reader.ReadCount(sizeof(TBinId)));
        // The identifiers are read as one block straight into the array. A count of zero skips the
        // read, since data() of an empty vector may be null.
        if (!ids.empty()) reader.ReadBuffer(ids.data(), ids.size() * sizeof(TBinId));
        return ids;
    }
    // An Int32 count and that many 18-byte entries.
    TObjectInfoDynArray ReadObjectInfos() {
        TObjectInfoDynArray infos(reader.ReadCount(sizeof(TObjectInfo)));
        if (!infos.empty()) reader.ReadBuffer(infos.data(), infos.size() * sizeof(TObjectInfo));
        return infos;
    }
    // One chunk; nothing for no bytes.
    void Answer(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) writer.Write(bytes);
    }

    TStrUnmarshal reader;
    IResponseWriter& writer;
};

// The cast to the interface comes before the pointer is stored as void*, because the interface
// part may lie at another address than the object itself. Other identifiers go to the base class.
bool TMapObjectManager::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerMapObjects>::value) {
        *object = static_cast<IKorvoServerMapObjects*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

TMapObjectManager::TMapObjectManager(TSectorsData* sectors, TLockManager& locks, TNotifyManager& notify)
    : sectors_(sectors), locks_(locks), notifySubject_(notify.RegisterSubject(MapObjectsSubject)) {}

// The database pointer must be set before the two loads, which read through it. Only the exact
// text "1" makes the manager read-only; a missing parameter counts as writable.
void TMapObjectManager::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    db_ = std::move(db);
    readOnly_ = params.GetAsString(Variant("READONLY"), "") == "1";
    LoadObjectInfos();
    LoadLinks();
}

// Rebuilds both lists from the tables. Without an open database it returns quietly, unlike the
// calls that go through CheckOpened.
void TMapObjectManager::Reload() {
    if (!db_) return;
    LoadObjectInfos();
    LoadLinks();
}

// A null db_ is what marks the manager as closed: CheckOpened raises from then on, until Open sets
// a database again.
void TMapObjectManager::Close() {
    db_ = nullptr;
    objectInfos_.clear();
}

// Goes further than Close by dropping the sector data too. Open does not set sectors_ again, so
// the sector calls keep raising the closed text after a Detach.
void TMapObjectManager::Detach() {
    db_ = nullptr;
    sectors_ = nullptr;
    objectInfos_.clear();
    links_.Clear();
}

void TMapObjectManager::CheckOpened() const {
    if (!db_) throw Exception(DbClosedText);
}

void TMapObjectManager::CheckWritable() const {
    if (readOnly_) throw Exception(DbReadOnlyText);
}

namespace {

// Raises the refusal of the first layer check refuses, each layer asked once.
void CheckMapLayers(const std::function<std::string(const TBinId& layerId)>& check,
                    std::span<const TBinId> layers) {
    // With no check installed there are no limits. Otherwise an empty answer from the check means
    // permission, and any other text becomes the message of the exception.
    if (!check) return;
    std::set<uint64_t> asked;
    for (const TBinId& layer : layers) {
        // insert reports false for a layer already in the set, so layers 7, 7, 9 lead to two
        // questions, not three.
        if (!asked.insert(MapIdKey(layer)).second) continue;
        if (std::string refusal = check(layer); !refusal.empty()) throw Exception(refusal);
    }
}

} // namespace

void TMapObjectManager::CheckLayerWrites(const std::vector<TBinId>& layers) const {
    CheckMapLayers(checks_.LayerRefusal, layers);
}

void TMapObjectManager::CheckLayerRead(const TBinId& layer) const {
    CheckMapLayers(checks_.LayerReadRefusal, std::span(&layer, 1));
}

void TMapObjectManager::CheckObjectReads(std::span<const TBinId> objects) const {
    // Leaves early to save the search for each object's layer when there is nothing to ask.
    if (!checks_.LayerReadRefusal) return;
    std::vector<TBinId> layers;
    // An object without an entry has no layer, so it adds nothing to the list and cannot cause a
    // refusal.
    for (const TBinId& object : objects)
        if (const std::optional<TBinId> layer = LayerOf(object)) layers.push_back(*layer);
    CheckMapLayers(checks_.LayerReadRefusal, layers);
}

// Returns a copy of the layer, which stays valid after the entries move; the pointer from
// FindObjectInfo would not.
std::optional<TBinId> TMapObjectManager::LayerOf(const TBinId& object) const {
    const TObjectInfo* info = FindObjectInfo(object);
    return info ? std::optional<TBinId>(LayerIdOf(*info)) : std::nullopt;
}

void TMapObjectManager::LoadObjectInfos() {
    objectInfos_.clear();
    for (const ComPtr<IZeDbCursor> rows = SelectRows(*db_, kObjInfoTable, kObjInfoColumns, {}, {}); !rows->Eof();
         rows->Next()) {
        TObjectInfo info;
        bool valid = true;
        // The first column that does not parse ends the loop and drops the whole row, so an entry
        // in memory has all three identifiers.
        for (size_t i = 0; i < info.size() && valid; ++i) {
            TBinId id;
            valid = TryStoredMapId(rows->GetAsString(int32_t(i), ""), id);
            info[i] = id;
        }
        if (valid) objectInfos_.push_back(info);
    }
    // The binary search in LowerBound and the merge in ApplyObjectInfoUpdates both rely on this
    // order by object identifier. The query asks for no order, so it is made here.
    std::sort(objectInfos_.begin(), objectInfos_.end(), ObjectInfoLess);
}

void TMapObjectManager::LoadLinks() {
    links_.Clear();
    // The row count serves to make room before the pairs arrive. No cursor, or one without rows,
    // skips this step, and a negative count is taken as zero.
    if (const ComPtr<IZeDbCursor> count = db_->ExecSQL("SELECT Count(*) FROM [" + kLinksTable + "]", false);
        count && !count->Eof())
        links_.Grow(std::max(count->GetAsInteger(0, 0), 0));
    for (const ComPtr<IZeDbCursor> rows = SelectRows(*db_, kLinksTable, kLinkColumns, {}, {}); !rows->Eof();
         rows->Next()) {
        TBinId a, b;
        if (TryStoredMapId(rows->GetAsString(0, ""), a) && TryStoredMapId(rows->GetAsString(1, ""), b))
            links_.Add(a, b);
    }
}

// Gives the first position whose identifier is not less than id. With identifiers 2, 5 and 9 in
// memory, 5 gives 1, 6 gives 2 and 10 gives 3, which is the size of the list.
size_t TMapObjectManager::LowerBound(const TBinId& id) const {
    const auto found = std::lower_bound(objectInfos_.begin(), objectInfos_.end(), id,
                                        [](const TObjectInfo& info, const TBinId& key) {
                                            return MapIdLess(ObjectIdOf(info), key);
                                        });
    return size_t(found - objectInfos_.begin());
}

const TObjectInfo* TMapObjectManager::FindObjectInfo(const TBinId& id) const {
    const size_t at = LowerBound(id);
    // The position alone proves nothing: it may be the end, or the next larger identifier. The end
    // is tested first because the second test reads the entry. The returned pointer holds until
    // the list next changes.
    if (at == objectInfos_.size() || !BinIdsEqual(ObjectIdOf(objectInfos_[at]), id)) return nullptr;
    return &objectInfos_[at];
}

// ---- sector geometry

std::vector<uint8_t> TMapObjectManager::GetSectorData(std::string_view sectorId) {
    CheckOpened();
    if (!sectors_) throw Exception(DbClosedText);
    if (checks_.SectorReadRefusal)
        if (std::string refusal = checks_.SectorReadRefusal(sectorId); !refusal.empty())
            throw Exception(refusal);
    return sectors_->Get(sectorId);
}

void TMapObjectManager::UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) {
    CheckOpened();
    CheckWritable();
    if (!sectors_) throw Exception(DbClosedText);
    // The sector's own refusal is asked after the open and read-only tests and before the write,
    // so a refused call leaves the sector data as it was.
    if (checks_.SectorRefusal)
        if (std::string refusal = checks_.SectorRefusal(sectorId); !refusal.empty()) throw Exception(refusal);
    sectors_->Update(sectorId, data);
}

// ---- object entries

bool TMapObjectManager::IsObjectInfoExists(std::string_view id) {
    CheckOpened();
    const TBinId object = StrToBinId(id);
    CheckObjectReads(std::span(&object, 1));
    // An unknown object passes the read check above for want of a layer and is answered with false
    // instead of an exception.
    return FindObjectInfo(object) != nullptr;
}

void TMapObjectManager::GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) {
    CheckOpened();
    const TBinId id = StrToBinId(objectId);
    const TObjectInfo* info = FindObjectInfo(id);
    if (!info) throw Exception(Format(ObjectInfoNotFoundText, {BinIdToStr(id)}));
    // Both output strings are assigned after this check, so a refused caller gets neither of them.
    CheckLayerRead(LayerIdOf(*info));
    layerId = BinIdToStr(LayerIdOf(*info));
    sectorId = BinIdToStr(SectorIdOf(*info));
}

// Works as insert or update: an unknown object gets a new entry, a known one is moved, and one
// that already has this layer and sector causes no write.
void TMapObjectManager::UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                                         std::string_view sectorId) {
    TObjectInfoUpdates updates;
    updates.Updates.push_back({StrToBinId(objectId), StrToBinId(layerId), StrToBinId(sectorId)});
    ApplyObjectInfoUpdates(updates);
}

// A single delete through the common path, so an unknown identifier raises the exception that
// ApplyObjectInfoUpdates keeps for deletes.
void TMapObjectManager::DeleteObjectInfo(std::string_view id) {
    TObjectInfoUpdates updates;
    updates.Deletes.push_back(StrToBinId(id));
    ApplyObjectInfoUpdates(updates);
}

// Applies deletes and updates as one change in three stages: check everything, write the rows,
// then change memory. An exception in the first two leaves objectInfos_ as it was. Positions, not
// pointers, carry the found entries from stage to stage.
void TMapObjectManager::ApplyObjectInfoUpdates(const TObjectInfoUpdates& updates) {
    CheckOpened();
    CheckWritable();
    // Positions of the entries that go; every one must exist.
    std::vector<size_t> deleted;
    deleted.reserve(updates.Deletes.size());
    for (const TBinId& id : updates.Deletes) {
        const TObjectInfo* info = FindObjectInfo(id);
        if (!info) throw Exception(Format(ObjectInfoDeleteNotFoundText, {BinIdToStr(id)}));
        deleted.push_back(size_t(info - objectInfos_.data()));
    }
    // The binary search and the erase below need ascending positions without repeats. Deletes
    // found at 4, 2 and 4 become 2 and 4, so naming an object twice is harmless.
    std::sort(deleted.begin(), deleted.end());
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
    // The layers whose objects change: where they are, and where they go.
    std::vector<TBinId> layers;
    for (const size_t at : deleted) layers.push_back(LayerIdOf(objectInfos_[at]));
    for (const TObjectInfo& update : updates.Updates) {
        layers.push_back(LayerIdOf(update));
        // Moving an object from layer 3 to layer 8 needs permission for both: 8 comes from the
        // update, 3 from the entry in memory. A new object adds just its target layer.
        if (const std::optional<TBinId> now = LayerOf(ObjectIdOf(update))) layers.push_back(*now);
    }
    CheckLayerWrites(layers);

    // The updates against the entries left after the deletes.
    TObjectInfoDynArray fresh;
    std::vector<std::pair<size_t, TObjectInfo>> changed;
    for (const TObjectInfo& update : updates.Updates) {
        const TObjectInfo* info = FindObjectInfo(ObjectIdOf(update));
        const size_t at = info ? size_t(info - objectInfos_.data()) : 0;
        // An object that is deleted and updated in the same call counts as new, because its old
        // row will be gone by the time the update is written. at is 0 for an unknown object, but
        // the test of info comes first, so that 0 is not used.
        if (!info || std::binary_search(deleted.begin(), deleted.end(), at)) {
            fresh.push_back(update);
        } else if (!BinIdsEqual(LayerIdOf(*info), LayerIdOf(update)) ||
                   !BinIdsEqual(SectorIdOf(*info), SectorIdOf(update))) {
            changed.emplace_back(at, update);
        }
    }
    // Updates that match what is stored were put in no list, so a call made only of those ends
    // here without touching the database.
    if (deleted.empty() && fresh.empty() && changed.empty()) return;

    const auto rowOf = [](const TObjectInfo& info) {
        return TVariantDynArray{Variant(BinIdToStr(ObjectIdOf(info))), Variant(BinIdToStr(LayerIdOf(info))),
                                Variant(BinIdToStr(SectorIdOf(info)))};
    };
    // One statement runs alone (the driver keeps its rows together).
    const int statements = int(!deleted.empty()) + int(!fresh.empty()) + int(!changed.empty());
    WithOwnTransaction(*db_, statements > 1, [&] {
        // Deletes run before inserts. For an object in both lists the opposite order would delete
        // the row just inserted, since the delete goes by ID.
        if (!deleted.empty()) {
            TVariantTable keys;
            for (const size_t at : deleted)
                keys.push_back({Variant(BinIdToStr(ObjectIdOf(objectInfos_[at])))});
            db_->DeleteRows(kObjInfoTable, {"ID"}, keys);
        }
        if (!fresh.empty()) {
            TVariantTable rows;
            for (const TObjectInfo& info : fresh)
                rows.push_back(rowOf(info));
            db_->InsertRows(kObjInfoTable, kObjInfoColumns, rows);
        }
        if (!changed.empty()) {
            TVariantTable rows;
            for (const auto& [at, info] : changed)
                rows.push_back(rowOf(info));
            db_->UpdateRows(kObjInfoTable, kObjInfoColumns, 1, rows);
        }
    });

    // Memory follows the committed rows: changes in place, then the deletes,
    // then the new entries merged in at their sorted places.
    for (const auto& [at, info] : changed)
        objectInfos_[at] = info;
    if (!deleted.empty()) {
        size_t next = 0;
        size_t index = 0;
        // Walks the list and the sorted positions together. With five entries and deleted = {1,
        // 3}, next moves on at index 1 and again at index 3, leaving the old entries 0, 2 and 4.
        // This needs one call per entry from front to back, and the counters are captured by
        // reference so that copies of the lambda share them.
        std::erase_if(objectInfos_, [&](const TObjectInfo&) {
            const bool gone = next < deleted.size() && deleted[next] == index;
            if (gone) ++next;
            ++index;
            return gone;
        });
    }
    if (!fresh.empty()) {
        std::stable_sort(fresh.begin(), fresh.end(), ObjectInfoLess);
        // insert may move the whole list, so its returned iterator marks where the new part
        // starts. Both parts are sorted at this point, as the merge requires: 1, 4, 9 followed by
        // 2, 7 becomes 1, 2, 4, 7, 9.
        const auto middle = objectInfos_.insert(objectInfos_.end(), fresh.begin(), fresh.end());
        std::inplace_merge(objectInfos_.begin(), middle, objectInfos_.end(), ObjectInfoLess);
    }
}

void TMapObjectManager::DeleteObjectInfoForLayer(std::string_view layerId) {
    CheckOpened();
    CheckWritable();
    const TBinId layer = StrToBinId(layerId);
    CheckLayerWrites({layer});
    // The row delete comes first; if it raises, the entries in memory stay. Links of the removed
    // objects are not touched here.
    DeleteRow(*db_, kObjInfoTable, {"LAYERID"}, {Variant(BinIdToStr(layer))});
    std::erase_if(objectInfos_, [&](const TObjectInfo& info) { return BinIdsEqual(LayerIdOf(info), layer); });
}

// The list is sorted by object, not by layer, so finding a layer's objects takes a full pass. The
// result comes out in order of object identifier.
TStringDynArray TMapObjectManager::GetLayerObjectIDs(std::string_view layerId) {
    CheckOpened();
    const TBinId layer = StrToBinId(layerId);
    TStringDynArray ids;
    for (const TObjectInfo& info : objectInfos_)
        if (BinIdsEqual(LayerIdOf(info), layer)) ids.push_back(BinIdToStr(ObjectIdOf(info)));
    return ids;
}

void TMapObjectManager::GetObjectSectorsForLayer(std::string_view layerId, IResponseWriter& writer) {
    StreamLayer(layerId, ObjectSectorPairsPerChunk, true, writer);
}

void TMapObjectManager::GetObjectInfoForLayer(std::string_view layerId, IResponseWriter& writer) {
    StreamLayer(layerId, ObjectIDsPerChunk, false, writer);
}

ComPtr<IResponseReader> TMapObjectManager::GetObjectSectorsForLayer(std::string_view layerId) {
    // Runs the streaming overload against a writer that collects in memory, so both forms give the
    // same chunks and make the same checks.
    return MemoryResponseOf([&](IResponseWriter& chunks) { GetObjectSectorsForLayer(layerId, chunks); });
}

ComPtr<IResponseReader> TMapObjectManager::GetObjectInfoForLayer(std::string_view layerId) {
    return MemoryResponseOf([&](IResponseWriter& chunks) { GetObjectInfoForLayer(layerId, chunks); });
}

// Packs the texts back to back without separators; a reader has to split them by length. With
// perChunk 2 and five matching objects the writes carry 2, 2 and 1 entries. A layer without
// objects writes nothing.
void TMapObjectManager::StreamLayer(std::string_view layerId, size_t perChunk, bool withSector,
                                    IResponseWriter& writer) {
    CheckOpened();
    const TBinId layer = StrToBinId(layerId);
    CheckLayerRead(layer);
    const size_t entryBytes = withSector ? 2 * kMapIdTextLength : kMapIdTextLength;
    std::vector<uint8_t> chunk;
    size_t inChunk = 0;
    for (const TObjectInfo& info : objectInfos_) {
        if (!BinIdsEqual(LayerIdOf(info), layer)) continue;
        if (chunk.empty()) chunk.reserve(perChunk * entryBytes);
        AppendMapIdText(chunk, ObjectIdOf(info));
        if (withSector) AppendMapIdText(chunk, SectorIdOf(info));
        if (++inChunk < perChunk) continue;
        // Cancellation is looked at just before a write, the costly step, and not for every entry.
        if (writer.IsCancelled()) return;
        writer.Write(chunk);
        chunk.clear();
        inChunk = 0;
    }
    // Sends the last, partly filled chunk. After a full one the buffer was cleared, so an exact
    // multiple of perChunk adds no empty write.
    if (!chunk.empty() && !writer.IsCancelled()) writer.Write(chunk);
}

// ---- links

Variant TMapObjectManager::GetTopoLinks(std::string_view id) {
    CheckOpened();
    std::vector<Variant> linked;
    TBinId object;
    // A text that does not parse gives an empty array here, while SetTopoLinks raises for it.
    if (TryStrToBinId(id, object)) {
        CheckObjectReads(std::span(&object, 1));
        std::set<uint64_t> seen;
        for (int32_t i = 0; i < links_.GetCount(); ++i) {
            TBinId other;
            if (!TryLinkedMember(links_.Get(i), object, other)) continue;
            // The same neighbour can turn up in more than one pair, for instance as 1-2 and 2-1;
            // the set lets it into the answer once.
            if (seen.insert(MapIdKey(other)).second) linked.emplace_back(BinIdToStr(other));
        }
    }
    return Variant::CreateVariantArray(linked);
}

// Makes the given identifiers the full set of the object's links by writing only the difference.
// If object 1 is linked to 2 and 3 and the call passes 3 and 4, the pair with 2 is removed, the
// pair with 3 stays and a pair with 4 is added.
void TMapObjectManager::SetTopoLinks(std::string_view id, const Variant& links) {
    CheckOpened();
    CheckWritable();
    const TBinId object = StrToBinId(id);
    if (const std::optional<TBinId> layer = LayerOf(object)) CheckLayerWrites({*layer});
    std::vector<TBinId> wanted;
    // A value that is not an array leaves wanted empty, which removes all links of the object.
    if (const Variant& array = links.Deref(); array.IsArray()) {
        // The bounds need not start at zero: 1 to 3 gives 3 elements, and a high bound one below
        // the low bound gives 0. The 64-bit type keeps the subtraction from overflowing.
        const int64_t count = int64_t(array.HighBound(1)) - array.LowBound(1) + 1;
        for (int64_t i = 0; i < count; ++i)
            wanted.push_back(StrToBinId(array.GetElementAt(i).AsString()));
    }
    std::sort(wanted.begin(), wanted.end(), MapIdLess);
    wanted.erase(std::unique(wanted.begin(), wanted.end(), BinIdsEqual), wanted.end());

    // From the last pair to the first, as the removals will run: the places
    // of the pairs to remove, and which wanted identifiers are linked already.
    std::vector<int32_t> removeAt;
    TVariantTable removedRows;
    std::vector<bool> linked(wanted.size(), false);
    for (int32_t i = links_.GetCount() - 1; i >= 0; --i) {
        const TBinIdPair pair = links_.Get(i);
        TBinId other;
        if (!TryLinkedMember(pair, object, other)) continue;
        const auto found = std::lower_bound(wanted.begin(), wanted.end(), other, MapIdLess);
        if (found != wanted.end() && BinIdsEqual(*found, other)) {
            linked[size_t(found - wanted.begin())] = true;
        } else {
            removeAt.push_back(i);
            // The row keeps the pair's own order, not object first, because the delete compares
            // both columns and the object may stand in either.
            removedRows.push_back({Variant(BinIdToStr(pair.A)), Variant(BinIdToStr(pair.B))});
        }
    }
    std::vector<TBinId> added;
    TVariantTable addedRows;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (linked[i]) continue;
        added.push_back(wanted[i]);
        addedRows.push_back({Variant(BinIdToStr(object)), Variant(BinIdToStr(wanted[i]))});
    }
    if (removeAt.empty() && added.empty()) return;

    // Two statements need a transaction so that the old links cannot vanish without the new ones
    // arriving; a single statement does without.
    WriteLinkStatements(!removedRows.empty() && !addedRows.empty(), [&] {
        if (!removedRows.empty()) db_->DeleteRows(kLinksTable, kLinkColumns, removedRows);
        if (!addedRows.empty()) db_->InsertRows(kLinksTable, kLinkColumns, addedRows);
    });
    // removeAt runs from high to low. Removing position 5 before position 2 leaves 2 pointing at
    // the same pair; the other way round, later places would shift.
    for (const int32_t i : removeAt)
        links_.Delete(i);
    for (const TBinId& other : added)
        links_.Add(object, other);
}

void TMapObjectManager::WriteLinkStatements(bool ownTransaction, const std::function<void()>& statements) {
    try {
        // On success this returns with memory unchanged, and the callers then edit links_
        // themselves. On failure the exception passes through them, so those edits are skipped.
        WithOwnTransaction(*db_, ownTransaction, statements);
    } catch (...) {
        // Memory follows what the database holds now.
        try {
            LoadLinks();
        } catch (...) {
            // The first failure is the one to report.
        }
        // Raises the exception of the outer handler again: the inner one is finished by now, even
        // if LoadLinks failed.
        throw;
    }
}

void TMapObjectManager::AddTopoLinks(const TStringDynArray& pairs) {
    CheckOpened();
    CheckWritable();
    TBinIdPairDynArray fresh;
    std::set<std::pair<uint64_t, uint64_t>> requested;
    for (const std::string& text : pairs) {
        // Splits at the first semicolon: the text before it is the first object, all the text
        // after it the second.
        const size_t split = text.find(';');
        KORVO_ASSERT_MSG(split != std::string::npos, "Invalid params");
        const TBinId a = StrToBinId(std::string_view(text).substr(0, split));
        const TBinId b = StrToBinId(std::string_view(text).substr(split + 1));
        if (links_.IndexOf(a, b) >= 0) continue;
        // Ordering the two keys makes "1;2" and "2;1" the same request, so the second is dropped.
        // The type is spelled out on purpose: std::minmax returns references to its temporary
        // arguments, and auto would keep them after those are gone.
        const std::pair<uint64_t, uint64_t> key = std::minmax(MapIdKey(a), MapIdKey(b));
        if (!requested.insert(key).second) continue;
        fresh.push_back({a, b});
    }
    // A link belongs to both objects: one of them must be the caller's to change.
    if (checks_.LayerRefusal) {
        std::map<uint64_t, std::string> refusals;
        // Three answers: no value for an object without an entry, an empty text for permission,
        // and the refusal otherwise. Each layer's answer is kept in the map, so many pairs on one
        // layer ask once.
        const auto refusalOf = [&](const TBinId& object) -> std::optional<std::string> {
            const std::optional<TBinId> layer = LayerOf(object);
            if (!layer) return std::nullopt;
            const auto [at, inserted] = refusals.try_emplace(MapIdKey(*layer));
            if (inserted) at->second = checks_.LayerRefusal(*layer);
            return at->second;
        };
        for (const TBinIdPair& pair : fresh) {
            const std::optional<std::string> a = refusalOf(pair.A);
            const std::optional<std::string> b = refusalOf(pair.B);
            // A pair passes if either side is permitted, or if neither object has an entry. With A
            // refused and B without an entry it fails, since nobody permitted it; the text raised
            // is A's if A has a layer, otherwise B's.
            if ((a && a->empty()) || (b && b->empty()) || (!a && !b)) continue;
            throw Exception(a ? *a : *b);
        }
    }
    if (fresh.empty()) return;
    TVariantTable rows;
    for (const TBinIdPair& pair : fresh)
        rows.push_back({Variant(BinIdToStr(pair.A)), Variant(BinIdToStr(pair.B))});
    // All rows go in one call and memory gains the pairs after it returns, so a failed insert
    // leaves links_ as it was.
    db_->InsertRows(kLinksTable, kLinkColumns, rows);
    for (const TBinIdPair& pair : fresh)
        links_.Add(pair.A, pair.B);
}

void TMapObjectManager::RemoveTopoLinksFor(const TStringDynArray& ids) {
    CheckOpened();
    CheckWritable();
    std::vector<TBinId> objects;
    for (const std::string& text : ids)
        objects.push_back(StrToBinId(text));
    if (objects.empty()) return;
    std::vector<TBinId> layers;
    for (const TBinId& object : objects)
        if (const std::optional<TBinId> layer = LayerOf(object)) layers.push_back(*layer);
    // Every listed object with a layer must be permitted, unlike AddTopoLinks, where one side of
    // the pair is enough.
    CheckLayerWrites(layers);
    std::sort(objects.begin(), objects.end(), MapIdLess);
    const auto isListed = [&](const TBinId& id) {
        return std::binary_search(objects.begin(), objects.end(), id, MapIdLess);
    };

    std::vector<int32_t> removeAt;
    std::array<std::vector<TBinId>, 2> byColumn;
    for (int32_t i = links_.GetCount() - 1; i >= 0; --i) {
        const TBinIdPair pair = links_.Get(i);
        // Each pair goes under one column only. If both members are listed, the delete on the
        // first column already takes the row, and an entry under the second would be extra work.
        if (isListed(pair.A)) {
            byColumn[0].push_back(pair.A);
        } else if (isListed(pair.B)) {
            byColumn[1].push_back(pair.B);
        } else {
            continue;
        }
        removeAt.push_back(i);
    }
    if (removeAt.empty()) return;

    // A transaction is used in all cases, because the two calls may run several statements,
    // depending on how many identifiers there are.
    WriteLinkStatements(true, [&] {
        DeleteLinksBatched(kLinkColumns[0].c_str(), std::move(byColumn[0]));
        DeleteLinksBatched(kLinkColumns[1].c_str(), std::move(byColumn[1]));
    });
    for (const int32_t i : removeAt)
        links_.Delete(i);
}

void TMapObjectManager::DeleteLinksBatched(const char* column, std::vector<TBinId> ids) {
    // An object with many links appears here once per link. Sorting brings the copies together so
    // that it takes up one place in the IN lists.
    std::sort(ids.begin(), ids.end(), MapIdLess);
    ids.erase(std::unique(ids.begin(), ids.end(), BinIdsEqual), ids.end());
    // Items are the 12 hexadecimal digits of parsed identifiers only.
    std::string list;
    int32_t inBatch = 0;
    const auto flush = [&] {
        db_->ExecSQL(Format("DELETE FROM %s WHERE %s IN (%s)", {kLinksTable, std::string(column), list}), false);
        list.clear();
        inBatch = 0;
    };
    for (const TBinId& id : ids) {
        if (inBatch > 0) list += ",";
        list += '\'';
        list += BinIdToStr(id);
        list += '\'';
        // Keeps the length of a statement bounded. With a batch count of 3, seven identifiers give
        // statements with 3, 3 and 1 items; the last comes from the flush after the loop. No
        // identifiers means no statement.
        if (++inBatch == batchCount_) flush();
    }
    if (inBatch > 0) flush();
}

// ---- binary requests

void TMapObjectManager::HandleBinaryRequest(std::span<const uint8_t> request, IResponseWriter& writer) {
    using THandler = void (TMapObjectManager::*)(TBinaryRequest&);
    // The position in this table is the request code: 0 updates, 1 object entries, 2 lock, 3
    // unlock, 4 links. New handlers belong at the end, or existing codes would change their
    // meaning.
    static constexpr THandler handlers[] = {
        &TMapObjectManager::RequestUpdates, &TMapObjectManager::RequestObjectInfos,
        &TMapObjectManager::RequestLock,    &TMapObjectManager::RequestUnlock,
        &TMapObjectManager::RequestLinks,
    };
    TBinaryRequest parts(request, writer);
    const uint8_t code = parts.reader.ReadByte();
    // The code is unsigned, so this one comparison covers the whole range outside the table.
    if (code >= std::size(handlers)) throw Exception(Format(MapObjectsUnknownRequestText, {int32_t(code)}));
    (this->*handlers[code])(parts);
}

void TMapObjectManager::RequestUpdates(TBinaryRequest& request) {
    TObjectInfoUpdates updates;
    // The updates come before the deletes in the bytes, although ApplyObjectInfoUpdates carries
    // out the deletes first.
    updates.Updates = request.ReadObjectInfos();
    updates.Deletes = request.ReadIds();
    ApplyObjectInfoUpdates(updates);
}

void TMapObjectManager::RequestObjectInfos(TBinaryRequest& request) {
    const TBinIdDynArray ids = request.ReadIds();
    CheckOpened();
    CheckObjectReads(ids);
    std::vector<uint8_t> answer;
    answer.reserve(ids.size() * sizeof(TReducedObjectInfo));
    for (const TBinId& id : ids) {
        TReducedObjectInfo reduced;
        // An unknown object still gets a record, with its default content. The answer thus has one
        // record per requested identifier in the same order, and the caller matches them by
        // position, since no object identifier is sent back.
        if (const TObjectInfo* info = FindObjectInfo(id)) reduced = {LayerIdOf(*info), SectorIdOf(*info)};
        AppendMapIdBytes(answer, reduced);
    }
    request.Answer(answer);
}

// Takes all the locks or keeps none of them.
void TMapObjectManager::RequestLock(TBinaryRequest& request) {
    const TBinIdDynArray ids = request.ReadIds();
    CheckOpened();
    size_t taken = 0;
    try {
        for (; taken < ids.size(); ++taken)
            locks_.Lock(MapObjectLockName(ids[taken]));
    } catch (...) {
        // taken counts the locks already held, as it moves on after a successful Lock. If the
        // third of four fails, taken is 2, and ids[1] and then ids[0] are released before the
        // exception goes on.
        while (taken > 0)
            locks_.Unlock(MapObjectLockName(ids[--taken]));
        throw;
    }
}

void TMapObjectManager::RequestUnlock(TBinaryRequest& request) {
    const TBinIdDynArray ids = request.ReadIds();
    CheckOpened();
    for (const TBinId& id : ids)
        locks_.Unlock(MapObjectLockName(id));
}

void TMapObjectManager::RequestLinks(TBinaryRequest& request) {
    TBinIdDynArray ids = request.ReadIds();
    CheckOpened();
    CheckObjectReads(ids);
    // The answer follows the order of links_, not of the request, so the identifiers can be sorted
    // in place for the search.
    std::sort(ids.begin(), ids.end(), MapIdLess);
    const auto isListed = [&](const TBinId& id) {
        return std::binary_search(ids.begin(), ids.end(), id, MapIdLess);
    };
    std::vector<uint8_t> answer;
    for (int32_t i = 0; i < links_.GetCount(); ++i) {
        const TBinIdPair pair = links_.Get(i);
        // One test for both members adds a pair once even if both its objects were requested. The
        // pair is sent whole, in its stored order, so the caller can tell which object it belongs
        // to.
        if (isListed(pair.A) || isListed(pair.B)) AppendMapIdBytes(answer, pair);
    }
    request.Answer(answer);
}

} // namespace korvo

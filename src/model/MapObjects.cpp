// Map objects, their sorted list with the sector geometry block, and the
// map-object cache (see MapObjects.h).
#include "model/MapObjects.h"

#include <algorithm>
#include <bit>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/AClassesStreams.h"
#include "base/ErrorResolvers.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Blocks older than this carry 16 obsolete bytes after an object's bounds.
constexpr uint16_t kMapObjectObsoleteBytesUntil = 261;
// Not counted in kMapObjectMinRecordSize, so that minimum stays a lower bound for blocks of every
// accepted version.
constexpr int64_t kMapObjectObsoleteBytes = 16;
// The least an object record takes: ID, bounds and the shape count.
constexpr int64_t kMapObjectMinRecordSize = 13 + 32 + 2;

constexpr std::string_view kMapObjectIntegrityHint = "Нарушена целлостность БД";

void ReportMapObjectCacheFault(const std::string& text) {
    ErrorManager().AddResolver(new TErrorResolver("", text, std::string(kMapObjectIntegrityHint)));
}

// The text takes layer and sector from the object's place, so the place must already be set when
// the cache is asked to add it.
void ReportMapObjectCacheDuplicate(const TMapObject& object) {
    ReportMapObjectCacheFault(
        "Ошибка помещения пространственного объекта в глобальный кэш: объект уже присутствует в кэше.\r\n"
        "Объект, добавляемый в кэш: [" +
        object.ID + "], слой [" + object.LayerID() + "], сектор [" + object.SectorID() + "].");
}

void ReportMapObjectCacheMissing(const TMapObject& object) {
    ReportMapObjectCacheFault("Ошибка удаления пространственного объекта из глобального кэша: указанный объект не "
                              "присутствует в кэше.\r\n Объект [" +
                              object.ID + "], слой [" + object.LayerID() + "]");
}

// Memory can run out as the platform's EOutOfMemory or as the standard std::bad_alloc; either one
// allows the single retry in TMapObjectList::LoadFromStream. The pointer form of dynamic_cast
// yields null on another type instead of throwing.
bool IsMapObjectOutOfMemory(const std::exception& error) {
    return dynamic_cast<const EOutOfMemory*>(&error) || dynamic_cast<const std::bad_alloc*>(&error);
}

} // namespace

// ---- TMapObject

const std::string& TMapObject::NoPlaceID() noexcept {
    // A function static, so LayerID() and SectorID() can return a reference that stays valid when
    // the object has no place.
    static const std::string none;
    return none;
}

void TMapObject::SetPlace(std::string layerID, std::string sectorID) {
    SetPlace(ComPtr<TMapObjectPlace>(new TMapObjectPlace(std::move(layerID), std::move(sectorID))));
}

// One body for both public overloads. It reads the fields in the order SaveToStream writes them,
// and relies on Geomet::StreamVersion having been set to the block's version by the caller, as the
// list's LoadFromStream does.
template <class Stream> void TMapObject::Load(Stream& stream, TShapeStyleMemo* memo) {
    ID = ReadShapeStreamID(stream);
    // X1, Y1, X2, Y2: four little-endian doubles, read at once.
    double bounds[4];
    // The bytes go straight into the doubles without swapping, which is right only on a
    // little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    ReadExact(stream, bounds, sizeof bounds);
    Bounds.Init(bounds[0], bounds[1], bounds[2], bounds[3]);
    // Versions 256 to 260 have these bytes and 261 to 284 do not. They must be consumed even
    // though nothing uses them, or the shape stream would be read 16 bytes too early.
    if (Geomet::StreamVersion < kMapObjectObsoleteBytesUntil) {
        char obsolete[kMapObjectObsoleteBytes];
        ReadExact(stream, obsolete, kMapObjectObsoleteBytes);
    }
    shapes_.LoadFromStream(stream, memo);
}

void TMapObject::LoadFromStream(TStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

void TMapObject::LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

// Writes the layout without the obsolete bytes, so the record is only readable under a header of
// version 261 or later; the list's SaveToStream writes 284.
void TMapObject::SaveToStream(TStream& stream) const {
    WriteShapeStreamID(stream, ID);
    StreamWriteDouble(stream, Bounds.X1);
    StreamWriteDouble(stream, Bounds.Y1);
    StreamWriteDouble(stream, Bounds.X2);
    StreamWriteDouble(stream, Bounds.Y2);
    shapes_.SaveToStream(stream);
}

// ---- TMapObjectList

TMapObjectList::TMapObjectList(TStoredObjectProvider* styleProvider, TMapObjectListOwner* owner)
    : styleProvider_(styleProvider), owner_(owner) {}

// With an owner the objects must leave the cache, which holds references of its own and would
// otherwise keep them. The owner is called here, so it has to outlive the list or be detached with
// SetOwner(nullptr) first.
TMapObjectList::~TMapObjectList() {
    if (owner_) Clear();
}

// A binary search that does not stop at a match but goes on to the left, so index ends at the
// first of several equal IDs. With A, B, B, D, looking for B gives index 1 and true; looking for C
// gives index 3 and false, the place where C would be inserted.
bool TMapObjectList::Find(std::string_view id, int32_t& index) const {
    int32_t lo = 0;
    int32_t hi = GetCount() - 1;
    // Past the last object (objects read from a block come in order): no search.
    if (hi < 0 || std::string_view(GetItem(hi)->ID) < id) {
        index = hi + 1;
        return false;
    }
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int compare = std::string_view(GetItem(mid)->ID).compare(id);
        if (compare < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (compare == 0) found = true;
        }
    }
    index = lo;
    return found;
}

TMapObject* TMapObjectList::FindObject(std::string_view id) const {
    int32_t index = 0;
    return Find(id, index) ? GetItem(index) : nullptr;
}

void TMapObjectList::Add(TMapObject* object) {
    // The hash serves the cache alone, so a list without an owner passes 0 and saves the work.
    Add(object, owner_ ? TMapObjectCache::Hash(object->ID) : 0);
}

void TMapObjectList::Add(TMapObject* object, size_t hash) {
    int32_t index = 0;
    // Only the position matters; whether the ID was found is ignored, since equal IDs may stand
    // side by side. The object's ID must be final by now: both the list order and the cache slot
    // depend on it.
    Find(object->ID, index);
    items_.Insert(index, object);
    if (owner_) {
        // The place comes before the cache, because a duplicate report from the cache names the
        // object's layer and sector.
        object->SetPlace(OwnerPlace());
        owner_->OwnerCache().Add(object, hash);
    }
}

// A place is immutable, so a changed owner gets a new one: objects added earlier keep the old
// place, later ones share the new. While nothing changes, adding an object costs two comparisons
// and no allocation.
const ComPtr<TMapObjectPlace>& TMapObjectList::OwnerPlace() {
    const std::string& layerID = owner_->OwnerLayerID();
    const std::string& sectorID = owner_->OwnerSectorID();
    if (!place_ || place_->LayerID != layerID || place_->SectorID != sectorID)
        place_ = ComPtr<TMapObjectPlace>(new TMapObjectPlace(layerID, sectorID));
    return place_;
}

void TMapObjectList::Leaving(TMapObject* object) {
    if (!owner_) return;
    // The cache goes first: its report of a missing object names the layer, which is gone once the
    // place is cleared.
    owner_->OwnerCache().Remove(object);
    object->SetPlace(nullptr);
}

void TMapObjectList::Remove(TMapObject* object) {
    // Looks for this very object, not for its ID, so another object with the same ID is not
    // touched. An object that is not in the list is ignored.
    const int index = items_.IndexOf(object);
    if (index >= 0) Delete(index);
}

void TMapObjectList::Delete(int32_t index) {
    // Keeps the object alive until the cache and the list have both dropped their references.
    const ComPtr<TMapObject> object(GetItem(index));
    Leaving(object.Get());
    items_.Delete(index);
}

void TMapObjectList::Clear() {
    // Every object leaves the cache, last first; then the list lets go of all at once.
    for (int32_t i = GetCount() - 1; i >= 0; --i) Leaving(GetItem(i));
    items_.Clear();
}

void TMapObjectList::ReadObjects(TStream& stream) {
    // A block in memory is read without the stream's virtual calls.
    if (auto* shared = dynamic_cast<TSharedMemoryStream*>(&stream))
        ReadObjectsFrom(*shared);
    else
        ReadObjectsFrom(stream);
}

template <class Stream> void TMapObjectList::ReadObjectsFrom(Stream& stream) {
    // Comes before the count is checked, so a block with a bad count leaves the list empty. It
    // also lets the out-of-memory retry start afresh, without the objects entered by the first
    // attempt.
    Clear();
    const auto count = ReadRaw<int16_t>(stream);
    // A plausibility check before memory is reserved: at 47 bytes a record, 100 objects need at
    // least 4700 remaining bytes. A negative count passes and reads no objects.
    if (int64_t(count) * kMapObjectMinRecordSize > stream.Size() - stream.Position())
        throw EReadError("Ошибка чтения блока геометрии: неверное число объектов (" + std::to_string(count) + ")");
    // The objects are read first and entered together, so that the cache's
    // slots can be fetched ahead; those read before a failure are entered too.
    std::vector<ComPtr<TMapObject>> read;
    read.reserve(count > 0 ? size_t(count) : 0);
    TShapeStyleMemo styles; // the objects of a block mostly share their styles
    try {
        for (int16_t i = 0; i < count; ++i) {
            ComPtr<TMapObject> object(new TMapObject(styleProvider_));
            object->LoadFromStream(stream, &styles);
            // Only a completely read object gets here, so the one that fails midway is never
            // entered.
            read.push_back(std::move(object));
        }
    } catch (...) {
        AddRead(read);
        throw;
    }
    AddRead(read);
}

void TMapObjectList::AddRead(const std::vector<ComPtr<TMapObject>>& objects) {
    if (!owner_) {
        for (const ComPtr<TMapObject>& object : objects) Add(object.Get(), 0);
        return;
    }
    // How many objects ahead the cache slot is fetched.
    constexpr size_t ahead = 8;
    const TMapObjectCache& cache = owner_->OwnerCache();
    // The hashes are computed once and used twice, for the prefetch and for Add.
    std::vector<size_t> hashes(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) hashes[i] = TMapObjectCache::Hash(objects[i]->ID);
    for (size_t k = 0; k < std::min(ahead, objects.size()); ++k) cache.Prefetch(hashes[k]);
    for (size_t i = 0; i < objects.size(); ++i) {
        // With 20 objects, slots 0 to 7 are requested up front, then adding object 0 requests the
        // slot of object 8, and adding object 11 that of object 19. If the table grows meanwhile,
        // the requests made earlier are merely wasted, as Add searches for the slot itself.
        if (i + ahead < objects.size()) cache.Prefetch(hashes[i + ahead]);
        Add(objects[i].Get(), hashes[i]);
    }
}

bool TMapObjectList::LoadFromStream(TStream& stream, bool strict) {
    // Keeps the list alive to the end of the call, whatever FreeMemoryForLoad lets go of
    // meanwhile.
    const ComPtr<TMapObjectList> hold(this);
    // Must be set up before StreamVersion is assigned below, since it is the previous value that
    // has to come back.
    const Geomet::TStreamVersionSaver versionSaver(Geomet::StreamVersion);
    const int64_t start = stream.Position();
    uint16_t version = kSectorBlockOldestVersion;
    // The cast matters: FFF3 read as a signed number is -13, which would never equal the unsigned
    // constant 65523. In a block without signature these two bytes are already the object count,
    // so the stream goes back to the start.
    if (static_cast<uint16_t>(StreamReadSmallInt(stream)) == kSectorBlockSignature)
        version = static_cast<uint16_t>(StreamReadSmallInt(stream));
    else
        stream.SetPosition(start);
    Geomet::StreamVersion = version;
    const int64_t objectsStart = stream.Position();
    try {
        // Thrown inside the outer try, so it is handled like any decode error. ReadObjects has not
        // run yet, so the list keeps the objects it had.
        if (version < kSectorBlockOldestVersion || version > kSectorBlockVersion)
            throw EReadError("Неизвестная версия блока геометрии (" + std::to_string(version) + ")");
        try {
            ReadObjects(stream);
        } catch (const std::exception& error) {
            // One retry, and only with an owner that can free memory. A second failure goes to the
            // outer handler like any other error.
            if (!owner_ || !IsMapObjectOutOfMemory(error)) throw;
            stream.SetPosition(objectsStart);
            owner_->FreeMemoryForLoad();
            ReadObjects(stream);
        }
        return true;
    } catch (const std::exception& error) {
        Exception decodeError(error.what());
        if (owner_) decodeError.SetMessage("Error on load sector \"" + owner_->OwnerSectorID() + "\"." + error.what());
        if (strict) throw decodeError;
        LogException(decodeError, "TMapObjectList.LoadFromStream");
        return false;
    }
}

void TMapObjectList::SaveToStream(TStream& stream) const {
    CheckShapeStreamCount(GetCount(), "Ошибка записи блока геометрии");
    StreamWriteSmallInt(stream, static_cast<int16_t>(kSectorBlockSignature));
    StreamWriteSmallInt(stream, static_cast<int16_t>(kSectorBlockVersion));
    StreamWriteSmallInt(stream, static_cast<int16_t>(GetCount()));
    // Written in list order, hence ascending by ID, so that on loading each object is appended
    // through the shortcut in Find.
    for (int32_t i = 0; i < GetCount(); ++i) GetItem(i)->SaveToStream(stream);
}

void TMapObjectList::AssignDefaultStyles(std::string_view layerID) {
    TStyle* fallback = nullptr;
    // The layer is looked up at the first shape without style, and once only. If every shape has a
    // style, the provider is never asked and an unknown layer raises nothing.
    bool looked = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TShapeList& shapes = GetItem(i)->Shapes();
        for (int32_t k = 0; k < shapes.GetCount(); ++k) {
            TShape& shape = *shapes.GetShape(k);
            if (shape.Style()) continue;
            if (!looked) {
                looked = true;
                TStoredObjectProvider* layers =
                    FindStoredObjectProvider(styleProvider_ ? styleProvider_->ProviderList() : nullptr, sokLayers);
                if (!layers) return;
                auto* layer = dynamic_cast<TLayer*>(layers->GetObject(layerID));
                if (!layer) return;
                const TStyleList& styles = layer->Styles();
                for (int s = 0; s < styles.Count() && !fallback; ++s)
                    if (styles.GetStyle(s)->Flags & zestDefineGeometry) fallback = styles.GetStyle(s);
                if (!fallback && styles.Count() > 0) fallback = styles.GetStyle(0);
            }
            if (!fallback) return;
            shape.SetStyle(fallback);
        }
    }
}

// ---- TMapObjectCache

namespace {

// Must be a power of two, because slots are chosen by masking the hash with size - 1; Grow keeps
// this by doubling.
constexpr size_t kMapObjectCacheInitialSlots = 1024;

// The value of a 12-digit hexadecimal identifier (identifier space and
// number, as the server hands them out); none for any other text.
std::optional<uint64_t> HexIdentifierValue(std::string_view id) {
    // Only exactly 12 characters, digits or capital A to F, count as a number. Lowercase letters
    // give none, so such an ID is hashed as text.
    if (id.size() != 12) return std::nullopt;
    uint64_t value = 0;
    for (const char c : id) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Twelve digits of four bits make 48 bits, so the value cannot overflow.
        value = value << 4 | uint64_t(digit);
    }
    return value;
}

// Identifiers whose numbers run together (the objects of one sector, made
// together) take neighbouring slots in groups of 32, the groups spread over
// the table, so that filling the cache with a sector touches a few cache
// lines instead of a random one per object. Other texts hash as text.
size_t MapObjectCacheHash(std::string_view id) {
    constexpr unsigned GroupBits = 5;
    const std::optional<uint64_t> value = HexIdentifierValue(id);
    if (!value) return std::hash<std::string_view>{}(id);
    // The group's number mixed (the 64-bit finaliser of MurmurHash3).
    uint64_t group = *value >> GroupBits;
    group ^= group >> 33;
    group *= 0xFF51AFD7ED558CCDull;
    group ^= group >> 33;
    group *= 0xC4CEB9FE1A85EC53ull;
    group ^= group >> 33;
    // The low five bits stay unmixed and choose the place within the group. IDs ending in 040 to
    // 05F, otherwise alike, share one group and take 32 places in a row, before any collisions.
    return size_t(group << GroupBits | (*value & ((1u << GroupBits) - 1)));
}

// The ID an entry is filed under.
const std::string& MapObjectCacheEntryID(const TRefObject* entry) {
    // An item must hold at least one object here; Remove frees the slot as soon as an item becomes
    // empty. All its objects share the ID, so the slot stays right when the first one leaves.
    if (const auto* item = dynamic_cast<const TMapObjectCacheItem*>(entry))
        return static_cast<const TMapObject*>(item->Objects.Get(0))->ID;
    return static_cast<const TMapObject*>(entry)->ID;
}

} // namespace

TMapObjectCache::TMapObjectCache() : slots_(kMapObjectCacheInitialSlots) {}

TMapObjectCache::~TMapObjectCache() = default;

// Probes from the home slot and wraps at the end, with 1024 slots from 1023 to 0. The loop ends
// because at least half the slots are free. Comparing the stored hash first avoids most reads of
// the entry itself.
size_t TMapObjectCache::FindSlot(std::string_view id, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = slots_[i];
        if (!slot.Entry || (slot.Hash == hash && MapObjectCacheEntryID(slot.Entry.Get()) == id)) return i;
    }
}

void TMapObjectCache::Grow() {
    std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    for (TSlot& slot : old) {
        if (!slot.Entry) continue;
        // The stored hash is reused, so no ID is read again; hash 1500 sits at home slot 476 of
        // 1024 and 1500 of 2048. The IDs are distinct, so a free slot is all that is sought.
        size_t i = slot.Hash & mask;
        while (slots_[i].Entry) i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}

void TMapObjectCache::EraseSlot(size_t index) {
    // Released once the table is whole again.
    const ComPtr<TRefObject> leaving = std::move(slots_[index].Entry);
    const size_t mask = slots_.size() - 1;
    size_t hole = index;
    for (size_t i = (hole + 1) & mask; slots_[i].Entry; i = (i + 1) & mask) {
        // An entry may fill the hole when the hole lies between its home slot and it.
        const size_t home = slots_[i].Hash & mask;
        // Both distances are taken modulo the table size, so they hold across the wrap. With the
        // hole at 5 and an entry at 7, home slot 4 gives 3 >= 2 and the entry moves; home slot 6
        // gives 1 < 2 and it stays, since a search starting at 6 would never see slot 5.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = std::move(slots_[i]);
            hole = i;
        }
    }
    --count_;
}

size_t TMapObjectCache::Hash(std::string_view id) {
    return MapObjectCacheHash(id);
}

void TMapObjectCache::Prefetch(size_t hash) const {
    // Only a hint for the home slot; it changes nothing, and a later search may still probe
    // further.
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void TMapObjectCache::Clear() {
    for (TSlot& slot : slots_) slot.Entry.Reset();
    count_ = 0;
}

void TMapObjectCache::Add(TMapObject* object) {
    Add(object, MapObjectCacheHash(object->ID));
}

// The hash must be Hash(object->ID). Find and Remove compute it anew, and would miss an entry
// filed under another value.
void TMapObjectCache::Add(TMapObject* object, size_t hash) {
    size_t index = FindSlot(object->ID, hash);
    if (!slots_[index].Entry) {
        // Keeps the table at most half full: with 1024 slots the 513th ID makes it grow. The slot
        // found before is void after that and is searched for again.
        if (size_t(count_ + 1) * 2 > slots_.size()) {
            Grow();
            index = FindSlot(object->ID, hash);
        }
        slots_[index] = {hash, ComPtr<TRefObject>(object)};
        ++count_;
        return;
    }
    ComPtr<TRefObject>& entry = slots_[index].Entry;
    if (auto* item = dynamic_cast<TMapObjectCacheItem*>(entry.Get())) {
        if (item->Objects.IndexOf(object) >= 0) ReportMapObjectCacheDuplicate(*object);
        item->Objects.Add(object);
        return;
    }
    auto* stored = static_cast<TMapObject*>(entry.Get());
    if (stored == object) ReportMapObjectCacheDuplicate(*object);
    // The second object under an ID turns the entry into an item. The item takes its references
    // before the entry is overwritten, so the stored object survives, and it stays first, which is
    // the one Find returns.
    const ComPtr<TMapObjectCacheItem> item(new TMapObjectCacheItem);
    item->Objects.Add(stored);
    item->Objects.Add(object);
    entry = ComPtr<TRefObject>(item.Get());
}

void TMapObjectCache::Remove(TMapObject* object) {
    const size_t index = FindSlot(object->ID, MapObjectCacheHash(object->ID));
    ComPtr<TRefObject>& entry = slots_[index].Entry;
    if (!entry) {
        ReportMapObjectCacheMissing(*object);
        return;
    }
    // The object alone under its ID, the usual case.
    if (entry.Get() == object) {
        // EraseSlot may shift another entry into this slot, so the entry reference must not be
        // used afterwards.
        EraseSlot(index);
        return;
    }
    if (auto* item = dynamic_cast<TMapObjectCacheItem*>(entry.Get())) {
        if (item->Objects.IndexOf(object) < 0) {
            ReportMapObjectCacheMissing(*object);
            return;
        }
        item->Objects.Remove(object);
        if (item->Objects.Count() == 0) {
            EraseSlot(index);
        } else if (item->Objects.Count() == 1) {
            // Takes its own reference first, because replacing the entry releases the item and the
            // item's reference on this object.
            const ComPtr<TRefObject> last(static_cast<TMapObject*>(item->Objects.Get(0)));
            entry = last;
        }
        return;
    }
    // Another object under the same ID stays where it is.
    ReportMapObjectCacheMissing(*object);
}

// Returns a plain pointer without adding a reference for the caller.
TMapObject* TMapObjectCache::Find(std::string_view id) const {
    const TRefObject* entry = slots_[FindSlot(id, MapObjectCacheHash(id))].Entry.Get();
    if (!entry) return nullptr;
    if (const auto* item = dynamic_cast<const TMapObjectCacheItem*>(entry))
        return item->Objects.Count() > 0 ? static_cast<TMapObject*>(item->Objects.Get(0)) : nullptr;
    return static_cast<TMapObject*>(const_cast<TRefObject*>(entry));
}

} // namespace korvo

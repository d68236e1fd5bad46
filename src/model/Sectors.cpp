// Sector records, the loading, saving and unloading of their objects, the
// LRU list of loaded sectors and the cacher that frees them.
#include "model/Sectors.h"

#include <algorithm>
#include <new>

#include "base/LogFiles.h"
#include "base/AClasses.h"
#include "base/AClassesStreams.h"
#include "base/BytesUtils.h"
#include "model/Areas.h"
#include "platform/Streams.h"
#include "remote/DbClients.h"

namespace korvo {

std::vector<uint8_t> EmptySectorBlock() {
    // Signature and version are written low byte first, whatever the byte order of the machine, so
    // 0x1234 would be stored as 34 12. Two zero bytes complete the six.
    return {static_cast<uint8_t>(kSectorBlockSignature & 0xFF), static_cast<uint8_t>(kSectorBlockSignature >> 8),
            static_cast<uint8_t>(kSectorBlockVersion & 0xFF), static_cast<uint8_t>(kSectorBlockVersion >> 8), 0, 0};
}

namespace {

// The coordinator of the sector's database; nil without one.
TCacheCoordinator* SectorCacheCoordinator(const TStoredObject& object) {
    TNameSpace* nameSpace = object.GetNameSpace();
    // The coordinator is looked up by name first, so a namespace without one gives nil and callers
    // do without.
    if (!nameSpace || !nameSpace->FindObject("CacheCoordinator")) return nullptr;
    return TCacheCoordinator::FromNameSpace(*nameSpace);
}

bool IsSectorLoadOutOfMemory(const std::exception& error) {
    // Allocation can fail with the platform's exception or with the C++ one; LoadWithRoom treats
    // both as a reason to free memory and retry.
    return dynamic_cast<const EOutOfMemory*>(&error) || dynamic_cast<const std::bad_alloc*>(&error);
}

// The search of FindSectorForRect: children first, then the sector itself.
TSector* FindSectorForRectBelow(TSector* sector, const Geomet::TDRect& rect) {
    // Depth first, so the deepest fit on the first matching branch wins: with a root of 0..100 and
    // a child of 0..50, a rectangle of 10..20 gives the child. A child that does not contain the
    // rectangle is still searched below.
    for (size_t i = 0; i < SectorChildCount; ++i)
        if (TSector* child = sector->GetChild(i))
            if (TSector* found = FindSectorForRectBelow(child, rect)) return found;
    return sector->Bounds.ContainsRect(rect) ? sector : nullptr;
}

// The sectors of a list that are not loaded, each once, and their IDs.
struct TDueSectors {
    std::vector<TSector*> Sectors;
    std::vector<std::string> IDs;
};

TDueSectors DueSectors(std::span<const ComPtr<TSector>> sectors) {
    TDueSectors due;
    // Sectors and IDs are filled together, so one index fits both; the fetch callbacks rely on
    // that. The pointers are bare, and the caller's references must keep the sectors alive
    // meanwhile.
    for (const ComPtr<TSector>& sector : sectors)
        if (sector && !sector->IsLoaded() &&
            std::find(due.Sectors.begin(), due.Sectors.end(), sector.Get()) == due.Sectors.end()) {
            due.Sectors.push_back(sector.Get());
            due.IDs.push_back(sector->ID());
        }
    return due;
}

} // namespace

TSector::~TSector() {
    // Takes the sector out of the LRU list and clears the owner of its object list, both of which
    // would otherwise point at freed memory.
    Unload();
}

TSectorProvider* TSector::SectorProvider() const {
    return static_cast<TSectorProvider*>(Provider());
}

TMapObjectCache& TSector::OwnerCache() const {
    // The provider is dereferenced unchecked, so the sector must have one.
    return SectorProvider()->Cache();
}

void TSector::FreeMemoryForLoad() {
    if (TSectorProvider* provider = SectorProvider()) provider->FreeMemory();
}

void TSector::SetChildID(size_t index, std::string_view id) {
    // at() throws for an index out of range. An unchanged ID keeps the child already found; a new
    // one drops it, and the next GetChild looks it up.
    if (ChildIDs.at(index) == id) return;
    ChildIDs[index] = std::string(id);
    children_[index].Reset();
}

TSector* TSector::GetChild(size_t index) {
    // The child is looked up on first use and then held by a counted reference. One that is not
    // found is not remembered as missing, so the next call searches again.
    if (!children_.at(index) && !ChildIDs[index].empty() && Provider())
        children_[index] = ComPtr<TSector>(dynamic_cast<TSector*>(Provider()->FindObject(ChildIDs[index])));
    return children_[index].Get();
}

void TSector::ReleaseChildren() {
    // ChildIDs stay, so GetChild can find the children again.
    for (ComPtr<TSector>& child : children_) child.Reset();
}

TMapObjectList& TSector::EnsureObjectList() {
    if (!objects_) {
        TSectorProvider* provider = SectorProvider();
        objects_ = ComPtr<TMapObjectList>(new TMapObjectList(provider ? provider->StyleProvider() : nullptr, this));
    }
    return *objects_;
}

void TSector::Unload() {
    if (!objects_) return;
    // The list is moved out first, so the sector no longer refers to it while it is cleared, and
    // the local reference keeps it alive to the end.
    const ComPtr<TMapObjectList> list = std::move(objects_);
    if (SectorProvider()) list->Clear();
    // Others may still hold the list; it must not lead them back to a sector that has let go of
    // it.
    list->SetOwner(nullptr);
    if (TSectorProvider* provider = SectorProvider()) provider->LRUList().Unlink(&LRUNode);
    LoadedSize = 0;
    loadIncomplete_ = false;
}

void TSector::ResetObjects() {
    // Gives the sector a new list, whereas StartLoad empties the present one in place. Holders of
    // the old list keep it, detached from the sector.
    Unload();
    EnsureObjectList();
}

void TSector::StartLoad() {
    EnsureObjectList().Clear();
    // Stays set until LoadBlock has read a whole block; SaveObjects refuses to write meanwhile.
    loadIncomplete_ = true;
}

void TSector::LoadObjects(bool strict) {
    // Loaded and incomplete until the block is read whole: a failed fetch leaves it so.
    StartLoad();
    // Without a client the list stays empty and marked incomplete, so it cannot be saved over the
    // stored block.
    if (TDbClient* client = GetDbClient())
        LoadBlock(TSharedBytes::Of(client->MapObjects.GetSectorData(ID())), strict);
}

void TSector::LoadBlock(const TSharedBytes& block, bool strict) {
    StartLoad();
    TMapObjectList& list = *objects_;
    // Decoded where the answer arrived.
    TSharedMemoryStream stream(block.Data, static_cast<int32_t>(block.Size));
    bool complete = false;
    try {
        // What a session the server has closed answers: no bytes at all.
        if (block.Size == 0) throw EReadError(SectorNoDataText);
        complete = list.LoadFromStream(stream, strict);
    } catch (const std::exception& error) {
        // Strict loading leaves here with the incomplete mark still set, and the caller has to
        // clean up, as PrefetchSectors does with Unload. Otherwise the failure is logged and the
        // load ends as incomplete.
        if (strict) throw;
        LogException(error, "TSector.LoadObjects");
    }
    list.AssignDefaultStyles(LayerID);
    // The size of the encoded block, not of the objects in memory.
    LoadedSize = static_cast<int64_t>(block.Size);
    loadIncomplete_ = !complete;
}

template <class Work> void TSector::LoadWithRoom(Work load) {
    TCacheCoordinator* coordinator = SectorCacheCoordinator(*this);
    // Room is made before the first attempt. After that, each out-of-memory failure frees one
    // cached item and runs the work again, until it succeeds, fails otherwise or nothing more can
    // be freed. If two items can be freed, the work runs at most three times. It must be able to
    // start over, which LoadObjects and LoadBlock do by calling StartLoad first.
    if (coordinator) coordinator->EnsureMemory();
    for (;;) {
        try {
            load();
            return;
        } catch (const std::exception& error) {
            if (!IsSectorLoadOutOfMemory(error) || !coordinator || !coordinator->FreeOne()) throw;
        }
    }
}

ComPtr<TMapObjectList> TSector::TouchedObjects() {
    // This second reference makes the list's count at least 2, so CanUnloadSectorObjects refuses
    // the sector for as long as the caller holds the result.
    ComPtr<TMapObjectList> list = objects_;
    if (TSectorProvider* provider = SectorProvider()) provider->LRUList().Touch(this);
    return list;
}

ComPtr<TMapObjectList> TSector::GetObjects() {
    // Unload took the sector out of the LRU list and TouchedObjects puts it back only after the
    // load, so memory freed during the load is not taken from this sector.
    if (!IsLoaded()) LoadWithRoom([this] { LoadObjects(); });
    return TouchedObjects();
}

void TSector::ReadData(TStrUnmarshal& data) {
    LayerID = ReadFixedText(data, StoredIDFieldSize);
    Bounds.X1 = data.ReadDouble();
    Bounds.Y1 = data.ReadDouble();
    Bounds.X2 = data.ReadDouble();
    Bounds.Y2 = data.ReadDouble();
    // This replaces the IDs without SetChildID, so children already found are not dropped here;
    // LoadHook releases them.
    for (std::string& child : ChildIDs) child = ReadFixedText(data, StoredIDFieldSize);
}

void TSector::WriteData(TStrMarshal& data) {
    WriteFixedText(data, LayerID, StoredIDFieldSize);
    data.WriteDouble(Bounds.X1);
    data.WriteDouble(Bounds.Y1);
    data.WriteDouble(Bounds.X2);
    data.WriteDouble(Bounds.Y2);
    for (const std::string& child : ChildIDs) WriteFixedText(data, child, StoredIDFieldSize);
}

TStoredObject* TSector::GetParent() const {
    TStoredObjectProvider* layers =
        FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokLayers);
    return layers ? layers->FindObject(LayerID) : nullptr;
}

void TSector::SaveObjects() {
    // Writing a partly read list would replace the stored block and lose the objects that were not
    // read.
    if (loadIncomplete_)
        throw EStoredObject("Блок геометрии сектора [" + ID() +
                            "] прочитан не полностью: запись блока геометрии отменена");
    TMemoryStream stream;
    // A sector without a list gets an empty one, so a block is written for it too.
    EnsureObjectList().SaveToStream(stream);
    TDbClient* client = GetDbClient();
    if (!client) return;
    const std::string_view bytes = stream.View();
    client->MapObjects.UpdateSectorData(
        ID(), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// ---- TSectorObjectsCacher

TSectorObjectsCacher::TSectorObjectsCacher(TSectorProvider& provider) : provider_(provider) {
    TNameSpace* nameSpace = provider.GetNameSpace();
    if (nameSpace && nameSpace->FindObject("CacheCoordinator"))
        TCacheCoordinator::FromNameSpace(*nameSpace)->RegisterCacher(this);
}

bool TSectorObjectsCacher::FreeOne() {
    // Walks from the least recently used end and passes over sectors in use. It returns right
    // after the first unload, as that unlinks the node the loop stands on.
    for (TLastRecentUsedNode* node = provider_.LRUList().Tail(); node; node = node->Prev) {
        auto* sector = static_cast<TSector*>(node->Obj);
        if (!provider_.CanUnloadSectorObjects(*sector)) continue;
        // Keeps the sector alive until Unload has finished with its members.
        const ComPtr<TSector> hold(sector);
        sector->Unload();
        return true;
    }
    return false;
}

// ---- TSectorProvider

TSectorProvider::TSectorProvider(TStoredObjectProviderList* list)
    : TStoredObjectProvider(list, sokSectors), cacher_(std::make_unique<TSectorObjectsCacher>(*this)) {}

TSectorProvider::~TSectorProvider() {
    // Must run in the destructor body, while the LRU list and cache_ still exist, because Unload
    // reaches the list through the provider. The qualified name states that no override is called.
    TSectorProvider::Clear();
}

ComPtr<TSector> TSectorProvider::AcquireSector(std::string_view id) const {
    return ComPtr<TSector>(static_cast<TSector*>(GetObject(id)));
}

TStoredObjectProvider* TSectorProvider::StyleProvider() const {
    return FindStoredObjectProvider(ProviderList(), sokStyles);
}

ComPtr<TSector> TSectorProvider::FindSectorForRect(TSector* root, const Geomet::TDRect& rect) {
    TSector* found = root ? FindSectorForRectBelow(root, rect) : nullptr;
    // When no sector contains the rectangle the root is returned, even though it does not contain
    // it either; a null root gives nil.
    return ComPtr<TSector>(found ? found : root);
}

bool TSectorProvider::CanUnloadSectorObjects(const TSector& sector) const {
    const TMapObjectList* list = sector.Objects();
    if (!list) return true;
    // The one reference allowed is the sector's own objects_; a second means that a caller is
    // using the list.
    if (list->RefCount() != 1) return false;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (list->GetItem(i)->RefCount() > 2) return false;
    return true;
}

void TSectorProvider::FreeMemory() {
    // IDs are collected first, so no index or bare pointer is carried across an Unload. A sector
    // that is no longer found is skipped.
    std::vector<std::string> ids;
    for (int i = 0; i < GetCount(); ++i) {
        const auto* sector = static_cast<const TSector*>(Item(i));
        if (sector->IsLoaded() && CanUnloadSectorObjects(*sector)) ids.push_back(sector->ID());
    }
    for (const std::string& id : ids)
        if (TStoredObject* object = FindObject(id)) {
            const ComPtr<TSector> sector(static_cast<TSector*>(object));
            sector->Unload();
        }
}

void TSectorProvider::LoadSectors(std::span<const ComPtr<TSector>> sectors) {
    const TDueSectors due = DueSectors(sectors);
    TDbClient* client = due.Sectors.empty() ? nullptr : due.Sectors.front()->GetDbClient();
    if (!client) {
        // Without a client each sector takes the ordinary path; with nothing due the loop is
        // empty.
        for (TSector* sector : due.Sectors) sector->GetObjects();
        return;
    }
    size_t next = 0; // the sector whose block is awaited
    try {
        client->MapObjects.GetSectorDataInTurn(due.IDs, [&](size_t index, const TSharedBytes& block) {
            TSector& sector = *due.Sectors[index];
            // The sector may have been loaded since the list of due sectors was made; then the
            // block is ignored and the sector is only touched.
            if (!sector.IsLoaded()) sector.LoadWithRoom([&] { sector.LoadBlock(block); });
            sector.TouchedObjects();
            next = index + 1;
        });
    } catch (...) {
        // The sector whose block failed is left as a failed GetObjects leaves it.
        if (next < due.Sectors.size() && !due.Sectors[next]->IsLoaded()) due.Sectors[next]->StartLoad();
        throw;
    }
}

void TSectorProvider::PrefetchSectors(std::span<const ComPtr<TSector>> sectors) {
    const TDueSectors due = DueSectors(sectors);
    TDbClient* client = due.Sectors.empty() ? nullptr : due.Sectors.front()->GetDbClient();
    if (!client) return;
    try {
        client->MapObjects.PrefetchSectorDataInTurn(due.IDs, [&](size_t index, const TSharedBytes& block) {
            TSector& sector = *due.Sectors[index];
            if (sector.IsLoaded()) return;
            try {
                // Strict, so a damaged block throws instead of leaving a partial list. The sector
                // then ends up unloaded, and a later GetObjects fetches it anew.
                sector.LoadWithRoom([&] { sector.LoadBlock(block, true); });
                sector.TouchedObjects();
            } catch (...) {
                // Left for its own load, which meets the failure again.
                sector.Unload();
            }
        });
    } catch (...) {
        // The fetch failed: the sectors not reached load at their turns.
    }
}

TStoredObject* TSectorProvider::CreateObject(const std::string& id, int32_t) {
    return new TSector(this, id);
}

void TSectorProvider::LoadHook(TStoredObject& object, int stage) {
    // At stage 1 the objects and child references that belong to the previous record are dropped;
    // they are loaded or looked up again on demand.
    if (stage != 1) return;
    auto& sector = static_cast<TSector&>(object);
    sector.Unload();
    sector.ReleaseChildren();
}

void TSectorProvider::Clear() {
    // Every sector is unloaded while the provider still holds it. Releasing the children drops the
    // references that sectors hold on one another, which would otherwise keep them alive past the
    // base Clear.
    for (int i = 0; i < GetCount(); ++i) {
        auto* sector = static_cast<TSector*>(Item(i));
        sector->Unload();
        sector->ReleaseChildren();
    }
    cache_.Clear();
    TStoredObjectProvider::Clear();
}

void TSectorProvider::AppendHook(TStoredObject& object, int stage) {
    // Writes the new sector's geometry block at stage 1 of the append, an empty one when it has no
    // objects yet.
    if (stage == 1) static_cast<TSector&>(object).SaveObjects();
}

} // namespace korvo

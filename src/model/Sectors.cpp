// Sector records, the loading, saving and unloading of their objects, the
// LRU list of loaded sectors and the cacher that frees them.
#include "model/Sectors.h"

#include <new>

#include "base/LogFiles.h"
#include "base/AClasses.h"
#include "base/BytesUtils.h"
#include "model/Areas.h"
#include "platform/Streams.h"
#include "remote/DbClients.h"

namespace korvo {

std::vector<uint8_t> EmptySectorBlock() {
    return {static_cast<uint8_t>(kSectorBlockSignature & 0xFF), static_cast<uint8_t>(kSectorBlockSignature >> 8),
            static_cast<uint8_t>(kSectorBlockVersion & 0xFF), static_cast<uint8_t>(kSectorBlockVersion >> 8), 0, 0};
}

namespace {

// The coordinator of the sector's database; nil without one.
TCacheCoordinator* SectorCacheCoordinator(const TStoredObject& object) {
    TNameSpace* nameSpace = object.GetNameSpace();
    if (!nameSpace || !nameSpace->FindObject("CacheCoordinator")) return nullptr;
    return TCacheCoordinator::FromNameSpace(*nameSpace);
}

bool IsSectorLoadOutOfMemory(const std::exception& error) {
    return dynamic_cast<const EOutOfMemory*>(&error) || dynamic_cast<const std::bad_alloc*>(&error);
}

// The search of FindSectorForRect: children first, then the sector itself.
TSector* FindSectorForRectBelow(TSector* sector, const Geomet::TDRect& rect) {
    for (size_t i = 0; i < SectorChildCount; ++i)
        if (TSector* child = sector->GetChild(i))
            if (TSector* found = FindSectorForRectBelow(child, rect)) return found;
    return sector->Bounds.ContainsRect(rect) ? sector : nullptr;
}

} // namespace

TSector::~TSector() {
    Unload();
}

TSectorProvider* TSector::SectorProvider() const {
    return static_cast<TSectorProvider*>(Provider());
}

TMapObjectCache& TSector::OwnerCache() const {
    return SectorProvider()->Cache();
}

void TSector::FreeMemoryForLoad() {
    if (TSectorProvider* provider = SectorProvider()) provider->FreeMemory();
}

void TSector::SetChildID(size_t index, std::string_view id) {
    if (ChildIDs.at(index) == id) return;
    ChildIDs[index] = std::string(id);
    children_[index].Reset();
}

TSector* TSector::GetChild(size_t index) {
    if (!children_.at(index) && !ChildIDs[index].empty() && Provider())
        children_[index] = ComPtr<TSector>(dynamic_cast<TSector*>(Provider()->FindObject(ChildIDs[index])));
    return children_[index].Get();
}

void TSector::ReleaseChildren() {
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
    const ComPtr<TMapObjectList> list = std::move(objects_);
    if (SectorProvider()) list->Clear();
    list->SetOwner(nullptr);
    if (TSectorProvider* provider = SectorProvider()) provider->LRUList().Unlink(&LRUNode);
    LoadedSize = 0;
    loadIncomplete_ = false;
}

void TSector::ResetObjects() {
    Unload();
    EnsureObjectList();
}

void TSector::LoadObjects(bool strict) {
    TMapObjectList& list = EnsureObjectList();
    list.Clear();
    loadIncomplete_ = true;
    TDbClient* client = GetDbClient();
    if (!client) return;
    // The answer is read where it arrived.
    TBytesStream stream(client->MapObjects.GetSectorData(ID()));
    const int64_t blockSize = stream.Size();
    bool complete = false;
    try {
        complete = list.LoadFromStream(stream, strict);
    } catch (const std::exception& error) {
        if (strict) throw;
        LogException(error, "TSector.LoadObjects");
    }
    list.AssignDefaultStyles(LayerID);
    LoadedSize = blockSize;
    loadIncomplete_ = !complete;
}

ComPtr<TMapObjectList> TSector::GetObjects() {
    if (!IsLoaded()) {
        TCacheCoordinator* coordinator = SectorCacheCoordinator(*this);
        if (coordinator) coordinator->EnsureMemory();
        for (;;) {
            try {
                LoadObjects();
                break;
            } catch (const std::exception& error) {
                if (!IsSectorLoadOutOfMemory(error) || !coordinator || !coordinator->FreeOne()) throw;
            }
        }
    }
    ComPtr<TMapObjectList> list = objects_;
    if (TSectorProvider* provider = SectorProvider()) provider->LRUList().Touch(this);
    return list;
}

void TSector::ReadData(TStrUnmarshal& data) {
    LayerID = ReadFixedText(data, StoredIDFieldSize);
    Bounds.X1 = data.ReadDouble();
    Bounds.Y1 = data.ReadDouble();
    Bounds.X2 = data.ReadDouble();
    Bounds.Y2 = data.ReadDouble();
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
    if (loadIncomplete_)
        throw EStoredObject("Блок геометрии сектора [" + ID() +
                            "] прочитан не полностью: запись блока геометрии отменена");
    TMemoryStream stream;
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
    for (TLastRecentUsedNode* node = provider_.LRUList().Tail(); node; node = node->Prev) {
        auto* sector = static_cast<TSector*>(node->Obj);
        if (!provider_.CanUnloadSectorObjects(*sector)) continue;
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
    return ComPtr<TSector>(found ? found : root);
}

bool TSectorProvider::CanUnloadSectorObjects(const TSector& sector) const {
    const TMapObjectList* list = sector.Objects();
    if (!list) return true;
    if (list->RefCount() != 1) return false;
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (list->GetItem(i)->RefCount() > 2) return false;
    return true;
}

void TSectorProvider::FreeMemory() {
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

TStoredObject* TSectorProvider::CreateObject(const std::string& id, int32_t) {
    return new TSector(this, id);
}

void TSectorProvider::LoadHook(TStoredObject& object, int stage) {
    if (stage != 1) return;
    auto& sector = static_cast<TSector&>(object);
    sector.Unload();
    sector.ReleaseChildren();
}

void TSectorProvider::Clear() {
    for (int i = 0; i < GetCount(); ++i) {
        auto* sector = static_cast<TSector*>(Item(i));
        sector->Unload();
        sector->ReleaseChildren();
    }
    cache_.Clear();
    TStoredObjectProvider::Clear();
}

void TSectorProvider::AppendHook(TStoredObject& object, int stage) {
    if (stage == 1) static_cast<TSector&>(object).SaveObjects();
}

} // namespace korvo

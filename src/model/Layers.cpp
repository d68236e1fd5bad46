// Layers: the record, the style and attribute-table lists with their access
// wiring, the root sector, the paint-extent cache, and what the provider does
// around appending and deleting a layer.
#include "model/Layers.h"

#include "base/ZeSysUtils.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Maps.h"
#include "model/Sectors.h"
#include "model/Styles.h"
#include "platform/UIServices.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

TStoredObjectProviderList* LayerProviderListOf(TStoredObjectProvider* provider) {
    return provider ? provider->ProviderList() : nullptr;
}

// Every sector of the layer, pinned.
std::vector<ComPtr<TSector>> SectorsOfLayer(TLayer& layer) {
    // The sectors are gathered first and held by reference, so that ClearLayerObjects can delete
    // them after the walk over the provider has ended.
    std::vector<ComPtr<TSector>> sectors;
    TStoredObjectProvider* provider = FindStoredObjectProvider(LayerProviderListOf(layer.Provider()), sokSectors);
    if (!provider) return sectors;
    provider->ForEachWhile([&](TStoredObject* object) {
        auto* sector = static_cast<TSector*>(object);
        if (sector->LayerID == layer.ID()) sectors.emplace_back(sector);
        return true;
    });
    return sectors;
}

} // namespace

TStyle* TStyleList::GetStyle(int index) const {
    return static_cast<TStyle*>(GetItem(index));
}

// ---- TLayer

TLayer::TLayer(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {
    TStoredObjectProviderList* list = LayerProviderListOf(provider);
    TGisAccessProvider* access = list ? list->AccessProvider() : nullptr;
    // The access controls are made before the lists, because the lists' item events hand them to
    // styles and tables as parents.
    styleAccess_ = std::make_unique<TAccessControl>(access, "STYLE", ID());
    semTableAccess_ = std::make_unique<TAccessControl>(access, "SEMTABLE", ID());
    styles_ = std::make_unique<TStyleList>(FindStoredObjectProvider(list, sokStyles),
                                           [this](int32_t code, TStoredObject* item) {
                                               return StylesItemEvent(code, item);
                                           });
    semTables_ = std::make_unique<TSemTableList>(FindStoredObjectProvider(list, sokSemTables),
                                                 [this](int32_t code, TStoredObject* item) {
                                                     return SemTablesItemEvent(code, item);
                                                 });
}

// The lists go before the access controls, so an item event raised while a list is torn down still
// finds the control it passes on.
TLayer::~TLayer() {
    semTables_.reset();
    styles_.reset();
    rootSector_.Reset();
    semTableAccess_.reset();
    styleAccess_.reset();
}

// Code 0 asks whether the style belongs to this layer. With code 1 the style's access control gets
// the layer's as parent; with another code that link is taken off again, and the result false
// carries no answer.
bool TLayer::StylesItemEvent(int32_t code, TStoredObject* item) {
    auto* style = static_cast<TStyle*>(item);
    if (code == 0) return style->LayerID == ID();
    style->GetAccessControl().SetParentControl(styleAccess_.get(), code == 1);
    return false;
}

// Works like StylesItemEvent, with the attribute tables' own access control as the parent.
bool TLayer::SemTablesItemEvent(int32_t code, TStoredObject* item) {
    auto* table = static_cast<TSemTable*>(item);
    if (code == 0) return table->LayerID == ID();
    table->GetAccessControl().SetParentControl(semTableAccess_.get(), code == 1);
    return false;
}

void TLayer::SetRootSectorID(const std::string& id) {
    // Setting the same ID again keeps the sector already looked up, so rereading an unchanged
    // record costs no new lookup.
    if (id == rootSectorID_) return;
    rootSectorID_ = id;
    rootSector_.Reset();
}

TSector* TLayer::GetRootSector() {
    if (!rootSector_) {
        TStoredObjectProvider* sectors = FindStoredObjectProvider(LayerProviderListOf(Provider()), sokSectors);
        TStoredObject* sector = sectors ? sectors->FindObject(rootSectorID_) : nullptr;
        // A failed lookup is not remembered: rootSector_ stays nil and the next call searches
        // again.
        if (!sector) throw ELayer(LayerNoRootSectorText);
        rootSector_ = ComPtr<TStoredObject>(sector);
    }
    return static_cast<TSector*>(rootSector_.Get());
}

bool TLayer::IsVisibleInContext(const TPaintParams& params) {
    return PaintParamsIsVisible(params, this, VisibleMin, VisibleMax);
}

// The scale is the whole cache key; other changes in params do not lead to a new calculation.
// Painting at 1000, 2000 and 1000 again leaves two entries, the third call being answered from the
// first. Without styles the default rectangle is cached too, so ClearExtentCache must run when a
// style is added or changed.
void TLayer::GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) {
    for (const auto& [scale, extent] : extentCache_)
        if (scale == params.Scale) {
            rect = extent;
            return;
        }
    rect = Geomet::TDRect{};
    for (int i = 0; i < styles_->Count(); ++i) {
        Geomet::TDRect styleExtent;
        styles_->GetStyle(i)->GetPaintExtent(params, styleExtent);
        rect.Include(styleExtent);
    }
    extentCache_.emplace_back(params.Scale, rect);
}

// Fields are read in the order WriteData writes them, each text taking its full field size: 13 +
// 129 puts VisibleMin at 142 however short the name is. A change here needs the same change there.
void TLayer::ReadData(TStrUnmarshal& data) {
    MapID = ReadFixedText(data, StoredIDFieldSize);
    Name = ReadFixedText(data, LayerNameFieldSize);
    VisibleMin = data.ReadDouble();
    VisibleMax = data.ReadDouble();
    // Goes through the setter so that a changed ID also releases the sector kept for the old one.
    SetRootSectorID(ReadFixedText(data, StoredIDFieldSize));
}

void TLayer::WriteData(TStrMarshal& data) {
    WriteFixedText(data, MapID, StoredIDFieldSize);
    WriteFixedText(data, Name, LayerNameFieldSize);
    data.WriteDouble(VisibleMin);
    data.WriteDouble(VisibleMax);
    WriteFixedText(data, rootSectorID_, StoredIDFieldSize);
}

// The map is looked up by MapID at each call and not kept, so the result is nil while no such map
// is in the provider.
TStoredObject* TLayer::GetParent() const {
    TStoredObjectProvider* maps = FindStoredObjectProvider(LayerProviderListOf(Provider()), sokMaps);
    return maps ? maps->FindObject(MapID) : nullptr;
}

// ---- TLayerProvider

ComPtr<TLayer> TLayerProvider::AcquireLayer(std::string_view id) const {
    return ComPtr<TLayer>(static_cast<TLayer*>(GetObject(id)));
}

TStoredObject* TLayerProvider::CreateObject(const std::string& id, int32_t) {
    return new TLayer(this, id);
}

void TLayerProvider::AfterLoadAll() {
    // A provider list can lack styles or attribute tables; the linking is then skipped for that
    // kind.
    if (FindStoredObjectProvider(ProviderList(), sokStyles)) {
        ForEachLinkedObject(
            sokStyles, [](TStoredObject* style) { return static_cast<TStyle*>(style)->LayerID; },
            [](TStoredObject* layer, TStoredObject* style) { static_cast<TLayer*>(layer)->Styles().Add(style); });
    }
    if (FindStoredObjectProvider(ProviderList(), sokSemTables)) {
        ForEachLinkedObject(
            sokSemTables, [](TStoredObject* table) { return static_cast<TSemTable*>(table)->LayerID; },
            [](TStoredObject* layer, TStoredObject* table) {
                static_cast<TLayer*>(layer)->SemTables().Add(table);
            });
    }
}

void TLayerProvider::AppendHook(TStoredObject& object, int stage) {
    if (stage != 0) return;
    auto& layer = static_cast<TLayer&>(object);
    TStoredObjectProvider* maps = FindStoredObjectProvider(ProviderList(), sokMaps);
    auto* map = dynamic_cast<TVectMap*>(maps ? maps->FindObject(layer.MapID) : nullptr);
    // The cast makes a missing map and a raster map look alike, so both end in this error. The
    // checks come before the sector is made, and a refused layer leaves none behind.
    if (!map) throw ELayerProvider(LayerInRasterMapText);
    TStoredObjectProvider* areas = FindStoredObjectProvider(ProviderList(), sokAreas);
    auto* area = static_cast<TArea*>(areas ? areas->FindObject(map->AreaID) : nullptr);
    if (!area) throw ELayerProvider(LayerNoAreaText);
    // The bounds are copied, so the calls below do not depend on the area object staying in its
    // provider.
    const Geomet::TDRect bounds = area->Bounds;

    TDbClient& client = *GetDbClient();
    // The ID is set before the layer itself is appended, so that the layer's record already names
    // its root sector.
    layer.SetRootSectorID(client.GenerateID());
    TStoredObjectProvider& sectors = GetProvider(sokSectors);
    const ComPtr<TSector> sector(static_cast<TSector*>(sectors.CreateObject(layer.RootSectorID(), 0)));
    sector->LayerID = layer.ID();
    sector->Bounds = bounds;
    // Appended last, once the owner and the bounds are in place, as those are what the new sector
    // is stored with.
    sector->Append();
}

void TLayerProvider::DeleteHook(TStoredObject& object, int stage) {
    if (stage != 0) return;
    auto& layer = static_cast<TLayer&>(object);
    TUILongOperation operation;
    // Has to come first: it asks the server for the layer's object IDs, and the object list they
    // come from is deleted further down.
    RemoveLayerTopoLinks(layer);

    operation.SetText("Удаляются семантические таблицы...");
    DeleteDependentObjects(layer, sokSemTables, [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TSemTable*>(item)->LayerID == owner->ID();
    });
    operation.SetText("Удаляется геометрия объектов...");
    DeleteDependentObjects(layer, sokSectors, [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TSector*>(item)->LayerID == owner->ID();
    });
    operation.SetText("Удаляется список объектов...");
    GetDbClient()->MapObjects.DeleteObjectInfoForLayer(layer.ID());
    operation.SetText("Удаляются топологические отношения...");
    DeleteDependentObjects(layer, sokRelations, [](TStoredObject* owner, TStoredObject* item) {
        const auto* relation = static_cast<TRelation*>(item);
        // A relation names two layers and goes when either of them is this one, so relations with
        // layers that stay are removed as well.
        return relation->LayerID1 == owner->ID() || relation->LayerID2 == owner->ID();
    });
    operation.SetText("Удаляются стили...");
    DeleteDependentObjects(layer, sokStyles, [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TStyle*>(item)->LayerID == owner->ID();
    });
}

// ---- topological links and clearing

void SendLayerTopoLinkChunks(const std::vector<std::string>& ids,
                             const std::function<void(size_t first, size_t total)>& show,
                             const std::function<void(const std::vector<std::string>& chunk)>& send) {
    // With 25000 IDs, show gets 1, 10001 and 20001 and send gets 10000, 10000 and 5000 IDs. An
    // empty list calls neither.
    for (size_t first = 0; first < ids.size(); first += LayerTopoLinksChunk) {
        const size_t last = std::min(ids.size(), first + LayerTopoLinksChunk);
        show(first + 1, ids.size());
        send(std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                      ids.begin() + static_cast<std::ptrdiff_t>(last)));
    }
}

void RemoveLayerTopoLinks(TLayer& layer) {
    TDbClient& client = *layer.GetDbClient();
    TUILongOperation operation;
    operation.SetText("Формируется полный список объектов слоя...");
    const std::vector<std::string> ids = client.MapObjects.GetLayerObjectIDs(layer.ID());
    SendLayerTopoLinkChunks(
        ids,
        [&](size_t first, size_t total) {
            operation.SetText("Удаляются топологические связи (" + std::to_string(first) + " из " +
                              std::to_string(total) + ")...");
        },
        [&](const std::vector<std::string>& chunk) { client.MapObjects.RemoveTopoLinksFor(chunk); });
}

void ClearLayerObjects(TLayer& layer) {
    // Keeps the layer alive through the server calls and deletions below, even if its provider
    // lets it go meanwhile.
    const ComPtr<TLayer> pin(&layer);
    TUILongOperation operation;
    RemoveLayerTopoLinks(layer);

    operation.SetText("Удаляется геометрия объектов...");
    for (const ComPtr<TSector>& sector : SectorsOfLayer(layer)) {
        // The layer's record goes on naming the root sector, so that one is emptied in place while
        // the others are deleted.
        if (sector->ID() != layer.RootSectorID()) {
            sector->Delete();
            continue;
        }
        // The child sectors are deleted in this same loop, so the root must stop naming them
        // before it is saved. Its objects are then emptied and stored by a separate call.
        for (size_t i = 0; i < SectorChildCount; ++i) sector->SetChildID(i, "");
        sector->Save();
        sector->ResetObjects();
        sector->SaveObjects();
    }
    operation.SetText("Удаляется список объектов...");
    // Follows RemoveLayerTopoLinks for the same reason as in DeleteHook: the links are found
    // through this list.
    layer.GetDbClient()->MapObjects.DeleteObjectInfoForLayer(layer.ID());
    operation.SetText("Удаляются записи из семантических таблиц...");
    // The tables stay in the layer; their data goes, since it described the objects just removed.
    layer.SemTables().ForEach([](TStoredObject* table) { static_cast<TSemTable*>(table)->ClearData(); });
}

} // namespace korvo

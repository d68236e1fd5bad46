// Layers: the stored objects (kind 6) that group the map objects of one theme
// inside a vector map. A layer owns its styles and attribute tables (lists
// that follow their providers) and the quadtree of sectors that holds its
// objects' geometry, starting at its root sector.
//
// Record (171 bytes): MapID (13) @0, Name (129) @13, VisibleMin @142,
// VisibleMax @150, RootSectorID (13) @158.
//
// Appending a layer first appends its root sector over the area's bounds;
// deleting one removes, in order, the topological links of its objects, its
// attribute tables, its sectors, the server's object list, its relations and
// its styles. The paint extents are cached per paint scale until a style of
// the layer changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/Geomet.h"
#include "model/SemTables.h"
#include "model/StoredObjects.h"

namespace korvo {

class TAccessControl;
class TSector;
class TStyle;
struct TPaintParams;

KORVO_DECLARE_EXCEPTION(ELayer, Exception);
KORVO_DECLARE_EXCEPTION(ELayerProvider, Exception);

constexpr size_t LayerRecordSize = 171;
constexpr int32_t LayerNameFieldSize = 129;
// The most object IDs one "RemoveTopoLinksFor" request carries.
constexpr size_t LayerTopoLinksChunk = 10000;

inline constexpr const char* LayerNoRootSectorText = "Ошибка получения корневого сектора: сектор не найден.";
inline constexpr const char* LayerInRasterMapText =
    "Ошибка создания слоя: попытка создания слоя в растровой карте (TLayerProvider.ObjectAppended)";
inline constexpr const char* LayerNoAreaText = "Не найдена территория (TLayerProvider.ObjectAppended)";

// The styles of one layer, in caption order.
class TStyleList : public TStoredObjectList {
public:
    using TStoredObjectList::TStoredObjectList;
    TStyle* GetStyle(int index) const;
};

class TLayer : public TStoredObject {
public:
    TLayer(TStoredObjectProvider* provider, std::string_view id);

    std::string MapID;
    std::string Name; // at most 128 characters are stored
    double VisibleMin = 0;
    double VisibleMax = 0;

    const std::string& RootSectorID() const noexcept { return rootSectorID_; }
    // A new ID releases the kept root sector.
    void SetRootSectorID(const std::string& id);
    // Looked up on first use and kept; ELayer when there is no such sector.
    TSector* GetRootSector();

    TAccessControl& StyleAccess() const { return *styleAccess_; }
    TAccessControl& SemTableAccess() const { return *semTableAccess_; }
    TStyleList& Styles() const { return *styles_; }
    TSemTableList& SemTables() const { return *semTables_; }

    bool IsVisibleInContext(const TPaintParams& params);
    // The union of the styles' paint extents, cached by the exact paint scale.
    void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect);
    void ClearExtentCache() { extentCache_.clear(); }
    size_t ExtentCacheCount() const noexcept { return extentCache_.size(); }

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "LAYER"; }
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return Name; }

protected:
    ~TLayer() override;

private:
    bool StylesItemEvent(int32_t code, TStoredObject* item);
    bool SemTablesItemEvent(int32_t code, TStoredObject* item);

    std::string rootSectorID_;
    ComPtr<TStoredObject> rootSector_;
    std::unique_ptr<TAccessControl> styleAccess_;
    std::unique_ptr<TAccessControl> semTableAccess_;
    std::unique_ptr<TStyleList> styles_;
    std::unique_ptr<TSemTableList> semTables_;
    std::vector<std::pair<double, Geomet::TDRect>> extentCache_;
};

class TLayerProvider : public TStoredObjectProvider {
public:
    explicit TLayerProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokLayers) {}

    TLayer* FindLayer(std::string_view id) const { return static_cast<TLayer*>(FindObject(id)); }
    ComPtr<TLayer> AcquireLayer(std::string_view id) const;

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    // Styles and attribute tables join their layers' lists.
    void AfterLoadAll() override;
    // Before the append: the root sector over the area's bounds.
    void AppendHook(TStoredObject& object, int stage) override;
    // Before the delete: everything that belongs to the layer.
    void DeleteHook(TStoredObject& object, int stage) override;
};

// Sends ids in chunks of LayerTopoLinksChunk, in order: before each chunk
// show gets the 1-based position of its first ID and the total count.
void SendLayerTopoLinkChunks(const std::vector<std::string>& ids,
                             const std::function<void(size_t first, size_t total)>& show,
                             const std::function<void(const std::vector<std::string>& chunk)>& send);
// Removes the topological links of every object of the layer on the server.
void RemoveLayerTopoLinks(TLayer& layer);
// Removes every map object of the layer; the layer and its root sector stay.
void ClearLayerObjects(TLayer& layer);

} // namespace korvo

// The open project as the user sees it. TProjectView follows the open
// database and its ProjectID: it builds one TMapView per map of the project,
// one TLayerView per layer of a vector map and one TStyleView per style of a
// layer, keeps which of them are shown, which map and layer are active, the
// map and layer order, and the per-user view preferences that the data server
// keeps in the user's profile (TProjectPrefs). Every change of that state is
// told to the subscribers as a project view operation inside one
// BeginUpdate/EndUpdate bracket.
//
// It also paints the whole project at once into a canvas (TProjectView::Paint):
// maps bottom first, each vector map's layers bottom first, each layer
// through the object pass (PaintLayerObjects), which draws a shape at once or
// puts its object into a delayed list by its style's paint order:
//   0 at once, 16 after the layer, 32 after the map's layers, 48 after all maps;
// any other order is not drawn. Before the delayed shapes of a layer are
// drawn, the label texts of every object of the painted area are loaded into
// the attribute tables' text caches with one request per table
// (PreloadLayerLabels). The delayed lists and the preload are in
// ProjectViewsQueue.h, below the views.
//
// Invariants: map views exist only while the view is Active; index 0 of each
// list is the top of the drawing order; a view holds one reference to its
// stored object and never changes it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Prefs.h"
#include "base/TimeCounters.h"
#include "geometry/Complex.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/ProjectViewsQueue.h"
#include "model/Styles.h"
#include "platform/Components.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/UserPrefs.h"

namespace korvo {

class TGisDatabase;
class TLayerView;
class TMapView;
class TNameSpace;
class TProjectView;
class TStyleView;
class TTheme;
struct IDispatch;

// ---- Errors and texts

inline constexpr const char* ProjectNotFoundFormat = "Ошибка открытия проекта: не найден проект [%s].";
inline constexpr const char* ProjectNoRightsText = "У Вас нет прав на работу с проектом";
inline constexpr const char* MapNoViewObjectsText = "У Вас нет прав на просмотр объектов карты";
inline constexpr const char* LayerNoViewObjectsText = "У Вас нет прав на просмотр объектов слоя";
inline constexpr const char* MapNoViewImageText = "У Вас нет прав на просмотр изображения карты";
inline constexpr const char* LayerNoViewImageText = "У Вас нет прав на просмотр изображения слоя";
inline constexpr const char* StyleNoViewImageText = "У Вас нет прав на просмотр изображения стиля";

// The right to view the objects and image of a map or layer.
constexpr uint32_t ViewObjectsRight = 16;
// The name of the project view in a name space.
inline constexpr const char* ProjectViewName = "ProjectView";
// Raster map paint flags.
constexpr int32_t MapPaintGrid = 1;
constexpr int32_t MapPaintColouring = 2;

// ---- Notifications

enum TProjectViewOperation : uint8_t {
    pvoBeginUpdate,
    pvoEndUpdate,
    pvoWillOpen,
    pvoOpenComplete,
    pvoWillClose,
    pvoCloseComplete,
    pvoAddMap,
    pvoAddLayer,
    pvoActivateMap,
    pvoActivateLayer,
    pvoShowMap,
    pvoShowLayer,
    pvoReorderMaps,
    pvoReorderLayers,
    pvoAddStyle,
    pvoShowStyle,
};

// Sender, operation, parameter, identifier.
using TProjectViewNotifyList = TArgsNotifyList<TProjectView*, TProjectViewOperation, bool, const std::string&>;
using TProjectViewNotifyClient = TProjectViewNotifyList::Client;
using TProjectViewNotification =
    std::function<void(TProjectView* sender, TProjectViewOperation operation, bool param, const std::string& id)>;

// ---- Preferences

// Whether the project tree's node of an object is expanded (scope 3, by object identifier).
inline constexpr const char* ExpandedPref = "Раскрыта";

// The view's preferences in the user's profile on the data server. Scopes 2
// and 3 are read and written only while the project view is open; while it is
// closed reads give the defaults and writes are dropped.
class TProjectPrefs : public TPrefs {
public:
    explicit TProjectPrefs(TProjectView& view) : view_(view) {}

    std::string DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                             std::string_view defaultValue) override;
    void DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                       std::string_view value) override;
    void DoRemoveKey(TPrefsScope scope, std::string_view id, std::string_view name) override;
    bool DoKeyExists(TPrefsScope scope, std::string_view id, std::string_view name) override;

    // The count under name + "Кол", item i under name + i.
    void WriteStringList(std::string_view id, std::string_view name, const std::vector<std::string>& list,
                         TPrefsScope scope);
    // From scope, or scope 0 when scope has no count entry.
    std::vector<std::string> ReadStringList(std::string_view id, std::string_view name, TPrefsScope scope);
    // Removes the count entry only.
    void DeleteStringList(std::string_view id, std::string_view name, TPrefsScope scope);

    // "Активная карта", else the first map view, else nil.
    TMapView* GetActiveMapView();
    // "Активный слой" of the map, else its first layer view, else nil.
    TLayerView* GetActiveLayerView(TMapView& mapView);
    void SaveMapOrder();
    void SaveLayerOrder(TMapView& mapView);
    // Each stored ID in turn moves its view to the end of the list.
    void RestoreMapOrder();
    void RestoreLayerOrder(TMapView& mapView);
    // "Раскрыта" of the object (scope 3).
    bool GetExpanded(std::string_view objectID, bool defaultValue = false);
    void SetExpanded(std::string_view objectID, bool value);

private:
    bool ScopeOpen(TPrefsScope scope) const;
    TUserManagerHelper* Helper() const;

    TProjectView& view_;
};

// The preferences of one scope under the empty identifier.
class TScopePrefs : public TUserPrefs {
public:
    TScopePrefs(TProjectPrefs& prefs, TPrefsScope scope) : prefs_(prefs), scope_(scope) {}

    TPrefsScope Scope() const noexcept { return scope_; }
    std::string ReadString(std::string_view name, std::string_view defaultValue) override;
    void WriteString(std::string_view name, std::string_view value) override;
    void Delete(std::string_view name) override;

private:
    TProjectPrefs& prefs_;
    TPrefsScope scope_;
};

// ---- The object pass

// The object pass of one layer: order-0 shapes drawn at once, order-16 shapes
// after the pass, objects with order-32 and order-48 shapes into mapDelayed
// and projectDelayed. The labels of the area are preloaded first unless the
// draw-text mode is on.
void PaintLayerObjects(TLayerView& layerView, TDelayedObjects& mapDelayed, TDelayedObjects& projectDelayed,
                       TVisibleStyles* visibleStyles, IDispatch* surface, TPaintParams& params, TTheme* theme);

// ---- Views

// The order of styles under a layer: those with which objects may be created
// first, each group by name without regard to case; -1, 0 or 1.
int CompareStylesForView(const TStyle& a, const TStyle& b);

class TStyleView {
public:
    // Visible: the right to view the style's image and, with prefs, "Видим".
    TStyleView(TGisDatabase& database, TStyle& style, TLayerView* layerView, TProjectPrefs* prefs);
    ~TStyleView();
    TStyleView(const TStyleView&) = delete;
    TStyleView& operator=(const TStyleView&) = delete;

    TGisDatabase& Database() const noexcept { return database_; }
    TLayerView* LayerView() const noexcept { return layerView_; }
    TStyle& Style() const noexcept { return *style_; }
    bool Visible() const noexcept { return visible_; }
    // Changes only with a project view.
    void SetVisible(bool value);

private:
    TGisDatabase& database_;
    TLayerView* layerView_;
    ComPtr<TStyle> style_;
    bool visible_ = false;
};

class TLayerView {
public:
    TLayerView(TGisDatabase& database, TLayer& layer, TMapView* mapView, TProjectPrefs* prefs);
    ~TLayerView();
    TLayerView(const TLayerView&) = delete;
    TLayerView& operator=(const TLayerView&) = delete;

    TGisDatabase& Database() const noexcept { return database_; }
    TProjectPrefs* Prefs() const noexcept { return prefs_; }
    TMapView* MapView() const noexcept { return mapView_; }
    TLayer& Layer() const noexcept { return *layer_; }
    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool value);
    bool IsVisibleInPaint(const TPaintParams& params);
    // False, with nil, without a map view or project view.
    bool GetProjectView(TProjectView*& projectView) const;
    bool IsActive() const;
    void Activate();
    int GetIndex() const;
    void SetIndex(int index);

    // Creatable styles first, each group by name without case.
    void RebuildStyleViews();
    int GetStyleViewCount() const noexcept { return static_cast<int>(styleViews_.size()); }
    TStyleView* GetStyleView(int index) const { return styleViews_.at(static_cast<size_t>(index)).get(); }
    TStyleView* FindStyleView(std::string_view styleID) const;
    bool AreAllStylesVisible(bool value) const;
    // A style appended to the layer: at index (the end when beyond the list).
    TStyleView* InsertStyleView(int index, TStyle& style);
    void DeleteStyleView(TStyleView* styleView);

    void FillVisibleStyles(TVisibleStyles& visibleStyles, const TPaintParams& params) const;
    ComPtr<TVisibleStyles> GetVisibleStyles(const TPaintParams& params) const;

    // test: the map decided that its layers may be shown.
    void Paint(IDispatch* surface, TPaintParams& params, TTheme* theme, bool test, TPaintQueue* projectQueue,
               TPaintQueue* mapQueue);
    void PaintVertices(TPaintParams& params, TTheme* theme);
    void CollectPaintColors(TPalColors& colors, TPaintParams& params);

private:
    void Notify(TProjectViewOperation operation, bool param, const std::string& id);

    TGisDatabase& database_;
    TProjectPrefs* prefs_;
    TMapView* mapView_;
    ComPtr<TLayer> layer_;
    std::vector<std::unique_ptr<TStyleView>> styleViews_;
    bool visible_ = false;
};

class TMapView {
public:
    TMapView(TGisDatabase& database, TMap& map, TProjectView* projectView, TProjectPrefs* prefs);
    ~TMapView();
    TMapView(const TMapView&) = delete;
    TMapView& operator=(const TMapView&) = delete;

    TGisDatabase& Database() const noexcept { return database_; }
    TProjectPrefs* Prefs() const noexcept { return prefs_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    TMap& Map() const noexcept { return *map_; }
    bool HasLayers() const noexcept { return layerViews_ != nullptr; }
    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool value);
    int32_t PaintFlags() const noexcept { return paintFlags_; }
    void SetPaintFlags(int32_t value);
    bool ShowGrid() const;
    bool ShowColouring() const;
    bool IsVisibleInPaint(const TPaintParams& params);
    bool IsActive() const;
    void Activate();
    int GetIndex() const;
    void SetIndex(int index);

    // One layer view per layer of a vector map, then the stored order.
    void CreateLayerViews();
    int GetLayerViewCount() const noexcept { return layerViews_ ? static_cast<int>(layerViews_->size()) : 0; }
    TLayerView* GetLayerView(int index) const;
    TLayerView* FindLayerView(std::string_view layerID) const;
    bool AreAllLayersVisible(bool value) const;
    // Before or after target; back at its index when target is not listed.
    void MoveLayerView(TLayerView* layerView, TLayerView* target, bool before);
    TLayerView* InsertLayerView(int index, TLayer& layer);
    void DeleteLayerView(TLayerView* layerView);
    // The list itself, for the order operations.
    std::vector<std::unique_ptr<TLayerView>>* LayerViews() noexcept { return layerViews_.get(); }

    void Paint(IDispatch* surface, TPaintParams& params, TTheme* theme, TPaintQueue* projectQueue);
    void PaintVertices(TPaintParams& params, TTheme* theme);
    void CollectPaintColors(TPalColors& colors, TPaintParams& params);

private:
    void PaintRaster(TPaintParams& params, bool shown);
    void PaintTile(TPaintParams& params, TRasterMap& rasterMap, TRaster& tile);
    void PaintGrid(TPaintParams& params, TRasterMap& rasterMap);
    void Notify(TProjectViewOperation operation, bool param, const std::string& id);

    TGisDatabase& database_;
    TProjectPrefs* prefs_;
    TProjectView* projectView_;
    ComPtr<TMap> map_;
    std::unique_ptr<std::vector<std::unique_ptr<TLayerView>>> layerViews_;
    bool visible_ = false;
    int32_t paintFlags_ = MapPaintGrid;
};

// ---- The project view

class TProjectView : public TComponent {
public:
    TProjectView();
    ~TProjectView() override;

    TProjectViewNotification ProjectViewNotification;
    TProjectPrefs& Prefs() noexcept { return prefs_; }
    // Scope 0 to 3.
    TScopePrefs& ScopePrefs(TPrefsScope scope) { return *scopePrefs_.at(scope); }
    TProjectViewNotifyList& NotifyList() noexcept { return notifyList_; }

    TGisDatabase* Database() const noexcept { return database_; }
    void SetDatabase(TGisDatabase* value);
    const std::string& ProjectID() const noexcept { return projectID_; }
    void SetProjectID(const std::string& value);
    TProject* Project() const noexcept { return project_.Get(); }
    bool Active() const noexcept { return active_; }
    int32_t UpdateCount() const noexcept { return updateCount_; }

    void Open();
    void Close();
    void BeginUpdate();
    void EndUpdate();
    void DoNotify(TProjectViewOperation operation, bool param, const std::string& id);

    int GetMapViewCount() const noexcept { return static_cast<int>(mapViews_.size()); }
    TMapView* GetMapView(int index) const { return mapViews_.at(static_cast<size_t>(index)).get(); }
    std::vector<std::unique_ptr<TMapView>>& MapViews() noexcept { return mapViews_; }
    TMapView* FindMapView(std::string_view mapID) const;
    TLayerView* FindLayerView(std::string_view layerID) const;
    TStyleView* FindStyleView(std::string_view styleID) const;
    bool IsLayerShown(std::string_view layerID) const;
    bool AreAllMapsVisible(bool value) const;
    void GetWorkLayerViews(const TPaintParams& params, std::vector<TLayerView*>& layerViews) const;

    TMapView* ActiveMapView() const noexcept { return activeMapView_; }
    TLayerView* ActiveLayerView() const noexcept { return activeLayerView_; }
    void SetActiveMapView(TMapView* mapView);
    void SetActiveLayerView(TLayerView* layerView);
    void ActivateMapView(TMapView* mapView);
    void ActivateLayerView(TLayerView* layerView);
    void MoveMapView(TMapView* mapView, TMapView* target, bool before);

    // Plain state set by the owner; not persisted.
    ContoursAndComplex::TContour& ClipContour() noexcept { return clipContour_; }
    uint8_t ClipMode = 0;
    TBrushInfo ClipBrush;
    TPenInfo ClipPen;
    TPenInfo ClipFramePen;
    TBrushInfo ShadowBrush;
    Geomet::TDPoint ShadowOffset{0.002, -0.002};
    bool SelectInVisibleLayers = false;

    // The whole project into the canvas of params; surface goes to the script events.
    void Paint(IDispatch* surface, TPaintParams& params, TTheme* theme);
    void CollectPaintColors(TPalColors& colors, TPaintParams& params);

protected:
    // The database being freed leaves the view closed and without a database.
    void Notification(TComponent* component, TOperation operation) override;

private:
    void DatabaseNotify(int32_t event);
    void StyleChanged(TStoredObject* object, int32_t code);
    void LayerChanged(TStoredObject* object, int32_t code);
    void ProjectChanged(TStoredObject* object, int32_t code);
    void ContentsChanged(int32_t code, TStoredObject* item);
    TMapView* AddMapView(int index, TMap& map);
    void RemoveMapView(TMapView* mapView);
    void PaintMaps(IDispatch* surface, TPaintParams& params, TTheme* theme);
    bool BuildClipPath(TPaintParams& params);
    void PaintShadow(TPaintParams& params);
    void DetachObjectClients();

    TProjectPrefs prefs_{*this};
    std::vector<std::unique_ptr<TScopePrefs>> scopePrefs_;
    TProjectViewNotifyList notifyList_;
    TGisDatabase* database_ = nullptr;
    std::string projectID_;
    ComPtr<TProject> project_;
    bool active_ = false;
    std::vector<std::unique_ptr<TMapView>> mapViews_;
    TMapView* activeMapView_ = nullptr;
    TLayerView* activeLayerView_ = nullptr;
    int32_t updateCount_ = 0;
    ContoursAndComplex::TContour clipContour_;
    TGisDatabaseNotifyClient databaseClient_;
    TStoredObjectNotifyClient styleClient_;
    TStoredObjectNotifyClient layerClient_;
    TStoredObjectNotifyClient projectClient_;
    TStoredObjectListNotifyClient contentsClient_;
};

// A BeginUpdate/EndUpdate bracket of a project view, when there is one.
class TProjectViewUpdate {
public:
    explicit TProjectViewUpdate(TProjectView* view) : view_(view) {
        if (view_) view_->BeginUpdate();
    }
    ~TProjectViewUpdate() {
        if (view_) view_->EndUpdate();
    }
    TProjectViewUpdate(const TProjectViewUpdate&) = delete;
    TProjectViewUpdate& operator=(const TProjectViewUpdate&) = delete;

private:
    TProjectView* view_;
};

// A small cross at each vertex of contour inside marked (world), drawn with the canvas's pen.
void PaintContourVertexMarks(TCanvas& canvas, const TDeviceInfo& info, const ContoursAndComplex::TContour& contour,
                             const Geomet::TDRect& marked);

// The device path of a world contour (the visibility area) in the canvas of
// params, between begin and end path; false, with no path, when the contour
// gives no device point.
bool BuildClipContourPath(const ContoursAndComplex::TContour& contour, TPaintParams& params);
// The shadow of the visibility area: a paper copy of contour moved by offset,
// filled with brush outside the contour's path; the DC is restored and the
// canvas makes its tools again.
void PaintClipContourShadow(const ContoursAndComplex::TContour& contour, const Geomet::TDPoint& offset,
                            const TBrushInfo& brush, TPaintParams& params);

// The project view registered as "ProjectView"; nil when absent or of another class.
TProjectView* FindProjectView(const TNameSpace& nameSpace);

// The counter "PaintProjectView" under the root counter, made by the unit's
// start-up (InitProjectViewsUnit) or on first use.
TTimeCounter& ProjectViewPaintCounter();
void InitProjectViewsUnit();

} // namespace korvo

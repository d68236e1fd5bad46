// The project view: opening and closing with the database and ProjectID, the
// view preferences, the activation of its map and layer views, map order,
// the reactions to changes of styles, layers, the project and its contents,
// and the painting of the whole project with its clip modes.
#include "model/ProjectViews.h"

#include <algorithm>
#include <utility>

#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/PaintFilters.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Gdi.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

namespace {

// Both texts are keys in the stored user profile. Changing one leaves earlier saved choices
// unread, and the getters below then fall back to the first map or layer view.
constexpr std::string_view kActiveMapPref = "Активная карта";
constexpr std::string_view kActiveLayerPref = "Активный слой";

// Takes view out and puts it before or after target, or back where it was.
template <class View>
void MoveViewInList(std::vector<std::unique_ptr<View>>& views, View* view, View* target, bool before) {
    // The view is taken out before the target is looked up, so the target position already allows
    // for the gap. With [A, B, C], moving A after C leaves [B, C], finds C at 1 and inserts at 2,
    // giving [B, C, A]. A target that is missing, or is the view itself, is not found, and the
    // view returns to its old index. An unknown view changes nothing.
    const auto at = std::find_if(views.begin(), views.end(), [&](const auto& item) { return item.get() == view; });
    if (at == views.end()) return;
    const auto oldIndex = at - views.begin();
    std::unique_ptr<View> moved = std::move(*at);
    views.erase(at);
    const auto targetAt =
        std::find_if(views.begin(), views.end(), [&](const auto& item) { return item.get() == target; });
    auto where = views.begin() + oldIndex;
    if (targetAt != views.end()) where = before ? targetAt : targetAt + 1;
    views.insert(where, std::move(moved));
}

} // namespace

// ---- TProjectPrefs

TUserManagerHelper* TProjectPrefs::Helper() const {
    // Null while the view has no database. Each caller tests for that, so preferences can be used
    // before a database is set.
    TGisDatabase* database = view_.Database();
    return database ? &database->DbClient().UserManager : nullptr;
}

// Scopes other than psGlobal and psUser open only while the view is active, because Open gives the
// user manager the project ID just before it sets active_.
bool TProjectPrefs::ScopeOpen(TPrefsScope scope) const {
    return view_.Active() || scope == psGlobal || scope == psUser;
}

std::string TProjectPrefs::DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                                        std::string_view defaultValue) {
    // With no database or a closed scope the caller gets its own default back, so a read before
    // Open looks the same as a value that was never stored.
    TUserManagerHelper* helper = Helper();
    if (!helper || !ScopeOpen(scope)) return std::string(defaultValue);
    return helper->ReadProfileString(scope, id, name, defaultValue);
}

void TProjectPrefs::DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                                  std::string_view value) {
    // A write that has no database or meets a closed scope is dropped without an error; callers
    // cannot tell from the call that nothing was stored.
    TUserManagerHelper* helper = Helper();
    if (helper && ScopeOpen(scope)) helper->WriteProfileString(scope, id, name, value);
}

void TProjectPrefs::DoRemoveKey(TPrefsScope scope, std::string_view id, std::string_view name) {
    if (TUserManagerHelper* helper = Helper()) helper->RemoveProfileKey(scope, id, name);
}

bool TProjectPrefs::DoKeyExists(TPrefsScope scope, std::string_view id, std::string_view name) {
    TUserManagerHelper* helper = Helper();
    return helper && helper->ProfileKeyExists(scope, id, name);
}

bool TProjectPrefs::GetExpanded(std::string_view objectID, bool defaultValue) {
    // The state is kept per object ID within the user-and-project scope, so the same object can be
    // expanded in one project and collapsed in another. While the view is inactive that scope is
    // closed and defaultValue comes back.
    return ReadBool(psUserAndProject, objectID, ExpandedPref, defaultValue);
}

void TProjectPrefs::SetExpanded(std::string_view objectID, bool value) {
    WriteBool(psUserAndProject, objectID, ExpandedPref, value);
}

TMapView* TProjectPrefs::GetActiveMapView() {
    // The stored ID may name a map that has since left the project. The search then fails and the
    // first map view stands in; null means there are no map views at all.
    if (TMapView* found = view_.FindMapView(ReadString(psUserAndProject, "", kActiveMapPref, "")))
        return found;
    return view_.GetMapViewCount() > 0 ? view_.GetMapView(0) : nullptr;
}

TLayerView* TProjectPrefs::GetActiveLayerView(TMapView& mapView) {
    // The entry is filed under the map's ID, so each map remembers its own last active layer. A
    // stored layer without a view in this map gives way to the map's first layer view.
    if (TLayerView* found =
            mapView.FindLayerView(ReadString(psUserAndProject, mapView.Map().ID(), kActiveLayerPref, "")))
        return found;
    return mapView.GetLayerViewCount() > 0 ? mapView.GetLayerView(0) : nullptr;
}

// ---- TScopePrefs

std::string TScopePrefs::ReadString(std::string_view name, std::string_view defaultValue) {
    // This wrapper fixes the scope and passes an empty object ID, so its names share one flat
    // section per scope. The scope rules of TProjectPrefs still apply.
    return prefs_.ReadString(scope_, "", name, defaultValue);
}

void TScopePrefs::WriteString(std::string_view name, std::string_view value) {
    prefs_.WriteString(scope_, "", name, value);
}

void TScopePrefs::Delete(std::string_view name) {
    prefs_.DoRemoveKey(scope_, "", name);
}

// ---- TProjectView

TProjectView::TProjectView()
    : databaseClient_([this](TGisDatabase&, int32_t event) { DatabaseNotify(event); }),
      styleClient_([this](TStoredObject* object, int32_t code, bool) { StyleChanged(object, code); }),
      layerClient_([this](TStoredObject* object, int32_t code, bool) { LayerChanged(object, code); }),
      projectClient_([this](TStoredObject* object, int32_t code, bool) { ProjectChanged(object, code); }),
      contentsClient_([this](int32_t code, TStoredObject* item) { ContentsChanged(code, item); }) {
    // The upper bound is inclusive: one wrapper is made for each scope, in scope order, so the
    // position in scopePrefs_ equals the scope minus psGlobal.
    for (TPrefsScope scope = psGlobal; scope <= psUserAndProject; ++scope)
        scopePrefs_.push_back(std::make_unique<TScopePrefs>(prefs_, scope));
    ClipBrush = MakeBrushInfo(0, 0xFFFFFF, 0, 0);
    ClipPen = MakePenInfo(0, 0, 4, 0, 0);
    ClipFramePen = MakePenInfo(0, 255, 4, 0.5, 0);
    ShadowBrush = MakeBrushInfo(0, 0, 0, 0);
}

TProjectView::~TProjectView() {
    // Clients go first, so that no change notice reaches a half-destroyed view. The active
    // pointers refer to objects owned through mapViews_, hence they are cleared before the list
    // is.
    DetachObjectClients();
    databaseClient_.DetachAll();
    activeMapView_ = nullptr;
    activeLayerView_ = nullptr;
    mapViews_.clear();
}

void TProjectView::DetachObjectClients() {
    // databaseClient_ is left out on purpose of this group: it has to stay attached after Close,
    // or a later gdeActivated event could not reopen the project.
    styleClient_.DetachAll();
    layerClient_.DetachAll();
    projectClient_.DetachAll();
    contentsClient_.DetachAll();
}

void TProjectView::SetDatabase(TGisDatabase* value) {
    if (value == database_) return;
    // Close must run while database_ is still the old one, since the existing map views were built
    // on it. Only then are the client and the free notification moved over. Open does nothing if
    // the new database is null or inactive, and activation opens the project later.
    TProjectViewUpdate update(this);
    Close();
    databaseClient_.DetachAll();
    if (database_) RemoveFreeNotification(database_);
    database_ = value;
    if (database_) {
        database_->NotifyList().AddClient(&databaseClient_);
        FreeNotification(database_);
    }
    Open();
}

void TProjectView::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove || component != database_) return;
    // The database is going away, so this repeats the teardown of Close without sending
    // pvoWillClose or pvoCloseComplete. The views are released while database_ is still set;
    // projectID_ is kept, so a database assigned later can open the same project.
    DetachObjectClients();
    databaseClient_.DetachAll();
    activeMapView_ = nullptr;
    activeLayerView_ = nullptr;
    mapViews_.clear();
    project_ = nullptr;
    active_ = false;
    database_ = nullptr;
}

void TProjectView::SetProjectID(const std::string& value) {
    if (value == projectID_) return;
    // The checks for existence and rights come before Close, so a refused ID leaves the current
    // project open and projectID_ unchanged. An empty ID may be absent from the provider without
    // an error. A database must be set first, though it is needed here only to look the project
    // up.
    KORVO_ASSERT(database_);
    auto& projects = static_cast<TProjectProvider&>(database_->GetProvider(sokProjects));
    TStoredObject* project = projects.FindObject(value);
    if (!project && !value.empty()) throw Exception(Format(ProjectNotFoundFormat, {value}));
    if (project && !project->GetAccessControl().HasRights(zeaoProjectWork)) throw Exception(ProjectNoRightsText);
    TProjectViewUpdate update(this);
    Close();
    // Set between the two calls: Close still reports the old project, while Open looks up the new
    // one.
    projectID_ = CutStoredObjectID(value);
    Open();
}

void TProjectView::DatabaseNotify(int32_t event) {
    // Closing happens on the event that precedes deactivation, not after it, so the views are gone
    // before the database stops being active.
    if (event == gdeActivated)
        Open();
    else if (event == gdeDeactivating)
        Close();
}

void TProjectView::Open() {
    // Every condition for opening is tested here and a missing one returns quietly, so callers may
    // call Open at any time. Only missing rights on a project that was found raise an exception,
    // and that happens before any state is changed.
    if (active_ || !database_ || !database_->Active()) return;
    auto& projects = static_cast<TProjectProvider&>(database_->GetProvider(sokProjects));
    auto* project = static_cast<TProject*>(projects.FindObject(projectID_));
    if (!project) return;
    if (!project->GetAccessControl().HasRights(zeaoProjectWork)) throw Exception(ProjectNoRightsText);
    project_ = ComPtr<TProject>(project);
    TProjectViewUpdate update(this);
    DoNotify(pvoWillOpen, true, projectID_);
    // The profile needs the project ID before any project-scoped preference is touched. Together
    // with active_ = true below it opens those scopes; the restoring of map order and active views
    // must therefore come after both.
    database_->DbClient().UserManager.SetProfileProjectID(projectID_);
    database_->GetProvider(sokStyles).NotifyList().AddClient(&styleClient_);
    database_->GetProvider(sokLayers).NotifyList().AddClient(&layerClient_);
    project->NotifyList().AddClient(&projectClient_);
    project->Contents().NotifyList().AddClient(&contentsClient_);
    active_ = true;

    // Views are first appended in the order of the project's contents, skipping entries whose map
    // the provider does not find. RestoreMapOrder then rearranges them to the user's saved order.
    auto& maps = static_cast<TMapProvider&>(database_->GetProvider(sokMaps));
    for (int i = 0; i < project->Contents().Count(); ++i)
        if (TMap* map = maps.FindMap(project->GetContent(i)->MapID))
            AddMapView(GetMapViewCount(), *map);
    prefs_.RestoreMapOrder();
    DoNotify(pvoOpenComplete, true, projectID_);

    TProjectViewUpdate restore(this);
    // Rights are tested here because SetActiveMapView and SetActiveLayerView throw without them,
    // and a remembered but now forbidden map should not make opening fail. The layer is restored
    // only when its map was.
    TMapView* mapView = prefs_.GetActiveMapView();
    if (mapView && mapView->Map().GetAccessControl().HasRights(ViewObjectsRight)) {
        SetActiveMapView(mapView);
        TLayerView* layerView = prefs_.GetActiveLayerView(*mapView);
        if (layerView && layerView->Layer().GetAccessControl().HasRights(ViewObjectsRight))
            SetActiveLayerView(layerView);
    }
}

void TProjectView::Close() {
    if (!active_) return;
    TProjectViewUpdate update(this);
    // The ID is copied because project_ is released before the last notification. Listeners get
    // pvoWillClose while all views still exist and pvoCloseComplete when none are left; the active
    // pointers are cleared before the views they refer to are destroyed.
    const std::string closedID = project_ ? project_->ID() : projectID_;
    DoNotify(pvoWillClose, false, closedID);
    DetachObjectClients();
    project_ = nullptr;
    activeMapView_ = nullptr;
    activeLayerView_ = nullptr;
    active_ = false;
    mapViews_.clear();
    DoNotify(pvoCloseComplete, false, closedID);
}

TMapView* TProjectView::AddMapView(int index, TMap& map) {
    // The raw pointer is taken before ownership moves into mapViews_, which keeps the view from
    // then on. The view is already in the list when its layer views are created. The index must
    // lie between 0 and the current count.
    auto view = std::make_unique<TMapView>(*database_, map, this, &prefs_);
    TMapView* added = view.get();
    mapViews_.insert(mapViews_.begin() + index, std::move(view));
    added->CreateLayerViews();
    return added;
}

void TProjectView::RemoveMapView(TMapView* mapView) {
    // Erasing destroys the view along with its layer views. A caller must first clear
    // activeMapView_ and activeLayerView_ if they point into it, as ContentsChanged does.
    const auto at =
        std::find_if(mapViews_.begin(), mapViews_.end(), [&](const auto& item) { return item.get() == mapView; });
    if (at != mapViews_.end()) mapViews_.erase(at);
}

// ---- queries

TMapView* TProjectView::FindMapView(std::string_view mapID) const {
    for (const auto& view : mapViews_)
        if (view->Map().ID() == mapID) return view.get();
    return nullptr;
}

TLayerView* TProjectView::FindLayerView(std::string_view layerID) const {
    for (const auto& view : mapViews_)
        if (TLayerView* found = view->FindLayerView(layerID)) return found;
    return nullptr;
}

TStyleView* TProjectView::FindStyleView(std::string_view styleID) const {
    for (const auto& mapView : mapViews_)
        for (int i = 0; i < mapView->GetLayerViewCount(); ++i)
            if (TStyleView* found = mapView->GetLayerView(i)->FindStyleView(styleID)) return found;
    return nullptr;
}

bool TProjectView::IsLayerShown(std::string_view layerID) const {
    // A layer without a view counts as not shown. Both switches must be on: a visible layer in a
    // hidden map gives false.
    const TLayerView* view = FindLayerView(layerID);
    return view && view->Visible() && view->MapView()->Visible();
}

bool TProjectView::AreAllMapsVisible(bool value) const {
    // An empty list gives true for either value, and a mix of shown and hidden maps gives false
    // for either, so a false answer for true does not mean that all maps are hidden.
    return std::all_of(mapViews_.begin(), mapViews_.end(),
                       [value](const auto& view) { return view->Visible() == value; });
}

void TProjectView::GetWorkLayerViews(const TPaintParams& params, std::vector<TLayerView*>& layerViews) const {
    layerViews.clear();
    // In this mode the active layer is returned as it is, without testing visibility or map type.
    // The other mode collects from vector maps only, and both the map and the layer must be
    // visible in the given paint.
    if (!SelectInVisibleLayers) {
        if (activeLayerView_) layerViews.push_back(activeLayerView_);
        return;
    }
    for (const auto& mapView : mapViews_) {
        if (mapView->Map().MapType != MapTypeVector || !mapView->IsVisibleInPaint(params)) continue;
        for (int i = 0; i < mapView->GetLayerViewCount(); ++i)
            if (TLayerView* layerView = mapView->GetLayerView(i); layerView->IsVisibleInPaint(params))
                layerViews.push_back(layerView);
    }
}

// ---- activation and order

void TProjectView::SetActiveMapView(TMapView* mapView) {
    // The rights check precedes every change, so a refusal leaves the old map active. A null map
    // is stored as an empty ID. The active layer is not touched here; ActivateMapView changes
    // both.
    if (mapView == activeMapView_) return;
    if (mapView && !mapView->Map().GetAccessControl().HasRights(ViewObjectsRight))
        throw Exception(MapNoViewObjectsText);
    TMapView* old = activeMapView_;
    activeMapView_ = mapView;
    prefs_.WriteString(psUserAndProject, "", kActiveMapPref, mapView ? mapView->Map().ID() : std::string());
    TProjectViewUpdate update(this);
    if (old) DoNotify(pvoActivateMap, false, old->Map().ID());
    if (mapView) DoNotify(pvoActivateMap, true, mapView->Map().ID());
}

void TProjectView::SetActiveLayerView(TLayerView* layerView) {
    if (layerView == activeLayerView_) return;
    if (layerView && !layerView->Layer().GetAccessControl().HasRights(ViewObjectsRight))
        throw Exception(LayerNoViewObjectsText);
    TLayerView* old = activeLayerView_;
    activeLayerView_ = layerView;
    // Deactivation writes nothing, so the map keeps its remembered layer and ActivateMapView can
    // bring it back on return to that map.
    if (layerView)
        prefs_.WriteString(psUserAndProject, layerView->MapView()->Map().ID(), kActiveLayerPref,
                           layerView->Layer().ID());
    TProjectViewUpdate update(this);
    if (old) DoNotify(pvoActivateLayer, false, old->Layer().ID());
    if (layerView) DoNotify(pvoActivateLayer, true, layerView->Layer().ID());
}

void TProjectView::ActivateMapView(TMapView* mapView) {
    TProjectViewUpdate update(this);
    SetActiveMapView(mapView);
    // The layer comes from the preferences of the newly active map, falling back to its first
    // layer view. A null map clears the active layer too.
    SetActiveLayerView(mapView ? prefs_.GetActiveLayerView(*mapView) : nullptr);
}

void TProjectView::ActivateLayerView(TLayerView* layerView) {
    if (layerView == activeLayerView_) return;
    TProjectViewUpdate update(this);
    // The map is switched first, so listeners hear of the new map before the new layer. A null
    // layer clears only the layer and leaves the map active.
    if (layerView) SetActiveMapView(layerView->MapView());
    SetActiveLayerView(layerView);
}

bool TMapView::IsActive() const {
    return projectView_ && projectView_->ActiveMapView() == this;
}

void TMapView::Activate() {
    if (projectView_) projectView_->ActivateMapView(this);
}

bool TLayerView::IsActive() const {
    TProjectView* projectView = nullptr;
    return GetProjectView(projectView) && projectView->ActiveLayerView() == this;
}

void TLayerView::Activate() {
    TProjectView* projectView = nullptr;
    if (GetProjectView(projectView)) projectView->ActivateLayerView(this);
}

void TProjectView::MoveMapView(TMapView* mapView, TMapView* target, bool before) {
    TProjectViewUpdate update(this);
    MoveViewInList(mapViews_, mapView, target, before);
    prefs_.SaveMapOrder();
    DoNotify(pvoReorderMaps, true, projectID_);
}

// ---- reactions to the data model

void TProjectView::StyleChanged(TStoredObject* object, int32_t code) {
    auto* style = static_cast<TStyle*>(object);
    if (code == socAppended) {
        TLayerView* layerView = FindLayerView(style->LayerID);
        if (!layerView) return;
        TProjectViewUpdate update(this);
        // The position is taken from the layer's own style list, so the style views keep the same
        // order as the styles.
        layerView->InsertStyleView(layerView->Layer().Styles().IndexOf(style), *style);
        DoNotify(pvoAddStyle, true, style->ID());
    } else if (code == socDeleted) {
        TStyleView* styleView = FindStyleView(style->ID());
        if (!styleView) return;
        TProjectViewUpdate update(this);
        // The ID is copied before the view is deleted, because the notification goes out
        // afterwards. The same pvoAddStyle event reports both directions: true for added, false
        // for removed.
        const std::string id = style->ID();
        styleView->LayerView()->DeleteStyleView(styleView);
        DoNotify(pvoAddStyle, false, id);
    }
}

void TProjectView::LayerChanged(TStoredObject* object, int32_t code) {
    auto* layer = static_cast<TLayer*>(object);
    if (code == socAppended) {
        TMapView* mapView = FindMapView(layer->MapID);
        // A new layer always enters at index 0, and the order is saved at once so that the next
        // opening finds it in the same place.
        if (!mapView || !mapView->HasLayers()) return;
        TProjectViewUpdate update(this);
        mapView->InsertLayerView(0, *layer);
        prefs_.SaveLayerOrder(*mapView);
        DoNotify(pvoAddLayer, true, layer->ID());
    } else if (code == socDeleted) {
        TLayerView* layerView = FindLayerView(layer->ID());
        if (!layerView) return;
        TProjectViewUpdate update(this);
        const std::string id = layer->ID();
        // The pointer has to be dropped before DeleteLayerView destroys its target. The map view
        // is fetched beforehand as well, since the saving of the order still needs it.
        if (layerView == activeLayerView_) activeLayerView_ = nullptr;
        TMapView* mapView = layerView->MapView();
        mapView->DeleteLayerView(layerView);
        prefs_.SaveLayerOrder(*mapView);
        DoNotify(pvoAddLayer, false, id);
    }
}

void TProjectView::ProjectChanged(TStoredObject* object, int32_t code) {
    if (code == socDeleted && object && object->ID() == projectID_) Close();
}

void TProjectView::ContentsChanged(int32_t code, TStoredObject* item) {
    auto* content = static_cast<TProjectContent*>(item);
    // Entries of other projects pass through the same notification and are filtered out by
    // ProjectID.
    if (!active_ || !content || content->ProjectID != projectID_) return;
    // Code 0 adds a view and code 1 removes one. A map that already has a view is ignored, so a
    // repeated entry does not show it twice. New maps go to index 0, which PaintMaps draws last,
    // above the others.
    if (code == 0) {
        auto& maps = static_cast<TMapProvider&>(database_->GetProvider(sokMaps));
        TMap* map = maps.FindMap(content->MapID);
        if (!map || FindMapView(map->ID())) return;
        TProjectViewUpdate update(this);
        AddMapView(0, *map);
        prefs_.SaveMapOrder();
        DoNotify(pvoAddMap, true, map->ID());
    } else if (code == 1) {
        TMapView* mapView = FindMapView(content->MapID);
        if (!mapView) return;
        TProjectViewUpdate update(this);
        const std::string id = mapView->Map().ID();
        if (mapView == activeMapView_) {
            // Deactivation runs from the inside out, layer then map, and each pointer is null
            // before its notification is sent. Listeners thus never see an active view that is
            // about to be destroyed by RemoveMapView.
            if (activeLayerView_) {
                const std::string layerID = activeLayerView_->Layer().ID();
                activeLayerView_ = nullptr;
                DoNotify(pvoActivateLayer, false, layerID);
            }
            activeMapView_ = nullptr;
            DoNotify(pvoActivateMap, false, id);
        }
        RemoveMapView(mapView);
        prefs_.SaveMapOrder();
        DoNotify(pvoAddMap, false, id);
    }
}

// ---- painting

void TProjectView::CollectPaintColors(TPalColors& colors, TPaintParams& params) {
    for (auto it = mapViews_.rbegin(); it != mapViews_.rend(); ++it)
        if ((*it)->Visible()) (*it)->CollectPaintColors(colors, params);
}

void TProjectView::Paint(IDispatch* surface, TPaintParams& params, TTheme* theme) {
    TTimeCounter& counter = ProjectViewPaintCounter();
    counter.Start();
    // The destructor stops the counter on every way out, including an exception from painting.
    struct TStopCounter {
        TTimeCounter& Counter;
        ~TStopCounter() { Counter.Stop(); }
    } stop{counter};
    if (database_) CallProjectPaintFilters(*database_, true, params);
    TCanvas& canvas = *params.Canvas;
    TDeviceInfo& info = *params.DeviceInfo;
    // Mode 1 paints the maps unclipped and draws a frame over them. Mode 2 layers fill, clipped
    // maps, shadow and outline, in that order. Any other value paints the maps alone.
    switch (ClipMode) {
    case 1:
        PaintMaps(surface, params, theme);
        info.DrawWorldContour(canvas, clipContour_, ClipFramePen, MakeBrushInfo(1, 0, 0, 0), params.Scale);
        break;
    case 2: {
        if (ClipBrush.Style != 1)
            info.DrawWorldContour(canvas, clipContour_, MakePenInfo(5, 0, 4, 0, 0), ClipBrush, params.Scale);
        {
            // The block limits the clip to the maps, so the shadow and outline below are not cut
            // by it. Locals are destroyed in reverse order: the canvas is refreshed first, then
            // the saved DC state ends, and the Refresh after the block follows that.
            const TSavedDC saved(canvas.Handle());
            struct TResetTools {
                TCanvas& Canvas;
                ~TResetTools() { Canvas.Refresh(); }
            } reset{canvas};
            // When the clip contour yields no figures, no map is painted at all, rather than all
            // of them unclipped.
            if (BuildClipPath(params)) {
                SelectClipPath(canvas.Handle(), RGN_AND);
                PaintMaps(surface, params, theme);
            }
        }
        canvas.Refresh();
        if (ShadowBrush.Style != 1) PaintShadow(params);
        if (ClipPen.Style != 5)
            info.DrawWorldContour(canvas, clipContour_, ClipPen, MakeBrushInfo(1, 0, 0, 0), params.Scale);
        break;
    }
    default:
        PaintMaps(surface, params, theme);
        break;
    }
    if (database_) CallProjectPaintFilters(*database_, false, params);
}

bool TProjectView::BuildClipPath(TPaintParams& params) {
    return BuildClipContourPath(clipContour_, params);
}

void TProjectView::PaintShadow(TPaintParams& params) {
    PaintClipContourShadow(clipContour_, ShadowOffset, ShadowBrush, params);
}

bool BuildClipContourPath(const ContoursAndComplex::TContour& contour, TPaintParams& params) {
    // ForwardContour changes the contour in place, so it works on a copy lent by the cache; TLent
    // hands it back on every exit. The copy goes from world to paper coordinates, then to device
    // points.
    ContoursAndComplex::TContourCache& cache = ContoursAndComplex::ContourCache();
    struct TLent {
        ContoursAndComplex::TContourCache& Cache;
        ContoursAndComplex::TContour* Contour;
        ~TLent() { Cache.Release(Contour); }
    } copy{cache, cache.AcquireCopy(&contour)};
    TDeviceInfo& info = *params.DeviceInfo;
    info.Projection().ForwardContour(*copy.Contour);
    const TAcquiredDevPoints points = AcquireDevPoints();
    Geomet::TDPoint corner;
    info.PaperContourToDevicePoints(*copy.Contour, *points, 0, corner);
    // Returning before BeginPath leaves the DC without a new path, so a caller must not select one
    // after false.
    if (points->Polygons().Count() + points->Polylines().Count() == 0) return false;
    TCanvas& canvas = *params.Canvas;
    // Between BeginPath and EndPath, GDI records the figures instead of drawing them. On true the
    // finished path waits in the DC for the caller's SelectClipPath, whose mode decides whether
    // the inside is kept or cut out.
    BeginPath(canvas.Handle());
    points->PaintPolygons(canvas);
    points->PaintPolylines(canvas);
    EndPath(canvas.Handle());
    return true;
}

void PaintClipContourShadow(const ContoursAndComplex::TContour& contour, const Geomet::TDPoint& offset,
                            const TBrushInfo& brush, TPaintParams& params) {
    TCanvas& canvas = *params.Canvas;
    {
        const TSavedDC saved(canvas.Handle());
        // RGN_DIFF removes the contour's inside from the clip, so only the part of the shadow that
        // sticks out is painted and the maps stay uncovered. For a square from 0 to 100 shifted by
        // 5 along X, the strip from 100 to 105 remains.
        if (BuildClipContourPath(contour, params)) SelectClipPath(canvas.Handle(), RGN_DIFF);
        ContoursAndComplex::TBorrowedContour shadow;
        shadow->Assign(&contour);
        // Projection comes before the shift, so the offset is in paper units and does not vary
        // with the projection. A point projected to (10, 20) with offset (2, 3) moves to (12, 23);
        // closing commands are left as they are.
        params.DeviceInfo->Projection().ForwardContour(*shadow);
        shadow->BeginUpdate();
        for (int32_t i = 0; i < shadow->GetCommandCount(); ++i)
            if (!ContoursAndComplex::IsClosingCommand(shadow->GetCommandKind(i))) {
                const Geomet::TDPoint p = shadow->GetCommandPoint(i);
                shadow->SetCommandPoint(i, {p.X + offset.X, p.Y + offset.Y});
            }
        shadow->EndUpdate();
        params.DeviceInfo->DrawPaperContour(canvas, *shadow, MakePenInfo(5, 0, 4, 0, 0), brush, params.Scale);
    }
    canvas.Refresh();
}

void TProjectView::PaintMaps(IDispatch* surface, TPaintParams& params, TTheme* theme) {
    IKorvoEventSource* events = database_ ? database_->EventSource() : nullptr;
    if (events) events->FireDbProjectWillPaint(surface, projectID_);
    TPaintQueue projectQueue;
    // The list is walked backwards, so the first map view is painted last and lies on top. All
    // maps share one queue, whose content is painted after the last map.
    for (auto it = mapViews_.rbegin(); it != mapViews_.rend(); ++it) {
        if ((*it)->Visible()) (*it)->Paint(surface, params, theme, &projectQueue);
        if (params.Aborted) break;
    }
    projectQueue.Paint(params);
    // Vertices form a separate pass, so that they lie above every map and the queued content. An
    // abort skips this pass, but the queue and the completion event still run, which keeps the
    // start and end events paired on a normal return.
    for (auto it = mapViews_.rbegin(); it != mapViews_.rend() && !params.Aborted; ++it)
        if ((*it)->Visible()) (*it)->PaintVertices(params, theme);
    if (events) events->FireDbProjectPaintComplete(surface, projectID_);
}

// ---- unit

TProjectView* FindProjectView(const TNameSpace& nameSpace) {
    return nameSpace.QueryObject<TProjectView>(ProjectViewName);
}

TTimeCounter& ProjectViewPaintCounter() {
    // The name is looked up once, on the first call; later paints reuse the stored reference.
    static TTimeCounter& counter = GetRootTimeCounter().GetCounter("PaintProjectView");
    return counter;
}

void InitProjectViewsUnit() {
    // Called for its side effect: the counter exists from unit start, even if no project is ever
    // painted.
    ProjectViewPaintCounter();
}

} // namespace korvo

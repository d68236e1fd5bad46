// Map, layer and style views: visibility and paint flags kept in the
// project's preferences, rights, order, and the synchronous painting of one
// map (raster tiles, tablet colouring and grid, or the layers of a vector
// map with the map's delayed shapes) and of one layer (its object pass), with
// the vertex marks and the colour collection. The project view's update
// bracket and notifications and its stored map and layer order are here too:
// the views send and keep them, and use nothing else of ProjectViews.cpp.
#include <algorithm>
#include <utility>

#include "base/ErrorResolvers.h"
#include "model/GisAccessProviders.h"
#include "model/MapObjectsClients.h"
#include "model/PaintFilters.h"
#include "model/ProjectViews.h"
#include "model/ProjectViewsQueue.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// These texts are keys in the user's stored profile, so changing one makes the settings already
// saved under it unreachable. Maps have a visibility key of their own, while layers and styles
// share the other one and are told apart by object ID.
constexpr std::string_view kMapVisiblePref = "Видима";
constexpr std::string_view kMapPaintFlagsPref = "Флаги рисования";
constexpr std::string_view kViewVisiblePref = "Видим";
constexpr const char* kRasterErrorCategory = "Отображение карты";
// Base names of the stored order lists. With the suffix a base name holds the count, with a number
// it holds one item: "КартаКол", "Карта0", "Карта1".
constexpr std::string_view kMapOrderPref = "Карта";
constexpr std::string_view kLayerOrderPref = "Слой";
constexpr std::string_view kListCountSuffix = "Кол";

// Object flags of the pass: the object has shapes of these orders.
constexpr uint8_t kQueueAfterLayer = 1, kQueueAfterMap = 2, kQueueAfterAll = 4;

bool HasViewRight(TStoredObject& object, uint32_t right) {
    return object.GetAccessControl().HasRights(right);
}

// Compares addresses, so a null or unlisted view gives -1. Callers rely on that to tell "not in
// this list" from a position.
template <class View> int IndexOfView(const std::vector<std::unique_ptr<View>>& views, const View* view) {
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].get() == view) return static_cast<int>(i);
    return -1;
}

// from must be a valid index; to is the position wanted after the move and is clamped once the
// view is out, when the list is one shorter. With [A, B, C], from 0 and to 2: removal leaves [B,
// C], insertion at 2 gives [B, C, A]. The view object itself stays at its address, so raw pointers
// to it remain valid.
template <class View> void MoveViewTo(std::vector<std::unique_ptr<View>>& views, int from, int to) {
    std::unique_ptr<View> moved = std::move(views[static_cast<size_t>(from)]);
    views.erase(views.begin() + from);
    to = std::clamp(to, 0, static_cast<int>(views.size()));
    views.insert(views.begin() + to, std::move(moved));
}

bool StyleViewBefore(const std::unique_ptr<TStyleView>& a, const std::unique_ptr<TStyleView>& b) {
    return CompareStylesForView(a->Style(), b->Style()) < 0;
}

// The stored IDs in turn move their items to the end of the list.
template <class View, class IdOf>
void RestoreViewOrder(std::vector<std::unique_ptr<View>>& views, const std::vector<std::string>& ids,
                      IdOf&& idOf) {
    // Views without a stored ID keep their relative order and end up in front of the stored ones,
    // that is, at the top of the drawing order. With views A, B, C, D and stored C, A: the first
    // step gives A, B, D, C, the second B, D, C, A.
    for (const std::string& id : ids) {
        const auto found = std::find_if(views.begin(), views.end(),
                                        [&](const std::unique_ptr<View>& view) { return idOf(*view) == id; });
        // An ID whose object is no longer in the project, or that the user does not get a view
        // for, is passed over.
        if (found == views.end()) continue;
        // Ownership is taken out before the erase; erasing the slot while it still held the view
        // would destroy it.
        std::unique_ptr<View> moved = std::move(*found);
        views.erase(found);
        views.push_back(std::move(moved));
    }
}

const TBrushInfo& ClearBrush() {
    static const TBrushInfo brush = MakeBrushInfo(1, 0, 0, 0);
    return brush;
}

} // namespace

int CompareStylesForView(const TStyle& a, const TStyle& b) {
    const bool aCreates = a.CanCreateObjects();
    const bool bCreates = b.CanCreateObjects();
    // The name decides only between styles of the same group, so a creatable style "Z" still comes
    // before a non-creatable "A".
    if (aCreates != bCreates) return aCreates ? -1 : 1;
    const int byName = AnsiCompareText(a.Name, b.Name);
    // Reduces the comparison result to its sign, which is what the declaration promises.
    return byName < 0 ? -1 : byName > 0 ? 1 : 0;
}

// ---- the project view's notifications, which its views send too

void TProjectView::BeginUpdate() {
    // Brackets nest: the outermost one alone is announced. The count goes up before the call, so a
    // subscriber that opens its own bracket while handling pvoBeginUpdate merely nests and causes
    // no second announcement.
    if (++updateCount_ == 1) DoNotify(pvoBeginUpdate, true, "");
}

void TProjectView::EndUpdate() {
    // Each call must match an earlier BeginUpdate, which TProjectViewUpdate ensures on exceptions
    // as well. The count is already 0 when subscribers receive pvoEndUpdate.
    if (--updateCount_ == 0) DoNotify(pvoEndUpdate, false, "");
}

void TProjectView::DoNotify(TProjectViewOperation operation, bool param, const std::string& id) {
    // The subscriber list hears of the operation first, then the single callback, if one is set.
    notifyList_.Notify(this, operation, param, id);
    if (ProjectViewNotification) ProjectViewNotification(this, operation, param, id);
}

// ---- the map and layer order kept in the project's preferences

void TProjectPrefs::WriteStringList(std::string_view id, std::string_view name,
                                    const std::vector<std::string>& list, TPrefsScope scope) {
    const std::string base(name);
    // The count decides how many items are read back. When a shorter list replaces a longer one,
    // the surplus items stay in the profile but are not read: after 3 items are replaced by 2,
    // item 2 remains stored and ReadStringList stops at item 1.
    WriteInteger(scope, id, base + std::string(kListCountSuffix), static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        WriteString(scope, id, base + IntToStr(static_cast<int64_t>(i)), list[i]);
}

std::vector<std::string> TProjectPrefs::ReadStringList(std::string_view id, std::string_view name,
                                                       TPrefsScope scope) {
    const std::string base(name);
    const std::string countName = base + std::string(kListCountSuffix);
    // Presence of the count entry, not its value, marks a list as stored. A saved empty list
    // therefore stays empty and does not fall back to the global one.
    if (!DoKeyExists(scope, id, countName)) scope = psGlobal;
    const int32_t count = ReadInteger(scope, id, countName, 0);
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i)
        list.push_back(ReadString(scope, id, base + IntToStr(i), ""));
    return list;
}

void TProjectPrefs::DeleteStringList(std::string_view id, std::string_view name, TPrefsScope scope) {
    // Without its count entry the list no longer exists for ReadStringList, which then turns to
    // the global scope, so the item entries can stay behind.
    DoRemoveKey(scope, id, std::string(name) + std::string(kListCountSuffix));
}

void TProjectPrefs::SaveMapOrder() {
    std::vector<std::string> ids;
    // IDs are written from index 0 on. RestoreViewOrder appends them in the same sequence, and so
    // arrives at the same order.
    for (int i = 0; i < view_.GetMapViewCount(); ++i)
        ids.push_back(view_.GetMapView(i)->Map().ID());
    WriteStringList("", kMapOrderPref, ids, psUserAndProject);
}

void TProjectPrefs::SaveLayerOrder(TMapView& mapView) {
    std::vector<std::string> ids;
    for (int i = 0; i < mapView.GetLayerViewCount(); ++i)
        ids.push_back(mapView.GetLayerView(i)->Layer().ID());
    // Filed under the map's ID, so that each map has its own layer order; the map order uses the
    // empty identifier because there is one per project.
    WriteStringList(mapView.Map().ID(), kLayerOrderPref, ids, psUserAndProject);
}

void TProjectPrefs::RestoreMapOrder() {
    RestoreViewOrder(view_.MapViews(), ReadStringList("", kMapOrderPref, psUserAndProject),
                     [](const TMapView& view) -> const std::string& { return view.Map().ID(); });
}

void TProjectPrefs::RestoreLayerOrder(TMapView& mapView) {
    // A map without layers has no list to arrange.
    if (!mapView.LayerViews()) return;
    RestoreViewOrder(*mapView.LayerViews(), ReadStringList(mapView.Map().ID(), kLayerOrderPref, psUserAndProject),
                     [](const TLayerView& view) -> const std::string& { return view.Layer().ID(); });
}

// ---- TStyleView

TStyleView::TStyleView(TGisDatabase& database, TStyle& style, TLayerView* layerView, TProjectPrefs* prefs)
    : database_(database), layerView_(layerView), style_(&style) {
    // The right comes first and the preference can only narrow it: a stored "visible" does not
    // show a style the user may not see. Without a stored value the style counts as switched on.
    visible_ = HasViewRight(style, StyleViewImageRight);
    if (prefs) visible_ = visible_ && prefs->ReadBool(psUserAndProject, style.ID(), kViewVisiblePref, true);
}

TStyleView::~TStyleView() = default;

void TStyleView::SetVisible(bool value) {
    // The right is needed for showing, not for hiding, and is tested even if the style is already
    // visible.
    if (value && !HasViewRight(*style_, StyleViewImageRight)) throw Exception(StyleNoViewImageText);
    TProjectView* projectView = nullptr;
    // A style view outside a project view keeps its state, and setting the present value again
    // neither writes nor notifies.
    if (value == visible_ || !layerView_ || !layerView_->GetProjectView(projectView)) return;
    visible_ = value;
    // Stored before the notification, so a subscriber that reads the preference finds the new
    // value.
    projectView->Prefs().WriteBool(psUserAndProject, style_->ID(), kViewVisiblePref, value);
    const TProjectViewUpdate update(projectView);
    projectView->DoNotify(pvoShowStyle, value, style_->ID());
}

// ---- TLayerView

TLayerView::TLayerView(TGisDatabase& database, TLayer& layer, TMapView* mapView, TProjectPrefs* prefs)
    : database_(database), prefs_(prefs), mapView_(mapView), layer_(&layer) {
    // Same rule as for styles, but with the right to view the layer's objects. The style views are
    // built whether or not the layer is visible, so that switching it on later needs no rebuild.
    visible_ = HasViewRight(layer, ViewObjectsRight);
    if (prefs_) visible_ = visible_ && prefs_->ReadBool(psUserAndProject, layer.ID(), kViewVisiblePref, true);
    RebuildStyleViews();
}

TLayerView::~TLayerView() = default;

void TLayerView::Notify(TProjectViewOperation operation, bool param, const std::string& id) {
    TProjectView* projectView = nullptr;
    if (!GetProjectView(projectView)) return;
    const TProjectViewUpdate update(projectView);
    projectView->DoNotify(operation, param, id);
}

void TLayerView::RebuildStyleViews() {
    // Destroys the present style views; pointers obtained earlier from GetStyleView, FindStyleView
    // or InsertStyleView must not be used afterwards.
    styleViews_.clear();
    TStyleList& styles = layer_->Styles();
    for (int i = 0; i < styles.Count(); ++i)
        styleViews_.push_back(std::make_unique<TStyleView>(database_, *styles.GetStyle(i), this, prefs_));
    // The stable sort leaves styles that compare equal, for example names differing in case alone,
    // in the layer's own order.
    std::stable_sort(styleViews_.begin(), styleViews_.end(), StyleViewBefore);
}

void TLayerView::SetVisible(bool value) {
    if (value && !HasViewRight(*layer_, ViewObjectsRight)) throw Exception(LayerNoViewImageText);
    // Unlike a style view, a layer view changes its state even without a project view; then
    // nothing is stored or announced. Setting the same value again does store and notify once
    // more.
    visible_ = value;
    TProjectView* projectView = nullptr;
    if (!GetProjectView(projectView)) return;
    projectView->Prefs().WriteBool(psUserAndProject, layer_->ID(), kViewVisiblePref, value);
    Notify(pvoShowLayer, value, layer_->ID());
}

bool TLayerView::IsVisibleInPaint(const TPaintParams& params) {
    // A layer is painted if its own switch, the paint context and its map all agree. A layer view
    // without a map view answers for itself.
    return visible_ && layer_->IsVisibleInContext(params) && (!mapView_ || mapView_->IsVisibleInPaint(params));
}

bool TLayerView::GetProjectView(TProjectView*& projectView) const {
    projectView = mapView_ ? mapView_->ProjectView() : nullptr;
    return projectView != nullptr;
}

int TLayerView::GetIndex() const {
    if (!mapView_ || !mapView_->HasLayers()) return -1;
    return IndexOfView(*mapView_->LayerViews(), this);
}

void TLayerView::SetIndex(int index) {
    const int current = GetIndex();
    // A layer that is not in its map's list cannot be moved. The index is not checked here, since
    // MoveViewTo clamps it.
    if (current < 0 || index == current) return;
    TProjectView* projectView = nullptr;
    GetProjectView(projectView);
    // The bracket accepts a null project view, so this also works for a map view that stands
    // alone.
    const TProjectViewUpdate update(projectView);
    MoveViewTo(*mapView_->LayerViews(), current, index);
    // The new order is saved before subscribers hear of it, so one that rereads the preferences
    // gets the new order.
    if (prefs_) prefs_->SaveLayerOrder(*mapView_);
    if (projectView) projectView->DoNotify(pvoReorderLayers, true, mapView_->Map().ID());
}

TStyleView* TLayerView::FindStyleView(std::string_view styleID) const {
    for (const auto& view : styleViews_)
        if (view->Style().ID() == styleID) return view.get();
    return nullptr;
}

bool TLayerView::AreAllStylesVisible(bool value) const {
    // A layer with no styles answers true for both values, so a true result for false does not
    // prove that something is hidden.
    return std::all_of(styleViews_.begin(), styleViews_.end(),
                       [value](const auto& view) { return view->Visible() == value; });
}

TStyleView* TLayerView::InsertStyleView(int index, TStyle& style) {
    // Any index outside the list, negative ones included, means the end. The position is taken as
    // given and the list is not sorted again.
    if (index < 0 || index > GetStyleViewCount()) index = GetStyleViewCount();
    auto view = std::make_unique<TStyleView>(database_, style, this, prefs_);
    TStyleView* inserted = view.get();
    styleViews_.insert(styleViews_.begin() + index, std::move(view));
    return inserted;
}

void TLayerView::DeleteStyleView(TStyleView* styleView) {
    const int index = IndexOfView(styleViews_, styleView);
    // Erasing the entry destroys the style view, so the caller's pointer is dead after a
    // successful call; an unlisted view is ignored.
    if (index >= 0) styleViews_.erase(styleViews_.begin() + index);
}

void TLayerView::FillVisibleStyles(TVisibleStyles& visibleStyles, const TPaintParams& params) const {
    // The set is emptied first because a caller may pass one that has been filled before;
    // otherwise styles switched off since would stay in it.
    visibleStyles.HideAll();
    // The view contributes the user's switch, while params lets the set judge the style for this
    // particular paint.
    for (const auto& view : styleViews_)
        if (view->Visible()) visibleStyles.AddIfVisible(view->Style(), params);
}

ComPtr<TVisibleStyles> TLayerView::GetVisibleStyles(const TPaintParams& params) const {
    ComPtr<TVisibleStyles> styles(new TVisibleStyles);
    FillVisibleStyles(*styles, params);
    return styles;
}

void TLayerView::Paint(IDispatch* surface, TPaintParams& params, TTheme* theme, bool test, TPaintQueue* projectQueue,
                       TPaintQueue* mapQueue) {
    try {
        // test carries the map's decision. A layer of a hidden map still comes through here with
        // shown false, so that its event and filter calls are made although nothing is drawn.
        const bool shown = test && IsVisibleInPaint(params);
        IKorvoEventSource* events = database_.EventSource();
        if (events) events->FireDbLayerWillPaint(surface, layer_->ID(), shown);
        CallLayerPaintFilters(database_, true, params, shown, *layer_);
        if (shown) {
            PaintParamsNotifyPaintedText(params, layer_->Name);
            if (params.Aborted) return;
            const ComPtr<TVisibleStyles> styles = GetVisibleStyles(params);
            // With no visible style the objects are not even enumerated.
            if (!styles->IsNoneVisible()) {
                // These two lists are filled by the object pass but painted later: the first by
                // TMapView::Paint after its last layer, the second once all maps are done. The
                // list of the layer itself does not leave PaintLayerObjects.
                const ComPtr<TDelayedObjects> mapDelayed(
                    new TDelayedObjects(database_, zestPaintOrderAfterMap, styles.Get(), *layer_));
                const ComPtr<TDelayedObjects> projectDelayed(
                    new TDelayedObjects(database_, zestPaintOrderAfterAll, styles.Get(), *layer_));
                PaintLayerObjects(*this, *mapDelayed, *projectDelayed, styles.Get(), surface, params, theme);
                // The lists are queued after the pass has succeeded; if it throws, neither queue
                // receives anything from this layer. A null queue means that nobody will draw
                // those shapes.
                if (mapQueue) mapQueue->AddIfNotEmpty(mapDelayed.Get());
                if (projectQueue) projectQueue->AddIfNotEmpty(projectDelayed.Get());
            }
        }
        CallLayerPaintFilters(database_, false, params, shown, *layer_);
        if (events) events->FireDbLayerPaintComplete(surface, layer_->ID(), shown);
    } catch (const std::exception& error) {
        // Puts the layer's name above the error text. TMapView::Paint passes an EPaintException on
        // unchanged, so the identifier reported stays that of the layer.
        throw EPaintException(layer_->ID(), Format("Слой: %s\r\n%s", {layer_->Name, std::string(error.what())}));
    }
}

// ---- the object pass

void PaintLayerObjects(TLayerView& layerView, TDelayedObjects& mapDelayed, TDelayedObjects& projectDelayed,
                       TVisibleStyles* visibleStyles, IDispatch*, TPaintParams& params, TTheme* theme) {
    TGisDatabase& database = layerView.Database();
    TLayer& layer = layerView.Layer();
    const ComPtr<TDelayedObjects> layerDelayed(
        new TDelayedObjects(database, zestPaintOrderAfterLayer, visibleStyles, layer));
    // One rectangle serves both the enumeration and the label preload below, so the preloaded
    // texts match the objects visited here.
    const Geomet::TDRect search = LayerSearchRect(layer, params);
    {
        // The table access and the enumeration live in this block and end with it, before the
        // preload and the delayed painting start.
        TSemTableAccess access(layer.SemTables(), &database.MapObjects());
        TIntersectedObjectEnum objects(database.MapObjects(), theme);
        objects.StartInRect(layer.GetRootSector(), search, 0);
        int64_t visited = 0;
        for (; TMapObject* object = objects.Current(); objects.Next()) {
            // The access must point to this object before its shapes are painted, because
            // style->Paint reads attribute values through it.
            access.SetObjectID(object->ID);
            // Collects the orders found among the object's shapes, so that it enters each list at
            // most once. Shapes of orders 0, 16, 16 and 48 paint the first at once and leave 1 | 4
            // = 5: the object goes once into the layer's list and once into the project's.
            uint8_t flags = 0;
            const TShapeList& shapes = object->Shapes();
            for (int32_t s = 0; s < shapes.GetCount(); ++s) {
                TShape& shape = *shapes.GetShape(s);
                TStyle* style = shape.Style();
                // Shapes without a style are not drawn. A null visibleStyles means that no style
                // is filtered out.
                if (!style || (visibleStyles && !visibleStyles->Contains(style))) continue;
                switch (style->Flags & zestPaintOrderMask) {
                case zestPaintOrderNormal:
                    try {
                        style->Paint(shape.Contour(), &access, params);
                    } catch (const std::exception& error) {
                        // Names the object and the shape, whose number counts from 0, since the
                        // layer alone would not be enough to find the bad contour.
                        throw EPaintException(layer.ID(), Format("Ошибка отрисовки объекта: %s\r\nФорма: %d\r\n%s",
                                                                 {object->ID, s, std::string(error.what())}));
                    }
                    break;
                case zestPaintOrderAfterLayer:
                    flags |= kQueueAfterLayer;
                    break;
                case zestPaintOrderAfterMap:
                    flags |= kQueueAfterMap;
                    break;
                case zestPaintOrderAfterAll:
                    flags |= kQueueAfterAll;
                    break;
                default: // no such order: not drawn
                    break;
                }
            }
            // Whole objects are queued, not shapes; each list was created with its paint order and
            // the visible styles, which tell it what to draw of the object.
            if (flags & kQueueAfterLayer) layerDelayed->Add(object);
            if (flags & kQueueAfterMap) mapDelayed.Add(object);
            if (flags & kQueueAfterAll) projectDelayed.Add(object);
            // Progress is reported and an abort noticed at every tenth object (10, 20, 30 and so
            // on), which keeps the cost of the notification low. Up to ten more objects may be
            // visited after an abort is requested.
            if (++visited % 10 == 0) {
                PaintParamsNotifyPaintedText(params, LayerProgressText(layer, visited));
                if (params.Aborted) break;
            }
        }
    }
    // Either switch, that of this paint or that of the program, turns the preload off. It has to
    // come before the delayed painting below, which would otherwise find the text caches unfilled.
    if (!params.Options.DrawTextMode && RasterProgramOptions().DrawTextMode == 0)
        PreloadLayerLabels(database, layer, theme, params, search, visibleStyles);
    layerDelayed->Paint(params);
}

void TLayerView::PaintVertices(TPaintParams& params, TTheme* theme) {
    // The program option is tested first, so the usual paint without vertex marks costs next to
    // nothing here.
    if (!RasterProgramOptions().ShowVertexes || params.Aborted || !IsVisibleInPaint(params)) return;
    try {
        const ComPtr<TVisibleStyles> styles = GetVisibleStyles(params);
        if (styles->IsNoneVisible()) return;
        TDeviceInfo& info = *params.DeviceInfo;
        const Geomet::TDRect search = LayerSearchRect(*layer_, params);
        // The paper area in world coordinates. search picks the objects, which may reach far
        // outside the paper; marked then drops their vertices that lie off it.
        const Geomet::TDRect marked = info.Projection().InverseRect(info.PaperBounds());
        TCanvas& canvas = *params.Canvas;
        // Set once for the whole layer: PaintContourVertexMarks draws with whatever pen the canvas
        // holds.
        canvas.Pen() = TCanvasPen{TPenStyle::psSolid, clRed, RasterProgramOptions().VertexThick, TPenMode::pmCopy};
        TIntersectedObjectEnum objects(database_.MapObjects(), theme);
        objects.StartInRect(layer_->GetRootSector(), search, 0);
        for (; TMapObject* object = objects.Current(); objects.Next()) {
            const TShapeList& shapes = object->Shapes();
            for (int32_t s = 0; s < shapes.GetCount(); ++s) {
                const TShape& shape = *shapes.GetShape(s);
                // The paint order plays no part here: shapes that the object pass would delay get
                // their marks in the same pass.
                if (!shape.Style() || !styles->Contains(shape.Style())) continue;
                PaintContourVertexMarks(canvas, info, shape.Contour(), marked);
            }
            if (params.Aborted) break;
        }
    } catch (const EPaintException&) {
        // An error that already names its object is passed on as it is; the handler below would
        // replace its identifier and text.
        throw;
    } catch (const std::exception& error) {
        throw EPaintException(layer_->ID(), Format("Слой: %s (отрисовка вершин)\r\n%s",
                                                   {layer_->Name, std::string(error.what())}));
    }
}

void TLayerView::CollectPaintColors(TPalColors& colors, TPaintParams& params) {
    if (!IsVisibleInPaint(params)) return;
    // Works from the layer's stored styles and the paint context, not from the style views, so the
    // user's switches for single styles have no influence here.
    TStyleList& styles = layer_->Styles();
    for (int i = 0; i < styles.Count(); ++i) {
        TStyle* style = styles.GetStyle(i);
        if (!style->IsVisibleInContext(params)) continue;
        for (int p = 0; p < style->Painters().Count(); ++p)
            style->Painters().GetPainter(p)->CollectColors(colors);
    }
}

// ---- TMapView

TMapView::TMapView(TGisDatabase& database, TMap& map, TProjectView* projectView, TProjectPrefs* prefs)
    : database_(database), prefs_(prefs), projectView_(projectView), map_(&map) {
    // Whether this list exists is what tells a map with layers from one without, for HasLayers and
    // the layer methods alike. It starts empty; CreateLayerViews fills it.
    if (map.MapType == MapTypeVector) layerViews_ = std::make_unique<std::vector<std::unique_ptr<TLayerView>>>();
    visible_ = HasViewRight(map, ViewObjectsRight);
    if (prefs_) {
        visible_ = visible_ && prefs_->ReadBool(psUserAndProject, map.ID(), kMapVisiblePref, true);
        // Read even for a map that is not visible, because PaintRaster uses the flags for hidden
        // maps too. Without a stored value the grid alone is on.
        paintFlags_ = prefs_->ReadInteger(psUserAndProject, map.ID(), kMapPaintFlagsPref, MapPaintGrid);
    }
}

TMapView::~TMapView() = default;

void TMapView::Notify(TProjectViewOperation operation, bool param, const std::string& id) {
    if (!projectView_) return;
    const TProjectViewUpdate update(projectView_);
    projectView_->DoNotify(operation, param, id);
}

void TMapView::CreateLayerViews() {
    auto* vectMap = dynamic_cast<TVectMap*>(map_.Get());
    if (!layerViews_ || !vectMap) return;
    // Destroys existing layer views, so pointers to them must be given up before this call.
    layerViews_->clear();
    for (int i = 0; i < vectMap->Layers().Count(); ++i)
        layerViews_->push_back(std::make_unique<TLayerView>(database_, *vectMap->GetLayer(i), this, prefs_));
    // Comes after the loop because restoring merely moves views that exist. With nothing stored,
    // the map's own layer order remains.
    if (prefs_) prefs_->RestoreLayerOrder(*this);
}

void TMapView::SetVisible(bool value) {
    if (value && !HasViewRight(*map_, ViewObjectsRight)) throw Exception(MapNoViewImageText);
    // The state changes even for a map view outside a project view; storing and notifying need
    // one.
    visible_ = value;
    if (!projectView_) return;
    projectView_->Prefs().WriteBool(psUserAndProject, map_->ID(), kMapVisiblePref, value);
    Notify(pvoShowMap, value, map_->ID());
}

void TMapView::SetPaintFlags(int32_t value) {
    if (value == paintFlags_) return;
    paintFlags_ = value;
    if (!projectView_) return;
    projectView_->Prefs().WriteInteger(psUserAndProject, map_->ID(), kMapPaintFlagsPref, value);
    // The operations have none for paint flags, so pvoShowMap is sent again for a visible map
    // although its visibility has not changed.
    if (visible_) Notify(pvoShowMap, true, map_->ID());
}

bool TMapView::ShowGrid() const {
    // The flag may be set for any map, but it takes effect for raster maps alone.
    return dynamic_cast<TRasterMap*>(map_.Get()) && (paintFlags_ & MapPaintGrid) != 0;
}

bool TMapView::ShowColouring() const {
    return dynamic_cast<TRasterMap*>(map_.Get()) && (paintFlags_ & MapPaintColouring) != 0;
}

bool TMapView::IsVisibleInPaint(const TPaintParams& params) {
    return visible_ && map_->IsVisibleInContext(params);
}

int TMapView::GetIndex() const {
    return projectView_ ? IndexOfView(projectView_->MapViews(), this) : -1;
}

void TMapView::SetIndex(int index) {
    const int current = GetIndex();
    // A non-negative index also proves that there is a project view, which is why the lines below
    // use it unchecked.
    if (current < 0 || index == current) return;
    const TProjectViewUpdate update(projectView_);
    MoveViewTo(projectView_->MapViews(), current, index);
    projectView_->Prefs().SaveMapOrder();
    projectView_->DoNotify(pvoReorderMaps, true, projectView_->ProjectID());
}

TLayerView* TMapView::GetLayerView(int index) const {
    return layerViews_ ? layerViews_->at(static_cast<size_t>(index)).get() : nullptr;
}

TLayerView* TMapView::FindLayerView(std::string_view layerID) const {
    if (!layerViews_) return nullptr;
    for (const auto& view : *layerViews_)
        if (view->Layer().ID() == layerID) return view.get();
    return nullptr;
}

bool TMapView::AreAllLayersVisible(bool value) const {
    // True for either value when the map has no layer list or an empty one.
    return !layerViews_ || std::all_of(layerViews_->begin(), layerViews_->end(),
                                       [value](const auto& view) { return view->Visible() == value; });
}

void TMapView::MoveLayerView(TLayerView* layerView, TLayerView* target, bool before) {
    if (!layerViews_) return;
    const TProjectViewUpdate update(projectView_);
    std::vector<std::unique_ptr<TLayerView>>& views = *layerViews_;
    const int from = IndexOfView(views, layerView);
    if (from < 0) return;
    std::unique_ptr<TLayerView> moved = std::move(views[static_cast<size_t>(from)]);
    views.erase(views.begin() + from);
    // Looked up after the removal, so the index already fits the shortened list. Moving A after C
    // in [A, B, C]: [B, C] remains, C is at 1, A goes in at 2 and gives [B, C, A]; before C it
    // goes in at 1 and gives [B, A, C].
    const int targetIndex = IndexOfView(views, target);
    // A target that is null, unlisted or the moved view itself is not found any more, and the view
    // returns to where it was.
    const int to = targetIndex < 0 ? from : (before ? targetIndex : targetIndex + 1);
    views.insert(views.begin() + to, std::move(moved));
    if (!projectView_) return;
    if (prefs_) prefs_->SaveLayerOrder(*this);
    projectView_->DoNotify(pvoReorderLayers, true, map_->ID());
}

TLayerView* TMapView::InsertLayerView(int index, TLayer& layer) {
    if (!layerViews_) return nullptr;
    // A negative index means the top and one beyond the list the bottom, unlike InsertStyleView,
    // where both mean the end. The new order is neither saved nor announced here.
    index = std::clamp(index, 0, GetLayerViewCount());
    auto view = std::make_unique<TLayerView>(database_, layer, this, prefs_);
    TLayerView* inserted = view.get();
    layerViews_->insert(layerViews_->begin() + index, std::move(view));
    return inserted;
}

void TMapView::DeleteLayerView(TLayerView* layerView) {
    if (!layerViews_) return;
    const int index = IndexOfView(*layerViews_, layerView);
    // Destroys the layer view with its style views. Nothing here resets raw pointers kept
    // elsewhere, such as the project view's active layer, so the caller has to see to them.
    if (index >= 0) layerViews_->erase(layerViews_->begin() + index);
}

// ---- painting one map

void TMapView::Paint(IDispatch* surface, TPaintParams& params, TTheme* theme, TPaintQueue* projectQueue) {
    const bool shown = IsVisibleInPaint(params);
    IKorvoEventSource* events = database_.EventSource();
    if (events) events->FireDbMapWillPaint(surface, map_->ID(), shown);
    CallMapPaintFilters(database_, true, params, shown, *map_);
    try {
        if (layerViews_) {
            std::vector<std::unique_ptr<TLayerView>>& views = *layerViews_;
            if (shown) {
                TPaintQueue mapQueue;
                // Backwards, because index 0 is the top: of [A, B, C] the layers are painted C, B,
                // A, and A covers the others.
                for (auto it = views.rbegin(); it != views.rend(); ++it)
                    (*it)->Paint(surface, params, theme, true, projectQueue, &mapQueue);
                // Painted after the last layer, so these shapes of a bottom layer still lie above
                // the ordinary shapes of the top one.
                mapQueue.Paint(params);
            } else {
                // The layers of a hidden map are still called, for their events and filters; with
                // test false they draw nothing and need no queues.
                for (auto it = views.rbegin(); it != views.rend(); ++it)
                    (*it)->Paint(surface, params, theme, false, nullptr, nullptr);
            }
        } else {
            // Called for a hidden map as well, since a raster map may then still show its tablet
            // colouring and grid.
            PaintRaster(params, shown);
        }
    } catch (const EPaintException&) {
        // The error already carries a layer's identifier and text; wrapping it would put the map's
        // in their place.
        throw;
    } catch (const std::exception& error) {
        throw EPaintException(map_->ID(), Format("Карта \"%s\"\r\n%s", {map_->Name, std::string(error.what())}));
    }
    CallMapPaintFilters(database_, false, params, shown, *map_);
    if (events) events->FireDbMapPaintComplete(surface, map_->ID(), shown);
}

void TMapView::PaintRaster(TPaintParams& params, bool shown) {
    auto* rasterMap = dynamic_cast<TRasterMap*>(map_.Get());
    if (!rasterMap) return;
    TDeviceInfo& info = *params.DeviceInfo;
    info.PushProjection(&rasterMap->Projection());
    // Takes the map's projection off again on every way out, including exceptions. Left in place,
    // it would distort whatever is painted next with the same device info.
    struct TPop {
        TDeviceInfo& Info;
        TProjection* Projection;
        ~TPop() { Info.PopProjection(Projection); }
    } pop{info, &rasterMap->Projection()};
    TStoredObjectList& tiles = rasterMap->Rasters();
    if (shown) {
        for (int i = 0; i < tiles.Count(); ++i) {
            PaintTile(params, *rasterMap, *rasterMap->GetRaster(i));
            // Sent after the tile is drawn, with tiles numbered from 1; an abort is noticed here,
            // between two tiles.
            PaintParamsNotifyPaintedText(params, rasterMap->Name + " (" + IntToStr(i + 1) + ")");
            if (params.Aborted) break;
        }
    } else if (ShowColouring()) {
        for (int i = 0; i < tiles.Count(); ++i) {
            TRaster& tile = *rasterMap->GetRaster(i);
            ContoursAndComplex::TBorrowedContour contour;
            contour->AddRect(rasterMap->GetTabletRect({tile.NumX, tile.NumY}), true);
            PaintParamsDrawWorldContour(params, *contour, MakePenInfo(5, 0, 4, 0, 0),
                                        MakeBrushInfo(7, 0xFFFFFF, tile.Color, 1));
        }
    }
    // Last, so that the lines lie over the tiles or the colouring. It depends on the paint flag
    // and not on whether the map is shown.
    if (ShowGrid()) PaintGrid(params, *rasterMap);
}

void TMapView::PaintTile(TPaintParams& params, TRasterMap& rasterMap, TRaster& tile) {
    const Geomet::TDRect tablet = rasterMap.GetTabletRect({tile.NumX, tile.NumY});
    Geomet::TDRect visible;
    // This test and the next come before the file is opened, so tiles outside the painted area or
    // switched off cost no file access. On success visible holds the part to be painted.
    if (!GetVisibleRasterRect(params, tablet, visible)) return;
    if (projectView_ && !tile.IsVisible(projectView_->Prefs())) return;
    std::unique_ptr<TLargeRaster> raster = database_.RasterFileProvider().OpenLargeRaster(tile.FileName);
    if (!raster) {
        // A missing file is reported to the error manager and does not throw, so the remaining
        // tiles of the map are still painted.
        ErrorManager().AddResolver(new TErrorResolver(
            kRasterErrorCategory, "Растровая карта: " + rasterMap.Name,
            "Невозможно отобразить растр, так как не найден файл \"" + tile.FileName + "\"."));
        return;
    }
    // The pixel rectangle that is laid onto the tablet: the stored one for a referenced tile,
    // otherwise the full raster. For 1000 by 800 pixels the latter is {0, 800, 1000, 0}, with the
    // vertical pair running from the height down to 0.
    const TRect pixels = tile.IsRepered() ? tile.Reper : TRect{0, raster->GetHeight(), raster->GetWidth(), 0};
    raster->SetGeoreference(tablet, pixels, rasterMap.OriginalRasterSystem ? 1 : 0);
    raster->Paint(params, visible, RasterProgramOptions().TransparentRasters, rasterMap.Color);
}

void TMapView::PaintGrid(TPaintParams& params, TRasterMap& rasterMap) {
    // A divider of 0 or less counts as 1, which avoids a division by zero and gives one line per
    // cell. A cell of 1000 with divider 4 gives a step of 250, with divider 0 a step of 1000.
    const double stepX = rasterMap.CellSizeX / std::max(rasterMap.CellDivX, 1);
    const double stepY = rasterMap.CellSizeY / std::max(rasterMap.CellDivY, 1);
    // When zoomed out so far that lines in either direction would be less than 2 device units
    // apart, the grid is left out; it would merge into a solid area and cost a great number of
    // lines.
    if (PaintParamsWorldLengthToDevice(params, stepX) < 2 || PaintParamsWorldLengthToDevice(params, stepY) < 2)
        return;
    const TRect range = rasterMap.GetCellRange();
    ContoursAndComplex::TBorrowedContour grid;
    // All lines are gathered into one contour, so the whole grid takes a single drawing call.
    rasterMap.AppendGridLines(range, stepX, stepY, *grid);
    PaintParamsDrawWorldContour(params, *grid, MakePenInfo(0, 0, 4, 0, 0), ClearBrush());
}

void TMapView::PaintVertices(TPaintParams& params, TTheme* theme) {
    if (!RasterProgramOptions().ShowVertexes || !layerViews_ || !IsVisibleInPaint(params)) return;
    // Bottom layer first, as in Paint, so the marks of upper layers lie on top. Each layer tests
    // its own visibility and the abort flag.
    for (auto it = layerViews_->rbegin(); it != layerViews_->rend(); ++it)
        (*it)->PaintVertices(params, theme);
}

void TMapView::CollectPaintColors(TPalColors& colors, TPaintParams& params) {
    // A map without layer views, such as a raster map, adds no colours here.
    if (!layerViews_ || !IsVisibleInPaint(params)) return;
    for (auto it = layerViews_->rbegin(); it != layerViews_->rend(); ++it)
        (*it)->CollectPaintColors(colors, params);
}

void PaintContourVertexMarks(TCanvas& canvas, const TDeviceInfo& info, const ContoursAndComplex::TContour& contour,
                             const Geomet::TDRect& marked) {
    for (int32_t i = 0; i < contour.GetCommandCount(); ++i) {
        // A closing command leads back to a point that has its mark already.
        if (ContoursAndComplex::IsClosingCommand(contour.GetCommandKind(i))) continue;
        const Geomet::TDPoint p = contour.GetCommandPoint(i);
        // Points exactly on the border are marked. The test is done in world coordinates, before
        // the conversion to device points.
        if (p.X < marked.X1 || p.X > marked.X2 || p.Y < marked.Y1 || p.Y > marked.Y2) continue;
        const TPoint d = info.WorldToDevice(p);
        // The size is fixed in device units, so the crosses look the same at any scale. For a
        // vertex at (100, 50) the strokes go from (98, 48) to (103, 53) and from (98, 53) to (103,
        // 48).
        canvas.MoveTo(d.X - 2, d.Y - 2);
        canvas.LineTo(d.X + 3, d.Y + 3);
        canvas.MoveTo(d.X - 2, d.Y + 3);
        canvas.LineTo(d.X + 3, d.Y - 2);
    }
}

} // namespace korvo

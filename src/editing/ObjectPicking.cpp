// Picking map objects at a point: the touched-object walks (TouchEnums.h)
// run over each layer's sector tree with an attribute access object on the
// layer's tables, so that painters that read attributes hit as they draw.
#include "editing/ObjectPicking.h"

#include <algorithm>
#include <memory>

#include "editing/TouchEnums.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/Painters.h"
#include "model/ProjectViews.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo {

namespace {

// Starts walk over layer's tree at point with access on the layer's tables.
void StartPickWalkOnLayer(TTouchedObjectEnum& walk, TLayer& layer, TPaintParams& params, TSemAccess& access,
                          const TPoint& point) {
    // The walk is given the address of access, so callers must keep access alive until the walk
    // has run out of objects. Both do so by declaring it in the same loop body that drains the
    // walk.
    Geomet::TDRect extent{};
    layer.GetPaintExtent(params, extent);
    walk.StartAtPoint(layer.GetRootSector(), params, extent, &access, point);
}

} // namespace

void FindTouchedVisibleObject(const std::vector<TLayerView*>& layerViews, TPaintParams& params,
                              const TPoint& point, TTouchedVisibleObject& result, TTheme* theme) {
    // Reset before the early returns, so an empty view list or a missing project view leaves the
    // "nothing found" result and not the caller's old values.
    result = TTouchedVisibleObject{};
    if (layerViews.empty()) return;
    TProjectView* projectView = nullptr;
    // The first layer view supplies the project view for the whole search, so the views passed in
    // must belong to the same one.
    if (!layerViews.front()->GetProjectView(projectView) || !projectView) return;
    TTouchedVisibleObjectEnum walk(*projectView, theme);
    // Declared outside the loop so that hits in later layers compete with the best of the earlier
    // ones.
    TPainterHit best;
    for (TLayerView* layerView : layerViews) {
        if (!layerView->IsVisibleInPaint(params)) continue;
        TLayer& layer = layerView->Layer();
        TSemTableAccess access(layer.SemTables(), &layerView->Database().MapObjects());
        StartPickWalkOnLayer(walk, layer, params, access, point);
        for (; walk.Current(); walk.Next()) {
            const TTouchedObjectHit hit = walk.CurrentHit();
            // A true answer means best now describes this hit, so the three result fields must be
            // written together with it.
            if (!UpdateBestHit(hit.Hit.HitClass, best, hit.Hit.Distance)) continue;
            result.LayerView = layerView;
            result.ObjectID = walk.Current()->ID;
            result.ShapeIndex = hit.ShapeIndex;
        }
    }
}

void PickObjectsInView(TProjectView& projectView, TLayerView* layerView, TPaintParams& params, TTheme* theme,
                       TPickObjectInfoList& picks, const TPoint& point) {
    TGisDatabase* database = projectView.Database();
    // Without a database picks is left as it was.
    if (!database) return;
    TTouchedVisibleObjectEnum walk(projectView, theme);
    std::vector<TLayer*> layers;
    const auto addLayer = [&layers](TLayer& layer) {
        // Several layer views may show the same layer; without this check its shapes would be
        // listed once per view. The first-seen order is kept and becomes the order of the picks.
        if (std::find(layers.begin(), layers.end(), &layer) == layers.end()) layers.push_back(&layer);
    };
    if (layerView) {
        if (layerView->IsVisibleInPaint(params)) addLayer(layerView->Layer());
    } else {
        for (int m = 0; m < projectView.GetMapViewCount(); ++m) {
            TMapView* mapView = projectView.GetMapView(m);
            // A map view that is not visible hides all its layer views, whatever their own state.
            if (!mapView->IsVisibleInPaint(params)) continue;
            for (int l = 0; l < mapView->GetLayerViewCount(); ++l) {
                TLayerView* view = mapView->GetLayerView(l);
                if (view->IsVisibleInPaint(params)) addLayer(view->Layer());
            }
        }
    }
    PickObjectsAtPoint(walk, *database, layers, picks, point, params);
}

void PickObjectsAtPoint(TTouchedObjectEnum& walk, TGisDatabase& database, const std::vector<TLayer*>& layers,
                        TPickObjectInfoList& picks, const TPoint& point, TPaintParams& params) {
    for (TLayer* layer : layers) {
        TSemTableAccess access(layer->SemTables(), &database.MapObjects());
        StartPickWalkOnLayer(walk, *layer, params, access, point);
        for (; walk.Current(); walk.Next()) {
            const TMapObject& object = *walk.Current();
            // Must come before GetBounds and HitTest, which read this object's attributes through
            // access.
            access.SetObjectID(object.ID);
            const TShapeList& shapes = object.Shapes();
            // The walk yields objects, while the list wants shapes, so each shape is tested again
            // on its own.
            for (int32_t i = 0; i < shapes.GetCount(); ++i) {
                const TShape& shape = *shapes.GetShape(i);
                // A shape without a style paints nothing and has no rectangle.
                if (!shape.Style()) continue;
                Geomet::TDRect rect{};
                // The rectangle also supplies Size below: 4 by 2.5 gives 10.
                if (!shape.GetBounds(params, rect, &access)) continue;
                if (!shape.HitTest(point, params, &access, 0)) continue;
                auto info = std::make_unique<TPickObjectInfo>();
                info->LayerID = layer->ID();
                info->ObjectID = object.ID;
                info->ShapeIndex = i;
                info->Size = rect.Width() * rect.Height();
                info->StyleName = shape.Style()->Name;
                // The list takes ownership here; until then the unique_ptr frees the item if
                // filling it throws.
                picks.Add(info.release());
            }
        }
    }
}

} // namespace korvo

// The touched-object walks: the sector tree is pruned by a search rectangle
// (the point grown by the layer's paint extent and one grab handle), and
// each object left is hit-tested shape by shape through its painters.
#include "editing/TouchEnums.h"

#include <cstring>

#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/ProjectViews.h"
#include "model/SemAccess.h"
#include "model/Sectors.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo {

// The base walk gets the size of TTouchedObjectHit, so AcceptObject finds room for one record
// behind its extra pointer.
TTouchedObjectEnum::TTouchedObjectEnum(TMapObjects& mapObjects, TTheme* theme)
    : TMapObjectEnum(mapObjects, theme, kTouchedObjectHitSize) {}

void TTouchedObjectEnum::StartAtPoint(TSector* root, const TPaintParams& params,
                                      const Geomet::TDRect& paintExtent, TSemAccess* semAccess,
                                      const TPoint& devicePoint) {
    semAccess_ = semAccess;
    params_ = params;
    devicePoint_ = devicePoint;
    // With X = 100 and an extent of X1 = -2, X2 = 3 the rectangle spans 97 to 102: bounds starting
    // after 102 or ending before 97 can't reach the point even when painted.
    worldPoint_ = params.DeviceInfo->DeviceToWorld(devicePoint);
    // An object whose bounds grown by the extent hold the point meets this rectangle.
    searchRect_ = {worldPoint_.X - paintExtent.X2, worldPoint_.Y - paintExtent.Y2, worldPoint_.X - paintExtent.X1,
                   worldPoint_.Y - paintExtent.Y1};
    // The handle size is in device units, so its world length depends on the scale in params.
    const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize());
    searchRect_.Inflate(tolerance, tolerance);
    // Comes last, since the Accept methods called by the walk read the fields set above.
    Start(root);
}

TTouchedObjectHit TTouchedObjectEnum::CurrentHit() const {
    TTouchedObjectHit hit;
    // Without a kept record the default comes back, with ShapeIndex -1.
    if (CurrentExtra()) std::memcpy(&hit, CurrentExtra(), sizeof hit);
    return hit;
}

bool TTouchedObjectEnum::AcceptSector(TSector& sector) {
    return sector.Bounds.Intersects(searchRect_);
}

bool TTouchedObjectEnum::AcceptObject(TMapObject& object, uint8_t* extra) {
    if (!semAccess_ || !object.Bounds.Intersects(searchRect_)) return false;
    // Must precede the shape loop, because HitShape hands this same semAccess_ to the painters.
    semAccess_->SetObjectID(object.ID);
    TTouchedObjectHit hit;
    const TShapeList& shapes = object.Shapes();
    // The loop doesn't stop at a hit: if shapes 0 and 2 are hit, ShapeIndex ends as 2.
    for (int32_t i = 0; i < shapes.GetCount(); ++i)
        if (HitShape(*shapes.GetShape(i), hit.Hit)) hit.ShapeIndex = i;
    std::memcpy(extra, &hit, sizeof hit);
    return hit.ShapeIndex >= 0;
}

bool TTouchedObjectEnum::HitShape(const TShape& shape, TPainterHit& hit) {
    return shape.HitTestPainters(semAccess_, devicePoint_, hit, params_);
}

// ---- TTouchedVisibleObjectEnum

TTouchedVisibleObjectEnum::TTouchedVisibleObjectEnum(TProjectView& projectView, TTheme* theme)
    : TTouchedObjectEnum(projectView.Database()->MapObjects(), theme),
      projectView_(projectView),
      visibleStyles_(new TVisibleStyles) {}

void TTouchedVisibleObjectEnum::StartAtPoint(TSector* root, const TPaintParams& params,
                                             const Geomet::TDRect& paintExtent, TSemAccess* semAccess,
                                             const TPoint& devicePoint) {
    // A nil root has no layer to look up and is treated like a layer without a view.
    const TLayerView* layerView = root ? projectView_.FindLayerView(root->LayerID) : nullptr;
    if (layerView)
        layerView->FillVisibleStyles(*visibleStyles_, params);
    else
        visibleStyles_->ShowAll();
    // The style set is filled before the base start because HitShape consults it during the walk.
    TTouchedObjectEnum::StartAtPoint(root, params, paintExtent, semAccess, devicePoint);
}

bool TTouchedVisibleObjectEnum::HitShape(const TShape& shape, TPainterHit& hit) {
    if (!visibleStyles_->Contains(shape.Style())) return false;
    // The contour is tested against the searched point, not the shape, with a tolerance of 1e-9.
    if (projectView_.ClipMode == 2 && projectView_.ClipContour().LocatePoint(worldPoint_, 1e-9) == 0) return false;
    return TTouchedObjectEnum::HitShape(shape, hit);
}

} // namespace korvo

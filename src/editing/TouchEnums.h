// The map objects of one layer touched by a point of the map window, as they
// are drawn: an object counts when the painters of one of its shapes' styles
// hit the point at the window's scale, not merely when the point lies in its
// bounds. TTouchedObjectEnum tests every style; TTouchedVisibleObjectEnum
// only the styles a project view shows, and nothing outside the view's clip
// contour when the view clips to it.
//
// Walk: StartAtPoint with the layer's root sector, then Next until Current is
// nil; after each step CurrentHit() tells which shape was hit and how.
#pragma once

#include <cstdint>

#include "base/RefObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Painters.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TGisDatabase;
class TProjectView;
class TSemAccess;
class TShape;
class TVisibleStyles;

// What is kept for each enumerated object: the index of the last shape that
// reported a hit and the hit record the painters filled.
struct TTouchedObjectHit {
    int32_t ShapeIndex = -1;
    TPainterHit Hit;
};
// The bytes the enumerator keeps per object.
inline constexpr size_t kTouchedObjectHitSize = sizeof(TTouchedObjectHit);

class TTouchedObjectEnum : public TMapObjectEnum {
public:
    // theme may be nil; it is kept by the base walk but never consulted here.
    TTouchedObjectEnum(TMapObjects& mapObjects, TTheme* theme);

    // paintExtent is the layer's (TLayer::GetPaintExtent): how far its
    // painters reach below (X1, Y1) and above (X2, Y2) an object's bounds.
    // Without semAccess nothing is accepted.
    virtual void StartAtPoint(TSector* root, const TPaintParams& params, const Geomet::TDRect& paintExtent,
                              TSemAccess* semAccess, const TPoint& devicePoint);

    // The hit kept for Current.
    TTouchedObjectHit CurrentHit() const;
    const Geomet::TDRect& SearchRect() const noexcept { return searchRect_; }
    const Geomet::TDPoint& WorldPoint() const noexcept { return worldPoint_; }

protected:
    bool AcceptSector(TSector& sector) override;
    bool AcceptObject(TMapObject& object, uint8_t* extra) override;
    virtual bool HitShape(const TShape& shape, TPainterHit& hit);

    TSemAccess* semAccess_ = nullptr;
    TPaintParams params_;
    Geomet::TDPoint worldPoint_{};
    TPoint devicePoint_{};
    Geomet::TDRect searchRect_{};
};

class TTouchedVisibleObjectEnum : public TTouchedObjectEnum {
public:
    // The map objects of the view's database; the view is not owned.
    TTouchedVisibleObjectEnum(TProjectView& projectView, TTheme* theme);

    // The visible styles of the root's layer in the view (all its styles when
    // the view has no view of that layer), then the base start.
    void StartAtPoint(TSector* root, const TPaintParams& params, const Geomet::TDRect& paintExtent,
                      TSemAccess* semAccess, const TPoint& devicePoint) override;

protected:
    bool HitShape(const TShape& shape, TPainterHit& hit) override;

private:
    TProjectView& projectView_;
    ComPtr<TVisibleStyles> visibleStyles_;
};

} // namespace korvo

// The arithmetic of moving a device's view, shared by the edit window's
// navigators and the navigators of the automation paint surfaces: the world
// centre of the view, the scale that fits a rectangle, the rectangle that
// fitting world bounds zooms to, and the matrix projection a rotating,
// mirroring navigator builds.
#pragma once

#include <cstdint>

#include "geometry/Geomet.h"

namespace korvo {

class TDeviceInfo;
class TMatrixProjection;

// Fit modes of FitWorldBoundsTarget.
constexpr int32_t kFitNoScale = 0, kFitScaleIfNeed = 1, kFitAlwaysScale = 2;

// The world point at the centre of the visible paper rectangle.
Geomet::TDPoint ViewCenter(const TDeviceInfo& info);
Geomet::TDRect CenteredRect(const Geomet::TDPoint& center, double width, double height);
// scale times min(|W / w|, |H / h|) for a view W x H and a paper rectangle
// w x h, a side of zero size left out; scale itself for a view or a
// rectangle of no size.
double ScaleToFitPaperRect(const Geomet::TDRect& view, const Geomet::TDRect& rect, double scale);
// The world rectangle to fit for rect when visible is the view's: rect grown
// by an eighth of its size on each side (kFitAlwaysScale, and
// kFitScaleIfNeed when rect does not fit visible), else visible moved to
// rect's centre; a point always gives visible moved onto it.
Geomet::TDRect FitWorldBoundsTarget(const Geomet::TDRect& rect, const Geomet::TDRect& visible,
                                    int32_t fitMode);
// Reset, then a Y flip when mirrored, the scale on both axes and the rotation (radians).
void BuildNavigatorProjection(TMatrixProjection& projection, double scale, double angle, bool yMirror);
// Moves the device's origin so that the paper point lies in the middle of its paper bounds.
void CenterDeviceOn(TDeviceInfo& info, const Geomet::TDPoint& paper);

} // namespace korvo

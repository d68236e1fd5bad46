// View arithmetic of the navigators.
#include "render/ViewNavigation.h"

#include <algorithm>
#include <cmath>

#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

TDPoint ViewCenter(const TDeviceInfo& info) {
    return info.Projection().Inverse(info.PaperBounds().Center());
}

TDRect CenteredRect(const TDPoint& center, double width, double height) {
    TDRect r;
    r.Init(center.X - width / 2, center.Y - height / 2, center.X + width / 2, center.Y + height / 2);
    return r;
}

double ScaleToFitPaperRect(const TDRect& view, const TDRect& rect, double scale) {
    if (view.Width() == 0 || view.Height() == 0) return scale;
    const bool hasWidth = rect.Width() != 0, hasHeight = rect.Height() != 0;
    if (hasWidth && hasHeight)
        return scale *
               std::min(std::abs(view.Width() / rect.Width()), std::abs(view.Height() / rect.Height()));
    if (hasWidth) return scale * std::abs(view.Width() / rect.Width());
    if (hasHeight) return scale * std::abs(view.Height() / rect.Height());
    return scale;
}

TDRect FitWorldBoundsTarget(const TDRect& rect, const TDRect& visible, int32_t fitMode) {
    const bool fits = visible.Width() >= rect.Width() && visible.Height() >= rect.Height();
    const bool zoom = fitMode == kFitAlwaysScale || (fitMode == kFitScaleIfNeed && !fits);
    TDRect target = rect;
    if (zoom)
        target.Inflate(rect.Width() / 8, rect.Height() / 8);
    else
        target = CenteredRect(rect.Center(), visible.Width(), visible.Height());
    if (target.Width() == 0 && target.Height() == 0)
        target = CenteredRect(target.Center(), visible.Width(), visible.Height());
    return target;
}

void BuildNavigatorProjection(TMatrixProjection& projection, double scale, double angle, bool yMirror) {
    projection.Reset();
    if (yMirror) projection.Flip(false, true);
    projection.Scale(scale, scale);
    projection.Rotate(angle);
}

void CenterDeviceOn(TDeviceInfo& info, const TDPoint& paper) {
    const TDRect& view = info.PaperBounds();
    info.SetOrigin({paper.X - view.Width() / 2, paper.Y - view.Height() / 2});
}

} // namespace korvo

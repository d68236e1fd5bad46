// The slot of the brush samples' painter and its default (see BrushSamples.h).
#include "render/BrushSamples.h"

#include <utility>

#include "platform/gdi/Gdi.h"

namespace korvo {

namespace {

TBrushSamplePainter& InstalledBrushSamplePainter() {
    static TBrushSamplePainter painter;
    return painter;
}

} // namespace

const TBrushSamplePainter& BrushSamplePainter() {
    static const TBrushSamplePainter defaultPainter = PaintDefaultBrushSample;
    const TBrushSamplePainter& installed = InstalledBrushSamplePainter();
    return installed ? installed : defaultPainter;
}

TBrushSamplePainter SetBrushSamplePainter(TBrushSamplePainter painter) {
    return std::exchange(InstalledBrushSamplePainter(), std::move(painter));
}

void PaintDefaultBrushSample(TCanvas& canvas, const TBrushInfo& brush, const TRect& rect) {
    const bool hatch = brush.Style > kBrushStyleClear && brush.Style <= kBrushStyleLastHatch;
    const bool solid = brush.Style == kBrushStyleSolid && brush.Transparency == 0;
    if (!hatch && !solid) return;
    canvas.Brush() =
        TCanvasBrush{static_cast<TBrushStyle>(brush.Style), hatch ? brush.HatchColor : brush.Color};
    canvas.RequireTools();
    const HDC dc = canvas.Handle();
    if (hatch && brush.Transparency != 0) {
        SetBkMode(dc, TRANSPARENT);
    } else {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, brush.Color);
    }
    // The polygon's fill without an outline leaves out the widened last column and row.
    canvas.FillRect(TRect{rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1});
}

} // namespace korvo

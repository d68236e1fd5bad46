// The painter of the brush grid's fill samples. The grid hands it the brush
// record of a sample (style, colour, hatch colour, transparency) and the cell,
// so that a sample shows the fill as the map paints it: the map's fill
// (InitMapBrushSamples) installs itself here; until it does, the default
// painter fills solid, hatched and clear samples through the canvas. The style
// grids of the base controls, above this library, paint through the slot.
// Main thread only.
#pragma once

#include <functional>

#include "platform/gdi/Canvas.h"
#include "render/GraphicUtils.h"

namespace korvo {

// rect is the cell widened by one pixel to the right and bottom, as a polygon
// fill takes it: the fill covers the cell exactly. The painter draws no outline.
using TBrushSamplePainter = std::function<void(TCanvas& canvas, const TBrushInfo& brush, const TRect& rect)>;

// The installed painter (the default one when none was installed).
const TBrushSamplePainter& BrushSamplePainter();
// Installs painter (an empty one restores the default) and returns the
// previous one (empty for the default).
TBrushSamplePainter SetBrushSamplePainter(TBrushSamplePainter painter);

// The default: a clear pen and the record's brush, the rectangle as a polygon.
// Solid: Color. A hatch: HatchColor lines over Color, or over what is there
// when Transparency is not 0. Clear, solid with any transparency and unknown
// styles paint nothing.
void PaintDefaultBrushSample(TCanvas& canvas, const TBrushInfo& brush, const TRect& rect);

} // namespace korvo

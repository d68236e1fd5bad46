// The paint parameters: building the record, the one-line helpers painters
// call, and the sizing of pens and fonts for figures painted through a
// transform. Also the grab-handle size of the editing tools.
#include "render/DeviceInfos.h"

#include <cmath>

#include "geometry/GeometTexts.h"
#include "platform/RunTimeErrors.h"
#include "platform/SystemMetrics.h"

namespace korvo {

// Takes the scale from the device's current projection. Callers that paint at another scale use
// InitPaintParamsWithScale directly.
void InitPaintParams(TCanvas* canvas, TDeviceInfo& info, const TPaintOptions& options, TPaintParams& params) {
    InitPaintParamsWithScale(canvas, info, options, info.Projection().GetScale(), params);
}

// The record keeps plain pointers to the canvas and the device info, so both must outlive it. The
// pen, brush and contour helpers below dereference Canvas without a check.
void InitPaintParamsWithScale(TCanvas* canvas, TDeviceInfo& info, const TPaintOptions& options, double scale,
                              TPaintParams& params) {
    params.Canvas = canvas;
    params.DeviceInfo = &info;
    params.Scale = scale;
    // Cleared here, so a record used for a second painting does not start with the abort state of
    // the first.
    params.Aborted = false;
    params.Options = options;
}

void PaintParamsApplyPen(const TPaintParams& params, const TPenInfo& pen) {
    ApplyPenInfoToCanvas(pen, *params.Canvas, params.Scale, params.DeviceInfo->ScaleX());
}

void PaintParamsApplyBrush(const TPaintParams& params, const TBrushInfo& brush) {
    ApplyBrushInfoToCanvas(brush, *params.Canvas);
}

void PaintParamsDrawPaperContour(const TPaintParams& params, const ContoursAndComplex::TContour& contour,
                                 const TPenInfo& pen, const TBrushInfo& brush) {
    params.DeviceInfo->DrawPaperContour(*params.Canvas, contour, pen, brush, params.Scale);
}

void PaintParamsDrawWorldContour(const TPaintParams& params, const ContoursAndComplex::TContour& contour,
                                 const TPenInfo& pen, const TBrushInfo& brush) {
    params.DeviceInfo->DrawWorldContour(*params.Canvas, contour, pen, brush, params.Scale);
}

// Width and the bounds flag stand in the opposite order in the function called. A bool and a
// double convert into each other silently, so a swap would still compile.
void PaintParamsDrawPaperContourWithCanvasTools(const TPaintParams& params,
                                                const ContoursAndComplex::TContour& contour,
                                                bool useExtendedBounds, double width, int32_t tolerance) {
    DrawPaperContourWithCanvasTools(*params.DeviceInfo, *params.Canvas, contour, width, useExtendedBounds,
                                    tolerance);
}

bool PaintParamsIsVisible(const TPaintParams& params, TObject* obj, double upperScale, double lowerScale) {
    // An empty filter lets each object through. The filter runs before the scale test, so it also
    // sees objects that the scale range then hides.
    if (params.Options.ObjectFilter && !params.Options.ObjectFilter(obj)) return false;
    return PaintParamsScaleInRange(params, upperScale, lowerScale);
}

bool PaintParamsScaleInRange(const TPaintParams& params, double upperScale, double lowerScale) {
    return Geomet::ScaleInRange(params.Scale, upperScale, lowerScale);
}

void PaintParamsNotifyPainted(TPaintParams& params, TObject* obj) {
    if (params.Options.OnPainted) params.Options.OnPainted(obj, params.Aborted);
}

void PaintParamsNotifyPaintedText(TPaintParams& params, std::string text) {
    // Leaves before the text object is built when nobody listens.
    if (!params.Options.OnPainted) return;
    // The text object lives on the stack, so the callback must not keep its pointer after
    // returning.
    TPaintedText painted(std::move(text));
    params.Options.OnPainted(&painted, params.Aborted);
}

double PaintParamsDeviceToWorldLength(const TPaintParams& params, int32_t pixels) {
    return params.DeviceInfo->DeviceToWorldLength(pixels, params.Scale);
}

int32_t PaintParamsWorldLengthToDevice(const TPaintParams& params, double length) {
    return params.DeviceInfo->WorldLengthToDevice(length, params.Scale);
}

namespace {

// The ForZoomScale that makes a size drawn at params.Scale follow the device
// projection's scale instead: 1 without a transform or when zoom is ignored.
double PaintParamsRebasedZoomScale(const TPaintParams& params, double forZoomScale) {
    // Sizes are drawn with Scale / ForZoomScale, so the value returned makes that quotient equal
    // deviceScale / forZoomScale. With Scale 2, device scale 4 and forZoomScale 1 the result is
    // 0.5, and 2 / 0.5 gives 4. A forZoomScale of 0 counts as params.Scale: 2 * 2 / 4 is 1, and
    // the quotient becomes 2.
    const TPaintOptions& options = params.Options;
    if (options.IgnoreZoomScale || !options.Transform) return 1.0;
    const double deviceScale = params.DeviceInfo->Projection().GetScale();
    if (forZoomScale == 0) return params.Scale * params.Scale / deviceScale;
    return forZoomScale * params.Scale / deviceScale;
}

} // namespace

// Works on a copy, so the caller's pen stays as it was. Only the first branch can take the pen's
// own ForZoomScale into account; the other two replace it.
TPenInfo PaintParamsAdjustPen(const TPaintParams& params, const TPenInfo& pen) {
    TPenInfo adjusted = pen;
    const TPaintOptions& options = params.Options;
    if (options.IgnoreZoomScale || options.DeviceScaleSizes) {
        adjusted.ForZoomScale = PaintParamsRebasedZoomScale(params, pen.ForZoomScale);
    } else if (options.Transform) {
        // With ForZoomScale equal to the painting scale the zoom factor is 1, so the transformed
        // width is not scaled a second time.
        adjusted.ForZoomScale = params.Scale;
        adjusted.Width = options.Transform->TransformLength(pen.Width);
    } else {
        adjusted.ForZoomScale = 1.0;
    }
    return adjusted;
}

// Follows the same three cases as PaintParamsAdjustPen, but the size must end up as a 16-bit
// integer.
TFontInfo PaintParamsAdjustFont(const TPaintParams& params, const TFontInfo& font) {
    TFontInfo adjusted = font;
    const TPaintOptions& options = params.Options;
    double size = font.Size;
    if (options.IgnoreZoomScale || options.DeviceScaleSizes) {
        adjusted.ForZoomScale = PaintParamsRebasedZoomScale(params, font.ForZoomScale);
    } else if (options.Transform) {
        adjusted.ForZoomScale = params.Scale;
        size = options.Transform->TransformLength(size);
    }
    // Under the default rounding mode halves go to the even neighbour: 10.5 becomes 10 and 11.5
    // becomes 12.
    const double rounded = std::nearbyint(size);
    // Written as a negated range test so that NaN, for which both comparisons are false, raises as
    // well. The cast below needs a value within range.
    if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) RaiseRangeError();
    adjusted.Size = int16_t(rounded);
    return adjusted;
}

namespace {

// Built on first use, so it can be called at any time during start-up. MonitorSize hands out a
// copy of this one value and SetMonitorSize overwrites it.
TMonitorSize& ProgramMonitorSize() {
    static TMonitorSize size;
    return size;
}

} // namespace

TMonitorSize MonitorSize() {
    return ProgramMonitorSize();
}

void SetMonitorSize(const TMonitorSize& size) {
    ProgramMonitorSize() = size;
}

// Setting the lowest bit makes the frame part odd, and twice the border keeps it odd, so a handle
// has a middle pixel. A frame of 4 and a border of 1 give 5 + 2 = 7.
int32_t GetGrabHandleSize() {
    return (GetSystemMetrics(SM_CXFRAME) | 1) + 2 * GetSystemMetrics(SM_CXBORDER);
}

} // namespace korvo

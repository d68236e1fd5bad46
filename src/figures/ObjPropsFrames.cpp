// Selection frames and grab handles of the shape and figure editors (see
// ObjProps.h): rubber-band pens, handle squares in the kinds' colours, the
// eight handle positions of a rectangle and the frames drawn with them.
#include "figures/ObjProps.h"

#include <array>
#include <cstdlib>

#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Draws selection outlines and the square handles on them, and tells where handles lie and whether
// a point hits one. The two frame functions draw the outline first and the handles over it, taking
// each position from GetRectGrabPoint and each square from GetGrabHandleRect. The pen is left as
// the last call set it, so the outline and the handles both set its mode to copy and do not
// inherit XOR from SetXorPen.
constexpr TColor kHighlight = 0xFF000000 | COLOR_HIGHLIGHT;
constexpr TColor kHighlightText = 0xFF000000 | COLOR_HIGHLIGHTTEXT;

struct TGrabHandleColors {
    TColor Brush;
    TColor Pen;
};
constexpr std::array<TGrabHandleColors, 5> kGrabHandleColors{{
    {kHighlight, kHighlightText},
    {kHighlightText, kHighlight},
    {kHighlight, kHighlight},
    {clRed, kHighlightText},
    {clRed, clRed},
}};

// The outline of rect in the highlight colour, not filled.
void DrawFrameOutline(TCanvas& canvas, const TRect& rect) {
    TCanvasPen& pen = canvas.Pen();
    pen.Style = TPenStyle::psSolid;
    pen.Color = kHighlight;
    pen.Width = 0;
    pen.Mode = TPenMode::pmCopy;
    // The brush is copied and put back, so the clear style does not outlast the outline; the pen
    // is not restored.
    const TCanvasBrush previous = canvas.Brush();
    canvas.Brush().Style = TBrushStyle::bsClear;
    canvas.Rectangle(rect);
    canvas.Brush() = previous;
}

} // namespace

void SetXorPen(TCanvas& canvas) {
    TCanvasPen& pen = canvas.Pen();
    pen.Style = TPenStyle::psSolid;
    pen.Color = clWhite;
    pen.Width = 0;
    pen.Mode = TPenMode::pmXor;
    canvas.Brush().Style = TBrushStyle::bsClear;
}

TRect GetGrabHandleRect(const TPoint& point) {
    // Integer halving: a size of 7 gives half 3 and a rectangle 6 wide.
    const int half = GetGrabHandleSize() / 2;
    return {point.X - half, point.Y - half, point.X + half, point.Y + half};
}

void SetGrabHandleColors(TCanvas& canvas, int kind) {
    // A kind outside 0 .. 4 raises std::out_of_range before the canvas is touched.
    const TGrabHandleColors& colors = kGrabHandleColors.at(static_cast<size_t>(kind));
    TCanvasPen& pen = canvas.Pen();
    pen.Mode = TPenMode::pmCopy;
    pen.Width = 0;
    pen.Style = TPenStyle::psSolid;
    pen.Color = colors.Pen;
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = colors.Brush;
}

void DrawGrabHandle(TCanvas& canvas, const TPoint& point, int kind) {
    SetGrabHandleColors(canvas, kind);
    canvas.Rectangle(GetGrabHandleRect(point));
}

bool PointOnGrabHandle(const TPoint& handle, const TPoint& point, int half) {
    // The same half as in GetGrabHandleRect, so the hit area follows the drawn square. With half
    // 3, a handle at X 10 is hit from X 7 to 12, not at 13.
    if (half == -1) half = GetGrabHandleSize() / 2;
    return point.X >= handle.X - half && point.X < handle.X + half && point.Y >= handle.Y - half &&
           point.Y < handle.Y + half;
}

TPoint GetRectGrabPoint(const TRect& rect, int index) {
    // The division drops the fraction: 10 and 15 give 12.
    const int midX = (rect.Left + rect.Right) / 2;
    const int midY = (rect.Top + rect.Bottom) / 2;
    const std::array<TPoint, 8> points{{
        {rect.Left, rect.Bottom},
        {midX, rect.Bottom},
        {rect.Right, rect.Bottom},
        {rect.Right, midY},
        {rect.Right, rect.Top},
        {midX, rect.Top},
        {rect.Left, rect.Top},
        {rect.Left, midY},
    }};
    return points.at(static_cast<size_t>(index));
}

void DrawSelectionFrame(TCanvas& canvas, const TRect& rect, int kind) {
    DrawFrameOutline(canvas, rect);
    for (int i = 0; i < 8; ++i)
        DrawGrabHandle(canvas, GetRectGrabPoint(rect, i), kind);
}

void DrawCornerHandlesFrame(TCanvas& canvas, const TRect& rect) {
    DrawFrameOutline(canvas, rect);
    // The even indexes are the corners; the odd ones are the side middles.
    for (int i = 0; i < 8; i += 2)
        DrawGrabHandle(canvas, GetRectGrabPoint(rect, i), 1);
}

} // namespace korvo

// The canvas side of the pen, brush and font records: applying them to a
// canvas, the diagnostic snapshot, the palette colour collectors, the
// counted bitmaps and the hollow-fill patterns.
#include "render/GraphicUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

// Carries pen, brush and font records onto a canvas in two steps: the canvas tools are set and
// selected by RequireTools, then background mode and colour go straight to the device context.
// Pens and brushes pass through one shared staging object each. Lengths in metres become whole
// pixels here, with NaN as 0 and huge values held at plus or minus 2147483647. Palette colours are
// counted as they are added and realized by frequency. Bitmaps are created and deleted through
// functions that keep live counters, and the hollow patterns stay loaded once built.
int32_t RoundGraphicPixels(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = std::numeric_limits<int32_t>::max();
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined. Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5
    // gives 4.
    return int32_t(std::nearbyint(std::clamp(value, -limit, limit)));
}

namespace {

// Styles beyond the canvas's kinds are drawn solid.
TPenStyle CanvasPenStyleOf(uint8_t style) {
    if (style == kPenStyleInsideFrame || style > kPenStyleInsideFrame) return TPenStyle::psSolid;
    return static_cast<TPenStyle>(style);
}

TPenMode CanvasPenModeOf(uint8_t mode) {
    return mode <= 15 ? static_cast<TPenMode>(mode) : TPenMode::pmCopy;
}

} // namespace

// The one instance keeps its last contents between calls, so a user has to set every field before
// copying it to a canvas.
TCanvasPen& StagingPen() {
    static TCanvasPen pen;
    return pen;
}

TCanvasBrush& StagingBrush() {
    static TCanvasBrush brush;
    return brush;
}

namespace {

// The canvas brush becomes the staged one.
void StageCanvasBrush(TCanvas& canvas, TBrushStyle style, TColor color) {
    TCanvasBrush& staged = StagingBrush();
    staged.Style = style;
    staged.Color = color;
    canvas.Brush() = staged;
}

} // namespace

void ApplyPenInfoToCanvas(const TPenInfo& pen, TCanvas& canvas, double scale, double pixelsPerMetre) {
    TCanvasPen& staged = StagingPen();
    staged.Style = CanvasPenStyleOf(pen.Style);
    staged.Color = pen.Color;
    // A paper width of 0.001 at 3779.5 pixels per metre is 3.78 and gives 4 pixels; 0.0001 is
    // 0.378 and gives 0.
    staged.Width = RoundGraphicPixels(PenWidthToPaper(pen, scale) * pixelsPerMetre);
    staged.Mode = CanvasPenModeOf(pen.Mode);
    canvas.Pen() = staged;
    canvas.RequireTools();
    // Leaves the gaps of dashed pens unpainted. The same mode governs hatch gaps, so a brush that
    // needs an opaque background has to be applied after the pen.
    SetBkMode(canvas.Handle(), TRANSPARENT);
}

void ApplyBrushInfoToCanvas(const TBrushInfo& brush, TCanvas& canvas) {
    uint8_t style = brush.Style;
    // A solid brush with a non-zero Transparency leaves the interior empty here; TDevPoints::Paint
    // does the partial fills itself. A hatch keeps its lines.
    if (style == kBrushStyleSolid && brush.Transparency != 0) style = kBrushStyleClear;
    // Unknown styles paint nothing, as a clear brush.
    if (style == kBrushStyleClear || style > kBrushStyleLastHatch) {
        StageCanvasBrush(canvas, TBrushStyle::bsClear, clWhite);
        // Selected now: the device point lists draw with the context's tools.
        canvas.RequireTools();
        return;
    }
    // The raster operation works on filled interiors as well as lines, so a leftover xor pen would
    // mix the fill with the ground. Whoever draws lines afterwards has to apply the pen record
    // again.
    canvas.Pen().Mode = TPenMode::pmCopy;
    const HDC dc = canvas.Handle();
    if (style != kBrushStyleSolid) {
        StageCanvasBrush(canvas, static_cast<TBrushStyle>(style), brush.HatchColor);
        canvas.RequireTools();
        if (brush.Transparency != 0) {
            SetBkColor(dc, clWhite);
            SetBkMode(dc, TRANSPARENT);
        } else {
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, brush.Color);
        }
        return;
    }
    StageCanvasBrush(canvas, TBrushStyle::bsSolid, brush.Color);
    canvas.RequireTools();
    SetBkMode(dc, OPAQUE);
}

LOGFONT FontInfoToLogFont(const TFontInfo& font, double scale, double pixelsPerMetre) {
    LOGFONT log;
    log.lfHeight =
        -RoundGraphicPixels(font.Size * 0.0254 / 72 * ZoomFactor(scale, font.ForZoomScale) * pixelsPerMetre);
    log.lfWidth = 0;
    log.lfEscapement = 0;
    log.lfOrientation = 0;
    log.lfWeight = (font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
    log.lfItalic = (font.Style & fsItalic) ? 1 : 0;
    log.lfUnderline = (font.Style & fsUnderline) ? 1 : 0;
    log.lfStrikeOut = (font.Style & fsStrikeOut) ? 1 : 0;
    log.lfCharSet = font.Charset == 0 ? 1 : font.Charset;
    log.lfOutPrecision = 0;
    log.lfClipPrecision = 0;
    log.lfQuality = 0;
    // The two pitch codes change places: 1 becomes 2, 2 becomes 1, and other values become 0.
    log.lfPitchAndFamily = font.Pitch == 1 ? 2 : (font.Pitch == 2 ? 1 : 0);
    log.lfFaceName = font.Name;
    return log;
}

void ApplyFontInfoToCanvas(const TFontInfo& font, TCanvas& canvas, double scale, double pixelsPerMetre) {
    const LOGFONT log = FontInfoToLogFont(font, scale, pixelsPerMetre);
    TCanvasFont& tool = canvas.Font();
    tool.Name = log.lfFaceName;
    tool.Height = log.lfHeight;
    tool.Style = font.Style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    tool.Charset = log.lfCharSet;
    tool.Orientation = 0;
    tool.Color = font.Color;
    canvas.RequireTools();
}

void ResetCanvasTools(TCanvas& canvas) {
    canvas.Refresh();
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWhite};
    canvas.Pen() = TCanvasPen{TPenStyle::psSolid, clBlack, 0, TPenMode::pmCopy};
    canvas.CopyMode = SRCCOPY;
    canvas.RequireTools();
    const HDC dc = canvas.Handle();
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, clWhite);
    SetTextColor(dc, clBlack);
}

void GetCanvasPixelsPerMetre(TCanvas& canvas, double& x, double& y) {
    x = GetDeviceCaps(canvas.Handle(), LOGPIXELSX) / 0.0254;
    y = GetDeviceCaps(canvas.Handle(), LOGPIXELSY) / 0.0254;
}

// Fills data from the objects selected in the context at this moment. A null canvas leaves data
// untouched, and a failed GetObject sets only the handle to -1, so the other pen or brush fields
// then keep their earlier values.
void GetGDIContextData(TCanvas* canvas, TGDIContextData& data) {
    if (!canvas) return;
    const HDC dc = canvas->Handle();
    const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    LOGPEN logPen;
    if (GetObject(pen, logPen)) {
        data.PenHandle = pen;
        data.PenColor = logPen.lopnColor;
        data.PenWidth = logPen.lopnWidth.X;
        data.PenStyle = logPen.lopnStyle;
    } else {
        data.PenHandle = -1;
    }
    const HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
    LOGBRUSH logBrush;
    if (GetObject(brush, logBrush)) {
        data.BrushHandle = brush;
        data.BrushColor = logBrush.lbColor;
        data.BrushStyle = logBrush.lbStyle;
    } else {
        data.BrushHandle = -1;
    }
    data.BkColor = GetBkColor(dc);
    const int mode = GetBkMode(dc);
    data.BkMode = mode == TRANSPARENT ? "TRANSPARENT" : (mode == OPAQUE ? "OPAQUE" : "OTHER");
    data.MixMode = GetROP2(dc);
}

// ---- Palette colours

void TPalColors::AddColor(TColor color) {
    // Colours are compared as stored, before ColorToRGB, so two values that resolve to the same
    // RGB keep separate counts.
    for (TPalColor& item : items_) {
        if (item.Color == color) {
            ++item.Count;
            return;
        }
    }
    items_.push_back(TPalColor{color, 1});
}

void TPalColors::RealizePalette() {
    if (!IsPaletteDevice(dc_)) return;
    // Most used first, ties in the order of arrival, since the list is cut to the palette size:
    // with 300 colours and 256 entries the last 44 get no entry.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TPalColor& a, const TPalColor& b) { return a.Count > b.Count; });
    const size_t count = std::min(items_.size(), size_t(std::max(0, GetDeviceCaps(dc_, SIZEPALETTE))));
    if (count == 0) return;
    std::vector<uint8_t> buffer(offsetof(LOGPALETTE, palPalEntry) + count * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = 0x300;
    log->palNumEntries = uint16_t(count);
    auto* entries = reinterpret_cast<PALETTEENTRY*>(buffer.data() + offsetof(LOGPALETTE, palPalEntry));
    for (size_t i = 0; i < count; ++i) {
        const COLORREF rgb = ColorToRGB(items_[i].Color);
        entries[i] = PALETTEENTRY{GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), 0};
    }
    const HPALETTE palette = CreatePalette(log);
    if (!palette) return;
    const HPALETTE replaced = SelectPalette(dc_, palette, false);
    // The first selection returns the context's own palette, kept for the destructor. Later ones
    // return the previous palette_, which can be deleted now that it is no longer selected.
    if (palette_) DeleteObject(palette_);
    else oldPalette_ = replaced;
    palette_ = palette;
    korvo::RealizePalette(dc_);
}

TPalColors::~TPalColors() {
    if (!palette_) return;
    try {
        // The original palette goes back first, because a palette still selected in a context must
        // not be deleted.
        SelectPalette(dc_, oldPalette_, false);
        DeleteObject(palette_);
    } catch (const Exception&) {
        // The context is gone already: only the palette is left to delete.
        DeleteObject(palette_);
    }
}

bool IsPaletteDevice(HDC dc) {
    return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
}

void AddPenColor(const TPenInfo& pen, TPalColors& colors) {
    if (pen.Style != kPenStyleClear) colors.AddColor(pen.Color);
}

void AddBrushColors(const TBrushInfo& brush, TPalColors& colors) {
    if (brush.Style != kBrushStyleClear) colors.AddColor(brush.Color);
    if (brush.Style >= 2 && brush.Style <= kBrushStyleLastHatch) colors.AddColor(brush.HatchColor);
}

void AddFontColor(const TFontInfo& font, TPalColors& colors) {
    colors.AddColor(font.Color);
}

// ---- Counted bitmaps

namespace {

std::atomic<int32_t> graphicCountedBitmaps{0};
std::atomic<int32_t> graphicCountedGdiBitmaps{0};

} // namespace

void TCountedBitmapDeleter::operator()(TBitmap* bitmap) const {
    --graphicCountedBitmaps;
    delete bitmap;
}

TCountedBitmap CreateCountedBitmap(int width, int height, bool monochrome) {
    TCountedBitmap bitmap(new TBitmap(width, height, monochrome));
    ++graphicCountedBitmaps;
    return bitmap;
}

void FreeCountedBitmap(TCountedBitmap& bitmap) {
    bitmap.reset();
}

HBITMAP CreateCountedGdiBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits) {
    const HBITMAP bitmap = CreateBitmap(width, height, planes, bitCount, bits);
    // A failed creation returns null uncounted, and DeleteCountedGdiBitmap ignores null, so the
    // count stays balanced.
    if (bitmap) ++graphicCountedGdiBitmaps;
    return bitmap;
}

HBITMAP CreateCountedCompatibleBitmap(HDC dc, int width, int height) {
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (bitmap) ++graphicCountedGdiBitmaps;
    return bitmap;
}

void DeleteCountedGdiBitmap(HBITMAP bitmap) {
    if (!bitmap) return;
    --graphicCountedGdiBitmaps;
    DeleteObject(bitmap);
}

int32_t CountedBitmapCount() {
    return graphicCountedBitmaps;
}

int32_t CountedGdiBitmapCount() {
    return graphicCountedGdiBitmaps;
}

// ---- Hollow-fill patterns

namespace {

constexpr int kFirstHollowDegree = 2;
constexpr int kLastHollowDegree = 10;

// The rows for degree d are at index d - 2, top row first, leftmost pixel in the high bit. In
// TDevPoints::Paint a 1 bit keeps the ground and a 0 bit takes the colour. The order has to match
// kHollowPatternInk.
constexpr std::array<std::array<uint8_t, 8>, 9> kHollowPatterns{{
    {0b01111111, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0b01110111, 0xFF, 0xFF, 0xFF, 0b01110111, 0xFF, 0xFF, 0xFF},
    {0b01110111, 0xFF, 0b11011101, 0xFF, 0b01110111, 0xFF, 0b11011101, 0xFF},
    {0b01010101, 0xFF, 0b01010101, 0xFF, 0b01010101, 0xFF, 0b01010101, 0xFF},
    {0b01010101, 0b10101010, 0b01010101, 0b10101010, 0b01010101, 0b10101010, 0b01010101, 0b10101010},
    {0b01010101, 0, 0b01010101, 0, 0b01010101, 0, 0b01010101, 0},
    {0b00010001, 0, 0b01000100, 0, 0b00010001, 0, 0b01000100, 0},
    {0b00010001, 0, 0, 0, 0b00010001, 0, 0, 0},
    {0b00000001, 0, 0, 0, 0, 0, 0, 0},
}};

struct THollowBitmaps {
    std::array<TCountedBitmap, kLastHollowDegree - kFirstHollowDegree + 1> Items;

    // The nine bitmaps live until the program ends and stay in CountedBitmapCount, so a leak check
    // has to allow for them.
    THollowBitmaps() {
        for (int degree = kFirstHollowDegree; degree <= kLastHollowDegree; ++degree) {
            TCountedBitmap bitmap = CreateCountedBitmap(8, 8, true);
            const auto& rows = kHollowPatterns[size_t(degree - kFirstHollowDegree)];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    bitmap->Canvas().SetPixel(x, y, (rows[size_t(y)] >> (7 - x)) & 1 ? clWhite : clBlack);
            Items[size_t(degree - kFirstHollowDegree)] = std::move(bitmap);
        }
    }
};

THollowBitmaps& LoadedHollowBitmaps() {
    static THollowBitmaps bitmaps;
    return bitmaps;
}

} // namespace

void LoadHollowBitmaps() {
    LoadedHollowBitmaps();
}

// The set keeps ownership of the returned bitmap. A degree outside 2 to 10 gives null.
TBitmap* HollowBitmap(int degree) {
    if (degree < kFirstHollowDegree || degree > kLastHollowDegree) return nullptr;
    return LoadedHollowBitmaps().Items[size_t(degree - kFirstHollowDegree)].get();
}

std::array<uint8_t, 8> HollowPatternRows(int degree) {
    CheckRange(degree - kFirstHollowDegree, kLastHollowDegree - kFirstHollowDegree + 1);
    return kHollowPatterns[size_t(degree - kFirstHollowDegree)];
}

} // namespace korvo

// The pen, brush and font records with which painters, styles, pictures and
// figures describe how they draw, and the helpers around them: defaults,
// constructors, comparisons, stream forms, the zoom rule that lets widths and
// text sizes follow the map scale, their application to a canvas, the text
// forms of colours, the colour collectors of palettes, scale texts, counted
// bitmaps and the hollow-fill patterns.
//
// Stream forms (little-endian, packed; they are file formats):
//   pen    22 bytes: Style 1, Width double (mm on paper), ForZoomScale double,
//          Color 4, Mode 1. Streams of version 280 and below lack Mode (21
//          bytes); those of 270 and below keep the reciprocal ForZoomScale.
//   brush  10 bytes: Style 1, Color 4, HatchColor 4, Transparency 1.
//   font   the name as a stream string (windows-1251, at most 64 characters),
//          then 17 bytes: Style 1, Color 4, Size 2 (signed, points),
//          ForZoomScale double, Pitch 1, Charset 1. Versions below 271 keep the
//          reciprocal ForZoomScale. The packed record is 82 bytes: the name as
//          a length byte and 64 characters, then the same 17 bytes.
//   legacy pen 8 bytes {Style, Color 4, 3 unused}; colour-first legacy pen
//   {Color 4, 1 unused, Style, 2 unused}; legacy brush 5 bytes {Style, Color 4}.
// Readers decode by the process-wide StreamVersion; writers always write the
// current layout. Short streams raise EReadError.
//
// Font names are UTF-8 in memory, windows-1251 in streams and packed records
// (a character windows-1251 lacks is written as "?").
//
// Colours are 0x00BBGGRR, or 0xFF000000 + a system colour index.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Objects.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

class TStream;

// ---- Records ------------------------------------------------------------------

// Style: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear, 6 inside
// frame. Mode: the mix mode 0 .. 15 in the order of PenModeNames (4 copy).
// ForZoomScale: the paint scale at which Width holds; 0 a fixed paper width.
struct TPenInfo {
    uint8_t Style = 0;
    double Width = 0;
    double ForZoomScale = 0;
    TColor Color = 0;
    uint8_t Mode = 0;
};

// Style: 0 solid, 1 clear, 2 .. 7 the hatches in the order of BrushStyleNames.
// Transparency: 0 opaque, 1 transparent, 2 .. 10 a fill of strength
// 10 % x (Transparency - 1), 255 the strength in the colour's high byte.
struct TBrushInfo {
    uint8_t Style = 0;
    TColor Color = 0;
    TColor HatchColor = 0;
    uint8_t Transparency = 0;
};

// Style: fsBold, fsItalic, fsUnderline, fsStrikeOut. Pitch: 0 default,
// 1 variable, 2 fixed. Charset: the GDI character set.
struct TFontInfo {
    std::string Name; // UTF-8, at most 64 characters
    uint8_t Style = 0;
    TColor Color = 0;
    int16_t Size = 0; // points
    double ForZoomScale = 0;
    uint8_t Pitch = 0;
    uint8_t Charset = 0;
};

constexpr int kPenInfoSize = 22;
constexpr int kBrushInfoSize = 10;
constexpr int kFontInfoSize = 82;
constexpr size_t kFontNameMaxLength = 64;
// The first kFontNameMaxLength characters of a UTF-8 name.
std::string CutFontName(std::string_view name);

constexpr uint8_t kPenStyleSolid = 0, kPenStyleClear = 5, kPenStyleInsideFrame = 6;
constexpr uint8_t kPenModeCopy = 4;
constexpr uint8_t kBrushStyleSolid = 0, kBrushStyleClear = 1, kBrushStyleLastHatch = 7;

// The names of the values, indexed by value.
inline constexpr std::array<std::string_view, 9> PenStyleNames{
    "Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Clear", "InsideFrame", "UserStyle", "Alternate"};
inline constexpr std::array<std::string_view, 16> PenModeNames{
    "Black",       "White",      "Nop",   "Not",      "Copy", "NotCopy", "MergePenNot", "MaskPenNot",
    "MergeNotPen", "MaskNotPen", "Merge", "NotMerge", "Mask", "NotMask", "Xor",         "NotXor"};
inline constexpr std::array<std::string_view, 8> BrushStyleNames{
    "Solid", "Clear", "Horizontal", "Vertical", "FDiagonal", "BDiagonal", "Cross", "DiagCross"};
inline constexpr std::array<std::string_view, 3> FontPitchNames{"Default", "Variable", "Fixed"};

// Solid, width 0, ForZoomScale 1, black, copy.
TPenInfo InitPenInfo();
// Solid, white, hatch colour 0, opaque.
TBrushInfo InitBrushInfo();
// "Arial", no style, black, 10 points, ForZoomScale 1, default pitch, charset 204.
TFontInfo InitFontInfo();
// A NaN or infinite ForZoomScale is stored as 0; the font name is cut to 64 characters.
TPenInfo MakePenInfo(uint8_t style, TColor color, uint8_t mode, double width, double forZoomScale);
TBrushInfo MakeBrushInfo(uint8_t style, TColor color, TColor hatchColor, uint8_t transparency);
TFontInfo MakeFontInfo(std::string_view name, uint8_t style, TColor color, int16_t size, double forZoomScale,
                       uint8_t pitch, uint8_t charset);

// Field by field; doubles exactly, font names as stored (case-sensitive).
bool SamePenInfo(const TPenInfo& a, const TPenInfo& b);
bool SameBrushInfo(const TBrushInfo& a, const TBrushInfo& b);
bool SameFontInfo(const TFontInfo& a, const TFontInfo& b);
// The orders of the render engine caches, three-way (< 0, 0, > 0): pens by
// Style, Width, ForZoomScale, Color, Mode; brushes by Style, Color,
// HatchColor, Transparency; fonts by Name without regard to case (the
// windows-1251 rules), Style, Color, Size, ForZoomScale, Pitch, Charset.
int ComparePenInfo(const TPenInfo& a, const TPenInfo& b);
int CompareBrushInfo(const TBrushInfo& a, const TBrushInfo& b);
int CompareFontInfo(const TFontInfo& a, const TFontInfo& b);

// ---- Stream forms -------------------------------------------------------------

void WritePenInfo(TStream& stream, const TPenInfo& pen);
// A Mode outside 0 .. 15 becomes 4; a NaN or infinite ForZoomScale becomes 0.
TPenInfo ReadPenInfo(TStream& stream);
void WriteBrushInfo(TStream& stream, const TBrushInfo& brush);
// A Transparency above 10 becomes 1.
TBrushInfo ReadBrushInfo(TStream& stream);
void WriteFontInfo(TStream& stream, const TFontInfo& font);
TFontInfo ReadFontInfo(TStream& stream);
// The packed 82-byte record; the bytes after the name are zeros. A length
// byte above 64 is read as 64.
void WriteFontInfoRecord(TStream& stream, const TFontInfo& font);
TFontInfo ReadFontInfoRecord(TStream& stream);
// The older layouts (never written): Width 0, ForZoomScale 0, Mode 4.
TPenInfo ReadLegacyPenInfo(TStream& stream);
TPenInfo ReadLegacyPenInfoColorFirst(TStream& stream);
// Style 0 takes the value as Color (hatch colour 0, opaque); any other style
// gets a white Color, the value as HatchColor and Transparency 1.
TBrushInfo ReadLegacyBrushInfo(TStream& stream);
TBrushInfo ReadLegacyBrushInfoB(TStream& stream);

// ---- Zoom rule ------------------------------------------------------------------

// ClampZoomFactor(scale / forZoomScale) when forZoomScale is finite and at
// least 1e-15, else 1.
double ZoomFactor(double scale, double forZoomScale);
// 1 for NaN, else f limited to 1e-15 .. 1e9.
double ClampZoomFactor(double f);
// 0 for NaN or an infinite x, else x.
double SanitizeDouble(double x);
// The line width in paper metres: Width x ZoomFactor / 1000 for a solid or
// inside-frame pen of non-zero width; 0 (one device pixel) otherwise.
double PenWidthToPaper(const TPenInfo& pen, double scale);

// ---- Canvas -------------------------------------------------------------------

// Device pixels of a length: rounded half to even and held inside the 32-bit
// range; 0 for NaN.
int32_t RoundGraphicPixels(double value);

// The unit's staging tools: a record is built into them and the canvas then
// takes the tool whole. Made on first use, they live to the end of the
// program; main thread only.
TCanvasPen& StagingPen();
TCanvasBrush& StagingBrush();

// The canvas pen gets the style (inside frame drawn solid), the colour, the
// width Round(PenWidthToPaper x pixelsPerMetre) and the mode, staged in the
// staging pen; the background mode becomes TRANSPARENT.
void ApplyPenInfoToCanvas(const TPenInfo& pen, TCanvas& canvas, double scale, double pixelsPerMetre);
// The brush is staged in the staging brush. Solid with a Transparency other
// than 0, and clear: a clear canvas brush and nothing else. A hatch: pen mode copy, the hatch in HatchColor over Color
// (background OPAQUE) or over what is there (Transparency not 0: background
// white and TRANSPARENT). Solid: pen mode copy, an opaque brush of Color.
// Partly transparent fills are painted by the device point lists.
void ApplyBrushInfoToCanvas(const TBrushInfo& brush, TCanvas& canvas);
// The font of the record at the zoom scale: lfHeight = -Round(Size x 0.0254 /
// 72 x ZoomFactor x pixelsPerMetre); charset 0 becomes 1.
LOGFONT FontInfoToLogFont(const TFontInfo& font, double scale, double pixelsPerMetre);
// The canvas font from FontInfoToLogFont, and the text colour.
void ApplyFontInfoToCanvas(const TFontInfo& font, TCanvas& canvas, double scale, double pixelsPerMetre);
// Makes the canvas select fresh tools (after RestoreDC its cached objects no
// longer match the device context): a white solid brush, a black solid pen of
// width 0 in copy mode, copy mode SRCCOPY, background OPAQUE and white, text black.
void ResetCanvasTools(TCanvas& canvas);
// LOGPIXELSX / 0.0254 and LOGPIXELSY / 0.0254.
void GetCanvasPixelsPerMetre(TCanvas& canvas, double& x, double& y);
// Edits the record through the UI services' font dialog (outline, scalable
// fonts that must exist, no vector fonts, with the effects; the printers'
// fonts too when the system has a printer); false, the record unchanged,
// when it is cancelled. Colour, name (cut to 64 characters), size, pitch,
// style and charset come back from a confirmed dialog.
bool EditFontInfo(TFontInfo& font);

// A diagnostic snapshot of a canvas; a handle of -1 when the object cannot be read.
struct TGDIContextData {
    int64_t PenHandle = 0;
    TColor PenColor = 0;
    int32_t PenWidth = 0;
    uint32_t PenStyle = 0;
    int64_t BrushHandle = 0;
    TColor BrushColor = 0;
    uint32_t BrushStyle = 0;
    TColor BkColor = 0;
    std::string BkMode; // "TRANSPARENT", "OPAQUE" or "OTHER"
    int32_t MixMode = 0;
};
// Nothing for a null canvas.
void GetGDIContextData(TCanvas* canvas, TGDIContextData& data);

// ---- Colour texts ---------------------------------------------------------------

// The name of the first row of the colour table holding color (so "aqua",
// not "cyan"), else its 8 upper-case hexadecimal digits.
std::string ColorToText(TColor color);
// "#RRGGBB" (a bad digit raises "Некорректный формат цвета"); else the text
// as a hexadecimal number ("ff" is 255); else a name of the table, matched
// exactly; else Exception "Can't convert string <text> to color".
TColor TextToColor(std::string_view text);

struct TColorName {
    std::string_view Name;
    TColor Color;
};
// The 168 rows: 140 web colours, then 28 system colours, each group in
// alphabetical order.
std::span<const TColorName> ColorNameTable();

// ---- Palette colours ------------------------------------------------------------

struct TPalColor {
    TColor Color = 0;
    int32_t Count = 0;
};

// The colours one paint uses on one device context, counted, to build a
// logical palette on a palette device. The context must outlive the object.
class TPalColors : public TObject {
public:
    explicit TPalColors(HDC dc) : dc_(dc) {}
    // The palette that was there before RealizePalette is selected back and
    // the one made here deleted.
    ~TPalColors() override;
    TPalColors(const TPalColors&) = delete;
    TPalColors& operator=(const TPalColors&) = delete;

    HDC DC() const { return dc_; }
    const std::vector<TPalColor>& Items() const { return items_; }
    // The palette RealizePalette replaced; 0 before it realised one.
    HPALETTE OldPalette() const { return oldPalette_; }
    // A new colour is appended with Count 1; a known one counts once more.
    void AddColor(TColor color);
    // Only on a palette device: the items sorted by count, most used first
    // (equal counts keep their order); a logical palette of the first
    // SIZEPALETTE of them (system colours resolved) selected into the context
    // in the foreground, the palette it replaced remembered, and realised.
    // Called again, the new palette replaces the one made before, which is
    // deleted; the palette remembered stays the one that was there first.
    void RealizePalette();

private:
    std::vector<TPalColor> items_;
    HDC dc_;
    HPALETTE oldPalette_ = 0;
    HPALETTE palette_ = 0;
};

// The device's raster capabilities include RC_PALETTE.
bool IsPaletteDevice(HDC dc);
// The pen colour unless the pen is clear.
void AddPenColor(const TPenInfo& pen, TPalColors& colors);
// The colour unless the brush is clear, and the hatch colour of hatches.
void AddBrushColors(const TBrushInfo& brush, TPalColors& colors);
void AddFontColor(const TFontInfo& font, TPalColors& colors);

// ---- Scale texts ----------------------------------------------------------------

// 1 / scale in the user's number form (0.0001 gives "10000"); "0" for 0.
std::string ScaleToDenominatorStr(double scale);
// 1 / the number of text ("," read as "."), 0 for 0; bad text raises EConvertError.
double DenominatorStrToScale(std::string_view text);

// ---- Counted bitmaps ------------------------------------------------------------

// Bitmaps counted while they live, for leak diagnostics.
struct TCountedBitmapDeleter {
    void operator()(TBitmap* bitmap) const;
};
using TCountedBitmap = std::unique_ptr<TBitmap, TCountedBitmapDeleter>;

TCountedBitmap CreateCountedBitmap(int width, int height, bool monochrome = false);
void FreeCountedBitmap(TCountedBitmap& bitmap);
HBITMAP CreateCountedGdiBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits);
HBITMAP CreateCountedCompatibleBitmap(HDC dc, int width, int height);
// Nothing for 0.
void DeleteCountedGdiBitmap(HBITMAP bitmap);
int32_t CountedBitmapCount();
int32_t CountedGdiBitmapCount();

// The nine 8 x 8 monochrome patterns "HOLLOW_2" .. "HOLLOW_10" of the partly
// transparent fills (black for a 0 bit, white for a 1 bit). Loaded once, on
// first use; they live until the program ends.
void LoadHollowBitmaps();
// Null outside 2 .. 10.
TBitmap* HollowBitmap(int degree);
// The pattern's rows from top to bottom, bit 7 the left column, 1 a set bit.
std::array<uint8_t, 8> HollowPatternRows(int degree);

} // namespace korvo

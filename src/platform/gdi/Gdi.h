// The device-context canvas that the painters draw through: pens, brushes,
// fonts, regions, paths, bitmaps and device contexts under their GDI names,
// painted over RGB32 QImage surfaces. Drawing is aliased and bit-exact: every
// operation rasterises a coverage mask in device pixels and then mixes the
// pen, brush or source into the surface pixel by pixel with the raster
// operation in force. Handles are numbers in one table; an unknown handle
// raises EInvalidArgument. Colours are 0x00BBGGRR or 0xFF000000 + a system
// colour index. Main thread only, as the painters are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

class QImage;
class QPagedPaintDevice;

namespace korvo {

using COLORREF = uint32_t;
using HGDIOBJ = uint32_t;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HRGN = HGDIOBJ;
using HDC = HGDIOBJ;
using HPALETTE = HGDIOBJ;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;

// Pen styles (the low bits of CreatePen's style).
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_USERSTYLE = 7;
// The end caps and joins of wide pens (bits of a pen's style), and the type
// of an extended pen.
constexpr uint32_t PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00,
                   PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
                   PS_COSMETIC = 0, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;
// Brush styles and hatches.
constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// Mix modes of pens and brushes.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Raster operations of the bit-block transfers (pattern, source, destination).
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                   MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
                   PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009,
                   BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;
constexpr int MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3;
// Text alignment.
constexpr uint32_t TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
// Region combination and the kinds of the result.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int REGION_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13,
              DEFAULT_PALETTE = 15, DEFAULT_GUI_FONT = 17;
// Device capabilities.
constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12,
              PLANES = 14, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
              SIZEPALETTE = 104, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112,
              PHYSICALOFFSETY = 113, SHADEBLENDCAPS = 120;
constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2;
constexpr int RC_BITBLT = 1, RC_PALETTE = 0x100, RC_DI_BITMAP = 0x80, RC_STRETCHBLT = 0x800,
              RC_STRETCHDIB = 0x2000;
constexpr int SB_CONST_ALPHA = 1, SB_PIXEL_ALPHA = 2;
// Edges.
constexpr uint32_t BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8,
                   EDGE_RAISED = 5, EDGE_SUNKEN = 10, EDGE_ETCHED = 6, EDGE_BUMP = 9;
constexpr uint32_t BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15, BF_MIDDLE = 0x800,
                   BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000;
// System colour indices.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
              COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
              COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
              COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
              COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
              COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;
// DIB layouts.
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;
constexpr uint32_t DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr uint8_t AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;

struct XFORM {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0; // tenths of a degree, counter-clockwise
    int32_t lfOrientation = 0;
    int32_t lfWeight = FW_NORMAL;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 1;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName; // UTF-8
};

struct LOGBRUSH {
    uint32_t lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

struct LOGPEN {
    uint32_t lopnStyle = PS_SOLID;
    TPoint lopnWidth; // X is the width
    COLORREF lopnColor = 0;
};

struct TEXTMETRIC {
    int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0,
            tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
    uint8_t tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmCharSet = 0;
};

struct OUTLINETEXTMETRIC {
    TEXTMETRIC otmTextMetrics;
    uint32_t otmEMSquare = 0;
    int32_t otmAscent = 0, otmDescent = 0;
    uint32_t otmsCapEmHeight = 0, otmsXHeight = 0;
    int32_t otmsStrikeoutSize = 0, otmsStrikeoutPosition = 0, otmsUnderscoreSize = 0,
            otmsUnderscorePosition = 0;
    // The typographic line gap.
    int32_t otmLineGap = 0;
};

struct BITMAP {
    int32_t bmType = 0, bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
    uint16_t bmPlanes = 1, bmBitsPixel = 0;
    void* bmBits = nullptr;
};

#pragma pack(push, 1)
struct RGBQUAD {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: bottom-up rows
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0, biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0, biClrImportant = 0;
};
// The header followed by the colour table (biClrUsed entries, or 2^bits when
// 0, for 1, 4 and 8 bits) or by three masks for BI_BITFIELDS.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct PALETTEENTRY {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
// The header followed by palNumEntries entries.
struct LOGPALETTE {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 0;
    PALETTEENTRY palPalEntry[1];
};
struct RGNDATAHEADER {
    uint32_t dwSize = 32, iType = 1, nCount = 0, nRgnSize = 0;
    TRect rcBound;
};
#pragma pack(pop)

struct BLENDFUNCTION {
    uint8_t BlendOp = AC_SRC_OVER, BlendFlags = 0, SourceConstantAlpha = 255, AlphaFormat = 0;
};

// Colours.
COLORREF GetSysColor(int index);
// The RGB value of a colour: system colours (0xFF000000 + index) resolved.
COLORREF ColorToRGB(COLORREF color);

// Objects.
// A pen of a style (the low four bits; the end cap and join bits are kept
// for wide pens), a width in logical units (0: one pixel) and a colour.
HPEN CreatePen(int style, int width, COLORREF color);
// An extended pen: a geometric one of a width in logical units with its end
// cap and join, or a cosmetic one of one pixel; its colour from a solid or
// hatched brush (a null brush makes a null pen); PS_USERSTYLE takes count
// dash and gap lengths (logical units for geometric pens) from dashes.
HPEN ExtCreatePen(uint32_t style, uint32_t width, const LOGBRUSH& brush, uint32_t count, const uint32_t* dashes);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// A pattern brush from a bitmap, repeated whole (monochrome or colour); a
// monochrome pattern takes the text colour for 0 bits and the background
// colour for 1.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH& brush);
HFONT CreateFontIndirect(const LOGFONT& font);
HGDIOBJ GetStockObject(int index);
bool DeleteObject(HGDIOBJ object);
// The objects and device contexts made and not yet deleted, stock objects
// excluded: for leak checks.
size_t LiveGdiObjectCount();
// The logical record of a font (other kinds raise).
LOGFONT GetLogFont(HFONT font);
bool GetObject(HBITMAP bitmap, BITMAP& out);
// The logical record of a pen or a brush; false, out untouched, when the
// handle is not one.
bool GetObject(HGDIOBJ pen, LOGPEN& out);
bool GetObject(HGDIOBJ brush, LOGBRUSH& out);

// Regions (device coordinates).
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const TRect& rect);
HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
bool PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, TRect& box);
bool EqualRgn(HRGN a, HRGN b);
// The region as a header and its y-x banded rectangles. With a null buffer
// or one too small, answers the size in bytes needed and writes nothing.
uint32_t GetRegionData(HRGN region, uint32_t size, void* data);

// Bitmaps.
// The largest bitmaps made: at most MaxBitmapPixels pixels (each side at
// most 0x7FFFFFF); the bits of a DIB section at most MaxDibSectionBytes.
// Larger ones raise EInvalidArgument.
constexpr int64_t MaxBitmapPixels = int64_t(1) << 26;
constexpr int64_t MaxDibSectionBytes = int64_t(1) << 28;
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A section of 1, 4, 8, 16, 24 or 32 bits (BI_RGB; BI_BITFIELDS for 16 and
// 32 with the three masks after the first 40 bytes) from a header of 40 to
// 124 bytes; the colour table follows the whole header (biClrUsed entries,
// 2^bits when 0). Anything else raises EInvalidArgument.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// The 8-bit value of one colour field of a bit-field pixel (mask: one run
// of bits; narrower fields are scaled to 0..255), as sections show it.
uint8_t DibFieldValue(uint32_t pixel, uint32_t mask);
unsigned GetDIBColorTable(HDC dc, unsigned start, unsigned count, RGBQUAD* colors);
// The rows of a bitmap in the DIB layout of info's header (40 to 124 bytes
// long; the colour table follows it): 1, 4, 8, 16, 24 or 32 bits (BI_RGB;
// BI_BITFIELDS for 16 and 32 with the three masks after the first 40
// bytes), rows padded to 4 bytes, bottom-up for a positive biHeight,
// top-down for a negative one, pixels as blue, green, red. The header's
// width and height must be the bitmap's. Scan lines are counted in the
// order the rows are stored: start from the bottom row of a bottom-up
// layout, from the top row of a top-down one. A DIB section read in its
// own depth and masks comes back byte for byte (indices, colour table, the
// fourth byte of 32-bit pixels). Anything else is converted, 1, 4 and
// 8-bit pixels to the nearest entry of their table: black and white for 1
// bit; for 4 bits the 16 colours of the default palette (entries 0 to 6:
// index bits 0, 1, 2 give red, green, blue at 0x80; 7 silver, 8 grey; 9 to
// 15: the same bits at 0xFF); for 8 bits the logical palette selected into
// dc when it is not the default one, else a 6 x 6 x 6 colour cube (red
// slowest, steps of 51) followed by 40 greys. The fourth byte of converted
// 32-bit pixels is 0.
// Without bits: a biBitCount of 0 fills the header with the bitmap's own
// layout (and its masks); otherwise biSizeImage and the colour table (or
// the masks) of the layout asked for are filled in. Answers the number of
// scan lines copied (non-zero when only the header was asked), 0 on a bad
// argument.
int GetDIBits(HDC dc, HBITMAP bitmap, unsigned start, unsigned lines, void* bits, BITMAPINFO* info,
              unsigned usage);
unsigned SetDIBColorTable(HDC dc, unsigned start, unsigned count, const RGBQUAD* colors);

// Device contexts.
// A device context painting into the caller's 32-bit image (the image must
// outlive it); Printer makes it answer as a printer without constant alpha;
// PaletteDisplay as a 256-colour display with a system palette: every pixel
// it paints takes the nearest colour of that palette (no dithering), which
// holds the 20 static colours and what RealizePalette put in.
enum class TDeviceKind { Display, Printer, PaletteDisplay };
HDC CreateImageDC(QImage& image, TDeviceKind kind = TDeviceKind::Display, int dpi = 96);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved); // negative: relative to the latest
int GetDeviceCaps(HDC dc, int index);
// The surface the context paints on now (the selected bitmap's RGB32 image).
const QImage& GetSurface(HDC dc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
uint32_t SetTextAlign(HDC dc, uint32_t align);
bool SetBrushOrgEx(HDC dc, int x, int y, TPoint* old);
bool GetBrushOrgEx(HDC dc, TPoint& org);
HGDIOBJ GetCurrentObject(HDC dc, int kind); // kind: 1 pen, 2 brush, 5 palette, 6 font, 7 bitmap
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7;

// Palettes. A logical palette selected into a context (saved and restored
// with it) takes effect on a palette device when it is realised: in the
// foreground its colours replace the free entries of the system palette,
// in the background they only fill free entries still unused. Realising
// answers how many logical entries took an entry of their own (those equal
// to a static colour or to an earlier entry take none); a context that is
// no palette device realises nothing and answers 0. The stock
// DEFAULT_PALETTE holds the 20 static colours.
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
uint32_t RealizePalette(HDC dc);
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* entries);
// The entries of the device's system palette now (only a palette device has one).
unsigned GetSystemPaletteEntries(HDC dc, unsigned start, unsigned count, PALETTEENTRY* entries);

// World transform (advanced mode only).
int SetGraphicsMode(HDC dc, int mode);
bool SetWorldTransform(HDC dc, const XFORM& xform);
bool ModifyWorldTransform(HDC dc, const XFORM* xform, int mode);
bool GetWorldTransform(HDC dc, XFORM& xform);

// Clipping (regions in device coordinates, rectangles in logical ones).
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, TRect& box);
int GetClipRgn(HDC dc, HRGN region); // 1 with a clip region copied, 0 without one

// Paths. Curves are held flattened, in device coordinates.
bool BeginPath(HDC dc);
bool EndPath(HDC dc);
bool AbortPath(HDC dc);
bool CloseFigure(HDC dc);
bool FillPath(HDC dc);
bool StrokePath(HDC dc);
bool StrokeAndFillPath(HDC dc);
bool SelectClipPath(HDC dc, int mode);
HRGN PathToRegion(HDC dc);
// The path becomes the outline its stroke with the pen would fill.
bool WidenPath(HDC dc);
// Curves of the path are already lines: true when there is a path.
bool FlattenPath(HDC dc);

// Drawing.
bool MoveToEx(HDC dc, int x, int y, TPoint* old);
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const TPoint* points, int count);
bool Polygon(HDC dc, const TPoint* points, int count);
bool PolyPolygon(HDC dc, const TPoint* points, const int32_t* counts, int parts);
bool PolyPolyline(HDC dc, const TPoint* points, const uint32_t* counts, uint32_t parts);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
// Corners rounded by ellipses of width x height.
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
// Cubic Béziers: a start point and three points per curve; the To forms
// start at the current position and move it to the last point.
bool PolyBezier(HDC dc, const TPoint* points, int count);
bool PolyBezierTo(HDC dc, const TPoint* points, int count);
bool PolylineTo(HDC dc, const TPoint* points, int count);
// Arcs of the ellipse in a box, from the ray toward start to the ray toward
// end, in the context's arc direction (counter-clockwise as the logical
// axes show it unless AD_CLOCKWISE). ArcTo draws a line from the current
// position to the arc's start first and moves the position to its end; a
// chord closes the arc with a line, a pie with lines through the centre.
int SetArcDirection(HDC dc, int direction);
bool Arc(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
bool ArcTo(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
bool Chord(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
bool Pie(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
// A line from the current position to the start of an arc of a circle,
// angles in degrees counter-clockwise from the x axis, and the arc.
bool AngleArc(HDC dc, int x, int y, uint32_t radius, float start, float sweep);
// The brush may be a handle or a system colour index + 1.
int FillRect(HDC dc, const TRect& rect, HBRUSH brush);
int FrameRect(HDC dc, const TRect& rect, HBRUSH brush);
bool DrawEdge(HDC dc, TRect* rect, uint32_t edge, uint32_t flags);
bool DrawFocusRect(HDC dc, const TRect& rect);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Text (UTF-8).
bool TextOut(HDC dc, int x, int y, std::string_view text);
bool GetTextExtentPoint32(HDC dc, std::string_view text, TPoint& size);
// With ETO_OPAQUE the rectangle is filled with the background colour first;
// with ETO_CLIPPED the text is clipped to it.
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
bool ExtTextOut(HDC dc, int x, int y, uint32_t options, const TRect* rect, std::string_view text);
// Text placed in a rectangle (clipped to it unless DT_NOCLIP); DT_CALCRECT
// only sets the rectangle's size. With DT_SINGLELINE one line, placed
// vertically by DT_VCENTER or DT_BOTTOM; else lines from the top, broken at
// CR LF, CR or LF, and with DT_WORDBREAK wrapped at blanks to the width.
// Prefix characters are never processed (DT_NOPREFIX is always in force).
// Answers the text height.
constexpr uint32_t DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
                   DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
int DrawText(HDC dc, std::string_view text, TRect* rect, uint32_t format);
bool GetTextMetrics(HDC dc, TEXTMETRIC& metrics);
bool GetOutlineTextMetrics(HDC dc, OUTLINETEXTMETRIC& metrics);

// Bit-block transfers.
bool PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop);
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop);
bool TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                    int srcWidth, int srcHeight, COLORREF transparent);
// Blends the source over the destination: with the constant alpha C alone
// every channel becomes (S x C + D x (255 - C)) / 255; with AC_SRC_ALPHA the
// source is taken as premultiplied and its own alpha A scaled by C, so a
// channel becomes (S x C + D x (255 - A x C / 255)) / 255, at most 255. Only
// 32-bit sources carry alpha: 32-bit DIB sections (the fourth byte of each
// pixel), images with an alpha channel, and the other 32-bit bitmaps (alpha
// 255); any other source fails with AC_SRC_ALPHA. A 32-bit DIB section as
// destination gets its fourth byte blended the same way. The source
// rectangle must lie inside the source's surface.
bool AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);

// Printing. A paged context paints on a paged device (a printer or a PDF
// writer) that it shares: LOGPIXELSX/Y are the device's resolution,
// PHYSICALWIDTH/HEIGHT its whole sheet in device pixels, PHYSICALOFFSETX/Y
// the top-left corner of its printable area and HORZRES/VERTRES that area's
// size, all from the device's page layout. Between StartPage and EndPage
// the context paints into a white page image of the printable area, which
// EndPage puts on the device; outside a page it has no surface.
struct DOCINFO {
    std::string DocName;
    // The file the document goes to; empty for the device's own output.
    std::string Output;
    // The name, without folder or extension, a file made of the document is
    // offered under; empty: DocName's last part.
    std::string FileTitle;
};
// What the owner of the device does at the edges of a document: Start runs
// before the device is opened, applies the document's name and output to
// the device and may fill in Output (false: the user cancelled the start);
// Abort runs before an aborted document closes the device, End before a
// finished one does.
struct TPagedDocHooks {
    std::function<bool(DOCINFO& doc)> Start;
    std::function<void()> Abort;
    std::function<void()> End;
};
HDC CreatePagedDC(std::shared_ptr<QPagedPaintDevice> device, TPagedDocHooks hooks = {});
// StartDoc answers a positive job number, SP_USERABORT when the start hook
// refused, SP_ERROR when the hook failed, the device cannot be opened or a
// document is already open. The others answer a positive value or SP_ERROR when called
// out of order. AbortDoc ends the document and deletes its output file.
constexpr int SP_ERROR = -1, SP_USERABORT = -3;
int StartDoc(HDC dc, const DOCINFO& doc);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
// Pages of a paged context are drawn on the device as vectors; drawing
// that needs a page's pixels paints that page in an image of it (EndPage
// answers SP_ERROR when the page was too large for one).

// Saves a context's state and restores it when it goes, also on errors.
class TSavedDC {
public:
    explicit TSavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~TSavedDC() { RestoreDC(dc_, saved_); }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

private:
    HDC dc_;
    int saved_;
};

} // namespace korvo

// The objects behind the canvas handles, shared by the files of the canvas
// library (not for its callers): the handle table, pens, brushes, fonts,
// regions, bitmaps with their RGB32 surfaces, and device contexts with their
// saved states. Objects are held by shared pointers, so that an object a
// context or a saved state still uses lives on after DeleteObject.
#pragma once

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace korvo::gdi {

enum class TGdiKind { Pen, Brush, Font, Bitmap, Region, DC, Palette };

struct TGdiObject {
    explicit TGdiObject(TGdiKind kind) : Kind(kind) {}
    virtual ~TGdiObject() = default;
    TGdiKind Kind;
    bool Stock = false;
};

struct TGdiPen : TGdiObject {
    TGdiPen() : TGdiObject(TGdiKind::Pen) {}
    int Style = PS_SOLID;
    int Width = 0;
    COLORREF Color = 0;
    uint32_t EndCap = PS_ENDCAP_ROUND;
    uint32_t Join = PS_JOIN_ROUND;
    // PS_USERSTYLE: dash and gap lengths in logical units.
    std::vector<double> Dashes;
};

struct TGdiBrush : TGdiObject {
    TGdiBrush() : TGdiObject(TGdiKind::Brush) {}
    uint32_t Style = BS_SOLID;
    COLORREF Color = 0;
    int Hatch = 0;
    // Pattern brushes: 8 x 8 monochrome rows (bit 7 = left column), or a tile
    // (colour, or a larger monochrome pattern in black and white).
    bool Monochrome = false;
    std::array<uint8_t, 8> Rows{};
    QImage Tile;
};

struct TGdiFont : TGdiObject {
    TGdiFont() : TGdiObject(TGdiKind::Font) {}
    LOGFONT Log;
    QFont Face;
};

struct TGdiRegion : TGdiObject {
    TGdiRegion() : TGdiObject(TGdiKind::Region) {}
    QRegion Area;
};

struct TGdiPalette : TGdiObject {
    TGdiPalette() : TGdiObject(TGdiKind::Palette) {}
    std::vector<PALETTEENTRY> Entries;
};

// One row of pixels in a DIB layout: 1, 4, 8 (indices into Colors; 4-bit
// pixels high nibble first), 16 or 32 bits (fields by Masks, red, green,
// blue), or 24 bits (blue, green, red).
struct TDibRowLayout {
    int BitCount = 32;
    const std::vector<RGBQUAD>* Colors = nullptr;
    std::array<uint32_t, 3> Masks{};
};
// RGB32 pixels from a DIB row, and back; bits outside the masks of 32-bit
// pixels are kept, pad bits of 1 and 4-bit rows too.
void DecodeDibRow(const uint8_t* row, int width, const TDibRowLayout& layout, uint32_t* pixels);
void EncodeDibRow(const uint32_t* pixels, int width, const TDibRowLayout& layout, uint8_t* row);
// The entry of colors nearest a pixel (the first exact one when there is one).
int NearestColorIndex(const std::vector<RGBQUAD>& colors, uint32_t pixel);
// The bytes of one DIB row: 32-bit aligned.
inline int64_t DibStride(int64_t width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// A bitmap: compatible and monochrome bitmaps are the RGB32 image itself
// (monochrome ones hold only black and white); DIB sections keep the caller's
// bit buffer and paint through the image as a shadow loaded before and stored
// after every operation, over the part of the bitmap the operation may touch
// (its contents are unset elsewhere and between operations).
struct TGdiBitmap : TGdiObject {
    TGdiBitmap() : TGdiObject(TGdiKind::Bitmap) {}
    QImage Surface;
    bool Monochrome = false;
    bool Dib = false;
    int BitCount = 32;
    uint32_t Compression = BI_RGB;
    bool TopDown = false;
    int64_t Stride = 0;
    std::vector<uint32_t> Bits; // 32-bit words keep every row aligned
    std::vector<RGBQUAD> Colors;
    std::array<uint32_t, 3> Masks{}; // red, green, blue for 16 and 32 bits
    int SelectedIn = 0;

    uint8_t* BitData() { return reinterpret_cast<uint8_t*>(Bits.data()); }
    // The row stored y-th in Bits holding image row y from the top.
    uint8_t* DibRow(int y) { return BitData() + Stride * (TopDown ? y : Surface.height() - 1 - y); }
    TDibRowLayout RowLayout() const { return TDibRowLayout{BitCount, &Colors, Masks}; }
    void LoadShadow() { LoadShadow(Surface.rect()); }
    void StoreShadow() { StoreShadow(Surface.rect()); }
    // The shadow's pixels of an area from the bits, and back: whole rows
    // from a column that starts a byte of any depth.
    void LoadShadow(const QRect& area);
    void StoreShadow(const QRect& area);
};

// One drawing step of a page drawn as vectors, with the clip region it
// was drawn under and the device area it may paint (device pixels; null
// when not known). A step inside its clip may be drawn under any clip that
// holds it, so that the device's clip changes less often.
struct TPagedStep {
    std::optional<QRegion> Clip;
    QRectF Bounds;
    std::function<void(QPainter&)> Draw;
};

// The paged device of a printer context and where its document stands. A
// page is drawn as vectors: its steps are kept and put on the device when it
// ends, those holding large images at once (with the steps before them).
// Drawing that needs the page's pixels makes the page image, white with the
// kept steps painted into it (transparent when steps went to the device
// already), and the rest of the page is painted there; the image goes on the
// device over the steps when the page ends. A page too large for one image
// loses such drawing and fails when it ends.
struct TGdiPagedDoc {
    ~TGdiPagedDoc();
    std::shared_ptr<QPagedPaintDevice> Device;
    TPagedDocHooks Hooks;
    std::unique_ptr<QPainter> Painter; // open between StartDoc and EndDoc
    QImage Page;                       // the page's image, once it needs one; null otherwise
    std::vector<TPagedStep> Steps;     // the page drawn as vectors, while it has no image
    int64_t HeldBytes = 0;             // of the images the kept steps hold
    bool Flushed = false;              // steps of the page went to the device already
    std::string Output;
    int Pages = 0;
    bool InPage = false;
    bool Lost = false; // drawing of the page was lost: it had no room for its image
    QSize PageSize() const;
};

// The image of an open page, made when drawing needs the page's pixels
// (left null for a page too large for one image).
void MakePagedPage(TGdiPagedDoc& doc);

struct TGdiDcState {
    std::shared_ptr<TGdiPen> Pen;
    std::shared_ptr<TGdiBrush> Brush;
    std::shared_ptr<TGdiFont> Font;
    std::shared_ptr<TGdiBitmap> Bitmap;
    HPEN PenHandle = 0;
    HBRUSH BrushHandle = 0;
    HFONT FontHandle = 0;
    HBITMAP BitmapHandle = 0;
    std::shared_ptr<TGdiPalette> Palette;
    HPALETTE PaletteHandle = 0;
    bool PaletteBackground = false;
    COLORREF TextColor = 0;
    COLORREF BkColor = 0xFFFFFF;
    int BkMode = OPAQUE;
    int Rop2 = R2_COPYPEN;
    int PolyFillMode = ALTERNATE;
    int StretchMode = BLACKONWHITE;
    int GraphicsMode = GM_COMPATIBLE;
    int ArcDirection = AD_COUNTERCLOCKWISE;
    uint32_t TextAlign = 0;
    TPoint BrushOrg;
    TPoint Position;
    QTransform World;
    std::optional<QRegion> Clip; // device pixels
};

// The recording of a metafile context (GdiMetafile.cpp).
struct TEmfRecorder;

struct TGdiDC : TGdiObject {
    TGdiDC() : TGdiObject(TGdiKind::DC) {}
    QImage* External = nullptr; // the caller's image, or the selected bitmap's
    TDeviceKind Device = TDeviceKind::Display;
    int Dpi = 96;
    // The screen's size in millimetres (the screen context); else from Dpi.
    std::optional<QSizeF> PhysicalSize;
    // Metafile contexts: what they draw is also recorded here.
    std::shared_ptr<TEmfRecorder> Emf;
    std::shared_ptr<TGdiPagedDoc> Paged; // printer contexts over a paged device
    TGdiDcState State;
    std::vector<TGdiDcState> Saved;
    // A palette device's system palette between its static colours: the
    // colours realised there, at most 236.
    std::vector<RGBQUAD> Realized;
    bool InPath = false;
    bool HasPath = false;
    QPainterPath Path; // device coordinates
    bool Monochrome() const { return External == nullptr && State.Bitmap && State.Bitmap->Monochrome; }
    QImage& Surface() {
        if (Paged) MakePagedPage(*Paged);
        return External ? *External : State.Bitmap->Surface;
    }
    // The surface's size, without making the image of a printer's page.
    QSize SurfaceSize() {
        if (Paged) return Paged->PageSize();
        return External ? External->size() : State.Bitmap->Surface.size();
    }
};

// Metafile contexts: the records of one drawing call, from its device
// figures or area, with the context's tools synchronised first.
// Figures: closed ones are polygons when fill is set, else closed
// polylines; open ones polylines.
void EmfRecordFigures(TGdiDC& dc, const std::vector<QPolygonF>& figures, const std::vector<bool>& closed, bool fill);
// A rectangle (EMR_RECTANGLE) or an ellipse (EMR_ELLIPSE) of logical
// coordinates; as a polygon under a rotating world transform.
void EmfRecordBox(TGdiDC& dc, bool ellipse, int left, int top, int right, int bottom);
// A rectangle filled with a colour (right and bottom outside).
void EmfRecordFill(TGdiDC& dc, const QRectF& logical, COLORREF color);
void EmfRecordText(TGdiDC& dc, int x, int y, std::string_view text);
// The context's pixels of a device area as they are now, as a DIB blit.
void EmfRecordPixels(TGdiDC& dc, const QRect& area);
// Whether dc records now: a metafile context outside a call that records
// its own record (EmfMute), so that the calls it makes do not.
bool EmfRecording(TGdiDC& dc);
class EmfMute {
public:
    explicit EmfMute(TGdiDC& dc);
    ~EmfMute();
    EmfMute(const EmfMute&) = delete;
    EmfMute& operator=(const EmfMute&) = delete;

private:
    TEmfRecorder* recorder_;
    bool was_ = false;
};

// Selects the stock pen, brush, font and palette, as every new context has them.
void SelectGdiDefaults(TGdiDC& dc);

// The capability of a paged context; false for other contexts and indexes
// the page layout does not decide.
bool PagedDeviceCaps(TGdiDC& dc, int index, int& value);

// The handle table.
HGDIOBJ Register(std::shared_ptr<TGdiObject> object);
std::shared_ptr<TGdiObject> LookupObject(HGDIOBJ handle);
void Unregister(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ handle, TGdiKind kind);
std::shared_ptr<TGdiPen> LookupPen(HGDIOBJ handle);
std::shared_ptr<TGdiBrush> LookupBrush(HGDIOBJ handle);
std::shared_ptr<TGdiFont> LookupFont(HGDIOBJ handle);
std::shared_ptr<TGdiRegion> LookupRegion(HGDIOBJ handle);
std::shared_ptr<TGdiBitmap> LookupBitmap(HGDIOBJ handle);
std::shared_ptr<TGdiPalette> LookupPalette(HGDIOBJ handle);
TGdiDC& LookupDC(HDC handle);

// Keeps a context's surface loaded from its DIB bits while an operation paints
// and stores it back afterwards; on a palette device the surface's colours
// (unless it is a DIB section's) are then brought to the nearest of its
// system palette.
class TSurfaceLock {
public:
    // A read-only lock leaves the bitmap's bits as they are when it ends
    // (the source of a transfer). Without an area the whole surface is
    // kept; with one, only the pixels of the area may be used.
    explicit TSurfaceLock(TGdiDC& dc, bool readOnly = false);
    TSurfaceLock(TGdiDC& dc, const QRect& area, bool readOnly = false);
    ~TSurfaceLock();
    TSurfaceLock(const TSurfaceLock&) = delete;
    TSurfaceLock& operator=(const TSurfaceLock&) = delete;
    QImage& Image() { return dc_.Surface(); }

private:
    TGdiDC& dc_;
    bool readOnly_;
    std::optional<QRect> area_;
};

// Colours: COLORREF to an RGB32 pixel and back.
uint32_t PixelOf(COLORREF color);
COLORREF ColorOfPixel(uint32_t pixel);
// On a monochrome surface a colour becomes black or white.
uint32_t MonochromePixel(uint32_t pixel);

// The largest glyph a device can show, in pixels: the pixel size handed to
// Qt, also through a drawing's transform, goes no higher.
constexpr int MaxFontPixels = 1 << 14;

// The Qt face of a logical font; its pixel size is at most MaxFontPixels.
QFont FaceOf(const LOGFONT& log);

// The 20 static colours of a system palette: the first ten and the last ten entries.
const std::vector<RGBQUAD>& StaticPaletteColors();
// The surface's pixels to their nearest colours of the device's system palette.
void MapToSystemPalette(TGdiDC& dc);

} // namespace korvo::gdi

// How the canvas puts pixels into a surface: a coverage mask in device
// pixels, a paint source (a colour, an 8 x 8 pattern aligned to the brush
// origin, or a colour tile) and the mix of the source with the destination.
// Shared by the drawing and the transfer files of the canvas library.
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace korvo::gdi {

struct TPaintSource {
    enum class TKind { None, Solid, Pattern, Tile } Kind = TKind::None;
    uint32_t Pixel = 0;             // Solid
    std::array<uint8_t, 8> Rows{};  // Pattern: set bits take Fore, clear bits Back
    uint32_t Fore = 0, Back = 0;
    bool BackTransparent = false;
    QImage Tile;
    TPoint Origin;

    // The source pixel at a device pixel; false where nothing is painted.
    bool At(int x, int y, uint32_t& pixel) const {
        switch (Kind) {
        case TKind::Solid: pixel = Pixel; return true;
        case TKind::Pattern: {
            int px = (x - Origin.X) & 7, py = (y - Origin.Y) & 7;
            if ((Rows[size_t(py)] >> (7 - px)) & 1) {
                pixel = Fore;
                return true;
            }
            pixel = Back;
            return !BackTransparent;
        }
        case TKind::Tile: {
            int w = Tile.width(), h = Tile.height();
            int px = ((x - Origin.X) % w + w) % w, py = ((y - Origin.Y) % h + h) % h;
            pixel = 0xFF000000u | reinterpret_cast<const uint32_t*>(Tile.constScanLine(py))[px];
            return true;
        }
        default: return false;
        }
    }
};

// The paint source of the context's brush (None for a null brush).
TPaintSource BrushSource(TGdiDC& dc, const TGdiBrush& brush);

// The device pixels an operation may touch: the surface less the clip.
QRect PaintableRect(TGdiDC& dc);
// 0 or 1 for each pixel of the box: inside the clip region.
QImage ClipKeepMask(TGdiDC& dc, const QRect& box);

// The sixteen mixes of a pen pixel and a destination pixel.
uint32_t MixRop2(int rop2, uint32_t pen, uint32_t dest);
// Transfers through a world transform that only scales and moves take their
// source pixels from per-column and per-row tables (the default); off, they
// map every pixel on its own. The two give the same pixels; tests compare them.
void SetAxisAlignedTransfers(bool enabled);

// The bitwise raster operation of a transfer (its code's index byte).
uint32_t MixRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest);

// The fixed dash patterns of cosmetic pens, in pixels: on, off, on, off ...
// (empty for solid pens).
const std::vector<int>& GdiDashPattern(int style);
// The width of the context's pen in device pixels.
double GdiPenWidthOnDevice(TGdiDC& dc, const TGdiPen& pen);

// What a bit-block transfer does with its source.
enum class TGdiTransferKind { Rop, Transparent, Alpha };
struct TGdiTransfer {
    TGdiTransferKind Kind = TGdiTransferKind::Rop;
    uint32_t Rop = SRCCOPY;
    COLORREF Transparent = 0;
    BLENDFUNCTION Blend;
};

// Puts the kept steps of a page drawn as vectors on a painter and forgets
// them (GdiPaged.cpp).
void PlayPagedSteps(TGdiPagedDoc& doc, QPainter& painter);

} // namespace korvo::gdi

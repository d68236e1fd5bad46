// Tiled transparent fills of device polygons and the small memory-bitmap
// helpers behind them. A picture tile comes as two bitmaps of one size: a
// monochrome mask (black where the picture is, white around it) and a
// colour image (the picture on black). The fill ANDs the mask into the
// canvas and then ORs the image, tile by tile, inside the polygons of a
// device point buffer. The tile grid is anchored at a device point, so that
// areas filled in separate passes line up.
//
// Two forms: scan lines (row edge lists, crossings at each row's pixel
// centres, even-odd, row segments copied from strips prepared once) and a
// path filled with pattern brushes. Both cover the pixels whose centres lie
// inside the polygons (even-odd). Main thread only.
#pragma once

#include <cstdint>

#include "platform/gdi/Canvas.h"
#include "render/DibBitmaps.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {

class TDeviceInfo;

// A bitmap selected into a memory DC of its own. DC is 0 once released.
struct MemoryBitmap {
    // The bitmap was made here and is deleted with the record.
    bool Owned = false;
    HGDIOBJ OldBitmap = 0;
    HBITMAP Bitmap = 0;
    HDC DC = 0;
};

// A new bitmap of width x height in a new memory DC compatible with dc (0:
// the screen): 1 bit per pixel when monochrome, else compatible with dc.
// Both count among the live GDI bitmaps.
void CreateMemoryBitmap(MemoryBitmap& rec, HDC dc, int width, bool monochrome, int height);
// The caller's bitmap in a new memory DC compatible with dc; not owned.
void AttachMemoryBitmap(MemoryBitmap& rec, HDC dc, HBITMAP bitmap);
// Selects the old bitmap back and deletes the memory DC, when there is one.
void ReleaseMemoryDC(MemoryBitmap& rec);
// ReleaseMemoryDC, then deletes the bitmap when owned.
void FreeMemoryBitmap(MemoryBitmap& rec);
// All fields cleared (nothing freed).
void ClearMemoryBitmap(MemoryBitmap& rec);

// Frees its record when it goes, also when an exception passes.
class TScopedMemoryBitmap {
public:
    TScopedMemoryBitmap() = default;
    ~TScopedMemoryBitmap() { FreeMemoryBitmap(Rec); }
    TScopedMemoryBitmap(const TScopedMemoryBitmap&) = delete;
    TScopedMemoryBitmap& operator=(const TScopedMemoryBitmap&) = delete;

    MemoryBitmap Rec;
};

// The kind of system the program runs on: 3 for NT-like systems (this one),
// 1 and 2 for the older consumer systems, 0 for anything else.
extern const uint8_t OsKind;
// Whether a system of that kind fills paths with large pattern brushes (2 and 3).
bool PathFillAvailable(uint8_t osKind);

// The area the fills work in: the columns and rows from the tile grid line
// at or before the device rectangle's left (top) edge to the polygons'
// right (bottom) bound inside the device rectangle. False when empty.
bool DevPointsFillRect(const TDeviceInfo& info, const TDevPoints& points, const TPoint& origin, int tileWidth,
                       int tileHeight, TRect& rect);

// Fills the polygons with the tiles of mask and image anchored at origin:
// nothing without polygons or without an image; the path form when
// preferPath and the system has it, else the scan lines.
void FillDevPointsWithBitmaps(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points, bool preferPath,
                              const TPoint& origin, HBITMAP mask, HBITMAP image);
void FillDevPointsByScanLines(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points,
                              const TPoint& origin, HBITMAP mask, HBITMAP image);
// Polygons and polylines as one path, filled with a pattern brush of the
// mask (R2_MASKPEN) and then of the image (R2_MERGEPEN), brush origin at origin.
void FillDevPointsByPath(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points, const TPoint& origin,
                         HBITMAP mask, HBITMAP image);

} // namespace korvo

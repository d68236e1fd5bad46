// The screen's device context and metafiles over the canvas stand-in of
// Gdi.h: an enhanced metafile (EMF) context records what it draws, and
// players draw the records they know of enhanced and placeable Windows
// metafiles onto any context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"

class QImage;

namespace korvo {

// The screen: a display context of the primary screen's size in pixels,
// its physical size in millimetres (HORZSIZE, VERTSIZE) and its logical
// resolution, as Qt reports them; without a screen a 960 x 960 display at
// 96 dpi. Freed with DeleteDC.
HDC CreateScreenDC();

// Enhanced metafiles (EMF). A metafile context paints into an image of its
// size, as an image context does, and records what it draws in device
// pixels: polylines, polygons, rectangles, ellipses and text with the
// pens, brushes and fonts, colours, modes and clip regions in force for
// them; every other drawing (transfers, paths, edges) as a DIB blit of the
// pixels it left. Closing it answers the file's bytes: the header (bounds,
// frame in 0.01 mm from the resolution, the reference device), the
// records and the end record.
HDC CreateEnhMetaFileDC(int width, int height, const TPoint& resolution);
// The file's bytes; the context is deleted.
std::string CloseEnhMetaFileDC(HDC dc);
struct TEnhMetaHeader {
    TRect Bounds; // device pixels, inclusive
    TRect Frame;  // 0.01 mm, inclusive
    TPoint DevicePixels;
    TPoint DeviceMillimetres;
    uint32_t Bytes = 0;
    uint32_t Records = 0;
};
// False for bytes that hold no EMF header or fewer bytes than it names.
bool GetEnhMetaFileHeader(std::string_view bytes, TEnhMetaHeader& header);
// The frame's size in pixels at resolution (dots per inch).
TPoint EnhMetaFileSize(const TEnhMetaHeader& header, const TPoint& resolution);
// Draws the records it knows onto dc, the frame stretched onto rect
// (logical coordinates of dc); others are skipped. The context's state is
// restored afterwards. False for bytes that are no EMF file.
bool PlayEnhMetaFile(HDC dc, std::string_view bytes, const TRect& rect);

// The metafile drawn on white into an RGB32 image of its frame's size at
// dpi; a null image for bytes that are no EMF file.
QImage EnhMetaFileImage(std::string_view bytes, int dpi);

// Placeable Windows metafiles: a 22-byte header (key, box, units per inch,
// checksum) before a Windows metafile (WMF) of logical coordinates.
struct TPlaceableMetaHeader {
    TRect Bounds;         // logical units
    uint16_t Inch = 0;    // logical units per inch
    uint32_t Bytes = 0;   // the placeable header and the metafile
    uint16_t Objects = 0; // entries of the object table
};
// False for bytes without the placeable key, with a wrong checksum or no
// units per inch, or whose metafile header (type 1 or 2, 9 words) names
// more bytes than there are.
bool GetPlaceableMetaFileHeader(std::string_view bytes, TPlaceableMetaHeader& header);
// The box's size in pixels at resolution (dots per inch).
TPoint PlaceableMetaFileSize(const TPlaceableMetaHeader& header, const TPoint& resolution);
// Draws the records it knows onto dc, the window (the box until the records
// set an origin or an extent) mapped onto rect (logical coordinates of dc):
// lines, rectangles (rounded ones square), ellipses, polygons, text (in
// windows-1251) with their pens, brushes, fonts, colours and modes, clip
// rectangles and DIB transfers; others are skipped. The context's state is
// restored afterwards. False for bytes that are no placeable metafile;
// EReadError for a record cut short, a full object table or states saved
// more than 1024 deep.
bool PlayPlaceableMetaFile(HDC dc, std::string_view bytes, const TRect& rect);

// An enhanced or placeable metafile drawn on white into an RGB32 image of
// its size at dpi; a record that cannot be read ends the drawing there. A
// null image for bytes that are neither, or too large a picture.
QImage MetafileImage(std::string_view bytes, int dpi);

} // namespace korvo

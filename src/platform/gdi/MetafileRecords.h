// What the metafile players share: readers of the little-endian fields of a
// file and of one record, the objects records make, the transfer of a DIB a
// record carries, and the image a file is drawn into.
#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/gdi/Gdi.h"

namespace korvo::gdi {

// Enhanced metafile record types.
constexpr uint32_t EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
                   EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
                   EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12,
                   EMR_SETBRUSHORGEX = 13, EMR_EOF = 14, EMR_SETPIXELV = 15, EMR_SETMAPMODE = 17,
                   EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20, EMR_SETSTRETCHBLTMODE = 21,
                   EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26,
                   EMR_MOVETOEX = 27, EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30,
                   EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33, EMR_RESTOREDC = 34,
                   EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37,
                   EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41,
                   EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46,
                   EMR_PIE = 47, EMR_SELECTPALETTE = 48, EMR_CREATEPALETTE = 49, EMR_LINETO = 54, EMR_ARCTO = 55,
                   EMR_POLYDRAW = 56, EMR_SETARCDIRECTION = 57, EMR_BEGINPATH = 59, EMR_ENDPATH = 60,
                   EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
                   EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66, EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68,
                   EMR_GDICOMMENT = 70, EMR_FILLRGN = 71, EMR_FRAMERGN = 72, EMR_INVERTRGN = 73,
                   EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77,
                   EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82,
                   EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86,
                   EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90,
                   EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92, EMR_CREATEMONOBRUSH = 93,
                   EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95, EMR_ALPHABLEND = 114,
                   EMR_GRADIENTFILL = 118;
// The flag of a stock object's index in EMR_SELECTOBJECT; the characters of
// a logical font's face; the size of a header with the size in micrometres.
constexpr uint32_t kEmfStockObject = 0x80000000;
constexpr int kLogFontFaceChars = 32;
constexpr uint32_t kEmfHeaderSize = 108;

// The little-endian fields of a file at offsets its reader has checked.
inline uint16_t LeU16(std::string_view bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
inline uint32_t LeU32(std::string_view bytes, size_t at) {
    return uint32_t(LeU16(bytes, at)) | uint32_t(LeU16(bytes, at + 2)) << 16;
}

// Reads the fields of one record, in its bounds; EReadError past them.
class TMetafileRecordReader {
public:
    TMetafileRecordReader(std::string_view bytes, size_t offset, size_t size)
        : bytes_(bytes), at_(offset), end_(offset + size) {}
    bool Has(size_t count) const { return at_ + count <= end_; }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, Bytes(4).data(), 4);
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    uint16_t U16() {
        uint16_t v;
        std::memcpy(&v, Bytes(2).data(), 2);
        return v;
    }
    int16_t I16() { return int16_t(U16()); }
    void Skip(size_t count) { static_cast<void>(Bytes(count)); }
    std::string_view Bytes(size_t count) {
        if (!Has(count)) throw EReadError("Metafile record too short");
        const std::string_view part = bytes_.substr(at_, count);
        at_ += count;
        return part;
    }
    size_t Left() const { return end_ - at_; }
    // What is left of the record.
    std::string_view Rest() { return Bytes(Left()); }

private:
    std::string_view bytes_;
    size_t at_, end_;
};

// A brush of a record's style, colour and hatch; a style other than solid,
// null and hatched, and a hatch of no known kind, are drawn solid.
HBRUSH CreateRecordBrush(uint32_t style, COLORREF color, uintptr_t hatch);
// The bytes of text in a font's character set as UTF-8: the Windows code
// page of the set (the default and OEM sets as the system's windows-1251
// and 866; the symbol set byte for byte).
std::string DecodeCharsetText(std::string_view bytes, uint8_t charset);

// Mapping modes.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// The page space of a metafile's records: a mapping mode, the window and the
// viewport. The fixed modes map their units by the reference device's
// pixels per millimetre, Y up; the isotropic one keeps the window's
// proportions, shrinking the larger scale toward the viewport's origin.
struct TMetafilePage {
    int Mode = MM_TEXT;
    QPointF WindowOrg, WindowExt{1, 1}, ViewportOrg, ViewportExt{1, 1};
    // Logical units to the page's device units.
    QTransform ToDevice(const QPointF& pixelsPerMm) const;
};
// False for a transform of non-finite numbers, which the players skip.
bool FiniteTransform(const QTransform& t);
// The first fields of a logical font as records hold them: height, width,
// escapement, orientation and weight (wide: 32 bits each, else 16), then 8
// bytes of which the first four are italic, underline, strike-out and the
// character set.
void ReadRecordFont(TMetafileRecordReader& in, bool wide, LOGFONT& font);

// Where a DIB transfer goes and what it takes: corners and sizes as the
// records hold them (a corner plus its size may pass the int range).
struct TDibTransfer {
    TPoint At, Size;             // on the context
    TPoint SourceAt, SourceSize; // of the DIB
    uint32_t Rop = 0;
};
// The most pixels of DIB rows one play's records may leave out: each
// missing row still takes its place in a section, so a record of a few
// bytes could ask for a bitmap of the largest size.
constexpr int64_t MaxMissingDibPixels = int64_t(1) << 24;
// Stretches the source rectangle of a DIB (its BITMAPINFO, colour table
// included, and its bits) onto the destination rectangle of dc.
// Only RGB colour information is drawn; bits shorter than the DIB's rows
// leave the rest of them black. The pixels of those rows are added to
// missingPixels (the play's count), and EReadError is raised, before the
// section is made, once they pass MaxMissingDibPixels. EInvalidArgument for
// a DIB the sections refuse.
void StretchDibBlock(HDC dc, const TDibTransfer& transfer, std::string_view info, std::string_view bits,
                     int64_t& missingPixels);
// The DIB section of a record's DIB, bounded as StretchDibBlock bounds it;
// the caller deletes it.
HBITMAP CreateRecordDib(std::string_view info, std::string_view bits, int64_t& missingPixels);
// A pattern brush of a record's DIB.
HBRUSH CreateRecordPatternBrush(std::string_view info, std::string_view bits, int64_t& missingPixels);
// The size of a DIB's header and colour table at the start of block; 0 when
// the block holds no header the sections take.
size_t DibInfoSize(std::string_view block);

// A picture of size pixels: an RGB32 image filled white, play run on a
// context of dpi over it with the whole image as its rectangle. A null image
// for a size without pixels or of more than MaxBitmapPixels.
QImage PlayedMetafileImage(const TPoint& size, int dpi, const std::function<void(HDC, const TRect&)>& play);

} // namespace korvo::gdi

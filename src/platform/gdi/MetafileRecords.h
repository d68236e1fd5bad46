// What the metafile players share: readers of the little-endian fields of a
// file and of one record, the objects records make, the transfer of a DIB a
// record carries, and the image a file is drawn into.
#pragma once

#include <QImage>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/gdi/Gdi.h"

namespace korvo::gdi {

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
// null and hatched is drawn solid.
HBRUSH CreateRecordBrush(uint32_t style, COLORREF color, uintptr_t hatch);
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

// A picture of size pixels: an RGB32 image filled white, play run on a
// context of dpi over it with the whole image as its rectangle. A null image
// for a size without pixels or of more than MaxBitmapPixels.
QImage PlayedMetafileImage(const TPoint& size, int dpi, const std::function<void(HDC, const TRect&)>& play);

} // namespace korvo::gdi

// Picture streams written out field by field in the tests of vector pictures,
// independently of the figures' writers, and the picture source of the six
// standard kinds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "figures/StdFigures.h"
#include "platform/Streams.h"

namespace korvo::test {

// Little-endian fields appended to a byte string.
struct TFigureBytes {
    std::string Data;

    TFigureBytes& U8(uint8_t v) {
        Data += char(v);
        return *this;
    }
    TFigureBytes& I16(int16_t v) {
        return Raw(&v, 2);
    }
    TFigureBytes& I32(int32_t v) {
        return Raw(&v, 4);
    }
    TFigureBytes& F64(double v) {
        return Raw(&v, 8);
    }
    // A short stream string of ASCII or windows-1251 bytes: length byte, then the bytes.
    TFigureBytes& Str(std::string_view bytes) {
        U8(uint8_t(bytes.size()));
        Data += bytes;
        return *this;
    }
    TFigureBytes& Rect(double x1, double y1, double x2, double y2) {
        return F64(x1).F64(y1).F64(x2).F64(y2);
    }
    // The 22-byte pen: style, width, ForZoomScale, colour, mode.
    TFigureBytes& Pen(uint8_t style, double width, double forZoomScale, uint32_t color, uint8_t mode) {
        return U8(style).F64(width).F64(forZoomScale).I32(int32_t(color)).U8(mode);
    }
    // The 10-byte brush: style, colour, hatch colour, transparency.
    TFigureBytes& Brush(uint8_t style, uint32_t color, uint32_t hatch, uint8_t transparency) {
        return U8(style).I32(int32_t(color)).I32(int32_t(hatch)).U8(transparency);
    }
    // Name and visible flag of the current version.
    TFigureBytes& Base(std::string_view name, bool visible) {
        return Str(name).U8(visible ? 1 : 0);
    }
    TFigureBytes& Bytes(std::string_view bytes) {
        Data += bytes;
        return *this;
    }

private:
    TFigureBytes& Raw(const void* p, size_t n) {
        char buffer[8];
        std::memcpy(buffer, p, n);
        Data.append(buffer, n);
        return *this;
    }
};

// A picture header: the margins and the count.
inline TFigureBytes PictureHeaderBytes(int16_t count, double x1 = 0, double y1 = 0, double x2 = 0.21,
                                       double y2 = 0.297) {
    TFigureBytes bytes;
    bytes.Rect(x1, y1, x2, y2).I16(count);
    return bytes;
}

// A memory stream holding bytes, positioned at its start.
inline void LoadFigureStream(TMemoryStream& stream, std::string_view bytes) {
    stream.Clear();
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
}

// A picture source with the six standard kinds.
inline ComPtr<TPictureSource> StdPictureSource() {
    ComPtr<TPictureSource> source(new TPictureSource());
    RegisterStdFigureSources(*source);
    return source;
}

} // namespace korvo::test

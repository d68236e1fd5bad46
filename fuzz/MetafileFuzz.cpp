// The metafile players, enhanced and placeable: any bytes are played onto a
// small image, at its size and stretched far beyond it, upright and turned,
// or refused with an error; the play stays on the image and ends in time
// whatever the records hold, and the image of a metafile keeps to its
// bounded size.
#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Metafiles.h"

using namespace korvo;

namespace {

constexpr int kSide = 64;

void Play(std::string_view bytes, const TRect& rect, bool turned = false) {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(0xFFFFFFFFu);
    const HDC dc = CreateImageDC(image, TDeviceKind::Display, 96);
    if (turned) {
        // As a picture figure on a turned frame draws it.
        SetGraphicsMode(dc, GM_ADVANCED);
        XFORM turn;
        turn.eM11 = turn.eM22 = 0.866f;
        turn.eM12 = 0.5f;
        turn.eM21 = -0.5f;
        turn.eDx = 20;
        SetWorldTransform(dc, turn);
    }
    for (bool (*play)(HDC, std::string_view, const TRect&) : {PlayEnhMetaFile, PlayPlaceableMetaFile}) {
        try {
            play(dc, bytes, rect);
        } catch (const Exception&) {
        }
    }
    DeleteDC(dc);
    fuzz::Require(image.width() == kSide && image.height() == kSide, "the play keeps to its image");
}

// A placeable metafile of box (0, 0)-(side, side) at 96 units per inch:
// its header, the metafile header, the records (a function and its
// parameters each) and the end record.
std::string PlaceableMetafile(int16_t side, const std::vector<std::vector<uint16_t>>& records) {
    std::string body;
    const auto put = [](std::string& to, uint16_t v) { to.append(reinterpret_cast<const char*>(&v), 2); };
    for (const std::vector<uint16_t>& record : records) {
        const auto words = uint32_t(2 + record.size());
        put(body, uint16_t(words & 0xFFFF));
        put(body, uint16_t(words >> 16));
        for (const uint16_t w : record)
            put(body, w);
    }
    for (const uint16_t w : {3, 0, 0})
        put(body, w);
    std::string head;
    for (const int w : {0xCDD7, 0x9AC6, 0, 0, 0, int(side), int(side), 96, 0, 0})
        put(head, uint16_t(w));
    uint16_t checksum = 0;
    for (size_t at = 0; at < head.size(); at += 2)
        checksum ^= uint16_t(uint8_t(head[at]) | uint8_t(head[at + 1]) << 8);
    put(head, checksum);
    const auto words = uint32_t(9 + body.size() / 2);
    for (const uint32_t w : {1u, 9u, 0x300u, words & 0xFFFF, words >> 16, 4u, 0u, 0u, 0u})
        put(head, uint16_t(w));
    return head + body;
}

// An enhanced metafile of a frame of side 0.01 mm on a reference device of
// side pixels: the header, the records (a type and its 32-bit fields each)
// and the end record.
std::string EnhancedMetafile(int32_t side, const std::vector<std::vector<uint32_t>>& records) {
    std::string body;
    const auto put = [](std::string& to, uint32_t v) { to.append(reinterpret_cast<const char*>(&v), 4); };
    for (const std::vector<uint32_t>& record : records) {
        put(body, record.front());
        put(body, uint32_t(4 + record.size() * 4));
        for (size_t i = 1; i < record.size(); ++i)
            put(body, record[i]);
    }
    for (const uint32_t v : {14u, 20u, 0u, 16u, 20u})
        put(body, v);
    std::string head;
    const auto total = uint32_t(108 + body.size());
    for (const uint32_t v : {1u, 108u, 0u, 0u, uint32_t(side), uint32_t(side), 0u, 0u, uint32_t(side * 100),
                             uint32_t(side * 100), 0x464D4520u, 0x10000u, total, uint32_t(records.size() + 2), 8u,
                             0u, 0u, 0u, uint32_t(side), uint32_t(side), 1u, 1u, 0u, 0u, 0u, 1000u, 1000u})
        put(head, v);
    return head + body;
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    EnsureQtApplication();
    const HDC dc = CreateEnhMetaFileDC(kSide, kSide, TPoint{96, 96});
    const HPEN pen = CreatePen(PS_DASHDOT, 0, RGB(200, 0, 0));
    const HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 200));
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    Rectangle(dc, 2, 3, 30, 20);
    Ellipse(dc, 10, 10, 60, 40);
    const TPoint line[] = {{0, 0}, {63, 40}, {5, 63}, {40, 2}};
    Polyline(dc, line, 4);
    Polygon(dc, line, 4);
    LOGFONT log;
    log.lfHeight = -12;
    log.lfEscapement = 450;
    log.lfFaceName = "Arial";
    const HFONT font = CreateFontIndirect(log);
    SelectObject(dc, font);
    TextOut(dc, 5, 40, "Текст");
    const HRGN clip = CreateRectRgn(4, 4, 40, 40);
    SelectClipRgn(dc, clip);
    const TRect box{0, 50, 60, 62};
    ExtTextOut(dc, 1, 50, ETO_OPAQUE, &box, "clip");
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(font);
    DeleteObject(clip);
    // A placeable metafile of each kind of record the player knows; its
    // bitmap is one green pixel, stretched.
    std::vector<uint16_t> bitmap{0x0F43, 0x0020, 0x00CC, 0, 1, 1, 0, 0, 10, 10, 30, 30};
    for (const uint16_t w : {40, 0, 1, 0, 1, 0, 1, 24}) // the DIB's header: 1 x 1, 24 bits
        bitmap.push_back(w);
    bitmap.resize(bitmap.size() + 12, 0);
    for (const uint16_t w : {0xFF00, 0}) // blue 0, green 255, red 0, padding
        bitmap.push_back(w);
    const std::string wmf = PlaceableMetafile(
        kSide, {{0x020B, 0, 0},               // window origin
                {0x020C, kSide, kSide},       // window extent
                {0x02FA, 0, 2, 0, 0x00C8, 0}, // a red pen
                {0x02FC, 2, 0xC800, 0, 5},    // a green hatched brush
                {0x02FB, 0xFFF4, 0, 450, 0, 400, 0, 0xCC00, 0, 0x7241, 0x6169, 0x006C}, // a turned font
                {0x012D, 0},
                {0x012D, 1},
                {0x012D, 2},
                {0x001E},
                {0x0416, 40, 40, 4, 4},   // a clip rectangle
                {0x041B, 20, 30, 3, 2},   // a rectangle
                {0x0418, 40, 60, 10, 10}, // an ellipse
                {0x0127, 0xFFFF},
                {0x061C, 8, 8, 50, 50, 30, 30},   // a rounded rectangle
                {0x0324, 3, 0, 0, 63, 40, 5, 63}, // a polygon
                {0x0325, 4, 0, 0, 63, 40, 5, 63, 40, 2},
                {0x0538, 2, 3, 3, 0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 20, 30},
                {0x0214, 1, 1},
                {0x0213, 60, 60},
                {0x0521, 4, 0xE5D2, 0xF1EA, 40, 5}, // "Текс" at (5, 40)
                {0x0A32, 50, 1, 4, 2, 0, 50, 60, 62, 0x6C63, 0x7069},
                {0x01F0, 2},
                bitmap});
    // A clip rectangle and clipped text of a far reach under a turned world
    // transform: a region made row by row of the turned rectangle held
    // minutes and a gigabyte.
    const uint32_t far = uint32_t(-20000), near = 20000;
    const std::string turnedClip = EnhancedMetafile(
        kSide, {{35, FloatBits(0.7f), FloatBits(0.7f), FloatBits(-0.7f), FloatBits(0.7f), 0, 0}, // world turned
                {30, far, far, near, near},                                                    // clip rectangle
                {84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 76, 4, far, far, near, near, 0, 0x41}}); // "A" clipped
    // The same as a placeable metafile: a clip rectangle left out, played
    // turned and stretched far.
    const std::string turnedWmfClip = PlaceableMetafile(kSide, {{0x0415, 20000, 20000, 0xB1E0, 0xB1E0}});
    // Paths, curves, a mapping mode, a pen with a join and caps, saved states.
    const std::string paths = EnhancedMetafile(
        kSide, {{17, 8},                                          // anisotropic
                {9, 2540, 2540},                                  // window extent
                {11, 64, 64},                                     // viewport extent
                {33},                                             // save
                {95, 1, 0, 0, 0, 0, 0x12200, 100, 0, 0xFF, 0, 0}, // a geometric pen
                {37, 1},
                {59},                                      // begin path
                {27, 100, 100},                            // move
                {5, 0, 0, 0, 0, 3, 2000, 0, 2400, 2400, 100, 2400}, // Béziers
                {54, 100, 100},                            // line
                {61},                                      // close
                {60},                                      // end path
                {63, 0, 0, 0, 0},                          // stroke and fill
                {36, FloatBits(1), 0, 0, FloatBits(1), FloatBits(50), 0, 2}, // modify
                {45, 0, 0, 1000, 1000, 1000, 500, 0, 500}, // an arc
                {34, uint32_t(-1)}});                      // restore
    return {CloseEnhMetaFileDC(dc), wmf, turnedClip, turnedWmfClip, paths};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TEnhMetaHeader header;
    if (GetEnhMetaFileHeader(bytes, header)) (void)EnhMetaFileSize(header, TPoint{96, 96});
    TPlaceableMetaHeader placeable;
    if (GetPlaceableMetaFileHeader(bytes, placeable)) (void)PlaceableMetaFileSize(placeable, TPoint{96, 96});
    const QImage image = MetafileImage(bytes, 1);
    fuzz::Require(int64_t(image.width()) * image.height() <= MaxBitmapPixels,
                  "a metafile's image is bounded");
    Play(bytes, TRect{0, 0, kSide, kSide});
    Play(bytes, TRect{-1000000, -3, 1000000, 2000000000});
    Play(bytes, TRect{0, 0, kSide, kSide}, true);
    Play(bytes, TRect{-1000000, -3, 1000000, 2000000000}, true);
    return 0;
}

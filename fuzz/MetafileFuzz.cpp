// The enhanced metafile player: any bytes are played onto a small image, at
// its size and stretched far beyond it, or refused with an error; the play
// stays on the image and ends in time whatever the records hold.
#include <QImage>

#include "FuzzQt.h"
#include "FuzzSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Metafiles.h"

using namespace korvo;

namespace {

constexpr int kSide = 64;

void Play(std::string_view bytes, const TRect& rect) {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(0xFFFFFFFFu);
    const HDC dc = CreateImageDC(image, TDeviceKind::Display, 96);
    try {
        PlayEnhMetaFile(dc, bytes, rect);
    } catch (const Exception&) {
    }
    DeleteDC(dc);
    fuzz::Require(image.width() == kSide && image.height() == kSide, "the play keeps to its image");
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
    return {CloseEnhMetaFileDC(dc)};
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
    Play(bytes, TRect{0, 0, kSide, kSide});
    Play(bytes, TRect{-1000000, -3, 1000000, 2000000000});
    return 0;
}

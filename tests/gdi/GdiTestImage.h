// An RGB32 image with a device context painting into it, for the canvas tests.
#pragma once

#include <QImage>

#include "platform/gdi/Gdi.h"

namespace korvo::test {

class TGdiTestImage {
public:
    TGdiTestImage(int width, int height, COLORREF fill = RGB(255, 255, 255),
                  TDeviceKind kind = TDeviceKind::Display, int dpi = 96)
        : Image(width, height, QImage::Format_RGB32) {
        Image.fill(QColor(GetRValue(fill), GetGValue(fill), GetBValue(fill)));
        DC = CreateImageDC(Image, kind, dpi);
    }
    ~TGdiTestImage() { DeleteDC(DC); }
    TGdiTestImage(const TGdiTestImage&) = delete;
    TGdiTestImage& operator=(const TGdiTestImage&) = delete;

    // The pixel as a colour of the system's form.
    COLORREF At(int x, int y) const {
        QRgb p = Image.pixel(x, y);
        return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
    }

    QImage Image;
    HDC DC = 0;
};

// Clips the context to nothing more (kind 0), to a (1) or to a and b joined (2).
inline void SelectTestClip(HDC dc, int kind, const TRect& a, const TRect& b) {
    if (kind == 0) return;
    HRGN region = CreateRectRgn(a.Left, a.Top, a.Right, a.Bottom);
    if (kind == 2) {
        HRGN other = CreateRectRgn(b.Left, b.Top, b.Right, b.Bottom);
        CombineRgn(region, region, other, RGN_OR);
        DeleteObject(other);
    }
    SelectClipRgn(dc, region);
    DeleteObject(region);
}

// Paper metres of n pixels at the test images' default 96 dpi.
inline double PaperMetresOfPixels(double n) { return n * 0.0254 / 96; }

} // namespace korvo::test

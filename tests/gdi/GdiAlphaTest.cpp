/*
 * Runs AlphaBlend between memory contexts and compares the resulting pixels with values worked out
 * by hand. Sources are either one-row 32-bit sections, whose bytes a test writes directly, or Qt
 * images wrapped in a context. The destination is mostly a test image of known colour, and once a
 * section whose raw bytes are read back. Cases that must be refused are checked by the return
 * value alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi/GdiTestImage.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// A 32-bit DIB section of one row, its pixels given as blue, green, red,
// alpha bytes, selected into a memory context of its own.
class TAlphaRow {
public:
    // Four bytes make a pixel, so 12 bytes give a row 3 wide. The pixels are copied straight into
    // the section's own memory, which bits_ keeps pointing to.
    explicit TAlphaRow(const std::vector<uint8_t>& bgra) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = int32_t(bgra.size() / 4);
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biBitCount = 32;
        Bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        std::memcpy(bits_, bgra.data(), bgra.size());
        DC = CreateCompatibleDC(0);
        old_ = SelectObject(DC, Bitmap);
    }
    // The earlier bitmap goes back into the context first, so that the section is no longer
    // selected when it is deleted.
    ~TAlphaRow() {
        SelectObject(DC, old_);
        DeleteDC(DC);
        DeleteObject(Bitmap);
    }
    // A copy would hold the same handles and free them a second time.
    TAlphaRow(const TAlphaRow&) = delete;
    TAlphaRow& operator=(const TAlphaRow&) = delete;

    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(bits_); }

    HBITMAP Bitmap = 0;
    HDC DC = 0;

private:
    void* bits_ = nullptr;
    HGDIOBJ old_ = 0;
};

// A constant of 255 leaves the source at full strength, and perPixel decides whether the source's
// alpha bytes take part.
BLENDFUNCTION AlphaBlendOf(uint8_t constant, bool perPixel) {
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = constant;
    blend.AlphaFormat = perPixel ? AC_SRC_ALPHA : 0;
    return blend;
}

struct TAlphaCase {
    const char* Name;
    uint8_t Constant;
    bool PerPixel;
    COLORREF Dest;
    COLORREF Expected[3];
};

// Source pixels (premultiplied): red at alpha 128, nothing at alpha 0, an
// opaque green.
TEST(GdiAlphaTest, PremultipliedPixelsBlendByTheirOwnAlphaScaledByTheConstant) {
    const std::vector<uint8_t> source = {0, 0, 128, 128, 0, 0, 0, 0, 0, 255, 0, 255};
    // For the first pixel at constant 128 over white, A x C / 255 is 64, leaving 191 of the
    // destination. Red is 64 + 191 = 255 and green 191. Without per-pixel alpha the destination
    // keeps 127, so red is 64 + 127 = 191.
    const std::vector<TAlphaCase> cases = {
        // (S x C + D x (255 - A x C / 255)) / 255 per channel.
        {"per pixel over white", 255, true, RGB(255, 255, 255),
         {RGB(255, 127, 127), RGB(255, 255, 255), RGB(0, 255, 0)}},
        {"per pixel over blue", 255, true, RGB(0, 0, 200), {RGB(128, 0, 100), RGB(0, 0, 200), RGB(0, 255, 0)}},
        {"per pixel at half", 128, true, RGB(255, 255, 255),
         {RGB(255, 191, 191), RGB(255, 255, 255), RGB(127, 255, 127)}},
        // Without AC_SRC_ALPHA the fourth bytes are not looked at.
        {"constant only", 128, false, RGB(255, 255, 255),
         {RGB(191, 127, 127), RGB(127, 127, 127), RGB(127, 255, 127)}},
    };
    TAlphaRow row(source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TGdiTestImage image(3, 1, c.Dest);
        EXPECT_TRUE(AlphaBlend(image.DC, 0, 0, 3, 1, row.DC, 0, 0, 3, 1, AlphaBlendOf(c.Constant, c.PerPixel)));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.At(x, 0), c.Expected[x]) << "pixel " << x;
    }
}

TEST(GdiAlphaTest, ImagesWithAnAlphaChannelAreSourcesToo) {
    struct TImageCase {
        const char* Name;
        QImage::Format Format;
        QRgb Pixel;
        COLORREF Expected;
    };
    // Straight red 255 at alpha 128 must be premultiplied to 128 first, which gives the same
    // result as the first case. An image without an alpha channel counts as opaque.
    const TImageCase cases[] = {
        {"premultiplied", QImage::Format_ARGB32_Premultiplied, qRgba(128, 0, 0, 128), RGB(255, 127, 127)},
        {"straight", QImage::Format_ARGB32, qRgba(255, 0, 0, 128), RGB(255, 127, 127)},
        {"no alpha channel", QImage::Format_RGB32, qRgb(255, 0, 0), RGB(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QImage picture(1, 1, c.Format);
        picture.setPixel(0, 0, c.Pixel);
        HDC source = CreateImageDC(picture);
        TGdiTestImage image(2, 2);
        // Stretched over two by two.
        EXPECT_TRUE(AlphaBlend(image.DC, 0, 0, 2, 2, source, 0, 0, 1, 1, AlphaBlendOf(255, true)));
        EXPECT_EQ(image.At(1, 1), c.Expected);
        DeleteDC(source);
    }
}

TEST(GdiAlphaTest, ADestinationSectionGetsItsAlphaBlendedToo) {
    TAlphaRow source({0, 0, 128, 128});
    TAlphaRow dest({255, 255, 255, 0});
    EXPECT_TRUE(AlphaBlend(dest.DC, 0, 0, 1, 1, source.DC, 0, 0, 1, 1, AlphaBlendOf(255, true)));
    // Bytes are blue, green, red, alpha. Blue and green keep 127 of 255, red is 128 + 127 = 255,
    // and alpha goes through the same sum: 128 + 0 = 128.
    EXPECT_EQ(std::vector<uint8_t>(dest.Bytes(), dest.Bytes() + 4), (std::vector<uint8_t>{127, 127, 255, 128}));
}

TEST(GdiAlphaTest, SourcesWithoutAlphaAndRectanglesOutsideTheSourceFail) {
    TGdiTestImage image(4, 4);
    // 24-bit and monochrome sources have no alpha to take.
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    HBITMAP rgb = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HBITMAP mono = CreateBitmap(2, 2, 1, 1, nullptr);
    HDC memory = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(memory, rgb);
    EXPECT_FALSE(AlphaBlend(image.DC, 0, 0, 2, 2, memory, 0, 0, 2, 2, AlphaBlendOf(255, true)));
    // The same 24-bit source works once only the constant is used, so the failure before came from
    // asking for per-pixel alpha.
    EXPECT_TRUE(AlphaBlend(image.DC, 0, 0, 2, 2, memory, 0, 0, 2, 2, AlphaBlendOf(255, false)));
    SelectObject(memory, mono);
    EXPECT_FALSE(AlphaBlend(image.DC, 0, 0, 2, 2, memory, 0, 0, 2, 2, AlphaBlendOf(255, true)));
    // The source rectangle must lie inside the source.
    EXPECT_FALSE(AlphaBlend(image.DC, 0, 0, 2, 2, memory, 1, 0, 2, 2, AlphaBlendOf(255, false)));
    // Both rectangles are two wide in a source of two, shifted by one to either side. Per-pixel
    // alpha is off, so the missing alpha channel is not the cause of the refusal.
    EXPECT_FALSE(AlphaBlend(image.DC, 0, 0, 2, 2, memory, -1, 0, 2, 2, AlphaBlendOf(255, false)));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(rgb);
    DeleteObject(mono);
}

} // namespace
} // namespace korvo

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// BITMAPINFO with room for a full colour table.
struct TGdiTestDibInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

RGBQUAD GdiQuad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

TEST(GdiDibTest, OneBitSectionUsesItsPaletteAndBottomUpRows) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 16;
    info.Header.biHeight = 4; // bottom-up
    info.Header.biBitCount = 1;
    info.Colors[0] = GdiQuad(255, 0, 0);
    info.Colors[1] = GdiQuad(0, 0, 255);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    auto* bytes = static_cast<uint8_t*>(bits);
    bytes[0] = 0x80; // first stored row = bottom row: its pixel 0 has index 1
    bytes[4 * 3 + 1] = 0x01; // last stored row = top row: its pixel 15 has index 1
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    TGdiTestImage image(16, 4);
    BitBlt(image.DC, 0, 0, 16, 4, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(image.At(0, 3), RGB(0, 0, 255));
    EXPECT_EQ(image.At(1, 3), RGB(255, 0, 0));
    EXPECT_EQ(image.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(image.At(15, 0), RGB(0, 0, 255));

    // Painting on the section writes palette indices back into its bits.
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 250));
    FillRect(memory, TRect{0, 0, 8, 1}, blue);
    EXPECT_EQ(bytes[4 * 3], 0xFF);
    RGBQUAD swapped[2] = {GdiQuad(0, 255, 0), GdiQuad(0, 0, 0)};
    EXPECT_EQ(SetDIBColorTable(memory, 0, 2, swapped), 2u);
    BitBlt(image.DC, 0, 0, 16, 4, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(image.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(image.At(8, 0), RGB(0, 255, 0));
    DeleteDC(memory);
    DeleteObject(dib);
    DeleteObject(blue);
}

TEST(GdiDibTest, EightAndSixteenBitSectionsMapRowsAndColours) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 4;
    info.Header.biHeight = -3; // top-down
    info.Header.biBitCount = 8;
    for (int i = 0; i < 256; ++i) info.Colors[i] = GdiQuad(uint8_t(i), uint8_t(255 - i), 7);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bytes[y * 4 + x] = uint8_t(y * 4 + x);
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    EXPECT_EQ(GetPixel(memory, 1, 2), RGB(9, 246, 7));
    SetPixel(memory, 3, 0, RGB(200, 55, 7));
    EXPECT_EQ(bytes[3], 200);
    DeleteDC(memory);
    DeleteObject(dib);

    struct {
        BITMAPINFOHEADER Header;
        uint32_t Masks[3];
    } info565{};
    info565.Header.biWidth = 2;
    info565.Header.biHeight = 2;
    info565.Header.biBitCount = 16;
    info565.Header.biCompression = BI_BITFIELDS;
    info565.Masks[0] = 0xF800;
    info565.Masks[1] = 0x07E0;
    info565.Masks[2] = 0x001F;
    dib = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(&info565), DIB_RGB_COLORS, &bits, nullptr, 0);
    memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    SetPixel(memory, 0, 0, RGB(255, 0, 0)); // top row = second stored row
    uint16_t stored;
    std::memcpy(&stored, static_cast<uint8_t*>(bits) + 4, 2);
    EXPECT_EQ(stored, 0xF800);
    DeleteDC(memory);
    DeleteObject(dib);
}

TEST(GdiDibTest, TwentyFourAndThirtyTwoBitSectionsKeepBlueFirst) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 3;
    info.Header.biHeight = 2; // bottom-up, rows of 12 bytes
    info.Header.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    bytes[0] = 1;
    bytes[1] = 2;
    bytes[2] = 3;
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    EXPECT_EQ(GetPixel(memory, 0, 1), RGB(3, 2, 1));
    SetPixel(memory, 2, 0, RGB(9, 8, 7));
    EXPECT_EQ(bytes[12 + 6], 7);
    EXPECT_EQ(bytes[12 + 8], 9);
    BITMAP described;
    GetObject(dib, described);
    EXPECT_EQ(described.bmWidthBytes, 12);
    EXPECT_EQ(described.bmBits, bits);
    DeleteDC(memory);
    DeleteObject(dib);

    info.Header.biHeight = -2;
    info.Header.biBitCount = 32;
    dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    SetPixel(memory, 1, 0, RGB(9, 8, 7));
    bytes = static_cast<uint8_t*>(bits);
    EXPECT_EQ(bytes[4], 7);
    EXPECT_EQ(bytes[5], 8);
    EXPECT_EQ(bytes[6], 9);
    DeleteDC(memory);
    DeleteObject(dib);
}

TEST(GdiDibTest, SizesAreCheckedBeforeAllocating) {
    TGdiTestDibInfo info{};
    info.Header.biBitCount = 32;
    for (auto [w, h] : {std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{-5, 5}, std::pair{0, 1}, std::pair{100000, 100000}}) {
        info.Header.biWidth = w;
        info.Header.biHeight = h;
        void* bits = nullptr;
        EXPECT_THROW(CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), EInvalidArgument) << w;
    }
    info.Header.biWidth = 4;
    info.Header.biHeight = 4;
    info.Header.biBitCount = 2;
    void* bits = nullptr;
    EXPECT_THROW(CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), EInvalidArgument);
    info.Header.biBitCount = 8;
    for (uint32_t size : {12u, 39u, 125u}) {
        info.Header.biSize = size;
        EXPECT_THROW(CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), EInvalidArgument) << size;
    }
}

TEST(GdiDibTest, FourBitSectionsHoldTwoPixelsABytesHighNibbleFirst) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 5; // 3 bytes, the last one's low nibble is padding
    info.Header.biHeight = 2;
    info.Header.biBitCount = 4;
    for (int i = 0; i < 16; ++i) info.Colors[i] = GdiQuad(uint8_t(16 * i), 0, uint8_t(255 - i));
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    const uint8_t top[4] = {0x12, 0x34, 0x5F, 0};
    std::memcpy(bytes + 4, top, sizeof top); // the second stored row is the top one
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(memory, x, 0), RGB(uint8_t(16 * (x + 1)), 0, uint8_t(254 - x))) << x;
    EXPECT_EQ(GetPixel(memory, 0, 1), RGB(0, 0, 255));
    SetPixel(memory, 4, 0, RGB(0xA0, 0, 245)); // entry 10
    SetPixel(memory, 1, 1, RGB(0xF0, 0, 240)); // entry 15
    EXPECT_EQ(bytes[4 + 2], 0xAF); // the pad nibble kept
    EXPECT_EQ(bytes[0], 0x0F);
    DeleteDC(memory);
    DeleteObject(dib);
}

TEST(GdiDibTest, TheColourTableOfASectionFollowsALongerHeader) {
    std::vector<uint8_t> block(108 + 2 * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER header{};
    header.biSize = 108;
    header.biWidth = 8;
    header.biHeight = 1;
    header.biBitCount = 1;
    std::memcpy(block.data(), &header, sizeof header);
    block[108 + 4 + 1] = 0xFF; // entry 1: green
    block[40 + 2] = 0x77;      // inside the longer header: no colour
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(block.data()), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    static_cast<uint8_t*>(bits)[0] = 0x40;
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(memory, 1, 0), RGB(0, 255, 0));
    DeleteDC(memory);
    DeleteObject(dib);
}

TEST(GdiBlitTest, MaskAndThenImageGiveTheTransparentPicture) {
    test::TempDir folder;
    TGdiTestImage image(16, 16, RGB(0, 128, 0));
    // The mask: black where the picture is; the image: the picture on black.
    HDC maskDC = CreateCompatibleDC(0);
    HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
    SelectObject(maskDC, mask);
    PatBlt(maskDC, 0, 0, 8, 8, WHITENESS);
    PatBlt(maskDC, 2, 2, 4, 4, BLACKNESS);
    HDC pictureDC = CreateCompatibleDC(image.DC);
    HBITMAP picture = CreateCompatibleBitmap(image.DC, 8, 8);
    SelectObject(pictureDC, picture);
    PatBlt(pictureDC, 0, 0, 8, 8, BLACKNESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(pictureDC, TRect{2, 2, 6, 6}, red);

    SetTextColor(image.DC, RGB(0, 0, 0));
    SetBkColor(image.DC, RGB(255, 255, 255));
    BitBlt(image.DC, 4, 4, 8, 8, maskDC, 0, 0, SRCAND);
    BitBlt(image.DC, 4, 4, 8, 8, pictureDC, 0, 0, SRCPAINT);

    QImage reference(16, 16, QImage::Format_RGB32);
    reference.fill(QColor(0, 128, 0));
    QPainter(&reference).fillRect(QRect(6, 6, 4, 4), QColor(255, 0, 0));
    EXPECT_TRUE(test::ImagesMatch(image.Image, reference, {}, folder.Path(), "mask-and-image"));

    // A compatible bitmap of a memory context holding a monochrome bitmap is monochrome.
    HBITMAP alsoMono = CreateCompatibleBitmap(maskDC, 4, 4);
    BITMAP described;
    GetObject(alsoMono, described);
    EXPECT_EQ(described.bmBitsPixel, 1);
    for (HDC dc : {maskDC, pictureDC}) DeleteDC(dc);
    for (HGDIOBJ object : {mask, picture, HGDIOBJ(red), alsoMono}) DeleteObject(object);
}

TEST(GdiBlitTest, StretchTransparentAndAlphaTransfers) {
    HDC memory = CreateCompatibleDC(0);
    HBITMAP checker = CreateCompatibleBitmap(0, 2, 2);
    SelectObject(memory, checker);
    SetPixel(memory, 0, 0, RGB(255, 255, 255));
    SetPixel(memory, 1, 1, RGB(255, 255, 255));
    SetPixel(memory, 1, 0, RGB(255, 0, 255));

    TGdiTestImage image(8, 8, RGB(0, 0, 255));
    SetStretchBltMode(image.DC, COLORONCOLOR);
    StretchBlt(image.DC, 0, 0, 4, 4, memory, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(image.At(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(image.At(3, 1), RGB(255, 0, 255));
    EXPECT_EQ(image.At(1, 3), RGB(0, 0, 0));
    SetStretchBltMode(image.DC, HALFTONE);
    StretchBlt(image.DC, 5, 5, 1, 1, memory, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(image.At(5, 5), RGB(191, 128, 191));

    TransparentBlt(image.DC, 4, 0, 2, 2, memory, 0, 0, 2, 2, RGB(255, 0, 255));
    EXPECT_EQ(image.At(4, 0), RGB(255, 255, 255));
    EXPECT_EQ(image.At(5, 0), RGB(0, 0, 255));

    BLENDFUNCTION half;
    half.SourceConstantAlpha = 128;
    AlphaBlend(image.DC, 6, 6, 2, 2, memory, 0, 0, 1, 1, half);
    EXPECT_EQ(image.At(7, 7), RGB(128, 128, 255));
    DeleteDC(memory);
    DeleteObject(checker);
}

TEST(GdiBlitTest, TransfersFollowTheWorldTransform) {
    HDC memory = CreateCompatibleDC(0);
    HBITMAP source = CreateCompatibleBitmap(0, 4, 2);
    SelectObject(memory, source);
    PatBlt(memory, 0, 0, 4, 2, WHITENESS);
    SetPixel(memory, 3, 0, RGB(255, 0, 0));
    TGdiTestImage image(20, 20, RGB(0, 0, 0));
    SetGraphicsMode(image.DC, GM_ADVANCED);
    // Scale by 2, turn a quarter (x to y), move to (10, 2).
    SetWorldTransform(image.DC, XFORM{0, 2, -2, 0, 10, 2});
    BitBlt(image.DC, 0, 0, 4, 2, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(image.At(9, 8), RGB(255, 0, 0));
    EXPECT_EQ(image.At(7, 2), RGB(255, 255, 255));
    EXPECT_EQ(image.At(12, 2), RGB(0, 0, 0));
    DeleteDC(memory);
    DeleteObject(source);
}

} // namespace
} // namespace korvo

/*
 * Checks DIB sections and the transfers between device contexts. The section tests reach the same
 * pixels from two sides, writing through the bits pointer and reading with GetPixel, or drawing
 * and then looking at the bytes. The transfer tests paint from a memory context onto a test image
 * and compare it with known colours, a picture painted by Qt, or a second run along another path.
 * The choice of path is a switch not tied to any context, so the tests that change it set it back
 * to true.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "platform/gdi/GdiPaint.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// BITMAPINFO with room for a full colour table.
struct TGdiTestDibInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
    // Works only while Colors follows Header without a gap, since a BITMAPINFO has its colour
    // table right behind the header.
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Takes red, green, blue in the usual order and turns them round, because an RGBQUAD stores blue
// first.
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
    // Sixteen pixels need 2 bytes, padded to 4, so the top row starts at byte 12. Its second byte
    // holds the pixels 8 to 15 with the leftmost in the highest bit, which makes bit 0 pixel 15.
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
    // The brush colour, blue 250, is not in the table. The nearest entry is index 1 with blue 255,
    // so the eight painted pixels become eight set bits.
    EXPECT_EQ(bytes[4 * 3], 0xFF);
    RGBQUAD swapped[2] = {GdiQuad(0, 255, 0), GdiQuad(0, 0, 0)};
    // Only the table changes, not the bits. Pixel 0 of the top row still has index 1, now black,
    // and pixel 8 still has index 0, now green.
    EXPECT_EQ(SetDIBColorTable(memory, 0, 2, swapped), 2u);
    BitBlt(image.DC, 0, 0, 16, 4, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(image.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(image.At(8, 0), RGB(0, 255, 0));
    DeleteDC(memory);
    DeleteObject(dib);
    DeleteObject(blue);
}

// Drawing on a section converts only the part it touches: the caller's
// bits around it stay as written, whatever the depth.
TEST(GdiDibTest, DrawingKeepsTheBitsAroundWhatItTouches) {
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bitCount);
        TGdiTestDibInfo info{};
        info.Header.biWidth = 24;
        info.Header.biHeight = 6; // bottom-up
        info.Header.biBitCount = uint16_t(bitCount);
        // Entry 0 is black so that zeroed bits mean black at the palette depths too, as they do at
        // 16, 24 and 32 bits.
        info.Colors[0] = GdiQuad(0, 0, 0);
        info.Colors[1] = GdiQuad(255, 255, 255);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bits, nullptr);
        HDC memory = CreateCompatibleDC(0);
        SelectObject(memory, dib);
        // Rows are padded to 4 bytes: 24 pixels take 4 bytes at 1 bit and 72 bytes at 24 bits,
        // times six rows. The write comes after the section was selected, so drawing has to start
        // from the bits as they are now and not from an earlier copy.
        std::memset(bits, 0, size_t(((24 * bitCount + 31) / 32) * 4 * 6)); // black, written by the caller
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        // Columns 3 to 12 begin and end inside a byte at 1 and 4 bits per pixel. The edge bytes
        // therefore also hold pixels outside the rectangle, and those must survive.
        FillRect(memory, TRect{3, 1, 13, 3}, white);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= 3 && x < 13 && y >= 1 && y < 3;
                ASSERT_EQ(GetPixel(memory, x, y), inside ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
            }
        DeleteDC(memory);
        DeleteObject(dib);
        DeleteObject(white);
    }
}

// Shapes, wide pens, text and copies give a 24-bit section the pixels they
// give an image.
TEST(GdiDibTest, DrawingOnASectionMatchesDrawingOnAnImage) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 120;
    info.Header.biHeight = 80;
    info.Header.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    TGdiTestImage image(120, 80), source(30, 20, RGB(0, 128, 255));
    HPEN wide = CreatePen(PS_SOLID, 9, RGB(200, 0, 0));
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    // Both contexts get the same calls in the same order, so state such as the selected pen
    // changes alike and the pixels can be compared one to one.
    for (HDC dc : {memory, image.DC}) {
        FillRect(dc, TRect{0, 0, 120, 80}, green);
        SelectObject(dc, wide);
        const TPoint line[] = {{5, 5}, {60, 40}, {115, 5}};
        Polyline(dc, line, 3);
        // Besides giving the shapes a thin outline, this takes the wide pen out of both contexts,
        // so it is no longer in use when it is deleted.
        SelectObject(dc, GetStockObject(BLACK_PEN));
        Ellipse(dc, 10, 40, 50, 75);
        Rectangle(dc, 70, 50, 110, 78);
        TextOut(dc, 20, 20, "Wg");
        // Enlarges the source one and a half times, so the destination edges do not all fall on
        // whole source pixels.
        StretchBlt(dc, 60, 10, 45, 30, source.DC, 0, 0, 30, 20, SRCCOPY);
    }
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_EQ(GetPixel(memory, x, y), image.At(x, y)) << x << "," << y;
    DeleteDC(memory);
    DeleteObject(dib);
    DeleteObject(wide);
    DeleteObject(green);
}

TEST(GdiDibTest, EightAndSixteenBitSectionsMapRowsAndColours) {
    TGdiTestDibInfo info{};
    info.Header.biWidth = 4;
    info.Header.biHeight = -3; // top-down
    info.Header.biBitCount = 8;
    // Each entry has its index as its red value, so a colour read back tells which index was
    // stored.
    for (int i = 0; i < 256; ++i) info.Colors[i] = GdiQuad(uint8_t(i), uint8_t(255 - i), 7);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bytes[y * 4 + x] = uint8_t(y * 4 + x);
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    // Row 2, column 1 of a top-down section holds 2 * 4 + 1 = 9, and entry 9 is red 9, green 255 -
    // 9 = 246, blue 7. Four pixels fill a 4-byte row, so there is no padding.
    EXPECT_EQ(GetPixel(memory, 1, 2), RGB(9, 246, 7));
    SetPixel(memory, 3, 0, RGB(200, 55, 7));
    // The colour set is exactly entry 200, and the fourth byte is the last pixel of the first
    // stored row, which is the top one here.
    EXPECT_EQ(bytes[3], 200);
    DeleteDC(memory);
    DeleteObject(dib);

    // With BI_BITFIELDS three channel masks stand behind the header where a colour table would
    // otherwise be, so the struct keeps the two next to each other.
    struct {
        BITMAPINFOHEADER Header;
        uint32_t Masks[3];
    } info565{};
    info565.Header.biWidth = 2;
    info565.Header.biHeight = 2;
    info565.Header.biBitCount = 16;
    info565.Header.biCompression = BI_BITFIELDS;
    // Five bits of red at the top, six of green, five of blue at the bottom. Pure red fills its
    // mask completely, which is why the stored value equals the mask.
    info565.Masks[0] = 0xF800;
    info565.Masks[1] = 0x07E0;
    info565.Masks[2] = 0x001F;
    dib = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(&info565), DIB_RGB_COLORS, &bits, nullptr, 0);
    memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    SetPixel(memory, 0, 0, RGB(255, 0, 0)); // top row = second stored row
    uint16_t stored;
    // Two 16-bit pixels make a 4-byte row, so the second stored row begins at byte 4.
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
    // The first stored row is the bottom one, y = 1. Its bytes 1, 2, 3 are blue, green, red, which
    // reads as RGB(3, 2, 1).
    EXPECT_EQ(GetPixel(memory, 0, 1), RGB(3, 2, 1));
    SetPixel(memory, 2, 0, RGB(9, 8, 7));
    // Nine bytes of pixels are padded to 12 per row. Pixel 2 of the top row starts at 12 + 2 * 3 =
    // 18, with blue at 18 and red two bytes further on.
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
    // CreateDIBSection stored a new address in bits, so the old pointer, which belonged to the
    // deleted section, has to be replaced before reading.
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
    // The sizes are one whose byte count overflows 32-bit arithmetic by far, a negative width, an
    // empty width, and one that is well formed but needs 40,000,000,000 bytes. A negative height
    // is not among them, because it means top-down rows.
    for (auto [w, h] : {std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{-5, 5}, std::pair{0, 1}, std::pair{100000, 100000}}) {
        info.Header.biWidth = w;
        info.Header.biHeight = h;
        void* bits = nullptr;
        EXPECT_THROW(CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), EInvalidArgument) << w;
    }
    info.Header.biWidth = 4;
    info.Header.biHeight = 4;
    // The size is valid now, so only the unsupported depth of 2 can be the reason for the
    // exception.
    info.Header.biBitCount = 2;
    void* bits = nullptr;
    EXPECT_THROW(CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), EInvalidArgument);
    info.Header.biBitCount = 8;
    // The depth is valid again and the header size is what is wrong: 12 and 39 fall short of the
    // 40 bytes of a BITMAPINFOHEADER, and 125 is one more than the 124 of the longest header,
    // BITMAPV5HEADER.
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
    // The nibbles are the indices 1, 2, 3, 4, 5 and then F in the padding, a value chosen to be
    // noticed if a later write disturbs it.
    const uint8_t top[4] = {0x12, 0x34, 0x5F, 0};
    std::memcpy(bytes + 4, top, sizeof top); // the second stored row is the top one
    HDC memory = CreateCompatibleDC(0);
    SelectObject(memory, dib);
    // Pixel x has index x + 1, so pixel 0 shows entry 1: red 16, blue 255 - 1 = 254.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(memory, x, 0), RGB(uint8_t(16 * (x + 1)), 0, uint8_t(254 - x))) << x;
    // Nothing was written to the bottom row. Its bytes start as zero, so its pixels show entry 0.
    EXPECT_EQ(GetPixel(memory, 0, 1), RGB(0, 0, 255));
    SetPixel(memory, 4, 0, RGB(0xA0, 0, 245)); // entry 10
    SetPixel(memory, 1, 1, RGB(0xF0, 0, 240)); // entry 15
    EXPECT_EQ(bytes[4 + 2], 0xAF); // the pad nibble kept
    // Pixel 1 is the low nibble of the first byte. It becomes F while pixel 0 in the high nibble
    // stays 0.
    EXPECT_EQ(bytes[0], 0x0F);
    DeleteDC(memory);
    DeleteObject(dib);
}

TEST(GdiDibTest, TheColourTableOfASectionFollowsALongerHeader) {
    // A header of 108 bytes followed by two colours. Only the first 40 bytes are filled in below;
    // the rest of the long header stays zero apart from the one marker byte.
    std::vector<uint8_t> block(108 + 2 * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER header{};
    header.biSize = 108;
    header.biWidth = 8;
    header.biHeight = 1;
    header.biBitCount = 1;
    std::memcpy(block.data(), &header, sizeof header);
    block[108 + 4 + 1] = 0xFF; // entry 1: green
    // If the table were looked for at byte 40, right after a short header, this would be the red
    // of entry 0 and pixel 0 would show 0x77 in red. The black expected below rules that out.
    block[40 + 2] = 0x77;      // inside the longer header: no colour
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, reinterpret_cast<const BITMAPINFO*>(block.data()), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    // The second highest bit is pixel 1, so pixel 0 has index 0 and pixel 1 has index 1.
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

    // A monochrome source takes its colours from the destination context: 0 bits become the text
    // colour and 1 bits the background colour. The mask needs exactly black and white, as SRCAND
    // clears under black and keeps the destination under white.
    SetTextColor(image.DC, RGB(0, 0, 0));
    SetBkColor(image.DC, RGB(255, 255, 255));
    // The mask must come first. It blackens the square, and the picture is then combined by OR.
    // Without it, red over the green ground would give RGB(255, 128, 0).
    BitBlt(image.DC, 4, 4, 8, 8, maskDC, 0, 0, SRCAND);
    BitBlt(image.DC, 4, 4, 8, 8, pictureDC, 0, 0, SRCPAINT);

    // The square starts at 2 in the picture, which is placed at 4, so it lands at 6. The unnamed
    // painter ends with its statement, so the painting is finished before the comparison.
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
    // Three of the four pixels get a colour and (0, 1) is left black, so each corner can be told
    // apart from its neighbours.
    SetPixel(memory, 0, 0, RGB(255, 255, 255));
    SetPixel(memory, 1, 1, RGB(255, 255, 255));
    SetPixel(memory, 1, 0, RGB(255, 0, 255));

    TGdiTestImage image(8, 8, RGB(0, 0, 255));
    SetStretchBltMode(image.DC, COLORONCOLOR);
    StretchBlt(image.DC, 0, 0, 4, 4, memory, 0, 0, 2, 2, SRCCOPY);
    // Each source pixel covers two by two: (1, 1) comes from (0, 0), (3, 1) from (1, 0) and (1, 3)
    // from (0, 1).
    EXPECT_EQ(image.At(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(image.At(3, 1), RGB(255, 0, 255));
    EXPECT_EQ(image.At(1, 3), RGB(0, 0, 0));
    SetStretchBltMode(image.DC, HALFTONE);
    StretchBlt(image.DC, 5, 5, 1, 1, memory, 0, 0, 2, 2, SRCCOPY);
    // HALFTONE averages the four pixels: red and blue are 3 * 255 / 4 = 191, green is 2 * 255 / 4
    // = 127.5, rounded up to 128.
    EXPECT_EQ(image.At(5, 5), RGB(191, 128, 191));

    // Magenta is the transparent colour, so the pixel at (5, 0) keeps the blue ground.
    TransparentBlt(image.DC, 4, 0, 2, 2, memory, 0, 0, 2, 2, RGB(255, 0, 255));
    EXPECT_EQ(image.At(4, 0), RGB(255, 255, 255));
    EXPECT_EQ(image.At(5, 0), RGB(0, 0, 255));

    BLENDFUNCTION half;
    half.SourceConstantAlpha = 128;
    AlphaBlend(image.DC, 6, 6, 2, 2, memory, 0, 0, 1, 1, half);
    // White at 128 over blue: red and green are 128, and blue is 128 + 127 = 255. The pixel
    // checked is the far corner of the stretched area.
    EXPECT_EQ(image.At(7, 7), RGB(128, 128, 255));
    DeleteDC(memory);
    DeleteObject(checker);
}

// A transfer through a scaling world transform painted twice, from the
// per-axis tables and pixel by pixel, must give the same image.
struct TAxisTransferCase {
    const char* Name;
    XFORM World;
    int X, Y, Width, Height; // destination, logical
    int SX, SY, SW, SH;      // source
    int Clip;                // 0 none, 1 one rectangle, 2 an L of two
};

// An 8-bit section (bottom-up or top-down), a 1-bit section or a compatible
// bitmap, 160 x 120, every pixel different from its neighbours.
HBITMAP AxisTestSource(int kind) {
    constexpr int w = 160, h = 120;
    // Kind 2 is the compatible bitmap. The others are sections: 0 is 8-bit bottom-up, 1 is 8-bit
    // top-down and 3 is 1-bit.
    if (kind == 2) {
        HBITMAP bitmap = CreateCompatibleBitmap(0, w, h);
        HDC dc = CreateCompatibleDC(0);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, RGB(x * 37 % 256, y * 53 % 256, (x * y) % 256));
        // Deselecting leaves the bitmap free for the caller, who selects it into another context
        // and finally deletes it.
        SelectObject(dc, old);
        DeleteDC(dc);
        return bitmap;
    }
    TGdiTestDibInfo info{};
    info.Header.biWidth = w;
    info.Header.biHeight = kind == 1 ? -h : h;
    info.Header.biBitCount = kind == 3 ? 1 : 8;
    // The casts wrap at 256. As 7 and 13 are odd, the red and blue values still differ for each
    // index.
    for (int i = 0; i < 256; ++i) info.Colors[i] = GdiQuad(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13));
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* bytes = static_cast<uint8_t*>(bits);
    // Bytes per row including padding: 160 at 8 bits and 20 at 1 bit. The loop below fills bytes,
    // not pixels, so at 1 bit each value sets eight pixels.
    const int64_t stride = gdi::DibStride(w, info.Header.biBitCount);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < int(stride); ++x) bytes[y * stride + x] = uint8_t((x * 29) ^ (y * 11) ^ (x * y));
    return dib;
}

TEST(GdiBlitTest, ScalingTransfersGiveThePixelsOfTheGeneralPath) {
    // In the last column false and true stand for the clip kinds 0 and 1. The cases cover plain
    // copies, fractional offsets, shrinking, growing, mirroring and sources that reach past the
    // bitmap, as in 120 + 70 = 190 against a width of 160.
    const TAxisTransferCase cases[] = {
        {"one to one", XFORM{}, 3, 2, 60, 50, 4, 3, 60, 50, false},
        {"one to one, offset and clipped", XFORM{1, 0, 0, 1, 7, -3}, 3, 2, 60, 50, 4, 3, 60, 50, true},
        {"one to one, clipped by two rectangles", XFORM{1, 0, 0, 1, -2, 4}, 3, 2, 60, 50, 4, 3, 60, 50, 2},
        {"one to one, source partly outside", XFORM{}, -5, -4, 70, 60, 120, 90, 70, 60, false},
        {"one to one, half-pixel offset", XFORM{1, 0, 0, 1, 0.5f, 0.5f}, 3, 2, 60, 50, 4, 3, 60, 50, true},
        {"one to four", XFORM{0.25f, 0, 0, 0.25f, 1.3f, 2.7f}, 0, 0, 160, 120, 0, 0, 160, 120, false},
        {"one to four, clipped", XFORM{0.25f, 0, 0, 0.25f, 0, 0}, 2, 5, 155, 110, 3, 7, 155, 110, true},
        {"three to one", XFORM{3, 0, 0, 3, 0.5f, 0.5f}, 1, 1, 30, 25, 10, 10, 30, 25, false},
        {"mirrored", XFORM{-1, 0, 0, -0.5f, 70, 60}, 0, 0, 60, 100, 20, 10, 60, 100, false},
        {"mirrored and shrunk, clipped", XFORM{-0.3f, 0, 0, 0.45f, 55, 4}, 0, 0, 150, 110, 5, 5, 150, 110, true},
        {"stretched source", XFORM{1.5f, 0, 0, 1, 0, 0}, 0, 0, 30, 40, 0, 0, 150, 20, false},
        {"source partly outside", XFORM{0.5f, 0, 0, 0.5f, 0, 0}, 0, 0, 120, 100, 70, 50, 120, 100, false},
    };
    for (int kind = 0; kind < 4; ++kind) {
        HBITMAP bitmap = AxisTestSource(kind);
        HDC memory = CreateCompatibleDC(0);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        for (const TAxisTransferCase& c : cases) {
            for (int mode : {COLORONCOLOR, HALFTONE}) {
                for (int op = 0; op < 4; ++op) {
                    QImage painted[2];
                    for (int general = 0; general < 2; ++general) {
                        // The first pass uses the per-axis tables, the second the general path.
                        // The switch is set before each painting, so the order of the passes does
                        // not matter.
                        gdi::SetAxisAlignedTransfers(general == 0);
                        TGdiTestImage image(72, 64);
                        // A gradient in place of a plain ground, because SRCAND and the blend
                        // depend on what is beneath. A pixel taken to the wrong place would go
                        // unnoticed on one flat colour.
                        for (int y = 0; y < 64; ++y)
                            for (int x = 0; x < 72; ++x) image.Image.setPixel(x, y, qRgb(x * 3, y * 4, 200 - x));
                        // World transforms take effect only in the advanced graphics mode, so this
                        // has to come before the transform is set.
                        SetGraphicsMode(image.DC, GM_ADVANCED);
                        SetWorldTransform(image.DC, c.World);
                        SetStretchBltMode(image.DC, mode);
                        // The two rectangles share their left edge and meet at y = 30, which forms
                        // the L when the clip kind is 2.
                        test::SelectTestClip(image.DC, c.Clip, TRect{5, 4, 40, 30}, TRect{5, 30, 66, 50});
                        switch (op) {
                        case 0:
                        case 1:
                            StretchBlt(image.DC, c.X, c.Y, c.Width, c.Height, memory, c.SX, c.SY, c.SW, c.SH,
                                       op == 0 ? SRCCOPY : SRCAND);
                            break;
                        case 2:
                            // The transparent colour is read from the source itself, so it is
                            // certain to occur in it and some pixels really are left out.
                            TransparentBlt(image.DC, c.X, c.Y, c.Width, c.Height, memory, c.SX, c.SY, c.SW, c.SH,
                                           GetPixel(memory, c.SX + 1, c.SY + 1));
                            break;
                        default: {
                            BLENDFUNCTION blend;
                            blend.SourceConstantAlpha = 100;
                            // AlphaBlend fails when the source rectangle leaves the source, so it
                            // is cut to the bitmap: for a start of 120 and a width of 70 only 40
                            // remain. The destination keeps its size, which adds some stretching.
                            const int sw = std::min(c.SW, 160 - c.SX), sh = std::min(c.SH, 120 - c.SY);
                            AlphaBlend(image.DC, c.X, c.Y, c.Width, c.Height, memory, c.SX, c.SY, sw, sh, blend);
                        }
                        }
                        painted[general] = image.Image;
                    }
                    // Set back at once, since the second pass left the tables off and the setting
                    // outlasts this test.
                    gdi::SetAxisAlignedTransfers(true);
                    // Counting the differences gives one message per combination instead of one
                    // per pixel; there are 4 x 12 x 2 x 4 = 384 combinations.
                    int differing = 0;
                    for (int y = 0; y < 64; ++y)
                        for (int x = 0; x < 72; ++x) differing += painted[0].pixel(x, y) != painted[1].pixel(x, y);
                    EXPECT_EQ(differing, 0) << c.Name << ", source kind " << kind << ", mode " << mode << ", operation " << op;
                }
            }
        }
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
    }
}

TEST(GdiBlitTest, HalftoneKeepsAOneToOneTransferSharp) {
    for (int kind = 0; kind < 3; ++kind) {
        HBITMAP bitmap = AxisTestSource(kind);
        HDC memory = CreateCompatibleDC(0);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        TGdiTestImage source(160, 120);
        // An unscaled copy onto an image serves as the reference, so that colours are compared
        // with colours, whatever the depth of the source.
        BitBlt(source.DC, 0, 0, 160, 120, memory, 0, 0, SRCCOPY);
        for (bool tables : {true, false}) {
            gdi::SetAxisAlignedTransfers(tables);
            TGdiTestImage image(72, 64);
            SetGraphicsMode(image.DC, GM_ADVANCED);
            SetWorldTransform(image.DC, XFORM{1, 0, 0, 1, 7, -3});
            SetStretchBltMode(image.DC, HALFTONE);
            // The transform moves the destination (0, 3) to (7, 0) on the image. Image pixel (x +
            // 7, y) must therefore equal source pixel (x + 4, y + 3), with no averaging of
            // neighbours although HALFTONE is set.
            StretchBlt(image.DC, 0, 3, 60, 50, memory, 4, 3, 60, 50, SRCCOPY);
            int differing = 0;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 60; ++x) differing += image.At(x + 7, y) != source.At(x + 4, y + 3);
            EXPECT_EQ(differing, 0) << "source kind " << kind << (tables ? ", tables" : ", pixel by pixel");
        }
        gdi::SetAxisAlignedTransfers(true);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
    }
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
    // A source point (x, y) lands at (10 - 2y, 2 + 2x). The red pixel (3, 0) covers x from 8 to 10
    // and y from 8 to 10, so (9, 8) is red. The whole picture spans x from 6 to 10, which leaves
    // (12, 2) untouched.
    BitBlt(image.DC, 0, 0, 4, 2, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(image.At(9, 8), RGB(255, 0, 0));
    EXPECT_EQ(image.At(7, 2), RGB(255, 255, 255));
    EXPECT_EQ(image.At(12, 2), RGB(0, 0, 0));
    DeleteDC(memory);
    DeleteObject(source);
}

} // namespace
} // namespace korvo

/*
 * Checks GetDIBits by reading small bitmaps into caller-owned buffers and comparing the stored
 * bytes, the colour table and the header fields it writes back. Most tests take the same 3 x 2
 * sample bitmap, describe the wanted layout in a header with table space behind it, and pass both
 * to the call. A null bits pointer fills in only the header and table, and a bit count of zero
 * asks for the bitmap's own layout. Other tests cover sections read back unchanged, the numbering
 * of scan lines, and requests that must return 0 and leave the buffer alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi/GdiTestImage.h"

namespace korvo {
namespace {

// A header with room for a full colour table (or three masks) behind it.
struct TDibBitsInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
    // The cast relies on Colors following Header directly, as the table does in BITMAPINFO. The
    // pointer refers to this object, so the object must outlive the call it is passed to.
    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(this); }
    // With BI_BITFIELDS the first three table slots hold 32-bit masks in the order red, green,
    // blue instead of colours, so they are copied in as raw bytes.
    void Masks(uint32_t r, uint32_t g, uint32_t b) {
        const uint32_t masks[3] = {r, g, b};
        std::memcpy(Colors, masks, sizeof masks);
    }
};

// Fields not set here stay zero, biSize included, and the calls below accept that with the table
// starting right after the 40-byte header. A negative height asks for rows stored from the top
// down.
TDibBitsInfo DibBitsHeader(int width, int height, int bitCount, uint32_t compression = BI_RGB) {
    TDibBitsInfo info{};
    info.Header.biWidth = width;
    info.Header.biHeight = height;
    info.Header.biBitCount = uint16_t(bitCount);
    info.Header.biCompression = compression;
    return info;
}

// A 3 x 2 colour bitmap: red, green, blue on top; white, black, (0x80,
// 0x40, 0x20) below.
HBITMAP DibBitsSample() {
    HDC memory = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(0, 3, 2);
    // The bitmap is drawn through a temporary context and must be selected out again before that
    // context is deleted. The caller owns the returned handle and has to delete it.
    HGDIOBJ old = SelectObject(memory, bitmap);
    const COLORREF colors[6] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x80, 0x40, 0x20)};
    // The index runs row by row: i = 5 gives x = 2, y = 1, the brown pixel at the bottom right.
    for (int i = 0; i < 6; ++i) SetPixel(memory, i % 3, i / 3, colors[i]);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

// One layout to request and the bytes it must give. Masks matters only when Compression is
// BI_BITFIELDS, and TopDown turns into a negative height.
struct TDibBitsCase {
    const char* Name;
    int BitCount;
    uint32_t Compression;
    uint32_t Masks[3];
    bool TopDown;
    std::vector<uint8_t> Bytes; // the rows as stored, padding included
};

TEST(GdiDibBitsTest, AColourBitmapReadInEveryDepthGivesTheBytesBuiltByHand) {
    // Rows are padded to four bytes, so three 24-bit pixels take 9 bytes plus 3 of padding, each
    // pixel stored blue first. In 5-5-5 the brown becomes 16, 8, 4, which packs to 0x4104 and is
    // stored as 04 41. In 5-6-5 green keeps six bits, giving 16, 16, 4, or 0x8204. In 8 bits it is
    // 3 x 36 + 1 x 6 + 1 = 115. At one bit only white sets its bit, so the bottom row starts with
    // 0x80 and the top row is zero.
    const std::vector<TDibBitsCase> cases = {
        {"24 bits, bottom-up", 24, BI_RGB, {}, false,
         {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20, 0x40, 0x80, 0, 0, 0,
          0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0}},
        {"24 bits, top-down", 24, BI_RGB, {}, true,
         {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,
          0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20, 0x40, 0x80, 0, 0, 0}},
        {"32 bits", 32, BI_RGB, {}, false,
         {0xFF, 0xFF, 0xFF, 0, 0x00, 0x00, 0x00, 0, 0x20, 0x40, 0x80, 0,
          0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0x00, 0x00, 0}},
        {"16 bits 5-5-5", 16, BI_RGB, {}, false,
         {0xFF, 0x7F, 0x00, 0x00, 0x04, 0x41, 0, 0,
          0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}},
        {"16 bits 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, false,
         {0xFF, 0xFF, 0x00, 0x00, 0x04, 0x82, 0, 0,
          0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}},
        {"32 bits, blue-green-red fields", 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}, false,
         {0xFF, 0xFF, 0xFF, 0, 0x00, 0x00, 0x00, 0, 0x80, 0x40, 0x20, 0,
          0xFF, 0x00, 0x00, 0, 0x00, 0xFF, 0x00, 0, 0x00, 0x00, 0xFF, 0}},
        // The cube index is red x 36 + green x 6 + blue, each of 0..5.
        {"8 bits", 8, BI_RGB, {}, false, {215, 0, 115, 0, 180, 30, 5, 0}},
        // Default palette entries: 9 red, 10 green, 12 blue, 15 white; the
        // brown is as near dark red (1) as dark yellow (3), the first wins.
        {"4 bits", 4, BI_RGB, {}, false, {0xF0, 0x10, 0, 0, 0x9A, 0xC0, 0, 0}},
        {"1 bit", 1, BI_RGB, {}, false, {0x80, 0, 0, 0, 0x00, 0, 0, 0}},
    };
    HBITMAP bitmap = DibBitsSample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDibBitsInfo info = DibBitsHeader(3, c.TopDown ? -2 : 2, c.BitCount, c.Compression);
        // The masks are input to the call, so they have to be in the table before it runs.
        if (c.Compression == BI_BITFIELDS) info.Masks(c.Masks[0], c.Masks[1], c.Masks[2]);
        // Eight spare bytes follow the expected rows. The filler 0xAB makes a write past the end
        // visible, and also a row byte that was never written.
        std::vector<uint8_t> bits(c.Bytes.size() + 8, 0xAB);
        EXPECT_EQ(GetDIBits(0, bitmap, 0, 2, bits.data(), info.Info(), DIB_RGB_COLORS), 2);
        EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + ptrdiff_t(c.Bytes.size())), c.Bytes);
        // Nothing written past the rows.
        EXPECT_EQ(bits[c.Bytes.size()], 0xAB);
        // The size was left at zero in the request, so this value comes from the call itself.
        EXPECT_EQ(info.Header.biSizeImage, c.Bytes.size());
    }
    DeleteObject(bitmap);
}

TEST(GdiDibBitsTest, TablesOfTheLowDepthsAreFilledIn) {
    HBITMAP bitmap = DibBitsSample();
    TDibBitsInfo one = DibBitsHeader(3, 2, 1);
    // With no buffer given, no rows are copied. The call still fills the table and the image size,
    // and reports success with a nonzero result.
    ASSERT_NE(GetDIBits(0, bitmap, 0, 2, nullptr, one.Info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(one.Colors[0].rgbRed, 0);
    EXPECT_EQ(one.Colors[1].rgbRed, 255);
    EXPECT_EQ(one.Colors[1].rgbBlue, 255);
    // Three 1-bit pixels need one byte, padded to four, and two rows make 8.
    EXPECT_EQ(one.Header.biSizeImage, 8u);

    TDibBitsInfo four = DibBitsHeader(3, 2, 4);
    ASSERT_NE(GetDIBits(0, bitmap, 0, 2, nullptr, four.Info(), DIB_RGB_COLORS), 0);
    const uint32_t defaults[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                   0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD& q = four.Colors[i];
        // RGBQUAD stores blue first, so the channels are put together by name into 0xRRGGBB before
        // they are compared.
        EXPECT_EQ((uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue, defaults[i]) << i;
    }
    EXPECT_EQ(four.Header.biSizeImage, 8u);

    TDibBitsInfo eight = DibBitsHeader(3, 2, 8);
    ASSERT_NE(GetDIBits(0, bitmap, 0, 2, nullptr, eight.Info(), DIB_RGB_COLORS), 0);
    // Entry 115 splits into cube steps 3, 1, 1. Each step is worth 51, which gives 153, 51, 51.
    // The cube fills entries 0 to 215 and the greys take the rest.
    EXPECT_EQ(eight.Colors[115].rgbRed, 153);
    EXPECT_EQ(eight.Colors[115].rgbGreen, 51);
    EXPECT_EQ(eight.Colors[115].rgbBlue, 51);
    EXPECT_EQ(eight.Colors[216].rgbRed, 6); // the first of the greys
    EXPECT_EQ(eight.Colors[255].rgbRed, 249);

    // With a logical palette in the context, the 8-bit table is that palette.
    std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = 0x300;
    log->palNumEntries = 2;
    log->palPalEntry[0] = PALETTEENTRY{0x80, 0x40, 0x20, 0};
    reinterpret_cast<PALETTEENTRY*>(&log->palPalEntry[0])[1] = PALETTEENTRY{0, 0, 0xFF, 0};
    HPALETTE palette = CreatePalette(log);
    test::TGdiTestImage screen(4, 4);
    SelectPalette(screen.DC, palette, false);
    TDibBitsInfo paletted = DibBitsHeader(3, 2, 8);
    std::vector<uint8_t> bits(8);
    // The palette is found through the context, so this call passes screen.DC where the others
    // pass 0. Green lies nearer to the brown than to black, by squared distance 53889 against
    // 65025, which agrees with the index 0 expected for it below.
    EXPECT_EQ(GetDIBits(screen.DC, bitmap, 0, 2, bits.data(), paletted.Info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(paletted.Colors[0].rgbRed, 0x80);
    EXPECT_EQ(paletted.Colors[1].rgbBlue, 0xFF);
    EXPECT_EQ(paletted.Colors[2].rgbBlue, 0);
    // Nearest entries (the rest of the table is black): bottom row white,
    // black, the brown; top row red, green, blue.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 2, 0, 0, 0, 0, 1, 0}));
    // The default palette is selected back in first, so that the palette is no longer in use by
    // the context when it is deleted.
    SelectPalette(screen.DC, GetStockObject(DEFAULT_PALETTE), false);
    DeleteObject(palette);
    DeleteObject(bitmap);
}

TEST(GdiDibBitsTest, TheTableFollowsALongerHeader) {
    HBITMAP bitmap = DibBitsSample();
    // The header claims 108 bytes, so the two table entries belong at offset 108 and not at 40.
    // The filler 0xCD shows which bytes the call has touched.
    std::vector<uint8_t> buffer(108 + 2 * sizeof(RGBQUAD), 0xCD);
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biSize = 108;
    info->bmiHeader.biWidth = 3;
    info->bmiHeader.biHeight = 2;
    info->bmiHeader.biBitCount = 1;
    EXPECT_NE(GetDIBits(0, bitmap, 0, 2, nullptr, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(buffer[108], 0);       // black
    EXPECT_EQ(buffer[108 + 4], 255); // white
    EXPECT_EQ(buffer[40], 0xCD);     // the rest of the longer header untouched
    // The same buffer now asks for the bitmap's own layout. The caller's biSize must survive while
    // the depth is replaced by 32.
    info->bmiHeader.biBitCount = 0;
    EXPECT_NE(GetDIBits(0, bitmap, 0, 0, nullptr, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info->bmiHeader.biSize, 108u);
    EXPECT_EQ(info->bmiHeader.biBitCount, 32);
    DeleteObject(bitmap);
}

TEST(GdiDibBitsTest, ADibSectionReadInItsOwnLayoutComesBackByteForByte) {
    // 8 bits, indices beyond the used part of the table included.
    TDibBitsInfo info = DibBitsHeader(5, 3, 8);
    // Only three colours are declared, yet the pixels below also use indices such as 200 and 255.
    // Matching them by colour would lose those indices, since the entries past the third read back
    // as black.
    info.Header.biClrUsed = 3;
    info.Colors[0] = RGBQUAD{1, 2, 3, 0};
    info.Colors[1] = RGBQUAD{4, 5, 6, 0};
    info.Colors[2] = RGBQUAD{7, 8, 9, 0};
    void* bits = nullptr;
    // The call returns a pointer to the section's own pixel memory, so the test can store exact
    // bytes there. That memory belongs to the bitmap and must not be used after DeleteObject.
    HBITMAP dib = CreateDIBSection(0, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    const uint8_t stored[24] = {0, 1, 2, 200, 255, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, 9, 8, 7, 6, 5, 0, 0, 0};
    std::memcpy(bits, stored, sizeof stored);
    TDibBitsInfo read = DibBitsHeader(5, 3, 8);
    uint8_t out[24] = {};
    EXPECT_EQ(GetDIBits(0, dib, 0, 3, out, read.Info(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(std::memcmp(out, stored, sizeof stored), 0);
    // The quad was written as blue 7, green 8, red 9, so red is the last of the three values.
    EXPECT_EQ(read.Colors[2].rgbRed, 9);
    EXPECT_EQ(read.Colors[200].rgbRed, 0);
    DeleteObject(dib);

    // 4 bits: the pad nibble of each row survives too.
    TDibBitsInfo nibbles = DibBitsHeader(3, 2, 4);
    nibbles.Colors[1] = RGBQUAD{1, 2, 3, 0};
    dib = CreateDIBSection(0, nibbles.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    // Three pixels fill a byte and a half. In the first row 0x1F, 0xE7 the pixels are 1, F and E,
    // and the 7 is padding.
    const uint8_t stored4[8] = {0x1F, 0xE7, 0, 0, 0x23, 0x4A, 0, 0};
    std::memcpy(bits, stored4, sizeof stored4);
    TDibBitsInfo read4 = DibBitsHeader(3, 2, 4);
    uint8_t out4[8] = {};
    EXPECT_EQ(GetDIBits(0, dib, 0, 2, out4, read4.Info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(out4, stored4, sizeof stored4), 0);
    EXPECT_EQ(read4.Colors[1].rgbRed, 3);
    DeleteObject(dib);

    // 32 bits: the fourth bytes (alpha) survive.
    TDibBitsInfo argb = DibBitsHeader(2, -1, 32);
    dib = CreateDIBSection(0, argb.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    const uint8_t pixels[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    std::memcpy(bits, pixels, sizeof pixels);
    // The section is top-down and the request bottom-up, but with a single row both orders give
    // the same bytes.
    TDibBitsInfo read32 = DibBitsHeader(2, 1, 32);
    uint8_t out32[8] = {};
    EXPECT_EQ(GetDIBits(0, dib, 0, 1, out32, read32.Info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(std::memcmp(out32, pixels, sizeof pixels), 0);
    DeleteObject(dib);
}

TEST(GdiDibBitsTest, ScanLinesAreCountedInTheOrderTheRowsAreStored) {
    HBITMAP bitmap = DibBitsSample();
    // Scan line 1 of a bottom-up layout is the top row, of a top-down one the bottom row.
    TDibBitsInfo up = DibBitsHeader(3, 2, 24);
    std::vector<uint8_t> row(12);
    EXPECT_EQ(GetDIBits(0, bitmap, 1, 5, row.data(), up.Info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(row[2], 0xFF); // red
    TDibBitsInfo down = DibBitsHeader(3, -2, 24);
    EXPECT_EQ(GetDIBits(0, bitmap, 1, 1, row.data(), down.Info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(row[0], 0xFF); // white
    EXPECT_EQ(row[3], 0x00);
    // A start line equal to the height leaves nothing to copy, so the result is 0.
    EXPECT_EQ(GetDIBits(0, bitmap, 2, 1, row.data(), up.Info(), DIB_RGB_COLORS), 0);
    DeleteObject(bitmap);
}

TEST(GdiDibBitsTest, AHeaderOfDepthZeroIsFilledWithTheBitmapsOwnLayout) {
    // A bitmap and the layout it must report for itself. SizeImage is the padded row times two: 12
    // x 2 = 24 at 32 bits, 8 x 2 = 16 at 16 bits, and 4 x 2 = 8 for both 8 bits and 1 bit.
    struct TOwn {
        const char* Name;
        HBITMAP Bitmap;
        int BitCount;
        uint32_t Compression;
        uint32_t SizeImage;
    };
    TDibBitsInfo fields = DibBitsHeader(3, 2, 16, BI_BITFIELDS);
    fields.Masks(0xF800, 0x07E0, 0x001F);
    TDibBitsInfo eight = DibBitsHeader(3, 2, 8);
    const TOwn cases[] = {
        {"compatible", CreateCompatibleBitmap(0, 3, 2), 32, BI_RGB, 24},
        {"monochrome", CreateBitmap(3, 2, 1, 1, nullptr), 1, BI_RGB, 8},
        {"8-bit section", CreateDIBSection(0, eight.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0), 8, BI_RGB, 8},
        {"5-6-5 section", CreateDIBSection(0, fields.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0), 16, BI_BITFIELDS, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDibBitsInfo info{};
        // Only the header size is given. The zero bit count makes this a question about the
        // layout, so no rows are requested either.
        info.Header.biSize = 40;
        EXPECT_NE(GetDIBits(0, c.Bitmap, 0, 0, nullptr, info.Info(), DIB_RGB_COLORS), 0);
        EXPECT_EQ(info.Header.biWidth, 3);
        EXPECT_EQ(info.Header.biHeight, 2);
        EXPECT_EQ(info.Header.biBitCount, c.BitCount);
        EXPECT_EQ(info.Header.biCompression, c.Compression);
        EXPECT_EQ(info.Header.biSizeImage, c.SizeImage);
        // For a layout with bit fields the masks are written behind the header, where a colour
        // table would otherwise start.
        if (c.Compression == BI_BITFIELDS) {
            uint32_t masks[3];
            std::memcpy(masks, info.Colors, sizeof masks);
            EXPECT_EQ(masks[1], 0x07E0u);
        }
        // The handles were created inside the array, and each is released at the end of its own
        // pass.
        DeleteObject(c.Bitmap);
    }
}

TEST(GdiDibBitsTest, BadRequestsCopyNothing) {
    HBITMAP bitmap = DibBitsSample();
    // A request that has to be refused. Info is held by value, so a case can be altered after it
    // is added.
    struct TBad {
        const char* Name;
        TDibBitsInfo Info;
        unsigned Usage;
    };
    std::vector<TBad> cases;
    // Each case starts from a header for the 3 x 2 sample and spoils one thing. Changes made
    // through cases.back() apply to the case just added, so they must come straight after its
    // push_back.
    cases.push_back({"width differs", DibBitsHeader(4, 2, 24), DIB_RGB_COLORS});
    cases.push_back({"height differs", DibBitsHeader(3, 3, 24), DIB_RGB_COLORS});
    cases.push_back({"2 bits", DibBitsHeader(3, 2, 2), DIB_RGB_COLORS});
    cases.push_back({"palette indices", DibBitsHeader(3, 2, 8), DIB_PAL_COLORS});
    cases.push_back({"fields of 24 bits", DibBitsHeader(3, 2, 24, BI_BITFIELDS), DIB_RGB_COLORS});
    cases.push_back({"broken mask", DibBitsHeader(3, 2, 16, BI_BITFIELDS), DIB_RGB_COLORS});
    // The red mask 0xF00F has a gap between its set bits, so it does not describe one continuous
    // field.
    cases.back().Info.Masks(0xF00F, 0x07E0, 0x001F);
    cases.push_back({"overlapping masks", DibBitsHeader(3, 2, 32, BI_BITFIELDS), DIB_RGB_COLORS});
    // Green 0x00FFFF also covers the low eight bits that belong to blue.
    cases.back().Info.Masks(0xFF0000, 0x00FFFF, 0x0000FF);
    cases.push_back({"mask beyond 16 bits", DibBitsHeader(3, 2, 16, BI_BITFIELDS), DIB_RGB_COLORS});
    // Red 0x1F0000 starts at bit 16, outside a 16-bit pixel.
    cases.back().Info.Masks(0x1F0000, 0x07E0, 0x001F);
    cases.push_back({"core header", DibBitsHeader(3, 2, 24), DIB_RGB_COLORS});
    cases.back().Info.Header.biSize = 12;
    cases.push_back({"header too long", DibBitsHeader(3, 2, 24), DIB_RGB_COLORS});
    // The longest standard bitmap header has 124 bytes, so 125 is the first length beyond it.
    cases.back().Info.Header.biSize = 125;
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The buffer is larger than any of these layouts would need, 36 bytes for three 24-bit
        // rows being the most, and all 64 bytes must still hold the filler afterwards.
        std::vector<uint8_t> bits(64, 0xAB);
        EXPECT_EQ(GetDIBits(0, bitmap, 0, 2, bits.data(), c.Info.Info(), c.Usage), 0);
        EXPECT_EQ(bits, std::vector<uint8_t>(64, 0xAB));
    }
    DeleteObject(bitmap);
}

} // namespace
} // namespace korvo

/*
 * Checks how a 256-entry palette display maps the colours drawn on it, and that devices and
 * bitmaps with full colours leave them alone. The tests select a logical palette into the DC of a
 * small image and realise it, since selecting alone does not load its colours into the device.
 * FilledWith then paints a colour and reads back what the device made of it. Before a palette is
 * deleted, its DC is put back on the stock palette, by SelectPalette or by RestoreDC.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "gdi/GdiTestImage.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// A logical palette of the colours given.
HPALETTE PaletteOf(const std::vector<COLORREF>& colors) {
    // LOGPALETTE already declares one entry, so the buffer is one entry larger than needed and
    // stays valid for an empty list.
    std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = 0x300;
    log->palNumEntries = uint16_t(colors.size());
    // The entries start at palPalEntry, inside the structure; starting at sizeof(LOGPALETTE) would
    // skip the first one.
    auto* entries = reinterpret_cast<PALETTEENTRY*>(buffer.data() + offsetof(LOGPALETTE, palPalEntry));
    for (size_t i = 0; i < colors.size(); ++i)
        entries[i] = PALETTEENTRY{GetRValue(colors[i]), GetGValue(colors[i]), GetBValue(colors[i]), 0};
    return CreatePalette(log);
}

// Returns the colour the device really stored, which differs from the one asked for when the
// palette has no such entry. The fill overwrites the top left 4 x 4 pixels of the image.
COLORREF FilledWith(TGdiTestImage& image, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(image.DC, TRect{0, 0, 4, 4}, brush);
    DeleteObject(brush);
    return image.At(1, 1);
}

constexpr COLORREF kSlate = RGB(0x12, 0x34, 0x56), kIce = RGB(0x9A, 0xBC, 0xDE), kRust = RGB(0xB0, 0x40, 0x10);

TEST(GdiPaletteTest, APaletteDisplayAnswersAsOne) {
    TGdiTestImage palette(4, 4, RGB(255, 255, 255), TDeviceKind::PaletteDisplay);
    TGdiTestImage display(4, 4);
    EXPECT_TRUE(GetDeviceCaps(palette.DC, RASTERCAPS) & RC_PALETTE);
    EXPECT_FALSE(GetDeviceCaps(display.DC, RASTERCAPS) & RC_PALETTE);
    EXPECT_EQ(GetDeviceCaps(palette.DC, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(palette.DC, NUMCOLORS), 20);
    EXPECT_EQ(GetDeviceCaps(palette.DC, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(display.DC, SIZEPALETTE), 0);
    EXPECT_EQ(GetCurrentObject(palette.DC, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    // A count of 0 with no buffer asks for the number of entries.
    EXPECT_EQ(GetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, 0, nullptr), 20u);
}

TEST(GdiPaletteTest, ColoursLandOnTheRealisedPalette) {
    TGdiTestImage image(4, 4, RGB(255, 255, 255), TDeviceKind::PaletteDisplay);
    // With the static colours only, the nearest of them: navy.
    EXPECT_EQ(FilledWith(image, kSlate), RGB(0, 0, 0x80));
    // A static colour, a repeat and white take no entry of their own.
    HPALETTE palette = PaletteOf({kSlate, RGB(255, 0, 0), kSlate, kIce, RGB(255, 255, 255)});
    EXPECT_EQ(SelectPalette(image.DC, palette, false), GetStockObject(DEFAULT_PALETTE));
    // Of five entries, red and white match static colours and the second slate repeats the first,
    // which leaves slate and ice: 2.
    EXPECT_EQ(RealizePalette(image.DC), 2u);
    EXPECT_EQ(FilledWith(image, kSlate), kSlate);
    EXPECT_EQ(FilledWith(image, kIce), kIce);
    // Lines, text and transfers land there as well.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x13, 0x35, 0x57));
    HGDIOBJ oldPen = SelectObject(image.DC, pen);
    MoveToEx(image.DC, 0, 0, nullptr);
    LineTo(image.DC, 4, 0);
    // The pen is one step off slate in each channel, so an exact slate here shows the pen colour
    // was mapped to the nearest entry.
    EXPECT_EQ(image.At(2, 0), kSlate);
    SelectObject(image.DC, oldPen);
    DeleteObject(pen);

    std::vector<PALETTEENTRY> system(256);
    EXPECT_EQ(GetSystemPaletteEntries(image.DC, 0, 256, system.data()), 256u);
    // The first ten static colours hold slots 0 to 9, so new entries start at 10 in palette order:
    // slate, then ice. Slot 12 is still unused and reads as zero.
    EXPECT_EQ(system[10].peRed, 0x12);
    EXPECT_EQ(system[11].peBlue, 0xDE);
    EXPECT_EQ(system[12].peRed, 0);
    EXPECT_EQ(system[9].peBlue, 0xF0);   // the last static colour of the first half
    EXPECT_EQ(system[255].peGreen, 255); // white
    SelectPalette(image.DC, GetStockObject(DEFAULT_PALETTE), false);
    DeleteObject(palette);
}

TEST(GdiPaletteTest, ForegroundReplacesTheFreeEntriesAndBackgroundAddsToThem) {
    TGdiTestImage image(4, 4, RGB(255, 255, 255), TDeviceKind::PaletteDisplay);
    HPALETTE first = PaletteOf({kSlate});
    HPALETTE second = PaletteOf({kIce});
    HPALETTE third = PaletteOf({kRust, kIce});
    SelectPalette(image.DC, first, false);
    EXPECT_EQ(RealizePalette(image.DC), 1u);
    SelectPalette(image.DC, second, false);
    EXPECT_EQ(RealizePalette(image.DC), 1u);
    // Realising the second palette in the foreground gave up the slot of slate, so slate falls
    // back to some other entry.
    EXPECT_NE(FilledWith(image, kSlate), kSlate);
    // With true the palette is realised as a background one: rust takes a free slot and ice keeps
    // the slot it has.
    SelectPalette(image.DC, third, true);
    EXPECT_EQ(RealizePalette(image.DC), 1u); // the ice entry is there already
    EXPECT_EQ(FilledWith(image, kIce), kIce);
    EXPECT_EQ(FilledWith(image, kRust), kRust);
    SelectPalette(image.DC, GetStockObject(DEFAULT_PALETTE), false);
    for (HPALETTE p : {first, second, third}) DeleteObject(p);
}

TEST(GdiPaletteTest, OtherDevicesAndSectionsKeepTheirColours) {
    TGdiTestImage display(4, 4);
    HPALETTE palette = PaletteOf({kSlate});
    SelectPalette(display.DC, palette, false);
    EXPECT_EQ(RealizePalette(display.DC), 0u);
    EXPECT_EQ(GetSystemPaletteEntries(display.DC, 0, 1, nullptr), 0u);
    EXPECT_EQ(FilledWith(display, kRust), kRust);

    // A 24-bit section in a memory context of a palette display.
    TGdiTestImage screen(4, 4, RGB(255, 255, 255), TDeviceKind::PaletteDisplay);
    HDC memory = CreateCompatibleDC(screen.DC);
    EXPECT_TRUE(GetDeviceCaps(memory, RASTERCAPS) & RC_PALETTE);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    HBITMAP dib = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    SetPixel(memory, 0, 0, kRust);
    // The screen has no rust entry, so a mapped pixel would read back differently; the section
    // stores its own 24-bit colours although its DC reports RC_PALETTE.
    EXPECT_EQ(GetPixel(memory, 0, 0), kRust);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    SelectPalette(display.DC, GetStockObject(DEFAULT_PALETTE), false);
    DeleteObject(palette);
}

TEST(GdiPaletteTest, TheSelectedPaletteIsPartOfTheSavedState) {
    TGdiTestImage image(4, 4, RGB(255, 255, 255), TDeviceKind::PaletteDisplay);
    HPALETTE palette = PaletteOf({kSlate, kIce});
    const int saved = SaveDC(image.DC);
    SelectPalette(image.DC, palette, false);
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_PAL), palette);
    RestoreDC(image.DC, saved);
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    std::vector<PALETTEENTRY> entries(3);
    // Three entries are asked for from index 1 of a palette of two, so only the ice entry is
    // copied.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 3, entries.data()), 1u);
    EXPECT_EQ(entries[0].peGreen, 0xBC);
    DeleteObject(palette);

    // A palette without entries or of another version is refused.
    LOGPALETTE bad{};
    bad.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(&bad), 0u);
    bad.palNumEntries = 1;
    // The entry count is valid now, which leaves the version as the reason for the refusal.
    bad.palVersion = 0x200;
    EXPECT_EQ(CreatePalette(&bad), 0u);
}

} // namespace
} // namespace korvo

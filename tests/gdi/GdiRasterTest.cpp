/*
 * Checks the pixels and state that the GDI layer produces for mix modes, pens, brushes, clips,
 * regions, handles, device capabilities and edges. Most tests draw on a fresh TGdiTestImage
 * through its DC and compare single pixels with values worked out by hand or by a formula.
 * GdiCrossHatchAt gives the expected hatch, GdiRunsAlong turns a dashed line into run lengths, and
 * GdiRegionRects unpacks a region into its rectangles. A pen or brush that is deleted is first
 * taken out of the DC, by selecting a stock object or restoring a saved state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// Runs 16 modes with 4 pen and 4 destination colours, 256 cases, each on a new image so that no
// result feeds the next.
TEST(GdiRop2Test, EveryMixModeMatchesItsBitwiseFormula) {
    using TMix = std::function<uint32_t(uint32_t, uint32_t)>;
    // The table follows the numeric order of the R2 constants, which start at R2_BLACK = 1, so
    // mode m is found at index m - 1. Mode 7, R2_XORPEN, meets p ^ d: a white pen over 3C 5A A5
    // gives C3 A5 5A.
    const TMix formulas[16] = {
        [](uint32_t, uint32_t) { return 0u; },           [](uint32_t p, uint32_t d) { return ~(p | d); },
        [](uint32_t p, uint32_t d) { return ~p & d; },   [](uint32_t p, uint32_t) { return ~p; },
        [](uint32_t p, uint32_t d) { return p & ~d; },   [](uint32_t, uint32_t d) { return ~d; },
        [](uint32_t p, uint32_t d) { return p ^ d; },    [](uint32_t p, uint32_t d) { return ~(p & d); },
        [](uint32_t p, uint32_t d) { return p & d; },    [](uint32_t p, uint32_t d) { return ~(p ^ d); },
        [](uint32_t, uint32_t d) { return d; },          [](uint32_t p, uint32_t d) { return ~p | d; },
        [](uint32_t p, uint32_t) { return p; },          [](uint32_t p, uint32_t d) { return p | ~d; },
        [](uint32_t p, uint32_t d) { return p | d; },    [](uint32_t, uint32_t) { return 0xFFFFFFu; },
    };
    // Black and white alone produce the four pairs of pen and destination bits; the two mixed
    // colours have different channels, so a swapped channel would show too.
    const COLORREF samples[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0x3C, 0x5A, 0xA5), RGB(0xF0, 0x0F, 0x81)};
    for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
        for (COLORREF pen : samples) {
            for (COLORREF dest : samples) {
                TGdiTestImage image(4, 3, dest);
                HPEN made = CreatePen(PS_SOLID, 1, pen);
                SelectObject(image.DC, made);
                SetROP2(image.DC, mode);
                MoveToEx(image.DC, 0, 1, nullptr);
                LineTo(image.DC, 3, 1);
                SelectObject(image.DC, GetStockObject(BLACK_PEN));
                DeleteObject(made);
                // The complements also set the top byte, which a COLORREF leaves at zero, hence
                // the mask.
                EXPECT_EQ(image.At(1, 1), formulas[mode - 1](pen, dest) & 0xFFFFFF)
                    << "mode " << mode << " pen " << std::hex << pen << " dest " << dest;
                // The row above the line has to keep the destination colour, whatever the mode.
                EXPECT_EQ(image.At(1, 0), dest);
            }
        }
    }
}

// Since (d ^ p) ^ p = d, the second polygon undoes the first only if both passes touch the same
// pixels with the same values. The star crosses itself and its wide outline overlaps the hatched
// fill, which tests that as well.
TEST(GdiRop2Test, XorTwiceRestoresTheImage) {
    TGdiTestImage image(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) image.Image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 0xFF));
    // A plain QImage assignment would share the pixel buffer with the image being painted; copy()
    // takes the pixels as they are now.
    const QImage before = image.Image.copy();
    HPEN pen = CreatePen(PS_SOLID, 5, RGB(0x12, 0x34, 0x56));
    HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(0xAB, 0xCD, 0xEF));
    SelectObject(image.DC, pen);
    SelectObject(image.DC, brush);
    SetROP2(image.DC, R2_XORPEN);
    const TPoint star[] = {{5, 5}, {35, 8}, {10, 25}, {20, 2}, {30, 28}};
    Polygon(image.DC, star, 5);
    EXPECT_NE(image.Image, before);
    Polygon(image.DC, star, 5);
    EXPECT_EQ(image.Image, before);
}

// A thin line mixed pixel by pixel changes each pixel it covers once, also
// one it passes twice: a polyline that runs back over itself, solid and dotted.
TEST(GdiPenTest, ThinXorPolylineOverItselfMixesEachPixelOnce) {
    for (const int style : {PS_SOLID, PS_DOT}) {
        TGdiTestImage image(40, 12);
        HPEN pen = CreatePen(style, 1, RGB(255, 0, 0));
        SelectObject(image.DC, pen);
        SetROP2(image.DC, R2_XORPEN);
        // Red XOR white gives cyan, and a second XOR would turn the pixel white again, so cyan
        // pixels are those mixed an odd number of times.
        const TPoint thereAndBack[] = {{2, 5}, {30, 5}, {2, 5}};
        Polyline(image.DC, thereAndBack, 3);
        int cyan = 0;
        for (int x = 0; x < 40; ++x) cyan += image.At(x, 5) == RGB(0, 255, 255);
        // The way out covers x = 2 to 29, 28 pixels; whether the turning point at 30 is painted is
        // left open. The dotted pen has gaps on the same stretch, so its bound is lower.
        EXPECT_GE(cyan, style == PS_SOLID ? 28 : 10) << style;
        SelectObject(image.DC, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

// Cross hatch cells: lines on column 0 and row 0 of every 8 x 8 cell from the brush origin.
bool GdiCrossHatchAt(int x, int y) { return x % 8 == 0 || y % 8 == 0; }

TEST(GdiBrushTest, OpaqueCrossHatchPaintsEveryEighthDeviceRowAndColumn) {
    for (bool translated : {false, true}) {
        TGdiTestImage image(40, 40, RGB(0, 255, 0));
        HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
        SetBkColor(image.DC, RGB(0, 0, 255));
        SetBkMode(image.DC, OPAQUE);
        TRect area{0, 0, 32, 32};
        if (translated) {
            // SetWorldTransform needs the advanced graphics mode, so this comes first.
            ASSERT_TRUE(SetGraphicsMode(image.DC, GM_ADVANCED));
            ASSERT_TRUE(SetWorldTransform(image.DC, XFORM{1, 0, 0, 1, 3, 5}));
            // Moved by (3, 5), the area 29 x 27 again ends at device column and row 32.
            area = TRect{0, 0, 29, 27};
        }
        FillRect(image.DC, area, hatch);
        DeleteObject(hatch);
        // The expected hatch is computed from device coordinates in both rounds: the translation
        // moves the area but not the pattern, so lines stay on columns 8, 16 and 24 instead of
        // moving to 11, 19 and 27.
        for (int y = translated ? 5 : 0; y < 32; ++y)
            for (int x = translated ? 3 : 0; x < 32; ++x)
                ASSERT_EQ(image.At(x, y), GdiCrossHatchAt(x, y) ? RGB(255, 0, 0) : RGB(0, 0, 255))
                    << x << "," << y << (translated ? " translated" : "");
        EXPECT_EQ(image.At(35, 35), RGB(0, 255, 0));
    }
}

TEST(GdiBrushTest, TransparentHatchKeepsTheDestinationAndAdjacentFillsJoin) {
    TGdiTestImage image(40, 40, RGB(0, 255, 0));
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
    SelectObject(image.DC, hatch);
    SelectObject(image.DC, GetStockObject(NULL_PEN));
    SetBkMode(image.DC, TRANSPARENT);
    // Two polygons sharing the edge x = 16; the null pen leaves only the fills.
    const TPoint left[] = {{0, 0}, {16, 0}, {16, 32}, {0, 32}};
    const TPoint right[] = {{16, 0}, {32, 0}, {32, 32}, {16, 32}};
    Polygon(image.DC, left, 4);
    Polygon(image.DC, right, 4);
    SelectObject(image.DC, GetStockObject(WHITE_BRUSH));
    DeleteObject(hatch);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(image.At(x, y), GdiCrossHatchAt(x, y) ? RGB(255, 0, 0) : RGB(0, 255, 0)) << x << "," << y;
    // Row 8 is a hatch row, but x = 33 lies to the right of both polygons.
    EXPECT_EQ(image.At(33, 8), RGB(0, 255, 0));
}

TEST(GdiBrushTest, MonochromePatternFollowsTheBrushOrigin) {
    // Each row of a bitmap passed to CreateBitmap is padded to 16 bits, hence the zero after every
    // pattern byte. 0x7F clears only the highest bit, the leftmost pixel, so the pattern has a
    // single 0 bit, at (0, 0).
    const uint8_t rows[16] = {0x7F, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(bits);
    TGdiTestImage image(16, 16);
    SetTextColor(image.DC, RGB(10, 20, 30)); // 0 bits
    SetBkColor(image.DC, RGB(200, 200, 200)); // 1 bits
    SetBrushOrgEx(image.DC, 2, 3, nullptr);
    FillRect(image.DC, TRect{0, 0, 16, 16}, pattern);
    // With the origin at (2, 3) the 0 bit lands on that pixel and again 8 further each way, at
    // (10, 11). The two pixels checked after that are its right and lower neighbours, which are 1
    // bits.
    EXPECT_EQ(image.At(2, 3), RGB(10, 20, 30));
    EXPECT_EQ(image.At(10, 11), RGB(10, 20, 30));
    EXPECT_EQ(image.At(3, 3), RGB(200, 200, 200));
    EXPECT_EQ(image.At(2, 4), RGB(200, 200, 200));
    DeleteObject(pattern);
    DeleteObject(bits);
}

// The run lengths of black and white along row y from x = 0 up to the end.
std::vector<int> GdiRunsAlong(const TGdiTestImage& image, int y, int end) {
    std::vector<int> runs;
    // The first run takes the colour at x = 0, whichever it is. The result holds lengths without
    // colours, so a caller must check the first pixel itself to know which runs are the dashes.
    COLORREF current = image.At(0, y);
    int length = 0;
    for (int x = 0; x < end; ++x) {
        if (image.At(x, y) == current) {
            ++length;
        } else {
            runs.push_back(length);
            current = image.At(x, y);
            length = 1;
        }
    }
    // The last run is closed by the end of the range, not by a change of colour. An end of 0 gives
    // a single run of length 0.
    runs.push_back(length);
    return runs;
}

TEST(GdiPenTest, DashedCosmeticPensFollowTheFixedPatterns) {
    struct TDashCase {
        int Style;
        std::vector<int> Runs;
    };
    // The lengths alternate dash and gap. PS_DASH repeats 18 + 6 and is cut after its fourth dash,
    // 90 pixels in all; the two dash-dot patterns repeat every 24 pixels and are shown twice, 48
    // pixels.
    const TDashCase cases[] = {
        {PS_DASH, {18, 6, 18, 6, 18, 6, 18}},
        {PS_DOT, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {PS_DASHDOT, {9, 6, 3, 6, 9, 6, 3, 6}},
        {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3, 9, 3, 3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        int length = 0;
        for (int run : c.Runs) length += run;
        TGdiTestImage image(length + 10, 5);
        HPEN pen = CreatePen(c.Style, 1, 0);
        SelectObject(image.DC, pen);
        // The gaps must stay white; an opaque background would paint them in the background
        // colour.
        SetBkMode(image.DC, TRANSPARENT);
        MoveToEx(image.DC, 0, 2, nullptr);
        // LineTo leaves out its end point, so the line covers x = 0 to length - 1, just the range
        // that is measured.
        LineTo(image.DC, length, 2);
        EXPECT_EQ(GdiRunsAlong(image, 2, length), c.Runs) << "style " << c.Style;
        // The same lengths would come out with dashes and gaps exchanged; a black first pixel
        // rules that out.
        EXPECT_EQ(image.At(0, 2), RGB(0, 0, 0));
        SelectObject(image.DC, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(GdiPenTest, OpaqueBackgroundFillsTheGapsOfStyledPens) {
    TGdiTestImage image(30, 3);
    HPEN pen = CreatePen(PS_DASH, 0, RGB(255, 0, 0));
    SelectObject(image.DC, pen);
    SetBkColor(image.DC, RGB(0, 0, 255));
    // The background mode is left at its default, opaque. The dash covers x = 0 to 17 and the gap
    // 18 to 23, so x = 5 shows the pen and x = 20 the background colour.
    MoveToEx(image.DC, 0, 1, nullptr);
    LineTo(image.DC, 30, 1);
    EXPECT_EQ(image.At(5, 1), RGB(255, 0, 0));
    EXPECT_EQ(image.At(20, 1), RGB(0, 0, 255));
    SelectObject(image.DC, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(GdiPenTest, WidePenCornerIsRoundAndLineToLeavesTheLastPixel) {
    TGdiTestImage image(100, 100);
    HPEN wide = CreatePen(PS_SOLID, 9, 0);
    SelectObject(image.DC, wide);
    // The pen reaches about 4.5 pixels to each side. From the corner, (52, 47) is 3.6 away and
    // inside the round join, while (54, 46) is 5.7 away, though only 4 along each axis. On the
    // horizontal arm, y = 53 is within reach and y = 57 is not.
    const TPoint corner[] = {{10, 50}, {50, 50}, {50, 90}};
    Polyline(image.DC, corner, 3);
    EXPECT_EQ(image.At(50, 50), RGB(0, 0, 0));
    EXPECT_EQ(image.At(30, 53), RGB(0, 0, 0));
    EXPECT_EQ(image.At(52, 47), RGB(0, 0, 0));             // within the round join
    EXPECT_EQ(image.At(54, 46), RGB(255, 255, 255));       // in the mitre square, outside the join
    EXPECT_EQ(image.At(30, 57), RGB(255, 255, 255));
    SelectObject(image.DC, GetStockObject(BLACK_PEN));
    DeleteObject(wide);

    MoveToEx(image.DC, 2, 2, nullptr);
    LineTo(image.DC, 10, 2);
    EXPECT_EQ(image.At(9, 2), RGB(0, 0, 0));
    EXPECT_EQ(image.At(10, 2), RGB(255, 255, 255));
    MoveToEx(image.DC, 2, 10, nullptr);
    LineTo(image.DC, 8, 16);
    EXPECT_EQ(image.At(7, 15), RGB(0, 0, 0));
    EXPECT_EQ(image.At(8, 16), RGB(255, 255, 255));
}

TEST(GdiClipTest, ClipPathDifferencePaintsOnlyOutside) {
    TGdiTestImage image(40, 40);
    // Between BeginPath and EndPath the rectangle is recorded instead of drawn, so the black
    // outline does not appear: the pixel at (10, 20), on its left edge, is still white at the end.
    BeginPath(image.DC);
    Rectangle(image.DC, 10, 10, 30, 30);
    EndPath(image.DC);
    // RGN_DIFF takes the area of the path out of the clip, which leaves the surroundings of the
    // rectangle open to the fill.
    ASSERT_TRUE(SelectClipPath(image.DC, RGN_DIFF));
    FillRect(image.DC, TRect{0, 0, 40, 40}, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(image.At(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(20, 20), RGB(255, 255, 255));
    EXPECT_EQ(image.At(35, 35), RGB(0, 0, 0));
    EXPECT_EQ(image.At(10, 20), RGB(255, 255, 255));
}

TEST(GdiClipTest, RestoreDCBringsBackClipPenAndBrush) {
    TGdiTestImage image(20, 20);
    const HGDIOBJ pen = GetCurrentObject(image.DC, OBJ_PEN);
    const HGDIOBJ brush = GetCurrentObject(image.DC, OBJ_BRUSH);
    const int saved = SaveDC(image.DC);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(image.DC, red);
    SelectObject(image.DC, blue);
    IntersectClipRect(image.DC, 0, 0, 5, 5);
    SetROP2(image.DC, R2_XORPEN);
    ASSERT_TRUE(RestoreDC(image.DC, saved));
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_BRUSH), brush);
    EXPECT_EQ(GetROP2(image.DC), R2_COPYPEN);
    HRGN probe = CreateRectRgn(0, 0, 1, 1);
    // GetClipRgn answers 0 when the DC has no clip region, as was the case at SaveDC.
    EXPECT_EQ(GetClipRgn(image.DC, probe), 0);
    FillRect(image.DC, TRect{0, 0, 20, 20}, blue);
    // This pixel lies outside the 5 x 5 clip set after SaveDC, so it turns blue only if that clip
    // is gone.
    EXPECT_EQ(image.At(15, 15), RGB(0, 0, 255));
    // Restoring used up the saved state, so there is no level 1 left to go back to.
    EXPECT_FALSE(RestoreDC(image.DC, 1));
    for (HGDIOBJ object : {HGDIOBJ(red), HGDIOBJ(blue), HGDIOBJ(probe)}) DeleteObject(object);
}

// Reads the rectangles of a region in the order GDI stores them. A first call without a buffer
// gives the size, a second fills the data: a 32-byte header, then nCount rectangles directly after
// it. They are copied straight into TRect, which therefore has to keep the layout of four 32-bit
// integers. The memcpy calls avoid reading structures through a byte pointer.
std::vector<TRect> GdiRegionRects(HRGN region) {
    uint32_t size = GetRegionData(region, 0, nullptr);
    std::vector<uint8_t> data(size);
    EXPECT_EQ(GetRegionData(region, size, data.data()), size);
    RGNDATAHEADER header;
    std::memcpy(&header, data.data(), sizeof header);
    EXPECT_EQ(header.dwSize, 32u);
    std::vector<TRect> rects(header.nCount);
    std::memcpy(rects.data(), data.data() + sizeof header, header.nCount * sizeof(TRect));
    return rects;
}

TEST(GdiRegionTest, UnionsGiveBandedRectangleLists) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(10, 0, 20, 10);
    // CombineRgn writes into an existing region, so an empty one is made to receive the results.
    HRGN joined = CreateRectRgn(0, 0, 0, 0);
    // The two squares touch along x = 10 and have the same height, so they merge into one
    // rectangle and the result counts as simple.
    EXPECT_EQ(CombineRgn(joined, a, b, RGN_OR), SIMPLEREGION);
    EXPECT_EQ(GdiRegionRects(joined), (std::vector<TRect>{{0, 0, 20, 10}}));

    HRGN below = CreateRectRgn(0, 10, 20, 20);
    // The lower rectangle is wider than the upper, so the union needs two bands, listed from top
    // to bottom.
    EXPECT_EQ(CombineRgn(joined, a, below, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(GdiRegionRects(joined), (std::vector<TRect>{{0, 0, 10, 10}, {0, 10, 20, 20}}));
    // The target is also the first source here. Taking the square away again leaves only the lower
    // rectangle, so the region is simple once more.
    EXPECT_EQ(CombineRgn(joined, joined, a, RGN_DIFF), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(joined, 15, 15));
    EXPECT_FALSE(PtInRegion(joined, 5, 5));
    for (HRGN r : {a, b, joined, below}) DeleteObject(r);
}

TEST(GdiHandleTest, UnknownHandlesRaiseAClearError) {
    TGdiTestImage image(2, 2);
    HBRUSH brush = CreateSolidBrush(0);
    DeleteObject(brush);
    EXPECT_THROW(SelectObject(image.DC, brush), EInvalidArgument);
    EXPECT_THROW(DeleteObject(0xDEADBEEF), EInvalidArgument);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    // The handle is valid but names a pen, so the type is checked as well as the existence.
    EXPECT_THROW(FillRect(image.DC, TRect{0, 0, 1, 1}, pen), EInvalidArgument);
    DeleteObject(pen);
}

TEST(GdiDeviceTest, CapabilitiesOfScreenAndPrinterAndSystemColours) {
    TGdiTestImage screen(800, 600);
    EXPECT_EQ(GetDeviceCaps(screen.DC, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen.DC, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen.DC, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_TRUE(GetDeviceCaps(screen.DC, SHADEBLENDCAPS) & SB_CONST_ALPHA);
    EXPECT_FALSE(GetDeviceCaps(screen.DC, RASTERCAPS) & RC_PALETTE);
    TGdiTestImage printer(100, 100, RGB(255, 255, 255), TDeviceKind::Printer, 300);
    EXPECT_EQ(GetDeviceCaps(printer.DC, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(printer.DC, LOGPIXELSY), 300);
    EXPECT_FALSE(GetDeviceCaps(printer.DC, SHADEBLENDCAPS) & SB_CONST_ALPHA);

    // A top byte of 0xFF marks the low part as a system colour index, which ColorToRGB looks up; a
    // plain RGB value passes through unchanged.
    EXPECT_EQ(ColorToRGB(0xFF000000 | COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
    // In place of a brush handle FillRect takes a system colour index plus one; the one keeps
    // index 0 apart from a null handle.
    FillRect(screen.DC, TRect{0, 0, 2, 2}, HBRUSH(COLOR_WINDOWTEXT + 1));
    EXPECT_EQ(screen.At(1, 1), GetSysColor(COLOR_WINDOWTEXT));
    HBRUSH face = CreateSolidBrush(0xFF000000 | COLOR_HIGHLIGHT);
    FillRect(screen.DC, TRect{0, 0, 2, 2}, face);
    EXPECT_EQ(screen.At(0, 0), GetSysColor(COLOR_HIGHLIGHT));
    DeleteObject(face);
}

TEST(GdiEdgeTest, SunkenEdgeAndFocusRectangle) {
    TGdiTestImage image(20, 20);
    TRect r{0, 0, 20, 20};
    DrawEdge(image.DC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // The edge has an outer and an inner line of one pixel each, so BF_ADJUST moves every side in
    // by 2.
    EXPECT_EQ(r, (TRect{2, 2, 18, 18}));
    // Columns 0 and 19 belong to the outer line, 1 and 18 to the inner one. Row 5 keeps clear of
    // the corners, where the sides meet.
    EXPECT_EQ(image.At(0, 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(image.At(19, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(image.At(1, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(image.At(18, 5), GetSysColor(COLOR_3DLIGHT));
    const QImage before = image.Image.copy();
    DrawFocusRect(image.DC, TRect{4, 4, 16, 16});
    EXPECT_NE(image.Image, before);
    // The focus rectangle is drawn by XOR, so drawing it again at the same place removes it.
    DrawFocusRect(image.DC, TRect{4, 4, 16, 16});
    EXPECT_EQ(image.Image, before);
}

} // namespace
} // namespace korvo

// The canvas selecting its tools: when a drawing call or RequireTools makes
// them, and what a newly made brush does to the background settings.
#include <gtest/gtest.h>

#include <set>

#include "gdi/GdiTestImage.h"
#include "platform/gdi/Canvas.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

// The set holds each distinct colour once, with Right and Bottom excluded. Comparing it with an
// expected set therefore fails both on a stray colour and on a missing one.
std::set<COLORREF> CanvasToolColoursIn(const TGdiTestImage& image, const TRect& r) {
    std::set<COLORREF> colours;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            colours.insert(image.At(x, y));
    return colours;
}

TEST(CanvasToolsTest, AHatchLetsTheBackgroundThroughUntilTheCallerSaysOtherwise) {
    const COLORREF green = RGB(0, 160, 0), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    TGdiTestImage image(40, 20, green);
    TCanvas canvas(image.DC);
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsCross, red};
    // This first fill makes the hatch brush and turns the background mode to TRANSPARENT, so the
    // gaps between the red lines keep the image's green.
    canvas.FillRect(TRect{0, 0, 16, 16});
    EXPECT_EQ(CanvasToolColoursIn(image, TRect{0, 0, 16, 16}), (std::set<COLORREF>{green, red}));
    EXPECT_EQ(GetBkMode(image.DC), TRANSPARENT);

    // The brush is made already: the background set on the context stays.
    SetBkMode(image.DC, OPAQUE);
    // Both settings are changed after the brush exists and before the next fill. If that fill made
    // the brush again, the mode would go back to TRANSPARENT and the gaps would show green, not
    // blue.
    SetBkColor(image.DC, blue);
    canvas.FillRect(TRect{20, 0, 36, 16});
    EXPECT_EQ(CanvasToolColoursIn(image, TRect{20, 0, 36, 16}), (std::set<COLORREF>{blue, red}));

    // Assigning a new brush means the next fill has to make one. The mode was OPAQUE already, so
    // it is the background colour, going from blue to red, that shows the new brush was applied.
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, red};
    canvas.FillRect(TRect{0, 16, 40, 20});
    EXPECT_EQ(GetBkMode(image.DC), OPAQUE);
    EXPECT_EQ(GetBkColor(image.DC), red);
}

TEST(CanvasToolsTest, RequireToolsSelectsThemNow) {
    TGdiTestImage image(10, 10);
    TCanvas canvas(image.DC);
    canvas.Pen() = TCanvasPen{TPenStyle::psDash, RGB(1, 2, 3), 3, TPenMode::pmXor};
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, RGB(4, 5, 6)};
    canvas.Font().Name = "DejaVu Sans";
    // Nothing is drawn in this test, so the pen, brush, font and raster mode read back below can
    // only have reached the context through this call.
    canvas.RequireTools();
    LOGPEN pen;
    ASSERT_TRUE(GetObject(GetCurrentObject(image.DC, OBJ_PEN), pen));
    EXPECT_EQ(pen.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(pen.lopnWidth.X, 3);
    EXPECT_EQ(pen.lopnStyle, uint32_t(PS_DASH));
    LOGBRUSH brush;
    ASSERT_TRUE(GetObject(GetCurrentObject(image.DC, OBJ_BRUSH), brush));
    EXPECT_EQ(brush.lbColor, RGB(4, 5, 6));
    EXPECT_EQ(brush.lbStyle, BS_SOLID);
    EXPECT_EQ(GetLogFont(GetCurrentObject(image.DC, OBJ_FONT)).lfFaceName, "DejaVu Sans");
    EXPECT_EQ(GetROP2(image.DC), R2_XORPEN);
    // A pen is not a brush, and an unknown handle is nothing.
    EXPECT_FALSE(GetObject(GetCurrentObject(image.DC, OBJ_PEN), brush));
    EXPECT_FALSE(GetObject(HGDIOBJ(0x7FFFFFF0), pen));
}

TEST(CanvasToolsTest, ABitmapThatCannotBeMadeLeavesNoHandleBehind) {
    // Counts are compared with this starting value, so objects that were alive before the test do
    // not matter.
    const size_t before = LiveGdiObjectCount();
    for (const bool monochrome : {false, true}) {
        // The sizes are a zero width, a negative width, and a square of about 2 to the 54th
        // pixels, whose byte count does not fit in 32 bits.
        for (const TPoint size : {TPoint{0, 10}, TPoint{-5, 5}, TPoint{0x7FFFFFF, 0x7FFFFFF}}) {
            EXPECT_THROW(TBitmap(size.X, size.Y, monochrome), EInvalidArgument) << size.X << " x " << size.Y;
            EXPECT_EQ(LiveGdiObjectCount(), before) << size.X << " x " << size.Y;
        }
    }
    {
        // A live TBitmap accounts for two handles, and both must be gone once the block ends.
        TBitmap made(4, 3);
        EXPECT_EQ(LiveGdiObjectCount(), before + 2);
    }
    EXPECT_EQ(LiveGdiObjectCount(), before);
}

} // namespace
} // namespace korvo

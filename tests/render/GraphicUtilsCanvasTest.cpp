// Pen, brush and font records on a canvas painting into an image, probed
// pixel by pixel; the font dialog through scripted UI services; the palette
// collectors, counted bitmaps and hollow-fill patterns.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "platform/UIServices.h"
#include "platform/gdi/GdiObjects.h"
#include "render/GraphicUtils.h"
#include "render/RenderTestStreams.h"

namespace korvo {
namespace {

using test::TGdiTestImage;

constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The colours found inside a rectangle of the image.
std::set<COLORREF> RenderColoursIn(const TGdiTestImage& image, const TRect& r) {
    std::set<COLORREF> colours;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            colours.insert(image.At(x, y));
    return colours;
}

// A square filled the way the map fills shapes: pen, then brush, then the polygon.
void FillRenderSquare(TCanvas& canvas, const TBrushInfo& brush) {
    // The clear pen keeps an outline from adding a colour of its own. Callers look at 4 to 28,
    // well inside the 32-pixel square.
    ApplyPenInfoToCanvas(MakePenInfo(kPenStyleClear, 0, 4, 0, 0), canvas, 1, 3779.5);
    ApplyBrushInfoToCanvas(brush, canvas);
    canvas.Polygon({{0, 0}, {32, 0}, {32, 32}, {0, 32}});
}

TEST(GraphicCanvasTest, HatchOverTheBackgroundOrOverColor) {
    TGdiTestImage transparent(40, 40, kGreen);
    TCanvas transparentCanvas(transparent.DC);
    // With transparency 1 the gaps of the hatch show the green image below. The brush's blue must
    // not appear; the lines are red, its second colour.
    FillRenderSquare(transparentCanvas, MakeBrushInfo(6, kBlue, kRed, 1));
    EXPECT_EQ(RenderColoursIn(transparent, TRect{4, 4, 28, 28}), (std::set<COLORREF>{kGreen, kRed}));

    TGdiTestImage opaque(40, 40, kGreen);
    TCanvas opaqueCanvas(opaque.DC);
    // The same hatch with transparency 0 fills the gaps with blue, so the green disappears. This
    // needs the context in OPAQUE mode, which stays set after the drawing.
    FillRenderSquare(opaqueCanvas, MakeBrushInfo(6, kBlue, kRed, 0));
    EXPECT_EQ(RenderColoursIn(opaque, TRect{4, 4, 28, 28}), (std::set<COLORREF>{kBlue, kRed}));
    EXPECT_EQ(GetBkMode(opaque.DC), OPAQUE);
    EXPECT_EQ(opaqueCanvas.Pen().Mode, TPenMode::pmCopy);
}

TEST(GraphicCanvasTest, SolidAndClearBrushes) {
    const struct {
        TBrushInfo Brush;
        COLORREF Inside;
    } cases[] = {
        {MakeBrushInfo(0, kBlue, kRed, 0), kBlue},
        {MakeBrushInfo(0, kBlue, kRed, 5), kGreen}, // partly transparent: not filled here
        {MakeBrushInfo(1, kBlue, kRed, 0), kGreen},
        {MakeBrushInfo(99, kBlue, kRed, 0), kGreen},
    };
    for (const auto& c : cases) {
        // A fresh green image for each row makes green the sign that nothing was painted. That is
        // expected for the clear style and for the unknown style 99 too.
        TGdiTestImage image(40, 40, kGreen);
        TCanvas canvas(image.DC);
        FillRenderSquare(canvas, c.Brush);
        EXPECT_EQ(RenderColoursIn(image, TRect{4, 4, 28, 28}), (std::set<COLORREF>{c.Inside}))
            << int(c.Brush.Style) << " " << int(c.Brush.Transparency);
    }
}

TEST(GraphicCanvasTest, AOneMillimetrePenAtNinetySixDpiIsFourPixelsWide) {
    TGdiTestImage image(60, 40);
    TCanvas canvas(image.DC);
    double x = 0, y = 0;
    GetCanvasPixelsPerMetre(canvas, x, y);
    // 96 pixels per inch and 0.0254 metres per inch give about 3779.5 pixels per metre.
    EXPECT_DOUBLE_EQ(x, 96 / 0.0254);
    EXPECT_DOUBLE_EQ(y, 96 / 0.0254);
    // 1 mm is 3.78 pixels, rounded to 4. The call's 0.5 does not halve the width here, as the pen
    // record carries 0.5 as well.
    ApplyPenInfoToCanvas(MakePenInfo(kPenStyleInsideFrame, kRed, 4, 1, 0.5), canvas, 0.5, x);
    EXPECT_EQ(canvas.Pen().Width, 4);
    EXPECT_EQ(canvas.Pen().Style, TPenStyle::psSolid);
    EXPECT_EQ(GetBkMode(image.DC), TRANSPARENT);
    canvas.MoveTo(5, 20);
    canvas.LineTo(55, 20);
    int wide = 0;
    // Counts red pixels down one column in the middle of the line, away from its ends, so the
    // result is the drawn thickness and not just the width stored in the pen.
    for (int row = 0; row < 40; ++row)
        wide += image.At(30, row) == kRed;
    EXPECT_EQ(wide, 4);

    ApplyPenInfoToCanvas(MakePenInfo(1, kRed, 14, 3, 1), canvas, 1, x); // dashed: one pixel
    // 3 mm would be 11 pixels, but a dashed pen gets width 0, the one-pixel pen. Mode 14 of the
    // record becomes pmXor.
    EXPECT_EQ(canvas.Pen().Width, 0);
    EXPECT_EQ(canvas.Pen().Mode, TPenMode::pmXor);
}

TEST(GraphicCanvasTest, ResetCanvasToolsAfterRestoreDC) {
    TGdiTestImage image(40, 20);
    TCanvas canvas(image.DC);
    canvas.Pen() = TCanvasPen{TPenStyle::psSolid, kGreen, 1, TPenMode::pmCopy};
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, kRed};
    // Drawing makes the canvas select the green pen and the red brush, so SaveDC stores these two
    // in the context. Without this call the saved state would not hold them.
    canvas.Rectangle(TRect{0, 0, 10, 10});
    const int saved = SaveDC(image.DC);
    canvas.Pen() = TCanvasPen{TPenStyle::psSolid, clBlack, 0, TPenMode::pmCopy};
    canvas.Brush() = TCanvasBrush{TBrushStyle::bsSolid, clWhite};
    // The second drawing replaces them with black and white, which the canvas then remembers as
    // selected.
    canvas.Rectangle(TRect{0, 0, 10, 10});
    RestoreDC(image.DC, saved); // the context has the green pen and red brush again

    // The canvas still takes its tools for selected and draws with the context's.
    canvas.Rectangle(TRect{10, 0, 20, 10});
    // x = 10 is the left edge drawn by the pen, and x = 15 lies inside. Green and red appear
    // although the canvas's own fields say black and white.
    EXPECT_EQ(image.At(10, 5), kGreen);
    EXPECT_EQ(image.At(15, 5), kRed);

    // After the reset the canvas no longer trusts its memory and selects its tools again at the
    // next drawing. The text colours, background mode, mix mode and copy mode are back at their
    // defaults as well. Code that restores a context behind a canvas needs this call.
    ResetCanvasTools(canvas);
    canvas.Rectangle(TRect{20, 0, 30, 10});
    EXPECT_EQ(image.At(20, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(25, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(image.DC), OPAQUE);
    EXPECT_EQ(GetBkColor(image.DC), clWhite);
    EXPECT_EQ(GetTextColor(image.DC), clBlack);
    EXPECT_EQ(GetROP2(image.DC), R2_COPYPEN);
    EXPECT_EQ(canvas.CopyMode, SRCCOPY);
}

TEST(GraphicCanvasTest, FontNamesReachTheCanvasFontUnchanged) {
    TMemoryStream stream;
    test::LoadRenderStream(stream, "09 D2E0E9ECF120CDFCFE 01 FF000000 0C00 000000000000F03F 01 CC");
    const TFontInfo font = ReadFontInfo(stream);
    TGdiTestImage image(60, 40);
    TCanvas canvas(image.DC);
    // 12 points at 96 dpi are 16 pixels, doubled by the zoom to 32. The minus sign asks GDI for
    // the character height without the internal leading.
    ApplyFontInfoToCanvas(font, canvas, 2, 96 / 0.0254);
    EXPECT_EQ(canvas.Font().Name, "Таймс Нью");
    EXPECT_EQ(canvas.Font().Height, -32); // 12 points at zoom 2
    EXPECT_EQ(canvas.Font().Style, fsBold);
    EXPECT_EQ(canvas.Font().Charset, 204);
    EXPECT_EQ(GetTextColor(image.DC), 0x0000FFu);
    // The canvas field alone would not prove much, so the name is followed into the font selected
    // in the context and on to the face the GDI layer built from it. No text has been drawn:
    // applying the font already selects it.
    const HFONT selected = GetCurrentObject(image.DC, OBJ_FONT);
    EXPECT_EQ(GetLogFont(selected).lfFaceName, "Таймс Нью");
    EXPECT_EQ(gdi::LookupFont(selected)->Face.family(), QString::fromUtf8("Таймс Нью"));
}

TEST(GraphicCanvasTest, ContextSnapshot) {
    TGdiTestImage image(20, 20);
    TCanvas canvas(image.DC);
    // Pen and brush are applied without any drawing, and the handles compared below show that this
    // is enough to select them in the context.
    ApplyPenInfoToCanvas(MakePenInfo(0, kRed, 14, 1, 0), canvas, 1, 96 / 0.0254);
    ApplyBrushInfoToCanvas(MakeBrushInfo(3, kBlue, kGreen, 1), canvas);
    TGDIContextData data;
    GetGDIContextData(&canvas, data);
    EXPECT_EQ(data.PenHandle, GetCurrentObject(image.DC, OBJ_PEN));
    EXPECT_EQ(data.PenColor, kRed);
    EXPECT_EQ(data.PenWidth, 4);
    EXPECT_EQ(data.PenStyle, uint32_t(PS_SOLID));
    EXPECT_EQ(data.BrushHandle, GetCurrentObject(image.DC, OBJ_BRUSH));
    // For a hatched brush the reported colour is that of the lines, the record's second colour.
    EXPECT_EQ(data.BrushColor, kGreen);
    EXPECT_EQ(data.BrushStyle, BS_HATCHED);
    EXPECT_EQ(data.BkColor, clWhite);
    EXPECT_EQ(data.BkMode, "TRANSPARENT");
    // The mix mode reads as copy although the pen record carries 14, the value that gives a pmXor
    // pen in the other tests here.
    EXPECT_EQ(data.MixMode, R2_COPYPEN);

    // "none" is a marker: a null canvas must return without touching the record, not clear it.
    TGDIContextData untouched;
    untouched.BkMode = "none";
    GetGDIContextData(nullptr, untouched);
    EXPECT_EQ(untouched.BkMode, "none");
}

// Plays the user at the font dialog. What the dialog was opened with is kept in Offered; an empty
// Answer means cancel, and a filled one is handed back as the choice.
class TScriptedFontServices : public TUIServices {
public:
    bool ChooseFont(TFontChoice& font) override {
        // Taken before the answer overwrites the argument, so the test sees what was really
        // offered.
        Offered = font;
        if (!Answer) return false;
        font = *Answer;
        return true;
    }
    bool HasPrinters() override { return Printers; }
    TFontChoice Offered;
    std::optional<TFontChoice> Answer;
    bool Printers = false;
};

TEST(GraphicCanvasTest, EditFontInfoGoesThroughTheUIServices) {
    auto services = std::make_shared<TScriptedFontServices>();
    // The services are global, so the earlier ones are kept and put back at the end. The checks in
    // between are EXPECTs, which let the test run on to that line even when one fails.
    const auto previous = SetUIServices(services);
    TFontInfo font = MakeFontInfo("Arial", fsItalic, kBlue, 11, 0.5, 2, 204);

    // Without an answer the dialog counts as cancelled: the call returns false and the font must
    // stay as it was, which is compared further down.
    EXPECT_FALSE(EditFontInfo(font));
    EXPECT_EQ(services->Offered.Name, "Arial");
    EXPECT_EQ(services->Offered.Size, 11);
    EXPECT_EQ(services->Offered.Style, fsItalic);
    EXPECT_EQ(services->Offered.Color, kBlue);
    EXPECT_EQ(services->Offered.Pitch, 2);
    EXPECT_EQ(services->Offered.Charset, 204);
    EXPECT_EQ(services->Offered.Options,
              fdTrueTypeOnly | fdEffects | fdForceFontExist | fdNoVectorFonts | fdScalableOnly);
    EXPECT_EQ(services->Offered.Device, TFontDialogDevice::fdScreen);
    EXPECT_TRUE(SameFontInfo(font, MakeFontInfo("Arial", fsItalic, kBlue, 11, 0.5, 2, 204)));
    // With a printer the dialog lists the printers' fonts too.
    services->Printers = true;
    EXPECT_FALSE(EditFontInfo(font));
    EXPECT_EQ(services->Offered.Device, TFontDialogDevice::fdBoth);

    // A name of 70 letters is cut to 64 in the record. The 0.5 is kept from the old font, since
    // the dialog's choice has no such value.
    std::string longName(70, 'N');
    services->Answer = TFontChoice{longName, 14, fsBold, kRed, 1, 1};
    EXPECT_TRUE(EditFontInfo(font));
    EXPECT_TRUE(SameFontInfo(font, MakeFontInfo(std::string(64, 'N'), fsBold, kRed, 14, 0.5, 1, 1)));
    SetUIServices(previous);
}

TEST(GraphicCanvasTest, PaletteColourCollectors) {
    TGdiTestImage image(4, 4);
    TPalColors colors(image.DC);
    // Clear pens and clear brushes add nothing. Red is counted for the solid pen and the solid
    // brush, and blue for the hatched brush and the font. Green counts once, because a solid brush
    // does not add its second colour.
    AddPenColor(MakePenInfo(kPenStyleClear, kRed, 4, 1, 1), colors);
    AddPenColor(MakePenInfo(0, kRed, 4, 1, 1), colors);
    AddBrushColors(MakeBrushInfo(kBrushStyleClear, kBlue, kGreen, 0), colors);
    AddBrushColors(MakeBrushInfo(4, kBlue, kGreen, 0), colors);
    AddBrushColors(MakeBrushInfo(0, kRed, kGreen, 0), colors);
    AddFontColor(MakeFontInfo("Arial", 0, kBlue, 10, 1, 0, 1), colors);
    ASSERT_EQ(colors.Items().size(), 3u);
    EXPECT_EQ(colors.Items()[0].Color, kRed);
    EXPECT_EQ(colors.Items()[0].Count, 2);
    EXPECT_EQ(colors.Items()[1].Color, kBlue);
    EXPECT_EQ(colors.Items()[1].Count, 2);
    EXPECT_EQ(colors.Items()[2].Color, kGreen);
    EXPECT_EQ(colors.Items()[2].Count, 1);
    EXPECT_FALSE(IsPaletteDevice(image.DC));
    // On a device without a palette the call must leave the collected colours usable.
    colors.RealizePalette();
    EXPECT_EQ(colors.Items()[2].Color, kGreen);
}

// A palette display, whose pixels take the nearest colour of its system palette.
class TRenderPaletteDisplay : public TGdiTestImage {
public:
    TRenderPaletteDisplay() : TGdiTestImage(8, 8, RGB(255, 255, 255), TDeviceKind::PaletteDisplay) {}
    // Paints the whole display and reads a pixel back, which gives the colour the device really
    // shows for the one asked for.
    COLORREF Filled(COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(DC, TRect{0, 0, 8, 8}, brush);
        DeleteObject(brush);
        return At(4, 4);
    }
};

TEST(GraphicCanvasTest, RealisingOnAPaletteDisplayShowsTheMostUsedColours) {
    constexpr COLORREF kSlate = RGB(0x12, 0x34, 0x56), kIce = RGB(0x9A, 0xBC, 0xDE), kRust = RGB(0xB0, 0x40, 0x10);
    // The high byte marks a system colour, whose number is in the low bits. It has to be resolved
    // before it can go into a palette.
    constexpr TColor kHighlight = 0xFF000000 | COLOR_HIGHLIGHT;
    TRenderPaletteDisplay display;
    ASSERT_TRUE(IsPaletteDevice(display.DC));
    const HPALETTE before = GetCurrentObject(display.DC, OBJ_PAL);
    // Before realising, the display can just approximate this colour; without that, the equality
    // checks below would prove nothing.
    EXPECT_NE(display.Filled(kSlate), kSlate);
    HPALETTE first = 0;
    {
        // The inner block ends the collector's life while the display still exists, so that the
        // return of the old palette can be checked afterwards.
        TPalColors colors(display.DC);
        colors.AddColor(kIce);
        colors.AddColor(kHighlight);
        colors.AddColor(kSlate);
        colors.AddColor(kSlate);
        colors.RealizePalette();
        // Most used first; equal counts keep their order.
        ASSERT_EQ(colors.Items().size(), 3u);
        EXPECT_EQ(colors.Items()[0].Color, kSlate);
        EXPECT_EQ(colors.Items()[1].Color, kIce);
        EXPECT_EQ(colors.Items()[2].Color, kHighlight);
        EXPECT_EQ(colors.OldPalette(), before);
        first = GetCurrentObject(display.DC, OBJ_PAL);
        std::vector<PALETTEENTRY> entries(3);
        ASSERT_EQ(GetPaletteEntries(first, 0, 3, entries.data()), 3u);
        EXPECT_EQ(entries[0].peBlue, 0x56);
        EXPECT_EQ(entries[1].peRed, 0x9A);
        // The collected item keeps the system colour as given, while the palette entry holds the
        // resolved one.
        EXPECT_EQ(RGB(entries[2].peRed, entries[2].peGreen, entries[2].peBlue), ColorToRGB(kHighlight));
        EXPECT_EQ(display.Filled(kSlate), kSlate);
        EXPECT_EQ(display.Filled(kIce), kIce);

        // Again: the new palette replaces the first, the remembered one stays.
        for (int i = 0; i < 3; ++i) colors.AddColor(kRust);
        // Rust now has a count of 3 against 2 for slate and moves to the front, so the order is
        // worked out anew from the added counts.
        colors.RealizePalette();
        EXPECT_EQ(colors.Items()[0].Color, kRust);
        EXPECT_EQ(colors.OldPalette(), before);
        // The first palette's handle is no longer valid, which shows that it was deleted when it
        // was replaced. Asking for 0 entries with a null pointer merely tests the handle.
        EXPECT_THROW(GetPaletteEntries(first, 0, 0, nullptr), EInvalidArgument);
        EXPECT_EQ(display.Filled(kRust), kRust);
    }
    // The collector's destructor has selected the remembered palette again.
    EXPECT_EQ(GetCurrentObject(display.DC, OBJ_PAL), before);
}

TEST(GraphicCanvasTest, APaletteTakesNoMoreColoursThanTheDevicesPalette) {
    TRenderPaletteDisplay display;
    TPalColors colors(display.DC);
    // The low byte goes into red and the rest into green, so the 300 colours all differ: 0 gives
    // (0, 0, 7) and 256 gives (0, 1, 7).
    for (uint32_t i = 0; i < 300; ++i) colors.AddColor(RGB(uint8_t(i), uint8_t(i >> 8), 7));
    colors.RealizePalette();
    // With a count of 0 the function returns the palette's number of entries, here cut from 300 to
    // 256.
    EXPECT_EQ(GetPaletteEntries(GetCurrentObject(display.DC, OBJ_PAL), 0, 0, nullptr), 256u);
    // A display without a palette keeps its own.
    TGdiTestImage plain(4, 4);
    TPalColors none(plain.DC);
    none.AddColor(clRed);
    none.RealizePalette();
    // 0 means that no palette was replaced, so there is none to put back.
    EXPECT_EQ(none.OldPalette(), 0u);
    EXPECT_EQ(GetCurrentObject(plain.DC, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
}

TEST(GraphicCanvasTest, ToolsAreStagedBeforeTheCanvasTakesThem) {
    TGdiTestImage image(4, 4);
    TCanvas first(image.DC);
    ApplyPenInfoToCanvas(MakePenInfo(kPenStyleSolid, kRed, 14, 0.5, 0), first, 1, 3779.5);
    // 0.5 mm is 1.89 pixels, rounded to 2. The tool is put together in a shared staging object
    // first and then copied to the canvas, so right after the call the two are equal.
    EXPECT_EQ(StagingPen(), (TCanvasPen{TPenStyle::psSolid, kRed, 2, TPenMode::pmXor}));
    EXPECT_EQ(first.Pen(), StagingPen());
    ApplyBrushInfoToCanvas(MakeBrushInfo(4, kBlue, kGreen, 0), first);
    EXPECT_EQ(StagingBrush(), (TCanvasBrush{TBrushStyle::bsFDiagonal, kGreen}));
    EXPECT_EQ(first.Brush(), StagingBrush());

    // Another canvas stages its own tools; the first keeps what it took.
    TGdiTestImage other(4, 4);
    TCanvas second(other.DC);
    ApplyBrushInfoToCanvas(MakeBrushInfo(kBrushStyleClear, kBlue, kGreen, 0), second);
    // The staging brush now holds the second canvas's tool. The first canvas must have its own
    // copy, or its brush would have changed too.
    EXPECT_EQ(StagingBrush(), (TCanvasBrush{TBrushStyle::bsClear, clWhite}));
    EXPECT_EQ(first.Brush(), (TCanvasBrush{TBrushStyle::bsFDiagonal, kGreen}));
}

TEST(GraphicCanvasTest, CountedBitmaps) {
    // The counters are shared by the whole program, so the test compares with their values at the
    // start instead of 0.
    const int32_t bitmaps = CountedBitmapCount();
    const int32_t gdiBitmaps = CountedGdiBitmapCount();
    TCountedBitmap bitmap = CreateCountedBitmap(4, 4);
    EXPECT_EQ(CountedBitmapCount(), bitmaps + 1);
    FreeCountedBitmap(bitmap);
    // Freeing also clears the caller's variable, which keeps it from pointing at a deleted bitmap.
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(CountedBitmapCount(), bitmaps);
    // Rows of such a bitmap are padded to 16 bits, so two pixels take 2 bytes. The highest bit is
    // the left pixel: 0x80 sets the left one, and 0x40 in the second row sets the right one.
    const uint8_t rows[4] = {0x80, 0, 0x40, 0};
    const HBITMAP mono = CreateCountedGdiBitmap(2, 2, 1, 1, rows);
    TGdiTestImage image(4, 4);
    const HBITMAP compatible = CreateCountedCompatibleBitmap(image.DC, 3, 3);
    EXPECT_EQ(CountedGdiBitmapCount(), gdiBitmaps + 2);
    DeleteCountedGdiBitmap(mono);
    DeleteCountedGdiBitmap(compatible);
    // Deleting 0 must not lower the count; otherwise it would end one below the start.
    DeleteCountedGdiBitmap(0);
    EXPECT_EQ(CountedGdiBitmapCount(), gdiBitmaps);
}

TEST(GraphicCanvasTest, HollowPatterns) {
    // The number of black pixels among the 64 for degrees 2 to 10, so the index is degree - 2.
    // Degree 2 has one black pixel and degree 10 leaves one white.
    const int zeroBits[] = {1, 4, 8, 16, 32, 48, 56, 60, 63};
    for (int degree = 2; degree <= 10; ++degree) {
        SCOPED_TRACE(degree);
        TBitmap* bitmap = HollowBitmap(degree);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->Width(), 8);
        BITMAP info;
        GetObject(bitmap->Handle(), info);
        EXPECT_EQ(info.bmBitsPixel, 1);
        const auto rows = HollowPatternRows(degree);
        int black = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Bit 7 is the leftmost pixel; a set bit is white and a clear one black. In
                // 10101010, x = 0 is white and x = 1 is black.
                const bool set = (rows[size_t(y)] >> (7 - x)) & 1;
                EXPECT_EQ(bitmap->Canvas().Pixel(x, y), set ? clWhite : clBlack) << x << "," << y;
                black += !set;
            }
        }
        EXPECT_EQ(black, zeroBits[degree - 2]);
    }
    // Degrees just outside 2 to 10 have no bitmap and give null, so callers must test the pointer.
    // HollowPatternRows throws ERangeError for a bad degree instead.
    EXPECT_EQ(HollowBitmap(1), nullptr);
    EXPECT_EQ(HollowBitmap(11), nullptr);
    EXPECT_EQ(HollowPatternRows(6)[1], 0b10101010);
    EXPECT_THROW(HollowPatternRows(255), ERangeError);
}

} // namespace
} // namespace korvo

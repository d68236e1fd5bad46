// The table figure painted on an offscreen image, probed pixel by pixel: the
// first shown column, a column cut at the right edge, a text cut at its
// cell's bottom, texts off, the outline mode, sizes and counts that only the
// page's part of the table may cost, and the palette colours.
#include <gtest/gtest.h>

#include <memory>

#include "figures/GridFigures.h"
#include "figures/ObjProps.h"
#include "gdi/GdiTestImage.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using test::TGdiTestImage;

constexpr COLORREF kGridRed = RGB(255, 0, 0);
constexpr COLORREF kGridGreen = RGB(0, 255, 0);
constexpr COLORREF kGridBlue = RGB(0, 0, 255);
constexpr COLORREF kGridWhite = RGB(255, 255, 255);
constexpr COLORREF kGridBlack = RGB(0, 0, 0);

TBrushInfo SolidGridBrush(COLORREF color) {
    return MakeBrushInfo(kBrushStyleSolid, TColor(color), clBlack, 0);
}

// A 500 x 500 pixel page at 10 pixels per millimetre: paper (x, y) mm is
// device (10 x, 500 - 10 y). The table spans (10, 10) - (50, 30) mm.
class GridFigurePaintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitObjPropsUnit();
        InitGridFiguresUnit();
    }
    static void TearDownTestSuite() { DoneGridFiguresUnit(); }
    GridFigurePaintTest() : image(500, 500), canvas(image.DC) {
        info.SetDevice(TPoint{254, 254}, TRect{0, 0, 500, 500});
        info.SetClipRect(TRect{0, 0, 500, 500});
        info.SetOrigin(TDPoint{0, 0});
        grid = static_cast<TGridFigure*>(picture.Add(std::make_unique<TGridFigure>()));
        grid->SetBounds(TDRect{0.01, 0.01, 0.05, 0.03});
    }

    void Paint(const TPaintOptions& options = TPaintOptions()) {
        image.Image.fill(Qt::white);
        TPaintParams params;
        InitPaintParams(&canvas, info, options, params);
        picture.Paint(params);
    }
    COLORREF At(double xmm, double ymm) const { return image.At(int(xmm * 10), int(500 - ymm * 10)); }
    // Pixels of color inside the device rectangle [x1, x2) x [y1, y2).
    int Count(COLORREF color, int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (image.At(x, y) == color) ++n;
        return n;
    }
    // Whether a pixel of color lies within 1 pixel of (x, y).
    bool Near(int x, int y, COLORREF color) const { return Count(color, x - 1, y - 1, x + 2, y + 2) > 0; }
    void SetColBrush(int32_t col, COLORREF color) {
        grid->Formats().FindOrAdd(col, -1).GetOrCreateElement(geBrush) = SolidGridBrush(color);
    }

    TGdiTestImage image;
    TCanvas canvas;
    TDeviceInfo info;
    TVectImage picture;
    TGridFigure* grid = nullptr;
};

TEST_F(GridFigurePaintTest, LeftColStartsAtTheLeftEdge) {
    grid->SetColCount(3);
    SetColBrush(0, kGridGreen);
    SetColBrush(1, kGridRed);
    SetColBrush(2, kGridBlue);
    Paint();
    EXPECT_EQ(At(15, 25), kGridGreen);
    EXPECT_EQ(At(35, 25), kGridRed);
    grid->SetLeftCol(1);
    Paint();
    EXPECT_EQ(At(15, 25), kGridRed);
    EXPECT_EQ(At(35, 25), kGridBlue);
    EXPECT_EQ(Count(kGridGreen, 0, 0, 500, 500), 0);
    // Below the last row the table keeps the fill of all cells.
    EXPECT_EQ(At(15, 12), kGridWhite);
}

TEST_F(GridFigurePaintTest, AWideColumnIsCutAndHidesTheNext) {
    grid->SetBounds(TDRect{0.01, 0.01, 0.04, 0.03});
    grid->Formats().FindOrAdd(0, -1).GetOrCreateElement(geColWidth) = 0.1;
    SetColBrush(0, kGridRed);
    SetColBrush(1, kGridGreen);
    Paint();
    EXPECT_EQ(At(38, 25), kGridRed);
    EXPECT_EQ(At(42, 25), kGridWhite);
    EXPECT_EQ(Count(kGridGreen, 0, 0, 500, 500), 0);
}

TEST_F(GridFigurePaintTest, AnOverTallTextIsCutAtItsCellBottom) {
    auto& font = std::get<TFontInfo>(grid->CellFormat().GetOrCreateElement(geFont));
    font.Color = TColor(kGridRed);
    font.Size = 20;
    grid->CellFormat().GetOrCreateElement(geBrush) = MakeBrushInfo(kBrushStyleClear, clWhite, clBlack, 0);
    for (const int32_t textFormat : {zetfHorAlignLeft | zetfVerAlignTop, zetfHorAlignCenter | zetfVerAlignCenter,
                                     zetfHorAlignRight | zetfVerAlignBottom}) {
        SCOPED_TRACE(textFormat);
        grid->CellFormat().GetOrCreateElement(geTextFormat) = textFormat;
        grid->SetText(0, 0, "W\r\nW\r\nW\r\nW\r\nW");
        Paint();
        // Row 0 spans 30 .. 22 mm (device 200 .. 280), column 0 10 .. 30 mm.
        EXPECT_GT(Count(kGridRed, 100, 200, 300, 280), 0);
        EXPECT_EQ(Count(kGridRed, 0, 281, 500, 500), 0);
        EXPECT_EQ(Count(kGridRed, 0, 0, 500, 200), 0);
        // The first line starts at the cell's top even when centred or at the bottom.
        EXPECT_GT(Count(kGridRed, 100, 200, 300, 220), 0);
    }
    TPaintOptions off;
    off.TextsOff = 1;
    Paint(off);
    EXPECT_EQ(Count(kGridRed, 0, 0, 500, 500), 0);
}

TEST_F(GridFigurePaintTest, ShortTextsFollowTheirAlignment) {
    auto& font = std::get<TFontInfo>(grid->CellFormat().GetOrCreateElement(geFont));
    font.Color = TColor(kGridRed);
    grid->CellFormat().GetOrCreateElement(geTextFormat) = int32_t(zetfHorAlignRight | zetfVerAlignBottom);
    grid->SetText(0, 0, "W");
    Paint();
    // Cell (0, 0) is device 100 .. 300 x 200 .. 280: ink only in its lower right quarter.
    EXPECT_GT(Count(kGridRed, 200, 240, 300, 280), 0);
    EXPECT_EQ(Count(kGridRed, 100, 200, 200, 280), 0);
    EXPECT_EQ(Count(kGridRed, 200, 200, 300, 240), 0);
}

TEST_F(GridFigurePaintTest, OutlineModeDrawsOnlyTheRectangle) {
    SetColBrush(0, kGridRed);
    Paint();
    EXPECT_EQ(At(20, 20), kGridRed);
    // The line between the columns at x = 30 mm.
    EXPECT_TRUE(Near(300, 250, kGridBlack));
    TPaintOptions outline;
    outline.MaskMode = kFigureModeXorOutline;
    Paint(outline);
    EXPECT_EQ(At(20, 20), kGridWhite);
    EXPECT_FALSE(Near(300, 250, kGridBlack));
    EXPECT_TRUE(Near(100, 250, kGridBlack));
    EXPECT_TRUE(Near(200, 200, kGridBlack));
    EXPECT_EQ(Count(kGridRed, 0, 0, 500, 500), 0);
}

// Sizes that would have a pass visit every column or row: rows of no height,
// columns a nanometre wide, a table a kilometre long, each with 2^31 - 1
// columns and rows. A pass paints what the page shows, as it shows it.
TEST_F(GridFigurePaintTest, APassPaintsWhatThePageShowsWhateverTheSizes) {
    grid->SetColCount(0x7FFFFFFF);
    grid->SetRowCount(0x7FFFFFFF);
    // Rows of no height but row 5, which shows at the top: 30 .. 22 mm.
    grid->RowFormat().GetOrCreateElement(geRowHeight) = 0.0;
    grid->Formats().FindOrAdd(-1, 5).GetOrCreateElement(geRowHeight) = 0.008;
    SetColBrush(1, kGridRed);
    Paint();
    EXPECT_EQ(At(35, 25), kGridRed);
    EXPECT_EQ(At(35, 15), kGridWhite);
    EXPECT_TRUE(Near(300, 250, kGridBlack)); // between columns 0 and 1
    EXPECT_TRUE(Near(350, 280, kGridBlack)); // below row 5

    // Columns of a nanometre: their lines fill every pixel of the row.
    grid->Formats().Remove(1, -1);
    grid->ColFormat().GetOrCreateElement(geColWidth) = 1e-9;
    Paint();
    EXPECT_GT(Count(kGridBlack, 101, 202, 499, 278), 9 * 398 * 76 / 10);

    // A table a kilometre long and wide of ordinary cells: the lines and the
    // text of the cells on the page.
    grid->Formats().Clear();
    grid->ColFormat().GetOrCreateElement(geColWidth) = 0.02;
    grid->RowFormat().GetOrCreateElement(geRowHeight) = 0.008;
    grid->SetBounds(TDRect{0.01, -1000, 1000, 0.03});
    auto& font = std::get<TFontInfo>(grid->CellFormat().GetOrCreateElement(geFont));
    font.Color = TColor(kGridRed);
    grid->SetText(1, 1, "W");
    grid->SetText(1000000, 1000000, "W");
    Paint();
    EXPECT_TRUE(Near(300, 250, kGridBlack)); // x = 30 mm
    EXPECT_TRUE(Near(450, 280, kGridBlack)); // y = 22 mm
    EXPECT_TRUE(Near(450, 360, kGridBlack)); // y = 14 mm
    EXPECT_GT(Count(kGridRed, 302, 282, 498, 358), 0);
    EXPECT_EQ(Count(kGridRed, 0, 0, 500, 500), Count(kGridRed, 302, 282, 498, 358));
}

TEST_F(GridFigurePaintTest, ColoursComeFromTheFormatsOnly) {
    TPalColors palette(image.DC);
    grid->CollectColors(palette);
    EXPECT_TRUE(palette.Items().empty());
    SetColBrush(1, kGridGreen);
    grid->Formats().FindOrAdd(-1, 0).GetOrCreateElement(geTopPen) =
        MakePenInfo(kPenStyleSolid, TColor(kGridBlue), kPenModeCopy, 0, 1);
    grid->Formats().FindOrAdd(0, 0).GetOrCreateElement(geLeftPen) =
        MakePenInfo(kPenStyleClear, TColor(kGridRed), kPenModeCopy, 0, 1);
    grid->CollectColors(palette);
    ASSERT_EQ(palette.Items().size(), 2u);
}

} // namespace
} // namespace korvo

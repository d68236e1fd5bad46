// The page grid of a layout on a printer: page counts with the 0.05 %
// tolerance, the order of pages, cells under size multipliers, the
// printable rectangle, the unprintable margins, the cut lines; page-number
// texts; the settings saved per printer.
#include <gtest/gtest.h>

#include <map>

#include "layouts/PrintParams.h"
#include "layouts/PrinterTestRig.h"
#include "render/UserPrefs.h"

namespace korvo {
namespace {

using Geomet::TDRect;
using test::TPdfPrinterRig;

// 100 dpi, 1000 x 1000 pixels, no margins: a printable page of 0.254 m.
constexpr double kPage = 0.254;

// Sizes are in metres, so a multiple of kPage reads directly as a number of sheets: GridFor(2 *
// kPage, kPage) is two across and one up. The size multipliers default to 1, which keeps them out
// of the tests that only count pages.
TPageGrid GridFor(double sizeX, double sizeY, double scaleX = 1, double scaleY = 1) {
    TLayoutPrintParams params;
    params.PageSizeX = sizeX;
    params.PageSizeY = sizeY;
    params.ScaleX = scaleX;
    params.ScaleY = scaleY;
    TPageGrid grid;
    grid.Init(params, {1000, 1000}, {100, 100});
    return grid;
}

TEST(PageGridTest, PagesAcrossKeepTheTolerance) {
    struct Case {
        double Widths;
        int32_t Pages;
    };
    // The tolerance is a share of one page, 0.0005 of it: 2.0004 pages overrun by less and still
    // fit on two, 2.0006 overrun by more and need a third. Any smaller part of a page takes a
    // whole one, as 0.5 does, while a layout of no width has no pages.
    for (const Case& c : {Case{2.0, 2}, Case{2.0004, 2}, Case{2.0006, 3}, Case{0.5, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.Widths);
        EXPECT_EQ(GridFor(c.Widths * kPage, kPage).GetPageCounts(), (TPoint{c.Pages, 1}));
    }
    EXPECT_EQ(PageCountOnAxis(1, 0), 0);
}

TEST(PageGridTest, PagesRunFromTheTopRow) {
    const TPageGrid grid = GridFor(2 * kPage, 3 * kPage);
    ASSERT_EQ(grid.GetPageTotal(), 6);
    // Pages are numbered from 0, left to right and from the top row down, while a cell's Y counts
    // rows up from the bottom. With 2 columns and 3 rows, page n lies in cell (n % 2, 2 - n / 2),
    // so page 0 is (0, 2) and page 5 is (1, 0).
    EXPECT_EQ(grid.CellOfPage(0), (TPoint{0, 2}));
    EXPECT_EQ(grid.CellOfPage(1), (TPoint{1, 2}));
    EXPECT_EQ(grid.CellOfPage(2), (TPoint{0, 1}));
    EXPECT_EQ(grid.CellOfPage(5), (TPoint{1, 0}));
    // Layout coordinates grow upwards, so the first page, in row 2, spans 2 to 3 page heights and
    // Y1 is its lower edge.
    const TDRect first = grid.GetPageRect(0);
    EXPECT_DOUBLE_EQ(first.X1, 0);
    EXPECT_DOUBLE_EQ(first.Y1, 2 * kPage);
    EXPECT_DOUBLE_EQ(first.Y2, 3 * kPage);
    // A layout of no width has no columns. Asking for a page of it must still answer with cell (0,
    // 0) and not divide by the column count.
    EXPECT_EQ(GridFor(0, kPage).CellOfPage(3), (TPoint{0, 0}));
}

TEST(PageGridTest, MultipliedLayoutIsCoveredOnce) {
    // 1.5 x 1 sheets of layout enlarged twice: 3 x 2 sheets, each carrying
    // half a sheet of the layout.
    const TPageGrid grid = GridFor(1.5 * kPage, kPage, 2, 2);
    // The multiplier enlarges the layout before it is cut into sheets: 1.5 * 2 = 3 across and 1 *
    // 2 = 2 up.
    ASSERT_EQ(grid.GetPageCounts(), (TPoint{3, 2}));
    double area = 0;
    // The bounds start inside out, so the first cell replaces all four sides.
    TDRect bounds{1e9, 1e9, -1e9, -1e9};
    for (int32_t page = 0; page < grid.GetPageTotal(); ++page) {
        const TDRect cell = grid.GetPageRect(page);
        // Area and bounds are needed together: the bounds alone would not show a gap or an
        // overlap, the area alone would not show a shifted cell. Six cells of half a page by half
        // a page add up to 1.5 pages, the area of the layout itself.
        area += cell.Width() * cell.Height();
        bounds = {std::min(bounds.X1, cell.X1), std::min(bounds.Y1, cell.Y1), std::max(bounds.X2, cell.X2),
                  std::max(bounds.Y2, cell.Y2)};
    }
    EXPECT_NEAR(bounds.X1, 0, 1e-12);
    EXPECT_NEAR(bounds.Y1, 0, 1e-12);
    EXPECT_NEAR(bounds.X2, 1.5 * kPage, 1e-12);
    EXPECT_NEAR(bounds.Y2, kPage, 1e-12);
    EXPECT_NEAR(area, 1.5 * kPage * kPage, 1e-12); // no cell overlaps another
    // Multipliers 1 leave the cells one printable page each.
    EXPECT_NEAR(GridFor(kPage, kPage).GetCellRect(1, 1).X2, 2 * kPage, 1e-12);
}

TEST(PageGridTest, PrintableRectangleHasTheLowerMarginAtTheBottom) {
    TLayoutPrintParams params;
    params.MarginX1 = 0.0254;  // 100 px
    params.MarginY1 = 0.0127;  // 50 px, the lower margin
    params.MarginX2 = 0.00508; // 20 px
    params.MarginY2 = 0.00254; // 10 px, the upper margin
    TPaintSurface surface;
    TPaintOptions options;
    surface.Init({100, 100}, {1000, 1200}, options, params);
    // Device rows run downwards, so the lower margin comes off the far side: 1200 - 50 = 1150 is
    // the bottom, and the upper margin of 10 px is the top. Across, the printable part runs from
    // 100 to 1000 - 20 = 980.
    EXPECT_EQ(surface.GetPrintableRect(), (TRect{100, 10, 980, 1150}));
    EXPECT_EQ(surface.GetPhysicalSize(), (TPoint{1000, 1200}));
    EXPECT_EQ(surface.GetResolution(), (TPoint{100, 100}));
    // The grid's page is the printable rectangle turned back into metres, not the whole sheet: 980
    // - 100 = 880 px and 1150 - 10 = 1140 px, at 0.0254 / 100 m for a pixel.
    const Geomet::TDPoint page = surface.Grid().GetPageSize();
    EXPECT_NEAR(page.X, 880 * 0.000254, 1e-12);
    EXPECT_NEAR(page.Y, 1140 * 0.000254, 1e-12);
    // With a resolution of 0 pixels cannot be turned into metres; that axis then gets a page size
    // and a page count of 0.
    TPageGrid noResolution;
    noResolution.Init(params, {1000, 1000}, {0, 100});
    EXPECT_EQ(noResolution.GetPageSize().X, 0);
    EXPECT_EQ(noResolution.GetPageCounts().X, 0);
}

TEST(PageGridTest, PageTextsAsRanges) {
    struct Case {
        const char* Text;
        TPoint Counts;
        std::vector<int32_t> Pages;
    };
    // Page numbers in a text count from 1 and are clamped to the grid, here 3 * 4 = 12 pages, so
    // "20" gives 12 and "0" gives 1. An open range runs to the first or last page, a reversed one
    // counts down, and order and repeats are kept. A part that does not read as numbers is dropped
    // whole: "y-2" does not leave a 2 behind. A grid with no pages on either axis gives an empty
    // list.
    const Case cases[] = {
        {"1, 5, 7-10", {3, 4}, {1, 5, 7, 8, 9, 10}},
        {"-3", {3, 4}, {1, 2, 3}},
        {"11-", {3, 4}, {11, 12}},
        {"20", {3, 4}, {12}},
        {"0", {3, 4}, {1}},
        {"abc, 2", {3, 4}, {2}},
        {"5-3", {3, 4}, {5, 4, 3}},
        {"2, 2, 1-2", {3, 4}, {2, 2, 1, 2}},
        {" , ,", {3, 4}, {}},
        {"1-x, y-2, 4", {3, 4}, {4}},
        {"1, 2-3", {0, 4}, {}},
        {"1", {3, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParsePageNumbers(c.Text, c.Counts), c.Pages);
    }
    // The enumerator keeps the ranges themselves, indexed from 0: two single pages and 7-10, which
    // makes 1 + 1 + 4 = 6 pages.
    TPageEnumerator pages;
    pages.Parse("1, 5, 7-10", {3, 4});
    ASSERT_EQ(pages.RangeCount(), 3);
    EXPECT_EQ(pages.PageCount(), 6);
    EXPECT_TRUE(pages.GetRange(1).IsSingle());
    EXPECT_EQ(pages.GetRange(2).First, 7);
    EXPECT_EQ(pages.GetRange(2).Last, 10);
    EXPECT_EQ(pages.GetRange(2).Count(), 4);
}

TEST(PageGridTest, PrinterMarginsAndCountsFollowTheCurrentPrinter) {
    TPdfPrinterRig rig;
    TLayoutPrintParams params;
    params.PageSizeX = 2 * kPage;
    params.PageSizeY = kPage;
    // No printer: no pages, no margins.
    EXPECT_EQ(GetPrinterPageCounts(params), (TPoint{0, 0}));
    const TUnprintableMargins none = GetPrinterUnprintableMargins(nullptr);
    EXPECT_EQ(none.Left + none.Top + none.Right + none.Bottom, 0);
    TPaintSurface surface;
    EXPECT_FALSE(InitCurrentPrinterPaintSurface(surface, params));

    // The printer list is dropped after the checks without a printer, so that the lookup below
    // starts from the source as it is filled here.
    FreePrinterList();
    TPdfPrinter printer = TPdfPrinterRig::Printer("Plotter");
    // Whole points, as page layouts keep margins: 18 pt = 25 px.
    printer.Margins[0] = 6.35;  // 25 px
    printer.Margins[1] = 12.7;  // 50 px
    printer.Margins[2] = 19.05; // 75 px
    printer.Margins[3] = 25.4;  // 100 px
    rig.Source().Put(printer);
    rig.Source().SetDefault("Plotter");
    TPrinterInfo* current = GetPrinterList().Current();
    ASSERT_NE(current, nullptr);
    // The source gives margins in millimetres in the order left, top, right, bottom; the result is
    // in metres, so 6.35 becomes 0.00635.
    const TUnprintableMargins margins = GetPrinterUnprintableMargins(current);
    EXPECT_NEAR(margins.Left, 0.00635, 1e-9);
    EXPECT_NEAR(margins.Top, 0.0127, 1e-9);
    EXPECT_NEAR(margins.Right, 0.01905, 1e-9);
    EXPECT_NEAR(margins.Bottom, 0.0254, 1e-9);
    // The unprintable margins do not shrink the page. Taking off 25 + 75 px would leave 900 px, or
    // 0.2286 m, and the layout of 0.508 m would need three pages across.
    EXPECT_EQ(GetPrinterPageCounts(params), (TPoint{2, 1}));
    ASSERT_TRUE(InitCurrentPrinterPaintSurface(surface, params));
    EXPECT_EQ(surface.GetPhysicalSize(), (TPoint{1000, 1000}));
    EXPECT_EQ(surface.GetResolution(), (TPoint{100, 100}));
    EXPECT_EQ(surface.PaintOptions().Quality, 2);
    EXPECT_EQ(LiveGdiObjectCount(), 0u); // the information contexts were deleted
}

TEST(PageGridTest, CutLinesCrossTheWholeGrid) {
    TPdfPrinterRig rig;
    rig.Add({"Plotter"});
    TLayoutPrintParams params;
    params.PageSizeX = 1.5 * kPage;
    params.PageSizeY = kPage;
    params.ScaleX = params.ScaleY = 2; // 3 x 2 sheets of half a sheet of layout each
    ContoursAndComplex::TContour* contour = BuildPageGridContour(params, *GetPrinterList().Current());
    // Each cut line is two commands, its start and its end. Three columns have 3 + 1 vertical
    // lines and two rows have 2 + 1 horizontal ones, 14 commands in all.
    ASSERT_EQ(contour->GetCommandCount(), 2 * (3 + 1 + 2 + 1));
    // At multiplier 2 a sheet carries half a page length of the layout, so the lines stand kPage /
    // 2 apart. The verticals come first: command 6 starts the fourth of them, at the right edge,
    // and command 13 ends the last horizontal in the far corner.
    const double cell = kPage / 2;
    EXPECT_NEAR(contour->GetCommandPoint(0).X, 0, 1e-12);
    EXPECT_NEAR(contour->GetCommandPoint(1).Y, 2 * cell, 1e-12);
    EXPECT_NEAR(contour->GetCommandPoint(6).X, 3 * cell, 1e-12);
    EXPECT_NEAR(contour->GetCommandPoint(13).X, 3 * cell, 1e-12);
    EXPECT_NEAR(contour->GetCommandPoint(13).Y, 2 * cell, 1e-12);
    ContoursAndComplex::ContourCache().Release(contour);
    // A page of no size draws nothing.
    params.MarginX1 = 0.3;
    // A left margin of 0.3 m is wider than the 0.254 m sheet. The result is then an empty contour
    // and not a null pointer, and it has to be released like the first one.
    contour = BuildPageGridContour(params, *GetPrinterList().Current());
    EXPECT_TRUE(contour->IsEmpty());
    ContoursAndComplex::ContourCache().Release(contour);
}

TEST(PageGridTest, SettingsRoundTripUnderThePrinterName) {
    // The two scales and the four margins all differ, so a pair swapped while saving or loading
    // would show up.
    TLayoutPrintParams params;
    params.ScaleX = 2;
    params.ScaleY = 0.5;
    params.MarginX1 = 0.01;
    params.MarginY1 = 0.02;
    params.MarginX2 = 0.03;
    params.MarginY2 = 0.04;
    params.PrintMargins = true;
    params.Rasterize = true;
    params.RasterizeBufSize = 4096;
    params.RasterizerUsePrinterDC = false;
    test::TMapPrefs prefs;
    SavePrintSettings(&prefs, "HP", params);
    // The printer's name is the first part of each key, which keeps printers apart. The list also
    // fixes the order of writing, and "RasterPrint" is both a value and the parent of two further
    // keys.
    const std::vector<std::string> keys{"HP\\Print\\Scaling",  "HP\\Print\\Margins",
                                        "HP\\Print\\PrintMargins", "HP\\RasterPrint",
                                        "HP\\RasterPrint\\BufferSize", "HP\\RasterPrint\\UsePrinterDC"};
    EXPECT_EQ(prefs.order, keys);
    EXPECT_EQ(prefs.values["HP\\Print\\Scaling"], "2 0.5");
    EXPECT_EQ(prefs.values["HP\\Print\\Margins"], "0.01 0.02 0.03 0.04");
    EXPECT_EQ(prefs.values["HP\\Print\\PrintMargins"], "1");
    EXPECT_EQ(prefs.values["HP\\RasterPrint"], "1");
    EXPECT_EQ(prefs.values["HP\\RasterPrint\\BufferSize"], "4096");
    EXPECT_EQ(prefs.values["HP\\RasterPrint\\UsePrinterDC"], "0");

    TLayoutPrintParams loaded;
    LoadPrintSettings(&prefs, "HP", loaded);
    EXPECT_TRUE(SameLayoutSettings(loaded, params));
    EXPECT_TRUE(SameRasterSettings(loaded, params));
    EXPECT_TRUE(loaded.Rasterize);
    // Another printer has nothing saved: the fields keep their values.
    TLayoutPrintParams other;
    LoadPrintSettings(&prefs, "Other", other);
    EXPECT_TRUE(SameLayoutSettings(other, TLayoutPrintParams{}));
    // No store: nothing happens.
    SavePrintSettings(nullptr, "HP", params);
    LoadPrintSettings(nullptr, "HP", other);
    EXPECT_TRUE(SameLayoutSettings(other, TLayoutPrintParams{}));

    // Layout and raster settings are compared separately: a changed margin must leave the raster
    // comparison equal, and only the changed buffer size breaks it.
    TLayoutPrintParams changed = params;
    changed.MarginY2 = 0.05;
    EXPECT_FALSE(SameLayoutSettings(changed, params));
    EXPECT_TRUE(SameRasterSettings(changed, params));
    changed.RasterizeBufSize = 1;
    EXPECT_FALSE(SameRasterSettings(changed, params));
}

} // namespace
} // namespace korvo

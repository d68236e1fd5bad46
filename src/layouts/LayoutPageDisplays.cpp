// The page display of print layouts in the designer's edit window.
#include "layouts/LayoutPageDisplays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include "figures/GridFigures.h"
#include "figures/PicturePainters.h"
#include "geometry/Complex.h"
#include "layouts/PrinterLists.h"
#include "model/StdPainters.h"
#include "platform/gdi/Canvas.h"
#include "render/GraphicUtils.h"
#include "render/Projections.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Draws the sheets of a print layout in the edit window. PaintLayoutPages fills the printable
// pages with white; PaintLayoutPageFrame draws the margin band, shadow, grid lines, optional page
// numbers and the layout's own frame. Both build a page grid from the print parameters and a
// printer on each call and take their rectangles from it, so they agree on the geometry without
// sharing state. Within the frame, later steps are drawn over earlier ones, so their order decides
// what stays visible.
constexpr TColor kPageNumberColor = 0xFF000000 | COLOR_GRAYTEXT;
constexpr uint8_t kPageFramePenDot = 2;

TPenInfo PageDisplayPen(uint8_t style, TColor color) {
    return MakePenInfo(style, color, kPenModeCopy, 0, 1);
}

TBrushInfo PageDisplayNoBrush() {
    return MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0);
}

TPenInfo PageDisplayNoPen() {
    return MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1);
}

// Filled without a pen, so no line thickness widens the area beyond rect.
void FillWorldRect(const TPaintParams& paint, const TDRect& rect, TColor color) {
    const TBorrowedContour contour;
    contour->AddRect(rect, true);
    PaintParamsDrawWorldContour(paint, *contour, PageDisplayNoPen(), MakeBrushInfo(kBrushStyleSolid, color, color, 0));
}

// The counterpart of FillWorldRect: the clear brush leaves what was painted inside rect visible.
void OutlineWorldRect(const TPaintParams& paint, const TDRect& rect, const TPenInfo& pen) {
    const TBorrowedContour contour;
    contour->AddRect(rect, true);
    PaintParamsDrawWorldContour(paint, *contour, pen, PageDisplayNoBrush());
}

} // namespace

TPageGrid LayoutPageGrid(const TLayoutPrintParams& params, TPrinterInfo& printer) {
    TPageGrid grid;
    // The grid gets the paper size in device pixels together with the dpi of the same printer; the
    // two belong together and must not come from different printers.
    grid.Init(params, printer.GetPaperSizePx(), printer.GetDpi());
    return grid;
}

TDRect LayoutPagesArea(const TPageGrid& grid) {
    // The pages lie edge to edge from the world origin: cells of 0.19 by 0.277 in 2 columns and 3
    // rows cover 0.38 by 0.831.
    const TDPoint cell = grid.GetCellSize();
    const TPoint counts = grid.GetPageCounts();
    return {0, 0, cell.X * counts.X, cell.Y * counts.Y};
}

TDRect LayoutPaperRect(const TPageGrid& grid, const TLayoutPrintParams& params) {
    // The margins are added once around the whole block and not around each page. With 0.01 at the
    // left and right, pages from 0 to 0.38 give a paper from -0.01 to 0.39.
    const TDRect pages = LayoutPagesArea(grid);
    return {-params.MarginX1, -params.MarginY1, pages.X2 + params.MarginX2, pages.Y2 + params.MarginY2};
}

// ---- Page numbers -------------------------------------------------------------------------------

TPageNumberStamp::TPageNumberStamp(TDPoint cell, const std::string& fontName)
    : painter_(new TSymbolPainter), points_(cell.Y * 72 / 0.0254 / 3) {
    // The one-cell table is built once here; Paint then changes only its font size and text for
    // each page.
    painter_->PaintMethod = kPicturePaintRect;
    TVectImage& picture = painter_->Picture();
    // Picture frame and table both have the size of a grid cell, so the text, centred in the
    // table, is also centred on the page it is stamped on.
    picture.SetMargins({0, 0, cell.X, cell.Y});
    auto table = std::make_unique<TGridFigure>();
    table->SetFieldSubstitution(false);
    table->SetColCount(1);
    table->SetRowCount(1);
    table->SetBounds({0, 0, cell.X, cell.Y});
    table->ColFormat().GetOrCreateElement(geColWidth) = cell.X;
    table->RowFormat().GetOrCreateElement(geRowHeight) = cell.Y;
    // Pens are cleared at grid, column and row level, so that none of them adds a line around the
    // number. The loop relies on the four pen elements having consecutive values.
    for (TFormatDataList* formats : {&table->GridFormat(), &table->ColFormat(), &table->RowFormat()})
        for (int pen = geLeftPen; pen <= geBottomPen; ++pen) formats->GetOrCreateElement(pen) = PageDisplayNoPen();
    table->CellFormat().GetOrCreateElement(geBrush) = PageDisplayNoBrush();
    table->CellFormat().GetOrCreateElement(geTextFormat) = int32_t(zetfHorAlignCenter | zetfVerAlignCenter);
    table->CellFormat().GetOrCreateElement(geFont) = MakeFontInfo(fontName, 0, kPageNumberColor, 0, 1, 0, 1);
    table->UpdateBounds();
    // The picture owns the table from here on; table_ is a plain pointer into it and valid only
    // while painter_ keeps the figure. The cast relies on Add returning the figure it was given.
    table_ = static_cast<TGridFigure*>(picture.Add(std::move(table)));
}

TPageNumberStamp::~TPageNumberStamp() = default;

void TPageNumberStamp::Paint(TPaintParams& params, const TDRect& page, int32_t number) {
    // Texts of stamped pictures keep their size on paper: the third of the
    // cell is taken as the paint scale shows it.
    auto& font = std::get<TFontInfo>(table_->CellFormat().GetOrCreateElement(geFont));
    // points_ is a third of the cell height in points: 0.254 m are 10 inches or 720 points, so
    // 240. At a scale of 0.5 the font size becomes 120.
    const double shown = std::round(points_ * params.Scale);
    // Clamped before the cast, because a strong zoom can exceed 16 bits: 240 points at scale 200
    // would be 48000 and are held at 32767.
    font.Size = int16_t(std::clamp(shown, 0.0, double(INT16_MAX)));
    table_->SetText(0, 0, std::to_string(number));
    const TBorrowedContour contour;
    contour->AddRect(page, true);
    painter_->Paint(*contour, nullptr, params);
}

// ---- Painting --------------------------------------------------------------------------------------

void PaintLayoutPages(TDeviceInfo& device, TCanvas& canvas, const TLayoutPrintParams& params) {
    // The virtual printer stands in when there is no current one, so the white pages appear even
    // where PaintLayoutPageFrame draws nothing.
    const TPageGrid grid = LayoutPageGrid(params, *GetPrinterList().GetCurrentOrVirtual());
    TPaintParams paint;
    InitPaintParams(&canvas, device, TPaintOptions(), paint);
    FillWorldRect(paint, LayoutPagesArea(grid), clWhite);
}

void PaintLayoutPageFrame(TDeviceInfo& device, TCanvas& canvas, const TLayoutPrintParams& params, bool pageNumbers) {
    TPrinterInfo* printer = GetPrinterList().Current();
    // Band, grid and numbers depend on a real printer's paper, so without a current one the whole
    // frame is left out.
    if (!printer) return;
    const TPageGrid grid = LayoutPageGrid(params, *printer);
    const TDRect pages = LayoutPagesArea(grid);
    const TDRect paper = LayoutPaperRect(grid, params);
    TPaintParams paint;
    InitPaintParams(&canvas, device, TPaintOptions(), paint);
    {
        // The band: the paper less the pages, filled by the even-odd rule.
        const TBorrowedContour band;
        band->AddRect(paper, true);
        band->AddRect(pages, true);
        PaintParamsDrawWorldContour(paint, *band, PageDisplayNoPen(),
                                    MakeBrushInfo(kBrushStyleSolid, kPageBandColor, kPageLineColor, 0));
    }
    OutlineWorldRect(paint, paper, PageDisplayPen(kPenStyleSolid, kPageLineColor));
    {
        // The shadow is built in paper coordinates after the projection, so its width stays the
        // same at each zoom.
        const TDRect p = device.Projection().ForwardRect(paper);
        constexpr double e = kPageShadowWidth;
        const TBorrowedContour shadow;
        // An L-shaped strip below and to the right of the paper, starting e in from the left and
        // ending e short of the top. For a paper from (0, 0) to (100, 200) and e = 3 it runs (3,
        // 0), (100, 0), (100, 197), (103, 197), (103, -3), (3, -3).
        shadow->MoveTo({p.X1 + e, p.Y1});
        shadow->LineTo({p.X2, p.Y1});
        shadow->LineTo({p.X2, p.Y2 - e});
        shadow->LineTo({p.X2 + e, p.Y2 - e});
        shadow->LineTo({p.X2 + e, p.Y1 - e});
        shadow->LineTo({p.X1 + e, p.Y1 - e});
        shadow->CloseLine();
        PaintParamsDrawPaperContour(paint, *shadow, PageDisplayNoPen(),
                                    MakeBrushInfo(kBrushStyleSolid, kPageShadowColor, kPageShadowHatchColor, 0));
    }
    // This contour has to be handed back to the cache exactly once, hence the release both in the
    // handler and after the block.
    ContoursAndComplex::TContour* lines = BuildPageGridContour(params, *printer);
    try {
        PaintParamsDrawWorldContour(paint, *lines, PageDisplayPen(kPenStyleSolid, kPageLineColor), PageDisplayNoBrush());
    } catch (...) {
        ContoursAndComplex::ContourCache().Release(lines);
        throw;
    }
    ContoursAndComplex::ContourCache().Release(lines);
    if (pageNumbers) {
        // One stamp serves all pages, since they share the cell size; building it per page would
        // repeat the table setup.
        TPageNumberStamp stamp(grid.GetCellSize(), canvas.Font().Name);
        // Page indices start at 0, the printed numbers at 1.
        for (int32_t i = 0; i < grid.GetPageTotal(); ++i) stamp.Paint(paint, grid.GetPageRect(i), i + 1);
    }
    // Drawn last to stay visible above the grid lines. It shows the layout's own page size, which
    // need not coincide with the edges of the printer's pages.
    OutlineWorldRect(paint, {0, 0, params.PageSizeX, params.PageSizeY}, PageDisplayPen(kPageFramePenDot, clRed));
}

} // namespace korvo

// The print parameters of a layout and what printing computes from them:
// the page grid that tiles the enlarged layout into printer sheets, the
// paint surface that holds both for one printer, page numbers typed as
// "1, 5, 7-10", the unprintable margins of a printer, the cut lines drawn on
// printed sheets, and the settings saved per printer. Lengths in metres;
// layout coordinates have Y upward, printer pixels Y downward.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/Complex.h"
#include "layouts/PrinterLists.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TUserPrefs;
class TCanvas;
class TVectImage;
class TRasterPrintProgressForm;

enum TZePageOrientation : uint8_t { zepoPortrait = 0, zepoLandscape = 1 };
enum TZePageFormat : uint8_t {
    zepfCustom = 0,
    zepfFromPrinter = 1,
    zepfArchitectural = 2,
    zepfEngineering = 3,
    zepfMetric = 4,
    zepfStandard = 5
};
using TZePageFormatIndex = int32_t;

// The print parameters of a layout, in their order. The first five fields
// are the page setup (PageSizeX, PageSizeY after the orientation); the
// margins are measured from the paper's edge, Y1 the lower, Y2 the upper.
struct TLayoutPrintParams {
    uint8_t PageOrientation = zepoPortrait;
    uint8_t PageFormat = zepfCustom;
    TZePageFormatIndex PageFormatIndex = 0;
    double PageSizeX = 0;
    double PageSizeY = 0;
    double ScaleX = 1;
    double ScaleY = 1;
    double MarginX1 = 0;
    double MarginY1 = 0;
    double MarginX2 = 0;
    double MarginY2 = 0;
    bool PrintMargins = false;
    // Kilobytes; 0 = one band per page.
    int32_t RasterizeBufSize = 0;
    bool RasterizerUsePrinterDC = true;
    bool Rasterize = false;
    bool PrintToFile = false;

    friend bool operator==(const TLayoutPrintParams&, const TLayoutPrintParams&) = default;
};

// The page setup packed as layout files keep it: 22 little-endian bytes.
constexpr size_t kPageSetupSize = 22;
std::array<uint8_t, kPageSetupSize> PageSetupBytes(const TLayoutPrintParams& params);
// Copies the five page setup fields of source into dest.
void CopyPageSetup(const TLayoutPrintParams& source, TLayoutPrintParams& dest);

// Pages along an axis: 0 for a page length of exactly 0; a layout that
// overshoots a whole number of pages by less than 0.05 % of a page takes
// no further page.
int32_t PageCountOnAxis(double extent, double pageLength);

// The tiling of one layout's parameters on one printer.
struct TPageGrid {
    double ExtentX = 0, ExtentY = 0; // the enlarged layout
    int32_t DpiX = 0, DpiY = 0;
    // The printable rectangle in pixels of the sheet (origin top-left, Y down).
    int32_t PrintLeft = 0, PrintTop = 0, PrintRight = 0, PrintBottom = 0;
    int32_t PaperWidth = 0, PaperHeight = 0;
    double ScaleX = 1, ScaleY = 1;

    void Init(const TLayoutPrintParams& params, TPoint paperSize, TPoint dpi);
    // The printable area of a sheet; 0 along an axis without resolution.
    Geomet::TDPoint GetPageSize() const;
    // The part of the layout one sheet carries: the page size over the multipliers.
    Geomet::TDPoint GetCellSize() const;
    // (across, down).
    TPoint GetPageCounts() const;
    int32_t GetPageTotal() const;
    // Column and row of a 0-based page: pages run left to right from the
    // top row; rows count from the bottom of the layout.
    TPoint CellOfPage(int32_t index) const;
    Geomet::TDRect GetCellRect(int32_t column, int32_t row) const;
    Geomet::TDRect GetPageRect(int32_t index) const { return GetCellRect(CellOfPage(index).X, CellOfPage(index).Y); }
};

// The parameters, grid and paint options of one layout on one printer.
class TPaintSurface : public TObject {
public:
    void Init(TPoint dpi, TPoint paperSize, const TPaintOptions& options, const TLayoutPrintParams& params);

    const TLayoutPrintParams& Params() const noexcept { return params_; }
    const TPageGrid& Grid() const noexcept { return grid_; }
    TPaintOptions& PaintOptions() noexcept { return options_; }
    TPoint GetResolution() const { return {grid_.DpiX, grid_.DpiY}; }
    TPoint GetPhysicalSize() const { return {grid_.PaperWidth, grid_.PaperHeight}; }
    TRect GetPrintableRect() const {
        return {grid_.PrintLeft, grid_.PrintTop, grid_.PrintRight, grid_.PrintBottom};
    }
    TPoint GetPageCounts() const { return grid_.GetPageCounts(); }
    Geomet::TDRect GetCellRect(int32_t column, int32_t row) const { return grid_.GetCellRect(column, row); }

    // Paints the cell (column, row) of picture on a printer canvas, whose
    // origin is the printer's printable region; the cut lines too when
    // PrintMargins is set and a printer is current. aborted is set when the
    // painters were asked to stop.
    void PaintPage(const TPoint& cell, TCanvas& canvas, bool& aborted, const TVectImage& picture);
    // Paints the band (pixels of the physical sheet) of the cell's page on
    // bandCanvas, a bitmap of the band's size; progress (may be null) shows
    // the band.
    void PaintBand(const TPoint& cell, const TRect& band, bool& aborted, TRasterPrintProgressForm* progress,
                   const TVectImage& picture, TCanvas& bandCanvas);

private:
    TLayoutPrintParams params_;
    TPageGrid grid_;
    TPaintOptions options_;
};

// The surface for printer: its resolution and sheet from a context made
// for the purpose (the virtual printer's fixed ones), paint options of
// quality 2.
void InitPrinterPaintSurface(TPaintSurface& surface, TPrinterInfo& printer, const TLayoutPrintParams& params);
// The same for the current printer; false when none is current.
bool InitCurrentPrinterPaintSurface(TPaintSurface& surface, const TLayoutPrintParams& params);
// (across, down) on the current printer; (0, 0) without one.
TPoint GetPrinterPageCounts(const TLayoutPrintParams& params);

// The edges of a sheet that a printer cannot print, in metres.
struct TUnprintableMargins {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TUnprintableMargins GetDCUnprintableMargins(HDC dc);
// All zero without a printer.
TUnprintableMargins GetPrinterUnprintableMargins(TPrinterInfo* printer);

// The cut lines of the page grid of params on printer, in layout
// coordinates: a vertical line at every column edge, then a horizontal one
// at every row edge, each a move and a line. The contour is borrowed from
// the shared contour cache; the caller gives it back.
ContoursAndComplex::TContour* BuildPageGridContour(const TLayoutPrintParams& params, TPrinterInfo& printer);

// Page numbers, 1-based; a range runs from First toward Last.
struct TPageRange {
    int32_t First = 0, Last = 0;
    int32_t Count() const { return (Last >= First ? Last - First : First - Last) + 1; }
    int32_t Item(int32_t k) const { return First <= Last ? First + k : First - k; }
    bool IsSingle() const { return First == Last; }
};

class TPageEnumerator {
public:
    // Reads "1, 5, 7-10", "-3", "11-" for counts (across, down); pieces that
    // are no numbers are skipped; ends are kept inside 1 .. total, and a
    // total of 0 gives no pages.
    void Parse(std::string_view text, TPoint counts);
    int32_t RangeCount() const { return int32_t(ranges_.size()); }
    const TPageRange& GetRange(int32_t index) const { return ranges_.at(size_t(index)); }
    int32_t PageCount() const;
    std::vector<int32_t> ToArray() const;

private:
    std::vector<TPageRange> ranges_;
};

std::vector<int32_t> ParsePageNumbers(std::string_view text, TPoint counts);

// The six settings kept per printer under "<printer name>\<key>"; without a
// store nothing is read or written.
void LoadPrintSettings(TUserPrefs* prefs, const std::string& printerName, TLayoutPrintParams& params);
void SavePrintSettings(TUserPrefs* prefs, const std::string& printerName, const TLayoutPrintParams& params);
// Buffer size and context choice equal.
bool SameRasterSettings(const TLayoutPrintParams& a, const TLayoutPrintParams& b);
// Boundary lines, multipliers and margins equal (exactly).
bool SameLayoutSettings(const TLayoutPrintParams& a, const TLayoutPrintParams& b);

} // namespace korvo

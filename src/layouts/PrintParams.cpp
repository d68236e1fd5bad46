// The page grid, the paint surface, page numbers, printer margins, the cut
// lines and the saved settings of printing.
#include "layouts/PrintParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/UserPrefs.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

constexpr double kPrintMetresPerInch = 0.0254;

// Rounds to the nearest whole pixel: 0.01 m at 300 dpi is 118.11 and gives 118.
int32_t SheetMetresToPixels(double length, int32_t dpi) { return int32_t(std::lround(length / kPrintMetresPerInch * dpi)); }

// A resolution of 0 gives length 0 instead of a division by zero. GetPageSize passes that 0 on,
// and PageCountOnAxis then answers no pages for the axis.
double SheetPixelsToMetres(int32_t pixels, int32_t dpi) { return dpi == 0 ? 0 : double(pixels) / dpi * kPrintMetresPerInch; }

// A length of the layout shown on a sheet enlarged by scale.
double SheetLayoutLength(double sheetLength, double scale) { return scale > 0 ? sheetLength / scale : sheetLength; }

// Writes the bytes of value at out, which must have room for sizeof(T) bytes. Going through memcpy
// lets out stand at an address not aligned for T, as the offsets of PageSetupBytes require.
template <class T>
void PutPageSetupValue(uint8_t* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The stored order is little-endian on every host, so a big-endian one turns the bytes round
    // first.
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(out, bytes, sizeof(T));
}

} // namespace

// Places the fields at fixed offsets instead of copying the struct, whose padding would otherwise
// get into the record. The widths 1 + 1 + 4 + 8 + 8 make up the 22 bytes, so changing a field's
// type moves the offsets after it and changes the stored layout.
std::array<uint8_t, kPageSetupSize> PageSetupBytes(const TLayoutPrintParams& params) {
    std::array<uint8_t, kPageSetupSize> bytes{};
    bytes[0] = params.PageOrientation;
    bytes[1] = params.PageFormat;
    PutPageSetupValue(&bytes[2], params.PageFormatIndex);
    PutPageSetupValue(&bytes[6], params.PageSizeX);
    PutPageSetupValue(&bytes[14], params.PageSizeY);
    return bytes;
}

// The multipliers, margins and raster settings of dest keep their values. A field added to the
// page setup has to be added here and in PageSetupBytes alike.
void CopyPageSetup(const TLayoutPrintParams& source, TLayoutPrintParams& dest) {
    dest.PageOrientation = source.PageOrientation;
    dest.PageFormat = source.PageFormat;
    dest.PageFormatIndex = source.PageFormatIndex;
    dest.PageSizeX = source.PageSizeX;
    dest.PageSizeY = source.PageSizeY;
}

int32_t PageCountOnAxis(double extent, double pageLength) {
    // Guards the division below.
    if (pageLength == 0) return 0;
    const double q = extent / pageLength;
    const double whole = std::floor(q);
    // The fraction left over decides: 2.0004 pages give 2, 2.001 give 3. A quotient that falls
    // just short of a whole number, such as 2.9999999, has floor 2 and a large fraction, so it
    // still comes out as 3.
    return int32_t(q - whole < 0.0005 ? whole : whole + 1);
}

// ---- TPageGrid ---------------------------------------------------------------------

void TPageGrid::Init(const TLayoutPrintParams& params, TPoint paperSize, TPoint dpi) {
    // The resolution and paper size are set before the print edges, which are computed from them.
    DpiX = dpi.X;
    DpiY = dpi.Y;
    PaperWidth = paperSize.X;
    PaperHeight = paperSize.Y;
    ScaleX = params.ScaleX;
    ScaleY = params.ScaleY;
    // The extents are in sheet metres, after enlargement, so they can be divided by the page size
    // directly.
    ExtentX = params.PageSizeX * params.ScaleX;
    ExtentY = params.PageSizeY * params.ScaleY;
    // The margins are given with Y upward but pixels run downward, so the top edge takes the upper
    // margin MarginY2 and the bottom edge the lower one, MarginY1. For a sheet of 2490 x 3510
    // pixels at 300 dpi with margins of 0.01 m, the edges are 118, 118, 2372 and 3392.
    PrintLeft = SheetMetresToPixels(params.MarginX1, DpiX);
    PrintTop = SheetMetresToPixels(params.MarginY2, DpiY);
    PrintRight = PaperWidth - SheetMetresToPixels(params.MarginX2, DpiX);
    PrintBottom = PaperHeight - SheetMetresToPixels(params.MarginY1, DpiY);
}

// Measured from the rounded pixel edges, not from the margins, so the tiling agrees with the
// pixels really available: edges 118 and 2372 at 300 dpi give 2254 pixels, about 0.1908 m.
TDPoint TPageGrid::GetPageSize() const {
    return {SheetPixelsToMetres(PrintRight - PrintLeft, DpiX), SheetPixelsToMetres(PrintBottom - PrintTop, DpiY)};
}

// With a multiplier of 2, a page 0.1908 m wide carries 0.0954 m of the layout.
TDPoint TPageGrid::GetCellSize() const {
    const TDPoint page = GetPageSize();
    return {SheetLayoutLength(page.X, ScaleX), SheetLayoutLength(page.Y, ScaleY)};
}

// Compares the enlarged extent with the page, both in sheet metres. An extent of 0.5 m on pages of
// 0.1908 m is 2.62 pages, so 3 across.
TPoint TPageGrid::GetPageCounts() const {
    const TDPoint page = GetPageSize();
    return {PageCountOnAxis(ExtentX, page.X), PageCountOnAxis(ExtentY, page.Y)};
}

int32_t TPageGrid::GetPageTotal() const {
    const TPoint counts = GetPageCounts();
    return counts.X * counts.Y;
}

// With 3 pages across and 2 down, page 0 is the cell (0, 1) at the upper left and page 4 is (1,
// 0), in the middle of the lower row.
TPoint TPageGrid::CellOfPage(int32_t index) const {
    const TPoint counts = GetPageCounts();
    // Without columns the remainder and the division below would divide by zero.
    if (counts.X == 0) return {0, 0};
    return {index % counts.X, counts.Y - 1 - index / counts.X};
}

// Returns the full cell even in the last column and the top row, where it can reach past the edge
// of the layout.
TDRect TPageGrid::GetCellRect(int32_t column, int32_t row) const {
    const TDPoint cell = GetCellSize();
    return {column * cell.X, row * cell.Y, column * cell.X + cell.X, row * cell.Y + cell.Y};
}

// ---- The paint surface and the printer helpers ---------------------------------------

void TPaintSurface::Init(TPoint dpi, TPoint paperSize, const TPaintOptions& options,
                         const TLayoutPrintParams& params) {
    // The surface works on its own copy of the parameters, and the grid is computed from them
    // here. A later change to the caller's params needs another Init to show.
    params_ = params;
    options_ = options;
    grid_.Init(params, paperSize, dpi);
}

namespace {

// A context of printer, deleted when it goes.
class TPrinterInfoContext {
public:
    // If CreateDC throws, the object was not constructed and its destructor does not run, so
    // DeleteDC meets only a context that was made.
    explicit TPrinterInfoContext(TPrinterInfo& printer) : dc_(printer.CreateDC()) {}
    ~TPrinterInfoContext() { DeleteDC(dc_); }
    // Two copies would delete the same context twice.
    TPrinterInfoContext(const TPrinterInfoContext&) = delete;
    TPrinterInfoContext& operator=(const TPrinterInfoContext&) = delete;
    HDC Get() const noexcept { return dc_; }

private:
    HDC dc_;
};

} // namespace

void InitPrinterPaintSurface(TPaintSurface& surface, TPrinterInfo& printer, const TLayoutPrintParams& params) {
    TPoint dpi, paper;
    // The virtual printer has no device and its CreateDC throws, so its fixed values are read from
    // the entry.
    if (printer.IsVirtual()) {
        dpi = printer.GetDpi();
        paper = printer.GetPaperSizePx();
    } else {
        // A new context reads the device as it is now, past the values cached in the entry. A
        // failure raises EPrinterList here, whereas GetDpi and GetPaperSizePx would answer with
        // (1, 1) and (0, 0). The context is deleted at the end of this block.
        TPrinterInfoContext dc(printer);
        dpi = {GetDeviceCaps(dc.Get(), LOGPIXELSX), GetDeviceCaps(dc.Get(), LOGPIXELSY)};
        paper = {GetDeviceCaps(dc.Get(), PHYSICALWIDTH), GetDeviceCaps(dc.Get(), PHYSICALHEIGHT)};
    }
    TPaintOptions options;
    options.Quality = 2;
    surface.Init(dpi, paper, options, params);
}

bool InitCurrentPrinterPaintSurface(TPaintSurface& surface, const TLayoutPrintParams& params) {
    TPrinterInfo* printer = GetPrinterList().Current();
    // The surface is left untouched in this case.
    if (!printer) return false;
    InitPrinterPaintSurface(surface, *printer, params);
    return true;
}

namespace {

TPageGrid PrinterGrid(const TLayoutPrintParams& params, TPrinterInfo& printer) {
    TPageGrid grid;
    // Uses the values cached in the entry, so repeated calls need no new device context. A device
    // that cannot be opened does not throw here: it counts as a sheet of 0 pixels at 1 dpi.
    grid.Init(params, printer.GetPaperSizePx(), printer.GetDpi());
    return grid;
}

} // namespace

TPoint GetPrinterPageCounts(const TLayoutPrintParams& params) {
    TPrinterInfo* printer = GetPrinterList().Current();
    return printer ? PrinterGrid(params, *printer).GetPageCounts() : TPoint{0, 0};
}

TUnprintableMargins GetDCUnprintableMargins(HDC dc) {
    const int32_t dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    const int32_t offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX), offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    // The right and bottom edges are what remains of the physical sheet after the printable area
    // and the left or top offset. For 2490 physical and 2400 printable pixels with an offset of
    // 40, the right edge is 50 pixels, about 0.0042 m at 300 dpi.
    return {SheetPixelsToMetres(offsetX, dpiX), SheetPixelsToMetres(offsetY, dpiY),
            SheetPixelsToMetres(GetDeviceCaps(dc, PHYSICALWIDTH) - GetDeviceCaps(dc, HORZRES) - offsetX, dpiX),
            SheetPixelsToMetres(GetDeviceCaps(dc, PHYSICALHEIGHT) - GetDeviceCaps(dc, VERTRES) - offsetY, dpiY)};
}

TUnprintableMargins GetPrinterUnprintableMargins(TPrinterInfo* printer) {
    // Leaving early for the virtual printer also avoids CreateDC, which throws for it.
    if (!printer || printer->IsVirtual()) return {};
    TPrinterInfoContext dc(*printer);
    return GetDCUnprintableMargins(dc.Get());
}

ContoursAndComplex::TContour* BuildPageGridContour(const TLayoutPrintParams& params, TPrinterInfo& printer) {
    ContoursAndComplex::TContourCache& cache = ContoursAndComplex::ContourCache();
    ContoursAndComplex::TContour* contour = cache.Acquire();
    try {
        const TPageGrid grid = PrinterGrid(params, printer);
        const TDPoint cell = grid.GetCellSize(), page = grid.GetPageSize();
        // When the margins leave no printable area the contour stays without lines, but it is
        // still borrowed and has to be given back.
        if (page.X > 0 && page.Y > 0) {
            const TPoint counts = grid.GetPageCounts();
            contour->BeginUpdate();
            // The bound is inclusive because n columns have n + 1 edges: 3 columns and 2 rows give
            // 4 vertical and 3 horizontal lines. They span whole cells, so the outer ones may lie
            // beyond the layout.
            for (int32_t i = 0; i <= counts.X; ++i) {
                contour->MoveTo({i * cell.X, 0});
                contour->LineTo({i * cell.X, counts.Y * cell.Y});
            }
            for (int32_t j = 0; j <= counts.Y; ++j) {
                contour->MoveTo({0, j * cell.Y});
                contour->LineTo({counts.X * cell.X, j * cell.Y});
            }
            contour->EndUpdate();
        }
    } catch (...) {
        // The caller gets no pointer when this throws, so the contour goes back to the cache here.
        cache.Release(contour);
        throw;
    }
    return contour;
}

// ---- Page numbers --------------------------------------------------------------------

void TPageEnumerator::Parse(std::string_view text, TPoint counts) {
    // Cleared before the total is tested, so an earlier result does not survive a call without
    // pages.
    ranges_.clear();
    const int32_t total = counts.X * counts.Y;
    if (total <= 0) return;
    auto add = [&](int32_t a, int32_t b) {
        // Both ends are clamped separately and their order is kept: with 12 pages, 0 becomes 1, 99
        // becomes 12, and 9-3 stays a descending range. Repeated pages are not merged.
        ranges_.push_back({std::max(1, std::min(a, total)), std::max(1, std::min(b, total))});
    };
    size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop. When start equals size the piece
    // is empty and is skipped, as after a trailing comma.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string piece = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        const size_t dash = piece.find('-');
        int32_t a = 0, b = 0;
        if (dash == std::string::npos) {
            if (TryStrToInt(piece, a)) add(a, a);
        } else if (dash == 0) {
            // A leading dash means from the first page, not a negative number: -3 is pages 1 to 3.
            if (TryStrToInt(piece.substr(1), b)) add(1, b);
        } else if (dash == piece.size() - 1) {
            // An open end runs to the last page: 11- of 12 pages is 11 and 12.
            if (TryStrToInt(piece.substr(0, dash), a)) add(a, total);
        } else if (TryStrToInt(piece.substr(0, dash), a) && TryStrToInt(piece.substr(dash + 1), b)) {
            // Reached only when both halves are numbers, so a piece such as 7-x adds nothing.
            add(a, b);
        }
    }
}

// A page named in two ranges counts twice. The text 1, 5, 7-10 gives 1 + 1 + 4 = 6.
int32_t TPageEnumerator::PageCount() const {
    int32_t count = 0;
    for (const TPageRange& range : ranges_) count += range.Count();
    return count;
}

std::vector<int32_t> TPageEnumerator::ToArray() const {
    std::vector<int32_t> pages;
    pages.reserve(size_t(PageCount()));
    // Pages come in the order typed, and a descending range such as 9-7 gives 9, 8, 7.
    for (const TPageRange& range : ranges_)
        for (int32_t k = 0; k < range.Count(); ++k) pages.push_back(range.Item(k));
    return pages;
}

std::vector<int32_t> ParsePageNumbers(std::string_view text, TPoint counts) {
    TPageEnumerator pages;
    pages.Parse(text, counts);
    return pages.ToArray();
}

// ---- Saved settings ------------------------------------------------------------------

namespace {

// Loading and saving both build their keys here, so a change to the form loses sight of settings
// already stored.
std::string PrintSettingKey(const std::string& printerName, const char* key) { return printerName + "\\" + key; }

} // namespace

void LoadPrintSettings(TUserPrefs* prefs, const std::string& printerName, TLayoutPrintParams& params) {
    if (!prefs) return;
    // The present value is passed as the default in this and the following reads, so a setting
    // missing from the store leaves its field as it was.
    const TDPoint scaling = prefs->ReadPoint(PrintSettingKey(printerName, "Print\\Scaling"), {params.ScaleX, params.ScaleY});
    params.ScaleX = scaling.X;
    params.ScaleY = scaling.Y;
    // The four margins travel as one rectangle in the order X1, Y1, X2, Y2, which
    // SavePrintSettings has to match.
    const TDRect margins =
        prefs->ReadRect(PrintSettingKey(printerName, "Print\\Margins"),
                        {params.MarginX1, params.MarginY1, params.MarginX2, params.MarginY2});
    params.MarginX1 = margins.X1;
    params.MarginY1 = margins.Y1;
    params.MarginX2 = margins.X2;
    params.MarginY2 = margins.Y2;
    params.PrintMargins = prefs->ReadBoolean(PrintSettingKey(printerName, "Print\\PrintMargins"), params.PrintMargins);
    params.Rasterize = prefs->ReadBoolean(PrintSettingKey(printerName, "RasterPrint"), params.Rasterize);
    params.RasterizeBufSize =
        prefs->ReadInteger(PrintSettingKey(printerName, "RasterPrint\\BufferSize"), params.RasterizeBufSize);
    params.RasterizerUsePrinterDC =
        prefs->ReadBoolean(PrintSettingKey(printerName, "RasterPrint\\UsePrinterDC"), params.RasterizerUsePrinterDC);
}

// Writes the same keys that LoadPrintSettings reads. The page setup and PrintToFile are not among
// them.
void SavePrintSettings(TUserPrefs* prefs, const std::string& printerName, const TLayoutPrintParams& params) {
    if (!prefs) return;
    prefs->WritePoint(PrintSettingKey(printerName, "Print\\Scaling"), {params.ScaleX, params.ScaleY});
    prefs->WriteRect(PrintSettingKey(printerName, "Print\\Margins"),
                     {params.MarginX1, params.MarginY1, params.MarginX2, params.MarginY2});
    prefs->WriteBoolean(PrintSettingKey(printerName, "Print\\PrintMargins"), params.PrintMargins);
    prefs->WriteBoolean(PrintSettingKey(printerName, "RasterPrint"), params.Rasterize);
    prefs->WriteInteger(PrintSettingKey(printerName, "RasterPrint\\BufferSize"), params.RasterizeBufSize);
    prefs->WriteBoolean(PrintSettingKey(printerName, "RasterPrint\\UsePrinterDC"), params.RasterizerUsePrinterDC);
}

// Rasterize itself is not compared, so parameters that differ in it still count as the same.
bool SameRasterSettings(const TLayoutPrintParams& a, const TLayoutPrintParams& b) {
    return a.RasterizeBufSize == b.RasterizeBufSize && a.RasterizerUsePrinterDC == b.RasterizerUsePrinterDC;
}

// The page setup and the raster settings are left out of the comparison.
bool SameLayoutSettings(const TLayoutPrintParams& a, const TLayoutPrintParams& b) {
    return a.PrintMargins == b.PrintMargins && a.ScaleX == b.ScaleX && a.ScaleY == b.ScaleY &&
           a.MarginX1 == b.MarginX1 && a.MarginY1 == b.MarginY1 && a.MarginX2 == b.MarginX2 &&
           a.MarginY2 == b.MarginY2;
}

} // namespace korvo

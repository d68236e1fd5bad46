// How a print layout falls onto printer pages, painted in the designer's
// edit window: the pages area in white under the figures; over them, with a
// current printer only, the printer margins as a grey band, the paper
// outline with its shadow, the lines between pages, the page numbers when
// asked and the layout frame. The page grid is TPageGrid's (Y1 is the lower
// margin, as printed). Main thread only.
#pragma once

#include <memory>

#include "layouts/PrintParams.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TCanvas;
class TGridFigure;
class TPrinterInfo;
class TSymbolPainter;

// The colours of the page display.
constexpr TColor kPageBandColor = 0xD4D4D4, kPageLineColor = 0xC0C0C0, kPageShadowColor = 0x333333,
                 kPageShadowHatchColor = 0x808080;
// The shadow's width in paper metres, whatever the zoom.
constexpr double kPageShadowWidth = 0.001;

// The grid of params on printer.
TPageGrid LayoutPageGrid(const TLayoutPrintParams& params, TPrinterInfo& printer);
// The pages area (0, 0)-(cell width x across, cell height x down).
Geomet::TDRect LayoutPagesArea(const TPageGrid& grid);
// The paper around the pages: left X1, below Y1, right X2, above Y2.
Geomet::TDRect LayoutPaperRect(const TPageGrid& grid, const TLayoutPrintParams& params);

// Stamps page numbers: a table figure of one cell the size of one page, no
// borders and no fill, its text centred in grey, a third of the cell high,
// drawn into each page rectangle through a symbol painter.
class TPageNumberStamp {
public:
    // cell: the page size in layout metres; fontName: the canvas font's face.
    TPageNumberStamp(Geomet::TDPoint cell, const std::string& fontName);
    ~TPageNumberStamp();
    TPageNumberStamp(const TPageNumberStamp&) = delete;
    TPageNumberStamp& operator=(const TPageNumberStamp&) = delete;

    void Paint(TPaintParams& params, const Geomet::TDRect& page, int32_t number);

private:
    ComPtr<TSymbolPainter> painter_;
    TGridFigure* table_ = nullptr;
    // A third of the cell height in points.
    double points_ = 0;
};

// Before the figures: the pages area in white, on the current printer's
// grid or the virtual printer's.
void PaintLayoutPages(TDeviceInfo& device, TCanvas& canvas, const TLayoutPrintParams& params);
// After the figures, only with a current printer: the band, outline,
// shadow and page lines; the numbers when pageNumbers; the layout frame.
void PaintLayoutPageFrame(TDeviceInfo& device, TCanvas& canvas, const TLayoutPrintParams& params, bool pageNumbers);

} // namespace korvo

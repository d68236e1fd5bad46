// The print job of a layout: one document on one printer, one page per cell
// of the page grid. A page is painted straight on the printer's context, or
// (raster printing) into 24-bit bands of a bounded size that are copied to
// the sheet one after another while a small window shows the band and lets
// the user stop. A stop, from the wait window or the band window, ends the
// page with an abort of the whole document. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "layouts/PrintParams.h"

namespace korvo {

class TCanvas;
class TVectImage;
class TRasterPrintProgressForm;

// Bytes of one row of a device-independent bitmap: rows are padded to 32 bits.
int32_t DibRowBytes(int32_t bitsPerPixel, int32_t width);
// Rows of one raster band for a buffer of bufferKb kilobytes on a sheet of
// paperWidth x paperHeight pixels: the whole sheet for 0, never less than a row.
int32_t RasterBandHeight(int32_t bufferKb, int32_t paperWidth, int32_t paperHeight);

class TPrintLayout {
public:
    TPrintLayout();
    // Ends an open document (aborted when Aborted).
    ~TPrintLayout();
    TPrintLayout(const TPrintLayout&) = delete;
    TPrintLayout& operator=(const TPrintLayout&) = delete;

    // Starts the document; false when the user cancelled the start, and the
    // job then holds no context and must not print. copies goes into the
    // printer's settings. surface must be set up for printer. fileTitle
    // names a file made of the document (DOCINFO::FileTitle).
    bool BeginJob(TPrinterInfo& printer, TPaintSurface& surface, const TLayoutPrintParams& params,
                  const TVectImage& picture, int32_t copies, const std::string& documentName,
                  const std::string& outputFile, const std::string& fileTitle = {});
    // Prints the page of a grid cell (column, row); text is the wait
    // window's line on the direct path. The page always ends, also when a
    // painter raises; once Aborted it ends with an abort of the document.
    void PrintPage(const std::string& text, const TPoint& cell);
    bool Aborted() const noexcept { return aborted_; }
    // Ends the document when one is open.
    void Finish();

    // The largest memory of band bitmaps held at once by this job, in bytes.
    int64_t BandPeakBytes() const noexcept { return bandPeakBytes_; }
    // The band rectangles sent to the printer so far, in order.
    int32_t BandsSent() const noexcept { return bandsSent_; }

private:
    void StartJob();
    void EndJob();
    void StartPage();
    void EndPage();
    void DirectPrintPage(const std::string& text, const TPoint& cell);
    void RasterPrintPage(const TPoint& cell);
    void RasterPrintBands(const TPoint& cell, int32_t bandHeight);
    void BlitBand(TCanvas& band, const TRect& rect, const TPoint& at);
    // The surface's options become the job's.
    void CopyOptions();

    TPrinterInfo* printer_ = nullptr;
    TPaintSurface* surface_ = nullptr;
    TLayoutPrintParams params_;
    const TVectImage* picture_ = nullptr;
    std::string documentName_;
    std::string outputFile_;
    std::string fileTitle_;
    int32_t copies_ = 1;
    TPaintOptions paintOptions_;
    std::unique_ptr<TCanvas> canvas_;
    bool aborted_ = false;
    int64_t bandPeakBytes_ = 0;
    int32_t bandsSent_ = 0;
};

} // namespace korvo

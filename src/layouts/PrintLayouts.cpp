// The print job: starting and ending the document under the wait window,
// the direct page, the raster bands and their copy to the sheet; and the
// painting of a page cell or of one band of it by the paint surface.
#include "layouts/PrintLayouts.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

#include "baseui/LongOperations.h"
#include "editing/KorvoOptions.h"
#include "figures/VectImages.h"
#include "layouts/RasterPrintProgressForms.h"
#include "render/DibBitmaps.h"

namespace korvo {

using Geomet::TDRect;

namespace {

// The wait window of a stage of the job while it lives.
class TPrintJobWait {
public:
    // Begin and end are paired by scope, so the window is also closed when a stage throws or
    // returns early.
    TPrintJobWait(const std::string& text, bool canStop) { BeginLongOperationText(text, canStop); }
    ~TPrintJobWait() { EndLongOperation(); }
    TPrintJobWait(const TPrintJobWait&) = delete;
    TPrintJobWait& operator=(const TPrintJobWait&) = delete;
};

// The text a painter hands to the progress callback.
std::string PrintProgressText(TObject* obj) {
    // Objects that are not painted text, and null, give an empty string, which the direct path
    // takes as no new text to show.
    const auto* text = dynamic_cast<TPaintedText*>(obj);
    return text ? text->Text : std::string();
}

// Layout metres to paper metres of a page: the cell's lower-left corner
// goes to the paper point origin, lengths grow by the multipliers.
void SetPrintPageProjection(TDeviceInfo& info, const Geomet::TDPoint& from, double scaleX, double scaleY,
                            const Geomet::TDPoint& origin) {
    // The order matters: the corner is moved to zero first so that scaling does not shift it, and
    // the paper origin is added last so that it is not scaled. With a scale of 2 and an origin of
    // 0.005, a point 0.1 right of the corner lands at 0.205.
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->BeginUpdate();
    projection->Translate(-from.X, -from.Y);
    projection->Scale(scaleX, scaleY);
    projection->Translate(origin.X, origin.Y);
    projection->EndUpdate();
    info.SetProjection(projection.Get());
}

// The device of info: rect at dpi with the paper origin (0, 0) at its lower-left corner.
void SetPrintDevice(TDeviceInfo& info, const TPoint& dpi, const TRect& rect) {
    info.SetDevice(dpi, rect);
    info.SetOrigin({0, 0});
}

// Paints picture (and the cut lines when asked) through info on canvas,
// clipped to clip; true when the painters were asked to stop.
bool PaintPrintedPicture(TCanvas& canvas, TDeviceInfo& info, const TRect& clip, const TPaintOptions& options,
                         const TLayoutPrintParams& params, const TVectImage& picture) {
    // The clip is given twice: to info for the painters, and to the context, where GDI cuts off
    // whatever still reaches outside.
    info.SetClipRect(clip);
    TSavedDC saved(canvas.Handle());
    IntersectClipRect(canvas.Handle(), clip.Left, clip.Top, clip.Right, clip.Bottom);
    canvas.Refresh();
    TPaintParams paint;
    InitPaintParams(&canvas, info, options, paint);
    // Our printer contexts are never palette devices: no palette to realise.
    picture.Paint(paint);
    TPrinterInfo* printer = GetPrinterList().Current();
    // Drawn after the picture, so the cut lines lie on top of it. The grid is built from the
    // current printer, so without one there are no lines.
    if (params.PrintMargins && printer) {
        ContoursAndComplex::TContour* contour = BuildPageGridContour(params, *printer);
        // The contour goes back to the cache on both ways out; a throw from the drawing must not
        // skip the release.
        try {
            constexpr uint8_t kPrintCutPenStyle = 2; // dotted
            PaintParamsDrawWorldContour(paint, *contour, MakePenInfo(kPrintCutPenStyle, clBlack, kPenModeCopy, 0, 1),
                                        MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0));
        } catch (...) {
            ContoursAndComplex::ContourCache().Release(contour);
            throw;
        }
        ContoursAndComplex::ContourCache().Release(contour);
    }
    canvas.Refresh();
    return paint.Aborted;
}

} // namespace

// Adding 31 before the division rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits,
// 151 / 32 is 4 words, so 16 bytes. The product is taken in 64 bits so that wide rows do not
// overflow.
int32_t DibRowBytes(int32_t bitsPerPixel, int32_t width) {
    return int32_t((int64_t(bitsPerPixel) * width + 31) / 32 * 4);
}

// For 1024 KB and a sheet 4960 pixels wide a row takes 14880 bytes, and 1048576 / 14880 gives 70
// rows. A buffer smaller than one row still gives 1, which RasterPrintBands needs to move on.
int32_t RasterBandHeight(int32_t bufferKb, int32_t paperWidth, int32_t paperHeight) {
    if (bufferKb <= 0) return std::max(paperHeight, 1);
    // At least 1, so that a zero paper width does not divide by zero.
    const int64_t row = std::max(DibRowBytes(24, paperWidth), 1);
    return int32_t(std::clamp<int64_t>(int64_t(bufferKb) * 1024 / row, 1, std::max(paperHeight, 1)));
}

// ---- The paint surface's pages ---------------------------------------------------------

void TPaintSurface::PaintPage(const TPoint& cell, TCanvas& canvas, bool& aborted, const TVectImage& picture) {
    // Works in two passes: the printable rectangle in sheet coordinates first gives its position
    // on paper, then the device is set again in the canvas's coordinates for the painting.
    const TDRect page = GetCellRect(cell.X, cell.Y);
    TDeviceInfo info;
    const TRect printable = GetPrintableRect();
    SetPrintDevice(info, GetResolution(), printable);
    const TDRect paper = info.DeviceRectToPaperRect(printable);
    // The printer canvas starts at the printable region of the sheet.
    const TPoint offset{GetDeviceCaps(canvas.Handle(), PHYSICALOFFSETX),
                        GetDeviceCaps(canvas.Handle(), PHYSICALOFFSETY)};
    // With an offset of 100, a printable left edge at 100 becomes 0. Only the position changes, so
    // the paper rectangle computed above still fits.
    SetPrintDevice(info, GetResolution(),
                   {printable.Left - offset.X, printable.Top - offset.Y, printable.Right - offset.X,
                    printable.Bottom - offset.Y});
    SetPrintPageProjection(info, page.MinXMinY(), params_.ScaleX, params_.ScaleY, paper.MinXMinY());
    // The flag is set but not cleared here, so a stop already recorded by the progress callback
    // survives.
    if (PaintPrintedPicture(canvas, info, info.DeviceRect(), options_, params_, picture)) aborted = true;
}

void TPaintSurface::PaintBand(const TPoint& cell, const TRect& band, bool& aborted,
                              TRasterPrintProgressForm* progress, const TVectImage& picture, TCanvas& bandCanvas) {
    if (progress) progress->SetBand(band, "Инициализация растра...");
    const TDRect page = GetCellRect(cell.X, cell.Y);
    TDeviceInfo info;
    const TRect printable = GetPrintableRect();
    SetPrintDevice(info, GetResolution(), printable);
    const TDRect paper = info.DeviceRectToPaperRect(printable);
    // This first projection covers the whole page and serves to map the band back to the part of
    // the layout it shows; it is replaced below.
    SetPrintPageProjection(info, page.MinXMinY(), params_.ScaleX, params_.ScaleY, paper.MinXMinY());
    // The band's slice of the layout.
    const TDRect slice = info.Projection().InverseRect(info.DeviceRectToPaperRect(band));
    // The bitmap has its own pixel (0, 0), so the device becomes a rectangle of the band's size,
    // and the slice's lower-left corner is projected to its origin.
    SetPrintDevice(info, GetResolution(), {0, 0, band.Right - band.Left, band.Bottom - band.Top});
    SetPrintPageProjection(info, slice.MinXMinY(), params_.ScaleX, params_.ScaleY, info.GetOrigin());
    if (progress) progress->SetBand(band, "Формирование растра...");
    // Only the printable part of the band, as on a page painted directly:
    // the margins never show the neighbouring cells.
    const TRect clip{std::max(printable.Left - band.Left, 0), std::max(printable.Top - band.Top, 0),
                     std::min(printable.Right, band.Right) - band.Left,
                     std::min(printable.Bottom, band.Bottom) - band.Top};
    // A band wholly in the margin has nothing to paint: with the printable top at 100 and a band
    // from 0 to 80, the clip runs from 100 to -- at most -- 80. The bitmap is left as allocated.
    if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
    if (PaintPrintedPicture(bandCanvas, info, clip, options_, params_, picture)) aborted = true;
}

// ---- The job -------------------------------------------------------------------------

TPrintLayout::TPrintLayout() = default;

// An exception leaving a destructor would end the program, so a failed end of document is dropped
// here. Call Finish first to learn of it.
TPrintLayout::~TPrintLayout() {
    try {
        EndJob();
    } catch (...) {
    }
}

// The printer, surface and picture are kept as pointers and have to outlive the job; the
// parameters and strings are copied.
bool TPrintLayout::BeginJob(TPrinterInfo& printer, TPaintSurface& surface, const TLayoutPrintParams& params,
                            const TVectImage& picture, int32_t copies, const std::string& documentName,
                            const std::string& outputFile, const std::string& fileTitle) {
    printer_ = &printer;
    surface_ = &surface;
    params_ = params;
    picture_ = &picture;
    copies_ = copies;
    documentName_ = documentName;
    outputFile_ = outputFile;
    fileTitle_ = fileTitle;
    InitPaintOptions(true, paintOptions_);
    CopyOptions();
    StartJob();
    return canvas_ != nullptr;
}

// The surface paints with its own copy, so a change to paintOptions_ takes effect only after this
// call.
void TPrintLayout::CopyOptions() { surface_->PaintOptions() = paintOptions_; }

void TPrintLayout::StartJob() {
    TPrintJobWait wait("Происходит подготовка к печати...", false);
    auto canvas = std::make_unique<TCanvas>();
    // Clamped to what an int16_t can hold, with at least one copy: 0 becomes 1 and 40000 becomes
    // 32767.
    printer_->GetSettings().Copies = int16_t(std::clamp(copies_, 1, 32767));
    const HDC dc = printer_->CreateDC();
    canvas->SetHandle(dc);
    bool started = false;
    try {
        started = printer_->StartDocument(dc, documentName_, outputFile_, fileTitle_);
    } catch (...) {
        // The canvas lets go of the context before it is deleted, so it is not left holding a dead
        // handle. The same order is kept on a refused start and in EndJob.
        canvas->SetHandle(0);
        DeleteDC(dc);
        throw;
    }
    if (!started) {
        canvas->SetHandle(0);
        DeleteDC(dc);
        return;
    }
    // Set only once the document has started: a non-null canvas_ is the sign of an open document
    // for BeginJob, PrintPage and EndJob.
    canvas_ = std::move(canvas);
    aborted_ = false;
}

void TPrintLayout::EndJob() {
    // Makes a second call harmless, as when the destructor runs after Finish.
    if (!canvas_) return;
    TPrintJobWait wait("Происходит завершение печати...", false);
    const HDC dc = canvas_->Handle();
    // An aborted page closed the document already.
    const bool ended = aborted_ ? (AbortDoc(dc), true) : EndDoc(dc) > 0;
    canvas_->SetHandle(0);
    DeleteDC(dc);
    canvas_.reset();
    // Raised last, when the context is deleted and canvas_ is empty, so the destructor will not
    // try to end the same document again.
    if (!ended) RaiseLastOSError(EIO);
}

void TPrintLayout::Finish() { EndJob(); }

void TPrintLayout::StartPage() {
    // The qualifier is needed because the member of the same name hides the free function.
    if (korvo::StartPage(canvas_->Handle()) <= 0) RaiseLastOSError(EIO);
}

void TPrintLayout::EndPage() {
    // After a stop the whole document is aborted in place of ending the page. The canvas stays
    // until EndJob releases it.
    if (aborted_) {
        AbortDoc(canvas_->Handle());
        return;
    }
    if (korvo::EndPage(canvas_->Handle()) <= 0) RaiseLastOSError(EIO);
}

void TPrintLayout::PrintPage(const std::string& text, const TPoint& cell) {
    KORVO_ASSERT(canvas_ != nullptr);
    // Outside the try block: a page that did not start must not be ended.
    StartPage();
    try {
        if (params_.Rasterize)
            RasterPrintPage(cell);
        else
            DirectPrintPage(text, cell);
    } catch (...) {
        // An error while ending the page is dropped so that the painter's original exception
        // reaches the caller.
        try {
            EndPage();
        } catch (...) {
        }
        throw;
    }
    EndPage();
}

namespace {

// Restores the job's progress callback and auxiliary canvas, and the
// surface's copy of the options, when a page's painting ends.
class TPrintOptionsReset {
public:
    TPrintOptionsReset(TPaintOptions& options, TPaintSurface& surface) : options_(options), surface_(surface) {}
    ~TPrintOptionsReset() {
        // The callback and the auxiliary canvas refer to objects that live no longer than the
        // page, so both are cleared and the surface's copy is overwritten too.
        options_.OnPainted = nullptr;
        options_.AuxCanvas = nullptr;
        surface_.PaintOptions() = options_;
    }
    TPrintOptionsReset(const TPrintOptionsReset&) = delete;
    TPrintOptionsReset& operator=(const TPrintOptionsReset&) = delete;

private:
    TPaintOptions& options_;
    TPaintSurface& surface_;
};

} // namespace

void TPrintLayout::DirectPrintPage(const std::string& text, const TPoint& cell) {
    TPrintJobWait wait(text, true);
    // Declared after the wait window, so it is destroyed first and the callback is gone before the
    // window closes.
    TPrintOptionsReset reset(paintOptions_, *surface_);
    // The painters' progress on the wait window; a confirmed stop stops them.
    paintOptions_.OnPainted = [this](TObject* obj, bool& cancel) {
        const std::string progress = PrintProgressText(obj);
        if (!progress.empty()) SetLongOperationText(progress);
        // Painting runs on the main thread, so messages are handled here to let a click on stop be
        // seen by the test below.
        LongOperationProcessMessages();
        if (LongOperationTerminated()) {
            // cancel stops the painters; aborted_ makes EndPage abort the document.
            cancel = true;
            aborted_ = true;
        }
    };
    // Must follow the assignment of the callback, or the surface would paint without it.
    CopyOptions();
    surface_->PaintPage(cell, *canvas_, aborted_, *picture_);
}

void TPrintLayout::RasterPrintPage(const TPoint& cell) {
    const TPoint paper = surface_->GetPhysicalSize();
    // The physical size is used, so the bands cover the full sheet, margins included; PaintBand
    // does the clipping to the printable part.
    RasterPrintBands(cell, RasterBandHeight(params_.RasterizeBufSize, paper.X, paper.Y));
}

// Paints and sends the sheet from top to bottom, one band per pass. bandHeight must be positive,
// or the loop would not advance.
void TPrintLayout::RasterPrintBands(const TPoint& cell, int32_t bandHeight) {
    const TPoint paper = surface_->GetPhysicalSize(), dpi = surface_->GetResolution();
    auto form = std::make_unique<TRasterPrintProgressForm>();
    form->show();
    QCoreApplication::processEvents();
    form->SetPageSize(paper);
    // Declared after the form, so on leaving, the callback that points to the form is cleared
    // before the form is destroyed.
    TPrintOptionsReset reset(paintOptions_, *surface_);
    TRasterPrintProgressForm* progress = form.get();
    paintOptions_.OnPainted = [progress](TObject* obj, bool& cancel) {
        progress->Progress(PrintProgressText(obj), cancel);
    };
    const HDC printerDC = canvas_->Handle();
    const TPoint offset{GetDeviceCaps(printerDC, PHYSICALOFFSETX), GetDeviceCaps(printerDC, PHYSICALOFFSETY)};
    TRect band{0, 0, paper.X, paper.Y};
    while (band.Top < paper.Y) {
        // The last band takes what is left: a sheet of 7016 rows in bands of 1000 ends with one of
        // 16. The sum is taken in 64 bits against overflow.
        band.Bottom = int32_t(std::min<int64_t>(int64_t(band.Top) + bandHeight, paper.Y));
        const int32_t width = band.Right - band.Left, height = band.Bottom - band.Top;
        // The screen's context stands in for the printer's when asked (0).
        const HDC reference = params_.RasterizerUsePrinterDC ? printerDC : 0;
        // Made anew in each pass and freed at its end, so no more than one pair is held at a time.
        // That pair needs twice the band's size: 70 rows of 14880 bytes take 2083200.
        TDIBBitmap bitmap, auxiliary;
        bitmap.AllocateDIB(reference, width, height, dpi.X, dpi.Y, pf24bit, clWhite, clBlack);
        auxiliary.AllocateDIB(reference, width, height, dpi.X, dpi.Y, pf24bit, clWhite, clBlack);
        bandPeakBytes_ = std::max(bandPeakBytes_, 2 * int64_t(bitmap.GetRowSize()) * height);
        paintOptions_.AuxCanvas = &auxiliary.Canvas();
        CopyOptions();
        surface_->PaintBand(cell, band, aborted_, progress, *picture_, bitmap.Canvas());
        // The auxiliary bitmap dies at the end of this pass, so its canvas is withdrawn from the
        // job's options and the surface's copy.
        paintOptions_.AuxCanvas = nullptr;
        CopyOptions();
        // Gives a pending click on the progress window a last chance; a band stopped by now is not
        // sent.
        QCoreApplication::processEvents();
        if (progress->Cancelled || aborted_) {
            aborted_ = true;
            break;
        }
        progress->SetBand(band, "Печать растра...");
        // Band positions count from the sheet's corner, the printer's context from the printable
        // corner. With an offset of 100 the first band goes to -100 and its margin falls outside
        // the printable area.
        BlitBand(bitmap.Canvas(), {0, 0, width, height}, {band.Left - offset.X, band.Top - offset.Y});
        bandsSent_++;
        band.Top = band.Bottom;
    }
}

void TPrintLayout::BlitBand(TCanvas& band, const TRect& rect, const TPoint& at) {
    const HDC dc = canvas_->Handle();
    // GDI uses the text and background colours when a copy converts between monochrome and colour.
    SetBkColor(dc, ColorToRGB(canvas_->Brush().Color));
    SetTextColor(dc, ColorToRGB(canvas_->Font().Color));
    // Devices of at most 256 colours get halftoning for the 24-bit band. Windows wants the brush
    // origin set after choosing HALFTONE, or the pattern may be misaligned.
    if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8) {
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    // Source and target have the same size, so nothing is scaled. A failed copy raises, and
    // PrintPage then still ends the page.
    if (!StretchBlt(dc, at.X, at.Y, width, height, band.Handle(), rect.Left, rect.Top, width, height, SRCCOPY))
        RaiseLastOSError(EIO);
}

} // namespace korvo

// The rasterizer of the designer window and the rendering of one slice of a
// layout's page into an image file.
#include "layouts/ImageRasterizers.h"

#include <algorithm>
#include <filesystem>

#include "baseui/LongOperations.h"
#include "editing/KorvoOptions.h"
#include "figures/VectImages.h"
#include "layouts/FormDesigners.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "render/DibBitmaps.h"
#include "render/ImageFiles.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

// Turns a layout's page into image files, one file per slice. SetParams stores the raster's size,
// resolution and slices; Execute then asks for a file name, fills one job from them and calls
// RasterizeLayoutSlice once per slice. Each slice is fitted twice: the page onto the total raster,
// to learn which world rectangle the slice's pixels cover, then that rectangle onto the slice's
// own bitmap. SetParams has to come before Execute, which otherwise finds an empty slice list and
// writes nothing.
const char* const kRasterSaveFilter =
    "Растры Windows (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg;*.jpeg|GIF (*.gif)|*.gif|Все файлы (*.*)|*.*";

namespace {

// A device of size pixels at dpi, paper origin (0, 0) at its lower-left
// corner, whose projection fits world onto its paper with one scale (the
// smaller ratio), world's lower-left corner at the paper origin.
void SetRasterFitDevice(TDeviceInfo& info, int32_t dpi, TPoint size, const TDRect& world) {
    info.SetDevice({dpi, dpi}, {0, 0, size.X, size.Y});
    info.SetOrigin({0, 0});
    // The paper bounds follow from the device size, dpi and origin, so both setters must have run
    // before this.
    const TDRect paper = info.PaperBounds();
    // A world rectangle without width or height keeps scale 1, which avoids a division by zero.
    double scale = 1;
    if (world.Width() > 0 && world.Height() > 0)
        scale = std::min(paper.Width() / world.Width(), paper.Height() / world.Height());
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->BeginUpdate();
    // The world's corner is moved to zero before scaling, so the scale acts from that corner. With
    // X1 = 0.1, X2 = 0.3 and a scale of 0.25, the right edge goes 0.3, 0.2, 0.05 before the last
    // shift to the paper's corner.
    projection->Translate(-world.X1, -world.Y1);
    projection->Scale(scale, scale);
    projection->Translate(paper.X1, paper.Y1);
    projection->EndUpdate();
    info.SetProjection(projection.Get());
}

// The 24-bit drawing as grey levels on the grey ramp of an 8-bit bitmap.
void CopyRasterAsGrey(TDIBBitmap& source, TDIBBitmap& target) {
    // Both bitmaps must have the same size: the bounds come from source alone. Rows are fetched
    // one by one, so differing row lengths in bytes do not matter.
    for (int y = 0; y < source.GetHeight(); ++y) {
        const uint8_t* from = source.GetScanLine(y);
        uint8_t* to = target.GetScanLine(y);
        // Pixels are stored blue, green, red, so from[2] is red. The weights add up to 1000 and
        // the 500 rounds: pure red gives (76245 + 500) / 1000 = 76, and white gives exactly 255,
        // so the result fits a byte.
        for (int x = 0; x < source.GetWidth(); ++x, from += 3)
            to[x] = uint8_t((from[2] * 299 + from[1] * 587 + from[0] * 114 + 500) / 1000);
    }
}

// Expects info to carry its projection already; the clip is opened to the whole device before the
// paint parameters are made from it.
void PaintRasterPicture(const TVectImage& picture, const TPaintOptions& options, TDIBBitmap& bitmap,
                        TDeviceInfo& info) {
    info.SetClipRect(info.DeviceRect());
    TPaintParams paint;
    InitPaintParams(&bitmap.Canvas(), info, options, paint);
    picture.Paint(paint);
    bitmap.Canvas().Refresh();
}

} // namespace

std::string RasterSliceFileName(const std::string& chosen, int32_t index, int32_t count) {
    if (count == 1) return chosen;
    const std::filesystem::path path(chosen);
    const std::string extension = path.extension().string();
    // The extension keeps its dot and only the last one counts: slice 2 of "a.b.jpg" becomes "a.b
    // (2).jpg". A name without extension just gets the number appended.
    const std::string stem = chosen.substr(0, chosen.size() - extension.size());
    return Format("%s (%d)%s", {stem, index, extension});
}

void RasterizeLayoutSlice(TVectImage& picture, TDPoint pageSize, const TPaintOptions& options,
                          const TRasterSliceJob& job) {
    // The type is settled first, so an unsupported name raises before a bitmap is allocated or a
    // wait text is shown.
    const TZeImageDataType dataType = ImageDataTypeFromFileName(job.FileName);
    if (dataType == zeidEmf) throw Exception("Формат не поддерживается");
    const TPoint size{job.SliceRect.Right - job.SliceRect.Left, job.SliceRect.Bottom - job.SliceRect.Top};
    if (size.X <= 0 || size.Y <= 0) return;
    TLongOperationScope wait("Создание растра...", false);
    // The file type takes part in choosing the pixel format, so the steps below test format and
    // not job.PixelFormat.
    const uint8_t format = ImagePixelFormatForDataType(dataType, job.PixelFormat);
    TDIBBitmap bitmap;
    bitmap.AllocateDIB(0, size.X, size.Y, job.Resolution, job.Resolution, format, clWhite, clBlack);
    // 1 and 8 bits are drawn in 24 bits first.
    const bool viaTrueColor = format == pf1bit || format == pf8bit;
    // Stays unallocated when the target format can be drawn on directly; drawn then refers to
    // bitmap itself.
    TDIBBitmap trueColor;
    if (viaTrueColor) trueColor.AllocateDIB(0, size.X, size.Y, job.Resolution, job.Resolution, pf24bit, clWhite, clBlack);
    TDIBBitmap& drawn = viaTrueColor ? trueColor : bitmap;

    SetLongOperationText("Формирование изображения...");
    TDeviceInfo total;
    // This device is never painted on; it only converts slice pixels to world units. With a page
    // 0.21 wide on a total raster 2100 pixels wide, and the width deciding the scale, pixels 0 to
    // 1050 become 0 to 0.105.
    SetRasterFitDevice(total, job.Resolution, job.TotalSize, {0, 0, pageSize.X, pageSize.Y});
    const TDRect slice = total.DeviceRectToWorldRect(job.SliceRect);
    TDeviceInfo info;
    // The slice has the same proportions in pixels and in world units, so this fit gives the total
    // raster's scale again, apart from rounding, and neighbouring slices join up.
    SetRasterFitDevice(info, job.Resolution, size, slice);
    PaintRasterPicture(picture, options, drawn, info);
    // GDI converts the colours to one bit during the copy. Formats outside these branches were
    // drawn straight into bitmap.
    if (format == pf1bit)
        BitBlt(bitmap.DC(), 0, 0, size.X, size.Y, trueColor.DC(), 0, 0, SRCCOPY);
    else if (format == pf8bit && job.Grayscale)
        CopyRasterAsGrey(trueColor, bitmap);
    else if (format == pf8bit)
        trueColor.CopyTo8Bit(bitmap, false);

    SetLongOperationText("Запись растра...");
    picture.LogOutput("rasterize", job.LogName);
    switch (dataType) {
    case zeidBmp: bitmap.SaveToBmpFile(job.FileName); break;
    // The grey flag travels behind the file name, so the argument is not always a plain path.
    case zeidJpeg: bitmap.SaveToJpegFile(job.Grayscale ? job.FileName + "?GRAYSCALE=true" : job.FileName); break;
    case zeidGif: SaveBitmapToGifFile(bitmap.Section(), job.FileName); break;
    case zeidPng: SaveBitmapToPngFile(bitmap.Section(), job.FileName); break;
    default: break;
    }
}

// ---- TImageRasterizer -----------------------------------------------------------------------------

TImageRasterizer::TImageRasterizer(TFormDesignerForm* form) : form_(form) {}

bool TImageRasterizer::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IImageRasterizer>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
}

void TImageRasterizer::SetParams(int32_t resolution, uint8_t pixelFormat, bool grayscale, TPoint totalSize,
                                 TPoint sliceSize, const TRasterizerSliceArray& slices) {
    resolution_ = resolution;
    pixelFormat_ = pixelFormat;
    grayscale_ = grayscale;
    totalSize_ = totalSize;
    sliceSize_ = sliceSize;
    slices_ = slices;
}

void TImageRasterizer::Execute(const std::string& filterPattern) {
    // The QPointer turns null when the window is destroyed, so a rasterizer that outlives its form
    // does nothing.
    if (!form_) return;
    TOpenFileRequest request;
    request.Caption = "Сохранить растр";
    request.Filter = kRasterSaveFilter;
    request.FileMustExist = false;
    // The index is searched in the same filter string the dialog gets, so the two must stay
    // together.
    request.FilterIndex = FindFileFilterPattern(kRasterSaveFilter, filterPattern);
    if (!UIServices().SaveFileDialog(request)) return;
    const std::string chosen = request.FileName;
    TPaintOptions options;
    InitPaintOptionsWithAccess(false, options);
    options.PrintPreview = 1;
    TRasterSliceJob job;
    job.Resolution = resolution_;
    job.PixelFormat = pixelFormat_;
    job.Grayscale = grayscale_;
    job.TotalSize = totalSize_;
    // Slices share the chosen name in the log, whatever numbered file each is written to.
    job.LogName = chosen;
    TVectImage& picture = form_->Picture();
    const TDPoint page{form_->PrintParams().PageSizeX, form_->PrintParams().PageSizeY};
    const int32_t count = int32_t(slices_.size());
    // Slices are written one after another; an exception ends the loop and leaves the files
    // already written on disk.
    for (int32_t i = 0; i < count; ++i) {
        const TRasterizerSlice& slice = slices_[size_t(i)];
        job.FileName = RasterSliceFileName(chosen, i + 1, count);
        job.SliceRect = {slice.Left, slice.Top, slice.Right, slice.Bottom};
        RasterizeLayoutSlice(picture, page, options, job);
    }
}

} // namespace korvo

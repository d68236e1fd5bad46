// Raster output of a print layout: the rasterizer the raster creation dialog
// drives, and the rendering of one slice of the layout's page into an image
// file (BMP, JPEG, GIF or PNG by the file's extension). The whole page is
// fitted with one scale into the total raster; a slice is a rectangle of
// that raster's pixels, rendered into its own bitmap. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "geometry/Geomet.h"
#include "layouts/RasterizeImageForms.h"
#include "platform/Com.h"
#include "platform/Objects.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TFormDesignerForm;
class TVectImage;

// The filter of the designer's raster save dialog.
extern const char* const kRasterSaveFilter;

// One slice to render: the file, the raster's parameters and the slice's
// pixels in the total raster.
struct TRasterSliceJob {
    std::string FileName;
    int32_t Resolution = 96;
    uint8_t PixelFormat = 6;
    bool Grayscale = false;
    TPoint TotalSize;
    TRect SliceRect;
    // The name every figure logs its output under ("rasterize").
    std::string LogName;
};

// Renders the slice of picture's page (0, 0)-(pageSize) and writes it.
// Unknown extensions raise the bitmap helpers' error, EMF "Формат не
// поддерживается"; a slice without width or height writes nothing. The
// long operation it opens always ends.
void RasterizeLayoutSlice(TVectImage& picture, Geomet::TDPoint pageSize, const TPaintOptions& options,
                          const TRasterSliceJob& job);

// The file of the index-th of count slices (from 1): the chosen name for a
// single slice, else "%s (%d)%s" of its stem and extension.
std::string RasterSliceFileName(const std::string& chosen, int32_t index, int32_t count);

// The rasterizer of a designer window: the dialog's last parameters, and
// Execute that asks the file name and writes every slice.
class TImageRasterizer final : public TInterfacedObject, public IImageRasterizer {
public:
    explicit TImageRasterizer(TFormDesignerForm* form);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    void SetParams(int32_t resolution, uint8_t pixelFormat, bool grayscale, TPoint totalSize, TPoint sliceSize,
                   const TRasterizerSliceArray& slices) override;
    void Execute(const std::string& filterPattern) override;

    int32_t Resolution() const noexcept { return resolution_; }
    uint8_t PixelFormat() const noexcept { return pixelFormat_; }
    bool Grayscale() const noexcept { return grayscale_; }
    TPoint TotalSize() const noexcept { return totalSize_; }
    TPoint SliceSize() const noexcept { return sliceSize_; }
    const TRasterizerSliceArray& Slices() const noexcept { return slices_; }

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<TFormDesignerForm> form_;
    int32_t resolution_ = 96;
    uint8_t pixelFormat_ = 6;
    bool grayscale_ = false;
    TPoint totalSize_;
    TPoint sliceSize_;
    TRasterizerSliceArray slices_;
};

} // namespace korvo

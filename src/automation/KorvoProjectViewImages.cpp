// IKorvoProjectView.MakeImageFile: the project view painted as the map
// window would paint it, into an image of the given size centred on a world
// point, saved as BMP, JPEG, GIF, PNG (a device-independent bitmap) or EMF
// (a metafile sized on the screen's physical resolution).
#include <cmath>
#include <numbers>
#include <utility>

#include "automation/KorvoProjectViewImpl.h"
#include "editing/KorvoOptions.h"
#include "model/KorvoEventSources.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "platform/Streams.h"
#include "platform/gdi/Metafiles.h"
#include "render/DibBitmaps.h"
#include "render/ImageFiles.h"
#include "render/PaintSurfaces.h"

namespace korvo {

namespace {

// What MakeImageFile was asked for, in the units of its arguments.
struct TProjectImageRequest {
    // Dots per inch on each axis, as the caller gave them. Both image makers pass this through
    // ResolveResolution and paint or measure with the result, not with these raw numbers.
    TPoint Resolution;
    // Pixels at Resolution. A zero side has a meaning for EMF, where it selects the screen's
    // physical size on that axis; the raster path hands the numbers to the bitmap as they are.
    TPoint Size;
    Geomet::TDPoint Center;
    double Scale = 1;
    double XAngle = 0; // degrees
    bool YMirror = false;
    TColor BkColor = clWhite;
};

// Unpacks the request for the overload at the end of the file. The device of info must already be
// set, because the origin is worked out from its paper bounds.
void PlaceProjectImage(TDeviceInfo& info, const TProjectImageRequest& request) {
    PlaceProjectImage(info, request.Center, request.Scale, request.XAngle, request.YMirror);
}

// The project painted on canvas between the database's paint events.
void PaintProjectImage(TKorvoProjectView& owner, TCanvas& canvas, TDeviceInfo& info, int32_t deviceType) {
    TPaintOptions options;
    InitPaintOptionsWithAccess(false, options);
    options.Quality = 2;
    TPaintParams params;
    InitPaintParams(&canvas, info, options, params);
    const ComPtr<TKorvoPaintSurfaceWithRender> surface(
        new TKorvoPaintSurfaceWithRender(nullptr, params, deviceType, owner.SurfaceOwner()));
    // The view and both database events receive this same pointer, so a handler can recognise the
    // surface it was told about before painting.
    IDispatch* dispatch = static_cast<IKorvoPaintSurface*>(surface.Get());
    TProjectView& view = owner.View();
    // Stays null for a view without a database; painting then goes ahead with no events around it.
    IKorvoEventSource* events = view.Database() ? view.Database()->EventSource() : nullptr;
    if (events) events->FireDbWillPaint(dispatch);
    // The cast yields null when the surface owner is absent or is not a theme, so Paint gets a
    // theme just when the owner is one.
    view.Paint(dispatch, params, dynamic_cast<TTheme*>(owner.SurfaceOwner()));
    if (events) events->FireDbPaintComplete(dispatch);
    // A script may keep the surface: it paints on nothing from now on.
    surface->Params().Canvas = nullptr;
}

void MakeRasterImage(TKorvoProjectView& owner, const TProjectImageRequest& request, TZeImageDataType dataType,
                     const std::string& fileSpec) {
    const TPoint resolution = ResolveResolution(0, request.Resolution);
    TDIBBitmap bitmap;
    bitmap.AllocateDIB(0, request.Size.X, request.Size.Y, resolution.X, resolution.Y,
                       ImagePixelFormatForDataType(dataType, pfDevice), request.BkColor, clBlack);
    TDeviceInfo info;
    // The device rectangle has to match the bitmap allocated above, and the resolution has to be
    // the resolved one, or the centre and the scale would be computed for another image.
    info.SetDevice(resolution, TRect{0, 0, request.Size.X, request.Size.Y});
    PlaceProjectImage(info, request);
    PaintProjectImage(owner, bitmap.Canvas(), info, zedtRaster);
    // BMP and GIF take the name that ExtractImageFileName returns, while JPEG and PNG are given
    // the whole specification. EMF does not arrive here, since MakeImageFile branches it off
    // first.
    switch (dataType) {
    case zeidBmp: bitmap.SaveToBmpFile(ExtractImageFileName(fileSpec)); break;
    case zeidJpeg: bitmap.SaveToJpegFile(fileSpec); break;
    case zeidGif: SaveBitmapToGifFile(bitmap.Section(), ExtractImageFileName(fileSpec)); break;
    default: SaveBitmapToPngFile(bitmap.Section(), fileSpec); break;
    }
}

// Owns one screen DC for the length of a scope. Copying is deleted because two holders would
// delete the same handle twice.
class TScreenContext {
public:
    TScreenContext() : dc_(CreateScreenDC()) {}
    ~TScreenContext() { DeleteDC(dc_); }
    TScreenContext(const TScreenContext&) = delete;
    TScreenContext& operator=(const TScreenContext&) = delete;
    HDC Handle() const { return dc_; }

private:
    HDC dc_;
};

void MakeMetafileImage(TKorvoProjectView& owner, const TProjectImageRequest& request, const std::string& fileSpec) {
    const TScreenContext screen;
    const TPoint resolution = ResolveResolution(screen.Handle(), request.Resolution);
    // The paper in metres: the size at the resolution, or the screen's physical size.
    const auto paperSide = [&](int32_t size, int32_t dpi, int caps) {
        // 25.4 mm to the inch, then millimetres to metres: 960 pixels at 96 dpi are 960 * 25.4 /
        // 96 / 1000 = 0.254 m. GetDeviceCaps reports HORZSIZE and VERTSIZE in whole millimetres,
        // hence the division by 1000.0.
        return size != 0 ? size * 25.4 / dpi / 1000 : GetDeviceCaps(screen.Handle(), caps) / 1000.0;
    };
    const double paperWidth = paperSide(request.Size.X, resolution.X, HORZSIZE);
    const double paperHeight = paperSide(request.Size.Y, resolution.Y, VERTSIZE);
    const TPoint physical = GetDCPhysicalResolution(screen.Handle());
    // The same paper counted in pixels of the physical resolution: 0.254 m at 120 dpi is about
    // 1200 pixels, whatever dpi was asked for. The floor of 1 keeps a tiny size from giving an
    // empty frame.
    const TPoint device{std::max(MetresToPixels(physical.X, paperWidth), 1),
                        std::max(MetresToPixels(physical.Y, paperHeight), 1)};

    HDC dc = CreateEnhMetaFileDC(device.X, device.Y, physical);
    std::string bytes;
    try {
        {
            // The canvas lives in its own block so that it is destroyed before CloseEnhMetaFileDC
            // takes away the DC it draws on.
            TCanvas canvas(dc);
            canvas.Brush().Style = TBrushStyle::bsSolid;
            canvas.Brush().Color = request.BkColor;
            // A metafile starts with no background of its own, so the colour is recorded as the
            // first drawing; a bitmap gets it from AllocateDIB.
            canvas.FillRect(TRect{0, 0, device.X, device.Y});
            TDeviceInfo info;
            info.SetDevice(physical, TRect{0, 0, device.X, device.Y});
            PlaceProjectImage(info, request);
            PaintProjectImage(owner, canvas, info, zedtScreen);
        }
        // dc becomes 0 before the call runs, so if closing throws, the handler below does not
        // delete a handle already given away.
        bytes = CloseEnhMetaFileDC(std::exchange(dc, 0));
    } catch (...) {
        if (dc) DeleteDC(dc);
        throw;
    }
    // The file is opened after the metafile is complete, so a paint that throws leaves an existing
    // file untouched.
    TFileStream file(ExtractImageFileName(fileSpec), fmCreate);
    file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

} // namespace

// Sets projection, origin and clip in that order: the origin needs the centre projected by the new
// projection. Flip comes before scale and rotation, so the mirror applies to the world axes and
// not to the turned ones.
void PlaceProjectImage(TDeviceInfo& info, const Geomet::TDPoint& center, double scale, double xAngle, bool yMirror) {
    const ComPtr<TMatrixProjection> projection(new TMatrixProjection());
    if (yMirror) projection->Flip(false, true);
    projection->Scale(scale, scale);
    projection->Rotate(xAngle * std::numbers::pi / 180);
    info.SetProjection(projection.Get());
    const Geomet::TDPoint paper = info.Projection().Forward(center);
    const Geomet::TDRect& bounds = info.PaperBounds();
    // The origin is the paper corner that leaves the projected centre in the middle. With the
    // centre at (5, 3) and bounds 0.2 by 0.1, it is (4.9, 2.95).
    info.SetOrigin(Geomet::TDPoint{paper.X - (bounds.X2 - bounds.X1) / 2, paper.Y - (bounds.Y2 - bounds.Y1) / 2});
    info.SetClipRect(info.DeviceRect());
}

void TKorvoProjectView::MakeImageFile(int32_t resX, int32_t resY, int32_t sizeX, int32_t sizeY, double centerX,
                                      double centerY, double scale, double xAngle, bool yMirror, int32_t bkColor,
                                      const std::string& fileName) {
    // The name alone decides the format, and it is read before anything is allocated or painted.
    const TZeImageDataType dataType = ImageDataTypeFromFileName(fileName);
    TProjectImageRequest request;
    request.Resolution = TPoint{resX, resY};
    request.Size = TPoint{sizeX, sizeY};
    request.Center = Geomet::TDPoint{centerX, centerY};
    request.Scale = scale;
    request.XAngle = xAngle;
    request.YMirror = yMirror;
    request.BkColor = TColor(bkColor);
    if (dataType == zeidEmf)
        MakeMetafileImage(*this, request, fileName);
    else
        MakeRasterImage(*this, request, dataType, fileName);
}

} // namespace korvo

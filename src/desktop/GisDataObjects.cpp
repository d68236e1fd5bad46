// The map picture data object (see the header).
#include "desktop/GisDataObjects.h"

#include <cstring>
#include <utility>

#include "automation/KorvoProjectViewImpl.h"
#include "editing/KorvoOptions.h"
#include "model/GisDatabases.h"
#include "model/KorvoEventSources.h"
#include "model/ProjectViews.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/gdi/Canvas.h"
#include "render/DeviceInfos.h"
#include "render/PaintSurfaces.h"

namespace korvo {

namespace {

// Draws a project view into a bitmap for a data object whose one format is CF_BITMAP. RenderData
// calls DrawPicture, which makes a device context for the request, checks the size, paints the
// view through a memory context and gives the bitmap away. ReadTargetDevice takes the driver,
// device and mode out of the request's target record, checking each offset against the record's
// size. Failures travel as exceptions up to RenderData, which turns them into a result code.
constexpr const char* DeviceContextErrorText = "Ошибка при создании контекста устройства (DC) для TargetDevice";
constexpr const char* UnknownFormatErrorText = "Неизвестный формат";
constexpr const char* BitmapErrorText = "Ошибка при создании растра";

const FORMATETC MapImageFormat{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};

// A GDI handle freed with its owner unless it was taken out.
template <bool (*Free)(HGDIOBJ)>
class TOwnedGdiHandle {
public:
    explicit TOwnedGdiHandle(HGDIOBJ handle) noexcept : handle_(handle) {}
    ~TOwnedGdiHandle() {
        if (handle_) Free(handle_);
    }
    // A copy would free the same handle twice.
    TOwnedGdiHandle(const TOwnedGdiHandle&) = delete;
    TOwnedGdiHandle& operator=(const TOwnedGdiHandle&) = delete;
    HGDIOBJ Handle() const noexcept { return handle_; }
    // Leaves 0 behind, so the destructor frees nothing and the caller has to.
    HGDIOBJ Take() noexcept { return std::exchange(handle_, 0); }

private:
    HGDIOBJ handle_;
};
using TOwnedDC = TOwnedGdiHandle<DeleteDC>;
using TOwnedBitmap = TOwnedGdiHandle<DeleteObject>;

// The zero-terminated text at offset, which must end inside the record.
std::string TargetDeviceText(const DVTARGETDEVICE& device, uint16_t offset) {
    // Offset 0 marks a text the record does not have.
    if (offset == 0) return {};
    const auto* bytes = reinterpret_cast<const char*>(&device);
    // Offsets count from the start of the record and must fall behind its fixed fields. With
    // tdSize 40, offset 39 passes and 40 is refused.
    if (offset < offsetof(DVTARGETDEVICE, tdData) || offset >= device.tdSize)
        throw Exception("Неверное смещение в TargetDevice");
    // The search stops at the record's end: for tdSize 40 and offset 30 it looks at 10 bytes.
    const void* end = std::memchr(bytes + offset, 0, device.tdSize - offset);
    if (!end) throw Exception("Неверное смещение в TargetDevice");
    return std::string(bytes + offset, static_cast<const char*>(end));
}

// The device context a request draws with.
HDC CreateRequestDC(const FORMATETC& format) {
    if (!format.ptd) return CreateDC("DISPLAY", {}, nullptr);
    const TTargetDeviceNames names = ReadTargetDevice(*format.ptd);
    // The mode is passed as a pointer into names, so names has to live through the call.
    return CreateDC(names.Driver, names.Device, names.DeviceMode ? &*names.DeviceMode : nullptr);
}

} // namespace

TTargetDeviceNames ReadTargetDevice(const DVTARGETDEVICE& device) {
    // Comes first, because the offsets may be read only if the record covers its fixed fields.
    if (device.tdSize < offsetof(DVTARGETDEVICE, tdData)) throw Exception("Неверный размер TargetDevice");
    TTargetDeviceNames names;
    names.Driver = TargetDeviceText(device, device.tdDriverNameOffset);
    names.Device = TargetDeviceText(device, device.tdDeviceNameOffset);
    const uint16_t mode = device.tdExtDevmodeOffset;
    if (mode != 0) {
        if (mode < offsetof(DVTARGETDEVICE, tdData) || mode >= device.tdSize)
            throw Exception("Неверное смещение в TargetDevice");
        // The reader gets just the bytes from the offset to the record's end; a block it cannot
        // read comes back empty and raises below.
        names.DeviceMode =
            ReadDeviceModeBlock({reinterpret_cast<const uint8_t*>(&device) + mode, device.tdSize - mode});
        if (!names.DeviceMode) throw Exception("Неверный размер TargetDevice");
    }
    return names;
}

IMapImageDataObject::IMapImageDataObject(const TMapImageParams& params, TProjectView& view)
    : IDataObjectImp(TFormatEtcList(&MapImageFormat, 1), TFormatEtcList()), params_(params), view_(view) {}

void IMapImageDataObject::RenderData(const FORMATETC& format, STGMEDIUM& medium, HRESULT& result) {
    try {
        // Cleared first, so a failed drawing leaves a medium that names no bitmap; tymed is set
        // only once there is one.
        medium = STGMEDIUM{};
        medium.hBitmap = DrawPicture(format);
        medium.tymed = TYMED_GDI;
        result = S_OK;
    } catch (...) {
        // No exception reaches the caller of the data object; the error text is dropped here.
        result = E_UNEXPECTED;
    }
}

HBITMAP IMapImageDataObject::DrawPicture(const FORMATETC& format) {
    const TOwnedDC dc(CreateRequestDC(format));
    if (!dc.Handle()) throw Exception(DeviceContextErrorText);
    // Each axis falls back on its own: ResolutionX 300 with ResolutionY 0 on a 96 dpi device gives
    // 300 by 96.
    const TPoint resolution{params_.ResolutionX ? params_.ResolutionX : GetDeviceCaps(dc.Handle(), LOGPIXELSX),
                            params_.ResolutionY ? params_.ResolutionY : GetDeviceCaps(dc.Handle(), LOGPIXELSY)};
    if (format.cfFormat != CF_BITMAP) throw Exception(UnknownFormatErrorText);
    const int32_t width = params_.Width, height = params_.Height;
    // The byte count, at 4 bytes a pixel, is worked out in 64 bits: 30000 * 30000 * 4 is
    // 3600000000, too much for int32_t.
    if (width <= 0 || height <= 0 || width > MapImageMaxSide || height > MapImageMaxSide ||
        int64_t(width) * height * 4 > MapImageMaxBytes)
        throw Exception(BitmapErrorText);
    // Made from dc and not from the memory context, since a new memory context starts with a
    // monochrome bitmap and would yield another.
    TOwnedBitmap bitmap(CreateCompatibleBitmap(dc.Handle(), width, height));
    if (!bitmap.Handle()) throw Exception(BitmapErrorText);
    {
        const TOwnedDC memory(CreateCompatibleDC(dc.Handle()));
        // The former object is kept because the bitmap must be out of the context before it is
        // handed over or deleted.
        const HGDIOBJ old = SelectObject(memory.Handle(), bitmap.Handle());
        try {
            TCanvas canvas(memory.Handle());
            TDeviceInfo info;
            info.SetDevice(resolution, TRect{0, 0, width, height});
            PlaceProjectImage(info, params_.Centre, params_.Scale, params_.XAngle, params_.YAngle < params_.XAngle);
            canvas.Brush().Style = TBrushStyle::bsSolid;
            canvas.Brush().Color = TColor(params_.BackColor);
            // Gives the background colour to whatever the view leaves unpainted.
            canvas.FillRect(TRect{0, 0, width, height});

            TPaintOptions options;
            InitPaintOptionsWithAccess(true, options);
            TPaintParams params;
            InitPaintParams(&canvas, info, options, params);
            const ComPtr<TKorvoPaintSurfaceWithRender> surface(
                new TKorvoPaintSurfaceWithRender(nullptr, params, zedtRaster, nullptr));
            IDispatch* dispatch = static_cast<IKorvoPaintSurface*>(surface.Get());
            // A view without a database is painted without the two events.
            IKorvoEventSource* events = view_.Database() ? view_.Database()->EventSource() : nullptr;
            if (events) events->FireDbWillPaint(dispatch);
            view_.Paint(dispatch, params, nullptr);
            if (events) events->FireDbPaintComplete(dispatch);
            // The surface is reference-counted and an event listener may still hold it, while
            // canvas dies with this block.
            surface->Params().Canvas = nullptr;
        } catch (...) {
            // The bitmap is taken out of the context here too, before unwinding frees them both.
            SelectObject(memory.Handle(), old);
            throw;
        }
        SelectObject(memory.Handle(), old);
    }
    // From here the caller owns the bitmap; RenderData puts it into the medium.
    return bitmap.Take();
}

} // namespace korvo

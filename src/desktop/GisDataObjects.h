// The picture of the open project's map as a data object: one format,
// CF_BITMAP on TYMED_GDI, drawn anew at every GetData (so two requests give
// two independent bitmaps that follow the project at that moment) with the
// printing-rights paint options, between the database's WillPaint and
// PaintComplete. Every failure of the drawing answers E_UNEXPECTED.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/Q7AddonDataObjects.h"
#include "geometry/Geomet.h"

namespace korvo {

class TProjectView;

// The largest picture drawn: each side, and the bytes of its pixels.
inline constexpr int32_t MapImageMaxSide = 32767;
inline constexpr int64_t MapImageMaxBytes = int64_t(512) << 20;

struct TMapImageParams {
    Geomet::TDPoint Centre;
    double Scale = 1;
    double XAngle = 0; // degrees
    double YAngle = 90;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t BackColor = 0xFFFFFF;
    // 0: the resolution of the device drawn on.
    int32_t ResolutionX = 0;
    int32_t ResolutionY = 0;
};

class IMapImageDataObject final : public IDataObjectImp {
public:
    // view is not owned and must outlive the object's use.
    IMapImageDataObject(const TMapImageParams& params, TProjectView& view);

    const TMapImageParams& Params() const noexcept { return params_; }

protected:
    void RenderData(const FORMATETC& format, STGMEDIUM& medium, HRESULT& result) override;

private:
    // The bitmap handle of the picture; raises on every failure.
    HBITMAP DrawPicture(const FORMATETC& format);

    TMapImageParams params_;
    TProjectView& view_;
};

// The names and device-mode block of a target device; each part is checked
// to lie, with its terminating zero or its stated size, inside the record's
// stated size (raises else).
struct TTargetDeviceNames {
    std::string Driver;
    std::string Device;
    std::optional<TDeviceMode> DeviceMode;
};
TTargetDeviceNames ReadTargetDevice(const DVTARGETDEVICE& device);

} // namespace korvo

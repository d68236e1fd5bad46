// The image object of scripts (IZeImage, TZeImage): an off-screen bitmap to
// draw on through a paint surface (device type raster), to load from and
// save to image files, and to exchange as bytes.
//
// The image keeps its own device information: device rectangle (0, 0,
// width, height) at the resolution resolved from the requested one (a
// positive value is used, 0 means the physical and -1 the logical
// resolution). The device is updated only when the size or the requested
// resolution changes, and after every load. The paint surface is made on
// first request and kept while a script holds it (it holds the image, and
// tells it when it goes), so the canvas it paints on lives as long as it.
//
// RegisterZeImageTypes is the unit's start-up: IZeImage and
// TZeImageDataType in the "Korvo" library. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/MasterObjects.h"
#include "render/DeviceInfos.h"
#include "render/ImageFiles.h"

namespace korvo {

class TKorvoPaintSurfaceWithRender;

// {6CA906E5-043B-424F-BF8F-5FE7CD7C6A7C}
constexpr IID IID_IZeImage{0x6CA906E5, 0x043B, 0x424F, {0xBF, 0x8F, 0x5F, 0xE7, 0xCD, 0x7C, 0x6A, 0x7C}};

struct IZeImage : IDispatch {
protected:
    ~IZeImage() = default;
};
KORVO_INTERFACE_ID(IZeImage, IID_IZeImage);

inline constexpr const char* kZeImageDataNotByteArray =
    "Ошибка изменения блока данных растра: ожидается байтовый массив.";
inline constexpr const char* kZeImageFormatNotSupported = "This raster format not supported";
inline constexpr const char* kZeImageEmpty = "Ошибка сохранения растра: растр пуст.";
inline constexpr const char* kZeImageBadSize = "Ошибка изменения размера растра: недопустимый размер %d x %d.";

class TZeImage : public TChildIntf, public IChildOwner, public IZeImage {
public:
    // owner: the application object (may be nil); surfaceOwner (nil: none)
    // goes to the paint surface.
    TZeImage(ComPtr<IUnknown> owner, TRefObject* surfaceOwner);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    int32_t Width() const noexcept { return width_; }
    int32_t Height() const noexcept { return height_; }
    // A new size is allocated first: a negative size or one that cannot be
    // allocated raises and keeps the image. The common part is kept; a
    // side of 0 leaves the image empty (no bitmap).
    void SetSize(int32_t width, int32_t height);
    TColor TransparentColor() const noexcept { return transparentColor_; }
    // A negative colour (a system colour) raises the range error.
    void SetTransparentColor(int32_t color);
    bool Transparent() const noexcept { return transparent_; }
    void SetTransparent(bool value) noexcept { transparent_ = value; }
    // The requested resolution.
    const TPoint& Resolution() const noexcept { return requested_; }
    void SetResolution(const TPoint& resolution);

    ComPtr<IDispatch> Surface();
    // The format from the extension; %NAME% references expanded.
    void LoadFromFile(const std::string& fileName);
    // Name and options as an image file text ("x.png?CompressionLevel=9").
    void SaveToFile(const std::string& fileSpec);
    // The image written in dataType, as a byte array.
    Variant GetData(int32_t dataType);
    // value: a non-empty byte array (by reference too) read as dataType.
    void SetData(int32_t dataType, const Variant& value);

    // Only while not empty.
    TBitmap& Bitmap() noexcept { return *bitmap_; }
    TDeviceInfo& Device() noexcept { return device_; }

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZeImage() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void UpdateDevice();
    void ReplaceBitmap(std::unique_ptr<TBitmap> bitmap);
    void ReadImage(TZeImageDataType dataType, TStream& stream);
    void WriteImage(TZeImageDataType dataType, TStream& stream, TStrDictionary& options);
    TPaintParams SurfaceParams();

    std::unique_ptr<TBitmap> bitmap_; // nil while empty
    int32_t width_ = 0, height_ = 0;
    TPoint requested_;
    TColor transparentColor_;
    bool transparent_ = false;
    TDeviceInfo device_;
    TDeviceInfoNotifyClient deviceClient_;
    TKorvoPaintSurfaceWithRender* surface_ = nullptr; // not counted; it tells when it goes
    ComPtr<TRefObject> surfaceOwner_;
};

// A new image object for the application's object creation.
ComPtr<IDispatch> NewZeImage(ComPtr<IUnknown> owner, TRefObject* surfaceOwner);

// Start-up: IZeImage and TZeImageDataType in the "Korvo" library.
void RegisterZeImageTypes();

} // namespace korvo

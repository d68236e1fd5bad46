// The image object of scripts; see the header.
#include "automation/ZeImageImpl.h"

#include <QImage>

#include <algorithm>
#include <utility>

#include "base/AClassesStreams.h"
#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtils.h"
#include "editing/KorvoOptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Metafiles.h"
#include "render/GraphicUtils.h"
#include "render/PaintSurfaces.h"

namespace korvo {

namespace {

// Image files are read and written through buffers of this size.
constexpr int32_t kZeImageFileBuffer = 102400;

// {E7E51FC8-FB9C-4F86-9778-4DED8B0F08BD}
constexpr TGUID GUID_TZeImageDataType{0xE7E51FC8, 0xFB9C, 0x4F86, {0x97, 0x78, 0x4D, 0xED, 0x8B, 0x0F, 0x08, 0xBD}};

// Has no case for zeidEmf, which would fall to "PNG"; ReadImage therefore handles metafiles before
// it asks for a reader format.
const char* ZeImageReaderFormat(TZeImageDataType dataType) {
    switch (dataType) {
    case zeidBmp: return "BMP";
    case zeidJpeg: return "JPEG";
    case zeidGif: return "GIF";
    default: return "PNG";
    }
}

// Relies on zeidBmp being the lowest and zeidPng the highest value; a new type has to lie between
// them or the bounds must move. For a number outside, the factory call is made only for the
// exception it raises.
TZeImageDataType CheckedZeImageDataType(int32_t dataType) {
    // The graphic factory raises its own text for values outside the type.
    if (dataType < zeidBmp || dataType > zeidPng) CreateGraphicForImageDataType(dataType);
    return TZeImageDataType(dataType);
}

// Copies an RGB32 image into a bitmap's canvas at (0, 0).
void DrawImageOnBitmap(QImage image, TBitmap& bitmap) {
    // The image is a by-value parameter, so it outlives the guard below: the DC is deleted first
    // and the pixels go afterwards, also when the drawing throws.
    const HDC source = CreateImageDC(image);
    struct TSourceDC {
        HDC DC;
        ~TSourceDC() { DeleteDC(DC); }
    } guard{source};
    BitBlt(bitmap.Canvas().Handle(), 0, 0, image.width(), image.height(), source, 0, 0, SRCCOPY);
}

} // namespace

// A new image is empty but has a usable device, set up with the resolution found for -1, -1. The
// device client updates the scale of the surface when the device reports a change, and does
// nothing while no surface exists.
TZeImage::TZeImage(ComPtr<IUnknown> owner, TRefObject* surfaceOwner)
    : TChildIntf(ApplicationDispatchInfo<IID_IZeImage>(), std::move(owner)),
      transparentColor_(ColorToRGB(clWindow)),
      deviceClient_([this](TDeviceInfo&, uint8_t) {
          if (surface_) surface_->UpdateScale();
      }),
      surfaceOwner_(surfaceOwner) {
    requested_ = ResolveResolution(0, TPoint{-1, -1});
    device_.NotifyList().AddClient(&deviceClient_);
    UpdateDevice();
}

TZeImage::~TZeImage() = default;

bool TZeImage::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeImage, IChildOwner>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

// Rebuilds the device from the size, the bitmap and the requested resolution. Call it after any of
// them changes, with width_ and height_ already set, since the device and clip rectangles are
// taken from them.
void TZeImage::UpdateDevice() {
    const TRect rect{0, 0, Width(), Height()};
    // With a bitmap the resolution is worked out from it and the request together; an empty image
    // has only the request to go by.
    device_.SetDevice(bitmap_ ? ResolveBitmapResolution(*bitmap_, requested_) : ResolveResolution(0, requested_),
                      rect);
    device_.SetClipRect(rect);
}

// Assigning bitmap_ frees the old bitmap and with it the canvas a living surface still points at.
// The surface gets the new canvas, or null for an empty image, before UpdateDevice can notify it.
// Callers set width_ and height_ first.
void TZeImage::ReplaceBitmap(std::unique_ptr<TBitmap> bitmap) {
    bitmap_ = std::move(bitmap);
    if (surface_) surface_->Params().Canvas = bitmap_ ? &bitmap_->Canvas() : nullptr;
    UpdateDevice();
}

// Keeps the top left part of the picture and fills new area with white: from 100 x 50 to 200 x 40,
// the left 100 x 40 pixels are copied and the right half is white. A script that sets Width to 100
// on an empty image gets 100 x 0 without a bitmap, and setting Height to 50 then creates it.
// Passing through 0 loses the picture.
void TZeImage::SetSize(int32_t width, int32_t height) {
    if (width == Width() && height == Height()) return;
    if (width < 0 || height < 0) throw Exception(Format(kZeImageBadSize, {width, height}));
    // A side of 0 empties the image.
    std::unique_ptr<TBitmap> bitmap;
    if (width > 0 && height > 0) {
        // A failed allocation is reported with the requested size in front of the cause. No member
        // has changed yet, so the image stays as it was.
        try {
            bitmap = std::make_unique<TBitmap>(width, height);
        } catch (const Exception& error) {
            throw Exception(Format(kZeImageBadSize, {width, height}) + " " + error.Message());
        }
        // The whole bitmap is whitened first, because the copy below covers only the area common
        // to both sizes.
        PatBlt(bitmap->Canvas().Handle(), 0, 0, width, height, WHITENESS);
        if (bitmap_)
            BitBlt(bitmap->Canvas().Handle(), 0, 0, std::min(width, Width()), std::min(height, Height()),
                   bitmap_->Canvas().Handle(), 0, 0, SRCCOPY);
    }
    // Assigned only now, since the copy above still needs the old Width() and Height().
    width_ = width;
    height_ = height;
    ReplaceBitmap(std::move(bitmap));
}

// Refuses negative numbers. The pixels are not touched: WriteImage reads the colour when a
// transparent image is saved as PNG.
void TZeImage::SetTransparentColor(int32_t color) {
    if (color < 0) RaiseRangeError();
    transparentColor_ = TColor(color);
}

// Compares with the last request, not with the resolution the device ended up with. Only the
// device is updated; the bitmap keeps its pixels and size.
void TZeImage::SetResolution(const TPoint& resolution) {
    if (resolution.X == requested_.X && resolution.Y == requested_.Y) return;
    requested_ = resolution;
    UpdateDevice();
}

// An empty image gives the surface a null canvas; ReplaceBitmap supplies the real one once there
// is a bitmap.
TPaintParams TZeImage::SurfaceParams() {
    TPaintOptions options;
    InitPaintOptionsWithAccess(false, options);
    options.Quality = 2;
    TPaintParams params;
    InitPaintParams(bitmap_ ? &bitmap_->Canvas() : nullptr, device_, options, params);
    return params;
}

// While a surface lives, each call returns that same one. The surface is handed a counted
// reference to the image, but surface_ is a plain pointer, so the two do not keep each other
// alive.
ComPtr<IDispatch> TZeImage::Surface() {
    if (!surface_) {
        const ComPtr<TKorvoPaintSurfaceWithRender> surface(new TKorvoPaintSurfaceWithRender(
            ComPtr<IUnknown>(static_cast<IZeImage*>(this)), SurfaceParams(), zedtRaster, surfaceOwner_.Get()));
        // The local reference keeps the new surface alive until the returned one has taken its
        // own.
        surface_ = surface.Get();
        return ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(surface.Get()));
    }
    return ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(surface_));
}

// Clears the plain pointer before it goes stale; the next call of Surface then makes a new
// surface.
void TZeImage::ChildGoingAway(TChildIntf* child) {
    if (child == surface_) surface_ = nullptr;
}

// ---- reading

void TZeImage::ReadImage(TZeImageDataType dataType, TStream& stream) {
    // Takes everything from the stream's current position to its end, not the whole stream.
    std::string bytes(size_t(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    QImage image;
    if (dataType == zeidEmf) {
        // Drawn into the bitmap at the screen's logical resolution.
        image = EnhMetaFileImage(bytes, ResolveResolution(0, TPoint{-1, -1}).X);
        // Decoding errors are raised before any member changes, so a failed load leaves the old
        // picture in place.
        if (image.isNull()) throw Exception("Invalid metafile");
    } else {
        if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()),
                                ZeImageReaderFormat(dataType)))
            throw Exception(std::string("Invalid ") + ZeImageReaderFormat(dataType) + " image");
        // RGB32 is what DrawImageOnBitmap expects. It has no alpha channel, so transparency stored
        // in the file is not kept.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    auto bitmap = std::make_unique<TBitmap>(image.width(), image.height());
    DrawImageOnBitmap(std::move(image), *bitmap);
    // The size is set ahead of ReplaceBitmap, whose UpdateDevice reads it.
    width_ = bitmap->Width();
    height_ = bitmap->Height();
    ReplaceBitmap(std::move(bitmap));
}

// The name alone decides the type. Environment variables are expanded only for opening the file.
void TZeImage::LoadFromFile(const std::string& fileName) {
    const TZeImageDataType dataType = ImageDataTypeFromFileName(fileName);
    TBufferedStream stream(std::make_unique<TFileStream>(ExpandEnvVars(fileName), fmOpenRead), kZeImageFileBuffer);
    ReadImage(dataType, stream);
}

// The type is checked before the bytes. Anything but a byte array with at least one element is
// refused, so ReadImage gets a stream with data.
void TZeImage::SetData(int32_t dataType, const Variant& value) {
    const TZeImageDataType type = CheckedZeImageDataType(dataType);
    const Variant& bytes = value.Deref();
    if (!VarIsByteArray(bytes) || VarByteArraySize(bytes) <= 0) throw Exception(kZeImageDataNotByteArray);
    const std::unique_ptr<TMemoryStream> stream = VarArrayToStream(bytes);
    ReadImage(type, *stream);
}

// ---- writing

void TZeImage::WriteImage(TZeImageDataType dataType, TStream& stream, TStrDictionary& options) {
    // Metafiles can be read but not written.
    if (dataType == zeidEmf) throw Exception(kZeImageFormatNotSupported);
    // A TransparentColor given by the caller wins; the image's own colour is only filled in when
    // that option is missing. Other formats get no such option from here.
    if (dataType == zeidPng && transparent_ && !options.HasName("TransparentColor"))
        options.SetValue("TransparentColor", ColorToText(transparentColor_));
    const std::unique_ptr<TImageGraphic> graphic = CreateGraphicForImageDataType(dataType);
    // An image with a side of 0 has no bitmap, so there is nothing to encode.
    if (!bitmap_) throw Exception(kZeImageEmpty);
    graphic->SetBitmap(bitmap_->Handle());
    graphic->SaveToStream(stream, options);
}

// fileSpec holds the file name together with the save options, so each is extracted from it
// separately.
void TZeImage::SaveToFile(const std::string& fileSpec) {
    const TZeImageDataType dataType = ImageDataTypeFromFileName(fileSpec);
    TStrDictionary options;
    ParseImageFileOptions(fileSpec, options);
    // WriteImage makes the same check, but only after fmCreate has emptied an existing file;
    // testing here keeps that file intact.
    if (dataType == zeidEmf) throw Exception(kZeImageFormatNotSupported);
    TBufferedStream stream(std::make_unique<TFileStream>(ExtractImageFileName(fileSpec), fmCreate),
                           kZeImageFileBuffer);
    WriteImage(dataType, stream, options);
    // Writes what is left in the buffer within the call instead of leaving it to the stream's
    // destruction.
    stream.Flush();
}

Variant TZeImage::GetData(int32_t dataType) {
    const TZeImageDataType type = CheckedZeImageDataType(dataType);
    TStrDictionary options;
    // A script cannot pass options with Data, so the list starts empty and only the image's
    // transparent colour may enter it.
    options.Init(0);
    TMemoryStream stream;
    WriteImage(type, stream, options);
    Variant result;
    StreamToVarArray(&stream, result);
    return result;
}

ComPtr<IDispatch> NewZeImage(ComPtr<IUnknown> owner, TRefObject* surfaceOwner) {
    const ComPtr<TZeImage> image(new TZeImage(std::move(owner), surfaceOwner));
    return ComPtr<IDispatch>(static_cast<IZeImage*>(image.Get()));
}

// ---- the type library

namespace {

std::shared_ptr<const TInterfaceDesc> ZeImageTable() {
    using Self = TZeImage;
    // Width and Height are written through SetSize with the other side unchanged. Data takes the
    // type as its index, so on a write argument 0 is the type and argument 1 the bytes.
    TInterfaceTable<Self, IZeImage> table("IZeImage", IID_IZeImage);
    table.Get("Width", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Width(); })
        .Put("Width", 1, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetSize(call.Arg(0).AsInteger(), self.Height()); })
        .Get("Height", 2, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Height(); })
        .Put("Height", 2, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetSize(self.Width(), call.Arg(0).AsInteger()); })
        .Get("TransparentColor", 3, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = int32_t(self.TransparentColor()); })
        .Put("TransparentColor", 3, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetTransparentColor(call.Arg(0).AsInteger()); })
        .Get("Transparent", 4, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Transparent(); })
        .Put("Transparent", 4, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetTransparent(call.Arg(0).AsBoolean()); })
        .Get("Surface", 5, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Surface()); })
        .Method("LoadFromFile", 6, {InParam("aFileName", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.LoadFromFile(call.Arg(0).AsString()); })
        .Method("SaveToFile", 7, {InParam("aFileName", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.SaveToFile(call.Arg(0).AsString()); })
        .Get("Data", 8, varVariant,
             [](Self& self, TDispatchCall& call) { call.Result = self.GetData(call.Arg(0).AsInteger()); },
             {InParam("aType", varInteger)})
        .Put("Data", 8, varVariant,
             [](Self& self, TDispatchCall& call) { self.SetData(call.Arg(0).AsInteger(), call.Arg(1)); },
             {InParam("aType", varInteger)})
        .Get("ResolutionX", 9, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Resolution().X; })
        .Put("ResolutionX", 9, varInteger,
             [](Self& self, TDispatchCall& call) {
                 // One axis is written with the other's current value, so setting both from a
                 // script updates the device up to twice.
                 self.SetResolution(TPoint{call.Arg(0).AsInteger(), self.Resolution().Y});
             })
        .Get("ResolutionY", 10, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Resolution().Y; })
        .Put("ResolutionY", 10, varInteger, [](Self& self, TDispatchCall& call) {
            self.SetResolution(TPoint{self.Resolution().X, call.Arg(0).AsInteger()});
        });
    return table.Desc();
}

TApplicationTypes ZeImageTypes() {
    TApplicationTypes types;
    types.Interfaces = {ZeImageTable()};
    // Publishes the type names for scripts; their numbers come from the C++ constants, so SetData
    // and GetData receive values they know.
    types.Enums = {MakeEnumDesc("TZeImageDataType", GUID_TZeImageDataType,
                                {{"zeidBMP", int32_t(zeidBmp)},
                                 {"zeidJPEG", int32_t(zeidJpeg)},
                                 {"zeidGIF", int32_t(zeidGif)},
                                 {"zeidEMF", int32_t(zeidEmf)},
                                 {"zeidPNG", int32_t(zeidPng)}})};
    return types;
}

} // namespace

void RegisterZeImageTypes() {
    // Passes the function itself; the tables are built when it is called.
    AddApplicationTypes(&ZeImageTypes);
}

} // namespace korvo

// The image object of scripts, called late bound: the device follows only
// real changes of size and resolution, drawing through the surface's
// context reaches the new size, bytes and files in the four raster formats
// round-trip, options after "?" reach the writers, and the bad inputs fail
// with their texts.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "automation/ZeImageImpl.h"
#include "base/AutoUtils.h"
#include "model/KorvoDbTesting.h"
#include "render/DibBitmaps.h"
#include "render/GraphicUtils.h"
#include "support/LateBoundCalls.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// IZeImage.
constexpr DISPID kImageWidth = 1, kImageHeight = 2, kImageTransparentColor = 3, kImageTransparent = 4,
                 kImageSurface = 5, kImageLoad = 6, kImageSave = 7, kImageData = 8, kImageResolutionX = 9;
// IKorvoPaintSurface.
constexpr DISPID kSurfaceDeviceRight = 15, kSurfaceDeviceBottom = 16, kSurfaceDeviceType = 17, kSurfaceDC = 18;

// Registration and the library are made once for the suite; each test still gets a fixture object,
// and so a temporary folder, of its own.
class ZeImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterZeImageTypes();
        library_ = std::make_unique<TKorvoDbLibrary>();
    }
    static void TearDownTestSuite() { library_.reset(); }

    // Sizes the image through two property puts, as a script would, so the device has already gone
    // through its size changes before a test attaches a listener.
    static ComPtr<IDispatch> NewImage(int width, int height) {
        ComPtr<IDispatch> image = NewZeImage(nullptr, nullptr);
        PutId(image.Get(), kImageWidth, Variant(width));
        PutId(image.Get(), kImageHeight, Variant(height));
        return image;
    }
    // The casts are unchecked, so the pointer must come from NewZeImage. The reference owns
    // nothing and is good only while the image is held.
    static TZeImage& Impl(const ComPtr<IDispatch>& image) {
        return *static_cast<TZeImage*>(static_cast<IZeImage*>(image.Get()));
    }
    // Reads the bitmap directly, not through Data or Save, so a comparison does not rest on the
    // writers being tested.
    static QImage Pixels(const ComPtr<IDispatch>& image) { return BitmapToRGB32Image(Impl(image).Bitmap().Handle()); }
    // Left half red, right half blue.
    static void Paint(const ComPtr<IDispatch>& image) {
        TCanvas& canvas = Impl(image).Bitmap().Canvas();
        const int w = Impl(image).Width(), h = Impl(image).Height();
        canvas.Brush().Color = RGB(255, 0, 0);
        // Both rectangles use w / 2 as their common edge: at width 64 red spans 0 to 32 and blue
        // 32 to 64, so x = 1 is red and x = 62 is blue.
        canvas.FillRect(TRect{0, 0, w / 2, h});
        canvas.Brush().Color = RGB(0, 0, 255);
        canvas.FillRect(TRect{w / 2, 0, w, h});
    }
    // Data is an indexed property: the format goes first and the new value last. The expectation
    // is not fatal, so a failed put prints its description and the test goes on.
    static void PutData(IDispatch* image, int32_t type, Variant value) {
        const TCallOutcome outcome = InvokeById(image, kImageData, DISPATCH_PROPERTYPUT, {Variant(type), value});
        EXPECT_EQ(outcome.Result, S_OK) << outcome.Exception.bstrDescription;
    }
    static std::string PutDataFailure(IDispatch* image, int32_t type, Variant value) {
        return FailureOf(image, kImageData, DISPATCH_PROPERTYPUT, {Variant(type), value});
    }

    // Static because the suite's set-up and tear-down run without a fixture object.
    static inline std::unique_ptr<TKorvoDbLibrary> library_;
    TempDir dir_;
};

TEST_F(ZeImageTest, TheDeviceFollowsOnlyRealChangesAndTheSurfaceDrawsOnTheNewSize) {
    const ComPtr<IDispatch> image = NewImage(40, 20);
    int changes = 0;
    TDeviceInfoNotifyClient client([&](TDeviceInfo&, uint8_t) { ++changes; });
    // Added after NewImage has set the size, so the count covers only the puts below.
    Impl(image).Device().NotifyList().AddClient(&client);
    // An unchanged handle later shows that the bitmap was not made anew.
    const HBITMAP before = Impl(image).Bitmap().Handle();
    // Fetched once, before the resize, to prove that a surface a script already holds follows the
    // image.
    const Variant surface = GetId(image.Get(), kImageSurface);
    EXPECT_EQ(GetId(Disp(surface), kSurfaceDeviceType).AsInteger(), 2);

    PutId(image.Get(), kImageWidth, Variant(40));
    // Writes back the resolution just read, so the check does not depend on its default.
    PutId(image.Get(), kImageResolutionX, Variant(Impl(image).Resolution().X));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Impl(image).Bitmap().Handle(), before);

    PutId(image.Get(), kImageWidth, Variant(60));
    EXPECT_EQ(changes, 1);
    // The edges are exclusive: width 60 gives right = 60, though the last column is 59.
    EXPECT_EQ(GetId(Disp(surface), kSurfaceDeviceRight).AsInteger(), 60);
    EXPECT_EQ(GetId(Disp(surface), kSurfaceDeviceBottom).AsInteger(), 20);
    // The surface's context is the new bitmap's: a fill of its device rectangle covers it all.
    const HDC dc = HDC(GetId(Disp(surface), kSurfaceDC).AsInteger());
    const HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, TRect{0, 0, 60, 20}, green);
    DeleteObject(green);
    const QImage pixels = Pixels(image);
    // Fatal, because the pixel reads below need the full size.
    ASSERT_EQ(pixels.size(), QSize(60, 20));
    // The mask drops the alpha byte. Column 59 lies outside the former width of 40, so green there
    // means the fill reached the new bitmap.
    EXPECT_EQ(pixels.pixel(59, 19) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixels.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);

    // A size that cannot be: the image stays.
    EXPECT_EQ(FailureOf(image.Get(), kImageWidth, DISPATCH_PROPERTYPUT, {Variant(-5)}),
              "Ошибка изменения размера растра: недопустимый размер -5 x 20.");
    EXPECT_EQ(GetId(image.Get(), kImageWidth).AsInteger(), 60);
    // A positive but huge width, 1073741824, must fail as well; only the presence of an error text
    // is checked.
    EXPECT_NE(FailureOf(image.Get(), kImageWidth, DISPATCH_PROPERTYPUT, {Variant(1 << 30)}), "");
    EXPECT_EQ(GetId(image.Get(), kImageWidth).AsInteger(), 60);
}

TEST_F(ZeImageTest, DataRoundTripsAndRefusesWhatItCannotTake) {
    const ComPtr<IDispatch> image = NewImage(30, 10);
    Paint(image);
    const Variant png = GetId(image.Get(), kImageData, {Variant(int32_t(zeidPng))});
    ASSERT_TRUE(VarIsByteArray(png));
    const ComPtr<IDispatch> copy = NewZeImage(nullptr, nullptr);
    // The copy was never given a size, so it must take both size and pixels from the data; the
    // image comparison covers both.
    PutData(copy.Get(), zeidPng, png);
    EXPECT_EQ(Pixels(copy), Pixels(image));
    // A by-reference byte array is taken too; BMP round-trips as well.
    Variant bmp = GetId(image.Get(), kImageData, {Variant(int32_t(zeidBmp))});
    const ComPtr<IDispatch> fromBmp = NewZeImage(nullptr, nullptr);
    // The variant refers to bmp itself, which therefore has to outlive the call.
    PutData(fromBmp.Get(), zeidBmp, Variant::ByRef(&bmp));
    EXPECT_EQ(Pixels(fromBmp), Pixels(image));

    // EMF has a format constant but cannot be read as raster data.
    EXPECT_EQ(FailureOf(image.Get(), kImageData, DISPATCH_PROPERTYGET, {Variant(int32_t(zeidEmf))}),
              "This raster format not supported");
    for (const Variant& bad : {Variant("abc"), Variant(int32_t(7)), Variant()})
        EXPECT_EQ(PutDataFailure(image.Get(), zeidPng, bad), kZeImageDataNotByteArray);
    Variant empty;
    BytesToVarByteArray({}, empty);
    // An empty array is still a byte array, yet it is refused with the same text as a wrong type.
    EXPECT_EQ(PutDataFailure(image.Get(), zeidPng, empty), kZeImageDataNotByteArray);
    // Bytes that are no image: the reader's error, the image kept.
    Variant junk;
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
    BytesToVarByteArray(bytes, junk);
    EXPECT_NE(PutDataFailure(image.Get(), zeidPng, junk), "");
    EXPECT_EQ(GetId(image.Get(), kImageWidth).AsInteger(), 30);

    // Taken as unsigned, -16 would be 0xFFFFFFF0; the put fails instead of wrapping it.
    EXPECT_EQ(FailureOf(image.Get(), kImageTransparentColor, DISPATCH_PROPERTYPUT, {Variant(int32_t(-16))}),
              "Range check error");
}

TEST_F(ZeImageTest, FilesTakeTheirOptionsAndLoadBack) {
    const ComPtr<IDispatch> image = NewImage(64, 32);
    Paint(image);
    // The name before "?" is the file; the level reaches the writer.
    CallId(image.Get(), kImageSave, {Variant(dir_ / "x.png?CompressionLevel=9")});
    CallId(image.Get(), kImageSave, {Variant(dir_ / "y.png?CompressionLevel=0")});
    // Fatal, because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(dir_ / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.png?CompressionLevel=9"));
    // The pixels are the same, so only the level can make the sizes differ: 9 compresses hardest,
    // 0 not at all.
    EXPECT_LT(std::filesystem::file_size(dir_ / "x.png"), std::filesystem::file_size(dir_ / "y.png"));

    // Transparent: the image's colour, unless the name gives one.
    PutId(image.Get(), kImageTransparent, Variant(true));
    PutId(image.Get(), kImageTransparentColor, Variant(int32_t(RGB(255, 0, 0))));
    CallId(image.Get(), kImageSave, {Variant(dir_ / "own.png")});
    CallId(image.Get(), kImageSave,
           {Variant(dir_ / ("named.png?TransparentColor=" + ColorToText(RGB(0, 0, 255))))});
    const QImage own(QString::fromStdString(dir_ / "own.png"));
    const QImage named(QString::fromStdString(dir_ / "named.png"));
    // In own.png the red half is clear and the blue half opaque; in named.png it is the reverse,
    // so the option replaces the image's colour and does not add to it.
    EXPECT_EQ(qAlpha(own.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(own.pixel(62, 1)), 255);
    EXPECT_EQ(qAlpha(named.pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(named.pixel(62, 1)), 0);

    // Each raster format written loads back at its size; %NAME% is expanded.
    const ScopedEnv folder("ZE_IMAGE_TEST_DIR", dir_.Path().string());
    for (const char* name : {"a.bmp", "a.jpg", "a.gif", "a.png"}) {
        CallId(image.Get(), kImageSave, {Variant(std::string("%ZE_IMAGE_TEST_DIR%/") + name)});
        const ComPtr<IDispatch> loaded = NewZeImage(nullptr, nullptr);
        CallId(loaded.Get(), kImageLoad, {Variant(std::string("%ZE_IMAGE_TEST_DIR%/") + name)});
        EXPECT_EQ(Pixels(loaded).size(), QSize(64, 32)) << name;
        // The image is still transparent in red, so the sample is taken from the blue half. The
        // mask drops the low four bits of each channel to allow for JPEG loss: 0x0300FC becomes
        // 0x0000F0.
        EXPECT_EQ(Pixels(loaded).pixel(60, 16) & 0xF0F0F0, 0x0000F0u) << name;
    }
    // A known extension that is not raster and an unknown one fail with different texts.
    EXPECT_EQ(FailureOf(image.Get(), kImageSave, DISPATCH_METHOD, {Variant(dir_ / "a.emf")}),
              "This raster format not supported");
    EXPECT_EQ(FailureOf(image.Get(), kImageSave, DISPATCH_METHOD, {Variant(dir_ / "a.xyz")}),
              "Ошибка формирования растрового файла: неизвестный тип файла (допускаются \"BMP\", \"JPG\", "
              "\"JPEG\", \"EMF\")");
    EXPECT_NE(FailureOf(image.Get(), kImageLoad, DISPATCH_METHOD, {Variant(dir_ / "none.png")}), "");
}

} // namespace
} // namespace korvo::test

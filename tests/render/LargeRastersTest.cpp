// Large rasters: where the database's raster files live (local folder or the
// server's raster folder), the remote streams and row reads against the data
// server's own remote-computer object over a loopback connection, the
// visible part of a tile, the georeference and the pixel-to-device
// transform, and band painting on offscreen images (colour and monochrome
// bands, every transparent path, the GDI+ loop).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "baseui/Application.h"
#include "gdi/GdiTestImage.h"
#include "platform/UIServices.h"
#include "render/BmpFiles.h"
#include "render/RasterFileProviders.h"
#include "render/RasterTestFiles.h"
#include "support/ImageCompare.h"
#include "support/RemoteFilesLoopServer.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;
using test::BmpFile;
using test::ErrorText;
using test::PaperMetresOfPixels;
using test::TempDir;
using test::TGdiTestImage;
using test::TTestPicture;
using test::WriteFileBytes;

// A provider of the database with the system's readers.
struct TTestRasterProvider : TKorvoRasterFileProvider {
    TTestRasterProvider() { RegisterBmpRasterReader(*this); }
};

// ---- Test files and the fixture ----

// 0xRRGGBB palette entries of the tests' 8-bit images.
std::vector<uint32_t> LargeRasterPalette() {
    std::vector<uint32_t> colors(256);
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = uint32_t(i * 0x3A5 % 0xFFFFFF) << 4 | uint32_t(i);
    return colors;
}

// A picture whose pixel (x, y) holds index 1 + x + width * y.
TTestPicture CountingPicture(int32_t width, int32_t height) {
    TTestPicture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.Pixels.push_back(uint32_t(1 + x + width * y));
    return picture;
}

struct LargeRastersTest : ::testing::Test {
    TempDir dir;
    TTestRasterProvider provider;
    std::vector<uint32_t> palette = LargeRasterPalette();

    COLORREF Colour(const TTestPicture& picture, int x, int y) const {
        return test::RgbColor(palette[picture.At(x, y)]);
    }

    LargeRastersTest() {
        TDriveMap drives;
        drives.SetDrive('D', dir.Path().string());
        provider.SetDriveMap(drives);
        provider.SetFolders("D:\\rasters", "");
        std::filesystem::create_directories(dir.Path() / "rasters" / "sub");
    }
};

// ---- Mode, paths and local files ----

TEST_F(LargeRastersTest, ModeAndPaths) {
    struct TCase {
        const char* Local;
        const char* Server;
        bool Remote;        // remote access given
        bool UsesLocal;
        const char* Name;
        const char* Resolved;
    };
    const TCase cases[] = {
        {"D:\\local", "E:\\srv", true, true, "sheet1\\a.bmp", "D:\\local\\sheet1\\a.bmp"},  // local wins
        {"", "E:\\srv", true, false, "sheet1\\a.bmp", "E:\\srv\\sheet1\\a.bmp"},
        {"", "E:\\srv", false, true, "a.bmp", "a.bmp"},
        {"", "", true, true, "a.bmp", "a.bmp"},
        {"", "E:\\srv", true, false, "C:\\maps\\a.bmp", "C:\\maps\\a.bmp"},
        {"D:\\local", "", false, true, "\\\\host\\share\\a.bmp", "\\\\host\\share\\a.bmp"},
    };
    struct TNoFiles final : TInterfacedObject, IKorvoServerRemoteComputer {
        KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
        Variant GetDrives(int32_t, const Variant&) override { return {}; }
        Variant GetFolderContent(std::string_view, const Variant&) override { return {}; }
        Variant FindFiles(std::string_view, const Variant&) override { return {}; }
        void CreateFolder(std::string_view) override {}
        Variant RemoteOp5(int32_t, std::string_view, std::string_view, const Variant&) override { return {}; }
        void RemoteOp6(int32_t, std::string_view, std::string_view, const Variant&) override {}
        int32_t OpenFile(std::string_view) override { return 0; }
        int32_t GetFileSize(int32_t) override { return 0; }
        int32_t SeekFile(int32_t, int32_t, int32_t) override { return 0; }
        std::vector<uint8_t> ReadFile(int32_t, int32_t) override { return {}; }
        int32_t WriteFile(int32_t, std::span<const uint8_t>) override { return 0; }
        void CloseFile(int32_t) override {}
        Variant GetFileInfo(std::string_view, const Variant&) override { return {}; }
        Variant RemoteOp14(int32_t, std::string_view) override { return {}; }
        Variant RemoteOp15(int32_t, std::string_view) override { return {}; }
        std::string GetComputerName() override { return {}; }
        Variant GetShares() override { return {}; }
        std::vector<uint8_t> ReadFileAt(int32_t, int32_t, int32_t, int32_t, int32_t) override { return {}; }
    };
    for (const TCase& c : cases) {
        TTestRasterProvider provider;
        provider.SetFolders(c.Local, c.Server);
        if (c.Remote) provider.SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer>(new TNoFiles));
        EXPECT_EQ(provider.UsesLocalFiles(), c.UsesLocal) << c.Name;
        EXPECT_EQ(provider.ResolvePath(c.Name), c.Resolved) << c.Name;
    }

    TTestRasterProvider provider;
    provider.SetFolders("D:\\rasters", "");
    EXPECT_EQ(provider.MakeRelativePath("d:\\RASTERS\\x\\a.bmp"), "x\\a.bmp");
    EXPECT_EQ(provider.MakeRelativePath("D:\\other\\a.bmp"), "D:\\other\\a.bmp");
    EXPECT_EQ(provider.MakeRelativePath("D:\\rastersX\\a.bmp"), "D:\\rastersX\\a.bmp");
    provider.SetFolders("D:\\Растры\\", "");
    EXPECT_EQ(provider.MakeRelativePath("d:\\растры\\a.bmp"), "a.bmp");
    provider.SetFolders("", "");
    EXPECT_EQ(provider.MakeRelativePath("x\\a.bmp"), "x\\a.bmp");

    // Drives through the drive map, backslashes as slashes.
    TDriveMap drives;
    drives.SetDrive('D', "/srv/d");
    provider.SetDriveMap(drives);
    EXPECT_EQ(provider.LocalFileName("d:\\maps\\a.bmp"), "/srv/d/maps/a.bmp");
    EXPECT_EQ(provider.LocalFileName("C:\\maps\\a.bmp"), "/maps/a.bmp");
    EXPECT_EQ(provider.LocalFileName("\\\\host\\share\\a.bmp"), "//host/share/a.bmp");
    EXPECT_EQ(provider.LocalFileName("sub\\a.bmp"), "sub/a.bmp");
}



TEST_F(LargeRastersTest, FilesExistOpenAndAreChosenThroughTheUIServices) {
    WriteFileBytes(dir.Path() / "rasters" / "sub" / "a.bmp", BmpFile(CountingPicture(4, 3), 8, LargeRasterPalette()));
    EXPECT_TRUE(provider.FileExists("sub\\a.bmp"));
    EXPECT_FALSE(provider.FileExists("sub\\b.bmp"));
    EXPECT_FALSE(provider.FileExists("sub"));
    EXPECT_EQ(provider.OpenLargeRaster("sub\\b.bmp"), nullptr);
    const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("sub\\a.bmp");
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->GetWidth(), 4);
    EXPECT_EQ(raster->GetHeight(), 3);

    struct TScriptedFiles final : TUIServices {
        TOpenFileRequest Asked;
        std::string Answer;
        bool OpenFileDialog(TOpenFileRequest& request) override {
            Asked = request;
            if (Answer.empty()) return false;
            request.FileName = Answer;
            return true;
        }
    };
    const auto files = std::make_shared<TScriptedFiles>();
    const auto previous = SetUIServices(files);
    std::string name = "sub\\a.bmp";
    EXPECT_FALSE(provider.SelectFile(name));
    EXPECT_EQ(name, "sub\\a.bmp");
    EXPECT_EQ(files->Asked.Filter, provider.GetFilter());
    EXPECT_EQ(files->Asked.InitialDir, (dir.Path() / "rasters" / "sub").string());
    EXPECT_EQ(files->Asked.FileName, "a.bmp");
    EXPECT_TRUE(files->Asked.FileMustExist);
    files->Answer = (dir.Path() / "rasters" / "sub" / "c.bmp").string();
    EXPECT_TRUE(provider.SelectFile(name));
    EXPECT_EQ(name, "sub\\c.bmp");
    SetUIServices(previous);
}

TEST_F(LargeRastersTest, AFileThatCannotBeOpenedIsRetriedForFiveSecondsThenRaised) {
    // Every reading of the clock moves it one second on.
    auto now = std::chrono::steady_clock::time_point();
    int readings = 0;
    provider.SetClock([&] {
        ++readings;
        return now += std::chrono::seconds(1);
    });
    provider.SetRetryPause(std::chrono::milliseconds(0));
    EXPECT_TRUE(ErrorText([&] { provider.OpenStream("TTest.Open", "missing.bmp"); }).starts_with("Cannot open file"));
    // The start, then one reading per failed attempt until 5 s passed.
    EXPECT_EQ(readings, 6);

    // A pipe is refused instead of blocking the reader.
    ASSERT_EQ(::mkfifo((dir.Path() / "rasters" / "pipe.bmp").c_str(), 0600), 0);
    EXPECT_FALSE(provider.FileExists("pipe.bmp"));
    EXPECT_NE(ErrorText([&] { provider.OpenStream("TTest.Open", "pipe.bmp"); }).find("Not a regular file"),
              std::string::npos);
}

// ---- Remote files ----

// Forwards to the server and counts the file calls.
class TCountingRemoteFiles final : public TInterfacedObject, public IKorvoServerRemoteComputer {
public:
    explicit TCountingRemoteFiles(ComPtr<IKorvoServerRemoteComputer> real) : real_(std::move(real)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int Opens = 0, Closes = 0, Reads = 0, ReadsAt = 0;
    std::vector<int32_t> Handles;

    Variant GetDrives(int32_t f, const Variant& v) override { return real_->GetDrives(f, v); }
    Variant GetFolderContent(std::string_view f, const Variant& v) override { return real_->GetFolderContent(f, v); }
    Variant FindFiles(std::string_view m, const Variant& v) override { return real_->FindFiles(m, v); }
    void CreateFolder(std::string_view p) override { real_->CreateFolder(p); }
    Variant RemoteOp5(int32_t k, std::string_view p, std::string_view n, const Variant& d) override {
        return real_->RemoteOp5(k, p, n, d);
    }
    void RemoteOp6(int32_t k, std::string_view p, std::string_view n, const Variant& v) override {
        real_->RemoteOp6(k, p, n, v);
    }
    int32_t OpenFile(std::string_view name) override {
        Handles.push_back(real_->OpenFile(name));
        ++Opens;
        return Handles.back();
    }
    int32_t GetFileSize(int32_t h) override { return real_->GetFileSize(h); }
    int32_t SeekFile(int32_t h, int32_t o, int32_t r) override { return real_->SeekFile(h, o, r); }
    std::vector<uint8_t> ReadFile(int32_t h, int32_t c) override {
        ++Reads;
        return real_->ReadFile(h, c);
    }
    int32_t WriteFile(int32_t h, std::span<const uint8_t> d) override { return real_->WriteFile(h, d); }
    void CloseFile(int32_t h) override {
        ++Closes;
        real_->CloseFile(h);
    }
    Variant GetFileInfo(std::string_view n, const Variant& v) override { return real_->GetFileInfo(n, v); }
    Variant RemoteOp14(int32_t k, std::string_view p) override { return real_->RemoteOp14(k, p); }
    Variant RemoteOp15(int32_t k, std::string_view p) override { return real_->RemoteOp15(k, p); }
    std::string GetComputerName() override { return real_->GetComputerName(); }
    Variant GetShares() override { return real_->GetShares(); }
    std::vector<uint8_t> ReadFileAt(int32_t h, int32_t o, int32_t s, int32_t b, int32_t c) override {
        ++ReadsAt;
        return real_->ReadFileAt(h, o, s, b, c);
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerRemoteComputer>::value) {
            *object = static_cast<IKorvoServerRemoteComputer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    ComPtr<IKorvoServerRemoteComputer> real_;
};

TEST_F(LargeRastersTest, RemoteFilesComeFromTheServersRasterFolder) {
    const std::string disk = dir / "disk";
    std::filesystem::create_directories(disk + "/rasters/sub");
    std::filesystem::create_directories(disk + "/private");
    const TTestPicture picture = CountingPicture(7, 5);
    const std::vector<uint32_t> palette = LargeRasterPalette();
    WriteFileBytes(disk + "/rasters/sub/a.bmp", BmpFile(picture, 8, palette));
    WriteFileBytes(disk + "/private/b.bmp", BmpFile(picture, 8, palette));

    const test::TRemoteFilesLoopServer server(test::TRemoteFilesLoopOptions{disk, true, "D:\\rasters"});
    ASSERT_NE(server.Port(), 0);
    const ComPtr<TOrbClient> client = server.Connect(Application().MessageQueue());
    {
        const ComPtr<IKorvoServerRemoteComputer> computer = test::TRemoteFilesLoopServer::Files(*client);
        ASSERT_TRUE(computer);
        const ComPtr<TCountingRemoteFiles> counter(new TCountingRemoteFiles(computer));
        TTestRasterProvider provider;
        provider.SetFolders("", "D:\\rasters");
        provider.SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer>(counter.Get()));
        ASSERT_FALSE(provider.UsesLocalFiles());

        EXPECT_TRUE(provider.FileExists("sub\\a.bmp"));
        EXPECT_FALSE(provider.FileExists("sub\\missing.bmp"));
        EXPECT_EQ(provider.OpenLargeRaster("sub\\missing.bmp"), nullptr);

        // The header is read when the raster opens; a window is one ReadFileAt.
        const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("sub\\a.bmp");
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->GetWidth(), 7);
        EXPECT_EQ(counter->Opens, 1);
        EXPECT_EQ(counter->Closes, 1);
        const int readsAt = counter->ReadsAt;
        const std::unique_ptr<TRasterFileDib> dib = raster->RasterFile().GetDibSection(2, 1, 4, 3, {});
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(counter->ReadsAt, readsAt + 1);
        EXPECT_EQ(counter->Opens, 2);
        EXPECT_EQ(counter->Closes, 2);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(dib->GetPixelColor(x, y), test::RgbColor(palette[picture.At(2 + x, 1 + y)]))
                    << x << "," << y;

        // The server's own texts pass unchanged.
        const std::string missing = ErrorText([&] { provider.OpenStream("TTest", "sub\\missing.bmp"); });
        EXPECT_TRUE(missing.ends_with("\nОшибка открытия файла \"D:\\rasters\\sub\\missing.bmp\": 2")) << missing;
        EXPECT_NE(ErrorText([&] { provider.OpenStream("TTest", "D:\\private\\b.bmp"); }), "(no error)");

        // The stream reads, seeks and closes its handle when it goes.
        int32_t handle = 0;
        {
            const std::unique_ptr<TStream> stream = provider.OpenStream("TTest", "sub\\a.bmp");
            auto* remote = dynamic_cast<TRemoteFileStream*>(stream.get());
            ASSERT_NE(remote, nullptr);
            handle = remote->Handle();
            EXPECT_NE(handle, 0);
            uint8_t head[2] = {};
            EXPECT_EQ(stream->Read(head, 2), 2);
            EXPECT_EQ(head[0], 'B');
            EXPECT_EQ(head[1], 'M');
            EXPECT_EQ(stream->Size(), int64_t(BmpFile(picture, 8, palette).size()));
            EXPECT_EQ(stream->Position(), 2);
            EXPECT_NE(ErrorText([&] { stream->Write(head, 2); }), "(no error)");
        }
        EXPECT_EQ(counter->Opens, counter->Closes);
        EXPECT_NE(ErrorText([&] { computer->ReadFile(handle, 1); }).find("File not open"), std::string::npos);
    }
    client->Disconnect();
}

// ---- Painting on offscreen images ----

// A W x H image at 96 dpi over paper (0, 0) .. (W px, H px); world = paper.
struct TRasterWindow {
    int Width, Height;
    TGdiTestImage Image;
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;

    TRasterWindow(int width, int height, COLORREF fill = RGB(0, 128, 0))
        : Width(width), Height(height), Image(width, height, fill) {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, width, height});
        Info.SetClipRect(TRect{0, 0, width, height});
        Info.SetOrigin(TDPoint{0, 0});
        InitPaintParams(&Canvas, Info, {}, Params);
    }
    // The world rectangle of the device pixels [x1, x2) x [y1, y2).
    TDRect World(double x1, double y1, double x2, double y2) const {
        return TDRect{PaperMetresOfPixels(x1), PaperMetresOfPixels(Height - y2), PaperMetresOfPixels(x2),
                      PaperMetresOfPixels(Height - y1)};
    }
    int Count(COLORREF colour) const {
        int n = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) n += Image.At(x, y) == colour;
        return n;
    }
};

// The whole image, painted to the end by a painter.
void PaintAllBands(TLargeRaster& raster, TRasterWindow& window, bool transparent, TColor color,
                   bool transparentBlt = true) {
    const ComPtr<TLargeRasterPainter> painter(new TLargeRasterPainter(raster, transparent, color));
    painter->SetUseTransparentBlt(transparentBlt);
    painter->BeginPaint(window.Params, raster.MapRect());
    while (!painter->PaintNextBand()) {
    }
    painter->EndPaint();
}

TEST_F(LargeRastersTest, CornersLandWhereTheTransformSaysForBothOrientations) {
    const TTestPicture picture = CountingPicture(4, 3);
    WriteFileBytes(dir.Path() / "rasters" / "a.bmp", BmpFile(picture, 8, palette));
    const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("a.bmp");
    ASSERT_NE(raster, nullptr);

    // Orientation 0: two device pixels per image pixel, the image at (10, 10).
    {
        TRasterWindow window(40, 40);
        raster->SetGeoreference(window.World(10, 10, 18, 16), TRect{0, 3, 4, 0}, 0);
        Geomet::TAffineTransform transform;
        ASSERT_TRUE(raster->BuildTransform(window.Params, transform));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{0, 0}), (TPoint{10, 10}));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{4, 0}), (TPoint{18, 10}));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{0, 3}), (TPoint{10, 16}));
        PaintAllBands(*raster, window, false, clBlack);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 1}})
                    EXPECT_EQ(window.Image.At(10 + 2 * c + dx, 10 + 2 * r + dy), Colour(picture, c, r)) << c << r;
        EXPECT_EQ(window.Image.At(9, 9), RGB(0, 128, 0));
        EXPECT_EQ(window.Image.At(18, 16), RGB(0, 128, 0));
        EXPECT_EQ(window.Count(RGB(0, 128, 0)), 40 * 40 - 8 * 6);
    }
    // Orientation 1: the top row up the right edge, the left column left along the bottom.
    {
        TRasterWindow window(40, 40);
        raster->SetGeoreference(window.World(10, 10, 16, 18), TRect{0, 3, 4, 0}, 1);
        Geomet::TAffineTransform transform;
        ASSERT_TRUE(raster->BuildTransform(window.Params, transform));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{0, 0}), (TPoint{16, 18}));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{4, 0}), (TPoint{16, 10}));
        EXPECT_EQ(transform.Matrix.ApplyToPoint(TPoint{0, 3}), (TPoint{10, 18}));
        PaintAllBands(*raster, window, false, clBlack);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(window.Image.At(14 - 2 * r, 16 - 2 * c), Colour(picture, c, r)) << c << r;
        EXPECT_EQ(window.Count(RGB(0, 128, 0)), 40 * 40 - 6 * 8);
    }
}

TEST_F(LargeRastersTest, GeoreferenceClampsAndDegenerateWindowsPaintNothing) {
    const TTestPicture picture = CountingPicture(4, 3);
    WriteFileBytes(dir.Path() / "rasters" / "a.bmp", BmpFile(picture, 8, palette));
    const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("a.bmp");
    ASSERT_NE(raster, nullptr);
    TRasterWindow window(40, 40);
    const TDRect map = window.World(10, 10, 18, 16);

    raster->SetGeoreference(TDRect{map.X2, map.Y2, map.X1, map.Y1}, TRect{-5, 10, 100, -3}, 0);
    EXPECT_EQ(raster->MapRect(), map);
    EXPECT_EQ(raster->PixLeft(), 0);
    EXPECT_EQ(raster->PixTop(), 0);
    EXPECT_EQ(raster->PixWidth(), 4);
    EXPECT_EQ(raster->PixHeight(), 3);
    raster->SetGeoreference(map, TRect{1, 2, 3, 0}, 0);
    EXPECT_EQ((std::array{raster->PixLeft(), raster->PixTop(), raster->PixWidth(), raster->PixHeight()}),
              (std::array{1, 1, 2, 2}));
    // Pixel windows and single pixels of world places.
    TRect pixels;
    raster->GetPixelRect(map, pixels);
    EXPECT_EQ(pixels, (TRect{1, 1, 3, 3}));
    raster->GetPixelRect(window.World(15, 11, 16, 12), pixels);
    EXPECT_EQ(pixels, (TRect{2, 1, 3, 2}));
    TPoint pixel;
    raster->WorldToPixel(TDPoint{map.X1 + map.Width() * 0.9, map.Y2 - map.Height() * 0.1}, pixel);
    EXPECT_EQ(pixel, (TPoint{2, 1}));
    raster->SetGeoreference(map, TRect{0, 3, 4, 0}, 1);
    raster->WorldToPixel(TDPoint{map.X2 - map.Width() * 0.1, map.Y1 + map.Height() * 0.1}, pixel);
    EXPECT_EQ(pixel, (TPoint{0, 0}));
    EXPECT_EQ(raster->GetRowsPerBand(TRect{0, 0, 4, 3}), 10000000 / 4);
    EXPECT_EQ(raster->GetRowsPerBand(TRect{0, 0, 40000000, 3}), 1);

    // Top below Bottom: no rows, no transform, nothing painted.
    raster->SetGeoreference(map, TRect{0, 0, 4, 3}, 0);
    EXPECT_EQ(raster->PixHeight(), 0);
    Geomet::TAffineTransform transform;
    EXPECT_FALSE(raster->BuildTransform(window.Params, transform));
    raster->Paint(window.Params, map, false, clBlack);
    PaintAllBands(*raster, window, false, clBlack);
    EXPECT_EQ(window.Count(RGB(0, 128, 0)), 40 * 40);
    raster->SetGeoreference(map, TRect{0, 3, 4, 0}, 2);
    EXPECT_FALSE(raster->BuildTransform(window.Params, transform));
}

TEST_F(LargeRastersTest, AOnePixelWindowFillsTheMapRectangleOnlyWhenPaintedAtOnce) {
    const TTestPicture picture = CountingPicture(4, 3);
    WriteFileBytes(dir.Path() / "rasters" / "a.bmp", BmpFile(picture, 8, palette));
    WriteFileBytes(dir.Path() / "rasters" / "one.bmp", BmpFile(CountingPicture(1, 1), 8, palette));
    {
        const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("a.bmp");
        TRasterWindow window(40, 40);
        raster->SetGeoreference(window.World(10, 10, 18, 16), TRect{0, 3, 4, 0}, 0);
        // A small place inside image pixel (1, 2).
        raster->Paint(window.Params, window.World(12.5, 14.5, 12.8, 14.8), false, clBlack);
        // Filled and outlined: the outline takes the right and bottom edges too.
        EXPECT_EQ(window.Count(Colour(picture, 1, 2)), 9 * 7);
        EXPECT_EQ(window.Image.At(18, 16), Colour(picture, 1, 2));
    }
    {
        const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("one.bmp");
        TRasterWindow window(40, 40);
        raster->SetGeoreference(window.World(10, 10, 18, 16), TRect{0, 1, 1, 0}, 0);
        const ComPtr<TLargeRasterPainter> painter(new TLargeRasterPainter(*raster, false, clBlack));
        painter->BeginPaint(window.Params, raster->MapRect());
        EXPECT_TRUE(painter->Done());
        EXPECT_TRUE(painter->PaintNextBand());
        painter->EndPaint();
        EXPECT_EQ(window.Count(RGB(0, 128, 0)), 40 * 40);
        raster->Paint(window.Params, raster->MapRect(), false, clBlack);
        EXPECT_EQ(window.Count(Colour(CountingPicture(1, 1), 0, 0)), 9 * 7);
    }
}

TEST_F(LargeRastersTest, ThePainterGrowsTheWindowAndPaintsBandByBand) {
    const TTestPicture picture = CountingPicture(8, 6);
    WriteFileBytes(dir.Path() / "rasters" / "a.bmp", BmpFile(picture, 8, palette));
    const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("a.bmp");
    TRasterWindow window(40, 40);
    raster->SetGeoreference(window.World(0, 0, 16, 12), TRect{0, 6, 8, 0}, 0);
    const ComPtr<TLargeRasterPainter> painter(new TLargeRasterPainter(*raster, false, clBlack));
    painter->BeginPaint(window.Params, window.World(5, 5, 7, 7));
    EXPECT_EQ(painter->PixelRect(), (TRect{1, 1, 5, 5}));
    EXPECT_EQ(painter->Band(), painter->PixelRect());
    EXPECT_TRUE(painter->PaintNextBand());
    EXPECT_EQ(painter->Band().Top, 5);
    painter->EndPaint();
    EXPECT_EQ(window.Image.At(2, 2), Colour(picture, 1, 1));
    EXPECT_EQ(window.Image.At(9, 9), Colour(picture, 4, 4));
    EXPECT_EQ(window.Image.At(1, 1), RGB(0, 128, 0));
    EXPECT_EQ(window.Image.At(10, 10), RGB(0, 128, 0));
}

// ---- Monochrome bands ----

struct TMonoCase {
    const char* Name;
    bool Transparent;
    bool LighterFirst; // the palette's first entry is the lighter
    TColor Color;
    COLORREF Light;    // what a light pixel shows
    COLORREF Dark;     // what a dark pixel shows
};

TEST_F(LargeRastersTest, MonochromeBandsOnEveryPath) {
    constexpr COLORREF kBack = RGB(0, 128, 0);
    constexpr uint32_t kLight = 0xE0D0C0, kDark = 0x302010;
    const COLORREF light = test::RgbColor(kLight);
    const TMonoCase cases[] = {
        {"transparent, Color the lighter", true, true, light, kBack, kBack},
        {"transparent", true, true, clRed, kBack, RGB(255, 0, 0)},
        {"transparent, lighter second", true, false, clRed, kBack, RGB(255, 0, 0)},
        {"opaque", false, true, clRed, RGB(255, 255, 255), RGB(255, 0, 0)},
        {"opaque, lighter second", false, false, clRed, RGB(255, 255, 255), RGB(255, 0, 0)},
    };
    // Pixel (x, y) is light where (x + y) is even.
    TTestPicture picture{6, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) picture.Pixels.push_back((x + y) % 2);
    for (const TMonoCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint32_t> colors = c.LighterFirst ? std::vector<uint32_t>{kLight, kDark}
                                                            : std::vector<uint32_t>{kDark, kLight};
        // The light entry where (x + y) is even.
        TTestPicture indexed = picture;
        if (!c.LighterFirst)
            for (uint32_t& p : indexed.Pixels) p = 1 - p;
        WriteFileBytes(dir.Path() / "rasters" / "m.bmp", BmpFile(indexed, 1, colors));
        const std::unique_ptr<TLargeRaster> raster = provider.OpenLargeRaster("m.bmp");
        ASSERT_NE(raster, nullptr);
        std::vector<bool> blts = {true};
        if (c.Transparent && c.Color != light) blts.push_back(false);
        for (bool transparentBlt : blts) {
            TRasterWindow window(30, 30, kBack);
            raster->SetGeoreference(window.World(3, 3, 15, 11), TRect{0, 4, 6, 0}, 0);
            PaintAllBands(*raster, window, c.Transparent, c.Color, transparentBlt);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    EXPECT_EQ(window.Image.At(3 + 2 * x + 1, 3 + 2 * y + 1), (x + y) % 2 == 0 ? c.Light : c.Dark)
                        << x << "," << y << " TransparentBlt " << transparentBlt;
            EXPECT_EQ(window.Image.At(1, 1), kBack);
        }
        // The GDI+ loop matches the GDI path.
        TRasterWindow gdi(30, 30, kBack), gdiPlus(30, 30, kBack);
        raster->SetGeoreference(gdi.World(3, 3, 15, 11), TRect{0, 4, 6, 0}, 0);
        SetRasterProgramOptions({false, false});
        raster->Paint(gdi.Params, raster->MapRect(), c.Transparent, c.Color);
        SetRasterProgramOptions({true, false});
        raster->Paint(gdiPlus.Params, raster->MapRect(), c.Transparent, c.Color);
        SetRasterProgramOptions({});
        EXPECT_TRUE(test::ImagesMatch(gdiPlus.Image.Image, gdi.Image.Image, {8, 30},
                                      std::filesystem::temp_directory_path(), "LargeRastersMono"));
    }
}

// ---- The visible part of a tile ----

TEST_F(LargeRastersTest, TheVisiblePartOfATile) {
    TRasterWindow window(100, 80);
    const TDRect area = window.World(0, 0, 100, 80);
    struct TCase {
        const char* Name;
        TDRect Tile;
        bool Visible;
        TDRect Expected;
    };
    const TCase cases[] = {
        {"tile inside", window.World(10, 10, 20, 30), true, window.World(10, 10, 20, 30)},
        {"area inside", window.World(-10, -10, 120, 90), true, area},
        {"no overlap", window.World(120, 10, 130, 20), false, {}},
        {"partial", window.World(90, 70, 130, 120), true, window.World(90, 70, 100, 80)},
    };
    for (const TCase& c : cases) {
        TDRect visible{-1, -1, -1, -1};
        EXPECT_EQ(GetVisibleRasterRect(window.Params, c.Tile, visible), c.Visible) << c.Name;
        if (!c.Visible) continue;
        EXPECT_NEAR(visible.X1, c.Expected.X1, 1e-9) << c.Name;
        EXPECT_NEAR(visible.Y1, c.Expected.Y1, 1e-9) << c.Name;
        EXPECT_NEAR(visible.X2, c.Expected.X2, 1e-9) << c.Name;
        EXPECT_NEAR(visible.Y2, c.Expected.Y2, 1e-9) << c.Name;
    }

    // A view turned by 45 degrees about the world origin: the painted area is
    // a diamond; a tile over its right corner sees the bounds of the part
    // inside it.
    TRasterWindow turned(100, 100);
    ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    projection->Rotate(M_PI / 4);
    turned.Info.SetProjection(projection.Get());
    const double side = PaperMetresOfPixels(100);
    // The device square (0, 0) .. (side, side) on paper is, in the world, the
    // square turned back: corners (0, 0), (s/√2, -s/√2), (s√2, 0), (s/√2, s/√2).
    const double h = side / std::sqrt(2.0);
    TDRect visible;
    ASSERT_TRUE(GetVisibleRasterRect(turned.Params, TDRect{h, -h, 3 * h, h}, visible));
    EXPECT_NEAR(visible.X1, h, 1e-9);
    EXPECT_NEAR(visible.X2, 2 * h, 1e-9);
    EXPECT_NEAR(visible.Y1, -h, 1e-9);
    EXPECT_NEAR(visible.Y2, h, 1e-9);
}

TEST_F(LargeRastersTest, ColourHelpers) {
    EXPECT_EQ(SwapRedBlue(0x00112233u), 0x00332211u);
    const RGBQUAD quad = ColorToRGBQuad(RGB(0x11, 0x22, 0x33));
    EXPECT_EQ((std::array{quad.rgbRed, quad.rgbGreen, quad.rgbBlue}), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(ColorToARGB(RGB(0x11, 0x22, 0x33)), 0xFF112233u);
    EXPECT_EQ(RGBQuadToARGB(quad), 0xFF112233u);
    EXPECT_EQ(ColorWeight(quad), 0x11 * 0x11 + 0x22 * 0x22 + 0x33 * 0x33);
    EXPECT_TRUE(FirstColorIsLighter(quad, quad));
    EXPECT_FALSE(FirstColorIsLighter(RGBQUAD{0, 0, 0, 0}, quad));
    // System colours are resolved first.
    EXPECT_EQ(ColorToARGB(0xFF000005), 0xFF000000u | SwapRedBlue(GetSysColor(5)));
    EXPECT_TRUE(IsWindows2000OrLater());
}

} // namespace
} // namespace korvo

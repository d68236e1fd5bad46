// Painting a large raster: an 8,000 x 8,000 8-bit Windows bitmap (made once
// per program in the temporary folder) georeferenced onto the map and shown
// in a 1024 x 768 view at 1:1 and at 1:4 (four image pixels per device
// pixel), the band painter run to its end. The floor, timed in the same
// iteration: the same pixel window (the visible one grown by a pixel) read
// with plain file reads into an indexed QImage and drawn by QPainter
// through the same pixel-to-device transform. Counters: ratio_to_floor,
// bytes_read (what the painter's row reads asked for) and window_bytes (the
// rows of the grown window, as the file stores them).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchSupport.h"
#include "render/BmpFiles.h"
#include "render/RasterFileProviders.h"

namespace {

using korvo::ComPtr;
using korvo::TLargeRaster;
using korvo::TLargeRasterPainter;
using korvo::Geomet::TDPoint;
using korvo::Geomet::TDRect;

constexpr int kRasterSide = 8000;
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;
constexpr int kRasterHeaderBytes = 14 + 40 + 256 * 4;

double PaperOfPixels(double n) {
    return n * 0.0254 / 96;
}

// The bitmap, written once and removed when the program ends.
struct TLargeRasterFile {
    std::filesystem::path Folder;
    std::string Name;

    TLargeRasterFile() {
        Folder = std::filesystem::temp_directory_path() / ("korvo_large_raster_" + std::to_string(getpid()));
        std::filesystem::create_directories(Folder);
        Name = (Folder / "big.bmp").string();
        std::vector<uint8_t> head(kRasterHeaderBytes, 0);
        const auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) head[at + i] = uint8_t(v >> (8 * i));
        };
        head[0] = 'B';
        head[1] = 'M';
        put32(2, uint32_t(kRasterHeaderBytes + size_t(kRasterSide) * kRasterSide));
        put32(10, kRasterHeaderBytes);
        put32(14, 40);
        put32(18, kRasterSide);
        put32(22, kRasterSide);
        head[26] = 1;
        head[28] = 8;
        for (int i = 0; i < 256; ++i) put32(54 + 4 * i, uint32_t(i * 0x010203) & 0xFFFFFF);
        std::FILE* file = std::fopen(Name.c_str(), "wb");
        std::fwrite(head.data(), 1, head.size(), file);
        std::vector<uint8_t> row(kRasterSide);
        for (int y = 0; y < kRasterSide; ++y) {
            for (int x = 0; x < kRasterSide; ++x) row[x] = uint8_t((x / 7) ^ (y / 5));
            std::fwrite(row.data(), 1, row.size(), file);
        }
        std::fclose(file);
    }
    ~TLargeRasterFile() {
        std::error_code error;
        std::filesystem::remove_all(Folder, error);
    }
};

const TLargeRasterFile& LargeRasterFile() {
    static const TLargeRasterFile file;
    return file;
}

// Counts the bytes the raster's row reads ask for.
struct TCountingRasterProvider : korvo::TKorvoRasterFileProvider {
    int64_t BytesRead = 0;
    TCountingRasterProvider() { korvo::RegisterBmpRasterReader(*this); }
    void ReadRows(korvo::TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                  void* dest) override {
        BytesRead += int64_t(rowSize) * count;
        TKorvoRasterFileProvider::ReadRows(stream, offset, stride, rowSize, count, dest);
    }
};

// One view: the image over the map at zoom device pixels per image pixel,
// the view's centre on the image's centre.
struct TLargeRasterView {
    static inline double Zoom = 1;

    QImage Image{kViewWidth, kViewHeight, QImage::Format_RGB32};
    korvo::HDC DC = 0;
    std::optional<korvo::TCanvas> Canvas;
    korvo::TDeviceInfo Info;
    korvo::TPaintParams Params;
    TCountingRasterProvider Provider;
    std::unique_ptr<TLargeRaster> Raster;
    TDRect Visible;
    korvo::TRect Window; // the painter's window
    korvo::Geomet::TAffineTransform Transform;

    TLargeRasterView() {
        Image.fill(Qt::white);
        DC = korvo::CreateImageDC(Image);
        Canvas.emplace(DC);
        Info.SetDevice(korvo::TPoint{96, 96}, korvo::TRect{0, 0, kViewWidth, kViewHeight});
        Info.SetClipRect(Info.DeviceRect());
        // The image's centre at the view's centre.
        const double side = kRasterSide * Zoom;
        Info.SetOrigin(TDPoint{PaperOfPixels(side / 2 - kViewWidth / 2.0), PaperOfPixels(side / 2 - kViewHeight / 2.0)});
        korvo::InitPaintParams(&*Canvas, Info, {}, Params);
        Raster = Provider.OpenLargeRaster(LargeRasterFile().Name);
        Raster->SetGeoreference(TDRect{0, 0, PaperOfPixels(side), PaperOfPixels(side)},
                                korvo::TRect{0, kRasterSide, kRasterSide, 0}, 0);
        korvo::GetVisibleRasterRect(Params, Raster->MapRect(), Visible);
        Raster->BuildTransform(Params, Transform);
        Raster->GetPixelRect(Visible, Window);
        Window = korvo::TRect{std::max(Window.Left - 1, 0), std::max(Window.Top - 1, 0),
                              std::min(Window.Right + 1, kRasterSide), std::min(Window.Bottom + 1, kRasterSide)};
        Provider.BytesRead = 0;
    }
    ~TLargeRasterView() {
        Raster.reset();
        Canvas.reset();
        korvo::DeleteDC(DC);
    }
};

void PaintWithPainter(TLargeRasterView& view) {
    const ComPtr<TLargeRasterPainter> painter(new TLargeRasterPainter(*view.Raster, false, 0));
    painter->BeginPaint(view.Params, view.Visible);
    while (!painter->PaintNextBand()) {
    }
    painter->EndPaint();
}

// The window read row by row with pread into an indexed image, drawn by QPainter.
void PaintFloor(TLargeRasterView& view) {
    const korvo::TRect& w = view.Window;
    QImage window(w.Right - w.Left, w.Bottom - w.Top, QImage::Format_Indexed8);
    QList<QRgb> colors(256);
    for (int i = 0; i < 256; ++i) colors[i] = 0xFF000000u | (uint32_t(i * 0x010203) & 0xFFFFFF);
    window.setColorTable(colors);
    const int fd = ::open(LargeRasterFile().Name.c_str(), O_RDONLY | O_CLOEXEC);
    for (int y = w.Top; y < w.Bottom; ++y) {
        const off_t offset = off_t(kRasterHeaderBytes) + off_t(kRasterSide - 1 - y) * kRasterSide + w.Left;
        if (::pread(fd, window.scanLine(y - w.Top), size_t(window.width()), offset) != window.width()) break;
    }
    ::close(fd);
    QImage floorImage(kViewWidth, kViewHeight, QImage::Format_RGB32);
    floorImage.fill(Qt::white);
    QPainter painter(&floorImage);
    const korvo::Geomet::TAffineMatrix m = view.Transform.GetMatrix();
    painter.setTransform(QTransform(m.A, m.C, m.B, m.D, m.Tx, m.Ty));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, view.Zoom < 1);
    painter.drawImage(QPointF(w.Left, w.Top), window);
}

void BM_LargeRasterPainter(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QGuiApplication>("large_raster");
    LargeRasterFile();
    TLargeRasterView::Zoom = 1.0 / double(state.range(0));
    int64_t bytesRead = 0, windowBytes = 0;
    korvo::bench::TimeAgainstFloor<TLargeRasterView>(state, PaintFloor, [&](TLargeRasterView& view) {
        PaintWithPainter(view);
        bytesRead = view.Provider.BytesRead;
        windowBytes = int64_t(view.Window.Right - view.Window.Left) * (view.Window.Bottom - view.Window.Top);
    });
    state.counters["bytes_read"] = double(bytesRead);
    state.counters["window_bytes"] = double(windowBytes);
}

BENCHMARK(BM_LargeRasterPainter)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

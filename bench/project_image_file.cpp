// IKorvoProjectView.MakeImageFile of a 2000 x 2000 PNG, against the project
// view painting the same view into a QImage saved by Qt's PNG writer.
//
// Made once, outside the timed part: a data server of the real server
// objects over loopback, a database opened on it, an area of the polylines'
// 10 km square with a project of one vector map, one layer with a solid
// one-pixel line style and the first 10,000 polylines of BenchPolylines.h
// in a two-level quadtree of sectors; a project view open on the project
// and its automation object (no tree, no surface owner). One image is made
// before timing, so the sectors are loaded.
//
// Timed: MakeImageFile at 96 dpi, the square fitted into the image, at the
// PNG writer's own compression level and at zlib's default one. The
// floor: the same projection and paint options on an image context over a
// QImage of the same size, TProjectView::Paint, then QImage::save as PNG.
// Reported: ratio_to_floor = MakeImageFile time / floor time, image_ms,
// floor_ms and the bytes of both files.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchOpenDatabase.h"
#include "BenchPolylineSectors.h"
#include "BenchPolylines.h"
#include "automation/KorvoProjectViewImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "editing/KorvoOptions.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "render/DeviceInfos.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"

namespace korvo {
namespace {

constexpr int kImagePolylines = 10'000;
constexpr int kImageSide = 2000;
constexpr int kImageSectorDepth = 2;
constexpr int kImageDpi = 96;

using ImageClock = std::chrono::steady_clock;

double ImageSecondsOf(ImageClock::time_point from, ImageClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class TProjectImageFixture {
public:
    TProjectImageFixture() {
        korvo::bench::EnsureOffscreenApplication<QGuiApplication>("project_image_file");
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        RegisterKorvoProjectViewTypes();
        library_ = GetApplicationTypeLib();
        TProject& project = bench::PutBenchPolylineProject(db_, kImagePolylines, kImageSectorDepth,
                                                            [](const std::vector<Geomet::TDPoint>&) {});
        view_.SetDatabase(&db_);
        view_.SetProjectID(project.ID());
        intf_ = NewKorvoProjectViewIntf(db_.DbIntfs(), nullptr, view_, nullptr, nullptr);
    }
    ~TProjectImageFixture() {
        intf_.Reset();
        view_.SetDatabase(nullptr);
    }
    TProjectImageFixture(const TProjectImageFixture&) = delete;
    TProjectImageFixture& operator=(const TProjectImageFixture&) = delete;

    // Paper metres per world unit that fit the square into the image.
    static double Scale() { return kImageSide * 0.0254 / kImageDpi / bench::kBenchPolylineWorldSide; }
    static double Center() { return bench::kBenchPolylineWorldSide / 2; }

    void MakeImageFile(const std::string& file) {
        static_cast<TKorvoProjectView*>(static_cast<IKorvoProjectView*>(intf_.Get()))
            ->MakeImageFile(kImageDpi, kImageDpi, kImageSide, kImageSide, Center(), Center(), Scale(), 0, false,
                            0xFFFFFF, file);
    }

    // The same view painted by the project view into a QImage, saved by Qt.
    void Floor(const std::string& file) {
        QImage image(kImageSide, kImageSide, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            const HDC dc = CreateImageDC(image);
            TCanvas canvas(dc);
            TDeviceInfo info;
            info.SetDevice(TPoint{kImageDpi, kImageDpi}, TRect{0, 0, kImageSide, kImageSide});
            PlaceProjectImage(info, Geomet::TDPoint{Center(), Center()}, Scale(), 0, false);
            TPaintOptions options;
            InitPaintOptionsWithAccess(false, options);
            options.Quality = 2;
            TPaintParams params;
            InitPaintParams(&canvas, info, options, params);
            view_.Paint(nullptr, params, nullptr);
            canvas.SetHandle(0);
            DeleteDC(dc);
        }
        image.save(QString::fromStdString(file), "PNG");
    }

private:
    bench::TBenchOpenDatabase open_{"korvo-project-image-file"};
    ComPtr<ITypeLib> library_;
    TGisDatabase& db_ = open_.Db();
    TProjectView view_;
    ComPtr<IDispatch> intf_;
};

// Argument: the PNG compression level given after "?", or -1 for the writer's own (6).
void BM_ProjectImageFile(benchmark::State& state) {
    TProjectImageFixture fixture;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvo-project-image-file-out";
    std::filesystem::create_directories(folder);
    const std::string imageFile = (folder / "image.png").string(), floorFile = (folder / "floor.png").string();
    const std::string imageSpec =
        state.range(0) < 0 ? imageFile : imageFile + "?CompressionLevel=" + std::to_string(state.range(0));
    fixture.MakeImageFile(imageSpec);
    double imageSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const ImageClock::time_point start = ImageClock::now();
        fixture.MakeImageFile(imageSpec);
        const ImageClock::time_point floorStart = ImageClock::now();
        fixture.Floor(floorFile);
        const ImageClock::time_point end = ImageClock::now();
        imageSeconds += ImageSecondsOf(start, floorStart);
        floorSeconds += ImageSecondsOf(floorStart, end);
        state.SetIterationTime(ImageSecondsOf(start, floorStart));
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_floor"] = imageSeconds / floorSeconds;
    state.counters["image_ms"] = imageSeconds * 1000 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1000 / iterations;
    state.counters["image_bytes"] = double(std::filesystem::file_size(imageFile));
    state.counters["floor_bytes"] = double(std::filesystem::file_size(floorFile));
    std::filesystem::remove_all(folder);
}
// Qt's writer compresses at zlib's default level, 6.
BENCHMARK(BM_ProjectImageFile)->Arg(-1)->Arg(6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

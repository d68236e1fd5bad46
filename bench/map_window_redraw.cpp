// A whole redraw of the project map window, against bare QPainter drawing
// the same polylines in the same run.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it, an area of the polylines' 10 km
// square with a project of one vector map, one layer with a solid one-pixel
// line style, and the first 20,000 polylines of BenchPolylines.h saved as its
// objects into a two-level quadtree of sectors (each object in the deepest
// sector that holds it, written through SaveObjects); a 1024 x 1024 map
// window offscreen showing the project zoomed to its area.
//
// A redraw is InvalidateAll, then the incremental painter's steps until it is
// idle; after each step the window joins the map image and its editors in its
// buffer and puts it on the window. The first redraw runs with no sector
// loaded (cold_first_redraw_ms); the timed ones with the sectors loaded.
// The floor: the same polylines drawn by QPainter through the window's device
// transform with a cosmetic one-pixel pen into a QImage of the window's size,
// cleared first. Reported: ratio_to_floor = redraw time / floor time,
// longest_step_ms (the longest single step of all redraws), floor_ms, and
// the non-white pixels of both pictures (window_ink_px, floor_ink_px).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchOpenDatabase.h"
#include "BenchPolylineSectors.h"
#include "BenchPolylines.h"
#include "base/ApplicationTypeLibs.h"
#include "base/BinIds.h"
#include "editing/ProjectMapWindows.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapImagePainters.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"

namespace korvo {
namespace {

constexpr int kRedrawPolylines = 20'000;
constexpr int kRedrawWindowSide = 1024;
constexpr int kRedrawSectorDepth = 2;

using RedrawClock = std::chrono::steady_clock;

double RedrawSecondsOf(RedrawClock::time_point from, RedrawClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class TMapWindowRedrawFixture {
public:
    TMapWindowRedrawFixture() {
        korvo::bench::EnsureOffscreenApplication<QApplication>("map_window_redraw");
        // The paint surfaces of the painter need the program's type library.
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        library_ = GetApplicationTypeLib();
        TProject& project = bench::PutBenchPolylineProject(
            db_, kRedrawPolylines, kRedrawSectorDepth, [this](const std::vector<Geomet::TDPoint>& points) {
                QPolygonF polygon;
                for (const Geomet::TDPoint& p : points) polygon << QPointF(p.X, p.Y);
                polygons_.push_back(std::move(polygon));
            });
        Sectors().FreeMemory();

        view_.SetDatabase(&db_);
        window_ = std::make_unique<TProjectMapWindow>();
        window_->resize(kRedrawWindowSide, kRedrawWindowSide);
        window_->SetProjectView(&view_);
        view_.SetProjectID(project.ID());
        window_->Update();
        window_->ZoomToProjectArea();
    }
    ~TMapWindowRedrawFixture() {
        window_.reset();
        view_.SetDatabase(nullptr);
    }
    TMapWindowRedrawFixture(const TMapWindowRedrawFixture&) = delete;
    TMapWindowRedrawFixture& operator=(const TMapWindowRedrawFixture&) = delete;

    TSectorProvider& Sectors() { return static_cast<TSectorProvider&>(db_.GetProvider(sokSectors)); }
    TProjectMapWindow& Window() { return *window_; }
    const std::vector<QPolygonF>& Polygons() const noexcept { return polygons_; }

    // One redraw; longest grows to the longest step's seconds.
    void Redraw(double& longest) {
        window_->InvalidateAll();
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        while (!painter.IsIdle()) {
            const RedrawClock::time_point start = RedrawClock::now();
            painter.Step();
            longest = std::max(longest, RedrawSecondsOf(start, RedrawClock::now()));
        }
    }

private:
    bench::TBenchOpenDatabase open_{"korvo-map-window-redraw"};
    ComPtr<ITypeLib> library_;
    TGisDatabase& db_ = open_.Db();
    std::vector<QPolygonF> polygons_;
    TProjectView view_;
    std::unique_ptr<TProjectMapWindow> window_;
};

// The floor: the polylines through the window's device transform.
void DrawRedrawFloor(QImage& image, const QTransform& transform, const std::vector<QPolygonF>& polygons) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setTransform(transform);
    QPen pen(QColor(0, 0, 255), 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (const QPolygonF& polygon : polygons) painter.drawPolyline(polygon);
}

// Pixels that are not white: both pictures must carry the polylines.
double RedrawInkPixels(const QImage& image) {
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return ink;
}

void BM_MapWindowRedraw(benchmark::State& state) {
    TMapWindowRedrawFixture fixture;
    TProjectMapWindow& window = fixture.Window();
    double coldLongest = 0;
    const RedrawClock::time_point coldStart = RedrawClock::now();
    fixture.Redraw(coldLongest);
    const double coldSeconds = RedrawSecondsOf(coldStart, RedrawClock::now());

    const Geomet::TAffineMatrix m = MakeDeviceTransform(window.DeviceInfo()).Matrix;
    const QTransform transform(m.A, m.C, m.B, m.D, m.Tx, m.Ty);
    const TRect& device = window.DeviceInfo().DeviceRect();
    QImage image(device.Right - device.Left, device.Bottom - device.Top, QImage::Format_RGB32);
    double redrawSeconds = 0, floorSeconds = 0, longest = 0;
    for (auto _ : state) {
        const RedrawClock::time_point start = RedrawClock::now();
        fixture.Redraw(longest);
        const RedrawClock::time_point floorStart = RedrawClock::now();
        DrawRedrawFloor(image, transform, fixture.Polygons());
        const RedrawClock::time_point end = RedrawClock::now();
        redrawSeconds += RedrawSecondsOf(start, floorStart);
        floorSeconds += RedrawSecondsOf(floorStart, end);
        state.SetIterationTime(RedrawSecondsOf(start, floorStart));
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_floor"] = redrawSeconds / floorSeconds;
    state.counters["redraw_ms"] = redrawSeconds * 1000 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1000 / iterations;
    state.counters["longest_step_ms"] = longest * 1000;
    state.counters["cold_first_redraw_ms"] = coldSeconds * 1000;
    state.counters["cold_longest_step_ms"] = coldLongest * 1000;
    state.counters["window_px"] = double(image.width());
    state.counters["window_ink_px"] = RedrawInkPixels(window.BackingImage());
    state.counters["floor_ink_px"] = RedrawInkPixels(image);
}
BENCHMARK(BM_MapWindowRedraw)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

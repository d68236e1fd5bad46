// A big map opened and painted end to end, against its floor in the same run.
//
// Made once per process, outside the timed part: a database holding one
// project of one vector map with one layer of 100,000 polylines of 10
// vertices (BenchPolylines.h) in a quadtree of sectors four levels deep,
// written through a data server and copied to a file of its own.
//
// Each iteration starts a data server of the real server objects over
// loopback on a copy of that file, opens the database on it (client caches
// empty) and makes a 1024 x 1024 project map window offscreen (not timed).
// Cold: the project opened as the main window opens it (the project view's
// SetProjectID, then the window's RestoreViewState, which fits the area to
// the window), then the thread's message queue and the Qt events run until
// the incremental painter is idle. Warm: the project closed as the main
// window closes it and opened again the same way.
// The floor: the same sector blocks read raw from the server's SQLite file
// and the same polylines drawn by QPainter through the window's device
// transform with a cosmetic one-pixel pen into a QImage of the window's size.
//
// Reported: ratio_to_floor_cold and ratio_to_floor_warm, cold_ms, warm_ms,
// floor_ms, first_paint_ms (from the cold open to the end of the first step
// that put polyline pixels on the window), client_bytes_per_vertex (the heap
// the client gives back when the project closes and its sectors are freed,
// per loaded vertex), process_bytes_per_vertex (the heap growth of the cold
// open, server thread included), and the polyline pixels of the window and of
// the floor (window_ink_px, floor_ink_px), which must agree within 1% (the
// window rounds vertices to whole pixels); the area's frame and centre mark,
// drawn on the window only, are left out of both counts. The run fails when
// they do not agree or when an object of the layer was not loaded.
// KORVO_MAP_OPEN_POLYLINES sets another number of polylines (for profiling).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchOpenDatabase.h"
#include "BenchPolylineSectors.h"
#include "BenchPolylines.h"
#include "base/ApplicationTypeLibs.h"
#include "base/CacheManagers.h"
#include "db/sqlite/SQLiteHeader.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabases.h"
#include "model/MapImagePainters.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Sectors.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "server/CreateSysTables.h"
#include "server/UserManagers.h"

namespace korvo {
namespace {

constexpr int kOpenPolylines = 100'000;
constexpr int kOpenVertices = 10;
constexpr int kOpenWindowSide = 1024;
constexpr int kOpenSectorDepth = 4;
constexpr std::chrono::seconds kOpenPaintLimit{600};
// The polylines' colour on the window (the layer's pen) and on the floor.
constexpr QRgb kOpenLineRgb = 0xFF0000FF;

using OpenClock = std::chrono::steady_clock;

double OpenSecondsOf(OpenClock::time_point from, OpenClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int OpenPolylineCount() {
    const char* count = std::getenv("KORVO_MAP_OPEN_POLYLINES");
    return count ? std::max(1, std::atoi(count)) : kOpenPolylines;
}

// The SQLite file of the project, its polylines as the floor draws them and
// a folder of its own, all gone with the object.
class TMapOpenTemplate {
public:
    TMapOpenTemplate() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-map-open-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        bench::TBenchOpenDatabase open("korvo-map-open-build");
        TProject& project = bench::PutBenchPolylineProject(
            open.Db(), OpenPolylineCount(), kOpenSectorDepth,
            [this](const std::vector<Geomet::TDPoint>& points) {
                QPolygonF polygon;
                for (const Geomet::TDPoint& p : points) polygon << QPointF(p.X, p.Y);
                polygons_.push_back(std::move(polygon));
                vertices_ += double(points.size());
            },
            {kOpenVertices, kOpenVertices});
        projectID_ = project.ID();
        CopyDatabase(open.DatabasePath(), File());
    }
    ~TMapOpenTemplate() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TMapOpenTemplate(const TMapOpenTemplate&) = delete;
    TMapOpenTemplate& operator=(const TMapOpenTemplate&) = delete;

    std::filesystem::path File() const { return folder_ / "map-open.db"; }
    const std::string& ProjectID() const noexcept { return projectID_; }
    const std::vector<QPolygonF>& Polygons() const noexcept { return polygons_; }
    double Vertices() const noexcept { return vertices_; }

private:
    // The committed state of the server's open file (its log included),
    // bound to no server, so that every new server opens it.
    static void CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to) {
        RunSql(from, "VACUUM INTO ?", to.string());
        RunSql(to, "DELETE FROM " + std::string(tnPrefs) + " WHERE KEYNAME = ?", ServerBindingPrefKey);
    }
    static void RunSql(const std::filesystem::path& file, const std::string& sql, const std::string& parameter) {
        sqlite3* handle = nullptr;
        sqlite3_stmt* stmt = nullptr;
        const bool done = sqlite3_open(file.c_str(), &handle) == SQLITE_OK &&
                          sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr) == SQLITE_OK &&
                          sqlite3_bind_text(stmt, 1, parameter.c_str(), -1, SqliteTransient()) == SQLITE_OK &&
                          sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
        if (!done) throw std::runtime_error("cannot copy the database: " + sql);
    }

    std::filesystem::path folder_;
    std::string projectID_;
    std::vector<QPolygonF> polygons_;
    double vertices_ = 0;
};

const TMapOpenTemplate& OpenTemplate() {
    static const std::unique_ptr<TMapOpenTemplate> made = std::make_unique<TMapOpenTemplate>();
    return *made;
}

// A server just started on a copy of the template, the database opened on
// it and the map window of a project view, before any project is open.
class TMapOpenSession {
public:
    explicit TMapOpenSession(const TMapOpenTemplate& made)
        : open_("korvo-map-open",
                [&made](const std::filesystem::path& path) { std::filesystem::copy_file(made.File(), path); }) {
        view_.SetDatabase(&open_.Db());
        window_ = std::make_unique<TProjectMapWindow>();
        window_->resize(kOpenWindowSide, kOpenWindowSide);
        window_->SetProjectView(&view_);
        window_->Update();
    }
    ~TMapOpenSession() {
        window_.reset();
        view_.SetDatabase(nullptr);
    }
    TMapOpenSession(const TMapOpenSession&) = delete;
    TMapOpenSession& operator=(const TMapOpenSession&) = delete;

    TProjectMapWindow& Window() { return *window_; }
    const std::filesystem::path& DatabasePath() const noexcept { return open_.DatabasePath(); }
    TSectorProvider& Sectors() { return static_cast<TSectorProvider&>(open_.Db().GetProvider(sokSectors)); }
    // The objects of the loaded sectors (their contours stay packed).
    double LoadedObjects() {
        double objects = 0;
        Sectors().ForEachWhile([&objects](TStoredObject* stored) {
            if (const TMapObjectList* list = static_cast<TSector*>(stored)->Objects()) objects += list->GetCount();
            return true;
        });
        return objects;
    }

    // Seconds from the open to the painter's idle, and to the end of the
    // first step that put polyline pixels on the window; the look for them
    // is left out of both.
    struct TOpenTimes {
        double Total = 0;
        double FirstPaint = 0;
    };
    TOpenTimes Open(const std::string& projectID) {
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        const TMapImageIncrementalPainter::TPaintedHandler shown = painter.OnPainted;
        const OpenClock::time_point start = OpenClock::now();
        double looking = 0;
        std::optional<double> firstPaint;
        painter.OnPainted = [&](TMapImageIncrementalPainter& sender) {
            shown(sender);
            if (firstPaint) return;
            const OpenClock::time_point lookStart = OpenClock::now();
            const bool inked = HasLinePixel(window_->BackingImage());
            const OpenClock::time_point lookEnd = OpenClock::now();
            if (inked) firstPaint = OpenSecondsOf(start, lookStart) - looking;
            looking += OpenSecondsOf(lookStart, lookEnd);
        };
        struct TRestoreHandler {
            TMapImageIncrementalPainter& Painter;
            TMapImageIncrementalPainter::TPaintedHandler Shown;
            ~TRestoreHandler() { Painter.OnPainted = Shown; }
        } const restore{painter, shown};
        // As the main window opens a project.
        view_.SetProjectID(projectID);
        window_->RestoreViewState();
        RunUntilPainted();
        return {OpenSecondsOf(start, OpenClock::now()) - looking, firstPaint.value_or(0)};
    }
    // As the main window closes the project.
    void Close() {
        window_->SaveViewState();
        view_.SetProjectID("");
        RunUntilPainted();
    }

private:
    static bool HasLinePixel(const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == kOpenLineRgb) return true;
        }
        return false;
    }

    // The thread's queue and the Qt events until the painter is idle with no step pending.
    void RunUntilPainted() {
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        TMessageQueue& queue = *TMessageQueue::Current();
        const OpenClock::time_point limit = OpenClock::now() + kOpenPaintLimit;
        while (!painter.IsIdle() || painter.StepEvent().Pending()) {
            queue.WaitAndProcess(std::chrono::milliseconds(1));
            QCoreApplication::processEvents();
            if (OpenClock::now() > limit) throw std::runtime_error("the map window did not finish painting");
        }
    }

    bench::TBenchOpenDatabase open_;
    TProjectView view_;
    std::unique_ptr<TProjectMapWindow> window_;
};

// The floor's reads: every sector block of the file, copied into one buffer
// that keeps its capacity.
int64_t ReadSectorBlocks(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT OBJECTS FROM KORVO_SECTORS";
    const bool ready = sqlite3_open(file.c_str(), &handle) == SQLITE_OK &&
                       sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr) == SQLITE_OK;
    int64_t bytes = 0;
    static std::vector<uint8_t> block;
    while (ready && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
        block.assign(data, data + sqlite3_column_bytes(stmt, 0));
        bytes += int64_t(block.size());
        benchmark::DoNotOptimize(block.data());
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    if (!ready) throw std::runtime_error("cannot read the sector blocks");
    return bytes;
}

// The floor's drawing: the polylines through the window's device transform.
void DrawOpenFloor(QImage& image, const QTransform& transform, const std::vector<QPolygonF>& polygons) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setTransform(transform);
    QPen pen(QColor::fromRgb(kOpenLineRgb), 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (const QPolygonF& polygon : polygons) painter.drawPolyline(polygon);
}

// Polyline pixels of the window and of the floor, both outside what the
// window drew in other colours over them (the area's frame and centre mark).
struct TInkCounts {
    double Window = 0;
    double Floor = 0;
};
// The window's lines go through whole device pixels, the floor's do not:
// the counts agree within a hundredth.
bool InkAgrees(const TInkCounts& counts) {
    return counts.Floor > 0 && std::abs(counts.Window - counts.Floor) <= 0.01 * counts.Floor;
}
TInkCounts CountInk(const QImage& window, const QImage& floor) {
    TInkCounts counts;
    const QImage w = window.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(w.height(), floor.height()); ++y) {
        const auto* wl = reinterpret_cast<const QRgb*>(w.constScanLine(y));
        const auto* fl = reinterpret_cast<const QRgb*>(floor.constScanLine(y));
        for (int x = 0; x < std::min(w.width(), floor.width()); ++x) {
            const bool marked = wl[x] != kOpenLineRgb && (wl[x] & 0xFFFFFF) != 0xFFFFFF;
            if (marked) continue;
            counts.Window += wl[x] == kOpenLineRgb;
            counts.Floor += fl[x] == kOpenLineRgb;
        }
    }
    return counts;
}

void BM_MapOpen(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QApplication>("map_open");
    // The paint surfaces of the painter need the program's type library.
    RegisterContourTypes();
    RegisterPaintSurfaceTypes();
    const ComPtr<ITypeLib> library = GetApplicationTypeLib();
    const TMapOpenTemplate& made = OpenTemplate();
    double coldSeconds = 0, warmSeconds = 0, floorSeconds = 0, firstPaintSeconds = 0;
    double clientBytes = 0, processBytes = 0;
    TInkCounts cold, warm;
    for (auto _ : state) {
        TMapOpenSession session(made);
        const double before = double(GetUsedMemory());
        const TMapOpenSession::TOpenTimes coldTimes = session.Open(made.ProjectID());
        processBytes += double(GetUsedMemory()) - before;
        const QImage coldPicture = session.Window().BackingImage();

        const Geomet::TAffineMatrix m = MakeDeviceTransform(session.Window().MapImagePainter().DeviceInfo()).Matrix;
        const QTransform transform(m.A, m.C, m.B, m.D, m.Tx, m.Ty);
        const TRect& device = session.Window().DeviceInfo().DeviceRect();
        QImage floor(device.Right - device.Left, device.Bottom - device.Top, QImage::Format_RGB32);
        const OpenClock::time_point floorStart = OpenClock::now();
        int64_t blockBytes = ReadSectorBlocks(session.DatabasePath());
        benchmark::DoNotOptimize(blockBytes);
        DrawOpenFloor(floor, transform, made.Polygons());
        floorSeconds += OpenSecondsOf(floorStart, OpenClock::now());

        session.Close();
        const TMapOpenSession::TOpenTimes warmTimes = session.Open(made.ProjectID());
        cold = CountInk(coldPicture, floor);
        warm = CountInk(session.Window().BackingImage(), floor);

        const double loadedObjects = session.LoadedObjects();
        const double held = double(GetUsedMemory());
        session.Close();
        session.Sectors().FreeMemory();
        clientBytes += held - double(GetUsedMemory());

        coldSeconds += coldTimes.Total;
        warmSeconds += warmTimes.Total;
        firstPaintSeconds += coldTimes.FirstPaint;
        state.SetIterationTime(coldTimes.Total);
        if (!InkAgrees(cold) || !InkAgrees(warm)) {
            state.SkipWithError("the window's polyline pixels differ from the floor's by more than 1%: the "
                                "window did not paint the polylines the floor draws");
            break;
        }
        if (loadedObjects != double(made.Polygons().size())) {
            state.SkipWithError("the window's open did not load every object of the layer");
            break;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_floor_cold"] = coldSeconds / floorSeconds;
    state.counters["ratio_to_floor_warm"] = warmSeconds / floorSeconds;
    state.counters["cold_ms"] = coldSeconds * 1000 / iterations;
    state.counters["warm_ms"] = warmSeconds * 1000 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1000 / iterations;
    state.counters["first_paint_ms"] = firstPaintSeconds * 1000 / iterations;
    state.counters["client_bytes_per_vertex"] = clientBytes / iterations / made.Vertices();
    state.counters["process_bytes_per_vertex"] = processBytes / iterations / made.Vertices();
    state.counters["window_ink_px"] = cold.Window;
    state.counters["floor_ink_px"] = cold.Floor;
    state.counters["warm_window_ink_px"] = warm.Window;
}
BENCHMARK(BM_MapOpen)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

// Drawing on the map window through the add-on interface: 10,000 polylines
// of 100 points (a fixed seed) inside the visible world rectangle of a
// 1024 x 1024 map window offscreen, each drawn by IQ7MapView.DrawPolyline
// with a solid one-pixel red pen, against the floor in the same run: the
// same points converted by the window's device information and drawn by
// TDevPoints.Paint on the window's canvas with the same pen. Reported:
// ratio_to_floor = add-on time / floor time, addon_ms, floor_ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchSupport.h"
#include "desktop/Q7AddonOuter.h"
#include "desktop/Q7AddonRecords.h"
#include "editing/ProjectMapWindows.h"
#include "platform/MessageQueue.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtilsDevPoints.h"

namespace korvo {
namespace {

constexpr int kAddonPolylines = 10'000;
constexpr int kAddonPolylinePoints = 100;
constexpr int kAddonWindowSide = 1024;


// A host of only a map window: the drawing asks nothing else.
class TAddonDrawHost final : public TAddonHost {
public:
    explicit TAddonDrawHost(TProjectMapWindow& window) : window_(window) {}
    TGisDatabase& Database() override { throw Exception("Нет базы данных"); }
    TProjectView& ProjectView() override { throw Exception("Нет проекта"); }
    TProjectMapWindow* MapWindow() override { return &window_; }
    TSelectedObjectList* SelectedObjects() override { return nullptr; }
    uint64_t MainWindowId() override { return 0; }
    uint64_t ApplicationWindowId() override { return 0; }
    ComPtr<IUnknown> ApplicationIntf() override { return nullptr; }

private:
    TProjectMapWindow& window_;
};

// Random walks of 100 points inside rect.
std::vector<std::vector<TQ7Point>> AddonDrawPolylines(const TQ7Rect& rect) {
    std::mt19937 random(225);
    std::uniform_real_distribution<double> x(rect.X1, rect.X2), y(rect.Y1, rect.Y2);
    const double step = (rect.X2 - rect.X1) / 50;
    std::uniform_real_distribution<double> move(-step, step);
    std::vector<std::vector<TQ7Point>> polylines(kAddonPolylines);
    for (auto& points : polylines) {
        TQ7Point p{x(random), y(random)};
        for (int i = 0; i < kAddonPolylinePoints; ++i) {
            points.push_back(p);
            p = {std::clamp(p.X + move(random), rect.X1, rect.X2), std::clamp(p.Y + move(random), rect.Y1, rect.Y2)};
        }
    }
    return polylines;
}

void DrawAddonFloor(TProjectMapWindow& window, const std::vector<std::vector<TQ7Point>>& polylines, const TQ7Pen& pen,
                    double scale) {
    const TDeviceInfo& device = window.DeviceInfo();
    const TPenInfo paintPen = PenRecordToPaintPen(pen, 4);
    TBrushInfo clear;
    clear.Style = 1;
    TCanvas& canvas = window.GetPaintCanvas();
    for (const auto& points : polylines) {
        const TAcquiredDevPoints devPoints = AcquireDevPoints();
        devPoints->Clear();
        for (const TQ7Point& p : points) devPoints->Current().AddPoint(device.WorldToDevice(PointFromAddon(p)), 1);
        devPoints->Finish();
        devPoints->Paint(canvas, device.DeviceRect(), paintPen, clear, scale, device.BaseScaleX());
    }
}

// A window with its add-on map view and the polylines inside its view.
struct TAddonDrawFixture {
    TAddonDrawFixture() : host(window), outer(host) {
        window.resize(kAddonWindowSide, kAddonWindowSide);
        void* object = nullptr;
        if (Succeeded(outer.QueryInterface(IID_IQ7MapView, &object)))
            view = ComPtr<IQ7MapView>::Attach(static_cast<IQ7MapView*>(object));
        TQ7Rect visible{};
        view->GetVisibleWorldRect(&visible);
        view->GetZoomScale(&scale);
        polylines = AddonDrawPolylines(visible);
        pen.Color = 0x0000FF;
    }

    TMessageQueue queue;
    TProjectMapWindow window{nullptr, &queue};
    TAddonDrawHost host;
    TQ7AddonManOuter outer;
    ComPtr<IQ7MapView> view;
    double scale = 1;
    std::vector<std::vector<TQ7Point>> polylines;
    TQ7Pen pen{};
};

void BM_AddonDrawPolyline(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QApplication>("addon_draw");
    const bench::TFloorTimes times = bench::TimeAgainstFloor<TAddonDrawFixture>(
        state, [](TAddonDrawFixture& f) { DrawAddonFloor(f.window, f.polylines, f.pen, f.scale); },
        [](TAddonDrawFixture& f) {
            for (const auto& points : f.polylines) f.view->DrawPolyline(4, f.pen, points.data(), int32_t(points.size()));
        });
    const double iterations = double(state.iterations());
    state.counters["addon_ms"] = times.Work * 1000 / iterations;
    state.counters["floor_ms"] = times.Floor * 1000 / iterations;
}
BENCHMARK(BM_AddonDrawPolyline)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

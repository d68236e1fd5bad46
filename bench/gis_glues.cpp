// One snapping request of the map editing tools, against the map-object
// enumerator listing the same objects by bounds in the same run.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it, an area of the polylines' 10 km
// square with a project of one vector map, one layer with a geometry-defining
// line style, the first 10,000 polylines of BenchPolylines.h saved as its
// objects into a two-level quadtree of sectors, a project view of that
// project, and the database's event source (the program's, with its script
// dispatchers and no script bound). The aperture is chosen, untimed, as the
// smallest whose box around the centre of the square meets the bounds of at
// least 500 objects.
//
// A request is a new TGisGlueFinder at paint scale 1, FindGlues, then
// AddCrossGlues around the centre. The floor: TIntersectedObjectEnum over the
// layer's root sector with the same box, listing the objects. The two take
// turns at going first; the sectors are loaded before timing. Reported:
// request_ms, floor_ms, ratio_to_floor = request time / floor time, the
// aperture, the objects in the box and the glues of a request (aim: one
// request within 16 ms, one frame of the editing tools).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "BenchPolylineSectors.h"
#include "BenchPolylines.h"
#include "base/ApplicationTypeLibs.h"
#include "editing/GisGlues.h"
#include "editing/Glues.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "scripting/KorvoEvents.h"

namespace korvo {
namespace {

constexpr int kGluePolylines = 10'000;
constexpr int kGlueSectorDepth = 2;
constexpr int kGlueObjectsInBox = 500;

using GlueClock = std::chrono::steady_clock;

double GlueSecondsOf(GlueClock::time_point from, GlueClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class TGisGluesFixture {
public:
    TGisGluesFixture() {
        // The glues object and the event source need the program's library.
        RegisterKorvoEventTypes();
        RegisterGisGluesTypes();
        library_ = GetApplicationTypeLib();
        const double side = bench::kBenchPolylineWorldSide;
        const Geomet::TDRect square{0, 0, side, side};
        TArea* area = db_.CreateArea("Участок", square, 0, 0);
        TProject* project = db_.CreateProject(area->ID(), "Проект");
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
        project->AddMap(map->ID());
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 0);
        TStyle* style = db_.CreateStyle(layer_->ID(), "Линия", zestDefineGeometry, {});
        auto* painter = new TStdPainter;
        painter->Pen = MakePenInfo(kPenStyleSolid, 0x0000FF, kPenModeCopy, 0, 0);
        style->Painters().Add(painter);
        bench::TBenchPolylineSectors sectors(db_, *layer_, square, kGlueSectorDepth);
        sectors.PutPolylines(kGluePolylines, *style, [](const std::vector<Geomet::TDPoint>&) {});
        sectors.Sectors().FreeMemory();

        source_ = ComPtr<TKorvoEventSource>(new TKorvoEventSource(nullptr, nullptr));
        db_.SetEventSource(source_.Get());
        view_.SetDatabase(&db_);
        view_.SetProjectID(project->ID());
        params_.Scale = 1;
        ChooseAperture();
    }
    ~TGisGluesFixture() {
        view_.SetDatabase(nullptr);
        db_.SetEventSource(nullptr);
    }
    TGisGluesFixture(const TGisGluesFixture&) = delete;
    TGisGluesFixture& operator=(const TGisGluesFixture&) = delete;

    double Aperture() const noexcept { return aperture_; }

    // The objects whose bounds meet the aperture box.
    int ListObjects() { return ListObjectsWithin(aperture_); }

    // One request; the number of glues it found.
    int Request() {
        TGisGlueFinder finder(params_, aperture_, 0, {}, nullptr, &view_);
        finder.FindGlues(Centre());
        finder.AddCrossGlues(Centre());
        return finder.Glues().Count();
    }

private:
    static Geomet::TDPoint Centre() {
        return {bench::kBenchPolylineWorldSide / 2, bench::kBenchPolylineWorldSide / 2};
    }

    int ListObjectsWithin(double aperture) {
        const Geomet::TDPoint c = Centre();
        const Geomet::TDRect box{c.X - aperture, c.Y - aperture, c.X + aperture, c.Y + aperture};
        TIntersectedObjectEnum objects(db_.MapObjects(), nullptr);
        int count = 0;
        for (objects.StartInRect(layer_->GetRootSector(), box, 0); objects.Current(); objects.Next())
            ++count;
        return count;
    }

    // The smallest aperture (to a tenth of a unit) whose box meets kGlueObjectsInBox objects.
    void ChooseAperture() {
        double low = 0, high = 100;
        while (ListObjectsWithin(high) < kGlueObjectsInBox)
            high *= 2;
        while (high - low > 0.1) {
            const double middle = (low + high) / 2;
            (ListObjectsWithin(middle) < kGlueObjectsInBox ? low : high) = middle;
        }
        aperture_ = high;
    }

    bench::TBenchOpenDatabase open_{"korvo-gis-glues"};
    TGisDatabase& db_ = open_.Db();
    ComPtr<ITypeLib> library_;
    TLayer* layer_ = nullptr;
    ComPtr<TKorvoEventSource> source_;
    TProjectView view_;
    TPaintParams params_;
    double aperture_ = 0;
};

void BM_GisGlueRequest(benchmark::State& state) {
    TGisGluesFixture fixture;
    int objects = fixture.ListObjects();
    int glues = fixture.Request();
    double requestSeconds = 0, floorSeconds = 0;
    bool requestFirst = true;
    for (auto _ : state) {
        double request = 0, floor = 0;
        const auto runRequest = [&] {
            const GlueClock::time_point start = GlueClock::now();
            glues = fixture.Request();
            request = GlueSecondsOf(start, GlueClock::now());
        };
        const auto runFloor = [&] {
            const GlueClock::time_point start = GlueClock::now();
            objects = fixture.ListObjects();
            floor = GlueSecondsOf(start, GlueClock::now());
        };
        if (requestFirst) {
            runRequest();
            runFloor();
        } else {
            runFloor();
            runRequest();
        }
        requestFirst = !requestFirst;
        requestSeconds += request;
        floorSeconds += floor;
        state.SetIterationTime(request);
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_floor"] = requestSeconds / floorSeconds;
    state.counters["request_ms"] = requestSeconds * 1000 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1000 / iterations;
    state.counters["aperture"] = fixture.Aperture();
    state.counters["objects_in_box"] = objects;
    state.counters["glues"] = glues;
}
BENCHMARK(BM_GisGlueRequest)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

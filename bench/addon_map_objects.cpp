// Map objects created through the add-on interface: 1,000 CreateObject calls
// between BeginUpdate and EndUpdate of IQ7MapObjects, each a rectangle of one
// geometry style, against the floor in the same run: the same 1,000 objects
// created in one undoable data transaction directly, each side in a layer
// of its own. Both run against a database opened on a data server of the
// real server objects. Reported:
// ratio_to_floor = add-on time / floor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchOpenDatabase.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonOuter.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAddonNewObjects = 1000;

double AddonObjectsSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A host of only the open database: creating objects asks nothing else.
class TAddonObjectsHost final : public TAddonHost {
public:
    explicit TAddonObjectsHost(TGisDatabase& database) : database_(database) {}
    TGisDatabase& Database() override { return database_; }
    TProjectView& ProjectView() override { return view_; }
    TProjectMapWindow* MapWindow() override { return nullptr; }
    TSelectedObjectList* SelectedObjects() override { return nullptr; }
    uint64_t MainWindowId() override { return 0; }
    uint64_t ApplicationWindowId() override { return 0; }
    ComPtr<IUnknown> ApplicationIntf() override { return nullptr; }

private:
    TGisDatabase& database_;
    TProjectView view_;
};

// One layer with one geometry style and one rectangle of that style, both as
// the program's shape list and as the add-on's. Each side writes into a
// layer of its own, so both find the same sectors.
struct TAddonObjectsLayer {
    TAddonObjectsLayer(TGisDatabase& db, TVectMap& map, const std::string& name) {
        layer = db.CreateLayer(map.ID(), name, 0, 1e9);
        TStyle* style = db.CreateStyle(layer->ID(), "Контур", zestDefineGeometry, {});
        style->Save();
        shapes = std::make_unique<TShapeList>(&db.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
        shape->Contour().AddRect({10, 10, 20, 20}, true);
        shape->SetStyle(style);
        shapes->Add(std::move(shape));
        addonShapes = ShapeListToAddon(*shapes);
    }
    TLayer* layer = nullptr;
    std::unique_ptr<TShapeList> shapes;
    ComPtr<IQ7ShapeList> addonShapes;
};

struct TAddonObjectsFixture {
    TAddonObjectsFixture() : open("korvo-addon-map-objects") {
        RegisterStdPainterTypes();
        TGisDatabase& db = open.Db();
        TArea* area = db.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        floor = std::make_unique<TAddonObjectsLayer>(db, *map, "Нижняя граница");
        addon = std::make_unique<TAddonObjectsLayer>(db, *map, "Расширение");
    }
    bench::TBenchOpenDatabase open;
    std::unique_ptr<TAddonObjectsLayer> floor;
    std::unique_ptr<TAddonObjectsLayer> addon;
};

// The floor: the objects in one data transaction.
void CreateInOneTransaction(TAddonObjectsFixture& fixture) {
    TGisDatabase& db = fixture.open.Db();
    const ComPtr<IDataTransaction> transaction = db.StartTransaction(nullptr, "Создание объектов", true);
    for (int i = 0; i < kAddonNewObjects; ++i) {
        std::string id;
        transaction->CreateObject(fixture.floor->layer, std::string(), fixture.floor->shapes.get(), nullptr,
                                  nullptr, id);
    }
    transaction->Commit();
}

bool CreateThroughAddonBatch(IQ7MapObjects& objects, TAddonObjectsFixture& fixture) {
    const TQ7Text layerID = MakeShortString<255>(fixture.addon->layer->ID());
    bool ok = objects.BeginUpdate() == S_OK;
    for (int i = 0; i < kAddonNewObjects && ok; ++i) {
        TQ7ID id{};
        ok = objects.CreateObject(layerID, fixture.addon->addonShapes.Get(), &id) == S_OK && id.Length > 0;
    }
    return objects.EndUpdate() == S_OK && ok;
}

void BM_AddonCreateObjectsInBatch(benchmark::State& state) {
    static TAddonObjectsFixture fixture;
    TAddonObjectsHost host(fixture.open.Db());
    TQ7AddonManOuter outer(host);
    void* object = nullptr;
    if (outer.QueryInterface(IID_IQ7MapObjects, &object) != S_OK) {
        state.SkipWithError("no IQ7MapObjects");
        return;
    }
    const ComPtr<IQ7MapObjects> objects = ComPtr<IQ7MapObjects>::Attach(static_cast<IQ7MapObjects*>(object));
    // Each layer written once before timing, so both start with their sectors made.
    CreateInOneTransaction(fixture);
    if (!CreateThroughAddonBatch(*objects, fixture)) state.SkipWithError("the add-on batch failed");
    double addonSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        CreateInOneTransaction(fixture);
        floorSeconds += AddonObjectsSecondsSince(start);
        start = Clock::now();
        const bool ok = CreateThroughAddonBatch(*objects, fixture);
        const double seconds = AddonObjectsSecondsSince(start);
        if (!ok) state.SkipWithError("the add-on batch failed");
        addonSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_floor"] = addonSeconds / floorSeconds;
    state.SetItemsProcessed(state.iterations() * kAddonNewObjects);
}
BENCHMARK(BM_AddonCreateObjectsInBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace korvo

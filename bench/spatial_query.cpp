// The spatial query over an in-memory layer: 10,000 small square objects on a
// lattice over a wobbly 1,000-vertex query polygon, most of them wholly inside
// or outside it, so that the bounds-test grid decides them and only those near
// the boundary need the exact relation ("grid_decided" is that share). Also
// the preparation of the query contour (grid and relation calculator).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/GisModelFakes.h"
#include "geometry/SpatialQuery.h"

namespace {

using namespace korvo;

constexpr int kVertices = 1000;
constexpr int kLattice = 100; // kLattice^2 objects
constexpr double kRadius = 1000;
constexpr double kObjectSize = 5;

ComPtr<Contours::TContour> QueryPolygon() {
    ComPtr<Contours::TContour> c(new Contours::TContour);
    Contours::TContourPart* part = c->NewPart();
    for (int i = 0; i < kVertices; ++i) {
        const double a = 2 * std::numbers::pi * i / kVertices;
        const double r = kRadius * (1 + 0.2 * std::sin(9 * a) + 0.05 * std::cos(31 * a));
        part->AddVertex({r * std::cos(a), r * std::sin(a)}, 0);
    }
    part->SetClosed(true);
    return c;
}

ComPtr<Contours::TContour> Square(double x, double y) {
    ComPtr<Contours::TContour> c(new Contours::TContour);
    Contours::TContourPart* part = c->NewPart();
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
        part->AddVertex({x + dx * kObjectSize, y + dy * kObjectSize}, 0);
    part->SetClosed(true);
    return c;
}

struct TScene {
    test::TFakeDatabase Database;
    test::TFakeLayer& Layer = Database.AddLayer("L1", "Layer");
    Contours::TContourList Contours{true};

    TScene() {
        Contours.Add(QueryPolygon().Get());
        const double extent = 1.4 * kRadius;
        const double step = 2 * extent / kLattice;
        for (int i = 0; i < kLattice; ++i)
            for (int j = 0; j < kLattice; ++j)
                Layer.AddObject(std::to_string(i * kLattice + j))
                    .AddShape(*Square(-extent + i * step, -extent + j * step));
    }
};

void BM_QueryLayer(benchmark::State& state) {
    TScene scene;
    TSpatialQuery query(scene.Database, GetNullTaskExecution());
    query.SetContours(scene.Contours);
    const auto mask = int32_t(state.range(0));
    size_t selected = 0;
    for (auto _ : state) {
        TStringList result;
        query.QueryLayer("L1", mask, result, mask);
        selected = size_t(result.Count());
    }
    int decided = 0;
    for (const auto& object : scene.Layer.Root.Objects) {
        ComPtr<Contours::TContour> b(new Contours::TContour);
        ContoursAndComplex::ComplexToContour(&object->GetShape(0).GetContour(), *b);
        decided += query.Relation(0).Test(*b) <= btrOut;
    }
    state.counters["selected"] = double(selected);
    state.counters["grid_decided"] = double(decided) / double(scene.Layer.Root.Objects.size());
}
BENCHMARK(BM_QueryLayer)->Arg(RelationIntersects)->Arg(RelationContains)->Unit(benchmark::kMillisecond);

void BM_SetContours(benchmark::State& state) {
    TScene scene;
    TSpatialQuery query(scene.Database, GetNullTaskExecution());
    for (auto _ : state)
        query.SetContours(scene.Contours);
}
BENCHMARK(BM_SetContours)->Unit(benchmark::kMillisecond);

} // namespace

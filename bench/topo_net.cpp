// The planar topology net: two rings of 10,000 vertices each that cross at
// 100 points (a circle and a circle with a wave of 50 periods on it), and
// one long edge cut by n short ones, whose time should grow as n log n.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/TopoNets.h"

namespace {

using korvo::ComPtr;
using korvo::GetNullTaskExecution;
using korvo::Contours::TContour;
using korvo::Contours::TContourPart;
using korvo::TopoNets::TTopoNet;

// The wave is shifted so that the rings cross inside edges, not at vertices.
ComPtr<TContour> WavyRing(int vertices, double radius, double amplitude, int waves) {
    ComPtr<TContour> c(new TContour);
    TContourPart* part = c->NewPart();
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * std::numbers::pi * i / vertices;
        const double r = radius + amplitude * std::sin(waves * a + 0.01);
        part->AddVertex({r * std::cos(a), r * std::sin(a)}, 0);
    }
    part->SetClosed(true);
    return c;
}

void BM_TwoRingsCrossingAt100Points(benchmark::State& state) {
    const ComPtr<TContour> circle = WavyRing(10'000, 1000, 0, 0);
    const ComPtr<TContour> wave = WavyRing(10'000, 1000, 20, 50);
    int32_t edges = 0;
    int32_t vertices = 0;
    for (auto _ : state) {
        TTopoNet net(GetNullTaskExecution(), 1e-6, 4);
        net.BeginAddContours();
        net.AddContour(*circle);
        net.AddContour(*wave);
        net.EndAddContours();
        edges = net.GetEdgeCount();
        vertices = net.GetVertexCount();
    }
    state.counters["edges"] = edges;
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_TwoRingsCrossingAt100Points)->Unit(benchmark::kMillisecond);

// A comb of n teeth and one line across all of them, the line added last
// (its own cuts pile up) or first (every tooth cuts an older edge).
void RunOneEdgeCutNTimes(benchmark::State& state, bool lineFirst) {
    const int n = int(state.range(0));
    ComPtr<TContour> comb(new TContour);
    for (int i = 1; i <= n; ++i) {
        TContourPart* tooth = comb->NewPart();
        tooth->AddVertex({double(i), -1}, 0);
        tooth->AddVertex({double(i), 1}, 0);
    }
    ComPtr<TContour> line(new TContour);
    TContourPart* part = line->NewPart();
    part->AddVertex({0, 0}, 0);
    part->AddVertex({n + 1.0, 0}, 0);
    for (auto _ : state) {
        TTopoNet net(GetNullTaskExecution(), 1e-6, 2);
        net.BeginAddContours();
        net.AddContour(lineFirst ? *line : *comb);
        net.AddContour(lineFirst ? *comb : *line);
        net.EndAddContours();
        benchmark::DoNotOptimize(net.GetEdgeCount());
    }
    state.SetComplexityN(n);
}

void BM_OneEdgeCutNTimesLineLast(benchmark::State& state) {
    RunOneEdgeCutNTimes(state, false);
}
BENCHMARK(BM_OneEdgeCutNTimesLineLast)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void BM_OneEdgeCutNTimesLineFirst(benchmark::State& state) {
    RunOneEdgeCutNTimes(state, true);
}
BENCHMARK(BM_OneEdgeCutNTimesLineFirst)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

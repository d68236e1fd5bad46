// Walking and clipping large command-list contours: a wavy ring of 100,000
// commands (every tenth edge an arc) cut to a view rectangle through the
// unit's working contour, and point location over rings of growing size,
// which should be linear in the edges and allocate nothing (the "allocs"
// counter is per call).
#include <benchmark/benchmark.h>

#include "BenchAllocationCounter.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "geometry/Complex.h"

namespace {

using korvo::ContoursAndComplex::ClipWorkContourByRect;
using korvo::ContoursAndComplex::TContour;
using korvo::ContoursAndComplex::WorkContour;
using korvo::Geomet::TDPoint;
using korvo::Geomet::TDRect;

// A closed ring of radius about 1000 with n vertices; its edge wanders in
// and out so that the view's sides cut it many times.
void WavyRing(TContour& ring, int32_t n) {
    ring.Clear();
    ring.BeginUpdate();
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double r = 1000 + 50 * std::sin(200 * a);
        const TDPoint p{r * std::cos(a), r * std::sin(a)};
        if (i == 0)
            ring.MoveTo(p);
        else if (i % 10 == 0)
            ring.ArcTo(p, 0.05);
        else
            ring.LineTo(p);
    }
    ring.CloseLine();
    ring.EndUpdate();
}

void BM_ClipToView(benchmark::State& state) {
    TContour ring;
    WavyRing(ring, 100'000 - 1); // and the closing command
    TDRect bounds;
    ring.GetBounds(bounds);
    const TDRect view{0, -600, 1200, 600}; // the ring's right part, cut on three sides
    WorkContour().Assign(&ring);
    ClipWorkContourByRect(view, bounds); // the working contours take their size
    const int64_t before = korvo::bench::AllocationCount();
    for (auto _ : state) {
        WorkContour().Assign(&ring);
        ClipWorkContourByRect(view, bounds);
        benchmark::DoNotOptimize(WorkContour().GetCommandCount());
    }
    state.counters["allocs"] = double(korvo::bench::AllocationCount() - before) / double(state.iterations());
    state.counters["commands out"] = double(WorkContour().GetCommandCount());
    state.SetItemsProcessed(state.iterations() * ring.GetCommandCount());
}

void BM_LocatePoint(benchmark::State& state) {
    TContour ring;
    WavyRing(ring, int32_t(state.range(0)));
    ring.Unpack();
    const int64_t before = korvo::bench::AllocationCount();
    int64_t inside = 0;
    for (auto _ : state)
        inside += ring.LocatePoint({10, 20}, 1e-9);
    benchmark::DoNotOptimize(inside);
    state.counters["allocs"] = double(korvo::bench::AllocationCount() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ClipToView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocatePoint)->RangeMultiplier(10)->Range(1'000, 1'000'000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();

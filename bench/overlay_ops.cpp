// The overlay operations at size: the buffer zone of a polyline of 1,000
// edges (1,000 band pieces united in small batches, then the partial results
// at once) and the union of 1,000 overlapping squares in one net. Each
// reports its time and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <cmath>

#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/SpatialOperations.h"
#include "BenchSupport.h"

namespace {

using korvo::ComPtr;
using korvo::GetNullTaskExecution;
using korvo::TAreaOperations;
using korvo::bench::PeakResidentMB;
using korvo::Contours::TContour;
using korvo::Contours::TContourList;
using korvo::Contours::TContourPart;

// A wave of 1,000 edges, 1 unit apart along X, whose bands overlap their
// neighbours'.
ComPtr<TContour> Wave(int edges) {
    ComPtr<TContour> c(new TContour);
    TContourPart* part = c->NewPart();
    for (int i = 0; i <= edges; ++i)
        part->AddVertex({double(i), 5 * std::sin(i * 0.3)}, 0);
    return c;
}

// Squares of side 10 on a grid of pitch 7, so that each overlaps its
// neighbours by 3 in both directions.
void AddSquares(TContourList& list, int columns, int rows) {
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            TContourPart* part = list.AddNew()->NewPart();
            const double x = column * 7.0;
            const double y = row * 7.0;
            part->AddVertex({x, y}, 0);
            part->AddVertex({x + 10, y}, 0);
            part->AddVertex({x + 10, y + 10}, 0);
            part->AddVertex({x, y + 10}, 0);
            part->SetClosed(true);
        }
    }
}

void BM_BufferOfA1000EdgePolyline(benchmark::State& state) {
    const ComPtr<TContour> wave = Wave(1000);
    double area = 0;
    for (auto _ : state) {
        TAreaOperations ops(GetNullTaskExecution(), 1e-6);
        ComPtr<TContour> result(new TContour);
        ops.BufferZone(*wave, *result, 2);
        area = result->GetArea();
    }
    state.counters["area"] = area;
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_BufferOfA1000EdgePolyline)->Unit(benchmark::kMillisecond);

void BM_UnionOf1000OverlappingSquares(benchmark::State& state) {
    TContourList squares(true);
    AddSquares(squares, 40, 25);
    double area = 0;
    for (auto _ : state) {
        TAreaOperations ops(GetNullTaskExecution(), 1e-6);
        ComPtr<TContour> result(new TContour);
        ops.UnionList(squares, *result);
        area = result->GetArea();
    }
    state.counters["area"] = area;
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_UnionOf1000OverlappingSquares)->Unit(benchmark::kMillisecond);

} // namespace

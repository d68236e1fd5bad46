// The spatial relation matrix: one prepared contour A of 10,000 vertices (a
// wavy ring, or a wavy line) compared with 1,000 small contours B spread over
// its extent, inside, across and outside it (one iteration runs all 1,000),
// and the preparation of A on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/Contours.h"
#include "geometry/SpatialRelations.h"

namespace {

using korvo::ComPtr;
using korvo::TRelationClassMatrix;
using korvo::TSpatialRelationMatrixCalculator;
using korvo::Contours::TContour;
using korvo::Contours::TContourPart;

constexpr int kVertices = 10000;
constexpr int kContours = 1000;

// Around the origin, radius 1000 with waves of 100.
ComPtr<TContour> WavyContour(bool closed) {
    ComPtr<TContour> c(new TContour);
    TContourPart* part = c->NewPart();
    for (int i = 0; i < kVertices; ++i) {
        const double a = 2 * std::numbers::pi * i / kVertices;
        const double r = 1000 + 100 * std::sin(40 * a);
        part->AddVertex({r * std::cos(a), r * std::sin(a)}, 0);
    }
    part->SetClosed(closed);
    return c;
}

// Squares of side 15 and short two-segment lines at random over the extent.
std::vector<ComPtr<TContour>> SmallContours() {
    std::mt19937 random(162);
    std::uniform_real_distribution<double> at(-1200, 1200);
    std::vector<ComPtr<TContour>> result;
    for (int i = 0; i < kContours; ++i) {
        ComPtr<TContour> c(new TContour);
        TContourPart* part = c->NewPart();
        const double x = at(random);
        const double y = at(random);
        part->AddVertex({x, y}, 0);
        part->AddVertex({x + 15, y}, 0);
        part->AddVertex({x + 15, y + 15}, 0);
        if (i % 4 == 3) {
            part->SetClosed(false); // a line
        } else {
            part->AddVertex({x, y + 15}, 0);
            part->SetClosed(true);
        }
        result.push_back(c);
    }
    return result;
}

void RunCompare(benchmark::State& state, bool closed) {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*WavyContour(closed));
    const std::vector<ComPtr<TContour>> bs = SmallContours();
    TRelationClassMatrix result;
    for (auto _ : state) {
        int32_t masks = 0;
        for (const ComPtr<TContour>& b : bs) {
            calculator.Calculate(*b, result);
            masks += korvo::RelationMaskOfClassMatrix(result);
        }
        benchmark::DoNotOptimize(masks);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kContours);
}

void BM_CompareWithRing(benchmark::State& state) {
    RunCompare(state, true);
}
BENCHMARK(BM_CompareWithRing)->Unit(benchmark::kMillisecond);

void BM_CompareWithLine(benchmark::State& state) {
    RunCompare(state, false);
}
BENCHMARK(BM_CompareWithLine)->Unit(benchmark::kMillisecond);

void BM_PrepareRing(benchmark::State& state) {
    const ComPtr<TContour> a = WavyContour(true);
    for (auto _ : state) {
        TSpatialRelationMatrixCalculator calculator;
        calculator.SetContour(*a);
        benchmark::DoNotOptimize(calculator.Original().Area().GetPartCount());
    }
}
BENCHMARK(BM_PrepareRing)->Unit(benchmark::kMillisecond);

} // namespace

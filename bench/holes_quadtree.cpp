// Hole calculation and the quadtree it stands on: deciding the holes of a
// contour of 1,000 rings (500 rounded rings of 32 vertices each around a hole
// of its own, or 1,000 nested squares where every scan line meets every
// ring), and listing the nodes of a quadtree of 100,000 rectangles that meet a
// small window or the whole extent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/Contours.h"
#include "geometry/HoleCalculators.h"
#include "geometry/QTrees.h"

namespace {

using korvo::ComPtr;
using korvo::TBooleanArray;
using korvo::THoleCalculator;
using korvo::TQTree;
using korvo::TQTreeNodeList;
using korvo::Contours::TContour;
using korvo::Contours::TContourPart;
using korvo::Geomet::TDRect;

void AddPolygon(TContour& c, double cx, double cy, double radius, int vertices) {
    TContourPart* part = c.NewPart();
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * std::numbers::pi * i / vertices;
        part->AddVertex({cx + radius * std::cos(a), cy + radius * std::sin(a)}, 0);
    }
    part->SetClosed(true);
}

// 25 x 20 cells, each a ring with a hole.
ComPtr<TContour> RingsWithHoles() {
    ComPtr<TContour> c(new TContour);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 25; ++col) {
            AddPolygon(*c, col * 100.0, row * 100.0, 45, 32);
            AddPolygon(*c, col * 100.0, row * 100.0, 20, 32);
        }
    return c;
}

ComPtr<TContour> NestedSquares() {
    ComPtr<TContour> c(new TContour);
    for (int i = 0; i < 1000; ++i)
        AddPolygon(*c, 0, 0, 10.0 + i, 4);
    return c;
}

void RunHoles(benchmark::State& state, const TContour& contour) {
    THoleCalculator calculator(1e-8);
    TBooleanArray holes;
    for (auto _ : state) {
        calculator.Calculate(contour, holes);
        benchmark::DoNotOptimize(holes.GetItem(1));
    }
}

void BM_HolesOf500RingsWithHoles(benchmark::State& state) {
    RunHoles(state, *RingsWithHoles());
}
BENCHMARK(BM_HolesOf500RingsWithHoles)->Unit(benchmark::kMillisecond);

void BM_HolesOf1000NestedSquares(benchmark::State& state) {
    RunHoles(state, *NestedSquares());
}
BENCHMARK(BM_HolesOf1000NestedSquares)->Unit(benchmark::kMillisecond);

// 100,000 rectangles of up to 20 x 20 spread over the default bounds.
std::vector<TDRect> Rects() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(0, 99000);
    std::uniform_real_distribution<double> size(0, 20);
    std::vector<TDRect> rects(100'000);
    for (TDRect& r : rects) {
        const double x = at(random);
        const double y = at(random);
        r = {x, y, x + size(random), y + size(random)};
    }
    return rects;
}

void RectOf(void* item, void*, TDRect& r) {
    r = *static_cast<const TDRect*>(item);
}

void BM_QTreeAdd100k(benchmark::State& state) {
    std::vector<TDRect> rects = Rects();
    for (auto _ : state) {
        TQTree tree(RectOf, 32, nullptr);
        for (TDRect& r : rects)
            tree.Add(&r);
        benchmark::DoNotOptimize(tree.GetRoot());
    }
}
BENCHMARK(BM_QTreeAdd100k)->Unit(benchmark::kMillisecond);

void RunFindNodes(benchmark::State& state, const TDRect& window) {
    std::vector<TDRect> rects = Rects();
    TQTree tree(RectOf, 32, nullptr);
    for (TDRect& r : rects)
        tree.Add(&r);
    TQTreeNodeList nodes;
    for (auto _ : state) {
        tree.FindNodes(window, nodes);
        benchmark::DoNotOptimize(nodes.Count());
    }
    state.counters["nodes"] = nodes.Count();
}

void BM_QTreeFindNodesWindow(benchmark::State& state) {
    RunFindNodes(state, {50000, 50000, 51000, 51000});
}
BENCHMARK(BM_QTreeFindNodesWindow)->Unit(benchmark::kMicrosecond);

void BM_QTreeFindNodesAll(benchmark::State& state) {
    RunFindNodes(state, {0, 0, 100000, 100000});
}
BENCHMARK(BM_QTreeFindNodesAll)->Unit(benchmark::kMillisecond);

} // namespace

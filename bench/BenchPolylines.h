// The polylines of the drawing benchmarks: random walks of 10-40 vertices
// (or a range of the caller's) with steps of up to 100 world units from
// random starts in a 10 km square, always the same sequence (a fixed seed),
// so that every benchmark that takes the first N draws the same set.
#pragma once

#include <random>
#include <vector>

#include "geometry/Geomet.h"

namespace korvo::bench {

inline constexpr double kBenchPolylineWorldSide = 10'000;

// The fewest and most vertices of a polyline.
struct TBenchPolylineVertices {
    int Min = 10;
    int Max = 40;
};

// visit(points) for each of the first count polylines; points is reused.
template <class Visit> void ForEachBenchPolyline(int count, Visit&& visit, TBenchPolylineVertices range = {}) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> start(0, kBenchPolylineWorldSide);
    std::uniform_real_distribution<double> step(-100, 100);
    std::uniform_int_distribution<int> vertices(range.Min, range.Max);
    std::vector<Geomet::TDPoint> points;
    for (int i = 0; i < count; ++i) {
        points.clear();
        Geomet::TDPoint p{start(random), start(random)};
        const int n = vertices(random);
        for (int k = 0; k < n; ++k) {
            points.push_back(p);
            p = Geomet::TDPoint{p.X + step(random), p.Y + step(random)};
        }
        visit(points);
    }
}

} // namespace korvo::bench

// The clean-ring sweep shared by the relation matrix and the overlay of two
// rings: distances and sides of straight edges, and the pair tests.
#include "geometry/CleanRings.h"

#include <algorithm>
#include <cmath>

#include "geometry/Geometry.h"

namespace korvo::CleanRings {

double DistanceSq(const TDPoint& p, const TDPoint& a, const TDPoint& b) {
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.X - (a.X + t * dx);
    const double ey = p.Y - (a.Y + t * dy);
    return ex * ex + ey * ey;
}

namespace {

double CleanRingSide(const TDPoint& o, const TDPoint& a, const TDPoint& b) {
    return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

} // namespace

// Segments that do not cross are nearest at an end of one of them.
TPairKind ClassifyPair(const TEdge& e, const TEdge& f, double clearance) {
    if (!PointClear(e.P1, f.P1, f.P2, clearance) || !PointClear(e.P2, f.P1, f.P2, clearance) ||
        !PointClear(f.P1, e.P1, e.P2, clearance) || !PointClear(f.P2, e.P1, e.P2, clearance))
        return TPairKind::Near;
    const bool eSplitsF = (CleanRingSide(e.P1, e.P2, f.P1) > 0) != (CleanRingSide(e.P1, e.P2, f.P2) > 0);
    const bool fSplitsE = (CleanRingSide(f.P1, f.P2, e.P1) > 0) != (CleanRingSide(f.P1, f.P2, e.P2) > 0);
    return eSplitsF && fSplitsE ? TPairKind::Crossing : TPairKind::Apart;
}

bool RingPairClean(const TEdge& e, const TEdge& f, int32_t n, double clearance) {
    if (f.Index == (e.Index + 1) % n)
        return PointClear(f.P2, e.P1, e.P2, clearance) && PointClear(e.P1, f.P1, f.P2, clearance);
    if (e.Index == (f.Index + 1) % n)
        return PointClear(e.P2, f.P1, f.P2, clearance) && PointClear(f.P1, e.P1, e.P2, clearance);
    return ClassifyPair(e, f, clearance) == TPairKind::Apart;
}

void SortKeyed(std::vector<TKeyed>& items) {
    const auto byKey = [](const TKeyed& x, const TKeyed& y) { return x.Key < y.Key; };
    constexpr size_t kFewItems = 64;
    constexpr size_t kSmallBucket = 16;
    const size_t n = items.size();
    double lo = 0;
    double hi = 0;
    if (n >= kFewItems) {
        const auto [least, most] = std::minmax_element(items.begin(), items.end(), byKey);
        lo = least->Key;
        hi = most->Key;
    }
    if (n < kFewItems || !(hi > lo) || !std::isfinite(hi - lo)) {
        std::stable_sort(items.begin(), items.end(), byKey);
        return;
    }
    // (key - lo) * scale never falls as the key grows: the buckets keep the
    // keys' order.
    const double scale = double(n) / (hi - lo);
    const auto bucketOf = [&](double key) { return std::min(n - 1, size_t((key - lo) * scale)); };
    thread_local std::vector<uint32_t> start;
    thread_local std::vector<TKeyed> sorted;
    start.assign(n + 1, 0);
    for (const TKeyed& item : items)
        ++start[bucketOf(item.Key) + 1];
    for (size_t b = 1; b <= n; ++b)
        start[b] += start[b - 1];
    sorted.resize(n);
    {
        thread_local std::vector<uint32_t> fill;
        fill.assign(start.begin(), start.end() - 1);
        for (const TKeyed& item : items)
            sorted[fill[bucketOf(item.Key)]++] = item;
    }
    for (size_t b = 0; b < n; ++b) {
        const auto first = sorted.begin() + start[b];
        const auto last = sorted.begin() + start[b + 1];
        if (last - first < 2) continue;
        if (size_t(last - first) > kSmallBucket) {
            std::stable_sort(first, last, byKey);
            continue;
        }
        for (auto i = first + 1; i < last; ++i) {
            const TKeyed item = *i;
            auto j = i;
            for (; j > first && item.Key < (j - 1)->Key; --j)
                *j = *(j - 1);
            *j = item;
        }
    }
    items.swap(sorted);
}

void SortEdgesByLeft(std::vector<TEdge>& edges) {
    thread_local std::vector<TKeyed> keys;
    thread_local std::vector<TEdge> sorted;
    keys.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        keys[i] = {edges[i].Box.X1, int32_t(i)};
    SortKeyed(keys);
    sorted.resize(edges.size());
    for (size_t i = 0; i < keys.size(); ++i)
        sorted[i] = edges[size_t(keys[i].Index)];
    edges.swap(sorted);
}

// Plainly longer than twice the clearance without the exact length.
bool EdgeLongerThan(const TEdge& e, double clearance) {
    const double dx = e.P2.X - e.P1.X;
    const double dy = e.P2.Y - e.P1.Y;
    if (dx * dx + dy * dy > 4 * clearance * clearance) return true;
    return Geometry::Distance(e.P1, e.P2) > clearance;
}

bool RingIsClean(std::vector<TEdge>& edges, double clearance) {
    const int32_t n = int32_t(edges.size());
    return SweepEdgePairs(edges, clearance,
                          [n, clearance](const TEdge& e, const TEdge& f) { return RingPairClean(e, f, n, clearance); });
}

} // namespace korvo::CleanRings

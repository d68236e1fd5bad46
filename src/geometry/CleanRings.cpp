// The clean-ring sweep shared by the relation matrix and the overlay of two
// rings: distances and sides of straight edges, and the pair tests.
#include "geometry/CleanRings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/Geometry.h"

namespace korvo::CleanRings {

namespace {

// Plainly longer than twice the clearance without the exact length.
bool EdgeLongerThan(const TEdge& e, double clearance) {
    const double dx = e.P2.X - e.P1.X;
    const double dy = e.P2.Y - e.P1.Y;
    if (dx * dx + dy * dy > 4 * clearance * clearance) return true;
    return Geometry::Distance(e.P1, e.P2) > clearance;
}

} // namespace

// Segments that do not cross are nearest at an end of one of them.
TPairKind ClassifyPair(const TEdge& e, const TEdge& f, double clearance) {
    if (!PointClear(e.P1, f.P1, f.P2, clearance) || !PointClear(e.P2, f.P1, f.P2, clearance) ||
        !PointClear(f.P1, e.P1, e.P2, clearance) || !PointClear(f.P2, e.P1, e.P2, clearance))
        return TPairKind::Near;
    const bool eSplitsF = (Side(e.P1, e.P2, f.P1) > 0) != (Side(e.P1, e.P2, f.P2) > 0);
    const bool fSplitsE = (Side(f.P1, f.P2, e.P1) > 0) != (Side(f.P1, f.P2, e.P2) > 0);
    return eSplitsF && fSplitsE ? TPairKind::Crossing : TPairKind::Apart;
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
    thread_local std::vector<uint32_t> bucket; // each item's
    thread_local std::vector<TKeyed> sorted;
    start.assign(n + 1, 0);
    bucket.resize(n);
    for (size_t i = 0; i < n; ++i) {
        bucket[i] = uint32_t(bucketOf(items[i].Key));
        ++start[bucket[i] + 1];
    }
    for (size_t b = 1; b <= n; ++b)
        start[b] += start[b - 1];
    sorted.resize(n);
    {
        thread_local std::vector<uint32_t> fill;
        fill.assign(start.begin(), start.end() - 1);
        for (size_t i = 0; i < n; ++i)
            sorted[fill[bucket[i]]++] = items[i];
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

bool BandEdges(const std::vector<TEdge>& edges, double clearance, const TEdgeBands*& prepared) {
    thread_local TEdgeBands bands;
    thread_local std::vector<TKeyed> keys;
    thread_local std::vector<uint32_t> fill;
    thread_local std::vector<std::pair<int32_t, int32_t>> spans; // each edge's first and last band
    prepared = &bands;
    if (edges.size() >= TEdgeBands::kFirstBand) return false;
    const double half = clearance / 2;
    double bottom = 0;
    double top = 0;
    keys.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        const TEdge& e = edges[i];
        if (!EdgeLongerThan(e, clearance)) return false;
        bottom = i == 0 ? e.Bottom() : std::min(bottom, e.Bottom());
        top = i == 0 ? e.Top() : std::max(top, e.Top());
        keys[i] = {e.Left(), int32_t(i)};
    }
    // About half the square root of the edge count: few edges stand in two.
    const int32_t count = std::max(1, int32_t(std::sqrt(double(edges.size())) / 2));
    bands.Bottom = bottom - half;
    bands.Half = half;
    bands.Scale = top + half > bands.Bottom ? count / (top + half - bands.Bottom) : 0;
    bands.Start.assign(size_t(count) + 1, 0);
    spans.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        const TEdge& e = edges[i];
        const double last = (e.Top() + half - bands.Bottom) * bands.Scale;
        const int32_t first = bands.FirstBand(e);
        spans[i] = {first, last <= 0 ? 0 : std::min(count - 1, int32_t(last))};
        for (int32_t b = first; b <= spans[i].second; ++b)
            ++bands.Start[size_t(b) + 1];
    }
    for (size_t b = 1; b < bands.Start.size(); ++b)
        bands.Start[b] += bands.Start[b - 1];
    SortKeyed(keys);
    fill.assign(bands.Start.begin(), bands.Start.end() - 1);
    bands.Items.resize(bands.Start.back());
    for (const TKeyed& key : keys) {
        const auto [first, last] = spans[size_t(key.Index)];
        for (int32_t b = first; b <= last; ++b)
            bands.Items[fill[size_t(b)]++] = uint32_t(key.Index) | (b == first ? TEdgeBands::kFirstBand : 0);
    }
    return true;
}

bool RingIsClean(const std::vector<TEdge>& edges, double clearance) {
    const int32_t n = int32_t(edges.size());
    return SweepEdgePairs(edges, clearance,
                          [n, clearance](const TEdge& e, const TEdge& f) { return RingPairClean(e, f, n, clearance); });
}

} // namespace korvo::CleanRings

// The clean-ring sweep shared by the relation matrix and the overlay of two
// rings: distances and sides of straight edges, and the pair tests.
#include "geometry/CleanRings.h"

#include <algorithm>
#include <bit>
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

// Keys at most this many to a column are ordered by insertion while placed.
constexpr uint32_t kCleanRingsSmallColumn = 16;

// Where the next item of a column goes, and the lowest place insertion may
// move back to (beyond every place for a column left to the stable sort).
struct TColumnFill {
    uint32_t Next;
    uint32_t Floor;
};

// Places items in columns (column[i] is item i's; count[c] holds the count
// of column c), columns in order of key, and orders each column by key,
// equal keys in the order given: a small column by insertion as its items
// come, a larger one by a stable sort after.
void PlaceInKeyedColumns(const TKeyed* items, size_t n, const uint32_t* column, const std::vector<uint32_t>& count,
                         std::vector<TKeyed>& sorted) {
    thread_local std::vector<TColumnFill> fill;
    thread_local std::vector<uint32_t> large; // first and end of each large column
    large.clear();
    fill.resize(count.size());
    TColumnFill* const slots = fill.data();
    uint32_t at = 0;
    for (size_t c = 0; c < count.size(); ++c) {
        const uint32_t k = count[c];
        slots[c] = {at, at};
        if (k > kCleanRingsSmallColumn) {
            slots[c].Floor = UINT32_MAX;
            large.push_back(at);
            large.push_back(at + k);
        }
        at += k;
    }
    sorted.resize(n);
    TKeyed* const out = sorted.data();
    for (size_t i = 0; i < n; ++i) {
        TColumnFill& slot = slots[column[i]];
        const TKeyed item = items[i];
        uint32_t to = slot.Next++;
        for (; to > slot.Floor && item.Key < out[to - 1].Key; --to)
            out[to] = out[to - 1];
        out[to] = item;
    }
    const auto byKey = [](const TKeyed& x, const TKeyed& y) { return x.Key < y.Key; };
    for (size_t k = 0; k < large.size(); k += 2)
        std::stable_sort(out + large[k], out + large[k + 1], byKey);
}

// The column of a key at offset x (in columns) from the first, in 0 .. last.
inline uint32_t CleanRingsColumn(double x, int32_t last) {
    const int32_t c = int32_t(x);
    return uint32_t(c < 0 ? 0 : c > last ? last : c);
}

// Sorts by key, equal keys in the order given, where the items come in
// long runs as a ring's edges do along a band: runs that rise (or do not
// fall) are kept, runs that strictly fall are turned round, and neighbouring
// runs are merged until one is left. False, with items as they came, when
// the runs are short.
bool SortKeyedRuns(std::vector<TKeyed>& items) {
    thread_local std::vector<uint32_t> ends; // each run's end
    thread_local std::vector<uint32_t> merged;
    thread_local std::vector<TKeyed> buffer;
    constexpr size_t kLeastRun = 16; // items a run on average
    const size_t n = items.size();
    TKeyed* const item = items.data();
    ends.clear();
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        if (j < n && item[j].Key < item[i].Key) {
            while (j < n && item[j].Key < item[j - 1].Key)
                ++j;
        } else {
            while (j < n && !(item[j].Key < item[j - 1].Key))
                ++j;
        }
        ends.push_back(uint32_t(j));
        if (ends.size() * kLeastRun > n) return false;
        i = j;
    }
    size_t from = 0;
    for (const uint32_t end : ends) {
        if (end - from > 1 && item[from + 1].Key < item[from].Key) std::reverse(item + from, item + end);
        from = end;
    }
    const auto byKey = [](const TKeyed& x, const TKeyed& y) { return x.Key < y.Key; };
    buffer.resize(n);
    // Each round merges from one array into the other.
    TKeyed* in = item;
    TKeyed* out = buffer.data();
    while (ends.size() > 1) {
        merged.clear();
        size_t start = 0;
        for (size_t r = 0; r < ends.size(); r += 2) {
            const size_t middle = ends[r];
            const size_t end = r + 1 < ends.size() ? ends[r + 1] : middle;
            // Runs already in order (a ring's passes apart along X) are
            // copied.
            if (middle == end || !(in[middle].Key < in[middle - 1].Key))
                std::copy(in + start, in + end, out + start);
            else
                std::merge(in + start, in + middle, in + middle, in + end, out + start, byKey);
            merged.push_back(uint32_t(end));
            start = end;
        }
        std::swap(in, out);
        ends.swap(merged);
    }
    if (in != item) items.swap(buffer);
    return true;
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
    const size_t n = items.size();
    double lo = 0;
    double hi = 0;
    if (n >= kFewItems) {
        const auto [least, most] = std::minmax_element(items.begin(), items.end(), byKey);
        lo = least->Key;
        hi = most->Key;
    }
    if (n < kFewItems || !(hi > lo) || !std::isfinite(hi - lo) || n >= size_t(INT32_MAX)) {
        std::stable_sort(items.begin(), items.end(), byKey);
        return;
    }
    // (key - lo) * scale never falls as the key grows: the columns keep the
    // keys' order.
    // About two keys a column.
    const size_t columns = n / 2;
    const double scale = double(columns) / (hi - lo);
    const int32_t last = int32_t(columns - 1);
    thread_local std::vector<uint32_t> count;
    thread_local std::vector<uint32_t> column; // each item's
    thread_local std::vector<TKeyed> sorted;
    count.assign(columns, 0);
    column.resize(n);
    const TKeyed* const item = items.data();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = CleanRingsColumn((item[i].Key - lo) * scale, last);
        column[i] = c;
        ++count[c];
    }
    PlaceInKeyedColumns(item, n, column.data(), count, sorted);
    items.swap(sorted);
}

bool BandEdges(const std::vector<TEdge>& edges, double clearance, const TEdgeBands*& prepared, const TDRect* box) {
    thread_local TEdgeBands bands;
    thread_local std::vector<TKeyed> keys; // one band's left sides, each with its item
    thread_local std::vector<uint32_t> fill;
    thread_local std::vector<std::pair<int32_t, int32_t>> spans; // each edge's first and last band
    prepared = &bands;
    const size_t n = edges.size();
    if (n >= TEdgeBands::kFirstBand) return false;
    const TEdge* const edge = edges.data();
    // Y1 and Y2 are the lowest bottom and the highest top, which place the
    // bands.
    TDRect bounds{0, 0, 0, 0};
    if (box) {
        bounds = *box;
    } else if (n > 0) {
        bounds = {edge[0].Left(), edge[0].Bottom(), edge[0].Left(), edge[0].Top()};
        for (size_t i = 1; i < n; ++i) {
            bounds.Y1 = std::min(bounds.Y1, edge[i].Bottom());
            bounds.Y2 = std::max(bounds.Y2, edge[i].Top());
        }
    }
    const double half = clearance / 2;
    // About half the square root of the edge count: few edges stand in two.
    const int32_t count = std::max(1, int32_t(std::sqrt(double(n)) / 2));
    bands.Bottom = bounds.Y1 - half;
    bands.Half = half;
    bands.Scale = bounds.Y2 + half > bands.Bottom ? count / (bounds.Y2 + half - bands.Bottom) : 0;
    bands.Start.assign(size_t(count) + 1, 0);
    spans.resize(n);
    uint32_t* const bandCount = bands.Start.data() + 1;
    std::pair<int32_t, int32_t>* const span = spans.data();
    const double bottom = bands.Bottom;
    const double scale = bands.Scale;
    int32_t runBand = 0;
    uint32_t runCount = 0;
    for (size_t i = 0; i < n; ++i) {
        const TEdge& e = edge[i];
        if (!EdgeLongerThan(e, clearance)) return false;
        // As TEdgeBands::FirstBand.
        const double low = (e.Bottom() - half - bottom) * scale;
        const double high = (e.Top() + half - bottom) * scale;
        const int32_t first = low <= 0 ? 0 : std::min(count - 1, int32_t(low));
        const int32_t last = high <= 0 ? 0 : std::min(count - 1, int32_t(high));
        span[i] = {first, last};
        // Most edges stand in one band only, and the next edge mostly in the
        // same: a run's count is kept aside and added once.
        if (first != runBand) {
            bandCount[runBand] += runCount;
            runBand = first;
            runCount = 0;
        }
        ++runCount;
        for (int32_t b = first + 1; b <= last; ++b)
            ++bandCount[b];
    }
    bandCount[runBand] += runCount;
    for (size_t b = 1; b < bands.Start.size(); ++b)
        bands.Start[b] += bands.Start[b - 1];
    // Each band's edges in the order given, then sorted by left side, equal
    // sides in that order: each band on its own stays in the cache.
    fill.assign(bands.Start.begin(), bands.Start.end() - 1);
    bands.Items.resize(bands.Start.back());
    uint32_t* const items = bands.Items.data();
    uint32_t* const next = fill.data();
    // The place in the first band of a run of edges is kept aside too.
    int32_t fillBand = 0;
    uint32_t cursor = next[0];
    for (size_t i = 0; i < n; ++i) {
        const auto [first, last] = span[i];
        if (first != fillBand) {
            next[fillBand] = cursor;
            fillBand = first;
            cursor = next[first];
        }
        items[cursor++] = uint32_t(i) | TEdgeBands::kFirstBand;
        for (int32_t b = first + 1; b <= last; ++b)
            items[next[b]++] = uint32_t(i);
    }
    // The keys carry the items themselves, bit for bit.
    bands.Lefts.resize(bands.Items.size());
    double* const lefts = bands.Lefts.data();
    for (size_t b = 0; b + 1 < bands.Start.size(); ++b) {
        uint32_t* const at = items + bands.Start[b];
        double* const left = lefts + bands.Start[b];
        const size_t m = bands.Start[b + 1] - bands.Start[b];
        keys.resize(m);
        for (size_t k = 0; k < m; ++k)
            keys[k] = {edge[at[k] & ~TEdgeBands::kFirstBand].Left(), std::bit_cast<int32_t>(at[k])};
        if (m > 1 && !SortKeyedRuns(keys)) SortKeyed(keys);
        for (size_t k = 0; k < m; ++k) {
            at[k] = std::bit_cast<uint32_t>(keys[k].Index);
            left[k] = keys[k].Key;
        }
    }
    return true;
}

bool RingIsClean(const std::vector<TEdge>& edges, double clearance) {
    const int32_t n = int32_t(edges.size());
    return SweepEdgePairs(edges, clearance,
                          [n, clearance](const TEdge& e, const TEdge& f) { return RingPairClean(e, f, n, clearance); });
}

} // namespace korvo::CleanRings

// The hole calculator: collecting the edges of the closed parts and the
// candidate X values, sorting the values, then deciding each part along
// vertical scan lines through the widest gaps of its X range (straight finite
// edges: the first lines of all parts in one pass, the edges indexed along X
// for the parts left; otherwise the edges indexed first, in buckets or a
// quadtree).
#include "geometry/HoleCalculators.h"

#include <algorithm>
#include <cmath>

#include "platform/RunTimeErrors.h"

namespace korvo {
namespace {

// Leaves of the edge tree split above this many edges.
constexpr int32_t kHoleEdgeTreeCapacity = 32;
// Up to this many edges every line reads them all, as one bucket.
constexpr int32_t kHoleEdgesReadInPlace = 32;
// Edges per bucket on average, and the bound on bucket entries per edge above
// which the buckets are made fewer.
constexpr int32_t kHoleEdgesPerBucket = 2;
constexpr int64_t kHoleBucketEntriesPerEdge = 4;
// From this many candidate X values on they are spread over buckets to be
// sorted, kHoleSpreadBucketsPerValue buckets per value; a bucket of more than
// kHoleInsertionSortMax is sorted as a whole.
constexpr int32_t kHoleSpreadSortMin = 64;
constexpr int32_t kHoleSpreadBucketsPerValue = 2;
constexpr int32_t kHoleInsertionSortMax = 16;
// Edges per cell of the first lines' pass, beside four cells per line.
constexpr int32_t kHoleEdgesPerLineCell = 4;
// Gaps between candidate X values per block of the widest-gap search.
constexpr int32_t kHoleGapBlock = 64;

void HoleEdgeTreeBounds(void* item, void*, Geomet::TDRect& rect) {
    rect = *static_cast<const Geomet::TDRect*>(item);
}

} // namespace

THoleCalculator::THoleCalculator(double tolerance)
    : tolerance_(Geometry::ClampTolerance(tolerance)), tree_(HoleEdgeTreeBounds, kHoleEdgeTreeCapacity, nullptr) {
    Geometry::SetRectEmpty(bounds_);
    Geometry::SetIntersectTolerance(context_, tolerance_);
}

void THoleCalculator::Calculate(const Contours::TContour& contour, TBooleanArray& result) {
    Calculate(contour);
    result.Init(int32_t(holes_.size()));
    for (const bool hole : holes_)
        result.Add(hole);
}

void THoleCalculator::Calculate(const Contours::TContour& contour) {
    contour_ = &contour;
    const int32_t count = contour.GetPartCount();
    holes_.assign(size_t(count), false);
    if (count == 1) return; // a single part is never a hole
    Clear();
    Collect();
    // A single closed part with edges meets only itself along its lines: no hole.
    if (infos_.size() < 2) return;
    SpanEdges();
    SortCandidates();
    DecideAll();
}

bool THoleCalculator::IsHole(int32_t index) const {
    CheckRange(index, int64_t(holes_.size()));
    return holes_[size_t(index)];
}

void THoleCalculator::Clear() {
    nodes_.Clear();
    tree_.SetBounds(bounds_); // empties the tree before its edges go
    runs_.clear();
    edgeCount_ = 0;
    edgeRanges_.clear();
    edgeBounds_.clear();
    infos_.clear();
    xs_.clear();
    bucketCount_ = 1;
    edgesSpanned_ = false;
}

// The edges the part edge enumeration gives (none within the tolerance), in
// part order, as runs between the tiny ones. A part's bounds along X are those
// GetBounds gives: for straight edges without NaN, the extremes of its
// vertices.
void THoleCalculator::Collect() {
    const double tolerance = tolerance_;
    int32_t kept = 0;
    bool useTree = false;
    for (int32_t i = 0; i < contour_->GetPartCount(); ++i) {
        const Contours::TContourPart& part = *contour_->GetPart(i);
        if (!part.Closed()) continue;
        const int32_t info = int32_t(infos_.size());
        const int32_t firstEdge = kept;
        bool plain = true;
        // Edge k as GetEdge(k) gives it: from vertex k to the next, with the next one's convexity.
        const Geometry::TDVertex* const vertices = part.Vertices().Items.data();
        const int32_t count = part.GetEdgeCount();
        // The edges kept since vertex from.
        int32_t from = 0;
        const auto addRun = [&](int32_t to) {
            if (to > from) runs_.push_back({info, from, kept - (to - from), to - from});
        };
        double x1 = count > 0 ? vertices[0].X : 0;
        double x2 = x1;
        for (int32_t k = 0; k < count; ++k) {
            const Geometry::TDVertex& a = vertices[k];
            const Geometry::TDVertex& b = vertices[k + 1 == count ? 0 : k + 1];
            const bool straight = std::fabs(b.Convexity) <= Geometry::kStraightConvexity;
            const bool numberX = !std::isnan(a.X);
            const bool numberY = !std::isnan(a.Y);
            plain = plain & straight & numberX & numberY;
            x1 = a.X < x1 ? a.X : x1;
            x2 = a.X > x2 ? a.X : x2;
            // Geometry::ArcIsTiny, its bulge test only for ends near each other.
            const bool near = std::fabs(a.X - b.X) <= tolerance && std::fabs(a.Y - b.Y) <= tolerance;
            if ((a.X == b.X && a.Y == b.Y) ||
                (near && (std::fabs(b.Convexity) <= 1 ||
                          Geometry::BulgeIsTiny(Contours::EdgeBetween(a, b), tolerance)))) {
                addRun(k);
                from = k + 1;
                continue;
            }
            // Zero when the four coordinates are finite, else NaN.
            const double finite = (a.X - a.X) + (a.Y - a.Y) + (b.X - b.X) + (b.Y - b.Y);
            useTree = useTree | !straight | !(finite == 0);
            ++kept;
        }
        addRun(count);
        if (kept == firstEdge) continue;
        if (!plain) {
            Geomet::TDRect bounds;
            part.GetBounds(bounds);
            x1 = bounds.X1;
            x2 = bounds.X2;
        }
        infos_.push_back({i, x1, x2, vertices, count});
    }
    edgeCount_ = kept;
    useTree_ = useTree;
}

// The runs' edges in order; the last edge of a part ends at its first vertex.
template <class F> void THoleCalculator::ForEachEdge(F&& f) const {
    for (const TContourEdgeRun& run : runs_) {
        const TContourPartInfo& info = infos_[size_t(run.Info)];
        const Geometry::TDVertex* const vertices = info.Vertices;
        const int32_t end = run.Vertex + run.Count;
        size_t e = size_t(run.First);
        for (int32_t k = run.Vertex, inner = std::min(end, info.VertexCount - 1); k < inner; ++k)
            f(e++, run.Info, vertices[k], vertices[k + 1]);
        if (end == info.VertexCount) f(e, run.Info, vertices[end - 1], vertices[0]);
    }
}

// In the last run that starts at the edge or before it.
std::pair<int32_t, Geomet::TDArc> THoleCalculator::EdgeOf(size_t edge) const {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), int32_t(edge),
                                        [](int32_t e, const TContourEdgeRun& run) { return e < run.First; });
    const TContourEdgeRun& run = *(after - 1);
    const TContourPartInfo& info = infos_[size_t(run.Info)];
    const int32_t k = run.Vertex + (int32_t(edge) - run.First);
    return {run.Info,
            Contours::EdgeBetween(info.Vertices[k], info.Vertices[k + 1 == info.VertexCount ? 0 : k + 1])};
}

// Straight finite edges beyond those read in place, and the extent along X of
// their parts' bounds.
void THoleCalculator::SpanEdges() {
    edgesSpanned_ = !useTree_ && edgeCount_ > kHoleEdgesReadInPlace;
    if (!edgesSpanned_) return;
    edgesX0_ = infos_[0].X1;
    edgesX1_ = infos_[0].X2;
    for (const TContourPartInfo& info : infos_) {
        edgesX0_ = std::min(edgesX0_, info.X1);
        edgesX1_ = std::max(edgesX1_, info.X2);
    }
}

// The tree over the contour's bounds, or buckets of equal width along X over
// the edges' extent. Each part needs a line or so, so a line's search costs
// about parts x edges x (bucket width + mean edge width) / extent, and the
// buckets edges x (1 + mean edge width / bucket width): the width at which the
// two balance is sqrt(extent x mean edge width / parts). Fewer buckets where
// long edges would enter too many.
void THoleCalculator::IndexEdges() {
    if (useTree_) {
        if (!contour_->GetBounds(bounds_)) Geometry::SetRectEmpty(bounds_);
        edgeBounds_.clear();
        ForEachEdge([this](size_t, int32_t, const Geometry::TDVertex& a, const Geometry::TDVertex& b) {
            edgeBounds_.push_back(Geometry::EdgeBounds(Geometry::ArcToEdge(Contours::EdgeBetween(a, b))));
        });
        tree_.SetBounds(bounds_);
        for (Geomet::TDRect& bounds : edgeBounds_)
            tree_.Add(&bounds);
        return;
    }
    const int32_t n = edgeCount_;
    if (!edgesSpanned_) return;
    edgeRanges_.resize(size_t(n));
    ForEachEdge([this](size_t e, int32_t, const Geometry::TDVertex& a, const Geometry::TDVertex& b) {
        edgeRanges_[e] = {std::min(a.X, b.X), std::max(a.X, b.X)};
    });
    double x0 = edgeRanges_[0].first;
    double x1 = edgeRanges_[0].second;
    double widths = 0;
    for (const auto& [from, to] : edgeRanges_) {
        x0 = std::min(x0, from);
        x1 = std::max(x1, to);
        widths += to - from;
    }
    const double extent = x1 - x0;
    const double balanced = std::sqrt(extent * double(infos_.size()) * n / widths);
    int32_t count = n / kHoleEdgesPerBucket;
    if (balanced < count) count = std::max(int32_t(balanced), 1);
    bucketX0_ = x0;
    int64_t entries = 0;
    edgeBuckets_.resize(size_t(n));
    for (;;) {
        bucketCount_ = count;
        bucketScale_ = count / extent;
        if (count <= 1 || !(bucketScale_ > 0 && std::isfinite(bucketScale_))) {
            bucketCount_ = 1;
            return;
        }
        // Every edge lies within [x0, x1], where BucketOf is this.
        const auto bucketWithin = [this](double x) {
            return std::min(int32_t((x - bucketX0_) * bucketScale_), bucketCount_ - 1);
        };
        entries = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t first = bucketWithin(edgeRanges_[size_t(i)].first);
            const int32_t last = bucketWithin(edgeRanges_[size_t(i)].second);
            edgeBuckets_[size_t(i)] = {first, last};
            entries += last - first + 1;
        }
        if (entries <= kHoleBucketEntriesPerEdge * n) break;
        count /= 4;
    }
    // Counted into the next bucket's start and summed, then filled with the
    // starts as cursors, which leaves each start at the next bucket's.
    bucketStarts_.assign(size_t(count) + 1, 0);
    for (const auto& [first, last] : edgeBuckets_)
        for (int32_t b = first; b <= last; ++b)
            ++bucketStarts_[size_t(b) + 1];
    for (int32_t b = 0; b < count; ++b)
        bucketStarts_[size_t(b) + 1] += bucketStarts_[size_t(b)];
    bucketEdges_.resize(size_t(entries));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t b = edgeBuckets_[size_t(i)].first, last = edgeBuckets_[size_t(i)].second; b <= last; ++b)
            bucketEdges_[size_t(bucketStarts_[size_t(b)]++)] = i;
    for (int32_t b = count; b > 0; --b)
        bucketStarts_[size_t(b)] = bucketStarts_[size_t(b) - 1];
    bucketStarts_[0] = 0;
}

// The edges' start points, then each part's bounds along X. Without NaN the
// sorted values are one sequence whatever the sort (equal values differ at
// most in the sign of a zero, which no gap or middle shows); with NaN the
// point array's quicksort orders them as it always did.
void THoleCalculator::SortCandidates() {
    const size_t total = size_t(edgeCount_) + 2 * infos_.size();
    // Straight finite edges that were spanned along X: their start X values
    // are finite and so, without an infinite vertex in a part, are all.
    if (!useTree_ && edgesSpanned_ && total >= size_t(kHoleSpreadSortMin)) {
        finiteXs_ = std::all_of(infos_.begin(), infos_.end(), [](const TContourPartInfo& info) {
            return std::isfinite(info.X1) && std::isfinite(info.X2);
        });
        if (finiteXs_ && SpreadCandidates()) return;
    }
    xs_.reserve(total);
    ForEachEdge([this](size_t, int32_t, const Geometry::TDVertex& a, const Geometry::TDVertex&) { xs_.push_back(a.X); });
    for (const TContourPartInfo& info : infos_) {
        xs_.push_back(info.X1);
        xs_.push_back(info.X2);
    }
    finiteXs_ = std::all_of(xs_.begin(), xs_.end(), [](double x) { return std::isfinite(x); });
    if (!finiteXs_ && std::any_of(xs_.begin(), xs_.end(), [](double x) { return std::isnan(x); })) {
        Geometry::TDPointWithDataArray points;
        points.Init(int32_t(xs_.size()));
        for (const double x : xs_)
            points.Add({x, 0});
        points.SortByX();
        for (int32_t i = 0; i < points.Count; ++i)
            xs_[size_t(i)] = points.Points[size_t(i)].X;
        return;
    }
    std::sort(xs_.begin(), xs_.end());
}

// The finite candidates spread over about two buckets per value, of equal
// width along the parts' extent (values beyond it go to the end buckets: the
// bucket never decreases with X, so a bucket's values all precede the next
// one's), then each bucket's few values sorted. False, nothing done, when the
// extent gives no bucket width.
bool THoleCalculator::SpreadCandidates() {
    const size_t total = size_t(edgeCount_) + 2 * infos_.size();
    const size_t count = total * size_t(kHoleSpreadBucketsPerValue);
    const double x0 = edgesX0_;
    const double scale = double(count) / (edgesX1_ - x0);
    if (!(scale > 0 && std::isfinite(scale))) return false;
    const auto bucketOf = [&](double x) {
        const double t = (x - x0) * scale;
        if (!(t > 0)) return size_t(0);
        return std::min(size_t(t), count - 1);
    };
    spreadEnds_.assign(count + 1, 0);
    int32_t* const ends = spreadEnds_.data();
    // Every value, edges' start first.
    const auto forEachValue = [this](auto&& f) {
        ForEachEdge([&](size_t, int32_t, const Geometry::TDVertex& a, const Geometry::TDVertex&) { f(a.X); });
        for (const TContourPartInfo& info : infos_) {
            f(info.X1);
            f(info.X2);
        }
    };
    // Counted into the next bucket's start, noting the largest bucket.
    int32_t largest = 0;
    forEachValue([&](double x) { largest = std::max(largest, ++ends[bucketOf(x) + 1]); });
    int32_t sum = 0;
    for (size_t b = 1; b <= count; ++b) {
        sum += ends[b];
        ends[b] = sum;
    }
    // Filled with the starts as cursors, which leaves each start at the next bucket's.
    xs_.resize(total);
    double* const values = xs_.data();
    forEachValue([&](double x) { values[ends[bucketOf(x)]++] = x; });
    // Buckets too large for insertion are sorted whole first.
    if (largest > kHoleInsertionSortMax)
        for (size_t b = 0, from = 0; b < count; from = size_t(ends[b++]))
            if (size_t(ends[b]) - from > size_t(kHoleInsertionSortMax)) std::sort(values + from, values + ends[b]);
    // One insertion pass sorts each bucket: a value never passes a value of an
    // earlier bucket, which is smaller.
    for (size_t k = 1; k < total; ++k) {
        const double x = values[k];
        size_t j = k;
        for (; j > 0 && x < values[j - 1]; --j)
            values[j] = values[j - 1];
        values[j] = x;
    }
    return true;
}

// holes_ is all false from Calculate; only the closed parts' entries change.
// With many finite candidates each full block of gaps keeps its widest, the
// first on a tie (without NaN, no gap is NaN).
void THoleCalculator::DecideAll() {
    gapBlocks_.clear();
    if (finiteXs_ && xs_.size() > size_t(2 * kHoleGapBlock)) {
        const double* const x = xs_.data();
        for (int32_t from = 0; from + kHoleGapBlock < int32_t(xs_.size()); from += kHoleGapBlock) {
            TGapBlock block{x[from + 1] - x[from], from};
            for (int32_t i = from + 1; i < from + kHoleGapBlock; ++i)
                if (x[i + 1] - x[i] > block.Width) block = {x[i + 1] - x[i], i};
            gapBlocks_.push_back(block);
        }
    }
    if (!edgesSpanned_) {
        IndexEdges();
        for (int32_t i = 0; i < int32_t(infos_.size()); ++i)
            holes_[size_t(infos_[size_t(i)].PartIndex)] = IsHoleOf(i, {});
        return;
    }
    // Most parts are decided by their first line; the edges are put in
    // buckets only for the others.
    DecideFirstLines();
    bool indexed = false;
    for (int32_t i = 0; i < int32_t(infos_.size()); ++i) {
        const TPartState& state = states_[size_t(i)];
        bool hole = state.Answer == TLineAnswer::Hole;
        if (state.Answer == TLineAnswer::Undecided) {
            if (!indexed) IndexEdges();
            indexed = true;
            hole = IsHoleOf(i, state);
        }
        holes_[size_t(infos_[size_t(i)].PartIndex)] = hole;
    }
}

// The candidates: the X values within the part's X range widened by the
// tolerance. Gap i of the range is gap G0 + i of all.
THoleCalculator::TGapRange THoleCalculator::GapsOf(int32_t info) const {
    const TContourPartInfo& part = infos_[size_t(info)];
    const double* const all = xs_.data();
    const double* const first =
        std::partition_point(all, all + xs_.size(), [&](double x) { return x < part.X1 - tolerance_; });
    const double* const last =
        std::partition_point(first, all + xs_.size(), [&](double x) { return x <= part.X2 + tolerance_; });
    return {first, int32_t(first - all), int32_t(last - first) - 1};
}

// The widest gap of the range not tried yet, the first one on a tie, and its
// width; -1 when every gap was tried. The blocks that lie wholly in the range
// answer for their gaps unless one of them was tried.
int32_t THoleCalculator::WidestGap(const TGapRange& range, double& width) const {
    const double* const first = range.First;
    int32_t best = -1;
    width = 0;
    const auto scan = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            const double w = first[i + 1] - first[i];
            if ((tried_.empty() || !tried_[size_t(i)]) && (best < 0 || w > width)) {
                best = i;
                width = w;
            }
        }
    };
    int32_t from = 0;
    for (int32_t k = (range.G0 + kHoleGapBlock - 1) / kHoleGapBlock; k < int32_t(gapBlocks_.size()); ++k) {
        const int32_t start = k * kHoleGapBlock - range.G0;
        if (start + kHoleGapBlock > range.Gaps) break;
        scan(from, start);
        from = start + kHoleGapBlock;
        if (!triedBlocks_.empty() && triedBlocks_[size_t(k)]) {
            scan(start, from);
        } else if (best < 0 || gapBlocks_[size_t(k)].Width > width) {
            best = gapBlocks_[size_t(k)].Gap - range.G0;
            width = gapBlocks_[size_t(k)].Width;
        }
    }
    scan(from, range.Gaps);
    return best;
}

void THoleCalculator::MarkTried(const TGapRange& range, int32_t gap) {
    if (tried_.empty()) {
        tried_.assign(size_t(range.Gaps), 0);
        triedBlocks_.assign(gapBlocks_.size(), 0);
    }
    tried_[size_t(gap)] = 1;
    if (const size_t k = size_t((range.G0 + gap) / kHoleGapBlock); k < triedBlocks_.size()) triedBlocks_[k] = 1;
}

// The first line of every part at once: a line at x meets the edges whose X
// range meets [x - 2 tolerances, x + 2 tolerances], as in CollectCrossings,
// each edge once and in edge order. The lines sorted by x have those bounds
// in order too, so an edge meets a run of them. Over cells along X (the cell
// never decreases with X) two counts tell it: the lines whose lower bounds
// lie in a cell up to the edge's right end's, less those whose upper bounds
// lie in a cell before the edge's left end's (which are below the edge), are
// the lines that may meet it; most edges have none. The first of those that
// may is the first one to test.
void THoleCalculator::DecideFirstLines() {
    const int32_t parts = int32_t(infos_.size());
    states_.assign(size_t(parts), {});
    lines_.clear();
    for (int32_t i = 0; i < parts; ++i) {
        const TGapRange range = GapsOf(i);
        tried_.clear();
        triedBlocks_.clear();
        double width = 0;
        const int32_t best = WidestGap(range, width);
        TPartState& state = states_[size_t(i)];
        if (best < 0 || !(width > 2 * tolerance_)) {
            state.Answer = TLineAnswer::NotHole;
            continue;
        }
        state.Gap = best;
        const double x = (range.First[best] + range.First[best + 1]) / 2;
        lines_.push_back({x, x - 2 * tolerance_, x + 2 * tolerance_, i});
    }
    std::sort(lines_.begin(), lines_.end(), [](const TFirstLine& a, const TFirstLine& b) { return a.X < b.X; });
    const int32_t count = int32_t(lines_.size());
    if (lineCrossings_.size() < size_t(count)) lineCrossings_.resize(size_t(count));
    for (int32_t j = 0; j < count; ++j)
        lineCrossings_[size_t(j)].Count = 0;

    const size_t n = size_t(edgeCount_);
    const int32_t cells = 4 * count + 1 + int32_t(n / kHoleEdgesPerLineCell);
    const double x0 = edgesX0_;
    double scale = cells / (edgesX1_ - x0);
    if (!(scale > 0 && std::isfinite(scale))) scale = 0;
    const auto cellOf = [x0, scale, cells](double x) {
        const double t = (x - x0) * scale;
        if (!(t > 0)) return 0;
        return t >= cells ? cells - 1 : int32_t(t);
    };
    // Counted into the next cell's entry and summed: the lines whose lower
    // (upper) bounds lie in earlier cells.
    lineCells_.assign(2 * (size_t(cells) + 1), 0);
    int32_t* const lowerBefore = lineCells_.data();
    int32_t* const upperBefore = lowerBefore + cells + 1;
    for (const TFirstLine& line : lines_) {
        ++lowerBefore[cellOf(line.Lo) + 1];
        ++upperBefore[cellOf(line.Hi) + 1];
    }
    for (int32_t c = 0; c < cells; ++c) {
        lowerBefore[c + 1] += lowerBefore[c];
        upperBefore[c + 1] += upperBefore[c];
    }
    // Read through locals, which the calls for crossings cannot change.
    const TFirstLine* const lines = lines_.data();
    ForEachEdge([&](size_t, int32_t info, const Geometry::TDVertex& a, const Geometry::TDVertex& b) {
        const double x1 = std::min(a.X, b.X);
        const double x2 = std::max(a.X, b.X);
        int32_t j = upperBefore[cellOf(x1)];
        // Rare: the lines' tests and the calls kept out of the edges' way.
        if (lowerBefore[cellOf(x2) + 1] > j) [[unlikely]] {
            while (j < count && lines[j].Hi < x1)
                ++j;
            if (j < count && !(lines[j].Lo > x2)) AddLineCrossings(info, Contours::EdgeBetween(a, b), j, x2);
        }
    });
    for (int32_t j = 0; j < count; ++j) {
        Geometry::TDPointWithDataArray& crossings = lineCrossings_[size_t(j)];
        crossings.SortByY();
        TPartState& state = states_[size_t(lines_[size_t(j)].Info)];
        state.Answer = DecideAlongLine(crossings, state.HasFallback, state.FallbackHole);
    }
}

// The edge's crossings with the first lines from line j on that it meets.
void THoleCalculator::AddLineCrossings(int32_t edgeInfo, const Geomet::TDArc& edge, int32_t j, double x2) {
    for (; j < int32_t(lines_.size()) && !(lines_[size_t(j)].Lo > x2); ++j)
        AddCrossings(edgeInfo, edge, lines_[size_t(j)].Info, lines_[size_t(j)].X, lineCrossings_[size_t(j)]);
}

// Goes on from state (a part whose first line, if any, decided nothing).
bool THoleCalculator::IsHoleOf(int32_t info, TPartState state) {
    const TGapRange range = GapsOf(info);
    // Marks made when a second line is needed; most parts are decided by the first.
    tried_.clear();
    triedBlocks_.clear();
    if (state.Gap >= 0) MarkTried(range, state.Gap);
    for (;;) {
        double width = 0;
        const int32_t best = WidestGap(range, width);
        if (best < 0 || !(width > 2 * tolerance_)) return state.HasFallback && state.FallbackHole;
        CollectCrossings(info, (range.First[best] + range.First[best + 1]) / 2);
        switch (DecideAlongLine(crossings_, state.HasFallback, state.FallbackHole)) {
        case TLineAnswer::Hole:
            return true;
        case TLineAnswer::NotHole:
            return false;
        case TLineAnswer::Undecided:
            break;
        }
        MarkTried(range, best);
    }
}

// The edges that can meet the line are those whose X range meets the strip
// x +- 2 tolerances: IntersectVerticalLine keeps a straight edge's point only
// within the tolerance of its X range (the tree's strip finds every such edge
// as well). From the buckets they come in another order than from the tree;
// for straight edges that cannot change an answer: every crossing then lies
// at X = x, so crossings of equal Y are equal points, and the groups
// DecideAlongLine forms, and what it counts in them, do not depend on their
// order. Arcs (whose crossings near a tiny bulge can lie off the line) keep
// the tree and its order.
void THoleCalculator::CollectCrossings(int32_t info, double x) {
    crossings_.Count = 0;
    const double lo = x - 2 * tolerance_;
    const double hi = x + 2 * tolerance_;
    if (useTree_) {
        tree_.FindNodes({lo, bounds_.Y1, hi, bounds_.Y2}, nodes_);
        for (int32_t n = 0; n < nodes_.Count(); ++n) {
            const TQTreeNode& node = *nodes_.GetItem(n);
            for (int32_t i = 0; i < node.GetItemCount(); ++i) {
                const auto* const bounds = static_cast<const Geomet::TDRect*>(node.GetItem(i));
                const auto [edgeInfo, edge] = EdgeOf(size_t(bounds - edgeBounds_.data()));
                AddCrossings(edgeInfo, edge, info, x, crossings_);
            }
        }
    } else if (bucketCount_ == 1) {
        ForEachEdge([&](size_t, int32_t edgeInfo, const Geometry::TDVertex& a, const Geometry::TDVertex& b) {
            if (!(std::max(a.X, b.X) < lo || std::min(a.X, b.X) > hi))
                AddCrossings(edgeInfo, Contours::EdgeBetween(a, b), info, x, crossings_);
        });
    } else {
        const int32_t from = BucketOf(lo);
        const int32_t to = BucketOf(hi);
        for (int32_t b = from; b <= to; ++b)
            for (int32_t k = bucketStarts_[size_t(b)]; k < bucketStarts_[size_t(b) + 1]; ++k) {
                const size_t e = size_t(bucketEdges_[size_t(k)]);
                const auto [x1, x2] = edgeRanges_[e];
                if (x2 < lo || x1 > hi) continue;
                // An edge in several of these buckets is taken in the first.
                if (b > from && BucketOf(x1) < b) continue;
                const auto [edgeInfo, arc] = EdgeOf(e);
                AddCrossings(edgeInfo, arc, info, x, crossings_);
            }
    }
    crossings_.SortByY();
}

void THoleCalculator::AddCrossings(int32_t edgeInfo, const Geomet::TDArc& edge, int32_t info, double x,
                                   Geometry::TDPointWithDataArray& crossings) {
    const int32_t own = edgeInfo == info ? 1 : 0;
    const int32_t kind = Geometry::IntersectVerticalLine(context_, edge, x);
    if (kind == Geometry::ikPoint || kind == Geometry::ikTouch || kind == Geometry::ikTwoPoints)
        crossings.SetData(crossings.Add(context_.Point1), own);
    if (kind == Geometry::ikTwoPoints) crossings.SetData(crossings.Add(context_.Point2), own);
}

// From the lowest crossing upward, in groups of crossings at one point. At the
// first group after which the part's own crossings are odd, the number of
// crossings so far tells whether the part's boundary lies inside an odd
// number of other rings; a group shared with other parts only suggests it.
THoleCalculator::TLineAnswer THoleCalculator::DecideAlongLine(const Geometry::TDPointWithDataArray& crossings,
                                                              bool& hasFallback, bool& fallbackHole) const {
    const int32_t count = crossings.Count;
    bool ownOdd = false;
    bool allOdd = false;
    int32_t i = 0;
    while (i <= count - 2) {
        const Geomet::TDPoint at = crossings.Points[size_t(i)];
        bool foreign = false;
        int32_t j = i;
        do {
            allOdd = !allOdd;
            if (crossings.Data[size_t(j)] == 1)
                ownOdd = !ownOdd;
            else
                foreign = true;
            ++j;
        } while (j < count && Geometry::PointsNear(crossings.Points[size_t(j)], at, tolerance_));
        if (j >= count) return TLineAnswer::Undecided;
        if (ownOdd) {
            if (!foreign) return allOdd ? TLineAnswer::NotHole : TLineAnswer::Hole;
            if (!hasFallback) {
                hasFallback = true;
                fallbackHole = !allOdd;
            }
        }
        i = j;
    }
    return TLineAnswer::Undecided;
}

} // namespace korvo

// The periodic coverage counter and the reader of its answers.
#include "geometry/SegmentTopoNets.h"

#include <algorithm>
#include <cmath>

namespace korvo {

// ---- TInterval, TIntervalList -------------------------------------------------

bool TInterval::ContainsValue(long double x, long double tolerance) const {
    // The test is open at End, so a value lying on the border of two intervals belongs to the
    // later one: with [0, 2] and [2, 5], x = 2 fails the first and matches the second by its
    // Start.
    return std::fabs(Start - x) <= tolerance || (Start < x && x < End);
}

TInterval& TIntervalList::Add(const TInterval& interval) {
    items_.push_back(interval);
    return items_.back();
}

TInterval& TIntervalList::Insert(int32_t index, const TInterval& interval) {
    // The reference returned, here and from Add, holds only until the list next changes, as the
    // vector may move its items.
    if (index == -1 || index == Count()) return Add(interval);
    CheckIndexInRange(index, Count());
    return *items_.insert(items_.begin() + index, interval);
}

void TIntervalList::Delete(int32_t index) {
    CheckIndexInRange(index, Count());
    items_.erase(items_.begin() + index);
}

TInterval& TIntervalList::GetItem(int32_t index) {
    CheckIndexInRange(index, Count());
    return items_[size_t(index)];
}

const TInterval& TIntervalList::GetItem(int32_t index) const {
    CheckIndexInRange(index, Count());
    return items_[size_t(index)];
}

// ---- TSegmentTopoNet ------------------------------------------------------------

TSegmentTopoNet::TSegmentTopoNet(long double tolerance, long double a, long double b)
    : lo_(std::min(a, b)), hi_(std::max(a, b)), tolerance_(tolerance) {
    intervals_.AddInterval(0, lo_, hi_);
}

long double TSegmentTopoNet::Wrap(long double x) const {
    const long double period = hi_ - lo_;
    // Without this test a zero period would keep the loops below running forever; written as a
    // negation, it also catches NaN. With [0, 10], 23 becomes 3 and -4 becomes 6.
    if (!(period > 0)) return x; // no period to wrap by
    while (x > hi_)
        x -= period;
    while (x < lo_)
        x += period;
    return x;
}

void TSegmentTopoNet::AddSegment(long double a, long double b) {
    if (std::fabs(a - b) <= tolerance_) return;
    const long double s = Wrap(b);
    const long double e = Wrap(a);
    // A start past the end after wrapping means the range runs over the seam. With [0, 10],
    // AddSegment(2, 8) gives s = 8 and e = 2, and covers [0, 2] and [8, 10].
    if (s <= e) {
        AddRange(s, e);
    } else {
        AddRange(lo_, e);
        AddRange(s, hi_);
    }
    if (!touched_) touched_ = std::fabs(s - lo_) <= tolerance_ || std::fabs(e - hi_) <= tolerance_;
}

void TSegmentTopoNet::AddRange(long double s, long double e) {
    // Each pass covers the part of the range inside one interval and moves s to that interval's
    // end. The index is searched anew because a split shifts the list. Adding [2, 6] to [0, 4] and
    // [4, 10] splits the first at 2, then the second at 6.
    while (e - s > tolerance_) {
        int32_t index = 0;
        while (index < GetCount() && !intervals_.GetItem(index).ContainsValue(s, tolerance_))
            ++index;
        if (index == GetCount()) return; // s lies in no interval: nothing left to cover
        const long double end = intervals_.GetItem(index).End;
        if (e <= end + tolerance_) {
            SplitInterval(index, s, e);
            return;
        }
        if (end <= s) return; // no progress possible
        SplitInterval(index, s, end);
        s = end;
    }
}

void TSegmentTopoNet::SplitInterval(int32_t index, long double s, long double e) {
    // A copy, since the insertions below may move the items and leave a reference dangling.
    const TInterval old = intervals_.GetItem(index);
    int32_t at = index;
    InsertIfLong(at, old.Level, old.Start, s);
    InsertIfLong(at, old.Level + 1, s, e);
    InsertIfLong(at, old.Level, e, old.End);
    // The pieces went in before the old interval and moved the index past them, so it now stands
    // at the old one. [0, 10] of level 0 split by 2 and 5 leaves levels 0, 1, 0.
    intervals_.Delete(at);
}

void TSegmentTopoNet::InsertIfLong(int32_t& index, int32_t level, long double start, long double end) {
    if (end - start > tolerance_) intervals_.Insert(index++, TInterval(level, start, end));
}

// ---- TIntervalBuilder -------------------------------------------------------------

void TIntervalBuilder::Clear() {
    ranges_.Clear();
    points_.Init(0);
}

void TIntervalBuilder::Build(int32_t level) {
    Clear();
    CollectRanges(level);
    CollectTouchPoints(level - 1);
}

int32_t TIntervalBuilder::FindLevel(int32_t from, int32_t level) const {
    for (int32_t i = std::max(from, 0); i < net_.GetCount(); ++i)
        if (net_.GetInterval(i).Level == level) return i;
    return -1;
}

void TIntervalBuilder::CollectRanges(int32_t level) {
    const int32_t count = net_.GetCount();
    for (int32_t first = FindLevel(0, level); first >= 0;) {
        int32_t last = first;
        // Splitting never merges neighbours of equal level, so one covered stretch can be stored
        // as several intervals.
        while (last + 1 < count && net_.GetInterval(last + 1).Level == level)
            ++last;
        ranges_.AddInterval(level, net_.GetInterval(first).Start, net_.GetInterval(last).End);
        first = FindLevel(last + 1, level);
    }
    const long double tol = net_.Tolerance();
    // At least two ranges are required: a single one reaching from Lo to Hi would be joined to
    // itself and then deleted. With [0, 6], the ranges [0, 1] and [5, 6] become one with Start 5
    // and End 1.
    if (ranges_.Count() >= 2 && std::fabs(ranges_.GetItem(0).Start - net_.Lo()) <= tol &&
        std::fabs(ranges_.GetItem(ranges_.Count() - 1).End - net_.Hi()) <= tol) {
        ranges_.GetItem(ranges_.Count() - 1).End = ranges_.GetItem(0).End;
        ranges_.Delete(0);
    }
}

void TIntervalBuilder::CollectTouchPoints(int32_t level) {
    const int32_t count = net_.GetCount();
    if (count == 0) return;
    // Equal levels on both sides of the seam are not enough, because AddSegment also cuts a range
    // there that merely runs across it; Touched tells that some range really began or ended at the
    // seam.
    if (net_.Touched() && net_.GetInterval(0).Level == level && net_.GetInterval(count - 1).Level == level)
        points_.Add(double(net_.GetInterval(0).Start));
    for (int32_t i = 0; i + 1 < count; ++i)
        if (net_.GetInterval(i).Level == level && net_.GetInterval(i + 1).Level == level)
            points_.Add(double(net_.GetInterval(i + 1).Start));
}

} // namespace korvo

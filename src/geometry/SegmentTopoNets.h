// A one-dimensional coverage counter over a periodic range [Lo, Hi]: ranges
// are added to it and it keeps [Lo, Hi] cut into intervals, each with the
// number of added ranges that cover it. The edge intersection uses it on the
// angles [0, 2pi) of a circle to find where two arcs of that circle overlap
// (intervals covered twice) and where they only meet end to end (points
// between two intervals covered once); TIntervalBuilder reads those answers.
//
// Invariant of TSegmentTopoNet: the intervals lie in increasing order without
// overlap inside [Lo, Hi]; pieces not longer than the tolerance are left out,
// so small gaps (at most the tolerance) may remain between neighbours.
// Values are kept in long double.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ArrayUtils.h"

namespace korvo {

struct TInterval {
    long double Start = 0;
    long double End = 0;
    int32_t Level = 0; // how many added ranges cover the interval

    TInterval() = default;
    TInterval(int32_t level, long double start, long double end) : Start(start), End(end), Level(level) {}
    // |Start - x| <= tolerance, or Start < x < End.
    bool ContainsValue(long double x, long double tolerance) const;
};

// Intervals in order, held by value.
class TIntervalList {
public:
    TInterval& Add(const TInterval& interval);
    TInterval& AddInterval(int32_t level, long double start, long double end) {
        return Add(TInterval(level, start, end));
    }
    // -1 or Count appends.
    TInterval& Insert(int32_t index, const TInterval& interval);
    void Delete(int32_t index);
    void Clear() { items_.clear(); }
    // Checked with CheckIndexInRange.
    TInterval& GetItem(int32_t index);
    const TInterval& GetItem(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<TInterval> items_;
};

class TSegmentTopoNet {
public:
    // Lo := min(a, b), Hi := max(a, b); one interval [Lo, Hi] of level 0.
    TSegmentTopoNet(long double tolerance, long double a, long double b);

    // Adds the range that starts at b and ends at a (both wrapped into the
    // period); on angles, AddSegment(end, start) adds the counter-clockwise
    // arc from start to end. A range not longer than the tolerance is ignored.
    void AddSegment(long double a, long double b);

    int32_t GetCount() const { return intervals_.Count(); }
    const TInterval& GetInterval(int32_t index) const { return intervals_.GetItem(index); }
    long double Lo() const { return lo_; }
    long double Hi() const { return hi_; }
    long double Tolerance() const { return tolerance_; }
    // Set when an added range began within the tolerance of Lo or ended
    // within it of Hi.
    bool Touched() const { return touched_; }

    // Into [Lo, Hi] by whole periods; Hi itself stays Hi.
    long double Wrap(long double x) const;

private:
    void AddRange(long double s, long double e);
    void SplitInterval(int32_t index, long double s, long double e);
    void InsertIfLong(int32_t& index, int32_t level, long double start, long double end);

    long double lo_;
    long double hi_;
    bool touched_ = false;
    TIntervalList intervals_;
    long double tolerance_;
};

// Reads a net: Build(level) collects the ranges covered exactly level times
// (runs of neighbouring intervals joined, and joined across the seam Lo/Hi,
// where a joined range has Start > End) and the points where two intervals
// covered level - 1 times meet.
class TIntervalBuilder {
public:
    explicit TIntervalBuilder(const TSegmentTopoNet& net) : net_(net) {}

    void Clear();
    void Build(int32_t level);
    // The first index from `from` whose interval has the level, -1 when none.
    int32_t FindLevel(int32_t from, int32_t level) const;

    const TIntervalList& Ranges() const { return ranges_; }
    const TDoubleArray& Points() const { return points_; }

private:
    void CollectRanges(int32_t level);
    void CollectTouchPoints(int32_t level);

    const TSegmentTopoNet& net_;
    TIntervalList ranges_;
    TDoubleArray points_;
};

} // namespace korvo

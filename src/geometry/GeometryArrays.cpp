// The growable point, point-with-data and vertex arrays of unit Geometry.
// Capacity is the vector's size and is never given back; Count is the use.
#include <algorithm>

#include "base/ArrayUtils.h"
#include "geometry/Geometry.h"
#include "platform/RunTimeErrors.h"

namespace korvo::Geometry {
namespace {

// The capacity after a full array of this capacity takes one more entry.
int32_t Doubled(int32_t capacity) {
    // An empty array starts at 2 because doubling zero would never make room; from there it goes
    // 2, 4, 8.
    return capacity == 0 ? 2 : CheckedAdd(capacity, capacity);
}

// Index tests of the vertex array: below Count, and not negative.
void CheckVertexIndex(int32_t index, int32_t count) {
    CheckIndexUpperBound(index, count);
    CheckRange(index, count);
}

} // namespace

// ---- TDPointArray --------------------------------------------------------------

void TDPointArray::Init(int32_t capacity) {
    // A negative capacity counts as zero, since its conversion to size_t would ask for a huge
    // vector.
    Items.assign(size_t(std::max(capacity, 0)), TDPoint());
    Count = 0;
}

int32_t TDPointArray::Add(const TDPoint& p) {
    return Geomet::AppendGrowing(Items, Count, p, 2);
}

const TDPoint& TDPointArray::GetItem(int32_t index) const {
    CheckIndexInRange(index, Count);
    return Items[size_t(index)];
}

// ---- TDPointWithDataArray ---------------------------------------------------------

void TDPointWithDataArray::Init(int32_t capacity) {
    // Points and Data get the same size here and must keep it: Grow tests only the size of Points
    // before both are written.
    const size_t n = size_t(std::max(capacity, 0));
    Points.assign(n, TDPoint());
    Data.assign(n, 0);
    Count = 0;
}

void TDPointWithDataArray::Assign(const TDPointWithDataArray& source) {
    if (&source == this) return;
    Points = source.Points;
    Data = source.Data;
    Count = source.Count;
}

// Reserves one entry in both vectors, counts it and returns its index; the caller has to fill
// Points and Data there. With Count 2 and capacity 2 the vectors become 4 long, the result is 2
// and Count is 3. The resize may move the entries, so references into them end here.
int32_t TDPointWithDataArray::Grow() {
    if (Count == int32_t(Points.size())) {
        const size_t n = size_t(Doubled(Count));
        Points.resize(n);
        Data.resize(n);
    }
    return Count++;
}

int32_t TDPointWithDataArray::Add(const TDPoint& p) {
    const TDPoint point = p; // p may live in Points
    const int32_t index = Grow();
    Points[size_t(index)] = point;
    Data[size_t(index)] = 0;
    return index;
}

void TDPointWithDataArray::Append(const TDPointWithDataArray& source) {
    // The count is fixed before the loop because Add raises Count; appending an array to itself
    // would otherwise never end. Point and data are copied out first, as Add may move the vectors
    // they come from.
    const int32_t n = source.Count; // source may be this array
    for (int32_t i = 0; i < n; ++i) {
        const TDPoint p = source.Points[size_t(i)];
        const int32_t data = source.Data[size_t(i)];
        Data[size_t(Add(p))] = data;
    }
}

void TDPointWithDataArray::Delete(int32_t index) {
    CheckIndexInRange(index, Count);
    // The later entries move down one place in both vectors, so each point keeps its data.
    // Deleting index 1 of 4 moves entries 2 and 3 to 1 and 2.
    std::copy(Points.begin() + index + 1, Points.begin() + Count, Points.begin() + index);
    std::copy(Data.begin() + index + 1, Data.begin() + Count, Data.begin() + index);
    --Count;
}

const TDPoint& TDPointWithDataArray::GetItem(int32_t index) const {
    CheckIndexInRange(index, Count);
    return Points[size_t(index)];
}

int32_t TDPointWithDataArray::GetData(int32_t index) const {
    CheckIndexInRange(index, Count);
    return Data[size_t(index)];
}

void TDPointWithDataArray::SetData(int32_t index, int32_t value) {
    CheckIndexInRange(index, Count);
    Data[size_t(index)] = value;
}

// Hoare partitioning around the middle entry's point, recursion on both sides.
template <class Less> void TDPointWithDataArray::QuickSort(int32_t l, int32_t r, const Less& less) {
    int32_t i = l;
    int32_t j = r;
    // The pivot is a copy, since the swaps below can move another point into the middle place
    // while the scans still compare with it.
    const TDPoint pivot = Points[size_t(l + (r - l) / 2)];
    while (i <= j) {
        // The comparison is strict, so a scan stops at a point equal to the pivot and does not run
        // out of the range. Equal points may be swapped, so their order is not kept.
        while (less(Points[size_t(i)], pivot))
            ++i;
        while (less(pivot, Points[size_t(j)]))
            --j;
        if (i <= j) {
            std::swap(Points[size_t(i)], Points[size_t(j)]);
            std::swap(Data[size_t(i)], Data[size_t(j)]);
            ++i;
            --j;
        }
    }
    if (l < j) QuickSort(l, j, less);
    if (i < r) QuickSort(i, r, less);
}

void TDPointWithDataArray::SortByX() {
    if (Count > 1) QuickSort(0, Count - 1, [](const TDPoint& a, const TDPoint& b) { return a.X - b.X < 0; });
}

void TDPointWithDataArray::SortByY() {
    if (Count > 1) QuickSort(0, Count - 1, [](const TDPoint& a, const TDPoint& b) { return a.Y - b.Y < 0; });
}

// ---- TDVertexArray --------------------------------------------------------------

void TDVertexArray::Init(int32_t capacity) {
    Items.assign(size_t(std::max(capacity, 0)), TDVertex());
    Count = 0;
}

void TDVertexArray::Grow(int32_t needed) {
    const int32_t capacity = int32_t(Items.size());
    // Grows already when needed equals the capacity, so a spare entry remains after the new one is
    // stored: capacity 4 with needed 4 becomes 8.
    if (needed < capacity) return;
    const int32_t larger = std::max(capacity, needed);
    Items.resize(size_t(CheckedAdd(larger, larger)));
}

int32_t TDVertexArray::AddGrowing(const TDPoint& p, double convexity) {
    Grow(CheckedAdd(Count, 1));
    Items[size_t(Count)] = DVertex(p, convexity);
    return Count++;
}

void TDVertexArray::Insert(int32_t index, const TDPoint& p, double convexity) {
    // Both -1 and Count mean append; other indexes must name an existing vertex.
    if (index == -1 || index == Count) {
        Add(p, convexity);
        return;
    }
    CheckVertexIndex(index, Count);
    Grow(CheckedAdd(Count, 1));
    // Copied from the back because source and target overlap: inserting at 1 of 3 moves entry 2 to
    // 3, then 1 to 2. Grow has to come first, as it provides the place at Count.
    std::copy_backward(Items.begin() + index, Items.begin() + Count, Items.begin() + Count + 1);
    Items[size_t(index)] = DVertex(p, convexity);
    ++Count;
}

void TDVertexArray::Assign(const TDVertexArray& source) {
    if (&source == this) return;
    Items = source.Items;
    Count = source.Count;
}

void TDVertexArray::Delete(int32_t index) {
    CheckVertexIndex(index, Count);
    std::copy(Items.begin() + index + 1, Items.begin() + Count, Items.begin() + index);
    --Count;
}

void TDVertexArray::RaiseIndexError(int32_t index) const {
    // Repeats the tests of the other methods to raise their error, and returns normally for a
    // valid index.
    CheckVertexIndex(index, Count);
}

void TDVertexArray::SetVertex(int32_t index, const TDVertex& v) {
    CheckVertexIndex(index, Count);
    Items[size_t(index)] = v;
}

void TDVertexArray::GetPoint(int32_t index, TDPoint& p, double& convexity) const {
    const TDVertex& v = GetVertex(index);
    p = {v.X, v.Y};
    convexity = v.Convexity;
}

void TDVertexArray::SetConvexity(int32_t index, double convexity) {
    CheckVertexIndex(index, Count);
    Items[size_t(index)].Convexity = convexity;
}

} // namespace korvo::Geometry

// The hole calculator: collecting the edges of the closed parts into a
// quadtree and the candidate X values, then deciding each part along vertical
// scan lines through the widest gaps of its X range.
#include "geometry/HoleCalculators.h"

#include <algorithm>
#include <memory>

#include "platform/RunTimeErrors.h"

namespace korvo {
namespace {

// Leaves of the edge tree split above this many edges.
constexpr int32_t kEdgeTreeCapacity = 32;

void ContourEdgeBounds(void* item, void*, Geomet::TDRect& rect) {
    rect = Geometry::EdgeBounds(static_cast<const TContourEdge*>(item)->Edge);
}

} // namespace

THoleCalculator::THoleCalculator(double tolerance)
    : tolerance_(Geometry::ClampTolerance(tolerance)), tree_(ContourEdgeBounds, kEdgeTreeCapacity, nullptr) {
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
    if (!contour.GetBounds(bounds_)) Geometry::SetRectEmpty(bounds_);
    Clear();
    Collect();
    DecideAll();
}

bool THoleCalculator::IsHole(int32_t index) const {
    CheckRange(index, int64_t(holes_.size()));
    return holes_[size_t(index)];
}

void THoleCalculator::Clear() {
    nodes_.Clear();
    tree_.SetBounds(bounds_); // empties the tree before its edges go
    edges_.Clear();
    infos_.Clear();
    xs_.Init(0);
}

void THoleCalculator::Collect() {
    for (int32_t i = 0; i < contour_->GetPartCount(); ++i) {
        const Contours::TContourPart& part = *contour_->GetPart(i);
        if (!part.Closed()) continue;
        Contours::TPartEdgeEnum e;
        Geomet::TDRect bounds;
        if (!e.First(part, tolerance_) || !part.GetBounds(bounds)) continue;
        const TContourPartInfo* const info =
            infos_.Add(std::make_unique<TContourPartInfo>(TContourPartInfo{i, bounds}));
        do
            edges_.Add(std::make_unique<TContourEdge>(TContourEdge{Geometry::ArcToEdge(e.Edge), info}));
        while (e.Next());
    }
    xs_.Init(edges_.Count() + 2 * infos_.Count());
    for (int32_t i = 0; i < edges_.Count(); ++i) {
        TContourEdge* const edge = edges_.GetItem(i);
        tree_.Add(edge);
        xs_.Add(edge->Edge.P1);
    }
    for (int32_t i = 0; i < infos_.Count(); ++i) {
        const Geomet::TDRect& r = infos_.GetItem(i)->Bounds;
        xs_.Add({r.X1, r.Y1});
        xs_.Add({r.X2, r.Y2});
    }
    xs_.SortByX();
}

// holes_ is all false from Calculate; only the closed parts' entries change.
void THoleCalculator::DecideAll() {
    for (int32_t i = 0; i < infos_.Count(); ++i) {
        const TContourPartInfo& info = *infos_.GetItem(i);
        holes_[size_t(info.PartIndex)] = IsHoleOf(info);
    }
}

bool THoleCalculator::IsHoleOf(const TContourPartInfo& info) {
    // The candidates: the X values within the part's X range widened by the tolerance.
    const Geomet::TDPoint* const all = xs_.Points.data();
    const Geomet::TDPoint* const first = std::partition_point(
        all, all + xs_.Count, [&](const Geomet::TDPoint& p) { return p.X < info.Bounds.X1 - tolerance_; });
    const Geomet::TDPoint* const last = std::partition_point(
        first, all + xs_.Count, [&](const Geomet::TDPoint& p) { return p.X <= info.Bounds.X2 + tolerance_; });
    const int32_t gaps = int32_t(last - first) - 1;
    tried_.assign(size_t(std::max(gaps, 0)), 0);

    bool hasFallback = false;
    bool fallbackHole = false;
    for (;;) {
        // The widest gap not tried yet, the first one on a tie.
        int32_t best = -1;
        double width = 0;
        for (int32_t i = 0; i < gaps; ++i) {
            const double w = first[i + 1].X - first[i].X;
            if (!tried_[size_t(i)] && (best < 0 || w > width)) {
                best = i;
                width = w;
            }
        }
        if (best < 0 || !(width > 2 * tolerance_)) return hasFallback && fallbackHole;
        tried_[size_t(best)] = 1;
        CollectCrossings(info, (first[best].X + first[best + 1].X) / 2);
        switch (DecideAlongLine(hasFallback, fallbackHole)) {
        case TLineAnswer::Hole:
            return true;
        case TLineAnswer::NotHole:
            return false;
        case TLineAnswer::Undecided:
            break;
        }
    }
}

void THoleCalculator::CollectCrossings(const TContourPartInfo& info, double x) {
    crossings_.Count = 0;
    tree_.FindNodes({x - 2 * tolerance_, bounds_.Y1, x + 2 * tolerance_, bounds_.Y2}, nodes_);
    for (int32_t n = 0; n < nodes_.Count(); ++n) {
        const TQTreeNode& node = *nodes_.GetItem(n);
        for (int32_t i = 0; i < node.GetItemCount(); ++i) {
            const TContourEdge& edge = *static_cast<const TContourEdge*>(node.GetItem(i));
            const int32_t own = edge.PartInfo == &info ? 1 : 0;
            const int32_t kind = Geometry::IntersectVerticalLine(context_, edge.Edge, x);
            if (kind == Geometry::ikPoint || kind == Geometry::ikTouch || kind == Geometry::ikTwoPoints)
                crossings_.SetData(crossings_.Add(context_.Point1), own);
            if (kind == Geometry::ikTwoPoints) crossings_.SetData(crossings_.Add(context_.Point2), own);
        }
    }
    crossings_.SortByY();
}

// From the lowest crossing upward, in groups of crossings at one point. At the
// first group after which the part's own crossings are odd, the number of
// crossings so far tells whether the part's boundary lies inside an odd
// number of other rings; a group shared with other parts only suggests it.
THoleCalculator::TLineAnswer THoleCalculator::DecideAlongLine(bool& hasFallback, bool& fallbackHole) const {
    const int32_t count = crossings_.Count;
    bool ownOdd = false;
    bool allOdd = false;
    int32_t i = 0;
    while (i <= count - 2) {
        const Geomet::TDPoint at = crossings_.Points[size_t(i)];
        bool foreign = false;
        int32_t j = i;
        do {
            allOdd = !allOdd;
            if (crossings_.Data[size_t(j)] == 1)
                ownOdd = !ownOdd;
            else
                foreign = true;
            ++j;
        } while (j < count && Geometry::PointsNear(crossings_.Points[size_t(j)], at, tolerance_));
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

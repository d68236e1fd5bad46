// The relation vertex and edge lists, edge intersection into tagged points
// and the split of an edge into its free pieces.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/ArrayUtils.h"
#include "geometry/SpatialRelations.h"

namespace korvo {

using Geomet::TDArc;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;
using Geometry::TDPointWithDataArray;
using Geometry::TPointClass;

namespace {

constexpr int32_t kTreeCapacity = 16;
constexpr double kTwoPi = 2 * std::numbers::pi;

// The box is wider than the point by the tolerance on each side, so a search rectangle that ends
// just short of the point still reaches its node.
void VertexBounds(void* item, void*, TDRect& rect) {
    rect = Geomet::PointBox(static_cast<const TPointClass*>(item)->P, RelationTolerance);
}

// Bounds goes into the tree as it is, without the tolerance; CollectInRect widens its search
// rectangle instead.
void EdgeExBounds(void* item, void*, TDRect& rect) {
    rect = static_cast<const TEdgeEx*>(item)->Bounds;
}

void AddTagged(TDPointWithDataArray& points, const TDPoint& p, int32_t tag) {
    points.SetData(points.Add(p), tag);
}

// A value that grows along the edge from P1 to P2. On an arc, points in the
// gap the arc leaves open count from P1 backwards when nearer to P1.
double PositionAlong(const TDPoint& p, const TDArcInfo& e) {
    // The dot product with the edge's direction is not divided by the length, since it serves just
    // to order points. On an edge from (0, 0) to (10, 0) the point (3, 0) gets 30 and P2 gets 100.
    if (Geometry::ArcIsStraight(e)) return (p.X - e.P1.X) * (e.P2.X - e.P1.X) + (p.Y - e.P1.Y) * (e.P2.Y - e.P1.Y);
    const double start = Geomet::PolarAngle(e.Center, e.P1);
    const double angle = Geomet::PolarAngle(e.Center, p);
    double offset = e.Sweep >= 0 ? angle - start : start - angle;
    if (offset < 0) offset += kTwoPi;
    const double sweep = std::fabs(e.Sweep);
    // The limit lies in the middle of the gap. With a sweep of 1.571 the gap is 4.712 and the
    // limit 3.927, so an offset of 6.2 becomes -0.083: a point a hair before P1 sorts ahead of it,
    // not behind P2.
    if (offset > sweep + (kTwoPi - sweep) / 2) offset -= kTwoPi;
    return offset;
}

// Holds either a contact point with a RelationTag value or the middle of a free piece with a
// MiddleTag value. Both sets use -1 with different meanings, so the two kinds must stay in
// separate vectors.
struct TTaggedPoint {
    TDPoint P;
    int32_t Tag;
    double Along;
};

// Stable: points at the same place keep the order they were found in. An
// edge meets few points, so a few moves in place beat the merge buffer.
void SortAlong(std::vector<TTaggedPoint>& points) {
    // A NaN position compares false with everything, which breaks the strict weak ordering a sort
    // relies on, so the sort is told whether the keys can be ordered at all.
    const bool ordered =
        std::none_of(points.begin(), points.end(), [](const TTaggedPoint& p) { return std::isnan(p.Along); });
    StableSortSmall(points, 16, [](const TTaggedPoint& a, const TTaggedPoint& b) { return a.Along < b.Along; },
                    ordered);
}

// The index that closes the common stretch starting at from: the first
// point at which every positive tag seen so far has been seen twice; the
// last point when there is none.
size_t StretchEnd(const std::vector<TTaggedPoint>& points, size_t from) {
    // Holds the tags met once so far. Overlapping stretches merge this way: with tags 1, 2, 1, 2
    // the set goes {1}, {1, 2}, {2}, {} and the last index is returned, while 1, 1, 2, 2 already
    // closes at the second point.
    thread_local std::vector<int32_t> open;
    open.clear();
    for (size_t j = from; j < points.size(); ++j) {
        const int32_t tag = points[j].Tag;
        // Crossings, touches and cuts lying within a stretch neither open nor close it, so they
        // are passed over with it.
        if (tag <= 0) continue;
        const auto it = std::find(open.begin(), open.end(), tag);
        if (it == open.end())
            open.push_back(tag);
        else
            open.erase(it);
        if (open.empty()) return j;
    }
    return points.size() - 1;
}

// Where on e a contact lies: 0 its start, 1 its end, 2 inside.
int32_t ContactPlace(const TDArcInfo& e, const TDPoint& p) {
    // The start is tested first, so a contact near both ends of a very short edge counts as being
    // at the start.
    if (Geometry::PointsNear(p, e.P1, RelationTolerance)) return 0;
    if (Geometry::PointsNear(p, e.P2, RelationTolerance)) return 1;
    return 2;
}

// False, and nothing recorded, for a boundary end of the list's edge.
bool RecordPointContact(TRelationEdgeStatus& status, const TEdgeEx& candidate, const TDPoint& p) {
    const TDArcInfo& c = candidate.Info;
    // This test comes before anything is written to status, so a refused point leaves no trace
    // there; the caller still adds it as a plain cut.
    if ((StartIsBoundary(candidate.EndMode) && Geometry::PointsNear(p, c.P1, RelationTolerance)) ||
        (EndIsBoundary(candidate.EndMode) && Geometry::PointsNear(p, c.P2, RelationTolerance)))
        return false;
    status.ContactKind |= RelationPointContact;
    // The order of the pointers must match the numbers ContactPlace returns: 0, 1, 2.
    bool* const places[] = {&status.PointAtStart, &status.PointAtEnd, &status.PointInside};
    *places[ContactPlace(status.Edge, p)] = true;
    return true;
}

// Just the two ends of the stretch are placed. On an edge from 0 to 10 a stretch from 0 to 4 sets
// OverlapAtStart and OverlapInside, but one from 0 to 10 sets the start and end flags and leaves
// OverlapInside false.
void RecordOverlap(TRelationEdgeStatus& status, const TDArc& stretch) {
    status.ContactKind |= RelationOverlapContact;
    bool* const places[] = {&status.OverlapAtStart, &status.OverlapAtEnd, &status.OverlapInside};
    *places[ContactPlace(status.Edge, stretch.P1)] = true;
    *places[ContactPlace(status.Edge, stretch.P2)] = true;
}

} // namespace

// ---- TRelationVertexList -------------------------------------------------------------

TRelationVertexList::TRelationVertexList(int32_t threshold)
    : threshold_(threshold), tree_(VertexBounds, kTreeCapacity, nullptr) {}

// Does not look for a point already there; a caller that wants no duplicates asks Find first, as
// ToggleEnds does. The list keeps ownership of the returned point.
TPointClass* TRelationVertexList::Add(const TDPoint& p) {
    TPointClass* const point = points_.Add(p);
    if (indexed_) {
        tree_.Add(point);
    } else if (points_.Count() == threshold_) {
        indexed_ = true;
        // The loop covers the point just added too, which is why this branch excludes the single
        // addition above.
        for (int32_t i = 0; i < points_.Count(); ++i)
            tree_.Add(points_.GetItem(i));
    }
    return point;
}

// While the list is linear the earliest added of several near points wins; through the tree it is
// the first one in node order.
TPointClass* TRelationVertexList::Find(const TDPoint& p) {
    const auto near = [&p](const TPointClass* point) {
        return Geometry::PointsNear(point->P, p, RelationTolerance);
    };
    if (!indexed_) {
        for (int32_t i = 0; i < points_.Count(); ++i)
            if (near(points_.GetItem(i))) return points_.GetItem(i);
        return nullptr;
    }
    tree_.FindNodes(Geomet::PointBox(p, RelationTolerance), nodes_);
    // A found node may also hold points away from p, so each item still has to pass the exact
    // test.
    for (const TQTreeNode* const node : nodes_) {
        for (int32_t i = 0; i < node->GetItemCount(); ++i) {
            TPointClass* const point = static_cast<TPointClass*>(node->GetItem(i));
            if (near(point)) return point;
        }
    }
    return nullptr;
}

void TRelationVertexList::CollectInRect(const TDRect& r, std::vector<TPointClass*>& found) {
    const auto take = [&](TPointClass* point) {
        if (Geometry::RectContainsX(r, point->P.X) && Geometry::RectContainsY(r, point->P.Y))
            found.push_back(point);
    };
    if (!indexed_) {
        for (int32_t i = 0; i < points_.Count(); ++i)
            take(points_.GetItem(i));
        return;
    }
    tree_.FindNodes(r, nodes_);
    for (const TQTreeNode* const node : nodes_) {
        for (int32_t i = 0; i < node->GetItemCount(); ++i)
            take(static_cast<TPointClass*>(node->GetItem(i)));
    }
}

// The tree must let go of the point first, because removing it from points_ frees it and the tree
// would be left with a dangling pointer.
void TRelationVertexList::Remove(TPointClass* point) {
    if (indexed_) tree_.Remove(point);
    points_.Remove(point);
}

// A closed line toggles the same place twice and a single vertex is toggled as both first and
// last, so either leaves the set of places as it was. Three lines ending at one point add, remove
// and add it, so it stays a boundary point.
void TRelationVertexList::ToggleEnds(const Contours::TContourPart& part) {
    const int32_t count = part.GetVertexCount();
    // Without this an empty part would be asked for vertices 0 and -1.
    if (count == 0) return;
    for (const int32_t index : {0, count - 1}) {
        const Geometry::TDVertex& v = part.GetVertex(index);
        const TDPoint p{v.X, v.Y};
        if (TPointClass* const found = Find(p))
            Remove(found);
        else
            Add(p);
    }
}

void TRelationVertexList::Clear() {
    nodes_.clear();
    TDRect none;
    Geometry::SetRectEmpty(none);
    tree_.SetBounds(none); // empties the tree before its points go
    points_.Clear();
    indexed_ = false;
}

// ---- TRelationEdgeList -----------------------------------------------------------------

TRelationEdgeList::TRelationEdgeList(int32_t threshold)
    : threshold_(threshold), tree_(EdgeExBounds, kTreeCapacity, nullptr) {
    // Set once here, the tolerance serves all later tests made with context_, in ContainsPoint as
    // well as in Intersect.
    Geometry::SetIntersectTolerance(context_, RelationTolerance);
}

TEdgeEx* TRelationEdgeList::Add(const TDArc& arc, uint8_t endMode) {
    const size_t chunk = size_t(count_ / kChunk);
    // The full reserve keeps emplace_back from reallocating, so the pointers handed out and those
    // in the tree stay valid. Growth of chunks_ itself moves the inner vectors, which keep their
    // buffers. Edge 256 starts chunk 1; after Clear the old chunks are filled again before a new
    // one is made.
    if (chunk == chunks_.size()) chunks_.emplace_back().reserve(size_t(kChunk));
    // ArcToEdge, without its calls for a straight edge.
    TDArcInfo info;
    // The centre and sweep are not set here, so code reading Info must test for a straight edge
    // before using them, as PositionAlong does.
    if (Geometry::ArcIsStraight(arc)) {
        info.P1 = arc.P1;
        info.P2 = arc.P2;
        info.Convexity = arc.Convexity;
    } else {
        info = Geometry::ArcToEdge(arc);
    }
    TEdgeEx* const edge = &chunks_[chunk].emplace_back(info, endMode);
    if (++count_ == threshold_) indexed_ = true;
    return edge;
}

// Repeated calls add just what is new: after a search over 100 edges and 5 more additions, the
// next search inserts edges 100 to 104.
void TRelationEdgeList::FillTree() {
    while (inTree_ < count_)
        tree_.Add(Item(inTree_++));
}

// Both ways of searching apply the same box test, but the linear one yields edges in the order of
// addition and the tree one in node order. Callers must not rely on the order.
void TRelationEdgeList::CollectInRect(const TDRect& r, std::vector<TEdgeEx*>& found) {
    TDRect near = r;
    Geometry::InflateRect(near, RelationTolerance, RelationTolerance);
    const auto take = [&](TEdgeEx* edge) {
        if (Geometry::RectsIntersect(near, edge->Bounds)) found.push_back(edge);
    };
    if (!indexed_) {
        for (int32_t i = 0; i < count_; ++i)
            take(Item(i));
        return;
    }
    FillTree();
    tree_.FindNodes(near, nodes_);
    for (const TQTreeNode* const node : nodes_) {
        for (int32_t i = 0; i < node->GetItemCount(); ++i)
            take(static_cast<TEdgeEx*>(node->GetItem(i)));
    }
}

// An edge ending at p in a boundary point is skipped, not taken as an answer, since another edge
// may pass through p. Shares candidates_ with Intersect, so neither may be called while the other
// loops over it.
bool TRelationEdgeList::ContainsPoint(const TDPoint& p) {
    candidates_.clear();
    CollectInRect(Geomet::PointBox(p, RelationTolerance), candidates_);
    for (const TEdgeEx* const edge : candidates_) {
        const TDArcInfo& e = edge->Info;
        if (!Geometry::PointOnEdgeInfo(context_, e, p)) continue;
        if (StartIsBoundary(edge->EndMode) && Geometry::PointsNear(p, e.P1, RelationTolerance)) continue;
        if (EndIsBoundary(edge->EndMode) && Geometry::PointsNear(p, e.P2, RelationTolerance)) continue;
        return true;
    }
    return false;
}

void TRelationEdgeList::Intersect(const TDArcInfo& edge, int32_t& overlapCounter, TRelationEdgeStatus& status,
                                  TDPointWithDataArray& points) {
    // Must come first, because the recording helpers compare contacts with status.Edge. The edge
    // passed in must not be status.Edge itself, since Reset overwrites that before copying.
    status.Reset(edge);
    points.Count = 0;
    const TDArc arc = Geometry::EdgeToArc(edge);
    // Both ends get the same tag, and StretchEnd relies on finding each positive tag exactly
    // twice.
    const auto stretch = [&](const TDArc& piece, int32_t tag) {
        AddTagged(points, piece.P1, tag);
        AddTagged(points, piece.P2, tag);
        RecordOverlap(status, piece);
    };
    // A line's end met on the edge cuts it, but crosses or touches nothing.
    const auto point = [&](const TEdgeEx& candidate, const TDPoint& p, int32_t tag) {
        AddTagged(points, p, RecordPointContact(status, candidate, p) ? tag : RelationTagCut);
    };
    candidates_.clear();
    CollectInRect(Geometry::EdgeBounds(edge), candidates_);
    for (const TEdgeEx* const candidate : candidates_) {
        const int32_t kind = Geometry::IntersectEdges(context_, arc, Geometry::EdgeToArc(candidate->Info));
        // The context holds the places until the next intersection.
        const TDPoint p1 = context_.Point1;
        const TDPoint p2 = context_.Point2;
        const TDArc piece1 = context_.Piece1;
        const TDArc piece2 = context_.Piece2;
        switch (kind) {
        case Geometry::ikPoint:
            point(*candidate, p1, RelationTagCrossing);
            break;
        case Geometry::ikTwoPoints:
            point(*candidate, p1, RelationTagCrossing);
            point(*candidate, p2, RelationTagCrossing);
            break;
        case Geometry::ikTouch:
            point(*candidate, p1, RelationTagTouching);
            break;
        case Geometry::ikArc:
        case Geometry::ikStretch:
            stretch(piece1, overlapCounter++);
            break;
        // Two separate common stretches need a tag each: with the counter at 3 they get 3 and 4,
        // and it moves on to 5.
        case Geometry::ikTwoArcs:
            stretch(piece1, overlapCounter);
            stretch(piece2, overlapCounter + 1);
            overlapCounter += 2;
            break;
        // One common stretch and one point apart from it.
        case Geometry::ikArcsAndPoints:
            point(*candidate, p1, RelationTagCrossing);
            stretch(piece1, overlapCounter++);
            break;
        default:
            break;
        }
    }
}

void TRelationEdgeList::SplitAgainst(const TDArcInfo& edge, TDPointWithDataArray& middles,
                                     TRelationEdgeStatus& status) {
    // Starts at 1 because 0 is the tag of a plain cut and only positive tags mark stretches.
    int32_t overlapCounter = 1;
    Intersect(edge, overlapCounter, status, splitPoints_);
    SplitRelationEdge(status, splitPoints_, middles);
}

// The node and candidate pointers are dropped too, as what they point to goes away here. Pointers
// from earlier Add calls become invalid.
void TRelationEdgeList::Clear() {
    nodes_.clear();
    candidates_.clear();
    TDRect none;
    Geometry::SetRectEmpty(none);
    tree_.SetBounds(none); // empties the tree before its edges go
    for (std::vector<TEdgeEx>& chunk : chunks_)
        chunk.clear();
    count_ = 0;
    inTree_ = 0;
    indexed_ = false;
}

// ---- Splitting -------------------------------------------------------------------------

void SplitRelationEdge(TRelationEdgeStatus& status, const TDPointWithDataArray& points,
                       TDPointWithDataArray& middles) {
    // Emptied before points is read, so middles must not be the same array as points.
    middles.Count = 0;
    // FirstMiddle and LastMiddle then keep the ends of the edge that Reset stored.
    if (points.Count == 0) return;
    const TDArcInfo& e = status.Edge;
    // Working sets of the thread, kept to spare allocations.
    thread_local std::vector<TTaggedPoint> sorted;
    thread_local std::vector<TTaggedPoint> pieces;
    sorted.clear();
    pieces.clear();
    for (int32_t i = 0; i < points.Count; ++i)
        sorted.push_back({points.Points[size_t(i)], points.Data[size_t(i)], 0});
    // The edge's own ends close the first and last piece. With a stretch from 0 to 4 on an edge
    // from 0 to 10 the sorted places are 0, 0, 4, 10: the stretch closes at 4 and the one free
    // piece, 4 to 10, has its middle at 7.
    sorted.push_back({e.P1, RelationTagCut, 0});
    sorted.push_back({e.P2, RelationTagCut, 0});
    for (TTaggedPoint& p : sorted)
        p.Along = PositionAlong(p.P, e);
    SortAlong(sorted);

    int32_t touched = 0; // pieces ending at a crossing or touching point
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (sorted[i].Tag > 0) {
            // Jumps to the closing point of the stretch, where the next free piece begins; when
            // that is the last point, nothing free is left.
            i = StretchEnd(sorted, i);
            if (i + 1 >= sorted.size()) break;
        }
        const TTaggedPoint& a = sorted[i];
        const TTaggedPoint& b = sorted[i + 1];
        if (Geometry::PointsNear(a.P, b.P, RelationTolerance)) continue;
        const bool fromTouch = a.Tag == RelationTagTouching;
        const bool toTouch = b.Tag == RelationTagTouching;
        const int32_t tag = fromTouch ? (toTouch ? MiddleTagBetweenTouches : MiddleTagFromTouch)
                                      : (toTouch ? MiddleTagToTouch : MiddleTagFree);
        const TDPoint m = Geometry::ArcMidPoint(Geometry::SubArcEdge(a.P, b.P, e), RelationTolerance);
        pieces.push_back({m, tag, PositionAlong(m, e)});
        // A crossing at 5 on an edge from 0 to 10 ends both pieces beside it, so the count reaches
        // 2 and the flag is set. A lone contact at an end of the edge has a piece on one side at
        // most and does not set it.
        if (!status.Crossing && (a.Tag < 0 || b.Tag < 0) && ++touched > 1) status.Crossing = true;
    }

    // A piece barely longer than the tolerance gets this far: one from 0 to 1.5e-8 has its middle
    // at 0.75e-8, too near P1 to stand for the inside of the edge. It has still counted towards
    // Crossing above.
    std::erase_if(pieces, [&e](const TTaggedPoint& m) {
        return Geometry::PointsNear(m.P, e.P1, RelationTolerance) ||
               Geometry::PointsNear(m.P, e.P2, RelationTolerance);
    });
    SortAlong(pieces);
    for (const TTaggedPoint& m : pieces)
        AddTagged(middles, m.P, m.Tag);
    if (!pieces.empty()) {
        status.FirstMiddle = pieces.front().P;
        status.LastMiddle = pieces.back().P;
    }
}

} // namespace korvo

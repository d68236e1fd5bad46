// The shape editor's selections, point modifiers, circle guard and vertex
// chains; see the header.
#include "editing/ShapeEditorSelections.h"

#include <algorithm>
#include <cmath>

namespace korvo::Topo {

namespace cc = ContoursAndComplex;

// ---- TEditorSelection

bool TEditorSelection::Contains(const TTopoNetObject* item) const {
    return std::find(items_.begin(), items_.end(), item) != items_.end();
}

void TEditorSelection::SetSelected(TTopoNetObject* item, bool selected) {
    if (!item) {
        if (!selected) items_.clear();
        return;
    }
    // Selecting a present item or deselecting an absent one changes nothing, so items_ holds no
    // duplicates and keeps the order of selection.
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (selected && found == items_.end()) items_.push_back(item);
    if (!selected && found != items_.end()) items_.erase(found);
}

// With snapshot A, B and selection B, C the list gets C, then A. The search runs over list itself,
// so entries the caller already put there are not repeated.
void TEditorSelection::GetChanges(std::vector<TTopoNetObject*>& list) const {
    const auto add = [&list](TTopoNetObject* item) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    };
    for (TTopoNetObject* item : items_)
        if (std::find(snapshot_.begin(), snapshot_.end(), item) == snapshot_.end()) add(item);
    for (TTopoNetObject* item : snapshot_)
        if (!Contains(item)) add(item);
}

// The snapshot has to let go too: GetChanges copies its pointers into the list that
// EndSelectionUpdate then dereferences.
void TEditorSelection::Forget(const TTopoNetObject* item) {
    std::erase(items_, item);
    std::erase(snapshot_, item);
}

// ---- TCirclePreserveModifier

void TCirclePreserveModifier::Setup(cc::TContour& contour, int32_t edgeIndex, const Geomet::TDArc& arc) {
    // Reset comes before EdgeIndex is overwritten, since it needs the old index and convexity to
    // restore the command guarded until now.
    Reset(contour);
    EdgeIndex = edgeIndex;
    if (EdgeIndex == -1) return;
    if (std::abs(arc.Convexity) < kStraightLimit) {
        EdgeIndex = -1;
        return;
    }
    Convexity = arc.Convexity;
    Start = arc.P1;
    End = arc.P2;
    double sweep = 0;
    if (!Geomet::CalcArcCenter(Start, End, Convexity, Center, sweep)) {
        EdgeIndex = -1;
        return;
    }
    // The sign carries the direction of the sweep, and ConvexityFor reads it back as its clockwise
    // flag.
    Radius = Center.DistanceTo(Start) * (sweep < 0 ? -1 : 1);
}

void TCirclePreserveModifier::Reset(cc::TContour& contour) {
    if (EdgeIndex != -1 && EdgeIndex < contour.GetCommandCount()) contour.SetCommandConvexity(EdgeIndex, Convexity);
    EdgeIndex = -1;
}

void TCirclePreserveModifier::Modify(cc::TContour& contour) {
    // Index 0 is refused as well, because the arc's start is the point of the command before it.
    if (EdgeIndex < 1 || EdgeIndex >= contour.GetCommandCount()) return;
    const TDPoint p1 = contour.GetCommandPoint(EdgeIndex - 1);
    const TDPoint p2 = contour.GetCommandPoint(EdgeIndex);
    contour.SetCommandConvexity(EdgeIndex, ConvexityFor(p1, p2));
}

// The points are compared exactly with the ends stored by Setup. If both ends moved, or neither
// did, the circle is left aside and the stored convexity is returned.
double TCirclePreserveModifier::ConvexityFor(const TDPoint& p1, const TDPoint& p2) const {
    const bool clockwise = Radius < 0;
    if (p1 == Start && p2 != End) return Geomet::ConvexityFromCenter(Start, Center, p2, clockwise);
    if (p1 != Start && p2 == End) return Geomet::ConvexityFromCenter(p1, Center, End, clockwise);
    return Convexity;
}

// ---- TVertexChain

bool TVertexChain::Accept(TTopoEdge* edge) {
    // Edges A-B, B-C, then Z-A give A, B, C and then Z, A, B, C with FrontCount 1. The edge's own
    // direction does not matter. A closing edge C-A appends A again, so a ring holds that vertex
    // at both ends.
    TTopoVertex* const s = edge->Src();
    TTopoVertex* const e = edge->Dst();
    if (vertices_.empty()) {
        vertices_.emplace_back(s);
        vertices_.emplace_back(e);
        FrontCount = 0;
        return true;
    }
    if (s == Last()) {
        vertices_.emplace_back(e);
    } else if (e == Last()) {
        vertices_.emplace_back(s);
    } else if (s == First()) {
        vertices_.insert(vertices_.begin(), ComPtr<TTopoVertex>(e));
        ++FrontCount;
    } else if (e == First()) {
        vertices_.insert(vertices_.begin(), ComPtr<TTopoVertex>(s));
        ++FrontCount;
    } else {
        return false;
    }
    return true;
}

// ---- TVertexChainList

void TVertexChainList::CloseCurrent() {
    if (current_->Count() >= 3) {
        chains_.push_back(std::move(current_));
        current_ = std::make_unique<TVertexChain>();
    } else {
        current_->Clear();
    }
}

void TVertexChainList::Build(const TEdgeSelection& edges) {
    std::vector<TTopoEdge*> work;
    for (int32_t i = 0; i < edges.Count(); ++i) work.push_back(edges.Edges(i));
    while (!work.empty()) {
        bool accepted = false;
        for (auto it = work.begin(); it != work.end(); ++it) {
            // The scan starts over after each accepted edge, because one passed over earlier may
            // fit the new end.
            if (current_->Accept(*it)) {
                work.erase(it);
                accepted = true;
                break;
            }
        }
        // CloseCurrent leaves an empty chain, which takes whatever edge comes first, so the next
        // pass shortens work and the loop ends.
        if (!accepted) CloseCurrent();
    }
    CloseCurrent();
}

TDPoint TVertexChainList::PositionOf(TTopoVertex* vertex) const {
    const auto found = std::find(movedVertices_.begin(), movedVertices_.end(), vertex);
    return found == movedVertices_.end() ? vertex->Point() : newPositions_[size_t(found - movedVertices_.begin())];
}

void TVertexChainList::SetPosition(TTopoVertex* vertex, const TDPoint& point) {
    const auto found = std::find(movedVertices_.begin(), movedVertices_.end(), vertex);
    if (found != movedVertices_.end()) {
        newPositions_[size_t(found - movedVertices_.begin())] = point;
        return;
    }
    movedVertices_.push_back(vertex);
    newPositions_.push_back(point);
}

// Only c moves: it keeps its local y in the frame built from b and a, and its local x becomes 0.
// Coinciding a and b give no direction, and with y at 0 c would land on the frame's origin, so
// both cases leave it alone.
void TVertexChainList::SquareTriple(TTopoVertex* a, TTopoVertex* b, TTopoVertex* c) {
    const TDPoint pa = PositionOf(a);
    const TDPoint pb = PositionOf(b);
    if (pa == pb) return;
    Geomet::TCoordSys frame;
    frame.InitPoints(pb, pa);
    const double y = frame.LocalY(PositionOf(c));
    if (y != 0) SetPosition(c, frame.LocalXYToGlobal(0, y));
}

void TVertexChainList::SquareCorners() {
    for (const std::unique_ptr<TVertexChain>& chain : chains_) {
        // The first edge stays put and squaring runs outward from it, each triple reading
        // positions the previous one set. With five vertices and FrontCount 1, edge 1-2 is fixed:
        // the triple 2, 1, 0 comes first, then 1, 2, 3 and 2, 3, 4.
        for (int32_t k = chain->FrontCount - 1; k >= 0; --k)
            SquareTriple(chain->Get(k + 2), chain->Get(k + 1), chain->Get(k));
        for (int32_t j = chain->FrontCount; j <= chain->Count() - 3; ++j)
            SquareTriple(chain->Get(j), chain->Get(j + 1), chain->Get(j + 2));
    }
}

} // namespace korvo::Topo

// The parallel offset of adjacent edges; see the header.
#include "editing/OffsetEdges.h"

#include <algorithm>
#include <cmath>

#include "geometry/Geometry.h"
#include "platform/Exceptions.h"

namespace korvo::Topo {

using Geomet::TCoordSys;

// StartPoint and EndPoint are computed through Edge and Reversed, so those two must stay declared
// before them in the class. Seen backwards an arc bulges to the other side, hence the sign change:
// 0.5 becomes -0.5 when reversed.
TEdgeLink::TEdgeLink(TTopoEdge* edge, bool reversed)
    : Edge(edge), Reversed(reversed), StartPoint(StartVertex()->Point()), EndPoint(EndVertex()->Point()),
      Convexity(edge->IsStraight() ? 0 : (reversed ? -edge->Convexity() : edge->Convexity())) {}

// ---- The modifier ----------------------------------------------------------

namespace {

// A link as the modifier sees it: a shifted segment for a straight link, the
// arc's own end points for a curved one.
struct TOffsetLinkShape {
    bool Line = false;
    TDPoint Start, End;
};

TOffsetLinkShape OffsetLinkShape(const TEdgeLink& link) {
    // An arc ignores Offset and keeps its end points.
    if (!link.IsStraight()) return {false, link.StartPoint, link.EndPoint};
    TCoordSys frame;
    frame.InitPoints(link.StartPoint, link.EndPoint);
    const double length = frame.LocalX(link.EndPoint);
    // In the link's own frame the start is X 0 and the end X length, so the shift only sets Y:
    // length 10 and offset 2 give local (0, 2) and (10, 2).
    return {true, frame.LocalXYToGlobal(0, link.Offset), frame.LocalXYToGlobal(length, link.Offset)};
}

} // namespace

// Except where point is returned unchanged, the result comes from the link positions stored at
// creation and their current Offset, so successive offsets replace each other and do not add up.
TDPoint TOffsetPointModifier::Transform(const TDPoint& point) const {
    if (!Before && !After) return point;
    if (!Before) return OffsetLinkShape(*After).Start;
    if (!After) return OffsetLinkShape(*Before).End;
    const TOffsetLinkShape before = OffsetLinkShape(*Before);
    const TOffsetLinkShape after = OffsetLinkShape(*After);
    if (!before.Line || !after.Line) return point;
    TCoordSys frame;
    // With the shifted before link as the X axis, the crossing is where the after link's line
    // reaches Y 0.
    frame.InitPoints(before.Start, before.End);
    const TDPoint a = frame.GlobalToLocal(after.Start);
    const TDPoint b = frame.GlobalToLocal(after.End);
    // Parallel lines have no single crossing and would divide by zero below; the shifted end of
    // the before link is used.
    if (a.Y == b.Y) return before.End;
    // For a (10, -2) and b (15, 8) this is 10 + -2 * 5 / -10 = 11, so the vertex goes to local
    // (11, 0).
    return frame.LocalXYToGlobal(a.X + a.Y * (b.X - a.X) / (a.Y - b.Y), 0);
}

// ---- The offset ------------------------------------------------------------

TOffsetEdges::TOffsetEdges(TTopoContour& contour)
    : contour_(contour), modifierList_(std::make_unique<TContourModifierList>()),
      mover_(std::make_unique<TVertexMover>(*contour.Net())) {}

// Users go before what they use: the mover was given raw pointers to the modifiers, and the
// modifiers point into the links.
TOffsetEdges::~TOffsetEdges() {
    modifierList_.reset();
    mover_.reset();
    modifiers_.clear();
    links_.clear();
}

void TOffsetEdges::Prepare(const std::vector<TTopoEdge*>& selection) {
    links_.clear();
    if (selection.empty()) return;
    // The first selected edge sets the chain's direction, and with it the side on which an offset
    // is positive.
    links_.push_back(std::make_unique<TEdgeLink>(selection.front(), false));
    std::vector<TTopoEdge*> waiting(selection.begin() + 1, selection.end());
    // Each pass attaches the edges that touch either end of the chain. For a path A-B-C selected
    // as A, C, B the first pass leaves C waiting and adds B, the second adds C. A pass that
    // attaches nothing means there is no single path, which also guarantees that the loop ends.
    while (!waiting.empty()) {
        bool attached = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            TTopoEdge* const edge = *it;
            // Read again for each edge, since every attachment moves one end of the chain.
            TTopoVertex* const start = links_.front()->StartVertex();
            TTopoVertex* const end = links_.back()->EndVertex();
            if (edge->Src() == start || edge->Dst() == start) {
                // A link put in front must end at the old start, so it is reversed when its Src
                // lies there; one put at the back must begin at the old end, so it is reversed
                // when its Dst lies there.
                links_.insert(links_.begin(), std::make_unique<TEdgeLink>(edge, edge->Src() == start));
            } else if (edge->Src() == end || edge->Dst() == end) {
                links_.push_back(std::make_unique<TEdgeLink>(edge, edge->Dst() == end));
            } else {
                ++it;
                continue;
            }
            it = waiting.erase(it);
            attached = true;
        }
        if (!attached) throw Exception(kOffsetNotAdjacentText);
    }

    // The contour's first unselected edge at vertex, as a link ending (or starting) there.
    const auto neighbour = [&](TTopoVertex* vertex, bool ending) -> std::unique_ptr<TEdgeLink> {
        for (TTopoNetObject* referrer : vertex->Referrers()) {
            if (referrer->TopoClass() != TTopoClass::Edge) continue;
            auto* edge = static_cast<TTopoEdge*>(referrer);
            if (std::find(selection.begin(), selection.end(), edge) != selection.end() ||
                !HasLinkedItem(edge, TTopoClass::Contour, &contour_))
                continue;
            return std::make_unique<TEdgeLink>(edge, ending ? edge->Src() == vertex : edge->Dst() == vertex);
        }
        return nullptr;
    };
    // From here on item 0 and the last item are the neighbours, possibly nil, and 1 to size - 2
    // are the selected edges. The loops in SetOffset and TrackPoint rely on this layout.
    links_.insert(links_.begin(), neighbour(links_.front()->StartVertex(), true));
    links_.push_back(neighbour(links_.back()->EndVertex(), false));

    modifiers_.clear();
    TTopoObject& object = *contour_.Object();
    const auto addModifier = [&](TTopoVertex* vertex, const TEdgeLink* before, const TEdgeLink* after) {
        modifiers_.push_back(std::make_unique<TOffsetPointModifier>(before, after));
        mover_->AddObjectMove(object, modifiers_.back().get(), {vertex});
    };
    const size_t count = links_.size() - 2;
    // A run of n links has n + 1 vertices: the start of the first, then the end of each. Three
    // selected edges get four modifiers.
    addModifier(links_[1]->StartVertex(), links_[0].get(), links_[1].get());
    for (size_t i = 1; i <= count; ++i) addModifier(links_[i]->EndVertex(), links_[i].get(), links_[i + 1].get());
    modifierList_->Clear();
    mover_->BuildModifiers(*modifierList_, nullptr);
}

void TOffsetEdges::SetOffset(double value) {
    // The neighbours keep offset 0, which makes the run's ends slide along them. Writing i + 1 <
    // size() keeps the unsigned bound from wrapping when there are no links.
    for (size_t i = 1; i + 1 < links_.size(); ++i) links_[i]->Offset = value;
    modifierList_->Apply();
}

void TOffsetEdges::TrackPoint(const TDPoint& worldPoint) {
    bool found = false;
    double best = 0;
    for (size_t i = 1; i + 1 < links_.size(); ++i) {
        const TEdgeLink& link = *links_[i];
        double value = 0;
        if (link.IsStraight()) {
            TCoordSys frame;
            frame.InitPoints(link.StartPoint, link.EndPoint);
            const TDPoint local = frame.GlobalToLocal(worldPoint);
            // Skipped when the foot of the perpendicular falls outside the edge.
            if (local.X < 0 || local.X > frame.LocalX(link.EndPoint)) continue;
            value = local.Y;
        } else {
            TDPoint centre;
            double sweep = 0;
            if (!Geomet::CalcArcCenter(link.StartPoint, link.EndPoint, link.Convexity, centre, sweep)) continue;
            if (!Geomet::AngleInSweep(sweep, Geomet::PolarAngle(centre, link.StartPoint),
                                      Geomet::PolarAngle(centre, worldPoint)))
                continue;
            // Positive on the centre's side of the arc: radius 5 and a point 3 from the centre
            // give 2.
            value = Geometry::Distance(centre, link.StartPoint) - Geometry::Distance(centre, worldPoint);
        }
        // The comparison is strict, so of two equally near links the earlier one counts.
        if (!found || std::abs(value) < std::abs(best)) {
            best = value;
            found = true;
        }
    }
    SetOffset(found ? best : 0);
}

} // namespace korvo::Topo

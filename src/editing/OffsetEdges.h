// The parallel offset of a run of adjacent edges of a contour: the selected
// edges are ordered into one chain with the contour's edges on either side,
// every vertex of the run gets a point modifier that shifts the straight
// edges sideways by the offset while the ends slide along the neighbours,
// and a vertex mover (VertexMovers.h) shows the preview and, applied by the
// caller, performs the shift in the editing topology. The net is unchanged
// until the mover is applied. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editing/Topo.h"
#include "editing/VertexMovers.h"

namespace korvo::Topo {

inline constexpr const char* kOffsetNotAdjacentText = "Параллельный перенос допускается только для смежных ребер";

// One edge of the chain as seen in the chain's direction.
class TEdgeLink {
public:
    // The edge is not referenced: it lives in the contour.
    TEdgeLink(TTopoEdge* edge, bool reversed);

    TTopoEdge* Edge;
    // The chain runs along the edge from Dst to Src.
    bool Reversed;
    // The positions of the start and end vertex when the link was made.
    TDPoint StartPoint;
    TDPoint EndPoint;
    // In the chain's direction; 0 for a straight edge.
    double Convexity;
    // The sideways shift of a straight link, to the left of its direction when positive.
    double Offset = 0;

    TTopoVertex* StartVertex() const noexcept { return Reversed ? Edge->Dst() : Edge->Src(); }
    TTopoVertex* EndVertex() const noexcept { return Reversed ? Edge->Src() : Edge->Dst(); }
    bool IsStraight() const noexcept { return Convexity == 0; }
};

// Owning; a nil item stands for a missing neighbour.
using TEdgeLinkList = std::vector<std::unique_ptr<TEdgeLink>>;

// Where the two links meeting at a vertex put it: at the crossing of the
// shifted straight links, at the shifted end of a single one, unchanged
// beside an arc. The links are not owned.
class TOffsetPointModifier : public TPointModifier {
public:
    TOffsetPointModifier(const TEdgeLink* before, const TEdgeLink* after) : Before(before), After(after) {}
    TDPoint Transform(const TDPoint& point) const override;
    const TEdgeLink* Before;
    const TEdgeLink* After;
};

class TOffsetEdges : public TObject {
public:
    explicit TOffsetEdges(TTopoContour& contour);
    ~TOffsetEdges() override;
    TOffsetEdges(const TOffsetEdges&) = delete;
    TOffsetEdges& operator=(const TOffsetEdges&) = delete;

    TTopoContour& Contour() const noexcept { return contour_; }
    // The neighbour before the run (or nil), the selected edges in chain
    // order, the neighbour after the run (or nil).
    const TEdgeLinkList& Links() const noexcept { return links_; }
    TEdgeLink* GetLink(int32_t index) const { return links_.at(size_t(index)).get(); }
    TVertexMover& Mover() const noexcept { return *mover_; }
    // The preview.
    TContourModifierList& ModifierList() const noexcept { return *modifierList_; }

    // Orders selection (edges of the contour) into one chain, makes the
    // modifiers, registers the moves and builds the preview; raises
    // kOffsetNotAdjacentText when the edges do not form one path, and the
    // mover's conflicts.
    void Prepare(const std::vector<TTopoEdge*>& selection);
    // Every selected link takes value; the preview follows.
    void SetOffset(double value);
    // The offset of the selected link beside point nearest to it (0 when the
    // point is beside none).
    void TrackPoint(const TDPoint& worldPoint);

private:
    TTopoContour& contour_;
    TEdgeLinkList links_;
    std::vector<std::unique_ptr<TOffsetPointModifier>> modifiers_;
    std::unique_ptr<TContourModifierList> modifierList_;
    std::unique_ptr<TVertexMover> mover_;
};

} // namespace korvo::Topo

// The shape editor's small state and geometry classes: the vertex and edge
// selections with their snapshots (what changed since an update began), the
// point modifiers that move vertices by an offset or to a fixed point, the
// contour modifier that keeps a guarded arc on its circle while one end
// moves, and the vertex chains that square the corners of runs of selected
// edges. Selections take no references: the editor drops destroyed items
// from them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editing/Topo.h"
#include "editing/VertexMovers.h"
#include "geometry/Geomet.h"

namespace korvo::Topo {

// The selected items in the order they were selected, and a snapshot of
// them as they were when the last selection update began.
class TEditorSelection {
public:
    int32_t Count() const noexcept { return int32_t(items_.size()); }
    bool Empty() const noexcept { return items_.empty(); }
    TTopoNetObject* Item(int32_t index) const { return items_.at(size_t(index)); }
    const std::vector<TTopoNetObject*>& Items() const noexcept { return items_; }
    const std::vector<TTopoNetObject*>& Snapshot() const noexcept { return snapshot_; }

    bool Contains(const TTopoNetObject* item) const;
    // Non-nil: appended or removed as wanted; nil with false: cleared; nil with true: nothing.
    void SetSelected(TTopoNetObject* item, bool selected);
    void TakeSnapshot() { snapshot_ = items_; }
    // Appends to list, each once and only when missing there: the newly
    // selected items, then the deselected ones.
    void GetChanges(std::vector<TTopoNetObject*>& list) const;
    // The item leaves both the selection and the snapshot (it is being destroyed).
    void Forget(const TTopoNetObject* item);

private:
    std::vector<TTopoNetObject*> items_;
    std::vector<TTopoNetObject*> snapshot_;
};

class TVertexSelection : public TEditorSelection {
public:
    TTopoVertex* Vertices(int32_t index) const { return static_cast<TTopoVertex*>(Item(index)); }
};

class TEdgeSelection : public TEditorSelection {
public:
    TTopoEdge* Edges(int32_t index) const { return static_cast<TTopoEdge*>(Item(index)); }
};

// The point plus Offset.
class TOffsetPoint : public TPointModifier {
public:
    TDPoint Transform(const TDPoint& point) const override { return {point.X + Offset.X, point.Y + Offset.Y}; }
    TDPoint Offset;
};

// Point, whatever the input.
class TSetPoint : public TPointModifier {
public:
    explicit TSetPoint(const TDPoint& point = {}) : Point(point) {}
    TDPoint Transform(const TDPoint&) const override { return Point; }
    TDPoint Point;
};

// Keeps the guarded edge (a command index of the preview contour) on its
// circle while exactly one of its ends moves.
class TCirclePreserveModifier : public TContourModifier {
public:
    static constexpr double kStraightLimit = 1e-15;

    int32_t EdgeIndex = -1;
    TDPoint Start;
    TDPoint End;
    TDPoint Center;
    // Negative for an arc running clockwise.
    double Radius = 0;
    double Convexity = 0;

    void Setup(ContoursAndComplex::TContour& contour, int32_t edgeIndex, const Geomet::TDArc& arc);
    // Gives the guarded command its convexity back.
    void Reset(ContoursAndComplex::TContour& contour);
    void Modify(ContoursAndComplex::TContour& contour) override;
    double ConvexityFor(const TDPoint& p1, const TDPoint& p2) const;

protected:
    ~TCirclePreserveModifier() override = default;
};

// An ordered run of vertices; index FrontCount is the start vertex of the
// chain's first edge.
class TVertexChain {
public:
    int32_t Count() const noexcept { return int32_t(vertices_.size()); }
    TTopoVertex* Get(int32_t index) const { return vertices_.at(size_t(index)).Get(); }
    TTopoVertex* First() const { return vertices_.empty() ? nullptr : vertices_.front().Get(); }
    TTopoVertex* Last() const { return vertices_.empty() ? nullptr : vertices_.back().Get(); }
    int32_t FrontCount = 0;
    // False when the edge does not continue the chain at either end.
    bool Accept(TTopoEdge* edge);
    void Clear() {
        vertices_.clear();
        FrontCount = 0;
    }

private:
    std::vector<ComPtr<TTopoVertex>> vertices_;
};

// Chains of the selected edges and the corner-squaring positions.
class TVertexChainList {
public:
    TVertexChainList() : current_(std::make_unique<TVertexChain>()) {}

    int32_t Count() const noexcept { return int32_t(chains_.size()); }
    const TVertexChain& Chain(int32_t index) const { return *chains_.at(size_t(index)); }
    const std::vector<TTopoVertex*>& MovedVertices() const noexcept { return movedVertices_; }
    const std::vector<TDPoint>& NewPositions() const noexcept { return newPositions_; }

    void Build(const TEdgeSelection& edges);
    void SquareCorners();
    TDPoint PositionOf(TTopoVertex* vertex) const;
    void SetPosition(TTopoVertex* vertex, const TDPoint& point);

private:
    // Keeps Current when it holds three vertices or more; starts a new one.
    void CloseCurrent();
    void SquareTriple(TTopoVertex* a, TTopoVertex* b, TTopoVertex* c);

    std::vector<std::unique_ptr<TVertexChain>> chains_;
    std::unique_ptr<TVertexChain> current_;
    std::vector<TTopoVertex*> movedVertices_;
    std::vector<TDPoint> newPositions_;
};

} // namespace korvo::Topo

// The vertex mover: moves a set of vertices of the editing topology (Topo.h)
// each by a point modifier, following the shared vertices into the linked
// objects by the relations of their layers (kind 0 refuses, 1 follows, 2
// moves the related object rigidly), builds a preview contour of the moved
// edges for drawing a drag, and finally replaces the vertices in the net in
// two passes (every new position is computed from the old geometry) and
// stores the touched objects into a data transaction.
//
// Every refusal (a vertex claimed by two modifiers, a rigid object whose
// shape would change, a relation of kind 0, a move that would make one edge
// equal to another) is raised before the net changes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editing/Topo.h"
#include "geometry/Complex.h"
#include "platform/Exceptions.h"

namespace korvo {
struct IDataTransaction;
}

namespace korvo::Topo {

inline constexpr const char* kRigidObjectConflictText =
    "Топологический конфликт: при перемещении вершин измениться форма жесткого объекта.";
inline constexpr const char* kTopologyConflictText = "Топологический конфликт";

// The new position of a point.
class TPointModifier : public TObject {
public:
    virtual TDPoint Transform(const TDPoint& point) const = 0;
};

// A change of the preview contour.
class TContourModifier : public TRefObject {
public:
    virtual void Modify(ContoursAndComplex::TContour& contour) = 0;

protected:
    ~TContourModifier() override = default;
};

// Sets the point of one command to the modifier's image of the command's
// point when the modifier was made. The point modifier is not owned.
class TContourPointModifier : public TContourModifier {
public:
    TContourPointModifier(const TPointModifier* modifier, int32_t commandIndex, const TDPoint& originalPoint)
        : Modifier(modifier), CommandIndex(commandIndex), OriginalPoint(originalPoint) {}
    void Modify(ContoursAndComplex::TContour& contour) override;

    const TPointModifier* Modifier;
    int32_t CommandIndex;
    TDPoint OriginalPoint;

protected:
    ~TContourPointModifier() override = default;
};

// The preview contour and the modifiers that change it, in order.
class TContourModifierList {
public:
    TContourModifierList();
    ~TContourModifierList();
    TContourModifierList(const TContourModifierList&) = delete;
    TContourModifierList& operator=(const TContourModifierList&) = delete;

    ContoursAndComplex::TContour& Contour() const noexcept { return *contour_; }
    int32_t Count() const noexcept { return int32_t(items_.size()); }
    TContourModifier* GetItem(int32_t index) const { return items_.at(size_t(index)).Get(); }
    // Also empties the contour.
    void Clear();
    void Add(TContourModifier* modifier);
    // A TContourPointModifier on the contour's command commandIndex.
    void AddPointModifier(const TPointModifier* modifier, int32_t commandIndex);
    // Every modifier in order, inside one update of the contour.
    void Apply();

private:
    std::unique_ptr<ContoursAndComplex::TContour> contour_;
    std::vector<ComPtr<TContourModifier>> items_;
};

// One moved vertex: its modifier and the objects in which it moves. While
// the record lives the vertex's "MoveInfo" slot points to it.
class TVertexMoveInfo {
public:
    explicit TVertexMoveInfo(TTopoVertex* vertex);
    ~TVertexMoveInfo();
    TVertexMoveInfo(const TVertexMoveInfo&) = delete;
    TVertexMoveInfo& operator=(const TVertexMoveInfo&) = delete;

    TTopoVertex* Vertex() const noexcept { return vertex_.Get(); }
    // Nil until assigned; not owned.
    const TPointModifier* Modifier = nullptr;
    const std::vector<ComPtr<TTopoObject>>& Objects() const noexcept { return objects_; }
    bool HasObject(const TTopoObject* object) const;
    // False when the object is there already.
    bool AddObject(TTopoObject* object);

private:
    ComPtr<TTopoVertex> vertex_;
    std::vector<ComPtr<TTopoObject>> objects_;
};

using TVertexMoveInfoList = std::vector<std::unique_ptr<TVertexMoveInfo>>;

// A rigid-object conflict.
class EVertexMover : public Exception {
public:
    using Exception::Exception;
};

// What one plan does to the net with the vertex at its new point.
class TVertexAction {
public:
    virtual ~TVertexAction() = default;
    virtual void Apply(TTopoNet& net, TTopoVertex* newVertex) = 0;
};

class TReplaceSegmentVertex : public TVertexAction {
public:
    explicit TReplaceSegmentVertex(TTopoSegment* segment) : Segment(segment) {}
    void Apply(TTopoNet& net, TTopoVertex* newVertex) override;
    ComPtr<TTopoSegment> Segment;
};

class TEdgeVertexAction : public TVertexAction {
public:
    explicit TEdgeVertexAction(TTopoEdge* edge) : Edge(edge) {}
    ComPtr<TTopoEdge> Edge;
};

class TReplaceEdgeSrcVertex : public TEdgeVertexAction {
public:
    using TEdgeVertexAction::TEdgeVertexAction;
    void Apply(TTopoNet& net, TTopoVertex* newVertex) override;
};

class TReplaceEdgeDstVertex : public TEdgeVertexAction {
public:
    using TEdgeVertexAction::TEdgeVertexAction;
    void Apply(TTopoNet& net, TTopoVertex* newVertex) override;
};

class TSegmentEdgeVertexAction : public TVertexAction {
public:
    explicit TSegmentEdgeVertexAction(TSegmentEdge* segmentEdge) : SegmentEdge(segmentEdge) {}
    ComPtr<TSegmentEdge> SegmentEdge;
};

// The segment edge's start vertex becomes the new vertex.
class TReplaceSegmentEdgeSrcVertex : public TSegmentEdgeVertexAction {
public:
    using TSegmentEdgeVertexAction::TSegmentEdgeVertexAction;
    void Apply(TTopoNet& net, TTopoVertex* newVertex) override;
};

// The segment edge's end vertex becomes the new vertex.
class TReplaceSegmentEdgeDstVertex : public TSegmentEdgeVertexAction {
public:
    using TSegmentEdgeVertexAction::TSegmentEdgeVertexAction;
    void Apply(TTopoNet& net, TTopoVertex* newVertex) override;
};

// The new point of one moved vertex and what changes with it.
class TMoveInfoTransformPlan {
public:
    explicit TMoveInfoTransformPlan(const TDPoint& newPoint) : NewPoint(newPoint) {}
    TDPoint NewPoint;
    std::vector<std::unique_ptr<TVertexAction>> Actions;
};

class TVertexMover : public TObject {
public:
    explicit TVertexMover(TTopoNet& net);
    ~TVertexMover() override;
    TVertexMover(const TVertexMover&) = delete;
    TVertexMover& operator=(const TVertexMover&) = delete;

    TTopoNet& Net() const noexcept { return net_; }
    const TVertexMoveInfoList& MoveInfos() const noexcept { return moveInfos_; }
    // Every object the move touches, each once, in the order reached.
    const std::vector<TTopoObject*>& Objects() const noexcept { return objects_; }

    // Each vertex moves by modifier within object and, with TopologyMode on,
    // within the linked objects that use it (loaded when needed), by the
    // relations of their layers. Raises EVertexMover or the topology
    // conflict before anything in the net changes.
    void AddObjectMove(TTopoObject& object, const TPointModifier* modifier, const std::vector<TTopoVertex*>& vertices);
    // Fills the preview: one part per moved edge, with a point modifier on
    // each moved end. edgesOut (may be nil) gets, parallel to the contour's
    // commands, nil for a move command and the edge of a line or arc.
    void BuildModifiers(TContourModifierList& list, std::vector<ComPtr<TTopoEdge>>* edgesOut);
    // Replaces the vertices in the net and stores Objects into the
    // transaction when one is given. With TopologyMode off the broken links
    // are cleaned at once without a transaction; with one the caller runs
    // RemoveBrokenTopoLinks after the commit succeeded. A move that would
    // make one edge equal to another raises the net's duplicate-key error
    // before the net changes.
    void Apply(IDataTransaction* transaction);
    // The links of Objects that no longer share a vertex go (TopologyMode off only).
    bool RemoveBrokenTopoLinks();

    TVertexMoveInfo* FindMoveInfo(const TTopoVertex* vertex) const;
    TVertexMoveInfo& FindOrAddMoveInfo(TTopoVertex* vertex);

private:
    void AddVertexMoves(TTopoObject& object, const TPointModifier* modifier, std::vector<TTopoObject*>& path,
                        const std::vector<TTopoVertex*>& vertices);
    void AddInfoObject(TVertexMoveInfo& info, TTopoObject& object);
    void CheckRelations(TTopoObject& object, const TVertexMoveInfo& info, std::vector<TTopoObject*>& visited,
                        std::vector<TTopoObject*>& rigid);
    // The segments through the info's vertex that belong to its objects
    // (only the first with TopologyMode off).
    std::vector<TTopoSegment*> CollectSegments(const TVertexMoveInfo& info) const;
    std::vector<std::unique_ptr<TMoveInfoTransformPlan>> MakePlans() const;
    void CheckPlannedEdges(const std::vector<std::unique_ptr<TMoveInfoTransformPlan>>& plans) const;

    TTopoNet& net_;
    TVertexMoveInfoList moveInfos_;
    std::vector<TTopoObject*> objects_;
    std::vector<ComPtr<TTopoObject>> heldObjects_;
};

// The segment edges before and after vertex in a chain (nil where there is
// none), as the mover takes them.
void TopoSegmentEdgesAround(const TTopoSegment& segment, const TTopoVertex* vertex, TSegmentEdge*& previous,
                            TSegmentEdge*& next);

} // namespace korvo::Topo

// Structural edits of the editing topology (Topo.h) as change lists: bending
// or straightening an edge, deleting vertices, inserting a vertex into an
// edge, removing an edge and joining two parts of a contour. An entry
// operation computes the records for the edited object and, with the net's
// TopologyMode on, for every linked object sharing the element; the vertex
// limits of the styles and the other refusals are raised before anything in
// the net changes. Apply then changes the net in one step and stores the
// touched objects into the transaction. A list is applied once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editing/Topo.h"

namespace korvo {
struct IDataTransaction;
}

namespace korvo::Topo {

// The unit's start-up: registers "MoveInfo" of TTopoVertex and "Processed" of TTopoEdge (once).
void InitTopoChangesUnit();
// The slot indexes registered by the start-up (-1 before it).
int32_t MoveInfoSlot();
int32_t ProcessedSlot();

inline constexpr const char* kDeleteVerticesLimitFormat =
    "Ошибка удаления вершин(ы):\r\nКоличество вершин после удаления (%d) станет меньше допустимого "
    "предела (%d).\r\nСтиль: %s";
inline constexpr const char* kInsertVerticesLimitFormat =
    "Ошибка добавления вершин(ы):\r\nКоличество вершин после добавления (%d) станет больше допустимого "
    "предела (%d).\r\nСтиль: %s";

class TTopoChange {
public:
    virtual ~TTopoChange() = default;
    virtual void Apply(TTopoNet& net) = 0;
};

// The content a segment is to receive: copies of segment edges (the
// segment's own stay untouched until it is applied) or a single vertex.
class TSegmentInfo {
public:
    explicit TSegmentInfo(TTopoVertex* vertex);
    // Copies of the segment edges first to last (inclusive) of segment; none for nil.
    TSegmentInfo(TTopoSegment* segment, bool closed, int32_t first, int32_t last);

    TTopoVertex* SingleVertex() const noexcept { return singleVertex_.Get(); }
    std::vector<ComPtr<TSegmentEdge>>& Edges() noexcept { return edges_; }
    bool Closed = false;

    // Appends copies of the segment edges first to last of segment.
    void AppendEdges(const TTopoSegment& segment, int32_t first, int32_t last);
    void ApplyTo(TTopoSegment& segment) const;
    // A new segment of the contour's net, inserted into its segments at index.
    void InsertAsSegment(TTopoContour& contour, int32_t index) const;

private:
    ComPtr<TTopoVertex> singleVertex_;
    std::vector<ComPtr<TSegmentEdge>> edges_;
};

class TTopoChanges {
public:
    explicit TTopoChanges(TTopoObject& object);
    virtual ~TTopoChanges() = default;
    TTopoChanges(const TTopoChanges&) = delete;
    TTopoChanges& operator=(const TTopoChanges&) = delete;

    TTopoNet& Net() const noexcept { return net_; }
    TTopoObject& Object() const noexcept { return object_; }
    // The objects to store, the edited one once per entry.
    const std::vector<TTopoObject*>& Touched() const noexcept { return touched_; }
    int32_t Count() const noexcept { return int32_t(records_.size()); }
    TTopoChange* Get(int32_t index) const { return records_.at(size_t(index)).get(); }

    // object joins Touched; with TopologyMode on, every linked object using
    // an item joins too (loaded when needed), and so on along the links.
    void AddObject(TTopoObject& object, std::initializer_list<TTopoNetObject*> items);
    bool IsSegmentEdgeTouched(const TSegmentEdge* segmentEdge) const;
    bool IsSegmentTouched(const TTopoSegment* segment) const;
    bool IsContourTouched(const TTopoContour* contour) const;
    bool IsObjectTouched(const TTopoObject* object) const;

    // Every record in order, then the touched objects into the transaction (when given).
    virtual void Apply(IDataTransaction* transaction);

protected:
    void Add(std::unique_ptr<TTopoChange> record) { records_.push_back(std::move(record)); }
    std::vector<std::unique_ptr<TTopoChange>> records_;

private:
    TTopoNet& net_;
    TTopoObject& object_;
    std::vector<TTopoObject*> touched_;
};

class TSegmentEdgeChange : public TTopoChange {
public:
    TSegmentEdgeChange(TTopoSegment* segment, bool invert, TTopoEdge* newEdge, TTopoEdge* oldEdge)
        : Segment(segment), OldEdge(oldEdge), NewEdge(newEdge), Invert(invert) {}
    void Apply(TTopoNet& net) override;
    ComPtr<TTopoSegment> Segment;
    ComPtr<TTopoEdge> OldEdge;
    ComPtr<TTopoEdge> NewEdge;
    bool Invert;
};

class TConvexityChanges : public TTopoChanges {
public:
    using TTopoChanges::TTopoChanges;
    void ChangeConvexity(TTopoEdge* edge, double convexity);
};

class TDeleteSegmentVertexesChange : public TTopoChange {
public:
    explicit TDeleteSegmentVertexesChange(TTopoSegment* segment) : Segment(segment) {}
    void Apply(TTopoNet& net) override;
    ComPtr<TTopoSegment> Segment;
    std::vector<ComPtr<TTopoVertex>> Vertices;
};

class TDeleteVertexChanges : public TTopoChanges {
public:
    using TTopoChanges::TTopoChanges;
    // Raises the limit message before anything changes.
    void DeleteVertices(const std::vector<TTopoVertex*>& vertices);
    // With a transaction the broken links are left to RemoveBrokenTopoLinks
    // after its commit succeeded; without one they are cleaned at once.
    void Apply(IDataTransaction* transaction) override;
    // The touched objects' links that no longer share a vertex go.
    bool RemoveBrokenTopoLinks();
};

class TInsertVertexChanges;

class TInsertVertexChange : public TTopoChange {
public:
    TInsertVertexChange(TInsertVertexChanges& changes, const TDPoint& point, TSegmentEdge* segmentEdge)
        : Changes(changes), SegmentEdge(segmentEdge), Point(point) {}
    void Apply(TTopoNet& net) override;
    TInsertVertexChanges& Changes;
    ComPtr<TSegmentEdge> SegmentEdge;
    TDPoint Point;
};

class TInsertVertexChanges : public TTopoChanges {
public:
    using TTopoChanges::TTopoChanges;
    // Raises the limit message before anything changes.
    void InsertVertex(TTopoEdge* edge, const TDPoint& point, bool snapToEdge, bool skipAtEnds);
    // The halves of the split edge, set by the first record applied.
    ComPtr<TTopoEdge> NewEdge1;
    ComPtr<TTopoEdge> NewEdge2;
    bool Reversed1 = false;
    bool Reversed2 = false;
};

class TRemoveEdgeChange : public TTopoChange {
public:
    // Raises for a single-vertex segment or a segment edge not in it.
    TRemoveEdgeChange(TTopoSegment* segment, TSegmentEdge* segmentEdge);
    void Apply(TTopoNet& net) override;
    ComPtr<TTopoSegment> Segment;
    std::unique_ptr<TSegmentInfo> Part1;
    std::unique_ptr<TSegmentInfo> Part2;
};

class TRemoveEdgeChanges : public TTopoChanges {
public:
    using TTopoChanges::TTopoChanges;
    void RemoveEdge(TTopoEdge* edge);
};

class TUnionSegmentsChange : public TTopoChange {
public:
    TUnionSegmentsChange(TTopoNet& net, TTopoVertex* vertexA, TTopoSegment* segment1, TTopoVertex* vertexB,
                         TTopoSegment* segment2);
    void Apply(TTopoNet& net) override;
    ComPtr<TTopoSegment> Segment1;
    ComPtr<TTopoSegment> Segment2;
    std::unique_ptr<TSegmentInfo> Union;
};

class TInsertEdgeChanges : public TTopoChanges {
public:
    using TTopoChanges::TTopoChanges;
    void InsertEdge(TTopoVertex* vertexA, TTopoVertex* vertexB);
};

} // namespace korvo::Topo

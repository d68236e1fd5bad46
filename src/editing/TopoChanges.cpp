// The change lists of the editing topology: which objects a change touches,
// the records each entry operation computes, and how each record changes the
// net when the list is applied.
#include "editing/TopoChanges.h"

#include <algorithm>

#include "geometry/Geomet.h"
#include "model/GisDatabases.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo::Topo {

// ---- Start-up --------------------------------------------------------------

namespace {

// Both slots start at -1, which stands for not registered yet and is what the accessors below
// return until InitTopoChangesUnit has run.
struct TTopoChangesSlots {
    int32_t MoveInfo = -1;
    int32_t Processed = -1;
};

// The state is a function-local static, so it is built on first use and does not depend on the
// initialisation order of other translation units.
TTopoChangesSlots& TopoChangesSlots() {
    static TTopoChangesSlots state;
    return state;
}

} // namespace

// Repeated calls are harmless: once MoveInfo holds a slot number of 0 or more, the function
// returns without registering either name again.
void InitTopoChangesUnit() {
    TTopoChangesSlots& state = TopoChangesSlots();
    if (state.MoveInfo >= 0) return;
    state.MoveInfo = RegisterClassMemberName("TTopoVertex", "MoveInfo");
    state.Processed = RegisterClassMemberName("TTopoEdge", "Processed");
}

int32_t MoveInfoSlot() {
    return TopoChangesSlots().MoveInfo;
}

int32_t ProcessedSlot() {
    return TopoChangesSlots().Processed;
}

// ---- Helpers ---------------------------------------------------------------

namespace {

// How vertex ends a segment: 1 its single vertex, 2 the start of an open
// chain, 3 its end, 0 none (a closed chain has no ends).
int32_t TopoSegmentEndKind(const TTopoSegment& segment, const TTopoVertex* vertex) {
    // A point part is settled here, so the chain tests below run on segments that have edges.
    if (segment.SingleVertex()) return segment.SingleVertex() == vertex ? 1 : 0;
    if (segment.Closed() || segment.EdgeCount() == 0) return 0;
    // The start is tested before the end, so an open chain that begins and ends at the same vertex
    // reports 2.
    if (segment.FirstEdge()->StartVertex() == vertex) return 2;
    if (segment.LastEdge()->EndVertex() == vertex) return 3;
    return 0;
}

// Records of class Record whose Segment is segment.
template <class Record> bool TopoRecordForSegment(const std::vector<std::unique_ptr<TTopoChange>>& records,
                                                  const TTopoSegment* segment, Record** found = nullptr) {
    // Records of other classes for the same segment are passed over by the cast, and the first
    // match wins. When nothing matches, found is left as the caller set it.
    for (const auto& item : records) {
        auto* record = dynamic_cast<Record*>(item.get());
        if (record && record->Segment.Get() == segment) {
            if (found) *found = record;
            return true;
        }
    }
    return false;
}

// Does nothing for a segment without a contour. The contour may hold the last reference, so a
// caller that goes on using the segment must keep its own.
void RemoveTopoSegmentFromContour(TTopoSegment& segment) {
    if (TTopoContour* contour = segment.Contour()) contour->Segments().Remove(&segment);
}

// A segment without a contour has no object and yields null, which the touched tests treat as
// untouched.
TTopoObject* TopoObjectOfSegment(const TTopoSegment* segment) {
    return segment && segment->Contour() ? segment->Contour()->Object() : nullptr;
}

} // namespace

// ---- Segment contents ------------------------------------------------------

TSegmentInfo::TSegmentInfo(TTopoVertex* vertex) : singleVertex_(vertex) {}

// Both bounds are inclusive. Passing a null segment with the range 0 to -1 gives empty contents
// that can be filled later, as TUnionSegmentsChange does.
TSegmentInfo::TSegmentInfo(TTopoSegment* segment, bool closed, int32_t first, int32_t last) : Closed(closed) {
    if (segment) AppendEdges(*segment, first, last);
}

// Makes new segment edges that share the topology edge and direction of the source, so the copies
// can be reordered or flipped without disturbing the live segment. A range with last below first
// appends nothing, and the ring case of TRemoveEdgeChange relies on that.
void TSegmentInfo::AppendEdges(const TTopoSegment& segment, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) {
        const TSegmentEdge* item = segment.Edges()->Get(i);
        edges_.emplace_back(new TSegmentEdge(item->Edge(), item->Reversed()));
    }
}

// A single vertex takes precedence: when it is set, the edge list and Closed are ignored.
void TSegmentInfo::ApplyTo(TTopoSegment& segment) const {
    if (singleVertex_)
        segment.SetSingleVertex(singleVertex_.Get());
    else
        segment.SetEdges(edges_, Closed);
}

// The new segment is filled before it enters the contour, and the local reference keeps it alive
// until then.
void TSegmentInfo::InsertAsSegment(TTopoContour& contour, int32_t index) const {
    const ComPtr<TTopoSegment> segment(new TTopoSegment(contour.Net()));
    ApplyTo(*segment);
    contour.Segments().Insert(index, segment.Get());
}

// ---- Change lists ----------------------------------------------------------

TTopoChanges::TTopoChanges(TTopoObject& object) : net_(*object.Net()), object_(object) {}

// A null object counts as untouched, so the wrappers below can pass on whatever owner they find.
bool TTopoChanges::IsObjectTouched(const TTopoObject* object) const {
    return object && std::find(touched_.begin(), touched_.end(), object) != touched_.end();
}

bool TTopoChanges::IsSegmentTouched(const TTopoSegment* segment) const {
    return IsObjectTouched(TopoObjectOfSegment(segment));
}

bool TTopoChanges::IsSegmentEdgeTouched(const TSegmentEdge* segmentEdge) const {
    return segmentEdge && IsSegmentTouched(segmentEdge->Segment());
}

bool TTopoChanges::IsContourTouched(const TTopoContour* contour) const {
    return contour && IsObjectTouched(contour->Object());
}

// Puts the object on the touched list and, in topology mode, follows its links to other objects
// that use the same items. Entry operations call this first, because their later tests for touched
// segments and contours read the list built here.
void TTopoChanges::AddObject(TTopoObject& object, std::initializer_list<TTopoNetObject*> items) {
    // The object is listed before its links are followed, so when two linked objects refer to each
    // other the touched test below ends the recursion.
    touched_.push_back(&object);
    if (!net_.TopologyMode) return;
    for (TTopoNetObject* item : items) {
        std::vector<TTopoObject*> users = TopoObjectsUsing(item);
        const TStringList& linked = object.GetLinkedObjects();
        // The ids are copied first, because the loop below can add objects to the net and recurse
        // while linked is still a reference obtained from the object.
        std::vector<std::string> ids;
        for (int i = 0; i < linked.Count(); ++i) ids.push_back(linked.Get(i));
        for (const std::string& id : ids) {
            TTopoObject* other = net_.FindObject(id);
            if (!other) {
                // A linked object that the net does not hold yet is added now. The users of the
                // item are then collected again, since the new object may be one of them.
                other = net_.AddObject(id, 0);
                users = TopoObjectsUsing(item);
            }
            // Being linked is not enough: the other object must also use this item. The recursion
            // carries just that item, so the spread follows one shared vertex or edge at a time.
            if (std::find(users.begin(), users.end(), other) != users.end() && !IsObjectTouched(other))
                AddObject(*other, {item});
        }
    }
}

// Records run in the order they were added, and the touched objects are stored after the last one,
// so the transaction receives the final geometry. With a null transaction the net changes but
// nothing is stored here.
void TTopoChanges::Apply(IDataTransaction* transaction) {
    for (const auto& record : records_) record->Apply(net_);
    if (transaction) net_.StoreObjects(touched_, *transaction);
}

// ---- Convexity -------------------------------------------------------------

void TConvexityChanges::ChangeConvexity(TTopoEdge* edge, double convexity) {
    // The reference keeps the old edge alive while its replacement is looked up and the records
    // are built.
    const ComPtr<TTopoEdge> held(edge);
    AddObject(Object(), {edge});
    bool invert = false;
    const ComPtr<TTopoEdge> newEdge = Net().GetEdge(edge->Src(), edge->Dst(), convexity, invert);
    std::vector<TTopoNetObject*> segments;
    CollectLinkedTopoItems(edge, TTopoClass::Segment, segments);
    for (TTopoNetObject* item : segments) {
        auto* segment = static_cast<TTopoSegment*>(item);
        // One record per segment is enough in topology mode, since its Apply walks the whole edge
        // list and replaces each use of the old edge.
        if (!IsSegmentTouched(segment) || TopoRecordForSegment<TSegmentEdgeChange>(records_, segment)) continue;
        Add(std::make_unique<TSegmentEdgeChange>(segment, invert, newEdge.Get(), edge));
        if (!Net().TopologyMode) break;
    }
}

// Swaps OldEdge for NewEdge wherever the segment uses it; outside topology mode it stops after the
// first use.
void TSegmentEdgeChange::Apply(TTopoNet& net) {
    TSegmentEdgeList* edges = Segment->Edges();
    if (!edges) return;
    for (int32_t i = 0; i < edges->Count(); ++i) {
        TSegmentEdge* item = edges->Get(i);
        if (item->Edge() != OldEdge.Get()) continue;
        // Invert flips the stored direction so that the segment is still travelled the same way.
        // With Invert true, an item that was reversed becomes forward, and a forward one becomes
        // reversed.
        item->SetEdge(NewEdge.Get(), Invert ? !item->Reversed() : item->Reversed());
        if (!net.TopologyMode) break;
    }
}

// ---- Deleting vertices -----------------------------------------------------

void TDeleteVertexChanges::DeleteVertices(const std::vector<TTopoVertex*>& vertices) {
    std::vector<ComPtr<TTopoVertex>> held(vertices.begin(), vertices.end());
    // Every vertex is registered before the checks start, because both the limit test and the
    // record building ask which objects are touched.
    for (TTopoVertex* vertex : vertices) AddObject(Object(), {vertex});

    std::vector<TTopoNetObject*> contours;
    for (TTopoVertex* vertex : vertices) CollectLinkedTopoItems(vertex, TTopoClass::Contour, contours);
    for (TTopoNetObject* item : contours) {
        const auto* contour = static_cast<TTopoContour*>(item);
        const TStyle* style = contour->Style();
        if (!style || !IsContourTouched(contour)) continue;
        // Counts the vertices that would survive. With MinPoints 3 and a walk that visits 4
        // vertices, deleting 2 of them leaves 2 and throws. This happens before any record is
        // added, so a refused deletion leaves no records from this call.
        int32_t remaining = 0;
        ForEachContourVertex(*contour, [&](TTopoVertex* v) {
            if (std::find(vertices.begin(), vertices.end(), v) == vertices.end()) ++remaining;
            return true;
        });
        if (remaining < style->ShapeOptions.MinPoints)
            throw Exception(Format(kDeleteVerticesLimitFormat,
                                   {remaining, int32_t(style->ShapeOptions.MinPoints), style->Name}));
    }

    // Gathers all deleted vertices of a segment in one record, so that its Apply sees the full set
    // at once. The duplicate test matters because a vertex between two edges is reached through
    // both of them.
    const auto addTo = [this](TTopoSegment* segment, TTopoVertex* vertex) {
        TDeleteSegmentVertexesChange* record = nullptr;
        if (!TopoRecordForSegment(records_, segment, &record)) {
            auto made = std::make_unique<TDeleteSegmentVertexesChange>(segment);
            record = made.get();
            Add(std::move(made));
        }
        if (std::find(record->Vertices.begin(), record->Vertices.end(), vertex) == record->Vertices.end())
            record->Vertices.emplace_back(vertex);
    };
    for (TTopoVertex* vertex : vertices) {
        const std::vector<TTopoNetObject*> referrers = vertex->Referrers().ToVector();
        for (TTopoNetObject* referrer : referrers) {
            bool yielded = false;
            // A segment refers to a vertex directly when that vertex is its single point. Vertices
            // of a chain are reached through their edges and the segment edges that use those.
            if (referrer->TopoClass() == TTopoClass::Segment) {
                auto* segment = static_cast<TTopoSegment*>(referrer);
                if (IsSegmentTouched(segment)) {
                    addTo(segment, vertex);
                    yielded = true;
                }
            } else if (referrer->TopoClass() == TTopoClass::Edge) {
                for (TTopoNetObject* user : static_cast<TTopoEdge*>(referrer)->Referrers()) {
                    auto* segmentEdge = static_cast<TSegmentEdge*>(user);
                    if (!IsSegmentEdgeTouched(segmentEdge)) continue;
                    addTo(segmentEdge->Segment(), vertex);
                    yielded = true;
                }
            }
            // Outside topology mode, the first referrer that leads to a touched segment is enough.
            // The flag is needed because referrers belonging to untouched objects must not end the
            // search.
            if (yielded && !Net().TopologyMode) break;
        }
    }
}

// Broken links are cleaned up here just when there is no transaction; with one,
// RemoveBrokenTopoLinks is left to be called separately.
void TDeleteVertexChanges::Apply(IDataTransaction* transaction) {
    TTopoChanges::Apply(transaction);
    if (!transaction) RemoveBrokenTopoLinks();
}

bool TDeleteVertexChanges::RemoveBrokenTopoLinks() {
    return Net().RemoveBrokenTopoLinks(Touched());
}

// Handles three shapes: a point is removed with its vertex, a ring is shrunk by joining edges, and
// an open chain has its inner vertices joined away before its ends are trimmed. A part reduced to
// one edge is finished by singleEdge.
void TDeleteSegmentVertexesChange::Apply(TTopoNet& net) {
    // Taking the segment out of its contour can drop a reference, so this one keeps the object
    // valid until the function returns.
    const ComPtr<TTopoSegment> held = Segment;
    TTopoSegment& segment = *Segment;
    const auto deleted = [this](const TTopoVertex* v) {
        return std::any_of(Vertices.begin(), Vertices.end(), [v](const ComPtr<TTopoVertex>& d) { return d.Get() == v; });
    };
    if (segment.SingleVertex()) {
        if (deleted(segment.SingleVertex())) RemoveTopoSegmentFromContour(segment);
        return;
    }
    TSegmentEdgeList* edges = segment.Edges();
    if (!edges || edges->Count() == 0) return;

    // Edge i and edge j become one edge past the end vertex of i.
    const auto join = [&](int32_t i, int32_t j) {
        // Edge j takes over the merged span and edge i is deleted, so in an open chain the merged
        // edge ends up at index i. In a ring, j can be 0 when i is the last edge.
        TSegmentEdge* e = edges->Get(i);
        TSegmentEdge* n = edges->Get(j);
        // Both vertices are held because replacing and deleting the edges below can release the
        // edges that refer to them.
        const ComPtr<TTopoVertex> start(e->StartVertex());
        const ComPtr<TTopoVertex> middle(e->EndVertex());
        TTopoVertex* end = n->EndVertex();
        double convexity = 0;
        // If either edge is curved, the merged edge becomes an arc through start, the deleted
        // vertex and end. Two straight edges merge into a straight one, and so do points for which
        // no arc can be computed.
        if ((e->Convexity() != 0 || n->Convexity() != 0) &&
            !Geomet::ConvexityBy3Points(start->Point(), middle->Point(), end->Point(), convexity))
            convexity = 0;
        bool reversed = false;
        const ComPtr<TTopoEdge> joined = net.GetEdge(start.Get(), end, convexity, reversed);
        n->SetEdge(joined.Get(), reversed);
        edges->Delete(i);
        // Outside topology mode a vertex is used up by its first join, so a second pass through
        // the same vertex in this segment stays.
        if (!net.TopologyMode)
            Vertices.erase(std::remove_if(Vertices.begin(), Vertices.end(),
                                          [&](const ComPtr<TTopoVertex>& d) { return d.Get() == middle.Get(); }),
                           Vertices.end());
    };
    // A single edge: both ends deleted remove the part, one end leaves the other as its point.
    const auto singleEdge = [&] {
        TSegmentEdge* e = edges->Get(0);
        // Both flags are read before the segment is changed, since SetSingleVertex replaces the
        // contents that e belongs to.
        const bool startGone = deleted(e->StartVertex());
        const bool endGone = deleted(e->EndVertex());
        if (startGone && endGone)
            RemoveTopoSegmentFromContour(segment);
        else if (startGone)
            segment.SetSingleVertex(e->EndVertex());
        else if (endGone)
            segment.SetSingleVertex(e->StartVertex());
    };

    if (segment.Closed()) {
        // The index stays put after a join so the merged edge is tested again, which collapses
        // runs of deleted vertices. Joining stops at two edges, because one more join would
        // produce an edge from a vertex to itself.
        for (int32_t i = 0; i < edges->Count() && edges->Count() > 2;) {
            if (deleted(edges->Get(i)->EndVertex()))
                join(i, (i + 1) % edges->Count());
            else
                ++i;
        }
        // With two edges left, the first one touches both vertices of the ring, so testing its
        // ends covers everything. One deleted vertex leaves the other as a point, and two remove
        // the part.
        if (edges->Count() == 2) {
            TSegmentEdge* e = edges->Get(0);
            const bool startGone = deleted(e->StartVertex());
            const bool endGone = deleted(e->EndVertex());
            if (startGone || endGone) {
                singleEdge();
                return;
            }
            // Two straight edges between the same vertices enclose no area, so the ring is opened.
            // If either is curved it stays closed.
            if (e->Convexity() == 0 && edges->Get(1)->Convexity() == 0) segment.SetClosed(false);
        }
        if (segment.Edges() && edges->Count() == 1) singleEdge();
        return;
    }
    // Joins away inner vertices and leaves the two chain ends alone. For A-B-C-D with B and C
    // deleted, the first join gives A-C-D and the second, at the same index, gives A-D.
    for (int32_t i = 0; i < edges->Count() - 1;) {
        if (deleted(edges->Get(i)->EndVertex()))
            join(i, i + 1);
        else
            ++i;
    }
    // A deleted end is trimmed by dropping its edge, which makes the neighbouring vertex the new
    // end. For A-B-C-D with A and B deleted, the loop above leaves A-C-D and this step leaves C-D.
    // The count test keeps the last edge for singleEdge.
    if (edges->Count() > 1 && deleted(edges->First()->StartVertex())) edges->Delete(0);
    if (edges->Count() > 1 && deleted(edges->Last()->EndVertex())) edges->Delete(edges->Count() - 1);
    if (edges->Count() == 1) singleEdge();
}

// ---- Inserting a vertex ----------------------------------------------------

void TInsertVertexChanges::InsertVertex(TTopoEdge* edge, const TDPoint& point, bool snapToEdge, bool skipAtEnds) {
    const ComPtr<TTopoEdge> held(edge);
    const TDPoint p = snapToEdge ? edge->NearestPoint(point) : point;
    const auto same = [&p](const TDPoint& q) { return p.X == q.X && p.Y == q.Y; };
    // The comparison is exact, with no tolerance. Returning here leaves the change list empty of
    // anything from this call, because no object has been touched yet.
    if (skipAtEnds && (same(edge->Src()->Point()) || same(edge->Dst()->Point()))) return;
    AddObject(Object(), {edge});

    std::vector<TTopoNetObject*> contours;
    CollectLinkedTopoItems(edge, TTopoClass::Contour, contours);
    for (TTopoNetObject* item : contours) {
        const auto* contour = static_cast<TTopoContour*>(item);
        const TStyle* style = contour->Style();
        // A MaxPoints of 0 means no upper limit. With a limit of 4, a contour that already has 4
        // vertices gives a count of 5 and throws before any record is added.
        if (!style || !IsContourTouched(contour) || style->ShapeOptions.MaxPoints == 0) continue;
        const int32_t count = contour->VertexCount() + 1;
        if (style->ShapeOptions.MaxPoints < count)
            throw Exception(
                Format(kInsertVerticesLimitFormat, {count, int32_t(style->ShapeOptions.MaxPoints), style->Name}));
    }
    for (TTopoNetObject* user : edge->Referrers()) {
        auto* segmentEdge = static_cast<TSegmentEdge*>(user);
        if (!IsSegmentEdgeTouched(segmentEdge)) continue;
        // Each record receives this change list, which is where they share the two halves of the
        // split edge.
        Add(std::make_unique<TInsertVertexChange>(*this, p, segmentEdge));
        if (!Net().TopologyMode) break;
    }
}

void TInsertVertexChange::Apply(TTopoNet& net) {
    // The first record to be applied splits the edge and stores the halves in the change list.
    // Later records reuse them, so all users end up on the same vertex and the same two edges.
    if (!Changes.NewEdge1) {
        const ComPtr<TTopoEdge> edge(SegmentEdge->Edge());
        const TDPoint& a = edge->Src()->Point();
        const TDPoint& b = edge->Dst()->Point();
        double convexity1 = 0;
        double convexity2 = 0;
        TDPoint centre;
        double sweep = 0;
        // Each half of an arc gets its own convexity, computed from its ends and a midpoint on the
        // original circle. The sign of the sweep picks the side of that midpoint, so both halves
        // turn the same way as the old edge. Straight edges keep 0.
        if (!edge->IsStraight() && Geomet::CalcArcCenter(a, b, edge->Convexity(), centre, sweep)) {
            const bool clockwise = sweep < 0;
            if (!Geomet::ConvexityBy3Points(a, Geomet::ArcMidPointByCenter(a, centre, Point, clockwise), Point,
                                            convexity1))
                convexity1 = 0;
            if (!Geomet::ConvexityBy3Points(Point, Geomet::ArcMidPointByCenter(Point, centre, b, clockwise), b,
                                            convexity2))
                convexity2 = 0;
        }
        const ComPtr<TTopoVertex> vertex = net.GetVertex(Point);
        // NewEdge1 runs from the source to the new vertex and NewEdge2 from there to the
        // destination. The Reversed flags record how the net's edges lie relative to those
        // directions.
        Changes.NewEdge1 = net.GetEdge(edge->Src(), vertex.Get(), convexity1, Changes.Reversed1);
        Changes.NewEdge2 = net.GetEdge(vertex.Get(), edge->Dst(), convexity2, Changes.Reversed2);
    }
    TTopoSegment* segment = SegmentEdge->Segment();
    if (!segment) return;
    const int32_t index = SegmentEdge->IndexInSegment();
    // A forward user meets NewEdge1 first, so that is inserted in front and the existing item
    // becomes NewEdge2.
    if (!SegmentEdge->Reversed()) {
        segment->Edges()->Insert(index, new TSegmentEdge(Changes.NewEdge1.Get(), Changes.Reversed1));
        SegmentEdge->SetEdge(Changes.NewEdge2.Get(), Changes.Reversed2);
    } else {
        // A reversed user travels from destination to source, so it meets NewEdge2 first and both
        // flags are negated. If Reversed2 is false, the inserted item is marked reversed.
        segment->Edges()->Insert(index, new TSegmentEdge(Changes.NewEdge2.Get(), !Changes.Reversed2));
        SegmentEdge->SetEdge(Changes.NewEdge1.Get(), !Changes.Reversed1);
    }
}

// ---- Removing an edge ------------------------------------------------------

void TRemoveEdgeChanges::RemoveEdge(TTopoEdge* edge) {
    const ComPtr<TTopoEdge> held(edge);
    AddObject(Object(), {edge});
    const std::vector<TTopoNetObject*> users = edge->Referrers().ToVector();
    for (TTopoNetObject* user : users) {
        auto* segmentEdge = static_cast<TSegmentEdge*>(user);
        // A segment gets at most one record, because each record stores the complete contents left
        // after one removal and a second would overwrite the first.
        if (!IsSegmentEdgeTouched(segmentEdge) ||
            TopoRecordForSegment<TRemoveEdgeChange>(records_, segmentEdge->Segment()))
            continue;
        Add(std::make_unique<TRemoveEdgeChange>(segmentEdge->Segment(), segmentEdge));
        if (!Net().TopologyMode) break;
    }
}

// Works out what remains of the segment while it is still intact. The parts are a snapshot, so
// edits to the segment between construction and Apply would be lost.
TRemoveEdgeChange::TRemoveEdgeChange(TTopoSegment* segment, TSegmentEdge* segmentEdge) : Segment(segment) {
    if (segment->SingleVertex() || !segment->Edges())
        throw Exception("Попытка удалить ребро из точечного сегмента (TRemoveEdgeChange.Create)");
    const int32_t i = segment->Edges()->IndexOf(segmentEdge);
    if (i < 0) throw Exception("Не найдено ребро в сегменте (TRemoveEdgeChange.Create)");
    const int32_t last = segment->EdgeCount() - 1;
    if (segment->Closed() && last == 0) {
        // A ring of one edge keeps its point.
        Part1 = std::make_unique<TSegmentInfo>(segmentEdge->StartVertex());
    } else if (segment->Closed()) {
        // Removing an edge from a ring leaves one open chain that starts after the gap and wraps
        // round. With 4 edges and i = 1 it holds edges 2, 3, 0. When i is the first or last edge,
        // one of the two ranges is empty.
        Part1 = std::make_unique<TSegmentInfo>(segment, false, i + 1, last);
        Part1->AppendEdges(*segment, 0, i - 1);
    } else if (last == 0) {
        // A lone open edge leaves its two end vertices as separate points.
        Part1 = std::make_unique<TSegmentInfo>(segmentEdge->StartVertex());
        Part2 = std::make_unique<TSegmentInfo>(segmentEdge->EndVertex());
    } else if (i == 0) {
        // Removing an outer edge cuts off its end vertex, which is kept as a point part beside the
        // remaining chain.
        Part1 = std::make_unique<TSegmentInfo>(segmentEdge->StartVertex());
        Part2 = std::make_unique<TSegmentInfo>(segment, false, 1, last);
    } else if (i == last) {
        Part1 = std::make_unique<TSegmentInfo>(segment, false, 0, last - 1);
        Part2 = std::make_unique<TSegmentInfo>(segmentEdge->EndVertex());
    } else {
        // An inner edge splits the chain in two. With 5 edges and i = 2, the parts are edges 0 to
        // 1 and 3 to 4.
        Part1 = std::make_unique<TSegmentInfo>(segment, false, 0, i - 1);
        Part2 = std::make_unique<TSegmentInfo>(segment, false, i + 1, last);
    }
}

// The existing segment is reused for Part1 and Part2 becomes a new segment right after it, which
// keeps the order of parts in the contour. Without a contour there is nowhere to insert Part2.
void TRemoveEdgeChange::Apply(TTopoNet&) {
    const ComPtr<TTopoSegment> held = Segment;
    Part1->ApplyTo(*Segment);
    TTopoContour* contour = Segment->Contour();
    if (Part2 && contour) Part2->InsertAsSegment(*contour, contour->Segments().IndexOf(Segment.Get()) + 1);
}

// ---- Joining two parts -----------------------------------------------------

void TInsertEdgeChanges::InsertEdge(TTopoVertex* vertexA, TTopoVertex* vertexB) {
    const ComPtr<TTopoVertex> heldA(vertexA), heldB(vertexB);
    AddObject(Object(), {vertexA, vertexB});
    std::vector<TTopoNetObject*> contours;
    CollectLinkedTopoItems(vertexA, TTopoClass::Contour, contours);
    CollectLinkedTopoItems(vertexB, TTopoClass::Contour, contours);
    for (TTopoNetObject* item : contours) {
        const TTopoSegmentList& segments = static_cast<TTopoContour*>(item)->Segments();
        TTopoSegment* segment1 = nullptr;
        // Takes the first part that has vertexA as its point or open end. Rings and parts where
        // the vertex lies inside the chain do not qualify.
        for (const ComPtr<TTopoSegment>& s : segments)
            if (TopoSegmentEndKind(*s, vertexA) != 0) {
                segment1 = s.Get();
                break;
            }
        if (!segment1) continue;
        TTopoSegment* segment2 = nullptr;
        // The second part must differ from the first, so a chain is not joined to itself. A
        // contour that lacks either part gets no record.
        for (const ComPtr<TTopoSegment>& s : segments)
            if (s.Get() != segment1 && TopoSegmentEndKind(*s, vertexB) != 0) {
                segment2 = s.Get();
                break;
            }
        if (segment2) Add(std::make_unique<TUnionSegmentsChange>(Net(), vertexA, segment1, vertexB, segment2));
    }
}

// Builds one open chain that runs through segment1 to vertexA, across a straight bridge to
// vertexB, and on through segment2. It consists of copies, so both segments stay unchanged until
// Apply.
TUnionSegmentsChange::TUnionSegmentsChange(TTopoNet& net, TTopoVertex* vertexA, TTopoSegment* segment1,
                                           TTopoVertex* vertexB, TTopoSegment* segment2)
    : Segment1(segment1), Segment2(segment2), Union(std::make_unique<TSegmentInfo>(nullptr, false, 0, -1)) {
    std::vector<ComPtr<TSegmentEdge>>& edges = Union->Edges();
    const auto appendPart = [&](TTopoSegment* segment, bool reverse) {
        const size_t from = edges.size();
        if (segment->EdgeCount() > 0) Union->AppendEdges(*segment, 0, segment->EdgeCount() - 1);
        if (!reverse) return;
        // Travelling a part backwards takes two steps: reversing the order of its edges and
        // flipping each one. Starting at from leaves the edges already collected alone.
        std::reverse(edges.begin() + std::ptrdiff_t(from), edges.end());
        for (size_t i = from; i < edges.size(); ++i) edges[i]->Flip();
    };
    const int32_t kind1 = TopoSegmentEndKind(*segment1, vertexA);
    // The first part must end at vertexA, so it is reversed when vertexA is its start. A point
    // part has no edges to add, since the bridge already touches its vertex.
    if (kind1 != 1) appendPart(segment1, kind1 == 2);
    bool reversed = false;
    const ComPtr<TTopoEdge> bridge = net.GetEdge(vertexA, vertexB, 0, reversed);
    edges.emplace_back(new TSegmentEdge(bridge.Get(), reversed));
    const int32_t kind2 = TopoSegmentEndKind(*segment2, vertexB);
    // Here the rule is mirrored: the second part must start at vertexB, so it is reversed when
    // vertexB is its end.
    if (kind2 != 1) appendPart(segment2, kind2 == 3);
}

// Segment1 takes over the whole joined chain and keeps its place in the contour, while Segment2 is
// removed because its edges are now part of the union.
void TUnionSegmentsChange::Apply(TTopoNet&) {
    Union->ApplyTo(*Segment1);
    RemoveTopoSegmentFromContour(*Segment2);
}

} // namespace korvo::Topo

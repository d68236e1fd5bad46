// The vertex mover: assigning moves along the links, the drag preview and
// the two-pass application; see the header.
#include "editing/VertexMovers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "editing/TopoChanges.h"
#include "model/GisDatabases.h"

namespace korvo::Topo {

namespace cc = ContoursAndComplex;

// ---- Preview ---------------------------------------------------------------

void TContourPointModifier::Modify(cc::TContour& contour) {
    // OriginalPoint was captured when the modifier was made, so each pass starts from the
    // undragged position and repeated passes do not add up. For a point at (10, 5), a shift of (3,
    // 0) and then one of (7, 0) give x = 13 and then x = 17, not 20.
    contour.SetCommandPoint(CommandIndex, Modifier->Transform(OriginalPoint));
}

TContourModifierList::TContourModifierList() : contour_(std::make_unique<cc::TContour>()) {}

TContourModifierList::~TContourModifierList() = default;

void TContourModifierList::Clear() {
    items_.clear();
    // The modifiers address contour commands by index, so both are emptied together; a modifier
    // kept past this point would index commands that are gone.
    contour_->Clear();
}

void TContourModifierList::Add(TContourModifier* modifier) {
    items_.emplace_back(modifier);
}

void TContourModifierList::AddPointModifier(const TPointModifier* modifier, int32_t commandIndex) {
    // The command must already be in the contour, because its present point is read here as the
    // modifier's starting position. The point modifier is held as a bare pointer and has to
    // outlive this list.
    Add(new TContourPointModifier(modifier, commandIndex, contour_->GetCommandPoint(commandIndex)));
}

void TContourModifierList::Apply() {
    contour_->BeginUpdate();
    // A scope guard: EndUpdate runs on leaving the function even when a modifier throws, so the
    // contour is not left inside an open update.
    struct TEndUpdate {
        cc::TContour& Contour;
        ~TEndUpdate() { Contour.EndUpdate(); }
    } const end{*contour_};
    for (const ComPtr<TContourModifier>& item : items_) item->Modify(*contour_);
}

// ---- Move records ----------------------------------------------------------

TVertexMoveInfo::TVertexMoveInfo(TTopoVertex* vertex) : vertex_(vertex) {
    // The slot is what FindMoveInfo reads. It lets a vertex lead straight to its record without a
    // search through the mover's list.
    vertex->SetSlot(MoveInfoSlot(), this);
}

TVertexMoveInfo::~TVertexMoveInfo() {
    // The slot is cleared only while it still names this record, so destroying an old record does
    // not wipe out one that has since taken its place. vertex_ holds a reference, so the vertex is
    // still there to be asked.
    if (vertex_->GetSlot(MoveInfoSlot()) == this) vertex_->SetSlot(MoveInfoSlot(), nullptr);
}

bool TVertexMoveInfo::HasObject(const TTopoObject* object) const {
    return std::any_of(objects_.begin(), objects_.end(),
                       [object](const ComPtr<TTopoObject>& item) { return item.Get() == object; });
}

bool TVertexMoveInfo::AddObject(TTopoObject* object) {
    if (HasObject(object)) return false;
    objects_.emplace_back(object);
    return true;
}

// ---- Vertex actions --------------------------------------------------------

void TReplaceSegmentVertex::Apply(TTopoNet&, TTopoVertex* newVertex) {
    Segment->SetSingleVertex(newVertex);
}

void TReplaceEdgeSrcVertex::Apply(TTopoNet&, TTopoVertex* newVertex) {
    Edge->SetSrc(newVertex);
}

void TReplaceEdgeDstVertex::Apply(TTopoNet&, TTopoVertex* newVertex) {
    Edge->SetDst(newVertex);
}

void TReplaceSegmentEdgeSrcVertex::Apply(TTopoNet& net, TTopoVertex* newVertex) {
    bool reversed = false;
    // The edge may be shared with other segments, so it is not altered. The net is asked for an
    // edge from the new vertex to the present end, and only this segment edge is switched to it.
    // The end is read at this moment, so if an earlier plan has already replaced it, the new edge
    // joins two new vertices. reversed carries the direction of the edge found relative to the one
    // asked for.
    const ComPtr<TTopoEdge> edge =
        net.GetEdge(newVertex, SegmentEdge->EndVertex(), SegmentEdge->Convexity(), reversed);
    SegmentEdge->SetEdge(edge.Get(), reversed);
}

void TReplaceSegmentEdgeDstVertex::Apply(TTopoNet& net, TTopoVertex* newVertex) {
    bool reversed = false;
    // The mirror case: the start is kept as it stands now and the end becomes the new vertex.
    const ComPtr<TTopoEdge> edge =
        net.GetEdge(SegmentEdge->StartVertex(), newVertex, SegmentEdge->Convexity(), reversed);
    SegmentEdge->SetEdge(edge.Get(), reversed);
}

// Looks for the edge that starts at the vertex; that is next, and the one before it in the chain
// is previous. Take an open chain A-B-C with edges AB and BC: B gives previous AB and next BC, A
// gives only next AB, and C gives only previous BC. When the chain is closed, the vertex at index
// 0 gets the last edge as its previous one.
void TopoSegmentEdgesAround(const TTopoSegment& segment, const TTopoVertex* vertex, TSegmentEdge*& previous,
                            TSegmentEdge*& next) {
    previous = nullptr;
    next = nullptr;
    const int32_t count = segment.EdgeCount();
    // A segment without edges has no neighbours to report, so both results stay nil.
    if (count == 0) return;
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i)
        if (segment.Edges()->Get(i)->StartVertex() == vertex) index = i;
    if (index >= 0) {
        next = segment.Edges()->Get(index);
        if (count > 1 && index > 0)
            previous = segment.Edges()->Get(index - 1);
        else if (count > 1 && segment.Closed())
            previous = segment.LastEdge();
    } else {
        // No edge starts at the vertex, so it can only be the far end of the chain.
        previous = segment.LastEdge();
    }
    // Confirms the candidate really ends at the vertex. For a vertex that is not on the chain at
    // all, this turns the last edge taken above back into nil, and both results are nil.
    if (previous && previous->EndVertex() != vertex) previous = nullptr;
}

// ---- The mover -------------------------------------------------------------

namespace {

// The "Processed" mark of an edge in the preview.
void* const kVertexMoverProcessed = reinterpret_cast<void*>(uintptr_t(1));

bool IsInTopoList(const std::vector<TTopoObject*>& list, const TTopoObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

} // namespace

TVertexMover::TVertexMover(TTopoNet& net) : net_(net) {
    InitTopoChangesUnit();
}

TVertexMover::~TVertexMover() = default;

TVertexMoveInfo* TVertexMover::FindMoveInfo(const TTopoVertex* vertex) const {
    return static_cast<TVertexMoveInfo*>(vertex->GetSlot(MoveInfoSlot()));
}

TVertexMoveInfo& TVertexMover::FindOrAddMoveInfo(TTopoVertex* vertex) {
    if (TVertexMoveInfo* found = FindMoveInfo(vertex)) return *found;
    // Records are held by pointer, so a reference returned from here stays valid when the list
    // grows. AddVertexMoves depends on this, since it keeps its reference across recursive calls
    // that add more records.
    moveInfos_.push_back(std::make_unique<TVertexMoveInfo>(vertex));
    return *moveInfos_.back();
}

void TVertexMover::AddObjectMove(TTopoObject& object, const TPointModifier* modifier,
                                 const std::vector<TTopoVertex*>& vertices) {
    std::vector<TTopoObject*> path;
    AddVertexMoves(object, modifier, path, vertices);
}

void TVertexMover::AddVertexMoves(TTopoObject& object, const TPointModifier* modifier,
                                  std::vector<TTopoObject*>& path, const std::vector<TTopoVertex*>& vertices) {
    // For each vertex the modifier is claimed first, then the objects that share the vertex are
    // gathered, then their relations are checked. Objects found to be rigid are moved whole by a
    // recursive call with the same modifier, which may in turn reach further objects.
    for (TTopoVertex* vertex : vertices) {
        TVertexMoveInfo& info = FindOrAddMoveInfo(vertex);
        // Modifiers are compared by address, so two separate modifier objects conflict on a shared
        // vertex even when they would compute the same point. Claiming a vertex again with the
        // same modifier is allowed, and the recursion relies on that.
        if (!info.Modifier)
            info.Modifier = modifier;
        else if (info.Modifier != modifier)
            throw EVertexMover(kRigidObjectConflictText);
        AddInfoObject(info, object);
        if (!net_.TopologyMode) continue;
        std::vector<TTopoObject*> visited;
        std::vector<TTopoObject*> rigid;
        CheckRelations(object, info, visited, rigid);
        for (TTopoObject* other : rigid) {
            // path holds the rigid objects being expanded on the current branch. Two rigid objects
            // that share a vertex would otherwise call each other without end.
            if (IsInTopoList(path, other)) continue;
            path.push_back(other);
            // A rigid object keeps its shape only if all its vertices take the same modifier, so
            // every vertex is collected, each once, and not just the shared one. If one of them
            // already has another modifier, the recursive call throws.
            std::vector<TTopoVertex*> all;
            ForEachTopoObjectVertex(*other, [&all](TTopoVertex* v) {
                if (std::find(all.begin(), all.end(), v) == all.end()) all.push_back(v);
                return true;
            });
            AddVertexMoves(*other, info.Modifier, path, all);
            path.pop_back();
        }
    }
}

void TVertexMover::AddInfoObject(TVertexMoveInfo& info, TTopoObject& object) {
    // An object already in the record ends the recursion here, which keeps objects linked to each
    // other in a circle from looping.
    if (!info.AddObject(&object)) return;
    if (!IsInTopoList(objects_, &object)) {
        // objects_ gives the order reached and is what gets stored; heldObjects_ keeps a reference
        // to the same objects so that the bare pointers stay valid for the life of the mover.
        objects_.push_back(&object);
        heldObjects_.emplace_back(&object);
    }
    if (!net_.TopologyMode) return;
    TTopoVertex* const vertex = info.Vertex();
    std::vector<TTopoObject*> users = TopoObjectsUsing(vertex);
    std::vector<std::string> linked;
    const TStringList& list = object.GetLinkedObjects();
    // The identifiers are copied first, because the loop below can add objects to the net and
    // recurse while it walks them.
    for (int i = 0; i < list.Count(); ++i) linked.push_back(list.Get(i));
    for (const std::string& id : linked) {
        TTopoObject* other = net_.FindObject(id);
        if (!other) {
            // A linked object that is not in the net yet is added now. It may use the vertex too,
            // so the list of users is taken again before it is consulted.
            other = net_.AddObject(id, 0);
            users = TopoObjectsUsing(vertex);
        }
        // A link alone is not enough: the other object moves along only if it uses this very
        // vertex.
        if (IsInTopoList(users, other) && !info.HasObject(other)) {
            AddInfoObject(info, *other);
            users = TopoObjectsUsing(vertex);
        }
    }
}

// Walks depth first through the objects recorded at one vertex, starting from the moved one. Kind
// 0 stops the whole move, kind 1 passes through the object to its own relations, and kind 2 does
// the same but also reports the object as rigid. With any other value the walk does not go on
// through that object, though it may still be reached by way of another one. visited keeps mutual
// relations from looping.
void TVertexMover::CheckRelations(TTopoObject& object, const TVertexMoveInfo& info,
                                  std::vector<TTopoObject*>& visited, std::vector<TTopoObject*>& rigid) {
    visited.push_back(&object);
    // A copy: the walk below does not change the list, but keep it independent of it.
    const std::vector<ComPtr<TTopoObject>> objects = info.Objects();
    for (const ComPtr<TTopoObject>& item : objects) {
        TTopoObject* const other = item.Get();
        if (IsInTopoList(visited, other)) continue;
        switch (object.RelationTo(*other)) {
        case 0:
            throw Exception(kTopologyConflictText);
        case 1:
            CheckRelations(*other, info, visited, rigid);
            break;
        case 2:
            if (!IsInTopoList(rigid, other)) rigid.push_back(other);
            CheckRelations(*other, info, visited, rigid);
            break;
        default:
            break;
        }
    }
}

std::vector<TTopoSegment*> TVertexMover::CollectSegments(const TVertexMoveInfo& info) const {
    std::vector<TTopoNetObject*> items;
    CollectLinkedTopoItems(info.Vertex(), TTopoClass::Segment, items);
    std::vector<TTopoSegment*> segments;
    for (TTopoNetObject* item : items) {
        auto* segment = static_cast<TTopoSegment*>(item);
        const TTopoContour* contour = segment->Contour();
        // A segment that has no contour, or whose object does not take part in this move, is left
        // where it is even though it passes through the same vertex.
        if (!contour || !info.HasObject(contour->Object())) continue;
        segments.push_back(segment);
        if (!net_.TopologyMode) break;
    }
    return segments;
}

void TVertexMover::BuildModifiers(TContourModifierList& list, std::vector<ComPtr<TTopoEdge>>* edgesOut) {
    if (edgesOut) edgesOut->clear();
    const int32_t processed = ProcessedSlot();
    // The marks live on the edges and outlast a call, so those around the moved vertices are
    // cleared first. Without this a second preview would skip the edges drawn by the first.
    for (const auto& info : moveInfos_)
        for (TTopoNetObject* referrer : info->Vertex()->Referrers())
            if (referrer->TopoClass() == TTopoClass::Edge) static_cast<TTopoEdge*>(referrer)->SetSlot(processed, nullptr);

    cc::TContour& contour = list.Contour();
    // Any moved vertex is found through its slot, so an edge with two moved ends gets both
    // modifiers although it is drawn only once, while handling the first of them.
    const auto modifierOf = [this](const TTopoVertex* vertex) -> const TPointModifier* {
        const TVertexMoveInfo* info = FindMoveInfo(vertex);
        return info ? info->Modifier : nullptr;
    };
    for (const auto& info : moveInfos_) {
        const std::vector<TTopoSegment*> segments = CollectSegments(*info);
        std::vector<TTopoEdge*> taken;
        // Gathers candidate edges without repeats, skipping nil and those already drawn for an
        // earlier vertex.
        const auto take = [&taken, processed](TTopoEdge* edge) {
            if (edge && !edge->GetSlot(processed) && std::find(taken.begin(), taken.end(), edge) == taken.end())
                taken.push_back(edge);
        };
        if (net_.TopologyMode) {
            for (TTopoNetObject* referrer : info->Vertex()->Referrers())
                if (referrer->TopoClass() == TTopoClass::Edge) take(static_cast<TTopoEdge*>(referrer));
        } else {
            for (TTopoSegment* segment : segments) {
                TSegmentEdge* previous = nullptr;
                TSegmentEdge* next = nullptr;
                TopoSegmentEdgesAround(*segment, info->Vertex(), previous, next);
                if (previous) take(previous->Edge());
                if (next) take(next->Edge());
            }
        }
        for (TTopoEdge* edge : taken) {
            if (edge->GetSlot(processed)) continue;
            // An edge at the vertex is drawn only when one of the collected segments runs along
            // it; edges that belong solely to objects staying in place are dropped. The cast
            // relies on everything that refers to an edge being a segment edge.
            const bool used = std::any_of(edge->Referrers().begin(), edge->Referrers().end(), [&](TTopoNetObject* u) {
                const TTopoSegment* segment = static_cast<TSegmentEdge*>(u)->Segment();
                return std::find(segments.begin(), segments.end(), segment) != segments.end();
            });
            if (!used) continue;
            edge->SetSlot(processed, kVertexMoverProcessed);
            // Each edge becomes its own part of two commands, and the returned indices tie the
            // modifiers to its ends.
            const int32_t move = contour.MoveTo(edge->Src()->Point());
            const int32_t to = edge->IsStraight() ? contour.LineTo(edge->Dst()->Point())
                                                  : contour.ArcTo(edge->Dst()->Point(), edge->Convexity());
            if (const TPointModifier* modifier = modifierOf(edge->Src())) list.AddPointModifier(modifier, move);
            if (const TPointModifier* modifier = modifierOf(edge->Dst())) list.AddPointModifier(modifier, to);
            if (edgesOut) {
                // Two entries for two commands, so that edgesOut[i] belongs to command i. This
                // holds only if the contour was empty on entry, since edgesOut is cleared here but
                // the contour is not.
                edgesOut->emplace_back(nullptr);
                edgesOut->emplace_back(edge);
            }
        }
    }
}

// The first pass: it only reads the net. Every new point is computed before any vertex is
// replaced, so no transform sees a neighbour that has already moved.
std::vector<std::unique_ptr<TMoveInfoTransformPlan>> TVertexMover::MakePlans() const {
    std::vector<std::unique_ptr<TMoveInfoTransformPlan>> plans;
    for (const auto& info : moveInfos_) {
        if (!info->Modifier) continue;
        TTopoVertex* const vertex = info->Vertex();
        auto plan = std::make_unique<TMoveInfoTransformPlan>(info->Modifier->Transform(vertex->Point()));
        for (TTopoSegment* segment : CollectSegments(*info)) {
            if (segment->SingleVertex()) {
                plan->Actions.push_back(std::make_unique<TReplaceSegmentVertex>(segment));
            } else if (net_.TopologyMode) {
                // With shared topology the edge itself is changed, which carries every segment on
                // it along. An edge used by two collected segments gets the same action twice; the
                // repeat sets the same vertex again and changes nothing.
                for (const ComPtr<TSegmentEdge>& item : *segment->Edges()) {
                    TTopoEdge* const edge = item->Edge();
                    if (edge->Src() == vertex) plan->Actions.push_back(std::make_unique<TReplaceEdgeSrcVertex>(edge));
                    if (edge->Dst() == vertex) plan->Actions.push_back(std::make_unique<TReplaceEdgeDstVertex>(edge));
                }
            } else {
                TSegmentEdge* previous = nullptr;
                TSegmentEdge* next = nullptr;
                TopoSegmentEdgesAround(*segment, vertex, previous, next);
                if (previous) plan->Actions.push_back(std::make_unique<TReplaceSegmentEdgeDstVertex>(previous));
                if (next) plan->Actions.push_back(std::make_unique<TReplaceSegmentEdgeSrcVertex>(next));
            }
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

namespace {

// An edge's key by the points of its ends: in a net the point names the vertex.
using TPlannedEdgeKey = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t, int64_t>;

// Coordinates are compared bit by bit and convexity after quantising. The ends are ordered, so A
// to B and B to A give different keys.
TPlannedEdgeKey PlannedEdgeKey(const TDPoint& src, const TDPoint& dst, double convexity) {
    return {TopoBitsOf(src.X), TopoBitsOf(src.Y), TopoBitsOf(dst.X), TopoBitsOf(dst.Y), QuantiseConvexity(convexity)};
}

} // namespace

void TVertexMover::CheckPlannedEdges(const std::vector<std::unique_ptr<TMoveInfoTransformPlan>>& plans) const {
    struct TPlannedEdge {
        TDPoint Src, Dst;
    };
    std::map<const TTopoEdge*, TPlannedEdge> moved;
    std::map<TPlannedEdgeKey, int32_t> keys;
    bool any = false;
    // Only actions that change an edge in place are checked here; without one, the scan over the
    // whole net is spared.
    for (const auto& plan : plans)
        for (const auto& action : plan->Actions)
            if (dynamic_cast<const TEdgeVertexAction*>(action.get())) any = true;
    if (!any) return;
    net_.ForEachEdge([&keys](TTopoEdge* edge, bool&) {
        // Counts rather than a plain set, so that when one of two edges with equal keys moves
        // away, the key stays taken by the other.
        ++keys[PlannedEdgeKey(edge->Src()->Point(), edge->Dst()->Point(), edge->Convexity())];
    });
    // The keys the edges take one action after another, as the second pass changes them.
    for (const auto& plan : plans)
        for (const auto& action : plan->Actions) {
            const auto* edgeAction = dynamic_cast<const TEdgeVertexAction*>(action.get());
            if (!edgeAction) continue;
            const TTopoEdge* edge = edgeAction->Edge.Get();
            auto found = moved.find(edge);
            // An edge starts from its present ends and then keeps its simulated ones. When both
            // ends move, the second action therefore builds on the result of the first.
            if (found == moved.end())
                found = moved.emplace(edge, TPlannedEdge{edge->Src()->Point(), edge->Dst()->Point()}).first;
            TPlannedEdge next = found->second;
            (dynamic_cast<const TReplaceEdgeSrcVertex*>(edgeAction) ? next.Src : next.Dst) = plan->NewPoint;
            const TPlannedEdgeKey from = PlannedEdgeKey(found->second.Src, found->second.Dst, edge->Convexity());
            const TPlannedEdgeKey to = PlannedEdgeKey(next.Src, next.Dst, edge->Convexity());
            // A repeated action, or a vertex that moves onto its own point, leaves the key as it
            // was and must not count as a clash with itself.
            if (from == to) continue;
            // The test follows each intermediate state, so a key that a later action would have
            // freed still refuses the move. Nothing in the net has changed yet when this throws.
            if (keys.count(to) != 0) throw Exception(kTopoDuplicateKeyMessage);
            if (--keys[from] == 0) keys.erase(from);
            keys[to] = 1;
            found->second = next;
        }
}

void TVertexMover::Apply(IDataTransaction* transaction) {
    // Plans and check come first because both can throw; the net is changed only after they
    // succeed. The move records are not updated and keep referring to the vertices they were made
    // for.
    const std::vector<std::unique_ptr<TMoveInfoTransformPlan>> plans = MakePlans();
    CheckPlannedEdges(plans);
    for (const auto& plan : plans) {
        // This reference keeps the new vertex alive until the actions have attached it to segments
        // or edges.
        const ComPtr<TTopoVertex> vertex = net_.GetVertex(plan->NewPoint);
        for (const auto& action : plan->Actions) action->Apply(net_, vertex.Get());
    }
    if (transaction)
        net_.StoreObjects(objects_, *transaction);
    else
        RemoveBrokenTopoLinks();
}

bool TVertexMover::RemoveBrokenTopoLinks() {
    // With TopologyMode on this returns false without touching any links.
    return !net_.TopologyMode && net_.RemoveBrokenTopoLinks(objects_);
}

} // namespace korvo::Topo

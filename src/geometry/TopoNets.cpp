// The planar topology net: vertices and edges with their contour flags, the
// batched adding of contours (cuts found while adding, applied when the
// outermost batch closes), point location by a ray towards +X, and the
// enumerators over the two quadtrees.
#include "geometry/TopoNets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <new>
#include <numbers>
#include <unordered_set>

#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "geometry/TopoNetsRays.h"
#include "platform/RunTimeErrors.h"
#include "platform/Sanitizers.h"

namespace korvo::TopoNets {
namespace {

constexpr int32_t kVertexTreeCapacity = 64;
constexpr int32_t kEdgeTreeCapacity = TopoNetEdgeTreeCapacity;
// Vertices without edges EdgelessVertexMayLieOn tells one by one at most.
constexpr size_t kEdgelessVerticesTold = 32;
constexpr int32_t kReservedVertices = 32;
constexpr int32_t kReservedEdges = 32;
// Under the address sanitizer every vertex and edge block goes back to the
// allocator, and no vertex is kept for reuse, so that a use after the net let
// go of it is caught.
#if defined(KORVO_ASAN)
constexpr bool kKeepNetBlocks = false;
#else
constexpr bool kKeepNetBlocks = true;
#endif
// Vertices a net keeps for reuse at most, and edge blocks at most that a net
// keeps the thread's store from freeing: a net of a few thousand edges is
// filled and emptied as often as a small one.
constexpr int32_t kKeptNetRoom = 8192;
constexpr int32_t kKeptSpareVertices = kKeepNetBlocks ? kKeptNetRoom : 0;
constexpr const char* kActivityCaption = "Добавление контура в топосеть";

TTopoVertex* VertexOf(void* item) {
    return static_cast<TTopoVertex*>(static_cast<TObject*>(item));
}

TTopoEdge* EdgeOf(void* item) {
    return static_cast<TTopoEdge*>(static_cast<TObject*>(item));
}

// The tree items are the objects themselves.
void* TreeItem(TTopoVertex* vertex) {
    return vertex;
}
void* TreeItem(TTopoEdge* edge) {
    return edge;
}
TTopoVertex* TreeVertex(void* item) {
    return static_cast<TTopoVertex*>(item);
}
TTopoEdge* TreeEdge(void* item) {
    return static_cast<TTopoEdge*>(item);
}

void VertexTreeBounds(void* item, void* userData, TDRect& rect) {
    rect = Geomet::PointBox(TreeVertex(item)->Point(), static_cast<const TTopoNet*>(userData)->Tolerance());
}

void EdgeTreeBounds(void* item, void*, TDRect& rect) {
    rect = TreeEdge(item)->Bounds();
}

// Boxes of two straight edges more than gap apart: then
// Geometry::StraightEdgesApart holds for them (it is told from the kept
// boxes, without reading the vertices; a NaN makes neither test hold here).
inline bool StraightBoxesApart(const TDRect& a, const TDRect& b, double gap) {
    return a.X1 > b.X2 + gap || b.X1 > a.X2 + gap || a.Y1 > b.Y2 + gap || b.Y1 > a.Y2 + gap;
}

// A box that holds an arc: its ends grown by its height over the chord
// (half the chord times the bulge, the chord taken no shorter than it is).
TDRect CurvedHullBox(const TDPoint& a, const TDPoint& b, double convexity) {
    const double h = std::fabs(convexity) * (std::fabs(b.X - a.X) + std::fabs(b.Y - a.Y)) / 2;
    return {std::min(a.X, b.X) - h, std::min(a.Y, b.Y) - h, std::max(a.X, b.X) + h, std::max(a.Y, b.Y) + h};
}

// The vertex two edges share (V1 of a before its V2), or null.
const TTopoVertex* SharedVertex(const TTopoEdge& a, const TTopoEdge& b) {
    return a.V1() == b.V1() || a.V1() == b.V2()   ? a.V1()
           : a.V2() == b.V1() || a.V2() == b.V2() ? a.V2()
                                                  : nullptr;
}

int CompareValues(double a, double b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

// ---- Lists ---------------------------------------------------------------------------

namespace {

// A known counted object: one reference more.
void TakeItem(TObject* item) {
    static_cast<TRefObject*>(item)->AddRef();
}

// CheckRefCount's assertion, asked only of a count that fails it.
template <class T> void CheckCount(T* object) {
    if (object->RefCount() <= 0) CheckRefCount(object->RefCount(), object);
}

// What a not-owning list does when an item leaves: a checked release (a
// direct call for a vertex or an edge, whose counting is final).
template <class T> void ReleaseCounted(T* object) {
    CheckCount(object);
    object->Release();
}

void ReleaseItem(TObject* item) {
    ReleaseCounted(static_cast<TRefObject*>(item));
}

// What an owning list does when an item leaves (FreeRef): the links are cut
// under a temporary reference, then the list's reference goes.
template <class T> void FreeCounted(T* object) {
    CheckCount(object);
    object->AddRef();
    try {
        object->ReleaseLinks();
    } catch (...) {
        object->Release();
        throw;
    }
    object->Release();
    ReleaseCounted(object);
}

void FreeItem(TObject* item) {
    FreeCounted(static_cast<TRefObject*>(item));
}

// TRefObjectList::Notify for the net's lists: the item is taken on arrival
// and freed or released on deletion, then OnChange fires.
void NotifyNetList(TRefObjectList& list, void* ptr, TListNotification action) {
    TObject* const item = static_cast<TObject*>(ptr);
    if (action == TListNotification::lnAdded)
        TakeItem(item);
    else if (action == TListNotification::lnDeleted)
        list.OwnsObjects() ? FreeItem(item) : ReleaseItem(item);
    if (list.OnChange()) list.OnChange()(&list);
}

// TList::Add for the net's lists, whose Notify is final: the item is taken
// (a direct call for a vertex or an edge) and OnChange fires, as
// NotifyNetList does, without the call.
template <class T> void AddToNetList(TRefObjectList& list, T* item) {
    if (!item) {
        list.Add(item); // nothing to notify
        return;
    }
    list.AddUnnotified(item);
    item->AddRef();
    if (list.OnChange()) list.OnChange()(&list);
}

} // namespace

void TTopoEdgeList::Notify(void* ptr, TListNotification action) {
    NotifyNetList(*this, ptr, action);
}

TTopoEdge* TTopoEdgeList::Add(TTopoEdge* edge) {
    AddToNetList(*this, edge);
    return edge;
}

void TTopoEdgeList::Drop() {
    if (OnChange()) {
        SetCount(0);
        return;
    }
    // Freeing an edge unlinks it from its vertices only, never from this list.
    const std::span<void* const> items = Items();
    const bool owns = OwnsObjects();
    int32_t count = Count();
    try {
        for (; count > 0; --count) {
            void* const item = items[size_t(count - 1)];
            if (!item) continue;
            owns ? FreeCounted(EdgeOf(item)) : ReleaseCounted(EdgeOf(item));
        }
    } catch (...) {
        ForgetItems(count - 1); // the edge that failed had left, as with SetCount
        throw;
    }
    ForgetItems();
}

void TTopoEdgeList::ItemAdded(TObject* item) {
    TakeItem(item);
}

void TTopoEdgeList::ItemRemoved(TObject* item) {
    OwnsObjects() ? FreeItem(item) : ReleaseItem(item);
}

void TTopoVertexList::Notify(void* ptr, TListNotification action) {
    if (spares_ && action == TListNotification::lnDeleted && KeepSpare(static_cast<TTopoVertex*>(ptr))) {
        if (OnChange()) OnChange()(this);
        return;
    }
    NotifyNetList(*this, ptr, action);
}

bool TTopoVertexList::KeepSpare(TTopoVertex* vertex) {
    // FreeItem would find no link to cut and destroy the vertex.
    if (!OwnsObjects() || vertex->RefCount() != 1 || vertex->EdgeCount() != 0 ||
        spares_->size() >= size_t(kKeptSpareVertices))
        return false;
    spares_->push_back(vertex);
    return true;
}

void TTopoVertexList::ItemAdded(TObject* item) {
    TakeItem(item);
}

void TTopoVertexList::ItemRemoved(TObject* item) {
    OwnsObjects() ? FreeItem(item) : ReleaseItem(item);
}

TTopoVertex* TTopoVertexList::Add(TTopoVertex* vertex) {
    AddToNetList(*this, vertex);
    return vertex;
}

TTopoVertex* TTopoVertexList::AddNew(const TDPoint& point) {
    return Add(new TTopoVertex(point));
}

// ---- Blocks of vertices and edges ----------------------------------------------------

namespace {

// Freed blocks of one size kept for this thread's next objects: a net of a
// few dozen vertices and edges is built and dropped for every small
// operation, and blocks of these sizes miss the allocator's fast paths. At
// most kKeptNetBlocks are kept, and the room the thread's living nets
// asked for (Widen) besides; a block of another size (a derived object)
// and every block under the address sanitizer go to the allocator. Objects
// freed after the thread's store is gone (at thread exit) go there too.
constexpr int32_t kKeptNetBlocks = 512;

template <size_t Size>
class TNetBlockStore {
public:
    ~TNetBlockStore() {
        while (free_) {
            TFreeBlock* const next = free_->Next;
            ::operator delete(free_, Size);
            free_ = next;
        }
        Gone() = true;
    }
    static void* Take(size_t size) {
        if (size == Size && !Gone()) {
            TNetBlockStore& store = OfThisThread();
            if (TFreeBlock* const block = store.free_) {
                store.free_ = block->Next;
                --store.count_;
                return block;
            }
        }
        return ::operator new(size);
    }
    static void Give(void* block, size_t size) {
        if (size == Size && !Gone()) {
            TNetBlockStore& store = OfThisThread();
            if (store.count_ < kKeptNetBlocks + store.room_) {
                store.free_ = ::new (block) TFreeBlock{store.free_};
                ++store.count_;
                return;
            }
        }
        ::operator delete(block, size);
    }
    // A net keeps room for its blocks of the next contours while it lives
    // (all nets of the thread together kKeptNetRoom at most); Narrow gives
    // it back and frees the blocks beyond what is left.
    static void Widen(int32_t room) {
        if (Gone()) return;
        TNetBlockStore& store = OfThisThread();
        store.room_ = std::min(store.room_ + room, kKeptNetRoom);
    }
    static void Narrow(int32_t room) {
        if (Gone()) return;
        TNetBlockStore& store = OfThisThread();
        store.room_ = std::max(0, store.room_ - room);
        while (store.count_ > kKeptNetBlocks + store.room_) {
            TFreeBlock* const block = store.free_;
            store.free_ = block->Next;
            --store.count_;
            ::operator delete(block, Size);
        }
    }

private:
    struct TFreeBlock {
        TFreeBlock* Next;
    };
    static TNetBlockStore& OfThisThread() {
        thread_local TNetBlockStore store;
        return store;
    }
    // Plain, so that it outlives the store.
    static bool& Gone() {
        thread_local bool gone = false;
        return gone;
    }

    TFreeBlock* free_ = nullptr;
    int32_t count_ = 0;
    int32_t room_ = 0;
};

using TVertexBlocks = TNetBlockStore<sizeof(TTopoVertex)>;
using TEdgeBlocks = TNetBlockStore<sizeof(TTopoEdge)>;

} // namespace

void* TTopoVertex::operator new(size_t size) {
    return kKeepNetBlocks ? TVertexBlocks::Take(size) : ::operator new(size);
}

void TTopoVertex::operator delete(void* block, size_t size) {
    kKeepNetBlocks ? TVertexBlocks::Give(block, size) : ::operator delete(block, size);
}

void* TTopoEdge::operator new(size_t size) {
    return kKeepNetBlocks ? TEdgeBlocks::Take(size) : ::operator new(size);
}

void TTopoEdge::operator delete(void* block, size_t size) {
    kKeepNetBlocks ? TEdgeBlocks::Give(block, size) : ::operator delete(block, size);
}

// ---- TTopoVertex ---------------------------------------------------------------------

TTopoVertex::~TTopoVertex() = default;

void TTopoVertex::SetPoint(const TDPoint& point) {
    point_ = point;
    for (int32_t i = 0; i < edges_.Count(); ++i)
        edges_.GetItem(i)->UpdateBounds();
}

void TTopoVertex::ReleaseLinks() {
    edges_.Clear();
    TRefObject::ReleaseLinks();
}

void TTopoVertex::Renew(const TDPoint& point) {
    point_ = point;
    tag_ = 0;
    contours_ = TBitArray();
}

// ---- TTopoEdge -----------------------------------------------------------------------

TTopoEdge::TTopoEdge(TTopoVertex* v1, const TDArcInfo& record, TTopoVertex* v2)
    : v1_(v1), v2_(v2), convexity_(record.Convexity), center_(record.Center), radius_(record.Radius),
      sweep_(record.Sweep) {
    UpdateBounds();
    v1->AddRef();
    v2->AddRef();
    v1->Edges().Add(this);
    v2->Edges().Add(this);
}

TTopoEdge::~TTopoEdge() {
    ReleaseCounted(v1_);
    ReleaseCounted(v2_);
}

void TTopoEdge::ReleaseLinks() {
    TRefObject::ReleaseLinks();
    // The vertices of a net being emptied have let go of their edges already.
    if (v1_ && v1_->EdgeCount() > 0) v1_->Edges().Remove(this);
    if (v2_ && v2_->EdgeCount() > 0) v2_->Edges().Remove(this);
}

void TTopoEdge::UpdateBounds() {
    // A straight edge's bounds are the box of its ends, as EdgeBounds gives them.
    const bool straight = std::fabs(convexity_) <= Geometry::kStraightConvexity;
    bounds_ = straight ? Geometry::RectFromPoints(v1_->Point(), v2_->Point())
                       : Geometry::EdgeBounds(GetEdgeRecord());
    const TDPoint& a = v1_->Point();
    const TDPoint& b = v2_->Point();
    hullBox_ = straight ? bounds_ : CurvedHullBox(a, b, convexity_);
    endsSize_ = Geometry::EdgeEndsSize(GetArc());
    endsAreNumbers_ = !std::isnan(a.X) && !std::isnan(a.Y) && !std::isnan(b.X) && !std::isnan(b.Y);
}

TDArcInfo TTopoEdge::GetEdgeRecord() const {
    TDArcInfo record;
    record.P1 = v1_->Point();
    record.P2 = v2_->Point();
    record.Convexity = convexity_;
    record.Center = center_;
    record.Sweep = sweep_;
    record.Radius = radius_;
    return record;
}

void TTopoEdge::MarkContour(int32_t contour, bool closed) {
    if (contour == -1) return;
    v1_->SetContour(contour, true);
    v2_->SetContour(contour, true);
    if (!member_.GetBit(contour)) {
        member_.SetBit(contour, true);
        evenPass_.SetBit(contour, false);
    } else if (closed) {
        evenPass_.SetBit(contour, !evenPass_.GetBit(contour));
    }
    (closed ? fromClosedPart_ : fromOpenPart_).SetBit(contour, true);
}

TDPoint TTopoEdge::LeftmostPoint() const {
    const TDPoint& p1 = v1_->Point();
    const TDPoint& p2 = v2_->Point();
    TDPoint result = p1.X < p2.X ? p1 : p2;
    if (Geometry::ArcIsCurved(GetArc()) &&
        Geometry::AngleInSweep(sweep_, Geometry::PolarAngle(center_, p1), std::numbers::pi)) {
        const TDPoint left{center_.X - radius_, center_.Y};
        if (left.X < result.X) result = left;
    }
    return result;
}

void TTopoEdge::CopyContourFlags(const TTopoEdge& other) {
    member_.Copy(other.member_);
    evenPass_.Copy(other.evenPass_);
    bodySide_.Copy(other.bodySide_);
    fromClosedPart_.Copy(other.fromClosedPart_);
    fromOpenPart_.Copy(other.fromOpenPart_);
}

void TTopoEdge::MergeContourFlags(int32_t contour, const TTopoEdge& source) {
    const int32_t c = contour;
    if (!member_.GetBit(c)) {
        member_.SetBit(c, true);
        bodySide_.SetBit(c, source.bodySide_.GetBit(c));
        evenPass_.SetBit(c, source.evenPass_.GetBit(c));
        fromClosedPart_.SetBit(c, source.fromClosedPart_.GetBit(c));
        fromOpenPart_.SetBit(c, source.fromOpenPart_.GetBit(c));
        return;
    }
    // Closed passes over closed passes add up: the parity flips only for an
    // odd number of the source's.
    if (source.fromClosedPart_.GetBit(c))
        evenPass_.SetBit(c, fromClosedPart_.GetBit(c) ? evenPass_.GetBit(c) == source.evenPass_.GetBit(c)
                                                      : source.evenPass_.GetBit(c));
    fromClosedPart_.SetBit(c, fromClosedPart_.GetBit(c) || source.fromClosedPart_.GetBit(c));
    fromOpenPart_.SetBit(c, fromOpenPart_.GetBit(c) || source.fromOpenPart_.GetBit(c));
}

int CompareEdgesByLeftmostX(void* item1, void* item2) {
    return CompareValues(EdgeOf(item1)->LeftmostPoint().X, EdgeOf(item2)->LeftmostPoint().X);
}

int CompareEdgesByLengthDesc(void* item1, void* item2) {
    return CompareValues(Geometry::EdgeLength(EdgeOf(item2)->GetEdgeRecord()),
                         Geometry::EdgeLength(EdgeOf(item1)->GetEdgeRecord()));
}

void SortEdgesByLeftmostX(TList& edges) {
    edges.SortByKey([](void* item) { return EdgeOf(item)->LeftmostPoint().X; });
}

void SortEdgesByLengthDesc(TList& edges) {
    edges.SortByKey([](void* item) { return -Geometry::EdgeLength(EdgeOf(item)->GetEdgeRecord()); });
}

namespace {

// Stable by ascending key, as TList::SortByKey orders: a few edges by
// insertion, which needs no buffer; with a NaN key (no strict order) or many
// edges by std::stable_sort, exactly as that does.
void StableSortKeyedEdges(TKeyedEdges& edges) {
    constexpr size_t kInsertionSortEdges = 32;
    const bool ordered = std::none_of(edges.begin(), edges.end(), [](const auto& e) { return std::isnan(e.first); });
    StableSortSmall(edges, kInsertionSortEdges, [](const auto& a, const auto& b) { return a.first < b.first; },
                    ordered);
}

template <class TKey> void KeyNetEdges(const TTopoNet& net, TKeyedEdges& edges, const TKey& key) {
    edges.clear();
    edges.reserve(size_t(net.GetEdgeCount()));
    for (void* const item : net.Edges().Items())
        edges.emplace_back(key(EdgeOf(item)), EdgeOf(item));
    StableSortKeyedEdges(edges);
}

} // namespace

void KeyEdgesByLeftmostX(const TTopoNet& net, TKeyedEdges& edges) {
    KeyNetEdges(net, edges, [](const TTopoEdge* edge) { return edge->LeftmostPoint().X; });
}

void KeyEdgesByLengthDesc(const TTopoNet& net, TKeyedEdges& edges) {
    KeyNetEdges(net, edges, [](const TTopoEdge* edge) { return -Geometry::EdgeLength(edge->GetEdgeRecord()); });
}

// ---- Split points --------------------------------------------------------------------

TEdgeSplitPoints::TEdgeSplitPoints(TTopoEdge* edge) : TTopoVertexList(false) {
    SetEdge(edge);
}

TEdgeSplitPoints::~TEdgeSplitPoints() {
    Clear();
    if (edge_) ReleaseItem(edge_);
}

void TEdgeSplitPoints::Release() {
    SetCount(0);
    TTopoEdge* const edge = edge_;
    edge_ = nullptr;
    if (edge) ReleaseItem(edge);
}

void TEdgeSplitPoints::SetEdge(TTopoEdge* edge) {
    KORVO_ASSERT(!edge_ && Count() == 0);
    TakeItem(edge);
    edge_ = edge;
}

TEdgeSplitPoints& TEdgeSplitPointList::ForEdge(TTopoEdge* edge) {
    if (count_ <= kLinearEntries) {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[size_t(i)]->Edge() == edge) return *items_[size_t(i)];
    } else {
        const auto found = index_.find(edge);
        if (found != index_.end()) return *found->second;
    }
    if (size_t(count_) < items_.size())
        items_[size_t(count_)]->SetEdge(edge);
    else
        items_.push_back(std::make_unique<TEdgeSplitPoints>(edge));
    TEdgeSplitPoints* const entry = items_[size_t(count_++)].get();
    if (count_ > kLinearEntries) {
        if (index_.empty())
            for (int32_t i = 0; i + 1 < count_; ++i)
                index_.emplace(items_[size_t(i)]->Edge(), items_[size_t(i)].get());
        index_.emplace(edge, entry);
    }
    return *entry;
}

TEdgeSplitPoints& TEdgeSplitPointList::GetItem(int32_t index) const {
    CheckRange(index, Count());
    return *items_[size_t(index)];
}

void TEdgeSplitPointList::Clear() {
    index_.clear();
    const int32_t count = count_;
    count_ = 0;
    for (int32_t i = 0; i < count; ++i)
        items_[size_t(i)]->Release();
}

// ---- TTopoNet: lifecycle -------------------------------------------------------------

TTopoNet::TTopoNet(TTaskExecution& taskExecution, double tolerance, uint8_t options, int32_t treeRoom)
    : taskExecution_(&taskExecution), tolerance_(Geometry::ClampTolerance(tolerance)), options_(options),
      vertexTree_(VertexTreeBounds, kVertexTreeCapacity - std::clamp(treeRoom, 0, kVertexTreeCapacity - 1), this),
      edgeTree_(EdgeTreeBounds, kEdgeTreeCapacity - std::clamp(treeRoom, 0, kEdgeTreeCapacity - 1), nullptr) {}

// Room for a small net's vertices and edges, made with the first vertex (a
// net left empty makes none), so that their lists do not grow by steps from
// one item.
void TTopoNet::ReserveLists() {
    vertices_.SetCapacity(kReservedVertices);
    edges_.SetCapacity(kReservedEdges);
}

TTopoNet::~TTopoNet() {
    DropEdgesAndVertices(false);
    for (TTopoVertex* const vertex : spareVertices_)
        ReleaseItem(vertex);
    TEdgeBlocks::Narrow(edgeBlockRoom_);
    // The trees hold plain pointers and go with the members.
}

void TTopoNet::DropEdgesAndVertices(bool keepSpares) {
    splitPoints_.Clear();
    edgelessVertices_.clear();
    edgelessPruneAt_ = 0;
    // The vertices let go of their edges in one pass each, so that freeing an
    // edge finds nothing left to unlink (their room stays for a reuse).
    for (int32_t i = 0; i < vertices_.Count(); ++i)
        vertices_.GetItem(i)->Edges().Drop();
    if (keepSpares && kKeepNetBlocks && edges_.Count() > edgeBlockRoom_) {
        const int32_t room = std::min(edges_.Count(), kKeptNetRoom);
        TEdgeBlocks::Widen(room - edgeBlockRoom_);
        edgeBlockRoom_ = room;
    }
    // Emptied from the end as Clear does, keeping their room for the next
    // contours.
    edges_.Drop();
    if (keepSpares) vertices_.SetSpares(&spareVertices_);
    try {
        vertices_.SetCount(0);
    } catch (...) {
        vertices_.SetSpares(nullptr);
        throw;
    }
    vertices_.SetSpares(nullptr);
}

TTopoVertex* TTopoNet::RenewSpareVertex(const TDPoint& point) {
    TTopoVertex* const vertex = spareVertices_.back();
    spareVertices_.pop_back();
    vertex->Renew(point);
    try {
        vertices_.Add(vertex);
    } catch (...) {
        ReleaseItem(vertex);
        throw;
    }
    vertex->Release(); // the spare's reference; the list holds it now
    return vertex;
}

void TTopoNet::Clear() {
    Reset(tolerance_);
}

void TTopoNet::Reset(double tolerance) {
    Empty(tolerance, false);
}

void TTopoNet::ResetAsNew(double tolerance) {
    Empty(tolerance, true);
}

void TTopoNet::Empty(double tolerance, bool asNew) {
    // The trees ask for the rectangles of what they hold: they go first.
    if (asNew) {
        vertexTree_.ClearAsNew();
        edgeTree_.ClearAsNew();
    } else {
        vertexTree_.Clear();
        edgeTree_.Clear();
    }
    DropEdgesAndVertices(true);
    contourCount_ = 0;
    contourBounds_.clear();
    tolerance_ = Geometry::ClampTolerance(tolerance);
}

void TTopoNet::DoChange() {
    if (onChange_) onChange_(this);
}

// ---- Vertices and edges --------------------------------------------------------------

namespace {

// Closed: touching rectangles meet.
inline bool Meet(const TDRect& a, const TDRect& b) {
    return a.X1 <= b.X2 && b.X1 <= a.X2 && a.Y1 <= b.Y2 && b.Y1 <= a.Y2;
}

inline bool Near(const TDPoint& a, const TDPoint& b, double tol) {
    return std::fabs(a.X - b.X) <= tol && std::fabs(a.Y - b.Y) <= tol;
}

} // namespace

// For a node that meets r. A leaf is collected; an inner node only when r
// spans one of its middle lines (its own vertices straddle them), or for the
// root when r reaches beyond it (vertices beyond the root's rectangle stay in
// the root). The children that meet r are told from the middle lines.
// A node with a single child that meets r (the usual case for the small
// boxes searched) is left for that child without a call.
void TTopoNet::CollectVertexNodes(TQTreeNode& start, const TDRect& r, bool isRoot) {
    TQTreeNode* node = &start;
    for (;;) {
        if (!node->HasChildren()) {
            vertexNodes_.push_back(node);
            return;
        }
        const TDRect& n = node->Rect();
        const double midX = node->Center().X;
        const double midY = node->Center().Y;
        if ((r.X1 <= midX && midX <= r.X2) || (r.Y1 <= midY && midY <= r.Y2) ||
            (isRoot && !(n.X1 <= r.X1 && r.X2 <= n.X2 && n.Y1 <= r.Y1 && r.Y2 <= n.Y2)))
            vertexNodes_.push_back(node);
        const uint8_t meeting = node->QuadrantsMeeting(r);
        if (meeting != 0 && (meeting & (meeting - 1)) == 0) {
            node = node->GetChild(std::countr_zero(meeting));
            isRoot = false;
            continue;
        }
        for (int32_t q = 0; q < 4; ++q)
            if (meeting & (1u << q)) CollectVertexNodes(*node->GetChild(q), r, false);
        return;
    }
}

// vertexNodes_: the nodes whose vertices' tree boxes may meet r, as a walk
// from the root lists them. Above an entry node the walk collects nothing
// (r spans none of their middle lines and lies inside the root).
void TTopoNet::GatherVertexNodes(const TDRect& r) {
    TQTreeNode* const entry = vertexTree_.EntryNode(r);
    TQTreeNode* const root = vertexTree_.GetRoot();
    vertexNodes_.clear();
    if (entry != root)
        CollectVertexNodes(*entry, r, false);
    else if (!Meet(r, root->Rect()))
        vertexNodes_.push_back(root);
    else
        CollectVertexNodes(*root, r, true);
}

TTopoVertex* TTopoNet::FindVertex(const TDPoint& point) {
    GatherVertexNodes(Geomet::PointBox(point, 2 * tolerance_));
    for (auto node = vertexNodes_.rbegin(); node != vertexNodes_.rend(); ++node) {
        for (void* const item : (*node)->Items().Items()) {
            TTopoVertex* const vertex = TreeVertex(item);
            if (Near(vertex->Point(), point, tolerance_)) return vertex;
        }
    }
    return nullptr;
}

// FindVertex's search over the box that holds the tree boxes of every
// vertex within reach (a vertex's tree box is its point grown by the
// tolerance).
bool TTopoNet::VertexStandsAlone(const TTopoVertex* v, double reach) {
    const TDPoint& point = v->Point();
    const TDRect r = Geomet::PointBox(point, reach + tolerance_);
    GatherVertexNodes(r);
    for (const TQTreeNode* const node : vertexNodes_)
        for (void* const item : node->Items().Items()) {
            const TTopoVertex* const other = TreeVertex(item);
            if (other != v && Near(other->Point(), point, reach)) return false;
        }
    return true;
}

// IntersectEdges finds nothing for such edges, or places within the
// tolerance of their common end (Geometry::StraightRightAngleAtCommonEnd);
// with no other vertex within twice the tolerance of that end, the search
// FindIntersections runs for such a place finds the shared vertex, an end of
// both edges, and records nothing.
bool TTopoNet::MeetOnlyAtSharedVertex(const TTopoEdge& a, const TTopoEdge& b, const TDArc& arcA,
                                      const TDArc& arcB) {
    const TTopoVertex* const shared = SharedVertex(a, b);
    if (!shared) return false;
    // Each edge's other end well off the other's line: IntersectEdges gives
    // the shared end itself (a place near a common end snaps to it) or
    // nothing, and the search for that end finds the shared vertex.
    const TTopoVertex* const endA = a.V1() == shared ? a.V2() : a.V1();
    const TTopoVertex* const endB = b.V1() == shared ? b.V2() : b.V1();
    if (endA != shared && endB != shared && Geometry::PointOffStraightEdgeLine(arcB, endA->Point(), tolerance_) &&
        Geometry::PointOffStraightEdgeLine(arcA, endB->Point(), tolerance_))
        return true;
    return Geometry::StraightRightAngleAtCommonEnd(arcA, arcB, tolerance_) &&
           VertexStandsAlone(shared, 2 * tolerance_);
}

// A point PointOnEdge finds on a straight edge or its ends lies in the
// edge's box grown by the tolerance (the test's rounding aside): one outside
// the box grown by twice that and an allowance for rounding is on neither.
// Past kEdgelessVerticesTold vertices the list is only pruned each time it
// has doubled, and the search runs.
bool TTopoNet::EdgelessVertexMayLieOn(const TDArc& arc, double tol) {
    if (edgelessVertices_.empty()) return false;
    if (edgelessVertices_.size() > kEdgelessVerticesTold) {
        if (edgelessVertices_.size() < edgelessPruneAt_) return true;
        std::erase_if(edgelessVertices_, [](const TTopoVertex* vertex) { return vertex->EdgeCount() > 0; });
        edgelessPruneAt_ = 2 * edgelessVertices_.size();
        if (edgelessVertices_.size() > kEdgelessVerticesTold) return true;
    }
    size_t kept = 0;
    for (TTopoVertex* const vertex : edgelessVertices_)
        if (vertex->EdgeCount() == 0) edgelessVertices_[kept++] = vertex;
    edgelessVertices_.resize(kept);
    if (kept == 0) return false;
    if (!Geometry::ArcIsStraight(arc)) return true;
    const double x1 = std::min(arc.P1.X, arc.P2.X), x2 = std::max(arc.P1.X, arc.P2.X);
    const double y1 = std::min(arc.P1.Y, arc.P2.Y), y2 = std::max(arc.P1.Y, arc.P2.Y);
    const double ends = std::max({std::fabs(arc.P1.X), std::fabs(arc.P1.Y), std::fabs(arc.P2.X), std::fabs(arc.P2.Y)});
    for (const TTopoVertex* const vertex : edgelessVertices_) {
        const TDPoint& p = vertex->Point();
        const double margin = 2 * tol + 1e-9 * (1 + std::max({ends, std::fabs(p.X), std::fabs(p.Y)}));
        if (!(p.X < x1 - margin || p.X > x2 + margin || p.Y < y1 - margin || p.Y > y2 + margin)) return true;
    }
    return false;
}

TTopoVertex* TTopoNet::FindOrAddVertex(const TDPoint& point) {
    if (TTopoVertex* const found = FindVertex(point)) return found;
    return NewTreeVertex(point);
}

TTopoVertex* TTopoNet::NewTreeVertex(const TDPoint& point) {
    if (vertices_.Capacity() == 0) ReserveLists();
    TTopoVertex* const vertex = spareVertices_.empty() ? vertices_.AddNew(point) : RenewSpareVertex(point);
    edgelessVertices_.push_back(vertex);
    vertexTree_.Add(TreeItem(vertex));
    return vertex;
}

void TTopoNet::AddVertex(TTopoVertex* vertex) {
    vertices_.Add(vertex);
    edgelessVertices_.push_back(vertex);
    vertexTree_.Add(TreeItem(vertex));
    DoChange();
}

TTopoEdge* TTopoNet::FindEdge(const TDArcInfo& record) {
    TTopoVertex* const v1 = FindVertex(record.P1);
    if (!v1) return nullptr;
    TTopoVertex* const v2 = FindVertex(record.P2);
    if (!v2) return nullptr;
    return FindEdgeBetween(v1, v2, record);
}

// The edges at v1 that end at v2 too (either way round), by middle point.
TTopoEdge* TTopoNet::FindEdgeBetween(TTopoVertex* v1, TTopoVertex* v2, const TDArcInfo& record) {
    // The record's middle, worked out at the first edge that ends at v2.
    std::optional<TDPoint> middle;
    for (int32_t i = 0; i < v1->EdgeCount(); ++i) {
        TTopoEdge* const edge = v1->GetEdge(i);
        if (edge->V1() != v2 && edge->V2() != v2) continue;
        if (!middle) middle = Geometry::ArcMidPoint(record, tolerance_);
        if (Geometry::PointsNear(Geometry::ArcMidPoint(edge->GetEdgeRecord(), tolerance_), *middle,
                                 tolerance_))
            return edge;
    }
    return nullptr;
}

TTopoEdge* TTopoNet::AddEdge(int32_t contour, bool closed, const TDArcInfo& record) {
    TTopoVertex* const v1 = FindOrAddVertex(record.P1);
    TTopoVertex* const v2 = FindOrAddVertex(record.P2);
    return AddEdgeBetween(v1, v2, contour, closed, record);
}

TTopoEdge* TTopoNet::AddEdgeBetween(TTopoVertex* v1, TTopoVertex* v2, int32_t contour, bool closed,
                                    const TDArcInfo& record) {
    TTopoEdge* const edge = edges_.Add(new TTopoEdge(v1, record, v2));
    edgeTree_.Add(TreeItem(edge));
    if (contour != -1) {
        edge->MarkContour(contour, closed);
        if (closed) edge->AddPasses(1);
        DoChange();
    }
    return edge;
}

// FindEdge, then AddEdge, with each end searched once: nothing is added
// between the searches, so a second search would find the same vertex. Only
// a new vertex at P1 sends P2 to be searched again (it may be that vertex).
TTopoEdge* TTopoNet::AddOrMergeEdge(int32_t contour, bool closed, const TDArcInfo& record) {
    TTopoVertex* ends[2];
    return AddOrMergeEdgeKnown(contour, closed, record, {}, ends);
}

TTopoEdge* TTopoNet::AddOrMergeEdgeKnown(int32_t contour, bool closed, const TDArcInfo& record,
                                         std::initializer_list<TTopoVertex*> known, TTopoVertex* (&ends)[2],
                                         bool search) {
    TTopoVertex*& v1 = ends[0];
    TTopoVertex*& v2 = ends[1];
    v1 = FindVertexKnown(record.P1, known, search);
    v2 = nullptr;
    if (v1) {
        v2 = FindVertexKnown(record.P2, known, search);
        if (!v2) {
            v2 = NewTreeVertex(record.P2);
        } else if (TTopoEdge* const found = FindEdgeBetween(v1, v2, record)) {
            found->MarkContour(contour, closed);
            if (closed && contour != -1) found->AddPasses(found->V1() == v1 ? 1 : -1);
            return found;
        }
    } else {
        v1 = NewTreeVertex(record.P1);
        // Without the search only a known vertex can stand at P2 (the search
        // would find it, the only net vertex within the tolerance of its point).
        v2 = search ? FindOrAddVertex(record.P2) : FindVertexKnown(record.P2, known, false);
        if (!v2) v2 = NewTreeVertex(record.P2);
    }
    return AddEdgeBetween(v1, v2, contour, closed, record);
}

TTopoVertex* TTopoNet::FindVertexKnown(const TDPoint& point, std::initializer_list<TTopoVertex*> known,
                                       bool search) {
    for (TTopoVertex* const vertex : known)
        if (vertex && vertex->Point().X == point.X && vertex->Point().Y == point.Y) return vertex;
    return search ? FindVertex(point) : nullptr;
}

// The tree asks for the edge's rectangle: it leaves the tree while it lives.
void TTopoNet::RemoveEdge(TTopoEdge* edge) {
    edgelessVertices_.push_back(edge->V1());
    edgelessVertices_.push_back(edge->V2());
    edgeTree_.Remove(TreeItem(edge));
    edges_.Remove(edge);
    DoChange();
}

// RemoveEdge without leaving Edges: the edge is out of the tree and of its
// vertices' lists; SplitEdges takes all such edges out of Edges in one pass.
void TTopoNet::DetachEdge(TTopoEdge* edge) {
    edgelessVertices_.push_back(edge->V1());
    edgelessVertices_.push_back(edge->V2());
    edgeTree_.Remove(TreeItem(edge));
    edge->ReleaseLinks();
    DoChange();
}

void TTopoNet::CopyVertices(TTopoVertexList& list) const {
    list.Assign(vertices_);
}

void TTopoNet::CopyEdges(TTopoEdgeList& list) const {
    list.Assign(edges_);
}

// ---- Tags -----------------------------------------------------------------------------

void TTopoNet::SaveTags(TStream& stream) const {
    stream.SetSize(0);
    stream.SetPosition(0);
    for (int32_t i = 0; i < vertices_.Count(); ++i)
        StreamWriteInteger(stream, vertices_.GetItem(i)->Tag());
    for (int32_t i = 0; i < edges_.Count(); ++i)
        StreamWriteInteger(stream, edges_.GetItem(i)->Tag());
}

void TTopoNet::LoadTags(TStream& stream) {
    const int64_t needed = 4 * (int64_t(vertices_.Count()) + edges_.Count());
    if (stream.Size() < needed) throw EReadError("Stream read error");
    stream.SetPosition(0);
    for (int32_t i = 0; i < vertices_.Count(); ++i)
        vertices_.GetItem(i)->SetTag(StreamReadInteger(stream));
    for (int32_t i = 0; i < edges_.Count(); ++i)
        edges_.GetItem(i)->SetTag(StreamReadInteger(stream));
}

// ---- Batches -------------------------------------------------------------------------

void TTopoNet::BeginAddContours() {
    if (batchDepth_ == 0) {
        splitPoints_.Clear();
        taskExecution_->BeginActivity(kActivityCaption, -1);
    }
    ++batchDepth_;
}

void TTopoNet::EndAddContours() {
    KORVO_ASSERT(batchDepth_ > 0);
    if (--batchDepth_ > 0) return;
    try {
        RemoveDuplicateSplitPoints();
        SortSplitPoints();
        SplitEdges();
    } catch (...) {
        taskExecution_->EndActivity();
        throw;
    }
    taskExecution_->EndActivity();
}

bool TTopoNet::PartTaken(bool closed) const {
    const bool closedParts = (options_ & TopoNetClosedParts) != 0;
    const bool openParts = (options_ & TopoNetOpenParts) != 0;
    return closedParts == closed || openParts == !closed;
}

void TTopoNet::AddContour(const Contours::TContour& contour) {
    AddContourEdges(contour, nullptr, false);
}

void TTopoNet::AddContour(const Contours::TContour& contour, const std::function<bool(const TDArc&)>& keep) {
    AddContourEdges(contour, &keep, false);
}

void TTopoNet::AddContourApart(const Contours::TContour& rings) {
    AddContourEdges(rings, nullptr, true);
}

bool TTopoNet::GatherHeld(THeldBoxes& held) const {
    held.Boxes.clear();
    Geometry::SetRectEmpty(held.Bounds);
    const auto add = [&held](const TDRect& r) {
        held.Bounds = held.Boxes.empty() ? r
                                         : TDRect{std::min(held.Bounds.X1, r.X1), std::min(held.Bounds.Y1, r.Y1),
                                                  std::max(held.Bounds.X2, r.X2), std::max(held.Bounds.Y2, r.Y2)};
        held.Boxes.push_back(r);
    };
    for (void* const item : edges_.Items()) {
        const TTopoEdge* const edge = EdgeOf(item);
        if (!(std::fabs(edge->Convexity()) <= Geometry::kStraightConvexity)) return false;
        add(edge->Bounds());
    }
    // A vertex with edges is a corner of their boxes.
    for (int32_t i = 0; i < vertices_.Count(); ++i) {
        const TTopoVertex* const vertex = vertices_.GetItem(i);
        const TDPoint& p = vertex->Point();
        if (std::isnan(p.X) || std::isnan(p.Y)) return false;
        if (vertex->EdgeCount() == 0) add({p.X, p.Y, p.X, p.Y});
    }
    for (const TDRect& r : held.Boxes)
        if (std::isnan(r.X1) || std::isnan(r.Y1) || std::isnan(r.X2) || std::isnan(r.Y2)) return false;
    // Past a few boxes their bounds alone, so that the test stays short.
    if (held.Boxes.size() > kHeldBoxesTold) held.Boxes.assign(1, held.Bounds);
    return true;
}

// An edge kept apart from what the net held when the rings came (the boxes
// of its edges, all straight, each then its HullBox, and the points of its
// vertices without edges; past a few, their bounds): more than four
// tolerances and an allowance for rounding between the edge's box and each
// of them, along X or Y.
//  - FindIntersections passes every edge that was held on its first test
//    (StraightBoxesApart at four tolerances).
//  - The vertices the net makes after that, the cuts of straight edges, lie
//    where Geometry::PointOnSegment puts them for a held edge: in its box
//    grown by the tolerance (and a rounding far below the allowance). So no
//    vertex but the rings' own lies within three tolerances of the edge's
//    ends, and a search there finds only ring vertices.
//  - Rings as RingCutterStaysWhole keeps them have vertices more than four
//    tolerances apart (no two the same point), none within four tolerances
//    of an edge it does not end, and no two edges meeting but at the ends
//    they share: a search at a ring vertex finds no other, and the edge
//    meets no other ring edge but at its own ends (a crossing would put a
//    point within the tolerance of both edges, so an end of one within two
//    tolerances of the other). The edges cut nothing and are cut by nothing
//    but lone vertices, which are searched for as ever.
bool TTopoNet::EdgeKeptApart(const TDArcInfo& record, const THeldBoxes& held) const {
    if (!(std::fabs(record.Convexity) <= Geometry::kStraightConvexity)) return false;
    const TDRect box = Geometry::RectFromPoints(record.P1, record.P2);
    const TDRect& all = held.Bounds;
    const double size = std::max({std::fabs(all.X1), std::fabs(all.Y1), std::fabs(all.X2), std::fabs(all.Y2),
                                  std::fabs(box.X1), std::fabs(box.Y1), std::fabs(box.X2), std::fabs(box.Y2)});
    const double gap = CleanRingClearance(tolerance_, size);
    return std::all_of(held.Boxes.begin(), held.Boxes.end(),
                       [&](const TDRect& r) { return StraightBoxesApart(r, box, gap); });
}

void TTopoNet::AddContourEdges(const Contours::TContour& contour, const std::function<bool(const TDArc&)>* keep,
                               bool apart) {
    THeldBoxes& held = heldBoxes_;
    if (apart) apart = GatherHeld(held);
    BeginAddContours();
    try {
        taskExecution_->Tick();
        const int32_t c = contourCount_;
        contourCount_ = CheckedAdd(contourCount_, 1);
        // With keep, the bounds of the edges kept.
        TDRect bounds;
        if (keep || !contour.GetBounds(bounds)) Geometry::SetRectEmpty(bounds);
        contourBounds_.resize(size_t(contourCount_));

        Contours::TPartEdgeEnum e;
        for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
            const Contours::TContourPart& part = *contour.GetPart(i);
            const bool closed = part.Closed();
            if (!PartTaken(closed)) continue;
            // Each edge mostly starts where the previous one ended, and the
            // last ends where the first started.
            TTopoVertex* first = nullptr;
            TTopoVertex* ends[2] = {};
            for (bool more = e.First(part, TopoNetMinEdgeLength); more; more = e.Next()) {
                // The known vertices only spare searches, so a gap does them no harm.
                if (keep && !(*keep)(e.Edge)) continue;
                const TDArcInfo record = Geometry::ArcToEdge(e.Edge);
                // A net that held nothing keeps every edge apart.
                const bool alone = apart && EdgeKeptApart(record, held);
                TTopoEdge* const edge = AddOrMergeEdgeKnown(c, closed, record, {ends[1], first}, ends, !alone);
                if (keep) Geometry::RectUnion(bounds, edge->Bounds());
                if (alone)
                    FindLoneVerticesOn(edge);
                else
                    FindIntersections(edge);
                if (!first) first = ends[0];
            }
        }
        contourBounds_[size_t(c)] = bounds;

        if (options_ & TopoNetPoints) {
            Geometry::TDPointArray points;
            Contours::AddStartPointsOfSmallParts(contour, points, tolerance_);
            for (int32_t i = 0; i < points.Count; ++i) {
                const TDPoint& p = points.Items[size_t(i)];
                TTopoVertex* vertex = FindVertex(p);
                if (!vertex) {
                    vertex = NewTreeVertex(p);
                    SplitEdgeAtVertex(vertex);
                }
                vertex->SetContour(c, true);
            }
        }
    } catch (...) {
        EndAddContours();
        throw;
    }
    EndAddContours();
}

void TTopoNet::AddContours(const Contours::TContourList& contours) {
    BeginAddContours();
    try {
        for (int32_t i = 0; i < contours.Count(); ++i) {
            if (taskExecution_->IsTerminated()) break;
            AddContour(*contours.GetItem(i));
        }
    } catch (...) {
        EndAddContours();
        throw;
    }
    EndAddContours();
}

// ---- Finding the cuts ----------------------------------------------------------------

void TTopoNet::RegisterSplitPoints(TTopoEdge* edge, const TVertexRefs& vertices) {
    TEdgeSplitPoints* entry = nullptr;
    for (TTopoVertex* const vertex : vertices) {
        if (vertex == edge->V1() || vertex == edge->V2()) continue;
        if (!entry) entry = &splitPoints_.ForEdge(edge);
        entry->Add(vertex);
    }
}

// The query rectangles are grown by the tolerance: an edge or vertex within
// the tolerance of E may sit in a node that only touches E's box.
void TTopoNet::FindIntersections(TTopoEdge* edge) {
    Geometry::TEdgeIntersector& context = cutContext_;
    Geometry::SetIntersectTolerance(context, tolerance_);
    const double intersectTolerance = context.Tolerance;
    const TDArc arc = edge->GetArc();
    const bool straight = Geometry::ArcIsStraight(arc);
    const double size = edge->EndsSize();
    const bool numbers = edge->EndsAreNumbers();
    const double gap = 4 * tolerance_;
    const TDRect& bounds = edge->Bounds();
    const TDRect hull = edge->HullBox();
    TDRect box = bounds;
    box.Inflate(tolerance_, tolerance_);

    TVertexRefs& found = foundVertices_;
    TVertexRefs& local = pairVertices_;
    found.clear();
    // A few cuts are checked against found itself; past that a set keeps the search short.
    std::unordered_set<const TTopoVertex*>& inFound = foundSet_;
    if (!inFound.empty()) inFound.clear();
    constexpr size_t kLinearFoundSearch = 32;
    const auto addFound = [&](TTopoVertex* vertex) {
        if (found.size() < kLinearFoundSearch) {
            if (std::find(found.begin(), found.end(), vertex) == found.end()) found.push_back(vertex);
            return;
        }
        if (inFound.empty()) inFound.insert(found.begin(), found.end());
        if (inFound.insert(vertex).second) found.push_back(vertex);
    };
    TTopoEdge* other = nullptr;
    TDArc otherArc;
    const auto onBoth = [&](const TDPoint& p) {
        // A place exactly at an end of either edge (the usual touch of neighbours) is that end.
        if (TTopoVertex* const vertex =
                FindVertexKnown(p, {edge->V1(), edge->V2(), other->V1(), other->V2()})) {
            // An end of both edges cuts neither: it need not be tested or kept.
            const bool endOfBoth = (vertex == edge->V1() || vertex == edge->V2()) &&
                                   (vertex == other->V1() || vertex == other->V2());
            if (!endOfBoth && Geometry::PointOnEdge(context, otherArc, vertex->Point()) &&
                Geometry::PointOnEdge(context, arc, vertex->Point()))
                local.push_back(vertex);
            return;
        }
        // AddVertex of a new vertex (a kept one where there is one).
        TTopoVertex* const vertex = NewTreeVertex(p);
        DoChange();
        local.push_back(vertex);
    };
    const auto pieceEnds = [&](const TDArc& piece) {
        local.push_back(FindOrAddVertex(piece.P1));
        local.push_back(FindOrAddVertex(piece.P2));
    };

    edgeTree_.FindNodes(box, edgeNodes_);
    for (const TQTreeNode* const node : edgeNodes_) {
        for (void* const item : node->Items().Items()) {
            other = TreeEdge(item);
            if (other == edge) continue;
            if (StraightBoxesApart(other->HullBox(), hull, gap)) continue;
            otherArc = other->GetArc();
            // Without a NaN at the ends the boxes told StraightEdgesApart already.
            if ((!(numbers && other->EndsAreNumbers()) && Geometry::StraightEdgesApart(otherArc, arc, tolerance_)) ||
                (straight && (Geometry::StraightEdgesSeparatedSized(otherArc, arc, intersectTolerance,
                                                                    other->EndsSize(), size) ||
                              MeetOnlyAtSharedVertex(*other, *edge, otherArc, arc))))
                continue;
            // A straight edge and an arc joined at a vertex (an offset edge
            // and its rounded corner): a point at the joint is that vertex,
            // which FindVertexKnown gives first (the other ends are not near
            // it), and an end of both edges records nothing.
            if (straight != Geometry::ArcIsStraight(otherArc) && SharedVertex(*other, *edge) &&
                Geometry::StraightAndArcMeetOnlyAtJoint(context, otherArc, arc))
                continue;
            local.clear();
            // The places are read before onBoth, which runs further tests on the context.
            switch (Geometry::IntersectEdges(context, otherArc, arc)) {
            case Geometry::ikPoint:
            case Geometry::ikTouch:
                onBoth(context.Point1);
                break;
            case Geometry::ikTwoPoints: {
                const TDPoint second = context.Point2;
                onBoth(context.Point1);
                onBoth(second);
                break;
            }
            case Geometry::ikArc:
            case Geometry::ikStretch:
                pieceEnds(context.Piece1);
                break;
            case Geometry::ikTwoArcs:
                pieceEnds(context.Piece1);
                pieceEnds(context.Piece2);
                break;
            case Geometry::ikArcsAndPoints:
                pieceEnds(context.Piece1);
                local.push_back(FindOrAddVertex(context.Point1));
                break;
            default:
                break;
            }
            for (TTopoVertex* const vertex : local)
                addFound(vertex);
            RegisterSplitPoints(other, local);
        }
    }

    AddLoneVerticesOn(arc, box, found);
    RegisterSplitPoints(edge, found);
}

void TTopoNet::FindLoneVerticesOn(TTopoEdge* edge) {
    TDRect box = edge->Bounds();
    box.Inflate(tolerance_, tolerance_);
    foundVertices_.clear();
    AddLoneVerticesOn(edge->GetArc(), box, foundVertices_);
    RegisterSplitPoints(edge, foundVertices_);
}

void TTopoNet::AddLoneVerticesOn(const TDArc& arc, const TDRect& box, TVertexRefs& found) {
    if (!(options_ & TopoNetPoints) || !EdgelessVertexMayLieOn(arc, Geometry::ClampTolerance(tolerance_))) return;
    // The cut search's context, which PointOnEdge reads only for its tolerance.
    Geometry::TEdgeIntersector& context = cutContext_;
    Geometry::SetIntersectTolerance(context, tolerance_);
    // Node by node as the tree gives them.
    vertexTree_.FindNodes(box, loneVertexNodes_);
    for (const TQTreeNode* const node : loneVertexNodes_) {
        for (void* const item : node->Items().Items()) {
            TTopoVertex* const vertex = TreeVertex(item);
            if (vertex->EdgeCount() == 0 && Geometry::PointOnEdge(context, arc, vertex->Point()))
                found.push_back(vertex);
        }
    }
}

void TTopoNet::SplitEdgeAtVertex(TTopoVertex* vertex) {
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, tolerance_);
    const TDRect box = Geomet::PointBox(vertex->Point(), tolerance_);
    edgeTree_.FindNodes(box, edgeNodes_);
    for (const TQTreeNode* const node : edgeNodes_) {
        for (void* const item : node->Items().Items()) {
            TTopoEdge* const edge = TreeEdge(item);
            // Within a batch edges that share a stretch are not merged yet: each
            // of them is cut, or the stretch would stay doubled beside its pieces.
            if (Geometry::PointOnEdge(context, edge->GetArc(), vertex->Point()))
                RegisterSplitPoints(edge, {vertex});
        }
    }
}

// ---- Applying the cuts ---------------------------------------------------------------

// Repeats dropped, the first of each kept where it stands: cuts that tie along
// the edge keep the order they were found in (never the order of their
// addresses), so a net is the same whatever the heap gave its vertices.
void TTopoNet::RemoveDuplicateSplitPoints() {
    constexpr int32_t kLinearRepeatSearch = 16;
    std::unordered_set<const void*> seen;
    for (int32_t e = 0; e < splitPoints_.Count(); ++e) {
        TEdgeSplitPoints& entry = splitPoints_.GetItem(e);
        const int32_t n = entry.Count();
        if (n < 2) continue;
        const bool linear = n <= kLinearRepeatSearch;
        seen.clear();
        bool repeats = false;
        for (int32_t i = 0; i < n; ++i) {
            void* const item = entry.TList::Get(i);
            bool repeat = false;
            if (linear) {
                for (int32_t j = 0; j < i && !repeat; ++j)
                    repeat = entry.TList::Get(j) == item;
            } else {
                repeat = !seen.insert(item).second;
            }
            if (repeat) {
                entry.Put(i, nullptr); // the earlier slot still holds the vertex
                repeats = true;
            }
        }
        if (repeats) entry.Pack();
    }
}

// Stable: ties along the edge stay in the order the cuts were found.
void TTopoNet::SortSplitPoints() {
    for (int32_t e = 0; e < splitPoints_.Count(); ++e) {
        TEdgeSplitPoints& entry = splitPoints_.GetItem(e);
        if (entry.Count() < 2) continue;
        const TDArcInfo record = entry.Edge()->GetEdgeRecord();
        entry.Sort([&record](void* a, void* b) {
            return int(Geometry::CompareAlongEdge(VertexOf(a)->Point(), VertexOf(b)->Point(), record));
        });
    }
}

void TTopoNet::SplitEdges() {
    std::vector<const TObject*>& detached = detached_;
    detached.clear();
    // Each slot emptied frees its edge (the entries still hold a reference);
    // done also when a step fails, so that Edges matches the tree again.
    const auto purge = [&] {
        if (detached.empty()) return;
        std::sort(detached.begin(), detached.end());
        for (int32_t i = 0; i < edges_.Count(); ++i)
            if (std::binary_search(detached.begin(), detached.end(), edges_.Get(i))) edges_.Put(i, nullptr);
        edges_.Pack();
        detached.clear();
    };
    try {
        for (int32_t e = 0; e < splitPoints_.Count(); ++e) {
            TEdgeSplitPoints& entry = splitPoints_.GetItem(e);
            const int32_t n = entry.Count();
            if (n == 0) continue;
            TTopoEdge* const edge = entry.Edge();
            AddSubEdge(edge, edge->V1(), entry.GetItem(0));
            AddSubEdge(edge, entry.GetItem(n - 1), edge->V2());
            for (int32_t i = 0; i + 1 < n; ++i)
                AddSubEdge(edge, entry.GetItem(i), entry.GetItem(i + 1));
            detached.push_back(edge);
            DetachEdge(edge);
        }
    } catch (...) {
        purge();
        throw;
    }
    purge();
    splitPoints_.Clear();
    DoChange();
}

void TTopoNet::AddSubEdge(TTopoEdge* edge, TTopoVertex* a, TTopoVertex* b) {
    const TBitArray& member = edge->Member();
    for (TTopoVertex* const end : {a, b}) {
        if (end == edge->V1() || end == edge->V2()) continue;
        for (int32_t c = 0; c < contourCount_; ++c)
            if (member.GetBit(c)) end->SetContour(c, true);
    }
    // The piece runs between two net vertices, so the searches by point
    // would find a and b themselves: they are used directly.
    const TDArcInfo record = Geometry::SubArcEdge(a->Point(), b->Point(), edge->GetEdgeRecord());
    TTopoEdge* sub = FindEdgeBetween(a, b, record);
    if (sub) {
        for (int32_t c = 0; c < contourCount_; ++c)
            if (member.GetBit(c)) sub->MergeContourFlags(c, *edge);
        sub->AddPasses(sub->V1() == a ? edge->Passes() : -edge->Passes());
    } else {
        sub = AddEdgeBetween(a, b, -1, false, record);
        sub->CopyContourFlags(*edge);
        sub->AddPasses(edge->Passes());
    }
    sub->SetTag(edge->Tag());
}

// ---- Point location --------------------------------------------------------------------

int32_t TTopoNet::PointInContour(int32_t contour, const TDPoint& point, bool leftByRay) {
    CheckRange(contour, int64_t(contourBounds_.size()));
    const double tol = tolerance_;
    // Compared directly: an empty (NaN) rectangle contains nothing.
    const TDRect& b = contourBounds_[size_t(contour)];
    if (!leftByRay) {
        if (!(b.X1 - tol <= point.X && point.X <= b.X2 + tol && b.Y1 - tol <= point.Y && point.Y <= b.Y2 + tol))
            return 0;
    } else if (point.X > b.X2 + 4 * tol || point.Y < b.Y1 - 4 * tol || point.Y > b.Y2 + 4 * tol) {
        return 0;
    }

    const TDRect band{point.X, point.Y - 2 * tol, edgeTree_.GetRoot()->Rect().X2, point.Y + 2 * tol};
    edgeTree_.FindNodes(band, rayNodes_);

    if (!rayCounter_) rayCounter_ = std::make_unique<TRayCrossingCounter>(point, tol);
    TRayCrossingCounter& counter = *rayCounter_;
    counter.Restart(point, tol);
    // An edge whose box keeps well off the ray is no candidate of the count.
    const double reach = 4 * tol;
    for (const TQTreeNode* const nodePtr : rayNodes_) {
        const TQTreeNode& node = *nodePtr;
        for (int32_t i = 0; i < node.GetItemCount(); ++i) {
            TTopoEdge* const edge = TreeEdge(node.GetItem(i));
            const TDRect& box = edge->Bounds();
            if (box.Y1 > point.Y + reach || box.Y2 < point.Y - reach || box.X2 < point.X - reach) continue;
            if (!edge->Member().GetBit(contour) || edge->EvenPass().GetBit(contour) ||
                !edge->FromClosedPart().GetBit(contour))
                continue;
            if (counter.Add(edge, edge->GetArc()).Contains(Geometry::rtContainsPoint)) return 2;
        }
    }
    return counter.Count([](const TTopoEdge&) { return true; }) % 2 == 1 ? 1 : 0;
}

// ---- Enumerators -------------------------------------------------------------------------

bool TQTreeTopoNetEnumerator::First(const TDRect* rect) {
    const TDRect r = rect ? *rect : tree_.GetRoot()->Rect();
    tree_.FindNodes(r, nodes_);
    nodeIndex_ = 0;
    itemIndex_ = -1;
    return Next();
}

bool TQTreeTopoNetEnumerator::Next() {
    if (Eof()) return false;
    ++itemIndex_;
    while (nodeIndex_ < nodes_.Count() && itemIndex_ >= nodes_.GetItem(nodeIndex_)->GetItemCount()) {
        ++nodeIndex_;
        itemIndex_ = 0;
    }
    return !Eof();
}

void* TQTreeTopoNetEnumerator::Current() const {
    return Eof() ? nullptr : nodes_.GetItem(nodeIndex_)->GetItem(itemIndex_);
}

} // namespace korvo::TopoNets

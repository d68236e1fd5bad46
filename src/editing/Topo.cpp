// The elements of the editing topology: vertices, edges, segment edges,
// segments, contours and objects, their reference rules, the reading and
// writing of contour commands and the edge geometry. The net itself is in
// TopoNet.cpp.
#include "editing/Topo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "geometry/Geometry.h"
#include "platform/Sanitizers.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo::Topo {

namespace cc = ContoursAndComplex;

// ---- Element blocks --------------------------------------------------------

namespace {

// Ahead of every element: its store (nil: the allocator's) and the block's size.
struct alignas(16) TTopoBlockHeader {
    TTopoBlocks* Blocks;
    size_t Size;
};
// Take and Give step between header and element by exactly one header, and block totals stay
// multiples of 16 only while the header is 16 bytes.
static_assert(sizeof(TTopoBlockHeader) == 16);

// With blocks of 64 bytes, one chunk serves 1024 elements.
constexpr size_t kTopoChunkSize = 64 * 1024;

#if defined(KORVO_ASAN)
// Every block from the allocator, so that the sanitizer sees each one.
constexpr bool kCarveTopoBlocks = false;
#else
constexpr bool kCarveTopoBlocks = true;
#endif

} // namespace

TTopoBlocks* TTopoBlocks::Create() {
    return new TTopoBlocks();
}

// Runs only from Drop at zero uses, when no element lies in the chunks any more.
TTopoBlocks::~TTopoBlocks() {
    for (char* chunk : chunks_) ::operator delete(chunk);
}

void TTopoBlocks::ReleaseNet() noexcept {
    Drop();
}

void TTopoBlocks::Drop() noexcept {
    // uses_ starts at 1 for the net, so the store outlives the net while any block is still handed
    // out.
    if (--uses_ == 0) delete this;
}

void* TTopoBlocks::Take(TTopoBlocks* blocks, size_t size) {
    // Rounds the element up to 16 bytes and adds the header: 40 bytes become 48, plus 16 makes 64.
    const size_t total = sizeof(TTopoBlockHeader) + (size + 15) / 16 * 16;
    void* const block = blocks ? blocks->Carve(total) : ::operator new(total);
    auto* const header = ::new (block) TTopoBlockHeader{blocks, total};
    // The caller gets the address just past the header, which Give steps back from.
    return header + 1;
}

void TTopoBlocks::Give(void* object) noexcept {
    if (!object) return;
    auto* const header = static_cast<TTopoBlockHeader*>(object) - 1;
    // Read before Keep, which may write a free-list link over the header.
    TTopoBlocks* const blocks = header->Blocks;
    if (!blocks) {
        ::operator delete(header);
        return;
    }
    blocks->Keep(header, header->Size);
    // Must come last: dropping the final use deletes the store together with the chunk that holds
    // this block.
    blocks->Drop();
}

void* TTopoBlocks::Carve(size_t size) {
    if (!kCarveTopoBlocks) {
        void* const block = ::operator new(size);
        // Counted here too, since Give drops one use for each block that names a store, however it
        // was obtained.
        ++uses_;
        return block;
    }
    for (TFreeList& list : free_) {
        // Only an exact size matches, so a reused block never has to be split and its size in the
        // header stays right.
        if (list.Size != size || !list.Head) continue;
        TFree* const block = list.Head;
        list.Head = block->Next;
        ++uses_;
        return block;
    }
    // What is left of the old chunk is abandoned; it is freed with the chunk when the store goes.
    if (left_ < size) {
        const size_t chunkSize = std::max(kTopoChunkSize, size);
        // Growing the vector first means push_back cannot throw after the chunk is allocated,
        // which would leak it.
        chunks_.reserve(chunks_.size() + 1);
        next_ = static_cast<char*>(::operator new(chunkSize));
        chunks_.push_back(next_);
        left_ = chunkSize;
    }
    char* const block = next_;
    next_ += size;
    left_ -= size;
    ++uses_;
    return block;
}

void TTopoBlocks::Keep(void* block, size_t size) noexcept {
    if (!kCarveTopoBlocks) {
        ::operator delete(block);
        return;
    }
    // A block of a fifth size stays unused until the store goes.
    for (TFreeList& list : free_) {
        // Lists are claimed from the front by the first sizes freed and keep their size for good,
        // so two lists never share one.
        if (list.Size != 0 && list.Size != size) continue;
        list.Size = size;
        // The link is stored inside the free block itself, so keeping a block needs no memory and
        // cannot fail.
        list.Head = ::new (block) TFree{list.Head};
        return;
    }
}

// ---- Upward enumeration ----------------------------------------------------

void TTopoNetObject::EnumLinked(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) {
    const TTopoClass own = TopoClass();
    if (own == cls) callback(this, cont);
    // Nothing of class cls lies above an object of that class or higher.
    if (cont && own < cls) EnumUpward(cls, callback, cont);
}

void CollectLinkedTopoItems(TTopoNetObject* element, TTopoClass cls, std::vector<TTopoNetObject*>& list) {
    bool cont = true;
    element->EnumLinked(
        cls,
        [&list](TTopoNetObject* item, bool&) {
            // Compares with everything already in list, including what the caller put there, so
            // several calls can gather into one list without duplicates. The search is linear.
            if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
        },
        cont);
}

// Compares by identity, and an element of class cls counts as linked to itself.
bool HasLinkedItem(TTopoNetObject* element, TTopoClass cls, TTopoNetObject* target) {
    bool found = false;
    bool cont = true;
    element->EnumLinked(
        cls,
        [&](TTopoNetObject* item, bool& c) {
            if (item == target) {
                found = true;
                // Ends the whole upward walk, as the flag is shared by every level.
                c = false;
            }
        },
        cont);
    return found;
}

std::vector<TTopoObject*> TopoObjectsUsing(TTopoNetObject* element) {
    std::vector<TTopoNetObject*> items;
    CollectLinkedTopoItems(element, TTopoClass::Object, items);
    std::vector<TTopoObject*> objects;
    objects.reserve(items.size());
    // The cast holds because only TTopoObject reports the class Object.
    for (TTopoNetObject* item : items) objects.push_back(static_cast<TTopoObject*>(item));
    return objects;
}

// ---- Shared elements -------------------------------------------------------

void TTopoReferrers::push_back(TTopoNetObject* item) {
    if (heap_) {
        heap_->push_back(item);
    } else if (count_ < kInline) {
        inline_[count_++] = item;
    } else {
        // Built aside and moved into heap_ last, so a failed allocation leaves the inline entries
        // in force. The fifth user moves all of them: four are copied, then the new one is added.
        auto heap = std::make_unique<std::vector<TTopoNetObject*>>();
        heap->reserve(2 * kInline);
        heap->assign(inline_, inline_ + count_);
        heap->push_back(item);
        // From here on inline_ and count_ are ignored, and the list stays on the heap even if it
        // shrinks again.
        heap_ = std::move(heap);
    }
}

bool TTopoReferrers::RemoveLast(const TTopoNetObject* item) {
    TTopoNetObject** first = heap_ ? heap_->data() : inline_;
    const size_t count = size();
    // Searches from the back, so removing A from A, B, A leaves A, B. The later entries shift down
    // to keep the order.
    for (size_t i = count; i-- > 0;) {
        if (first[i] != item) continue;
        if (heap_) {
            heap_->erase(heap_->begin() + std::ptrdiff_t(i));
        } else {
            std::copy(inline_ + i + 1, inline_ + count_, inline_ + i);
            --count_;
        }
        return true;
    }
    return false;
}

void TReferred::AddReferrer(TTopoNetObject* referrer) {
    // Appended before the reference is taken, so a failed append leaves the count unchanged. A
    // referrer may be listed several times, with one reference for each entry: an edge with both
    // ends on one vertex has two.
    referrers_.push_back(referrer);
    AddRef();
}

void TReferred::RemoveReferrer(TTopoNetObject* referrer) {
    // Releases only for an entry really found, so a call without a matching AddReferrer cannot
    // take someone else's reference. Nothing may touch this element afterwards.
    if (referrers_.RemoveLast(referrer)) Release();
}

void* TReferred::GetSlot(int32_t index) const noexcept {
    return slots_ && index >= 0 && size_t(index) < slots_->size() ? (*slots_)[size_t(index)] : nullptr;
}

// Writing index 5 when there are two slots grows the array to six and leaves the gap nil. A
// negative index is ignored. The slots hold plain pointers, which are not freed with the element.
void TReferred::SetSlot(int32_t index, void* value) {
    if (index < 0) return;
    if (!slots_) slots_ = std::make_unique<std::vector<void*>>();
    if (size_t(index) >= slots_->size()) slots_->resize(size_t(index) + 1, nullptr);
    (*slots_)[size_t(index)] = value;
}

void TReferred::EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) {
    // A callback may not change the referrers; walk by index all the same.
    for (size_t i = 0; cont && i < referrers_.size(); ++i) referrers_[i]->EnumLinked(cls, callback, cont);
}

// ---- Vertices and edges ----------------------------------------------------

TTopoVertex::~TTopoVertex() {
    if (net_) {
        // The handler runs while the vertex is still in the set and its point is readable.
        if (net_->OnVertexDestroy) net_->OnVertexDestroy(this);
        net_->VertexSet().Remove(this);
    }
}

void TTopoVertex::SetNet(TTopoNet* net) {
    if (net == net_) return;
    if (net_) net_->VertexSet().Remove(this);
    // Cleared before the insertion, which raises on an equal vertex. The vertex then has no net,
    // and its destructor will not try to remove a key that belongs to the other vertex.
    net_ = nullptr;
    if (net) net->VertexSet().Insert(this);
    net_ = net;
}

TTopoEdge::TTopoEdge(TTopoVertex* src, TTopoVertex* dst, double convexity)
    : src_(src), dst_(dst), convexity_(convexity) {
    // Each end gets its own entry and reference, so the vertices live at least as long as the
    // edge.
    src_->AddReferrer(this);
    dst_->AddReferrer(this);
}

TTopoEdge::~TTopoEdge() {
    if (net_) {
        if (net_->OnEdgeDestroy) net_->OnEdgeDestroy(this);
        // Leaves the set while both ends are still held, because they are part of the edge's key;
        // releasing them below may destroy them.
        net_->EdgeSet().Remove(this);
    }
    if (src_) src_->RemoveReferrer(this);
    if (dst_) dst_->RemoveReferrer(this);
}

// Takes the edge out of its set under the old key, applies the change and inserts it under the new
// one. Changing the key in place would leave a stale entry that can no longer be found. If an
// equal edge already exists, the insertion raises and the edge keeps the new value but has no net.
template <class Change> void TTopoEdge::ChangeKey(Change&& change) {
    TTopoNet* const net = net_;
    SetNet(nullptr);
    change();
    SetNet(net);
}

void TTopoEdge::SetSrc(TTopoVertex* vertex) {
    if (vertex == src_) return;
    ChangeKey([&] {
        vertex->AddReferrer(this);
        // src_ is switched before the old vertex is released, as that release may destroy it.
        TTopoVertex* const old = std::exchange(src_, vertex);
        old->RemoveReferrer(this);
    });
}

void TTopoEdge::SetDst(TTopoVertex* vertex) {
    if (vertex == dst_) return;
    ChangeKey([&] {
        vertex->AddReferrer(this);
        TTopoVertex* const old = std::exchange(dst_, vertex);
        old->RemoveReferrer(this);
    });
}

void TTopoEdge::SetConvexity(double convexity) {
    ChangeKey([&] { convexity_ = convexity; });
}

void TTopoEdge::SetNet(TTopoNet* net) {
    if (net == net_) return;
    if (net_) net_->EdgeSet().Remove(this);
    // As with vertices, a failed insertion must leave the edge without a net, so that its
    // destructor does not touch the set.
    net_ = nullptr;
    if (net) net->EdgeSet().Insert(this);
    net_ = net;
}

namespace {

// The centre and sweep of a curved edge; false for a straight one.
bool TopoEdgeCircle(const TTopoEdge& edge, TDPoint& centre, double& sweep) {
    if (edge.IsStraight()) return false;
    return Geomet::CalcArcCenter(edge.Src()->Point(), edge.Dst()->Point(), edge.Convexity(), centre, sweep);
}

bool TopoAngleInArc(const TTopoEdge& edge, const TDPoint& centre, double sweep, const TDPoint& p) {
    // Only the direction of p from the centre counts, not its distance; the sweep starts at the
    // direction of Src.
    return Geomet::AngleInSweep(sweep, Geomet::PolarAngle(centre, edge.Src()->Point()), Geomet::PolarAngle(centre, p));
}

} // namespace

// Within the sweep the nearest point lies on the ray from the centre through p, so the distance is
// the difference of two radii: for a radius of 5 and p at 7 from the centre it is 2.
double TTopoEdge::DistanceTo(const TDPoint& p) const {
    TDPoint centre;
    double sweep = 0;
    const TDPoint& a = src_->Point();
    const TDPoint& b = dst_->Point();
    if (!TopoEdgeCircle(*this, centre, sweep)) return Geometry::DistanceToSegment(p, a, b);
    if (TopoAngleInArc(*this, centre, sweep, p))
        return std::abs(Geometry::Distance(centre, a) - Geometry::Distance(centre, p));
    return std::min(Geometry::Distance(p, a), Geometry::Distance(p, b));
}

TDPoint TTopoEdge::NearestPoint(const TDPoint& p) const {
    const TDPoint& a = src_->Point();
    const TDPoint& b = dst_->Point();
    TDPoint centre;
    double sweep = 0;
    if (!TopoEdgeCircle(*this, centre, sweep)) {
        const double length = Geometry::Distance(a, b);
        // Coinciding ends have no direction, and the divisions below would be by zero.
        if (length == 0) return a;
        const double ux = (b.X - a.X) / length;
        const double uy = (b.Y - a.Y) / length;
        // The position of p projected on the edge, measured from a. With a at (0, 0), b at (10, 0)
        // and p at (3, 4) it is 3, giving (3, 0); for p at (-2, 4) it is -2, which is clamped to
        // a.
        const double x = (p.X - a.X) * ux + (p.Y - a.Y) * uy;
        if (x < 0) return a;
        if (x > length) return b;
        return {a.X + ux * x, a.Y + uy * x};
    }
    if (TopoAngleInArc(*this, centre, sweep, p)) {
        const double radius = Geometry::Distance(centre, a);
        const double angle = Geomet::PolarAngle(centre, p);
        // Keeps the direction of p but takes the radius from the edge, which puts the result on
        // the arc.
        return {centre.X + radius * std::cos(angle), centre.Y + radius * std::sin(angle)};
    }
    return Geometry::Distance(p, b) < Geometry::Distance(p, a) ? b : a;
}

// ---- Segment edges ---------------------------------------------------------

TSegmentEdge::TSegmentEdge(TTopoEdge* edge, bool reversed) : edge_(edge), reversed_(reversed) {
    edge_->AddReferrer(this);
}

TSegmentEdge::~TSegmentEdge() {
    edge_->RemoveReferrer(this);
}

void TSegmentEdge::SetEdge(TTopoEdge* edge, bool reversed) {
    // Set ahead of the early return, so that a call with the same edge can still change the
    // direction.
    reversed_ = reversed;
    if (edge == edge_) return;
    // The new edge is referenced before the old one is released, as that release can destroy the
    // old edge and its vertices.
    edge->AddReferrer(this);
    TTopoEdge* const old = std::exchange(edge_, edge);
    old->RemoveReferrer(this);
}

double TSegmentEdge::Convexity() const noexcept {
    const double c = edge_->Convexity();
    // An arc walked backwards bends to the other side. The test for zero avoids producing a
    // negative zero for straight edges.
    return reversed_ && c != 0 ? -c : c;
}

double TSegmentEdge::Length() const {
    TDPoint centre;
    double sweep = 0;
    if (!TopoEdgeCircle(*edge_, centre, sweep))
        return Geometry::Distance(edge_->Src()->Point(), edge_->Dst()->Point());
    // Arc length is radius times sweep, whose sign only tells the direction: radius 2 and sweep
    // -1.5 give 3.
    return Geometry::Distance(centre, edge_->Src()->Point()) * std::abs(sweep);
}

int32_t TSegmentEdge::IndexInSegment() const {
    // A linear search, which Prev and Next repeat on every call; long chains are better walked by
    // index.
    return segment_ && segment_->Edges() ? segment_->Edges()->IndexOf(this) : -1;
}

bool TSegmentEdge::IsFirst() const {
    return segment_ && segment_->FirstEdge() == this;
}

bool TSegmentEdge::IsLast() const {
    return segment_ && segment_->LastEdge() == this;
}

TSegmentEdge* TSegmentEdge::Prev() const {
    const int32_t index = IndexInSegment();
    if (index < 0) return nullptr;
    if (index > 0) return segment_->Edges()->Get(index - 1);
    // In a closed segment with a single edge this is the edge itself.
    return segment_->Closed() ? segment_->LastEdge() : nullptr;
}

TSegmentEdge* TSegmentEdge::Next() const {
    const int32_t index = IndexInSegment();
    if (index < 0) return nullptr;
    if (index + 1 < segment_->EdgeCount()) return segment_->Edges()->Get(index + 1);
    return segment_->Closed() ? segment_->FirstEdge() : nullptr;
}

void TSegmentEdge::EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) {
    if (segment_) segment_->EnumLinked(cls, callback, cont);
}

void TSegmentEdgeList::Reverse() {
    std::reverse(items_.begin(), items_.end());
    // Reversing the order alone would break the chain. With the flips, A-B, B-C becomes C-B, B-A,
    // where each step again starts at the end of the one before.
    for (const ComPtr<TSegmentEdge>& item : items_) item->Flip();
}

// ---- Segments --------------------------------------------------------------

TTopoSegment::~TTopoSegment() {
    DropContent();
}

// Leaves closed_ as it is, so a caller that goes on using the segment resets it.
void TTopoSegment::DropContent() {
    edges_.reset();
    // The field is emptied before the release, which may destroy the vertex.
    if (singleVertex_) std::exchange(singleVertex_, nullptr)->RemoveReferrer(this);
}

void TTopoSegment::SetSingleVertex(TTopoVertex* vertex) {
    // Referenced before the old one is released, so setting the same vertex again cannot destroy
    // it in between.
    if (vertex) vertex->AddReferrer(this);
    if (singleVertex_) std::exchange(singleVertex_, nullptr)->RemoveReferrer(this);
    singleVertex_ = vertex;
    // A segment holds either a single vertex or edges, and a single vertex is never closed. With
    // nil, the edges and the closed flag stay as they were.
    if (vertex) {
        edges_.reset();
        closed_ = false;
    }
}

void TTopoSegment::SetEdges(const std::vector<ComPtr<TSegmentEdge>>& list, bool closed) {
    if (singleVertex_) std::exchange(singleVertex_, nullptr)->RemoveReferrer(this);
    if (edges_)
        edges_->Clear();
    else
        edges_ = std::make_unique<TSegmentEdgeList>(this);
    edges_->Reserve(list.size());
    // The references in list keep items alive that were also in the chain just cleared; adding
    // them restores their back pointer.
    for (const ComPtr<TSegmentEdge>& item : list) edges_->Add(item.Get());
    closed_ = closed;
}

// Adds or removes the closing edge along with the flag. Closing A-B, B-C appends a straight C-A;
// opening that triangle deletes C-A again. A segment without edges only changes its flag.
void TTopoSegment::SetClosed(bool value) {
    if (value == closed_) return;
    if (value && EdgeCount() > 0) {
        InsertEdge(EdgeCount(), LastEdge()->EndVertex(), FirstEdge()->StartVertex(), 0);
    } else if (!value && EdgeCount() >= 2) {
        // With fewer than two edges nothing is deleted, so opening never empties the chain.
        edges_->Delete(EdgeCount() - 1);
    }
    closed_ = value;
}

void TTopoSegment::InsertEdge(int32_t index, TTopoVertex* from, TTopoVertex* to, double convexity) {
    bool reversed = false;
    // GetEdge may answer an edge shared with other contours, possibly running the other way, which
    // reversed reports. The local reference holds a new edge until the segment edge refers to it.
    const ComPtr<TTopoEdge> edge = net_->GetEdge(from, to, convexity, reversed);
    // Does not release a single vertex, so the caller has to do that first, as AppendVertex does
    // through SetEdges.
    if (!edges_) edges_ = std::make_unique<TSegmentEdgeList>(this);
    edges_->Insert(index, new (net_->Blocks()) TSegmentEdge(edge.Get(), reversed));
}

void TTopoSegment::ReplaceEdge(int32_t index, TTopoVertex* from, TTopoVertex* to, double convexity) {
    bool reversed = false;
    const ComPtr<TTopoEdge> edge = net_->GetEdge(from, to, convexity, reversed);
    // The segment edge object stays in its place and only its edge is switched, so pointers to it
    // remain valid.
    edges_->Get(index)->SetEdge(edge.Get(), reversed);
}

// The first point makes a single vertex, the second turns it into an edge, and later ones extend
// the chain. In a closed chain the new vertex goes between the last vertex and the first, so the
// chain stays closed.
ComPtr<TTopoVertex> TTopoSegment::AppendVertex(const TDPoint& point) {
    ComPtr<TTopoVertex> vertex = net_->GetVertex(point);
    const int32_t count = EdgeCount();
    if (count == 0 && !singleVertex_) {
        SetSingleVertex(vertex.Get());
    } else if (count == 0) {
        // SetEdges releases the segment's own reference to the vertex, which might be the last
        // one.
        const ComPtr<TTopoVertex> first(singleVertex_);
        std::vector<ComPtr<TSegmentEdge>> none;
        SetEdges(none, false);
        InsertEdge(0, first.Get(), vertex.Get(), 0);
    } else if (!closed_) {
        InsertEdge(count, LastEdge()->EndVertex(), vertex.Get(), 0);
    } else if (count > 1) {
        TTopoVertex* const first = FirstEdge()->StartVertex();
        // Inserted ahead of the closing edge, which moves to index count. Appending D to A-B, B-C,
        // C-A first gives A-B, B-C, C-D, C-A, and the replacement then turns C-A into D-A. The new
        // closing edge is straight even where the old one was an arc.
        InsertEdge(count - 1, LastEdge()->StartVertex(), vertex.Get(), 0);
        ReplaceEdge(count, vertex.Get(), first, 0);
    } else {
        TTopoVertex* const end = FirstEdge()->EndVertex();
        TTopoVertex* const start = FirstEdge()->StartVertex();
        // Clearing the chain may destroy its edge and with it the ends, which are still needed for
        // the two new edges.
        ComPtr<TTopoVertex> keepEnd(end), keepStart(start);
        edges_->Clear();
        // A closed chain of one edge from A to A becomes A-V, V-A.
        InsertEdge(0, end, vertex.Get(), 0);
        InsertEdge(1, vertex.Get(), start, 0);
    }
    return vertex;
}

void TTopoSegment::LoadFromContour(const cc::TContour& contour, int32_t& index) {
    DropContent();
    closed_ = false;
    const auto commands = contour.GetCommandData();
    const auto arcs = contour.GetArcData();
    const int32_t count = int32_t(commands.size());
    const auto convexityOf = [&](const cc::TContourCommandRec& rec) {
        // An arc index outside the arc data is read as a straight edge.
        return rec.ArcIndex < arcs.size() ? arcs[rec.ArcIndex].Convexity : 0.0;
    };
    // A start that is followed by another move, or by nothing, is a lone point.
    if (index + 1 >= count || commands[size_t(index) + 1].Kind == cc::cmdMove) {
        SetSingleVertex(net_->GetVertex(commands[size_t(index)].Point).Get());
        ++index;
        return;
    }
    // The command at index gives the start point whatever its kind, so the caller must not pass a
    // closing command.
    const ComPtr<TTopoVertex> first = net_->GetVertex(commands[size_t(index)].Point);
    // Holds the end reached so far; append reads it, and the loop moves it on after each line or
    // arc.
    ComPtr<TTopoVertex> prev = first;
    std::vector<ComPtr<TSegmentEdge>> chain;
    chain.reserve(size_t(count - index));
    bool closed = false;
    const auto append = [&](TTopoVertex* to, double convexity) {
        bool reversed = false;
        const ComPtr<TTopoEdge> edge = net_->GetEdge(prev.Get(), to, convexity, reversed);
        chain.emplace_back(new (net_->Blocks()) TSegmentEdge(edge.Get(), reversed));
    };
    for (++index; index < count; ++index) {
        const cc::TContourCommandRec& rec = commands[size_t(index)];
        // Leaves index on the move, where the next part begins.
        if (rec.Kind == cc::cmdMove) break;
        if (rec.Kind == cc::cmdLine || rec.Kind == cc::cmdArc) {
            ComPtr<TTopoVertex> vertex = net_->GetVertex(rec.Point);
            append(vertex.Get(), rec.Kind == cc::cmdArc ? convexityOf(rec) : 0);
            prev = std::move(vertex);
        } else if (rec.Kind == cc::cmdCloseLine || rec.Kind == cc::cmdCloseArc) {
            // A closing command leads back to the first vertex, so its own point is not used.
            append(first.Get(), rec.Kind == cc::cmdCloseArc ? convexityOf(rec) : 0);
            closed = true;
            // The break skips the loop's increment, so the closing command is stepped over here.
            // For move, line, line, close at 0 to 3, index ends at 4.
            ++index;
            break;
        }
    }
    SetEdges(chain, closed);
}

void TTopoSegment::WriteTo(cc::TContour& contour) const {
    if (singleVertex_) {
        contour.MoveTo(singleVertex_->Point());
        return;
    }
    const int32_t count = EdgeCount();
    if (count == 0) return;
    contour.MoveTo(FirstEdge()->StartVertex()->Point());
    for (int32_t i = 0; i < count; ++i) {
        const TSegmentEdge& item = *edges_->Get(i);
        const double convexity = item.Convexity();
        // The closing command needs no end point, as the contour returns to its start. A closed
        // triangle is written as move A, line B, line C, close.
        if (closed_ && count > 1 && i == count - 1) {
            if (convexity != 0)
                contour.CloseArc(convexity);
            else
                contour.CloseLine();
        } else if (convexity != 0) {
            contour.ArcTo(item.EndVertex()->Point(), convexity);
        } else {
            contour.LineTo(item.EndVertex()->Point());
        }
    }
}

void TTopoSegment::EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) {
    if (contour_) contour_->EnumLinked(cls, callback, cont);
}

// ---- Contours and objects --------------------------------------------------

TTopoContour::TTopoContour(TTopoNet* net) : net_(net), segments_(this) {}

TTopoContour::~TTopoContour() = default;

TStyle* TTopoContour::Style() const noexcept {
    return style_.Get();
}

void TTopoContour::LoadFromShape(const TShape& shape) {
    style_ = ComPtr<TStyle>(shape.Style());
    segments_.Clear();
    const cc::TContour& contour = shape.Contour();
    const int32_t count = contour.GetCommandCount();
    int32_t index = 0;
    while (index < count) {
        // Closing commands with no open part before them and kinds beyond the known ones are
        // skipped; LoadFromContour would otherwise take their point as a start.
        if (cc::IsClosingCommand(contour.GetCommandKind(index)) || contour.GetCommandKind(index) > cc::cmdCloseArc) {
            ++index;
            continue;
        }
        const ComPtr<TTopoSegment> segment(new TTopoSegment(net_));
        // Moves index forward by at least one command, so the loop ends.
        segment->LoadFromContour(contour, index);
        segments_.Add(segment.Get());
    }
}

void TTopoContour::BuildShape(TShape& shape) const {
    shape.SetStyle(style_.Get());
    cc::TContour& contour = shape.Contour();
    contour.BeginUpdate();
    try {
        contour.Clear();
        WriteContour(contour);
    } catch (...) {
        // BeginUpdate must be matched on the failure path as well before the error goes on to the
        // caller.
        contour.EndUpdate();
        throw;
    }
    contour.EndUpdate();
}

void TTopoContour::WriteContour(cc::TContour& contour) const {
    for (const ComPtr<TTopoSegment>& segment : segments_) segment->WriteTo(contour);
}

int32_t TTopoContour::VertexCount() const {
    int32_t count = 0;
    ForEachContourVertex(*this, [&count](TTopoVertex*) {
        ++count;
        return true;
    });
    return count;
}

void TTopoContour::EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) {
    if (object_) object_->EnumLinked(cls, callback, cont);
}

TTopoObject::TTopoObject(TTopoNet* net) : net_(net), contours_(this) {}

TTopoObject::~TTopoObject() = default;

void TTopoObject::Load(const std::string& layerID, const std::string& objectID, const TShapeList& shapes) {
    LayerID = layerID;
    ObjectID = objectID;
    // The cached links were fetched for the previous ObjectID.
    linkedObjects_.reset();
    contours_.Clear();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const ComPtr<TTopoContour> contour(new TTopoContour(net_));
        contour->LoadFromShape(*shapes.GetShape(i));
        contours_.Add(contour.Get());
    }
}

TStringList& TTopoObject::GetLinkedObjects() {
    if (linkedObjects_) return *linkedObjects_;
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(TDuplicates::dupIgnore);
    net_->Source().GetLinks(ObjectID, *list);
    // Runs backwards, because Delete shifts the later entries down.
    for (int i = list->Count() - 1; i >= 0; --i) {
        bool found = false;
        // An unknown layer shows up either as an error or as an empty ID, and both drop the link.
        // One failing object does not stop the rest from being checked.
        try {
            found = !net_->Source().GetObjectLayerID(list->Get(i)).empty();
        } catch (const std::exception&) {
            found = false;
        }
        if (!found) list->Delete(i);
    }
    // Stored only when complete, so an error from GetLinks leaves nothing cached and the next call
    // tries again.
    linkedObjects_ = std::move(list);
    return *linkedObjects_;
}

uint8_t TTopoObject::RelationTo(const TTopoObject& other) {
    // The other object's layer comes first; the net caches by ordered pair, so swapping the two
    // asks a different question.
    return net_->LayersRelationKind(other.LayerID, LayerID);
}

void TTopoObject::BuildShapes(TShapeList& shapes) const {
    shapes.Clear();
    for (const ComPtr<TTopoContour>& contour : contours_) {
        // Owned here until the list takes it, so a failure in BuildShape frees it. Shapes already
        // added stay in the list.
        auto shape = std::make_unique<TShape>(shapes.StyleProvider());
        contour->BuildShape(*shape);
        shapes.Add(std::move(shape));
    }
}

// ---- Vertex walks ----------------------------------------------------------

namespace {

// Visits the start of the first edge and then the end of each edge, since neighbouring edges share
// a vertex. A segment with neither a vertex nor edges counts as fully visited.
bool ForEachTopoSegmentVertex(const TTopoSegment& segment, const TTopoVertexVisitor& callback) {
    if (segment.SingleVertex()) return callback(segment.SingleVertex());
    const int32_t count = segment.EdgeCount();
    if (count == 0) return true;
    if (!callback(segment.FirstEdge()->StartVertex())) return false;
    // The last edge of a closed chain ends at the start vertex, already visited. A closed triangle
    // gives A, B, C from the start and the ends of its first two edges.
    const int32_t last = segment.Closed() ? count - 1 : count;
    for (int32_t i = 0; i < last; ++i)
        if (!callback(segment.Edges()->Get(i)->EndVertex())) return false;
    return true;
}

} // namespace

bool ForEachContourVertex(const TTopoContour& contour, const TTopoVertexVisitor& callback) {
    for (const ComPtr<TTopoSegment>& segment : contour.Segments())
        if (!ForEachTopoSegmentVertex(*segment, callback)) return false;
    return true;
}

bool ForEachTopoObjectVertex(const TTopoObject& object, const TTopoVertexVisitor& callback) {
    for (const ComPtr<TTopoContour>& contour : object.Contours())
        if (!ForEachContourVertex(*contour, callback)) return false;
    return true;
}

bool ForEachTopoObjectEdge(const TTopoObject& object, const TTopoEdgeVisitor& callback) {
    for (const ComPtr<TTopoContour>& contour : object.Contours())
        for (const ComPtr<TTopoSegment>& segment : contour->Segments()) {
            // Single-vertex segments have no edge list.
            if (!segment->Edges()) continue;
            for (const ComPtr<TSegmentEdge>& edge : *segment->Edges())
                if (!callback(edge.Get())) return false;
        }
    return true;
}

} // namespace korvo::Topo

// The editing topology: a small net in memory of the map objects being
// edited and the objects linked to them. Every distinct point is one shared
// vertex and every distinct edge between two vertices one shared edge; each
// object's contours are rebuilt as chains of references into the net, so a
// change of a vertex or an edge is seen at once by every contour through it.
// The shape editor and the change lists (TopoChanges.h) work on it; the net
// writes the touched objects' shapes back into a data transaction.
//
// Ownership runs downward: net -> objects -> contours -> segments -> segment
// edges -> edges -> vertices, each holding one reference on what it uses;
// the pointers upward (Referrers, Segment, Contour, Object) hold none. An
// element lives exactly as long as something uses it.
//
// Vertices are equal when their points are equal byte for byte; edges when
// their ends are the same vertex objects and their quantised convexities are
// equal (QuantiseConvexity). The net's sets hold no references; elements
// enter and leave them through SetNet and the key-changing setters.
//
// The sets keep each element's key beside it (point; ends and quantised
// convexity) in one flat slot array, so look-ups and growth never reach into
// the elements. Vertices, edges and segment edges are made in the net's
// block store (TTopoBlocks), which goes back in one piece once the net and
// its last element are gone. Main thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "model/MapObjects.h"
#include "platform/Lists.h"

namespace korvo {
class TGisDatabase;
class TShape;
class TShapeList;
class TStoredObjectProvider;
class TStyle;
struct IDataTransaction;
} // namespace korvo

namespace korvo::Topo {

using Geomet::TDPoint;

class TTopoNet;
class TTopoObject;
class TTopoContour;
class TTopoSegment;
class TSegmentEdge;
class TTopoEdge;
class TTopoVertex;

// The classes of the upward enumeration, lowest first.
enum class TTopoClass : uint8_t { Vertex, Edge, SegmentEdge, Segment, Contour, Object };

// The memory of one net's elements: blocks carved from large chunks, kept
// for reuse when freed, and all given back at once when the net and the last
// element it made are gone (an element held from outside may outlive its
// net). Each block starts with a header naming its store, so an element made
// without one (plain new) is freed the same way. Main thread only.
class TTopoBlocks {
public:
    // The store with the net's use taken.
    static TTopoBlocks* Create();
    // The net's use goes; the store goes with its last block.
    void ReleaseNet() noexcept;
    // size bytes from blocks, or from the allocator when blocks is nil.
    static void* Take(TTopoBlocks* blocks, size_t size);
    static void Give(void* object) noexcept;

private:
    struct TFree {
        TFree* Next;
    };
    struct TFreeList {
        size_t Size = 0;
        TFree* Head = nullptr;
    };
    TTopoBlocks() = default;
    ~TTopoBlocks();
    void* Carve(size_t size);
    void Keep(void* block, size_t size) noexcept;
    void Drop() noexcept;

    std::vector<char*> chunks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    TFreeList free_[4];
    size_t uses_ = 1; // the net and every block handed out
};

class TTopoNetObject;
// Set cont to false to stop the walk.
using TTopoEnumCallback = std::function<void(TTopoNetObject* item, bool& cont)>;

class TTopoNetObject : public TRefObject {
public:
    // The net is used on one thread only: counting needs no locked instruction.
    uint32_t AddRef() override { return AddRefUnshared(); }
    uint32_t Release() override { return ReleaseUnshared(); }
    static void* operator new(size_t size) { return TTopoBlocks::Take(nullptr, size); }
    static void* operator new(size_t size, TTopoBlocks* blocks) { return TTopoBlocks::Take(blocks, size); }
    static void operator delete(void* object) noexcept { TTopoBlocks::Give(object); }
    static void operator delete(void* object, TTopoBlocks*) noexcept { TTopoBlocks::Give(object); }
    virtual TTopoClass TopoClass() const noexcept = 0;
    // Calls back when this object is of class cls, then passes the call on
    // upwards while cont stays true (an element reached along two paths is
    // visited twice). Objects above cls are not visited.
    void EnumLinked(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont);

protected:
    // The users of this object, in order.
    virtual void EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) = 0;
};

// 0 below 1e-4 in absolute value, else c * 2147483647 rounded.
int64_t QuantiseConvexity(double c);

// The index of "<className>.<name>" in one program-wide list, appended when missing.
int32_t RegisterClassMemberName(std::string_view className, std::string_view name);
// The unit's start-up: the program-wide member-name list (once).
void InitTopoUnit();

// The users of an element, in order: up to four inline, more on the heap.
class TTopoReferrers {
public:
    TTopoReferrers() = default;
    TTopoReferrers(const TTopoReferrers&) = delete;
    TTopoReferrers& operator=(const TTopoReferrers&) = delete;

    size_t size() const noexcept { return heap_ ? heap_->size() : count_; }
    TTopoNetObject* operator[](size_t index) const noexcept { return begin()[index]; }
    TTopoNetObject* const* begin() const noexcept { return heap_ ? heap_->data() : inline_; }
    TTopoNetObject* const* end() const noexcept { return begin() + size(); }
    void push_back(TTopoNetObject* item);
    // Removes the last occurrence; false when there is none.
    bool RemoveLast(const TTopoNetObject* item);
    std::vector<TTopoNetObject*> ToVector() const { return {begin(), end()}; }

private:
    static constexpr size_t kInline = 4;
    TTopoNetObject* inline_[kInline] = {};
    size_t count_ = 0; // inline ones
    // Every user once there were more than kInline; kept apart so that
    // elements stay small.
    std::unique_ptr<std::vector<TTopoNetObject*>> heap_;
};

// A shared element: its users and named per-element data.
class TReferred : public TTopoNetObject {
public:
    const TTopoReferrers& Referrers() const noexcept { return referrers_; }
    // Appends and takes a reference on this element.
    void AddReferrer(TTopoNetObject* referrer);
    // Removes the last occurrence and releases that reference (which may destroy this).
    void RemoveReferrer(TTopoNetObject* referrer);

    // nil beyond the slots; writing beyond them grows the array.
    void* GetSlot(int32_t index) const noexcept;
    void SetSlot(int32_t index, void* value);

protected:
    void EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) override;

private:
    TTopoReferrers referrers_;
    std::unique_ptr<std::vector<void*>> slots_; // made on the first write
};

class TTopoVertex : public TReferred {
public:
    explicit TTopoVertex(const TDPoint& point) : point_(point) {}

    TTopoClass TopoClass() const noexcept override { return TTopoClass::Vertex; }
    TTopoNet* Net() const noexcept { return net_; }
    const TDPoint& Point() const noexcept { return point_; }
    // Leaves the old net's vertex set and enters the new one's.
    void SetNet(TTopoNet* net);
    uint8_t Flags = 0;

protected:
    ~TTopoVertex() override;

private:
    friend class TTopoNet;
    TTopoNet* net_ = nullptr;
    TDPoint point_;
};

class TTopoEdge : public TReferred {
public:
    // The edge becomes a referrer of both vertices.
    TTopoEdge(TTopoVertex* src, TTopoVertex* dst, double convexity);

    TTopoClass TopoClass() const noexcept override { return TTopoClass::Edge; }
    TTopoNet* Net() const noexcept { return net_; }
    TTopoVertex* Src() const noexcept { return src_; }
    TTopoVertex* Dst() const noexcept { return dst_; }
    double Convexity() const noexcept { return convexity_; }
    bool IsStraight() const noexcept { return std::abs(convexity_) <= Geomet::kStraightConvexity; }
    // The key changes: the edge leaves the net's set before and re-enters it after.
    void SetSrc(TTopoVertex* vertex);
    void SetDst(TTopoVertex* vertex);
    void SetConvexity(double convexity);
    void SetNet(TTopoNet* net);

    // Straight: to the segment; arc: to the circle within the sweep, else to the nearer end.
    double DistanceTo(const TDPoint& p) const;
    // The point of the edge nearest to p (Src on a tie between the ends).
    TDPoint NearestPoint(const TDPoint& p) const;
    Geomet::TDArc ToArc() const { return {src_->Point(), dst_->Point(), convexity_}; }

protected:
    ~TTopoEdge() override;

private:
    friend class TTopoNet;
    template <class Change> void ChangeKey(Change&& change);
    TTopoNet* net_ = nullptr;
    TTopoVertex* src_ = nullptr;
    TTopoVertex* dst_ = nullptr;
    double convexity_ = 0;
};

// One step of a contour's chain along an edge.
class TSegmentEdge : public TTopoNetObject {
public:
    TSegmentEdge(TTopoEdge* edge, bool reversed);

    TTopoClass TopoClass() const noexcept override { return TTopoClass::SegmentEdge; }
    TTopoSegment* Segment() const noexcept { return segment_; }
    TTopoEdge* Edge() const noexcept { return edge_; }
    bool Reversed() const noexcept { return reversed_; }
    void SetEdge(TTopoEdge* edge, bool reversed);
    void Flip() noexcept { reversed_ = !reversed_; }
    TTopoVertex* StartVertex() const noexcept { return reversed_ ? edge_->Dst() : edge_->Src(); }
    TTopoVertex* EndVertex() const noexcept { return reversed_ ? edge_->Src() : edge_->Dst(); }
    // The edge's convexity, negated when reversed (0 stays 0).
    double Convexity() const noexcept;
    double Length() const;
    bool IsFirst() const;
    bool IsLast() const;
    // Across the end of a closed segment; nil at the ends of an open one.
    TSegmentEdge* Prev() const;
    TSegmentEdge* Next() const;
    // -1 without a segment.
    int32_t IndexInSegment() const;
    void SetListOwner(TTopoSegment* segment) noexcept { segment_ = segment; }

protected:
    ~TSegmentEdge() override;
    void EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) override;

private:
    TTopoSegment* segment_ = nullptr;
    TTopoEdge* edge_;
    bool reversed_;
};

// A list of counted items, each with a back pointer (SetListOwner) to the
// owner of the list that holds it, nil once it left.
template <class Item, class Owner> class TTopoOwnedList {
public:
    explicit TTopoOwnedList(Owner* owner) : owner_(owner) {}
    ~TTopoOwnedList() { Clear(); }
    TTopoOwnedList(const TTopoOwnedList&) = delete;
    TTopoOwnedList& operator=(const TTopoOwnedList&) = delete;

    int32_t Count() const noexcept { return int32_t(items_.size()); }
    Item* Get(int32_t index) const { return items_.at(size_t(index)).Get(); }
    Item* First() const { return items_.empty() ? nullptr : items_.front().Get(); }
    Item* Last() const { return items_.empty() ? nullptr : items_.back().Get(); }
    int32_t IndexOf(const Item* item) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].Get() == item) return int32_t(i);
        return -1;
    }
    void Add(Item* item) { Insert(Count(), item); }
    void Reserve(size_t count) { items_.reserve(count); }
    void Insert(int32_t index, Item* item) {
        items_.insert(items_.begin() + index, ComPtr<Item>(item));
        item->SetListOwner(owner_);
    }
    // The item loses its owner and the list's reference.
    void Delete(int32_t index) {
        ComPtr<Item> item = std::move(items_.at(size_t(index)));
        items_.erase(items_.begin() + index);
        item->SetListOwner(nullptr);
    }
    void Remove(Item* item) {
        const int32_t index = IndexOf(item);
        if (index >= 0) Delete(index);
    }
    void Clear() {
        while (!items_.empty()) Delete(Count() - 1);
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

protected:
    std::vector<ComPtr<Item>> items_;

private:
    Owner* owner_;
};

class TSegmentEdgeList : public TTopoOwnedList<TSegmentEdge, TTopoSegment> {
public:
    using TTopoOwnedList::TTopoOwnedList;
    // Reverses the order and flips each item.
    void Reverse();
};

// One part of a contour: a single vertex or a chain of segment edges.
class TTopoSegment : public TTopoNetObject {
public:
    explicit TTopoSegment(TTopoNet* net) : net_(net) {}

    TTopoClass TopoClass() const noexcept override { return TTopoClass::Segment; }
    TTopoNet* Net() const noexcept { return net_; }
    TTopoContour* Contour() const noexcept { return contour_; }
    TTopoVertex* SingleVertex() const noexcept { return singleVertex_; }
    // nil for a single-vertex part.
    TSegmentEdgeList* Edges() const noexcept { return edges_.get(); }
    int32_t EdgeCount() const noexcept { return edges_ ? edges_->Count() : 0; }
    bool Closed() const noexcept { return closed_; }

    void SetSingleVertex(TTopoVertex* vertex);
    void SetEdges(const std::vector<ComPtr<TSegmentEdge>>& list, bool closed);
    void SetClosed(bool value);
    TSegmentEdge* FirstEdge() const { return edges_ ? edges_->First() : nullptr; }
    TSegmentEdge* LastEdge() const { return edges_ ? edges_->Last() : nullptr; }
    void InsertEdge(int32_t index, TTopoVertex* from, TTopoVertex* to, double convexity);
    void ReplaceEdge(int32_t index, TTopoVertex* from, TTopoVertex* to, double convexity);
    ComPtr<TTopoVertex> AppendVertex(const TDPoint& point);

    // Reads one part from the command at index (a move where a part starts);
    // index ends past the part.
    void LoadFromContour(const ContoursAndComplex::TContour& contour, int32_t& index);
    void WriteTo(ContoursAndComplex::TContour& contour) const;
    void SetListOwner(TTopoContour* contour) noexcept { contour_ = contour; }

protected:
    ~TTopoSegment() override;
    void EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) override;

private:
    void DropContent();
    TTopoNet* net_;
    TTopoContour* contour_ = nullptr;
    TTopoVertex* singleVertex_ = nullptr; // this segment is its referrer
    std::unique_ptr<TSegmentEdgeList> edges_;
    bool closed_ = false;
};

using TTopoSegmentList = TTopoOwnedList<TTopoSegment, TTopoContour>;

// One shape of a map object.
class TTopoContour : public TTopoNetObject {
public:
    explicit TTopoContour(TTopoNet* net);

    TTopoClass TopoClass() const noexcept override { return TTopoClass::Contour; }
    TTopoNet* Net() const noexcept { return net_; }
    TTopoObject* Object() const noexcept { return object_; }
    TStyle* Style() const noexcept;
    TTopoSegmentList& Segments() noexcept { return segments_; }
    const TTopoSegmentList& Segments() const noexcept { return segments_; }

    void LoadFromShape(const TShape& shape);
    // The shape takes the style and the contour's commands.
    void BuildShape(TShape& shape) const;
    // Appends the commands of every segment.
    void WriteContour(ContoursAndComplex::TContour& contour) const;
    // Visits of ForEachContourVertex (a vertex used twice counts twice).
    int32_t VertexCount() const;
    void SetListOwner(TTopoObject* object) noexcept { object_ = object; }

protected:
    ~TTopoContour() override;
    void EnumUpward(TTopoClass cls, const TTopoEnumCallback& callback, bool& cont) override;

private:
    TTopoNet* net_;
    TTopoObject* object_ = nullptr;
    ComPtr<TStyle> style_;
    TTopoSegmentList segments_;
};

using TTopoContourList = TTopoOwnedList<TTopoContour, TTopoObject>;

// One map object in the net.
class TTopoObject : public TTopoNetObject {
public:
    explicit TTopoObject(TTopoNet* net);

    TTopoClass TopoClass() const noexcept override { return TTopoClass::Object; }
    TTopoNet* Net() const noexcept { return net_; }
    std::string LayerID;
    std::string ObjectID;
    TTopoContourList& Contours() noexcept { return contours_; }
    const TTopoContourList& Contours() const noexcept { return contours_; }

    // One contour per shape; the linked list is dropped.
    void Load(const std::string& layerID, const std::string& objectID, const TShapeList& shapes);
    // Fetched on first use (sorted, no duplicates); IDs whose layer cannot
    // be found are dropped.
    TStringList& GetLinkedObjects();
    uint8_t RelationTo(const TTopoObject& other);
    // Clears shapes and appends one shape per contour; a failure frees the shape being built.
    void BuildShapes(TShapeList& shapes) const;

protected:
    ~TTopoObject() override;
    void EnumUpward(TTopoClass, const TTopoEnumCallback&, bool&) override {}

private:
    TTopoNet* net_;
    TTopoContourList contours_;
    std::unique_ptr<TStringList> linkedObjects_;
};

// Where a net takes its objects from and writes links to: the open database,
// or shape lists in memory.
class TTopoNetSource {
public:
    virtual ~TTopoNetSource() = default;
    virtual TStoredObjectProvider* StyleProvider() = 0;
    // The object with a reference; raises when it cannot be had.
    virtual ComPtr<TMapObject> GetObject(const std::string& id) = 0;
    // Raises (or answers empty) when the layer cannot be found.
    virtual std::string GetObjectLayerID(const std::string& id) = 0;
    virtual bool IsObjectInfoExists(const std::string& id) = 0;
    virtual void GetLinks(const std::string& id, TStringList& links) = 0;
    virtual void SetLinks(const std::string& id, const TStringList* links) = 0;
    virtual uint8_t GetRelationKind(const std::string& layerA, const std::string& layerB) = 0;
};

// The open database's map objects, links and relations.
std::unique_ptr<TTopoNetSource> DatabaseTopoSource(TGisDatabase& database);

// Map objects kept in memory by ID, with their layers and symmetric-free
// links as set; relations answer none.
class TMemoryTopoSource : public TTopoNetSource {
public:
    explicit TMemoryTopoSource(TStoredObjectProvider* styleProvider) : styleProvider_(styleProvider) {}
    // A copy of shapes becomes the object's.
    void AddObject(const std::string& id, const std::string& layerID, const TShapeList& shapes);
    std::map<std::string, std::vector<std::string>> Links;
    int32_t SetLinksCalls = 0;

    TStoredObjectProvider* StyleProvider() override { return styleProvider_; }
    ComPtr<TMapObject> GetObject(const std::string& id) override;
    std::string GetObjectLayerID(const std::string& id) override;
    bool IsObjectInfoExists(const std::string& id) override { return objects_.count(id) != 0; }
    void GetLinks(const std::string& id, TStringList& links) override;
    void SetLinks(const std::string& id, const TStringList* links) override;
    uint8_t GetRelationKind(const std::string& layerA, const std::string& layerB) override;

private:
    TStoredObjectProvider* styleProvider_;
    std::map<std::string, ComPtr<TMapObject>> objects_;
};

// An open-addressing set of keys kept inline in one power-of-two slot array,
// probed linearly from the key's hash. An empty slot has a nil element; a
// removal shifts the rest of its run back, so no slot is ever marked dead.
// The load stays at most one half (a miss probes about 2.5 slots); Clear
// keeps the slots.
// Traits: static Hash(key), Equal(a, b), Element(key) (nil when empty).
template <class Key, class Traits> class TTopoFlatSet {
public:
    TTopoFlatSet() : slots_(kInitialSlots) {}
    TTopoFlatSet(const TTopoFlatSet&) = delete;
    TTopoFlatSet& operator=(const TTopoFlatSet&) = delete;

    int32_t Count() const noexcept { return count_; }
    const Key* FindKey(const Key& key) const noexcept {
        for (size_t i = Home(key);; i = Next(i)) {
            const Key& slot = slots_[i];
            if (!Traits::Element(slot)) return nullptr;
            if (Traits::Equal(slot, key)) return &slot;
        }
    }
    // False when an equal key is stored (the set is unchanged).
    bool Add(const Key& key) {
        if (size_t(count_ + 1) * 2 > slots_.size()) Grow();
        size_t i = Home(key);
        for (; Traits::Element(slots_[i]); i = Next(i))
            if (Traits::Equal(slots_[i], key)) return false;
        slots_[i] = key;
        ++count_;
        return true;
    }
    // False when no equal key is stored.
    bool Remove(const Key& key) noexcept {
        size_t hole = Home(key);
        for (;; hole = Next(hole)) {
            if (!Traits::Element(slots_[hole])) return false;
            if (Traits::Equal(slots_[hole], key)) break;
        }
        // Each later key of the run whose home does not lie in (hole, i] moves into the hole.
        for (size_t i = Next(hole); Traits::Element(slots_[i]); i = Next(i)) {
            const size_t home = Home(slots_[i]);
            if (((i - home) & Mask()) >= ((i - hole) & Mask())) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Key{};
        --count_;
        return true;
    }
    void Clear() noexcept {
        if (count_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), Key{});
        count_ = 0;
    }
    template <class F> void ForEach(F&& f) const {
        for (const Key& slot : slots_)
            if (Traits::Element(slot) && !f(slot)) return;
    }

private:
    static constexpr size_t kInitialSlots = 1024;
    size_t Mask() const noexcept { return slots_.size() - 1; }
    size_t Home(const Key& key) const noexcept { return size_t(Traits::Hash(key)) & Mask(); }
    size_t Next(size_t i) const noexcept { return (i + 1) & Mask(); }
    void Grow() {
        std::vector<Key> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Key& key : old) {
            if (!Traits::Element(key)) continue;
            size_t i = Home(key);
            while (Traits::Element(slots_[i])) i = Next(i);
            slots_[i] = key;
        }
    }

    std::vector<Key> slots_;
    int32_t count_ = 0;
};

// The 64-bit finaliser of MurmurHash3: every input bit reaches every output
// bit, so coordinates with short mantissas and aligned addresses spread.
inline uint64_t TopoMixBits(uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

template <class T> uint64_t TopoBitsOf(const T& value) noexcept {
    static_assert(sizeof(T) == sizeof(uint64_t));
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A vertex set item: the vertex and its point.
struct TTopoVertexKey {
    TTopoVertex* Vertex = nullptr;
    TDPoint Point{};
};

struct TTopoVertexKeyTraits {
    static uint64_t Hash(const TTopoVertexKey& key) noexcept {
        return TopoMixBits(TopoBitsOf(key.Point.X) ^ TopoMixBits(TopoBitsOf(key.Point.Y)));
    }
    static bool Equal(const TTopoVertexKey& a, const TTopoVertexKey& b) noexcept {
        return std::memcmp(&a.Point, &b.Point, sizeof(TDPoint)) == 0;
    }
    static TTopoVertex* Element(const TTopoVertexKey& key) noexcept { return key.Vertex; }
};

class TTopoVertexSet {
public:
    int32_t Count() const noexcept { return set_.Count(); }
    TTopoVertex* Find(const TDPoint& point) const;
    // Raises when an equal vertex is in the set.
    void Insert(TTopoVertex* vertex);
    void Remove(TTopoVertex* vertex);
    void Clear() noexcept { set_.Clear(); }
    // Stops when f answers false.
    template <class F> void ForEach(F&& f) const {
        set_.ForEach([&f](const TTopoVertexKey& key) { return f(key.Vertex); });
    }

private:
    TTopoFlatSet<TTopoVertexKey, TTopoVertexKeyTraits> set_;
};

// An edge set item: the edge, its ends and its quantised convexity.
struct TTopoEdgeKey {
    TTopoEdge* Edge = nullptr;
    const TTopoVertex* Src = nullptr;
    const TTopoVertex* Dst = nullptr;
    int64_t Convexity = 0;
};

struct TTopoEdgeKeyTraits {
    static uint64_t Hash(const TTopoEdgeKey& key) noexcept {
        const uint64_t src = uint64_t(reinterpret_cast<uintptr_t>(key.Src));
        const uint64_t dst = uint64_t(reinterpret_cast<uintptr_t>(key.Dst));
        return TopoMixBits(TopoBitsOf(key.Convexity) ^ TopoMixBits(src ^ TopoMixBits(dst)));
    }
    static bool Equal(const TTopoEdgeKey& a, const TTopoEdgeKey& b) noexcept {
        return a.Src == b.Src && a.Dst == b.Dst && a.Convexity == b.Convexity;
    }
    static TTopoEdge* Element(const TTopoEdgeKey& key) noexcept { return key.Edge; }
};

class TTopoEdgeSet {
public:
    int32_t Count() const noexcept { return set_.Count(); }
    TTopoEdge* Find(const TTopoVertex* src, const TTopoVertex* dst, double convexity) const;
    // Raises when an equal edge is in the set.
    void Insert(TTopoEdge* edge);
    void Remove(TTopoEdge* edge);
    void Clear() noexcept { set_.Clear(); }
    template <class F> void ForEach(F&& f) const {
        set_.ForEach([&f](const TTopoEdgeKey& key) { return f(key.Edge); });
    }

private:
    TTopoFlatSet<TTopoEdgeKey, TTopoEdgeKeyTraits> set_;
};

class TTopoNet : public TObject {
public:
    explicit TTopoNet(std::unique_ptr<TTopoNetSource> source);
    explicit TTopoNet(TGisDatabase& database);
    ~TTopoNet() override;
    TTopoNet(const TTopoNet&) = delete;
    TTopoNet& operator=(const TTopoNet&) = delete;

    TTopoNetSource& Source() const noexcept { return *source_; }
    const std::vector<ComPtr<TTopoObject>>& Objects() const noexcept { return objects_; }
    TTopoVertexSet& VertexSet() const noexcept { return *vertexSet_; }
    // Where the net's vertices, edges and segment edges are made.
    TTopoBlocks* Blocks() const noexcept { return blocks_.get(); }
    TTopoEdgeSet& EdgeSet() const noexcept { return *edgeSet_; }
    std::function<void(TTopoVertex*)> OnVertexDestroy;
    std::function<void(TTopoEdge*)> OnEdgeDestroy;
    bool TopologyMode = true;

    // Every element first loses its net (no event fires for it later), then
    // the sets, the relation cache and the objects are emptied.
    void Clear();
    // The object, loaded when it is not in the net yet; mode 1 also loads
    // the objects linked to it that the server knows, one level deep.
    TTopoObject* AddObject(const std::string& objectID, int32_t mode);
    // A topology object built from shapes and appended (what AddObject
    // does with what it loaded).
    TTopoObject* AddLoadedObject(const std::string& layerID, const std::string& objectID, const TShapeList& shapes);
    TTopoObject* FindObject(std::string_view objectID) const;

    TTopoVertex* FindVertex(const TDPoint& point) const;
    ComPtr<TTopoVertex> GetVertex(const TDPoint& point);
    // (src, dst, c), else (dst, src, -c) reversed, else nil.
    TTopoEdge* FindEdge(TTopoVertex* src, TTopoVertex* dst, double convexity, bool& reversed) const;
    ComPtr<TTopoEdge> GetEdge(TTopoVertex* src, TTopoVertex* dst, double convexity, bool& reversed);
    using TVertexCallback = std::function<void(TTopoVertex* vertex, bool& cont)>;
    using TEdgeCallback = std::function<void(TTopoEdge* edge, bool& cont)>;
    void ForEachVertex(const TVertexCallback& callback) const;
    void ForEachEdge(const TEdgeCallback& callback) const;

    // Cached per ordered pair; 3 means none.
    uint8_t LayersRelationKind(const std::string& layerA, const std::string& layerB);
    // Each object's shapes rebuilt and handed to the transaction's update.
    void StoreObjects(const std::vector<TTopoObject*>& objects, IDataTransaction& transaction);
    // Linked objects that no longer share a vertex lose their link on the
    // server; true when any did (the user is told once).
    bool RemoveBrokenTopoLinks(const std::vector<TTopoObject*>& objects);

private:
    struct TBlocksRelease {
        void operator()(TTopoBlocks* blocks) const noexcept { blocks->ReleaseNet(); }
    };
    // The net's use of its store; goes last, after the elements the net held.
    std::unique_ptr<TTopoBlocks, TBlocksRelease> blocks_;
    std::unique_ptr<TTopoNetSource> source_;
    std::map<std::string, uint8_t> relationCache_;
    std::vector<ComPtr<TTopoObject>> objects_;
    std::unique_ptr<TTopoEdgeSet> edgeSet_;
    std::unique_ptr<TTopoVertexSet> vertexSet_;
};

// Visits every vertex of the object (or contour) once in chain order; false
// as soon as callback answers false.
using TTopoVertexVisitor = std::function<bool(TTopoVertex* vertex)>;
bool ForEachTopoObjectVertex(const TTopoObject& object, const TTopoVertexVisitor& callback);
bool ForEachContourVertex(const TTopoContour& contour, const TTopoVertexVisitor& callback);
// Visits every segment edge of every segment of the object, in chain order;
// false as soon as callback answers false.
using TTopoEdgeVisitor = std::function<bool(TSegmentEdge* edge)>;
bool ForEachTopoObjectEdge(const TTopoObject& object, const TTopoEdgeVisitor& callback);

// The elements of class cls reached upward from element, each once, in the order first reached.
void CollectLinkedTopoItems(TTopoNetObject* element, TTopoClass cls, std::vector<TTopoNetObject*>& list);
bool HasLinkedItem(TTopoNetObject* element, TTopoClass cls, TTopoNetObject* target);
// The objects that use element (CollectLinkedTopoItems of objects).
std::vector<TTopoObject*> TopoObjectsUsing(TTopoNetObject* element);

// The error of a set given an element equal to one it holds.
inline constexpr const char* kTopoDuplicateKeyMessage =
    "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.";

// The information shown when cleaning removed links.
inline constexpr const char* kTopoLinksRemovedMessage =
    "ИНФОРМАЦИЯ: Выполнение операции привело к удалению некоторых топологических связей";

} // namespace korvo::Topo

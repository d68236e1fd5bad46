// The quadtree: finding, inserting, splitting, rebuilding, removing and
// searching. Rectangles are asked from the controller every time; the State
// byte of a node spares comparing all its items' rectangles on every insert.
#include "geometry/QTrees.h"

#include <algorithm>

#include "geometry/Geometry.h"
#include "platform/RunTimeErrors.h"
#include "platform/Sanitizers.h"

namespace korvo {

using Geomet::TDRect;

// The most items a fresh root makes room for.
constexpr int32_t kQTreeRootReserve = 33;

// Nodes a tree keeps for reuse at most (a tree of a few thousand items is
// emptied and filled as often as a small one), and the room made for them
// at first; none under the address sanitizer, so that a node used after its
// tree dropped it is caught.
#if defined(KORVO_ASAN)
constexpr size_t kQTreeSpareNodes = 0;
#else
constexpr size_t kQTreeSpareNodes = 1024;
#endif
constexpr size_t kQTreeSpareRoom = std::min<size_t>(kQTreeSpareNodes, 64);

// ---- TQTreeItems ------------------------------------------------------------------

int32_t TQTreeItems::IndexOf(void* item) const {
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
}

// ---- TQTreeNode -------------------------------------------------------------------

TQTreeNode::TQTreeNode(TQTreeNode* parent, const TDRect& rect)
    : parent_(parent), rect_(rect), center_(Geometry::RectCenter(rect)) {}

TQTreeNode::~TQTreeNode() {
    TQTreeNode::ReleaseLinks();
}

TDRect TQTreeNode::GetQuadrantRect(int32_t quadrant) const {
    CheckRange(quadrant, 4);
    const Geomet::TDPoint& c = center_;
    const TDRect quadrants[4] = {
        {rect_.X1, rect_.Y1, c.X, c.Y},
        {rect_.X1, c.Y, c.X, rect_.Y2},
        {c.X, c.Y, rect_.X2, rect_.Y2},
        {c.X, rect_.Y1, rect_.X2, c.Y},
    };
    return quadrants[quadrant];
}

bool TQTreeNode::ContainsRect(const TDRect& r) const {
    return Geometry::RectContainsRect(rect_, r);
}

void TQTreeNode::ReleaseLinks() {
    TRefObject::ReleaseLinks();
    parent_ = nullptr;
    std::vector<void*>().swap(items_.items_);
    for (TQTreeNode*& child : children_)
        FreeRef(child);
}

// ---- TQTreeNodeList ----------------------------------------------------------------

void TQTreeNodeList::ItemAdded(TObject* item) {
    static_cast<TQTreeNode*>(item)->AddRef();
}

void TQTreeNodeList::ItemRemoved(TObject* item) {
    if (OwnsObjects()) {
        TRefObjectList::ItemRemoved(item);
        return;
    }
    TQTreeNode* const node = static_cast<TQTreeNode*>(item);
    CheckRefCount(node->RefCount(), node);
    node->Release();
}

// ---- Controllers -------------------------------------------------------------------

void TQTreeController::ItemAdded(void*) {}
void TQTreeController::ItemRemoved(void*) {}
void TQTreeController::NodeCreated(TQTreeNode*) {}
void TQTreeController::NodeDestroyed(TQTreeNode*) {}

TDRect QTreeDefaultBounds() {
    return {-10000, -10000, 100000, 100000};
}

// ---- TQTree -------------------------------------------------------------------------

TQTree::TQTree(TQTreeController* controller, int32_t capacity, const TDRect& bounds)
    : capacity_(capacity), bounds_(bounds) {
    TakeRef(controller_, controller);
}

TQTree::TQTree(TQTreeController* controller, int32_t capacity) : TQTree(controller, capacity, TDRect()) {
    Geometry::SetRectEmpty(bounds_);
}

TQTree::TQTree(TQTreeItemBoundsProc callback, int32_t capacity, void* userData)
    : TQTree(new TDefaultQTreeController(callback, userData), capacity) {
    boundsProc_ = callback;
    boundsData_ = userData;
}

TQTree::~TQTree() {
    try {
        ClearTree(root_);
    } catch (...) {
        // A destructor cannot pass a notification's failure on; the root is
        // released all the same.
    }
    FreeRef(spareRoot_);
    for (TQTreeNode*& node : spareNodes_)
        FreeRef(node);
    ReleaseRef(controller_);
}

void TQTree::MakeRoot() {
    home_ = nullptr;
    spread_ = false;
    const TDRect r = Geometry::RectIsEmpty(bounds_) ? QTreeDefaultBounds() : bounds_;
    if (!spareRoot_) {
        TakeRef(root_, NewNode(nullptr, r));
        // A small tree's items stay in the root: room for them without growing by steps.
        root_->items_.items_.reserve(size_t(std::min(capacity_ + 1, kQTreeRootReserve)));
        return;
    }
    TQTreeNode* const node = spareRoot_;
    spareRoot_ = nullptr;
    RenewNode(root_, node, nullptr, r);
}

void TQTree::RenewNode(TQTreeNode*& ref, TQTreeNode* node, TQTreeNode* parent, const TDRect& r) {
    node->parent_ = parent;
    node->rect_ = r;
    node->center_ = Geometry::RectCenter(r);
    try {
        if (!boundsProc_) controller_->NodeCreated(node);
    } catch (...) {
        FreeRef(node);
        throw;
    }
    ref = node; // the spare's reference passes on
}

TQTreeNode* TQTree::NewNode(TQTreeNode* parent, const TDRect& r) {
    TQTreeNode* const node = new TQTreeNode(parent, r);
    try {
        if (!boundsProc_) controller_->NodeCreated(node);
    } catch (...) {
        node->Discard();
        throw;
    }
    return node;
}

void TQTree::PlaceNewNode(TQTreeNode*& ref, TQTreeNode* parent, const TDRect& r) {
    if (spareNodes_.empty()) {
        TakeRef(ref, NewNode(parent, r));
        return;
    }
    TQTreeNode* const node = spareNodes_.back();
    spareNodes_.pop_back();
    RenewNode(ref, node, parent, r);
}

TQTreeNode* TQTree::GetRoot() {
    EnsureRoot();
    return root_;
}

namespace {

// r (a proper rectangle) inside n off its borders: then no quadrant but the
// one holding r meets or contains it, at n and at every node above n.
inline bool QTreeRectStrictlyInside(const TDRect& r, const TDRect& n) {
    return r.X1 <= r.X2 && r.Y1 <= r.Y2 && n.X1 < r.X1 && r.X2 < n.X2 && n.Y1 < r.Y1 && r.Y2 < n.Y2;
}

} // namespace

TQTreeNode* TQTree::EntryNode(const TDRect& r) {
    EnsureRoot();
    // A root without children is the only node: every way below ends there.
    if (!root_->HasChildren()) return entry_ = root_;
    TQTreeNode* node = entry_ ? entry_ : root_;
    while (node != root_ && !QTreeRectStrictlyInside(r, node->rect_))
        node = node->parent_;
    if (node == root_ && !QTreeRectStrictlyInside(r, node->rect_)) return entry_ = root_;
    while (node->HasChildren()) {
        const int32_t q = node->QuadrantContaining(r);
        if (q < 0 || !QTreeRectStrictlyInside(r, node->children_[q]->rect_)) break;
        node = node->children_[q];
    }
    return entry_ = node;
}

TQTreeNode* TQTree::FindNode(const TDRect& r) {
    TQTreeNode* node = EntryNode(r);
    while (node->HasChildren()) {
        const int32_t q = node->QuadrantContaining(r);
        if (q < 0) break;
        node = node->children_[q];
    }
    return node;
}

// ---- Adding and splitting ------------------------------------------------------------

void TQTree::Add(void* item) {
    EnsureRoot();
    TQTreeNode* const node = Insert(item);
    if (!boundsProc_) controller_->ItemAdded(item);
    if (node == root_ && autoRebuild_ && RootOverfull() && NeedsRebuild()) Rebuild();
}

TQTreeNode* TQTree::Insert(void* item) {
    const TDRect r = ItemBounds(item);
    // A root without children is what FindNode would find (EntryNode).
    TQTreeNode* const node = root_->HasChildren() ? FindNode(r) : (entry_ = root_);
    if (node != home_) {
        if (home_ && home_->items_.Count() > 0) spread_ = true;
        home_ = node;
    }
    if (node->state_ == TQTreeNode::StateAllEqual && node->items_.Count() > 0 &&
        !Geometry::RectEqual(ItemBounds(node->items_.Get(0)), r))
        node->state_ = TQTreeNode::StateMixed;
    node->items_.items_.push_back(item);
    if (!node->HasChildren() && ShouldSplit(*node, capacity_)) Split(*node);
    return node;
}

bool TQTree::AllSameBounds(TQTreeNode& node) const {
    if (node.state_ == TQTreeNode::StateUndecided) {
        node.state_ = TQTreeNode::StateAllEqual;
        const int32_t count = node.items_.Count();
        if (count >= 2) {
            const TDRect first = ItemBounds(node.items_.Get(0));
            for (int32_t i = 1; i < count; ++i)
                if (!Geometry::RectEqual(ItemBounds(node.items_.Get(i)), first)) {
                    node.state_ = TQTreeNode::StateMixed;
                    break;
                }
        }
    }
    return node.state_ == TQTreeNode::StateAllEqual;
}

// Children are not split further here, however many items they receive.
void TQTree::Split(TQTreeNode& node) {
    TQTreeNode* created[4] = {}; // counted
    try {
        for (int32_t q = 0; q < 4; ++q)
            PlaceNewNode(created[q], &node, node.GetQuadrantRect(q));
    } catch (...) {
        for (TQTreeNode*& child : created)
            FreeRef(child);
        throw;
    }
    std::vector<void*>& items = node.items_.items_;
    const size_t count = items.size();
    for (int32_t q = 0; q < 4; ++q) {
        node.children_[q] = created[q]; // the reference passes to the node
        node.children_[q]->items_.items_.reserve(count / 2);
    }
    // The items a child holds move there in order; the others close up, and
    // a nil item (which no child holds) goes.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        void* const item = items[i];
        const int32_t q = node.QuadrantContaining(ItemBounds(item));
        if (q >= 0)
            node.children_[q]->items_.items_.push_back(item);
        else if (item)
            items[kept++] = item;
    }
    items.resize(kept);
    // The items stay together when they all went to one child.
    TQTreeNode* holder = kept > 0 ? &node : nullptr;
    for (TQTreeNode* const child : node.children_) {
        if (child->items_.Count() == 0) continue;
        if (holder) spread_ = true;
        holder = child;
    }
    if (&node == home_ && holder) home_ = holder;
    node.state_ = TQTreeNode::StateUndecided;
}

// ---- Rebuilding ---------------------------------------------------------------------

bool TQTree::ItemsBounds(const TQTreeNode& node, TDRect& r) const {
    const int32_t count = node.items_.Count();
    if (count == 0) return false;
    r = ItemBounds(node.items_.Get(0));
    for (int32_t i = 1; i < count; ++i)
        Geometry::RectUnion(r, ItemBounds(node.items_.Get(i)));
    return true;
}

bool TQTree::NeedsRebuild() {
    if (!RootOverfull() || AllSameBounds(*root_)) return false;
    TDRect r;
    return ItemsBounds(*root_, r) && !Geometry::RectContainsRect(root_->rect_, r);
}

void TQTree::Rebuild() {
    TDRect r;
    if (!ItemsBounds(*root_, r)) r = root_->rect_;
    if (!Geometry::RectIsEmpty(bounds_)) Geometry::RectUnion(r, bounds_);
    Geometry::InflateRect(r, Geometry::RectWidth(r) / 2, Geometry::RectHeight(r) / 2);
    TQTreeNode* const fresh = NewNode(nullptr, r);
    entry_ = nullptr;
    home_ = nullptr;
    spread_ = true;
    TQTreeNode* old = root_;
    root_ = nullptr; // the old tree's reference passes to old
    TakeRef(root_, fresh);
    try {
        ReinsertItems(*old);
    } catch (...) {
        ClearTree(old, false);
        throw;
    }
    // The items moved to the new tree: only the old nodes go.
    ClearTree(old, false);
}

// The node's own items first, then its children in quadrant order, depth first.
void TQTree::ReinsertItems(const TQTreeNode& node) {
    for (int32_t i = 0; i < node.items_.Count(); ++i)
        Insert(node.items_.Get(i));
    if (node.HasChildren())
        for (const TQTreeNode* child : node.children_)
            ReinsertItems(*child);
}

// ---- Removing and clearing ------------------------------------------------------------

// The first place of item in the node's own list goes; false when it has none.
bool TQTree::RemoveFromNode(TQTreeNode& node, void* item) {
    const int32_t index = node.items_.IndexOf(item);
    if (index < 0) return false;
    node.items_.items_.erase(node.items_.items_.begin() + index);
    if (node.state_ == TQTreeNode::StateMixed) node.state_ = TQTreeNode::StateUndecided;
    return true;
}

bool TQTree::Remove(void* item) {
    if (!root_) return false;
    TQTreeNode* const node = FindNode(ItemBounds(item));
    // The rectangle may have changed since the item was added: search everything.
    const bool found = RemoveFromNode(*node, item) || RemoveFromSubtree(*root_, item);
    if (found && !boundsProc_) controller_->ItemRemoved(item);
    return found;
}

bool TQTree::RemoveFromSubtree(TQTreeNode& node, void* item) {
    if (RemoveFromNode(node, item)) return true;
    if (node.HasChildren())
        for (TQTreeNode* child : node.children_)
            if (RemoveFromSubtree(*child, item)) return true;
    return false;
}

// Pre-order: a node, then its children in quadrant order.
void TQTree::NotifySubtree(TQTreeNode& node, bool items) {
    if (items) {
        for (int32_t i = 0; i < node.items_.Count(); ++i)
            controller_->ItemRemoved(node.items_.Get(i));
    } else {
        controller_->NodeDestroyed(&node);
    }
    if (node.HasChildren())
        for (TQTreeNode* child : node.children_)
            NotifySubtree(*child, items);
}

// A tree over a routine tells its controller nothing: the controller it
// made does nothing with the notices.
void TQTree::NotifyDropped(TQTreeNode& node, bool itemsLeave) {
    if (boundsProc_) return;
    if (itemsLeave) NotifySubtree(node, true);
    NotifySubtree(node, false);
}

void TQTree::ClearTree(TQTreeNode*& node, bool itemsLeave) {
    if (!node) return;
    entry_ = nullptr;
    try {
        NotifyDropped(*node, itemsLeave);
    } catch (...) {
        FreeRef(node);
        throw;
    }
    FreeRef(node);
}

void TQTree::Clear() {
    if (!root_) return;
    TDRect held;
    if (ItemsBounds(*root_, held)) {
        if (!Geometry::RectIsEmpty(bounds_)) Geometry::RectUnion(held, bounds_);
        bounds_ = held;
    }
    DropNodes();
}

void TQTree::ClearAsNew() {
    Geometry::SetRectEmpty(bounds_);
    if (root_) DropNodes();
}

bool TQTree::SubtreeHeldOnce(const TQTreeNode& node) {
    if (node.RefCount() != 1) return false;
    if (node.HasChildren())
        for (const TQTreeNode* child : node.children_)
            if (!SubtreeHeldOnce(*child)) return false;
    return true;
}

void TQTree::KeepChildren(TQTreeNode& node) {
    if (!node.HasChildren()) return;
    for (TQTreeNode*& child : node.children_) {
        KeepChildren(*child);
        if (spareNodes_.size() >= kQTreeSpareNodes) {
            FreeRef(child);
            continue;
        }
        child->parent_ = nullptr;
        child->items_.items_.clear();
        child->state_ = TQTreeNode::StateUndecided;
        spareNodes_.push_back(child);
        child = nullptr; // the child's reference passes to the spares
    }
}

void TQTree::DropNodes() {
    if (spareRoot_ || !SubtreeHeldOnce(*root_)) {
        ClearTree(root_);
        return;
    }
    if (spareNodes_.capacity() < kQTreeSpareRoom) spareNodes_.reserve(kQTreeSpareRoom);
    // Nothing else holds the nodes: ClearTree's notifications, then the nodes
    // are emptied as freeing them would, the root kept for EnsureRoot and the
    // nodes below for the next splits.
    entry_ = nullptr;
    try {
        NotifyDropped(*root_, true);
    } catch (...) {
        FreeRef(root_);
        throw;
    }
    KeepChildren(*root_);
    root_->items_.items_.clear();
    root_->state_ = TQTreeNode::StateUndecided;
    spareRoot_ = root_;
    root_ = nullptr; // the root's reference passes to the spare
}

void TQTree::SetBounds(const TDRect& rect) {
    bounds_ = rect;
    if (root_) ClearTree(root_);
}

// ---- Searching ----------------------------------------------------------------------

void TQTree::FindNodes(const TDRect& r, TQTreeNodeList& list) {
    std::vector<TQTreeNode*> nodes;
    FindNodes(r, nodes);
    list.Clear();
    for (TQTreeNode* const node : nodes)
        list.Add(node);
}

void TQTree::FindNodes(const TDRect& r, std::vector<TQTreeNode*>& nodes) {
    EnsureRoot();
    // A root without children is the only node, whatever r (EntryNode).
    if (!root_->HasChildren()) {
        entry_ = root_;
        nodes.clear();
        nodes.push_back(root_);
        return;
    }
    TQTreeNode* const entry = EntryNode(r);
    nodes.clear();
    if (entry != root_) {
        // The nodes above the entry meet r and no other child of theirs does:
        // they come first, from the root down, as the walk from the root gives them.
        for (TQTreeNode* node = entry->parent_; node; node = node->parent_)
            nodes.push_back(node);
        std::reverse(nodes.begin(), nodes.end());
        FindNodesIn(*entry, r, nodes);
    } else if (Geometry::RectsIntersect(r, root_->rect_)) {
        FindNodesIn(*root_, r, nodes);
    } else {
        nodes.push_back(root_); // items outside the root's rectangle live in the root
    }
}

// Called for nodes that meet r; the children that do are told from the middle lines.
void TQTree::FindNodesIn(TQTreeNode& node, const TDRect& r, std::vector<TQTreeNode*>& nodes) const {
    nodes.push_back(&node);
    if (!node.HasChildren()) return;
    const uint8_t meeting = node.QuadrantsMeeting(r);
    for (int32_t q = 0; q < 4; ++q)
        if (meeting & (1u << q)) FindNodesIn(*node.children_[q], r, nodes);
}

} // namespace korvo

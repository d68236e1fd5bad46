// A region quadtree over arbitrary items (plain pointers the tree neither
// counts nor frees), indexed by their bounding rectangles so that the
// geometric algorithms look only at the items near a rectangle. The tree never
// stores a rectangle: it asks its controller every time, and tells the
// controller when items and nodes come and go. Users list the nodes that meet
// a rectangle (FindNodes) and test those nodes' items themselves.
//
// Invariants: an item lives in exactly one node, the deepest one found by
// FindNode when it was inserted; an item that no child contains (it straddles
// a centre line, or lies outside the root) stays in the node above. A node has
// either no children or all four, in quadrant order 0 (X1, Y1)-(cX, cY),
// 1 (X1, cY)-(cX, Y2), 2 (cX, cY)-(X2, Y2), 3 (cX, Y1)-(X2, cY). Nodes are
// never merged. An item must be removed before its rectangle changes, or
// removal falls back to searching the whole tree.
//
// Not thread-safe: a tree is used by one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

// A node's items in the order they came to it: a plain list, without the
// notifications of TList (the tree tells its controller itself).
class TQTreeItems {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // The list's index check.
    void* Get(int32_t index) const {
        if (static_cast<size_t>(index) >= items_.size()) RaiseListIndexError(index);
        return items_[static_cast<size_t>(index)];
    }
    std::span<void* const> Items() const { return items_; }
    // The first place of item, or -1.
    int32_t IndexOf(void* item) const;

private:
    friend class TQTree;
    friend class TQTreeNode; // ReleaseLinks empties it

    std::vector<void*> items_;
};

class TQTreeNode : public TRefObject {
public:
    // What is known about the rectangles of the node's items.
    static constexpr uint8_t StateUndecided = 0;
    static constexpr uint8_t StateAllEqual = 1;
    static constexpr uint8_t StateMixed = 2;

    TQTreeNode(TQTreeNode* parent, const Geomet::TDRect& rect);

    TQTreeNode* Parent() const { return parent_; }
    const Geomet::TDRect& Rect() const { return rect_; }
    const Geomet::TDPoint& Center() const { return center_; }
    uint8_t State() const { return state_; }

    int32_t GetItemCount() const { return items_.Count(); }
    // The list's index check.
    void* GetItem(int32_t index) const { return items_.Get(index); }
    const TQTreeItems& Items() const { return items_; }

    bool HasChildren() const { return children_[0] != nullptr; }
    // nil for a leaf; quadrant 0 .. 3 (anything else raises the range error).
    TQTreeNode* GetChild(int32_t quadrant) const {
        CheckRange(quadrant, 4);
        return children_[quadrant];
    }
    Geomet::TDRect GetQuadrantRect(int32_t quadrant) const;
    // Borders included.
    bool ContainsRect(const Geomet::TDRect& r) const;
    // The quadrant GetChild would give first (in quadrant order) whose
    // rectangle contains r, told from the middle lines without reading the
    // children; -1 when none does.
    int32_t QuadrantContaining(const Geomet::TDRect& r) const {
        const bool left = rect_.X1 <= r.X1 && r.X2 <= center_.X;
        const bool right = center_.X <= r.X1 && r.X2 <= rect_.X2;
        const bool low = rect_.Y1 <= r.Y1 && r.Y2 <= center_.Y;
        const bool high = center_.Y <= r.Y1 && r.Y2 <= rect_.Y2;
        return left && low ? 0 : left && high ? 1 : right && high ? 2 : right && low ? 3 : -1;
    }
    // For an r that meets this node's rectangle (touching counts): bit q set
    // when r meets quadrant q's rectangle, likewise told from the middle lines.
    uint8_t QuadrantsMeeting(const Geomet::TDRect& r) const {
        const bool left = r.X1 <= center_.X;
        const bool right = center_.X <= r.X2;
        const bool low = r.Y1 <= center_.Y;
        const bool high = center_.Y <= r.Y2;
        return uint8_t((left && low ? 1 : 0) | (left && high ? 2 : 0) | (right && high ? 4 : 0) |
                       (right && low ? 8 : 0));
    }

    // Parent := nil, the items cleared, every child freed.
    void ReleaseLinks() override;

protected:
    ~TQTreeNode() override;

private:
    friend class TQTree;

    TQTreeNode* parent_; // not counted
    TQTreeNode* children_[4] = {};
    Geomet::TDRect rect_;
    // Where the quadrants meet (NaN for an empty rectangle, whose quadrants
    // contain and meet nothing).
    Geomet::TDPoint center_;
    TQTreeItems items_;
    uint8_t state_ = StateUndecided;
};

// A counted list of nodes that does not own them: search results.
class TQTreeNodeList : public TRefObjectList {
public:
    TQTreeNodeList() : TRefObjectList(false) {}
    ~TQTreeNodeList() override { Clear(); }
    TQTreeNode* Add(TQTreeNode* node) {
        TRefObjectList::Add(node);
        return node;
    }
    TQTreeNode* GetItem(int32_t index) const { return static_cast<TQTreeNode*>(Get(index)); }

protected:
    // Searches fill these lists over and over: the items are known to be
    // counted nodes, so the reference is taken and released without asking
    // for their type.
    void ItemAdded(TObject* item) override;
    void ItemRemoved(TObject* item) override;
};

// What the tree asks and tells about its items and nodes.
class TQTreeController : public TRefObject {
public:
    virtual void GetItemBounds(void* item, Geomet::TDRect& rect) = 0;
    // Notifications; the base does nothing.
    virtual void ItemAdded(void* item);
    virtual void ItemRemoved(void* item);
    virtual void NodeCreated(TQTreeNode* node);
    virtual void NodeDestroyed(TQTreeNode* node);

protected:
    ~TQTreeController() override = default;
};

using TQTreeItemBoundsProc = void (*)(void* item, void* userData, Geomet::TDRect& rect);

// Asks a routine for the rectangles; the notifications do nothing.
class TDefaultQTreeController : public TQTreeController {
public:
    TDefaultQTreeController(TQTreeItemBoundsProc callback, void* userData)
        : callback_(callback), userData_(userData) {}
    void GetItemBounds(void* item, Geomet::TDRect& rect) override { callback_(item, userData_, rect); }

protected:
    ~TDefaultQTreeController() override = default;

private:
    TQTreeItemBoundsProc callback_;
    void* userData_;
};

// The root's rectangle when the tree has no bounds of its own.
Geomet::TDRect QTreeDefaultBounds();

class TQTree {
public:
    // Takes a reference on controller.
    TQTree(TQTreeController* controller, int32_t capacity, const Geomet::TDRect& bounds);
    // Without bounds of its own: the root starts with the default bounds.
    TQTree(TQTreeController* controller, int32_t capacity);
    // With a TDefaultQTreeController over callback and userData.
    TQTree(TQTreeItemBoundsProc callback, int32_t capacity, void* userData);
    ~TQTree();
    TQTree(const TQTree&) = delete;
    TQTree& operator=(const TQTree&) = delete;

    TQTreeController* Controller() const { return controller_; }
    int32_t Capacity() const { return capacity_; }
    bool AutoRebuild() const { return autoRebuild_; }
    void SetAutoRebuild(bool value) { autoRebuild_ = value; }
    // Empty (NaN) unless given.
    const Geomet::TDRect& Bounds() const { return bounds_; }
    // Drops the whole tree (the caller adds the items again).
    void SetBounds(const Geomet::TDRect& rect);

    void Add(void* item);
    // False, and no notification, when the item is not in the tree.
    bool Remove(void* item);
    // Drops every node and item; Bounds grows to what the root held itself.
    // The notifications are those of dropping the whole tree also where the
    // root object is kept for reuse.
    void Clear();
    // Clear, with Bounds emptied instead (as a new tree's): the tree then
    // grows as a new one would.
    void ClearAsNew();
    // Created when needed.
    TQTreeNode* GetRoot();
    // Whether the items have not all been in one node at some time since the
    // root was made. While they have, every search met them in the order
    // they came, however deep the chain of nodes above them.
    bool ItemsSpread() const { return spread_; }
    // Clears list, then appends in pre-order every node whose rectangle meets
    // r (touching counts); the root alone when r misses the root.
    void FindNodes(const Geomet::TDRect& r, TQTreeNodeList& list);
    // The same nodes in the same order as plain pointers, without counting
    // them: valid until the tree next changes.
    void FindNodes(const Geomet::TDRect& r, std::vector<TQTreeNode*>& nodes);
    // The deepest node whose rectangle contains r; the root when no child does.
    TQTreeNode* FindNode(const Geomet::TDRect& r);
    // A node from which the searches for r may start instead of the root:
    // the root, or a node whose rectangle holds r strictly inside (off its
    // borders), so that the walk from the root would pass through it and
    // nothing outside it meets r but its ancestors. Found from the node of
    // the previous search, which is usually near.
    TQTreeNode* EntryNode(const Geomet::TDRect& r);

private:
    void EnsureRoot() {
        if (!root_) MakeRoot();
    }
    void MakeRoot();
    TQTreeNode* NewNode(TQTreeNode* parent, const Geomet::TDRect& r);
    // ref (empty) takes a kept node (with its reference) started again as
    // NewNode would make it: empty, over r below parent, notified; a
    // failing notification frees it.
    void RenewNode(TQTreeNode*& ref, TQTreeNode* node, TQTreeNode* parent, const Geomet::TDRect& r);
    // ref (empty) takes a node over r below parent: a kept one renewed, else
    // a new one.
    void PlaceNewNode(TQTreeNode*& ref, TQTreeNode* parent, const Geomet::TDRect& r);
    // Every node of the subtree is held by its parent (or the tree) alone.
    static bool SubtreeHeldOnce(const TQTreeNode& node);
    // The node's children and theirs, emptied, go to spareNodes_ (past its
    // room they are freed); the node is left without children.
    void KeepChildren(TQTreeNode& node);
    Geomet::TDRect ItemBounds(void* item) const {
        Geomet::TDRect r;
        if (boundsProc_)
            boundsProc_(item, boundsData_, r);
        else
            controller_->GetItemBounds(item, r);
        return r;
    }
    TQTreeNode* Insert(void* item);
    bool ShouldSplit(TQTreeNode& node, int32_t n) const { return node.items_.Count() > n && !AllSameBounds(node); }
    bool AllSameBounds(TQTreeNode& node) const;
    void Split(TQTreeNode& node);
    bool ItemsBounds(const TQTreeNode& node, Geomet::TDRect& r) const;
    // The root holds more than twice the capacity itself (asked before NeedsRebuild).
    bool RootOverfull() const { return root_ && int64_t(root_->items_.Count()) > 2 * int64_t(capacity_); }
    bool NeedsRebuild();
    void Rebuild();
    void ReinsertItems(const TQTreeNode& node);
    static bool RemoveFromNode(TQTreeNode& node, void* item);
    bool RemoveFromSubtree(TQTreeNode& node, void* item);
    void NotifySubtree(TQTreeNode& node, bool items);
    // The notices of a subtree that goes: its items leaving (with
    // itemsLeave), then its nodes.
    void NotifyDropped(TQTreeNode& node, bool itemsLeave);
    // The items leave with the tree when itemsLeave; otherwise only the nodes go.
    void ClearTree(TQTreeNode*& node, bool itemsLeave = true);
    // Clear's dropping of the nodes, Bounds left as it is.
    void DropNodes();
    void FindNodesIn(TQTreeNode& node, const Geomet::TDRect& r, std::vector<TQTreeNode*>& nodes) const;

    TQTreeController* controller_ = nullptr; // counted
    // The routine of a TDefaultQTreeController the tree made, asked without
    // the controller, which is told nothing (its notifications do nothing);
    // nil otherwise.
    TQTreeItemBoundsProc boundsProc_ = nullptr;
    void* boundsData_ = nullptr;
    TQTreeNode* root_ = nullptr;             // counted
    // A root that Clear emptied while it had no children and no other
    // holder: it becomes the next root, keeping its items' room; counted.
    TQTreeNode* spareRoot_ = nullptr;
    // Nodes below a root that DropNodes emptied while nothing else held them,
    // for the next splits (small trees are split and dropped over and over);
    // each counted.
    std::vector<TQTreeNode*> spareNodes_;
    // The last EntryNode (nil when the nodes were dropped); not counted,
    // valid while the tree keeps its nodes (they are never merged).
    TQTreeNode* entry_ = nullptr;
    // The node the last item went to (not counted; valid while the root
    // lives), and ItemsSpread.
    TQTreeNode* home_ = nullptr;
    bool spread_ = false;
    int32_t capacity_;
    bool autoRebuild_ = true;
    Geomet::TDRect bounds_;
};

} // namespace korvo

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geometry/GeometTestSupport.h"
#include "geometry/QTrees.h"
#include "platform/Sanitizers.h"

namespace korvo {
namespace {

using Geomet::TDRect;

// An item is its rectangle, which a test may change behind the tree's back.
struct TItem {
    TDRect R;
};

// Counts the notifications; optionally fails the n-th node creation.
class TCountingController : public TQTreeController {
public:
    int Added = 0, Removed = 0, Created = 0, Destroyed = 0;
    int FailCreationAt = -1;

    void GetItemBounds(void* item, TDRect& rect) override { rect = static_cast<TItem*>(item)->R; }
    void ItemAdded(void*) override { ++Added; }
    void ItemRemoved(void*) override { ++Removed; }
    void NodeCreated(TQTreeNode*) override {
        if (Created++ == FailCreationAt) throw std::runtime_error("no node");
    }
    void NodeDestroyed(TQTreeNode*) override { ++Destroyed; }
};

class QTreeTest : public testing::Test {
protected:
    TItem* Item(double x1, double y1, double x2, double y2) {
        return &items_.emplace_back(TItem{{x1, y1, x2, y2}});
    }

    // Every item stored in the nodes FindNodes lists for r.
    std::set<void*> Found(TQTree& tree, const TDRect& r) {
        TQTreeNodeList nodes;
        tree.FindNodes(r, nodes);
        std::set<void*> found;
        for (int i = 0; i < nodes.Count(); ++i)
            for (int j = 0; j < nodes.GetItem(i)->GetItemCount(); ++j)
                found.insert(nodes.GetItem(i)->GetItem(j));
        return found;
    }

    // The node holding item, or nil.
    static TQTreeNode* Holder(TQTreeNode* node, void* item) {
        if (node->Items().IndexOf(item) >= 0) return node;
        if (node->HasChildren())
            for (int q = 0; q < 4; ++q)
                if (TQTreeNode* n = Holder(node->GetChild(q), item)) return n;
        return nullptr;
    }

    ComPtr<TCountingController> controller_{new TCountingController};
    std::deque<TItem> items_;
};

TEST_F(QTreeTest, QuadrantsAndAStraddlingItemStaysInTheRootAfterASplit) {
    TQTree tree(controller_.Get(), 3, TDRect{0, 0, 100, 100});
    TItem* straddling = Item(40, 40, 60, 60);
    tree.Add(straddling);
    const TDRect corners[4] = {{10, 10, 20, 20}, {10, 80, 20, 90}, {80, 80, 90, 90}, {80, 10, 90, 20}};
    for (const TDRect& r : corners)
        tree.Add(Item(r.X1, r.Y1, r.X2, r.Y2));
    TQTreeNode* root = tree.GetRoot();
    ASSERT_TRUE(root->HasChildren());
    EXPECT_EQ(root->GetItemCount(), 1);
    EXPECT_EQ(root->GetItem(0), straddling);
    const TDRect quadrants[4] = {{0, 0, 50, 50}, {0, 50, 50, 100}, {50, 50, 100, 100}, {50, 0, 100, 50}};
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(root->GetQuadrantRect(q), quadrants[q]);
        EXPECT_EQ(root->GetChild(q)->Rect(), quadrants[q]);
        EXPECT_EQ(root->GetChild(q)->Parent(), root);
        ASSERT_EQ(root->GetChild(q)->GetItemCount(), 1);
        EXPECT_EQ(static_cast<TItem*>(root->GetChild(q)->GetItem(0))->R, corners[q]);
    }
    EXPECT_EQ(controller_->Created, 5);
    EXPECT_EQ(controller_->Added, 5);
}

// The items spread once two nodes hold some of them at the same time; a
// chain of splits that moves them all down together keeps them in one node.
TEST_F(QTreeTest, ItemsSpreadOnceTwoNodesHoldThemAtATime) {
    const struct {
        const char* name;
        std::vector<TDRect> rects;
        bool spread;
    } cases[] = {
        {"a chain down one corner", {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}, {7, 7, 8, 8}}, false},
        {"a split into two quadrants", {{1, 1, 2, 2}, {3, 3, 4, 4}, {80, 80, 90, 90}}, true},
        {"an item across the middle after a split", {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}, {40, 40, 60, 60}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQTree tree(controller_.Get(), 2, TDRect{0, 0, 100, 100});
        for (const TDRect& r : c.rects)
            tree.Add(Item(r.X1, r.Y1, r.X2, r.Y2));
        EXPECT_EQ(tree.ItemsSpread(), c.spread);
        tree.Clear();
        tree.Add(Item(1, 1, 2, 2));
        EXPECT_FALSE(tree.ItemsSpread());
    }
}

TEST_F(QTreeTest, EqualRectanglesDoNotSplitUntilADifferentOneArrives) {
    TQTree tree(controller_.Get(), 4, TDRect{0, 0, 100, 100});
    for (int i = 0; i < 5; ++i)
        tree.Add(Item(10, 10, 20, 20));
    EXPECT_FALSE(tree.GetRoot()->HasChildren());
    EXPECT_EQ(tree.GetRoot()->State(), TQTreeNode::StateAllEqual);
    tree.Add(Item(60, 60, 70, 70));
    ASSERT_TRUE(tree.GetRoot()->HasChildren());
    EXPECT_EQ(tree.GetRoot()->GetItemCount(), 0);
    EXPECT_EQ(tree.GetRoot()->GetChild(0)->GetItemCount(), 5);
    EXPECT_EQ(tree.GetRoot()->GetChild(2)->GetItemCount(), 1);
}

TEST_F(QTreeTest, FarItemsForceOneRebuildAndStayFindable) {
    TQTree tree(controller_.Get(), 4); // default bounds
    EXPECT_EQ(tree.GetRoot()->Rect(), (TDRect{-10000, -10000, 100000, 100000}));
    EXPECT_TRUE(std::isnan(tree.Bounds().X1));
    const TDRect far{1e6, 1e6, 1e6 + 1000, 1e6 + 1000};
    std::set<void*> added;
    int rebuilds = 0;
    // A grid of 8 x 5 cells in far, its two extreme cells first.
    std::vector<int> cells{0, 39};
    for (int k = 1; k < 39; ++k)
        cells.push_back(k);
    for (const int k : cells) {
        const double x = 1e6 + 125 * (k % 8);
        const double y = 1e6 + 200 * (k / 8);
        added.insert(Item(x, y, x + 5, y + 5));
        TQTreeNode* before = tree.GetRoot();
        tree.Add(&items_.back());
        if (tree.GetRoot() != before) ++rebuilds;
        EXPECT_EQ(Found(tree, far), added) << k;
    }
    EXPECT_EQ(rebuilds, 1);
    const TDRect& root = tree.GetRoot()->Rect();
    EXPECT_TRUE(root.X1 <= 1e6 && 1e6 + 880 <= root.X2 && root.Y1 <= 1e6 && 1e6 + 805 <= root.Y2);
    EXPECT_EQ(controller_->Added, 40); // the rebuild reinserts without telling
    EXPECT_EQ(controller_->Removed, 0);
    // A rectangle outside the root lists the root alone.
    TQTreeNodeList nodes;
    tree.FindNodes({-1e9, -1e9, -1e9 + 1, -1e9 + 1}, nodes);
    ASSERT_EQ(nodes.Count(), 1);
    EXPECT_EQ(nodes.GetItem(0), tree.GetRoot());
}

TEST_F(QTreeTest, RemovingFindsMovedItemsAndIgnoresAbsentOnes) {
    TQTree tree(controller_.Get(), 2, TDRect{0, 0, 100, 100});
    for (int i = 0; i < 12; ++i)
        tree.Add(Item(8 * i, 8 * i, 8 * i + 3, 8 * i + 3));
    TItem* moved = &items_[1]; // in quadrant 0
    ASSERT_NE(Holder(tree.GetRoot(), moved), nullptr);
    ASSERT_NE(Holder(tree.GetRoot(), moved), tree.GetRoot());
    moved->R = {90, 5, 95, 10}; // now in quadrant 3
    EXPECT_TRUE(tree.Remove(moved));
    EXPECT_EQ(Holder(tree.GetRoot(), moved), nullptr);
    EXPECT_EQ(controller_->Removed, 1);

    TItem absent{{1, 1, 2, 2}};
    EXPECT_FALSE(tree.Remove(&absent));
    EXPECT_FALSE(tree.Remove(moved));
    EXPECT_EQ(controller_->Removed, 1);

    const int created = controller_->Created;
    TQTree empty(controller_.Get(), 2);
    EXPECT_FALSE(empty.Remove(&absent)); // and makes no root
    EXPECT_EQ(controller_->Created, created);
}

TEST_F(QTreeTest, ClearWidensBoundsToWhatTheRootHeldAndSetBoundsEmpties) {
    TQTree tree(controller_.Get(), 8, TDRect{0, 0, 100, 100});
    tree.Add(Item(10, 10, 20, 20));
    tree.Add(Item(150, -50, 160, -40)); // outside, in the root
    tree.Clear();
    EXPECT_EQ(tree.Bounds(), (TDRect{0, -50, 160, 100}));
    EXPECT_EQ(controller_->Removed, 2);
    EXPECT_EQ(controller_->Destroyed, 1);
    EXPECT_EQ(tree.GetRoot()->Rect(), (TDRect{0, -50, 160, 100}));
    EXPECT_EQ(tree.GetRoot()->GetItemCount(), 0);

    tree.Add(Item(1, 1, 2, 2));
    tree.SetBounds({0, 0, 10, 10});
    EXPECT_EQ(controller_->Removed, 3);
    EXPECT_EQ(tree.GetRoot()->Rect(), (TDRect{0, 0, 10, 10}));
    EXPECT_EQ(tree.GetRoot()->GetItemCount(), 0);
}

TEST_F(QTreeTest, ClearKeepsARootNothingElseHoldsForTheNextItems) {
    TQTree tree(controller_.Get(), 8, TDRect{0, 0, 100, 100});
    TItem* first = Item(10, 10, 20, 20);
    tree.Add(first);
    TQTreeNode* const root = tree.GetRoot();
    tree.Clear();
    EXPECT_EQ(controller_->Removed, 1);
    EXPECT_EQ(controller_->Destroyed, 1);
    EXPECT_EQ(controller_->Created, 1);
    // Made again as a new root: notified, with the widened bounds and no items.
    EXPECT_EQ(tree.GetRoot(), root);
    EXPECT_EQ(controller_->Created, 2);
    EXPECT_EQ(root->Rect(), (TDRect{0, 0, 100, 100}));
    EXPECT_EQ(root->Center(), (Geomet::TDPoint{50, 50}));
    EXPECT_EQ(root->GetItemCount(), 0);
    TItem* second = Item(150, 150, 160, 160);
    tree.Add(second);
    EXPECT_EQ(Found(tree, {0, 0, 200, 200}), (std::set<void*>{second}));
    tree.Clear();
    EXPECT_EQ(tree.GetRoot()->Rect(), (TDRect{0, 0, 160, 160}));

    // A root held elsewhere goes as before: its links cut, a new root made.
    tree.Add(first);
    TQTreeNodeList held;
    tree.FindNodes({0, 0, 1, 1}, held);
    ASSERT_EQ(held.Count(), 1);
    tree.Clear();
    EXPECT_EQ(held.GetItem(0)->GetItemCount(), 0);
    EXPECT_NE(tree.GetRoot(), held.GetItem(0));

    // So does a root with children; the next root has none.
    for (int i = 0; i < 12; ++i)
        tree.Add(Item(10 + i, 10 + i, 11 + i, 11 + i));
    for (int i = 0; i < 12; ++i)
        tree.Add(Item(110 - i, 110 - i, 111 - i, 111 - i));
    ASSERT_TRUE(tree.GetRoot()->HasChildren());
    const auto nodes = [](const auto& self, TQTreeNode* node) -> int {
        int n = 1;
        if (node->HasChildren())
            for (int q = 0; q < 4; ++q)
                n += self(self, node->GetChild(q));
        return n;
    };
    const int destroyed = controller_->Destroyed + nodes(nodes, tree.GetRoot());
    tree.Clear();
    EXPECT_EQ(controller_->Destroyed, destroyed);
    EXPECT_FALSE(tree.GetRoot()->HasChildren());
    EXPECT_EQ(tree.GetRoot()->GetItemCount(), 0);
}

TEST_F(QTreeTest, ClearKeepsTheNodesBelowTheRootForTheNextSplits) {
    TQTree tree(controller_.Get(), 2, TDRect{0, 0, 100, 100});
    const auto fill = [&](double at) {
        for (int i = 0; i < 3; ++i)
            tree.Add(Item(at + i, at + i, at + i + 1, at + i + 1));
    };
    const auto children = [&] {
        std::set<TQTreeNode*> found;
        for (int q = 0; q < 4; ++q)
            found.insert(tree.GetRoot()->GetChild(q));
        return found;
    };
    fill(10);
    ASSERT_TRUE(tree.GetRoot()->HasChildren());
    const std::set<TQTreeNode*> first = children();
    tree.Clear();
    EXPECT_EQ(controller_->Destroyed, 5);
    EXPECT_FALSE(tree.GetRoot()->HasChildren());
    EXPECT_EQ(tree.GetRoot()->Rect(), (TDRect{0, 0, 100, 100}));

    // Made again as new children of the next root: notified, each with its
    // quadrant, its parent and the items that fall in it alone.
    const int created = controller_->Created;
    fill(60);
    ASSERT_TRUE(tree.GetRoot()->HasChildren());
#if !defined(KORVO_ASAN) // that build gives every node back to the allocator
    EXPECT_EQ(children(), first);
#endif
    EXPECT_EQ(controller_->Created, created + 4);
    const TDRect quadrants[4] = {{0, 0, 50, 50}, {0, 50, 50, 100}, {50, 50, 100, 100}, {50, 0, 100, 50}};
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        TQTreeNode* child = tree.GetRoot()->GetChild(q);
        EXPECT_EQ(child->Rect(), quadrants[q]);
        EXPECT_EQ(child->Parent(), tree.GetRoot());
        EXPECT_FALSE(child->HasChildren());
        EXPECT_EQ(child->GetItemCount(), q == 2 ? 3 : 0);
    }

    // A tree with a node held elsewhere goes as before: that node's links cut.
    TQTreeNodeList held;
    tree.FindNodes({70, 70, 71, 71}, held);
    ASSERT_EQ(held.Count(), 2);
    tree.Clear();
    EXPECT_EQ(held.GetItem(1)->GetItemCount(), 0);
    EXPECT_EQ(held.GetItem(1)->Parent(), nullptr);
    fill(60);
    EXPECT_EQ(children().count(held.GetItem(1)), 0u);
}

// A tree of hundreds of nodes keeps them all when cleared: filled again it
// takes no new node (each kept one is created anew for the controller) and
// is, node for node, the tree a new one grows.
TEST_F(QTreeTest, ClearKeepsTheNodesOfALargeTree) {
    const auto fill = [&](TQTree& tree) {
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 20; ++j)
                tree.Add(Item(2.5 * i + 0.1, 5.0 * j + 0.1, 2.5 * i + 0.2, 5.0 * j + 0.2));
    };
    // Every node in the order of a walk from the root, with its rectangle and items.
    const auto walk = [](TQTree& tree) {
        std::vector<std::pair<TQTreeNode*, std::pair<TDRect, std::vector<void*>>>> nodes;
        std::deque<TQTreeNode*> open{tree.GetRoot()};
        while (!open.empty()) {
            TQTreeNode* const node = open.front();
            open.pop_front();
            std::vector<void*> items;
            for (int i = 0; i < node->GetItemCount(); ++i)
                items.push_back(node->GetItem(i));
            nodes.push_back({node, {node->Rect(), items}});
            if (node->HasChildren())
                for (int q = 0; q < 4; ++q)
                    open.push_back(node->GetChild(q));
        }
        return nodes;
    };
    TQTree tree(controller_.Get(), 2, TDRect{0, 0, 100, 100});
    fill(tree);
    const auto first = walk(tree);
    ASSERT_GT(first.size(), 200u);
    tree.Clear();
    const int created = controller_->Created;
    items_.clear();
    fill(tree);
    const auto again = walk(tree);
    EXPECT_EQ(controller_->Created, created + int(first.size())); // each renewed node is notified
    TQTree fresh(controller_.Get(), 2, TDRect{0, 0, 100, 100});
    fill(fresh);
    const auto expected = walk(fresh);
    ASSERT_EQ(again.size(), expected.size());
    std::set<TQTreeNode*> kept;
    for (size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again[i].second.first, expected[i].second.first);
        EXPECT_EQ(again[i].second.second.size(), expected[i].second.second.size());
        kept.insert(again[i].first);
    }
#if !defined(KORVO_ASAN) // that build gives every node back to the allocator
    for (const auto& [node, content] : first)
        EXPECT_EQ(kept.count(node), 1u);
#endif
}

TEST_F(QTreeTest, AFailingNodeCreationDiscardsTheNode) {
    controller_->FailCreationAt = 2; // the second child of the first split
    TQTree tree(controller_.Get(), 1, TDRect{0, 0, 100, 100});
    tree.Add(Item(10, 10, 20, 20));
    EXPECT_THROW(tree.Add(Item(60, 60, 70, 70)), std::runtime_error);
    EXPECT_FALSE(tree.GetRoot()->HasChildren()); // all four or none
    controller_->FailCreationAt = 0;             // the root
    TQTree other(controller_.Get(), 1);
    controller_->Created = 0;
    EXPECT_THROW(other.GetRoot(), std::runtime_error);
}

// The walks from the root that the searches started at an entry node must match.
void QTreeWalkMeeting(TQTreeNode* node, const TDRect& r, std::vector<TQTreeNode*>& nodes) {
    nodes.push_back(node);
    if (!node->HasChildren()) return;
    for (int q = 0; q < 4; ++q) {
        const TDRect& c = node->GetChild(q)->Rect();
        if (r.X1 <= c.X2 && c.X1 <= r.X2 && r.Y1 <= c.Y2 && c.Y1 <= r.Y2)
            QTreeWalkMeeting(node->GetChild(q), r, nodes);
    }
}

TQTreeNode* QTreeWalkContaining(TQTreeNode* node, const TDRect& r) {
    while (node->HasChildren()) {
        TQTreeNode* next = nullptr;
        for (int q = 0; q < 4 && !next; ++q) {
            const TDRect& c = node->GetChild(q)->Rect();
            if (c.X1 <= r.X1 && r.X2 <= c.X2 && c.Y1 <= r.Y1 && r.Y2 <= c.Y2) next = node->GetChild(q);
        }
        if (!next) break;
        node = next;
    }
    return node;
}

TEST_F(QTreeTest, SearchesFromTheEntryNodeListWhatTheWalkFromTheRootLists) {
    TQTree tree(controller_.Get(), 2, TDRect{0, 0, 64, 64});
    // A dense corner makes a deep tree; some items lie on middle lines.
    for (int i = 0; i < 40; ++i) {
        const double x = (i % 8) * 0.5, y = (i / 8) * 0.5;
        tree.Add(Item(x, y, x + 0.25, y + 0.25));
    }
    tree.Add(Item(31, 31, 33, 33));
    tree.Add(Item(2, 2, 2, 2));
    // Boxes inside one deep node, on its borders, on middle lines, degenerate,
    // spanning, outside the root and NaN, in an order that moves the entry about.
    const TDRect queries[] = {{0.1, 0.1, 0.2, 0.2}, {0.5, 0.5, 0.5, 0.5}, {1, 1, 1.1, 1.1},
                              {0.9, 0.9, 1, 1},     {2, 2, 2, 2},         {1.5, 0.1, 2.5, 0.2},
                              {0.1, 0.1, 0.2, 0.2}, {16, 16, 17, 17},     {0, 0, 0.1, 0.1},
                              {3, 3, 3.2, 3.2},     {32, 32, 32, 32},     {-5, -5, -4, -4},
                              {3.2, 3.2, 3, 3},     {0.1, 0.1, 0.2, 0.2}, {std::nan(""), 1, 2, 2}};
    for (const TDRect& r : queries) {
        SCOPED_TRACE(testing::Message() << r.X1 << " " << r.Y1 << " " << r.X2 << " " << r.Y2);
        std::vector<TQTreeNode*> expected;
        const TDRect& root = tree.GetRoot()->Rect();
        if (r.X1 <= root.X2 && root.X1 <= r.X2 && r.Y1 <= root.Y2 && root.Y1 <= r.Y2)
            QTreeWalkMeeting(tree.GetRoot(), r, expected);
        else
            expected.push_back(tree.GetRoot());
        std::vector<TQTreeNode*> found;
        tree.FindNodes(r, found);
        EXPECT_EQ(found, expected);
        EXPECT_EQ(tree.FindNode(r), QTreeWalkContaining(tree.GetRoot(), r));
    }
    EXPECT_NE(tree.FindNode({0.1, 0.1, 0.2, 0.2})->Parent()->Parent(), nullptr); // the tree is deep there
}

TEST_F(QTreeTest, CallbackTreeAsksTheRoutine) {
    const auto bounds = [](void* item, void* userData, TDRect& r) {
        r = static_cast<TItem*>(item)->R;
        ++*static_cast<int*>(userData);
    };
    int asked = 0;
    TQTree tree(+bounds, 32, &asked);
    tree.Add(Item(1, 1, 2, 2));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Found(tree, {0, 0, 5, 5}).size(), 1u);
}

// A tree over a bounds routine asks the routine itself: it splits, finds,
// rebuilds and removes as a tree over a controller that asks the same
// rectangles, node for node and item for item.
TEST_F(QTreeTest, ATreeOverARoutineGrowsAsOneOverAController) {
    const auto bounds = [](void* item, void*, TDRect& rect) { rect = static_cast<TItem*>(item)->R; };
    TQTree byRoutine(+bounds, 2, nullptr);
    TQTree byController(controller_.Get(), 2);
    std::vector<TItem*> added;
    for (int k = 0; k < 12; ++k) {
        const double x = (k * 37) % 100, y = (k * 61) % 100;
        added.push_back(Item(x, y, x + 1 + k % 3, y + 2));
    }
    added.push_back(Item(-500, -500, 900, 900)); // outside the default root: a rebuild
    const auto layout = [](TQTree& tree) {
        std::vector<std::pair<TDRect, std::vector<void*>>> nodes;
        std::vector<TQTreeNode*> found;
        tree.FindNodes(tree.GetRoot()->Rect(), found);
        for (const TQTreeNode* node : found) {
            const auto items = node->Items().Items();
            nodes.emplace_back(node->Rect(), std::vector<void*>(items.begin(), items.end()));
        }
        return nodes;
    };
    const auto same = [&] {
        const auto a = layout(byRoutine);
        const auto b = layout(byController);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(Geometry::RectEqual(a[i].first, b[i].first)) << i;
            EXPECT_EQ(a[i].second, b[i].second) << i;
        }
        EXPECT_EQ(byRoutine.ItemsSpread(), byController.ItemsSpread());
    };
    for (TItem* item : added) {
        byRoutine.Add(item);
        byController.Add(item);
        same();
    }
    EXPECT_GT(layout(byRoutine).size(), 1u);
    for (size_t k = 0; k < added.size(); k += 3) {
        EXPECT_TRUE(byRoutine.Remove(added[k]));
        EXPECT_TRUE(byController.Remove(added[k]));
        same();
    }
    EXPECT_EQ(controller_->Added, int(added.size()));
}

} // namespace
} // namespace korvo

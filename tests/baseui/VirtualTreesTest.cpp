// The virtual string tree: node structure, check boxes that propagate, focus
// changes asked before they happen, and the drop position under the mouse.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <map>
#include <string>

#include "baseui/VirtualTrees.h"

namespace korvo::test {
namespace {

// A tree whose nodes show the strings their data point at.
class VirtualTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
            if (auto* caption = static_cast<std::string*>(TVirtualStringTree::GetData(node))) text = *caption;
        });
        tree.resize(300, 400);
        tree.show();
    }
    PVirtualNode Add(PVirtualNode parent, const std::string& caption) {
        captions.push_back(std::make_unique<std::string>(caption));
        return tree.AddChild(parent, captions.back().get());
    }

    std::vector<std::unique_ptr<std::string>> captions;
    TVirtualStringTree tree;
};

TEST_F(VirtualTreeTest, NodesKeepTheirOrderAndData) {
    PVirtualNode const a = Add(nullptr, "A");
    PVirtualNode const c = Add(nullptr, "C");
    captions.push_back(std::make_unique<std::string>("B"));
    PVirtualNode const b = tree.InsertNode(c, amInsertBefore, captions.back().get());
    captions.push_back(std::make_unique<std::string>("D"));
    tree.InsertNode(c, amInsertAfter, captions.back().get());
    PVirtualNode const a1 = Add(a, "A1");
    EXPECT_EQ(tree.ChildCount(nullptr), 4);
    EXPECT_EQ(tree.Text(tree.Child(nullptr, 1)), "B");
    EXPECT_EQ(tree.Text(tree.Child(nullptr, 3)), "D");
    EXPECT_EQ(TVirtualStringTree::NextSibling(b), c);
    EXPECT_EQ(TVirtualStringTree::NodeParent(a1), a);
    EXPECT_EQ(TVirtualStringTree::NodeParent(a), nullptr);
    EXPECT_TRUE(TVirtualStringTree::IsInSubtree(a1, a));
    EXPECT_FALSE(TVirtualStringTree::IsInSubtree(a, a1));
    EXPECT_EQ(tree.Child(nullptr, 4), nullptr);
    EXPECT_EQ(tree.TotalCount(), 5);
    std::vector<std::string> freed;
    tree.SetOnFreeNode(
        [&](TVirtualStringTree* sender, PVirtualNode node) { freed.push_back(sender->Text(node)); });
    tree.DeleteNode(a);
    EXPECT_EQ(freed, (std::vector<std::string>{"A1", "A"}));
    EXPECT_EQ(tree.TotalCount(), 3);
}

// Map-and-layer trees: one case per line, the checks made in order, then the
// states expected (u unchecked, c checked, m mixed) of the nodes by caption.
TEST_F(VirtualTreeTest, CheckBoxesPropagate) {
    tree.SetCheckBoxes(true);
    PVirtualNode const maps = Add(nullptr, "Карты и слои");
    PVirtualNode const m1 = Add(maps, "M1");
    PVirtualNode const l1 = Add(m1, "L1");
    PVirtualNode const l2 = Add(m1, "L2");
    PVirtualNode const l3 = Add(m1, "L3");
    PVirtualNode const books = Add(nullptr, "Справочники");
    PVirtualNode const b1 = Add(books, "B1");
    std::map<std::string, PVirtualNode> byName{{"maps", maps}, {"m1", m1},       {"l1", l1}, {"l2", l2},
                                               {"l3", l3},     {"books", books}, {"b1", b1}};
    const char kState[] = {'u', 'c', 'm'};
    struct Case {
        std::vector<std::pair<std::string, TCheckState>> checks;
        std::string expected; // maps m1 l1 l2 l3 books b1
    };
    const Case cases[] = {
        {{{"l1", csCheckedNormal}}, "mmcuuuu"},
        {{{"m1", csCheckedNormal}},
         "ccccc"
         "uu"},
        {{{"m1", csCheckedNormal}, {"l2", csUncheckedNormal}}, "mmcucuu"},
        {{{"l1", csCheckedNormal}, {"l2", csCheckedNormal}, {"l3", csCheckedNormal}},
         "ccccc"
         "uu"},
        {{{"maps", csCheckedNormal}, {"b1", csCheckedNormal}},
         "ccccc"
         "cc"},
        {{{"maps", csCheckedNormal}, {"maps", csUncheckedNormal}},
         "uuuuu"
         "uu"},
    };
    for (const Case& c : cases) {
        tree.SetCheckState(maps, csUncheckedNormal);
        tree.SetCheckState(books, csUncheckedNormal);
        for (const auto& [name, state] : c.checks)
            tree.SetCheckState(byName[name], state);
        std::string actual;
        for (const char* name : {"maps", "m1", "l1", "l2", "l3", "books", "b1"})
            actual += kState[TVirtualStringTree::CheckState(byName[name])];
        EXPECT_EQ(actual, c.expected) << c.checks.front().first;
    }
}

TEST_F(VirtualTreeTest, NewNodesFollowACheckedParent) {
    tree.SetCheckBoxes(true);
    PVirtualNode const maps = Add(nullptr, "Карты и слои");
    PVirtualNode const m1 = Add(maps, "M1");
    Add(m1, "L1");
    Add(m1, "L2");
    tree.SetCheckState(tree.Child(m1, 0), csCheckedNormal);
    ASSERT_EQ(TVirtualStringTree::CheckState(m1), csMixedNormal);
    // Under a mixed node: unchecked.
    EXPECT_EQ(TVirtualStringTree::CheckState(Add(m1, "L3")), csUncheckedNormal);
    // Once the map is checked, later layers come checked; a later map under a checked root too.
    tree.SetCheckState(m1, csCheckedNormal);
    EXPECT_EQ(TVirtualStringTree::CheckState(Add(m1, "L4")), csCheckedNormal);
    ASSERT_EQ(TVirtualStringTree::CheckState(maps), csCheckedNormal);
    PVirtualNode const m2 = Add(maps, "M2");
    EXPECT_EQ(TVirtualStringTree::CheckState(m2), csCheckedNormal);
    EXPECT_EQ(TVirtualStringTree::CheckState(Add(m2, "L5")), csCheckedNormal);
    // Top-level nodes are independent.
    EXPECT_EQ(TVirtualStringTree::CheckState(Add(nullptr, "Справочники")), csUncheckedNormal);
    // The view's check box reaches the same rule.
    const QModelIndex index = tree.model()->index(0, 0);
    EXPECT_EQ(tree.model()->data(index, Qt::CheckStateRole).toInt(), Qt::Checked);
    tree.model()->setData(index, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(TVirtualStringTree::CheckState(m2), csUncheckedNormal);
}

TEST_F(VirtualTreeTest, FocusChangesAreAskedFirst) {
    PVirtualNode const a = Add(nullptr, "A");
    PVirtualNode const b = Add(nullptr, "B");
    bool allow = true;
    std::vector<std::pair<PVirtualNode, PVirtualNode>> asked;
    std::vector<PVirtualNode> changed;
    tree.SetOnFocusChanging(
        [&](TVirtualStringTree*, PVirtualNode oldNode, PVirtualNode newNode, bool& allowed) {
            asked.emplace_back(oldNode, newNode);
            allowed = allow;
        });
    tree.SetOnFocusChanged([&](TVirtualStringTree*, PVirtualNode node) { changed.push_back(node); });
    EXPECT_TRUE(tree.SetFocusedNode(a));
    EXPECT_EQ(tree.FocusedNode(), a);
    allow = false;
    EXPECT_FALSE(tree.SetFocusedNode(b));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_FALSE(tree.Selected(b));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(b).center());
    EXPECT_EQ(tree.FocusedNode(), a);
    EXPECT_FALSE(tree.Selected(b));
    EXPECT_EQ(asked.size(), 4u);
    allow = true;
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.FocusedNode(), b);
    EXPECT_EQ(changed, (std::vector<PVirtualNode>{a, b}));
    // Deleting the focused node leaves none.
    tree.DeleteNode(b);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(changed.back(), nullptr);
}

TEST_F(VirtualTreeTest, DropPositionByQuartersOfARow) {
    PVirtualNode const a = Add(nullptr, "A");
    const QRect rect = tree.NodeRect(a);
    ASSERT_GT(rect.height(), 8);
    EXPECT_EQ(tree.DropModeAt(a, QPoint(5, rect.top())), dmAbove);
    EXPECT_EQ(tree.DropModeAt(a, rect.center()), dmOnNode);
    EXPECT_EQ(tree.DropModeAt(a, QPoint(5, rect.bottom())), dmBelow);
    EXPECT_EQ(tree.DropModeAt(nullptr, rect.center()), dmNowhere);
}

} // namespace
} // namespace korvo::test

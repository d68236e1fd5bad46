// The tree view with check boxes: hierarchical checking by clicks on the
// state images and by Space, permission refused for a subtree, independent
// boxes, switching the mode, icon and hover events, right-click selection,
// info tips, the Shift event and the node class chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPointer>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "baseui/xTreeView.h"
#include "support/MessageOf.h"

namespace korvo::xtreeview_test {

// root
//   a
//     a1
//     a2
//   b
class XTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tree.AddNode(nullptr, "root");
        a = tree.AddNode(root, "a");
        a1 = tree.AddNode(a, "a1");
        a2 = tree.AddNode(a, "a2");
        b = tree.AddNode(root, "b");
        tree.SetCheckboxes(cbmHierarchical);
        tree.expandAll();
        tree.resize(300, 200);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.SetOnNodeChecking([this](TXCustomTreeView*, QTreeWidgetItem* node, bool check) {
            checking.push_back(Name(node) + (check ? "+" : "-"));
        });
        tree.SetOnNodeChecked(
            [this](TXCustomTreeView*, QTreeWidgetItem* node) { checked.push_back(Name(node)); });
    }
    static std::string Name(const QTreeWidgetItem* node) { return node->text(0).toStdString(); }
    void ClickStateIcon(QTreeWidgetItem* node) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.StateIconRect(node).center());
    }
    std::vector<int> States() const {
        return {GetNodeCheckState(root), GetNodeCheckState(a), GetNodeCheckState(a1), GetNodeCheckState(a2),
                GetNodeCheckState(b)};
    }

    TXTreeView tree;
    QTreeWidgetItem *root = nullptr, *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr;
    std::vector<std::string> checking, checked;
};

TEST_F(XTreeViewTest, CheckingAParentChecksItsSubtreeInnermostAnnouncedFirst) {
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(tree.GetHitTestInfoAt(tree.StateIconRect(root).center()), htOnStateIcon);
    ClickStateIcon(root);
    EXPECT_EQ(States(), (std::vector<int>{2, 2, 2, 2, 2}));
    EXPECT_EQ(checking, (std::vector<std::string>{"root+", "a+", "a1+", "a2+", "b+"}));
    EXPECT_EQ(checked, (std::vector<std::string>{"a1", "a2", "a", "b", "root"}));

    // Unchecking one child leaves every ancestor indeterminate.
    ClickStateIcon(a1);
    EXPECT_EQ(States(), (std::vector<int>{3, 3, 1, 2, 2}));

    // Space toggles the selected node; the key press then sees the zero character.
    std::vector<char16_t> keys;
    tree.SetOnKeyPress([&keys](QObject*, char16_t& key) { keys.push_back(key); });
    tree.setCurrentItem(a1);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(States(), (std::vector<int>{2, 2, 2, 2, 2})); // the last child checked checks the parents
    QTest::keyClick(&tree, Qt::Key_X);
    EXPECT_EQ(keys, (std::vector<char16_t>{0, u'x'}));
}

TEST_F(XTreeViewTest, AnIndeterminateNodeClickedBecomesChecked) {
    SetNodeCheckState(a1, NODE_CHECKED);
    EXPECT_EQ(States(), (std::vector<int>{3, 3, 2, 1, 1}));
    EXPECT_TRUE(checked.empty()); // the node helper fires no events
    ClickStateIcon(a);
    EXPECT_EQ(States(), (std::vector<int>{3, 2, 2, 2, 1}));
    ClickStateIcon(b);
    EXPECT_EQ(States(), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST_F(XTreeViewTest, ARefusedChildKeepsItsSubtreeWhileTheClickedNodeShowsChecked) {
    SetNodeCheckState(a2, NODE_CHECKED);
    tree.SetOnNodeCanCheck([](TXCustomTreeView*, QTreeWidgetItem* node, bool check, bool& canCheck) {
        if (node->text(0) == "a" && check) canCheck = false;
    });
    ClickStateIcon(root);
    EXPECT_EQ(States(), (std::vector<int>{2, 3, 1, 2, 2}));
    EXPECT_EQ(checked, (std::vector<std::string>{"b", "root"}));
}

TEST_F(XTreeViewTest, IndependentBoxesAndSwitchingTheModes) {
    tree.SetCheckboxes(cbmIndependent);
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1, 1})); // switching between on-modes unchecks
    ClickStateIcon(a);
    EXPECT_EQ(States(), (std::vector<int>{1, 2, 1, 1, 1}));
    QTreeWidgetItem* later = tree.AddNode(a, "later");
    EXPECT_EQ(GetNodeCheckState(later), NODE_UNCHECKED);
    EXPECT_EQ(tree.StateImageList().Count(), 4);

    tree.SetCheckboxes(cbmNone);
    EXPECT_EQ(NodeStateIndex(a), NODE_STATE_NONE);
    EXPECT_EQ(GetNodeCheckState(a), NODE_INDETERMINATE);
    EXPECT_EQ(tree.GetCheckState(a), NODE_INDETERMINATE);
    EXPECT_EQ(tree.StateImageList().Count(), 0);
    EXPECT_TRUE(tree.StateIconRect(a).isEmpty());
    EXPECT_EQ(test::AssertionOf([&] { tree.SetCheckState(a, NODE_CHECKED); }),
              "Invalid use XTreeView, checkboxes disabled");
    ClickStateIcon(a); // no state image any more: nothing changes
    EXPECT_EQ(NodeStateIndex(a), NODE_STATE_NONE);
}

TEST_F(XTreeViewTest, IconsHoverRightClickTipsAndShift) {
    TImageList images;
    images.AddMasked(LoadBitmapResource("DIALOG_ICONS"), QColor(0xFF, 0x00, 0xFF));
    tree.SetImages(&images);
    SetNodeImage(b, 2);
    SetNodeBold(b, true);
    EXPECT_TRUE(b->font(0).bold());
    EXPECT_EQ(b->data(0, TreeSelectedIndexRole).toInt(), 2);
    const QPoint onIcon = tree.IconRect(b).center();
    EXPECT_EQ(tree.GetHitTestInfoAt(onIcon), htOnIcon);
    EXPECT_GE(tree.IconRect(b).left(), tree.StateIconRect(b).right());

    std::vector<std::string> events;
    tree.SetOnIconClick([&](QObject*, QTreeWidgetItem* node, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        events.push_back("click " + Name(node) + (button == Qt::LeftButton ? " left" : " other"));
    });
    tree.SetOnMouseOverIcon([&](QObject*, QTreeWidgetItem* node, Qt::KeyboardModifiers, int, int) {
        events.push_back("over " + (node ? Name(node) : std::string("nil")));
    });
    QTest::mouseMove(tree.viewport(), onIcon);
    QTest::mouseMove(tree.viewport(), tree.StateIconRect(b).center());
    EXPECT_EQ(tree.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(tree.viewport(), tree.TextRect(b).center());
    EXPECT_EQ(tree.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(events, (std::vector<std::string>{"over b", "over nil", "over nil"}));
    events.clear();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, onIcon);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "click b left");

    // A right click selects the node under the mouse.
    tree.setCurrentItem(a1);
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.TextRect(a2).center());
    EXPECT_EQ(tree.Selected(), a2);

    tree.SetOnInfoTip([](QObject*, QTreeWidgetItem* node, std::string& tip) { tip += " — подсказка " + Name(node); });
    QHelpEvent help(QEvent::ToolTip, tree.TextRect(a).center(), tree.viewport()->mapToGlobal(tree.TextRect(a).center()));
    QApplication::sendEvent(tree.viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "a — подсказка a");
    QToolTip::hideText();

    int shiftChanges = 0;
    tree.SetOnShiftStateChanged([&shiftChanges](QObject*) { ++shiftChanges; });
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    for (QKeyEvent* event : {&down, &repeat, &up})
        QApplication::sendEvent(&tree, event);
    EXPECT_EQ(shiftChanges, 2);
}

TEST_F(XTreeViewTest, EveryAddedNodeIsAnnouncedAlreadyUnchecked) {
    std::vector<std::string> added;
    tree.SetOnAddition([&](QObject* sender, QTreeWidgetItem* node) {
        EXPECT_EQ(sender, &tree);
        EXPECT_EQ(GetNodeCheckState(node), NODE_UNCHECKED);
        added.push_back(Name(node));
    });
    tree.AddNode(b, "b1");
    auto* c = new TXTreeNode;
    c->setText(0, "c");
    for (const char* name : {"c1", "c2"}) {
        auto* child = new TXTreeNode;
        child->setText(0, name);
        c->addChild(child);
    }
    root->addChild(c);
    EXPECT_EQ(added, (std::vector<std::string>{"b1", "c", "c1", "c2"}));
}

TEST_F(XTreeViewTest, InfoTipsAreNoWiderThanTheTree) {
    tree.resize(160, 200);
    tree.SetOnInfoTip([](QObject*, QTreeWidgetItem*, std::string& tip) {
        tip = "Слой дорог и улиц города с подписями названий и номеров домов";
    });
    QHelpEvent help(QEvent::ToolTip, tree.TextRect(a).center(), tree.viewport()->mapToGlobal(tree.TextRect(a).center()));
    QApplication::sendEvent(tree.viewport(), &help);
    const QStringList lines = QToolTip::text().split('\n');
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(' ').toStdString(), "Слой дорог и улиц города с подписями названий и номеров домов");
    const QFontMetrics metrics(QToolTip::font());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), tree.viewport()->width()) << line.toStdString();
    QToolTip::hideText();
    EXPECT_EQ(WrapTextToWidth("Невероятнодлинноеслово и", QToolTip::font(), 10).toStdString(), "Невероятнодлинноеслово\nи");
}

// Starts drags as a pressed and moved mouse would.
class TDraggedTree final : public TXTreeView {
public:
    using TXTreeView::startDrag;
};

TEST(XTreeViewDragTest, TheDragObjectLivesFromTheStartToTheEndOfADrag) {
    TDraggedTree tree;
    QTreeWidgetItem* a = tree.AddNode(nullptr, "a");
    tree.AddNode(nullptr, "b");
    tree.resize(200, 100);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.setCurrentItem(a);

    std::vector<std::string> events;
    tree.SetOnStartDrag([&](QObject* sender, QDrag*& dragObject) {
        EXPECT_EQ(sender, &tree);
        EXPECT_EQ(dragObject, nullptr);
        events.push_back("start");
    });
    tree.SetOnEndDrag([&](QObject*, QObject* target) {
        QDrag* drag = tree.DragObject();
        ASSERT_NE(drag, nullptr);
        EXPECT_FALSE(drag->pixmap().isNull()); // the drag image: the node's row
        EXPECT_EQ(drag->pixmap().height(), tree.visualItemRect(a).height());
        EXPECT_FALSE(drag->mimeData()->formats().isEmpty());
        EXPECT_EQ(target, nullptr);
        events.push_back("end");
    });
    tree.startDrag(Qt::MoveAction);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(tree.DragObject(), nullptr);

    // A drag object of the handler's own is used and freed the same way.
    QPointer<QDrag> supplied;
    tree.SetOnStartDrag([&](QObject*, QDrag*& dragObject) {
        dragObject = new QDrag(&tree);
        dragObject->setMimeData(new QMimeData);
        supplied = dragObject;
    });
    tree.SetOnEndDrag([&](QObject*, QObject*) { EXPECT_EQ(tree.DragObject(), supplied.data()); });
    tree.startDrag(Qt::CopyAction);
    EXPECT_EQ(tree.DragObject(), nullptr);
    EXPECT_TRUE(supplied.isNull());
}

TEST(XTreeViewNodeClassTest, TheChooserPicksTheNodeClass) {
    class TCustomNode final : public TXTreeNode {
    public:
        TCustomNode() : TXTreeNode(TXTreeNode::NodeType + 1) {}
    };
    TXTreeView tree;
    EXPECT_EQ(tree.AddNode(nullptr, "plain")->type(), TXTreeNode::NodeType);
    tree.SetOnCreateNodeClass([](QObject*, TTreeNodeClass& nodeClass) { nodeClass = [] { return new TCustomNode; }; });
    QTreeWidgetItem* node = tree.AddNode(nullptr, "custom");
    EXPECT_EQ(node->type(), TXTreeNode::NodeType + 1);
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(GetNodeCheckState(node), NODE_INDETERMINATE); // no check boxes
    EXPECT_EQ(tree.GetCheckState(nullptr), NODE_INDETERMINATE);

    int created = 0;
    tree.SetOnAfterCreateWnd([&created](QObject*) { ++created; });
    tree.show();
    tree.hide();
    tree.show();
    EXPECT_EQ(created, 1);
}

} // namespace korvo::xtreeview_test

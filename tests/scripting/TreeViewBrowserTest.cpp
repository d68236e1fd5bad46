// The tree-based browser: building subtrees, lookups, pending selection,
// removal of the focused item, deferred deletion of the node being focused,
// drag and drop, in-place rename and failing focus changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QtTest/QTest>

#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "scripting/BrowserTestItems.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo::test {
namespace {

// The tree is declared after the browser, and the browser after the box, so each is destroyed
// before what it works with. TearDown unbinds the tree while all of them still exist.
class TreeViewBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks and call counters of the page classes are static, so without a reset they
        // would carry over from one test to the next.
        TPageOne::Reset();
        TPageTwo::Reset();
        box.resize(300, 200);
        browser.SetPropertiesBox(&box);
        tree.resize(300, 400);
        // The tree is shown so that its rows are laid out; the mouse and drag tests aim at row
        // rectangles.
        tree.show();
        tree.SetBrowser(&browser);
    }
    // Unbinding also empties the browser, so no items are left when the members are destroyed.
    void TearDown() override { tree.SetBrowser(nullptr); }

    // Adds a new item at the top level (or under parent) and gives it back.
    TTestItem* Add(const std::string& caption, TBrowsedObject* relative = nullptr,
                   int mode = BROWSE_ADD_CHILD,
                   const TBrowsedPropertiesClass* page = PropertiesClassOf<TPageOne>()) {
        // Both strings are the caption, so tests can select or find an item by the text it shows.
        // A test that looks at an item after its removal must hold it in a THeldRef.
        auto* item = new TTestItem(caption, caption, page);
        browser.AddObject(item, relative, mode);
        return item;
    }
    std::vector<std::string> TopCaptions() {
        std::vector<std::string> captions;
        for (int i = 0; i < tree.ChildCount(nullptr); ++i)
            captions.push_back(tree.Text(tree.Child(nullptr, i)));
        return captions;
    }
    // The fraction counts eighths of the row's height from its top: 1 is near the upper edge, 4
    // the middle, 7 near the lower edge. In a row of 16 pixels these are offsets 2, 8 and 14.
    // Returns whether the event was accepted.
    bool SendDrag(QEvent::Type type, PVirtualNode target, int yOffsetFraction) {
        QMimeData mime;
        // The data is empty because the format name alone marks the drag; the dragged node is the
        // one given to BeginNodeDrag before.
        mime.setData(TVirtualStringTree::DragFormat(), QByteArray());
        const QRect rect = tree.NodeRect(target);
        const QPoint pos(rect.center().x(), rect.top() + rect.height() * yOffsetFraction / 8);
        // Moves and drops go to the widget that accepted the drag's entry.
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        if (type == QEvent::Drop) {
            QDropEvent drop(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tree.viewport(), &drop);
            return drop.isAccepted();
        }
        QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &move);
        return move.isAccepted();
    }

    ScopedPrompter prompts;
    QScrollArea box;
    TTreeViewBrowser browser;
    TBrowsingTreeView tree;
};

TEST_F(TreeViewBrowserTest, AddingBuildsSubtreesInPlace) {
    TTestItem* const a = Add("A");
    TTestItem* const c = Add("C");
    // C is already there, so B goes between A and C, and D lands after C.
    Add("B", c, BROWSE_ADD_BEFORE);
    Add("D", c, BROWSE_ADD_AFTER);
    auto* folder = new TTestItem("F", "F");
    folder->childCaptions = {"x", "y"};
    browser.AddObject(folder, a, BROWSE_ADD_CHILD);
    EXPECT_EQ(TopCaptions(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // A, B, C and D make four; the folder brings itself and its children x and y in one call,
    // giving seven.
    EXPECT_EQ(browser.ObjectCount(), 7);
    PVirtualNode const folderNode = browser.GetObjectNode(folder);
    EXPECT_EQ(tree.ChildCount(folderNode), 2);
    EXPECT_EQ(tree.Text(tree.Child(folderNode, 1)), "y");
    // A child's identifier is its parent's identifier, a slash and its own caption.
    TBrowsedObject* const y = browser.FindObject("F/y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(browser.GetParentObject(y), folder);
    EXPECT_EQ(browser.GetParentObject(folder), a);
    // A top-level item has no parent object; the tree's root is not reported as one.
    EXPECT_EQ(browser.GetParentObject(a), nullptr);
    EXPECT_EQ(y->Browser(), &browser);
    EXPECT_EQ(browser.FindObject("нет"), nullptr);
}

TEST_F(TreeViewBrowserTest, NodeLookupFailures) {
    TTestItem* const a = Add("A");
    // This item is not added to the browser, so the test itself has to keep it alive.
    THeldRef<TTestItem> stranger(new TTestItem("S"));
    // Null is a valid question with a null answer; an item the browser does not know raises.
    EXPECT_EQ(browser.GetObjectNode(nullptr), nullptr);
    try {
        browser.GetObjectNode(stranger.get());
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Не найден узел для указанного объекта");
    }
    // Adding the same item again is not refused and gives it a second node. The lookup by item is
    // then ambiguous and raises instead of picking one.
    browser.AddObject(a, nullptr, BROWSE_ADD_CHILD);
    try {
        browser.GetObjectNode(a);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Найдено несколько узлов для указанного объекта");
    }
    // The quiet lookup: an unknown item is not redrawn and nothing raises.
    EXPECT_EQ(browser.FindObjectNode(stranger.get()), nullptr);
    // Passing means that no exception came out of updating an item without a node.
    browser.UpdateObject(stranger.get());
}

TEST_F(TreeViewBrowserTest, PendingSelectionArrivesWithTheItem) {
    Add("A");
    // No such item exists yet, so the identifier is remembered and the selection stays empty.
    browser.SelectObject("B");
    EXPECT_EQ(browser.PendingID(), "B");
    EXPECT_EQ(browser.Current(), nullptr);
    // A later call replaces the remembered identifier.
    browser.SelectObject("C");
    // B was asked for first, but that request has been replaced, so its arrival selects nothing.
    TTestItem* const b = Add("B");
    EXPECT_EQ(browser.Current(), nullptr);
    TTestItem* const c = Add("C");
    EXPECT_EQ(browser.Current(), c);
    // The request is used up once it is met; otherwise a later item with the same identifier would
    // take the selection again.
    EXPECT_EQ(browser.PendingID(), "");
    EXPECT_EQ(tree.FocusedNode(), browser.GetObjectNode(c));
    EXPECT_TRUE(tree.Selected(browser.GetObjectNode(c)));
    EXPECT_EQ(tree.CurrentNode(), browser.GetObjectNode(c));
    // The item exists by now, so it is selected at once.
    browser.SelectObject("B");
    EXPECT_EQ(browser.Current(), b);
}

// Nothing is waiting to be selected here, and an item without an identifier must not be taken for
// the one waited for. The second item checks that this holds beyond the first.
TEST_F(TreeViewBrowserTest, ItemsWithoutIdentifierAreNotSelectedOnArrival) {
    browser.AddObject(new TTestItem("без имени"), nullptr, BROWSE_ADD_CHILD);
    browser.AddObject(new TTestItem("ещё одно"), nullptr, BROWSE_ADD_CHILD);
    EXPECT_EQ(browser.Current(), nullptr);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
}

TEST_F(TreeViewBrowserTest, RemovingTheFocusedItemFocusesItsNextSibling) {
    TTestItem* const a = Add("A");
    // The reference keeps B alive after its removal, so its cleared browser link can be read.
    THeldRef<TTestItem> b(Add("B"));
    TTestItem* const c = Add("C");
    browser.SelectObject("B");
    ASSERT_EQ(browser.Current(), b.get());
    browser.RemoveObject(b.get());
    EXPECT_EQ(browser.Current(), c);
    EXPECT_EQ(tree.FocusedNode(), browser.GetObjectNode(c));
    EXPECT_EQ(b->Browser(), nullptr);
    EXPECT_EQ(browser.FindObject("B"), nullptr);
    EXPECT_EQ(TopCaptions(), (std::vector<std::string>{"A", "C"}));
    // The last sibling leaves no focused item.
    browser.RemoveObject(c);
    // C was the last sibling. The focus does not fall back to A, which stands before it.
    EXPECT_EQ(browser.Current(), nullptr);
    EXPECT_EQ(tree.FocusedNode(), nullptr);
    EXPECT_EQ(TopCaptions(), (std::vector<std::string>{"A"}));
    // An item removed with its subtree takes its children out of the lists.
    auto* folder = new TTestItem("F", "F");
    folder->childCaptions = {"x"};
    browser.AddObject(folder, a, BROWSE_ADD_CHILD);
    // A, the folder F and its child x.
    EXPECT_EQ(browser.ObjectCount(), 3);
    // Removing A takes F and x along, so both the browser's list and the tree drop to zero.
    browser.RemoveObject(a);
    EXPECT_EQ(browser.ObjectCount(), 0);
    EXPECT_EQ(tree.TotalCount(), 0);
}

TEST_F(TreeViewBrowserTest, NodeBeingFocusedIsDeletedAfterTheChange) {
    TTestItem* const a = Add("A");
    THeldRef<TTestItem> b(Add("B"));
    browser.SelectObject("A");
    // A modified page has to be applied before the focus may leave its item, and that is what runs
    // the hook below.
    browser.CurrentPage()->SetModified(true);
    PVirtualNode const nodeA = browser.GetObjectNode(a);
    PVirtualNode const nodeB = browser.GetObjectNode(b.get());
    // Applying A's page removes B, to which the focus is moving.
    TPageOne::applyHook = [&](TPageOne& page) {
        // The page is marked as saved and the hook returns true, so the page itself allows the
        // change. The focus is refused solely because the target has been removed meanwhile.
        page.SetModified(false);
        browser.RemoveObject(b.get());
        return true;
    };
    // SetFocusedNode is still working with nodeB when the hook removes its item. Deleting the node
    // at that moment would leave the call with a dead pointer, so it is just marked.
    EXPECT_FALSE(tree.SetFocusedNode(nodeB));
    EXPECT_EQ(tree.NodeToDelete(), nodeB);
    // The node is still in the tree although the browser has already dropped the item, so two
    // nodes stand against one object until the posted deletion runs.
    EXPECT_EQ(tree.ChildCount(nullptr), 2);
    EXPECT_EQ(tree.FocusedNode(), nodeA);
    EXPECT_EQ(browser.Current(), a);
    EXPECT_EQ(browser.ObjectCount(), 1);
    // A node waiting for deletion is never granted the focus.
    EXPECT_FALSE(tree.SetFocusedNode(nodeB));
    // The marked node is deleted when the tree's posted events are delivered, outside any focus
    // change.
    QCoreApplication::sendPostedEvents(&tree);
    EXPECT_EQ(tree.NodeToDelete(), nullptr);
    EXPECT_EQ(TopCaptions(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(tree.FocusedNode(), nodeA);
    EXPECT_EQ(browser.Current(), a);
}

TEST_F(TreeViewBrowserTest, RefusingPageKeepsTheFocus) {
    TTestItem* const a = Add("A");
    TTestItem* const b = Add("B");
    browser.SelectObject("A");
    browser.CurrentPage()->SetModified(true);
    // Returning false keeps the page modified and forbids leaving it.
    TPageOne::applyHook = [](TPageOne&) { return false; };
    PVirtualNode const nodeA = browser.GetObjectNode(a);
    PVirtualNode const nodeB = browser.GetObjectNode(b);
    // By the code, the keyboard and the mouse.
    EXPECT_FALSE(tree.SetFocusedNode(nodeB));
    // The key click goes to the tree, so the tree takes the keyboard focus first.
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(nodeB).center());
    EXPECT_EQ(tree.FocusedNode(), nodeA);
    // The click must not leave nodeB selected while the focus stays on A, or tree and browser
    // would disagree.
    EXPECT_FALSE(tree.Selected(nodeB));
    EXPECT_EQ(browser.Current(), a);
    // One apply for each refused attempt: the call, the Down key and the mouse click.
    EXPECT_EQ(TPageOne::calls.apply, 3);
    // Without a hook the page can be applied, so the same click now goes through.
    TPageOne::applyHook = nullptr;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(nodeB).center());
    EXPECT_EQ(tree.FocusedNode(), nodeB);
    EXPECT_EQ(browser.Current(), b);
}

TEST_F(TreeViewBrowserTest, FailingFocusChangeSelectsThePreviousNodeAgain) {
    TTestItem* const a = Add("A");
    TTestItem* const b = Add("B", nullptr, BROWSE_ADD_CHILD, PropertiesClassOf<TPageTwo>());
    browser.SelectObject("A");
    // The page fails while it is being attached, when the page of A has already been left.
    TPageTwo::attachHook = [](TPageTwo&) { throw Exception("страница не загружена"); };
    tree.SetFocusedNode(browser.GetObjectNode(b));
    // The exception does not reach the caller; its text goes to the prompter as a message.
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "страница не загружена");
    EXPECT_EQ(tree.FocusedNode(), browser.GetObjectNode(a));
    EXPECT_EQ(tree.CurrentNode(), browser.GetObjectNode(a));
    EXPECT_EQ(browser.Current(), a);
    // Going back to A also restores its page: the box again shows the frame of the current page,
    // not a half-attached one.
    EXPECT_EQ(box.widget(), static_cast<TPageOne*>(browser.CurrentPage())->Frame());
}

TEST_F(TreeViewBrowserTest, ReplacingTheFocusedItem) {
    TTestItem* const a = Add("A");
    auto* folder = new TTestItem("F", "F");
    folder->childCaptions = {"x", "y"};
    browser.AddObject(folder, a, BROWSE_ADD_AFTER);
    browser.SelectObject("F");
    PVirtualNode const node = browser.GetObjectNode(folder);
    auto* replacement = new TTestItem("G", "G", PropertiesClassOf<TPageOne>());
    replacement->childCaptions = {"z"};
    // The browser lets go of the old item on replacement, so it is held here to read its browser
    // link afterwards.
    THeldRef<TTestItem> old(folder);
    browser.ReplaceObject(folder, replacement);
    // The node is reused rather than recreated, so the item keeps its place in the tree and the
    // focus stays on it.
    EXPECT_EQ(browser.GetObjectNode(replacement), node);
    EXPECT_EQ(browser.Current(), replacement);
    EXPECT_EQ(old->Browser(), nullptr);
    EXPECT_EQ(tree.Text(node), "G");
    EXPECT_EQ(tree.ChildCount(node), 1);
    EXPECT_EQ(browser.FindObject("F/x"), nullptr);
    EXPECT_NE(browser.FindObject("G/z"), nullptr);
    // A, G and z: the children x and y of the old item have left the lists together with it.
    EXPECT_EQ(browser.ObjectCount(), 3);
}

TEST_F(TreeViewBrowserTest, DropsTranslateThePositionAndRefuseDescendants) {
    auto* folder = new TTestItem("F", "F");
    folder->childCaptions = {"x"};
    folder->canDrag = true;
    browser.AddObject(folder, nullptr, BROWSE_ADD_CHILD);
    TTestItem* const target = Add("T");
    target->canDrag = true;
    auto* child = static_cast<TTestItem*>(browser.FindObject("F/x"));
    PVirtualNode const folderNode = browser.GetObjectNode(folder);
    // The child's row needs a rectangle to drag onto, so its parent is expanded first.
    tree.SetExpanded(folderNode, true);
    browser.SelectObject("F");

    // Onto its own descendant or itself: refused without asking the items.
    ASSERT_TRUE(tree.BeginNodeDrag(folderNode));
    EXPECT_FALSE(SendDrag(QEvent::DragMove, browser.GetObjectNode(child), 4));
    EXPECT_FALSE(SendDrag(QEvent::DragMove, folderNode, 4));
    // The empty lists show that the tree itself refused; moving a node into its own subtree would
    // cut that branch off from the root.
    EXPECT_TRUE(child->dragModes.empty());
    EXPECT_TRUE(folder->dragModes.empty());

    // Above, onto and below the target: modes 2, 1 and 3.
    PVirtualNode const targetNode = browser.GetObjectNode(target);
    // The three moves aim at 1/8, 4/8 and 7/8 of the row, which the item sees as before, onto and
    // after.
    EXPECT_TRUE(SendDrag(QEvent::DragMove, targetNode, 1));
    EXPECT_TRUE(SendDrag(QEvent::DragMove, targetNode, 4));
    EXPECT_TRUE(SendDrag(QEvent::DragMove, targetNode, 7));
    EXPECT_EQ(target->dragModes, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(tree.DropTarget(), targetNode);
    EXPECT_EQ(tree.DropMode(), dmBelow);

    // An item that refuses.
    target->dragAnswer = [](TBrowsedObject*, int& mode) { mode = mode == BROWSE_DROP_ONTO ? mode : 0; };
    // The item refuses by setting the mode to 0. Above the row arrives as 2 and is refused, while
    // the drop in the middle arrives as 1 and is accepted.
    EXPECT_FALSE(SendDrag(QEvent::DragMove, targetNode, 1));
    EXPECT_TRUE(SendDrag(QEvent::Drop, targetNode, 4));
    tree.EndNodeDrag();
    // The drop runs when its posted command arrives; the source is selected again.
    EXPECT_TRUE(target->drops.empty());
    // The selection is moved away on purpose, so that the last check shows the drop selecting the
    // dragged item again.
    browser.SelectObject("T");
    // The drop runs here, after the drag has ended, and not inside the drop event.
    QCoreApplication::sendPostedEvents(&tree);
    ASSERT_EQ(target->drops.size(), 1u);
    EXPECT_EQ(target->drops[0].first, folder);
    EXPECT_EQ(target->drops[0].second, BROWSE_DROP_ONTO);
    EXPECT_EQ(browser.Current(), folder);

    // A node its item does not let go is not dragged.
    EXPECT_FALSE(tree.BeginNodeDrag(browser.GetObjectNode(child)));
}

TEST_F(TreeViewBrowserTest, RenameTakesThePopupMenuAwayAndGivesItBack) {
    QMenu menu;
    tree.SetPopupMenu(&menu);
    TTestItem* const a = Add("A");
    a->canRename = true;
    TTestItem* const fixed = Add("B");
    browser.SelectObject("B");
    // B does not allow renaming, so no editor opens and the popup menu must stay in place.
    browser.BeginRename();
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_EQ(tree.PopupMenu(), &menu);

    browser.SelectObject("A");
    // Escape drops the text.
    browser.BeginRename();
    ASSERT_TRUE(tree.IsEditing());
    // The menu is detached for as long as the editor is open; both ways of ending the edit have to
    // give it back.
    EXPECT_EQ(tree.PopupMenu(), nullptr);
    auto* editor = qobject_cast<QLineEdit*>(tree.Editor());
    ASSERT_NE(editor, nullptr);
    editor->setText("Новое имя");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_EQ(tree.PopupMenu(), &menu);
    // Escape closes the editor without passing the typed text to the item.
    EXPECT_TRUE(a->renames.empty());

    // F2 starts it; ending it with acceptance takes the text.
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_F2);
    ASSERT_TRUE(tree.IsEditing());
    EXPECT_EQ(tree.PopupMenu(), nullptr);
    qobject_cast<QLineEdit*>(tree.Editor())->setText("Новое имя");
    browser.EndRename(true);
    EXPECT_FALSE(tree.IsEditing());
    EXPECT_EQ(tree.PopupMenu(), &menu);
    // A single entry: the cancelled edit added nothing and the accepted one was reported once.
    EXPECT_EQ(a->renames, std::vector<std::string>{"Новое имя"});
    EXPECT_TRUE(fixed->renames.empty());
    // The menu is a local of this test and the tree outlives it, so the tree must not keep the
    // pointer.
    tree.SetPopupMenu(nullptr);
}

TEST_F(TreeViewBrowserTest, DoubleClickRunsTheDefaultEntryElseToggles) {
    QMenu popup;
    browser.ContextMenu().SetRootItem(&popup);
    tree.SetPopupMenu(&popup);
    TTestItem* const a = Add("A");
    a->defaultEntry = true;
    auto* folder = new TTestItem("F", "F");
    folder->childCaptions = {"x"};
    browser.AddObject(folder, nullptr, BROWSE_ADD_CHILD);
    PVirtualNode const nodeA = browser.GetObjectNode(a);
    PVirtualNode const folderNode = browser.GetObjectNode(folder);

    // The first click makes A the current item, because the default entry belongs to the current
    // item's menu.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(nodeA).center());
    ASSERT_EQ(browser.Current(), a);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(nodeA).center());
    // The default entry is checked after the pending messages have been handled.
    Application().ProcessMessages();
    EXPECT_EQ(a->defaultRuns, 1);

    ASSERT_FALSE(tree.Expanded(folderNode));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(folderNode).center());
    ASSERT_EQ(browser.Current(), folder);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(folderNode).center());
    // F has no default entry, so the double click expands it. The run count of A, checked again
    // below, must stay at 1.
    EXPECT_TRUE(tree.Expanded(folderNode));
    Application().ProcessMessages();
    EXPECT_EQ(a->defaultRuns, 1);
    tree.SetPopupMenu(nullptr);
    // The popup is destroyed at the end of this test, before the browser. The items are cleared
    // and the context menu is detached so that nothing refers to it afterwards.
    browser.Clear();
    browser.ContextMenu().SetRootItem(nullptr);
}

TEST_F(TreeViewBrowserTest, UnbindingTheTreeClearsTheItems) {
    THeldRef<TTestItem> a(Add("A"));
    browser.SelectObject("A");
    // Unbinding clears both sides: the links between tree and browser, the current item and the
    // nodes. TearDown unbinds once more, so the call has to work on an unbound tree.
    tree.SetBrowser(nullptr);
    EXPECT_EQ(browser.Tree(), nullptr);
    EXPECT_EQ(tree.Browser(), nullptr);
    EXPECT_EQ(browser.Current(), nullptr);
    EXPECT_EQ(a->Browser(), nullptr);
    EXPECT_EQ(browser.ObjectCount(), 0);
    EXPECT_EQ(tree.TotalCount(), 0);
    {
        // A tree destroyed first leaves the browser without a tree.
        TBrowsingTreeView other;
        // The browser is free again after the unbinding above and can take another tree. The end
        // of the block destroys that tree while it is still bound, and the browser's link must
        // become null.
        other.SetBrowser(&browser);
        EXPECT_EQ(browser.Tree(), &other);
    }
    EXPECT_EQ(browser.Tree(), nullptr);
}

} // namespace
} // namespace korvo::test

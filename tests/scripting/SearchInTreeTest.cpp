// The search-in-tree dialog over both sources: matching words, ancestors
// and bold matches, the node filter, which item gets the focus, the keys the
// filter passes to the list, and the two entry points run modally.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "baseui/ScriptedPrompter.h"
#include "baseui/xTreeView.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/SelectInTreeView.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Builds "A/B" paths into a tree view.
QTreeWidgetItem* AddPath(QTreeWidget& tree, const std::vector<std::string>& path) {
    // A null parent stands for the top level. Each step reuses a child with the same text, so
    // {"Слои", "Дома жилые"} and {"Слои", "Дороги", "Дороги местные"} end up under a single "Слои"
    // item.
    QTreeWidgetItem* parent = nullptr;
    for (const std::string& name : path) {
        QTreeWidgetItem* found = nullptr;
        const int count = parent ? parent->childCount() : tree.topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
            if (item->text(0).toStdString() == name) found = item;
        }
        // Items are appended, so the order of the AddPath calls fixes the order of siblings that
        // the focus tests rely on.
        if (!found) {
            found = new QTreeWidgetItem(QStringList{QString::fromStdString(name)});
            if (parent) {
                parent->addChild(found);
            } else {
                tree.addTopLevelItem(found);
            }
        }
        parent = found;
    }
    // This is the item of the last name, new or already present, so repeating a path is a way to
    // look its item up. An empty path gives null.
    return parent;
}

// Members are destroyed in reverse order: the form goes first, then the view its source reads,
// then the prompter.
class SearchInTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddPath(view, {"Карты", "Дороги федеральные"});
        AddPath(view, {"Карты", "Реки и озёра"});
        AddPath(view, {"Слои", "Дома жилые"});
        AddPath(view, {"Слои", "Дороги", "Дороги местные"});
        AddPath(view, {"Прочее", "Подорожник"});
        // With a zero interval the list is already rebuilt when setText returns, so tests can read
        // it at once without running the event loop.
        form.Timer()->setInterval(0);
    }
    // The local reference ends with this call, while later filter changes still read the tree, so
    // the form keeps the source itself. A test may call this again on the same form to start a new
    // search.
    void Open(const std::string& text = {}, TTreeNodeFilter filter = {}, void* start = nullptr) {
        const ComPtr<ITreeSearchSource> source(new TTreeViewSearchSource(&view, std::move(filter), nullptr));
        form.Init(source.Get(), start, text);
    }
    // The list as "text" lines indented by depth, a "*" before the items that match by themselves.
    std::vector<std::string> Listed() {
        std::vector<std::string> lines;
        TVirtualStringTree* const list = form.SearchTree();
        // The lambda calls itself, which needs a named std::function captured by reference. A null
        // parent means the root, and a parent's line goes in before those of its children.
        std::function<void(PVirtualNode, int)> walk = [&](PVirtualNode parent, int depth) {
            for (int i = 0; i < list->ChildCount(parent); ++i) {
                PVirtualNode const node = list->Child(parent, i);
                const bool matches = TSearchInTreeForm::NodeItem(node)->Matches;
                lines.push_back(std::string(depth * 2, ' ') + (matches ? "*" : "") + list->Text(node));
                walk(node, depth + 1);
            }
        };
        walk(nullptr, 0);
        return lines;
    }
    // With nothing focused this gives an empty string, which the table below uses for its empty
    // lists.
    std::string FocusedText() { return form.SearchTree()->Text(form.SearchTree()->FocusedNode()); }

    ScopedPrompter prompts;
    QTreeWidget view;
    TSearchInTreeForm form;
};

// All rows run through one form, so a row starts with the focus left by the row before it.
// "дороги" follows a row with an empty list and so gets the first match; placed right after
// "дороги мест" it would keep "Дороги местные" focused instead.
TEST_F(SearchInTreeTest, FilterTable) {
    struct Case {
        const char* filter;
        std::vector<std::string> listed;
        const char* focused;
    };
    const Case cases[] = {
        // Blanks only: nothing, though every item would match no words.
        {"   ", {}, ""},
        // Word beginnings in any order, any case.
        {"фед ДОР", {"Карты", "  *Дороги федеральные"}, "Дороги федеральные"},
        // Inside another word only: no match ("Подорожник").
        {"рож", {}, ""},
        // The first match in list order; ancestors that do not match are drawn normal.
        {"дороги",
         {"Карты", "  *Дороги федеральные", "Слои", "  *Дороги", "    *Дороги местные"},
         "Дороги федеральные"},
        {"озёр", {"Карты", "  *Реки и озёра"}, "Реки и озёра"},
        {"дороги мест", {"Слои", "  Дороги", "    *Дороги местные"}, "Дороги местные"},
    };
    Open();
    EXPECT_TRUE(Listed().empty());
    for (const Case& c : cases) {
        form.Filter()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(Listed(), c.listed) << c.filter;
        EXPECT_EQ(FocusedText(), c.focused) << c.filter;
    }
}

// With "Карты" filtered out, both "Дороги" and its child match. The focus goes to the child
// although the parent stands above it in the list.
TEST_F(SearchInTreeTest, MatchingChildIsFocusedBeforeItsMatchingParent) {
    Open("дороги", [](void* node) { return static_cast<QTreeWidgetItem*>(node)->text(0) != "Карты"; });
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Слои", "  *Дороги", "    *Дороги местные"}));
    EXPECT_EQ(FocusedText(), "Дороги местные");
}

TEST_F(SearchInTreeTest, BoldOnlyForOwnMatches) {
    Open("дороги мест");
    TVirtualStringTree* const list = form.SearchTree();
    list->resize(300, 300);
    list->show();
    auto bold = [&](PVirtualNode node) {
        // The model wants an index and the test holds nodes, so the index is looked up by the
        // centre of the node's row. That is why the list gets a size first, with room for all
        // three rows.
        const QModelIndex index = list->indexAt(list->NodeRect(node).center());
        const QVariant font = list->model()->data(index, Qt::FontRole);
        // An invalid value means the model asks for no special font, which counts as not bold.
        return font.isValid() && font.value<QFont>().bold();
    };
    PVirtualNode const layers = list->Child(nullptr, 0);
    PVirtualNode const roads = list->Child(layers, 0);
    PVirtualNode const local = list->Child(roads, 0);
    EXPECT_FALSE(bold(layers));
    EXPECT_FALSE(bold(roads));
    EXPECT_TRUE(bold(local));
}

// The filter rejects just the "Слои" item itself, yet "Дома жилые" below it disappears too:
// children of a rejected node are not searched.
TEST_F(SearchInTreeTest, NodeFilterRemovesWholeSubtree) {
    Open("дома", [](void* node) { return static_cast<QTreeWidgetItem*>(node)->text(0) != "Слои"; });
    EXPECT_TRUE(Listed().empty());
    form.Filter()->setText("дороги");
    // Without the filter, "дороги" would also list "Слои" with its two matching items, as in the
    // table above.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Карты", "  *Дороги федеральные"}));
}

TEST_F(SearchInTreeTest, FocusedItemKeepsTheFocusWhileListed) {
    Open("дороги");
    TVirtualStringTree* const list = form.SearchTree();
    // Root child 1 is "Слои", after "Карты". Its first listed child is "Дороги", whose first child
    // is "Дороги местные", a match that would not get the focus by default.
    PVirtualNode const layers = list->Child(nullptr, 1);
    SelectTreeNode(list, list->Child(list->Child(layers, 0), 0));
    ASSERT_EQ(FocusedText(), "Дороги местные");
    // "м" begins "местные", so the focused item stays listed and keeps the focus.
    form.Filter()->setText("дороги м");
    EXPECT_EQ(FocusedText(), "Дороги местные");
    // It drops out: the first match.
    form.Filter()->setText("дороги ф");
    // "ф" fits "федеральные" and not "местные", so the focused item is gone from the list and the
    // focus falls back to the first match.
    EXPECT_EQ(FocusedText(), "Дороги федеральные");
    // A start node given to Init is kept the same way.
    QTreeWidgetItem* const houses = AddPath(view, {"Слои", "Дома жилые"});
    // "д" begins words in several items and the first match would be "Дороги федеральные", so the
    // focus on "Дома жилые" can come from the start node alone.
    Open("д", {}, houses);
    EXPECT_EQ(FocusedText(), "Дома жилые");
    // The result is the node of the searched tree, not the node of the dialog's own list.
    EXPECT_EQ(form.GetFoundNode(), houses);
}

TEST_F(SearchInTreeTest, TimerCollectsTyping) {
    // SetUp made the interval zero; a real delay is needed here to see the state between typing
    // and searching.
    form.Timer()->setInterval(100);
    Open();
    form.Filter()->setText("реки");
    // The text has changed, but the list is not rebuilt until the timer fires.
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(form.Timer()->isActive());
    // Waiting runs the event loop. The timer is single-shot, so it turns inactive by itself when
    // it fires, and the list is rebuilt in the same pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Timer()->isActive(); }));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Карты", "  *Реки и озёра"}));
}

TEST_F(SearchInTreeTest, FirstTypedCharacterStaysWithTheCaretAfterIt) {
    Open("д");
    EXPECT_EQ(form.Filter()->text().toStdString(), "д");
    // The caret is checked after the events posted so far have been delivered, the state in which
    // a user would type the next character.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.Filter()->cursorPosition(), 1);
    EXPECT_FALSE(form.Filter()->hasSelectedText());
    // The edit inserts the text carried by the event, so a Cyrillic letter needs no key code. Had
    // the first letter been selected, this one would replace it and leave "о" instead of "до".
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("о"));
    QCoreApplication::sendEvent(form.Filter(), &typed);
    EXPECT_EQ(form.Filter()->text().toStdString(), "до");
}

TEST_F(SearchInTreeTest, ListKeysGoToTheListOthersStayInTheEdit) {
    Open("дороги");
    ASSERT_EQ(FocusedText(), "Дороги федеральные");
    QTest::keyClick(form.Filter(), Qt::Key_Down);
    // The next row is "Слои", listed merely as an ancestor: the arrows step through the rows of
    // the list, not from match to match.
    EXPECT_EQ(FocusedText(), "Слои");
    QTest::keyClick(form.Filter(), Qt::Key_Up);
    EXPECT_EQ(FocusedText(), "Дороги федеральные");
    // The word has six letters, so 6 is the end of the text and Left must give 5, leaving the
    // focus of the list alone.
    form.Filter()->setCursorPosition(6);
    QTest::keyClick(form.Filter(), Qt::Key_Left);
    EXPECT_EQ(form.Filter()->cursorPosition(), 5);
    EXPECT_EQ(FocusedText(), "Дороги федеральные");
    EXPECT_EQ(form.Filter()->text().toStdString(), "дороги");
}

TEST_F(SearchInTreeTest, FormLayout) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Поиск");
    EXPECT_EQ(form.size(), QSize(411, 313));
    EXPECT_EQ(form.minimumSize(), QSize(276, 89));
    EXPECT_EQ(form.Timer()->isSingleShot(), true);
    EXPECT_EQ(form.OK()->text().toStdString(), "ОК");
    EXPECT_TRUE(form.OK()->isDefault());
    EXPECT_EQ(form.Cancel()->text().toStdString(), "Отмена");
    // The fixture's form had its interval changed in SetUp, so the default of 100 has to be read
    // from a new form.
    TSearchInTreeForm fresh;
    EXPECT_EQ(fresh.Timer()->interval(), 100);
}

TEST_F(SearchInTreeTest, OkWithoutAnItemWarnsAndStaysOpen) {
    // A null source is accepted and gives an empty list, which leaves OK without an item to
    // return.
    form.Init(nullptr, nullptr, "дороги");
    EXPECT_TRUE(Listed().empty());
    form.show();
    form.OK()->click();
    // The prompter records the message instead of showing a box. The size is asserted because the
    // next line reads element 0.
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "ВНИМАНИЕ! Необходимо выбрать элемент.");
    EXPECT_TRUE(form.isVisible());
    // The result is still 0 because the click did not end the dialog.
    EXPECT_EQ(form.result(), 0);
}

TEST_F(SearchInTreeTest, TreeViewSourceBounds) {
    const ComPtr<ITreeSearchSource> source(new TTreeViewSearchSource(&view, {}, nullptr));
    // The three top-level items are "Карты", "Слои" and "Прочее", so valid indexes run from 0 to
    // 2.
    EXPECT_EQ(source->GetChildCount(nullptr), 3);
    EXPECT_EQ(source->GetNodeText(source->GetChildNode(nullptr, 2)), "Прочее");
    // A null node means the root, which has children but no image and cannot match.
    EXPECT_EQ(source->GetNodeImageIndex(nullptr), -1);
    EXPECT_FALSE(source->CanMatch(nullptr));
    // The two bad indexes fail differently: one past the end reports the index and the count, a
    // negative one is an assertion failure. FAIL records the failure and returns, so the handler
    // does not catch it.
    try {
        source->GetChildNode(nullptr, 3);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Index \"3\" out of bounds \"3\"");
    }
    try {
        source->GetChildNode(nullptr, -1);
        FAIL();
    } catch (const EAssertionFailed& error) {
        // Finding the text at position 0 means the message starts with it; what follows is left
        // open and printed on failure.
        EXPECT_EQ(error.Message().rfind("Invalid index", 0), 0u) << error.Message();
    }
    QTreeWidget empty;
    const ComPtr<ITreeSearchSource> none(new TTreeViewSearchSource(&empty, {}, nullptr));
    EXPECT_EQ(none->GetChildCount(nullptr), 0);
    // In an empty tree even index 0 is invalid, and it fails with a different assertion text than
    // the negative index above.
    try {
        none->GetChildNode(nullptr, 0);
        FAIL();
    } catch (const EAssertionFailed& error) {
        EXPECT_EQ(error.Message().rfind("Invalid params", 0), 0u) << error.Message();
    }
    // A tree view without items yields an empty dialog.
    form.Init(none.Get(), nullptr, "дороги");
    EXPECT_TRUE(Listed().empty());
}

// Answers the next modal search dialog: picks the focused item (OK) or cancels.
void AnswerSearchDialog(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    // Call this before the function that opens the dialog, because that function returns after the
    // dialog has closed. The default arguments take the caller's file and line, so a failure can
    // point at the test.
    WhenFormModal<TSearchInTreeForm>(
        [ok](TSearchInTreeForm& dialog) { (ok ? dialog.OK() : dialog.Cancel())->click(); },
        "the search dialog", file, line);
}

TEST_F(SearchInTreeTest, FindInVclTreeViewSelectsTheItemFound) {
    TXTreeView tree;
    AddPath(tree, {"Карты", "Дороги федеральные"});
    QTreeWidgetItem* const houses = AddPath(tree, {"Слои", "Дома жилые"});
    houses->setData(0, TreeImageIndexRole, 4);
    // Each answer serves one modal run, so it is set again before the second search.
    AnswerSearchDialog(false);
    EXPECT_EQ(FindInVclTreeView(&tree, nullptr, "дома"), nullptr);
    // Cancelling returns null and leaves the tree without a current item.
    EXPECT_EQ(tree.currentItem(), nullptr);
    AnswerSearchDialog(true);
    EXPECT_EQ(FindInVclTreeView(&tree, nullptr, "дома"), houses);
    EXPECT_EQ(tree.currentItem(), houses);
    EXPECT_TRUE(houses->isSelected());
    // The parent was collapsed; it is expanded so that the item found can be seen.
    EXPECT_TRUE(houses->parent()->isExpanded());
    // No answer is prepared here: a null tree returns null without opening a dialog.
    EXPECT_EQ(FindInVclTreeView(nullptr, nullptr, "дома"), nullptr);
    const ComPtr<ITreeSearchSource> source(new TTreeViewSearchSource(&tree, {}, nullptr));
    EXPECT_EQ(source->GetNodeImageIndex(houses), 4);
}

TEST_F(SearchInTreeTest, FindInTreeViewReadsAVirtualTree) {
    std::vector<std::string> captions{"Карты", "Дороги", "Реки"};
    TVirtualStringTree plain;
    // Nodes carry pointers into captions, so the vector must not grow after the first AddChild and
    // must outlive the tree, which its earlier declaration ensures.
    plain.SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
        text = *static_cast<std::string*>(TVirtualStringTree::GetData(node));
    });
    PVirtualNode const maps = plain.AddChild(nullptr, &captions[0]);
    plain.AddChild(maps, &captions[1]);
    PVirtualNode const rivers = plain.AddChild(maps, &captions[2]);
    // The first request for the root's children reads them.
    const ComPtr<ITreeSearchSource> source(new TVirtualTreeViewSearchSource(&plain, {}, nullptr));
    EXPECT_EQ(source->GetChildCount(nullptr), 1);
    EXPECT_EQ(source->GetChildNode(nullptr, 0), maps);
    EXPECT_EQ(source->GetChildCount(maps), 2);
    EXPECT_EQ(source->GetChildNode(maps, 1), rivers);
    // "Карты" has two children, so 2 is the first index out of range.
    EXPECT_THROW(source->GetChildNode(maps, 2), ERangeError);
    EXPECT_EQ(source->GetNodeText(rivers), "Реки");

    AnswerSearchDialog(true);
    EXPECT_EQ(FindInTreeView(&plain, nullptr, "рек"), rivers);
    // On OK the node found is focused and selected in the searched tree, and its parent is
    // expanded.
    EXPECT_EQ(plain.FocusedNode(), rivers);
    EXPECT_TRUE(plain.Selected(rivers));
    EXPECT_TRUE(plain.Expanded(maps));
}

} // namespace
} // namespace korvo::test

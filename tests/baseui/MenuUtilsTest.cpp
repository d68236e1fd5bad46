// Context menus: caption paths, placement, the actions built from items,
// clicks deferred until the popup has returned, rebuilds held back while it
// is open, default items, hidden items' shortcuts, stale clicks and raising
// handlers; the menu path helpers over QMenu.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/ScriptedPrompter.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo::menuutils_test {

std::vector<std::string> Captions(const TContextItemList& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.Count(); ++i)
        captions.push_back(list.GetItem(i)->Caption());
    return captions;
}

std::vector<std::string> ActionTexts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions())
        texts.push_back(action->text().toStdString());
    return texts;
}

// Counts the actions added to a menu.
class ActionAddedCounter final : public QObject {
public:
    int added = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded) ++added;
        return false;
    }
};

TEST(MenuPathTest, SplitsAtSingleBackslashes) {
    const struct {
        const char* path;
        std::vector<std::string> parts;
    } cases[] = {
        {"", {}},
        {"Создать", {"Создать"}},
        {R"(Вспомогательные линии\Создать)", {"Вспомогательные линии", "Создать"}},
        {R"(a\\b\c)", {R"(a\b)", "c"}},
        {R"(x\)", {"x"}},
        {R"(\a)", {"", "a"}},
        {R"(a\\)", {R"(a\)"}},
        {R"(a\\\b)", {R"(a\)", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitMenuPath(c.path), c.parts) << c.path;
}

TEST(MenuPathTest, InsertingByPathSharesSubmenus) {
    QMenu root;
    InsertMenuItemByPath(&root, new QAction(R"(Файл\Открыть)"));
    InsertMenuItemByPath(&root, new QAction(R"(Файл\Закрыть)"));
    InsertMenuItemByPath(&root, new QAction("Выход"));
    EXPECT_EQ(ActionTexts(&root), (std::vector<std::string>{"Файл", "Выход"}));
    QAction* file = FindMenuItemByCaption(&root, "Файл");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FindMenuItemByCaption(&root, "файл"), nullptr);
    ASSERT_NE(file->menu(), nullptr);
    EXPECT_EQ(ActionTexts(file->menu()), (std::vector<std::string>{"Открыть", "Закрыть"}));
    EXPECT_EQ(FindMenuItemByCaption(nullptr, "Файл"), nullptr);

    ClearPopupMenu(&root);
    EXPECT_TRUE(root.actions().isEmpty());
    EXPECT_TRUE(root.findChildren<QMenu*>().isEmpty());
    ClearMenuItem(nullptr);
}

class ContextMenuTest : public ::testing::Test {
protected:
    ContextMenuTest() { menu.SetRootItem(&popup); }

    TContextItemClick Logger(const std::string& name) {
        return [this, name](int32_t tag) { log.push_back(name + ":" + std::to_string(tag)); };
    }
    // Delivers the posted clicks.
    static void ProcessClicks() { Application().ProcessMessages(); }

    QMenu popup;
    TContextMenu menu;
    std::vector<std::string> log;
};

TEST_F(ContextMenuTest, ItemsUnderOnePathShareOneSubmenu) {
    menu.AddItem(R"(Вспомогательные линии\Создать)", QKeySequence(), Logger("create"));
    menu.AddItem(R"(Вспомогательные линии\Удалить все)", QKeySequence(), Logger("clear"));
    menu.AddItem(R"(Путь a\\b)", QKeySequence(), Logger("path"));
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"Вспомогательные линии", R"(Путь a\b)"}));
    TContextItem* lines = menu.FindByCaption("Вспомогательные линии");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(Captions(lines->Items()), (std::vector<std::string>{"Создать", "Удалить все"}));

    menu.Rebuild();
    ASSERT_EQ(popup.actions().size(), 2);
    QMenu* submenu = popup.actions()[0]->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(ActionTexts(submenu), (std::vector<std::string>{"Создать", "Удалить все"}));
    EXPECT_EQ(lines->Items().GetItem(0)->MenuItem(), submenu->actions()[0]);
}

TEST_F(ContextMenuTest, NewTopLevelEntriesGoFirstUnlessAtEndBelowAlwaysLast) {
    menu.AddItem("Первый", QKeySequence(), {}, 0, 0, 0, false);
    menu.AddItem("Второй", QKeySequence(), {}, 0, 0, 0, false);
    menu.AddItem(R"(Меню\А)", QKeySequence(), {}, 0, 0, 0, false);
    menu.AddItem(R"(Меню\Б)", QKeySequence(), {}, 0, 0, 0, false);
    menu.AddSeparator(true);
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"Меню", "Второй", "Первый", "-"}));
    EXPECT_EQ(Captions(menu.FindByCaption("Меню")->Items()), (std::vector<std::string>{"А", "Б"}));
    menu.Rebuild();
    EXPECT_TRUE(popup.actions()[3]->isSeparator());
    EXPECT_TRUE(popup.actions()[3]->text().isEmpty());
}

TEST_F(ContextMenuTest, ASeparatorWithNothingShownAboveItIsHidden) {
    menu.AddItem("Найти...", QKeySequence(Qt::CTRL | Qt::Key_F), {}, CI_HIDDEN);
    menu.AddSeparator();
    menu.AddItem("Свойства", QKeySequence(), {});
    menu.AddSeparator();
    menu.AddSeparator();
    menu.AddItem("Удалить", QKeySequence(), {});
    menu.Rebuild();
    const QList<QAction*> actions = popup.actions();
    ASSERT_EQ(actions.size(), 6);
    const bool shown[] = {true, false, true, true, false, true};
    for (qsizetype i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->isVisible(), shown[i]) << i;
        if (actions[i]->isSeparator()) {
            EXPECT_TRUE(actions[i]->text().isEmpty()) << i;
        }
    }
}

TEST_F(ContextMenuTest, BindingGivesNewIdsAndFlagsShapeTheActions) {
    TContextItem* plain = menu.AddItem("Обычный", QKeySequence("Ctrl+O"), Logger("plain"));
    const int32_t firstId = plain->Id();
    EXPECT_GT(firstId, 0);
    menu.AddItem("Недоступный", QKeySequence(), {}, CI_DISABLED);
    menu.AddItem("Отмеченный", QKeySequence(), {}, CI_CHECKED);
    menu.AddItem("Главный", QKeySequence(), {}, CI_DEFAULT);
    menu.AddItem("Заголовок", QKeySequence(), {}, CI_HEADER);
    menu.AddItem("Красный", QKeySequence(), {}, CI_CHECKED, 7);
    menu.AddItem("Синий", QKeySequence(), {}, 0, 7);
    menu.Rebuild();

    const QList<QAction*> actions = popup.actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_TRUE(actions[3]->font().bold());
    EXPECT_FALSE(actions[0]->font().bold());
    // The header is a bold title bar as high as its text and two pixels.
    auto* header = qobject_cast<QWidgetAction*>(actions[4]);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->defaultWidget(), nullptr);
    EXPECT_TRUE(header->defaultWidget()->font().bold());
    EXPECT_EQ(header->defaultWidget()->height(), QFontMetrics(header->defaultWidget()->font()).height() + 2);
    ASSERT_NE(actions[5]->actionGroup(), nullptr);
    EXPECT_EQ(actions[5]->actionGroup(), actions[6]->actionGroup());
    EXPECT_TRUE(actions[5]->actionGroup()->isExclusive());
    EXPECT_TRUE(actions[5]->isChecked());

    // Taking the item out unbinds it; putting it back gives a new Id.
    TContextItem* held = nullptr;
    TakeRef(held, plain);
    menu.Remove(held);
    EXPECT_EQ(held->Id(), 0);
    EXPECT_EQ(held->Menu(), nullptr);
    menu.InsertItem(held, true);
    EXPECT_GT(held->Id(), firstId);
    EXPECT_EQ(held->Menu(), &menu);
    ReleaseRef(held);
}

TEST_F(ContextMenuTest, TheClickRunsAfterPopupReturnedAndRebuildsWaitForTheClose) {
    menu.AddItem("Первый", QKeySequence(), Logger("first"), 0, 0, 11);
    menu.AddItem("Второй", QKeySequence(), Logger("second"), 0, 0, 22);
    menu.Rebuild();
    ActionAddedCounter counter;
    popup.installEventFilter(&counter);
    bool driven = false;
    test::WhenWindow<QWidget>("the popup", QApplication::activePopupWidget, [&](QWidget& shown) {
        EXPECT_TRUE(menu.PopupActive());
        menu.Rebuild();
        menu.Rebuild();
        EXPECT_TRUE(menu.RebuildPending());
        EXPECT_EQ(counter.added, 0);
        QTest::keyClick(&shown, Qt::Key_Down);
        QTest::keyClick(&shown, Qt::Key_Down);
        QTest::keyClick(&shown, Qt::Key_Enter);
        driven = true;
    });
    menu.Popup(20, 20);
    EXPECT_TRUE(driven);
    EXPECT_FALSE(menu.PopupActive());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(menu.Pending().Count(), 1);
    // One rebuild after the close: one new action per top-level item.
    EXPECT_FALSE(menu.RebuildPending());
    EXPECT_EQ(counter.added, 2);
    popup.removeEventFilter(&counter);

    ProcessClicks();
    EXPECT_EQ(log, (std::vector<std::string>{"second:22"}));
    EXPECT_EQ(menu.Pending().Count(), 0);
}

TEST_F(ContextMenuTest, RebuildAndPopupNeedTheRootItem) {
    TContextMenu bare;
    EXPECT_EQ(test::AssertionOf([&] { bare.Rebuild(); }), "Assertion failure");
    EXPECT_EQ(test::AssertionOf([&] { bare.Popup(0, 0); }), "Assertion failure");
    EXPECT_FALSE(bare.PopupActive());
}

TEST_F(ContextMenuTest, TheDefaultItemSkipsDisabledOnes) {
    menu.AddItem("Свойства", QKeySequence(), Logger("properties"), CI_DEFAULT | CI_DISABLED);
    menu.AddItem(R"(Действия\Открыть)", QKeySequence(), Logger("open"), CI_DEFAULT, 0, 5);
    EXPECT_TRUE(menu.ExecuteDefault()); // not built yet: found, nothing posted
    ProcessClicks();
    EXPECT_TRUE(log.empty());

    menu.Rebuild();
    EXPECT_TRUE(menu.ExecuteDefault());
    ProcessClicks();
    EXPECT_EQ(log, (std::vector<std::string>{"open:5"}));

    TContextMenu other;
    other.AddItem("Свойства", QKeySequence(), {}, CI_DEFAULT | CI_DISABLED);
    other.AddItem("Обычный", QKeySequence(), {});
    EXPECT_FALSE(other.ExecuteDefault());
}

TEST_F(ContextMenuTest, AHiddenItemTakesNoRoomButItsShortcutFires) {
    QWidget window;
    window.addAction(popup.menuAction());
    menu.AddItem("Видимый", QKeySequence(), Logger("visible"));
    menu.AddItem("Скрытый", QKeySequence("Ctrl+H"), Logger("hidden"), CI_HIDDEN, 0, 3);
    menu.Rebuild();
    window.resize(100, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAction* hidden = popup.actions()[1];
    EXPECT_EQ(hidden->shortcut(), QKeySequence("Ctrl+H"));
    EXPECT_TRUE(popup.actionGeometry(hidden).isEmpty());
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    ProcessClicks();
    EXPECT_EQ(log, (std::vector<std::string>{"hidden:3"}));
}

TEST_F(ContextMenuTest, StaleClicksDoNothing) {
    TContextItem* item = menu.AddItem("Удалить", QKeySequence(), Logger("delete"));
    const int32_t id = item->Id();
    menu.Rebuild();
    item->MenuItem()->Click();
    EXPECT_EQ(menu.Pending().Count(), 1);
    menu.Clear(); // unbinds and frees the item; the built action still holds it
    EXPECT_EQ(menu.Pending().Count(), 0);
    ProcessClicks();
    EXPECT_EQ(menu.WndProc(WM_ClickContextItem(), 1, id), 1);
    EXPECT_EQ(menu.WndProc(WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_TRUE(log.empty());
    menu.Rebuild();
    EXPECT_TRUE(popup.actions().isEmpty());
}

TEST_F(ContextMenuTest, AHandlerMayFreeItsOwnItem) {
    menu.AddItem(R"(Правка\Очистить меню)", QKeySequence(), [this](int32_t tag) {
        menu.Clear();
        menu.Rebuild(); // frees the actions, the last other holders of the running item
        log.push_back("cleared:" + std::to_string(tag));
    }, 0, 0, 9);
    menu.Rebuild();
    menu.GetItem(0)->Items().GetItem(0)->MenuItem()->trigger();
    ProcessClicks();
    EXPECT_EQ(log, (std::vector<std::string>{"cleared:9"}));
    EXPECT_EQ(menu.Count(), 0);
    EXPECT_TRUE(popup.actions().isEmpty());
}

TEST_F(ContextMenuTest, ARaisingHandlerIsReportedAndTheMenuStaysUsable) {
    test::ScopedPrompter scoped;
    menu.AddItem("Сбой", QKeySequence(), [](int32_t) { throw EInvalidOperation("Сбой команды"); });
    menu.AddItem("Работа", QKeySequence(), Logger("work"));
    menu.Rebuild();
    menu.GetItem(0)->MenuItem()->trigger();
    menu.GetItem(1)->MenuItem()->trigger();
    ProcessClicks();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Сбой команды");
    EXPECT_EQ(log, (std::vector<std::string>{"work:0"}));
    EXPECT_EQ(menu.Pending().Count(), 0);
}

} // namespace korvo::menuutils_test

// The error indicator and the error list window as the user meets them: the
// red panel with the count, a click opening the list, errors grouped under
// their category nodes, the description and the action menu of the error
// chosen with the arrow keys, an action that resolves the error, clearing
// and closing, and the indicator's form going away first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "baseui/ErrorResolversForm.h"
#include "baseui/ScriptedPrompter.h"
#include "baseui/xTreeView.h"

namespace korvo::errorresolversform_test {

// An error with two actions: "Исправить" resolves it, "Пропустить" does not,
// "Сломать" raises.
class FixableErrorResolver : public TErrorResolver {
public:
    // The log is borrowed, not owned. Each call adds the error's text and the action's index, such
    // as "a.bmp 1".
    FixableErrorResolver(const std::string& path, const std::string& text, std::vector<std::string>* log)
        : TErrorResolver(path, text, "Описание: " + text,
                         {MakeResolveAction("Исправить", "fix " + text), MakeResolveAction("Пропустить", "skip"),
                          MakeResolveAction("Сломать", "")}),
          log_(log) {}

    // The return value tells whether the error is settled: true takes it off the manager's list,
    // false leaves it there.
    bool Resolve(int32_t actionIndex) override {
        // Logged before the throw, so a raising action leaves its trace too.
        log_->push_back(Text() + " " + std::to_string(actionIndex));
        if (actionIndex == 2) throw std::runtime_error("Действие не удалось");
        return actionIndex == 0;
    }

private:
    std::vector<std::string>* log_;
};

// A closed list window is freed by a deferred delete, which waits for an event loop to handle it.
// The tests run none of their own, so this sends the pending deletes by hand, and each test
// chooses the moment between closed and freed.
void FreeClosedErrorForms() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string NodeText(const QTreeWidgetItem* node) {
    return node ? node->text(0).toStdString() : "(nil)";
}

// The texts of the tree, one line per node, two blanks per level.
std::string TreeOutline(const QTreeWidget* tree) {
    std::string outline;
    // A lambda cannot name itself, so it is passed to itself as self. Level 2 is indented by four
    // blanks.
    const auto walk = [&outline](auto&& self, const QTreeWidgetItem* node, int level) -> void {
        outline += std::string(size_t(2 * level), ' ') + NodeText(node) + "\n";
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(walk, tree->topLevelItem(i), 0);
    return outline;
}

// A shown window carrying the indicator of its own manager.
class ErrorResolversFormTest : public ::testing::Test {
protected:
    // The window is on screen before the indicator is put on it, because the panel, its child, can
    // be visible only inside a shown window.
    void SetUp() override {
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        manager.SetIndicatorForm(&window);
        indicator = ErrorIndicatorOf(manager);
        ASSERT_NE(indicator, nullptr);
    }
    // Runs before the fixture's members are destroyed, so windows closed by a test are freed while
    // the manager still exists.
    void TearDown() override { FreeClosedErrorForms(); }

    void AddFixable(const std::string& path, const std::string& text) {
        manager.AddResolver(new FixableErrorResolver(path, text, &resolved));
    }
    // The click is handled before mouseClick returns, so the list window can be read at once. The
    // result is null when no window was opened, as with an empty list.
    TErrorResolversForm* OpenListByClick() {
        QTest::mouseClick(indicator->Panel(), Qt::LeftButton);
        return indicator->ListForm();
    }
    // Opens the action menu from the focused button with Space and chooses the item at index.
    static void ChooseActionByKeyboard(TErrorResolversForm* form, int index) {
        form->ActionsButton->setFocus();
        QTest::keyClick(form->ActionsButton, Qt::Key_Space);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(form->ActionsPopup->isVisible());
        // The menu opens with no item chosen, so the first Down reaches item 0 and index 1 takes
        // two presses.
        for (int i = 0; i <= index; ++i)
            QTest::keyClick(form->ActionsPopup, Qt::Key_Down);
        QTest::keyClick(form->ActionsPopup, Qt::Key_Return);
    }

    // window is declared before manager, so the manager goes first when the fixture is destroyed.
    QWidget window;
    TErrorManager manager;
    TErrorIndicator* indicator = nullptr;
    std::vector<std::string> resolved;
};

TEST_F(ErrorResolversFormTest, TheIndicatorIsARedPanelShownFromTheFirstError) {
    QWidget* panel = indicator->Panel();
    QLabel* label = indicator->Label();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->geometry(), QRect(0, 200, 120, 44));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_TRUE(panel->autoFillBackground());
    EXPECT_EQ(label->parentWidget(), panel);
    // A margin of 8 on each side: 120 - 16 = 104 wide and 44 - 16 = 28 high.
    EXPECT_EQ(label->geometry(), QRect(8, 8, 104, 28));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);

    manager.AddMessage("Загрузка", "Нет файла", std::runtime_error("a.bmp"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(label->text().toStdString(), "1 ошибка");
    // Moved away on purpose: the next error must bring the panel back to 200 as well as change the
    // count.
    panel->move(0, 20);
    manager.AddMessage("Загрузка", "Нет файла", std::runtime_error("b.bmp"));
    EXPECT_EQ(label->text().toStdString(), "2 ошибки");
    EXPECT_EQ(panel->y(), 200);
    for (int i = 0; i < 3; ++i)
        manager.AddMessage("", "Ошибка " + std::to_string(i), std::runtime_error(""));
    // 1, 2 and 5 take the three different Russian plural forms of the word.
    EXPECT_EQ(label->text().toStdString(), "5 ошибок");
}

TEST_F(ErrorResolversFormTest, ErrorsStandUnderTheirCategoryNodes) {
    manager.AddMessage("Загрузка", "Нет файла a", std::runtime_error(""));
    manager.AddMessage("", "Без категории", std::runtime_error(""));
    // Category names are compared without regard to case. This error joins the node made by the
    // first one, which keeps its first spelling.
    manager.AddMessage("загрузка", "Нет файла b", std::runtime_error(""));
    // The backslash separates levels, so this makes a node inside the first category.
    manager.AddMessage("Загрузка\\Растры", "Нет растра", std::runtime_error(""));
    // After an error node of its level, the category node is still found.
    manager.AddMessage("Скрипты", "Модуль 1", std::runtime_error(""));
    manager.AddMessage("", "Ещё одна", std::runtime_error(""));
    manager.AddMessage("СКРИПТЫ", "Модуль 2", std::runtime_error(""));

    // The nodes stand in the order of their first appearance, not sorted: an uncategorised error
    // stays between two categories.
    TErrorResolversForm* form = OpenListByClick();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Список ошибок");
    EXPECT_EQ(form->Manager(), &manager);
    EXPECT_EQ(TreeOutline(form->ErrorTree), "Загрузка\n"
                                            "  Нет файла a\n"
                                            "  Нет файла b\n"
                                            "  Растры\n"
                                            "    Нет растра\n"
                                            "Без категории\n"
                                            "Скрипты\n"
                                            "  Модуль 1\n"
                                            "  Модуль 2\n"
                                            "Ещё одна\n");
    const QTreeWidgetItem* pathNode = form->ErrorTree->topLevelItem(0);
    // A category node carries no error, so callers must expect null for it.
    EXPECT_EQ(TErrorResolversForm::NodeResolver(pathNode), nullptr);
    EXPECT_EQ(TErrorResolversForm::NodeResolver(pathNode->child(0)), manager.GetResolver(0));

    // An error added while the window is open gets its node; a removed one loses it.
    manager.AddMessage("Загрузка\\Растры", "Второй растр", std::runtime_error(""));
    // Reads top node 0, its child 2 (the nested category after two errors), then that node's
    // second error.
    EXPECT_EQ(NodeText(form->ErrorTree->topLevelItem(0)->child(2)->child(1)), "Второй растр");
    // Resolver 1 is the uncategorised error, the second top node. With it gone, the node after it
    // moves up from 2 to 1.
    manager.RemoveResolver(manager.GetResolver(1));
    EXPECT_EQ(NodeText(form->ErrorTree->topLevelItem(1)), "Скрипты");

    // A second click shows the same window.
    EXPECT_EQ(OpenListByClick(), form);
}

TEST_F(ErrorResolversFormTest, ArrowKeysChooseAnErrorAndItsActionResolvesIt) {
    AddFixable("Загрузка", "a.bmp");
    manager.AddMessage("", "Без действий", std::runtime_error("Подробности"));
    TErrorResolversForm* form = OpenListByClick();
    ASSERT_NE(form, nullptr);
    // Nothing is selected yet, so there are no actions to offer.
    EXPECT_TRUE(form->ActionsButton->isHidden());

    form->ErrorTree->setFocus();
    QTest::keyClick(form->ErrorTree, Qt::Key_Down); // the category node
    EXPECT_EQ(NodeText(form->ErrorTree->Selected()), "Загрузка");
    EXPECT_EQ(form->SelectedResolver(), nullptr);
    EXPECT_TRUE(form->ActionsButton->isHidden());
    // Categories start closed. Without this key, Down would pass over the error inside and go on
    // to the next top node.
    QTest::keyClick(form->ErrorTree, Qt::Key_Right); // opens it
    QTest::keyClick(form->ErrorTree, Qt::Key_Down);
    EXPECT_EQ(form->SelectedResolver(), manager.GetResolver(0));
    EXPECT_EQ(form->ErrorTextMemo->toPlainText().toStdString(), "Описание: a.bmp");
    EXPECT_TRUE(form->ActionsButton->isVisible());
    // The menu is filled when the error is selected, so its items can be read before it has ever
    // been opened.
    const QList<QAction*> items = form->ActionsPopup->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text().toStdString(), "Исправить");
    EXPECT_EQ(items[0]->toolTip().toStdString(), "fix a.bmp");
    EXPECT_EQ(items[1]->text().toStdString(), "Пропустить");

    // The menu opens at the button's bottom-left corner.
    form->ActionsButton->click();
    // click returns while the menu is still open, so the menu does not block and can be examined
    // and closed from here.
    EXPECT_TRUE(form->ActionsPopup->isVisible());
    EXPECT_EQ(form->ActionsPopup->pos(), form->ActionsButton->mapToGlobal(QPoint(0, form->ActionsButton->height())));
    form->ActionsPopup->close();
    // So does the tree's context menu, at the pointer.
    const QPoint point = form->ErrorTree->visualItemRect(form->ErrorTree->Selected()).center();
    // The event carries the point twice, in the viewport's and in screen coordinates; the menu's
    // position is compared with the latter.
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, form->ErrorTree->viewport()->mapToGlobal(point));
    QApplication::sendEvent(form->ErrorTree->viewport(), &request);
    EXPECT_TRUE(form->ActionsPopup->isVisible());
    EXPECT_EQ(form->ActionsPopup->pos(), form->ErrorTree->viewport()->mapToGlobal(point));
    form->ActionsPopup->close();

    // An action that does not resolve the error leaves it listed.
    ChooseActionByKeyboard(form, 1);
    // Resolve was called with index 1 and returned false, so both errors remain.
    EXPECT_EQ(resolved, (std::vector<std::string>{"a.bmp 1"}));
    EXPECT_EQ(manager.GetCount(), 2);

    ChooseActionByKeyboard(form, 0);
    EXPECT_EQ(resolved, (std::vector<std::string>{"a.bmp 1", "a.bmp 0"}));
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(indicator->Label()->text().toStdString(), "1 ошибка");
    // The category node stays although its only error is gone.
    EXPECT_EQ(TreeOutline(form->ErrorTree), "Загрузка\nБез действий\n");
    // The selection must agree with the tree after the removal; a window still holding the
    // resolved error would point at a removed object.
    EXPECT_EQ(form->SelectedResolver(), TErrorResolversForm::NodeResolver(form->ErrorTree->Selected()));
    EXPECT_TRUE(form->isVisible());

    // The other error shows its description and has no actions.
    form->ErrorTree->setFocus();
    // End goes to the last node, the error without actions. Its description is the text of the
    // exception passed to AddMessage.
    QTest::keyClick(form->ErrorTree, Qt::Key_End);
    EXPECT_EQ(form->ErrorTextMemo->toPlainText().toStdString(), "Подробности");
    EXPECT_TRUE(form->ActionsButton->isHidden());
    EXPECT_TRUE(form->ActionsPopup->actions().isEmpty());
}

TEST_F(ErrorResolversFormTest, ResolvingTheLastErrorClosesTheWindowAndFreesItAfterTheHandler) {
    AddFixable("", "a.bmp");
    // A QPointer becomes null when its object is deleted, which lets the test tell a window that
    // is closed from one that is freed.
    QPointer<TErrorResolversForm> form = OpenListByClick();
    ASSERT_FALSE(form.isNull());
    form->ErrorTree->setFocus();
    QTest::keyClick(form->ErrorTree, Qt::Key_Down);
    ASSERT_NE(form->SelectedResolver(), nullptr);

    // The action runs inside a handler of the window that it causes to close. Deleting the window
    // there would free an object still in use, so it is only closed and released for now.
    ChooseActionByKeyboard(form, 0);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_TRUE(indicator->Panel()->isHidden());
    // The indicator forgets the window as soon as it closes, before it is freed.
    EXPECT_EQ(indicator->ListForm(), nullptr);
    // Closed at once, freed once the event loop has it back.
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Released());
    // The closed window has let go of the manager, so it can no longer act on the list while it
    // waits to be freed.
    EXPECT_EQ(form->Manager(), nullptr);
    FreeClosedErrorForms();
    EXPECT_TRUE(form.isNull());

    // The next error and click make a new window.
    AddFixable("", "b.bmp");
    TErrorResolversForm* second = OpenListByClick();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TreeOutline(second->ErrorTree), "b.bmp\n");
}

TEST_F(ErrorResolversFormTest, AnActionThatRaisesIsReportedAndTheErrorStays) {
    test::ScopedPrompter scoped;
    AddFixable("", "a.bmp");
    TErrorResolversForm* form = OpenListByClick();
    ASSERT_NE(form, nullptr);
    form->ErrorTree->setFocus();
    QTest::keyClick(form->ErrorTree, Qt::Key_Down);
    ChooseActionByKeyboard(form, 2);
    // The exception thrown for index 2 must reach the user as one message and must not count as a
    // solution: the error stays and the window stays open.
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Действие не удалось");
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(TreeOutline(form->ErrorTree), "a.bmp\n");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ErrorResolversFormTest, ClearingHidesTheIndicatorAndClosesTheWindow) {
    test::ScopedPrompter scoped;
    AddFixable("", "a.bmp");
    AddFixable("Загрузка", "b.bmp");
    QPointer<TErrorResolversForm> form = OpenListByClick();
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->ClearListButton->text().toStdString(), "Очистить список");
    QTest::mouseClick(form->ClearListButton, Qt::LeftButton);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_TRUE(indicator->Panel()->isHidden());
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    FreeClosedErrorForms();
    EXPECT_TRUE(form.isNull());

    // With no error, a click shows the message instead of the window.
    indicator->Panel()->show();
    // The click goes to the label this time: it covers most of the panel and has to work like the
    // panel itself.
    QTest::mouseClick(indicator->Label(), Qt::LeftButton);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Список сообщений пуст.");
    EXPECT_EQ(indicator->ListForm(), nullptr);
}

TEST_F(ErrorResolversFormTest, CloseAndEscapeCloseTheWindowWhichIsFreedAfterwards) {
    AddFixable("", "a.bmp");
    QPointer<TErrorResolversForm> form = OpenListByClick();
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->CloseButton->text().toStdString(), "Закрыть");
    QTest::mouseClick(form->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // Cleared at closing and not at freeing; otherwise the next click would bring back a window
    // about to be deleted.
    EXPECT_EQ(indicator->ListForm(), nullptr);
    // Opened again before the closed one is freed: a new window.
    QPointer<TErrorResolversForm> second = OpenListByClick();
    ASSERT_FALSE(second.isNull());
    // Both windows exist at this moment, so different addresses do mean different objects.
    EXPECT_NE(second.data(), form.data());
    FreeClosedErrorForms();
    EXPECT_TRUE(form.isNull());
    ASSERT_FALSE(second.isNull());

    // The key goes to the tree, not to the window, as it would for a user who has just been
    // choosing an error.
    QTest::keyClick(second->ErrorTree, Qt::Key_Escape);
    EXPECT_FALSE(second->isVisible());
    FreeClosedErrorForms();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(manager.GetCount(), 1); // closing keeps the errors
    EXPECT_TRUE(indicator->Panel()->isVisible());
}

TEST_F(ErrorResolversFormTest, TheManagerOutlivesTheIndicatorsForm) {
    // Has no parent, so the test deletes it itself, in the middle of the indicator's use of it.
    auto* form = new QWidget;
    form->show();
    QPointer<QWidget> firstPanel = indicator->Panel();
    manager.SetIndicatorForm(form);
    // The old panel is deleted at once, with no deferred delete to wait for.
    EXPECT_TRUE(firstPanel.isNull()); // the old form's indicator went
    EXPECT_EQ(indicator->Panel()->parentWidget(), form);
    EXPECT_EQ(indicator->Form(), form);
    delete form;
    // The panel died with its form, so the indicator must report null here and not a stale
    // pointer.
    EXPECT_EQ(indicator->Panel(), nullptr);
    EXPECT_EQ(indicator->Label(), nullptr);
    // Adding and clearing have to work with no panel to update. One error is left afterwards,
    // which is the count shown once a form is set again.
    AddFixable("", "a.bmp");
    manager.Clear();
    AddFixable("", "b.bmp");

    // Put on a form after the errors came, the indicator shows them at once.
    manager.SetIndicatorForm(&window);
    ASSERT_NE(indicator->Panel(), nullptr);
    EXPECT_TRUE(indicator->Panel()->isVisible());
    EXPECT_EQ(indicator->Label()->text().toStdString(), "1 ошибка");

    // Without a form the list still opens.
    QPointer<QWidget> panel = indicator->Panel();
    manager.SetIndicatorForm(nullptr);
    // The indicator belongs to the manager and not to a form: with no form it loses its panel but
    // remains the same object, and the list window is still reached through it.
    EXPECT_EQ(ErrorIndicatorOf(manager), indicator);
    EXPECT_TRUE(panel.isNull());
    manager.ShowErrorList();
    ASSERT_NE(indicator->ListForm(), nullptr);
    EXPECT_TRUE(indicator->ListForm()->isVisible());
}

TEST_F(ErrorResolversFormTest, TheManagerFreesItsListWindow) {
    QPointer<TErrorResolversForm> form;
    {
        // The inner block ends the manager's life while its list window is open.
        TErrorManager shortLived;
        shortLived.AddMessage("", "Ошибка", std::runtime_error(""));
        shortLived.SetIndicatorForm(nullptr);
        shortLived.ShowErrorList();
        form = ErrorIndicatorOf(shortLived)->ListForm();
        ASSERT_FALSE(form.isNull());
    }
    // No deferred deletes are sent before this check, so the window must be freed directly as the
    // manager is destroyed.
    EXPECT_TRUE(form.isNull());
}

} // namespace korvo::errorresolversform_test

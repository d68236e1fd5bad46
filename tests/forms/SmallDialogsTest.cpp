// The main window's small dialogs offscreen: the window order and cycling,
// the window list, the zoom scale list (profile, menu and grid), going to
// coordinates, the about box, the add-on modules window, the folder browser
// and the table synchronisation window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "desktop/GisModulesForms.h"
#include "desktop/MainDialogs.h"
#include "desktop/ShellBrowseDialogs.h"
#include "desktop/WindowLists.h"
#include "desktop/ZoomScales.h"
#include "platform/Registry.h"
#include "support/MapPrefs.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo {
namespace {

// Test bodies own their windows through the returned pointers, so a window dies with its test.
// CyclingFollowsTheOrderOfFirstSight depends on this, because it starts by expecting an empty
// window list.
class SmallDialogsTest : public ::testing::Test {
protected:
    // A shown top-level window with caption, active once the call returns.
    std::unique_ptr<QWidget> NewWindow(const char* caption) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QString::fromUtf8(caption));
        window->resize(200, 100);
        window->show();
        Activate(window.get());
        return window;
    }
    // Activation reaches a window as an event, so the request alone proves nothing; the wait runs
    // the event loop until the window is active. A timeout is a non-fatal failure, and the calling
    // test goes on.
    static void Activate(QWidget* window) {
        ActivateWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

// Copies the list into a vector, so that one EXPECT_EQ compares count, order and text together and
// prints both sides on a mismatch.
std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    return lines;
}

// Clears first, so a test can use one list again for its next step without lines left over from
// the last.
void SetLines(TStringList& list, const std::vector<std::string>& lines) {
    list.Clear();
    for (const std::string& line : lines) list.Add(line);
}

// ---- windows

TEST_F(SmallDialogsTest, CycleIndexWrapsAndStartsAtTheFirstWindow) {
    struct TCase {
        int count, active;
        bool forward;
        int expected;
    };
    // Worked from three windows: forward from 2 wraps to 0 and back from 0 wraps to 2. An active
    // index of -1 means that no listed window is active, and both directions then give 0. With no
    // windows at all the result is -1, so a caller has to check it before indexing.
    const TCase cases[] = {
        {0, -1, true, -1}, {3, 1, true, 2},   {3, 1, false, 0}, {3, 2, true, 0}, {3, 0, false, 2},
        {3, -1, true, 0},  {3, -1, false, 0}, {1, 0, true, 0},  {1, 0, false, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CycleWindowIndex(c.count, c.active, c.forward), c.expected)
            << c.count << " windows, active " << c.active << (c.forward ? " forward" : " back");
}

TEST_F(SmallDialogsTest, CyclingFollowsTheOrderOfFirstSight) {
    EXPECT_TRUE(GetWindowList().empty());
    CycleWindows(true); // no window: nothing happens
    EXPECT_EQ(QApplication::activeWindow(), nullptr);

    auto a = NewWindow("A");
    // Called for its side effect. The list gives a window its place when it first sees it, so
    // asking now puts A ahead of B, which does not exist yet.
    GetWindowList();
    auto b = NewWindow("B");
    GetWindowList();
    auto c = NewWindow("C");
    EXPECT_EQ(GetWindowList(), (std::vector<QWidget*>{a.get(), b.get(), c.get()}));
    // The argument is a window to leave out; the others keep their order.
    EXPECT_EQ(GetWindowList(c.get()), (std::vector<QWidget*>{a.get(), b.get()}));

    // Each step: the active window, the direction, the window that follows.
    struct TStep {
        QWidget* active;
        bool forward;
        QWidget* next;
    };
    // The last two steps wrap around the ends. Each step first activates some window, yet the
    // expected neighbours still follow a, b, c, which shows that activation does not reorder the
    // list.
    for (const TStep& step : {TStep{b.get(), true, c.get()}, TStep{b.get(), false, a.get()},
                              TStep{c.get(), true, a.get()}, TStep{a.get(), false, c.get()}}) {
        Activate(step.active);
        CycleWindows(step.forward);
        EXPECT_TRUE(QTest::qWaitForWindowActive(step.next));
        EXPECT_EQ(QApplication::activeWindow(), step.next);
    }

    // Closing only hides the window, as the unique_ptr still owns the object. So this covers a
    // window that is hidden but alive, and the later reset of a covers one that is destroyed. D
    // goes to the end and does not take the place B had.
    b->close();
    auto d = NewWindow("D");
    EXPECT_EQ(GetWindowList(), (std::vector<QWidget*>{a.get(), c.get(), d.get()}));
    Activate(c.get());
    CycleWindows(true);
    EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
    a.reset(); // destroyed windows drop out too
    EXPECT_EQ(GetWindowList(), (std::vector<QWidget*>{c.get(), d.get()}));
}

TEST_F(SmallDialogsTest, ActivatingAMinimisedWindowRestoresIt) {
    auto a = NewWindow("A");
    auto b = NewWindow("B");
    a->showMinimized();
    // Stops the test if the platform did not minimise the window, since the check after activation
    // would then pass without anything having been restored.
    ASSERT_TRUE(a->isMinimized());
    Activate(a.get());
    EXPECT_FALSE(a->isMinimized());
}

TEST_F(SmallDialogsTest, TheWindowListShowsCaptionsAndGoesToTheChosenWindow) {
    auto a = NewWindow("Карта");
    auto b = NewWindow("Таблица");
    b->showMinimized();
    // A is activated after B is minimised, so A is the active window when the form picks the row
    // to select.
    Activate(a.get());
    GetWindowList();
    {
        // The form is never shown here. Its rows, selection and button state are already there
        // after construction.
        TWindowListForm form;
        EXPECT_EQ(form.windowTitle().toStdString(), "Список окон");
        EXPECT_EQ(form.GoButton->text().toStdString(), "Перейти");
        EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
        ASSERT_EQ(form.Windows->topLevelItemCount(), 2);
        EXPECT_EQ(form.Windows->topLevelItem(0)->text(0).toStdString(), "Карта");
        EXPECT_EQ(form.Windows->topLevelItem(1)->text(0).toStdString(), "Таблица (свернуто)");
        // The active window's row is selected.
        EXPECT_EQ(form.SelectedWindow(), a.get());
        EXPECT_TRUE(form.GoButton->isEnabled());
        // Without a selected row there is nowhere to go, so the button is disabled and
        // SelectedWindow gives null instead of a stale window.
        form.Windows->clearSelection();
        EXPECT_FALSE(form.GoButton->isEnabled());
        EXPECT_EQ(form.SelectedWindow(), nullptr);
    }

    // Cancel has to come first. It expects B to be still minimised, while the go pass restores B;
    // the other way round, the cancel pass would find B already restored and fail.
    for (const bool go : {false, true}) {
        SCOPED_TRACE(go ? "go" : "cancel");
        // The handler is installed before the dialog is opened, because ShowWindowListDialog does
        // not return until the dialog is closed. The click at the end of the handler is what
        // closes it.
        test::WhenFormModal<TWindowListForm>([go](TWindowListForm& form) {
            form.Windows->clearSelection();
            form.Windows->topLevelItem(1)->setSelected(true);
            (go ? form.GoButton : form.CancelButton)->click();
        });
        ShowWindowListDialog();
        EXPECT_EQ(b->isMinimized(), !go);
    }
    // The last pass was the go pass, so B must have been activated as well as restored.
    EXPECT_TRUE(QTest::qWaitForWindowActive(b.get()));
}

// ---- zoom scales

std::string& Profile(TMapPrefs& prefs, const std::string& name) {
    // Returns a reference into the prefs, so the same call sets a value before a load and reads it
    // back after a save.
    return prefs.Values[{psUserAndProject, "", name}];
}

TEST_F(SmallDialogsTest, ZoomScalesLoadAndSaveOnlyNumbers) {
    TMapPrefs prefs;
    // A count of 3 covers the entries 0 to 2. Entry 1 is no number and is skipped, so two lines
    // are loaded, and 777 at index 3 is not reached.
    Profile(prefs, "Кол.масштабов") = "3";
    Profile(prefs, "Масштаб 0") = "10000";
    Profile(prefs, "Масштаб 1") = "abc";
    // The fraction is written with a decimal comma. The text is kept as typed and not rewritten in
    // another notation.
    Profile(prefs, "Масштаб 2") = "2500,5";
    Profile(prefs, "Масштаб 3") = "777"; // beyond the count
    TStringList list;
    list.Add("old");
    LoadZoomScaleList(prefs, list);
    // The line "old" is gone as well: loading replaces the contents of the list and does not add
    // to them.
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"10000", "2500,5"}));

    // Saving numbers the entries anew without gaps, so 2500,5 moves from index 2 to index 1 and
    // the count becomes 2. Entries past the new count are not erased; the count alone decides what
    // a later load reads.
    SaveZoomScaleList(prefs, list);
    EXPECT_EQ(Profile(prefs, "Кол.масштабов"), "2");
    EXPECT_EQ(Profile(prefs, "Масштаб 0"), "10000");
    EXPECT_EQ(Profile(prefs, "Масштаб 1"), "2500,5");
    EXPECT_EQ(Profile(prefs, "Масштаб 2"), "2500,5"); // left as it was
    EXPECT_EQ(Profile(prefs, "Масштаб 3"), "777");

    // Saving filters too. The line "x" is dropped before numbering, so 500 gets index 0 and the
    // count is 1, not 2.
    SetLines(list, {"x", "500"});
    SaveZoomScaleList(prefs, list);
    EXPECT_EQ(Profile(prefs, "Кол.масштабов"), "1");
    EXPECT_EQ(Profile(prefs, "Масштаб 0"), "500");

    // With no count stored the load leaves an empty list, even though the list still held lines
    // from the step before.
    TMapPrefs empty;
    LoadZoomScaleList(empty, list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SmallDialogsTest, AZoomScaleCountThatIsNoIntegerReadsAsNone) {
    // Text, a fraction, an empty string and a negative number all count as zero entries. Entry 0
    // holds a good number in each round, so an empty result can only come from the count.
    for (const char* count : {"abc", "2.5", "", "-3"}) {
        TMapPrefs prefs;
        Profile(prefs, "Кол.масштабов") = count;
        Profile(prefs, "Масштаб 0") = "10000";
        TStringList list;
        list.Add("old");
        EXPECT_NO_THROW(LoadZoomScaleList(prefs, list)) << count;
        EXPECT_EQ(list.Count(), 0) << count;
    }
}

TEST_F(SmallDialogsTest, TheZoomScalesMenuHasOneItemPerNumber) {
    QMenu menu;
    // A QPointer turns null when its object is destroyed, which lets the test tell a deleted
    // action from one merely removed from the menu.
    const QPointer<QAction> old = menu.addAction("старый пункт");
    TStringList list;
    SetLines(list, {"10000", "абв", "2500,5"});
    std::vector<double> clicked;
    // The handler receives the item that was clicked and reads the scale from it. It captures the
    // vector by reference, so the vector has to outlive any triggering of these items.
    FillZoomScalesMenu(&menu, list, [&clicked](TZoomScaleItem* item) { clicked.push_back(item->ZoomScale()); });
    EXPECT_TRUE(old.isNull()); // freed, not only taken away
    const QList<QAction*> items = menu.actions();
    // Has to be fatal, because items[1] is used further down.
    ASSERT_EQ(items.size(), 2);
    std::vector<std::pair<std::string, double>> shown;
    for (QAction* action : items) {
        auto* item = qobject_cast<TZoomScaleItem*>(action);
        ASSERT_NE(item, nullptr);
        shown.emplace_back(item->text().toStdString(), item->ZoomScale());
    }
    // The caption is "1:" followed by the text from the list, comma included, while the item holds
    // the parsed number: "2500,5" becomes 2500.5. The line that is no number gets no item.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, double>>{{"1:10000", 10000}, {"1:2500,5", 2500.5}}));
    items[1]->trigger();
    EXPECT_EQ(clicked, (std::vector<double>{2500.5}));

    SetLines(list, {"500"});
    // A refill replaces the two earlier items, and a null handler is accepted when the menu is
    // filled. The item made here is not triggered.
    FillZoomScalesMenu(&menu, list, nullptr);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "1:500");
}

// Gives the denominators from top to bottom. It also checks the fixed "1:" in column 0 of each
// row, so a row that was inserted or appended without its prefix fails in whichever test reads the
// grid.
std::vector<std::string> GridRows(const TZoomScaleGrid& grid) {
    std::vector<std::string> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        EXPECT_EQ(grid.item(row, 0)->text().toStdString(), "1:");
        rows.push_back(grid.Denominator(row));
    }
    return rows;
}

TEST_F(SmallDialogsTest, TheZoomScaleWindowLooksAsDesigned) {
    TStringList list;
    SetLines(list, {"10000", "abc", "500"});
    TZoomScaleListForm form(list);
    EXPECT_EQ(form.windowTitle().toStdString(), "Список масштабов");
    const std::vector<std::pair<QAction*, std::pair<const char*, const char*>>> actions = {
        {form.AddAction, {"Добавить", "Добавить (Ins)"}},
        {form.InsertAction, {"Вставить", "Вставить (Ctrl+Ins)"}},
        {form.DeleteAction, {"Удалить", "Удалить (Del)"}},
    };
    for (const auto& [action, texts] : actions) {
        EXPECT_EQ(action->text().toStdString(), texts.first);
        EXPECT_EQ(action->toolTip().toStdString(), texts.second);
    }
    // The tool buttons share the actions that the grid also carries, so text, tooltip and effect
    // have one source.
    EXPECT_EQ(form.AddButton->defaultAction(), form.AddAction);
    EXPECT_EQ(form.InsertButton->defaultAction(), form.InsertAction);
    EXPECT_EQ(form.DeleteButton->defaultAction(), form.DeleteAction);
    // With this policy Qt builds the context menu from the widget's own actions, so the order
    // checked on the next line is the order in the menu.
    EXPECT_EQ(form.Grid->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(form.Grid->actions(), (QList<QAction*>{form.AddAction, form.InsertAction, form.DeleteAction}));
    EXPECT_EQ(form.OkButton->text().toStdString(), "ОК");
    EXPECT_TRUE(form.OkButton->isDefault());
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    EXPECT_EQ(GridRows(*form.Grid), (std::vector<std::string>{"10000", "500"}));
    // Column 0 holds the fixed prefix and must refuse editing; column 1 holds the denominator and
    // must allow it.
    EXPECT_FALSE(form.Grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(form.Grid->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(form.Grid->columnWidth(0), form.Grid->fontMetrics().horizontalAdvance("1:") + 4);

    TStringList none;
    // Neither line is a number, so nothing is left to show. The grid still gets one blank row, as
    // there must be a cell to type into.
    SetLines(none, {"", "x"});
    TZoomScaleListForm empty(none);
    EXPECT_EQ(GridRows(*empty.Grid), (std::vector<std::string>{""}));
}

TEST_F(SmallDialogsTest, TheZoomScaleGridIsDrivenByKeys) {
    TStringList list;
    SetLines(list, {"100", "200", "300"});
    TZoomScaleListForm form(list);
    form.show();
    // Fatal, because the steps below look up the focused widget to send keys to it, which needs an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TZoomScaleGrid& grid = *form.Grid;
    grid.setFocus();

    grid.setCurrentCell(1, 1);
    // Ins puts the blank row above the current one and makes it current: the new row is row 1, and
    // "200" moves to row 2.
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"100", "", "200", "300"}));
    EXPECT_EQ(grid.currentRow(), 1);

    QTest::keyClick(&grid, Qt::Key_Return); // not the last row: the next one
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.rowCount(), 4);

    grid.setCurrentCell(3, 1);
    QTest::keyClick(&grid, Qt::Key_Delete); // the last row: the one above becomes current
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"100", "", "200"}));
    EXPECT_EQ(grid.currentRow(), 2);

    // Unlike the deletion before, this one has rows below it, so the current index stays 0 and now
    // stands on what was row 1.
    grid.setCurrentCell(0, 1);
    QTest::keyClick(&grid, Qt::Key_Delete); // the rows below move up
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"", "200"}));
    EXPECT_EQ(grid.currentRow(), 0);

    grid.setCurrentCell(1, 1);
    QTest::keyClick(&grid, Qt::Key_Enter); // the last row: a row is appended
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"", "200", ""}));
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 1);

    // Typed into the cell editor; Enter keeps the text and appends a row.
    QTest::keyClicks(&grid, "7");
    // The first digit, sent to the grid, opened the cell editor, which took the focus. The
    // remaining digits therefore go to the focused widget, and "7" with "50" gives "750".
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "50");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"", "200", "750", ""}));
    EXPECT_EQ(grid.currentRow(), 3);

    // The editor stays open on the new row. Ins inside it keeps the text,
    // which moves down with its row.
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "9");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{"", "200", "750", "", "9"}));
    EXPECT_EQ(grid.currentRow(), 3);
    // Escape leaves the cell editor before rows are deleted. Four deletions follow, starting at
    // row 3 of five: the blank row goes first, then "9", "750" and "200", with the current row
    // moving up each time the last row is removed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    form.DeleteAction->trigger();

    form.DeleteAction->trigger();
    form.DeleteAction->trigger();
    form.DeleteAction->trigger();
    EXPECT_EQ(GridRows(grid), (std::vector<std::string>{""}));
    QTest::keyClick(&grid, Qt::Key_Delete); // the last row left stays
    EXPECT_EQ(grid.rowCount(), 1);

    // Adding appends below the last row and makes the new row current, whereas inserting works at
    // the current row.
    form.AddAction->trigger();
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.currentRow(), 1);
    form.close();
}

TEST_F(SmallDialogsTest, OkKeepsTheNumericRowsInGridOrderAndCancelKeepsTheList) {
    struct TCase {
        const char* name;
        bool ok;
        bool result;
        std::vector<std::string> list;
    };
    // The cancel case makes the same edits as the ok case, so an unchanged list there shows that
    // the form works on its own copy until it is accepted.
    for (const TCase& c : {TCase{"ok", true, true, {"300", "100", "42", "1,5"}},
                           TCase{"cancel", false, false, {"100", "200"}}}) {
        SCOPED_TRACE(c.name);
        TStringList list;
        SetLines(list, {"100", "200"});
        const bool ok = c.ok;
        test::WhenFormModal<TZoomScaleListForm>([ok](TZoomScaleListForm& form) {
            TZoomScaleGrid& grid = *form.Grid;
            // After the edits the rows read 300, 100, abc, blank and 1,5. Row 2 is then emptied
            // and gets 42 through its editor, so an accepted list has 300, 100, 42 and 1,5,
            // without the blank row.
            grid.SetDenominator(1, "abc");
            grid.setCurrentCell(0, 1);
            grid.InsertRow();
            grid.SetDenominator(0, "300");
            grid.AddRow(); // stays empty
            grid.AddRow();
            grid.SetDenominator(grid.rowCount() - 1, "1,5");
            // The text still in the cell editor counts too.
            grid.setCurrentCell(2, 1);
            grid.edit(grid.currentIndex());
            // Empties the stored cell beneath the open editor, so that 42 can reach the result
            // only if the click on OK takes over the editor's text.
            grid.SetDenominator(2, "");
            auto* editor = grid.viewport()->findChild<QLineEdit*>();
            // A missing editor is reported without leaving the handler, because the click below
            // must still happen for the modal call to return.
            EXPECT_NE(editor, nullptr);
            if (editor) editor->setText("42");
            (ok ? form.OkButton : form.CancelButton)->click();
        });
        EXPECT_EQ(EditZoomScaleList(list), c.result);
        EXPECT_EQ(Lines(list), c.list);
    }
}

// ---- going to coordinates

TEST_F(SmallDialogsTest, LocateXYGivesTheFieldsOnOk) {
    {
        TLocateXYForm form(12.5, -3);
        const std::vector<std::pair<QString, std::string>> texts = {
            {form.windowTitle(), "Поиск по координатам"},
            {form.IntroLabel->text(), "Здесь Вы можете переместиться к участку карты по заданным координатам."},
            {form.PromptLabel->text(), "Укажите координаты:"},
            {form.XLabel->text(), "X:"},
            {form.YLabel->text(), "Y:"},
            {form.OkButton->text(), "ОК"},
            {form.CancelButton->text(), "Отмена"},
        };
        for (const auto& [shown, expected] : texts) EXPECT_EQ(shown.toStdString(), expected);
        EXPECT_TRUE(form.OkButton->isDefault());
        EXPECT_DOUBLE_EQ(form.XEdit->Value(), 12.5);
        EXPECT_DOUBLE_EQ(form.YEdit->Value(), -3);
    }
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "ok" : "cancel");
        test::WhenFormModal<TLocateXYForm>([ok](TLocateXYForm& form) {
            // One field uses a decimal comma and the other a point; both have to be read as
            // fractions.
            form.XEdit->setText("100,25");
            form.YEdit->setText("200.5");
            (ok ? form.OkButton : form.CancelButton)->click();
        });
        // Start values that differ from what is typed, so a cancel that wrote to its arguments
        // would show.
        double x = 1, y = 2;
        EXPECT_EQ(LocateXY(x, y), ok);
        EXPECT_DOUBLE_EQ(x, ok ? 100.25 : 1);
        EXPECT_DOUBLE_EQ(y, ok ? 200.5 : 2);
    }
}

TEST_F(SmallDialogsTest, LocateXYKeepsTheWindowOpenWhileAFieldHoldsNoNumber) {
    // Takes the place of the message box while in scope and records what was asked, so the error
    // raised inside the modal window does not wait for a user.
    test::ScopedPrompter scoped;
    test::WhenFormModal<TLocateXYForm>([&scoped](TLocateXYForm& form) {
        form.YEdit->setText("abc");
        form.OkButton->click();
        // The first click on OK must leave the window open, or the corrected value could not be
        // entered and the second click would have nothing to close.
        EXPECT_TRUE(form.isVisible());
        const std::vector<test::PromptRecord>& asked = scoped.prompter->asked;
        EXPECT_EQ(asked.size(), 1u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].text, "Введенное значение не является числом");
            EXPECT_EQ(asked[0].flags & MB_ICONMASK, MB_ICONERROR);
        }
        form.YEdit->setText("7");
        form.OkButton->click();
    });
    double x = 1, y = 2;
    EXPECT_TRUE(LocateXY(x, y));
    // The X field was never touched, so it gives back the value passed in.
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 7);
}

// ---- the about box

TEST_F(SmallDialogsTest, TheAboutBoxTextComesFromTheVersionBlock) {
    TVersionBlock block;
    // The values below are filed under language and code page as eight hex digits: 0x0419 gives
    // "0419" and 1251 is 0x04e3, which together make "041904e3". The pair and that key have to
    // agree.
    block.Translations.push_back({0x0419, 1251});
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"ProductName", "Корво"},
                                     {"FileDescription", "Настольная программа"},
                                     {"FileVersion", "3.1.0.7"},
                                     {"LegalCopyright", "© Зендракс"}})
        block.Values.push_back({"041904e3", name, text});
    const TFileVersionInfo info("Korvo", block);
    EXPECT_EQ(AboutBoxText(info, "Сервер 3.1"),
              "Корво\n\nФайл: Настольная программа\n\nВерсия: 3.1.0.7, Сервер 3.1\n\n© Зендракс");
    // An empty server text drops the comma along with it, so the version line ends right after the
    // number.
    EXPECT_EQ(AboutBoxText(info, ""), "Корво\n\nФайл: Настольная программа\n\nВерсия: 3.1.0.7\n\n© Зендракс");

    TAboutBox box("Сервер");
    EXPECT_EQ(box.windowTitle().toStdString(), "О программе");
    EXPECT_EQ(box.TextLabel->text().toStdString(), AboutBoxText(ProgramVersionInfo(), "Сервер"));
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    EXPECT_FALSE(MainIcon().isNull());
    EXPECT_EQ(box.OkButton->text().toStdString(), "ОК");
    // Set up before ShowAboutBox, which blocks until the button is clicked. The box built above is
    // a separate object that is never shown.
    test::WhenFormModal<TAboutBox>([](TAboutBox& form) { form.OkButton->click(); });
    ShowAboutBox("");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- add-on modules

TEST_F(SmallDialogsTest, TheModulesWindowShowsTheSelectedModulesLibrary) {
    test::TProgConfigFolder folder;
    const std::string library = folder.Folder / "addon.so";
    test::WriteFileBytes(library, "x");
    // The library is registered under the class id given to the first module below; that id is the
    // only link between the module and the path shown.
    ASSERT_TRUE(RegWriteString("CLSID\\{A1}\\InprocServer32", library));

    TGisModulesForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Модули расширения");
    ASSERT_EQ(form.Pages->count(), 2);
    EXPECT_EQ(form.Pages->tabText(0).toStdString(), "Системные");
    EXPECT_EQ(form.Pages->tabText(1).toStdString(), "Прикладные");
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    EXPECT_EQ(form.minimumSize(), form.size());
    EXPECT_TRUE(form.isSizeGripEnabled());
    EXPECT_EQ(form.OkButton->text().toStdString(), "ОК");
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    for (TGisModulesPage* page : {&form.SystemPage, &form.ApplicationPage}) {
        EXPECT_EQ(page->LocationCaption->text().toStdString(), "Расположение:");
        EXPECT_EQ(page->AddButton->text().toStdString(), "&Добавить...");
        EXPECT_EQ(page->DeleteButton->text().toStdString(), "&Удалить");
        EXPECT_EQ(page->Tree->parentWidget(), page->TreePanel);
        EXPECT_TRUE(page->Location->text().isEmpty());
    }

    TModuleList modules;
    modules.Add(new TModuleInfo("Печать", true, "{A1}"));
    modules.Add(new TModuleInfo("Отчёты", true, "{B2}")); // not registered
    TGisModulesPage& page = form.ApplicationPage;
    // Only the application page gets modules, so a path turning up on the system page would mean
    // that the two pages share state.
    page.Tree->LoadModules(modules);
    page.Tree->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(page.Location->text().toStdString(), library);
    EXPECT_TRUE(form.SystemPage.Location->text().isEmpty());
    page.Tree->clearSelection();
    page.Tree->topLevelItem(1)->setSelected(true);
    // An unregistered module has to clear the path left by the previous selection, not keep it.
    // The next steps check the same for a selection that is taken away.
    EXPECT_TRUE(page.Location->text().isEmpty());
    page.Tree->topLevelItem(0)->setSelected(true);
    page.Tree->clearSelection();
    EXPECT_TRUE(page.Location->text().isEmpty());

    // The page's delete button is bound to its tree.
    page.Tree->topLevelItem(1)->setSelected(true);
    page.DeleteButton->click();
    EXPECT_EQ(page.Tree->topLevelItemCount(), 1);
}

// ---- the folder browser

TEST_F(SmallDialogsTest, TheFolderBrowserOpensAtFolderAndGivesTheChoice) {
    test::TempDir temp;
    const std::string chosen = temp / "Растры";
    std::filesystem::create_directory(chosen);
    QWidget owner;
    // A plain QObject between the browser and the window. The dialog is still expected to have
    // owner as its parent, so the nearest widget has to be looked for up the parent chain.
    QObject holder(&owner);
    TShellBrowseDialog browser(&holder);
    browser.SetTitle("Укажите местоположение растровых файлов");
    browser.SetFlags(sbFileSysDirs | sbComputers);
    browser.SetFolder(chosen);

    test::WhenFormModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(browser.Execute());
    // After a cancel the start folder is kept and the display name stays empty.
    EXPECT_EQ(browser.Folder(), chosen);
    EXPECT_EQ(browser.DisplayName(), "");

    test::WhenFormModal<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Укажите местоположение растровых файлов");
        EXPECT_EQ(dialog.parentWidget(), &owner);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), chosen);
        // QFileDialog makes accept protected while QDialog has it public. The cast only gets past
        // the access check; the call is virtual and still runs the file dialog's own version.
        static_cast<QDialog&>(dialog).accept(); // as the dialog's own button does
    });
    EXPECT_TRUE(browser.Execute());
    EXPECT_EQ(browser.Folder(), chosen);
    // The display name is the last part of the chosen path.
    EXPECT_EQ(browser.DisplayName(), "Растры");

    // A folder that does not exist, or none: the dialog's own default place.
    for (const std::string& start : {temp / "нет", std::string()}) {
        browser.SetFolder(start);
        test::WhenFormModal<QFileDialog>([&](QFileDialog& dialog) {
            // A fresh QFileDialog serves as the yardstick, so the test does not have to know which
            // folder is the default.
            EXPECT_EQ(dialog.directory().absolutePath(), QFileDialog().directory().absolutePath());
            dialog.reject();
        });
        EXPECT_FALSE(browser.Execute());
    }
}

// ---- table synchronisation

TEST_F(SmallDialogsTest, TheTableSynchronisationWindowIsEmpty) {
    test::WhenFormModal<TExForm>([](TExForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "SyncTableStructureForm");
        // No child widgets at all, so there is no button to click and the handler has to end the
        // modal call by rejecting the form.
        EXPECT_TRUE(form.findChildren<QWidget*>().isEmpty());
        form.reject();
    });
    ShowSyncTableStructure();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace korvo

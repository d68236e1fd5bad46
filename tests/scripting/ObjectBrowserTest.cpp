// The browser framework: the page cache and focusing, the apply / revert
// protocol, the modified flag under its lock, the items' delete command and
// the page's browser lookup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "scripting/BrowserTestItems.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo::test {
namespace {

// Fixture with a browser that shows its pages in a real scroll area and records the kind of each
// change it announces. The box is declared before the browser, so it is destroyed after it and the
// pointer given to SetPropertiesBox stays valid for the browser's whole life.
class ObjectBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The call counters are static members of the page classes and would otherwise carry over
        // from the previous test.
        TPageOne::Reset();
        TPageTwo::Reset();
        // The box is small and shown so that a page can be taller than it and scroll; the page
        // cache test needs a scroll position of 50.
        box.resize(300, 200);
        box.show();
        browser.SetPropertiesBox(&box);
        browser.SetOnChange([this](TObjectBrowser*, int kind) { changes.push_back(kind); });
    }

    ScopedPrompter prompts;
    QScrollArea box;
    TTreeViewBrowser browser;
    std::vector<int> changes;
};

TEST_F(ObjectBrowserTest, FocusingTheFocusedItemDoesNothing) {
    // The first SetCurrent does the normal binding. The recorded changes are then cleared and the
    // counters copied by value, so the comparisons below cover the second call alone.
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    browser.SetCurrent(a.get());
    changes.clear();
    const PageCalls before = TPageOne::calls;
    browser.SetCurrent(a.get());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(TPageOne::calls.attach, before.attach);
    EXPECT_EQ(TPageOne::calls.detach, before.detach);
    EXPECT_EQ(TPageOne::calls.refresh, before.refresh);
}

// Walks one browser through a chain of focus changes. The counters add up over the whole test, so
// each expected number includes the earlier steps, and a new step in the middle shifts those after
// it.
TEST_F(ObjectBrowserTest, PageCacheTable) {
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    THeldRef<TTestItem> b(new TTestItem("B", "b", PropertiesClassOf<TPageOne>()));
    THeldRef<TTestItem> c(new TTestItem("C", "c", PropertiesClassOf<TPageTwo>()));
    THeldRef<TTestItem> none(new TTestItem("N", "n", nullptr));

    browser.SetCurrent(a.get());
    TBrowsedProperties* const pageOne = browser.CurrentPage();
    ASSERT_NE(pageOne, nullptr);
    EXPECT_EQ(pageOne->Browsed(), a.get());
    EXPECT_EQ(box.widget(), static_cast<TPageOne*>(pageOne)->Frame());
    // Binding happened under the lock: loading did not mark the page modified.
    EXPECT_FALSE(pageOne->Modified());
    EXPECT_FALSE(browser.IsPropertiesModified());

    // Same class: one page object, parented once, scroll kept.
    QApplication::processEvents();
    // The events are processed first so that the layout gives the scroll bar its range. Qt clamps
    // setValue to that range, and the check below confirms that 50 was really reached.
    box.verticalScrollBar()->setValue(50);
    ASSERT_EQ(box.verticalScrollBar()->value(), 50);
    browser.SetCurrent(b.get());
    EXPECT_EQ(browser.CurrentPage(), pageOne);
    EXPECT_EQ(pageOne->Browsed(), b.get());
    EXPECT_EQ(TPageOne::calls.created, 1);
    EXPECT_EQ(TPageOne::calls.setParent, 1);
    EXPECT_EQ(TPageOne::calls.remove, 0);
    // Moving from a to b unbinds the page once and binds it a second time: detach 1, attach 2,
    // refresh 2, with no new page and no removal from the box.
    EXPECT_EQ(TPageOne::calls.detach, 1);
    EXPECT_EQ(TPageOne::calls.attach, 2);
    EXPECT_EQ(TPageOne::calls.refresh, 2);
    EXPECT_EQ(box.verticalScrollBar()->value(), 50);

    // Another class: the old page leaves, scroll back to the top.
    browser.SetCurrent(c.get());
    EXPECT_NE(browser.CurrentPage(), pageOne);
    // Leaving the box unbinds the page but keeps it in the cache, which now holds one page for
    // each of the two classes. QScrollArea deletes a widget that is replaced by another, so a
    // frame must be taken out first if its page is to serve again.
    EXPECT_EQ(TPageOne::calls.remove, 1);
    EXPECT_EQ(pageOne->Browsed(), nullptr);
    EXPECT_EQ(TPageTwo::calls.setParent, 1);
    EXPECT_EQ(box.verticalScrollBar()->value(), 0);
    EXPECT_EQ(browser.Pages().size(), 2u);

    // No page class: the area empties, the focus change is still announced.
    changes.clear();
    browser.SetCurrent(none.get());
    EXPECT_EQ(browser.CurrentPage(), nullptr);
    // An item without a page class is still a valid current item; just the page and the box
    // content are gone.
    EXPECT_EQ(box.widget(), nullptr);
    EXPECT_EQ(browser.Current(), none.get());
    EXPECT_EQ(changes, std::vector<int>{BROWSER_CHANGE_FOCUS});

    // Back to the first class: the cached page serves again.
    browser.SetCurrent(a.get());
    EXPECT_EQ(browser.CurrentPage(), pageOne);
    EXPECT_EQ(TPageOne::calls.created, 1);

    changes.clear();
    // Clear unbinds the page from its item and announces one focus change, although there is no
    // new item.
    browser.Clear();
    EXPECT_EQ(browser.Current(), nullptr);
    EXPECT_EQ(browser.CurrentPage(), nullptr);
    EXPECT_EQ(pageOne->Browsed(), nullptr);
    EXPECT_EQ(changes, std::vector<int>{BROWSER_CHANGE_FOCUS});
}

TEST_F(ObjectBrowserTest, ModifiedFlagUnderLockFiresNothing) {
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    browser.SetCurrent(a.get());
    TBrowsedProperties* const page = browser.CurrentPage();
    int modifiedEvents = 0;
    changes.clear();

    // A change made under the lock is dropped and not postponed: the flag is still false after
    // EndUpdate, and nothing is announced.
    page->BeginUpdate();
    page->SetModified(true);
    page->EndUpdate();
    EXPECT_FALSE(page->Modified());
    EXPECT_TRUE(changes.empty());

    page->SetModified(true);
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(changes, std::vector<int>{BROWSER_CHANGE_MODIFIED});
    EXPECT_TRUE(browser.IsPropertiesModified());
    // The same value again changes nothing.
    page->SetOnModified([&](TBrowsedProperties*) { ++modifiedEvents; });
    page->SetModified(true);
    EXPECT_EQ(modifiedEvents, 0);

    // Cancelling calls the page's cancel once and clears the flag, which counts as a single change
    // from true to false.
    browser.CancelProperties();
    EXPECT_EQ(TPageOne::calls.cancel, 1);
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(modifiedEvents, 1);
}

TEST_F(ObjectBrowserTest, InvalidInputFocusesItsControlAndKeepsThePage) {
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    browser.SetCurrent(a.get());
    auto* page = static_cast<TPageOne*>(browser.CurrentPage());
    page->SetModified(true);
    // The first check passes and lets the hook go on. The failed second check must leave the hook
    // at once, or it would reach return true and the apply would succeed.
    TPageOne::applyHook = [](TPageOne& self) {
        TBrowsedProperties::CheckPropertyInput(true, self.edit, "первая проверка");
        TBrowsedProperties::CheckPropertyInput(false, self.edit, "Неверное имя");
        return true;
    };
    // Both ways of applying must treat invalid input alike: false is returned, with one message.
    // The page stays modified after the first round, so the second round has something to apply.
    for (const bool onlyModified : {false, true}) {
        prompts.prompter->asked.clear();
        const bool applied = onlyModified ? browser.ApplyModifiedProperties() : browser.ApplyProperties();
        EXPECT_FALSE(applied);
        ASSERT_EQ(prompts.prompter->asked.size(), 1u);
        EXPECT_EQ(prompts.prompter->asked[0].text, "Неверное имя");
        // The window's own focus widget is asked, which works even when the test window is not the
        // active one.
        EXPECT_EQ(page->Frame()->window()->focusWidget(), page->edit);
        EXPECT_TRUE(page->Modified());
        EXPECT_EQ(browser.CurrentPage(), page);
        EXPECT_EQ(page->Browsed(), a.get());
    }
}

TEST_F(ObjectBrowserTest, ApplyOfUnmodifiedPageDoesNotCallApply) {
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    // With no item focused there is nothing to apply, and both calls report success.
    EXPECT_TRUE(browser.ApplyModifiedProperties());
    EXPECT_TRUE(browser.ApplyProperties());
    browser.SetCurrent(a.get());
    EXPECT_TRUE(browser.ApplyModifiedProperties());
    EXPECT_EQ(TPageOne::calls.apply, 0);
    browser.CurrentPage()->SetModified(true);
    EXPECT_TRUE(browser.ApplyModifiedProperties());
    // The single call comes from the modified page. A successful apply also clears the flag.
    EXPECT_EQ(TPageOne::calls.apply, 1);
    EXPECT_FALSE(browser.IsPropertiesModified());
}

TEST_F(ObjectBrowserTest, OtherFailuresOfApply) {
    THeldRef<TTestItem> a(new TTestItem("A", "a", PropertiesClassOf<TPageOne>()));
    browser.SetCurrent(a.get());
    browser.CurrentPage()->SetModified(true);
    // The return type is written out because a body that only throws would be deduced as void and
    // would not fit a hook returning bool.
    TPageOne::applyHook = [](TPageOne&) -> bool { throw Exception("сбой записи"); };
    // Reported through the application and refused...
    EXPECT_FALSE(browser.ApplyModifiedProperties());
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "сбой записи");
    // The mask cuts the icon out of the combined message box flags, so the buttons do not affect
    // the comparison.
    EXPECT_EQ(prompts.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
    // ...or passed to the caller.
    EXPECT_THROW(browser.ApplyProperties(), Exception);
}

TEST_F(ObjectBrowserTest, DeleteEntryAndConfirmation) {
    QMenu popup;
    browser.ContextMenu().SetRootItem(&popup);
    THeldRef<TTestItem> a(new TTestItem("Слой \"A\"", "a"));
    browser.SetCurrent(a.get());
    TContextItem* const entry = browser.ContextMenu().FindByCaption("Удалить");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsEnabled());
    EXPECT_EQ(entry->ShortCut(), QKeySequence(Qt::Key_Delete));
    ASSERT_EQ(popup.actions().size(), 1);

    // The answers are used in order: the first confirmation gets No and leaves the count at 0, the
    // second gets Yes and raises it to 1.
    prompts.prompter->answers = {IDNO, IDYES};
    a->ConfirmDelete();
    EXPECT_EQ(a->deletes, 0);
    a->ConfirmDelete();
    EXPECT_EQ(a->deletes, 1);
    ASSERT_EQ(prompts.prompter->asked.size(), 2u);
    // The item's caption is inserted as it stands, so its own quotes appear inside the quotes of
    // the question.
    EXPECT_EQ(prompts.prompter->asked[0].text, "Удалить \"Слой \"A\"\". Вы уверены ?");
    EXPECT_EQ(prompts.prompter->asked[0].caption, Application().Title());
    EXPECT_EQ(prompts.prompter->asked[0].flags & MB_TYPEMASK, MB_YESNO);

    THeldRef<TTestItem> fixed(new TTestItem("B", "b"));
    // Set before the item is focused, so that the menu entry already reflects it. The entry stays
    // in the menu and is just disabled.
    fixed->canDelete = false;
    browser.SetCurrent(fixed.get());
    TContextItem* const disabled = browser.ContextMenu().FindByCaption("Удалить");
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->IsEnabled());

    browser.Clear();
    EXPECT_EQ(browser.ContextMenu().Count(), 0);
    EXPECT_TRUE(popup.actions().isEmpty());
    EXPECT_FALSE(browser.ExecuteDefaultAction());
    // The popup is a local and is destroyed before the browser, which belongs to the fixture, so
    // the menu must let go of it here.
    browser.ContextMenu().SetRootItem(nullptr);
}

TEST_F(ObjectBrowserTest, PageFindsItsBrowser) {
    // This page is created outside any browser, so the lookup can be tried at each stage: no
    // object, an object without a browser, and an object with one.
    TPageOne page;
    try {
        page.GetBrowser();
        // Reached only if GetBrowser did not throw, which would mean that the missing object went
        // unnoticed.
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Внутренняя ошибка получения проводника: не задан просматриваемый объект");
    }
    THeldRef<TTestItem> orphan(new TTestItem("A"));
    page.SetObject(orphan.get());
    try {
        page.GetBrowser();
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Внутренняя ошибка получения проводника: проводник не задан");
    }
    orphan->SetBrowser(&browser);
    EXPECT_EQ(&page.GetBrowser(), &browser);
    // The item is declared after the page and so is released first; the page must drop it before
    // that.
    page.SetObject(nullptr);
}

} // namespace
} // namespace korvo::test

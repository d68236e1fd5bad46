// The main window, selection, task panel and user profile objects over a
// database of the built KorvoServer: the profile's messages by operation,
// scope and state and a value read back in a second session; one entry per
// selected object and one summary per outermost update; task panels in the
// main form's side pane (filled by the hosted window, Tab and Shift+Tab
// through it, arrow keys, the "Слои" page back on release); the main
// window's members and its children once it is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "automation/KorvoMainWindowImpl.h"
#include "automation/KorvoMapWindowImpl.h"
#include "baseui/FormUtils.h"
#include "desktop/MainForms.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ZeEditors.h"
#include "model/KorvoDbTesting.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "platform/MessageQueue.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeUIImpl.h"
#include "support/CountedObject.h"
#include "support/MainFormTypes.h"

namespace korvo::test {
namespace {

// The application object's stand-in: the owner of the objects under test.
class TMainWindowTestOwner final : public TCounted<IChildOwner> {
public:
    // The test owner keeps no list of its children, so there is nothing to unlink when one goes
    // away.
    void ChildGoingAway(TChildIntf*) override {}
};

// Records the keys it is sent.
class TMainWindowKeyRecorder final : public QWidget {
public:
    using QWidget::QWidget;
    // Qt key codes in order of arrival, so a test can compare the exact sequence and not just the
    // last key.
    std::vector<int> Keys;

protected:
    // The event is not handed on to QWidget, which leaves it accepted: a recorded key does not
    // travel up to the parent widget.
    void keyPressEvent(QKeyEvent* event) override { Keys.push_back(event->key()); }
};

// Adds one owner per test and short ways to make the dispatch objects over the server database of
// the base fixture.
class KorvoMainWindowTest : public KorvoDbServerTest<> {
protected:
    // This hides the base fixture's static function of the same name, and gtest calls just this
    // one, so the base set-up has to be called by hand. The types are registered before it runs.
    static void SetUpTestSuite() {
        RegisterKorvoMainWindowTypes();
        RegisterKorvoMapWindowTypes();
        RegisterZeUITypes();
        // The main form of the task-panel tests makes its own application object.
        RegisterMainFormTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
        GetScriptingTypeLib();
    }

    // The caller's pointer is what keeps the new object alive; tests that reset it rely on the
    // object going away then.
    ComPtr<IDispatch> Own(TAutoIntfRefObject* object) { return OwnDispatch(object); }
    ComPtr<IUnknown> Owner() const { return ComPtr<IUnknown>(owner_.Get()); }
    // Each call makes a new profile object, so a value read through a second one cannot come from
    // state kept in the first.
    ComPtr<IDispatch> Profile(TGisDatabase& db, TProjectView& view) {
        return Own(new TKorvoUserProfile(db.DbIntfs(), Owner(), view));
    }

    // Made with the fixture and shared by the objects of one test; each of them gets it as
    // IUnknown through Owner().
    const ComPtr<TMainWindowTestOwner> owner_{new TMainWindowTestOwner};
};

// ---- The user profile

TEST_F(KorvoMainWindowTest, ProfileMessagesByOperationScopeAndState) {
    // The first profile has no open database at all; the second has an open one but a view without
    // a project, so each meets a single kind of missing state first.
    TGisDatabase closed;
    TProjectView noView;
    TProjectView withoutProject;
    withoutProject.SetDatabase(&db_);
    // Ids 1 and 3 share the reading message. The order matters for the scopes that succeed:
    // reading and the existence check run before id 2 has written the key, and id 4 deletes it
    // afterwards.
    const struct {
        DISPID Id;
        const char* Failure;
        bool Reads;
    } operations[] = {
        {1, "Ошибка чтения профиля пользователя", true},
        {3, "Ошибка чтения профиля пользователя", true},
        {2, "Ошибка записи профиля пользователя", false},
        {4, "Ошибка удаления элемента профиля пользователя", false},
    };
    const ComPtr<IDispatch> noDatabase = Profile(closed, noView);
    const ComPtr<IDispatch> noProject = Profile(db_, withoutProject);
    // Every operation is tried in every scope from zeupGlobal to zeupUserAndProject, which relies
    // on the scope constants being consecutive.
    for (const auto& op : operations)
        for (int32_t scope = zeupGlobal; scope <= zeupUserAndProject; ++scope) {
            SCOPED_TRACE(std::to_string(op.Id) + " scope " + std::to_string(scope));
            // Scope, an empty section and the key are common to the four operations. Ids 1 and 2
            // take one more argument: the default for a read, the new value for a write.
            std::vector<Variant> args{Variant(scope), Variant(std::string("")), Variant(std::string("Ключ"))};
            if (op.Id == 1 || op.Id == 2) args.emplace_back(std::string("v"));
            // The database message is expected in the project scopes too, so the database has to
            // be checked before the project.
            EXPECT_EQ(FailureOf(noDatabase.Get(), op.Id, DISPATCH_METHOD, args),
                      std::string(op.Failure) + ": не открыта база данных.");
            // Scopes from zeupProject up need a project. The lower ones must succeed through the
            // same profile, which shows that the missing project matters just where it is used.
            if (scope >= zeupProject) {
                EXPECT_EQ(FailureOf(noProject.Get(), op.Id, DISPATCH_METHOD, args),
                          std::string(op.Failure) + ": не открыт проект.");
            } else {
                EXPECT_EQ(InvokeById(noProject.Get(), op.Id, DISPATCH_METHOD, args).Result, S_OK);
            }
        }
}

TEST_F(KorvoMainWindowTest, AUserValueWithoutAProjectIsReadBackInASecondSession) {
    TProjectView view;
    view.SetDatabase(&db_);
    // Puts the scope, section and key in front of the operation's own arguments. The tail comes by
    // value, so its items can be moved out.
    const auto args = [](std::vector<Variant> tail) {
        std::vector<Variant> all{Variant(zeupUser), Variant(std::string("")), Variant(std::string("Окно"))};
        for (Variant& v : tail) all.push_back(std::move(v));
        return all;
    };
    {
        // The block ends this profile's life before the database is closed below.
        const ComPtr<IDispatch> profile = Profile(db_, view);
        // The key must be absent at the start: the existence check says no and the read gives back
        // the default it was passed.
        EXPECT_FALSE(CallId(profile.Get(), 3, args({})).AsBoolean());
        EXPECT_EQ(CallId(profile.Get(), 1, args({Variant(std::string("нет"))})).AsString(), "нет");
        // A character windows-1251 lacks becomes "?".
        CallId(profile.Get(), 2, args({Variant(std::string("Слева ✓"))}));
        // The replaced character shows already in the session that wrote it, so both sessions see
        // the same text.
        EXPECT_EQ(CallId(profile.Get(), 1, args({Variant(std::string("нет"))})).AsString(), "Слева ?");
    }
    // The view lets go of the database before it is closed and gets it back after it is opened
    // again, so it is not attached across the change of session.
    view.SetDatabase(nullptr);
    db_.SetActive(false);
    Open(db_);
    view.SetDatabase(&db_);
    const ComPtr<IDispatch> profile = Profile(db_, view);
    // A new profile on a new session returns the stored text and not the default, so the value was
    // really kept in the database.
    EXPECT_EQ(CallId(profile.Get(), 1, args({Variant(std::string("нет"))})).AsString(), "Слева ?");
    EXPECT_TRUE(CallId(profile.Get(), 3, args({})).AsBoolean());
    // After the delete the key behaves as it did at the start: it does not exist and a read falls
    // back to the default.
    CallId(profile.Get(), 4, args({}));
    EXPECT_FALSE(CallId(profile.Get(), 3, args({})).AsBoolean());
    EXPECT_EQ(CallId(profile.Get(), 1, args({Variant(std::string("нет"))})).AsString(), "нет");
    view.SetDatabase(nullptr);
}

// ---- The selection

TEST_F(KorvoMainWindowTest, SelectionKeepsOneEntryAndSendsOneSummaryPerOutermostUpdate) {
    TSelectedObjectList list;
    int summaries = 0;
    // Notifications of code 0 are counted as summaries. Those of other codes are let through
    // uncounted, but their source must be 0 as well.
    TSelectedObjectsNotifyClient client(
        [&summaries](uint8_t code, const TSelectedObjectItem&, int32_t source, int32_t) {
            EXPECT_EQ(source, 0);
            if (code == 0) ++summaries;
        });
    list.NotifyList().AddClient(&client);
    const ComPtr<IDispatch> selection = Own(new TKorvoSelection(db_.DbIntfs(), Owner(), list));
    IDispatch* const s = selection.Get();
    const auto id = [](const char* text) { return Variant(std::string(text)); };

    // Adding the same id twice leaves one entry, and the second state wins: the count stays 1
    // while the state goes from 1 to 2.
    CallId(s, 5, {id("0001F0000001"), Variant(1)});
    CallId(s, 5, {id("0001F0000001"), Variant(2)});
    EXPECT_EQ(GetId(s, 1).AsInteger(), 1);
    EXPECT_EQ(GetId(s, 8, {Variant(0)}).AsInteger(), 2);
    CallId(s, 5, {id("0001F0000002"), Variant(-1)});
    // Id 10 replaces the whole selection: 0001F0000003 is the single entry afterwards, with state
    // 4, and 0001F0000001 is no longer found.
    CallId(s, 10, {id("0001F0000003"), Variant(4)});
    EXPECT_EQ(GetId(s, 1).AsInteger(), 1);
    EXPECT_EQ(GetId(s, 2, {Variant(0)}).AsString(), "0001F0000003");
    EXPECT_EQ(GetId(s, 8, {Variant(0)}).AsInteger(), 4);
    EXPECT_TRUE(CallId(s, 7, {id("0001F0000003")}).AsBoolean());
    EXPECT_FALSE(CallId(s, 7, {id("0001F0000001")}).AsBoolean());

    // Whatever the calls above have counted is dropped, so the checks below see the nested update
    // alone.
    summaries = 0;
    // Two begins, then an addition and a removal. The first end only brings the depth from 2 to 1
    // and the second closes the update, so two changes give one summary.
    CallId(s, 3);
    CallId(s, 3);
    CallId(s, 5, {id("0001F0000004"), Variant(0)});
    CallId(s, 6, {id("0001F0000003")});
    CallId(s, 4);
    EXPECT_EQ(summaries, 0) << "the inner end sends nothing";
    CallId(s, 4);
    EXPECT_EQ(summaries, 1);
    // An update that only asks whether an object is selected changes nothing, and its end must
    // stay silent: the count remains 1.
    CallId(s, 3);
    CallId(s, 7, {id("0001F0000004")});
    CallId(s, 4);
    EXPECT_EQ(summaries, 1) << "nothing changed";
    // With the selection cleared, index 0 is out of range, and reading the id there has to fail
    // instead of giving an empty string.
    CallId(s, 9);
    EXPECT_EQ(GetId(s, 1).AsInteger(), 0);
    EXPECT_FALSE(FailureOf(s, 2, DISPATCH_PROPERTYGET, {Variant(0)}).empty());
    client.DetachAll();
}

// ---- Task panels

// The main form with the main window object over it.
struct TTaskPanelForm {
    // The map window is found by its object name inside the form, so the panels under test use the
    // form's own handling of page requests. The action list is left null because these tests do
    // not need it.
    TTaskPanelForm(TGisDatabase& db, const ComPtr<IUnknown>& owner) {
        Form = std::make_unique<TMainForm>();
        Form->resize(1000, 600);
        Form->CentralPages->setCurrentWidget(Form->Frame);
        auto* const window = Form->findChild<TProjectMapWindow*>(ProjectMapWindowName);
        MainWindow = OwnDispatch(new TKorvoMainWindow(db.DbIntfs(), owner, Form.get(), Form->menuBar(), nullptr, window));
    }
    // The main window object was made over the form and its children, so it is released while they
    // still exist.
    ~TTaskPanelForm() {
        MainWindow.Reset();
        Form.reset();
    }
    // Looks inside the current tab only, so it gives null unless a panel's tab is in front.
    TContextPage* CurrentPage() const { return Form->ContextPages->currentWidget()->findChild<TContextPage*>(); }
    // The returned pointer is the reference that keeps the panel alive; resetting it gives the
    // page back to the form.
    ComPtr<IDispatch> CreatePanel(const std::string& name, const std::string& caption) {
        return ComPtr<IDispatch>(
            CallId(MainWindow.Get(), 6, {Variant(name), Variant(caption)}).AsDispatch());
    }

    // Declared before MainWindow, since members are destroyed in reverse order and the form must
    // be the last to go.
    std::unique_ptr<TMainForm> Form;
    ComPtr<IDispatch> MainWindow;
};

TEST_F(KorvoMainWindowTest, APanelIsATabOfTheSidePaneFilledByItsWindowAndGivenBackOnRelease) {
    TTaskPanelForm scene(db_, Owner());
    scene.Form->show();
    // The geometry checks below need a form that is really laid out on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.Form.get()));
    ComPtr<IDispatch> panel = scene.CreatePanel("Поиск", "Поиск объектов");
    ASSERT_NE(panel, nullptr);
    QTabWidget& tabs = *scene.Form->ContextPages;
    // The layers page is the first tab and the panel the second. A new panel comes to the front at
    // once and the pane takes over its caption.
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), "Поиск объектов");
    EXPECT_EQ(tabs.windowTitle().toStdString(), "Поиск объектов");
    EXPECT_EQ(GetId(panel.Get(), 3).AsString(), "Поиск");
    EXPECT_EQ(GetId(panel.Get(), 2).AsString(), "Поиск объектов");
    EXPECT_TRUE(GetId(panel.Get(), 6).AsBoolean());
    EXPECT_TRUE(GetId(panel.Get(), 5).AsBoolean());
    // A QPointer turns null by itself when the page is deleted, which is how the end of the test
    // sees that the page was freed.
    const QPointer<TContextPage> page = scene.CurrentPage();
    ASSERT_NE(page, nullptr);

    // The caller's window is created under the handle and fills the page one loop pass later.
    const int32_t handle = GetId(panel.Get(), 4).AsInteger();
    // The handle travels as a signed 32-bit integer. Going through uint32_t stops sign extension
    // on a 64-bit build: 0x80000001 arrives negative and would otherwise become
    // 0xFFFFFFFF80000001.
    QWidget* const host = QWidget::find(WId(uint32_t(handle)));
    ASSERT_EQ(host, page->Content());
    auto* const hosted = new QWidget(host);
    hosted->setFocusPolicy(Qt::StrongFocus);
    hosted->show();
    // Before the queue has run, the new window still has its own geometry; this makes the equality
    // after the pass meaningful.
    EXPECT_NE(hosted->geometry(), host->rect());
    // One pass of the thread's queue (the application's, which the Qt loop pumps).
    TMessageQueue::Current()->ProcessMessages();
    EXPECT_EQ(hosted->geometry(), host->rect());
    // The pending layout events have to be processed before the host has its new size and the
    // hosted window can follow it.
    scene.Form->resize(1200, 700);
    QApplication::processEvents();
    EXPECT_EQ(hosted->geometry(), host->rect()) << "and after a resize";

    // Caption, visibility and activation go to the tab.
    PutId(panel.Get(), 2, Variant(std::string("Найдено")));
    EXPECT_EQ(tabs.tabText(1).toStdString(), "Найдено");
    PutId(panel.Get(), 5, Variant(false));
    EXPECT_FALSE(tabs.isTabVisible(1));
    EXPECT_FALSE(GetId(panel.Get(), 5).AsBoolean());
    PutId(panel.Get(), 5, Variant(true));
    // Bringing the layers to the front makes the panel inactive, and its method 1 brings it back
    // to index 1.
    tabs.setCurrentIndex(0);
    EXPECT_FALSE(GetId(panel.Get(), 6).AsBoolean());
    CallId(panel.Get(), 1);
    EXPECT_EQ(tabs.currentIndex(), 1);

    // The last reference gone: the layers again, the page freed.
    panel.Reset();
    // The form goes back to the layers page, restores the title and removes the panel's tab, all
    // within the release itself.
    EXPECT_EQ(tabs.currentWidget(), scene.Form->LayersPage);
    EXPECT_EQ(tabs.windowTitle().toStdString(), "Слои");
    EXPECT_EQ(tabs.count(), 1);
    // The page is deleted through Qt's deferred deletion, which no running event loop carries out
    // here, so the event is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page, nullptr);
}

TEST_F(KorvoMainWindowTest, TabAndShiftTabWalkTheHostedWindowsAndArrowsReachThem) {
    TTaskPanelForm scene(db_, Owner());
    scene.Form->show();
    // Qt reports a focus widget only for an active window, and each check below reads it.
    QApplication::setActiveWindow(scene.Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.Form.get()));
    const ComPtr<IDispatch> panel = scene.CreatePanel("Ключи", "Ключи");
    QWidget* const host = QWidget::find(WId(uint32_t(GetId(panel.Get(), 4).AsInteger())));
    ASSERT_NE(host, nullptr);
    auto* const hosted = new QWidget(host);
    hosted->setFocusPolicy(Qt::StrongFocus);
    // Made in this order: a, b (no tab stop), c, d.
    QWidget* windows[4];
    // The order of creation is the sibling order the walk follows. Giving b click focus only makes
    // it the window that Tab has to step over.
    for (int i = 0; i < 4; ++i) {
        windows[i] = new TMainWindowKeyRecorder(hosted);
        windows[i]->setFocusPolicy(i == 1 ? Qt::ClickFocus : Qt::StrongFocus);
        windows[i]->setGeometry(10, 10 + 30 * i, 100, 25);
    }
    hosted->show();
    TMessageQueue::Current()->ProcessMessages();
    QWidget *const a = windows[0], *const c = windows[2], *const d = windows[3];

    // Tab walks towards earlier siblings and Shift+Tab towards later ones, the reverse of the
    // usual direction. From c that gives a, since b is skipped, and d; from the parent it gives
    // the last and the first child.
    const struct {
        const char* Name;
        QWidget* From;
        Qt::KeyboardModifiers Modifiers;
        QWidget* To;
    } cases[] = {
        {"Tab: the previous tab stop, over b", c, Qt::NoModifier, a},
        {"Shift+Tab: the next sibling", c, Qt::ShiftModifier, d},
        {"Tab into a parent: its last child", hosted, Qt::NoModifier, d},
        {"Shift+Tab into a parent: its first child", hosted, Qt::ShiftModifier, a},
    };
    for (const auto& t : cases) {
        t.From->setFocus();
        // Without this check a case could pass on the focus left by the one before: the second
        // case ends on d, which is also where the third must arrive.
        ASSERT_EQ(QApplication::focusWidget(), t.From) << t.Name;
        // Shift+Tab is sent as Key_Tab with the Shift modifier, not as the Key_Backtab that Qt
        // usually makes of it.
        QTest::keyClick(t.From, Qt::Key_Tab, t.Modifiers);
        EXPECT_EQ(QApplication::focusWidget(), t.To) << t.Name;
    }
    // Ctrl+Tab is left alone: the panel moves no focus between its windows.
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Tab, Qt::ControlModifier);
    // Only the two targets of the panel's own walk are ruled out; where Qt itself leaves the focus
    // is not fixed here.
    EXPECT_NE(QApplication::focusWidget(), a);
    EXPECT_NE(QApplication::focusWidget(), d);

    CallId(panel.Get(), 1);
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Left);
    QTest::keyClick(a, Qt::Key_Down);
    // The cast holds because all four windows were made as key recorders. No earlier key was sent
    // to a, so its list contains just the two arrows.
    EXPECT_EQ(static_cast<TMainWindowKeyRecorder*>(a)->Keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Down}));
}

TEST_F(KorvoMainWindowTest, APanelOffATabPageIsVisibleAndIgnoresCaptionAndVisibility) {
    // The page belongs to the test and not to a tab widget, so it can be destroyed while the panel
    // still refers to it.
    auto page = std::make_unique<TContextPage>();
    TContextPage* released = nullptr;
    ComPtr<IDispatch> panel =
        Own(new TKorvoTaskPanel("Свой", [&released](TContextPage* p) { released = p; }, *page));
    EXPECT_TRUE(GetId(panel.Get(), 5).AsBoolean());
    // The write is accepted without an error but has no effect, since there is no tab to hide. The
    // caption behaves alike and stays empty.
    PutId(panel.Get(), 5, Variant(false));
    EXPECT_TRUE(GetId(panel.Get(), 5).AsBoolean());
    EXPECT_EQ(GetId(panel.Get(), 2).AsString(), "");
    PutId(panel.Get(), 2, Variant(std::string("Текст")));
    EXPECT_EQ(GetId(panel.Get(), 2).AsString(), "");
    EXPECT_FALSE(GetId(panel.Get(), 6).AsBoolean());
    // Once the page is destroyed, visibility quietly reads as false, while asking for the handle
    // fails with a message.
    page.reset();
    EXPECT_FALSE(GetId(panel.Get(), 5).AsBoolean()) << "the page is gone";
    EXPECT_EQ(FailureOf(panel.Get(), 4, DISPATCH_PROPERTYGET), "Объект не действителен");
    panel.Reset();
    // The release callback must not run for a page that is already destroyed, or it would be
    // handed a dangling pointer.
    EXPECT_EQ(released, nullptr) << "nothing to give back";
}

// ---- The main window

TEST_F(KorvoMainWindowTest, MainWindowMembersAndItsChildrenOnceItIsGone) {
    TProjectMapWindow window(nullptr, &queue_);
    std::vector<std::string> statuses;
    // The suffix tells whether the sender had a status editor at that moment, so the check below
    // covers the sender's state as well as the text.
    window.SetOnShowStatus([&statuses](TEditWindow& sender, const std::string& text) {
        statuses.push_back(text + (sender.StatusEditor() ? " editor" : " none"));
    });
    QWidget form;
    auto* const menu = new QMenuBar(&form);
    auto* const actions = new TActionList(&form);
    // The raw pointer is kept for calling ReleaseLinks; the reference is held by mainWindow.
    TKorvoMainWindow* const raw =
        new TKorvoMainWindow(db_.DbIntfs(), Owner(), &form, menu, actions, &window);
    ComPtr<IDispatch> mainWindow = Own(raw);
    IDispatch* const m = mainWindow.Get();

    // The expected value is cut to 32 bits and made signed, because the property is an integer and
    // a window id can be wider.
    EXPECT_EQ(GetId(m, 2).AsInteger(), int32_t(uint32_t(form.winId())));
    EXPECT_NE(Disp(GetId(m, 1)), nullptr);
    EXPECT_NE(Disp(GetId(m, 4)), nullptr);
    // The variant holds the map window object across the second request. Without a holder, equal
    // addresses would not show that it is the same object.
    const Variant mapWindow = GetId(m, 3);
    ASSERT_NE(Disp(mapWindow), nullptr);
    EXPECT_EQ(Disp(GetId(m, 3)), Disp(mapWindow)) << "kept while held";
    CallId(m, 5, {Variant(std::string("Готово"))});
    EXPECT_EQ(statuses, std::vector<std::string>{"Готово none"});
    // No page-request handler: no panel.
    EXPECT_EQ(FailureOf(m, 6, DISPATCH_METHOD, {Variant(std::string("П")), Variant(std::string("П"))}),
              "Ошибка создания панели задач: окно карты не предоставило страницу");

    // The owner lets the main window go: its children fail from now on.
    raw->ReleaseLinks();
    mainWindow.Reset();
    EXPECT_EQ(FailureOf(Disp(mapWindow), 6, DISPATCH_PROPERTYGET), "Объект не действителен");

    // Without a menu or an action list: null objects.
    const ComPtr<IDispatch> bare = Own(new TKorvoMainWindow(db_.DbIntfs(), Owner(), &form, nullptr, nullptr, nullptr));
    EXPECT_EQ(Disp(GetId(bare.Get(), 1)), nullptr);
    EXPECT_EQ(Disp(GetId(bare.Get(), 4)), nullptr);
    // The map window was null here as well, and it too reads as a null object instead of failing.
    EXPECT_EQ(Disp(GetId(bare.Get(), 3)), nullptr);
}

} // namespace
} // namespace korvo::test

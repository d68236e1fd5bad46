// The main window against the built KorvoServer: the command-line open and
// its caption and context value, the last project reopened by command 2,
// the order of closing, a deleted last project, a user who must change his
// password and cancels, and a lost server closing the database once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "desktop/GisUIContexts.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainForms.h"
#include "desktop/OpenDbForms.h"
#include "desktop/UIContextStates.h"
#include "desktop/UserPasswordForms.h"
#include "editing/GisAdjusters.h"
#include "editing/GisGlues.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Projects.h"
#include "platform/Streams.h"
#include "remote/AccessProvider.h"
#include "remote/DbInfo.h"
#include "render/PaintSurfaces.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Runs a real TMainForm against a server that the fixture starts for each test, and checks what
// the window shows as a database opens, closes, fails to open or loses its server. Data is seeded
// through separate TGisDatabase connections logged on as the administrator. The window is then
// opened through a command line, and ServeCommands runs what the open has posted, such as the
// reopening of the last project. Results are read from the caption, the hint, the context values
// and the boxes the scripted prompter has recorded. The port has to be set before an open. This
// constant is only the upper limit for waits on events, which end as soon as their condition
// holds.
constexpr int kMainFormWaitMs = 30000;
// The caption of the fixture's database, as the server gives it, with the user logged on.
const std::string kDbCaption = "KORVO - Korvo (на 127.0.0.1) [Администратор]";

class MainFormServerTest : public ::testing::Test {
protected:
    // The map window's script editors paint through the paint surface's interface.
    static void SetUpTestSuite() { RegisterPaintSurfaceTypes(); }
    // The port and the logging flag are set outside the fixture and outlast it, so the destructor
    // sets both again. It writes fixed values, 3060 and true, not the ones found here.
    MainFormServerTest() : info_(FixtureDbInfo(server_)) {
        LogServerErrorsOnly = false;
        SetDataServerPort(server_.Port());
    }
    ~MainFormServerTest() override {
        SetDataServerPort(3060);
        LogServerErrorsOnly = true;
    }

    // Leaves the database active for the caller, who owns it and ends the session by closing or
    // destroying it.
    void OpenAsAdministrator(TGisDatabase& admin) {
        admin.SetDbInfo(info_.Get());
        admin.SetLogonName(kTestAdministratorName);
        admin.SetActive(true);
    }
    // A project made by the administrator; its ID.
    std::string MakeProject(const std::string& name) {
        TGisDatabase admin;
        OpenAsAdministrator(admin);
        TArea* area = admin.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        // The ID is returned as a string of its own because the area, the project and their
        // database go when this method returns.
        return admin.CreateProject(area->ID(), name)->ID();
    }
    // The command-line open of the fixture's database as user.
    void StartupOpen(TMainForm& form, const std::string& user = kTestAdministratorName) {
        // StartupOpen takes no arguments, so the switches reach it only through this object. It
        // needs a name: a temporary would be gone before the next statement.
        const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + info_->ID, "/User:" + user});
        // An empty result means that the program goes on; a number would be the exit code to end
        // with.
        EXPECT_EQ(form.StartupOpen(), std::nullopt);
    }
    static std::string Caption(const TMainForm& form) { return form.windowTitle().toStdString(); }
    static std::string Hint(const TMainForm& form) { return form.BackPanel->text().toStdString(); }
    // Runs the posted commands.
    static void ServeCommands() {
        // Several passes give commands posted by other commands their turn. processEvents doesn't
        // wait for events still to come, so tests that depend on the server's news or on a dialog
        // use qWaitFor instead.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Must stay declared before info_, which the constructor builds from it: members are
    // initialized in the order of declaration.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
};

TEST_F(MainFormServerTest, CommandLineOpenSetsCaptionAndContext) {
    TMainForm form;
    // Before the first open the caption is "Korvo"; after a close the other tests expect "KORVO",
    // so the two states without a database differ.
    EXPECT_EQ(Caption(form), "Korvo");
    EXPECT_EQ(form.UIContext().DatabaseActive->Value(), 0);
    EXPECT_EQ(Hint(form), "Для формирования списка баз данных выполните команду «Открыть базу данных...» из меню «Файл»");
    StartupOpen(form);
    ASSERT_TRUE(form.Database().Active());
    EXPECT_EQ(Caption(form), kDbCaption);
    EXPECT_EQ(form.UIContext().DatabaseActive->Value(), 1);
    // No project yet: the hint asks to make one.
    EXPECT_EQ(Hint(form), "Для создания проекта выполните команду «Проводник базы данных» из меню «Файл»");
    // An open database alone leaves the back panel in front; the frame takes its place only with a
    // project.
    EXPECT_EQ(form.CentralPages->currentWidget(), form.BackPanel);
    EXPECT_EQ(form.UIContext().DebugMode->Value(), 0);
    // A database opened by its server and identifier joins the known ones as the last logon.
    EXPECT_EQ(ReadLastDbLogon().ID, info_->ID);
    EXPECT_TRUE(prompts_.prompter->asked.empty());

    // The root attribute "debug-mode" turns debug mode on at activation.
    config_.Root().SetBool("debug-mode", true);
    // The window still has the database open here, so this also covers a second open in the same
    // window.
    StartupOpen(form);
    EXPECT_EQ(form.UIContext().DebugMode->Value(), 1);
}

TEST_F(MainFormServerTest, TwoUsersWindowsNameTheirUsers) {
    {
        TGisDatabase admin;
        OpenAsAdministrator(admin);
        // An administrator too, so that he sees the project.
        MakeTestUser(admin.DbClient(), "Петров", {"000000000004"});
    }
    const std::string project = MakeProject("Город");
    TMainForm first, second;
    StartupOpen(first);
    StartupOpen(second, "Петров");
    // Both windows live in one thread and share its event queue, so one call serves the commands
    // of both.
    ServeCommands();
    // Checked after the second logon, to show that it has not changed the user named by the first
    // window.
    EXPECT_EQ(Caption(first), kDbCaption);
    EXPECT_EQ(Caption(second), "KORVO - Korvo (на 127.0.0.1) [Петров]");
    second.MenuProject->actions()[0]->trigger();
    ASSERT_EQ(second.ProjectView().ProjectID(), project);
    EXPECT_EQ(Caption(second), "KORVO - Korvo (на 127.0.0.1) [Петров] - Город");
}

TEST_F(MainFormServerTest, LastProjectReopensAndClosingRunsProjectClosingFirst) {
    const std::string project = MakeProject("Город");
    TMainForm form;
    StartupOpen(form);
    ServeCommands();
    // This user has opened no project yet, so the pending command 2 has nothing to reopen.
    EXPECT_TRUE(form.ProjectView().ProjectID().empty());
    EXPECT_EQ(Hint(form), "Для открытия проекта выберите проект из меню «Файл | Проект»");
    ASSERT_EQ(form.MenuProject->actions().size(), 1);
    form.MenuProject->actions()[0]->trigger();
    EXPECT_EQ(form.ProjectView().ProjectID(), project);
    const std::string dbCaption = kDbCaption;
    EXPECT_EQ(Caption(form), dbCaption + " - Город");
    EXPECT_EQ(form.UIContext().ProjectViewActive->Value(), 1);
    EXPECT_EQ(form.CentralPages->currentWidget(), form.Frame);

    // Closing: the project's steps first, then the database's.
    std::vector<std::string> order;
    // The caption is read inside the callback, so the list records how it stood at that moment:
    // the project's name is already gone from it while the database's is still there. Both clients
    // are declared after the form and so are destroyed before it.
    TProjectViewNotifyClient projectSteps([&](TProjectView*, TProjectViewOperation operation, bool,
                                              const std::string&) {
        if (operation == pvoWillClose) order.push_back("project closing: " + Caption(form));
    });
    TGisDatabaseNotifyClient databaseSteps([&](TGisDatabase&, int32_t code) {
        if (code == gdeDeactivating) order.push_back("database deactivating");
    });
    form.ProjectView().NotifyList().AddClient(&projectSteps);
    form.Database().NotifyList().AddClient(&databaseSteps);
    form.ActionsFileCloseDb->trigger();
    // The whole list is compared, so a step that ran twice would fail the test just as a wrong
    // order would.
    EXPECT_EQ(order, (std::vector<std::string>{"project closing: " + dbCaption, "database deactivating"}));
    EXPECT_EQ(Caption(form), "KORVO");
    EXPECT_EQ(form.UIContext().DatabaseActive->Value(), 0);
    EXPECT_EQ(form.UIContext().ProjectViewActive->Value(), 0);
    EXPECT_EQ(form.CentralPages->currentWidget(), form.BackPanel);

    // Opened again, command 2 reopens the user's last project.
    StartupOpen(form);
    // Still empty, which shows that StartupOpen only posts the reopening and does not do it
    // itself.
    EXPECT_TRUE(form.ProjectView().ProjectID().empty());
    ServeCommands();
    EXPECT_EQ(form.ProjectView().ProjectID(), project);
    EXPECT_EQ(Caption(form), dbCaption + " - Город");
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

// A window state that saves Data and keeps what it loads.
class TMainFormTestState : public TUIContextState {
public:
    TMainFormTestState() : TUIContextState("Окно") {}
    std::string Data, Loaded;
    void SaveToStream(TStream& stream) override { stream.WriteBuffer(Data); }
    void LoadFromStream(TStream& stream) override {
        // The whole stream is taken as the text, so it may hold nothing but this state's bytes.
        // The string gets its full size first because ReadBuffer writes straight into it:
        // "положение окна" needs 27 bytes in UTF-8, 13 letters of two bytes and a space.
        Loaded.assign(static_cast<size_t>(stream.Size()), '\0');
        stream.ReadBuffer(Loaded.data(), stream.Size());
    }

protected:
    // Being protected, it rules out a local variable or a delete in a test; an instance has to be
    // made with new.
    ~TMainFormTestState() override = default;
};

TEST_F(MainFormServerTest, WindowStatesAreSavedWhenTheProjectClosesAndLoadedWhenItOpens) {
    MakeProject("Город");
    TMainForm form;
    // The test keeps using this pointer after handing the state over, so it relies on the form's
    // list to keep the object alive until the end.
    auto* state = new TMainFormTestState;
    form.UIContextStates().Add(state);
    StartupOpen(form);
    ServeCommands();
    form.MenuProject->actions()[0]->trigger();
    EXPECT_EQ(state->Loaded, "");
    // Set only after the project has opened, so the later load can find this text only if the
    // closing saved it.
    state->Data = "положение окна";
    form.ActionsFileCloseDb->trigger();
    // Opened again, the last project brings the saved state back.
    StartupOpen(form);
    ServeCommands();
    ASSERT_FALSE(form.ProjectView().ProjectID().empty());
    EXPECT_EQ(state->Loaded, "положение окна");
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(MainFormServerTest, ADeletedLastProjectOpensNothing) {
    const std::string project = MakeProject("Город");
    {
        // This window exists only to make the project the user's last one. Its scope ends before
        // the deletion, so the missing project is first met by the next window.
        TMainForm form;
        StartupOpen(form);
        ServeCommands();
        form.MenuProject->actions()[0]->trigger();
        ASSERT_EQ(form.ProjectView().ProjectID(), project);
    }
    {
        TGisDatabase admin;
        OpenAsAdministrator(admin);
        admin.GetProvider(sokProjects).GetObject(project)->Delete();
    }
    // A second project keeps the hint on choosing one.
    MakeProject("Село");
    TMainForm form;
    StartupOpen(form);
    ServeCommands();
    EXPECT_TRUE(form.ProjectView().ProjectID().empty());
    // With no project left at all, the hint would be the one about creating a project, as in the
    // first test.
    EXPECT_EQ(Hint(form), "Для открытия проекта выберите проект из меню «Файл | Проект»");
    EXPECT_EQ(Caption(form), kDbCaption);
}

TEST_F(MainFormServerTest, AMustChangeUserWhoCancelsEndsWithoutADatabase) {
    {
        TGisDatabase admin;
        OpenAsAdministrator(admin);
        MakeTestUser(admin.DbClient(), "Петров");
        // Loaded after the new user has been made, so that the list can include him.
        admin.AccessProvider().Users().Load();
        TUser& petrov = TUserPasswordForm::FindUser(admin, "Петров");
        petrov.SetNeedPasswordChange(true);
        // The window logs on over a connection of its own, so the flag must be saved before it can
        // have an effect there.
        petrov.Save();
    }
    TMainForm form;
    // Has to be set up before StartupOpen: the reminder is modal and holds that call until the
    // handler clicks its button.
    WhenFormModal<TChangeUserPasswordWarrningForm>([](TChangeUserPasswordWarrningForm& reminder) {
        QTest::mouseClick(reminder.CancelButton, Qt::LeftButton);
    });
    StartupOpen(form, "Петров");
    // Command 1 shows the open-database dialog again once the database is closed.
    bool dialogShown = false;
    // Set up in time although the open has returned, because command 1 is only posted and runs
    // inside the wait below. Rejecting the dialog lets that wait end.
    WhenFormModal<TOpenDbForm>([&](TOpenDbForm& dialog) {
        dialogShown = true;
        EXPECT_FALSE(form.Database().Active());
        dialog.reject();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogShown; }, kMainFormWaitMs));
    EXPECT_FALSE(form.Database().Active());
    EXPECT_EQ(Caption(form), "KORVO");
    EXPECT_EQ(form.UIContext().DatabaseActive->Value(), 0);
}

TEST_F(MainFormServerTest, AFailedStartupOpenFollowsOpenErrorOperation) {
    const THeldLoopbackPort closed;
    const std::string closedPort = std::to_string(closed.Port());
    // An empty end keeps the program running, with the dialog offered; 1 ends it. "Foo" stands for
    // an unknown value and gives the same result as "Close": no dialog and no box.
    const struct {
        const char* operation;
        std::optional<int> end;
        bool dialog, errorBox;
    } cases[] = {
        {"opendialog", std::nullopt, true, false},
        {"ShowError", 1, false, true},
        {"Close", 1, false, false},
        {"Foo", 1, false, false},
    };
    for (const auto& c : cases) {
        // A prompter for each case, so that the count below covers the boxes of this case alone.
        ScopedPrompter prompts;
        TMainForm form;
        // The port in the switch is used in place of the one set by the fixture, whose server is
        // running and would accept the connection.
        const KorvoCommandLine line(
            {"/Server:127.0.0.1:" + closedPort, "/DBID:" + info_->ID, std::string("/OpenErrorOperation:") + c.operation});
        bool dialogShown = false;
        if (c.dialog)
            WhenFormModal<TOpenDbForm>([&](TOpenDbForm& dialog) {
                dialogShown = true;
                dialog.reject();
            });
        EXPECT_EQ(form.StartupOpen(), c.end) << c.operation;
        if (c.dialog) {
            // Holds whether the dialog came up during StartupOpen or only comes up now, since the
            // flag is checked first.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialogShown; }, kMainFormWaitMs)) << c.operation;
        }
        EXPECT_FALSE(form.Database().Active()) << c.operation;
        EXPECT_EQ(form.UIContext().DatabaseActive->Value(), 0) << c.operation;
        ASSERT_EQ(prompts.prompter->asked.size(), c.errorBox ? 1u : 0u) << c.operation;
        if (c.errorBox) {
            EXPECT_NE(prompts.prompter->asked[0].text.find("Отказано в соединении"), std::string::npos);
            EXPECT_EQ(prompts.prompter->asked[0].flags, MB_OK | MB_ICONERROR);
        }
    }
}

TEST_F(MainFormServerTest, TheHelpSwitchShowsTheParametersAndEnds) {
    TMainForm form;
    const KorvoCommandLine line({"/?"});
    // Zero here is an exit code, not the empty result: the program ends, and does so with success.
    EXPECT_EQ(form.StartupOpen(), 0);
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts_.prompter->asked[0].caption, "Параметры");
    EXPECT_EQ(prompts_.prompter->asked[0].text, KorvoParameterHelp());
}

TEST_F(MainFormServerTest, AKilledServerClosesTheDatabaseOnceAndQuietly) {
    // Idle, the lost connection's own news closes the database; with command
    // 2 still pending, its call's EServerDisconnect does.
    for (const bool idle : {true, false}) {
        // The fixture has started the server for the first pass, which kills it, so the second
        // pass starts it again. The port is not set anew, so the restarted server has to listen on
        // the same one.
        if (!server_.Running()) server_.Start();
        TMainForm form;
        StartupOpen(form);
        ASSERT_TRUE(form.Database().Active()) << idle;
        // In the second pass command 2 stays in the queue and first runs inside the wait, when the
        // server is already dead.
        if (idle) ServeCommands();
        int deactivations = 0;
        TGisDatabaseNotifyClient events(
            [&](TGisDatabase&, int32_t code) { deactivations += code == gdeDeactivating; });
        form.Database().NotifyList().AddClient(&events);
        server_.Kill();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Database().Active(); }, kMainFormWaitMs)) << idle;
        // Gives a second closing the chance to happen before the count is checked.
        ServeCommands();
        EXPECT_EQ(deactivations, 1) << idle;
        EXPECT_EQ(Caption(form), "KORVO") << idle;
        // No cascade of error boxes.
        EXPECT_TRUE(prompts_.prompter->asked.empty()) << idle;
    }
}

TEST_F(MainFormServerTest, ADisconnectedDatabaseResetsTheAdjusterState) {
    InitGisAdjustersUnit();
    // A guard object, so that the unit is also shut down when an ASSERT leaves the test early.
    // Declared before the form, it is destroyed after it, and the state outlives the window.
    struct TDone {
        ~TDone() { DoneGisAdjustersUnit(); }
    } const done;
    TAdjusterState& state = *GetAdjusterState();
    TMainForm form;
    StartupOpen(form);
    ASSERT_TRUE(form.Database().Active());
    // Each value differs from the one expected after the closing, so a field that was not reset
    // would show.
    state.AutoAdjust = true;
    state.GlueOptions = kGlueMiddlePoints;
    state.ShowGluePoints = false;
    AddAuxiliaryEdge(state.AuxiliaryEdges, Geomet::DArc({0, 0}, {1, 0}, 0));
    form.Database().SetActive(false);
    EXPECT_FALSE(state.AutoAdjust);
    EXPECT_EQ(state.GlueOptions, kGlueOnlyGeometry);
    EXPECT_TRUE(state.ShowGluePoints);
    EXPECT_EQ(state.AuxiliaryEdges.Count(), 0);
}

} // namespace
} // namespace korvo::test

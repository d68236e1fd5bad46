// The administration main window against a started KorvoServer: the lists
// as a client's attachment shows them and as the server's notifications
// refresh them, Stop, closing a client's connection, and the administration
// password with its refusal.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "admin/AdminMainForms.h"
#include "admin/ConnectForms.h"
#include "admin/QueryAdminPasswords.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/MessageQueue.h"
#include "server/ServerProgramRig.h"
#include "support/KorvoServerFixture.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::ScopedPrompter;
using test::TKorvoServerFixture;
using test::WhenFormModal;

// Generous: only a failing test waits this long.
constexpr int AdminServerWaitMs = 60000;

void HandleServerUpdate(TAdcAdminMainForm& form) {
    while (form.UpdatePosted())
        Application().ProcessMessages();
}

class AdminMainServerTest : public ::testing::Test {
protected:
    AdminMainServerTest() { form.show(); }

    void ConnectForm() {
        form.Connect("localhost:" + std::to_string(fixture.Port()));
        HandleServerUpdate(form);
    }
    // The first database selected in the active database list.
    void SelectFirstDb() {
        form.DbList->setCurrentRow(0);
        form.SetActivePane(TAdminPane::Databases);
        HandleServerUpdate(form);
    }

    const ScopedPrompter scoped;
    TKorvoServerFixture fixture;
    TAdcAdminMainForm form;
};

TEST_F(AdminMainServerTest, ConnectedListsFollowTheServer) {
    const ComPtr<IKorvoClient> first = fixture.Connect();
    ComPtr<IKorvoServerDb> firstDb = fixture.AttachDb(*first);
    ConnectForm();
    EXPECT_EQ(form.windowTitle().toStdString(),
              "Сервер данных Korvo - на localhost:" + std::to_string(fixture.Port()));
    EXPECT_EQ(Application().Title(), form.windowTitle().toStdString());
    EXPECT_FALSE(form.ServerID().empty());
    ASSERT_EQ(form.DbList->count(), 1);
    EXPECT_EQ(form.DbList->item(0)->text().toStdString(), "Korvo");
    EXPECT_EQ(form.DbList->item(0)->data(Qt::UserRole + 1).toInt(), adminmain::DbImageOpened);
    ASSERT_EQ(form.ConnectionTree->topLevelItemCount(), 1);
    ASSERT_EQ(form.ConnectionTree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(form.ConnectionTree->topLevelItem(0)->child(0)->text(0).toStdString(), "Администратор");

    // The attachment ends: the server's notification refreshes the lists.
    firstDb = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Connections().empty(); }, AdminServerWaitMs));
    EXPECT_EQ(form.ConnectionTree->topLevelItemCount(), 0);
}

// The command message opens the connection dialog; a host that does not
// answer is shown and the window stays unconnected; the chosen one connects.
TEST_F(AdminMainServerTest, TheCommandMessageRunsTheConnectionDialog) {
    const test::THeldLoopbackPort closedPort;
    const std::string closed = "localhost:" + std::to_string(closedPort.Port());
    WhenFormModal<TConnectForm>([&](TConnectForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Присоединение к серверу данных");
        EXPECT_TRUE(dialog.LocalRadio->isChecked());
        dialog.SetHost(closed);
        dialog.OkBtn->click();
    });
    form.PostConnectCommand();
    // The queue alone, so the dialog runs before the drive's timer fires.
    Application().MessageQueue().ProcessMessages();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_FALSE(form.Connected());
    EXPECT_EQ(form.windowTitle().toStdString(), "Сервер данных Korvo - Нет соединения");

    const std::string host = "localhost:" + std::to_string(fixture.Port());
    WhenFormModal<TConnectForm>([&](TConnectForm& dialog) {
        dialog.SetHost(host);
        dialog.OkBtn->click();
    });
    form.PostConnectCommand();
    Application().MessageQueue().ProcessMessages();
    EXPECT_TRUE(form.Connected());
    EXPECT_EQ(form.Host(), host);
}

TEST_F(AdminMainServerTest, StopWithoutClientsAsksOnceAndTheServerEnds) {
    ConnectForm();
    form.StopAction->trigger();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Вы уверены в том, что необходимо остановить сервер данных?");
    EXPECT_FALSE(form.Connected());
    EXPECT_EQ(form.windowTitle().toStdString(), "Сервер данных Korvo - Нет соединения");
    EXPECT_EQ(fixture.WaitExit(), 0);
}

// With clients connected the warning is the one question: it asks the same.
TEST_F(AdminMainServerTest, StopWithClientsAsksOnlyTheWarningAndTheServerEnds) {
    const ComPtr<IKorvoClient> client = fixture.Connect();
    const ComPtr<IKorvoServerDb> db = fixture.AttachDb(*client);
    ConnectForm();
    ASSERT_EQ(form.Connections().size(), 1u);
    form.StopAction->trigger();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "ВНИМАНИЕ!\r\nОстановка сервера может привести к аварийной ситуации на стороне присоединенных "
              "клиентов.\r\nВы уверены в том, что необходимо остановить сервер данных?");
    EXPECT_FALSE(form.Connected());
    EXPECT_EQ(fixture.WaitExit(), 0);
}

TEST_F(AdminMainServerTest, AServerThatGoesAwayDisconnectsTheWindow) {
    ConnectForm();
    fixture.Kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Connected(); }, AdminServerWaitMs));
    EXPECT_EQ(form.windowTitle().toStdString(), "Сервер данных Korvo - Нет соединения");
    HandleServerUpdate(form);
    EXPECT_EQ(form.DbList->count(), 0);
}

TEST_F(AdminMainServerTest, CloseEndsAClientsConnection) {
    const ComPtr<IKorvoClient> client = fixture.Connect();
    bool ended = false;
    client->Set_OnDisconnect([&](TClientSide&) { ended = true; });
    const ComPtr<IKorvoServerDb> db = fixture.AttachDb(*client);
    ConnectForm();
    ASSERT_EQ(form.Connections().size(), 1u);
    form.ConnectionTree->setCurrentItem(form.ConnectionTree->topLevelItem(0)->child(0));
    form.SetActivePane(TAdminPane::Connections);
    HandleServerUpdate(form);
    ASSERT_TRUE(form.CloseConnectionAction->isEnabled());
    form.CloseConnectionAction->trigger();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, AdminServerWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Connections().empty(); }, AdminServerWaitMs));
}

TEST_F(AdminMainServerTest, AWrongPasswordShowsTheRefusalAndChangesNothing) {
    {
        const ComPtr<IKorvoClient> owner = fixture.Connect();
        owner->CreateKorvoServer()->GetAdmin("")->SetAdminPassword("secret");
    }
    ConnectForm();
    SelectFirstDb();
    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& dialog) {
        dialog.Password->setText("wrong");
        dialog.OkBtn->click();
    });
    form.ChangeGeneratorAction->trigger();
    // The refusal and no question about the generator.
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_NE(scoped.prompter->asked[0].text.find("неверно задан пароль"), std::string::npos);
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_FALSE(form.Admin());

    // The right one: the administration object is kept for the next command.
    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& dialog) {
        dialog.Password->setText("secret");
        dialog.OkBtn->click();
    });
    form.ChangeGeneratorAction->trigger(); // answered by the default "No"
    EXPECT_TRUE(form.Admin());
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(scoped.prompter->asked[1].text, "Вы действительно хотите сменить генератор базы данных ?");
}

// Without the administration object the window keeps its connection also
// past the server's time-out for connections that have not logged on.
TEST(AdminMainKeepTest, WithoutTheAdministrationObjectTheWindowStaysConnected) {
    const ScopedPrompter scoped;
    TKorvoServerFixture fixture({}, "logon-timeout=\"1000\"");
    TAdcAdminMainForm form;
    form.show();
    form.SetKeepConnectionInterval(std::chrono::milliseconds(200));
    form.Connect("localhost:" + std::to_string(fixture.Port()));
    HandleServerUpdate(form);
    ASSERT_TRUE(form.Connected());
    // Connections made after the window's, silent, end once the time-out
    // passed; by the end of the second the window's own end, had it come with
    // the first, has reached the window.
    for (int i = 0; i < 2; ++i) {
        const ComPtr<IKorvoClient> silent = fixture.Connect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !silent->Connected(); }, AdminServerWaitMs)) << "silent one " << i;
    }
    HandleServerUpdate(form);
    EXPECT_TRUE(form.Connected());
    EXPECT_EQ(form.DbList->count(), 1);
}

} // namespace
} // namespace korvo

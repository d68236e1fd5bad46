// The open-database, database description and password dialogs against the
// built KorvoServer: the logon check and its kept connection, the database
// list of a server, and the password changes with their refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "desktop/DbInfoForms.h"
#include "desktop/OpenDbForms.h"
#include "desktop/UserPasswordForms.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "remote/DbInfo.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

class OpenDbDialogsServerTest : public ::testing::Test {
protected:
    OpenDbDialogsServerTest() : info_(FixtureDbInfo(server_)) {
        LogServerErrorsOnly = false;
        info_->Caption = "Korvo";
    }
    ~OpenDbDialogsServerTest() override { LogServerErrorsOnly = true; }

    // Whether the server lets userName log on with password.
    bool LogsOn(const std::string& userName, const std::string& password) {
        ComPtr<IKorvoClient> client;
        try {
            info_->CheckAttach(client, userName, password);
            return true;
        } catch (const Exception&) {
            return false;
        }
    }
    // The rows of the server's connection table.
    int ServerConnectionCount() {
        const Variant rows = server_.Connect()->CreateKorvoServer()->GetConnectionInfo();
        return rows.DimCount() == 1 ? rows.HighBound(1) - rows.LowBound(1) + 1 : 0;
    }
    // The database opened as the administrator.
    void OpenAsAdministrator(TGisDatabase& db) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(kTestAdministratorName);
        db.SetActive(true);
    }
    // The user of that name read again from the server through db.
    TUser& ReadUser(TGisDatabase& db, const std::string& name) {
        db.AccessProvider().Users().Load();
        return TUserPasswordForm::FindUser(db, name);
    }
    // The password dialog for userName on the fixture's database, filled in.
    void Fill(TUserPasswordForm& form, TGisDatabase* open, const std::string& userName, const std::string& oldPassword,
              const std::string& newPassword, const std::string& confirmation) {
        form.Init(open, info_->Server, userName, info_->ID);
        form.OldPasswordEdit->setText(QString::fromStdString(oldPassword));
        form.NewPasswordEdit->setText(QString::fromStdString(newPassword));
        form.ConfirmPasswordEdit->setText(QString::fromStdString(confirmation));
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
};

TEST_F(OpenDbDialogsServerTest, LogonCheckKeepsItsConnectionForTheCaller) {
    TDbInfoList list;
    list.AddAndSave(info_.Get());
    ScopedPrompter prompts;
    TOpenDbForm form;
    form.Init(nullptr, list, kTestAdministratorName, info_.Get());

    // A wrong password: the server's text, the dialog open with its entry and connection.
    const std::string refusal = MessageOf<Exception>([&] {
        ComPtr<IKorvoClient> client;
        info_->CheckAttach(client, kTestAdministratorName, "неверный");
    });
    ASSERT_FALSE(refusal.empty());
    form.Password->setText("неверный");
    QTest::mouseClick(form.OK, Qt::LeftButton);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, refusal);
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(form.GetSelectedDbInfo(), info_.Get());
    EXPECT_EQ(form.Password->text().toStdString(), "неверный");
    const ComPtr<IKorvoClient> connection = form.Connection();
    ASSERT_TRUE(connection);

    // The right one: OK over the same connection.
    form.Password->setText("");
    QTest::mouseClick(form.OK, Qt::LeftButton);
    EXPECT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(form.Connection().Get(), connection.Get());

    // The database opens over it: the server counts one connection.
    TGisDatabase db;
    db.SetDbInfo(info_.Get());
    db.SetLogonName(kTestAdministratorName);
    db.Open(form.Connection());
    EXPECT_TRUE(db.Active());
    EXPECT_EQ(db.DbClient().Client.Get(), connection.Get());
    EXPECT_EQ(ServerConnectionCount(), 1);
}

// The server closes the connection the dialog kept after a refused logon
// once it waited past the time-out for connections that have not logged on:
// the next OK connects anew.
TEST(OpenDbDialogTimeoutTest, AKeptConnectionTheServerClosedIsMadeAgain) {
    TMessageQueue queue;
    TProgConfigFolder config;
    TKorvoServerFixture server({}, "logon-timeout=\"500\"");
    const ComPtr<TDbInfo> info = FixtureDbInfo(server);
    info->Caption = "Korvo";
    TDbInfoList list;
    list.AddAndSave(info.Get());
    ScopedPrompter prompts;
    TOpenDbForm form;
    form.Init(nullptr, list, kTestAdministratorName, info.Get());

    form.Password->setText("неверный");
    QTest::mouseClick(form.OK, Qt::LeftButton);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    const ComPtr<IKorvoClient> kept = form.Connection();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !kept->Connected(); }, 60000)) << "closed by the server";

    form.Password->setText("");
    QTest::mouseClick(form.OK, Qt::LeftButton);
    EXPECT_EQ(prompts.prompter->asked.size(), 1u) << prompts.prompter->asked.back().text;
    EXPECT_EQ(form.result(), mrOk);
    ASSERT_TRUE(form.Connection());
    EXPECT_NE(form.Connection().Get(), kept.Get());
    EXPECT_TRUE(form.Connection()->Connected());
}

TEST_F(OpenDbDialogsServerTest, DescriptionDialogListsTheServersDatabases) {
    // A second database with the same caption.
    TempDir folder;
    server_.EnsureDatabaseFile(folder / "second.db", "Korvo");

    TDbInfoForm form;
    form.LoadDbInfo(info_.Get());
    EXPECT_EQ(form.windowTitle().toStdString(), "Источник данных - Korvo");
    ASSERT_EQ(form.Dbs->count(), 1);
    EXPECT_FALSE(form.DbsLoaded());

    // Opening the drop-down asks the server: two databases with one caption stay two.
    form.DbsDropDown();
    EXPECT_TRUE(form.DbsLoaded());
    ASSERT_EQ(form.Dbs->count(), 2);
    EXPECT_EQ(form.Dbs->itemText(0).toStdString(), "Korvo");
    EXPECT_EQ(form.Dbs->itemText(1).toStdString(), "Korvo");
    EXPECT_NE(form.Dbs->itemData(0).toString(), form.Dbs->itemData(1).toString());
    EXPECT_EQ(form.Dbs->currentIndex(), -1);
    EXPECT_EQ(MessageOf<Exception>([&] { form.OkButtonClick(); }), "ВНИМАНИЕ! Необходимо выбрать базу данных.");

    // Another host empties the list; an unreachable one leaves it empty for the next try.
    form.Host->setText("127.0.0.1:1");
    EXPECT_EQ(form.Dbs->count(), 0);
    EXPECT_THROW(form.DbsDropDown(), std::exception);
    EXPECT_EQ(form.Dbs->count(), 0);
    EXPECT_FALSE(form.DbsLoaded());
    form.Host->setText(QString::fromStdString(info_->Server));
    form.RefreshDbsClick();
    EXPECT_EQ(form.Dbs->count(), 2);

    // The choice is written back with its identifier.
    const int second = form.Dbs->itemData(0).toString().toStdString() == info_->ID ? 1 : 0;
    form.Dbs->setCurrentIndex(second);
    form.OkButtonClick();
    EXPECT_EQ(form.result(), mrOk);
    const ComPtr<TDbInfo> saved(new TDbInfo(""));
    form.SaveDbInfo(*saved);
    EXPECT_EQ(saved->Caption, "Korvo");
    EXPECT_NE(saved->ID, info_->ID);
    EXPECT_EQ(saved->ID, form.Dbs->itemData(second).toString().toStdString());
}

TEST_F(OpenDbDialogsServerTest, MustChangeUserChangesWithoutTheRightAndTheFlagIsCleared) {
    TGisDatabase admin;
    OpenAsAdministrator(admin);
    MakeTestUser(admin.DbClient(), "Петров");
    TUser& petrov = ReadUser(admin, "Петров");
    ASSERT_FALSE(admin.AccessProvider().CanChangeOwnPassword(petrov));
    petrov.SetNeedPasswordChange(true);
    petrov.Save();
    ASSERT_TRUE(ReadUser(admin, "Петров").NeedPasswordChange());

    ScopedPrompter prompts;
    TUserPasswordForm form;
    Fill(form, &admin, " Петров ", "", "Нов-1пароль", "Нов-1пароль");
    form.OkButtonClick();
    EXPECT_EQ(form.result(), mrOk);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Пароль успешно изменен");
    EXPECT_FALSE(ReadUser(admin, "Петров").NeedPasswordChange());
    EXPECT_TRUE(LogsOn("Петров", "Нов-1пароль"));
    EXPECT_FALSE(LogsOn("Петров", ""));
    // The open database (the administrator's) was not used and is still open.
    EXPECT_TRUE(admin.Active());
    EXPECT_EQ(admin.LogonName(), kTestAdministratorName);

    // Without the flag and the right, the change is refused.
    TUserPasswordForm again;
    Fill(again, nullptr, "Петров", "Нов-1пароль", "Другой-2", "Другой-2");
    EXPECT_EQ(MessageOf<Exception>([&] { again.OkButtonClick(); }), "У Вас нет прав на смену пароля");
    EXPECT_TRUE(LogsOn("Петров", "Нов-1пароль"));
}

TEST_F(OpenDbDialogsServerTest, PasswordChangesAndTheirRefusals) {
    TGisDatabase admin;
    OpenAsAdministrator(admin);
    admin.AccessProvider().SetUsersCanChangePassword(true);
    MakeTestUser(admin.DbClient(), "Сидоров");
    MakeTestUser(admin.DbClient(), "СИДОРОВ");
    MakeTestUser(admin.DbClient(), "Иванов");

    struct TCase {
        std::string userName, oldPassword, newPassword, confirmation, message;
    };
    const std::vector<TCase> cases{
        {"Иванов", "", "раз-1", "два-2",
         "Ошибка подтверждения пароля: поле ввода пароля не совпадает с полем ввода подтверждения"},
        {"Иванов", "не тот", "раз-1", "раз-1", ""},
        {"Сидоров", "", "раз-1", "раз-1",
         "Ошибка смены пароля, найдено два пользователя с именем \"Сидоров\".\r\n"
         "Обратитесь к Вашему администратору для разрешения коллизии"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.userName + " / " + c.oldPassword);
        TUserPasswordForm form;
        Fill(form, nullptr, c.userName, c.oldPassword, c.newPassword, c.confirmation);
        const std::string message = MessageOf<Exception>([&] { form.OkButtonClick(); });
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(form.result(), 0);
    }
    EXPECT_TRUE(LogsOn("Иванов", ""));
    EXPECT_FALSE(LogsOn("Иванов", "раз-1"));

    // With the right, through a temporary logon; the open database stays as it was.
    ScopedPrompter prompts;
    TUserPasswordForm form;
    Fill(form, &admin, "Иванов", "", "раз-1", "раз-1");
    form.OkButtonClick();
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_TRUE(LogsOn("Иванов", "раз-1"));
    EXPECT_TRUE(admin.Active());
    EXPECT_EQ(admin.LogonName(), kTestAdministratorName);
    EXPECT_TRUE(LogsOn(kTestAdministratorName, ""));

    // The open database's own user changes through it.
    TUserPasswordForm own;
    Fill(own, &admin, kTestAdministratorName, "", "Адм-3", "Адм-3");
    own.OkButtonClick();
    EXPECT_TRUE(LogsOn(kTestAdministratorName, "Адм-3"));
    EXPECT_TRUE(admin.Active());
}

TEST_F(OpenDbDialogsServerTest, ReminderChangesThePasswordOfTheLoggedOnUser) {
    TGisDatabase admin;
    OpenAsAdministrator(admin);
    MakeTestUser(admin.DbClient(), "Петров");
    TUser& petrov = ReadUser(admin, "Петров");
    petrov.SetNeedPasswordChange(true);
    petrov.Save();

    TGisDatabase db;
    db.SetDbInfo(info_.Get());
    db.SetLogonName("Петров");
    db.SetActive(true);
    ScopedPrompter prompts;
    // Cancel: false, nothing changed.
    WhenFormModal<TChangeUserPasswordWarrningForm>(
        [](TChangeUserPasswordWarrningForm& form) { QTest::mouseClick(form.CancelButton, Qt::LeftButton); });
    EXPECT_FALSE(AskPasswordChangeReminder(db));

    // The change goes through the open database, whose user is logged on.
    WhenFormModal<TChangeUserPasswordWarrningForm>([](TChangeUserPasswordWarrningForm& form) {
        WhenFormModal<TUserPasswordForm>([](TUserPasswordForm& dialog) {
            EXPECT_EQ(dialog.UserNameEdit->text().toStdString(), "Петров");
            // The window's own focus (a nested modal window is not activated offscreen).
            EXPECT_EQ(dialog.focusWidget(), dialog.OldPasswordEdit);
            dialog.NewPasswordEdit->setText("Нов-1пароль");
            dialog.ConfirmPasswordEdit->setText("Нов-1пароль");
            QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        });
        QTest::mouseClick(form.ChagePasswordButton, Qt::LeftButton);
    });
    EXPECT_TRUE(AskPasswordChangeReminder(db));
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Пароль успешно изменен");
    EXPECT_TRUE(db.Active());
    EXPECT_FALSE(ReadUser(admin, "Петров").NeedPasswordChange());
    EXPECT_TRUE(LogsOn("Петров", "Нов-1пароль"));
}

TEST_F(OpenDbDialogsServerTest, ConnectionsToAServerWithoutPortUseDataServerPort) {
    EXPECT_EQ(DataServerPort(), 3060);
    SetDataServerPort(server_.Port());
    const ComPtr<TDbInfo> local(new TDbInfo(info_->ID));
    local->Server = "127.0.0.1";
    ComPtr<IKorvoClient> client;
    EXPECT_NO_THROW(local->CheckAttach(client, kTestAdministratorName, ""));

    TDbInfoForm form;
    form.Host->setText("127.0.0.1");
    form.RefreshDbsClick();
    EXPECT_EQ(form.Dbs->count(), 1);
    SetDataServerPort(3060);
}

} // namespace
} // namespace korvo::test

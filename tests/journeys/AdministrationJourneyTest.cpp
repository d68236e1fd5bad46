// Journeys of the administrator: KorvoServerAdmin's main window and its
// dialogs against the built KorvoServer, beside a Korvo workstation. A new
// database created, attached and described, then opened by Korvo; a message
// to the users and a workstation disconnected; the administration password
// changed, and a plain user's workstation refused by the server.
#include <QListWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "admin/AdminMainForms.h"
#include "admin/BroadcastMessages.h"
#include "admin/ChangeAdminPasswords.h"
#include "admin/FormKorvoDbConnection.h"
#include "admin/QueryAdminPasswords.h"
#include "admin/ServerParams.h"
#include "baseui/LongOperations.h"
#include "db/ZeDbUtils.h"
#include "journeys/JourneyFixture.h"
#include "remote/KorvoServerXMLRequests.h"
#include "remote/SimpleNet.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldPassword = "Кедр-7";
constexpr const char* kNewPassword = "Сосна-12";
constexpr const char* kPlainUser = "Петров";
const std::string kNoAdminRights =
    "Ошибка сервера:\r\nОшибка администрирования сервера данных: нет административного доступа";

class AdministrationJourneyTest : public JourneyTest {
protected:
    ~AdministrationJourneyTest() override { SetLongOperationFormMode(0); }

    // The administrator's window connected to the journey's server.
    void StartAdmin() {
        SetLongOperationFormMode(1);
        admin_ = std::make_unique<TAdcAdminMainForm>();
        admin_->resize(800, 500);
        admin_->show();
        admin_->Connect("localhost:" + std::to_string(server_->Port()));
        WaitFor("the administration lists the databases", [this] { return AdminIdle() && admin_->DbList->count() > 0; });
    }
    bool AdminIdle() const { return !admin_->UpdatePosted(); }
    // The row of the database list captioned so; -1 when none.
    int DbRow(const std::string& caption) const {
        for (int i = 0; i < admin_->DbList->count(); ++i)
            if (admin_->DbList->item(i)->text().toStdString() == caption) return i;
        return -1;
    }
    void SelectDb(const std::string& caption) {
        WaitFor("the list shows " + caption, [&] { return AdminIdle() && DbRow(caption) >= 0; });
        admin_->DbList->setCurrentRow(DbRow(caption));
        admin_->SetActivePane(TAdminPane::Databases);
        WaitFor("the commands follow the selection", [this] { return AdminIdle(); });
    }
    // The user names under the database node of the connections pane.
    std::vector<std::string> ConnectedUsers() const {
        std::vector<std::string> users;
        for (int i = 0; i < admin_->ConnectionTree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* db = admin_->ConnectionTree->topLevelItem(i);
            for (int j = 0; j < db->childCount(); ++j) users.push_back(db->child(j)->text(0).toStdString());
        }
        return users;
    }
    // Answers the administration password dialog with password.
    static void WhenPasswordAsked(const std::string& password) {
        WhenFormModal<TQueryAdminPasswordsForm>([password](TQueryAdminPasswordsForm& dialog) {
            dialog.Password->setText(QString::fromStdString(password));
            dialog.OkBtn->click();
        });
    }
    // The database form filled for a SQLite file, then OK (the form stays
    // open when the server refuses; then it is cancelled).
    static void WhenDbFormFilled(const std::string& caption, const fs::path& file) {
        WhenFormModal<TKorvoDbConnectionFormDx>([caption, file](TKorvoDbConnectionFormDx& form) {
            if (form.Mode() != kfmAttach) form.CaptionItem.Edit->setText(QString::fromStdString(caption));
            if (form.Mode() != kfmProperties) {
                form.DbPanel.Driver->setCurrentIndex(dkSQLite);
                form.DbPanel.File.Edit->setText(QString::fromStdString(file.string()));
            }
            form.OkBtn->click();
            if (form.isVisible()) form.CancelBtn->click();
        });
    }
    // The server's database list as another connection reads it.
    std::vector<std::string> ServerDbCaptions() const {
        const ComPtr<IKorvoClient> connection = server_->Connect();
        const Variant databases = connection->CreateKorvoServer()->GetDatabases();
        std::vector<std::string> captions;
        for (int64_t i = 0; i < databases.ElementCount(); ++i)
            captions.push_back(databases.GetElementAt(i).GetElementAt(1).AsString());
        return captions;
    }
    std::string ServerDbID(const std::string& caption) const {
        const ComPtr<IKorvoClient> connection = server_->Connect();
        const Variant databases = connection->CreateKorvoServer()->GetDatabases();
        for (int64_t i = 0; i < databases.ElementCount(); ++i)
            if (databases.GetElementAt(i).GetElementAt(1).AsString() == caption)
                return databases.GetElementAt(i).GetElementAt(0).AsString();
        return {};
    }
    void SetPasswordBeforehand(const std::string& password) const {
        const ComPtr<IKorvoClient> owner = server_->Connect();
        owner->CreateKorvoServer()->GetAdmin("")->SetAdminPassword(password);
    }
    bool Shown(const std::string& part) const {
        return std::ranges::any_of(errors_->Errors,
                                   [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }

    TempDir place_;
    std::unique_ptr<TAdcAdminMainForm> admin_;
};

// A1: the administrator creates a SQLite database in a new folder (a folder
// that cannot be written is refused first), takes it off the list, attaches
// the file again and names it; Korvo then opens it.
TEST_F(AdministrationJourneyTest, NewDatabaseCreatedAttachedDescribedAndOpenedByKorvo) {
    SetPasswordBeforehand(kOldPassword);
    StartAdmin();
    EXPECT_EQ(admin_->windowTitle().toStdString(), "Сервер данных Korvo - на localhost:" + std::to_string(server_->Port()));
    const std::vector<std::string> before = ServerDbCaptions();

    // A folder under a plain file cannot be made: the server's refusal, nothing created.
    std::ofstream(place_.Path() / "plain") << "x";
    const fs::path unwritable = place_.Path() / "plain" / "inner" / "Участки.db";
    WhenPasswordAsked(kOldPassword);
    WhenDbFormFilled("Участки", unwritable);
    admin_->CreateDbAction->trigger();
    ASSERT_FALSE(errors_->Errors.empty()) << "no refusal shown";
    EXPECT_TRUE(errors_->Errors.front().starts_with("Ошибка сервера:\r\n")) << errors_->Errors.front();
    EXPECT_TRUE(Shown("unable to open database file")) << errors_->Errors.front();
    EXPECT_FALSE(fs::exists(unwritable));
    EXPECT_EQ(ServerDbCaptions(), before);
    errors_->Errors.clear();

    // The new folder and the database in it.
    const fs::path folder = place_.Path() / "Новая папка";
    fs::create_directory(folder);
    const fs::path file = folder / "Участки.db";
    WhenDbFormFilled("Участки", file);
    admin_->CreateDbAction->trigger();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
    EXPECT_TRUE(fs::exists(file));
    SelectDb("Участки");
    const std::string createdID = ServerDbID("Участки");
    ASSERT_FALSE(createdID.empty());

    // Off the list (a closed database), then attached again from its file.
    ASSERT_TRUE(admin_->DetachDbAction->isEnabled());
    admin_->DetachDbAction->trigger();
    WaitFor("the database leaves the list", [&] { return AdminIdle() && DbRow("Участки") < 0; });
    EXPECT_TRUE(ServerDbID("Участки").empty());
    WhenDbFormFilled("", file);
    admin_->AttachDbAction->trigger();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
    WaitFor("the attached database is listed", [&] { return AdminIdle() && admin_->DbList->count() == int(before.size()) + 1; });
    const std::string attachedCaption = admin_->DbList->item(admin_->DbList->count() - 1)->text().toStdString();

    // Its description: the caption the users see.
    SelectDb(attachedCaption);
    WhenDbFormFilled("Участки застройки", {});
    admin_->PropertiesAction->trigger();
    WaitFor("the new caption is listed", [&] { return AdminIdle() && DbRow("Участки застройки") >= 0; });
    const std::string dbID = ServerDbID("Участки застройки");
    ASSERT_FALSE(dbID.empty());

    // The workstation opens it by its identifier; its caption is on the window.
    StartKorvo(dbID, kTestAdministratorName);
    EXPECT_NE(Form().windowTitle().toStdString().find("Участки застройки"), std::string::npos)
        << Form().windowTitle().toStdString();
    WaitFor("the administration sees the workstation", [&] {
        return AdminIdle() && std::ranges::count(ConnectedUsers(), std::string(kTestAdministratorName)) >= 1;
    });
}

// A2: a message to every user reaches the open Korvo; the administrator finds
// the workstation among the connections and closes it; Korvo closes the
// database and its window tells how to open one again. A message when nobody
// is connected is sent without a word.
TEST_F(AdministrationJourneyTest, MessageShownThenWorkstationDisconnected) {
    StartKorvo();
    StartAdmin();
    WhenFormModal<TBroadcastMessageForm>([](TBroadcastMessageForm& form) {
        EXPECT_EQ(form.Memo->toPlainText().toStdString(),
                  "Сообщение от администратора:\n\nПросьба завершить работу с ГИС.");
        form.Memo->setPlainText("Сервер остановится в 18:00.");
        form.OkBtn->click();
    });
    admin_->BroadcastAction->trigger();
    WaitFor("Korvo shows the message", [this] { return Shown("Сервер остановится в 18:00."); });

    WaitFor("the workstation is among the connections",
            [this] { return AdminIdle() && std::ranges::count(ConnectedUsers(), std::string(kJourneyUser)) == 1; });
    QTreeWidgetItem* workstation = nullptr;
    for (int i = 0; i < admin_->ConnectionTree->topLevelItemCount(); ++i)
        for (int j = 0; j < admin_->ConnectionTree->topLevelItem(i)->childCount(); ++j)
            if (admin_->ConnectionTree->topLevelItem(i)->child(j)->text(0).toStdString() == kJourneyUser)
                workstation = admin_->ConnectionTree->topLevelItem(i)->child(j);
    ASSERT_NE(workstation, nullptr);
    admin_->ConnectionTree->setCurrentItem(workstation);
    admin_->SetActivePane(TAdminPane::Connections);
    WaitFor("the commands follow the selection", [this] { return AdminIdle(); });
    ASSERT_TRUE(admin_->CloseConnectionAction->isEnabled());
    const size_t questions = errors_->Questions.size();
    admin_->CloseConnectionAction->trigger();
    ASSERT_EQ(errors_->Questions.size(), questions + 1);
    EXPECT_NE(errors_->Questions.back().find("Закрытие соединения"), std::string::npos);

    WaitFor("Korvo closes the lost database", [this] { return !Form().Database().Active(); });
    WaitFor("the window offers to open a database again", [this] {
        return Form().BackPanel->isVisible() &&
               Form().BackPanel->text().toStdString().find("«Открыть базу данных...»") != std::string::npos;
    });
    WaitFor("the connection leaves the list",
            [this] { return AdminIdle() && std::ranges::count(ConnectedUsers(), std::string(kJourneyUser)) == 0; });

    // Nobody connected any more (the checking session leaves too): sent without a word.
    second_.reset();
    WaitFor("nobody is connected", [this] { return AdminIdle() && ConnectedUsers().empty(); });
    const size_t shown = errors_->Errors.size();
    WhenFormModal<TBroadcastMessageForm>([](TBroadcastMessageForm& form) { form.OkBtn->click(); });
    admin_->BroadcastAction->trigger();
    EXPECT_EQ(errors_->Errors.size(), shown);
    EXPECT_TRUE(admin_->Connected());
}

// A3: the administration password changed in the server parameters; a new
// connection is refused the old one and served with the new one; a plain
// user's workstation gets the server's refusal for every administration request.
TEST_F(AdministrationJourneyTest, PasswordChangedAndPlainUserRefused) {
    SetPasswordBeforehand(kOldPassword);
    StartAdmin();
    WhenPasswordAsked(kOldPassword);
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& change) {
            change.Password->setText(QString::fromUtf8(kNewPassword));
            change.Verify->setText(QString::fromUtf8(kNewPassword));
            change.OkBtn->click();
        });
        form.PasswordBtn->click();
        form.CancelBtn->click();
    });
    admin_->ParamsAction->trigger();
    EXPECT_TRUE(Shown("Пароль администрирования сервера данных Korvo успешно измененн.")) << errors_->Errors.size();
    errors_->Errors.clear();

    // Reconnected: the old password is refused and nothing changes.
    admin_->DisconnectAction->trigger();
    admin_->Connect("localhost:" + std::to_string(server_->Port()));
    const std::vector<std::string> before = ServerDbCaptions();
    WhenPasswordAsked(kOldPassword);
    admin_->CreateDbAction->trigger();
    EXPECT_TRUE(Shown("неверно задан пароль")) << (errors_->Errors.empty() ? "" : errors_->Errors.front());
    EXPECT_FALSE(admin_->Admin());
    EXPECT_EQ(ServerDbCaptions(), before);
    // The new one is taken.
    WhenPasswordAsked(kNewPassword);
    WhenFormModal<TKorvoDbConnectionFormDx>([](TKorvoDbConnectionFormDx& form) { form.CancelBtn->click(); });
    admin_->CreateDbAction->trigger();
    EXPECT_TRUE(admin_->Admin());

    // A plain user's workstation: every administration request is the server's refusal.
    MakeTestUser(Server().DbClient(), kPlainUser);
    StartKorvo({}, kPlainUser);
    const ComPtr<IKorvoServer> server = Form().Database().DbClient().Client->CreateKorvoServer();
    EXPECT_THROW(server->GetAdmin(""), ERemote);
    EXPECT_THROW(server->GetAdmin(kOldPassword), ERemote);
    TServerXMLRequest requests;
    requests.Init(server.Get());
    const std::string dbID = info_->ID;
    const ComPtr<TXmlDDocument> params = ParseXmlText("<Server keep-alive=\"0\"/>");
    TKorvoDbDescription description;
    description.Caption = "Чужая";
    description.Db = {dkSQLite, "", "", "", "", "", (place_.Path() / "other.db").string()};
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetServerParams", [&] { requests.SetServerParams(params->GetDocumentElement()); }},
        {"BroadcastUserMessage", [&] { requests.BroadcastUserMessage("m"); }},
        {"CloseDb", [&] { requests.CloseDb(dbID); }},
        {"EnsureDb", [&] { requests.EnsureDb(description); }},
        {"ChangeDbGenerator", [&] { requests.ChangeDbGenerator(dbID); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(MessageOf<ERemote>(call), kNoAdminRights) << name;
    requests.Done();
    EXPECT_FALSE(fs::exists(place_.Path() / "other.db"));
    EXPECT_TRUE(Form().Database().Active());
}

} // namespace
} // namespace korvo::test

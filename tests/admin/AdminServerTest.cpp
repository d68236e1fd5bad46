// The administration requests and dialogs against a started KorvoServer: the
// data sources, the keep-alive parameters, the administration password, the
// refusals to a connection without administration rights, and the folder
// choice on a drive the server maps to a temporary folder.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include "admin/AdminTesting.h"
#include "admin/ChangeAdminPasswords.h"
#include "admin/CreateFolderForms.h"
#include "admin/SelectKorvoRemoteFolders.h"
#include "base/XStrUtils.h"
#include "baseui/ScriptedPrompter.h"
#include "db/ZeDbUtils.h"
#include "remote/KorvoServerXMLRequests.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::MessageOf;
using test::ScopedPrompter;
using test::TKorvoServerFixture;
using test::WhenFormModal;

// Compared with the complete message, prefix and line break included, so a change in either half
// of the wording fails the refusal test.
const std::string NoAdminRights =
    "Ошибка сервера:\r\nОшибка администрирования сервера данных: нет административного доступа";

// One connection to the server with its root object and requests.
struct TAdminSession {
    // Client is declared before Server, so the connection exists when the root object is created
    // from it. Requests works through the plain pointer to that object.
    explicit TAdminSession(const TKorvoServerFixture& fixture)
        : Client(fixture.Connect()), Server(Client->CreateKorvoServer()) {
        Requests.Init(Server.Get());
    }
    // The body runs before the members are destroyed, so Requests lets go while Server and Client
    // still live. After it the members go in reverse order, the connection last.
    ~TAdminSession() { Requests.Done(); }

    ComPtr<IKorvoClient> Client;
    ComPtr<IKorvoServer> Server;
    TServerXMLRequest Requests;
};

// The database list is a table of rows: element 0 of a row is the ID, element 1 the caption. Row 0
// must exist; the fixture's server starts with one database.
std::string DbIdOf(IKorvoServer& server) {
    return server.GetDatabases().GetElementAt(0).GetElementAt(0).AsString();
}

TEST(AdminServer, DataSourcesOfTheServerMachine) {
    // The file has three sections, but [ODBC] holds settings of the ODBC manager and is no data
    // source, so two names are expected.
    const test::TempDir odbc;
    std::ofstream(odbc / "odbc.ini") << "[ODBC]\nTrace = No\n\n[Alpha]\nDriver = SQLite3\n\n"
                                        "[Beta b]\nDriver = SQLite3\nDatabase = /x.db\n";
    // Set before the fixture starts the server, because a process takes over its environment when
    // it starts.
    const test::ScopedEnv sysIni("ODBCSYSINI", odbc.Path().string());
    const TKorvoServerFixture fixture;
    TAdminSession session(fixture);
    // The earlier entry shows that the call replaces the list: had it appended, "old" would stand
    // before "Alpha".
    std::vector<std::string> names{"old"};
    session.Requests.GetODBC_DSNs(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta b"}));
}

TEST(AdminServer, NewKeepAliveIsReadBack) {
    const TKorvoServerFixture fixture;
    TAdminSession session(fixture);
    // The element read from the server is changed and sent back whole, so attributes the test does
    // not touch, such as ID, travel with it.
    const ComPtr<TXmlDElement> params = session.Requests.GetServerParams();
    ASSERT_TRUE(params);
    params->SetAttribute("keep-alive", "1");
    params->SetAttribute("keep-alive-time", "45000");
    params->SetAttribute("keep-alive-interval", "1500");
    session.Requests.SetServerParams(params.Get());

    // Read through a second connection, so the values come from the server and not from the
    // element edited above.
    TAdminSession other(fixture);
    const ComPtr<TXmlDElement> back = other.Requests.GetServerParams();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetAttributeDef("keep-alive-time", ""), "45000");
    EXPECT_EQ(back->GetAttributeDef("keep-alive-interval", ""), "1500");
    // Compared as a boolean: the server may write the flag in another form than the "1" it was
    // sent. The two times must come back as the same text.
    EXPECT_TRUE(XStrToBoolDef(back->GetAttributeDef("keep-alive", ""), false));
    EXPECT_EQ(back->GetAttributeDef("ID", ""), params->GetAttributeDef("ID", ""));
}

// Texts with "<", "&" and quotes reach the server as typed.
TEST(AdminServer, DescribedDatabaseIsCreatedAndChanged) {
    const TKorvoServerFixture fixture;
    const test::TempDir folder;
    // The name holds the characters that XML must escape. One escaped twice or not at all would
    // give another file name or a broken request.
    const std::string file = (folder.Path() / "a&b<c\"d.db").string();
    TAdminSession session(fixture);
    TKorvoDbDescription description;
    description.Caption = "Карта & <co>";
    description.Db = {dkSQLite, "", "", "", "", "", file};
    // EnsureDb gets a description without an Id and returns the element it sent. The path is read
    // back from there first, then the file itself is looked for on disk.
    const ComPtr<TXmlDElement> sent = session.Requests.EnsureDb(description);
    EXPECT_EQ(GetDriverParam(*static_cast<TXmlDElement*>(sent->FindChild("VectorDbConnectionParams")->FindChild("driver")),
                             "file", ""),
              file);
    EXPECT_TRUE(fs::exists(file));
    const Variant databases = session.Server->GetDatabases();
    // The fixture's own database and the new one, which is appended as row 1.
    ASSERT_EQ(databases.ElementCount(), 2);
    const Variant added = databases.GetElementAt(1);
    EXPECT_EQ(added.GetElementAt(1).AsString(), "Карта & <co>");

    // The change names its database by the Id the server gave it, so that is taken from the list
    // before the caption is replaced.
    description.Id = added.GetElementAt(0).AsString();
    description.Caption = "Карта \"2\"";
    session.Requests.ChangeDbParams(description);
    EXPECT_EQ(session.Server->GetDatabases().GetElementAt(1).GetElementAt(1).AsString(), "Карта \"2\"");
}

// The password set through the form is asked of every new connection; an
// empty one, confirmed, clears it again.
TEST(AdminServer, ChangedPasswordIsNeededForTheAdministrationObject) {
    const ScopedPrompter scoped;
    const TKorvoServerFixture fixture;
    TAdminSession session(fixture);
    ASSERT_FALSE(session.Server->HasAdminPassword());
    // While no password is set, the empty one gives the administration object. It is fetched
    // before the change and is the one that carries it out.
    const ComPtr<IKorvoServerAdminObject> admin = session.Server->GetAdmin("");
    // Registered before the call that opens the dialog: a modal form returns only once closed, so
    // the hook has to fill and accept it from inside.
    WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) {
        form.Password->setText("a<b&c");
        form.Verify->setText("a<b&c");
        form.OkBtn->click();
    });
    ChangeAdminPassword(*admin);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Пароль администрирования сервера данных Korvo успешно измененн.");

    {
        TAdminSession next(fixture);
        EXPECT_TRUE(next.Server->HasAdminPassword());
        EXPECT_THROW(next.Server->GetAdmin(""), ERemote);
        // Differs from the password in the case of one letter, so the comparison must be
        // case-sensitive.
        EXPECT_THROW(next.Server->GetAdmin("a<b&C"), ERemote);
        const ComPtr<IKorvoServerAdminObject> granted = next.Server->GetAdmin("a<b&c");
        EXPECT_TRUE(granted);

        // An empty password, confirmed, clears it.
        WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) { form.OkBtn->click(); });
        // The object granted on this connection clears the password. Both fields were left empty,
        // so they agree and the form accepts them.
        ChangeAdminPassword(*granted);
    }
    TAdminSession last(fixture);
    EXPECT_FALSE(last.Server->HasAdminPassword());
    EXPECT_TRUE(last.Server->GetAdmin(""));
}

TEST(AdminServer, EveryRequestIsRefusedWithoutAdministrationRights) {
    const TKorvoServerFixture fixture;
    std::string dbId;
    {
        // The owner's session ends with this block. The password it set stays on the server, so
        // the next connection starts without rights.
        TAdminSession owner(fixture);
        dbId = DbIdOf(*owner.Server);
        owner.Server->GetAdmin("")->SetAdminPassword("secret");
    }
    TAdminSession session(fixture);
    TServerXMLRequest& requests = session.Requests;
    // These documents and the description are captured by reference below, so they must live until
    // the loop has made the calls.
    const ComPtr<TXmlDDocument> params = ParseXmlText("<Server keep-alive=\"0\"/>");
    const ComPtr<TXmlDDocument> extra = ParseXmlText("<extra-db-information><x/></extra-db-information>");
    TKorvoDbDescription description;
    description.Caption = "x";
    // A path of its own beside the fixture's database: if it is still absent after the loop, the
    // refused EnsureDb created nothing.
    description.Db = {dkSQLite, "", "", "", "", "", fixture.DatabasePath().string() + ".other"};
    // One entry per request, with its name, so that a failure tells which request was let through
    // or refused with another text.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"SetServerParams", [&] { requests.SetServerParams(params->GetDocumentElement()); }},
        {"SetExtraDbInformation", [&] { requests.SetExtraDbInformation(dbId, *extra); }},
        {"CloseDb", [&] { requests.CloseDb(dbId); }},
        {"ClearBindDbToServer", [&] { requests.ClearBindDbToServer(dbId); }},
        {"ChangeDbGenerator", [&] { requests.ChangeDbGenerator(dbId); }},
        {"GetODBC_DSNs", [&] {
             std::vector<std::string> names;
             requests.GetODBC_DSNs(names);
         }},
        {"BroadcastUserMessage", [&] { requests.BroadcastUserMessage("m"); }},
        {"EnsureDb", [&] { requests.EnsureDb(description); }},
        {"ChangeDbParams", [&] {
             // Works on a copy, so the shared description keeps no Id and stays fit for EnsureDb.
             TKorvoDbDescription changed = description;
             changed.Id = dbId;
             requests.ChangeDbParams(changed);
         }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(MessageOf<ERemote>(call), NoAdminRights) << name;
    EXPECT_FALSE(fs::exists(fixture.DatabasePath().string() + ".other"));

    // With the rights the same connection is served.
    ASSERT_TRUE(session.Server->GetAdmin("secret"));
    // The administration object returned above is released at once, yet these requests pass: the
    // rights belong to the connection, not to the object's lifetime.
    requests.ChangeDbGenerator(dbId);
    requests.CloseDb(dbId);
    // An unknown database is refused now that the answer is read.
    EXPECT_NE(MessageOf<ERemote>([&] { requests.CloseDb("{nothing}"); }), "");
}

// ---- the folder choice

class SelectRemoteFolderServerTest : public ::testing::Test {
protected:
    // The temporary folder's path goes into the server's configuration as drive T, so the folder
    // has to exist before the server starts.
    SelectRemoteFolderServerTest()
        : fixture("<drive letter=\"T\" path=\"" + drive.Path().string() + "\"/>"), session(fixture) {
        fs::create_directories(drive.Path() / "beta" / "inner");
        fs::create_directories(drive.Path() / "Alpha");
        fs::create_directories(drive.Path() / "gamma" / "deep" / "deeper");
        // Folders are read through this object, which needs administration access; the empty
        // password is enough here because none is set. The form shows drives only after Init.
        computer = session.Server->GetAdmin("")->GetRemoteComputer();
        form.Init(computer, "Выберите папку");
    }

    // The top-level node of drive T.
    QTreeWidgetItem* DriveT() const { return test::DriveNode(form, "T"); }
    // Lists what the tree holds at the moment, not what is on disk: a node not yet expanded has
    // its placeholder instead of folder names.
    static std::vector<std::string> ChildTexts(const QTreeWidgetItem* node) {
        std::vector<std::string> texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts.push_back(node->child(i)->text(0).toStdString());
        return texts;
    }
    // Qt has no comparison of an icon with a pixmap, so both are turned into images and compared
    // by pixels. The sizes must agree too, hence the fixed 16 by 16.
    static bool SameImage(const QIcon& icon, const QPixmap& image) {
        return icon.pixmap(16, 16).toImage() == image.toImage();
    }

    // The order matters: the fixture needs the drive's path and the session needs the server.
    // Destruction runs backwards, so the form and the connection go before the server, and the
    // temporary folder after it.
    const ScopedPrompter scoped;
    const test::TempDir drive;
    TKorvoServerFixture fixture;
    TAdminSession session;
    ComPtr<IKorvoServerRemoteComputer> computer;
    TSelectRemoteFolderForm form;
};

TEST_F(SelectRemoteFolderServerTest, FoldersAreReadOnExpansion) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Выбор папки");
    EXPECT_EQ(form.PromptLabel->text().toStdString(), "Выберите папку");
    QTreeWidgetItem* driveNode = DriveT();
    ASSERT_NE(driveNode, nullptr);
    EXPECT_TRUE(SameImage(driveNode->icon(0), form.Images.Image(4)));
    EXPECT_TRUE(TSelectRemoteFolderForm::HasPlaceholder(driveNode));
    EXPECT_EQ(TSelectRemoteFolderForm::NodePath(driveNode), "T:");

    // Expanding reads the folders before the call returns, so the children can be checked at once.
    // They come by name, though beta was created before Alpha.
    driveNode->setExpanded(true);
    ASSERT_EQ(ChildTexts(driveNode), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    QTreeWidgetItem* alpha = driveNode->child(0);
    QTreeWidgetItem* beta = driveNode->child(1);
    // A folder without subfolders has nothing to expand.
    EXPECT_EQ(alpha->childCount(), 0);
    // A subfolder exists, so beta can be expanded, but its name is not in the tree until that
    // happens.
    EXPECT_TRUE(TSelectRemoteFolderForm::HasPlaceholder(beta));
    EXPECT_TRUE(SameImage(beta->icon(0), form.Images.Image(8)));

    beta->setExpanded(true);
    EXPECT_TRUE(beta->isExpanded());
    EXPECT_EQ(ChildTexts(beta), std::vector<std::string>{"inner"});
    EXPECT_TRUE(SameImage(beta->icon(0), form.Images.Image(9)));
    EXPECT_EQ(TSelectRemoteFolderForm::NodePath(beta->child(0)), "T:\\beta\\inner");
    // The picture follows the state: 9 while expanded, 8 again once collapsed.
    beta->setExpanded(false);
    EXPECT_TRUE(SameImage(beta->icon(0), form.Images.Image(8)));

    // A folder whose subfolders went meanwhile: the expansion is refused.
    QTreeWidgetItem* gamma = driveNode->child(2);
    // The placeholder dates from the reading of the drive, when "deep" still existed. The
    // expansion now finds nothing, so the node closes and keeps the placeholder for another try,
    // without a message.
    fs::remove_all(drive.Path() / "gamma" / "deep");
    gamma->setExpanded(true);
    EXPECT_FALSE(gamma->isExpanded());
    EXPECT_TRUE(TSelectRemoteFolderForm::HasPlaceholder(gamma));
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

TEST_F(SelectRemoteFolderServerTest, CreatedFolderAppearsAfterReading) {
    QTreeWidgetItem* driveNode = DriveT();
    ASSERT_NE(driveNode, nullptr);
    // Nothing selected: nothing to create under.
    EXPECT_FALSE(form.CreateFolderBtn->isEnabled());
    driveNode->setExpanded(true);
    QTreeWidgetItem* alpha = driveNode->child(0);
    // The new folder is made under the current item, so selecting Alpha both enables the button
    // and chooses the parent.
    form.Tree->setCurrentItem(alpha);
    EXPECT_TRUE(form.CreateFolderBtn->isEnabled());
    WhenFormModal<TCreateFolderForm>([](TCreateFolderForm& names) {
        names.FolderName->setText("новая");
        names.CreateBtn->click();
    });
    form.CreateFolderBtn->click();
    EXPECT_TRUE(fs::is_directory(drive.Path() / "Alpha" / "новая"));
    EXPECT_EQ(ChildTexts(alpha), std::vector<std::string>{"новая"});
    EXPECT_TRUE(scoped.prompter->asked.empty());

    // A name the server cannot make: its error reaches the caller.
    std::ofstream(drive.Path() / "Alpha" / "file") << "x";
    // A plain file already has this name, so the server cannot make a folder of it.
    WhenFormModal<TCreateFolderForm>([](TCreateFolderForm& names) {
        names.FolderName->setText("file");
        names.CreateBtn->click();
    });
    // Called directly and not by a click, so that the exception reaches the test without passing
    // through Qt's signal handling. Alpha is still the current item.
    EXPECT_NE(MessageOf<Exception>([&] { form.CreateFolder(); }), "");
    // The failure leaves the node as it was, and the plain file is not listed among the folders.
    EXPECT_EQ(ChildTexts(alpha), std::vector<std::string>{"новая"});
}

TEST_F(SelectRemoteFolderServerTest, OkWithoutASelectionGivesTheHint) {
    // Without a current item OK shows the hint and leaves the result unset, so the form can still
    // be used for the second half of the test.
    form.OkBtn->click();
    EXPECT_NE(form.result(), mrOk);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "Подсказка: Перед тем, как нажать кнопку \"Далее\", выделите папку, в которой размещена база данных.");

    QTreeWidgetItem* driveNode = DriveT();
    ASSERT_NE(driveNode, nullptr);
    driveNode->setExpanded(true);
    form.Tree->setCurrentItem(driveNode->child(1));
    form.OkBtn->click();
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(form.SelectedFolder(), "T:\\beta");
}

TEST_F(SelectRemoteFolderServerTest, RemoteErrorsWhileExpandingAreShownAndTheNodeStaysClosed) {
    QTreeWidgetItem* driveNode = DriveT();
    ASSERT_NE(driveNode, nullptr);
    // The drives were read by Init, so the server is ended after the node exists and the expansion
    // is the request that fails. Unlike a folder found empty, this gives one message.
    fixture.Kill();
    driveNode->setExpanded(true);
    EXPECT_FALSE(driveNode->isExpanded());
    EXPECT_TRUE(TSelectRemoteFolderForm::HasPlaceholder(driveNode));
    EXPECT_EQ(scoped.prompter->asked.size(), 1u);
}

TEST_F(SelectRemoteFolderServerTest, TheDialogGivesTheSelectedPath) {
    // SelectRemoteFolder opens a form of its own, so the hook looks for drive T in that dialog and
    // not in the fixture's form.
    WhenFormModal<TSelectRemoteFolderForm>([](TSelectRemoteFolderForm& dialog) {
        QTreeWidgetItem* driveNode = test::DriveNode(dialog, "T");
        ASSERT_NE(driveNode, nullptr);
        driveNode->setExpanded(true);
        dialog.Tree->setCurrentItem(driveNode->child(2));
        dialog.OkBtn->click();
    });
    // Starts with another existing folder, so the result "T:\\gamma" can come only from the
    // selection made in the dialog.
    std::string folder = "T:\\beta";
    EXPECT_TRUE(SelectRemoteFolder(computer, "Выберите папку", folder));
    EXPECT_EQ(folder, "T:\\gamma");
}

} // namespace
} // namespace korvo

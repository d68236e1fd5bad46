// The database form: its modes and driver fields without a server, then
// creating, attaching and changing databases of a started KorvoServer, the
// checks of the OK button, a refused request and the browse buttons.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "admin/AdminTesting.h"
#include "admin/FormKorvoDbConnection.h"
#include "baseui/LongOperations.h"
#include "baseui/ScriptedPrompter.h"
#include "remote/KorvoServerXMLRequests.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "support/KorvoServerFixture.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::ScopedPrompter;
using test::TKorvoServerFixture;
using test::WhenFormModal;

// Shown: not hidden inside its form (the form itself is never shown here).
bool Shown(const TKorvoDbFormItem& item) {
    // isVisible would also depend on the parents being shown and so be false throughout; isHidden
    // reports the item's own state.
    return !item.Item->isHidden();
}

// The mode decides the texts, which items appear and whether the database can be altered.
// Attaching hides the caption, and the properties show the database group but disable it.
TEST(KorvoDbForm, ModesSetCaptionsAndParts) {
    struct TCase {
        TKorvoDbFormMode Mode;
        const char* Title;
        const char* Ok;
        bool Caption, Id, DbEnabled;
        uint8_t Options;
    };
    // The options value is handed on to the file dialog: the 6 of the create mode is what
    // BrowseButtonsChooseOnTheServer finds in the opened dialog.
    const TCase cases[] = {
        {kfmCreate, "Создание новой базы Korvo", "Создать", true, false, true, 6},
        {kfmAttach, "Подключение существующей базы Korvo", "Подключить", false, false, true, 1},
        {kfmProperties, "Свойства базы Korvo", "Готово", true, true, false, 0},
    };
    for (const TCase& each : cases) {
        TKorvoDbConnectionFormDx form;
        // Init sets the mode without touching the server or the administration object, so both may
        // be null here.
        form.Init(nullptr, nullptr, each.Mode);
        EXPECT_EQ(form.windowTitle().toStdString(), each.Title);
        EXPECT_EQ(form.OkBtn->text().toStdString(), each.Ok);
        EXPECT_EQ(Shown(form.CaptionItem), each.Caption) << each.Title;
        EXPECT_EQ(Shown(form.IdItem), each.Id) << each.Title;
        EXPECT_EQ(form.DbGroup->isEnabled(), each.DbEnabled) << each.Title;
        EXPECT_EQ(form.FileDialogOptions(), each.Options) << each.Title;
        EXPECT_EQ(form.CancelBtn->text().toStdString(), "Отмена");
    }
}

// Init is not called, so this is the state the constructor leaves.
TEST(KorvoDbForm, DefaultsAndCheckBoxesShowTheirItems) {
    TKorvoDbConnectionFormDx form;
    EXPECT_EQ(form.DbPanel.Driver->currentIndex(), 0);
    EXPECT_EQ(form.SemPanel.Driver->currentIndex(), 0);
    // A folder has to be picked with its button, while a file name may also be typed, as for a
    // database yet to be created.
    EXPECT_TRUE(form.DbPanel.Folder.Edit->isReadOnly());
    EXPECT_FALSE(form.DbPanel.File.Edit->isReadOnly());
    EXPECT_EQ(form.DbPanel.Password.Edit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.IdItem.Edit->isReadOnly());
    // These boxes work in reverse: checked means the plain case, with nothing more to fill in, and
    // unchecking one brings up its item.
    const std::pair<QCheckBox*, QWidget*> dependents[] = {{form.SemWithDb, form.SemPanel.Panel},
                                                          {form.RastersDirect, form.RastersFolder.Item},
                                                          {form.FullAccess, form.PrefsFolder.Item}};
    for (const auto& [box, item] : dependents) {
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(item->isHidden());
        // Clicked off and on again, so that hiding is tested as well as showing and the form ends
        // as it began.
        box->click();
        EXPECT_FALSE(item->isHidden());
        box->click();
        EXPECT_TRUE(item->isHidden());
    }
    // Unlike the three boxes above, the journals start switched off.
    for (QCheckBox* log : {form.SysObjectsLog, form.MapObjectsLog, form.AuditLog})
        EXPECT_FALSE(log->isChecked());
}

TEST(KorvoDbForm, DriverChoiceShowsItsFields) {
    struct TCase {
        int Index;
        bool Server, Login, Database, Folder, File;
        const char* ServerCaption;
    };
    // Drivers 0 and 1 log in to a server, 2 needs a folder and 3 a file; -1 is no choice and hides
    // everything. Driver 1 names a service instead of a server and has no separate database, and
    // the rows after it check that the caption changes back.
    const TCase cases[] = {
        {0, true, true, true, false, false, "Сервер"},
        {1, true, true, false, false, false, "Служба"},
        {2, false, false, false, true, false, "Сервер"},
        {3, false, false, false, false, true, "Сервер"},
        {-1, false, false, false, false, false, "Сервер"},
    };
    TKorvoDbConnectionFormDx form;
    // Both panels are of one type and must behave alike. The form is kept between the rows, so
    // each choice also has to hide what the previous one showed.
    for (TKorvoDbDriverPanel* panel : {&form.DbPanel, &form.SemPanel}) {
        for (const TCase& each : cases) {
            panel->Driver->setCurrentIndex(each.Index);
            EXPECT_EQ(Shown(panel->Server), each.Server) << each.Index;
            EXPECT_EQ(Shown(panel->Login), each.Login) << each.Index;
            // The password has no column of its own: it appears and disappears together with the
            // login.
            EXPECT_EQ(Shown(panel->Password), each.Login) << each.Index;
            EXPECT_EQ(Shown(panel->Database), each.Database) << each.Index;
            EXPECT_EQ(Shown(panel->Folder), each.Folder) << each.Index;
            EXPECT_EQ(Shown(panel->File), each.File) << each.Index;
            EXPECT_EQ(panel->Server.Caption->text().toStdString(), each.ServerCaption) << each.Index;
        }
    }
    // The loop ended with no driver chosen, so the index is set again; the tip depends on the
    // driver just as the caption does.
    form.DbPanel.Driver->setCurrentIndex(0);
    EXPECT_EQ(form.DbPanel.Server.Caption->toolTip().toStdString(),
              "Имя сервера.\r\nЧерез запятую можно указать номер порта TCP для подключения к серверу.");
    form.DbPanel.Driver->setCurrentIndex(1);
    EXPECT_EQ(form.DbPanel.Server.Caption->toolTip().toStdString(), "Имя службы в виде: server/service.");
}

TEST(KorvoDbForm, LoadingAndDescribingRoundTrip) {
    // The result is compared with this text as a whole, so the elements must stand in the order in
    // which BuildKorvoDbElement writes them.
    const ComPtr<TXmlDDocument> document = ParseXmlText(
        "<KorvoDb><VectorDbConnectionParams><driver name=\"ADO.ORACLE\">"
        "<param name=\"service-name\">h/s</param><param name=\"login-name\">u</param>"
        "<param name=\"login-password\">p &lt;1</param></driver></VectorDbConnectionParams>"
        "<SemDbConnectionParams><driver name=\"BDE.Paradox\"><param name=\"folder\">C:\\sem</param></driver>"
        "</SemDbConnectionParams><ReadOnlyMode PrefsFolder=\"C:\\prefs\"/><Rasters Folder=\"C:\\r\"/>"
        "<MapObjectsLog/></KorvoDb>");
    const TXmlDElement& korvoDb = *document->GetDocumentElement();
    TKorvoDbConnectionFormDx form;
    TKorvoDbDescription description = ReadKorvoDbElement(korvoDb);
    // The element contains neither an identifier nor a caption, so they are added to the
    // description separately before loading.
    description.Id = "{1}";
    description.Caption = "Карта";
    form.Load(description);
    EXPECT_EQ(form.DbPanel.Driver->currentIndex(), 1);
    EXPECT_EQ(form.DbPanel.Server.Edit->text(), "h/s");
    // The escaped "&lt;" of the document is shown as a plain character and has to be escaped again
    // when the element is built.
    EXPECT_EQ(form.DbPanel.Password.Edit->text(), "p <1");
    // The box is cleared because the element has its own SemDbConnectionParams. ReadOnlyMode and
    // Rasters clear their boxes in the same way: it is the presence of an element that counts.
    EXPECT_FALSE(form.SemWithDb->isChecked());
    EXPECT_FALSE(form.SemPanel.Panel->isHidden());
    EXPECT_EQ(form.SemPanel.Folder.Edit->text(), "C:\\sem");
    EXPECT_FALSE(form.FullAccess->isChecked());
    EXPECT_EQ(form.PrefsFolder.Edit->text(), "C:\\prefs");
    EXPECT_FALSE(form.RastersDirect->isChecked());
    EXPECT_FALSE(form.RastersFolder.Item->isHidden());
    EXPECT_EQ(form.RastersFolder.Edit->text(), "C:\\r");
    EXPECT_FALSE(form.SysObjectsLog->isChecked());
    EXPECT_TRUE(form.MapObjectsLog->isChecked());
    EXPECT_FALSE(form.AuditLog->isChecked());
    EXPECT_EQ(form.IdItem.Edit->text(), "{1}");
    EXPECT_EQ(form.CaptionItem.Edit->text(), "Карта");
    // Nothing was edited, so the form must give back the same XML; a field lost in either
    // direction would show up here.
    EXPECT_EQ(BuildKorvoDbElement(form.Describe())->GetXml(), korvoDb.GetXml());

    // A driver the form does not know.
    const ComPtr<TXmlDDocument> unknown = ParseXmlText(
        "<KorvoDb><VectorDbConnectionParams><driver name=\"SQLite \"/></VectorDbConnectionParams></KorvoDb>");
    // The name ends with a blank. It is refused with an exception while reading, not turned into
    // "no driver", so the form cannot be loaded with half a description.
    EXPECT_THROW(ReadKorvoDbElement(*unknown->GetDocumentElement()), Exception);
}

// ---- against a started server

class KorvoDbFormServerTest : public ::testing::Test {
protected:
    // The members are built in the order of their declaration, each from the one before: the
    // fixture needs the path of the temporary folder for drive "T", the client needs the running
    // fixture, and so on up to the administration object.
    KorvoDbFormServerTest()
        : fixture("<drive letter=\"T\" path=\"" + drive.Path().string() + "\"/>"),
          client(fixture.Connect()),
          server(client->CreateKorvoServer()),
          admin(server->GetAdmin("")) {
        requests.Init(server.Get());
        // This setting lies outside the fixture, so the destructor has to put it back to 0 for the
        // tests that follow.
        SetLongOperationFormMode(1);
    }
    ~KorvoDbFormServerTest() override {
        SetLongOperationFormMode(0);
        // Runs in the destructor body, while the server and client members still exist.
        requests.Done();
    }

    int DatabaseCount() const { return int(server->GetDatabases().ElementCount()); }
    // The qualification is needed: the member hides the helper of the same name, and an
    // unqualified call would look for it here.
    std::string DbIdByCaption(const std::string& caption) const { return test::DbIdByCaption(*server, caption); }
    // The "KorvoDb" element the server keeps for the database.
    ComPtr<TXmlDElement> KorvoDbOf(const std::string& dbId) {
        const ComPtr<TXmlDDocument> info = requests.GetExtraDbInformation(dbId);
        TXmlDNode* korvoDb = info->GetDocumentElement()->FindChild("KorvoDb");
        // Null when the server keeps no such element, so a test should check the pointer before
        // using it. The returned pointer holds the element once "info" is gone.
        return ComPtr<TXmlDElement>(static_cast<TXmlDElement*>(korvoDb));
    }
    std::string LastOperationText() const {
        // The operation form may not exist yet, which gives an empty text. Its last name can still
        // be read after the operation has ended, and the tests rely on that.
        return LongOperationForm() ? LongOperationForm()->OperationName->text().toStdString() : std::string();
    }
    static void ChooseSQLiteFile(TKorvoDbConnectionFormDx& form, const std::string& file) {
        form.DbPanel.Driver->setCurrentIndex(dkSQLite);
        form.DbPanel.File.Edit->setText(QString::fromStdString(file));
    }
    // A form in create mode filled for a SQLite file.
    void FillSQLite(TKorvoDbConnectionFormDx& form, const std::string& caption, const std::string& file) {
        form.Init(server, admin, kfmCreate);
        form.CaptionItem.Edit->setText(QString::fromStdString(caption));
        ChooseSQLiteFile(form, file);
    }

    const ScopedPrompter scoped;
    // Must stay above the fixture, whose constructor argument uses its path. Being destroyed in
    // reverse order, the folder also outlives the server that has files in it.
    const test::TempDir drive;
    TKorvoServerFixture fixture;
    ComPtr<IKorvoClient> client;
    ComPtr<IKorvoServer> server;
    ComPtr<IKorvoServerAdminObject> admin;
    TServerXMLRequest requests;
};

TEST_F(KorvoDbFormServerTest, CreatedDatabaseIsListedAndItsPropertiesRoundTrip) {
    const std::string file = (drive.Path() / "t.db").string();
    WhenFormModal<TKorvoDbConnectionFormDx>([&](TKorvoDbConnectionFormDx& form) {
        EXPECT_EQ(form.Mode(), kfmCreate);
        form.CaptionItem.Edit->setText("T");
        ChooseSQLiteFile(form, file);
        form.OkBtn->click();
    });
    ASSERT_TRUE(ShowCreateDbForm(server, admin));
    EXPECT_TRUE(scoped.prompter->asked.empty());
    EXPECT_EQ(LastOperationText(), "Создание базы Korvo");
    // The long operation was closed again; a depth above zero would mean that a begin was left
    // without its end.
    EXPECT_EQ(LongOperationDepth(), 0);
    EXPECT_TRUE(fs::exists(file));
    const std::string dbId = DbIdByCaption("T");
    ASSERT_FALSE(dbId.empty());

    const ComPtr<TXmlDElement> korvoDb = KorvoDbOf(dbId);
    ASSERT_TRUE(korvoDb);
    // Filled inside the driver but compared after the call, so it has to live outside the lambda.
    std::string built;
    WhenFormModal<TKorvoDbConnectionFormDx>([&](TKorvoDbConnectionFormDx& form) {
        EXPECT_EQ(form.Mode(), kfmProperties);
        EXPECT_EQ(form.IdItem.Edit->text().toStdString(), dbId);
        EXPECT_EQ(form.CaptionItem.Edit->text(), "T");
        EXPECT_EQ(form.DbPanel.File.Edit->text().toStdString(), file);
        built = BuildKorvoDbElement(form.Describe())->GetXml();
        form.OkBtn->click();
    });
    // Starts as true, so that the false expected below must have been written by the call.
    bool changed = true;
    // The result says that the form was confirmed, and "changed" whether anything differs; here
    // they disagree.
    EXPECT_TRUE(EditKorvoDbProperties(server, admin, dbId, changed, *korvoDb, "T"));
    EXPECT_EQ(built, korvoDb->GetXml());
    EXPECT_FALSE(changed);
    // The previous text was that of the creation, so the request was made even though nothing had
    // been changed.
    EXPECT_EQ(LastOperationText(), "Изменение параметров");

    // A checked log is a change; the server keeps it.
    WhenFormModal<TKorvoDbConnectionFormDx>([&](TKorvoDbConnectionFormDx& form) {
        form.AuditLog->click();
        form.CaptionItem.Edit->setText("T2");
        form.OkBtn->click();
    });
    EXPECT_TRUE(EditKorvoDbProperties(server, admin, dbId, changed, *korvoDb, "T"));
    EXPECT_TRUE(changed);
    // The database is found under its new caption with the old identifier: renaming does not make
    // a new database.
    EXPECT_EQ(DbIdByCaption("T2"), dbId);
    EXPECT_TRUE(KorvoDbOf(dbId)->FindChild("KorvoAuditLog"));

    // Cancel: nothing sent.
    WhenFormModal<TKorvoDbConnectionFormDx>([](TKorvoDbConnectionFormDx& form) { form.CancelBtn->click(); });
    EXPECT_FALSE(EditKorvoDbProperties(server, admin, dbId, changed, *korvoDb, "T2"));
    // The visit before left this true, so cancelling has to reset it as well as return false.
    EXPECT_FALSE(changed);
}

TEST_F(KorvoDbFormServerTest, CreateSendsOnlyWhatIsChecked) {
    TKorvoDbConnectionFormDx form;
    // Texts reach the server as typed.
    FillSQLite(form, "Новая <&\"", (drive.Path() / "n&<.db").string());
    form.SysObjectsLog->click();
    // The form is not run modally here; the click alone carries out the request and sets the
    // result.
    form.OkBtn->click();
    ASSERT_EQ(form.result(), mrOk);
    const ComPtr<TXmlDElement>& sent = form.Sent();
    ASSERT_TRUE(sent);
    // A box in its default state leaves its element out altogether, not present but empty, because
    // presence alone already has a meaning.
    EXPECT_FALSE(sent->FindChild("SemDbConnectionParams"));
    EXPECT_FALSE(sent->FindChild("ReadOnlyMode"));
    EXPECT_FALSE(sent->FindChild("Rasters"));
    EXPECT_FALSE(sent->FindChild("MapObjectsLog"));
    const TXmlDNode* log = sent->FindChild("SysObjectsLog");
    ASSERT_TRUE(log);
    // A journal is switched on by the bare element, which carries no content.
    EXPECT_FALSE(log->HasChildNodes());
    const std::string dbId = DbIdByCaption("Новая <&\"");
    ASSERT_FALSE(dbId.empty());
    EXPECT_TRUE(KorvoDbOf(dbId)->FindChild("SysObjectsLog"));
    EXPECT_TRUE(fs::exists(drive.Path() / "n&<.db"));
}

TEST_F(KorvoDbFormServerTest, AttachWithAnEmptyCaptionIsAccepted) {
    const std::string file = (drive.Path() / "a.db").string();
    {
        // Creates the database to be attached later; the block destroys this form before the next
        // one opens.
        TKorvoDbConnectionFormDx form;
        FillSQLite(form, "A", file);
        form.OkBtn->click();
        ASSERT_EQ(form.result(), mrOk);
    }
    const std::string dbId = DbIdByCaption("A");
    ASSERT_FALSE(dbId.empty());
    // Detaching takes the database off the server's list but keeps its file, which is what the
    // attach form then opens.
    admin->DetachDatabase(dbId);
    // Counted after the detach, so the attached database makes exactly one more.
    const int before = DatabaseCount();

    WhenFormModal<TKorvoDbConnectionFormDx>([&](TKorvoDbConnectionFormDx& form) {
        // The user has no way to enter a caption in this mode, so the caption check of the OK
        // button must not apply.
        EXPECT_TRUE(form.CaptionItem.Item->isHidden());
        ChooseSQLiteFile(form, file);
        form.OkBtn->click();
    });
    EXPECT_TRUE(ShowAttachDbForm(server, admin));
    EXPECT_TRUE(scoped.prompter->asked.empty());
    EXPECT_EQ(LastOperationText(), "Подключение базы Korvo");
    EXPECT_EQ(DatabaseCount(), before + 1);
}

// The raster folder, then the profiles folder, then the caption; each check
// keeps the form and sends nothing.
TEST_F(KorvoDbFormServerTest, OkChecksInOrder) {
    TKorvoDbConnectionFormDx form;
    // The empty caption is the third failure. The two clicks below add the others, so all three
    // checks fail at the start and the messages reveal their order.
    FillSQLite(form, "", (drive.Path() / "c.db").string());
    form.RastersDirect->click();
    form.FullAccess->click();
    const int before = DatabaseCount();
    // Each step pairs the message expected now with the repair that lets the next click get as far
    // as the following check.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"Не указана папка для размещения растров", [&] { form.RastersFolder.Edit->setText("T:\\r"); }},
        {"Не указана папка для размещения пользовательских профилей",
         [&] { form.PrefsFolder.Edit->setText("T:\\p"); }},
        {"Не задано название базы", [&] { form.CaptionItem.Edit->setText("C"); }},
    };
    for (const auto& [message, fix] : steps) {
        // Cleared for each click, so that a count of one means a single message: the checks stop
        // at the first failure.
        scoped.prompter->asked.clear();
        form.OkBtn->click();
        EXPECT_NE(form.result(), mrOk) << message;
        ASSERT_EQ(scoped.prompter->asked.size(), 1u) << message;
        EXPECT_EQ(scoped.prompter->asked[0].text, message);
        EXPECT_FALSE(form.Sent());
        EXPECT_EQ(DatabaseCount(), before);
        fix();
    }
    scoped.prompter->asked.clear();
    form.OkBtn->click();
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_TRUE(scoped.prompter->asked.empty());
    ASSERT_TRUE(form.Sent());
    const auto* rasters = static_cast<const TXmlDElement*>(form.Sent()->FindChild("Rasters"));
    ASSERT_TRUE(rasters);
    EXPECT_EQ(rasters->GetAttributeDef("Folder", ""), "T:\\r");
    const auto* readOnly = static_cast<const TXmlDElement*>(form.Sent()->FindChild("ReadOnlyMode"));
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->GetAttributeDef("PrefsFolder", ""), "T:\\p");
    // Just one more database after four clicks: the three refused ones created nothing.
    EXPECT_EQ(DatabaseCount(), before + 1);
}

TEST_F(KorvoDbFormServerTest, AFailedRequestKeepsTheForm) {
    TKorvoDbConnectionFormDx form;
    FillSQLite(form, "F", (drive.Path() / "f.db").string());
    // Stopped after the form has been filled, so that the request of the OK button is the one to
    // fail.
    fixture.Kill();
    form.OkBtn->click();
    EXPECT_NE(form.result(), mrOk);
    EXPECT_EQ(scoped.prompter->asked.size(), 1u);
    // The operation has to be closed on the failure path too, or it would stay open after the
    // error.
    EXPECT_EQ(LongOperationDepth(), 0);
    EXPECT_EQ(LastOperationText(), "Создание базы Korvo");
    // Set by a successful request only: the attempt was made, as the operation text shows, yet
    // nothing counts as sent.
    EXPECT_FALSE(form.Sent());
}

TEST_F(KorvoDbFormServerTest, BrowseButtonsChooseOnTheServer) {
    // Drive "T" stands for the temporary folder, so this directory is listed by the server as
    // "T:\db".
    fs::create_directories(drive.Path() / "db");
    TKorvoDbConnectionFormDx form;
    form.Init(server, admin, kfmCreate);
    form.DbPanel.Driver->setCurrentIndex(dkParadox);
    test::WhenFirstFolderChosen("Выберите папку, в которой расположена база данных:", "T");
    form.DbPanel.Folder.Browse->click();
    EXPECT_EQ(form.DbPanel.Folder.Edit->text(), "T:\\db");

    // The semantics, profiles and raster items are hidden by default, but their buttons are
    // enabled, and click() works on a hidden button. These dialogs are cancelled, since only the
    // prompt matters.
    const std::pair<QPushButton*, const char*> folders[] = {
        {form.SemPanel.Folder.Browse, "Выберите папку, в которой расположена семантика"},
        {form.PrefsFolder.Browse, "Выберите папку с профилями"},
        {form.RastersFolder.Browse, "Выберите папку с растрами"},
    };
    for (const auto& [button, prompt] : folders) {
        // The copy in the capture is needed because C++17 does not let a lambda capture a
        // structured binding by its name.
        WhenFormModal<TSelectRemoteFolderForm>([prompt = prompt](TSelectRemoteFolderForm& dialog) {
            EXPECT_EQ(dialog.PromptLabel->text().toStdString(), prompt);
            dialog.CancelBtn->click();
        });
        button->click();
    }
    EXPECT_TRUE(form.RastersFolder.Edit->text().isEmpty());

    const std::pair<QPushButton*, const char*> files[] = {
        {form.DbPanel.File.Browse, "Выберите файл, в котором расположена база данных:"},
        {form.SemPanel.File.Browse, "Выберите файл, в котором расположены семантические данные:"},
    };
    for (const auto& [button, prompt] : files) {
        WhenFormModal<TRemoteOpenDialogsForm>([prompt = prompt](TRemoteOpenDialogsForm& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), prompt);
            EXPECT_EQ(dialog.Options, 6);
            ASSERT_EQ(dialog.FileTypes->count(), 2);
            EXPECT_EQ(dialog.FileTypes->itemText(0).toStdString(), "Базы данных Korvo (*.korvo)");
            // The second type with "*.*" lets the user reach databases whose files have another
            // extension.
            EXPECT_EQ(dialog.Masks, (std::vector<std::string>{"*.korvo", "*.*"}));
            // No such file exists on the drive. In create mode the dialog has to accept a new
            // name, since the database is yet to be made.
            dialog.FileName->setText("T:\\db\\new.korvo");
            dialog.OpenBtn->click();
        });
        button->click();
    }
    // Each button fills the field of its own panel with the server's path, not a local one.
    EXPECT_EQ(form.DbPanel.File.Edit->text(), "T:\\db\\new.korvo");
    EXPECT_EQ(form.SemPanel.File.Edit->text(), "T:\\db\\new.korvo");
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

} // namespace
} // namespace korvo

// The add-database wizard: the pages, their buttons and routes, the states
// of a location, the name check, the connection text, an attachment that the
// extra information cannot follow (stand-in server objects), and adding a
// Paradox folder to a started KorvoServer.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/AddDbLinks.h"
#include "admin/AdminStubServer.h"
#include "admin/AdminTesting.h"
#include "baseui/LongOperations.h"
#include "baseui/ScriptedPrompter.h"
#include "remote/KorvoServerXMLRequests.h"
#include "support/KorvoServerFixture.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::ScopedPrompter;
using test::TStubAdmin;
using test::TStubServer;
using test::WhenFormModal;

// Drives the wizard by clicking its buttons and checks the page reached, the calls the server
// received and the messages shown. The stub tests set admin->State to choose what the location
// check reports, and read admin->Calls to see what was asked for. The server test works with a
// started server and a temporary folder, and reads the attached database and its extra information
// back from that server. In both fixtures a scripted prompter gathers the messages in asked; tests
// clear this list and Calls where a check should cover a single step.
constexpr const char* ForgottenName = "ВНИМАНИЕ! Вы забыли ввести название базы данных.";

// Shown inside its form (the form itself is not shown).
bool Shown(const QWidget* widget) {
    // isVisible would be false for any child of a form that is not shown; isHidden tells only
    // whether the widget itself was hidden.
    return !widget->isHidden();
}

// Next from the access-mode page to the location page, with a Paradox folder.
void ToLocation(TAddDbLinkForm& form, const std::string& folder) {
    form.NextBtn->click();
    form.NextBtn->click();
    // A failed ASSERT leaves only this helper; the calling test goes on. Callers therefore check
    // the page again after their next step.
    ASSERT_EQ(form.Page(), adpLocation);
    form.Location->ParadoxRadio->click();
    form.Location->ParadoxFolder->setText(QString::fromStdString(folder));
}

std::string PdoxText(const std::string& folder, const std::string& more = "") {
    // A quote mark inside a value is doubled, so the four quotes in a row are a value of one quote
    // mark. The text in more goes right before the closing bracket and has to start with a blank.
    return "<DB ENGINE=\"PDOX\" FOLDER=\"" + folder + "\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\"" + more + ">";
}

class AddDbLinkStubTest : public ::testing::Test {
protected:
    AddDbLinkStubTest() {
        // This setting outlives the form, so the destructor puts it back to 0 for the tests that
        // follow.
        SetLongOperationFormMode(1);
        form.Init(false, ComPtr<IKorvoServer>(server.Get()), ComPtr<IKorvoServerAdminObject>(admin.Get()));
    }
    ~AddDbLinkStubTest() override { SetLongOperationFormMode(0); }

    void ExpectButtons(bool back, bool next, const char* cancel) const { ExpectButtonsOf(form, back, next, cancel); }
    static void ExpectButtonsOf(const TAddDbLinkForm& form, bool back, bool next, const char* cancel) {
        EXPECT_EQ(form.BackBtn->isEnabled(), back) << form.Page();
        EXPECT_EQ(form.NextBtn->isEnabled(), next) << form.Page();
        // Exactly one of the two buttons is the default: Next while it can be used, otherwise
        // Cancel. The page number is printed with a failure, as this check is called from several
        // pages.
        EXPECT_EQ(form.NextBtn->isDefault(), next) << form.Page();
        EXPECT_EQ(form.CancelBtn->isDefault(), !next) << form.Page();
        EXPECT_EQ(form.CancelBtn->text().toStdString(), cancel) << form.Page();
    }

    // The first member, so the scripted prompter is in place before the form is made and until
    // after it is destroyed.
    const ScopedPrompter scoped;
    ComPtr<TStubServer> server{new TStubServer};
    ComPtr<TStubAdmin> admin{new TStubAdmin};
    TAddDbLinkForm form;
};

TEST_F(AddDbLinkStubTest, PagesButtonsAndFolders) {
    EXPECT_EQ(form.Pages->count(), 8);
    EXPECT_EQ(form.Page(), adpAccessMode);
    EXPECT_EQ(form.BackBtn->text().toStdString(), "< Назад");
    EXPECT_EQ(form.NextBtn->text().toStdString(), "Далее >");
    ExpectButtons(false, true, "Отмена");
    EXPECT_TRUE(form.FullAccess->isChecked());
    // The folder field belongs to read-only access; with full access it is disabled and its icon
    // hidden.
    EXPECT_FALSE(form.PrefsFolder.Edit->isEnabled());
    EXPECT_FALSE(Shown(form.PrefsIcon));
    form.ReadOnlyAccess->click();
    EXPECT_TRUE(form.PrefsFolder.Label->isEnabled());
    EXPECT_TRUE(form.PrefsFolder.Edit->isEnabled());
    EXPECT_TRUE(form.PrefsFolder.Browse->isEnabled());
    EXPECT_TRUE(Shown(form.PrefsIcon));
    EXPECT_EQ(form.PrefsIcon->Icon(), diToDo);

    form.NextBtn->click();
    EXPECT_EQ(form.Page(), adpRasterAccess);
    ExpectButtons(true, true, "Отмена");
    EXPECT_TRUE(form.DirectRasters->isChecked());
    EXPECT_FALSE(form.RastersFolder.Browse->isEnabled());
    form.ServerRasters->click();
    EXPECT_TRUE(form.RastersFolder.Browse->isEnabled());
    EXPECT_TRUE(Shown(form.RastersIcon));

    form.NextBtn->click();
    EXPECT_EQ(form.Page(), adpLocation);
    // The location page opens with another engine selected, which is why ToLocation clicks the
    // Paradox button before it sets the folder.
    EXPECT_EQ(form.Location->ActiveEngine(), dleOleDb);
    form.BackBtn->click();
    EXPECT_EQ(form.Page(), adpRasterAccess);
    form.BackBtn->click();
    EXPECT_EQ(form.Page(), adpAccessMode);
    // Walking through the pages and back must not raise any message.
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

TEST_F(AddDbLinkStubTest, StatesOfTheLocationAndTheWaysBack) {
    struct TCase {
        int32_t State;
        TAddDbLinkPage Page;
        bool Message;
    };
    // Each row gives the state reported by the server, the page Next leads to, and whether a
    // message appears. State 2 leads to the upgrade page, for instance; 5, 1 and 7 all stay on the
    // location page, but only 5 explains itself with a message.
    const TCase cases[] = {
        {0, adpNewName, false},      {2, adpUpgrade, false}, {3, adpUpgradeWithName, false},
        {4, adpSemLocation, false},  {5, adpLocation, true}, {1, adpLocation, false},
        {7, adpLocation, false},
    };
    ToLocation(form, "/data/maps");
    for (const TCase& each : cases) {
        admin->State = each.State;
        // Both lists are emptied before the click, so the checks below see exactly what this one
        // Next caused: a single state query and at most one message.
        admin->Calls.clear();
        scoped.prompter->asked.clear();
        form.NextBtn->click();
        EXPECT_EQ(form.Page(), each.Page) << each.State;
        EXPECT_EQ(admin->Calls, std::vector<std::string>{"GetDatabaseState " + PdoxText("/data/maps")}) << each.State;
        ASSERT_EQ(scoped.prompter->asked.size(), each.Message ? 1u : 0u) << each.State;
        if (each.Message) {
            EXPECT_EQ(scoped.prompter->asked[0].text,
                      "Указанное Вами местоположение содержит базу данных Korvo более поздней версии чем сервер "
                      "данных. Для работы с этой базой данных Вам необходимо обновить сервер данных Korvo.");
        }
        // Back is clicked only if the page was left. From the location page it would lead to the
        // raster page, and the next case would start from the wrong place.
        if (form.Page() != adpLocation) form.BackBtn->click();
        EXPECT_EQ(form.Page(), adpLocation) << each.State;
    }

    // The upgrade page leads on without a name; back returns to it.
    admin->State = 2;
    // The first Next asks for the state and opens the upgrade page, the second leaves it for the
    // attribute page.
    form.NextBtn->click();
    form.NextBtn->click();
    EXPECT_EQ(form.Page(), adpSemLocation);
    // The attribute page can be reached from several pages, so the form remembers which one it
    // came from and Back returns there.
    EXPECT_EQ(form.SemEnteredFrom(), adpUpgrade);
    EXPECT_EQ(form.DbName(), "");
    form.BackBtn->click();
    EXPECT_EQ(form.Page(), adpUpgrade);
}

TEST_F(AddDbLinkStubTest, ANameMustBeGiven) {
    ToLocation(form, "/data/maps");
    // Two pages ask for a name, each with a field of its own; both have to apply the same rule.
    for (const auto& [state, page] : {std::pair{0, adpNewName}, std::pair{3, adpUpgradeWithName}}) {
        admin->State = state;
        form.NextBtn->click();
        ASSERT_EQ(form.Page(), page);
        QLineEdit* name = page == adpNewName ? form.NewDbName : form.UpgradeDbName;
        // Blanks alone count as no name: the page stays and the reminder appears.
        name->setText("   ");
        scoped.prompter->asked.clear();
        form.NextBtn->click();
        EXPECT_EQ(form.Page(), page);
        ASSERT_EQ(scoped.prompter->asked.size(), 1u);
        EXPECT_EQ(scoped.prompter->asked[0].text, ForgottenName);
        // The blanks around the name are removed, the one inside stays.
        name->setText(" Карта города ");
        form.NextBtn->click();
        EXPECT_EQ(form.Page(), adpSemLocation);
        EXPECT_EQ(form.DbName(), "Карта города");
        EXPECT_EQ(form.SemEnteredFrom(), page);
        form.BackBtn->click();
        EXPECT_EQ(form.Page(), page);
        // The second Back returns to the location page, where the next state is tried.
        form.BackBtn->click();
    }
}

TEST_F(AddDbLinkStubTest, ConnectionTextOfAccessAndRasters) {
    ToLocation(form, "/data/maps");
    // Full access and direct rasters, the initial choices, add nothing to the location's own text.
    EXPECT_EQ(form.ConnectionText(), PdoxText("/data/maps"));
    form.ReadOnlyAccess->setChecked(true);
    form.PrefsFolder.Edit->setText("T:\\prefs");
    form.ServerRasters->setChecked(true);
    // A folder of blanks adds nothing.
    form.RastersFolder.Edit->setText("   ");
    EXPECT_EQ(form.ConnectionText(), PdoxText("/data/maps", " READONLY=\"1\" LOCALFOLDER=\"T:\\prefs\""));
    form.RastersFolder.Edit->setText(" T:\\r ");
    // Trimming only decides whether the folder counts as given. The text itself is passed on as
    // typed, blanks included.
    EXPECT_EQ(form.ConnectionText(),
              PdoxText("/data/maps", " READONLY=\"1\" LOCALFOLDER=\"T:\\prefs\" RASTERSFOLDER=\" T:\\r \""));
    // Direct access ignores the folder.
    form.DirectRasters->setChecked(true);
    // The raster folder is still filled in, yet its attribute disappears as soon as direct access
    // is chosen.
    EXPECT_EQ(form.ConnectionText(), PdoxText("/data/maps", " READONLY=\"1\" LOCALFOLDER=\"T:\\prefs\""));
    // The location panel's check fails the step and keeps the page.
    form.Location->ParadoxFolder->clear();
    form.NextBtn->click();
    EXPECT_EQ(form.Page(), adpLocation);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "ВНИМАНИЕ! Не задана папка, в которой расположена база данных.");
    // The missing folder is noticed before the server is asked for the state, so no call is
    // recorded.
    EXPECT_TRUE(admin->Calls.empty());
}

TEST_F(AddDbLinkStubTest, AFailedExtraInformationUndoesTheAttachment) {
    // The stub server answers the request for extra information with this error, while attaching
    // through the stub admin still succeeds.
    server->Refusal = "Ошибка сервера:\r\nнет доступа";
    admin->State = 0;
    ToLocation(form, "/data/maps");
    form.NextBtn->click();
    form.NewDbName->setText("Н");
    form.NextBtn->click();
    ASSERT_EQ(form.Page(), adpSemLocation);
    // Drops the state query of the earlier step, leaving only the calls made by the final Next.
    admin->Calls.clear();
    form.NextBtn->click();
    // The attachment is made first, because the extra information needs the new identifier. When
    // that second step fails, the same identifier is detached, so no half-configured database
    // stays in the list.
    EXPECT_EQ(admin->Calls, (std::vector<std::string>{"AttachDatabase " + PdoxText("/data/maps") + " Н",
                                                      "DetachDatabase {NEW}"}));
    EXPECT_EQ(form.Page(), adpSemLocation);
    // The identifier is not kept after the undo, and the wizard stays on its page so that the user
    // can try again.
    EXPECT_EQ(form.DbId(), "");
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Ошибка сервера:\r\nнет доступа");
    // The long operation has to be closed on the failure path as well; a depth above 0 would mean
    // it is still open.
    EXPECT_EQ(LongOperationDepth(), 0);
    ASSERT_EQ(server->Requests.size(), 1u);
    EXPECT_NE(server->Requests[0].find("<SetExtraDbInformation ID=\"{NEW}\"><sem-location driver=\"STANDARD\">"),
              std::string::npos)
        << server->Requests[0];
}

TEST_F(AddDbLinkStubTest, TheWizardRunsToItsFinish) {
    admin->State = 4;
    // The steps are registered before the wizard is run, since they are carried out while it is
    // modal and end by closing it.
    WhenFormModal<TAddDbLinkForm>([](TAddDbLinkForm& wizard) {
        EXPECT_EQ(wizard.Page(), adpAccessMode);
        EXPECT_TRUE(wizard.SemLocation->Editable());
        ToLocation(wizard, "/data/maps");
        wizard.NextBtn->click();
        ASSERT_EQ(wizard.Page(), adpSemLocation);
        wizard.NextBtn->click();
        ASSERT_EQ(wizard.Page(), adpFinish);
        EXPECT_EQ(LongOperationForm()->OperationName->text().toStdString(),
                  "База данных добавляется в список сервера данных Korvo.");
        // On the last page there is no way back or forward: only the third button works, now
        // labelled as closing the window.
        ExpectButtonsOf(wizard, false, false, "Закрыть");
        wizard.CancelBtn->click();
    });
    // Closing the finished wizard uses the Cancel button too, but the result is true because the
    // database has been attached.
    EXPECT_TRUE(RunAddDbLinkWizard(true, ComPtr<IKorvoServer>(server.Get()),
                                   ComPtr<IKorvoServerAdminObject>(admin.Get())));
    // State 4 skips the pages that ask for a name, so the call ends with a blank followed by an
    // empty name.
    EXPECT_EQ(admin->Calls.back(), "AttachDatabase " + PdoxText("/data/maps") + " ");
    EXPECT_TRUE(scoped.prompter->asked.empty());

    // Cancelled on the first page: nothing asked of the server.
    admin->Calls.clear();
    // The same button on the first page means a real cancel: the result is false and the admin
    // object receives no call.
    WhenFormModal<TAddDbLinkForm>([](TAddDbLinkForm& wizard) { wizard.CancelBtn->click(); });
    EXPECT_FALSE(RunAddDbLinkWizard(true, ComPtr<IKorvoServer>(server.Get()),
                                    ComPtr<IKorvoServerAdminObject>(admin.Get())));
    EXPECT_TRUE(admin->Calls.empty());
}

// Shown: the first radio button has the focus, a forgotten name its field.
TEST_F(AddDbLinkStubTest, FocusOnOpeningAndOnAForgottenName) {
    admin->State = 0;
    // Keyboard focus exists only in a window that is shown, so this test runs the modal wizard
    // instead of the fixture's hidden form.
    WhenFormModal<TAddDbLinkForm>([](TAddDbLinkForm& wizard) {
        EXPECT_EQ(QApplication::focusWidget(), wizard.FullAccess);
        ToLocation(wizard, "/data/maps");
        wizard.NextBtn->click();
        ASSERT_EQ(wizard.Page(), adpNewName);
        // The name field was never filled, so this click must keep the page and put the focus into
        // that field.
        wizard.NextBtn->click();
        EXPECT_EQ(wizard.Page(), adpNewName);
        EXPECT_EQ(QApplication::focusWidget(), wizard.NewDbName);
        wizard.CancelBtn->click();
    });
    EXPECT_FALSE(RunAddDbLinkWizard(false, ComPtr<IKorvoServer>(server.Get()),
                                    ComPtr<IKorvoServerAdminObject>(admin.Get())));
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, ForgottenName);
}

// ---- against a started server

class AddDbLinkServerTest : public ::testing::Test {
protected:
    // Members are initialized in the order of their declaration, and each of these is obtained
    // from the one before: client, server, then admin object. Reordering the declarations would
    // break this.
    AddDbLinkServerTest() : client(fixture.Connect()), server(client->CreateKorvoServer()), admin(server->GetAdmin("")) {
        requests.Init(server.Get());
        form.Init(true, server, admin);
    }
    // The request object is finished while the server it was initialized with is still held.
    ~AddDbLinkServerTest() override { requests.Done(); }

    std::string DbIdByCaption(const std::string& caption) const { return test::DbIdByCaption(*server, caption); }
    std::string PathOfSemLocation(const std::string& dbId) {
        const ComPtr<TXmlDDocument> info = requests.GetExtraDbInformation(dbId);
        const TXmlDNode* location = info->GetDocumentElement()->FindChild("sem-location");
        // The texts in parentheses tell a missing element and a missing parameter apart from a
        // PATH that exists but is empty, which comes back as an empty string.
        if (!location) return "(none)";
        for (const TXmlDNode* param : *location->ChildNodes())
            if (static_cast<const TXmlDElement*>(param)->GetAttributeDef("name", "") == "PATH") return param->GetText();
        return "(no PATH)";
    }

    const ScopedPrompter scoped;
    // Declared before the server fixture, so the temporary folder outlives the server that works
    // with the tables in it.
    const test::TempDir folder;
    // Destroyed after the form, the requests and the interface pointers declared below, which
    // therefore let go of the server while it still exists.
    test::TKorvoServerFixture fixture;
    ComPtr<IKorvoClient> client;
    ComPtr<IKorvoServer> server;
    ComPtr<IKorvoServerAdminObject> admin;
    TServerXMLRequest requests;
    TAddDbLinkForm form;
};

TEST_F(AddDbLinkServerTest, AParadoxFolderIsAddedAndThenFoundCurrent) {
    const std::string tables = (folder.Path() / "maps").string();
    // The folder exists but is empty, so the server finds no database there and the wizard asks
    // for a new name.
    fs::create_directories(tables);
    ToLocation(form, tables);
    form.NextBtn->click();
    // On a failure the first message the wizard raised, if there is one, is printed as the likely
    // reason.
    ASSERT_EQ(form.Page(), adpNewName) << (scoped.prompter->asked.empty() ? "" : scoped.prompter->asked[0].text);
    form.NextBtn->click();
    EXPECT_EQ(form.Page(), adpNewName);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, ForgottenName);
    scoped.prompter->asked.clear();

    form.NewDbName->setText("Карта");
    form.NextBtn->click();
    ASSERT_EQ(form.Page(), adpSemLocation);
    TSemLocationParam& sem = *form.SemLocation;
    // Enters the path through the grid's own handler, as an edit of the value column would, in the
    // row that belongs to PATH.
    sem.Grid->OnSetDataValue(1, sem.Params().IndexOfName("PATH"), Variant(tables));
    form.NextBtn->click();
    ASSERT_EQ(form.Page(), adpFinish) << (scoped.prompter->asked.empty() ? "" : scoped.prompter->asked[0].text);
    EXPECT_EQ(form.CancelBtn->text().toStdString(), "Закрыть");
    // The identifier is looked up in the server's own list and then compared with the one the form
    // reports, so the form is not merely checked against itself.
    const std::string dbId = DbIdByCaption("Карта");
    ASSERT_FALSE(dbId.empty());
    EXPECT_EQ(form.DbId(), dbId);
    EXPECT_EQ(PathOfSemLocation(dbId), tables);
    EXPECT_TRUE(scoped.prompter->asked.empty());

    // The folder now holds a current database: straight to the attribute
    // page, back to the location, and attached under an empty name.
    admin->DetachDatabase(dbId);
    ASSERT_TRUE(DbIdByCaption("Карта").empty());
    TAddDbLinkForm again;
    again.Init(true, server, admin);
    ToLocation(again, tables);
    again.NextBtn->click();
    ASSERT_EQ(again.Page(), adpSemLocation);
    // No name page lies between this time, so Back has to lead straight to the location page.
    EXPECT_EQ(again.SemEnteredFrom(), adpLocation);
    again.BackBtn->click();
    EXPECT_EQ(again.Page(), adpLocation);
    // Going forward again repeats the state check and must give the same page.
    again.NextBtn->click();
    ASSERT_EQ(again.Page(), adpSemLocation);
    again.NextBtn->click();
    ASSERT_EQ(again.Page(), adpFinish) << (scoped.prompter->asked.empty() ? "" : scoped.prompter->asked[0].text);
    // The identifier is the same as before the detachment, so attaching the existing folder again
    // does not create a new one.
    EXPECT_EQ(again.DbId(), dbId);
    EXPECT_EQ(again.DbName(), "");
    bool listed = false;
    // The entry has no caption now, so it is searched for by its identifier, the first element of
    // each row.
    const Variant databases = server->GetDatabases();
    for (int64_t i = 0; i < databases.ElementCount(); ++i)
        listed = listed || databases.GetElementAt(i).GetElementAt(0).AsString() == dbId;
    EXPECT_TRUE(listed);
    // The second wizard left PATH unfilled. The parameter is there but empty, so the path entered
    // in the first run has not survived.
    EXPECT_EQ(PathOfSemLocation(dbId), "");
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

} // namespace
} // namespace korvo

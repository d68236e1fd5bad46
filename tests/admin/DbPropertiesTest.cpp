// The database properties form: the engine panels, what confirming writes
// and when it reports a change, the journals and their tips, the browse
// buttons, a location that cannot be read; and the administration password
// question.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

#include "admin/AdminStubServer.h"
#include "admin/AdminTesting.h"
#include "admin/DbProperties.h"
#include "admin/QueryAdminPasswords.h"
#include "base/AXmlDom.h"
#include "baseui/ScriptedPrompter.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::ScopedPrompter;
using test::TStubAdmin;
using test::TStubServer;
using test::WhenFormModal;

// Just a start tag, with both quote marks spelled out. Confirming appends missing quote marks, so
// an untouched visit can return this text unchanged only because they are already here.
constexpr const char* OleDbLocation =
    "<DB ENGINE=\"OLEDB\" CONNECTIONSTRING=\"Provider=X;Data Source=y\" USER=\"sa\" LEFTQUOTEMARK=\"[\" "
    "RIGHTQUOTEMARK=\"]\">";

// The document pointer is local, so callers go on with the element alone after the document
// pointer has been released.
ComPtr<TXmlDElement> ElementOf(const std::string& xml) {
    const ComPtr<TXmlDDocument> document = ParseXmlText(xml);
    return ComPtr<TXmlDElement>(document->GetDocumentElement());
}

// The journals of a database as the server lists them.
std::vector<ComPtr<TXmlDElement>> TwoLogs() {
    // The first journal has every attribute and the second just a name. The second therefore
    // exercises the fallbacks: the name stands in for the caption, a missing "enabled" reads as
    // off, and the tip has no description line.
    return {ElementOf("<log name=\"meta\" caption=\"Метаданные\" enabled=\"true\" description=\"Изменения схемы\"/>"),
            ElementOf("<log name=\"audit\"/>")};
}

// Looks through the direct children for an element whose "name" matches and returns its text.
// "(none)" sets a missing parameter apart from one that is present but empty.
std::string ParamOf(const TXmlDElement& location, const std::string& name) {
    for (const TXmlDNode* node : *location.ChildNodes())
        if (node->NodeType() == TXmlDNodeType::dnElement &&
            static_cast<const TXmlDElement*>(node)->GetAttributeDef("name", "") == name)
            return node->GetText();
    return "(none)";
}

// One properties visit of a database "{D}" called "Карта".
class DbPropertiesTest : public ::testing::Test {
protected:
    // The form gets its administration object through this callback, which counts its calls in
    // adminAsked. It captures the fixture, so a form holding it must not outlive the test.
    DbPropertiesTest() {
        server->Admin = admin;
        getAdmin = [this] {
            ++adminAsked;
            return ComPtr<IKorvoServerAdminObject>(admin.Get());
        };
    }

    // The driver is registered before the call because EditDbProperties returns only after the
    // modal form is closed, so each driver has to end by clicking a button. Caption, location,
    // journals and semantics are the fixture's own members: a test reads the results there, and a
    // second Edit starts from what the first one left.
    bool Edit(std::function<void(TDbPropertiesForm&)> drive) {
        WhenFormModal<TDbPropertiesForm>(std::move(drive));
        return EditDbProperties(ComPtr<IKorvoServer>(server.Get()), "{D}", caption, logs, *semLocation, location,
                                getAdmin);
    }

    // Records the questions put to the user; tests check that "asked" stays empty where no message
    // is expected.
    const ScopedPrompter scoped;
    ComPtr<TStubServer> server{new TStubServer};
    ComPtr<TStubAdmin> admin{new TStubAdmin};
    TSemLocationParam::TGetAdmin getAdmin;
    int adminAsked = 0;
    std::string caption = "Карта";
    std::string location = OleDbLocation;
    std::vector<ComPtr<TXmlDElement>> logs = TwoLogs();
    // PATH is the parameter the tests change; the two before it make its row differ from the first
    // one, so it has to be found by name.
    ComPtr<TXmlDElement> semLocation = ElementOf(
        "<sem-location driver=\"STANDARD\"><param name=\"DEFAULT DRIVER\">PARADOX</param>"
        "<param name=\"ENABLE BCD\">FALSE</param><param name=\"PATH\">C:\\old</param></sem-location>");
};

TEST(DbPropertiesEngines, PanelsLinesAndQuoteMarks) {
    // One row per engine: the location to load and what the form must show for it.
    struct TCase {
        const char* Location;
        TDbPropertiesEngine Engine;
        const char* Line;
        // Pointers to members rather than widgets, because each row is checked on a form of its
        // own that does not exist yet when the table is built.
        std::vector<std::pair<QLineEdit* TDbPropertiesForm::*, const char*>> Fields;
        const char* Left;
        const char* Right;
    };
    // The lower case "oledb" shows that the engine name is matched without regard to case. Without
    // quote mark attributes OLE DB falls back to brackets and the others to double quotes. Each
    // side falls back by itself: the BDE row gives just the left mark, so the right one is still a
    // double quote. An engine without a panel gives dpeNone and an empty line.
    const TCase cases[] = {
        {"<DB ENGINE=\"oledb\" CONNECTIONSTRING=\"Provider=X\" USER=\"sa\" COMMAND_TIMEOUT=\"45\">",
         dpeOleDb,
         "Доступ к базе данных осуществляется посредством Microsoft OLE DB.",
         {{&TDbPropertiesForm::OleDbConnectionString, "Provider=X"},
          {&TDbPropertiesForm::OleDbUser, "sa"},
          {&TDbPropertiesForm::CommandTimeout, "45"}},
         "[",
         "]"},
        {"<DB ENGINE=\"IB\" SERVER=\"h\" PROTOCOL=\"TCP\" DATABASE=\"/d/a.gdb\" CTYPE=\"WIN1251\" USER=\"SYSDBA\" "
         "SQLROLE=\"r\">",
         dpeInterBase,
         "Доступ к базе данных осуществляется посредством соединения InterBase.",
         {{&TDbPropertiesForm::IbServer, "h"},
          {&TDbPropertiesForm::IbProtocol, "TCP"},
          {&TDbPropertiesForm::IbDatabase, "/d/a.gdb"},
          {&TDbPropertiesForm::IbCharset, "WIN1251"},
          {&TDbPropertiesForm::IbUser, "SYSDBA"},
          {&TDbPropertiesForm::IbRole, "r"}},
         "\"",
         "\""},
        {"<DB ENGINE=\"PDOX\" FOLDER=\"C:\\Tables\">",
         dpeParadox,
         "Доступ к базе данных осуществляется посредством драйвера PARADOX.",
         {{&TDbPropertiesForm::ParadoxFolder, "C:\\Tables"}},
         "\"",
         "\""},
        {"<DB ENGINE=\"BDE\" ALIAS=\"Maps\" USER=\"u\" LEFTQUOTEMARK=\"`\">",
         dpeBde,
         "Доступ к базе данных осуществляется посредством псевдонима BDE.",
         {{&TDbPropertiesForm::BdeAlias, "Maps"}, {&TDbPropertiesForm::BdeUser, "u"}},
         "`",
         "\""},
        {"<DB ENGINE=\"SQLite\" FILE=\"/a.db\">", dpeNone, "", {}, "\"", "\""},
    };
    for (const TCase& each : cases) {
        // A new form for each row, so that no text or panel left by the previous engine can
        // satisfy a check.
        TDbPropertiesForm form;
        const ComPtr<TXmlDElement> sem = ElementOf("<sem-location/>");
        // Loading works without a server and without the callback; those are needed later, by the
        // buttons.
        form.Load(nullptr, "{D}", "c", {}, *sem, each.Location, nullptr);
        EXPECT_EQ(form.Engine(), each.Engine) << each.Location;
        EXPECT_EQ(form.EngineLine->text().toStdString(), each.Line) << each.Location;
        // The pages are shifted by one against the engine values, so the order of the panels and
        // the order of the enumeration must be changed together.
        EXPECT_EQ(form.EnginePanels->currentIndex(), int(each.Engine) + 1) << each.Location;
        for (const auto& [field, value] : each.Fields) {
            EXPECT_EQ((form.*field)->text().toStdString(), value) << each.Location;
            // The command timeout is the one field of the table that can be edited; the other
            // connection fields are for display.
            EXPECT_EQ((form.*field)->isReadOnly(), field != &TDbPropertiesForm::CommandTimeout) << each.Location;
        }
        EXPECT_EQ(form.LeftQuote->text().toStdString(), each.Left) << each.Location;
        EXPECT_EQ(form.RightQuote->text().toStdString(), each.Right) << each.Location;
        EXPECT_EQ(form.DbId->text(), "{D}");
        EXPECT_TRUE(form.DbId->isReadOnly());
        EXPECT_EQ(form.Pages->currentIndex(), 0);
    }
}

// Two changes that do not touch the location string: the caption, and a parameter of the semantics
// element. The result must be true while the location comes back as it was.
TEST_F(DbPropertiesTest, CaptionAndAttributeLocationChangedInOneVisit) {
    const bool changed = Edit([this](TDbPropertiesForm& form) {
        EXPECT_EQ(form.DbCaption->text(), "Карта");
        EXPECT_TRUE(form.FullAccess->isChecked());
        EXPECT_TRUE(form.DirectRasters->isChecked());
        // Full access and direct rasters need no folder, so the folder fields that belong to the
        // other choices start disabled.
        EXPECT_FALSE(form.PrefsFolder.Edit->isEnabled());
        EXPECT_FALSE(form.RastersFolder.Browse->isEnabled());
        // Read only until "Изменить" has the administration object.
        TSemLocationParam& sem = *form.SemLocation;
        EXPECT_EQ(sem.EditOrTestSemLoc->text().toStdString(), "Изменить");
        EXPECT_FALSE(sem.Editable());
        EXPECT_EQ(sem.Params().GetValueByName("PATH", ""), "C:\\old");
        sem.EditOrTestSemLoc->click();
        // The first click fetches the object exactly once and turns the same button into the test
        // button, so a further click would do something else.
        EXPECT_EQ(adminAsked, 1);
        EXPECT_EQ(sem.EditOrTestSemLoc->text().toStdString(), "Проверить");
        // Calls the grid's handler directly, as if the value had been typed. Column 1 holds the
        // values, and the row is looked up by name instead of being fixed.
        sem.Grid->OnSetDataValue(1, sem.Params().IndexOfName("PATH"), Variant("C:\\new"));
        form.DbCaption->setText("Карта 2");
        form.OkBtn->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(caption, "Карта 2");
    EXPECT_EQ(location, OleDbLocation);
    // The edit reached the caller's own element, with the driver attribute left as it was.
    EXPECT_EQ(ParamOf(*semLocation, "PATH"), "C:\\new");
    EXPECT_EQ(semLocation->GetAttributeDef("driver", ""), "STANDARD");
    EXPECT_TRUE(scoped.prompter->asked.empty());
    // The results go back through the arguments; saving them is left to the caller, so the stub
    // server sees no request.
    EXPECT_TRUE(server->Requests.empty());
}

TEST_F(DbPropertiesTest, AccessModeRastersAndTimeoutGoIntoTheLocation) {
    // Has no quote marks, unlike OleDbLocation, so that the written text shows them being added.
    location = "<DB ENGINE=\"OLEDB\" CONNECTIONSTRING=\"P\" READONLY=\"1\" LOCALFOLDER=\"T:\\p\" "
               "RASTERSFOLDER=\"T:\\r\" COMMAND_TIMEOUT=\"10\">";
    const bool changed = Edit([](TDbPropertiesForm& form) {
        EXPECT_TRUE(form.ReadOnlyAccess->isChecked());
        EXPECT_EQ(form.PrefsFolder.Edit->text(), "T:\\p");
        EXPECT_TRUE(form.PrefsFolder.Edit->isEnabled());
        EXPECT_TRUE(form.ServerRasters->isChecked());
        EXPECT_EQ(form.RastersFolder.Edit->text(), "T:\\r");
        EXPECT_TRUE(form.RastersFolder.Browse->isEnabled());
        EXPECT_EQ(form.CommandTimeout->text(), "10");
        // Switching to direct access disables the folder field that was filled from the location;
        // confirming then leaves RASTERSFOLDER out.
        form.DirectRasters->click();
        EXPECT_FALSE(form.RastersFolder.Edit->isEnabled());
        // The blanks around the number must be gone from the written attribute: " 60 " becomes
        // "60".
        form.CommandTimeout->setText(" 60 ");
        form.OkBtn->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(caption, "Карта");
    // The comparison is textual, so order counts: the kept attributes stay in their places, the
    // timeout is replaced where it stood, and the default marks are appended at the end.
    EXPECT_EQ(location, "<DB ENGINE=\"OLEDB\" CONNECTIONSTRING=\"P\" READONLY=\"1\" LOCALFOLDER=\"T:\\p\" "
                        "COMMAND_TIMEOUT=\"60\" LEFTQUOTEMARK=\"[\" RIGHTQUOTEMARK=\"]\">");

    // Full access drops both access parameters.
    EXPECT_TRUE(Edit([](TDbPropertiesForm& form) {
        // This visit starts from the location the first one wrote, so READONLY and LOCALFOLDER are
        // there to be dropped, while the timeout of 60 must survive.
        form.FullAccess->click();
        form.OkBtn->click();
    }));
    EXPECT_EQ(location, "<DB ENGINE=\"OLEDB\" CONNECTIONSTRING=\"P\" COMMAND_TIMEOUT=\"60\" LEFTQUOTEMARK=\"[\" "
                        "RIGHTQUOTEMARK=\"]\">");
}

TEST_F(DbPropertiesTest, OnlyASwitchedJournalIsAChange) {
    const bool changed = Edit([](TDbPropertiesForm& form) {
        // The tree has one root with the journals below it in list order, so child(1) stands for
        // logs[1].
        QTreeWidgetItem* root = form.LogTree->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), "Журналы");
        EXPECT_TRUE(root->isExpanded());
        ASSERT_EQ(root->childCount(), 2);
        // The first journal is selected on opening, not the root.
        EXPECT_EQ(form.LogTree->currentItem(), root->child(0));
        EXPECT_EQ(root->child(0)->text(0), "Метаданные");
        EXPECT_EQ(root->child(1)->text(0), "audit");
        EXPECT_EQ(root->child(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(root->child(1)->checkState(0), Qt::Unchecked);
        root->child(1)->setCheckState(0, Qt::Checked);
        form.OkBtn->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(caption, "Карта");
    EXPECT_EQ(location, OleDbLocation);
    // The switch is written into the caller's element as text; the second journal had no "enabled"
    // attribute before.
    EXPECT_EQ(logs[1]->GetAttributeDef("enabled", ""), "true");
    EXPECT_EQ(logs[0]->GetAttributeDef("enabled", ""), "true");

    // Nothing touched: confirmed, but no change.
    const std::string before = location;
    // A change is measured against the state on opening: the audit journal is already on from the
    // first visit, so it does not count again.
    EXPECT_FALSE(Edit([](TDbPropertiesForm& form) { form.OkBtn->click(); }));
    EXPECT_EQ(location, before);
}

// A journal switch goes into the caller's element at once, not on confirming, so cancelling does
// not take it back. The caption, location and semantics are written only by OK.
TEST_F(DbPropertiesTest, CancellingIsNoChangeButKeepsJournalSwitches) {
    // The whole element is kept as text, so that a change to any attribute or parameter would be
    // noticed.
    const std::string semBefore = semLocation->GetXml();
    const bool changed = Edit([](TDbPropertiesForm& form) {
        form.DbCaption->setText("Другая");
        form.LogTree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
        form.CancelBtn->click();
    });
    EXPECT_FALSE(changed);
    EXPECT_EQ(caption, "Карта");
    EXPECT_EQ(location, OleDbLocation);
    EXPECT_EQ(semLocation->GetXml(), semBefore);
    EXPECT_EQ(logs[0]->GetAttributeDef("enabled", ""), "false");
}

TEST_F(DbPropertiesTest, JournalTips) {
    // The lines are joined with CR LF and there is none after the last, so a journal without a
    // description ends at its state.
    EXPECT_EQ(DbLogTip(*logs[0]), "Журнал: Метаданные\r\nСостояние: Включен\r\nОписание: Изменения схемы");
    EXPECT_EQ(DbLogTip(*logs[1]), "Журнал: audit\r\nСостояние: Выключен");
    EXPECT_EQ(DbLogsTip(logs), "Журнал: Метаданные(Включен)\r\nЖурнал: audit(Выключен)");

    TDbPropertiesForm form;
    form.Load(nullptr, "{D}", caption, logs, *semLocation, location, nullptr);
    QTreeWidgetItem* root = form.LogTree->topLevelItem(0);
    // While the root is expanded its journals can be seen and it has no tip; collapsing it sets
    // the summary of them all.
    EXPECT_TRUE(root->toolTip(0).isEmpty());
    root->setExpanded(false);
    EXPECT_EQ(root->toolTip(0).toStdString(), DbLogsTip(logs));
    // Switched while the root is collapsed, so both tips have to be refreshed: the journal's own
    // and the summary on the root.
    root->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(root->child(1)->toolTip(0).toStdString(), "Журнал: audit\r\nСостояние: Включен");
    EXPECT_EQ(root->toolTip(0).toStdString(), "Журнал: Метаданные(Включен)\r\nЖурнал: audit(Включен)");
}

TEST_F(DbPropertiesTest, BrowseButtonsAskForTheAdministrationObjectFirst) {
    ComPtr<test::TListingComputer> computer(new test::TListingComputer);
    // One drive "T" with one folder "prefs", from which the chosen path "T:\prefs" is put
    // together.
    computer->Drives = test::Rows({test::Row({int32_t(3), "T", "Data", "NTFS"})});
    computer->Folders["T:"] = test::Rows({test::Row({"prefs", int32_t(1)})});
    admin->Computer = ComPtr<IKorvoServerRemoteComputer>(computer.Get());
    TDbPropertiesForm form;
    form.Load(ComPtr<IKorvoServer>(server.Get()), "{D}", caption, logs, *semLocation, location, getAdmin);
    // Needed first: the browse button is disabled under full access, and Qt ignores click() on a
    // disabled button.
    form.ReadOnlyAccess->click();
    // Must be set up before the click, since the click opens a modal dialog and returns when it
    // has closed.
    test::WhenFirstFolderChosen("Выберите папку, в которой следует хранить профили пользователей:", "T");
    form.PrefsFolder.Browse->click();
    EXPECT_EQ(form.PrefsFolder.Edit->text(), "T:\\prefs");
    EXPECT_EQ(adminAsked, 1);

    // Without the object (a cancelled password) nothing is shown.
    TDbPropertiesForm refused;
    refused.Load(ComPtr<IKorvoServer>(server.Get()), "{D}", caption, logs, *semLocation, location,
                 [] { return ComPtr<IKorvoServerAdminObject>(); });
    // Enables the raster folder's button; otherwise the empty field below would prove nothing
    // about the refused object.
    refused.ServerRasters->click();
    refused.RastersFolder.Browse->click();
    EXPECT_TRUE(refused.RastersFolder.Edit->text().isEmpty());
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

TEST_F(DbPropertiesTest, AnUnreadableLocationRaisesBeforeTheFormShows) {
    location = "";
    // Called directly and not through Edit, which would leave a driver waiting for a form that
    // does not appear.
    EXPECT_EQ(test::MessageOf<Exception>([&] {
                  EditDbProperties(ComPtr<IKorvoServer>(server.Get()), "{D}", caption, logs, *semLocation, location,
                                   getAdmin);
              }),
              "Ошибка открытия базы данных: некорректные параметры");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The location is checked before the administration object is needed, so the user is not asked
    // for a password in vain.
    EXPECT_EQ(adminAsked, 0);
}

// ---- the password question

TEST(QueryAdminPasswords, FormAndAnswers) {
    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Ввод пароля");
        EXPECT_EQ(form.WarningLabel->text().toStdString(),
                  "ВНИМАНИЕ! Для выполнения данной операции необходимо знание пароля администрирования сервера "
                  "данных Korvo.");
        // The ampersand marks the shortcut letter of a Qt label and is not displayed.
        EXPECT_EQ(form.PromptLabel->text().toStdString(), "&Введите пароль и нажмите кнопку \"ОК\":");
        EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.OkBtn->text(), "OK");
        EXPECT_EQ(form.CancelBtn->text().toStdString(), "Отмена");
        // The inner and trailing blanks must come back as typed, since trimming would turn a right
        // password into a wrong one.
        form.Password->setText("s3 cret ");
        form.OkBtn->click();
    });
    std::string password;
    EXPECT_TRUE(QueryAdminPassword(password));
    EXPECT_EQ(password, "s3 cret ");

    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& form) {
        form.Password->setText("typed");
        form.CancelBtn->click();
    });
    // A value set beforehand shows that cancelling leaves the caller's string alone instead of
    // clearing it.
    std::string cancelled = "before";
    EXPECT_FALSE(QueryAdminPassword(cancelled));
    EXPECT_EQ(cancelled, "before");
}

TEST(QueryAdminPasswords, TheObjectIsAskedForOnlyWithAPassword) {
    ComPtr<TStubServer> server(new TStubServer);
    server->Admin = ComPtr<IKorvoServerAdminObject>(new TStubAdmin);
    // No password set: no question.
    EXPECT_EQ(QueryAdminObject(*server).Get(), server->Admin.Get());
    // The stub lists the password of each request; without a password set the object is fetched
    // straight away with an empty one.
    EXPECT_EQ(server->AdminPasswords, std::vector<std::string>{""});

    server->PasswordSet = true;
    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& form) { form.CancelBtn->click(); });
    // Cancelling gives a null pointer rather than an exception, so callers have to test the
    // result.
    EXPECT_FALSE(QueryAdminObject(*server));
    // Still the single entry from before: after a cancelled question the server is not asked at
    // all.
    EXPECT_EQ(server->AdminPasswords.size(), 1u);

    WhenFormModal<TQueryAdminPasswordsForm>([](TQueryAdminPasswordsForm& form) {
        form.Password->setText("pw");
        form.OkBtn->click();
    });
    EXPECT_EQ(QueryAdminObject(*server).Get(), server->Admin.Get());
    EXPECT_EQ(server->AdminPasswords, (std::vector<std::string>{"", "pw"}));
}

} // namespace
} // namespace korvo

// The administration main window over a stand-in server: the entries made
// from the server's rows, the tips, the command-state table, the rebuild of
// the lists with the kept selection, one refresh for a burst of messages,
// and the commands' questions and requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <string>
#include <vector>

#include "admin/AdminMainForms.h"
#include "admin/AdminPrograms.h"
#include "admin/AdminStubServer.h"
#include "admin/AdminTesting.h"
#include "admin/BroadcastMessages.h"
#include "admin/DbProperties.h"
#include "admin/FormKorvoDbConnection.h"
#include "admin/QueryAdminPasswords.h"
#include "baseui/AboutForms.h"
#include "baseui/Application.h"
#include "baseui/HelpRecording.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/CommandLine.h"
#include "platform/SysUtils.h"
#include "support/LetterGlyphs.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using adminmain::TAdminCommandStates;
using adminmain::TAdminSelection;
using adminmain::TConnectionInfo;
using adminmain::TDbInfo;
using test::Row;
using test::Rows;
using test::ScopedPrompter;
using test::TStubAdmin;
using test::TStubServer;
using test::WhenFormModal;

// READONLY="1" is what TDbInfo turns into its ReadOnly flag; the writable location below simply
// lacks the attribute.
constexpr const char* ReadOnlyLocation = "<DB ENGINE=\"SQLITE\" DATABASE=\"/x.db\" READONLY=\"1\">";
constexpr const char* WritableLocation = "<DB ENGINE=\"SQLITE\" DATABASE=\"/y.db\">";

// A GetDatabases row.
Variant DbRow(const std::string& id, const std::string& caption, bool opened, const std::string& error = {},
              const std::string& location = WritableLocation, const std::string& bound = {}) {
    // The order is the contract with TDbInfo: identifier, caption, location, a flag, opened, bound
    // server, opening time, error text, extra information. A value moved here would land in
    // another field there.
    return Row({Variant(id), Variant(caption), Variant(location), Variant(false), Variant(opened),
                Variant(bound), Variant::FromDate(0), Variant(error), Variant("<Extra><KorvoDb/></Extra>")});
}

// The name shown to the administrator is the fourth value, not the "u" before it. The last value
// carries the host and address that the tip displays.
Variant ConnectionRow(int32_t number, const std::string& dbId, const std::string& user) {
    return Row({Variant(number), Variant(dbId), Variant("u"), Variant(user),
                Variant("<ExtraConnectionInfo host=\"pc\" ip=\"10.0.0.2\"/>")});
}

// Handles the posted refresh, if any.
void HandleUpdate(TAdcAdminMainForm& form) {
    // Loops until no refresh is pending, since the lists and commands are settled only then. With
    // nothing posted it returns at once.
    while (form.UpdatePosted())
        Application().ProcessMessages();
}

TEST(AdminMainEntries, DbInfoFromItsRow) {
    // All nine values are given, with blanks around the error text to show that it is trimmed.
    const TDbInfo full(Row({Variant("{A}"), Variant("Карта"), Variant(ReadOnlyLocation), Variant(false),
                            Variant(true), Variant("{S}"), Variant::FromDate(45000.5), Variant("  сбой  "),
                            Variant("<Extra><KorvoDb/></Extra>")}));
    EXPECT_EQ(full.DbID, "{A}");
    EXPECT_EQ(full.Caption, "Карта");
    EXPECT_TRUE(full.Opened);
    EXPECT_EQ(full.BoundServerID, "{S}");
    // The value is a count of days with the time as a fraction. One half is exact in binary, so
    // comparing for equality is sound.
    EXPECT_EQ(full.OpenedAt, 45000.5);
    EXPECT_EQ(full.ErrorText, "сбой");
    EXPECT_TRUE(full.ReadOnly);
    EXPECT_EQ(full.ExtraInfo->GetDocumentElement()->GetXml(), "<Extra><KorvoDb/></Extra>");

    // Without index 8 the extra information is an empty "Extra"; an
    // unreadable location is not read-only.
    const TDbInfo shortRow(Row({Variant("{B}"), Variant("b"), Variant("not a location"), Variant(false),
                                Variant(false), Variant(""), Variant::FromDate(0), Variant("")}));
    // A row that ends early is accepted: the missing value gives an empty document, not a null
    // one, so users of ExtraInfo need no check.
    EXPECT_EQ(shortRow.ExtraInfo->GetDocumentElement()->GetXml(), "<Extra/>");
    EXPECT_FALSE(shortRow.ReadOnly);
    EXPECT_FALSE(TDbInfo(DbRow("{C}", "c", false)).ReadOnly);
}

TEST(AdminMainEntries, ConnectionInfoAndTips) {
    const TConnectionInfo full(ConnectionRow(7, "{A}", "Иванов"));
    EXPECT_EQ(full.Connection, 7);
    EXPECT_EQ(full.DbID, "{A}");
    EXPECT_EQ(full.UserName, "Иванов");
    // The address follows in brackets because it differs from the host name; when the two are
    // equal, as in the next row, it is shown once.
    EXPECT_EQ(adminmain::ConnectionInfoTip(full), "Пользователь: Иванов\r\nХост: pc (10.0.0.2)");
    const TConnectionInfo sameHost(Row({Variant(1), Variant("{A}"), Variant("u"), Variant("Петров"),
                                        Variant("<ExtraConnectionInfo host=\"1.2.3.4\" ip=\"1.2.3.4\"/>")}));
    EXPECT_EQ(adminmain::ConnectionInfoTip(sameHost), "Пользователь: Петров\r\nХост: 1.2.3.4");
    // Four values, without the extra information: the tip leaves out the host line instead of
    // showing it empty.
    const TConnectionInfo noHost(Row({Variant(2), Variant("{A}"), Variant("u"), Variant("Сидоров")}));
    EXPECT_EQ(adminmain::ConnectionInfoTip(noHost), "Пользователь: Сидоров");

    // The present moment is passed in, so the texts below don't depend on the day the test runs.
    const TDateTime now = EncodeDate(2024, 3, 5) + EncodeTime(15, 0, 0, 0);
    TDbInfo db(DbRow("{A}", "Карта", true));
    // Opened on the same day as `now`, so the tip gives the time alone: 9:05:07.
    db.OpenedAt = EncodeDate(2024, 3, 5) + EncodeTime(9, 5, 7, 0);
    EXPECT_EQ(adminmain::DbInfoTip(db, 2, now),
              "ID: {A}\r\nНазвание: Карта\r\nСостояние: Открыта\r\nОткрыта: 9:05:07\r\nПользователей: 2");
    // One day earlier, the same clock time needs its date as well: 04:03:2024 09:05:07.
    db.OpenedAt = EncodeDate(2024, 3, 4) + EncodeTime(9, 5, 7, 0);
    EXPECT_EQ(adminmain::OpenedAtText(db.OpenedAt, now), "04:03:2024 09:05:07");
    // Zero stands for no opening time and gives no text.
    EXPECT_EQ(adminmain::OpenedAtText(0, now), "");
    // An error takes the place of the closed state. The opening time and the number of users
    // appear only for an open database, so the 0 passed here is not shown.
    EXPECT_EQ(adminmain::DbInfoTip(TDbInfo(DbRow("{B}", "b", false, "нет файла")), 0, now),
              "ID: {B}\r\nНазвание: b\r\nСостояние: Ошибка\r\nОшибка: нет файла");
    EXPECT_EQ(adminmain::DbInfoTip(TDbInfo(DbRow("{C}", "c", false)), 0, now),
              "ID: {C}\r\nНазвание: c\r\nСостояние: Закрыта");
    // Being open outranks an error text left from before: image 9 in spite of "old". The error
    // image, 10, is for a database that is not open, and 8 is for one plainly closed.
    EXPECT_EQ(adminmain::DbImageIndex(TDbInfo(DbRow("{A}", "a", true, "old"))), 9);
    EXPECT_EQ(adminmain::DbImageIndex(TDbInfo(DbRow("{B}", "b", false, "нет файла"))), 10);
    EXPECT_EQ(adminmain::DbImageIndex(TDbInfo(DbRow("{C}", "c", false))), 8);
}

TEST(AdminMainEntries, BroadcastTextIsTheMemoALineAndTheDate) {
    const TDateTime now = EncodeDate(2024, 3, 5) + EncodeTime(15, 4, 3, 0);
    // The line breaks inside the memo are kept; the separator is 45 underscores on a line of its
    // own, followed by the date and time.
    EXPECT_EQ(adminmain::BroadcastMessageText("Привет\r\nвсем", now),
              "Привет\r\nвсем\r\n" + std::string(45, '_') + "\r\n" + DateTimeToStr(now));
}

TEST(AdminMainEntries, HostOfTheCommandLine) {
    // A dot, with or without blanks around it, means the local server and gives an empty host. Any
    // other text comes back as it was, leading blank included.
    EXPECT_EQ(AdminHostOfParameter(" . "), "");
    EXPECT_EQ(AdminHostOfParameter(" server:3061"), " server:3061");
    // The program name and the option with a leading dash are passed over; the first plain
    // argument is the host.
    const char* const withHost[] = {"KorvoServerAdmin", "-ConfigFilePath:/tmp/x", "localhost:3061"};
    SetCommandLine(3, withHost);
    EXPECT_EQ(AdminHostParameter(), std::optional<std::string>("localhost:3061"));
    const char* const withoutHost[] = {"KorvoServerAdmin", "-ConfigFilePath:/tmp/x"};
    SetCommandLine(2, withoutHost);
    // No host given is nullopt, distinct from the empty host that a dot gives, so a caller can
    // tell "not specified" from "local".
    EXPECT_EQ(AdminHostParameter(), std::nullopt);
    // The command line is shared by the whole process. A count of 1 leaves the program name alone,
    // so later tests don't see these arguments.
    SetCommandLine(1, withoutHost);
}

TEST(AdminMainEntries, CommandStateTable) {
    const TDbInfo closed(DbRow("{C}", "c", false));
    const TDbInfo opened(DbRow("{O}", "o", true));
    // Read-only, open and bound to another server at once, to show which commands each of these
    // takes away.
    const TDbInfo readOnly(DbRow("{R}", "r", true, "", ReadOnlyLocation, "{OTHER}"));
    const TDbInfo foreign(DbRow("{F}", "f", false, "", WritableLocation, "{OTHER}"));
    const TDbInfo own(DbRow("{W}", "w", false, "", WritableLocation, "{ME}"));
    // A named selection with the command states expected for it; the name is printed when a row
    // fails.
    struct TCase {
        const char* name;
        TAdminSelection selection;
        TAdminCommandStates states;
    };
    // The selection holds: connected, the database, whether a connection is selected, and this
    // server's identifier. States not named are false. Without a server everything is off, even
    // with a database selected. Closed allows detaching, open allows closing, and read-only blocks
    // the generator. A binding to "{OTHER}" shows the clear-binding command, which is enabled here
    // for the closed, writable database but not for the open, read-only one.
    const TCase cases[] = {
        {"not connected", {false, &opened, true, "{ME}"}, {}},
        {"nothing selected", {true, nullptr, false, "{ME}"}, {.Connected = true}},
        {"closed",
         {true, &closed, false, "{ME}"},
         {.Connected = true, .DetachDb = true, .Properties = true, .ChangeGenerator = true}},
        {"open",
         {true, &opened, false, "{ME}"},
         {.Connected = true, .Properties = true, .ChangeGenerator = true, .CloseDb = true}},
        {"read-only bound elsewhere",
         {true, &readOnly, false, "{ME}"},
         {.Connected = true, .Properties = true, .ClearBindVisible = true, .CloseDb = true}},
        {"bound elsewhere",
         {true, &foreign, false, "{ME}"},
         {.Connected = true,
          .DetachDb = true,
          .Properties = true,
          .ChangeGenerator = true,
          .ClearBind = true,
          .ClearBindVisible = true}},
        {"bound here",
         {true, &own, false, "{ME}"},
         {.Connected = true, .DetachDb = true, .Properties = true, .ChangeGenerator = true}},
        {"connection", {true, nullptr, true, "{ME}"}, {.Connected = true, .CloseConnection = true}},
    };
    for (const TCase& c : cases)
        EXPECT_TRUE(adminmain::AdminCommandStates(c.selection) == c.states) << c.name;
}

// The window over a stand-in server with three databases and connections
// of the first one and of a database the server does not list.
class AdminMainStubTest : public ::testing::Test {
protected:
    AdminMainStubTest() {
        server->Admin = admin;
        // One open database, one closed with an error and one closed and read-only, so the rows
        // cover the three images as well as the commands.
        server->Databases = Rows({DbRow("{A}", "Альфа", true), DbRow("{B}", "Бета", false, "нет файла"),
                                  DbRow("{C}", "Гамма", false, "", ReadOnlyLocation)});
        // Connection 5 names its database in lower case and 6 names one that isn't listed; the
        // tree has to match the first and drop the second.
        server->Connections = Rows({ConnectionRow(5, "{a}", "Иванов"), ConnectionRow(6, "{X}", "Чужой"),
                                    ConnectionRow(7, "{A}", "Петров")});
        form.show();
        form.Attach({}, ComPtr<IKorvoServer>(server.Get()), "");
        // Runs the refresh that attaching leaves posted; until then the lists don't show the
        // server's rows.
        HandleUpdate(form);
        // Requests made while attaching are forgotten, so each test sees those of its own
        // commands.
        server->Requests.clear();
    }

    std::vector<std::string> ListTexts() const {
        std::vector<std::string> texts;
        for (int i = 0; i < form.DbList->count(); ++i)
            texts.push_back(form.DbList->item(i)->text().toStdString());
        return texts;
    }
    // SelectedDb gives null when no database is selected; the text "(none)" keeps a failed
    // comparison readable.
    std::string SelectedCaption() const {
        const TDbInfo* db = form.SelectedDb();
        return db ? db->Caption : "(none)";
    }
    // The row refers to the list as it stands before the refresh that HandleUpdate runs. If a test
    // has changed the databases and posted an update first, the selection is carried over by
    // identifier, or else by position.
    void SelectDb(int row) {
        form.DbList->setCurrentRow(row);
        form.SetActivePane(TAdminPane::Databases);
        HandleUpdate(form);
    }
    std::vector<std::string> Asked() const {
        std::vector<std::string> texts;
        for (const auto& box : scoped.prompter->asked)
            texts.push_back(box.text);
        return texts;
    }

    // Members are destroyed in reverse order, so the prompter, the server and its admin all
    // outlive the window that uses them.
    const ScopedPrompter scoped;
    ComPtr<TStubServer> server{new TStubServer};
    ComPtr<TStubAdmin> admin{new TStubAdmin};
    TAdcAdminMainForm form;
};

// The window first comes up in the middle of the work area, wholly on it.
TEST(AdminMainWindow, FirstOpensCentredOnTheWorkArea) {
    TAdcAdminMainForm form;
    form.show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame is checked, not just the client area, so the title bar has to be on the screen
    // too.
    EXPECT_TRUE(area.contains(form.frameGeometry())) << "the window leaves the work area";
    // The distance is summed over both axes; two pixels leave room for halving odd sizes.
    EXPECT_LE((form.geometry().center() - area.center()).manhattanLength(), 2);
}

TEST_F(AdminMainStubTest, F1OpensTheHelpsStartPage) {
    test::ExpectF1OpensTheHelpsStartPage(form);
}

TEST_F(AdminMainStubTest, ListsImagesTreeAndCaption) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Сервер данных Korvo - Локально");
    // The program's title follows the window's caption.
    EXPECT_EQ(Application().Title(), "Сервер данных Korvo - Локально");
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"Альфа", "Бета", "Гамма"}));
    std::vector<int> images;
    // The image index is kept in the item under UserRole + 1. Open, failed and closed give 9, 10
    // and 8.
    for (int i = 0; i < form.DbList->count(); ++i)
        images.push_back(form.DbList->item(i)->data(Qt::UserRole + 1).toInt());
    EXPECT_EQ(images, (std::vector<int>{9, 10, 8}));
    // Both connections of "{A}" (the identifier compared without case) under
    // one node; the row of the unknown database is dropped.
    ASSERT_EQ(form.ConnectionTree->topLevelItemCount(), 1);
    const QTreeWidgetItem* alpha = form.ConnectionTree->topLevelItem(0);
    EXPECT_EQ(alpha->text(0).toStdString(), "Альфа");
    ASSERT_EQ(alpha->childCount(), 2);
    EXPECT_EQ(alpha->child(0)->text(0).toStdString(), "Иванов");
    EXPECT_EQ(alpha->child(1)->text(0).toStdString(), "Петров");
    // Three connections came from the server; the one of "{X}" is gone from this list as well as
    // from the tree.
    EXPECT_EQ(form.Connections().size(), 2u);
    // This tip counts the connections under the node, including the one with the lower-case
    // identifier. The database's own tip, checked below, says 1 because "{a}" does not match "{A}"
    // there.
    EXPECT_EQ(form.ConnectionTip(alpha), "Пользователей: 2");
    // Nothing has been picked in the tree, yet the first connection already counts as selected.
    EXPECT_EQ(form.SelectedConnection()->Connection, 5);
    // Every node and command has a picture: databases drawn, users and commands from the icon theme.
    EXPECT_TRUE(test::IsPicture(alpha->icon(0)));
    EXPECT_TRUE(test::IsPicture(alpha->child(0)->icon(0)));
    for (int i = 0; i < form.DbList->count(); ++i) EXPECT_TRUE(test::IsPicture(form.DbList->item(i)->icon())) << i;
    QList<QAction*> commands = form.ToolBar->actions();
    // Each entry of the menu bar has to carry a menu: menu() would be null for a bare action and
    // is followed here without a check.
    for (const QAction* menu : form.menuBar()->actions()) commands += menu->menu()->actions();
    for (const QAction* action : commands) {
        if (!action->isSeparator()) {
            EXPECT_TRUE(test::IsPicture(action->icon())) << action->text().toStdString();
        }
    }
    // Users counted with the exact identifier.
    EXPECT_NE(form.DbTip(form.DbList->item(0)).find("Пользователей: 1"), std::string::npos);

    // Disconnecting also clears the lists through a posted refresh, so the update has to be
    // handled before they are checked.
    form.Disconnect();
    HandleUpdate(form);
    EXPECT_EQ(form.windowTitle().toStdString(), "Сервер данных Korvo - Нет соединения");
    EXPECT_EQ(form.DbList->count(), 0);
    EXPECT_EQ(form.ConnectionTree->topLevelItemCount(), 0);
    EXPECT_FALSE(form.StopAction->isEnabled());
    EXPECT_TRUE(form.ConnectAction->isEnabled());
}

TEST_F(AdminMainStubTest, RefreshKeepsTheSelectionByIdElseByPosition) {
    SelectDb(1);
    EXPECT_EQ(SelectedCaption(), "Бета");
    // The status bar carries the error text of the selected database.
    EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), "нет файла");
    // A new database before it: still "Бета".
    server->Databases = Rows({DbRow("{N}", "Новая", false), DbRow("{A}", "Альфа", true),
                              DbRow("{B}", "Бета", false, "нет файла"), DbRow("{C}", "Гамма", false)});
    form.RefreshAction->trigger();
    HandleUpdate(form);
    EXPECT_EQ(SelectedCaption(), "Бета");
    // The new row pushed it from 1 to 2: the identifier was followed, not the row.
    EXPECT_EQ(form.DbList->currentRow(), 2);
    // Gone: the item at its position.
    server->Databases =
        Rows({DbRow("{N}", "Новая", false), DbRow("{A}", "Альфа", true), DbRow("{C}", "Гамма", false)});
    // Row 2 held "{B}", which is gone; "{C}" now stands there and takes the selection.
    form.PostUpdate();
    HandleUpdate(form);
    EXPECT_EQ(SelectedCaption(), "Гамма");
    // Past the end: the last one.
    server->Databases = Rows({DbRow("{N}", "Новая", false)});
    // The kept position is still 2 but one row is left, so the selection falls back to the last
    // row.
    form.PostUpdate();
    HandleUpdate(form);
    EXPECT_EQ(SelectedCaption(), "Новая");
    // The connection node with the kept number.
    server->Databases = Rows({DbRow("{A}", "Альфа", true)});
    // A database node is made current first, and the refresh brings the tree in line with the
    // single database left.
    form.ConnectionTree->setCurrentItem(form.ConnectionTree->topLevelItem(0));
    form.PostUpdate();
    HandleUpdate(form);
    server->Connections = Rows({ConnectionRow(5, "{A}", "Иванов"), ConnectionRow(7, "{A}", "Петров")});
    // The second child is connection 7; its number is what the next refresh has to find again.
    form.ConnectionTree->setCurrentItem(form.ConnectionTree->topLevelItem(0)->child(1));
    form.PostUpdate();
    HandleUpdate(form);
    // Connection 5 has given way to 4 while 7 remains, so the selection must still be on Петров.
    server->Connections = Rows({ConnectionRow(4, "{A}", "Сидоров"), ConnectionRow(7, "{A}", "Петров")});
    form.PostUpdate();
    HandleUpdate(form);
    EXPECT_EQ(form.SelectedConnection()->UserName, "Петров");
}

TEST_F(AdminMainStubTest, ABurstOfServerMessagesGivesOneRefresh) {
    // Counted from here because attaching has already caused refreshes of its own.
    const int before = form.RefreshCount();
    for (int i = 0; i < 5; ++i)
        form.ServerMessage(0, 0, 0);
    form.ServerMessage(3, 0, 0); // other receivers are ignored
    Application().ProcessMessages();
    // A second round on purpose: a refresh posted once per message would show up here as a higher
    // count.
    Application().ProcessMessages();
    EXPECT_EQ(form.RefreshCount(), before + 1);
    // Receiver 2 is ignored like 3, and the count stays where the burst left it.
    form.ServerMessage(2, 0, 0);
    Application().ProcessMessages();
    EXPECT_EQ(form.RefreshCount(), before + 1);
}

TEST_F(AdminMainStubTest, CommandStatesFollowTheActivePane) {
    SelectDb(0); // open
    EXPECT_TRUE(form.CloseDbAction->isEnabled());
    EXPECT_FALSE(form.DetachDbAction->isEnabled());
    EXPECT_TRUE(form.PropertiesAction->isEnabled());
    EXPECT_FALSE(form.CloseConnectionAction->isEnabled());
    EXPECT_FALSE(form.AddDbAction->isEnabled());
    // Adding a database is not merely disabled but taken out of sight.
    EXPECT_FALSE(form.AddDbAction->isVisible());
    SelectDb(2); // read-only
    EXPECT_FALSE(form.ChangeGeneratorAction->isEnabled());
    EXPECT_TRUE(form.DetachDbAction->isEnabled());
    // The database list keeps its current row, but its commands go off: the states follow the
    // active pane, not whatever each list has selected.
    form.SetActivePane(TAdminPane::Connections);
    HandleUpdate(form);
    EXPECT_FALSE(form.PropertiesAction->isEnabled());
    EXPECT_TRUE(form.CloseConnectionAction->isEnabled());
    // The focus makes a pane the active one.
    form.activateWindow();
    // A widget gets the focus only in an active window, so the checks below mean nothing if this
    // wait fails; hence the assertion.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.ConnectionTree->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form.ActivePane(), TAdminPane::Connections);
    form.DbList->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form.ActivePane(), TAdminPane::Databases);
    // A change of pane updates the commands through a posted refresh, not at once.
    HandleUpdate(form);
    EXPECT_TRUE(form.PropertiesAction->isEnabled());
}

TEST_F(AdminMainStubTest, ChangeGeneratorAnsweredByTheDefaultSendsNothing) {
    SelectDb(0);
    // No answer is prepared, so the prompter takes the default button.
    form.ChangeGeneratorAction->trigger();
    ASSERT_EQ(Asked(), (std::vector<std::string>{"Вы действительно хотите сменить генератор базы данных ?"}));
    EXPECT_EQ(scoped.prompter->asked[0].caption, "Предупреждение");
    // The mask keeps just the bits that name the default button. It is the second one, No, so
    // pressing Enter by mistake sends nothing.
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_TRUE(server->Requests.empty());
    scoped.prompter->answers = {IDYES};
    form.ChangeGeneratorAction->trigger();
    // Exactly one request, from the confirmed attempt; the text is compared in full, including the
    // blank before the equals sign.
    EXPECT_EQ(server->Requests, (std::vector<std::string>{"<ChangeDbGenerator ID =\"{A}\"/>"}));
}

TEST_F(AdminMainStubTest, CloseDbAsksOnlyWhenAConnectionUsesIt) {
    server->Databases = Rows({DbRow("{A}", "Альфа", true), DbRow("{D}", "Дельта", true)});
    server->Connections = Rows({ConnectionRow(7, "{A}", "Петров")});
    // The update is only posted here. SelectDb(1) first picks "Бета" in the old list; the refresh
    // then finds "{B}" gone and keeps position 1, which is now "Дельта".
    form.PostUpdate();
    SelectDb(1);
    form.CloseDbAction->trigger();
    // No connection uses "{D}", so it is closed without a question.
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(server->Requests, (std::vector<std::string>{"<CloseDb ID =\"{D}\"/>"}));
    server->Requests.clear();
    SelectDb(0);
    scoped.prompter->answers = {IDNO};
    form.CloseDbAction->trigger();
    ASSERT_EQ(Asked().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning and leaves the rest of the text free.
    EXPECT_EQ(Asked()[0].rfind("ВНИМАНИЕ!\r\nЗакрытие базы", 0), 0u);
    EXPECT_TRUE(server->Requests.empty());
}

TEST_F(AdminMainStubTest, DetachAndCloseConnectionAskFirst) {
    SelectDb(1);
    // The first attempt is refused and the second confirmed, so one detach call may result from
    // two triggers.
    scoped.prompter->answers = {IDNO, IDYES};
    form.DetachDbAction->trigger();
    EXPECT_TRUE(admin->Calls.empty());
    form.DetachDbAction->trigger();
    EXPECT_EQ(Asked()[1], "Удалить базу данных Бета из списка. Вы уверены?");
    EXPECT_EQ(admin->Calls, (std::vector<std::string>{"DetachDatabase {B}"}));
    // The second child is connection 7. The pane is switched as well, since the close command is
    // off while the databases are active.
    form.ConnectionTree->setCurrentItem(form.ConnectionTree->topLevelItem(0)->child(1));
    form.SetActivePane(TAdminPane::Connections);
    HandleUpdate(form);
    // Both prepared answers are used up, so this question takes its default, and unlike the
    // generator's question the default here goes ahead.
    form.CloseConnectionAction->trigger();
    EXPECT_EQ(Asked().back().rfind("ВНИМАНИЕ!\r\n\r\nЗакрытие соединения", 0), 0u);
    EXPECT_EQ(admin->Calls.back(), "CloseConnection 7");
}

TEST_F(AdminMainStubTest, BroadcastSendsTheMemoWithALineAndTheDate) {
    WhenFormModal<TBroadcastMessageForm>([](TBroadcastMessageForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Разослать сообщение пользователям");
        EXPECT_EQ(dialog.MemoText(), "Сообщение от администратора:\r\n\r\nПросьба завершить работу с ГИС.");
        dialog.OkBtn->click();
    });
    form.BroadcastAction->trigger();
    ASSERT_EQ(server->Requests.size(), 1u);
    // The expected text stops before the date, because the time of sending isn't known to the
    // test.
    const std::string prefix = "<BroadcastUserMessage><Message>Сообщение от администратора:\r\n\r\nПросьба "
                               "завершить работу с ГИС.\r\n" +
                               std::string(45, '_') + "\r\n";
    EXPECT_EQ(server->Requests[0].find(prefix), server->Requests[0].find("<BroadcastUserMessage>"));
    // Cancelled: nothing sent.
    WhenFormModal<TBroadcastMessageForm>([](TBroadcastMessageForm& dialog) { dialog.CancelBtn->click(); });
    form.BroadcastAction->trigger();
    // Still the one request from the confirmed dialog.
    EXPECT_EQ(server->Requests.size(), 1u);
}

TEST_F(AdminMainStubTest, ACancelledPasswordCallsNothing) {
    // With a password set on the server, a command that needs the admin has to ask for it first.
    server->PasswordSet = true;
    SelectDb(1);
    WhenFormModal<TQueryAdminPasswordsForm>(
        [](TQueryAdminPasswordsForm& dialog) { dialog.CancelBtn->click(); });
    form.DetachDbAction->trigger();
    EXPECT_TRUE(server->AdminPasswords.empty());
    // The password is asked before the confirmation, so cancelling it means the question about
    // detaching never appears.
    EXPECT_TRUE(Asked().empty());
    EXPECT_TRUE(admin->Calls.empty());
    // No admin is kept after a cancelled password.
    EXPECT_FALSE(form.Admin());
}

TEST_F(AdminMainStubTest, PropertiesOfADescribedDatabase) {
    // A KorvoDb element with a driver description inside is what makes the connection form open;
    // the older database in the next test lacks it and gets another form.
    const std::string extra =
        "<Extra><KorvoDb><VectorDbConnectionParams><driver name=\"SQLite\"><param name=\"file\">/y.db</param>"
        "</driver></VectorDbConnectionParams></KorvoDb></Extra>";
    // The row is written out in full because DbRow always puts in its own, empty description.
    server->Databases =
        Rows({Row({Variant("{A}"), Variant("Альфа"), Variant(WritableLocation), Variant(false), Variant(true),
                   Variant(""), Variant::FromDate(0), Variant(""), Variant(extra)})});
    form.PostUpdate();
    SelectDb(0);
    // Confirmed without a change of the description: no notice.
    WhenFormModal<TKorvoDbConnectionFormDx>([](TKorvoDbConnectionFormDx& dialog) {
        EXPECT_EQ(dialog.Mode(), kfmProperties);
        EXPECT_EQ(dialog.CaptionItem.Edit->text().toStdString(), "Альфа");
        dialog.OkBtn->click();
    });
    form.PropertiesAction->trigger();
    EXPECT_TRUE(Asked().empty());
    // OK sends the parameters even when nothing was edited; only the notice depends on a changed
    // description.
    ASSERT_EQ(server->Requests.size(), 1u);
    EXPECT_NE(server->Requests[0].find("<ChangeDbParams"), std::string::npos);
    // A changed description of an open database: the notice.
    WhenFormModal<TKorvoDbConnectionFormDx>([](TKorvoDbConnectionFormDx& dialog) {
        // Ticking the audit log is a change to the description. Since the database is open, the
        // change can't apply at once and the user is told so.
        dialog.AuditLog->setChecked(true);
        dialog.OkBtn->click();
    });
    form.PropertiesAction->trigger();
    // The list also covers the first run, so a single entry proves that one stayed silent.
    ASSERT_EQ(Asked(),
              (std::vector<std::string>{"Изменения вступят в силу при следующем открытии базы данных."}));
    EXPECT_EQ(scoped.prompter->asked[0].caption, "Внимание");
    // These properties travel as a request to the server and make no admin call, unlike those of
    // an older database.
    EXPECT_TRUE(admin->Calls.empty());
}

TEST_F(AdminMainStubTest, PropertiesOfAnOlderDatabase) {
    // An OLEDB location, together with extra information that has no KorvoDb element, leads to the
    // older properties form.
    const std::string location =
        "<DB ENGINE=\"OLEDB\" CONNECTIONSTRING=\"Provider=X;Data Source=y\" USER=\"sa\">";
    server->Databases = Rows({Row({Variant("{O}"), Variant("Старая"), Variant(location), Variant(false),
                                   Variant(false), Variant(""), Variant::FromDate(0), Variant(""),
                                   Variant("<Extra><log name=\"meta\"/></Extra>")})});
    form.PostUpdate();
    // Row 0 is still "{A}" at this moment. After the posted refresh its identifier is gone, and
    // "{O}" takes over at the same position.
    SelectDb(0);
    // Cancelled: nothing reaches the server.
    WhenFormModal<TDbPropertiesForm>([](TDbPropertiesForm& dialog) { dialog.CancelBtn->click(); });
    form.PropertiesAction->trigger();
    EXPECT_TRUE(admin->Calls.empty());
    EXPECT_TRUE(server->Requests.empty());
    // A new caption: the database is updated, then its extra information.
    WhenFormModal<TDbPropertiesForm>([](TDbPropertiesForm& dialog) {
        dialog.DbCaption->setText("Новая");
        dialog.OkBtn->click();
    });
    form.PropertiesAction->trigger();
    ASSERT_EQ(admin->Calls.size(), 1u);
    // The call lists the identifier, the new caption and then the location, of which only the
    // beginning is compared.
    EXPECT_EQ(admin->Calls[0].rfind("UpdateDatabase {O} Новая <DB ", 0), 0u);
    ASSERT_EQ(server->Requests.size(), 1u);
    // The existing log element is carried over, with the new location element after it: saving one
    // part of the extra information must not lose the others.
    EXPECT_NE(server->Requests[0].find("<SetExtraDbInformation ID=\"{O}\"><log name=\"meta\"/><sem-location"),
              std::string::npos)
        << server->Requests[0];
}

TEST(AboutForm, VersionInformationOfTheProgram) {
    // The form is given the program's own version block, and the expected texts come from the same
    // program information, so a new version needs no change here.
    const TAboutForm form(nullptr, TFileVersionInfo("x", ProgramVersionBlock()));
    EXPECT_EQ(form.windowTitle().toStdString(), "О программе");
    EXPECT_EQ(form.ProductName->text().toStdString(), "Korvo");
    EXPECT_EQ(form.FileVersion->text().toStdString(), "Версия: " + ProgramVersionInfo().GetFileVersion());
    EXPECT_EQ(form.Copyright->text().toStdString(), ProgramVersionInfo().GetLegalCopyright());
    EXPECT_EQ(form.CloseDialog->text().toStdString(), "ОК");
}

} // namespace
} // namespace korvo

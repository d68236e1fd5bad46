// The database location panel: the parameters of each engine, the quote
// marks, the InterBase server rule, the checks and their focus, the alias
// refresh against a started KorvoServer, the connection string editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>
#include <memory>

#include "admin/AdminTesting.h"
#include "admin/DbLocations.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/UIServices.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::ScopedPrompter;
using test::WhenFormModal;

// name=value pairs of a list, in order.
std::vector<std::pair<std::string, std::string>> PairsOf(IConnParams& params) {
    // The cast has no run-time check, so params must really be a TConnParams, as the results of
    // GetParams are here. Copying into a vector instead of a map keeps order and repeated names,
    // so the comparisons below also fail when parameters come in another sequence.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TConnParam& param : static_cast<TConnParams&>(params).Params())
        pairs.emplace_back(param.Name, param.Value);
    return pairs;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Follows the marks through a chain of choices on one frame: brackets for OLE DB, a double
// quotation mark for InterBase and Paradox. Bind comes first because it gives the frame its
// engine; before it GetParams raises that no access type is set.
TEST(DbLocationFrame, EngineChoiceSetsTheQuoteMarks) {
    TDbLocationFrame frame;
    frame.Bind(nullptr);
    EXPECT_EQ(frame.ActiveEngine(), dleOleDb);
    EXPECT_TRUE(frame.OleDbRadio->isChecked());
    EXPECT_EQ(frame.LeftQuote->text(), "[");
    frame.InterBaseRadio->click();
    EXPECT_EQ(frame.ActiveEngine(), dleInterBase);
    EXPECT_EQ(frame.LeftQuote->text(), "\"");
    EXPECT_EQ(frame.RightQuote->text(), "\"");
    // Going back to OLE DB shows that the marks are written anew at each choice, not just at the
    // first one.
    frame.OleDbRadio->click();
    EXPECT_EQ(frame.LeftQuote->text(), "[");
    EXPECT_EQ(frame.RightQuote->text(), "]");
    frame.ParadoxRadio->click();
    EXPECT_EQ(frame.LeftQuote->text(), "\"");
    EXPECT_EQ(frame.RightQuote->text(), "\"");
    EXPECT_EQ(frame.Pages->currentIndex(), 3);
}

// One frame is taken through the four engines, so what an earlier engine left in the quote fields
// must not leak into the next result. Surrounding blanks are cut from ordinary fields, while
// passwords and quote marks go out exactly as typed, since a blank may be part of them.
TEST(DbLocationFrame, ParametersOfEachEngineInOrder) {
    TDbLocationFrame frame;
    frame.Bind(nullptr);
    frame.ConnectionString->setPlainText("  Provider=X;Data Source=y  ");
    frame.OleDbUser->setText("  sa ");
    frame.OleDbPassword->setText(" p w  ");
    // The confirmation repeats the blanks of the password; a text that differs makes GetParams
    // raise instead of answering.
    frame.OleDbConfirm->setText(" p w  ");
    frame.CommandTimeout->setText(" 30 ");
    EXPECT_EQ(PairsOf(*frame.GetParams()), (Pairs{{"ENGINE", "OLEDB"},
                                                   {"CONNECTIONSTRING", "Provider=X;Data Source=y"},
                                                   {"USER", "sa"},
                                                   {"PASSWORD", " p w  "},
                                                   {"COMMAND_TIMEOUT", "30"},
                                                   {"LEFTQUOTEMARK", "["},
                                                   {"RIGHTQUOTEMARK", "]"}}));

    frame.InterBaseRadio->click();
    // Entering a server is also what yields PROTOCOL=TCP in the expected pairs; no protocol is
    // chosen here. CTYPE is likewise the initial choice of the frame.
    frame.IbServer->setText(" host ");
    frame.IbDatabase->setText(" /data/a.gdb ");
    frame.IbUser->setText(" admin ");
    frame.IbPassword->setText("key ");
    frame.IbConfirm->setText("key ");
    frame.IbRole->setText(" r ");
    // Typed after the engine is chosen, because the choice overwrites both marks. The right mark
    // is left alone and so keeps the double quotation mark set by the click.
    frame.LeftQuote->setText(" `");
    EXPECT_EQ(PairsOf(*frame.GetParams()), (Pairs{{"ENGINE", "IB"},
                                                   {"SERVER", "host"},
                                                   {"PROTOCOL", "TCP"},
                                                   {"DATABASE", "/data/a.gdb"},
                                                   {"USER", "admin"},
                                                   {"PASSWORD", "key "},
                                                   {"SQLROLE", "r"},
                                                   {"CTYPE", "WIN1251"},
                                                   {"LEFTQUOTEMARK", " `"},
                                                   {"RIGHTQUOTEMARK", "\""}}));

    // The click replaces the backquote typed for InterBase, so both marks are a double quotation
    // mark again in the pairs below.
    frame.ParadoxRadio->click();
    frame.ParadoxFolder->setText(" C:\\Tables ");
    EXPECT_EQ(PairsOf(*frame.GetParams()),
              (Pairs{{"ENGINE", "PDOX"}, {"FOLDER", "C:\\Tables"}, {"LEFTQUOTEMARK", "\""}, {"RIGHTQUOTEMARK", "\""}}));
    // In the text form a quotation mark inside a value is doubled: a value of one mark is written
    // as four, the opening one, the doubled pair and the closing one.
    EXPECT_EQ(ConnParamsToStr(*frame.GetParams()),
              "<DB ENGINE=\"PDOX\" FOLDER=\"C:\\Tables\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\">");

    // The alias list is not empty: no refresh is asked for.
    frame.BdeAlias->addItem("Other");
    frame.BdeRadio->click();
    frame.BdeAlias->setEditText(" Maps ");
    frame.BdeUser->setText(" u ");
    // A password of blanks alone must come out as two blanks and not be trimmed to an empty one.
    frame.BdePassword->setText("  ");
    frame.BdeConfirm->setText("  ");
    EXPECT_EQ(PairsOf(*frame.GetParams()), (Pairs{{"ENGINE", "BDE"},
                                                   {"ALIAS", "Maps"},
                                                   {"USER", "u"},
                                                   {"PASSWORD", "  "},
                                                   {"LEFTQUOTEMARK", "\""},
                                                   {"RIGHTQUOTEMARK", "\""}}));
}

// The protocol and the browse button follow the server field as its text changes. Bind is not
// called, so the rule must hold from construction on, without an engine being chosen.
TEST(DbLocationFrame, InterBaseServerRule) {
    TDbLocationFrame frame;
    EXPECT_EQ(frame.IbUser->text(), "SYSDBA");
    EXPECT_EQ(frame.IbCharset->currentText(), "WIN1251");
    EXPECT_EQ(frame.IbCharset->count(), 25);
    // No server: a local file.
    EXPECT_EQ(frame.IbProtocol->currentIndex(), -1);
    EXPECT_FALSE(frame.IbProtocol->isEnabled());
    EXPECT_TRUE(frame.IbBrowseBtn->isEnabled());
    frame.IbServer->setText("host");
    EXPECT_EQ(frame.IbProtocol->currentText(), "TCP");
    EXPECT_TRUE(frame.IbProtocol->isEnabled());
    EXPECT_FALSE(frame.IbBrowseBtn->isEnabled());
    // Another protocol than the preset one is picked, so that clearing the server has to drop a
    // real choice of the user.
    frame.IbProtocol->setCurrentText("SPX");
    // Three blanks count as no server: the protocol goes back to index -1 and browsing for a local
    // file is allowed again.
    frame.IbServer->setText("   ");
    EXPECT_EQ(frame.IbProtocol->currentIndex(), -1);
    EXPECT_FALSE(frame.IbProtocol->isEnabled());
    EXPECT_TRUE(frame.IbBrowseBtn->isEnabled());
}

TEST(DbLocationFrame, InterBasePasswordComesFromTheSetting) {
    {
        // This folder lives just for the inner block, so the default password is checked with no
        // stored setting and the second folder starts after the first is gone.
        const test::TProgConfigFolder config;
        TDbLocationFrame frame;
        EXPECT_EQ(frame.IbPassword->text(), "masterkey");
        EXPECT_EQ(frame.IbConfirm->text(), "masterkey");
    }
    const test::TProgConfigFolder config;
    // The setting must be stored before the frame is built: the fields are compared right after
    // construction, with no later call that could load it.
    config.Root().SetPassword("interbase-default-password", "site secret");
    TDbLocationFrame frame;
    EXPECT_EQ(frame.IbPassword->text(), "site secret");
    EXPECT_EQ(frame.IbConfirm->text(), "site secret");
}

// Each check raises with its message and focuses its field; a blank field is
// reported before a wrong confirmation.
TEST(DbLocationFrame, ChecksRaiseAndFocusTheirField) {
    TDbLocationFrame frame;
    // Before Bind no engine is active, and that check comes ahead of those for the fields.
    EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }), "ВНИМАНИЕ! Не задан тип доступа к данным");
    frame.Bind(nullptr);
    // QApplication::focusWidget answers a widget of the active window, so without a shown and
    // activated frame the focus checks below would mean nothing.
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    frame.BdeAlias->addItem("A");
    // In a Qt combo box the first item added to an empty list becomes the current one, so the text
    // is cleared again to get a blank alias. The item itself stays, which keeps the choice of BDE
    // from asking for a refresh.
    frame.BdeAlias->setEditText("");

    // One engine with the field left blank, the message expected for it and the step that fills
    // it. Password and Confirm are null for an engine without a password. Fill captures the frame
    // by reference, so the cases must not outlive it.
    struct TCase {
        QRadioButton* Radio;
        QLineEdit* Password;
        QLineEdit* Confirm;
        QWidget* BlankField;
        const char* BlankMessage;
        std::function<void()> Fill;
    };
    const TCase cases[] = {
        {frame.OleDbRadio, frame.OleDbPassword, frame.OleDbConfirm, frame.ConnectionString,
         "ВНИМАНИЕ! Не задана строка соединения", [&] { frame.ConnectionString->setPlainText("x=1"); }},
        {frame.InterBaseRadio, frame.IbPassword, frame.IbConfirm, frame.IbDatabase,
         "ВНИМАНИЕ! Не задана база данных", [&] { frame.IbDatabase->setText("a.gdb"); }},
        {frame.ParadoxRadio, nullptr, nullptr, frame.ParadoxFolder,
         "ВНИМАНИЕ! Не задана папка, в которой расположена база данных.", [&] { frame.ParadoxFolder->setText("d"); }},
        {frame.BdeRadio, frame.BdePassword, frame.BdeConfirm, frame.BdeAlias,
         "ВНИМАНИЕ! Не выбран псевдоним BDE, который следует использовать для доступа к базе данных.",
         [&] { frame.BdeAlias->setEditText("A"); }},
    };
    for (const TCase& each : cases) {
        each.Radio->click();
        if (each.Password) {
            // The passwords differ from the start, so both errors are present at once and the
            // first GetParams shows which one is reported first.
            each.Password->setText("one");
            each.Confirm->setText("two");
        }
        // No case expects the focus here, so once it is on this field the next focus check passes
        // only if GetParams moved it.
        frame.OleDbUser->setFocus();
        EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }), each.BlankMessage);
        EXPECT_EQ(QApplication::focusWidget(), each.BlankField) << each.BlankMessage;
        each.Fill();
        // Paradox has no confirmation to compare, so its case ends with the blank folder.
        if (!each.Password) continue;
        EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }),
                  "ВНИМАНИЕ! Подтверждение пароля не совпадает с паролем");
        EXPECT_EQ(QApplication::focusWidget(), each.Confirm) << each.BlankMessage;
        // With "one" in both fields and the blank field filled, nothing is left to refuse, so the
        // same call now has to succeed.
        each.Confirm->setText("one");
        EXPECT_NO_THROW(frame.GetParams());
    }
}

TEST(DbLocationFrame, MissingParameterGivesTheDefault) {
    // Only the right mark is given. The left one falls back to the default passed in, and the
    // lower-case lookup still finds "]", so names are matched without regard to case.
    const ComPtr<IConnParams> params = StrToConnParams("<DB ENGINE=\"PDOX\" RIGHTQUOTEMARK=\"]\">");
    EXPECT_EQ(GetConnParamOrDefault(*params, "LEFTQUOTEMARK", "\""), "\"");
    EXPECT_EQ(GetConnParamOrDefault(*params, "rightquotemark", "\""), "]");
}

// Against a started server: its alias list is empty; the Paradox folder is
// chosen among the server's folders.
TEST(DbLocationFrame, ServerMachineAliasesAndFolders) {
    const ScopedPrompter scoped;
    const test::TempDir drive;
    // The only folder on the drive, so the first child picked in the folder choice must be this
    // one.
    std::filesystem::create_directories(drive.Path() / "pdx");
    // Letter T is mapped to the temporary folder, which is why pdx is later answered as T:\pdx.
    // The folder is declared before the fixture and so is removed after the fixture has gone.
    const test::TKorvoServerFixture fixture("<drive letter=\"T\" path=\"" + drive.Path().string() + "\"/>");
    const ComPtr<IKorvoClient> client = fixture.Connect();
    const ComPtr<IKorvoServer> server = client->CreateKorvoServer();
    TDbLocationFrame frame;
    frame.Bind(server->GetAdmin(""));
    frame.BdeAlias->setEditText("Typed");
    // The list is empty: choosing BDE asks the server.
    frame.BdeRadio->click();
    // An empty answer must not wipe what the user typed, neither on this first request nor on the
    // explicit refresh below.
    EXPECT_EQ(frame.BdeAlias->count(), 0);
    EXPECT_EQ(frame.BdeAlias->currentText(), "Typed");
    frame.BdeRefreshBtn->click();
    EXPECT_EQ(frame.BdeAlias->count(), 0);
    EXPECT_EQ(frame.BdeAlias->currentText(), "Typed");

    frame.ParadoxRadio->click();
    // Has to be set up before the click: the dialog runs modal inside it, and nothing after the
    // click runs until the dialog is closed.
    test::WhenFirstFolderChosen("Выберите папку, в которой расположена база данных:", "T");
    frame.ParadoxBrowseBtn->click();
    EXPECT_EQ(frame.ParadoxFolder->text(), "T:\\pdx");
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

// Builds the answer of GetShares as a flat array of names, unlike the nested rows of a folder
// listing.
Variant ServerAliasList(std::initializer_list<const char*> names) {
    std::vector<Variant> items;
    for (const char* name : names)
        items.emplace_back(std::string(name));
    return Variant::CreateVariantArray(items);
}

// Checks the order in which a refresh picks the alias: first an item equal to the text regardless
// of case, then the index held before, and last the typed text by itself.
TEST(DbLocationFrame, RefreshedAliasesKeepTheTypedOne) {
    const ComPtr<test::TListingComputer> computer(new test::TListingComputer);
    const ComPtr<test::TRecordingAdmin> admin(new test::TRecordingAdmin);
    // TRecordingAdmin reports a failure when asked for a remote computer it does not have, so this
    // is set before the frame gets the object.
    admin->Computer = computer;
    TDbLocationFrame frame;
    frame.Bind(admin);
    computer->Shares = ServerAliasList({"Alpha", "maps", "Zeta"});
    frame.BdeAlias->setEditText("MAPS");
    // The list is still empty, so the click fetches it. "MAPS" matches the item at index 1, and
    // the text takes the server's spelling.
    frame.BdeRadio->click();
    ASSERT_EQ(frame.BdeAlias->count(), 3);
    EXPECT_EQ(frame.BdeAlias->currentIndex(), 1);
    EXPECT_EQ(frame.BdeAlias->currentText(), "maps");

    // No match: the position held before.
    frame.BdeAlias->setCurrentIndex(2);
    // The current text is "Zeta" at index 2. The new list has no such name, so index 2 is kept and
    // now gives "c".
    computer->Shares = ServerAliasList({"a", "b", "c", "d"});
    frame.BdeRefreshBtn->click();
    EXPECT_EQ(frame.BdeAlias->count(), 4);
    EXPECT_EQ(frame.BdeAlias->currentText(), "c");

    // No match and no position: the typed text stays.
    frame.BdeAlias->setEditText("own");
    // The list shrinks to one item: "own" matches nothing and index 2 no longer exists, so no item
    // is selected.
    computer->Shares = ServerAliasList({"x"});
    frame.BdeRefreshBtn->click();
    EXPECT_EQ(frame.BdeAlias->count(), 1);
    EXPECT_EQ(frame.BdeAlias->currentText(), "own");

    // An answer that is no array: an empty list.
    computer->Shares = Variant();
    // The old item "x" must go as well; keeping it would offer an alias the server no longer
    // names.
    frame.BdeRefreshBtn->click();
    EXPECT_EQ(frame.BdeAlias->count(), 0);
    EXPECT_EQ(frame.BdeAlias->currentText(), "own");
}

// Answers the local file dialog with Answer and records what was asked.
class TAskedFileServices final : public TUIServices {
public:
    // Copied before the answer is written into the request, so FileName here is what the frame
    // proposed and not the file chosen.
    TOpenFileRequest Asked;
    std::string Answer;

    bool OpenFileDialog(TOpenFileRequest& request) override {
        Asked = request;
        // An empty Answer plays a cancelled dialog and leaves the request untouched.
        if (Answer.empty()) return false;
        request.FileName = Answer;
        return true;
    }
};

TEST(DbLocationFrame, InterBaseDatabaseIsALocalFile) {
    const auto services = std::make_shared<TAskedFileServices>();
    // The services are shared by the whole program, so the previous ones are kept and put back at
    // the end. The checks in between are EXPECT, which do not leave the test, so a failed one
    // still reaches the restoring call.
    const std::shared_ptr<TUIServices> previous = SetUIServices(services);
    TDbLocationFrame frame;
    frame.InterBaseRadio->click();
    frame.IbDatabase->setText("old.gdb");
    // Answer is still empty, so this first click is a cancel: the request is recorded, and the
    // field must keep "old.gdb".
    frame.IbBrowseBtn->click();
    EXPECT_EQ(services->Asked.Filter, "Базы данных InterBase (*.gdb)|*.gdb|Все файлы (*.*)|*.*");
    EXPECT_EQ(services->Asked.FileName, "old.gdb");
    EXPECT_EQ(services->Asked.DefaultExt, "gdb");
    EXPECT_TRUE(services->Asked.FileMustExist);
    EXPECT_EQ(frame.IbDatabase->text(), "old.gdb");
    services->Answer = "/data/new.gdb";
    frame.IbBrowseBtn->click();
    EXPECT_EQ(frame.IbDatabase->text(), "/data/new.gdb");
    SetUIServices(previous);
}

// Return in the connection string is the window's default button, not a line break.
TEST(DbLocationFrame, ReturnInTheConnectionStringGoesToTheWindow) {
    TExForm form;
    // The form is the Qt parent and deletes the frame, so it is created with new and not deleted
    // here.
    auto* frame = new TDbLocationFrame(&form);
    QPushButton* ok = nullptr;
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(frame);
    // Fills ok through the reference, so it must run before the button is connected.
    layout->addLayout(NewDialogButtons(&form, ok, nullptr));
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    frame->Bind(nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    frame->ConnectionString->setFocus();
    // Key events are sent to the editor itself, so its own handling of Return is tested. The text
    // must stay one line, and the button must be clicked exactly once.
    QTest::keyClicks(frame->ConnectionString, "a=1");
    QTest::keyClick(frame->ConnectionString, Qt::Key_Return);
    EXPECT_EQ(frame->ConnectionString->toPlainText(), "a=1");
    EXPECT_EQ(clicks, 1);
}

TEST(DbLocationFrame, ConnectionStringEditorWarnsForARemoteServer) {
    const ScopedPrompter scoped;
    TDbLocationFrame frame;
    frame.Bind(nullptr);
    frame.ConnectionString->setPlainText("Provider=X;Extended Properties=\"a;b\"");
    // The string is split at semicolons outside quotation marks, so "a;b" stays in one row. On the
    // way back blank rows are dropped, the others trimmed and joined with semicolons, with none at
    // the end.
    WhenFormModal<TConnectionStringForm>([](TConnectionStringForm& form) {
        EXPECT_EQ(form.Rows->toPlainText(), "Provider=X\nExtended Properties=\"a;b\"\n");
        form.Rows->setPlainText("Provider=X\n\n Extended Properties=\"a;b\" \nUser ID=u\n");
        form.OkBtn->click();
    });
    frame.BuildBtn->click();
    EXPECT_EQ(frame.ConnectionString->toPlainText(), "Provider=X;Extended Properties=\"a;b\";User ID=u");
    // Must be an ASSERT, since the next line reads the first entry.
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "ВНИМАНИЕ! Настройка строки соединения производилась для удаленного сервера данных.\r\n"
              "Возможно, что со стороны сервера данных не удастся подключится к данным, используя заданную "
              "строку соединения.");

    // A local server: no warning; an unchanged string or a cancel: nothing.
    frame.SetLocalServer(true);
    WhenFormModal<TConnectionStringForm>([](TConnectionStringForm& form) {
        form.Rows->setPlainText("Provider=Y");
        form.OkBtn->click();
    });
    frame.BuildBtn->click();
    EXPECT_EQ(frame.ConnectionString->toPlainText(), "Provider=Y");
    // A cancelled editor keeps "Provider=Y".
    WhenFormModal<TConnectionStringForm>([](TConnectionStringForm& form) { form.CancelBtn->click(); });
    frame.BuildBtn->click();
    EXPECT_EQ(frame.ConnectionString->toPlainText(), "Provider=Y");
    // The count still stands at the one warning from the first edit, so neither the local edit nor
    // the cancel added another.
    EXPECT_EQ(scoped.prompter->asked.size(), 1u);
}

} // namespace
} // namespace korvo

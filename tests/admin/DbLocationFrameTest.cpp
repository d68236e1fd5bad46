// The database location panel: the parameters of each engine, the quote
// marks, the InterBase server rule, the checks and their focus, the alias
// refresh against a started KorvoServer, the connection string editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "admin/DbLocations.h"
#include "baseui/ScriptedPrompter.h"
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
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TConnParam& param : static_cast<TConnParams&>(params).Params())
        pairs.emplace_back(param.Name, param.Value);
    return pairs;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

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
    frame.OleDbRadio->click();
    EXPECT_EQ(frame.LeftQuote->text(), "[");
    EXPECT_EQ(frame.RightQuote->text(), "]");
    frame.ParadoxRadio->click();
    EXPECT_EQ(frame.LeftQuote->text(), "\"");
    EXPECT_EQ(frame.RightQuote->text(), "\"");
    EXPECT_EQ(frame.Pages->currentIndex(), 3);
}

TEST(DbLocationFrame, ParametersOfEachEngineInOrder) {
    TDbLocationFrame frame;
    frame.Bind(nullptr);
    frame.ConnectionString->setPlainText("  Provider=X;Data Source=y  ");
    frame.OleDbUser->setText("  sa ");
    frame.OleDbPassword->setText(" p w  ");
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
    frame.IbServer->setText(" host ");
    frame.IbDatabase->setText(" /data/a.gdb ");
    frame.IbUser->setText(" admin ");
    frame.IbPassword->setText("key ");
    frame.IbConfirm->setText("key ");
    frame.IbRole->setText(" r ");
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

    frame.ParadoxRadio->click();
    frame.ParadoxFolder->setText(" C:\\Tables ");
    EXPECT_EQ(PairsOf(*frame.GetParams()),
              (Pairs{{"ENGINE", "PDOX"}, {"FOLDER", "C:\\Tables"}, {"LEFTQUOTEMARK", "\""}, {"RIGHTQUOTEMARK", "\""}}));
    EXPECT_EQ(ConnParamsToStr(*frame.GetParams()),
              "<DB ENGINE=\"PDOX\" FOLDER=\"C:\\Tables\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\">");

    // The alias list is not empty: no refresh is asked for.
    frame.BdeAlias->addItem("Other");
    frame.BdeRadio->click();
    frame.BdeAlias->setEditText(" Maps ");
    frame.BdeUser->setText(" u ");
    frame.BdePassword->setText("  ");
    frame.BdeConfirm->setText("  ");
    EXPECT_EQ(PairsOf(*frame.GetParams()), (Pairs{{"ENGINE", "BDE"},
                                                   {"ALIAS", "Maps"},
                                                   {"USER", "u"},
                                                   {"PASSWORD", "  "},
                                                   {"LEFTQUOTEMARK", "\""},
                                                   {"RIGHTQUOTEMARK", "\""}}));
}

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
    frame.IbProtocol->setCurrentText("SPX");
    frame.IbServer->setText("   ");
    EXPECT_EQ(frame.IbProtocol->currentIndex(), -1);
    EXPECT_FALSE(frame.IbProtocol->isEnabled());
    EXPECT_TRUE(frame.IbBrowseBtn->isEnabled());
}

TEST(DbLocationFrame, InterBasePasswordComesFromTheSetting) {
    {
        const test::TProgConfigFolder config;
        TDbLocationFrame frame;
        EXPECT_EQ(frame.IbPassword->text(), "masterkey");
        EXPECT_EQ(frame.IbConfirm->text(), "masterkey");
    }
    const test::TProgConfigFolder config;
    config.Root().SetPassword("interbase-default-password", "site secret");
    TDbLocationFrame frame;
    EXPECT_EQ(frame.IbPassword->text(), "site secret");
    EXPECT_EQ(frame.IbConfirm->text(), "site secret");
}

// Each check raises with its message and focuses its field; a blank field is
// reported before a wrong confirmation.
TEST(DbLocationFrame, ChecksRaiseAndFocusTheirField) {
    TDbLocationFrame frame;
    EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }), "ВНИМАНИЕ! Не задан тип доступа к данным");
    frame.Bind(nullptr);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    frame.BdeAlias->addItem("A");
    frame.BdeAlias->setEditText("");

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
            each.Password->setText("one");
            each.Confirm->setText("two");
        }
        frame.OleDbUser->setFocus();
        EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }), each.BlankMessage);
        EXPECT_EQ(QApplication::focusWidget(), each.BlankField) << each.BlankMessage;
        each.Fill();
        if (!each.Password) continue;
        EXPECT_EQ(MessageOf<Exception>([&] { frame.GetParams(); }),
                  "ВНИМАНИЕ! Подтверждение пароля не совпадает с паролем");
        EXPECT_EQ(QApplication::focusWidget(), each.Confirm) << each.BlankMessage;
        each.Confirm->setText("one");
        EXPECT_NO_THROW(frame.GetParams());
    }
}

TEST(DbLocationFrame, MissingParameterGivesTheDefault) {
    const ComPtr<IConnParams> params = StrToConnParams("<DB ENGINE=\"PDOX\" RIGHTQUOTEMARK=\"]\">");
    EXPECT_EQ(GetConnParamOrDefault(*params, "LEFTQUOTEMARK", "\""), "\"");
    EXPECT_EQ(GetConnParamOrDefault(*params, "rightquotemark", "\""), "]");
}

TEST(DbLocationFrame, AnEmptyAliasListKeepsTheTypedAlias) {
    const test::TKorvoServerFixture fixture;
    const ComPtr<IKorvoClient> client = fixture.Connect();
    const ComPtr<IKorvoServer> server = client->CreateKorvoServer();
    TDbLocationFrame frame;
    frame.Bind(server->GetAdmin(""));
    frame.BdeAlias->setEditText("Typed");
    // The list is empty: choosing BDE asks the server.
    frame.BdeRadio->click();
    EXPECT_EQ(frame.BdeAlias->count(), 0);
    EXPECT_EQ(frame.BdeAlias->currentText(), "Typed");
    frame.BdeRefreshBtn->click();
    EXPECT_EQ(frame.BdeAlias->count(), 0);
    EXPECT_EQ(frame.BdeAlias->currentText(), "Typed");
}

TEST(DbLocationFrame, ConnectionStringEditorWarnsForARemoteServer) {
    const ScopedPrompter scoped;
    TDbLocationFrame frame;
    frame.Bind(nullptr);
    frame.ConnectionString->setPlainText("Provider=X;Extended Properties=\"a;b\"");
    WhenFormModal<TConnectionStringForm>([](TConnectionStringForm& form) {
        EXPECT_EQ(form.Rows->toPlainText(), "Provider=X\nExtended Properties=\"a;b\"\n");
        form.Rows->setPlainText("Provider=X\n\n Extended Properties=\"a;b\" \nUser ID=u\n");
        form.OkBtn->click();
    });
    frame.BuildBtn->click();
    EXPECT_EQ(frame.ConnectionString->toPlainText(), "Provider=X;Extended Properties=\"a;b\";User ID=u");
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
    WhenFormModal<TConnectionStringForm>([](TConnectionStringForm& form) { form.CancelBtn->click(); });
    frame.BuildBtn->click();
    EXPECT_EQ(frame.ConnectionString->toPlainText(), "Provider=Y");
    EXPECT_EQ(scoped.prompter->asked.size(), 1u);
}

} // namespace
} // namespace korvo

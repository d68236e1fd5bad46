// The administration dialogs without a server: the folder-name form, the
// connection dialog and its recent hosts, the server parameters form and the
// administration password form, and the variant helpers.
#include <gtest/gtest.h>

#include <QTest>

#include "admin/AdminVariants.h"
#include "admin/ChangeAdminPasswords.h"
#include "admin/ConnectForms.h"
#include "admin/CreateFolderForms.h"
#include "admin/SelectKorvoRemoteFolders.h"
#include "admin/ServerParams.h"
#include "admin/AdminTesting.h"
#include "baseui/ScriptedPrompter.h"
#include "db/ZeDbUtils.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo {
namespace {

using test::Row;
using test::Rows;
using test::ScopedPrompter;
using test::TListingComputer;
using test::TRecordingAdmin;
using test::WhenFormModal;

TEST(AdminVariants, BoundsIntegerArraysAndBytes) {
    const int32_t codes[] = {2, 1, 3, 7};
    // The second argument of IntArrayToVariant is the highest index, not a count: 3 takes all four
    // codes, and the array runs from 0 to 3.
    const Variant fields = IntArrayToVariant(codes, 3);
    EXPECT_EQ(fields.Type(), varArray | varInteger);
    EXPECT_EQ(GetVarArrayLow(fields), 0);
    EXPECT_EQ(GetVarArrayHigh(fields), 3);
    // The bound is inclusive, matching the high bound checked above, so the last code, 7, is read
    // too.
    for (int32_t i = 0; i <= 3; ++i) {
        const int32_t index[] = {i};
        EXPECT_EQ(fields.GetElement(index).AsInteger(), codes[i]);
    }
    // Fewer than the values given; none at all.
    EXPECT_EQ(GetVarArrayHigh(IntArrayToVariant(codes, 1)), 1);
    // A highest index of -1 is the way to ask for no elements: the array still exists, and its
    // high bound lies one below its low bound.
    EXPECT_EQ(GetVarArrayHigh(IntArrayToVariant(codes, -1)), -1);
    // Index 4 would need a fifth code. It is refused by an assertion instead of reading past the
    // end of the source array.
    EXPECT_EQ(test::AssertionOf([&] { IntArrayToVariant(codes, 4); }), "Assertion failure");

    // The zero in the middle and the 255 show that the bytes are copied by length and unsigned; a
    // copy that stopped at a zero byte would give just {1}.
    const uint8_t bytes[] = {1, 0, 255};
    EXPECT_EQ(VariantToBytes(Variant::CreateByteArray(bytes)), (std::vector<uint8_t>{1, 0, 255}));
    // Null and an empty byte array both give an empty vector, so a caller can't tell them apart
    // from the result.
    EXPECT_TRUE(VariantToBytes(Variant::Null()).empty());
    EXPECT_TRUE(VariantToBytes(Variant::CreateByteArray({})).empty());
    // An array of integers is not converted byte by byte; the wrong element type raises
    // EVariantError.
    EXPECT_THROW(VariantToBytes(fields), EVariantError);
    // Equality is the base library's (its table is in the base tests).
    EXPECT_TRUE(VariantsEqual(Variant::CreateByteArray(bytes), Variant::CreateByteArray(bytes)));
}

TEST(CreateFolderForm, CreateIsEnabledOnlyForAUsableName) {
    TCreateFolderForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Создание папки");
    EXPECT_FALSE(form.CreateBtn->isEnabled());
    // Each text is paired with whether it is usable. Blank text and a "*" or "?" at any position
    // are refused, while spaces around a real name are accepted, as in " папка ".
    const std::pair<const char*, bool> names[] = {{"", false},  {" ", false},     {"a*", false}, {"b?", false},
                                                  {"a", true},  {" папка ", true}, {"*", false}, {"a?b", false}};
    for (const auto& [name, usable] : names) {
        // Setting the text is enough to update the button, with no message processing in between,
        // so the state can be checked on the next line.
        form.FolderName->setText(QString::fromUtf8(name));
        EXPECT_EQ(form.CreateBtn->isEnabled(), usable) << name;
        // The button and the free function are held to the same answer, so a rule changed in one
        // place alone fails here.
        EXPECT_EQ(IsUsableFolderName(name), usable) << name;
    }
}

TEST(CreateFolderForm, QueryGivesTheTypedNameOnCreate) {
    // The callback has to be registered before the query: QueryFolderName does not return until
    // its form closes, and the callback is what closes it.
    WhenFormModal<TCreateFolderForm>([](TCreateFolderForm& form) {
        EXPECT_FALSE(form.CreateBtn->isEnabled());
        form.FolderName->setText("новая");
        form.CreateBtn->click();
    });
    // The string goes in as the initial text and comes out as the result. Empty here, it explains
    // why the button starts disabled.
    std::string name;
    EXPECT_TRUE(QueryFolderName(name));
    EXPECT_EQ(name, "новая");

    // The second form opens with the name left by the first call, which shows that the argument is
    // also read.
    WhenFormModal<TCreateFolderForm>([](TCreateFolderForm& form) {
        EXPECT_EQ(form.FolderName->text().toStdString(), "новая");
        form.CancelBtn->click();
    });
    // Cancel is told by the return value alone; the name passed in stays as it was.
    EXPECT_FALSE(QueryFolderName(name));
    EXPECT_EQ(name, "новая");
}

TEST(ConnectForm, LocalChoiceGivesAnEmptyHost) {
    WhenFormModal<TConnectForm>([](TConnectForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Присоединение");
        EXPECT_TRUE(form.RemoteRadio->isChecked());
        EXPECT_TRUE(form.ComputerName->isEnabled());
        // A host that isn't empty opens the form on the remote choice with that host already in
        // the edit line.
        EXPECT_EQ(form.ComputerName->currentText().toStdString(), "gis-server:3061");
        form.LocalRadio->click();
        EXPECT_FALSE(form.ComputerName->isEnabled());
        EXPECT_FALSE(form.BrowseBtn->isEnabled());
        form.OkBtn->click();
    });
    // The host is both input and output: empty stands for the local server, anything else for a
    // remote one.
    std::string host = "gis-server:3061";
    EXPECT_TRUE(ShowConnectDialog("Присоединение", host));
    EXPECT_EQ(host, "");

    // The empty host left by the first call now opens the form on the local choice, with browsing
    // off until the remote choice is clicked.
    WhenFormModal<TConnectForm>([](TConnectForm& form) {
        EXPECT_TRUE(form.LocalRadio->isChecked());
        EXPECT_FALSE(form.BrowseBtn->isEnabled());
        form.RemoteRadio->click();
        EXPECT_TRUE(form.BrowseBtn->isEnabled());
        form.ComputerName->setEditText("other");
        form.OkBtn->click();
    });
    EXPECT_TRUE(ShowConnectDialog("Присоединение", host));
    EXPECT_EQ(host, "other");

    WhenFormModal<TConnectForm>([](TConnectForm& form) { form.CancelBtn->click(); });
    // After Cancel the earlier "other" must survive, so a caller may pass its current host without
    // keeping a copy.
    EXPECT_FALSE(ShowConnectDialog("Присоединение", host));
    EXPECT_EQ(host, "other");
}

TEST(ConnectForm, BrowseOffersTheRecentHosts) {
    // Declared before the first use of the list, so that it stays in force for every read and
    // write of the recent hosts in this test.
    const test::TProgConfigFolder config;
    EXPECT_TRUE(RecentHosts().empty());
    // Blank hosts are skipped, the newest comes first, and a repeated host moves to the front in
    // its new spelling, compared without case. After "a" and "b:3061", "A" replaces "a"; "c" then
    // goes ahead of it, giving c, A, b:3061.
    for (const char* host : {"a", "", " ", "b:3061", "A", "c"})
        AddRecentHost(host);
    EXPECT_EQ(RecentHosts(), (std::vector<std::string>{"c", "A", "b:3061"}));
    // Two more than the limit are added. The newest is h11 and the oldest kept is h2, so the limit
    // is ten: h0, h1 and the three hosts from before have dropped off the end.
    for (size_t i = 0; i < kMaxRecentHosts + 2; ++i)
        AddRecentHost("h" + std::to_string(i));
    const std::vector<std::string> hosts = RecentHosts();
    ASSERT_EQ(hosts.size(), kMaxRecentHosts);
    EXPECT_EQ(hosts.front(), "h11");
    EXPECT_EQ(hosts.back(), "h2");

    TConnectForm form;
    form.SetHost("typed");
    // Browse fills the list with the recent hosts but must not replace the text already typed.
    form.Browse();
    ASSERT_EQ(form.ComputerName->count(), int(kMaxRecentHosts));
    EXPECT_EQ(form.ComputerName->currentText().toStdString(), "typed");
    form.ComputerName->hidePopup();
    // Index 0 is h11, the newest, so index 1 is h10. Host() then follows the picked entry instead
    // of the typed text.
    form.ComputerName->setCurrentIndex(1);
    EXPECT_EQ(form.Host(), "h10");
}

// ---- the remote folder choice

bool SameImage(const QIcon& icon, const QPixmap& image) {
    // Both sides are turned into QImage because QPixmap has no comparison of its own; QImage
    // compares the contents.
    return icon.pixmap(16, 16).toImage() == image.toImage();
}

TEST(SelectRemoteFolderForm, DrivesOfTypesThreeAndFourAndFoldersByName) {
    // Message boxes go to this prompter, which records them in `asked`, so the failure shown
    // further down can be checked without a user.
    const ScopedPrompter scoped;
    const ComPtr<TListingComputer> computer(new TListingComputer);
    // A row holds the drive type, letter, label and file system. Types 2 and 5 are left out of the
    // tree, so four rows give two nodes, in the order they were listed.
    computer->Drives = Rows({Row({int32_t(3), "C", "System", "NTFS"}), Row({int32_t(2), "A", "", ""}),
                             Row({int32_t(4), "N", "Share", "NFS"}), Row({int32_t(5), "D", "", ""})});
    // The second value decides whether a folder gets a placeholder child: 1 gives none, 2 and 3
    // give one. The names are deliberately out of order.
    computer->Folders["C:"] =
        Rows({Row({"beta", int32_t(1)}), Row({"Alpha", int32_t(2)}), Row({"alpha2", int32_t(3)})});
    TSelectRemoteFolderForm form;
    form.Init(computer, "p");
    // Init asks for the drives and nothing else; the content of a drive is requested when its node
    // is first expanded.
    EXPECT_EQ(computer->Calls, std::vector<std::string>{"GetDrives 8 [2,1,3,7]"});
    ASSERT_EQ(form.Tree->topLevelItemCount(), 2);
    QTreeWidgetItem* fixed = form.Tree->topLevelItem(0);
    QTreeWidgetItem* network = form.Tree->topLevelItem(1);
    EXPECT_EQ(fixed->text(0).toStdString(), "C - System (NTFS)");
    EXPECT_EQ(network->text(0).toStdString(), "N - Share (NFS)");
    // The picture goes by drive type: type 3 has image 4 and type 4 has image 6.
    EXPECT_TRUE(SameImage(fixed->icon(0), form.Images.Image(4)));
    EXPECT_TRUE(SameImage(network->icon(0), form.Images.Image(6)));
    // The path is the letter and a colon, without the label and file system that the node's text
    // shows.
    EXPECT_EQ(TSelectRemoteFolderForm::NodePath(network), "N:");

    // Expanding a node reads its folders before setExpanded returns, so the recorded call and the
    // children can be checked at once.
    fixed->setExpanded(true);
    EXPECT_EQ(computer->Calls.back(), "GetFolderContent C: [1,2]");
    ASSERT_EQ(fixed->childCount(), 3);
    // The listing came as beta, Alpha, alpha2; the nodes stand sorted by name.
    const char* names[] = {"Alpha", "alpha2", "beta"};
    const bool placeholders[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fixed->child(i)->text(0).toStdString(), names[i]);
        EXPECT_EQ(TSelectRemoteFolderForm::HasPlaceholder(fixed->child(i)), placeholders[i]) << names[i];
        EXPECT_EQ(fixed->child(i)->childCount(), placeholders[i] ? 1 : 0) << names[i];
    }
    // The drive keeps its picture.
    EXPECT_TRUE(SameImage(fixed->icon(0), form.Images.Image(4)));
    // Read once: expanding again asks nothing.
    fixed->setExpanded(false);
    // The node is collapsed first because expanding an already expanded node would signal nothing.
    // The call count stays at 2: one for the drives, one for "C:".
    fixed->setExpanded(true);
    EXPECT_EQ(computer->Calls.size(), 2u);

    // A failing listing is shown and the node stays closed and unread.
    computer->Failure = "Ошибка чтения";
    // The network drive has not been read yet, so this expansion does ask the computer and meets
    // the failure. Keeping the placeholder lets a later expansion try again.
    network->setExpanded(true);
    EXPECT_FALSE(network->isExpanded());
    EXPECT_TRUE(TSelectRemoteFolderForm::HasPlaceholder(network));
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Ошибка чтения");
    // MatchExactly takes "*" literally, as the placeholder's text, not as a wildcard. Three
    // remain: under Alpha, under alpha2 and under the network drive. The one under "C:" went when
    // its folders were read.
    EXPECT_EQ(form.Tree->findItems("*", Qt::MatchExactly | Qt::MatchRecursive).size(), 3);
}

// ---- the server parameters form

ComPtr<TXmlDDocument> ServerParamsDocument() {
    // The other attributes and the child element are there to show that editing leaves them alone.
    // The flag is spelled "true" here, while the form writes "1" or "0", so a needless rewrite
    // would show.
    return ParseXmlText(R"(<Server ID="{S}" Version="5" keep-alive="true" keep-alive-time="30000" )"
                        R"(keep-alive-interval="10000" FileVersion="1.0"><extra a="1"/></Server>)");
}

TEST(ServerParamForm, UnchangedGivesFalse) {
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    const ComPtr<TXmlDDocument> doc = ServerParamsDocument();
    // The text is taken before the form runs, since the element is edited in place and would
    // otherwise be compared with itself.
    const std::string before = doc->GetDocumentElement()->GetXml();
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        EXPECT_TRUE(form.KeepAlive->isChecked());
        EXPECT_TRUE(form.KeepAliveTime->isEnabled());
        EXPECT_EQ(form.KeepAliveTime->text().toStdString(), "30000");
        EXPECT_EQ(form.KeepAliveInterval->text().toStdString(), "10000");
        form.OkBtn->click();
    });
    // OK was pressed, yet the result is false: it tells whether something changed, not which
    // button closed the form.
    EXPECT_FALSE(EditServerParams(admin.Get(), doc->GetDocumentElement()));
    EXPECT_EQ(doc->GetDocumentElement()->GetXml(), before);

    // Changed, then cancelled: nothing is written.
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        form.KeepAlive->click();
        form.CancelBtn->click();
    });
    EXPECT_FALSE(EditServerParams(admin.Get(), doc->GetDocumentElement()));
    EXPECT_EQ(doc->GetDocumentElement()->GetXml(), before);
    // No callback is waiting for this call, so the assertion has to come before a form is shown.
    EXPECT_EQ(test::AssertionOf([&] { EditServerParams(nullptr, doc->GetDocumentElement()); }),
              "Assertion failure");
}

TEST(ServerParamForm, KeepAliveOffChangesOnlyKeepAlive) {
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    const ComPtr<TXmlDDocument> doc = ServerParamsDocument();
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        // The time is edited while its field is still enabled. Switching keep-alive off must then
        // drop this edit: the document keeps 30000, and "true" becomes "0".
        form.KeepAliveTime->setText("5");
        form.KeepAlive->click();
        EXPECT_FALSE(form.KeepAliveTime->isEnabled());
        EXPECT_FALSE(form.KeepAliveInterval->isEnabled());
        form.OkBtn->click();
    });
    EXPECT_TRUE(EditServerParams(admin.Get(), doc->GetDocumentElement()));
    EXPECT_EQ(doc->GetDocumentElement()->GetXml(),
              R"(<Server ID="{S}" Version="5" keep-alive="0" keep-alive-time="30000" )"
              R"(keep-alive-interval="10000" FileVersion="1.0"><extra a="1"/></Server>)");
}

TEST(ServerParamForm, NewTimesAreWrittenRoundedAndBadOnesKeepTheFormOpen) {
    const ScopedPrompter scoped;
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    // With no attributes at all the form opens with keep-alive off, and the time fields wait for
    // it to be switched on.
    const ComPtr<TXmlDDocument> doc = ParseXmlText(R"(<Server ID="{S}"/>)");
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        EXPECT_FALSE(form.KeepAlive->isChecked());
        EXPECT_FALSE(form.KeepAliveTime->isEnabled());
        form.KeepAlive->click();
        // "-1" is a number but negative, "x" is no number, so the two attempts meet different
        // messages. Neither closes the form, and the values can be corrected in place.
        form.KeepAliveTime->setText("-1");
        form.OkBtn->click();
        EXPECT_TRUE(form.isVisible());
        form.KeepAliveTime->setText("x");
        form.OkBtn->click();
        EXPECT_TRUE(form.isVisible());
        form.KeepAliveTime->setText("20000");
        form.KeepAliveInterval->setText("2500");
        form.OkBtn->click();
    });
    EXPECT_TRUE(EditServerParams(admin.Get(), doc->GetDocumentElement()));
    // Switching keep-alive on adds the flag and both times to an element that had none of them;
    // the refused values leave no trace.
    EXPECT_EQ(doc->GetDocumentElement()->GetXml(),
              R"(<Server ID="{S}" keep-alive="1" keep-alive-time="20000" keep-alive-interval="2500"/>)");
    // One box for each refused attempt, in order; the accepted one adds none.
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Число должно быть больше или равно нулю");
    EXPECT_EQ(scoped.prompter->asked[1].text, "Введенное значение не является числом");
}

// ---- the administration password form

TEST(ChangeAdminPasswordsForm, MismatchIsShownAndTheFormStaysOpen) {
    const ScopedPrompter scoped;
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Изменение пароля");
        EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.Verify->echoMode(), QLineEdit::Password);
        // The characters "<" and "&" are special in XML and have to reach the server unchanged.
        // The two entries differ just in the case of the last letter, so the comparison must
        // respect case.
        form.Password->setText("a<b&c");
        form.Verify->setText("a<b&C");
        form.OkBtn->click();
        EXPECT_TRUE(form.isVisible());
        form.Verify->setText("a<b&c");
        form.OkBtn->click();
    });
    ChangeAdminPassword(*admin);
    // A single entry: the mismatched attempt never got as far as the server.
    EXPECT_EQ(admin->Passwords, std::vector<std::string>{"a<b&c"});
    // The first box is the mismatch, the second the notice of success shown after the password is
    // set.
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "Поле \"Новый пароль\" не совпадает с полем \"Проверка нового пароля\".\r\n"
              "Попробуйте ввести пароль снова.");
    EXPECT_EQ(scoped.prompter->asked[1].text, "Пароль администрирования сервера данных Korvo успешно измененн.");
}

TEST(ChangeAdminPasswordsForm, EmptyPasswordAsksAndOnYesCloses) {
    const ScopedPrompter scoped;
    // Answers are used in order: No keeps the form open after the first OK, Yes lets the second
    // one through.
    scoped.prompter->answers = {IDNO, IDYES};
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) {
        form.OkBtn->click();
        EXPECT_TRUE(form.isVisible());
        form.OkBtn->click();
    });
    ChangeAdminPassword(*admin);
    // One call with an empty string, which is not the same as no call: that would leave the list
    // itself empty.
    EXPECT_EQ(admin->Passwords, std::vector<std::string>{""});
    // Two questions and then the notice of success.
    ASSERT_EQ(scoped.prompter->asked.size(), 3u);
    const std::string question = "ВНИМАНИЕ! Вы ввели пустой пароль. Теперь администрирование сервера данных не "
                                 "будет требовать ввода пароля. Вы уверены?";
    EXPECT_EQ(scoped.prompter->asked[0].text, question);
    EXPECT_EQ(scoped.prompter->asked[1].text, question);
}

TEST(ChangeAdminPasswordsForm, CancelSetsNothingAndARefusalShowsNoSuccess) {
    const ScopedPrompter scoped;
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) {
        form.Password->setText("x");
        form.CancelBtn->click();
    });
    ChangeAdminPassword(*admin);
    EXPECT_TRUE(admin->Passwords.empty());

    // From here the recording admin refuses the password with this text.
    admin->Refusal = "нет прав";
    WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& form) {
        form.Password->setText("x");
        form.Verify->setText("x");
        form.OkBtn->click();
    });
    // The refusal is not turned into a message here: the exception leaves ChangeAdminPassword, and
    // the caller has to show it.
    EXPECT_EQ(test::MessageOf<Exception>([&] { ChangeAdminPassword(*admin); }), "нет прав");
    // Covers both runs: neither the cancelled form nor the refused password puts up a box, so
    // success is never announced early.
    EXPECT_TRUE(scoped.prompter->asked.empty());
}

// The password button of the parameters form opens the password form at once.
TEST(ServerParamForm, PasswordButtonChangesThePasswordAtOnce) {
    const ScopedPrompter scoped;
    const ComPtr<TRecordingAdmin> admin(new TRecordingAdmin);
    const ComPtr<TXmlDDocument> doc = ServerParamsDocument();
    WhenFormModal<TServerParamForm>([](TServerParamForm& form) {
        // The inner callback is registered inside the outer one, before the click, because the
        // click does not return until the password form has closed.
        WhenFormModal<TChangeAdminPasswordsForm>([](TChangeAdminPasswordsForm& passwords) {
            passwords.Password->setText("p");
            passwords.Verify->setText("p");
            passwords.OkBtn->click();
        });
        form.PasswordBtn->click();
        form.CancelBtn->click();
    });
    // The parameters form is cancelled and reports no change, but the password set from within it
    // stays: it does not wait for OK.
    EXPECT_FALSE(EditServerParams(admin.Get(), doc->GetDocumentElement()));
    EXPECT_EQ(admin->Passwords, std::vector<std::string>{"p"});
}

} // namespace
} // namespace korvo

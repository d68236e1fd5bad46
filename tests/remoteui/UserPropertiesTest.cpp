// The user properties dialog as a user meets it: the layout, accelerators,
// tab order and first focus; the fill from a user; the checks on OK (message
// shown, dialog open, user unchanged); applying only on OK; the group check
// marks and the tri-state box of the right to change the password.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "remote/forms/UserProperties.h"
#include "remoteui/AccountFormsTesting.h"
#include "support/CutTexts.h"

namespace korvo::test {
namespace {


using UserPropertiesTest = AccountFormTest;

// Drives the dialog with key presses and mouse clicks against the accounts of the fixture, then
// compares widgets and stored user. What the dialog shows is mostly read from a local form after
// Fill. What it stores goes through EditUserProperties, which returns once the dialog is closed:
// true after an accepted OK, false after a cancel. The lambda that plays the user must therefore
// be handed to WhenAccountFormModal before that call. Refusals collect in Messages() while the
// dialog stays open. User U1 (ivanov) starts as a member of both groups, G1 and G2, and several
// tests count on it.
TEST_F(UserPropertiesTest, LayoutAcceleratorsTabOrderAndFirstFocus) {
    TUserPropertiesForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Пользователь");
    // Equal minimum and maximum sizes are what makes the dialog fixed in size.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const std::pair<QLabel*, const char*> labels[] = {
        {form.Label1, "&Пользователь:"}, {form.Label6, "Полное &имя:"}, {form.Label7, "&Описание:"},
        {form.Label2, "П&ароль:"},       {form.Label3, "Под&тверждение:"}, {form.Label4, "&Входит в группы:"}};
    // QLabel::text() keeps the ampersand, so comparing the whole caption also pins down which
    // letter is the accelerator.
    for (const auto& [label, caption] : labels)
        EXPECT_EQ(label->text().toStdString(), caption);
    EXPECT_EQ(form.OkButton->text().toStdString(), "ОК");
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    EXPECT_EQ(form.NeedPasswordChangeCheckBox->text().toStdString(), "Требовать смены пароля при следующем запуске");
    EXPECT_TRUE(form.UserCanChangePasswordCheckBox->isTristate());
    EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.Confirm->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.MemberOfList->Checkboxes());
    EXPECT_EQ(form.MemberOfList->columnCount(), 2);
    EXPECT_EQ(form.GroupListImages.Count(), 1);

    form.Fill(provider, *User("U1"));
    form.show();
    // QApplication::focusWidget() is null while no window of the program is active, and the code
    // below dereferences it, so the test must stop here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Name);
    // Each accelerator moves to its control.
    const std::pair<const char*, QWidget*> accelerators[] = {
        {"И", form.FullName},    {"О", form.Description}, {"А", form.Password},
        {"Т", form.Confirm},     {"В", form.MemberOfList}, {"П", form.Name}};
    // The name comes last in the table because it has the focus at the start: placed first, its
    // key could do nothing and still pass. Ending on it also puts the focus where the Tab walk
    // below begins.
    for (const auto& [key, control] : accelerators) {
        PressAccelerator(&form, key);
        EXPECT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
    }
    // Tab walks the controls from the name down to the buttons.
    QWidget* const order[] = {form.FullName, form.Description, form.Password, form.Confirm,
                              form.NeedPasswordChangeCheckBox, form.UserCanChangePasswordCheckBox,
                              form.MemberOfList, form.OkButton, form.CancelButton, form.Name};
    // Tab goes to whichever control has the focus, so one wrong stop shifts the later ones too.
    // The last entry is the name again, which proves that the order wraps round from the Cancel
    // button.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    form.close();
}

// The user's own groups are listed before the others. U2 is put in G2 alone, so G2 (Гости) comes
// above G1 (Операторы), although G1 leads when both or neither are checked. In the rows "+" marks
// a checked group and "-" an unchecked one.
TEST_F(UserPropertiesTest, FillShowsTheUserAndItsGroupsFirst) {
    Group("G2")->SetUsersCanChangePassword(2);
    User("U2")->SetNeedPasswordChange(true);
    User("U2")->Members().Clear();
    User("U2")->Members().Add("G2");
    TUserPropertiesForm form;
    form.Fill(provider, *User("U2"));
    EXPECT_EQ(form.windowTitle().toStdString(), "Пользователь \"petrov\"");
    EXPECT_EQ(form.Name->text().toStdString(), "petrov");
    EXPECT_TRUE(form.NeedPasswordChangeCheckBox->isChecked());
    EXPECT_EQ(MemberListRows(form.MemberOfList),
              (std::vector<std::string>{"+Гости | Только просмотр", "-Операторы | Ввод данных"}));
    EXPECT_FALSE(form.MemberOfList->topLevelItem(0)->icon(0).isNull());
    // The focused and the selected row are both the first one, so Space acts on the top group as
    // soon as the list gets the keyboard.
    EXPECT_EQ(form.MemberOfList->ItemFocused(), form.MemberOfList->topLevelItem(0));
    EXPECT_EQ(form.MemberOfList->Selected(), form.MemberOfList->topLevelItem(0));

    // The same form is filled a second time, so the texts and rows of U2 must be replaced, not
    // added to. U1 is in both groups, and G1 is back on top.
    form.Fill(provider, *User("U1"));
    EXPECT_EQ(form.FullName->text().toStdString(), "Иванов И.И.");
    EXPECT_EQ(form.Description->text().toStdString(), "Картограф");
    // The stored password fills both edits. An OK that leaves them alone thus passes the
    // confirmation check and keeps the password.
    EXPECT_EQ(form.Password->text().toStdString(), "Secret1");
    EXPECT_EQ(form.Confirm->text().toStdString(), "Secret1");
    EXPECT_EQ(MemberListRows(form.MemberOfList),
              (std::vector<std::string>{"+Операторы | Ввод данных", "+Гости | Только просмотр"}));
}

// Three spaces count as no name, because the texts are trimmed before the check. The trimming
// reaches the edits but not the user: after the cancel the description is still the old one.
TEST_F(UserPropertiesTest, BlankNameIsRefusedAndTheDialogStaysOpen) {
    WhenAccountFormModal<TUserPropertiesForm>([this](TUserPropertiesForm& form) {
        TypeOver(form.Name, "   ");
        TypeOver(form.Description, "  Новое  ");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка ввода имени пользователя: не задано имя пользователя"}));
        // The trimmed texts went back into the edits.
        EXPECT_EQ(form.Name->text().toStdString(), "");
        EXPECT_EQ(form.Description->text().toStdString(), "Новое");
        // The refused OK left the dialog open, so it has to be closed here or EditUserProperties
        // would not return.
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(EditUserProperties(provider, *User("U1")));
    EXPECT_EQ(User("U1")->Name(), "ivanov");
    EXPECT_EQ(User("U1")->Description(), "Картограф");
    EXPECT_EQ(User("U1")->State(), kAccountUnchanged);
}

// The name stays "ivanov", which a stored user already has: the search for duplicates must pass
// over the user being edited. The full name loses its outer spaces on the way to the user.
TEST_F(UserPropertiesTest, OwnNameIsAcceptedAndOkApplies) {
    WhenAccountFormModal<TUserPropertiesForm>([](TUserPropertiesForm& form) {
        QTest::keyClick(form.Name, Qt::Key_Tab);
        TypeOver(form.FullName, " Ivanov Ivan ");
        // Return inside an edit acts as a click on OK.
        QTest::keyClick(form.FullName, Qt::Key_Return);
    });
    EXPECT_TRUE(EditUserProperties(provider, *User("U1")));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(User("U1")->Name(), "ivanov");
    EXPECT_EQ(User("U1")->FullName(), "Ivanov Ivan");
    EXPECT_EQ(User("U1")->Password(), "Secret1");
    EXPECT_EQ(User("U1")->State(), kAccountModified);
}

// "petrov" belongs to U2 and is refused, while "Petrov" differs in its first letter's case and is
// accepted, so names are compared with regard to case.
TEST_F(UserPropertiesTest, AnotherUsersNameIsRefusedInTheSameCaseOnly) {
    WhenAccountFormModal<TUserPropertiesForm>([this](TUserPropertiesForm& form) {
        TypeOver(form.Name, "petrov");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Пользователь с таким именем уже существует"}));
        TypeOver(form.Name, "Petrov");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(EditUserProperties(provider, *User("U1")));
    // Still the one message from the first OK: the second attempt added none.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(User("U1")->Name(), "Petrov");
}

TEST_F(UserPropertiesTest, ConfirmationMustMatchAndThePasswordIsStoredOnOk) {
    User("U1")->SetNeedPasswordChange(true);
    User("U1")->Save();
    WhenAccountFormModal<TUserPropertiesForm>([this](TUserPropertiesForm& form) {
        TypeOver(form.Password, "Newpass2");
        TypeOver(form.Confirm, "Newpass3");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка подтверждения пароля: поле ввода пароля не совпадает "
                                                        "с полем ввода подтверждения"}));
        // Only the confirmation is typed again. The second OK can succeed only if the refusal left
        // "Newpass2" in the password edit.
        TypeOver(form.Confirm, "Newpass2");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(EditUserProperties(provider, *User("U1")));
    EXPECT_EQ(User("U1")->Password(), "Newpass2");
    // The box was still checked: the flag stays.
    EXPECT_TRUE(User("U1")->NeedPasswordChange());
}

TEST_F(UserPropertiesTest, UncheckingEveryGroupEmptiesMembers) {
    WhenAccountFormModal<TUserPropertiesForm>([](TUserPropertiesForm& form) {
        PressAccelerator(&form, "В");
        // The accelerator has put the focus on the list with its first row current. Space clears
        // that row, Down moves to the second and Space clears it too. The rows keep their places
        // while their marks change.
        QTest::keyClick(form.MemberOfList, Qt::Key_Space);
        QTest::keyClick(form.MemberOfList, Qt::Key_Down);
        QTest::keyClick(form.MemberOfList, Qt::Key_Space);
        EXPECT_EQ(MemberListRows(form.MemberOfList),
                  (std::vector<std::string>{"-Операторы | Ввод данных", "-Гости | Только просмотр"}));
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(EditUserProperties(provider, *User("U1")));
    EXPECT_TRUE(MemberLines(*User("U1")).empty());
    // The user's own member list is already empty after OK. The groups' side of the membership is
    // looked at after Save.
    User("U1")->Save();
    EXPECT_FALSE(Group("G1")->HasMember("U1"));
    EXPECT_FALSE(Group("G2")->HasMember("U1"));
}

// A user fresh from AddUser gets the title for adding and no checked group. With nothing checked
// the groups stand in the order G1, G2.
TEST_F(UserPropertiesTest, NewUserIsAddedWithTheCheckedGroup) {
    const ComPtr<TUser> user = provider.Users().AddUser("");
    WhenAccountFormModal<TUserPropertiesForm>([](TUserPropertiesForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Добавить пользователя");
        EXPECT_EQ(MemberListRows(form.MemberOfList),
                  (std::vector<std::string>{"-Операторы | Ввод данных", "-Гости | Только просмотр"}));
        TypeOver(form.Name, "kuznetsov");
        TypeOver(form.Password, "Start12");
        TypeOver(form.Confirm, "Start12");
        PressAccelerator(&form, "В");
        // Down comes before the first Space, so G1 is passed over and G2 alone gets checked.
        QTest::keyClick(form.MemberOfList, Qt::Key_Down);
        QTest::keyClick(form.MemberOfList, Qt::Key_Space);
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    ASSERT_TRUE(EditUserProperties(provider, *user));
    // OK leaves a new user in the state "new" and does not turn it into "modified", unlike the
    // edit of an existing user.
    EXPECT_EQ(user->State(), kAccountNew);
    EXPECT_EQ(MemberLines(*user), (std::vector<std::string>{"G2"}));
    user->Save();
    // The lookup by ID must give back the very same object, hence the comparison of pointers.
    EXPECT_EQ(provider.Users().FindByID(user->ID()), user.Get());
    EXPECT_TRUE(Group("G2")->HasMember(user->ID()));
    EXPECT_FALSE(Group("G1")->HasMember(user->ID()));
}

TEST_F(UserPropertiesTest, GrayedBoxStoresTheDefaultAndNamesIt) {
    // G2 lets its users change their passwords, G1 leaves it to the database (no).
    Group("G2")->SetUsersCanChangePassword(2);
    TUserPropertiesForm form;
    // U1 is in both groups. G1 has no say of its own and G2 says yes, so one granting group is
    // enough for the default "да".
    form.Fill(provider, *User("U1"));
    EXPECT_EQ(form.UserCanChangePasswordCheckBox->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(form.UserCanChangePasswordCheckBox->text().toStdString(),
              "Пользователь может менять свой пароль (по умолчанию равно \"да\")");
    // The grant in G2 does not reach U3, whose default stays with the database: "нет".
    form.Fill(provider, *User("U3"));
    EXPECT_EQ(form.UserCanChangePasswordCheckBox->text().toStdString(),
              "Пользователь может менять свой пароль (по умолчанию равно \"нет\")");
    // With G2 at 1 neither group grants the right, so the caption of U2 turns to "нет". The
    // default is worked out anew at each Fill.
    Group("G2")->SetUsersCanChangePassword(1);
    form.Fill(provider, *User("U2"));
    EXPECT_EQ(form.UserCanChangePasswordCheckBox->text().toStdString(),
              "Пользователь может менять свой пароль (по умолчанию равно \"нет\")");

    // Left grayed: 0 is stored.
    WhenAccountFormModal<TUserPropertiesForm>(
        [](TUserPropertiesForm& form) { QTest::mouseClick(form.OkButton, Qt::LeftButton); });
    EXPECT_TRUE(EditUserProperties(provider, *User("U1")));
    // The box stores 0 for "use the default", not the yes or no that its caption names at the
    // moment.
    EXPECT_EQ(User("U1")->CanChangePassword(), 0);
}

TEST_F(UserPropertiesTest, TriStateBoxMapsToTheStoredByte) {
    // One run of the dialog: the byte stored before, the box state it must show, how many times
    // Space is pressed, and the byte expected after OK. The bytes are 0 for grayed, 1 for
    // unchecked and 2 for checked. From 0, two presses go to checked and then unchecked, which
    // gives 1; from 1, a single press goes to grayed, which gives 0.
    struct Case {
        uint8_t stored;
        Qt::CheckState shown;
        int spaces;
        uint8_t result;
    };
    // Space steps the box grayed -> checked -> unchecked -> grayed.
    const Case cases[] = {{0, Qt::PartiallyChecked, 1, 2}, {0, Qt::PartiallyChecked, 2, 1},
                          {1, Qt::Unchecked, 1, 0},        {2, Qt::Checked, 0, 2}};
    for (const Case& c : cases) {
        // U3 serves for all the cases, so its byte is set anew before each run instead of carrying
        // over the last result.
        User("U3")->SetCanChangePassword(c.stored);
        WhenAccountFormModal<TUserPropertiesForm>([&c](TUserPropertiesForm& form) {
            EXPECT_EQ(form.UserCanChangePasswordCheckBox->checkState(), c.shown);
            form.UserCanChangePasswordCheckBox->setFocus();
            for (int i = 0; i < c.spaces; ++i)
                QTest::keyClick(form.UserCanChangePasswordCheckBox, Qt::Key_Space);
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        });
        EXPECT_TRUE(EditUserProperties(provider, *User("U3")));
        EXPECT_EQ(User("U3")->CanChangePassword(), c.result) << int(c.stored) << " +" << c.spaces;
    }
}

// A name, a group mark and a check box are changed before Escape, so the three kinds of input are
// all shown to wait in the dialog until OK.
TEST_F(UserPropertiesTest, CancelLeavesTheUserUnchanged) {
    WhenAccountFormModal<TUserPropertiesForm>([](TUserPropertiesForm& form) {
        TypeOver(form.Name, "smirnov");
        PressAccelerator(&form, "В");
        QTest::keyClick(form.MemberOfList, Qt::Key_Space);
        QTest::keyClick(form.NeedPasswordChangeCheckBox, Qt::Key_Space);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_FALSE(EditUserProperties(provider, *User("U1")));
    EXPECT_EQ(User("U1")->Name(), "ivanov");
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(User("U1")->State(), kAccountUnchanged);
}

// Every text shows whole, the box naming the database's default too; the
// dialog keeps a fixed size.
TEST_F(UserPropertiesTest, NoTextIsCut) {
    TUserPropertiesForm form;
    form.Fill(provider, *User("U1"));
    form.show();
    // The texts are measured once the window is really on screen, when the layout has given the
    // controls their final sizes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(CutTexts(form), std::vector<std::string>{});
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

} // namespace
} // namespace korvo::test

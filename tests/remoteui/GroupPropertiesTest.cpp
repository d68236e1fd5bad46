// The group properties dialog as a user meets it: the layout, accelerators,
// tab order and first focus; the fill from a group with its member users;
// the name checks on OK; applying only on OK, with the members mirrored when
// the group is saved; the tri-state box of the users' right.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "remote/forms/GroupProperties.h"
#include "remoteui/AccountFormsTesting.h"
#include "support/CutTexts.h"

namespace korvo::test {
namespace {


using GroupPropertiesTest = AccountFormTest;

// Fill, focus and keyboard are checked on a shown window, because accelerators and Tab are only
// delivered once the form is active. The captions and properties before Fill come from the
// constructor alone.
TEST_F(GroupPropertiesTest, LayoutAcceleratorsTabOrderAndFirstFocus) {
    TGroupPropertiesForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Группа");
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.Label1->text().toStdString(), "&Группа:");
    EXPECT_EQ(form.Label7->text().toStdString(), "&Описание:");
    EXPECT_EQ(form.Label4->text().toStdString(), "&Члены группы:");
    EXPECT_EQ(form.OkButton->text().toStdString(), "ОК");
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    EXPECT_TRUE(form.UsersCanChangePasswordCheckBox->isTristate());
    EXPECT_TRUE(form.MemberOfList->Checkboxes());
    EXPECT_EQ(form.GroupListImages.Count(), 1);

    form.Fill(provider, *Group("G1"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Name);
    // Each key is the Cyrillic letter after the ampersand in that control's label. Name has the
    // focus at the start, so it comes last: pressed first, its accelerator would pass even if it
    // did nothing.
    const std::pair<const char*, QWidget*> accelerators[] = {
        {"О", form.Description}, {"Ч", form.MemberOfList}, {"Г", form.Name}};
    for (const auto& [key, control] : accelerators) {
        PressAccelerator(&form, key);
        EXPECT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
    }
    // The accelerator loop has left the focus in Name, so the walk begins with the control after
    // it. Name closes the array to prove that Tab wraps round from Cancel.
    QWidget* const order[] = {form.Description, form.UsersCanChangePasswordCheckBox, form.MemberOfList,
                              form.OkButton, form.CancelButton, form.Name};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    form.close();
}

TEST_F(GroupPropertiesTest, FillShowsTheMembersFirstWithDisplayNames) {
    TGroupPropertiesForm form;
    form.Fill(provider, *Group("G2"));
    EXPECT_EQ(form.windowTitle().toStdString(), "Группа \"Гости\"");
    EXPECT_EQ(form.Name->text().toStdString(), "Гости");
    EXPECT_EQ(form.Description->text().toStdString(), "Только просмотр");
    // A row reads as a check mark, the login with the display name in brackets if there is one,
    // then a bar and the description. petrov has neither of the two, so only the bar follows.
    EXPECT_EQ(MemberListRows(form.MemberOfList),
              (std::vector<std::string>{"+ivanov (Иванов И.И.) | Картограф", "+petrov | ", "-sidorov | "}));
    EXPECT_EQ(form.MemberOfList->Selected(), form.MemberOfList->topLevelItem(0));

    // The same form is filled a second time, with a group that has no name yet. The title must
    // switch to the adding text, and the check marks of G2 must not survive.
    const ComPtr<TRole> group = provider.Roles().AddRole("");
    form.Fill(provider, *group);
    EXPECT_EQ(form.windowTitle().toStdString(), "Добавить группу");
    EXPECT_EQ(MemberListRows(form.MemberOfList),
              (std::vector<std::string>{"-ivanov (Иванов И.И.) | Картограф", "-petrov | ", "-sidorov | "}));
}

TEST_F(GroupPropertiesTest, NameChecksKeepTheDialogOpen) {
    // The steps are registered before EditGroupProperties is called, since that call does not
    // return until the dialog closes.
    WhenAccountFormModal<TGroupPropertiesForm>([this](TGroupPropertiesForm& form) {
        // A name of blanks counts as no name at all, hence the first message below.
        TypeOver(form.Name, "  ");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        TypeOver(form.Name, "Операторы");
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка ввода имени группы: не задано имя группы",
                                                        "Группа с таким именем уже существует"}));
        // Refused names leave the dialog open, so Cancel is what ends the modal call and makes it
        // return false.
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(EditGroupProperties(provider, *Group("G2")));
    EXPECT_EQ(Group("G2")->Name(), "Гости");
    // The unchanged state shows that neither refused name reached the group, even for a moment
    // that a later save would pick up.
    EXPECT_EQ(Group("G2")->State(), kAccountUnchanged);
}

TEST_F(GroupPropertiesTest, OkAppliesNameAndMembersAndSaveMirrorsThem) {
    WhenAccountFormModal<TGroupPropertiesForm>([](TGroupPropertiesForm& form) {
        // The blanks on both sides are cut off on OK; the group ends up as "Guests".
        TypeOver(form.Name, " Guests ");
        // Own name in another case would be accepted too; this one is new.
        PressAccelerator(&form, "Ч");
        // Fill has selected row 0, so Space clears ivanov there. Two steps down reach row 2, where
        // Space checks sidorov.
        QTest::keyClick(form.MemberOfList, Qt::Key_Space); // ivanov out
        QTest::keyClick(form.MemberOfList, Qt::Key_Down);
        QTest::keyClick(form.MemberOfList, Qt::Key_Down);
        QTest::keyClick(form.MemberOfList, Qt::Key_Space); // sidorov in
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    TRole* group = Group("G2");
    ASSERT_TRUE(EditGroupProperties(provider, *group));
    EXPECT_EQ(group->Name(), "Guests");
    // OK changes the group object only. The users' own lists are compared after Save, which is the
    // step that mirrors them: U1 drops G2 and keeps G1, U3 gains G2.
    EXPECT_EQ(MemberLines(*group), (std::vector<std::string>{"U2", "U3"}));
    group->Save();
    EXPECT_EQ(MemberLines(*User("U1")), (std::vector<std::string>{"G1"}));
    EXPECT_EQ(MemberLines(*User("U3")), (std::vector<std::string>{"G2"}));
    EXPECT_EQ(provider.StoredMembers(true, "G2"), (std::vector<std::string>{"U2", "U3"}));
}

TEST_F(GroupPropertiesTest, ApplyRepeatsTheNameCheck) {
    TGroupPropertiesForm form;
    form.Fill(provider, *Group("G2"));
    // Setting the text and calling Apply directly goes past the OK button, so Apply has to refuse
    // a taken name by itself and leave the group as it was.
    form.Name->setText("Операторы");
    EXPECT_THROW(form.Apply(*Group("G2")), Exception);
    EXPECT_EQ(Group("G2")->Name(), "Гости");
}

TEST_F(GroupPropertiesTest, TriStateBoxNamesTheDatabaseDefault) {
    TGroupPropertiesForm form;
    form.Fill(provider, *Group("G1"));
    EXPECT_EQ(form.UsersCanChangePasswordCheckBox->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(form.UsersCanChangePasswordCheckBox->text().toStdString(),
              "Разрешать пользователям группы менять свой пароль (по умолчанию равно \"нет\")");
    provider.usersCanChangePassword = true;
    // The stored value 1 shows as an unchecked box. The words in brackets follow the provider's
    // default and not the group's value, so they change to "да" at the same Fill.
    Group("G1")->SetUsersCanChangePassword(1);
    form.Fill(provider, *Group("G1"));
    EXPECT_EQ(form.UsersCanChangePasswordCheckBox->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.UsersCanChangePasswordCheckBox->text().toStdString(),
              "Разрешать пользователям группы менять свой пароль (по умолчанию равно \"да\")");

    WhenAccountFormModal<TGroupPropertiesForm>([](TGroupPropertiesForm& form) {
        QTest::keyClick(form.UsersCanChangePasswordCheckBox, Qt::Key_Space); // unchecked -> grayed
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(EditGroupProperties(provider, *Group("G1")));
    // Grayed is stored as 0, meaning that the group sets nothing of its own and the default named
    // in the caption applies.
    EXPECT_EQ(Group("G1")->UsersCanChangePassword(), 0);
}

// Every text shows whole, the box naming the database's default too; the
// dialog keeps a fixed size.
TEST_F(GroupPropertiesTest, NoTextIsCut) {
    TGroupPropertiesForm form;
    form.Fill(provider, *Group("G1"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(CutTexts(form), std::vector<std::string>{});
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

} // namespace
} // namespace korvo::test

// The user properties dialog (see the header).
#include "remote/forms/UserProperties.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/XListView.h"
#include "remote/forms/AccountForms.h"

namespace korvo {

namespace {

constexpr const char* kUserCanChangePasswordCaption =
    "Пользователь может менять свой пароль (по умолчанию равно \"%s\")";

QLineEdit* NewUserFormEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

TUserPropertiesForm::TUserPropertiesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("UserPropertiesForm");
    setWindowTitle("Пользователь");
    Name = NewUserFormEdit(this, "Name");
    FullName = NewUserFormEdit(this, "FullName");
    Description = NewUserFormEdit(this, "Description");
    Password = NewUserFormEdit(this, "Password");
    Confirm = NewUserFormEdit(this, "Confirm");
    // Passwords are masked.
    Password->setEchoMode(QLineEdit::Password);
    Confirm->setEchoMode(QLineEdit::Password);
    NeedPasswordChangeCheckBox = new QCheckBox("Требовать смены пароля при следующем запуске", this);
    NeedPasswordChangeCheckBox->setObjectName("NeedPasswordChangeCheckBox");
    UserCanChangePasswordCheckBox = new QCheckBox(kUserCanChangePasswordCaption, this);
    UserCanChangePasswordCheckBox->setObjectName("UserCanChangePasswordCheckBox");
    UserCanChangePasswordCheckBox->setTristate(true);
    MemberOfList = new TXListView(this);
    MemberOfList->setObjectName("MemberOfList");
    SetUpMemberList(MemberOfList);
    LoadUsersImages(GroupListImages);
    OkButton = new QPushButton("ОК", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Отмена", this);
    CancelButton->setObjectName("CancelButton");
    Label1 = NewBuddyLabel(this, "Label1", "&Пользователь:", Name);
    Label6 = NewBuddyLabel(this, "Label6", "Полное &имя:", FullName);
    Label7 = NewBuddyLabel(this, "Label7", "&Описание:", Description);
    Label2 = NewBuddyLabel(this, "Label2", "П&ароль:", Password);
    Label3 = NewBuddyLabel(this, "Label3", "Под&тверждение:", Confirm);
    Label4 = NewBuddyLabel(this, "Label4", "&Входит в группы:", MemberOfList);

    auto* grid = new QGridLayout;
    const std::pair<QLabel*, QLineEdit*> rows[] = {
        {Label1, Name}, {Label6, FullName}, {Label7, Description}, {Label2, Password}, {Label3, Confirm}};
    int row = 0;
    for (const auto& [label, edit] : rows) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(NeedPasswordChangeCheckBox);
    layout->addWidget(UserCanChangePasswordCheckBox);
    layout->addWidget(Label4);
    layout->addWidget(MemberOfList);
    layout->addLayout(buttons);

    QWidget* const tabOrder[] = {Name,
                                 FullName,
                                 Description,
                                 Password,
                                 Confirm,
                                 NeedPasswordChangeCheckBox,
                                 UserCanChangePasswordCheckBox,
                                 MemberOfList,
                                 OkButton,
                                 CancelButton};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    setFixedSize(440, 480);
    Name->setFocus();

    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void TUserPropertiesForm::Fill(TAccessProvider& provider, TUser& user) {
    provider_ = &provider;
    user_ = ComPtr<TUser>(&user);
    setWindowTitle(QString::fromStdString(user.State() == kAccountNew ? std::string("Добавить пользователя")
                                                                      : AccountFormCaption("Пользователь", user)));
    Name->setText(QString::fromStdString(user.Name()));
    FullName->setText(QString::fromStdString(user.FullName()));
    Description->setText(QString::fromStdString(user.Description()));
    Password->setText(QString::fromStdString(user.Password()));
    Confirm->setText(Password->text());
    NeedPasswordChangeCheckBox->setChecked(user.NeedPasswordChange());
    FillPasswordRightBox(UserCanChangePasswordCheckBox, kUserCanChangePasswordCaption, user.CanChangePassword(),
                         provider, user);
    FillMemberList(MemberOfList, GroupListImages, user, provider.Roles());
}

void TUserPropertiesForm::CheckInput() {
    TrimEditTexts({Name, FullName, Description});
    const std::string name = Name->text().toStdString();
    if (name.empty()) throw Exception("Ошибка ввода имени пользователя: не задано имя пользователя");
    if (provider_ && user_ && AccountNameTaken(provider_->Users(), *user_, name))
        throw Exception("Пользователь с таким именем уже существует");
    if (Confirm->text() != Password->text())
        throw Exception("Ошибка подтверждения пароля: поле ввода пароля не совпадает с полем ввода подтверждения");
}

void TUserPropertiesForm::OkButtonClick() {
    try {
        CheckInput();
    } catch (const Exception& error) {
        ShowFormError(error);
        return;
    }
    SetModalResult(mrOk);
}

void TUserPropertiesForm::Apply(TUser& user) const {
    user.SetName(TrimmedEditText(Name));
    user.SetFullName(TrimmedEditText(FullName));
    user.SetDescription(TrimmedEditText(Description));
    user.SetPassword(Password->text().toStdString());
    user.SetNeedPasswordChange(NeedPasswordChangeCheckBox->isChecked());
    user.SetCanChangePassword(CheckStateToTriState(UserCanChangePasswordCheckBox->checkState()));
    ApplyMemberList(MemberOfList, user);
}

bool EditUserProperties(TAccessProvider& provider, TUser& user) {
    TUserPropertiesForm form(DefaultOwnerWnd());
    form.Fill(provider, user);
    if (form.ShowModal() != mrOk) return false;
    form.Apply(user);
    return true;
}

} // namespace korvo

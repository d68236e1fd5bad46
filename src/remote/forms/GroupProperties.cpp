// The group properties dialog (see the header).
#include "remote/forms/GroupProperties.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/XListView.h"
#include "remote/forms/AccountForms.h"

namespace korvo {

namespace {

constexpr const char* kUsersCanChangePasswordCaption =
    "Разрешать пользователям группы менять свой пароль (по умолчанию равно \"%s\")";

} // namespace

TGroupPropertiesForm::TGroupPropertiesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("GroupPropertiesForm");
    setWindowTitle("Группа");
    Name = new QLineEdit(this);
    Name->setObjectName("Name");
    Description = new QLineEdit(this);
    Description->setObjectName("Description");
    UsersCanChangePasswordCheckBox = new QCheckBox(kUsersCanChangePasswordCaption, this);
    UsersCanChangePasswordCheckBox->setObjectName("UsersCanChangePasswordCheckBox");
    UsersCanChangePasswordCheckBox->setTristate(true);
    MemberOfList = new TXListView(this);
    MemberOfList->setObjectName("MemberOfList");
    SetUpMemberList(MemberOfList);
    LoadUsersImages(GroupListImages);
    OkButton = new QPushButton("ОК", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Отмена", this);
    CancelButton->setObjectName("CancelButton");
    Label1 = NewBuddyLabel(this, "Label1", "&Группа:", Name);
    Label7 = NewBuddyLabel(this, "Label7", "&Описание:", Description);
    Label4 = NewBuddyLabel(this, "Label4", "&Члены группы:", MemberOfList);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Name, 0, 1);
    grid->addWidget(Label7, 1, 0);
    grid->addWidget(Description, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(UsersCanChangePasswordCheckBox);
    layout->addWidget(Label4);
    layout->addWidget(MemberOfList);
    layout->addLayout(buttons);

    QWidget* const tabOrder[] = {Name, Description, UsersCanChangePasswordCheckBox, MemberOfList, OkButton,
                                 CancelButton};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    setFixedSize(470, 400);
    Name->setFocus();

    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void TGroupPropertiesForm::Fill(TAccessProvider& provider, TRole& group) {
    provider_ = &provider;
    group_ = ComPtr<TRole>(&group);
    setWindowTitle(QString::fromStdString(group.State() == kAccountNew ? std::string("Добавить группу")
                                                                       : AccountFormCaption("Группа", group)));
    Name->setText(QString::fromStdString(group.Name()));
    Description->setText(QString::fromStdString(group.Description()));
    FillPasswordRightBox(UsersCanChangePasswordCheckBox, kUsersCanChangePasswordCaption,
                         group.UsersCanChangePassword(), provider, group);
    FillMemberList(MemberOfList, GroupListImages, group, provider.Users());
}

void TGroupPropertiesForm::CheckName() const {
    const std::string name = TrimmedEditText(Name);
    if (name.empty()) throw Exception("Ошибка ввода имени группы: не задано имя группы");
    if (provider_ && group_ && AccountNameTaken(provider_->Roles(), *group_, name))
        throw Exception("Группа с таким именем уже существует");
}

void TGroupPropertiesForm::OkButtonClick() {
    TrimEditTexts({Name, Description});
    try {
        CheckName();
    } catch (const Exception& error) {
        ShowFormError(error);
        return;
    }
    SetModalResult(mrOk);
}

void TGroupPropertiesForm::Apply(TRole& group) const {
    CheckName();
    group.SetName(TrimmedEditText(Name));
    group.SetDescription(TrimmedEditText(Description));
    group.SetUsersCanChangePassword(CheckStateToTriState(UsersCanChangePasswordCheckBox->checkState()));
    ApplyMemberList(MemberOfList, group);
}

bool EditGroupProperties(TAccessProvider& provider, TRole& group) {
    TGroupPropertiesForm form(DefaultOwnerWnd());
    form.Fill(provider, group);
    if (form.ShowModal() != mrOk) return false;
    form.Apply(group);
    return true;
}

} // namespace korvo

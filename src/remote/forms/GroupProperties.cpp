// The group properties dialog (see the header).
#include "remote/forms/GroupProperties.h"

namespace korvo {

namespace {

// The "%s" is replaced by "да" or "нет" when Fill runs; until then the constructor shows the text
// as it stands.
constexpr const char* kUsersCanChangePasswordCaption =
    "Разрешать пользователям группы менять свой пароль (по умолчанию равно \"%s\")";

} // namespace

TGroupPropertiesForm::TGroupPropertiesForm(QWidget* parent)
    : TAccountPropertiesForm(parent, "&Группа:", "&Члены группы:") {
    setObjectName("GroupPropertiesForm");
    setWindowTitle("Группа");
    // The box has to exist before LayOut, which receives the pointer and places it between the
    // edits and the member list.
    UsersCanChangePasswordCheckBox = NewPasswordRightBox(this, "UsersCanChangePasswordCheckBox");
    UsersCanChangePasswordCheckBox->setText(kUsersCanChangePasswordCaption);
    LayOut({{Label1, Name}, {Label7, Description}}, {UsersCanChangePasswordCheckBox}, QSize(470, 400));
}

void TGroupPropertiesForm::Fill(TAccessProvider& provider, TRole& group) {
    // Kept as a plain pointer for CheckName, so the provider must outlive the form.
    provider_ = &provider;
    group_ = ComPtr<TRole>(&group);
    setWindowTitle(AccountFormCaption(group, "Добавить группу", "Группа"));
    Name->setText(QString::fromStdString(group.Name()));
    Description->setText(QString::fromStdString(group.Description()));
    FillPasswordRightBox(UsersCanChangePasswordCheckBox, kUsersCanChangePasswordCaption,
                         group.UsersCanChangePassword(), provider, group);
    FillMemberList(MemberOfList, GroupListImages, group, provider.Users());
    // The caption now holds the default's word and may need more room than the constructor's text
    // did.
    FitToTexts();
}

void TGroupPropertiesForm::CheckName() const {
    const std::string name = TrimmedEditText(Name);
    if (name.empty()) throw Exception("Ошибка ввода имени группы: не задано имя группы");
    // Before Fill there is no provider to ask, and just the test for an empty name applies.
    if (provider_ && group_ && AccountNameTaken(provider_->Roles(), *group_, name))
        throw Exception("Группа с таким именем уже существует");
}

void TGroupPropertiesForm::CheckInput() {
    TrimEditTexts({Name, Description});
    CheckName();
}

void TGroupPropertiesForm::Apply(TRole& group) const {
    // Checked before the first setter, so a rejected name throws while the group is still
    // unchanged.
    CheckName();
    group.SetName(TrimmedEditText(Name));
    group.SetDescription(TrimmedEditText(Description));
    group.SetUsersCanChangePassword(CheckStateToTriState(UsersCanChangePasswordCheckBox->checkState()));
    ApplyMemberList(MemberOfList, group);
}

bool EditGroupProperties(TAccessProvider& provider, TRole& group) {
    return EditAccountProperties<TGroupPropertiesForm>(provider, group);
}

} // namespace korvo

// The user properties dialog (see the header).
#include "remote/forms/UserProperties.h"

namespace korvo {

namespace {

// Edits one user's names, password, password rights and group memberships in a modal form. Fill
// copies the user into the controls and keeps the provider and user, CheckInput uses them to
// reject bad input, and Apply writes the controls back into a user. Fill must come first, or the
// duplicate-name check is skipped.
constexpr const char* kUserCanChangePasswordCaption =
    "Пользователь может менять свой пароль (по умолчанию равно \"%s\")";

} // namespace

TUserPropertiesForm::TUserPropertiesForm(QWidget* parent)
    : TAccountPropertiesForm(parent, "&Пользователь:", "&Входит в группы:") {
    setObjectName("UserPropertiesForm");
    setWindowTitle("Пользователь");
    FullName = NewNamedEdit(this, "FullName");
    Password = NewNamedEdit(this, "Password");
    Confirm = NewNamedEdit(this, "Confirm");
    // Passwords are masked.
    Password->setEchoMode(QLineEdit::Password);
    Confirm->setEchoMode(QLineEdit::Password);
    NeedPasswordChangeCheckBox = new QCheckBox("Требовать смены пароля при следующем запуске", this);
    NeedPasswordChangeCheckBox->setObjectName("NeedPasswordChangeCheckBox");
    UserCanChangePasswordCheckBox = NewPasswordRightBox(this, "UserCanChangePasswordCheckBox");
    UserCanChangePasswordCheckBox->setText(kUserCanChangePasswordCaption);
    // The labels take their edits as buddies, so the edits have to be created before them.
    Label6 = NewBuddyLabel(this, "Label6", "Полное &имя:", FullName);
    Label2 = NewBuddyLabel(this, "Label2", "П&ароль:", Password);
    Label3 = NewBuddyLabel(this, "Label3", "Под&тверждение:", Confirm);
    LayOut({{Label1, Name}, {Label6, FullName}, {Label7, Description}, {Label2, Password}, {Label3, Confirm}},
           {NeedPasswordChangeCheckBox, UserCanChangePasswordCheckBox}, QSize(440, 480));
}

void TUserPropertiesForm::Fill(TAccessProvider& provider, TUser& user) {
    // Only the address is kept, so the provider must outlive any later CheckInput.
    provider_ = &provider;
    user_ = ComPtr<TUser>(&user);
    setWindowTitle(AccountFormCaption(user, "Добавить пользователя", "Пользователь"));
    Name->setText(QString::fromStdString(user.Name()));
    FullName->setText(QString::fromStdString(user.FullName()));
    Description->setText(QString::fromStdString(user.Description()));
    Password->setText(QString::fromStdString(user.Password()));
    // Both fields start equal, so a user whose password is left alone passes the confirmation
    // check.
    Confirm->setText(Password->text());
    NeedPasswordChangeCheckBox->setChecked(user.NeedPasswordChange());
    FillPasswordRightBox(UserCanChangePasswordCheckBox, kUserCanChangePasswordCaption, user.CanChangePassword(),
                         provider, user);
    FillMemberList(MemberOfList, GroupListImages, user, provider.Roles());
    FitToTexts();
}

void TUserPropertiesForm::CheckInput() {
    // Trimming comes before the name is read, so a name of blanks alone counts as empty. The
    // passwords are left out because blanks in them count: "abc" and "abc " differ.
    TrimEditTexts({Name, FullName, Description});
    const std::string name = Name->text().toStdString();
    if (name.empty()) throw Exception("Ошибка ввода имени пользователя: не задано имя пользователя");
    if (provider_ && user_ && AccountNameTaken(provider_->Users(), *user_, name))
        throw Exception("Пользователь с таким именем уже существует");
    if (Confirm->text() != Password->text())
        throw Exception("Ошибка подтверждения пароля: поле ввода пароля не совпадает с полем ввода подтверждения");
}

void TUserPropertiesForm::Apply(TUser& user) const {
    // Trimmed again here, so the stored names don't depend on CheckInput having run.
    user.SetName(TrimmedEditText(Name));
    user.SetFullName(TrimmedEditText(FullName));
    user.SetDescription(TrimmedEditText(Description));
    user.SetPassword(Password->text().toStdString());
    user.SetNeedPasswordChange(NeedPasswordChangeCheckBox->isChecked());
    // The check state is passed on instead of isChecked, which cannot tell a partially checked box
    // from a checked one.
    user.SetCanChangePassword(CheckStateToTriState(UserCanChangePasswordCheckBox->checkState()));
    ApplyMemberList(MemberOfList, user);
}

bool EditUserProperties(TAccessProvider& provider, TUser& user) {
    return EditAccountProperties<TUserPropertiesForm>(provider, user);
}

} // namespace korvo

// The user password dialog and the password-change reminder (see the header).
#include "desktop/UserPasswordForms.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/Prompter.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "remote/DbInfo.h"

namespace korvo {
namespace {

// Changes a user's password through a dialog, and a second, smaller dialog leads a user who must
// change it to the first. The OK handler proves the old password, compares the two new entries and
// then stores the change; a step that fails throws, so the OK result is set only after all of
// them. What Init saved decides whether the store goes to the caller's open database or to a
// temporary one, and both routes end in the same find, check, set and save. The reminder closes
// with OK only when the password dialog did.
constexpr const char* kUserPasswordCaption = "Смена пароля пользователя";

// A masked box with its grey prompt, both owned by parent.
QLineEdit* NewPasswordBox(QWidget* parent, const char* name, const char* hint, TEditorHint*& editorHint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    editorHint = new TEditorHint(parent);
    editorHint->SetEdit(edit);
    editorHint->SetHint(QString::fromUtf8(hint));
    return edit;
}

// A description of that database on that server, outside any list.
ComPtr<TDbInfo> NewPasswordDbInfo(const std::string& server, const std::string& dbId) {
    ComPtr<TDbInfo> info(new TDbInfo(dbId));
    info->Server = server;
    return info;
}

} // namespace

// ---- the dialog

TUserPasswordForm::TUserPasswordForm(QWidget* parent) : TExForm(parent) {
    setObjectName("UserPasswordForm");
    setWindowTitle(QString::fromUtf8(kUserPasswordCaption));
    UserNameEdit = new QLineEdit(this);
    UserNameEdit->setObjectName("UserNameEdit");
    UserNameEdit->setReadOnly(true);
    OldPasswordEdit = NewPasswordBox(this, "OldPasswordEdit", "Введите старый пароль", OldPasswordHint);
    NewPasswordEdit = NewPasswordBox(this, "NewPasswordEdit", "Введите новый пароль", NewPasswordHint);
    ConfirmPasswordEdit =
        NewPasswordBox(this, "ConfirmPasswordEdit", "Введите новый пароль еще раз", ConfirmPasswordHint);

    auto* fields = new QFormLayout;
    fields->addRow(QString::fromUtf8("Пользователь:"), UserNameEdit);
    fields->addRow(QString::fromUtf8("Старый пароль:"), OldPasswordEdit);
    fields->addRow(QString::fromUtf8("Новый пароль:"), NewPasswordEdit);
    fields->addRow(QString::fromUtf8("Подтверждение:"), ConfirmPasswordEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    // The two button pointers have no value until this call fills them, so the connect below must
    // come after it.
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    // The steps behind OK report failure by throwing, and an exception must not travel out through
    // Qt's signal delivery, hence the wrapper.
    connect(OkButton, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { OkButtonClick(); }); });
    setFocusProxy(OldPasswordEdit);
    OldPasswordEdit->setFocus();
}

void TUserPasswordForm::showEvent(QShowEvent* event) {
    TExForm::showEvent(event);
    // Done after the base handler so that this box has the last word on the focus. The read-only
    // name box comes earlier in the tab order and could otherwise receive it.
    OldPasswordEdit->setFocus();
}

void TUserPasswordForm::Init(TGisDatabase* database, const std::string& server, const std::string& userName,
                             const std::string& dbId) {
    // Only remembers the values, so it has to run before OK can be clicked. The database is read
    // again in ApplyChange and must outlive the dialog. The name box is for display: later steps
    // use userName_.
    database_ = database;
    server_ = server;
    userName_ = userName;
    dbId_ = dbId;
    UserNameEdit->setText(QString::fromStdString(userName));
}

void TUserPasswordForm::CheckOldLogon() {
    const ComPtr<TDbInfo> info = NewPasswordDbInfo(server_, dbId_);
    TUILongOperation operation;
    operation.SetText("Проверка прав пользователя ...");
    // No result is read from the check, so a refused logon can stop OkButtonClick only as an
    // exception. The client is local and is let go on return; ApplyChange does not reuse it.
    ComPtr<IKorvoClient> client;
    info->CheckAttach(client, userName_, OldPasswordEdit->text().toStdString());
}

void TUserPasswordForm::ApplyChange() {
    TGisDatabase* open = database_;
    // The tests run left to right, so DbInfo is not dereferenced before it is known to exist.
    // Server and user ignore case but the identifier does not: with equal users, "SRV1" matches
    // "srv1", while "Main" against "main" sends the change to the temporary database.
    if (open && open->Active() && open->DbInfo() && AnsiSameText(open->DbInfo()->Server, server_) &&
        open->DbInfo()->ID == dbId_ && AnsiSameText(open->LogonName(), userName_)) {
        StorePassword(*open);
        return;
    }
    // Declared before the temporary database and therefore destroyed after it, so the description
    // outlives the object that was given its raw pointer.
    const ComPtr<TDbInfo> info = NewPasswordDbInfo(server_, dbId_);
    TGisDatabase temporary;
    temporary.SetDbInfo(info.Get());
    temporary.SetLogonName(userName_);
    temporary.SetLogonPassword(OldPasswordEdit->text().toStdString());
    // Description, name and password have to be set before this. It stands outside the try, so a
    // failed logon goes straight to the caller.
    temporary.SetActive(true);
    try {
        StorePassword(temporary);
    } catch (...) {
        // Closes the connection when the find, a check or the save throws, then passes the same
        // exception on for the user to see.
        temporary.SetActive(false);
        throw;
    }
    temporary.SetActive(false);
}

TUser& TUserPasswordForm::FindUser(TGisDatabase& database, const std::string& userName) {
    TUserList& users = database.AccessProvider().Users();
    // Loads only an empty list; one that is already filled is searched as it stands.
    if (users.GetCount() == 0) users.Load();
    const std::string wanted = Trim(userName);
    TUser* found = nullptr;
    // Runs to the end instead of stopping at the first match, because that is how a second one is
    // noticed. With accounts "Ivan " and "ivan", the name "IVAN" matches both and the second
    // raises.
    for (int i = 0; i < users.GetCount(); ++i) {
        TUser* user = users.GetUser(i);
        if (!AnsiSameText(Trim(user->Name()), wanted)) continue;
        if (found)
            throw Exception(Format("Ошибка смены пароля, найдено два пользователя с именем \"%s\".\r\n"
                                   "Обратитесь к Вашему администратору для разрешения коллизии",
                                   {userName}));
        found = user;
    }
    if (!found) throw Exception(Format("Ошибка смены пароля, не найден пользователь с именем \"%s\"", {userName}));
    return *found;
}

void TUserPasswordForm::CheckMayChange(TGisDatabase& database, TUser& user, const std::string& newPassword) {
    TGisAccessProvider& provider = database.AccessProvider();
    // With the must-change flag set, the && stops before the right is even asked for, so a
    // demanded change is not blocked by a missing right.
    if (!user.NeedPasswordChange() && !provider.CanChangeOwnPassword(user))
        throw Exception("У Вас нет прав на смену пароля");
    // Applies to demanded changes too. A weak password is reported by an exception, as no result
    // is read.
    if (provider.IsPasswordPolicyUsed()) user.CheckNewPassword(newPassword);
}

void TUserPasswordForm::StorePassword(TGisDatabase& database) {
    const std::string newPassword = NewPasswordEdit->text().toStdString();
    TUser& user = FindUser(database, userName_);
    // Must precede SetPassword: a refusal then leaves the account object untouched, which matters
    // when it belongs to the open database.
    CheckMayChange(database, user, newPassword);
    user.SetPassword(newPassword);
    user.Save();
}

void TUserPasswordForm::OkButtonClick() {
    // On the open-database route this is the only use of the old password; without it the change
    // would go through unproved.
    CheckOldLogon();
    if (NewPasswordEdit->text() != ConfirmPasswordEdit->text())
        throw Exception("Ошибка подтверждения пароля: поле ввода пароля не совпадает с полем ввода подтверждения");
    ApplyChange();
    ShowMessageBox("Пароль успешно изменен", kUserPasswordCaption, MB_OK | MB_ICONINFORMATION);
    SetModalResult(mrOk);
}

bool ChangeUserPassword(QWidget* owner, TGisDatabase* database, const std::string& server,
                        const std::string& userName, const std::string& dbId) {
    TUserPasswordForm form(OwnerWndOrDefault(owner));
    form.Init(database, server, userName, dbId);
    return form.ShowModal() == mrOk;
}

// ---- the reminder

TChangeUserPasswordWarrningForm::TChangeUserPasswordWarrningForm(TGisDatabase& database, QWidget* parent)
    : TExForm(parent), database_(database) {
    setObjectName("ChangeUserPasswordWarrningForm");
    setWindowTitle(QString::fromUtf8(kUserPasswordCaption));
    TextLabel = new QLabel(QString::fromUtf8("По требованию администратора, перед тем как начать работу Вы обязаны "
                                             "сменить свой пароль. "),
                           this);
    TextLabel->setObjectName("TextLabel");
    TextLabel->setWordWrap(true);
    ChagePasswordButton = NewNamedButton(this, "ChagePasswordButton", "Сменить пароль");
    CancelButton = NewNamedButton(this, "CancelButton", "Отмена");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextLabel);
    layout->addLayout(NewButtonRow({ChagePasswordButton, CancelButton}));
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(ChagePasswordButton, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { ChagePasswordButtonClick(); }); });
}

void TChangeUserPasswordWarrningForm::ChagePasswordButtonClick() {
    TGisAccessProvider& provider = database_.AccessProvider();
    TUserList& users = provider.Users();
    if (users.GetCount() == 0) users.Load();
    // The account list is asked by identifier first; the logon name serves only when the list has
    // no such account.
    const TAccount* account = users.FindByID(provider.UserID());
    const std::string userName = account ? account->Name() : database_.LogonName();
    const TDbInfo* info = database_.DbInfo();
    // Server and identifier come from the very database passed along, which lets ApplyChange
    // recognise it and work through it while it is active. If the password dialog is cancelled, no
    // result is set and the reminder stays open.
    if (ChangeUserPassword(this, &database_, info ? info->Server : std::string(), userName,
                           info ? info->ID : std::string()))
        SetModalResult(mrOk);
}

bool AskPasswordChangeReminder(TGisDatabase& database) {
    TChangeUserPasswordWarrningForm form(database, DefaultOwnerWnd());
    return form.ShowModal() == mrOk;
}

} // namespace korvo

// The administration password form.
#include "admin/ChangeAdminPasswords.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "admin/AdminForms.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"

namespace korvo {

// Asks for a new password twice and sets it through the administration object. OkClick decides
// whether the dialog may close with mrOk. ChangeAdminPassword then takes the text out of the form,
// empties the fields and makes the server call, passing its own copy to WipeText on each way out.
TChangeAdminPasswordsForm::TChangeAdminPasswordsForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("ChangeAdminPasswordsForm");
    setWindowTitle("Изменение пароля");
    Password = NewAdminPasswordEdit(this, "Password");
    Verify = NewAdminPasswordEdit(this, "Verify");
    OkBtn = new QPushButton("OK", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* layout = new QVBoxLayout(this);
    for (const char* text : {"Здесь Вы можете изменить пароль, необходимый для администрирования сервера.",
                             "Если Вы хотите, чтобы можно было администрировать сервер без задания пароля, "
                             "укажите пустую строку.",
                             "Перед вводом пароля убедитесь, что выбран нужный язык, и проверьте индикаторы "
                             "Caps Lock и Num Lock на клавиатуре.",
                             "Введите новый пароль в поле \"Пароль\", затем повторно в поле \"Проверка\" и нажмите "
                             "кнопку \"ОК\":"})
        layout->addWidget(NewAdminTextLabel(this, text));
    auto* fields = new QFormLayout;
    fields->addRow(QString::fromUtf8("Па&роль:"), Password);
    fields->addRow(QString::fromUtf8("&Проверка:"), Verify);
    layout->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

// mrOk is set only at the end, so each early return leaves the dialog open with both fields as
// typed.
void TChangeAdminPasswordsForm::OkClick() {
    // The comparison is exact: letter case and blanks count. It comes first, so the question about
    // an empty password is asked only when both fields are empty.
    if (Password->text() != Verify->text()) {
        AppMessageBox("Поле \"Новый пароль\" не совпадает с полем \"Проверка нового пароля\".\r\n"
                      "Попробуйте ввести пароль снова.",
                      MB_OK | MB_ICONERROR);
        return;
    }
    if (Password->text().isEmpty() &&
        !AskYesNo("ВНИМАНИЕ! Вы ввели пустой пароль. Теперь администрирование сервера данных не будет требовать "
                  "ввода пароля. Вы уверены?"))
        return;
    SetModalResult(mrOk);
}

void TChangeAdminPasswordsForm::ClearFields() {
    Password->clear();
    Verify->clear();
}

void ChangeAdminPassword(IKorvoServerAdminObject& admin) {
    const std::unique_ptr<TChangeAdminPasswordsForm> form(new TChangeAdminPasswordsForm(DefaultOwnerWnd()));
    const bool confirmed = form->ShowModal() == mrOk;
    // The text is copied before ClearFields, which would otherwise leave nothing to send. The copy
    // is made after a cancel too, so that path also has to wipe it.
    std::string password = form->Password->text().toStdString();
    form->ClearFields();
    if (!confirmed) {
        WipeText(password);
        return;
    }
    // The catch block exists only to wipe the copy; the exception goes on to the caller unchanged,
    // and the success message below is not reached.
    try {
        admin.SetAdminPassword(password);
    } catch (...) {
        WipeText(password);
        throw;
    }
    // Wiped before the message box, so the copy does not stay in memory while the box waits for
    // the user.
    WipeText(password);
    AppMessageBox("Пароль администрирования сервера данных Korvo успешно измененн.", MB_OK | MB_ICONINFORMATION);
}

} // namespace korvo

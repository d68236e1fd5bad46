// The administration password question.
#include "admin/QueryAdminPasswords.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "admin/AdminForms.h"

namespace korvo {

// Asks for the administration password and trades it for the administration object.
// QueryAdminObject skips the question when the server reports no password; otherwise
// QueryAdminPassword runs the form, and the text goes to GetAdmin. The buttons only set the modal
// result, so a wrong password shows up as an exception from GetAdmin and not in the form.
TQueryAdminPasswordsForm::TQueryAdminPasswordsForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("QueryAdminPasswordsForm");
    setWindowTitle("Ввод пароля");
    WarningLabel = NewAdminTextLabel(this, "ВНИМАНИЕ! Для выполнения данной операции необходимо знание пароля "
                                           "администрирования сервера данных Korvo.");
    PromptLabel = NewAdminTextLabel(this, "&Введите пароль и нажмите кнопку \"ОК\":");
    Password = NewAdminPasswordEdit(this, "Password");
    PromptLabel->setBuddy(Password);
    OkBtn = NewNamedButton(this, "OkBtn", "OK");
    CancelBtn = NewNamedButton(this, "CancelBtn", "Отмена");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WarningLabel);
    layout->addWidget(PromptLabel);
    layout->addWidget(Password);
    layout->addLayout(NewButtonRow({OkBtn, CancelBtn}));
    setMinimumWidth(360);

    connect(OkBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

bool QueryAdminPassword(std::string& password) {
    const std::unique_ptr<TQueryAdminPasswordsForm> form(new TQueryAdminPasswordsForm(DefaultOwnerWnd()));
    const bool confirmed = form->ShowModal() == mrOk;
    // Written only on OK; a cancel leaves the caller's string as it was.
    if (confirmed) password = form->Password->text().toStdString();
    form->Password->clear();
    return confirmed;
}

ComPtr<IKorvoServerAdminObject> QueryAdminObject(IKorvoServer& server) {
    if (!server.HasAdminPassword()) return server.GetAdmin("");
    std::string password;
    if (!QueryAdminPassword(password)) return {};
    try {
        ComPtr<IKorvoServerAdminObject> admin = server.GetAdmin(password);
        WipeText(password);
        return admin;
    } catch (...) {
        // Without this handler a refused password would stay in memory while the exception leaves.
        // The rethrow passes on the same exception.
        WipeText(password);
        throw;
    }
}

} // namespace korvo

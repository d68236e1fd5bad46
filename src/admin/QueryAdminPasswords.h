// The question for the administration password of the data server, asked
// before the administration object is obtained from a server that has one.
// The typed text lives only until GetAdmin has been called with it: the
// field is emptied when the form closes and the copy is overwritten after
// the call.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

class TQueryAdminPasswordsForm : public TExForm {
    Q_OBJECT
public:
    explicit TQueryAdminPasswordsForm(QWidget* parent = nullptr);

    QLabel* WarningLabel;
    QLabel* PromptLabel;
    QLineEdit* Password;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};

// Shows the form; true with the typed text on "OK". The form's field is
// emptied before the call returns.
bool QueryAdminPassword(std::string& password);

// The administration object of server: without a password set, GetAdmin("");
// else the password is asked and GetAdmin called with it. A cancelled
// question calls nothing and gives nil; a refused password raises the
// server's error.
ComPtr<IKorvoServerAdminObject> QueryAdminObject(IKorvoServer& server);

} // namespace korvo

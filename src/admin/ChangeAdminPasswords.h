// The new administration password of the data server: typed twice, an empty
// one only after a confirmation, then set through the administration object.
// The typed text is wiped from the form and from memory after the call.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "baseui/FormUtils.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

class TChangeAdminPasswordsForm : public TExForm {
    Q_OBJECT
public:
    explicit TChangeAdminPasswordsForm(QWidget* parent = nullptr);

    QLineEdit* Password;
    QLineEdit* Verify;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // The checks of "OK": differing fields are shown and keep the form open;
    // an empty password closes it only when the user confirms it.
    void OkClick();
    // Empties both fields.
    void ClearFields();
};

// Shows the form; on confirmation sets the password on the server and
// reports success. A failing call passes on (and nothing is reported).
void ChangeAdminPassword(IKorvoServerAdminObject& admin);

} // namespace korvo

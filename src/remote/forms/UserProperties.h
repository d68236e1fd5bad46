// The user properties dialog: edits one user of the access model. Filled
// from the user, it checks the input on OK (a rejected OK shows the message
// and the dialog stays open) and writes into the user only when it closes
// with OK; the caller saves the user (TAccount::Save).
#pragma once

#include "remote/forms/AccountForms.h"

namespace korvo {

class TUserPropertiesForm : public TAccountPropertiesForm {
    Q_OBJECT
public:
    explicit TUserPropertiesForm(QWidget* parent = nullptr);

    QLabel* Label6;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* FullName;
    QLineEdit* Password;
    QLineEdit* Confirm;
    QCheckBox* NeedPasswordChangeCheckBox;
    QCheckBox* UserCanChangePasswordCheckBox;

    // Shows user, its groups among provider's, and the computed default of
    // the right to change its password.
    void Fill(TAccessProvider& provider, TUser& user);
    // Writes the edited values and memberships into user.
    void Apply(TUser& user) const;

protected:
    // Trims the names; an empty name, another user's name or a confirmation
    // that differs from the password raises.
    void CheckInput() override;

private:
    TAccessProvider* provider_ = nullptr;
    ComPtr<TUser> user_;
};

// Shows the dialog for user; on OK writes it into user and answers true.
bool EditUserProperties(TAccessProvider& provider, TUser& user);

} // namespace korvo

// The user properties dialog: edits one user of the access model. Filled
// from the user, it checks the input on OK (a rejected OK shows the message
// and the dialog stays open) and writes into the user only when it closes
// with OK; the caller saves the user (TAccount::Save).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "remote/AccessProvider.h"

namespace korvo {

class TXListView;

class TUserPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TUserPropertiesForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Name;
    QLineEdit* FullName;
    QLineEdit* Description;
    QLineEdit* Password;
    QLineEdit* Confirm;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The groups, checked for those the user belongs to.
    TXListView* MemberOfList;
    QCheckBox* NeedPasswordChangeCheckBox;
    QCheckBox* UserCanChangePasswordCheckBox;
    TImageList GroupListImages;

    // Shows user, its groups among provider's, and the computed default of
    // the right to change its password.
    void Fill(TAccessProvider& provider, TUser& user);
    // Trims the names, checks them and the password confirmation, and closes with OK.
    void OkButtonClick();
    // Writes the edited values and memberships into user.
    void Apply(TUser& user) const;

private:
    // Raises the message of the first rejected input.
    void CheckInput();

    TAccessProvider* provider_ = nullptr;
    ComPtr<TUser> user_;
};

// Shows the dialog for user; on OK writes it into user and answers true.
bool EditUserProperties(TAccessProvider& provider, TUser& user);

} // namespace korvo

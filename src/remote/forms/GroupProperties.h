// The group properties dialog: edits one group of the access model and its
// member users. Filled from the group, it checks the name on OK (a rejected
// OK shows the message and the dialog stays open) and writes into the group
// only when it closes with OK; the caller saves the group (TAccount::Save).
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

class TGroupPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TGroupPropertiesForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label7;
    QLabel* Label4;
    QLineEdit* Name;
    QLineEdit* Description;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The users, checked for the group's members.
    TXListView* MemberOfList;
    QCheckBox* UsersCanChangePasswordCheckBox;
    TImageList GroupListImages;

    // Shows group, its members among provider's users, and the computed
    // default of its users' right to change their passwords.
    void Fill(TAccessProvider& provider, TRole& group);
    // Trims the texts, checks the name and closes with OK.
    void OkButtonClick();
    // Checks the name again, then writes the edited values and members into group.
    void Apply(TRole& group) const;

private:
    // Raises the message of a rejected name.
    void CheckName() const;

    TAccessProvider* provider_ = nullptr;
    // The group edited, held while the form lives.
    ComPtr<TRole> group_;
};

// Shows the dialog for group; on OK writes it into group and answers true.
bool EditGroupProperties(TAccessProvider& provider, TRole& group);

} // namespace korvo

// The group properties dialog: edits one group of the access model and its
// member users. Filled from the group, it checks the name on OK (a rejected
// OK shows the message and the dialog stays open) and writes into the group
// only when it closes with OK; the caller saves the group (TAccount::Save).
#pragma once

#include "remote/forms/AccountForms.h"

namespace korvo {

class TGroupPropertiesForm : public TAccountPropertiesForm {
    Q_OBJECT
public:
    explicit TGroupPropertiesForm(QWidget* parent = nullptr);

    QCheckBox* UsersCanChangePasswordCheckBox;

    // Shows group, its members among provider's users, and the computed
    // default of its users' right to change their passwords.
    void Fill(TAccessProvider& provider, TRole& group);
    // Checks the name again, then writes the edited values and members into group.
    void Apply(TRole& group) const;

protected:
    // Trims the texts; an empty name or another group's name raises.
    void CheckInput() override;

private:
    void CheckName() const;

    TAccessProvider* provider_ = nullptr;
    // The group edited, held while the form lives.
    ComPtr<TRole> group_;
};

// Shows the dialog for group; on OK writes it into group and answers true.
bool EditGroupProperties(TAccessProvider& provider, TRole& group);

} // namespace korvo

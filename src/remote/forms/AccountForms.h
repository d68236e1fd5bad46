// What the user and group property dialogs share. TAccountPropertiesForm is
// their base: the name and description edits with their labels, the list of
// accounts of the other kind with check marks for the members (pictures from
// the "USERS" bitmap), the OK and Cancel buttons, the layout, and the OK that
// closes the dialog only when the input passes its checks (a rejected input
// is shown and the dialog stays open). The tri-state box of the right to
// change one's own password maps grayed, unchecked, checked <-> the account's
// byte 0, 1, 2 and names the computed default in its caption.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "remote/AccessProvider.h"

namespace korvo {

class TXListView;

// The account's byte for a box state, and back.
uint8_t CheckStateToTriState(Qt::CheckState state);
Qt::CheckState TriStateToCheckState(uint8_t value);

// caption with "%s" replaced by "да" (value) or "нет".
std::string DefaultValueCaption(std::string_view caption, bool value);

// A tri-state box named name; its caption is set by FillPasswordRightBox.
QCheckBox* NewPasswordRightBox(QWidget* parent, const char* name);
// Fills box: its state from value, its caption from caption and the default
// that the provider computes for account.
void FillPasswordRightBox(QCheckBox* box, std::string_view caption, uint8_t value, TAccessProvider& provider,
                          const TAccount& account);

// The pictures of the "USERS" bitmap.
void LoadUsersImages(TImageList& images);

// One item per account of others: first checked items for the accounts whose
// ID account has as a member, then unchecked items for the rest, both in list
// order; each shows the account's display name, its description and picture
// 0, and keeps its ID. The focused item (the first one when none) is selected.
void FillMemberList(TXListView* list, const TImageList& images, const TAccount& account, const TAccountList& others);
// Makes account's Members follow the check marks: a checked item not yet a
// member is added, an unchecked member is taken out.
void ApplyMemberList(const TXListView* list, TAccount& account);

// Whether another account of list (a different ID) has exactly this name.
bool AccountNameTaken(const TAccountList& list, const TAccount& account, std::string_view name);

// The caption of the dialog: newCaption for a new account, else word, a
// blank and the name in quotation marks.
QString AccountFormCaption(const TAccount& account, const char* newCaption, const char* word);

// A label named name with caption whose accelerator moves to buddy.
QLabel* NewBuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy);
// A line edit named name.
QLineEdit* NewNamedEdit(QWidget* parent, const char* name);
// The edit's text without the characters <= ' ' at both ends.
std::string TrimmedEditText(const QLineEdit* edit);
// Puts each edit's trimmed text back into it.
void TrimEditTexts(std::initializer_list<QLineEdit*> edits);

class TAccountPropertiesForm : public TExForm {
    Q_OBJECT
public:
    QLabel* Label1;
    QLabel* Label7;
    QLabel* Label4;
    QLineEdit* Name;
    QLineEdit* Description;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The accounts of the other kind, checked for the linked ones.
    TXListView* MemberOfList;
    TImageList GroupListImages;

    // Checks the input and closes with OK; a rejected input is shown and the
    // dialog stays open.
    void OkButtonClick();

protected:
    // nameCaption and membersCaption: the captions of Label1 (for Name) and
    // Label4 (for MemberOfList).
    TAccountPropertiesForm(QWidget* parent, const char* nameCaption, const char* membersCaption);

    // Raises the message of the first rejected input.
    virtual void CheckInput() = 0;

    // Lays the form out: the rows of labels and edits, the boxes, the member
    // list under Label4, the buttons; Tab goes the same way. Fixed size.
    void LayOut(const std::vector<std::pair<QLabel*, QLineEdit*>>& rows, const std::vector<QCheckBox*>& boxes,
                QSize size);
    // The fixed size again: the design size, widened where the texts given
    // since (a box's default value) need more.
    void FitToTexts();

private:
    QSize designSize_;
};

// Shows Form for account; on OK writes it into account and answers true.
template <class Form, class Account> bool EditAccountProperties(TAccessProvider& provider, Account& account) {
    Form form(DefaultOwnerWnd());
    form.Fill(provider, account);
    if (form.ShowModal() != mrOk) return false;
    form.Apply(account);
    return true;
}

} // namespace korvo

// What the user and group property dialogs share: the tri-state box of the
// right to change one's own password (grayed, unchecked, checked <-> the
// account's byte 0, 1, 2) with the computed default named in its caption, the
// list of accounts of the other kind with check marks for the members, the
// "USERS" pictures, the name check against the other accounts of a list, and
// the report of a rejected OK.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "baseui/ImageLists.h"
#include "remote/AccessProvider.h"

namespace korvo {

class TXListView;

// The account's byte for a box state, and back.
uint8_t CheckStateToTriState(Qt::CheckState state);
Qt::CheckState TriStateToCheckState(uint8_t value);

// caption with "%s" replaced by "да" (value) or "нет".
std::string DefaultValueCaption(std::string_view caption, bool value);

// Fills box: its state from value, its caption from caption and the default
// that the provider computes for account.
void FillPasswordRightBox(QCheckBox* box, std::string_view caption, uint8_t value, TAccessProvider& provider,
                          const TAccount& account);

// The pictures of the "USERS" bitmap.
void LoadUsersImages(TImageList& images);

// A checkable list of two columns without header (name, description).
void SetUpMemberList(TXListView* list);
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

// The caption of an existing account: word, a blank and the name in quotation marks.
std::string AccountFormCaption(std::string_view word, const TAccount& account);

// A label named name with caption whose accelerator moves to buddy.
QLabel* NewBuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy);
// The edit's text without the characters <= ' ' at both ends.
std::string TrimmedEditText(const QLineEdit* edit);
// Puts each edit's trimmed text back into it.
void TrimEditTexts(std::initializer_list<QLineEdit*> edits);

// Reports error as an exception reaching the event loop is reported.
void ShowFormError(const std::exception& error);

} // namespace korvo

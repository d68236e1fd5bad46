// The row of buttons under the main window's small dialogs.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>

#include "baseui/FormUtils.h"

namespace korvo {

// A right-aligned row: ok (object name "OkButton", the default button,
// caption okText) and, when cancel is given, "Отмена" ("CancelButton"),
// which closes form with mrCancel. What ok does is the form's own.
QHBoxLayout* NewDialogButtons(TExForm* form, QPushButton*& ok, QPushButton** cancel, const char* okText = "ОК");

} // namespace korvo

// The program's Qt file dialogs: the files' modification dates in the
// detail view are written in the user's date and time forms. (Qt's file
// model writes them in the system's locale, English months on a machine
// without a locale of its own.)
#pragma once

#include <QDateTime>

#include <string>

class QFileDialog;

namespace korvo {

// A file's modification time as the dialogs show it: the user's short date
// and short time ("16.12.2026 14:05").
std::string FileDateText(const QDateTime& time);
// Gives dialog a view of its files that shows FileDateText in the date
// column; the dialog owns it. Nothing changes in a native dialog.
void ShowUserDatesIn(QFileDialog& dialog);

} // namespace korvo

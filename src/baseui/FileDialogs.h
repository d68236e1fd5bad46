// The program's Qt file dialogs: the files' modification dates and sizes in
// the detail view are written in the user's forms (Qt's file model writes
// them in the system's locale: English months and "KiB" with a decimal
// point), and the columns are as wide as their texts once a folder is read.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>

class QFileDialog;

namespace korvo {

// A file's modification time as the dialogs show it: the user's short date
// and short time ("16.12.2026 14:05").
std::string FileDateText(const QDateTime& time);
// A file's size as the dialogs show it: bytes below 1024 ("512 байт"), else
// with one decimal in the user's separator and binary units ("1,8 КБ",
// "53,2 МБ", "4,0 ГБ", "1,0 ТБ").
std::string FileSizeText(int64_t bytes);
// Gives dialog a view of its files that shows FileDateText and FileSizeText,
// and fits the columns to their texts whenever a folder has been read; the
// dialog owns it. Nothing changes in a native dialog.
void ShowUserFileColumnsIn(QFileDialog& dialog);

} // namespace korvo

// The UI services over Qt: the font dialog over QFontDialog, long operations
// over the wait window.
#include "baseui/QtUIServices.h"

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>

#include "baseui/LongOperations.h"

namespace korvo {

namespace {

constexpr uint8_t kFontChoiceBold = 1, kFontChoiceItalic = 2, kFontChoiceUnderline = 4,
                  kFontChoiceStrikeOut = 8;

QFont QtFontOfChoice(const TFontChoice& font) {
    QFont face(QString::fromStdString(font.Name));
    face.setPointSize(font.Size > 0 ? font.Size : 10);
    face.setBold(font.Style & kFontChoiceBold);
    face.setItalic(font.Style & kFontChoiceItalic);
    face.setUnderline(font.Style & kFontChoiceUnderline);
    face.setStrikeOut(font.Style & kFontChoiceStrikeOut);
    if (font.Pitch == 2) face.setFixedPitch(true);
    return face;
}

} // namespace

bool TQtUIServices::ChooseFont(TFontChoice& font) {
    QFontDialog dialog(QtFontOfChoice(font), QApplication::activeWindow());
    dialog.setOption(QFontDialog::ScalableFonts);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QFont chosen = dialog.selectedFont();
    font.Name = chosen.family().toStdString();
    if (chosen.pointSize() > 0) font.Size = chosen.pointSize();
    font.Style = uint8_t((chosen.bold() ? kFontChoiceBold : 0) | (chosen.italic() ? kFontChoiceItalic : 0) |
                         (chosen.underline() ? kFontChoiceUnderline : 0) |
                         (chosen.strikeOut() ? kFontChoiceStrikeOut : 0));
    font.Pitch = QFontInfo(chosen).fixedPitch() ? 2 : 1;
    return true;
}

void TQtUIServices::BeginLongOperation(bool canTerminate) {
    korvo::BeginLongOperation(canTerminate);
}

void TQtUIServices::SetLongOperationText(const std::string& text) {
    korvo::SetLongOperationText(text);
}

void TQtUIServices::EndLongOperation() {
    korvo::EndLongOperation();
}

void TQtUIServices::ShowError(const std::string& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromStdString(text));
}

} // namespace korvo

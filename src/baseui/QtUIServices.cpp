// The font dialog of the UI services over QFontDialog.
#include "baseui/QtUIServices.h"

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>

namespace korvo {

namespace {

constexpr uint8_t kChoiceBold = 1, kChoiceItalic = 2, kChoiceUnderline = 4, kChoiceStrikeOut = 8;

QFont QtFontOfChoice(const TFontChoice& font) {
    QFont face(QString::fromStdString(font.Name));
    face.setPointSize(font.Size > 0 ? font.Size : 10);
    face.setBold(font.Style & kChoiceBold);
    face.setItalic(font.Style & kChoiceItalic);
    face.setUnderline(font.Style & kChoiceUnderline);
    face.setStrikeOut(font.Style & kChoiceStrikeOut);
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
    font.Style = uint8_t((chosen.bold() ? kChoiceBold : 0) | (chosen.italic() ? kChoiceItalic : 0) |
                         (chosen.underline() ? kChoiceUnderline : 0) | (chosen.strikeOut() ? kChoiceStrikeOut : 0));
    font.Pitch = QFontInfo(chosen).fixedPitch() ? 2 : 1;
    return true;
}

} // namespace korvo

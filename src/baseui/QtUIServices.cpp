// The UI services over Qt: the font dialog, the printers of the printing
// system, long operations over the wait window.
#include "baseui/QtUIServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QPrinterInfo>

#include "baseui/FontDialogs.h"
#include "baseui/LongOperations.h"

namespace korvo {

bool TQtUIServices::ChooseFont(TFontChoice& font) {
    TFontDialog dialog(font, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    font = dialog.Choice();
    return true;
}

bool TQtUIServices::HasPrinters() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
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

bool TQtUIServices::LongOperationTerminated() {
    return korvo::LongOperationTerminated();
}

void TQtUIServices::ShowError(const std::string& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromStdString(text));
}

} // namespace korvo

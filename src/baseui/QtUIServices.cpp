// The UI services over Qt: the font dialog, the printers of the printing
// system, long operations over the wait window, the hourglass cursor.
#include "baseui/QtUIServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrinterInfo>

#include <utility>
#include <vector>

#include "baseui/FileDialogs.h"
#include "baseui/FontDialogs.h"
#include "baseui/LongOperations.h"
#include "baseui/PaintProgressForms.h"
#include "baseui/Prompter.h"

namespace korvo {

namespace {

// Serves the program's dialogs, wait cursor and progress display with Qt widgets, opening its own
// dialogs over the active window. The open and save dialogs share one runner, which translates the
// request into Qt's terms and writes the file name back only on acceptance. The remote open dialog
// goes through a handler held in a static that is created on first use, so one handler serves all
// instances of the services and can be installed before any of them exists.
TRemoteOpenHandler& InstalledRemoteOpenHandler() {
    static TRemoteOpenHandler handler;
    return handler;
}

// Empty parts are kept, so the caller's name and mask positions stay aligned: "a||b" gives "a", ""
// and "b", and an empty text gives one empty part.
std::vector<std::string> SplitFilterText(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(delimiter, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string TrimFilterText(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // A text of blanks alone ends here, as the arithmetic below needs a found position.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

std::string QtFileDialogFilter(const std::string& filter) {
    if (filter.empty()) return {};
    const std::vector<std::string> items = SplitFilterText(filter, '|');
    std::string out;
    // Items go in pairs of name and masks. An unpaired last item is dropped, such as the empty one
    // after a closing bar: "A|*.a|" splits into three items and gives one filter.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        std::string name = TrimFilterText(items[i]);
        if (!name.empty() && name.back() == ')') {
            // The last parenthesis is taken, so earlier ones stay in the name: "Text (old)
            // (*.txt)" becomes "Text (old)" before the masks are appended again in Qt's form.
            const size_t open = name.rfind('(');
            if (open != std::string::npos) name = TrimFilterText(name.substr(0, open));
        }
        std::string masks;
        for (const std::string& mask : SplitFilterText(items[i + 1], ';')) {
            const std::string trimmed = TrimFilterText(mask);
            // Empty masks are skipped: "*.a;;*.b" becomes "*.a *.b".
            if (trimmed.empty()) continue;
            if (!masks.empty()) masks += ' ';
            masks += trimmed;
        }
        if (!out.empty()) out += ";;";
        out += name + " (" + masks + ")";
    }
    return out;
}

TRemoteOpenHandler SetRemoteOpenHandler(TRemoteOpenHandler handler) {
    // The caller gets the previous handler back and can reinstall it later.
    return std::exchange(InstalledRemoteOpenHandler(), std::move(handler));
}

bool TQtUIServices::ChooseFont(TFontChoice& font) {
    TFontDialog dialog(font, QApplication::activeWindow());
    // A cancelled dialog leaves the caller's font as it was.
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

void TQtUIServices::BeginWaitCursor() {
    // Override cursors need a GUI application, so with a console application or none this does
    // nothing. Qt stacks these cursors: each call needs its own EndWaitCursor, which makes the
    // same check to keep the two balanced.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void TQtUIServices::EndWaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

namespace {

bool RunQtFileDialog(TOpenFileRequest& request, bool save) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.Caption),
                       QString::fromStdString(request.InitialDir), QString::fromStdString(QtFileDialogFilter(request.Filter)));
    ShowUserFileColumnsIn(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // FileMustExist counts only when opening; a save dialog accepts a new name whatever the
    // request says.
    dialog.setFileMode(!save && request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
    if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    const QStringList filters = dialog.nameFilters();
    // FilterIndex counts from 1, so 2 selects filters[1]. Zero or an index past the end leaves the
    // dialog's own selection.
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    request.FileName = dialog.selectedFiles().first().toStdString();
    return true;
}

} // namespace

bool TQtUIServices::OpenFileDialog(TOpenFileRequest& request) {
    return RunQtFileDialog(request, false);
}

bool TQtUIServices::SaveFileDialog(TOpenFileRequest& request) {
    return RunQtFileDialog(request, true);
}

bool TQtUIServices::RemoteOpenDialog(TRemoteOpenRequest& request) {
    const TRemoteOpenHandler& handler = InstalledRemoteOpenHandler();
    // Calling an empty std::function would throw, so a missing handler is answered with false.
    return handler ? handler(request) : false;
}

void TQtUIServices::ShowError(const std::string& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                          QString::fromStdString(text));
}

// The owner handle is not used.
int32_t TQtUIServices::MessageBox(HWND, const std::string& text, const std::string& caption, uint32_t flags) {
    return ShowMessageBox(text, caption, flags);
}

namespace {

// The form belongs to its owner widget; it goes with the owner or with this.
class TQtPaintProgress final : public TPaintProgress {
public:
    explicit TQtPaintProgress(QWidget* owner) : form_(new TPaintProgressForm(owner)) {}
    // The QPointer turns null when the owner widget has already destroyed the form, and deleting
    // null does nothing, so the form is never deleted twice.
    ~TQtPaintProgress() override { delete form_.data(); }
    void SetProgress(int32_t done, int32_t total) override {
        // Progress that arrives after the owner took the form with it is dropped.
        if (form_) UpdatePaintProgress(form_.data(), done, total);
    }

private:
    QPointer<TPaintProgressForm> form_;
};

} // namespace

std::unique_ptr<TPaintProgress> TQtUIServices::CreatePaintProgress(void* owner) {
    // The cast from void* adjusts no address, so the caller must pass a pointer that was already a
    // QWidget* when it was converted to void*.
    return std::make_unique<TQtPaintProgress>(static_cast<QWidget*>(owner));
}

bool TQtUIServices::InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) {
    bool confirmed = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(caption),
                                               QString::fromStdString(prompt), QLineEdit::Normal,
                                               QString::fromStdString(value), &confirmed);
    // The flag decides, not the text: an empty string may be a confirmed answer, and a cancelled
    // box leaves value unchanged.
    if (confirmed) value = text.toStdString();
    return confirmed;
}

} // namespace korvo

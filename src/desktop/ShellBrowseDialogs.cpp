// The folder browser component (see the header).
#include "desktop/ShellBrowseDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include "baseui/FileDialogs.h"

namespace korvo {

namespace {

// The window of the nearest owner that is a widget; nullptr when none is.
QWidget* OwnerWindow(QObject* owner) {
    // The owner itself is tried first, then its parents. A null owner skips the loop, and the
    // dialog then has no parent window.
    for (QObject* object = owner; object; object = object->parent())
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
    return nullptr;
}

} // namespace

bool TShellBrowseDialog::Execute() {
    QFileDialog dialog(OwnerWindow(parent()), QString::fromStdString(title_));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    ShowUserFileColumnsIn(dialog);
    const QString start = QString::fromStdString(folder_);
    // An empty or vanished folder is passed over, and the dialog opens at Qt's default place.
    if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const QFileInfo folder(chosen.front());
    // cleanPath drops doubled separators and resolves dots: "/data/maps/../plans" is stored as
    // "/data/plans".
    folder_ = QDir::cleanPath(folder.absoluteFilePath()).toStdString();
    const QString name = folder.fileName();
    // A root has no last name part, so fileName() is empty for "C:/" and the whole path is shown
    // instead, as "C:\" on Windows.
    displayName_ = (name.isEmpty() ? QDir::toNativeSeparators(folder.absoluteFilePath()) : name).toStdString();
    return true;
}

} // namespace korvo

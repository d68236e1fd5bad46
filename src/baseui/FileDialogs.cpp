// The file dialogs' dates (see the header).
#include "baseui/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The column of QFileSystemModel that holds the modification date.
constexpr int kFileDateColumn = 3;

// The file model as it is, but for the texts of the date column.
class TFileDateProxyModel final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == kFileDateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QString::fromStdString(FileDateText(files->lastModified(mapToSource(index))));
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

std::string FileDateText(const QDateTime& time) {
    if (!time.isValid()) return {};
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    TDateTime value = 0;
    TDateTime timeOfDay = 0;
    if (!TryEncodeDate(date.year(), date.month(), date.day(), value) ||
        !TryEncodeTime(clock.hour(), clock.minute(), clock.second(), 0, timeOfDay))
        return {};
    const TFormatSettings& fs = UserFormatSettings();
    return FormatDateTime(fs.ShortDateFormat + " " + fs.ShortTimeFormat, value + timeOfDay, fs);
}

void ShowUserDatesIn(QFileDialog& dialog) {
    dialog.setProxyModel(new TFileDateProxyModel(&dialog));
}

} // namespace korvo

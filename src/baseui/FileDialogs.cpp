// The file dialogs' dates, sizes and column widths (see the header).
#include "baseui/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

#include <array>
#include <cstdio>

#include "baseui/ZeControlUtils.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The columns of QFileSystemModel.
constexpr int kFileNameColumn = 0;
constexpr int kFileSizeColumn = 1;
constexpr int kFileDateColumn = 3;

// The file model as it is, but for the texts of the size and date columns.
class TFileColumnsProxyModel final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (index.column() == kFileDateColumn)
                    return QString::fromStdString(FileDateText(files->lastModified(source)));
                if (index.column() == kFileSizeColumn && !files->isDir(source))
                    return QString::fromStdString(FileSizeText(files->size(source)));
            }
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

std::string FileSizeText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " байт";
    static constexpr std::array<const char*, 4> kUnits{"КБ", "МБ", "ГБ", "ТБ"};
    double size = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // 1023,95 and more of a unit round to the next one.
    while (size >= 1023.95 && unit + 1 < kUnits.size()) {
        size /= 1024;
        ++unit;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", size);
    std::string text(number);
    if (const size_t point = text.find('.'); point != std::string::npos)
        text[point] = UserFormatSettings().DecimalSeparator;
    return text + " " + kUnits[unit];
}

void ShowUserFileColumnsIn(QFileDialog& dialog) {
    dialog.setProxyModel(new TFileColumnsProxyModel(&dialog));
    auto* const details = dialog.findChild<QTreeView*>("treeView");
    if (!details) return;
    // Each folder read fits the size, type and date columns to their texts;
    // the name column takes the rest and its texts are elided as usual.
    const auto fit = [details] {
        QHeaderView* const header = details->header();
        for (int column = kFileNameColumn + 1; column < header->count(); ++column) {
            const int text = HeaderSectionWidth(*header, column);
            details->resizeColumnToContents(column);
            if (details->columnWidth(column) < text) details->setColumnWidth(column, text);
        }
    };
    if (auto* const files = dialog.findChild<QFileSystemModel*>())
        QObject::connect(files, &QFileSystemModel::directoryLoaded, details, fit);
}

} // namespace korvo

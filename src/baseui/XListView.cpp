// The report-style list view (see the header). Invariant: bounds_ has an
// entry for every column added through AddColumn; other columns have none.
#include "baseui/XListView.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace korvo {

int ClampColumnWidth(int width, int minWidth, int maxWidth) {
    if (maxWidth > 0 && width > maxWidth) width = maxWidth;
    if (minWidth > 0 && width < minWidth) width = minWidth;
    return width;
}

TXListView::TXListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(0);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { KeepColumnBounds(column, width); });
}

int TXListView::AddColumn(const std::string& caption, int width, int minWidth, int maxWidth) {
    const int column = columnCount();
    setColumnCount(column + 1);
    QTreeWidgetItem* head = headerItem();
    head->setText(column, QString::fromStdString(caption));
    if (bounds_.size() <= static_cast<size_t>(column)) bounds_.resize(column + 1);
    bounds_[column] = {minWidth, maxWidth};
    setColumnWidth(column, ClampColumnWidth(width, minWidth, maxWidth));
    return column;
}

int TXListView::ColumnMinWidth(int column) const {
    return column >= 0 && static_cast<size_t>(column) < bounds_.size() ? bounds_[column].minWidth : 0;
}

int TXListView::ColumnMaxWidth(int column) const {
    return column >= 0 && static_cast<size_t>(column) < bounds_.size() ? bounds_[column].maxWidth : 0;
}

void TXListView::SetColumnBounds(int column, int minWidth, int maxWidth) {
    if (column < 0 || column >= columnCount()) return;
    if (bounds_.size() <= static_cast<size_t>(column)) bounds_.resize(column + 1);
    bounds_[column] = {minWidth, maxWidth};
    KeepColumnBounds(column, columnWidth(column));
}

void TXListView::KeepColumnBounds(int column, int width) {
    const int kept = ClampColumnWidth(width, ColumnMinWidth(column), ColumnMaxWidth(column));
    if (kept != width) setColumnWidth(column, kept);
}

void TXListView::SetCheckboxes(bool value) {
    checkboxes_ = value;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        item->setFlags(value ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
        if (value)
            item->setCheckState(0, Qt::Unchecked);
        else
            item->setData(0, Qt::CheckStateRole, QVariant());
    }
}

QTreeWidgetItem* TXListView::AddItem(const std::vector<std::string>& texts) {
    auto* item = new QTreeWidgetItem(this);
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    for (size_t i = 0; i < texts.size(); ++i)
        item->setText(static_cast<int>(i), QString::fromStdString(texts[i]));
    if (checkboxes_) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    return item;
}

bool TXListView::Checked(const QTreeWidgetItem* item) const {
    return checkboxes_ && item && item->checkState(0) == Qt::Checked;
}

void TXListView::SetChecked(QTreeWidgetItem* item, bool value) {
    if (checkboxes_ && item) item->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
}

void TXListView::SetItemFocused(QTreeWidgetItem* item) {
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

QTreeWidgetItem* TXListView::Selected() const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) return topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* TXListView::TopItem() const {
    if (topLevelItemCount() == 0) return nullptr;
    QTreeWidgetItem* item = itemAt(QPoint(1, 1));
    return item ? item : topLevelItem(0);
}

void TXListView::SetTopItem(QTreeWidgetItem* item) {
    if (item) scrollToItem(item, QAbstractItemView::PositionAtTop);
}

} // namespace korvo

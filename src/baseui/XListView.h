// The list view of the program's windows: a QTreeWidget in report style (one
// level of items, a header of columns, whole rows selected), with column
// width bounds, optional check boxes, the focused and selected items and the
// top visible item. Items are QTreeWidgetItems; the first column holds the
// caption and the check box.
#pragma once

#include <QTreeWidget>

#include <string>
#include <vector>

namespace korvo {

// width kept inside [minWidth, maxWidth]; a bound of 0 is no bound.
int ClampColumnWidth(int width, int minWidth, int maxWidth);

class TXListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TXListView(QWidget* parent = nullptr);

    // Adds a column; returns its index.
    int AddColumn(const std::string& caption, int width, int minWidth = 0, int maxWidth = 0);
    int ColumnMinWidth(int column) const;
    int ColumnMaxWidth(int column) const;
    // Sets the bounds and brings the column's width inside them.
    void SetColumnBounds(int column, int minWidth, int maxWidth);

    bool Checkboxes() const noexcept { return checkboxes_; }
    // Gives every item a check box (unchecked) or takes them away.
    void SetCheckboxes(bool value);

    // Adds an item with the texts of its columns.
    QTreeWidgetItem* AddItem(const std::vector<std::string>& texts);
    bool Checked(const QTreeWidgetItem* item) const;
    void SetChecked(QTreeWidgetItem* item, bool value);

    QTreeWidgetItem* ItemFocused() const { return currentItem(); }
    void SetItemFocused(QTreeWidgetItem* item);
    // The first selected item in list order; nullptr when none.
    QTreeWidgetItem* Selected() const;
    // The first item shown at the top of the list; nullptr when empty.
    QTreeWidgetItem* TopItem() const;
    // Scrolls so that item is the top visible one (as far as the list allows).
    void SetTopItem(QTreeWidgetItem* item);

private:
    void KeepColumnBounds(int column, int width);

    struct TColumnBounds {
        int minWidth = 0;
        int maxWidth = 0;
    };
    std::vector<TColumnBounds> bounds_;
    bool checkboxes_ = false;
};

} // namespace korvo

// The value editor of fields that refer to a reference book: its window
// "Справочник" lists the rows of the book with every displayable column,
// filters them by the words typed (TWordsFilter) and gives back the key of
// the chosen row. The row of the starting key stays shown and focused
// whatever the filter says; a null start chooses the first row at once.
#pragma once

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "base/AClasses.h"
#include "base/ArrayUtils.h"
#include "db/SemDataTypes.h"
#include "explorer/SemValueEditors.h"

namespace korvo {

class TFieldInfo;
class TRefBookValueEditor;

// The book's key field, its display fields, then every other field of the
// book's table that is not a BLOB and not yet listed (names compared without
// case), in the table's order.
TStringDynArray RefBookEditorFieldNames(const TFieldInfo& field, const TSemTableDef& bookTable);

// The visible rows of the editor as a table for the list.
class TRefBookRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TRefBookRowsModel(TRefBookValueEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Refresh();

private:
    TRefBookValueEditor& editor_;
};

class TRefBookValueForm : public TExForm {
    Q_OBJECT
public:
    explicit TRefBookValueForm(TRefBookValueEditor& editor);

    QTreeView* DisplayTexts;
    TRefBookRowsModel* Rows;
    QWidget* Buttons;
    QPushButton* Ok;
    QPushButton* Cancel;
    QLineEdit* Filter;

    // Shows the editor's visible rows, focusing row focusIndex.
    void Fill(int focusIndex);
    // The position of the focused row among the visible ones; -1 when none.
    int FocusedRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TRefBookValueEditor& editor_;
    bool filling_ = false;
};

class TRefBookValueEditor : public TSemValueEditor {
public:
    // The field's book from the database of the name space (raising when
    // there is none), its rows for RefBookEditorFieldNames.
    TRefBookValueEditor(const TFieldInfo& field, const TNameSpace* nameSpace);
    // Rows of fieldNames, column 0 being the key.
    TRefBookValueEditor(TStringDynArray fieldNames, TVariantTable rows);

    const TStringDynArray& FieldNames() const noexcept { return fieldNames_; }
    const TVariantTable& Rows() const noexcept { return rows_; }
    const std::vector<int>& VisibleRows() const noexcept { return visibleRows_; }
    const Variant& Value() const noexcept { return value_; }
    const TWordsFilter& WordsFilter() const noexcept { return filter_; }

    // The filter takes the text; the window is filled again without value.
    void SetFilter(std::string_view text);
    // The key of the visible row at index becomes the value (Changed when it differs).
    void SelectVisibleRow(int index);

    void SetReadOnly(bool) override {}
    void ReadValue(Variant& value) override { value = value_; }
    void WriteValue(const Variant& value) override;
    std::string EditorClassName() const override { return "TRefBookValueEditor"; }
    TRefBookValueForm* Form() { return static_cast<TRefBookValueForm*>(GetForm()); }

protected:
    TExForm* CreateForm() override;

private:
    // The visible rows for value; shows them in form when given, and with
    // no value chooses the focused row.
    void Fill(const Variant& value, TRefBookValueForm* form);

    TStringDynArray fieldNames_;
    TVariantTable rows_;
    TWordsFilter filter_;
    std::vector<int> visibleRows_;
    Variant value_;
};

} // namespace korvo

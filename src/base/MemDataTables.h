// A data table that keeps its rows in memory and remembers edits: each value
// knows whether SetValue changed it, and deleted rows wait in DeletedRows, so
// that the owner can write back the modified values and deleted rows and then
// clear the marks (ClearModified).
//
// Invariant: every row of Rows holds exactly one value per column, in column
// order; AddRow and the column operations keep it.
#pragma once

#include <memory>

#include "base/DataTables.h"

namespace korvo {

class TMemDataValue : public TObject {
public:
    Variant Value = Variant::Null();
    bool Modified = false;
    // The value before the first change since the marks were last cleared
    // (what the user saw); Empty while the value is not Modified.
    Variant Seen;
};

class TMemDataRow : public TOwningList<TMemDataValue> {
public:
    TMemDataValue* GetValue(int index) const { return Get(index); }
};

class TMemDataRowList : public TOwningList<TMemDataRow> {
public:
    TMemDataRow* GetRow(int index) const { return Get(index); }
};

class TMemDataTable : public TDataTable {
public:
    TMemDataTable() = default;

    const TMemDataRowList& Rows() const noexcept { return rows_; }
    const TMemDataRowList& DeletedRows() const noexcept { return deletedRows_; }

    // Takes the row over, trimmed or padded with Null values to the column
    // count; fires OnChange; returns the row's index.
    int AddRow(std::unique_ptr<TMemDataRow> row);
    // Moves the row to DeletedRows; fires OnChange.
    void DeleteRow(int index);
    TMemDataRow* GetRow(int index) const { return rows_.GetRow(index); }
    // Clears every Modified mark and frees the deleted rows.
    void ClearModified();

    int GetRowCount() const override { return rows_.Count(); }
    Variant GetValue(int col, int row) const override;
    // A value equal to the stored one (VariantsEqual) changes nothing; else it
    // is stored, marked modified, and OnChange fires.
    void SetValue(int col, int row, const Variant& value) override;
    // Frees all rows, deleted ones too, then the columns.
    void Clear() override;
    // The column operations insert or remove the value at index in every
    // row; they do not fire OnChange.
    void DeleteColumn(int index) override;
    void InsertColumn(int index, std::unique_ptr<TDataColumn> column) override;

private:
    TMemDataRowList rows_;
    TMemDataRowList deletedRows_;
};

} // namespace korvo

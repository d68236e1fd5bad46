// The in-memory data table: rows of marked values and the deleted rows.
#include "base/MemDataTables.h"

#include "base/AutoUtils.h"

namespace korvo {

int TMemDataTable::AddRow(std::unique_ptr<TMemDataRow> row) {
    KORVO_ASSERT(row != nullptr);
    const int columns = GetColumnCount();
    // Surplus values are cut from the end, so the remaining ones keep their columns. With 3
    // columns, a row of 5 loses indexes 4 and 3, and a row of 1 gets two Null values.
    while (row->Count() > columns)
        row->Delete(row->Count() - 1);
    while (row->Count() < columns)
        row->Add(std::make_unique<TMemDataValue>());
    const int index = rows_.Add(std::move(row));
    Changed();
    return index;
}

void TMemDataTable::DeleteRow(int index) {
    // Extract hands the row over without freeing it, so its values remain readable in DeletedRows
    // until ClearModified or Clear.
    deletedRows_.Add(rows_.Extract(index));
    Changed();
}

void TMemDataTable::ClearModified() {
    for (const auto& row : rows_)
        for (const auto& value : *row) {
            value->Modified = false;
            // Seen goes back to Empty along with the mark, so the next SetValue records a new
            // starting value. OnChange is not fired, as the values themselves stay the same.
            value->Seen = Variant();
        }
    deletedRows_.Clear();
}

Variant TMemDataTable::GetValue(int col, int row) const {
    return rows_.GetRow(row)->GetValue(col)->Value;
}

void TMemDataTable::SetValue(int col, int row, const Variant& value) {
    TMemDataValue& stored = *rows_.GetRow(row)->GetValue(col);
    if (VariantsEqual(stored.Value, value)) return;
    // Only the first change records the old value. Setting 1 to 2 and then to 3 leaves Seen at 1;
    // setting it back to 1 still leaves the value marked as modified.
    if (!stored.Modified) stored.Seen = stored.Value;
    stored.Value = value;
    stored.Modified = true;
    Changed();
}

void TMemDataTable::Clear() {
    rows_.Clear();
    deletedRows_.Clear();
    TDataTable::Clear();
}

void TMemDataTable::DeleteColumn(int index) {
    TDataTable::DeleteColumn(index);
    // Every row drops the same index as the column list, which keeps values and columns aligned.
    for (const auto& row : rows_)
        row->Delete(index);
}

void TMemDataTable::InsertColumn(int index, std::unique_ptr<TDataColumn> column) {
    TDataTable::InsertColumn(index, std::move(column));
    // Each row owns its values, so each one needs a new object.
    for (const auto& row : rows_)
        row->Insert(index, std::make_unique<TMemDataValue>());
}

} // namespace korvo

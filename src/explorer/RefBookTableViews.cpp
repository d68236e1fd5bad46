// The grid of a reference book's rows (see the header).
#include "explorer/RefBookTableViews.h"

#include "model/GisDatabases.h"
#include "model/RefBooks.h"
#include "platform/SysUtils.h"

namespace korvo {

// Builds a grid from one relational table and then keeps its cells in step with announced changes.
// Reload drops the old columns, makes one for each field of the table definition and fills the
// rows in the same field order, so a column's Index also finds its entry in fieldNames_ and
// fieldTypes_. FindColumn, ShowsTable and the table getters rest on refBook_ and answer null,
// false or an empty string while it is unset. The Apply methods turn field names into columns and
// key values into record numbers, then edit the records without reading the table again.
TRefBookTableView::TRefBookTableView(TGisDatabase* database, QWidget* parent)
    : TSemDataTableView(database, parent) {}

TRefBookTableView::~TRefBookTableView() = default;

// Dereferences refBook_, so BuildColumns and LoadRows may run only while a book is set.
TSemDataClient& TRefBookTableView::Client() const {
    return SemDataClientOf(*refBook_);
}

// A null book is stored without a reload, because Reload needs a table to read.
void TRefBookTableView::SetRefBook(TRefBook* book) {
    if (book == refBook_.Get()) return;
    refBook_ = book;
    if (book) Reload();
}

// BuildColumns has to come before LoadRows, which selects by fieldNames_. Both update brackets are
// closed in reverse order on either path; without the catch a failed read would leave them open.
void TRefBookTableView::Reload() {
    DataController().Cancel();
    BeginUpdate();
    DataController().BeginFullUpdate();
    try {
        BuildColumns();
        LoadRows();
    } catch (...) {
        DataController().EndFullUpdate();
        EndUpdate();
        throw;
    }
    DataController().EndFullUpdate();
    EndUpdate();
}

void TRefBookTableView::BuildColumns() {
    ClearColumns();
    keyColumns_.clear();
    fieldNames_.clear();
    fieldTypes_.clear();
    AddBand({});
    const TSemTableDef def = Client().GetTableDef(refBook_->TableName);
    const TStringDynArray keyNames = def.GetKeyFieldNames();
    for (const TSemFieldDef& field : def.Fields) {
        fieldNames_.push_back(field.Name);
        fieldTypes_.push_back(field.FieldType);
        TGridColumn* const column = AddColumn(field.Name, field.FieldType);
        // The break adds a column once even if a key name repeats, and keyColumns_ follows the
        // order of the table's fields, not that of keyNames.
        for (const std::string& key : keyNames)
            if (AnsiSameText(key, field.Name)) {
                keyColumns_.push_back(column);
                break;
            }
    }
    UpdateBands();
}

void TRefBookTableView::LoadRows() {
    const TVariantTable rows = Client().SelectAllRows(refBook_->TableName, fieldNames_, false);
    DataController().SetRecordCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size() && j < fieldNames_.size(); ++j)
            SetCellValue(static_cast<int>(i), Column(static_cast<int>(j)), rows[i][j]);
}

bool TRefBookTableView::ShowsTable(const std::string& tableID, const std::string& tableName) {
    return refBook_ && IsSameSemTable(tableID, tableName, refBook_->ID(), refBook_->TableName);
}

TGridColumn* TRefBookTableView::FindColumn(const std::string& tableID, const std::string& fieldName) {
    if (!refBook_ || !AnsiSameText(tableID, refBook_->ID())) return nullptr;
    for (size_t i = 0; i < fieldNames_.size(); ++i)
        if (AnsiSameText(fieldNames_[i], fieldName)) return Column(static_cast<int>(i));
    return nullptr;
}

std::string TRefBookTableView::GetTableID(const TGridColumn*) {
    return refBook_ ? refBook_->ID() : std::string();
}

std::string TRefBookTableView::GetTableName(const TGridColumn*) {
    return refBook_ ? refBook_->TableName : std::string();
}

TcxGridColumnArray TRefBookTableView::GetKeyColumns(const TGridColumn*) {
    return keyColumns_;
}

std::string TRefBookTableView::GetFieldName(const TGridColumn* column) {
    return fieldNames_.at(static_cast<size_t>(column->Index));
}

const TSemFieldType* TRefBookTableView::GetFieldType(const TGridColumn* column) {
    return fieldTypes_.at(static_cast<size_t>(column->Index));
}

// A changed row holds its key values first and the new values after them: with KeyCount 1,
// values[0] takes element 1 of the row. A column that was not found is null and is skipped, while
// i still counts it, so the later values stay aligned.
void TRefBookTableView::ApplyUpdate(const TDbTableChange& change) {
    TcxGridColumnArray keys;
    FindColumnsByFieldNames(change.GetKeyFieldNames(), keys);
    TcxGridColumnArray values;
    FindColumnsByFieldNames(change.GetValueFieldNames(), values);
    for (int32_t row = 0; row < static_cast<int32_t>(change.Rows.size()); ++row) {
        std::vector<int> records;
        FindRecords(keys, change.GetRowKeyValues(row), records);
        const TVariantDynArray& rowValues = change.Rows[static_cast<size_t>(row)];
        for (const int record : records)
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i]) SetCellValue(record, values[i], rowValues[static_cast<size_t>(change.KeyCount) + i]);
    }
}

void TRefBookTableView::ApplyInsert(const TDbTableChange& change) {
    TcxGridColumnArray columns;
    FindColumnsByFieldNames(change.FieldNames, columns);
    for (const TVariantDynArray& row : change.Rows) {
        const int record = DataController().AppendRecord();
        // Fields missing from the change leave their cells in the new record unset.
        for (size_t i = 0; i < columns.size() && i < row.size(); ++i)
            if (columns[i]) SetCellValue(record, columns[i], row[i]);
    }
}

void TRefBookTableView::ApplyDelete(const TDbTableChange& change) {
    TcxGridColumnArray keys;
    FindColumnsByFieldNames(change.FieldNames, keys);
    // The records are searched anew for each row, since the deletion before it may have shifted
    // the record numbers.
    for (int32_t row = 0; row < static_cast<int32_t>(change.Rows.size()); ++row) {
        std::vector<int> records;
        FindRecords(keys, change.GetRowKeyValues(row), records);
        DeleteRecords(records);
    }
}

} // namespace korvo

// Memory tables and databases: pages and null flags, row append, update and
// delete keeping the indexes, the hash indexes and the grouped views.
#include "db/MemTables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

using TColumnFactory = ComPtr<TMemField> (*)(TMemTable*, const TSemFieldType*, const std::string&);

// Gives every column class a factory of one signature, so the table below can hold them as plain
// function pointers and stay constexpr.
template <class TColumn>
ComPtr<TMemField> MakeColumn(TMemTable* table, const TSemFieldType* fieldType, const std::string& name) {
    return ComPtr<TMemField>(new TColumn(table, fieldType, name));
}

struct TColumnClass {
    TZeDbDataType MainType;
    TColumnFactory Make;
};

// The column class of every main type a table can hold.
constexpr std::array<TColumnClass, 9> ColumnClasses{{
    {zdtBoolean, MakeColumn<TBooleanMemField>},
    {zdtInteger, MakeColumn<TLongintMemField>},
    {zdtFloat, MakeColumn<TDoubleMemField>},
    {zdtCurrency, MakeColumn<TCurrencyMemField>},
    {zdtDateTime, MakeColumn<TDateTimeMemField>},
    {zdtString, MakeColumn<TStringWithCharPoolMemField>},
    {zdtMemo, MakeColumn<TStringWithCharPoolMemField>},
    {zdtBinary, MakeColumn<TBinaryMemField>},
    {zdtInt64, MakeColumn<TInt64MemField>},
}};

// An unassigned variant, a Null and an empty text all give the same key part, so a lookup with any
// of them finds the rows holding either Null or an empty text in that field.
std::string ValueText(const Variant& value) { return value.IsEmptyOrNull() ? std::string() : value.AsString(); }

// The separator depends on the key built so far, not on the position of the value: ("a", "b")
// gives a, 1, b; ("a", Null) gives a, 1; (Null, "b") gives just b. Keys for rows and keys for
// lookups must both be built here, or they stop matching.
void AppendKeyText(std::string& key, const std::string& text) {
    if (!key.empty()) key += '\x01';
    key += text;
}

} // namespace

// ---- TRecordsByKey

TRecordsByKey::TRecordsByKey() : TDictionaryBase(sizeof(TRecordsOfKey), 1024, 75) {}

// Clear has to run in this destructor: once the base destructor is reached, the override of
// FinalizeValue is no longer called and the row arrays would leak.
TRecordsByKey::~TRecordsByKey() { Clear(); }

void TRecordsByKey::CopyValue(void* dest, const void* src) {
    const auto* from = static_cast<const TRecordsOfKey*>(src);
    auto* to = static_cast<TRecordsOfKey*>(dest);
    *to = *from;
    // The plain copy above leaves both records pointing at one array. Each record deletes its own
    // array, so the copy gets a separate one.
    if (from->Rows) to->Rows = new std::vector<int32_t>(*from->Rows);
}

void TRecordsByKey::FinalizeValue(void* value) {
    auto* records = static_cast<TRecordsOfKey*>(value);
    // Null for a single-row record, which makes the delete a no-op. The reset that follows leaves
    // no pointer to delete twice.
    delete records->Rows;
    *records = TRecordsOfKey();
}

// Appends row at the end of the key's rows without looking for it first, so a caller must not add
// a row that is already there. The first row is kept inline; the array is allocated only when a
// second one arrives.
void TRecordsByKey::AddRow(const std::string& key, int32_t row) {
    auto* records = static_cast<TRecordsOfKey*>(FindValuePtr(key));
    if (!records) {
        const TRecordsOfKey single{1, row, nullptr};
        AddKey(key, &single);
        return;
    }
    // The inline row moves to the front of the new array, keeping the order of adding. From here
    // on Row is out of use until DropRow brings the record back to one row.
    if (records->Count == 1) records->Rows = new std::vector<int32_t>{records->Row};
    records->Rows->push_back(row);
    ++records->Count;
}

namespace {

// Removes row from the records; with shift, greater rows go down by one.
// True when the row was there.
bool DropRow(TRecordsOfKey& records, int32_t row, bool shift) {
    bool found = false;
    if (records.Count == 1) {
        if (records.Row == row) {
            found = true;
            records.Count = 0;
        } else if (shift && records.Row > row) {
            // The row itself stays under this key; only its number follows the table, where
            // everything after the deleted row has moved by one.
            --records.Row;
        }
        return found;
    }
    std::vector<int32_t>& rows = *records.Rows;
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at != rows.end()) {
        rows.erase(at);
        found = true;
    }
    // With rows {2, 5, 7}, dropping 5 leaves {2, 7} and the shift makes it {2, 6}. The shift also
    // runs when row is not in this record, because greater numbers move whichever key the deleted
    // row was under.
    if (shift)
        for (int32_t& r : rows)
            if (r > row) --r;
    records.Count = static_cast<int32_t>(rows.size());
    // Back to the inline form, which the other methods expect whenever Count is 1. From {4, 9},
    // dropping 4 with shift leaves Row = 8 and no array.
    if (records.Count == 1) {
        records.Row = rows.front();
        delete records.Rows;
        records.Rows = nullptr;
    }
    return found;
}

} // namespace

void TRecordsByKey::RemoveRow(const std::string& key, int32_t row) {
    auto* records = static_cast<TRecordsOfKey*>(FindValuePtr(key));
    if (!records) return;
    // No shift: the row leaves this key but stays in the table, so the other numbers hold.
    DropRow(*records, row, false);
    if (records->Count == 0) Remove(key);
}

// Visits every key, as the greater row numbers may be under any of them. It needs no key text, so
// it still works once the values of the deleted row are gone from the table.
void TRecordsByKey::ForgetRow(int32_t row) {
    std::string emptied;
    bool anyEmptied = false;
    const ComPtr<IHashEnum> items = GetEnum();
    while (items->Next()) {
        auto* records = static_cast<TRecordsOfKey*>(items->GetValue());
        if (DropRow(*records, row, true) && records->Count == 0) {
            // The key is copied and removed after the loop, so that the dictionary does not change
            // while it is being enumerated. One string is enough: an index files a row under a
            // single key, so at most one key can lose its last row.
            emptied = *static_cast<const std::string*>(items->GetKey());
            // A flag of its own, because the empty text is a valid key and cannot stand for
            // "none".
            anyEmptied = true;
        }
    }
    if (anyEmptied) Remove(emptied);
}

// Returns a copy, so the caller can change the table while walking the result. An unknown key
// gives an empty array.
TIntegerDynArray TRecordsByKey::GetRows(const std::string& key) const {
    const auto* records = static_cast<const TRecordsOfKey*>(FindValuePtr(key));
    if (!records) return {};
    if (records->Count == 1) return {records->Row};
    return *records->Rows;
}

// ---- TMemIndex

std::string MemIndexKey(const TVariantDynArray& values) {
    std::string key;
    for (const Variant& value : values) AppendKeyText(key, ValueText(value));
    return key;
}

TMemIndex::TMemIndex(TMemTable* table, TIntegerDynArray fields)
    : table_(table), fields_(std::move(fields)), rowsByKey_(new TRecordsByKey) {}

bool TMemIndex::GetInterface(const IID& iid, void** object) {
    // The cast selects the IMemIndex part of the object. The address goes out as a bare void
    // pointer, so with two base classes the right part must be chosen here.
    if (iid == IID_IMemIndex) {
        *object = static_cast<IMemIndex*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

TIntegerDynArray TMemIndex::GetRows(const TVariantDynArray& values) { return rowsByKey_->GetRows(MemIndexKey(values)); }

// Must give the same text as MemIndexKey does for the values of the row; both go through ValueText
// and AppendKeyText for that reason. GetValue returns Null for a cleared flag, whatever the item
// still holds.
std::string TMemIndex::RowKey(int32_t row) const {
    std::string key;
    for (const int32_t field : fields_) AppendKeyText(key, ValueText(table_->GetValue(field, row)));
    return key;
}

// Starts from an empty dictionary and adds rows in ascending order, so after a build the rows of
// each key are ascending too.
void TMemIndex::Build() {
    rowsByKey_->Clear();
    const int32_t count = table_->GetRowCount();
    for (int32_t row = 0; row < count; ++row) AddRow(row);
}

// Reads the key from the present values of the row, so it is called once the new values are
// stored.
void TMemIndex::AddRow(int32_t row) { rowsByKey_->AddRow(RowKey(row), row); }
// Also reads the present values, so it has to run before they are overwritten; afterwards the row
// would be looked for under its new key.
void TMemIndex::RemoveRow(int32_t row) { rowsByKey_->RemoveRow(RowKey(row), row); }
void TMemIndex::ForgetRow(int32_t row) { rowsByKey_->ForgetRow(row); }

// ---- TMemTableGroupedView

TMemTableGroupedView::TMemTableGroupedView(TMemTable* table, TIntegerDynArray fields,
                                           std::vector<TIntegerDynArray> groups)
    : table_(table), fields_(std::move(fields)), groups_(std::move(groups)) {}

bool TMemTableGroupedView::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IMemTableGroupedView) {
        *object = static_cast<IMemTableGroupedView*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// Turns a field number of the view into one of the table: with fields_ {4, 1}, view field 0 is
// table field 4.
int32_t TMemTableGroupedView::TableField(int32_t field) const {
    CheckIndexInRange(field, static_cast<int32_t>(fields_.size()));
    return fields_[size_t(field)];
}

// Turns a position within a group into a table row. The row numbers were taken when the view was
// made, while values are read from the table at each call, so a view is meant to be used before
// rows are deleted.
int32_t TMemTableGroupedView::TableRow(int32_t group, int32_t row) const {
    CheckIndexInRange(group, static_cast<int32_t>(groups_.size()));
    const TIntegerDynArray& rows = groups_[size_t(group)];
    CheckIndexInRange(row, static_cast<int32_t>(rows.size()));
    return rows[size_t(row)];
}

int32_t TMemTableGroupedView::GetFieldCount() { return static_cast<int32_t>(fields_.size()); }
std::string TMemTableGroupedView::GetFieldName(int32_t field) { return table_->GetFieldName(TableField(field)); }
const TSemFieldType* TMemTableGroupedView::GetFieldType(int32_t field) {
    return table_->GetFieldType(TableField(field));
}

// The result is a position in the view, not a table field number. If the view lists a field twice,
// the first position is returned.
int32_t TMemTableGroupedView::IndexOfField(std::string_view name) {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (AnsiSameText(table_->GetField(fields_[i])->GetName(), name)) return static_cast<int32_t>(i);
    return -1;
}

TIntegerDynArray TMemTableGroupedView::GetFieldIndexes(const TStringDynArray& names) {
    TIntegerDynArray result;
    result.reserve(names.size());
    for (const std::string& name : names) result.push_back(IndexOfField(name));
    return result;
}

TStringDynArray TMemTableGroupedView::GetFieldNames() {
    TStringDynArray names;
    for (const int32_t field : fields_) names.push_back(table_->GetFieldName(field));
    return names;
}

int32_t TMemTableGroupedView::GetGroupCount() { return static_cast<int32_t>(groups_.size()); }

int32_t TMemTableGroupedView::GetGroupRowCount(int32_t group) {
    // A group whose key matched nothing is still a valid group with 0 rows; only a number past the
    // last key is refused.
    CheckIndexInRange(group, static_cast<int32_t>(groups_.size()));
    return static_cast<int32_t>(groups_[size_t(group)].size());
}

bool TMemTableGroupedView::IsNull(int32_t field, int32_t group, int32_t row) {
    return table_->IsNull(TableField(field), TableRow(group, row));
}

Variant TMemTableGroupedView::GetValue(int32_t field, int32_t group, int32_t row) {
    return table_->GetValue(TableField(field), TableRow(group, row));
}

// ---- TMemTable

ComPtr<IMemTable> CreateMemTable() { return ComPtr<IMemTable>(new TMemTable); }

TMemTable::TMemTable() = default;

bool TMemTable::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IMemTable) {
        *object = static_cast<IMemTable*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

void TMemTable::CheckField(int32_t field) const { CheckIndexInRange(field, static_cast<int32_t>(fields_.size())); }

void TMemTable::CheckRow(int32_t row) const {
    // The cast is needed only because GetRowCount is declared non-const by the interface; it
    // changes nothing.
    CheckIndexInRange(row, const_cast<TMemTable*>(this)->GetRowCount());
}

TMemField* TMemTable::GetField(int32_t field) {
    CheckField(field);
    return fields_[size_t(field)].Get();
}

namespace {

// Sizes a new column to the table's pages; the column is dropped on failure.
void SizeColumn(TMemField& column, int32_t pageCount, int32_t lastCapacity) {
    try {
        column.PrepareResize(pageCount, MemPageRows, lastCapacity);
    } catch (...) {
        column.RollbackResize();
        throw;
    }
    column.CommitResize();
}

} // namespace

// Builds and sizes the new columns before putting them in the table's lists, so a type without a
// column class or a failed allocation leaves the fields as they were.
int32_t TMemTable::AddField(const std::string& name, const TSemFieldType* fieldType) {
    if (!fieldType) throw EZeDbException("Ошибка создания поля. Не задан тип данных.");
    const TZeDbDataType mainType = DataTypeCategory(fieldType->ZeDbType);
    const auto cls = std::find_if(ColumnClasses.begin(), ColumnClasses.end(),
                                  [mainType](const TColumnClass& c) { return c.MainType == mainType; });
    if (cls == ColumnClasses.end())
        throw EZeDbException(
            Format("Ошибка создания поля\". Неподдерживаемый тип данных \"%s\".", {fieldType->Caption}));
    const ComPtr<TMemField> column = cls->Make(this, fieldType, name);
    SizeColumn(*column, pageCount_, lastCapacity_);

    const int32_t field = GetFieldCount();
    // Fields 0 to 7 share the first flag column; field 8 needs 8 / 8 + 1 = 2 and brings in the
    // second. A new flag column starts zeroed, so rows that already exist read as null in the new
    // field.
    if (nullFlags_.size() < size_t(field / 8 + 1)) {
        const ComPtr<TMemField> flags(new TByteMemField(this, TSemFieldType::FindByZeDbType(zdtInteger), ""));
        SizeColumn(*flags, pageCount_, lastCapacity_);
        // Flag columns go into columns_ so that resizing, clearing and shifting treat them like
        // values, but not into fields_, so they have no field number and are not found by name.
        columns_.push_back(flags);
        nullFlags_.push_back(flags);
    }
    columns_.push_back(column);
    fields_.push_back(column);
    return field;
}

std::string TMemTable::GetFieldName(int32_t field) { return GetField(field)->GetName(); }
const TSemFieldType* TMemTable::GetFieldType(int32_t field) { return GetField(field)->GetFieldType(); }

int32_t TMemTable::IndexOfField(std::string_view name) {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (AnsiSameText(fields_[i]->GetName(), name)) return static_cast<int32_t>(i);
    return -1;
}

TIntegerDynArray TMemTable::GetFieldIndexes(const TStringDynArray& names) {
    TIntegerDynArray result;
    result.reserve(names.size());
    for (const std::string& name : names) {
        const int32_t field = IndexOfField(name);
        // Unlike the grouped view, which returns -1, a missing name stops the call here, so
        // callers can use the numbers without testing them.
        if (field < 0) throw EZeDbException(Format("Не найдено поле \"%s\" в таблице \"%s\".", {name, name_}));
        result.push_back(field);
    }
    return result;
}

TStringDynArray TMemTable::GetFieldNames() {
    TStringDynArray names;
    names.reserve(fields_.size());
    for (const auto& field : fields_) names.push_back(field->GetName());
    return names;
}

void TMemTable::ResizeColumns(int32_t pageCount, int32_t lastCapacity) {
    size_t prepared = 0;
    try {
        for (; prepared < columns_.size(); ++prepared)
            columns_[prepared]->PrepareResize(pageCount, MemPageRows, lastCapacity);
    } catch (...) {
        // Includes the column whose prepare failed, which may have pending pages of its own. The
        // columns after it were not reached.
        for (size_t i = 0; i <= prepared && i < columns_.size(); ++i) columns_[i]->RollbackResize();
        throw;
    }
    // Runs only when every column has its new pages ready. The page numbers change last, so that
    // they describe pages which are already in place.
    for (const auto& column : columns_) column->CommitResize();
    pageCount_ = pageCount;
    lastCapacity_ = lastCapacity;
}

// Changes pages and the row count but no index; AppendRow files its new row itself.
void TMemTable::SetRowCount(int32_t count) {
    if (count < 0) RaiseRangeError();
    const int32_t oldCount = GetRowCount();
    // The + 1 gives the empty last page at exact multiples: 65536 rows make 2 pages with 0 rows on
    // the last, and 70000 make 2 pages with 4464 on the last, whose capacity is then 8192.
    const int32_t pages = count / MemPageRows + 1;
    const int32_t rows = count % MemPageRows;
    // Within the same page count, capacity only grows: going from 100 rows to 10 keeps the page of
    // 128.
    if (pages != pageCount_ || lastCapacity_ < rows) ResizeColumns(pages, MemPageCapacityFor(rows));
    lastRows_ = rows;
    // Rows cut off but still stored (on the same last page, or copied into the
    // new last page) are cleared, so that they come back null when the
    // table grows again.
    const int32_t stored = std::min(oldCount, (pageCount_ - 1) * MemPageRows + lastCapacity_);
    for (int32_t row = count; row < stored; ++row)
        for (const auto& column : columns_) column->ClearItem(row);
}

// The table owns the result, and the pointer is good only until the indexes are dropped. Field
// order matters, since it decides the key text: {0, 1} and {1, 0} are two indexes.
TMemIndex* TMemTable::IndexOfFields(const TIntegerDynArray& fields) {
    for (const auto& index : indexes_)
        if (index->GetFields() == fields) return index.Get();
    for (const int32_t field : fields) CheckField(field);
    const ComPtr<TMemIndex> index(new TMemIndex(this, fields));
    // Filled before it joins the list, so a build that fails leaves no partial index behind.
    index->Build();
    indexes_.push_back(index);
    return index.Get();
}

// The caller's reference keeps the index object alive after the table drops its indexes, but from
// then on the table no longer updates it.
ComPtr<IMemIndex> TMemTable::GetIndex(const TStringDynArray& names) {
    return ComPtr<IMemIndex>(IndexOfFields(GetFieldIndexes(names)));
}

TIntegerDynArray TMemTable::FindRows(const TIntegerDynArray& fields, const TVariantTable& keys) {
    TMemIndex* index = IndexOfFields(fields);
    TIntegerDynArray rows;
    for (const TVariantDynArray& key : keys) {
        // A key without rows adds nothing, and a key given twice adds its rows twice.
        const TIntegerDynArray found = index->GetRows(key);
        rows.insert(rows.end(), found.begin(), found.end());
    }
    return rows;
}

TVariantDynArray TMemTable::GetRowValues(const TIntegerDynArray& fields, int32_t row) {
    TVariantDynArray values;
    values.reserve(fields.size());
    for (const int32_t field : fields) values.push_back(GetValue(field, row));
    return values;
}

namespace {

void CheckValueCount(const TIntegerDynArray& fields, const TVariantDynArray& values) {
    KORVO_ASSERT_MSG(fields.size() == values.size(), "Field and value counts differ");
}

} // namespace

// The values of one row change, each converted by its column into a scratch
// item before the table is touched; Store then moves the items into a row
// without anything left that can fail. Items not stored are released.
class TMemTable::TStagedRow {
public:
    TStagedRow(TMemTable& table, const TIntegerDynArray& fields, const TVariantDynArray& values) {
        CheckValueCount(fields, values);
        items_.reserve(fields.size());
        try {
            for (size_t i = 0; i < fields.size(); ++i) {
                TMemField& column = *table.GetField(fields[i]);
                // Listed before its bytes are allocated and filled, so that Release also reaches
                // an item whose conversion fails halfway.
                TItem& staged = items_.emplace_back(TItem{fields[i], &column, nullptr});
                if (values[i].Deref().IsNull()) continue;
                // The column's setter works on an existing item, and a zeroed one is a valid empty
                // item that owns nothing.
                staged.Bytes = std::make_unique<uint8_t[]>(size_t(column.GetItemSize())); // zeroed
                column.SetAsVariant(staged.Bytes.get(), values[i]);
            }
        } catch (...) {
            // A destructor does not run for an object whose constructor throws. Without this call
            // the byte blocks would be freed, but not the texts or arrays their items own.
            Release();
            throw;
        }
    }
    TStagedRow(const TStagedRow&) = delete;
    TStagedRow& operator=(const TStagedRow&) = delete;
    ~TStagedRow() { Release(); }

    // In the order given: a field named twice keeps its last value. A null
    // value clears the flag and leaves the item as it is.
    void Store(TMemTable& table, int32_t row) noexcept {
        for (TItem& staged : items_) {
            if (!staged.Bytes) {
                table.SetFlag(staged.Field, row, false);
                continue;
            }
            // Releases what the row held before the bytes are overwritten. If a field is named
            // twice, this also frees the value stored for it a moment earlier.
            staged.Column->ClearItem(row);
            std::memcpy(staged.Column->Item(row), staged.Bytes.get(), size_t(staged.Column->GetItemSize()));
            staged.Bytes.reset(); // the row owns what the item holds now
            table.SetFlag(staged.Field, row, true);
        }
    }

private:
    // Lets go of what the items not stored own.
    void Release() noexcept {
        for (TItem& staged : items_)
            if (staged.Bytes) {
                // Bytes is still set only for items Store has not moved, so nothing a row already
                // owns is released here.
                staged.Column->FinalizeItems(staged.Bytes.get(), 1);
                staged.Bytes.reset();
            }
    }

    struct TItem {
        int32_t Field;
        TMemField* Column;
        std::unique_ptr<uint8_t[]> Bytes; // null for a null value
    };
    std::vector<TItem> items_;
};

void TMemTable::AddToIndexes(int32_t row) {
    try {
        for (const auto& index : indexes_) index->AddRow(row);
    } catch (...) {
        // Some indexes may have the row by now and others not; dropping them all avoids having to
        // find out which.
        indexes_.clear(); // built again from the rows on next use
        throw;
    }
}

int32_t TMemTable::AppendRow(const TIntegerDynArray& fields, const TVariantDynArray& values) {
    // Conversion comes before the table grows, so a refused value adds no row.
    TStagedRow staged(*this, fields, values);
    const int32_t row = GetRowCount();
    SetRowCount(CheckedAdd(row, 1));
    // A new row starts all null, so fields not named in the call stay null.
    staged.Store(*this, row);
    AddToIndexes(row);
    return row;
}

void TMemTable::UpdateRow(const TIntegerDynArray& fields, int32_t row, const TVariantDynArray& values) {
    CheckRow(row);
    TStagedRow staged(*this, fields, values);
    try {
        // Must come before Store, because each index finds its entry by the old values.
        for (const auto& index : indexes_) index->RemoveRow(row);
    } catch (...) {
        // The indexes handled before the failure have already lost the row, although it is still
        // in the table.
        indexes_.clear();
        throw;
    }
    staged.Store(*this, row);
    // The row is added at the end of its key's list even if its key did not change: updating row 5
    // under a key with {2, 5, 7} leaves {2, 7, 5}.
    AddToIndexes(row);
}

void TMemTable::DeleteRow(int32_t row) {
    CheckRow(row);
    const int32_t count = GetRowCount();
    for (const auto& column : columns_) {
        // The shift moves raw bytes over this item, so whatever it owns has to be released first.
        column->ClearItem(row);
        column->ShiftRowsUp(row, count);
    }
    // Below zero means the last page was already empty. With 65536 rows there are 2 pages and
    // lastRows_ is 0; the delete drops the empty page and sets 65535, which matches one full page
    // less a row.
    if (--lastRows_ < 0) {
        ResizeColumns(pageCount_ - 1, MemPageRows);
        lastRows_ = MemPageRows - 1;
    }
    for (const auto& index : indexes_) index->ForgetRow(row);
}

void TMemTable::DeleteRowsByKeys(const TStringDynArray& keyNames, const TVariantTable& keys) {
    TMemIndex* index = IndexOfFields(GetFieldIndexes(keyNames));
    TIntegerDynArray rows;
    for (const TVariantDynArray& key : keys) {
        const TIntegerDynArray found = index->GetRows(key);
        rows.insert(rows.end(), found.begin(), found.end());
    }
    // Dropped before the deletes, as otherwise each one would scan every key of every index in
    // ForgetRow. The pointer index must not be used from here on.
    indexes_.clear();
    std::sort(rows.begin(), rows.end());
    // A key given twice yields its rows twice, and a second delete of the same number would hit
    // the row that had moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the highest down, because a delete changes only the numbers above it: with {3, 8}, row
    // 3 is still row 3 after 8 has gone.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) DeleteRow(*row);
}

// Does no range check, so callers check the field and row first. Field 10 is flag column 1, bit 2,
// mask 4.
void TMemTable::SetFlag(int32_t field, int32_t row, bool hasValue) {
    uint8_t* flags = nullFlags_[size_t(field / 8)]->Item(row);
    const uint8_t bit = static_cast<uint8_t>(1u << (field % 8));
    *flags = hasValue ? (*flags | bit) : (*flags & ~bit);
}

void TMemTable::SetNull(int32_t field, int32_t row) {
    CheckField(field);
    CheckRow(row);
    SetFlag(field, row, false);
}

bool TMemTable::IsNull(int32_t field, int32_t row) {
    CheckField(field);
    CheckRow(row);
    return (*nullFlags_[size_t(field / 8)]->Item(row) & (1u << (field % 8))) == 0;
}

Variant TMemTable::GetValue(int32_t field, int32_t row) {
    // IsNull also does the range checks that the direct access below relies on.
    if (IsNull(field, row)) return Variant::Null();
    const TMemField& column = *fields_[size_t(field)];
    return column.GetAsVariant(column.Item(row));
}

// Not meant for a field covered by a built index: RemoveRow looks a row up by its present values
// and would miss an entry filed under the earlier ones. UpdateRow is the way to change those.
void TMemTable::SetValue(int32_t field, int32_t row, const Variant& value) {
    CheckField(field);
    CheckRow(row);
    if (value.Deref().IsNull()) {
        SetFlag(field, row, false);
        return;
    }
    TMemField& column = *fields_[size_t(field)];
    column.SetAsVariant(column.Item(row), value);
    // Set only after the conversion, so a refused value does not turn a null field into one with a
    // value.
    SetFlag(field, row, true);
}

void TMemTable::SetInteger(int32_t field, int32_t row, int32_t value) {
    CheckField(field);
    CheckRow(row);
    TMemField& column = *fields_[size_t(field)];
    column.SetAsInteger(column.Item(row), value);
    SetFlag(field, row, true);
}

void TMemTable::SetString(int32_t field, int32_t row, const std::string& value) {
    CheckField(field);
    CheckRow(row);
    TMemField& column = *fields_[size_t(field)];
    column.SetAsString(column.Item(row), value);
    SetFlag(field, row, true);
}

ComPtr<IMemTableGroupedView> TMemTable::GroupBy(const TStringDynArray& viewNames, const TStringDynArray& keyNames,
                                                const TVariantTable& keys) {
    TMemIndex* index = IndexOfFields(GetFieldIndexes(keyNames));
    TIntegerDynArray viewFields = GetFieldIndexes(viewNames);
    std::vector<TIntegerDynArray> groups;
    groups.reserve(keys.size());
    // A key without rows still gets its empty group, so group i always belongs to keys[i].
    for (const TVariantDynArray& key : keys) groups.push_back(index->GetRows(key));
    return ComPtr<IMemTableGroupedView>(new TMemTableGroupedView(this, std::move(viewFields), std::move(groups)));
}

ComPtr<IMemTableGroupedView> TMemTable::GroupByField(const TStringDynArray& viewNames, const std::string& keyName,
                                                     const TVariantDynArray& keyValues) {
    TVariantTable keys;
    keys.reserve(keyValues.size());
    // Each value becomes a key of one part, matching the index over the single field keyName.
    for (const Variant& value : keyValues) keys.push_back({value});
    return GroupBy(viewNames, {keyName}, keys);
}

// ---- TMemDb

ComPtr<IMemDb> CreateMemDb() { return ComPtr<IMemDb>(new TMemDb); }

bool TMemDb::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IMemDb) {
        *object = static_cast<IMemDb*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

ComPtr<IMemTable> TMemDb::CreateTable() {
    const ComPtr<IMemTable> table = CreateMemTable();
    AddTable(table.Get());
    return table;
}

void TMemDb::AddTable(IMemTable* table) {
    TMemTable* object = table->GetObject();
    tables_.emplace_back(object);
    recentlyUsed_.Touch(object);
}

// Returns the first match. As DropAt reorders the tables, which of two tables with the same name
// comes first can change.
int32_t TMemDb::IndexOfTable(std::string_view name) const {
    for (size_t i = 0; i < tables_.size(); ++i)
        if (AnsiSameText(tables_[i]->GetName(), name)) return static_cast<int32_t>(i);
    return -1;
}

ComPtr<IMemTable> TMemDb::FindTable(std::string_view name) {
    const int32_t i = IndexOfTable(name);
    if (i < 0) return nullptr;
    TMemTable* table = tables_[size_t(i)].Get();
    recentlyUsed_.Touch(table);
    return ComPtr<IMemTable>(table);
}

void TMemDb::DropAt(size_t index) {
    // Holds the table until the end of the method: its list node is a member of the table, so the
    // table must outlive the removal from the list.
    const ComPtr<TMemTable> table = std::move(tables_[index]);
    recentlyUsed_.Remove(table.Get());
    // Filling the gap with the last table avoids shifting the rest: dropping the first of A, B, C
    // leaves C, B. Positions found earlier are not valid after a drop.
    tables_[index] = std::move(tables_.back());
    tables_.pop_back();
}

void TMemDb::DropTableByName(std::string_view name) {
    const int32_t i = IndexOfTable(name);
    if (i >= 0) DropAt(size_t(i));
}

bool TMemDb::DropLeastRecentlyUsed() {
    const TLastRecentUsedNode* tail = recentlyUsed_.Tail();
    if (!tail) return false;
    // The list knows only nodes, so the owner is found by comparing the address of the Node inside
    // each table.
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [tail](const ComPtr<TMemTable>& t) { return &t->Node == tail; });
    if (at == tables_.end()) return false;
    DropAt(size_t(at - tables_.begin()));
    return true;
}

} // namespace korvo

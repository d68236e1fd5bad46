// The attribute rows of one map object in memory; see MapObjectSemData.h.
#include "model/MapObjectSemData.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/UserNumbers.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Right 32 on an attribute table: changing its rows.
constexpr uint32_t kSemRightChangeRows = 32;
// A value set in a table whose rows the user may not view (the server's words).
constexpr const char* kSemDataNoViewRightFormat = "Операция запрещена: нет прав на просмотр содержимого таблицы \"%s\"";
// Used by both LoadValues and PutChanges when the object's data has no entry for the bound table's
// ID.
constexpr const char* kSemDataNoEntryText = "Range check error";
constexpr const char* kSemDataNoRowIDText =
    "Сервер не выдал идентификатор новой строки семантической таблицы [%s]";

// The function-local static is built on the first call, so an editor can register at any point of
// start-up without depending on the order of global initialisation.
TSemColumnValueEditor& SemColumnValueEditorSlot() {
    static TSemColumnValueEditor editor;
    return editor;
}

// Identifier fields are matched without regard to case. BindTable makes no column for them and
// CollectRequest never sends them: the identity of a row travels as its RowID, not as one of its
// values.
bool IsSemSystemField(std::string_view name) {
    return SameText(name, "ID") || SameText(name, "SIMID");
}

// A nil type matches no name, so columns that are not bound yet can be tested without a check of
// their own.
bool SemTypeIs(const TSemFieldType* type, std::string_view name) {
    return type && type->Name == name;
}

// The 13-byte identifier of the stream; a length byte above 12 is corrupt.
std::string ReadSemDataStreamID(TStream& stream) {
    // The full 13 bytes are consumed whatever the length says, so the next item of the stream
    // always starts at the right place. An identifier "A17" is the length byte 3, its three
    // characters and nine bytes that are ignored here.
    std::array<char, SemDataIDLength + 1> bytes{};
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Read as unsigned, so that a corrupt byte above 127 is reported as a positive length.
    const auto length = static_cast<uint8_t>(bytes[0]);
    if (length > SemDataIDLength)
        throw EReadError("Недопустимая длина идентификатора в потоке: " + std::to_string(length));
    return std::string(bytes.data() + 1, length);
}

void WriteSemDataStreamID(TStream& stream, std::string_view id) {
    // The array starts zeroed, so the bytes after a short identifier are written as zeros and
    // equal identifiers give equal blocks.
    std::array<char, SemDataIDLength + 1> bytes{};
    const size_t length = std::min(id.size(), SemDataIDLength);
    bytes[0] = static_cast<char>(length);
    std::memcpy(bytes.data() + 1, id.data(), length);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A variant of the stream; an unknown type byte is a read error as well.
Variant ReadSemDataStreamValue(TStream& stream) {
    // Stream errors pass unchanged, and other exceptions of the variant reader become EReadError
    // with the same text. Callers thus meet one kind of failure for a damaged stream.
    try {
        return StreamReadVariant(stream);
    } catch (const EStreamError&) {
        throw;
    } catch (const Exception& error) {
        throw EReadError(error.what());
    }
}

// One table block as read, before it replaces anything.
struct TSemDataTableBlock {
    std::string TableID;
    TStringDynArray FieldNames;
    std::vector<std::unique_ptr<TSemDataRow>> Rows;
};

bool UserHasSemRowRights(TSemTable& table) {
    return table.GetAccessControl().HasRights(kSemRightChangeRows);
}

} // namespace

void SetSemColumnValueEditor(TSemColumnValueEditor editor) {
    SemColumnValueEditorSlot() = std::move(editor);
}

const TSemColumnValueEditor& SemColumnValueEditor() {
    return SemColumnValueEditorSlot();
}

// A reference book decides alone, whatever the type of the field. Without one, the type name must
// be one of the four large-value types, and a field without a type has no editor.
bool SemFieldHasValueEditor(const TFieldInfo& field) {
    const TSemFieldType* type = field.FieldType;
    return field.HasRefBook() || SemTypeIs(type, "Memo") || SemTypeIs(type, "RtfMemo") ||
           SemTypeIs(type, "Picture") || SemTypeIs(type, "OleDocument");
}

std::string CutSemDataID(std::string_view id) {
    return std::string(id.substr(0, SemDataIDLength));
}

// ---- TSemDataColumn

TSemDataColumn::TSemDataColumn() {
    Flags = SemColumnInPlace;
    MaxLength = 0;
}

// Looks the field up again by the current name and table, so it must run after either of them
// changes. Without a table, or when the table has no such field, the caption is the bare field
// name.
void TSemDataColumn::RefreshCaption() {
    fieldInfo_ =
        table_ ? ComPtr<TFieldInfo>(table_->GetFieldInfos().FindByName(fieldName_)) : ComPtr<TFieldInfo>();
    Caption = fieldInfo_ ? fieldInfo_->GetDisplayName() : fieldName_;
}

void TSemDataColumn::SetFieldName(std::string_view name) {
    fieldName_ = std::string(name);
    RefreshCaption();
}

void TSemDataColumn::Bind(TSemTable& table) {
    // The state of a failed binding is set first: if the table lacks the field, the early return
    // leaves the column read-only, without a type, and with its earlier table and caption.
    Flags = SemColumnReadOnly;
    fieldType_ = nullptr;
    MaxLength = -1;
    TFieldInfo* info = table.GetFieldInfos().FindByName(fieldName_);
    if (!info) return;
    // The table must be stored before RefreshCaption, which searches for the field through table_.
    table_ = &table;
    RefreshCaption();
    fieldType_ = info->FieldType;
    // The flags add up from the kind of editing, the user's rights and whether Null is allowed. An
    // optional reference-book field without the right to change rows gets 4 + 2 + 8 = 14; a
    // required plain field with that right gets 1.
    Flags = SemFieldHasValueEditor(*info) ? SemColumnHasEditor : SemColumnInPlace;
    if (!UserHasSemRowRights(table)) Flags |= SemColumnReadOnly;
    if (!info->Required) Flags |= SemColumnNullable;
    // Only types of variable size take their limit from the field; the others keep the -1 set
    // above.
    if (fieldType_ && fieldType_->IsVariableSize()) MaxLength = info->Size;
}

// The members are assigned directly, since SetFieldName would also set the caption. With the
// table, field and type copied, ValueToText gives the same texts as the source at once, while
// flags and length limit wait for the next Bind.
std::unique_ptr<TSemDataColumn> TSemDataColumn::CreateCopy() const {
    auto copy = std::make_unique<TSemDataColumn>();
    copy->fieldName_ = fieldName_;
    copy->table_ = table_;
    copy->fieldInfo_ = fieldInfo_;
    copy->fieldType_ = fieldType_;
    return copy;
}

std::string TSemDataColumn::ValueToText(const Variant& value) const {
    const Variant& v = value.Deref();
    const char* placeholder = nullptr;
    if (SemTypeIs(fieldType_, "Picture"))
        placeholder = SemPictureText;
    else if (SemTypeIs(fieldType_, "Memo") || SemTypeIs(fieldType_, "RtfMemo"))
        placeholder = SemMemoText;
    else if (SemTypeIs(fieldType_, "OleDocument"))
        placeholder = SemDocumentText;
    // Large values are never shown themselves; the case of the placeholder tells whether there is
    // one. A picture field holding data shows "(РИСУНОК)", while an empty, Null or zero-length
    // string value shows "(Рисунок)".
    if (placeholder) {
        const bool present = !v.IsEmptyOrNull() && !(v.IsString() && v.AsString().empty());
        return present ? AnsiUpperCase(placeholder) : std::string(placeholder);
    }
    // Tested before the check for a missing table or field, so Null looks the same in a bound and
    // an unbound column.
    if (v.IsNull()) return std::string(NullText);
    // A column whose field the table no longer has shows the plain text.
    if (!table_ || !fieldInfo_) return TDataColumn::ValueToText(v);
    // Numbers as the user types them; reference-book keys by their books' texts.
    if (!fieldInfo_->HasRefBook() && IsUserNumberType(v.Type())) return VarToUserText(v);
    return table_->ValueToDisplayText(fieldInfo_.Get(), v);
}

void TSemDataColumn::TextToValue(Variant& value, std::string_view text) const {
    if (text == NullText) {
        value = Variant::Null();
        return;
    }
    // Text for a type that cannot be typed in is ignored without an error, and the value stays as
    // it was.
    if (!fieldType_ || !fieldType_->IsTextEditable()) return;
    // Booleans are shown as "Да" / "Нет": those texts come back as well.
    if (fieldType_->VarType == varBoolean && (AnsiSameText(text, "Да") || AnsiSameText(text, "Нет"))) {
        // Only the two texts get this far, so whatever is not "Да" is "Нет" and gives false.
        value = Variant(AnsiSameText(text, "Да"));
        return;
    }
    // Numbers are read as the user types them: a decimal comma or point.
    if (IsUserNumberType(fieldType_->VarType)) {
        value = UserTextToNumber(text, fieldType_->VarType);
        return;
    }
    // Converted into a separate variant first: when ChangeType throws, value has not been touched.
    Variant converted = Variant(text).ChangeType(fieldType_->VarType);
    value = std::move(converted);
}

bool TSemDataColumn::EditValue(Variant& value, const std::string&, TDataTable& table, int row) {
    if (!fieldInfo_ || !table_ || !SemFieldHasValueEditor(*fieldInfo_)) return false;
    const TSemColumnValueEditor& editor = SemColumnValueEditor();
    if (!editor) return false;
    // A value that was left on the server is fetched before the editor opens. The row and object
    // identifiers come from the table data; for another kind of table both are empty. The fetched
    // value stays in value even when the user then cancels the editor.
    if (IsNotLoadedValue(value)) {
        auto* data = dynamic_cast<TMapObjectSemTableData*>(&table);
        const std::string rowID = data ? data->GetSemRow(row)->RowID() : std::string();
        const std::string objectID = data ? data->ObjectID() : std::string();
        value = SemDataClientOf(*table_).GetObjectFieldValue(table_->TableName, fieldName_, rowID, objectID);
    }
    const bool readOnly = !UserHasSemRowRights(*table_);
    // Holds its own reference for the length of the call, so the field description outlives a
    // rebinding of this column while the editor is open.
    const ComPtr<TFieldInfo> field = fieldInfo_;
    return editor(*field, table_->Provider() ? table_->GetNameSpace() : nullptr, readOnly, value);
}

// ---- TMapObjectSemTableData

TMapObjectSemTableData::~TMapObjectSemTableData() = default;

std::unique_ptr<TMapObjectSemTableData>
TMapObjectSemTableData::CreateCopy(const TMapObjectSemTableData& source) {
    auto copy = std::make_unique<TMapObjectSemTableData>();
    copy->tableID_ = source.tableID_;
    copy->objectID_ = source.objectID_;
    copy->table_ = source.table_;
    copy->rowsUnread_ = source.rowsUnread_;
    for (int c = 0; c < source.GetColumnCount(); ++c)
        copy->AddColumn(source.GetSemColumn(c)->CreateCopy());
    for (int r = 0; r < source.GetRowCount(); ++r) {
        const TSemDataRow& from = *source.GetSemRow(r);
        // Every row and cell is created anew, so edits of the copy never reach the source. Only
        // Value is taken over, which leaves the new cells without the marks and seen values of an
        // edit.
        auto row = std::make_unique<TSemDataRow>(from.RowID());
        for (int c = 0; c < from.Count(); ++c) {
            auto cell = std::make_unique<TMemDataValue>();
            cell->Value = from.GetValue(c)->Value;
            row->Add(std::move(cell));
        }
        // The base method is named in full because AddRow of this class, which takes an
        // identifier, hides it.
        copy->TMemDataTable::AddRow(std::move(row));
    }
    return copy;
}

void TMapObjectSemTableData::BindTable(TSemTable* table) {
    if (!table) {
        Clear();
        tableID_.clear();
        table_ = nullptr;
        rowsUnread_ = false;
        return;
    }
    // Cut in the same way as in TMapObjectSemData::BindTables, which compares the cut ID of a
    // table with this one to find the data that belongs to it.
    tableID_ = CutSemDataID(table->ID());
    // Content is dropped only on a change from one table to another. Data just read from a stream
    // has no table yet, so its columns and rows survive their first binding.
    if (table_ && table_.Get() != table) {
        Clear();
        rowsUnread_ = false;
    }
    const ComPtr<TSemTable> pin(table);
    table_ = pin;
    // With columns present none are added or removed: each is bound by its name, and a field of
    // the table that has no column stays without one. This keeps the cells of existing rows in
    // step with the columns.
    if (GetColumnCount() == 0) {
        TFieldInfoList& fields = table->GetFieldInfos();
        for (int i = 0; i < fields.GetCount(); ++i) {
            const std::string& name = fields.GetItem(i)->Name;
            if (IsSemSystemField(name)) continue;
            auto column = std::make_unique<TSemDataColumn>();
            // The name has to be set before Bind, which finds the field by it.
            column->SetFieldName(name);
            column->Bind(*table);
            AddColumn(std::move(column));
        }
    } else {
        for (int c = 0; c < GetColumnCount(); ++c)
            GetSemColumn(c)->Bind(*table);
    }
}

void TMapObjectSemTableData::LoadValues(const TObjectSemData& data) {
    objectID_ = CutSemDataID(data.ObjectID);
    if (!table_) return;
    const TObjectSemTableData* entry = data.FindTable(tableID_);
    // Deleting from the last row keeps the remaining indexes valid. It happens before the entry is
    // checked, so the rows of a previous object are not left under the new ObjectID when the entry
    // is missing.
    for (int r = GetRowCount() - 1; r >= 0; --r)
        DeleteRow(r);
    if (!entry) throw ERangeError(kSemDataNoEntryText);
    rowsUnread_ = entry->RowsUnread;
    // Maps each column to the position of its field in the entry, so the two orders may differ.
    // For columns NAME, AREA and an entry listing AREA, NAME it holds 1, 0.
    std::vector<int32_t> sources(static_cast<size_t>(GetColumnCount()));
    for (int c = 0; c < GetColumnCount(); ++c)
        sources[static_cast<size_t>(c)] = entry->IndexOfField(GetSemColumn(c)->FieldName());
    for (const TObjectSemRecord& record : entry->Records) {
        auto row = std::make_unique<TSemDataRow>(record.SimID);
        for (const int32_t source : sources) {
            auto cell = std::make_unique<TMemDataValue>();
            // A column the entry does not have, or a record with fewer values than fields, gives a
            // new cell with its initial value. A cell is added in either case, so every row has
            // one per column.
            if (source >= 0 && static_cast<size_t>(source) < record.Values.size())
                cell->Value = record.Values[static_cast<size_t>(source)];
            row->Add(std::move(cell));
        }
        TMemDataTable::AddRow(std::move(row));
    }
    // PutChanges reads row 0 of such a table without asking for the count, and the user needs a
    // row to type into when nothing is stored yet.
    if (table_->IsOneToOne() && GetRowCount() == 0) AddRow("");
}

void TMapObjectSemTableData::CollectRequest(TSemDataChangeRequestList& list, uint8_t kind,
                                            const TSemDataRow& row, bool onlyModified) const {
    // The arrays run in parallel: position i of each describes the same field, so a skipped column
    // must be skipped in all of them.
    TStringDynArray names;
    TVariantDynArray values;
    TSemFieldTypeDynArray types;
    // What the user saw of the values he changed: the write is refused when the row holds another.
    TVariantDynArray seen;
    for (int c = 0; c < GetColumnCount(); ++c) {
        const TSemDataColumn& column = *GetSemColumn(c);
        if (IsSemSystemField(column.FieldName())) continue;
        const TMemDataValue& cell = *row.GetValue(c);
        // An insert takes every value that is neither empty nor Null and ignores both the marks
        // and onlyModified. An update takes the modified cells, Null included so that a value can
        // be cleared, or all cells when onlyModified is false.
        const bool takes =
            kind == SemChangeInsert ? !cell.Value.IsEmptyOrNull() : cell.Modified || !onlyModified;
        if (!takes) continue;
        names.push_back(column.FieldName());
        values.push_back(cell.Value);
        types.push_back(column.FieldType());
        // A cell changed from 5 to 7 sends 7 with 5 as the value seen. A cell that was not
        // modified sends an empty variant, which keeps the array in step with the others.
        seen.push_back(cell.Modified ? cell.Seen : Variant());
    }
    // The request is added even when no column was taken, so a new row without any values is still
    // created.
    if (kind == SemChangeInsert)
        list.AddInsert(table_.Get(), row.RowID(), names, values, types);
    else
        list.AddUpdate(table_.Get(), row.RowID(), names, values, types, seen);
}

void TMapObjectSemTableData::WriteChanges(IDataTransaction& transaction, bool onlyModified,
                                          const TObjectSemData& stored) {
    if (!table_) return;
    PutChanges(transaction, onlyModified, stored);
    // Reached only when PutChanges did not throw, so a refused write keeps the marks for another
    // attempt.
    ClearModified();
}

bool TMapObjectSemTableData::TakeStoredValue(std::string_view rowID, std::string_view fieldName,
                                             const Variant& value) {
    // RowIDs are held cut to 12 bytes, so the identifier is cut before the exact comparison in
    // FindRow.
    TSemDataRow* row = FindRow(CutSemDataID(rowID));
    if (!row) return false;
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (!AnsiSameText(GetSemColumn(c)->FieldName(), fieldName)) continue;
        TMemDataValue& cell = *row->GetValue(c);
        cell.Value = value;
        cell.Modified = false;
        // The seen value belongs to the edit just given up; a later edit of the cell must not be
        // compared with it.
        cell.Seen = Variant();
        Changed();
        return true;
    }
    return false;
}

void TMapObjectSemTableData::PutChanges(IDataTransaction& transaction, bool onlyModified,
                                        const TObjectSemData& stored) {
    if (!table_) return;
    const TObjectSemTableData* entry = stored.FindTable(tableID_);
    if (!entry) throw ERangeError(kSemDataNoEntryText);
    // Rows that were not read (the user may not view them) are not known:
    // nothing of the table is written back, and a value set in it is refused.
    if (rowsUnread_ || entry->RowsUnread) {
        for (int r = 0; r < GetRowCount(); ++r)
            for (int c = 0; c < GetColumnCount(); ++c)
                if (GetSemRow(r)->GetValue(c)->Modified)
                    throw Exception(Format(kSemDataNoViewRightFormat, {table_->Name}));
        return;
    }
    TSemDataChangeRequestList requests;
    // A table of one row per object needs no matching of rows: row 0 is inserted when nothing is
    // stored and updates the stored record otherwise. No delete is ever sent for it.
    if (table_->IsOneToOne()) {
        const TSemDataRow& row = *GetSemRow(0);
        CollectRequest(requests, entry->Records.empty() ? SemChangeInsert : SemChangeUpdate, row,
                       onlyModified);
    } else {
        // The stored records are compared with the rows in two passes. With S1 and S2 stored and
        // rows S1, S3 and one without identifier, the first pass updates S1 and deletes S2, and
        // the second inserts S3 and the last row under a new identifier.
        for (const TObjectSemRecord& record : entry->Records) {
            if (const TSemDataRow* row = FindRow(record.SimID))
                CollectRequest(requests, SemChangeUpdate, *row, onlyModified);
            else
                requests.AddDelete(table_.Get(), record.SimID);
        }
        for (int r = 0; r < GetRowCount(); ++r) {
            TSemDataRow& row = *GetSemRow(r);
            bool stored = false;
            for (const TObjectSemRecord& record : entry->Records)
                if (SameText(record.SimID, row.RowID())) {
                    stored = true;
                    break;
                }
            if (stored) continue;
            if (row.RowID().empty()) {
                // A disconnected server answers an empty identifier: refuse it
                // rather than send a row that cannot be told apart.
                const std::string id = SemDataClientOf(*table_).DbClient().GenerateID();
                if (id.empty()) throw Exception(Format(kSemDataNoRowIDText, {table_->Name}));
                // The identifier stays on the row even if a later step fails, so another attempt
                // inserts the row under the same one instead of asking for a new one.
                row.SetRowID(id);
            }
            CollectRequest(requests, SemChangeInsert, row, onlyModified);
        }
    }
    // All requests of this table go in one call, made after every row has been processed, so an
    // exception above puts nothing of the table into the transaction.
    transaction.UpdateObject(objectID_, nullptr, &requests, nullptr, 0);
}

int TMapObjectSemTableData::AddRow(std::string_view rowID) {
    return TMemDataTable::AddRow(std::make_unique<TSemDataRow>(rowID));
}

// A linear search that respects case. The caller passes an identifier of at most 12 bytes, as a
// longer one can match no row.
TSemDataRow* TMapObjectSemTableData::FindRow(std::string_view rowID) const {
    for (int r = 0; r < GetRowCount(); ++r)
        if (GetSemRow(r)->RowID() == rowID) return GetSemRow(r);
    return nullptr;
}

namespace {

TSemDataTableBlock ReadSemDataTableBlock(TStream& stream) {
    TSemDataTableBlock block;
    block.TableID = ReadSemDataStreamID(stream);
    const int32_t columns = StreamReadInteger(stream);
    // Each count is checked before its loop, against the least size of one item, so a corrupt
    // number is not used to build columns or rows. A field name takes at least one byte.
    CheckStreamCount(stream, columns, 1, "column count");
    for (int32_t c = 0; c < columns; ++c)
        block.FieldNames.push_back(StreamReadStr(stream));
    const int32_t rows = StreamReadInteger(stream);
    // The least size of a row is its 13-byte identifier and one type byte per column: 16 bytes for
    // 3 columns.
    CheckStreamCount(stream, rows, static_cast<int64_t>(SemDataIDLength + 1) + columns, "row count");
    for (int32_t r = 0; r < rows; ++r) {
        auto row = std::make_unique<TSemDataRow>(ReadSemDataStreamID(stream));
        for (int32_t c = 0; c < columns; ++c) {
            auto cell = std::make_unique<TMemDataValue>();
            cell->Value = ReadSemDataStreamValue(stream);
            row->Add(std::move(cell));
        }
        block.Rows.push_back(std::move(row));
    }
    return block;
}

} // namespace

void TMapObjectSemTableData::LoadFromStream(TStream& stream) {
    // The block is read completely before anything is cleared, so a read error leaves columns,
    // rows and TableID as they were.
    TSemDataTableBlock block = ReadSemDataTableBlock(stream);
    Clear();
    tableID_ = std::move(block.TableID);
    // The columns stay unbound until the next binding.
    for (const std::string& name : block.FieldNames) {
        auto column = std::make_unique<TSemDataColumn>();
        column->SetFieldName(name);
        AddColumn(std::move(column));
    }
    for (auto& row : block.Rows)
        TMemDataTable::AddRow(std::move(row));
}

void TMapObjectSemTableData::SaveToStream(TStream& stream) const {
    // The order of writing is that of ReadSemDataTableBlock; a change to one needs the same change
    // in the other, and streams already saved would no longer load.
    WriteSemDataStreamID(stream, tableID_);
    StreamWriteInteger(stream, GetColumnCount());
    for (int c = 0; c < GetColumnCount(); ++c)
        StreamWriteStr(stream, GetSemColumn(c)->FieldName());
    StreamWriteInteger(stream, GetRowCount());
    for (int r = 0; r < GetRowCount(); ++r) {
        const TSemDataRow& row = *GetSemRow(r);
        WriteSemDataStreamID(stream, row.RowID());
        for (int c = 0; c < GetColumnCount(); ++c)
            StreamWriteVariant(stream, row.GetValue(c)->Value);
    }
}

// ---- TMapObjectSemData

std::unique_ptr<TMapObjectSemData> TMapObjectSemData::CreateCopy(const TMapObjectSemData& source) {
    auto copy = std::make_unique<TMapObjectSemData>();
    copy->objectID_ = source.objectID_;
    for (const auto& table : source)
        copy->Add(TMapObjectSemTableData::CreateCopy(*table));
    return copy;
}

// The identifier is passed on because each table data names the object by its own copy when it
// puts its requests into a transaction.
void TMapObjectSemData::SetObjectID(std::string_view id) {
    objectID_ = CutSemDataID(id);
    for (const auto& table : *this)
        table->SetObjectID(objectID_);
}

void TMapObjectSemData::BindTables(const TSemTableList& tables) {
    // A list that already has table data never grows here; tables without data in it are passed
    // over. Only an empty list is filled from tables.
    if (Count() > 0) {
        for (const auto& data : *this)
            for (int i = 0; i < tables.Count(); ++i) {
                TSemTable* table = tables.GetItem(i);
                if (CutSemDataID(table->ID()) == data->TableID()) {
                    data->BindTable(table);
                    break;
                }
            }
        return;
    }
    for (int i = 0; i < tables.Count(); ++i) {
        auto data = std::make_unique<TMapObjectSemTableData>();
        data->BindTable(tables.GetItem(i));
        Add(std::move(data));
    }
}

void TMapObjectSemData::LoadValues(const TObjectSemData& data) {
    objectID_ = CutSemDataID(data.ObjectID);
    // Each table data takes its own entry from the same data, which therefore needs one for every
    // bound table of the list.
    for (const auto& table : *this)
        table->LoadValues(data);
}

void TMapObjectSemData::WriteChanges(IDataTransaction& transaction, bool onlyModified,
                                     const TObjectSemData& stored) {
    for (const auto& table : *this)
        table->WriteChanges(transaction, onlyModified, stored);
}

void TMapObjectSemData::Post(IDataTransaction& transaction, bool onlyModified) {
    // Builds a picture of the object with an entry for each table but no records, so PutChanges
    // finds nothing to update or delete and turns the rows into inserts. Rows that already have a
    // RowID keep it. As inserts ignore the marks, onlyModified does not change which values are
    // sent.
    TObjectSemData stored;
    stored.ObjectID = objectID_;
    for (const auto& table : *this) {
        // All bindings are checked in this loop, before WriteChanges starts, so an unbound table
        // stops the call with nothing put into the transaction.
        TSemTable* bound = table->AttributeTable();
        if (!bound)
            throw EInvalidOperation("Таблица семантических данных [" + table->TableID() + "] не привязана");
        TObjectSemTableData entry;
        entry.TableName = bound->ID();
        for (int c = 0; c < table->GetColumnCount(); ++c)
            entry.FieldNames.push_back(table->GetSemColumn(c)->FieldName());
        stored.Tables.push_back(std::move(entry));
    }
    WriteChanges(transaction, onlyModified, stored);
}

void TMapObjectSemData::LoadFromStream(TStream& stream) {
    const int32_t count = StreamReadInteger(stream);
    // A table block holds at least its identifier and two counts.
    CheckStreamCount(stream, count, static_cast<int64_t>(SemDataIDLength + 1) + 8, "table count");
    // The tables gather here first and join the list only after the last one was read, so an error
    // midway destroys them and leaves the list alone.
    std::vector<std::unique_ptr<TMapObjectSemTableData>> read;
    for (int32_t i = 0; i < count; ++i) {
        auto table = std::make_unique<TMapObjectSemTableData>();
        table->LoadFromStream(stream);
        read.push_back(std::move(table));
    }
    for (auto& table : read)
        Add(std::move(table));
}

void TMapObjectSemData::SaveToStream(TStream& stream) const {
    // The count comes first because LoadFromStream needs it to know how many blocks follow. The
    // ObjectID is not written, so it has to be set again after loading.
    StreamWriteInteger(stream, Count());
    for (const auto& table : *this)
        table->SaveToStream(stream);
}

} // namespace korvo

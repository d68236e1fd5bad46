// The attribute rows of one map object kept in memory: one in-memory table
// (TMapObjectSemTableData) per attribute table of the object's layer, its
// columns bound to the table's fields (TSemDataColumn) and its rows carrying
// their row identifier (TSemDataRow: the "SIMID" value in a table of several
// rows per object, empty in a table of one). The list (TMapObjectSemData)
// turns edits back into change requests of a data transaction, and has a
// stream form that undo items keep. Qt-free: the undo items, the editing
// tools and the add-on interface use it; the value editor windows reach it
// only through the edit function they register (SetSemColumnValueEditor).
//
// Stream form (integers little-endian): Int32 table count, then per table
// the TableID as 13 bytes (length byte 0..12 and 12 character bytes), Int32
// column count C, C field names as stream strings, Int32 row count R, R rows
// of a 13-byte RowID and C variants (StreamWriteVariant). Object IDs,
// captions, flags, field types and Modified marks are not stored: SetObjectID
// and BindTables restore them. A read that fails leaves the list unchanged.
//
// Null has the text form NullText (one character of code 0); the empty
// string is a value. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/MemDataTables.h"
#include "base/RefObjects.h"
#include "db/SemDataTypes.h"
#include "model/FieldInfos.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace korvo {

class TNameSpace;
class TSemTable;
class TSemTableList;
class TMapObjectSemTableData;
class TSemDataChangeRequestList;
struct IDataTransaction;

// Column flag bits.
constexpr uint8_t SemColumnInPlace = 1;   // edited as text in the cell
constexpr uint8_t SemColumnReadOnly = 2;  // not editable
constexpr uint8_t SemColumnHasEditor = 4; // edited in a value editor window
constexpr uint8_t SemColumnNullable = 8;  // may be reset to Null

// The most characters of a table, object or row identifier.
constexpr size_t SemDataIDLength = 12;

// Placeholders of large values in grids; upper-cased when a value is present.
inline constexpr const char* SemPictureText = "(Рисунок)";
inline constexpr const char* SemMemoText = "(Текст)";
inline constexpr const char* SemDocumentText = "(Документ)";

// Opens the value editor of a field (the reference-book editor when the field
// has a reference book, else the editor of its type) on value, read-only when
// asked; true with the new value when the user accepted a change. The name
// space is the database's (nil when the table belongs to none).
using TSemColumnValueEditor =
    std::function<bool(const TFieldInfo& field, const TNameSpace* nameSpace, bool readOnly, Variant& value)>;
// The value editor windows register themselves here (an empty function
// removes them); without one, TSemDataColumn::EditValue answers false.
void SetSemColumnValueEditor(TSemColumnValueEditor editor);
const TSemColumnValueEditor& SemColumnValueEditor();

// Whether values of the field are edited in a window: a reference-book field,
// or a Memo, RtfMemo, Picture or OleDocument field.
bool SemFieldHasValueEditor(const TFieldInfo& field);
// The identifier cut to SemDataIDLength bytes.
std::string CutSemDataID(std::string_view id);

// A column bound to a field of an attribute table. A new column has Flags 1,
// an empty Caption and MaxLength 0; binding sets all three.
class TSemDataColumn : public TDataColumn {
public:
    TSemDataColumn();

    TSemTable* AttributeTable() const noexcept { return table_; }
    const std::string& FieldName() const noexcept { return fieldName_; }
    // nil when the bound table has no field of that name.
    TFieldInfo* FieldInfo() const noexcept { return fieldInfo_.Get(); }
    // nil until bound.
    const TSemFieldType* FieldType() const noexcept { return fieldType_; }

    // Sets the name and refreshes FieldInfo and Caption.
    void SetFieldName(std::string_view name);
    // Flags, FieldType and MaxLength from the table's field of this name (see
    // the .cpp); a field the table lacks leaves the column read-only and keeps
    // its table and caption.
    void Bind(TSemTable& table);
    // A copy of FieldName, AttributeTable, FieldInfo and FieldType; Caption,
    // Flags and MaxLength those of a new column.
    std::unique_ptr<TSemDataColumn> CreateCopy() const;

    // Picture, Memo, RtfMemo and OleDocument fields show placeholders;
    // others NullText for Null, else the table's display text. A column
    // without field shows the value's plain text.
    std::string ValueToText(const Variant& value) const override;
    // NullText gives Null; a text-editable type converts the text to its
    // variant type (EConvertError or EVariantError when it does not fit, the
    // value kept); other types keep the value.
    void TextToValue(Variant& value, std::string_view text) const override;
    // Opens the registered value editor for a field that has one; false
    // otherwise or when none is registered.
    bool EditValue(Variant& value, const std::string& editText, TDataTable& table, int row) override;

private:
    void RefreshCaption();

    TSemTable* table_ = nullptr; // not owned; the table data holds the reference
    std::string fieldName_;
    ComPtr<TFieldInfo> fieldInfo_;
    const TSemFieldType* fieldType_ = nullptr;
};

// A row with its identifier (at most 12 characters).
class TSemDataRow : public TMemDataRow {
public:
    explicit TSemDataRow(std::string_view rowID = {}) : rowID_(CutSemDataID(rowID)) {}

    const std::string& RowID() const noexcept { return rowID_; }
    void SetRowID(std::string_view rowID) { rowID_ = CutSemDataID(rowID); }

private:
    std::string rowID_;
};

// The rows of one object in one attribute table. Columns are TSemDataColumn
// and rows TSemDataRow objects (AddRow of the base is used only with those).
class TMapObjectSemTableData : public TMemDataTable {
public:
    TMapObjectSemTableData() = default;
    ~TMapObjectSemTableData() override;

    // TableID, ObjectID, a new reference to the same table, copies of the
    // columns and of the rows (RowID and values, Modified marks clear).
    static std::unique_ptr<TMapObjectSemTableData> CreateCopy(const TMapObjectSemTableData& source);

    const std::string& TableID() const noexcept { return tableID_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    void SetObjectID(std::string_view id) { objectID_ = CutSemDataID(id); }
    TSemTable* AttributeTable() const noexcept { return table_.Get(); }

    TSemDataColumn* GetSemColumn(int index) const { return static_cast<TSemDataColumn*>(GetColumn(index)); }
    TSemDataRow* GetSemRow(int index) const { return static_cast<TSemDataRow*>(GetRow(index)); }

    // nil: unbinds and empties. Another table than the bound one: the columns
    // and rows go. Without columns, one per field of the table other than
    // "ID" and "SIMID"; with columns, each is bound to the table.
    void BindTable(TSemTable* table);
    // ObjectID from data; with a bound table, the rows of data's entry of
    // TableID (ERangeError when it has none, the rows already removed); a
    // table of one row per object always ends with one row.
    void LoadValues(const TObjectSemData& data);
    // The requests that turn the stored rows into these rows, put into
    // transaction as one object update; then the Modified marks are cleared.
    // Nothing without a bound table; ERangeError when stored has no entry.
    // Nothing either when these rows or the stored ones were not read
    // (RowsUnread), and a value set in them is refused.
    // A new row of a table of several rows per object without RowID gets a
    // new identifier from the server first.
    void WriteChanges(IDataTransaction& transaction, bool onlyModified, const TObjectSemData& stored);
    // The same requests, the Modified marks kept (for a caller who clears
    // them once the transaction is committed, so that a refused commit can
    // be tried again with every value the user changed).
    void PutChanges(IDataTransaction& transaction, bool onlyModified, const TObjectSemData& stored);
    // After a refused write: the cell of the row rowID and the field shows
    // the value stored now and is no longer Modified. False when there is no
    // such cell.
    bool TakeStoredValue(std::string_view rowID, std::string_view fieldName, const Variant& value);

    // A row with that RowID and Null values; its index.
    int AddRow(std::string_view rowID);
    // The first row whose RowID equals rowID exactly; nil when none.
    TSemDataRow* FindRow(std::string_view rowID) const;

    // One table block of the stream form; loading replaces rows, deleted rows
    // and columns only when the whole block was read (EReadError otherwise).
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    void CollectRequest(TSemDataChangeRequestList& list, uint8_t kind, const TSemDataRow& row,
                        bool onlyModified) const;

    std::string tableID_;
    std::string objectID_;
    ComPtr<TSemTable> table_;
    // Loaded from an entry whose rows were not read.
    bool rowsUnread_ = false;
};

// The table data of one object, one per attribute table.
class TMapObjectSemData : public TOwningList<TMapObjectSemTableData> {
public:
    TMapObjectSemData() = default;
    // Source's ObjectID and a copy of each of its table data.
    static std::unique_ptr<TMapObjectSemData> CreateCopy(const TMapObjectSemData& source);

    const std::string& ObjectID() const noexcept { return objectID_; }
    TMapObjectSemTableData* GetTable(int index) const { return Get(index); }

    // The ObjectID of the list and of every table data.
    void SetObjectID(std::string_view id);
    // With table data: each is bound to the table of tables with the same ID
    // (exact); one whose table is missing keeps its binding. Empty: one table
    // data per table of tables, bound, in that order.
    void BindTables(const TSemTableList& tables);
    void LoadValues(const TObjectSemData& data);
    void WriteChanges(IDataTransaction& transaction, bool onlyModified, const TObjectSemData& stored);
    // The same requests, the Modified marks kept (for a caller who clears
    // them once the transaction is committed, so that a refused commit can
    // be tried again with every value the user changed).
    void PutChanges(IDataTransaction& transaction, bool onlyModified, const TObjectSemData& stored);
    // After a refused write: the cell of the row rowID and the field shows
    // the value stored now and is no longer Modified. False when there is no
    // such cell.
    bool TakeStoredValue(std::string_view rowID, std::string_view fieldName, const Variant& value);
    // Writes every row as new: WriteChanges against stored data without
    // records. Every table data must be bound (EInvalidOperation otherwise).
    void Post(IDataTransaction& transaction, bool onlyModified);

    // Loading appends the tables read; a failing read appends none.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

private:
    std::string objectID_;
};

} // namespace korvo

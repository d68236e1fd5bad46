// Attribute (semantic) data: the field types of attribute tables and the plain
// records in which attribute data moves between the programs and the
// attribute-data server.
//
// TSemFieldType: the one process-wide list of 19 types, built on first use and
// never changed; holders keep plain pointers into it, and a type travels by
// its name. The lookups return the first match in registration order.
//
// The records (table definitions and their requested changes, row
// selections, row changes, free SQL and the attribute rows of one map object)
// are plain values with a fixed wire form written with TStrMarshal (Int32
// counts and integers, strings, variants; a type is its name). Readers check
// every count against the bytes that remain before sizing an array, so a
// hostile count fails with the unmarshaller's end-of-data error. Row changes
// also have a variant-array form, carried by notifications.
//
// Attribute tables identify their rows by the map object's identifier in the
// column "ID" and, in tables linked one-to-many, by the row number in "SIMID".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "db/StrMarshals.h"
#include "db/ZeDbs.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

class TStringList;

// ---- field types

// The dataset field kinds of the class library; the values are stored and
// exchanged.
enum TVclFieldType : uint8_t {
    VclFieldType_Unknown,
    VclFieldType_String,
    VclFieldType_Smallint,
    VclFieldType_Integer,
    VclFieldType_Word,
    VclFieldType_Boolean,
    VclFieldType_Float,
    VclFieldType_Currency,
    VclFieldType_BCD,
    VclFieldType_Date,
    VclFieldType_Time,
    VclFieldType_DateTime,
    VclFieldType_Bytes,
    VclFieldType_VarBytes,
    VclFieldType_AutoInc,
    VclFieldType_Blob,
    VclFieldType_Memo,
    VclFieldType_Graphic,
    VclFieldType_FmtMemo,
    VclFieldType_ParadoxOle,
    VclFieldType_DBaseOle,
    VclFieldType_TypedBinary,
    VclFieldType_Cursor,
    VclFieldType_FixedChar,
    VclFieldType_WideString,
    VclFieldType_Largeint,
    VclFieldType_ADT,
    VclFieldType_Array,
    VclFieldType_Reference,
    VclFieldType_DataSet,
    VclFieldType_OraBlob,
    VclFieldType_OraClob,
    VclFieldType_Variant,
    VclFieldType_Interface,
    VclFieldType_IDispatch,
    VclFieldType_Guid,
    VclFieldType_TimeStamp,
    VclFieldType_FMTBcd,
    VclFieldType_FixedWideChar,
    VclFieldType_WideMemo,
    VclFieldType_OraTimeStamp,
    VclFieldType_OraInterval,
};

// Flag bits of a field type.
constexpr uint8_t SemFieldFlag_Common = 1;       // carried, read by nothing here
constexpr uint8_t SemFieldFlag_VariableSize = 2; // the field has a size
constexpr uint8_t SemFieldFlag_Indexable = 4;    // may be part of an index
constexpr uint8_t SemFieldFlag_TextEditable = 8; // entered as text, converted with VarType
constexpr uint8_t SemFieldFlag_Displayable = 16; // can be shown as text
constexpr uint8_t SemFieldFlag_TextBlob = 32;    // text BLOB
constexpr uint8_t SemFieldFlag_BinaryBlob = 64;  // binary BLOB

class TSemFieldType;
using TSemFieldTypeDynArray = std::vector<const TSemFieldType*>;

// One attribute field type, owned by the global list (reached only as a
// pointer to const).
class TSemFieldType : public TObject {
public:
    TSemFieldType(std::string_view name, std::string_view caption, TZeDbDataType zeDbType,
                  std::vector<TVclFieldType> vclFieldTypes, uint8_t flags, TVarType varType);

    std::string Name;    // on the wire and in stored definitions
    uint8_t Flags;       // SemFieldFlag_* bits
    std::string Caption; // shown to users
    TZeDbDataType ZeDbType;
    TVarType VarType;                         // the variant kind values are converted to
    std::vector<TVclFieldType> VclFieldTypes; // the first is the preferred one

    // The first class-library kind, or VclFieldType_Unknown for none.
    TVclFieldType GetVclFieldType() const;
    bool IsVariableSize() const { return Flags & SemFieldFlag_VariableSize; }
    bool IsIndexable() const { return Flags & SemFieldFlag_Indexable; }
    bool IsTextEditable() const { return Flags & SemFieldFlag_TextEditable; }
    bool IsDisplayable() const { return Flags & SemFieldFlag_Displayable; }
    bool IsTextBlob() const { return Flags & SemFieldFlag_TextBlob; }
    bool IsBinaryBlob() const { return Flags & SemFieldFlag_BinaryBlob; }
    bool IsBlob() const { return Flags & (SemFieldFlag_TextBlob | SemFieldFlag_BinaryBlob); }

    // Lookups over the global list. A failing lookup raises EZeDbException.
    // 0x0800 is looked up as 0x0802 (OleDocument).
    static const TSemFieldType* FindByZeDbType(TZeDbDataType type);
    // Without regard to letter case.
    static const TSemFieldType* FindByName(std::string_view name);
    // Empty and Null give nullptr.
    static const TSemFieldType* FindByVarType(TVarType varType);
    // nullptr when no type lists the kind.
    static const TSemFieldType* FindByVclType(TVclFieldType kind);
    // The class-library kind as a stored number (any 32-bit value); a number
    // no type lists raises.
    static const TSemFieldType* FindByVclFieldType(int32_t number);
};

// The 19 types in registration order.
std::span<const TSemFieldType> SemFieldTypes();

// Adds each type's caption with the type as the line's object.
void AddTypesToStrings(TStringList& lines, std::span<const TSemFieldType* const> types);
// The twelve types a user chooses from when creating a field.
void FillTypeList(TStringList& lines);
void AddSemFieldType(const TSemFieldType* type, TSemFieldTypeDynArray& types);

// A type is its name; the empty name is no type (nullptr).
const TSemFieldType* ReadSemFieldType(TStrUnmarshal& u);
void WriteSemFieldType(TStrMarshal& m, const TSemFieldType* type);
TSemFieldTypeDynArray ReadSemFieldTypes(TStrUnmarshal& u);
void WriteSemFieldTypes(TStrMarshal& m, const TSemFieldTypeDynArray& types);

// ---- table definitions and their changes

struct TSemFieldDef {
    std::string Name;
    const TSemFieldType* FieldType = nullptr;
    int32_t Size = 0;
    int32_t SubSize = 0; // a second size figure; 0 when read from a database
    bool Required = false;

    friend bool operator==(const TSemFieldDef&, const TSemFieldDef&) = default;
};
using TSemFieldDefArray = std::vector<TSemFieldDef>;

struct TSemIndexDef {
    std::string Name;
    std::string Fields; // names joined by ";"
    bool Primary = false;
    bool Unique = false;

    friend bool operator==(const TSemIndexDef&, const TSemIndexDef&) = default;
};
using TSemIndexDefArray = std::vector<TSemIndexDef>;

struct TSemTableDef {
    std::string Name;
    TSemFieldDefArray Fields;
    TSemIndexDefArray Indexes;

    // By name without regard to case (nullptr / -1).
    const TSemFieldDef* FindField(std::string_view name) const;
    int32_t IndexOfField(std::string_view name) const;
    TStringDynArray GetFieldNames() const;
    // The fields of the first primary index, else every field that is not a BLOB.
    TStringDynArray GetKeyFieldNames() const;

    friend bool operator==(const TSemTableDef&, const TSemTableDef&) = default;
};

TSemTableDef CopySemTableDef(const TSemTableDef& def);

struct TSemFieldDefUpdate {
    std::string OldName; // empty for a new field
    std::string NewName;
    const TSemFieldType* FieldType = nullptr;
    int32_t Size = 0;
    int32_t SubSize = 0;
    bool Required = false;

    friend bool operator==(const TSemFieldDefUpdate&, const TSemFieldDefUpdate&) = default;
};
using TSemFieldDefUpdateArray = std::vector<TSemFieldDefUpdate>;

// An index is identified by its fields.
struct TSemIndexDefUpdate {
    std::string Fields;
    bool Primary = false;
    bool Unique = false;

    friend bool operator==(const TSemIndexDefUpdate&, const TSemIndexDefUpdate&) = default;
};
using TSemIndexDefUpdateArray = std::vector<TSemIndexDefUpdate>;

// Link types: one row per object, or several rows told apart by "SIMID".
constexpr uint8_t SemLinkOneToOne = 0;
constexpr uint8_t SemLinkOneToMany = 1;

struct TSemTableDefUpdate {
    std::string OldName; // empty for a new table
    std::string NewName;
    std::string LayerID;    // the layer the attribute table belongs to
    std::string SemTableID; // the attribute-table object
    uint8_t OldLinkType = SemLinkOneToOne;
    uint8_t NewLinkType = SemLinkOneToOne;
    TSemFieldDefUpdateArray FieldUpdates;
    TSemIndexDefUpdateArray IndexUpdates;

    // Sets the six fields and empties both update arrays.
    void Init(std::string_view oldName, std::string_view newName, std::string_view layerID,
              std::string_view semTableID, uint8_t oldLinkType, uint8_t newLinkType);

    friend bool operator==(const TSemTableDefUpdate&, const TSemTableDefUpdate&) = default;
};

// Appends a new field (empty OldName).
void AddFieldUpdate(TSemTableDefUpdate& update, std::string_view name, const TSemFieldType* type,
                    bool required, int32_t subSize, int32_t size);
void AddIndexUpdate(TSemTableDefUpdate& update, std::string_view fields, bool primary, bool unique);
// The update whose OldName equals name (without case): its two names; else the
// one whose NewName equals it: "" and its new name; else two empty names.
void FindFieldUpdate(const TSemTableDefUpdate& update, std::string_view name, std::string& oldName,
                     std::string& newName);

// ---- row changes and selections

// The kinds of a row change.
constexpr uint8_t DbTableChangeUpdate = 0;
constexpr uint8_t DbTableChangeDelete = 1;
constexpr uint8_t DbTableChangeInsert = 2;

// The rows changed in one table. The first KeyCount names are key columns;
// every row holds one value per name.
struct TDbTableChange {
    uint8_t Kind = DbTableChangeUpdate;
    std::string SemTableID; // may be empty
    std::string TableName;
    TStringDynArray FieldNames;
    int32_t KeyCount = 0;
    TVariantTable Rows;
    // What the writer saw of an update's value columns, checked against the
    // stored row before the write (request sdrApplyCheckedTableChanges):
    // empty, or one row per row of Rows with one value per value column,
    // Empty where a value is not checked. Not part of the change's own wire
    // and variant forms: only the checked write carries it.
    TVariantTable SeenValues;

    // The kind, no names, no key, no rows, no seen values.
    void Init(uint8_t kind);
    // Each builds rowCount rows of Empty values, one per name.
    void InitInsert(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                    const TStringDynArray& fieldNames);
    void InitDelete(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                    const TStringDynArray& keyNames);
    // Key names followed by value names.
    void InitUpdate(std::string_view semTableID, std::string_view tableName, int32_t rowCount,
                    const TStringDynArray& valueNames, const TStringDynArray& keyNames);
    // A row of one value per name: missing values are Empty, extra ones dropped.
    void AddRow(const TVariantDynArray& values);

    // The first KeyCount names / values of a row, and the rest (KeyCount is
    // taken within 0 .. the number there is).
    TStringDynArray GetKeyFieldNames() const;
    TStringDynArray GetValueFieldNames() const;
    TVariantDynArray GetRowKeyValues(int32_t row) const;
    TVariantDynArray GetRowDataValues(int32_t row) const;
    // Update: a value column and a row; insert: a column and a row; delete: always.
    bool IsApplicable() const;
    // Records what the writer saw of the value columns of row (rows before
    // it that have none get Empty values, checking nothing).
    void SetRowSeenValues(size_t row, const TVariantDynArray& values);
    // Some value of some row is to be checked (a seen value that is not Empty).
    bool HasSeenValues() const;

    friend bool operator==(const TDbTableChange&, const TDbTableChange&) = default;
};
using TDbTableChangeArray = std::vector<TDbTableChange>;

// Whether any change of the array has values to check.
bool DbTableChangesChecked(const TDbTableChangeArray& changes);

// A checked write refused: a value stored in a row differs from what the
// writer saw, or the row is no longer there.
struct TSemWriteConflict {
    int32_t Change = 0;    // the change's index in the request
    int32_t Row = 0;       // the row's index in the change
    std::string FieldName; // empty: the row is gone
    Variant Stored = Variant::Null();
    // Who stored the value (or removed the row) and when, as far as the
    // server knows; an empty name when it does not.
    std::string UserName;
    TDateTime Time = 0;

    friend bool operator==(const TSemWriteConflict&, const TSemWriteConflict&) = default;
};
using TSemWriteConflictArray = std::vector<TSemWriteConflict>;

// Mode of a selection: cached rows are good enough, or real BLOB values.
constexpr uint8_t DbTableSelectCached = 0;
constexpr uint8_t DbTableSelectBlobs = 1;

// Rows of one table: each key row selects the rows whose key columns equal
// it; key names without key rows select nothing; no key names select all.
struct TDbTableSelect {
    std::string TableName;
    TStringDynArray FieldNames;
    uint8_t Mode = DbTableSelectCached;
    TStringDynArray KeyFieldNames;
    TVariantTable KeyValues;

    // The flat values are cut into rows of as many values as there are key
    // names (a trailing part row is dropped); no key names give no rows.
    void Init(std::string_view tableName, const TStringDynArray& fieldNames, uint8_t mode,
              const TStringDynArray& keyNames, const TVariantDynArray& keyValues);
    // One row of key values.
    void InitOne(std::string_view tableName, const TStringDynArray& fieldNames, uint8_t mode,
                 const TStringDynArray& keyNames, const TVariantDynArray& keyValues);

    friend bool operator==(const TDbTableSelect&, const TDbTableSelect&) = default;
};
using TDbTableSelectArray = std::vector<TDbTableSelect>;

// InitOne wrapped in a one-element array.
TDbTableSelectArray MakeSelectArray(std::string_view tableName, const TStringDynArray& fieldNames,
                                    uint8_t mode, const TStringDynArray& keyNames,
                                    const TVariantDynArray& keyValues);

// ---- free SQL

struct TExecSql {
    std::string SQL;
    TSemFieldTypeDynArray ParamTypes;
    TVariantDynArray ParamValues;

    friend bool operator==(const TExecSql&, const TExecSql&) = default;
};

struct TExecSqlResult {
    TStringDynArray FieldNames;
    TSemFieldTypeDynArray FieldTypes;
    TVariantTable Rows;

    friend bool operator==(const TExecSqlResult&, const TExecSqlResult&) = default;
};

// ---- the attribute rows of one map object

struct TObjectSemRecord {
    std::string SimID; // the row's "SIMID" value
    TVariantDynArray Values;

    friend bool operator==(const TObjectSemRecord&, const TObjectSemRecord&) = default;
};
using TObjectSemRecordArray = std::vector<TObjectSemRecord>;

struct TObjectSemTableData {
    std::string TableName;
    TStringDynArray FieldNames;
    TObjectSemRecordArray Records;
    // The rows were not read (the user may not view them): Records is empty
    // whatever the table holds. Not carried on the wire.
    bool RowsUnread = false;

    // Without regard to case; -1 when absent.
    int32_t IndexOfField(std::string_view name) const;
    int32_t IndexOfRecord(std::string_view simID) const;
    // The value of a field in a record; "SIMID" (any case) gives the record's
    // SimID as a string. Raises for a record index outside the records and
    // for a field the table (or the record) lacks.
    Variant GetValue(std::string_view fieldName, int32_t recordIndex) const;

    friend bool operator==(const TObjectSemTableData&, const TObjectSemTableData&) = default;
};
using TObjectSemTableDataArray = std::vector<TObjectSemTableData>;

struct TObjectSemData {
    std::string ObjectID;
    TObjectSemTableDataArray Tables; // one per attribute table of the object's layer

    // By table name without regard to case (nullptr / -1).
    const TObjectSemTableData* FindTable(std::string_view name) const;
    int32_t IndexOfTable(std::string_view name) const;

    friend bool operator==(const TObjectSemData&, const TObjectSemData&) = default;
};

// ---- helpers

// ["ID"], or ["ID", "SIMID"].
TStringDynArray GetSemKeyFieldNames(bool withRowNumbers);
// [object ID], or [object ID, row number] when the row number is not empty.
TVariantDynArray MakeSemKeyValues(std::string_view objectID, std::string_view rowNumber);

// The name trimmed, upper-cased and without a trailing ".DB" is one of the
// system tables of a GIS database.
bool IsSystemTableName(std::string_view name);

// Stands for a value that is not Null but was not loaded (BLOB values left out
// of cached rows): this text as a string, or its bytes as a byte array.
inline constexpr std::string_view NotLoadedValueText{"Not\x01"
                                                     "Null\x01"
                                                     "But\x01"
                                                     "Not\x01"
                                                     "Loaded"};
bool IsNotLoadedValue(const Variant& value);
// Whether a value a writer saw is compared with the stored one by a checked
// write, on the client and the server alike: Empty stands for nothing seen,
// and the not-loaded marker for a large value the writer never saw; Null and
// every other value are compared.
bool IsComparedSeenValue(const Variant& seen);

// ---- wire forms

TVariantDynArray ReadVariantDynArray(TStrUnmarshal& u);
void WriteVariantDynArray(TStrMarshal& m, const TVariantDynArray& values);
// Rows, columns (the first row's length), then the values row by row; every
// row is written with the first row's length (missing values as Empty).
TVariantTable ReadVariantTable(TStrUnmarshal& u);
void WriteVariantTable(TStrMarshal& m, const TVariantTable& table);
std::vector<TVariantTable> ReadVariantTables(TStrUnmarshal& u);
void WriteVariantTables(TStrMarshal& m, const std::vector<TVariantTable>& tables);

TSemFieldDef ReadSemFieldDef(TStrUnmarshal& u);
void WriteSemFieldDef(TStrMarshal& m, const TSemFieldDef& def);
TSemIndexDef ReadSemIndexDef(TStrUnmarshal& u);
void WriteSemIndexDef(TStrMarshal& m, const TSemIndexDef& def);
TSemTableDef ReadSemTableDef(TStrUnmarshal& u);
void WriteSemTableDef(TStrMarshal& m, const TSemTableDef& def);

TSemFieldDefUpdate ReadSemFieldDefUpdate(TStrUnmarshal& u);
void WriteSemFieldDefUpdate(TStrMarshal& m, const TSemFieldDefUpdate& update);
TSemIndexDefUpdate ReadSemIndexDefUpdate(TStrUnmarshal& u);
void WriteSemIndexDefUpdate(TStrMarshal& m, const TSemIndexDefUpdate& update);
TSemTableDefUpdate ReadSemTableDefUpdate(TStrUnmarshal& u);
void WriteSemTableDefUpdate(TStrMarshal& m, const TSemTableDefUpdate& update);

TDbTableChange ReadDbTableChange(TStrUnmarshal& u);
void WriteDbTableChange(TStrMarshal& m, const TDbTableChange& change);
TDbTableChangeArray ReadDbTableChanges(TStrUnmarshal& u);
void WriteDbTableChanges(TStrMarshal& m, const TDbTableChangeArray& changes);

// The seen values of each change, one TVariantTable per change in order.
std::vector<TVariantTable> DbTableChangesSeenValues(const TDbTableChangeArray& changes);
// Integers Change and Row, string FieldName, Stored as a variant, string
// UserName, Time as a double; an array is a count and its items.
TSemWriteConflictArray ReadSemWriteConflicts(TStrUnmarshal& u);
void WriteSemWriteConflicts(TStrMarshal& m, const TSemWriteConflictArray& conflicts);

TDbTableSelect ReadDbTableSelect(TStrUnmarshal& u);
void WriteDbTableSelect(TStrMarshal& m, const TDbTableSelect& select);
TDbTableSelectArray ReadDbTableSelects(TStrUnmarshal& u);
void WriteDbTableSelects(TStrMarshal& m, const TDbTableSelectArray& selects);

TExecSql ReadExecSql(TStrUnmarshal& u);
void WriteExecSql(TStrMarshal& m, const TExecSql& sql);
TExecSqlResult ReadExecSqlResult(TStrUnmarshal& u);
void WriteExecSqlResult(TStrMarshal& m, const TExecSqlResult& result);

// String SimID, then the values as a TVariantDynArray.
TObjectSemRecord ReadObjectSemRecord(TStrUnmarshal& u);
void WriteObjectSemRecord(TStrMarshal& m, const TObjectSemRecord& record);
// String TableName, string array FieldNames, record count, the records.
TObjectSemTableData ReadObjectSemTableData(TStrUnmarshal& u);
void WriteObjectSemTableData(TStrMarshal& m, const TObjectSemTableData& data);
// String ObjectID, table count, the tables.
TObjectSemData ReadObjectSemData(TStrUnmarshal& u);
void WriteObjectSemData(TStrMarshal& m, const TObjectSemData& data);

// The variant-array form of row changes: six elements (Kind as a ShortInt,
// SemTableID, TableName, FieldNames as an array of OLE strings, KeyCount,
// Rows as an array of row arrays), every array bounded from 0; an array of
// changes is an array of such arrays. Reading takes the elements by position.
Variant DbTableChangeToVariant(const TDbTableChange& change);
TDbTableChange VariantToDbTableChange(const Variant& value);
Variant DbTableChangesToVariant(const TDbTableChangeArray& changes);
TDbTableChangeArray VariantToDbTableChanges(const Variant& value);

} // namespace korvo

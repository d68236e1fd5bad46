// The driver interface: the one contract through which every relational back
// end is reached. A connection (IZeDb) makes table definitions
// (IZeDbTableDef), prepared statements (IZeDbSQLCommand) and forward-only row
// sets (IZeDbCursor); all four are counted interfaces held with ComPtr, and
// their methods raise on failure (EZeDbException for database errors).
//
// Values cross the interfaces as variants typed by TZeDbDataType, a 16-bit
// code whose high byte is the category and whose low byte the subtype; the
// thirteen known types, their captions and their variant forms are the table
// of FindDataTypeInfo. Null is a legal value of every type.
//
// A connection and everything made from it belong to the thread that created
// them; nothing here locks.
//
// Beside the contract: helpers for drivers and the attribute-data server
// (unique table names, fitting names into a back end's limits, moving dates
// into its range, the wire form of the limits). The shared implementation of
// the interfaces is ZeDbUtils.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArrayUtils.h"
#include "base/SimpleParams.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace korvo {

// The exception of the database layer.
KORVO_DECLARE_EXCEPTION(EZeDbException, Exception);

// ---- data types

using TZeDbDataType = uint16_t;
using TZeDbDataTypeDynArray = std::vector<TZeDbDataType>;

constexpr TZeDbDataType zdtNone = 0x0000;
constexpr TZeDbDataType zdtBoolean = 0x0100;
constexpr TZeDbDataType zdtInteger = 0x0200;
constexpr TZeDbDataType zdtFloat = 0x0300;
constexpr TZeDbDataType zdtCurrency = 0x0400;
constexpr TZeDbDataType zdtDateTime = 0x0500;
constexpr TZeDbDataType zdtDate = 0x0501;
constexpr TZeDbDataType zdtTime = 0x0502;
constexpr TZeDbDataType zdtString = 0x0600;
constexpr TZeDbDataType zdtMemo = 0x0700;
constexpr TZeDbDataType zdtBinary = 0x0800;
constexpr TZeDbDataType zdtPicture = 0x0801;
constexpr TZeDbDataType zdtOleDocument = 0x0802;
constexpr TZeDbDataType zdtInt64 = 0x0900;

// The kind of value a type holds: the type without its subtype.
constexpr TZeDbDataType DataTypeCategory(TZeDbDataType type) noexcept {
    return type & 0xFF00;
}

struct TZeDbDataTypeInfo {
    TZeDbDataType DataType;
    std::string_view Caption;
    std::string_view Name;
};

// The thirteen types in their fixed order.
inline constexpr std::array<TZeDbDataTypeInfo, 13> ZeDbDataTypeInfos{{
    {zdtBoolean, "Логический", "Boolean"},
    {zdtInteger, "Целое число", "Integer"},
    {zdtFloat, "Вещественное число", "Float"},
    {zdtCurrency, "Денежная единица", "Currency"},
    {zdtDateTime, "Дата и время", "DateTime"},
    {zdtDate, "Дата", "Date"},
    {zdtTime, "Время", "Time"},
    {zdtString, "Строка", "String"},
    {zdtMemo, "Текст", "Memo"},
    {zdtBinary, "Двоичные данные", "Binary"},
    {zdtOleDocument, "Документ OLE", "OleDocument"},
    {zdtPicture, "РисунокOLE", "Picture"},
    {zdtInt64, "Целое большое", "Int64"},
}};

// The description of a type; any other code raises EZeDbException
// "Ошибка получения описания типа данных: недопустимая комбинация типа и подтипа.".
const TZeDbDataTypeInfo& FindDataTypeInfo(TZeDbDataType type);
std::string DataTypeCaption(TZeDbDataType type);

// The type of a value that comes without a declared one, by its variant type
// code (the full code, array flag included); zdtNone for codes with no type.
TZeDbDataType DataTypeOfVarType(TVarType varType);

// The value in the variant form of type: Null stays Null; the category picks
// the form (currency rounded to 4 decimals); a BLOB category takes only a
// byte array, anything else raising EZeDbException
// "Значение не может быть преобразовано к типу BLOB."; other types leave the
// value as it is. A failing conversion raises the variant's error.
Variant ConvertToDataType(const Variant& value, TZeDbDataType type);

// Appends type to types.
void AddDataType(TZeDbDataType type, TZeDbDataTypeDynArray& types);
bool DataTypeIn(TZeDbDataType type, std::span<const TZeDbDataType> types);

// ---- records that cross the interfaces

struct TZeDbFieldDef {
    std::string Name;
    TZeDbDataType DataType = zdtNone;
    // The length of string columns; -1 where no size applies.
    int32_t Size = 0;
    // The column does not accept Null.
    bool Required = false;

    friend bool operator==(const TZeDbFieldDef&, const TZeDbFieldDef&) = default;
};
using TZeDbFieldDefs = std::vector<TZeDbFieldDef>;

struct TZeDbIndexDef {
    std::string Name;
    // The indexed column names in key order, separated by ";".
    std::string Fields;
    bool Primary = false;
    bool Unique = false;

    friend bool operator==(const TZeDbIndexDef&, const TZeDbIndexDef&) = default;
};

// The unit in which a name limit measures a name.
constexpr int32_t zluChars = 0;     // characters of the 8-bit string
constexpr int32_t zluUtf8Bytes = 1; // bytes of the UTF-8 form
constexpr int32_t zluWideChars = 2; // two bytes per character

struct TZeDbNameLimit {
    int32_t Unit = zluChars;
    // 0: no limit.
    int32_t MaxLength = 0;

    friend bool operator==(const TZeDbNameLimit&, const TZeDbNameLimit&) = default;
};

// The name limits the shared code consults; the others only carry each
// driver's values along.
constexpr int32_t zlnColumnName = 1;
constexpr int32_t zlnTableName = 3;

// What a back end accepts. All zeros: no limits and no date range. The wire
// form is the nine pairs (unit, maximum), the three integers, then the two
// dates, in this order.
struct TZeDbLimits {
    std::array<TZeDbNameLimit, 9> NameLimits{};
    std::array<int32_t, 3> Values{};
    TDateTime MinDate = 0;
    TDateTime MaxDate = 0;

    friend bool operator==(const TZeDbLimits&, const TZeDbLimits&) = default;
};

// ---- metadata

using TZeDbMetadataKind = uint8_t;

constexpr TZeDbMetadataKind zmkRelations = 0;
constexpr TZeDbMetadataKind zmkLiteralInfo = 1;
constexpr TZeDbMetadataKind zmkReservedWords = 2;
constexpr TZeDbMetadataKind zmkDataTypesInfo = 3;

inline constexpr std::array<std::string_view, 4> ZeDbMetadataKindNames{"Relations", "LiteralInfo",
                                                                       "ReservedWords", "DataTypesInfo"};

// The fixed columns of each kind's row set (every column of size -1).
// "LITERALTYPE" of LiteralInfo: 0 table names, 1 column names, 2 index names.
const TZeDbFieldDefs& RelationsFieldDefs();
const TZeDbFieldDefs& LiteralInfoFieldDefs();
const TZeDbFieldDefs& ReservedWordsFieldDefs();
const TZeDbFieldDefs& DataTypesInfoFieldDefs();

// ---- interfaces (methods in their fixed slot order)

struct IZeDbTableDef;
struct IZeDbSQLCommand;
struct IZeDbCursor;

// A connection. Connection parameters are the text of an XML document whose
// document element ("driver", with the driver's "name") holds one "param"
// child per parameter.
struct IZeDb : IUnknown {
    // Closes an open connection, keeps the document element as the current
    // parameters and connects; a text that does not parse fails before
    // anything changes.
    virtual void Open(const std::string& connectionParams) = 0;
    // Nothing when not connected; otherwise disconnects and detaches every
    // object the connection made.
    virtual void Close() = 0;
    virtual bool GetConnected() = 0;
    virtual bool GetInTransaction() = 0;
    // Transactions nest by levels; the outermost Commit commits, Rollback
    // rolls back every level at once.
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // One "?" placeholder per parameter type; types may be nil when count is 0.
    virtual ComPtr<IZeDbSQLCommand> CreateCommand(const std::string& sql, const TZeDbDataType* paramTypes,
                                                  int32_t count, bool prepared) = 0;
    virtual ComPtr<IZeDbSQLCommand>
    CreateCommandA(const std::string& sql, const TZeDbDataTypeDynArray& paramTypes, bool prepared) = 0;
    // Nil when the statement returns no rows.
    virtual ComPtr<IZeDbCursor> ExecSQL(const std::string& sql, bool prepared) = 0;
    // Rows hold their values in the order of the column names.
    virtual void InsertRows(const std::string& table, const TStringDynArray& fieldNames,
                            const TVariantTable& rows) = 0;
    // The first keyCount columns of each row pick the rows to change.
    virtual void UpdateRows(const std::string& table, const TStringDynArray& fieldNames, int32_t keyCount,
                            const TVariantTable& rows) = 0;
    // No key columns delete every row.
    virtual void DeleteRows(const std::string& table, const TStringDynArray& keyFieldNames,
                            const TVariantTable& keyRows) = 0;
    virtual ComPtr<IZeDbCursor> GetMetadata(TZeDbMetadataKind kind) = 0;
    // The same object for the same name until it is reset.
    virtual ComPtr<IZeDbTableDef> GetTableDef(const std::string& tableName) = 0;
    virtual bool TableExists(const std::string& tableName) = 0;
    virtual void DropTable(const std::string& tableName) = 0;
    // An empty name forgets every cached definition.
    virtual void ResetTableDef(const std::string& tableName) = 0;
    virtual void SplitTableName(const std::string& tableName, std::string& schema, std::string& table) = 0;
    // The parameters of the last Open.
    virtual ComPtr<ISimpleParams> GetConnectionParams() = 0;
    virtual TZeDbLimits GetDataTypeInfo() = 0;

protected:
    ~IZeDb() = default;
};

// One table's definition: a stored copy as read from the database and a
// working copy that the methods edit. Positions are 0-based.
struct IZeDbTableDef : IUnknown {
    virtual TZeDbFieldDef GetField(int32_t index) = 0;
    virtual void SetField(int32_t index, const TZeDbFieldDef& field, bool renameInIndexes) = 0;
    virtual void AddField(const TZeDbFieldDef& field) = 0;
    virtual void DeleteField(int32_t index, bool removeFromIndexes) = 0;
    // Names compare without case; -1 when absent.
    virtual int32_t IndexOfField(const std::string& name) = 0;
    virtual void MoveField(int32_t curIndex, int32_t newIndex) = 0;
    virtual int32_t GetFieldCount() = 0;
    virtual TZeDbIndexDef GetIndex(int32_t index) = 0;
    // Flags and field list; the index keeps its name.
    virtual void SetIndex(int32_t index, const TZeDbIndexDef& indexDef) = 0;
    virtual int32_t AddIndex(const TZeDbIndexDef& indexDef) = 0;
    virtual void DeleteIndex(int32_t index) = 0;
    // The first index holding every ";"-separated name; -1 when none.
    virtual int32_t FindIndex(const std::string& fieldNames) = 0;
    virtual int32_t GetIndexCount() = 0;
    virtual std::string GetTableName() = 0;
    virtual void SetTableName(const std::string& name) = 0;
    virtual bool IsModified() = 0;
    virtual void ApplyChanges() = 0;
    virtual void Refresh() = 0;

protected:
    ~IZeDbTableDef() = default;
};

// A prepared statement.
struct IZeDbSQLCommand : IUnknown {
    // One value per declared parameter type (values may be nil when count is
    // 0); nil when the statement returns no rows.
    virtual ComPtr<IZeDbCursor> Execute(const Variant* values, int32_t count) = 0;
    virtual ComPtr<IZeDbCursor> ExecuteA(const TVariantDynArray& values) = 0;
    virtual int32_t GetRowsAffected() = 0;

protected:
    ~IZeDbSQLCommand() = default;
};

// A forward-only row set, on its first row when made. A field is named by a
// variant: an ordinal is a 0-based position, a string a column name. Reading
// methods return their default for a Null value.
struct IZeDbCursor : IUnknown {
    virtual bool IsNull(const Variant& field) = 0;
    virtual bool GetAsBoolean(const Variant& field, bool defaultValue) = 0;
    virtual int32_t GetAsInteger(const Variant& field, int32_t defaultValue) = 0;
    virtual int64_t GetAsInt64(const Variant& field, int64_t defaultValue) = 0;
    virtual double GetAsFloat(const Variant& field, double defaultValue) = 0;
    virtual Currency GetAsCurrency(const Variant& field, Currency defaultValue) = 0;
    virtual TDateTime GetAsDateTime(const Variant& field, TDateTime defaultValue) = 0;
    virtual std::string GetAsString(const Variant& field, const std::string& defaultValue) = 0;
    // Null or a one-dimensional byte array.
    virtual Variant GetAsBytes(const Variant& field) = 0;
    // The value in the form of the column's type.
    virtual Variant GetAsVariant(const Variant& field) = 0;
    virtual std::string GetFieldName(int32_t index) = 0;
    virtual TZeDbDataType GetFieldType(const Variant& field) = 0;
    // The length of the current string value or the byte count of the
    // current byte-array value.
    virtual int32_t GetDataSize(const Variant& field) = 0;
    virtual int32_t IndexOfField(const std::string& name) = 0;
    virtual int32_t GetFieldCount() = 0;
    // No current row.
    virtual bool Eof() = 0;
    virtual void Next() = 0;
    virtual void Close() = 0;

protected:
    ~IZeDbCursor() = default;
};

// {90D61C11-7F68-47C6-9508-4B3585403068}
constexpr IID IID_IZeDb{0x90D61C11, 0x7F68, 0x47C6, {0x95, 0x08, 0x4B, 0x35, 0x85, 0x40, 0x30, 0x68}};
// {3105DB8E-5872-4775-84C2-6C27F56F5BAF}
constexpr IID IID_IZeDbTableDef{0x3105DB8E, 0x5872, 0x4775, {0x84, 0xC2, 0x6C, 0x27, 0xF5, 0x6F, 0x5B, 0xAF}};
// {5CAE82BD-2C6E-4568-8B31-23AEDC9A5AB0}
constexpr IID IID_IZeDbSQLCommand{
    0x5CAE82BD, 0x2C6E, 0x4568, {0x8B, 0x31, 0x23, 0xAE, 0xDC, 0x9A, 0x5A, 0xB0}};
// {FB276304-E41C-43E9-BEBC-8FF38CC51B67}
constexpr IID IID_IZeDbCursor{0xFB276304, 0xE41C, 0x43E9, {0xBE, 0xBC, 0x8F, 0xF3, 0x8C, 0xC5, 0x1B, 0x67}};

KORVO_INTERFACE_ID(IZeDb, IID_IZeDb);
KORVO_INTERFACE_ID(IZeDbTableDef, IID_IZeDbTableDef);
KORVO_INTERFACE_ID(IZeDbSQLCommand, IID_IZeDbSQLCommand);
KORVO_INTERFACE_ID(IZeDbCursor, IID_IZeDbCursor);

// ---- helpers for drivers and the attribute-data server

// The ";"-separated list with its first item equal to oldItem (without case)
// replaced by newItem; the list as it was when there is none.
std::string ReplaceListItem(std::string_view oldItem, std::string_view newItem, std::string_view list);

// A table name not yet used in the database: name with every "." turned
// into "_", then tail, then a counter in hexadecimal (0, 1, 2, ...), the first
// candidate for which TableExists is false. The maximum length is
// "MAXNAMELEN" of the first "LiteralInfo" row with "LITERALTYPE" 0 (24 when
// that is Null or there is no such row; 0 or less: no limit); a name too
// long is cut at its end so that name, tail and counter together fit.
// connection must be given (assertion "Object not initialized").
std::string MakeUniqueTableName(IZeDb* connection, std::string_view name, std::string_view tail);

// Whether text fits limit: a maximum of 0 or less always fits; the units
// count characters, UTF-8 bytes or two bytes per character; unknown units
// always fit.
bool FitsLimit(std::string_view text, const TZeDbNameLimit& limit);
// name + tail, dropping characters from the end of name until it fits; ""
// when name runs out.
std::string FitNameToLimit(std::string_view name, std::string_view tail, const TZeDbNameLimit& limit);
// name fitted to limit; while the result is among namesInUse (without case)
// the tails "1", "2", ... are tried in turn. A result that runs out ("")
// ends the search.
std::string MakeUniqueName(const TZeDbNameLimit& limit, std::string_view name,
                           const TStringDynArray& namesInUse);

// Moves a date outside the back end's range into the century window around
// today: with C today's year rounded down to a hundred, a year below 50
// becomes C + year, a year from 50 to 99 C - 100 + year, a year of 100 or
// more C + year mod 100; month, day and time stay. True when it moved the
// date; false (date untouched) when the limits hold no range (both dates 0)
// or the date lies inside [MinDate, MaxDate].
bool FixDateToRange(const TZeDbLimits& limits, TDateTime& date);

// The wire form of the limits through a marshaller (WriteInteger and
// WriteDouble) or an unmarshaller (ReadInteger and ReadDouble): the nine
// pairs (unit, then maximum), the three integers, then the two dates.
template <class Marshal> void WriteLimits(Marshal& marshal, const TZeDbLimits& limits) {
    for (const TZeDbNameLimit& limit : limits.NameLimits) {
        marshal.WriteInteger(limit.Unit);
        marshal.WriteInteger(limit.MaxLength);
    }
    for (const int32_t value : limits.Values)
        marshal.WriteInteger(value);
    marshal.WriteDouble(limits.MinDate);
    marshal.WriteDouble(limits.MaxDate);
}

template <class Unmarshal> TZeDbLimits ReadLimits(Unmarshal& unmarshal) {
    TZeDbLimits limits;
    for (TZeDbNameLimit& limit : limits.NameLimits) {
        limit.Unit = unmarshal.ReadInteger();
        limit.MaxLength = unmarshal.ReadInteger();
    }
    for (int32_t& value : limits.Values)
        value = unmarshal.ReadInteger();
    limits.MinDate = unmarshal.ReadDouble();
    limits.MaxDate = unmarshal.ReadDouble();
    return limits;
}

} // namespace korvo

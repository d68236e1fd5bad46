// SQL helpers of the data server (its half of ZeDbs): the managers of the
// server read and write the system tables through the parameterised SELECT,
// INSERT and UPDATE statements built here and through one-row inserts,
// updates and deletes on a connection. Unlike the generic row operations of
// the driver base, these statements write names in square brackets: a table
// as [T], a column qualified by its table as [T].[C].
//
// Every table and column name goes through CheckSqlName before a statement
// is built, so a refused name runs nothing; values are always bound
// parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/ZeDbs.h"

namespace korvo {

// A column that a statement binds a value to, with the value's type.
struct TZeDbParam {
    std::string Name;
    TZeDbDataType DataType = zdtNone;

    friend bool operator==(const TZeDbParam&, const TZeDbParam&) = default;
};
// In statement order.
using TZeDbParamArray = std::vector<TZeDbParam>;

// DataTypeOfVarType of the value's variant type; a type without a driver
// type (Null and Empty too) raises EZeDbException "Некорректный параметр Sql
// запроса".
TZeDbDataType DataTypeOfVariantStrict(const Variant& value);
// One parameter per name, typed by the value at the same position
// (DataTypeOfVariantStrict); names and values of different counts raise the
// parameter-count error of the driver base.
TZeDbParamArray MakeParams(const TStringDynArray& names, const TVariantDynArray& values);
TZeDbParam MakeStringParam(const std::string& name);
TZeDbParam MakeIntegerParam(const std::string& name);
TZeDbParam MakeDateTimeParam(const std::string& name);
TZeDbFieldDef MakeFieldDef(const std::string& name, TZeDbDataType type, int32_t size, bool required);
// Fields (";"-separated) and flags; no name.
TZeDbIndexDef MakeIndexDef(const std::string& fields, bool primary, bool unique);

// Each name put into format (one "%s"), joined by separator; "" for none.
std::string JoinParamNames(const TZeDbParamArray& params, std::string_view format,
                           std::string_view separator);
std::string JoinStrings(const TStringDynArray& strings, std::string_view format, std::string_view separator);
// text count times, joined by separator; "" when count is 0 or less.
std::string RepeatText(std::string_view text, int32_t count, std::string_view separator);

// CreateCommandA with the types (none when empty).
ComPtr<IZeDbSQLCommand> CreateCommandWithTypes(IZeDb& connection, const std::string& sql,
                                               const TZeDbDataTypeDynArray& types, bool prepared);
// "SELECT <columns> FROM [<table>] <condition>": the columns qualified and
// joined by ",", or "*" without names; the condition "WHERE " and one
// "([T].[K]=?)" per key joined by " AND ", or empty (the statement then ends
// with a blank). The parameters are the keys.
ComPtr<IZeDbSQLCommand> BuildSelectCommand(IZeDb& connection, const std::string& table,
                                           const TStringDynArray& columnNames, bool prepared,
                                           const TZeDbParamArray& keys);
// "INSERT INTO [<table>] (<columns>) VALUES(?,...)", one "?" per parameter.
ComPtr<IZeDbSQLCommand> BuildInsertCommand(IZeDb& connection, const std::string& table,
                                           const TZeDbParamArray& params, bool prepared);
// "UPDATE [<table>] SET [T].[A]=?,... <condition>" with the condition of
// BuildSelectCommand. The parameters are the values, then the keys.
ComPtr<IZeDbSQLCommand> BuildUpdateCommand(IZeDb& connection, const std::string& table,
                                           const TZeDbParamArray& values, const TZeDbParamArray& keys,
                                           bool prepared);

// The rows whose keys equal the values (BuildSelectCommand, not kept).
ComPtr<IZeDbCursor> SelectRows(IZeDb& connection, const std::string& table,
                               const TStringDynArray& columnNames, const TStringDynArray& keyNames,
                               const TVariantDynArray& keyValues);
// Every row and column of the table.
ComPtr<IZeDbCursor> SelectAll(IZeDb& connection, const std::string& table);

TVariantTable MakeOneRowTable(const TVariantDynArray& values);
// InsertRows, UpdateRows (the first keyCount names are the keys) and
// DeleteRows of the connection with one row.
void InsertRow(IZeDb& connection, const std::string& table, const TStringDynArray& columnNames,
               const TVariantDynArray& values);
void UpdateRow(IZeDb& connection, const std::string& table, const TStringDynArray& columnNames,
               int32_t keyCount, const TVariantDynArray& values);
void DeleteRow(IZeDb& connection, const std::string& table, const TStringDynArray& keyNames,
               const TVariantDynArray& keyValues);

// Runs body inside a transaction of its own when own is set and the
// connection has none open; a failure rolls that transaction back and passes
// on. Inside a transaction already open, body just runs.
template <class Body> void WithOwnTransaction(IZeDb& connection, bool own, Body&& body) {
    own = own && !connection.GetInTransaction();
    if (own) connection.BeginTransaction();
    try {
        body();
    } catch (...) {
        if (own) {
            try {
                connection.Rollback();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (own) connection.Commit();
}

} // namespace korvo

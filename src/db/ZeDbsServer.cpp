// SQL helpers of the data server.
#include "db/ZeDbsServer.h"

#include "db/ZeDbUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr const char* kBadParam = "Некорректный параметр Sql запроса";

// The texts text(item) of the items, joined by separator.
template <class Range, class Text>
std::string JoinMapped(const Range& items, Text text, std::string_view separator) {
    std::string joined;
    bool first = true;
    for (const auto& item : items) {
        if (!first) joined += separator;
        joined += text(item);
        first = false;
    }
    return joined;
}

// [table].[column]
std::string Column(const std::string& table, const std::string& column) {
    return "[" + table + "].[" + column + "]";
}

void CheckParamNames(const TZeDbParamArray& params) {
    for (const TZeDbParam& param : params)
        CheckSqlName(param.Name);
}

// "WHERE " and one "([T].[K]=?)" per key joined by " AND "; "" without keys.
std::string KeyCondition(const std::string& table, const TZeDbParamArray& keys) {
    std::string condition;
    for (const TZeDbParam& key : keys) {
        condition += condition.empty() ? "WHERE (" : " AND (";
        condition += Column(table, key.Name);
        condition += "=?)";
    }
    return condition;
}

TZeDbDataTypeDynArray TypesOf(const TZeDbParamArray& params) {
    TZeDbDataTypeDynArray types;
    types.reserve(params.size());
    for (const TZeDbParam& param : params)
        types.push_back(param.DataType);
    return types;
}

} // namespace

TZeDbDataType DataTypeOfVariantStrict(const Variant& value) {
    const TZeDbDataType type = DataTypeOfVarType(value.Deref().Type());
    if (type == zdtNone) throw EZeDbException(kBadParam);
    return type;
}

TZeDbParamArray MakeParams(const TStringDynArray& names, const TVariantDynArray& values) {
    if (names.size() != values.size()) throw EZeDbException(std::string(ZeDbParamCountText));
    TZeDbParamArray params;
    params.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        params.push_back({names[i], DataTypeOfVariantStrict(values[i])});
    return params;
}

TZeDbParam MakeStringParam(const std::string& name) {
    return {name, zdtString};
}

TZeDbParam MakeIntegerParam(const std::string& name) {
    return {name, zdtInteger};
}

TZeDbParam MakeDateTimeParam(const std::string& name) {
    return {name, zdtDateTime};
}

TZeDbFieldDef MakeFieldDef(const std::string& name, TZeDbDataType type, int32_t size, bool required) {
    return {name, type, size, required};
}

TZeDbIndexDef MakeIndexDef(const std::string& fields, bool primary, bool unique) {
    TZeDbIndexDef index;
    index.Fields = fields;
    index.Primary = primary;
    index.Unique = unique;
    return index;
}

std::string JoinParamNames(const TZeDbParamArray& params, std::string_view format,
                           std::string_view separator) {
    return JoinMapped(
        params, [format](const TZeDbParam& param) { return Format(format, {param.Name}); }, separator);
}

std::string JoinStrings(const TStringDynArray& strings, std::string_view format, std::string_view separator) {
    return JoinMapped(
        strings, [format](const std::string& text) { return Format(format, {text}); }, separator);
}

std::string RepeatText(std::string_view text, int32_t count, std::string_view separator) {
    std::string repeated;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) repeated += separator;
        repeated += text;
    }
    return repeated;
}

ComPtr<IZeDbSQLCommand> CreateCommandWithTypes(IZeDb& connection, const std::string& sql,
                                               const TZeDbDataTypeDynArray& types, bool prepared) {
    return connection.CreateCommandA(sql, types, prepared);
}

ComPtr<IZeDbSQLCommand> BuildSelectCommand(IZeDb& connection, const std::string& table,
                                           const TStringDynArray& columnNames, bool prepared,
                                           const TZeDbParamArray& keys) {
    CheckSqlName(table);
    for (const std::string& name : columnNames)
        CheckSqlName(name);
    CheckParamNames(keys);
    const std::string columns =
        columnNames.empty()
            ? std::string("*")
            : JoinMapped(
                  columnNames, [&](const std::string& name) { return Column(table, name); }, ",");
    return CreateCommandWithTypes(connection,
                                  "SELECT " + columns + " FROM [" + table + "] " + KeyCondition(table, keys),
                                  TypesOf(keys), prepared);
}

ComPtr<IZeDbSQLCommand> BuildInsertCommand(IZeDb& connection, const std::string& table,
                                           const TZeDbParamArray& params, bool prepared) {
    CheckSqlName(table);
    CheckParamNames(params);
    const std::string columns = JoinMapped(
        params, [&](const TZeDbParam& param) { return Column(table, param.Name); }, ",");
    const std::string sql = "INSERT INTO [" + table + "] (" + columns + ") VALUES(" +
                            RepeatText("?", static_cast<int32_t>(params.size()), ",") + ")";
    return CreateCommandWithTypes(connection, sql, TypesOf(params), prepared);
}

ComPtr<IZeDbSQLCommand> BuildUpdateCommand(IZeDb& connection, const std::string& table,
                                           const TZeDbParamArray& values, const TZeDbParamArray& keys,
                                           bool prepared) {
    CheckSqlName(table);
    CheckParamNames(values);
    CheckParamNames(keys);
    const std::string assignments = JoinMapped(
        values, [&](const TZeDbParam& param) { return Column(table, param.Name) + "=?"; }, ",");
    TZeDbDataTypeDynArray types = TypesOf(values);
    const TZeDbDataTypeDynArray keyTypes = TypesOf(keys);
    types.insert(types.end(), keyTypes.begin(), keyTypes.end());
    return CreateCommandWithTypes(
        connection, "UPDATE [" + table + "] SET " + assignments + " " + KeyCondition(table, keys), types,
        prepared);
}

ComPtr<IZeDbCursor> SelectRows(IZeDb& connection, const std::string& table,
                               const TStringDynArray& columnNames, const TStringDynArray& keyNames,
                               const TVariantDynArray& keyValues) {
    const TZeDbParamArray keys = MakeParams(keyNames, keyValues);
    return BuildSelectCommand(connection, table, columnNames, false, keys)->ExecuteA(keyValues);
}

ComPtr<IZeDbCursor> SelectAll(IZeDb& connection, const std::string& table) {
    return BuildSelectCommand(connection, table, {}, false, {})->ExecuteA({});
}

TVariantTable MakeOneRowTable(const TVariantDynArray& values) {
    return TVariantTable{values};
}

void InsertRow(IZeDb& connection, const std::string& table, const TStringDynArray& columnNames,
               const TVariantDynArray& values) {
    connection.InsertRows(table, columnNames, MakeOneRowTable(values));
}

void UpdateRow(IZeDb& connection, const std::string& table, const TStringDynArray& columnNames,
               int32_t keyCount, const TVariantDynArray& values) {
    connection.UpdateRows(table, columnNames, keyCount, MakeOneRowTable(values));
}

void DeleteRow(IZeDb& connection, const std::string& table, const TStringDynArray& keyNames,
               const TVariantDynArray& keyValues) {
    connection.DeleteRows(table, keyNames, MakeOneRowTable(keyValues));
}

} // namespace korvo

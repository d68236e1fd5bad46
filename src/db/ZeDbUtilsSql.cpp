// The driver base, SQL side: values and placeholders in SQL text, and the
// generic row insert, update and delete every driver inherits.
//
// Names reach the generic statements only after CheckSqlName; values are
// bound parameters, or literals of FormatSqlValue (integers re-written from
// their parsed value, short strings without quotes or control characters).
// A driver may keep the prepared insert and update of a table and columns
// for the next write of the same (TZeDb::KeepsRowStatements).
#include <algorithm>
#include <string>

#include "db/ZeDbUtils.h"
#include "db/ZeDbsServer.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Builds SQL text for the rows of one table and runs it through commands from CreateCommandA.
// Names are checked, then put in double quotes; values become literals or "?" marks, whose types
// and values are collected in two parallel arrays. Inserts, and updates of rows without Null keys,
// go through RunRowStatement, which reuses commands kept in rowStatements_. A Null key needs IS
// NULL in the text, so such rows get a statement each. Names and row widths are checked before the
// work inside WithOwnTransaction starts, because its loops index rows by column position.
constexpr const char* kNotInteger = "Невозможно преобразовать \"%s\" к целому числу";
constexpr const char* kBadSqlName = "Недопустимое имя в запросе SQL: \"%s\"";

// Strings shorter than this may be written as literals.
constexpr size_t kMaxLiteralLength = 20;

// Adds the quotes without escaping anything inside, so a name holding a double quote would end
// early; callers pass names through CheckSqlName first.
std::string Quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

// "table"."column"
std::string QualifiedName(std::string_view table, std::string_view column) {
    return Quoted(table) + '.' + Quoted(column);
}

// Every row holds one value per column.
void CheckRowWidths(const TVariantTable& rows, size_t width) {
    for (const TVariantDynArray& row : rows) {
        if (row.size() != width) throw EZeDbException(std::string(ZeDbParamCountText));
    }
}

// Looks at the first count values, so count must not exceed the row's size; callers run
// CheckRowWidths before this. A count of 0 gives false.
bool HasNull(const TVariantDynArray& row, size_t count) {
    return std::any_of(row.begin(), row.begin() + std::ptrdiff_t(count),
                       [](const Variant& value) { return value.Deref().IsNull(); });
}

// The table part of a name, checked, and the checked column names.
std::string CheckedTablePart(IZeDb& connection, const std::string& table, const TStringDynArray& fieldNames) {
    std::string schema;
    std::string tablePart;
    connection.SplitTableName(table, schema, tablePart);
    CheckSqlName(tablePart);
    for (const std::string& name : fieldNames)
        CheckSqlName(name);
    return tablePart;
}

// " WHERE " and one condition per key joined by " AND ": IS NULL for a Null
// value, else "=" and the value as FormatSqlValue writes it. Nothing without keys.
void AppendLiteralWhere(std::string& sql, const std::string& table, std::span<const std::string> keys,
                        const TVariantDynArray& values, TZeDbDataTypeDynArray& paramTypes,
                        TVariantDynArray& paramValues) {
    for (size_t i = 0; i < keys.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += QualifiedName(table, keys[i]);
        if (values[i].Deref().IsNull()) {
            sql += " IS NULL";
        } else {
            sql += "=";
            // zdtNone lets the type follow from the value itself. A value that becomes "?" is
            // appended to the arrays here, so they must already hold the parameters of the marks
            // earlier in the text.
            FormatSqlValue(values[i].Deref(), zdtNone, sql, paramTypes, paramValues);
        }
    }
}

// One parenthesised "=?" condition per key, joined by separator.
std::string KeyConditions(const std::string& table, std::span<const std::string> keys,
                          std::string_view separator) {
    std::string conditions;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) conditions += separator;
        conditions += '(';
        conditions += QualifiedName(table, keys[i]);
        conditions += "=?)";
    }
    return conditions;
}

// The most row statements a connection keeps; one more empties the store.
constexpr size_t kMaxRowStatements = 64;

// Appends the text with its length first.
void AppendKeyPart(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// The key of a kept row statement: its kind and key count, the table and
// the columns.
std::string RowStatementKey(char kind, const std::string& table, const TStringDynArray& fieldNames,
                            size_t keys) {
    std::string key(1, kind);
    key += std::to_string(keys);
    key += ':';
    AppendKeyPart(key, table);
    for (const std::string& name : fieldNames)
        AppendKeyPart(key, name);
    return key;
}

} // namespace

// Refuses an empty name, control characters, quotes, backquotes and square brackets, so a name
// that passes cannot close the quotes put around it. Spaces, dots and non-ASCII letters pass.
void CheckSqlName(std::string_view name) {
    const bool bad =
        name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
            // Plain char may be signed; the cast keeps UTF-8 bytes from 0x80 up from turning
            // negative and being taken for control characters.
            const auto ch = static_cast<uint8_t>(c);
            return ch < 0x20 || ch == 0x7F || c == '"' || c == '\'' || c == '`' || c == '[' || c == ']';
        });
    if (bad) throw EZeDbException(Format(kBadSqlName, {name}));
}

// Returns one type per name in the order of fieldNames, so types[i] belongs to fieldNames[i];
// callers rely on this. A column the table definition lacks throws instead of leaving a gap.
TZeDbDataTypeDynArray GetFieldTypes(IZeDb& connection, const std::string& table,
                                    const TStringDynArray& fieldNames) {
    const ComPtr<IZeDbTableDef> def = connection.GetTableDef(table);
    TZeDbDataTypeDynArray types;
    types.reserve(fieldNames.size());
    for (const std::string& name : fieldNames) {
        const int32_t index = def->IndexOfField(name);
        if (index < 0) throw EZeDbException(Format(ZeDbFieldNotFoundFormat, {name}));
        types.push_back(def->GetField(index).DataType);
    }
    return types;
}

// Appends one value to sql, and a parameter only when it writes "?". Marks and array entries
// therefore stay in the same order, provided callers append values from left to right.
void FormatSqlValue(const Variant& source, TZeDbDataType type, std::string& sql,
                    TZeDbDataTypeDynArray& paramTypes, TVariantDynArray& paramValues) {
    const Variant& value = source.Deref();
    if (value.IsNull()) {
        sql += "NULL";
        return;
    }
    // Without a column type the Variant's own type decides; a Variant type unknown to
    // DataTypeOfVarType stays zdtNone.
    if (type == zdtNone) type = DataTypeOfVarType(value.Type());
    const TZeDbDataType category = DataTypeCategory(type);
    if (category == zdtInteger) {
        const std::string text = value.AsString();
        int64_t number = 0;
        if (!TryStrToInt64(text, number)) throw Exception(Format(kNotInteger, {text}));
        // Writes the parsed number, not the source text, so "007" becomes 7 and nothing but a
        // number can reach the SQL.
        sql += IntToStr(number);
        return;
    }
    if (category == zdtString) {
        const std::string text = value.AsString();
        const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
            return static_cast<uint8_t>(c) < 0x20 || c == '\'' || c == '"';
        });
        // The limit counts characters, not bytes, so at most 19 are written as a literal. Longer
        // text, and text with a quote such as O'Hara, falls through to the parameter below.
        if (plain && Utf8Length(text) < kMaxLiteralLength) {
            sql += "'" + text + "'";
            return;
        }
    }
    sql += "?";
    paramValues.push_back(value);
    paramTypes.push_back(type);
}

// Replaces each placeholder character outside quotes by the replacement at the same position. With
// placeholder # and replacement 5, A=# AND B='#' becomes A=5 AND B='#'. Replacement text is not
// scanned again, so it may itself hold placeholder characters.
std::string FormatSqlPlaceholders(std::string_view sql, std::string_view placeholders,
                                  const TStringDynArray& replacements) {
    KORVO_ASSERT_MSG(placeholders.size() == replacements.size(), "Invalid parametrs");
    std::string result;
    result.reserve(sql.size());
    char quote = 0;
    for (const char c : sql) {
        if (quote != 0) {
            // Only the quote character that opened the text closes it, so a double quote inside
            // '...' is plain text. A doubled quote closes and reopens at once, which leaves the
            // state right after it.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (const size_t i = placeholders.find(c); i != std::string_view::npos) {
            result += replacements[i];
            continue;
        }
        result += c;
    }
    return result;
}

// ---- generic statements

template <class Build, class Run>
void TZeDb::RunRowStatement(const std::string& key, size_t rows, Build&& build, Run&& run) {
    const bool keeps = KeepsRowStatements() && !StatementsChecked();
    // Shared by both loops: a row that fails on the kept statement leaves next unchanged, so the
    // new statement repeats that row and does not run the finished ones twice. If row 3 fails,
    // rows 0 to 2 stay done and the second loop starts at 3.
    size_t next = 0;
    const auto found = keeps ? rowStatements_.find(key) : rowStatements_.end();
    if (found != rowStatements_.end()) {
        // A copy, so the statement does not depend on the map entry while rows run.
        const TRowStatement kept = found->second;
        try {
            for (; next < rows; ++next)
                run(kept, next);
            return;
        } catch (const std::exception&) {
            // Dropped before the rebuild; otherwise emplace below would find the key taken and
            // leave the failed statement in the map.
            rowStatements_.erase(key);
        }
    }
    // Errors from here on reach the caller, and the statement is stored only after all rows
    // succeeded, so one that failed on its first use is not kept.
    TRowStatement statement = build();
    for (; next < rows; ++next)
        run(statement, next);
    if (!keeps) return;
    if (rowStatements_.size() >= kMaxRowStatements) rowStatements_.clear();
    rowStatements_.emplace(key, std::move(statement));
}

std::string TZeDb::QuoteUpdateName(const std::string& table, const std::string& column) {
    return QualifiedName(table, column);
}

// Delegates to QuoteUpdateName, so here inserts and updates write column names alike.
std::string TZeDb::QuoteInsertName(const std::string& table, const std::string& column) {
    return QuoteUpdateName(table, column);
}

void TZeDb::DoInsertRows(const std::string& table, const TStringDynArray& fieldNames,
                         const TVariantTable& rows) {
    const std::string tablePart = CheckedTablePart(*this, table, fieldNames);
    CheckRowWidths(rows, fieldNames.size());
    WithOwnTransaction(*this, rows.size() > 1, [&] {
        // Runs only when no kept statement serves, so a reused insert skips reading the table
        // definition as well as preparing the command.
        const auto build = [&] {
            TZeDbDataTypeDynArray types = GetFieldTypes(*this, table, fieldNames);
            std::string columns;
            std::string marks;
            for (size_t i = 0; i < fieldNames.size(); ++i) {
                if (i > 0) {
                    columns += ",";
                    marks += ",";
                }
                columns += QuoteInsertName(tablePart, fieldNames[i]);
                marks += "?";
            }
            const std::string sql =
                "INSERT INTO " + Quoted(tablePart) + " ( " + columns + ") VALUES (" + marks + ")";
            ComPtr<IZeDbSQLCommand> command = CreateCommandA(sql, types, true);
            // The types travel with the command because the row loop converts values by them, also
            // when the statement comes from the map. They are moved only after CreateCommandA has
            // read them.
            return TRowStatement{std::move(command), std::move(types)};
        };
        // One buffer for all rows; each row overwrites every element, since CheckRowWidths made
        // the widths equal.
        TVariantDynArray values(fieldNames.size());
        RunRowStatement(RowStatementKey('I', table, fieldNames, 0), rows.size(), build,
                        [&](const TRowStatement& statement, size_t n) {
                            const TVariantDynArray& row = rows[n];
                            for (size_t i = 0; i < row.size(); ++i)
                                values[i] = ConvertToDataType(row[i], statement.Types[i]);
                            statement.Command->ExecuteA(values);
                        });
    });
}

// The first keyCount columns are keys, the rest are set. With ID, NAME and one key, ID finds the
// row and NAME is written.
void TZeDb::DoUpdateRows(const std::string& table, const TStringDynArray& fieldNames, int32_t keyCount,
                         const TVariantTable& rows) {
    // A negative count is taken as 0, and with 0 keys the update has no WHERE clause and reaches
    // every row of the table. If all columns are keys there is nothing to set, and the method
    // returns.
    const auto keys = size_t(std::max(keyCount, 0));
    if (keys >= fieldNames.size() || rows.empty()) return;
    const std::string tablePart = CheckedTablePart(*this, table, fieldNames);
    CheckRowWidths(rows, fieldNames.size());
    WithOwnTransaction(*this, rows.size() > 1, [&] {
        // Holds pointers into rows, which outlives the lambda. The split means rows with a Null
        // key are written before the others, not in the order given.
        std::vector<const TVariantDynArray*> nullKeyRows;
        std::vector<const TVariantDynArray*> keyedRows;
        for (const TVariantDynArray& row : rows)
            (HasNull(row, keys) ? nullKeyRows : keyedRows).push_back(&row);
        if (!nullKeyRows.empty()) {
            const TZeDbDataTypeDynArray types = GetFieldTypes(*this, table, fieldNames);
            for (const TVariantDynArray* row : nullKeyRows) {
                std::string sql = "UPDATE " + Quoted(tablePart) + " SET ";
                TZeDbDataTypeDynArray paramTypes;
                TVariantDynArray paramValues;
                for (size_t i = keys; i < fieldNames.size(); ++i) {
                    if (i > keys) sql += ",";
                    sql += QuoteUpdateName(tablePart, fieldNames[i]) + "=";
                    FormatSqlValue((*row)[i], types[i], sql, paramTypes, paramValues);
                }
                // Called after the SET list, so key parameters follow the SET parameters just as
                // their marks do in the text.
                AppendLiteralWhere(sql, tablePart, std::span(fieldNames).first(keys), *row, paramTypes,
                                   paramValues);
                CreateCommandA(sql, paramTypes, false)->ExecuteA(paramValues);
            }
        }

        if (keyedRows.empty()) return;
        const auto build = [&] {
            TZeDbDataTypeDynArray types = GetFieldTypes(*this, table, fieldNames);
            std::string sql = "update " + Quoted(tablePart) + " set ";
            TZeDbDataTypeDynArray paramTypes;
            for (size_t i = keys; i < fieldNames.size(); ++i) {
                if (i > keys) sql += ",";
                sql += QuoteUpdateName(tablePart, fieldNames[i]) + "=?";
                paramTypes.push_back(types[i]);
            }
            if (keys > 0)
                sql += " where " + KeyConditions(tablePart, std::span(fieldNames).first(keys), " and ");
            // Parameter types follow the marks, set columns first and keys last, while the Types
            // kept in the statement stay in column order.
            paramTypes.insert(paramTypes.end(), types.begin(), types.begin() + std::ptrdiff_t(keys));
            ComPtr<IZeDbSQLCommand> command = CreateCommandA(sql, paramTypes, true);
            return TRowStatement{std::move(command), std::move(types)};
        };
        TVariantDynArray values;
        RunRowStatement(RowStatementKey('U', table, fieldNames, keys), keyedRows.size(), build,
                        [&](const TRowStatement& statement, size_t n) {
                            const TVariantDynArray& row = *keyedRows[n];
                            // Turns the row into the order of the marks: the row 7, 'Ann' with one
                            // key is sent as 'Ann', 7.
                            values.assign(row.begin() + std::ptrdiff_t(keys), row.end());
                            values.insert(values.end(), row.begin(), row.begin() + std::ptrdiff_t(keys));
                            statement.Command->ExecuteA(values);
                        });
    });
}

void TZeDb::DoDeleteRows(const std::string& table, const TStringDynArray& keyFieldNames,
                         const TVariantTable& keyRows) {
    const std::string tablePart = CheckedTablePart(*this, table, keyFieldNames);
    CheckRowWidths(keyRows, keyFieldNames.size());
    // A single Null in any row sends the whole batch down the row by row path, because the shared
    // "=?" text cannot match Null. Without key columns each row deletes the entire table; without
    // rows nothing runs.
    const bool oneByOne = keyFieldNames.empty() || keyRows.size() < 2 ||
                          std::any_of(keyRows.begin(), keyRows.end(),
                                      [](const TVariantDynArray& row) { return HasNull(row, row.size()); });
    WithOwnTransaction(*this, keyRows.size() > 1, [&] {
        if (oneByOne) {
            for (const TVariantDynArray& row : keyRows) {
                std::string sql = "DELETE FROM " + Quoted(tablePart);
                TZeDbDataTypeDynArray paramTypes;
                TVariantDynArray paramValues;
                AppendLiteralWhere(sql, tablePart, keyFieldNames, row, paramTypes, paramValues);
                CreateCommandA(sql, paramTypes, false)->ExecuteA(paramValues);
            }
            return;
        }
        const TZeDbDataTypeDynArray types = GetFieldTypes(*this, table, keyFieldNames);
        const std::string sql =
            "DELETE FROM " + Quoted(tablePart) + " WHERE " + KeyConditions(tablePart, keyFieldNames, " AND ");
        // Prepared once for the batch and released at its end; deletes do not use rowStatements_.
        const ComPtr<IZeDbSQLCommand> command = CreateCommandA(sql, types, true);
        for (const TVariantDynArray& row : keyRows)
            command->ExecuteA(row);
    });
}

} // namespace korvo

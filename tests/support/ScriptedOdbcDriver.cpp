// The scripted ODBC driver module (see ScriptedOdbc.h for the script and
// journal formats). unixODBC loads it by the path in odbcinst.ini and calls
// the entry points below with the driver's own handles: pointers to the
// environment, connection and statement records of this file. Only what the
// ADO layer calls is answered; text crosses as UTF-16 (the wide API).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePages.h"

#define KORVO_ODBC_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

using ScriptValue = std::optional<std::string>; // nullopt: Null
using ScriptRow = std::vector<ScriptValue>;

struct ScriptColumn {
    std::string Name;
    SQLSMALLINT Type = SQL_VARCHAR;
    SQLULEN Size = 0;
    SQLSMALLINT Digits = 0;
};

struct ScriptResult {
    std::vector<ScriptColumn> Columns;
    std::vector<ScriptRow> Rows;
    SQLLEN Affected = -1;
    std::string ErrorState;
    std::string ErrorText;
};

// The SQL type names a script writes, without "SQL_".
struct ScriptTypeName {
    const char* Name;
    SQLSMALLINT Type;
};
constexpr ScriptTypeName ScriptTypeNames[] = {
    {"CHAR", SQL_CHAR},
    {"VARCHAR", SQL_VARCHAR},
    {"LONGVARCHAR", SQL_LONGVARCHAR},
    {"WCHAR", SQL_WCHAR},
    {"WVARCHAR", SQL_WVARCHAR},
    {"WLONGVARCHAR", SQL_WLONGVARCHAR},
    {"DECIMAL", SQL_DECIMAL},
    {"NUMERIC", SQL_NUMERIC},
    {"SMALLINT", SQL_SMALLINT},
    {"INTEGER", SQL_INTEGER},
    {"BIGINT", SQL_BIGINT},
    {"TINYINT", SQL_TINYINT},
    {"REAL", SQL_REAL},
    {"FLOAT", SQL_FLOAT},
    {"DOUBLE", SQL_DOUBLE},
    {"BIT", SQL_BIT},
    {"BINARY", SQL_BINARY},
    {"VARBINARY", SQL_VARBINARY},
    {"LONGVARBINARY", SQL_LONGVARBINARY},
    {"TYPE_DATE", SQL_TYPE_DATE},
    {"TYPE_TIME", SQL_TYPE_TIME},
    {"TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP},
    {"GUID", SQL_GUID},
};

std::string ScriptTypeText(SQLSMALLINT type) {
    for (const ScriptTypeName& entry : ScriptTypeNames)
        if (entry.Type == type) return entry.Name;
    return std::to_string(type);
}

SQLSMALLINT ScriptTypeOf(const std::string& name) {
    for (const ScriptTypeName& entry : ScriptTypeNames)
        if (name == entry.Name) return entry.Type;
    return SQL_VARCHAR;
}

bool IsScriptBinary(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// The result columns of the catalogue functions.
const std::vector<ScriptColumn>& CatalogueColumns(const std::string& kind) {
    auto text = [](const char* name) { return ScriptColumn{name, SQL_VARCHAR, 128, 0}; };
    auto small = [](const char* name) { return ScriptColumn{name, SQL_SMALLINT, 5, 0}; };
    auto whole = [](const char* name) { return ScriptColumn{name, SQL_INTEGER, 10, 0}; };
    static const std::map<std::string, std::vector<ScriptColumn>> columns = {
        {"tables",
         {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), text("TABLE_TYPE"), text("REMARKS")}},
        {"columns",
         {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), text("COLUMN_NAME"), small("DATA_TYPE"),
          text("TYPE_NAME"), whole("COLUMN_SIZE"), whole("BUFFER_LENGTH"), small("DECIMAL_DIGITS"),
          small("NUM_PREC_RADIX"), small("NULLABLE"), text("REMARKS"), text("COLUMN_DEF"),
          small("SQL_DATA_TYPE"), small("SQL_DATETIME_SUB"), whole("CHAR_OCTET_LENGTH"),
          whole("ORDINAL_POSITION"), text("IS_NULLABLE")}},
        {"statistics",
         {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), small("NON_UNIQUE"),
          text("INDEX_QUALIFIER"), text("INDEX_NAME"), small("TYPE"), small("ORDINAL_POSITION"),
          text("COLUMN_NAME"), text("ASC_OR_DESC"), whole("CARDINALITY"), whole("PAGES"),
          text("FILTER_CONDITION")}},
        {"primarykeys",
         {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), text("COLUMN_NAME"), small("KEY_SEQ"),
          text("PK_NAME")}},
        {"typeinfo",
         {text("TYPE_NAME"), small("DATA_TYPE"), whole("COLUMN_SIZE"), text("LITERAL_PREFIX"),
          text("LITERAL_SUFFIX"), text("CREATE_PARAMS"), small("NULLABLE"), small("CASE_SENSITIVE"),
          small("SEARCHABLE"), small("UNSIGNED_ATTRIBUTE"), small("FIXED_PREC_SCALE"),
          small("AUTO_UNIQUE_VALUE"), text("LOCAL_TYPE_NAME"), small("MINIMUM_SCALE"), small("MAXIMUM_SCALE"),
          small("SQL_DATA_TYPE"), small("SQL_DATETIME_SUB"), whole("NUM_PREC_RADIX"),
          small("INTERVAL_PRECISION")}},
    };
    static const std::vector<ScriptColumn> none;
    auto found = columns.find(kind);
    return found == columns.end() ? none : found->second;
}

std::string TrimScript(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> SplitScript(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

ScriptValue ScriptValueOf(const std::string& text) {
    if (text == "NULL") return std::nullopt;
    return text;
}

// The parsed script.
struct Script {
    std::map<std::string, ScriptResult> Statements;
    std::map<std::string, ScriptResult> Catalogues;
    std::map<std::string, std::string> Info;
};

Script ReadScript(const std::string& path) {
    Script script;
    std::ifstream in(path);
    std::string line;
    ScriptResult* current = nullptr;
    bool catalogue = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = TrimScript(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        const size_t blank = trimmed.find(' ');
        const std::string word = trimmed.substr(0, blank);
        const std::string rest =
            blank == std::string::npos ? std::string() : TrimScript(trimmed.substr(blank));
        if (word == "statement") {
            current = &script.Statements[rest];
            catalogue = false;
        } else if (!CatalogueColumns(word).empty()) {
            current = &script.Catalogues[word];
            current->Columns = CatalogueColumns(word);
            catalogue = true;
        } else if (word == "info") {
            const size_t equals = rest.find('=');
            script.Info[rest.substr(0, equals)] = equals == std::string::npos ? "" : rest.substr(equals + 1);
        } else if (!current) {
            continue;
        } else if (word == "column") {
            std::istringstream parts(rest);
            ScriptColumn column;
            std::string type;
            parts >> column.Name >> type;
            column.Type = ScriptTypeOf(type);
            parts >> column.Size >> column.Digits;
            current->Columns.push_back(column);
        } else if (word == "row") {
            // The rest of the raw line: values may have outer blanks.
            const size_t after = line.find_first_not_of(" \t") + 4;
            const std::string values = after <= line.size() ? line.substr(after) : std::string();
            ScriptRow row(current->Columns.size());
            std::vector<std::string> cells = SplitScript(values, '|');
            for (size_t i = 0; i < cells.size(); ++i) {
                if (catalogue) {
                    const size_t equals = cells[i].find('=');
                    const std::string name = TrimScript(cells[i].substr(0, equals));
                    for (size_t c = 0; c < current->Columns.size(); ++c)
                        if (current->Columns[c].Name == name)
                            row[c] =
                                ScriptValueOf(equals == std::string::npos ? "" : cells[i].substr(equals + 1));
                } else if (i < row.size()) {
                    row[i] = ScriptValueOf(cells[i]);
                }
            }
            current->Rows.push_back(std::move(row));
        } else if (word == "affected") {
            current->Affected = std::atol(rest.c_str());
        } else if (word == "error") {
            const size_t space = rest.find(' ');
            current->ErrorState = rest.substr(0, space);
            current->ErrorText = space == std::string::npos ? "" : rest.substr(space + 1);
        }
    }
    return script;
}

// ---- text

std::string FromWide(const SQLWCHAR* text, SQLINTEGER length) {
    if (!text) return {};
    size_t units = 0;
    if (length == SQL_NTS)
        while (text[units])
            ++units;
    else
        units = static_cast<size_t>(std::max<SQLINTEGER>(length, 0));
    return korvo::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
}

std::u16string ToWide(const std::string& text) {
    return korvo::Utf8ToUtf16(text);
}

// Copies text into a buffer of bufferBytes, terminated; the byte length of
// the whole text goes to lengthBytes. SQL_SUCCESS_WITH_INFO when cut.
template <class Length>
SQLRETURN PutScriptText(const std::string& text, bool wide, SQLPOINTER buffer, SQLLEN bufferBytes,
                        Length* lengthBytes) {
    std::string bytes;
    if (wide) {
        std::u16string units = ToWide(text);
        bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
    } else {
        bytes = text;
    }
    const size_t terminator = wide ? sizeof(char16_t) : 1;
    if (lengthBytes) *lengthBytes = static_cast<Length>(bytes.size());
    if (!buffer || bufferBytes <= 0) return SQL_SUCCESS_WITH_INFO;
    size_t room = static_cast<size_t>(bufferBytes) - std::min(static_cast<size_t>(bufferBytes), terminator);
    if (wide) room -= room % sizeof(char16_t);
    const size_t copied = std::min(room, bytes.size());
    std::memcpy(buffer, bytes.data(), copied);
    std::memset(static_cast<char*>(buffer) + copied, 0,
                std::min(terminator, static_cast<size_t>(bufferBytes) - copied));
    return copied < bytes.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

std::string ScriptHex(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string ScriptUnhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// ---- handles

struct ScriptDiagnostic {
    std::string State;
    std::string Text;
};

struct ScriptHandle {
    std::vector<ScriptDiagnostic> Diagnostics;

    SQLRETURN Fail(const std::string& state, const std::string& text) {
        Diagnostics.push_back({state, "[Korvo scripted ODBC] " + text});
        return SQL_ERROR;
    }
};

struct ScriptEnv : ScriptHandle {};

struct ScriptDbc : ScriptHandle {
    bool Connected = false;
    bool AutoCommit = true;
    std::string JournalPath;
    Script Answers;

    void Journal(const std::string& line) const {
        if (JournalPath.empty()) return;
        if (FILE* file = std::fopen(JournalPath.c_str(), "a")) {
            std::fputs((line + "\n").c_str(), file);
            std::fclose(file);
        }
    }
};

struct ScriptParam {
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLSMALLINT SqlType = SQL_VARCHAR;
    SQLULEN Size = 0;
    SQLPOINTER Value = nullptr;
    SQLLEN BufferLength = 0;
    SQLLEN* Indicator = nullptr;
};

struct ScriptStmt : ScriptHandle {
    ScriptDbc* Dbc = nullptr;
    std::string Prepared;
    std::map<SQLUSMALLINT, ScriptParam> Params;
    // The open result: no columns when there is none.
    ScriptResult Result;
    bool Open = false;
    size_t Row = 0; // 1-based current row; 0 before the first fetch
    SQLUSMALLINT ReadColumn = 0;
    size_t ReadOffset = 0;
    // Stand-ins for the implicit descriptors unixODBC asks for.
    char Descriptors[4] = {};
};

template <class T> T* ScriptHandleOf(SQLHANDLE handle) {
    return static_cast<T*>(static_cast<ScriptHandle*>(handle));
}

// The text of a bound parameter's value for the journal.
std::string ScriptParamText(const ScriptParam& param) {
    if (param.Indicator && *param.Indicator == SQL_NULL_DATA) return "NULL";
    if (!param.Value) return "NULL";
    const SQLLEN length = param.Indicator ? *param.Indicator : param.BufferLength;
    switch (param.CType) {
    case SQL_C_SBIGINT:
        return std::to_string(*static_cast<const SQLBIGINT*>(param.Value));
    case SQL_C_SLONG:
    case SQL_C_LONG:
        return std::to_string(*static_cast<const SQLINTEGER*>(param.Value));
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        return std::to_string(*static_cast<const SQLSMALLINT*>(param.Value));
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        return std::to_string(*static_cast<const unsigned char*>(param.Value));
    case SQL_C_DOUBLE: {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *static_cast<const double*>(param.Value));
        return text;
    }
    case SQL_C_CHAR:
        return length == SQL_NTS
                   ? std::string(static_cast<const char*>(param.Value))
                   : std::string(static_cast<const char*>(param.Value), static_cast<size_t>(length));
    case SQL_C_WCHAR:
        return FromWide(static_cast<const SQLWCHAR*>(param.Value),
                        length == SQL_NTS ? SQL_NTS : static_cast<SQLINTEGER>(length / sizeof(SQLWCHAR)));
    case SQL_C_BINARY:
        return ScriptHex(param.Value, static_cast<size_t>(std::max<SQLLEN>(length, 0)));
    case SQL_C_TYPE_TIMESTAMP: {
        const auto* stamp = static_cast<const SQL_TIMESTAMP_STRUCT*>(param.Value);
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", stamp->year, stamp->month,
                      stamp->day, stamp->hour, stamp->minute, stamp->second,
                      static_cast<unsigned>(stamp->fraction / 1000000));
        return text;
    }
    case SQL_C_TYPE_DATE: {
        const auto* date = static_cast<const SQL_DATE_STRUCT*>(param.Value);
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", date->year, date->month, date->day);
        return text;
    }
    case SQL_C_TYPE_TIME: {
        const auto* time = static_cast<const SQL_TIME_STRUCT*>(param.Value);
        char text[48];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", time->hour, time->minute, time->second);
        return text;
    }
    default:
        return "?";
    }
}

void OpenScriptResult(ScriptStmt& stmt, ScriptResult result) {
    stmt.Result = std::move(result);
    stmt.Open = !stmt.Result.Columns.empty();
    stmt.Row = 0;
    stmt.ReadColumn = 0;
    stmt.ReadOffset = 0;
}

SQLRETURN RunScriptStatement(ScriptStmt& stmt, const std::string& text, const char* how) {
    ScriptDbc& dbc = *stmt.Dbc;
    dbc.Journal(std::string(how) + " " + text);
    for (const auto& [number, param] : stmt.Params)
        dbc.Journal("param " + std::to_string(number) + " " + ScriptTypeText(param.SqlType) + " " +
                    std::to_string(param.Size) + " " + ScriptParamText(param));
    auto found = dbc.Answers.Statements.find(TrimScript(text));
    if (found == dbc.Answers.Statements.end()) found = dbc.Answers.Statements.find("*");
    if (found == dbc.Answers.Statements.end()) return stmt.Fail("42000", "no answer for: " + text);
    if (!found->second.ErrorState.empty())
        return stmt.Fail(found->second.ErrorState, found->second.ErrorText);
    OpenScriptResult(stmt, found->second);
    return SQL_SUCCESS;
}

std::string ScriptArgument(SQLWCHAR* text, SQLSMALLINT length) {
    return text ? FromWide(text, length) : std::string("NULL");
}

// A catalogue call: the script's rows whose named columns equal the given arguments.
SQLRETURN RunScriptCatalogue(ScriptStmt& stmt, const std::string& kind,
                             const std::vector<std::pair<const char*, std::string>>& arguments) {
    std::string line = kind + " ";
    for (size_t i = 0; i < arguments.size(); ++i)
        line += (i ? "|" : "") + arguments[i].second;
    stmt.Dbc->Journal(line);
    ScriptResult result;
    auto found = stmt.Dbc->Answers.Catalogues.find(kind);
    if (found != stmt.Dbc->Answers.Catalogues.end()) result = found->second;
    result.Columns = CatalogueColumns(kind);
    std::erase_if(result.Rows, [&](const ScriptRow& row) {
        for (const auto& [column, value] : arguments) {
            // "%" (SQL_ALL_CATALOGS and the like) restricts nothing.
            if (!column || value == "NULL" || value.empty() || value == "%") continue;
            for (size_t c = 0; c < result.Columns.size(); ++c)
                if (result.Columns[c].Name == column && row[c] != value) return true;
        }
        return false;
    });
    OpenScriptResult(stmt, std::move(result));
    return SQL_SUCCESS;
}

// ---- reading values

SQLRETURN PutScriptFixed(const void* value, size_t size, SQLPOINTER target, SQLLEN* indicator) {
    if (target) std::memcpy(target, value, size);
    if (indicator) *indicator = static_cast<SQLLEN>(size);
    return SQL_SUCCESS;
}

SQLRETURN GetScriptData(ScriptStmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                        SQLLEN bufferLength, SQLLEN* indicator) {
    if (!stmt.Open || stmt.Row == 0 || stmt.Row > stmt.Result.Rows.size())
        return stmt.Fail("24000", "invalid cursor state");
    if (column < 1 || column > stmt.Result.Columns.size()) return stmt.Fail("07009", "invalid column number");
    const ScriptColumn& described = stmt.Result.Columns[column - 1];
    const ScriptValue& value = stmt.Result.Rows[stmt.Row - 1][column - 1];
    if (column != stmt.ReadColumn) {
        stmt.ReadColumn = column;
        stmt.ReadOffset = 0;
    }
    if (!value) {
        if (indicator) *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    const std::string& text = *value;
    if (cType == SQL_C_DEFAULT) cType = IsScriptBinary(described.Type) ? SQL_C_BINARY : SQL_C_CHAR;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: {
        std::string bytes;
        if (cType == SQL_C_BINARY) {
            bytes = IsScriptBinary(described.Type) ? ScriptUnhex(text) : text;
        } else if (cType == SQL_C_WCHAR) {
            std::u16string units = ToWide(text);
            bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
        } else {
            bytes = text;
        }
        if (stmt.ReadOffset > 0 && stmt.ReadOffset >= bytes.size()) return SQL_NO_DATA;
        const size_t terminator = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
        const size_t left = bytes.size() - stmt.ReadOffset;
        size_t room = static_cast<size_t>(std::max<SQLLEN>(bufferLength, 0));
        room = room > terminator ? room - terminator : 0;
        if (cType == SQL_C_WCHAR) room -= room % 2;
        const size_t copied = std::min(room, left);
        if (target) {
            std::memcpy(target, bytes.data() + stmt.ReadOffset, copied);
            if (terminator && static_cast<size_t>(bufferLength) >= copied + terminator)
                std::memset(static_cast<char*>(target) + copied, 0, terminator);
        }
        if (indicator) *indicator = static_cast<SQLLEN>(left);
        stmt.ReadOffset += copied;
        if (copied < left) {
            stmt.Diagnostics.push_back({"01004", "String data, right truncated"});
            return SQL_SUCCESS_WITH_INFO;
        }
        if (bytes.empty()) stmt.ReadOffset = 1; // the next read of it answers SQL_NO_DATA
        return SQL_SUCCESS;
    }
    case SQL_C_SBIGINT: {
        const SQLBIGINT number = text == "true"    ? 1
                                 : text == "false" ? 0
                                                   : std::strtoll(text.c_str(), nullptr, 10);
        return PutScriptFixed(&number, sizeof number, target, indicator);
    }
    case SQL_C_SLONG:
    case SQL_C_LONG: {
        const auto number = static_cast<SQLINTEGER>(std::strtol(text.c_str(), nullptr, 10));
        return PutScriptFixed(&number, sizeof number, target, indicator);
    }
    case SQL_C_SSHORT:
    case SQL_C_SHORT: {
        const auto number = static_cast<SQLSMALLINT>(std::strtol(text.c_str(), nullptr, 10));
        return PutScriptFixed(&number, sizeof number, target, indicator);
    }
    case SQL_C_BIT: {
        const unsigned char bit =
            text == "true" || (text != "false" && std::strtol(text.c_str(), nullptr, 10) != 0);
        return PutScriptFixed(&bit, sizeof bit, target, indicator);
    }
    case SQL_C_DOUBLE: {
        const double number = std::strtod(text.c_str(), nullptr);
        return PutScriptFixed(&number, sizeof number, target, indicator);
    }
    case SQL_C_FLOAT: {
        const auto number = static_cast<float>(std::strtod(text.c_str(), nullptr));
        return PutScriptFixed(&number, sizeof number, target, indicator);
    }
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME: {
        unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        if (cType == SQL_C_TYPE_TIME)
            std::sscanf(text.c_str(), "%u:%u:%u", &hour, &minute, &second);
        else
            std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute, &second,
                        &millisecond);
        if (cType == SQL_C_TYPE_DATE) {
            SQL_DATE_STRUCT date{static_cast<SQLSMALLINT>(year), static_cast<SQLUSMALLINT>(month),
                                 static_cast<SQLUSMALLINT>(day)};
            return PutScriptFixed(&date, sizeof date, target, indicator);
        }
        if (cType == SQL_C_TYPE_TIME) {
            SQL_TIME_STRUCT time{static_cast<SQLUSMALLINT>(hour), static_cast<SQLUSMALLINT>(minute),
                                 static_cast<SQLUSMALLINT>(second)};
            return PutScriptFixed(&time, sizeof time, target, indicator);
        }
        SQL_TIMESTAMP_STRUCT stamp{};
        stamp.year = static_cast<SQLSMALLINT>(year);
        stamp.month = static_cast<SQLUSMALLINT>(month);
        stamp.day = static_cast<SQLUSMALLINT>(day);
        stamp.hour = static_cast<SQLUSMALLINT>(hour);
        stamp.minute = static_cast<SQLUSMALLINT>(minute);
        stamp.second = static_cast<SQLUSMALLINT>(second);
        stamp.fraction = millisecond * 1000000u;
        return PutScriptFixed(&stamp, sizeof stamp, target, indicator);
    }
    default:
        return stmt.Fail("HY003", "C type " + std::to_string(cType) + " not supported");
    }
}

// ---- information

struct ScriptInfoItem {
    const char* Name;
    SQLUSMALLINT Item;
    char Kind; // 's' text, 'h' 16-bit, 'i' 32-bit
    const char* Default;
};

constexpr ScriptInfoItem ScriptInfoItems[] = {
    {"DRIVER_ODBC_VER", SQL_DRIVER_ODBC_VER, 's', "03.80"},
    {"DRIVER_NAME", SQL_DRIVER_NAME, 's', "korvo_scripted_odbc.so"},
    {"DRIVER_VER", SQL_DRIVER_VER, 's', "01.00.0000"},
    {"DBMS_NAME", SQL_DBMS_NAME, 's', "Korvo scripted"},
    {"DBMS_VER", SQL_DBMS_VER, 's', "01.00.0000"},
    {"DATABASE_NAME", SQL_DATABASE_NAME, 's', "scripted"},
    {"KEYWORDS", SQL_KEYWORDS, 's', ""},
    {"IDENTIFIER_QUOTE_CHAR", SQL_IDENTIFIER_QUOTE_CHAR, 's', "\""},
    {"CATALOG_NAME_SEPARATOR", SQL_CATALOG_NAME_SEPARATOR, 's', "."},
    {"SEARCH_PATTERN_ESCAPE", SQL_SEARCH_PATTERN_ESCAPE, 's', "\\"},
    {"DATA_SOURCE_READ_ONLY", SQL_DATA_SOURCE_READ_ONLY, 's', "N"},
    {"MAX_CATALOG_NAME_LEN", SQL_MAX_CATALOG_NAME_LEN, 'h', "0"},
    {"MAX_COLUMN_NAME_LEN", SQL_MAX_COLUMN_NAME_LEN, 'h', "0"},
    {"MAX_IDENTIFIER_LEN", SQL_MAX_IDENTIFIER_LEN, 'h', "0"},
    {"MAX_SCHEMA_NAME_LEN", SQL_MAX_SCHEMA_NAME_LEN, 'h', "0"},
    {"MAX_TABLE_NAME_LEN", SQL_MAX_TABLE_NAME_LEN, 'h', "0"},
    {"MAX_USER_NAME_LEN", SQL_MAX_USER_NAME_LEN, 'h', "0"},
    {"CURSOR_COMMIT_BEHAVIOR", SQL_CURSOR_COMMIT_BEHAVIOR, 'h', "2"},
    {"CURSOR_ROLLBACK_BEHAVIOR", SQL_CURSOR_ROLLBACK_BEHAVIOR, 'h', "2"},
    {"TXN_CAPABLE", SQL_TXN_CAPABLE, 'h', "2"},
    {"GETDATA_EXTENSIONS", SQL_GETDATA_EXTENSIONS, 'i', "15"},
};

SQLRETURN GetScriptInfo(ScriptDbc& dbc, SQLUSMALLINT item, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT* length, bool wide) {
    for (const ScriptInfoItem& entry : ScriptInfoItems) {
        if (entry.Item != item) continue;
        auto given = dbc.Answers.Info.find(entry.Name);
        const std::string text = given == dbc.Answers.Info.end() ? entry.Default : given->second;
        if (entry.Kind == 's') return PutScriptText(text, wide, value, bufferLength, length);
        if (entry.Kind == 'h') {
            const auto number = static_cast<SQLUSMALLINT>(std::strtoul(text.c_str(), nullptr, 10));
            if (value) std::memcpy(value, &number, sizeof number);
            if (length) *length = sizeof number;
        } else {
            const auto number = static_cast<SQLUINTEGER>(std::strtoul(text.c_str(), nullptr, 10));
            if (value) std::memcpy(value, &number, sizeof number);
            if (length) *length = sizeof number;
        }
        return SQL_SUCCESS;
    }
    // Anything else: a zero number.
    if (value && bufferLength >= 4) std::memset(value, 0, 4);
    if (length) *length = 4;
    return SQL_SUCCESS;
}

// A keyword's value in a connection string ("KEY=value;..."), without regard to case.
std::string ScriptConnectValue(const std::string& text, const char* key) {
    for (const std::string& part : SplitScript(text, ';')) {
        const size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        if (!korvo::SameText(TrimScript(part.substr(0, equals)), key)) continue;
        std::string value = TrimScript(part.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

// ---- handles

KORVO_ODBC_ENTRY SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = static_cast<ScriptHandle*>(new ScriptEnv);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        *output = static_cast<ScriptHandle*>(new ScriptDbc);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
        auto* stmt = new ScriptStmt;
        stmt->Dbc = ScriptHandleOf<ScriptDbc>(input);
        *output = static_cast<ScriptHandle*>(stmt);
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

KORVO_ODBC_ENTRY SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV:
        delete ScriptHandleOf<ScriptEnv>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete ScriptHandleOf<ScriptDbc>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        delete ScriptHandleOf<ScriptStmt>(handle);
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

KORVO_ODBC_ENTRY SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                         SQLINTEGER* length) {
    if (attribute == SQL_ATTR_ODBC_VERSION && value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
    if (length) *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
}

namespace {

SQLRETURN SetScriptConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value) {
    ScriptDbc& dbc = *ScriptHandleOf<ScriptDbc>(handle);
    dbc.Diagnostics.clear();
    if (attribute == SQL_ATTR_AUTOCOMMIT) {
        dbc.AutoCommit = reinterpret_cast<SQLULEN>(value) == SQL_AUTOCOMMIT_ON;
        if (dbc.Connected) dbc.Journal(dbc.AutoCommit ? "autocommit on" : "autocommit off");
    }
    return SQL_SUCCESS;
}

SQLRETURN GetScriptConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value) {
    ScriptDbc& dbc = *ScriptHandleOf<ScriptDbc>(handle);
    SQLUINTEGER number = 0;
    if (attribute == SQL_ATTR_AUTOCOMMIT) number = dbc.AutoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (attribute == SQL_ATTR_CONNECTION_DEAD) number = SQL_CD_FALSE;
    if (value) std::memcpy(value, &number, sizeof number);
    return SQL_SUCCESS;
}

} // namespace

KORVO_ODBC_ENTRY SQLRETURN SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER) {
    return SetScriptConnectAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER) {
    return SetScriptConnectAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER, SQLINTEGER* length) {
    if (length) *length = sizeof(SQLUINTEGER);
    return GetScriptConnectAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER, SQLINTEGER* length) {
    if (length) *length = sizeof(SQLUINTEGER);
    return GetScriptConnectAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLDriverConnectW(SQLHDBC handle, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength,
                                             SQLWCHAR* out, SQLSMALLINT outLength, SQLSMALLINT* outWritten,
                                             SQLUSMALLINT) {
    ScriptDbc& dbc = *ScriptHandleOf<ScriptDbc>(handle);
    dbc.Diagnostics.clear();
    const std::string text = FromWide(in, inLength);
    std::string script = ScriptConnectValue(text, "Script");
    if (script.empty()) script = ScriptConnectValue(text, "SERVER");
    if (script.empty()) script = ScriptConnectValue(text, "DBQ");
    if (script.empty()) return dbc.Fail("08001", "no script file in the connection string");
    if (!std::ifstream(script)) return dbc.Fail("08001", "cannot read the script file " + script);
    dbc.JournalPath = ScriptConnectValue(text, "Journal");
    if (dbc.JournalPath.empty()) dbc.JournalPath = script + ".journal";
    dbc.Answers = ReadScript(script);
    dbc.Connected = true;
    dbc.Journal("connect");
    if (out && outLength > 0) out[0] = 0;
    if (outWritten) *outWritten = 0;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLDisconnect(SQLHDBC handle) {
    ScriptDbc& dbc = *ScriptHandleOf<ScriptDbc>(handle);
    dbc.Journal("disconnect");
    dbc.Connected = false;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    if (type != SQL_HANDLE_DBC) return SQL_SUCCESS;
    ScriptHandleOf<ScriptDbc>(handle)->Journal(completion == SQL_COMMIT ? "commit" : "rollback");
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT item, SQLPOINTER value,
                                       SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    return GetScriptInfo(*ScriptHandleOf<ScriptDbc>(handle), item, value, bufferLength, length, true);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetInfo(SQLHDBC handle, SQLUSMALLINT item, SQLPOINTER value,
                                      SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    return GetScriptInfo(*ScriptHandleOf<ScriptDbc>(handle), item, value, bufferLength, length, false);
}

// ---- statements

namespace {

SQLRETURN GetScriptStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    SQLPOINTER pointer = nullptr;
    switch (attribute) {
    case SQL_ATTR_APP_ROW_DESC:
        pointer = &stmt.Descriptors[0];
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        pointer = &stmt.Descriptors[1];
        break;
    case SQL_ATTR_IMP_ROW_DESC:
        pointer = &stmt.Descriptors[2];
        break;
    case SQL_ATTR_IMP_PARAM_DESC:
        pointer = &stmt.Descriptors[3];
        break;
    default:
        break;
    }
    if (value) std::memcpy(value, &pointer, sizeof pointer);
    return SQL_SUCCESS;
}

} // namespace

KORVO_ODBC_ENTRY SQLRETURN SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLSetStmtAttrW(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                          SQLINTEGER*) {
    return GetScriptStmtAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER, SQLINTEGER*) {
    return GetScriptStmtAttr(handle, attribute, value);
}

KORVO_ODBC_ENTRY SQLRETURN SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    stmt.Prepared = FromWide(text, length);
    stmt.Dbc->Journal("prepare " + stmt.Prepared);
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLExecute(SQLHSTMT handle) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptStatement(stmt, stmt.Prepared, "execute");
}

KORVO_ODBC_ENTRY SQLRETURN SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptStatement(stmt, FromWide(text, length), "direct");
}

KORVO_ODBC_ENTRY SQLRETURN SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT,
                                            SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT,
                                            SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    stmt.Params[number] = {cType, sqlType, size, value, bufferLength, indicator};
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    if (option == SQL_CLOSE) stmt.Open = false;
    if (option == SQL_RESET_PARAMS) stmt.Params.clear();
    if (option == SQL_DROP) delete &stmt;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLCloseCursor(SQLHSTMT handle) {
    ScriptHandleOf<ScriptStmt>(handle)->Open = false;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLCancel(SQLHSTMT) {
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLMoreResults(SQLHSTMT) {
    return SQL_NO_DATA;
}

KORVO_ODBC_ENTRY SQLRETURN SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    *count = stmt.Open ? static_cast<SQLSMALLINT>(stmt.Result.Columns.size()) : 0;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
    *count = ScriptHandleOf<ScriptStmt>(handle)->Result.Affected;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT number, SQLWCHAR* name,
                                           SQLSMALLINT nameUnits, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                           SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    if (number < 1 || number > stmt.Result.Columns.size()) return stmt.Fail("07009", "invalid column number");
    const ScriptColumn& column = stmt.Result.Columns[number - 1];
    SQLSMALLINT bytes = 0;
    PutScriptText(column.Name, true, name, static_cast<SQLLEN>(nameUnits) * 2, &bytes);
    if (nameLength) *nameLength = static_cast<SQLSMALLINT>(bytes / 2);
    if (type) *type = column.Type;
    if (size) *size = column.Size;
    if (digits) *digits = column.Digits;
    if (nullable) *nullable = SQL_NULLABLE_UNKNOWN;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT number, SQLUSMALLINT field,
                                            SQLPOINTER text, SQLSMALLINT textBytes, SQLSMALLINT* textLength,
                                            SQLLEN* numeric) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    if (number < 1 || number > stmt.Result.Columns.size()) return stmt.Fail("07009", "invalid column number");
    const ScriptColumn& column = stmt.Result.Columns[number - 1];
    switch (field) {
    case SQL_DESC_TYPE_NAME:
        return PutScriptText(ScriptTypeText(column.Type), true, text, textBytes, textLength);
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
        return PutScriptText(column.Name, true, text, textBytes, textLength);
    case SQL_DESC_UNSIGNED:
        if (numeric) *numeric = SQL_FALSE;
        return SQL_SUCCESS;
    default:
        if (numeric) *numeric = 0;
        return SQL_SUCCESS;
    }
}

KORVO_ODBC_ENTRY SQLRETURN SQLFetch(SQLHSTMT handle) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    if (!stmt.Open) return stmt.Fail("24000", "invalid cursor state");
    stmt.ReadColumn = 0;
    stmt.ReadOffset = 0;
    if (stmt.Row >= stmt.Result.Rows.size()) {
        stmt.Row = stmt.Result.Rows.size() + 1;
        return SQL_NO_DATA;
    }
    ++stmt.Row;
    return SQL_SUCCESS;
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType,
                                      SQLPOINTER target, SQLLEN bufferLength, SQLLEN* indicator) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return GetScriptData(stmt, column, cType, target, bufferLength, indicator);
}

namespace {

const ScriptDiagnostic* ScriptDiagnosticOf(SQLHANDLE handle, SQLSMALLINT record) {
    if (!handle) return nullptr;
    const std::vector<ScriptDiagnostic>& diagnostics = static_cast<ScriptHandle*>(handle)->Diagnostics;
    if (record < 1 || static_cast<size_t>(record) > diagnostics.size()) return nullptr;
    return &diagnostics[static_cast<size_t>(record - 1)];
}

SQLRETURN GetScriptDiagRec(SQLHANDLE handle, SQLSMALLINT record, SQLPOINTER state, SQLINTEGER* native,
                           SQLPOINTER text, SQLSMALLINT textUnits, SQLSMALLINT* textLength, bool wide) {
    if (!handle) return SQL_INVALID_HANDLE;
    const ScriptDiagnostic* diagnostic = ScriptDiagnosticOf(handle, record);
    if (!diagnostic) return SQL_NO_DATA;
    if (state)
        PutScriptText(diagnostic->State, wide, state, wide ? 12 : 6, static_cast<SQLSMALLINT*>(nullptr));
    if (native) *native = 0;
    SQLSMALLINT bytes = 0;
    const SQLLEN unit = wide ? 2 : 1;
    const SQLRETURN rc =
        PutScriptText(diagnostic->Text, wide, text, static_cast<SQLLEN>(textUnits) * unit, &bytes);
    if (textLength) *textLength = static_cast<SQLSMALLINT>(bytes / unit);
    return rc;
}

SQLRETURN GetScriptDiagField(SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                             SQLSMALLINT bufferLength, SQLSMALLINT* length, bool wide) {
    if (!handle) return SQL_INVALID_HANDLE;
    if (field == SQL_DIAG_NUMBER) {
        const auto count = static_cast<SQLINTEGER>(static_cast<ScriptHandle*>(handle)->Diagnostics.size());
        if (value) std::memcpy(value, &count, sizeof count);
        return SQL_SUCCESS;
    }
    if (record == 0) {
        if (value && bufferLength >= static_cast<SQLSMALLINT>(sizeof(SQLLEN)))
            std::memset(value, 0, sizeof(SQLLEN));
        return SQL_SUCCESS;
    }
    const ScriptDiagnostic* diagnostic = ScriptDiagnosticOf(handle, record);
    if (!diagnostic) return SQL_NO_DATA;
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return PutScriptText(diagnostic->State, wide, value, bufferLength, length);
    case SQL_DIAG_MESSAGE_TEXT:
        return PutScriptText(diagnostic->Text, wide, value, bufferLength, length);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return PutScriptText("ODBC 3.0", wide, value, bufferLength, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return PutScriptText("", wide, value, bufferLength, length);
    default:
        if (value) std::memset(value, 0, sizeof(SQLINTEGER));
        return SQL_SUCCESS;
    }
}

} // namespace

KORVO_ODBC_ENTRY SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                         SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT textUnits,
                                         SQLSMALLINT* textLength) {
    return GetScriptDiagRec(handle, record, state, native, text, textUnits, textLength, false);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record,
                                           SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                                           SQLSMALLINT* length) {
    return GetScriptDiagField(handle, record, field, value, bufferLength, length, false);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record,
                                            SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                                            SQLSMALLINT* length) {
    return GetScriptDiagField(handle, record, field, value, bufferLength, length, true);
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                          SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT textUnits,
                                          SQLSMALLINT* textLength) {
    return GetScriptDiagRec(handle, record, state, native, text, textUnits, textLength, true);
}

// ---- catalogue functions

KORVO_ODBC_ENTRY SQLRETURN SQLTablesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                      SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                      SQLSMALLINT tableLength, SQLWCHAR* type, SQLSMALLINT typeLength) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptCatalogue(stmt, "tables",
                              {{"TABLE_CAT", ScriptArgument(catalog, catalogLength)},
                               {"TABLE_SCHEM", ScriptArgument(schema, schemaLength)},
                               {"TABLE_NAME", ScriptArgument(table, tableLength)},
                               {nullptr, ScriptArgument(type, typeLength)}});
}

KORVO_ODBC_ENTRY SQLRETURN SQLColumnsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                       SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                       SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptCatalogue(stmt, "columns",
                              {{"TABLE_CAT", ScriptArgument(catalog, catalogLength)},
                               {"TABLE_SCHEM", ScriptArgument(schema, schemaLength)},
                               {"TABLE_NAME", ScriptArgument(table, tableLength)},
                               {"COLUMN_NAME", ScriptArgument(column, columnLength)}});
}

KORVO_ODBC_ENTRY SQLRETURN SQLStatisticsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                          SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                          SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptCatalogue(stmt, "statistics",
                              {{"TABLE_CAT", ScriptArgument(catalog, catalogLength)},
                               {"TABLE_SCHEM", ScriptArgument(schema, schemaLength)},
                               {"TABLE_NAME", ScriptArgument(table, tableLength)}});
}

KORVO_ODBC_ENTRY SQLRETURN SQLPrimaryKeysW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                           SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                           SQLSMALLINT tableLength) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptCatalogue(stmt, "primarykeys",
                              {{"TABLE_CAT", ScriptArgument(catalog, catalogLength)},
                               {"TABLE_SCHEM", ScriptArgument(schema, schemaLength)},
                               {"TABLE_NAME", ScriptArgument(table, tableLength)}});
}

KORVO_ODBC_ENTRY SQLRETURN SQLGetTypeInfoW(SQLHSTMT handle, SQLSMALLINT type) {
    ScriptStmt& stmt = *ScriptHandleOf<ScriptStmt>(handle);
    stmt.Diagnostics.clear();
    return RunScriptCatalogue(stmt, "typeinfo", {{nullptr, std::to_string(type)}});
}

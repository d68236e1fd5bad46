// Plain routines of the SQLite driver.
#include "db/sqlite/SqliteUtils.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "base/XStrUtils.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr int32_t kStepCost = 10; // milliseconds per attempt, and the pause between attempts

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Wildcard match of ASCII text: "*" any run, "?" one character.
bool MatchesPattern(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip)
            if (MatchesPattern(text.substr(skip), pattern.substr(1))) return true;
        return false;
    }
    if (text.empty()) return false;
    if (pattern.front() != '?' && std::toupper(static_cast<unsigned char>(pattern.front())) !=
                                      std::toupper(static_cast<unsigned char>(text.front())))
        return false;
    return MatchesPattern(text.substr(1), pattern.substr(1));
}

// The integer of count characters from 1-based position pos (as far as the
// text goes); 0 when that is no number.
int NumberAt(std::string_view text, size_t pos, size_t count) {
    if (pos > text.size()) return 0;
    return StrToIntDef(text.substr(pos - 1, count), 0);
}

TDateTime DateOrZero(int year, int month, int day) {
    TDateTime date = 0;
    if (year == 0 || month == 0 || day == 0 || !TryEncodeDate(year, month, day, date)) return 0;
    return date;
}

// The time added to the date (taken away from a date before the epoch);
// the date alone when the time is impossible.
TDateTime WithTime(TDateTime date, int hours, int minutes, int seconds) {
    TDateTime time = 0;
    if (!TryEncodeTime(hours, minutes, seconds, 0, time)) return date;
    return date < 0 ? date - time : date + time;
}

TDateTime ParseIsoForm(std::string_view text) {
    TDateTime date = 0;
    std::string_view rest = text;
    if (text.size() >= 10) {
        date = DateOrZero(NumberAt(text, 1, 4), NumberAt(text, 6, 2), NumberAt(text, 9, 2));
        rest = text.size() >= 12 ? text.substr(11, 8) : std::string_view();
    }
    if (rest.size() >= 8)
        date = WithTime(date, NumberAt(rest, 1, 2), NumberAt(rest, 4, 2), NumberAt(rest, 7, 2));
    return date;
}

TDateTime ParseCompactForm(std::string_view text) {
    const size_t length = text.size();
    const size_t yearDigits = length == 14 || length == 8 ? 4 : 2;
    const int year = NumberAt(text, 1, yearDigits);
    // Each later field is two digits, read when the text reaches its start.
    int fields[5] = {};
    size_t pos = yearDigits + 1;
    for (int& field : fields) {
        if (length >= pos) field = NumberAt(text, pos, 2);
        pos += 2;
    }
    return WithTime(DateOrZero(year, fields[0], fields[1]), fields[2], fields[3], fields[4]);
}

std::string TwoDigits(int value) {
    return IntToZeroPaddedStr(value, 2, false);
}

std::string DateText(const DateParts& date) {
    return IntToZeroPaddedStr(date.Year, 4, false) + "-" + TwoDigits(date.Month) + "-" + TwoDigits(date.Day);
}

std::string TimeText(const TimeParts& time) {
    return TwoDigits(time.Hour) + ":" + TwoDigits(time.Minute) + ":" + TwoDigits(time.Second);
}

} // namespace

// ---- type names

TZeDbDataType SqliteDeclTypeToDataType(std::string_view declType) {
    for (const TSqliteTypeAccordance& accordance : SqliteTypeAccordances)
        if (SameText(declType, accordance.Name)) return accordance.DataType;
    return zdtString;
}

std::string_view SqliteDataTypeName(TZeDbDataType type) {
    for (const TSqliteTypeAccordance& accordance : SqliteTypeAccordances)
        if (accordance.DataType == DataTypeCategory(type)) return accordance.Name;
    return "VARCHAR";
}

// ---- statements

bool SqliteReturnsRows(std::string_view sql) {
    const std::string trimmed = Trim(sql);
    const std::string_view text(trimmed);
    const auto blank = std::find_if(text.begin(), text.end(), IsBlank);
    const std::string_view word = text.substr(0, static_cast<size_t>(blank - text.begin()));
    return std::none_of(SqliteNoRowsKeywords.begin(), SqliteNoRowsKeywords.end(),
                        [word](std::string_view keyword) { return SameText(word, keyword); });
}

std::string TSqliteSQLConverter::Convert(std::string_view sql) {
    const std::string trimmed = Trim(sql);
    if (!trimmed.starts_with("INSERT") && !trimmed.starts_with("UPDATE")) return std::string(sql);
    out_.clear();
    identifier_.clear();
    state_ = TState::Normal;
    out_.reserve(sql.size());
    for (const char c : sql)
        Feed(c);
    if (state_ == TState::AfterIdentifier && !identifier_.empty()) out_ += "[" + identifier_ + "]";
    return std::move(out_);
}

void TSqliteSQLConverter::Feed(char c) {
    switch (state_) {
    case TState::Normal:
        if (c == '"' || c == '[') {
            identifier_.clear();
            state_ = c == '"' ? TState::QuotedIdentifier : TState::BracketIdentifier;
        } else {
            out_ += c;
            if (c == '\'') state_ = TState::StringLiteral;
        }
        break;
    case TState::StringLiteral:
        out_ += c;
        if (c == '\'') state_ = TState::Normal;
        break;
    case TState::BracketIdentifier:
    case TState::QuotedIdentifier:
        if (c == (state_ == TState::BracketIdentifier ? ']' : '"'))
            state_ = TState::AfterIdentifier;
        else
            identifier_ += c;
        break;
    case TState::AfterIdentifier:
        // A point drops the qualifier before it.
        if (c != '.') out_ += "[" + identifier_ + "]" + c;
        state_ = TState::Normal;
        break;
    }
}

// ---- dates and times

std::string SqliteDateTimeText(TDateTime value, TZeDbDataType type) {
    DateParts date;
    TimeParts time;
    DecodeDateTime(value, date, time);
    switch (type) {
    case zdtDate:
        return DateText(date);
    case zdtTime:
        return TimeText(time);
    default:
        return DateText(date) + " " + TimeText(time);
    }
}

TDateTime ParseSqliteDateTime(std::string_view text, TZeDbDataType type) {
    // (The date pattern is split so that no "??-" reads as a trigraph.)
    const bool isoForm = type == zdtTime ? MatchesPattern(text, "*??:??:??*")
                                         : MatchesPattern(text, "????"
                                                                "-??"
                                                                "-??*");
    const TDateTime value = isoForm ? ParseIsoForm(text) : ParseCompactForm(text);
    switch (type) {
    case zdtDate:
        return DateOf(value);
    case zdtTime:
        return TimeOf(value);
    default:
        return value;
    }
}

// ---- steps and errors

int SqliteStepWithBudget(const std::function<int()>& step, int32_t budgetMs) {
    for (int32_t left = budgetMs; left > 0; left -= kStepCost) {
        const int result = step();
        if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return result;
        if (result == SQLITE_BUSY) throw EZeDbException("Database Locked");
        CheckSqliteResult(result);
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepCost));
    }
    throw EZeDbException("sqlite timeout [" + IntToStr(budgetMs) + "] ms");
}

int SqliteStep(sqlite3_stmt* stmt, int32_t budgetMs) {
    try {
        return SqliteStepWithBudget([stmt] { return sqlite3_step(stmt); }, budgetMs);
    } catch (...) {
        // A failed step would otherwise fail the next reset with its code.
        sqlite3_reset(stmt);
        throw;
    }
}

bool SqliteStatementReadOnly(sqlite3_stmt* stmt) {
    using TReadOnly = int (*)(sqlite3_stmt*);
    static constexpr std::string_view names[] = {"sqlite3_stmt_readonly"};
    // Bound once per process; a library without it raises on every call.
    static const TReadOnly readOnly = [] {
        return reinterpret_cast<TReadOnly>(LoadedSqliteLibrary().BindEntryPointSet(names).front());
    }();
    return readOnly(stmt) != 0;
}

void CheckSqliteError(sqlite3* db, int code, std::string_view context) {
    if (code == SQLITE_OK) return;
    const char* message = sqlite3_errmsg(db);
    std::string text = message ? message : "";
    if (!context.empty()) text.append("\r\n").append(context);
    throw EZeDbException(text);
}

// ---- schema

void CheckTableDefNames(std::string_view table, const TTableDef& def) {
    CheckSqlName(table);
    for (int32_t i = 0; i < def.Fields.Count(); ++i)
        CheckSqlName(def.Fields[i].Name);
    for (int32_t i = 0; i < def.Indexes.Count(); ++i)
        for (const std::string& field : def.Indexes[i].Fields)
            CheckSqlName(field);
}

std::string SqliteCreateIndexSql(std::string_view name, std::string_view table, const TIndexDef& index) {
    std::string sql = "CREATE ";
    sql += SqliteUniqueWord[index.Unique];
    sql += " INDEX \"";
    sql += name;
    sql += "\" ON \"";
    sql += table;
    sql += "\" (";
    sql += index.FieldsText(",", "[", "]");
    sql += ") ";
    return sql;
}

std::string TSqliteUtils::BuildCreateTableSql(const std::string& table, const TTableDef& def) const {
    CheckTableDefNames(table, def);
    std::string sql = "CREATE TABLE [" + table + "] (";
    for (int32_t i = 0; i < def.Fields.Count(); ++i) {
        const TFieldDef& field = def.Fields[i];
        if (i > 0) sql += ",";
        sql += " [" + field.Name + "] ";
        sql += SqliteDataTypeName(field.DataType);
        if (field.DataType == zdtString) {
            sql += "(";
            sql += IntToStr(field.Size);
            sql += ")";
        }
        sql += SqliteRequiredSuffix[field.Required];
    }
    if (const TIndexDef* primary = def.Indexes.GetPrimary()) {
        sql += ", PRIMARY KEY (";
        sql += primary->FieldsText(",", "[", "]");
        sql += ")";
    }
    sql += ");";
    return sql;
}

} // namespace korvo

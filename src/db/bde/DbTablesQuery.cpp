// Queries: statements with named parameters on the database's private SQL
// connection, or on a server database's ADO connection with the parameters
// bound to "?" markers; results read forward.
#include "db/bde/DbTables.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>

#include "db/bde/PxSqlTables.h"
#include "db/sqlite/SqliteBoundedFunctions.h"
#include "db/sqlite/SqliteUtils.h"
#include "platform/ado/Ado.h"

namespace korvo::bde {

namespace {

// Plain ASCII tests, free of the locale. A digit may start a name too, and a byte of a UTF-8
// letter ends one.
bool IsSqlParamNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A column value by field type; an expression column (ftUnknown) by its
// value's own type.
Variant QueryColumnValue(sqlite3_stmt* stmt, int column, TFieldType type) {
    // Read before any value is fetched: SQLite leaves the storage type undefined once a column
    // call has converted the value.
    const int kind = sqlite3_column_type(stmt, column);
    if (kind == SQLITE_NULL) return Variant::Null();
    // The pointer is fetched before the size, the order SQLite asks for, since the first call may
    // convert the value. A blob of length zero gives a null pointer and so an empty array.
    const auto bytesOf = [&] {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return Variant::CreateByteArray(std::span<const uint8_t>(p, p ? size_t(size) : 0));
    };
    const auto textOf = [&] {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return Variant(std::string(p ? p : "", p ? size_t(sqlite3_column_bytes(stmt, column)) : 0));
    };
    // The field's type wins over the way SQLite stored this value; the column calls convert where
    // the two differ.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return Variant(int32_t(sqlite3_column_int64(stmt, column)));
    case ftLargeint:
        return Variant(int64_t(sqlite3_column_int64(stmt, column)));
    case ftBoolean:
        return Variant(sqlite3_column_int64(stmt, column) != 0);
    case ftFloat:
        return Variant(sqlite3_column_double(stmt, column));
    case ftCurrency:
        return Variant(Currency::FromDouble(sqlite3_column_double(stmt, column)));
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Variant::FromDate(sqlite3_column_double(stmt, column));
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
        return textOf();
    case ftUnknown:
        break;
    default:
        // The remaining types are read as bytes, except that a value stored as text stays text.
        return kind == SQLITE_TEXT ? textOf() : bytesOf();
    }
    // Reached for ftUnknown alone, so two rows of the same column may give different variant
    // types.
    switch (kind) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
        // 2147483647 still becomes a 32-bit value, 2147483648 a 64-bit one.
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
            return Variant(int32_t(value));
        return Variant(int64_t(value));
    }
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return textOf();
    default:
        return bytesOf();
    }
}

// The type an expression column takes from its first value.
TFieldType QueryExpressionType(sqlite3_stmt* stmt, int column, int& size) {
    size = 0;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
        return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()
                   ? ftInteger
                   : ftLargeint;
    }
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_TEXT:
        size = 255;
        return ftString;
    case SQLITE_BLOB:
        return ftBlob;
    // A Null tells nothing about the column; the field stays ftUnknown and QueryColumnValue then
    // decides row by row.
    default:
        return ftUnknown;
    }
}

// The text SQLite is given: INSERT and UPDATE statements, whatever the case
// of their first word, get the SQLite driver's name reduction (a column
// qualified by its table becomes the bare column).
std::string QuerySqliteText(const std::string& sql) {
    // A blank text goes back unchanged. SQLite makes no statement of it, which Prepare reports.
    const size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return sql;
    std::string text = sql;
    // Only the six letters of the word are raised, so "  insert into T" becomes "  INSERT INTO T".
    // A match proves that six characters are there, which keeps the loop inside the text.
    if (SameText(std::string_view(text).substr(start, 6), "INSERT") ||
        SameText(std::string_view(text).substr(start, 6), "UPDATE"))
        for (size_t i = start; i < start + 6; ++i)
            text[i] = char(std::toupper((unsigned char)text[i]));
    // The tables are the folder's files, which no index of SQLite's serves:
    // LIKE and GLOB are the bounded ones but for a prefix.
    return BoundSqlitePatternOperators(TSqliteSQLConverter().Convert(text));
}

} // namespace

// One pass copies the text and replaces each marker. "a=:P1 and b=':x' or c=:P1" becomes "a=? and
// b=':x' or c=?" with the names P1, P1. The list has to follow the question marks one for one,
// since BindServerParams binds by position.
std::string SqlTextWithMarkers(std::string_view sql, std::vector<std::string>& names) {
    names.clear();
    std::string text;
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            // A doubled quote closes the span and opens it again on the next character, so in
            // 'it''s :x' the colon still counts as quoted.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ':' && i + 1 < sql.size() && IsSqlParamNameChar(sql[i + 1])) {
            size_t end = i + 1;
            while (end < sql.size() && IsSqlParamNameChar(sql[end]))
                ++end;
            names.emplace_back(sql.substr(i + 1, end - i - 1));
            text += '?';
            // The loop's own increment then lands on the first character after the name.
            i = end - 1;
            continue;
        }
        text += c;
    }
    return text;
}

// Takes the marker list of SqlTextWithMarkers and drops repeats without regard to case. The first
// spelling stays: ":Id, :b, :ID" gives Id, b.
std::vector<std::string> ParseSqlParamNames(std::string_view sql) {
    std::vector<std::string> markers, names;
    SqlTextWithMarkers(sql, markers);
    for (std::string& name : markers)
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); }))
            names.push_back(std::move(name));
    return names;
}

// ---- parameters

void TParam::SetBlobData(const void* data, size_t size) {
    // The data type is left as it was. BindParams recognises a blob by its array value, before it
    // looks at the type.
    value_ = Variant::CreateByteArray(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

// The first match wins, letter case ignored. The pointer survives later calls of Add, as the list
// holds pointers to the parameters, but not Clear.
TParam* TParams::FindParam(const std::string& name) {
    for (const auto& param : items_)
        if (SameText(param->Name(), name)) return param.get();
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
    TParam* param = FindParam(name);
    if (!param) throw EDatabaseError("Parameter '" + name + "' not found");
    return *param;
}

// Does not look for an existing parameter of that name. The new revision makes FindMarkerParams
// search again.
TParam& TParams::Add(const std::string& name) {
    items_.push_back(std::make_unique<TParam>(name));
    ++revision_;
    return *items_.back();
}

// ---- TQuery

TQuery::TQuery() = default;

TQuery::~TQuery() {
    // Closing must happen here: once the base destructor runs, the DoClose of this class can no
    // longer be reached.
    Close();
    Finalize();
}

void TQuery::SetSQL(const std::string& text) {
    Close();
    UnPrepare();
    sql_ = text;
    // Without ParamCheck the old parameters and their values stay, and it is up to the caller that
    // they match the new text.
    if (!paramCheck_) return;
    // The new parameters hold no value, so each must be given one, or Null, before the next run.
    params_.Clear();
    for (const auto& name : ParseSqlParamNames(text))
        params_.Add(name);
}

// Drops what either kind of database prepared, along with the marker lookup. It may be called
// repeatedly, as every pointer is cleared.
void TQuery::Finalize() noexcept {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    handle_ = nullptr;
    preparedByOpen_ = false;
    rows_.reset();
    command_.reset();
    markerNames_.clear();
    markerParams_.clear();
    markerParamsFound_ = false;
}

void TQuery::RaiseSqlError(int code) {
    // Needs handle_, so it has to be called before Finalize clears it. The throw below covers a
    // code for which this call returns.
    CheckSqliteError(handle_, code, sql_);
    throw EDatabaseError("SQL error\r\n" + sql_);
}

void TQuery::Prepare() {
    if (Prepared()) return;
    TDatabase& database = ConnectedDatabase();
    if (database.IsServer()) {
        PrepareServer(database);
        return;
    }
    TPxSqlConnection& connection = database.Sql();
    // Must precede compiling, because SQLite resolves table and column names while it prepares the
    // statement.
    connection.Synchronize();
    handle_ = connection.Handle();
    const std::string text = QuerySqliteText(sql_);
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, text.c_str(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        RaiseSqlError(rc);
    }
    // SQLite reports success but gives no statement for a text that is blank or holds only
    // comments.
    if (!stmt) throw EDatabaseError("No statement in the query text\r\n" + sql_);
    // SQLite counts a name repeated in the same spelling once, as ParseSqlParamNames does: "a=:P
    // or b=:P" gives 1 on both sides.
    const int count = sqlite3_bind_parameter_count(stmt);
    if (count != params_.Count()) {
        sqlite3_finalize(stmt);
        throw EDatabaseError("The statement has " + std::to_string(count) + " parameters, the query " +
                             std::to_string(params_.Count()) + "\r\n" + sql_);
    }
    // Set only after every check has passed, so a failed Prepare leaves the query unprepared.
    stmt_ = stmt;
    stmtReset_ = true;
    markerParamsFound_ = false;
    preparedByOpen_ = false;
}

void TQuery::UnPrepare() {
    Close();
    Finalize();
}

void TQuery::FindMarkerParams() {
    // The pointers stay good as long as no Add or Clear has raised the revision, so repeated runs
    // skip the search by name.
    if (markerParamsFound_ && markerParamsRevision_ == params_.Revision()) return;
    markerParamsFound_ = false;
    markerParams_.clear();
    for (int i = 1; i <= params_.Count(); ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt_, i);
        // SQLite's name includes its prefix, hence name + 1: ":PARAM0" is looked up as "PARAM0". A
        // plain "?" has no name and takes the parameter at its position.
        TParam* param = name && (name[0] == ':' || name[0] == '@' || name[0] == '$') ? params_.FindParam(name + 1)
                                                                                       : &params_.Items(i - 1);
        if (!param) throw EDatabaseError(std::string("Parameter '") + name + "' not found\r\n" + sql_);
        markerParams_.push_back(param);
    }
    // Recorded last: if a name is not found above, the next call starts the search afresh.
    markerParamsRevision_ = params_.Revision();
    markerParamsFound_ = true;
}

// Every parameter gets a value (the counts agree since Prepare), so the
// values of the last run need no clearing.
void TQuery::BindParams(bool runsAtOnce) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. The flag saves a
    // second reset and is cleared at once, as the statement is about to run.
    if (!std::exchange(stmtReset_, false)) sqlite3_reset(stmt_);
    FindMarkerParams();
    for (int i = 1; i <= params_.Count(); ++i) {
        TParam* param = markerParams_[size_t(i - 1)];
        // A Null that was set counts as a value; only a parameter never given one is refused.
        if (!param->Bound()) throw EDatabaseError("No value for parameter '" + param->Name() + "'\r\n" + sql_);
        const Variant& value = param->Value();
        int rc = SQLITE_OK;
        if (value.IsNull()) {
            rc = sqlite3_bind_null(stmt_, i);
        } else if (value.IsArray()) {
            const auto bytes = value.Bytes();
            rc = sqlite3_bind_blob(stmt_, i, bytes.data(), int(bytes.size()), SqliteTransient());
        } else {
            // A data type set on the parameter decides the binding, whatever the value's own type.
            TFieldType type = param->DataType();
            if (type == ftUnknown) {
                // Typed by the value itself.
                if (value.BaseType() == varBoolean) type = ftBoolean;
                else if (value.BaseType() == varDate) type = ftDateTime;
                else if (value.IsOrdinal()) type = ftLargeint;
                else if (value.IsNumeric()) type = ftFloat;
                else type = ftString;
            }
            // An untyped 5 is bound as a 64-bit integer, an untyped 2.5 as a double.
            switch (type) {
            case ftBoolean:
                rc = sqlite3_bind_int(stmt_, i, value.AsBoolean() ? 1 : 0);
                break;
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftLargeint:
                rc = sqlite3_bind_int64(stmt_, i, value.AsInt64());
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                rc = sqlite3_bind_double(stmt_, i, value.AsDouble());
                break;
            case ftDate:
            case ftTime:
            case ftDateTime:
                // Dates are stored as their number, the form in which QueryColumnValue reads them
                // back.
                rc = sqlite3_bind_double(stmt_, i, value.AsDate());
                break;
            default: {
                const std::string converted = value.IsString() ? std::string() : value.AsString();
                const std::string& text = value.IsString() ? value.StringRef() : converted;
                // SqliteStatic lets SQLite read the parameter's own string, which must then stay
                // unchanged until the run ends. A converted text dies with this block, so it is
                // always copied.
                const sqlite3_destructor_type keep = runsAtOnce && value.IsString() ? SqliteStatic : SqliteTransient();
                // A text without zero characters goes with its terminator, so
                // that reading it back needs no terminated copy.
                const int textBytes = std::strlen(text.c_str()) == text.size() ? -1 : int(text.size());
                rc = IsBlobFieldType(type) && type != ftMemo
                         ? sqlite3_bind_blob(stmt_, i, text.data(), int(text.size()), keep)
                         : sqlite3_bind_text(stmt_, i, text.c_str(), textBytes, keep);
            }
            }
        }
        if (rc != SQLITE_OK) RaiseSqlError(rc);
    }
}

bool TQuery::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The reset returns the error of the failed step and readies the statement for another run.
    const int code = sqlite3_reset(stmt_);
    stmtReset_ = true;
    RaiseSqlError(code != SQLITE_OK ? code : rc);
}

void TQuery::DoOpen() {
    if (!Prepared()) {
        Prepare();
        // Set after Prepare, which clears it. DoClose then frees a statement made here, while one
        // the caller prepared outlives the close.
        preparedByOpen_ = true;
    }
    if (command_) {
        OpenServer();
        return;
    }
    ConnectedDatabase().Sql().SynchronizeIfChanged();
    // The caller may change parameters while rows are still being read, so texts are copied.
    BindParams(false);
    // The first row is fetched before the fields are made, as an expression column takes its type
    // from it.
    const bool row = Step();
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        // Null for an expression such as COUNT(*), which has no declared type.
        const char* declared = sqlite3_column_decltype(stmt_, i);
        int size = 0;
        TFieldType type = declared ? FieldTypeOfDeclaredType(declared, size) : ftUnknown;
        if (type == ftUnknown && row) type = QueryExpressionType(stmt_, i, size);
        const char* name = sqlite3_column_name(stmt_, i);
        AddField(name ? name : "", type, size, false);
    }
    eof_ = !row;
    ReadRow();
}

void TQuery::ReadRow() {
    // The buffer keeps one value per field even past the last row, where all are Null.
    buffer_.assign(fields_.size(), Variant::Null());
    if (eof_) return;
    for (size_t i = 0; i < fields_.size(); ++i)
        buffer_[i] = QueryColumnValue(stmt_, int(i), fields_[i]->DataType());
}

void TQuery::DoNext() {
    if (rows_) {
        rows_->MoveNext();
        ReadServerRow();
        return;
    }
    eof_ = !Step();
    ReadRow();
}

void TQuery::DoClose() {
    if (stmt_) {
        // Ends the read at once instead of at the next run, so an unfinished result does not stay
        // open on the connection.
        sqlite3_reset(stmt_);
        stmtReset_ = true;
    }
    if (rows_) rows_->Close();
    rows_.reset();
    if (preparedByOpen_) Finalize();
}

void TQuery::DatabaseClosing() {
    Close();
    // Frees even a statement the caller prepared: it must go before the connection it was made on.
    Finalize();
    Unbind();
}

void TQuery::ExecSQL() {
    // An open result steps the same statement, which a run here would reset under it.
    CheckInactive("run a statement");
    // Remembers whether the caller prepared the query. If not, the statement serves this one run
    // and is freed on success and failure alike.
    const bool prepared = Prepared();
    Prepare();
    try {
        if (command_) {
            BindServerParams();
            int64_t affected = -1;
            command_->Execute(&affected, ado::adCmdText | ado::adExecuteNoRecords);
            // -1 stands for a count the provider did not give; larger counts stop at 2147483647.
            rowsAffected_ = int(std::clamp<int64_t>(affected, -1, std::numeric_limits<int>::max()));
            if (!prepared) Finalize();
            return;
        }
        ConnectedDatabase().Sql().SynchronizeIfChanged();
        BindParams(true);
        while (Step()) {
        }
        // Read right after the run, as SQLite keeps only the count of the connection's latest
        // INSERT, UPDATE or DELETE.
        rowsAffected_ = sqlite3_changes(handle_);
        sqlite3_reset(stmt_);
        stmtReset_ = true;
    } catch (...) {
        if (!prepared) Finalize();
        throw;
    }
    if (!prepared) Finalize();
}

// ---- on a server database

namespace {

// The ADO type a parameter is bound with; adEmpty lets the value decide.
int32_t AdoTypeOfParam(TFieldType type) noexcept {
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
        return ado::adVarWChar;
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
        return ado::adLongVarWChar;
    case ftSmallint:
        return ado::adSmallInt;
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        // ftWord goes here and not to adSmallInt, whose limit of 32767 is below a word's 65535.
        return ado::adInteger;
    case ftLargeint:
        return ado::adBigInt;
    case ftBoolean:
        return ado::adBoolean;
    case ftFloat:
        return ado::adDouble;
    case ftCurrency:
    case ftBCD:
        return ado::adCurrency;
    case ftDate:
        return ado::adDBDate;
    case ftTime:
        return ado::adDBTime;
    case ftDateTime:
        return ado::adDBTimeStamp;
    default:
        // ftUnknown ends here as adEmpty.
        return IsBlobFieldType(type) ? ado::adLongVarBinary : ado::adEmpty;
    }
}

} // namespace

void TQuery::PrepareServer(TDatabase& database) {
    std::vector<std::string> names;
    const std::string text = SqlTextWithMarkers(sql_, names);
    // Only missing names are refused; parameters the text does not use are allowed, unlike on a
    // folder database, where the counts must agree.
    for (const std::string& name : names)
        if (!params_.FindParam(name)) throw EDatabaseError("Parameter '" + name + "' not found\r\n" + sql_);
    auto command = std::make_unique<ado::TAdoCommand>();
    command->SetActiveConnection(database.ServerConnection());
    command->SetCommandText(text);
    command_ = std::move(command);
    markerNames_ = std::move(names);
    preparedByOpen_ = false;
}

void TQuery::BindServerParams() {
    ado::TAdoParameters& parameters = command_->Parameters();
    // The list is built anew for each run. A name used twice is appended twice, since "?" markers
    // are matched by position alone.
    parameters.Clear();
    for (const std::string& name : markerNames_) {
        const TParam& param = params_.ParamByName(name);
        if (!param.Bound()) throw EDatabaseError("No value for parameter '" + name + "'\r\n" + sql_);
        const Variant value = param.IsNull() ? Variant::Null() : param.Value();
        parameters.Append(
            ado::TAdoCommand::CreateParameter(name, AdoTypeOfParam(param.DataType()), ado::adParamInput, 0, value));
    }
}

void TQuery::OpenServer() {
    BindServerParams();
    std::shared_ptr<ado::TAdoRecordset> rows = command_->Execute(nullptr, ado::adCmdText);
    // A statement such as UPDATE yields no recordset; it belongs in ExecSQL.
    if (!rows) throw EDatabaseError("The statement gives no rows\r\n" + sql_);
    for (int32_t i = 0; i < rows->FieldCount(); ++i) {
        const ado::TAdoField& field = rows->Field(i);
        TFieldAttributes attributes = 0;
        // FieldTypeOfAdoColumn expects OLE DB column flags, so ADO's mark for long columns is
        // translated.
        const int32_t flags = (field.Attributes() & ado::adFldLong) ? ado::DBCOLUMNFLAGS_ISLONG : 0;
        // A negative size, as for an unknown length, becomes 0.
        const int size = int(std::clamp<int64_t>(field.DefinedSize(), 0, std::numeric_limits<int>::max()));
        AddField(field.Name(), FieldTypeOfAdoColumn(field.Type(), flags, attributes), size, false);
    }
    // Kept only once all fields are made; from here on DoNext and DoClose take the server path.
    rows_ = std::move(rows);
    ReadServerRow();
}

void TQuery::ReadServerRow() {
    eof_ = rows_->Eof();
    // Starting from Null means that an empty or Null server value needs no step of its own below.
    buffer_.assign(fields_.size(), Variant::Null());
    if (eof_) return;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Variant& value = rows_->Field(int32_t(i)).Value();
        // Decimal and numeric columns are float fields: they hold doubles.
        if (value.Type() == varDecimal)
            buffer_[i] = value.ChangeType(varDouble);
        else if (!value.IsEmptyOrNull())
            buffer_[i] = value;
    }
}

} // namespace korvo::bde

// The unixODBC handles of the ADO layer, its diagnostics, the type numbers
// and the reading of result rows into variants (one row whole per fetch).
#include "platform/ado/AdoOdbc.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/CodePages.h"
#include "platform/DateTime.h"

namespace korvo::ado::detail {

namespace {

// The process-wide ODBC 3 environment; made on first use, kept to the end.
SQLHENV AdoOdbcEnvironment() {
    // A function-local static is initialised once even when several threads arrive together. If
    // the allocation throws, the static stays uninitialised and the next call tries again.
    static SQLHENV env = [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            throw EAdoError("ODBC: the environment could not be allocated");
        // The version has to be set before a connection handle is allocated from this environment;
        // the driver manager refuses the allocation otherwise.
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return handle;
    }();
    return env;
}

// Replaces each occurrence of the secret with three asterisks. With the secret "pw1", "PWD=pw1;"
// becomes "PWD=***;".
std::string AdoBlankOutSecret(std::string text, std::string_view secret) {
    // An empty secret would match at every position, so the text is returned untouched.
    if (secret.empty()) return text;
    // The search resumes behind the three characters just written. Starting again at the same
    // place would loop forever for a secret such as "*", which the replacement itself contains.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

// A chunk of SQLGetData at a time; large values grow the result chunk by chunk.
constexpr size_t AdoReadChunk = 16384;

// Reads a text or binary column in chunks: the value's bytes, none for Null.
// A value that came in one chunk is seen where it came, in a buffer of the
// thread's (good until its next read); a longer one is gathered in spill.
std::optional<std::string_view> ReadAdoLongData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                                                std::string& spill) {
    // For character types the driver ends every chunk with a terminator inside the buffer, so that
    // much less of it is data; binary chunks have none.
    const size_t terminator = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : cType == SQL_C_CHAR ? 1 : 0;
    // One buffer per thread, reused: a fresh one for every field costs more
    // than reading a short value.
    thread_local std::vector<char> buffer(AdoReadChunk);
    spill.clear();
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        SQLRETURN rc =
            SQLGetData(stmt, column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
        // No data after earlier chunks means that the value was already complete, which can happen
        // when the driver could not tell the total length in advance.
        if (rc == SQL_NO_DATA) break;
        CheckOdbc(rc, SQL_HANDLE_STMT, stmt, "Reading a field");
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        // The indicator gives the bytes that were left before this call, not the bytes delivered.
        // For a binary value of 40000 bytes it reads 40000, 23616 and 7232, so the first two calls
        // take 16384 each, the third takes 7232, and the loop ends.
        const size_t room = buffer.size() - terminator;
        // SQL_SUCCESS_WITH_INFO alone does not prove truncation, since it can carry some other
        // warning; the remaining length must also be unknown or larger than the room.
        const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room);
        size_t got = more ? room : static_cast<size_t>(std::max<SQLLEN>(indicator, 0));
        got = std::min(got, room);
        // Keeps whole UTF-16 units, so that a chunk boundary cannot shift the bytes that follow
        // it.
        if (cType == SQL_C_WCHAR) got -= got % sizeof(SQLWCHAR);
        // The short value is returned without a copy. The caller has to turn the view into a value
        // before another long read on this thread overwrites the buffer.
        if (first && !more) return std::string_view(buffer.data(), got);
        spill.append(buffer.data(), got);
        if (!more) break;
    }
    return std::string_view(spill);
}

// Reads a value of fixed size straight into the variable, whose type must match cType in layout.
// False means Null or no data, and the callers then answer with a Null variant instead of the
// variable's content.
template <typename T> bool ReadAdoFixed(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, T& value) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, cType, &value, sizeof value, &indicator);
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt, "Reading a field");
    return rc != SQL_NO_DATA && indicator != SQL_NULL_DATA;
}

// The UTF-16 units of UTF-8 text, counted without converting it.
int64_t AdoUtf16Units(std::string_view text) {
    int64_t units = 0;
    for (size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            ++units;
        } else {
            // NextCodePoint moves pos past the sequence, which is what lets the loop end. Code
            // points above 0xFFFF need a surrogate pair: "a", U+00E9 and U+1F600 together give 1 +
            // 1 + 2 = 4 units.
            units += NextCodePoint(text, pos) > 0xFFFF ? 2 : 1;
        }
    }
    return units;
}

// Works out the size from the ADO type and the value held, without asking the driver. Wide text
// counts bytes, two for each UTF-16 unit, while the other text types count units: "abc" gives 6 as
// adVarWChar and 3 as adVarChar. Null and empty values give 0.
int64_t AdoActualSize(int32_t type, const Variant& value) {
    if (value.IsEmptyOrNull()) return 0;
    switch (type) {
    case adBSTR:
    case adWChar:
    case adVarWChar:
    case adLongVarWChar:
        return (value.IsString() ? AdoUtf16Units(value.StringRef()) : AdoUtf16Units(value.AsString())) * 2;
    case adChar:
    case adVarChar:
    case adLongVarChar:
    case adGUID:
    case adVariant:
        return value.IsString() ? AdoUtf16Units(value.StringRef()) : AdoUtf16Units(value.AsString());
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        // A binary value that is not an array is measured by the bytes of its text form.
        return value.IsArray() ? value.ElementCount() : static_cast<int64_t>(value.AsString().size());
    case adBoolean:
    case adSmallInt:
    case adUnsignedSmallInt:
        return 2;
    case adTinyInt:
    case adUnsignedTinyInt:
        return 1;
    case adInteger:
    case adUnsignedInt:
    case adSingle:
        return 4;
    case adDBDate:
        return 6;
    case adDBTime:
        return 6;
    case adDBTimeStamp:
        return 16;
    case adDecimal:
    case adNumeric:
    case adVarNumeric:
        return 19;
    // The eight-byte types such as adDouble, adBigInt and adCurrency end here, and so does any
    // type number without a case of its own.
    default:
        return 8;
    }
}

} // namespace

// Integer columns are fetched as 64 bits and narrowed here, so that the variant carries the width
// of the field's type. The cast does not check the range; types without a case keep the full 64
// bits.
Variant AdoIntegerValue(int32_t adoType, int64_t value) {
    switch (adoType) {
    case adTinyInt:
        return Variant(static_cast<int8_t>(value));
    case adUnsignedTinyInt:
        return Variant(static_cast<uint8_t>(value));
    case adSmallInt:
        return Variant(static_cast<int16_t>(value));
    case adUnsignedSmallInt:
        return Variant(static_cast<uint16_t>(value));
    case adInteger:
        return Variant(static_cast<int32_t>(value));
    default:
        return Variant(value);
    }
}

Variant AdoFloatValue(int32_t adoType, double value) {
    return adoType == adSingle ? Variant(static_cast<float>(value)) : Variant(value);
}

// Tries the exact type first and falls back to a double. The two caught exceptions of the currency
// branch are left empty on purpose, so that control reaches the double conversion below.
Variant AdoNumberValue(int32_t adoType, std::string_view text) {
    if (adoType == adCurrency) {
        try {
            return Variant(text).ChangeType(varCurrency);
        } catch (const ERangeError&) {
        } catch (const EVariantTypeCastError&) {
        }
    } else {
        Decimal value;
        if (Decimal::TryFromText(text, value)) return Variant(value);
    }
    // Beyond the range of the exact types (or "NaN"): a double.
    double number = 0;
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text has to be consumed: "12x" stops at the "x" and raises, as does an empty text
    // or a number beyond the range of a double.
    if (ec != std::errc() || end != digits.data() + digits.size())
        throw EAdoError("Reading a value: \"" + std::string(text) + "\" is not a number");
    return Variant(number);
}

Variant AdoDateValue(const SQL_DATE_STRUCT& date) {
    return Variant::FromDate(EncodeDate(date.year, date.month, date.day));
}

Variant AdoTimeValue(const SQL_TIME_STRUCT& time) {
    return Variant::FromDate(EncodeTime(time.hour, time.minute, time.second, 0));
}

Variant AdoTimestampValue(const SQL_TIMESTAMP_STRUCT& stamp) {
    // ODBC gives the fraction in billionths of a second. The integer division keeps whole
    // milliseconds and drops the rest: 123456789 becomes 123.
    return Variant::FromDate(EncodeDateTime(stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                                            stamp.second, static_cast<int>(stamp.fraction / 1000000)));
}

Variant AdoTextValue(int32_t adoType, std::string text) {
    // Text that already starts with a brace is passed through as it is; "ab12" becomes "{AB12}".
    if (adoType == adGUID && !text.empty() && text.front() != '{') text = "{" + UpperCase(text) + "}";
    return Variant(std::move(text));
}

// Each SQLMoreResults call discards the current result and moves to the next one. SQL_NO_DATA is
// the regular end of the loop, and a failure leaves it through the exception of CheckOdbc.
void DrainOdbcResults(SQLHSTMT statement) {
    for (SQLRETURN rc; (rc = SQLMoreResults(statement)) != SQL_NO_DATA;)
        CheckOdbc(rc, SQL_HANDLE_STMT, statement, "Reading the next result");
}

OdbcText ToOdbcText(std::string_view utf8) {
    std::u16string wide = Utf8ToUtf16(utf8);
    return OdbcText(wide.begin(), wide.end());
}

// The length is a count of 16-bit units, not of bytes, and no terminator is looked for. The
// assertion guards the cast, which would misread the text if SQLWCHAR had another width.
std::string FromOdbcText(const SQLWCHAR* text, size_t units) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
}

std::vector<TAdoError> OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<TAdoError> errors;
    // Diagnostic records are numbered from 1. The loop ends at the first number without a record,
    // and the limit of 64 stops it for a driver that never reports an end.
    for (SQLSMALLINT record = 1; record <= 64; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, text,
                                      static_cast<SQLSMALLINT>(std::size(text)), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        // For a message that was cut, the driver reports the full length, which can exceed the
        // buffer. The clamp keeps to the 2047 units that can be present before the terminator.
        size_t units =
            std::clamp<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), 0, std::size(text) - 1);
        std::string description = FromOdbcText(text, units);
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
            description.pop_back();
        errors.push_back({FromOdbcText(state, 5), native, std::move(description)});
    }
    return errors;
}

// Has to run directly after the call it checks, because the next ODBC call on the same handle
// replaces the diagnostics. Other codes that are neither success nor SQL_NO_DATA raise too, such
// as SQL_NEED_DATA.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action,
               std::string_view secret) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    std::vector<TAdoError> errors;
    // An invalid handle has no records to ask for, so the message states that case itself.
    if (rc != SQL_INVALID_HANDLE) errors = OdbcDiagnostics(handleType, handle);
    std::string message(action);
    message += " failed";
    if (errors.empty()) message += rc == SQL_INVALID_HANDLE ? ": invalid handle" : ": no diagnostics";
    for (TAdoError& error : errors) {
        // The secret is blanked in the error record before the message is built from it, so the
        // message text and the error list carried by the exception both hold the cleaned
        // description.
        error.Description = AdoBlankOutSecret(std::move(error.Description), secret);
        message +=
            "\n[" + error.SQLState + "] (" + std::to_string(error.NativeError) + ") " + error.Description;
    }
    throw EAdoError(std::move(message), std::move(errors));
}

// The type name is tested before the type code because a driver may report money as a decimal or
// as a float; ReadAdoColumnValue handles both. A code without a case becomes adVariant, which is
// read as wide text.
int32_t AdoTypeOfOdbc(SQLSMALLINT sqlType, bool isUnsigned, std::string_view typeName) {
    if (SameText(typeName, "money") || SameText(typeName, "smallmoney")) return adCurrency;
    switch (sqlType) {
    case SQL_INTEGER:
        return adInteger;
    case SQL_SMALLINT:
        return adSmallInt;
    case SQL_TINYINT:
        return isUnsigned ? adUnsignedTinyInt : adTinyInt;
    case SQL_BIGINT:
        return adBigInt;
    case SQL_REAL:
        return adSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return adDouble;
    case SQL_DECIMAL:
        return adDecimal;
    case SQL_NUMERIC:
        return adNumeric;
    case SQL_BIT:
        return adBoolean;
    case SQL_CHAR:
        return adChar;
    case SQL_WCHAR:
        return adWChar;
    case SQL_VARCHAR:
        return adVarChar;
    case SQL_WVARCHAR:
        return adVarWChar;
    case SQL_LONGVARCHAR:
        return adLongVarChar;
    case SQL_WLONGVARCHAR:
        return adLongVarWChar;
    case SQL_BINARY:
        return adBinary;
    case SQL_VARBINARY:
        return adVarBinary;
    case SQL_LONGVARBINARY:
        return adLongVarBinary;
    case SQL_TYPE_DATE:
    // The older ODBC 2 codes for date, time and timestamp are accepted beside the ODBC 3 ones.
    case SQL_DATE:
        return adDBDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return adDBTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return adDBTimeStamp;
    case SQL_GUID:
        return adGUID;
    default:
        return adVariant;
    }
}

// The answer ends up in OdbcColumn::Long, which makes AdoStatementRows describe the field with
// adFldLong and the largest 32-bit size instead of the reported one.
bool IsLongOdbcColumn(SQLSMALLINT sqlType, int64_t columnSize) {
    switch (sqlType) {
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARBINARY:
        return true;
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
        return columnSize <= 0 || columnSize >= (int64_t(1) << 30);
    default:
        return false;
    }
}

bool IsFixedLengthOdbcType(SQLSMALLINT sqlType) {
    return sqlType == SQL_CHAR || sqlType == SQL_WCHAR || sqlType == SQL_BINARY;
}

// Statements and the session.

OdbcStatement::~OdbcStatement() {
    Free();
}

SQLHSTMT OdbcStatement::Handle() const {
    if (handle_ == SQL_NULL_HSTMT) throw EAdoError("Operation is not allowed when the object is closed.");
    return handle_;
}

// Clearing the handle makes a second call harmless. That matters because the session can free a
// statement whose owner still holds it, and the owner's destructor calls Free again later.
void OdbcStatement::Free() noexcept {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    handle_ = SQL_NULL_HSTMT;
}

void OdbcStatement::CloseCursor() noexcept {
    // SQLFreeStmt with SQL_CLOSE also succeeds when no cursor is open, so callers need not know
    // whether there is a result.
    if (handle_ != SQL_NULL_HSTMT) SQLFreeStmt(handle_, SQL_CLOSE);
}

OdbcSession::OdbcSession(const std::string& connectionString, int32_t loginTimeout,
                         std::string_view password) {
    SQLHENV env = AdoOdbcEnvironment();
    // Stands outside the try block, since a failed allocation leaves no connection handle to free.
    CheckOdbc(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_), SQL_HANDLE_ENV, env, "Allocating a connection");
    try {
        // The login time-out has to be set before connecting to have an effect on it; zero or less
        // leaves the driver's default.
        if (loginTimeout > 0)
            SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
        OdbcText text = ToOdbcText(connectionString);
        SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        // The wide copy can contain the password, so it is zeroed before CheckOdbc, which may
        // throw and skip whatever follows.
        std::fill(text.begin(), text.end(), SQLWCHAR(0));
        CheckOdbc(rc, SQL_HANDLE_DBC, dbc_, "Opening the connection", password);
        connected_ = true;
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // released here.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        throw;
    }
}

OdbcSession::~OdbcSession() {
    // Statements go first, then the connection is closed, then its handle is freed, as ODBC
    // requires. Objects that others still hold stay valid but report Alive() as false.
    for (const std::weak_ptr<OdbcStatement>& weak : statements_)
        if (std::shared_ptr<OdbcStatement> statement = weak.lock()) statement->Free();
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

std::shared_ptr<OdbcStatement> OdbcSession::NewStatement(int32_t timeout) {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle), SQL_HANDLE_DBC, dbc_, "Allocating a statement");
    auto statement = std::make_shared<OdbcStatement>(handle);
    if (timeout > 0)
        SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
    // The session keeps weak references, so it does not prolong a statement's life. Dropping the
    // expired ones on each call stops the list from growing with every statement ever made.
    std::erase_if(statements_, [](const std::weak_ptr<OdbcStatement>& weak) { return weak.expired(); });
    statements_.push_back(statement);
    return statement;
}

// Describing and reading result columns.

std::vector<OdbcColumn> DescribeOdbcColumns(SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    CheckOdbc(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Describing the result");
    std::vector<OdbcColumn> columns(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)));
    // ODBC counts columns from 1 and the vector from 0.
    for (SQLUSMALLINT i = 1; i <= columns.size(); ++i) {
        OdbcColumn& column = columns[i - 1];
        SQLWCHAR name[512];
        SQLSMALLINT nameLength = 0, nullable = 0;
        SQLULEN size = 0;
        CheckOdbc(SQLDescribeColW(stmt, i, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength,
                                  &column.SqlType, &size, &column.Digits, &nullable),
                  SQL_HANDLE_STMT, stmt, "Describing the result");
        column.Name =
            FromOdbcText(name, std::clamp<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)),
                                                  0, std::size(name) - 1));
        // The reported size is unsigned; capping it keeps a huge value from turning negative in
        // the signed field.
        column.Size = static_cast<int64_t>(std::min<SQLULEN>(size, SQLULEN(INT64_MAX)));
        // Preset to false, so a driver that does not answer the question leaves the column signed.
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(stmt, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        column.Unsigned = isUnsigned == SQL_TRUE;
        SQLWCHAR typeName[256];
        SQLSMALLINT typeNameBytes = 0;
        // This call reports the length in bytes, unlike the column name above, whose length is in
        // characters. A seven-letter name gives 14 bytes and so 7 units. If the call fails, the
        // name stays empty and the type code alone decides the ADO type.
        if (SQL_SUCCEEDED(SQLColAttributeW(stmt, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                           &typeNameBytes, nullptr)))
            column.TypeName = FromOdbcText(
                typeName, std::clamp<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(typeNameBytes, 0)) /
                                                 sizeof(SQLWCHAR),
                                             0, std::size(typeName) - 1));
        column.AdoType = AdoTypeOfOdbc(column.SqlType, column.Unsigned, column.TypeName);
        column.Long = IsLongOdbcColumn(column.SqlType, column.Size);
    }
    return columns;
}

namespace {

// Chooses the C type to fetch from the ADO type, and turns the result into a variant of that type.
// It is shared by the recordset rows and by ReadOdbcRow. The value is taken from the statement's
// current row, so a fetch has to come before it.
Variant ReadAdoColumnValue(SQLHSTMT stmt, SQLUSMALLINT index, const OdbcColumn& column) {
    switch (column.AdoType) {
    case adBoolean: {
        unsigned char bit = 0;
        return ReadAdoFixed(stmt, index, SQL_C_BIT, bit) ? Variant(bit != 0) : Variant::Null();
    }
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt:
    case adUnsignedSmallInt:
    case adInteger:
    case adBigInt: {
        // One 64-bit fetch serves all integer widths; AdoIntegerValue narrows the result
        // afterwards.
        SQLBIGINT value = 0;
        return ReadAdoFixed(stmt, index, SQL_C_SBIGINT, value) ? AdoIntegerValue(column.AdoType, value)
                                                               : Variant::Null();
    }
    case adSingle: {
        float value = 0;
        return ReadAdoFixed(stmt, index, SQL_C_FLOAT, value) ? AdoFloatValue(adSingle, value) : Variant::Null();
    }
    case adDouble: {
        double value = 0;
        return ReadAdoFixed(stmt, index, SQL_C_DOUBLE, value) ? Variant(value) : Variant::Null();
    }
    case adCurrency:
    case adDecimal:
    case adNumeric: {
        if (column.SqlType != SQL_DECIMAL && column.SqlType != SQL_NUMERIC) {
            // A money type that the driver gives as a float.
            double value = 0;
            if (!ReadAdoFixed(stmt, index, SQL_C_DOUBLE, value)) return Variant::Null();
            return Variant(Currency::FromDouble(value));
        }
        std::string spill;
        // Exact numbers are fetched as text, because a double would lose digits of a long decimal.
        const std::optional<std::string_view> text = ReadAdoLongData(stmt, index, SQL_C_CHAR, spill);
        if (!text) return Variant::Null();
        return AdoNumberValue(column.AdoType, *text);
    }
    case adDBDate: {
        SQL_DATE_STRUCT date{};
        return ReadAdoFixed(stmt, index, SQL_C_TYPE_DATE, date) ? AdoDateValue(date) : Variant::Null();
    }
    case adDBTime: {
        SQL_TIME_STRUCT time{};
        return ReadAdoFixed(stmt, index, SQL_C_TYPE_TIME, time) ? AdoTimeValue(time) : Variant::Null();
    }
    case adDBTimeStamp: {
        SQL_TIMESTAMP_STRUCT stamp{};
        return ReadAdoFixed(stmt, index, SQL_C_TYPE_TIMESTAMP, stamp) ? AdoTimestampValue(stamp) : Variant::Null();
    }
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: {
        std::string spill;
        const std::optional<std::string_view> bytes = ReadAdoLongData(stmt, index, SQL_C_BINARY, spill);
        if (!bytes) return Variant::Null();
        return Variant::CreateByteArray(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    }
    // Text, GUIDs and types without a case are fetched as UTF-16, which spares the code from
    // depending on the driver's narrow character set. The byte count is halved to get units.
    default: {
        std::string spill;
        const std::optional<std::string_view> units = ReadAdoLongData(stmt, index, SQL_C_WCHAR, spill);
        if (!units) return Variant::Null();
        return AdoTextValue(column.AdoType, FromOdbcText(reinterpret_cast<const SQLWCHAR*>(units->data()),
                                                         units->size() / sizeof(SQLWCHAR)));
    }
    }
}

// Streams an executed statement's result. A set atEnd_ means that the end has not been handled
// yet: Next clears it after the last row, otherwise the destructor does so while the statement is
// alive. The shared pointer keeps the statement object, though the session may free its handle
// earlier.
class AdoStatementRows final : public RowSource {
public:
    AdoStatementRows(std::shared_ptr<OdbcStatement> statement, std::function<void()> atEnd)
        : statement_(std::move(statement)), columns_(DescribeOdbcColumns(statement_->Handle())),
          atEnd_(std::move(atEnd)) {}
    ~AdoStatementRows() override {
        // When the session has already freed the handle there is nothing left to drain, and the
        // callback is not run.
        if (atEnd_ && statement_->Alive()) {
            // Given up early: the rest is passed over so that outputs arrive.
            try {
                DrainOdbcResults(statement_->Handle());
            } catch (const std::exception&) {
            }
            End();
        }
        statement_->CloseCursor();
    }

    void Describe(std::vector<TAdoField>& fields) override {
        fields.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            const OdbcColumn& column = columns_[i];
            // For exact numbers the column size is the precision: DECIMAL(10,2) is described with
            // precision 10 and scale 2.
            const bool numeric = column.AdoType == adDecimal || column.AdoType == adNumeric;
            DescribeField(fields[i], column.Name, column.AdoType, column.Long ? INT32_MAX : column.Size,
                          column.Long ? adFldLong : 0, numeric ? static_cast<int32_t>(column.Size) : 255,
                          numeric ? column.Digits : 255);
        }
    }

    // The vector has to be the one that Describe sized, since a field is written for every column.
    // Handle() raises if the connection was closed in the meantime.
    bool Next(std::vector<TAdoField>& fields) override {
        SQLHSTMT stmt = statement_->Handle();
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) {
            if (atEnd_) {
                // The remaining results are drained before the callback, because output parameters
                // are filled in only then. If draining raises, atEnd_ is still set and the
                // destructor makes another attempt.
                DrainOdbcResults(stmt);
                End();
            }
            statement_->CloseCursor();
            return false;
        }
        CheckOdbc(rc, SQL_HANDLE_STMT, stmt, "Fetching a row");
        // Columns are read from left to right, since many drivers allow SQLGetData only in
        // ascending order.
        for (size_t i = 0; i < columns_.size(); ++i)
            SetFieldValue(fields[i], ReadAdoColumnValue(stmt, static_cast<SQLUSMALLINT>(i + 1), columns_[i]));
        return true;
    }

private:
    void End() noexcept {
        // The callback is moved out before it is called, so it runs at most once, even if it
        // throws or leads back into this object.
        const std::function<void()> atEnd = std::exchange(atEnd_, {});
        try {
            atEnd();
        } catch (const std::exception&) {
        }
    }

    // The order of the members matters: the constructor describes the columns through statement_,
    // which therefore has to be initialised first.
    std::shared_ptr<OdbcStatement> statement_;
    std::vector<OdbcColumn> columns_;
    std::function<void()> atEnd_;
};

class AdoMemoryRows final : public RowSource {
public:
    AdoMemoryRows(std::vector<MemoryColumn> columns, std::vector<std::vector<Variant>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

    void Describe(std::vector<TAdoField>& fields) override {
        fields.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i)
            DescribeField(fields[i], columns_[i].Name, columns_[i].Type, 0, 0, 255, 255);
    }

    bool Next(std::vector<TAdoField>& fields) override {
        if (next_ >= rows_.size()) return false;
        std::vector<Variant>& row = rows_[next_++];
        // Values are moved out of the stored row, so the rows can be read through once. A row
        // shorter than the field list is filled up with Null, and surplus values are ignored.
        for (size_t i = 0; i < fields.size(); ++i)
            SetFieldValue(fields[i], i < row.size() ? std::move(row[i]) : Variant::Null());
        return true;
    }

private:
    std::vector<MemoryColumn> columns_;
    std::vector<std::vector<Variant>> rows_;
    size_t next_ = 0;
};

} // namespace

// Call it once per fetched row: the columns are consumed by reading, and a driver need not give
// them a second time.
std::vector<Variant> ReadOdbcRow(SQLHSTMT stmt, const std::vector<OdbcColumn>& columns) {
    std::vector<Variant> row;
    row.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        row.push_back(ReadAdoColumnValue(stmt, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
    return row;
}

std::vector<std::vector<Variant>> ReadAllOdbcRows(OdbcStatement& statement,
                                                  std::vector<OdbcColumn>* described) {
    SQLHSTMT stmt = statement.Handle();
    std::vector<OdbcColumn> columns = DescribeOdbcColumns(stmt);
    std::vector<std::vector<Variant>> rows;
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        CheckOdbc(rc, SQL_HANDLE_STMT, stmt, "Fetching a row");
        rows.push_back(ReadOdbcRow(stmt, columns));
    }
    statement.CloseCursor();
    // The description is handed over last, after the rows have been read with it.
    if (described) *described = std::move(columns);
    return rows;
}

void RowSource::DescribeField(TAdoField& field, std::string name, int32_t type, int64_t definedSize,
                              int32_t attributes, int32_t precision, int32_t scale) {
    field.name_ = std::move(name);
    field.type_ = type;
    field.definedSize_ = definedSize;
    field.attributes_ = attributes;
    field.precision_ = precision;
    field.numericScale_ = scale;
}

void RowSource::SetFieldValue(TAdoField& field, Variant value) {
    // A negative size marks it as not yet computed, so a size cached for the previous row cannot
    // survive the new value.
    field.actualSize_ = -1;
    field.value_ = std::move(value);
}

} // namespace korvo::ado::detail

namespace korvo::ado {

// Computed on the first request and kept until SetFieldValue stores another value, so rows whose
// sizes nobody asks for cost nothing. Being const, it still writes the cached member.
int64_t TAdoField::ActualSize() const {
    if (actualSize_ < 0) actualSize_ = detail::AdoActualSize(type_, value_);
    return actualSize_;
}

} // namespace korvo::ado

namespace korvo::ado::detail {

// The statement has to be executed already, because the constructor describes its result at once
// and can raise while doing so.
std::unique_ptr<RowSource> StatementRowSource(std::shared_ptr<OdbcStatement> statement,
                                              std::function<void()> atEnd) {
    return std::make_unique<AdoStatementRows>(std::move(statement), std::move(atEnd));
}

// The column names are plain pointers that are copied into the fields by Describe, so they must
// stay valid until then; string literals do.
std::unique_ptr<RowSource> MemoryRowSource(std::vector<MemoryColumn> columns,
                                           std::vector<std::vector<Variant>> rows) {
    return std::make_unique<AdoMemoryRows>(std::move(columns), std::move(rows));
}

} // namespace korvo::ado::detail

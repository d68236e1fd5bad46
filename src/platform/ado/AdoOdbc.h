// Inside the ADO layer: the unixODBC handles it owns, the diagnostics that
// become EAdoError, UTF-16 text for the wide API, the ODBC -> ADO type
// numbers and the row sources that recordsets read. Only the layer's own
// files include this header (it brings in the ODBC declarations).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"

namespace korvo::ado::detail {

// Text for the wide API (unixODBC's SQLWCHAR is a 16-bit unit).
using OdbcText = std::basic_string<SQLWCHAR>;
OdbcText ToOdbcText(std::string_view utf8);
std::string FromOdbcText(const SQLWCHAR* text, size_t units);

// The diagnostic records of a handle, in order.
std::vector<TAdoError> OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// Raises EAdoError when rc is a failure (SQL_NO_DATA is not). The message
// starts with what was being done; a non-empty secret is blanked out of the
// driver texts.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action,
               std::string_view secret = {});

// The ADO type number of an ODBC column or parameter type; the type names
// "money" and "smallmoney" give adCurrency.
int32_t AdoTypeOfOdbc(SQLSMALLINT sqlType, bool isUnsigned, std::string_view typeName);
// Long: the long types, and text or binary columns whose size is 0 or at
// least 2^30 (the unlimited ones).
bool IsLongOdbcColumn(SQLSMALLINT sqlType, int64_t columnSize);
bool IsFixedLengthOdbcType(SQLSMALLINT sqlType);

// One statement handle. The session that made it frees it when the
// connection closes; Handle() raises from then on.
class OdbcStatement {
public:
    explicit OdbcStatement(SQLHSTMT handle) : handle_(handle) {}
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    SQLHSTMT Handle() const;
    bool Alive() const noexcept { return handle_ != SQL_NULL_HSTMT; }
    void Free() noexcept;
    // Ends the open result (if any) so that the statement can run again.
    void CloseCursor() noexcept;

private:
    SQLHSTMT handle_;
};

// The open connection of a TAdoConnection and the statements made on it.
class OdbcSession {
public:
    OdbcSession(const std::string& connectionString, int32_t loginTimeout, std::string_view password);
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    SQLHDBC Dbc() const noexcept { return dbc_; }
    // A new statement with the query time-out (seconds, 0 none).
    std::shared_ptr<OdbcStatement> NewStatement(int32_t timeout);

private:
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::vector<std::weak_ptr<OdbcStatement>> statements_;
};

// How a column is described and read.
struct OdbcColumn {
    std::string Name;
    SQLSMALLINT SqlType = 0;
    int64_t Size = 0;
    SQLSMALLINT Digits = 0;
    bool Unsigned = false;
    std::string TypeName;
    int32_t AdoType = adEmpty;
    bool Long = false;
};

// Where a recordset's rows come from: each Next fills the fields with the
// next row and answers false at the end.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The field descriptions (names, types, sizes), once.
    virtual void Describe(std::vector<TAdoField>& fields) = 0;
    virtual bool Next(std::vector<TAdoField>& fields) = 0;

protected:
    static void DescribeField(TAdoField& field, std::string name, int32_t type, int64_t definedSize,
                              int32_t attributes, int32_t precision, int32_t scale);
    static void SetFieldValue(TAdoField& field, Variant value);
};

// Values of ODBC C data as a field or a parameter of an ADO type holds them.
Variant AdoIntegerValue(int32_t adoType, int64_t value);
Variant AdoFloatValue(int32_t adoType, double value);
// A decimal text: a currency for adCurrency, else a decimal (a double beyond
// the decimal's range); raises EAdoError for a text that is no number.
Variant AdoNumberValue(int32_t adoType, std::string_view text);
Variant AdoDateValue(const SQL_DATE_STRUCT& date);
Variant AdoTimeValue(const SQL_TIME_STRUCT& time);
Variant AdoTimestampValue(const SQL_TIMESTAMP_STRUCT& stamp);
// Text of a field or parameter; a GUID is written in braces and capitals.
Variant AdoTextValue(int32_t adoType, std::string text);

// Passes over the results a statement still has, so that the driver hands
// over its output parameters; raises for a failed result.
void DrainOdbcResults(SQLHSTMT statement);

// The columns of a statement's result.
std::vector<OdbcColumn> DescribeOdbcColumns(SQLHSTMT statement);
// Reads the current row's columns in order (SQLGetData, column by column).
std::vector<Variant> ReadOdbcRow(SQLHSTMT statement, const std::vector<OdbcColumn>& columns);
// Every remaining row of a statement's result, then closes its cursor.
std::vector<std::vector<Variant>> ReadAllOdbcRows(OdbcStatement& statement,
                                                  std::vector<OdbcColumn>* columns = nullptr);

// The rows of a statement's result, read as fetched. atEnd runs once the
// statement's results are over: after the last row, or when the rows are
// given up (a failure then is not reported).
std::unique_ptr<RowSource> StatementRowSource(std::shared_ptr<OdbcStatement> statement,
                                              std::function<void()> atEnd = {});

// Rows held in memory (the schema rowsets).
struct MemoryColumn {
    const char* Name;
    int32_t Type;
};
std::unique_ptr<RowSource> MemoryRowSource(std::vector<MemoryColumn> columns,
                                           std::vector<std::vector<Variant>> rows);

// The schema rowsets of OpenSchema.
std::unique_ptr<RowSource> SchemaRowSource(OdbcSession& session, int32_t schema,
                                           std::span<const Variant> restrictions);

} // namespace korvo::ado::detail

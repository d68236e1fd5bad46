// The ADO client layer of the relational drivers, over unixODBC's wide
// character API: a connection (provider, properties, time-outs,
// transactions, schema rowsets), commands with typed parameters, and
// forward-only recordsets whose fields carry the ADO type numbers. Text
// crosses ODBC as UTF-16 and is UTF-8 everywhere else; decimal and numeric
// values are decimal variants (doubles beyond the decimal's range), money
// values currency.
//
// Objects are shared: a command keeps its connection, a recordset keeps the
// statement it reads. Closing a connection closes every statement and
// recordset that is still open on it; using them afterwards raises.
//
// The unixODBC configuration files are found as unixODBC finds them
// (ODBCSYSINI and ODBCINI are honoured).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace korvo::ado {

// Data types (the published ADO numbers).
constexpr int32_t adEmpty = 0;
constexpr int32_t adSmallInt = 2;
constexpr int32_t adInteger = 3;
constexpr int32_t adSingle = 4;
constexpr int32_t adDouble = 5;
constexpr int32_t adCurrency = 6;
constexpr int32_t adDate = 7;
constexpr int32_t adBSTR = 8;
constexpr int32_t adBoolean = 11;
constexpr int32_t adVariant = 12;
constexpr int32_t adDecimal = 14;
constexpr int32_t adTinyInt = 16;
constexpr int32_t adUnsignedTinyInt = 17;
constexpr int32_t adUnsignedSmallInt = 18;
constexpr int32_t adUnsignedInt = 19;
constexpr int32_t adBigInt = 20;
constexpr int32_t adUnsignedBigInt = 21;
constexpr int32_t adGUID = 72;
constexpr int32_t adBinary = 128;
constexpr int32_t adChar = 129;
constexpr int32_t adWChar = 130;
constexpr int32_t adNumeric = 131;
constexpr int32_t adDBDate = 133;
constexpr int32_t adDBTime = 134;
constexpr int32_t adDBTimeStamp = 135;
constexpr int32_t adVarNumeric = 139;
constexpr int32_t adVarChar = 200;
constexpr int32_t adLongVarChar = 201;
constexpr int32_t adVarWChar = 202;
constexpr int32_t adLongVarWChar = 203;
constexpr int32_t adVarBinary = 204;
constexpr int32_t adLongVarBinary = 205;

// Object states, command and execute options.
constexpr int32_t adStateClosed = 0;
constexpr int32_t adStateOpen = 1;
constexpr int32_t adOptionUnspecified = -1;
constexpr int32_t adCmdText = 1;
constexpr int32_t adExecuteNoRecords = 0x80;

// Parameters: direction and attributes.
constexpr int32_t adParamInput = 1;
constexpr int32_t adParamOutput = 2;
constexpr int32_t adParamInputOutput = 3;
constexpr int32_t adParamReturnValue = 4;
constexpr int32_t adParamSigned = 16;
constexpr int32_t adParamNullable = 64;
constexpr int32_t adParamLong = 128;

// Field attributes.
constexpr int32_t adFldLong = 0x80;

// Schema rowsets that OpenSchema answers.
constexpr int32_t adSchemaCatalogs = 1;
constexpr int32_t adSchemaColumns = 4;
constexpr int32_t adSchemaIndexes = 12;
constexpr int32_t adSchemaTables = 20;
constexpr int32_t adSchemaProviderTypes = 22;
constexpr int32_t adSchemaPrimaryKeys = 28;
constexpr int32_t adSchemaDBInfoKeywords = 30;
constexpr int32_t adSchemaDBInfoLiterals = 31;

// Column flags of the columns rowset.
constexpr int32_t DBCOLUMNFLAGS_ISFIXEDLENGTH = 0x10;
constexpr int32_t DBCOLUMNFLAGS_ISNULLABLE = 0x20;
constexpr int32_t DBCOLUMNFLAGS_MAYBENULL = 0x40;
constexpr int32_t DBCOLUMNFLAGS_ISLONG = 0x80;

// One diagnostic record of a failed call.
struct TAdoError {
    std::string SQLState;
    int32_t NativeError = 0;
    std::string Description;
};

// A failed call: the message lists every diagnostic record, one a line, as
// "[SQLSTATE] (native) text". It never holds a connection string or password.
class EAdoError : public Exception {
public:
    EAdoError(std::string message, std::vector<TAdoError> errors = {})
        : Exception(std::move(message)), errors_(std::move(errors)) {}
    const std::vector<TAdoError>& Errors() const noexcept { return errors_; }
    const char* ClassName() const noexcept override { return "EAdoError"; }

private:
    std::vector<TAdoError> errors_;
};

class TAdoRecordset;
class TAdoCommand;

namespace detail {
class OdbcSession;
class OdbcStatement;
class RowSource;
} // namespace detail

// Registry-stand-in settings naming the ODBC driver of a provider; the
// defaults are "FreeTDS" for "SQLOLEDB" and "Oracle" for "OraOLEDB.Oracle".
std::string AdoDriverSettingName(std::string_view provider);
std::string AdoProviderDriver(std::string_view provider);

// One connection property ("Data Source", "User ID" ...).
struct TAdoProperty {
    std::string Name;
    Variant Value;
};

// The ODBC connection string for a provider and its properties: "SQLOLEDB"
// and "OraOLEDB.Oracle" name their driver and map the properties to its
// keywords, "MSDASQL" passes the properties as keywords ("Data Source" as
// DSN, "Initial Catalog" as DATABASE, "User ID" as UID, "Password" as PWD).
// A value holding ";", "{", "}", "=" or outer blanks is brace-quoted with "}"
// doubled, so no value can add a keyword; plain values stay bare. Raises EAdoError naming an unknown provider
// or a property the provider does not take. The result holds the password: never show it.
std::string AdoConnectionString(std::string_view provider, std::span<const TAdoProperty> properties);

class TAdoConnection : public std::enable_shared_from_this<TAdoConnection> {
public:
    static std::shared_ptr<TAdoConnection> Create();
    ~TAdoConnection();
    TAdoConnection(const TAdoConnection&) = delete;
    TAdoConnection& operator=(const TAdoConnection&) = delete;

    const std::string& Provider() const noexcept { return provider_; }
    void SetProvider(std::string provider) { provider_ = std::move(provider); }
    // Properties by name, without regard to case; an unset one is empty.
    Variant Property(std::string_view name) const;
    void SetProperty(std::string_view name, Variant value);

    // Seconds; 0 waits without limit.
    int32_t ConnectionTimeout() const noexcept { return connectionTimeout_; }
    void SetConnectionTimeout(int32_t seconds) { connectionTimeout_ = seconds; }
    int32_t CommandTimeout() const noexcept { return commandTimeout_; }
    void SetCommandTimeout(int32_t seconds) { commandTimeout_ = seconds; }

    // Connects with the provider and properties; a non-empty user or password
    // replaces "User ID" or "Password". Raises when already open.
    void Open(std::string_view userId = {}, std::string_view password = {});
    // Closes every statement and recordset open on the connection; a closed
    // connection may be opened again. Closing a closed one does nothing.
    void Close() noexcept;
    int32_t State() const noexcept;

    // Runs a statement text; the recordset when the statement has result
    // columns and adExecuteNoRecords is not given, else null. recordsAffected
    // gets the driver's count, -1 when it has none.
    std::shared_ptr<TAdoRecordset> Execute(std::string_view commandText, int64_t* recordsAffected = nullptr,
                                           int32_t options = adCmdText);

    // Autocommit goes off at the outer begin and back on at its end; inner
    // begins only count. Each answers the nesting level after the call.
    int32_t BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    int32_t TransactionLevel() const noexcept { return transactionLevel_; }

    // A schema rowset (adSchema... numbers above) with the OLE DB column names,
    // restricted by the values in the rowset's restriction order; an empty
    // value, an empty text or a missing one restricts nothing. Other numbers
    // raise.
    std::shared_ptr<TAdoRecordset> OpenSchema(int32_t schema, std::span<const Variant> restrictions = {});

    // For commands and recordsets of this layer.
    detail::OdbcSession& Session();

private:
    TAdoConnection();
    void EndTransaction(bool commit);

    std::string provider_ = "MSDASQL";
    std::vector<TAdoProperty> properties_;
    int32_t connectionTimeout_ = 15;
    int32_t commandTimeout_ = 30;
    int32_t transactionLevel_ = 0;
    std::unique_ptr<detail::OdbcSession> session_;
};

class TAdoParameter {
public:
    TAdoParameter(std::string name, int32_t type, int32_t direction, int64_t size, Variant value)
        : name_(std::move(name)), type_(type), direction_(direction), size_(size), value_(std::move(value)) {}

    const std::string& Name() const noexcept { return name_; }
    int32_t Type() const noexcept { return type_; }
    void SetType(int32_t type) { type_ = type; }
    int32_t Direction() const noexcept { return direction_; }
    // The declared size: characters for text, bytes for binary; -1 or 0 let
    // the value decide.
    int64_t Size() const noexcept { return size_; }
    void SetSize(int64_t size) { size_ = size; }
    int32_t Attributes() const noexcept { return attributes_; }
    void SetAttributes(int32_t attributes) { attributes_ = attributes; }
    // Digits and places of a decimal or numeric parameter; with precision 0
    // an input takes them from its value and an output has 28 digits and
    // NumericScale places.
    uint8_t Precision() const noexcept { return precision_; }
    void SetPrecision(uint8_t precision) { precision_ = precision; }
    uint8_t NumericScale() const noexcept { return numericScale_; }
    void SetNumericScale(uint8_t scale) { numericScale_ = scale; }
    // Outputs get their values when the command has run: at once when it
    // gives no recordset, else once its recordset has read its last row or
    // is closed.
    const Variant& Value() const noexcept { return value_; }
    void SetValue(Variant value) { value_ = std::move(value); }

private:
    std::string name_;
    int32_t type_;
    int32_t direction_;
    int64_t size_;
    int32_t attributes_ = 0;
    uint8_t precision_ = 0;
    uint8_t numericScale_ = 0;
    Variant value_;
};

class TAdoParameters {
public:
    void Append(std::shared_ptr<TAdoParameter> parameter);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    // 0-based; raises for an index outside the collection.
    TAdoParameter& Item(int32_t index) const;
    const std::shared_ptr<TAdoParameter>& Shared(int32_t index) const;
    void Clear() noexcept { items_.clear(); }

private:
    std::vector<std::shared_ptr<TAdoParameter>> items_;
};

class TAdoCommand {
public:
    TAdoCommand() = default;
    ~TAdoCommand();
    TAdoCommand(const TAdoCommand&) = delete;
    TAdoCommand& operator=(const TAdoCommand&) = delete;

    const std::shared_ptr<TAdoConnection>& ActiveConnection() const noexcept { return connection_; }
    void SetActiveConnection(std::shared_ptr<TAdoConnection> connection);
    const std::string& CommandText() const noexcept { return text_; }
    // A changed text is prepared anew at the next execution.
    void SetCommandText(std::string text);
    int32_t CommandTimeout() const noexcept { return commandTimeout_; }
    void SetCommandTimeout(int32_t seconds) { commandTimeout_ = seconds; }
    // Prepared: the statement is prepared once and run again with new values.
    bool Prepared() const noexcept { return prepared_; }
    void SetPrepared(bool prepared);

    TAdoParameters& Parameters() noexcept { return parameters_; }
    // direction: input, output, input-output or return value (markers in
    // that order, "{? = call f(?)}" for a return value); others raise.
    static std::shared_ptr<TAdoParameter> CreateParameter(std::string name, int32_t type, int32_t direction,
                                                          int64_t size, Variant value = {});

    // Binds the parameters in order (markers "?") and runs the text; the
    // recordset when the statement has result columns (and adExecuteNoRecords
    // is not given), else null. An output of text or binary data needs a
    // positive Size (its room); without one Execute raises.
    std::shared_ptr<TAdoRecordset> Execute(int64_t* recordsAffected = nullptr, int32_t options = adCmdText);

private:
    std::shared_ptr<TAdoConnection> connection_;
    std::string text_;
    int32_t commandTimeout_ = 30;
    bool prepared_ = false;
    TAdoParameters parameters_;
    // The prepared statement, kept while the text and the connection stay.
    std::shared_ptr<detail::OdbcStatement> statement_;
};

class TAdoField {
public:
    const std::string& Name() const noexcept { return name_; }
    int32_t Type() const noexcept { return type_; }
    int64_t DefinedSize() const noexcept { return definedSize_; }
    // Bytes of the current value: UTF-16 bytes for wide text, characters for
    // narrow text, bytes for binary, the fixed size for other types; 0 for
    // Null. Counted when first asked for (text is walked for it).
    int64_t ActualSize() const;
    int32_t Attributes() const noexcept { return attributes_; }
    int32_t Precision() const noexcept { return precision_; }
    int32_t NumericScale() const noexcept { return numericScale_; }
    const Variant& Value() const noexcept { return value_; }

private:
    friend class TAdoRecordset;
    friend class detail::RowSource;
    std::string name_;
    int32_t type_ = adEmpty;
    int64_t definedSize_ = 0;
    mutable int64_t actualSize_ = 0; // less than 0: not counted yet
    int32_t attributes_ = 0;
    int32_t precision_ = 255;
    int32_t numericScale_ = 255;
    Variant value_;
};

// A forward-only recordset. It stands on its first row when made; each
// MoveNext reads the next row whole. Past the last row Eof is true and the
// fields hold their last values.
class TAdoRecordset {
public:
    explicit TAdoRecordset(std::unique_ptr<detail::RowSource> source);
    ~TAdoRecordset();
    TAdoRecordset(const TAdoRecordset&) = delete;
    TAdoRecordset& operator=(const TAdoRecordset&) = delete;

    int32_t State() const noexcept { return source_ ? adStateOpen : adStateClosed; }
    // The recordset's EOF (the C library owns that name).
    bool Eof() const noexcept { return eof_; }
    void MoveNext();
    void Close() noexcept;

    // Fields.Count and Fields.Item: by 0-based index or by name without regard
    // to case; raises when there is no such field.
    int32_t FieldCount() const noexcept { return static_cast<int32_t>(fields_.size()); }
    const TAdoField& Field(int32_t index) const;
    const TAdoField& Field(std::string_view name) const;
    // -1 when no field has the name.
    int32_t IndexOfField(std::string_view name) const noexcept;

private:
    void CheckOpen() const;
    void Fetch();

    std::unique_ptr<detail::RowSource> source_;
    std::vector<TAdoField> fields_;
    bool eof_ = true;
};

} // namespace korvo::ado

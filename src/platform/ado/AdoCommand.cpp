// ADO commands with their parameters, and the forward-only recordset. A
// parameter's value is converted by its ADO type into the ODBC C buffer that
// is bound for one execution; an output's buffer has room for what comes
// back and is read into the parameter when the statement's results are over.
#include <algorithm>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/ado/AdoOdbc.h"

namespace korvo::ado {

namespace {

// One bound parameter: its C buffer stays in place until the statement's
// results are over.
struct AdoBoundValue {
    std::vector<char> Data;
    SQLLEN Indicator = 0;
    SQLSMALLINT CType = SQL_C_WCHAR;
    SQLSMALLINT SqlType = SQL_WVARCHAR;
    SQLULEN ColumnSize = 0;
    SQLSMALLINT Digits = 0;
    // The ADO type the value is read back as.
    int32_t AdoType = adEmpty;
};

// The ODBC direction of an ADO one; 0 for none.
SQLSMALLINT OdbcDirection(int32_t direction) noexcept {
    switch (direction) {
    case adParamInput:
        return SQL_PARAM_INPUT;
    case adParamInputOutput:
        return SQL_PARAM_INPUT_OUTPUT;
    case adParamOutput:
    case adParamReturnValue:
        return SQL_PARAM_OUTPUT;
    default:
        return 0;
    }
}

bool IsOutput(const TAdoParameter& parameter) noexcept {
    return parameter.Direction() != adParamInput;
}

// The bytes of a C type of fixed size; 0 for the types of variable length.
size_t FixedCSize(SQLSMALLINT cType) noexcept {
    switch (cType) {
    case SQL_C_BIT:
        return 1;
    case SQL_C_SBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_DOUBLE:
        return sizeof(double);
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return 0;
    }
}

// Room for the text of a decimal: 29 digits, sign, point and terminator.
constexpr size_t AdoDecimalTextRoom = 64;
constexpr uint8_t AdoOutputDecimalDigits = 28;

template <typename T> void StoreAdoFixed(AdoBoundValue& bound, const T& value) {
    bound.Data.resize(sizeof value);
    std::memcpy(bound.Data.data(), &value, sizeof value);
    bound.Indicator = sizeof value;
}

// The ADO type a parameter of type adEmpty or adVariant takes from its value.
int32_t AdoTypeOfValue(const Variant& value) {
    if (value.IsArray()) return adLongVarBinary;
    switch (value.BaseType()) {
    case varBoolean:
        return adBoolean;
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varInteger:
        return adInteger;
    case varLongWord:
    case varInt64:
    case varUInt64:
        return adBigInt;
    case varSingle:
    case varDouble:
        return adDouble;
    case varCurrency:
        return adCurrency;
    case varDecimal:
        return adDecimal;
    case varDate:
        return adDBTimeStamp;
    default:
        return adVarWChar;
    }
}

// Gives an output's buffer room for what comes back: the size of a fixed
// type, decimal text, or the parameter's Size (characters or bytes).
void MakeOutputRoom(const TAdoParameter& parameter, AdoBoundValue& bound) {
    size_t room = FixedCSize(bound.CType);
    if (bound.CType == SQL_C_CHAR) {
        room = AdoDecimalTextRoom;
    } else if (room == 0) {
        const size_t unit = bound.CType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 1;
        if (parameter.Size() <= 0 && parameter.Direction() != adParamInputOutput)
            throw EAdoError("Parameter object is improperly defined. Inconsistent or incomplete information was "
                            "provided.");
        const size_t given = bound.Indicator > 0 ? static_cast<size_t>(bound.Indicator) : 0;
        room = std::max(static_cast<size_t>(std::max<int64_t>(parameter.Size(), 0)) * unit, given) + unit;
        bound.ColumnSize = std::max<SQLULEN>(bound.ColumnSize, room / unit - 1);
    }
    bound.Data.resize(std::max(bound.Data.size(), room), 0);
}

// What an output's buffer holds after the statement, as the parameter's value.
Variant AdoOutputValue(const AdoBoundValue& bound) {
    if (bound.Indicator == SQL_NULL_DATA) return Variant::Null();
    const char* data = bound.Data.data();
    // A driver that had more than the room reports the whole length.
    const auto filled = [&](size_t terminator) {
        const size_t room = bound.Data.size() - std::min(bound.Data.size(), terminator);
        return bound.Indicator < 0 ? room : std::min(room, static_cast<size_t>(bound.Indicator));
    };
    const auto fixed = [&](auto value) {
        std::memcpy(&value, data, sizeof value);
        return value;
    };
    switch (bound.CType) {
    case SQL_C_BIT:
        return Variant(data[0] != 0);
    case SQL_C_SBIGINT:
        return detail::AdoIntegerValue(bound.AdoType, fixed(SQLBIGINT{}));
    case SQL_C_DOUBLE:
        return detail::AdoFloatValue(bound.AdoType, fixed(double{}));
    case SQL_C_TYPE_DATE:
        return detail::AdoDateValue(fixed(SQL_DATE_STRUCT{}));
    case SQL_C_TYPE_TIME:
        return detail::AdoTimeValue(fixed(SQL_TIME_STRUCT{}));
    case SQL_C_TYPE_TIMESTAMP:
        return detail::AdoTimestampValue(fixed(SQL_TIMESTAMP_STRUCT{}));
    case SQL_C_CHAR:
        return detail::AdoNumberValue(bound.AdoType, std::string_view(data, strnlen(data, filled(1))));
    case SQL_C_BINARY:
        return Variant::CreateByteArray(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), filled(0)));
    default:
        return detail::AdoTextValue(bound.AdoType, detail::FromOdbcText(reinterpret_cast<const SQLWCHAR*>(data),
                                                                        filled(sizeof(SQLWCHAR)) / sizeof(SQLWCHAR)));
    }
}

// The buffers of one execution and the parameters whose outputs they take.
struct AdoBinding {
    std::vector<AdoBoundValue> Values;
    std::vector<std::shared_ptr<TAdoParameter>> Parameters;

    bool HasOutputs() const noexcept {
        return std::any_of(Parameters.begin(), Parameters.end(),
                           [](const std::shared_ptr<TAdoParameter>& parameter) { return IsOutput(*parameter); });
    }
    void TakeOutputs() const {
        for (size_t i = 0; i < Parameters.size(); ++i)
            if (IsOutput(*Parameters[i])) Parameters[i]->SetValue(AdoOutputValue(Values[i]));
    }
};

AdoBoundValue BindAdoValue(const TAdoParameter& parameter) {
    AdoBoundValue bound;
    const Variant& value = parameter.Value().Deref();
    int32_t type = parameter.Type();
    if (type == adEmpty || type == adVariant) type = AdoTypeOfValue(value);
    const bool isLong = (parameter.Attributes() & adParamLong) != 0;
    switch (type) {
    case adBoolean:
        bound.CType = SQL_C_BIT;
        bound.SqlType = SQL_BIT;
        if (!value.IsEmptyOrNull())
            StoreAdoFixed(bound, static_cast<unsigned char>(value.AsBoolean() ? 1 : 0));
        break;
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt:
    case adUnsignedSmallInt:
    case adInteger:
    case adUnsignedInt:
    case adBigInt:
    case adUnsignedBigInt:
        bound.CType = SQL_C_SBIGINT;
        bound.SqlType = type == adSmallInt || type == adTinyInt || type == adUnsignedTinyInt ? SQL_SMALLINT
                        : type == adInteger || type == adUnsignedSmallInt                    ? SQL_INTEGER
                                                                                             : SQL_BIGINT;
        if (!value.IsEmptyOrNull()) StoreAdoFixed(bound, static_cast<SQLBIGINT>(value.AsInt64()));
        break;
    case adSingle:
    case adDouble:
        bound.CType = SQL_C_DOUBLE;
        bound.SqlType = SQL_DOUBLE;
        bound.ColumnSize = 15;
        if (!value.IsEmptyOrNull()) StoreAdoFixed(bound, value.AsDouble());
        break;
    case adCurrency:
    case adDecimal:
    case adNumeric:
    case adVarNumeric: {
        // Exact decimal text: a currency keeps its four places, a decimal its own.
        bound.CType = SQL_C_CHAR;
        bound.SqlType = type == adNumeric ? SQL_NUMERIC : SQL_DECIMAL;
        const bool currency = type == adCurrency;
        bound.ColumnSize = currency ? 19 : parameter.Precision() ? parameter.Precision() : AdoOutputDecimalDigits;
        bound.Digits = currency ? 4 : parameter.NumericScale();
        if (value.IsEmptyOrNull()) break;
        try {
            std::string text;
            if (currency) {
                text = CurrToStr(value.AsCurrency());
            } else {
                const Decimal number = value.AsDecimal();
                text = number.ToText();
                if (!parameter.Precision()) {
                    // The value's own digits and places.
                    const size_t point = text.find('.');
                    bound.Digits = static_cast<SQLSMALLINT>(point == std::string::npos ? 0 : text.size() - point - 1);
                    bound.ColumnSize = std::max<SQLULEN>(
                        1, std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
                }
            }
            bound.Data.assign(text.begin(), text.end());
            bound.Indicator = static_cast<SQLLEN>(text.size());
        } catch (const ERangeError&) {
            // Beyond the currency range: a double.
            bound.CType = SQL_C_DOUBLE;
            bound.SqlType = SQL_DOUBLE;
            bound.ColumnSize = 15;
            bound.Digits = 0;
            StoreAdoFixed(bound, value.AsDouble());
        }
        break;
    }
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: {
        if (value.IsEmptyOrNull()) {
            bound.CType = SQL_C_TYPE_TIMESTAMP;
            bound.SqlType = SQL_TYPE_TIMESTAMP;
            bound.ColumnSize = 23;
            bound.Digits = 3;
            break;
        }
        DateParts date;
        TimeParts time;
        DecodeDateTime(value.AsDate(), date, time);
        if (type == adDBDate) {
            bound.CType = SQL_C_TYPE_DATE;
            bound.SqlType = SQL_TYPE_DATE;
            bound.ColumnSize = 10;
            StoreAdoFixed(bound, SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(date.Year),
                                                 static_cast<SQLUSMALLINT>(date.Month),
                                                 static_cast<SQLUSMALLINT>(date.Day)});
        } else if (type == adDBTime) {
            bound.CType = SQL_C_TYPE_TIME;
            bound.SqlType = SQL_TYPE_TIME;
            bound.ColumnSize = 8;
            StoreAdoFixed(bound, SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(time.Hour),
                                                 static_cast<SQLUSMALLINT>(time.Minute),
                                                 static_cast<SQLUSMALLINT>(time.Second)});
        } else {
            bound.CType = SQL_C_TYPE_TIMESTAMP;
            bound.SqlType = SQL_TYPE_TIMESTAMP;
            bound.ColumnSize = 23;
            bound.Digits = 3;
            SQL_TIMESTAMP_STRUCT stamp{};
            stamp.year = static_cast<SQLSMALLINT>(date.Year);
            stamp.month = static_cast<SQLUSMALLINT>(date.Month);
            stamp.day = static_cast<SQLUSMALLINT>(date.Day);
            stamp.hour = static_cast<SQLUSMALLINT>(time.Hour);
            stamp.minute = static_cast<SQLUSMALLINT>(time.Minute);
            stamp.second = static_cast<SQLUSMALLINT>(time.Second);
            stamp.fraction = static_cast<SQLUINTEGER>(time.Millisecond) * 1000000u;
            StoreAdoFixed(bound, stamp);
        }
        break;
    }
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: {
        bound.CType = SQL_C_BINARY;
        bound.SqlType = type == adLongVarBinary || isLong ? SQL_LONGVARBINARY
                        : type == adBinary                ? SQL_BINARY
                                                          : SQL_VARBINARY;
        if (!value.IsEmptyOrNull()) {
            if (value.IsArray()) {
                std::span<const uint8_t> bytes = value.Bytes();
                if (value.ElementType() != varByte) throw EAdoError("Parameter value is not a byte array");
                bound.Data.assign(bytes.begin(), bytes.end());
            } else {
                std::string bytes = value.AsString();
                bound.Data.assign(bytes.begin(), bytes.end());
            }
            bound.Indicator = static_cast<SQLLEN>(bound.Data.size());
        }
        bound.ColumnSize = std::max<SQLULEN>(1, bound.Data.size());
        break;
    }
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adVarWChar:
    case adLongVarChar:
    case adLongVarWChar:
    case adGUID: {
        bound.CType = SQL_C_WCHAR;
        const bool longText = isLong || type == adLongVarChar || type == adLongVarWChar;
        const bool wide = type == adBSTR || type == adWChar || type == adVarWChar || type == adLongVarWChar;
        bound.SqlType = longText         ? (wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR)
                        : type == adGUID ? SQL_GUID
                        : wide           ? SQL_WVARCHAR
                                         : SQL_VARCHAR;
        if (!value.IsEmptyOrNull()) {
            detail::OdbcText text = detail::ToOdbcText(value.AsString());
            bound.Data.resize(text.size() * sizeof(SQLWCHAR) + sizeof(SQLWCHAR), 0);
            std::memcpy(bound.Data.data(), text.data(), text.size() * sizeof(SQLWCHAR));
            bound.Indicator = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
            bound.ColumnSize = text.size();
        }
        bound.ColumnSize = std::max<SQLULEN>(
            {1, bound.ColumnSize, static_cast<SQLULEN>(std::max<int64_t>(parameter.Size(), 0))});
        break;
    }
    default:
        throw EAdoError("Parameter type " + std::to_string(parameter.Type()) + " is not supported");
    }
    bound.AdoType = type;
    if (value.IsEmptyOrNull()) bound.Indicator = SQL_NULL_DATA;
    if (IsOutput(parameter)) MakeOutputRoom(parameter, bound);
    return bound;
}

} // namespace

// Parameters.

void TAdoParameters::Append(std::shared_ptr<TAdoParameter> parameter) {
    if (!parameter) throw EAdoError("Parameter object is improperly defined.");
    items_.push_back(std::move(parameter));
}

TAdoParameter& TAdoParameters::Item(int32_t index) const {
    return *Shared(index);
}

const std::shared_ptr<TAdoParameter>& TAdoParameters::Shared(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EAdoError(
            "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return items_[static_cast<size_t>(index)];
}

// Commands.

TAdoCommand::~TAdoCommand() = default;

void TAdoCommand::SetActiveConnection(std::shared_ptr<TAdoConnection> connection) {
    connection_ = std::move(connection);
    statement_.reset();
}

void TAdoCommand::SetCommandText(std::string text) {
    text_ = std::move(text);
    statement_.reset();
}

void TAdoCommand::SetPrepared(bool prepared) {
    prepared_ = prepared;
    if (!prepared) statement_.reset();
}

std::shared_ptr<TAdoParameter> TAdoCommand::CreateParameter(std::string name, int32_t type, int32_t direction,
                                                            int64_t size, Variant value) {
    if (OdbcDirection(direction) == 0)
        throw EAdoError("Arguments are of the wrong type, are out of acceptable range, or are in conflict with "
                        "one another.");
    return std::make_shared<TAdoParameter>(std::move(name), type, direction, size, std::move(value));
}

std::shared_ptr<TAdoRecordset> TAdoCommand::Execute(int64_t* recordsAffected, int32_t options) {
    if (recordsAffected) *recordsAffected = -1;
    if (!connection_)
        throw EAdoError("The connection cannot be used to perform this operation. It is either closed or "
                        "invalid in this context.");
    detail::OdbcSession& session = connection_->Session();

    // A prepared statement runs again unless a recordset still reads it.
    std::shared_ptr<detail::OdbcStatement> statement;
    bool needPrepare = true;
    if (prepared_ && statement_ && statement_->Alive() && statement_.use_count() == 1) {
        statement = statement_;
        statement->CloseCursor();
        needPrepare = false;
    } else {
        statement = session.NewStatement(commandTimeout_);
    }
    SQLHSTMT stmt = statement->Handle();
    // The text crosses only when it is prepared or run directly.
    detail::OdbcText text;
    if (!prepared_ || needPrepare) text = detail::ToOdbcText(text_);
    if (prepared_ && needPrepare) {
        detail::CheckOdbc(SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size())),
                          SQL_HANDLE_STMT, stmt, "Preparing the statement");
        statement_ = statement;
    }

    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // Shared with the recordset when outputs come after its rows.
    auto binding = std::make_shared<AdoBinding>();
    binding->Values.reserve(static_cast<size_t>(parameters_.Count()));
    for (int32_t i = 0; i < parameters_.Count(); ++i) {
        binding->Parameters.push_back(parameters_.Shared(i));
        binding->Values.push_back(BindAdoValue(parameters_.Item(i)));
        AdoBoundValue& value = binding->Values.back();
        detail::CheckOdbc(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1),
                                           OdbcDirection(parameters_.Item(i).Direction()), value.CType,
                                           value.SqlType, value.ColumnSize, value.Digits,
                                           value.Data.empty() ? nullptr : value.Data.data(),
                                           static_cast<SQLLEN>(value.Data.size()), &value.Indicator),
                          SQL_HANDLE_STMT, stmt, "Binding parameter " + std::to_string(i + 1));
    }

    SQLRETURN rc = prepared_ ? SQLExecute(stmt)
                             : SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size()));
    detail::CheckOdbc(rc, SQL_HANDLE_STMT, stmt, "Executing the statement");
    SQLLEN count = -1;
    if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && recordsAffected)
        *recordsAffected = count;
    if (rc == SQL_NO_DATA && recordsAffected) *recordsAffected = 0;

    SQLSMALLINT columns = 0;
    if (rc != SQL_NO_DATA) SQLNumResultCols(stmt, &columns);
    const bool outputs = binding->HasOutputs();
    if (columns <= 0 || (options & adExecuteNoRecords) != 0) {
        if (outputs) {
            if (rc != SQL_NO_DATA) detail::DrainOdbcResults(stmt);
            binding->TakeOutputs();
        }
        statement->CloseCursor();
        return nullptr;
    }
    std::function<void()> atEnd;
    if (outputs) atEnd = [binding] { binding->TakeOutputs(); };
    return std::make_shared<TAdoRecordset>(detail::StatementRowSource(std::move(statement), std::move(atEnd)));
}

// Recordsets.

TAdoRecordset::TAdoRecordset(std::unique_ptr<detail::RowSource> source) : source_(std::move(source)) {
    source_->Describe(fields_);
    Fetch();
}

TAdoRecordset::~TAdoRecordset() = default;

void TAdoRecordset::CheckOpen() const {
    if (!source_) throw EAdoError("Operation is not allowed when the object is closed.");
}

void TAdoRecordset::Fetch() {
    eof_ = !source_->Next(fields_);
}

void TAdoRecordset::MoveNext() {
    CheckOpen();
    if (eof_) throw EAdoError("Either BOF or EOF is True, or the current record has been deleted.");
    Fetch();
}

void TAdoRecordset::Close() noexcept {
    source_.reset();
    eof_ = true;
}

const TAdoField& TAdoRecordset::Field(int32_t index) const {
    CheckOpen();
    if (index < 0 || index >= FieldCount())
        throw EAdoError(
            "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return fields_[static_cast<size_t>(index)];
}

const TAdoField& TAdoRecordset::Field(std::string_view name) const {
    return Field(IndexOfField(name));
}

int32_t TAdoRecordset::IndexOfField(std::string_view name) const noexcept {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (AnsiSameText(fields_[i].Name(), name)) return static_cast<int32_t>(i);
    return -1;
}

} // namespace korvo::ado

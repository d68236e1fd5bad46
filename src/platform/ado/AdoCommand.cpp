// ADO commands with their parameters, and the forward-only recordset. A
// parameter's value is converted by its ADO type into the ODBC C buffer that
// is bound for one execution.
#include <algorithm>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/ado/AdoOdbc.h"

namespace korvo::ado {

namespace {

// One bound parameter: its C buffer stays in place until the statement ran.
struct AdoBoundValue {
    std::vector<char> Data;
    SQLLEN Indicator = 0;
    SQLSMALLINT CType = SQL_C_WCHAR;
    SQLSMALLINT SqlType = SQL_WVARCHAR;
    SQLULEN ColumnSize = 0;
    SQLSMALLINT Digits = 0;
};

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
    case varDate:
        return adDBTimeStamp;
    default:
        return adVarWChar;
    }
}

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
        // Exact decimal text: a currency keeps its four places.
        bound.CType = SQL_C_CHAR;
        bound.SqlType = SQL_DECIMAL;
        bound.ColumnSize = 19;
        bound.Digits = 4;
        if (value.IsEmptyOrNull()) break;
        try {
            std::string text = CurrToStr(value.AsCurrency());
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
    if (value.IsEmptyOrNull()) bound.Indicator = SQL_NULL_DATA;
    return bound;
}

} // namespace

// Parameters.

void TAdoParameters::Append(std::shared_ptr<TAdoParameter> parameter) {
    if (!parameter) throw EAdoError("Parameter object is improperly defined.");
    items_.push_back(std::move(parameter));
}

TAdoParameter& TAdoParameters::Item(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EAdoError(
            "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return *items_[static_cast<size_t>(index)];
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
    if (direction != adParamInput) throw EAdoError("Only input parameters are supported");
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
    std::vector<AdoBoundValue> bound;
    bound.reserve(static_cast<size_t>(parameters_.Count()));
    for (int32_t i = 0; i < parameters_.Count(); ++i) {
        bound.push_back(BindAdoValue(parameters_.Item(i)));
        AdoBoundValue& value = bound.back();
        detail::CheckOdbc(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                           value.CType, value.SqlType, value.ColumnSize, value.Digits,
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
    if (columns <= 0 || (options & adExecuteNoRecords) != 0) {
        statement->CloseCursor();
        return nullptr;
    }
    return std::make_shared<TAdoRecordset>(detail::StatementRowSource(std::move(statement)));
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

// The ADO driver base: type mapping, the connection with its time-outs,
// cached state and counted transactions, statements with typed parameters
// and cursors over recordsets. Schema queries, metadata and table
// definitions are in AdoZeDbsSchema.cpp.
#include "db/AdoZeDbs.h"

#include <algorithm>
#include <limits>

#include "platform/CodePages.h"

namespace korvo {

using namespace ado;

namespace {

// Seconds of the two time-outs when the connection parameters give none.
constexpr int32_t kAdoDefaultCommandTimeout = 30;
constexpr int32_t kAdoDefaultConnectionTimeout = 15;

// A decimal of precision and scale as a driver type.
TZeDbDataType AdoDecimalType(int32_t precision, int32_t scale) {
    if (scale <= 0 && precision - scale <= 10) return zdtInteger;
    if (scale == 4 && precision == 20) return zdtCurrency;
    return zdtFloat;
}

int32_t AdoClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

TZeDbDataType MapAdoType(int32_t adoType, bool isLong, int32_t precision, int32_t scale) {
    switch (adoType) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
        return zdtInteger;
    case adSingle:
    case adDouble:
        return zdtFloat;
    case adCurrency:
        return zdtCurrency;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
        return zdtDateTime;
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
        return isLong ? zdtMemo : zdtString;
    case adBoolean:
        return zdtBoolean;
    case adDecimal:
    case adNumeric:
    case adVarNumeric:
        return AdoDecimalType(precision, scale);
    case adBigInt:
        return zdtInt64;
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        return zdtBinary;
    default:
        return zdtNone;
    }
}

int32_t AdoParameterType(TZeDbDataType type) {
    switch (type) {
    case zdtBoolean:
        return adBoolean;
    case zdtInteger:
        return adInteger;
    case zdtFloat:
        return adDouble;
    case zdtCurrency:
        return adCurrency;
    case zdtDateTime:
    case zdtDate:
    case zdtTime:
        return adDate;
    case zdtString:
        return adVarChar;
    case zdtMemo:
        return adLongVarChar;
    case zdtBinary:
        return adBinary;
    case zdtInt64:
        return adBigInt;
    default:
        return -1;
    }
}

// ---- the connection

TAdoDb::TAdoDb() : connection_(TAdoConnection::Create()) {}

ComPtr<TZeDbSQLCommand> TAdoDb::CreateSQLCommand() {
    return ComPtr<TZeDbSQLCommand>(new TAdoSQLCommand(this));
}

void TAdoDb::DoOpen() {
    const ComPtr<ISimpleParams> params = GetConnectionParams();
    connection_->SetCommandTimeout(
        params->GetAsInteger(Variant("command-timeout"), kAdoDefaultCommandTimeout));
    connection_->SetConnectionTimeout(
        params->GetAsInteger(Variant("connection-timeout"), kAdoDefaultConnectionTimeout));
    connectedState_ = 0;
}

void TAdoDb::DoClose() {
    if (DoGetConnected()) connection_->Close();
    connectedState_ = 2;
    // Closing ended (rolled back) any transaction of the connection.
    transactionDepth_ = 0;
}

bool TAdoDb::DoGetConnected() {
    if (connectedState_ == 0) connectedState_ = (connection_->State() & adStateOpen) != 0 ? 1 : 2;
    return connectedState_ == 1;
}

void TAdoDb::DoBeginTransaction() {
    connection_->BeginTrans();
    ++transactionDepth_;
}

void TAdoDb::DoCommit() {
    connection_->CommitTrans();
    --transactionDepth_;
}

void TAdoDb::DoRollback() {
    connection_->RollbackTrans();
    --transactionDepth_;
}

Variant TAdoDb::GetDefaultSchema() {
    if (!DoGetConnected()) throw EZeDbException("Can't get schema name: database close");
    return Variant();
}

void TAdoDb::DoSplitTableName(const std::string& name, std::string& schema, std::string& table) {
    const Variant defaultSchema = GetDefaultSchema();
    schema = defaultSchema.IsEmptyOrNull() ? std::string() : defaultSchema.AsString();
    table = name;
}

Variant TAdoDb::SplitSchemaName(const std::string& name, std::string& table) {
    std::string schema;
    SplitTableName(name, schema, table);
    return schema.empty() ? GetDefaultSchema() : Variant(schema);
}

std::string TAdoDb::TablePartOfName(const std::string& name) {
    std::string table;
    SplitSchemaName(name, table);
    return table;
}

// ---- statements

TAdoDb& TAdoSQLCommand::Db() const {
    Check();
    return static_cast<TAdoDb&>(*Connection());
}

void TAdoSQLCommand::DoPrepare() {
    PrepareCommand(SQL());
}

void TAdoSQLCommand::PrepareCommand(const std::string& text) {
    TAdoDb& db = Db();
    auto command = std::make_shared<TAdoCommand>();
    command->SetActiveConnection(db.AdoConnection());
    command->SetCommandTimeout(db.AdoConnection()->CommandTimeout());
    command->SetCommandText(text);
    command->SetPrepared(Prepared());
    for (const TZeDbDataType type : ParamTypes()) {
        std::shared_ptr<TAdoParameter> parameter =
            TAdoCommand::CreateParameter(std::string(), AdoParameterType(type), adParamInput, -1, Variant());
        int32_t attributes = adParamNullable;
        if (type == zdtMemo || type == zdtBinary) attributes |= adParamLong;
        if (type == zdtInteger || type == zdtFloat || type == zdtCurrency || type == zdtInt64)
            attributes |= adParamSigned;
        parameter->SetAttributes(attributes);
        command->Parameters().Append(std::move(parameter));
    }
    command_ = std::move(command);
}

void TAdoSQLCommand::SetParameter(int32_t index, const Variant& value, bool& /*prepareAgain*/) {
    command_->Parameters().Item(index).SetValue(value);
}

ComPtr<TAdoCursor> TAdoSQLCommand::CreateCursor() {
    return ComPtr<TAdoCursor>(new TAdoCursor(&Db()));
}

ComPtr<IZeDbCursor> TAdoSQLCommand::DoExecute(std::span<const Variant> values, int32_t& rowsAffected) {
    KORVO_ASSERT_MSG(command_ != nullptr, "Object not initialized");
    bool prepareAgain = false;
    for (size_t i = 0; i < values.size(); ++i)
        SetParameter(static_cast<int32_t>(i), values[i], prepareAgain);
    if (prepareAgain && command_->Prepared()) {
        // The provider prepares the text anew with the changed parameter sizes.
        const std::string text = command_->CommandText();
        command_->SetCommandText(std::string());
        command_->SetCommandText(text);
        command_->SetPrepared(true);
    }
    int64_t recordsAffected = -1;
    std::shared_ptr<TAdoRecordset> recordset = command_->Execute(&recordsAffected, adCmdText);
    rowsAffected = recordsAffected < 0 ? -1 : AdoClampToInt32(recordsAffected);
    if (!recordset || recordset->State() == adStateClosed) return nullptr;
    ComPtr<TAdoCursor> cursor = CreateCursor();
    cursor->SetRecordset(std::move(recordset));
    return cursor;
}

// ---- cursors

TAdoRecordset& TAdoCursor::Rows() const {
    KORVO_ASSERT_MSG(recordset_ != nullptr, "Recordset not initialized");
    return *recordset_;
}

const TAdoField& TAdoCursor::Field(int32_t column) const {
    return Rows().Field(column);
}

bool TAdoCursor::DoIsNull(int32_t column) {
    // A long field's size is 0 exactly when its value is Null: the value tells.
    return Field(column).Value().IsNull();
}

bool TAdoCursor::DoGetBoolean(int32_t column) {
    return Field(column).Value().AsBoolean();
}

int32_t TAdoCursor::DoGetInteger(int32_t column) {
    return Field(column).Value().AsInteger();
}

int64_t TAdoCursor::DoGetInt64(int32_t column) {
    return Field(column).Value().AsInt64();
}

double TAdoCursor::DoGetFloat(int32_t column) {
    return Field(column).Value().AsDouble();
}

Currency TAdoCursor::DoGetCurrency(int32_t column) {
    return Field(column).Value().AsCurrency();
}

TDateTime TAdoCursor::DoGetDateTime(int32_t column) {
    return Field(column).Value().AsDate();
}

std::string TAdoCursor::DoGetString(int32_t column) {
    return Field(column).Value().AsString();
}

Variant TAdoCursor::DoGetBytes(int32_t column) {
    const Variant& value = Field(column).Value();
    KORVO_ASSERT_MSG(value.IsNull() || (value.Type() == (varArray | varByte) && value.DimCount() == 1),
                     "GetBlob return value of unknown type");
    return value;
}

Variant TAdoCursor::DoGetVariant(int32_t column) {
    return Field(column).Value();
}

int32_t TAdoCursor::DoGetFieldCount() {
    return Rows().FieldCount();
}

int32_t TAdoCursor::DoIndexOfField(const std::string& name) {
    return Rows().IndexOfField(name);
}

std::string TAdoCursor::DoGetFieldName(int32_t column) {
    return Field(column).Name();
}

TZeDbDataType TAdoCursor::DoGetFieldType(int32_t column) {
    const TAdoField& field = Field(column);
    Check();
    return static_cast<TAdoDb&>(*Connection())
        .MapProviderType(std::string(), field.Type(), (field.Attributes() & adFldLong) != 0,
                         field.Precision(), field.NumericScale());
}

int32_t TAdoCursor::DoGetDataSize(int32_t column) {
    return AdoClampToInt32(Field(column).ActualSize());
}

bool TAdoCursor::DoGetEof() {
    return !recordset_ || recordset_->State() == adStateClosed || recordset_->Eof();
}

void TAdoCursor::DoNext() {
    Rows().MoveNext();
}

void TAdoCursor::DoClose() {
    recordset_.reset();
}

} // namespace korvo

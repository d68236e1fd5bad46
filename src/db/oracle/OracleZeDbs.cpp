// The Oracle driver: the connection with its default schema, type names and
// limits, the command that quotes names for Oracle and adjusts parameter
// types, and the cursor that reads values by their driver types. Table
// definitions are in OracleZeDbsSchema.cpp.
#include "db/oracle/OracleZeDbs.h"

#include <algorithm>
#include <limits>

#include "db/ZeDbStdImpl.h"
#include "platform/DateTime.h"

namespace korvo {

using namespace ado;

namespace {

struct OracleTypeNameOf {
    TZeDbDataType Type;
    const char* Name;
};

constexpr OracleTypeNameOf OracleTypeNames[] = {
    {zdtBoolean, "NUMBER(1,0)"}, {zdtInteger, "NUMBER(10,0)"},
    {zdtFloat, "NUMBER"},        {zdtCurrency, "NUMBER(20,4)"},
    {zdtDateTime, "DATE"},       {zdtDate, "DATE"},
    {zdtTime, "DATE"},           {zdtString, "VARCHAR2"},
    {zdtMemo, "CLOB"},           {zdtBinary, "BLOB"},
    {zdtPicture, "BLOB"},        {zdtOleDocument, "BLOB"},
    {zdtInt64, "NUMBER(25, 0)"},
};

// The types metadata kind 3 lists with their names only, then those it
// looks up among the provider's types.
constexpr TZeDbDataType OracleNamedTypes[] = {zdtBoolean, zdtInteger, zdtFloat, zdtCurrency, zdtDateTime};
constexpr OracleTypeNameOf OracleProviderTypes[] = {
    {zdtString, "VARCHAR2"}, {zdtMemo, "CLOB"}, {zdtBinary, "BLOB"}};

Variant OracleInt32(int64_t value) {
    return Variant(static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max())));
}

} // namespace

TZeDbLimits OracleLimits() {
    static const TZeDbLimits limits = [] {
        TZeDbLimits result;
        constexpr int32_t maxima[] = {8, 30, 30, 30, 2000, 4000, 16777216, 4000, 4000};
        for (size_t i = 0; i < result.NameLimits.size(); ++i)
            result.NameLimits[i] = {zluUtf8Bytes, maxima[i]};
        result.Values = {32, 1000, 255000};
        result.MinDate = EncodeDate(1, 1, 1);
        result.MaxDate = EncodeDate(9999, 1, 1);
        return result;
    }();
    return limits;
}

std::string OracleTypeName(TZeDbDataType type) {
    for (const OracleTypeNameOf& entry : OracleTypeNames)
        if (entry.Type == type) return entry.Name;
    return {};
}

std::string OracleQuotedNames(std::string_view sql) {
    return FormatSqlPlaceholders(sql, "[]", {"\"", "\""});
}

// ---- the connection

TZeDbDataType TOracleDb::MapProviderType(const std::string&, int32_t adoType, bool isLong, int32_t precision,
                                         int32_t scale) {
    const bool decimal = adoType == adDecimal || adoType == adNumeric || adoType == adVarNumeric;
    if (decimal && scale == 0 && precision == 1) return zdtBoolean;
    return MapAdoType(adoType, isLong, precision, scale);
}

Variant TOracleDb::GetDefaultSchema() {
    if (!defaultSchema_.IsNull()) return defaultSchema_;
    TAdoDb::GetDefaultSchema();
    // A text command with rows: the ADO layer reads adOptionUnspecified (-1)
    // as a set of flags, adExecuteNoRecords among them.
    const std::shared_ptr<TAdoRecordset> rows = AdoConnection()->Execute("SELECT USER FROM DUAL");
    defaultSchema_ = rows && !rows->Eof() && rows->FieldCount() > 0 ? rows->Field(0).Value() : Variant();
    return defaultSchema_;
}

ComPtr<TZeDbTableDef> TOracleDb::CreateTableDef() {
    return ComPtr<TZeDbTableDef>(new TOracleDbTableDef(this));
}

ComPtr<TZeDbSQLCommand> TOracleDb::CreateSQLCommand() {
    return ComPtr<TZeDbSQLCommand>(new TOracleSQLCommand(this));
}

void TOracleDb::DoOpen() {
    TAdoDb::DoOpen();
    defaultSchema_ = Variant::Null();
    const ComPtr<ISimpleParams> params = GetConnectionParams();
    TAdoConnection& connection = *AdoConnection();
    connection.SetProvider(std::string(OracleProviderName));
    connection.SetProperty("Data Source", Variant(params->GetAsString(Variant("service-name"), {})));
    connection.SetProperty("User ID", Variant(params->GetAsString(Variant("login-name"), {})));
    connection.SetProperty("Password", Variant(params->GetAsString(Variant("login-password"), {})));
    connection.SetProperty("Persist Security Info", Variant(true));
    connection.Open();
}

void TOracleDb::DoClose() {
    defaultSchema_ = Variant::Null();
    TAdoDb::DoClose();
}

ComPtr<IZeDbCursor> TOracleDb::DoGetMetadata(TZeDbMetadataKind kind) {
    if (kind == zmkDataTypesInfo) return OracleDataTypes();
    return TAdoDb::DoGetMetadata(kind);
}

ComPtr<IZeDbCursor> TOracleDb::OracleDataTypes() {
    ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 8, DataTypesInfoFieldDefs()));
    for (const TZeDbDataType type : OracleNamedTypes)
        cursor->AddRow(TVariantDynArray{Variant(int32_t(type)), Variant(GetTypeName(type)), Variant::Null(),
                                        Variant::Null(), Variant::Null()});
    for (const OracleTypeNameOf& entry : OracleProviderTypes) {
        int32_t adoType = 0, minScale = 0, maxScale = 0;
        int64_t size = 0;
        bool isLong = false;
        if (FindProviderType(entry.Name, adoType, size, minScale, maxScale, isLong))
            cursor->AddRow(TVariantDynArray{Variant(int32_t(entry.Type)), Variant(entry.Name),
                                            OracleInt32(size), Variant(minScale), Variant(maxScale)});
        else
            cursor->AddRow(TVariantDynArray{Variant(int32_t(entry.Type)), Variant(entry.Name),
                                            Variant::Null(), Variant::Null(), Variant::Null()});
    }
    return cursor;
}

void TOracleDb::DoDropTable(const std::string& name) {
    CheckSqlName(name);
    AdoConnection()->Execute("drop table \"" + name + "\"", nullptr, adCmdText | adExecuteNoRecords);
}

// ---- statements

void TOracleSQLCommand::DoPrepare() {
    PrepareCommand(OracleQuotedNames(SQL()));
    const TZeDbDataTypeDynArray& types = ParamTypes();
    TAdoParameters& parameters = Command()->Parameters();
    for (size_t i = 0; i < types.size(); ++i) {
        TAdoParameter& parameter = parameters.Item(static_cast<int32_t>(i));
        switch (types[i]) {
        case zdtBoolean:
            parameter.SetType(adInteger);
            parameter.SetAttributes(parameter.Attributes() | adParamSigned);
            parameter.SetSize(0);
            break;
        case zdtCurrency:
            parameter.SetType(adDouble);
            parameter.SetAttributes(parameter.Attributes() | adParamSigned);
            parameter.SetSize(0);
            break;
        case zdtInteger:
        case zdtFloat:
        case zdtDateTime:
        case zdtInt64:
            parameter.SetSize(0);
            break;
        default:
            parameter.SetSize(-1);
            break;
        }
    }
}

ComPtr<TAdoCursor> TOracleSQLCommand::CreateCursor() {
    Check();
    return ComPtr<TAdoCursor>(new TOracleCursor(static_cast<TOracleDb*>(Connection())));
}

// ---- cursors

Variant TOracleCursor::DoGetVariant(int32_t column) {
    if (DoIsNull(column)) return Variant::Null();
    switch (DoGetFieldType(column)) {
    case zdtBoolean:
        return Variant(DoGetBoolean(column));
    case zdtInteger:
        return Variant(DoGetInteger(column));
    case zdtFloat:
        return Variant(DoGetFloat(column));
    case zdtCurrency:
        return Variant(DoGetCurrency(column));
    case zdtDateTime:
    case zdtDate:
    case zdtTime:
        return Variant::FromDate(DoGetDateTime(column));
    case zdtString:
    case zdtMemo:
        return Variant(DoGetString(column));
    case zdtInt64:
        return Variant(DoGetInt64(column));
    default:
        return TAdoCursor::DoGetVariant(column);
    }
}

} // namespace korvo

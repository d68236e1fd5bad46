// The MS SQL connection and its statements: type names, opening with the
// SQLOLEDB properties, the default schema, "dbo." names, dropping tables,
// per-row inserts and the widening of varchar parameters. Table creation and
// changes are in MSSQLZeDbsTables.cpp.
#include "db/mssql/MSSQLZeDbs.h"

#include <algorithm>

#include "db/ZeDbsServer.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

using namespace ado;

namespace {

// Seconds of both time-outs of an MS SQL connection, whatever the parameters say.
constexpr int32_t kMSSQLTimeout = 300;

// The prefix of the default owner, stripped from table names.
constexpr std::string_view kMSSQLOwnerPrefix = "dbo.";

std::string MSSQLParam(ISimpleParams& params, const char* name) {
    return params.GetAsString(Variant(name), std::string());
}

} // namespace

// ---- the connection

void OpenMSSQLConnection(TAdoConnection& connection, std::string password) {
    connection.SetProperty("Password", Variant(std::string()));
    try {
        connection.Open({}, password);
    } catch (...) {
        std::fill(password.begin(), password.end(), '\0');
        throw;
    }
    std::fill(password.begin(), password.end(), '\0');
}

std::string TMSSQLDb::GetTypeName(TZeDbDataType type) {
    switch (type) {
    case zdtBoolean:
        return "bit";
    case zdtInteger:
        return "Int";
    case zdtFloat:
        return "Float";
    case zdtCurrency:
        return "Money";
    case zdtDateTime:
    case zdtDate:
    case zdtTime:
        return "datetime";
    case zdtString:
        return "varchar";
    case zdtMemo:
        return "text";
    case zdtBinary:
    case zdtPicture:
    case zdtOleDocument:
        return "image";
    case zdtInt64:
        return "Bigint";
    default:
        // Raises the lookup message for a code outside the driver types; the
        // types above are all the driver types there are.
        return DataTypeCaption(type);
    }
}

TZeDbDataType TMSSQLDb::MapProviderType(const std::string& /*typeName*/, int32_t adoType, bool isLong,
                                        int32_t precision, int32_t scale) {
    return MapAdoType(adoType, isLong, precision, scale);
}

ComPtr<TZeDbTableDef> TMSSQLDb::CreateTableDef() {
    return ComPtr<TZeDbTableDef>(new TMSSQLTableDef(this));
}

ComPtr<TZeDbSQLCommand> TMSSQLDb::CreateSQLCommand() {
    return ComPtr<TZeDbSQLCommand>(new TMSSQLSQLCommand(this));
}

void TMSSQLDb::DoOpen() {
    TAdoDb::DoOpen();
    const ComPtr<ISimpleParams> params = GetConnectionParams();
    defaultSchema_ = Variant::Null();
    const std::string schemaName = MSSQLParam(*params, "schema-name");
    if (!schemaName.empty()) defaultSchema_ = Variant(schemaName);

    TAdoConnection& connection = *AdoConnection();
    connection.SetProvider("SQLOLEDB");
    connection.SetProperty("Data Source", Variant(MSSQLParam(*params, "server")));
    connection.SetProperty("Initial Catalog", Variant(MSSQLParam(*params, "database")));
    // An empty value is not sent: a later open without "authentication"
    // does not keep the trusted connection of an earlier one.
    connection.SetProperty("Integrated Security", Variant(MSSQLParam(*params, "authentication")));
    connection.SetProperty("User ID", Variant(MSSQLParam(*params, "login-name")));
    connection.SetConnectionTimeout(kMSSQLTimeout);
    connection.SetCommandTimeout(kMSSQLTimeout);
    OpenMSSQLConnection(connection, MSSQLParam(*params, "login-password"));
}

void TMSSQLDb::DoClose() {
    defaultSchema_ = Variant::Null();
    TAdoDb::DoClose();
}

bool TMSSQLDb::QueryServerValue(const std::string& expression, Variant& value) {
    try {
        const std::shared_ptr<TAdoRecordset> rows =
            AdoConnection()->Execute(Format("SELECT %s", {expression}), nullptr, adCmdText);
        if (!rows || rows->Eof() || rows->FieldCount() == 0) return false;
        value = rows->Field(0).Value();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

Variant TMSSQLDb::GetDefaultSchema() {
    if (!defaultSchema_.IsNull()) return defaultSchema_;
    TAdoDb::GetDefaultSchema();
    Variant value;
    if (!QueryServerValue("SCHEMA_NAME()", value) && !QueryServerValue("SESSION_USER", value))
        value = Variant();
    defaultSchema_ = value;
    return defaultSchema_;
}

void TMSSQLDb::DoSplitTableName(const std::string& name, std::string& schema, std::string& table) {
    const Variant defaultSchema = GetDefaultSchema();
    schema = defaultSchema.IsEmptyOrNull() ? std::string() : defaultSchema.AsString();
    const bool owned =
        name.size() >= kMSSQLOwnerPrefix.size() &&
        AnsiSameText(std::string_view(name).substr(0, kMSSQLOwnerPrefix.size()), kMSSQLOwnerPrefix);
    table = owned ? name.substr(kMSSQLOwnerPrefix.size()) : name;
}

void TMSSQLDb::DoDropTable(const std::string& name) {
    // The table the name addresses: "dbo.T" drops T.
    const std::string table = TablePartOfName(name);
    CheckSqlName(table);
    AdoConnection()->Execute("drop table [" + table + "]", nullptr, adCmdText | adExecuteNoRecords);
}

void TMSSQLDb::DoInsertRows(const std::string& tableName, const TStringDynArray& fieldNames,
                            const TVariantTable& rows) {
    const std::string table = TablePartOfName(tableName);
    CheckSqlName(table);
    for (const std::string& field : fieldNames)
        CheckSqlName(field);
    for (const TVariantDynArray& row : rows)
        if (row.size() != fieldNames.size()) throw EZeDbException(std::string(ZeDbParamCountText));

    WithOwnTransaction(*this, rows.size() > 1, [&] {
        const TZeDbDataTypeDynArray types = GetFieldTypes(*this, table, fieldNames);
        std::string head = "INSERT INTO \"" + table + "\" ( ";
        for (size_t i = 0; i < fieldNames.size(); ++i) {
            if (i > 0) head += ",";
            head += QuoteInsertName(table, fieldNames[i]);
        }
        head += ") VALUES ";
        for (const TVariantDynArray& row : rows) {
            std::string sql = head + "(";
            TZeDbDataTypeDynArray paramTypes;
            TVariantDynArray paramValues;
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0) sql += ",";
                FormatSqlValue(row[i], types[i], sql, paramTypes, paramValues);
            }
            sql += ")";
            CreateCommandA(sql, paramTypes, true)->ExecuteA(paramValues);
        }
    });
}

TZeDbLimits TMSSQLDb::DoGetLimits() {
    static const TZeDbLimits limits = [] {
        TZeDbLimits result;
        constexpr int32_t maxima[] = {128, 128, 128, 128, 8000, 8000, 16777216, 16777207, 8000};
        for (size_t i = 0; i < result.NameLimits.size(); ++i)
            result.NameLimits[i] = TZeDbNameLimit{0, maxima[i]};
        result.Values = {16, 1024, 8036};
        result.MinDate = EncodeDate(1753, 1, 1);
        result.MaxDate = EncodeDate(9999, 1, 1);
        return result;
    }();
    return limits;
}

// ---- statements

void TMSSQLSQLCommand::SetParameter(int32_t index, const Variant& value, bool& prepareAgain) {
    TAdoParameter& parameter = Command()->Parameters().Item(index);
    if (parameter.Type() == adVarChar) {
        const Variant& text = value.Deref();
        int64_t needed = 1;
        if (!text.IsEmptyOrNull()) needed = std::max<int64_t>(1, int64_t(Utf8Length(text.AsString())));
        if (parameter.Size() < needed) {
            prepareAgain = true;
            parameter.SetSize(needed);
        }
    }
    TAdoSQLCommand::SetParameter(index, value, prepareAgain);
}

} // namespace korvo

// Drivers and data sources of the ODBC configuration, data-source parameters
// and the ADO connection of an MS SQL Server description.
#include "db/ODBCUtils.h"

#include <algorithm>

#include "base/Base64.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr std::string_view OdbcDriverListKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr std::string_view OdbcDriverKeyPrefix = "SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr std::string_view OdbcSourceListKey = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr std::string_view OdbcSourceKeyPrefix = "SOFTWARE\\ODBC\\ODBC.INI\\";

TOdbcRegistry OdbcRegistryOfKind(TDSNKind kind) {
    return TOdbcRegistry(kind == dkUser ? TOdbcRegistryRoot::CurrentUser : TOdbcRegistryRoot::LocalMachine);
}

// The value names of a key; none when it cannot be opened.
std::vector<std::string> OdbcKeyValueNames(const TOdbcRegistry& registry, std::string_view key) {
    std::vector<TOdbcIniValue> values;
    std::vector<std::string> names;
    if (registry.ReadKey(key, values))
        for (TOdbcIniValue& value : values)
            names.push_back(std::move(value.Name));
    return names;
}

// The "Driver" value of an installed driver.
std::string OdbcDriverFile(const TOdbcRegistry& registry, const std::string& driver) {
    std::vector<TOdbcIniValue> values;
    if (registry.ReadKey(std::string(OdbcDriverKeyPrefix) + driver, values))
        for (const TOdbcIniValue& value : values)
            if (SameText(value.Name, "Driver")) return value.Value;
    return {};
}

} // namespace

const std::vector<std::string> SqlServerDriverNames{"SQL Server", "MSSQL", "SQL Native Client",
                                                    "SQL Server Native Client 10.0"};

std::string_view DSNKindName(TDSNKind kind) {
    return kind == dkUser ? "User" : "System";
}

std::string RegistryRootName(const TOdbcRegistry* registry) {
    KORVO_ASSERT(registry != nullptr);
    return registry->Root() == TOdbcRegistryRoot::CurrentUser ? "HKCU" : "HKLM";
}

std::vector<std::string> GetODBCDrivers() {
    return OdbcKeyValueNames(TOdbcRegistry(TOdbcRegistryRoot::LocalMachine), OdbcDriverListKey);
}

bool DSNExists(std::string_view name, TDSNKind kind) {
    const std::vector<std::string> names = OdbcKeyValueNames(OdbcRegistryOfKind(kind), OdbcSourceListKey);
    return SameTextInList(names, name);
}

std::string DriverNameByFile(std::string_view filePath) {
    const TOdbcRegistry registry(TOdbcRegistryRoot::LocalMachine);
    for (const std::string& driver : GetODBCDrivers())
        if (AnsiSameText(OdbcDriverFile(registry, driver), filePath)) return driver;
    return std::string(filePath);
}

namespace {

// The registry's own bound on the depth of keys.
constexpr int MaxOdbcKeyDepth = 512;

[[noreturn]] void RaiseBadOdbcValue(const TOdbcIniValue& value, std::string_view what) {
    throw Exception("Invalid registry value \"" + value.Name + "\": \"" + value.Value + "\" is not " +
                    std::string(what));
}

void OdbcKeyToParams(const TOdbcRegistry& registry, std::string_view key, IXMLParams& params, int depth) {
    params.Clear();
    std::vector<TOdbcIniValue> values;
    if (!registry.ReadKey(key, values))
        throw Exception("Can't open registry key \"" + RegistryRootName(&registry) + "\\" + std::string(key) + "\"");
    for (const TOdbcIniValue& value : values) {
        switch (value.Type) {
        case ortString:
        case ortExpandString:
            params.SetStrByName(value.Name, value.Value);
            break;
        case ortInteger: {
            int32_t number = 0;
            if (!TryStrToInt(value.Value, number)) RaiseBadOdbcValue(value, "an integer");
            params.SetIntByName(value.Name, number);
            break;
        }
        case ortBinary: {
            std::vector<uint8_t> bytes;
            if (!TryBase64Decode(value.Value, bytes)) RaiseBadOdbcValue(value, "base64");
            params.SetBytesByName(value.Name, Variant::CreateByteArray(bytes));
            break;
        }
        default:
            throw Exception("Unknown registry data type");
        }
        params.FindParam(value.Name)->SetAttribute("RegType", std::string(OdbcRegTypeName(value.Type)));
    }
    const std::vector<std::string> subkeys = registry.SubkeyNames(key);
    if (subkeys.empty()) return;
    if (depth >= MaxOdbcKeyDepth)
        throw Exception("Registry key \"" + RegistryRootName(&registry) + "\\" + std::string(key) +
                        "\" lies too deep");
    const ComPtr<TXmlDElement> regKeys(new TXmlDElement("RegKeys"));
    params.GetElement()->AppendChild(regKeys.Get());
    const ComPtr<IXMLParams> keyParams = XMLParamsOfSchema(regKeys.Get(), params.GetSchema());
    for (const std::string& subkey : subkeys)
        OdbcKeyToParams(registry, std::string(key) + "\\" + subkey, *keyParams->GetSubParamsByName(subkey, true),
                        depth + 1);
}

} // namespace

void RegistryKeyToParams(const TOdbcRegistry& registry, std::string_view key, IXMLParams& params) {
    OdbcKeyToParams(registry, key, params, 0);
}

ComPtr<IXMLParams> GetDSNParams(std::string_view name, TDSNKind kind) {
    const std::string prefix = "Ошибка получения параметров " + std::string(DSNKindName(kind)) + " DSN (" +
                               std::string(name) + "): ";
    try {
        if (!DSNExists(name, kind))
            throw Exception("Ошибка получения параметров DSN: Не найден " + std::string(DSNKindName(kind)) +
                            " DSN=\"" + std::string(name) + "\"");
        const ComPtr<TXmlDElement> element(new TXmlDElement("odbc-params"));
        ComPtr<IXMLParams> params = XMLParamsOf(element.Get(), "param", "name");
        RegistryKeyToParams(OdbcRegistryOfKind(kind), std::string(OdbcSourceKeyPrefix) + std::string(name),
                            *params);
        if (params->Exists("Driver"))
            params->SetStrByName("Driver", DriverNameByFile(params->GetStrByName("Driver", {})));
        return params;
    } catch (Exception& error) {
        error.SetMessage(prefix + error.Message());
        throw;
    } catch (const std::exception& error) {
        throw Exception(prefix + error.what());
    }
}

int32_t GetIntParam(const TStringList& params, std::string_view name, int32_t defaultValue) {
    return StrToIntDef(params.Values(name), defaultValue);
}

bool SameTextInList(std::span<const std::string> list, std::string_view s) {
    return std::any_of(list.begin(), list.end(), [s](const std::string& item) { return AnsiSameText(item, s); });
}

std::shared_ptr<ado::TAdoConnection> PrepareAdoConnection(std::string_view driverName, const TStringList& params) {
    if (!SameTextInList(SqlServerDriverNames, driverName)) return nullptr;
    auto connection = ado::TAdoConnection::Create();
    connection->SetProvider("SQLOLEDB");
    connection->SetConnectionTimeout(
        GetIntParam(params, "CONNECTION TIMEOUT", std::max(connection->ConnectionTimeout(), 15)));
    connection->SetCommandTimeout(GetIntParam(params, "COMMAND TIMEOUT", std::max(connection->CommandTimeout(), 30)));
    connection->SetProperty("User ID", Variant(params.Values("USER NAME")));
    connection->SetProperty("Password", Variant(params.Values("PASSWORD")));
    if (SameText(driverName, "MSSQL")) {
        connection->SetProperty("Data Source", Variant(params.Values("SERVER NAME")));
        connection->SetProperty("Initial Catalog", Variant(params.Values("DATABASE NAME")));
        return connection;
    }
    // The ODBC-based descriptions name a data source.
    const std::string dsn = params.Values("ODBC DSN");
    const ComPtr<IXMLParams> source = GetDSNParams(dsn, DSNExists(dsn, dkUser) ? dkUser : dkSystem);
    connection->SetProperty("Data Source", Variant(source->GetStrByName("Server", {})));
    const std::string database = params.Values("DATABASE NAME");
    connection->SetProperty("Initial Catalog",
                            Variant(Trim(database).empty() ? source->GetStrByName("Database", {}) : database));
    if (SameText(source->GetStrByName("Trusted_Connection", {}), "Yes"))
        connection->SetProperty("Integrated Security", Variant("SSPI"));
    return connection;
}

std::shared_ptr<ado::TAdoConnection> OpenAdoConnection(std::string_view driverName, const TStringList& params) {
    std::shared_ptr<ado::TAdoConnection> connection = PrepareAdoConnection(driverName, params);
    if (connection) connection->Open();
    return connection;
}

} // namespace korvo

// Drivers and data sources of the ODBC configuration, data-source parameters
// and the ADO connection of an MS SQL Server description.
#include "db/ODBCUtils.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/Base64.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Each list key holds one value per driver or data source, named after it. Each prefix ends in a
// backslash so that such a name can be appended to reach the key with its details.
constexpr std::string_view OdbcDriverListKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr std::string_view OdbcDriverKeyPrefix = "SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr std::string_view OdbcSourceListKey = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr std::string_view OdbcSourceKeyPrefix = "SOFTWARE\\ODBC\\ODBC.INI\\";

// Every kind other than dkUser reads the machine-wide root.
TOdbcRegistry OdbcRegistryOfKind(TDSNKind kind) {
    return TOdbcRegistry(kind == dkUser ? TOdbcRegistryRoot::CurrentUser : TOdbcRegistryRoot::LocalMachine);
}

// The value names of a key; none when it cannot be opened.
std::vector<std::string> OdbcKeyValueNames(const TOdbcRegistry& registry, std::string_view key) {
    std::vector<TOdbcIniValue> values;
    std::vector<std::string> names;
    // A key that cannot be read gives the same empty list as a key without values, so callers
    // cannot tell the two apart.
    if (registry.ReadKey(key, values))
        for (TOdbcIniValue& value : values)
            names.push_back(std::move(value.Name));
    return names;
}

// The "Driver" value of an installed driver.
std::string OdbcDriverFile(const TOdbcRegistry& registry, const std::string& driver) {
    // The result is empty both when the driver's key cannot be read and when it has no "Driver"
    // value. GetOdbcDriverFile turns that empty text into an error.
    std::vector<TOdbcIniValue> values;
    if (registry.ReadKey(std::string(OdbcDriverKeyPrefix) + driver, values))
        for (const TOdbcIniValue& value : values)
            if (SameText(value.Name, "Driver")) return value.Value;
    return {};
}

} // namespace

// The driver names PrepareAdoConnection accepts. "MSSQL" takes its server straight from the
// parameters, while the others go through an ODBC data source.
const std::vector<std::string> SqlServerDriverNames{"SQL Server", "MSSQL", "SQL Native Client",
                                                    "SQL Server Native Client 10.0"};

std::string_view DSNKindName(TDSNKind kind) {
    return kind == dkUser ? "User" : "System";
}

// Gives the short root name used in messages. The registry must not be null.
std::string RegistryRootName(const TOdbcRegistry* registry) {
    KORVO_ASSERT(registry != nullptr);
    return registry->Root() == TOdbcRegistryRoot::CurrentUser ? "HKCU" : "HKLM";
}

// Drivers are read from the machine root whatever the kind of data source, so user and system
// sources share one driver list.
std::vector<std::string> GetODBCDrivers() {
    return OdbcKeyValueNames(TOdbcRegistry(TOdbcRegistryRoot::LocalMachine), OdbcDriverListKey);
}

// A data source exists when the source list of its kind names it. Its own key is not looked at
// here.
bool DSNExists(std::string_view name, TDSNKind kind) {
    const std::vector<std::string> names = OdbcKeyValueNames(OdbcRegistryOfKind(kind), OdbcSourceListKey);
    return SameTextInList(names, name);
}

// The reverse of GetOdbcDriverFile: it reads the key of each listed driver until one has this path
// as its "Driver" value. When several drivers share a library, the first listed wins, and a path
// that matches none comes back unchanged.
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

// Replaces the contents of params with the values of the key, then calls itself for each subkey.
// Unlike OdbcKeyValueNames, it raises an error when a key cannot be read, so a failure deep in the
// tree ends the whole read.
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
            // The registry values arrive as text, so an integer must parse as a 32-bit number
            // before it is stored as one.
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
        // A value of another type stops the read instead of being dropped.
        default:
            throw Exception("Unknown registry data type");
        }
        // The parameter exists by now because one of the cases above has just set it.
        // WriteDsnParams reads "RegType" back to choose how the value is stored, so the attribute
        // must stay with the parameter.
        params.FindParam(value.Name)->SetAttribute("RegType", std::string(OdbcRegTypeName(value.Type)));
    }
    // A key without subkeys gets no "RegKeys" element. WriteDsnParams relies on this, as it
    // refuses parameters that carry one.
    const std::vector<std::string> subkeys = registry.SubkeyNames(key);
    if (subkeys.empty()) return;
    // Depth counts from 0 at the starting key. A key at depth 511 may still descend; its subkey at
    // depth 512 has its values read, but raises this error if it has subkeys of its own.
    if (depth >= MaxOdbcKeyDepth)
        throw Exception("Registry key \"" + RegistryRootName(&registry) + "\\" + std::string(key) +
                        "\" lies too deep");
    // Subkeys are kept apart from the values, in a child element read with the same schema as
    // params. A subkey and a value of the same name therefore do not collide.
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

// Returns the values of a data source with "Driver" given as a driver name instead of a library
// path. Errors of either handler below start with the same prefix, which is why it is built before
// the try block.
ComPtr<IXMLParams> GetDSNParams(std::string_view name, TDSNKind kind) {
    const std::string prefix = "Ошибка получения параметров " + std::string(DSNKindName(kind)) + " DSN (" +
                               std::string(name) + "): ";
    try {
        // Checking the list first gives a missing data source its own message instead of the one
        // about a key that cannot be opened.
        if (!DSNExists(name, kind))
            throw Exception("Ошибка получения параметров DSN: Не найден " + std::string(DSNKindName(kind)) +
                            " DSN=\"" + std::string(name) + "\"");
        const ComPtr<TXmlDElement> element(new TXmlDElement("odbc-params"));
        ComPtr<IXMLParams> params = XMLParamsOf(element.Get(), "param", "name");
        RegistryKeyToParams(OdbcRegistryOfKind(kind), std::string(OdbcSourceKeyPrefix) + std::string(name),
                            *params);
        // The configuration stores the driver's library, while callers work with driver names.
        // DsnParamsWithDriverFile makes the opposite change before writing.
        if (params->Exists("Driver"))
            params->SetStrByName("Driver", DriverNameByFile(params->GetStrByName("Driver", {})));
        return params;
    } catch (Exception& error) {
        // The message is changed in place and the same object is rethrown, so handlers further up
        // still see its original type.
        error.SetMessage(prefix + error.Message());
        throw;
    } catch (const std::exception& error) {
        throw Exception(prefix + error.what());
    }
}

namespace {

// The section of a configuration file that matches the last part of OdbcSourceListKey.
constexpr std::string_view OdbcSourceListSection = "ODBC Data Sources";

// Picks the file that the add, update and remove functions read and rewrite for a scope.
std::string OdbcScopeFileName(TDSNKind scope) {
    return scope == dkUser ? OdbcUserDataSourcesFileName() : OdbcSystemDataSourcesFileName();
}

// "HKCU\SOFTWARE\ODBC\ODBC.INI\<name>" as messages name a key.
std::string OdbcScopeKeyText(TDSNKind scope, std::string_view key) {
    const TOdbcRegistry registry = OdbcRegistryOfKind(scope);
    return RegistryRootName(&registry) + "\\" + std::string(key);
}

// Returns the first match or end(). The iterator lasts only until sections are added or erased, so
// callers search again or take a new one after such a change.
std::vector<TOdbcIniSection>::iterator FindDsnSection(std::vector<TOdbcIniSection>& sections, std::string_view name) {
    return std::find_if(sections.begin(), sections.end(),
                        [&](const TOdbcIniSection& section) { return SameText(section.Name, name); });
}

// Whether section is a subkey of the data source name ("<name>\...").
bool IsDsnSubkeySection(const TOdbcIniSection& section, std::string_view name) {
    // The length test comes first so that the index is in range. For the name "Sales",
    // "Sales\Pool" matches: its length 10 exceeds 6 and the character at index 5 is a backslash.
    // "Sales2" fails on length, and "SalesOld\Pool" fails on the character.
    return section.Name.size() > name.size() + 1 && section.Name[name.size()] == '\\' &&
           SameText(std::string_view(section.Name).substr(0, name.size()), name);
}

// A known value is replaced whole, including its type and the spelling of its name, and keeps its
// place. A new one goes to the end.
void SetDsnValue(std::vector<TOdbcIniValue>& values, TOdbcIniValue value) {
    const auto known = std::find_if(values.begin(), values.end(),
                                    [&](const TOdbcIniValue& v) { return SameText(v.Name, value.Name); });
    if (known != values.end())
        *known = std::move(value);
    else
        values.push_back(std::move(value));
}

// The list of the scope's file, kept when the file has one.
void SetDsnListEntry(std::vector<TOdbcIniSection>& sections, std::string_view name, const std::string* driver) {
    const auto list = FindDsnSection(sections, OdbcSourceListSection);
    // A file without the list section is left without one.
    if (list == sections.end()) return;
    std::vector<TOdbcIniValue>& values = list->Values;
    // The old entry goes first, so adding never leaves two entries for one name. With a null
    // driver the removal is all that happens.
    std::erase_if(values, [&](const TOdbcIniValue& v) { return SameText(v.Name, name); });
    if (driver) values.push_back({std::string(name), *driver});
}

// A copy of params with "Driver" turned into the driver's library.
ComPtr<IXMLParams> DsnParamsWithDriverFile(IXMLParams& params) {
    // Works on a clone so that the caller's parameters keep the driver name. A driver that is not
    // installed raises an error here, before a file is written.
    ComPtr<IXMLParams> copy = params.Clone();
    if (copy->Exists("Driver"))
        copy->SetStrByName("Driver", GetOdbcDriverFile(copy->GetStrByName("Driver", "")));
    return copy;
}

void WriteDsnFileOfScope(TDSNKind scope, std::string_view name, const std::vector<TOdbcIniSection>& sections) {
    // Texts that do not fit an ini line raise their own message first.
    static_cast<void>(OdbcIniText(sections));
    // Whatever the write raises is replaced by one message naming the registry key, in the same
    // form as the reading errors.
    try {
        WriteOdbcIniFile(OdbcScopeFileName(scope), sections);
    } catch (const std::exception&) {
        throw Exception("Can't open registry key \"" +
                        OdbcScopeKeyText(scope, std::string(OdbcSourceKeyPrefix) + std::string(name)) +
                        "\" for write");
    }
}

} // namespace

bool IsOdbcDriverInstalled(std::string_view driver) {
    return SameTextInList(GetODBCDrivers(), driver);
}

// The result is never empty: a driver that is not listed and a listed driver without a "Driver"
// value each raise their own error.
std::string GetOdbcDriverFile(std::string_view driver) {
    if (!IsOdbcDriverInstalled(driver))
        throw Exception("ODBC Driver \"" + std::string(driver) + "\" not installed");
    std::string file = OdbcDriverFile(TOdbcRegistry(TOdbcRegistryRoot::LocalMachine), std::string(driver));
    if (file.empty()) throw Exception("Not found ODBC driver information for \"" + std::string(driver) + "\"");
    return file;
}

std::vector<std::string> GetDsnNames(TDSNKind scope) {
    return OdbcKeyValueNames(OdbcRegistryOfKind(scope), OdbcSourceListKey);
}

bool DsnExists(std::string_view name, TDSNKind scope) {
    return DSNExists(name, scope);
}

// Merges params into the section and creates it if needed. Values that params does not name stay
// as they are; UpdateDsn removes those beforehand with CleanDsnKey.
void WriteDsnParams(std::vector<TOdbcIniSection>& sections, std::string_view sectionName, TDSNKind scope,
                    IXMLParams& params) {
    // Tested before sections is touched, so a refusal changes nothing.
    if (params.GetElement()->FindChild("RegKeys"))
        throw Exception("Can't write the subkeys of \"" +
                        OdbcScopeKeyText(scope, std::string(OdbcSourceKeyPrefix) + std::string(sectionName)) +
                        "\": the ODBC configuration files keep no subkeys");
    auto section = FindDsnSection(sections, sectionName);
    if (section == sections.end()) {
        sections.push_back({std::string(sectionName), {}});
        // push_back may move the elements, so the iterator is taken anew.
        section = std::prev(sections.end());
    }
    // The changes go into a separate list, and the section receives it only after every parameter
    // has been converted.
    std::vector<TOdbcIniValue> values = OdbcTypedValues(*section);
    for (int32_t i = 0; i < params.Count(); ++i) {
        const TOdbcRegType type = OdbcRegTypeOfName(params.GetParam(i)->GetAttributeDef("RegType", ""));
        TOdbcIniValue value{params.GetParamName(i), {}, type};
        switch (type) {
        case ortString:
        case ortExpandString:
            value.Value = params.GetStr(i, "");
            break;
        case ortInteger:
            value.Value = std::to_string(params.GetInt(i, 0));
            break;
        case ortBinary: {
            const Variant bytes = params.GetBytes(i);
            // Binary values are stored as base64, the form OdbcKeyToParams decodes. An empty or
            // null one is stored as empty text.
            if (!bytes.IsEmptyOrNull()) value.Value = Base64Encode(bytes.Bytes());
            break;
        }
        default:
            // Continues the loop over the parameters, skipping SetDsnValue. A plain break would
            // store an empty value instead.
            continue;
        }
        SetDsnValue(values, std::move(value));
    }
    section->Values = std::move(values);
}

// Drops the values that params does not name, then the subkey sections. If the section has Server
// and Database and params has only Server, Database goes and Server keeps its old value until
// WriteDsnParams replaces it.
void CleanDsnKey(std::vector<TOdbcIniSection>& sections, std::string_view sectionName, IXMLParams& params) {
    const auto section = FindDsnSection(sections, sectionName);
    if (section == sections.end()) return;
    std::vector<TOdbcIniValue> values = OdbcTypedValues(*section);
    std::erase_if(values, [&](const TOdbcIniValue& value) { return !params.Exists(value.Name); });
    section->Values = std::move(values);
    // This must follow the assignment above, because erasing sections invalidates the iterator to
    // this one.
    std::erase_if(sections, [&](const TOdbcIniSection& s) { return IsDsnSubkeySection(s, sectionName); });
}

// All changes are made to sections in memory and the file is written last, so an error in an
// earlier step leaves the file as it was.
std::string AddDsn(std::string_view name, TDSNKind scope, IXMLParams& params) {
    try {
        // The name becomes a section heading, and IsDsnSubkeySection takes a backslash as the
        // start of a subkey.
        if (!OdbcIniTextFits(name, true) || name.find('\\') != std::string_view::npos)
            throw Exception("Can't write the data source \"" + std::string(name) +
                            "\": its name holds a line break, a bracket or a backslash");
        if (DsnExists(name, scope))
            throw Exception("Data Source with name \"" + std::string(name) + "\" already exists");
        std::vector<TOdbcIniSection> sections = ReadOdbcIniFile(OdbcScopeFileName(scope));
        // The test above looks only at the source list. This one finds a section that the list
        // does not name, which WriteDsnParams would otherwise merge into.
        if (FindDsnSection(sections, name) != sections.end())
            throw Exception("Data Source with name \"" + std::string(name) + "\" already exists");
        // The list entry holds the driver name while the section holds the library path, so the
        // name is taken from the original parameters and not from the copy.
        const std::string driver = params.GetStrByName("Driver", "");
        SetDsnListEntry(sections, name, &driver);
        const ComPtr<IXMLParams> copy = DsnParamsWithDriverFile(params);
        WriteDsnParams(sections, name, scope, *copy);
        WriteDsnFileOfScope(scope, name, sections);
    } catch (const std::exception& error) {
        throw Exception("Ошибка добавления ODBC DSN (" + std::string(name) + "): " + error.what());
    }
    return std::string(name);
}

// Makes the section match params: values missing from params are removed and the rest are set. A
// data source without a section gets one from WriteDsnParams.
void UpdateDsn(std::string_view name, TDSNKind scope, IXMLParams& params) {
    try {
        std::vector<TOdbcIniSection> sections = ReadOdbcIniFile(OdbcScopeFileName(scope));
        // The driver is resolved before the file is written, so one that is not installed leaves
        // the stored data source unchanged.
        const ComPtr<IXMLParams> copy = DsnParamsWithDriverFile(params);
        CleanDsnKey(sections, name, *copy);
        WriteDsnParams(sections, name, scope, *copy);
        WriteDsnFileOfScope(scope, name, sections);
    } catch (const std::exception& error) {
        throw Exception("Ошибка обновления ODBC DSN (" + std::string(name) + "): " + error.what());
    }
}

void RemoveDsn(std::string_view name, TDSNKind scope) {
    const std::vector<std::string> names = GetDsnNames(scope);
    // An empty list also stands for one that could not be read, so it has a message of its own.
    if (names.empty()) throw Exception("Can't remove Data Source \"" + std::string(name) + "\"");
    if (!SameTextInList(names, name)) throw Exception("Data source \"" + std::string(name) + "\" not exists");
    std::vector<TOdbcIniSection> sections = ReadOdbcIniFile(OdbcScopeFileName(scope));
    // Subkey sections go together with the main one, so none is left behind for a later data
    // source of the same name.
    std::erase_if(sections, [&](const TOdbcIniSection& s) {
        return SameText(s.Name, name) || IsDsnSubkeySection(s, name);
    });
    SetDsnListEntry(sections, name, nullptr);
    WriteDsnFileOfScope(scope, name, sections);
}

// The default serves for a missing parameter as well as for text that is not an integer.
int32_t GetIntParam(const TStringList& params, std::string_view name, int32_t defaultValue) {
    return StrToIntDef(params.Values(name), defaultValue);
}

bool SameTextInList(std::span<const std::string> list, std::string_view s) {
    return std::any_of(list.begin(), list.end(), [s](const std::string& item) { return AnsiSameText(item, s); });
}

// Builds a connection without opening it. The result is null for a driver name outside
// SqlServerDriverNames, so callers must test it.
std::shared_ptr<ado::TAdoConnection> PrepareAdoConnection(std::string_view driverName, const TStringList& params) {
    if (!SameTextInList(SqlServerDriverNames, driverName)) return nullptr;
    auto connection = ado::TAdoConnection::Create();
    connection->SetProvider("SQLOLEDB");
    // The lower bound of 15 seconds applies only to the default. A connection's own 10 becomes 15
    // and its own 60 stays, but a given parameter of 5 is used as 5. The command timeout works the
    // same way with 30.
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
    // A user data source hides a system one of the same name. A name found in neither is looked up
    // as a system source, where GetDSNParams raises the error.
    const ComPtr<IXMLParams> source = GetDSNParams(dsn, DSNExists(dsn, dkUser) ? dkUser : dkSystem);
    connection->SetProperty("Data Source", Variant(source->GetStrByName("Server", {})));
    const std::string database = params.Values("DATABASE NAME");
    // A database given in the parameters overrides the one of the data source; text made up only
    // of blanks counts as not given.
    connection->SetProperty("Initial Catalog",
                            Variant(Trim(database).empty() ? source->GetStrByName("Database", {}) : database));
    // Integrated security is set in addition to the user name and password assigned above.
    if (SameText(source->GetStrByName("Trusted_Connection", {}), "Yes"))
        connection->SetProperty("Integrated Security", Variant("SSPI"));
    return connection;
}

// A null result means that the driver name is not supported. Errors while connecting are passed on
// to the caller.
std::shared_ptr<ado::TAdoConnection> OpenAdoConnection(std::string_view driverName, const TStringList& params) {
    std::shared_ptr<ado::TAdoConnection> connection = PrepareAdoConnection(driverName, params);
    if (connection) connection->Open();
    return connection;
}

} // namespace korvo

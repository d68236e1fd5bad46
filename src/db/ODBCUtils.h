// The ODBC configuration (drivers, system and user data sources) read
// through the ODBC registry stand-in (platform/OdbcRegistry.h), data-source
// parameters as an XML parameter set, and the ADO connection that an older
// ODBC-based description of an MS SQL Server database stands for.
//
// Data-source parameters: an IXMLParams over an element "odbc-params" with
// the item "param" and the name attribute "name"; each value of the source
// becomes a parameter of that name with the attribute "RegType" naming its
// type ("string", "expandstring", "integer" or "binary"; the text of an
// integer in decimal, of binary data in base64). The subkeys of a key are
// parameters of a child element "RegKeys", each filled the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/XMLWrappers.h"
#include "platform/Lists.h"
#include "platform/OdbcRegistry.h"
#include "platform/ado/Ado.h"

namespace korvo {

// Data-source kinds; their names in messages are "System" and "User".
enum TDSNKind : int32_t { dkSystem = 0, dkUser = 1 };
std::string_view DSNKindName(TDSNKind kind);

// "HKLM" for the machine's configuration, "HKCU" for the user's; a nil
// registry is an assertion failure.
std::string RegistryRootName(const TOdbcRegistry* registry);

// The installed drivers; none when the configuration has none.
std::vector<std::string> GetODBCDrivers();
bool DSNExists(std::string_view name, TDSNKind kind);
// The installed driver whose "Driver" value equals filePath without regard to
// case (the first in the order of GetODBCDrivers), else filePath itself.
std::string DriverNameByFile(std::string_view filePath);

// Clears params and fills them from the values and subkeys of key; a key
// that cannot be opened raises "Can't open registry key \"<root>\\<key>\"",
// a value of the unknown type "Unknown registry data type", an integer or
// binary value whose text is no integer or base64 names the value, and keys
// deeper than 512 levels raise.
void RegistryKeyToParams(const TOdbcRegistry& registry, std::string_view key, IXMLParams& params);
// The parameters of one data source, "Driver" turned from a library path into
// the driver's name. Failures raise with the message prefixed by
// "Ошибка получения параметров <kind> DSN (<name>): ".
ComPtr<IXMLParams> GetDSNParams(std::string_view name, TDSNKind kind);

// ---- data sources written (the scope is a TDSNKind: 0 the machine's file,
// 1 the user's). A data source is its section of the scope's file; every
// change reads the file, changes it in memory and writes it back whole
// (WriteOdbcIniFile), so a failed change leaves the file as it was.

// Whether the machine's drivers list driver.
bool IsOdbcDriverInstalled(std::string_view driver);
// The driver's library; raises "ODBC Driver \"<driver>\" not installed" or
// "Not found ODBC driver information for \"<driver>\"".
std::string GetOdbcDriverFile(std::string_view driver);
// The data sources of the scope in file order; none when it has none.
std::vector<std::string> GetDsnNames(TDSNKind scope);
bool DsnExists(std::string_view name, TDSNKind scope);
// Writes the parameters into the section sectionName of sections (added
// when missing) by their "RegType": string and expandstring as text, integer
// in decimal, binary in base64, unknown not at all. A child "RegKeys"
// (subkeys) is refused: the files keep no subkeys of data sources.
void WriteDsnParams(std::vector<TOdbcIniSection>& sections, std::string_view sectionName, TDSNKind scope,
                    IXMLParams& params);
// Removes from the section (when it exists) every value that params lack,
// and the sections of its subkeys.
void CleanDsnKey(std::vector<TOdbcIniSection>& sections, std::string_view sectionName, IXMLParams& params);
// Adds the data source; its "Driver" parameter names the driver and is
// written as the driver's library. Any failure raises "Ошибка добавления
// ODBC DSN (<name>): <message>" and leaves the file unchanged. Returns name.
std::string AddDsn(std::string_view name, TDSNKind scope, IXMLParams& params);
// Rewrites the data source's values from params (values params lack are
// removed); failures raise "Ошибка обновления ODBC DSN (<name>): <message>".
void UpdateDsn(std::string_view name, TDSNKind scope, IXMLParams& params);
// Raises "Can't remove Data Source \"<name>\"" when the scope has no data
// sources and "Data source \"<name>\" not exists" when name is not one.
void RemoveDsn(std::string_view name, TDSNKind scope);

// The NAME=VALUE line name of params as an integer; defaultValue when it is
// missing or not a number.
int32_t GetIntParam(const TStringList& params, std::string_view name, int32_t defaultValue);
bool SameTextInList(std::span<const std::string> list, std::string_view s);

// The four driver names of MS SQL Server descriptions.
extern const std::vector<std::string> SqlServerDriverNames;

// A closed ADO connection (provider "SQLOLEDB") with the time-outs and
// properties that the connection parameters (NAME=VALUE lines "USER NAME",
// "PASSWORD", "SERVER NAME", "DATABASE NAME", "ODBC DSN", "CONNECTION
// TIMEOUT", "COMMAND TIMEOUT") of driverName give; null for a driver that is
// not an MS SQL Server one. "MSSQL" names the server and database; the other
// three read the data source "ODBC DSN", the user's before the machine's.
std::shared_ptr<ado::TAdoConnection> PrepareAdoConnection(std::string_view driverName, const TStringList& params);
// The same connection opened; ADO errors pass on and no connection is left.
std::shared_ptr<ado::TAdoConnection> OpenAdoConnection(std::string_view driverName, const TStringList& params);

} // namespace korvo

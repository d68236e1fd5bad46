// The driver catalogue of the database objects: the drivers a database can
// name, each driver's default parameters in order, and the language drivers.
// The other platform reads them from its engine's configuration; here they
// are data, matching what TDatabase can connect (DbTables.cpp).
#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "db/bde/DbTables.h"
#include "platform/SysUtils.h"

namespace korvo::bde {

namespace {

struct TBdeCatalogueParam {
    std::string_view Name;
    std::string_view Value;
};

struct TBdeCatalogueDriver {
    std::string_view Name;
    std::span<const TBdeCatalogueParam> Params;
};

constexpr TBdeCatalogueParam BdeStandardParams[] = {{"PATH", ""}, {"DEFAULT DRIVER", "PARADOX"}, {"ENABLE BCD", "FALSE"}};

// The native driver of MS SQL Server.
constexpr TBdeCatalogueParam BdeMsSqlParams[] = {
    {"SERVER NAME", ""}, {"DATABASE NAME", ""}, {"USER NAME", ""}, {"OPEN MODE", "READ/WRITE"},
    {"SCHEMA CACHE SIZE", "8"}, {"BLOB EDIT LOGGING", ""}, {"LANGDRIVER", ""}, {"SQLQRYMODE", ""},
    {"SQLPASSTHRU MODE", "SHARED AUTOCOMMIT"}, {"DATE MODE", "0"}, {"SCHEMA CACHE TIME", "-1"},
    {"MAX QUERY TIME", "300"}, {"MAX ROWS", "-1"}, {"BATCH COUNT", "200"}, {"ENABLE SCHEMA CACHE", "FALSE"},
    {"SCHEMA CACHE DIR", ""}, {"HOST NAME", ""}, {"APPLICATION NAME", ""}, {"NATIONAL LANG NAME", ""},
    {"TDS PACKET SIZE", "4096"}, {"ENABLE BCD", "FALSE"}};

constexpr TBdeCatalogueParam BdeOracleParams[] = {
    {"SERVER NAME", ""}, {"USER NAME", ""}, {"NET PROTOCOL", ""}, {"OPEN MODE", "READ/WRITE"},
    {"SCHEMA CACHE SIZE", "8"}, {"LANGDRIVER", ""}, {"SQLQRYMODE", ""}, {"SQLPASSTHRU MODE", "SHARED AUTOCOMMIT"},
    {"SCHEMA CACHE TIME", "-1"}, {"MAX ROWS", "-1"}, {"BATCH COUNT", "200"}, {"ENABLE SCHEMA CACHE", "FALSE"},
    {"SCHEMA CACHE DIR", ""}, {"ENABLE BCD", "FALSE"}, {"ENABLE INTEGERS", "FALSE"}, {"LIST SYNONYMS", "NONE"},
    {"ROWSET SIZE", "20"}, {"BLOB SIZE", "32"}, {"OBJECT MODE", "TRUE"}};

// The drivers that reach their server through an ODBC data source; no
// "BLOB SIZE" of their own.
constexpr TBdeCatalogueParam BdeDataSourceParams[] = {
    {"ODBC DSN", ""}, {"USER NAME", ""}, {"OPEN MODE", "READ/WRITE"}, {"SCHEMA CACHE SIZE", "8"},
    {"LANGDRIVER", ""}, {"SQLQRYMODE", ""}, {"SQLPASSTHRU MODE", "SHARED AUTOCOMMIT"}, {"SCHEMA CACHE TIME", "-1"},
    {"MAX ROWS", "-1"}, {"BATCH COUNT", ""}, {"ENABLE SCHEMA CACHE", "FALSE"}, {"SCHEMA CACHE DIR", ""},
    {"ENABLE BCD", "FALSE"}, {"ROWSET SIZE", "20"}, {"BLOB EDIT LOGGING", ""}};

constexpr TBdeCatalogueDriver BdeCatalogueDrivers[] = {
    {"STANDARD", BdeStandardParams},
    {"MSSQL", BdeMsSqlParams},
    {"ORACLE", BdeOracleParams},
    {"SQL Server", BdeDataSourceParams},
    {"SQL Native Client", BdeDataSourceParams},
    {"SQL Server Native Client 10.0", BdeDataSourceParams},
};

constexpr TBdeCatalogueParam BdeCatalogueLanguageDrivers[] = {
    {"ascii", "Paradox 'ascii'"},
    {"ANCYRR", "Paradox ANSI CYRILLIC"},
    {"cyrr", "Paradox Cyrr 866"},
    {"intl", "Paradox 'intl'"},
    {"intl850", "Paradox 'intl' 850"},
    {"DBWINUS0", "dBASE US ANSI"},
    {"DBWINWE0", "dBASE WE ANSI"},
    {"DB866RU0", "dBASE RUS cp866"},
    {"DBWINRU0", "dBASE RUS cp1251"},
    {"BLWINRU0", "Pdox ANSI Cyrillic"},
    {"MSSQL_CYR", "MS SQL Cyrillic 1251"},
};

} // namespace

void TSession::GetDriverNames(TStringList& list) const {
    list.Clear();
    for (const TBdeCatalogueDriver& driver : BdeCatalogueDrivers)
        list.Add(std::string(driver.Name));
}

void TSession::GetDriverParams(const std::string& driverName, TStringList& list) const {
    const auto* driver = std::find_if(std::begin(BdeCatalogueDrivers), std::end(BdeCatalogueDrivers),
                                      [&](const TBdeCatalogueDriver& d) { return SameText(d.Name, driverName); });
    if (driver == std::end(BdeCatalogueDrivers)) throw EDatabaseError("Unknown driver: " + driverName);
    list.Clear();
    for (const TBdeCatalogueParam& param : driver->Params)
        list.Add(std::string(param.Name) + "=" + std::string(param.Value));
}

std::vector<TBdeLanguageDriver> TSession::GetLanguageDrivers() {
    std::vector<TBdeLanguageDriver> drivers;
    for (const TBdeCatalogueParam& driver : BdeCatalogueLanguageDrivers)
        drivers.push_back({std::string(driver.Name), std::string(driver.Value)});
    return drivers;
}

} // namespace korvo::bde

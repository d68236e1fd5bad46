// The server-level XML requests of IKorvoServer::ServerXmlRequest: closing,
// binding and describing the server's databases, adding and creating them
// from the administration program's "KorvoDb" description, the server's
// keep-alive parameters, path translation between local and network forms,
// the machine's ODBC data sources, a broadcast message and the memory
// statistics. The request is a windows-1251 XML document whose root element
// names it; an answer is one windows-1251 XML document written once.
//
// Administrative requests need the calling connection's administration
// rights; passwords in answers are blanked for connections without them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"
#include "db/ResponseStreams.h"
#include "db/XMLWrappers.h"
#include "remote/KorvoDbDescriptions.h"

namespace korvo {

class TKorvoServerObject;

inline constexpr const char* ServerXmlNoAdminRightsText =
    "Ошибка администрирования сервера данных: нет административного доступа";
// A request that only a connection logged on to a database may make.
inline constexpr const char* ServerXmlNotLoggedOnText =
    "Операция запрещена: соединение не присоединено ни к одной базе данных";

// The parameters of a "driver" element of a database description.
struct TZeDbConnectionParams {
    uint8_t Kind = 0; // dkMsSql, dkOracle, dkParadox or dkSQLite
    std::string MsSqlServer;
    std::string MsSqlLoginName;
    std::string MsSqlLoginPassword;
    std::string MsSqlDatabase;
    std::string OracleServiceName;
    std::string OracleLoginName;
    std::string OracleLoginPassword;
    std::string ParadoxFolder;
    std::string SQLiteFile;
};

// The data server's names of the "driver" element readers it shares with
// the administration program: one routine each under two names.
// The kind by the attribute "name" (DriverIndexByName).
inline uint8_t DriverKindOfConnection(const TXmlDElement& driver) {
    return DriverIndexByName(driver);
}
// The text of the first "param" child of that name, else defaultValue (GetDriverParam).
inline std::string GetConnectionParamValue(const TXmlDElement& driver, std::string_view name,
                                           const std::string& defaultValue) {
    return GetDriverParam(driver, name, defaultValue);
}

// The kind by the driver's name ("Не найден драйвер %s" for an unknown
// one), then the "param" texts of that kind; a missing one is empty.
TZeDbConnectionParams ParseDriverParams(const TXmlDElement& driver);

// The connection text "<DB ...>" of a "KorvoDb" element: its database's
// driver, the read-only mode and the rasters folder. Values go in with
// their double quotes doubled.
std::string BuildConnectionText(const TXmlDElement& korvoDb);

// The older "sem-location" form of the attribute-data location of a
// "KorvoDb" element; "" for SQLite. An MS SQL Server location registers a
// system ODBC data source of this server and database first.
std::string BuildSemLocation(const TXmlDElement& korvoDb, std::string_view serverId, std::string_view dbId);

// The three "log" elements of extraInfo, each enabled when korvoDb holds
// its marker child.
void AddLogDescriptions(TXmlDElement& extraInfo, const TXmlDElement& korvoDb);

// The system data source of this server and database (its values
// "KorvoServer" and "KorvoDBID") takes params, or a new one named from
// proposedName is made; returns the name used.
std::string RegisterServerDSN(std::string_view serverId, std::string_view dbId, std::string_view proposedName,
                              IXMLParams& params);

// A local path in the network form of this computer's disk shares, and
// back; both give their input unchanged when no share covers it.
std::string GetUNCPath(std::string_view localPath);
std::string GetLocalPathByUNC(std::string_view uncPath);

// Answers one request of the calling connection of server.
void DispatchServerXmlRequest(TKorvoServerObject& server, std::span<const uint8_t> request,
                              IResponseWriter& answer);

} // namespace korvo

// The "KorvoDb" description of a database on the data server, as the
// administration program writes it into EnsureDb and ChangeDbParams and the
// server reads it back: where the database and its attribute tables lie (one
// "driver" element each, with its "param" children in a fixed order per
// driver), the read-only mode, the raster folder and the logs.
//
// The driver names are one table, used by the writer here and by the server's
// reader. Every value goes through the XML document model, so any text a
// user types gives a well-formed element.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"

namespace korvo {

// Driver indexes, the positions in KorvoDbDriverNames.
constexpr uint8_t dkMsSql = 0;
constexpr uint8_t dkOracle = 1;
constexpr uint8_t dkParadox = 2;
constexpr uint8_t dkSQLite = 3;

inline constexpr std::array<std::string_view, 4> KorvoDbDriverNames{"ADO.MSSQL", "ADO.ORACLE", "BDE.Paradox",
                                                                     "SQLite"};

// The index of the element's "name" (compared exactly); any other name
// raises Exception "Не найден драйвер <name>".
uint8_t DriverIndexByName(const TXmlDElement& driver);
// The text of the first "param" child whose "name" equals name (compared
// exactly); defaultValue when none does.
std::string GetDriverParam(const TXmlDElement& driver, std::string_view name, const std::string& defaultValue);

// The fields of one driver panel; which of them the driver sends is fixed by
// its index (MS SQL: server, login, password, database; Oracle: the service
// name in Server, login, password; Paradox: folder; SQLite: file).
struct TKorvoDbDriverFields {
    uint8_t DriverIndex = dkMsSql;
    std::string Server;
    std::string Login;
    std::string Password;
    std::string Database;
    std::string Folder;
    std::string File;
};

struct TKorvoDbDescription {
    std::string Id; // empty when creating or attaching
    std::string Caption;
    TKorvoDbDriverFields Db;
    // Absent: the attribute tables lie with the database.
    std::optional<TKorvoDbDriverFields> Sem;
    // The folder of the user profiles; present only for read-only access.
    std::optional<std::string> PrefsFolder;
    // The raster folder on the server; present only when rasters are reached through it.
    std::optional<std::string> RastersFolder;
    bool SysObjectsLog = false;
    bool MapObjectsLog = false;
    bool AuditLog = false;
};

// The "driver" element of fields; an index outside the table raises as an
// unknown driver.
ComPtr<TXmlDElement> BuildDriverElement(const TKorvoDbDriverFields& fields);
// The "KorvoDb" element of description.
ComPtr<TXmlDElement> BuildKorvoDbElement(const TKorvoDbDescription& description);
// Reading back: the fields of a "driver" element (the parameters of its
// driver; a missing one is empty), and the description of a "KorvoDb"
// element (Id and Caption stay empty). An unknown driver name, or a
// connection element without a "driver", raises as an unknown driver.
TKorvoDbDriverFields ReadDriverElement(const TXmlDElement& driver);
TKorvoDbDescription ReadKorvoDbElement(const TXmlDElement& korvoDb);
// Sets "Id" and "Caption" on root and appends the "KorvoDb" element, which it returns.
ComPtr<TXmlDElement> AppendKorvoDbDescription(TXmlDElement& root, const TKorvoDbDescription& description);

} // namespace korvo

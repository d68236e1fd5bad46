// Reading a database connection description on the server.
#include "server/KorvoZeDbDrivers.h"

#include <array>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr std::array<std::string_view, 4> kDriverNames{"ADO.MSSQL", "ADO.ORACLE", "BDE.Paradox", "SQLite"};
static_assert(kDriverNames[dkSQLite] == "SQLite");

} // namespace

uint8_t DriverKindOfConnection(const TXmlDElement& driver) {
    const std::string name = driver.GetAttributeDef("name", "");
    for (size_t kind = 0; kind < kDriverNames.size(); ++kind) {
        if (kDriverNames[kind] == name) return static_cast<uint8_t>(kind);
    }
    throw Exception(Format("Не найден драйвер %s", {name}));
}

std::string GetConnectionParamValue(const TXmlDElement& driver, std::string_view name,
                                    const std::string& defaultValue) {
    for (const TXmlDNode* child = driver.GetFirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "param") continue;
        if (static_cast<const TXmlDElement*>(child)->GetAttributeDef("name", "") == name)
            return child->GetText();
    }
    return defaultValue;
}

} // namespace korvo

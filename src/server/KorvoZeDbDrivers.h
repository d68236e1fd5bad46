// Reading a database connection description on the server: which of the
// known back ends its "driver" element names, and the values of its "param"
// children.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"

namespace korvo {

// Back-end kinds, by the driver name of a connection description.
constexpr uint8_t dkMsSql = 0;   // "ADO.MSSQL"
constexpr uint8_t dkOracle = 1;  // "ADO.ORACLE"
constexpr uint8_t dkParadox = 2; // "BDE.Paradox"
constexpr uint8_t dkSQLite = 3;  // "SQLite"

// The kind of the element's "name" (compared exactly); any other name
// raises Exception "Не найден драйвер <name>".
uint8_t DriverKindOfConnection(const TXmlDElement& driver);

// The text of the first "param" child whose "name" equals name (compared
// exactly); defaultValue when none does.
std::string GetConnectionParamValue(const TXmlDElement& driver, std::string_view name,
                                    const std::string& defaultValue);

} // namespace korvo

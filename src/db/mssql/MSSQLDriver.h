// The descriptor of the "ADO.MSSQL" driver in the driver list: connections
// of class TMSSQLDb and the driver request "query-lookup-values", which lists
// the databases of a server for the "database" parameter of the connection
// form. The listing opens a connection of its own and never raises: any
// failure ends it with the names read so far.
#pragma once

#include <memory>

#include "db/ZeDbDrivers.h"

namespace korvo {

class TMSSQLDriver : public TZeDbDriver {
public:
    // Finds the "ADO.MSSQL" definition among definitions and registers the
    // request handler.
    explicit TMSSQLDriver(const TXmlDDocument& definitions);
};

std::unique_ptr<TZeDbDriver> CreateMSSQLDriver(const TXmlDDocument& definitions);

// The answer to "query-lookup-values": a "response" document (version 1.0,
// encoding windows-1251) with one "value" element per database name when the
// request's "param-name" is "database"; the connection values "server",
// "authentication", "login-name", "login-password" and "language" are the
// "param" children of the request's document element.
ComPtr<TXmlDDocument> MSSQLQueryLookupValues(TXmlDDocument& request, void* data);

} // namespace korvo

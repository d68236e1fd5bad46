// What the ADO tests connect to: a temporary unixODBC configuration that
// registers the SQLite and PostgreSQL ODBC drivers found at build time and the
// scripted driver of ScriptedOdbc.h (ODBCSYSINI and ODBCINI point into it for
// the whole test program), and a
// PostgreSQL server of the test program's own, started on first use on a free
// loopback port and stopped when the program ends.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/Ado.h"

namespace korvo::test {

// Names under which the drivers are registered in the test configuration.
inline const std::string AdoSqliteDriverName = "KorvoTestSQLite";
inline const std::string AdoPostgresDriverName = "KorvoTestPostgres";

// A closed MSDASQL connection to a SQLite file (made when first opened).
std::shared_ptr<ado::TAdoConnection> AdoSqliteConnection(const std::string& file);
// The provider and properties of that connection, set on connection.
void SetAdoSqliteProperties(ado::TAdoConnection& connection, const std::string& file);

struct AdoPostgresServer {
    int Port = 0;
    std::string User;
    std::string Password;
};
// The running server; the first call starts it (a failure fails the test).
const AdoPostgresServer& AdoPostgresTestServer();
// A closed MSDASQL connection to the server's database "postgres" without the
// password set.
std::shared_ptr<ado::TAdoConnection> AdoPostgresConnection();
// The provider and properties of that connection, set on connection.
void SetAdoPostgresProperties(ado::TAdoConnection& connection);

} // namespace korvo::test

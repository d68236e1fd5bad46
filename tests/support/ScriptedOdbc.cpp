// The test side of the scripted ODBC driver: its files and connections.
#include "support/ScriptedOdbc.h"

#include <fstream>

#include "platform/Variant.h"

namespace korvo::test {

ScriptedOdbc::ScriptedOdbc(const std::string& script) {
    SetScript(script);
    ClearJournal();
}

void ScriptedOdbc::SetScript(const std::string& script) const {
    WriteFileBytes(ScriptPath(), script);
}

std::vector<std::string> ScriptedOdbc::Journal() const {
    std::vector<std::string> lines;
    std::ifstream in(JournalPath());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ScriptedOdbc::JournalOf(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> lines;
    for (const std::string& line : Journal())
        for (const std::string& prefix : prefixes)
            if (line.starts_with(prefix)) {
                lines.push_back(line);
                break;
            }
    return lines;
}

void ScriptedOdbc::ClearJournal() const {
    WriteFileBytes(JournalPath(), "");
}

std::shared_ptr<ado::TAdoConnection> ScriptedOdbc::Connection() const {
    auto connection = ado::TAdoConnection::Create();
    SetProperties(*connection);
    return connection;
}

void ScriptedOdbc::SetProperties(ado::TAdoConnection& connection) const {
    connection.SetProvider("MSDASQL");
    connection.SetProperty("Driver", Variant(ScriptedOdbcDriverName));
    connection.SetProperty("Script", Variant(ScriptPath()));
    connection.SetProperty("Journal", Variant(JournalPath()));
}

} // namespace korvo::test

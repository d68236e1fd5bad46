// Where the attribute database lies, for the attribute-data server inside the
// program: the driver description in the database's extra information, or
// the one its older "sem-location" element stands for.
#include <string>
#include <utility>
#include <vector>

#include "base/AXmlDom.h"
#include "db/ODBCUtils.h"
#include "model/SemDataClients.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// A nil parent gives nil, so lookups can be chained with one test at the end. The node type check
// is what makes the downcast valid: a child of that name that is not an element counts as absent.
const TXmlDElement* SemLocationChild(const TXmlDNode* parent, std::string_view name) {
    const TXmlDNode* child = parent ? parent->FindChild(name) : nullptr;
    return child && child->NodeType() == TXmlDNodeType::dnElement ? static_cast<const TXmlDElement*>(child)
                                                                  : nullptr;
}

// The text of the location's "param" child of that name; "" when none.
std::string OldSemLocationParam(const TXmlDElement& location, std::string_view name) {
    for (const TXmlDNode* node : *location.ChildNodes()) {
        if (node->NodeType() != TXmlDNodeType::dnElement || node->NodeName() != "param") continue;
        const auto& param = static_cast<const TXmlDElement&>(*node);
        // The first match ends the search even when its text is empty. Names are compared exactly,
        // case included, unlike the driver names in IsSemMsSqlDriver.
        if (param.GetAttributeDef("name", "") == name) return param.GetText();
    }
    return {};
}

// The MS SQL Server names of older locations, without case; all but "MSSQL"
// name an ODBC data source.
bool IsSemMsSqlDriver(std::string_view driver) {
    for (const std::string& name : SqlServerDriverNames)
        if (AnsiSameText(name, driver)) return true;
    return false;
}

} // namespace

// Maps the old driver name to a new one and its old parameters to new keys, then writes both as a
// "driver" element. When no branch matches, the element is still returned, with an empty name and
// no parameters.
std::string ConvertSemLocationParams(const TXmlDElement* root, const TSemDsnLookup& lookupDsn) {
    const TXmlDElement* location = SemLocationChild(root, "sem-location");
    const std::string driver = location ? location->GetAttributeDef("driver", "") : std::string();
    const auto param = [&](std::string_view name) {
        return location ? OldSemLocationParam(*location, name) : std::string();
    };
    std::string name;
    // The keys are views of string literals, which outlive the vector; a key taken from a
    // temporary string would dangle.
    std::vector<std::pair<std::string_view, std::string>> params;
    if (IsSemMsSqlDriver(driver)) {
        name = "ADO.MSSQL";
        std::string server;
        std::string database = param("DATABASE NAME");
        if (AnsiSameText(driver, "MSSQL")) {
            server = param("SERVER NAME");
        } else {
            // Only this branch calls lookupDsn. The data source supplies the server, while the
            // login and timeouts still come from the location.
            const ComPtr<IXMLParams> source = lookupDsn(param("ODBC DSN"));
            server = source->GetStrByName("Server", "");
            // The location's own database name wins. One of blanks only, such as "  ", is replaced
            // by the data source's.
            if (Trim(database).empty()) database = source->GetStrByName("Database", "");
        }
        params = {{"server", server},
                  {"database", database},
                  {"login-name", param("USER NAME")},
                  {"login-password", param("PASSWORD")},
                  {"connection-timeout", param("CONNECTION TIMEOUT")},
                  {"command-timeout", param("COMMAND TIMEOUT")}};
    } else if (driver == "STANDARD") {
        name = "BDE.Paradox";
        params = {{"folder", param("PATH")}};
    } else if (driver == "ORACLE") {
        name = "ADO.ORACLE";
        params = {{"service-name", param("SERVER NAME")},
                  {"login-name", param("USER NAME")},
                  {"login-password", param("PASSWORD")}};
    }
    const ComPtr<TXmlDElement> result(new TXmlDElement("driver"));
    result->SetAttribute("name", name);
    for (const auto& [key, value] : params) {
        // An empty value leaves its parameter out: a location with just a server and a database
        // yields two "param" elements, not six.
        if (value.empty()) continue;
        const ComPtr<TXmlDElement> item(new TXmlDElement("param"));
        item->SetAttribute("name", key);
        item->SetText(value);
        result->AppendChild(item.Get());
    }
    return result->GetXml();
}

// Once "KorvoDb" exists, "sem-location" is not consulted: without a driver description the answer
// is an empty string.
std::string GetSemDbConnectionXml(const TXmlDElement* root, const TSemDsnLookup& lookupDsn) {
    if (const TXmlDElement* korvoDb = SemLocationChild(root, "KorvoDb")) {
        const TXmlDElement* params = SemLocationChild(korvoDb, "SemDbConnectionParams");
        // The fallback depends on the element being missing, so a "SemDbConnectionParams" without
        // a "driver" still gives an empty answer.
        if (!params) params = SemLocationChild(korvoDb, "VectorDbConnectionParams");
        const TXmlDElement* driver = SemLocationChild(params, "driver");
        return driver ? driver->GetXml() : std::string();
    }
    return ConvertSemLocationParams(root, lookupDsn);
}

} // namespace korvo

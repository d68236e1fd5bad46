// The database object's extra information: the document the server keeps in
// its configuration for the database (the database description sent by the
// administration program, the attribute-data location, the journal
// settings), and the attribute-data connection text read from it.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AXmlDom.h"
#include "base/XStrUtils.h"
#include "db/ODBCUtils.h"
#include "platform/SysUtils.h"
#include "server/DbObjects.h"
#include "server/KorvoDbLogs.h"

namespace korvo {

namespace {

// The text of the location's "param" child of that name; "" when none.
std::string SemLocationParam(const TXmlDElement& location, std::string_view name) {
    // The first match wins and the comparison is case-sensitive, so a later param with the same
    // name is ignored. A param without text and a missing one both read as "".
    for (const TXmlDNode* node : *location.ChildNodes()) {
        if (node->NodeType() != TXmlDNodeType::dnElement || node->NodeName() != "param") continue;
        const auto& param = static_cast<const TXmlDElement&>(*node);
        if (param.GetAttributeDef("name", "") == name) return param.GetText();
    }
    return {};
}

// The "driver" element that an older "sem-location" element describes: an MS
// SQL Server (directly or through a machine-wide ODBC data source) or a
// Paradox folder; any other driver gives an unnamed element.
std::string SemLocationToDriverXml(const TXmlDElement& location) {
    const std::string driver = location.GetAttributeDef("driver", "");
    const auto param = [&](std::string_view name) { return SemLocationParam(location, name); };
    std::string name;
    std::vector<std::pair<const char*, std::string>> pairs;
    // Names in SqlServerDriverNames other than "MSSQL" take the data source route below. The
    // location's user, password and timeouts are used on both routes.
    if (std::find(SqlServerDriverNames.begin(), SqlServerDriverNames.end(), driver) != SqlServerDriverNames.end()) {
        name = "ADO.MSSQL";
        std::string server, database;
        if (driver == "MSSQL") {
            server = param("SERVER NAME");
            database = param("DATABASE NAME");
        } else {
            // The server comes only from the machine's data source. The database comes from the
            // location first and from the data source only when the location's value is blank, so
            // a location can override the source's default database.
            const ComPtr<IXMLParams> source = GetDSNParams(param("ODBC DSN"), dkSystem);
            server = source->GetStrByName("Server", "");
            database = param("DATABASE NAME");
            if (Trim(database).empty()) database = source->GetStrByName("Database", "");
        }
        pairs = {{"server", server},
                 {"database", database},
                 {"login-name", param("USER NAME")},
                 {"login-password", param("PASSWORD")},
                 {"connection-timeout", param("CONNECTION TIMEOUT")},
                 {"command-timeout", param("COMMAND TIMEOUT")}};
    } else if (driver == "STANDARD") {
        name = "BDE.Paradox";
        pairs = {{"folder", param("PATH")}};
    }
    const ComPtr<TXmlDElement> result(new TXmlDElement("driver"));
    result->SetAttribute("name", name);
    for (const auto& [key, value] : pairs) {
        // Parameters without a value are left out. A "STANDARD" location with PATH "C:\Data" gives
        // a driver named BDE.Paradox with one folder param; an unknown driver gives an element
        // with an empty name and no params, which is still not an empty text.
        if (value.empty()) continue;
        const ComPtr<TXmlDElement> item(new TXmlDElement("param"));
        item->SetAttribute("name", key);
        item->SetText(value);
        result->AppendChild(item.Get());
    }
    return result->GetXml();
}

} // namespace

// An empty result means that no location is configured. A KorvoDb element settles the matter
// alone: even when it holds no driver, sem-location is not consulted.
std::string GetSemConnectionText(const TXmlDElement& extraInfo) {
    if (const TXmlDNode* korvoDb = extraInfo.FindChild("KorvoDb")) {
        const TXmlDNode* params = korvoDb->FindChild("SemDbConnectionParams");
        // The vector parameters stand in only when SemDbConnectionParams is missing altogether. If
        // that element exists without a driver, the result is empty and the vector driver is not
        // used.
        if (!params) params = korvoDb->FindChild("VectorDbConnectionParams");
        const TXmlDNode* driver = params ? params->FindChild("driver") : nullptr;
        return driver ? driver->GetXml() : std::string();
    }
    const TXmlDNode* location = extraInfo.FindChild("sem-location");
    if (!location || location->NodeType() != TXmlDNodeType::dnElement) return {};
    return SemLocationToDriverXml(static_cast<const TXmlDElement&>(*location));
}

// This must agree with GetSemConnectionText: where no separate attribute driver is configured,
// that function falls back to the vector parameters or gives "", and the answer here is true.
// Without KorvoDb, the mere presence of sem-location means a separate place, whatever it names.
bool SemDataInGisDatabase(const TXmlDElement& extraInfo) {
    const TXmlDNode* korvoDb = extraInfo.FindChild("KorvoDb");
    if (!korvoDb) return !extraInfo.FindChild("sem-location");
    const auto driverOf = [&](std::string_view params) -> const TXmlDNode* {
        const TXmlDNode* node = korvoDb->FindChild(params);
        return node ? node->FindChild("driver") : nullptr;
    };
    const TXmlDNode* sem = driverOf("SemDbConnectionParams");
    if (!sem) return true;
    const TXmlDNode* gis = driverOf("VectorDbConnectionParams");
    // The drivers are compared as XML text, so the same database written with its params in
    // another order counts as a different one. A missing vector driver gives false.
    return gis && gis->GetXml() == sem->GetXml();
}

// The reference is writable although the method is const, because the document is held through a
// pointer; changes made through it change the stored configuration. The document must have a root
// element.
TXmlDElement& TDbObject::ExtraInfo() const {
    return *extraInfo_->GetDocumentElement();
}

void TDbObject::GetExtraInfo(TXmlDElement& target) const {
    target.SetAttribute("caption", caption_);
    // Deep copies are appended, so target can be changed without touching the configuration.
    // Children that target already had stay, apart from its log elements.
    for (const TXmlDNode* node : *ExtraInfo().ChildNodes())
        if (node->NodeType() == TXmlDNodeType::dnElement) target.AppendChild(node->CloneNode(true).Get());
    // The stored log elements give way to ones built from the journals in dbLogs_, which hold the
    // settings in force. Without the removal each journal could appear twice.
    const ComPtr<TXmlDNodeList> logs = target.GetChildrenByName("log");
    for (TXmlDNode* log : *logs) target.RemoveChild(log);
    for (const TKorvoDbLog& journal : dbLogs_->Journals()) {
        const ComPtr<TXmlDElement> log(new TXmlDElement("log"));
        log->SetAttribute("name", journal.Name);
        log->SetAttribute("caption", journal.Caption);
        log->SetAttribute("enabled", BoolToXStr(Variant(journal.Enabled), true));
        log->SetAttribute("description", journal.Description);
        target.AppendChild(log.Get());
    }
}

std::string TDbObject::GetExtraInfoXml() const {
    const ComPtr<TXmlDElement> info(new TXmlDElement("extra-db-information"));
    GetExtraInfo(*info);
    return info->GetXml();
}

void TDbObject::SetExtraInfo(const TXmlDElement& source) {
    // Copied first: source may be the extra information itself.
    std::vector<ComPtr<TXmlDNode>> copies;
    // Only child elements are taken over. Attributes of source are dropped, so the caption that
    // GetExtraInfo writes does not come back through here.
    for (const TXmlDNode* node : *source.ChildNodes())
        if (node->NodeType() == TXmlDNodeType::dnElement) copies.push_back(node->CloneNode(true));
    TXmlDElement& root = ExtraInfo();
    root.ClearChildren();
    for (const ComPtr<TXmlDNode>& copy : copies) root.AppendChild(copy.Get());
    // The journals are configured last, because they are given the root with its new children.
    dbLogs_->ApplyConfig(root);
}

std::string TDbObject::GetSemConnectionText() const {
    // The namespace is needed: inside the class the plain name means this method, which hides the
    // free function.
    std::string text = korvo::GetSemConnectionText(ExtraInfo());
    // Without a location the attribute data lie in the GIS database.
    return text.empty() ? params_->ToDriverXml() : text;
}

} // namespace korvo

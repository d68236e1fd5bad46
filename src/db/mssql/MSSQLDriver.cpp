// The "ADO.MSSQL" driver descriptor and its database listing.
#include "db/mssql/MSSQLDriver.h"

#include "base/XMLSimpleParams.h"
#include "db/mssql/MSSQLZeDbs.h"
#include "platform/CodePages.h"
#include "platform/ado/Ado.h"

namespace korvo {

namespace {

// Seconds the listing waits for the server.
constexpr int32_t kMSSQLListingTimeout = 10;

// Appends one "value" element per catalog of the server the request names.
void AppendMSSQLDatabases(TXmlDElement& request, TXmlDElement& response) {
    const ComPtr<ISimpleParams> params = CreateXmlSimpleParams(&request);
    auto value = [&](const char* name) { return params->GetAsString(Variant(name), std::string()); };
    const std::shared_ptr<ado::TAdoConnection> connection = ado::TAdoConnection::Create();
    connection->SetProvider("SQLOLEDB");
    connection->SetProperty("Data Source", Variant(value("server")));
    connection->SetProperty("Integrated Security", Variant(value("authentication")));
    connection->SetProperty("User ID", Variant(value("login-name")));
    connection->SetProperty("Language", Variant(value("language")));
    connection->SetConnectionTimeout(kMSSQLListingTimeout);
    OpenMSSQLConnection(*connection, value("login-password"));
    for (const std::shared_ptr<ado::TAdoRecordset> rows = connection->OpenSchema(ado::adSchemaCatalogs);
         !rows->Eof(); rows->MoveNext()) {
        const Variant& name = rows->Field("CATALOG_NAME").Value();
        const ComPtr<TXmlDElement> element(new TXmlDElement("value"));
        element->SetText(name.IsEmptyOrNull() ? std::string() : name.AsString());
        response.AppendChild(element.Get());
    }
}

} // namespace

ComPtr<TXmlDDocument> MSSQLQueryLookupValues(TXmlDDocument& request, void* /*data*/) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    const ComPtr<TXmlDProcessingInstruction> declaration(
        new TXmlDProcessingInstruction("xml", "version=\"1.0\" encoding=\"windows-1251\""));
    doc->AppendChild(declaration.Get());
    const ComPtr<TXmlDElement> response(new TXmlDElement("response"));
    doc->AppendChild(response.Get());
    try {
        TXmlDElement* const root = request.GetDocumentElement();
        if (root && root->GetAttributeDef("param-name", {}) == "database")
            AppendMSSQLDatabases(*root, *response);
    } catch (...) {
        // The listing never raises: the names read so far are the answer.
    }
    return doc;
}

TMSSQLDriver::TMSSQLDriver(const TXmlDDocument& definitions)
    : TZeDbDriver("ADO.MSSQL", ZeDbClassOf<TMSSQLDb>(), definitions) {
    RegisterRequestHandler("query-lookup-values", MSSQLQueryLookupValues, nullptr);
}

std::unique_ptr<TZeDbDriver> CreateMSSQLDriver(const TXmlDDocument& definitions) {
    return std::make_unique<TMSSQLDriver>(definitions);
}

} // namespace korvo

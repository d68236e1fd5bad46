// The driver list: definitions document, drivers with their request
// handlers, and the request and connection entries.
#include "db/ZeDbDrivers.h"

#include <utility>

#include "base/Versions.h"
#include "base/XMLSimpleParams.h"
#include "base/ZeSysUtils.h"
#include "db/mssql/MSSQLDriver.h"
#include "db/oracle/OracleZeDbs.h"
#include "db/paradox/PdoxZeDbs.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr const char* kDriverTag = "driver";
constexpr const char* kVendorTag = "vendor";

bool IsElementNamed(const TXmlDNode* node, std::string_view tag) {
    return node->NodeType() == TXmlDNodeType::dnElement && node->NodeName() == tag;
}

std::string FileVersionText(const std::string& fileName) {
    try {
        return TFileVersionInfo(fileName).GetFileVersion();
    } catch (const EOSError& e) {
        return "Can't read file version info, error number: " + IntToStr(e.ErrorCode());
    } catch (const Exception&) {
        return "Unknown version";
    }
}

ComPtr<TXmlDElement> MakeVendorElement() {
    ComPtr<TXmlDElement> vendor(new TXmlDElement(kVendorTag));
    const std::string file = GetModuleFileLongName();
    const ComPtr<ISimpleParams> params = CreateXmlSimpleParams(vendor.Get());
    params->SetAsString(Variant("file"), file);
    params->SetAsString(Variant("version"), FileVersionText(file));
    return vendor;
}

// The element of a parsed request; none fails the assertion.
TXmlDElement& RequestElement(const TXmlDDocument& doc) {
    TXmlDElement* const element = doc.GetDocumentElement();
    KORVO_ASSERT_MSG(element != nullptr, "Invalid XML document");
    return *element;
}

} // namespace

ComPtr<TXmlDDocument> NewDriverDocument(std::string_view tag) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    const ComPtr<TXmlDProcessingInstruction> declaration(
        new TXmlDProcessingInstruction("xml", "version=\"1.0\""));
    doc->AppendChild(declaration.Get());
    const ComPtr<TXmlDElement> element(new TXmlDElement(tag));
    doc->AppendChild(element.Get());
    return doc;
}

ComPtr<TXmlDElement> CloneElement(const TXmlDElement& element) {
    const ComPtr<TXmlDNode> copy = element.CloneNode(true);
    return ComPtr<TXmlDElement>(static_cast<TXmlDElement*>(copy.Get()));
}

const TXmlDElement& VendorElement() {
    static const ComPtr<TXmlDElement> vendor = MakeVendorElement();
    return *vendor;
}

ComPtr<TXmlDDocument> BuildDriverDefinitions(std::span<const TDriverListResource> resources) {
    ComPtr<TXmlDDocument> definitions = NewDriverDocument("drivers");
    TXmlDElement* const drivers = definitions->GetDocumentElement();
    for (const TDriverListResource& resource : resources) {
        ComPtr<TXmlDDocument> doc;
        try {
            doc = ParseXmlText(resource.Text);
        } catch (const Exception&) {
            // Reported as a text without an element.
        }
        const TXmlDElement* const root = doc ? doc->GetDocumentElement() : nullptr;
        if (!root) {
            throw Exception(Format("Ошибка загрузки ресурса \"%s\"\r\nНе корректный XML файл\r\n%s",
                                   {resource.Name, resource.Text}));
        }
        for (const TXmlDNode* child : *root->ChildNodes()) {
            if (IsElementNamed(child, kDriverTag))
                drivers->AppendChild(CloneElement(*static_cast<const TXmlDElement*>(child)).Get());
        }
    }
    drivers->AppendChild(CloneElement(VendorElement()).Get());
    return definitions;
}

// ---- TZeDbDriver

TZeDbDriver::TZeDbDriver(std::string name, TZeDbClass connectionClass, const TXmlDDocument& definitions)
    : name_(std::move(name)), connectionClass_(std::move(connectionClass)), definition_(new TXmlDDocument) {
    const TXmlDElement* const drivers = definitions.GetDocumentElement();
    const TXmlDElement* found = nullptr;
    const TXmlDElement* vendor = nullptr;
    if (drivers) {
        for (const TXmlDNode* child : *drivers->ChildNodes()) {
            const auto* element = static_cast<const TXmlDElement*>(child);
            if (!found && IsElementNamed(child, kDriverTag) && element->GetAttributeDef("name", {}) == name_)
                found = element;
            if (!vendor && IsElementNamed(child, kVendorTag)) vendor = element;
        }
    }
    KORVO_ASSERT_MSG(found != nullptr, "Definition not found for driver " + name_);
    const ComPtr<TXmlDElement> definition = CloneElement(*found);
    if (vendor) definition->AppendChild(CloneElement(*vendor).Get());
    definition_->AppendChild(definition.Get());
}

TXmlDElement* TZeDbDriver::GetDefinition() const {
    return definition_->GetDocumentElement();
}

ComPtr<IZeDb> TZeDbDriver::CreateConnection() const {
    if (!connectionClass_)
        throw EZeDbException(Format("IZeDb: driver \"%s\" is not part of this build", {name_}));
    return connectionClass_();
}

void TZeDbDriver::RegisterRequestHandler(const std::string& requestName, TRequestHandlerProc handler,
                                         void* data) {
    KORVO_ASSERT_MSG(handler != nullptr, "Handler not defined");
    for (const TRequestHandler& registered : handlers_)
        KORVO_ASSERT_MSG(!AnsiSameText(registered.Name, requestName), "Request handler already registred");
    handlers_.push_back({requestName, handler, data});
}

std::string TZeDbDriver::HandleRequest(TXmlDDocument* request) const {
    KORVO_ASSERT_MSG(request != nullptr, "Object not initialized");
    const TXmlDElement* const element = request->GetDocumentElement();
    KORVO_ASSERT_MSG(element != nullptr, "Empty XML document");
    const std::string& requestName = element->TagName();
    for (const TRequestHandler& handler : handlers_) {
        if (!AnsiSameText(handler.Name, requestName)) continue;
        const ComPtr<TXmlDDocument> response = handler.Handler(*request, handler.Data);
        KORVO_ASSERT_MSG(response, "Request handler not return response document");
        return response->GetXml();
    }
    throw EZeDbException(Format("Unknown request \"%s\"", {requestName}));
}

// ---- TZeDbDriverList

TZeDbDriverList::TZeDbDriverList(ComPtr<TXmlDDocument> definitions) : definitions_(std::move(definitions)) {
    KORVO_ASSERT_MSG(definitions_, "Object not initialized");
}

TZeDbDriver& TZeDbDriverList::RegisterDriver(std::unique_ptr<TZeDbDriver> driver) {
    KORVO_ASSERT_MSG(driver != nullptr, "Object not initialized");
    const std::lock_guard guard(lock_);
    KORVO_ASSERT_MSG(IndexOf(driver->Name()) == -1, "Driver already exist");
    drivers_.push_back(std::move(driver));
    return *drivers_.back();
}

int32_t TZeDbDriverList::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < drivers_.size(); ++i) {
        if (AnsiSameText(drivers_[i]->Name(), name)) return static_cast<int32_t>(i);
    }
    return -1;
}

TZeDbDriver& TZeDbDriverList::Items(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return *drivers_[size_t(index)];
}

TZeDbDriver& TZeDbDriverList::DriverNamed(const std::string& name) const {
    const int32_t index = IndexOf(name);
    if (index == -1) throw EZeDbException(Format("IZeDb: driver with name \"%s\" not found", {name}));
    return *drivers_[size_t(index)];
}

std::string TZeDbDriverList::QueryDrivers() {
    const std::lock_guard guard(lock_);
    const ComPtr<TXmlDDocument> doc = NewDriverDocument("drivers");
    TXmlDElement* const drivers = doc->GetDocumentElement();
    for (const auto& driver : drivers_)
        drivers->AppendChild(CloneElement(*driver->GetDefinition()).Get());
    return doc->GetXml();
}

std::string TZeDbDriverList::ProcessDriverRequest(const std::string& request) {
    const std::lock_guard guard(lock_);
    const ComPtr<TXmlDDocument> doc = ParseXmlText(request);
    const TXmlDElement& element = RequestElement(*doc);
    if (element.TagName() == QueryDriversRequest) return QueryDrivers();
    return DriverNamed(element.GetAttributeDef("driver-name", {})).HandleRequest(doc.Get());
}

ComPtr<IZeDb> TZeDbDriverList::CreateDbConnection(const std::string& connectionXml, bool open) {
    const std::lock_guard guard(lock_);
    const ComPtr<TXmlDDocument> doc = ParseXmlText(connectionXml);
    const TXmlDElement& element = RequestElement(*doc);
    ComPtr<IZeDb> connection = DriverNamed(element.GetAttributeDef("name", {})).CreateConnection();
    if (open) connection->Open(connectionXml);
    return connection;
}

// ---- the program's list

namespace {

// The compiled-in drivers in their order of registration. A driver whose code
// is not in this build has no connection class.
void RegisterCompiledInDrivers(TZeDbDriverList& list) {
    const struct {
        const char* Name;
        TZeDbClass Class;
        // A descriptor of its own (with request handlers); nil: a plain one.
        std::unique_ptr<TZeDbDriver> (*Make)(const TXmlDDocument&) = nullptr;
    } compiledIn[] = {
        {"BDE.Paradox", CreatePdoxZeDb},
        {"ADO.MSSQL", nullptr, CreateMSSQLDriver},
        {"ADO.ORACLE", ZeDbClassOf<TOracleDb>()},
        {"SQLite", CreateSQLiteZeDB},
    };
    for (const auto& driver : compiledIn)
        list.RegisterDriver(driver.Make ? driver.Make(list.Definitions())
                                        : std::make_unique<TZeDbDriver>(driver.Name, driver.Class, list.Definitions()));
}

} // namespace

TZeDbDriverList& DriverList() {
    static TZeDbDriverList list(BuildDriverDefinitions(DriverListResources()));
    static const bool registered = (RegisterCompiledInDrivers(list), true);
    (void)registered;
    return list;
}

std::string QueryDrivers() {
    return DriverList().QueryDrivers();
}

std::string ProcessDriverRequest(const std::string& request) {
    return DriverList().ProcessDriverRequest(request);
}

ComPtr<IZeDb> CreateDbConnection(const std::string& connectionXml, bool open) {
    return DriverList().CreateDbConnection(connectionXml, open);
}

} // namespace korvo

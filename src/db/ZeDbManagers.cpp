// The driver module manager: the scan of compiled-in and module drivers and
// the routing of requests and connections to them.
#include "db/ZeDbManagers.h"

#include <algorithm>
#include <filesystem>

#include "base/SimpleXml.h"
#include "base/ZeSysUtils.h"
#include "db/ZeDbDrivers.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Matching this mask is only the first condition: a file must also load and export both entry
// points before it is asked for drivers.
constexpr const char* kModuleMask = "libZeDb*.so";

// The document element of a parsed text; none raises "Invalid query".
TXmlDElement& QueryElement(const TXmlDDocument& doc) {
    // The element is borrowed from the document, so the returned reference must not be used after
    // the caller lets go of doc.
    TXmlDElement* const element = doc.GetDocumentElement();
    if (!element) throw EZeDbException("Invalid query");
    return *element;
}

// The module files of the folder in name order.
std::vector<std::string> ModuleFiles(const std::string& folder) {
    TStringList found;
    FindFiles(found, folder, kModuleMask, false);
    std::vector<std::string> files;
    for (int i = 0; i < found.Count(); ++i)
        files.push_back(found.Get(i));
    // The order decides between modules offering the same driver name, because the first one found
    // is kept: libZeDbA.so wins over libZeDbB.so whatever order the folder listing gives.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// ---- TDrvModule

bool TDrvModule::Load(bool keep) {
    // A module already loaded answers here, so keep has no effect on that call.
    if (library_.Loaded()) return true;
    if (!library_.Load(fileName_, keep)) return false;
    // The casts check nothing: a module must export functions of exactly these signatures, as a
    // mismatch shows only when the entry point is called.
    createDbObject_ = reinterpret_cast<TCreateDbObjectProc>(library_.Symbol(CreateDbObjectEntry));
    xmlRequest_ = reinterpret_cast<TXMLRequestProc>(library_.Symbol(XMLRequestEntry));
    if (createDbObject_ && xmlRequest_) return true;
    Unload();
    return false;
}

// The pointers lead into the library's code, so they are cleared together with it; a later Load
// looks them up again.
void TDrvModule::Unload() noexcept {
    library_.Unload();
    createDbObject_ = nullptr;
    xmlRequest_ = nullptr;
}

// Load runs with its default keep = true, so the first real use after the scan is what pins the
// library in memory.
void TDrvModule::EnsureLoaded() {
    if (!Load()) throw EZeDbException(Format("Can't load module %s", {fileName_}));
}

ComPtr<IZeDb> TDrvModule::CreateDbObject(const std::string& connectionText, bool open) {
    EnsureLoaded();
    ComPtr<IZeDb> connection;
    createDbObject_(connection, connectionText, open);
    // The HRESULT of the entry point is ignored; whether the connection was filled in is the only
    // sign of success besides an exception.
    if (!connection) throw EZeDbException(Format("Driver module %s made no connection", {fileName_}));
    return connection;
}

std::string TDrvModule::XMLRequest(const std::string& request) {
    EnsureLoaded();
    std::string answer;
    xmlRequest_(answer, request);
    return answer;
}

// ---- TZeDbManager

TZeDbManager::TZeDbManager(const std::string& folder) {
    // The error_code form does not raise when the path can't be resolved; the folder is then used
    // as given. Normalizing works on the text alone: with /opt/app as current folder, "x/../drv"
    // becomes /opt/app/drv.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    folder_ = ec ? folder : absolute.lexically_normal().string();
}

bool TZeDbManager::GetInterface(const IID& iid, void** object) {
    // The cast comes before the pointer loses its type: with two base classes the IZeDbManager
    // part may lie at another address than the object itself.
    if (iid == IID_IZeDbManager) {
        *object = static_cast<IZeDbManager*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// The result points into drivers_, so it is good only until the list next changes; the public
// methods use it while holding lock_.
const TDrvInfo* TZeDbManager::Find(const std::string& name) const {
    for (const TDrvInfo& info : drivers_) {
        if (info.Definition->GetAttributeDef("name", {}) == name) return &info;
    }
    return nullptr;
}

bool TZeDbManager::Knows(const std::string& name) const {
    return Find(name) != nullptr;
}

void TZeDbManager::AddCompiledInDrivers() {
    TZeDbDriverList& list = DriverList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TZeDbDriver& driver = list.Items(i);
        if (Knows(driver.Name())) continue;
        // Writing the definition out and parsing it again gives the manager a copy separate from
        // the driver list. The entry holds its own reference on the element because doc is
        // released at the end of each pass, and its nil module later selects the compiled-in path.
        const ComPtr<TXmlDDocument> doc = ParseXmlText(driver.GetDefinition()->GetXml());
        TXmlDElement* const definition = doc->GetDocumentElement();
        KORVO_ASSERT_MSG(definition != nullptr, "Invalid xml document");
        drivers_.push_back({nullptr, ComPtr<TXmlDElement>(definition)});
    }
}

void TZeDbManager::AddModuleDrivers(TDrvModule& module) {
    const ComPtr<TXmlDDocument> query = NewXmlDocument("windows-1251");
    const ComPtr<TXmlDElement> request(new TXmlDElement(QueryDriversRequest));
    query->AppendChild(request.Get());
    const ComPtr<TXmlDDocument> answer = ParseXmlText(module.XMLRequest(query->GetXml()));
    const TXmlDElement* const root = answer->GetDocumentElement();
    // This assertion is not treated like other module errors: Scan passes it on instead of
    // skipping the module.
    KORVO_ASSERT_MSG(root != nullptr, "Invalid XML document");
    bool added = false;
    for (TXmlDNode* child : *root->ChildNodes()) {
        // Text, comments and other elements are passed over; the node type test is also what makes
        // the cast below valid.
        if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "driver") continue;
        auto* const definition = static_cast<TXmlDElement*>(child);
        const std::string name = Trim(definition->GetAttributeDef("name", {}));
        // Knows also sees the entries pushed earlier in this loop, not just those of earlier
        // modules.
        if (name.empty() || Knows(name)) continue;
        // The definition is cloned because the answer document goes away when this method returns.
        drivers_.push_back({ComPtr<TDrvModule>(&module), CloneElement(*definition)});
        added = true;
    }
    // The module is listed once however many drivers it added. One that added none is not listed,
    // and its object goes at the end of its pass in Scan.
    if (added) modules_.emplace_back(&module);
}

void TZeDbManager::Scan() {
    drivers_.clear();
    modules_.clear();
    // The flag is set again only at the very end, so a scan broken off by an exception is repeated
    // by the next request.
    loaded_ = false;
    // Compiled-in drivers go first, which is what gives them precedence over module drivers of the
    // same name.
    AddCompiledInDrivers();
    for (const std::string& file : ModuleFiles(folder_)) {
        const ComPtr<TDrvModule> module(new TDrvModule(file));
        try {
            // Probed only: unloaded again below, loaded for good when used.
            if (module->Load(false)) AddModuleDrivers(*module);
        } catch (const EAssertionFailed&) {
            // Rethrowing skips the Unload after the handlers, so the module is unloaded here too.
            module->Unload();
            throw;
        } catch (const std::exception&) {
            // A module that fails is skipped.
        }
        module->Unload();
    }
    loaded_ = true;
}

// Callers must already hold lock_, since a scan rewrites drivers_ and modules_.
void TZeDbManager::EnsureScanned() {
    if (!loaded_) Scan();
}

void TZeDbManager::Reload() {
    const std::lock_guard guard(lock_);
    Scan();
}

std::string TZeDbManager::XMLRequest(const std::string& request) {
    const std::lock_guard guard(lock_);
    EnsureScanned();
    const ComPtr<TXmlDDocument> doc = ParseXmlText(request);
    const TXmlDElement* const element = doc->GetDocumentElement();
    KORVO_ASSERT_MSG(element != nullptr, "Invalid XML document");
    if (element->TagName() == QueryDriversRequest) {
        // The response gets clones, because appending a node to a document would take it from its
        // old place and the definitions must stay in drivers_.
        const ComPtr<TXmlDDocument> response = NewDriverDocument("response");
        for (const TDrvInfo& info : drivers_)
            response->GetDocumentElement()->AppendChild(CloneElement(*info.Definition).Get());
        return response->GetXml();
    }
    const std::string name = element->GetAttributeDef("driver-name", {});
    const TDrvInfo* const info = Find(name);
    if (!info) throw EZeDbException(Format("Drv: Invalid query syntax. Driver \"%s\" not found", {name}));
    // The driver gets the original text, not the parsed document. The call runs under lock_, which
    // is recursive, so a driver asking the manager again on the same thread does not block itself.
    return info->Module ? info->Module->XMLRequest(request) : ProcessDriverRequest(request);
}

ComPtr<IZeDb> TZeDbManager::OpenDatabase(const std::string& connectionText, bool open) {
    const std::lock_guard guard(lock_);
    EnsureScanned();
    const ComPtr<TXmlDDocument> doc = ParseXmlText(connectionText);
    const std::string name = QueryElement(*doc).GetAttributeDef("name", {});
    // A missing name is told apart from an unknown one before the search, so the user learns which
    // of the two went wrong.
    if (name.empty()) throw EZeDbException("Ошибка подключения к базе данных, не задано имя драйвера");
    const TDrvInfo* const info = Find(name);
    if (!info) throw EZeDbException(Format("Driver \"%s\" not found. Can't open base", {name}));
    return info->Module ? info->Module->CreateDbObject(connectionText, open)
                        : CreateDbConnection(connectionText, open);
}

ComPtr<IZeDbManager> GetZeDbManager() {
    // The static is built once even when several threads come here first. Building it does not
    // scan; that waits for the first request.
    static const ComPtr<IZeDbManager> manager(new TZeDbManager(ProgramFolder()));
    return manager;
}

} // namespace korvo

// The program's type library: the tables it is built from, and one cached
// interface, nil until the first load.
#include "base/ApplicationTypeLibs.h"

#include <algorithm>

#include "base/AutoUtils.h"
#include "platform/TypeLibResources.h"

namespace korvo {
namespace {

ComPtr<ITypeLib>& CachedApplicationTypeLib() {
    static ComPtr<ITypeLib> lib;
    return lib;
}

std::vector<TApplicationTypesTable>& ApplicationTypeTables() {
    static std::vector<TApplicationTypesTable> tables;
    return tables;
}

} // namespace

ComPtr<ITypeLib> GetApplicationTypeLib() {
    ComPtr<ITypeLib>& cached = CachedApplicationTypeLib();
    if (cached == nullptr) cached = LoadTypeLibFromModule(ApplicationTypeLibIndex, true);
    return cached;
}

bool IsApplicationTypeLibAvailable() {
    return CachedApplicationTypeLib() != nullptr || HasTypeLibResource(ApplicationTypeLibIndex);
}

void ReleaseApplicationTypeLib() noexcept {
    CachedApplicationTypeLib() = nullptr;
}

const TAutoIntfRefObjectInfo& EnsureApplicationDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid) {
    info.Ensure(GetApplicationTypeLib().Get(), iid);
    return info;
}

void AddApplicationTypes(TApplicationTypesTable table) {
    auto& tables = ApplicationTypeTables();
    const bool known = std::find(tables.begin(), tables.end(), table) != tables.end();
    if (known && HasTypeLibResource(ApplicationTypeLibIndex)) return;
    if (!known) tables.push_back(table);
    // Registering again drops a library built without this table.
    RegisterTypeLibResource(ApplicationTypeLibIndex, BuildApplicationTypeLib);
    ReleaseApplicationTypeLib();
}

ComPtr<ITypeLib> BuildApplicationTypeLib() {
    TTypeLibDesc desc{LIBID_Korvo, "Korvo", KorvoTypeLibMajorVersion, KorvoTypeLibMinorVersion, {}, {}};
    for (const TApplicationTypesTable table : ApplicationTypeTables()) {
        TApplicationTypes types = table();
        desc.Interfaces.insert(desc.Interfaces.end(), types.Interfaces.begin(), types.Interfaces.end());
        desc.Enums.insert(desc.Enums.end(), types.Enums.begin(), types.Enums.end());
    }
    return CreateTypeLib(desc);
}

std::shared_ptr<const TEnumDesc> MakeEnumDesc(std::string name, const TGUID& guid,
                                              std::vector<TConstDesc> values) {
    return std::make_shared<const TEnumDesc>(TEnumDesc{std::move(name), guid, std::move(values)});
}

} // namespace korvo

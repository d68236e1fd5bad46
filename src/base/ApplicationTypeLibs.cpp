// The program's type libraries: the tables each is built from, and one
// cached interface, nil until the first load.
#include "base/ApplicationTypeLibs.h"

#include <algorithm>

#include "base/AutoUtils.h"
#include "platform/TypeLibResources.h"

namespace korvo {

// ---- TTypeLibTables

TTypeLibTables::TTypeLibTables(int32_t index, const TGUID& guid, std::string name, uint16_t majorVersion,
                               uint16_t minorVersion)
    : index_(index), guid_(guid), name_(std::move(name)), majorVersion_(majorVersion),
      minorVersion_(minorVersion) {}

// The caller gets its own reference, so a library already handed out stays alive when Release or
// Add drops cached_.
ComPtr<ITypeLib> TTypeLibTables::Get() {
    if (cached_ == nullptr) cached_ = LoadTypeLibFromModule(index_, true);
    return cached_;
}

// Asks without loading: true can come from the registered resource alone, before Build has ever
// run.
bool TTypeLibTables::IsAvailable() const {
    return cached_ != nullptr || HasTypeLibResource(index_);
}

void TTypeLibTables::Release() noexcept {
    cached_ = nullptr;
}

const TAutoIntfRefObjectInfo& TTypeLibTables::EnsureDispatchInfo(TAutoIntfRefObjectInfo& info,
                                                                 const IID& iid) {
    // The outer Get() yields a temporary ComPtr that lives until this statement ends, which keeps
    // the raw pointer valid for the call. It runs on every call, so the library may be loaded here
    // even when info is already filled.
    info.Ensure(Get().Get(), iid);
    return info;
}

void TTypeLibTables::Add(TApplicationTypesTable table) {
    // Tables are function pointers, so the same function counts as a duplicate and an equal table
    // in another function does not.
    const bool known = std::find(tables_.begin(), tables_.end(), table) != tables_.end();
    // A known table still goes on when the resource is missing: it is registered again without a
    // second entry in tables_.
    if (known && HasTypeLibResource(index_)) return;
    // The table goes in before the registration below. That callback keeps this and reads tables_
    // when it runs, so the object must outlive the registration.
    if (!known) tables_.push_back(table);
    // Registering again drops a library built without this table.
    RegisterTypeLibResource(index_, [this] { return Build(); });
    Release();
}

ComPtr<ITypeLib> TTypeLibTables::Build() const {
    TTypeLibDesc desc{guid_, name_, majorVersion_, minorVersion_, {}, {}};
    for (const TApplicationTypesTable table : tables_) {
        TApplicationTypes types = table();
        desc.Interfaces.insert(desc.Interfaces.end(), types.Interfaces.begin(), types.Interfaces.end());
        desc.Enums.insert(desc.Enums.end(), types.Enums.begin(), types.Enums.end());
    }
    return CreateTypeLib(desc);
}

// ---- "Korvo"

TTypeLibTables& ApplicationTypeLibTables() {
    // Built on the first call, so a table added during another unit's static initialization finds
    // the object ready, whatever order the units start in.
    static TTypeLibTables tables(ApplicationTypeLibIndex, LIBID_Korvo, "Korvo", KorvoTypeLibMajorVersion,
                                 KorvoTypeLibMinorVersion);
    return tables;
}

ComPtr<ITypeLib> GetApplicationTypeLib() {
    return ApplicationTypeLibTables().Get();
}

bool IsApplicationTypeLibAvailable() {
    return ApplicationTypeLibTables().IsAvailable();
}

void ReleaseApplicationTypeLib() noexcept {
    ApplicationTypeLibTables().Release();
}

const TAutoIntfRefObjectInfo& EnsureApplicationDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid) {
    return ApplicationTypeLibTables().EnsureDispatchInfo(info, iid);
}

void AddApplicationTypes(TApplicationTypesTable table) {
    ApplicationTypeLibTables().Add(table);
}

ComPtr<ITypeLib> BuildApplicationTypeLib() {
    return ApplicationTypeLibTables().Build();
}

std::shared_ptr<const TEnumDesc> MakeEnumDesc(std::string name, const TGUID& guid,
                                              std::vector<TConstDesc> values) {
    return std::make_shared<const TEnumDesc>(TEnumDesc{std::move(name), guid, std::move(values)});
}

} // namespace korvo

// The program's type library: one cached interface, nil until the first load.
#include "base/ApplicationTypeLibs.h"

#include "base/AutoUtils.h"

namespace korvo {
namespace {

ComPtr<ITypeLib>& CachedApplicationTypeLib() {
    static ComPtr<ITypeLib> lib;
    return lib;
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

} // namespace korvo

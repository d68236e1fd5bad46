// Shared libraries over dlopen, by absolute path only.
#include "platform/DynamicLibraries.h"

#include <dlfcn.h>

#include "platform/SystemServices.h"

namespace korvo {

bool TDynamicLibrary::Load(const std::string& path, bool keep) {
    Unload();
    errorText_.clear();
    // A path without "/" would go through the loader's search.
    if (path.empty() || path.front() != '/') {
        errorText_ = "Not an absolute path: " + path;
        return false;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keep ? RTLD_NODELETE : 0));
    if (!handle_) {
        const char* text = dlerror();
        errorText_ = text ? text : path;
    }
    return handle_ != nullptr;
}

void TDynamicLibrary::Unload() noexcept {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* TDynamicLibrary::Symbol(const std::string& name) const {
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

std::string ProgramFolder() {
    const std::string program = ProgramFileName();
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

} // namespace korvo

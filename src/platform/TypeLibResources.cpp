// The table of type library resources and the loader over it.
#include "platform/TypeLibResources.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/Registry.h"
#include "platform/SystemServices.h"

namespace korvo {

namespace {

// Keeps a table from resource index to type library and loads libraries from it by path.
// LoadTypeLibEx takes the index from the path, has LibraryOf build the library or fetch the one
// built before, and for a registering load writes the registry entries and then registers the
// library in the process. The table is shared by the functions here and guarded by its mutex,
// which is not held while a maker runs.
struct Resource {
    TTypeLibMaker Maker;
    ComPtr<ITypeLib> Lib; // built on the first load
};

struct ResourceTable {
    std::mutex mutex;
    std::map<int32_t, Resource> resources;
};

ResourceTable& Resources() {
    static ResourceTable table;
    return table;
}

// The index of "<module>\<index>" when module is this module's file.
bool ParseResourcePath(const std::string& path, int32_t& index) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const char* first = path.data() + slash + 1;
    const char* last = path.data() + path.size();
    // std::from_chars accepts a minus sign, so the first character is tested here. An ending of
    // "\110" gives 110, while "\-1" and "\110x" are refused.
    if (*first < '0' || *first > '9') return false;
    const auto [end, ec] = std::from_chars(first, last, index);
    if (ec != std::errc() || end != last) return false;
    try {
        return path.compare(0, slash, ModuleFileName()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The library of the index, built outside the lock (a maker may load others).
ComPtr<ITypeLib> LibraryOf(int32_t index) {
    auto& table = Resources();
    TTypeLibMaker maker;
    {
        std::lock_guard lock(table.mutex);
        const auto it = table.resources.find(index);
        if (it == table.resources.end()) return {};
        if (it->second.Lib) return it->second.Lib;
        // The maker is copied because the entry may be replaced or erased once the lock is
        // released.
        maker = it->second.Maker;
    }
    ComPtr<ITypeLib> lib;
    try {
        lib = maker ? maker() : ComPtr<ITypeLib>();
    } catch (const std::exception&) {
        return {};
    }
    if (!lib) return {};
    std::lock_guard lock(table.mutex);
    // The table is searched again because it may have changed while the maker ran. The library
    // stored first wins and later callers share it; if the index is gone, the caller still gets
    // the library, but it is not kept.
    const auto it = table.resources.find(index);
    if (it == table.resources.end()) return lib;
    if (!it->second.Lib) it->second.Lib = lib;
    return it->second.Lib;
}

bool WriteRegistration(ITypeLib* lib, const std::string& path) {
    TLibAttr attr;
    std::string name;
    if (Failed(lib->GetLibAttr(&attr)) || Failed(lib->GetDocumentation(-1, &name))) return false;
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", unsigned(attr.MajorVersion), unsigned(attr.MinorVersion));
    const std::string key = "TypeLib\\" + GUIDToString(attr.Guid) + "\\" + version;
    return RegWriteString(key, name) && RegWriteString(key + "\\0\\win32", path);
}

} // namespace

void RegisterTypeLibResource(int32_t index, TTypeLibMaker maker) {
    auto& table = Resources();
    std::lock_guard lock(table.mutex);
    // Replacing an entry also drops its built library, so the next load runs the new maker.
    table.resources.insert_or_assign(index, Resource{std::move(maker), {}});
}

void UnregisterTypeLibResource(int32_t index) {
    auto& table = Resources();
    std::lock_guard lock(table.mutex);
    table.resources.erase(index);
}

bool HasTypeLibResourceIndex(int32_t index) {
    auto& table = Resources();
    std::lock_guard lock(table.mutex);
    return table.resources.count(index) != 0;
}

HRESULT LoadTypeLibEx(const std::string& path, TRegKind kind, ITypeLib** lib) {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    int32_t index = 0;
    if (!ParseResourcePath(path, index)) return TYPE_E_CANTLOADLIBRARY;
    ComPtr<ITypeLib> found = LibraryOf(index);
    if (!found) return TYPE_E_CANTLOADLIBRARY;
    // *lib stays null unless both registrations succeed; Detach then hands the reference to the
    // caller.
    if (kind == REGKIND_REGISTER) {
        if (!WriteRegistration(found.Get(), path)) return TYPE_E_REGISTRYACCESS;
        if (const HRESULT hr = RegisterTypeLib(found.Get()); Failed(hr)) return hr;
    }
    *lib = found.Detach();
    return S_OK;
}

} // namespace korvo

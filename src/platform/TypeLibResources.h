// Type libraries as resources of the program: each library described in
// code is registered under a resource index (the application's object model
// under 110, the scripting objects under 100), and LoadTypeLibEx finds it by
// the path "<module file>\<index>", the form in which a type library resource
// of a module is named.
//
// Loading with registration puts the library into the process registry of
// Com.h and records it in the registry file (Registry.h):
//   TypeLib\{GUID}\<major>.<minor>          the library's name
//   TypeLib\{GUID}\<major>.<minor>\0\win32  the path it was loaded from
// with the version numbers in lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Com.h"

namespace korvo {

enum TRegKind : uint8_t { REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

// Builds the library; called once, on the first load.
using TTypeLibMaker = std::function<ComPtr<ITypeLib>()>;

// Replaces an earlier registration of the index.
void RegisterTypeLibResource(int32_t index, TTypeLibMaker maker);
void UnregisterTypeLibResource(int32_t index);
bool HasTypeLibResourceIndex(int32_t index);

// path is "<module file>\<decimal index>" where the module file is this
// module's (ModuleFileName); anything else, an unknown index or a maker that
// fails gives TYPE_E_CANTLOADLIBRARY. With REGKIND_REGISTER a registration
// that cannot be written gives TYPE_E_REGISTRYACCESS.
HRESULT LoadTypeLibEx(const std::string& path, TRegKind kind, ITypeLib** lib);

} // namespace korvo

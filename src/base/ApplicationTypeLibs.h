// The program's automation type library (resource 110 of the program file):
// loaded and registered once, then shared by every automation object and by
// the program's start-up. Main thread only.
#pragma once

#include "platform/Com.h"

namespace korvo {

constexpr int32_t ApplicationTypeLibIndex = 110;

// Loads (with registration) and caches the library on the first call. A
// failure raises the loader's error and caches nothing, so the next call tries again.
ComPtr<ITypeLib> GetApplicationTypeLib();
// True when the library is cached or the program carries its resource.
bool IsApplicationTypeLibAvailable();
// Drops the cached library (at program end; the next Get loads again).
void ReleaseApplicationTypeLib() noexcept;

} // namespace korvo

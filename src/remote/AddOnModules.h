// Registration of an add-on module file, which names the add-ons it brings
// under a temporary key of the registry stand-in:
// - a program (a file with the extension ".exe" in any case, or without an
//   extension) is started with the switches "/regserver", "/silence",
//   "/id:temp" and "/active:1", each one argument, and waited for;
// - any other file is loaded as a shared library by its absolute path; its
//   exports are called as
//     int32_t DllRegisterServer();
//     int32_t Q7DllRegisterAddOn(const char* key, int32_t active);
//   with the key "temp" and -1 (a negative result is a failure), and it is
//   unloaded again.
// Each subkey of AddOnTempKey then names an add-on: its name is the class
// identifier, its default value the add-on's name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "remote/DbInfo.h"

namespace korvo {

inline constexpr const char* AddOnTempKey = "SOFTWARE\\Mervane\\GIS\\AppliedAddOns\\temp";

// Deletes AddOnTempKey, registers fileName (calling whileWaiting while a
// program runs), reads the add-ons (active; named after the file when the
// value cannot be read) and deletes the key again. Failures raise their
// message with the error number in place of the system code; the key may
// then remain until the next registration.
std::vector<ComPtr<TModuleInfo>> RegisterAddOnModule(const std::string& fileName,
                                                     const std::function<void()>& whileWaiting);

} // namespace korvo

// An add-on library for the registration tests. DllRegisterServer writes the
// library's own path as its class's "InprocServer32"; Q7DllRegisterAddOn
// names the class and its add-on under the key given. Built twice:
// KORVO_TEST_ADDON_KIND 1 with both exports, 2 without Q7DllRegisterAddOn.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "platform/Registry.h"

namespace {

constexpr const char* TestAddOnClassId = "{6B0F3A52-1C4D-4E8F-9A27-5D3C1E7B9F04}";

std::string TestAddOnOwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&TestAddOnOwnPath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
    return korvo::RegWriteString(std::string("CLSID\\") + TestAddOnClassId + "\\InprocServer32", TestAddOnOwnPath())
               ? 0
               : -1;
}

#if KORVO_TEST_ADDON_KIND == 1
extern "C" __attribute__((visibility("default"))) int32_t Q7DllRegisterAddOn(const char* key, int32_t active) {
    if (active != -1) return -1;
    const std::string name = std::string("SOFTWARE\\Mervane\\GIS\\AppliedAddOns\\") + key + "\\" + TestAddOnClassId;
    return korvo::RegWriteString(name, "Тестовое расширение") ? 0 : -1;
}
#endif

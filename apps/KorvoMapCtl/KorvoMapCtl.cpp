// KorvoMapCtl: the map control as an in-process class library. Its start-up
// runs when a host loads it; it exports only the four entry points of a
// class library (the version script hides everything else), so a host and
// the library share nothing but COM interfaces. Registration records the
// library's absolute path, the control's flags, its property page and its
// type library in the registry stand-in.
#include <cstdio>
#include <exception>
#include <string>

#include "mapcontrol/KorvoMapCtlControls.h"
#include "mapcontrol/MapCtlProgConfigs.h"
#include "mapcontrol/PropPage.h"
#include "platform/Registry.h"
#include "platform/SystemServices.h"
#include "platform/TypeLibResources.h"

namespace korvo {
namespace {

// The library's start-up when it is mapped.
struct TMapCtlLibrary {
    TMapCtlLibrary() {
        try {
            StartUpMapCtlLibrary();
        } catch (const std::exception& error) {
            // A configuration that cannot be read: the defaults apply.
            std::fprintf(stderr, "KorvoMapCtl: %s\n", error.what());
        }
    }
};
const TMapCtlLibrary library;

struct TRegValue {
    std::string Name;
    std::string Value;
};

std::string ClassKey(const CLSID& clsid) {
    return "CLSID\\" + GUIDToString(clsid);
}

std::vector<TRegValue> RegistrationValues(const std::string& path) {
    const std::string control = ClassKey(CLASS_KorvoMapCtlControl);
    const std::string page = ClassKey(CLASS_MapCtlPropPage);
    return {
        {control, "KorvoMapCtlControl Control"},
        {control + "\\InprocServer32", path},
        {control + "\\InprocServer32\\ThreadingModel", "Apartment"},
        {control + "\\Control", ""},
        {control + "\\MiscStatus", "0"},
        {control + "\\ToolboxBitmap32", path + ",2"},
        {control + "\\TypeLib", GUIDToString(LIBID_KorvoMapCtl)},
        {control + "\\Version", "1.0"},
        {page, kMapCtlPropPageCaption},
        {page + "\\InprocServer32", path},
        {page + "\\InprocServer32\\ThreadingModel", "Apartment"},
    };
}

HRESULT RunRegistration(bool registering) noexcept {
    try {
        const std::string path = ModuleFileName();
        for (const TRegValue& value : RegistrationValues(path))
            if (registering ? !RegWriteString(value.Name, value.Value) : !RegDeleteTree(value.Name))
                return SELFREG_E_CLASS;
        if (!registering) {
            UnRegisterTypeLib(LIBID_KorvoMapCtl, 1, 0);
            return RegDeleteTree("TypeLib\\" + GUIDToString(LIBID_KorvoMapCtl)) ? S_OK : SELFREG_E_TYPELIB;
        }
        ComPtr<ITypeLib> lib;
        return Succeeded(LoadTypeLibEx(path + "\\" + std::to_string(MapCtlTypeLibIndex), REGKIND_REGISTER,
                                       lib.Put()))
                   ? S_OK
                   : SELFREG_E_TYPELIB;
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

} // namespace
} // namespace korvo

#define KORVO_MAPCTL_EXPORT extern "C" __attribute__((visibility("default")))

KORVO_MAPCTL_EXPORT korvo::HRESULT DllGetClassObject(const korvo::CLSID& clsid, const korvo::IID& iid,
                                                     void** object) {
    using namespace korvo;
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid == CLASS_KorvoMapCtlControl) return MapCtlControlFactory().QueryInterface(iid, object);
    if (clsid == CLASS_MapCtlPropPage) return MapCtlPropPageFactory().QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

KORVO_MAPCTL_EXPORT korvo::HRESULT DllCanUnloadNow() {
    return korvo::MapCtlCanUnloadNow() ? korvo::S_OK : korvo::S_FALSE;
}

KORVO_MAPCTL_EXPORT korvo::HRESULT DllRegisterServer() {
    return korvo::RunRegistration(true);
}

KORVO_MAPCTL_EXPORT korvo::HRESULT DllUnregisterServer() {
    return korvo::RunRegistration(false);
}

// The table of script engines and their registration.
#include "platform/activescript/ScriptEngines.h"

#include <array>
#include <string>

#include "platform/Com.h"
#include "platform/Registry.h"
#include "platform/jscript/JScriptEngine.h"
#include "platform/vbscript/VBScriptEngine.h"

namespace korvo {

namespace {

// Registration walks a constant table that pairs an engine's class identifier and creation
// function with its language names. Each row gives one class factory, and each name in it is then
// tied to the same identifier, so "JScript" and "JavaScript" reach the same engine.
struct TEngineClass {
    const CLSID* Clsid;
    ComPtr<IUnknown> (*Create)();
    std::array<const char*, 2> Languages;
};

const TEngineClass EngineClasses[] = {
    {&CLSID_JScript, &CreateJScriptEngine, {"JScript", "JavaScript"}},
    {&CLSID_VBScript, &CreateVBScriptEngine, {"VBScript", nullptr}},
};

} // namespace

void RegisterScriptEngines() {
    for (const TEngineClass& engine : EngineClasses) {
        const ComPtr<IClassFactory> factory(new TClassFactory(engine.Create));
        RegisterClassFactory(*engine.Clsid, factory.Get());
        const std::string clsidText = GUIDToString(*engine.Clsid);
        for (const char* language : engine.Languages) {
            // VBScript fills one of the two slots; the null one must be passed over before a
            // std::string is built from it.
            if (!language) continue;
            RegisterProgID(language, *engine.Clsid);
            const std::string name = std::string(language) + "\\CLSID";
            std::string stored;
            if (!RegReadString(name, stored) || stored != clsidText) RegWriteString(name, clsidText);
        }
    }
}

} // namespace korvo

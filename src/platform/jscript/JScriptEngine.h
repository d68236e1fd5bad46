// The JScript engine: an Active Scripting engine over a Duktape heap.
//
// Script text is compiled when it is parsed and its global code runs once,
// at the first call through the script dispatch (looking its procedures up by
// name does not run it, so a host may bind them before it adds its named
// items) or when the state becomes started. The script's global object is a proxy: a name is looked up in the
// script's own globals, then among the members of the items added with
// SCRIPTITEM_GLOBALMEMBERS (through GetIDsOfNames, so letter case does not
// matter there), then among the item names and the type library constants.
// COM objects reach the script as proxies that call IDispatch; script
// objects reach COM as dispatch objects (JScriptBridge.h holds that side).
//
// Close frees the heap and with it every reference the script held; a Close
// that comes while a call of the engine is running (a script pumping
// messages) is finished when that call returns, one from another thread
// waits for it. The executor asks the site's poll now and then, and so does
// every call of a COM object: a script the site stops fails with
// SCRIPT_E_STOPPED at the line it had reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/activescript/ScriptEngineBases.h"

struct duk_hthread;

namespace korvo {

// {F414C260-6AC0-11CF-B6D1-00AA00BBBB58}
constexpr CLSID CLSID_JScript{0xF414C260, 0x6AC0, 0x11CF, {0xB6, 0xD1, 0x00, 0xAA, 0x00, 0xBB, 0xBB, 0x58}};

// A new engine (its IUnknown), uninitialised.
ComPtr<IUnknown> CreateJScriptEngine();

namespace jscript {
class THeapRef;
} // namespace jscript

class TJScriptEngine : public TScriptEngineBase {
public:
    TJScriptEngine() = default;

    HRESULT Close() override;
    HRESULT AddNamedItem(const std::string& name, uint32_t flags) override;
    HRESULT AddTypeLib(const TGUID& libId, uint16_t major, uint16_t minor, uint32_t flags) override;
    HRESULT GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) override;

    HRESULT InitNew() override;
    HRESULT ParseScriptText(const std::string& code, const std::string& itemName, IUnknown* context,
                            const std::string& delimiter, uint32_t sourceContext, uint32_t startingLine,
                            uint32_t flags, Variant* result, EXCEPINFO* excepInfo) override;

    // --- the bridge's side (JScriptBridge.cpp, JScriptDispatch.cpp) ---

    struct TNamedItem {
        std::string Name;
        uint32_t Flags = 0;
    };

    duk_hthread* Heap() const noexcept { return heap_; }
    bool Destroying() const noexcept { return destroying_; }
    const std::vector<TNamedItem>& Items() const noexcept { return items_; }
    // The item's object from the site (asked once); nil when the site has none.
    ComPtr<IDispatch> ItemDispatch(size_t index);
    const int32_t* FindConstant(const std::string& name) const;
    bool RunPendingCode(EXCEPINFO& fault) override;
    // The fault of the error value on top of the stack, reported to the site.
    EXCEPINFO ReportError(bool syntax);
    // Names of the script's global procedures, in text order.
    std::vector<std::string> GlobalFunctionNames();
    // Names of the procedures the text not run yet declares, in text order.
    std::vector<std::string> PendingFunctionNames() const;

    // Owns the C++ side of a heap object until its finalizer or the heap's end.
    void Keep(std::unique_ptr<jscript::THeapRef> ref);
    void Drop(jscript::THeapRef* ref);
    // The C++ side of the proxy of each COM object (by its IUnknown), while it lives.
    std::unordered_map<IUnknown*, jscript::THeapRef*>& ComProxies() noexcept { return comProxies_; }

protected:
    ~TJScriptEngine() override;

private:
    struct TBlock {
        std::string Source;
        uint32_t SourceContext = 0;
        uint32_t StartingLine = 0;
    };

    void FreeScript() override;
    bool HasScript() const override { return heap_ != nullptr; }


    duk_hthread* heap_ = nullptr;
    bool destroying_ = false;
    std::vector<TNamedItem> items_;
    std::vector<ComPtr<IDispatch>> itemObjects_;
    std::vector<bool> itemAsked_;
    std::unordered_map<std::string, int32_t> constants_;
    std::vector<TBlock> blocks_;
    size_t blocksRun_ = 0;
    std::unordered_map<jscript::THeapRef*, std::unique_ptr<jscript::THeapRef>> refs_;
    std::unordered_map<IUnknown*, jscript::THeapRef*> comProxies_;
};

} // namespace korvo

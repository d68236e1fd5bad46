// The VBScript engine: an Active Scripting engine over the VBScript
// interpreter (VBScriptInterpreter.h).
//
// Each parsed text is compiled to a tree at once (a syntax error keeps
// nothing of the text); its global code runs once, at the first call through
// the script dispatch (looking its procedures and globals up does not run
// it, so a host may bind them before it adds its named items) or when the
// state becomes started. Names resolve
// without regard to case: the script's globals and procedures, the built-in
// functions, the named items, the members of the GLOBALMEMBERS items, the
// type library constants. The script dispatch answers the script's
// procedures (with type information naming them as the script writes them)
// and its global variables.
//
// Close releases the program and every value it holds; a Close that comes
// while a call of the engine is running finishes when that call returns, one
// from another thread waits for it. The interpreter asks the site's poll in
// its loops and calls: a script the site stops fails with SCRIPT_E_STOPPED
// at the line it had reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/activescript/ScriptEngineBases.h"
#include "platform/vbscript/VBScriptInterpreter.h"

namespace korvo {

// {B54F3741-5B07-11CF-A4B0-00AA004A55E8}
constexpr CLSID CLSID_VBScript{0xB54F3741, 0x5B07, 0x11CF, {0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8}};

// A new engine (its IUnknown), uninitialised.
ComPtr<IUnknown> CreateVBScriptEngine();

class TVBScriptEngine : public TScriptEngineBase, public vbscript::TScriptHost {
public:
    TVBScriptEngine() = default;

    HRESULT Close() override;
    HRESULT AddNamedItem(const std::string& name, uint32_t flags) override;
    HRESULT AddTypeLib(const TGUID& libId, uint16_t major, uint16_t minor, uint32_t flags) override;
    HRESULT GetScriptDispatch(const std::string& itemName, IDispatch** dispatch) override;

    HRESULT InitNew() override;
    HRESULT ParseScriptText(const std::string& code, const std::string& itemName, IUnknown* context,
                            const std::string& delimiter, uint32_t sourceContext, uint32_t startingLine,
                            uint32_t flags, Variant* result, EXCEPINFO* excepInfo) override;

    // --- the interpreter's side ---
    size_t ItemCount() const override { return items_.size(); }
    const std::string& ItemName(size_t index) const override { return items_[index].Name; }
    bool ItemHasGlobalMembers(size_t index) const override {
        return (items_[index].Flags & SCRIPTITEM_GLOBALMEMBERS) != 0;
    }
    ComPtr<IDispatch> ItemObject(size_t index) override;
    const int32_t* Constant(const std::string& folded) const override;
    // The forms of the site's locale (GetLCID), asked once per script.
    const TFormatSettings& Regional() override;
    // The site's window (GetWindow); 0 without one.
    HWND OwnerWindow() override;
    // Asks the site's poll every 16th time.
    bool ShouldStop() override;
    bool Stopping() const override { return TScriptEngineBase::Stopping(); }

    // --- the script dispatch's side ---

    vbscript::TInterpreter* Interpreter() const noexcept { return interpreter_.get(); }
    bool RunPendingCode(EXCEPINFO& fault) override;
    // The fault of an error, reported to the site.
    EXCEPINFO ReportError(const vbscript::EVBScriptError& error, size_t text, bool syntax);

protected:
    ~TVBScriptEngine() override;

private:
    struct TNamedItem {
        std::string Name;
        uint32_t Flags = 0;
        ComPtr<IDispatch> Object;
        bool Asked = false;
    };
    struct TText {
        std::string Source;
        uint32_t SourceContext = 0;
        uint32_t StartingLine = 0;
    };


    void FreeScript() override;
    bool HasScript() const override { return interpreter_ != nullptr; }


    std::unique_ptr<vbscript::TInterpreter> interpreter_;
    std::vector<TNamedItem> items_;
    std::unordered_map<std::string, int32_t> constants_;
    std::vector<TText> texts_;
    size_t textsRun_ = 0;
    std::optional<TFormatSettings> regional_;
    uint32_t ticks_ = 0;
};

} // namespace korvo

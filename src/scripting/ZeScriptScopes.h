// The scope object of a script module: the object scripts reach as "Module"
// (IZeScriptScope of the "ZeScripting" library). It points at its module
// without counting; the module clears the link when it goes.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "base/RefObjects.h"

namespace korvo {

class TScriptingModule;

// {C4A81F36-2B7D-4E50-9A13-6D8E0F5B2C71}
constexpr IID IID_IZeScriptScope{0xC4A81F36, 0x2B7D, 0x4E50, {0x9A, 0x13, 0x6D, 0x8E, 0x0F, 0x5B, 0x2C, 0x71}};

struct IZeScriptScope : IDispatch {
protected:
    ~IZeScriptScope() = default;
};
KORVO_INTERFACE_ID(IZeScriptScope, IID_IZeScriptScope);

class TZeScriptScope : public TAutoIntfRefObject, public IZeScriptScope {
public:
    explicit TZeScriptScope(TScriptingModule* module);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    // Nil once the module is gone.
    TScriptingModule* Module() const noexcept { return module_; }
    void ClearModule() noexcept { module_ = nullptr; }

    // Adds the commands of the module's command set resName through the Add
    // of actions under card, each with its initial states, shortcut and hint.
    // A set whose handler program is not running fails at that entry; the
    // entries before it stay.
    void LoadActions(const Variant& card, const std::string& resName, IDispatch* actions);
    // Inserts the stored menu resName into parentItems before before (at the
    // end when before is missing). Fails while no stored menu of that name exists.
    void LoadMenu(const Variant& card, const std::string& resName, IDispatch* parentItems, const Variant& before);

protected:
    ~TZeScriptScope() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TScriptingModule* module_; // not counted: the module owns this object
};

// The members of IZeScriptScope for the "ZeScripting" library.
std::shared_ptr<const TInterfaceDesc> ScriptScopeTable();

} // namespace korvo

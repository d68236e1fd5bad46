// What the script engines share: the site, the engine's state and its
// announcement to the site, the two interfaces answered, and the gate of the
// calls from outside (ScriptCallGates.h). An engine frees its script's
// run-time state in FreeScript, which the gate also calls when a Close left
// to a running call meets that call's end.
#pragma once

#include "platform/activescript/ActiveScript.h"
#include "platform/activescript/ScriptCallGates.h"

namespace korvo {

class TScriptEngineBase : public TInterfacedObject, public IActiveScript, public IActiveScriptParse {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT SetScriptSite(IActiveScriptSite* site) override;
    HRESULT GetScriptSite(const IID& iid, void** object) override;
    HRESULT GetScriptState(SCRIPTSTATE* state) override;
    // Closed: Close; started or connected: the global code not run yet runs.
    HRESULT SetScriptState(SCRIPTSTATE state) override;
    // Runs the global code not run yet; false with the fault on an error
    // (reported to the site).
    virtual bool RunPendingCode(EXCEPINFO& fault) = 0;

    // Counts a call of the engine from outside; the script outlives it.
    class TCall : public TScriptCall {
    public:
        explicit TCall(TScriptEngineBase& engine) : TScriptCall(engine.gate_) {}
    };

protected:
    TScriptEngineBase() = default;
    ~TScriptEngineBase() override = default;
    bool GetInterface(const IID& iid, void** object) override;

    // Sets the state and tells the site, when it changes.
    void ChangeState(SCRIPTSTATE state);
    virtual void FreeScript() = 0;
    // Whether the script's run-time state exists (after InitNew).
    virtual bool HasScript() const = 0;

    ComPtr<IActiveScriptSite> site_;
    SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
    TScriptCallGate gate_{[this] { FreeScript(); }};
};

} // namespace korvo

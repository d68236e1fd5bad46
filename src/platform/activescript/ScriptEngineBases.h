// What the script engines share: the site, the engine's state and its
// announcement to the site, the two interfaces answered, the gate of the
// calls from outside (ScriptCallGates.h) and the site's bound on the running
// time. An engine frees its script's run-time state in FreeScript, which the
// gate also calls when a Close left to a running call meets that call's end.
//
// A call from outside holds the engine: a host that lets the engine go
// during the call (a script resetting its own host) frees it only once the
// call has returned. The outermost call tells the site it enters and leaves
// the script. While a call runs, the engine asks the site's interrupt poll
// now and then (QueryStop); once the site says stop, the engine stays
// stopping until the outermost call returns, so neither an error handler of
// the script nor a call back into the engine gets past it. A Close made
// inside a call of its own thread (the host resetting the engine from a call
// of its script) stops that call at once: the engine is stopping from then
// on, with the reason the site gives or "Выполнение сценария прервано".
#pragma once

#include <string>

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

    // Counts a call of the engine from outside and holds the engine for it.
    class TCall {
    public:
        explicit TCall(TScriptEngineBase& engine);
        ~TCall();
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;

    private:
        TScriptEngineBase& engine_;
        const ComPtr<IUnknown> hold_;
        TScriptCall call_;
    };

    // Whether the running script is to stop: asks the site unless it said so
    // already in this call.
    bool QueryStop();
    bool Stopping() const noexcept { return stopping_; }
    // The description of the stopped script's failure at line.
    std::string StopDescription(uint32_t line) const { return ScriptStopDescription(stopReason_, line); }

protected:
    TScriptEngineBase() = default;
    ~TScriptEngineBase() override = default;
    bool GetInterface(const IID& iid, void** object) override;

    // Sets the state and tells the site, when it changes.
    void ChangeState(SCRIPTSTATE state);
    // Close's side of the gate: true when a call of this thread runs; that
    // call then stops at once and its return frees the script.
    bool DeferCloseToRunningCall();
    virtual void FreeScript() = 0;
    // Whether the script's run-time state exists (after InitNew).
    virtual bool HasScript() const = 0;
    ComPtr<IActiveScriptSite> site_;
    SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
    TScriptCallGate gate_{[this] { FreeScript(); }};

private:
    void EnterScript();
    void LeaveScript();

    // The site the outermost call entered, and its poll, until it returns.
    ComPtr<IActiveScriptSite> entered_;
    ComPtr<IActiveScriptSiteInterruptPoll> poll_;
    bool stopping_ = false;
    std::string stopReason_;
};

} // namespace korvo

// The shared part of the script engines (see the header).
#include "platform/activescript/ScriptEngineBases.h"

namespace korvo {

// A TCall brackets a run of the script, and only the outermost one acts on it. EnterScript keeps
// the site and its poll for the whole run, QueryStop puts its questions to that kept poll, and
// LeaveScript clears both together with the stop flag and reason. Nested calls therefore share one
// stop decision, and the next outermost call starts without it.
TScriptEngineBase::TCall::TCall(TScriptEngineBase& engine)
    : engine_(engine), hold_(static_cast<TInterfacedObject*>(&engine)), call_(engine.gate_) {
    if (call_.Outermost()) engine_.EnterScript();
}

TScriptEngineBase::TCall::~TCall() {
    // Members go after this body, in reverse order: the site hears of the leaving while the call
    // still counts, then call_ ends, and hold_ lets the engine go last, so gate_ outlives call_.
    if (call_.Outermost()) engine_.LeaveScript();
}

bool TScriptEngineBase::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IActiveScript) {
        *object = static_cast<IActiveScript*>(this);
        return true;
    }
    if (iid == IID_IActiveScriptParse) {
        *object = static_cast<IActiveScriptParse*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

HRESULT TScriptEngineBase::SetScriptSite(IActiveScriptSite* site) {
    if (!site) return E_POINTER;
    if (site_) return E_UNEXPECTED;
    site_ = site;
    return S_OK;
}

HRESULT TScriptEngineBase::GetScriptSite(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!site_) return S_FALSE;
    return site_->QueryInterface(iid, object);
}

HRESULT TScriptEngineBase::GetScriptState(SCRIPTSTATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT TScriptEngineBase::SetScriptState(SCRIPTSTATE state) {
    if (state == SCRIPTSTATE_CLOSED) return Close();
    if (!HasScript()) return E_UNEXPECTED;
    if (state == SCRIPTSTATE_STARTED || state == SCRIPTSTATE_CONNECTED) {
        TCall call(*this);
        // The state changes before the pending code runs, so a GetScriptState made during that
        // code already answers the new state.
        ChangeState(state);
        EXCEPINFO fault;
        if (!RunPendingCode(fault)) return SCRIPT_E_REPORTED;
        return S_OK;
    }
    ChangeState(state);
    return S_OK;
}

void TScriptEngineBase::ChangeState(SCRIPTSTATE state) {
    if (state_ == state) return;
    state_ = state;
    // The local reference keeps the site alive if its own handler makes the engine drop site_.
    if (const ComPtr<IActiveScriptSite> site = site_) site->OnStateChange(state);
}

// The site that saw the entry sees the leaving, also when the engine was
// closed or given another site in between.
void TScriptEngineBase::EnterScript() {
    stopping_ = false;
    entered_ = site_;
    poll_ = QueryInterfaceAs<IActiveScriptSiteInterruptPoll>(entered_);
    if (entered_) entered_->OnEnterScript();
}

void TScriptEngineBase::LeaveScript() {
    const ComPtr<IActiveScriptSite> site = std::move(entered_);
    poll_.Reset();
    stopping_ = false;
    stopReason_.clear();
    if (site) site->OnLeaveScript();
}

bool TScriptEngineBase::DeferCloseToRunningCall() {
    if (!gate_.DeferCloseToRunningCall()) return false;
    // A closed engine runs nothing more of the script.
    if (!QueryStop()) {
        stopping_ = true;
        stopReason_ = kScriptInterrupted;
    }
    return true;
}

bool TScriptEngineBase::QueryStop() {
    if (stopping_) return true;
    // Only an exact S_FALSE stops the script; a failure code from the poll, or a site without one,
    // lets it run on.
    if (!poll_ || poll_->QueryContinue() != S_FALSE) return false;
    stopping_ = true;
    stopReason_ = TakeScriptStopReason();
    return true;
}

} // namespace korvo

// The shared part of the script engines (see the header).
#include "platform/activescript/ScriptEngineBases.h"

namespace korvo {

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
    if (const ComPtr<IActiveScriptSite> site = site_) site->OnStateChange(state);
}

} // namespace korvo

// The error object of the Active Scripting engines.
#include "platform/activescript/ActiveScript.h"

namespace korvo {

HRESULT TActiveScriptError::GetExceptionInfo(EXCEPINFO* excepInfo) {
    if (!excepInfo) return E_POINTER;
    *excepInfo = excepInfo_;
    return S_OK;
}

HRESULT TActiveScriptError::GetSourcePosition(uint32_t* sourceContext, uint32_t* line, int32_t* charPosition) {
    if (sourceContext) *sourceContext = sourceContext_;
    if (line) *line = line_;
    if (charPosition) *charPosition = charPosition_;
    return S_OK;
}

HRESULT TActiveScriptError::GetSourceLineText(std::string* text) {
    if (!text) return E_POINTER;
    *text = lineText_;
    return S_OK;
}

bool TActiveScriptError::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IActiveScriptError) {
        *object = static_cast<IActiveScriptError*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

} // namespace korvo

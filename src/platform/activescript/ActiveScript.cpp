// The error object of the Active Scripting engines, and the texts of a
// script its site stopped.
#include "platform/activescript/ActiveScript.h"

#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Carries the reason for stopping a script through the thread's error information, and implements
// the error object handed to sites. StopScriptFor leaves the reason and TakeScriptStopReason picks
// it up, so both have to run on the same thread; ScriptStopDescription then adds the line.
// TActiveScriptError copies out the values it was built with.
constexpr char kScriptTimedOut[] = "Превышено время выполнения сценария";
constexpr char kScriptStopLine[] = "%s, строка %d";

} // namespace

HRESULT StopScriptFor(const std::string& reason) {
    ComPtr<ICreateErrorInfo> create;
    if (Succeeded(CreateErrorInfo(create.Put()))) {
        create->SetDescription(reason);
        SetErrorInfo(0, QueryInterfaceAs<IErrorInfo>(create).Get());
    }
    // The stop holds even when no error object could be created; just the reason is lost.
    return S_FALSE;
}

std::string TakeScriptStopReason() {
    ComPtr<IErrorInfo> info;
    std::string reason;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(&reason);
    return reason.empty() ? std::string(kScriptTimedOut) : reason;
}

std::string ScriptStopDescription(const std::string& reason, uint32_t line) {
    return Format(kScriptStopLine, {reason, line});
}

HRESULT TActiveScriptError::GetExceptionInfo(EXCEPINFO* excepInfo) {
    if (!excepInfo) return E_POINTER;
    *excepInfo = excepInfo_;
    return S_OK;
}

// Each output may be null, so a caller can ask for the line alone.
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
    // The cast picks the IActiveScriptError part, whose address can differ from that of the whole
    // object.
    if (iid == IID_IActiveScriptError) {
        *object = static_cast<IActiveScriptError*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

} // namespace korvo

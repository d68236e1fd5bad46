// The transformation script over the script control.
#include "queries/TransformScripts.h"

#include <algorithm>
#include <array>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/activescript/ScriptRunLimits.h"

namespace korvo {

namespace {

// Runs a user's procedure on map vertices, exchanging six numbers with it through a late-bound
// object. Prepare loads the text into a reset engine along with that object and a helper library,
// then keeps the code object and the procedure's identifier. Transform fills the shared array,
// invokes the procedure and reads the results back. SetLanguage and SetScript drop the prepared
// state, so Prepare must run again before Transform has an effect.
const std::array<const char*, 6> TransformDispNames = {"INX",  "INY",  "INCONVEXITY",
                                                       "OUTX", "OUTY", "OUTCONVEXITY"};

const char* const TransformLibraryCode = "sub alert(s)\r\nmsgbox s\r\nend sub";
const char* const TransformProcName = "convert";

} // namespace

HRESULT TTransformDisp::GetTypeInfoCount(uint32_t* count) {
    *count = 0;
    return S_OK;
}

HRESULT TTransformDisp::GetTypeInfo(uint32_t, LCID, ITypeInfo** typeInfo) {
    if (typeInfo) *typeInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT TTransformDisp::GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID,
                                      DISPID* dispIds) {
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        // The table holds upper-case names in the order of the enum: "OutX" becomes "OUTX", is
        // found at index 3 and gets identifier 4, which Invoke maps back to Values[3].
        const std::string upper = AnsiUpperCase(names[i]);
        const auto found = std::find_if(TransformDispNames.begin(), TransformDispNames.end(),
                                        [&](const char* name) { return upper == name; });
        if (found == TransformDispNames.end()) {
            dispIds[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        } else {
            dispIds[i] = static_cast<DISPID>(found - TransformDispNames.begin()) + 1;
        }
    }
    return hr;
}

HRESULT TTransformDisp::Invoke(DISPID dispId, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
                               Variant* result, EXCEPINFO*, uint32_t*) {
    // Guards the array index below: identifiers 1 to 6 become 0 to 5, and DISPID_UNKNOWN is turned
    // away here.
    if (dispId < idInX || dispId > idOutConvexity) return DISP_E_MEMBERNOTFOUND;
    double& value = Values[dispId - 1];
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        try {
            value = params->rgvarg[0].AsDouble();
        } catch (const std::exception&) {
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (result) *result = value;
        return S_OK;
    }
    return DISP_E_BADVARTYPE;
}

bool TTransformDisp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IDispatch>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
}

TTransformScript::TTransformScript(const std::string& language) : disp_(new TTransformDisp()) {
    libraryEngine_.SetLanguage("VBScript");
    libraryEngine_.AddCode(TransformLibraryCode);
    language_ = language;
    engine_.SetLanguage(language);
}

void TTransformScript::SetLanguage(const std::string& name) {
    language_ = name;
    engine_.SetLanguage(name);
    code_.Reset();
    convertId_ = DISPID_UNKNOWN;
}

void TTransformScript::SetScript(const std::string& text) {
    script_ = text;
    engine_.Reset();
    // The old code object belongs to the previous text; keeping it would let Transform go on
    // running that.
    code_.Reset();
    convertId_ = DISPID_UNKNOWN;
}

void TTransformScript::SetWindow(HWND window) {
    engine_.SetSitehWnd(window);
    libraryEngine_.SetSitehWnd(window);
}

bool TTransformScript::IsSet() const {
    return !Trim(script_).empty();
}

void TTransformScript::Prepare() {
    if (!IsSet()) return;
    try {
        engine_.Reset();
        code_.Reset();
        convertId_ = DISPID_UNKNOWN;
        // A convert that loops ends with the time-out error instead of
        // freezing the program for good.
        engine_.SetTimeout(DefaultScriptTimeout);
        engine_.SetAllowUI(true);
        // Both objects go in before the code, so that their names are known when the text is
        // loaded.
        engine_.AddObject("Library", libraryEngine_.CodeObject(), true);
        engine_.AddObject("Transform", ComPtr<IDispatch>(disp_.Get()), true);
        engine_.AddCode(script_);
        ComPtr<IDispatch> code = engine_.CodeObject();
        const std::string name = TransformProcName;
        DISPID id = DISPID_UNKNOWN;
        if (code->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id) != S_OK)
            throw ETransformScriptError(
                Format("Не найдена процедура трансформации \"%s\"", {std::string(TransformProcName)}));
        // Stored only once the procedure is found. After a failed Prepare code_ stays empty and
        // Transform does nothing.
        code_ = std::move(code);
        convertId_ = id;
    } catch (const ETransformScriptError&) {
        throw;
    } catch (...) {
        // Throws if the engine recorded an error, which adds line and column; otherwise the
        // original exception goes on.
        RaiseScriptError();
        throw;
    }
}

void TTransformScript::Transform(double& x, double& y, double& convexity) {
    if (!code_) return;
    double* v = disp_->Values;
    // Outputs start as copies of the inputs, so what the script does not assign stays as it was:
    // for (10, 20, 0) a script with only OutX = InX + 5 gives (15, 20, 0).
    v[0] = v[3] = x;
    v[1] = v[4] = y;
    v[2] = v[5] = convexity;
    // Otherwise an error left from an earlier vertex could be reported for this one.
    engine_.ClearError();
    DISPPARAMS params;
    EXCEPINFO excepInfo;
    const HRESULT hr = code_->Invoke(convertId_, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                     nullptr, &excepInfo, nullptr);
    if (hr != S_OK) {
        RaiseScriptError();
        DispatchInvokeError(hr, excepInfo);
    }
    x = v[3];
    y = v[4];
    convexity = v[5];
}

void TTransformScript::RaiseScriptError() const {
    const TScriptControlError& error = engine_.Error();
    // Returns normally when no error is recorded, so callers need their own way to fail after this
    // call.
    if (error.Number == 0) return;
    throw ETransformScriptError(Format("Ошибка скрипта трансформации\r\n"
                                       "Error number: %d\r\n"
                                       "Line: %d, Column: %d\r\n"
                                       "Description: %s",
                                       {error.Number, error.Line, error.Column, error.Description}));
}

} // namespace korvo

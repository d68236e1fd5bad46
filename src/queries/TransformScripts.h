// The user's coordinate transformation script: a VBScript or JScript text
// with a procedure "convert" that reads InX, InY, InConvexity and leaves the
// result in OutX, OutY, OutConvexity (global names and members of the object
// "Transform"; "alert" and "Library.alert" show a message). The map
// transformation calls Transform once per vertex after Prepare; a call that
// runs longer than the script control's time-out fails with the time-out
// error and its line.
#pragma once

#include <memory>
#include <string>

#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/activescript/ScriptControls.h"

namespace korvo {

class ETransformScriptError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETransformScriptError"; }
};

// The six values the script sees, late-bound by name in any letter case:
// InX, InY, InConvexity, OutX, OutY, OutConvexity as identifiers 1-6.
class TTransformDisp final : public TInterfacedObject, public IDispatch {
public:
    enum : DISPID { idInX = 1, idInY, idInConvexity, idOutX, idOutY, idOutConvexity };

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(const IID& iid, const std::string* names, uint32_t count, LCID locale,
                          DISPID* dispIds) override;
    HRESULT Invoke(DISPID dispId, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                   Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;

    double Values[6] = {}; // by identifier minus 1

protected:
    bool GetInterface(const IID& iid, void** object) override;
};

class TTransformScript {
public:
    explicit TTransformScript(const std::string& language);
    TTransformScript(const TTransformScript&) = delete;
    TTransformScript& operator=(const TTransformScript&) = delete;

    const std::string& Language() const { return language_; }
    void SetLanguage(const std::string& name);
    const std::string& Script() const { return script_; }
    void SetScript(const std::string& text);
    void SetWindow(HWND window);
    // Whether the text holds more than blanks.
    bool IsSet() const;

    // Loads the script into a fresh engine and finds "convert"; nothing
    // happens for a blank script.
    void Prepare();
    // Runs "convert" on one vertex.
    void Transform(double& x, double& y, double& convexity);
    // Raises ETransformScriptError when the engine holds an error.
    void RaiseScriptError() const;

    TScriptControl& Engine() { return engine_; }

private:
    TScriptControl engine_;
    TScriptControl libraryEngine_;
    std::string script_;
    std::string language_;
    ComPtr<TTransformDisp> disp_;
    ComPtr<IDispatch> code_;
    DISPID convertId_ = DISPID_UNKNOWN;
};

} // namespace korvo

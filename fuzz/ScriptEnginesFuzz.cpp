// The script engines behind the script control: any text in VBScript or
// JScript (the first byte chooses, and whether the host object's members are
// global names) is added as code and each of its procedures called, with a
// host object that can reset the control from inside the script. Scripts
// that loop end with the control's time-out; nothing crashes, and the
// control runs a script afterwards.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ScriptControls.h"
#include "platform/activescript/ScriptRunLimits.h"

using namespace korvo;

namespace {

// Calls every procedure the code object describes, with Empty arguments.
void CallProcedures(TScriptControl& control) {
    const ComPtr<IDispatch> code = control.CodeObject();
    ComPtr<ITypeInfo> info;
    TTypeAttr attr;
    if (Failed(code->GetTypeInfo(0, 0, info.Put())) || !info || Failed(info->GetTypeAttr(&attr))) return;
    for (uint32_t i = 0; i < attr.MemberCount && i < 16; ++i) {
        const TMemberDesc* desc = nullptr;
        if (Failed(info->GetFuncDesc(i, &desc)) || !desc) continue;
        std::vector<Variant> args(std::min<size_t>(desc->Params.size(), 8));
        DISPPARAMS params{args.data(), nullptr, uint32_t(args.size()), 0};
        Variant result;
        EXCEPINFO excepInfo;
        code->Invoke(desc->DispId, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, &excepInfo, nullptr);
    }
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    return {
        fuzz::WithMode(0, "x = 1\r\nHost.Quit\r\ny = Host.Echo(2)\r\n"),
        fuzz::WithMode(2, "Function Twice(n)\r\n  Twice = Echo(n) * 2\r\nEnd Function\r\n"
                          "Sub Loop\r\n  Do\r\n  Loop\r\nEnd Sub\r\n"),
        fuzz::WithMode(0, "On Error Resume Next\r\nDim a(2)\r\nFor Each v In a\r\n  Set s = Host.Self\r\nNext\r\n"
                          "Sub P(ByRef r)\r\n  r = MsgBox(\"x\")\r\nEnd Sub\r\n"),
        fuzz::WithMode(3, "QUIT"),
        fuzz::WithMode(1, "function Math() { return 1; }\nfunction twice(n) { return Host.Echo(n) * 2; }\n"
                          "var o = { a: [1, 2], b: function () { return this.a.length; } };\n"),
        fuzz::WithMode(3, "function alert(s) {}\nfunction spin() { for (;;) { try { Echo(1); } catch (e) {} } }\n"),
    };
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engines' registration writes a registry of its own, not the user's.
    static const fuzz::TScratchFolder folder("scripts");
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 12) return 0;
    const bool js = data[0] & 1;
    const std::string language = js ? "JScript" : "VBScript";
    TScriptControl control;
    control.SetLanguage(language);
    control.SetTimeout(100);
    control.SetAllowUI(false);
    const ComPtr<test::THostObject> host(new test::THostObject([&control] { control.Reset(); }));
    try {
        control.AddObject("Host", ComPtr<IDispatch>(host.Get()), (data[0] & 2) != 0);
        control.AddCode(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    } catch (const Exception&) {
    }
    try {
        CallProcedures(control);
    } catch (const Exception&) {
    }
    control.Reset();
    // The check runs with the program's time-out: the input's 100 ms are wall
    // time, which a loaded machine can spend before a script's first line.
    control.SetTimeout(DefaultScriptTimeout);
    control.AddCode(js ? "function ok() { return 41 + 1; }" : "Function ok\r\n  ok = 41 + 1\r\nEnd Function\r\n");
    const ComPtr<IDispatch> code = control.CodeObject();
    const std::string name = "ok";
    DISPID id = DISPID_UNKNOWN;
    DISPPARAMS none;
    Variant result;
    fuzz::Require(code->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id) == S_OK &&
                      code->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr) == S_OK &&
                      result.AsInteger() == 42,
                  "the control runs a script after any other");
    return 0;
}

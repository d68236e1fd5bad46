// A host binds a script's procedures by name before it gives the engine its
// named items (as a script module binds event handlers when a program opens):
// looking names up runs no global code, so global code that uses a named
// item runs at the first call, with the item there.
#include <gtest/gtest.h>

#include <string>

#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ScriptEngines.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

struct TBindingCase {
    const char* Language;
    const char* Code; // global code adds "global" to Module; Handler adds "handler"; Hidden is nested
};

class ScriptBindingTest : public testing::TestWithParam<TBindingCase> {};

TEST_P(ScriptBindingTest, NamesAreFoundBeforeTheGlobalCodeRuns) {
    const TempDir config;
    const ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    RegisterScriptEngines();
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(GetParam().Language, &clsid), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
    const ComPtr<IActiveScript> engine = QueryInterfaceAs<IActiveScript>(unknown);
    const ComPtr<IActiveScriptParse> parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
    const ComPtr<TTestSite> site(new TTestSite());
    const ComPtr<TTestList> module(new TTestList());
    ASSERT_EQ(engine->SetScriptSite(site.Get()), S_OK);
    ASSERT_EQ(parser->InitNew(), S_OK);
    EXCEPINFO excepInfo;
    ASSERT_EQ(parser->ParseScriptText(GetParam().Code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr,
                                      &excepInfo),
              S_OK)
        << excepInfo.bstrDescription;

    // Binding: the handler is found in any letter case, a missing or nested
    // name is not, and nothing of the script has run.
    ComPtr<IDispatch> script;
    ASSERT_EQ(engine->GetScriptDispatch("", script.Put()), S_OK);
    DISPID handler = DISPID_UNKNOWN;
    const std::string names[] = {"HANDLER", "Missing", "Hidden"};
    EXPECT_EQ(script->GetIDsOfNames(IID_IDispatch, &names[0], 1, 0, &handler), S_OK);
    for (int i = 1; i < 3; ++i) {
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(script->GetIDsOfNames(IID_IDispatch, &names[i], 1, 0, &id), DISP_E_UNKNOWNNAME) << names[i];
    }
    EXPECT_TRUE(site->Errors.empty());

    // The items come, then the first call runs the global code with them.
    site->Items["Module"] = ComPtr<IDispatch>(module.Get());
    ASSERT_EQ(engine->AddNamedItem("Module", SCRIPTITEM_ISVISIBLE), S_OK);
    DISPPARAMS none;
    Variant result;
    EXPECT_EQ(script->Invoke(handler, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr), S_OK)
        << excepInfo.bstrDescription;
    ASSERT_EQ(module->Items.size(), 2u);
    EXPECT_EQ(module->Items[0], Variant("global"));
    EXPECT_EQ(module->Items[1], Variant("handler"));
    EXPECT_TRUE(site->Errors.empty());

    script.Reset();
    engine->Close();
    site->Items.clear();
    module->Items.clear();
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptBindingTest,
                         testing::Values(TBindingCase{"VBScript",
                                                      "Module.Add \"global\"\r\n"
                                                      "Sub Handler\r\n"
                                                      "  Module.Add \"handler\"\r\n"
                                                      "End Sub\r\n"},
                                         TBindingCase{"JScript",
                                                      "Module.Add('global');\n"
                                                      "var text = '{ function Missing() {}'; // }\n"
                                                      "/* function Missing() {} */\n"
                                                      "function Handler() {\n"
                                                      "  function Hidden() {}\n"
                                                      "  var f = function Missing() {};\n"
                                                      "  Module.Add('handler');\n"
                                                      "}\n"}));

} // namespace
} // namespace korvo::test

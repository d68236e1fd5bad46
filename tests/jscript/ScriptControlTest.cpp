/*
 * Drives a TScriptControl as a host does: choose a language, add objects, add code, then call a
 * procedure through the code object or look at the error the control kept. Global code runs inside
 * AddCode, so its failures arrive there as EOleException; procedures run later through CallCode,
 * which leaves a failure to the control's Error. The language has to come before any code, and an
 * object before the code that uses it. The objects are counted test doubles: their fields show
 * what a script did, and their live count shows whether everything was released.
 */
#include <gtest/gtest.h>

#include <string>

#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ActiveScript.h"
#include "platform/activescript/ScriptControls.h"

namespace korvo::test {
namespace {

// Looks the name up in the control's current code object and calls it without arguments. The
// HRESULT of Invoke is dropped, so a script that fails shows only in the returned value and in
// control.Error(). The code object is fetched anew for each call, which matters after a reset,
// when an older one belongs to the engine that was replaced.
Variant CallCode(TScriptControl& control, const std::string& name) {
    const ComPtr<IDispatch> code = control.CodeObject();
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(code->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
    DISPPARAMS none;
    Variant result;
    EXCEPINFO excepInfo;
    code->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr);
    return result;
}

struct TControlCase {
    const char* Language;
    const char* Code; // sets the object's OutX from its InX, by global name and as a member
};

class ScriptControlTest : public testing::TestWithParam<TControlCase> {};

TEST_P(ScriptControlTest, ObjectsWithGlobalMembersCodeAndReset) {
    TScriptControl control;
    control.SetLanguage(GetParam().Language);
    EXPECT_EQ(control.Language(), GetParam().Language);
    const ComPtr<TPlainObject> object(new TPlainObject());
    object->Values[0] = 3;
    control.AddObject("Point", ComPtr<IDispatch>(object.Get()), true);
    // The name differs from "Point" only in letter case, so this expects a duplicate to be refused
    // whatever its case.
    EXPECT_THROW(control.AddObject("POINT", ComPtr<IDispatch>(object.Get()), false), EOleException);
    control.AddCode(GetParam().Code);
    CallCode(control, "run");
    // Values holds InX, InY, OutX, OutY in that order. InX is 3, so OutX = 3 * 2 = 6 through the
    // global name, and OutY = 3 through Point.
    EXPECT_DOUBLE_EQ(object->Values[2], 6);
    EXPECT_DOUBLE_EQ(object->Values[3], 3);
    EXPECT_EQ(control.Error().Number, 0);

    // Reset drops the objects and the code; the language stays.
    control.Reset();
    EXPECT_EQ(control.Language(), GetParam().Language);
    const ComPtr<IDispatch> code = control.CodeObject();
    const std::string name = "run";
    DISPID id = DISPID_UNKNOWN;
    EXPECT_NE(code->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
    // Adding a taken name throws, as above, so this call passes only if the reset has freed
    // "Point".
    control.AddObject("Point", ComPtr<IDispatch>(object.Get()), false);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ScriptControlTest,
    testing::Values(
        TControlCase{"VBScript", "sub run\r\nOutX = InX * 2\r\nPoint.OutY = Point.InX\r\nend sub"},
        TControlCase{"JScript", "function run() {\r\nOutX = InX * 2;\r\nPoint.OutY = Point.InX;\r\n}"}));

TEST(ScriptControlErrorTest, AnErrorKeepsNumberPositionDescriptionAndSource) {
    TScriptControl control;
    control.SetLanguage("VBScript");
    try {
        control.AddCode("x = 1\r\ny = 2\r\nz = x / 0");
        ADD_FAILURE() << "no error";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), control.Error().Description);
    }
    // Read after the exception is gone: the control keeps its own copy of the error until
    // ClearError.
    const TScriptControlError& error = control.Error();
    EXPECT_EQ(error.Number, 11); // division by zero
    EXPECT_EQ(error.Line, 3);
    EXPECT_FALSE(error.Description.empty());
    EXPECT_FALSE(error.Source.empty());
    EXPECT_EQ(error.Text, "z = x / 0");
    control.ClearError();
    EXPECT_EQ(control.Error().Number, 0);

    // Code that loads without trouble must leave the cleared error at 0.
    control.AddCode("sub ok\r\nend sub");
    EXPECT_EQ(control.Error().Number, 0);
}

TEST(ScriptControlErrorTest, UnknownLanguageAndNoLanguage) {
    TScriptControl control;
    EXPECT_THROW(control.AddCode("x = 1"), EOleException);
    try {
        control.SetLanguage("Perl");
        ADD_FAILURE() << "no error";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), "Язык сценариев \"Perl\" не поддерживается");
    }
    // A refused language leaves the control with none, not with the name that was asked for.
    EXPECT_EQ(control.Language(), "");
}

TEST(ScriptControlErrorTest, SiteWindowOnlyWithUserInterface) {
    TScriptControl control;
    control.SetLanguage("JScript");
    // The handle is only a number here that has to come back unchanged; the test opens no window.
    control.SetSitehWnd(42);
    EXPECT_EQ(control.SitehWnd(), 42u);
    EXPECT_TRUE(control.AllowUI());
    control.SetAllowUI(false);
    EXPECT_FALSE(control.AllowUI());
    control.SetTimeout(-1);
    EXPECT_EQ(control.Timeout(), -1);
}

// The control resets (or changes its language) from inside a call of its
// own script: the script stops right there, whatever error handling it has
// and whatever references to its objects it holds; the call fails with the
// stop, which the control keeps as its error; the engine running that call
// outlives it, and the control works with its new engine.
struct TResetCase {
    const char* Language;
    const char* Code;
    // True lets the script use the host's members by bare name, as in "Quit" instead of
    // "Host.Quit".
    bool GlobalMembers;
    // True makes the hook call SetLanguage instead of Reset. It passes the language already in
    // use, so setting the same one again has to stop the script too.
    bool ChangeLanguage;
};

class ScriptControlResetTest : public testing::TestWithParam<TResetCase> {};

TEST_P(ScriptControlResetTest, ResettingFromInsideACallStopsTheScriptThere) {
    const TResetCase& c = GetParam();
    {
        // The inner scope destroys the control and the host before the live objects are counted at
        // the end.
        TScriptControl control;
        control.SetLanguage(c.Language);
        // The hook refers to the control by reference and runs while AddCode is still on the
        // stack. The control is declared first and therefore outlives this pointer to the host.
        const ComPtr<THostObject> host(new THostObject([&] {
            if (c.ChangeLanguage)
                control.SetLanguage(c.Language);
            else
                control.Reset();
        }));
        control.AddObject("Host", ComPtr<IDispatch>(host.Get()), c.GlobalMembers);
        try {
            control.AddCode(c.Code);
            ADD_FAILURE() << "the script ran to its end";
        } catch (const EOleException& error) {
            EXPECT_EQ(error.Message(), control.Error().Description);
        }
        EXPECT_NE(control.Error().Number, 0);
        // rfind with position 0 matches at the start only, so this is a prefix test: the
        // description may go on after the interruption text, for example with a position.
        EXPECT_EQ(control.Error().Description.rfind(kScriptInterrupted, 0), 0u) << control.Error().Description;
        // One Quit and no Echo show that the script got as far as the hook and that nothing after
        // it ran, not even a later array element, a catch's successor or a finally block.
        EXPECT_EQ(host->Quits, 1);
        EXPECT_EQ(host->Echoes, 0);
        // The new engine takes objects and code.
        control.AddObject("Host", ComPtr<IDispatch>(new THostObject([] {})), true);
        // The language is wrapped in std::string because comparing two const char* values would
        // compare addresses. Both variants return 3, VBScript by passing it through the new host's
        // Echo, JScript after checking that Host is there.
        control.AddCode(std::string(c.Language) == "VBScript" ? "Function ok\r\n ok = Host.Echo(3)\r\nEnd Function"
                                                              : "function ok() { return Host != null ? 3 : 0; }");
        EXPECT_EQ(CallCode(control, "ok").AsInteger(), 3);
        EXPECT_EQ(control.Error().Number, 0);
    }
    // Any object still counted here is held by something that outlived the control, such as the
    // engine that was replaced in the middle of its call.
    EXPECT_EQ(LiveScriptObjects.load(), 0);
}

// The cases vary where the stop hits: global code, a procedure, an array being built, and code
// under error handling. The bare QUIT has no parentheses, so merely reading the name has to run
// the hook; THostObject allows this because it ignores the call flags.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ScriptControlResetTest,
    testing::Values(TResetCase{"VBScript", "x = 1\r\nHost.Quit\r\ny = Host.Echo(2)", false, false},
                    TResetCase{"VBScript", "x = 1\r\nQuit\r\ny = Echo(2)", true, true},
                    TResetCase{"VBScript", "Set h = Host\r\nOn Error Resume Next\r\nh.Quit\r\nh.Echo 2", false, false},
                    TResetCase{"VBScript", "Set h = Host\r\ny = Array(h.Quit, h.Echo(2))", false, true},
                    TResetCase{"VBScript", "Sub Run\r\n Host.Quit\r\nEnd Sub\r\nRun\r\nHost.Echo 2", false, false},
                    TResetCase{"JScript", "QUIT", true, false},
                    TResetCase{"JScript", "var x = 1;\nHost.Quit();\nvar y = Host.Echo(2);", false, true},
                    TResetCase{"JScript", "var h = Host;\ntry { h.Quit(); } catch (e) {}\nh.Echo(2);", false, false},
                    TResetCase{"JScript", "var h = Host;\nvar y = [h.Quit(), h.Echo(2)];", false, true},
                    TResetCase{"JScript", "var h = Host;\ntry { h.Quit(); } finally { h.Echo(2); }", false, false}));

} // namespace
} // namespace korvo::test

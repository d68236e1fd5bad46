// Scripts their site stops: both engines ask the site's interrupt poll in
// their loops and calls, a stopped script fails with SCRIPT_E_STOPPED at the
// line it had reached whatever error handling it has, and the engine stays
// usable. The run limit of the sites and the script control's time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jscript/ScriptTestObjects.h"
#include "platform/UIServices.h"
#include "platform/activescript/ScriptControls.h"
#include "platform/activescript/ScriptEngines.h"
#include "platform/activescript/ScriptRunLimits.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The procedures of each language: "spin" loops for ever in line SpinLine,
// "guarded" loops for ever under the language's error handling, "calls"
// calls a COM object in a loop, "quick" returns 7.
struct TStopCase {
    const char* Language;
    const char* Code;
    uint32_t SpinLine;
};

class ScriptStopTest : public testing::TestWithParam<TStopCase> {
protected:
    void SetUp() override {
        RegisterScriptEngines();
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(GetParam().Language, &clsid), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
        engine = QueryInterfaceAs<IActiveScript>(unknown);
        parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
        ASSERT_TRUE(engine && parser);
        ASSERT_EQ(engine->SetScriptSite(site.Get()), S_OK);
        ASSERT_EQ(parser->InitNew(), S_OK);
        site->Items["List"] = ComPtr<IDispatch>(list.Get());
        ASSERT_EQ(engine->AddNamedItem("List", SCRIPTITEM_ISVISIBLE), S_OK);
        EXCEPINFO excepInfo;
        ASSERT_EQ(parser->ParseScriptText(GetParam().Code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr,
                                          &excepInfo),
                  S_OK)
            << excepInfo.bstrDescription;
    }

    void TearDown() override {
        engine->Close();
        parser.Reset();
        engine.Reset();
        site->Items.clear();
        list->Items.clear();
    }

    // Stops the script at the poll-th question from the next call on.
    void StopAtPoll(int poll) {
        site->Polls = 0;
        site->OnPoll = [this, poll] { return site->Polls >= poll ? StopScriptFor("Стоп") : S_OK; };
    }

    HRESULT Call(const std::string& name, Variant& result, EXCEPINFO& excepInfo) {
        ComPtr<IDispatch> script;
        if (const HRESULT hr = engine->GetScriptDispatch("", script.Put()); Failed(hr)) return hr;
        DISPID id = 0;
        if (const HRESULT hr = script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id); Failed(hr)) return hr;
        DISPPARAMS none;
        return script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr);
    }

    const TempDir config;
    const ScopedEnv home{"XDG_CONFIG_HOME", config.Path().string()};
    ComPtr<TTestSite> site{new TTestSite()};
    ComPtr<TTestList> list{new TTestList()};
    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
};

TEST_P(ScriptStopTest, AStoppedScriptFailsAtItsLineAndTheEngineGoesOn) {
    for (const char* procedure : {"spin", "guarded", "calls"}) {
        SCOPED_TRACE(procedure);
        StopAtPoll(3);
        site->Errors.clear();
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Call(procedure, result, excepInfo), DISP_E_EXCEPTION);
        EXPECT_EQ(excepInfo.scode, SCRIPT_E_STOPPED);
        ASSERT_FALSE(site->Errors.empty());
        const TReportedError& error = site->Errors.back();
        EXPECT_EQ(error.Code, SCRIPT_E_STOPPED);
        EXPECT_EQ(error.Description, excepInfo.bstrDescription);
        EXPECT_EQ(excepInfo.bstrDescription, "Стоп, строка " + std::to_string(error.Line));
        if (std::string(procedure) == "spin") {
            EXPECT_EQ(error.Line, GetParam().SpinLine);
        }
        EXPECT_EQ(site->Entered, site->Left);
    }
    // The next call runs as usual: the stop ended with the call it stopped.
    site->OnPoll = [] { return S_OK; };
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("quick", result, excepInfo), S_OK) << excepInfo.bstrDescription;
    EXPECT_EQ(result.AsInteger(), 7);
}

TEST_P(ScriptStopTest, ASiteWithoutAPollIsNeverAsked) {
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("quick", result, excepInfo), S_OK);
    EXPECT_EQ(site->Polls, 0);
    EXPECT_GT(site->Entered, 0);
    EXPECT_EQ(site->Entered, site->Left);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ScriptStopTest,
    testing::Values(TStopCase{"VBScript",
                              "Sub spin\r\n"
                              "  Do\r\n"
                              "    x = x + 1\r\n"
                              "  Loop\r\n"
                              "End Sub\r\n"
                              "Sub guarded\r\n"
                              "  On Error Resume Next\r\n"
                              "  Do\r\n"
                              "    spin\r\n"
                              "  Loop\r\n"
                              "End Sub\r\n"
                              "Sub calls\r\n"
                              "  For Each i In Array(1, 2, 3, 4, 5, 6, 7, 8)\r\n"
                              "    List.Add i\r\n"
                              "  Next\r\n"
                              "  Do While List.Count > 0\r\n"
                              "    List.Add 1\r\n"
                              "  Loop\r\n"
                              "End Sub\r\n"
                              "Function quick\r\n"
                              "  quick = 7\r\n"
                              "End Function\r\n",
                              2},
                    TStopCase{"JScript",
                              "function spin() {\n"
                              "  var n = 0;\n"
                              "  for (;;) n++;\n"
                              "}\n"
                              "function guarded() {\n"
                              "  for (;;) { try { spin(); } catch (e) {} }\n"
                              "}\n"
                              "function calls() {\n"
                              "  for (;;) List.Add(1);\n"
                              "}\n"
                              "function quick() { return 7; }\n",
                              3}));

TEST(ScriptRunLimitTest, ARunEndsAfterItsTimeoutUnlessTheProgramWaitedForTheUser) {
    TManualClock clock;
    TScriptRunLimit limit(1000, clock.AsClock());
    using V = TScriptRunLimit::TVerdict;
    EXPECT_EQ(limit.Verdict(), V::Continue); // no run
    limit.Enter();
    limit.Enter(); // nested: the outermost run goes on
    clock.Advance(std::chrono::milliseconds(999));
    EXPECT_EQ(limit.Verdict(), V::Continue);
    NoteUserWait();
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(limit.Verdict(), V::Continue); // measured afresh from the wait
    clock.Advance(std::chrono::milliseconds(999));
    EXPECT_EQ(limit.Verdict(), V::Continue);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(limit.Verdict(), V::TimedOut);
    limit.Leave();
    EXPECT_TRUE(limit.Running());
    limit.Leave();
    EXPECT_FALSE(limit.Running());

    // A new run starts its own time; a stop asked lasts for that run only.
    limit.Enter();
    EXPECT_EQ(limit.Verdict(), V::Continue);
    limit.RequestStop();
    EXPECT_EQ(limit.Verdict(), V::Stopped);
    limit.Leave();
    limit.RequestStop(); // no run: nothing to stop
    limit.Enter();
    EXPECT_EQ(limit.Verdict(), V::Continue);

    // A negative time-out never ends a run.
    limit.SetTimeout(-1);
    clock.Advance(std::chrono::hours(24));
    EXPECT_EQ(limit.Verdict(), V::Continue);
    limit.Leave();
}

// The control's time-out stops a looping script with its line; the control
// stays usable. The loop stands in a procedure, in the global code, and in
// a procedure that loops over calls of an added object.
struct TControlLoop {
    const char* Language;
    const char* Procedures; // "spin" loops in line SpinLine, "ok" answers 5
    const char* GlobalLoop; // loops in line 2
    int SpinLine;
};

class ScriptControlTimeoutTest : public testing::TestWithParam<TControlLoop> {
protected:
    void SetUp() override { control.SetLanguage(GetParam().Language); }
    const TempDir config;
    const ScopedEnv home{"XDG_CONFIG_HOME", config.Path().string()};
    TScriptControl control;
};

// The short time-out holds only for the loops: wall time, it can pass on a
// loaded machine before any other call's first line.
TEST_P(ScriptControlTimeoutTest, ALoopEndsWithTheTimeoutErrorAndItsLine) {
    control.AddCode(GetParam().Procedures);
    control.SetTimeout(30);
    EXPECT_EQ(control.Timeout(), 30);
    const ComPtr<IDispatch> code = control.CodeObject();
    const std::string names[] = {"spin", "ok"};
    DISPID ids[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(code->GetIDsOfNames(GUID_NULL, &names[i], 1, 0, &ids[i]), S_OK);
    DISPPARAMS none;
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(code->Invoke(ids[0], GUID_NULL, 0, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.bstrDescription,
              "Превышено время выполнения сценария (30 мс), строка " + std::to_string(GetParam().SpinLine));
    EXPECT_EQ(control.Error().Line, GetParam().SpinLine);
    EXPECT_EQ(control.Error().Description, excepInfo.bstrDescription);
    EXPECT_EQ(control.Error().Number, static_cast<int32_t>(SCRIPT_E_STOPPED));

    control.ClearError();
    control.SetTimeout(DefaultScriptTimeout);
    EXPECT_EQ(code->Invoke(ids[1], GUID_NULL, 0, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr), S_OK);
    EXPECT_EQ(result.AsInteger(), 5);

    control.SetTimeout(30);
    try {
        control.AddCode(GetParam().GlobalLoop);
        ADD_FAILURE() << "the global loop returned";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), "Превышено время выполнения сценария (30 мс), строка 2");
    }
    EXPECT_EQ(control.Error().Line, 2);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptControlTimeoutTest,
                         testing::Values(TControlLoop{"VBScript",
                                                      "Sub spin\r\n"
                                                      "  While True\r\n"
                                                      "  Wend\r\n"
                                                      "End Sub\r\n"
                                                      "Function ok\r\n"
                                                      "  ok = 5\r\n"
                                                      "End Function\r\n",
                                                      "n = 0\r\nDo While n >= 0\r\n  n = n + 1\r\nLoop\r\n", 2},
                                         TControlLoop{"JScript",
                                                      "function spin() {\n"
                                                      "  var n = 0;\n"
                                                      "  while (true) n++;\n"
                                                      "}\n"
                                                      "function ok() { return 5; }\n",
                                                      "var n = 0;\nwhile (n >= 0) n++;\n", 3}));

} // namespace
} // namespace korvo::test

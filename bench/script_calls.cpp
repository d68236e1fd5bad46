// Calls from a script into an automation object: a script loop
// "s = o.Add(s, 1)" against the same loop in C++ calling (a) the method
// directly and (b) through IDispatch::Invoke, the floor of any late-bound
// call. Counters: ratio_to_direct (script over a) and ratio_to_floor
// (script over b). One run per script engine (JScript, VBScript).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "jscript/ScriptTestObjects.h"
#include "platform/jscript/JScriptEngine.h"
#include "platform/vbscript/VBScriptEngine.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

// Shared by the three loops, so their times compare directly; as each call adds 1, it is also the
// sum the script must return.
constexpr int32_t kCalls = 20000;

const char* const JScriptLoop = "function run(o, n) {\n"
                                "  var s = 0;\n"
                                "  for (var i = 0; i < n; i++) s = o.Add(s, 1);\n"
                                "  return s;\n"
                                "}\n";
// The function is called Run here, yet the fixture looks up "run" for both engines: VBScript
// ignores case in names, JScript does not. Counting from 1 to n gives the same n calls as the
// JScript loop from 0 to n - 1.
const char* const VBScriptLoop = "Function Run(o, n)\n"
                                 "  s = 0\n"
                                 "  For i = 1 To n: s = o.Add(s, 1): Next\n"
                                 "  Run = s\n"
                                 "End Function\n";

// The method the object's Add runs, called directly.
__attribute__((noinline)) int32_t AddDirect(int32_t a, int32_t b) { return a + b; }

// One engine with its loop script parsed, and the list object whose Add is called. RunScript and
// RunInvoke make the same kCalls calls on that one object, from inside the engine and from C++.
struct TEngineFixture {
    TEngineFixture(ComPtr<IUnknown> unknown, const char* loopScript)
        : engine(QueryInterfaceAs<IActiveScript>(unknown)), parser(QueryInterfaceAs<IActiveScriptParse>(unknown)),
          site(new test::TTestSite()), list(new test::TTestList()) {
        // The order matters: site, InitNew, parsing, and only then the script's dispatch, which
        // has to know the parsed function before its name can be looked up.
        engine->SetScriptSite(site.Get());
        parser->InitNew();
        EXCEPINFO excepInfo;
        parser->ParseScriptText(loopScript, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
        engine->GetScriptDispatch("", script.Put());
        const std::string name = "run";
        // Both ids are resolved once here, so the timed runs carry no name lookup from the C++
        // side.
        script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &loopId);
        const std::string add = "Add";
        list->GetIDsOfNames(IID_IDispatch, &add, 1, 0, &addId);
    }
    // Runs before the members are released, so the engine is closed while its site, the list and
    // the script dispatch still exist.
    ~TEngineFixture() { engine->Close(); }

    int32_t RunScript() {
        // Arguments go last to first: n at index 0, the object o at index 1.
        Variant args[] = {Variant(kCalls), Variant(ComPtr<IDispatch>(list.Get()))};
        DISPPARAMS params{args, nullptr, 2, 0};
        Variant result;
        script->Invoke(loopId, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        return result.AsInteger();
    }

    // Repeats Add(s, 1) through Invoke, feeding each result into the next call. The array holds a
    // copy of s, so Invoke can write its result into s without touching its own argument. Building
    // the array anew for each call is part of the floor.
    int32_t RunInvoke() {
        Variant s(0);
        for (int32_t i = 0; i < kCalls; ++i) {
            Variant args[] = {Variant(1), s};
            DISPPARAMS params{args, nullptr, 2, 0};
            list->Invoke(addId, IID_IDispatch, 0, DISPATCH_METHOD, &params, &s, nullptr, nullptr);
        }
        return s.AsInteger();
    }

    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
    ComPtr<test::TTestSite> site;
    ComPtr<test::TTestList> list;
    ComPtr<IDispatch> script;
    DISPID loopId = 0;
    DISPID addId = 0;
};

// The engine is created and the script parsed before the loop, so neither is timed. Four clock
// readings then split an iteration into the direct calls, the Invoke calls and the script.
void BM_ScriptCalls(benchmark::State& state, ComPtr<IUnknown> (*create)(), const char* loopScript) {
    TEngineFixture fixture(create(), loopScript);
    double direct = 0, floor = 0, work = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        int32_t s = 0;
        for (int32_t i = 0; i < kCalls; ++i) s = AddDirect(s, 1);
        // Keeps the sum in use, so the compiler can't drop the direct loop as dead code.
        benchmark::DoNotOptimize(s);
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(fixture.RunInvoke());
        const Clock::time_point t2 = Clock::now();
        const int32_t total = fixture.RunScript();
        const Clock::time_point t3 = Clock::now();
        // RunScript ignores the result code of its Invoke, so this sum is what reveals a failed
        // script: anything but 20,000 marks the run as an error.
        if (total != kCalls) state.SkipWithError("the script loop gave a wrong sum");
        direct += std::chrono::duration<double>(t1 - t0).count();
        floor += std::chrono::duration<double>(t2 - t1).count();
        const double seconds = std::chrono::duration<double>(t3 - t2).count();
        work += seconds;
        state.SetIterationTime(seconds);
    }
    // Both ratios divide sums over all iterations: 8 ms of script against 2 ms of Invoke calls
    // gives a ratio_to_floor of 4.
    state.counters["ratio_to_direct"] = work / direct;
    state.counters["ratio_to_floor"] = work / floor;
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK_CAPTURE(BM_ScriptCalls, JScript, &CreateJScriptEngine, JScriptLoop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptCalls, VBScript, &CreateVBScriptEngine, VBScriptLoop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

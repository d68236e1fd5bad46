// A counting loop in the script engines: "For i = 1 To 10000000: s = s + i
// Mod 7: Next" in VBScript against the same loop in JScript, in the same
// run. Counter ratio_to_floor: the VBScript time over the JScript time.
// BM_ScriptLoopsWatched: each engine's loop under a site that bounds its
// running time (the engine asks its poll) against the same loop under a site
// without a bound; counters vbscript_ratio and jscript_ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ScriptRunLimits.h"
#include "platform/jscript/JScriptEngine.h"
#include "platform/vbscript/VBScriptEngine.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr int64_t kExpected = 29999997; // the sum of i mod 7 for i = 1..10000000

const char* const JScriptLoop = "function run() {\n"
                                "  var s = 0;\n"
                                "  for (var i = 1; i <= 10000000; i++) s = s + i % 7;\n"
                                "  return s;\n"
                                "}\n";
const char* const VBScriptLoop = "Function Run\n"
                                 "  For i = 1 To 10000000: s = s + i Mod 7: Next\n"
                                 "  Run = s\n"
                                 "End Function\n";

// One engine with the loop parsed; Run calls it and returns the sum. A
// watched engine's site answers the poll as a run limit of a day does.
class TLoopEngine {
public:
    TLoopEngine(ComPtr<IUnknown> unknown, const char* text, bool watched = false)
        : engine_(QueryInterfaceAs<IActiveScript>(unknown)), parser_(QueryInterfaceAs<IActiveScriptParse>(unknown)),
          site_(new test::TTestSite()) {
        if (watched) {
            limit_.Enter();
            site_->OnPoll = [this] { return limit_.Verdict() == TScriptRunLimit::TVerdict::Continue ? S_OK : S_FALSE; };
        }
        engine_->SetScriptSite(site_.Get());
        parser_->InitNew();
        EXCEPINFO excepInfo;
        parser_->ParseScriptText(text, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
        engine_->GetScriptDispatch("", script_.Put());
        const std::string name = "run";
        script_->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id_);
    }
    ~TLoopEngine() { engine_->Close(); }

    int64_t Run() {
        DISPPARAMS params{};
        Variant result;
        script_->Invoke(id_, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        return result.IsEmpty() ? -1 : result.AsInt64();
    }

    int Polls() const { return site_->Polls; }

private:
    TScriptRunLimit limit_{24 * 3600 * 1000};
    ComPtr<IActiveScript> engine_;
    ComPtr<IActiveScriptParse> parser_;
    ComPtr<test::TTestSite> site_;
    ComPtr<IDispatch> script_;
    DISPID id_ = 0;
};

void BM_ScriptLoops(benchmark::State& state) {
    TLoopEngine floorEngine(CreateJScriptEngine(), JScriptLoop);
    TLoopEngine engine(CreateVBScriptEngine(), VBScriptLoop);
    double floor = 0, work = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const int64_t expected = floorEngine.Run();
        const Clock::time_point t1 = Clock::now();
        const int64_t total = engine.Run();
        const Clock::time_point t2 = Clock::now();
        if (expected != kExpected || total != kExpected) state.SkipWithError("a script loop gave a wrong sum");
        floor += std::chrono::duration<double>(t1 - t0).count();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        work += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_floor"] = work / floor;
}
BENCHMARK(BM_ScriptLoops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScriptLoopsWatched(benchmark::State& state) {
    TLoopEngine vbFree(CreateVBScriptEngine(), VBScriptLoop), vbWatched(CreateVBScriptEngine(), VBScriptLoop, true);
    TLoopEngine jsFree(CreateJScriptEngine(), JScriptLoop), jsWatched(CreateJScriptEngine(), JScriptLoop, true);
    double times[4] = {};
    TLoopEngine* const engines[4] = {&vbFree, &vbWatched, &jsFree, &jsWatched};
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < 4; ++i) {
            const Clock::time_point t0 = Clock::now();
            if (engines[i]->Run() != kExpected) state.SkipWithError("a script loop gave a wrong sum");
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            times[i] += seconds;
            total += seconds;
        }
        state.SetIterationTime(total);
    }
    if (vbWatched.Polls() == 0 || jsWatched.Polls() == 0) state.SkipWithError("a watched engine never asked");
    state.counters["vbscript_ratio"] = times[1] / times[0];
    state.counters["jscript_ratio"] = times[3] / times[2];
}
BENCHMARK(BM_ScriptLoopsWatched)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

// The program's event source on the paint path. BM_LayerPaintFireNoLinks:
// a million layer paint events with no script link and no outside
// subscriber, as the paint queue raises them per layer; counter
// allocs_per_fire (the aim is none). BM_LayerPaintToJScript: the event
// delivered to a JScript procedure against calling the same procedure by its
// dispatch id with the same arguments (the floor); counter ratio_to_floor.
#include <benchmark/benchmark.h>

#include "BenchAllocationCounter.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "jscript/ScriptTestObjects.h"
#include "platform/jscript/JScriptEngine.h"
#include "scripting/KorvoEvents.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

// Deliveries per iteration and per side; a single one would be too short to time well with two
// clock readings.
constexpr int32_t kDeliveries = 20000;

// The program's library, registered in a folder of its own.
void LoadKorvoEventLibrary() {
    // A static initialised by a lambda, so the body runs once however many benchmarks ask for it.
    // XDG_CONFIG_HOME must be set before the two library calls for them to see the new folder, and
    // it stays changed for the rest of the process.
    static const bool loaded = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvo-bench-script-events";
        std::filesystem::create_directories(folder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        RegisterKorvoEventTypes();
        GetApplicationTypeLib();
        return true;
    }();
    (void)loaded;
}

// Loads the library before it constructs the source, so callers need not care about that order.
ComPtr<TKorvoEventSource> MakeEventSource(IUnknown* owner) {
    LoadKorvoEventLibrary();
    return ComPtr<TKorvoEventSource>(new TKorvoEventSource(owner, nullptr));
}

void BM_LayerPaintFireNoLinks(benchmark::State& state) {
    const ComPtr<test::TTestList> owner(new test::TTestList());
    const ComPtr<TKorvoEventSource> source = MakeEventSource(static_cast<IDispatch*>(owner.Get()));
    const std::string layerID = "000100000ABC";
    // Read after the owner, the source and the id string exist, so that their allocations stay out
    // of the count.
    const int64_t before = korvo::bench::AllocationCount();
    for (auto _ : state) source->FireDbLayerWillPaint(nullptr, layerID, true);
    // The average over the run: 3,000,000 allocations in 1,000,000 events would give 3.
    state.counters["allocs_per_fire"] = double(korvo::bench::AllocationCount() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
// With the count fixed at a million, a few one-time allocations hardly show: 5 of them add
// 0.000005 to the average.
BENCHMARK(BM_LayerPaintFireNoLinks)->Iterations(1'000'000);

// The body only counts, so nearly all of the measured time is the delivery itself. The name is
// used again below to look up the procedure for the floor, so the two must change together.
const char* const kLayerHandler = "var n = 0;\n"
                                  "function DbPaint_LayerWillPaint(aSurface, aLayerID, aVisible) { n++; }\n";

void BM_LayerPaintToJScript(benchmark::State& state) {
    const ComPtr<test::TTestList> owner(new test::TTestList());
    const ComPtr<TKorvoEventSource> source = MakeEventSource(static_cast<IDispatch*>(owner.Get()));
    const ComPtr<IUnknown> unknown = CreateJScriptEngine();
    const ComPtr<IActiveScript> engine = QueryInterfaceAs<IActiveScript>(unknown);
    const ComPtr<IActiveScriptParse> parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
    const ComPtr<test::TTestSite> site(new test::TTestSite());
    engine->SetScriptSite(site.Get());
    parser->InitNew();
    EXCEPINFO excepInfo;
    parser->ParseScriptText(kLayerHandler, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
    ComPtr<IDispatch> script;
    engine->GetScriptDispatch("", script.Put());
    const std::string name = "DbPaint_LayerWillPaint";
    // Starts as DISPID_UNKNOWN because 0 is a valid id, that of an object's default member.
    DISPID handler = DISPID_UNKNOWN;
    script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &handler);
    // The 1 is the card number under which the link is removed again at the end.
    source->ConnectScript(1, script.Get());
    const std::string layerID = "000100000ABC";

    double floor = 0, work = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int32_t i = 0; i < kDeliveries; ++i) {
            // Last to first again: visible, layer id, then the null surface, the same values the
            // event is fired with below. They are packed inside the loop so that the floor pays
            // for its arguments on each call.
            Variant args[] = {Variant(true), Variant(layerID), Variant(static_cast<IDispatch*>(nullptr))};
            DISPPARAMS params{args, nullptr, 3, 0};
            Variant result;
            script->Invoke(handler, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        }
        const Clock::time_point t1 = Clock::now();
        // From here the same procedure is reached through the event source and its link, so the
        // difference from the floor is the cost of the source.
        for (int32_t i = 0; i < kDeliveries; ++i) source->FireDbLayerWillPaint(nullptr, layerID, true);
        const Clock::time_point t2 = Clock::now();
        floor += std::chrono::duration<double>(t1 - t0).count();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        work += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_floor"] = work / floor;
    state.SetItemsProcessed(state.iterations() * kDeliveries);
    // Taken down in the reverse order of the setup: first the source lets go of the script, then
    // the last local reference is dropped, and the engine is closed after that.
    source->RemoveLinksOfCard(1);
    script.Reset();
    engine->Close();
}
// Manual time leaves the floor loop out of the reported time, though it runs in each iteration.
BENCHMARK(BM_LayerPaintToJScript)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

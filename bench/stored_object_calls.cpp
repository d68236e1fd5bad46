// Reading a stored object's cached value from scripts: an area of a database
// opened on a data server of the real server objects.
//
// StoredObjectX1: IKorvoArea.X1 read late bound by dispatch id, against the
// C++ getter the dispatch runs (the access check and the cached value) as
// the floor; counters ratio_to_floor and allocations per read.
// StoredObjectJScriptName: a JScript loop reading area.Name 100,000 times,
// against the same loop over a plain script object; counter ratio_to_plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchAllocationCounter.h"
#include "BenchOpenDatabase.h"
#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "jscript/ScriptTestObjects.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/StdPainters.h"
#include "platform/jscript/JScriptEngine.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
// Both benchmarks make this many reads in one timed pass, so a single read's cost is large against
// the clock's own.
constexpr int32_t kStoredReads = 100000;
constexpr DISPID kStoredAreaX1 = 3;

// Gives fractional seconds from a steady clock, so a change of the system time can't distort a
// measurement.
double StoredSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The database with one stored area and its automation object.
struct TStoredCallsFixture {
    // The automation object is built over an area created in the same open database, after the
    // painter, database, style and stored object types are registered.
    TStoredCallsFixture() : open("korvo-stored-calls") {
        RegisterStdPainterTypes();
        RegisterKorvoDbTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoStoredObjectTypes();
        // The script benchmark compares what it read with this same name, so the two literals must
        // change together.
        TArea* stored = open.Db().CreateArea("Участок", {1.5, 2, 3, 4}, 0, 0);
        intf = ComPtr<TKorvoArea>(new TKorvoArea(open.Db().DbIntfs(), nullptr, stored));
        area = OwnDispatch(intf.Get());
    }
    // Declared first, so it is constructed before the two pointers and destroyed after them: the
    // references to the area's object go before the database does.
    bench::TBenchOpenDatabase open;
    ComPtr<TKorvoArea> intf;
    ComPtr<IDispatch> area;
};

// Built on the first call and kept until the program ends, so both benchmarks share one database
// and the types are registered once.
TStoredCallsFixture& StoredCallsFixture() {
    static TStoredCallsFixture fixture;
    return fixture;
}

// What the dispatch of X1 runs.
__attribute__((noinline)) double StoredAreaX1(TKorvoArea& area) {
    // The access check belongs to the floor, so the ratio charges late binding only for what the
    // dispatch adds.
    area.CheckReadAccess();
    return area.Rect.X1;
}

// Each iteration times the direct getter first and the Invoke loop second, over the same object.
// Only the Invoke time is reported as the iteration's time; the floor shows up just in the ratio.
void BM_StoredObjectX1(benchmark::State& state) {
    TStoredCallsFixture& fixture = StoredCallsFixture();
    if (!fixture.intf) {
        state.SkipWithError("no area object");
        return;
    }
    double invokeSeconds = 0, floorSeconds = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double sum = 0;
        for (int32_t i = 0; i < kStoredReads; ++i) sum += StoredAreaX1(*fixture.intf.Get());
        benchmark::DoNotOptimize(sum);
        floorSeconds += StoredSecondsSince(start);
        // Taken after the floor loop and before the clock restarts, so only allocations of the
        // Invoke loop are counted and reading the counter isn't timed.
        const int64_t before = bench::AllocationCount();
        start = Clock::now();
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        for (int32_t i = 0; i < kStoredReads; ++i) {
            // A fresh variant for each read, so making and destroying the result is part of the
            // measured cost, as for a real caller.
            Variant value;
            fixture.area->Invoke(kStoredAreaX1, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
            sum += value.AsDouble();
        }
        benchmark::DoNotOptimize(sum);
        const double seconds = StoredSecondsSince(start);
        allocations += bench::AllocationCount() - before;
        invokeSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    // Both sums cover the same number of reads, so they divide directly: 0.050 s of Invoke over
    // 0.002 s of getter calls gives 25.
    state.counters["ratio_to_floor"] = invokeSeconds / floorSeconds;
    // Averaged over all iterations: 3 iterations with 600,000 allocations in total give 2 per
    // read.
    state.counters["allocations_per_read"] = double(allocations) / double(state.iterations() * kStoredReads);
    state.SetItemsProcessed(state.iterations() * kStoredReads);
}
BENCHMARK(BM_StoredObjectX1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two loops have the same body and differ only in what o is. Each returns the last name read,
// which lets the caller check the value.
const char* const kStoredNameLoops = "function run(o, n) {\n"
                                     "  var s = '';\n"
                                     "  for (var i = 0; i < n; i++) s = o.Name;\n"
                                     "  return s;\n"
                                     "}\n"
                                     "function runPlain(n) {\n"
                                     "  var o = {Name: 'Участок'};\n"
                                     "  var s = '';\n"
                                     "  for (var i = 0; i < n; i++) s = o.Name;\n"
                                     "  return s;\n"
                                     "}\n";

void BM_StoredObjectJScriptName(benchmark::State& state) {
    TStoredCallsFixture& fixture = StoredCallsFixture();
    const ComPtr<IUnknown> unknown = CreateJScriptEngine();
    const ComPtr<IActiveScript> engine = QueryInterfaceAs<IActiveScript>(unknown);
    const ComPtr<IActiveScriptParse> parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
    const ComPtr<test::TTestSite> site(new test::TTestSite());
    // The engine gets its site before InitNew and the script text, the order Active Scripting
    // hosts follow.
    engine->SetScriptSite(site.Get());
    parser->InitNew();
    EXCEPINFO excepInfo;
    // The text only declares functions, so no loop runs until Invoke calls one.
    parser->ParseScriptText(kStoredNameLoops, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
    ComPtr<IDispatch> script;
    engine->GetScriptDispatch("", script.Put());
    DISPID run = 0, runPlain = 0;
    const std::string runName = "run", plainName = "runPlain";
    // Both names are resolved once, outside the timed loop, so the lookup isn't part of either
    // time.
    script->GetIDsOfNames(IID_IDispatch, &runName, 1, 0, &run);
    script->GetIDsOfNames(IID_IDispatch, &plainName, 1, 0, &runPlain);
    double areaSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // One Invoke runs the whole loop, so its overhead is spread over 100,000 property reads.
        Variant plainArgs[] = {Variant(kStoredReads)};
        DISPPARAMS plainParams{plainArgs, nullptr, 1, 0};
        Variant result;
        script->Invoke(runPlain, IID_IDispatch, 0, DISPATCH_METHOD, &plainParams, &result, nullptr, nullptr);
        plainSeconds += StoredSecondsSince(start);
        start = Clock::now();
        // Dispatch arguments are stored last to first: the count comes before the object, though
        // the script declares run(o, n).
        Variant args[] = {Variant(kStoredReads), Variant(fixture.area)};
        DISPPARAMS params{args, nullptr, 2, 0};
        script->Invoke(run, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        const double seconds = StoredSecondsSince(start);
        // Compared after the time is taken, so the string conversion isn't measured.
        if (result.AsString() != "Участок") state.SkipWithError("the loop read a wrong name");
        areaSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    engine->Close();
    state.counters["ratio_to_plain"] = areaSeconds / plainSeconds;
    state.SetItemsProcessed(state.iterations() * kStoredReads);
}
BENCHMARK(BM_StoredObjectJScriptName)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

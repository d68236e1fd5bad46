// A batch of map-object edits from a script: 10,000 stored rectangles each
// moved one unit to the right by a VBScript through
// MapObjects.GetObject(id).Shapes.Item(0).Contour and saved with
// UpdateChanges, against the same change made in C++ (the stored shapes
// copied, their points moved, one data transaction) as the floor; counter
// ratio_to_floor. Both run against a database opened on a data server of
// the real server objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "automation/KorvoMapObjectParts.h"
#include "automation/KorvoMapObjectsImpl.h"
#include "jscript/ScriptTestObjects.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/activescript/ActiveScript.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/DbClients.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "support/TestMapObjects.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kBatchObjects = 10000;
// Passed straight to Invoke without a lookup by name, so it must stay equal to the id under which
// the database object gives out its map objects.
constexpr DISPID kBatchDbMapObjects = 19;

double BatchSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Run takes the map objects and a layer id, walks the layer's objects by query and adds 1 to the x
// of each vertex of the first shape's contour. sGetVertex fills x, y and cv, and SetVertex writes
// y and cv back unchanged. UpdateChanges stands after the loop, so one call saves the whole batch.
const char* const kBatchScript = R"(
Sub Run(mos, layer)
  Dim q, c, p, k, i, x, y, cv
  Set q = mos.QueryByLayers(Array(layer))
  Do While Not q.EOF
    Set c = mos.GetObject(q.ObjectID).Shapes.Item(0).Contour
    q.MoveNext
    For k = 0 To c.Count - 1
      Set p = c.Item(k)
      For i = 0 To p.VertexCount - 1
        p.sGetVertex i, x, y, cv
        p.SetVertex i, x + 1, y, cv
      Next
    Next
  Loop
  mos.UpdateChanges
End Sub
)";

// A layer of kBatchObjects stored rectangles of a geometry style.
struct TBatchFixture {
    // The member open is constructed before this body runs and, being declared first, is destroyed
    // last, so layer and dbIntf don't outlive the database they come from.
    TBatchFixture() : open("korvo-script-batch") {
        RegisterStdPainterTypes();
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        RegisterKorvoDbTypes();
        RegisterKorvoMapObjectTypes();
        RegisterKorvoMapObjectPartTypes();
        TGisDatabase& db = open.Db();
        TArea* area = db.CreateArea("Участок", {0, 0, 100000, 100000}, 0, 0);
        TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer = db.CreateLayer(map->ID(), "Дома", 0, 1e9);
        TStyle* style = db.CreateStyle(layer->ID(), "Контур", zestDefineGeometry, {});
        style->Save();
        ids = test::MakeTestSquareObjects(db, layer->ID(), style->ID(), kBatchObjects);
        dbIntf = db.DbIntfs().GetDbIntf();
    }
    bench::TBenchOpenDatabase open;
    TLayer* layer = nullptr;
    std::vector<std::string> ids;
    ComPtr<TKorvoDb> dbIntf;
};

// Built on the first call and kept for the rest of the program. The rectangles are not put back
// between iterations, so each pass starts where the last one left them.
TBatchFixture& BatchFixture() {
    static TBatchFixture fixture;
    return fixture;
}

// The floor: the same move through one data transaction.
void MoveInOneTransaction(TGisDatabase& db, const std::vector<std::string>& ids) {
    // One transaction spans the whole loop and is committed once, which matches the single
    // UpdateChanges of the script.
    const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Сдвиг", true);
    for (const std::string& id : ids) {
        const ComPtr<TMapObject> object = db.MapObjects().GetObject(id);
        // The points are moved in this copy of the list; the stored object gets them through
        // UpdateObject.
        TShapeList shapes(object->Shapes());
        ContoursAndComplex::TContour& contour = shapes.GetShape(0)->Contour();
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i) {
            if (ContoursAndComplex::IsClosingCommand(contour.GetCommandKind(i))) continue;
            const Geomet::TDPoint p = contour.GetCommandPoint(i);
            contour.SetCommandPoint(i, {p.X + 1, p.Y});
        }
        t->UpdateObject(id, &shapes, nullptr, nullptr, 0);
    }
    t->Commit();
}

// Fetches the object from the database on each call, so the value shows what the last move left
// there and not a contour kept by the caller.
double FirstX(TGisDatabase& db, const std::string& id) {
    return db.MapObjects().GetObject(id)->Shapes().GetShape(0)->Contour().GetCommandPoint(0).X;
}

void BM_ScriptBatchMove(benchmark::State& state) {
    TBatchFixture& fixture = BatchFixture();
    TGisDatabase& db = fixture.open.Db();
    // Has to come before CLSIDFromProgID, which can find the engine's ProgID only once it is
    // registered.
    RegisterScriptEngines();
    CLSID clsid;
    CLSIDFromProgID("VBScript", &clsid);
    ComPtr<IUnknown> unknown;
    CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put()));
    const ComPtr<IActiveScript> engine = QueryInterfaceAs<IActiveScript>(unknown);
    const ComPtr<IActiveScriptParse> parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
    // The results of the calls above are not looked at one by one; a missing interface ends the
    // benchmark here, before its loop starts.
    if (!engine || !parser) {
        state.SkipWithError("no VBScript engine");
        return;
    }
    const ComPtr<test::TTestSite> site(new test::TTestSite());
    // The site is set before InitNew and the parsing, so the engine has its host by the time it
    // takes in the script.
    engine->SetScriptSite(site.Get());
    parser->InitNew();
    EXCEPINFO excepInfo;
    parser->ParseScriptText(kBatchScript, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo);
    ComPtr<IDispatch> script;
    engine->GetScriptDispatch("", script.Put());
    DISPID run = 0;
    const std::string runName = "Run";
    script->GetIDsOfNames(IID_IDispatch, &runName, 1, 0, &run);
    const ComPtr<IDispatch> dbDispatch(static_cast<IKorvoDb*>(fixture.dbIntf.Get()));

    double scriptSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        // Each iteration moves the objects twice, once by the floor and once by the script. A
        // first x of 100 becomes 101 and then 102, hence the check for before + 2 below.
        const double before = FirstX(db, fixture.ids.front());
        Clock::time_point start = Clock::now();
        MoveInOneTransaction(db, fixture.ids);
        floorSeconds += BatchSecondsSince(start);

        // Fetching the map objects stays out of both times: the floor is already added up and the
        // clock is restarted after the call.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Variant mapObjects;
        dbDispatch->Invoke(kBatchDbMapObjects, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &mapObjects, nullptr,
                           nullptr);
        start = Clock::now();
        // DISPPARAMS holds the arguments last to first, so the layer id at index 0 is the second
        // parameter of Run and the map objects at index 1 are the first.
        Variant args[] = {Variant(fixture.layer->ID()), mapObjects};
        DISPPARAMS params{args, nullptr, 2, 0};
        Variant result;
        const HRESULT hr = script->Invoke(run, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        const double seconds = BatchSecondsSince(start);
        // The elapsed time is taken before this check, so reading the object back doesn't count.
        // The comparison also fails if the floor alone, or the script alone, has moved the object.
        if (hr != S_OK || FirstX(db, fixture.ids.front()) != before + 2) state.SkipWithError("the script moved nothing");
        scriptSeconds += seconds;
        // Only the script's time is reported as the iteration time; the floor shows up in the
        // ratio alone.
        state.SetIterationTime(seconds);
    }
    engine->Close();
    // A ratio of the sums over the iterations, not a mean of ratios: 6 s of script over 2 s of
    // floor gives 3.
    state.counters["ratio_to_floor"] = scriptSeconds / floorSeconds;
    state.SetItemsProcessed(state.iterations() * kBatchObjects);
}
// A fixed count of three keeps the run short and makes it end with the rectangles 6 units to the
// right of where it began.
BENCHMARK(BM_ScriptBatchMove)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace korvo

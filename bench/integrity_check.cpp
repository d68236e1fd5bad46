// The database integrity check over one layer, against reading the key
// column of its attribute table alone.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it as its administrator, one layer of
// 50,000 objects and its one-to-one table "T" of one row per object.
//
// The key column is read once there too: the server's first whole read of a
// table fills its cache, a cost that would fall on whichever side went first.
//
// IntegrityCheck: each iteration runs the whole check (the layer's object IDs
// read into the dictionary, the table's key column read and compared, nothing
// to repair), then reads the same key column with SelectAllRows alone (the
// floor); the two take turns at going first. The checker is made and freed
// outside the timed part, as the window that holds it is. Reported:
// objects/s of the check and of the floor, and ratio_to_floor = check time /
// floor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchOpenDatabase.h"
#include "base/BinIds.h"
#include "desktop/IntegrityCheckingForms.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/DbClients.h"

namespace korvo {
namespace {

constexpr int kIntegrityObjects = 50000;
constexpr int kIntegrityChunk = 10000;

class TIntegrityCheckFixture {
public:
    // The server loads a table into its cache on the table's first whole
    // read; that read is made here, so that neither side pays it.
    TIntegrityCheckFixture() {
        MakeLayer();
        ReadKeys();
    }
    TIntegrityCheckFixture(const TIntegrityCheckFixture&) = delete;
    TIntegrityCheckFixture& operator=(const TIntegrityCheckFixture&) = delete;

    // A checker, as a new window makes it, that counts its memo lines into lines.
    std::unique_ptr<TIntegrityChecker> MakeChecker(int& lines) {
        TIntegrityCheckHooks hooks;
        hooks.AddResult = [&lines](const std::string&) { ++lines; };
        return std::make_unique<TIntegrityChecker>(db_, std::move(hooks));
    }
    size_t ReadKeys() { return db_.SemDataClient().SelectAllRows("BENCH_T", {"ID"}, false).size(); }

private:
    void MakeLayer() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        TLayer* layer = db_.CreateLayer(db_.CreateVectMap(area->ID(), "Карта", 0, 1e9)->ID(), "Слой", 0, 1e9);
        const TBinId layerID = StrToBinId(layer->ID()), sectorID = StrToBinId(layer->RootSectorID());

        TSemDataClient& client = db_.SemDataClient();
        TSemTableDefUpdate update;
        update.Init("", "BENCH_T", "", "", SemLinkOneToOne, SemLinkOneToOne);
        AddFieldUpdate(update, "ID", TSemFieldType::FindByName("String"), true, 0, 12);
        AddFieldUpdate(update, "N", TSemFieldType::FindByName("Integer"), false, 0, 0);
        client.UpdateTableDef(update, 0);
        for (int first = 0; first < kIntegrityObjects; first += kIntegrityChunk) {
            TObjectInfoUpdates infos;
            TDbTableChange insert;
            insert.Init(DbTableChangeInsert);
            insert.TableName = "BENCH_T";
            insert.FieldNames = {"ID", "N"};
            for (int i = first; i < first + kIntegrityChunk; ++i) {
                const TBinId objectID{0x000A, uint32_t(i + 1)};
                infos.Updates.push_back({objectID, layerID, sectorID});
                insert.Rows.push_back({Variant(BinIdToStr(objectID)), Variant(int32_t(i))});
            }
            db_.DbClient().UpdateObjectInfos(infos);
            client.ApplyDataChange(insert, 0);
        }
        db_.CreateSemTable(layer->ID(), "T", "BENCH_T", SemLinkOneToOne);
    }

    bench::TBenchOpenDatabase open_{"korvo-integrity-check"};
    TGisDatabase& db_ = open_.Db();
};

TIntegrityCheckFixture& IntegrityCheckFixture() {
    static const std::unique_ptr<TIntegrityCheckFixture> fixture = std::make_unique<TIntegrityCheckFixture>();
    return *fixture;
}

void BM_IntegrityCheck(benchmark::State& state) {
    TIntegrityCheckFixture& fixture = IntegrityCheckFixture();
    using Clock = std::chrono::steady_clock;
    const auto secondsOf = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double checkSeconds = 0, floorSeconds = 0;
    bool checkFirst = true;
    for (auto _ : state) {
        // Made and freed outside the timed part, as the window is.
        int lines = 0;
        std::unique_ptr<TIntegrityChecker> checker = fixture.MakeChecker(lines);
        double check = 0, floor = 0;
        size_t rows = 0;
        const auto runCheck = [&] {
            const Clock::time_point start = Clock::now();
            checker->Run();
            check = secondsOf(start, Clock::now());
        };
        const auto runFloor = [&] {
            const Clock::time_point start = Clock::now();
            rows = fixture.ReadKeys();
            floor = secondsOf(start, Clock::now());
        };
        // The second of the two runs finds the memory the first freed: they take turns.
        if (checkFirst) {
            runCheck();
            runFloor();
        } else {
            runFloor();
            runCheck();
        }
        checkFirst = !checkFirst;
        checker.reset();
        // Only "Проверка завершена.": nothing to repair.
        if (lines != 1 || rows != size_t(kIntegrityObjects)) state.SkipWithError("the table does not match the layer");
        checkSeconds += check;
        floorSeconds += floor;
        state.SetIterationTime(check);
    }
    const double objects = double(state.iterations()) * kIntegrityObjects;
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_s"] = objects / checkSeconds;
    state.counters["floor_objects_per_s"] = objects / floorSeconds;
    state.counters["ratio_to_floor"] = checkSeconds / floorSeconds;
}
BENCHMARK(BM_IntegrityCheck)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

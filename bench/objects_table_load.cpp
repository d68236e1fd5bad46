// The map-objects table view loading 100,000 objects from a data server, against
// the grouped-view requests it makes alone.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it as its administrator, one layer with
// a one-to-one table "Участки" (five fields: three texts, an integer, a
// float) and a one-to-many table "Обходы" (two rows per object: a text and an
// integer), both filled for every object.
//
// ObjectsTableLoad: each iteration loads the view (LoadObjects of every
// column of both tables, then the load event: one batch) with no table cached
// by the attribute client (timed), then requests the same two grouped views
// through TSemDataClient.SelectRowsView and reads every value of them (the
// floor), again with no table cached. One untimed round of both goes first.
// Reported: objects/s of the load and of the floor, ratio_to_floor = load
// time / floor time, and the process's peak resident memory after the run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "baseui/Application.h"
#include "db/SemDataTypes.h"
#include "explorer/MapObjectsTableViews.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/DbClients.h"

namespace korvo {
namespace {

constexpr int kTableLoadObjects = 100000;
constexpr int kTableLoadChunk = 5000;

void EnsureTableLoadApplication() {
    static int argc = 1;
    static char name[] = "objects_table_load";
    static char* argv[] = {name, nullptr};
    static const bool made = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_FONT_DPI", "96");
        new QApplication(argc, argv);
        new TApplication;
        return true;
    }();
    (void)made;
}

void MakeTableLoadTable(TSemDataClient& client, const std::string& name,
                        const std::vector<std::pair<std::string, const char*>>& fields, uint8_t link) {
    TSemTableDefUpdate update;
    update.Init("", name, "", "", link, link);
    for (const auto& [field, type] : fields)
        AddFieldUpdate(update, field, TSemFieldType::FindByName(type), field == "ID", 0,
                       std::string(type) == "String" ? 40 : 0);
    client.UpdateTableDef(update, 0);
}

class TTableLoadFixture {
public:
    TTableLoadFixture() : open_("korvo-objects-table-load") {
        TArea* area = db_.CreateArea("Участок", {0, 0, 100000, 100000}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        TSemDataClient& client = db_.SemDataClient();
        MakeTableLoadTable(client, "UCHASTKI",
                           {{"ID", "String"}, {"NAME", "String"}, {"OWNER", "String"}, {"NOTE", "String"},
                            {"NUM", "Integer"}, {"AREA", "Float"}},
                           SemLinkOneToOne);
        MakeTableLoadTable(client, "OBHODY", {{"ID", "String"}, {"SIMID", "String"}, {"WHO", "String"}, {"N", "Integer"}},
                           SemLinkOneToMany);
        for (int first = 0; first < kTableLoadObjects; first += kTableLoadChunk) {
            TDbTableChange one;
            one.Init(DbTableChangeInsert);
            one.TableName = "UCHASTKI";
            one.FieldNames = {"ID", "NAME", "OWNER", "NOTE", "NUM", "AREA"};
            TDbTableChange many;
            many.Init(DbTableChangeInsert);
            many.TableName = "OBHODY";
            many.FieldNames = {"ID", "SIMID", "WHO", "N"};
            for (int i = first; i < first + kTableLoadChunk; ++i) {
                char id[16];
                std::snprintf(id, sizeof id, "B%011d", i);
                ids_.emplace_back(std::string(id));
                one.Rows.push_back({Variant(std::string(id)), Variant("Участок " + std::to_string(i)),
                                    Variant("Владелец " + std::to_string(i % 977)), Variant("примечание"),
                                    Variant(int32_t(i)), Variant(double(i) * 1.5)});
                for (int k = 0; k < 2; ++k) {
                    char rowID[16];
                    std::snprintf(rowID, sizeof rowID, "R%010d%d", i, k);
                    many.Rows.push_back({Variant(std::string(id)), Variant(std::string(rowID)),
                                         Variant("Обходчик " + std::to_string(k)), Variant(int32_t(k))});
                }
            }
            client.ApplyDataChange(one, 0);
            client.ApplyDataChange(many, 0);
        }
        one_ = db_.CreateSemTable(layer->ID(), "Участки", "UCHASTKI", SemLinkOneToOne);
        many_ = db_.CreateSemTable(layer->ID(), "Обходы", "OBHODY", SemLinkOneToMany);
        for (TSemTable* table : {one_, many_})
            for (const std::string& field : table->GetFieldInfos().GetNames())
                if (field != "ID" && field != "SIMID") {
                    AddSemFieldName(table->ID(), field, names_);
                    viewFields_[table == one_ ? 0 : 1].push_back(field);
                }
        viewFields_[1].insert(viewFields_[1].begin(), "SIMID");
        // The notifications of the rows written above go now, with no view
        // open: delivered to the first view, they would be applied to the
        // rows it has just loaded.
        db_.DbClient().ProcessServerMessages();
    }

    // The view loaded with every object; its record count.
    int Load() {
        TMapObjectsTableView view(&db_, nullptr);
        view.LoadObjects(names_, ids_);
        view.LoadNextBatch();
        return view.DataController().RecordCount();
    }

    // The two grouped views alone, every value read; the rows seen.
    int64_t ReadAlone() {
        int64_t rows = 0;
        TSemDataClient& client = db_.SemDataClient();
        const TSemTable* tables[] = {one_, many_};
        for (int t = 0; t < 2; ++t) {
            const ComPtr<IMemTableGroupedView> view =
                client.SelectRowsView(tables[t]->TableName, "ID", false, viewFields_[t], ids_);
            const int32_t fields = view->GetFieldCount();
            for (int32_t group = 0; group < view->GetGroupCount(); ++group)
                for (int32_t row = 0; row < view->GetGroupRowCount(group); ++row) {
                    for (int32_t field = 0; field < fields; ++field) {
                        const Variant value = view->GetValue(field, group, row);
                        benchmark::DoNotOptimize(&value);
                    }
                    ++rows;
                }
        }
        return rows;
    }

    void DropCaches() { db_.SemDataClient().TableDataCache().Clear(); }

private:
    bench::TBenchOpenDatabase open_;
    TGisDatabase& db_ = open_.Db();
    TSemTable* one_ = nullptr;
    TSemTable* many_ = nullptr;
    TVariantDynArray ids_;
    TSemFieldNameArray names_;
    TStringDynArray viewFields_[2];
};

double TableLoadPeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ObjectsTableLoad(benchmark::State& state) {
    EnsureTableLoadApplication();
    static TTableLoadFixture fixture;
    using Clock = std::chrono::steady_clock;
    const auto secondsOf = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    fixture.DropCaches();
    fixture.Load();
    fixture.DropCaches();
    fixture.ReadAlone();
    double loadSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        fixture.DropCaches();
        const Clock::time_point start = Clock::now();
        const int records = fixture.Load();
        const Clock::time_point loadEnd = Clock::now();
        fixture.DropCaches();
        const Clock::time_point floorStart = Clock::now();
        const int64_t rows = fixture.ReadAlone();
        const Clock::time_point end = Clock::now();
        if (records != 2 * kTableLoadObjects || rows != 3 * int64_t{kTableLoadObjects})
            state.SkipWithError("wrong number of records");
        loadSeconds += secondsOf(start, loadEnd);
        floorSeconds += secondsOf(floorStart, end);
        state.SetIterationTime(secondsOf(start, loadEnd));
    }
    const double objects = double(state.iterations()) * kTableLoadObjects;
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_s"] = objects / loadSeconds;
    state.counters["floor_objects_per_s"] = objects / floorSeconds;
    state.counters["ratio_to_floor"] = loadSeconds / floorSeconds;
    state.counters["peak_rss_mb"] = TableLoadPeakMegabytes();
}
BENCHMARK(BM_ObjectsTableLoad)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

// Writing an exchange file of one layer with its map objects and a table of
// one row per object, against reading the same objects and rows alone.
//
// Made once per size, outside the timed part: a data server of the real server
// objects over loopback, a database opened on it as its administrator, one
// layer of N objects (one shape of three commands each) and its table "T"
// (ID, N: i mod 1000).
//
// ExchangeExport/N: each iteration exports the layer with all its objects and
// rows (timed), then reads every object through TMapObjects.GetObject and
// every row through the attribute reader (the floor). Both parts start with
// no sector loaded and no table cached by the attribute client, after one
// untimed round of both.
// Reported: objects/s of the export and of the floor, ratio_to_floor = export
// time / floor time, and the process's peak resident memory after the run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "base/Logs.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/SemDataClients.h"
#include "model/SemDataReaders.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "queries/XEFWriters.h"

namespace korvo {
namespace {

constexpr int kExportChunk = 1000;

class TExportBenchFixture {
public:
    explicit TExportBenchFixture(int count) : open_("korvo-exchange-export") {
        RegisterStdPainterTypes();
        TArea* area = db_.CreateArea("Участок", {0, 0, 100000, 100000}, 0, 0);
        map_ = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map_->ID(), "Слой", 0, 1e9);
        TStyle* style = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style->Painters().Add(CreateDefaultStdPainter().Get());
        style->Save();

        TSemDataClient& client = db_.SemDataClient();
        TSemTableDefUpdate update;
        update.Init("", "BENCH_T", "", "", SemLinkOneToOne, SemLinkOneToOne);
        AddFieldUpdate(update, "ID", TSemFieldType::FindByName("String"), true, 0, 12);
        AddFieldUpdate(update, "N", TSemFieldType::FindByName("Integer"), false, 0, 0);
        client.UpdateTableDef(update, 0);
        for (int first = 0; first < count; first += kExportChunk) {
            const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
            TDbTableChange insert;
            insert.Init(DbTableChangeInsert);
            insert.TableName = "BENCH_T";
            insert.FieldNames = {"ID", "N"};
            for (int i = first; i < std::min(count, first + kExportChunk); ++i) {
                TShapeList shapes(&db_.GetProvider(sokStyles));
                auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
                const double x = double(i % 1000) * 90, y = double(i / 1000) * 90;
                shape->Contour().MoveTo({x, y});
                shape->Contour().LineTo({x + 10, y});
                shape->Contour().LineTo({x + 10, y + 10});
                shape->SetStyle(style);
                shapes.Add(std::move(shape));
                std::string id;
                t->CreateObject(layer_, "", &shapes, nullptr, nullptr, id);
                ids_.push_back(id);
                insert.Rows.push_back({Variant(id), Variant(int32_t(i % 1000))});
            }
            t->Commit();
            client.ApplyDataChange(insert, 0);
        }
        table_ = db_.CreateSemTable(layer_->ID(), "T", "BENCH_T", SemLinkOneToOne);
    }

    void Export(const std::string& file) {
        TXEFExportSelection selection;
        selection.Maps.push_back({map_->ID(), {layer_->ID()}});
        TXEFExportOptions options;
        options.MapObjects = xmoAll;
        options.SemData = true;
        options.Rights = false;
        TXEFWriter writer(db_, *log_, nullptr, selection, options);
        writer.Export(file);
    }

    // Every object and row read alone; the objects seen.
    size_t ReadAlone() {
        size_t seen = 0;
        for (const std::string& id : ids_) {
            const ComPtr<TMapObject> object = db_.MapObjects().GetObject(id);
            benchmark::DoNotOptimize(object.Get());
            ++seen;
        }
        const TStringDynArray names = {"ID", "N"};
        const ComPtr<ISemDataReader> rows = CreateSemDataReader(ids_, table_, names);
        while (rows->Next())
            for (int32_t row = 0; row < rows->GetRowCount(0); ++row)
                for (int32_t field = 0; field < int32_t(names.size()); ++field) {
                    const Variant value = rows->GetValue(0, row, field);
                    benchmark::DoNotOptimize(&value);
                }
        return seen;
    }

    // No sector loaded and no table held by the attribute client.
    void DropCaches() {
        db_.MapObjects().DropCache();
        db_.SemDataClient().TableDataCache().Clear();
    }

    size_t Count() const noexcept { return ids_.size(); }

private:
    bench::TBenchOpenDatabase open_;
    TGisDatabase& db_ = open_.Db();
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TSemTable* table_ = nullptr;
    std::vector<std::string> ids_;
    ComPtr<TNullLog> log_{new TNullLog};
};

TExportBenchFixture& ExportBenchFixture(int count) {
    static std::map<int, std::unique_ptr<TExportBenchFixture>> fixtures;
    auto& fixture = fixtures[count];
    if (!fixture) fixture = std::make_unique<TExportBenchFixture>(count);
    return *fixture;
}

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ExchangeExport(benchmark::State& state) {
    TExportBenchFixture& fixture = ExportBenchFixture(int(state.range(0)));
    const std::string file =
        (std::filesystem::temp_directory_path() / ("korvo-export-" + std::to_string(state.range(0)) + ".xef")).string();
    using Clock = std::chrono::steady_clock;
    const auto secondsOf = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // One untimed round first: the data server's own caches (its SQLite
    // pages, its copy of the table) are then as warm for the first export
    // as for every floor.
    fixture.Export(file);
    fixture.ReadAlone();
    double exportSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        fixture.DropCaches();
        const Clock::time_point start = Clock::now();
        fixture.Export(file);
        const Clock::time_point exportEnd = Clock::now();
        fixture.DropCaches();
        const Clock::time_point floorStart = Clock::now();
        const size_t seen = fixture.ReadAlone();
        const Clock::time_point end = Clock::now();
        if (seen != fixture.Count()) state.SkipWithError("wrong number of objects");
        exportSeconds += secondsOf(start, exportEnd);
        floorSeconds += secondsOf(floorStart, end);
        state.SetIterationTime(secondsOf(start, exportEnd));
    }
    std::filesystem::remove(file);
    const double objects = double(state.iterations()) * double(fixture.Count());
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_s"] = objects / exportSeconds;
    state.counters["floor_objects_per_s"] = objects / floorSeconds;
    state.counters["ratio_to_floor"] = exportSeconds / floorSeconds;
    state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ExchangeExport)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

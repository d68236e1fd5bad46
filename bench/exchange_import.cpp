// Importing an exchange file into an empty database, against inserting the
// same rows into SQLite alone.
//
// Made once, outside the timed part: a database on a data server of the real
// server objects with one layer of N map objects (one square each) and its
// table "T" of one row per object (ID, I integer, D double, S text, W date,
// E always null), exported with its objects and rows into a file.
//
// ExchangeImport/N: each iteration opens a new empty database on a new data
// server (untimed), imports the file's structure and objects (timed: the
// objects), then its rows (timed: the rows). The floor, in the same
// iteration: the same N rows inserted through one prepared statement in one
// transaction into a SQLite file table of that definition.
// Reported: objects/s and rows/s of the import, floor_rows_per_s and
// ratio_to_floor = rows time / floor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "base/Logs.h"
#include "base/TaskExecutions.h"
#include "db/SemDataTypes.h"
#include "db/ZeDbs.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ObjectIDs.h"
#include "model/Projects.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Streams.h"
#include "queries/ImportXEF.h"
#include "queries/XEFWriters.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kImportChunk = 1000;

double ImportSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Variant ImportBenchRowValue(int i, int field) {
    switch (field) {
    case 0: return Variant(int32_t(i));
    case 1: return Variant(double(i) / 7);
    case 2: return Variant("строка " + std::to_string(i));
    case 3: return Variant::FromDate(45000.0 + i % 365);
    default: return Variant::Null();
    }
}

// Writes the exchange file of one layer of count objects with its rows.
void MakeImportBenchFile(int count, const std::string& file) {
    bench::TBenchOpenDatabase open("korvo-import-source");
    TGisDatabase& db = open.Db();
    RegisterStdPainterTypes();
    TArea* area = db.CreateArea("Участок", {0, 0, 100000, 100000}, 0, 0);
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 1e9);
    TLayer* layer = db.CreateLayer(map->ID(), "Слой", 0, 1e9);
    TStyle* style = db.CreateStyle(layer->ID(), "Граница", zestDefineGeometry, {});
    style->Painters().Add(CreateDefaultStdPainter().Get());
    style->Save();
    TSemDataClient& client = db.SemDataClient();
    TSemTableDefUpdate update;
    update.Init("", "BENCH_T", "", "", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", TSemFieldType::FindByName("String"), true, 0, 12);
    AddFieldUpdate(update, "I", TSemFieldType::FindByName("Integer"), false, 0, 0);
    AddFieldUpdate(update, "D", TSemFieldType::FindByName("Float"), false, 0, 0);
    AddFieldUpdate(update, "S", TSemFieldType::FindByName("String"), false, 0, 40);
    AddFieldUpdate(update, "W", TSemFieldType::FindByName("Date"), false, 0, 0);
    AddFieldUpdate(update, "E", TSemFieldType::FindByName("Integer"), false, 0, 0);
    AddIndexUpdate(update, "ID", true, true);
    client.UpdateTableDef(update, 0);
    for (int first = 0; first < count; first += kImportChunk) {
        const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Создание", false);
        TDbTableChange insert;
        insert.Init(DbTableChangeInsert);
        insert.TableName = "BENCH_T";
        insert.FieldNames = {"ID", "I", "D", "S", "W", "E"};
        for (int i = first; i < std::min(count, first + kImportChunk); ++i) {
            TShapeList shapes(&db.GetProvider(sokStyles));
            auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
            const double x = double(i % 1000) * 90, y = double(i / 1000) * 90;
            shape->Contour().MoveTo({x, y});
            shape->Contour().LineTo({x + 10, y});
            shape->Contour().LineTo({x + 10, y + 10});
            shape->Contour().LineTo({x, y + 10});
            shape->Contour().AddCommand(ContoursAndComplex::CloseLineCommand());
            shape->SetStyle(style);
            shapes.Add(std::move(shape));
            std::string id;
            t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
            TVariantDynArray row{Variant(id)};
            for (int field = 0; field < 5; ++field)
                row.push_back(ImportBenchRowValue(i, field));
            insert.Rows.push_back(row);
        }
        t->Commit();
        client.ApplyDataChange(insert, 0);
    }
    db.CreateSemTable(layer->ID(), "T", "BENCH_T", SemLinkOneToOne);
    TXEFExportSelection selection;
    selection.Maps.push_back({map->ID(), {layer->ID()}});
    TXEFExportOptions options;
    options.MapObjects = xmoAll;
    options.SemData = true;
    const ComPtr<TNullLog> log(new TNullLog);
    TXEFWriter(db, *log, nullptr, selection, options).Export(file);
}

// One import run of file into db with the stages the options ask.
void RunImportBench(TGisDatabase& db, TProject* project, const std::string& file, bool objects, bool rows) {
    TFileStream stream(file, fmOpenRead);
    const ComPtr<TNullLog> log(new TNullLog);
    const std::unique_ptr<TTaskExecution> execution = TTaskExecution::CreateSimple(nullptr, nullptr, log.Get());
    TImportXEF importer(stream, *execution, project, db);
    importer.ReadFile();
    importer.Options.MapObjects = objects;
    importer.Options.SemData = rows;
    importer.Options.MapsToProject = true;
    TSelectedImportObjectList all;
    for (const auto& map : importer.Maps()) {
        all.Add(map.get());
        for (const auto& layer : map->Layers)
            all.Add(layer.get());
    }
    importer.Run(all);
}

// The floor: count rows in one transaction through one prepared statement of
// the SQLite driver.
double InsertRowsIntoSqlite(int count, const std::string& path) {
    std::filesystem::remove(path);
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + path + "</param></driver>");
    db->ExecSQL("CREATE TABLE T (ID VARCHAR(12) NOT NULL PRIMARY KEY, I INTEGER, D DOUBLE, S VARCHAR(40), "
                "W DATE, E INTEGER)",
                false);
    const Clock::time_point start = Clock::now();
    const ComPtr<IZeDbSQLCommand> insert = db->CreateCommandA(
        "INSERT INTO T VALUES (?, ?, ?, ?, ?, ?)", {zdtString, zdtInteger, zdtFloat, zdtString, zdtDate, zdtInteger},
        true);
    db->BeginTransaction();
    TVariantDynArray row(6);
    for (int i = 0; i < count; ++i) {
        row[0] = Variant(MakeObjectID(1, i + 1000));
        for (int field = 0; field < 5; ++field)
            row[size_t(field) + 1] = ImportBenchRowValue(i, field);
        insert->ExecuteA(row);
    }
    db->Commit();
    const double seconds = ImportSecondsSince(start);
    db->Close();
    std::filesystem::remove(path);
    return seconds;
}

void BM_ExchangeImport(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string file =
        (std::filesystem::temp_directory_path() / ("korvo-import-" + std::to_string(count) + ".xef")).string();
    const std::string floorFile =
        (std::filesystem::temp_directory_path() / ("korvo-import-floor-" + std::to_string(count) + ".db")).string();
    MakeImportBenchFile(count, file);
    double objectSeconds = 0, rowSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        bench::TBenchOpenDatabase target("korvo-import-target");
        TGisDatabase& db = target.Db();
        TArea* area = db.CreateArea("Цель", {0, 0, 100000, 100000}, 0, 0);
        TProject* project = db.CreateProject(area->ID(), "Проект");
        Clock::time_point start = Clock::now();
        RunImportBench(db, project, file, true, false);
        const double objects = ImportSecondsSince(start);
        start = Clock::now();
        RunImportBench(db, project, file, false, true);
        const double rows = ImportSecondsSince(start);
        objectSeconds += objects;
        rowSeconds += rows;
        floorSeconds += InsertRowsIntoSqlite(count, floorFile);
        state.SetIterationTime(objects + rows);
    }
    std::filesystem::remove(file);
    const double total = double(state.iterations()) * count;
    state.counters["objects_per_s"] = total / objectSeconds;
    state.counters["rows_per_s"] = total / rowSeconds;
    state.counters["floor_rows_per_s"] = total / floorSeconds;
    state.counters["ratio_to_floor"] = rowSeconds / floorSeconds;
}
BENCHMARK(BM_ExchangeImport)->Arg(20000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

// An attribute query over a layer through the open database, against reading
// the same columns of the same rows straight from the server's SQLite file.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it as its administrator, one layer of
// 100,000 objects and its table "T" of one row per object (ID, N: i mod 1000,
// S: "a<i>" for every third object, else "b<i>").
//
// LayerQuery: each iteration runs {T.N} > 500 И Подобна({T.S}; 'a*') over the
// layer (timed: the object IDs and rows fetched, every row evaluated), then
// reads ID, N and S of every row of the table file with one prepared SELECT
// (the floor). Reported: objects/s of the query and of the floor, and
// ratio_to_floor = query time / floor time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchOpenDatabase.h"
#include "base/BinIds.h"
#include "base/ProgConfigs.h"
#include "db/sqlite/SQLiteHeader.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/Lists.h"
#include "queries/QueryResult.h"
#include "remote/DbClients.h"
#include "remote/DbInfo.h"
#include "server/DbUpgrades.h"

namespace korvo {
namespace {

constexpr int kQueryObjects = 100000;
constexpr int kQueryChunk = 10000;
constexpr const char* kQueryText = "{T.N} > 500 И Подобна({T.S}; 'a*')";

// Objects the query finds: N above 500 and every third one.
int ExpectedFound() {
    int found = 0;
    for (int i = 0; i < kQueryObjects; ++i) found += (i % 1000 > 500 && i % 3 == 0) ? 1 : 0;
    return found;
}

class TLayerQueryFixture {
public:
    TLayerQueryFixture() {
        MakeLayer();
    }
    TLayerQueryFixture(const TLayerQueryFixture&) = delete;
    TLayerQueryFixture& operator=(const TLayerQueryFixture&) = delete;

    const std::filesystem::path& DatabasePath() const noexcept { return open_.DatabasePath(); }

    int Run() {
        TStringList result;
        RunLayerQuery(kQueryText, &db_, layer_, &result);
        return result.Count();
    }

private:
    void MakeLayer() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        layer_ = db_.CreateLayer(db_.CreateVectMap(area->ID(), "Карта", 0, 1e9)->ID(), "Слой", 0, 1e9);
        const TBinId layerID = StrToBinId(layer_->ID()), sectorID = StrToBinId(layer_->RootSectorID());

        TSemDataClient& client = db_.SemDataClient();
        TSemTableDefUpdate update;
        update.Init("", "BENCH_T", "", "", SemLinkOneToOne, SemLinkOneToOne);
        AddFieldUpdate(update, "ID", TSemFieldType::FindByName("String"), true, 0, 12);
        AddFieldUpdate(update, "N", TSemFieldType::FindByName("Integer"), false, 0, 0);
        AddFieldUpdate(update, "S", TSemFieldType::FindByName("String"), false, 0, 20);
        client.UpdateTableDef(update, 0);

        for (int first = 0; first < kQueryObjects; first += kQueryChunk) {
            TObjectInfoUpdates infos;
            TDbTableChange insert;
            insert.Init(DbTableChangeInsert);
            insert.TableName = "BENCH_T";
            insert.FieldNames = {"ID", "N", "S"};
            for (int i = first; i < first + kQueryChunk; ++i) {
                const TBinId objectID{0x000A, uint32_t(i + 1)};
                infos.Updates.push_back({objectID, layerID, sectorID});
                std::string text(1, i % 3 == 0 ? 'a' : 'b');
                text += std::to_string(i);
                insert.Rows.push_back({Variant(BinIdToStr(objectID)), Variant(int32_t(i % 1000)), Variant(text)});
            }
            db_.DbClient().UpdateObjectInfos(infos);
            client.ApplyDataChange(insert, 0);
        }
        db_.CreateSemTable(layer_->ID(), "T", "BENCH_T", SemLinkOneToOne);
    }

    bench::TBenchOpenDatabase open_{"korvo-layer-query"};
    TGisDatabase& db_ = open_.Db();
    TLayer* layer_ = nullptr;
};

TLayerQueryFixture& LayerQueryFixture() {
    static const std::unique_ptr<TLayerQueryFixture> fixture = std::make_unique<TLayerQueryFixture>();
    return *fixture;
}

// The floor: ID, N and S of every row read straight from the database file.
class TTableRowsFloor {
public:
    explicit TTableRowsFloor(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &handle_) != SQLITE_OK) throw std::runtime_error("cannot open the database");
        const std::string sql = "SELECT ID, N, S FROM BENCH_T";
        if (sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle_));
    }
    ~TTableRowsFloor() {
        sqlite3_finalize(stmt_);
        sqlite3_close(handle_);
    }
    TTableRowsFloor(const TTableRowsFloor&) = delete;
    TTableRowsFloor& operator=(const TTableRowsFloor&) = delete;

    // The rows read; each text copied into a buffer that keeps its capacity.
    int ReadAll() {
        int rows = 0;
        while (sqlite3_step(stmt_) == SQLITE_ROW) {
            id_.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)));
            const int n = sqlite3_column_int(stmt_, 1);
            text_.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 2)));
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(id_.data());
            benchmark::DoNotOptimize(text_.data());
            ++rows;
        }
        sqlite3_reset(stmt_);
        return rows;
    }

private:
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string id_, text_;
};

void BM_LayerQuery(benchmark::State& state) {
    TLayerQueryFixture& fixture = LayerQueryFixture();
    TTableRowsFloor floor(fixture.DatabasePath());
    const int expected = ExpectedFound();
    using Clock = std::chrono::steady_clock;
    const auto secondsOf = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double querySeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point queryStart = Clock::now();
        const int found = fixture.Run();
        const Clock::time_point floorStart = Clock::now();
        const int rows = floor.ReadAll();
        const Clock::time_point floorEnd = Clock::now();
        if (found != expected || rows != kQueryObjects) state.SkipWithError("wrong number of objects");
        querySeconds += secondsOf(queryStart, floorStart);
        floorSeconds += secondsOf(floorStart, floorEnd);
        state.SetIterationTime(secondsOf(queryStart, floorStart));
    }
    const double objects = double(state.iterations()) * kQueryObjects;
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_s"] = objects / querySeconds;
    state.counters["floor_objects_per_s"] = objects / floorSeconds;
    state.counters["ratio_to_floor"] = querySeconds / floorSeconds;
}
BENCHMARK(BM_LayerQuery)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo

// Loading the map objects of a layer's sectors through the open database,
// against raw SQLite reads of the same geometry blocks in the same run.
//
// Made once, outside the timed part: a data server of the real server objects
// over loopback, a database opened on it as its administrator, one layer with
// one geometry style and 400 sectors of 250 objects each (100,000 objects of
// one closed ten-vertex shape), written through SaveObjects.
//
// SectorObjectsLoad: each iteration unloads every sector (not timed), reads
// the 400 blocks straight from the database file (the floor: one prepared
// "SELECT OBJECTS FROM KORVO_SECTORS WHERE ID=?" per sector, its blob copied
// into a reused buffer), fetches them once through the session without decoding (fetch_ms,
// for scale), then loads every sector as a map load does, all of them with
// LoadSectors (timed), once more one by one with GetObjects (one_by_one_ms),
// and decodes the fetched blocks without the server (decode_ms), both for scale. Reported:
// shapes/s and MB/s of the load and of the floor, ratio_of_floor_rate =
// floor time / load time (the load's rate as a share of the floor's; 1
// would match it) and ratio_to_floor = load time / floor time.
//
// SectorObjectsMemory: GetUsedMemory held per 1,000,000 vertices after the
// layer is loaded with the contours as read (packed) and after every contour
// is unpacked.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchOpenDatabase.h"
#include "base/BinIds.h"
#include "base/CacheManagers.h"
#include "base/ProgConfigs.h"
#include "db/sqlite/SQLiteHeader.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Sectors.h"
#include "model/Styles.h"
#include "remote/DbClients.h"
#include "remote/DbInfo.h"
#include "server/DbUpgrades.h"

namespace korvo {
namespace {

constexpr int kLoadSectors = 400;
constexpr int kLoadObjectsPerSector = 250;
constexpr int kLoadVerticesPerShape = 10;
constexpr double kLoadShapes = double(kLoadSectors) * kLoadObjectsPerSector;
constexpr double kLoadVertices = kLoadShapes * kLoadVerticesPerShape;

// The server, the open database and the layer's sectors.
class TSectorLoadFixture {
public:
    TSectorLoadFixture() {
        MakeLayer();
        Sectors().FreeMemory();
    }
    ~TSectorLoadFixture() {
        sectorIDs_.clear();
        db_.SetActive(false);
    }
    TSectorLoadFixture(const TSectorLoadFixture&) = delete;
    TSectorLoadFixture& operator=(const TSectorLoadFixture&) = delete;

    TSectorProvider& Sectors() { return static_cast<TSectorProvider&>(db_.GetProvider(sokSectors)); }
    const std::vector<std::string>& SectorIDs() const noexcept { return sectorIDs_; }
    const std::filesystem::path& DatabasePath() const noexcept { return open_.DatabasePath(); }

    // Every sector loaded as a map's load does, all together; answers the bytes of their blocks.
    int64_t LoadAll() {
        std::vector<ComPtr<TSector>> sectors;
        sectors.reserve(sectorIDs_.size());
        for (const std::string& id : sectorIDs_) sectors.push_back(Sectors().AcquireSector(id));
        Sectors().LoadSectors(sectors);
        return LoadedBytes(sectors);
    }
    // Every sector loaded on its own, one after the other.
    int64_t LoadEach() {
        std::vector<ComPtr<TSector>> sectors;
        for (const std::string& id : sectorIDs_) {
            sectors.push_back(Sectors().AcquireSector(id));
            sectors.back()->GetObjects();
        }
        return LoadedBytes(sectors);
    }
    // The blocks fetched from the server through the session, nothing decoded.
    using TBlocks = std::vector<TSharedBytes>;
    TBlocks FetchAll() {
        TDbClient& client = db_.DbClient();
        TBlocks blocks;
        blocks.reserve(sectorIDs_.size());
        for (const std::string& id : sectorIDs_)
            blocks.push_back(TSharedBytes::Of(client.MapObjects.GetSectorData(id)));
        return blocks;
    }
    void FetchTurn() {
        db_.DbClient().MapObjects.GetSectorDataInTurn(sectorIDs_, [](size_t, const TSharedBytes& b) { benchmark::DoNotOptimize(b.Data); });
    }
    // The fetched blocks decoded into their sectors, nothing fetched.
    void DecodeAll(const TBlocks& blocks) {
        for (size_t i = 0; i < sectorIDs_.size(); ++i) Sectors().AcquireSector(sectorIDs_[i])->LoadBlock(blocks[i]);
    }
    // Shapes and vertices of the loaded sectors; the contours are unpacked.
    void CountLoaded(double& shapes, double& vertices) {
        shapes = vertices = 0;
        for (const std::string& id : sectorIDs_) {
            const ComPtr<TSector> sector = Sectors().AcquireSector(id);
            const TMapObjectList* list = sector->Objects();
            if (!list) continue;
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                const TShapeList& objectShapes = list->GetItem(i)->Shapes();
                for (int32_t k = 0; k < objectShapes.GetCount(); ++k) {
                    shapes += 1;
                    vertices += objectShapes.GetShape(k)->Contour().GetVertexCount();
                }
            }
        }
    }

private:
    static int64_t LoadedBytes(const std::vector<ComPtr<TSector>>& sectors) {
        int64_t bytes = 0;
        for (const ComPtr<TSector>& sector : sectors) bytes += sector->LoadedSize;
        return bytes;
    }

    // The layer with its style; the root sector and 399 more, 250 objects each.
    void MakeLayer() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 4000, 4000}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        TStyle* style = db_.CreateStyle(layer->ID(), "Граница", zestDefineGeometry, {});
        const std::string layerID = layer->ID();
        uint32_t objectNumber = 0;
        for (int s = 0; s < kLoadSectors; ++s) {
            ComPtr<TSector> sector;
            const bool root = s == 0;
            if (root) {
                sector = Sectors().AcquireSector(layer->RootSectorID());
            } else {
                sector = ComPtr<TSector>(
                    static_cast<TSector*>(Sectors().CreateObject(db_.DbClient().GenerateID(), 0)));
                sector->LayerID = layerID;
            }
            const double x = (s % 20) * 200.0, y = (s / 20) * 200.0;
            if (!root) sector->Bounds = {x, y, x + 200, y + 200};
            sector->ResetObjects();
            TMapObjectList& list = *sector->Objects();
            for (int i = 0; i < kLoadObjectsPerSector; ++i) {
                const ComPtr<TMapObject> object(new TMapObject(list.StyleProvider()));
                object->ID = BinIdToStr(TBinId{0x0A, ++objectNumber});
                const double ox = x + (i % 16) * 12.0, oy = y + (i / 16) * 12.0;
                object->Bounds = {ox, oy, ox + 10, oy + 10};
                auto shape = std::make_unique<TShape>(list.StyleProvider());
                ContoursAndComplex::TContour& contour = shape->Contour();
                contour.MoveTo({ox, oy});
                for (int v = 1; v < kLoadVerticesPerShape; ++v)
                    contour.LineTo({ox + v, oy + (v % 2 == 0 ? 0.0 : 10.0 - v)});
                contour.CloseLine();
                shape->SetStyle(style);
                object->Shapes().Add(std::move(shape));
                list.Add(object.Get());
            }
            if (root)
                sector->SaveObjects();
            else
                sector->Append(); // writes the block after the record
            sectorIDs_.push_back(sector->ID());
        }
    }

    bench::TBenchOpenDatabase open_{"korvo-sector-load"};
    TGisDatabase& db_ = open_.Db();
    std::vector<std::string> sectorIDs_;
};

TSectorLoadFixture& SectorLoadFixture() {
    static const std::unique_ptr<TSectorLoadFixture> fixture = std::make_unique<TSectorLoadFixture>();
    return *fixture;
}

// The floor: the blocks of the sectors read straight from the database file.
class TSectorBlobFloor {
public:
    explicit TSectorBlobFloor(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &handle_) != SQLITE_OK)
            throw std::runtime_error("cannot open the database");
        const std::string sql = "SELECT OBJECTS FROM KORVO_SECTORS WHERE ID=?";
        if (sqlite3_prepare_v2(handle_, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle_));
    }
    ~TSectorBlobFloor() {
        sqlite3_finalize(stmt_);
        sqlite3_close(handle_);
    }
    TSectorBlobFloor(const TSectorBlobFloor&) = delete;
    TSectorBlobFloor& operator=(const TSectorBlobFloor&) = delete;

    // The bytes of all blocks read. Each is copied into one buffer that keeps
    // its capacity, so that the floor does not depend on the state of the heap.
    int64_t ReadAll(const std::vector<std::string>& ids) {
        int64_t bytes = 0;
        for (const std::string& id : ids) {
            sqlite3_bind_text(stmt_, 1, id.c_str(), int(id.size()), SqliteTransient());
            block_.clear();
            if (sqlite3_step(stmt_) == SQLITE_ROW) {
                const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, 0));
                block_.assign(data, data + sqlite3_column_bytes(stmt_, 0));
            }
            sqlite3_reset(stmt_);
            bytes += int64_t(block_.size());
            benchmark::DoNotOptimize(block_.data());
        }
        return bytes;
    }

private:
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<uint8_t> block_;
};

void BM_SectorObjectsLoad(benchmark::State& state) {
    TSectorLoadFixture& fixture = SectorLoadFixture();
    TSectorBlobFloor floor(fixture.DatabasePath());
    using Clock = std::chrono::steady_clock;
    const auto secondsOf = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double loadSeconds = 0, floorSeconds = 0, fetchSeconds = 0, eachSeconds = 0, decodeSeconds = 0, turnSeconds = 0;
    int64_t loadBytes = 0, floorBytes = 0;
    for (auto _ : state) {
        fixture.Sectors().FreeMemory();
        const Clock::time_point floorStart = Clock::now();
        floorBytes += floor.ReadAll(fixture.SectorIDs());
        const Clock::time_point fetchStart = Clock::now();
        const TSectorLoadFixture::TBlocks blocks = fixture.FetchAll();
        const Clock::time_point loadStart = Clock::now();
        loadBytes += fixture.LoadAll();
        const Clock::time_point loadEnd = Clock::now();
        fixture.Sectors().FreeMemory();
        const Clock::time_point eachStart = Clock::now();
        fixture.LoadEach();
        eachSeconds += secondsOf(eachStart, Clock::now());
        fixture.Sectors().FreeMemory();
        const Clock::time_point decodeStart = Clock::now();
        fixture.DecodeAll(blocks);
        decodeSeconds += secondsOf(decodeStart, Clock::now());
        const Clock::time_point turnStart = Clock::now();
        fixture.FetchTurn();
        turnSeconds += secondsOf(turnStart, Clock::now());
        floorSeconds += secondsOf(floorStart, fetchStart);
        fetchSeconds += secondsOf(fetchStart, loadStart);
        loadSeconds += secondsOf(loadStart, loadEnd);
        state.SetIterationTime(secondsOf(loadStart, loadEnd));
    }
    double shapes = 0, vertices = 0;
    fixture.CountLoaded(shapes, vertices);
    if (shapes != kLoadShapes || vertices != kLoadVertices) state.SkipWithError("not every shape was loaded");
    fixture.Sectors().FreeMemory();
    const double allShapes = double(state.iterations()) * kLoadShapes;
    constexpr double kMB = 1024.0 * 1024.0;
    state.SetItemsProcessed(int64_t(allShapes));
    state.counters["load_shapes_per_s"] = allShapes / loadSeconds;
    state.counters["load_MB_per_s"] = double(loadBytes) / kMB / loadSeconds;
    state.counters["floor_shapes_per_s"] = allShapes / floorSeconds;
    state.counters["floor_MB_per_s"] = double(floorBytes) / kMB / floorSeconds;
    state.counters["ratio_of_floor_rate"] = floorSeconds / loadSeconds;
    state.counters["ratio_to_floor"] = loadSeconds / floorSeconds;
    state.counters["fetch_ms"] = fetchSeconds * 1000 / double(state.iterations());
    state.counters["one_by_one_ms"] = eachSeconds * 1000 / double(state.iterations());
    state.counters["decode_ms"] = decodeSeconds * 1000 / double(state.iterations());
    state.counters["turn_ms"] = turnSeconds * 1000 / double(state.iterations());
    state.counters["block_MB"] = double(loadBytes) / kMB / double(state.iterations());
}
BENCHMARK(BM_SectorObjectsLoad)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SectorObjectsMemory(benchmark::State& state) {
    TSectorLoadFixture& fixture = SectorLoadFixture();
    // One load first, so that the server's block cache holds the layer.
    fixture.LoadAll();
    fixture.Sectors().FreeMemory();
    double packedPerMillion = 0, unpackedPerMillion = 0;
    for (auto _ : state) {
        fixture.Sectors().FreeMemory();
        const double before = double(GetUsedMemory());
        fixture.LoadAll();
        const double packed = double(GetUsedMemory());
        // Counting the vertices unpacks the contours.
        double shapes = 0, vertices = 0;
        fixture.CountLoaded(shapes, vertices);
        const double unpacked = double(GetUsedMemory());
        if (vertices != kLoadVertices) state.SkipWithError("not every vertex was loaded");
        packedPerMillion = (packed - before) / vertices * 1e6;
        unpackedPerMillion = (unpacked - before) / vertices * 1e6;
    }
    fixture.Sectors().FreeMemory();
    constexpr double kMB = 1024.0 * 1024.0;
    state.counters["packed_MB_per_1M_vertices"] = packedPerMillion / kMB;
    state.counters["unpacked_MB_per_1M_vertices"] = unpackedPerMillion / kMB;
    state.counters["packed_bytes_per_vertex"] = packedPerMillion / 1e6;
    state.counters["unpacked_bytes_per_vertex"] = unpackedPerMillion / 1e6;
}
BENCHMARK(BM_SectorObjectsMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvo


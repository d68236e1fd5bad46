// The attribute-data preloader against the built KorvoServer: 250 objects in
// query order, batches of 100, the attribute requests counted on the
// session's database interface; batches of the query strategy, a second
// table of the same batch, objects without rows, and the notifications that
// drop cached rows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemDataPreloaders.h"
#include "support/ForwardingServerDb.h"
#include "support/MessageOf.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

std::string PreloadID(int number) {
    const std::string digits = std::to_string(number);
    return "0001F" + std::string(7 - digits.size(), '0') + digits;
}

// The IDs 1 .. count in ascending order.
std::vector<std::string> PreloadIDs(int count) {
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i) ids.push_back(PreloadID(i));
    return ids;
}

ComPtr<TQueryStrategy> QueryOf(const std::vector<std::string>& ids) {
    TStringList lines;
    for (const std::string& id : ids) lines.Add(id);
    const ComPtr<TQueryStrategy> strategy(new TQueryStrategy);
    strategy->Initialize(&lines);
    return strategy;
}

TEST(SemDataPreloaderTest, QueryBatchesAreTheBlocksHoldingTheID) {
    const ComPtr<TQueryStrategy> strategy = QueryOf(PreloadIDs(250));
    const auto batch = [&](const std::string& id) {
        std::vector<std::string> out{"stale"};
        strategy->GetBatch(id, 100, out);
        return out;
    };
    const struct {
        int Asked;
        int First;
        int Last;
    } rows[] = {{120, 101, 200}, {250, 201, 250}, {1, 1, 100}, {100, 1, 100}, {101, 101, 200}};
    for (const auto& row : rows) {
        const std::vector<std::string> got = batch(PreloadID(row.Asked));
        ASSERT_EQ(got.size(), size_t(row.Last - row.First + 1)) << row.Asked;
        EXPECT_EQ(got.front(), PreloadID(row.First));
        EXPECT_EQ(got.back(), PreloadID(row.Last));
    }
    EXPECT_EQ(batch("0001F0999999"), std::vector<std::string>{"0001F0999999"});
    // The lines are searched as they stand: an unsorted list misses nothing.
    const ComPtr<TQueryStrategy> unsorted = QueryOf({PreloadID(9), PreloadID(3), PreloadID(5)});
    std::vector<std::string> out;
    unsorted->GetBatch(PreloadID(5), 2, out);
    EXPECT_EQ(out, std::vector<std::string>{PreloadID(5)});
    unsorted->GetBatch(PreloadID(3), 2, out);
    EXPECT_EQ(out, (std::vector<std::string>{PreloadID(9), PreloadID(3)}));

    TObject notLines;
    EXPECT_EQ(MessageOf<Exception>([&] { strategy->Initialize(&notLines); }),
              "TQueryStrategy.Initialize: ожидается TStrings");
}

class SemDataPreloaderServerTest : public KorvoDbServerTest<> {
protected:
    SemDataPreloaderServerTest() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
        TLayer* layer = db_.CreateLayer(map->ID(), "Слой", 0, 0);
        for (const char* name : {"PRELOAD_A", "PRELOAD_B"}) {
            MakeSemTablesTable(db_.SemDataClient(), name, {{"ID", "String", 12}, {"NAME", "String", 40}});
            TVariantTable rows;
            // Object 77 has no rows.
            for (int i = 1; i <= 250; ++i)
                if (i != 77) rows.push_back({Variant(PreloadID(i)), Variant(std::string(name) + std::to_string(i))});
            InsertSemTablesRows(db_.SemDataClient(), name, {"ID", "NAME"}, rows);
            tables_.push_back(db_.CreateSemTable(layer->ID(), name, name, SemLinkOneToOne));
        }
        // The field descriptions and the tables' definitions are loaded
        // before the requests are counted (a new table empties the definitions).
        for (TSemTable* table : tables_) {
            table->GetFieldInfos();
            db_.SemDataClient().GetTableDef(table->TableName);
        }
        preloader_ = ComPtr<TSemDataPreloader>(new TSemDataPreloader(*db_.DbIntfs().GetDbIntf(), 100));
        preloader_->SetStrategy(QueryOf(PreloadIDs(250)).Get());

        TDbClient& client = db_.DbClient();
        real_ = client.Db;
        recorder_ = ComPtr<TForwardingServerDb>(new TForwardingServerDb(real_));
        recorder_->OnXmlRequest = [this](std::string_view request) {
            requests_ += request.starts_with(kSemDataRequestHead);
        };
        client.Db = ComPtr<IKorvoServerDb>(recorder_.Get());
    }
    ~SemDataPreloaderServerTest() override {
        db_.DbClient().Db = real_;
        preloader_.Reset();
    }

    // The requests one load made.
    int Load(int number, int table = 0) {
        requests_ = 0;
        preloader_->LoadObjectData(PreloadID(number), *tables_[size_t(table)]);
        return requests_;
    }
    bool Cached(int number, int table = 0) {
        return preloader_->Cache().Find(PreloadID(number), tables_[size_t(table)]) != nullptr;
    }

    std::vector<TSemTable*> tables_;
    ComPtr<TSemDataPreloader> preloader_;
    ComPtr<IKorvoServerDb> real_;
    ComPtr<TForwardingServerDb> recorder_;
    int requests_ = 0;
};

TEST_F(SemDataPreloaderServerTest, OneRequestLoadsTheBlockOfTheAskedObject) {
    EXPECT_EQ(Load(120), 1);
    EXPECT_EQ(preloader_->LastBatch().front(), PreloadID(101));
    EXPECT_EQ(preloader_->LastBatch().back(), PreloadID(200));
    for (const int loaded : {101, 150, 200}) EXPECT_TRUE(Cached(loaded)) << loaded;
    for (const int missing : {100, 201}) EXPECT_FALSE(Cached(missing)) << missing;
    EXPECT_EQ(Load(150), 0);

    const SemDataPreloads::TObjectSemData& data = preloader_->LoadObjectData(PreloadID(150), *tables_[0]);
    ASSERT_EQ(data.Records.size(), 1u);
    ASSERT_EQ(data.Records[0].size(), 2u);
    EXPECT_EQ(data.Records[0][1].Value.AsString(), "PRELOAD_A150");
    EXPECT_EQ(data.Records[0][1].Value.Type(), varOleStr);
    EXPECT_FALSE(data.Records[0][1].Modified);
    EXPECT_EQ(data.SimidIndex, -1);

    EXPECT_EQ(Load(250), 1);
    EXPECT_TRUE(Cached(201));
    EXPECT_TRUE(Cached(101)); // the first block stays
    EXPECT_EQ(preloader_->LastBatch().size(), 50u);

    // An object the query does not hold is loaded alone.
    requests_ = 0;
    preloader_->LoadObjectData("0001F0999999", *tables_[0]);
    EXPECT_EQ(requests_, 1);
    EXPECT_EQ(preloader_->LastBatch(), std::vector<std::string>{"0001F0999999"});
    EXPECT_TRUE(preloader_->LoadObjectData("0001F0999999", *tables_[0]).Records.empty());
    // An object of the batch without rows has data without records.
    EXPECT_EQ(Load(77), 1);
    EXPECT_TRUE(preloader_->LoadObjectData(PreloadID(77), *tables_[0]).Records.empty());
}

TEST_F(SemDataPreloaderServerTest, ASecondTableLoadsTheSameBatchForThatTableOnly) {
    EXPECT_EQ(Load(120), 1);
    // Rows dropped for one object of the batch in the first table.
    preloader_->Cache().RemoveObject(PreloadID(130));
    EXPECT_EQ(Load(120, 1), 1);
    for (const int loaded : {101, 130, 200}) EXPECT_TRUE(Cached(loaded, 1)) << loaded;
    EXPECT_FALSE(Cached(130, 0));
    // The first table's missing object comes with the rest of the batch still missing there: itself.
    EXPECT_EQ(Load(130, 0), 1);
    EXPECT_EQ(preloader_->LoadObjectData(PreloadID(130), *tables_[1]).Records[0][1].Value.AsString(),
              "PRELOAD_B130");
    EXPECT_EQ(preloader_->TableInfoCount(), 2);
}

TEST_F(SemDataPreloaderServerTest, UpdatesAndStructureChangesDropTheCachedRows) {
    EXPECT_EQ(Load(120), 1);
    TDbClient& client = db_.DbClient();
    // Another session's update (code 1) and delete (2) reach the client on its map-object channel.
    client.MapObjectsNotifyList.Notify(1, PreloadID(120), false, 0, 0, "");
    client.MapObjectsNotifyList.Notify(2, PreloadID(121), false, 0, 0, "");
    client.MapObjectsNotifyList.Notify(3, PreloadID(122), false, 0, 0, "");
    EXPECT_FALSE(Cached(120));
    EXPECT_FALSE(Cached(121));
    EXPECT_TRUE(Cached(122));
    EXPECT_EQ(Load(120), 1);
    EXPECT_TRUE(Cached(120));

    // Data changes (kind 5) keep the rows; a structure change (4) drops the table's.
    client.DbTableNotifyList.Notify(true, 5, TDbTableChangeArray{}, 0, "preload_a", "");
    EXPECT_TRUE(Cached(150));
    client.DbTableNotifyList.Notify(true, 4, TDbTableChangeArray{}, 0, "preload_a", "");
    EXPECT_FALSE(Cached(150));
    EXPECT_EQ(preloader_->TableInfoCount(), 0);
    EXPECT_EQ(preloader_->Cache().ObjectCount(), 0u);
}

TEST_F(SemDataPreloaderServerTest, ADeletedTableLeavesNoDanglingInfo) {
    EXPECT_EQ(Load(120, 1), 1);
    ASSERT_EQ(preloader_->TableInfoCount(), 1);
    // The deleted table's info and rows go with it, so a later notice of its
    // name finds no info pointing at the freed table.
    tables_[1]->Delete();
    tables_.pop_back();
    EXPECT_EQ(preloader_->TableInfoCount(), 0);
    EXPECT_EQ(preloader_->Cache().ObjectCount(), 0u);
    db_.DbClient().DbTableNotifyList.Notify(true, 4, TDbTableChangeArray{}, 0, "PRELOAD_B", "");
    Load(120);
    EXPECT_TRUE(Cached(120));
}

} // namespace
} // namespace korvo::test

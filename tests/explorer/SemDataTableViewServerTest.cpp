// The attribute grid view against the built KorvoServer: an edit reaches the
// table (a second client reads it), the view's own change coming back is not
// applied again, another client's change is applied to the rows, and a large
// value that the rows hold as not loaded is fetched from the table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "explorer/SemGridTesting.h"
#include "model/GisDatabases.h"
#include "platform/UIServices.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

class TGridErrorRecorder final : public TUIServices {
public:
    std::vector<std::string> Errors;
    void ShowError(const std::string& text) override { Errors.push_back(text); }
};

// The test grid sending through the database and fetching from it.
class TServerGridView final : public TTestGridView {
public:
    using TTestGridView::TTestGridView;
    void SendChanges(const TDbTableChangeArray& changes) override { TSemDataTableView::SendChanges(changes); }
    bool ShowsTable(const std::string&, const std::string& tableName) override {
        return AnsiSameText(tableName, TableName);
    }
    Variant StoredValue(int record, const TGridColumn* column) {
        return TSemDataTableView::FetchNotLoadedValue(record, column);
    }
};

class SemDataTableViewServerTest : public ::testing::Test {
protected:
    SemDataTableViewServerTest() {
        info_ = FixtureDbInfo(server_);
        previousServices_ = SetUIServices(errors_);
        SetPrompter(prompter_);
    }
    ~SemDataTableViewServerTest() override {
        SetPrompter(nullptr);
        SetUIServices(previousServices_);
        EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
        EXPECT_EQ(prompter_->Shown, std::vector<std::string>{});
    }
    bool Until(TGisDatabase& db, const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            db.DbClient().ProcessServerMessages();
            Application().ProcessMessages();
            return done();
        });
    }

    const std::shared_ptr<TGridErrorRecorder> errors_ = std::make_shared<TGridErrorRecorder>();
    const std::shared_ptr<TGridRecordingPrompter> prompter_ = std::make_shared<TGridRecordingPrompter>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TSemTablesSession session_;
    TGisDatabase& db_ = session_.Db;
};

TEST_F(SemDataTableViewServerTest, EditsReachTheTableAndOnlyOtherChangesComeBack) {
    // Row changes announced, by change kind.
    std::map<uint8_t, int> announced;
    TDbTableNotifyClient counter([&](bool, int32_t kind, const TDbTableChangeArray& changes, int32_t,
                                     const std::string&, const std::string&) {
        if (kind == 5 && !changes.empty()) ++announced[changes.front().Kind];
    });
    db_.DbClient().DbTableNotifyList.AddClient(&counter);
    session_.Open(*info_);
    TSemDataClient& client = db_.SemDataClient();
    MakeSemTablesTable(client, "ROADS", {{"ID", "Integer"}, {"NAME", "String", 60}, {"NOTE", "Memo"}});
    InsertSemTablesRows(client, "ROADS", {"ID", "NAME", "NOTE"},
                        {{Variant(1), Variant("Лесная"), Variant("длинный текст")},
                         {Variant(2), Variant("Полевая"), Variant::Null()}});
    // The rows' own announcement is heard before the view exists.
    ASSERT_TRUE(Until(db_, [&] { return announced[DbTableChangeInsert] == 1; }));
    TServerGridView view({{"ID", "Integer"}, {"NAME", "String"}, {"NOTE", "Memo"}}, &db_);
    for (const auto& row : client.SelectAllRows("ROADS", {"ID", "NAME", "NOTE"}, false)) view.AddRecord(row);
    ASSERT_EQ(view.DataController().RecordCount(), 2);
    ASSERT_TRUE(IsNotLoadedValue(view.GetCellValue(0, view.Column(2))));
    EXPECT_EQ(view.StoredValue(0, view.Column(2)).AsString(), "длинный текст");

    view.EditCell(0, 1, QString::fromUtf8("Лесная улица"));
    TSemTablesSession second;
    MakeTestUser(db_.DbClient(), "Петров");
    second.Open(*info_, "Петров");
    EXPECT_EQ(second.Client().SelectValue("ROADS", "NAME", {Variant(1)}, {"ID"}).AsString(), "Лесная улица");

    // The own change comes back and is not applied again.
    ASSERT_TRUE(Until(db_, [&] { return announced[DbTableChangeUpdate] == 1; }));
    EXPECT_EQ(view.Updates, 0);
    EXPECT_EQ(view.NotifyCount(), 0);

    // Another client's change is applied to the rows.
    TDbTableChange change;
    change.InitUpdate("", "ROADS", 0, {"NAME"}, {"ID"});
    change.AddRow({Variant(2), Variant("Садовая")});
    second.Client().ApplyDataChange(change, NewSemSender());
    ASSERT_TRUE(Until(db_, [&] { return view.Updates == 1; }));
    EXPECT_EQ(view.GetCellValue(1, view.Column(1)).AsString(), "Садовая");
    EXPECT_EQ(view.NotifyCount(), 1);
    counter.DetachAll();
}

// Another user stored a value in a cell this view still shows empty: the
// view's edit of it is refused naming him, what he stored and what was
// typed; the cell shows his value and the table keeps it.
TEST_F(SemDataTableViewServerTest, AnEditOfAValueStoredMeanwhileIsRefusedAndTheCellShowsIt) {
    session_.Open(*info_);
    TSemDataClient& client = db_.SemDataClient();
    MakeSemTablesTable(client, "ROADS", {{"ID", "Integer"}, {"NAME", "String", 60}});
    InsertSemTablesRows(client, "ROADS", {"ID", "NAME"}, {{Variant(1), Variant::Null()}});
    TServerGridView view({{"ID", "Integer"}, {"NAME", "String"}}, &db_);
    for (const auto& row : client.SelectAllRows("ROADS", {"ID", "NAME"}, false))
        view.AddRecord(row);
    TSemTablesSession second;
    MakeTestUser(db_.DbClient(), "Петров");
    second.Open(*info_, "Петров");
    TDbTableChange change;
    change.InitUpdate("", "ROADS", 0, {"NAME"}, {"ID"});
    change.AddRow({Variant(1), Variant("Иванов")});
    change.SetRowSeenValues(0, {Variant::Null()});
    second.Client().ApplyDataChange(change, NewSemSender());

    view.EditCell(0, 1, QString::fromUtf8("Сидоров"));
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    const std::string& text = prompter_->Shown[0];
    for (const char* part : {"Значение поля «NAME» не сохранено", "пользователь «Петров» в ",
                             "Сейчас в базе: «Иванов»", "Вы ввели: «Сидоров»"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
    EXPECT_EQ(view.GetCellValue(0, view.Column(1)).AsString(), "Иванов");
    EXPECT_EQ(second.Client().SelectValue("ROADS", "NAME", {Variant(1)}, {"ID"}).AsString(), "Иванов");
    prompter_->Shown.clear();
}

} // namespace
} // namespace korvo::test

// The database integrity check against the built KorvoServer: a layer of five
// objects with a one-to-one table that has one extra and one missing row (and
// one row whose ID is longer than 12 characters) and a one-to-many table with
// several rows per object; repairs made automatically or refused; a failing
// table reported while the next is checked; and "Прервать" in the window
// stopping after the current table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "base/BinIds.h"
#include "baseui/Prompter.h"
#include "desktop/IntegrityCheckingForms.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemTables.h"
#include "remote/DbClients.h"
#include "platform/Exceptions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Runs the integrity checker over small layers whose tables have known extra and absent rows, and
// compares its messages, questions and the rows left in the database. The fixture opens a session
// on a test server, and its helpers create layers, objects and tables through it. Most tests run
// the checker with hooks that record into the fixture's vectors; the last one runs it through the
// window, whose question goes to the prompter defined here. That prompter answers yes to whatever
// it is asked and keeps the texts.
class TIntegrityPrompter final : public TPrompter {
public:
    std::vector<std::string> Shown;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return IDYES;
    }
};

// The first part is fixed, so two layers given the same numbers would share object IDs. A test
// with two layers uses separate ranges, such as 1..2 and 10..11.
std::string IntegrityObjectID(uint32_t number) { return BinIdToStr(TBinId{0x0009, number}); }

class IntegrityCheckServerTest : public ::testing::Test {
protected:
    // The prompter is in place before the session opens. The area and map made here are the
    // parents of each layer a test creates.
    IntegrityCheckServerTest() {
        SetPrompter(prompter_);
        info_ = FixtureDbInfo(server_);
        session_.Open(*info_);
        area_ = Db().CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        map_ = Db().CreateVectMap(area_->ID(), "Карта", 0, 1);
    }
    // Runs before the members are destroyed, so the session and the server shut down with no
    // prompter set.
    ~IntegrityCheckServerTest() override { SetPrompter(nullptr); }

    TGisDatabase& Db() { return session_.Db; }
    TSemDataClient& Client() { return session_.Client(); }

    // Registers bare object records without shapes, numbered upwards from firstObject: 10 and 4
    // give objects 10 to 13.
    TLayer* MakeLayer(const std::string& name, uint32_t firstObject, uint32_t objects) {
        TLayer* const layer = Db().CreateLayer(map_->ID(), name, 0, 1);
        for (uint32_t i = 0; i < objects; ++i)
            Db().DbClient().MapObjects.UpdateObjectInfo(IntegrityObjectID(firstObject + i), layer->ID(),
                                                        layer->RootSectorID());
        return layer;
    }
    // A one-to-one table over tableName with the given IDs.
    TSemTable* MakeOneToOne(TLayer& layer, const std::string& caption, const std::string& tableName,
                            const std::vector<std::string>& ids) {
        // The ID column is 20 wide, more than the 12 characters of an object ID, so that an ID
        // with "ZZ" after it can be stored.
        MakeSemTablesTable(Client(), tableName, {{"ID", "String", 20}, {"N", "Integer"}});
        TVariantTable rows;
        for (size_t i = 0; i < ids.size(); ++i) rows.push_back({Variant(ids[i]), Variant(int32_t(i))});
        if (!rows.empty()) InsertSemTablesRows(Client(), tableName, {"ID", "N"}, rows);
        // The caption appears in the checker's messages, while tableName is what the rows are read
        // from.
        return Db().CreateSemTable(layer.ID(), caption, tableName, SemLinkOneToOne);
    }
    std::vector<std::string> TableIDs(const std::string& tableName) {
        std::vector<std::string> ids;
        for (const TVariantDynArray& row : Client().SelectAllRows(tableName, {"ID"}, false))
            ids.push_back(row[0].AsString());
        // Sorted, because the server's row order is not part of what the tests compare.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Layer "Слой" of objects 1..5: table "Участки" (one-to-one) holds 1, 2,
    // 3, object 4's ID with "ZZ" after it and an extra "ЛИШНИЙ", so 5 is
    // missing; table "Обходы" (one-to-many) holds two rows for 1 and one for 2.
    void MakeStandardLayer() {
        TLayer* const layer = MakeLayer("Слой", 1, 5);
        MakeOneToOne(*layer, "Участки", "INTEG_A",
                     {IntegrityObjectID(1), IntegrityObjectID(2), IntegrityObjectID(3), IntegrityObjectID(4) + "ZZ",
                      "ЛИШНИЙ"});
        MakeSemTablesTable(Client(), "INTEG_M", {{"ID", "String", 12}, {"SIMID", "Integer"}}, SemLinkOneToMany);
        InsertSemTablesRows(Client(), "INTEG_M", {"ID", "SIMID"},
                            {{Variant(IntegrityObjectID(1)), Variant(1)},
                             {Variant(IntegrityObjectID(1)), Variant(2)},
                             {Variant(IntegrityObjectID(2)), Variant(1)}});
        Db().CreateSemTable(layer->ID(), "Обходы", "INTEG_M", SemLinkOneToMany);
    }

    // A checker whose memo and questions go into Results and Questions.
    std::unique_ptr<TIntegrityChecker> Checker(bool answer) {
        // The hooks capture the fixture by pointer and the answer by value, since they are called
        // after this function has returned.
        TIntegrityCheckHooks hooks;
        hooks.AddResult = [this](const std::string& line) { Results.push_back(line); };
        hooks.AskYesNo = [this, answer](const std::string& question) {
            Questions.push_back(question);
            return answer;
        };
        hooks.ShowProgress = [this](int percent) { Progress.push_back(percent); };
        // Handed back without being run, so a test can set AutoFix first.
        return std::make_unique<TIntegrityChecker>(Db(), std::move(hooks));
    }

    // These collect over all checkers of a test; a test that runs a second one clears what it
    // wants to compare afresh.
    std::vector<std::string> Results, Questions;
    std::vector<int> Progress;
    const std::shared_ptr<TIntegrityPrompter> prompter_ = std::make_shared<TIntegrityPrompter>();
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Declared before the session, so the session is destroyed while its server still exists.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TSemTablesSession session_;
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
};

// Questions reuse these texts with ". Удалить?" or ". Добавить?" after them.
const std::string kExtraText = "Лишних записей 1 в таблице \"Участки\" слоя \"Слой\"";
const std::string kMissingText = "Недостающих записей 1 в таблице \"Участки\" слоя \"Слой\"";

TEST_F(IntegrityCheckServerTest, AutomaticRepairDeletesExtraAndAddsMissingRows) {
    MakeStandardLayer();
    // The hook would answer no, so the repairs below can come from AutoFix alone.
    const std::unique_ptr<TIntegrityChecker> checker = Checker(false);
    checker->AutoFix = true;
    checker->Run();
    EXPECT_EQ(Results, (std::vector<std::string>{"   " + kExtraText, "      Записи удалены", "   " + kMissingText,
                                                 "      Записи добавлены", "Проверка завершена."}));
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(Progress, (std::vector<int>{0, 100}));
    // Object 4's longer ID still counts as its row: it is neither deleted as extra nor joined by a
    // second row for 4. The extra row is gone and object 5 has been added.
    EXPECT_EQ(TableIDs("INTEG_A"), (std::vector<std::string>{IntegrityObjectID(1), IntegrityObjectID(2),
                                                             IntegrityObjectID(3), IntegrityObjectID(4) + "ZZ",
                                                             IntegrityObjectID(5)}));
    // Objects 3 to 5 have no row in the one-to-many table, and that is not reported as a lack.
    EXPECT_EQ(TableIDs("INTEG_M").size(), 3u);

    // A second run finds nothing.
    Results.clear();
    Checker(false)->Run();
    EXPECT_EQ(Results, std::vector<std::string>{"Проверка завершена."});
}

TEST_F(IntegrityCheckServerTest, RefusedRepairChangesNothing) {
    MakeStandardLayer();
    const std::vector<std::string> before = TableIDs("INTEG_A");
    Checker(false)->Run();
    // Each repair has its own question, and refusing the deletion does not skip the offer to add.
    EXPECT_EQ(Questions, (std::vector<std::string>{kExtraText + ". Удалить?", kMissingText + ". Добавить?"}));
    EXPECT_EQ(Results, (std::vector<std::string>{"   " + kExtraText, "      Записи не были удалены",
                                                 "   " + kMissingText, "      Записи не были добавлены",
                                                 "Проверка завершена."}));
    EXPECT_EQ(TableIDs("INTEG_A"), before);
}

TEST_F(IntegrityCheckServerTest, FailingTableIsReportedAndTheNextChecked) {
    TLayer* const layer = MakeLayer("Слой", 1, 2);
    MakeOneToOne(*layer, "Пропавшая", "INTEG_GONE", {IntegrityObjectID(1), IntegrityObjectID(2)});
    MakeOneToOne(*layer, "Целая", "INTEG_B", {IntegrityObjectID(1), IntegrityObjectID(2), "ЛИШНИЙ"});
    // Dropped through the client after the table was attached to the layer, so the database still
    // lists it and the checker fails on reading it.
    Client().DropTable("INTEG_GONE", 0);
    const std::unique_ptr<TIntegrityChecker> checker = Checker(true);
    checker->Run();
    ASSERT_EQ(Results.size(), 4u);
    // Tests the beginning only; the text after the tab comes from the error itself.
    EXPECT_EQ(Results[0].rfind("Ошибка проверки таблицы \"Пропавшая\" слоя \"Слой\":\n\t", 0), 0u) << Results[0];
    EXPECT_EQ(Results[1], "   Лишних записей 1 в таблице \"Целая\" слоя \"Слой\"");
    EXPECT_EQ(Results[2], "      Записи удалены");
    EXPECT_EQ(TableIDs("INTEG_B"), (std::vector<std::string>{IntegrityObjectID(1), IntegrityObjectID(2)}));
}

// Rows in another order than the layer's objects, and keys in other case,
// still find their objects: nothing is extra or missing.
TEST_F(IntegrityCheckServerTest, RowsInAnyOrderAndCaseFindTheirObjects) {
    TLayer* const layer = MakeLayer("Слой", 10, 4);
    std::string lower = IntegrityObjectID(11);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    // Guards the test's own premise: an ID without letters would be unchanged by lowering and
    // prove nothing about case.
    ASSERT_NE(lower, IntegrityObjectID(11));
    MakeOneToOne(*layer, "Участки", "INTEG_C",
                 {IntegrityObjectID(13), lower, IntegrityObjectID(10), IntegrityObjectID(12)});
    Checker(false)->Run();
    EXPECT_EQ(Results, std::vector<std::string>{"Проверка завершена."});
    EXPECT_TRUE(Questions.empty());
}

TEST_F(IntegrityCheckServerTest, InterruptStopsAfterTheCurrentTable) {
    TLayer* const first = MakeLayer("Слой 1", 1, 2);
    MakeOneToOne(*first, "Первая", "INTEG_1", {IntegrityObjectID(1), IntegrityObjectID(2), "ЛИШНИЙ"});
    TLayer* const second = MakeLayer("Слой 2", 10, 2);
    MakeOneToOne(*second, "Вторая", "INTEG_2", {IntegrityObjectID(10), IntegrityObjectID(11), "ЛИШНИЙ"});

    TIntegrityCheckingForm form;
    form.SetDatabase(Db());
    EXPECT_EQ(form.PageControl->currentIndex(), 0);
    EXPECT_EQ(form.windowTitle().toStdString(), "Проверка целостности БД");
    // With automatic repair no repair questions arise, so the prompter should see the abort
    // question and nothing else.
    form.AutoFixBox->setChecked(true);
    form.show();
    // Pressed while the first table's messages are processed.
    QTimer::singleShot(0, &form, [&form] {
        EXPECT_TRUE(form.Running());
        EXPECT_EQ(form.CancelButton->text().toStdString(), "Прервать");
        form.CancelButton->click();
    });
    // Doesn't return until the check has ended. The timer was therefore set beforehand, and fires
    // when the check processes messages.
    form.Start();
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{kIntegrityAbortQuestion});
    EXPECT_TRUE(form.Aborted());
    EXPECT_FALSE(form.Running());
    const QStringList memo = form.ResultMemo->toPlainText().split('\n');
    // The first table is finished and reported even though the interrupt came while it was being
    // checked.
    EXPECT_EQ(memo.first().toStdString(), "   Лишних записей 1 в таблице \"Первая\" слоя \"Слой 1\"");
    EXPECT_EQ(memo.last().toStdString(), "Проверка завершена.");
    EXPECT_FALSE(form.ResultMemo->toPlainText().contains("Вторая"));
    // All three rows are still there, the extra one included, so the second table was not
    // repaired.
    EXPECT_EQ(TableIDs("INTEG_2").size(), 3u);
    EXPECT_EQ(form.PageControl->currentIndex(), 2);
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Закрыть");
    EXPECT_FALSE(form.StartButton->isEnabled());
    // One run per window.
    form.Start();
    // The second Start must add nothing to the memo.
    EXPECT_EQ(form.ResultMemo->toPlainText().split('\n'), memo);
    // The button that interrupted the run now closes the window.
    form.CancelButton->click();
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace korvo::test

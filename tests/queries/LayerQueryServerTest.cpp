// Queries over a layer of the built KorvoServer. The layer "Участки" holds
// five objects; its tables:
//   "Участки" (one row per object): N, S, KOD (refers to the land-use book,
//     shown as "Код угодья"): object 1: 7 "abc" 1; 2: 20 "5" 3; 3: null "7" 3;
//     5: 1 "0" 2; object 4 has no row;
//   "Замеры" (several rows): V: object 1: 1, 2, 3; object 2: 4; object 5: 8;
//   "Работы" (several rows): W: object 1: "a", "b"; object 5: "c".
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <string>
#include <vector>

#include "base/BinIds.h"
#include "baseui/ScriptedPrompter.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/Lists.h"
#include "queries/QueryResult.h"
#include "queries/QueryTestSupport.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Puts the number in the second part of the ID under a fixed first part. Run takes it back out
// through StrToBinId, so the tests can name objects as 1 to 5.
std::string ObjectID(int number) {
    return BinIdToStr(TBinId{0x000A, uint32_t(number)});
}

class LayerQueryServerTest : public ::testing::Test {
protected:
    // The order matters: the session must be open before anything is created, the book must exist
    // before the KOD field can take its ID, and the layer before objects and tables can refer to
    // it.
    LayerQueryServerTest() {
        session_.Open(*info_);
        book_ = MakeLandUseTables(session_).Book;
        TGisDatabase& db = session_.Db;
        TArea* area = db.CreateArea("Территория", {0, 0, 100, 100}, 0, 0);
        layer_ = db.CreateLayer(db.CreateVectMap(area->ID(), "Карта", 0, 0)->ID(), "Участки", 0, 0);
        // The objects are registered in the layer's root sector without shapes, as a query needs
        // only their IDs and table rows.
        for (int n = 1; n <= 5; ++n)
            db.DbClient().MapObjects.UpdateObjectInfo(ObjectID(n), layer_->ID(), layer_->RootSectorID());

        TSemDataClient& client = session_.Client();
        MakeSemTablesTable(client, "UCHASTKI",
                           {{"ID", "String", 12}, {"N", "Integer"}, {"S", "String", 20}, {"KOD", "Integer"}});
        // Object 3 has a row whose N is null, while object 4 has no row at all. The tests rely on
        // this difference: an empty value can be found, a missing row cannot.
        InsertSemTablesRows(client, "UCHASTKI", {"ID", "N", "S", "KOD"},
                            {{Variant(ObjectID(1)), Variant(7), Variant("abc"), Variant(1)},
                             {Variant(ObjectID(2)), Variant(20), Variant("5"), Variant(3)},
                             {Variant(ObjectID(3)), Variant::Null(), Variant("7"), Variant(3)},
                             {Variant(ObjectID(5)), Variant(1), Variant("0"), Variant(2)}});
        // SIMID tells the rows of one object apart, so object 1 can have three measures.
        MakeSemTablesTable(client, "ZAMERY", {{"ID", "String", 12}, {"SIMID", "Integer"}, {"V", "Float"}},
                           SemLinkOneToMany);
        InsertSemTablesRows(client, "ZAMERY", {"ID", "SIMID", "V"},
                            {{Variant(ObjectID(1)), Variant(1), Variant(1.0)},
                             {Variant(ObjectID(1)), Variant(2), Variant(2.0)},
                             {Variant(ObjectID(1)), Variant(3), Variant(3.0)},
                             {Variant(ObjectID(2)), Variant(1), Variant(4.0)},
                             {Variant(ObjectID(5)), Variant(1), Variant(8.0)}});
        MakeSemTablesTable(client, "RABOTY", {{"ID", "String", 12}, {"SIMID", "Integer"}, {"W", "String", 10}},
                           SemLinkOneToMany);
        InsertSemTablesRows(client, "RABOTY", {"ID", "SIMID", "W"},
                            {{Variant(ObjectID(1)), Variant(1), Variant("a")},
                             {Variant(ObjectID(1)), Variant(2), Variant("b")},
                             {Variant(ObjectID(5)), Variant(1), Variant("c")}});

        TSemTable* plots = db.CreateSemTable(layer_->ID(), "Участки", "UCHASTKI", SemLinkOneToOne);
        TFieldInfo& kod = plots->GetFieldInfo("KOD");
        kod.Caption = "Код угодья";
        kod.RefBookID = book_->ID();
        kod.KeyField = "CODE";
        kod.DisplayFields = {"NAME"};
        plots->Save();
        db.CreateSemTable(layer_->ID(), "Замеры", "ZAMERY", SemLinkOneToMany);
        db.CreateSemTable(layer_->ID(), "Работы", "RABOTY", SemLinkOneToMany);
    }

    // The objects found, by their numbers, in the order listed.
    std::vector<int> Run(const std::string& text, bool* found = nullptr) {
        // The list starts with a leftover entry to show that a run replaces the contents instead
        // of appending. A query that finds nothing must also remove it, or the count check below
        // fails.
        TStringList result;
        result.Add("stale");
        const bool any = RunLayerQuery(text, &session_.Db, layer_, &result);
        if (found) *found = any;
        EXPECT_EQ(any, result.Count() > 0);
        std::vector<int> numbers;
        for (int i = 0; i < result.Count(); ++i) numbers.push_back(int(StrToBinId(result.Strings(i)).Number));
        // A busy cursor set during the run must be gone once the query returns.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        return numbers;
    }

    // Members are built in this order and destroyed in reverse: info_ is made from the running
    // server_, and session_ closes before the server goes away.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession session_;
    TQueryFormats formats_;
    TRefBook* book_ = nullptr;
    TLayer* layer_ = nullptr;
};

using TNumbers = std::vector<int>;

// An object is listed once per combination of its rows that satisfies the query, not once per
// object. For V >= 2, object 1 passes with 2 and 3 but not with 1, so it appears twice.
TEST_F(LayerQueryServerTest, EveryRowCombinationIsTestedAndListed) {
    // Three rows of object 1: tested three times, listed per satisfying row.
    EXPECT_EQ(Run("{Замеры.V} > 0"), (TNumbers{1, 1, 1, 2, 5}));
    EXPECT_EQ(Run("{Замеры.V} >= 2"), (TNumbers{1, 1, 2, 5}));
    // 2 x 3 rows of object 1: six combinations.
    EXPECT_EQ(Run("{Работы.W} <> Пусто() И {Замеры.V} <> Пусто()"), (TNumbers{1, 1, 1, 1, 1, 1, 5}));
    // Object 1 has one row with 'b' and two measures above 1, which makes two combinations.
    EXPECT_EQ(Run("{Работы.W} = 'b' И {Замеры.V} > 1"), (TNumbers{1, 1}));
    // Joined with the table of one row per object.
    EXPECT_EQ(Run("{Участки.N} > 5 И {Замеры.V} < 3"), (TNumbers{1, 1}));
}

// Tables named in the query limit the candidates to objects with rows in them. Object 4 therefore
// matches neither the test for an empty N nor its negation, while object 3 matches through its
// null.
TEST_F(LayerQueryServerTest, AnObjectWithoutARowIsNeverFound) {
    EXPECT_EQ(Run("Пустое({Участки.N})"), (TNumbers{3}));
    EXPECT_EQ(Run("{Участки.N} = Пусто()"), (TNumbers{3}));
    EXPECT_EQ(Run("НЕ Пустое({Участки.N})"), (TNumbers{1, 2, 5}));
    // The condition is true for any row, yet objects 3 and 4 stay out because they have no
    // measures. Merely naming the table is enough to exclude them.
    EXPECT_EQ(Run("Пустое({Замеры.V}) ИЛИ Истина()"), (TNumbers{1, 1, 1, 2, 5}));
}

// The stored codes are 1, 3, 3 and 2, but the comparison uses the book's text. The field answers
// to its caption as well as its name, and letter case is ignored in table, caption and field name.
TEST_F(LayerQueryServerTest, BookFieldsCompareByDisplayText) {
    EXPECT_EQ(Run("{Участки.Код угодья} = 'Лес'"), (TNumbers{2, 3}));
    EXPECT_EQ(Run("{участки.KOD} = 'Пашня'"), (TNumbers{1}));
    EXPECT_EQ(Run("{Участки.код угодья} > 'Пашня' И {Участки.kod} <> 'Лес'"), (TNumbers{5}));
}

// With no table named, the single result applies to the whole layer: a true one lists all five
// objects, even object 4 without rows. Blank text finds nothing and raises no error.
TEST_F(LayerQueryServerTest, AQueryWithoutTablesIsEvaluatedOnce) {
    bool found = false;
    EXPECT_EQ(Run("Истина()", &found), (TNumbers{1, 2, 3, 4, 5}));
    EXPECT_TRUE(found);
    EXPECT_EQ(Run("1 = 2", &found), TNumbers{});
    EXPECT_FALSE(found);
    EXPECT_EQ(Run("   ", &found), TNumbers{});
    EXPECT_FALSE(found);
    // An evaluation error here reaches the caller directly. With tables, the same kind of error
    // leads to a question for the row, as the next test shows.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Run("'x' > 1"); }), "'x' is not a valid floating point value");
}

// S holds "abc", "5", "7" and "0". Only "abc" fails to convert, so there is one question. "Нет"
// skips that row and goes on, and of the rest 5 and 7 exceed 1.
TEST_F(LayerQueryServerTest, ARowErrorAsksWhetherToStop) {
    const ScopedPrompter prompter;
    prompter.prompter->answers = {IDNO};
    EXPECT_EQ(Run("{Участки.S} > 1"), (TNumbers{2, 3}));
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text, "Ошибка: 'abc' is not a valid floating point value. Прервать?");
    EXPECT_EQ(prompter.prompter->asked[0].flags & MB_TYPEMASK, MB_YESNO);

    prompter.prompter->asked.clear();
    prompter.prompter->answers = {IDYES};
    TStringList result;
    // RunLayerQuery is called directly because Run keeps its list to itself when an exception
    // passes through. The true right side does not hide the failed conversion on the left, and
    // "Да" turns the error into EAbort.
    EXPECT_THROW(RunLayerQuery("{Участки.S} > 1 ИЛИ Истина()", &session_.Db, layer_, &result), EAbort);
    EXPECT_EQ(result.Count(), 0);
    EXPECT_EQ(prompter.prompter->asked.size(), 1u); // the question only, no message after it
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LayerQueryServerTest, ResolutionErrors) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"{Нет.N} = 1", "Не найдена таблица Нет"},
        {"{Участки} = 1", "Некорректно задано поле \"Участки\""},
        {"{Участки.Q} = 1", "Не найдено поле Q"},
        {"{Участки.N} = 1 +", "Ошибка в выражении: ожидается значение"},
        {"{Участки.N} = Нет()", "Неизвестная функция \"Нет\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(MessageOf<Exception>([&] { Run(c.Text); }), c.Message);
    }
}

// The batch size must not change the result, so the same walk is repeated with batches of one, two
// and the limit.
TEST_F(LayerQueryServerTest, TheCursorWalksBatchesOfCandidates) {
    for (const size_t batch : {size_t(1), size_t(2), QueryBatchLimit}) {
        SCOPED_TRACE(batch);
        TQTableList tables(*layer_);
        // Compiling fills the table list in the order in which the text mentions the tables, so
        // "Замеры" is table 0. Its V is written twice but makes one field.
        const auto expression = CompileLayerQuery(tables, "{Замеры.V} > {Участки.N} ИЛИ {Замеры.V} = 1", session_.Db);
        ASSERT_EQ(tables.Count(), 2);
        EXPECT_EQ(tables.Table(0).SemTable().Name, "Замеры");
        ASSERT_EQ(tables.Table(0).FieldCount(), 1);
        ASSERT_EQ(tables.Table(1).FieldCount(), 1);
        EXPECT_EQ(tables.Table(1).Field(0).Name(), "N");
        // The batch size is set before Open, and rows are read only after it.
        tables.BatchSize = batch;
        tables.Open();
        std::vector<std::string> ids;
        std::vector<bool> truths;
        while (tables.Next()) {
            ids.push_back(tables.CurrentID());
            // The expression reads the row the cursor stands on, so it is evaluated right after
            // each Next.
            truths.push_back(expression->IsTrue());
        }
        // The candidates of a table of several rows are its distinct IDs (object 3 has no measure).
        EXPECT_EQ(ids, (std::vector<std::string>{ObjectID(1), ObjectID(1), ObjectID(1), ObjectID(2), ObjectID(5)}));
        // Object 1 has N = 7: measure 1 passes by the second condition, 2 and 3 fail both. Object
        // 2 fails with 4 against 20, object 5 passes with 8 against 1.
        EXPECT_EQ(truths, (std::vector<bool>{true, false, false, false, true}));
        EXPECT_FALSE(tables.Next());
        tables.Close();
    }
}

// Spellings that differ only in case share a field, but a caption and a field name stay two fields
// even when both lead to KOD. The four references therefore make three fields.
TEST_F(LayerQueryServerTest, FieldsAreSharedPerTableAndWrittenName) {
    TQTableList tables(*layer_);
    const auto expression =
        CompileLayerQuery(tables, "{Участки.n} = {УЧАСТКИ.N} И {Участки.Код угодья} <> {Участки.KOD}", session_.Db);
    ASSERT_EQ(tables.Count(), 1);
    const TQTable& table = tables.Table(0);
    ASSERT_EQ(table.FieldCount(), 3);
    EXPECT_EQ(table.Field(1).Name(), "Код угодья");
    EXPECT_EQ(table.Field(1).FieldName(), "KOD");
    EXPECT_TRUE(table.Field(1).HasRefBook());
    EXPECT_FALSE(table.Field(0).HasRefBook());
    // Both spellings give the same text in every row, so the inequality finds nothing.
    EXPECT_EQ(Run("{Участки.Код угодья} <> {Участки.KOD}"), TNumbers{});
}

} // namespace
} // namespace korvo::test

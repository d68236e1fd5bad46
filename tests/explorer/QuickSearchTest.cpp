// Quick search over a grid view's source and over a scripted source with a
// manual clock: the filter's words, restarts, rows that never match, the
// slices and the late progress bar, the form's list following into the grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "explorer/QuickSearches.h"
#include "explorer/SemGridTesting.h"
#include "platform/MessageQueue.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

using namespace std::chrono_literals;

// Rows of texts; every Next moves the manual clock by Cost.
class TScriptedRows final : public TInterfacedObject, public IQuickSearchSource {
public:
    // A row keeps just a reference to its source and an index, and reads the values when asked.
    // The source must therefore outlive its rows, including those a search still holds as matches.
    class TRow final : public TInterfacedObject, public IQuickSearchRow {
    public:
        TRow(TScriptedRows& owner, int index) : owner_(owner), index_(index) {}
        KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
        Variant GetValue(int32_t column) override {
            // Neither index is checked, so a scripted row needs as many values as the columns
            // asked for, two when GetColumnCount is followed.
            return owner_.Rows[static_cast<size_t>(index_)][static_cast<size_t>(column)];
        }
        void Select() override { owner_.Selected = index_; }
        int Index() const { return index_; }

    private:
        TScriptedRows& owner_;
        int index_;
    };
    // The position lives in the reader, so a new reader starts again at row 0 whatever an older
    // one has read.
    class TReader final : public TInterfacedObject, public IQuickSearchRowReader {
    public:
        explicit TReader(TScriptedRows& owner) : owner_(owner) {}
        KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
        ComPtr<IQuickSearchRow> Next() override {
            // The clock moves before the end is tested, so the call that finds no more rows costs
            // time too. Ten rows at 40 ms take 440 ms in all, not 400.
            owner_.Clock.Advance(owner_.Cost);
            if (next_ >= static_cast<int>(owner_.Rows.size())) return {};
            return ComPtr<IQuickSearchRow>(new TRow(owner_, next_++));
        }

    private:
        TScriptedRows& owner_;
        int next_ = 0;
    };

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    int32_t GetColumnCount() override { return 2; }
    int32_t GetRowCount() override { return static_cast<int32_t>(Rows.size()); }
    std::string GetColumnCaption(int32_t index) override { return index == 0 ? "Имя" : "Тип"; }
    // Counting the readers lets a test see a restart, or see that a filter did not touch the rows.
    ComPtr<IQuickSearchRowReader> CreateReader() override {
        ++Readers;
        return ComPtr<IQuickSearchRowReader>(new TReader(*this));
    }
    ComPtr<IQuickSearchRow> GetFocusedRow() override { return {}; }

    std::vector<std::vector<Variant>> Rows;
    TManualClock Clock;
    // At the default of zero the manual clock stands still while rows are read, so a slice cannot
    // run out of time.
    std::chrono::milliseconds Cost{0};
    // -1 means that Select was not called on a row of this source.
    int Selected = -1;
    int Readers = 0;
};

// The clock refers to the source without keeping it alive. The tests declare the rows before the
// search, so the search is destroyed first.
TQuickSearch::TClock ClockOf(TScriptedRows& rows) {
    return [&rows] { return rows.Clock.Now(); };
}

// The downcast is valid just for matches of a TScriptedRows; do not use it on a search over a grid
// view, whose rows are of another type.
std::vector<int> MatchIndexes(const TQuickSearch& search) {
    std::vector<int> result;
    for (const auto& row : search.Matches()) result.push_back(static_cast<TScriptedRows::TRow*>(row.Get())->Index());
    return result;
}

// Rows 1 and 3 are the empty ones, by nulls and by an empty string with an unset value. Rows 0 and
// 4 hold the same two words in opposite order, and row 2 has a hyphen inside a value. The tests
// below refer to these positions.
ComPtr<TScriptedRows> Streets() {
    ComPtr<TScriptedRows> rows(new TScriptedRows);
    rows->Rows = {{Variant(std::string("Лесная улица")), Variant(int32_t(1))},
                  {Variant::Null(), Variant::Null()},
                  {Variant(std::string("Полевая")), Variant(std::string("проезд-2"))},
                  {Variant(std::string("")), Variant()},
                  {Variant(std::string("Улица Лесная")), Variant(int32_t(12))}};
    return rows;
}

TEST(QuickSearchTest, RowTextJoinsNonEmptyValues) {
    auto rows = Streets();
    TScriptedRows::TRow row(*rows, 2);
    // One space joins the two values. Nulls add neither text nor a separator, so row 1 gives an
    // empty string.
    EXPECT_EQ(QuickSearchRowText(row, 2), "Полевая проезд-2");
    TScriptedRows::TRow empty(*rows, 1);
    EXPECT_EQ(QuickSearchRowText(empty, 2), "");
}

TEST(QuickSearchTest, FilterWordsFindRows) {
    auto rows = Streets();
    TQuickSearch search(ClockOf(*rows));
    int posted = 0;
    search.OnPostStep = [&] { ++posted; };
    search.SetSource(rows);
    struct TCase {
        const char* Filter;
        std::vector<int> Matches;
    };
    // Filter words match at the beginning of a word, in either order and letter case. "1" finds
    // both 1 and 12, while "2" misses 12 and finds row 2, where the hyphen starts a new word.
    // "есная" sits inside a word and finds nothing.
    const std::vector<TCase> cases{
        {"лес", {0, 4}}, {"улица лес", {0, 4}}, {"1", {0, 4}}, {"2", {2}}, {"есная", {}},
        {"проезд 2", {2}}, {"   ", {}}, {"", {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Filter);
        // One search serves all the cases, so a match left over from the case before would show up
        // here as a failure.
        search.SetFilterText(item.Filter);
        while (search.Searching()) search.Step();
        EXPECT_EQ(MatchIndexes(search), item.Matches);
    }
}

TEST(QuickSearchTest, BlankFilterFindsNothingAndStops) {
    auto rows = Streets();
    TQuickSearch search(ClockOf(*rows));
    search.SetSource(rows);
    search.SetFilterText("  \t ");
    EXPECT_FALSE(search.Searching());
    // No reader was made: a blank filter is settled before the source is read.
    EXPECT_EQ(rows->Readers, 0);
    EXPECT_TRUE(search.Matches().empty());
}

TEST(QuickSearchTest, AllNullRowsNeverMatch) {
    ComPtr<TScriptedRows> rows(new TScriptedRows);
    rows->Rows = {{Variant::Null(), Variant::Null()}, {Variant(), Variant(std::string())}};
    TQuickSearch search(ClockOf(*rows));
    search.SetSource(rows);
    // A filter whose words would match anything a row holds finds no empty row.
    for (const char* filter : {"a", "-", "<", "0"}) {
        search.SetFilterText(filter);
        while (search.Searching()) search.Step();
        EXPECT_TRUE(search.Matches().empty()) << filter;
    }
}

TEST(QuickSearchTest, TypingRestartsFromTheFirstRow) {
    auto rows = Streets();
    rows->Cost = 60ms; // two rows per slice
    TQuickSearch search(ClockOf(*rows));
    search.SetSource(rows);
    search.SetFilterText("лес");
    // The clock shows 60 ms after row 0 and 120 ms after row 1, so the second read passes the 100
    // ms slice and ends the step.
    search.Step();
    EXPECT_TRUE(search.Searching());
    EXPECT_EQ(MatchIndexes(search), (std::vector<int>{0}));
    // The count is of rows read, not of matches: row 1 is empty and still counted.
    EXPECT_EQ(search.ScannedCount(), 2);
    search.SetFilterText("полев");
    EXPECT_TRUE(search.Matches().empty()); // the old matches go at once
    EXPECT_EQ(search.ScannedCount(), 0);
    // One reader for each of the two filter texts; the second begins at row 0 instead of going on
    // from row 2.
    EXPECT_EQ(rows->Readers, 2);
    while (search.Searching()) search.Step();
    EXPECT_EQ(MatchIndexes(search), (std::vector<int>{2}));
}

TEST(QuickSearchTest, ZeroRowsEndInTheFirstStepWithoutProgress) {
    ComPtr<TScriptedRows> rows(new TScriptedRows);
    // A single read costs more than the slice and the progress delay together, yet it also finds
    // the end. Finishing must win over both.
    rows->Cost = 500ms;
    TQuickSearch search(ClockOf(*rows));
    int posted = 0;
    search.OnPostStep = [&] { ++posted; };
    search.SetSource(rows);
    search.SetFilterText("x");
    // Setting the filter asks for the first step but does not run it; the test plays the message
    // loop and calls Step itself.
    EXPECT_EQ(posted, 1);
    search.Step();
    EXPECT_FALSE(search.Searching());
    EXPECT_FALSE(search.ProgressVisible());
    EXPECT_EQ(posted, 1);
}

TEST(QuickSearchTest, SlicesAndLateProgress) {
    ComPtr<TScriptedRows> rows(new TScriptedRows);
    for (int i = 0; i < 10; ++i) rows->Rows.push_back({Variant("row " + std::to_string(i)), Variant()});
    rows->Cost = 40ms; // three rows per 100 ms slice
    TQuickSearch search(ClockOf(*rows));
    int posted = 0;
    search.OnPostStep = [&] { ++posted; };
    search.SetSource(rows);
    search.SetFilterText("row");
    search.Step();
    EXPECT_EQ(search.ScannedCount(), 3);
    EXPECT_EQ(search.Matches().size(), 3u); // listed at once
    EXPECT_FALSE(search.ProgressVisible()); // 120 ms < 200 ms
    search.Step();
    EXPECT_EQ(search.ScannedCount(), 6);
    EXPECT_TRUE(search.ProgressVisible());
    // The position is scaled to 200: six rows of ten give 120, and nine give 180 after the next
    // step.
    EXPECT_EQ(search.ProgressPosition(), 6 * 200 / 10);
    search.Step();
    EXPECT_EQ(search.ProgressPosition(), 9 * 200 / 10);
    // This step reads the tenth row at 400 ms and meets the end at 440 ms, 80 ms into its slice,
    // so the search finishes here.
    search.Step();
    EXPECT_FALSE(search.Searching());
    EXPECT_FALSE(search.ProgressVisible());
    EXPECT_EQ(search.Matches().size(), 10u);
    // One post comes from SetFilterText and one from each of the three unfinished steps; the step
    // that finishes adds none.
    EXPECT_EQ(posted, 4);
}

TEST(QuickSearchTest, FormListsMatchesAndTheGridFollows) {
    TTestGridView view({{"ID", "Integer"}, {"NAME", "String"}});
    for (const char* name : {"Лесная", "Полевая", "Лесопарковая", "Садовая"})
        view.AddRecord({Variant(int32_t(view.DataController().RecordCount() + 1)), Variant(std::string(name))});
    ComPtr<IQuickSearchSource> source = view.GetQuickSearchSource();
    EXPECT_EQ(source->GetColumnCount(), 2);
    EXPECT_EQ(source->GetRowCount(), 4);
    EXPECT_EQ(source->GetColumnCaption(1), "NAME");

    TQuickSearchForm form;
    form.Init(source);
    EXPECT_EQ(form.windowTitle().toStdString(), "Поиск");
    EXPECT_EQ(form.DisplayTexts->model()->columnCount(), 2);
    // Inserting text acts like typing and starts the search. Its steps arrive as messages, so the
    // loop below has to pump them or the search would not end.
    form.Filter->insert(QString::fromUtf8("лес"));
    while (form.Search().Searching()) Application().ProcessMessages();
    ASSERT_EQ(form.DisplayTexts->model()->rowCount(), 2);
    EXPECT_EQ(form.StatusText->text().toStdString(), "Найдено: 2");
    EXPECT_EQ(form.DisplayTexts->model()->index(1, 1).data().toString().toStdString(), "Лесопарковая");
    EXPECT_EQ(view.FocusedRecord(), 0); // the first match is focused and the grid follows
    QTest::keyClick(form.Filter, Qt::Key_Down); // the list moves while the filter keeps the focus
    EXPECT_EQ(form.DisplayTexts->currentIndex().row(), 1);
    // List row 1 stands for record 2, because record 1 does not match. The grid follows the record
    // behind the row, not its place in the list.
    EXPECT_EQ(view.FocusedRecord(), 2);
    EXPECT_EQ(view.GetGrid()->selectionModel()->selectedRows().size(), 1);
    // The test does not show the form, so isVisible would be false in either case; isVisibleTo
    // tells whether the panel itself is hidden.
    EXPECT_FALSE(form.ProgressPanel->isVisibleTo(&form));

    form.Filter->clear();
    // No messages are pumped after the clear, so the list has to empty at once.
    EXPECT_EQ(form.DisplayTexts->model()->rowCount(), 0);
    EXPECT_EQ(form.StatusText->text().toStdString(), "");
}

TEST(QuickSearchTest, LargeValuesAreNotSearched) {
    TTestGridView view({{"NAME", "String"}, {"PHOTO", "Picture"}, {"NOTE", "Memo"}});
    // The picture's bytes spell "NOT" and the memo holds the text that marks a value as not
    // loaded. Neither may give a match, while the name in the same record must still be found.
    view.AddRecord({Variant(std::string("Лесная")), Variant::CreateByteArray(std::vector<uint8_t>{'N', 'O', 'T'}),
                    Variant(std::string(NotLoadedValueText))});
    TQuickSearch search;
    search.SetSource(view.GetQuickSearchSource());
    for (const char* filter : {"not", "loaded", "лес"}) {
        search.SetFilterText(filter);
        while (search.Searching()) search.Step();
        EXPECT_EQ(search.Matches().size(), std::string(filter) == "лес" ? 1u : 0u) << filter;
    }
}

TEST(QuickSearchTest, ShowQuickSearchClosesWithOk) {
    auto rows = Streets();
    // The handler has to be set first, because ShowQuickSearch does not return until the form
    // closes.
    WhenFormModal<TQuickSearchForm>([](TQuickSearchForm& form) {
        form.Filter->insert(QString::fromUtf8("полев"));
        while (form.Search().Searching()) Application().ProcessMessages();
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowQuickSearch(rows));
    EXPECT_EQ(rows->Selected, 2);
}

} // namespace
} // namespace korvo::test

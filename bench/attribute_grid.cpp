// The attribute grid with a million records of six columns (Integer, Float,
// String, DateTime, a Memo whose values are not loaded, an Integer column
// half null) in the view's data controller, offscreen at 1024 x 768.
//   BM_AttributeGridScroll: top to bottom in 500 page steps, each painted at
//     once; the floor in the same iteration is a bare QTableView over the same
//     model instance doing the same steps. Counters: ms_per_step,
//     floor_ms_per_step, ratio_to_floor.
//   BM_AttributeGridFill: the million records put in by record index.
//     Counters: bytes_per_cell (what the values hold, vectors' capacity and
//     texts on the heap included).
//   BM_QuickSearchRows: the quick search over the view's source to the last
//     row (a filter that matches one row in ten thousand), against
//     BM_WordsFilterRows: TWordsFilter.Matches over the same row texts made
//     beforehand. Counters: rows_per_s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/AClasses.h"
#include "baseui/Application.h"
#include "db/SemDataTypes.h"
#include "explorer/QuickSearches.h"
#include "explorer/SemDataTableViews.h"

namespace {

using korvo::TGridColumn;
using korvo::TSemDataController;
using korvo::Variant;

constexpr int kGridRecords = 1000000;
constexpr int kGridSteps = 500;
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

struct TGridField {
    const char* Name;
    const char* Type;
};
constexpr TGridField kGridFields[] = {{"ID", "Integer"},      {"LEN", "Float"}, {"NAME", "String"},
                                      {"BUILT", "DateTime"}, {"NOTE", "Memo"}, {"LANES", "Integer"}};

// A view of one table whose key is the first column.
class TBenchGridView final : public korvo::TSemDataTableView {
public:
    TBenchGridView() : TSemDataTableView(nullptr) {
        for (const auto& field : kGridFields) AddColumn(field.Name, korvo::TSemFieldType::FindByName(field.Type));
        UpdateBands();
    }
    TGridColumn* FindColumn(const std::string&, const std::string&) override { return nullptr; }
    std::string GetTableID(const TGridColumn*) override { return "000000000001"; }
    std::string GetTableName(const TGridColumn*) override { return "ROADS"; }
    korvo::TcxGridColumnArray GetKeyColumns(const TGridColumn*) override { return {Column(0)}; }
    std::string GetFieldName(const TGridColumn* column) override { return kGridFields[column->Index].Name; }
    const korvo::TSemFieldType* GetFieldType(const TGridColumn* column) override {
        return korvo::TSemFieldType::FindByName(kGridFields[column->Index].Type);
    }
    bool ShowsTable(const std::string&, const std::string&) override { return false; }
    void ApplyUpdate(const korvo::TDbTableChange&) override {}
    void ApplyInsert(const korvo::TDbTableChange&) override {}
    void ApplyDelete(const korvo::TDbTableChange&) override {}
    void Reload() override {}
};

void FillGrid(TSemDataController& data) {
    data.SetRecordCount(kGridRecords);
    const Variant notLoaded{std::string(korvo::NotLoadedValueText)};
    for (int record = 0; record < kGridRecords; ++record) {
        data.SetValue(record, 0, Variant(int32_t(record)));
        data.SetValue(record, 1, Variant(record * 0.25));
        data.SetValue(record, 2, Variant("Street " + std::to_string(record)));
        data.SetValue(record, 3, Variant::FromDate(40000.0 + record / 1440.0));
        data.SetValue(record, 4, notLoaded);
        data.SetValue(record, 5, record % 2 ? Variant::Null() : Variant(int32_t(record % 7)));
    }
}

void EnsureGridApplication() {
    static int argc = 1;
    static char name[] = "attribute_grid";
    static char* argv[] = {name, nullptr};
    static const bool made = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_FONT_DPI", "96");
        new QApplication(argc, argv);
        new korvo::TApplication;
        return true;
    }();
    (void)made;
}

// The view filled once, and a bare table view over its model of the same size.
struct TGridBench {
    std::unique_ptr<TBenchGridView> View;
    std::unique_ptr<QTableView> Floor;
    double FillSeconds = 0;

    TGridBench() {
        EnsureGridApplication();
        View = std::make_unique<TBenchGridView>();
        const auto start = std::chrono::steady_clock::now();
        View->DataController().BeginFullUpdate();
        FillGrid(View->DataController());
        View->DataController().EndFullUpdate();
        FillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        View->resize(kViewWidth, kViewHeight);
        View->show();
        Floor = std::make_unique<QTableView>();
        Floor->setModel(&View->DataController());
        Floor->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        Floor->verticalHeader()->setDefaultSectionSize(View->GetGrid()->verticalHeader()->defaultSectionSize());
        Floor->verticalHeader()->setFixedWidth(View->GetGrid()->verticalHeader()->width());
        Floor->resize(kViewWidth, kViewHeight);
        Floor->show();
        QApplication::processEvents();
    }
};

TGridBench& GridBench() {
    static TGridBench bench;
    return bench;
}

// Top to bottom in kGridSteps page steps, each painted at once.
void ScrollThrough(QTableView& table) {
    QScrollBar* bar = table.verticalScrollBar();
    const int last = bar->maximum();
    for (int step = 0; step <= kGridSteps; ++step) {
        bar->setValue(static_cast<int>(static_cast<int64_t>(last) * step / kGridSteps));
        table.viewport()->repaint();
    }
}

struct TGridRun {
    TGridBench& Bench = GridBench();
};

void BM_AttributeGridScroll(benchmark::State& state) {
    GridBench();
    const korvo::bench::TFloorTimes times = korvo::bench::TimeAgainstFloor<TGridRun>(
        state, [](TGridRun& run) { ScrollThrough(*run.Bench.Floor); },
        [](TGridRun& run) { ScrollThrough(*run.Bench.View->GetGrid()); });
    const double steps = double(state.iterations()) * (kGridSteps + 1);
    state.counters["ms_per_step"] = times.Work * 1000 / steps;
    state.counters["floor_ms_per_step"] = times.Floor * 1000 / steps;
}
BENCHMARK(BM_AttributeGridScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttributeGridFill(benchmark::State& state) {
    EnsureGridApplication();
    size_t bytes = 0;
    for (auto _ : state) {
        TSemDataController data;
        for (int i = 0; i < 6; ++i)
            data.AddColumn(i == 1 ? korvo::TGridValueType::Float
                           : i == 2 || i == 4 ? korvo::TGridValueType::String
                           : i == 3 ? korvo::TGridValueType::DateTime
                                    : korvo::TGridValueType::Integer);
        FillGrid(data);
        bytes = data.ValueBytes();
        state.PauseTiming();
        data.SetRecordCount(0);
        state.ResumeTiming();
    }
    state.counters["bytes_per_cell"] = double(bytes) / (double(kGridRecords) * 6);
    state.counters["view_fill_s"] = GridBench().FillSeconds;
}
BENCHMARK(BM_AttributeGridFill)->Unit(benchmark::kMillisecond)->Iterations(2);

constexpr const char* kSearchFilter = "street 12345";

void BM_QuickSearchRows(benchmark::State& state) {
    TGridBench& bench = GridBench();
    const korvo::ComPtr<korvo::IQuickSearchSource> source = bench.View->GetQuickSearchSource();
    size_t matches = 0;
    for (auto _ : state) {
        korvo::TQuickSearch search;
        search.SetSource(source);
        search.SetFilterText(kSearchFilter);
        while (search.Searching()) search.Step();
        matches = search.Matches().size();
    }
    korvo::bench::ReportRate(state, "rows_per_s", kGridRecords);
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_QuickSearchRows)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WordsFilterRows(benchmark::State& state) {
    TGridBench& bench = GridBench();
    const korvo::ComPtr<korvo::IQuickSearchSource> source = bench.View->GetQuickSearchSource();
    std::vector<std::string> texts;
    texts.reserve(kGridRecords);
    const korvo::ComPtr<korvo::IQuickSearchRowReader> reader = source->CreateReader();
    while (const auto row = reader->Next()) texts.push_back(korvo::QuickSearchRowText(*row, source->GetColumnCount()));
    korvo::TWordsFilter filter(kSearchFilter);
    size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const auto& text : texts)
            if (!text.empty() && filter.Matches(text)) ++matches;
    }
    korvo::bench::ReportRate(state, "rows_per_s", kGridRecords);
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_WordsFilterRows)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

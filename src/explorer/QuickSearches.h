// Quick search: finds rows of a grid by words typed into a filter box without
// blocking the window. The search knows nothing of grids: it reads rows
// through three small counted interfaces that a grid view implements
// (SemDataTableViews.h). TQuickSearch is the search itself (no widgets): a new
// filter text restarts it from the first row; each step reads rows for about
// 100 ms on its clock, lists the matches at once and asks for the next step.
// TQuickSearchForm "Поиск" shows the matches in a virtual list that asks for
// values only when it paints, and moves the grid's focus with the list.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "baseui/FormUtils.h"
#include "platform/ComBase.h"
#include "platform/Variant.h"

namespace korvo {

class TMessageBasedDelayedEvent;

struct IQuickSearchRow : IUnknown {
    // The row's value in column index.
    virtual Variant GetValue(int32_t index) = 0;
    // Makes this row the focused and only selected row of its grid.
    virtual void Select() = 0;

protected:
    ~IQuickSearchRow() = default;
};

struct IQuickSearchRowReader : IUnknown {
    // The next row; nil after the last one.
    virtual ComPtr<IQuickSearchRow> Next() = 0;

protected:
    ~IQuickSearchRowReader() = default;
};

struct IQuickSearchSource : IUnknown {
    virtual int32_t GetColumnCount() = 0;
    virtual int32_t GetRowCount() = 0;
    virtual std::string GetColumnCaption(int32_t index) = 0;
    // A new reader positioned before the first row.
    virtual ComPtr<IQuickSearchRowReader> CreateReader() = 0;
    // The row focused in the grid; nil when none.
    virtual ComPtr<IQuickSearchRow> GetFocusedRow() = 0;

protected:
    ~IQuickSearchSource() = default;
};

// {80BACB60-47B8-466B-9AE6-F22974CE0E67}
KORVO_INTERFACE_ID(IQuickSearchRow,
                   (IID{0x80BACB60, 0x47B8, 0x466B, {0x9A, 0xE6, 0xF2, 0x29, 0x74, 0xCE, 0x0E, 0x67}}));
// {F9AA7717-1655-4CD3-A4D1-AC98B653843B}
KORVO_INTERFACE_ID(IQuickSearchRowReader,
                   (IID{0xF9AA7717, 0x1655, 0x4CD3, {0xA4, 0xD1, 0xAC, 0x98, 0xB6, 0x53, 0x84, 0x3B}}));
// {039DBD8F-CDAA-4B94-A33C-603E97CE17DA}
KORVO_INTERFACE_ID(IQuickSearchSource,
                   (IID{0x039DBD8F, 0xCDAA, 0x4B94, {0xA3, 0x3C, 0x60, 0x3E, 0x97, 0xCE, 0x17, 0xDA}}));

// A value's variant string; empty for null, empty and values with no text (arrays).
std::string QuickSearchValueText(const Variant& value);
// The row's text: the variant strings of its values in column order, joined
// by single blanks; empty strings (null and empty values) are left out.
std::string QuickSearchRowText(IQuickSearchRow& row, int32_t columnCount);

// The search without its window. Idle -> searching (a non-empty filter) ->
// idle (after the last row or an empty filter).
class TQuickSearch {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds SliceTime{100};
    static constexpr std::chrono::milliseconds ProgressDelay{200};
    static constexpr int32_t ProgressMax = 200;

    // clock defaults to steady_clock.
    explicit TQuickSearch(TClock clock = {});

    // Asked to run Step later (the form posts its delayed event).
    std::function<void()> OnPostStep;
    // A row matched; its text as tested.
    std::function<void(const ComPtr<IQuickSearchRow>& row, const std::string& text)> OnMatch;
    // The list must be refreshed (matches or progress changed).
    std::function<void()> OnRefresh;

    void SetSource(ComPtr<IQuickSearchSource> source);
    IQuickSearchSource* Source() const noexcept { return source_.Get(); }
    // The filter's new text: matches emptied; a search starts from the first
    // row when the trimmed text is not empty, else the search stops.
    void SetFilterText(const std::string& text);
    // One slice: rows until the deadline or the last row.
    void Step();

    bool Searching() const noexcept { return reader_ != nullptr; }
    const std::vector<ComPtr<IQuickSearchRow>>& Matches() const noexcept { return matches_; }
    int32_t RowCount() const noexcept { return rowCount_; }
    int32_t ScannedCount() const noexcept { return scannedCount_; }
    bool ProgressVisible() const noexcept { return progressVisible_; }
    int32_t ProgressPosition() const noexcept { return progressPosition_; }
    const TWordsFilter& WordsFilter() const noexcept { return wordsFilter_; }

private:
    void UpdateProgress(std::chrono::steady_clock::time_point now);
    void Refresh();

    TClock clock_;
    TWordsFilter wordsFilter_;
    ComPtr<IQuickSearchSource> source_;
    std::vector<ComPtr<IQuickSearchRow>> matches_;
    ComPtr<IQuickSearchRowReader> reader_;
    int32_t rowCount_ = 0;
    int32_t scannedCount_ = 0;
    std::chrono::steady_clock::time_point searchStart_{};
    bool progressVisible_ = false;
    int32_t progressPosition_ = 0;
};

class TQuickSearchMatchesModel;

class TQuickSearchForm : public TExForm {
    Q_OBJECT
public:
    explicit TQuickSearchForm(QWidget* parent = nullptr, TQuickSearch::TClock clock = {});
    ~TQuickSearchForm() override;

    QLineEdit* Filter;
    QTreeView* DisplayTexts;
    QPushButton* Ok;
    QPushButton* Cancel;
    QStatusBar* StatusBar;
    QLabel* StatusText;
    QWidget* ProgressPanel;
    QProgressBar* SearchProgressBar;

    // Stores the source and makes one list column per source column, as wide
    // as its caption plus 8 pixels.
    void Init(ComPtr<IQuickSearchSource> source);
    TQuickSearch& Search() noexcept { return *search_; }
    // Runs the pending search step now (what the delayed event does).
    void SearchStep();
    // Re-reads the list, keeps a node focused, shows "Найдено: N".
    void RefreshList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FilterChange();
    void FocusedNodeChanged();
    void WidenColumns(const ComPtr<IQuickSearchRow>& row);

    std::unique_ptr<TQuickSearch> search_;
    std::unique_ptr<TMessageBasedDelayedEvent> searchEvent_;
    TQuickSearchMatchesModel* matchesModel_;
};

// Shows the search over source modally; true when it closed with OK.
bool ShowQuickSearch(ComPtr<IQuickSearchSource> source);

} // namespace korvo

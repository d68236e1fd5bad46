// Quick search: the cooperative search over IQuickSearchSource and its
// window (see QuickSearches.h).
#include "explorer/QuickSearches.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/AutoUtils.h"
#include "base/DelayEvents.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

QString QuickSearchQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string QuickSearchValueText(const Variant& value) {
    // The text is returned only when the conversion succeeds, so whatever a failed one may have
    // left in it is dropped.
    std::string text;
    return VarTryToStr(value, text) ? text : std::string();
}

std::string QuickSearchRowText(IQuickSearchRow& row, int32_t columnCount) {
    std::string text;
    for (int32_t column = 0; column < columnCount; ++column) {
        const std::string value = QuickSearchValueText(row.GetValue(column));
        // Skipping an empty value before the blank is added keeps the blanks single: "a", null,
        // "b" gives "a b". A row with nothing but empty values gives an empty string, which Step
        // never lists.
        if (value.empty()) continue;
        if (!text.empty()) text += ' ';
        text += value;
    }
    return text;
}

// ---- TQuickSearch

TQuickSearch::TQuickSearch(TClock clock) : clock_(std::move(clock)) {
    // SetFilterText and Step call the clock without testing it, and calling an empty std::function
    // throws, so a default is put in here.
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// The reader and the matches belong to the previous source and go with it. No search starts here
// and OnRefresh is not called; the next SetFilterText does both.
void TQuickSearch::SetSource(ComPtr<IQuickSearchSource> source) {
    source_ = std::move(source);
    reader_.Reset();
    matches_.clear();
}

void TQuickSearch::SetFilterText(const std::string& text) {
    // The filter gets the text untrimmed; trimming below only decides whether there is anything to
    // search for.
    wordsFilter_.SetText(text);
    matches_.clear();
    progressVisible_ = false;
    progressPosition_ = 0;
    if (source_ && !Trim(text).empty()) {
        // Replacing the reader is what restarts the search. A step still pending from the old text
        // simply goes on with the new reader, from the first row.
        reader_ = source_->CreateReader();
        // Read once per search and used only to scale the progress. The end of the search is told
        // by the reader's nil, not by this count.
        rowCount_ = source_->GetRowCount();
        scannedCount_ = 0;
        searchStart_ = clock_();
        if (OnPostStep) OnPostStep();
    } else {
        reader_.Reset();
    }
    // Refreshing in both cases removes the old matches from the list at once, before the first
    // step has read a row.
    Refresh();
}

void TQuickSearch::Step() {
    // A posted step can arrive after the filter was cleared or the source replaced; it then has
    // nothing to do.
    if (!reader_) return;
    const int32_t columnCount = source_->GetColumnCount();
    const auto deadline = clock_() + SliceTime;
    bool finished = false;
    while (true) {
        ComPtr<IQuickSearchRow> row = reader_->Next();
        if (!row) {
            // Tells the last row from the deadline. If the deadline passes just as the last row is
            // read, one more step is needed to receive the nil.
            finished = true;
            break;
        }
        ++scannedCount_;
        const std::string text = QuickSearchRowText(*row, columnCount);
        if (!text.empty() && wordsFilter_.Matches(text)) {
            // Added before OnMatch runs, so the handler already finds the row in Matches().
            matches_.push_back(row);
            if (OnMatch) OnMatch(row, text);
        }
        // Tested after a row, not before it, so each step gets at least one row further even when
        // that row alone takes longer than the slice.
        if (clock_() >= deadline) break;
    }
    if (finished) {
        // Without a reader Searching() is false and no further step is asked for.
        reader_.Reset();
        progressVisible_ = false;
    } else {
        UpdateProgress(clock_());
        if (OnPostStep) OnPostStep();
    }
    // One refresh per slice rather than per match, since each one resets the whole list.
    Refresh();
}

// The progress appears only at the end of a slice that finds 200 ms gone since the search began,
// so a short search never shows it. Once visible, it follows each unfinished slice.
void TQuickSearch::UpdateProgress(std::chrono::steady_clock::time_point now) {
    const auto position = [this] {
        if (rowCount_ <= 0) return int32_t(0);
        // Scales to 0..200: 50 rows read of 400 give 50 * 200 / 400 = 25. The product is taken in
        // 64 bits because 20,000,000 rows times 200 no longer fits in 32.
        return static_cast<int32_t>(static_cast<int64_t>(scannedCount_) * ProgressMax / rowCount_);
    };
    if (progressVisible_) {
        progressPosition_ = position();
    } else if (now - searchStart_ >= ProgressDelay) {
        progressPosition_ = position();
        progressVisible_ = true;
    }
}

void TQuickSearch::Refresh() {
    if (OnRefresh) OnRefresh();
}

// ---- the list of matches: one row per match, values asked while painting

class TQuickSearchMatchesModel : public QAbstractTableModel {
public:
    TQuickSearchMatchesModel(TQuickSearch& search, QObject* parent) : QAbstractTableModel(parent), search_(search) {}

    void SetCaptions(std::vector<std::string> captions) {
        beginResetModel();
        captions_ = std::move(captions);
        endResetModel();
    }
    // A full reset tells the view that any row may have changed. It also drops the view's current
    // index, which RefreshList therefore reads beforehand and sets again.
    void Reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat: only the invalid root index has rows, a match has no children.
        if (parent.isValid() || !search_.Source()) return 0;
        return static_cast<int>(search_.Matches().size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(captions_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const auto& matches = search_.Matches();
        // SetFilterText empties the matches before the model is reset, so an index from the old
        // list can point past the end; it gets an empty text.
        if (static_cast<size_t>(index.row()) >= matches.size()) return QString();
        return QuickSearchQString(QuickSearchValueText(matches[static_cast<size_t>(index.row())]->GetValue(index.column())));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            static_cast<size_t>(section) >= captions_.size())
            return {};
        return QuickSearchQString(captions_[static_cast<size_t>(section)]);
    }

private:
    TQuickSearch& search_;
    std::vector<std::string> captions_;
};

// ---- TQuickSearchForm

TQuickSearchForm::TQuickSearchForm(QWidget* parent, TQuickSearch::TClock clock)
    : TExForm(parent), search_(std::make_unique<TQuickSearch>(std::move(clock))) {
    setObjectName("QuickSearchForm");
    setWindowTitle(QString::fromUtf8("Поиск"));
    setSizeGripEnabled(true);
    SetFormPosition(this, poScreenCenter);
    resize(480, 360);

    Filter = new QLineEdit(this);
    Filter->setObjectName("Filter");
    DisplayTexts = new QTreeView(this);
    DisplayTexts->setObjectName("DisplayTexts");
    DisplayTexts->setRootIsDecorated(false);
    DisplayTexts->setItemsExpandable(false);
    // Lets the view work out its layout without measuring every row, which matters with many
    // matches.
    DisplayTexts->setUniformRowHeights(true);
    DisplayTexts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DisplayTexts->setSelectionMode(QAbstractItemView::SingleSelection);
    DisplayTexts->setSelectionBehavior(QAbstractItemView::SelectRows);
    DisplayTexts->header()->setStretchLastSection(false);
    matchesModel_ = new TQuickSearchMatchesModel(*search_, this);
    DisplayTexts->setModel(matchesModel_);

    Ok = new QPushButton(QString::fromUtf8("ОК"), this);
    Ok->setObjectName("Ok");
    Ok->setDefault(true);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    Cancel->setObjectName("Cancel");
    connect(Ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    StatusText->setMinimumWidth(200);
    StatusBar->addWidget(StatusText);
    ProgressPanel = new QWidget(StatusBar);
    auto* progressLayout = new QHBoxLayout(ProgressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    SearchProgressBar = new QProgressBar(ProgressPanel);
    SearchProgressBar->setRange(0, TQuickSearch::ProgressMax);
    SearchProgressBar->setTextVisible(true);
    progressLayout->addWidget(SearchProgressBar);
    StatusBar->addWidget(ProgressPanel, 1);
    ProgressPanel->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Filter);
    layout->addWidget(DisplayTexts, 1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar);

    // Each slice runs from a posted event, so control returns to the event loop between slices and
    // typing and painting get their turn. Calling Step directly from OnPostStep would nest the
    // slices until the last row.
    searchEvent_ = std::make_unique<TMessageBasedDelayedEvent>([this](TDelayedEvent&) { SearchStep(); });
    search_->OnPostStep = [this] { searchEvent_->Post(); };
    search_->OnRefresh = [this] { RefreshList(); };
    search_->OnMatch = [this](const ComPtr<IQuickSearchRow>& row, const std::string&) { WidenColumns(row); };

    connect(Filter, &QLineEdit::textChanged, this, [this] { FilterChange(); });
    Filter->installEventFilter(this);
    // Connected after setModel, because that call gives the view a new selection model.
    connect(DisplayTexts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { FocusedNodeChanged(); });
    connect(DisplayTexts, &QTreeView::doubleClicked, this, [this] {
        if (DisplayTexts->currentIndex().isValid()) SetModalResult(mrOk);
    });
    Filter->setFocus();
}

TQuickSearchForm::~TQuickSearchForm() {
    // The search's handlers reach the widgets; they go first.
    search_->OnPostStep = nullptr;
    search_->OnRefresh = nullptr;
    search_->OnMatch = nullptr;
}

void TQuickSearchForm::Init(ComPtr<IQuickSearchSource> source) {
    search_->SetSource(source);
    std::vector<std::string> captions;
    const int32_t count = source ? source->GetColumnCount() : 0;
    for (int32_t column = 0; column < count; ++column) captions.push_back(source->GetColumnCaption(column));
    // The captions go first: the header has sections to resize only once the model reports its
    // columns. With a null source the count is 0 and the list has no columns.
    matchesModel_->SetCaptions(captions);
    const QFontMetrics metrics(font());
    for (int32_t column = 0; column < count; ++column)
        DisplayTexts->header()->resizeSection(
            column, metrics.horizontalAdvance(QuickSearchQString(captions[static_cast<size_t>(column)])) + 8);
}

void TQuickSearchForm::FilterChange() {
    const QByteArray text = Filter->text().toUtf8();
    search_->SetFilterText(std::string(text.constData(), static_cast<size_t>(text.size())));
}

void TQuickSearchForm::SearchStep() {
    search_->Step();
}

void TQuickSearchForm::WidenColumns(const ComPtr<IQuickSearchRow>& row) {
    const QFontMetrics metrics(font());
    QHeaderView* header = DisplayTexts->header();
    for (int column = 0; column < matchesModel_->columnCount({}); ++column) {
        const int width = metrics.horizontalAdvance(QuickSearchQString(QuickSearchValueText(row->GetValue(column)))) + 8;
        // Columns only grow while matches arrive, so they do not jump about. A value 90 pixels
        // wide makes a 60 pixel column 98 wide.
        if (header->sectionSize(column) < width) header->resizeSection(column, width);
    }
}

void TQuickSearchForm::RefreshList() {
    // Taken before the reset, after which the current index is invalid and its row is -1.
    const int focused = DisplayTexts->currentIndex().row();
    const int count = static_cast<int>(search_->Matches().size());
    {
        // Mutes the selection model so that the reset does not reach FocusedNodeChanged.
        const QSignalBlocker blocker(DisplayTexts->selectionModel());
        matchesModel_->Reload();
    }
    if (count > 0) {
        // Matches are only appended during a search, so the same number is still the same row.
        // With 3 focused, 5 matches keep 3; with 2 matches the focus goes to 0. A new filter text
        // first refreshes an empty list, so its first match gets the focus.
        const int row = (focused < 0 || focused >= count) ? 0 : focused;
        DisplayTexts->setCurrentIndex(matchesModel_->index(row, 0));
        if (focused < 0 || focused >= count) FocusedNodeChanged();
    }
    StatusText->setText(count > 0 ? QString::fromUtf8("Найдено: ") + QString::number(count) : QString());
    if (search_->ProgressVisible()) SearchProgressBar->setValue(search_->ProgressPosition());
    ProgressPanel->setVisible(search_->ProgressVisible());
}

void TQuickSearchForm::FocusedNodeChanged() {
    const int row = DisplayTexts->currentIndex().row();
    const auto& matches = search_->Matches();
    // The test covers both no current row (-1) and a row number beyond matches that were just
    // emptied.
    if (row >= 0 && static_cast<size_t>(row) < matches.size()) matches[static_cast<size_t>(row)]->Select();
}

bool TQuickSearchForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Filter && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // These keys move through the list while the typing focus stays in the filter box.
            // sendEvent delivers before it returns, so a local event is enough, and returning true
            // keeps the key from the line edit.
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers());
            QApplication::sendEvent(DisplayTexts, &forwarded);
            return true;
        }
        // Other keys, Home and End among them, stay with the line edit for moving the caret.
        default:
            break;
        }
    }
    return TExForm::eventFilter(watched, event);
}

// The grid's row already moves while the window is open, so the result only tells how it was
// closed.
bool ShowQuickSearch(ComPtr<IQuickSearchSource> source) {
    TQuickSearchForm form;
    form.Init(std::move(source));
    return form.ShowModal() == mrOk;
}

} // namespace korvo

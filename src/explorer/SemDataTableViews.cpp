// The attribute grid view: columns, bands, styles, layout, editing, sending
// and applying table changes (see SemDataTableViews.h). Export, print, quick
// search and statistics are in SemDataTableViewsTools.cpp.
#include "explorer/SemDataTableViews.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

#include "base/AutoUtils.h"
#include "base/DelayEvents.h"
#include "base/Prefs.h"
#include "base/SimpleHash.h"
#include "base/UserNumbers.h"
#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "baseui/Prompter.h"
#include "editing/KorvoOptions.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/gdi/Canvas.h"
#include "remote/ProxyHelpers.h"
#include "render/ClipboardUtils.h"

namespace korvo {

namespace {

// Shows table records in a grid with banded columns and turns user edits and deletions into table
// changes sent to the database. An edit passes from EditValueChanged, which notes the old and the
// seen value, through BeforePost to AfterPost, which builds and sends the change and puts the cell
// right when the send fails. Changes announced by the database are queued in pendingChanges_ and
// applied in one batch when no edit is open or when a post or deletion ends. While updateLock_ is
// above zero, posts and deletions are not sent; while layoutBusy_ is, header changes are not taken
// for the user's. UpdateBands must run once the columns are in place, as it fills the styles and
// loads the stored layout.
constexpr TPrefsScope kSemGridLayoutScope = psUser;
constexpr int kSemGridRowHeight = 20;

// FieldType is compared exactly with TSemFieldType::Name, and AddColumn throws for a name that has
// no row in the table below, so a new field type needs its row here before a grid can show it.
struct TSemColumnTypeEntry {
    const char* FieldType;
    TGridValueType ValueType;
};

// The column value type of each field type.
constexpr TSemColumnTypeEntry kSemColumnTypes[] = {
    {"Boolean", TGridValueType::Boolean},         {"Integer", TGridValueType::Integer},
    {"Float", TGridValueType::Float},             {"Currency", TGridValueType::Currency},
    {"DateTime", TGridValueType::DateTime},       {"Date", TGridValueType::DateTime},
    {"Time", TGridValueType::DateTime},           {"Int64", TGridValueType::LargeInt},
    {"String", TGridValueType::String},           {"FileName", TGridValueType::String},
    {"FolderName", TGridValueType::String},       {"Url", TGridValueType::String},
    {"MapObjectGlobalId", TGridValueType::String}, {"Memo", TGridValueType::String},
    {"RtfMemo", TGridValueType::String},          {"Binary", TGridValueType::Variant},
    {"Picture", TGridValueType::Variant},         {"OleDocument", TGridValueType::Variant},
    {"FileContent", TGridValueType::Variant},
};

struct TSemBlobCaption {
    const char* FieldType;
    const char* Caption;
};

// The texts of large values; a Binary field keeps the grid's text.
constexpr TSemBlobCaption kSemBlobCaptions[] = {
    {"OleDocument", "(Документ)"}, {"Picture", "(Рисунок)"}, {"Memo", "(Текст)"},
    {"RtfMemo", "(Текст)"},        {"FileContent", "(Файл)"},
};

// The variant type of the numbers a column takes from typed text; varEmpty for other columns.
TVarType SemGridNumberType(const QModelIndex& index) {
    const auto* data = qobject_cast<const TSemDataController*>(index.model());
    // An index without a model, one of another model or a column past the end gives varEmpty as
    // well, and the delegate then falls back to Qt's standard editor without a number check.
    if (!data || index.column() >= data->ColumnCount()) return varEmpty;
    switch (data->ColumnType(index.column())) {
    case TGridValueType::Integer:
        return varInteger;
    case TGridValueType::Float:
        return varDouble;
    case TGridValueType::Currency:
        return varCurrency;
    case TGridValueType::LargeInt:
        return varInt64;
    default:
        return varEmpty;
    }
}

// Cells without the focus rectangle. Numbers are edited as text, shown as the
// cell shows them and read with a decimal comma or point; a text that is no
// number is reported and stays in the editor until it is corrected. The view
// hears what an editor was given to show, and when it goes. Once the user
// has typed into an open editor, a change of the cell under it (another
// user's, announced) no longer replaces his text: the check of his write
// against what he saw tells him of it instead.
class TSemGridDelegate : public QStyledItemDelegate {
public:
    TSemGridDelegate(QObject* parent, std::function<void(const QModelIndex&)> onEditorData,
                     std::function<void()> onEditorGone)
        : QStyledItemDelegate(parent), onEditorData_(std::move(onEditorData)),
          onEditorGone_(std::move(onEditorGone)) {}
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TVarType type = SemGridNumberType(index);
        if (type == varEmpty) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // This property is the sole mark of a number editor: NumberEdit looks for it, and
        // Acceptable reads the type back from it to parse the text. Editors made by the base class
        // lack it and so pass through the other overrides unchecked.
        edit->setProperty(kNumberTypeProperty, int(type));
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Qt calls this again when the model reports a change of the cell being edited. After the
        // first fill, just a line edit the user has not typed into is refreshed; setText clears
        // its modified flag, so it can be refreshed again later.
        if (editor->property(kShownProperty).toBool()) {
            const auto* line = qobject_cast<QLineEdit*>(editor);
            if (!line || line->isModified()) return;
        }
        editor->setProperty(kShownProperty, true);
        // This runs with each fill, so the view's shown_ keeps step with the text on screen. Say
        // the cell held 5 and another user's 7 arrives: an untouched editor moves to 7 and so does
        // shown_, while an editor with typed text skips this line and shown_ stays at 5.
        onEditorData_(index);
        auto* edit = NumberEdit(editor);
        if (!edit) return QStyledItemDelegate::setEditorData(editor, index);
        const Variant value = ValueOfQVariant(index.data(Qt::EditRole));
        edit->setText(value.IsEmptyOrNull() ? QString() : QString::fromStdString(VarToUserText(value)));
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // An editor given up with Escape stores nothing, so shown_ would stay behind and a later
        // edit of the same cell could be sent with an outdated seen value.
        onEditorGone_();
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* edit = NumberEdit(editor);
        if (!edit) return QStyledItemDelegate::setModelData(editor, model, index);
        model->setData(index, edit->text(), Qt::EditRole);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* edit = NumberEdit(qobject_cast<QWidget*>(object));
        // Returning true swallows the event, so the base class neither stores the text nor closes
        // the editor. Loss of focus is checked without a report, because the report calls setFocus
        // and would fight with the window the user is going to.
        if (edit && Commits(*event) && !Acceptable(*edit, event->type() != QEvent::FocusOut)) return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }

public:
    // True when editor is a number editor whose text is refused (reported).
    static bool Refuses(QWidget* editor) {
        // A null widget or an editor of a text column is not a number editor and is never refused.
        // The check reports the error itself, so callers need no message of their own.
        QLineEdit* edit = NumberEdit(editor);
        return edit && !Acceptable(*edit, true);
    }

private:
    static constexpr const char* kNumberTypeProperty = "korvoNumberType";
    // Set once the editor was given its cell's value.
    static constexpr const char* kShownProperty = "korvoShown";

    std::function<void(const QModelIndex&)> onEditorData_;
    std::function<void()> onEditorGone_;

    static QLineEdit* NumberEdit(QWidget* editor) {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        return edit && edit->property(kNumberTypeProperty).isValid() ? edit : nullptr;
    }
    // The events on which the delegate stores the editor's text.
    static bool Commits(const QEvent& event) {
        if (event.type() == QEvent::FocusOut) return true;
        if (event.type() != QEvent::KeyPress) return false;
        const int key = static_cast<const QKeyEvent&>(event).key();
        // Escape is not among these keys: it reaches the base class unchecked, which lets the user
        // leave an editor whose text is refused.
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    // True when the text is a number of the column (or empty: no value); a
    // refusal is reported when report is set.
    static bool Acceptable(QLineEdit& edit, bool report) {
        const QByteArray text = edit.text().trimmed().toUtf8();
        // Blanks alone count as empty too, which clears the cell instead of failing as a number.
        if (text.isEmpty()) return true;
        try {
            UserTextToNumber(std::string_view(text.constData(), size_t(text.size())),
                             TVarType(edit.property(kNumberTypeProperty).toInt()));
            return true;
        } catch (const EConvertError& error) {
            if (report) {
                // Without an application object nothing can show the message, so the error goes on
                // to the caller. Otherwise the focus returns to the editor after the message,
                // ready for the correction.
                if (!ApplicationExists()) throw;
                Application().HandleException(error);
                edit.setFocus();
            }
            return false;
        }
    }
};

} // namespace

// Indexed by alternate * 3 + kind in GetContentStyleOf: entries 0 to 2 are the normal row of
// styles, 3 to 5 the alternate one. Kind 1 is a null or empty cell and kind 2 a filled one, so
// entry 4 is a null cell in the alternate style. The order must stay in step with UpdateBands,
// which recolours entries 1 and 4.
const std::array<TGridCellStyle, 6> SemDataStyleScheme{{
    {clWindowText, 0xFFF8F8},
    {0xF0CAA6, clWindow},
    {0x353535, clWindow},
    {clWindowText, 0xDCF5F5},
    {0xF0CAA6, 0xE0FFFF},
    {0x353535, 0xE0FFFF},
}};

// ---- the band header's model: one section per band in band order

class TSemDataTableView::TBandHeaderModel : public QAbstractTableModel {
public:
    TBandHeaderModel(TSemDataTableView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}
    void Reload() {
        // The model holds no data of its own: counts and captions are read from the view on
        // demand. The empty reset just makes the header ask again, so it belongs after a change to
        // the view's bands.
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex&) const override { return 0; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.BandCount(); }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= view_.BandCount())
            return {};
        return QString::fromStdString(view_.Band(section).Caption);
    }

private:
    TSemDataTableView& view_;
};

// ---- the grid control

TSemDataGrid::TSemDataGrid(TSemDataTableView& view) : QTableView(&view), view_(view) {}

namespace {

// Runs a grid event handler; an error is shown as the application shows errors.
bool SemGridHandled(const std::function<bool()>& handler) {
    // An exception must not travel through Qt's event loop, so it is caught here. True is returned
    // after an error, which counts the event as handled and keeps the grid's default action from
    // running on top of the failed one.
    try {
        return handler();
    } catch (...) {
        if (!ApplicationExists()) throw;
        Application().HandleException(std::current_exception());
        return true;
    }
}

} // namespace

// indexWidget also returns the open in-place editor of a cell. With a refused text in it this
// returns true and the error has already been shown, so the caller has just to drop the event;
// moving the current cell would close the editor and lose the text.
bool TSemDataGrid::EditorKeepsCell() {
    return state() == QAbstractItemView::EditingState && TSemGridDelegate::Refuses(indexWidget(currentIndex()));
}

void TSemDataGrid::keyPressEvent(QKeyEvent* event) {
    // A key the editor leaves to the grid moves the cell.
    if (EditorKeepsCell()) {
        event->accept();
        return;
    }
    // With an in-place editor open, Enter belongs to that editor; asking GridKeyDown as well would
    // open a value editor over it.
    if (state() != QAbstractItemView::EditingState && SemGridHandled([&] { return view_.GridKeyDown(*event); })) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TSemDataGrid::mousePressEvent(QMouseEvent* event) {
    // A click on another cell would move the current cell away from the editor, so it is dropped
    // while the editor's number is refused.
    if (EditorKeepsCell()) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TSemDataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // When a value editor took the double click, the base handler must not run, since it would
    // open the in-place editor on the same cell. A false result, for a cell without a value
    // editor, leaves that to the base.
    if (index.isValid() && SemGridHandled([&] { return view_.CellDblClick(index.row(), index.column()); })) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

// ---- creation

TSemDataTableView::TSemDataTableView(TGisDatabase* database, QWidget* parent)
    : QWidget(parent), database_(database), sender_(NewSemSender()) {
    controller_ = new TSemDataController(this);
    controller_->CellSource = this;
    controller_->RowHeight = kSemGridRowHeight;
    controller_->OnEditValueChanged = [this](int record, int column) { EditValueChanged(record, column); };
    controller_->OnBeforePost = [this] { BeforePost(); };
    controller_->OnAfterPost = [this] { AfterPost(); };
    controller_->OnBeforeDelete = [this](int record) { BeforeDelete(record); };
    controller_->OnAfterDelete = [this] { AfterDelete(); };
    // Large values are edited in their value editors, never in the cell.
    controller_->IsCellEditable = [this](int record, int column) {
        const TSemFieldType* fieldType = GetFieldType(Column(column));
        return !IsCellBlank(record, column) && !(fieldType && fieldType->IsBlob());
    };

    grid_ = new TSemDataGrid(*this);
    grid_->setObjectName("Grid");
    // Before the grid's own handler, which closes the editor of a removed row.
    connect(controller_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { TypedRowRemoved(first, last); });
    // setModel connects the grid's own handler of removed rows, and Qt calls slots in the order of
    // their connection. Moving this above the connect would close the editor before
    // TypedRowRemoved could read its text.
    grid_->setModel(controller_);
    grid_->setItemDelegate(new TSemGridDelegate(
        grid_, [this](const QModelIndex& index) { CellShown(index.row(), index.column()); },
        [this] { shown_ = {}; }));
    grid_->setShowGrid(true);
    grid_->setGridStyle(Qt::SolidLine);
    grid_->setStyleSheet(QString("QTableView { gridline-color: %1; }").arg(QColorOf(SemDataGridLineColor).name()));
    grid_->setWordWrap(false);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The in-place editor opens on a double click or typing, not on a click.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Row indicator: a narrow header without numbers, fixed row height.
    QHeaderView* rows = grid_->verticalHeader();
    rows->setVisible(true);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kSemGridRowHeight);
    rows->setDefaultSectionSize(kSemGridRowHeight);
    rows->setFixedWidth(12);
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);

    bandRow_ = new QWidget(this);
    auto* bandLayout = new QHBoxLayout(bandRow_);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->setSpacing(0);
    // An empty spacer as wide as the row indicator and the grid's frame, so that the first band
    // starts above the first column; UpdateBandHeader sets its width.
    bandIndent_ = new QWidget(bandRow_);
    bandHeader_ = new QHeaderView(Qt::Horizontal, bandRow_);
    bandHeader_->setObjectName("BandHeader");
    bandModel_ = new TBandHeaderModel(*this, bandHeader_);
    bandHeader_->setModel(bandModel_);
    bandHeader_->setSectionResizeMode(QHeaderView::Fixed);
    bandHeader_->setStretchLastSection(false);
    bandLayout->addWidget(bandIndent_);
    bandLayout->addWidget(bandHeader_, 1);
    bandRow_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bandRow_);
    layout->addWidget(grid_, 1);

    // The band header follows resizes from code and user alike, but just those made with
    // layoutBusy_ at zero are stored. Without that test, building or loading columns would write
    // half-finished widths over the stored ones.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        UpdateBandHeader();
        if (layoutBusy_ == 0) SaveLayout();
    });
    // ApplyVisualOrder moves sections itself and raises this signal for each move; the counter
    // keeps ColumnsMovedByUser from being entered again from its own regrouping.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (layoutBusy_ == 0) ColumnsMovedByUser();
    });
    connect(grid_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateBandHeader(); });
    // setModel creates the selection model, so this connection and the next must come after it.
    // The signal is raised for a change of row, not for a move along the row; a missing row is
    // passed on as -1.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                FocusedRecordChanged(previous.isValid() ? previous.row() : -1,
                                     current.isValid() ? current.row() : -1, false);
            });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });

    changeEvent_ = std::make_unique<TMessageBasedDelayedEvent>([this](TDelayedEvent&) { DoChange(); });
    tableNotifyClient_ = std::make_unique<TDbTableNotifyClient>(
        [this](bool remote, int32_t kind, const TDbTableChangeArray& changes, int32_t sender,
               const std::string& tableName, const std::string& tableID) {
            HandleTableNotification(remote, kind, changes, sender, tableName, tableID);
        });
    if (database_) {
        database_->DbClient().DbTableNotifyList.AddClient(tableNotifyClient_.get());
        databaseLink_ = std::make_unique<TGisDatabaseNotifyClient>([this](TGisDatabase&, int32_t event) {
            // The typed text is rescued before OnDatabaseClosing runs, because that handler is
            // free to close the grid and its editor.
            if (event != gdeDeactivating) return;
            KeepTypedTextAtClose();
            if (OnDatabaseClosing) OnDatabaseClosing();
        });
        database_->NotifyList().AddClient(databaseLink_.get());
        if (TProjectView* view = FindProjectView(database_->NameSpace())) {
            prefs_ = &view->Prefs();
            // This client has no handler. It stands in the list so that Prefs() can tell, from the
            // link having lost its list, that the project view owning prefs_ is gone.
            prefsLink_ = std::make_unique<TProjectViewNotifyClient>(nullptr);
            view->NotifyList().AddClient(prefsLink_.get());
        }
    }
}

TSemDataTableView::~TSemDataTableView() {
    // The children go after this object's parts: they must not call back into it.
    QObject::disconnect(grid_->selectionModel(), nullptr, this, nullptr);
    QObject::disconnect(grid_->horizontalHeader(), nullptr, this, nullptr);
    QObject::disconnect(grid_->horizontalScrollBar(), nullptr, this, nullptr);
    valueEditors_.Clear();
    tableNotifyClient_->DetachAll();
    controller_->CellSource = nullptr;
    controller_->OnEditValueChanged = nullptr;
    controller_->OnBeforePost = nullptr;
    controller_->OnAfterPost = nullptr;
    controller_->OnBeforeDelete = nullptr;
    controller_->OnAfterDelete = nullptr;
    controller_->IsCellEditable = nullptr;
    bandStyles_.clear();
}

void TSemDataTableView::BeginRefresh() {
    // Calls nest: two BeginRefresh and two EndRefresh give one RefreshStarted at the outermost
    // begin and one RefreshFinished at the outermost end. A missing EndRefresh would hold back
    // RefreshFinished for good, so pairs must also close on exceptions.
    if (++refreshCount_ == 1) RefreshStarted();
}

void TSemDataTableView::EndRefresh() {
    if (--refreshCount_ == 0) RefreshFinished();
}

void TSemDataTableView::DoChange() {
    if (OnChange) OnChange(*this);
}

void TSemDataTableView::PostChangeEvent() {
    changeEvent_->Post();
}

// ---- columns and bands

int TSemDataTableView::AddBand(const std::string& caption) {
    // A new band goes last: with two bands present it gets index 2 and Position 2. The index stays
    // fixed and is what TGridColumn::Band refers to, while Position changes when the user or the
    // stored layout reorders bands.
    TGridBand band;
    band.Caption = caption;
    band.Position = BandCount();
    bands_.push_back(band);
    bandModel_->Reload();
    return BandCount() - 1;
}

TGridColumn* TSemDataTableView::AddColumn(const std::string& name, const TSemFieldType* fieldType) {
    const auto* entry = std::find_if(std::begin(kSemColumnTypes), std::end(kSemColumnTypes),
                                     [&](const TSemColumnTypeEntry& e) { return fieldType && fieldType->Name == e.FieldType; });
    // A null field type matches no entry and ends here as well. The throw comes before anything is
    // added, so a refused column leaves no band or grid section behind.
    if (entry == std::end(kSemColumnTypes)) throw EInvalidOperation(SemDataInvalidColumnTypeText);
    // A column cannot stand without a band. A caller that adds none gets a single band without a
    // caption, and its header stays hidden because UpdateBandHeader shows it from two visible
    // bands on.
    if (bands_.empty()) AddBand({});
    auto column = std::make_unique<TGridColumn>();
    column->Index = ColumnCount();
    column->Name = "F" + std::to_string(ColumnCount());
    column->Caption = name;
    column->ValueType = entry->ValueType;
    column->Band = BandCount() - 1;
    // The column goes to the end of the last band: its place is the number of columns already
    // there, counted before it is added to columns_.
    const int position = static_cast<int>(BandColumns(column->Band).size());
    ++layoutBusy_;
    controller_->AddColumn(entry->ValueType);
    controller_->SetColumnCaption(column->Index, name);
    // The whole caption in sight; a stored width replaces this one.
    QHeaderView* const header = grid_->horizontalHeader();
    header->resizeSection(column->Index,
                          std::max(header->defaultSectionSize(), header->sectionSizeHint(column->Index)));
    --layoutBusy_;
    // columnPositions_ runs parallel to columns_ and is looked up by a column's Index, so both
    // must grow together. Its values are places inside a band, not across the grid: with bands of
    // two and three columns it may read 0, 1, 0, 1, 2.
    columnPositions_.push_back(position);
    columns_.push_back(std::move(column));
    return columns_.back().get();
}

// The columns are owned by columns_, so pointers returned by AddColumn are dead after this call.
// The controller drops its columns first, while the view's are still there for requests by column
// index that come during the removal.
void TSemDataTableView::ClearColumns() {
    ++layoutBusy_;
    valueEditors_.Clear();
    controller_->ClearColumns();
    columns_.clear();
    columnPositions_.clear();
    bands_.clear();
    bandStyles_.clear();
    bandModel_->Reload();
    --layoutBusy_;
    UpdateBandHeader();
}

// Gives the band's columns from left to right, hidden ones included, as a fresh list of borrowed
// pointers. The layout code relies on this order; equal places fall back to the order in which the
// columns were added.
TcxGridColumnArray TSemDataTableView::BandColumns(int band) const {
    TcxGridColumnArray result;
    for (const auto& column : columns_)
        if (column->Band == band) result.push_back(column.get());
    std::stable_sort(result.begin(), result.end(), [this](const TGridColumn* a, const TGridColumn* b) {
        return columnPositions_[static_cast<size_t>(a->Index)] < columnPositions_[static_cast<size_t>(b->Index)];
    });
    return result;
}

// Counts the place in the sorted band, so it stays a gapless rank from 0 with hidden columns
// counted in.
int TSemDataTableView::ColumnPosition(const TGridColumn& column) const {
    const TcxGridColumnArray inBand = BandColumns(column.Band);
    return static_cast<int>(std::find(inBand.begin(), inBand.end(), &column) - inBand.begin());
}

// The place is counted after the column has been taken out. In A, B, C, D, moving A to 2 leaves B,
// C, D and gives B, C, A, D; a request for 10 is cut to 3. The column must belong to this view, or
// there is nothing to erase. The new order is shown but not stored here.
void TSemDataTableView::SetColumnPosition(TGridColumn& column, int position) {
    TcxGridColumnArray inBand = BandColumns(column.Band);
    inBand.erase(std::find(inBand.begin(), inBand.end(), &column));
    position = std::clamp(position, 0, static_cast<int>(inBand.size()));
    inBand.insert(inBand.begin() + position, &column);
    for (size_t i = 0; i < inBand.size(); ++i) columnPositions_[static_cast<size_t>(inBand[i]->Index)] = static_cast<int>(i);
    ApplyVisualOrder();
}

// The band's own Visible flag is not touched here. UpdateBands derives it from the columns, so it
// has to run after such changes for a band to appear or vanish in the band header.
void TSemDataTableView::SetColumnVisible(TGridColumn& column, bool visible) {
    column.Visible = visible;
    grid_->setColumnHidden(column.Index, !visible);
}

int TSemDataTableView::ColumnWidth(const TGridColumn& column) const {
    return grid_->horizontalHeader()->sectionSize(column.Index);
}

// A width set from code is not stored as the user's choice; the band header still follows, since
// the resize signal is raised as usual.
void TSemDataTableView::SetColumnWidth(TGridColumn& column, int width) {
    ++layoutBusy_;
    grid_->horizontalHeader()->resizeSection(column.Index, width);
    --layoutBusy_;
}

int TSemDataTableView::VisibleBandCount() const {
    return static_cast<int>(std::count_if(bands_.begin(), bands_.end(), [](const TGridBand& b) { return b.Visible; }));
}

// Bands by position, columns by position inside their band, moved into that
// visual order in the header.
void TSemDataTableView::ApplyVisualOrder() {
    std::vector<int> bandOrder(bands_.size());
    for (size_t i = 0; i < bandOrder.size(); ++i) bandOrder[i] = static_cast<int>(i);
    std::stable_sort(bandOrder.begin(), bandOrder.end(),
                     [this](int a, int b) { return bands_[static_cast<size_t>(a)].Position < bands_[static_cast<size_t>(b)].Position; });
    QHeaderView* header = grid_->horizontalHeader();
    ++layoutBusy_;
    int visual = 0;
    for (const int band : bandOrder)
        for (const TGridColumn* column : BandColumns(band)) {
            const int from = header->visualIndex(column->Index);
            // Sections are placed from left to right, so the ones before visual are final and a
            // move from further right does not disturb them. To turn C, A, B into A, B, C, A goes
            // from 1 to 0, giving A, C, B, then B from 2 to 1, and C is already in place.
            if (from != visual) header->moveSection(from, visual);
            ++visual;
        }
    --layoutBusy_;
    UpdateBandHeader();
}

// After a drag in the header: every column stays in its band; bands and
// columns take the order the drag left, then the sections are regrouped.
void TSemDataTableView::ColumnsMovedByUser() {
    QHeaderView* header = grid_->horizontalHeader();
    std::vector<std::pair<int, int>> bandFirst; // (smallest visual index, band)
    for (int band = 0; band < BandCount(); ++band) {
        TcxGridColumnArray inBand = BandColumns(band);
        std::stable_sort(inBand.begin(), inBand.end(), [header](const TGridColumn* a, const TGridColumn* b) {
            return header->visualIndex(a->Index) < header->visualIndex(b->Index);
        });
        // Starting from the column count, which is past the last section, sends a band without
        // columns behind the others.
        int first = ColumnCount();
        for (size_t i = 0; i < inBand.size(); ++i) {
            columnPositions_[static_cast<size_t>(inBand[i]->Index)] = static_cast<int>(i);
            first = std::min(first, header->visualIndex(inBand[i]->Index));
        }
        bandFirst.emplace_back(first, band);
    }
    std::stable_sort(bandFirst.begin(), bandFirst.end());
    // Bands are ranked by their leftmost column. With X holding a, b and Y holding c, d, dragging
    // d to the front gives d, a, b, c: Y starts at 0 and X at 1, so Y comes first, and regrouping
    // leaves d, c, a, b.
    for (size_t i = 0; i < bandFirst.size(); ++i) bands_[static_cast<size_t>(bandFirst[i].second)].Position = static_cast<int>(i);
    ApplyVisualOrder();
    SaveLayout();
}

void TSemDataTableView::UpdateBandHeader() {
    const bool shown = VisibleBandCount() > 1;
    bandRow_->setVisible(shown);
    if (!shown) return;
    // The grid's columns begin to the right of the row indicator and frame, which the band header
    // does not have; without the indent each caption would sit too far left.
    bandIndent_->setFixedWidth(grid_->verticalHeader()->width() + grid_->frameWidth());
    if (bandHeader_->count() != BandCount()) bandModel_->Reload();
    for (int band = 0; band < BandCount(); ++band) {
        int width = 0;
        for (const TGridColumn* column : BandColumns(band))
            if (column->Visible) width += ColumnWidth(*column);
        const int visual = bandHeader_->visualIndex(band);
        const int wanted = bands_[static_cast<size_t>(band)].Position;
        if (visual != wanted && wanted < bandHeader_->count()) bandHeader_->moveSection(visual, wanted);
        bandHeader_->setSectionHidden(band, !bands_[static_cast<size_t>(band)].Visible);
        // A band is as wide as its visible columns together: columns of 80 and 120 with a hidden
        // one between them give 200.
        bandHeader_->resizeSection(band, width);
    }
    // Taking over the grid header's offset keeps the bands above their columns when the grid is
    // scrolled sideways, which is why the scroll bar calls this method too.
    bandHeader_->setOffset(grid_->horizontalHeader()->offset());
}

// Works out each band's visibility and style scheme, then restores the layout. It is to be called
// after columns were added or their visibility changed; before the first call CellColors has no
// styles to give.
void TSemDataTableView::UpdateBands() {
    bandStyles_.clear();
    // The first scheme shows nulls in the options' null font colour; the second keeps its own.
    std::array<std::array<TGridCellStyle, 6>, 2> schemes{SemDataStyleScheme, SemDataStyleScheme};
    schemes[0][1].TextColor = KorvoOptions().NullFontColor;
    schemes[0][4].TextColor = KorvoOptions().NullFontColor;
    std::vector<int> bandOrder(bands_.size());
    for (size_t i = 0; i < bandOrder.size(); ++i) bandOrder[i] = static_cast<int>(i);
    std::stable_sort(bandOrder.begin(), bandOrder.end(),
                     [this](int a, int b) { return bands_[static_cast<size_t>(a)].Position < bands_[static_cast<size_t>(b)].Position; });
    bandStyles_.resize(bands_.size());
    int scheme = 0;
    for (const int band : bandOrder) {
        TGridBand& item = bands_[static_cast<size_t>(band)];
        const TcxGridColumnArray inBand = BandColumns(band);
        item.Visible = std::any_of(inBand.begin(), inBand.end(), [](const TGridColumn* c) { return c->Visible; });
        // A hidden band takes the scheme the next visible band will take.
        bandStyles_[static_cast<size_t>(band)] = schemes[static_cast<size_t>(scheme)];
        // Neighbouring visible bands get different schemes. With A visible, B hidden, C and D
        // visible, the schemes are 0, 1, 1, 0: B does not use up a turn, so A and C still differ.
        if (item.Visible) scheme = 1 - scheme;
    }
    // From here on CellDisplayText takes texts from GetCellDisplayText, with null and large value
    // captions, instead of the controller's plain text.
    for (auto& column : columns_) column->HasDisplayTextHandler = true;
    // Loading must come first. The save then writes back the complete layout, including default
    // widths and places of columns that had nothing stored; in the other order the defaults would
    // replace the stored layout.
    LoadLayout();
    SaveLayout();
    UpdateBandHeader();
    grid_->viewport()->update();
}

// ---- layout

std::string TSemDataTableView::BandTableID(int band) const {
    // A band is known in the preferences by the table of its first added column. A band without
    // columns gives an empty ID. The cast is there because GetTableID is not a const method.
    for (const auto& column : columns_)
        if (column->Band == band) return const_cast<TSemDataTableView*>(this)->GetTableID(column.get());
    return {};
}

namespace {

// False once the owner of the list the link stands in is freed.
bool Linked(const std::unique_ptr<TNotifyClient>& link) {
    return link && !link->Lists().empty();
}

} // namespace

// Use this instead of database_ wherever the database may have gone: the raw pointer is not
// cleared when the database is freed, but the link then stands in no list and null is returned.
TGisDatabase* TSemDataTableView::Database() const noexcept {
    return database_ && Linked(databaseLink_) ? database_ : nullptr;
}

TPrefs* TSemDataTableView::Prefs() const noexcept {
    return !prefsLink_ || Linked(prefsLink_) ? prefs_ : nullptr;
}

void TSemDataTableView::SetPrefs(TPrefs* prefs) {
    // Without a link Prefs() returns the pointer unchecked, so the caller must keep the given
    // preferences alive for as long as the view uses them.
    prefsLink_.reset();
    prefs_ = prefs;
}

bool TSemDataTableView::LayoutStorable() const {
    // The link is tested first because database_ may point to a freed database; asking Active()
    // before that could read dead memory.
    return Linked(databaseLink_) && database_->Active();
}

void TSemDataTableView::SaveLayout() {
    if (!Prefs() || !LayoutStorable()) return;
    for (int band = 0; band < BandCount(); ++band) {
        const std::string id = BandTableID(band);
        const TcxGridColumnArray inBand = BandColumns(band);
        int width = 0;
        for (const TGridColumn* column : inBand)
            if (column->Visible) width += ColumnWidth(*column);
        bands_[static_cast<size_t>(band)].Width = width;
        prefs_->WriteInteger(kSemGridLayoutScope, id, "BandWidth", width);
        prefs_->WriteInteger(kSemGridLayoutScope, id, "BandPos", bands_[static_cast<size_t>(band)].Position);
        for (size_t i = 0; i < inBand.size(); ++i) {
            const std::string field = GetFieldName(inBand[i]);
            // Keys are the field name with a suffix, so a field NAME is stored as NAME/Width and
            // NAME/Pos under its band's table ID. LoadLayout builds the same names and must be
            // changed together with this.
            prefs_->WriteInteger(kSemGridLayoutScope, id, field + "/Width", ColumnWidth(*inBand[i]));
            prefs_->WriteInteger(kSemGridLayoutScope, id, field + "/Pos", static_cast<int>(i));
        }
    }
}

namespace {

// A band or column with its stored position; unstored ones sort first.
struct TPosReordererItem {
    int Index;
    bool Stored;
    int Position;
};

void SortReorderItems(std::vector<TPosReordererItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TPosReordererItem& a, const TPosReordererItem& b) {
        // Places without a stored value lead, in their current order. With P stored at 1, Q at 0
        // and a new field N, the result is N, Q, P, so a new column appears at the left of its
        // band instead of beyond the stored ones.
        if (a.Stored != b.Stored) return !a.Stored;
        return a.Position < b.Position;
    });
}

} // namespace

void TSemDataTableView::LoadLayout() {
    if (!Prefs()) return;
    ++layoutBusy_;
    std::vector<TPosReordererItem> bandItems;
    for (int band = 0; band < BandCount(); ++band) {
        TGridBand& item = bands_[static_cast<size_t>(band)];
        const std::string id = BandTableID(band);
        item.Width = prefs_->ReadInteger(kSemGridLayoutScope, id, "BandWidth", item.Width);
        // -1 stands for nothing stored; SaveLayout writes places from 0 up, so the two cannot be
        // confused.
        const int stored = prefs_->ReadInteger(kSemGridLayoutScope, id, "BandPos", -1);
        bandItems.push_back({band, stored != -1, stored != -1 ? stored : item.Position});

        std::vector<TPosReordererItem> columnItems;
        for (TGridColumn* column : BandColumns(band)) {
            const std::string field = GetFieldName(column);
            const int width = prefs_->ReadInteger(kSemGridLayoutScope, id, field + "/Width", ColumnWidth(*column));
            grid_->horizontalHeader()->resizeSection(column->Index, width);
            const int pos = prefs_->ReadInteger(kSemGridLayoutScope, id, field + "/Pos", -1);
            columnItems.push_back({column->Index, pos != -1, pos != -1 ? pos : ColumnPosition(*column)});
        }
        SortReorderItems(columnItems);
        // The places are numbered anew from 0, which closes gaps left by fields that no longer
        // exist: stored places 0, 2, 3 become 0, 1, 2. This waits until the column loop is over
        // because ColumnPosition reads the old places there.
        for (size_t i = 0; i < columnItems.size(); ++i)
            columnPositions_[static_cast<size_t>(columnItems[i].Index)] = static_cast<int>(i);
    }
    SortReorderItems(bandItems);
    for (size_t i = 0; i < bandItems.size(); ++i) bands_[static_cast<size_t>(bandItems[i].Index)].Position = static_cast<int>(i);
    ApplyVisualOrder();
    --layoutBusy_;
}

// ---- cells

Variant TSemDataTableView::GetCellValue(int record, const TGridColumn* column) const {
    return controller_->GetValue(record, column->Index);
}

void TSemDataTableView::SetCellValue(int record, const TGridColumn* column, const Variant& value) {
    controller_->SetValue(record, column->Index, value);
}

std::string TSemDataTableView::GetCellDisplayText(int record, const TGridColumn* column) {
    const Variant value = GetCellValue(record, column);
    std::string text = SemValueText(value);
    const TSemFieldType* fieldType = GetFieldType(column);
    if (fieldType && fieldType->IsBlob()) {
        for (const auto& entry : kSemBlobCaptions)
            if (fieldType->Name == entry.FieldType) text = entry.Caption;
        // Capitals tell a filled value from an empty one: a Memo with text shows (ТЕКСТ), one
        // without shows (Текст). A large value therefore does not use the null caption that other
        // fields get.
        if (!value.IsEmptyOrNull()) text = AnsiUpperCase(text);
    } else if (value.IsEmptyOrNull()) {
        text = KorvoOptions().NullCaption;
    }
    AdjustDisplayText(record, column, text, value);
    return text;
}

void TSemDataTableView::GetContentStyle(int record, const TGridColumn* column, int& kind, int& alternate) {
    const uint8_t state = controller_->CellState(record, column->Index);
    kind = (state == TSemDataController::CellNull || state == TSemDataController::CellEmpty) ? 1 : 2;
    alternate = 0;
    // Kind and alternate are defaults at this point; an override of GetCellStyleIndexes may change
    // either of them.
    GetCellStyleIndexes(record, column, kind, alternate);
}

const TGridCellStyle& TSemDataTableView::GetContentStyleOf(int record, const TGridColumn* column) {
    int kind = 0;
    int alternate = 0;
    GetContentStyle(record, column, kind, alternate);
    // Clamping keeps the index within the six styles whatever an override returned: alternate 1
    // and kind 2 give 5, and a kind of 7 is taken as 2.
    const size_t index = static_cast<size_t>(std::clamp(alternate, 0, 1) * 3 + std::clamp(kind, 0, 2));
    // A band added since the last UpdateBands has no styles of its own yet and is drawn from the
    // unmodified scheme.
    if (static_cast<size_t>(column->Band) >= bandStyles_.size()) return SemDataStyleScheme[index];
    return bandStyles_[static_cast<size_t>(column->Band)][index];
}

std::string TSemDataTableView::CellDisplayText(int record, int column) {
    const TGridColumn* item = Column(column);
    if (!item->HasDisplayTextHandler) return controller_->ValueText(record, column);
    return GetCellDisplayText(record, item);
}

bool TSemDataTableView::CellColors(int record, int column, QColor& text, QColor& background) {
    // False tells the caller that no colours were set, so text and background are left as they
    // came in. That lasts until UpdateBands has filled the styles.
    if (bandStyles_.empty()) return false;
    const TGridCellStyle& style = GetContentStyleOf(record, Column(column));
    text = QColorOf(style.TextColor);
    background = QColorOf(style.Color);
    return true;
}

// This and the next two are extension points whose base versions change nothing: derived views can
// adjust a cell's style indexes and text, or mark it as blank, which also bars in-place editing.
void TSemDataTableView::GetCellStyleIndexes(int, const TGridColumn*, int&, int&) {}

void TSemDataTableView::AdjustDisplayText(int, const TGridColumn*, std::string&, const Variant&) {}

bool TSemDataTableView::IsCellBlank(int, int) {
    return false;
}

void TSemDataTableView::GetSearchColumns(TcxGridColumnArray& columns) {
    columns.clear();
    for (const auto& column : columns_) columns.push_back(column.get());
}

void TSemDataTableView::FindColumnsByFieldNames(const TStringDynArray& names, TcxGridColumnArray& columns) {
    // The result has one entry per name in the same order, with null for a name not found. Names
    // are compared without regard to case and the first match wins. Nulls must be dropped before
    // the list goes to FindRecords, which uses its columns unchecked.
    columns.assign(names.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i)
        for (const auto& column : columns_)
            if (AnsiSameText(GetFieldName(column.get()), names[i])) {
                columns[i] = column.get();
                break;
            }
}

void TSemDataTableView::FindRecords(const TcxGridColumnArray& columns, const TVariantDynArray& values,
                                    std::vector<int>& records) {
    records.clear();
    // Surplus columns or values are ignored: three columns with two values compare two. With
    // nothing to compare, all records match. The result is in ascending order, as DeleteRecords
    // needs it.
    const size_t count = std::min(columns.size(), values.size());
    for (int record = 0; record < controller_->RecordCount(); ++record) {
        bool equal = true;
        for (size_t i = 0; i < count && equal; ++i) equal = VariantsEqual(GetCellValue(record, columns[i]), values[i]);
        if (equal) records.push_back(record);
    }
}

// Joins the key cells of each record into one text and looks it up in the dictionary. The
// separator is added once the key has text, so A and 7 give A, a carriage return and 7, while an
// empty value and 7 give just 7; the dictionary's keys must be built the same way. Found pairs are
// appended and the map is not cleared first.
void TSemDataTableView::MapRecordsByKeyText(const TcxGridColumnArray& columns, const TIntDictionary& dictionary,
                                            TIntegerMapDynArray& map) {
    for (int record = 0; record < controller_->RecordCount(); ++record) {
        std::string key;
        for (const TGridColumn* column : columns) {
            if (!key.empty()) key += '\r';
            key += VarToStrSafe(GetCellValue(record, column));
        }
        if (const int32_t* value = dictionary.FindValuePtr(key)) map.emplace_back(record, *value);
    }
}

void TSemDataTableView::DeleteRecords(const std::vector<int>& records) {
    BeginUpdate();
    try {
        // Deleting from the end keeps the remaining numbers right: for 2 and 5, removing 2 first
        // would turn old record 6 into 5 and delete the wrong one. The list must therefore be
        // ascending and free of duplicates.
        for (auto it = records.rbegin(); it != records.rend(); ++it) controller_->DeleteRecord(*it);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TSemDataTableView::DeleteRecordRange(int first, int last) {
    BeginUpdate();
    try {
        // Both ends are included, and the loop runs downwards so that the records still to go keep
        // their numbers. A first greater than last deletes nothing.
        for (int record = last; record >= first; --record) controller_->DeleteRecord(record);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TSemDataTableView::FocusedRecord() const {
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

TGridColumn* TSemDataTableView::FocusedColumn() const {
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() ? Column(current.column()) : nullptr;
}

void TSemDataTableView::SetFocusedCell(int record, const TGridColumn* column) {
    // Without a column the cell in the first added column is taken, wherever that column stands on
    // screen.
    grid_->setCurrentIndex(controller_->index(record, column ? column->Index : 0));
}

// ---- value editors

std::unique_ptr<TSemValueEditor> TSemDataTableView::CreateValueEditor(int, const TGridColumn* column) {
    return CreateValueEditorForType(GetFieldType(column), Database() ? &Database()->NameSpace() : nullptr);
}

void TSemDataTableView::FocusedRecordChanged(int, int focused, bool) {
    // Keeps the open value editors on the focused record. They are matched by table and field, so
    // one whose column is gone is skipped, and with no focused record (-1) they keep their last
    // value.
    for (int i = 0; i < valueEditors_.Count(); ++i) {
        const TGridColumn* column = FindColumn(valueEditors_.TableID(i), valueEditors_.FieldName(i));
        if (column && focused >= 0) valueEditors_.Editor(i)->SetValue(GetCellValue(focused, column));
    }
}

TcxGridColumnArray TSemDataTableView::KeyColumnsOf(const TGridColumn* column) {
    return GetKeyColumns(column);
}

// Reads one field of one row from the database, finding the row by the key cells already in the
// grid. Names and values are filled in step and must stay in the same order; a closed database
// raises an error.
Variant TSemDataTableView::FetchNotLoadedValue(int record, const TGridColumn* column) {
    if (!Database()) throw EInvalidOperation(SemDataClosedText);
    TStringDynArray keyNames;
    TVariantDynArray keyValues;
    for (const TGridColumn* key : KeyColumnsOf(column)) {
        keyNames.push_back(GetFieldName(key));
        keyValues.push_back(GetCellValue(record, key));
    }
    return database_->SemDataClient().SelectValue(GetTableName(column), GetFieldName(column), keyValues, keyNames);
}

// False means that no value editor exists for the cell, and the grid goes on with its own
// handling. True means the window was shown, even when the user cancelled it.
bool TSemDataTableView::EditCellInEditor(int record, TGridColumn* column) {
    if (!column || record < 0) return false;
    std::unique_ptr<TSemValueEditor> editor = CreateValueEditor(record, column);
    if (!editor) return false;
    Variant value = GetCellValue(record, column);
    if (IsNotLoadedValue(value)) value = FetchNotLoadedValue(record, column);
    // The editor window shows this value for as long as it is open.
    CellShown(record, column->Index);
    // For a value fetched on demand the cell itself holds just a not loaded mark; the fetched
    // value replaces it here, so that the write is checked against what the user really saw.
    shown_.Value = value;
    // A write refused or failed opens the window again on what was typed,
    // after the word over this window, until it is stored or given up.
    for (bool typed = false;; typed = true) {
        if (!editor->Edit(Database() ? &Database()->NameSpace() : nullptr, value, typed)) {
            shown_ = {};
            return true;
        }
        // Rows may have come or gone under the window: the value goes into its
        // cell's row as it is now, and nowhere when that row went.
        if (!shown_.Cell.isValid()) {
            shown_ = {};
            throw Exception(
                Format(SemWriteRowGoneFormat, {column->Caption, std::string(), SemRefusalValueText(value)}));
        }
        // The persistent index follows its row: if the window opened on record 4 and a row above
        // was removed meanwhile, this gives 3, and the old number would write into a neighbour.
        record = shown_.Cell.row();
        try {
            controller_->Edit(record);
            // Must come before SetCellValue, because it reads the old value from the controller
            // and takes over shown_. Called afterwards it would record the new value as the old
            // one.
            EditValueChanged(record, column->Index);
            SetCellValue(record, column, value);
            controller_->Post();
            return true;
        } catch (const EAbort&) {
            // An abort carries no message of its own to show here, so it leaves the loop and the
            // editor is not opened again.
            throw;
        } catch (const std::exception& error) {
            ShowMessageBoxOver(this, error.what(), MB_OK | MB_ICONWARNING);
        }
        // The cell shows what the table holds now: the next write replaces that.
        CellShown(record, column->Index);
    }
}

// ---- posting and sending

void TSemDataTableView::TypedRowRemoved(int first, int last) {
    if (restructuring_) return; // RebuildKeepingWord tells
    if (!shown_.Cell.isValid() || shown_.Cell.row() < first || shown_.Cell.row() > last) return;
    const auto* edit = qobject_cast<const QLineEdit*>(grid_->indexWidget(shown_.Cell));
    // An editor the user has not typed into holds nothing worth reporting. The same goes for the
    // base class's other editors, which are not line edits.
    if (!edit || !edit->isModified()) return;
    const std::string text =
        Format(SemWriteRowGoneFormat, {Column(shown_.Cell.column())->Caption, std::string(),
                                       SemRefusalValueText(Variant(edit->text().toStdString()))});
    // Said once the change that removes the row is done, as a notice: the
    // keyboard stays where the user types next.
    const auto say = [this, text] { ShowNoticeOver(this, text, MB_ICONWARNING); };
    // With this object as context, Qt drops the queued call if the view is destroyed before it
    // runs. The text was built beforehand, while the row and its editor were still there.
    QMetaObject::invokeMethod(this, say, Qt::QueuedConnection);
}

void TSemDataTableView::RebuildKeepingWord(const std::string& tableCaption, const std::function<void()>& rebuild) {
    const QModelIndex cell = grid_->currentIndex();
    const auto* edit = qobject_cast<const QLineEdit*>(grid_->indexWidget(cell));
    if (!edit || !edit->isModified()) return rebuild();
    // The rebuild may delete the editor; the guarded pointer then turns null, so a new widget at
    // the same address is not mistaken for it. Caption, table ID and field name are copied below
    // for the same reason, as the column object may be freed too.
    const QPointer<const QLineEdit> watched(edit);
    const TGridColumn* const column = Column(cell.column());
    const std::string caption = column->Caption, tableID = GetTableID(column), field = GetFieldName(column);
    const std::string typed = SemRefusalValueText(Variant(edit->text().toStdString()));
    restructuring_ = true;
    try {
        rebuild();
    } catch (...) {
        restructuring_ = false;
        throw;
    }
    restructuring_ = false;
    // The column is looked up anew by table and field, since old pointers mean nothing after a
    // rebuild. If the field is still there but the editor closed, the notice speaks of a changed
    // table; if not, of a lost field.
    const bool gone = FindColumn(tableID, field) == nullptr;
    // The editor still open on its cell keeps the text itself.
    if (!gone && watched && grid_->indexWidget(grid_->currentIndex()) == watched.data()) return;
    ShowNoticeOver(this, Format(gone ? SemFieldGoneFormat : SemTableRestructuredFormat, {caption, tableCaption, typed}),
                   MB_ICONWARNING);
}

void TSemDataTableView::KeepTypedTextAtClose() {
    const QModelIndex cell = grid_->currentIndex();
    const auto* edit = qobject_cast<const QLineEdit*>(grid_->indexWidget(cell));
    if (!edit || !edit->isModified()) return;
    // The database is going away and the text can no longer be stored, so it is put on the
    // clipboard in full, replacing what was there, and the notice tells the user.
    QGuiApplication::clipboard()->setText(edit->text());
    ShowNoticeOver(this,
                   Format(SemTypedAtCloseFormat, {Column(cell.column())->Caption,
                                                  SemRefusalValueText(Variant(edit->text().toStdString()))}),
                   MB_ICONWARNING);
}

// Keeps the cell and the value it held at this moment. The index is persistent, so it moves with
// its row and turns invalid when the row is removed, which EditCellInEditor and TypedRowRemoved
// test for.
void TSemDataTableView::CellShown(int record, int column) {
    shown_ = {QPersistentModelIndex(controller_->index(record, column)),
              controller_->GetValue(record, column)};
}

// Starts an edit and must run while the controller still holds the previous value. Two values are
// kept: the old one is put back if the write fails, the seen one is sent for the server's check.
// With 5 shown, 7 arriving from another user and 6 typed, the old value is 7 and the seen one 5.
void TSemDataTableView::EditValueChanged(int record, int column) {
    editRecord_ = record;
    editItem_ = Column(column);
    editNotifyMark_ = notifyCount_;
    editOldValue_ = controller_->GetValue(record, column);
    // What the user saw: the cell's value when its editor showed it (the rows
    // may have taken another user's change under the open editor since).
    const bool shown = shown_.Cell.isValid() && shown_.Cell.row() == record && shown_.Cell.column() == column;
    editSeenValue_ = shown ? shown_.Value : editOldValue_;
    // What was shown counts for one edit. The next editor sets it anew, and an edit made without
    // an editor takes the old value as the seen one.
    shown_ = {};
}

void TSemDataTableView::BeforePost() {
    // Noted before the post, because AfterPost and the restoring methods depend on whether the
    // record was new and go by this flag, not by the controller's state.
    inserting_ = controller_->EditState() == TDataEditState::Insert;
}

void TSemDataTableView::ClearEdit() {
    editRecord_ = -1;
    editItem_ = nullptr;
    editOldValue_ = Variant();
    editSeenValue_ = Variant();
    inserting_ = false;
}

// Undoes an edit that was not stored. A new record goes away entirely, as the table has no such
// row; in an existing one just the edited cell gets its old value. It needs inserting_ and
// editOldValue_, so it must run before ClearEdit.
void TSemDataTableView::RestoreEditedValue(int record, TGridColumn* column) {
    BeginUpdate();
    try {
        if (inserting_)
            controller_->DeleteRecord(record);
        else
            SetCellValue(record, column, editOldValue_);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Builds the change from the edit noted by EditValueChanged and sends it. Posts under updateLock_
// or without a noted edit are ignored. Whether the send succeeds or fails, the edit is cleared and
// the waiting changes are applied before control leaves.
void TSemDataTableView::AfterPost() {
    if (updateLock_ > 0 || !editItem_) return;
    const int record = editRecord_;
    TGridColumn* column = editItem_;
    TDbTableChange change;
    if (inserting_) {
        change.Kind = DbTableChangeInsert;
        TVariantDynArray row;
        for (const auto& item : columns_) {
            const Variant value = GetCellValue(record, item.get());
            // Cells without a value are left out of an insert, names and values alike, so the two
            // lists stay the same length.
            if (value.IsEmptyOrNull()) continue;
            change.FieldNames.push_back(GetFieldName(item.get()));
            row.push_back(value);
        }
        change.Rows.push_back(std::move(row));
    } else {
        change.Kind = DbTableChangeUpdate;
        const TcxGridColumnArray keys = KeyColumnsOf(column);
        TVariantDynArray row;
        for (const TGridColumn* key : keys) {
            change.FieldNames.push_back(GetFieldName(key));
            // When the edited column is itself part of the key, the stored row is still found
            // under the old value. Changing a code from A1 to B2 sends the field twice: A1 as the
            // key, then B2 as the new value.
            row.push_back(key == column ? editOldValue_ : GetCellValue(record, key));
        }
        change.FieldNames.push_back(GetFieldName(column));
        row.push_back(GetCellValue(record, column));
        // The first KeyCount entries of the row find the record and the one after them is the new
        // value, so the key fields must be added before the edited field.
        change.KeyCount = static_cast<int32_t>(keys.size());
        change.Rows.push_back(std::move(row));
        // The value the user replaced: the server refuses the write when the row holds another by now.
        change.SetRowSeenValues(0, {editSeenValue_.IsEmpty() ? Variant::Null() : editSeenValue_});
    }
    change.SemTableID = GetTableID(column);
    change.TableName = GetTableName(column);
    // Runs after the cell was put right. Restoring needs the noted edit, which ClearEdit wipes,
    // and the record number, which applied changes may shift by adding or removing rows.
    const auto finish = [this] {
        ClearEdit();
        ApplyPendingChanges();
    };
    if (change.SemTableID.empty() || change.TableName.empty()) {
        // Not stored: the cell shows what the table holds, and the user is told.
        RestoreEditedValue(record, column);
        finish();
        ShowMessageBox(SemDataNotSentText, ApplicationExists() ? Application().Title() : std::string(),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    try {
        SendChanges(TDbTableChangeArray{std::move(change)});
    } catch (const ESemWriteConflict& conflict) {
        // Refused: the cell shows what the table holds now; the message says what was typed.
        ShowStoredValue(record, column, conflict);
        finish();
        throw;
    } catch (const EAbort&) {
        RestoreEditedValue(record, column);
        finish();
        throw;
    } catch (const std::exception& error) {
        // Not stored: the message names the field and keeps what was typed.
        const std::string text = Format(SemWriteFailedFormat, {column->Caption, error.what(),
                                                               SemRefusalValueText(GetCellValue(record, column))});
        // Comes after the message text was built, as it overwrites the typed value that the
        // message quotes.
        RestoreEditedValue(record, column);
        finish();
        // A lost connection keeps its exception type, so callers can still tell it from other
        // failures; the rest are passed on as a plain Exception with the fuller text.
        if (dynamic_cast<const EServerDisconnect*>(&error)) throw EServerDisconnect(text);
        throw Exception(text);
    }
    finish();
}

void TSemDataTableView::ShowStoredValue(int record, TGridColumn* column, const ESemWriteConflict& conflict) {
    const auto refusal = std::find_if(
        conflict.Refusals().begin(), conflict.Refusals().end(), [&](const TSemWriteRefusal& item) {
            return !item.RowGone && AnsiSameText(item.FieldName, GetFieldName(column));
        });
    // A refusal without a stored value for this field, such as one for a vanished row, gives
    // nothing newer to show, so the edit is undone. If the cell went from 5 to 6 and the table
    // holds 7 by now, the refusal carries 7 and the cell gets 7, not the old 5.
    if (refusal == conflict.Refusals().end() || inserting_) {
        RestoreEditedValue(record, column);
        return;
    }
    BeginUpdate();
    try {
        SetCellValue(record, column, refusal->Stored);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The key values are taken now because the row is gone by the time AfterDelete runs. The flag is
// cleared first, so a deletion under updateLock_ cannot send values left from an earlier one.
void TSemDataTableView::BeforeDelete(int record) {
    hasDeletedValues_ = false;
    deletedValues_.clear();
    if (updateLock_ > 0 || columns_.empty()) return;
    for (const TGridColumn* key : KeyColumnsOf(columns_.front().get()))
        deletedValues_.push_back(GetCellValue(record, key));
    hasDeletedValues_ = true;
}

void TSemDataTableView::AfterDelete() {
    if (updateLock_ > 0 || !hasDeletedValues_) return;
    // Key and table come from the first column, as in BeforeDelete; both must use the same one, or
    // the key names would not fit the saved values. In a view of several tables the deletion thus
    // concerns the first column's table.
    const TGridColumn* first = columns_.front().get();
    TDbTableChange change;
    change.Kind = DbTableChangeDelete;
    for (const TGridColumn* key : KeyColumnsOf(first)) change.FieldNames.push_back(GetFieldName(key));
    change.KeyCount = static_cast<int32_t>(change.FieldNames.size());
    change.Rows.push_back(deletedValues_);
    change.SemTableID = GetTableID(first);
    change.TableName = GetTableName(first);
    // The saved key is dropped before sending, so a failed send cannot lead to the same deletion
    // being sent again later.
    hasDeletedValues_ = false;
    deletedValues_.clear();
    const bool sendable = !change.SemTableID.empty() && !change.TableName.empty();
    try {
        if (sendable) SendChanges(TDbTableChangeArray{std::move(change)});
    } catch (...) {
        ApplyPendingChanges();
        throw;
    }
    ApplyPendingChanges();
}

// The sender number goes along so that HandleTableNotification can recognise this view's own
// change when it is announced. A closed database raises an error, which AfterPost treats like a
// failed write.
void TSemDataTableView::SendChanges(const TDbTableChangeArray& changes) {
    if (!Database()) throw EInvalidOperation(SemDataClosedText);
    database_->SemDataClient().ApplyDataChanges(changes, sender_);
}

// ---- notifications

void TSemDataTableView::HandleTableNotification(bool remote, int32_t kind, const TDbTableChangeArray& changes,
                                                int32_t sender, const std::string& tableName,
                                                const std::string& tableID) {
    if (!ShowsTable(tableID, tableName)) return;
    if (kind == 4) {
        Reload();
        return;
    }
    if (kind != 5) return;
    // This view's own change coming back with nothing else in between is already in the rows.
    const bool ownEcho = !remote && static_cast<TSemSender>(sender) == sender_ && editNotifyMark_ == notifyCount_;
    if (ownEcho) return;
    pendingChanges_.push_back({tableID, tableName, changes});
    ++notifyCount_;
    // During an edit the change waits in the queue, since applying it could shift or overwrite the
    // record being edited. AfterPost applies it when the edit ends.
    if (controller_->EditState() == TDataEditState::None) ApplyPendingChanges();
}

void TSemDataTableView::ApplyPendingChanges() {
    if (pendingChanges_.empty()) return;
    BeginRefresh();
    // Makes AfterPost, BeforeDelete and AfterDelete return at once, so changes that came from the
    // database are not sent back to it.
    ++updateLock_;
    controller_->BeginFullUpdate();
    // Undoes the three steps above in reverse order and is called on both ways out. A missed step
    // would leave the grid in its full update, or keep later edits from being sent.
    const auto done = [this] {
        controller_->EndFullUpdate();
        --updateLock_;
        EndRefresh();
    };
    try {
        // The queue is emptied before the loop, so a notification arriving meanwhile goes into the
        // new queue and does not disturb the list being walked. If a change throws, the rest of
        // this batch is not tried again.
        const std::vector<TPendingChange> pending = std::exchange(pendingChanges_, {});
        for (const TPendingChange& item : pending)
            for (const TDbTableChange& change : item.Changes) {
                switch (change.Kind) {
                case DbTableChangeUpdate:
                    ApplyUpdate(change);
                    break;
                case DbTableChangeDelete:
                    ApplyDelete(change);
                    break;
                case DbTableChangeInsert:
                    ApplyInsert(change);
                    break;
                default:
                    break;
                }
            }
    } catch (...) {
        done();
        throw;
    }
    done();
}

// ---- keys

bool TSemDataTableView::GridKeyDown(QKeyEvent& event) {
    // Qt marks keys of the numeric keypad with a modifier; without removing it, Shift+Insert from
    // the keypad would fail the exact comparison below.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
        (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0)
        return EditCellInEditor(FocusedRecord(), FocusedColumn());
    if (event.key() == Qt::Key_Insert && mods == Qt::ShiftModifier) {
        ShowMessageBox(WinClipboard().GetText(), ApplicationExists() ? Application().Title() : std::string(), MB_OK);
        return true;
    }
    return false;
}

bool TSemDataTableView::CellDblClick(int record, int column) {
    // Tested before Column() is called. False leaves the double click to the grid's own handler.
    if (record < 0 || column < 0 || column >= ColumnCount()) return false;
    return EditCellInEditor(record, Column(column));
}

// ---- helpers of the unit

void AppendColumn(TGridColumn* column, TcxGridColumnArray& columns) {
    columns.push_back(column);
}

// Items must carry their object as a void pointer; other data reads as null, so a search for null
// finds the first item without an object. With no match the selection is cleared, not left at the
// old item.
void SelectComboObject(QComboBox& comboBox, const void* object) {
    for (int i = 0; i < comboBox.count(); ++i)
        if (comboBox.itemData(i).value<void*>() == object) {
            comboBox.setCurrentIndex(i);
            return;
        }
    comboBox.setCurrentIndex(-1);
}

void FitComboToItems(QComboBox& comboBox) {
    const QFontMetrics metrics(comboBox.font());
    int widest = 0;
    for (int i = 0; i < comboBox.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(comboBox.itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(&comboBox);
    // The style adds the frame and the arrow to the widest text, as their size differs between
    // styles. The minimum width is raised when needed and never lowered, so shorter items later do
    // not shrink the box.
    const QSize needed = comboBox.style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                            QSize(widest, metrics.height()), &comboBox);
    if (needed.width() > comboBox.minimumWidth()) comboBox.setMinimumWidth(needed.width());
}

void* GetComboObject(const QComboBox& comboBox) {
    const int index = comboBox.currentIndex();
    // With nothing selected the index is -1 and null is returned, the same result as for an item
    // that carries no object.
    return index < 0 ? nullptr : comboBox.itemData(index).value<void*>();
}

} // namespace korvo

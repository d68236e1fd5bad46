// The object set window (see the header).
#include "queries/ObjectSetForms.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/DelayEvents.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/QuickSearches.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "queries/MapObjectExchangeForms.h"

namespace korvo {

namespace {

// Runs the window of one object set: a toolbar of actions, a table of the member objects and a
// dialog that picks the table's columns. Init must follow construction, since it ties the window
// to its set and creates the table the actions work on. RequestRefresh posts a delayed
// RefreshContents, which brings the rows in line with the set, dropping rows of former members and
// reloading when a member has none. The field list in columns_ is shared by the loading code and
// the columns dialog, which hands its checks back by position. Closing the window also removes the
// set from its manager.
TOpenFileRequest ObjectSetFileRequest(const char* title) {
    TOpenFileRequest request;
    request.Caption = title;
    request.Filter = ObjectSetFileFilter;
    request.DefaultExt = "koi";
    return request;
}

} // namespace

// ---- columns dialog

TObjectSetColumnsDialog::TObjectSetColumnsDialog(const TObjectSetFieldParamsList& columns, QWidget* parent)
    : QDialog(parent) {
    setObjectName("ObjectSetColumnsDialog");
    setWindowTitle(ObjectSetColumnsTitle);
    auto* layout = new QVBoxLayout(this);
    Tree = new QTreeWidget(this);
    Tree->setObjectName("Tree");
    Tree->setHeaderHidden(true);
    layout->addWidget(Tree);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);

    // One top node per table, in order of first appearance; "Специальные" for none.
    std::vector<std::pair<const TSemTable*, QTreeWidgetItem*>> tops;
    // Finds the node by table pointer and creates it on first use. The null pointer is a key like
    // the others, so the fields without a table share one node.
    const auto topOf = [&](const TSemTable* table) {
        for (const auto& [known, item] : tops)
            if (known == table) return item;
        auto* item = new QTreeWidgetItem(Tree, {QString::fromStdString(table ? table->GetCaption() : ObjectSetSpecialColumns)});
        tops.emplace_back(table, item);
        return item;
    };
    for (int i = 0; i < columns.Count(); ++i) {
        const TObjectSetFieldParams* params = columns.GetItem(i);
        TSemTable* table = params->Table();
        const std::string caption = table ? table->GetFieldDisplayName(params->FieldName) : params->FieldName;
        auto* item = new QTreeWidgetItem(topOf(table), {QString::fromStdString(caption)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, params->IsShown() ? Qt::Checked : Qt::Unchecked);
        // Kept in the order of the column list, not of the tree, which groups by table. Checks
        // relies on this: its entry i belongs to column i, as ApplyColumnChecks expects.
        items_.push_back(item);
    }
    Tree->expandAll();
}

std::vector<bool> TObjectSetColumnsDialog::Checks() const {
    std::vector<bool> checks;
    for (const QTreeWidgetItem* item : items_) checks.push_back(item->checkState(0) == Qt::Checked);
    return checks;
}

void TObjectSetColumnsDialog::SetCheck(int index, bool value) {
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and is
    // caught the same way.
    items_.at(static_cast<size_t>(index))->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
}

// ---- window

TObjectSetForm::TObjectSetForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {
    setObjectName("ObjectSetForm");
    setWindowTitle(ObjectSetFormCaption);
    // Closing destroys the window instead of hiding it, and the destructor then takes the set out
    // of its manager.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    resize(620, 530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainBar = new QToolBar(ObjectSetFormCaption, this);
    MainBar->setObjectName("MainBar");
    MainBar->setMovable(false);
    layout->addWidget(MainBar);
    ActionsAddAll = AddAction("ActionsAddAll", "Добавить все объекты слоя", "Включить в набор все объекты слоя",
                              &TObjectSetForm::ActionsAddAllExecute);
    ActionsAddMapSelection =
        AddAction("ActionsAddMapSelection", "Добавить объеты, выделенные на карте",
                  "Включить в набор объеты, выделенные на карте", &TObjectSetForm::ActionsAddMapSelectionExecute);
    ActionsRemoveAll = AddAction("ActionsRemoveAll", "Убрать все объекты", "Очистить набор объектов",
                                 &TObjectSetForm::ActionsRemoveAllExecute);
    ActionsRemoveMapSelection =
        AddAction("ActionsRemoveMapSelection", "Убрать объекты, выделенные на карте",
                  "Исключить из набора объекты, выделенные на карте", &TObjectSetForm::ActionsRemoveMapSelectionExecute);
    ActionsRemoveTableSelection = AddAction("ActionsRemoveTableSelection", "Убрать объекты, выделенные в таблице",
                                            "Исключить из набора объекты, выделенные в таблице",
                                            &TObjectSetForm::ActionsRemoveTableSelectionExecute);
    ActionsLoadFromFile = AddAction("ActionsLoadFromFile", "Загрузить из файла", "Загрузить набор из файла",
                                    &TObjectSetForm::ActionsLoadFromFileExecute);
    ActionsSaveToFile = AddAction("ActionsSaveToFile", "Записать в файл", "Сохранить набор в файле",
                                  &TObjectSetForm::ActionsSaveToFileExecute);
    ActionsExportData = AddAction("ActionsExportData", "Экспортировать данные", "Экспортировать табличные данные", nullptr);
    ActionsRename = AddAction("ActionsRename", "Переименовать", "Изменить заголовок набора",
                              &TObjectSetForm::ActionsRenameExecute);
    ActionsSelectColumns =
        AddAction("ActionsSelectColumns", "Выбрать поля", "Выбрать поля таблицы", &TObjectSetForm::ActionsSelectColumnsExecute);
    ActionsSelectOnMap = AddAction("ActionsSelectOnMap", "Выделить все объекты на карте",
                                   "Выделить на карте объекты, включенные в набор", &TObjectSetForm::ActionsSelectOnMapExecute);
    ActionsExchange = AddAction("ActionsExchange", "ActionsExchange", "Обменяться списком объектов...",
                                &TObjectSetForm::ActionsExchangeExecute);
    ActionsMapSync = AddAction("ActionsMapSync", "Сонхронизировать с веделенными объектами",
                               "Автоматически выделять на карте текущий объект набора", &TObjectSetForm::ActionsMapSyncExecute);
    ActionsMapSync->setCheckable(true);
    PrintAction = AddAction("PrintAction", "Печать", "Печать", &TObjectSetForm::PrintActionExecute);
    ExportToExcelAction =
        AddAction("ExportToExcelAction", "Экспорт в Excel", "Экспорт в Excel", &TObjectSetForm::ExportToExcelActionExecute);
    CalculateSummariesAction = AddAction("CalculateSummariesAction", "Суммарные показатели",
                                         "Подсчитать суммарные характеристики столбца",
                                         &TObjectSetForm::CalculateSummariesActionExecute);
    QuickSearchAction = AddAction("QuickSearchAction", "Поиск...", "", &TObjectSetForm::QuickSearchActionExecute);
    QuickSearchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // The shortcut works wherever the focus is inside this window, because AddAction also adds the
    // action to the form itself and not just to the toolbar.
    QuickSearchAction->setShortcutContext(Qt::WindowShortcut);

    // The grid, the empty text and the load panel share one cell.
    MiddlePanel = new QWidget(this);
    MiddlePanel->setObjectName("MiddlePanel");
    auto* cell = new QGridLayout(MiddlePanel);
    cell->setContentsMargins(0, 0, 0, 0);
    EmptyPanel = new QLabel(ObjectSetEmptyText, MiddlePanel);
    EmptyPanel->setObjectName("EmptyPanel");
    EmptyPanel->setAlignment(Qt::AlignCenter);
    cell->addWidget(EmptyPanel, 0, 0);
    LoadProgressPanel = new QLabel(ObjectSetLoadingText, MiddlePanel);
    LoadProgressPanel->setObjectName("LoadProgressPanel");
    LoadProgressPanel->setAlignment(Qt::AlignCenter);
    // Labels are transparent by default; without a filled background the table would show through
    // the loading text.
    LoadProgressPanel->setAutoFillBackground(true);
    LoadProgressPanel->setVisible(false);
    cell->addWidget(LoadProgressPanel, 0, 0);
    layout->addWidget(MiddlePanel, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    StatusBar->addWidget(new QLabel(StatusBar));
    CountsPanel = new QLabel(StatusBar);
    CountsPanel->setObjectName("CountsPanel");
    StatusBar->addWidget(CountsPanel, 1);
    layout->addWidget(StatusBar);

    // The callback runs later, outside the call that asked for the refresh, so that caller cannot
    // catch its exceptions; they are handled here.
    refreshEvent_ = std::make_unique<TMessageBasedDelayedEvent>(
        [this](TDelayedEvent&) { RunHandlingErrors([this] { RefreshContents(); }); });
}

// The order matters. The refresh event goes first because its callback uses this window, its set
// and its view. The view is deleted by hand, as the base class destructor would delete it only
// after the set had been removed. set_ is cleared before the set and its manager are called, so a
// call back into this window during the removal finds no set and does nothing with it.
TObjectSetForm::~TObjectSetForm() {
    refreshEvent_.reset();
    if (view_) {
        delete view_;
        view_ = nullptr;
    }
    if (TObjectSet* set = set_) {
        set_ = nullptr;
        set->SetWindow(nullptr);
        set->Manager()->RemoveSet(set);
    }
}

// Creates an action, registers it with the form and appends it to the toolbar, so the order of
// calls in the constructor is the order of the buttons. The hint is dereferenced and must not be
// null; an empty one sets no tooltip, and Qt then derives one from the caption. A null handler
// leaves the action unconnected. Handlers run inside RunHandlingErrors, so they may throw.
QAction* TObjectSetForm::AddAction(const char* name, const char* caption, const char* hint,
                                   void (TObjectSetForm::*handler)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(name);
    if (*hint) action->setToolTip(QString::fromUtf8(hint));
    action->setStatusTip(QString::fromUtf8(hint));
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { RunHandlingErrors([&] { (this->*handler)(); }); });
    addAction(action);
    MainBar->addAction(action);
    return action;
}

// Attaches the set and builds the table. The callbacks are assigned before LoadMembers so that
// progress and counts reported during the first load reach the window, and BuildColumns must
// precede LoadMembers, which reads the visible fields from columns_.
void TObjectSetForm::Init(TObjectSet* set, const TSemFieldNameArray& columns) {
    set_ = set;
    set->SetWindow(this);
    // Matches SetSelectCurrent(true) below. setChecked does not emit triggered, so the handler,
    // which would flip the view's flag, does not run.
    ActionsMapSync->setChecked(true);
    TObjectSetManager& manager = *set->Manager();
    view_ = new TMapObjectsTableView(&manager.Database(), manager.Selection(), MiddlePanel);
    view_->setObjectName("View");
    // The cast holds because the constructor gives MiddlePanel a QGridLayout. Cell 0, 0 already
    // contains the two labels.
    static_cast<QGridLayout*>(MiddlePanel->layout())->addWidget(view_, 0, 0);
    // The view was created after the panel and so lies above it; the panel has to come back to the
    // front to be seen while loading.
    LoadProgressPanel->raise();
    view_->SetSelectCurrent(true);
    view_->GetGrid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->GetGrid()->setSelectionBehavior(QAbstractItemView::SelectItems);
    view_->OnLoadProgress = [this](int32_t position, int32_t maximum, const std::string& text) {
        ShowLoadProgress(position, maximum, text);
    };
    view_->OnCounts = [this](int32_t objects, int32_t records) { ShowCounts(objects, records); };
    BuildColumns(columns);
    LoadMembers();
    ShowMembers(set->Count() > 0);
    UpdateCaption();
}

// Gives the members as variants, the form the view takes; the list is empty when no set is
// attached.
TVariantDynArray TObjectSetForm::MemberIDs() const {
    TStringList members;
    if (set_) set_->GetIDs(members);
    TVariantDynArray ids;
    ids.reserve(static_cast<size_t>(members.Count()));
    for (int i = 0; i < members.Count(); ++i) ids.emplace_back(members.Strings(i));
    return ids;
}

void TObjectSetForm::UpdateCaption() {
    if (set_) setWindowTitle(QString::fromStdString(set_->Caption()));
}

void TObjectSetForm::ShowMembers(bool hasMembers) {
    if (view_) view_->setVisible(hasMembers);
    EmptyPanel->setVisible(!hasMembers);
}

// Merges bursts of requests: the first one posts the event and the others find the flag set.
// Removing 100 objects with a request for each still costs one refresh.
void TObjectSetForm::RequestRefresh() {
    if (!refreshPending_) {
        refreshPending_ = true;
        refreshEvent_->Post();
    }
}

void TObjectSetForm::RefreshContents() {
    // Cleared before the work starts, so a request made during the refresh posts a new event
    // instead of being lost.
    refreshPending_ = false;
    ++refreshCount_;
    if (!set_ || !view_) return;
    // With no rows there is nothing to compare, so the columns are read again from the layer's
    // tables and all members are loaded.
    if (view_->DataController().RecordCount() == 0) {
        RebuildColumns();
        return;
    }
    view_->BeginUpdate();
    bool added = false;
    try {
        // Record numbers are collected first and deleted together after the loop, since deleting
        // inside it would shift the records still to be visited. For rows A, A, B and a set of A
        // and C, stale becomes {2}, shown holds A, and the missing C sets added.
        std::vector<int> stale;
        TIntDictionary shown(1024, 75);
        for (int record = 0; record < view_->DataController().RecordCount(); ++record) {
            const std::string id = view_->GetRowObjectID(record);
            if (!set_->Contains(id))
                stale.push_back(record);
            else if (!shown.ContainsKey(id))
                shown.Add(id, 0);
        }
        view_->DeleteRecords(stale);
        TStringList members;
        set_->GetIDs(members);
        // One member without a row is enough to need a reload, so the search stops there.
        for (int i = 0; i < members.Count() && !added; ++i) added = !shown.ContainsKey(members.Strings(i));
    } catch (...) {
        view_->EndUpdate();
        throw;
    }
    // The update is closed on both paths, here and in the catch, before the rows are replaced or
    // banded again.
    view_->EndUpdate();
    // The view's SetObjectIDs replaces its rows: it gets every member.
    if (added)
        view_->SetObjectIDs(MemberIDs());
    else
        view_->UpdateRowBands();
}

// Rebuilds columns_ from the layer: first the ID column, which belongs to no table, then the
// fields of each table in order. A column is shown when its table and field name occur in the
// given list. If the set or its layer is absent, only the ID column remains.
void TObjectSetForm::BuildColumns(const TSemFieldNameArray& columns) {
    columns_.Clear();
    columns_.Add(new TObjectSetFieldParams(nullptr, "ID", IndexOfSemFieldName({}, "ID", columns) >= 0));
    if (!set_) return;
    TGisDatabase& db = set_->Manager()->Database();
    const TLayer* layer = static_cast<TLayerProvider&>(db.GetProvider(sokLayers)).FindLayer(set_->LayerID());
    if (!layer) return;
    for (int t = 0; t < layer->SemTables().Count(); ++t) {
        TSemTable* table = layer->SemTables().GetItem(t);
        const TSemTableDef def = db.SemDataClient().GetTableDef(table->TableName);
        for (const TSemFieldDef& field : def.Fields) {
            // The ID column added above already stands for the tables' own ID fields, which would
            // otherwise repeat it. The comparison ignores case, so "Id" is skipped too.
            if (AnsiSameText(field.Name, "ID")) continue;
            columns_.Add(new TObjectSetFieldParams(table, field.Name,
                                                   IndexOfSemFieldName(table->ID(), field.Name, columns) >= 0));
        }
    }
}

void TObjectSetForm::LoadMembers() {
    TSemFieldNameArray shown;
    GetVisibleColumns(columns_, shown);
    view_->LoadObjects(shown, MemberIDs());
}

// The visible fields are copied out before BuildColumns clears columns_ and then passed back to
// it; in the other order the user's choice would be lost. Fields that have since left the tables
// drop out, and new ones start hidden.
void TObjectSetForm::RebuildColumns() {
    TSemFieldNameArray shown;
    GetVisibleColumns(columns_, shown);
    BuildColumns(shown);
    LoadMembers();
}

// With no objects the panel is blanked rather than showing zeros.
void TObjectSetForm::ShowCounts(int32_t objects, int32_t records) {
    CountsPanel->setText(objects > 0 ? QString::fromStdString(Format(ObjectSetCountsFormat, {objects, records}))
                                     : QString());
}

// An empty text is the signal that loading has ended and hides the panel. The position and maximum
// are not used, as the panel shows text only.
void TObjectSetForm::ShowLoadProgress(int32_t, int32_t, const std::string& text) {
    if (text.empty()) {
        LoadProgressPanel->setVisible(false);
        return;
    }
    LoadProgressPanel->setText(QString::fromStdString(text));
    LoadProgressPanel->setVisible(true);
    LoadProgressPanel->raise();
}

// Takes checks in the order of columns_, as the dialog returns them; if there are fewer checks
// than columns, the remaining columns keep their state. The table is rebuilt even when some fields
// may not be viewed.
void TObjectSetForm::ApplyColumnChecks(const std::vector<bool>& checks) {
    bool refused = false;
    for (int i = 0; i < columns_.Count() && static_cast<size_t>(i) < checks.size(); ++i) {
        TObjectSetFieldParams* params = columns_.GetItem(i);
        params->Visible = checks[static_cast<size_t>(i)];
        // Only noted here, so the user gets one message after the loop however many fields are
        // refused.
        if (params->Visible && !params->CanView()) refused = true;
    }
    if (refused) ShowMessageBox(ObjectSetNoViewRightsText, "", MB_OK | MB_ICONWARNING);
    RebuildColumns();
}

// ---- actions

void TObjectSetForm::ActionsAddAllExecute() {
    if (set_) set_->AddAllLayerObjects();
}

void TObjectSetForm::ActionsAddMapSelectionExecute() {
    if (set_) set_->AddMapSelection();
}

void TObjectSetForm::ActionsRemoveAllExecute() {
    if (set_) set_->Clear();
}

void TObjectSetForm::ActionsRemoveMapSelectionExecute() {
    if (set_) set_->RemoveMapSelection();
}

void TObjectSetForm::ActionsRemoveTableSelectionExecute() {
    // Init sets the set and the view together, so testing the set covers the view as well. Without
    // a focused record nothing is removed.
    if (!set_ || view_->FocusedRecord() < 0) return;
    // The IDs are taken before the first removal, so the loop does not depend on the table's
    // selection staying the same.
    const TStringDynArray ids = view_->GetSelectedObjectIDs();
    for (const std::string& id : ids) set_->RemoveID(id);
    // Called once after the whole batch rather than for each ID, and not at all when nothing was
    // selected.
    if (!ids.empty()) set_->Refresh();
    view_->GetGrid()->clearSelection();
}

void TObjectSetForm::ActionsLoadFromFileExecute() {
    TOpenFileRequest request = ObjectSetFileRequest(ObjectSetOpenTitle);
    request.FileMustExist = true;
    // The set is tested first, so without one no file dialog opens; saving below does the same.
    if (set_ && UIServices().OpenFileDialog(request)) set_->LoadFromFile(request.FileName);
}

void TObjectSetForm::ActionsSaveToFileExecute() {
    TOpenFileRequest request = ObjectSetFileRequest(ObjectSetSaveTitle);
    if (set_ && UIServices().SaveFileDialog(request)) set_->SaveToFile(request.FileName);
}

void TObjectSetForm::ActionsRenameExecute() {
    if (!set_) return;
    std::string name = set_->Name();
    // The prompt edits a copy of the name, and the set is renamed only on confirmation.
    if (UIServices().InputBox(0, ObjectSetRenamePrompt, ObjectSetRenameTitle, name)) set_->SetName(name);
}

void TObjectSetForm::ActionsSelectColumnsExecute() {
    TObjectSetColumnsDialog dialog(columns_, this);
    if (dialog.exec() == QDialog::Accepted) ApplyColumnChecks(dialog.Checks());
}

void TObjectSetForm::ActionsSelectOnMapExecute() {
    if (!set_) return;
    // Done before the selection is looked up, so the layer is activated even when the manager has
    // no selection list.
    set_->ActivateLayer();
    TSelectedObjectList* selection = set_->Manager()->Selection();
    if (!selection) return;
    TStringList members;
    set_->GetIDs(members);
    selection->BeginUpdate();
    try {
        // The members replace the current map selection instead of joining it. Clearing and adding
        // lie within one update, which the catch also ends before passing the exception on.
        selection->Clear(0);
        for (int i = 0; i < members.Count(); ++i) selection->Add(members.Strings(i), -1, 0);
    } catch (...) {
        selection->EndUpdate();
        throw;
    }
    selection->EndUpdate();
}

void TObjectSetForm::ActionsExchangeExecute() {
    if (set_) ShowMapObjectExchangeDialog(set_->Exchanger()->Exchange(), set_->Exchanger());
}

void TObjectSetForm::ActionsMapSyncExecute() {
    // Qt has already toggled the checkable action when this runs. The view's flag is the one that
    // counts: it is flipped, and the check mark is then copied from it so that the two cannot
    // drift apart.
    view_->SetSelectCurrent(!view_->SelectCurrent());
    ActionsMapSync->setChecked(view_->SelectCurrent());
}

// Uses the view without a test, so Init must have run; the same goes for the export, statistics
// and search actions below.
void TObjectSetForm::PrintActionExecute() {
    view_->Print();
}

void TObjectSetForm::ExportToExcelActionExecute() {
    view_->ExportToExcel();
}

void TObjectSetForm::CalculateSummariesActionExecute() {
    view_->ShowColumnStatistics();
}

void TObjectSetForm::QuickSearchActionExecute() {
    ShowQuickSearch(view_->GetQuickSearchSource());
}

// ---- drag and drop of exchangers

bool TObjectSetForm::CanTakeDrop(const QMimeData* data) const {
    return set_ && ExchangeDragOver(set_->Exchanger(), data);
}

void TObjectSetForm::TakeDrop(const QMimeData* data) {
    // Called from a Qt event handler, and exceptions must not travel through Qt's event dispatch,
    // so errors are handled here.
    if (set_) RunHandlingErrors([&] { ExchangeDragDrop(set_->Exchanger(), data); });
}

// The drag has to be accepted here, or Qt sends this window no move or drop events for it.
void TObjectSetForm::dragEnterEvent(QDragEnterEvent* event) {
    if (CanTakeDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Checked again on each move, so the answer follows the set's current state.
void TObjectSetForm::dragMoveEvent(QDragMoveEvent* event) {
    if (CanTakeDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TObjectSetForm::dropEvent(QDropEvent* event) {
    TakeDrop(event->mimeData());
    event->acceptProposedAction();
}

} // namespace korvo

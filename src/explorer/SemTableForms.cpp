// The attribute table window (see the header).
#include "explorer/SemTableForms.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/GisTypes.h"
#include "base/Prefs.h"
#include "baseui/Application.h"
#include "baseui/ZeControlUtils.h"
#include "editing/GisPopupItems.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/QuickSearches.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The window hosts one grid view of a layer's objects and passes its toolbar actions on to it. The
// constructor builds only the widgets; Init must follow before any action is used, because the
// handlers call the view without a check. Init creates the view, connects its callbacks and calls
// Load, and later changes come back to Load through Reload. Window bounds are stored on
// destruction, the column layout then and also before each load.
constexpr TPrefsScope kSemTableFormBoundsScope = psUserAndProject;

} // namespace

TSemTableForm::TSemTableForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {
    setObjectName("SemTableForm");
    setWindowTitle(SemTableFormCaption);
    // Closing the window deletes it, so the destructor is where the state gets saved.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(620, 530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainBar = new QToolBar(SemTableFormCaption, this);
    MainBar->setObjectName("MainBar");
    MainBar->setMovable(false);
    MainBar->setFloatable(false);
    ActionsMapSync = AddAction("ActionsMapSync", "Синхронизировать с картой", &TSemTableForm::ActionsMapSyncExecute);
    ActionsMapSync->setCheckable(true);
    PrintPreviewAction = AddAction("PrintPreviewAction", "Печать", &TSemTableForm::PrintPreviewActionExecute);
    ExportToExcelAction = AddAction("ExportToExcelAction", "Экспорт в Excel", &TSemTableForm::ExportToExcelActionExecute);
    CalculateSummariesAction = AddAction("CalculateSummariesAction", "Подсчитать суммарные характеристики столбца",
                                         &TSemTableForm::CalculateSummariesActionExecute);
    QuickSearchAction = AddAction("QuickSearchAction", "Поиск...", &TSemTableForm::QuickSearchActionExecute);
    QuickSearchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QuickSearchAction->setShortcutContext(Qt::WindowShortcut);
    layout->addWidget(MainBar);

    // The grid and the load panel share one cell: the panel covers the grid while shown.
    Grid = new QWidget(this);
    Grid->setObjectName("Grid");
    auto* cell = new QGridLayout(Grid);
    cell->setContentsMargins(0, 0, 0, 0);
    GridLevel = new QWidget(Grid);
    GridLevel->setObjectName("GridLevel");
    auto* levelLayout = new QVBoxLayout(GridLevel);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    cell->addWidget(GridLevel, 0, 0);
    LoadProgressPanel = new QLabel(SemTableFormLoadingText, Grid);
    LoadProgressPanel->setObjectName("LoadProgressPanel");
    LoadProgressPanel->setAlignment(Qt::AlignCenter);
    LoadProgressPanel->setAutoFillBackground(true);
    // The panel stays hidden until ShowLoadProgress receives a text.
    LoadProgressPanel->setVisible(false);
    cell->addWidget(LoadProgressPanel, 0, 0);
    layout->addWidget(Grid, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    auto* progressContainer = new QWidget(StatusBar);
    progressContainer->setFixedWidth(260);
    auto* progressLayout = new QVBoxLayout(progressContainer);
    progressLayout->setContentsMargins(2, 0, 2, 0);
    ProgressBar = new QProgressBar(progressContainer);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setFixedWidth(250);
    ProgressBar->setVisible(false);
    progressLayout->addWidget(ProgressBar);
    StatusBar->addWidget(progressContainer);
    CountsPanel = new QLabel(StatusBar);
    CountsPanel->setObjectName("CountsPanel");
    StatusBar->addWidget(CountsPanel, 1);
    layout->addWidget(StatusBar);

    ActivateLocalizer();
    errorManager_ = std::make_unique<TErrorManager>();
    errorManager_->SetIndicatorForm(this);
}

// The order matters. State is stored while table and view still exist, and the view is then
// deleted by hand: left to Qt's child cleanup, it would outlive the members of this class,
// including the error manager it points to.
TSemTableForm::~TSemTableForm() {
    StoreState();
    if (view_) {
        view_->ErrorManager = nullptr;
        delete view_;
        view_ = nullptr;
    }
    table_ = nullptr;
    errorManager_.reset();
}

// The action is added to the window as well as to the toolbar, so its shortcut does not depend on
// the toolbar being visible. The handler is a member pointer called on this form, and the
// connection ends with the form.
QAction* TSemTableForm::AddAction(const char* name, const char* caption, void (TSemTableForm::*handler)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(name);
    action->setToolTip(QString::fromUtf8(caption));
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    addAction(action);
    MainBar->addAction(action);
    return action;
}

void TSemTableForm::StoreState() {
    // A form whose Init failed before the view was created has nothing to store, and its
    // destructor still comes through here.
    if (!table_ || !view_) return;
    // Bounds need the project view's preferences and are skipped when the map window or its
    // project view is gone. The column layout is saved either way.
    if (mapWindow_ && mapWindow_->ProjectView())
        mapWindow_->ProjectView()->Prefs().WriteString(kSemTableFormBoundsScope, table_->ID(), SemTableFormBoundsKey,
                                                       FormBoundsToStr(this));
    view_->SaveLayout();
}

void TSemTableForm::Init(TProjectMapWindow* mapWindow, TSemTable* table) {
    table_ = ComPtr<TSemTable>(table);
    // setChecked does not emit triggered, so the handler does not run here, where view_ is not yet
    // created. The view gets the matching state below.
    ActionsMapSync->setChecked(true);
    mapWindow_ = mapWindow;
    TProjectView* projectView = mapWindow->ProjectView();
    const std::string bounds =
        projectView->Prefs().ReadString(kSemTableFormBoundsScope, table->ID(), SemTableFormBoundsKey, "");
    // Without stored bounds the window keeps the 620 by 530 size from the constructor.
    if (!bounds.empty()) SetFormBoundsFromStr(this, bounds, true);

    view_ = new TMapObjectsTableView(projectView->Database(), mapWindow->SelectedObjects(), GridLevel);
    view_->setObjectName("View");
    GridLevel->layout()->addWidget(view_);
    view_->SetSelectCurrent(true);
    view_->OnLoadProgress = [this](int32_t position, int32_t maximum, const std::string& text) {
        ShowLoadProgress(position, maximum, text);
    };
    // Called from the message loop: a failed rebuild is shown, not thrown into the loop.
    view_->OnChange = [this](TSemDataTableView&) { RunHandlingErrors([this] { Reload(); }); };
    view_->OnCounts = [this](int32_t objects, int32_t records) { ShowCounts(objects, records); };
    view_->OnDatabaseClosing = [this] { StatusBar->showMessage(QString::fromUtf8(SemTableFormClosedText)); };
    // The view only borrows the error manager, which the form owns, and the destructor resets this
    // pointer before either is destroyed.
    view_->ErrorManager = errorManager_.get();
    view_->GetGrid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->GetGrid()->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Loading comes last so that the callbacks are already in place for the counts and progress of
    // the first load.
    Load(table);
}

// Fills the view with the table's fields, leaving out system ones, and with every object of the
// table's layer. It is used for the first load and for each rebuild, so it must work on a view
// that already has content.
void TSemTableForm::Load(TSemTable* table) {
    setWindowTitle(QString::fromStdString(table->GetCaption()));
    TSemFieldNameArray names;
    TFieldInfoList& fields = table->GetFieldInfos();
    for (int i = 0; i < fields.GetCount(); ++i)
        if (!IsSystemFieldName(fields.GetItem(i)->Name)) AddSemFieldName(table->ID(), fields.GetItem(i)->Name, names);
    TVariantDynArray objects;
    const std::unique_ptr<TStringList> ids = view_->Database()->DbClient().MapObjects.GetLayerObjectIDList(table->LayerID);
    objects.reserve(static_cast<size_t>(ids->Count()));
    for (int i = 0; i < ids->Count(); ++i) objects.emplace_back(ids->Strings(i));
    // The layout is saved before LoadObjects replaces the content and read back afterwards, so a
    // rebuild keeps the user's column arrangement.
    view_->SaveLayout();
    view_->LoadObjects(names, objects);
    view_->LoadLayout();
}

// The view gets Load as a callback and decides when to run it within its own rebuild. Without a
// table there is nothing to do.
void TSemTableForm::Reload() {
    if (table_) view_->RebuildKeepingWord(table_->GetCaption(), [this] { Load(table_.Get()); });
}

// With no objects the panel is cleared instead of showing zero counts.
void TSemTableForm::ShowCounts(int32_t objects, int32_t records) {
    CountsPanel->setText(objects > 0 ? QString::fromStdString(Format(SemTableFormCountsFormat, {objects, records}))
                                     : QString());
}

void TSemTableForm::ShowLoadProgress(int32_t, int32_t, const std::string& text) {
    // An empty text is the signal that loading has ended. The position and maximum are not used
    // here.
    if (text.empty()) {
        LoadProgressPanel->setVisible(false);
        LoadProgressPanel->clear();
        return;
    }
    LoadProgressPanel->setText(QString::fromStdString(text));
    LoadProgressPanel->setVisible(true);
    LoadProgressPanel->raise();
    // repaint draws at once, whereas update would wait for the event loop, which may not run again
    // until the load is over.
    LoadProgressPanel->repaint();
}

// The click has already toggled the checkable action. The view's state is flipped separately and
// copied back to the action, so the button shows what the view really does, and setChecked does
// not trigger this handler again.
void TSemTableForm::ActionsMapSyncExecute() {
    view_->SetSelectCurrent(!view_->SelectCurrent());
    ActionsMapSync->setChecked(view_->SelectCurrent());
}

void TSemTableForm::PrintPreviewActionExecute() {
    view_->Print();
}

void TSemTableForm::ExportToExcelActionExecute() {
    view_->ExportToExcel();
}

void TSemTableForm::CalculateSummariesActionExecute() {
    view_->ShowColumnStatistics();
}

// A new source is taken for each search, so it works with the current search columns.
void TSemTableForm::QuickSearchActionExecute() {
    ShowQuickSearch(view_->GetQuickSearchSource());
}

// The form is shown only after Init succeeded. The returned pointer is not owned by the caller:
// the form deletes itself when closed, so the pointer must not be used after that.
TSemTableForm* ShowSemTableForm(TProjectMapWindow* mapWindow, TSemTable* table) {
    auto* form = TNonModalForm::Create<TSemTableForm>(nullptr);
    try {
        form->Init(mapWindow, table);
    } catch (...) {
        // The form has not been shown yet, so no close event would delete it, and it is freed here
        // before the exception goes on.
        delete form;
        throw;
    }
    form->Show();
    return form;
}

// Must run before anything opens the window through the hook. The hook drops the returned form,
// which is fine because the form manages its own lifetime.
void InitSemTableFormsUnit() {
    SetSemTableFormHook([](TProjectMapWindow* mapWindow, TSemTable* table) { ShowSemTableForm(mapWindow, table); });
}

} // namespace korvo

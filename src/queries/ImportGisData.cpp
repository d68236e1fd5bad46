// The import wizard (ImportGisData.h).
#include "queries/ImportGisData.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "base/ZeSysUtils.h"
#include "baseui/LongOperations.h"
#include "baseui/Progresses.h"
#include "baseui/Prompter.h"
#include "editing/KorvoOptions.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "queries/StepByStepTaskOverviews.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// Lets the user pick a .xef file, choose what to take from it, and runs the import while showing
// progress and counts. Init() reads the file into importer_ and fills the tree; GoNext() checks
// names on leaving page 0 and starts RunImport() on the last page. The activity, the step list and
// the log are handed to execution_, through which the importer reports back to the form. Tree
// nodes point into importer_, so the tree has to be emptied before the importer goes. Cancelling a
// running import only sets stop_, which the activity passes on through Terminated().
QString ImpQStr(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a zero byte; the text
    // has to be UTF-8.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Masks for the importer's CheckRights(): 32 for layers and for maps that are not raster, 16 for
// raster maps, 8 for reference books, 2 for accounts. FillTree() picks one per object to decide
// its initial tick.
constexpr uint32_t ImpFormRightMap = 32;
constexpr uint32_t ImpFormRightRaster = 16;
constexpr uint32_t ImpFormRightBook = 8;
constexpr uint32_t ImpFormRightAdmin = 2;

// Switches the map window's repainting on data changes off while it lives.
class TImpTrackDataChangesOff {
public:
    // A null window is allowed and makes the whole object do nothing; RunImport() relies on that
    // when no map window is found.
    explicit TImpTrackDataChangesOff(TProjectMapWindow* window) : window_(window) {
        if (!window_) return;
        old_ = window_->TrackDataChanges();
        window_->SetTrackDataChanges(0);
    }
    ~TImpTrackDataChangesOff() {
        // window_ is a QPointer, so it turns null if the window is destroyed during the import,
        // and the restore is then skipped.
        if (window_) window_->SetTrackDataChanges(old_);
    }
    // Copying is barred because a copy would write the saved value back a second time, possibly
    // too early.
    TImpTrackDataChangesOff(const TImpTrackDataChangesOff&) = delete;
    TImpTrackDataChangesOff& operator=(const TImpTrackDataChangesOff&) = delete;

private:
    QPointer<TProjectMapWindow> window_;
    uint8_t old_ = 0;
};

} // namespace

// ---- activity

TImportGisDataActivity::TImportGisDataActivity(TImportGisDataForm& form)
    : form_(form), oldFormMode_(LongOperationFormMode()) {
    // The previous form mode is kept in oldFormMode_ before this call, and the destructor puts it
    // back, so the mode lasts exactly as long as the activity object.
    SetLongOperationFormMode(1);
}

TImportGisDataActivity::~TImportGisDataActivity() {
    SetLongOperationFormMode(oldFormMode_);
}

// Nesting level decides the widgets: the outermost activity drives the main label and bar, the
// second level the sub-process ones, and deeper levels only raise depth_. Every call needs a
// matching EndActivity(), or later activities land on the wrong widgets.
void TImportGisDataActivity::BeginActivity(std::string_view caption, int32_t max) {
    if (depth_ == 0) {
        form_.ProgressLabel->setText(ImpQStr(caption));
        // A max of -1 means the length is unknown and leaves the bar's range and value alone.
        // Other negative values become 0, which with a minimum of 0 makes Qt show a busy
        // indicator.
        if (max != -1) {
            form_.ProgressBar->setMaximum(std::max(max, 0));
            form_.ProgressBar->setValue(0);
        }
    } else if (depth_ == 1) {
        // Kept even when it is -1, because SetCaption() reads it to choose between "3" and "3 из
        // 5".
        subMax_ = max;
        subPosition_ = 0;
        form_.SubProcessLabel->show();
        form_.SubCountLabel->show();
        form_.SubProcessLabel->setText(ImpQStr(caption));
        form_.SubCountLabel->clear();
        if (max != -1) {
            form_.SubProgressBar->setMaximum(std::max(max, 0));
            form_.SubProgressBar->setValue(0);
            form_.SubProgressBar->show();
        }
    }
    ++depth_;
    LongOperationProcessMessages();
}

// A new caption also counts as one step done. At depth 1 it moves the main bar; at depth 2 it
// moves the sub bar and the counter, and the text itself is not shown; deeper down it changes no
// widget.
void TImportGisDataActivity::SetCaption(std::string_view text) {
    if (depth_ == 1) {
        // Capped at the maximum, so more captions than announced leave the bar full. An empty text
        // still advances the bar but keeps the old label.
        form_.ProgressBar->setValue(std::min(form_.ProgressBar->value() + 1, form_.ProgressBar->maximum()));
        if (!text.empty()) form_.ProgressLabel->setText(ImpQStr(text));
    } else if (depth_ == 2) {
        ++subPosition_;
        // With subMax_ 5 the third call shows "3 из 5"; with subMax_ 0 or -1 it shows just "3".
        form_.SubCountLabel->setText(ImpQStr(subMax_ <= 0 ? Format("%d", {subPosition_})
                                                          : Format("%d из %d", {subPosition_, subMax_})));
        form_.SubProgressBar->setValue(std::min(form_.SubProgressBar->value() + 1, form_.SubProgressBar->maximum()));
    }
    LongOperationProcessMessages();
}

void TImportGisDataActivity::SetText(std::string_view text) {
    // Unlike SetCaption(), this replaces the label without moving the bar, and only for the
    // outermost activity.
    if (depth_ == 1) form_.ProgressLabel->setText(ImpQStr(text));
    LongOperationProcessMessages();
}

void TImportGisDataActivity::Step() {
    LongOperationProcessMessages();
}

void TImportGisDataActivity::EndActivity() {
    // depth_ is still 1 only when the outermost activity ends, so the sub-process widgets stay on
    // screen between consecutive inner activities and vanish with the outer one.
    if (depth_ == 1) {
        form_.SubProcessLabel->hide();
        form_.SubCountLabel->hide();
        form_.SubProgressBar->hide();
    }
    // The guard keeps a surplus call from driving depth_ below 0, where BeginActivity() would
    // match neither of its branches.
    if (depth_ > 0) --depth_;
    LongOperationProcessMessages();
}

bool TImportGisDataActivity::Terminated() {
    // reject() sets stop_ after the user confirms, and RunImport() clears it before each run.
    return form_.stop_;
}

// ---- log

TImportGisLog::TImportGisLog(TImportGisDataForm& form, TLog& inner) : form_(form), inner_(&inner) {}

// Tallies warnings and errors, then forwards the line to the wrapped log at its own level. Lines
// written straight to fileLog_, such as the name corrections in GoNext(), bypass these counts.
void TImportGisLog::DoWrite(TLogLevel level, std::string_view text) {
    if (level == llWarning) ++warnings_;
    if (level == llError) ++errors_;
    inner_->Write(level, text);
    ShowCounts();
}

// Resets only the counters on the form; lines already passed to the wrapped log are left there.
void TImportGisLog::Clear() {
    warnings_ = errors_ = 0;
    ShowCounts();
}

void TImportGisLog::Close() {
    inner_->Close();
}

void TImportGisLog::ShowCounts() {
    form_.ShowCounts(warnings_, errors_);
}

// ---- form

TImportGisDataForm::TImportGisDataForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(ImpQStr("Импорт данных"));
    fileLog_ = ComPtr<TFileLog>(new TFileLog(CreateTempLogFile("XEF"), true, true));
    // log_ wraps fileLog_: the importer writes through log_ so that the counts follow, while
    // opening, saving and the name corrections use fileLog_ directly.
    log_ = ComPtr<TImportGisLog>(new TImportGisLog(*this, *fileLog_));
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages);

    // Page 0: "Объекты".
    auto* objects = new QWidget(Pages);
    objects->setWindowTitle(ImpQStr("Объекты"));
    auto* objectsLayout = new QVBoxLayout(objects);
    ObjectsTree = new TVirtualStringTree(objects);
    ObjectsTree->setObjectName("ObjectsTree");
    InitBrowserTreeView(ObjectsTree, true);
    // Node text comes from the attached TNodeEntry; a node without an entry shows as blank.
    ObjectsTree->SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
        const TNodeEntry* entry = EntryOf(node);
        text = entry ? entry->Text : std::string();
    });
    objectsLayout->addWidget(ObjectsTree);
    FindAction = new QAction(ImpQStr("Найти ..."), ObjectsTree);
    FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Ctrl+F works only while the tree itself has the focus.
    FindAction->setShortcutContext(Qt::WidgetShortcut);
    ObjectsTree->addAction(FindAction);
    // The context menu is built from the actions added to the tree, so FindAction needs no menu of
    // its own.
    ObjectsTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(FindAction, &QAction::triggered, this, [this] {
        if (FindInTreeView(ObjectsTree, ObjectsTree->Images(), "")) ObjectsTree->setFocus();
    });
    Pages->addWidget(objects);

    // Page 1: "Параметры".
    auto* params = new QWidget(Pages);
    params->setWindowTitle(ImpQStr("Параметры"));
    auto* paramsLayout = new QVBoxLayout(params);
    const auto makeCheck = [&](const char* text) {
        auto* check = new QCheckBox(ImpQStr(text), params);
        check->setChecked(true);
        paramsLayout->addWidget(check);
        return check;
    };
    RastersCheck = makeCheck("Импортировать привязку растров");
    MapObjectsCheck = makeCheck("Импортировать пространственные объекты");
    RefBookDataCheck = makeCheck("Импортировать содержимое справочников");
    SemDataCheck = makeCheck("Импортировать содержимое семантических таблиц");
    ACLCheck = makeCheck("Импортировать права доступа к объектам");
    MapsToProjectCheck = makeCheck("Добавлять новые карты в проект");
    TopoLinksCheck = makeCheck("Импортировать топологические связи");
    RedefineCheck = makeCheck("Переопределять структуру существующих карт, слоев, ...");
    // clicked fires for the user's clicks but not for setChecked(), so code that changes this box
    // has to call ApplyMapObjectsRule() itself, as Init() does.
    connect(MapObjectsCheck, &QCheckBox::clicked, this, [this] { ApplyMapObjectsRule(); });
    CorrectionsPanel = new QWidget(params);
    auto* panelLayout = new QHBoxLayout(CorrectionsPanel);
    auto* icon = new QLabel(CorrectionsPanel);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    panelLayout->addWidget(icon);
    CorrectionsLabel = new QLabel(ImpQStr("При импорте будут внесены корректировки в имена таблиц и полей"),
                                  CorrectionsPanel);
    panelLayout->addWidget(CorrectionsLabel, 1);
    paramsLayout->addWidget(CorrectionsPanel);
    paramsLayout->addStretch(1);
    Pages->addWidget(params);

    // Page 2: "Прогресс".
    auto* progress = new QWidget(Pages);
    progress->setWindowTitle(ImpQStr("Прогресс"));
    auto* progressLayout = new QVBoxLayout(progress);
    StartLabel = new QLabel(ImpQStr("Для начала импорта нажмите кнопку \"Импорт\""), progress);
    progressLayout->addWidget(StartLabel);
    Steps = new TStepByStep(progress);
    progressLayout->addWidget(Steps);
    ProgressLabel = new QLabel(progress);
    ProgressBar = new QProgressBar(progress);
    SubProcessLabel = new QLabel(progress);
    SubCountLabel = new QLabel(progress);
    SubProgressBar = new QProgressBar(progress);
    for (QWidget* w : std::initializer_list<QWidget*>{ProgressLabel, ProgressBar, SubProcessLabel, SubCountLabel,
                                                      SubProgressBar})
        progressLayout->addWidget(w);
    LogPanel = new QWidget(progress);
    auto* logLayout = new QHBoxLayout(LogPanel);
    logLayout->addWidget(new QLabel(ImpQStr("Предупреждений:"), LogPanel));
    WarningsLabel = new QLabel("0", LogPanel);
    logLayout->addWidget(WarningsLabel);
    logLayout->addWidget(new QLabel(ImpQStr("Ошибок:"), LogPanel));
    ErrorsLabel = new QLabel("0", LogPanel);
    logLayout->addWidget(ErrorsLabel);
    logLayout->addStretch(1);
    OpenLogAction = new QAction(ImpQStr("Открыть журнал ..."), this);
    SaveLogAction = new QAction(ImpQStr("Сохранить журнал ..."), this);
    OpenLogButton = new QPushButton(ImpQStr("Открыть журнал..."), LogPanel);
    SaveLogButton = new QPushButton(ImpQStr("Сохранить журнал..."), LogPanel);
    logLayout->addWidget(OpenLogButton);
    logLayout->addWidget(SaveLogButton);
    progressLayout->addWidget(LogPanel);
    progressLayout->addStretch(1);
    // The buttons only trigger the actions, so the work is in one place; ApplyButtonRules() has to
    // enable or disable both of each pair.
    connect(OpenLogButton, &QPushButton::clicked, OpenLogAction, &QAction::trigger);
    connect(SaveLogButton, &QPushButton::clicked, SaveLogAction, &QAction::trigger);
    connect(OpenLogAction, &QAction::triggered, this, [this] { ShellOpen(fileLog_->FileName()); });
    connect(SaveLogAction, &QAction::triggered, this, [this] {
        TOpenFileRequest request;
        request.Filter = "Файлы журналов|*.log|Все файлы|*.*";
        request.FileName = "XEFImport.log";
        request.FileMustExist = false;
        // Exceptions are shown here because they must not escape from a slot into Qt's event loop;
        // NextButton's handler does the same.
        try {
            if (UIServices().SaveFileDialog(request)) SaveLogTo(request.FileName);
        } catch (const std::exception& error) {
            UIServices().ShowError(error.what());
        }
    });
    Pages->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BackButton = new QPushButton(ImpQStr("< Назад"), this);
    NextButton = new QPushButton(ImpQStr("Далее >"), this);
    CancelButton = new QPushButton(ImpQStr("Отмена"), this);
    NextButton->setDefault(true);
    buttons->addWidget(BackButton);
    buttons->addWidget(NextButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(BackButton, &QPushButton::clicked, this, [this] { GoBack(); });
    connect(NextButton, &QPushButton::clicked, this, [this] {
        try {
            GoNext();
        } catch (const std::exception& error) {
            UIServices().ShowError(error.what());
        }
    });
    // Goes through reject(), so during an import the button asks before interrupting instead of
    // closing the window.
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    // RunImport() shows the main bar, its label and the log panel; the sub-process widgets wait
    // for a nested activity.
    for (QWidget* w : std::initializer_list<QWidget*>{ProgressLabel, ProgressBar, SubProcessLabel, SubCountLabel,
                                                      SubProgressBar, LogPanel})
        w->hide();
}

TImportGisDataForm::~TImportGisDataForm() {
    // The importer uses the execution and the stream; the tree's entries point into the importer.
    ObjectsTree->Clear();
    nodes_.clear();
    importer_.reset();
    execution_.reset();
}

// Returns false when the file dialog is cancelled. A failure in opening or parsing empties the
// tree, drops the importer, and is rethrown, so the form should be shown only after true.
bool TImportGisDataForm::Init(TGisDatabase& database) {
    database_ = &database;
    ObjectsTree->Clear();
    Pages->setCurrentIndex(0);
    ApplyButtonRules();
    ApplyMapObjectsRule();
    SubCountLabel->hide();
    finished_ = false;

    TOpenFileRequest request;
    request.Caption = "Выбор файла импорта";
    request.Filter = "Файлы импорта (*.xef)|*.xef|Все файлы (*.*)|*.*";
    request.DefaultExt = "xef";
    request.FileMustExist = true;
    request.InitialDir = KorvoOptions().WorkFolder;
    if (!UIServices().OpenFileDialog(request)) return false;
    fileName_ = request.FileName;
    // Remembered as soon as a file is chosen, so the next dialog opens there even if parsing
    // fails.
    KorvoOptions().WorkFolder = std::filesystem::path(fileName_).parent_path().string();

    TUILongOperation operation;
    operation.SetText("Разборка файла импорта");
    try {
        stream_ = std::make_unique<TFileStream>(fileName_, fmOpenRead);
        // The project view registered for the database is preferred, and the map window's view is
        // the fallback. With neither, the importer gets a null project.
        TProjectView* view = FindProjectView(database.NameSpace());
        if (TProjectMapWindow* window = FindProjectMapWindow(database.NameSpace()); !view && window)
            view = window->ProjectView();
        TProject* project = view ? view->Project() : nullptr;
        const ComPtr<TImportGisDataActivity> activity(new TImportGisDataActivity(*this));
        const ComPtr<TStepByStepTaskOverview> overview(new TStepByStepTaskOverview(Steps));
        // execution_ is a member because the importer keeps working with it after this call, when
        // RunImport() starts the actual import.
        execution_ = TTaskExecution::CreateSimple(overview.Get(), activity.Get(), log_.Get());
        importer_ = std::make_unique<TImportXEF>(*stream_, *execution_, project, database);
        importer_->ReadFile();
        FillTree();
    } catch (...) {
        // Undone in reverse order of dependence: the nodes point into importer_, which was built
        // over both execution_ and stream_.
        ObjectsTree->Clear();
        nodes_.clear();
        importer_.reset();
        execution_.reset();
        stream_.reset();
        throw;
    }
    return true;
}

// The tree keeps the address of the entry, so entries_ must not move its elements as it grows.
// object is null for the root headings. nodes_ receives a parent before its children, which lets
// NodeOf() and Selection() loop over it without walking the tree.
PVirtualNode TImportGisDataForm::AddObjectNode(PVirtualNode parent, const TImportObject* object, std::string text) {
    TNodeEntry& entry = entries_.emplace_back(TNodeEntry{std::move(text), object});
    PVirtualNode node = ObjectsTree->AddChild(parent, &entry);
    nodes_.push_back(node);
    return node;
}

const TImportGisDataForm::TNodeEntry* TImportGisDataForm::EntryOf(PVirtualNode node) {
    return static_cast<const TNodeEntry*>(TVirtualStringTree::GetData(node));
}

void TImportGisDataForm::FillTree() {
    ObjectsTree->Clear();
    nodes_.clear();
    // Cleared after the tree, whose nodes hold addresses of these entries.
    entries_.clear();
    ObjectsTree->BeginUpdate();
    // CheckRights() needs a string argument, but here only its yes or no counts.
    std::string ignored;
    roots_ = {};
    // The maps root is always present; the other two are added only when the file has such
    // objects, so roots_[1] and roots_[2] may stay null.
    roots_[0] = AddObjectNode(nullptr, nullptr, "Карты и слои");
    for (const auto& map : importer_->Maps()) {
        PVirtualNode mapNode = AddObjectNode(roots_[0], map.get(), map->Name);
        for (const auto& layer : map->Layers) {
            PVirtualNode layerNode = AddObjectNode(mapNode, layer.get(), layer->Name);
            if (importer_->CheckRights(*layer, ImpFormRightMap, ignored))
                ObjectsTree->SetCheckState(layerNode, csCheckedNormal);
        }
        // A raster map is checked against mask 16, any other map against 32, the same as its
        // layers. Objects that fail the check stay in the tree but get no tick here.
        const uint32_t right = map->MapType == XEFMapRaster ? ImpFormRightRaster : ImpFormRightMap;
        if (importer_->CheckRights(*map, right, ignored)) ObjectsTree->SetCheckState(mapNode, csCheckedNormal);
    }
    if (!importer_->Refbooks().empty()) {
        roots_[1] = AddObjectNode(nullptr, nullptr, "Справочники");
        for (const auto& book : importer_->Refbooks()) {
            PVirtualNode node = AddObjectNode(roots_[1], book.get(), book->Name);
            if (importer_->CheckRights(*book, ImpFormRightBook, ignored))
                ObjectsTree->SetCheckState(node, csCheckedNormal);
        }
    }
    if (!importer_->Users().empty()) {
        roots_[2] = AddObjectNode(nullptr, nullptr, "Пользователи и группы");
        for (const auto& account : importer_->Users()) {
            PVirtualNode node = AddObjectNode(roots_[2], account.get(), account->FullName);
            if (importer_->CheckRights(*account, ImpFormRightAdmin, ignored))
                ObjectsTree->SetCheckState(node, csCheckedNormal);
        }
    }
    ObjectsTree->EndUpdate();
}

// Linear search that returns null for an object not in the tree. object must not be null: the root
// headings carry a null Object, so null would match the first of them.
PVirtualNode TImportGisDataForm::NodeOf(const TImportObject* object) const {
    for (PVirtualNode node : nodes_)
        if (EntryOf(node)->Object == object) return node;
    return nullptr;
}

// Adds every ticked node together with all its ancestors, so a layer ticked under an unticked map
// still brings its map along.
TSelectedImportObjectList TImportGisDataForm::Selection() const {
    TSelectedImportObjectList selection;
    for (PVirtualNode node : nodes_) {
        if (TVirtualStringTree::CheckState(node) != csCheckedNormal) continue;
        // Add() sees repeats and nulls: a ticked map with two ticked layers is passed three times,
        // and so is the null Object of the root above it.
        for (PVirtualNode at = node; at; at = TVirtualStringTree::NodeParent(at))
            selection.Add(EntryOf(at)->Object);
    }
    return selection;
}

// Semantic data and topological links follow the spatial objects: switching those off unticks and
// locks both boxes. Switching them on ticks both again, whatever the user had chosen before.
void TImportGisDataForm::ApplyMapObjectsRule() {
    const bool on = MapObjectsCheck->isChecked();
    for (QCheckBox* check : {SemDataCheck, TopoLinksCheck}) {
        check->setChecked(on);
        check->setEnabled(on);
    }
}

// Derives the buttons from the page, finished_ and the log file's existence, so it has to be
// called after any of them changes. It does not touch whether NextButton is enabled; RunImport()
// handles that.
void TImportGisDataForm::ApplyButtonRules() {
    const int page = Pages->currentIndex();
    // Going back is barred once an import has finished; an interrupted or failed one leaves
    // finished_ false and the way back open.
    BackButton->setEnabled(page > 0 && !finished_);
    NextButton->setText(ImpQStr(page < 2 ? "Далее >" : finished_ ? "Готово" : "Импорт"));
    const bool logExists = std::filesystem::exists(fileLog_->FileName());
    OpenLogAction->setEnabled(logExists);
    SaveLogAction->setEnabled(logExists);
    OpenLogButton->setEnabled(logExists);
    SaveLogButton->setEnabled(logExists);
    OpenLogAction->setToolTip(ImpQStr(fileLog_->FileName()));
    OpenLogButton->setToolTip(ImpQStr(fileLog_->FileName()));
}

void TImportGisDataForm::ShowCounts(int32_t warnings, int32_t errors) {
    WarningsLabel->setText(QString::number(warnings));
    ErrorsLabel->setText(QString::number(errors));
}

void TImportGisDataForm::GoNext() {
    switch (Pages->currentIndex()) {
    case 0: {
        Pages->setCurrentIndex(1);
        // Leaving page 0 again after going back repeats the check for the new selection, so the
        // previous result is dropped first.
        corrections_.clear();
        if (importer_) importer_->CheckNames(Selection(), corrections_);
        CorrectionsPanel->setVisible(!corrections_.empty());
        if (!corrections_.empty()) {
            // The list goes into the wizard's log, not a file of a fixed name.
            for (const std::string& line : corrections_) fileLog_->Write(llInform, line);
            CorrectionsLabel->setText(ImpQStr("При импорте данных будут изменены имена таблиц и полей в количестве: " +
                                              std::to_string(corrections_.size())));
        }
        break;
    }
    case 1:
        Pages->setCurrentIndex(2);
        break;
    default:
        // On the last page the same button first runs the import and, once that has finished,
        // closes the wizard with mrOk. Both paths return early, as RunImport() sets the buttons
        // itself.
        if (finished_) {
            SetModalResult(mrOk);
            return;
        }
        RunImport();
        return;
    }
    ApplyButtonRules();
}

void TImportGisDataForm::GoBack() {
    if (Pages->currentIndex() > 0) Pages->setCurrentIndex(Pages->currentIndex() - 1);
    ApplyButtonRules();
}

// Runs the import on the calling thread and returns when it has ended, been interrupted or failed;
// a failure is rethrown after the buttons are usable again, so the user can retry.
void TImportGisDataForm::RunImport() {
    BackButton->setEnabled(false);
    NextButton->setEnabled(false);
    ProgressBar->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{ProgressBar, ProgressLabel, LogPanel})
        w->show();
    // Clears the request left by an interrupted run, which would otherwise stop this one at once.
    stop_ = false;
    log_->Clear();
    Steps->Reset();
    auto hideProgress = [this] {
        ProgressBar->hide();
        ProgressLabel->hide();
    };
    try {
        // Lives inside the try block, so repainting is restored before the final message appears
        // and, on an error, before the catch body runs.
        const TImpTrackDataChangesOff trackOff(database_ ? FindProjectMapWindow(database_->NameSpace()) : nullptr);
        // While this is set, reject() asks for confirmation instead of closing the form the
        // importer is reporting to.
        running_ = true;
        // The check boxes are copied just before the run, so changes made by going back after an
        // interruption take effect on the next attempt.
        TImportOptions& options = importer_->Options;
        options.RedefineExisting = RedefineCheck->isChecked();
        options.MapObjects = MapObjectsCheck->isChecked();
        options.TopoLinks = TopoLinksCheck->isChecked();
        options.SemData = SemDataCheck->isChecked();
        options.RefBookData = RefBookDataCheck->isChecked();
        options.Rasters = RastersCheck->isChecked();
        options.ACL = ACLCheck->isChecked();
        options.MapsToProject = MapsToProjectCheck->isChecked();
        importer_->Run(Selection());
        running_ = false;
    } catch (...) {
        running_ = false;
        hideProgress();
        // finished_ is still false here, so NextButton keeps the caption "Импорт" and starts
        // another attempt.
        BackButton->setEnabled(true);
        NextButton->setEnabled(true);
        throw;
    }
    // The last step is marked finished only after an uninterrupted run, and only if a step was
    // ever started.
    if (!stop_ && Steps->Step() >= 0) Steps->FinishStep();
    finished_ = !stop_;
    ShowMessageBox(stop_ ? "Импорт прерван пользователем." : "Импорт завершен.", "Сообщение",
                   MB_OK | MB_ICONINFORMATION);
    hideProgress();
    ApplyButtonRules();
    BackButton->setEnabled(stop_);
    // Needed because ApplyButtonRules() sets this button's caption but not its enabled state.
    NextButton->setEnabled(true);
}

// Closes the form at once when no import is running. Otherwise a confirmed request only sets
// stop_, and the window stays open until the importer returns to RunImport().
void TImportGisDataForm::reject() {
    if (!running_) {
        TExForm::reject();
        return;
    }
    // Once interruption is confirmed, further attempts to close are ignored rather than asked
    // about again.
    if (stop_) return;
    // MB_DEFBUTTON2 makes "No" the default, so a stray Enter does not interrupt the import.
    if (ShowMessageBox("Операция будет прервана. Завершить?", "Предупреждение",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        stop_ = true;
}

void TImportGisDataForm::SaveLogTo(const std::string& fileName) {
    std::error_code error;
    // copy_file() refuses an existing target by default, so an old file is removed first. An error
    // here is not examined, because a file that could not be removed makes the copy fail.
    std::filesystem::remove(fileName, error);
    // Closed before copying, so that the copy is taken from a file no longer open for writing.
    fileLog_->Close();
    // The error_code overload does not throw for file system errors, so both the result and the
    // code are turned into one Exception naming the target.
    if (!std::filesystem::copy_file(fileLog_->FileName(), fileName, error) || error)
        throw Exception(Format("Ошибка записи файла \"%s\"", {fileName}));
}

void ShowImportGisDataForm(TGisDatabase& database, QWidget* parent) {
    // Frees the form on every path, including a cancelled file dialog and an exception from
    // Init(), which goes on to the caller.
    const std::unique_ptr<TImportGisDataForm> form = std::make_unique<TImportGisDataForm>(parent);
    if (form->Init(database)) form->ShowModal();
}

} // namespace korvo

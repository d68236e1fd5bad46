// The map transformation wizard's pages and navigation.
#include "queries/MapTransformForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/Prompter.h"
#include "geometry/GeometTexts.h"
#include "layouts/AngleEdits.h"
#include "layouts/TransformControls.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/UIServices.h"
#include "queries/TransformScriptForms.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// The texts are UTF-8, which fromStdString decodes; reading a field back with toStdString gives
// UTF-8 again, so Cyrillic layer and file names survive the round trip.
QString QStr(const std::string& text) {
    return QString::fromStdString(text);
}

const char* const MapTransformFileCaption = "Выберите файл трансформаций";
const char* const MapTransformFileFilter = "Файлы трансформации (*.atf)|*.atf|Все файлы (*.*)|*.*";
// Item data slot that holds the node's TStoredObject pointer as a quintptr. Fill writes it;
// CheckedLayers and ClearLayersTree read it.
constexpr int kStoredObjectRole = Qt::UserRole;

// Builds the widgets under parent, which owns them through Qt's parent chain; the returned struct
// only carries plain pointers to them. The panel starts hidden and RunPhase shows it for the
// length of a run.
TMapTransformProgressPanel NewMapTransformProgressPanel(QWidget* parent, TMapTransformForm* form) {
    TMapTransformProgressPanel panel;
    panel.Panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel.Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    panel.Label = new QLabel(panel.Panel);
    panel.StopButton = NewNamedButton(panel.Panel, "StopButton", "Стоп !");
    row->addWidget(panel.Label, 1);
    row->addWidget(panel.StopButton);
    layout->addLayout(row);
    panel.Bar = new QProgressBar(panel.Panel);
    layout->addWidget(panel.Bar);
    panel.Panel->hide();
    // The click only raises a flag and interrupts nothing itself; the running phase notices it at
    // its next StopCheck. With form as the context object the connection ends when the form goes.
    QObject::connect(panel.StopButton, &QPushButton::clicked, form, [form] { form->RequestStop(); });
    return panel;
}

} // namespace

// ---- steps

std::string TTrTranslation::GetText() const {
    return Format("Смещение: по X = %f; по Y = %f", {dX, dY});
}
bool TTrTranslation::Edit(QWidget* owner) {
    return EditTranslation(owner, dX, dY);
}

std::string TTrScaling::GetText() const {
    return Format("Увел./Сжатие: по X = %f; по Y = %f", {Sx, Sy});
}
bool TTrScaling::Edit(QWidget* owner) {
    return EditScaling(owner, Sx, Sy);
}

// Angle itself stays in radians; only the caption is turned into degree notation.
std::string TTrRotation::GetText() const {
    return "Поворот: Угол = " + Geomet::AngleToDMSStr(false, Geomet::afDegree360, Angle);
}
bool TTrRotation::Edit(QWidget* owner) {
    // The rotation dialog of the transform control, over the owner.
    TTransformControl control(owner);
    control.setGeometry(owner ? owner->rect() : QRect());
    return control.EditRotation(Angle);
}

// ---- the wizard

TMapTransformForm::TMapTransformForm(QWidget* parent) : TExForm(parent) {
    setObjectName("MapTransformForm");
    setWindowTitle(QStr("Трансформация карты"));
    SetFormPosition(this, poOwnerFormCenter);
    auto* layout = new QVBoxLayout(this);
    // GoNext, GoBack and RunPhase's callers address pages by number, so the order of the addWidget
    // calls below is part of the logic: start 0, layers 1, steps 2, apply 3. A page inserted in
    // between shifts the numbers used there.
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    // Page 0.
    auto* start = new QWidget(Pages);
    auto* startLayout = new QVBoxLayout(start);
    NewTransformRadio = new QRadioButton(QStr("Начать новую трансформацию карты"), start);
    ResumeTransformRadio = new QRadioButton(QStr("Возобновить прерванную транформацию"), start);
    NewTransformRadio->setChecked(true);
    startLayout->addWidget(NewTransformRadio);
    startLayout->addWidget(ResumeTransformRadio);
    startLayout->addStretch(1);
    Pages->addWidget(start);

    // Page 1.
    auto* select = new QWidget(Pages);
    auto* selectLayout = new QVBoxLayout(select);
    selectLayout->addWidget(new QLabel(QStr("Отметьте слои, которые необходимо трансформировать:"), select));
    LayersTree = new QTreeWidget(select);
    LayersTree->setObjectName("LayersTree");
    LayersTree->setHeaderHidden(true);
    selectLayout->addWidget(LayersTree, 1);
    FindAction = new QAction(QStr("Найти ..."), LayersTree);
    FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Ctrl+F reacts only while the tree itself has the focus, so it does nothing on the other
    // pages.
    FindAction->setShortcutContext(Qt::WidgetShortcut);
    LayersTree->addAction(FindAction);
    // The tree's own action list serves as its context menu, so adding FindAction above is enough
    // to offer it on a right click.
    LayersTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(FindAction, &QAction::triggered, this, [this] { FindInVclTreeView(LayersTree, nullptr, ""); });
    Pages->addWidget(select);

    // Page 2.
    auto* write = new QWidget(Pages);
    auto* writeLayout = new QVBoxLayout(write);
    auto* addGroup = new QGroupBox(QStr(" Добавить трансформацию: "), write);
    auto* addLayout = new QHBoxLayout(addGroup);
    AddTranslationButton = NewNamedButton(addGroup, "AddTranslationButton", "Смещение...");
    AddScalingButton = NewNamedButton(addGroup, "AddScalingButton", "Увел./Сжатие...");
    AddRotationButton = NewNamedButton(addGroup, "AddRotationButton", "Поворот...");
    for (QPushButton* b : {AddTranslationButton, AddScalingButton, AddRotationButton})
        addLayout->addWidget(b);
    writeLayout->addWidget(addGroup);
    auto* listRow = new QHBoxLayout();
    TrList = new QTreeWidget(write);
    TrList->setObjectName("TrList");
    TrList->setHeaderHidden(true);
    // The list is flat: row i of TrList always stands for steps_[i], and there are no child rows
    // to expand.
    TrList->setRootIsDecorated(false);
    TrList->setSelectionBehavior(QAbstractItemView::SelectRows);
    listRow->addWidget(TrList, 1);
    auto* listButtons = new QVBoxLayout();
    UpButton = NewNamedButton(write, "UpButton", "Поднять");
    DownButton = NewNamedButton(write, "DownButton", "Опустить");
    EditButton = NewNamedButton(write, "EditButton", "Изменить");
    DeleteButton = NewNamedButton(write, "DeleteButton", "Удалить");
    ClearButton = NewNamedButton(write, "ClearButton", "Очистить");
    for (QPushButton* b : {UpButton, DownButton, EditButton, DeleteButton, ClearButton})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    listRow->addLayout(listButtons);
    writeLayout->addLayout(listRow, 1);
    auto* optionsRow = new QHBoxLayout();
    InverseCheck = new QCheckBox(QStr("Обратная трансформация"), write);
    FunctionButton = NewNamedButton(write, "FunctionButton", "Функция...");
    optionsRow->addWidget(InverseCheck, 1);
    optionsRow->addWidget(FunctionButton);
    writeLayout->addLayout(optionsRow);
    writeLayout->addWidget(new QLabel(QStr("Укажите имя временного файла:"), write));
    auto* outputRow = new QHBoxLayout();
    // A bare name without a folder, so unless the user changes it, it is relative to the process's
    // current directory.
    OutputFileName = new QLineEdit(QStr("temp.atf"), write);
    OutputBrowseButton = NewNamedButton(write, "OutputBrowseButton", "Обзор...");
    outputRow->addWidget(OutputFileName, 1);
    outputRow->addWidget(OutputBrowseButton);
    writeLayout->addLayout(outputRow);
    WriteProgress = NewMapTransformProgressPanel(write, this);
    writeLayout->addWidget(WriteProgress.Panel);
    Pages->addWidget(write);

    // Page 3.
    auto* apply = new QWidget(Pages);
    auto* applyLayout = new QVBoxLayout(apply);
    applyLayout->addWidget(
        new QLabel(QStr("1. Введите название файла, в котором содержатся результаты трансформации"), apply));
    applyLayout->addWidget(new QLabel(QStr("2. Нажмите кнопку \"Готово\""), apply));
    auto* inputRow = new QHBoxLayout();
    // Starts empty. WriteFile fills it with the name just written; on the resume path the user
    // types or browses for it.
    InputFileName = new QLineEdit(apply);
    InputBrowseButton = NewNamedButton(apply, "InputBrowseButton", "Обзор");
    inputRow->addWidget(InputFileName, 1);
    inputRow->addWidget(InputBrowseButton);
    applyLayout->addLayout(inputRow);
    ApplyProgress = NewMapTransformProgressPanel(apply, this);
    applyLayout->addWidget(ApplyProgress.Panel);
    applyLayout->addStretch(1);
    Pages->addWidget(apply);

    BackButton = NewNamedButton(this, "BackButton", "< Назад");
    NextButton = NewNamedButton(this, "NextButton", "Далее >");
    CancelButton = NewNamedButton(this, "CancelButton", "Отмена");
    layout->addLayout(NewButtonRow({NextButton, BackButton, CancelButton}));
    NextButton->setDefault(true);

    connect(NextButton, &QPushButton::clicked, this, [this] { GoNext(); });
    connect(BackButton, &QPushButton::clicked, this, [this] { GoBack(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    // Each new step starts as the identity (shift 0, scale 1, angle 0) and enters the list only if
    // its dialog is confirmed.
    connect(AddTranslationButton, &QPushButton::clicked, this,
            [this] { AddEditedStep(std::make_unique<TTrTranslation>()); });
    connect(AddScalingButton, &QPushButton::clicked, this,
            [this] { AddEditedStep(std::make_unique<TTrScaling>()); });
    connect(AddRotationButton, &QPushButton::clicked, this,
            [this] { AddEditedStep(std::make_unique<TTrRotation>()); });
    connect(EditButton, &QPushButton::clicked, this, [this] { EditSelectedStep(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteSelectedStep(); });
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveSelectedStep(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveSelectedStep(1); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { ClearSteps(); });
    connect(FunctionButton, &QPushButton::clicked, this, [this] { EditTransformScript(script_, this); });
    connect(OutputBrowseButton, &QPushButton::clicked, this, [this] { BrowseFile(OutputFileName, true); });
    connect(InputBrowseButton, &QPushButton::clicked, this, [this] { BrowseFile(InputFileName, false); });
    // Must come last: SetPage calls UpdateButtons, which uses BackButton and NextButton.
    SetPage(0);
}

// The references must be given back here, while LayersTree still exists: the child widgets are
// destroyed later, by the base class destructor, and deleting tree items does not release the
// objects stored in them.
TMapTransformForm::~TMapTransformForm() { ClearLayersTree(); }

void TMapTransformForm::ClearLayersTree() {
    // The tree's items hold their stored objects.
    for (QTreeWidgetItemIterator it(LayersTree); *it; ++it) {
        // The number was made from a TStoredObject pointer, so it has to be cast back to exactly
        // that type; a cast straight to TLayer could give a wrong address. A node without data
        // yields 0 and is skipped.
        if (auto* object =
                reinterpret_cast<TStoredObject*>((*it)->data(0, kStoredObjectRole).value<quintptr>()))
            object->Release();
    }
    // Only after the loop, since the items are the sole record of which objects were referenced.
    LayersTree->clear();
}

// Can be called again: the old tree and its references are dropped first. The database is kept as
// a plain pointer for ApplyFile, so it must outlive the form's use.
void TMapTransformForm::Fill(TGisDatabase& database) {
    database_ = &database;
    ClearLayersTree();
    // Adds one unchecked node and takes a reference on its object, paired with the Release in
    // ClearLayersTree. The parameter type converts areas, maps and layers to TStoredObject before
    // the pointer becomes a number.
    const auto addNode = [this](QTreeWidgetItem* parent, TStoredObject* object, const std::string& name) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(LayersTree);
        item->setText(0, QStr(name));
        // Auto-tristate links parents and children: checking an area checks its maps and their
        // layers, and a map with only some layers checked shows as partially checked.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        item->setCheckState(0, Qt::Unchecked);
        object->AddRef();
        item->setData(0, kStoredObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        return item;
    };
    TStoredObjectProvider& areas = database.GetProvider(sokAreas);
    for (int a = 0; a < areas.GetCount(); ++a) {
        auto* area = dynamic_cast<TArea*>(areas.Item(a));
        if (!area) continue;
        QTreeWidgetItem* areaNode = addNode(nullptr, area, area->Name);
        for (int m = 0; m < area->Maps().Count(); ++m) {
            // Maps of other kinds are left out together with their layers, so they cannot be
            // chosen.
            auto* map = dynamic_cast<TVectMap*>(area->Maps().GetItem(m));
            if (!map) continue;
            QTreeWidgetItem* mapNode = addNode(areaNode, map, map->Name);
            for (int l = 0; l < map->Layers().Count(); ++l) {
                auto* layer = dynamic_cast<TLayer*>(map->Layers().GetItem(l));
                if (layer) addNode(mapNode, layer, layer->Name);
            }
        }
    }
    LayersTree->expandAll();
}

// Areas and maps can be checked too, but the dynamic_cast lets only layers through. With a map of
// three layers and two of them checked, the map is partially checked and skipped, and the result
// holds the two layers. The pointers carry no reference of their own; they rely on the tree's and
// should not be kept past the next Fill.
std::vector<TLayer*> TMapTransformForm::CheckedLayers() const {
    std::vector<TLayer*> layers;
    for (QTreeWidgetItemIterator it(LayersTree); *it; ++it) {
        if ((*it)->checkState(0) != Qt::Checked) continue;
        auto* object = reinterpret_cast<TStoredObject*>((*it)->data(0, kStoredObjectRole).value<quintptr>());
        if (auto* layer = dynamic_cast<TLayer*>(object)) layers.push_back(layer);
    }
    return layers;
}

void TMapTransformForm::AddStep(std::unique_ptr<TTrItem> step) {
    auto* item = new QTreeWidgetItem(TrList);
    // The text is taken before the step is moved into steps_, because step is null afterwards.
    item->setText(0, QStr(step->GetText()));
    steps_.push_back(std::move(step));
    TrList->setCurrentItem(item);
}

void TMapTransformForm::AddEditedStep(std::unique_ptr<TTrItem> step) {
    // When the dialog is cancelled, the step is destroyed with the parameter and neither the list
    // nor steps_ changes.
    if (step->Edit(this)) AddStep(std::move(step));
}

void TMapTransformForm::EditSelectedStep() {
    // With no current row the index is -1 and the call does nothing.
    const int index = TrList->indexOfTopLevelItem(TrList->currentItem());
    if (index < 0) return;
    if (steps_[size_t(index)]->Edit(this))
        TrList->topLevelItem(index)->setText(0, QStr(steps_[size_t(index)]->GetText()));
}

void TMapTransformForm::DeleteSelectedStep() {
    const int index = TrList->indexOfTopLevelItem(TrList->currentItem());
    if (index < 0) return;
    // takeTopLevelItem hands over ownership of the row, hence the delete. The same index is then
    // erased from steps_ to keep both lists parallel.
    delete TrList->takeTopLevelItem(index);
    steps_.erase(steps_.begin() + index);
}

// Swaps the step with its neighbour; delta is -1 for up and 1 for down. At either end of the list,
// or with no row selected, nothing happens.
void TMapTransformForm::MoveSelectedStep(int delta) {
    const int index = TrList->indexOfTopLevelItem(TrList->currentItem());
    const int target = index + delta;
    if (index < 0 || target < 0 || target >= TrList->topLevelItemCount()) return;
    std::swap(steps_[size_t(index)], steps_[size_t(target)]);
    QTreeWidgetItem* item = TrList->takeTopLevelItem(index);
    // Removing the row first shifts the later ones, yet target is still right: moving row 1 down
    // takes it out, the old row 2 becomes 1, and inserting at 2 puts the row after it.
    TrList->insertTopLevelItem(target, item);
    // Taking the row out moved the current item elsewhere; selecting it again lets repeated clicks
    // carry the same step on.
    TrList->setCurrentItem(item);
}

void TMapTransformForm::ClearSteps() {
    TrList->clear();
    steps_.clear();
}

// Recomputes transform_ and mirrored_ from scratch, so writing twice does not accumulate steps.
// WriteFile must call it before it creates the transformer, which copies both values.
void TMapTransformForm::BuildTransform() {
    mirrored_ = false;
    transform_.Init();
    script_.Prepare();
    for (const auto& step : steps_) {
        step->Apply(transform_);
        // A scaling flips orientation when exactly one factor is negative. Sx = -1, Sy = 1 gives
        // -1 and toggles the flag; Sx = -1, Sy = -1 gives 1, a half turn, and leaves it. Two
        // mirroring steps cancel out, hence the toggle instead of a plain true.
        if (const auto* scaling = dynamic_cast<const TTrScaling*>(step.get());
            scaling && scaling->Sx * scaling->Sy < 0)
            mirrored_ = !mirrored_;
    }
    // Inverts the combined transform, which equals undoing the steps in reverse order. mirrored_
    // needs no change, as the inverse of a mirroring also mirrors.
    if (InverseCheck->isChecked()) transform_.Invert();
}

// Offers the field's present text as the initial name and changes the field only on confirmation.
// For saving, the file need not exist yet.
bool TMapTransformForm::BrowseFile(QLineEdit* edit, bool forSave) {
    TOpenFileRequest request;
    request.Caption = MapTransformFileCaption;
    request.Filter = MapTransformFileFilter;
    request.DefaultExt = "atf";
    request.FileMustExist = !forSave;
    request.FileName = edit->text().toStdString();
    if (!UIServices().OpenFileDialog(request)) return false;
    edit->setText(QStr(request.FileName));
    return true;
}

void TMapTransformForm::SetPage(int index) {
    Pages->setCurrentIndex(index);
    UpdateButtons();
}

void TMapTransformForm::UpdateButtons() {
    const int page = Pages->currentIndex();
    BackButton->setEnabled(page >= 1);
    NextButton->setText(QStr(page == 3 ? "Готово" : "Далее >"));
}

void TMapTransformForm::GoNext() {
    switch (Pages->currentIndex()) {
    case 0:
        // Resuming skips layers and steps, because a finished file already holds the transformed
        // shapes and only has to be applied.
        SetPage(NewTransformRadio->isChecked() ? 1 : 3);
        break;
    case 1:
        SetPage(2);
        break;
    case 2:
        // The page changes inside WriteFile and only on success; after an error the user stays
        // here with the settings intact.
        WriteFile();
        break;
    case 3:
        ApplyFile();
        break;
    default:
        break;
    }
}

// Page 3 has two ways in, so the way back depends on the radio button chosen on page 0: to the
// start when resuming, otherwise to the steps.
void TMapTransformForm::GoBack() {
    const int page = Pages->currentIndex();
    if (page == 3)
        SetPage(ResumeTransformRadio->isChecked() ? 0 : 2);
    else if (page == 1 || page == 2)
        SetPage(page - 1);
}

void TMapTransformForm::StopCheck() {
    // The phase runs on the UI thread, so without this call the stop button's click would not be
    // delivered and the progress would not repaint.
    QApplication::processEvents();
    if (!stopRequested_) return;
    if (ShowMessageBox("Прервать трансформацию ?", "Подтверждение", MB_YESNO | MB_ICONQUESTION) == IDYES)
        throw Exception("Трансформация прервана пользователем");
    // Cleared after the answer, so a refusal lets the run go on without asking again at the next
    // object.
    stopRequested_ = false;
}

// The callbacks keep references to the form and panel, so panel must be a member such as
// WriteProgress, not a local copy.
TMapTransformProgress TMapTransformForm::Progress(TMapTransformProgressPanel& panel) {
    TMapTransformProgress progress;
    progress.StopCheck = [this] { StopCheck(); };
    progress.LayerStarted = [&panel](int32_t number, int32_t count, const std::string& name,
                                     int32_t maximum) {
        panel.Label->setText(QStr(Format("Слой %d из %d (%s)", {number, count, name})));
        // A negative maximum is raised to 0. Qt shows a bar with the range 0 to 0 as a busy
        // indicator.
        panel.Bar->setRange(0, std::max(maximum, 0));
        panel.Bar->setValue(0);
    };
    // Capped at the maximum: with 3 of 3 reached, a further step leaves 3.
    progress.Step = [&panel] { panel.Bar->setValue(std::min(panel.Bar->value() + 1, panel.Bar->maximum())); };
    return progress;
}

template <class Work>
void TMapTransformForm::RunPhase(TMapTransformProgressPanel& panel, QWidget* page, Work work) {
    panel.Panel->show();
    // Drops a stop request left from an earlier run, which would otherwise raise the question at
    // once.
    stopRequested_ = false;
    // Disabled buttons don't cover Escape or the window's close box; reject and closeEvent check
    // this flag to block those.
    busy_ = true;
    // The page's controls and the navigation are off while the phase runs;
    // the stop button stays usable.
    std::vector<QWidget*> disabled;
    // Only direct children are needed, as disabling a group box disables what is inside it.
    // Widgets already disabled are not recorded, so restore does not enable them by mistake. The
    // panel is left out, or its stop button would go dead.
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != panel.Panel && w->isEnabled()) disabled.push_back(w);
    for (QWidget* w : {static_cast<QWidget*>(BackButton), static_cast<QWidget*>(NextButton),
                       static_cast<QWidget*>(CancelButton)})
        if (w->isEnabled()) disabled.push_back(w);
    for (QWidget* w : disabled)
        w->setEnabled(false);
    const auto restore = [&] {
        for (QWidget* w : disabled)
            w->setEnabled(true);
        panel.Panel->hide();
        busy_ = false;
    };
    // Any exception still restores the page before it travels on; otherwise the wizard would stay
    // locked with busy_ set.
    try {
        work();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TMapTransformForm::WriteFile() {
    try {
        RunPhase(WriteProgress, Pages->widget(2), [this] {
            BuildTransform();
            // The transformer copies the transform and the mirror flag but only points to script_,
            // which the form owns and which therefore outlives it.
            TMapTransformer transformer(transform_, mirrored_, &script_);
            transformer.WriteFile(OutputFileName->text().toStdString(), CheckedLayers(),
                                  Progress(WriteProgress));
        });
    } catch (const std::exception& error) {
        ShowFormError(error);
        return;
    }
    // Carries the name over so that the next page applies the file just written.
    InputFileName->setText(OutputFileName->text());
    SetPage(3);
}

void TMapTransformForm::ApplyFile() {
    try {
        RunPhase(ApplyProgress, Pages->widget(3), [this] {
            // database_ is null until Fill has run.
            if (!database_) throw Exception("Ошибка преобразования карты: не открыт проект.");
            ApplyMapTransformFile(*database_, InputFileName->text().toStdString(), Progress(ApplyProgress));
        });
    } catch (const std::exception& error) {
        ShowFormError(error);
        return;
    }
    // Reached only after a complete run. On an error or a stop the wizard stays open on this page,
    // so the user can try again.
    SetModalResult(mrOk);
}

void TMapTransformForm::reject() {
    // Cancel and Escape both arrive here and are ignored during a phase, since closing would pull
    // the form away from under the running work.
    if (!busy_) TExForm::reject();
}

void TMapTransformForm::closeEvent(QCloseEvent* event) {
    if (busy_)
        event->ignore();
    else
        TExForm::closeEvent(event);
}

void ShowMapTransformForm(TGisDatabase* database) {
    if (!database) throw Exception("Ошибка преобразования карты: не открыт проект.");
    // The form lives on the stack, so its destructor releases the tree's object references as soon
    // as the modal loop ends, or if Fill throws.
    TMapTransformForm form(DefaultOwnerWnd());
    form.Fill(*database);
    form.ShowModal();
}

} // namespace korvo

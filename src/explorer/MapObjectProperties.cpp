// The map-object properties window; see MapObjectProperties.h.
#include "explorer/MapObjectProperties.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/AutoUtils.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/DbBrowsers.h"
#include "explorer/SemTableOrders.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/SimpleNet.h"
#include "render/ViewNavigation.h"

// The resources are compiled into a static library: their initialiser must be
// called by name, or the linker leaves them out.
static void InitExplorerResourcesOnce() {
    // Q_INIT_RESOURCE declares a function and calls it, so it has to sit outside any namespace;
    // inside korvo the declared name would not match the one the resource compiler generates, and
    // linking would fail. That is why this helper stands above the namespace.
    Q_INIT_RESOURCE(ExplorerResources);
}

namespace korvo {

namespace {

// Holds the one open form. The QPointer turns null by itself when the form is deleted, so
// MapObjectPropertiesForm() does not return a dangling pointer. A function-local static is built
// at first use, independent of the order of static initialisation.
QPointer<TMapObjectPropertiesForm>& MapObjPropFormSlot() {
    static QPointer<TMapObjectPropertiesForm> form;
    return form;
}

// Empty until InitMapObjectPropertiesUnit fills it; SetApplyEnabled reads it each time it enables
// the revert action, so a value changed later takes effect at the next enabling.
QKeySequence& MapObjRevertShortcut() {
    static QKeySequence shortcut;
    return shortcut;
}

// The values are tab indexes and must follow the order of the addTab calls in BuildControls. The
// current index is also written to the project preferences, so reordering the tabs would make a
// stored index open another page.
enum TMapObjPage : int { mopObject = 0, mopData = 1, mopShapes = 2, mopLinks = 3 };

QLineEdit* NewMapObjInfoEdit(QWidget* parent, const char* name) {
    auto* const edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

// A page with a toolbar of actions (nullptr: a separator) over its content;
// the page's shortcuts work while the focus is inside it.
QWidget* NewMapObjToolPage(const char* name, std::initializer_list<QAction*> actions, QVBoxLayout*& layout) {
    // Created without a parent: the tab widget takes ownership when the caller passes the page to
    // addTab. The layout goes back through the reference so that the caller can put its content
    // under the toolbar.
    auto* const page = new QWidget;
    page->setObjectName(name);
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const bar = new QToolBar(page);
    for (QAction* action : actions) {
        if (action) {
            bar->addAction(action);
            page->addAction(action);
        } else {
            bar->addSeparator();
        }
    }
    layout->addWidget(bar);
    return page;
}

// The panel over its hint: the hint shows where the panel is hidden.
QStackedLayout* NewMapObjOverlay(QWidget* panel, QWidget* hint) {
    auto* const stack = new QStackedLayout;
    // With StackAll both widgets stay visible and the current one is merely raised, so the hint
    // shows through only when the panel is hidden. Code that shows the panel again also raises it,
    // to bring it over the hint.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(panel);
    stack->addWidget(hint);
    return stack;
}

} // namespace

void LoadMapObjectPropertiesIcons(TImageList& images) {
    // The resources must be registered before the bitmap below is looked up. The flag lets this be
    // called for several image lists while the registration runs once.
    static std::once_flag ready;
    std::call_once(ready, InitExplorerResourcesOnce);
    images.AddMasked(LoadBitmapResource("MAPOBJECTPROPERTIES_ICONS"), QColor(0x80, 0x80, 0x00));
}

// Must run once at start-up, before a form enables its revert action or a layer editor asks for
// the properties: it supplies the shortcut and the hook both depend on.
void InitMapObjectPropertiesUnit() {
    MapObjRevertShortcut() = QKeySequence(Qt::CTRL | Qt::Key_Z);
    // The layer editor's "Свойства" opens this window for its map window.
    SetLayerPropertiesHook([](TLayerEditor& editor) {
        // An editor whose window is not a project map window is passed over silently, since the
        // form needs such a window to find its project, database and selection.
        if (auto* const mapWindow = dynamic_cast<TProjectMapWindow*>(editor.Window()))
            ShowMapObjectPropertiesForm(*mapWindow);
    });
}

// Fixed four decimals, rounded: 12.34567 gives "12.3457" and 0 gives "0.0000". snprintf cuts a
// text of more than 63 characters to the buffer instead of overrunning it.
std::string FormatShapeMeasure(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// ---- TObjPropHintBox

TObjPropHintBox::TObjPropHintBox(const char* text, QWidget* parent) : QWidget(parent), text_(QString::fromUtf8(text)) {}

void TObjPropHintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

// ---- TMapObjectPropertiesForm: construction

TMapObjectPropertiesForm::TMapObjectPropertiesForm(QObject* owner, QWidget* parentWnd) : TZeForm(owner, parentWnd) {
    setObjectName("MapObjectPropertiesForm");
    setWindowTitle(QString::fromUtf8("Свойства объекта"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetWindowName(MapObjectWindowName);
    resize(320, 360);
    // The low 31 bits of the form's address serve as its sender number, so it is not negative: an
    // address ending in F2345678 (hex) gives 72345678. TableNotify compares it with the sender of
    // a local change to pass over the form's own.
    sender_ = static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0x7FFFFFFF);
    BuildControls();
    // The four clients capture this but are not attached to any list yet; BindMapWindow does that.
    // They are created after BuildControls because their handlers use the controls.
    selectionNotify_ = std::make_unique<TSelectedObjectsNotifyClient>(
        [this](uint8_t code, const TSelectedObjectItem& item, int32_t, int32_t) {
            RunReportingErrors([&] { SelectionNotify(code, item); });
        });
    tableNotify_ = std::make_unique<TDbTableNotifyClient>(
        [this](bool remote, int32_t kind, const TDbTableChangeArray&, int32_t sender, const std::string& tableName,
               const std::string& tableID) {
            RunReportingErrors([&] { TableNotify(remote, kind, sender, tableName, tableID); });
        });
    mapObjectsNotify_ = std::make_unique<TMapObjectsNotifyClient>(
        [this](int32_t kind, const std::string& id, bool, uint8_t state, int32_t, const std::string&) {
            RunReportingErrors([&] { MapObjectNotify(kind, id, state); });
        });
    storedNotify_ = std::make_unique<TStoredObjectNotifyClient>([this](TStoredObject* object, int32_t code, bool) {
        RunReportingErrors([&] { StoredObjectNotify(object, code); });
    });
    // Registered as the open form before any window is bound. PageChanged then brings the panels
    // and actions to the state for no object, which needs the controls and boxes to exist.
    MapObjPropFormSlot() = this;
    PageChanged();
    // The idle update of the action states.
    auto* const idle = new QTimer(this);
    // The grid's current cell, its null state and the current link row change without an event
    // this form handles, so the action states are polled ten times a second. The timer is a child
    // of the form and ends with it.
    idle->setInterval(100);
    connect(idle, &QTimer::timeout, this, [this] { UpdateIdleActions(); });
    idle->start();
}

// First cuts the callbacks from the grids, then takes the notification clients off their lists,
// since both hold a pointer to this form, and last gives up the single-form slot.
TMapObjectPropertiesForm::~TMapObjectPropertiesForm() {
    // Qt deletes the box sets after this body, and removing their boxes
    // fires grid events: they must no longer reach this form.
    SemDataBox->OnGridBeginEdit = nullptr;
    SemDataBox->OnGridEndEdit = nullptr;
    SemDataBox->GridList().OnActiveGridChange = nullptr;
    LinksBack->OnGridDblClick = nullptr;
    selectionNotify_->DetachAll();
    tableNotify_->DetachAll();
    mapObjectsNotify_->DetachAll();
    storedNotify_->DetachAll();
    // Cleared only while it still names this form: the constructor of another instance would
    // already have put its own pointer there.
    if (MapObjPropFormSlot() == this) MapObjPropFormSlot() = nullptr;
}

// The action is owned by the form and also added to it, so a window-wide shortcut works even where
// no toolbar or menu shows the action. A null hint leaves Qt's default tooltip, made from the
// caption; an empty sequence means no shortcut.
QAction* TMapObjectPropertiesForm::NewAction(const char* name, const char* caption, const char* hint,
                                             const QKeySequence& shortcut) {
    auto* const action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(name);
    if (hint) action->setToolTip(QString::fromUtf8(hint));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
}

void TMapObjectPropertiesForm::BuildControls() {
    // Connects an action to a member function without arguments. The states are updated right
    // after the command, so that the user does not wait for the next timer tick. Commands that
    // take an argument are connected by hand further down.
    const auto run = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, [this, handler] {
            RunReportingErrors([&] { (this->*handler)(); });
            UpdateIdleActions();
        });
    };
    DataAddRow = NewAction("DataAddRow", "Добавить строку", "Добавить строку к выделенной таблице",
                           QKeySequence(Qt::Key_Insert));
    DataDeleteRow =
        NewAction("DataDeleteRow", "Удалить строку", "Удалить текущую строку семантических данных", QKeySequence());
    DataApply = NewAction("DataApply", "Применить изменения", "Применить изменения семантических данных",
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    DataRevert =
        NewAction("DataRevert", "Отменить изменения", "Отменить изменения семантических данных", QKeySequence());
    DataSetNull = NewAction("DataSetNull", "Сбросить значение ", "Сбросить значение поля в Null",
                            QKeySequence(Qt::CTRL | Qt::Key_0));
    DataUserTuning = NewAction("DataUserTuning", "Настройка", "Настройка порядка таблиц", QKeySequence());
    ShapesFitToMapWindow = NewAction("ShapesFitToMapWindow", "Показать на карте",
                                     "Вписать выделенную форму в видимую область", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    ShapesEditContour = NewAction("ShapesEditContour", "Редактировать контур",
                                  "Начать редактирование контура выделенной формы", QKeySequence(Qt::Key_Return));
    ShapesMakeFirst = NewAction("ShapesMakeFirst", "Поместить в начало",
                                "Поместить выделенную форму в начало списка форм", QKeySequence(Qt::CTRL | Qt::Key_Up));
    ShapesMakeLast = NewAction("ShapesMakeLast", "Поместить в конец", "Поместить выделенную форму в конец списка форм",
                               QKeySequence(Qt::CTRL | Qt::Key_Down));
    ShapesDelete = NewAction("ShapesDelete", "Удалить", "Удалить выделенную форму", QKeySequence());
    LinksDelete = NewAction("LinksDelete", "Удалить", "Удалить выделенную топологическую связь",
                            QKeySequence(Qt::CTRL | Qt::Key_Delete));
    LinksPrev = NewAction("LinksPrev", "Назад", "Перейти к предыдущему выделенному объекту",
                          QKeySequence(Qt::CTRL | Qt::Key_Left));
    LinksHighlight =
        NewAction("LinksHighlight", "Показать", "Показать связанный объект на карте", QKeySequence(Qt::Key_Space));
    LinksGo = NewAction("LinksGo", "Перейти", "Перейти к выделенному топологически связанному объекту",
                        QKeySequence(Qt::CTRL | Qt::Key_Right));
    // Each page's shortcuts work only while its page is shown.
    for (QAction* action : {ShapesEditContour, ShapesMakeFirst, ShapesMakeLast, ShapesDelete, LinksDelete, LinksPrev,
                            LinksHighlight, LinksGo}) {
        // With this context a shortcut works inside the widget the action was added to. NewAction
        // added it to the form, so it is taken off here, and NewMapObjToolPage adds it to its
        // page. This also keeps apart Ctrl+Delete of LinksDelete and the same keys that
        // UpdateShapeActions gives to ShapesDelete. ShapesFitToMapWindow is not in the list and
        // stays window-wide.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        removeAction(action);
    }

    run(DataAddRow, &TMapObjectPropertiesForm::DataAddRowExecute);
    run(DataDeleteRow, &TMapObjectPropertiesForm::DataDeleteRowExecute);
    run(DataApply, &TMapObjectPropertiesForm::ApplyChanges);
    run(DataRevert, &TMapObjectPropertiesForm::DataRevertExecute);
    run(DataSetNull, &TMapObjectPropertiesForm::DataSetNullExecute);
    run(DataUserTuning, &TMapObjectPropertiesForm::DataUserTuningExecute);
    run(ShapesFitToMapWindow, &TMapObjectPropertiesForm::ShapesFitExecute);
    run(ShapesEditContour, &TMapObjectPropertiesForm::ShapesEditContourExecute);
    run(ShapesDelete, &TMapObjectPropertiesForm::ShapesDeleteExecute);
    connect(ShapesMakeFirst, &QAction::triggered, this, [this] {
        RunReportingErrors([this] { ShapesMoveExecute(true); });
        UpdateIdleActions();
    });
    connect(ShapesMakeLast, &QAction::triggered, this, [this] {
        RunReportingErrors([this] { ShapesMoveExecute(false); });
        UpdateIdleActions();
    });
    run(LinksDelete, &TMapObjectPropertiesForm::LinksDeleteExecute);
    run(LinksPrev, &TMapObjectPropertiesForm::LinksPrevExecute);
    run(LinksHighlight, &TMapObjectPropertiesForm::LinksHighlightExecute);
    connect(LinksGo, &QAction::triggered, this, [this] {
        RunReportingErrors([this] { GoToObject(SelectedLink(), true); });
        UpdateIdleActions();
    });

    // Pages and the hint fill the same area; SetPagesVisible decides which of the two is shown.
    auto* const main = new QStackedLayout(this);
    main->setStackingMode(QStackedLayout::StackAll);
    NoObjectHint = new TObjPropHintBox(MapObjNoObjectText, this);
    NoObjectHint->setObjectName("NoObjectHint");
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    main->addWidget(Pages);
    main->addWidget(NoObjectHint);

    // The object page.
    ObjectPage = new QWidget;
    ObjectPage->setObjectName("ObjectPage");
    auto* const info = new QFormLayout(ObjectPage);
    ID = NewMapObjInfoEdit(ObjectPage, "ID");
    Layer = NewMapObjInfoEdit(ObjectPage, "Layer");
    Map = NewMapObjInfoEdit(ObjectPage, "Map");
    Square = NewMapObjInfoEdit(ObjectPage, "Square");
    Perimeter = NewMapObjInfoEdit(ObjectPage, "Perimeter");
    info->addRow(QString::fromUtf8("Идентификатор объекта:"), ID);
    info->addRow(QString::fromUtf8("Слой:"), Layer);
    info->addRow(QString::fromUtf8("Карта:"), Map);
    info->addRow(QString::fromUtf8("Площадь:"), Square);
    info->addRow(QString::fromUtf8("Периметр:"), Perimeter);
    Pages->addTab(ObjectPage, QString::fromUtf8("Объект"));

    // The attribute page.
    QVBoxLayout* dataLayout = nullptr;
    SemDataPage = NewMapObjToolPage(
        "SemDataPage", {DataAddRow, DataDeleteRow, nullptr, DataApply, DataRevert, nullptr, DataSetNull, nullptr,
                        DataUserTuning},
        dataLayout);
    SemDataBox = new TSemDataBoxSet(SemDataPage);
    SemDataBox->setObjectName("SemDataBox");
    SemDataBox->SetBorderStyle(TExpandBoxBorderStyle::bsNone);
    SemDataBox->ExpandedKey = "MapObjForm\\DataExpanded";
    SemDataBox->WidthsKey = "MapObjForm\\DataColWidths";
    // The same key is passed to the order dialog in DataUserTuningExecute, which then calls
    // LoadOrder; the two have to stay equal for a new order to show up here.
    SemDataBox->OrderKey = MapObjDataOrderPref;
    // These callbacks carry the editing cycle: beginning an edit tries to lock the object, ending
    // it enables the apply action if the grid was modified, and a change of the active grid
    // decides whether rows can be added or deleted.
    SemDataBox->OnGridBeginEdit = [this](TDataGrid& grid) { LockForEdit(grid); };
    SemDataBox->OnGridEndEdit = [this](TDataGrid& grid) { EditEnded(grid); };
    SemDataBox->GridList().OnActiveGridChange = [this](TDataGrid* grid) { ActiveGridChanged(grid); };
    NoDataHint = new TObjPropHintBox(MapObjNoDataText, SemDataPage);
    NoDataHint->setObjectName("NoDataHint");
    dataLayout->addLayout(NewMapObjOverlay(SemDataBox, NoDataHint), 1);
    Pages->addTab(SemDataPage, QString::fromUtf8("Данные"));

    // The shapes page.
    QVBoxLayout* shapesLayout = nullptr;
    ShapesPage = NewMapObjToolPage(
        "ShapesPage",
        {ShapesFitToMapWindow, ShapesEditContour, nullptr, ShapesMakeFirst, ShapesMakeLast, nullptr, ShapesDelete},
        shapesLayout);
    ShapeList = new QTreeWidget(ShapesPage);
    ShapeList->setObjectName("ShapeList");
    ShapeList->setRootIsDecorated(false);
    ShapeList->setHeaderLabels(
        {QString::fromUtf8("Стиль"), QString::fromUtf8("Площадь"), QString::fromUtf8("Периметр")});
    ShapeList->header()->setSectionsClickable(false);
    ShapeList->setColumnWidth(0, 98);
    ShapeList->setColumnWidth(1, 57);
    ShapeList->setColumnWidth(2, 57);
    ShapeList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShapeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShapeList->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* action : {ShapesFitToMapWindow, ShapesEditContour, ShapesMakeFirst, ShapesMakeLast, ShapesDelete})
        ShapeList->addAction(action);
    // Also fires with a null item when the list is cleared, and while FillShapes selects a row;
    // ShapeItemChanged sorts those cases out.
    connect(ShapeList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { RunReportingErrors([&] { ShapeItemChanged(item); }); });
    connect(ShapeList, &QTreeWidget::itemDoubleClicked, ShapesFitToMapWindow, &QAction::trigger);
    shapesLayout->addWidget(ShapeList, 1);
    Pages->addTab(ShapesPage, QString::fromUtf8("Формы"));

    // The links page.
    QVBoxLayout* linksLayout = nullptr;
    LinksPage = NewMapObjToolPage("LinksPage", {LinksDelete, nullptr, LinksPrev, LinksHighlight, LinksGo}, linksLayout);
    LinksToolBar = LinksPage->findChild<QToolBar*>();
    LinksBack = new TLinksBoxSet(LinksPage);
    LinksBack->setObjectName("LinksBack");
    LinksBack->SetBorderStyle(TExpandBoxBorderStyle::bsSingle);
    LinksBack->ExpandedKey = "MapObjForm\\LinksExpanded";
    LinksBack->WidthsKey = "MapObjForm\\LinksColWidths";
    LinksBack->OnGridDblClick = [this](TDataGrid&) {
        RunReportingErrors([this] { LinksHighlightExecute(); });
    };
    NoLinks = new TObjPropHintBox(MapObjNoLinksText, LinksPage);
    NoLinks->setObjectName("NoLinks");
    linksLayout->addLayout(NewMapObjOverlay(LinksBack, NoLinks), 1);
    Pages->addTab(LinksPage, QString::fromUtf8("Связи"));

    // Connected after all tabs exist: adding the first tab already emits currentChanged, and
    // PageChanged would then use the boxes of pages not built yet.
    connect(Pages, &QTabWidget::currentChanged, this, [this] { RunReportingErrors([this] { PageChanged(); }); });
    SetPagesVisible(false);
    SetApplyEnabled(false);
    DataAddRow->setEnabled(false);
    DataDeleteRow->setEnabled(false);
}

// Null while no project view is bound, so callers must check it; without preferences the window
// still works but neither restores nor saves its state.
TProjectPrefs* TMapObjectPropertiesForm::Prefs() const {
    return projectView_ ? &projectView_->Prefs() : nullptr;
}

// Shows either the tabs or the "no object" hint. The tabs are raised because the hint occupies the
// same area.
void TMapObjectPropertiesForm::SetPagesVisible(bool visible) {
    Pages->setVisible(visible);
    NoObjectHint->setVisible(!visible);
    if (visible) Pages->raise();
}

// Apply and revert are switched together. Revert carries its shortcut only while there is
// something to revert, so at other times the keys are not tied to this action.
void TMapObjectPropertiesForm::SetApplyEnabled(bool enabled) {
    DataApply->setEnabled(enabled);
    DataRevert->setEnabled(enabled);
    DataRevert->setShortcut(enabled ? MapObjRevertShortcut() : QKeySequence());
}

// ---- binding and showing

void TMapObjectPropertiesForm::BindMapWindow(TProjectMapWindow& mapWindow) {
    // Meant for a form that is not bound yet: the clients are added to the lists of the window's
    // selection and database, and nothing is detached from earlier ones. The view, the database
    // and the selection may each be null, and the steps depending on them are then skipped.
    mapWindow_ = &mapWindow;
    projectView_ = mapWindow.ProjectView();
    database_ = projectView_ ? projectView_->Database() : nullptr;
    selection_ = mapWindow.SelectedObjects();
    SemDataBox->SetDatabase(database_);
    LinksBack->SetDatabase(database_);
    if (selection_) selection_->NotifyList().AddClient(selectionNotify_.get());
    if (database_) {
        database_->DbClient().DbTableNotifyList.AddClient(tableNotify_.get());
        database_->DbClient().MapObjectsNotifyList.AddClient(mapObjectsNotify_.get());
        database_->GetProvider(sokSemTables).NotifyList().AddClient(storedNotify_.get());
    }
    if (TProjectPrefs* prefs = Prefs()) {
        const QRect g = geometry();
        // QRect's right() and bottom() are the last pixel inside, while TRect's are one past it,
        // hence the + 1. A form at left 100 and 320 wide has right() 419 and Right 420, and 420 -
        // 100 gives the width of 320 back. These bounds also serve as the default.
        const TRect design{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
        TRect bounds = design;
        prefs->ReadRect(psUserAndProject, "", MapObjBoundsPref, design, bounds);
        setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
        FitControlToWorkArea(this);
    }
    // The window describes exactly one object; with none or several selected it starts with the
    // hint.
    if (selection_ && selection_->GetCount() == 1) {
        const TSelectedObjectItem item = selection_->GetItem(0);
        ShowObject(item.ObjectID, item.ShapeIndex);
    } else {
        SetPagesVisible(false);
        DataAddRow->setEnabled(false);
        DataDeleteRow->setEnabled(false);
        SetApplyEnabled(false);
    }
}

// Moves the window to another object, or to none for an empty or unknown id. The old object's view
// state is saved and its edits applied first, then the boxes, shapes and texts are filled for the
// new one, and the saved state is loaded last. SelectionNotify and closeEvent rely on this to
// write pending edits.
void TMapObjectPropertiesForm::ShowObject(const std::string& id, int32_t shapeIndex) {
    const std::string cut = CutSemDataID(id);
    // The same object again, perhaps with another shape: nothing is reloaded or applied, so edits
    // in progress stay as they are.
    if (!cut.empty() && cut == objectID_) {
        if (shapeIndex != shapeIndex_) {
            shapeIndex_ = shapeIndex;
            // Raised so that ShapeItemChanged does not send this row back to the selection it came
            // from. An index outside the list clears the current row.
            ++fillingShapes_;
            ShapeList->setCurrentItem(shapeIndex >= 0 && shapeIndex < ShapeList->topLevelItemCount()
                                          ? ShapeList->topLevelItem(shapeIndex)
                                          : nullptr);
            --fillingShapes_;
        }
        PageChanged();
        return;
    }
    TProjectPrefs* const prefs = Prefs();
    if (!objectID_.empty()) {
        if (prefs) {
            SemDataBox->SaveState(*prefs);
            LinksBack->SaveState(*prefs);
            prefs->WriteInteger(psUserAndProject, "", MapObjPageIndexPref, Pages->currentIndex());
        }
        // If this throws, objectID_ and the grids still belong to the old object, so its edits
        // remain for another attempt. It therefore has to come before anything is replaced.
        ApplyChanges();
    }
    SetLockedObject("");
    TLayer* const layer = !cut.empty() && database_ ? dynamic_cast<TLayer*>(database_->GetObjectLayer(cut)) : nullptr;
    if (layer) {
        layerID_ = layer->ID();
        // The id and the shape index are set before FillShapes, which reads the object by
        // objectID_ and selects the row shapeIndex_.
        objectID_ = cut;
        shapeIndex_ = shapeIndex;
        SemDataBox->SetLayer(layer);
        SemDataBox->SetObjectID(cut);
        LinksBack->SetLayer(layer);
        LinksBack->SetObjectID(cut);
        SemDataBox->setVisible(SemDataBox->BoxCount() > 0);
        FillShapes();
        const TStoredObject* const map = layer->GetParent();
        const std::string mapName = map ? map->GetCaption() : std::string();
        ID->setText(QString::fromStdString(cut));
        Layer->setText(QString::fromStdString(layer->Name));
        Map->setText(QString::fromStdString(mapName));
        setWindowTitle(QString::fromStdString(Format("[%s] %s", {mapName, layer->Name})));
        SetPagesVisible(true);
    } else {
        SetPagesVisible(false);
        layerID_.clear();
        objectID_.clear();
        shapeIndex_ = -1;
        SemDataBox->SetLayer(nullptr);
        SemDataBox->SetObjectID("");
        LinksBack->SetLayer(nullptr);
        LinksBack->SetObjectID("");
        ShapeList->clear();
        shapeBounds_.clear();
    }
    if (prefs) {
        // Loaded after SetLayer and SetObjectID, so that the state meets the boxes of the new
        // layer. The stored page is clamped to the four tabs: 7 opens the last one, -1 the first.
        SemDataBox->LoadState(*prefs);
        LinksBack->LoadState(*prefs);
        Pages->setCurrentIndex(std::clamp(prefs->ReadInteger(psUserAndProject, "", MapObjPageIndexPref, 0), 0, 3));
    }
    SetApplyEnabled(false);
    // The calls are made directly because setCurrentIndex reports only a real change of page, and
    // the active grid of the previous object may be gone.
    ActiveGridChanged(SemDataBox->GridList().ActiveGrid());
    PageChanged();
}

// ---- attribute editing

void TMapObjectPropertiesForm::SetLockedObject(const std::string& id) {
    // The form holds at most one object lock, named by lockedID_: an id locks that object after
    // releasing another, an empty id just releases. Releasing also forgets that the user was told
    // about a busy object, so the next edit may tell him again. Asking for the lock already held
    // does nothing.
    if (id.empty()) busyToldID_.clear();
    if (id == lockedID_ || !database_) return;
    if (!lockedID_.empty()) {
        // The member is emptied before the call, so if unlocking throws, the form does not go on
        // believing that it holds the lock.
        const std::string previous = std::exchange(lockedID_, std::string());
        database_->MapObjects().UnlockObject(previous);
    }
    if (id.empty()) return;
    // The lock call alone decides: asking first would leave a gap for another
    // client. Another user's hold is refused naming him and the object; any
    // other refusal of the server becomes the lock message; a lost
    // connection keeps its own.
    try {
        database_->MapObjects().LockObjectForChange(id, MapObjApplyCaption);
    } catch (const EMapObjectBusy&) {
        throw;
    } catch (const ERemote&) {
        throw Exception(MapObjLockedText);
    }
    // Recorded only after the lock was granted; after a refusal lockedID_ stays empty and the next
    // attempt asks the server again.
    lockedID_ = id;
}

// Runs when a grid begins an edit. If another user holds the object, a notice appears and the
// typing is kept; after any other failure the stored values are put back.
void TMapObjectPropertiesForm::LockForEdit(TDataGrid&) {
    // Told once; the typing goes on and «Применить» tries the lock again.
    if (!objectID_.empty() && busyToldID_ == objectID_) return;
    try {
        SetLockedObject(objectID_);
    } catch (const EMapObjectBusy& busy) {
        busyToldID_ = objectID_;
        ShowNoticeOver(this, busy.what() + std::string(MapObjTypedKeptText), MB_ICONWARNING);
    } catch (...) {
        // The edit is given up because the lock failed for a reason other than a busy object; the
        // grids return to the stored values before the error goes on.
        ReloadValues();
        throw;
    }
}

// Turns the apply action on but not off: this grid may be unchanged while another still has edits.
// It goes off when values are applied or reloaded, or another object is shown.
void TMapObjectPropertiesForm::EditEnded(TDataGrid& grid) {
    if (grid.Modified()) SetApplyEnabled(true);
}

// Writes the changed grids in one transaction, so either all of them are stored or none. The
// transaction is opened at the first modified grid; without one, nothing is sent and only the
// marks and the lock are cleared. After a failure the grids keep their marks, and a lock already
// obtained is kept too, so the user can try again.
void TMapObjectPropertiesForm::ApplyChanges() {
    if (!database_ || objectID_.empty()) return;
    ComPtr<IDataTransaction> transaction;
    // The grids keep their Modified flags; DataApply stays enabled.
    const auto rollback = [&transaction]() noexcept {
        // Swallows its own errors so that the exception which caused the rollback is the one the
        // caller sees. Does nothing when the failure came before a transaction was opened.
        if (!transaction) return;
        try {
            transaction->Rollback();
        } catch (...) {
        }
    };
    TObjectSemData stored;
    try {
        for (int i = 0; i < SemDataBox->BoxCount(); ++i) {
            TSemDataBoxGrid* const grid = SemDataBox->SemBox(i)->SemGrid();
            if (!grid) continue;
            // Takes over the cell still being typed in; otherwise its text would be missing from
            // the Modified test on the next line.
            grid->PostCell();
            if (!grid->Modified()) continue;
            if (!transaction) {
                // Typed while another user held the object: held now, or refused naming him.
                SetLockedObject(objectID_);
                // Read after the lock is held and before the transaction starts, once for all
                // grids, because PutChanges of each grid is given these stored values.
                database_->SemDataClient().LoadObjectSemData(objectID_, stored);
                transaction = database_->StartTransaction(nullptr, MapObjApplyCaption, true);
            }
            // The marks stay until the commit: a refused one is tried again with every changed value.
            grid->TableData().PutChanges(*transaction, true, stored);
            grid->Rebuild(grid->ColumnWidths());
        }
        if (transaction) transaction->Commit();
    } catch (const ESemWriteConflict& conflict) {
        rollback();
        ShowStoredValues(conflict);
        throw;
    } catch (...) {
        rollback();
        throw;
    }
    // Reached only when no step above threw, so the marks are dropped after the commit and not
    // before. Every grid is cleared, including those that had no changes.
    for (int i = 0; i < SemDataBox->BoxCount(); ++i)
        if (TSemDataBoxGrid* grid = SemDataBox->SemBox(i)->SemGrid()) {
            grid->TableData().ClearModified();
            grid->SetModified(false);
        }
    SetApplyEnabled(false);
    SetLockedObject("");
}

// After a refused write, puts the stored values named by the conflict into the grids they belong
// to. Refusals for a row that is gone are passed over, as there is no stored value to show, and a
// grid is rebuilt only if it took at least one value.
void TMapObjectPropertiesForm::ShowStoredValues(const ESemWriteConflict& conflict) {
    for (int i = 0; i < SemDataBox->BoxCount(); ++i) {
        TSemDataBoxGrid* const grid = SemDataBox->SemBox(i)->SemGrid();
        const TSemTable* const table = grid ? grid->TableData().AttributeTable() : nullptr;
        if (!table) continue;
        bool taken = false;
        for (const TSemWriteRefusal& refusal : conflict.Refusals()) {
            if (refusal.RowGone || refusal.SemTableID != table->ID()) continue;
            std::string rowID;
            // The row is identified by the value of the key field SIMID, compared without regard
            // to case. When the key has no such field, rowID stays empty. The loop ends with the
            // shorter of the two lists.
            for (size_t k = 0; k < refusal.KeyFieldNames.size() && k < refusal.KeyValues.size(); ++k)
                if (AnsiSameText(refusal.KeyFieldNames[k], "SIMID"))
                    rowID = VarToStrSafe(refusal.KeyValues[k]);
            // The call stands before "|| taken" on purpose: the other way round, the first value
            // taken would short-circuit the expression and the remaining refusals would be
            // skipped.
            taken = grid->TableData().TakeStoredValue(rowID, refusal.FieldName, refusal.Stored) || taken;
        }
        if (taken) grid->Rebuild(grid->ColumnWidths());
    }
}

// Replaces what the grids show with the stored values, dropping edits. The data is loaded before
// the grids are touched, so a failed load leaves them as they were. Without an object the grids
// receive empty data. The lock is left to the caller.
void TMapObjectPropertiesForm::ReloadValues() {
    if (!database_) return;
    TObjectSemData data;
    data.ObjectID = objectID_;
    if (!objectID_.empty()) database_->SemDataClient().LoadObjectSemData(objectID_, data);
    SemDataBox->LoadValues(data);
    SetApplyEnabled(false);
}

void TMapObjectPropertiesForm::DataRevertExecute() {
    // The lock is released whether or not the reload succeeds; after a failure the error still
    // goes on to the user.
    try {
        ReloadValues();
    } catch (...) {
        SetLockedObject("");
        throw;
    }
    SetLockedObject("");
}

TDataGrid* TMapObjectPropertiesForm::ActiveDataGrid() const {
    // The remembered grid may have been deleted with its box, so the pointer is looked up in the
    // list of live grids before it is used; a grid not found there counts as none.
    return SemDataBox->GridList().IndexOf(activeDataGrid_) >= 0 ? activeDataGrid_ : nullptr;
}

bool TMapObjectPropertiesForm::IsOneToManyGrid(const TDataGrid* grid) const {
    const auto* const semGrid = dynamic_cast<const TSemDataBoxGrid*>(grid);
    const TSemTable* const table = semGrid ? semGrid->TableData().AttributeTable() : nullptr;
    return table && table->IsOneToMany();
}

void TMapObjectPropertiesForm::CheckChangeRight(const TDataGrid& grid) const {
    // The cast is unchecked, so the grid must be a TSemDataBoxGrid; both callers have tested that.
    // A grid without an attribute table is treated like a missing right.
    TSemTable* const table = static_cast<const TSemDataBoxGrid&>(grid).TableData().AttributeTable();
    if (!table || !table->GetAccessControl().HasRights(SemTableChangeDataRight))
        throw Exception(MapObjNoChangeRightText);
}

// The handler of the previous grid is cleared only if that grid is still in the list, since it may
// have been destroyed. Rows can be added or deleted only in one-to-many tables, and a null grid
// disables both actions.
void TMapObjectPropertiesForm::ActiveGridChanged(TDataGrid* grid) {
    if (activeDataGrid_ && activeDataGrid_ != grid && SemDataBox->GridList().IndexOf(activeDataGrid_) >= 0)
        activeDataGrid_->OnSelectCell = nullptr;
    activeDataGrid_ = grid;
    const bool rows = IsOneToManyGrid(grid);
    DataAddRow->setEnabled(rows);
    DataDeleteRow->setEnabled(rows);
}

namespace {

// Changes the grid's rows inside its edit bracket (which locks the object)
// and rebuilds it; the grid is modified afterwards.
template <class Change> void ChangeRowsInEditBracket(TSemDataBoxGrid& grid, Change&& change) {
    // Stands outside the try: it fires OnGridBeginEdit and so LockForEdit, and if that throws, the
    // rows are untouched and there is no bracket to close. SetModified must come before EndEdit,
    // because EditEnded looks at that flag to enable the apply action.
    grid.BeginEdit();
    try {
        change();
        grid.Rebuild();
        grid.SetModified(true);
    } catch (...) {
        grid.EndEdit();
        throw;
    }
    grid.EndEdit();
}

} // namespace

void TMapObjectPropertiesForm::DataAddRowExecute() {
    auto* const grid = dynamic_cast<TSemDataBoxGrid*>(ActiveDataGrid());
    if (!grid || !IsOneToManyGrid(grid)) return;
    CheckChangeRight(*grid);
    // The cell being edited is posted first, before the new row causes the grid to be rebuilt.
    grid->PostCell();
    int row = 0;
    ChangeRowsInEditBracket(*grid, [&] { row = grid->TableData().AddRow(""); });
    // AddRow counts data rows while FocusCell counts from the grid's top left corner: with one
    // fixed row, new row 3 is focused as row 4. The column is the first after the fixed ones.
    grid->FocusCell(grid->FixedCols(), row + grid->FixedRows());
    SemDataBox->Realign(true);
}

void TMapObjectPropertiesForm::DataDeleteRowExecute() {
    auto* const grid = dynamic_cast<TSemDataBoxGrid*>(ActiveDataGrid());
    // The current cell must be a data cell, so that a header or another kind of cell does not name
    // a row to delete.
    if (!grid || !IsOneToManyGrid(grid) || grid->CellKind(grid->CurrentCell()) != TDataCellKind::data) return;
    CheckChangeRight(*grid);
    const int row = grid->CurrentCell().Y;
    ChangeRowsInEditBracket(*grid, [&] { grid->TableData().DeleteRow(row); });
    SemDataBox->Realign(true);
}

void TMapObjectPropertiesForm::DataSetNullExecute() {
    if (TDataGrid* grid = ActiveDataGrid()) grid->SetNull();
}

void TMapObjectPropertiesForm::DataUserTuningExecute() {
    TProjectPrefs* const prefs = Prefs();
    TLayer* const layer = SemDataBox->Layer();
    if (!prefs || !layer || !database_) return;
    const bool isAdmin = database_->AccessProvider().ClassControl(TClassControl::Database).HasRights(DbRightAdmin);
    // The order is read again only when the dialog reports true.
    if (ShowSemTableOrderForm(this, "Настройка порядка таблиц", *prefs, *layer, MapObjDataOrderPref, isAdmin))
        SemDataBox->LoadOrder(*prefs);
}

// ---- shapes

void TMapObjectPropertiesForm::FillShapes() {
    // Rebuilds the shape list and the totals from the stored object. While the counter is above
    // zero, ShapeItemChanged does not touch the selection; it must come down on every way out, as
    // must the suspended repainting. Being a counter, it also works when calls nest.
    ++fillingShapes_;
    ShapeList->setUpdatesEnabled(false);
    ShapeList->clear();
    shapeBounds_.clear();
    double area = 0;
    double perimeter = 0;
    try {
        const ComPtr<TMapObject> object = database_->MapObjects().GetObject(objectID_);
        const TShapeList& shapes = object->Shapes();
        for (int i = 0; i < shapes.GetCount(); ++i) {
            const TShape& shape = *shapes.GetShape(i);
            Geomet::TDRect bounds;
            // A shape whose contour has no bounds takes those of the whole object. One entry is
            // stored per shape in every case, since ShapesFitExecute uses the list row as index
            // into shapeBounds_.
            if (!shape.Contour().GetBounds(bounds)) bounds = object->Bounds;
            shapeBounds_.push_back(bounds);
            QStringList texts{QString::fromStdString(shape.Style() ? shape.Style()->Name : std::string())};
            // Shapes that do not define the geometry show dashes and are left out of the totals.
            if (shape.DefinesGeometry()) {
                for (const auto measure : {&ContoursAndComplex::TContour::GetArea,
                                           &ContoursAndComplex::TContour::GetLength}) {
                    try {
                        // The absolute value is both shown and summed, so opposite signs do not
                        // cancel out: 12.5 and -3 add up to 15.5.
                        const double value = std::abs((shape.Contour().*measure)());
                        texts << QString::fromStdString(FormatShapeMeasure(value));
                        (measure == &ContoursAndComplex::TContour::GetArea ? area : perimeter) += value;
                    } catch (const std::exception& error) {
                        // A measure that cannot be computed shows its error text in its own cell
                        // and is missing from the total; the other measure and the remaining
                        // shapes are still listed.
                        texts << QString::fromUtf8(error.what());
                    }
                }
            } else {
                texts << "-" << "-";
            }
            new QTreeWidgetItem(ShapeList, texts);
        }
    } catch (...) {
        ShapeList->setUpdatesEnabled(true);
        --fillingShapes_;
        throw;
    }
    Square->setText(QString::fromStdString(FormatShapeMeasure(area)));
    Perimeter->setText(QString::fromStdString(FormatShapeMeasure(perimeter)));
    // The former row may no longer exist after shapes were removed; then no row is selected here.
    if (shapeIndex_ >= 0 && shapeIndex_ < ShapeList->topLevelItemCount()) {
        ShapeList->setCurrentItem(ShapeList->topLevelItem(shapeIndex_));
        ShapeList->scrollToItem(ShapeList->currentItem());
    }
    ShapeList->setUpdatesEnabled(true);
    --fillingShapes_;
    UpdateShapeActions();
}

// Passes the row chosen by the user on to the map's selection. Rows set by the program, a cleared
// list and an object that is no longer selected stop here, after the action states have been
// updated.
void TMapObjectPropertiesForm::ShapeItemChanged(QTreeWidgetItem* item) {
    UpdateShapeActions();
    if (fillingShapes_ > 0 || !item || !selection_ || objectID_.empty() || !selection_->IsSelected(objectID_))
        return;
    const int index = ShapeList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    shapeIndex_ = index;
    // Selecting notifies this form too; while the counter is raised, SelectionNotify ignores it.
    // It is lowered on both paths, or the form would stop following the selection.
    ++selfSelecting_;
    try {
        selection_->Add(objectID_, index, 0);
    } catch (...) {
        --selfSelecting_;
        throw;
    }
    --selfSelecting_;
}

// Without a current row on the shapes page everything is disabled; changing shapes also needs the
// map window in edit mode. Of three shapes, row 0 cannot move to the front and row 2 cannot move
// to the end.
void TMapObjectPropertiesForm::UpdateShapeActions() {
    const QTreeWidgetItem* const item =
        !objectID_.empty() && Pages->currentIndex() == mopShapes ? ShapeList->currentItem() : nullptr;
    const int index = item ? ShapeList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    const bool editing = item && mapWindow_ && mapWindow_->MapWindowMode() == mmEdit;
    ShapesFitToMapWindow->setEnabled(item != nullptr);
    ShapesEditContour->setEnabled(editing);
    ShapesDelete->setEnabled(editing);
    ShapesDelete->setShortcut(editing ? QKeySequence(Qt::CTRL | Qt::Key_Delete) : QKeySequence());
    ShapesMakeFirst->setEnabled(editing && index > 0);
    ShapesMakeLast->setEnabled(editing && index < ShapeList->topLevelItemCount() - 1);
}

void TMapObjectPropertiesForm::ShapesFitExecute() {
    const QTreeWidgetItem* const item = ShapeList->currentItem();
    const int index = item ? ShapeList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    // The bounds are looked up by row, so an index beyond the stored bounds is rejected before the
    // access.
    if (!mapWindow_ || index < 0 || static_cast<size_t>(index) >= shapeBounds_.size()) return;
    mapWindow_->MapNavigator().FitWorldBounds(shapeBounds_[static_cast<size_t>(index)], kFitAlwaysScale);
}

void TMapObjectPropertiesForm::ShapesEditContourExecute() {
    // No index is passed: the chosen row has already reached the map window's selection through
    // ShapeItemChanged.
    if (mapWindow_) mapWindow_->LayerEditor().StartShapeEditing();
}

void TMapObjectPropertiesForm::ShapesDeleteExecute() {
    if (mapWindow_) mapWindow_->LayerEditor().DeleteSelectedShape();
}

// Works on a copy of the object's shapes: one is taken out and put back at an end, and the whole
// list is written in a transaction. The list and totals are then read again from the stored
// object.
void TMapObjectPropertiesForm::ShapesMoveExecute(bool toFront) {
    const QTreeWidgetItem* const item = ShapeList->currentItem();
    const int index = item ? ShapeList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    if (!database_ || objectID_.empty() || index < 0) return;
    const ComPtr<TMapObject> object = database_->MapObjects().GetObject(objectID_);
    TShapeList shapes(object->Shapes().StyleProvider());
    for (int i = 0; i < object->Shapes().GetCount(); ++i)
        shapes.Add(std::make_unique<TShape>(*object->Shapes().GetShape(i)));
    // The object has just been read again and may have fewer shapes than the list still shows.
    if (index >= shapes.GetCount()) return;
    std::unique_ptr<TShape> moved = shapes.Extract(shapes.GetShape(index));
    // Counted after the extraction, so it is the end of the shortened list: moving row 1 of five
    // shapes leaves four, and inserting at 4 makes it the last. The same number is then its new
    // row.
    const int target = toFront ? 0 : shapes.GetCount();
    shapes.Insert(target, std::move(moved));
    const ComPtr<IDataTransaction> transaction = database_->StartTransaction(nullptr, MapObjShapeOrderCaption, true);
    transaction->UpdateObject(objectID_, &shapes, nullptr, nullptr, 0);
    transaction->Commit();
    shapeIndex_ = target;
    FillShapes();
}

// ---- links

std::string TMapObjectPropertiesForm::SelectedLink() const {
    // The grid's IDs run parallel to its rows. With no active links grid, or no row in range, the
    // result is empty, which the callers take as nothing selected.
    const auto* const grid = dynamic_cast<const TLinksGrid*>(LinksBack->GridList().ActiveGrid());
    if (!grid) return {};
    const int row = grid->CurrentCell().Y;
    if (row < 0 || static_cast<size_t>(row) >= grid->IDs().size()) return {};
    return grid->IDs()[static_cast<size_t>(row)];
}

// Changes only the map's selection; this window follows through SelectionNotify. With remember
// set, the current object goes on the list that LinksPrevExecute walks back.
void TMapObjectPropertiesForm::GoToObject(const std::string& id, bool remember) {
    if (id.empty() || !database_) return;
    if (remember && !objectID_.empty()) backList_.push_back(objectID_);
    TLayerView* const view = projectView_ ? projectView_->FindLayerView(database_->MapObjects().GetObjectLayerID(id))
                                          : nullptr;
    if (!view || !selection_) return;
    view->Activate();
    selection_->BeginUpdate();
    try {
        selection_->Clear(0);
        selection_->Add(id, 0, 0);
    } catch (...) {
        selection_->EndUpdate();
        throw;
    }
    selection_->EndUpdate();
}

// Takes the last remembered object off the list. It does not remember the one being left, or two
// objects would alternate for ever: after going A, B, C the list is A, B; one step back shows B
// and leaves A.
void TMapObjectPropertiesForm::LinksPrevExecute() {
    if (backList_.empty()) return;
    const std::string id = backList_.back();
    backList_.pop_back();
    GoToObject(id, false);
}

void TMapObjectPropertiesForm::LinksHighlightExecute() {
    const std::string id = SelectedLink();
    if (id.empty() || !database_) return;
    // A link can outlive the object it leads to, so its existence is checked first and the user is
    // told, instead of flashing nothing.
    if (!database_->MapObjects().ObjectExists(id)) throw Exception(Format(MapObjDeletedFormat, {id}));
    if (mapWindow_) mapWindow_->FlashObject(id, -1, 3, 200);
}

void TMapObjectPropertiesForm::LinksDeleteExecute() {
    const std::string id = SelectedLink();
    if (id.empty() || !database_ || objectID_.empty()) return;
    database_->TopoLinks().RemoveLink(objectID_, id);
    // The boxes are rebuilt after the removal and the panel is checked next, because the last link
    // may have gone and the hint must then appear.
    LinksBack->Rebuild();
    UpdateLinksPanel();
}

// Hiding the box set uncovers the hint behind it. The toolbar is usable only with an object and at
// least one box.
void TMapObjectPropertiesForm::UpdateLinksPanel() {
    const bool boxes = LinksBack->BoxCount() > 0;
    LinksBack->setVisible(boxes);
    if (boxes) LinksBack->raise();
    LinksToolBar->setEnabled(!objectID_.empty() && boxes);
}

// Called for a change of tab and also whenever the shown object changes, so it derives every state
// from the current page and object and may run repeatedly. The links are active only while their
// page is shown for an object.
void TMapObjectPropertiesForm::PageChanged() {
    UpdateShapeActions();
    LinksBack->SetActive(Pages->currentIndex() == mopLinks && !objectID_.empty());
    UpdateLinksPanel();
    SemDataBox->setVisible(SemDataBox->BoxCount() > 0);
    if (SemDataBox->BoxCount() > 0) SemDataBox->raise();
    UpdateIdleActions();
}

// Runs on every timer tick and after each command, so it should stay cheap and must cope with
// missing grids. The column test comes first because a column implies a grid, which the last
// condition uses. A field can be set to null if it is writable, nullable and not null already.
void TMapObjectPropertiesForm::UpdateIdleActions() {
    const TDataGrid* const grid = ActiveDataGrid();
    const TDataColumn* const column = grid ? grid->CurrentColumn() : nullptr;
    DataSetNull->setEnabled(column && (column->Flags & SemColumnReadOnly) == 0 &&
                            (column->Flags & SemColumnNullable) != 0 && !grid->IsNull());
    const int page = Pages->currentIndex();
    DataUserTuning->setEnabled(page == mopData && SemDataBox->BoxCount() > 0 && !layerID_.empty());
    const std::string link = page == mopLinks ? SelectedLink() : std::string();
    LinksDelete->setEnabled(!link.empty());
    LinksHighlight->setEnabled(!link.empty());
    const auto* const linksGrid = dynamic_cast<const TLinksGrid*>(LinksBack->GridList().ActiveGrid());
    LinksGo->setEnabled(!link.empty() && linksGrid && linksGrid->LinkLayer());
    LinksPrev->setEnabled(page == mopLinks && !backList_.empty());
}

// ---- notifications

void TMapObjectPropertiesForm::SelectionNotify(uint8_t code, const TSelectedObjectItem& item) {
    // Set while ShapeItemChanged selects a shape: the form already shows that object and row.
    if (selfSelecting_ > 0 || !selection_) return;
    if (code == 0) {
        if (selection_->GetCount() == 1) {
            const TSelectedObjectItem only = selection_->GetItem(0);
            ShowObject(only.ObjectID, only.ShapeIndex);
        } else {
            ShowObject("", -1);
        }
    } else if (code == 5 && !objectID_.empty() && item.ObjectID == objectID_) {
        // Pending edits of the shown object are written at this notification, while objectID_
        // still names it; other objects are of no concern here.
        ApplyChanges();
    }
    UpdateIdleActions();
}

void TMapObjectPropertiesForm::StoredObjectNotify(TStoredObject* object, int32_t code) {
    auto* const table = dynamic_cast<TSemTable*>(object);
    if (!table || layerID_.empty()) return;
    if (code == socAppended && table->LayerID == layerID_) {
        // A table that already has its box gets no second one.
        if (SemDataBox->FindBox(table->ID())) return;
        SemDataBox->AddBox(table);
        if (!table->TableName.empty()) ReloadValues();
        SemDataBox->setVisible(true);
        SemDataBox->raise();
    } else if (code == socDeleted) {
        for (int i = 0; i < SemDataBox->BoxCount(); ++i) {
            TSemDataBox* const box = SemDataBox->SemBox(i);
            const TSemTable* const shown = box->SemGrid() ? box->SemGrid()->TableData().AttributeTable() : nullptr;
            // A box matches by the table's id or, failing that, by the name of its data table; an
            // empty name matches nothing. The loop ends after the removal because the box indexes
            // have shifted.
            if (box->BoxID() == table->ID() ||
                (shown && !table->TableName.empty() && SameText(shown->TableName, table->TableName))) {
                SemDataBox->RemoveBox(box);
                break;
            }
        }
        SemDataBox->setVisible(SemDataBox->BoxCount() > 0);
    }
}

void TMapObjectPropertiesForm::TableNotify(bool remote, int32_t kind, int32_t sender, const std::string& tableName,
                                           const std::string& tableID) {
    if (objectID_.empty()) return;
    // The table is looked up by id first and by name second, as a notification may match only one
    // of them. Changes of tables not shown here are dropped.
    TSemDataBox* box = static_cast<TSemDataBox*>(SemDataBox->FindBox(tableID));
    for (int i = 0; !box && i < SemDataBox->BoxCount(); ++i) {
        const TSemDataBoxGrid* const grid = SemDataBox->SemBox(i)->SemGrid();
        const TSemTable* const table = grid ? grid->TableData().AttributeTable() : nullptr;
        if (table && !tableName.empty() && SameText(table->TableName, tableName)) box = SemDataBox->SemBox(i);
    }
    if (!box) return;
    if (kind == 4) {
        if (TSemDataBoxGrid* grid = box->SemGrid()) grid->Reload(objectID_);
        SetLockedObject("");
    } else if (kind == 5) {
        // A local change sent under this form's own number is already in the grids.
        if (!remote && sender == sender_) return;
        // While the form holds the lock, the grids may contain edits, which a reload would
        // overwrite.
        if (lockedID_.empty()) ReloadValues();
    }
}

void TMapObjectPropertiesForm::MapObjectNotify(int32_t kind, const std::string& id, uint8_t state) {
    // The first flag is set only before this client's own commit is sent.
    if (kind == 1 && (state & 1) == 0 && !objectID_.empty() && id == objectID_) FillShapes();
}

void TMapObjectPropertiesForm::closeEvent(QCloseEvent* event) {
    try {
        if (TProjectPrefs* prefs = Prefs()) {
            const QRect g = geometry();
            prefs->WriteRect(psUserAndProject, "", MapObjBoundsPref,
                             TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1});
        }
        // Moving to no object is what saves the view state, applies the edits and releases the
        // lock. It runs before the base class closes the window, which WA_DeleteOnClose then
        // deletes.
        ShowObject("", -1);
    } catch (const std::exception& error) {
        // A failed apply keeps the window and its edits.
        ShowFormError(error);
        event->ignore();
        return;
    }
    TZeForm::closeEvent(event);
}

// ---- the single window

TMapObjectPropertiesForm* MapObjectPropertiesForm() {
    // Null when no form is open.
    return MapObjPropFormSlot().data();
}

// There is a single window: mapWindow is used only when a new form is made, while an open one
// keeps its binding and is just brought forward.
TMapObjectPropertiesForm* ShowMapObjectPropertiesForm(TProjectMapWindow& mapWindow) {
    TMapObjectPropertiesForm* form = MapObjectPropertiesForm();
    if (!form) {
        form = TNonModalForm::Create<TMapObjectPropertiesForm>(nullptr);
        form->BindMapWindow(mapWindow);
    }
    form->show();
    // show() leaves a minimised window minimised, so it is restored explicitly.
    if (form->isMinimized()) form->showNormal();
    form->raise();
    return form;
}

} // namespace korvo

// The export wizard and its tree items.
#include "queries/ExportGisData.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/ZeSysUtils.h"
#include "baseui/LongOperations.h"
#include "baseui/Prompter.h"
#include "editing/KorvoOptions.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/Themes.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "remote/AccessProvider.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// Leads the user through four pages to a choice of maps, layers, reference books and accounts,
// then hands that choice to TXEFWriter to write the file. The Selected flags of the TExpInfo items
// are the state that lasts; the trees are only views of it. FillTree writes the flags into the
// tree, TakeSelection and TakeRefbookChoices read the checks back when a page is left, and
// Selection and Options turn the result into the writer's input. Init has to run before the pages
// are used, since it supplies the database and the items. Tree nodes hold plain pointers to items
// owned by the form's lists.
QString ExpQStr(const std::string& text) { return QString::fromStdString(text); }

// The data role under which a tree node keeps its TExpInfo pointer. The pointer does not own the
// item, and the top-level nodes have none.
constexpr int kExpItemRole = Qt::UserRole + 1;

} // namespace

// ---- items

void TExpInfo::CheckCanExport(TGisDatabase& database) {
    // The throwing form of the check, with the same text that NodeChanged shows in a message box.
    if (!CanExport(database)) throw Exception(Message());
}

// A map that the provider cannot find counts as not exportable, the same as one without the export
// right.
bool TExpMapInfo::CanExport(TGisDatabase& database) {
    auto& maps = static_cast<TMapProvider&>(database.GetProvider(sokMaps));
    TMap* map = maps.FindMap(ID);
    return map != nullptr && map->GetAccessControl().HasRights(ExpRightExport);
}

// The layer is tested by its own rights; the rights of its map are not looked at here.
bool TExpLayerInfo::CanExport(TGisDatabase& database) {
    auto& layers = static_cast<TLayerProvider&>(database.GetProvider(sokLayers));
    TLayer* layer = layers.FindLayer(ID);
    return layer != nullptr && layer->GetAccessControl().HasRights(ExpRightExport);
}

// Gathers the reference books named by the fields of all the layer's semantic tables, each ID
// once, in the order of first use. The result is kept in the item, so going back and forth in the
// wizard does not read the tables again.
void TExpLayerInfo::BuildRefbooks(TGisDatabase& database) {
    if (RefbooksBuilt) return;
    // Set before the work, so a layer that is missing or fails to load is not tried again; its
    // list stays empty or partial.
    RefbooksBuilt = true;
    try {
        auto& layers = static_cast<TLayerProvider&>(database.GetProvider(sokLayers));
        TLayer* layer = layers.FindLayer(ID);
        if (layer == nullptr) return;
        for (int t = 0; t < layer->SemTables().Count(); ++t) {
            TFieldInfoList& infos = layer->SemTables().GetItem(t)->GetFieldInfos();
            for (int f = 0; f < infos.GetCount(); ++f) {
                const TFieldInfo* info = infos.GetItem(f);
                if (info->HasRefBook() &&
                    std::find(RefbookIDs.begin(), RefbookIDs.end(), info->RefBookID) == RefbookIDs.end())
                    RefbookIDs.push_back(info->RefBookID);
            }
        }
    } catch (const std::exception&) {
        // The list stays as far as it got.
    }
}

// Accounts have no right of their own here: one administer right on the database decides for all
// users and groups alike.
bool TExpAccountInfo::CanExport(TGisDatabase& database) {
    return database.AccessProvider().ClassControl(TClassControl::Database).HasRights(ExpRightAdminister);
}

// ---- the wizard

TExportGisDataForm::TExportGisDataForm(QWidget* parent) : TExForm(parent) {
    setObjectName("ExportGisDataForm");
    setWindowTitle(ExpQStr("Экспорт данных"));
    // Created before the pages, because the tooltip of the log button below reads its file name.
    log_ = ComPtr<TFileLog>(new TFileLog(CreateTempLogFile("XEF"), true, true));
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    const auto makeTree = [](QWidget* owner, const char* name) {
        auto* tree = new QTreeWidget(owner);
        tree->setObjectName(name);
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return tree;
    };

    // Page 0: "Передаваемые объекты".
    auto* objects = new QWidget(Pages);
    auto* objectsLayout = new QVBoxLayout(objects);
    objectsLayout->addWidget(new QLabel(ExpQStr("Передаваемые объекты"), objects));
    ObjectsTree = makeTree(objects, "ObjectsTree");
    objectsLayout->addWidget(ObjectsTree);
    // The order is fixed: FillTree and SetVisibleLayers reach these nodes by index, 0 for maps, 1
    // for reference books, 2 for accounts. With auto-tristate, checking a root checks everything
    // below it.
    for (const char* root : {"Карты и слои", "Справочники", "Пользователи и группы"}) {
        auto* node = new QTreeWidgetItem(ObjectsTree, {ExpQStr(root)});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setCheckState(0, Qt::Unchecked);
    }
    CheckVisibleAction = new QAction(ExpQStr("Отметить видимые слои"), ObjectsTree);
    UncheckVisibleAction = new QAction(ExpQStr("Снять отметку с видимых слоев"), ObjectsTree);
    auto* separator = new QAction(ObjectsTree);
    separator->setSeparator(true);
    FindAction = new QAction(ExpQStr("Найти ..."), ObjectsTree);
    FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Limits the key to the moments when the tree itself has the focus.
    FindAction->setShortcutContext(Qt::WidgetShortcut);
    ObjectsTree->addActions({CheckVisibleAction, UncheckVisibleAction, separator, FindAction});
    ObjectsTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(CheckVisibleAction, &QAction::triggered, this, [this] { SetVisibleLayers(true); });
    connect(UncheckVisibleAction, &QAction::triggered, this, [this] { SetVisibleLayers(false); });
    connect(FindAction, &QAction::triggered, this, [this] {
        if (FindInVclTreeView(ObjectsTree, nullptr, "")) ObjectsTree->setFocus();
    });
    // The signal also comes for changes made by code, not only by the user, which is why FillTree
    // and NodeChanged raise filling_ around theirs.
    connect(ObjectsTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { NodeChanged(node); });
    Pages->addWidget(objects);

    // Page 1: "Список используемых справочников".
    auto* books = new QWidget(Pages);
    auto* booksLayout = new QVBoxLayout(books);
    RefbooksTree = makeTree(books, "RefbooksTree");
    booksLayout->addWidget(RefbooksTree);
    Pages->addWidget(books);

    // Page 2: "Параметры".
    auto* params = new QWidget(Pages);
    auto* paramsLayout = new QVBoxLayout(params);
    auto* radio = new QGroupBox(ExpQStr("Экспортировать пространственные объекты"), params);
    auto* radioLayout = new QVBoxLayout(radio);
    auto* radioGroup = new QButtonGroup(radio);
    const char* radioTexts[] = {"Не надо", "Все", "Вписанные"};
    for (int i = 0; i < 3; ++i) {
        MapObjectsRadio[size_t(i)] = new QRadioButton(ExpQStr(radioTexts[i]), radio);
        // The button's id is its index, 0 for none, 1 for all, 2 for inscribed, and this number
        // goes into the export options as it is.
        radioGroup->addButton(MapObjectsRadio[size_t(i)], i);
        radioLayout->addWidget(MapObjectsRadio[size_t(i)]);
    }
    MapObjectsRadio[0]->setChecked(true);
    // idClicked comes only from the user's clicks, so code that sets a button has to call
    // ApplyRadioRule itself, as SetMapObjectsIndex does.
    connect(radioGroup, &QButtonGroup::idClicked, this, [this](int) { ApplyRadioRule(); });
    paramsLayout->addWidget(radio);
    const auto makeCheck = [&](const char* text) {
        auto* check = new QCheckBox(ExpQStr(text), params);
        paramsLayout->addWidget(check);
        return check;
    };
    RasterBindingsCheck = makeCheck("Экспортировать привязку растров");
    SemDataCheck = makeCheck("Экспортировать содержимое семантических таблиц");
    RefbookDataCheck = makeCheck("Экспортировать содержимое справочников");
    RightsCheck = makeCheck("Экспортировать права доступа к объектам");
    TopoLinksCheck = makeCheck("Экспортировать топологические связи");
    PasswordsCheck = makeCheck("Экспортировать пароли пользователей");
    RightsCheck->setChecked(true);
    paramsLayout->addStretch(1);
    Pages->addWidget(params);

    // Page 3: "Прогресс".
    auto* progress = new QWidget(Pages);
    auto* progressLayout = new QVBoxLayout(progress);
    Steps = new TStepByStep(progress);
    TStringList steps;
    // RunExport uses the writer's step number as the index into this list, so the captions must
    // stay in the order of the steps.
    for (const char* step : {"Пользователи", "Справочники", "Карты и слои", "Топологические отношения",
                             "Пространственные объекты", "Семантические данные", "Топологические связи"})
        steps.Add(step);
    Steps->SetItems(steps);
    progressLayout->addWidget(Steps);
    progressLayout->addWidget(new QLabel(ExpQStr("Для начала экспорта нажмите кнопку \"Экспорт\""), progress));
    CountLabel = new QLabel(progress);
    progressLayout->addWidget(CountLabel);
    auto* logButtons = new QHBoxLayout;
    OpenLogButton = new QPushButton(ExpQStr("Открыть журнал ..."), progress);
    SaveLogButton = new QPushButton(ExpQStr("Сохранить журнал ..."), progress);
    OpenLogButton->setToolTip(ExpQStr(log_->FileName()));
    logButtons->addWidget(OpenLogButton);
    logButtons->addWidget(SaveLogButton);
    progressLayout->addLayout(logButtons);
    connect(OpenLogButton, &QPushButton::clicked, this, [this] { ShellOpen(log_->FileName()); });
    connect(SaveLogButton, &QPushButton::clicked, this, [this] {
        TOpenFileRequest request;
        request.Filter = "Файлы журналов|*.log|Все файлы|*.*";
        request.FileName = "XEFExport.log";
        // The target is normally a new file, so the dialog must accept a name that does not exist
        // yet.
        request.FileMustExist = false;
        if (UIServices().SaveFileDialog(request)) SaveLogTo(request.FileName);
    });
    Pages->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BackButton = new QPushButton(ExpQStr("< Назад"), this);
    NextButton = new QPushButton(ExpQStr("Далее >"), this);
    CancelButton = new QPushButton(ExpQStr("Отмена"), this);
    NextButton->setDefault(true);
    buttons->addWidget(BackButton);
    buttons->addWidget(NextButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(BackButton, &QPushButton::clicked, this, [this] { GoBack(); });
    connect(NextButton, &QPushButton::clicked, this, [this] {
        // RunExport passes its failures on after restoring the page, and they are shown here
        // instead of leaving the slot and entering Qt's event code.
        try {
            GoNext();
        } catch (const std::exception& error) {
            UIServices().ShowError(error.what());
        }
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    CountLabel->hide();
    // Nothing is exported for spatial objects at first, so this turns off the two checks that
    // depend on them.
    ApplyRadioRule();
    ApplyButtonRules();
}

TExportGisDataForm::~TExportGisDataForm() = default;

// The database and the project view are kept as plain pointers and must outlive the form's use of
// them, while the theme is held by a ComPtr. Calling it again starts from page 0 with new,
// unselected items, but lastSelectedLayers_ is kept. Without a project view the list of maps stays
// empty.
void TExportGisDataForm::Init(TGisDatabase& database, TTheme* theme, TProjectView* projectView) {
    TUILongOperation operation;
    operation.SetText("Получение структуры базы данных");
    database_ = &database;
    theme_ = ComPtr<TTheme>(theme);
    projectView_ = projectView;
    Pages->setCurrentIndex(0);
    ApplyRadioRule();
    CountLabel->hide();
    // Nodes left in the tree from an earlier call point to the items released here, so FillTree at
    // the end must replace them before the tree is used.
    maps_.clear();
    refbooks_.clear();
    accounts_.clear();
    if (projectView != nullptr)
        for (int m = 0; m < projectView->GetMapViewCount(); ++m) {
            const TMapView* view = projectView->GetMapView(m);
            TMap& map = view->Map();
            ComPtr<TExpMapInfo> item(new TExpMapInfo(map.ID(), map.Name, map.MapType));
            for (int l = 0; l < view->GetLayerViewCount(); ++l) {
                TLayer& layer = view->GetLayerView(l)->Layer();
                item->Layers.push_back(ComPtr<TExpLayerInfo>(new TExpLayerInfo(layer.ID(), layer.Name)));
            }
            maps_.push_back(item);
        }
    TStoredObjectProvider& books = database.GetProvider(sokRefBooks);
    for (int i = 0; i < books.GetCount(); ++i) {
        auto* book = static_cast<TRefBook*>(books.Item(i));
        refbooks_.push_back(ComPtr<TExpInfo>(new TExpInfo(book->ID(), book->Name)));
    }
    TAccessProvider& access = database.AccessProvider();
    // Roles and users come from two lists with a common base and end in one; the account kind kept
    // in the item tells them apart in the export.
    for (TAccountList* list : {static_cast<TAccountList*>(&access.Roles()), static_cast<TAccountList*>(&access.Users())})
        for (int i = 0; i < list->GetCount(); ++i) {
            TAccount* account = list->GetItem(i);
            accounts_.push_back(
                ComPtr<TExpAccountInfo>(new TExpAccountInfo(account->ID(), account->Name(), account->AccountKind())));
        }
    FillTree();
}

// Gives null for a null node and for the top-level nodes, which carry no pointer, so callers can
// pass any node and test the result.
TExpInfo* TExportGisDataForm::ItemOf(QTreeWidgetItem* node) const {
    return node ? static_cast<TExpInfo*>(node->data(0, kExpItemRole).value<void*>()) : nullptr;
}

void TExportGisDataForm::FillTree() {
    // Each setCheckState below raises itemChanged. Without this flag, filling the tree could bring
    // up the rights message for items that are already selected.
    filling_ = true;
    const auto add = [](QTreeWidgetItem* parent, TExpInfo* item) {
        auto* node = new QTreeWidgetItem(parent, {ExpQStr(item->Caption)});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setData(0, kExpItemRole, QVariant::fromValue(static_cast<void*>(item)));
        node->setCheckState(0, item->Selected ? Qt::Checked : Qt::Unchecked);
        return node;
    };
    QTreeWidgetItem* mapsRoot = ObjectsTree->topLevelItem(0);
    QTreeWidgetItem* booksRoot = ObjectsTree->topLevelItem(1);
    QTreeWidgetItem* accountsRoot = ObjectsTree->topLevelItem(2);
    // The roots stay and only their children go. takeChildren detaches the nodes first and the
    // caller then owns and deletes them.
    for (QTreeWidgetItem* root : {mapsRoot, booksRoot, accountsRoot}) qDeleteAll(root->takeChildren());
    for (const auto& map : maps_) {
        // The map's own check is set while it has no children, so it does not spread. Once the
        // layers are added, auto-tristate derives the map's state from them: with one of three
        // layers selected it shows as partly checked.
        QTreeWidgetItem* mapNode = add(mapsRoot, map.Get());
        for (const auto& layer : map->Layers) add(mapNode, layer.Get());
    }
    for (const auto& book : refbooks_) add(booksRoot, book.Get());
    for (const auto& account : accounts_) add(accountsRoot, account.Get());
    for (QTreeWidgetItem* root : {mapsRoot, booksRoot, accountsRoot})
        root->sortChildren(0, Qt::AscendingOrder);
    filling_ = false;
}

void TExportGisDataForm::NodeChanged(QTreeWidgetItem* node) {
    // A node that is now unchecked needs no right, so removing a check is not questioned. A partly
    // checked node goes on to the test.
    if (filling_ || database_ == nullptr || node->checkState(0) == Qt::Unchecked) return;
    TExpInfo* item = ItemOf(node);
    if (item == nullptr || item->CanExport(*database_)) return;
    // The flag keeps the correction from entering this method again through itemChanged. The
    // message comes last, when the tree already shows the refused check removed.
    filling_ = true;
    node->setCheckState(0, Qt::Unchecked);
    filling_ = false;
    ShowMessageBox(item->Message(), "Ошибка", MB_OK | MB_ICONERROR);
}

// When checking, a layer is turned on if it was selected when page 0 was last left or if the
// project view shows it; other layers are turned off. The changes pass through NodeChanged, so a
// layer without the export right is unchecked again with a message.
void TExportGisDataForm::SetVisibleLayers(bool check) {
    QTreeWidgetItem* mapsRoot = ObjectsTree->topLevelItem(0);
    for (int m = 0; m < mapsRoot->childCount(); ++m)
        for (int l = 0; l < mapsRoot->child(m)->childCount(); ++l) {
            QTreeWidgetItem* node = mapsRoot->child(m)->child(l);
            const TExpInfo* item = ItemOf(node);
            bool on = false;
            if (check && item != nullptr) {
                on = std::find(lastSelectedLayers_.begin(), lastSelectedLayers_.end(), item->ID) !=
                         lastSelectedLayers_.end() ||
                     (projectView_ != nullptr && projectView_->IsLayerShown(item->ID));
            }
            node->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
}

int TExportGisDataForm::MapObjectsIndex() const {
    for (int i = 0; i < 3; ++i)
        if (MapObjectsRadio[size_t(i)]->isChecked()) return i;
    return 0;
}

// The index is brought into 0..2 first, so -1 selects the first button and 7 the last. The rule is
// applied by hand, since setChecked does not raise idClicked.
void TExportGisDataForm::SetMapObjectsIndex(int index) {
    MapObjectsRadio[size_t(std::clamp(index, 0, 2))]->setChecked(true);
    ApplyRadioRule();
}

// The semantic data and topological links depend on exported objects: with index 0 both are
// disabled and cleared, on leaving 0 both are enabled and checked.
void TExportGisDataForm::ApplyRadioRule() {
    const bool enable = MapObjectsIndex() != 0;
    for (QCheckBox* box : {SemDataCheck, TopoLinksCheck}) {
        // Boxes already in the right state are left alone, so moving from 1 to 2 keeps a check the
        // user has removed.
        if (box->isEnabled() == enable) continue;
        box->setEnabled(enable);
        box->setChecked(enable);
    }
}

void TExportGisDataForm::ApplyButtonRules() {
    const int page = Pages->currentIndex();
    BackButton->setEnabled(page != 0);
    NextButton->setEnabled(true);
    NextButton->setText(ExpQStr(page == 3 ? "Экспорт" : "Далее >"));
}

// Rebuilds all Selected flags from the tree, so they are cleared first. It also drops reference
// books that were added on page 1 if their check was removed on page 0 since.
void TExportGisDataForm::TakeSelection() {
    for (const auto& map : maps_) {
        map->Selected = false;
        for (const auto& layer : map->Layers) layer->Selected = false;
    }
    for (const auto& book : refbooks_) book->Selected = false;
    for (const auto& account : accounts_) account->Selected = false;
    lastSelectedLayers_.clear();
    for (int r = 0; r < ObjectsTree->topLevelItemCount(); ++r) {
        // Walks the nodes with an explicit stack instead of recursion. Children are pushed even
        // under an unchecked or item-less node, so the roots do not stop the walk.
        std::vector<QTreeWidgetItem*> stack{ObjectsTree->topLevelItem(r)};
        while (!stack.empty()) {
            QTreeWidgetItem* node = stack.back();
            stack.pop_back();
            for (int c = 0; c < node->childCount(); ++c) stack.push_back(node->child(c));
            TExpInfo* item = ItemOf(node);
            // A partly checked map counts as selected. Selection() skips the layers of unselected
            // maps, so without this a map with only some layers chosen would be lost.
            if (item == nullptr || node->checkState(0) == Qt::Unchecked) continue;
            item->Selected = true;
            if (dynamic_cast<TExpLayerInfo*>(item)) lastSelectedLayers_.push_back(item->ID);
        }
    }
}

// Fills page 1 with the books that the selected layers use but the user did not select, and
// returns whether there are any. If the layers use A, B and C and A is selected, the page lists B
// and C.
bool TExportGisDataForm::CollectUsedRefbooks() {
    RefbooksTree->clear();
    if (refbooks_.empty()) return false;
    TUILongOperation operation;
    operation.SetText("Формирование списка используемых справочников");
    auto* root = new QTreeWidgetItem(RefbooksTree, {ExpQStr("Список используемых справочников")});
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    // The set merges books shared by several layers, so each is listed once.
    std::set<std::string> used;
    for (const auto& map : maps_) {
        if (!map->Selected) continue;
        for (const auto& layer : map->Layers) {
            if (!layer->Selected) continue;
            layer->BuildRefbooks(*database_);
            used.insert(layer->RefbookIDs.begin(), layer->RefbookIDs.end());
        }
    }
    bool added = false;
    for (const auto& book : refbooks_) {
        // The loop runs over the known books, so an ID used by a field but absent from refbooks_
        // is not listed.
        if (book->Selected || !used.count(book->ID)) continue;
        auto* node = new QTreeWidgetItem(root, {ExpQStr(book->Caption)});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setData(0, kExpItemRole, QVariant::fromValue(static_cast<void*>(book.Get())));
        // Offered as checked, but the item's Selected flag does not change until
        // TakeRefbookChoices reads the page.
        node->setCheckState(0, Qt::Checked);
        added = true;
    }
    root->setExpanded(true);
    return added;
}

// Changes only the books listed on page 1; the others keep what TakeSelection gave them. If page 1
// was skipped the tree has no nodes to read and nothing changes.
void TExportGisDataForm::TakeRefbookChoices() {
    if (RefbooksTree->topLevelItemCount() == 0) return;
    QTreeWidgetItem* root = RefbooksTree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (TExpInfo* item = ItemOf(root->child(i))) item->Selected = root->child(i)->checkState(0) == Qt::Checked;
}

// Takes over what the current page holds before moving on. Page 1 is shown only when there are
// books to add, otherwise page 0 leads straight to page 2.
void TExportGisDataForm::GoNext() {
    switch (Pages->currentIndex()) {
    case 0:
        TakeSelection();
        if (CollectUsedRefbooks()) {
            // The page is switched before the message, so the warning appears over the list it
            // speaks of.
            Pages->setCurrentIndex(1);
            ShowMessageBox("Внимание! выбранные слои используют справочники, которые не были выбраны(в предыдущем "
                           "пункте).",
                           "Предупреждение", MB_OK | MB_ICONWARNING);
        } else {
            Pages->setCurrentIndex(2);
        }
        break;
    case 1:
        TakeRefbookChoices();
        Pages->setCurrentIndex(2);
        break;
    case 2:
        Pages->setCurrentIndex(3);
        break;
    case 3: {
        TOpenFileRequest request;
        request.Caption = "Сохранение данных";
        request.Filter = "Файлы обмена (*.xef)|*.xef|Все файлы (*.*)|*.*";
        request.DefaultExt = "xef";
        request.InitialDir = GetWorkFolder();
        request.FileMustExist = false;
        // Cancelling the file dialog leaves the wizard on the last page with nothing changed.
        if (!UIServices().SaveFileDialog(request)) return;
        RunExport(request.FileName);
        // Returns past ApplyButtonRules, because RunExport has already set the buttons itself.
        return;
    }
    default:
        break;
    }
    ApplyButtonRules();
}

void TExportGisDataForm::GoBack() {
    switch (Pages->currentIndex()) {
    // Both pages go back to page 0, so page 1 is never reached backwards. The choices of page 1
    // are stored first and FillTree then shows them as checks in the main tree; otherwise
    // TakeSelection would lose them on the next step forward.
    case 1:
    case 2:
        TakeRefbookChoices();
        FillTree();
        Pages->setCurrentIndex(0);
        break;
    case 3:
        Pages->setCurrentIndex(2);
        break;
    default:
        break;
    }
    ApplyButtonRules();
}

// Reads the Selected flags, not the trees, so it is right only after the pages have been taken
// over by GoNext. Maps, books and accounts follow the order of the form's lists, not the sorted
// order on screen.
TXEFExportSelection TExportGisDataForm::Selection() const {
    TXEFExportSelection selection;
    for (const auto& map : maps_) {
        if (!map->Selected) continue;
        // A selected map without layers is still exported, with an empty layer list.
        TXEFExportMap chosen{map->ID, {}};
        for (const auto& layer : map->Layers)
            if (layer->Selected) chosen.LayerIDs.push_back(layer->ID);
        selection.Maps.push_back(std::move(chosen));
    }
    for (const auto& book : refbooks_)
        if (book->Selected) selection.Refbooks.push_back(book->ID);
    for (const auto& account : accounts_)
        if (account->Selected) selection.Accounts.push_back({account->ID, account->Kind});
    return selection;
}

// Disabled checks need no special case: ApplyRadioRule has cleared them, so they read as false
// when no objects are exported.
TXEFExportOptions TExportGisDataForm::Options() const {
    TXEFExportOptions options;
    options.MapObjects = MapObjectsIndex();
    options.VisibleRect = VisibleRect;
    options.RasterBindings = RasterBindingsCheck->isChecked();
    options.SemData = SemDataCheck->isChecked();
    options.RefbookData = RefbookDataCheck->isChecked();
    options.Rights = RightsCheck->isChecked();
    options.TopoLinks = TopoLinksCheck->isChecked();
    options.Passwords = PasswordsCheck->isChecked();
    return options;
}

void TExportGisDataForm::RunExport(const std::string& fileName) {
    // The writer's callbacks process window messages while it works, so a click could otherwise
    // start a second export or move to another page.
    for (QPushButton* button : {BackButton, NextButton, CancelButton, OpenLogButton, SaveLogButton})
        button->setEnabled(false);
    CountLabel->clear();
    CountLabel->show();
    bool done = false;
    try {
        log_->Clear();
        // Stored before the export starts, so the chosen folder is remembered even if writing
        // fails.
        KorvoOptions().WorkFolder = std::filesystem::path(fileName).parent_path().string();
        Steps->Reset();
        TXEFWriter writer(*database_, *log_, theme_.Get(), Selection(), Options());
        // Called twice for a step, with finished false at its start and true at its end; the step
        // number picks the caption in Steps.
        writer.OnStep = [this](TXEFExportStep step, bool finished) {
            if (finished)
                Steps->FinishStep();
            else
                Steps->BeginStep(int(step), "", 100);
        };
        // After each account, reference book and map and every 1000 objects:
        // the label moves and the window repaints; the buttons stay disabled.
        writer.OnCount = [this](const std::string& text) {
            CountLabel->setText(ExpQStr(text));
            LongOperationProcessMessages();
        };
        // While this is set reject() does nothing, so Escape or the window's close button cannot
        // end the dialog under the writer. It is cleared on the failure path too, or the wizard
        // could no longer be closed.
        running_ = true;
        writer.Export(fileName);
        running_ = false;
        log_->Close();
        done = true;
    } catch (...) {
        running_ = false;
        log_->Close();
        // Restores the page before passing the exception on, so that the user can read the log, go
        // back or try again. The handler of NextButton shows the error.
        for (QPushButton* button : {BackButton, NextButton, CancelButton, OpenLogButton}) button->setEnabled(true);
        SaveLogButton->setEnabled(true);
        CountLabel->hide();
        Steps->Reset();
        ApplyButtonRules();
        throw;
    }
    for (QPushButton* button : {BackButton, NextButton, CancelButton, OpenLogButton, SaveLogButton})
        button->setEnabled(true);
    CountLabel->hide();
    Steps->Reset();
    // Runs after all buttons are enabled, as it sets the final state of Back and Next for the
    // current page.
    ApplyButtonRules();
    if (done) {
        ShowMessageBox("Экспорт завершен.", "Сообщение", MB_OK | MB_ICONINFORMATION);
        // Only a completed export closes the wizard by itself.
        SetModalResult(mrOk);
    }
}

void TExportGisDataForm::reject() {
    // A close request during an export is dropped, not remembered.
    if (!running_) TExForm::reject();
}

// The log is closed before its file is copied. An existing target is removed first, because
// copy_file without options refuses to overwrite. The result of the removal is not tested: if the
// old file could not be deleted, the copy fails and the exception names the file.
void TExportGisDataForm::SaveLogTo(const std::string& fileName) {
    std::error_code error;
    log_->Close();
    std::filesystem::remove(fileName, error);
    if (!std::filesystem::copy_file(log_->FileName(), fileName, error) || error)
        throw Exception(Format("Ошибка записи файла \"%s\"", {fileName}));
}

// The form lives on the stack and ShowModal returns when it is closed, so the plain pointers
// stored by Init are needed only during this call.
void ShowExportGisDataWizard(TGisDatabase& database, TTheme* theme, TProjectView* projectView, QWidget* parent) {
    TExportGisDataForm form(parent);
    form.Init(database, theme, projectView);
    form.ShowModal();
}

} // namespace korvo

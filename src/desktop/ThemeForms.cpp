// The theme window (see the header).
#include "desktop/ThemeForms.h"

#include <QAction>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "model/IDSpaces.h"
#include "model/Layers.h"
#include "model/SelectedObjects.h"
#include "platform/UIServices.h"
#include "queries/MapObjectExchangeForms.h"

namespace korvo {

namespace {

// Shows the layer filters of a theme in an upper list and the object IDs of the current layer in a
// lower one, and turns clicks, drops and actions into edits of the theme. The theme's
// notifications come back through ThemeChanged, which brings the lists up to date. Rows hold layer
// IDs and look the layer theme up on each use. While lock_ is above zero, check box changes come
// from code and are not written to the theme. Bind connects the window to its data, and released_
// marks a forced close that skips the save question.
constexpr int kThemeModeColumn = 1;
constexpr int kThemeModeColumnPadding = 16;

// Raises the lock while it lives.
class TThemeFormLock {
public:
    // A count and not a flag, because the methods nest: for a changed theme ThemeChanged raises it
    // to 1, RefreshLayerThemes to 2, AddItem to 3 and UpdateItem to 4. Only when the outermost
    // lock ends is it 0 again.
    explicit TThemeFormLock(int& lock) : lock_(lock) { ++lock_; }
    ~TThemeFormLock() { --lock_; }
    // A copy would lower the count a second time for a single raise.
    TThemeFormLock(const TThemeFormLock&) = delete;
    TThemeFormLock& operator=(const TThemeFormLock&) = delete;

private:
    int& lock_;
};

// Shared by opening and saving so that both offer the same filter and extension. The callers set
// FileMustExist and the proposed name.
TOpenFileRequest ThemeFileRequest(const char* title) {
    TOpenFileRequest request;
    request.Caption = title;
    request.Filter = ThemeFormFileFilter;
    request.DefaultExt = "kdt";
    return request;
}

// The item's layer ID: its layer theme may already be gone when the list is
// rebuilt after an update of the theme.
std::string ThemeItemLayerID(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

} // namespace

// ---- drag source

void TSelectionSource::GetLayerIDs(TStringList& strings) {
    if (!form_) return;
    for (int i = 0; i < form_->LayerThemes->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = form_->LayerThemes->topLevelItem(i);
        if (!item->isSelected()) continue;
        // A selected row whose layer theme has left the theme gives null here and is skipped.
        if (const TLayerTheme* layerTheme = form_->ItemLayerTheme(item)) strings.Add(layerTheme->LayerID());
    }
}

// Answers only for a layer whose row is selected. For another ID the strings stay as the caller
// passed them.
void TSelectionSource::GetObjectIDs(const std::string& layerID, TStringList& strings) {
    if (!form_) return;
    for (int i = 0; i < form_->LayerThemes->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = form_->LayerThemes->topLevelItem(i);
        const TLayerTheme* layerTheme = item->isSelected() ? form_->ItemLayerTheme(item) : nullptr;
        if (layerTheme && layerTheme->LayerID() == layerID) {
            // The layer's whole filter is handed over, whichever rows are marked in the lower
            // list.
            strings.Assign(layerTheme->Filter().IDs());
            return;
        }
    }
}

// ---- layer list

TThemeLayerList::TThemeLayerList(TThemeForm& form, QWidget* parent) : TXListView(parent), form_(form) {
    // Without tracking, Qt reports moves only while a button is down, and the cursor could not
    // change over the mode column.
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    // A drop goes to the theme as a whole and its position is not used, so a mark between rows
    // would mislead.
    setDropIndicatorShown(false);
}

void TThemeLayerList::mousePressEvent(QMouseEvent* event) {
    // A press on the mode column ends here. Passed on to the base class, it would also change the
    // selection or begin a drag.
    if (event->button() == Qt::LeftButton && form_.LayerThemesMouseDown(event->position().toPoint())) {
        event->accept();
        return;
    }
    TXListView::mousePressEvent(event);
}

void TThemeLayerList::mouseMoveEvent(QMouseEvent* event) {
    form_.LayerThemesMouseMove(event->position().toPoint());
    TXListView::mouseMoveEvent(event);
}

void TThemeLayerList::startDrag(Qt::DropActions) {
    // Replaces the base class's drag, which would carry the rows themselves. Null data means no
    // drag starts.
    std::unique_ptr<QMimeData> data = form_.LayerThemesStartDrag();
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
}

void TThemeLayerList::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the later move and drop events only if the enter event was accepted.
    if (form_.LayerThemesDragOver(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TThemeLayerList::dragMoveEvent(QDragMoveEvent* event) {
    if (form_.LayerThemesDragOver(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TThemeLayerList::dropEvent(QDropEvent* event) {
    // The base handler is not called, as it would try to insert the dropped data as rows.
    form_.LayerThemesDragDrop(event->mimeData());
    event->acceptProposedAction();
}

// ---- window

TThemeForm::TThemeForm(QObject* owner, QWidget* parentWnd)
    : TNonModalForm(owner, parentWnd),
      themeClient_([this](TTheme*, int32_t kind, TLayerTheme* layerTheme) { ThemeChanged(kind, layerTheme); }),
      databaseClient_([this](TGisDatabase&, int32_t event) { DatabaseNotify(event); }) {
    setObjectName("ThemeForm");
    setWindowTitle(ThemeFormCaption);
    // An accepted close deletes the window, so a pointer from ShowThemeForm must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    resize(420, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    layout->addWidget(ToolBar);
    FileNew = AddAction("FileNew", "Новая", "Очистить параметры отображения", &TThemeForm::FileNewExecute);
    FileOpen = AddAction("FileOpen", "Открыть", "Считать параметры отображения из файла", &TThemeForm::FileOpenExecute);
    FileSaveAs = AddAction("FileSaveAs", "Сохранить как...", "Сохранить параметры отображения в файл под другим именем",
                           &TThemeForm::FileSaveAsExecute);
    FileSave = AddAction("FileSave", "Сохранить", "Сохранить параметры отображения в файл", &TThemeForm::FileSaveExecute);
    FilterAddIDsFromMap = AddAction("FilterAddIDsFromMap", "Добавить с карты", "Добавить выделенные объекты в фильтр",
                                    &TThemeForm::FilterAddIDsFromMapExecute);
    FilterSelectOnMap = AddAction("FilterSelectOnMap", "Выделить на карте", "Выделить помеченные объекты на карте",
                                  &TThemeForm::FilterSelectOnMapExecute);
    FilterRemoveSelection = AddAction("FilterRemoveSelection", "Убрать выделенные объекты",
                                      "Удалить помеченные объекты из фильтра", &TThemeForm::FilterRemoveSelectionExecute);
    FilterRemoveAll = AddAction("FilterRemoveAll", "Очистить фильтр", "Удалить все объекты из фильтра",
                                &TThemeForm::FilterRemoveAllExecute);
    FilterExchange = AddAction("FilterExchange", "Обмен объектами", "Обмен списком объектов",
                               &TThemeForm::FilterExchangeExecute);
    // FileSaveAs gets no button. It stays an action of the window, and its handler also serves
    // FileSave when the theme has no file name.
    ToolBar->addAction(FileNew);
    ToolBar->addAction(FileOpen);
    ToolBar->addAction(FileSave);
    ToolBar->addSeparator();
    for (QAction* action : {FilterAddIDsFromMap, FilterSelectOnMap, FilterRemoveSelection, FilterRemoveAll, FilterExchange})
        ToolBar->addAction(action);

    auto* frame = new QSplitter(Qt::Vertical, this);
    frame->setObjectName("Frame");
    LayerThemes = new TThemeLayerList(*this, frame);
    LayerThemes->setObjectName("LayerThemes");
    LayerThemes->AddColumn("Фильтры по слоям", 200);
    // This is kThemeModeColumn. UpdateItem widens it when the mode text needs more than these 80
    // pixels.
    LayerThemes->AddColumn("", 80);
    LayerThemes->SetCheckboxes(true);
    LayerThemes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FilterIDs = new TXListView(frame);
    FilterIDs->setObjectName("FilterIDs");
    FilterIDs->AddColumn("Отфильтрованные объекты", 200);
    FilterIDs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(frame, 1);

    // Connected last, since the handlers lead to RefreshFilterIDs and so need both lists in place.
    connect(LayerThemes, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) {
                // The check box sits in column 0. A new mode text in the other column also raises
                // itemChanged and must not count as a toggle.
                if (column == 0) RunHandlingErrors([&] { LayerThemesChange(item); });
            });
    // The null item says that only the selection changed, so no check state is written to the
    // theme.
    connect(LayerThemes, &QTreeWidget::itemSelectionChanged, this,
            [this] { RunHandlingErrors([&] { LayerThemesChange(nullptr); }); });
}

TThemeForm::~TThemeForm() {
    // Taken out of the registry first, so that FindForm cannot hand out a window that is being
    // destroyed.
    ObjectForms().RemoveForm(this);
    // Both clients call back into this object, so they are detached before its members go and
    // before the theme reference is dropped.
    themeClient_.DetachAll();
    databaseClient_.DetachAll();
    theme_ = nullptr;
}

QAction* TThemeForm::AddAction(const char* name, const char* caption, const char* hint, void (TThemeForm::*handler)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(name);
    action->setToolTip(QString::fromUtf8(hint));
    action->setStatusTip(QString::fromUtf8(hint));
    // The handler runs inside RunHandlingErrors because an exception must not travel through Qt's
    // signal and event code.
    connect(action, &QAction::triggered, this, [this, handler] { RunHandlingErrors([&] { (this->*handler)(); }); });
    addAction(action);
    return action;
}

void TThemeForm::Bind(TTheme* theme, TGisDatabase* database, TSelectedObjectList* selection) {
    theme_ = ComPtr<TTheme>(theme);
    // Detaching first lets Bind be called again without notices still arriving from the former
    // theme. A null theme or database just gets no client.
    themeClient_.DetachAll();
    if (theme) theme->NotifyList().AddClient(&themeClient_);
    databaseClient_.DetachAll();
    database_ = database;
    if (database) database->NotifyList().AddClient(&databaseClient_);
    selection_ = selection;
    // Comes last because filling the rows reads both the theme and the database.
    RefreshLayerThemes();
}

TLayerTheme* TThemeForm::ItemLayerTheme(const QTreeWidgetItem* item) const {
    // Looked up by ID each time, as a stored pointer would dangle once the theme drops the layer
    // theme. Null for no row, no theme or a layer theme that is gone.
    return item && theme_ ? theme_->FindLayerTheme(ThemeItemLayerID(item)) : nullptr;
}

QTreeWidgetItem* TThemeForm::FindItem(const TLayerTheme* layerTheme) const {
    if (!layerTheme) return nullptr;
    for (int i = 0; i < LayerThemes->topLevelItemCount(); ++i)
        if (ThemeItemLayerID(LayerThemes->topLevelItem(i)) == layerTheme->LayerID()) return LayerThemes->topLevelItem(i);
    return nullptr;
}

TLayerTheme* TThemeForm::CurrentLayerTheme() const {
    // An empty ID stands for no current layer, so callers must expect null.
    return theme_ && !currentLayerID_.empty() ? theme_->FindLayerTheme(currentLayerID_) : nullptr;
}

void TThemeForm::RefreshLayerThemes() {
    TThemeFormLock lock(lock_);
    // Kept as a copy of the ID, since clear() deletes the rows and the selection signals, which
    // the lock does not stop, can change currentLayerID_ during the rebuild.
    const std::string selectedID = LayerThemes->Selected() ? ThemeItemLayerID(LayerThemes->Selected()) : currentLayerID_;
    LayerThemes->clear();
    QTreeWidgetItem* again = nullptr;
    if (theme_)
        for (int i = 0; i < theme_->LayerThemes().Count(); ++i) {
            TLayerTheme* layerTheme = theme_->LayerThemes().GetItem(i);
            QTreeWidgetItem* item = AddItem(layerTheme);
            if (layerTheme->LayerID() == selectedID) again = item;
        }
    if (again) {
        again->setSelected(true);
        LayerThemes->SetItemFocused(again);
    }
    // If the layer did not come back, no layer is current and the lower list ends up empty.
    currentLayerID_ = again ? selectedID : std::string();
    FitListViewColumns(LayerThemes, true);
    // Called directly because SelectLayerTheme returns early for an unchanged ID, although the
    // filter behind that ID may have other contents now.
    RefreshFilterIDs();
}

QTreeWidgetItem* TThemeForm::AddItem(TLayerTheme* layerTheme) {
    TThemeFormLock lock(lock_);
    QTreeWidgetItem* item = LayerThemes->AddItem({""});
    // Must be set before UpdateItem, which finds the layer theme through this ID.
    item->setData(0, Qt::UserRole, QString::fromStdString(layerTheme->LayerID()));
    UpdateItem(item);
    return item;
}

void TThemeForm::UpdateItem(QTreeWidgetItem* item) {
    const TLayerTheme* layerTheme = ItemLayerTheme(item);
    // With no layer theme to read, the row keeps its former text and check mark.
    if (!item || !layerTheme) return;
    TThemeFormLock lock(lock_);
    // The cast relies on the provider for sokLayers being a TLayerProvider; nothing checks it at
    // run time.
    const TLayer* layer =
        database_ ? static_cast<TLayerProvider&>(database_->GetProvider(sokLayers)).FindLayer(layerTheme->LayerID())
                  : nullptr;
    // A layer the database does not know is shown by its ID: for "L7" the text is the notice
    // followed by "L7]".
    item->setText(0, QString::fromStdString(layer ? layer->Name
                                                  : std::string(ThemeFormNoLayerText) + layerTheme->LayerID() + "]"));
    // Raises itemChanged for column 0 just as a user's click does. The lock keeps
    // LayerThemesChange from writing the state back.
    LayerThemes->SetChecked(item, layerTheme->Filter().Enabled());
    const QString mode = QString::fromUtf8(layerTheme->Filter().Exclude() ? ThemeFormHideText : ThemeFormShowText);
    item->setText(kThemeModeColumn, mode);
    const int wanted = LayerThemes->fontMetrics().horizontalAdvance(mode) + kThemeModeColumnPadding;
    // The column only grows. A mode text 70 pixels wide wants 86, so a column of 80 becomes 86
    // while one of 100 stays.
    if (LayerThemes->columnWidth(kThemeModeColumn) < wanted) LayerThemes->setColumnWidth(kThemeModeColumn, wanted);
}

void TThemeForm::RefreshFilterIDs() {
    // Painting is held back until the list is full again, so a long filter is not drawn row by
    // row.
    FilterIDs->setUpdatesEnabled(false);
    FilterIDs->clear();
    if (const TLayerTheme* layerTheme = CurrentLayerTheme()) {
        const TStringList& ids = layerTheme->Filter().IDs();
        for (int i = 0; i < ids.Count(); ++i) FilterIDs->AddItem({ids.Strings(i)});
    }
    FilterIDs->setUpdatesEnabled(true);
}

void TThemeForm::SelectLayerTheme(TLayerTheme* layerTheme) {
    const std::string layerID = layerTheme ? layerTheme->LayerID() : std::string();
    // Selecting a row below raises a signal that leads back into this method. This test ends the
    // round once the ID already matches, and it also saves a needless refill.
    if (layerID == currentLayerID_) return;
    currentLayerID_ = layerID;
    TThemeFormLock lock(lock_);
    if (QTreeWidgetItem* item = FindItem(layerTheme)) {
        // A row that is already among the selected ones keeps the multiple selection. Only a row
        // outside it replaces the selection.
        if (!item->isSelected()) {
            LayerThemes->clearSelection();
            item->setSelected(true);
        }
        LayerThemes->SetItemFocused(item);
    }
    RefreshFilterIDs();
}

void TThemeForm::ThemeChanged(int32_t kind, TLayerTheme* layerTheme) {
    // The changes below come from the theme, so the check box signals they raise must not be sent
    // back to it.
    TThemeFormLock lock(lock_);
    switch (kind) {
    case kThemeChanged: RefreshLayerThemes(); break;
    case kLayerThemeAdded: AddItem(layerTheme); break;
    case kLayerThemeRemoved:
        // Deleting a row takes it out of the tree, and deleting null does nothing when the layer
        // had no row.
        delete FindItem(layerTheme);
        if (layerTheme && layerTheme->LayerID() == currentLayerID_) {
            currentLayerID_.clear();
            RefreshFilterIDs();
        }
        break;
    case kFilterModeChanged:
    case kFilterEnabledChanged: UpdateItem(FindItem(layerTheme)); break;
    case kFilterIDsChanged:
        // The lower list shows the current layer only, so new IDs in another layer's filter need
        // no redraw.
        if (layerTheme && layerTheme == CurrentLayerTheme()) RefreshFilterIDs();
        break;
    default: break;
    }
}

void TThemeForm::DatabaseNotify(int32_t event) {
    if (event != gdeDeactivating || released_) return;
    // Lets closeEvent pass without the save question and makes a repeated notice return at the
    // test above.
    released_ = true;
    // The close waits for the event loop, so it does not happen in the middle of the database's
    // notification. Since the timer is tied to this window, it is dropped if the window is deleted
    // first.
    QTimer::singleShot(0, this, [this] { close(); });
}

void TThemeForm::LayerThemesChange(QTreeWidgetItem* item) {
    // Only a toggle by the user arrives with the lock at 0; a state set by UpdateItem arrives with
    // at least 1 and is not written.
    if (lock_ == 0 && item)
        if (TLayerTheme* layerTheme = ItemLayerTheme(item))
            layerTheme->Filter().SetEnabled(LayerThemes->Checked(item));
    // The current layer follows the selection and not the toggled row, so ticking an unselected
    // layer leaves the lower list as it is.
    SelectLayerTheme(ItemLayerTheme(LayerThemes->Selected()));
}

bool TThemeForm::LayerThemesMouseDown(const QPoint& pos) {
    QTreeWidgetItem* item = LayerThemes->itemAt(pos);
    if (!item || LayerThemes->header()->logicalIndexAt(pos.x()) != kThemeModeColumn) return false;
    // Only the theme is changed here. The row's text follows when the theme reports
    // kFilterModeChanged.
    if (TLayerTheme* layerTheme = ItemLayerTheme(item))
        RunHandlingErrors([&] { layerTheme->Filter().SetExclude(!layerTheme->Filter().Exclude()); });
    // True even when the layer theme is gone, so a press in this column is never treated as a
    // selection click.
    return true;
}

void TThemeForm::LayerThemesMouseMove(const QPoint& pos) {
    // The same test as in LayerThemesMouseDown, so the hand appears just where a press toggles the
    // mode. Empty space below the rows keeps the arrow.
    const bool overMode =
        LayerThemes->itemAt(pos) && LayerThemes->header()->logicalIndexAt(pos.x()) == kThemeModeColumn;
    LayerThemes->viewport()->setCursor(overMode ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

std::unique_ptr<QMimeData> TThemeForm::LayerThemesStartDrag() {
    // The source reads the selected rows when its methods are called, not when it is made.
    const ComPtr<TSelectionSource> source(new TSelectionSource(this));
    return ExchangeStartDrag(source.Get());
}

bool TThemeForm::LayerThemesDragOver(const QMimeData* data) {
    return theme_ && ExchangeDragOver(theme_->Exchanger(), data);
}

void TThemeForm::LayerThemesDragDrop(const QMimeData* data) {
    // The exchanger changes the theme and the rows follow through ThemeChanged, so none are
    // inserted here.
    if (theme_) RunHandlingErrors([&] { ExchangeDragDrop(theme_->Exchanger(), data); });
}

// ---- actions

void TThemeForm::FileNewExecute() {
    // The question comes first; a cancelled or failed save leaves the theme uncleared.
    if (theme_ && QuerySave()) theme_->Clear();
}

std::unique_ptr<TIDConverter> TThemeForm::CreateIDConverter() {
    auto converter = std::make_unique<TIDConverter>();
    // Read anew for each load and save, so the converter works with the database's ID groups of
    // that moment.
    converter->DatabaseSpaces.ReadVariant(database_->DbClient().GetIDGroups());
    return converter;
}

void TThemeForm::FileOpenExecute() {
    if (!theme_ || !QuerySave()) return;
    TOpenFileRequest request = ThemeFileRequest(ThemeFormOpenTitle);
    request.FileMustExist = true;
    if (!UIServices().OpenFileDialog(request)) return;
    const std::unique_ptr<TIDConverter> converter = CreateIDConverter();
    TGisDatabase* db = database_;
    // Only loading gets an allocator, through which new ID groups can be added to the database.
    // Save sets none. The lambda captures the database pointer and not the window.
    converter->DatabaseSpaces.Allocator = [db](const std::string& globalID) { return db->AddIDGroup(globalID); };
    theme_->LoadFromFile(request.FileName, *converter);
}

void TThemeForm::Save(const std::string& fileName) {
    const std::unique_ptr<TIDConverter> converter = CreateIDConverter();
    theme_->SaveToFile(fileName, *converter);
}

bool TThemeForm::AskSaveName(std::string& fileName) {
    TOpenFileRequest request = ThemeFileRequest(ThemeFormSaveTitle);
    request.FileMustExist = false;
    // The present file name is proposed, and fileName is written only after the user accepts, so a
    // cancel leaves the caller's value alone.
    request.FileName = theme_ ? theme_->FileName() : std::string();
    if (!UIServices().SaveFileDialog(request)) return false;
    fileName = request.FileName;
    return true;
}

void TThemeForm::FileSaveExecute() {
    if (!theme_) return;
    if (theme_->FileName().empty())
        FileSaveAsExecute();
    else
        Save(theme_->FileName());
}

void TThemeForm::FileSaveAsExecute() {
    std::string fileName;
    if (theme_ && AskSaveName(fileName)) Save(fileName);
}

// True means the caller may discard or replace the theme: it was unmodified, the user declined to
// save, or the save went through.
bool TThemeForm::QuerySave() {
    if (!theme_ || !theme_->Modified()) return true;
    switch (ShowMessageBox(ThemeFormQuerySaveText, ThemeFormQuerySaveCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDNO: return true;
    case IDYES: {
        std::string fileName = theme_->FileName();
        // Cancelling the file dialog of an unnamed theme counts as cancelling the whole operation.
        if (fileName.empty() && !AskSaveName(fileName)) return false;
        // If this throws, no answer is given, so the clearing, loading or closing that asked does
        // not go ahead.
        Save(fileName);
        return true;
    }
    default: return false;
    }
}

void TThemeForm::FilterAddIDsFromMapExecute() {
    if (!theme_ || !selection_ || selection_->GetCount() == 0 || !database_) return;
    // The first selected object decides which layer's filter receives the IDs.
    const TStoredObject* layer = database_->GetObjectLayer(selection_->GetItem(0).ObjectID);
    if (!layer) return;
    TLayerTheme* layerTheme = theme_->FindLayerTheme(layer->ID());
    // Groups the edits into one update. Both the normal and the exception path must reach
    // EndUpdate, or the theme would stay in its updating state.
    theme_->BeginUpdate();
    try {
        if (!layerTheme) {
            layerTheme = theme_->GetLayerTheme(layer->ID());
            // Only a layer theme that was missing before is set to show its objects. An existing
            // one keeps the mode the user chose.
            layerTheme->Filter().SetExclude(false);
        }
        TStringList& ids = layerTheme->Filter().IDs();
        for (int32_t i = 0; i < selection_->GetCount(); ++i) ids.Add(selection_->GetItem(i).ObjectID);
    } catch (...) {
        theme_->EndUpdate();
        throw;
    }
    theme_->EndUpdate();
    // Placed after EndUpdate so that a new layer theme can already have its row, which this call
    // looks for.
    SelectLayerTheme(layerTheme);
}

void TThemeForm::FilterSelectOnMapExecute() {
    if (!selection_) return;
    selection_->BeginUpdate();
    try {
        // The map selection is replaced and not extended. With no rows marked it ends up empty.
        selection_->Clear(0);
        for (int i = 0; i < FilterIDs->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = FilterIDs->topLevelItem(i);
            // Column 0 holds the plain object ID, as RefreshFilterIDs put it there, so the text
            // can serve as the key.
            if (item->isSelected()) selection_->Add(item->text(0).toStdString(), -1, 0);
        }
    } catch (...) {
        selection_->EndUpdate();
        throw;
    }
    selection_->EndUpdate();
}

void TThemeForm::FilterRemoveSelectionExecute() {
    TLayerTheme* layerTheme = CurrentLayerTheme();
    if (!layerTheme) return;
    // The IDs are copied first, because changing the filter can make RefreshFilterIDs delete the
    // rows being walked.
    std::vector<std::string> chosen;
    for (int i = 0; i < FilterIDs->topLevelItemCount(); ++i)
        if (FilterIDs->topLevelItem(i)->isSelected()) chosen.push_back(FilterIDs->topLevelItem(i)->text(0).toStdString());
    TStringList& ids = layerTheme->Filter().IDs();
    ids.BeginUpdate();
    try {
        for (const std::string& id : chosen) {
            // Searched afresh for each ID since deletions shift the rest: with A, B, C, removing A
            // moves C from 2 to 1. An ID that is no longer there gives a negative index and is
            // skipped.
            const int index = ids.IndexOf(id);
            if (index >= 0) ids.Delete(index);
        }
    } catch (...) {
        ids.EndUpdate();
        throw;
    }
    ids.EndUpdate();
}

void TThemeForm::FilterRemoveAllExecute() {
    // Empties the ID list only; the filter's mode and its enabled state stay.
    if (TLayerTheme* layerTheme = CurrentLayerTheme()) layerTheme->Filter().IDs().Clear();
}

void TThemeForm::FilterExchangeExecute() {
    if (theme_ && theme_->Exchanger())
        ShowMapObjectExchangeDialog(theme_->Exchanger()->Exchange(), theme_->Exchanger());
}

// ---- registry and closing

void TThemeForm::ShowForm() {
    ShowRestored();
}

void TThemeForm::CloseForm() {
    // Set before close(), which runs closeEvent at once and would otherwise ask about unsaved
    // changes.
    released_ = true;
    close();
}

// The user's close asks to save a modified theme; a close forced by the
// database or the theme does not.
void TThemeForm::closeEvent(QCloseEvent* event) {
    bool agreed = released_;
    // If saving fails, agreed keeps its false from above and the window stays open with the
    // changes still in the theme.
    if (!released_) RunHandlingErrors([&] { agreed = QuerySave(); });
    if (!agreed) {
        event->ignore();
        return;
    }
    TNonModalForm::closeEvent(event);
}

TThemeForm* ShowThemeForm(TTheme* theme, TGisDatabase* database, TSelectedObjectList* selection) {
    // One window per theme: an open one is returned as it is, and database and selection matter
    // only for a new one. The cast relies on windows registered under a theme being TThemeForm.
    if (TObjectFormWindow* found = ObjectForms().FindForm(theme, true)) return static_cast<TThemeForm*>(found);
    auto* form = TNonModalForm::Create<TThemeForm>(nullptr);
    try {
        form->Bind(theme, database, selection);
    } catch (...) {
        // The window is not registered or shown yet, so nothing else would delete it if Bind
        // fails.
        delete form;
        throw;
    }
    // Registered only once bound, so a search never finds a half-prepared window. The destructor
    // removes the entry.
    ObjectForms().Add(theme, form);
    form->Show();
    return form;
}

} // namespace korvo

// The spatial query window: its actions, the layer list with one result per
// layer, the run over the engine, and the ways results leave the window.
#include "queries/SpatialQueries.h"

#include <QDrag>
#include <QVBoxLayout>

#include "baseui/LongOperationTaskActivities.h"
#include "baseui/ProgressForms.h"
#include "baseui/Prompter.h"
#include "editing/ProjectMapWindows.h"
#include "geometry/Contours.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/SpatialQuery.h"
#include "model/GisDatabases.h"
#include "model/GisModelServiceAdapters.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "queries/AdvancedSpatialQueries.h"
#include "queries/MapObjectExchangeForms.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Mask holds the relation bits that take part in the query and Value the wanted outcome for them.
// A bit set in both asks for the relation, a bit set in Mask alone excludes it.
struct TLastSpatialPair {
    int32_t Mask = 0;
    int32_t Value = 0;
};
// One pair for the whole program, zero in both parts until an advanced query has been confirmed.
TLastSpatialPair& LastSpatialPair() {
    static TLastSpatialPair pair;
    return pair;
}

// An item of the layer list; it owns its query.
class TSpatialQueryItem final : public QTreeWidgetItem {
public:
    // The result list starts empty. Since the query is a member, deleting the row also discards
    // its results.
    explicit TSpatialQueryItem(std::string layerID) : Query(std::move(layerID)) {}
    TLayerQuery Query;
};

// The IDs of the layer's objects found by none of the excluded relations.
void QueryExcludedOnly(TSpatialQuery& query, TLayer& layer, int32_t mask, TStringList& result) {
    // Collects the union of what the excluded relations find. Sorting makes Find usable below, and
    // ignoring duplicates lets an object found by several relations be added again without harm.
    TStringList excluded;
    excluded.SetSorted(true);
    excluded.SetDuplicates(TDuplicates::dupIgnore);
    // Each relation is queried by itself as a wanted one, and the finds are then taken away from
    // the whole layer. With objects A, B, C and D, if one relation finds A and another finds A and
    // C, the result is B and D.
    for (const int32_t bit : {SpatialIntersected, SpatialContains, SpatialContained, SpatialTouched}) {
        if ((mask & bit) == 0) continue;
        TStringList found;
        query.QueryLayer(layer.ID(), bit, found, bit);
        excluded.AddStrings(found);
    }
    int index = 0;
    // The result follows the order in which the client returns the layer's IDs; an empty exclusion
    // list lets all of them through.
    for (const std::string& id : layer.GetDbClient()->MapObjects.GetLayerObjectIDs(layer.ID()))
        if (!excluded.Find(id, index)) result.AddObject(id, SpatialQueryResultMarker);
}

} // namespace

// A list whose drags carry the selected items' results.
class TSpatialQueryLayerList final : public TXListView {
public:
    TSpatialQueryLayerList(TSpatialQueryForm& form, QWidget* parent) : TXListView(parent), form_(form) {}

protected:
    // Replaces Qt's own drag of the list rows with the data made by the form. Without data no drag
    // begins.
    void startDrag(Qt::DropActions) override {
        std::unique_ptr<QMimeData> data = form_.LayersStartDrag();
        if (!data) return;
        auto* drag = new QDrag(this);
        // The drag object takes ownership of the data, hence the release. It must not be deleted
        // here as well.
        drag->setMimeData(data.release());
        // Copy is the sole action offered, so dropping the results elsewhere does not take them
        // out of this list.
        drag->exec(Qt::CopyAction);
    }

private:
    TSpatialQueryForm& form_;
};

// Names the layers on offer, all rows or just the selected ones, depending on SelectedOnly.
// Without a form it adds nothing, which covers an exchanger still held by others after the form
// has gone.
void TSpatialQueryExchanger::GetLayerIDs(TStringList& strings) {
    if (!form_) return;
    for (int i = 0; i < form_->Layers->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = form_->Layers->topLevelItem(i);
        if (!SelectedOnly() || item->isSelected()) strings.Add(form_->LayerQueryOf(item)->LayerID);
    }
}

// Adds the results of one layer to strings, keeping what is already there. A row that is not
// selected is passed over in SelectedOnly mode, so its layer adds nothing even when asked for by
// ID.
void TSpatialQueryExchanger::GetObjectIDs(const std::string& layerID, TStringList& strings) {
    if (!form_) return;
    for (int i = 0; i < form_->Layers->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = form_->Layers->topLevelItem(i);
        if (SelectedOnly() && !item->isSelected()) continue;
        const TLayerQuery* query = form_->LayerQueryOf(item);
        if (query->LayerID != layerID) continue;
        strings.AddStrings(query->Found);
        // The search can stop here, because AddActiveLayer lets a layer into the list just once.
        return;
    }
}

// Gives RunAdvancedQuery the starting values for its dialog; both are zero before the first
// confirmed one.
void LastAdvancedSpatialQuery(int32_t& mask, int32_t& value) {
    mask = LastSpatialPair().Mask;
    value = LastSpatialPair().Value;
}

void SetLastAdvancedSpatialQuery(int32_t mask, int32_t value) {
    LastSpatialPair() = {mask, value};
}

// Creates the actions, the tool bar and the layer list and connects them. The list has to exist
// before UpdateActions is called at the end, since that method reads its selection.
TSpatialQueryForm::TSpatialQueryForm(QWidget* parent)
    : TNonModalForm(nullptr, parent), exchanger_(new TSpatialQueryExchanger(this)) {
    setObjectName("SpatialQueryForm");
    setWindowTitle(QString::fromStdString("Пространственный запрос"));
    auto* layout = new QVBoxLayout(this);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    layout->addWidget(ToolBar);
    // Takes the member pointer by reference and fills it in, so that every action is set up in the
    // same way.
    const auto newAction = [this](QAction*& action, const char* name, const char* caption, const char* hint) {
        action = new QAction(QString::fromStdString(caption), this);
        action->setObjectName(name);
        action->setToolTip(QString::fromStdString(hint));
        action->setStatusTip(QString::fromStdString(hint));
        // Qt handles an action's shortcut through the widgets the action was added to; adding it
        // to the form makes Ctrl+N work in the whole window.
        addAction(action);
    };
    newAction(FileNew, "FileNew", "Очистить", "Очистить список слоев");
    FileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newAction(FileOpen, "FileOpen", "Открыть", "Открыть тему из файла");
    newAction(FileSave, "FileSave", "Сохранить", "Сохранить тему в файл");
    newAction(FileSaveAs, "FileSaveAs", "Сохранить как...", "Сохранить тему в файл под другим именем");
    newAction(LayerAddActive, "LayerAddActive", "Добавить активный слой", "Добавить активный слой в список");
    newAction(LayerRemove, "LayerRemove", "Удалить слой из списка", "Удалить помеченный слой из списка");
    newAction(QueryIntersected, "QueryIntersected", "Найти пересекающиеся",
              "Поиск объектов, пересекающихся с выделенным объектом");
    newAction(QueryContained, "QueryContained", "Найти лежащие внутри",
              "Поиск объектов, лежащих внутри выделенного объекта");
    newAction(QueryTouched, "QueryTouched", "Найти соприкасающиеся",
              "Поиск объектов, соприкасающихся с выделенным объектом");
    newAction(QueryAdvanced, "QueryAdvanced", "Дополнительно",
              "Поиск объектов используя тонкую настройку параметров пространственного запроса");
    newAction(ResultsSelectOnMap, "ResultsSelectOnMap", "Выделить объекты на карте", SpatialQuerySelectOnMapHint);
    newAction(ResultsClear, "ResultsClear", "Очистить результаты", "Очистить результаты выполнения предыдущего запроса");
    newAction(ResultsExchange, "ResultsExchange", "Обмен объектами", "Поместить результаты в другие списки объектов");
    // Invisible actions have no visible button either, although the tool bar lists two of them
    // below.
    for (QAction* theme : {FileOpen, FileSave, FileSaveAs}) theme->setVisible(false);

    // The order of the tool bar. An entry without an action is a separator, and a null hint leaves
    // the button with the action's own tooltip.
    const struct {
        QAction* Action;
        const char* Hint;
    } tools[] = {
        {FileNew, nullptr},
        {FileOpen, nullptr},
        {FileSave, nullptr},
        {nullptr, nullptr},
        {LayerAddActive, nullptr},
        {LayerRemove, nullptr},
        {nullptr, nullptr},
        {QueryIntersected, "Поиск объектов, пересекающихся с выделенным(и) объектом(ами)"},
        {QueryContained, "Поиск объектов, лежащих внутри выделенного объекта(хотя бы одного из выделенных объектов)"},
        {QueryTouched, "Поиск объектов, соприкасающихся с выделенным(и) объектом(ами)"},
        {QueryAdvanced, nullptr},
        {nullptr, nullptr},
        {ResultsSelectOnMap, nullptr},
        {ResultsClear, nullptr},
        {ResultsExchange, nullptr},
    };
    for (const auto& tool : tools) {
        if (!tool.Action) {
            ToolBar->addSeparator();
            continue;
        }
        ToolBar->addAction(tool.Action);
        // Changes the tooltip of this button alone; the action keeps its shorter hint. The button
        // exists only after addAction, so this has to come second.
        if (tool.Hint) ToolBar->widgetForAction(tool.Action)->setToolTip(QString::fromStdString(tool.Hint));
    }

    Layers = new TSpatialQueryLayerList(*this, this);
    Layers->setObjectName("Layers");
    Layers->AddColumn("Название слоя", 200);
    Layers->AddColumn("Выборка", 80);
    // Several rows can be selected at once, which the drag and the exchange use to pass on the
    // results of more than one layer.
    Layers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Layers->setDragEnabled(true);
    Layers->setDragDropMode(QAbstractItemView::DragOnly);
    Layers->setToolTip(QString::fromStdString("Слои для отбора объектов"));
    layout->addWidget(Layers, 1);

    // Every handler runs through the error reporter, so an exception from a query or the database
    // does not reach Qt's event handling.
    const auto bind = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, [handler] { RunReportingErrors(handler); });
    };
    bind(FileNew, [this] { ClearLayers(); });
    bind(LayerAddActive, [this] { AddActiveLayer(); });
    bind(LayerRemove, [this] { RemoveSelectedLayer(); });
    // The same bit as mask and as value asks for the objects that do have this relation, here and
    // in the next two lines.
    bind(QueryIntersected, [this] { RunSpatialQuery(SpatialIntersected, SpatialIntersected); });
    bind(QueryContained, [this] { RunSpatialQuery(SpatialContained, SpatialContained); });
    bind(QueryTouched, [this] { RunSpatialQuery(SpatialTouched, SpatialTouched); });
    bind(QueryAdvanced, [this] { RunAdvancedQuery(); });
    bind(ResultsSelectOnMap, [this] { SelectOnMap(); });
    bind(ResultsClear, [this] { ClearResults(); });
    bind(ResultsExchange, [this] { ExchangeResults(); });
    connect(Layers, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // Called at the start of every run, so each query gets an activity of its own. Assigning
    // another function changes how progress is shown without touching RunSpatialQuery.
    MakeActivity = [] { return ComPtr<TTaskActivity>(new TLongOperationTaskActivity(true)); };
    // No row is selected yet, so the actions that need one start disabled.
    UpdateActions();
}

TSpatialQueryForm::~TSpatialQueryForm() {
    // The exchange may still hold the exchanger after the form is destroyed, so its tie to the
    // form is cut first; its methods then find no form and add nothing.
    exchanger_->Detach();
    exchanger_->ReleaseLinks();
}

// The window supplies both the selected objects and the project. Null is allowed: the methods that
// need the window test for it and do nothing.
void TSpatialQueryForm::SetMapWindow(TProjectMapWindow* window) {
    mapWindow_ = window;
    UpdateActions();
}

TLayerQuery* TSpatialQueryForm::LayerQueryOf(const QTreeWidgetItem* item) const {
    // The cast holds because every row put into Layers is a TSpatialQueryItem; another kind of
    // item would make it undefined. Null gives null, which SelectOnMap uses when no row is
    // selected. The const is dropped so that callers can fill the results through a const item.
    return item ? &const_cast<TSpatialQueryItem*>(static_cast<const TSpatialQueryItem*>(item))->Query : nullptr;
}

// Called when the selection changes and also after every change of the list or the map window. The
// tooltip tells the user why the action is disabled when no layer is selected.
void TSpatialQueryForm::UpdateActions() {
    const bool selected = Layers->Selected() != nullptr;
    LayerRemove->setEnabled(selected);
    ResultsSelectOnMap->setEnabled(selected);
    const QString hint = QString::fromStdString(selected ? SpatialQuerySelectOnMapHint : SpatialQuerySelectLayerHint);
    ResultsSelectOnMap->setToolTip(hint);
    ResultsSelectOnMap->setStatusTip(hint);
}

void TSpatialQueryForm::AddActiveLayer() {
    TProjectView* view = mapWindow_ ? mapWindow_->ProjectView() : nullptr;
    const TLayerView* layerView = view ? view->ActiveLayerView() : nullptr;
    if (!layerView) return;
    const std::string layerID = layerView->Layer().ID();
    // A layer appears in the list once; adding it again changes nothing and keeps its results.
    for (int i = 0; i < Layers->topLevelItemCount(); ++i)
        if (LayerQueryOf(Layers->topLevelItem(i))->LayerID == layerID) return;
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(view->Database()->GetProvider(sokLayers)).AcquireLayer(layerID);
    auto* item = new TSpatialQueryItem(layerID);
    // The name is copied into the row now, so renaming the layer later does not change it.
    item->setText(LayerNameColumn, QString::fromStdString(layer->Name));
    // A dash means that there is no result to count, in contrast to 0, which RefreshCounts writes
    // for an empty one.
    item->setText(CountColumn, "-");
    Layers->addTopLevelItem(item);
    // The layer added is the one the user goes on with.
    Layers->setCurrentItem(item);
    UpdateActions();
}

void TSpatialQueryForm::RemoveSelectedLayer() {
    // Deleting a tree item takes it out of its list as well, and deleting null does nothing, so no
    // test for a selected row is needed.
    delete Layers->Selected();
    UpdateActions();
}

void TSpatialQueryForm::ClearLayers() {
    // The rows own their queries, so their results are dropped along with them.
    Layers->clear();
    UpdateActions();
}

// Empties the results but keeps the layers, and puts the dash back in the count column.
void TSpatialQueryForm::ClearResults() {
    for (int i = 0; i < Layers->topLevelItemCount(); ++i) {
        LayerQueryOf(Layers->topLevelItem(i))->Found.Clear();
        Layers->topLevelItem(i)->setText(CountColumn, "-");
    }
}

void TSpatialQueryForm::RefreshCounts() {
    for (int i = 0; i < Layers->topLevelItemCount(); ++i)
        Layers->topLevelItem(i)->setText(CountColumn,
                                         QString::number(LayerQueryOf(Layers->topLevelItem(i))->Found.Count()));
}

// Turns the geometry of the selected map objects into one list of contours and tests the listed
// layers against it one after another. Results go into the rows' own lists, and the count column
// is filled at the end. The run can be stopped between layers, and what was found up to then is
// kept.
void TSpatialQueryForm::RunSpatialQuery(int32_t mask, int32_t value) {
    // Done before the checks below, so a run that cannot start leaves no results of an earlier
    // selection on view.
    ClearResults();
    TSelectedObjectList* selection = mapWindow_ ? mapWindow_->SelectedObjects() : nullptr;
    TProjectView* view = mapWindow_ ? mapWindow_->ProjectView() : nullptr;
    if (!selection || selection->GetCount() == 0 || !view || !view->Database()) return;
    TGisDatabase& database = *view->Database();
    // Keeps the user from changing the layer list or the selection through other windows during
    // the run. The guard's scope also covers the exits by exception.
    TDisabledTaskWindows disabled(this);
    const ComPtr<TTaskActivity> activity = MakeActivity();
    const std::unique_ptr<TTaskExecution> execution = TTaskExecution::CreateSimple(nullptr, activity.Get(), nullptr);
    Contours::TContourList contours(true);
    // The shapes of all selected objects go into the same list, so a layer is queried once against
    // the whole selection and not once per object.
    for (int32_t i = 0; i < selection->GetCount(); ++i) {
        const ComPtr<TMapObject> object = database.MapObjects().GetObject(selection->GetItem(i).ObjectID);
        const TShapeList& shapes = object->Shapes();
        for (int32_t s = 0; s < shapes.GetCount(); ++s) {
            const TShape* shape = shapes.GetShape(s);
            // Shapes without a style, or with a style that does not define geometry, do not shape
            // the search area.
            if (!shape->Style() || (shape->Style()->Flags & zestDefineGeometry) == 0) continue;
            ContoursAndComplex::ComplexToContour(&shape->Contour(), *contours.AddNew());
        }
    }
    TGisDatabaseServices model(database);
    TSpatialQuery query(model, *execution);
    query.SetContours(contours);
    TLayerProvider& layers = static_cast<TLayerProvider&>(database.GetProvider(sokLayers));
    // One step per listed layer, matching the Step call at the end of each pass.
    execution->BeginActivity("Пространственный запрос", Layers->topLevelItemCount());
    try {
        for (int i = 0; i < Layers->topLevelItemCount() && !execution->IsTerminated(); ++i) {
            TLayerQuery* layerQuery = LayerQueryOf(Layers->topLevelItem(i));
            // For example, with the intersected and touched bits in mask and zero in value, the
            // row receives the objects that neither relation finds. As soon as value has a bit
            // set, the engine gets both numbers and handles the exclusions itself. A zero mask
            // also goes to the engine.
            if (mask != 0 && value == 0) {
                // Only exclusions: every object of the layer that none of them finds.
                const ComPtr<TLayer> layer = layers.AcquireLayer(layerQuery->LayerID);
                QueryExcludedOnly(query, *layer, mask, layerQuery->Found);
            } else {
                query.QueryLayer(layerQuery->LayerID, mask, layerQuery->Found, value);
            }
            execution->Step();
        }
    } catch (...) {
        // The activity is closed on the failure path as well, before the exception goes on to the
        // caller.
        execution->EndActivity();
        throw;
    }
    // Read before the activity ends, since the message is shown only after that.
    const bool stopped = execution->IsTerminated();
    execution->EndActivity();
    // The windows are enabled again before the message box opens, not when the guard leaves its
    // scope.
    disabled.Enable();
    if (stopped) ShowMessageBox(SpatialQueryStoppedText, "Пространственный запрос", MB_OK | MB_ICONINFORMATION);
    // Reached after a stopped run too, so the counts of the layers already searched are shown.
    RefreshCounts();
}

void TSpatialQueryForm::RunAdvancedQuery() {
    int32_t mask = 0, value = 0;
    LastAdvancedSpatialQuery(mask, value);
    // Cancelling the dialog leaves the remembered pair and the present results as they are.
    if (!ShowAdvancedSpatialQuery(mask, value)) return;
    // Stored before the run, so the settings are offered again even if the run fails or is
    // stopped.
    SetLastAdvancedSpatialQuery(mask, value);
    RunSpatialQuery(mask, value);
}

// Makes the selected row's layer active and replaces the map selection with its results. That
// selection is also the input of RunSpatialQuery, so the next query starts from the objects found
// here.
void TSpatialQueryForm::SelectOnMap() {
    const TLayerQuery* layerQuery = LayerQueryOf(Layers->Selected());
    TProjectView* view = mapWindow_ ? mapWindow_->ProjectView() : nullptr;
    TSelectedObjectList* selection = mapWindow_ ? mapWindow_->SelectedObjects() : nullptr;
    if (!layerQuery || !view) return;
    view->ActivateLayerView(view->FindLayerView(layerQuery->LayerID));
    // Checked after the activation: without an active layer view the map selection stays
    // untouched.
    if (!view->ActiveLayerView() || !selection) return;
    // Groups the clearing and all the additions into one update. EndUpdate must be called on both
    // paths, hence the handler that rethrows.
    selection->BeginUpdate();
    try {
        selection->Clear(0);
        for (int i = 0; i < layerQuery->Found.Count(); ++i) selection->Add(layerQuery->Found.Strings(i), -1, 0);
    } catch (...) {
        selection->EndUpdate();
        throw;
    }
    selection->EndUpdate();
}

void TSpatialQueryForm::ExchangeResults() {
    // There is no exchange until the exchanger has been added to one, as ShowSpatialQueryForm does
    // when it is given one; without it the action does nothing.
    if (exchanger_->Exchange()) ShowMapObjectExchangeDialog(exchanger_->Exchange(), exchanger_.Get());
}

std::unique_ptr<QMimeData> TSpatialQueryForm::LayersStartDrag() {
    // The source is held by a counted pointer for the length of this call, and the list's
    // startDrag receives the finished data.
    const ComPtr<SpatialQueries::TSelectionSource> source(new SpatialQueries::TSelectionSource(this));
    return ExchangeStartDrag(source.Get());
}

TSpatialQueryForm* ShowSpatialQueryForm(TProjectMapWindow* window, TMapObjectExchange* exchange) {
    auto* form = new TSpatialQueryForm();
    // The form deletes itself when closed, so the returned pointer must not be used after that and
    // the caller must not delete it.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->SetMapWindow(window);
    form->Show();
    // Joining the exchange makes the form's results available to its other members; a null
    // exchange leaves the window working on its own.
    if (exchange) exchange->AddExchanger(form->Exchanger());
    return form;
}

} // namespace korvo

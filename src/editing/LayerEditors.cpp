// The layer editor: click selection, the find mode, the handlers and the
// commands on the selection. Rights are checked on every style concerned
// before the first write; each command's transaction is released without a
// commit when anything raises, so a refusal stores nothing.
#include "editing/LayerEditors.h"

#include <QCursor>
#include <QKeySequence>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/ProgressForms.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "editing/Cursors.h"
#include "editing/EditingMarks.h"
#include "editing/MapObjectSelectors.h"
#include "editing/MapObjectsModifiers.h"
#include "editing/ObjectPicking.h"
#include "editing/PickStringList.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ShapeCreators.h"
#include "editing/ShapeEditors.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectSemData.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Painters.h"
#include "model/SemDataClients.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/SysUtils.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Deleting objects commits after each this many.
constexpr int32_t kLayerEditorDeleteBatch = 1000;
// A deletion asks whether other users' contour editors have the first this
// many objects open, and lists at most kOpenElsewhereListed of them.
constexpr size_t kOpenElsewhereAsked = 100;
// Objects beyond this number are still counted, and the count goes into the closing line of the
// warning.
constexpr size_t kOpenElsewhereListed = 5;

// What goes before the question of deleting ids: the objects other users
// have open in their contour editors, a line each, then an empty line; empty
// when there are none.
std::string OpenElsewhereWarning(TGisDatabase& database, const std::vector<TID>& ids) {
    // With eight of the first hundred objects open elsewhere, five get a line each and the last
    // line says that there are three more. Objects past the first hundred are not asked about,
    // which bounds the number of queries before the question appears.
    std::string lines;
    size_t found = 0;
    for (size_t i = 0; i < ids.size() && i < kOpenElsewhereAsked; ++i) {
        const std::string user = ObjectEditorElsewhere(database.DbClient(), ids[i]);
        if (user.empty()) continue;
        // The counter grows before the test, so it holds the full number found while the text
        // stops at the limit.
        if (++found > kOpenElsewhereListed) continue;
        lines += Format("Объект %s открыт в редакторе контура пользователя «%s».\n",
                        {database.MapObjects().ObjectTitle(ids[i]), user});
    }
    if (found > kOpenElsewhereListed)
        lines += Format("Ещё объектов, открытых в редакторах других пользователей: %d.\n",
                        {static_cast<int32_t>(found - kOpenElsewhereListed)});
    return lines.empty() ? lines : lines + "\n";
}

// A function-local static is made on first use, whatever the order in which other files
// initialise. An empty hook means the built-in pick list; the two hooks below do nothing when
// empty.
TLayerPickListHook& LayerPickListHook() {
    static TLayerPickListHook hook;
    return hook;
}

TLayerPropertiesHook& LayerPropertiesHook() {
    static TLayerPropertiesHook hook;
    return hook;
}

TExploreObjectHook& ExploreObjectHook() {
    static TExploreObjectHook hook;
    return hook;
}

// The pick list at the cursor.
bool ShowLayerPickList(const std::vector<std::string>& captions, int& index) {
    QStringList items;
    for (const std::string& caption : captions) items.push_back(QString::fromStdString(caption));
    // The list is placed against a rectangle one pixel wide at the cursor, in screen coordinates,
    // with the first item chosen beforehand.
    const QPoint at = QCursor::pos();
    index = 0;
    return ShowPickList({at.x(), at.y(), at.x() + 1, at.y() + 1}, items, index);
}

// The selection between BeginUpdate and EndUpdate, also on failure.
class TLayerSelectionUpdate {
public:
    // Groups the changes of one click or command. The destructor ends the update on each way out,
    // early returns and exceptions included, so the list cannot be left locked. The list has to
    // outlive this object.
    explicit TLayerSelectionUpdate(TSelectedObjectList& list) : list_(list) { list_.BeginUpdate(); }
    ~TLayerSelectionUpdate() { list_.EndUpdate(); }
    TLayerSelectionUpdate(const TLayerSelectionUpdate&) = delete;
    TLayerSelectionUpdate& operator=(const TLayerSelectionUpdate&) = delete;

private:
    TSelectedObjectList& list_;
};

// Raises text with the style's name unless the user holds rights on it.
void CheckLayerStyleRights(TStyle& style, uint32_t rights, const char* text) {
    // The text must have one %s for the style's name. Several rights can be joined in one mask, as
    // StartShapeCreation does.
    if (!style.GetAccessControl().HasRights(rights)) throw Exception(Format(text, {style.Name}));
}

// Every style of the object's shapes must grant rights.
void CheckLayerObjectRights(const TMapObject& object, uint32_t rights, const char* text) {
    // A shape without a style has nobody to ask and passes, and so does an object with no shapes.
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i)
        if (TStyle* style = shapes.GetShape(i)->Style()) CheckLayerStyleRights(*style, rights, text);
}

// A hidden window paints nothing: it is repainted when shown.
void InvalidateShownLayerWindow(TEditWindow* window) {
    if (window && window->isVisible()) window->Invalidate();
}

constexpr const char* kNoDeleteRightText = "У Вас нет прав на удаление форм со стилем '%s'";

} // namespace

TLayerEditorTools& LayerEditorTools() {
    // MakeModifier stays empty here, and StartModifier then falls back to MakeMapObjectsModifier.
    // The reference can be written to, so a caller may replace any of the makers.
    static TLayerEditorTools tools{.MakeShapeEditor = MakeLayerShapeEditor, .MakeShapeCreator = MakeLayerShapeCreator};
    return tools;
}

TLayerPickListHook SetLayerPickListHook(TLayerPickListHook hook) {
    // Returns the hook that was set before, so that a caller can put it back later.
    return std::exchange(LayerPickListHook(), std::move(hook));
}

TLayerPropertiesHook SetLayerPropertiesHook(TLayerPropertiesHook hook) {
    return std::exchange(LayerPropertiesHook(), std::move(hook));
}

TExploreObjectHook SetExploreObjectHook(TExploreObjectHook hook) {
    return std::exchange(ExploreObjectHook(), std::move(hook));
}

// ---- Construction and properties

TLayerEditor::TLayerEditor(TTheme* theme, TMatrixProjectionNavigator* navigator)
    : theme_(theme),
      navigator_(navigator),
      selectionClient_(
          [this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) {
              // Changes with other codes are ignored by this client; code 0 leads to a repaint and
              // a fresh context menu.
              if (code == 0) SelectionChanged();
          },
          true),
      editWindowClient_(true, [this](TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
          // Tells the layer editor when the running handler leaves the window, which is how
          // SetHandler learns that an editor it detached has stopped.
          EditWindowChanged(window, event, editor);
      }),
      selectionPainter_(new TSelectionPainter()),
      mapObjectsClient_([this](int32_t kind, const std::string& id, bool, uint8_t state, int32_t, const std::string&) {
          // The pending flag is set only before this client's own commit is sent.
          if (kind == 1 && (state & 1) == 0) selectionPainter_->Invalidate(id);
      }),
      projectViewClient_([this](TProjectView*, TProjectViewOperation operation, bool, const std::string&) {
          ProjectViewChanged(operation);
      }) {}

TLayerEditor::~TLayerEditor() = default;

// The order matters: the old view's client is detached first, then the closing step runs while
// projectView_ still names the old view, and only then is the pointer changed.
void TLayerEditor::SetProjectView(TProjectView* view) {
    if (view == projectView_) return;
    projectViewClient_.DetachAll();
    ProjectViewChanged(pvoWillClose);
    projectView_ = view;
    if (!view) return;
    view->NotifyList().AddClient(&projectViewClient_);
    // A view that is already open has sent its opening notification before this client joined, so
    // that step is run by hand.
    if (view->Active()) ProjectViewChanged(pvoOpenComplete);
}

void TLayerEditor::SetSelection(TSelectedObjectList* list) {
    if (list == selection_) return;
    // Detached before the pointer changes, so the old list can no longer trigger repaints here.
    // Setting a list does not repaint by itself; that comes with the list's next code 0.
    selectionClient_.DetachAll();
    selection_ = list;
    if (list) list->NotifyList().AddClient(&selectionClient_);
}

void TLayerEditor::SetMapWindowMode(TMapWindowMode mode) {
    if (mode == mapWindowMode_) return;
    mapWindowMode_ = mode;
    UpdateContextMenu();
}

TGisDatabase& TLayerEditor::GetDatabase() const {
    CheckInternal(projectView_ != nullptr, "TLayerEditor.GetDatabase", "не задан FProjectView");
    // Has to come second, since it reads through projectView_.
    CheckInternal(projectView_->Database() != nullptr, "TLayerEditor.GetDatabase",
                  "не задан FProjectView.Database");
    return *projectView_->Database();
}

bool TLayerEditor::IsReady() const {
    // The handlers below use this as their guard: once it returns true, both pointers can be used
    // without further tests.
    return projectView_ && selection_ && projectView_->Active();
}

// ---- Handlers

void TLayerEditor::SetHandler(TLayerHandlerMode mode, TEditor* editor) {
    // Detaching and the callbacks below can drop the last outside reference to this editor or to
    // the new one, so both are held until the end.
    const ComPtr<TLayerEditor> self(this);
    const ComPtr<TEditor> next(editor);
    if (handler_) {
        // The removal notification stops the handler while it is still current.
        const ComPtr<TEditor> running = handler_;
        // Detaching comes back through EditWindowChanged, which clears handler_ and stops the
        // mode. A handler that is in no window sends no such notification, so it is dropped
        // directly.
        if (running->Window())
            DetachEditor(running.Get());
        else
            handler_ = nullptr;
    }
    // Reports the end of the old mode when the handler went without a notification, or when the
    // mode had no editor at all, as with lhmFind.
    if (handlerMode_ != lhmNone && !handler_) SetHandlerMode(lhmNone);
    // While a contour is edited or drawn, the selection marks are hidden so that they do not cover
    // it. They come back with the next call for any other mode.
    SetShowSelection(mode != lhmEditShape && mode != lhmCreateObject && mode != lhmCreateShape);
    handler_ = next;
    if (next && Window()) Window()->AddEditor(next.Get());
    // The mode is set last: OnHandlerChange and the context menu then find the new handler in
    // place and already in the window.
    SetHandlerMode(mode);
}

void TLayerEditor::SetHandlerMode(TLayerHandlerMode mode) {
    // A repeated mode stops here, so OnHandlerChange is called for real changes only.
    if (mode == handlerMode_) return;
    handlerMode_ = mode;
    if (OnHandlerChange) OnHandlerChange(*this);
    UpdateContextMenu();
}

void TLayerEditor::SetShowSelection(bool value) {
    if (value == showSelection_) return;
    showSelection_ = value;
    // With nothing selected there are no marks to show or hide, and the repaint is spared.
    if (selection_ && selection_->GetCount() > 0) InvalidateShownLayerWindow(Window());
}

void TLayerEditor::EditWindowChanged(TEditWindow& window, TEditWindowEvent event, TEditor* editor) {
    if (event == ewnViewChanged) SelectionViewChanged(window);
    // Other editors may leave the same window; only the current handler counts. handler_ is
    // cleared before StopHandler because the editor is already out of the window and must not be
    // detached again.
    if (event == ewnRemoved && editor && editor == handler_.Get()) {
        handler_ = nullptr;
        StopHandler();
    }
}

void TLayerEditor::WindowNotify(TEditWindowEvent event) {
    TEditWindow* const window = Window();
    if (event == ewnAdded && window) {
        clientWindow_ = window;
        AddEditWindowNotifyClient(window->NotifyList(), &editWindowClient_);
    } else if (event == ewnRemoving) {
        // Done before the window is gone, so the client does not stay in the list of a window this
        // editor no longer belongs to.
        editWindowClient_.DetachAll();
        clientWindow_ = nullptr;
    }
}

void TLayerEditor::StartSelectMode() {
    // Find mode has no editor of its own: MouseDown and MouseMove of this class do the work, which
    // is why the handler is null.
    SetHandler(lhmFind, nullptr);
    if (Window()) Window()->ShiftStateChanged();
}

void TLayerEditor::StartSelector(TLayerHandlerMode mode, TEditor* selector) {
    // The callers pass a freshly made selector that has no owner yet; this reference takes it.
    const ComPtr<TEditor> held(selector);
    SetHandler(mode, held.Get());
}

void TLayerEditor::StartSelectByRect(bool crossed) {
    StartSelector(lhmSelectByRect, new TMapObjectSelectorByRect(theme_.Get(), projectView_, selection_, crossed, nullptr));
}

void TLayerEditor::StartSelectByCircle(bool crossed) {
    StartSelector(lhmSelectByCircle,
                  new TMapObjectSelectorByCircle(theme_.Get(), projectView_, selection_, crossed, nullptr));
}

void TLayerEditor::StartSelectByPolygon(bool crossed) {
    StartSelector(lhmSelectByPolygon,
                  new TMapObjectSelectorByPolygon(theme_.Get(), projectView_, selection_, crossed, nullptr));
}

// True for exactly one selected item that names a shape; a negative ShapeIndex stands for the
// whole object. The item is filled in even when the index makes the answer false, so callers must
// use it only after true.
bool TLayerEditor::SelectedShape(TSelectedObjectItem& item) const {
    if (!selection_ || selection_->GetCount() != 1) return false;
    item = selection_->GetItem(0);
    return item.ShapeIndex >= 0;
}

void TLayerEditor::StartShapeEditing() {
    TSelectedObjectItem item;
    if (!SelectedShape(item)) return;
    const ComPtr<TMapObject> object = GetDatabase().MapObjects().GetObject(item.ObjectID);
    // The stored index may be older than the object: if shapes were deleted meanwhile, the command
    // quietly does nothing.
    if (item.ShapeIndex >= object->Shapes().GetCount()) return;
    // Checked before SetHandler, so a refusal leaves the running handler and mode as they were.
    if (TStyle* style = object->Shapes().GetShape(item.ShapeIndex)->Style())
        CheckLayerStyleRights(*style, zeaoStyleChangeShape, "У Вас нет прав на редактирование форм со стилем '%s'");
    const auto& make = LayerEditorTools().MakeShapeEditor;
    const ComPtr<TEditor> editor = make ? make(*this, item) : nullptr;
    SetHandler(lhmEditShape, editor.Get());
}

void TLayerEditor::StartModifier(TLayerHandlerMode mode) {
    // Errors are handled inside, so callers get no exception and a failure to make the modifier
    // leaves the current handler running. An empty selection is no error and just returns.
    RunHandlingErrors([this, mode] {
        if (!selection_ || selection_->GetCount() == 0) return;
        const auto& make = LayerEditorTools().MakeModifier;
        const ComPtr<TEditor> editor =
            make ? make(*this, mode)
                 : ComPtr<TEditor>(MakeMapObjectsModifier(projectView_, theme_.Get(), *selection_, mode == lhmRotate));
        SetHandler(mode, editor.Get());
    });
}

void TLayerEditor::StartMoveObjects() {
    StartModifier(lhmMove);
}

void TLayerEditor::StartRotateObjects() {
    StartModifier(lhmRotate);
}

void TLayerEditor::StartObjectCreation(const TID& objectID, TStyle* style, uint8_t flags) {
    if (!style) return;
    // Two checks in place of one joined mask, so the message names the right that is missing.
    // Creation is asked first and decides the message when both are missing.
    CheckLayerStyleRights(*style, zeaoStyleCreateShape, "У Вас нет прав на создание форм со стилем '%s'");
    CheckLayerStyleRights(*style, zeaoStyleViewShape, "У Вас нет прав на просмотр форм со стилем '%s'");
    StartCreator(objectID, style, flags, lhmCreateObject);
}

void TLayerEditor::StartShapeCreation(const TID& objectID, TStyle* style, uint8_t flags) {
    if (!style) return;
    TAccessControl& access = style->GetAccessControl();
    // The user may create but not see shapes of this style, which gets a message of its own. In
    // the other refusals the joined check below raises with the text about creation.
    if (access.HasRights(zeaoStyleCreateShape) && !access.HasRights(zeaoStyleViewShape))
        throw Exception(Format("У Вас нет прав на просмотр форм со стилем '%s'", {style->Name}));
    CheckLayerStyleRights(*style, zeaoStyleCreateShape | zeaoStyleViewShape,
                          "У Вас нет прав на создание форм со стилем '%s'");
    StartCreator(objectID, style, flags, lhmCreateShape);
}

void TLayerEditor::StartCreator(const TID& objectID, TStyle* style, uint8_t flags, TLayerHandlerMode mode) {
    if (!style) return;
    // All checks come before SetHandler at the end, so a refused start does not interrupt what the
    // user was doing.
    TGisDatabase& database = GetDatabase();
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).AcquireLayer(style->LayerID);
    const ComPtr<TMap> map = static_cast<TMapProvider&>(database.GetProvider(sokMaps)).AcquireMap(layer->MapID);
    // A shape can be added only to an object that exists, while in lhmCreateObject mode the given
    // objectID is not used.
    if (mode == lhmCreateShape && (objectID.empty() || !database.MapObjects().ObjectExists(objectID)))
        throw Exception("Попытка пририсовать форму к несуществующему объекту \"" + objectID + "\"");
    // The layer must have a view in the current project, or the new shape could not be seen in the
    // window it is drawn in.
    if (!projectView_->FindLayerView(layer->ID()))
        throw Exception(Format("Карта '%s' не включена в текущий проект", {map->Name}));
    // Without painters the style draws nothing, so the shape would be stored but invisible at any
    // scale.
    if (style->Painters().Count() == 0)
        throw Exception("Ошибка создания объекта: указанный стиль не содержит методов отображения");
    TShapeCreation creation;
    creation.Mode = mode;
    creation.Style = style;
    creation.ObjectID = mode == lhmCreateShape ? objectID : TID();
    creation.Flags = flags;
    const auto& make = LayerEditorTools().MakeShapeCreator;
    const ComPtr<TEditor> creator = make ? make(*this, creation) : nullptr;
    SetHandler(mode, creator.Get());
}

// ---- Writing a drawn shape

void TLayerEditor::ShapeCreated(const TShapeCreation& creation, const ContoursAndComplex::TContour& contour,
                                const std::vector<TID>& links) {
    TGisDatabase& database = GetDatabase();
    TStyle& style = *creation.Style;
    // An exception before Commit releases the transaction uncommitted, so the object, its shapes
    // and its links are stored together or not at all.
    const ComPtr<IDataTransaction> transaction = database.StartTransaction(nullptr, "Создание объекта", true);
    TStoredObjectProvider* styles = &database.GetProvider(sokStyles);
    TShapeList shapes(styles);
    TID id = creation.ObjectID;
    // The update below passes the full list of shapes, so the existing ones are copied first and
    // the new one goes to the end: an object with two shapes is written with three.
    if (creation.Mode == lhmCreateShape) {
        const ComPtr<TMapObject> object = database.MapObjects().GetObject(id);
        shapes.Assign(object->Shapes());
    }
    auto shape = std::make_unique<TShape>(styles);
    shape->Contour().Assign(&contour);
    shape->SetStyle(&style);
    shapes.Add(std::move(shape));
    if (creation.Mode == lhmCreateShape) {
        transaction->UpdateObject(id, &shapes, nullptr, nullptr, 0);
    } else {
        const ComPtr<TLayer> layer =
            static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).AcquireLayer(style.LayerID);
        // Fills id with the new object's identifier, which the reselection and the links below
        // rely on.
        transaction->CreateObject(layer.Get(), "", &shapes, nullptr, nullptr, id);
        if ((creation.Flags & zescSuppressNewObjectSelection) == 0 && selection_) {
            {
                // This update ends before FireEvent, so the list has finished announcing that it
                // is empty when the new object is asked to be selected.
                const TLayerSelectionUpdate update(*selection_);
                selection_->Clear(0);
            }
            FireEvent(id, -1);
        }
    }
    // Links need the final id, so they follow the creation, within the same transaction.
    if (!links.empty()) {
        TStringList linked;
        for (const TID& link : links) linked.Add(link);
        transaction->AddObjectLinks(id, &linked);
    }
    transaction->Commit();
    // After the commit, because the warning says that the object has been created.
    WarnIfNotVisible(style);
}

// Collects all the reasons that apply, not just the first, so the user can put them right in one
// go. The result is empty when the shape can be seen, and also when the layer has no view in this
// project.
std::string TLayerEditor::NotVisibleReasons(TStyle& style, const TPaintParams& params) const {
    if (!projectView_) return {};
    TLayerView* layerView = projectView_->FindLayerView(style.LayerID);
    if (!layerView) return {};
    std::string reasons;
    const auto add = [&reasons](bool when, const char* text) {
        // Each reason starts its own line, so the text can be appended directly to the heading in
        // WarnIfNotVisible.
        if (when) reasons += std::string("\r\n") + text;
    };
    TMapView* mapView = layerView->MapView();
    add(mapView && !mapView->Visible(), "  отключена видимость карты");
    add(!layerView->Visible(), "  отключена видимость слоя");
    const TStyleView* styleView = layerView->FindStyleView(style.ID());
    add(styleView && !styleView->Visible(), "  отключена видимость стиля");
    add(mapView && !mapView->IsVisibleInPaint(params), "  карта не видна в текущем маштабе");
    add(!layerView->IsVisibleInPaint(params), "  слой не виден в текущем маштабе");
    // One painter whose range holds the current scale is enough, and the search stops at it. A
    // style without painters gives this reason too.
    bool inScale = false;
    for (int i = 0; i < style.Painters().Count() && !inScale; ++i) {
        const TPainter& painter = *style.Painters().GetPainter(i);
        inScale = PaintParamsScaleInRange(params, painter.VisibleMin(), painter.VisibleMax());
    }
    add(!inScale, "  стиль не содержит методов отображения, видимых в текущем масштабе");
    return reasons;
}

void TLayerEditor::WarnIfNotVisible(TStyle& style) {
    // Without a window there is no current scale to judge by.
    if (!Window()) return;
    TPaintParams params;
    InitEditWindowPaintParams(*Window(), params);
    const std::string reasons = NotVisibleReasons(style, params);
    if (!reasons.empty())
        ShowMessageBox("Объект создан, но не виден так как:" + reasons, "Внимание!", MB_ICONWARNING);
}

void TLayerEditor::FireEvent(const TID& objectID, int32_t shapeIndex) {
    // WarnIfNotVisible aside, this is the editor's one message to its owner after a creation;
    // ShapeCreated passes -1 to name the whole object, not a shape.
    if (OnReselectRequest) OnReselectRequest(objectID, shapeIndex);
}

// ---- Commands on the selection

void TLayerEditor::DeleteSelectedObjects() {
    if (!selection_ || selection_->GetCount() == 0) return;
    const int32_t count = selection_->GetCount();
    TGisDatabase& database = GetDatabase();
    // The identifiers are copied because the selection is cleared before the deletion starts.
    std::vector<TID> ids;
    ids.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids.push_back(selection_->GetItem(i).ObjectID);
    if (!AskYesNo(OpenElsewhereWarning(database, ids) + Format("Удаление %d объекта(ов). Вы уверены ?", {count})))
        return;
    // Every right before the first deletion: a refusal deletes nothing.
    for (const TID& id : ids)
        CheckLayerObjectRights(*database.MapObjects().GetObject(id), zeaoStyleDeleteShape, kNoDeleteRightText);
    TProgressForm* progress = ShowProgressForm("Удаление объектов", {});
    struct TCloseProgress {
        TProgressForm* form;
        // Closes the form on an exception as well. The transaction is declared later and so is
        // released first, before the form goes.
        ~TCloseProgress() { form->Close(); }
    } const closeProgress{progress};
    progress->NextStep(count);
    // Cleared first, so that nothing listening to the selection goes looking for objects that are
    // being deleted.
    selection_->Clear(0);
    const ComPtr<IDataTransaction> transaction = database.StartTransaction(nullptr, "Удаление объектов", true);
    for (size_t i = 0; i < ids.size(); ++i) {
        transaction->DeleteObject(ids[i]);
        progress->StepIt();
        // The index starts at 0, so the first batch is committed after deletion 1001, at i = 1000,
        // and the next ones after each further 1000. What a batch has committed stays even if a
        // later deletion raises.
        if (i > 0 && i % kLayerEditorDeleteBatch == 0) transaction->Commit();
    }
    // Commits what the last batch left over; for up to 1000 objects it is the one commit of the
    // command.
    transaction->Commit();
}

void TLayerEditor::DeleteSelectedShape() {
    TSelectedObjectItem item;
    if (!SelectedShape(item)) return;
    TGisDatabase& database = GetDatabase();
    // Asked before the transaction starts, so none is held open while the user is thinking.
    if (!AskYesNo(OpenElsewhereWarning(database, {item.ObjectID}) + "Удаление формы. Вы уверены ?")) return;
    const ComPtr<IDataTransaction> transaction = database.StartTransaction(nullptr, "Удаление формы", true);
    // Read after the question, so the shape count and the style belong to the object as it is now.
    // If the shape is gone by then, the return below releases the transaction with nothing stored.
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(item.ObjectID);
    const int32_t count = object->Shapes().GetCount();
    if (item.ShapeIndex >= count) return;
    if (TStyle* style = object->Shapes().GetShape(item.ShapeIndex)->Style())
        CheckLayerStyleRights(*style, zeaoStyleDeleteShape, kNoDeleteRightText);
    // An object is not left without shapes: deleting its last one deletes the object.
    if (count == 1) {
        transaction->DeleteObject(item.ObjectID);
    } else {
        // The work is done on a copy; the object held by the provider is not changed directly.
        // With three shapes, deleting index 2 moves the selection to 1, while deleting index 0
        // leaves it at 0, now the former second shape.
        TShapeList shapes(object->Shapes());
        shapes.Delete(item.ShapeIndex);
        transaction->UpdateObject(item.ObjectID, &shapes, nullptr, nullptr, 0);
    }
    // ReselectAfterShapeDelete: a whole object leaves the selection; the
    // last shape's item moves to the new last one; otherwise the item now
    // names the following shape.
    if (count == 1)
        selection_->Remove(item.ObjectID, 0);
    else if (item.ShapeIndex == count - 1)
        selection_->SelectOnly(item.ObjectID, count - 2, 0);
    transaction->Commit();
}

void TLayerEditor::ChangeShapeStyle(TStyle* style) {
    TSelectedObjectItem item;
    if (!style || !SelectedShape(item)) return;
    TGisDatabase& database = GetDatabase();
    const ComPtr<IDataTransaction> transaction = database.StartTransaction(nullptr, "Замена стиля", true);
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(item.ObjectID);
    if (item.ShapeIndex >= object->Shapes().GetCount()) return;
    // A copy again: the new style goes into the copied shape, and UpdateObject writes the whole
    // list.
    TShapeList shapes(object->Shapes());
    TShape& shape = *shapes.GetShape(item.ShapeIndex);
    // The right is asked of the style being replaced, and a shape without a style passes.
    if (TStyle* current = shape.Style())
        CheckLayerStyleRights(*current, zeaoStyleReplace, "У Вас нет прав на замену стиля '%s'");
    shape.SetStyle(style);
    transaction->UpdateObject(item.ObjectID, &shapes, nullptr, nullptr, 0);
    transaction->Commit();
}

void TLayerEditor::MakeObjectFromShape() {
    TSelectedObjectItem item;
    // Raises where the other shape commands return silently, because the user needs to be told
    // what to select.
    if (!SelectedShape(item))
        throw Exception("Для создания объекта из формы необходимо, чтобы была выделена форма");
    TGisDatabase& database = GetDatabase();
    const ComPtr<IDataTransaction> transaction =
        database.StartTransaction(nullptr, "Создание объекта из формы", true);
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(item.ObjectID);
    TShapeList rest(object->Shapes());
    // With a single shape the old object would be left empty, so at least two are required.
    if (rest.GetCount() <= 1)
        throw Exception("Для создания объекта из формы необходимо, чтобы объект содержал более одной формы");
    if (item.ShapeIndex >= rest.GetCount()) return;
    TShapeList single(rest.StyleProvider());
    // Copied before the deletion below, which removes the shape from rest. With three shapes and
    // index 1, single gets one shape and rest keeps two.
    single.Add(std::make_unique<TShape>(*rest.GetShape(item.ShapeIndex)));
    rest.Delete(item.ShapeIndex);
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).AcquireLayer(object->LayerID());
    // The old object's attribute values are loaded into tables bound to its layer, then given the
    // new identifier and posted. SetObjectID has to come before Post, or the rows would still name
    // the old object.
    TObjectSemData stored;
    database.SemDataClient().LoadObjectSemData(item.ObjectID, stored);
    TMapObjectSemData semData;
    semData.BindTables(layer->SemTables());
    semData.LoadValues(stored);
    TID newID;
    transaction->CreateObject(layer.Get(), "", &single, nullptr, nullptr, newID);
    semData.SetObjectID(newID);
    // Every row as a new row of the new object: the old rows stay the old object's.
    semData.Post(*transaction, false);
    // In the same transaction as the creation, so the shape cannot end up in both objects or in
    // neither.
    transaction->UpdateObject(item.ObjectID, &rest, nullptr, nullptr, 0);
    transaction->Commit();
}

void TLayerEditor::MergeObjects() {
    if (!selection_ || selection_->GetCount() < 2)
        throw Exception("Для слияния объектов необходимо выделить более одного объекта");
    TGisDatabase& database = GetDatabase();
    const ComPtr<IDataTransaction> transaction = database.StartTransaction(nullptr, "Слияние объектов", true);
    // The first selected object survives and keeps its identifier. The others' shapes are added
    // behind its own in selection order: objects with 2, 1 and 3 shapes give one object with 6.
    const TID first = selection_->GetItem(0).ObjectID;
    TShapeList shapes(database.MapObjects().GetObject(first)->Shapes());
    for (int32_t i = 1; i < selection_->GetCount(); ++i) {
        const TID id = selection_->GetItem(i).ObjectID;
        const ComPtr<TMapObject> object = database.MapObjects().GetObject(id);
        // Shapes are copied before their object is deleted. The survivor is written once, after
        // the loop, with the full list.
        for (int32_t s = 0; s < object->Shapes().GetCount(); ++s)
            shapes.Add(std::make_unique<TShape>(*object->Shapes().GetShape(s)));
        transaction->DeleteObject(id);
    }
    transaction->UpdateObject(first, &shapes, nullptr, nullptr, 0);
    transaction->Commit();
}

// ---- Mouse selection

void TLayerEditor::SelectAtPoint(const TPoint& point, TShiftState shift) {
    if (mapWindowMode_ == mmView || !selection_ || !projectView_ || !Window()) return;
    // Joins the Clear and the Add below into one update of the selection.
    const TLayerSelectionUpdate update(*selection_);
    TPaintParams params;
    InitEditWindowPaintParams(*Window(), params);
    std::vector<TLayerView*> layerViews;
    projectView_->GetWorkLayerViews(params, layerViews);
    TTouchedVisibleObject found;
    FindTouchedVisibleObject(layerViews, params, point, found, theme_.Get());
    const bool withShift = (shift & ssShift) != 0;
    // A click on empty space drops the selection; with Shift it is kept, so a missed click does
    // not undo a selection built up piece by piece.
    if (found.ObjectID.empty()) {
        if (!withShift) selection_->Clear(0);
        return;
    }
    const bool selected = selection_->IsSelected(found.ObjectID);
    // Shift toggles the object under the cursor and leaves the others as they are.
    if (withShift) {
        if (selected)
            selection_->Remove(found.ObjectID, 0);
        else
            selection_->Add(found.ObjectID, found.ShapeIndex, 0);
        return;
    }
    // Clicking an object that is already selected keeps the whole group, so a right click on one
    // of several objects opens the menu for all of them. The shape under the cursor is still
    // passed on.
    if (!selected) selection_->Clear(0);
    selection_->Add(found.ObjectID, found.ShapeIndex, 0);
}

void TLayerEditor::FindAtPoint(const TPoint& point, TShiftState shift) {
    // Ends a find started by StartSelectMode after this one click; with Ctrl alone held, searching
    // goes on until the key is released.
    SetHandlerMode((shift & kModifierKeys) == ssCtrl ? lhmFindWithCtrl : lhmNone);
    if (!selection_ || !projectView_ || !Window()) return;
    TPaintParams params;
    InitEditWindowPaintParams(*Window(), params);
    TPickObjectInfoList picks;
    PickObjectsInView(*projectView_, nullptr, params, theme_.Get(), picks, point);
    // Nothing found or nothing chosen leaves the selection empty.
    selection_->Clear(0);
    if (picks.Count() == 0) return;
    std::vector<const TPickObjectInfo*> order;
    // These pointers refer to items inside picks, so the list must stay unchanged while order is
    // in use.
    for (int i = 0; i < picks.Count(); ++i) order.push_back(picks.GetItem(i));
    // Smaller objects come first, since a large one beneath them is easy to hit elsewhere. Picks
    // of equal size keep the order in which they were found.
    std::stable_sort(order.begin(), order.end(),
                     [](const TPickObjectInfo* a, const TPickObjectInfo* b) { return a->Size < b->Size; });
    int index = 0;
    if (order.size() > 1) {
        std::vector<std::string> captions;
        for (const TPickObjectInfo* pick : order) captions.push_back(pick->StyleName);
        const TLayerPickListHook& hook = LayerPickListHook();
        // The index counts in the sorted order, the same one the captions follow. A single pick
        // skips the list and is taken at once.
        if (!(hook ? hook(captions, index) : ShowLayerPickList(captions, index))) return;
        if (index < 0 || index >= static_cast<int>(order.size())) return;
    }
    // SelectPicked
    const TPickObjectInfo& picked = *order[static_cast<size_t>(index)];
    // The layer becomes active in view mode too; only the selection itself is withheld there.
    if (TLayerView* layerView = projectView_->FindLayerView(picked.LayerID))
        projectView_->SetActiveLayerView(layerView);
    if (mapWindowMode_ != mmView) selection_->Add(picked.ObjectID, picked.ShapeIndex, 0);
}

void TLayerEditor::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    // The modes from lhmSelectByRect on have an editor of their own that takes the mouse. The test
    // relies on the order of the enumeration, as does the one in FillContextMenu.
    if (!IsReady() || handlerMode_ >= lhmSelectByRect) return;
    const ComPtr<TLayerEditor> self(this);
    TSelectedObjectItem item;
    // A double click on a single selected shape is handled in each window mode, but starts contour
    // editing only in mmEdit.
    if ((shift & ssDouble) != 0 && SelectedShape(item)) {
        SetHandled();
        if (mapWindowMode_ == mmEdit) StartShapeEditing();
        return;
    }
    // SelectAtPoint opens an update of its own inside this one, so BeginUpdate and EndUpdate have
    // to nest.
    const TLayerSelectionUpdate update(*selection_);
    if (handlerMode_ == lhmFind || handlerMode_ == lhmFindWithCtrl) {
        FindAtPoint(point, shift);
        SetHandled();
    } else if (projectView_->ActiveLayerView()) {
        // The right button selects on release, in MouseUp, so pressing it changes nothing here but
        // still counts as handled.
        if (handlerMode_ == lhmNone && button == mbLeft) SelectAtPoint(point, shift);
        SetHandled();
    }
}

void TLayerEditor::MouseMove(TShiftState shift, const TPoint&) {
    const TShiftState keys = shift & kModifierKeys;
    // Ctrl alone switches finding on for as long as it is held. lhmFind is not touched, so a find
    // started by command survives key presses while the mouse moves.
    if (handlerMode_ == lhmNone && keys == ssCtrl)
        SetHandlerMode(lhmFindWithCtrl);
    else if (handlerMode_ == lhmFindWithCtrl && keys != ssCtrl)
        SetHandlerMode(lhmNone);
    if ((handlerMode_ == lhmFind || handlerMode_ == lhmFindWithCtrl) && Window()) {
        Window()->SetCursor(FIND_OBJECT);
        SetHandled();
    }
}

void TLayerEditor::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    // A window that suppresses its context menu gets no selection from the right button either.
    if (projectView_ && projectView_->ActiveLayerView() && mapWindowMode_ != mmView && IsReady() &&
        handlerMode_ == lhmNone && button == mbRight && Window() && !Window()->ContextMenuSuppressed()) {
        SelectAtPoint(point, shift);
        SetHandled();
    }
    // Called last, so whatever the base class does with the click finds the object under the
    // cursor already selected.
    TEditor::MouseUp(button, shift, point);
}

bool TLayerEditor::Cancel() {
    // Works in two steps: the first call leaves the running mode, the next one clears the
    // selection.
    if (handler_ || handlerMode_ != lhmNone)
        StopHandler();
    else if (selection_)
        selection_->Clear(0);
    return true;
}

void TLayerEditor::SelectionChanged() {
    // The painter's prepared data is dropped for the whole selection before the repaint; a change
    // to one object goes through Invalidate with its identifier.
    selectionPainter_->Invalidate();
    UpdateContextMenu();
    InvalidateShownLayerWindow(Window());
}

// ---- Context menu

void TLayerEditor::FillContextMenu(TContextMenu& menu) {
    // IsReady comes first because the later tests read through selection_.
    if (!IsReady() || handlerMode_ >= lhmSelectByRect || selection_->GetCount() == 0 || mapWindowMode_ != mmEdit)
        return;
    TSelectedObjectItem item;
    const bool oneShape = SelectedShape(item);
    const ComPtr<TLayerEditor> self(this);
    // The items hold a reference, so the editor lives as long as the menu does. A refusal raised
    // by a command is handled here and does not escape into the menu's click.
    const auto click = [self](int32_t tag) { RunHandlingErrors([&] { self->ContextCommand(tag); }); };
    if (oneShape) menu.AddItem("Редактировать контур", QKeySequence(Qt::Key_Return), click, CI_DEFAULT, 0, 1);
    menu.AddItem("Переместить объект(ы)", QKeySequence(Qt::CTRL | Qt::Key_M), click, 0, 0, 2);
    menu.AddItem("Повернуть объект(ы)", QKeySequence(Qt::CTRL | Qt::Key_R), click, 0, 0, 3);
    menu.AddSeparator();
    if (oneShape) menu.AddItem("Удалить форму...", QKeySequence(Qt::CTRL | Qt::Key_Delete), click, 0, 0, 4);
    menu.AddItem("Удалить объект(ы)...", QKeySequence(Qt::Key_Delete), click, 0, 0, 5);
    if (!oneShape) return;
    // The selection may still hold an object another session deleted.
    TMapObjects& objects = GetDatabase().MapObjects();
    // Looked up only after ObjectExists; otherwise opening the menu would ask for an object that
    // is gone. Without it the style item is left out and the rest of the menu still appears.
    const ComPtr<TMapObject> object = objects.ObjectExists(item.ObjectID) ? objects.GetObject(item.ObjectID) : nullptr;
    if (object && object->Shapes().GetCount() > item.ShapeIndex) {
        const TStyle* style = object->Shapes().GetShape(item.ShapeIndex)->Style();
        menu.AddSeparator();
        menu.AddItem(Format("Cтиль: %s", {style ? style->Name : std::string()}),
                     QKeySequence(Qt::ALT | Qt::Key_Return), click, 0, 0, 6);
    }
    menu.AddSeparator();
    menu.AddItem("Свойства", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1)), click, 0, 0, 7);
}

void TLayerEditor::ContextCommand(int32_t tag) {
    // The tags match the last argument of the AddItem calls in FillContextMenu; a tag without a
    // case does nothing.
    switch (tag) {
    case 1: StartShapeEditing(); break;
    case 2: StartMoveObjects(); break;
    case 3: StartRotateObjects(); break;
    case 4: DeleteSelectedShape(); break;
    case 5: DeleteSelectedObjects(); break;
    case 6: {
        TSelectedObjectItem item;
        // The selection is read again, since it may have changed between opening the menu and the
        // click.
        if (!SelectedShape(item)) break;
        const ComPtr<TMapObject> object = GetDatabase().MapObjects().GetObject(item.ObjectID);
        const TExploreObjectHook& explore = ExploreObjectHook();
        if (explore && item.ShapeIndex < object->Shapes().GetCount())
            explore(projectView_, object->Shapes().GetShape(item.ShapeIndex)->GetStyleID());
        break;
    }
    case 7:
        if (const TLayerPropertiesHook& hook = LayerPropertiesHook()) hook(*this);
        break;
    default: break;
    }
}

} // namespace korvo

// The map control's frame: its components, InitFrame and DoneFrame, the
// hidden command window, and the reactions that keep the UI context values
// current and fire the application's events.
#include "mapcontrol/KorvoMapWindowFrames.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <numbers>

#include "automation/KorvoApplicationImpl.h"
#include "base/LogFiles.h"
#include "baseui/Application.h"
#include "baseui/EventReceivers.h"
#include "baseui/FormUtils.h"
#include "desktop/AddonManager.h"
#include "desktop/GisUIContexts.h"
#include "desktop/MapWindowCommands.h"
#include "desktop/UIContextStates.h"
#include "desktop/UnitStartup.h"
#include "editing/GeoAlg.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "editing/ZeEditors.h"
#include "explorer/ExploreDb.h"
#include "explorer/ProjectTreeViews.h"
#include "model/MapObjectExchanges.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/Themes.h"
#include "model/UndoManagers.h"
#include "platform/Exceptions.h"
#include "platform/RunningObjects.h"
#include "queries/ObjectSets.h"
#include "remote/DbInfo.h"
#include "remote/KorvoClient.h"
#include "scripting/KorvoEvents.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// The user and project preferences the frame keeps (scope "User").
constexpr uint8_t kUserScope = 1;
constexpr const char* kLastOpenedProjectKey = "LastOpenedProject";
// Read from the project preferences when a project opens, with 0 when nothing is stored, and
// written back from the UI context value when it closes.
constexpr const char* kSelectCrossedKey = "SelectCrossed";
// Selection notifications: the end of a change and the per-item codes.
constexpr uint8_t kSelectionChanged = 0;
// These codes refresh the selection values only while at most one object is selected. For larger
// selections the values wait for kSelectionChanged.
constexpr uint8_t kSelectionItemCodes[] = {1, 2, 4, 5};
// The map-object notification of a deleted object.
constexpr int32_t kObjectDeleted = 2;

// The parent owns the pane. The layout has no margins, so a child added through layout() fills the
// pane to its edges. The caption must be UTF-8.
QWidget* NewFramePane(QWidget* parent, const char* name, const char* caption) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    pane->setWindowTitle(QString::fromUtf8(caption));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    return pane;
}

} // namespace

// The undo action of the database's undo manager: ActionsEditUndo's caption.
class TFrameUndoAction final : public TUndoAction {
public:
    // The action may be null, since the lookup by name can find nothing, and it may be destroyed
    // before this object. QPointer turns null in that case, so Caption gives an empty string and
    // SetCaption does nothing.
    explicit TFrameUndoAction(QAction* action) : action_(action) {}
    std::string Caption() const override { return action_ ? action_->text().toStdString() : std::string(); }
    void SetCaption(const std::string& caption) override {
        if (action_) action_->setText(QString::fromStdString(caption));
    }

private:
    QPointer<QAction> action_;
};

// The last editor of the map window: reports every paint of the map.
class TFramePaintWatch final : public TEditor {
public:
    explicit TFramePaintWatch(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}
    void Paint(TCanvas&) override {
        if (onPaint_) onPaint_();
    }

protected:
    ~TFramePaintWatch() override = default;

private:
    std::function<void()> onPaint_;
};


// Builds what lives as long as the frame: database, project view, panes, addons and actions. The
// services that listen and publish come later, in InitFrame. The client callbacks set up in the
// initializer list use selection_, which is made only in the body, so no client may join a notify
// list before that point.
TMapWindowFrame::TMapWindowFrame(QWidget* parent)
    : QWidget(parent),
      database_(std::make_unique<TGisDatabase>()),
      projectView_(std::make_unique<TProjectView>()),
      mapObjectsClient_([this](int32_t code, const std::string& objectID, bool local, uint8_t phase, int32_t,
                               const std::string&) {
          // Deleted here, or deleted elsewhere and done: it leaves the selection quietly.
          if (code == kObjectDeleted && (local || phase == 0)) selection_->RemoveQuiet(objectID);
      }),
      storedObjectsClient_([this](TStoredObject* object, int32_t code, bool) {
          // Deleting the active layer empties the selection, and deleting another layer leaves it
          // alone. The layers are compared by ID, not by pointer, and there may be no active layer
          // at all.
          const TLayerView* const layer = projectView_->ActiveLayerView();
          if (code == socDeleting && layer && object && object->ID() == layer->Layer().ID()) selection_->Clear(0);
      }),
      databaseClient_([this](TGisDatabase&, int32_t code) { OnDatabaseEvent(code); }),
      projectViewClient_([this](TProjectView*, TProjectViewOperation operation, bool param, const std::string& id) {
          OnProjectViewNotification(operation, param, id);
      }) {
    setObjectName("MapWindowFrame");
    setFocusPolicy(Qt::StrongFocus);
    projectView_->SetDatabase(database_.get());
    selection_ = std::make_unique<TSelectedObjectList>();
    selection_->SetOnGetLayerID([this](const TID& id) { return database_->MapObjects().GetObjectLayerID(id); });

    PaneFrame = new QSplitter(Qt::Horizontal, this);
    PaneFrame->setObjectName("PaneFrame");
    ImagePane = NewFramePane(PaneFrame, "ImagePane", "Вид");
    ProjectMapWindow = new TProjectMapWindow(ImagePane);
    ProjectMapWindow->setObjectName("ProjectMapWindow");
    ImagePane->layout()->addWidget(ProjectMapWindow);
    ProjectMapWindow->SetProjectView(projectView_.get());
    ProjectMapWindow->SetSelectedObjects(selection_.get());
    ContextPagesPane = NewFramePane(PaneFrame, "ContextPagesPane", "Список карт и слоев");
    ContextPages = new QTabWidget(ContextPagesPane);
    ContextPages->setObjectName("ContextPages");
    ContextPagesPane->layout()->addWidget(ContextPages);
    LayersPage = NewFramePane(ContextPages, "LayersPage", MapWindowFrameLayersCaption);
    ContextPages->addTab(LayersPage, QString::fromUtf8(MapWindowFrameLayersCaption));
    ProjectTreeView = new TProjectTreeView(LayersPage);
    ProjectTreeView->setObjectName("ProjectTreeView");
    LayersPage->layout()->addWidget(ProjectTreeView);
    ProjectTreeView->SetProjectView(projectView_.get());
    // Adding the panes explicitly fixes their order in the splitter: the map has index 0 and the
    // context pages index 1. The stretch factors and sizes below rely on these indexes.
    PaneFrame->addWidget(ImagePane);
    PaneFrame->addWidget(ContextPagesPane);
    PaneFrame->setChildrenCollapsible(false);
    // With shares of 72 and 28, a splitter 1000 pixels wide gives the map about 720 pixels and the
    // pages about 280, less the handle.
    PaneFrame->setStretchFactor(0, 72);
    PaneFrame->setStretchFactor(1, 28);
    // The panes' shares of the width before the frame first has one of its own.
    PaneFrame->setSizes({72 * 100, 28 * 100});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PaneFrame);

    addonManager_ = std::make_unique<TAddonManager>();
    addonManager_->SetMapWindow(ProjectMapWindow);
    addonManager_->Loaded();
    CreateActions();
    // These two clients stay attached from here to the destructor, longer than the services of
    // InitFrame live. Their handlers must therefore cope with a missing uiContext_.
    database_->NotifyList().AddClient(&databaseClient_);
    projectView_->NotifyList().AddClient(&projectViewClient_);
    ProjectMapWindow->SetOnRequestContextPage([this](const std::string& caption) { return RequestContextPage(caption); });
    ProjectMapWindow->SetOnReleaseContextPage([this](TContextPage* page) { ReleaseContextPage(page); });
    SetNonModalParentWnd(this);
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

TMapWindowFrame::~TMapWindowFrame() {
    // Goes first because tearing down widgets can move the focus. Qt would drop the connection
    // itself only in the base class destructor, when the members that OnFocusChanged uses are
    // already gone.
    disconnect(focusConnection_);
    if (initialized_) DoneFrame();
    // Another window may have taken over the role since the constructor set it, so it is cleared
    // only while it still points here.
    if (NonModalParentWnd() == this) SetNonModalParentWnd(nullptr);
    // The clients leave the lists before the project view is taken apart, so the steps below
    // cannot call back into a half-destroyed frame.
    databaseClient_.DetachAll();
    projectViewClient_.DetachAll();
    ProjectMapWindow->SetOnRequestContextPage({});
    ProjectMapWindow->SetOnReleaseContextPage({});
    // The child widgets are deleted by the QWidget destructor, after the members of this class.
    // They have to let go of the project view and the selection here, or they would keep pointers
    // to destroyed objects.
    ProjectTreeView->SetProjectView(nullptr);
    addonManager_.reset();
    ProjectMapWindow->SetProjectView(nullptr);
    ProjectMapWindow->SetSelectedObjects(nullptr);
    projectView_->SetDatabase(nullptr);
    projectView_.reset();
}

// Searches linearly by object name and returns the first match, or null when there is none. The
// size is passed along because a string_view need not end in a zero.
QAction* TMapWindowFrame::Action(std::string_view name) const {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QAction* action : actions_)
        if (action->objectName() == text) return action;
    return nullptr;
}

// ---- life cycle

void TMapWindowFrame::InitFrame() {
    // From here on DoneFrame takes down whatever was made, also after a failure.
    initialized_ = true;
    exchange_ = new TMapObjectExchange();
    // A receiver for commands that must run from the event loop and not inside the code that asks
    // for them. PostCommand queues events to it and InternalCommandWndProc handles them.
    commandWindow_ = std::make_unique<TEventReceiver>([this](QEvent* event) { return InternalCommandWndProc(event); });
    zoomList_.Clear();
    ProjectMapWindow->SetColor(clWindow);
    setAutoFillBackground(true);

    optionsClient_ = std::make_unique<TKorvoOptionsNotifyClient>(
        [this](TKorvoOptions& options, uint8_t code) { OnOptionsChanged(options, code); });
    KorvoOptions().NotifyList().AddClient(optionsClient_.get());
    selectionClient_ = std::make_unique<TSelectedObjectsNotifyClient>(
        [this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) { OnSelectionNotify(code); });
    selection_->NotifyList().AddClient(selectionClient_.get());
    // This client and the stored objects client are members made in the constructor, so here they
    // are only attached. DoneFrame detaches them but does not destroy them.
    database_->DbClient().MapObjectsNotifyList.AddClient(&mapObjectsClient_);
    database_->GetProvider(sokLayers).NotifyList().AddClient(&storedObjectsClient_);

    uiContext_ = std::make_unique<TGisUIContext>();
    DefineActionConditions();
    // Made after uiContext_, to which its OnChange reports, and destroyed before it in DoneFrame.
    geoAlgManager_ = std::make_unique<TGeoAlgManager>(*database_, nullptr, projectView_.get(), *selection_);
    geoAlgManager_->OnChange = [this](TGeoAlgManager& manager) {
        if (!uiContext_) return;
        uiContext_->GeoAlgShapeCapture->SetValue(manager.GetState());
        uiContext_->GeoAlgRemoveObjectsAfterOperations->SetValue(manager.RemoveObjects() ? 1 : 0);
    };
    uiContextStates_ = std::make_unique<TUIContextStateList>(database_->DbClient());
    objectSetManager_ = std::make_unique<TObjectSetManager>(ProjectMapWindow, exchange_.Get());
    ConnectActions();
    // Throws when the application object cannot be registered. The lines below need application_,
    // and DoneFrame can still clean up because initialized_ is already set.
    RegisterApplication();
    cardsClient_ = std::make_unique<TContextCardsNotifyClient>(
        [this](int32_t card) { RemoveContextCardItems(nullptr, Actions, card); });
    application_->ContextCards()->CardListeners().AddClient(cardsClient_.get());
    database_->SetEventSource(application_->EventSource());
    HookEditors();
    TMatrixProjectionNavigator& navigator = ProjectMapWindow->MapNavigator();
    navigator.SetXAngle(std::numbers::pi / 2);
    navigator.SetYMirror(true);
    navigator.SetLiveHandScroll(true);
    uiContext_->UpdateAll();
    undoAction_ = std::make_unique<TFrameUndoAction>(Action("ActionsEditUndo"));
    database_->UndoManager().SetUndoAction(undoAction_.get());
    database_->NameSpace().AddObject(ProjectViewName, projectView_.get());
    database_->NameSpace().AddObject(ProjectMapWindowName, static_cast<TObject*>(ProjectMapWindow));
    // Selecting from within a paint could start another change of the map in the middle of
    // drawing, so the paint only posts a command. Several paints may post several commands: the
    // first takes the pending object, and the others find none and return.
    ProjectMapWindow->AddEditor(new TFramePaintWatch([this] {
        UpdateCanUndoZoom();
        if (!pendingObject_.empty()) PostCommand(MapWindowFrameSelectPending);
    }));
    // The request only records the object. It becomes selected after the next paint, through the
    // paint watch above.
    ProjectMapWindow->LayerEditor().OnReselectRequest = [this](const TID& objectID, int32_t shapeIndex) {
        NewObjectCreated(objectID, shapeIndex);
    };
    exchange_->AddExchanger(ProjectMapWindow->Theme().Exchanger());
    exchange_->AddExchanger(selection_->Exchanger());
}

void TMapWindowFrame::RegisterApplication() {
    static_cast<void>(GetApplicationTypeLib());
    TKorvoApplicationParts parts;
    parts.Database = database_.get();
    parts.ProjectTree = ProjectTreeView;
    parts.MapWindow = ProjectMapWindow;
    parts.Actions = Actions;
    application_ = new TKorvoApplication(parts);
    IUnknown* const outside = static_cast<IKorvoApplication*>(application_.Get());
    // A registration with ACTIVEOBJECT_WEAK does not keep the object alive by itself. This lock
    // does, so it has to be in place before the object is registered. Each successful lock needs
    // one matching unlock, and locked_ remembers that it is due.
    HRESULT result = CoLockObjectExternal(outside, true, true);
    locked_ = Succeeded(result);
    // Runs only after a successful lock, so result holds the code of the first step that failed,
    // or success for both.
    if (locked_) result = RegisterActiveObject(outside, CLSID_KorvoApplication, ACTIVEOBJECT_WEAK, &activeObjectCookie_);
    if (Succeeded(result)) return;
    // The frame cannot be made: the object goes again before the error leaves.
    activeObjectCookie_ = 0;
    // The unlock's own return value is dropped, so that OleCheck below raises the error that
    // caused the failure.
    if (locked_) CoLockObjectExternal(outside, false, true);
    locked_ = false;
    application_->ClearNameSpace();
    // Detach leaves application_ null and hands over its reference, which FreeRef then gives up.
    // DoneFrame finds no application afterwards and skips that whole block.
    TKorvoApplication* held = application_.Detach();
    FreeRef(held);
    OleCheck(result);
}

// Lets the teardown go on when one step fails: a std::exception is logged under the given place
// and not passed on. Exceptions of other types still get through.
void TMapWindowFrame::RunLogged(const char* place, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        LogException(error, place);
    }
}

// Does its work once, and only after InitFrame has started. done_ is set before the first step, so
// a nested call returns at once. InitFrame may have stopped halfway, so members that may be
// missing are tested before use.
void TMapWindowFrame::DoneFrame() {
    if (done_ || !initialized_) return;
    done_ = true;
    constexpr const char* place = "TMapWindowFrame.DoneFrame";
    // Comes first, while the UI context and the event source still exist, so that a
    // gdeDeactivating event raised here can still save the project state and reach the
    // application's listeners.
    RunLogged(place, [this] { database_->SetActive(false); });
    if (cardsClient_) cardsClient_->DetachAll();
    cardsClient_.reset();
    if (application_) {
        IUnknown* const outside = static_cast<IKorvoApplication*>(application_.Get());
        // The order matters: revoking keeps new clients from finding the object, the unlock gives
        // back the external lock, and the disconnect cuts off clients that are still connected.
        // Only then are the contents cleared and the reference released.
        if (activeObjectCookie_ != 0) RunLogged(place, [this] { OleCheck(RevokeActiveObject(activeObjectCookie_)); });
        activeObjectCookie_ = 0;
        if (locked_) RunLogged(place, [outside] { OleCheck(CoLockObjectExternal(outside, false, true)); });
        locked_ = false;
        RunLogged(place, [outside] { OleCheck(CoDisconnectObject(outside)); });
        RunLogged(place, [this] { application_->ClearNameSpace(); });
        // The database holds the event source that came from the application object, so it must
        // forget it before that object is released. From here on FireAppEvent does nothing.
        database_->SetEventSource(nullptr);
        TKorvoApplication* held = application_.Detach();
        FreeRef(held);
    }
    // Qt discards events still queued for a destroyed receiver, so a posted selection command
    // cannot run after this. PostCommand tests for the missing receiver.
    commandWindow_.reset();
    // The editors' hooks go with the services they reach.
    ProjectMapWindow->MapNavigator().SetOnModeChange({});
    ProjectMapWindow->LayerEditor().OnHandlerChange = nullptr;
    ProjectMapWindow->LayerEditor().OnReselectRequest = nullptr;
    ProjectMapWindow->RasterMapEditor().SetOnFlagsChange({});
    ProjectMapWindow->SetOnViewChanged({});
    ProjectMapWindow->RemoveEditorsOfClass<TFramePaintWatch>();
    // The undo manager must drop its pointer before the action object is destroyed.
    database_->UndoManager().SetUndoAction(nullptr);
    undoAction_.reset();
    // Only the names are taken out. The map window belongs to its parent widget and the project
    // view to this frame.
    database_->NameSpace().ExtractObject(ProjectMapWindowName);
    database_->NameSpace().ExtractObject(ProjectViewName);
    objectSetManager_.reset();
    uiContextStates_.reset();
    geoAlgManager_.reset();
    if (selectionClient_) selectionClient_->DetachAll();
    selectionClient_.reset();
    mapObjectsClient_.DetachAll();
    zoomList_.Clear();
    storedObjectsClient_.DetachAll();
    if (optionsClient_) optionsClient_->DetachAll();
    optionsClient_.reset();
    uiContext_.reset();
    // Goes last because the object set manager was built on it and had to be destroyed first.
    exchange_.Reset();
}

// ---- internal commands

void TMapWindowFrame::PostCommand(int32_t command) {
    // postEvent takes ownership of the event. Without a receiver, before InitFrame or after
    // DoneFrame, the command is dropped.
    if (commandWindow_) QCoreApplication::postEvent(commandWindow_.get(), new TInternalCommandEvent(command));
}

bool TMapWindowFrame::InternalCommandWndProc(QEvent* message) {
    // The cast below is valid only for events of this type, so all others are turned away first
    // and left to the receiver's default handling.
    if (message->type() != static_cast<QEvent::Type>(KorvoInternalCommandMessage())) return false;
    if (static_cast<TInternalCommandEvent*>(message)->Command == MapWindowFrameSelectPending) {
        try {
            SelectPendingObject();
        } catch (const std::exception& error) {
            // An exception must not escape into Qt's event loop. It goes to the application's
            // handler if there is one, and otherwise to the log.
            if (ApplicationExists())
                korvo::Application().HandleException(error);
            else
                LogException(error, "TMapWindowFrame.InternalCommandWndProc");
        }
    }
    return true;
}

// There is room for one pending object, so a later request replaces an earlier one. An ID the
// database does not know is ignored and leaves the earlier request in place.
void TMapWindowFrame::NewObjectCreated(const TID& objectID, int32_t shapeIndex) {
    if (!database_->MapObjects().ObjectExists(objectID)) return;
    pendingObject_ = objectID;
    pendingShape_ = shapeIndex;
}

void TMapWindowFrame::SelectPendingObject() {
    if (pendingObject_.empty()) return;
    // The ID is taken out before Add, so a repaint caused by the selection does not find it
    // pending again. The explicit clear is needed because a moved-from string has no guaranteed
    // content.
    const std::string id = std::move(pendingObject_);
    pendingObject_.clear();
    selection_->Add(id, pendingShape_, 0);
}

// Takes the event as a pointer to a member function, so callers name the event and the test for a
// missing event source stays in one place.
void TMapWindowFrame::FireAppEvent(void (IKorvoEventSource::*fire)()) {
    if (IKorvoEventSource* const events = database_->EventSource()) (events->*fire)();
}

// ---- editors and values

void TMapWindowFrame::HookEditors() {
    ProjectMapWindow->MapNavigator().SetOnModeChange([this](TEditWindowNavigator& navigator) {
        if (uiContext_) uiContext_->NavigatorState->SetValue(static_cast<int32_t>(navigator.Mode()));
    });
    ProjectMapWindow->LayerEditor().OnHandlerChange = [this](TLayerEditor& editor) {
        if (!uiContext_) return;
        uiContext_->LayerEditorState->SetValue(static_cast<int32_t>(editor.HandlerMode()));
        FireAppEvent(&IKorvoEventSource::FireAppStateChangeComplete);
    };
    ProjectMapWindow->RasterMapEditor().SetOnFlagsChange([this](TObject*) {
        if (!uiContext_) return;
        const uint8_t flags = ProjectMapWindow->RasterMapEditor().Flags();
        TUIContextValue* const values[] = {uiContext_->RasterSelected, uiContext_->RasterLinked,
                                           uiContext_->RasterRepered, uiContext_->RasterVisible};
        // The array follows the bit order, lowest bit first. Flags of 5, binary 0101, set
        // RasterSelected and RasterRepered to 1 and the other two to 0.
        for (int bit = 0; bit < 4; ++bit) values[bit]->SetValue((flags >> bit) & 1);
    });
    ProjectMapWindow->SetOnViewChanged([this](TEditWindow&) { UpdateCanUndoZoom(); });
}

void TMapWindowFrame::UpdateCanUndoZoom() {
    if (uiContext_) uiContext_->CanUndoZoom->SetValue(ProjectMapWindow->MapNavigator().CanZoomPrev() ? 1 : 0);
}

void TMapWindowFrame::UpdateActiveSubject() {
    if (uiContext_) uiContext_->ActiveSubject->SetValue(ActiveSubjectOf(*projectView_));
}

void TMapWindowFrame::SetSelectionValues(bool onlyChanged) {
    const int32_t count = selection_->GetCount();
    // GetItem(0) is reached only when exactly one object is selected. One object with ShapeIndex 2
    // gives 1, one with ShapeIndex -1 gives 0, and two objects give 0 whatever their shapes.
    const int32_t shape = count == 1 && selection_->GetItem(0).ShapeIndex != -1 ? 1 : 0;
    const auto set = [onlyChanged](TUIContextValue* value, int32_t v) {
        if (!onlyChanged || value->Value() != v) value->SetValue(v);
    };
    set(uiContext_->SelectedObjectCount, count);
    set(uiContext_->ShapeSelection, shape);
}

void TMapWindowFrame::OnSelectionNotify(uint8_t code) {
    if (!uiContext_) return;
    if (code == kSelectionChanged) {
        SetSelectionValues(false);
        FireAppEvent(&IKorvoEventSource::FireAppSelectionChangeComplete);
        return;
    }
    // Item codes write only values that differ and fire no application event. The event belongs to
    // the end of the change, handled above.
    for (const uint8_t item : kSelectionItemCodes)
        if (code == item && selection_->GetCount() <= 1) SetSelectionValues(true);
}

void TMapWindowFrame::OnOptionsChanged(TKorvoOptions& options, uint8_t code) {
    if (code != 0 && code != 2) return;
    TMatrixProjectionNavigator& navigator = ProjectMapWindow->MapNavigator();
    navigator.SetZoomFactor(options.ZoomMultiplier);
    navigator.SetLiveHandScroll(true);
    SetMouseWheelAsZoomScale(options.MouseWheelAsZoomScale);
}

// A null widget means that no widget of the application has the focus, which gives 0. isAncestorOf
// looks only within one window, so a separate dialog also counts as outside the frame.
void TMapWindowFrame::OnFocusChanged(QWidget* now) {
    // The focus entered or left the frame or one of its children.
    if (uiContext_) uiContext_->MainFormActive->SetValue(now && (now == this || isAncestorOf(now)) ? 1 : 0);
}

// ---- database and project

void TMapWindowFrame::OnDatabaseEvent(int32_t code) {
    // The client is attached for the frame's whole life, but the UI context exists only between
    // InitFrame and DoneFrame. Events outside that span are ignored.
    if (!uiContext_) return;
    if (code == gdeActivated) {
        uiContext_->DatabaseActive->SetValue(1);
        FireAppEvent(&IKorvoEventSource::FireAppOpenDbComplete);
    } else if (code == gdeDeactivating) {
        // The explorer shows the database that closes: it goes first.
        delete ExploreDbForm();
        // The project view changes while DatabaseActive is still 1. That value drops to 0 last,
        // after the listeners have been told of the closing.
        projectView_->SetProjectID("");
        FireAppEvent(&IKorvoEventSource::FireAppDbWillClose);
        uiContext_->DatabaseActive->SetValue(0);
    }
}

void TMapWindowFrame::OnProjectViewNotification(TProjectViewOperation operation, bool param, const std::string& id) {
    switch (operation) {
    case pvoEndUpdate:
        UpdateActiveSubject();
        return;
    case pvoOpenComplete:
        // ProjectOpened and ProjectClosing use uiContext_ without a test of their own, so the test
        // has to stand here and in the next case.
        if (!uiContext_) return;
        uiContext_->ProjectViewActive->SetValue(1);
        ProjectOpened();
        return;
    case pvoWillClose:
        if (!uiContext_) return;
        uiContext_->ProjectViewActive->SetValue(0);
        ProjectClosing();
        return;
    case pvoActivateMap:
        if (param && MapActivationIsComplete(*projectView_, id))
            FireAppEvent(&IKorvoEventSource::FireAppLayerActivateComplete);
        return;
    case pvoActivateLayer:
        // With param true the listeners hear of the new active layer. With false the selection is
        // emptied, and this handler fires no layer event.
        if (param)
            FireAppEvent(&IKorvoEventSource::FireAppLayerActivateComplete);
        else
            selection_->Clear(0);
        return;
    default:
        return;
    }
}

void TMapWindowFrame::ProjectOpened() {
    KorvoOptions().LoadFromPrefs(projectView_->Prefs());
    ProjectMapWindow->RestoreViewState();
    uiContext_->SelectCrossed->SetValue(projectView_->Prefs().ReadInteger(psUser, "", kSelectCrossedKey, 0));
    database_->DbClient().UserManager.WriteProfileString(kUserScope, "", kLastOpenedProjectKey,
                                                         projectView_->ProjectID());
    // Fired last, so listeners find the options, the view and SelectCrossed already restored.
    FireAppEvent(&IKorvoEventSource::FireAppOpenProjectComplete);
}

void TMapWindowFrame::ProjectClosing() {
    // Fired first, so listeners can still see the selection and the view of the closing project.
    // After that the selection is emptied and the state is saved.
    FireAppEvent(&IKorvoEventSource::FireAppProjectWillClose);
    selection_->Clear(0);
    ProjectMapWindow->SaveViewState();
    projectView_->Prefs().WriteInteger(psUser, "", kSelectCrossedKey, uiContext_->SelectCrossed->Value());
}

// ---- context pages

TContextPage* TMapWindowFrame::RequestContextPage(const std::string& caption) {
    TContextPage* const page = AddContextPageTab(*ContextPages, caption);
    ContextPagesPane->setWindowTitle(QString::fromStdString(caption));
    return page;
}

void TMapWindowFrame::ReleaseContextPage(TContextPage* page) {
    RemoveContextPageTab(*ContextPages, page, LayersPage);
    ContextPagesPane->setWindowTitle(QString::fromUtf8(MapWindowFrameLayersCaption));
}

// ---- opening the database

void TMapWindowFrame::OpenDatabase(ComPtr<IKorvoClient> session, const std::string& server,
                                   const std::string& password, const std::string& user, const std::string& dbId) {
    // The info is held by a counted reference through the whole method, so the raw pointers passed
    // below stay valid. The old connection is closed before the logon data is replaced, and the
    // zoom history is cleared once the new database is open.
    TDbInfoList& known = database_->DbInfoList();
    const ComPtr<TDbInfo> info = known.FindOrMake(dbId, server);
    database_->SetActive(false);
    database_->SetLogonName(user);
    database_->SetLogonPassword(password);
    database_->SetDbInfo(info.Get());
    database_->Open(std::move(session));
    ProjectMapWindow->MapNavigator().ClearHistory();
    // Reached only if Open did not throw, so a failed logon is not remembered. The logon is stored
    // only for a database in the known list, and the password is not passed on.
    if (known.IndexOf(info.Get()) >= 0) WriteLastDbLogon(TDbLogon{dbId, server, user, {}});
}

} // namespace korvo

// The desktop program's main window: creation and destruction, the internal
// commands, the opening and closing of the database and the steps taken when
// the database or the project becomes active or inactive.
#include "desktop/MainForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <string_view>

#include "automation/KorvoApplicationImpl.h"
#include "base/ErrorResolvers.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "baseui/EventReceivers.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "desktop/AddonManager.h"
#include "desktop/GisUIContexts.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainFormLayouts.h"
#include "desktop/MapWindowCommands.h"
#include "desktop/OpenDbForms.h"
#include "desktop/UIContextStates.h"
#include "desktop/UnitStartup.h"
#include "desktop/UserPasswordForms.h"
#include "editing/GeoAlg.h"
#include "editing/GisAdjusters.h"
#include "editing/GisPopupItems.h"
#include "explorer/ExploreDb.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "editing/SelectionPropertiesForms.h"
#include "explorer/ProjectTreeViews.h"
#include "layouts/FormDesigners.h"
#include "layouts/ToolbarInfos.h"
#include "model/MapObjectExchanges.h"
#include "model/GisAccessProviders.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/StoredObjects.h"
#include "model/SelectedObjects.h"
#include "platform/AppExceptions.h"
#include "platform/Exceptions.h"
#include "platform/RunningObjects.h"
#include "queries/MapObjectExchangeForms.h"
#include "queries/MassOperationsForms.h"
#include "queries/ObjectSets.h"
#include "remote/AccessProvider.h"
#include "remote/DbInfo.h"
#include "remote/KorvoClient.h"
#include "scripting/KorvoEvents.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ScriptingIDE.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// Builds the program's window around one database object and one project view, and keeps menus,
// toolbars, scripting engines and status texts in step with them. Changes arrive through notify
// clients that the constructor registers; their handlers set values in uiContext_, refill menus
// and fire script events. Work that has to wait until the current call is over is posted with
// PostCommand and comes back through RunCommand from the event loop. Closing the database closes
// the project first, so view state, script modules and toolbars are saved while the database can
// still be written. Exceptions caught in handlers mostly end in ApplicationException, which
// decides between silence, the log and a message box.
TMainForm* currentMainForm = nullptr;

// The user profile string of the last opened project (scope "User").
constexpr const char* kLastOpenedProjectKey = "LastOpenedProject";
// The scope number passed to both the read and the write of the last project; the two have to
// agree, or OpenLastProject would look where OnProjectOpened never wrote.
constexpr uint8_t kUserProfileScope = 1;

// Replaces each "%s" from left to right with the next argument and copies all other characters as
// they are. Once the arguments run out, a further "%s" stays in the text: "a%sb%s" with the single
// argument "1" gives "a1b%s". Surplus arguments are ignored.
std::string MainFormFormat(const char* format, std::initializer_list<std::string_view> args) {
    std::string text;
    auto arg = args.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && arg != args.end()) {
            text += *arg++;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// The parent owns the pane. The zero margins let the one widget placed in its layout fill it to
// the edges.
QWidget* NewMainFormPane(QWidget* parent, const char* name) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    return pane;
}

// Whether debug mode is on for the run: the root attribute "debug-mode".
bool KorvoDebugModeOn() {
    // A configuration without a root element counts as debug mode off.
    const TGlobalConfigUpdate config;
    return config.Root && config.Root->GetBool(KorvoDebugModeAttribute, false);
}

// The engine's changes, with the text typed in its modules' editors, go to
// the data server (or into a file when they cannot); then it is emptied.
void SaveAndClearWithEditors(TScriptingEngine& engine) {
    // The order matters: text still sitting in an editor has to reach the engine's modules before
    // the engine is saved and emptied, or it would be lost.
    ApplyScriptingIDEChanges(engine);
    SaveAndClearScriptingEngine(engine);
}

} // namespace


TMainForm::TMainForm(QWidget* parent, std::string localModulesFile)
    : QMainWindow(parent),
      database_(std::make_unique<TGisDatabase>()),
      projectView_(std::make_unique<TProjectView>()),
      localModulesFile_(localModulesFile.empty() ? LocalScriptModulesFileName() : std::move(localModulesFile)),
      databaseClient_([this](TGisDatabase&, int32_t code) { OnDatabaseEvent(code); }),
      projectViewClient_([this](TProjectView*, TProjectViewOperation operation, bool param, const std::string& id) {
          // Forwarded to a method that is also reached while the project opens and closes, so it
          // runs inside the view's own call and not later from the event loop.
          OnProjectViewNotification(operation, param, id);
      }),
      broadcastClient_([this](bool, const std::string& text) { OnBroadcastMessage(text); }),
      dbInfoListClient_([this](TDbInfoList&, TDbInfo*, TDbInfoListChange) {
          UpdateBackPanelHint(database_->Active());
      }),
      connectionClient_([this](TDbClient& client, int32_t code) {
          // A connection lost without a word: the database closes once, quietly.
          if (code != 1 || !client.Client) return;
          // The hook only queues a call, so the database is closed from the event loop and not
          // from within the client's own disconnect callback. The QPointer is tested twice because
          // the form may be gone when the hook fires or by the time the queued call runs.
          client.Client->Set_OnDisconnect([form = QPointer<TMainForm>(this)](TClientSide&) {
              if (form)
                  QMetaObject::invokeMethod(form.data(), [form] { if (form) form->OnConnectionLost(); },
                                            Qt::QueuedConnection);
          });
      }),
      stylesClient_([this](TStoredObject* object, int32_t code, bool) { OnStylesChanged(object, code); }),
      projectsClient_([this](TStoredObject*, int32_t code, bool) { OnProjectsChanged(code); }),
      semTablesClient_([this](TStoredObject*, int32_t, bool) { OnSemTablesChanged(); }),
      layersClient_([this](TStoredObject* object, int32_t code, bool) { OnLayersChanged(object, code); }),
      mapObjectsClient_([this](int32_t code, const std::string& objectID, bool local, uint8_t phase, int32_t,
                               const std::string&) { OnMapObjectsChanged(code, objectID, local, phase); }) {
    setObjectName("MainForm");
    projectView_->SetDatabase(database_.get());

    BackPanel = new QLabel(this);
    BackPanel->setObjectName("BackPanel");
    BackPanel->setAlignment(Qt::AlignCenter);
    BackPanel->setWordWrap(true);
    BackPanel->setText(QString::fromUtf8("Для открытия базы данных ГИС выберите пункт меню \"Файл | Открыть БД\""));

    Frame = new QSplitter(Qt::Horizontal, this);
    Frame->setObjectName("Frame");
    ProjectMapWindowPane = NewMainFormPane(Frame, "ProjectMapWindowPane");
    ProjectMapWindowPane->setWindowTitle(QString::fromUtf8("Вид"));
    mapWindow_ = new TProjectMapWindow(ProjectMapWindowPane);
    mapWindow_->setObjectName(ProjectMapWindowName);
    ProjectMapWindowPane->layout()->addWidget(mapWindow_);
    mapWindow_->SetProjectView(projectView_.get());
    ContextPages = new QTabWidget(Frame);
    ContextPages->setObjectName("ContextPages");
    ContextPages->setWindowTitle(QString::fromUtf8("Список карт и слоев"));
    LayersPage = NewMainFormPane(ContextPages, "LayersPage");
    ContextPages->addTab(LayersPage, QString::fromUtf8("Слои"));
    ProjectTree = new TProjectTreeView(LayersPage);
    ProjectTree->setObjectName("ProjectTree");
    LayersPage->layout()->addWidget(ProjectTree);
    ProjectTree->SetProjectView(projectView_.get());
    mapWindow_->SetOnRequestContextPage(
        [this](const std::string& caption) { return ProjectMapWindowRequestContextPage(caption); });
    mapWindow_->SetOnReleaseContextPage([this](TContextPage* page) { ProjectMapWindowReleaseContextPage(page); });
    // Both panes already have the splitter as parent; adding them here fixes their order, so index
    // 0 is the map pane and index 1 the pages in the stretch factors and sizes below.
    Frame->addWidget(ProjectMapWindowPane);
    Frame->addWidget(ContextPages);
    // The map pane takes 72 percent; neither pane collapses.
    Frame->setChildrenCollapsible(false);
    Frame->setStretchFactor(0, 72);
    Frame->setStretchFactor(1, 28);
    // QSplitter shares out its real width by the proportion of these numbers, so their sum need
    // not match any width: 1000 pixels would be split into about 720 and 280.
    Frame->setSizes({72000, 28000});

    CentralPages = new QStackedWidget(this);
    CentralPages->setObjectName("CentralPages");
    CentralPages->addWidget(BackPanel);
    CentralPages->addWidget(Frame);
    setCentralWidget(CentralPages);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    setStatusBar(StatusBar);
    CreateStatusBar();

    selection_ = std::make_unique<TSelectedObjectList>();
    // The selection holds object identifiers and asks the database for an object's layer through
    // this callback, so it depends on database_ staying alive.
    selection_->SetOnGetLayerID([this](const TID& id) { return database_->MapObjects().GetObjectLayerID(id); });
    mapWindow_->SetSelectedObjects(selection_.get());
    exchange_ = new TMapObjectExchange();
    // The manager works on the database, the project view and the selection, so it is made after
    // them, and the destructor drops it while they still exist.
    geoAlgManager_ = std::make_unique<TGeoAlgManager>(*database_, nullptr, projectView_.get(), *selection_);
    toolbarManager_ = std::make_unique<TToolbarInfoManager>(this);
    objectSetManager_ = std::make_unique<TObjectSetManager>(mapWindow_, exchange_.Get());
    CreateActions();
    CreateMenus();
    CreateToolbars();
    ConnectActions();

    SetCaption("Korvo");
    // Receives the events that PostCommand sends. Resetting it in the destructor also discards
    // commands that are still queued, since Qt removes the posted events of a destroyed receiver.
    commands_ = std::make_unique<TEventReceiver>([this](QEvent* event) { return InternalCommandWndProc(event); });
    currentMainForm = this;
    if (ApplicationExists())
        Application().OnException = [this](const std::exception& error) { ApplicationException(error); };

    // Registered only after the widgets, menus and actions exist, because the handlers write to
    // them. Each client is detached again in the destructor.
    database_->NotifyList().AddClient(&databaseClient_);
    projectView_->NotifyList().AddClient(&projectViewClient_);
    database_->DbClient().BroadcastNotifyList.AddClient(&broadcastClient_);
    database_->DbClient().DbNotifyList.AddClient(&connectionClient_);
    database_->DbInfoList().NotifyList().AddClient(&dbInfoListClient_);
    database_->GetProvider(sokStyles).NotifyList().AddClient(&stylesClient_);
    database_->GetProvider(sokProjects).NotifyList().AddClient(&projectsClient_);
    database_->GetProvider(sokSemTables).NotifyList().AddClient(&semTablesClient_);
    database_->GetProvider(sokLayers).NotifyList().AddClient(&layersClient_);
    database_->DbClient().MapObjectsNotifyList.AddClient(&mapObjectsClient_);

    // The two names are taken out again with ExtractObject in the destructor, before the view is
    // reset and the map window is deleted.
    database_->NameSpace().AddObject(ProjectViewName, projectView_.get());
    database_->NameSpace().AddObject(ProjectMapWindowName, static_cast<TObject*>(mapWindow_));
    optionsClient_ = std::make_unique<TKorvoOptionsNotifyClient>(
        [this](TKorvoOptions& options, uint8_t code) { OnOptionsChanged(options, code); });
    KorvoOptions().NotifyList().AddClient(optionsClient_.get());

    // The context is made before CreateScripting and HookMapWindow, whose callbacks write to it,
    // and BindUIContext and UpdateAll follow once everything that feeds it is in place.
    uiContext_ = std::make_unique<TGisUIContext>();
    uiContextStates_ = std::make_unique<TUIContextStateList>(database_->DbClient());
    uiContextStates_->Add(new TMainFormUIContextState(this));
    CreateScripting();
    HookMapWindow();
    addonManager_ = std::make_unique<TAddonManager>();
    addonManager_->SetMapWindow(mapWindow_);
    addonManager_->ToolbarManager = toolbarManager_.get();
    // Set before Loaded so that an add-on can get at the application object, which CreateScripting
    // has already made.
    addonManager_->OnGetApplicationIntf = [this] { return AddonManagerGetApplicationIntf(); };
    addonManager_->Loaded();
    BindUIContext();
    uiContext_->UpdateAll();
    UpdateBackPanelHint(false);
    // Needs appEngine_ from CreateScripting, and comes after the add-ons have been loaded.
    LoadApplicationModules();
    // Until a project brings its saved placement: most of the screen.
    CentreFormOnWorkArea(this, MainFormScreenShare);
    // The wheel goes to the window under the mouse.
    qApp->installEventFilter(this);
    // Focus moving into or out of the project tree or the map window marks the active pane.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // True for the two panes, for any widget inside them and for the zoom box. A null widget,
        // which Qt passes when focus enters or leaves the application, is never watched.
        const auto watched = [this](const QWidget* widget) {
            return widget && (widget == mapWindow_ || mapWindow_->isAncestorOf(widget) || widget == ProjectTree ||
                              ProjectTree->isAncestorOf(widget) || widget == ZoomScale);
        };
        if (watched(old) || watched(now)) ProjectTreeEnter();
    });
}

// Takes the form apart from the outside in: owned windows, the running tool, the database,
// add-ons, scripting, hooks, managers, notify clients and finally the view and the UI context.
// Closing the database early matters, because its handlers still save modules, toolbars and view
// state through objects that are released further down.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    // Focus moves while child widgets are destroyed, and the connected lambda reads mapWindow_ and
    // ProjectTree.
    disconnect(focusConnection_);
    currentMainForm = nullptr;
    FreeOwnedWindows();
    // A running tool keeps its form on a context page: it goes while the pages stand.
    try {
        mapWindow_->LayerEditor().StopHandler();
    } catch (const std::exception& error) {
        LogException(error, "TMainForm.FormDestroy");
    }
    try {
        // closeEvent closes the database too; this covers a form that is destroyed without being
        // closed. Failures are only logged, as no exception may leave a destructor.
        database_->SetActive(false);
    } catch (const std::exception& error) {
        LogException(error, "TMainForm.FormDestroy");
    }
    // Goes before DestroyScripting because add-ons obtain the application object through this
    // form.
    addonManager_.reset();
    DestroyScripting();
    // The editor hooks go before the map window's editors.
    mapWindow_->MapNavigator().SetOnModeChange({});
    // These callbacks capture the form and write to uiContext_, while the editors belong to the
    // map window and outlive this destructor's body.
    mapWindow_->LayerEditor().OnHandlerChange = nullptr;
    mapWindow_->LayerEditor().OnReselectRequest = nullptr;
    mapWindow_->RasterMapEditor().SetOnFlagsChange({});
    mapWindow_->SetOnShowStatus({});
    mapWindow_->SetOnViewChanged({});
    // Detached before the selection changes again, so OnSelectionChanged no longer runs on a form
    // that is half gone.
    if (selectionClient_) selectionClient_->DetachAll();
    mapWindow_->RemoveEditorsOfClass<TSpyMapWindow>();
    spy_ = nullptr;
    ProjectTree->SetProjectView(nullptr);
    if (optionsClient_) optionsClient_->DetachAll();
    // The namespace lives in the database object and would otherwise keep names that point to
    // deleted objects.
    database_->NameSpace().ExtractObject(ProjectMapWindowName);
    database_->NameSpace().ExtractObject(ProjectViewName);
    // These three hold pointers or references to the map window, the form, the view and the
    // selection, so they go before any of those.
    objectSetManager_.reset();
    toolbarManager_.reset();
    geoAlgManager_.reset();
    if (ApplicationExists()) Application().OnException = nullptr;
    commands_.reset();
    // From here on no notification reaches the form, and the steps below can change the view and
    // the map window without setting off handlers.
    databaseClient_.DetachAll();
    projectViewClient_.DetachAll();
    broadcastClient_.DetachAll();
    dbInfoListClient_.DetachAll();
    connectionClient_.DetachAll();
    stylesClient_.DetachAll();
    projectsClient_.DetachAll();
    semTablesClient_.DetachAll();
    layersClient_.DetachAll();
    mapObjectsClient_.DetachAll();
    // The map window is a child widget and is deleted by the QWidget destructor, after the members
    // of this class have gone. It must therefore let go of the view and the selection now.
    mapWindow_->SetProjectView(nullptr);
    mapWindow_->SetSelectedObjects(nullptr);
    projectView_->SetDatabase(nullptr);
    projectView_.reset();
    uiContextStates_.reset();
    uiContext_.reset();
}

// Null until the constructor has built the widgets, and null again from the start of the
// destructor, so callers have to test the result.
TMainForm* TMainForm::Current() noexcept { return currentMainForm; }

// QueryInterface adds the reference that the returned pointer then owns. The result is empty
// before CreateScripting and after DestroyScripting.
ComPtr<IUnknown> TMainForm::AddonManagerGetApplicationIntf() {
    ComPtr<IUnknown> application;
    if (application_)
        application_->QueryInterface(IID_IKorvoApplication, reinterpret_cast<void**>(application.Put()));
    return application;
}

// ---- scripting

void TMainForm::CreateScripting() {
    // Builds the application object over the finished form, publishes it through COM and then
    // makes the three engines. The application engine's modules live in a local file, the database
    // engine's belong to a fixed owner in the database, and the project engine gets its owner each
    // time a project opens.
    static_cast<void>(GetApplicationTypeLib());
    TKorvoApplicationParts parts;
    parts.Database = database_.get();
    parts.ProjectTree = ProjectTree;
    parts.MapWindow = mapWindow_;
    parts.Actions = actionList_;
    parts.MainMenu = menuBar();
    parts.MainForm = this;
    application_ = new TKorvoApplication(parts);
    // The last unlock releases the object.
    CoLockObjectExternal(static_cast<IKorvoApplication*>(application_.Get()), true, true);
    RegisterActiveObject();
    // When a context card goes away, the menu items and actions made for it are removed from the
    // main menu.
    cardsClient_ = std::make_unique<TContextCardsNotifyClient>(
        [this](int32_t card) { RemoveContextCardItems(menuBar(), actionList_, card); });
    application_->ContextCards()->CardListeners().AddClient(cardsClient_.get());
    // From now on FireAppEvent finds a receiver; before this, events are dropped silently.
    database_->SetEventSource(application_->EventSource());
    // Every engine sees the application's names, libraries and event sources.
    const auto prepare = [this](TScriptingEngine& engine) {
        engine.AddScriptingEngineNames(application_->NameSpace());
        for (TZeEventSource* source : application_->EventSources()) engine.AddEventSource(source);
    };
    appEngine_ = new TApplicationScriptingEngine(application_->ScriptingSite(), nullptr);
    prepare(*appEngine_);
    // Local modules are written on every change of the storage, which is why
    // ConfirmUnsavedScriptModules asks only about the other two engines. The exception stops here
    // and does not travel into the code that made the change.
    appEngine_->SimpleStorage().SetOnChange([this](TObject*) {
        try {
            SaveLocalScriptModules(*appEngine_, localModulesFile_);
        } catch (const std::exception& error) {
            ApplicationException(error);
        }
    });
    dbEngine_ = new TDbScriptingEngine(application_->ScriptingSite(), projectView_->Prefs(), *database_);
    prepare(*dbEngine_);
    // Set once, since the owner of the database's modules stays the same whichever database is
    // open.
    SetScriptingEngineOwner(*dbEngine_, kDbModulesOwner,
                            &database_->AccessProvider().ClassControl(TClassControl::Module));
    // Left without an owner until OnProjectOpened names the project; OnProjectClosing takes the
    // owner away again.
    projectEngine_ = new TDbScriptingEngine(application_->ScriptingSite(), projectView_->Prefs(), *database_);
    prepare(*projectEngine_);
}

// Puts the application into COM's table of running objects, first with a strong registration and,
// if that fails, with a weak one. When both fail, the error is recorded and the program goes on;
// the cookie is then 0, which DestroyScripting reads as nothing to revoke.
void TMainForm::RegisterActiveObject() {
    IUnknown* const outside = static_cast<IKorvoApplication*>(application_.Get());
    uint32_t cookie = 0;
    // The namespace is spelled out because the method of the same name hides the free function
    // inside this class.
    HRESULT result = korvo::RegisterActiveObject(outside, CLSID_KorvoApplication, ACTIVEOBJECT_STRONG, &cookie);
    if (Failed(result)) result = korvo::RegisterActiveObject(outside, CLSID_KorvoApplication, ACTIVEOBJECT_WEAK, &cookie);
    if (Failed(result)) {
        ErrorManager().AddResolver(new TErrorResolver("", MainFormInternalError, OleErrorMessage(result)));
        cookie = 0;
    }
    activeObjectCookie_ = cookie;
}

// A local modules file that cannot be loaded does not stop the start: the error is handed to the
// error manager with its text.
void TMainForm::LoadApplicationModules() {
    try {
        LoadLocalScriptModules(*appEngine_, localModulesFile_);
    } catch (const std::exception& error) {
        ErrorManager().AddResolver(new TErrorResolver(MainFormModulesLoadCategory, MainFormModulesLoadError, error.what()));
    }
}

// Takes the event as a pointer to a member of the event source interface, so one method serves
// every event without parameters. Nothing happens when no event source is set, and an exception
// from a handler is reported rather than passed to the caller.
void TMainForm::FireAppEvent(void (IKorvoEventSource::*fire)()) {
    if (IKorvoEventSource* const events = database_->EventSource()) RunReported([events, fire] { (events->*fire)(); });
}

// Lets a sequence such as opening or closing go on after a step fails. Only exceptions derived
// from std::exception are caught.
void TMainForm::RunReported(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
}

// Releases the engines first, since they use the application's names and event sources, and then
// withdraws the application object from COM before dropping it. Calling it with no application
// object left does nothing beyond the engine loop.
void TMainForm::DestroyScripting() {
    for (ComPtr<TScriptingEngine>* engine : {&appEngine_, &dbEngine_, &projectEngine_}) {
        // Detach empties the member before the reference is released, so code running during the
        // release finds null instead of an engine that is going away.
        TScriptingEngine* held = engine->Detach();
        FreeRef(held);
    }
    if (!application_) return;
    // A plain pointer without a reference of its own; application_ keeps the object alive until
    // Detach further down.
    IUnknown* const outside = static_cast<IKorvoApplication*>(application_.Get());
    if (activeObjectCookie_ != 0) RevokeActiveObject(activeObjectCookie_);
    activeObjectCookie_ = 0;
    // Undoes the external lock taken in CreateScripting. After it CoDisconnectObject cuts the
    // links of clients in other processes, which may still hold references.
    CoLockObjectExternal(outside, false, true);
    CoDisconnectObject(outside);
    application_->ClearNameSpace();
    // Cleared before the application object is released, because the database would otherwise keep
    // a pointer to that object's event source and FireAppEvent would call it.
    database_->SetEventSource(nullptr);
    if (cardsClient_) cardsClient_->DetachAll();
    TKorvoApplication* held = application_.Detach();
    FreeRef(held);
}

// Writes all three engines and leaves their modules loaded, unlike SaveAndClearWithEditors, which
// empties an engine as well.
void TMainForm::ActionsFileScriptsSaveExecute() {
    SaveLocalScriptModules(*appEngine_, localModulesFile_);
    SaveScriptingEngine(*dbEngine_);
    SaveScriptingEngine(*projectEngine_);
}

// Connects the map window, its editors, the geometry manager and the selection to the UI context.
// The objects it hooks must exist already, and the destructor undoes the hooks on the map window
// because that window outlives the context.
void TMainForm::HookMapWindow() {
    mapWindow_->MapNavigator().SetOnModeChange([this](TEditWindowNavigator& navigator) {
        if (uiContext_) uiContext_->NavigatorState->SetValue(static_cast<int32_t>(navigator.Mode()));
    });
    mapWindow_->LayerEditor().OnHandlerChange = [this](TLayerEditor&) { OnLayerEditorStateChanged(); };
    mapWindow_->RasterMapEditor().SetOnFlagsChange([this](TObject*) {
        if (!uiContext_) return;
        // One bit for each value, from the lowest up: flags of 10, binary 1010, set RasterLinked
        // and RasterVisible to 1 and the other two to 0.
        const uint8_t flags = mapWindow_->RasterMapEditor().Flags();
        uiContext_->RasterSelected->SetValue(flags & 1);
        uiContext_->RasterLinked->SetValue((flags >> 1) & 1);
        uiContext_->RasterRepered->SetValue((flags >> 2) & 1);
        uiContext_->RasterVisible->SetValue((flags >> 3) & 1);
    });
    geoAlgManager_->OnChange = [this](TGeoAlgManager& manager) {
        if (!uiContext_) return;
        uiContext_->GeoAlgShapeCapture->SetValue(manager.GetState());
        uiContext_->GeoAlgRemoveObjectsAfterOperations->SetValue(manager.RemoveObjects() ? 1 : 0);
    };
    mapWindow_->LayerEditor().OnReselectRequest = std::bind_front(&TMainForm::RequestReselect, this);
    mapWindow_->SetOnShowStatus([this](TEditWindow&, const std::string& text) { SetStatusPanelText(2, text); });
    mapWindow_->SetOnViewChanged([this](TEditWindow&) {
        if (!uiContext_) return;
        // Panning and zooming both pass here, so the scale box and the state of the undo-zoom
        // command follow every view change the window reports.
        UpdateZoomScaleBox();
        uiContext_->CanUndoZoom->SetValue(mapWindow_->MapNavigator().CanZoomPrev() ? 1 : 0);
    });
    // Only code 0 leads to an update; other codes from the selection are ignored here.
    selectionClient_ = std::make_unique<TSelectedObjectsNotifyClient>(
        [this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) {
            if (code == 0) OnSelectionChanged();
        });
    selection_->NotifyList().AddClient(selectionClient_.get());
    mapWindow_->setAcceptDrops(true);
    // The map window's editor list uses this object, and the destructor removes it by class before
    // setting spy_ to null.
    spy_ = new TSpyMapWindow(mapWindow_, this);
    mapWindow_->AddEditor(spy_);
}

TContextPage* TMainForm::ProjectMapWindowRequestContextPage(const std::string& caption) {
    TContextPage* const page = AddContextPageTab(*ContextPages, caption);
    // Applies the current pane again so that its marking also covers the tab just added.
    SetActivePane(activePane_);
    return page;
}

void TMainForm::ProjectMapWindowReleaseContextPage(TContextPage* page) {
    ContextPages->setWindowTitle(QString::fromUtf8("Слои"));
    RemoveContextPageTab(*ContextPages, page, LayersPage);
}

void TMainForm::ActionsToolsMassOperationExecute() {
    ShowMassOperationsForm(projectView_.get(), mapWindow_->SelectedObjects());
}

// ---- start-up open

std::optional<int> TMainForm::StartupOpen() {
    // Returns no value when start-up should go on, and a number when it ends here: 0 after the
    // parameter help, 1 after a failed open that does not lead to the dialog.
    TStartupOpenParams params;
    switch (ReadStartupOpenAction(params)) {
    case TStartupOpenAction::OpenDatabase:
        try {
            OpenDatabaseFromCommandLine(params.Server, params.DbId, params.User, params.Password);
        } catch (const std::exception& error) {
            // Logged before the choice below, so the cause is kept even when the user is shown
            // something else or nothing at all.
            WorkLog().WriteFmt(KorvoOpenErrorLine, {std::string(error.what())});
            switch (ReadOpenErrorOperation()) {
            case TOpenErrorOperation::OpenDialog:
                // Posted rather than called, so the dialog opens once the event loop runs.
                PostCommand(mfcOpenDatabase);
                break;
            case TOpenErrorOperation::ShowError:
                ShowMessageBox(error.what(), "", MB_OK | MB_ICONERROR);
                return 1;
            case TOpenErrorOperation::Close:
                // An empty message means the program ends without showing a box.
                if (const std::string message = StartupOpenCloseMessage(error.what(), params.User); !message.empty())
                    ShowMessageBox(message, "", MB_OK | MB_ICONERROR);
                return 1;
            }
        }
        break;
    case TStartupOpenAction::ShowHelp:
        ShowMessageBox(KorvoParameterHelp(), KorvoParameterHelpCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    case TStartupOpenAction::OpenDialog:
        PostCommand(mfcOpenDatabase);
        break;
    }
    return std::nullopt;
}

// ---- internal commands

void TMainForm::PostCommand(int32_t command) {
    // Qt takes ownership of the event and delivers it later through commands_. Commands posted one
    // after another arrive in that order, and the same command posted twice runs twice.
    QCoreApplication::postEvent(commands_.get(), new TInternalCommandEvent(command));
}

// Exceptions stop here because Qt does not support throwing through its event loop. Unknown
// command numbers are ignored.
void TMainForm::RunCommand(int32_t command) {
    try {
        switch (command) {
        case mfcOpenDatabase:
            ActionsFileOpenDbExecute();
            break;
        case mfcLastProject:
            OpenLastProject();
            break;
        case mfcProjectMenus:
            FillProjectsMenu();
            break;
        case mfcReselect:
            Reselect();
            break;
        // The menus that start an object or a shape are left alone while that very creation is
        // running: in lhmCreateObject the two new-object menus keep their items, while the shape
        // menus and the change-style menu are refilled.
        case mfcStyleMenus: {
            const TLayerHandlerMode state = mapWindow_->LayerEditor().HandlerMode();
            if (state != lhmCreateObject) {
                FillStyleMenu(MenusEditStartObjectCreation, smpNewObject);
                FillStyleMenu(NewObjectStylePopup, smpNewObject);
            }
            if (state != lhmCreateShape) {
                FillStyleMenu(MenusEditStartShapeCreation, smpNewShape);
                FillStyleMenu(AddShapeStylePopup, smpNewShape);
            }
            FillStyleMenu(ShapeStylePopup, smpChangeStyle);
            break;
        }
        case mfcSemTablesMenu:
            FillSemTablesPopup();
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
}

// False leaves any other event to the receiver's normal handling. The cast is valid only because
// the event type has been compared first.
bool TMainForm::InternalCommandWndProc(QEvent* message) {
    if (message->type() != static_cast<QEvent::Type>(KorvoInternalCommandMessage())) return false;
    RunCommand(static_cast<TInternalCommandEvent*>(message)->Command);
    return true;
}

// There is room for one request only. If A and then B are requested before the loop runs, B
// overwrites A; the first command selects B and empties the slot, and the second finds it empty
// and returns.
void TMainForm::RequestReselect(const std::string& objectID, int32_t shapeIndex) {
    pendingReselectID_ = objectID;
    pendingReselectShape_ = shapeIndex;
    PostCommand(mfcReselect);
}

void TMainForm::Reselect() {
    if (pendingReselectID_.empty()) return;
    // The slot is emptied before Add, which can set off selection handlers that make a new
    // request. The clear is needed because a moved-from string has no guaranteed content.
    const std::string id = std::move(pendingReselectID_);
    pendingReselectID_.clear();
    // The object may have been deleted between the request and the posted command.
    if (database_->MapObjects().ObjectExists(id)) selection_->Add(id, pendingReselectShape_, 0);
}

// Follows a change of the selection through the active layer, the UI context, the style menus, the
// script event and the status text, in that order. The counts are read again after the event
// because a script may have selected or deselected objects.
void TMainForm::OnSelectionChanged() {
    const int32_t count = selection_->GetCount();
    if (count > 0) {
        // The layer of the first selected object becomes the active one.
        ++selectionFollowDepth_;
        // Activating the new layer also reports the old one as left, and OnProjectViewNotification
        // would clear the selection for that. A depth above 0 prevents it. The guard lowers the
        // depth even when an exception leaves the block, and a counter rather than a flag copes
        // with nested calls.
        const struct TDepthGuard {
            int& depth;
            ~TDepthGuard() { --depth; }
        } guard{selectionFollowDepth_};
        // Item 0 decides, so with objects from several layers the first one selected sets the
        // active layer.
        const std::string layerID = database_->MapObjects().GetObjectLayerID(selection_->GetItem(0).ObjectID);
        if (TLayerView* view = projectView_->FindLayerView(layerID)) {
            if (view != projectView_->ActiveLayerView()) projectView_->ActivateLayerView(view);
        }
    }
    const auto updateContext = [this] {
        const int32_t now = selection_->GetCount();
        uiContext_->SelectedObjectCount->SetValue(now);
        // An index of -1 means that no single shape is named. The value is 1 only for exactly one
        // selected item that does name a shape.
        uiContext_->ShapeSelection->SetValue(now == 1 && selection_->GetItem(0).ShapeIndex != -1 ? 1 : 0);
    };
    updateContext();
    FillStyleMenus();
    FireAppEvent(&IKorvoEventSource::FireAppSelectionChangeComplete);
    // The event's handlers may have changed the selection.
    updateContext();
    // Three items whose last one names a shape of style "X" give "Выделено: 3 (последний
    // выделенный контур: X)". Without a shape index only the count is shown.
    const int32_t selected = selection_->GetCount();
    std::string text;
    if (selected > 0) {
        text = "Выделено: " + std::to_string(selected);
        const TSelectedObjectItem last = selection_->GetItem(selected - 1);
        if (last.ShapeIndex != -1) {
            try {
                const ComPtr<TMapObject> object = database_->MapObjects().GetObject(last.ObjectID);
                // The index is compared with the object's present shape count, since the object
                // may have lost shapes since it was selected. A missing style leaves the name
                // empty.
                if (object && last.ShapeIndex < object->Shapes().GetCount()) {
                    const ComPtr<TStoredObject> style = database_->GetProvider(sokStyles).AcquireObject(
                        object->Shapes().GetShape(last.ShapeIndex)->GetStyleID());
                    text += " (последний выделенный контур: " + (style ? style->GetCaption() : std::string()) + ")";
                }
            } catch (const std::exception& error) {
                LogException(error, "TMainForm.OnSelectionChanged");
            }
        }
    }
    // With nothing selected the text is empty and clears the panel. The map window's status texts
    // use the same panel, so the later of the two stays visible.
    SetStatusPanelText(2, text);
}

void TMainForm::OpenLastProject() {
    // The command was posted on activation, and the database may have closed before it ran.
    if (!database_->Active()) return;
    std::string id = database_->DbClient().UserManager.ReadProfileString(kUserProfileScope, "",
                                                                           kLastOpenedProjectKey, "");
    // An identifier longer than the stored length is cut to it. One that is empty or belongs to a
    // project no longer in the database opens nothing.
    if (id.size() > StoredObjectIDLength) id.resize(StoredObjectIDLength);
    if (!id.empty() && database_->GetProvider(sokProjects).ObjectExists(id)) projectView_->SetProjectID(id);
}

void TMainForm::FillProjectsMenu() {
    // The qualified name reaches the free function, which the method of the same name hides.
    korvo::FillProjectsMenu(MenuProject, projectView_.get());
}

// ---- opening and closing the database

void TMainForm::OpenDatabase(ComPtr<IKorvoClient> session, const std::string& server, const std::string& dbId,
                             const std::string& user, const std::string& password) {
    // An empty session is allowed: the command-line path passes one, while the dialog passes the
    // connection it has already made. Exceptions go to the caller, which is why StartupOpen and
    // RunCommand catch them.
    TDbInfoList& known = database_->DbInfoList();
    const ComPtr<TDbInfo> info = known.FindOrMake(dbId, server);
    // The previous database closes before the new name and description are set, because the
    // closing handlers still build captions from the old ones.
    database_->SetActive(false);
    database_->SetLogonName(user);
    database_->SetLogonPassword(password);
    database_->SetDbInfo(info.Get());
    database_->Open(std::move(session));
    // Positions recorded in the previous database's maps would make no sense in the new one.
    mapWindow_->MapNavigator().ClearHistory();
    // A database opened by its server and identifier alone joins the known
    // ones, so the open-database dialog offers it next time.
    if (known.IndexOf(info.Get()) < 0 && database_->Active()) known.AddAndSave(info.Get());
    // The password is not among the values handed over for storing.
    WriteLastDbLogon(TDbLogon{dbId, server, user, {}});
}

void TMainForm::OpenDatabaseFromCommandLine(const std::string& server, const std::string& dbId,
                                            const std::string& user, const std::string& password) {
    OpenDatabase({}, server, dbId, user, password);
}

void TMainForm::ActionsFileOpenDbExecute() {
    TOpenDbChoice choice;
    // Cancelling the dialog leaves the current database open; it is closed only inside
    // OpenDatabase.
    if (!ExecuteLastLogonOpenDbForm(*database_, choice)) return;
    OpenDatabase(choice.Connection, choice.DbInfo->Server, choice.DbInfo->ID, choice.UserName, choice.Password);
}

void TMainForm::ActionsFileCloseDbExecute() { database_->SetActive(false); }

// ---- caption and hints

void TMainForm::SetCaption(const std::string& text) {
    // Sets the window title as given, and for message boxes a variant in which the user's part is
    // cut from its place and put in front.
    setWindowTitle(QString::fromStdString(text));
    // Message boxes start with the user, whom a cut title may hide.
    std::string messageTitle = text;
    const std::string& user = database_->LogonName();
    // Built with the same pattern that DatabaseCaption uses, so it can be found in the text again.
    // Without a logon name, or when the pattern does not occur, the message title equals the
    // window title.
    const std::string userCaption = MainFormFormat(MainFormUserCaption, {user});
    if (const size_t at = text.find(userCaption); !user.empty() && at != std::string::npos)
        messageTitle = MainFormFormat(MainFormMessageTitle, {user, std::string(text).erase(at, userCaption.size())});
    SetMessageTitle(*this, messageTitle);
    if (ApplicationExists()) Application().SetTitle(messageTitle);
}

// With no database description set, the caption starts empty and holds at most the user's part.
std::string TMainForm::DatabaseCaption() const {
    std::string caption = database_->DbInfo() ? database_->DbInfo()->GetDisplayCaption() : std::string();
    // Two windows of two users side by side tell themselves apart by it.
    if (!database_->LogonName().empty()) caption += MainFormFormat(MainFormUserCaption, {database_->LogonName()});
    return caption;
}

// The state is passed in instead of being read, because OnDatabaseDeactivating asks for the closed
// text while closing is still under way. The text further depends on whether there are projects,
// or known databases, to choose from.
void TMainForm::UpdateBackPanelHint(bool databaseActive) {
    FillProjectsMenu();
    const char* text;
    if (databaseActive) {
        text = database_->GetProvider(sokProjects).GetCount() > 0
                   ? "Для открытия проекта выберите проект из меню «Файл | Проект»"
                   : "Для создания проекта выполните команду «Проводник базы данных» из меню «Файл»";
    } else {
        text = database_->DbInfoList().Count() > 0
                   ? "Для открытия базы данных выполните команду «Открыть базу данных...» из меню «Файл»"
                   : "Для формирования списка баз данных выполните команду «Открыть базу данных...» из меню «Файл»";
    }
    BackPanel->setText(QString::fromUtf8(text));
    ShowCentralPage();
}

void TMainForm::ShowCentralPage() {
    // The frame with the map is shown only while a project is open; otherwise the hint panel is.
    CentralPages->setCurrentWidget(projectView_->Project() ? static_cast<QWidget*>(Frame) : BackPanel);
}

// ---- database events

void TMainForm::OnDatabaseEvent(int32_t code) {
    switch (code) {
    case gdeActivated:
        // When a password change is due and the reminder returns false, none of the activation
        // steps below are run: the database is closed again and the open dialog comes back.
        if (MustChangePassword() && !AskPasswordChangeReminder(*database_)) {
            // Deactivated once the activation's own notifications are over.
            QMetaObject::invokeMethod(this, [this] {
                try {
                    database_->SetActive(false);
                } catch (const std::exception& error) {
                    ApplicationException(error);
                }
                // Posted even if closing failed, so the user still gets back to the dialog.
                PostCommand(mfcOpenDatabase);
            }, Qt::QueuedConnection);
            return;
        }
        OnDatabaseActivated();
        NotifyOpenDbWindow();
        if (KorvoDebugModeOn()) uiContext_->DebugMode->SetValue(1);
        break;
    case gdeDeactivating:
        OnDatabaseDeactivating();
        break;
    case gdeDisconnected:
        // The next tool starts without the lost session's lines and switches.
        if (TAdjusterState* const state = GetAdjusterState()) state->Reset();
        break;
    default:
        break;
    }
}

// An Exception while the user is looked up counts as no change needed, so activation goes on.
bool TMainForm::MustChangePassword() {
    try {
        return TUserPasswordForm::FindUser(*database_, database_->LogonName()).NeedPasswordChange();
    } catch (const Exception&) {
        return false;
    }
}

// Brings up toolbars and the database's script modules before firing the open event, so that
// modules started automatically can already handle it. The last project is only posted, and opens
// after the activation is over.
void TMainForm::OnDatabaseActivated() {
    SetCaption(MainFormFormat(MainFormDbCaption, {DatabaseCaption()}));
    uiContext_->DatabaseActive->SetValue(1);
    UpdateBackPanelHint(true);
    LoadToolbarLayout();
    toolbarManager_->ApplyToolbars();
    RunReported([this] {
        LoadScriptingEngine(*dbEngine_);
        dbEngine_->RunAutostartModules();
    });
    FireAppEvent(&IKorvoEventSource::FireAppOpenDbComplete);
    PostCommand(mfcLastProject);
    try {
        SetSelectionHighlight(StrToSelectionHighlight(
            projectView_->Prefs().ReadString(psUser, "", MainFormSelectionPropertiesKey, "")));
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
}

// Mirrors the activation in reverse. The project closes first because its modules and view state
// are written to this database; the modules of the database itself hear the closing event before
// they are saved and emptied.
void TMainForm::OnDatabaseDeactivating() {
    // The explorer shows the database that closes: it goes first.
    FreeExploreDbForm();
    try {
        projectView_->SetProjectID("");
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    FireAppEvent(&IKorvoEventSource::FireAppDbWillClose);
    uiContext_->DatabaseActive->SetValue(0);
    UpdateBackPanelHint(false);
    // Copies the present state of the toolbars into the manager; SaveToolbarLayout after it would
    // otherwise store an outdated arrangement.
    toolbarManager_->CaptureToolbars();
    SaveToolbarLayout();
    RunReported([this] { SaveAndClearWithEditors(*dbEngine_); });
    SetCaption(MainFormNoDbCaption);
}

// Reached from the queued disconnect hook and from ApplicationException, possibly for the same
// loss. The first call closes the database, and later ones find it inactive or the flag set. The
// flag also stops recursion, since the closing steps can hit the dead connection and report it
// again.
void TMainForm::OnConnectionLost() {
    if (!database_->Active() || deactivatingLostConnection_) return;
    deactivatingLostConnection_ = true;
    TDbClient& client = database_->DbClient();
    client.Closing = true; // transport errors now only mark the client disconnected
    try {
        database_->SetActive(false);
    } catch (const std::exception& error) {
        LogException(error, "TMainForm.OnConnectionLost");
    }
    // Both flags are restored after the catch, so a failed closing does not leave them set and a
    // later loss is still handled.
    client.Closing = false;
    deactivatingLostConnection_ = false;
}

void TMainForm::OnBroadcastMessage(const std::string& text) {
    // Shown as plain text, never as markup, over this window with its title
    // (the database and the user), wherever the active window is, as a
    // notice that leaves the keyboard where the user types.
    ShowNoticeOver(this, text, MB_ICONINFORMATION);
}

// ---- the project

void TMainForm::OnProjectViewNotification(TProjectViewOperation operation, bool param, const std::string& id) {
    switch (operation) {
    case pvoActivateMap:
        // Activating a map counts as a completed layer activation only if MapActivationIsComplete
        // confirms it for this identifier.
        if (param && MapActivationIsComplete(*projectView_, id))
            FireAppEvent(&IKorvoEventSource::FireAppLayerActivateComplete);
        return;
    case pvoActivateLayer:
        if (param)
            FireAppEvent(&IKorvoEventSource::FireAppLayerActivateComplete);
        else if (selectionFollowDepth_ == 0)
            // A layer left by the user's choice takes its selection with it.
            selection_->Clear(0);
        return;
    case pvoEndUpdate: {
        // The context may not exist yet, or no longer, when the view ends an update. The menus
        // refilled below depend on what is active in the view.
        if (!uiContext_) return;
        uiContext_->ActiveSubject->SetValue(ActiveSubjectOf(*projectView_));
        FillStyleMenus();
        FillSemTablesPopup();
        return;
    }
    case pvoOpenComplete:
    case pvoWillClose: {
        // The context value changes before the handler runs, so script events fired inside the
        // handler already see the new state. The projects menu is refilled later through a posted
        // command.
        const bool opened = operation == pvoOpenComplete;
        uiContext_->ProjectViewActive->SetValue(opened ? 1 : 0);
        if (opened)
            OnProjectOpened();
        else
            OnProjectClosing();
        PostCommand(mfcProjectMenus);
        return;
    }
    default:
        return;
    }
}

// Posted, so the menu is rebuilt after the change is complete and not inside the provider's
// notification.
void TMainForm::OnProjectsChanged(int32_t code) {
    if (code == socAppended || code == socSaved || code == socDeleted) PostCommand(mfcProjectMenus);
}

void TMainForm::OnSemTablesChanged() { PostCommand(mfcSemTablesMenu); }

void TMainForm::OnLayersChanged(TStoredObject* object, int32_t code) {
    // Only the deletion of the active layer clears the selection, and it does so at the deleting
    // stage. Without an active layer or an object nothing happens.
    const TLayerView* const layerView = projectView_->ActiveLayerView();
    if (code == socDeleting && layerView && object && object->ID() == layerView->Layer().ID()) ClearSelectionQuietly();
}

void TMainForm::OnMapObjectsChanged(int32_t code, const std::string& objectID, bool local, uint8_t phase) {
    // Deleted here, or deleted elsewhere and done: the object leaves the selection.
    if (code == 2 && (local || phase == 0)) selection_->RemoveQuiet(objectID);
}

// Takes out the first object until nothing is left, which ends only because every RemoveQuiet call
// removes at least the item it was given.
void TMainForm::ClearSelectionQuietly() {
    while (selection_->GetCount() > 0) selection_->RemoveQuiet(selection_->GetItem(0).ObjectID);
}

void TMainForm::FillSemTablesPopup() {
    // An empty popup is detached from the button, so the button shows no drop-down without
    // entries.
    FillSemTablesMenu(SemTablesPopup, mapWindow_);
    ButtonsViewShowSemTable->setMenu(SemTablesPopup->isEmpty() ? nullptr : SemTablesPopup);
}

// Loads options, context states, scales, clip region, view and scripts one after another. Most
// steps have their own handler, so one broken setting is reported and the rest of the project
// still opens.
void TMainForm::OnProjectOpened() {
    TProject* project = projectView_->Project();
    try {
        KorvoOptions().LoadFromPrefs(projectView_->Prefs());
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        // The states are told the project before they load, because what they read is kept per
        // project.
        uiContextStates_->SetProject(projectView_->ProjectID());
        uiContextStates_->BeforeLoad();
        uiContextStates_->Load();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    if (project)
        database_->DbClient().UserManager.WriteProfileString(kUserProfileScope, "", kLastOpenedProjectKey,
                                                             project->ID());
    CentralPages->setCurrentWidget(Frame);
    // The map window takes its size now: the view restored below fits the area to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Comes after the frame is shown and its pending layout requests are delivered, so the window
    // already has its working size.
    UpdateDockColors();
    try {
        LoadZoomScales();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        ResetClipRegion();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        // Read with a default of 0 for a user who has no stored value; OnProjectClosing writes it
        // back under the same key.
        uiContext_->SelectCrossed->SetValue(projectView_->Prefs().ReadInteger(psUser, "", "SelectCrossed", 0));
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        mapWindow_->RestoreViewState();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    // Empties the engine before its owner changes, so modules of an earlier project are not taken
    // for this one's. The owner is set before loading because it tells the engine whose modules to
    // load.
    RunReported([this] { ClearScriptingEngine(*projectEngine_); });
    if (project) SetScriptingEngineOwner(*projectEngine_, project->ID(), &project->ModuleAccess());
    RunReported([this] {
        LoadScriptingEngine(*projectEngine_);
        projectEngine_->RunAutostartModules();
    });
    // Fired after the autostart modules have run, so they can already respond to it.
    FireAppEvent(&IKorvoEventSource::FireAppOpenProjectComplete);
    SetCaption(MainFormFormat(MainFormProjectCaption, {DatabaseCaption(), project ? project->GetCaption() : std::string()}));
}

// Fires the closing event while the project's modules are still loaded, then saves and empties
// them, and only then stores the view. Each saving step reports its own failure, so the others
// still take place.
void TMainForm::OnProjectClosing() {
    SetCaption(MainFormFormat(MainFormDbCaption, {DatabaseCaption()}));
    FireAppEvent(&IKorvoEventSource::FireAppProjectWillClose);
    RunReported([this] { SaveAndClearWithEditors(*projectEngine_); });
    // Without this the engine would go on naming the closed project as its owner and keep a
    // pointer to that project's access rights.
    SetScriptingEngineOwner(*projectEngine_, "", nullptr);
    selection_->Clear(0);
    try {
        uiContextStates_->Save();
        uiContextStates_->AfterSave();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        mapWindow_->SaveViewState();
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    try {
        projectView_->Prefs().WriteInteger(psUser, "", "SelectCrossed", uiContext_->SelectCrossed->Value());
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    // Set directly, so the page does not depend on whether the view still holds the project at
    // this point.
    CentralPages->setCurrentWidget(BackPanel);
}

// ---- exceptions

void TMainForm::ApplicationException(const std::exception& error) {
    // Sorts errors by their dynamic type, so callers must pass the caught reference and not a copy
    // cut down to std::exception. A lost server closes the database without a message, and EAbort
    // ends silently. Everything else is logged, and shown only if the ShowErrors option is on.
    try {
        if (dynamic_cast<const EServerDisconnect*>(&error)) {
            OnConnectionLost();
            return;
        }
        if (dynamic_cast<const EAbort*>(&error)) return;
        LogError(error.what());
        if (KorvoOptions().ShowErrors) ShowMessageBox(error.what(), windowTitle().toStdString(), MB_OK | MB_ICONERROR);
    } catch (...) {
        // An error while handling one is dropped.
    }
}

// ---- the window

bool TMainForm::event(QEvent* event) {
    // Keeps the context informed whether this window is the active one; the event still goes on to
    // the base class.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        uiContext_->MainFormActive->SetValue(event->type() == QEvent::WindowActivate ? 1 : 0);
    return QMainWindow::event(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Alt must be the only modifier: Alt+Shift+Left, for instance, goes to the base class.
    if (event->modifiers() != Qt::AltModifier) return QMainWindow::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // One percent of the split between the map pane and the layer list.
        QList<int> sizes = Frame->sizes();
        // value() yields 0 for a missing entry, so a splitter without two panes leaves through the
        // check below.
        const int total = sizes.value(0) + sizes.value(1);
        if (total <= 0 || sizes.size() < 2) break;
        // At least one pixel, so narrow windows still react: a total of 1500 gives steps of 15,
        // and a total of 80 gives 1 instead of 0. Left makes the map pane narrower, and what one
        // pane loses the other gains, so the total stays the same.
        const int step = std::max(1, total / 100) * (event->key() == Qt::Key_Left ? -1 : 1);
        sizes[0] += step;
        sizes[1] -= step;
        Frame->setSizes(sizes);
        break;
    }
    case Qt::Key_Up:
        resize(width(), height() - 50);
        break;
    case Qt::Key_Down:
        resize(width(), height() + 50);
        break;
    default:
        return QMainWindow::keyPressEvent(event);
    }
    event->accept();
}

// Collects the forms first, because deleting changes the list of top-level windows. Deleting one
// form may also delete another; its QPointer is then null, and deleting null does nothing.
void TMainForm::FreeOwnedWindows() {
    std::vector<QPointer<TNonModalForm>> owned;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TNonModalForm*>(window); form && form->Owner() == this) owned.emplace_back(form);
    for (const QPointer<TNonModalForm>& form : owned) delete form.data();
}

// Closes the window without the question about unsaved script modules; QuerySaveLayouts still runs
// and can keep the window open. The flag holds only during close(), which calls closeEvent before
// it returns.
void TMainForm::CloseUnattended() {
    closingUnattended_ = true;
    close();
    closingUnattended_ = false;
}

// Returns false when closing has to stop. Visible script editors are closed first, each with its
// own question, and only unsaved modules not settled that way lead to the common question for the
// database and project engines.
bool TMainForm::ConfirmUnsavedScriptModules() {
    if (closingUnattended_) return true;
    // The modules an open editor asked about: its answer holds for them.
    std::vector<ComPtr<TScriptingEngineModule>> asked;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* editor = qobject_cast<TScriptingIDEForm*>(window); editor && editor->isVisible()) {
            const ComPtr<TScriptingEngineModule> module(editor->StoreModule());
            // Read before the editor closes, because closing may save the module and the mark
            // would be gone.
            const bool unsaved = module && ScriptingModuleUnsaved(*module);
            if (!editor->close()) return false;
            if (unsaved) asked.push_back(module);
        }
    // An engine whose only unsaved modules were asked about and left unsaved: forgotten, not asked again.
    const auto answered = [&asked](TScriptingEngine& engine) {
        // True only if the engine has unsaved modules and every one of them was asked about. With
        // A and B unsaved and only A asked, the result is false and the common question follows.
        // If A alone is still unsaved after its editor closed, the result is true and its changes
        // are discarded.
        bool any = false;
        for (int i = 0; i < engine.Modules().Count(); ++i) {
            TScriptingEngineModule* const module = engine.Modules().GetModule(i);
            if (!ScriptingModuleUnsaved(*module)) continue;
            if (std::ranges::none_of(asked, [module](const auto& a) { return a.Get() == module; })) return false;
            any = true;
        }
        return any;
    };
    for (TScriptingEngine* engine : {dbEngine_.Get(), projectEngine_.Get()})
        if (answered(*engine))
            if (auto* storage = dynamic_cast<TKorvoScriptingStorage*>(engine->Storage())) storage->DiscardChanges();
    // Looks at the engines again after the editors have closed and the answered changes have been
    // discarded.
    if (!ScriptingEngineUnsaved(*dbEngine_) && !ScriptingEngineUnsaved(*projectEngine_)) return true;
    const int answer = ShowMessageBox(MainFormUnsavedModulesQuestion, windowTitle().toStdString(),
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    // Yes saves nothing here: the modules are written when closeEvent deactivates the database.
    // Any other answer apart from Cancel discards the changes now, so that later saving finds
    // none.
    if (answer != IDYES)
        for (TScriptingEngine* engine : {dbEngine_.Get(), projectEngine_.Get()})
            if (auto* storage = dynamic_cast<TKorvoScriptingStorage*>(engine->Storage())) storage->DiscardChanges();
    return true;
}

// Asks each layout designer owned by this form in turn and stops at the first one that refuses.
// The QPointers allow for designers that disappear while another one is being asked.
bool TMainForm::QuerySaveLayouts() {
    std::vector<QPointer<TFormDesignerForm>> layouts;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* designer = qobject_cast<TFormDesignerForm*>(window); designer && designer->Owner() == this)
            layouts.emplace_back(designer);
    for (const QPointer<TFormDesignerForm>& designer : layouts) {
        if (!designer) continue;
        // A failed save keeps the program open.
        int answer = kQuerySaveCancelled;
        try {
            answer = designer->QuerySave(true);
        } catch (const std::exception& error) {
            ApplicationException(error);
        }
        // Also reached after an exception, because the answer started out as cancelled.
        if (answer == kQuerySaveCancelled) return false;
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Layouts are settled first; if one refuses, the script modules are not asked about at all.
    // Ignoring the event keeps the window and the database open.
    if (!QuerySaveLayouts() || !ConfirmUnsavedScriptModules()) {
        event->ignore();
        return;
    }
    // They go while the database they read and write is open.
    FreeOwnedWindows();
    try {
        // A failure is reported but does not keep the window open.
        database_->SetActive(false);
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event) {
    // Minimising hides the program's other visible top-level windows;
    // restoring shows them again without activating them.
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            // Starts from an empty list so that windows hidden earlier are not shown twice.
            // Windows that were already hidden are not recorded and stay hidden on restoring.
            hiddenWindows_.clear();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window == this || !window->isVisible()) continue;
                hiddenWindows_.push_back(window);
                window->hide();
            }
        } else {
            // Also runs for other state changes such as maximising, when the list is empty and
            // nothing happens. Windows destroyed in the meantime are null and skipped.
            for (const QPointer<QWidget>& window : hiddenWindows_) {
                if (!window) continue;
                window->setAttribute(Qt::WA_ShowWithoutActivating);
                window->show();
            }
            hiddenWindows_.clear();
        }
    }
    QMainWindow::changeEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Object lists dragged from other windows replace the selection.
    if (watched == mapWindow_ && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                                  event->type() == QEvent::Drop)) {
        // Valid for all three event types, since Qt's drag-enter and drag-move events derive from
        // QDropEvent.
        auto* drop = static_cast<QDropEvent*>(event);
        try {
            if (event->type() == QEvent::Drop)
                ExchangeDragDrop(selection_->Exchanger(), drop->mimeData());
            else if (ExchangeDragOver(selection_->Exchanger(), drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
        } catch (const std::exception& error) {
            ApplicationException(error);
        }
        // The map window itself does not see these events, even when the exchange failed.
        return true;
    }
    // Panel 0 of the status bar: the hand cursor and a click locating by coordinates.
    if (!statusPanels_.empty() && watched == statusPanels_[0]) {
        // Without a project there are no coordinates to go to, so the cursor stays normal and a
        // click passes on unhandled.
        const bool open = projectView_->Project() != nullptr;
        if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
            if (open)
                statusPanels_[0]->setCursor(Qt::PointingHandCursor);
            else
                statusPanels_[0]->unsetCursor();
        } else if (event->type() == QEvent::MouseButtonPress && open) {
            ActionsViewsXYLocation->trigger();
            return true;
        }
    }
    // The filter sits on the application and also sees events for objects that are not widgets;
    // those are left alone.
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Null when the pointer is over no widget of this program, in which case the event takes
        // its usual way.
        QWidget* under = QApplication::widgetAt(wheel->globalPosition().toPoint());
        // The copy sent below passes through this filter again, now with watched equal to under,
        // and goes straight on. If Qt then offers it to a parent, that parent is an ancestor of
        // under, so it is not redirected a second time.
        if (under && under != watched && !static_cast<QWidget*>(watched)->isAncestorOf(under)) {
            // The local position has to be converted to the new receiver's coordinates, while the
            // global one stays the same. Returning true afterwards keeps the original receiver
            // from scrolling as well.
            QWheelEvent copy(under->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                             wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                             wheel->phase(), wheel->inverted());
            QCoreApplication::sendEvent(under, &copy);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace korvo

// The desktop program's main window. It owns the open database, the project
// view over it and the main window's UI context, and moves between three
// states: no database (the back panel asks for one), database active (the
// back panel asks for a project) and project open (the frame with the map
// pane and the layer list). Only the database's events, the project view's
// notifications and the File menu's open and close rows move between them;
// the caption, the back panel and the context values "DatabaseActive" and
// "ProjectViewActive" always follow the state.
//
// Work that must not run inside a notification or inside the window's own
// creation is posted as an internal command (the registered message
// "KORVO_INTERNAL_COMMAND") to a hidden receiver and runs once the event loop
// serves it. The project map window goes into ProjectMapWindowPane.
// Main thread only.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/StoredObjects.h"
#include "platform/Lists.h"
#include "remote/DbClients.h"

namespace korvo {

class TContextCardsNotifyClient;
class TGisUIContext;
class TKorvoApplication;
class TScriptingEngine;
class TStyle;
class TSelectionPropertiesForm;
class TUIContextStateList;
struct TSelectionHighlight;

// The internal commands (the first parameter of the posted message).
enum TMainFormCommand : int32_t {
    mfcOpenDatabase = 1,
    mfcLastProject = 2,
    mfcStyleMenus = 3,
    mfcProjectMenus = 4,
    mfcReselect = 5,
    mfcSemTablesMenu = 8,
};

// Purposes of the style menus; a style whose flags share a bit with the
// purpose is left out.
enum TStyleMenuPurpose : int32_t {
    smpNewObject = 2,
    smpNewShape = 4,
    smpChangeStyle = 8,
};

// The user preference of the selection highlight (scope "User").
inline constexpr const char* MainFormSelectionPropertiesKey = "LayerEditor.SelectionProperties";
inline constexpr const char* MainFormNoObjectForShapeText = "Для добавления формы необходимо выделить объект.";

// Captions and hints of the main window.
inline constexpr const char* MainFormNoDbCaption = "KORVO";
inline constexpr const char* MainFormDbCaption = "KORVO - %s";
inline constexpr const char* MainFormProjectCaption = "KORVO - %s - %s";
// Follows the database's caption: the user logged on.
inline constexpr const char* MainFormUserCaption = " [%s]";
// The title of the boxes over the main window: the user first, then the
// window's title without him.
inline constexpr const char* MainFormMessageTitle = "%s — %s";
inline constexpr const char* MainFormUnsavedModulesQuestion =
    "Программные модули базы данных или проекта изменены, но ещё не сохранены на сервере данных. "
    "Сохранить изменения?";

class TActionList;
class TAddonManager;
class TContextPage;
class TEventReceiver;
class TGeoAlgManager;
class TKorvoOptions;
class TKorvoOptionsNotifyClient;
class TMapObjectExchange;
class TObjectSetManager;
class TProjectMapWindow;
class TProjectTreeView;
class TSpyMapWindow;
class TToolbarInfoManager;

// Rights on the database the actions require.
inline constexpr uint32_t MainFormExportRight = 16;
inline constexpr const char* MainFormNoExportRights = "У Вас нет прав на экспорт данных";
// Why the exchange file commands are disabled: they work on the open project.
inline constexpr const char* MainFormImportNeedsProjectText =
    "Импорт доступен, когда открыт проект: карты из файла добавляются в территорию проекта. "
    "Откройте проект в меню «Файл ▸ Проект»; если проектов ещё нет, создайте территорию и проект "
    "в проводнике базы данных («Файл ▸ Проводник базы данных»).";
inline constexpr const char* MainFormExportNeedsProjectText =
    "Экспорт доступен, когда открыт проект. Откройте проект в меню «Файл ▸ Проект».";
// The status panels' design widths; panels only grow beyond them.
inline constexpr int MainFormStatusPanelWidths[3] = {200, 50, 50};
inline constexpr int MainFormStatusPanelMargin = 30;
// The share of the screen's work area the window takes before a project
// brings its saved placement.
inline constexpr double MainFormScreenShare = 0.85;

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    // localModulesFile: the workstation's module file ("" for "Korvo.kvm"
    // beside the program).
    explicit TMainForm(QWidget* parent = nullptr, std::string localModulesFile = {});
    ~TMainForm() override;

    // Components, in the order they are made.
    QLabel* BackPanel;                 // the hint while no project is open
    QSplitter* Frame;                  // the map pane and the layer list
    QWidget* ProjectMapWindowPane;     // "Вид": the place of the project map window
    QTabWidget* ContextPages;          // "Список карт и слоев"
    QWidget* LayersPage;               // "Слои"
    QStackedWidget* CentralPages;      // BackPanel while no project, else Frame
    QStatusBar* StatusBar;
    QMenu* MenuFile;
    QMenu* MenuProject;                // "&Проект": the database's projects
    QAction* ActionsFileOpenDb;
    QAction* ActionsFileCloseDb;
    QAction* ActionsFileExit;
    QMenu* MenuTools;                  // "&Сервис"
    QAction* ActionsToolsMassOperation;
    QAction* ActionsViewsXYLocation;
    QAction* ActionsViewToggleVertexVisible;
    QAction* ActionsViewShowHideContextPages;
    TProjectTreeView* ProjectTree;     // on LayersPage
    // Menus, pop-ups and drop-down buttons the conditions and commands reach.
    QMenu* MenusViewToolbars;          // "Пане&ли инструментов"
    QMenu* MenusViewZoomList;          // "В&ыбрать масштаб"
    QMenu* MenusEditStartObjectCreation; // "&Создать"
    QMenu* MenusEditStartShapeCreation;  // "&Пририсовать"
    QAction* MenusHelpDebugSyncTables;
    QAction* MenusHelpDebugRefObjects;
    QAction* MenusHelpDebugTimeCounters;
    QMenu* ProjectPopup;
    QMenu* ZoomPopup;
    QMenu* NewObjectStylePopup;
    QMenu* AddShapeStylePopup;
    QMenu* ShapeStylePopup;
    QMenu* SemTablesPopup;
    QMenu* ExplorePopup;
    QMenu* ToolbarsPopup;
    QAction* ExploreStyle;
    QAction* ExploreLayer;
    QAction* ExploreMap;
    QToolButton* ButtonsFileProject;
    QToolButton* ButtonsEditStartObjectCreation;
    QToolButton* ButtonsEditStartShapeCreation;
    QToolButton* ButtonsEditShapeStyle;
    QToolButton* ButtonsViewShowSemTable;
    QToolBar* LayersPageBar;
    QToolButton* ButtonsAutoRefreshMapWindow;
    QToolButton* SetSelectionModeToVisibleLayersBarButton;
    QToolButton* ButtonsViewZoomList;
    QLineEdit* ZoomScale;              // the scale box of ZoomToolbar
    QMenu* SelectionHighlightPopupStub;  // the drop-down of the highlight button
    QToolButton* ButtonsViewSelectionHighlight;
    std::vector<QToolBar*> Toolbars;   // FileToolbar .. GeoAlgToolbar, in order

    // Every action of the window's action list in creation order; the action
    // of that object name, nil when there is none.
    const std::vector<QAction*>& Actions() const noexcept { return actions_; }
    QAction* Action(std::string_view name) const;
    // The window's action list ("Actions"): the actions above and those scripts add.
    TActionList* ActionList() const noexcept { return actionList_; }
    TProjectMapWindow& MapWindow() const noexcept { return *mapWindow_; }
    TGeoAlgManager& GeoAlgManager() const noexcept { return *geoAlgManager_; }
    TObjectSetManager& ObjectSetManager() const noexcept { return *objectSetManager_; }
    TToolbarInfoManager& ToolbarManager() const noexcept { return *toolbarManager_; }
    // The add-ons of the open project, bound to the map window.
    TAddonManager& AddonManager() const noexcept { return *addonManager_; }
    TSelectedObjectList& Selection() const noexcept { return *selection_; }

    // The condition rows of the actions, menus and buttons, in order.
    void BindUIContext();

    // ---- status bar
    QLabel* StatusPanel(int index) const { return statusPanels_.at(static_cast<size_t>(index)); }
    // Widens the panel to the text's width plus 30 pixels when narrower; never narrows it.
    void SetStatusPanelText(int panel, const std::string& text);
    void OnMeasureStatus(const std::string& text) { SetStatusPanelText(2, text); }

    // ---- toolbars and docks
    // Refills the pop-up list of toolbars and "Пане&ли инструментов"; the
    // filter (when set) picks the toolbars of the pop-up.
    void FillToolbarsMenu(const std::function<bool(QToolBar&)>& filter = {});
    // "&Сбросить": every toolbar on TopDock, shown; forgotten toolbars dropped.
    void ResetToolbars();
    void UpdateDockColors();
    // The frame's marked pane: ContextPages after the project tree, the map
    // window or the scale box gains or loses the focus, none while the map
    // window or the scale box has it.
    QWidget* ActivePane() const noexcept { return activePane_; }
    void OnOptionsChanged(TKorvoOptions& options, uint8_t code);
    // The toolbar layout on the data server: "<user id>\NOID\Zendrax\Korvo\ToolbarsPositions".
    std::string ToolbarLayoutKey() const;
    void LoadToolbarLayout();
    void SaveToolbarLayout();

    // ---- action effects with logic of their own
    void ActionsFilePrintExecute();
    void ActionsToolsExportXEFExecute();
    void ActionsViewThemeExecute();
    // On OK with a project open the add-ons are unloaded and started again.
    void ActionsFileAddonsExecute();
    // The application object's IKorvoApplication, for the add-ons.
    ComPtr<IUnknown> AddonManagerGetApplicationIntf();

    // ---- scripting
    // The application object of scripts and add-ons, registered as the
    // active object of its class while the window lives.
    TKorvoApplication& ApplicationObject() const noexcept { return *application_; }
    // 0 when the registration failed.
    uint32_t ActiveObjectCookie() const noexcept { return activeObjectCookie_; }
    // The workstation's, the database's and the open project's modules.
    TScriptingEngine& ApplicationEngine() const noexcept { return *appEngine_; }
    TScriptingEngine& DatabaseEngine() const noexcept { return *dbEngine_; }
    TScriptingEngine& ProjectEngine() const noexcept { return *projectEngine_; }
    const std::string& LocalModulesFile() const noexcept { return localModulesFile_; }
    // "Сохранить изменения": the workstation's file, then the database's and
    // the project's modules on the server.
    void ActionsFileScriptsSaveExecute();

    // ---- style menus (purposes of TStyleMenuPurpose)
    // Empties menu and, with a layer active, puts in one item per style of
    // the layer fit for purpose, by name, backslashes naming submenus.
    void FillStyleMenu(QMenu* menu, int32_t purpose);
    void FillStyleMenus();
    // Start creating an object or a shape of style, or stop the creation
    // that runs; change the selected shape's style.
    void StyleNewObjectClick(TStyle& style);
    void StyleAddShapeClick(TStyle& style);
    void StyleChangeClick(TStyle& style);
    // The creation items and buttons follow the layer editor's handler state.
    void OnLayerEditorStateChanged();

    // ---- scale box and zoom scales
    void UpdateZoomScaleBox();
    // Enter in the scale box: the typed scale with the view before it in
    // the history; a text that names no positive scale raises.
    void ZoomScaleKeyPress();
    // A zoom-scale item's denominator; 0 only beeps.
    void ZoomScaleItemClick(double denominator);
    // The project's list of zoom scales into both zoom-scale menus.
    void LoadZoomScales();
    const TStringList& ZoomScales() const noexcept { return zoomScales_; }
    void ActionsViewEditZoomListExecute();

    // ---- clip region
    // The clip contour (op) the one selected shape: 0 union, 1 intersection,
    // 2 difference, 3 symmetric difference; an empty clip contour becomes the shape.
    void CombineClipRegion(int32_t operation);
    void SetClipMode(uint8_t mode);
    void ClearClipRegion();
    void ActionsViewClipOptionsExecute();
    // Empty contour, mode 0, default styles, then the saved ones.
    void ResetClipRegion();

    // ---- selection highlight
    void SetSelectionHighlight(const TSelectionHighlight& settings);
    // The highlight window at point over the current settings.
    TSelectionPropertiesForm* SelectionHighlightPopupStubPopup(const QPoint& point);

    TGisDatabase& Database() noexcept { return *database_; }
    TProjectView& ProjectView() noexcept { return *projectView_; }
    TGisUIContext& UIContext() noexcept { return *uiContext_; }
    // The per-project saved window states (loaded when a project opens,
    // saved when it closes); windows add their states to it.
    TUIContextStateList& UIContextStates() noexcept { return *uiContextStates_; }

    // The last step of the window's creation: the database named on the
    // command line, the parameter help, or command 1. A failed open is
    // logged and handled by "OpenErrorOperation". The exit code when the
    // program is to end (the caller posts the quit request).
    std::optional<int> StartupOpen();

    // Posts command (never runs it at once).
    void PostCommand(int32_t command);
    // Runs command; exceptions go to ApplicationException.
    void RunCommand(int32_t command);
    // The window procedure of the hidden internal-command receiver: an
    // internal command message runs its command and is consumed (true);
    // any other message is left to the receiver (false).
    bool InternalCommandWndProc(QEvent* message);

    // Finds or makes the description, deactivates the database, logs on with
    // user and password, opens over session (nil: a new connection) and, for
    // a known database, writes the last logon. Failures of the open raise.
    void OpenDatabase(ComPtr<IKorvoClient> session, const std::string& server, const std::string& dbId,
                      const std::string& user, const std::string& password);
    void OpenDatabaseFromCommandLine(const std::string& server, const std::string& dbId, const std::string& user,
                                     const std::string& password);
    // The layer editor's request to select an object it has made: keeps the
    // pair as the pending reselection and posts the reselect command.
    void RequestReselect(const std::string& objectID, int32_t shapeIndex);
    // The open-database dialog; OpenDatabase with its choice on OK.
    void ActionsFileOpenDbExecute();
    void ActionsFileCloseDbExecute();
    // The mass operations wizard over the project view and the map window's selection.
    void ActionsToolsMassOperationExecute();

    void SetCaption(const std::string& text);
    void UpdateBackPanelHint(bool databaseActive);

    // The application's exception handling: a lost connection deactivates
    // the database once in quiet mode; anything else is logged and, with
    // the option "show-errors", shown.
    void ApplicationException(const std::exception& error);

    // The process-wide main window; nil when there is none.
    static TMainForm* Current() noexcept;
    // Closes with no question asked (a termination signal): what the close
    // path saves is saved as when the user answers "Да".
    void CloseUnattended();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    // Before closing: the module editors close (each asks about its module),
    // then one question about module changes not on the data server. "Да"
    // leaves them to the close path, which saves them (or keeps their texts
    // in a file), "Нет" forgets them; false: the program stays open.
    bool ConfirmUnsavedScriptModules();
    // Frees the windows this form owns (layout windows among them): they keep
    // its project view, map window and the open database's preferences.
    void FreeOwnedWindows();
    // Asks to save every changed print layout this form owns, as the layout
    // window's own close does; false when the user cancels.
    bool QuerySaveLayouts();
    void CreateActions();
    // The application object (locked and registered), the context-card
    // client, the database's event source and the three engines.
    void CreateScripting();
    // The workstation's modules; a failure goes to the error manager.
    void LoadApplicationModules();
    void RegisterActiveObject();
    // The application's event source, when there is one, fires; a failure
    // goes to ApplicationException.
    void FireAppEvent(void (IKorvoEventSource::*fire)());
    // Runs work; an exception goes to ApplicationException.
    void RunReported(const std::function<void()>& work);
    void DestroyScripting();
    void CreateMenus();
    void CreateToolbars();
    void CreateStatusBar();
    void ConnectActions();
    void HookMapWindow();
    void OnSelectionChanged();
    void Reselect();
    void ToggleSelectionHighlight();
    void OnStylesChanged(TStoredObject* object, int32_t code);
    void OnProjectsChanged(int32_t code);
    void OnSemTablesChanged();
    void OnLayersChanged(TStoredObject* object, int32_t code);
    void OnMapObjectsChanged(int32_t code, const std::string& objectID, bool local, uint8_t phase);
    // Command 8: the attribute tables of the active layer in SemTablesPopup.
    void FillSemTablesPopup();
    // Empties the selection without a selection notification.
    void ClearSelectionQuietly();
    // ZoomPopup and "В&ыбрать масштаб" from the zoom-scale list.
    void FillZoomScaleMenus();
    void ExploreSelectedStyle();
    void OnDatabaseEvent(int32_t code);
    void OnDatabaseActivated();
    void OnDatabaseDeactivating();
    void OnProjectViewNotification(TProjectViewOperation operation, bool param, const std::string& id);
    void OnProjectOpened();
    void OnProjectClosing();
    void OnBroadcastMessage(const std::string& text);
    void OnConnectionLost();
    bool MustChangePassword();
    void OpenLastProject();
    void FillProjectsMenu();
    // The database's display caption and the user logged on.
    std::string DatabaseCaption() const;
    void ShowCentralPage();
    // The map window's page requests: a tab of ContextPages captioned as
    // asked holds a borderless page; releasing it frees the tab and shows
    // the layers again.
    TContextPage* ProjectMapWindowRequestContextPage(const std::string& caption);
    void ProjectTreeEnter();
    void SetActivePane(QWidget* pane);
    void ProjectMapWindowReleaseContextPage(TContextPage* page);

    std::unique_ptr<TGisDatabase> database_;
    std::unique_ptr<TProjectView> projectView_;
    TProjectMapWindow* mapWindow_ = nullptr; // a child of ProjectMapWindowPane
    std::unique_ptr<TGisUIContext> uiContext_;
    std::vector<QAction*> actions_;
    TActionList* actionList_ = nullptr; // a child of the window
    std::string localModulesFile_;
    ComPtr<TKorvoApplication> application_;
    uint32_t activeObjectCookie_ = 0;
    std::unique_ptr<TContextCardsNotifyClient> cardsClient_;
    ComPtr<TScriptingEngine> appEngine_;
    ComPtr<TScriptingEngine> dbEngine_;
    ComPtr<TScriptingEngine> projectEngine_;
    std::unique_ptr<TSelectedObjectList> selection_;
    std::vector<QLabel*> statusPanels_;
    ComPtr<TMapObjectExchange> exchange_;
    std::unique_ptr<TGeoAlgManager> geoAlgManager_;
    std::unique_ptr<TObjectSetManager> objectSetManager_;
    std::unique_ptr<TToolbarInfoManager> toolbarManager_;
    std::unique_ptr<TAddonManager> addonManager_;
    std::unique_ptr<TKorvoOptionsNotifyClient> optionsClient_;
    TSpyMapWindow* spy_ = nullptr; // held by the map window's editor list
    std::unique_ptr<TArgsNotifyList<uint8_t, const TSelectedObjectItem&, int32_t, int32_t>::Client> selectionClient_;
    // The object the layer editor asked to select after it was made; empty when none is pending.
    std::string pendingReselectID_;
    int32_t pendingReselectShape_ = -1;
    std::unique_ptr<TUIContextStateList> uiContextStates_;
    TStringList zoomScales_;
    std::unique_ptr<TEventReceiver> commands_;
    TGisDatabaseNotifyClient databaseClient_;
    TProjectViewNotifyClient projectViewClient_;
    TBroadcastNotifyClient broadcastClient_;
    TDbInfoListNotifyClient dbInfoListClient_;
    TDbNotifyClient connectionClient_;
    TStoredObjectNotifyClient stylesClient_;
    TStoredObjectNotifyClient projectsClient_;
    TStoredObjectNotifyClient semTablesClient_;
    TStoredObjectNotifyClient layersClient_;
    TMapObjectsNotifyClient mapObjectsClient_;
    // Above 0 while OnSelectionChanged activates the layer of the selection.
    int selectionFollowDepth_ = 0;
    bool deactivatingLostConnection_ = false;
    bool closingUnattended_ = false;
    std::vector<QPointer<QWidget>> hiddenWindows_; // hidden while minimised
    QPointer<QWidget> activePane_;
    QMetaObject::Connection focusConnection_;
};

// The error manager's texts of a failed load of the workstation's modules
// and of a failed registration of the application object.
inline constexpr const char* MainFormModulesLoadCategory = "Загрузка";
inline constexpr const char* MainFormModulesLoadError = "Ошибка загрузки программных модулей";
inline constexpr const char* MainFormInternalError = "Внутренняя ошибка";

// The name of the root attribute that turns debug mode on for the run.
inline constexpr const char* KorvoDebugModeAttribute = "debug-mode";

} // namespace korvo

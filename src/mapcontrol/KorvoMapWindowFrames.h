// The map control's frame: in a host program it stands where the desktop's
// main window stands. It owns the database, the project view, the map window
// with the tree of maps and layers, the action list and the UI context that
// enables it, and the application object that scripts, add-ons and the host
// reach (registered as the active object of the application class from
// InitFrame to DoneFrame). The host creates the frame, calls InitFrame, and
// calls DoneFrame before it goes.
// Main thread only.
#pragma once

#include <QAction>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

struct IKorvoClient;
class TActionList;
class TAddonManager;
class TContextCardsNotifyClient;
class TContextPage;
class TEventReceiver;
class TFrameUndoAction;
class TGeoAlgManager;
class TGisUIContext;
class TKorvoApplication;
class TKorvoOptions;
class TKorvoOptionsNotifyClient;
class TMapObjectExchange;
class TObjectSetManager;
class TProjectMapWindow;
class TProjectTreeView;
class TUIContextStateList;

// The internal command that selects the object made last.
inline constexpr int32_t MapWindowFrameSelectPending = 1;
inline constexpr const char* MapWindowFrameLayersCaption = "Слои";

class TMapWindowFrame final : public QWidget {
    Q_OBJECT
public:
    explicit TMapWindowFrame(QWidget* parent = nullptr);
    // DoneFrame when the host has not called it.
    ~TMapWindowFrame() override;

    // Designed components, in declaration order.
    QSplitter* PaneFrame;             // the two panes
    TProjectMapWindow* ProjectMapWindow;
    QTabWidget* ContextPages;         // "Слои" and the editors' pages
    QWidget* LayersPage;
    TProjectTreeView* ProjectTreeView;
    QWidget* ImagePane;               // "Вид"
    QWidget* ContextPagesPane;        // "Список карт и слоев"
    TActionList* Actions;

    // Builds the frame's services; a failing registration of the application
    // object raises and leaves the frame unusable.
    void InitFrame();
    // Closes the database and takes the services down in order. A failing
    // step is logged and the rest still runs; a second call does nothing.
    void DoneFrame();

    TGisDatabase& Database() const noexcept { return *database_; }
    TProjectView& ProjectView() const noexcept { return *projectView_; }
    TSelectedObjectList& SelectedObjects() const noexcept { return *selection_; }
    TAddonManager& AddonManager() const noexcept { return *addonManager_; }
    TGisUIContext& UIContext() const noexcept { return *uiContext_; }
    TGeoAlgManager& GeoAlgManager() const noexcept { return *geoAlgManager_; }
    TObjectSetManager& ObjectSetManager() const noexcept { return *objectSetManager_; }
    TKorvoApplication* Application() const noexcept { return application_.Get(); }
    uint32_t ActiveObjectCookie() const noexcept { return activeObjectCookie_; }
    const TStringList& ZoomList() const noexcept { return zoomList_; }
    // The object to select after the next paint; empty when none.
    const std::string& PendingObjectID() const noexcept { return pendingObject_; }
    int32_t PendingShapeIndex() const noexcept { return pendingShape_; }
    // The action of that object name; nil when there is none.
    QAction* Action(std::string_view name) const;
    const std::vector<QAction*>& ActionItems() const noexcept { return actions_; }
    // Runs the command of an enabled action; its failure passes on. Nothing
    // for a disabled action or one without a command.
    void ExecuteAction(QAction& action);

    // ---- reactions (public for the host and the tests)
    // The layer editor's callback: an existing object becomes pending.
    void NewObjectCreated(const TID& objectID, int32_t shapeIndex);
    void SelectPendingObject();
    // The window procedure of the hidden command window: true when consumed.
    bool InternalCommandWndProc(QEvent* message);
    // The link found or made, the database opened over session as user, the
    // view history cleared; the last logon written for a known link.
    void OpenDatabase(ComPtr<IKorvoClient> session, const std::string& server, const std::string& password,
                      const std::string& user, const std::string& dbId);
    // Combines the visibility contour with the one selected shape: 0 union,
    // 1 intersection, 2 difference, 3 symmetric difference; an empty contour
    // becomes the shape. Nothing without exactly one selected shape.
    void ClipByShape(int32_t operation);

private:

    void CreateActions();
    void ConnectActions();
    void DefineActionConditions();
    void HookEditors();
    void RegisterApplication();
    void PostCommand(int32_t command);
    void FireAppEvent(void (IKorvoEventSource::*fire)());
    void ActionsFileOpenDbExecute();
    void ActionsViewEditZoomListExecute();
    void OnDatabaseEvent(int32_t code);
    void OnProjectViewNotification(TProjectViewOperation operation, bool param, const std::string& id);
    void ProjectOpened();
    void ProjectClosing();
    void OnSelectionNotify(uint8_t code);
    void SetSelectionValues(bool onlyChanged);
    void OnOptionsChanged(TKorvoOptions& options, uint8_t code);
    void UpdateActiveSubject();
    void UpdateCanUndoZoom();
    void OnFocusChanged(QWidget* now);
    TContextPage* RequestContextPage(const std::string& caption);
    void ReleaseContextPage(TContextPage* page);
    // Runs step; an exception is logged under place and the caller goes on.
    static void RunLogged(const char* place, const std::function<void()>& step);

    std::unique_ptr<TGisDatabase> database_;
    std::unique_ptr<TProjectView> projectView_;
    std::unique_ptr<TAddonManager> addonManager_;
    std::unique_ptr<TSelectedObjectList> selection_;
    std::vector<QAction*> actions_;
    std::map<QAction*, std::function<void()>> commands_;
    std::unique_ptr<TEventReceiver> commandWindow_;
    std::string pendingObject_;
    int32_t pendingShape_ = -1;
    TStringList zoomList_;
    std::unique_ptr<TGeoAlgManager> geoAlgManager_;
    std::unique_ptr<TObjectSetManager> objectSetManager_;
    std::unique_ptr<TGisUIContext> uiContext_;
    std::unique_ptr<TUIContextStateList> uiContextStates_;
    ComPtr<TKorvoApplication> application_;
    uint32_t activeObjectCookie_ = 0;
    bool locked_ = false;
    std::unique_ptr<TKorvoOptionsNotifyClient> optionsClient_;
    std::unique_ptr<TArgsNotifyList<uint8_t, const TSelectedObjectItem&, int32_t, int32_t>::Client> selectionClient_;
    std::unique_ptr<TContextCardsNotifyClient> cardsClient_;
    TMapObjectsNotifyClient mapObjectsClient_;
    TStoredObjectNotifyClient storedObjectsClient_;
    TGisDatabaseNotifyClient databaseClient_;
    TProjectViewNotifyClient projectViewClient_;
    ComPtr<TMapObjectExchange> exchange_;
    std::unique_ptr<TFrameUndoAction> undoAction_;
    bool initialized_ = false;
    bool done_ = false;
    QMetaObject::Connection focusConnection_;
};

} // namespace korvo

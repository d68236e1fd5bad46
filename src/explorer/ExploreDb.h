// The database explorer window: the tree of the database's objects (left
// pane "Объекты"), the focused object's page (right pane "Параметры"), the
// status path and the toolbar of the explorer's commands. An empty tree
// shows a one-line hint; the tree's context menu adds to the focused item's
// own entries the toolbar's commands that the item allows (at the top
// level: new area, new reference book). One window at a time; it closes,
// storing its bounds, when its project view closes or its database goes
// inactive. The commands themselves live in TGisDbBrowser.
#pragma once

#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "explorer/DbBrowsers.h"
#include "explorer/ExplorerImages.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "scripting/ZeWindowsImpl.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;

namespace korvo {

inline constexpr const char* ExplorerWindowName = "ExplorerWindow";
inline constexpr const char* ExplorerBoundsPref = "DbExploreWindowPos";
// Shown in the tree while it has no item.
inline constexpr const char* ExplorerEmptyTreeHint =
    "Создайте территорию: «Создать территорию» на панели или в контекстном меню";

class TExploreDbForm : public TZeForm {
    Q_OBJECT
public:
    TExploreDbForm(QObject* owner, QWidget* parentWnd);
    ~TExploreDbForm() override;

    void Init(TProjectView* view);

    TGisDbBrowser& Browser() const noexcept { return *browser_; }
    TBrowsingTreeView* Tree = nullptr;
    QScrollArea* PropertiesBox = nullptr;
    QLabel* StatusPath = nullptr;
    // The hint over the tree while it has no item, wrapped to the tree's width.
    QLabel* EmptyHint = nullptr;
    QToolBar* ToolBar = nullptr;
    QMenu* ContextMenu = nullptr;
    // The named actions ("NewProjectAction" ...).
    QAction* Action(const std::string& name) const;
    void UpdateActions();
    // Apply and revert enabled exactly while the page is modified.
    void UpdateApplyState();
    // Writes the window's bounds to the preference "DbExploreWindowPos".
    void StoreBounds();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Lays the empty-tree hint out again when the tree's viewport is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The action's image is its ExplorerActionIcon.
    QAction* AddAction(const char* name, const char* caption, const char* hint, const QKeySequence& shortcut,
                       std::function<void()> run);
    void TreeFocusChanged();
    // The focused item's path in the status bar.
    void ShowFocusedPath();
    void RunFind();
    void UpdateEmptyTreeHint();
    // The hint across the viewport's width, as tall as its wrapped lines.
    void PlaceEmptyTreeHint();
    // Before the context menu shows: after the item's own entries, the
    // toolbar's commands the item allows (at the top level, what it creates).
    void AddCommandsToContextMenu();

    std::unique_ptr<TGisDbBrowser> browser_;
    QObject* actions_ = nullptr;
    std::map<std::string, QAction*> actionByName_;
    std::vector<QPointer<QAction>> contextExtras_;
    QPointer<QAction> contextSeparator_;
    TProjectView* projectView_ = nullptr;
    TGisDatabase* database_ = nullptr;
    std::unique_ptr<TProjectViewNotifyClient> viewNotify_;
    std::unique_ptr<TGisDatabaseNotifyClient> dbNotify_;
};

// Opens the single explorer window or brings it forward; objectID (may be
// empty) is focused now or as soon as its item appears.
TExploreDbForm* ShowExploreDbForm(TProjectView* view, const std::string& objectID);
// The unit's start-up: the layer editor's "Стиль" command opens the explorer
// through ShowExploreDbForm.
void InitExploreDbUnit();
// The open window, nullptr when none.
TExploreDbForm* ExploreDbForm();
// Frees the open window, if any, its bounds stored first as closing does.
void FreeExploreDbForm();

} // namespace korvo

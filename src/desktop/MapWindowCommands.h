// The commands a window over a project map window offers, shared by the
// desktop's main window and the map control's frame: the effects of the
// actions both carry under the same names, and the steps with logic of
// their own (printing, export, the add-on modules, opening a database).
// Main thread only.
#pragma once

#include <QEvent>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QTabWidget;
class QWidget;

namespace korvo {

class TAddonManager;
class TContextPage;
class TGeoAlgManager;
class TGisDatabase;
class TKorvoApplication;
class TLayerEditor;
class TObjectSetManager;
class TProjectMapWindow;
class TProjectView;
class TSelectedObjectList;
struct TOpenDbChoice;

// What the shared commands work on; none owned, all set.
struct TMapWindowCommandParts {
    TGisDatabase* Database = nullptr;
    TProjectView* ProjectView = nullptr;
    TProjectMapWindow* MapWindow = nullptr;
    TSelectedObjectList* Selection = nullptr;
    TGeoAlgManager* GeoAlg = nullptr;
    TObjectSetManager* ObjectSets = nullptr;
    QWidget* Parent = nullptr; // of the modal dialogs
    std::function<bool()> SelectCrossed;
};

using TMapWindowCommand = std::pair<const char*, std::function<void()>>;
// The effects by action name.
std::vector<TMapWindowCommand> MapWindowCommands(const TMapWindowCommandParts& parts);

// The right to export data (operation bit 16 of the database's control).
inline constexpr uint32_t MapWindowExportRight = 16;
inline constexpr const char* MapWindowNoExportRights = "У Вас нет прав на экспорт данных";

// The layer editor back to plain selection when it is in state, else start.
void ToggleLayerHandler(TLayerEditor& editor, int32_t state, const std::function<void()>& start);
// The selection's world bounds (the first object's shape only when
// firstShape), when there are any, shown with fitMode.
void FitSelectionBounds(TProjectMapWindow& window, bool firstShape, int fitMode);
// A layout window of the application; with a project open it holds a map
// figure of the window's centre and scale 0.01 inside the page. Shown.
void ShowPrintLayout(TKorvoApplication& application, TProjectView& view, TProjectMapWindow& window);
// The export wizard; without the export right raises MapWindowNoExportRights.
void ShowMapWindowExport(TGisDatabase& database, TProjectView& view, TProjectMapWindow& window, QWidget* parent);
// The add-on modules dialog; on OK the lists are written back and, with a
// project open, the add-ons start again.
void EditAddonModules(QWidget* parent, TGisDatabase& database, const TProjectView& view, TAddonManager& addons);
// The open-database dialog at the last logon; true on OK with choice filled.
bool ExecuteLastLogonOpenDbForm(TGisDatabase& database, TOpenDbChoice& choice);
// 1 active layer, 2 active vector map, 3 another active map, 0 nothing.
int32_t ActiveSubjectOf(const TProjectView& view);
// The map mapID was activated and no layer activation follows: a raster
// map or a vector map without layers.
bool MapActivationIsComplete(const TProjectView& view, const std::string& mapID);

// An internal command as the window's hidden command receiver gets it: the
// registered message "KORVO_INTERNAL_COMMAND" with the command number.
class TInternalCommandEvent final : public QEvent {
public:
    explicit TInternalCommandEvent(int32_t command);
    const int32_t Command;
};

// An editor's page: a borderless page on a new tab of pages captioned
// caption, made the current one, and pages' title the caption.
TContextPage* AddContextPageTab(QTabWidget& pages, const std::string& caption);
// Back to layersPage; the tab of page, when pages has it, is freed once the
// event loop is back (the page may be releasing itself).
void RemoveContextPageTab(QTabWidget& pages, TContextPage* page, QWidget* layersPage);

} // namespace korvo

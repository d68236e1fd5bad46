// The add-on manager of the main window: while a project is open it holds the
// add-ons that the configuration lists (the program-wide ones, then those of
// the open database), shows their macros as menu items and toolbar buttons,
// forwards project, selection and map-object changes to them as numbered
// events, and runs a macro when its item or button is clicked. It is also the
// host of the add-on services, whose outer object it owns.
//
// Events (bits of an add-on's event mask): 1 project opened, 2 project about
// to close, 4 map or layer activated, 8 maps or layers added or reordered,
// 16 / 32 object added to / removed from the selection, 64 / 128 / 256 map
// object created / deleted / changed, 512 macros collected, 1024 macros about
// to be released; bit 2048 asks for the full form of 64, 128 and 256.
//
// Add-ons are in-process shared libraries, created by class identifier
// through the COM core (which finds the library registered for the class).
// Exactly one manager exists at a time. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Q7AddonD.h"
#include "desktop/Q7AddonWrappers.h"
#include "editing/ProjectMapWindows.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "remote/DbClients.h"

class QMainWindow;

namespace korvo {

class TQ7AddonManOuter;
class TToolbarInfoManager;

// Events and keys of their parameters.
enum TAddonEvent : int32_t {
    aeProjectOpened = 1,
    aeProjectClosing = 2,
    aeActivated = 4,
    aeStructureChanged = 8,
    aeSelected = 16,
    aeDeselected = 32,
    aeObjectCreated = 64,
    aeObjectDeleted = 128,
    aeObjectChanged = 256,
    aeMacrosCollected = 512,
    aeMacrosReleasing = 1024,
    aeFullObjectEvents = 2048,
};
enum TAddonParamKey : int32_t {
    apkProjectID = 1,
    apkLayerID = 3,
    apkObjectID = 4,
    apkShapeIndex = 5,
    apkLocal = 6,
    apkPending = 7,
};
// The value of BitmapMode whose macros give bitmap handles.
inline constexpr int32_t AddonBitmapHandleMode = 256;
// The largest BMP image a macro may give through the stream.
inline constexpr uint32_t AddonBitmapMaxBytes = 16u << 20;

inline constexpr const char* AddonStreamSeekErrorText = "Ошибка при установке позиции OLE-потока";
inline constexpr const char* AddonStreamReadErrorText = "Ошибка при чтении из OLE-потока";

// One loaded add-on: its reference and the record it gave. With bit 2048 in
// the add-on's mask, bits 64, 128 and 256 are not kept.
class TQ7AddonInfo {
public:
    // Asks GetInfo at once; its failure raises EHResultError.
    explicit TQ7AddonInfo(ComPtr<IQ7AddOn> addon);

    TQ7AddOn& AddOn() noexcept { return addon_; }
    const TQ7AddonInfoRec& Info() const noexcept { return info_; }

private:
    TQ7AddOn addon_;
    TQ7AddonInfoRec info_{};
};

// One collected macro; its index in the manager's list is the Tag of its
// menu item and of its button.
struct TQ7MacroInfo {
    ComPtr<IQ7AddOn> AddOn;
    int32_t MacroID = 0;
    std::string Hint;
    std::string MenuPath;
    int32_t ShortCut = 0;
    std::string ToolbarName;
    std::string ButtonGroup;
    QPixmap Glyph; // null: no glyph
};

// A menu item made for a macro or for a level of a menu path; it owns the
// menu of its children.
class TAddonMenuItem final : public QAction {
    Q_OBJECT
public:
    TAddonMenuItem(const QString& caption, QObject* parent) : QAction(caption, parent) {}
    ~TAddonMenuItem() override;

    // The menu of the item's children, made on first use.
    QMenu* SubMenu();

    int32_t Tag = -1;
    bool Bound = false; // the click handler is connected

private:
    std::unique_ptr<QMenu> subMenu_;
};

class TAddonToolbar final : public QToolBar {
    Q_OBJECT
public:
    using QToolBar::QToolBar;
};

class TAddonToolbarSep final : public QAction {
    Q_OBJECT
public:
    explicit TAddonToolbarSep(QObject* parent) : QAction(parent) { setSeparator(true); }
};

class TAddonToolbarBtn final : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

    int32_t Tag = -1;
    std::string Group;
};

// Captions of menu items name the same item: never for "-"; else without
// any "&", trimmed, compared ignoring case.
bool SameMenuCaption(const std::string& a, const std::string& b);
// "Addon" followed by each windows-1251 byte of caption as two upper-case
// hexadecimal digits.
std::string MakeAddonToolbarName(const std::string& caption);
// Whether an add-on of kept mask takes event.
bool AddonTakesEvent(int32_t mask, int32_t event);

class TAddonManager final : public QObject, public TAddonHost {
public:
    using TOnGetApplicationIntf = std::function<ComPtr<IUnknown>()>;

    // Becomes the one manager (Current).
    TAddonManager();
    // The add-ons are released without a further call.
    ~TAddonManager() override;
    TAddonManager(const TAddonManager&) = delete;
    TAddonManager& operator=(const TAddonManager&) = delete;

    // The live manager; nil when there is none.
    static TAddonManager* Current() noexcept;

    // Not owned; may be nil.
    TToolbarInfoManager* ToolbarManager = nullptr;
    // The program's automation application object as its IKorvoApplication.
    TOnGetApplicationIntf OnGetApplicationIntf;
    void SetMapWindow(TProjectMapWindow* mapWindow);
    // Takes the project view and its database from the map window and
    // subscribes to the project view and to the map-object changes.
    void Loaded();

    TQ7AddonManOuter& Outer() const noexcept { return *outer_; }
    const std::vector<std::unique_ptr<TQ7AddonInfo>>& Addons() const noexcept { return addons_; }
    const std::vector<std::unique_ptr<TQ7MacroInfo>>& Macros() const noexcept { return macros_; }

    // Collects the macros and builds their items and buttons; a failure is
    // shown and ends the start.
    void StartAddons();
    // Removes the items and buttons, then (also after a failure) releases the
    // add-ons and frees unused libraries.
    void UnloadAddons();
    // The add-ons of the program (databaseID empty) or of a database, in
    // configuration order; modules that are inactive, cannot be created or do
    // not answer IQ7AddOn are skipped. A failing GetInfo raises.
    void LoadAddons(const std::string& databaseID);
    void CollectAddonMacros();
    void BuildAddonToolbars();
    void RemoveAddonUI();
    void ReleaseAddons();

    // Params nil: an empty list. Every add-on that takes event gets the same
    // list; a failure of one is shown and the next follows.
    void FireEvent(int32_t event, IQ7ParamsList* params);
    // Some add-on's kept mask has a bit of mask.
    bool AnyAddonWants(int32_t mask) const;
    // The macro's click: a menu item's or a button's Tag.
    void MacroClick(QObject* sender);
    // A failure raises EHResultError with the add-on's text.
    void RunMacro(int32_t index);

    // TAddonHost
    TGisDatabase& Database() override;
    TProjectView& ProjectView() override;
    TProjectMapWindow* MapWindow() override;
    TSelectedObjectList* SelectedObjects() override;
    uint64_t MainWindowId() override;
    uint64_t ApplicationWindowId() override;
    ComPtr<IUnknown> ApplicationIntf() override;

private:
    void ProjectViewNotify(TProjectViewOperation operation);
    void SelectionNotify(uint8_t code, const TSelectedObjectItem& item, int32_t shapeIndex);
    void MapObjectsNotify(int32_t code, const std::string& objectID, bool local, bool pending,
                          const std::string& layerID);
    void ProjectOpened();
    void ProjectClosing();
    void FireProjectEvent(int32_t event);
    QPixmap LoadMacroBitmap(TQ7AddOn& addon, int32_t bitmapID, int32_t bitmapMode);
    // The map window's form; nil without one.
    QMainWindow* ParentForm() const;
    void AddMacroMenuItem(QMainWindow& form, int32_t index);
    void AddMacroButton(QMainWindow& form, int32_t index, bool& newRow);

    QPointer<TProjectMapWindow> mapWindow_;
    TProjectView* projectView_ = nullptr;
    TGisDatabase* database_ = nullptr;
    TProjectViewNotifyClient projectViewClient_;
    TSelectedObjectsNotifyClient selectionClient_;
    TMapObjectsNotifyClient mapObjectsClient_;
    std::unique_ptr<TQ7AddonManOuter> outer_;
    std::vector<std::unique_ptr<TQ7AddonInfo>> addons_;
    std::vector<std::unique_ptr<TQ7MacroInfo>> macros_;
};

} // namespace korvo

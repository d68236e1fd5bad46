// The add-on manager (see the header).
#include "desktop/AddonManager.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <algorithm>
#include <cstring>

#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/VirtualKeys.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonMapView.h"
#include "desktop/Q7AddonOuter.h"
#include "layouts/ToolbarInfos.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "platform/CodePages.h"
#include "platform/ComStreams.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Gdi.h"
#include "remote/DbInfo.h"

namespace korvo {

namespace {

// The constructor points this at the newest manager, and the destructor clears it only when it
// still names the one being destroyed, so a later manager stays current after an earlier one goes.
TAddonManager* currentManager = nullptr;

// AddonTakesEvent and the TQ7AddonInfo constructor treat these three bits as one group that
// aeFullObjectEvents stands in for; a new kind of object event has to join both this mask and the
// table in MapObjectEvent.
constexpr int32_t kObjectEventBits = aeObjectCreated | aeObjectDeleted | aeObjectChanged;

// The events of the project view's operations; 0: none.
int32_t ProjectViewEvent(TProjectViewOperation operation) {
    // Opening and closing never get here, because ProjectViewNotify handles them first; an
    // operation that yields 0 sends no event.
    switch (operation) {
    case pvoActivateMap:
    case pvoActivateLayer:
        return aeActivated;
    case pvoAddMap:
    case pvoAddLayer:
    case pvoReorderMaps:
    case pvoReorderLayers:
        return aeStructureChanged;
    default:
        return 0;
    }
}

// The events of map-object codes 0 created, 1 changed, 2 deleted; 0: none.
int32_t MapObjectEvent(int32_t code) {
    // The index is the notification code, so the order matters: code 1 gives aeObjectChanged and
    // code 2 gives aeObjectDeleted. Codes outside 0 to 2 give 0, which MapObjectsNotify takes as
    // nothing to do.
    constexpr int32_t events[] = {aeObjectCreated, aeObjectChanged, aeObjectDeleted};
    return code >= 0 && code < 3 ? events[code] : 0;
}

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

ComPtr<IQ7ParamsListImp> NewParams() {
    return ComPtr<IQ7ParamsListImp>(new IQ7ParamsListImp);
}

// The failure that ended a step, shown as an exception reaching the loop.
void ShowAddonError(const std::exception& error) {
    ShowFormError(error);
}

// Runs step; a failure is shown and the caller goes on.
template <class Step>
void Guarded(Step&& step) {
    // Only descendants of std::exception stop here; anything else passes on to the caller.
    try {
        step();
    } catch (const std::exception& error) {
        ShowAddonError(error);
    }
}

// The pixmap of a bitmap handle of the program's process.
QPixmap CopyBitmapHandle(int32_t handle) {
    BITMAP bitmap;
    if (!GetObject(HBITMAP(handle), bitmap) || bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0) return {};
    // The negative height asks for rows from the top down, the order QImage keeps them in; a
    // positive one would turn the picture upside down. With 32 bits per pixel a row needs no
    // padding in either layout (3 pixels take 12 bytes in both), so the rows can be written
    // straight into the image.
    BITMAPINFO info{};
    info.bmiHeader.biWidth = bitmap.bmWidth;
    info.bmiHeader.biHeight = -bitmap.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    QImage image(bitmap.bmWidth, bitmap.bmHeight, QImage::Format_RGB32);
    if (GetDIBits(0, HBITMAP(handle), 0, unsigned(bitmap.bmHeight), image.bits(), &info, DIB_RGB_COLORS) == 0)
        return {};
    return QPixmap::fromImage(image);
}

void SeekStreamStart(IStream& stream) {
    if (Failed(stream.Seek(0, STREAM_SEEK_SET, nullptr))) throw Exception(AddonStreamSeekErrorText);
}

// Exactly count bytes of stream into buffer.
void ReadStream(IStream& stream, void* buffer, uint32_t count) {
    // A stream may report success and still deliver fewer bytes, so the count actually read is
    // checked as well as the result.
    uint32_t read = 0;
    if (Failed(stream.Read(buffer, count, &read)) || read < count) throw Exception(AddonStreamReadErrorText);
}

// The bytes of stream after its current position.
uint64_t StreamBytesLeft(IStream& stream) {
    // Notes the position, seeks to the end to learn the size, then seeks back so that the caller's
    // next read continues where it was. In a stream of 104 bytes with the 4-byte count already
    // read, the answer is 100.
    uint64_t position = 0;
    uint64_t end = 0;
    if (Failed(stream.Seek(0, STREAM_SEEK_CUR, &position)) || Failed(stream.Seek(0, STREAM_SEEK_END, &end)) ||
        Failed(stream.Seek(int64_t(position), STREAM_SEEK_SET, nullptr)))
        throw Exception(AddonStreamSeekErrorText);
    return end > position ? end - position : 0;
}

// The captions of a menu path.
std::vector<std::string> MenuPathCaptions(const std::string& path) {
    // Each backslash separates two captions, and the remainder after the last one is added even
    // when empty: "A\B" gives "A" and "B", while "A\" gives "A" and an empty caption.
    std::vector<std::string> captions;
    size_t start = 0;
    for (size_t end; (end = path.find('\\', start)) != std::string::npos; start = end + 1)
        captions.push_back(path.substr(start, end - start));
    captions.push_back(path.substr(start));
    return captions;
}

// The children of a menu item: the menu bar's items, or the
// item's menu (none for an item without one).
QList<QAction*> MenuChildren(QMenuBar& bar, QAction* item) {
    // A null item stands for the top level, which is how AddMacroMenuItem starts its walk.
    if (!item) return bar.actions();
    return item->menu() ? item->menu()->actions() : QList<QAction*>();
}

// Every add-on item without children under items, depth first from the last.
void FreeAddonMenuItems(const QList<QAction*>& items) {
    // Submenus are emptied before their parent is tested, so an add-on item whose last child was
    // just deleted goes in the same pass. Program items are searched but kept, and an add-on item
    // that still holds one of them stays too. The list is separate from the menu's own, so
    // deleting actions does not disturb the loop.
    for (qsizetype i = items.size(); i-- > 0;) {
        QAction* item = items[i];
        if (item->menu()) FreeAddonMenuItems(item->menu()->actions());
        if (!dynamic_cast<TAddonMenuItem*>(item)) continue;
        if (!item->menu() || item->menu()->actions().isEmpty()) delete item;
    }
}

// The add-on's controls of toolbar from the last to the first; an add-on
// toolbar left without controls goes too.
void FreeAddonToolbarControls(QToolBar& toolbar) {
    // The loop runs over its own copy of the action list, since deleting an action also takes it
    // off the toolbar.
    const QList<QAction*> actions = toolbar.actions();
    for (qsizetype i = actions.size(); i-- > 0;) {
        QAction* action = actions[i];
        // A button is recognised by its widget, but it is the action that gets deleted:
        // insertWidget wrapped the button in a widget action that owns it, so the button goes
        // along.
        if (dynamic_cast<TAddonToolbarSep*>(action) || qobject_cast<TAddonToolbarBtn*>(toolbar.widgetForAction(action)))
            delete action;
    }
    // The reference is dead after this delete, so a caller must not touch the toolbar again.
    if (dynamic_cast<TAddonToolbar*>(&toolbar) && toolbar.actions().isEmpty()) delete &toolbar;
}

// The form's toolbars docked at the top, in the order of the form's children.
std::vector<QToolBar*> TopDockToolbars(QMainWindow& form) {
    std::vector<QToolBar*> toolbars;
    for (QToolBar* toolbar : form.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (!toolbar->isFloating() && form.toolBarArea(toolbar) == Qt::TopToolBarArea) toolbars.push_back(toolbar);
    return toolbars;
}

// The rightmost button of group on toolbar; nil when there is none.
QAction* LastGroupButton(QToolBar& toolbar, const std::string& group) {
    // Every match replaces the one before, so the result is the last in toolbar order. Case does
    // not matter, and buttons with an empty group name form a group of their own.
    QAction* last = nullptr;
    for (QAction* action : toolbar.actions()) {
        const auto* button = qobject_cast<TAddonToolbarBtn*>(toolbar.widgetForAction(action));
        if (button && AnsiSameText(button->Group, group)) last = action;
    }
    return last;
}

// The action after action on toolbar; nil at the end.
QAction* ActionAfter(QToolBar& toolbar, QAction* action) {
    // The null result suits insertWidget, which then appends at the end.
    const QList<QAction*> actions = toolbar.actions();
    const qsizetype index = actions.indexOf(action);
    return index >= 0 && index + 1 < actions.size() ? actions[index + 1] : nullptr;
}

} // namespace

// ---- Helpers

bool SameMenuCaption(const std::string& a, const std::string& b) {
    // A separator caption matches nothing, so each "-" in a menu path adds a new item instead of
    // reusing one that is there.
    if (a == "-") return false;
    // Accelerator marks and outer spaces are dropped before the comparison without case, so "&File
    // " and "file" count as the same item.
    const auto plain = [](std::string text) {
        std::erase(text, '&');
        return Trim(text);
    };
    return AnsiSameText(plain(a), plain(b));
}

// Each CP1251 byte of the caption becomes two hex digits, so any caption gives a plain ASCII name,
// and the same caption gives the same name every time: "Map" has the bytes 4D 61 70 and becomes
// "Addon4D6170". The name is never empty, which RemoveAddonUI relies on when it picks toolbars to
// clear.
std::string MakeAddonToolbarName(const std::string& caption) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string name = "Addon";
    for (const char c : Utf8ToCp1251(caption)) {
        const auto byte = uint8_t(c);
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

// An add-on whose mask holds aeFullObjectEvents takes all three object events even though their
// own bits are cleared from its mask; for other events only the direct bit counts.
bool AddonTakesEvent(int32_t mask, int32_t event) {
    return (mask & event) != 0 || ((event & kObjectEventBits) != 0 && (mask & aeFullObjectEvents) != 0);
}

// ---- TQ7AddonInfo

TQ7AddonInfo::TQ7AddonInfo(ComPtr<IQ7AddOn> addon) {
    addon_.Intf = std::move(addon);
    info_ = addon_.GetInfo();
    // With the single bits cleared, AnyAddonWants asked about one object event does not count an
    // add-on that takes the full form.
    if (info_.EventMask & aeFullObjectEvents) info_.EventMask &= ~kObjectEventBits;
}

// ---- UI classes

TAddonMenuItem::~TAddonMenuItem() {
    // Unhooks the menu before the subMenu_ member is destroyed, so the action is not left pointing
    // at a deleted menu.
    setMenu(nullptr);
}

QMenu* TAddonMenuItem::SubMenu() {
    // The menu is created on first need and owned by the item, so an item that never gets children
    // stays a plain clickable command.
    if (!subMenu_) {
        subMenu_ = std::make_unique<QMenu>(text());
        setMenu(subMenu_.get());
    }
    return subMenu_.get();
}

// ---- TAddonManager

TAddonManager::TAddonManager()
    : projectViewClient_([this](TProjectView*, TProjectViewOperation operation, bool,
                                const std::string&) { ProjectViewNotify(operation); },
                         true),
      selectionClient_([this](uint8_t code, const TSelectedObjectItem& item, int32_t,
                              int32_t shapeIndex) { SelectionNotify(code, item, shapeIndex); },
                       true),
      mapObjectsClient_([this](int32_t code, const std::string& objectID, bool local, uint8_t phase, int32_t,
                               const std::string& layerID) {
          // The phase is reduced to a flag here: any value other than 0 counts as pending.
          MapObjectsNotify(code, objectID, local, phase != 0, layerID);
      },
                        true) {
    currentManager = this;
    outer_ = std::make_unique<TQ7AddonManOuter>(*this);
    // The manager holds a reference of its own beside the owning pointer, so add-ons that take and
    // release theirs in pairs do not bring the count down to zero.
    outer_->AddRef();
}

TAddonManager::~TAddonManager() {
    // The clients are detached first so that no notification reaches a manager that is half torn
    // down. The macros go before the add-ons because each holds a reference to its add-on, and the
    // outer object goes last because add-ons were given its interface in Connect.
    projectViewClient_.DetachAll();
    selectionClient_.DetachAll();
    mapObjectsClient_.DetachAll();
    macros_.clear();
    addons_.clear();
    outer_.reset();
    if (currentManager == this) currentManager = nullptr;
}

TAddonManager* TAddonManager::Current() noexcept {
    return currentManager;
}

void TAddonManager::SetMapWindow(TProjectMapWindow* mapWindow) {
    mapWindow_ = mapWindow;
}

void TAddonManager::Loaded() {
    // SetMapWindow has to come before this call; without a window nothing is attached. The
    // database is taken from the project view, so without a view there is no database either.
    if (!mapWindow_) return;
    projectView_ = mapWindow_->ProjectView();
    database_ = projectView_ ? projectView_->Database() : nullptr;
    if (projectView_) projectView_->NotifyList().AddClient(&projectViewClient_);
    if (database_) database_->DbClient().MapObjectsNotifyList.AddClient(&mapObjectsClient_);
}

// ---- The host

TGisDatabase& TAddonManager::Database() {
    // Outside callers get a valid reference or an exception; the code in this class tests
    // database_ itself where a missing database is acceptable.
    if (!database_) throw EInvalidOperation("Нет базы данных");
    return *database_;
}

TProjectView& TAddonManager::ProjectView() {
    if (!projectView_) throw EInvalidOperation("Нет вида проекта");
    return *projectView_;
}

TProjectMapWindow* TAddonManager::MapWindow() {
    return mapWindow_.data();
}

TSelectedObjectList* TAddonManager::SelectedObjects() {
    return mapWindow_ ? mapWindow_->SelectedObjects() : nullptr;
}

uint64_t TAddonManager::MainWindowId() {
    if (!mapWindow_) return 0;
    // When the map window does not sit in a main window, its own ID is given instead of the
    // form's.
    QWidget* form = ParentForm();
    return uint64_t(form ? form->winId() : mapWindow_->winId());
}

uint64_t TAddonManager::ApplicationWindowId() {
    QWidget* form = ApplicationExists() ? Application().MainForm() : nullptr;
    return form ? uint64_t(form->winId()) : 0;
}

ComPtr<IUnknown> TAddonManager::ApplicationIntf() {
    return OnGetApplicationIntf ? OnGetApplicationIntf() : ComPtr<IUnknown>();
}

QMainWindow* TAddonManager::ParentForm() const {
    return mapWindow_ ? qobject_cast<QMainWindow*>(mapWindow_->window()) : nullptr;
}

// ---- Start and unload

void TAddonManager::StartAddons() {
    // Both steps share one guard, so a failure that escapes collecting also skips building the
    // menus and buttons. Failures of a single add-on in Connect or GetMacros are caught further in
    // and do not get this far.
    Guarded([this] {
        CollectAddonMacros();
        BuildAddonToolbars();
    });
}

void TAddonManager::UnloadAddons() {
    // The controls go first because their tags index macros_, which ReleaseAddons clears. If
    // removing them fails, the add-ons are still released before the exception goes on. Unused
    // libraries are freed only after the add-on references held here are dropped.
    try {
        RemoveAddonUI();
    } catch (...) {
        ReleaseAddons();
        CoFreeUnusedLibraries();
        throw;
    }
    ReleaseAddons();
    CoFreeUnusedLibraries();
}

void TAddonManager::LoadAddons(const std::string& databaseID) {
    TModuleList modules;
    modules.LoadFromConfig(databaseID);
    for (int i = 0; i < modules.Count(); ++i) {
        const TModuleInfo& module = *modules.GetItem(i);
        TGUID clsid;
        // Every check in this loop skips just the one module, so an inactive, malformed or
        // unregistered add-on does not keep the others from loading.
        if (!module.Active || !TryStringToGUID(module.ClsID, clsid)) continue;
        ComPtr<IUnknown> object;
        if (Failed(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Put()))) ||
            !object)
            continue;
        ComPtr<IQ7AddOn> addon;
        if (Failed(object->QueryInterface(IID_IQ7AddOn, reinterpret_cast<void**>(addon.Put()))) || !addon) continue;
        addons_.push_back(std::make_unique<TQ7AddonInfo>(std::move(addon)));
    }
}

void TAddonManager::CollectAddonMacros() {
    LoadAddons("");
    // Add-ons from the database's list are placed after those loaded before them, and addons_
    // order is the order of connecting, of collecting macros and of receiving events.
    if (database_ && database_->DbInfo()) LoadAddons(database_->DbInfo()->ID);
    ComPtr<IQ7AddOnManager> manager;
    outer_->QueryInterface(IID_IQ7AddOnManager, reinterpret_cast<void**>(manager.Put()));
    for (size_t i = 0; i < addons_.size(); ++i) {
        TQ7AddonInfo& info = *addons_[i];
        // The guard is per add-on: if reading a macro fails, the rest of that add-on's macros are
        // skipped, those already stored stay, and the next add-on is still connected.
        Guarded([&] {
            info.AddOn().Connect(manager.Get());
            TQ7MacroAttrsList list{info.AddOn().GetMacros()};
            if (!list.Intf) return;
            const int32_t count = list.GetCount();
            for (int32_t j = 0; j < count; ++j) {
                const TQ7MacroAttrs attrs = list.GetItem(j);
                auto macro = std::make_unique<TQ7MacroInfo>();
                // Each macro keeps its own reference to the add-on, which RunMacro calls through.
                macro->AddOn = info.AddOn().Intf;
                macro->MacroID = attrs.MacroID;
                macro->Hint = ShortStringToText(attrs.Hint);
                macro->MenuPath = ShortStringToText(attrs.MenuPath);
                macro->ShortCut = attrs.ShortCut;
                macro->ToolbarName = ShortStringToText(attrs.ToolbarName);
                macro->ButtonGroup = ShortStringToText(attrs.ButtonGroup);
                macro->Glyph = LoadMacroBitmap(info.AddOn(), attrs.BitmapID, info.Info().BitmapMode);
                macros_.push_back(std::move(macro));
            }
        });
    }
    // Sent before BuildAddonToolbars runs, so no add-on menu items or buttons exist yet when
    // add-ons receive it.
    FireEvent(aeMacrosCollected, nullptr);
}

QPixmap TAddonManager::LoadMacroBitmap(TQ7AddOn& addon, int32_t bitmapID, int32_t bitmapMode) {
    // A macro without a bitmap, or whose bitmap fails to load, gets an empty pixmap and is kept;
    // the failure is only shown.
    if (bitmapID == 0) return {};
    try {
        if (bitmapMode == AddonBitmapHandleMode) return CopyBitmapHandle(bitmapID);
        const ComPtr<IStream> stream = CreateStreamOnMemory();
        SeekStreamStart(*stream);
        if (!addon.GetMacroBitmap(stream.Get(), bitmapID)) return {};
        // The add-on's writing moved the position, so the stream is rewound before reading. It
        // holds a 32-bit byte count followed by that many bytes of BMP data.
        SeekStreamStart(*stream);
        uint32_t count = 0;
        ReadStream(*stream, &count, sizeof count);
        // The count is checked against the bytes there before anything is read.
        if (count > AddonBitmapMaxBytes || count > StreamBytesLeft(*stream)) throw Exception(AddonStreamReadErrorText);
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        ReadStream(*stream, bytes.data(), count);
        QPixmap glyph;
        glyph.loadFromData(bytes, "BMP");
        return glyph;
    } catch (const std::exception& error) {
        ShowAddonError(error);
        return {};
    }
}

// ---- Menu items and buttons

void TAddonManager::BuildAddonToolbars() {
    if (ToolbarManager) ToolbarManager->CaptureToolbars();
    QMainWindow* form = ParentForm();
    if (!form) return;
    // Shared by all macros of one build through a reference, so only the first new toolbar can
    // open a row.
    bool newRow = true;
    for (size_t i = 0; i < macros_.size(); ++i) {
        // The index ends up in the control's Tag and is later used to look up macros_, so that
        // list must not be reordered while the controls exist.
        AddMacroMenuItem(*form, int32_t(i));
        AddMacroButton(*form, int32_t(i), newRow);
    }
    if (ToolbarManager) ToolbarManager->ApplyToolbars();
}

void TAddonManager::AddMacroMenuItem(QMainWindow& form, int32_t index) {
    auto* bar = qobject_cast<QMenuBar*>(form.menuWidget());
    const TQ7MacroInfo& macro = *macros_[size_t(index)];
    if (!bar || macro.MenuPath.empty()) return;
    // Null means the menu bar itself. Each caption either steps into a matching child or creates
    // an item there, so for "Tools\Export\Run" with only "Tools" present, "Export" is created
    // under it and "Run" under "Export".
    QAction* current = nullptr;
    for (const std::string& caption : MenuPathCaptions(macro.MenuPath)) {
        const QList<QAction*> children = MenuChildren(*bar, current);
        const auto found = std::find_if(children.begin(), children.end(), [&](QAction* child) {
            return SameMenuCaption(child->text().toStdString(), caption);
        });
        if (found != children.end()) {
            current = *found;
            continue;
        }
        auto* parentItem = dynamic_cast<TAddonMenuItem*>(current);
        // A program item without a menu of its own takes no add-on items.
        if (current && !current->menu() && !parentItem) return;
        auto* item = new TAddonMenuItem(QString::fromStdString(caption), &form);
        // A closing "?" menu keeps its place at the end, as new items go in front of it; otherwise
        // the null pointer means append.
        QAction* before =
            !children.isEmpty() && SameMenuCaption(children.back()->text().toStdString(), "?") ? children.back() : nullptr;
        if (!current)
            bar->insertAction(before, item);
        else
            (current->menu() ? current->menu() : parentItem->SubMenu())->insertAction(before, item);
        current = item;
    }
    // A path that ends on one of the program's own items leaves that item as it is.
    auto* item = dynamic_cast<TAddonMenuItem*>(current);
    if (!item) return;
    item->setStatusTip(QString::fromStdString(macro.Hint));
    item->setToolTip(QString::fromStdString(macro.Hint));
    // When two macros share a path they share the item, and the later one takes over its tag and
    // hint. Bound keeps the signal connected only once, so one click runs one macro.
    item->Tag = index;
    if (!item->Bound) {
        connect(item, &QAction::triggered, this, [this, item] { MacroClick(item); });
        item->Bound = true;
    }
    if (macro.ShortCut < 0 || macro.ShortCut > 0xFFFF) {
        // Shown once; the item keeps no shortcut and the build goes on.
        item->setShortcut(QKeySequence());
        Guarded([] { RaiseRangeError(); });
        return;
    }
    item->setShortcut(ShortCutToKeySequence(uint16_t(macro.ShortCut)));
}

void TAddonManager::AddMacroButton(QMainWindow& form, int32_t index, bool& newRow) {
    const TQ7MacroInfo& macro = *macros_[size_t(index)];
    if (macro.ToolbarName.empty()) return;
    // Rebuilt for every macro, so a toolbar created for an earlier macro is found by the next one
    // that names it.
    const std::vector<QToolBar*> docked = TopDockToolbars(form);
    const auto found = std::find_if(docked.begin(), docked.end(), [&](QToolBar* toolbar) {
        return AnsiSameText(toolbar->windowTitle().toStdString(), macro.ToolbarName);
    });
    QToolBar* toolbar = found != docked.end() ? *found : nullptr;
    if (!toolbar) {
        toolbar = new TAddonToolbar(QString::fromStdString(macro.ToolbarName), &form);
        toolbar->setObjectName(QString::fromStdString(MakeAddonToolbarName(macro.ToolbarName)));
        // The first new toolbar opens a row below the others; later ones follow it.
        if (newRow && !docked.empty()) form.addToolBarBreak(Qt::TopToolBarArea);
        newRow = false;
        form.addToolBar(Qt::TopToolBarArea, toolbar);
    }
    // A button joins the end of its group: with A1, A2, separator, B1, a new button of group A
    // goes before the separator. A new group on a filled toolbar gets a separator first and is
    // appended, as before stays null.
    QAction* before = nullptr;
    if (QAction* last = LastGroupButton(*toolbar, macro.ButtonGroup)) {
        before = ActionAfter(*toolbar, last);
    } else if (!toolbar->actions().isEmpty()) {
        toolbar->addAction(new TAddonToolbarSep(toolbar));
    }
    auto* button = new TAddonToolbarBtn(toolbar);
    button->setToolTip(QString::fromStdString(macro.Hint));
    button->setIcon(macro.Glyph);
    button->setAutoRaise(true);
    button->Tag = index;
    button->Group = macro.ButtonGroup;
    connect(button, &QToolButton::clicked, this, [this, button] { MacroClick(button); });
    toolbar->insertWidget(before, button);
}

void TAddonManager::RemoveAddonUI() {
    // The toolbars are captured while the add-on ones still exist.
    if (ToolbarManager) ToolbarManager->CaptureToolbars();
    QMainWindow* form = ParentForm();
    if (!form) return;
    if (auto* bar = qobject_cast<QMenuBar*>(form->menuWidget())) FreeAddonMenuItems(bar->actions());
    for (QToolBar* toolbar : form->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (!toolbar->objectName().isEmpty()) FreeAddonToolbarControls(*toolbar);
}

void TAddonManager::ReleaseAddons() {
    // The macros' references go first, but addons_ stays filled until the end because the event
    // and Disconnect both need it. Each Disconnect is guarded, so one failing add-on does not keep
    // the others connected.
    macros_.clear();
    FireEvent(aeMacrosReleasing, nullptr);
    for (size_t i = 0; i < addons_.size(); ++i) Guarded([&] { addons_[i]->AddOn().Disconnect(); });
    // The map editors the add-ons installed leave the edit window with them.
    if (outer_) outer_->MapView().RemoveAllEditors();
    // So does a batch of map-object changes they left open.
    if (outer_) outer_->MapObjects().DropBatch();
    addons_.clear();
}

// ---- Events

bool TAddonManager::AnyAddonWants(int32_t mask) const {
    // Tests the stored mask directly, without the widening that AddonTakesEvent does, so callers
    // ask for aeFullObjectEvents separately. It lets them skip preparing parameters nobody would
    // receive.
    return std::any_of(addons_.begin(), addons_.end(),
                       [mask](const auto& addon) { return (addon->Info().EventMask & mask) != 0; });
}

void TAddonManager::FireEvent(int32_t event, IQ7ParamsList* params) {
    // The wrapper holds the list for the whole round, and a null argument is replaced by an empty
    // list, so add-ons always get one. They all receive the same list object, in load order.
    ComPtr<IQ7ParamsList> list(params);
    if (!list) list = NewParams();
    for (size_t i = 0; i < addons_.size(); ++i) {
        TQ7AddonInfo& addon = *addons_[i];
        if (AddonTakesEvent(addon.Info().EventMask, event))
            Guarded([&] { addon.AddOn().Notify(event, list.Get()); });
    }
}

void TAddonManager::FireProjectEvent(int32_t event) {
    const ComPtr<IQ7ParamsListImp> params = NewParams();
    // The project key is always present; its value is empty when no project is active.
    params->Add(apkProjectID, projectView_ && projectView_->Active() ? projectView_->ProjectID() : std::string());
    FireEvent(event, params.Get());
}

void TAddonManager::ProjectViewNotify(TProjectViewOperation operation) {
    // These two run a fixed sequence of steps and send their own events, so they are handled
    // before the plain mapping.
    if (operation == pvoOpenComplete) return ProjectOpened();
    if (operation == pvoWillClose) return ProjectClosing();
    if (const int32_t event = ProjectViewEvent(operation)) FireProjectEvent(event);
}

void TAddonManager::ProjectOpened() {
    if (TSelectedObjectList* selection = SelectedObjects()) selection->NotifyList().AddClient(&selectionClient_);
    // Add-ons must be loaded before the event is sent, or they would miss the opening of the very
    // project they were started for.
    StartAddons();
    FireProjectEvent(aeProjectOpened);
}

void TAddonManager::ProjectClosing() {
    // Sent while the add-ons are still connected; after UnloadAddons there would be nobody to
    // receive it.
    FireProjectEvent(aeProjectClosing);
    UnloadAddons();
    selectionClient_.DetachAll();
}

void TAddonManager::SelectionNotify(uint8_t code, const TSelectedObjectItem& item, int32_t shapeIndex) {
    if (code != 1 && code != 2) return;
    const int32_t event = code == 1 ? aeSelected : aeDeselected;
    // Leaving early also saves the layer lookup below, which would otherwise run for every object
    // selected.
    if (!AnyAddonWants(event)) return;
    const ComPtr<IQ7ParamsListImp> params = NewParams();
    params->Add(apkObjectID, item.ObjectID);
    params->Add(apkShapeIndex, std::to_string(shapeIndex));
    params->Add(apkLayerID, database_ ? database_->MapObjects().GetObjectLayerID(item.ObjectID) : std::string());
    FireEvent(event, params.Get());
}

void TAddonManager::MapObjectsNotify(int32_t code, const std::string& objectID, bool local, bool pending,
                                     const std::string& layerID) {
    const int32_t event = MapObjectEvent(code);
    if (event == 0) return;
    // The full form carries the origin and phase of each change and goes out for remote and
    // pending ones too.
    if (AnyAddonWants(aeFullObjectEvents)) {
        const ComPtr<IQ7ParamsListImp> params = NewParams();
        params->Add(apkObjectID, objectID);
        params->Add(apkLayerID, layerID);
        params->Add(apkLocal, BoolText(local));
        params->Add(apkPending, BoolText(pending));
        FireEvent(event, params.Get());
    }
    // The short form: this program's changes once settled in the sense of
    // their kind (a deleted object while it still exists).
    const bool settled = event == aeObjectDeleted ? pending : !pending;
    // For a local deletion, pending true sends the short form and the later call with false does
    // not; for a local creation or change it is the other way round. Each change is thus reported
    // once in this form, and remote changes are not reported in it.
    if (!local || !settled || !AnyAddonWants(event)) return;
    const ComPtr<IQ7ParamsListImp> params = NewParams();
    params->Add(apkObjectID, objectID);
    params->Add(apkLayerID, layerID);
    FireEvent(event, params.Get());
}

// ---- Macros

void TAddonManager::MacroClick(QObject* sender) {
    // Menu items and toolbar buttons both carry an index into macros_, so they share this path;
    // any other sender is ignored.
    int32_t tag = -1;
    if (const auto* item = dynamic_cast<TAddonMenuItem*>(sender))
        tag = item->Tag;
    else if (const auto* button = qobject_cast<TAddonToolbarBtn*>(sender))
        tag = button->Tag;
    else
        return;
    // A failing macro is shown here instead of letting the exception leave the signal handler.
    Guarded([&] { RunMacro(tag); });
}

void TAddonManager::RunMacro(int32_t index) {
    // Must come before the cast below, where an index of -1 would turn into a huge position.
    CheckRange(index, int64_t(macros_.size()));
    const TQ7MacroInfo& macro = *macros_[size_t(index)];
    TQ7AddOn addon;
    // This copy holds the add-on for the length of the call, even if the macro leads to macros_
    // being cleared.
    addon.Intf = macro.AddOn;
    addon.RunMacro(macro.MacroID, "");
}

} // namespace korvo

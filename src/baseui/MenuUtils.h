// Context menus built from a tree of menu descriptions, and helpers that put
// menu items under submenus by caption paths.
//
// Whoever shows a context menu fills a TContextMenu with TContextItems, each
// added by a caption path such as "Вспомогательные линии\Создать" whose parts
// before the last name the submenus; Rebuild makes the popup menu's actions
// (TContextMenuItem) from the tree and Popup shows it. A click does not run
// the item's handler inside the menu loop: it is posted to the menu's hidden
// window under the registered message "MenuUtils.WM_ClickContextItem" and
// runs after Popup has returned.
//
// Platform menus: a menu item's sub-items live in a QMenu. The helpers take
// the QMenu that holds the sub-items (the popup menu itself for the top
// level) and make QActions; a sub-item that gains sub-items of its own gets a
// submenu owned by the menu that shows it.
//
// A context item is bound to a menu while it is in the menu's tree; every
// binding gives it a new Id, so a click posted before it was unbound or bound
// again finds no pending entry and does nothing. Main thread only.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidgetAction>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "platform/MessageQueue.h"

namespace korvo {

// --- Menu path helpers ------------------------------------------------------

// Splits at "\"; a doubled "\\" is one backslash inside a part. Empty parts
// are kept, but a text ending in one "\" has no empty last part and an empty
// text has no part.
std::vector<std::string> SplitMenuPath(std::string_view path);
// The sub-item of item whose caption equals caption exactly; nullptr when none.
QAction* FindMenuItemByCaption(QMenu* item, const std::string& caption);
// A new item with caption, added under item.
QAction* AddMenuItem(QMenu* item, const std::string& caption);
// The menu holding the sub-items of item, made (owned by item's menu) when it has none.
QMenu* MenuItemSubmenu(QAction* item);
// Puts newItem under item by its caption path: existing submenus are
// followed, missing ones made; newItem's caption becomes the last part.
void InsertMenuItemByPath(QMenu* item, QAction* newItem);
// Free every sub-item (with their submenus); nullptr is allowed.
void ClearPopupMenu(QMenu* menu);
void ClearMenuItem(QMenu* item);

// --- Context items -------------------------------------------------------------

// Flag bits of a context item.
constexpr uint8_t CI_DISABLED = 0x01;
constexpr uint8_t CI_CHECKED = 0x02;
constexpr uint8_t CI_DEFAULT = 0x04;
// Built invisible; its shortcut still works.
constexpr uint8_t CI_HIDDEN = 0x08;
// Drawn as a title bar.
constexpr uint8_t CI_HEADER = 0x10;

class TContextItem;
class TContextMenu;
class TContextMenuItem;

using TContextItemClick = std::function<void(int32_t tag)>;

// A list of context items (not owning) whose items are bound to its Menu.
class TContextItemList : public TRefObjectList {
public:
    TContextItemList() : TRefObjectList(false) {}
    ~TContextItemList() override;

    TContextMenu* Menu() const noexcept { return menu_; }
    // Binds the list's items (and theirs) to menu.
    void SetMenu(TContextMenu* menu);

    TContextItem* GetItem(int index) const;
    // The item whose caption equals caption exactly; nullptr when none.
    TContextItem* FindByCaption(const std::string& caption) const;
    // Depth-first in list order, the first enabled default item: its built
    // menu item is clicked (which posts its click). True when one was found,
    // also when it has no built menu item.
    bool ExecuteDefault();

protected:
    // Inherited, then the item is bound to Menu.
    void ItemAdded(TObject* item) override;
    // The item is unbound, then inherited.
    void ItemRemoved(TObject* item) override;

private:
    TContextMenu* menu_ = nullptr;
};

class TContextItem : public TRefObject {
public:
    TContextItem(const std::string& caption, TContextItemClick onClick, const QKeySequence& shortCut,
                 uint8_t flags, int32_t radioGroup, int32_t tag);

    // The click number given by the bound menu; 0 when unbound.
    int32_t Id() const noexcept { return id_; }
    TContextMenu* Menu() const noexcept { return menu_; }
    // Rebinds: the old menu unregisters the item, the new one registers it;
    // the sub-items follow in every case.
    void SetMenu(TContextMenu* menu);
    // The menu item currently built from this item; nullptr when none.
    TContextMenuItem* MenuItem() const noexcept { return menuItem_; }

    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    const QKeySequence& ShortCut() const noexcept { return shortCut_; }
    uint8_t Flags() const noexcept { return flags_; }
    void SetFlags(uint8_t flags) noexcept { flags_ = flags; }
    int32_t RadioGroup() const noexcept { return radioGroup_; }
    int32_t Tag() const noexcept { return tag_; }
    const TContextItemClick& OnClick() const noexcept { return onClick_; }
    TContextItemList& Items() const noexcept { return *items_; }

    bool IsEnabled() const noexcept { return (flags_ & CI_DISABLED) == 0; }
    bool IsDefault() const noexcept { return (flags_ & CI_DEFAULT) != 0; }

    // Calls OnClick (Tag) when assigned.
    virtual void Execute();

protected:
    // Unbinds from the menu.
    ~TContextItem() override;

private:
    friend class TContextMenu;
    friend class TContextMenuItem;

    int32_t id_ = 0;
    TContextMenu* menu_ = nullptr;
    TContextMenuItem* menuItem_ = nullptr;
    std::string caption_;
    QKeySequence shortCut_;
    uint8_t flags_;
    int32_t radioGroup_;
    std::unique_ptr<TContextItemList> items_;
    int32_t tag_;
    TContextItemClick onClick_;
};

// A plain item (no handler, no flags) appended to list (atEnd) or put first.
TContextItem* AddSubmenuItem(TContextItemList& list, const std::string& caption, bool atEnd);

// The number of the registered message "MenuUtils.WM_ClickContextItem".
uint32_t WM_ClickContextItem();

// The tree of a context menu: the list holds the top-level items.
class TContextMenu : public TContextItemList {
public:
    // The hidden window lives on the calling thread's message queue (none
    // without one: clicks are then not posted).
    TContextMenu();
    ~TContextMenu() override;
    TContextMenu(const TContextMenu&) = delete;
    TContextMenu& operator=(const TContextMenu&) = delete;

    // The popup menu whose actions Rebuild makes; owned by the user of the menu.
    QMenu* RootItem() const noexcept { return rootItem_; }
    void SetRootItem(QMenu* rootItem) { rootItem_ = rootItem; }
    HWND Window() const noexcept { return window_ ? window_->Handle() : 0; }
    bool RebuildPending() const noexcept { return rebuildPending_; }
    bool PopupActive() const noexcept { return popupActive_; }
    int32_t NextId() const noexcept { return nextId_; }
    // Items whose click has been posted and not yet run.
    const TRefObjectList& Pending() const noexcept { return *pending_; }

    void RegisterItem(TContextItem* item);
    void UnregisterItem(TContextItem* item);

    // Creates an item by its caption path and inserts it; returns it.
    TContextItem* AddItem(const std::string& captionPath, const QKeySequence& shortCut, TContextItemClick onClick,
                          uint8_t flags = 0, int32_t radioGroup = 0, int32_t tag = 0, bool atEnd = true);
    // Inserts an item with caption "-".
    TContextItem* AddSeparator(bool atEnd = true);
    // Follows and makes the submenus of item's caption path, then adds item
    // with the last part as caption. At the top level new entries go first
    // unless atEnd; below it they always go last.
    void InsertItem(TContextItem* item, bool atEnd);

    // Remakes RootItem's actions from the tree; while the popup is open it
    // only marks a rebuild, made when the popup closes. Raises
    // EAssertionFailed without RootItem.
    void Rebuild();
    // Shows RootItem at the screen point and returns when it closed.
    // Raises EAssertionFailed without RootItem.
    void Popup(int x, int y);
    // Queues item's click; nothing unless it is bound and the menu has its window.
    void PostClick(TContextItem* item);
    LRESULT WndProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

private:
    QMenu* rootItem_ = nullptr;
    std::unique_ptr<TMessageWindow> window_;
    bool rebuildPending_ = false;
    bool popupActive_ = false;
    int32_t nextId_ = 1;
    std::unique_ptr<TRefObjectList> pending_;
};

// The action built from a context item. A header is drawn by itself as a
// title bar; a hidden item takes no room but keeps its shortcut; the default
// item and headers are bold; radio items of one group in one menu exclude
// each other. Its triggering posts the item's click.
class TContextMenuItem final : public QWidgetAction {
    Q_OBJECT
public:
    // Built from item with its sub-items under a submenu; parent shows it.
    TContextMenuItem(TContextItem* item, QMenu* parent);
    ~TContextMenuItem() override;

    TContextItem* Source() const noexcept { return source_; }
    // Posts the source's click when it is bound to a menu.
    void Click();

private:
    TContextItem* source_ = nullptr;
};

// The width a menu item needs for caption and, when set, its shortcut: the
// caption's width, plus the check mark's width and the shortcut text's width.
int MenuItemTextWidth(const QFontMetrics& metrics, const std::string& caption, const QKeySequence& shortCut);

} // namespace korvo

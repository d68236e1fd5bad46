// Context menus and menu path helpers (see the header). Invariants: an item's
// Id is non-zero exactly while it is bound to a menu; Pending holds only
// bound items (unbinding takes an item out); an item's MenuItem is the
// TContextMenuItem built from it last, while that action exists.
#include "baseui/MenuUtils.h"

#include <QActionGroup>
#include <QPainter>

#include <map>

#include "baseui/Application.h"
#include "platform/Exceptions.h"
#include "platform/RegisteredMessages.h"
#include "platform/SystemMetrics.h"
#include "platform/gdi/Gdi.h"

namespace korvo {

namespace {

QColor MenuSysColor(int index) {
    const COLORREF color = GetSysColor(index);
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// The title bar of a header item: filled with the inactive caption colour,
// the caption in bold at 4 pixels from the left edge, at the top.
class TContextMenuHeaderBar final : public QWidget {
public:
    TContextMenuHeaderBar(const std::string& caption, const QKeySequence& shortCut)
        : caption_(QString::fromStdString(caption)) {
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        const QFontMetrics metrics(bold);
        setFixedSize(MenuItemTextWidth(metrics, caption, shortCut), metrics.height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), MenuSysColor(COLOR_INACTIVECAPTION));
        painter.setPen(MenuSysColor(COLOR_INACTIVECAPTIONTEXT));
        painter.setFont(font());
        painter.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
    }

private:
    QString caption_;
};

// Adds the actions of items to menu; radio items of one group share one
// exclusive group per menu. A separator with nothing shown above it (only
// hidden items or another separator) is not shown.
void AddContextMenuItems(QMenu* menu, const TContextItemList& items) {
    std::map<int32_t, QActionGroup*> groups;
    bool separatorDue = false;
    for (int i = 0; i < items.Count(); ++i) {
        TContextItem* const item = items.GetItem(i);
        if (!item) continue;
        auto* action = new TContextMenuItem(item, menu);
        if (action->isSeparator()) {
            action->setVisible(separatorDue);
            separatorDue = false;
        } else if (!(item->Flags() & CI_HIDDEN)) {
            separatorDue = true;
        }
        if (item->RadioGroup() != 0) {
            QActionGroup*& group = groups[item->RadioGroup()];
            if (!group) {
                // Owned by its first action, so it goes with the menu's items.
                group = new QActionGroup(action);
                group->setExclusive(true);
            }
            group->addAction(action);
        }
        menu->addAction(action);
    }
}

} // namespace

// --- Menu path helpers ------------------------------------------------------

std::vector<std::string> SplitMenuPath(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    std::string part;
    bool endsWithSeparator = false;
    for (size_t i = 0; i < path.size(); ++i) {
        endsWithSeparator = false;
        if (path[i] != '\\') {
            part += path[i];
        } else if (i + 1 < path.size() && path[i + 1] == '\\') {
            part += '\\';
            ++i;
        } else {
            parts.push_back(std::move(part));
            part.clear();
            endsWithSeparator = true;
        }
    }
    if (!endsWithSeparator) parts.push_back(std::move(part));
    return parts;
}

QAction* FindMenuItemByCaption(QMenu* item, const std::string& caption) {
    if (!item) return nullptr;
    const QString text = QString::fromStdString(caption);
    for (QAction* action : item->actions())
        if (action->text() == text) return action;
    return nullptr;
}

QAction* AddMenuItem(QMenu* item, const std::string& caption) {
    auto* action = new QAction(QString::fromStdString(caption), item);
    item->addAction(action);
    return action;
}

QMenu* MenuItemSubmenu(QAction* item) {
    if (QMenu* submenu = item->menu<QMenu*>()) return submenu;
    auto* submenu = new QMenu(item->text(), qobject_cast<QWidget*>(item->parent()));
    item->setMenu(submenu);
    return submenu;
}

void InsertMenuItemByPath(QMenu* item, QAction* newItem) {
    std::vector<std::string> parts = SplitMenuPath(newItem->text().toStdString());
    if (parts.empty()) parts.emplace_back();
    QMenu* menu = item;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        QAction* sub = FindMenuItemByCaption(menu, parts[i]);
        if (!sub) sub = AddMenuItem(menu, parts[i]);
        menu = MenuItemSubmenu(sub);
    }
    newItem->setText(QString::fromStdString(parts.back()));
    if (!newItem->parent()) newItem->setParent(menu);
    menu->addAction(newItem);
}

void ClearMenuItem(QMenu* item) {
    if (!item) return;
    const QList<QAction*> actions = item->actions();
    for (QAction* action : actions) {
        item->removeAction(action);
        QMenu* const submenu = action->menu<QMenu*>();
        // A submenu's own action belongs to the submenu and goes with it.
        if (action->parent() == item) delete action;
        if (submenu && submenu->parent() == item) delete submenu;
    }
}

void ClearPopupMenu(QMenu* menu) {
    ClearMenuItem(menu);
}

// --- TContextItemList --------------------------------------------------------

TContextItemList::~TContextItemList() {
    Clear();
}

void TContextItemList::SetMenu(TContextMenu* menu) {
    menu_ = menu;
    for (int i = 0; i < Count(); ++i)
        if (TContextItem* item = GetItem(i)) item->SetMenu(menu);
}

TContextItem* TContextItemList::GetItem(int index) const {
    return dynamic_cast<TContextItem*>(Get(index));
}

TContextItem* TContextItemList::FindByCaption(const std::string& caption) const {
    for (int i = 0; i < Count(); ++i)
        if (TContextItem* item = GetItem(i); item && item->Caption() == caption) return item;
    return nullptr;
}

bool TContextItemList::ExecuteDefault() {
    for (int i = 0; i < Count(); ++i) {
        TContextItem* const item = GetItem(i);
        if (!item) continue;
        if (item->IsDefault() && item->IsEnabled()) {
            if (TContextMenuItem* menuItem = item->MenuItem()) menuItem->Click();
            return true;
        }
        if (item->Items().ExecuteDefault()) return true;
    }
    return false;
}

void TContextItemList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    if (auto* contextItem = dynamic_cast<TContextItem*>(item)) contextItem->SetMenu(menu_);
}

void TContextItemList::ItemRemoved(TObject* item) {
    if (auto* contextItem = dynamic_cast<TContextItem*>(item)) contextItem->SetMenu(nullptr);
    TRefObjectList::ItemRemoved(item);
}

// --- TContextItem ------------------------------------------------------------

TContextItem::TContextItem(const std::string& caption, TContextItemClick onClick, const QKeySequence& shortCut,
                           uint8_t flags, int32_t radioGroup, int32_t tag)
    : caption_(caption), shortCut_(shortCut), flags_(flags), radioGroup_(radioGroup),
      items_(std::make_unique<TContextItemList>()), tag_(tag), onClick_(std::move(onClick)) {}

TContextItem::~TContextItem() {
    SetMenu(nullptr);
    items_.reset();
}

void TContextItem::SetMenu(TContextMenu* menu) {
    if (menu != menu_) {
        TContextMenu* const old = menu_;
        menu_ = menu;
        if (old) old->UnregisterItem(this);
        if (menu) menu->RegisterItem(this);
    }
    items_->SetMenu(menu);
}

void TContextItem::Execute() {
    if (onClick_) onClick_(tag_);
}

TContextItem* AddSubmenuItem(TContextItemList& list, const std::string& caption, bool atEnd) {
    auto* item = new TContextItem(caption, {}, QKeySequence(), 0, 0, 0);
    if (atEnd)
        list.Add(item);
    else
        list.Insert(0, item);
    return item;
}

uint32_t WM_ClickContextItem() {
    static const uint32_t message = RegisterWindowMessage("MenuUtils.WM_ClickContextItem");
    return message;
}

// --- TContextMenu ------------------------------------------------------------

TContextMenu::TContextMenu() : pending_(std::make_unique<TRefObjectList>(false)) {
    if (TMessageQueue* queue = TMessageQueue::Current())
        window_ = std::make_unique<TMessageWindow>(
            *queue, [this](uint32_t msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); });
    SetMenu(this);
}

TContextMenu::~TContextMenu() {
    SetMenu(nullptr);
    window_.reset();
    pending_.reset();
}

void TContextMenu::RegisterItem(TContextItem* item) {
    item->id_ = nextId_++;
}

void TContextMenu::UnregisterItem(TContextItem* item) {
    item->id_ = 0;
    if (pending_)
        while (pending_->Remove(item) >= 0) {
        }
}

TContextItem* TContextMenu::AddItem(const std::string& captionPath, const QKeySequence& shortCut,
                                    TContextItemClick onClick, uint8_t flags, int32_t radioGroup, int32_t tag,
                                    bool atEnd) {
    auto* item = new TContextItem(captionPath, std::move(onClick), shortCut, flags, radioGroup, tag);
    try {
        InsertItem(item, atEnd);
    } catch (...) {
        item->Discard();
        throw;
    }
    return item;
}

TContextItem* TContextMenu::AddSeparator(bool atEnd) {
    return AddItem("-", QKeySequence(), {}, 0, 0, 0, atEnd);
}

void TContextMenu::InsertItem(TContextItem* item, bool atEnd) {
    std::vector<std::string> parts = SplitMenuPath(item->Caption());
    if (parts.empty()) parts.emplace_back();
    TContextItemList* list = this;
    size_t i = 0;
    for (; i + 1 < parts.size(); ++i) {
        TContextItem* const found = list->FindByCaption(parts[i]);
        if (!found) break;
        list = &found->Items();
    }
    // Below the top level new entries always go last.
    for (; i + 1 < parts.size(); ++i)
        list = &AddSubmenuItem(*list, parts[i], atEnd || list != this)->Items();
    item->SetCaption(parts.back());
    if (atEnd || list != this)
        list->Add(item);
    else
        list->Insert(0, item);
}

void TContextMenu::Rebuild() {
    if (popupActive_) {
        rebuildPending_ = true;
        return;
    }
    KORVO_ASSERT(rootItem_ != nullptr);
    ClearMenuItem(rootItem_);
    AddContextMenuItems(rootItem_, *this);
    rebuildPending_ = false;
}

void TContextMenu::Popup(int x, int y) {
    KORVO_ASSERT(rootItem_ != nullptr);
    popupActive_ = true;
    try {
        rootItem_->exec(QPoint(x, y));
    } catch (...) {
        popupActive_ = false;
        throw;
    }
    popupActive_ = false;
    if (rebuildPending_) Rebuild();
}

void TContextMenu::PostClick(TContextItem* item) {
    if (!item || item->Id() == 0 || !window_ || !pending_) return;
    pending_->Add(item);
    window_->Post(WM_ClickContextItem(), 1, item->Id());
}

LRESULT TContextMenu::WndProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_QUERYENDSESSION) return 1;
    if (msg != WM_ClickContextItem() || wParam != 1) return 0;
    // A click posted while the popup is still closing waits for Popup to return.
    if (popupActive_) {
        window_->Post(msg, wParam, lParam);
        return 1;
    }
    TContextItem* item = nullptr;
    for (int i = 0; i < pending_->Count() && !item; ++i)
        if (auto* pendingItem = dynamic_cast<TContextItem*>(pending_->Get(i)); pendingItem && pendingItem->Id() == lParam)
            item = pendingItem;
    if (!item) return 1;
    // Held while it runs: the handler may free the item or the whole tree.
    TContextItem* held = nullptr;
    TakeRef(held, item);
    pending_->Remove(item);
    try {
        held->Execute();
    } catch (const Exception& error) {
        ReleaseRef(held);
        if (!ApplicationExists()) throw;
        Application().HandleException(error);
        return 1;
    } catch (...) {
        ReleaseRef(held);
        throw;
    }
    ReleaseRef(held);
    return 1;
}

// --- TContextMenuItem --------------------------------------------------------

TContextMenuItem::TContextMenuItem(TContextItem* item, QMenu* parent) : QWidgetAction(parent) {
    TakeRef(source_, item);
    item->menuItem_ = this;
    const uint8_t flags = item->Flags();
    // A separator draws no text: the styles show a separator's text as a title.
    if (item->Caption() == "-")
        setSeparator(true);
    else
        setText(QString::fromStdString(item->Caption()));
    setShortcut(item->ShortCut());
    setEnabled(item->IsEnabled());
    if ((flags & CI_CHECKED) || item->RadioGroup() != 0) {
        setCheckable(true);
        setChecked(flags & CI_CHECKED);
    }
    if (flags & CI_HIDDEN) {
        // No room in the menu, but the action stays visible so its shortcut works.
        auto* nothing = new QWidget;
        nothing->setFixedSize(0, 0);
        setDefaultWidget(nothing);
    } else if (flags & CI_HEADER) {
        setDefaultWidget(new TContextMenuHeaderBar(item->Caption(), item->ShortCut()));
    }
    if (item->IsDefault() || (flags & CI_HEADER)) {
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
    }
    if (item->Items().Count() > 0) {
        auto* submenu = new QMenu(text(), parent);
        setMenu(submenu);
        AddContextMenuItems(submenu, item->Items());
    }
    connect(this, &QAction::triggered, this, [this] { Click(); });
}

TContextMenuItem::~TContextMenuItem() {
    if (source_ && source_->menuItem_ == this) source_->menuItem_ = nullptr;
    ReleaseRef(source_);
}

void TContextMenuItem::Click() {
    if (source_ && source_->Menu()) source_->Menu()->PostClick(source_);
}

int MenuItemTextWidth(const QFontMetrics& metrics, const std::string& caption, const QKeySequence& shortCut) {
    int width = metrics.horizontalAdvance(QString::fromStdString(caption));
    if (!shortCut.isEmpty())
        width += GetSystemMetrics(SM_CXMENUCHECK) +
                 metrics.horizontalAdvance(shortCut.toString(QKeySequence::NativeText));
    return width;
}

} // namespace korvo

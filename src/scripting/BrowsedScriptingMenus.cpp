// The scripting browser's nodes of menus and of unknown module items.
#include "scripting/BrowsedScriptingMenus.h"

#include <QCursor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "baseui/MenuUtils.h"

namespace korvo {

namespace {

// Gives a menu its node and page in the scripting browser, and an item of unknown kind a node with
// an empty page. The page's buttons and the node's context menu both lead to AddItem, which has
// the open page applied and then passes the work to AddNewScriptingMenuItem. AddItem makes no node
// itself: the menu's content notification reaches menuListener_, which adds the child.
// RegisterBrowsedScriptingMenus ties the node classes to the module item classes.
constexpr char kAddMenuItem[] = "Добавить элемент";
constexpr char kAddMenuSeparator[] = "Добавить разделитель";
constexpr char kTestMenu[] = "Тест меню...";

// ---- Menu page

class TBrowsedScriptingMenuProperties final : public TPropertiesFrame {
public:
    // A virtual call made in a base class's constructor would not reach the CreateFrame below, so
    // the frame is set up from here.
    TBrowsedScriptingMenuProperties() { InitFrame(); }

protected:
    QWidget* CreateFrame() override {
        auto* const frame = new QWidget;
        frame->setObjectName("BrowsedScriptingMenuFrame");
        auto* const layout = new QVBoxLayout(frame);
        auto* const title = new QLabel(QString::fromUtf8("Меню"), frame);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        layout->addWidget(title);
        layout->addWidget(new QLabel(QString::fromUtf8("Здесь Вы можете добавить элементы меню"), frame));
        auto* const group = new QGroupBox(QString::fromUtf8(" Добавить: "), frame);
        auto* const buttons = new QHBoxLayout(group);
        const std::pair<const char*, bool> kinds[] = {{"AddItem", false}, {"AddSeparator", true}};
        for (const auto& [name, separator] : kinds) {
            auto* const button = new QPushButton(QString::fromUtf8(separator ? "Разделитель" : "Элемент"), group);
            button->setObjectName(name);
            // The flag is captured by value because the loop variable is gone when the click
            // comes. The node is looked up at click time, so the button acts on whatever menu the
            // page shows then and does nothing when there is none.
            QObject::connect(button, &QPushButton::clicked, frame, [this, separator = separator] {
                if (auto* const node = dynamic_cast<TBrowsedScriptingMenu*>(Browsed())) node->AddItem(separator);
            });
            buttons->addWidget(button);
        }
        layout->addWidget(group);
        layout->addStretch();
        return frame;
    }
};

// ---- Page of unknown items

class TBrowsedScriptUnknownProperties final : public TPropertiesFrame {
public:
    TBrowsedScriptUnknownProperties() { InitFrame(); }

protected:
    QWidget* CreateFrame() override {
        auto* const frame = new QWidget;
        frame->setObjectName("BrowsedScriptUnknownFrame");
        return frame;
    }
};

} // namespace

// ---- TBrowsedScriptingMenu

TBrowsedScriptingMenu::TBrowsedScriptingMenu(TObjectBrowser* browser, TScriptingModuleMenu& menu)
    : TBrowsedScriptingModuleItem(browser, menu),
      menuListener_(false, [this](uint8_t action, TObject* changed, void* data, uint8_t flag) {
          // Items placed at the end of the top level.
          if ((action != scaItemAdded && action != scaItemMoved) || data || flag != simInto || !Browser()) return;
          // An item placed relative to another one carries that item in data and is left to the
          // item's own node. A move counts as an addition here, because the node at the old place
          // removes itself.
          auto* const info = static_cast<TScriptingMenuInfo*>(changed);
          Browser()->AddObject(new TBrowsedScriptingMenuInfo(Browser(), *info), this, BROWSE_ADD_CHILD);
      }) {
    menu.ContentNotify().AddClient(&menuListener_);
}

TBrowsedScriptingMenu::~TBrowsedScriptingMenu() = default;

// The listener goes first, so no notification can add a child while the base releases its links.
void TBrowsedScriptingMenu::ReleaseLinks() {
    menuListener_.DetachAll();
    TBrowsedScriptingModuleItem::ReleaseLinks();
}

// The cast holds because the constructor accepts nothing but a TScriptingModuleMenu.
TScriptingModuleMenu& TBrowsedScriptingMenu::Menu() const {
    return static_cast<TScriptingModuleMenu&>(BrowsedItem());
}

bool TBrowsedScriptingMenu::HasChildren() {
    return Menu().Items().Count() > 0;
}

void TBrowsedScriptingMenu::GetChildren(TRefObjectList& list) {
    // Only the top level is listed; an item's sub-items come from its own node's GetChildren.
    const TScriptingMenuInfoList& items = Menu().Items();
    for (int i = 0; i < items.Count(); ++i) list.Add(new TBrowsedScriptingMenuInfo(Browser(), *items.GetItem(i)));
}

void TBrowsedScriptingMenu::FillContextMenu(TContextMenu& menu) {
    menu.AddItem(kAddMenuItem, {}, [this](int32_t) { AddItem(false); });
    menu.AddItem(kAddMenuSeparator, {}, [this](int32_t) { AddItem(true); });
    menu.AddItem(kTestMenu, {}, [this](int32_t) { TestMenu(); });
    menu.AddSeparator();
    TBrowsedScriptingModuleItem::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedScriptingMenu::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptingMenuProperties>();
}

void TBrowsedScriptingMenu::AddItem(bool separator) {
    // Applying the page can change the tree, so the node keeps itself alive until the item is
    // added.
    const ComPtr<TBrowsedScriptingMenu> hold(this);
    // A refused page cancels the addition. Without a browser there is no page to apply and the
    // item is added all the same.
    if (Browser() && !Browser()->ApplyModifiedProperties()) return;
    AddNewScriptingMenuItem(Browser(), Menu(), nullptr, separator);
}

// Built apart from TestMenu so that the popup can be had without showing it; the caller owns it.
std::unique_ptr<QMenu> TBrowsedScriptingMenu::BuildTestMenu() {
    auto popup = std::make_unique<QMenu>();
    popup->setObjectName("ScriptingMenuTest");
    Menu().BuildMenu(*popup);
    return popup;
}

void TBrowsedScriptingMenu::TestMenu() {
    const std::unique_ptr<QMenu> popup = BuildTestMenu();
    // exec returns once the popup closes, so the local pointer may delete it right after.
    popup->exec(QCursor::pos());
}

// ---- TBrowsedScriptUnknown

const TBrowsedPropertiesClass* TBrowsedScriptUnknown::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptUnknownProperties>();
}

void RegisterBrowsedScriptingMenus() {
    RegisterBrowsedScriptingItemClass(TScriptingModuleMenu::ClassInfo(),
                                      [](TObjectBrowser* browser, TScriptingModuleItem& item) {
                                          // The cast matches the class this factory is registered
                                          // for.
                                          return new TBrowsedScriptingMenu(
                                              browser, static_cast<TScriptingModuleMenu&>(item));
                                      });
    RegisterBrowsedScriptingItemClass(TScriptingModuleUnknownItem::ClassInfo(),
                                      [](TObjectBrowser* browser, TScriptingModuleItem& item) {
                                          return new TBrowsedScriptUnknown(browser, item);
                                      });
}

} // namespace korvo

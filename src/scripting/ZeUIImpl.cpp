// Context cards, script actions and menu items, and the removal of a
// released card's components. The automation objects are in ZeUIImplIntf.cpp.
#include "scripting/ZeUIImpl.h"

#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

#include "baseui/Application.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// Manages the numbered cards that tag what scripts add to the user interface, runs script handlers
// for actions and mirrors action states onto menu items. A new card takes its number from the
// shared TContextCards; its release frees the number and notifies the listeners, and
// RemoveContextCardItems deletes the items and actions carrying a given number. Choosing a bound
// menu item triggers its action, and a script action then calls its handler method by name.
// Failures of a user command or a card release go to ReportFailure, while ExecuteUIAction lets a
// script handler's exception reach its caller.
const TAutoIntfRefObjectInfo& ContextCardDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeContextCard);
}

// A failure with no caller to reach (a user command, a card going away):
// the application reports it.
void ReportFailure(std::exception_ptr error) {
    if (ApplicationExists()) {
        Application().HandleException(error);
        return;
    }
    // An exception_ptr does not expose its message; rethrowing and catching is the way to read it.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        DebugOutput(e.what());
    }
}

// Goes depth first, because FreeMenuItem deletes an item's submenu along with it. The list is a
// snapshot taken by actions(), so deleting an item does not disturb the loop.
void RemoveCardMenuItems(const QList<QAction*>& items, int32_t cardNumber) {
    for (QAction* const item : items) {
        if (QMenu* const submenu = item->menu<QMenu*>()) RemoveCardMenuItems(submenu->actions(), cardNumber);
        const auto* const scriptItem = qobject_cast<TUIMenuItem*>(item);
        if (scriptItem && scriptItem->CardNumber() == cardNumber) FreeMenuItem(item);
    }
}

} // namespace

// ---- TContextCardsNotifyList

void TContextCardsNotifyClient::Notify(int32_t cardNumber) {
    if (onReleased_) onReleased_(cardNumber);
}

void TContextCardsNotifyList::Notify(int32_t cardNumber) {
    NotifyEach<TContextCardsNotifyClient>(
        [cardNumber](TContextCardsNotifyClient& client) { client.Notify(cardNumber); });
}

// ---- TContextCards

int32_t TContextCards::AllocContextCardNumber() {
    // Walks while the list matches 1, 2, 3 and so on, and stops at the first gap. With {1, 2, 4}
    // it stops at 4 with number 3 and inserts there, giving {1, 2, 3, 4}; an empty list gives 1.
    // Inserting at that place keeps the order that FreeNumber's binary search needs.
    int32_t number = 1;
    auto place = numbers_.begin();
    while (place != numbers_.end() && *place == number) {
        ++place;
        ++number;
    }
    numbers_.insert(place, number);
    return number;
}

void TContextCards::FreeNumber(int32_t number) {
    const auto found = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (found == numbers_.end() || *found != number) return;
    // Erased before the listeners are told, so CardNumbers read from a listener no longer holds
    // the number.
    numbers_.erase(found);
    listeners_.Notify(number);
}

// ---- TContextCard

TContextCard::TContextCard(TContextCards* cards) : TAutoIntfRefObject(ContextCardDispatchInfo()) {
    TakeRef(cards_, cards);
    cardNumber_ = cards->AllocContextCardNumber();
}

TContextCard::~TContextCard() {
    ReleaseRef(cards_);
}

// The cards_ test keeps the number from being freed twice. FreeNumber has to come before
// ReleaseRef, since this card's reference may be the last one on the list.
void TContextCard::ReleaseLinks() {
    if (cards_) {
        // Runs inside the last Release: a listener's failure cannot reach anyone.
        try {
            cards_->FreeNumber(cardNumber_);
        } catch (...) {
            ReportFailure(std::current_exception());
        }
        ReleaseRef(cards_);
    }
    TAutoIntfRefObject::ReleaseLinks();
}

bool TContextCard::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeContextCard, IZeContextCardInternal>(this, iid, object) ||
           TAutoIntfRefObject::GetInterface(iid, object);
}

ComPtr<IZeContextCard> CreateContextCard(TContextCards* cards) {
    return ComPtr<IZeContextCard>(new TContextCard(cards));
}

int32_t CardNumberOf(IUnknown* card) {
    // Asking for the internal interface is the identity test: a script can pass any object where a
    // card is expected.
    const ComPtr<IZeContextCardInternal> internal = QueryInterfaceAs<IZeContextCardInternal>(card);
    if (!internal) throw EIntfCastError("Interface not supported");
    return internal->GetCardNumber();
}

// ---- TUIAction

TUIAction::TUIAction(QObject* parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, &TUIAction::UserTriggered);
}

void TUIAction::ExecuteHandler() {
    // The handler may free this action: nothing of it is used after the call.
    const ComPtr<IDispatch> handler = handler_;
    if (!handler) return;
    const std::string method = handlerMethod_;
    if (handlerOptions_ & zehoSenderAsParam) {
        // The sender is a fresh object without an owner, not the one TZeUIActions hands out. It
        // watches the action through a QPointer, so it notices if the handler frees the action.
        const Variant sender(ComPtr<IDispatch>(static_cast<IZeUIAction*>(new TZeUIAction(nullptr, this))));
        DispCallByNameArgs(handler.Get(), method, std::span<const Variant>(&sender, 1));
    } else {
        DispCallByName(handler.Get(), method);
    }
}

void TUIAction::UserTriggered(bool checked) {
    // Qt flips a checkable action before it emits triggered, so an unchecked action arrives here
    // checked and is set back to unchecked. The blocker keeps this correction from emitting
    // signals.
    if (isCheckable()) {
        const QSignalBlocker blocker(this);
        setChecked(!checked);
    }
    // Called from Qt's signal delivery, where an exception must not propagate, so it ends here.
    try {
        ExecuteHandler();
    } catch (...) {
        ReportFailure(std::current_exception());
    }
}

// ---- TUIMenuItem

TUIMenuItem::TUIMenuItem(QObject* parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, [this] {
        // Triggering may free the action, this item or both; the guarded local pointers show
        // afterwards what is left.
        const QPointer<QAction> action = action_;
        const QPointer<TUIMenuItem> self = this;
        if (!action) return;
        action->trigger();
        // The action's states win over the toggle of this item's own click.
        if (self) FollowAction();
    });
}

void TUIMenuItem::SetAction(QAction* action) {
    // Without this the item would keep following its previous action too. Passing null only
    // unbinds: the item keeps the caption and states it last copied.
    disconnect(changed_);
    action_ = action;
    if (action) {
        changed_ = connect(action, &QAction::changed, this, &TUIMenuItem::FollowAction);
        FollowAction();
    }
}

void TUIMenuItem::FollowAction() {
    QAction* const action = action_;
    if (!action) return;
    setText(action->text());
    setEnabled(action->isEnabled());
    setCheckable(action->isCheckable());
    setChecked(action->isChecked());
    setVisible(action->isVisible());
    setShortcut(action->shortcut());
    setStatusTip(action->statusTip());
    setToolTip(action->toolTip());
    setIcon(action->icon());
}

// ---- Helpers

std::string EffectiveName(const QAction* component) {
    if (const auto* action = qobject_cast<const TUIAction*>(component)) return action->ScriptName();
    if (const auto* item = qobject_cast<const TUIMenuItem*>(component)) return item->ScriptName();
    return component->objectName().toStdString();
}

bool IsBuiltInComponent(const QAction* component) {
    return !qobject_cast<const TUIAction*>(component) && !qobject_cast<const TUIMenuItem*>(component);
}

QAction* MenuItemAction(QAction* item) {
    if (const auto* scriptItem = qobject_cast<TUIMenuItem*>(item)) return scriptItem->Action();
    return qobject_cast<TActionList*>(item->parent()) ? item : nullptr;
}

void ExecuteUIAction(QAction* action) {
    if (!action->isEnabled()) return;
    // Calls the handler directly because trigger() would go through UserTriggered, which swallows
    // the exception after reporting it.
    if (auto* const scriptAction = qobject_cast<TUIAction*>(action))
        scriptAction->ExecuteHandler();
    else
        action->trigger();
}

QList<QAction*> MenuHolderItems(const QWidget* holder) {
    return holder->actions();
}

void FreeMenuItem(QAction* item) {
    // The submenu belongs to the menu that shows the item, not to the item.
    QMenu* const submenu = item->menu<QMenu*>();
    // The submenu pointer is fetched before this call, which would lose it. Detaching first means
    // the item no longer refers to the submenu when both are deleted; deleting a null submenu does
    // nothing.
    item->setMenu(static_cast<QMenu*>(nullptr));
    delete item;
    delete submenu;
}

namespace {

// The item joins the exclusive group of its group index under its menu, or leaves its group.
void UpdateRadioGroup(QAction& item) {
    QObject* const menu = item.parent();
    if (!MenuItemRadio(item) || !menu) {
        item.setActionGroup(nullptr);
        return;
    }
    item.setCheckable(true);
    // Index 2 gives "RadioGroup2". The search covers direct children only, so a submenu's group of
    // the same name is not picked up.
    const QString name = QStringLiteral("RadioGroup%1").arg(MenuItemGroupIndex(item));
    auto* group = menu->findChild<QActionGroup*>(name, Qt::FindDirectChildrenOnly);
    if (!group) {
        // Owned by the menu and deleted with it; a new QActionGroup is exclusive by default.
        group = new QActionGroup(menu);
        group->setObjectName(name);
    }
    item.setActionGroup(group);
}

} // namespace

bool MenuItemRadio(const QAction& item) {
    // An item that never had the property set reads as false, and its group index likewise as 0.
    return item.property("RadioItem").toBool();
}

void SetMenuItemRadio(QAction& item, bool radio) {
    item.setProperty("RadioItem", radio);
    UpdateRadioGroup(item);
}

int32_t MenuItemGroupIndex(const QAction& item) {
    return item.property("GroupIndex").toInt();
}

// On a non-radio item the index is only stored, to be used once the radio flag is set. A radio
// item with no index sits in "RadioGroup0"; setting 2 moves it to "RadioGroup2".
void SetMenuItemGroupIndex(QAction& item, int32_t groupIndex) {
    item.setProperty("GroupIndex", groupIndex);
    UpdateRadioGroup(item);
}

void RemoveContextCardItems(QWidget* mainMenu, TActionList* actions, int32_t cardNumber) {
    // Menu items go before the actions, so no item of this card is left showing the last state of
    // a deleted action.
    if (mainMenu) RemoveCardMenuItems(MenuHolderItems(mainMenu), cardNumber);
    if (!actions) return;
    for (QAction* const action : actions->Actions()) {
        const auto* const scriptAction = qobject_cast<TUIAction*>(action);
        if (scriptAction && scriptAction->CardNumber() == cardNumber) delete action;
    }
}

} // namespace korvo

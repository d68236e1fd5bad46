// Context cards, and the actions and menu items that scripts add to the
// program's windows.
//
// Everything a script adds is tagged with a context card: a small numbered
// token (TContextCard) handed to scripts as IZeContextCard. A card takes the
// lowest free number from 1 (TContextCards); when its last reference goes the
// number is freed and every listener hears it, so the main form and the
// layout designer remove the script actions and menu items of that number
// (RemoveContextCardItems).
//
// Script actions (TUIAction) are QActions of a TActionList that call a
// method of a script object by name; script menu items (TUIMenuItem) are
// QActions of a QMenu tree. Everything else in the list and the menus is
// built-in: scripts may read and set its states but never rename, rebind or
// free it. A menu item's action is the action a TUIMenuItem is bound to, or
// for a built-in item put straight into a menu the item itself when it
// belongs to an action list.
//
// The automation objects over them (TZeUIAction, TZeUIActions,
// TZeUIMenuItem, TZeUIMenuItems, TZeUIMenu; type library "ZeScripting") are
// child objects: each collection hands out one object per action or item,
// reuses it and forgets it when it goes. An object watches its component and
// reports it as destroyed once it is gone. RegisterZeUITypes is the unit's
// start-up. Main thread only.
#pragma once

#include <QAction>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/AutoUtils.h"
#include "base/MasterObjects.h"
#include "baseui/FormUtils.h"

namespace korvo {

// TZeUIHandlerOptions.
constexpr int32_t zehoSenderAsParam = 1;

// {1166606E-94C5-4DBC-94FE-28378B1AA6F3}
constexpr IID IID_IZeContextCard{
    0x1166606E, 0x94C5, 0x4DBC, {0x94, 0xFE, 0x28, 0x37, 0x8B, 0x1A, 0xA6, 0xF3}};
// {B44793C0-D8E1-40B5-B422-FEC499DC3408}
constexpr IID IID_IZeContextCardInternal{
    0xB44793C0, 0xD8E1, 0x40B5, {0xB4, 0x22, 0xFE, 0xC4, 0x99, 0xDC, 0x34, 0x08}};
// {011E4CCD-8783-404F-BD46-5B0B86B78675}
constexpr IID IID_IZeUIAction{0x011E4CCD, 0x8783, 0x404F, {0xBD, 0x46, 0x5B, 0x0B, 0x86, 0xB7, 0x86, 0x75}};
// {1FAF9047-7DB1-4A5E-A4B9-B648C2C817E9}
constexpr IID IID_IZeUIActions{0x1FAF9047, 0x7DB1, 0x4A5E, {0xA4, 0xB9, 0xB6, 0x48, 0xC2, 0xC8, 0x17, 0xE9}};
// {1AA17FE8-D14D-44DB-9F84-022F4F4924EE}
constexpr IID IID_IZeUIMenuItem{0x1AA17FE8, 0xD14D, 0x44DB, {0x9F, 0x84, 0x02, 0x2F, 0x4F, 0x49, 0x24, 0xEE}};
// {1D4AACAD-CFFB-4E02-9219-B2CDCC105975}
constexpr IID IID_IZeUIMenuItems{
    0x1D4AACAD, 0xCFFB, 0x4E02, {0x92, 0x19, 0xB2, 0xCD, 0xCC, 0x10, 0x59, 0x75}};
// {5F7C552C-48FC-4921-8B76-8E37DECA821A}
constexpr IID IID_IZeUIMenu{0x5F7C552C, 0x48FC, 0x4921, {0x8B, 0x76, 0x8E, 0x37, 0xDE, 0xCA, 0x82, 0x1A}};

// The automation interfaces; their members are those of the type library.
struct IZeContextCard : IDispatch {
protected:
    ~IZeContextCard() = default;
};
struct IZeUIAction : IDispatch {
protected:
    ~IZeUIAction() = default;
};
struct IZeUIActions : IDispatch {
protected:
    ~IZeUIActions() = default;
};
struct IZeUIMenuItem : IDispatch {
protected:
    ~IZeUIMenuItem() = default;
};
struct IZeUIMenuItems : IDispatch {
protected:
    ~IZeUIMenuItems() = default;
};
struct IZeUIMenu : IDispatch {
protected:
    ~IZeUIMenu() = default;
};
// Answered by this program's cards only.
struct IZeContextCardInternal : IUnknown {
    virtual int32_t GetCardNumber() = 0;

protected:
    ~IZeContextCardInternal() = default;
};
KORVO_INTERFACE_ID(IZeContextCard, IID_IZeContextCard);
KORVO_INTERFACE_ID(IZeContextCardInternal, IID_IZeContextCardInternal);
KORVO_INTERFACE_ID(IZeUIAction, IID_IZeUIAction);
KORVO_INTERFACE_ID(IZeUIActions, IID_IZeUIActions);
KORVO_INTERFACE_ID(IZeUIMenuItem, IID_IZeUIMenuItem);
KORVO_INTERFACE_ID(IZeUIMenuItems, IID_IZeUIMenuItems);
KORVO_INTERFACE_ID(IZeUIMenu, IID_IZeUIMenu);

// ---- Context cards ----------------------------------------------------------------

using TContextCardReleasedEvent = std::function<void(int32_t cardNumber)>;

class TContextCardsNotifyClient : public TNotifyClient {
public:
    explicit TContextCardsNotifyClient(TContextCardReleasedEvent onReleased)
        : TNotifyClient(false), onReleased_(std::move(onReleased)) {}

    // Calls OnReleased when it is assigned.
    virtual void Notify(int32_t cardNumber);

private:
    TContextCardReleasedEvent onReleased_;
};

class TContextCardsNotifyList : public TNotifyList {
public:
    void AddClient(TContextCardsNotifyClient* client) { TNotifyList::AddClient(client); }
    // Every client present when the walk starts.
    void Notify(int32_t cardNumber);
};

// The card numbers of the program. Invariant: CardNumbers is ascending and
// holds each number in use once.
class TContextCards : public TRefObject {
public:
    // The lowest number from 1 not in use, now marked used.
    int32_t AllocContextCardNumber();
    // Unmarks number and tells every listener; an unknown number is ignored.
    void FreeNumber(int32_t number);

    const std::vector<int32_t>& CardNumbers() const noexcept { return numbers_; }
    TContextCardsNotifyList& CardListeners() noexcept { return listeners_; }

protected:
    ~TContextCards() override = default;

private:
    std::vector<int32_t> numbers_;
    TContextCardsNotifyList listeners_;
};

// A card: its number stays in use until the object dies.
class TContextCard final : public TAutoIntfRefObject, public IZeContextCard, public IZeContextCardInternal {
public:
    // Takes a number of cards (and a reference on it).
    explicit TContextCard(TContextCards* cards);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    int32_t GetCardNumber() override { return cardNumber_; }
    // Frees the number (once) and lets the cards go.
    void ReleaseLinks() override;

protected:
    ~TContextCard() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TContextCards* cards_ = nullptr;
    int32_t cardNumber_ = 0;
};

ComPtr<IZeContextCard> CreateContextCard(TContextCards* cards);
// The number behind one of this program's cards; anything else raises
// EIntfCastError "Interface not supported".
int32_t CardNumberOf(IUnknown* card);

// ---- Script actions and menu items ---------------------------------------------------

class TUIAction final : public QAction {
    Q_OBJECT
public:
    explicit TUIAction(QObject* parent = nullptr);

    const std::string& ScriptName() const noexcept { return scriptName_; }
    void SetScriptName(std::string name) { scriptName_ = std::move(name); }
    int32_t CardNumber() const noexcept { return cardNumber_; }
    void SetCardNumber(int32_t number) noexcept { cardNumber_ = number; }
    const ComPtr<IDispatch>& Handler() const noexcept { return handler_; }
    void SetHandler(ComPtr<IDispatch> handler) { handler_ = std::move(handler); }
    const std::string& HandlerMethod() const noexcept { return handlerMethod_; }
    void SetHandlerMethod(std::string method) { handlerMethod_ = std::move(method); }
    int32_t HandlerOptions() const noexcept { return handlerOptions_; }
    void SetHandlerOptions(int32_t options) noexcept { handlerOptions_ = options; }

    // The execute handler: calls Handler's HandlerMethod by name, with a new
    // action object over this action as its one argument under
    // zehoSenderAsParam; nothing without a Handler. Raises what the call raises.
    void ExecuteHandler();

private:
    // A user command: the checked state stays as scripts set it, and a
    // failure of the handler is reported by the application.
    void UserTriggered(bool checked);

    std::string scriptName_;
    int32_t cardNumber_ = 0;
    ComPtr<IDispatch> handler_;
    std::string handlerMethod_;
    int32_t handlerOptions_ = 0;
};

// A script menu item; bound to an action it shows the action's caption,
// states and shortcut and runs the action when chosen.
class TUIMenuItem final : public QAction {
    Q_OBJECT
public:
    explicit TUIMenuItem(QObject* parent = nullptr);

    const std::string& ScriptName() const noexcept { return scriptName_; }
    void SetScriptName(std::string name) { scriptName_ = std::move(name); }
    int32_t CardNumber() const noexcept { return cardNumber_; }
    void SetCardNumber(int32_t number) noexcept { cardNumber_ = number; }
    QAction* Action() const { return action_; }
    void SetAction(QAction* action);

private:
    void FollowAction();

    std::string scriptName_;
    int32_t cardNumber_ = 0;
    QPointer<QAction> action_;
    QMetaObject::Connection changed_;
};

// ScriptName of a script action or item, else the component's object name.
std::string EffectiveName(const QAction* component);
// Neither a TUIAction nor a TUIMenuItem.
bool IsBuiltInComponent(const QAction* component);
// The action of a menu item (see above); nullptr when it has none.
QAction* MenuItemAction(QAction* item);
// Runs action as a user command would: nothing when it is disabled; a script
// action's handler failure raises.
void ExecuteUIAction(QAction* action);

// The sub-items of a menu holder (a QMenu or a QMenuBar), in order.
QList<QAction*> MenuHolderItems(const QWidget* holder);
// Frees item with its sub-items.
void FreeMenuItem(QAction* item);
// The radio flag and group index of a menu item (properties "RadioItem" and
// "GroupIndex"). Radio items of one group index under one menu exclude each other.
bool MenuItemRadio(const QAction& item);
void SetMenuItemRadio(QAction& item, bool radio);
int32_t MenuItemGroupIndex(const QAction& item);
void SetMenuItemGroupIndex(QAction& item, int32_t groupIndex);

// Frees the script menu items of cardNumber under mainMenu (children before
// their parents), then the script actions of cardNumber in actions. Built-in
// components and other cards' stay. Either may be nullptr.
void RemoveContextCardItems(QWidget* mainMenu, TActionList* actions, int32_t cardNumber);

// ---- Automation objects -----------------------------------------------------------

class TZeUIAction final : public TChildIntf, public IZeUIAction, public IImplObjectAccess {
public:
    // owner may be nil (an object handed out on its own).
    TZeUIAction(ComPtr<IUnknown> owner, QAction* action);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    QAction* WrappedAction() const { return action_; }
    // The kind check: raises "Команда была уничтожена" when the action is gone.
    QAction& Checked() const;
    // The kind check of a member that only script actions have: a built-in
    // action raises the built-in message with the operation's text.
    TUIAction& ScriptAction(const char* operation) const;

    TObject* GetImplObject(uint32_t processId) override;

protected:
    ~TZeUIAction() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<QAction> action_;
};

class TZeUIActions final : public TChildIntf, public IZeUIActions, public IChildOwner {
public:
    TZeUIActions(ComPtr<IUnknown> owner, TActionList* actionList);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Raises "Интерфейс пользователя не содержит списка команд" once the list is gone.
    TActionList& List() const;
    // The object of action: the one handed out before while it lives, else a new one.
    ComPtr<IDispatch> ObjectOf(QAction* action);
    // By position (an integer) or effective name (any letter case).
    QAction* Item(const Variant& index) const;
    ComPtr<IDispatch> Add(IUnknown* card, const std::string& category, const std::string& name,
                          const std::string& caption, ComPtr<IDispatch> handler, const std::string& method);
    void Remove(const Variant& item);

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZeUIActions() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<TActionList> list_;
    std::vector<TZeUIAction*> objects_; // not counted; each leaves when it goes
};

class TZeUIMenuItems;

class TZeUIMenuItem final : public TChildIntf,
                            public IZeUIMenuItem,
                            public IChildOwner,
                            public IImplObjectAccess {
public:
    TZeUIMenuItem(ComPtr<IUnknown> owner, QAction* item, TActionList* actionList);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    QAction* WrappedItem() const { return item_; }
    TActionList* ActionList() const { return actionList_; }
    // The kind checks, as TZeUIAction's with "Элемент меню был уничтожен".
    QAction& Checked() const;
    TUIMenuItem& ScriptItem(const char* operation) const;
    // Made on the first request, then the same while it lives.
    ComPtr<IDispatch> Items();
    void SetAction(const Variant& value);

    void ChildGoingAway(TChildIntf* child) override;
    TObject* GetImplObject(uint32_t processId) override;

protected:
    ~TZeUIMenuItem() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<QAction> item_;
    QPointer<TActionList> actionList_;
    TZeUIMenuItems* items_ = nullptr; // not counted
};

// The sub-items of a menu item, or of a main menu's root (a QMenu or a QMenuBar).
class TZeUIMenuItems final : public TChildIntf, public IZeUIMenuItems, public IChildOwner {
public:
    TZeUIMenuItems(ComPtr<IUnknown> owner, QAction* parentItem, TActionList* actionList);
    TZeUIMenuItems(ComPtr<IUnknown> owner, QWidget* rootMenu, TActionList* actionList);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Raises "Элемент меню был уничтожен" once the parent is gone.
    QList<QAction*> SubItems() const;
    ComPtr<IDispatch> ObjectOf(QAction* item);
    QAction* Item(const Variant& index) const;
    ComPtr<IDispatch> Insert(IUnknown* card, const std::string& name, const std::string& caption,
                             const Variant& action, const Variant& before);
    void Remove(const Variant& item);

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZeUIMenuItems() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckParent() const;
    // The menu to insert into, made for an item without sub-items.
    QWidget* Holder();

    bool isRoot_;
    QPointer<QAction> parentItem_;
    QPointer<QWidget> rootMenu_;
    QPointer<TActionList> actionList_;
    std::vector<TZeUIMenuItem*> objects_; // not counted
};

class TZeUIMenu final : public TChildIntf, public IZeUIMenu, public IChildOwner {
public:
    // mainMenu is a QMenuBar or a QMenu.
    TZeUIMenu(ComPtr<IUnknown> owner, QWidget* mainMenu, TActionList* actionList);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    ComPtr<IDispatch> Items();
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZeUIMenu() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<QWidget> mainMenu_;
    QPointer<TActionList> actionList_;
    TZeUIMenuItems* items_ = nullptr; // not counted
};

// Adds this unit's interfaces and enumeration to the "ZeScripting" library.
void RegisterZeUITypes();

} // namespace korvo

// The automation objects over actions and menus, and this unit's share of
// the "ZeScripting" library: the members of IZeContextCard, IZeUIAction,
// IZeUIActions, IZeUIMenuItem, IZeUIMenuItems, IZeUIMenu and the enumeration
// TZeUIHandlerOptions.
//
// Arguments that name an action or an item (Item, Insert, Remove, Action)
// are resolved in one order: an interface is an object of this program or
// nothing, an integer a position, any other text an effective name compared
// without regard to case. Empty, Null and an omitted argument name nothing.
#include <QMenu>

#include <algorithm>
#include <string>
#include <utility>

#include "baseui/MenuUtils.h"
#include "baseui/VirtualKeys.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

// Message texts that reach the script through exceptions. The %s in the two built-in texts takes
// one of the kOp phrases below, so removing a built-in command reads "Ошибка удаления команды:
// Указанная команда является встроенной."
constexpr char kActionDestroyed[] = "Команда была уничтожена";
constexpr char kItemDestroyed[] = "Элемент меню был уничтожен";
constexpr char kActionBuiltIn[] = "%s: Указанная команда является встроенной.";
constexpr char kItemBuiltIn[] = "%s: Указанный элемент меню является встроенным.";
constexpr char kNoActionList[] = "Интерфейс пользователя не содержит списка команд";
constexpr char kActionNotFound[] = "Не найдена команда \"%s\"";
constexpr char kItemNotFound[] = "Не найден элемент меню \"%s\"";
constexpr char kActionNotInList[] = "Указанная команда не содержиться в списке";
constexpr char kItemNotInList[] = "Указанный элемент меню не содержиться в списке";
constexpr char kCaptionBound[] =
    "Ошибка изменения заголовка пункта меню: указанный пункт меню связан с командой";
constexpr char kVisibleBound[] =
    "Ошибка изменения видимости пункта меню: указанный пункт меню связан с командой";
constexpr char kMenuIndexError[] = "Menu index out of range";

// Phrases for the operation argument of ScriptAction and ScriptItem. They carry no colon or full
// stop, because kActionBuiltIn and kItemBuiltIn supply the punctuation.
constexpr char kOpHandler[] = "Ошибка изменения названия программы";
constexpr char kOpCategory[] = "Ошибка изменения категории команды";
constexpr char kOpActionName[] = "Ошибка изменения имени команды";
constexpr char kOpHandlerMethod[] = "Ошибка изменения названия процедуры";
constexpr char kOpRemoveAction[] = "Ошибка удаления команды";
constexpr char kOpItemName[] = "Ошибка изменения имени элемента меню";
constexpr char kOpItemAction[] = "Ошибка установки команды для элемента меню";
constexpr char kOpRemoveItem[] = "Ошибка удаления элемента меню";

// {07A26A6B-509B-426F-8C9E-B5392CA9398D}
constexpr TGUID GUID_TZeUIHandlerOptions{
    0x07A26A6B, 0x509B, 0x426F, {0x8C, 0x9E, 0xB5, 0x39, 0x2C, 0xA9, 0x39, 0x8D}};

// Each interface type gets its own static info, because every instantiation of the template has a
// separate local variable. The wrappers' constructors pass the returned reference to their base
// class, and a function-local static keeps it valid until the program ends.
template <class Intf> const TAutoIntfRefObjectInfo& DispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, InterfaceId<Intf>::value);
}

// Goes through Intf on purpose: the wrappers implement several interfaces, and the cast settles
// which base the IDispatch pointer comes from.
template <class Intf, class Impl> ComPtr<IDispatch> AsDispatch(Impl* object) {
    return ComPtr<IDispatch>(static_cast<Intf*>(object));
}

// What an argument that names a component holds.
enum class TRefKind : uint8_t { None, Object, Index, Name };
// Kind tells which of the other fields holds the argument. The rest keep their defaults, so an
// Index of 0 means a position only when Kind is Index.
struct TComponentRef {
    TRefKind Kind = TRefKind::None;
    ComPtr<IUnknown> Object;
    int32_t Index = 0;
    std::string Name;
};

// Sorts an argument into one of the kinds without looking anything up. A value that is neither an
// interface, an integer nor text comes back as None, just like an omitted one, and the caller
// decides whether that is an error.
TComponentRef ReadComponentRef(const Variant& arg) {
    // Script variables may arrive by reference, so the tests below have to look at the value
    // behind the reference.
    const Variant& value = arg.Deref();
    TComponentRef ref;
    if (value.IsEmptyOrNull() || VarIsParamNotFound(value)) return ref;
    if (value.Type() == varDispatch || value.Type() == varUnknown) {
        ref.Object = value.AsUnknown();
        // A nil interface leaves Kind at None, so passing nothing as an object has the same effect
        // as leaving the argument out.
        if (ref.Object) ref.Kind = TRefKind::Object;
        return ref;
    }
    // The integer test has to come before the text test, since a number can also be turned into
    // text: 2 would otherwise be searched for as an item named "2".
    if (VarTryToInt(value, ref.Index)) {
        ref.Kind = TRefKind::Index;
    } else if (VarTryToStr(value, ref.Name)) {
        ref.Kind = TRefKind::Name;
    }
    return ref;
}

// The object of this program behind intf when it is a T; nil otherwise.
template <class T> T* OwnObject(IUnknown* intf) {
    // Two filters apply. An object that does not answer IImplObjectAccess is foreign and gives
    // nil, and the dynamic_cast then turns away our own objects of another class, such as a menu
    // item passed where an action is expected.
    const ComPtr<IImplObjectAccess> access = QueryInterfaceAs<IImplObjectAccess>(intf);
    return access ? dynamic_cast<T*>(access->GetImplObject(CurrentProcessId())) : nullptr;
}

// The first of components whose effective name equals name without regard to case.
QAction* FindByName(const QList<QAction*>& components, const std::string& name) {
    // Names need not be unique. When two components share an effective name, the one earlier in
    // the list wins and the later one can be reached only by position or object.
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&](const QAction* c) { return AnsiSameText(EffectiveName(c), name); });
    return found == components.end() ? nullptr : *found;
}

std::string OperationText(const char* format, const char* operation) {
    return Format(format, {operation});
}

// Reads the context card argument of Add and Insert. A value that holds no interface raises here,
// while the arguments are still being gathered, so nothing has been created yet.
ComPtr<IUnknown> CardArg(TDispatchCall& call, size_t index) {
    ComPtr<IUnknown> card;
    if (!VarTryToIntf(call.Arg(index), card)) throw EIntfCastError("Interface not supported");
    return card;
}

} // namespace

// ---- TZeUIAction

TZeUIAction::TZeUIAction(ComPtr<IUnknown> owner, QAction* action)
    : TChildIntf(DispatchInfo<IZeUIAction>(), std::move(owner)), action_(action) {}

// Gateway for members that need the action itself. A wrapper may have no action behind it, and
// this turns that case into an error the script can read instead of a null dereference.
QAction& TZeUIAction::Checked() const {
    if (!action_) throw Exception(kActionDestroyed);
    return *action_;
}

// Narrows the action to one that scripts may modify. Any QAction that is not a TUIAction counts as
// built-in. Checked runs first, so a missing action is reported as destroyed and not as built-in.
TUIAction& TZeUIAction::ScriptAction(const char* operation) const {
    auto* const action = qobject_cast<TUIAction*>(&Checked());
    if (!action) throw Exception(OperationText(kActionBuiltIn, operation));
    return *action;
}

// The result is a raw address, which means something only inside this process. A caller that gives
// another process id therefore gets nil.
TObject* TZeUIAction::GetImplObject(uint32_t processId) {
    return processId == CurrentProcessId() ? this : nullptr;
}

// Tries the interfaces this class adds and leaves the rest to the base class. IImplObjectAccess
// must be among them, or OwnObject could not recognise the wrapper when a script passes it back.
bool TZeUIAction::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeUIAction, IImplObjectAccess>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// ---- TZeUIActions

TZeUIActions::TZeUIActions(ComPtr<IUnknown> owner, TActionList* actionList)
    : TChildIntf(DispatchInfo<IZeUIActions>(), std::move(owner)), list_(actionList) {}

// A collection can exist without an action list. The error is raised when the list is first
// needed, not when the collection is created.
TActionList& TZeUIActions::List() const {
    if (!list_) throw Exception(kNoActionList);
    return *list_;
}

// Returns the existing wrapper of the action if there is one, so a script that asks twice while
// holding the first result gets the same object. A new wrapper receives a counted reference to
// this collection, which keeps the collection alive as long as the wrapper.
ComPtr<IDispatch> TZeUIActions::ObjectOf(QAction* action) {
    for (TZeUIAction* const object : objects_)
        if (object->WrappedAction() == action) return AsDispatch<IZeUIAction>(object);
    auto* const object = new TZeUIAction(ComPtr<IUnknown>(static_cast<IZeUIActions*>(this)), action);
    // objects_ stores plain pointers without a reference. Counting them would form a cycle with
    // the owner reference held by each wrapper, and neither side would ever be released.
    objects_.push_back(object);
    return AsDispatch<IZeUIAction>(object);
}

// Finds an action by position or name. With three actions, 0 to 2 are valid, while -1 and 3 raise
// the list index error.
QAction* TZeUIActions::Item(const Variant& index) const {
    const QList<QAction*> actions = List().Actions();
    const TComponentRef ref = ReadComponentRef(index);
    if (ref.Kind == TRefKind::Index) {
        if (ref.Index < 0 || ref.Index >= actions.size()) RaiseListIndexError(ref.Index);
        return actions[ref.Index];
    }
    // An object or an empty argument is not looked up here. Both end in the same "not found" error
    // as an unknown name.
    QAction* const found = ref.Kind == TRefKind::Name ? FindByName(actions, ref.Name) : nullptr;
    if (!found) throw Exception(Format(kActionNotFound, {VarToStrSafe(index.Deref())}));
    return found;
}

// Creates a script action, fills it in and returns its wrapper. The wrapper comes from ObjectOf,
// so a later Item call for the same action finds it again while it lives.
ComPtr<IDispatch> TZeUIActions::Add(IUnknown* card, const std::string& category, const std::string& name,
                                    const std::string& caption, ComPtr<IDispatch> handler,
                                    const std::string& method) {
    // The list and the card number are obtained before the action is created, so an exception from
    // either leaves no half-filled action in the list.
    TActionList& list = List();
    const int32_t cardNumber = CardNumberOf(card);
    auto* const action = new TUIAction(&list);
    action->SetCardNumber(cardNumber);
    action->SetHandlerMethod(method);
    action->SetHandler(std::move(handler));
    SetActionCategory(action, category);
    action->SetScriptName(name);
    action->setText(QString::fromStdString(caption));
    return ObjectOf(action);
}

void TZeUIActions::Remove(const Variant& item) {
    // Called for its check alone: without an action list the script gets that error, whatever it
    // passed as the item.
    List();
    const TComponentRef ref = ReadComponentRef(item);
    TZeUIAction* const object =
        ref.Kind == TRefKind::Object ? OwnObject<TZeUIAction>(ref.Object.Get()) : nullptr;
    // Removal takes an action object and nothing else. A position or a name, though accepted by
    // Item, ends here as well.
    if (!object) throw Exception(kActionNotInList);
    // ScriptAction refuses built-in actions before the delete can run. What is deleted is the
    // action, not the wrapper, which stays under its own reference count because the script may
    // still hold it.
    delete &object->ScriptAction(kOpRemoveAction);
}

// Drops the plain pointer of a wrapper that is about to disappear, since ObjectOf would otherwise
// hand out freed memory. Both sides are compared as TChildIntf pointers, and the child is not used
// beyond its address.
void TZeUIActions::ChildGoingAway(TChildIntf* child) {
    std::erase_if(objects_,
                  [child](TZeUIAction* object) { return static_cast<TChildIntf*>(object) == child; });
}

bool TZeUIActions::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeUIActions, IChildOwner>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// ---- TZeUIMenuItem

TZeUIMenuItem::TZeUIMenuItem(ComPtr<IUnknown> owner, QAction* item, TActionList* actionList)
    : TChildIntf(DispatchInfo<IZeUIMenuItem>(), std::move(owner)), item_(item), actionList_(actionList) {}

// Same role as TZeUIAction::Checked, for the menu item behind this wrapper.
QAction& TZeUIMenuItem::Checked() const {
    if (!item_) throw Exception(kItemDestroyed);
    return *item_;
}

// Lets through items created as TUIMenuItem, which are the ones scripts may rename, rebind or
// remove. Other changes, such as the caption, go through Checked and so also work on built-in
// items.
TUIMenuItem& TZeUIMenuItem::ScriptItem(const char* operation) const {
    auto* const item = qobject_cast<TUIMenuItem*>(&Checked());
    if (!item) throw Exception(OperationText(kItemBuiltIn, operation));
    return *item;
}

// Creates the collection of sub-items on first use and returns the same one while it lives. The
// collection holds a reference to this item, whereas items_ is a plain pointer, so the two do not
// keep each other alive.
ComPtr<IDispatch> TZeUIMenuItem::Items() {
    // Checked runs even when items_ is already set, so a script cannot get the collection of an
    // item that is gone.
    QAction& item = Checked();
    if (!items_)
        items_ = new TZeUIMenuItems(ComPtr<IUnknown>(static_cast<IZeUIMenuItem*>(this)), &item, actionList_);
    return AsDispatch<IZeUIMenuItems>(items_);
}

// Binds the item to an action given as an object. A position, a name or an empty value raises an
// error, so this call cannot be used to unbind an item.
void TZeUIMenuItem::SetAction(const Variant& value) {
    TUIMenuItem& item = ScriptItem(kOpItemAction);
    const TComponentRef ref = ReadComponentRef(value);
    TZeUIAction* const object =
        ref.Kind == TRefKind::Object ? OwnObject<TZeUIAction>(ref.Object.Get()) : nullptr;
    if (!object) throw Exception(kActionNotInList);
    // Checked raises if the wrapper has no action behind it, and the item then keeps the binding
    // it had.
    item.SetAction(&object->Checked());
}

void TZeUIMenuItem::ChildGoingAway(TChildIntf* child) {
    // Cleared so that the next Items call builds a new collection instead of returning a pointer
    // to the released one.
    if (items_ && static_cast<TChildIntf*>(items_) == child) items_ = nullptr;
}

TObject* TZeUIMenuItem::GetImplObject(uint32_t processId) {
    return processId == CurrentProcessId() ? this : nullptr;
}

bool TZeUIMenuItem::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeUIMenuItem, IChildOwner, IImplObjectAccess>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// ---- TZeUIMenuItems

TZeUIMenuItems::TZeUIMenuItems(ComPtr<IUnknown> owner, QAction* parentItem, TActionList* actionList)
    : TChildIntf(DispatchInfo<IZeUIMenuItems>(), std::move(owner)), isRoot_(false), parentItem_(parentItem),
      actionList_(actionList) {}

// Form for the top level of a menu. isRoot_ records which constructor ran and thereby which of
// rootMenu_ and parentItem_ is in use; the other is not consulted.
TZeUIMenuItems::TZeUIMenuItems(ComPtr<IUnknown> owner, QWidget* rootMenu, TActionList* actionList)
    : TChildIntf(DispatchInfo<IZeUIMenuItems>(), std::move(owner)), isRoot_(true), rootMenu_(rootMenu),
      actionList_(actionList) {}

void TZeUIMenuItems::CheckParent() const {
    // Tests only the pointer that belongs to this form, because the other one is unset by design.
    if (isRoot_ ? !rootMenu_ : !parentItem_) throw Exception(kItemDestroyed);
}

// Lists the items for reading. An item without a submenu gives an empty list and none is created,
// so asking for Count does not change the menu.
QList<QAction*> TZeUIMenuItems::SubItems() const {
    CheckParent();
    if (isRoot_) return MenuHolderItems(rootMenu_);
    const QMenu* const submenu = parentItem_->menu<QMenu*>();
    return submenu ? MenuHolderItems(submenu) : QList<QAction*>();
}

// Gives the widget that receives new items. Insert uses it where the reading members use SubItems,
// because an insertion needs an actual menu and an empty list will not do.
QWidget* TZeUIMenuItems::Holder() {
    CheckParent();
    return isRoot_ ? rootMenu_.data() : MenuItemSubmenu(parentItem_);
}

// Works like TZeUIActions::ObjectOf, and also passes the action list on, so that Insert can find
// actions by position or name at any depth of submenus.
ComPtr<IDispatch> TZeUIMenuItems::ObjectOf(QAction* item) {
    for (TZeUIMenuItem* const object : objects_)
        if (object->WrappedItem() == item) return AsDispatch<IZeUIMenuItem>(object);
    auto* const object =
        new TZeUIMenuItem(ComPtr<IUnknown>(static_cast<IZeUIMenuItems*>(this)), item, actionList_);
    objects_.push_back(object);
    return AsDispatch<IZeUIMenuItem>(object);
}

// Follows the same rules as TZeUIActions::Item, except that a bad position raises EMenuError.
QAction* TZeUIMenuItems::Item(const Variant& index) const {
    const QList<QAction*> items = SubItems();
    const TComponentRef ref = ReadComponentRef(index);
    if (ref.Kind == TRefKind::Index) {
        if (ref.Index < 0 || ref.Index >= items.size()) throw EMenuError(kMenuIndexError);
        return items[ref.Index];
    }
    QAction* const found = ref.Kind == TRefKind::Name ? FindByName(items, ref.Name) : nullptr;
    if (!found) throw Exception(Format(kItemNotFound, {VarToStrSafe(index.Deref())}));
    return found;
}

// Adds a script item to this menu. The action and the position are worked out and checked before
// anything is created, so a call that fails on them leaves the menu as it was.
ComPtr<IDispatch> TZeUIMenuItems::Insert(IUnknown* card, const std::string& name, const std::string& caption,
                                         const Variant& action, const Variant& before) {
    const QList<QAction*> items = SubItems();
    const int32_t cardNumber = CardNumberOf(card);

    // Stays null when no action is named, and also when an object is not one of our action
    // wrappers or a name is unknown. The item then becomes a plain one with the given caption. A
    // position out of range raises instead.
    QAction* target = nullptr;
    const TComponentRef actionRef = ReadComponentRef(action);
    if (actionRef.Kind == TRefKind::Object) {
        if (const TZeUIAction* const object = OwnObject<TZeUIAction>(actionRef.Object.Get()))
            target = object->WrappedAction();
    } else if (actionRef.Kind != TRefKind::None) {
        // The list is needed only for a position or a name, so an action passed as an object works
        // without one.
        if (!actionList_) throw Exception(kNoActionList);
        const QList<QAction*> actions = actionList_->Actions();
        if (actionRef.Kind == TRefKind::Index) {
            if (actionRef.Index < 0 || actionRef.Index >= actions.size())
                RaiseListIndexError(actionRef.Index);
            target = actions[actionRef.Index];
        } else {
            target = FindByName(actions, actionRef.Name);
        }
    }

    // The default is the end of the menu. It also remains in force when before is an unknown name
    // or an object whose item is not in this menu.
    qsizetype position = items.size();
    const TComponentRef beforeRef = ReadComponentRef(before);
    if (beforeRef.Kind == TRefKind::Index) {
        // Taken over unchecked; the range test below covers it.
        position = beforeRef.Index;
    } else if (beforeRef.Kind == TRefKind::Name) {
        if (QAction* const found = FindByName(items, beforeRef.Name)) position = items.indexOf(found);
    } else if (beforeRef.Kind == TRefKind::Object) {
        if (const TZeUIMenuItem* const object = OwnObject<TZeUIMenuItem>(beforeRef.Object.Get()))
            if (object->WrappedItem() && items.contains(object->WrappedItem()))
                position = items.indexOf(object->WrappedItem());
    }
    // The count itself is allowed and means the end. With four items, 4 appends, while 5 and -1
    // raise.
    if (position < 0 || position > items.size()) throw EMenuError(kMenuIndexError);

    QWidget* const holder = Holder();
    auto* const item = new TUIMenuItem(holder);
    item->SetCardNumber(cardNumber);
    item->SetScriptName(name);
    // A bound item takes its appearance from the action, so the caption argument is used only when
    // there is no target.
    if (target)
        item->SetAction(target);
    else
        item->setText(QString::fromStdString(caption));
    // insertAction places the item before the given one, and nullptr makes it append. With three
    // items and position 1, the new item goes before items[1] and becomes number 1 itself. The
    // items list was read before the insertion, so its positions still match.
    holder->insertAction(position < items.size() ? items[position] : nullptr, item);
    return ObjectOf(item);
}

// Accepts an item object only; positions and names raise an error. ScriptItem then refuses
// built-in items before FreeMenuItem is reached.
void TZeUIMenuItems::Remove(const Variant& item) {
    CheckParent();
    const TComponentRef ref = ReadComponentRef(item);
    TZeUIMenuItem* const object =
        ref.Kind == TRefKind::Object ? OwnObject<TZeUIMenuItem>(ref.Object.Get()) : nullptr;
    if (!object) throw Exception(kItemNotInList);
    FreeMenuItem(&object->ScriptItem(kOpRemoveItem));
}

// Keeps objects_ free of released wrappers, for the same reason as in TZeUIActions.
void TZeUIMenuItems::ChildGoingAway(TChildIntf* child) {
    std::erase_if(objects_,
                  [child](TZeUIMenuItem* object) { return static_cast<TChildIntf*>(object) == child; });
}

bool TZeUIMenuItems::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeUIMenuItems, IChildOwner>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// ---- TZeUIMenu

TZeUIMenu::TZeUIMenu(ComPtr<IUnknown> owner, QWidget* mainMenu, TActionList* actionList)
    : TChildIntf(DispatchInfo<IZeUIMenu>(), std::move(owner)), mainMenu_(mainMenu), actionList_(actionList) {}

// Creates the root collection on first use; the QWidget argument selects the root constructor. A
// missing main menu is not reported here but by the collection's CheckParent, when its contents
// are first read.
ComPtr<IDispatch> TZeUIMenu::Items() {
    if (!items_)
        items_ = new TZeUIMenuItems(ComPtr<IUnknown>(static_cast<IZeUIMenu*>(this)), mainMenu_.data(),
                                    actionList_);
    return AsDispatch<IZeUIMenuItems>(items_);
}

void TZeUIMenu::ChildGoingAway(TChildIntf* child) {
    if (items_ && static_cast<TChildIntf*>(items_) == child) items_ = nullptr;
}

bool TZeUIMenu::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeUIMenu, IChildOwner>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// ---- Tables

namespace {

// No members are added, so to a script a context card is just a handle to pass to Add and Insert,
// which turn it into a card number.
std::shared_ptr<const TInterfaceDesc> ContextCardTable() {
    return TInterfaceTable<TContextCard, IZeContextCard>("IZeContextCard", IID_IZeContextCard).Desc();
}

// A boolean, text or integer state of a QAction (get and put), through the kind check.
template <class Self, class Intf, class Value>
void AddState(TInterfaceTable<Self, Intf>& table, const char* name, DISPID id, TVarType type,
              Value (*get)(const QAction&), void (*put)(QAction&, const Variant&)) {
    // Both accessors share one id and one type, and a written value arrives as argument 0. Going
    // through Checked makes reads and writes alike fail with the "destroyed" error when the action
    // is gone.
    table.Get(name, id, type, [get](Self& self, TDispatchCall& call) { call.Result = get(self.Checked()); })
        .Put(name, id, type, [put](Self& self, TDispatchCall& call) { put(self.Checked(), call.Arg(0)); });
}

std::string Text(const QString& text) {
    return text.toStdString();
}
QString QText(const Variant& value) {
    return QString::fromStdString(value.AsString());
}

// Qt ignores setChecked(true) on an action that is not checkable, so that property has to be set
// first. Writing False leaves checkability alone, so it does not turn a plain command into a
// switch.
void PutChecked(QAction& action, const Variant& value) {
    if (value.AsBoolean()) action.setCheckable(true);
    action.setChecked(value.AsBoolean());
}

// Describes the members of an action. Ids are given explicitly and do not follow the order of the
// calls, so moving an entry does not renumber it.
std::shared_ptr<const TInterfaceDesc> ActionTable() {
    using Self = TZeUIAction;
    TInterfaceTable<Self, IZeUIAction> table("IZeUIAction", IID_IZeUIAction);
    // The template arguments are spelled out because the lambdas must convert to plain function
    // pointers, and the compiler cannot deduce Value from a lambda.
    AddState<Self, IZeUIAction, std::string>(
        table, "Caption", 3, varOleStr, [](const QAction& a) { return Text(a.text()); },
        [](QAction& a, const Variant& v) { a.setText(QText(v)); });
    AddState<Self, IZeUIAction, bool>(
        table, "Checked", 5, varBoolean, [](const QAction& a) { return a.isChecked(); }, PutChecked);
    AddState<Self, IZeUIAction, bool>(
        table, "Enabled", 6, varBoolean, [](const QAction& a) { return a.isEnabled(); },
        [](QAction& a, const Variant& v) { a.setEnabled(v.AsBoolean()); });
    // The shortcut travels as an integer of which a write keeps the low 16 bits: 65601 is 65536 +
    // 65 and is therefore treated as 65.
    AddState<Self, IZeUIAction, int32_t>(
        table, "Shortcut", 9, varInteger,
        [](const QAction& a) { return int32_t(KeySequenceToShortCut(a.shortcut())); },
        [](QAction& a, const Variant& v) { a.setShortcut(ShortCutToKeySequence(uint16_t(v.AsInteger()))); });
    AddState<Self, IZeUIAction, bool>(
        table, "Visible", 4, varBoolean, [](const QAction& a) { return a.isVisible(); },
        [](QAction& a, const Variant& v) { a.setVisible(v.AsBoolean()); });
    AddState<Self, IZeUIAction, std::string>(
        table, "Hint", 7, varOleStr, [](const QAction& a) { return Text(a.statusTip()); },
        [](QAction& a, const Variant& v) {
            // The hint is written to two places but read back from the status tip alone, so a tool
            // tip changed elsewhere does not show up in Hint.
            a.setStatusTip(QText(v));
            a.setToolTip(QText(v));
        });
    table
        .Get("Handler", 11, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 // Reading is more lenient than writing: a built-in action reports a nil handler,
                 // while the Put below raises an error for it.
                 const auto* const action = qobject_cast<const TUIAction*>(&self.Checked());
                 call.Result = Variant(action ? action->Handler() : ComPtr<IDispatch>());
             })
        .Put("Handler", 11, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 self.ScriptAction(kOpHandler).SetHandler(call.Arg(0).AsDispatch());
             })
        .Method("Execute", 1, {}, varEmpty,
                [](Self& self, TDispatchCall&) { ExecuteUIAction(&self.Checked()); })
        .Get("Category", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = ActionCategory(&self.Checked()); })
        .Put("Category", 2, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 // Any action's category can be read, but changing it goes through ScriptAction
                 // and is refused for built-in ones. Name follows the same pattern.
                 SetActionCategory(&self.ScriptAction(kOpCategory), call.Arg(0).AsString());
             })
        .Get("Name", 8, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = EffectiveName(&self.Checked()); })
        .Put("Name", 8, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 self.ScriptAction(kOpActionName).SetScriptName(call.Arg(0).AsString());
             })
        .Get("HandlerMethod", 10, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 const auto* const action = qobject_cast<const TUIAction*>(&self.Checked());
                 // A built-in action has no script method, so it reads as an empty text instead of
                 // raising an error.
                 call.Result = action ? action->HandlerMethod() : std::string();
             })
        .Put("HandlerMethod", 10, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 self.ScriptAction(kOpHandlerMethod).SetHandlerMethod(call.Arg(0).AsString());
             })
        // Without the kind check: a built-in or destroyed action reads 0 and ignores writes.
        .Get("HandlerOptions", 12, varInteger,
             [](Self& self, TDispatchCall& call) {
                 const auto* const action = qobject_cast<const TUIAction*>(self.WrappedAction());
                 call.Result = action ? action->HandlerOptions() : 0;
             })
        .Put("HandlerOptions", 12, varInteger, [](Self& self, TDispatchCall& call) {
            if (auto* const action = qobject_cast<TUIAction*>(self.WrappedAction()))
                action->SetHandlerOptions(call.Arg(0).AsInteger());
        });
    return table.Desc();
}

// Count, Item and _NewEnum of a collection whose Self has SubItems-like
// access through items(self) and ObjectOf.
template <class Self, class Intf, class Items>
void AddCollection(TInterfaceTable<Self, Intf>& table, Items items) {
    // Item has id 0, the default member in automation, so a script may leave out its name and
    // index the collection directly. Item and the enumerator both use ObjectOf and so return the
    // same wrappers.
    table
        .Get("Count", 1, varInteger,
             [items](Self& self, TDispatchCall& call) { call.Result = int32_t(items(self).size()); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(self.ObjectOf(self.Item(call.Arg(0))));
             },
             {InParam("anIndex", varVariant)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown, [items](Self& self, TDispatchCall& call) {
            Self* const owner = &self; // kept alive by the enumerator
            // The enumerator takes no snapshot: the count and the list are read again on each
            // call. Items added or removed during a loop therefore shift what the following steps
            // return.
            auto* const enumerator = new TEnumVARIANT(
                ComPtr<IUnknown>(static_cast<Intf*>(&self)),
                [owner, items] { return int32_t(items(*owner).size()); },
                [owner, items](int32_t index) { return Variant(owner->ObjectOf(items(*owner).at(index))); });
            call.Result = Variant(ComPtr<IUnknown>(static_cast<IEnumVARIANT*>(enumerator)));
        });
}

std::shared_ptr<const TInterfaceDesc> ActionsTable() {
    using Self = TZeUIActions;
    TInterfaceTable<Self, IZeUIActions> table("IZeUIActions", IID_IZeUIActions);
    // items goes through List, so Count and enumeration also raise the error about the missing
    // action list.
    AddCollection(table, [](const Self& self) { return self.List().Actions(); });
    table
        .Method("Add", 4,
                {InParam("aContextCard", varVariant), InParam("aCategory", varOleStr),
                 InParam("aName", varOleStr), InParam("aCaption", varOleStr),
                 InParam("aHandler", varDispatch), InParam("aHandlerMethod", varOleStr)},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Add(CardArg(call, 0).Get(), call.Arg(1).AsString(),
                                                   call.Arg(2).AsString(), call.Arg(3).AsString(),
                                                   call.Arg(4).AsDispatch(), call.Arg(5).AsString()));
                })
        .Method("Remove", 5, {InParam("anItem", varVariant)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Remove(call.Arg(0)); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> MenuItemTable() {
    using Self = TZeUIMenuItem;
    TInterfaceTable<Self, IZeUIMenuItem> table("IZeUIMenuItem", IID_IZeUIMenuItem);
    table
        .Get("Caption", 1, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = Text(self.Checked().text()); })
        .Put("Caption", 1, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 QAction& item = self.Checked();
                 // A bound item shows its action's caption, so the change has to be made on the
                 // action. An unbound built-in item may be changed, because Checked is used here
                 // and not ScriptItem.
                 if (MenuItemAction(&item)) throw Exception(kCaptionBound);
                 item.setText(QText(call.Arg(0)));
             })
        .Get("Name", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = EffectiveName(&self.Checked()); })
        .Put("Name", 2, varOleStr,
             [](Self& self, TDispatchCall& call) {
                 self.ScriptItem(kOpItemName).SetScriptName(call.Arg(0).AsString());
             })
        .Get("RadioItem", 3, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = MenuItemRadio(self.Checked()); })
        .Put("RadioItem", 3, varBoolean,
             [](Self& self, TDispatchCall& call) {
                 SetMenuItemRadio(self.Checked(), call.Arg(0).AsBoolean());
             })
        .Get("GroupIndex", 4, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = MenuItemGroupIndex(self.Checked()); })
        .Put("GroupIndex", 4, varInteger,
             [](Self& self, TDispatchCall& call) {
                 SetMenuItemGroupIndex(self.Checked(), call.Arg(0).AsInteger());
             })
        .Get("Action", 5, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 // Each read makes a new wrapper without an owner, so two reads give different
                 // objects for the same action. An item with no action still yields an object, not
                 // nil, and members of it that go through Checked raise the "destroyed" error.
                 call.Result = Variant(
                     AsDispatch<IZeUIAction>(new TZeUIAction(nullptr, MenuItemAction(&self.Checked()))));
             })
        .Put("Action", 5, varVariant, [](Self& self, TDispatchCall& call) { self.SetAction(call.Arg(0)); })
        .Get("Items", 6, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Items()); })
        .Get("Visible", 7, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Checked().isVisible(); })
        .Put("Visible", 7, varBoolean, [](Self& self, TDispatchCall& call) {
            QAction& item = self.Checked();
            // Same rule as for Caption: visibility of a bound item is set through its action.
            if (MenuItemAction(&item)) throw Exception(kVisibleBound);
            item.setVisible(call.Arg(0).AsBoolean());
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> MenuItemsTable() {
    using Self = TZeUIMenuItems;
    TInterfaceTable<Self, IZeUIMenuItems> table("IZeUIMenuItems", IID_IZeUIMenuItems);
    AddCollection(table, [](const Self& self) { return self.SubItems(); });
    // Marked optional so that a script can omit it; Insert then reads it as naming nothing and
    // appends the item.
    TParamDesc before{"aBefore", varVariant};
    before.Optional = true;
    table
        .Method("Insert", 4,
                {InParam("aContextCard", varVariant), InParam("aName", varOleStr),
                 InParam("aCaption", varOleStr), InParam("anAction", varVariant), before},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Insert(CardArg(call, 0).Get(), call.Arg(1).AsString(),
                                                      call.Arg(2).AsString(), call.Arg(3), call.Arg(4)));
                })
        .Method("Remove", 5, {InParam("anItem", varVariant)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Remove(call.Arg(0)); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> MenuTable() {
    using Self = TZeUIMenu;
    TInterfaceTable<Self, IZeUIMenu> table("IZeUIMenu", IID_IZeUIMenu);
    // Id 0 makes Items the default member of the menu object.
    table.Get("Items", 0, varDispatch,
              [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Items()); });
    return table.Desc();
}

// Gathers the interface tables first and the enumeration second. The script-visible name
// zehoSenderAsParam takes its value from the constant in the code, so the two cannot drift apart.
TApplicationTypes ZeUITypes() {
    return {
        {ContextCardTable(), ActionTable(), ActionsTable(), MenuItemTable(), MenuItemsTable(), MenuTable()},
        {MakeEnumDesc("TZeUIHandlerOptions", GUID_TZeUIHandlerOptions,
                      {{"zehoSenderAsParam", zehoSenderAsParam}})}};
}

} // namespace

// Hands over the function itself and not its result, so the tables are not built by this line.
void RegisterZeUITypes() {
    AddScriptingTypes(ZeUITypes);
}

} // namespace korvo

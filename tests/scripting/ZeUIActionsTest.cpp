/*
 * Checks the action and menu objects that scripts see, calling them late bound by member id and
 * comparing the results with the Qt actions and menus beneath. Each test builds its own rig and
 * context card; only the type library is shared by the suite. Script actions are added under the
 * card, looked up through the action list and bound to menu items. Built-in components accept
 * changes of state but refuse to be renamed, rebound or removed. A script's object can outlive the
 * component it stands for, and then reports it destroyed. A recording handler shows which
 * executions arrive and with what arguments.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include <string>
#include <vector>

#include "baseui/VirtualKeys.h"
#include "scripting/UIRig.h"

namespace korvo {
namespace {

using test::CallId;
using test::CardVariant;
using test::FailureOf;
using test::GetId;
using test::ItemNames;
using test::PutId;

constexpr uint16_t kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT, kCall = DISPATCH_METHOD;

// A script object with the methods "Run" (1) and "Fail" (2, which fails
// with "Сбой сценария"); it records the arguments of every call.
class TRecordingHandler final : public TInterfacedObject, public IDispatch {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        // Zero means no type information, so a caller has to find the methods through
        // GetIDsOfNames.
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the first name is looked up, and letter case matters. Any name but the two known ones,
    // such as "Nope", gives DISP_E_UNKNOWNNAME, which the execution test relies on.
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t, LCID, DISPID* ids) override {
        *ids = names[0] == "Run" ? 1 : names[0] == "Fail" ? 2 : DISPID_UNKNOWN;
        return *ids == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant*, EXCEPINFO* info,
                   uint32_t*) override {
        // Recorded before the id is examined, so failing calls count too. COM passes arguments
        // last first; with at most one argument in these tests the order does not show.
        calls.emplace_back(params->rgvarg, params->rgvarg + params->cArgs);
        if (id != 2) return S_OK;
        info->bstrDescription = "Сбой сценария";
        info->scode = E_FAIL;
        // This result is what tells the caller to read the text and code placed in the EXCEPINFO.
        return DISP_E_EXCEPTION;
    }
    // One entry for each call, in order; an empty entry is a call without arguments.
    std::vector<std::vector<Variant>> calls;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // IDispatch is answered here because the base class is asked only about the other
        // interfaces.
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

// Takes the shared library from its base class and adds a fresh rig and card for each test, so
// changes to built-in components do not carry over.
class ZeUIActionsTest : public test::ScriptingUITest {
protected:
    ComPtr<IDispatch> AddAction(const char* name, const ComPtr<IDispatch>& handler = {},
                                const char* method = "Run") {
        // Member 4 adds an action: card, category, name, caption, handler, method. The caption is
        // derived from the name, so "Первая" gets "Команда Первая". With the default null handler,
        // executing the action does nothing.
        return CallId(rig.Actions(), 4,
                      {CardVariant(card), Variant("Сценарии"), Variant(name),
                       Variant(std::string("Команда ") + name), Variant(handler), Variant(method)})
            .AsDispatch();
    }
    // The index may be a position or a name, so one helper serves both kinds of lookup.
    ComPtr<IDispatch> ActionItem(Variant index) {
        return GetId(rig.Actions(), 0, {std::move(index)}).AsDispatch();
    }

    test::TUIRig rig;
    // Must stay declared after the rig: it is created from the rig's cards and destroyed first,
    // while the rig's listener, menu bar and action list still exist.
    ComPtr<IZeContextCard> card = CreateContextCard(rig.cards.Get());
};

TEST_F(ZeUIActionsTest, BuiltInActionAllowsStatesOnly) {
    const ComPtr<IDispatch> open = ActionItem(Variant("FileOpen"));
    struct Case {
        DISPID Id;
        Variant Value;
        const char* Refusal; // nullptr: the put works and reads back
    };
    // The refused members are the name (8), category (2), handler (11) and method (10). The others
    // must take the value and give it back.
    const Case cases[] = {
        {8, Variant("Другое"), "Ошибка изменения имени команды: Указанная команда является встроенной."},
        {2, Variant("Другая"), "Ошибка изменения категории команды: Указанная команда является встроенной."},
        {11, Variant(ComPtr<IDispatch>(new TRecordingHandler())),
         "Ошибка изменения названия программы: Указанная команда является встроенной."},
        {10, Variant("Run"), "Ошибка изменения названия процедуры: Указанная команда является встроенной."},
        {3, Variant("Открыть файл"), nullptr},
        {5, Variant(true), nullptr},
        {6, Variant(false), nullptr},
        {4, Variant(false), nullptr},
        {7, Variant("Подсказка"), nullptr},
        {9, Variant(int32_t(scCtrl | 'O')), nullptr},
    };
    for (const Case& c : cases) {
        if (c.Refusal) {
            EXPECT_EQ(FailureOf(open.Get(), c.Id, kPut, {c.Value}), c.Refusal) << c.Id;
        } else {
            PutId(open.Get(), c.Id, c.Value);
            // Compared as text, so that strings, booleans and the integer shortcut can share one
            // table.
            EXPECT_EQ(VarToStrSafe(GetId(open.Get(), c.Id)), VarToStrSafe(c.Value)) << c.Id;
        }
    }
    EXPECT_EQ(rig.open->text().toStdString(), "Открыть файл");
    // The shortcut is a key code joined with a modifier flag; here it has to arrive in Qt as
    // Ctrl+O.
    EXPECT_EQ(rig.open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // The four refused members still have their old values: the original name, no category, no
    // handler and no method.
    EXPECT_EQ(VarToStrSafe(GetId(open.Get(), 8)), "FileOpen");
    EXPECT_EQ(VarToStrSafe(GetId(open.Get(), 2)), "");
    EXPECT_EQ(GetId(open.Get(), 11).AsDispatch(), nullptr);
    EXPECT_EQ(VarToStrSafe(GetId(open.Get(), 10)), "");
    // HandlerOptions: 0 and writes ignored, without failing.
    PutId(open.Get(), 12, Variant(zehoSenderAsParam));
    EXPECT_EQ(GetId(open.Get(), 12).AsInteger(), 0);
    // A built-in action is never freed by a script.
    EXPECT_EQ(FailureOf(rig.Actions(), 5, kCall, {Variant(open)}),
              "Ошибка удаления команды: Указанная команда является встроенной.");
    // The refused removal left both built-in actions in the list.
    EXPECT_EQ(rig.actions->Actions().size(), 2);
}

TEST_F(ZeUIActionsTest, BuiltInMenuItemAllowsStatesOnly) {
    // The way down is root items, then the item "File" at position 0, then its sub-items through
    // member 6. Those are found by name in any letter case or by position: "fileopen" is the first
    // and 1 is "Exit".
    const ComPtr<IDispatch> file = GetId(rig.RootItems().Get(), 0, {Variant(0)}).AsDispatch();
    const ComPtr<IDispatch> fileItems = GetId(file.Get(), 6).AsDispatch();
    const ComPtr<IDispatch> openItem = GetId(fileItems.Get(), 0, {Variant("fileopen")}).AsDispatch();
    const ComPtr<IDispatch> exitItem = GetId(fileItems.Get(), 0, {Variant(1)}).AsDispatch();
    const ComPtr<IDispatch> action = ActionItem(Variant(1));

    // Name, action and removal are refused for a built-in item, each with a text naming the
    // operation that failed.
    EXPECT_EQ(FailureOf(exitItem.Get(), 2, kPut, {Variant("Другое")}),
              "Ошибка изменения имени элемента меню: Указанный элемент меню является встроенным.");
    EXPECT_EQ(FailureOf(exitItem.Get(), 5, kPut, {Variant(action)}),
              "Ошибка установки команды для элемента меню: Указанный элемент меню является встроенным.");
    EXPECT_EQ(FailureOf(fileItems.Get(), 5, kCall, {Variant(exitItem)}),
              "Ошибка удаления элемента меню: Указанный элемент меню является встроенным.");
    // Caption, group number and member 3 are open to scripts even on a built-in item.
    PutId(exitItem.Get(), 1, Variant("Выйти"));
    PutId(exitItem.Get(), 4, Variant(int32_t(3)));
    PutId(exitItem.Get(), 3, Variant(true));
    EXPECT_EQ(rig.exitItem->text().toStdString(), "Выйти");
    EXPECT_EQ(GetId(exitItem.Get(), 4).AsInteger(), 3);
    EXPECT_TRUE(GetId(exitItem.Get(), 3).AsBoolean());
    // The group number must end up as a real Qt action group, not just as a number that reads
    // back.
    EXPECT_NE(rig.exitItem->actionGroup(), nullptr);
    EXPECT_EQ(VarToStrSafe(GetId(exitItem.Get(), 2)), "Exit");
    // Without an action, its action object reports the action destroyed.
    EXPECT_EQ(FailureOf(GetId(exitItem.Get(), 5).AsDispatch().Get(), 3, kGet), "Команда была уничтожена");

    // The built-in action shown in the menu is an item bound to an action.
    EXPECT_EQ(VarToStrSafe(GetId(GetId(openItem.Get(), 5).AsDispatch().Get(), 8)), "FileOpen");
    // Caption and visibility belong to the bound action, so they have to be changed there. The
    // text speaks of the binding, although this item is built-in as well.
    EXPECT_EQ(FailureOf(openItem.Get(), 1, kPut, {Variant("X")}),
              "Ошибка изменения заголовка пункта меню: указанный пункт меню связан с командой");
    EXPECT_EQ(FailureOf(openItem.Get(), 7, kPut, {Variant(false)}),
              "Ошибка изменения видимости пункта меню: указанный пункт меню связан с командой");
    // The refused put did not hide the action behind the item.
    EXPECT_TRUE(rig.open->isVisible());
}

TEST_F(ZeUIActionsTest, ItemEnumerationAndRemoval) {
    const ComPtr<IDispatch> first = AddAction("Первая");
    AddAction("Вторая");
    // Two built-in actions and the two just added.
    EXPECT_EQ(GetId(rig.Actions(), 1).AsInteger(), 4);
    // By position (0 is the first action), by name in another letter case,
    // and the same object every time.
    EXPECT_EQ(VarToStrSafe(GetId(ActionItem(Variant(0)).Get(), 8)), "FileOpen");
    // The comparison is of object identity, not of names: a script gets the object it already
    // holds. Position 2 is the first place after the two built-in actions.
    EXPECT_EQ(ActionItem(Variant("ПЕРВАЯ")), first);
    EXPECT_EQ(ActionItem(Variant(2)), first);
    EXPECT_EQ(VarToStrSafe(GetId(first.Get(), 3)), "Команда Первая");
    EXPECT_EQ(VarToStrSafe(GetId(first.Get(), 2)), "Сценарии");
    EXPECT_EQ(FailureOf(rig.Actions(), 0, kGet, {Variant("Третья")}), "Не найдена команда \"Третья\"");
    EXPECT_EQ(FailureOf(rig.Actions(), 0, kGet, {Variant(7)}), "List index out of bounds (7)");

    // DISPID_NEWENUM is the member that a script's For Each loop asks for.
    const ComPtr<IUnknown> enumUnknown = GetId(rig.Actions(), DISPID_NEWENUM).AsUnknown();
    const ComPtr<IEnumVARIANT> enumerator = QueryInterfaceAs<IEnumVARIANT>(enumUnknown);
    // Fatal, because the loop below calls through the pointer.
    ASSERT_TRUE(enumerator);
    std::vector<std::string> names;
    Variant item;
    // Takes one item at a time; any result but S_OK ends the loop.
    while (enumerator->Next(1, &item, nullptr) == S_OK)
        names.push_back(VarToStrSafe(GetId(item.AsDispatch().Get(), 8)));
    EXPECT_EQ(names, (std::vector<std::string>{"FileOpen", "FileSave", "Первая", "Вторая"}));

    // Anything but an action object is not in the list.
    for (const Variant& foreign : {Variant("Первая"), Variant(2), Variant(CardVariant(card)), Variant()})
        EXPECT_EQ(FailureOf(rig.Actions(), 5, kCall, {foreign}), "Указанная команда не содержиться в списке");
    // Removal needs the action object itself; the name and position refused above would have
    // served for a lookup.
    CallId(rig.Actions(), 5, {Variant(first)});
    EXPECT_EQ(rig.ActionNames(), (std::vector<std::string>{"FileOpen", "FileSave", "Вторая"}));
    // The script still holds its object after the action has gone, so reads must fail cleanly with
    // this text, and so must Execute. Only HandlerOptions still answers, with 0.
    for (const DISPID id : {3, 8, 2, 6})
        EXPECT_EQ(FailureOf(first.Get(), id, kGet), "Команда была уничтожена") << id;
    EXPECT_EQ(FailureOf(first.Get(), 1, kCall), "Команда была уничтожена");
    EXPECT_EQ(GetId(first.Get(), 12).AsInteger(), 0);
    // A fresh object over another action is made after the old one went.
    EXPECT_EQ(VarToStrSafe(GetId(ActionItem(Variant(2)).Get(), 8)), "Вторая");

    // The list itself gone.
    delete rig.actions;
    // Deleting the list clears the rig's QPointer and takes the list out of its parent form, so
    // the form does not delete it again. The script's object stays and reports the loss.
    EXPECT_EQ(FailureOf(rig.Actions(), 1, kGet), "Интерфейс пользователя не содержит списка команд");
}

// The cases run one after another on the same menu, so each expected list contains the items of
// the earlier cases and their order matters.
TEST_F(ZeUIActionsTest, InsertResolvesActionAndPosition) {
    const ComPtr<IDispatch> scriptAction = AddAction("Сценарная");
    const ComPtr<IDispatch> root = rig.RootItems();
    const ComPtr<IDispatch> fileItems =
        GetId(GetId(root.Get(), 0, {Variant("File")}).AsDispatch().Get(), 6).AsDispatch();
    // The Qt menu itself, so the order is checked where the user would see it and not only through
    // the script objects.
    QMenu* const fileMenu = rig.fileItem->menu<QMenu*>();
    // Fetched before the insertions. It must still mean "Exit" when that item has moved from
    // position 1 to 3.
    const ComPtr<IDispatch> exitObject = GetId(fileItems.Get(), 0, {Variant("Exit")}).AsDispatch();

    struct Case {
        const char* Name;
        Variant Action;
        Variant Before; // varError "missing": omitted
        std::vector<std::string> Expected;
        const char* Caption;
    };
    // The standard marker for an argument that was not given; here it only tells the loop to leave
    // the argument out.
    const Variant omitted = Variant::FromError(DISP_E_PARAMNOTFOUND);
    // An action is resolved from a position, a name or an object, and its caption then wins over
    // the one passed: position 1 is FileSave, hence "Сохранить". An unknown action name gives an
    // item without an action, which keeps its own caption. An unknown or omitted place puts the
    // item at the end.
    const Case cases[] = {
        {"ByIndex", Variant(1), Variant(0), {"ByIndex", "FileOpen", "Exit"}, "Сохранить"},
        {"ByName",
         Variant("сценарная"),
         Variant("exit"),
         {"ByIndex", "FileOpen", "ByName", "Exit"},
         "Команда Сценарная"},
        {"ByObject",
         Variant(scriptAction),
         Variant(exitObject),
         {"ByIndex", "FileOpen", "ByName", "ByObject", "Exit"},
         "Команда Сценарная"},
        {"UnknownBefore",
         Variant(),
         Variant("Нет такого"),
         {"ByIndex", "FileOpen", "ByName", "ByObject", "Exit", "UnknownBefore"},
         "Свой заголовок"},
        {"Omitted",
         Variant("Нет такой команды"),
         omitted,
         {"ByIndex", "FileOpen", "ByName", "ByObject", "Exit", "UnknownBefore", "Omitted"},
         "Свой заголовок"},
    };
    for (const Case& c : cases) {
        std::vector<Variant> args{CardVariant(card), Variant(c.Name), Variant("Свой заголовок"), c.Action};
        // Without this push the call has four arguments, as when a script leaves out the last one.
        if (!VarIsParamNotFound(c.Before)) args.push_back(c.Before);
        const ComPtr<IDispatch> item = CallId(fileItems.Get(), 4, args).AsDispatch();
        EXPECT_EQ(ItemNames(fileMenu), c.Expected) << c.Name;
        EXPECT_EQ(VarToStrSafe(GetId(item.Get(), 1)), c.Caption) << c.Name;
        EXPECT_EQ(VarToStrSafe(GetId(item.Get(), 2)), c.Name) << c.Name;
    }
    // An item with an action follows its caption and refuses its own.
    const ComPtr<IDispatch> byName = GetId(fileItems.Get(), 0, {Variant("ByName")}).AsDispatch();
    PutId(scriptAction.Get(), 3, Variant("Новая"));
    // The item was not touched: the new caption came through the action it is bound to.
    EXPECT_EQ(VarToStrSafe(GetId(byName.Get(), 1)), "Новая");
    EXPECT_EQ(FailureOf(byName.Get(), 1, kPut, {Variant("X")}),
              "Ошибка изменения заголовка пункта меню: указанный пункт меню связан с командой");
    // A script item's action may be set to an action object, nothing else.
    const ComPtr<IDispatch> own = GetId(fileItems.Get(), 0, {Variant("UnknownBefore")}).AsDispatch();
    // Stricter than insertion, which did accept an action's name.
    EXPECT_EQ(FailureOf(own.Get(), 5, kPut, {Variant("Сценарная")}),
              "Указанная команда не содержиться в списке");
    PutId(own.Get(), 5, Variant(ActionItem(Variant("FileSave"))));
    // Binding the action replaced the item's own caption with the action's.
    EXPECT_EQ(VarToStrSafe(GetId(own.Get(), 1)), "Сохранить");

    // Invalid positions insert nothing.
    for (const int32_t position : {-1, 8})
        EXPECT_EQ(
            FailureOf(fileItems.Get(), 4, kCall,
                      {CardVariant(card), Variant("Bad"), Variant("Bad"), Variant(), Variant(position)}),
            "Menu index out of range")
            << position;
    // Two original items and five inserted ones; the refused positions -1 and 8 added none.
    EXPECT_EQ(GetId(fileItems.Get(), 1).AsInteger(), 7);
    EXPECT_EQ(FailureOf(fileItems.Get(), 0, kGet, {Variant("Нет")}), "Не найден элемент меню \"Нет\"");
    // An action object is not a menu item, so removal from the items refuses it.
    EXPECT_EQ(FailureOf(fileItems.Get(), 5, kCall, {Variant(scriptAction)}),
              "Указанный элемент меню не содержиться в списке");

    // Removing a script item leaves its object reporting it destroyed.
    CallId(fileItems.Get(), 5, {Variant(byName)});
    EXPECT_EQ(GetId(fileItems.Get(), 1).AsInteger(), 6);
    EXPECT_EQ(FailureOf(byName.Get(), 1, kGet), "Элемент меню был уничтожен");
}

TEST_F(ZeUIActionsTest, ExecuteCallsTheHandler) {
    const ComPtr<TRecordingHandler> handler(new TRecordingHandler());
    const ComPtr<IDispatch> plain = AddAction("Простая", handler);
    const ComPtr<IDispatch> withSender = AddAction("СОтправителем", handler);
    // Member 12 holds the handler options; with this one set, the handler receives the action as
    // its single argument.
    PutId(withSender.Get(), 12, Variant(zehoSenderAsParam));
    EXPECT_EQ(GetId(withSender.Get(), 12).AsInteger(), zehoSenderAsParam);

    CallId(plain.Get(), 1);
    CallId(withSender.Get(), 1);
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(handler->calls.size(), 2u);
    // Without the option the handler is called with no arguments at all.
    EXPECT_TRUE(handler->calls[0].empty());
    ASSERT_EQ(handler->calls[1].size(), 1u);
    const ComPtr<IDispatch> sender = handler->calls[1][0].AsDispatch();
    EXPECT_NE(sender, withSender); // a new object over the same action
    EXPECT_EQ(VarToStrSafe(GetId(sender.Get(), 8)), "СОтправителем");

    // A user command runs it too, and a checked state set by the script stays.
    PutId(plain.Get(), 5, Variant(true));
    // Position 2 is "Простая", the first action added after the two built-in ones.
    QAction* const action = rig.actions->Actions()[2];
    // Goes in from the Qt side, as a click would, not through the script object.
    action->trigger();
    EXPECT_EQ(handler->calls.size(), 3u);
    // Qt flips a checkable action when it is triggered, so a flag that is still set shows that the
    // user command did not clear it.
    EXPECT_TRUE(action->isChecked());
    // Disabled: nothing runs.
    PutId(plain.Get(), 6, Variant(false));
    // Executing a disabled action is no error: the call succeeds and the count stays at 3.
    CallId(plain.Get(), 1);
    EXPECT_EQ(handler->calls.size(), 3u);

    // Failures reach the caller of Execute.
    const ComPtr<IDispatch> missing = AddAction("Пропавшая", handler, "Nope");
    EXPECT_EQ(FailureOf(missing.Get(), 1, kCall),
              "Ошибка выполнения метода: Объект не содержит метод \"Nope\"");
    const ComPtr<IDispatch> failing = AddAction("Сбойная", handler, "Fail");
    EXPECT_EQ(FailureOf(failing.Get(), 1, kCall), "Сбой сценария");
    // Without a handler nothing happens.
    CallId(AddAction("Пустая").Get(), 1);
    // Three calls from before and the failing one. "Nope" was never invoked, as its name lookup
    // failed, and the action without a handler called nothing.
    EXPECT_EQ(handler->calls.size(), 4u);

    // Handler and HandlerMethod of a script action may change.
    PutId(missing.Get(), 10, Variant("Run"));
    // The corrected method name takes effect on the next execution, which makes five calls.
    CallId(missing.Get(), 1);
    EXPECT_EQ(handler->calls.size(), 5u);
    // A null object takes the handler away, so the next execution succeeds and calls nothing.
    PutId(missing.Get(), 11, Variant(ComPtr<IDispatch>()));
    CallId(missing.Get(), 1);
    EXPECT_EQ(handler->calls.size(), 5u);
}

TEST_F(ZeUIActionsTest, ScriptingLibraryDescribesTheInterfaces) {
    TLibAttr attr;
    ASSERT_EQ(library_->Library->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.Guid, LIBID_ZeScripting);
    std::string name;
    // Index -1 asks for the documentation of the library itself, not of one of its types.
    library_->Library->GetDocumentation(-1, &name);
    EXPECT_EQ(name, "ZeScripting");
    // A repeated request must give the same library object, not a second copy.
    EXPECT_EQ(GetScriptingTypeLib(), library_->Library);
    for (const IID& iid : {IID_IZeContextCard, IID_IZeUIAction, IID_IZeUIActions, IID_IZeUIMenuItem,
                           IID_IZeUIMenuItems, IID_IZeUIMenu}) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(library_->Library->GetTypeInfoOfGuid(iid, info.Put()), S_OK) << GUIDToString(iid);
    }
    // The enumeration of handler options.
    const std::string constant = "zehoSenderAsParam";
    // The constant is searched for by name through all the types, so the test does not depend on
    // where its enumeration stands in the library.
    bool found = false;
    for (uint32_t i = 0; i < library_->Library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        library_->Library->GetTypeInfo(i, info.Put());
        DISPID id = 0;
        TTypeAttr typeAttr;
        info->GetTypeAttr(&typeAttr);
        // The kind is tested first, so only enumerations are asked for the name; those without it
        // are skipped.
        if (typeAttr.Kind != TTypeKind::Enum || Failed(info->GetIDsOfNames(&constant, 1, &id))) continue;
        const TConstDesc* desc = nullptr;
        // The id found for the name serves as the index of the constant's description.
        info->GetVarDesc(uint32_t(id), &desc);
        found = desc->Value == zehoSenderAsParam;
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace korvo

// The scope object of a script module.
#include "scripting/ZeScriptScopes.h"

#include <vector>

#include "base/AutoUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ScriptingModuleMenus.h"
#include "scripting/ScriptingModules.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// Loads a module's stored command sets and menus into automation objects supplied by the caller,
// reaching those objects only through late-bound calls by member name. LoadActions and LoadMenu
// both get the module through ScopeModuleOf, look the resource up from the module's root and walk
// its entries, passing the caller's card along with every Add or Insert. ScriptScopeTable
// describes the two methods to scripts and unpacks the call arguments for them. Nothing is rolled
// back: entries added before an exception stay.
constexpr char kNoActionSet[] =
    "Ошибка выполнения функции LoadActions: не найден набор команд с именем ресурса \"%s\"";
constexpr char kNoStoredMenu[] = "Ошибка выполнения функции LoadMenu: не найдено меню с именем ресурса \"%s\"";
constexpr char kNoHandlerProgram[] = "Ошибка загрузки списка команд: не найдена программа обработки команды";
constexpr char kScopeWithoutModule[] = "Программный модуль уже закрыт";

// A late-bound call of the member name of disp (flags: method or property
// put); failures raise with the callee's message.
Variant ScopeInvokeByName(IDispatch* disp, const std::string& name, uint16_t flags, const std::vector<Variant>& args) {
    // Catches a null target from the caller as well as a null object returned by Add, Insert or
    // Items, so the loading code does not test each one.
    if (!disp) throw EIntfCastError("Interface not supported");
    return DispInvokeByName(disp, name, flags, args);
}

// One info object serves all scopes: the static is built on the first call, and each call passes
// it through EnsureScriptingDispatchInfo again.
const TAutoIntfRefObjectInfo& ScriptScopeInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeScriptScope);
}

} // namespace

TZeScriptScope::TZeScriptScope(TScriptingModule* module) : TAutoIntfRefObject(ScriptScopeInfo()), module_(module) {}

// A script may still hold the scope after its module has gone and ClearModule has run; both loads
// start here, so they raise instead of following a null link. The returned reference is not
// counted.
static TScriptingModule& ScopeModuleOf(const TZeScriptScope& scope) {
    if (!scope.Module()) throw Exception(kScopeWithoutModule);
    return *scope.Module();
}

void TZeScriptScope::LoadActions(const Variant& card, const std::string& resName, IDispatch* actions) {
    TScriptingModule& module = ScopeModuleOf(*this);
    // The downcast relies on FindItem returning only items of the class info passed to it.
    const ComPtr<TScriptingModuleActions> set(static_cast<TScriptingModuleActions*>(
        TScriptingModule::FindItem(module.Root(), TScriptingModuleActions::ClassInfo(), resName)));
    if (!set) throw Exception(Format(kNoActionSet, {resName}));
    // A copy: handlers may change the set while it loads.
    const std::vector<ComPtr<TScriptingActionInfo>> infos = set->Infos();
    for (const ComPtr<TScriptingActionInfo>& info : infos) {
        // Resolved before Add, so an entry without a program creates no action. If the second of
        // three entries fails here, the first stays loaded and the third is not tried.
        const ComPtr<IDispatch> handler = module.GetProgramDisp(info->HandlerProgram());
        if (!handler) throw Exception(kNoHandlerProgram);
        const Variant added =
            ScopeInvokeByName(actions, "Add", DISPATCH_METHOD,
                              {card, Variant(info->Category()), Variant(info->ActionName()), Variant(info->Caption()),
                               Variant(handler), Variant(info->HandlerProcedure())});
        const ComPtr<IDispatch> action = added.AsDispatch();
        // Add takes no states, so they follow as property puts on the object it returned. If one
        // of them raises, the action remains with the later properties unset.
        ScopeInvokeByName(action.Get(), "Checked", DISPATCH_PROPERTYPUT, {Variant(info->CheckedAtStart())});
        ScopeInvokeByName(action.Get(), "Enabled", DISPATCH_PROPERTYPUT, {Variant(info->EnabledAtStart())});
        ScopeInvokeByName(action.Get(), "Shortcut", DISPATCH_PROPERTYPUT,
                          {Variant(static_cast<int32_t>(info->ShortCut()))});
        ScopeInvokeByName(action.Get(), "Visible", DISPATCH_PROPERTYPUT, {Variant(info->VisibleAtStart())});
        ScopeInvokeByName(action.Get(), "Hint", DISPATCH_PROPERTYPUT, {Variant(info->Hint())});
    }
}

// Inserts entry into items before before, then its sub-entries at the end of
// the new item's items; returns the new item.
static ComPtr<IDispatch> InsertStoredMenuEntry(const Variant& card, const TScriptingMenuInfo& entry,
                                               IDispatch* items, const Variant& before) {
    // Arguments are positional: card, name, caption, action, before. The command name fills the
    // action place as a string, empty for an entry without a command.
    const ComPtr<IDispatch> item =
        ScopeInvokeByName(items, "Insert", DISPATCH_METHOD,
                          {card, Variant(entry.Name()), Variant(entry.Caption()), Variant(entry.CommandName()), before})
            .AsDispatch();
    // A TUIMenuItem bound to an action copies that action's visibility in FollowAction, so the
    // stored flag is applied only to entries without a command.
    if (entry.CommandName().empty())
        ScopeInvokeByName(item.Get(), "Visible", DISPATCH_PROPERTYPUT, {Variant(entry.Visible())});
    ScopeInvokeByName(item.Get(), "RadioItem", DISPATCH_PROPERTYPUT, {Variant(entry.RadioItem())});
    if (entry.RadioItem())
        ScopeInvokeByName(item.Get(), "GroupIndex", DISPATCH_PROPERTYPUT, {Variant(entry.GroupIndex())});
    const TScriptingMenuInfoList& subEntries = entry.Items();
    if (subEntries.Count() > 0) {
        // Sub-entries go in first to last with an empty before, each landing behind the previous
        // one. LoadMenu walks backwards instead because its insertion point is a given item.
        const ComPtr<IDispatch> subItems = ScopeInvokeByName(item.Get(), "Items", DISPATCH_PROPERTYGET, {}).AsDispatch();
        for (int i = 0; i < subEntries.Count(); ++i)
            InsertStoredMenuEntry(card, *subEntries.GetItem(i), subItems.Get(), Variant());
    }
    return item;
}

void TZeScriptScope::LoadMenu(const Variant& card, const std::string& resName, IDispatch* parentItems,
                              const Variant& before) {
    TScriptingModule& module = ScopeModuleOf(*this);
    const ComPtr<TScriptingModuleMenu> menu(static_cast<TScriptingModuleMenu*>(
        TScriptingModule::FindItem(module.Root(), TScriptingModuleMenu::ClassInfo(), resName)));
    if (!menu) throw Exception(Format(kNoStoredMenu, {resName}));
    // Last to first, each before the one inserted after it: the menu's order.
    std::vector<ComPtr<TScriptingMenuInfo>> entries;
    // References are collected first, so the reverse walk does not depend on the menu's own list
    // while Insert runs outside code.
    for (int i = 0; i < menu->Items().Count(); ++i) entries.emplace_back(menu->Items().GetItem(i));
    Variant at = before;
    // For entries A, B, C and before X: C goes before X, B before C, A before B, giving A B C X.
    // With before missing, C goes to the end and the others still line up ahead of it.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        at = Variant(InsertStoredMenuEntry(card, **entry, parentItems, at));
}

std::shared_ptr<const TInterfaceDesc> ScriptScopeTable() {
    using Self = TZeScriptScope;
    TInterfaceTable<Self, IZeScriptScope> table("IZeScriptScope", IID_IZeScriptScope);
    TParamDesc before{"aBefore", varVariant};
    before.Optional = true;
    table
        .Method("LoadActions", 1,
                {InParam("aContextCard", varVariant), InParam("aResName", varOleStr),
                 InParam("anActions", varDispatch)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // The temporary pointer from AsDispatch lives until the end of this full
                    // expression, so the raw pointer stays valid throughout the load.
                    self.LoadActions(call.Arg(0), call.Arg(1).AsString(), call.Arg(2).AsDispatch().Get());
                })
        .Method("LoadMenu", 2,
                {InParam("aContextCard", varVariant), InParam("aResName", varOleStr),
                 InParam("aParentItems", varDispatch), before},
                varEmpty, [](Self& self, TDispatchCall& call) {
                    self.LoadMenu(call.Arg(0), call.Arg(1).AsString(), call.Arg(2).AsDispatch().Get(), call.Arg(3));
                });
    return table.Desc();
}

bool TZeScriptScope::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeScriptScope>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

} // namespace korvo

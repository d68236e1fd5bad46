// Helpers of the menu tests: a new menu at the end of a module's root folder
// and a new item at the end of an item's sub-items, with their defaults.
#pragma once

#include <string>

#include "scripting/ScriptingModuleMenus.h"

namespace korvo::test {

inline TScriptingModuleMenu* AddScriptingMenu(TScriptingModule& module, const std::string& name) {
    const ComPtr<TScriptingModuleMenu> menu(new TScriptingModuleMenu(module));
    menu->InitNew();
    menu->SetName(name);
    module.AddItem(menu.Get(), nullptr, simInto);
    return menu.Get();
}

// A visible item at the end of target's sub-items (of the top level for nil).
inline TScriptingMenuInfo* AddScriptingMenuInfo(TScriptingModuleMenu& menu, TScriptingMenuInfo* target,
                                                const std::string& command, const std::string& caption) {
    const ComPtr<TScriptingMenuInfo> info(new TScriptingMenuInfo(menu));
    info->InitNewMenuItem();
    info->SetCommandName(command);
    info->SetCaption(caption);
    info->SetVisible(true);
    menu.AddMenuItem(info.Get(), target, simInto);
    return info.Get();
}

} // namespace korvo::test

// Helpers of the command-set tests: a new set at the end of a module's root
// folder and a new entry at the end of a set, both with their defaults.
#pragma once

#include <string>

#include "scripting/ScriptingModuleActions.h"

namespace korvo::test {

inline TScriptingModuleActions* AddActionSet(TScriptingModule& module, const std::string& name) {
    const ComPtr<TScriptingModuleActions> set(new TScriptingModuleActions(module));
    set->InitNew();
    set->SetName(name);
    module.AddItem(set.Get(), nullptr, simInto);
    return set.Get();
}

inline TScriptingActionInfo* AddActionInfo(TScriptingModuleActions& set) {
    const ComPtr<TScriptingActionInfo> info(new TScriptingActionInfo(set));
    info->InitNew();
    set.InsertInfo(info.Get(), nullptr, simInto);
    return info.Get();
}

} // namespace korvo::test

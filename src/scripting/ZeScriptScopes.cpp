// The scope object of a script module.
#include "scripting/ZeScriptScopes.h"

#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

const TAutoIntfRefObjectInfo& ScriptScopeInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureScriptingDispatchInfo(info, IID_IZeScriptScope);
}

} // namespace

TZeScriptScope::TZeScriptScope(TScriptingModule* module) : TAutoIntfRefObject(ScriptScopeInfo()), module_(module) {}

std::shared_ptr<const TInterfaceDesc> ScriptScopeTable() {
    return TInterfaceTable<TZeScriptScope, IZeScriptScope>("IZeScriptScope", IID_IZeScriptScope).Desc();
}

bool TZeScriptScope::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeScriptScope>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

} // namespace korvo

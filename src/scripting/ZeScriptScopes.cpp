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

bool TZeScriptScope::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeScriptScope>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

} // namespace korvo

// The "ZeScripting" library's tables and cache.
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

// Keeps a single table set, constructed on the first call of ScriptingTypeLibTables; the other
// functions forward to that same object, so types added through AddScriptingTypes land in the
// tables the library is loaded from.
TTypeLibTables& ScriptingTypeLibTables() {
    static TTypeLibTables tables(ScriptingTypeLibIndex, LIBID_ZeScripting, "ZeScripting",
                                 ZeScriptingTypeLibMajorVersion, ZeScriptingTypeLibMinorVersion);
    return tables;
}

ComPtr<ITypeLib> GetScriptingTypeLib() {
    return ScriptingTypeLibTables().Get();
}

const TAutoIntfRefObjectInfo& EnsureScriptingDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid) {
    return ScriptingTypeLibTables().EnsureDispatchInfo(info, iid);
}

void AddScriptingTypes(TApplicationTypesTable table) {
    ScriptingTypeLibTables().Add(table);
}

} // namespace korvo

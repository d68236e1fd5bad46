// The type library "ZeScripting" (resource 100 of the program file): the
// interfaces of the scripting objects (context cards, actions and menus,
// the module scope object, the designers' objects). Built from the tables the
// scripting units add, like the program's "Korvo" library, and cached once
// loaded. Main thread only.
#pragma once

#include "base/ApplicationTypeLibs.h"

namespace korvo {

constexpr int32_t ScriptingTypeLibIndex = 100;

// {627444E2-5EB6-42A4-A007-270AF66AB899}
constexpr TGUID LIBID_ZeScripting{
    0x627444E2, 0x5EB6, 0x42A4, {0xA0, 0x07, 0x27, 0x0A, 0xF6, 0x6A, 0xB8, 0x99}};
constexpr uint16_t ZeScriptingTypeLibMajorVersion = 1;
constexpr uint16_t ZeScriptingTypeLibMinorVersion = 0;

TTypeLibTables& ScriptingTypeLibTables();

// Loads (with registration) and caches the library on the first call.
ComPtr<ITypeLib> GetScriptingTypeLib();
// info filled from the library on its first use.
const TAutoIntfRefObjectInfo& EnsureScriptingDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid);
// Makes the library resource 100, built from the tables added so far.
void AddScriptingTypes(TApplicationTypesTable table);

} // namespace korvo

// Script objects as COM sees them: IDispatch over a script object, and the
// script dispatch, whose members are the script's global procedures (with
// type information naming them as the script writes them).
#pragma once

#include "duktape.h"
#include "platform/Com.h"

namespace korvo {
class TJScriptEngine;
}

namespace korvo::jscript {

// The dispatch of the object at index (kept alive by the dispatch).
ComPtr<IDispatch> CreateScriptObjectDispatch(TJScriptEngine& engine, duk_context* ctx, duk_idx_t index);
// The script dispatch of the engine.
ComPtr<IDispatch> CreateScriptDispatch(TJScriptEngine& engine);

} // namespace korvo::jscript

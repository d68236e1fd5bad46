// Script objects as COM sees them: IDispatch over a script object, and the
// script dispatch, whose members are the script's global procedures (with
// type information naming them as the script writes them). The script
// dispatch finds its procedures by name before the script's global code has
// run (the declarations of its text); the code runs at the first call.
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
// When dispatch is the dispatch of a script object of the engine whose heap
// ctx is, pushes that object and answers true (the script dispatch itself
// is not unwrapped: through it procedures answer in any letter case).
bool PushOwnScriptObject(duk_context* ctx, IDispatch* dispatch);

} // namespace korvo::jscript

// The Duktape side of the JScript engine: the heap's globals, the global
// proxy and the COM object proxies, value conversions both ways and the
// built-in objects of COM (Enumerator, VBArray, ActiveXObject).
//
// Duktape reports errors with longjmp: the C functions it calls do their
// C++ work in a function that returns before anything is thrown, so no C++
// object is alive in a frame an error passes through.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "duktape.h"
#include "platform/Com.h"

namespace korvo {
class TJScriptEngine;
}

namespace korvo::jscript {

// The C++ side of a heap object: owned by the engine, freed by the object's
// finalizer or with the heap.
class THeapRef {
public:
    virtual ~THeapRef() = default;
};

// Hidden property of a heap object that holds its THeapRef.
inline constexpr const char* HiddenRef = "\xFF" "ref";

// The engine whose heap ctx belongs to.
TJScriptEngine& EngineOf(duk_context* ctx);

// Builds the globals of a new heap and puts the global proxy in place.
void SetUpHeap(duk_context* ctx);

// The script's value for a variant, and the variant of a script value.
void PushVariant(duk_context* ctx, const Variant& value);
Variant ToVariant(duk_context* ctx, duk_idx_t index);

// Pushes the proxy of a COM object, or null for nil.
void PushComObject(duk_context* ctx, const ComPtr<IDispatch>& object);
// Pushes the object of a named item (null when the site has none).
void PushItemObject(duk_context* ctx, size_t index);

// Pushes an error for a failed COM call: the message and the failure code
// (read back by FaultOfError).
void PushComError(duk_context* ctx, const std::string& message, HRESULT code);
// The description and code of the error value at index; code E_FAIL for
// errors the script made; line 0 when the value tells none.
struct TErrorFacts {
    std::string Description;
    HRESULT Code = E_FAIL;
    int32_t Line = 0;
    int32_t Block = -1;
};
TErrorFacts FactsOfError(duk_context* ctx, duk_idx_t index);

// The heap stash value under key pushed on the stack.
void PushStashed(duk_context* ctx, const char* key);

} // namespace korvo::jscript

// IDispatch over script objects (see JScriptDispatch.h). Identifiers are
// positions in the dispatch's own list of names (from 1); DISPID_VALUE calls
// a function object itself. Every call runs protected: a script error
// becomes DISP_E_EXCEPTION and is reported to the site.
#include "platform/jscript/JScriptDispatch.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/jscript/JScriptBridge.h"
#include "platform/jscript/JScriptEngine.h"

namespace korvo::jscript {

namespace {

// {6B1E3F52-0D7C-4A8E-9A41-3C5D2E7F9B10}: the interface of a script's globals.
constexpr IID IID_ScriptGlobals{0x6B1E3F52, 0x0D7C, 0x4A8E, {0x9A, 0x41, 0x3C, 0x5D, 0x2E, 0x7F, 0x9B, 0x10}};
// {0D4B7A36-92E1-4F5C-8B07-6E2A1C3D9F84}: answered by the engine's own
// dispatches only, so that one coming back is known for what it is.
constexpr IID IID_JScriptObjectDispatch{0x0D4B7A36, 0x92E1, 0x4F5C, {0x8B, 0x07, 0x6E, 0x2A, 0x1C, 0x3D, 0x9F, 0x84}};

// Plain data handed to DoInvoke through the udata pointer of duk_safe_call. It has no destructor
// to run, so a script error may jump past it.
struct TInvokeOp {
    uint16_t Flags = 0;
    duk_idx_t ArgCount = 0;
    bool HasKey = true;
};

// On the top of the stack: the object, the key and the arguments in call
// order. A safe call runs in its caller's frame (a C function of the script
// calling back into its own engine has values below), so they are found
// from the top.
duk_ret_t DoInvoke(duk_context* ctx, void* udata) {
    const auto* op = static_cast<const TInvokeOp*>(udata);
    // With a top of 7 and two arguments, the object is at 3, the key at 4 and the arguments at 5
    // and 6. The key slot counts even when HasKey is false.
    const duk_idx_t object = duk_get_top(ctx) - 2 - op->ArgCount, key = object + 1, args = object + 2;
    if (op->Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (op->ArgCount < 1 || !op->HasKey) return duk_type_error(ctx, "property put needs a value");
        duk_dup(ctx, key);
        duk_dup(ctx, args + op->ArgCount - 1);
        duk_put_prop(ctx, object);
        duk_push_undefined(ctx);
        return 1;
    }
    // The function or value is fetched once, so a getter runs once and its result serves both the
    // call and the plain read below.
    if (op->HasKey) {
        duk_dup(ctx, key);
        duk_get_prop(ctx, object);
    } else {
        duk_dup(ctx, object);
    }
    // Callers may set METHOD and PROPERTYGET together: a callable value is then called, and
    // another value falls through to the read, which accepts no arguments. With PROPERTYGET alone
    // a function is returned, not called.
    if ((op->Flags & DISPATCH_METHOD) && duk_is_callable(ctx, -1)) {
        // duk_call_method wants the function, then its this value, then the arguments. A member
        // gets its object as this; a function called through DISPID_VALUE gets undefined.
        if (op->HasKey)
            duk_dup(ctx, object);
        else
            duk_push_undefined(ctx);
        for (duk_idx_t i = 0; i < op->ArgCount; ++i) duk_dup(ctx, args + i);
        duk_call_method(ctx, op->ArgCount);
        return 1;
    }
    if ((op->Flags & DISPATCH_PROPERTYGET) && op->ArgCount == 0) return 1;
    return duk_type_error(ctx, "not a function");
}

// Starts at 1 because key 0 marks the global object. The counter is shared by all engines, so it
// is atomic and a key is not reused from one heap to another.
std::atomic<uint32_t> NextObjectKey{1};

// Holds no Duktape pointer to its object, only a key into the "objects" table of the heap stash;
// that entry keeps the object from being collected. The usual order is GetIDsOfNames, which
// numbers a name, then Invoke, which turns the number back into the name.
class TJScriptDispatch final : public TInterfacedObject, public IDispatch {
public:
    // key 0: the global object, with the script's procedures as members.
    TJScriptDispatch(TJScriptEngine& engine, uint32_t key)
        : hold_(static_cast<TInterfacedObject*>(&engine)), engine_(engine), key_(key) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = key_ == 0 ? 1 : 0;
        return S_OK;
    }

    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** typeInfo) override {
        if (!typeInfo) return E_POINTER;
        *typeInfo = nullptr;
        if (key_ != 0 || index != 0) return DISP_E_BADINDEX;
        TJScriptEngine::TCall call(engine_);
        if (!engine_.Heap()) return E_UNEXPECTED;
        EXCEPINFO fault;
        // Code still waiting has to run first, or its functions would be absent from the
        // description. A fault here is not returned: the description is then built from the
        // functions that do exist.
        engine_.RunPendingCode(fault);
        try {
            *typeInfo = CreateTypeInfo(GlobalsDesc()).Detach();
        } catch (const std::exception&) {
            return E_UNEXPECTED;
        }
        return S_OK;
    }

    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        TJScriptEngine::TCall call(engine_);
        if (!engine_.Heap()) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i) {
            // Only the member name is resolved. Further names would be parameter names, which are
            // not supported: asking for two gives the first its number, the second DISPID_UNKNOWN,
            // and the call returns DISP_E_UNKNOWNNAME.
            ids[i] = i == 0 ? IdOf(names[0]) : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t*) override {
        TJScriptEngine::TCall call(engine_);
        duk_context* ctx = engine_.Heap();
        if (!ctx) return E_UNEXPECTED;
        EXCEPINFO fault;
        // IdOf may have numbered a function whose declaration has not run yet, so waiting code
        // runs before the lookup.
        if (key_ == 0 && !engine_.RunPendingCode(fault)) return Fail(fault, excepInfo);
        // Numbers are checked against this dispatch's own list: with two names known, 1 and 2 pass
        // and 3 is refused. A number taken from another dispatch means nothing here.
        if (id != DISPID_VALUE && (id < 1 || static_cast<size_t>(id) > names_.size())) return DISP_E_MEMBERNOTFOUND;
        const uint32_t argCount = params ? params->cArgs - params->cNamedArgs : 0;
        const uint32_t named = params ? params->cNamedArgs : 0;
        if (!duk_check_stack(ctx, static_cast<duk_idx_t>(argCount + 8))) return E_OUTOFMEMORY;
        TInvokeOp op{flags, static_cast<duk_idx_t>(argCount), id != DISPID_VALUE};
        PushObject(ctx);
        // The key slot is filled in both cases, with undefined as a placeholder, because DoInvoke
        // counts its positions from the top.
        if (op.HasKey)
            duk_push_lstring(ctx, names_[static_cast<size_t>(id - 1)].data(), names_[static_cast<size_t>(id - 1)].size());
        else
            duk_push_undefined(ctx);
        try {
            // COM passes arguments last to first with the named ones in front. For three arguments
            // and none named, this reads rgvarg 2, 1, 0, which puts them in call order.
            for (uint32_t i = 0; i < argCount; ++i) PushVariant(ctx, params->rgvarg[named + argCount - 1 - i]);
        } catch (const std::exception&) {
            duk_pop_n(ctx, static_cast<duk_idx_t>(2 + argCount));
            return DISP_E_TYPEMISMATCH;
        }
        // Consumes the object, key and arguments and leaves exactly one value, the result or the
        // error. The error stays on the stack until ReportError is done, and is popped only then.
        if (duk_safe_call(ctx, DoInvoke, &op, 2 + op.ArgCount, 1) != DUK_EXEC_SUCCESS) {
            fault = engine_.ReportError(false);
            duk_pop(ctx);
            return Fail(fault, excepInfo);
        }
        // Converted while still on the stack, where the value cannot be collected.
        Variant value = ToVariant(ctx, -1);
        duk_pop(ctx);
        if (result) *result = std::move(value);
        return S_OK;
    }

protected:
    // Deleting the stash entry lets the script's collector free the object. There is no entry for
    // the global object, and the heap is left alone once it is gone or being torn down. The engine
    // is still alive here, since hold_ is released after this body.
    ~TJScriptDispatch() override {
        duk_context* ctx = engine_.Heap();
        if (key_ == 0 || !ctx || engine_.Destroying()) return;
        PushStashed(ctx, "objects");
        duk_del_prop_index(ctx, -1, key_);
        duk_pop(ctx);
    }

    // Each of these interfaces is answered with the IDispatch pointer. ForwardThunk and
    // PushOwnScriptObject cast back from exactly that pointer, so a different base here would
    // break both.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IDispatch || iid == IID_JScriptObjectDispatch || (key_ == 0 && iid == IID_ScriptGlobals)) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

public:
    TJScriptEngine& Engine() const noexcept { return engine_; }
    uint32_t Key() const noexcept { return key_; }

    // Leaves one value on the stack; the table itself is removed from beneath the object.
    void PushObject(duk_context* ctx) const {
        if (key_ == 0) return PushStashed(ctx, "global");
        PushStashed(ctx, "objects");
        duk_get_prop_index(ctx, -1, key_);
        duk_remove(ctx, -2);
    }

private:
    // Moves the contents out of fault, so the caller must not read it afterwards.
    static HRESULT Fail(EXCEPINFO& fault, EXCEPINFO* excepInfo) {
        if (excepInfo) *excepInfo = std::move(fault);
        return DISP_E_EXCEPTION;
    }

    // Whether the global object has the script's own global name.
    bool HasGlobal(duk_context* ctx, const std::string& name) const {
        PushStashed(ctx, "global");
        duk_push_lstring(ctx, name.data(), name.size());
        // Replaces the key with the property's descriptor, or with undefined when the object has
        // no such property of its own. The second look, on "target", also counts inherited names.
        duk_get_prop_desc(ctx, -2, 0);
        bool found = duk_is_object(ctx, -1);
        duk_pop_2(ctx);
        if (!found) {
            PushStashed(ctx, "target");
            found = duk_has_prop_lstring(ctx, -1, name.data(), name.size());
            duk_pop(ctx);
        }
        return found;
    }

    // The list only grows and a name is entered once, so a number given out stays valid for the
    // life of the dispatch.
    DISPID NumberOf(const std::string& name) {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<DISPID>(i + 1);
        names_.push_back(name);
        return static_cast<DISPID>(names_.size());
    }

    // Script names match exactly; a procedure's name also without regard to
    // case, also one whose declaration has not run yet.
    DISPID IdOf(const std::string& name) {
        // For an ordinary object any name gets a number, even one it lacks, since script
        // properties may be added later.
        if (key_ != 0) return NumberOf(name);
        duk_context* ctx = engine_.Heap();
        if (HasGlobal(ctx, name)) return NumberOf(name);
        // The declared spelling is numbered, not the one asked for: a request for MAIN finds main,
        // and Invoke then looks up main. The exact match above goes first, so it wins when names
        // differ only in case.
        for (const std::string& function : engine_.GlobalFunctionNames())
            if (SameText(function, name)) return NumberOf(function);
        for (const std::string& function : engine_.PendingFunctionNames())
            if (SameText(function, name)) return NumberOf(function);
        return DISPID_UNKNOWN;
    }

    std::shared_ptr<TInterfaceDesc> GlobalsDesc() {
        auto desc = std::make_shared<TInterfaceDesc>();
        desc->Name = "ScriptGlobals";
        desc->Iid = IID_ScriptGlobals;
        duk_context* ctx = engine_.Heap();
        for (const std::string& name : engine_.GlobalFunctionNames()) {
            // The member takes its number from NumberOf, so a call made through the type
            // information reaches the same name in Invoke.
            TMemberDesc member{name, NumberOf(name), TMemberKind::Method, {}, varVariant, ForwardThunk()};
            PushStashed(ctx, "global");
            duk_push_lstring(ctx, name.data(), name.size());
            duk_get_prop_desc(ctx, -2, 0);
            duk_get_prop_string(ctx, -1, "value");
            duk_get_prop_string(ctx, -1, "length");
            // A function's length is its count of declared parameters: for add(a, b) it is 2,
            // giving Param1 and Param2. Four values are then popped: length, function, descriptor
            // and global.
            const int arity = duk_get_int(ctx, -1);
            duk_pop_n(ctx, 4);
            for (int i = 1; i <= arity; ++i)
                member.Params.push_back({"Param" + std::to_string(i), varVariant, true, false, std::nullopt});
            desc->Members.push_back(std::move(member));
        }
        return desc;
    }

    // Calls through the type information reach Invoke of the dispatch.
    static TDispatchThunk ForwardThunk() {
        return [](void* instance, TDispatchCall& call) -> HRESULT {
            std::vector<Variant> args;
            // Walks backwards because DISPPARAMS wants the last argument first. Missing arguments
            // at the end are dropped, but one followed by a given argument is kept to hold its
            // position: with only the third of three missing, two are passed.
            for (size_t i = call.ArgCount(); i-- > 0;)
                if (!call.IsMissing(i) || !args.empty()) args.push_back(call.Arg(i));
            DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
            EXCEPINFO excepInfo;
            const HRESULT hr = static_cast<IDispatch*>(instance)->Invoke(
                call.Member().DispId, IID_IDispatch, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                &call.Result, &excepInfo, nullptr);
            // The thrown exception carries the script's description and source, which a bare
            // HRESULT would lose; other failures go back as codes.
            if (hr == DISP_E_EXCEPTION) throw EOleException(excepInfo.bstrDescription, excepInfo.scode,
                                                            excepInfo.bstrSource, excepInfo.bstrHelpFile, 0);
            return hr;
        };
    }

    // Keeps the engine alive, and with it the engine_ reference, for as long as a client holds
    // this dispatch.
    ComPtr<IUnknown> hold_;
    TJScriptEngine& engine_;
    uint32_t key_;
    std::vector<std::string> names_;
};

} // namespace

ComPtr<IDispatch> CreateScriptObjectDispatch(TJScriptEngine& engine, duk_context* ctx, duk_idx_t index) {
    // Must come before the pushes below: a relative index such as -1 would otherwise point at the
    // stash table.
    index = duk_normalize_index(ctx, index);
    // Each call takes a new key, so passing the same object twice makes two dispatches with
    // separate stash entries and name lists.
    const uint32_t key = NextObjectKey.fetch_add(1);
    PushStashed(ctx, "objects");
    duk_dup(ctx, index);
    duk_put_prop_index(ctx, -2, key);
    duk_pop(ctx);
    return ComPtr<IDispatch>(new TJScriptDispatch(engine, key));
}

ComPtr<IDispatch> CreateScriptDispatch(TJScriptEngine& engine) {
    return ComPtr<IDispatch>(new TJScriptDispatch(engine, 0));
}

// Pushes the original script object when a dispatch made by this engine comes back to it. On false
// nothing has been pushed.
bool PushOwnScriptObject(duk_context* ctx, IDispatch* dispatch) {
    void* own = nullptr;
    if (!dispatch || dispatch->QueryInterface(IID_JScriptObjectDispatch, &own) != S_OK || !own) return false;
    // Attach takes over the reference that QueryInterface returned, so it is released on each way
    // out.
    const auto script = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(own));
    // The cast relies on the private interface being answered by this class alone.
    const auto* object = static_cast<const TJScriptDispatch*>(script.Get());
    // The script dispatch stays a COM object: its procedures answer in any case.
    if (&object->Engine() != &EngineOf(ctx) || object->Key() == 0) return false;
    object->PushObject(ctx);
    return true;
}

} // namespace korvo::jscript

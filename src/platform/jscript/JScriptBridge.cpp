// The Duktape side of the JScript engine (see JScriptBridge.h).
//
// A COM object is a Proxy whose target holds a TComRef; an object has one
// proxy at a time, so two lookups of it are the same script value. The
// dispatch of one of the engine's own script objects comes back as that
// object itself. Duktape cannot tell
// o.m() from o.m, so the member's type information decides what a read does:
// a method or a property with parameters gives a callable (cached on the
// target), a property without parameters is read at once; an object without
// type information is read with METHOD|PROPERTYGET.
#include "platform/jscript/JScriptBridge.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/jscript/JScriptDispatch.h"
#include "platform/jscript/JScriptEngine.h"

// Brings the executor's interrupt forward to the next instruction (an edit
// of Duktape's source, src/CMakeLists.txt).
extern "C" void korvo_duk_interrupt_now(duk_context* ctx);

namespace korvo::jscript {

namespace {

constexpr const char* HiddenCalls = "\xFF" "calls";
constexpr const char* HiddenCode = "\xFF" "scode";
constexpr double UnixEpochDays = 25569.0; // 1970-01-01 as a date of the platform
constexpr double MsPerDay = 86400000.0;

// What reading a member does.
enum class TReadKind : uint8_t { Missing, ReadNow, Callable };

struct TMember {
    TReadKind Kind = TReadKind::Missing;
    DISPID Id = DISPID_UNKNOWN;
    uint16_t Flags = 0; // of the read or of the callable
};

// A COM object behind a proxy; remembers each member's id and kind. It is
// the engine's proxy of its object's identity while it lives.
class TComRef final : public THeapRef {
public:
    TComRef(TJScriptEngine& engine, ComPtr<IDispatch> dispatch, IUnknown* identity)
        : Dispatch(std::move(dispatch)), engine_(engine), identity_(identity) {
        uint32_t count = 0;
        if (Succeeded(Dispatch->GetTypeInfoCount(&count)) && count > 0)
            Dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, typeInfo_.Put());
        engine_.ComProxies()[identity_] = this;
    }
    ~TComRef() override {
        auto& proxies = engine_.ComProxies();
        if (const auto found = proxies.find(identity_); found != proxies.end() && found->second == this)
            proxies.erase(found);
    }

    const TMember& Resolve(const std::string& name) {
        if (const auto found = members_.find(name); found != members_.end()) return found->second;
        // Names the object does not have are remembered too.
        DISPID id = DISPID_UNKNOWN;
        const bool known = Succeeded(Dispatch->GetIDsOfNames(IID_IDispatch, &name, 1, LOCALE_SYSTEM_DEFAULT, &id));
        return members_.emplace(name, known ? Classify(id) : TMember{}).first->second;
    }

    ComPtr<IDispatch> Dispatch;
    void* Target = nullptr; // the proxy's target, alive until its finalizer ran
    void* Proxy = nullptr;  // the proxy, when it is still alive (ProxyOf)

private:
    TMember Classify(DISPID id) const {
        if (!typeInfo_) return {TReadKind::ReadNow, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET};
        TTypeAttr attr;
        if (Failed(typeInfo_->GetTypeAttr(&attr)))
            return {TReadKind::ReadNow, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET};
        std::optional<TMember> method;
        for (uint32_t i = 0; i < attr.MemberCount; ++i) {
            const TMemberDesc* desc = nullptr;
            if (Failed(typeInfo_->GetFuncDesc(i, &desc)) || desc->DispId != id) continue;
            if (desc->Kind == TMemberKind::PropertyGet)
                return desc->Params.empty() ? TMember{TReadKind::ReadNow, id, DISPATCH_PROPERTYGET}
                                            : TMember{TReadKind::Callable, id, DISPATCH_PROPERTYGET};
            if (desc->Kind == TMemberKind::Method) method = TMember{TReadKind::Callable, id, DISPATCH_METHOD};
        }
        return method ? *method : TMember{TReadKind::ReadNow, id, DISPATCH_PROPERTYGET};
    }

    TJScriptEngine& engine_;
    IUnknown* identity_;
    ComPtr<ITypeInfo> typeInfo_;
    std::unordered_map<std::string, TMember> members_;
};

// A member read as a callable: the object, the id and the kind of call.
class TMemberCall final : public THeapRef {
public:
    TMemberCall(ComPtr<IDispatch> dispatch, DISPID id, uint16_t flags)
        : Dispatch(std::move(dispatch)), Id(id), Flags(flags) {}
    ComPtr<IDispatch> Dispatch;
    DISPID Id;
    uint16_t Flags;
};

// The enumerator of an Enumerator object.
class TEnumRef final : public THeapRef {
public:
    explicit TEnumRef(ComPtr<IEnumVARIANT> items) : Items(std::move(items)) { MoveNext(); }
    void MoveNext() {
        Current.Clear();
        uint32_t fetched = 0;
        AtEnd = !Items || Items->Next(1, &Current, &fetched) != S_OK || fetched != 1;
        if (AtEnd) Current.Clear();
    }
    ComPtr<IEnumVARIANT> Items;
    Variant Current;
    bool AtEnd = true;
};

// The array of a VBArray object.
class TArrayRef final : public THeapRef {
public:
    explicit TArrayRef(Variant value) : Value(std::move(value)) {}
    Variant Value;
};

template <class T> T* RefAt(duk_context* ctx, duk_idx_t index) {
    if (!duk_is_object(ctx, index)) return nullptr;
    duk_get_prop_string(ctx, index, HiddenRef);
    auto* ref = static_cast<THeapRef*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return dynamic_cast<T*>(ref);
}

duk_ret_t FinalizeRef(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, HiddenRef);
    auto* ref = static_cast<THeapRef*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (ref) {
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, 0, HiddenRef);
        EngineOf(ctx).Drop(ref);
    }
    return 0;
}

// Ties ref to the object at index: the object's finalizer frees it.
template <class T> T* Attach(duk_context* ctx, duk_idx_t index, std::unique_ptr<T> ref) {
    index = duk_normalize_index(ctx, index);
    T* raw = ref.get();
    EngineOf(ctx).Keep(std::move(ref));
    duk_push_pointer(ctx, static_cast<THeapRef*>(raw));
    duk_put_prop_string(ctx, index, HiddenRef);
    duk_push_c_function(ctx, FinalizeRef, 1);
    duk_set_finalizer(ctx, index);
    return raw;
}

// The text of a string, or of a number (a proxy may get index keys as numbers).
std::string KeyText(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    if (duk_is_number(ctx, index)) {
        duk_dup(ctx, index);
        const char* text = duk_safe_to_lstring(ctx, -1, &length);
        std::string result(text, length);
        duk_pop(ctx);
        return result;
    }
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? std::string(text, length) : std::string();
}

bool IsArrayIndex(const std::string& name) {
    return !name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos;
}

// Calls the object; pushes the result, or an error and false. A script its
// site stops makes no more calls.
bool InvokeAndPush(duk_context* ctx, IDispatch* dispatch, DISPID id, uint16_t flags, std::vector<Variant> args) {
    if (EngineOf(ctx).QueryStop()) {
        PushComError(ctx, OleErrorMessage(SCRIPT_E_STOPPED), SCRIPT_E_STOPPED);
        return false;
    }
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    const HRESULT hr = dispatch->Invoke(id, IID_IDispatch, LOCALE_SYSTEM_DEFAULT, flags, &params, &result,
                                        &excepInfo, &argErr);
    if (Failed(hr)) {
        if (hr == DISP_E_EXCEPTION)
            PushComError(ctx, excepInfo.bstrDescription, Failed(excepInfo.scode) ? excepInfo.scode : hr);
        else
            PushComError(ctx, OleErrorMessage(hr), hr);
        return false;
    }
    PushVariant(ctx, result);
    return true;
}

// The call's arguments as a late-bound call takes them (the last first).
std::vector<Variant> ReversedArgs(duk_context* ctx, duk_idx_t first, duk_idx_t count) {
    std::vector<Variant> args;
    args.reserve(static_cast<size_t>(count));
    for (duk_idx_t i = first + count - 1; i >= first; --i) args.push_back(ToVariant(ctx, i));
    return args;
}

// Runs the C++ part of a C function: its result count, or -1 with an error
// pushed (a C++ exception becomes one). Nothing of it is alive when the
// caller throws. A script stopped meanwhile (the host closed the engine in a
// call the function made) runs no further instruction: the executor's
// interrupt throws the time-out error, which no handler of the script keeps.
template <class F> duk_ret_t RunGuarded(duk_context* ctx, const F& body) noexcept {
    duk_ret_t result = -1;
    try {
        result = body();
    } catch (const std::exception& error) {
        PushComError(ctx, error.what(), E_FAIL);
    } catch (...) {
        PushComError(ctx, "Unexpected failure", E_UNEXPECTED);
    }
    if (EngineOf(ctx).Stopping()) korvo_duk_interrupt_now(ctx);
    return result;
}

template <class F> duk_ret_t Guarded(duk_context* ctx, const F& body) {
    const duk_ret_t result = RunGuarded(ctx, body);
    return result >= 0 ? result : duk_throw(ctx);
}

duk_ret_t CallMember(duk_context* ctx);

// Pushes the callable of a member of ref (cached on ref's target).
void PushCallable(duk_context* ctx, TComRef& ref, const std::string& name, const TMember& member) {
    duk_push_heapptr(ctx, ref.Target);
    if (!duk_get_prop_string(ctx, -1, HiddenCalls)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, HiddenCalls);
    }
    if (duk_get_prop_lstring(ctx, -1, name.data(), name.size())) {
        duk_replace(ctx, -3);
        duk_pop(ctx);
        return;
    }
    duk_pop(ctx);
    duk_push_c_function(ctx, CallMember, DUK_VARARGS);
    Attach(ctx, -1, std::make_unique<TMemberCall>(ref.Dispatch, member.Id, member.Flags));
    duk_dup_top(ctx);
    duk_put_prop_lstring(ctx, -3, name.data(), name.size());
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

// Reads a member of ref: false with an error pushed when the call fails.
bool PushMember(duk_context* ctx, TComRef& ref, const std::string& name) {
    const TMember& member = ref.Resolve(name);
    switch (member.Kind) {
    case TReadKind::Missing:
        if (IsArrayIndex(name))
            return InvokeAndPush(ctx, ref.Dispatch.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET,
                                 {Variant(static_cast<int32_t>(std::stol(name)))});
        duk_push_undefined(ctx);
        return true;
    case TReadKind::ReadNow:
        return InvokeAndPush(ctx, ref.Dispatch.Get(), member.Id, member.Flags, {});
    case TReadKind::Callable:
        PushCallable(ctx, ref, name, member);
        return true;
    }
    return true;
}

// Writes the value at index into a member of ref: PUTREF for objects.
bool PutMember(duk_context* ctx, TComRef& ref, const std::string& name, duk_idx_t index) {
    const TMember& member = ref.Resolve(name);
    if (member.Kind == TReadKind::Missing) {
        PushComError(ctx, "Object doesn't support this property or method: " + name, DISP_E_UNKNOWNNAME);
        return false;
    }
    Variant value = ToVariant(ctx, index);
    const uint16_t flags = value.BaseType() == varDispatch ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    if (!InvokeAndPush(ctx, ref.Dispatch.Get(), member.Id, flags, {std::move(value)})) return false;
    duk_pop(ctx);
    return true;
}

duk_ret_t CallMember(duk_context* ctx) {
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        duk_push_current_function(ctx);
        auto* call = RefAt<TMemberCall>(ctx, -1);
        duk_pop(ctx);
        if (!call) return 0;
        const duk_idx_t count = duk_get_top(ctx);
        return InvokeAndPush(ctx, call->Dispatch.Get(), call->Id, call->Flags, ReversedArgs(ctx, 0, count)) ? 1
                                                                                                            : -1;
    });
}

// --- COM proxy traps: (target, key[, value], receiver) ---

duk_ret_t ComGet(duk_context* ctx) {
    if (duk_is_symbol(ctx, 1)) {
        duk_dup(ctx, 1);
        duk_get_prop(ctx, 0);
        return 1;
    }
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        TComRef* ref = RefAt<TComRef>(ctx, 0);
        if (!ref) return duk_push_undefined(ctx), 1;
        return PushMember(ctx, *ref, KeyText(ctx, 1)) ? 1 : -1;
    });
}

duk_ret_t ComSet(duk_context* ctx) {
    if (duk_is_symbol(ctx, 1)) {
        duk_dup(ctx, 1);
        duk_dup(ctx, 2);
        duk_put_prop(ctx, 0);
        duk_push_true(ctx);
        return 1;
    }
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        TComRef* ref = RefAt<TComRef>(ctx, 0);
        if (ref && !PutMember(ctx, *ref, KeyText(ctx, 1), 2)) return -1;
        duk_push_true(ctx);
        return 1;
    });
}

duk_ret_t ComHas(duk_context* ctx) {
    if (duk_is_symbol(ctx, 1)) return duk_push_false(ctx), 1;
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        TComRef* ref = RefAt<TComRef>(ctx, 0);
        duk_push_boolean(ctx, ref && ref->Resolve(KeyText(ctx, 1)).Kind != TReadKind::Missing);
        return 1;
    });
}

// --- global proxy traps ---

// Pushes the script's own global (declared on the proxy itself, or on the
// former global object) and true; nothing and false when there is none.
bool PushScriptGlobal(duk_context* ctx) {
    PushStashed(ctx, "global");
    duk_dup(ctx, 1);
    duk_get_prop_desc(ctx, -2, 0);
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "value");
        duk_replace(ctx, -3);
        duk_pop(ctx);
        return true;
    }
    duk_pop_2(ctx);
    duk_dup(ctx, 1);
    if (!duk_has_prop(ctx, 0)) return false;
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return true;
}

// The item, among those whose members are global names, that has the member.
TComRef* GlobalMemberOwner(duk_context* ctx, const std::string& name) {
    TJScriptEngine& engine = EngineOf(ctx);
    const auto& items = engine.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!(items[i].Flags & SCRIPTITEM_GLOBALMEMBERS)) continue;
        PushItemObject(ctx, i);
        TComRef* ref = RefAt<TComRef>(ctx, -1);
        duk_pop(ctx);
        if (ref && ref->Resolve(name).Kind != TReadKind::Missing) return ref;
    }
    return nullptr;
}

std::optional<size_t> VisibleItem(duk_context* ctx, const std::string& name) {
    const auto& items = EngineOf(ctx).Items();
    for (size_t i = 0; i < items.size(); ++i)
        if ((items[i].Flags & SCRIPTITEM_ISVISIBLE) && items[i].Name == name) return i;
    return std::nullopt;
}

// Pushes the value of a global name that is not the script's own; false
// with an error pushed when reading it failed.
bool PushHostGlobal(duk_context* ctx, bool& found) {
    const std::string name = KeyText(ctx, 1);
    found = true;
    if (TComRef* owner = GlobalMemberOwner(ctx, name)) return PushMember(ctx, *owner, name);
    if (const auto item = VisibleItem(ctx, name)) return PushItemObject(ctx, *item), true;
    if (const int32_t* value = EngineOf(ctx).FindConstant(name)) return duk_push_int(ctx, *value), true;
    found = false;
    return true;
}

duk_ret_t GlobalGet(duk_context* ctx) {
    if (duk_is_symbol(ctx, 1)) {
        duk_dup(ctx, 1);
        duk_get_prop(ctx, 0);
        return 1;
    }
    if (PushScriptGlobal(ctx)) return 1;
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        bool found = false;
        if (!PushHostGlobal(ctx, found)) return -1;
        if (!found) duk_push_undefined(ctx);
        return 1;
    });
}

duk_ret_t GlobalHas(duk_context* ctx) {
    if (duk_is_symbol(ctx, 1)) {
        duk_dup(ctx, 1);
        duk_push_boolean(ctx, duk_has_prop(ctx, 0));
        return 1;
    }
    if (PushScriptGlobal(ctx)) {
        duk_push_true(ctx);
        return 1;
    }
    return Guarded(ctx, [ctx]() -> duk_ret_t {
        const std::string name = KeyText(ctx, 1);
        duk_push_boolean(ctx, GlobalMemberOwner(ctx, name) || VisibleItem(ctx, name) ||
                                  EngineOf(ctx).FindConstant(name));
        return 1;
    });
}

// 1: written to a member of an item; 0: not an item's; -1: failed (error pushed).
int SetHostGlobal(duk_context* ctx) {
    const std::string name = KeyText(ctx, 1);
    TComRef* owner = GlobalMemberOwner(ctx, name);
    if (!owner) return 0;
    return PutMember(ctx, *owner, name, 2) ? 1 : -1;
}

duk_ret_t GlobalSet(duk_context* ctx) {
    duk_push_true(ctx);
    if (!duk_is_symbol(ctx, 1)) {
        PushStashed(ctx, "global");
        duk_dup(ctx, 1);
        duk_get_prop_desc(ctx, -2, 0);
        const bool own = duk_is_object(ctx, -1);
        duk_pop(ctx);
        if (own) {
            duk_dup(ctx, 1);
            duk_dup(ctx, 2);
            duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE);
            duk_pop(ctx);
            return 1;
        }
        duk_pop_2(ctx);
        duk_dup(ctx, 1);
        if (!duk_has_prop(ctx, 0)) {
            const duk_ret_t written = Guarded(ctx, [ctx]() -> duk_ret_t { return SetHostGlobal(ctx); });
            if (written > 0) return 1;
        }
    }
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, 0);
    return 1;
}

// --- Enumerator, VBArray, ActiveXObject ---

ComPtr<IEnumVARIANT> EnumeratorOf(duk_context* ctx, duk_idx_t index, bool& ok) {
    ok = true;
    TComRef* ref = RefAt<TComRef>(ctx, index);
    if (!ref) {
        PushComError(ctx, "Object is not a collection", DISP_E_TYPEMISMATCH);
        ok = false;
        return {};
    }
    DISPPARAMS none;
    Variant result;
    EXCEPINFO excepInfo;
    const HRESULT hr = ref->Dispatch->Invoke(DISPID_NEWENUM, IID_IDispatch, LOCALE_SYSTEM_DEFAULT,
                                             DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                                             &excepInfo, nullptr);
    ComPtr<IEnumVARIANT> items;
    if (Succeeded(hr)) items = QueryInterfaceAs<IEnumVARIANT>(result.Deref().AsUnknown());
    if (!items) {
        PushComError(ctx, "Object is not a collection", Failed(hr) ? hr : DISP_E_TYPEMISMATCH);
        ok = false;
    }
    return items;
}

bool MakeEnumerator(duk_context* ctx) {
    bool ok = true;
    ComPtr<IEnumVARIANT> items;
    if (!duk_is_undefined(ctx, 0)) items = EnumeratorOf(ctx, 0, ok);
    if (!ok) return false;
    duk_push_this(ctx);
    Attach(ctx, -1, std::make_unique<TEnumRef>(std::move(items)));
    return true;
}

duk_ret_t EnumeratorNew(duk_context* ctx) {
    if (!duk_is_constructor_call(ctx)) return duk_type_error(ctx, "Enumerator needs new");
    return Guarded(ctx, [ctx]() -> duk_ret_t { return MakeEnumerator(ctx) ? 0 : -1; });
}

// Enumerator methods, one function told apart by its magic.
enum : int { EnumAtEnd, EnumItem, EnumMoveNext, EnumMoveFirst };

bool EnumMethodBody(duk_context* ctx) {
    duk_push_this(ctx);
    TEnumRef* ref = RefAt<TEnumRef>(ctx, -1);
    duk_pop(ctx);
    if (!ref) return PushComError(ctx, "Enumerator expected", DISP_E_TYPEMISMATCH), false;
    switch (duk_get_current_magic(ctx)) {
    case EnumAtEnd:
        duk_push_boolean(ctx, ref->AtEnd);
        break;
    case EnumItem:
        PushVariant(ctx, ref->Current);
        break;
    case EnumMoveNext:
        ref->MoveNext();
        duk_push_undefined(ctx);
        break;
    default:
        if (ref->Items) ref->Items->Reset();
        ref->MoveNext();
        duk_push_undefined(ctx);
        break;
    }
    return true;
}

duk_ret_t EnumMethod(duk_context* ctx) {
    return Guarded(ctx, [ctx]() -> duk_ret_t { return EnumMethodBody(ctx) ? 1 : -1; });
}

bool MakeVBArray(duk_context* ctx) {
    TArrayRef* source = RefAt<TArrayRef>(ctx, 0);
    if (!source) return PushComError(ctx, "VBArray expected", DISP_E_TYPEMISMATCH), false;
    duk_push_this(ctx);
    Attach(ctx, -1, std::make_unique<TArrayRef>(source->Value));
    return true;
}

duk_ret_t VBArrayNew(duk_context* ctx) {
    if (!duk_is_constructor_call(ctx)) return duk_type_error(ctx, "VBArray needs new");
    return Guarded(ctx, [ctx]() -> duk_ret_t { return MakeVBArray(ctx) ? 0 : -1; });
}

enum : int { ArrayToArray, ArrayGetItem, ArrayLBound, ArrayUBound, ArrayDimensions };

bool ArrayMethodBody(duk_context* ctx) {
    duk_push_this(ctx);
    TArrayRef* ref = RefAt<TArrayRef>(ctx, -1);
    duk_pop(ctx);
    if (!ref) return PushComError(ctx, "VBArray expected", DISP_E_TYPEMISMATCH), false;
    const Variant& array = ref->Value;
    {
        const int dim = duk_is_undefined(ctx, 0) ? 1 : duk_get_int(ctx, 0);
        switch (duk_get_current_magic(ctx)) {
        case ArrayToArray: {
            const duk_idx_t result = duk_push_array(ctx);
            for (int64_t i = 0; i < array.ElementCount(); ++i) {
                PushVariant(ctx, array.GetElementAt(i));
                duk_put_prop_index(ctx, result, static_cast<duk_uarridx_t>(i));
            }
            break;
        }
        case ArrayGetItem: {
            std::vector<int32_t> indexes;
            for (duk_idx_t i = 0; i < duk_get_top(ctx); ++i) indexes.push_back(duk_get_int(ctx, i));
            PushVariant(ctx, array.GetElement(indexes));
            break;
        }
        case ArrayLBound:
            duk_push_int(ctx, array.LowBound(dim));
            break;
        case ArrayUBound:
            duk_push_int(ctx, array.HighBound(dim));
            break;
        default:
            duk_push_int(ctx, array.DimCount());
            break;
        }
    }
    return true;
}

duk_ret_t ArrayMethod(duk_context* ctx) {
    return Guarded(ctx, [ctx]() -> duk_ret_t { return ArrayMethodBody(ctx) ? 1 : -1; });
}

// Only classes of the class registry: a ProgID it does not know is an error.
bool MakeActiveXObject(duk_context* ctx) {
    const std::string progId = duk_is_string(ctx, 0) ? KeyText(ctx, 0) : std::string();
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    ComPtr<IDispatch> object;
    if (Succeeded(hr)) hr = CoCreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(object.Put()));
    if (Failed(hr) || !object) {
        PushComError(ctx, "Automation server can't create object: " + progId, Failed(hr) ? hr : E_NOINTERFACE);
        return false;
    }
    PushComObject(ctx, object);
    return true;
}

duk_ret_t ActiveXObjectNew(duk_context* ctx) {
    return Guarded(ctx, [ctx]() -> duk_ret_t { return MakeActiveXObject(ctx) ? 1 : -1; });
}

struct TMethodDef {
    const char* Name;
    int Magic;
    duk_idx_t Args;
};

// Defines a constructor on the object at index with methods on its prototype.
void DefineClass(duk_context* ctx, duk_idx_t index, const char* name, duk_c_function constructor,
                 duk_c_function method, std::initializer_list<TMethodDef> methods) {
    duk_push_c_function(ctx, constructor, 1);
    duk_push_object(ctx);
    for (const TMethodDef& def : methods) {
        duk_push_c_function(ctx, method, def.Args);
        duk_set_magic(ctx, -1, def.Magic);
        duk_put_prop_string(ctx, -2, def.Name);
    }
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_prop_string(ctx, index, name);
}

void PutStashed(duk_context* ctx, const char* key) {
    duk_push_heap_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, key);
    duk_pop(ctx);
}

void PushHandler(duk_context* ctx, duk_c_function get, duk_c_function set, duk_c_function has) {
    duk_push_bare_object(ctx);
    duk_push_c_function(ctx, get, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, set, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_push_c_function(ctx, has, 2);
    duk_put_prop_string(ctx, -2, "has");
}

// The script's value of a date: a Date of the same instant (dates of the
// platform are taken as UTC, both ways).
void PushDate(duk_context* ctx, TDateTime date) {
    PushStashed(ctx, "Date");
    duk_push_number(ctx, std::round((date - UnixEpochDays) * MsPerDay));
    duk_new(ctx, 1);
}

} // namespace

TJScriptEngine& EngineOf(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<TJScriptEngine*>(functions.udata);
}

void PushStashed(duk_context* ctx, const char* key) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

void SetUpHeap(duk_context* ctx) {
    duk_push_global_object(ctx);
    const duk_idx_t global = duk_get_top_index(ctx);
    duk_dup(ctx, global);
    PutStashed(ctx, "target");
    DefineClass(ctx, global, "Enumerator", EnumeratorNew, EnumMethod,
                {{"atEnd", EnumAtEnd, 0}, {"item", EnumItem, 0}, {"moveNext", EnumMoveNext, 0},
                 {"moveFirst", EnumMoveFirst, 0}});
    DefineClass(ctx, global, "VBArray", VBArrayNew, ArrayMethod,
                {{"toArray", ArrayToArray, 0}, {"getItem", ArrayGetItem, DUK_VARARGS},
                 {"lbound", ArrayLBound, 1}, {"ubound", ArrayUBound, 1}, {"dimensions", ArrayDimensions, 0}});
    duk_push_c_function(ctx, ActiveXObjectNew, 1);
    duk_put_prop_string(ctx, global, "ActiveXObject");
    duk_get_prop_string(ctx, global, "Date");
    PutStashed(ctx, "Date");
    duk_get_prop_string(ctx, global, "VBArray");
    PutStashed(ctx, "VBArray");
    duk_push_array(ctx);
    PutStashed(ctx, "code");
    duk_push_array(ctx);
    PutStashed(ctx, "items");
    duk_push_bare_object(ctx);
    PutStashed(ctx, "objects");
    PushHandler(ctx, ComGet, ComSet, ComHas);
    PutStashed(ctx, "com");

    // The global object becomes a proxy over the former one.
    PushHandler(ctx, GlobalGet, GlobalSet, GlobalHas);
    duk_push_proxy(ctx, 0);
    duk_dup_top(ctx);
    PutStashed(ctx, "global");
    duk_set_global_object(ctx);
}

// Whether the object at the top of the stack is held from anywhere else.
bool HeldElsewhere(duk_context* ctx) {
    duk_inspect_value(ctx, -1);
    duk_get_prop_string(ctx, -1, "refc");
    const bool held = duk_get_uint(ctx, -1) > 1;
    duk_pop_2(ctx);
    return held;
}

// Replaces the target at the top of the stack by a new proxy over it.
void ProxyOver(duk_context* ctx, TComRef& ref) {
    PushStashed(ctx, "com");
    duk_push_proxy(ctx, 0);
    ref.Proxy = duk_get_heapptr(ctx, -1);
}

void PushComObject(duk_context* ctx, const ComPtr<IDispatch>& object) {
    if (!object) return duk_push_null(ctx);
    if (PushOwnScriptObject(ctx, object.Get())) return;
    // One proxy per object (its IUnknown): two lookups compare equal.
    const ComPtr<IUnknown> identity = QueryInterfaceAs<IUnknown>(object);
    IUnknown* const key = identity ? identity.Get() : static_cast<IUnknown*>(object.Get());
    TJScriptEngine& engine = EngineOf(ctx);
    if (const auto found = engine.ComProxies().find(key); found != engine.ComProxies().end()) {
        TComRef& ref = *static_cast<TComRef*>(found->second);
        // The target is alive until its finalizer has dropped ref (pushing it
        // back from the finalizer's queue rescues it); only the proxy holds
        // it, so a target held by nothing but the stack has lost its proxy.
        duk_push_heapptr(ctx, ref.Target);
        if (!HeldElsewhere(ctx)) return ProxyOver(ctx, ref);
        duk_pop(ctx);
        duk_push_heapptr(ctx, ref.Proxy);
        return;
    }
    duk_push_bare_object(ctx);
    TComRef* ref = Attach(ctx, -1, std::make_unique<TComRef>(engine, object, key));
    ref->Target = duk_get_heapptr(ctx, -1);
    ProxyOver(ctx, *ref);
}

void PushItemObject(duk_context* ctx, size_t index) {
    PushStashed(ctx, "items");
    if (duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(index))) {
        duk_remove(ctx, -2);
        return;
    }
    duk_pop(ctx);
    PushComObject(ctx, EngineOf(ctx).ItemDispatch(index));
    duk_dup_top(ctx);
    duk_put_prop_index(ctx, -3, static_cast<duk_uarridx_t>(index));
    duk_remove(ctx, -2);
}

void PushComError(duk_context* ctx, const std::string& message, HRESULT code) {
    duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s",
                              message.c_str());
    duk_push_number(ctx, static_cast<double>(code));
    duk_put_prop_string(ctx, -2, HiddenCode);
}

TErrorFacts FactsOfError(duk_context* ctx, duk_idx_t index) {
    index = duk_normalize_index(ctx, index);
    TErrorFacts facts;
    if (duk_is_error(ctx, index)) {
        if (duk_get_prop_string(ctx, index, HiddenCode)) {
            facts.Code = static_cast<HRESULT>(static_cast<int64_t>(duk_get_number(ctx, -1)));
            duk_get_prop_string(ctx, index, "message");
            facts.Description = KeyText(ctx, -1);
            duk_pop(ctx);
        }
        duk_pop(ctx);
        duk_get_prop_string(ctx, index, "lineNumber");
        facts.Line = duk_get_int(ctx, -1);
        duk_get_prop_string(ctx, index, "fileName");
        const std::string file = KeyText(ctx, -1);
        if (IsArrayIndex(file)) facts.Block = static_cast<int32_t>(std::stol(file));
        duk_pop_2(ctx);
    }
    if (facts.Description.empty()) {
        duk_dup(ctx, index);
        facts.Description = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
    }
    return facts;
}

void PushVariant(duk_context* ctx, const Variant& source) {
    const Variant& value = source.Deref();
    if (value.IsArray()) {
        PushStashed(ctx, "VBArray");
        duk_get_prop_string(ctx, -1, "prototype");
        duk_push_object(ctx);
        duk_swap_top(ctx, -2);
        duk_set_prototype(ctx, -2);
        duk_remove(ctx, -2);
        Attach(ctx, -1, std::make_unique<TArrayRef>(value));
        return;
    }
    switch (value.BaseType()) {
    case varEmpty:
        duk_push_undefined(ctx);
        break;
    case varNull:
        duk_push_null(ctx);
        break;
    case varBoolean:
        duk_push_boolean(ctx, value.AsBoolean());
        break;
    case varError:
        duk_push_undefined(ctx);
        break;
    case varDate:
        PushDate(ctx, value.AsDate());
        break;
    case varOleStr:
    case varString:
    case varStrArg: {
        const std::string& text = value.StringRef();
        duk_push_lstring(ctx, text.data(), text.size());
        break;
    }
    case varDispatch:
        PushComObject(ctx, value.AsDispatch());
        break;
    case varUnknown:
        PushComObject(ctx, QueryInterfaceAs<IDispatch>(value.AsUnknown()));
        break;
    default:
        if (value.IsNumeric())
            duk_push_number(ctx, value.AsDouble());
        else
            duk_push_undefined(ctx);
        break;
    }
}

Variant ToVariant(duk_context* ctx, duk_idx_t index) {
    index = duk_normalize_index(ctx, index);
    switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
        return Variant::Null();
    case DUK_TYPE_BOOLEAN:
        return Variant(static_cast<bool>(duk_get_boolean(ctx, index)));
    case DUK_TYPE_NUMBER: {
        const double number = duk_get_number(ctx, index);
        if (number == std::trunc(number) && number >= std::numeric_limits<int32_t>::min() &&
            number <= std::numeric_limits<int32_t>::max() && !(number == 0 && std::signbit(number)))
            return Variant(static_cast<int32_t>(number));
        return Variant(number);
    }
    case DUK_TYPE_STRING:
        return Variant(KeyText(ctx, index));
    case DUK_TYPE_OBJECT:
        break;
    default:
        return Variant();
    }
    if (TComRef* ref = RefAt<TComRef>(ctx, index)) return Variant(ref->Dispatch);
    if (TArrayRef* array = RefAt<TArrayRef>(ctx, index)) return array->Value;
    PushStashed(ctx, "Date");
    const bool isDate = duk_instanceof(ctx, index, -1);
    duk_pop(ctx);
    if (isDate) {
        duk_dup(ctx, index);
        duk_push_string(ctx, "getTime");
        const double ms = duk_pcall_prop(ctx, -2, 0) == DUK_EXEC_SUCCESS ? duk_get_number(ctx, -1) : 0;
        duk_pop_2(ctx);
        return Variant::FromDate(ms / MsPerDay + UnixEpochDays);
    }
    if (duk_is_array(ctx, index)) {
        const auto length = static_cast<int32_t>(duk_get_length(ctx, index));
        std::vector<Variant> items;
        items.reserve(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
            items.push_back(ToVariant(ctx, -1));
            duk_pop(ctx);
        }
        return Variant::CreateVariantArray(items);
    }
    return Variant(CreateScriptObjectDispatch(EngineOf(ctx), ctx, index));
}

} // namespace korvo::jscript

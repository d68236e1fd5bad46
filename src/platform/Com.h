// The COM core on top of ComBase.h: error information (per thread), type
// information described in C++ tables, type libraries and their registry,
// class factories and the class registry.
//
// Type information: an interface is a table of members (TInterfaceDesc). Each
// member has a name, a dispatch identifier, a kind, parameters with declared
// types, and a thunk. ITypeInfo::Invoke finds the member by identifier and
// kind, maps the late-bound arguments (reversed, named) onto the declared
// parameters, converts them to the declared types and calls the thunk with
// the instance pointer and the arguments in declared order. An exception that
// leaves a thunk becomes error information and DISP_E_EXCEPTION. An
// enumeration (TEnumDesc) is a table of named constants; a library lists its
// enumerations after its interfaces.
//
// The registries (classes, ProgIDs, type libraries) are process-wide and
// thread-safe. Shared libraries of classes are loaded by absolute path only and
// stay loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

constexpr DISPID MEMBERID_NIL = -1;

// Forwards the three IUnknown members of a class that derives from
// TInterfacedObject and from interfaces (each interface brings its own
// IUnknown base; they all answer through Base).
#define KORVO_FORWARD_IUNKNOWN(Base)                                                                         \
    HRESULT QueryInterface(const ::korvo::IID& iid, void** object) override {                                \
        return Base::QueryInterface(iid, object);                                                            \
    }                                                                                                        \
    uint32_t AddRef() override {                                                                             \
        return Base::AddRef();                                                                               \
    }                                                                                                        \
    uint32_t Release() override {                                                                            \
        return Base::Release();                                                                              \
    }

// ---------------------------------------------------------------------------
// Error information

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(TGUID* guid) = 0;
    virtual HRESULT GetSource(std::string* source) = 0;
    virtual HRESULT GetDescription(std::string* description) = 0;
    virtual HRESULT GetHelpFile(std::string* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(const TGUID& guid) = 0;
    virtual HRESULT SetSource(const std::string& source) = 0;
    virtual HRESULT SetDescription(const std::string& description) = 0;
    virtual HRESULT SetHelpFile(const std::string& helpFile) = 0;
    virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// Answered by objects that set error information for the failures of an interface.
struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ICreateErrorInfo{
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ISupportErrorInfo{
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
KORVO_INTERFACE_ID(IErrorInfo, IID_IErrorInfo);
KORVO_INTERFACE_ID(ICreateErrorInfo, IID_ICreateErrorInfo);
KORVO_INTERFACE_ID(ISupportErrorInfo, IID_ISupportErrorInfo);

// A new, empty error information object (it answers IErrorInfo too).
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// The calling thread's current error information; nil clears it. reserved must be 0.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Takes the calling thread's error information (the thread then has none):
// S_OK with it, or S_FALSE and nil when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

// S_OK when object answers iid, else S_FALSE: the usual InterfaceSupportsErrorInfo.
HRESULT SupportsErrorInfo(IUnknown* object, const IID& iid);

// Turns an exception that leaves an interface method into a COM failure: the
// thread's error information gets iid, source, help file and the message as
// its description. The result is the code of an EOleError holding a failure
// code, else E_UNEXPECTED.
HRESULT HandleSafeCallException(const std::exception& error, const IID& iid, const std::string& source,
                                const std::string& helpFile);

// The system's text for a result code ("Type mismatch"); "OLE error XXXXXXXX" otherwise.
std::string OleErrorMessage(HRESULT hr);
// Raises EOleError with the text of the code.
[[noreturn]] void OleError(HRESULT hr);
// Nothing for a success code; for a failure raises EOleError with the
// description of the thread's error information (which is taken) or, when
// there is none, the text of the code.
void OleCheck(HRESULT hr);

// The failure of a late-bound call that the called object described.
class EOleException : public EOleError {
public:
    EOleException(std::string message, int32_t code, std::string source, std::string helpFile,
                  uint32_t helpContext)
        : EOleError(std::move(message), code), source_(std::move(source)), helpFile_(std::move(helpFile)),
          helpContext_(helpContext) {}
    const std::string& Source() const noexcept { return source_; }
    const std::string& HelpFile() const noexcept { return helpFile_; }
    uint32_t HelpContext() const noexcept { return helpContext_; }
    const char* ClassName() const noexcept override { return "EOleException"; }

private:
    std::string source_;
    std::string helpFile_;
    uint32_t helpContext_;
};

// Raises the failure hr of IDispatch::Invoke: for DISP_E_EXCEPTION an
// EOleException with the object's description, source and help (its code is
// the exception information's failure code, else DISP_E_EXCEPTION); for any
// other code the EOleError of OleError.
[[noreturn]] void DispatchInvokeError(HRESULT hr, const EXCEPINFO& excepInfo);

// ---------------------------------------------------------------------------
// Enumerators of variants

// The enumerator of a collection (what its _NewEnum member returns).
struct IEnumVARIANT : IUnknown {
    // Up to celt items into elements (celt variants); fetched, when given,
    // receives their number. S_OK when celt items came, else S_FALSE.
    virtual HRESULT Next(uint32_t celt, Variant* elements, uint32_t* fetched) = 0;
    // S_FALSE when fewer than celt items were left to pass.
    virtual HRESULT Skip(uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumerator at the same position.
    virtual HRESULT Clone(IEnumVARIANT** enumerator) = 0;

protected:
    ~IEnumVARIANT() = default;
};

// {00020404-0000-0000-C000-000000000046}
constexpr IID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(IEnumVARIANT, IID_IEnumVARIANT);

// ---------------------------------------------------------------------------
// Type information described in tables

constexpr uint16_t TYPEFLAG_FDUAL = 0x0040;
constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

enum class TMemberKind : uint16_t {
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
    PropertyPutRef = DISPATCH_PROPERTYPUTREF,
};

struct TParamDesc {
    std::string Name;
    // The declared type: varVariant takes any value as it is; varArray | x
    // takes an array; any other code converts the argument with ChangeType.
    TVarType Type = varVariant;
    // An omitted optional parameter gets Default, or without one the
    // "missing" value (varError DISP_E_PARAMNOTFOUND).
    bool Optional = false;
    // A by-reference parameter writes the thunk's value back into the
    // caller's variant when the argument is a by-reference variant.
    bool ByRef = false;
    std::optional<Variant> Default;
};

class TDispatchCall;
// Receives the instance pointer given to Invoke (converted to the declaring
// interface's instance for inherited members) and the call. A failure code
// or an exception makes Invoke answer DISP_E_EXCEPTION.
using TDispatchThunk = std::function<HRESULT(void* instance, TDispatchCall& call)>;

struct TMemberDesc {
    std::string Name;
    DISPID DispId = 0;
    TMemberKind Kind = TMemberKind::Method;
    // In declared order; the value of a property put is the last one.
    std::vector<TParamDesc> Params;
    TVarType ResultType = varEmpty; // varEmpty: no result
    TDispatchThunk Thunk;
};

struct TInterfaceDesc {
    std::string Name;
    IID Iid;
    uint16_t TypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
    // The interface this one extends (its members come first); nil for one
    // that extends IDispatch directly.
    std::shared_ptr<const TInterfaceDesc> Parent;
    // Converts an instance pointer of this interface into one of the
    // parent's; nil when they are the same pointer.
    void* (*ToParent)(void* instance) = nullptr;
    std::vector<TMemberDesc> Members;
};

// ToParent for C++ interfaces where Derived extends Base.
template <class Derived, class Base> void* UpcastInstance(void* instance) {
    return static_cast<Base*>(static_cast<Derived*>(instance));
}

// The arguments of one call, in declared order and converted to the
// declared types, and the result the thunk writes.
class TDispatchCall {
public:
    TDispatchCall(const TMemberDesc& member, uint16_t flags, std::vector<Variant> args)
        : member_(member), flags_(flags), args_(std::move(args)) {}

    const TMemberDesc& Member() const noexcept { return member_; }
    uint16_t Flags() const noexcept { return flags_; }
    size_t ArgCount() const noexcept { return args_.size(); }
    // Raises ERangeError for an index past the declared parameters.
    Variant& Arg(size_t index);
    // An optional argument that was omitted and has no default.
    bool IsMissing(size_t index);

    Variant Result;

private:
    const TMemberDesc& member_;
    uint16_t flags_;
    std::vector<Variant> args_;
};

// A named constant of an enumeration.
struct TConstDesc {
    std::string Name;
    int32_t Value = 0;
};

// An enumeration of a type library: named 32-bit constants in declared order.
struct TEnumDesc {
    std::string Name;
    TGUID Guid;
    std::vector<TConstDesc> Values;
};

enum class TTypeKind : uint8_t { Dispatch, Enum };

struct TTypeAttr {
    IID Guid;
    std::string Name;
    TTypeKind Kind = TTypeKind::Dispatch;
    uint16_t TypeFlags = 0;
    uint32_t MemberCount = 0; // inherited members included; 0 for an enumeration
    uint32_t VarCount = 0;    // the constants of an enumeration
    IID ParentIid;            // IID_IDispatch for an interface without a parent
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TTypeAttr* attr) = 0;
    // Members by index, the inherited ones first; the description lives as
    // long as the type information. TYPE_E_ELEMENTNOTFOUND past the end.
    virtual HRESULT GetFuncDesc(uint32_t index, const TMemberDesc** desc) = 0;
    // The constants of an enumeration by index, as GetFuncDesc.
    virtual HRESULT GetVarDesc(uint32_t index, const TConstDesc** desc) = 0;
    // names[0] is a member, the others its parameters (ids: their positions);
    // of an enumeration, names[0] alone is a constant, whose id is its index.
    // Letter case does not matter. Unknown names get DISPID_UNKNOWN and the
    // result DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* dispIds) = 0;
    // flags is a mask of DISPATCH_* kinds; the first member with dispId whose
    // kind is in the mask is called. argErr receives the index in rgvarg of
    // a faulty argument.
    virtual HRESULT Invoke(void* instance, DISPID dispId, uint16_t flags, DISPPARAMS* params, Variant* result,
                           EXCEPINFO* excepInfo, uint32_t* argErr) = 0;
    // The name of a member, or of the interface for MEMBERID_NIL.
    virtual HRESULT GetDocumentation(DISPID memberId, std::string* name) = 0;

protected:
    ~ITypeInfo() = default;
};

struct TLibAttr {
    TGUID Guid;
    uint16_t MajorVersion = 0;
    uint16_t MinorVersion = 0;
};

struct ITypeLib : IUnknown {
    virtual uint32_t GetTypeInfoCount() = 0;
    // TYPE_E_ELEMENTNOTFOUND for an index past the end.
    virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
    // TYPE_E_ELEMENTNOTFOUND when the library does not describe guid.
    virtual HRESULT GetTypeInfoOfGuid(const TGUID& guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLibAttr* attr) = 0;
    // The library's name for index -1, else the name of type index.
    virtual HRESULT GetDocumentation(int32_t index, std::string* name) = 0;

protected:
    ~ITypeLib() = default;
};

constexpr IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeLib{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(ITypeInfo, IID_ITypeInfo);
KORVO_INTERFACE_ID(ITypeLib, IID_ITypeLib);

struct TTypeLibDesc {
    TGUID Guid;
    std::string Name;
    uint16_t MajorVersion = 1;
    uint16_t MinorVersion = 0;
    std::vector<std::shared_ptr<const TInterfaceDesc>> Interfaces;
    // Listed after the interfaces, in this order.
    std::vector<std::shared_ptr<const TEnumDesc>> Enums;
};

// Type information of one interface table. Raises EInvalidArgument for a
// faulty table (no name or thunk, a put without parameters, a default on a
// required parameter, one identifier and kind twice, one name with two
// identifiers).
ComPtr<ITypeInfo> CreateTypeInfo(std::shared_ptr<const TInterfaceDesc> desc);
// Type information of an enumeration; raises EInvalidArgument for one without
// a name, a constant without a name, or one name twice. It answers no calls.
ComPtr<ITypeInfo> CreateEnumTypeInfo(std::shared_ptr<const TEnumDesc> desc);
// A type library of tables; also raises for a GUID listed twice.
ComPtr<ITypeLib> CreateTypeLib(const TTypeLibDesc& desc);

// GetIDsOfNames of the type information; E_INVALIDARG for nil.
HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, const std::string* names, uint32_t count, DISPID* dispIds);

// The registry of type libraries, by GUID and version. Registering again
// under the same version replaces the library.
HRESULT RegisterTypeLib(ITypeLib* lib);
HRESULT UnRegisterTypeLib(const TGUID& guid, uint16_t major, uint16_t minor);
// The registered library with that major version and the highest minor
// version not below minor; TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(const TGUID& guid, uint16_t major, uint16_t minor, ITypeLib** lib);

// IDispatch of an object answered from one type information: what an
// automation object keeps and forwards its IDispatch members to.
class TTypeInfoDispatcher {
public:
    TTypeInfoDispatcher() = default;
    TTypeInfoDispatcher(ComPtr<ITypeInfo> typeInfo, const IID& iid)
        : typeInfo_(std::move(typeInfo)), iid_(iid) {}
    // The type information of iid in lib; raises EOleError when lib does not describe it.
    static TTypeInfoDispatcher FromTypeLib(ITypeLib* lib, const IID& iid);

    const ComPtr<ITypeInfo>& TypeInfo() const noexcept { return typeInfo_; }
    const IID& Iid() const noexcept { return iid_; }

    // Always 1.
    HRESULT GetTypeInfoCount(uint32_t* count) const;
    // Index 0 gives the type information; any other nil and DISP_E_BADINDEX.
    HRESULT GetTypeInfo(uint32_t index, ITypeInfo** typeInfo) const;
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* dispIds) const;
    // instance: the object's pointer of the dispatched interface. A put or
    // put-by-reference is passed on with both kinds (12).
    HRESULT Invoke(void* instance, DISPID dispId, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) const;

private:
    ComPtr<ITypeInfo> typeInfo_;
    IID iid_;
};

// ---------------------------------------------------------------------------
// Typed thunks

namespace dispatch_detail {

template <class> inline constexpr bool Unsupported = false;

// The C++ value of an argument that was already converted to its declared type.
template <class A> decltype(auto) FromArg(Variant& arg) {
    using T = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<T, Variant>)
        return (arg);
    else if constexpr (std::is_same_v<T, bool>)
        return arg.AsBoolean();
    else if constexpr (std::is_same_v<T, int32_t>)
        return arg.AsInteger();
    else if constexpr (std::is_same_v<T, int64_t>)
        return arg.AsInt64();
    else if constexpr (std::is_same_v<T, uint32_t>)
        return arg.AsLongWord();
    else if constexpr (std::is_same_v<T, double>)
        return arg.AsDouble();
    else if constexpr (std::is_same_v<T, Currency>)
        return arg.AsCurrency();
    else if constexpr (std::is_same_v<T, std::string>)
        return arg.AsString();
    else if constexpr (std::is_same_v<T, ComPtr<IDispatch>>)
        return arg.AsDispatch();
    else if constexpr (std::is_same_v<T, ComPtr<IUnknown>>)
        return arg.AsUnknown();
    else
        static_assert(Unsupported<A>, "no conversion from a dispatch argument");
}

template <class R, class... A, class F, size_t... I>
HRESULT CallWithArgs(F& f, TDispatchCall& call, std::index_sequence<I...>) {
    if (call.ArgCount() != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
    if constexpr (std::is_void_v<R>)
        f(FromArg<A>(call.Arg(I))...);
    else
        call.Result = Variant(f(FromArg<A>(call.Arg(I))...));
    return S_OK;
}

template <class T, class R, class... A, class M> TDispatchThunk BindMember(M method) {
    return [method](void* instance, TDispatchCall& call) -> HRESULT {
        T* self = static_cast<T*>(instance);
        auto invoke = [self, method](auto&&... args) -> R {
            return (self->*method)(std::forward<decltype(args)>(args)...);
        };
        return CallWithArgs<R, A...>(invoke, call, std::index_sequence_for<A...>{});
    };
}

} // namespace dispatch_detail

// A thunk calling f(T& instance, TDispatchCall& call); f returns void or an HRESULT.
template <class T, class F> TDispatchThunk MakeThunk(F f) {
    return [f = std::move(f)](void* instance, TDispatchCall& call) -> HRESULT {
        T& self = *static_cast<T*>(instance);
        if constexpr (std::is_void_v<std::invoke_result_t<F&, T&, TDispatchCall&>>) {
            f(self, call);
            return S_OK;
        } else {
            return f(self, call);
        }
    };
}

// A thunk calling a member function of the instance with the arguments as
// C++ values (bool, int32_t, int64_t, uint32_t, double, Currency,
// std::string, ComPtr<IDispatch>, ComPtr<IUnknown>, Variant; Variant& for a
// by-reference parameter) and storing its result. The parameters of the
// member's table must match the function's in number.
template <class T, class R, class... A> TDispatchThunk BindMethod(R (T::*method)(A...)) {
    return dispatch_detail::BindMember<T, R, A...>(method);
}
template <class T, class R, class... A> TDispatchThunk BindMethod(R (T::*method)(A...) const) {
    return dispatch_detail::BindMember<T, R, A...>(method);
}

// ---------------------------------------------------------------------------
// Class factories and the class registry

struct IClassFactory : IUnknown {
    // CLASS_E_NOAGGREGATION when outer is not nil.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(IClassFactory, IID_IClassFactory);

// A class factory over a function that makes the object. An exception of the
// function becomes error information and its failure code.
class TClassFactory : public TInterfacedObject, public IClassFactory {
public:
    using Creator = std::function<ComPtr<IUnknown>()>;
    explicit TClassFactory(Creator creator) : creator_(std::move(creator)) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    HRESULT LockServer(bool lock) override;
    int32_t LockCount() const noexcept { return lockCount_.load(); }

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    Creator creator_;
    std::atomic<int32_t> lockCount_{0};
};

// The entry point a class library exports under the name "DllGetClassObject".
using TDllGetClassObject = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);

// A factory for clsid in this process (replacing an earlier one).
HRESULT RegisterClassFactory(const CLSID& clsid, IClassFactory* factory);
// E_INVALIDARG when no factory is registered for clsid.
HRESULT RevokeClassObject(const CLSID& clsid);
// A shared library (absolute path; E_INVALIDARG otherwise) that makes the
// class through its DllGetClassObject. It is loaded on first use.
HRESULT RegisterClassLibrary(const CLSID& clsid, const std::string& path);

// A registered factory first, then the class library registered in the
// process, then the one named by "CLSID\{...}\InprocServer32" in the registry
// stand-in (an absolute path only; never a search path): CO_E_DLLNOTFOUND when
// it cannot be loaded, CO_E_ERRORINDLL when it lacks the entry point (the
// loader's text becomes error information); REGDB_E_CLASSNOTREG for an
// unknown class or one without an in-process server.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);

// Unloads every loaded class library whose export "DllCanUnloadNow" answers
// S_OK; libraries without it stay.
void CoFreeUnusedLibraries();

// ProgIDs ("Korvo.Application"), compared without regard to ASCII case.
HRESULT RegisterProgID(const std::string& progId, const CLSID& clsid);
// CO_E_CLASSSTRING for an unknown ProgID.
HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid);
// The ProgID registered last for clsid; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId);

} // namespace korvo

// The smallest layer of the COM stand-in: result codes, GUIDs, IUnknown and a
// counted interface pointer. Com.h builds IDispatch, type information, error
// information and the class registry on top of it. Not binary-compatible with
// Windows COM; only the semantics the system relies on are kept.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvo {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);

constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }

// A 128-bit identifier. Text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};

    friend auto operator<=>(const TGUID&, const TGUID&) = default;
    bool IsNull() const noexcept { return *this == TGUID{}; }
};

using IID = TGUID;
using CLSID = TGUID;

constexpr TGUID GUID_NULL{};

// Upper-case braced text of a GUID.
std::string GUIDToString(const TGUID& guid);
// Parses the braced text (letters in any case); false when it is not a GUID.
bool TryStringToGUID(std::string_view text, TGUID& guid);
// As TryStringToGUID, raising EConvertError for a malformed text.
TGUID StringToGUID(std::string_view text);
// A new random (version 4) GUID.
TGUID CreateGUID();

// The root of every interface. Implementations derive from one or more
// interfaces (non-virtually) and override the three members once.
struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class Variant;
struct ITypeInfo;

using DISPID = int32_t;
using LCID = uint32_t;

// The locale late-bound calls pass.
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Arguments of a late-bound call, in reverse order (the last argument first);
// named arguments come first and are listed in rgdispidNamedArgs.
struct DISPPARAMS {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

// Exception information filled by a failing Invoke (DISP_E_EXCEPTION).
struct EXCEPINFO {
    uint16_t wCode = 0;
    std::string bstrSource;
    std::string bstrDescription;
    std::string bstrHelpFile;
    uint32_t dwHelpContext = 0;
    HRESULT scode = S_OK;
};

// Late-bound calls by name and dispatch identifier.
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const IID& iid, const std::string* names, uint32_t count, LCID locale,
                                  DISPID* dispIds) = 0;
    virtual HRESULT Invoke(DISPID dispId, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                           Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};

// {00020400-0000-0000-C000-000000000046}
constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Each interface type names its identifier through this trait:
//   template <> struct InterfaceId<IFoo> { static constexpr IID value{...}; };
template <class T>
struct InterfaceId;
template <>
struct InterfaceId<IUnknown> {
    static constexpr IID value = IID_IUnknown;
};
template <>
struct InterfaceId<IDispatch> {
    static constexpr IID value = IID_IDispatch;
};
#define KORVO_INTERFACE_ID(Interface, iid)                                                                  \
    template <>                                                                                              \
    struct InterfaceId<Interface> {                                                                          \
        static constexpr IID value = iid;                                                                    \
    }

// The usual body of a GetInterface override: when iid names one of the
// interfaces Intf... that self implements, writes self as that interface and
// returns true.
template <class... Intf, class Self>
bool AnswerInterfaces(Self* self, const IID& iid, void** object) {
    return ((iid == InterfaceId<Intf>::value && (*object = static_cast<Intf*>(self), true)) || ...);
}

// A counted interface pointer: AddRef on copy, Release on reset.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference on p.
    ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Adopts p without taking a reference (p comes with one for us).
    static ComPtr Attach(T* p) noexcept {
        ComPtr result;
        result.p_ = p;
        return result;
    }
    // Gives up our reference to the caller.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

    // The address of the pointer, for calls that return a referenced interface.
    // The old content is released first.
    T** Put() noexcept {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// QueryInterface through the InterfaceId trait; an empty pointer when not supported.
template <class To, class From>
ComPtr<To> QueryInterfaceAs(From* from) {
    if (!from) return {};
    void* out = nullptr;
    if (Failed(from->QueryInterface(InterfaceId<To>::value, &out)) || !out) return {};
    return ComPtr<To>::Attach(static_cast<To*>(out));
}
template <class To, class From>
ComPtr<To> QueryInterfaceAs(const ComPtr<From>& from) {
    return QueryInterfaceAs<To>(from.Get());
}

} // namespace korvo

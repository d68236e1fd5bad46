// Variant helpers, the collection enumerator, implementation objects, type
// library resources and late-bound calls.
#include "base/AutoUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "platform/TypeLibResources.h"

namespace korvo {

namespace {

// Conversions funnel through TryChangeType, which turns a raised conversion failure into false.
// VariantsEqual settles Null, Empty, byte arrays and string pairs itself and leaves the rest to
// CompareEqual, whose exceptions it reads as unequal. The enumerator holds only a position and
// calls its owner's getters, turning what they raise into result codes. Late-bound calls go the
// opposite way: failed result codes become exceptions. Calls by name first look up the identifier
// and then share DispInvokeMethodArgs, except DispInvokeByName, which does its own lookup and
// Invoke because it needs flags and a result.
constexpr char kNoSuchMethod[] = "Ошибка выполнения метода: Объект не содержит метод \"%s\"";

// ChangeType that reports failure instead of raising; Null never converts.
bool TryChangeType(const Variant& v, TVarType type, Variant& result) {
    // Callers pass a local variant as result, so their own output parameter stays untouched when
    // this returns false. The final type check also refuses a ChangeType that returns normally but
    // yields another type.
    try {
        result = v.Deref().ChangeType(type);
    } catch (const Exception&) {
        return false;
    }
    return result.Type() == type;
}

// The run time's variant comparison for equality, raising where it cannot compare.
bool CompareEqual(const Variant& a, const Variant& b) {
    if (a.IsArray() || b.IsArray()) throw EVariantError("Invalid variant operation");
    if (a.IsString() && b.IsString()) return a.StringRef() == b.StringRef();
    if (a.Type() == b.Type()) return a == b;
    // Ordinals are compared as 64-bit integers before the double comparison is reached:
    // 9007199254740993 and 9007199254740992 would become the same double.
    if (a.IsOrdinal() && b.IsOrdinal()) return a.AsInt64() == b.AsInt64();
    // Currency against currency or an ordinal is compared as currency; against a double or a
    // string it falls through to the comparison as doubles.
    if (a.BaseType() == varCurrency || b.BaseType() == varCurrency) {
        if ((a.IsOrdinal() || a.BaseType() == varCurrency) && (b.IsOrdinal() || b.BaseType() == varCurrency))
            return a.AsCurrency() == b.AsCurrency();
    }
    return a.AsDouble() == b.AsDouble();
}

void CheckDispatch(IDispatch* disp) {
    if (!disp) OleError(E_POINTER);
}

// The dispatch identifier of a name for a call; the default member for "".
DISPID DispIdForCall(IDispatch* disp, const std::string& name) {
    CheckDispatch(disp);
    if (name.empty()) return DISPID_VALUE;
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    // This test has to come before the general one: DISP_E_UNKNOWNNAME is itself a failure code,
    // and OleError would replace the message that names the missing method.
    if (hr == DISP_E_UNKNOWNNAME) throw Exception(Format(kNoSuchMethod, {name}));
    if (Failed(hr)) OleError(hr);
    return id;
}

} // namespace

// ---- variants

int32_t VarArrayLow(const Variant& v) {
    return v.LowBound(1);
}

int32_t VarArrayHigh(const Variant& v) {
    return v.HighBound(1);
}

std::string VarToStrSafe(const Variant& v) {
    // Testing the dereferenced value makes a reference to Null or Empty give "" as well.
    if (v.Deref().IsEmptyOrNull()) return {};
    return v.AsString();
}

bool VarTryToInt(const Variant& v, int32_t& i) {
    Variant converted;
    if (!TryChangeType(v, varInteger, converted)) return false;
    i = converted.AsInteger();
    return true;
}

bool VarTryToStr(const Variant& v, std::string& s) {
    // Handled before the conversion because TryChangeType refuses Null.
    if (v.Deref().IsEmptyOrNull()) {
        s.clear();
        return true;
    }
    Variant converted;
    if (!TryChangeType(v, varOleStr, converted)) return false;
    s = converted.StringRef();
    return true;
}

bool VarTryToDisplayStr(const Variant& v, std::string& s) {
    const Variant& value = v.Deref();
    // Dates and booleans are picked out first, since VarTryToStr would give them the general
    // conversion's text. Working on the dereferenced value covers by-reference dates and booleans
    // too.
    if (value.Type() == varDate) {
        s = DateTimeToStr(value.AsDate());
        return true;
    }
    if (value.Type() == varBoolean) {
        s = value.AsBoolean() ? "Да" : "Нет";
        return true;
    }
    return VarTryToStr(value, s);
}

bool VarTryToIntf(const Variant& v, ComPtr<IUnknown>& intf) {
    Variant converted;
    if (!TryChangeType(v, varUnknown, converted)) return false;
    intf = converted.AsUnknown();
    return true;
}

bool VarIsParamNotFound(const Variant& v) {
    return v.Type() == varError && v.AsInteger() == DISP_E_PARAMNOTFOUND;
}

bool VarIsByteArray(const Variant& v) {
    return v.Type() == (varArray | varByte);
}

void BufferToVarByteArray(const void* buffer, int32_t size, Variant& v) {
    if (size <= 0) {
        v.Clear();
        return;
    }
    if (buffer) {
        v = Variant::CreateByteArray({static_cast<const uint8_t*>(buffer), size_t(size)});
    } else {
        v = Variant::CreateByteArray(std::vector<uint8_t>(size_t(size)));
    }
}

int32_t VarByteArraySize(const Variant& v) {
    if (!v.IsArray()) return 0;
    // Bounds 5..9 give 5 elements, and the bounds 0..-1 of an empty array give 0.
    return int32_t(int64_t(v.HighBound(1)) - v.LowBound(1) + 1);
}

std::unique_ptr<TMemoryStream> VarArrayToStream(const Variant& v) {
    if (!VarIsByteArray(v) || v.Bytes().empty()) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(v.Bytes().data(), int64_t(v.Bytes().size()));
    // Writing leaves the position at the end, so it is moved back for the reader.
    stream->SetPosition(0);
    return stream;
}

void StreamToVarArray(const TMemoryStream* stream, Variant& v) {
    const int64_t size = stream ? static_cast<int64_t>(stream->View().size()) : 0;
    if (size == 0) {
        v.Clear();
        return;
    }
    // The check must precede the narrowing: a size of 4294967297 would otherwise become 1 and be
    // copied as a single byte.
    if (size > INT32_MAX) RaiseRangeError();
    BufferToVarByteArray(stream->Memory(), int32_t(size), v);
}

void BytesToVarByteArray(std::span<const uint8_t> bytes, Variant& v) {
    v = Variant::CreateByteArray(bytes);
}

void VarByteArrayToBytes(const Variant& v, std::vector<uint8_t>& bytes) {
    // Emptied first, so the target also ends up empty when the variant is refused. Empty, unlike
    // Null, is refused.
    bytes.clear();
    if (v.IsNull()) return;
    if (!VarIsByteArray(v)) throw EVariantError("Variant is not a byte array");
    const std::span<const uint8_t> data = v.Bytes();
    bytes.assign(data.begin(), data.end());
}

bool VariantsEqual(const Variant& left, const Variant& right) {
    const Variant& a = left.Deref();
    const Variant& b = right.Deref();
    if (a.IsNull()) return b.IsNull();
    if (a.IsEmpty()) return b.IsEmpty();
    if (VarIsByteArray(a) && VarIsByteArray(b)) {
        const auto x = a.Bytes(), y = b.Bytes();
        // The upper bounds must agree as well as the bytes: arrays 0..2 and 1..3 with the same
        // three bytes are unequal.
        return a.HighBound(1) == b.HighBound(1) && std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    if (b.IsEmptyOrNull()) return false;
    if ((a.Type() == varOleStr && b.Type() == varString) || (a.Type() == varString && b.Type() == varOleStr))
        return a.StringRef() == b.StringRef();
    // Two arrays that are not both byte arrays get past this line, but CompareEqual raises on
    // them, so they count as unequal even with the same contents.
    if (a.IsArray() != b.IsArray()) return false;
    try {
        return CompareEqual(a, b);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- implementation objects

uint32_t CurrentProcessId() {
    return uint32_t(getpid());
}

TObject* GetImplObject(IUnknown* intf) {
    const ComPtr<IImplObjectAccess> access = QueryInterfaceAs<IImplObjectAccess>(intf);
    if (!access) OleError(E_NOINTERFACE);
    // The process identifier lets the callee answer nil when it runs elsewhere, because a plain
    // object pointer has no meaning outside its own address space. The returned pointer holds no
    // reference; the caller must keep intf alive while using it.
    TObject* const obj = access->GetImplObject(CurrentProcessId());
    if (!obj) throw Exception(kNoImplObject);
    return obj;
}

// ---- TEnumVARIANT

TEnumVARIANT::TEnumVARIANT(ComPtr<IUnknown> owner, TCountGetter getCount, TItemGetter getItem)
    : owner_(std::move(owner)), getCount_(std::move(getCount)), getItem_(std::move(getItem)) {}

bool TEnumVARIANT::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IEnumVARIANT) {
        *object = static_cast<IEnumVARIANT*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

// Slots are cleared up front, so those not filled are left empty. From index 2 of 5 items, a
// request for 4 delivers items 2, 3 and 4, sets fetched to 3, moves the index to 5 and returns
// S_FALSE.
HRESULT TEnumVARIANT::Next(uint32_t celt, Variant* elements, uint32_t* fetched) {
    if (fetched) *fetched = 0;
    if (celt > 0 && !elements) return E_POINTER;
    std::for_each(elements, elements + celt, [](Variant& v) { v.Clear(); });
    uint32_t count = 0;
    HRESULT hr = S_OK;
    try {
        // The count is asked again before each item, so a collection that shrinks meanwhile ends
        // the loop. The 64-bit sum cannot overflow for a large celt.
        while (count < celt && int64_t(index_) + count < getCount_()) {
            elements[count] = getItem_(int32_t(index_ + int32_t(count)));
            ++count;
        }
    } catch (const std::exception& e) {
        hr = HandleSafeCallException(e, IID_IEnumVARIANT, std::string(), std::string());
    }
    // Items read before a getter raised stay delivered and counted, so the next call starts at the
    // item that failed.
    index_ += int32_t(count);
    if (fetched) *fetched = count;
    if (Failed(hr)) return hr;
    return count == celt ? S_OK : S_FALSE;
}

HRESULT TEnumVARIANT::Skip(uint32_t celt) {
    int32_t count = 0;
    try {
        count = getCount_();
    } catch (const std::exception& e) {
        return HandleSafeCallException(e, IID_IEnumVARIANT, std::string(), std::string());
    }
    const int64_t target = int64_t(index_) + celt;
    // At index 3 of 5, skipping 2 lands on 5 with S_OK, while skipping 3 stops at 5 with S_FALSE.
    // If the collection has shrunk below the index, the index is pulled back to the new end.
    if (target > count) {
        index_ = std::max(count, 0);
        return S_FALSE;
    }
    index_ = int32_t(target);
    return S_OK;
}

HRESULT TEnumVARIANT::Reset() {
    index_ = 0;
    return S_OK;
}

HRESULT TEnumVARIANT::Clone(IEnumVARIANT** enumerator) {
    if (!enumerator) return E_POINTER;
    // The clone shares the owner and has its own position, starting at the current one. Detach
    // hands the reference to the caller, who must release it.
    auto* clone = new TEnumVARIANT(owner_, getCount_, getItem_);
    clone->index_ = index_;
    *enumerator = ComPtr<IEnumVARIANT>(clone).Detach();
    return S_OK;
}

// ---- type libraries

ComPtr<ITypeLib> LoadTypeLibFromModule(int32_t index, bool reg) {
    const std::string path = ModuleFileName() + "\\" + IntToStr(index);
    ComPtr<ITypeLib> lib;
    const HRESULT hr = LoadTypeLibEx(path, reg ? REGKIND_REGISTER : REGKIND_NONE, lib.Put());
    if (Failed(hr)) OleError(hr);
    return lib;
}

bool HasTypeLibResource(int32_t index) {
    return HasTypeLibResourceIndex(index);
}

// ---- late-bound calls

void DispInvokeMethodArgs(IDispatch* disp, DISPID dispId, std::span<const Variant> args) {
    CheckDispatch(disp);
    // Arguments A, B, C travel as C, B, A. The parameter block only points into this vector, so
    // the vector must live until Invoke returns.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    const HRESULT hr = disp->Invoke(dispId, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                    nullptr, &excepInfo, &argErr);
    if (Failed(hr)) DispatchInvokeError(hr, excepInfo);
}

void DispInvokeMethod(IDispatch* disp, DISPID dispId) {
    DispInvokeMethodArgs(disp, dispId, {});
}

void DispCallByName(IDispatch* disp, const std::string& name) {
    DispInvokeMethod(disp, DispIdForCall(disp, name));
}

void DispCallByNameArgs(IDispatch* disp, const std::string& name, std::span<const Variant> args) {
    DispInvokeMethodArgs(disp, DispIdForCall(disp, name), args);
}

// Unlike DispCallByName, an empty name is not mapped to the default member but goes through the
// lookup like any other.
Variant DispInvokeByName(IDispatch* disp, const std::string& name, uint16_t flags, std::span<const Variant> args) {
    CheckDispatch(disp);
    DISPID id = DISPID_UNKNOWN;
    const HRESULT found = disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (Failed(found)) OleError(found);
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    // A put must mark its value as the named argument DISPID_PROPERTYPUT. Named arguments come
    // first in the block, which is where reversing puts the value, the last of args. Only flags
    // exactly equal to DISPATCH_PROPERTYPUT count as a put.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, uint32_t(reversed.size()), put ? 1u : 0u};
    Variant result;
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    const HRESULT hr =
        disp->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, put ? nullptr : &result, &excepInfo, &argErr);
    if (Failed(hr)) DispatchInvokeError(hr, excepInfo);
    return result;
}

DISPID DispGetIdOfName(IDispatch* disp, const std::string& name) {
    if (!disp) return DISPID_UNKNOWN;
    DISPID id = DISPID_UNKNOWN;
    // Every lookup failure gives DISPID_UNKNOWN, not only an unknown name, and whatever the callee
    // left in id is ignored.
    if (Failed(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id))) return DISPID_UNKNOWN;
    return id;
}

} // namespace korvo

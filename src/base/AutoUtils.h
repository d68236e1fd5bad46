// Helpers of the COM-facing code: conversions of OLE variants, variant
// equality, an IEnumVARIANT over any indexed collection, recovering this
// program's own objects from interfaces handed back to it, loading the
// program's type library resources, and late-bound calls by dispatch
// identifier or by name (locale LOCALE_SYSTEM_DEFAULT, arguments reversed as
// IDispatch expects). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace korvo {

// ---- variants

// Bounds of dimension 1 of an array.
int32_t VarArrayLow(const Variant& v);
int32_t VarArrayHigh(const Variant& v);
// "" for Empty and Null, else the variant's text.
std::string VarToStrSafe(const Variant& v);
// Conversions of the value (a by-reference variant is read through); false
// when it cannot be converted. Empty gives 0; Null fails.
bool VarTryToInt(const Variant& v, int32_t& i);
// Empty and Null give "".
bool VarTryToStr(const Variant& v, std::string& s);
// As VarTryToStr, but dates in the user's date-time form and booleans as "Да" / "Нет".
bool VarTryToDisplayStr(const Variant& v, std::string& s);
bool VarTryToIntf(const Variant& v, ComPtr<IUnknown>& intf);
// An omitted optional parameter: varError holding DISP_E_PARAMNOTFOUND.
bool VarIsParamNotFound(const Variant& v);
// Exactly varArray | varByte.
bool VarIsByteArray(const Variant& v);
// A byte array 0..size-1 holding a copy of buffer (zeros when it is nil);
// Empty for a size of 0 or less.
void BufferToVarByteArray(const void* buffer, int32_t size, Variant& v);
// The element count of dimension 1 of an array; 0 for anything else.
int32_t VarByteArraySize(const Variant& v);
// A new stream at position 0 holding the bytes of a byte array; nil for an
// empty array and for any other variant.
std::unique_ptr<TMemoryStream> VarArrayToStream(const Variant& v);
// The stream's bytes as a byte array; a cleared variant for a nil or empty
// stream. A stream above 2 GiB raises the range error.
void StreamToVarArray(const TMemoryStream* stream, Variant& v);
// A byte array 0..size-1 (an empty array for no bytes).
void BytesToVarByteArray(std::span<const uint8_t> bytes, Variant& v);
// The bytes of a byte array; none for Null and for an empty array. Any other
// variant raises EVariantError.
void VarByteArrayToBytes(const Variant& v, std::vector<uint8_t>& bytes);
// Null and Empty equal only themselves; byte arrays compare by bytes; a wide
// and an ANSI string by their text; an array and a non-array are unequal;
// anything else by the variant comparison (numbers by value, a string and a
// number as numbers), where a failing comparison means unequal.
bool VariantsEqual(const Variant& a, const Variant& b);

// ---- this program's objects behind interfaces

// Answered by the automation objects this program hands out.
struct IImplObjectAccess : IUnknown {
    // The implementing object when processId is this process's, else nil.
    virtual TObject* GetImplObject(uint32_t processId) = 0;

protected:
    ~IImplObjectAccess() = default;
};

// {17BD56A5-9AF9-4926-A813-11FCDDB1DBF8}
constexpr IID IID_IImplObjectAccess{
    0x17BD56A5, 0x9AF9, 0x4926, {0xA8, 0x13, 0x11, 0xFC, 0xDD, 0xB1, 0xDB, 0xF8}};
KORVO_INTERFACE_ID(IImplObjectAccess, IID_IImplObjectAccess);

constexpr char kNoImplObject[] = "Ошибка получения внутреннего объекта (GetImplObject)";

// The identifier GetImplObject passes: this process's.
uint32_t CurrentProcessId();
// The object behind intf. An interface without IImplObjectAccess raises
// EOleError E_NOINTERFACE; one that gives nil raises kNoImplObject.
TObject* GetImplObject(IUnknown* intf);
// The object behind intf as a T; one of another class raises kNoImplObject too.
template <class T> T& GetImplObjectAs(IUnknown* intf) {
    T* const obj = dynamic_cast<T*>(GetImplObject(intf));
    if (!obj) throw Exception(kNoImplObject);
    return *obj;
}

// ---- enumerator of an indexed collection

// Items 0 .. GetCount() - 1 through GetItem; the owner is kept alive while
// the enumerator lives. A getter that raises makes the call fail with the
// exception as error information.
class TEnumVARIANT : public TInterfacedObject, public IEnumVARIANT {
public:
    using TCountGetter = std::function<int32_t()>;
    using TItemGetter = std::function<Variant(int32_t index)>;

    TEnumVARIANT(ComPtr<IUnknown> owner, TCountGetter getCount, TItemGetter getItem);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Next(uint32_t celt, Variant* elements, uint32_t* fetched) override;
    HRESULT Skip(uint32_t celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumVARIANT** enumerator) override;

    int32_t Index() const noexcept { return index_; }

protected:
    ~TEnumVARIANT() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<IUnknown> owner_;
    TCountGetter getCount_;
    TItemGetter getItem_;
    int32_t index_ = 0;
};

// ---- type libraries

// Type library resource index of this module (LoadTypeLibEx of
// "<module file>\<index>"), registered when reg is true. Raises EOSError when
// the module's file is unknown and EOleError when the load fails.
ComPtr<ITypeLib> LoadTypeLibFromModule(int32_t index, bool reg);
bool HasTypeLibResource(int32_t index);

// ---- late-bound calls

// Invoke as a method without result. Failures raise through DispatchInvokeError.
void DispInvokeMethod(IDispatch* disp, DISPID dispId);
void DispInvokeMethodArgs(IDispatch* disp, DISPID dispId, std::span<const Variant> args);
// By name; an empty name calls the default member (DISPID_VALUE). An unknown
// name raises "Ошибка выполнения метода: Объект не содержит метод \"<name>\"".
void DispCallByName(IDispatch* disp, const std::string& name);
void DispCallByNameArgs(IDispatch* disp, const std::string& name, std::span<const Variant> args);
// DISPID_UNKNOWN (-1) when the object does not know the name.
DISPID DispGetIdOfName(IDispatch* disp, const std::string& name);
// A late-bound call of member name: flags DISPATCH_METHOD and/or
// DISPATCH_PROPERTYGET, or DISPATCH_PROPERTYPUT with the value as the last
// argument. The result (empty for a put); an unknown name raises the
// lookup's OLE error, a failed call its callee's message.
Variant DispInvokeByName(IDispatch* disp, const std::string& name, uint16_t flags, std::span<const Variant> args);

} // namespace korvo

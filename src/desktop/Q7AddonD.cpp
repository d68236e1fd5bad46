// The conventions of the add-on interface on the program's side (see the header).
#include "desktop/Q7AddonD.h"

#include <exception>

#include "base/AClasses.h"
#include "platform/CodePages.h"
#include "platform/Variant.h"

namespace korvo {

namespace {

// Neither pointer is owned: the setters store them without AddRef and nothing here releases them,
// so whoever sets one must set it back to null before the object goes away.
IQ7ErrorInfo* addonErrorInfo = nullptr;
TAddonHost* addonHost = nullptr;

} // namespace

// ---- TAggregatedInterface

HRESULT TAggregatedInterface::QueryInterface(const IID& iid, void** object) {
    return controller_ ? controller_->QueryInterface(iid, object) : TInterfacedObject::QueryInterface(iid, object);
}

uint32_t TAggregatedInterface::AddRef() {
    return controller_ ? controller_->AddRef() : TInterfacedObject::AddRef();
}

uint32_t TAggregatedInterface::Release() {
    return controller_ ? controller_->Release() : TInterfacedObject::Release();
}

// The qualified call bypasses the controller. Going through the virtual QueryInterface instead
// would send a controller that asks here straight back to itself.
HRESULT TAggregatedInterface::QueryOwnInterface(const IID& iid, void** object) {
    return TInterfacedObject::QueryInterface(iid, object);
}

// ---- The host

TAddonHost& AddonHost() {
    if (!addonHost) throw Exception(AddonNoHostText);
    return *addonHost;
}

void SetAddonHost(TAddonHost* host) noexcept {
    addonHost = host;
}

// ---- Short strings

std::string ShortStringBytesToText(uint8_t length, const char* chars, size_t capacity) {
    // The length byte comes from the other side and may exceed the buffer: 200 with a capacity of
    // 31 reads 31 bytes. No terminator is needed.
    return Cp1251ToUtf8(std::string_view(chars, std::min<size_t>(length, capacity)));
}

void TextToShortStringBytes(std::string_view text, uint8_t& length, char* chars, size_t capacity) {
    const std::string bytes = Utf8ToCp1251(text);
    // The cut is made after the conversion, on single-byte characters, so it can't split one.
    // capacity must not exceed 255, or the length byte would wrap (256 would be stored as 0).
    const size_t count = std::min(bytes.size(), capacity);
    std::memcpy(chars, bytes.data(), count);
    std::memset(chars + count, 0, capacity - count);
    length = uint8_t(count);
}

// ---- Values

Variant Q7VariantToVariant(const TQ7Variant& value) {
    switch (value.VarType) {
    case q7vtEmpty: return Variant();
    case q7vtNull: return Variant::Null();
    case q7vtInteger: return Variant(int32_t(value.VInteger));
    case q7vtDouble: return Variant(double(value.VDouble));
    case q7vtCurrency: return Variant(Currency::FromRaw(value.VCurrency));
    case q7vtDate: return Variant::FromDate(value.VDate);
    case q7vtError: return Variant::FromError(value.VError);
    case q7vtBoolean: return Variant(value.VBoolean != 0);
    // A null VText reads as an empty text; any other must be zero-terminated, since the view finds
    // its length that way.
    case q7vtText: return Variant(Cp1251ToUtf8(value.VText ? std::string_view(value.VText) : std::string_view()));
    default: throw Exception(Q7VariantTypeErrorText);
    }
}

void SetQ7VariantText(TQ7Variant& value, std::string_view text) {
    // Conversion and allocation come before the old value is freed, so a throw leaves value as it
    // was, and text may even point into the value's own text.
    const std::string bytes = Utf8ToCp1251(text);
    auto* copy = static_cast<char*>(CoTaskMemAlloc(bytes.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
    ClearQ7Variant(value);
    value.VarType = q7vtText;
    value.VText = copy;
}

void ClearQ7Variant(TQ7Variant& value) noexcept {
    // VarType decides whether VText is freed, so the value must be initialised before the first
    // call. Afterwards it is empty, and a second call frees nothing.
    if (value.VarType == q7vtText) CoTaskMemFree(value.VText);
    value.VarType = q7vtEmpty;
    std::memset(value.VBytes, 0, sizeof(value.VBytes));
}

// ---- The error convention

IQ7ErrorInfo* AddonErrorInfo() noexcept {
    return addonErrorInfo;
}

void SetAddonErrorInfo(IQ7ErrorInfo* info) noexcept {
    addonErrorInfo = info;
}

HRESULT ReportAddonError(std::string_view message, std::string_view source) noexcept {
    if (!addonErrorInfo) return E_FAIL;
    try {
        // SetError takes the source first, the reverse of this function's parameters. The text
        // conversions can throw too, which is why they stand inside the try.
        addonErrorInfo->SetError(MakeShortString<255>(source), MakeShortString<255>(message));
    } catch (...) {
        // The failure is answered all the same.
    }
    return E_FAIL;
}

std::string GetAddonErrorText() {
    if (!addonErrorInfo) return {};
    TQ7String255 source{};
    TQ7String255 message{};
    if (Failed(addonErrorInfo->GetError(&source, &message))) return {};
    // Message "Bad id" from source "Map" gives "Bad id. [Map]"; the period is added whatever the
    // message ends with.
    return ShortStringToText(message) + ". [" + ShortStringToText(source) + "]";
}

HRESULT CheckAddonResult(HRESULT result) {
    if (Failed(result)) throw EHResultError(GetAddonErrorText());
    return result;
}

HRESULT ReportCurrentAddonError(std::string_view source) noexcept {
    try {
        // Rethrows the exception in flight to sort it by type. With none in flight a bare throw
        // ends the program.
        throw;
    } catch (const std::exception& e) {
        return ReportAddonError(e.what(), source);
    } catch (...) {
        return ReportAddonError({}, source);
    }
}

} // namespace korvo

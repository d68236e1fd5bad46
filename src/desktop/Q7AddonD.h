// The program's side of the add-on interface's conventions: the base of the
// program's COM objects (TAggregatedInterface, TInterface), the error
// convention (ReportAddonError, GetAddonErrorText, CheckAddonResult and the
// guard that every method of the program's objects runs in), the short
// string and TQ7Variant conversions, and the host through which the services
// reach the program.
//
// The error-info object and the host are those of the one live outer object
// (Q7AddonOuter.h), which sets and clears them. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "desktop/Q7Addon.h"
#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"

namespace korvo {

class TGisDatabase;
class TProjectMapWindow;
class TProjectView;
class TSelectedObjectList;
class Variant;

// ---------------------------------------------------------------------------
// COM objects of the program

// The base of the program's objects in the add-on interface. With a
// controller (the outer object's IUnknown, not referenced) every IUnknown
// call goes to the controller and the object's owner frees it; without one
// the object counts its own references and is freed when the count falls
// below 1.
class TAggregatedInterface : public TInterfacedObject {
public:
    explicit TAggregatedInterface(IUnknown* controller) noexcept : controller_(controller) {}
    ~TAggregatedInterface() override = default;

    IUnknown* Controller() const noexcept { return controller_; }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // The object's own interfaces, as its controller asks for them: S_OK
    // with a reference, else E_NOINTERFACE.
    HRESULT QueryOwnInterface(const IID& iid, void** object);

private:
    IUnknown* controller_;
};

// A TAggregatedInterface without a controller.
class TInterface : public TAggregatedInterface {
public:
    TInterface() noexcept : TAggregatedInterface(nullptr) {}
};

// ---------------------------------------------------------------------------
// The host

// What the add-on services take from the program. The add-on manager is the
// one host; its objects exist while it does. Later services add what they
// take here.
class TAddonHost {
public:
    virtual ~TAddonHost() = default;

    // The main window's database component (open or not).
    virtual TGisDatabase& Database() = 0;
    // The main window's project view.
    virtual TProjectView& ProjectView() = 0;
    // The main window's map window; nil when it is gone.
    virtual TProjectMapWindow* MapWindow() = 0;
    // The map window's selection; nil without a map window.
    virtual TSelectedObjectList* SelectedObjects() = 0;
    // Native ids of the main window (the map window's form, else the map
    // window) and of the application's own window; 0 when there is none.
    virtual uint64_t MainWindowId() = 0;
    virtual uint64_t ApplicationWindowId() = 0;
    // The program's automation application object as its IKorvoApplication;
    // nil when there is none.
    virtual ComPtr<IUnknown> ApplicationIntf() = 0;
};

// The host of the live outer object; raises "Менеджер расширений не создан"
// when there is none.
TAddonHost& AddonHost();
void SetAddonHost(TAddonHost* host) noexcept;

// ---------------------------------------------------------------------------
// Short strings

// The text of a short string as UTF-8; at most the capacity is read.
std::string ShortStringBytesToText(uint8_t length, const char* chars, size_t capacity);
// text (UTF-8) in windows-1251, cut to capacity bytes; the rest of the
// buffer is zeroed.
void TextToShortStringBytes(std::string_view text, uint8_t& length, char* chars, size_t capacity);

template <size_t N>
std::string ShortStringToText(const TQ7ShortString<N>& text) {
    return ShortStringBytesToText(text.Length, text.Chars, N);
}
template <size_t N>
void TextToShortString(std::string_view text, TQ7ShortString<N>& target) {
    TextToShortStringBytes(text, target.Length, target.Chars, N);
}
template <size_t N>
TQ7ShortString<N> MakeShortString(std::string_view text) {
    TQ7ShortString<N> result;
    TextToShortString(text, result);
    return result;
}
// source into target, cut to the target's capacity.
template <size_t N, size_t M>
void CopyShortString(const TQ7ShortString<M>& source, TQ7ShortString<N>& target) {
    const size_t length = std::min<size_t>({source.Length, M, N});
    std::memmove(target.Chars, source.Chars, length);
    std::memset(target.Chars + length, 0, N - length);
    target.Length = uint8_t(length);
}

// ---------------------------------------------------------------------------
// Values

inline constexpr const char* Q7VariantTypeErrorText = "Неизвестный тип переменной типа Q7Variant";

// The class library's variant of a value: the type is kept, a text becomes a
// text variant; any other type raises "Неизвестный тип переменной типа Q7Variant".
Variant Q7VariantToVariant(const TQ7Variant& value);
// A text value: a zero-terminated windows-1251 copy of text in task memory.
void SetQ7VariantText(TQ7Variant& value, std::string_view text);
// Frees a text (CoTaskMemFree); the value becomes empty.
void ClearQ7Variant(TQ7Variant& value) noexcept;

// ---------------------------------------------------------------------------
// The error convention

inline constexpr const char* AddonNoHostText = "Менеджер расширений не создан";
inline constexpr const char* AddonNilContourText = "Неправильный параметр: не определен контур";
// A nil pointer where a record or an interface must be given.
inline constexpr const char* AddonNilPointerText = "Invalid pointer operation";

// The error-info object of the live outer object, nil without one.
IQ7ErrorInfo* AddonErrorInfo() noexcept;
void SetAddonErrorInfo(IQ7ErrorInfo* info) noexcept;

// Stores source and message (each cut to 255 characters) in the error-info
// object when there is one; E_FAIL in any case.
HRESULT ReportAddonError(std::string_view message, std::string_view source) noexcept;
// "<message>. [<source>]" of the error-info object; empty without one or
// when it fails.
std::string GetAddonErrorText();
// A result that is not negative, unchanged; a negative one raises
// EHResultError with GetAddonErrorText.
HRESULT CheckAddonResult(HRESULT result);

// The exception being handled reported under source: its message, or an
// empty one for what is no std::exception. Call inside a catch only.
HRESULT ReportCurrentAddonError(std::string_view source) noexcept;

// The referent of an out parameter; nil raises EInvalidPointer.
template <class T>
T& AddonOut(T* out) {
    if (!out) [[unlikely]]
        throw EInvalidPointer(AddonNilPointerText);
    return *out;
}
// Clears an out parameter that is there.
template <class T>
void ClearAddonOut(T* out) noexcept {
    if (out) *out = T{};
}
template <size_t N>
void ClearAddonOut(TQ7ShortString<N>* out) noexcept {
    if (out) out->Length = 0;
}
template <class I>
void ClearAddonOut(I** out) noexcept {
    if (out) *out = nullptr;
}

// Runs work, a method of the program's objects, under the error convention:
// the answer is S_OK, or work's own HRESULT; any exception runs clear (which
// empties the out parameters), is reported under source and gives E_FAIL.
// No exception leaves it.
template <class Work, class Clear>
HRESULT AddonGuard(std::string_view source, Work&& work, Clear&& clear) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            return S_OK;
        } else {
            return work();
        }
    } catch (...) {
        clear();
        return ReportCurrentAddonError(source);
    }
}
template <class Work>
HRESULT AddonGuard(std::string_view source, Work&& work) noexcept {
    return AddonGuard(source, std::forward<Work>(work), [] {});
}

} // namespace korvo

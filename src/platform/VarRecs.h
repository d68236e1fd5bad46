// One element of an open array of mixed values (the run time's "array of
// const"): a kind number and the value. Routines that take such arrays look at
// the kind and turn the value into text themselves. The kind numbers are the
// run time's own and appear in messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/CodePages.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

enum TVarRecKind : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtString = 4,
    vtPointer = 5,
    vtPChar = 6,
    vtObject = 7,
    vtClass = 8,
    vtWideChar = 9,
    vtPWideChar = 10,
    vtAnsiString = 11,
    vtCurrency = 12,
    vtVariant = 13,
    vtInterface = 14,
    vtWideString = 15,
    vtInt64 = 16,
};

// A character or a string of any form.
constexpr bool IsTextVarRecKind(TVarRecKind kind) noexcept {
    switch (kind) {
    case vtChar:
    case vtWideChar:
    case vtString:
    case vtPChar:
    case vtPWideChar:
    case vtAnsiString:
    case vtWideString:
        return true;
    default:
        return false;
    }
}

// A class given as a value: its run-time type.
struct TClassRef {
    const std::type_info* Type = nullptr;
};

// Texts are UTF-8 whatever the kind; wide kinds only say how they were given.
// Pointers are not owned and are only shown, never followed.
class TVarRec {
public:
    TVarRec(int32_t value) : kind_(vtInteger), int_(value) {}
    TVarRec(int64_t value) : kind_(vtInt64), int_(value) {}
    TVarRec(bool value) : kind_(vtBoolean), int_(value ? 1 : 0) {}
    TVarRec(char value) : kind_(vtChar), text_(1, value) {}
    TVarRec(char16_t value) : kind_(vtWideChar), text_(Utf16ToUtf8(std::u16string_view(&value, 1))) {}
    TVarRec(double value) : kind_(vtExtended), float_(value) {}
    TVarRec(Currency value) : kind_(vtCurrency), float_(value.ToDouble()) {}
    TVarRec(const char* value) : kind_(vtPChar), text_(value ? value : "") {}
    TVarRec(std::string_view value) : kind_(vtAnsiString), text_(value) {}
    TVarRec(const std::string& value) : kind_(vtAnsiString), text_(value) {}
    // A string of the kind given (vtString, vtAnsiString, vtWideString, vtPWideChar...).
    TVarRec(TVarRecKind kind, std::string_view text) : kind_(kind), text_(text) {}
    TVarRec(const void* value) : kind_(vtPointer), pointer_(value) {}
    TVarRec(const TObject* value) : kind_(vtObject), pointer_(value) {}
    TVarRec(TClassRef value) : kind_(vtClass), pointer_(value.Type) {}
    TVarRec(const Variant* value) : kind_(vtVariant), pointer_(value) {}

    TVarRecKind Kind() const noexcept { return kind_; }
    int64_t AsInt64() const noexcept { return int_; }
    double AsDouble() const noexcept { return float_; }
    const std::string& Text() const noexcept { return text_; }
    const void* Pointer() const noexcept { return pointer_; }

private:
    TVarRecKind kind_;
    int64_t int_ = 0;
    double float_ = 0;
    std::string text_;
    const void* pointer_ = nullptr;
};

} // namespace korvo

// Numbers as a user types and reads them (see the header).
#include "base/UserNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/ZeSysUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The types read as fractions; the other number types take whole numbers.
constexpr TVarType kFractionTypes[] = {varSingle, varDouble, varCurrency};
constexpr TVarType kWholeTypes[] = {varSmallint, varInteger, varShortInt, varByte,
                                    varWord,     varLongWord, varInt64,   varUInt64};

bool IsOneOf(TVarType type, std::span<const TVarType> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

bool IsUserNumberType(TVarType type) noexcept {
    return IsOneOf(type, kFractionTypes) || IsOneOf(type, kWholeTypes);
}

Variant UserTextToNumber(std::string_view text, TVarType type) {
    const std::string trimmed = Trim(text);
    const bool whole = !IsOneOf(type, kFractionTypes);
    Variant number;
    if (whole) {
        int64_t value = 0;
        if (!TryStrToInt64(trimmed, value)) throw EConvertError(Format(UserNotAnIntegerText, {trimmed}));
        number = Variant(value);
    } else {
        double value = 0;
        if (!TryStrToFloatInvariant(trimmed, value) || !std::isfinite(value))
            throw EConvertError(Format(UserNotANumberText, {trimmed}));
        number = Variant(value);
    }
    try {
        return number.ChangeType(type);
    } catch (const Exception&) {
        throw EConvertError(Format(UserNumberTooLargeText, {trimmed}));
    }
}

double UserTextToFloat(std::string_view text) {
    return UserTextToNumber(text, varDouble).AsDouble();
}

std::string VarToUserText(const Variant& value) {
    const Variant& v = value.Deref();
    switch (v.Type()) {
    case varSingle:
    case varDouble:
        return FloatToStr(v.AsDouble(), UserFormatSettings());
    case varCurrency:
        return CurrToStr(v.AsCurrency(), UserFormatSettings());
    default:
        return v.AsString();
    }
}

} // namespace korvo

// Numbers as a user types and reads them: typed with a decimal comma or a
// point, shown with the user's decimal separator, refused with a Russian
// message that says what to type.
#pragma once

#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace korvo {

// The integer, fraction and currency types a typed number can be read as.
bool IsUserNumberType(TVarType type) noexcept;
// A number the user typed, as a value of type: blanks around are dropped, a
// fraction takes a decimal comma or point ("1234,5" and "1234.5"), the integer
// types take whole numbers only. A text that is no number of the type raises
// EConvertError with one of the messages below.
Variant UserTextToNumber(std::string_view text, TVarType type);
// A fraction the user typed in a field or a prompt, read as UserTextToNumber
// reads a double ("1234,5", " 1234.5 "); EConvertError with UserNotANumberText.
double UserTextToFloat(std::string_view text);
// A value as the user reads it: fractions (single, double, currency) with the
// user's decimal separator, any other value its variant string.
std::string VarToUserText(const Variant& value);

inline constexpr const char* UserNotANumberText =
    "«%s» — не число. Введите число; дробную часть можно отделить запятой или точкой, например 1234,5.";
inline constexpr const char* UserNotAnIntegerText =
    "«%s» — не целое число. Введите целое число без дробной части, например 1234.";
inline constexpr const char* UserNumberTooLargeText =
    "Число «%s» слишком велико для этого поля. Введите число меньше по величине.";

} // namespace korvo

// The library of functions that queries call by their Russian names: four
// categories and 56 functions, as constant tables (shown by the function
// picker and searched by the compiler) and the bodies that compute them.
//
// Common rules of the bodies: a function with arguments returns null when any
// argument is null ("Пустое" excepted, it tests for null); numbers are
// doubles, whole arguments (hours, years, counts, digits) are rounded to
// 32-bit integers with halves to even; floating point never fails (NaN and
// infinities come out as they are).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace korvo {

struct TFuncCategoryDesc {
    uint8_t ID = 0;
    std::string Name;
};

struct TFuncDesc {
    int32_t ID = 0;         // 1-56
    uint8_t CategoryID = 0; // TFuncCategoryDesc::ID
    std::string Name;       // as written in queries
    std::string Params;     // parameter names separated by ", "; empty without parameters
    int32_t MinArgs = 0;
    int32_t MaxArgs = 0; // -1: no limit
    std::string Description;
};

inline constexpr const char* QueryLikeSetNotClosedText = "В функции \"Подобна\" ожидается символ ]";
inline constexpr const char* QueryUnknownFunctionText = "Неизвестная функция";

// The constant tables, in identifier order.
const std::vector<TFuncCategoryDesc>& QueryFuncCategories();
const std::vector<TFuncDesc>& QueryFuncDescs();

void GetFuncArity(const TFuncDesc& function, int32_t& minimum, int32_t& maximum);

// The body of function id (1-56) over the evaluated arguments; any other id
// raises "Неизвестная функция".
void CallQueryFunction(int32_t id, const std::vector<Variant>& arguments, Variant& result);

// The wildcard match of "Подобна": "?" one character, "*" any run (not the
// empty rest unless it is the last pattern character), "[set]" and "[!set]"
// one character; anything else itself, with case. Runs in time proportional
// to text x pattern. An unclosed "[" that the match reaches raises
// QueryLikeSetNotClosedText.
bool MatchLikePattern(std::string_view text, std::string_view pattern);

} // namespace korvo

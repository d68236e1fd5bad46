// The built-in library of VBScript as its own files share it: the table
// entries each area file gives (conversions, strings, mathematics, dates,
// objects), the named constants, and the argument and regional helpers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vbscript/VBScriptBuiltins.h"
#include "platform/vbscript/VBScriptErrors.h"

namespace korvo::vbscript {

using TBuiltinFn = Variant (*)(std::vector<Variant>& args, const TPos& pos);

struct TBuiltin {
    const char* Name; // lower case
    uint8_t MinArgs;
    uint8_t MaxArgs;
    TBuiltinFn Fn;
};

// A vb* constant: a Long, or a text when IsText.
struct TNamedConstant {
    const char* Name; // lower case
    int32_t Number;
    std::string_view Text;
    bool IsText = false;
};

std::span<const TBuiltin> ConversionBuiltins();
std::span<const TBuiltin> StringBuiltins();
std::span<const TBuiltin> MathBuiltins();
std::span<const TBuiltin> DateBuiltins();
std::span<const TBuiltin> ObjectBuiltins();
std::span<const TNamedConstant> NamedConstants();

// The current built-in state (a shared fallback when none is current) and
// the regional forms of its host (the invariant forms without one).
TBuiltinState& CurrentBuiltins();
const TFormatSettings& Regional();

// --- arguments ---
inline const Variant& ArgAt(std::vector<Variant>& args, size_t i) { return args[i].Deref(); }
inline bool ArgGiven(std::vector<Variant>& args, size_t i) {
    return i < args.size() && ArgAt(args, i).BaseType() != varError;
}
bool IsObjectValue(const Variant& value);
// The value rounded half to even as a Long; error 6 outside its range.
int32_t LongOf(const Variant& value, const TPos& pos);
inline int32_t LongArg(std::vector<Variant>& args, size_t i, const TPos& pos) { return LongOf(ArgAt(args, i), pos); }
// An optional Long argument, fallback when it is not given.
int32_t LongArgOr(std::vector<Variant>& args, size_t i, int32_t fallback, const TPos& pos);
inline std::string TextArg(std::vector<Variant>& args, size_t i, const TPos& pos) { return TextOf(ArgAt(args, i), pos); }
// Whether any of the first count arguments is Null.
bool NullAmong(std::vector<Variant>& args, size_t count);

// --- text ---
std::u32string CharsOf(std::string_view text);
std::string Utf8Of(std::u32string_view chars);
// The compare argument of the text functions: 0 binary, 1 without regard to case.
bool TextCompareArg(std::vector<Variant>& args, size_t i, const TPos& pos);
// Folds a text for comparison without regard to case (the code-page tables).
std::u32string FoldChars(std::u32string_view chars);

// --- regional forms ---
// A number's text as CStr gives it: up to digits significant digits (15 for
// a Double, 7 for a Single), the decimal separator of fs, exponents written
// "1E+20", "1,5E-07".
std::string NumberText(double value, const TFormatSettings& fs, int digits = 15);
// Reads a number as VBScript does: blanks around, a sign, digits with the
// grouping and decimal separators of fs, an exponent, or &H / &O integers.
bool ParseNumberText(std::string_view text, const TFormatSettings& fs, double& value);
// A date's text as CStr gives it: the short date, the long time, the date
// alone at midnight and the time alone on day zero.
std::string DateText(TDateTime value, const TFormatSettings& fs);
// Reads a date, a time or both in the order of fs's short date (month names
// of fs or English allowed); false when the text is no date.
bool ParseDateText(std::string_view text, const TFormatSettings& fs, TDateTime& value);
// The date of a value: dates as they are, numbers as days, texts read by the
// regional forms; error 13 otherwise, 94 for Null.
TDateTime DateOfValue(const Variant& value, const TPos& pos);
// A date made of parts that may run over (month 14, day 0); error 5 outside
// years 100..9999.
TDateTime SerialDate(double year, double month, double day, const TPos& pos);
// The value of a date as a Date variant; error 5 outside years 100..9999.
Variant DateResult(TDateTime value, const TPos& pos);

} // namespace korvo::vbscript

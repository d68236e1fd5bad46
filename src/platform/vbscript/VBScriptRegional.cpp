// Numbers and dates as texts by the engine's regional forms, and the
// conversion and formatting functions built on them: CBool ... CStr, Hex,
// Oct, FormatNumber, FormatCurrency, FormatPercent, FormatDateTime.
// Date literals (#m/d/yyyy#) are read by the parser and never come here.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

// Days of 100-01-01 and 9999-12-31, the range of VBScript's dates.
constexpr double VbsFirstDate = -657434;
// This is midnight of the last day, so range checks on values with a time of day compare below
// VbsLastDate + 1; otherwise noon on 9999-12-31 would be refused.
constexpr double VbsLastDate = 2958465;

bool RegionalIsBlank(char c) { return c == ' ' || c == '\t'; }

// Narrows the view without copying, so the result lives only as long as the caller's text. The
// empty checks come first because front and back need at least one character; a text of blanks
// ends up empty.
std::string_view RegionalTrim(std::string_view text) {
    while (!text.empty() && RegionalIsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && RegionalIsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// &H and &O integers: 16 bits when they fit in 4 hex (6 octal) digits, as the
// literals of the language.
bool RegionalRadixNumber(std::string_view text, double& value) {
    if (text.size() < 3 || text[0] != '&') return false;
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 127 can be.
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    const int radix = kind == 'H' ? 16 : kind == 'O' ? 8 : 0;
    if (radix == 0) return false;
    uint64_t number = 0;
    for (const char c : text.substr(2)) {
        const int digit = HexCharValue(c);
        if (digit < 0 || digit >= radix) return false;
        number = number * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        // Checked after each digit, so number is at most 32 bits wide before the next
        // multiplication and the 64-bit sum cannot wrap.
        if (number > 0xFFFFFFFFu) return false;
    }
    const size_t digits = text.size() - 2;
    // Hex goes by the count of digits and octal by the value. &HFFFF has four digits and becomes
    // -1, &H0FFFF has five and stays 65535, and &O177777 is 65535 by value and becomes -1.
    if ((radix == 16 && digits <= 4) || (radix == 8 && number <= 0xFFFF))
        value = static_cast<int16_t>(static_cast<uint16_t>(number));
    else
        value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// --- dates ---

struct TDateToken {
    // Tells which of the other fields count: Text for a word, Number and Digits for a number.
    bool Word = false;
    int Number = 0;
    // Counts leading zeros too, so a year written "0029" can be told from the short form "29",
    // although Number is 29 for both.
    size_t Digits = 0;
    std::string Text; // folded word
};

// Returns 1 to 12, or 0 when the word names no month. The word must already be in lower case, as
// the regional names are folded here before comparing. English names are tried beside the regional
// ones, so both are read under any settings.
int RegionalMonthOfWord(const std::string& folded, const TFormatSettings& fs) {
    static const char* const english[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    // Compares code points rather than bytes, since a Cyrillic letter takes two bytes in UTF-8 and
    // "three letters" would otherwise cut a name in the wrong place.
    const std::u32string word = CharsOf(folded);
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        for (const std::string& name : {std::string(english[m]), AnsiLowerCase(fs.ShortMonthNames[m]),
                                        AnsiLowerCase(fs.LongMonthNames[m])}) {
            const std::u32string chars = CharsOf(name);
            // A word names a month by its first three letters ("мая" is May).
            if (chars.size() >= 3 && word.compare(0, 2, chars, 0, 2) == 0 &&
                (word[2] == chars[2] || (m == 4 && chars[0] == U'м')))
                return m + 1;
        }
    }
    return 0;
}

// The order of day, month and year in the short date format: "dmy", "mdy" or "ymd".
std::string RegionalDateOrder(const TFormatSettings& fs) {
    std::string order;
    for (const char c : fs.ShortDateFormat) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the first sight of each letter counts, so "dd.mm.yyyy" gives "dmy" however often a
        // letter is repeated.
        if ((lower == 'd' || lower == 'm' || lower == 'y') && order.find(lower) == std::string::npos) order += lower;
    }
    // A format that lacks one of the three letters falls back to "mdy", so callers can index three
    // characters without a check.
    return order.size() == 3 ? order : "mdy";
}

// Years of one or two digits fall in 1930..2029: "29" is 2029 and "30" is 1930. Longer ones are
// taken as written, so "0029" stays 29 and RegionalDate then refuses it.
int RegionalFullYear(const TDateToken& token) {
    if (token.Digits <= 2) return token.Number < 30 ? 2000 + token.Number : 1900 + token.Number;
    return token.Number;
}

// Builds a date from the numbers left over once clock parts and words are taken out. A month word
// needs exactly two numbers, day and year; without one, three numbers are a full date and two are
// a day and month. Any other count fails, which lets DateOfValue go on to read "12" as a plain
// number.
bool RegionalDate(const std::vector<TDateToken>& numbers, int monthWord, const TFormatSettings& fs, TDateTime& date) {
    int day = 0, month = 0, year = 0;
    if (monthWord) {
        if (numbers.size() != 2) return false;
        month = monthWord;
        // The first number is the day unless it looks like a year: "31 January 2020" takes the day
        // from the first number, "2020 January 31" from the second.
        const bool dayFirst = numbers[0].Number <= 31 && numbers[0].Digits <= 2;
        day = numbers[dayFirst ? 0 : 1].Number;
        year = RegionalFullYear(numbers[dayFirst ? 1 : 0]);
    } else if (numbers.size() == 3) {
        std::string order = RegionalDateOrder(fs);
        // A first number that cannot be a day or month must be the year, so "2020-01-31" is read
        // as year, month, day under any regional order.
        if (numbers[0].Digits > 2 || numbers[0].Number > 31) order = "ymd";
        int parts[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            const char which = order[i];
            // The slots of parts are fixed as day, month, year; order only decides which number
            // lands in which slot.
            parts[which == 'd' ? 0 : which == 'm' ? 1 : 2] =
                which == 'y' ? RegionalFullYear(numbers[i]) : numbers[i].Number;
        }
        day = parts[0];
        month = parts[1];
        year = parts[2];
        // An impossible month is taken for a day when the other number can be a month. Under
        // "dmy", "1/31/2020" first gives day 1 and month 31, then the swap makes it January 31.
        if (month > 12 && day <= 12) std::swap(day, month);
    } else if (numbers.size() == 2) {
        const std::string order = RegionalDateOrder(fs);
        const bool dayFirst = order.find('d') < order.find('m');
        day = numbers[dayFirst ? 0 : 1].Number;
        month = numbers[dayFirst ? 1 : 0].Number;
        // With no year in the text the current one is used, so the same text gives another date
        // next year.
        year = DecodeDate(Today()).Year;
        if (month > 12 && day <= 12) std::swap(day, month);
    } else {
        return false;
    }
    // The lower bound of 100 matches VbsFirstDate; TryEncodeDate turns down days that do not
    // exist, such as February 30.
    return year >= 100 && TryEncodeDate(year, month, day, date);
}

// --- formats ---

// The digits of a number with decimals places, grouped or not, with or
// without the leading zero of a fraction: "1 234,50", ",5".
std::string RegionalDigits(double magnitude, int decimals, bool group, bool leadingZero, const TFormatSettings& fs) {
    TFormatSettings forms = fs;
    // Grouping is switched off in a copy of the settings, so the shared regional settings stay as
    // they are.
    if (!group) forms.ThousandSeparator = '\0';
    std::string text = FloatToStrF(magnitude, TFloatFormat::ffNumber, 15, decimals, forms);
    // Drops the zero only when the decimal separator follows it: "0,50" becomes ",50", while a
    // plain "0" with no decimals is kept.
    if (!leadingZero && text.size() > 1 && text[0] == '0' && text[1] == fs.DecimalSeparator) text.erase(0, 1);
    return text;
}

// A tristate argument (-1 true, 0 false, -2 the regional default).
bool RegionalTristate(std::vector<Variant>& args, size_t i, bool fallback, const TPos& pos) {
    // A missing argument gets the same -2 that a script may pass itself, so both mean the
    // fallback. Any other nonzero value counts as true, not just -1.
    const int32_t value = LongArgOr(args, i, -2, pos);
    return value == -2 ? fallback : value != 0;
}

int RegionalDecimals(std::vector<Variant>& args, size_t i, int fallback, const TPos& pos) {
    // Here -1 stands for the default count, so it is the one negative value let through; the
    // places themselves run from 0 to 99.
    const int32_t value = LongArgOr(args, i, -1, pos);
    if (value < -1 || value > 99) Raise(ErrInvalidCall, pos);
    return value == -1 ? fallback : value;
}

// FormatNumber and FormatPercent: the number (scaled), then the suffix.
Variant RegionalFormatNumber(std::vector<Variant>& args, const TPos& pos, double scale, const char* suffix) {
    const TFormatSettings& fs = Regional();
    const double value = NumberOf(ArgAt(args, 0), pos) * scale;
    const int decimals = RegionalDecimals(args, 1, 2, pos);
    const bool leading = RegionalTristate(args, 2, true, pos);
    const bool parens = RegionalTristate(args, 3, false, pos);
    const bool group = RegionalTristate(args, 4, true, pos);
    // The digits are made from the magnitude and the sign is added afterwards, so that parentheses
    // can replace it and enclose the suffix as well, as in "(25.60%)".
    std::string digits = RegionalDigits(std::fabs(value), decimals, group, leading, fs) + suffix;
    // The sign depends on the rounded digits: -0.001 with two decimals shows only zeros, so it
    // comes out without a minus or parentheses.
    const bool negative = value < 0 && digits.find_first_of("123456789") != std::string::npos;
    if (!negative) return Variant(digits);
    return Variant(parens ? "(" + digits + ")" : "-" + digits);
}

// The currency patterns by format number: '$' the symbol, '1' the digits.
constexpr const char* RegionalPositiveCurrency[] = {"$1", "1$", "$ 1", "1 $"};
constexpr const char* RegionalNegativeCurrency[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)",  "-1$",  "1-$",  "1$-",
                                                    "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

// Goes through the pattern once and never rescans what it puts in, so a currency symbol that
// itself contains '$' or '1' is not expanded again. Characters other than the two marks, such as
// signs and spaces, are copied.
std::string RegionalCurrencyPattern(const char* pattern, const std::string& digits, const TFormatSettings& fs) {
    std::string out;
    for (const char* c = pattern; *c; ++c) {
        if (*c == '$') out += fs.CurrencyString;
        else if (*c == '1') out += digits;
        else out += *c;
    }
    return out;
}

Variant RegionalFormatCurrency(std::vector<Variant>& args, const TPos& pos) {
    const TFormatSettings& fs = Regional();
    const double value = NumberOf(ArgAt(args, 0), pos);
    const int decimals = RegionalDecimals(args, 1, fs.CurrencyDecimals, pos);
    const bool leading = RegionalTristate(args, 2, true, pos);
    // Read as a raw number rather than through RegionalTristate, because -2 picks a whole regional
    // negative pattern and not just a true or false.
    const int32_t parens = LongArgOr(args, 3, -2, pos);
    const bool group = RegionalTristate(args, 4, true, pos);
    const std::string digits = RegionalDigits(std::fabs(value), decimals, group, leading, fs);
    const char* positive = RegionalPositiveCurrency[fs.CurrencyFormat % 4];
    // Tested on the digits before the symbol is added, so a digit in the currency symbol cannot
    // make a rounded zero look negative.
    const bool negative = value < 0 && digits.find_first_of("123456789") != std::string::npos;
    if (!negative) return Variant(RegionalCurrencyPattern(positive, digits, fs));
    if (parens == -2) return Variant(RegionalCurrencyPattern(RegionalNegativeCurrency[fs.NegCurrFormat % 16], digits, fs));
    // An explicit choice starts from the positive pattern and wraps it: with "$1" and digits 5.00,
    // true gives the symbol and digits in parentheses, false puts a minus before the symbol.
    const std::string shown = RegionalCurrencyPattern(positive, digits, fs);
    return Variant(parens != 0 ? "(" + shown + ")" : "-" + shown);
}

Variant RegionalFormatDateTime(std::vector<Variant>& args, const TPos& pos) {
    // Null passes through as Null here, whereas DateOfValue would raise error for it, so this test
    // must come first.
    if (ArgAt(args, 0).IsNull()) return Variant::Null();
    const TDateTime value = DateOfValue(ArgAt(args, 0), pos);
    const TFormatSettings& fs = Regional();
    switch (LongArgOr(args, 1, 0, pos)) {
    case 0: return Variant(DateText(value, fs));
    case 1: return Variant(FormatDateTime(fs.LongDateFormat, value, fs));
    case 2: return Variant(FormatDateTime(fs.ShortDateFormat, value, fs));
    case 3: return Variant(FormatDateTime(fs.LongTimeFormat, value, fs));
    case 4: return Variant(FormatDateTime("hh:nn", value, fs));
    default: Raise(ErrInvalidCall, pos);
    }
}

// --- conversions ---

void RegionalConvertible(const Variant& value, const TPos& pos) {
    if (value.IsNull()) Raise(ErrInvalidUseOfNull, pos);
    if (IsObjectValue(value) || value.IsArray()) Raise(ErrTypeMismatch, pos);
}

// The number rounded half to even, inside low..high; error 6 outside.
double RegionalWhole(const Variant& value, double low, double high, const TPos& pos) {
    RegionalConvertible(value, pos);
    // Ties go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    // Rounding comes before the range test, so 255.4 fits a Byte and 255.5 becomes 256 and
    // overflows.
    const double rounded = std::nearbyint(NumberOf(value, pos));
    // Written as a negated "inside" test so that NaN, which fails every comparison, also raises
    // the error.
    if (!(rounded >= low && rounded <= high)) Raise(ErrOverflow, pos);
    return rounded;
}

Variant RegionalBool(const Variant& value, const TPos& pos) {
    RegionalConvertible(value, pos);
    // The words true and false are matched in any case; other strings go on to NumberOf and are
    // judged as numbers.
    if (value.IsString()) {
        if (AnsiSameText(value.StringRef(), "true")) return Variant(true);
        if (AnsiSameText(value.StringRef(), "false")) return Variant(false);
    }
    return Variant(NumberOf(value, pos) != 0);
}

// Hex and Oct: Byte and Integer values in their own width, others as a Long.
Variant RegionalRadixText(const Variant& value, int bitsPerDigit, const TPos& pos) {
    if (value.IsNull()) return Variant::Null();
    if (IsObjectValue(value) || value.IsArray()) Raise(ErrTypeMismatch, pos);
    const int32_t number = LongOf(value, pos);
    uint32_t bits = static_cast<uint32_t>(number);
    // Widening to a Long copies the sign bit upwards, so an Integer is cut back to 16 bits: Hex of
    // -1 is "FFFF" for an Integer and "FFFFFFFF" for a Long.
    if (value.BaseType() == varSmallint) bits &= 0xFFFFu;
    const char* digits = "0123456789ABCDEF";
    const uint32_t mask = (1u << bitsPerDigit) - 1;
    std::string out;
    // Digits come out lowest first and are put in front. The body runs once before the test, so
    // zero gives "0" and not an empty text.
    do {
        out.insert(out.begin(), digits[bits & mask]);
        bits >>= bitsPerDigit;
    } while (bits != 0);
    return Variant(out);
}

// Names are in lower case. The two numbers match the fewest and most arguments the function reads:
// FormatNumber needs its value and looks at up to four more. Adding a parameter to a function
// means raising the second number too.
const TBuiltin RegionalBuiltins[] = {
    {"cbool", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return RegionalBool(ArgAt(a, 0), p); }},
    {"cbyte", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         // The narrowing cast relies on RegionalWhole having held the value to the range of the
         // type; converting a double outside it is undefined in C++. The same goes for CInt and
         // CLng.
         return Variant(static_cast<uint8_t>(RegionalWhole(ArgAt(a, 0), 0, 255, p)));
     }},
    {"cint", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return Variant(static_cast<int16_t>(RegionalWhole(ArgAt(a, 0), -32768, 32767, p)));
     }},
    {"clng", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         return Variant(static_cast<int32_t>(RegionalWhole(ArgAt(a, 0), -2147483648.0, 2147483647.0, p)));
     }},
    {"ccur", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         RegionalConvertible(ArgAt(a, 0), p);
         const double value = NumberOf(ArgAt(a, 0), p);
         // A failure inside the Currency type is turned into the script's overflow error, so the
         // script sees an error number and position.
         try {
             return Variant(Currency::FromDouble(value));
         } catch (const std::exception&) {
             Raise(ErrOverflow, p);
         }
     }},
    {"cdbl", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         RegionalConvertible(ArgAt(a, 0), p);
         return Variant(NumberOf(ArgAt(a, 0), p));
     }},
    {"csng", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         RegionalConvertible(ArgAt(a, 0), p);
         const double value = NumberOf(ArgAt(a, 0), p);
         // Tested before the cast, since a double beyond the range of float has no defined
         // conversion.
         if (std::fabs(value) > std::numeric_limits<float>::max()) Raise(ErrOverflow, p);
         return Variant(static_cast<float>(value));
     }},
    {"cdate", 1, 1, [](std::vector<Variant>& a, const TPos& p) {
         RegionalConvertible(ArgAt(a, 0), p);
         return DateResult(DateOfValue(ArgAt(a, 0), p), p);
     }},
    {"cstr", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return Variant(TextOf(ArgAt(a, 0), p)); }},
    {"hex", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return RegionalRadixText(ArgAt(a, 0), 4, p); }},
    {"oct", 1, 1, [](std::vector<Variant>& a, const TPos& p) { return RegionalRadixText(ArgAt(a, 0), 3, p); }},
    {"formatnumber", 1, 5, [](std::vector<Variant>& a, const TPos& p) { return RegionalFormatNumber(a, p, 1, ""); }},
    {"formatpercent", 1, 5, [](std::vector<Variant>& a, const TPos& p) { return RegionalFormatNumber(a, p, 100, "%"); }},
    {"formatcurrency", 1, 5, [](std::vector<Variant>& a, const TPos& p) { return RegionalFormatCurrency(a, p); }},
    {"formatdatetime", 1, 2, [](std::vector<Variant>& a, const TPos& p) { return RegionalFormatDateTime(a, p); }},
};

} // namespace

// The span points at a static table, so it stays valid for the life of the program.
std::span<const TBuiltin> ConversionBuiltins() { return RegionalBuiltins; }

// Gives the exponent a sign and at least two digits: "1E20" becomes "1E+20" and "1E-7" becomes
// "1E-07". Texts without an exponent are returned as they were formatted.
std::string NumberText(double value, const TFormatSettings& fs, int digits) {
    std::string text = FloatToStrF(value, TFloatFormat::ffGeneral, digits, 0, fs);
    const size_t e = text.find('E');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    const char sign = !exponent.empty() && (exponent[0] == '-' || exponent[0] == '+') ? exponent[0] : '+';
    if (exponent[0] == '-' || exponent[0] == '+') exponent.erase(0, 1);
    if (exponent.size() < 2) exponent.insert(0, 2 - exponent.size(), '0');
    return text.substr(0, e + 1) + sign + exponent;
}

// Value may be relied on only when the result is true. Radix forms are tried first, so "&H10"
// gives 16 before any separators are looked at.
bool ParseNumberText(std::string_view text, const TFormatSettings& fs, double& value) {
    text = RegionalTrim(text);
    if (text.empty()) return false;
    if (RegionalRadixNumber(text, value)) return true;
    // Group separators go between digits of the whole part.
    std::string plain;
    const size_t decimal = text.find(fs.DecimalSeparator);
    for (size_t i = 0; i < text.size(); ++i) {
        const bool inWhole = decimal == std::string_view::npos || i < decimal;
        // A separator is skipped only with a digit on both sides and before the decimal separator.
        // The size of the groups is not checked: with ',' as the separator, "12,34" is read as
        // 1234.
        if (inWhole && fs.ThousandSeparator != '\0' && text[i] == fs.ThousandSeparator && i > 0 && i + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i - 1])) && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            continue;
        plain += text[i];
    }
    return TryStrToFloat(plain, value, fs) && std::isfinite(value);
}

// Day 0 with a time is shown as a time alone, the form ParseDateText gives to a text with no date.
// Midnight is left out, so a whole day shows only its date, day 0 included.
std::string DateText(TDateTime value, const TFormatSettings& fs) {
    const double day = std::trunc(value);
    const bool timeOfDay = value != day;
    if (day == 0 && timeOfDay) return FormatDateTime(fs.LongTimeFormat, value, fs);
    if (!timeOfDay) return FormatDateTime(fs.ShortDateFormat, value, fs);
    return FormatDateTime(fs.ShortDateFormat, value, fs) + " " + FormatDateTime(fs.LongTimeFormat, value, fs);
}

// Works in two passes: the text is first cut into numbers and words, noting the separator after
// each, then the tokens are sorted into clock parts, month and date numbers. Value is written only
// on success.
bool ParseDateText(std::string_view text, const TFormatSettings& fs, TDateTime& value) {
    std::vector<TDateToken> tokens;
    std::vector<char> after; // the separator after each token
    const std::string folded = AnsiLowerCase(RegionalTrim(text));
    size_t at = 0;
    while (at < folded.size()) {
        size_t next = at;
        const char32_t c = NextCodePoint(folded, next);
        if (c >= '0' && c <= '9') {
            TDateToken token;
            while (at < folded.size() && std::isdigit(static_cast<unsigned char>(folded[at]))) {
                // Tested before the next digit is added, so Number never passes 999999 and cannot
                // overflow an int.
                if (token.Number > 99999) return false;
                token.Number = token.Number * 10 + (folded[at++] - '0');
                ++token.Digits;
            }
            tokens.push_back(token);
            after.push_back(0);
        } else if (IsLetterChar(c)) {
            TDateToken token;
            token.Word = true;
            while (at < folded.size()) {
                size_t probe = at;
                if (!IsLetterChar(NextCodePoint(folded, probe))) break;
                token.Text.append(folded, at, probe - at);
                at = probe;
            }
            tokens.push_back(token);
            after.push_back(0);
        } else {
            const bool separator = c == ' ' || c == '/' || c == '-' || c == '.' || c == ',' || c == ':' ||
                                   c == static_cast<unsigned char>(fs.DateSeparator);
            if (!separator) return false;
            // A space gives way to a later, stronger separator, so "10 :30" still counts as a
            // clock, but the first other separator stays. In "Friday, January" the comma is kept.
            // Separators before the first token are dropped.
            if (!after.empty() && (after.back() == 0 || after.back() == ' ')) after.back() = static_cast<char>(c);
            at = next;
        }
    }
    std::vector<TDateToken> numbers;
    int monthWord = 0;
    int time[3] = {0, 0, 0};
    int timeParts = 0;
    int half = 0; // 1 AM, 2 PM
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TDateToken& token = tokens[i];
        if (token.Word) {
            if (token.Text == "am" || token.Text == "pm" || (!fs.TimeAMString.empty() && token.Text == AnsiLowerCase(fs.TimeAMString)) ||
                (!fs.TimePMString.empty() && token.Text == AnsiLowerCase(fs.TimePMString))) {
                // The mark must follow clock parts and may appear once, so "PM 5:30" is refused.
                if (timeParts == 0 || half) return false;
                half = token.Text == "am" || token.Text == AnsiLowerCase(fs.TimeAMString) ? 1 : 2;
                continue;
            }
            if (token.Text == "г" && monthWord) continue; // "31 января 2020 г."
            const int month = RegionalMonthOfWord(token.Text, fs);
            if (!month || monthWord) {
                // A day name before the date ("Friday, January 31, 2020") says nothing more.
                if (!month && i == 0) continue;
                return false;
            }
            monthWord = month;
            continue;
        }
        // A colon after a number opens the clock, and a colon before one continues it. In
        // "31.01.2020 10:20" the 10 starts the time, the 20 follows, and the first three stay date
        // numbers.
        const bool timeStart = after[i] == ':' && timeParts == 0;
        if (timeStart || (timeParts > 0 && timeParts < 3 && i > 0 && after[i - 1] == ':')) {
            if (timeParts > 0 && timeStart) return false;
            time[timeParts++] = token.Number;
            continue;
        }
        numbers.push_back(token);
    }
    // A lone hour such as "10:" is no time; hours and minutes are the least, and missing seconds
    // stay 0.
    if (timeParts == 1) return false;
    TDateTime date = 0, clock = 0;
    if (!numbers.empty() || monthWord) {
        if (!RegionalDate(numbers, monthWord, fs, date)) return false;
    }
    if (timeParts == 0 && numbers.empty() && !monthWord) return false;
    if (timeParts > 0) {
        int hour = time[0];
        if (half) {
            if (hour < 1 || hour > 12) return false;
            // The remainder makes 12 count as 0 first: 12 AM is hour 0, 12 PM is 12 and 5 PM is
            // 17.
            hour = hour % 12 + (half == 2 ? 12 : 0);
        }
        if (!TryEncodeTime(hour, time[1], time[2], 0, clock)) return false;
    }
    // Before day 0 the time is kept as a magnitude away from zero, so 6:00 on day -1 is -1.25 and
    // not -0.75. DateText cuts the day off with trunc, which fits this form.
    value = date < 0 ? date - clock : date + clock;
    return true;
}

TDateTime DateOfValue(const Variant& stored, const TPos& pos) {
    const Variant& value = stored.Deref();
    switch (value.BaseType()) {
    // There is no break here: the case counts on Raise never returning.
    case varNull: Raise(ErrInvalidUseOfNull, pos);
    case varDate: return value.AsDate();
    case varEmpty: return 0;
    default: break;
    }
    if (IsObjectValue(value) || value.IsArray()) Raise(ErrTypeMismatch, pos);
    double number = 0;
    if (value.IsString()) {
        TDateTime date = 0;
        // Dates are tried before numbers, so under "mdy" the string "1.5" is January 5 of the
        // current year, while "12" fails as a date and becomes day 12.
        if (ParseDateText(value.StringRef(), Regional(), date)) return date;
        if (!ParseNumberText(value.StringRef(), Regional(), number)) Raise(ErrTypeMismatch, pos);
    } else {
        number = NumberOf(value, pos);
    }
    if (!(number >= VbsFirstDate && number < VbsLastDate + 1)) Raise(ErrOverflow, pos);
    return number;
}

// Accepts months and days outside their usual range and carries them over. Month 14 of 2020 is
// February 2021, month 0 is December 2019, and day 0 is the last day of the month before.
TDateTime SerialDate(double year, double month, double day, const TPos& pos) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(day)) Raise(ErrInvalidCall, pos);
    double y = std::nearbyint(year);
    // Short years go to 1900..1999 here, unlike in date texts: 20 means 1920, where
    // RegionalFullYear gives 2020.
    if (y >= 0 && y < 100) y += 1900;
    const double months = y * 12 + std::nearbyint(month) - 1;
    // Floor rather than truncation keeps the remaining month in 0..11 for negative totals as well.
    const double normalYear = std::floor(months / 12);
    const int normalMonth = static_cast<int>(months - normalYear * 12) + 1;
    if (normalYear < 100 || normalYear > 9999) Raise(ErrInvalidCall, pos);
    const double result = EncodeDate(static_cast<int>(normalYear), normalMonth, 1) + std::nearbyint(day) - 1;
    // The result is a whole day, so it is compared with VbsLastDate itself. The check is needed
    // again because adding days can leave the range after the year has passed.
    if (result < VbsFirstDate || result > VbsLastDate) Raise(ErrInvalidCall, pos);
    return result;
}

// Uses the same range as DateOfValue but raises the invalid call error instead of overflow, NaN
// included.
Variant DateResult(TDateTime value, const TPos& pos) {
    if (!(value >= VbsFirstDate && value < VbsLastDate + 1)) Raise(ErrInvalidCall, pos);
    return Variant::FromDate(value);
}

} // namespace korvo::vbscript

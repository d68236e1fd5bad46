// The values of the query language: conversions by the user's regional forms,
// the comparison by the kinds of the two values, and arithmetic that never
// traps.
#include <cmath>
#include <limits>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "queries/QueryParsers.h"

namespace korvo {
namespace {

// Sorts variants into a few kinds and lets those kinds decide how a value is converted, compared
// or calculated with. The converters start from KindOf, and numbers and dates in text are read by
// the user's format settings. QueryCompare and QueryArithmetic classify both operands first and
// then test the pairs in a fixed order, so the first rule that fits decides which conversion runs.
// Outside division, whole numbers are calculated in 64-bit integers and move to doubles on
// overflow. No state is kept between calls.
enum class TKind : uint8_t { Null, Boolean, Integer, Int64, Float, Currency, Date, Text, Other };

TKind KindOf(const Variant& value) {
    switch (value.BaseType()) {
    case varEmpty:
    case varNull: return TKind::Null;
    case varBoolean: return TKind::Boolean;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord: return TKind::Integer;
    case varInt64:
    case varUInt64: return TKind::Int64;
    case varSingle:
    case varDouble:
    case varDecimal: return TKind::Float;
    case varCurrency: return TKind::Currency;
    case varDate: return TKind::Date;
    case varOleStr:
    case varString:
    case varStrArg: return TKind::Text;
    default: return TKind::Other;
    }
}

// Booleans count as whole, so they take part in integer arithmetic and comparison with the value
// WholeOf gives them: true + 1 is 0.
bool IsWhole(TKind kind) noexcept {
    return kind == TKind::Boolean || kind == TKind::Integer || kind == TKind::Int64;
}

[[noreturn]] void RaiseCast(const Variant& value, TVarType target) {
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(value.BaseType()) +
                                ") into type (" + VarTypeAsText(target) + ")");
}

// A whole value as a 64-bit integer (true is -1).
int64_t WholeOf(const Variant& value) {
    return KindOf(value) == TKind::Boolean ? (value.AsBoolean() ? -1 : 0) : value.AsInt64();
}

// Needs only <. A NaN is neither below nor above anything, so a pair with a NaN gives 0.
template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The order of two texts by their windows-1251 codes, character by character;
// characters the code page lacks (both "?" there) fall back on their code points.
int CompareByCodes(std::string_view a, std::string_view b) {
    // The two positions move separately, because characters at the same place in the texts may
    // take different numbers of bytes.
    size_t i = 0, j = 0;
    int fallback = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        // ASCII codes are the same in windows-1251, so such a pair needs no decoding. If only one
        // side is ASCII, both are decoded below.
        if (x < 0x80 && y < 0x80) {
            if (x != y) return x < y ? -1 : 1;
            ++i, ++j;
            continue;
        }
        const char32_t cx = NextCodePoint(a, i), cy = NextCodePoint(b, j);
        if (cx == cy) continue;
        const uint8_t bx = CodePointToCp1251(cx), by = CodePointToCp1251(cy);
        // The code page order is not the Unicode order: U+0451 has code 0xB8 and sorts before
        // U+0430 with code 0xE0.
        if (bx != by) return bx < by ? -1 : 1;
        // Only the first such difference is kept, and it decides only when the texts show no other
        // difference to the end.
        if (fallback == 0) fallback = cx < cy ? -1 : 1;
    }
    // A text that begins with the whole other text is the greater one; this outranks the fallback.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return fallback;
}

// Reads the digits of a number of at most maxDigits from text at pos.
bool ReadDatePart(std::string_view text, size_t& pos, int maxDigits, int& value) {
    // With maxDigits 2, "123" gives 12 and leaves pos at the "3". The small limits passed by the
    // callers, 2 and 4, also keep value far from overflow.
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < size_t(maxDigits) && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

// Moves pos only on a match, so a caller can also use it to probe for an optional part.
bool SkipSeparator(std::string_view text, size_t& pos, char separator) {
    if (pos >= text.size() || text[pos] != separator) return false;
    ++pos;
    return true;
}

// The date of text at pos in the order of the user's short date form.
bool ReadDate(std::string_view text, size_t& pos, const TFormatSettings& fs, double& date) {
    std::string order; // the letters d, m and y in the form's order
    // Each letter counts once, at its first place: "dd.mm.yyyy" gives "dmy". Other characters are
    // ignored.
    for (const char ch : fs.ShortDateFormat) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if ((lower == 'd' || lower == 'm' || lower == 'y') && order.find(lower) == std::string::npos)
            order += lower;
    }
    // A form that lacks the day, the month or the year cannot order three parts, so month, day,
    // year is used.
    if (order.size() != 3) order = "mdy";
    int parts[3] = {0, 0, 0};
    size_t yearDigits = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0 && !SkipSeparator(text, pos, fs.DateSeparator)) return false;
        const size_t start = pos;
        if (!ReadDatePart(text, pos, order[i] == 'y' ? 4 : 2, parts[i])) return false;
        // The count of digits, not the value, tells a short year: "05" gets a century below,
        // "0005" does not.
        if (order[i] == 'y') yearDigits = pos - start;
    }
    int day = 0, month = 0, year = 0;
    for (size_t i = 0; i < 3; ++i)
        (order[i] == 'd' ? day : order[i] == 'm' ? month : year) = parts[i];
    // With a window of 50, the year 49 becomes 2049 and 50 becomes 1950.
    if (yearDigits <= 2) year += year < fs.TwoDigitYearCenturyWindow ? 2000 : 1900;
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) return false;
    date = result;
    return true;
}

// h:n[:s] at pos.
bool ReadTime(std::string_view text, size_t& pos, const TFormatSettings& fs, double& time) {
    int hour = 0, minute = 0, second = 0;
    if (!ReadDatePart(text, pos, 2, hour) || !SkipSeparator(text, pos, fs.TimeSeparator) ||
        !ReadDatePart(text, pos, 2, minute))
        return false;
    // Seconds may be left out together with their separator, but "10:30:" fails because a
    // separator promises digits.
    if (SkipSeparator(text, pos, fs.TimeSeparator) && !ReadDatePart(text, pos, 2, second)) return false;
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, 0, result)) return false;
    time = result;
    return true;
}

// A date, a time, or a date and a time separated by blanks, in the user's forms.
bool TryTextToDateTime(std::string_view text, double& value) {
    const TFormatSettings& fs = UserFormatSettings();
    const std::string trimmed = Trim(text);
    // The view points into trimmed, which must therefore live as long as s is used.
    const std::string_view s = trimmed;
    size_t pos = 0;
    double date = 0, time = 0;
    if (ReadDate(s, pos, fs, date)) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        // Whatever follows the date and its blanks must be a time; there is no second attempt from
        // the start.
        if (pos < s.size() && !ReadTime(s, pos, fs, time)) return false;
    } else {
        // A failed ReadDate may have moved pos past the digits it accepted, so the time is read
        // from the start again.
        pos = 0;
        if (!ReadTime(s, pos, fs, time)) return false;
    }
    // Characters left over make the whole text invalid, rather than being ignored.
    if (pos != s.size()) return false;
    // In a TDateTime the fraction counts away from zero even for negative days: day -2 at 06:00 is
    // -2 - 0.25 = -2.25, not -1.75.
    value = date < 0 ? date - time : date + time;
    return true;
}

double ApplyDouble(TQueryArithmetic op, double a, double b) {
    switch (op) {
    case TQueryArithmetic::Add: return a + b;
    case TQueryArithmetic::Subtract: return a - b;
    case TQueryArithmetic::Multiply: return a * b;
    // Division leaves the switch for QueryDivide, which defines the result for a zero divisor.
    case TQueryArithmetic::Divide: break;
    }
    return QueryDivide(a, b);
}

// False on overflow.
bool ApplyWhole(TQueryArithmetic op, int64_t a, int64_t b, int64_t& result) {
    switch (op) {
    // The built-ins store the wrapped value even on overflow, so result may be used only when true
    // is returned.
    case TQueryArithmetic::Add: return !__builtin_add_overflow(a, b, &result);
    case TQueryArithmetic::Subtract: return !__builtin_sub_overflow(a, b, &result);
    case TQueryArithmetic::Multiply: return !__builtin_mul_overflow(a, b, &result);
    // Division has no whole form here; QueryArithmetic keeps it away from this function.
    case TQueryArithmetic::Divide: break;
    }
    return false;
}

// With narrow set, a result that fits goes back to 32 bits. 2000000000 + 2000000000 does not fit
// and stays the 64-bit 4000000000.
Variant WholeVariant(int64_t value, bool narrow) {
    if (narrow && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(value));
    return Variant(value);
}

} // namespace

double QueryDivide(double a, double b) noexcept {
    // A NaN divisor also passes this test, and the division then yields NaN.
    if (b != 0) return a / b;
    if (a == 0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    // The division by zero is never carried out; its IEEE result is built instead. The sign of the
    // zero counts: 5 / -0.0 is minus infinity.
    return std::copysign(std::numeric_limits<double>::infinity(), a) * std::copysign(1.0, b);
}

bool QueryIsNull(const Variant& value) noexcept {
    return value.IsEmptyOrNull();
}

double QueryToDouble(const Variant& value) {
    switch (KindOf(value)) {
    case TKind::Text: return StrToFloat(value.StringRef(), UserFormatSettings());
    // True is -1 here as in WholeOf, so a Boolean has the same value on the integer and the double
    // paths.
    case TKind::Boolean: return value.AsBoolean() ? -1.0 : 0.0;
    default: return value.AsDouble();
    }
}

int32_t QueryToInteger(const Variant& value) {
    const TKind kind = KindOf(value);
    if (IsWhole(kind)) {
        const int64_t whole = WholeOf(value);
        // The check is made in 64 bits, before the cast could cut the value.
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
            RaiseRangeError();
        return static_cast<int32_t>(whole);
    }
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(QueryToDouble(value));
    // Written as a negated "in range" so that a NaN, for which both comparisons are false, raises
    // too.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        RaiseRangeError();
    return static_cast<int32_t>(rounded);
}

bool QueryToBoolean(const Variant& value) {
    switch (KindOf(value)) {
    case TKind::Boolean: return value.AsBoolean();
    // The words are tried before the number, so "True" and "0" are both accepted; text that is
    // neither raises the cast error.
    case TKind::Text: {
        const std::string text = Trim(value.StringRef());
        if (SameText(text, "True")) return true;
        if (SameText(text, "False")) return false;
        double number = 0;
        if (!TryStrToFloat(text, number, UserFormatSettings())) RaiseCast(value, varBoolean);
        return number != 0;
    }
    // Null has no truth value and raises instead of counting as false. RaiseCast does not return,
    // so control cannot run into the default case.
    case TKind::Null: RaiseCast(value, varBoolean);
    default: return QueryToDouble(value) != 0;
    }
}

std::string QueryToText(const Variant& value) {
    const TFormatSettings& fs = UserFormatSettings();
    switch (KindOf(value)) {
    case TKind::Text: return value.StringRef();
    case TKind::Null: return {};
    case TKind::Boolean: return value.AsBoolean() ? "True" : "False";
    case TKind::Integer:
    // An unsigned 64-bit value can exceed the int64_t range, so it is written by the variant
    // itself.
    case TKind::Int64: return value.BaseType() == varUInt64 ? value.AsString() : IntToStr(value.AsInt64());
    case TKind::Float: return FloatToStr(value.AsDouble(), fs);
    case TKind::Currency: return CurrToStr(value.AsCurrency(), fs);
    case TKind::Date: return DateTimeToStr(value.AsDate(), fs);
    case TKind::Other: break;
    }
    return value.AsString();
}

double QueryToDateTime(const Variant& value) {
    // Anything but text is taken as a number of days, with the time of day as its fraction.
    if (KindOf(value) != TKind::Text) return QueryToDouble(value);
    double result = 0;
    if (!TryTextToDateTime(value.StringRef(), result))
        throw EConvertError("'" + value.StringRef() + "' is not a valid date and time");
    return result;
}

// The order of the tests is the precedence of the kinds: two texts, then a date on either side,
// then currency, whole numbers, Booleans with text, and last doubles.
int QueryCompare(const Variant& a, const Variant& b) {
    const TKind ka = KindOf(a), kb = KindOf(b);
    if (ka == TKind::Text && kb == TKind::Text) return CompareByCodes(a.StringRef(), b.StringRef());
    // One date makes the other side a date as well, so text beside it must be a valid date or
    // time, otherwise EConvertError is raised.
    if (ka == TKind::Date || kb == TKind::Date) return Order(QueryToDateTime(a), QueryToDateTime(b));
    if (ka == TKind::Currency || kb == TKind::Currency) {
        const auto currencyOf = [](const Variant& v, TKind kind) {
            // A currency operand is taken directly, without a detour through double that could
            // change its last digits.
            return kind == TKind::Currency ? v.AsCurrency() : Currency::FromDouble(QueryToDouble(v));
        };
        return Order(currencyOf(a, ka), currencyOf(b, kb));
    }
    const bool bothWhole = IsWhole(ka) && IsWhole(kb);
    // Comparing as integers keeps large neighbours apart: 9007199254740993 and 9007199254740992
    // would be equal as doubles. Two Booleans are left to the next rule.
    if (bothWhole && (ka != TKind::Boolean || kb != TKind::Boolean)) return Order(WholeOf(a), WholeOf(b));
    const bool booleanWithText = (ka == TKind::Boolean && (kb == TKind::Boolean || kb == TKind::Text)) ||
                                 (kb == TKind::Boolean && ka == TKind::Text);
    // Since true is -1, it sorts before false.
    if (booleanWithText) return Order(QueryToBoolean(a) ? -1 : 0, QueryToBoolean(b) ? -1 : 0);
    // Text beside a number is compared by value: "10" is above 9, while as two texts "10" is below
    // "9".
    return Order(QueryToDouble(a), QueryToDouble(b));
}

Variant QueryArithmetic(TQueryArithmetic op, const Variant& a, const Variant& b) {
    // Null spreads through every operation and is tested first, before a conversion can meet it.
    if (QueryIsNull(a) || QueryIsNull(b)) return Variant::Null();
    const TKind ka = KindOf(a), kb = KindOf(b);
    // Only two texts are joined: "2" + "3" is "23", but "2" + 3 goes on to the numbers and gives
    // 5.
    if (op == TQueryArithmetic::Add && ka == TKind::Text && kb == TKind::Text)
        return Variant(a.StringRef() + b.StringRef());
    if (op != TQueryArithmetic::Divide && IsWhole(ka) && IsWhole(kb)) {
        int64_t result = 0;
        // On overflow control falls through, and the operation is repeated in doubles, giving an
        // approximate result instead of an error.
        if (ApplyWhole(op, WholeOf(a), WholeOf(b), result))
            return WholeVariant(result, ka != TKind::Int64 && kb != TKind::Int64);
    }
    const double result = ApplyDouble(op, QueryToDouble(a), QueryToDouble(b));
    // A quotient is a plain double whatever the operands were, so 7 / 2 is 3.5.
    if (op == TQueryArithmetic::Divide) return Variant(result);
    // Text counts as a float because it was read as a double; either one keeps the result from
    // being currency.
    const bool anyFloat = ka == TKind::Float || kb == TKind::Float || ka == TKind::Text || kb == TKind::Text;
    // A date moved by a number stays a date; the distance of two dates is a number.
    if ((op == TQueryArithmetic::Add && (ka == TKind::Date) != (kb == TKind::Date)) ||
        (op == TQueryArithmetic::Subtract && ka == TKind::Date && kb != TKind::Date))
        return Variant::FromDate(result);
    if (!anyFloat && (ka == TKind::Currency || kb == TKind::Currency)) return Variant(Currency::FromDouble(result));
    return Variant(result);
}

} // namespace korvo
